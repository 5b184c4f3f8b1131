// The program's folders and the user folders, held as absolute UTF-8 paths.
#pragma once

#include <string>
#include <string_view>

class SettingsInterface;

namespace EmuFolders {

// Set by the host at start-up.
extern std::string AppRoot;
extern std::string DataRoot;
extern std::string Resources;

// User folders, configurable; relative settings are taken relative to DataRoot.
extern std::string Bios;
extern std::string Cache;
extern std::string Cheats;
extern std::string Covers;
extern std::string Bezels;
extern std::string Crosshairs;
extern std::string Dumps;
extern std::string GameIcons;
extern std::string GameSettings;
extern std::string InputProfiles;
extern std::string SaveStates;
extern std::string Screenshots;
extern std::string Shaders;
extern std::string Textures;
extern std::string UserResources;
extern std::string Videos;

// Every user folder := DataRoot joined with its default name.
void SetDefaults();
void LoadConfig(SettingsInterface& si);
// Only the folders that the settings name; the others keep their paths.
void LoadNamedFolders(SettingsInterface& si);
// Writes every user folder, relative to DataRoot.
void Save(SettingsInterface& si);
// Creates the missing folders (not their parents); true when all exist afterwards.
bool EnsureFoldersExist();
// Re-reads the folders from the base settings after the user changed them.
void Update();

// One folder setting: its value, or the default name, made absolute against DataRoot.
std::string LoadPathFromSettings(SettingsInterface& si, const char* section, const char* key,
                                 std::string_view default_name);

} // namespace EmuFolders

// The user-resources copy of a resource when one exists, else the program's own.
std::string GetOverridableResourcePath(std::string_view file_name);
// The path of a resource file: the overridable one, or the program's own when no override is allowed.
std::string GetResourcePath(std::string_view file_name, bool allow_override);
