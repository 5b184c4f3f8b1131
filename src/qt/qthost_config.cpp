/*
 * Turns the command line and the settings file into what the program starts with. ParseCommandLine
 * only collects arguments and creates boot parameters when one needs them; CheckBootRequest runs
 * after it, tests them against the disk and the game database, fills in the state path and drops a
 * request that would boot nothing. GetDataRootForProgramFolder chooses the folder for user data.
 * OpenSettingsFile loads the settings or, after trying to keep a copy, replaces them with those of
 * SetDefaultSettings, and MigrateSettings converts older display keys.
 */
#include "qt/qthost_config.h"
#include "qt/buildinfo.h"
#include "qt/qtdialogs.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"
#include "common/path.h"

#include "core/arcade/arcade_database.h"
#include "core/arcade_database.h"
#include "core/emu_folders.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/system.h"

#include <QtCore/QCoreApplication>

#include <cstdlib>
#include <unistd.h>

LOG_CHANNEL(QtHost);

namespace {

// A refused boot request: to standard error in batch mode, else in a box.
void RejectLaunch(const QtHost::CommandLineOptions& options, const QString& message)
{
  ERROR_LOG("Command line launch rejected: {}", message.toStdString());
  // A run that ends with its machine may have nobody there to close a box, and a modal box would
  // keep the process from ending.
  if (options.exit_with_machine)
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  else
    QtDialogs::Critical(nullptr, QCoreApplication::translate("QtHost", "Error"), message);
}

// "-arcadegame" picks a game out of a set archive, which must follow it: the message names the
// archive when the database knows the game, and says so when it does not.
QString MissingArcadeGameArchiveMessage(const std::string& game_id)
{
  const QString id = QString::fromStdString(game_id);
  const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGame(game_id);
  // An unknown id has no archive name to offer, so this message explains the option with an
  // example instead.
  if (!game)
  {
    return QCoreApplication::translate("QtHost", "No arcade set named \"%1\" is known. -arcadegame takes the name of a "
                                                 "set from the game list's Set column, followed by the set's .zip or .7z "
                                                 "file, for example:\n-arcadegame sfrush /path/to/sfrush.zip")
      .arg(id);
  }
  const QString archive = QString::fromUtf8(Path::GetFileName(game->archive));
  // An empty parent, or one the database does not know, leads to the shorter message that names
  // only the set's own file.
  const ArcadeDatabase::GameEntry* parent = game->parent.empty() ? nullptr : ArcadeDatabase::GetGame(game->parent);
  if (!parent)
  {
    return QCoreApplication::translate("QtHost", "-arcadegame %1 selects a game inside a ROM set archive, so the set's "
                                                 "file %2 has to follow it, for example:\n-arcadegame %1 /path/to/%2")
      .arg(id, archive);
  }
  // The arg call with several strings replaces them in one pass, so a percent sign in a file name
  // is not taken for a placeholder. Each %1 and %2 that occurs twice is filled both times.
  return QCoreApplication::translate("QtHost", "-arcadegame %1 selects a game inside a ROM set archive, so the set's "
                                               "file %2 (or, for a merged set, the parent set's %3) has to follow it, "
                                               "for example:\n-arcadegame %1 /path/to/%2")
    .arg(id, archive, QString::fromUtf8(Path::GetFileName(parent->archive)));
}

// The state file of a command-line state index: the booted game's, or without a boot file the
// newest resume state (index -1) or a global slot.
std::string GetCommandLineStatePath(const SystemBootParameters& boot, const std::string& game_id, s32 index)
{
  // With a boot file the index always refers to that game, and -1 is passed on as it is. An empty
  // id gives an empty path, which CheckBootRequest refuses.
  if (!boot.filename.empty())
    return game_id.empty() ? std::string() : System::GetGameSaveStateFileName(game_id, index);
  // Without a boot file, -1 takes the newest resume state and 3 takes global slot 3.
  return (index < 0) ? System::GetMostRecentResumeSaveStatePath() : System::GetGlobalSaveStateFileName(index);
}
} // namespace

QtHost::CommandLineResult QtHost::ParseCommandLine(const QStringList& args, CommandLineOptions* options,
                                                   QString* unknown)
{
  // Creates the boot parameters on first use. When no argument needs them the pointer stays null,
  // which CheckBootRequest reads as "nothing to boot".
  const auto boot = [options]() -> SystemBootParameters& {
    if (!options->boot)
      options->boot = std::make_shared<SystemBootParameters>();
    return *options->boot;
  };

  bool no_more_args = false;
  // Starts at 1 because the first argument is the program's own name.
  for (qsizetype i = 1; i < args.size(); i++)
  {
    const QString& arg = args[i];
    if (!no_more_args)
    {
      // An option that needs a value but comes last matches none of its branches and reaches the
      // dash test below: a closing "-state" is returned as an unknown parameter.
      const bool has_value = (i + 1) < args.size();
      // Help and version return at once; arguments after them are not looked at.
      if (arg == QLatin1String("-help"))
        return CommandLineResult::Help;
      if (arg == QLatin1String("-version"))
        return CommandLineResult::Version;
      if (arg == QLatin1String("-nogui"))
      {
        INFO_LOG("Command Line: Using NoGUI mode.");
        // Both are set together: without a main window nothing would be left to use once the
        // machine is gone.
        options->no_main_window = true;
        options->exit_with_machine = true;
        continue;
      }
      if (arg == QLatin1String("-resume"))
      {
        INFO_LOG("Command Line: Loading resume state.");
        // Shares its field with -state, so the later of the two on the command line wins.
        options->state_index = -1;
        continue;
      }
      if (arg == QLatin1String("-state") && has_value)
      {
        // Advancing i consumes the value, so it is not read again as an option or as part of the
        // file name. Qt's toInt gives 0 for text that is not a number.
        options->state_index = args[++i].toInt();
        INFO_LOG("Command Line: Loading state index: {}", options->state_index.value());
        continue;
      }
      if (arg == QLatin1String("-statefile") && has_value)
      {
        // Leaves filename empty; a request with only a state file still counts as a boot in
        // CheckBootRequest.
        boot().save_state = args[++i].toStdString();
        INFO_LOG("Command Line: Loading state file: '{}'", boot().save_state);
        continue;
      }
      if (arg == QLatin1String("-arcadegame") && has_value)
      {
        boot().arcade_game_id = args[++i].toStdString();
        INFO_LOG("Command Line: Selecting arcade game: '{}'", boot().arcade_game_id);
        continue;
      }
      if (arg == QLatin1String("-fullscreen"))
      {
        INFO_LOG("Command Line: Using fullscreen.");
        // Creates boot parameters even when no file is named; CheckBootRequest removes them again
        // in that case. The second flag serves the fullscreen interface, which can start without a
        // machine.
        boot().override_fullscreen = true;
        options->fullscreen_ui_starts_fullscreen = true;
        continue;
      }
      if (arg == QLatin1String("-bigpicture"))
      {
        INFO_LOG("Command Line: Starting Big Picture Mode.");
        options->start_fullscreen_ui = true;
        continue;
      }
      if (arg == QLatin1String("-nofullscreen"))
      {
        INFO_LOG("Command Line: Not using fullscreen.");
        boot().override_fullscreen = false;
        continue;
      }
      if (arg == QLatin1String("-settings") && has_value)
      {
        options->settings_filename = args[++i].toStdString();
        INFO_LOG("Command Line: Overriding settings filename: {}", options->settings_filename);
        continue;
      }
      if (arg == QLatin1String("-setupwizard"))
      {
        options->wizard_requested = true;
        continue;
      }
      if (arg == QLatin1String("-earlyconsole"))
      {
        options->early_console = true;
        continue;
      }
      if (arg == QLatin1String("-updatecleanup"))
      {
        options->update_cleanup_requested = true;
        continue;
      }
      if (arg == QLatin1String("--"))
      {
        // From here on arguments skip the option tests, so a name such as "-game.zip" can be
        // given.
        no_more_args = true;
        continue;
      }
      if (arg.startsWith(QLatin1Char('-')))
      {
        *unknown = arg;
        return CommandLineResult::UnknownParameter;
      }
    }

    // What is left over forms one file name, joined with single spaces. An unquoted "/roms/my
    // game.zip" arrives as "/roms/my" and "game.zip" and is put together again.
    std::string& filename = boot().filename;
    if (!filename.empty())
      filename += ' ';
    filename += arg.toStdString();
  }

  return CommandLineResult::Continue;
}

void QtHost::PrintCommandLineVersion(std::FILE* fp)
{
  std::fprintf(fp, "%s\n", BuildInfo::FULL_VERSION);
  std::fprintf(fp, "Commit: %s\n", BuildInfo::COMMIT);
  std::fprintf(fp, "Branch: %s\n", BuildInfo::BRANCH);
  std::fprintf(fp, "Commit date: %s\n", BuildInfo::COMMIT_DATE);
  // The build's repository address, the one the Help menu opens; none is printed without one.
  if (BuildInfo::REPOSITORY_URL[0] != '\0')
    std::fprintf(fp, "%s\n", BuildInfo::REPOSITORY_URL);
  std::fprintf(fp, "\n");
}

// The text is kept by hand beside ParseCommandLine: a new option needs a branch there and a line
// here. The parser also accepts -setupwizard and -updatecleanup, which are not listed.
void QtHost::PrintCommandLineHelp(std::FILE* fp, const char* program_name)
{
  PrintCommandLineVersion(fp);
  std::fprintf(fp, "Usage: %s [parameters] [--] [boot filename]\n", program_name);
  std::fprintf(fp, "\n");
  std::fprintf(fp, "  -help: Displays this information and exits.\n");
  std::fprintf(fp, "  -version: Displays version information and exits.\n");
  std::fprintf(fp, "  -resume: Load resume save state. If a boot filename is provided,\n"
                   "    that game's resume state will be loaded, otherwise the most\n"
                   "    recent resume save state will be loaded.\n");
  std::fprintf(fp, "  -state <index>: Loads specified save state by index. If a boot\n"
                   "    filename is provided, a per-game state will be loaded, otherwise\n"
                   "    a global state will be loaded.\n");
  std::fprintf(fp, "  -statefile <filename>: Loads state from the specified filename.\n"
                   "    No boot filename is required with this option.\n");
  std::fprintf(fp, "  -arcadegame <id>: Selects the logical arcade game to launch from the\n"
                   "    supplied archive. Used to launch clones from split or merged ROM sets.\n");
  std::fprintf(fp, "  -fullscreen: Enters fullscreen mode immediately after starting.\n");
  std::fprintf(fp, "  -nofullscreen: Prevents fullscreen mode from triggering if enabled.\n");
  std::fprintf(fp, "  -bigpicture: Starts Big Picture Mode, the fullscreen interface for\n"
                   "    keyboards and controllers (with -fullscreen, in fullscreen).\n");
  std::fprintf(fp, "  -nogui: Disables main window from being shown, exits on shutdown.\n");
  std::fprintf(fp, "  -settings <filename>: Loads a custom settings configuration from the\n"
                   "    specified filename. Default settings applied if file not found.\n");
  std::fprintf(fp, "  -earlyconsole: Creates console as early as possible, for logging.\n");
  std::fprintf(fp, "  --: Signals that no more arguments will follow and the remaining\n"
                   "    parameters make up the filename. Use when the filename contains\n"
                   "    spaces or starts with a dash.\n");
  std::fprintf(fp, "\n");
}

std::string QtHost::GetDataRootForProgramFolder(const std::string& app_root, Error* error)
{
  // Either file marks the program folder as the home of the user's data. The mark is honoured
  // without testing whether the folder can be written.
  const bool marked = FileSystem::FileExists(Path::Combine(app_root, "portable.txt").c_str()) ||
                      FileSystem::FileExists(Path::Combine(app_root, "settings.ini").c_str());
  if (marked)
    return app_root;

  std::string data_root;
  // Without a mark, a folder the user can write to is used directly; only a read-only one leads to
  // the per-user location.
  if (access(app_root.c_str(), W_OK) == 0)
  {
    data_root = app_root;
  }
  else
  {
    // An installed program: user data goes where the desktop keeps per-user data.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules accept only absolute paths, so a relative value is ignored and HOME is used
    // instead. A value of "/data" gives "/data/vorlax".
    if (xdg && xdg[0] == '/')
    {
      data_root = Path::Combine(xdg, "vorlax");
    }
    else
    {
      const char* home = std::getenv("HOME");
      // For a HOME of "/home/user" this gives "/home/user/.local/share/vorlax".
      data_root = Path::Combine(Path::Combine(home ? home : "", ".local/share"), "vorlax");
    }
  }

  // An existing folder is taken as it is. If it has to be made and that fails, the empty result
  // tells the caller, and error holds the reason.
  if (!FileSystem::DirectoryExists(data_root.c_str()) &&
      !FileSystem::CreateDirectory(data_root.c_str(), data_root != app_root, error))
  {
    return {};
  }
  return data_root;
}

// The result holds a settings object on every path, even when loading or saving failed. Its other
// fields tell the caller what happened, so that the user can be told.
QtHost::SettingsFileResult QtHost::OpenSettingsFile(const std::string& filename, Error* save_error)
{
  SettingsFileResult result;
  result.sif = std::make_unique<INISettingsInterface>(filename);
  INISettingsInterface& sif = *result.sif;
  // The achievements token is a secret: other local users may not read the file while it holds one.
  sif.SetOwnerOnlyWhileSet("Cheevos", "Token");

  // Noted before anything is saved, because saving creates the file. It later separates a first
  // start from a file that could not be used.
  const bool existed = FileSystem::FileExists(filename.c_str());
  INFO_LOG("Loading config from {}.", filename);

  u32 version = 0;
  Error load_error;
  // A missing file is not loaded, so it leaves load_error without a message.
  const bool loaded = existed && sif.Load(&load_error);
  const bool has_version = loaded && sif.GetUIntValue("Main", "SettingsVersion", &version);
  // Only an exact match is accepted: a file with a higher version number is reset just like one
  // with a lower number.
  if (loaded && has_version && version == SETTINGS_VERSION)
    return result;

  result.reset = true;
  // Three cases lead here. A version that does not fit is reported by its number, a file without a
  // version by a reason in words, and a missing file by neither, as on a first start.
  if (sif.ContainsValue("Main", "SettingsVersion"))
  {
    result.old_version = version;
    ERROR_LOG("Settings version {} does not match expected version {}, resetting.", version, SETTINGS_VERSION);
  }
  else if (existed)
  {
    // A file that loaded but has no version belongs to something else; otherwise the loader's own
    // error is the reason.
    result.unreadable_reason =
      loaded ? std::string("it is not a settings file of this program") : load_error.GetDescription();
    ERROR_LOG("Settings file '{}' could not be read ({}), resetting.", filename, result.unreadable_reason);
  }

  // What the user had is kept beside the file before the defaults replace it.
  if (existed)
  {
    Error bak_error;
    // The bytes are copied straight from disk, so even a file the loader could not parse is kept
    // whole. A failed copy is logged and returned in copy_error but does not stop the reset.
    std::optional<HeapByteArray> old_data = FileSystem::ReadBinaryFile(filename.c_str(), &bak_error);
    if (!old_data.has_value() ||
        !FileSystem::WriteAtomicFile(filename + ".bak", old_data->data(), old_data->size(), &bak_error))
    {
      WARNING_LOG("Failed to keep a copy of the old settings file: {}", bak_error.GetDescription());
      result.copy_error = bak_error.GetDescription();
    }
    else
    {
      result.kept_copy = filename + ".bak";
    }
  }

  // Removes what a rejected or half-read file left in memory, so that old values do not mix with
  // the defaults.
  sif.Clear();
  // Without this value the next start would find no version and reset the file again.
  sif.SetUIntValue("Main", "SettingsVersion", SETTINGS_VERSION);
  SetDefaultSettings(sif, true, true);
  // Written only on this reset path; settings that loaded normally keep their own value.
  sif.SetBoolValue("Main", "SetupWizardIncomplete", true);
  // A failed save does not undo the defaults: the program can run on the settings in memory, while
  // save_failed and save_error tell the caller.
  if (!sif.Save(save_error))
    result.save_failed = true;

  return result;
}

void QtHost::SetDefaultSettings(SettingsInterface& si, bool system, bool controller)
{
  // The system part comes in two halves. The core writes its defaults here, and the second half
  // below removes sections and keys again, so it has to run after this one.
  if (system)
  {
    System::SetDefaultSettings(si);
    // SetDefaults takes no settings object: it changes the folders the whole program uses, and
    // Save then writes those into si.
    EmuFolders::SetDefaults();
    EmuFolders::Save(si);
  }

  if (controller)
  {
    // Cleared first, so that sources the user had added do not survive the reset. Of the sources
    // written below only SDL is switched on.
    si.ClearSection("InputSources");
    si.SetBoolValue("InputSources", "SDL", true);
    si.SetBoolValue("InputSources", "SDLControllerEnhancedMode", false);
    si.SetBoolValue("InputSources", "SDLPS5PlayerLED", false);
    si.SetBoolValue("InputSources", "XInput", false);
    si.SetBoolValue("InputSources", "RawInput", false);
    Settings::MigrateLegacyInputSettings(si);

    // Bindings the user made for other actions go too; the five below are what is left.
    si.ClearSection("Hotkeys");
    si.SetStringValue("Hotkeys", "FastForward", "Keyboard/Tab");
    si.SetStringValue("Hotkeys", "TogglePause", "Keyboard/Space");
    si.SetStringValue("Hotkeys", "Screenshot", "Keyboard/F10");
    si.SetStringValue("Hotkeys", "ToggleFullscreen", "Keyboard/F11");
    si.SetStringValue("Hotkeys", "OpenPauseMenu", "Keyboard/Escape");
  }

  if (system)
  {
    // These sections are dropped whole. Cheevos is among them, so a reset also removes the stored
    // achievements token.
    for (const char* section : {"CDROM", "Cheevos", "Debug", "Hacks", "Logging", "MediaCapture", "TextureReplacements"})
      si.ClearSection(section);

    // Only the listed keys are removed; other defaults in the same section stay. A reader of a
    // removed key gets the fallback it passes itself, as isRenderToMainConfigured does with false.
    static constexpr const char* MAIN_KEYS[] = {
      "FastForwardSpeed",      "TurboSpeed",          "IncreaseTimerResolution",  "PauseOnControllerDisconnection",
      "SaveStateCompression",  "EnableDiscordPresence", "LoadDevicesFromSaveStates", "DisableAllEnhancements",
      "RewindEnable",          "RewindFrequency",     "RewindSaveSlots",          "RunaheadFrameCount"};
    static constexpr const char* CONSOLE_KEYS[] = {"Region", "Enable8MBRAM"};
    static constexpr const char* CPU_KEYS[] = {"OverclockEnable",         "OverclockNumerator",     "OverclockDenominator",
                                               "RecompilerMemoryExceptions", "RecompilerBlockLinking", "RecompilerICache",
                                               "FastmemMode"};
    static constexpr const char* GPU_KEYS[] = {
      "UseDebugDevice",          "DisableShaderCache",       "DisableDualSourceBlend",
      "DisableFramebufferFetch", "DisableTextureBuffers",    "DisableTextureCopyToSelf",
      "DisableMemoryImport",     "DisableRasterOrderViews",  "PerSampleShading",
      "UseThread",               "ThreadedPresentation",     "Debanding",
      "ScaledDithering",         "AccurateBlending",         "SpriteTextureFilter",
      "LineDetectMode",          "DownsampleMode",           "DownsampleScale",
      "WireframeMode",           "DisableInterlacing",       "ForceNTSCTimings",
      "ChromaSmoothing24Bit",    "UseSoftwareRendererForReadbacks", "ForceRoundTextureCoordinates",
      "PGXPCulling",             "PGXPTextureCorrection",    "PGXPColorCorrection",
      "PGXPVertexCache",         "PGXPCPU",                  "PGXPPreserveProjFP",
      "PGXPTolerance",           "PGXPDepthBuffer",          "PGXPDisableOn2DPolygons",
      "PGXPDepthClearThreshold"};
    static constexpr const char* DISPLAY_KEYS[] = {
      "ActiveStartOffset",  "ActiveEndOffset",         "LineStartOffset",          "LineEndOffset",
      "OptimalFramePacing", "PreFrameSleep",           "SkipPresentingDuplicateFrames", "PreFrameSleepBuffer",
      "DisableMailboxPresentation", "ExclusiveFullscreenControl", "ShowLatencyStatistics", "ShowGPUStatistics",
      "ShowCPU",            "ShowGPU",                 "ShowFrameTimes",           "ShowInputs",
      "ShowEnhancements"};
    static constexpr const char* AUDIO_KEYS[] = {
      "StretchSequenceLengthMS", "StretchSeekWindowMS", "StretchOverlapMS",      "StretchUseQuickSeek",
      "StretchUseAAFilter",      "ExpandBlockSize",     "ExpandCircularWrap",    "ExpandShift",
      "ExpandDepth",             "ExpandFocus",         "ExpandCenterImage",     "ExpandFrontSeparation",
      "ExpandRearSeparation",    "ExpandLowCutoff",     "ExpandHighCutoff"};
    static constexpr const char* BIOS_KEYS[] = {"TTYLogging"};

    // The arrays differ in length, so the parameter is a generic reference. Passed by value they
    // would decay to pointers, and the loop could not find their end.
    const auto delete_keys = [&si](const char* section, const auto& keys) {
      for (const char* key : keys)
        si.DeleteValue(section, key);
    };
    delete_keys("Main", MAIN_KEYS);
    delete_keys("Console", CONSOLE_KEYS);
    delete_keys("CPU", CPU_KEYS);
    delete_keys("GPU", GPU_KEYS);
    delete_keys("Display", DISPLAY_KEYS);
    delete_keys("Audio", AUDIO_KEYS);
    delete_keys("BIOS", BIOS_KEYS);
  }

  if (controller)
  {
    for (const char* key :
         {"LoadSelectedSaveState", "SaveSelectedSaveState", "SelectPreviousSaveStateSlot", "SelectNextSaveStateSlot"})
    {
      si.DeleteValue("Hotkeys", key);
    }
  }

  // Comes last, because the deletions above can leave a section without keys.
  si.RemoveEmptySections();
}

// The presence of SyncMode marks the older layout. It is deleted at the end, so a second call
// changes nothing and returns false; true tells the caller that si was changed.
bool QtHost::MigrateSettings(SettingsInterface& si)
{
  std::string sync_mode;
  if (!si.GetStringValue("Display", "SyncMode", &sync_mode))
    return false;

  // One old value becomes two switches. "VSyncRelaxed" turns VSync on, while "VRR" turns VSync off
  // and OptimalFramePacing on. For modes other than "VRR" the pacing follows the old
  // DisplayAllFrames value.
  si.SetBoolValue("Display", "VSync", sync_mode == "VSync" || sync_mode == "VSyncRelaxed");
  si.SetBoolValue("Display", "OptimalFramePacing",
                  sync_mode == "VRR" || si.GetBoolValue("Display", "DisplayAllFrames", false));
  // Deleted only after both values have been read above.
  si.DeleteValue("Display", "SyncMode");
  si.DeleteValue("Display", "DisplayAllFrames");
  return true;
}

// Works on the options in place: on true the path is resolved, the state file is filled in and
// boot is null if there is nothing to start. On false the user has been told why, and the request
// may be only partly updated.
bool QtHost::CheckBootRequest(CommandLineOptions* options)
{
  std::shared_ptr<SystemBootParameters>& boot = options->boot;
  // Has to come first. Boot parameters with a game id but no file would otherwise be dropped
  // further down, and the user would never learn that the archive was missing.
  if (boot && !boot->arcade_game_id.empty() && boot->filename.empty())
  {
    RejectLaunch(*options, MissingArcadeGameArchiveMessage(boot->arcade_game_id));
    return false;
  }

  // The game whose state files "-resume" and "-state" name.
  std::string game_id;
  if (boot && !boot->filename.empty())
  {
    Path::CanonicalizeInPlace(&boot->filename);
    if (!FileSystem::FileExists(boot->filename.c_str()))
    {
      RejectLaunch(*options, QCoreApplication::translate("QtHost", "File '%1' does not exist.")
                               .arg(QString::fromStdString(boot->filename)));
      return false;
    }
    // Follows symbolic links, so the database sees the real file's name. If that yields nothing,
    // the canonical path from above is kept.
    std::string real = Path::RealPath(boot->filename);
    if (!real.empty())
      boot->filename = std::move(real);

    // The archive must be recognized by its path even when -arcadegame names the game; the
    // explicit id is looked up only afterwards.
    const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGameForPath(boot->filename);
    if (!game)
    {
      RejectLaunch(*options,
                   QCoreApplication::translate("QtHost", "File '%1' is not a recognized Vorlax archive or G-Net CHD.")
                     .arg(QString::fromUtf8(Path::GetFileName(boot->filename))));
      return false;
    }
    if (!boot->arcade_game_id.empty())
    {
      // Replaces the game found by path, so that a clone can be started from an archive recognized
      // as another set.
      game = ArcadeDatabase::GetGame(boot->arcade_game_id);
      if (!game)
      {
        RejectLaunch(*options, QCoreApplication::translate("QtHost", "Arcade game '%1' is not present in dedarevo.yaml.")
                                 .arg(QString::fromStdString(boot->arcade_game_id)));
        return false;
      }
    }
    // With -arcadegame this is the chosen game's id, so "-resume" looks for that game's own state
    // and not for that of the set the archive was recognized as.
    game_id = game->id;
    boot->public_launch = true;
  }

  if (options->state_index.has_value())
  {
    // With "-resume" or "-state" alone there may be no boot parameters yet, but the state path
    // needs a place.
    if (!boot)
      boot = std::make_shared<SystemBootParameters>();
    // Takes the place of a path given with -statefile, wherever the two options stood on the
    // command line.
    boot->save_state = GetCommandLineStatePath(*boot, game_id, options->state_index.value());
    // An empty path means that no state could be named, for instance because there is no resume
    // state yet; it is refused like a missing file.
    if (boot->save_state.empty() || !FileSystem::FileExists(boot->save_state.c_str()))
    {
      QtDialogs::Critical(nullptr, QCoreApplication::translate("QtHost", "Error"),
                          QCoreApplication::translate("QtHost", "The specified save state does not exist."));
      return false;
    }
  }

  // Options such as -fullscreen create boot parameters without naming anything to start. Dropping
  // them here makes a non-null boot mean a real request.
  if (boot && boot->filename.empty() && boot->save_state.empty())
    boot.reset();

  // Relies on the reset just above: "-nogui -fullscreen" has boot parameters at first but none by
  // now, so it is refused instead of running with neither window nor machine.
  if (options->no_main_window && !boot)
  {
    QtDialogs::Critical(nullptr, QCoreApplication::translate("QtHost", "Error"),
                        QCoreApplication::translate("QtHost",
                                                    "Cannot use no-gui mode, because no boot filename was specified."));
    return false;
  }

  return true;
}
