// Custom titles ("custom_properties.ini"), the covers folder's artwork and its download.
#include "core/arcade/game_list_private.h"

#include "core/emu_folders.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/http_downloader.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"
#include "common/path.h"
#include "common/progress_callback.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <future>
#include <optional>

LOG_CHANNEL(GameList);

#ifndef VORLAX_VERSION
// Stands in when the build defines no version; DownloadArcadeArtwork puts it into the string it
// hands to the HTTP downloader.
#define VORLAX_VERSION "unknown"
#endif

namespace GameList {
namespace {

// Order is priority. FindArtworkFile tries every name with one extension before moving to the
// next, so "title.jpg" wins over "set.png" although the set name comes first among the names.
constexpr std::array<const char*, 4> ARTWORK_EXTENSIONS = {"jpg", "jpeg", "png", "webp"};

#if defined(__x86_64__)
constexpr const char* ARCHITECTURE_NAME = "x86_64";
#elif defined(__aarch64__)
constexpr const char* ARCHITECTURE_NAME = "aarch64";
#else
constexpr const char* ARCHITECTURE_NAME = "unknown";
#endif

// The folder and extension serve both the local path and the server URL, so changing one moves
// both together.
struct ArtworkTypeInfo
{
  const char* folder;
  const char* extension;
  const char* display_name;
};
// Indexed by the numeric value of ArtworkType, so the rows must stay in the order of the enum. A
// new type needs its row here, or its pointers would be null.
constexpr std::array<ArtworkTypeInfo, static_cast<size_t>(ArtworkType::Count)> ARTWORK_TYPES = {{
  {"clear-logo", "png", "Clear Logo"},
  {"box-2d", "jpg", "2D Box"},
  {"box-3d", "png", "3D Box"},
}};

// Does no range check: callers must pass a value below Count. DownloadArcadeArtwork rejects others
// first, and GetArtworkPath maps the setting onto the three known types.
const ArtworkTypeInfo& GetTypeInfo(ArtworkType type)
{
  return ARTWORK_TYPES[static_cast<size_t>(type)];
}

std::string GetTypedArtworkFolder(ArtworkType type)
{
  return Path::Combine(Path::Combine(EmuFolders::Covers, "vorlax"), GetTypeInfo(type).folder);
}

// For Box2D and the set "abc" this gives "vorlax/box-2d/abc.jpg" under the covers folder.
std::string GetTypedArtworkPath(ArtworkType type, std::string_view serial)
{
  return Path::Combine(GetTypedArtworkFolder(type), fmt::format("{}.{}", serial, GetTypeInfo(type).extension));
}

// A loose cover or the typed artwork of this type.
bool HasArtwork(const Entry& entry, ArtworkType type)
{
  return !FindArtworkFile(entry, entry.serial, entry.title).empty() ||
         FileSystem::FileExists(GetTypedArtworkPath(type, entry.serial).c_str());
}

// After a custom title was removed: the entry again as the database has it, unless the file is gone or
// excluded.
void RebuildEntryFromDatabase(const std::string& path, const INISettingsInterface& custom_properties)
{
  FileSystem::StatData sd;
  if (!FileSystem::StatFile(path.c_str(), &sd) || Internal::IsExcludedPath(path, Internal::ReadExcludedPaths()))
    return;

  Entry entry;
  if (!PopulateEntryFromPath(path, &entry))
    return;
  // The entry starts out blank, so the path, file time and played time have to be filled in here
  // besides the database fields. The custom title flag is not carried over from the old entry.
  entry.path = path;
  entry.modified_time = sd.modification_time;
  ApplyPlayedTime(&entry, Internal::LoadPlayedTimeMap(Internal::GetDataFilePath(Internal::PLAYED_TIME_FILE_NAME)));
  ApplyCustomTitle(path, &entry, custom_properties);
  Internal::ReplaceOrAppendEntry(std::move(entry));
}

// Copied out of the list so that no lock is held during a transfer. The path, not a pointer, finds
// the entry again afterwards, since a refresh may have moved or dropped it.
struct DownloadItem
{
  std::string path;   // the entry's content path
  std::string url;    // the file on the artwork server
  std::string target; // the typed artwork file
};

// Writes a downloaded image unless a cover appeared meanwhile. The body is flushed to disk in a
// temporary file beside the target before the lock is taken; the rename under the lock puts only a
// whole image in place, so a failed write leaves nothing that would hide the set from the next download.
void WriteDownload(const DownloadItem& item, ArtworkType type, const ArtworkSaveCallback& save_callback,
                   const HTTPDownloader::Request::Data& data)
{
  FileSystem::AtomicFile fp = FileSystem::CreateAtomicFile(item.target, "wb", nullptr);
  if (!fp)
    return;
  if (std::fwrite(data.data(), 1, data.size(), fp.get()) != data.size())
  {
    FileSystem::DiscardAtomicFile(fp);
    return;
  }
  if (!FileSystem::SyncAtomicFile(fp, nullptr))
    return;

  // Held from the lookup to the end of the callback: the entry pointer stays valid, and no other
  // holder of the lock can change the list between the check and the rename.
  const auto lock = LockEntries();
  const Entry* entry = Internal::FindEntryForPath(item.path);
  if (!entry || HasArtwork(*entry, type))
  {
    FileSystem::DiscardAtomicFile(fp);
    return;
  }
  // The callback runs only after the rename succeeded, so the path it receives names a complete
  // image. An empty callback is skipped.
  if (FileSystem::CommitAtomicFile(fp, nullptr) && save_callback)
    save_callback(entry, item.target);
}

// The images of finished downloads are written on other threads while the next requests run, so
// the download does not wait for the disk; a few writes in flight share the file system's commits.
class ArtworkWriter
{
public:
  // Keeps a reference to the callback, which must therefore outlive the writer.
  ArtworkWriter(ArtworkType type, const ArtworkSaveCallback& save_callback) : m_type(type), m_save_callback(save_callback) {}
  // Running writes use this object's members, so it may not go away before them. wait() also runs
  // a deferred write, and unlike get() it does not rethrow an exception out of the destructor.
  ~ArtworkWriter()
  {
    for (Write& write : m_writes)
      write.done.wait();
  }

  // Takes over the image data but keeps only the address of the item, which must stay in place
  // until its write has finished.
  void Start(const DownloadItem& item, HTTPDownloader::Request::Data data)
  {
    // With four writes pending, the oldest is waited for before a fifth starts, which bounds the
    // images held in memory.
    if (m_writes.size() == MAX_WRITES)
      FinishFirst();
    // Where no thread can be started, the write runs when it is waited for.
    m_writes.push_back({&item, std::async(std::launch::async | std::launch::deferred, [this, &item, data = std::move(data)] {
                          WriteDownload(item, m_type, m_save_callback, data);
                        })});
  }

  // Waits for the writes in flight; with a target, only up to the last one that writes that file.
  void Finish(const std::string* target = nullptr)
  {
    // Searches from the newest write backwards. With targets A, B, C queued and B asked for, count
    // drops from 3 to 2, so A and B are finished and C keeps running. Without a match it reaches 0
    // and nothing is waited for.
    size_t count = m_writes.size();
    if (target)
    {
      while (count > 0 && m_writes[count - 1].item->target != *target)
        count--;
    }
    while (count-- > 0)
      FinishFirst();
  }

private:
  static constexpr size_t MAX_WRITES = 4;

  struct Write
  {
    const DownloadItem* item;
    std::future<void> done;
  };

  void FinishFirst()
  {
    // Taken out of the queue before get(), which may rethrow the write's exception; the destructor
    // then does not meet a future that was already used up.
    std::future<void> done = std::move(m_writes.front().done);
    m_writes.pop_front();
    done.get();
  }

  ArtworkType m_type;
  const ArtworkSaveCallback& m_save_callback;
  // Oldest first. Touched only by the thread that calls Start and Finish; the write threads read
  // just the type and the callback.
  std::deque<Write> m_writes;
};

} // namespace

void ApplyCustomTitle(std::string_view path, Entry* entry, const INISettingsInterface& custom_properties)
{
  // Without a stored title the entry is left as it was, database title included.
  std::string title;
  if (!custom_properties.GetStringValue(std::string(path).c_str(), "Title", &title))
    return;
  entry->title = std::move(title);
  entry->has_custom_title = true;
}

void SaveCustomTitleForPath(std::string_view path, std::string_view title)
{
  const std::string section(path);
  INISettingsInterface custom_properties(Internal::GetDataFilePath(Internal::CUSTOM_PROPERTIES_FILE_NAME));
  // Loaded before the change so that saving keeps the titles of other paths.
  custom_properties.Load();
  if (!title.empty())
  {
    custom_properties.SetStringValue(section.c_str(), "Title", std::string(title).c_str());
  }
  else
  {
    custom_properties.DeleteValue(section.c_str(), "Title");
    custom_properties.RemoveEmptySections();
  }

  Error error;
  // Leaving here on failure keeps the list unchanged, so it does not show a title that was not
  // stored.
  if (!custom_properties.Save(&error))
  {
    ERROR_LOG("Failed to save custom attributes: {}", error.GetDescription());
    return;
  }

  if (title.empty())
  {
    RebuildEntryFromDatabase(section, custom_properties);
    return;
  }
  const auto lock = LockEntries();
  // For a path that is not listed the title is in the file alone, where ApplyCustomTitle can find
  // it later.
  if (Entry* entry = Internal::FindEntryForPath(path))
  {
    entry->title = title;
    entry->has_custom_title = true;
  }
}

std::string GetCustomTitleForPath(std::string_view path)
{
  // The title is copied into the result while the lock is still held.
  const auto lock = LockEntries();
  const Entry* entry = Internal::FindEntryForPath(path);
  return (entry && entry->has_custom_title) ? entry->title : std::string();
}

std::string FindArtworkFile(const Entry& entry, std::string_view serial, std::string_view title)
{
  const std::string_view file_title = Path::GetFileTitle(entry.path);
  // A file title equal to the title becomes an empty name, which the loop skips, so the same file
  // is not looked up twice.
  const std::string_view names[] = {serial, (file_title != title) ? file_title : std::string_view(), title};
  for (const char* extension : ARTWORK_EXTENSIONS)
  {
    for (const std::string_view name : names)
    {
      // A name with a folder in it would reach outside the covers folder.
      if (name.empty() || name.find('/') != std::string_view::npos)
        continue;
      std::string path = Path::Combine(EmuFolders::Covers, fmt::format("{}.{}", name, extension));
      if (FileSystem::FileExists(path.c_str()))
        return path;
    }
  }
  return {};
}

std::string GetArtworkPath(const Entry& entry, std::string_view serial, std::string_view title)
{
  std::string path = FindArtworkFile(entry, serial, title);
  if (!path.empty())
    return path;

  // Any value other than 0 or 1, such as -1 or 7, means the 3D box, which is also the default.
  const s32 value = Host::GetBaseIntSettingValue("GameList", "DefaultArtworkType", 2);
  const ArtworkType type = (value == 0 || value == 1) ? static_cast<ArtworkType>(value) : ArtworkType::Box3D;
  if (serial.empty())
    return {};
  path = GetTypedArtworkPath(type, serial);
  return FileSystem::FileExists(path.c_str()) ? path : std::string();
}

std::string GetArtworkPathForImage(const Entry& entry, std::string_view image_path, bool use_serial)
{
  const size_t dot = image_path.rfind('.');
  if (dot == std::string_view::npos)
    return {};
  const std::string_view extension = image_path.substr(dot);

  std::string existing = FindArtworkFile(entry, entry.serial, entry.title);
  // For a picked "new.png" an existing "abc.png" is returned whatever use_serial says, so the
  // image replaces that cover instead of adding a second one.
  if (!existing.empty())
  {
    const size_t existing_dot = existing.rfind('.');
    if (existing_dot != std::string::npos && std::string_view(existing).substr(existing_dot).starts_with(extension))
      return existing;
  }

  // FindArtworkFile looks for the title unaltered, so a title that sanitizing would change could
  // not be found again under its changed name; the set name is used instead.
  const bool title_is_safe = !entry.title.empty() && Path::SanitizeFileName(entry.title, true) == entry.title;
  const std::string& name = (!use_serial && title_is_safe) ? entry.title : entry.serial;
  return Path::Combine(EmuFolders::Covers, Path::SanitizeFileName(name, true) + std::string(extension));
}

std::string GetGameIconPath(std::string_view serial)
{
  if (serial.empty())
    return {};
  std::string path = Path::Combine(EmuFolders::GameIcons, fmt::format("{}.png", serial));
  return FileSystem::FileExists(path.c_str()) ? path : std::string();
}

// The caller must not hold the game list lock. It is recursive for one thread only, and the writes
// take it on their own threads while this function waits for them.
bool DownloadArcadeArtwork(ArtworkType type, ProgressCallback* progress, const ArtworkSaveCallback& save_callback)
{
  if (!progress)
    progress = ProgressCallback::NullProgressCallback;
  // Must precede every use of the type, which indexes ARTWORK_TYPES. The unsigned cast also turns
  // negative values into large ones that fail the test.
  if (static_cast<u32>(type) >= static_cast<u32>(ArtworkType::Count))
  {
    progress->DisplayError(Host::TranslateToString("GameList", "Invalid Vorlax artwork type."));
    return false;
  }
  const std::string base_url = Host::GetBaseStringSettingValue("GameList", "ArtworkServerURL", "");
  if (base_url.empty())
  {
    progress->DisplayError(Host::TranslateToString("GameList", "No artwork server is configured."));
    return false;
  }

  const std::string folder = GetTypedArtworkFolder(type);
  if (!FileSystem::DirectoryExists(folder.c_str()) && !FileSystem::CreateDirectory(folder.c_str(), true, nullptr))
  {
    progress->SetStatusText(Internal::TranslateFormat("Failed to create artwork directory: {}", folder));
    return false;
  }

  std::vector<DownloadItem> items;
  {
    const auto lock = LockEntries();
    for (const Entry& entry : Internal::GetState().entries)
    {
      if (entry.serial.empty() || HasArtwork(entry, type))
        continue;
      items.push_back({entry.path,
                       fmt::format("{}/{}/{}.{}", base_url, GetTypeInfo(type).folder, Path::URLEncode(entry.serial),
                                   GetTypeInfo(type).extension),
                       GetTypedArtworkPath(type, entry.serial)});
    }
  }
  // Checked before the downloader is created, so having nothing to fetch counts as success even
  // where no HTTP client is available.
  if (items.empty())
    return true;

  std::unique_ptr<HTTPDownloader> downloader =
    HTTPDownloader::Create(fmt::format("{}/{} ({} {})", "Vorlax", VORLAX_VERSION, "Linux", ARCHITECTURE_NAME));
  if (!downloader)
  {
    progress->DisplayError(Host::TranslateToString("GameList", "Failed to create HTTP downloader."));
    return false;
  }

  progress->SetCancellable(true);
  progress->SetProgressRange(static_cast<u32>(items.size()));
  // Declared after the items, so on any exit it is destroyed first and waits for its writes while
  // the items they point to still exist.
  ArtworkWriter writer(type, save_callback);
  for (const DownloadItem& item : items)
  {
    if (progress->IsCancelled())
      break;
    // A second entry of the same set sees the first one's file.
    writer.Finish(&item.target);
    {
      // Earlier downloads took time: the entry may have left the list or gained a cover since the
      // items were collected, so both are checked again. Skipped items still advance the progress.
      const auto lock = LockEntries();
      const Entry* entry = Internal::FindEntryForPath(item.path);
      if (!entry || HasArtwork(*entry, type))
      {
        progress->IncrementProgressValue();
        continue;
      }
      progress->SetStatusText(
        fmt::format("Downloading {} artwork for {}...", GetTypeInfo(type).display_name, entry->title));
    }

    // The request's callback writes to this local variable, so all requests must be waited for
    // before it goes out of scope.
    std::optional<HTTPDownloader::Request::Data> body;
    downloader->CreateRequest(item.url,
                              [&body](s32 status_code, const std::string&, HTTPDownloader::Request::Data data) {
                                // Any other status or an empty body leaves the variable unset; no
                                // file is written, and the set is tried again by the next
                                // download.
                                if (status_code == 200 && !data.empty())
                                  body = std::move(data);
                              });
    downloader->WaitForAllRequests();
    if (body.has_value())
      writer.Start(item, std::move(body.value()));
    progress->IncrementProgressValue();
  }
  // Also reached after a cancellation, so images already received are still written before the
  // function returns.
  writer.Finish();
  return true;
}

} // namespace GameList
