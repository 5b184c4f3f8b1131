// Names of the state files of each slot, the lists of states that exist and their descriptions.
#include "core/arcade_database.h"
#include "core/arcade_save_state.h"
#include "core/emu_folders.h"
#include "core/save_state.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <algorithm>
#include <optional>
#include <strings.h>
#include <sys/stat.h>

LOG_CHANNEL(System);

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view FileNamePart(std::string_view path)
{
  const size_t pos = path.find_last_of("/\\");
  return (pos == std::string_view::npos) ? path : path.substr(pos + 1);
}

std::string GlobalFileName(s32 slot)
{
  return (slot < 0) ? std::string("resume.sav") : fmt::format("savestate_{}.sav", slot);
}

void AddIfExists(std::vector<SaveStateInfo>& list, std::string path, s32 slot, bool global)
{
  FileSystem::StatData sd;
  if (FileSystem::StatFile(path.c_str(), &sd))
    list.push_back(SaveStateInfo{std::move(path), sd.modification_time, slot, global});
}

// The set name and title of a serial that the arcade database knows.
std::optional<ArcadeDatabase::GameName> GetArcadeGame(std::string_view serial)
{
  const ArcadeDatabase::GameEntry* game = serial.empty() ? nullptr : ArcadeDatabase::GetGameForSetName(serial);
  if (!game)
    return std::nullopt;
  return ArcadeDatabase::DescribeGame(*game);
}

} // namespace

std::string System::GetGameSaveStateFileName(std::string_view serial, s32 slot)
{
  if (const std::optional<ArcadeDatabase::GameName> game = GetArcadeGame(serial))
  {
    // The running set's saves are named after the booted file, others after the database.
    const RunningGameSnapshot running = GetRunningGameSnapshot();
    std::string_view content_title = game->title.empty() ? std::string_view(game->set_name) : game->title;
    if (running.machine_handler && EqualsNoCase(running.serial, game->set_name))
      content_title = running.content_title;
    return ArcadeSaveState::GetSavePathForSlot(game->set_name, content_title, std::max(slot, -1));
  }

  const std::string name = (slot < 0) ? fmt::format("{}_resume.sav", serial) : fmt::format("{}_{}.sav", serial, slot);
  return Path::Combine(EmuFolders::SaveStates, name);
}

std::string System::GetGlobalSaveStateFileName(s32 slot)
{
  return Path::Combine(EmuFolders::SaveStates, GlobalFileName(slot));
}

bool System::IsGlobalSaveStatePath(std::string_view path)
{
  const std::string_view name = FileNamePart(path);
  for (s32 slot = -1; slot <= GLOBAL_SAVE_STATE_SLOTS; slot++)
  {
    if (slot != 0 && EqualsNoCase(name, GlobalFileName(slot)))
      return true;
  }
  return false;
}

std::vector<SaveStateInfo> System::GetAvailableSaveStates(std::string_view serial)
{
  std::vector<SaveStateInfo> list;
  if (const std::optional<ArcadeDatabase::GameName> game = GetArcadeGame(serial))
  {
    for (ArcadeSaveState::SaveEntry& entry : ArcadeSaveState::GetSaveList(game->set_name))
    {
      if (entry.metadata.slot != 0)
        list.push_back(SaveStateInfo{std::move(entry.path), entry.metadata.timestamp, entry.metadata.slot, false});
    }
    return list;
  }

  if (!serial.empty())
  {
    AddIfExists(list, GetGameSaveStateFileName(serial, -1), -1, false);
    for (s32 slot = 1; slot <= PER_GAME_SAVE_STATE_SLOTS; slot++)
      AddIfExists(list, GetGameSaveStateFileName(serial, slot), slot, false);
  }
  for (s32 slot = 1; slot <= GLOBAL_SAVE_STATE_SLOTS; slot++)
    AddIfExists(list, GetGlobalSaveStateFileName(slot), slot, true);
  return list;
}

std::optional<SaveStateInfo> System::GetSaveStateInfo(std::string_view serial, s32 slot)
{
  const bool global = serial.empty();
  if (global && GetRunningGameSnapshot().machine_handler)
    return std::nullopt;

  std::vector<SaveStateInfo> list;
  AddIfExists(list, global ? GetGlobalSaveStateFileName(slot) : GetGameSaveStateFileName(serial, slot), slot, global);
  if (list.empty())
    return std::nullopt;

  // An arcade save is dated by its metadata; without readable metadata it is damaged.
  if (!global && GetArcadeGame(serial))
  {
    ArcadeSaveState::Metadata metadata;
    if (ArcadeSaveState::ReadMetadataFromFile(list.front().path.c_str(), &metadata, nullptr))
      list.front().timestamp = metadata.timestamp;
    else
      list.front().damaged = true;
  }
  return std::move(list.front());
}

std::optional<ExtendedSaveStateInfo> System::GetExtendedSaveStateInfo(const char* path)
{
  if (IsValid() && !AreSaveStatesSupported())
    return std::nullopt;

  std::FILE* fp = FileSystem::OpenCFile(path, "rb", nullptr);
  if (!fp)
    return std::nullopt;

  ExtendedSaveStateInfo info;
  SaveStateBuffer buffer;
  Error error;
  if (!ReadSaveStateFileHeader(&buffer, fp, &error, true, true, false))
  {
    info.title = error.GetDescription();
  }
  else
  {
    info.title = std::move(buffer.title);
    info.serial = std::move(buffer.serial);
    info.media_path = std::move(buffer.media_path);
    info.screenshot = std::move(buffer.screenshot);
    struct stat st;
    if (fstat(fileno(fp), &st) == 0)
      info.timestamp = static_cast<s64>(st.st_mtime);

    // An arcade state whose block does not parse keeps the header's values.
    ArcadeSaveState::Metadata metadata;
    if (buffer.arcade && ArcadeSaveState::ParseMetadata(buffer.arcade_metadata, &metadata, nullptr))
    {
      info.arcade = true;
      info.title = std::move(metadata.title);
      info.serial = std::move(metadata.serial);
      info.slot = metadata.slot;
      info.timestamp = metadata.timestamp;
      info.name = metadata.name.empty() ? std::string(Path::GetFileTitle(path)) : std::move(metadata.name);
    }
  }
  std::fclose(fp);
  return info;
}

void System::DeleteSaveStates(std::string_view serial, bool include_resume)
{
  for (const SaveStateInfo& info : GetAvailableSaveStates(serial))
  {
    if (info.global || (info.slot < 0 && !include_resume))
      continue;

    INFO_LOG("Removing save state '{}'", Path::GetFileName(info.path));
    Error error;
    if (!FileSystem::DeleteFile(info.path.c_str(), &error))
    {
      ERROR_LOG("Failed to delete save state file '{}': {}", Path::GetFileName(info.path), error.GetDescription());
    }
  }
}

std::string System::GetMostRecentResumeSaveStatePath()
{
  std::vector<FileSystem::FindResult> files;
  FileSystem::FindFiles(EmuFolders::SaveStates.c_str(), "*resume.sav", FileSystem::FindFlags::Files, &files);

  const FileSystem::FindResult* newest = nullptr;
  for (const FileSystem::FindResult& file : files)
  {
    const std::string_view name = FileNamePart(file.file_name);
    // The console's "resume.sav", a console set's "{serial}_resume.sav", an arcade set's "{title}.resume.sav".
    const bool matches = (name.size() == 10) ? EqualsNoCase(name, "resume.sav") :
                                               (name.size() > 10 && (EndsWithNoCase(name, "_resume.sav") ||
                                                                     EndsWithNoCase(name, ".resume.sav")));
    if (matches && (!newest || file.modification_time > newest->modification_time))
      newest = &file;
  }
  return newest ? newest->file_name : std::string();
}
