#include "core/arcade/game_list.h"

#include "core/emu_folders.h"

#include "common/file_system.h"
#include "common/path.h"

#include <array>

namespace GameList {
namespace {
std::recursive_mutex s_lock;
constexpr std::array<const char*, 4> ARTWORK_EXTENSIONS = {"jpg", "jpeg", "png", "webp"};
} // namespace

std::unique_lock<std::recursive_mutex> LockEntries()
{
  return std::unique_lock<std::recursive_mutex>(s_lock);
}

void Refresh(bool, bool, ProgressCallback*)
{
}

std::string GetGNetPathForSerial(std::string_view)
{
  return {};
}

void ClearPlayedTimeForSerial(std::string_view)
{
}

std::string FindArtworkFile(const Entry& entry, std::string_view serial, std::string_view title)
{
  const std::string_view file_title = Path::GetFileTitle(entry.path);
  for (const char* extension : ARTWORK_EXTENSIONS)
  {
    for (const std::string_view name : {serial, (file_title != title) ? file_title : std::string_view(), title})
    {
      if (name.empty())
        continue;
      std::string path = Path::Combine(EmuFolders::Covers, std::string(name) + "." + extension);
      if (FileSystem::FileExists(path.c_str()))
        return path;
    }
  }
  return {};
}

std::string GetArtworkPathForImage(const Entry& entry, std::string_view image_path, bool use_serial)
{
  const size_t dot = image_path.rfind('.');
  if (dot == std::string_view::npos)
    return {};
  const std::string_view extension = image_path.substr(dot);

  std::string existing = FindArtworkFile(entry, entry.serial, entry.title);
  if (!existing.empty())
  {
    const size_t existing_dot = existing.rfind('.');
    if (existing_dot != std::string::npos && std::string_view(existing).substr(existing_dot).starts_with(extension))
      return existing;
  }

  const bool title_is_safe = !entry.title.empty() && Path::SanitizeFileName(entry.title, true) == entry.title;
  const std::string& name = (!use_serial && title_is_safe) ? entry.title : entry.serial;
  return Path::Combine(EmuFolders::Covers, Path::SanitizeFileName(name, true) + std::string(extension));
}

} // namespace GameList
