/*
 * Reads a board's memory file into a status, size and bytes, and writes such files back below the
 * data folder's "nvram". A read moves from examining the path to opening it and then to reading it
 * whole, and the status tells where it stopped. Writing creates the folders first and then
 * replaces the file atomically. A failed save is shown to the user once per path, remembered in a
 * locked set that lasts as long as the process.
 */
#include "core/arcade/persistence_image.h"

#include "core/arcade_save_state.h"
#include "core/emu_folders.h"

#include "core/host.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ArcadePersistence {

BoardFile ReadBoardFile(const std::string& path, std::initializer_list<u64> sizes)
{
  BoardFile file;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
  {
    // ENOENT and ENOTDIR keep the default Missing status. Other errors, such as a denied folder,
    // become Unreadable, so a file that may exist is not taken for an absent one.
    if (errno != ENOENT && errno != ENOTDIR)
      file.status = BoardFileStatus::Unreadable;
    return file;
  }
  if (!S_ISREG(st.st_mode))
  {
    file.status = BoardFileStatus::NotAFile;
    return file;
  }
  file.size = static_cast<u64>(st.st_size);
  if (std::find(sizes.begin(), sizes.end(), file.size) == sizes.end())
  {
    file.status = BoardFileStatus::WrongSize;
    return file;
  }

  // Opened without waiting, and looked at again: the path may have changed since the stat.
  file.status = BoardFileStatus::Unreadable;
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the path's place.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
  {
    file.size = 0;
    return file;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<u64>(st.st_size) != file.size)
  {
    close(fd);
    file.size = 0;
    return file;
  }
  file.data.resize(file.size);
  size_t done = 0;
  while (done < file.data.size())
  {
    // One read may return fewer bytes than asked for, so the loop goes on from what it has; zero
    // means the file ended early.
    const ssize_t got = read(fd, file.data.data() + done, file.data.size() - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  if (done != file.data.size())
  {
    // Partial bytes are dropped, so data holds either the whole file or nothing.
    file.data.clear();
    file.size = 0;
    return file;
  }
  file.status = BoardFileStatus::Loaded;
  return file;
}

bool RefuseNotAFile(const BoardFile& file, std::string_view what, std::string_view path, Error* error)
{
  if (file.status != BoardFileStatus::NotAFile)
    return false;
  Error::SetStringFmt(error, "{} '{}' is not a regular file.", what, path);
  return true;
}

namespace {
bool CreateFolder(const std::string& path)
{
  return FileSystem::DirectoryExists(path.c_str()) || FileSystem::CreateDirectory(path.c_str(), false, nullptr);
}
} // namespace

bool CreateSetFolder(const std::string& set_folder)
{
  return CreateFolder(Path::Combine(EmuFolders::DataRoot, "nvram")) && CreateFolder(set_folder);
}

bool WriteSetFile(const std::string& set_folder, const std::string& path, std::span<const u8> bytes, Error* error)
{
  if (!CreateSetFolder(set_folder))
  {
    Error::SetStringFmt(error, "Failed to create the folder '{}'.", set_folder);
    return false;
  }
  return FileSystem::WriteAtomicFile(path, bytes.data(), bytes.size(), error);
}

void ReportSaveFailure(std::string_view path, const Error& error)
{
  static std::mutex s_mutex;
  static std::set<std::string, std::less<>> s_told;
  {
    // The lock covers just the set and is released before the host is called.
    const std::lock_guard lock(s_mutex);
    if (!s_told.emplace(path).second)
      return;
  }
  const std::string reason = error.IsValid() ? error.GetDescription() : std::string("the write failed");
  Host::ReportErrorAsync(
    Host::TranslateToString("ArcadePersistence", "Board Memory Not Saved"),
    fmt::format(fmt::runtime(Host::TranslateToString(
                  "ArcadePersistence", "The board's memory file '{0}' could not be written:\n{1}\n\nWhat the game "
                                       "stored there this session (its settings, high scores and bookkeeping) is not "
                                       "kept.")),
                path, reason));
}

void RecordFile(Arcade::NVRAMPersistenceState& record, const std::string& path, std::span<const u8> bytes)
{
  record.path = path;
  record.contents_hash = ArcadeSaveState::HashBytes(bytes);
  record.recorded = true;
  record.file_existed = true;
  record.contents_unread = false;
}

} // namespace ArcadePersistence
