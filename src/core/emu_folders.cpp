/*
 * Keeps the configurable folder paths in step with the settings through one table, which ties each
 * global path string to its settings section and key, its default name and its log label. Setting
 * defaults, loading and saving all walk that table, and DataRoot must be set before any of them
 * because relative names are resolved against it. Update reloads the paths under the settings
 * lock, creates missing directories and then refreshes a running system's game settings if the
 * folders they come from moved. The two resource functions at the end pick between the user's copy
 * and the program's own.
 */
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/settings_interface.h"

#include <array>

namespace {
LOG_CHANNEL(Settings);

struct UserFolder
{
  // Holds the address of the global, so the table can stand before the string definitions, and an
  // assignment through it changes what the rest of the program reads.
  std::string* path;
  const char* section;
  const char* key;
  // A name below DataRoot that need not match the key: the key Dumps defaults to "dump".
  const char* default_name;
  const char* log_label;
};

// Table order is the order of reading, saving and logging.
const std::array<UserFolder, 16> s_user_folders = {{
  {&EmuFolders::Bios, "BIOS", "SearchDirectory", "bios", "BIOS Directory: {}"},
  {&EmuFolders::Cache, "Folders", "Cache", "cache", "Cache Directory: {}"},
  {&EmuFolders::Cheats, "Folders", "Cheats", "cheats", "Cheats Directory: {}"},
  {&EmuFolders::Covers, "Folders", "Covers", "covers", "Covers Directory: {}"},
  {&EmuFolders::Bezels, "Folders", "Bezels", "bezels", "Bezels Directory: {}"},
  {&EmuFolders::Crosshairs, "Folders", "Crosshairs", "crosshairs", "Crosshairs Directory: {}"},
  {&EmuFolders::Dumps, "Folders", "Dumps", "dump", "Dumps Directory: {}"},
  {&EmuFolders::GameIcons, "Folders", "GameIcons", "gameicons", "Game Icons Directory: {}"},
  {&EmuFolders::GameSettings, "Folders", "GameSettings", "gamesettings", "Game Settings Directory: {}"},
  {&EmuFolders::InputProfiles, "Folders", "InputProfiles", "inputprofiles", "Input Profile Directory: {}"},
  {&EmuFolders::SaveStates, "Folders", "SaveStates", "savestates", "SaveStates Directory: {}"},
  {&EmuFolders::Screenshots, "Folders", "Screenshots", "screenshots", "Screenshots Directory: {}"},
  {&EmuFolders::Shaders, "Folders", "Shaders", "shaders", "Shaders Directory: {}"},
  {&EmuFolders::Textures, "Folders", "Textures", "textures", "Textures Directory: {}"},
  {&EmuFolders::UserResources, "Folders", "UserResources", "resources", "User Resources Directory: {}"},
  {&EmuFolders::Videos, "Folders", "Videos", "videos", "Videos Directory: {}"},
}};

void LogFolder(const char* label, const std::string& path)
{
  // The label comes from the table at run time, so fmt needs the runtime wrapper; each label must
  // hold exactly one placeholder for the path.
  DEV_LOG(fmt::runtime(label), path);
}

} // namespace

std::string EmuFolders::AppRoot;
std::string EmuFolders::DataRoot;
std::string EmuFolders::Resources;
std::string EmuFolders::Bios;
std::string EmuFolders::Cache;
std::string EmuFolders::Cheats;
std::string EmuFolders::Covers;
std::string EmuFolders::Bezels;
std::string EmuFolders::Crosshairs;
std::string EmuFolders::Dumps;
std::string EmuFolders::GameIcons;
std::string EmuFolders::GameSettings;
std::string EmuFolders::InputProfiles;
std::string EmuFolders::SaveStates;
std::string EmuFolders::Screenshots;
std::string EmuFolders::Shaders;
std::string EmuFolders::Textures;
std::string EmuFolders::UserResources;
std::string EmuFolders::Videos;

void EmuFolders::SetDefaults()
{
  for (const UserFolder& folder : s_user_folders)
    *folder.path = Path::Combine(DataRoot, folder.default_name);
}

std::string EmuFolders::LoadPathFromSettings(SettingsInterface& si, const char* section, const char* key,
                                             std::string_view default_name)
{
  // An empty value counts the same as a missing one, so clearing a setting brings back the default
  // name.
  std::string value = si.GetStringValue(section, key, "");
  if (value.empty())
    value = default_name;
  // With DataRoot at /data, "covers" becomes /data/covers, while an absolute value is kept as it
  // is.
  if (!Path::IsAbsolute(value))
    value = Path::Combine(DataRoot, value);
  return Path::RealPath(value);
}

void EmuFolders::LoadConfig(SettingsInterface& si)
{
  // A folder the settings do not name goes back to its default here, whereas LoadNamedFolders
  // leaves it alone.
  for (const UserFolder& folder : s_user_folders)
    *folder.path = LoadPathFromSettings(si, folder.section, folder.key, folder.default_name);

  // The program's resources folder is logged between the input profiles and the save states.
  for (const UserFolder& folder : s_user_folders)
  {
    // Compares addresses and not text, so the extra line appears once even if two folders share a
    // path.
    if (folder.path == &SaveStates)
      LogFolder("Resources Directory: {}", Resources);
    LogFolder(folder.log_label, *folder.path);
  }
}

void EmuFolders::LoadNamedFolders(SettingsInterface& si)
{
  for (const UserFolder& folder : s_user_folders)
  {
    if (!si.GetStringValue(folder.section, folder.key, "").empty())
      *folder.path = LoadPathFromSettings(si, folder.section, folder.key, folder.default_name);
  }
}

void EmuFolders::Save(SettingsInterface& si)
{
  for (const UserFolder& folder : s_user_folders)
    si.SetStringValue(folder.section, folder.key, Path::MakeRelative(*folder.path, DataRoot).c_str());
}

bool EmuFolders::EnsureFoldersExist()
{
  // Parents stand before their subfolders because creation is not recursive: Shaders, then
  // reshade, then the two folders inside it.
  const std::array<std::string, 22> folders = {
    Bios,
    Cache,
    Path::Combine(Cache, "achievement_images"),
    Cheats,
    Covers,
    Bezels,
    Crosshairs,
    Dumps,
    Path::Combine(Dumps, "audio"),
    Path::Combine(Dumps, "textures"),
    GameIcons,
    GameSettings,
    InputProfiles,
    SaveStates,
    Screenshots,
    Shaders,
    Path::Combine(Shaders, "reshade"),
    Path::Combine(Shaders, "reshade/Shaders"),
    Path::Combine(Shaders, "reshade/Textures"),
    Textures,
    UserResources,
    Videos,
  };

  bool result = true;
  for (const std::string& folder : folders)
  {
    // The creation call stands left of the && so that one failure does not stop the later folders
    // from being created.
    if (!FileSystem::DirectoryExists(folder.c_str()))
      result = FileSystem::CreateDirectory(folder.c_str(), false, nullptr) && result;
  }
  return result;
}

void EmuFolders::Update()
{
  // Copies are needed because LoadConfig overwrites these globals in place.
  const std::string old_game_settings = GameSettings;
  const std::string old_input_profiles = InputProfiles;

  {
    const auto lock = Host::GetSettingsLock();
    if (SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
      LoadConfig(*base);
    EnsureFoldersExist();
  }

  // The short circuit matters: the game settings layer is reloaded only if a path changed while a
  // system is valid, and settings are applied only if that reload returns true.
  if ((GameSettings != old_game_settings || InputProfiles != old_input_profiles) && System::IsValid() &&
      System::UpdateGameSettingsLayer())
  {
    System::ApplySettings(false);
  }
}

std::string GetOverridableResourcePath(std::string_view file_name)
{
  std::string candidate = Path::Combine(EmuFolders::UserResources, file_name);
  if (FileSystem::FileExists(candidate.c_str()))
  {
    // When both folders are the same path, the file found is the program's own, so no warning is
    // due.
    if (EmuFolders::UserResources != EmuFolders::Resources)
      WARNING_LOG("Using user-provided resource file {}", file_name);
    return candidate;
  }
  // This fallback is not checked for existence, so callers must handle a file that cannot be
  // opened.
  return Path::Combine(EmuFolders::Resources, file_name);
}

std::string GetResourcePath(std::string_view file_name, bool allow_override)
{
  return allow_override ? GetOverridableResourcePath(file_name) : Path::Combine(EmuFolders::Resources, file_name);
}
