// Start-up of the desktop program: its command line, its folders and its settings file.
#pragma once

#include "common/types.h"

#include <QtCore/QStringList>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

class Error;
class INISettingsInterface;
class SettingsInterface;
struct SystemBootParameters;

namespace QtHost {

inline constexpr u32 SETTINGS_VERSION = 3;

struct CommandLineOptions
{
  bool no_main_window = false;
  bool exit_with_machine = false;
  bool wizard_requested = false;
  bool update_cleanup_requested = false;
  bool fullscreen_ui_starts_fullscreen = false;
  bool start_fullscreen_ui = false;
  bool early_console = false;
  // -1 for the resume state, else a slot.
  std::optional<s32> state_index;
  std::string settings_filename;
  std::shared_ptr<SystemBootParameters> boot;
};

enum class CommandLineResult
{
  Continue,
  Help,
  Version,
  UnknownParameter,
};

// Reads the arguments after the program name. On UnknownParameter, `unknown` names the argument.
CommandLineResult ParseCommandLine(const QStringList& args, CommandLineOptions* options, QString* unknown);

void PrintCommandLineVersion(std::FILE* fp);
void PrintCommandLineHelp(std::FILE* fp, const char* program_name);

// The folder for the settings file and all user data: the program folder when it holds
// "portable.txt" or "settings.ini" or is writable, else $XDG_DATA_HOME/vorlax. Created when
// missing; empty with `error` set when that fails.
std::string GetDataRootForProgramFolder(const std::string& app_root, Error* error);

struct SettingsFileResult
{
  std::unique_ptr<INISettingsInterface> sif;
  // The file was reset to the defaults (missing, unreadable or of another version).
  bool reset = false;
  // The version found in a file of another version, when it had one.
  std::optional<u32> old_version;
  // Saving the reset file failed.
  bool save_failed = false;
  // An existing file that could not be read as settings: why, and where its copy went (empty when
  // the copy failed, `copy_error` then says why).
  std::string unreadable_reason;
  std::string kept_copy;
  std::string copy_error;
};

// Opens the settings file; resets one that is missing, unreadable or of another version to the
// defaults and saves it, keeping a copy of an existing file as "<name>.bak" first.
SettingsFileResult OpenSettingsFile(const std::string& filename, Error* save_error);

// Writes the defaults: the system part (core settings, folders, expert keys removed) and/or the
// controller part (input sources and hotkeys).
void SetDefaultSettings(SettingsInterface& si, bool system, bool controller);

// Turns the old Display/SyncMode into VSync and OptimalFramePacing. True when it changed anything.
bool MigrateSettings(SettingsInterface& si);

// Checks the boot request of the command line and turns "-resume"/"-state" into its state file.
// False when the start must end; the reason went to standard error (batch mode) or a box.
bool CheckBootRequest(CommandLineOptions* options);

} // namespace QtHost
