/*
 * Wraps the POSIX calls for opening, locking, reading, replacing, copying, deleting and listing
 * files. Functions that take an Error put the reason for a failure there and signal the failure
 * itself through their return value. Whole-file writes and copies run from CreateAtomicFile(),
 * which opens a randomly named file beside the target, to CommitAtomicFile(), which flushes,
 * closes and renames it; both paths travel in the stream's deleter. The locking opens work on a
 * descriptor and wrap it in a stream only once the lock is held. FindFiles() fills a FindContext
 * that FindInFolder() shares through its recursion.
 */
#include "common/file_system.h"

#include "common/error.h"
#include "common/log.h"
#include "common/path.h"
#include "common/string_util.h"
#include "common/timer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdio_ext.h>
#include <unistd.h>

LOG_CHANNEL(FileSystem);

namespace {

constexpr char SEPARATOR = '/';
constexpr size_t COPY_CHUNK_SIZE = 64 * 1024;
constexpr u32 TEMPORARY_NAME_ATTEMPTS = 100;

bool IsEmptyPath(const char* path)
{
  return !path || *path == '\0';
}

// open() flags of a C stream mode ("rb", "w+", "ab", ...); O_TRUNC is left to the caller
// so that a file is only truncated once it has been locked.
struct StreamMode
{
  int open_flags;
  bool truncate;
};

// Collects the letters after the first in any order, then picks the flags by the first one. "w+b"
// gives O_RDWR | O_CREAT with truncate set, "ab" gives O_WRONLY | O_CREAT | O_APPEND. A null mode
// or an unknown letter gives nullopt.
std::optional<StreamMode> ParseStreamMode(const char* mode)
{
  if (!mode)
    return std::nullopt;

  StreamMode result = {};
  bool plus = false;
  bool exclusive = false;
  for (const char* ch = mode + 1; *ch != '\0'; ch++)
  {
    if (*ch == '+')
      plus = true;
    else if (*ch == 'x')
      exclusive = true;
    else if (*ch != 'b' && *ch != 't' && *ch != 'e')
      return std::nullopt;
  }

  switch (mode[0])
  {
    case 'r':
      result.open_flags = plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      result.open_flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT;
      result.truncate = true;
      break;
    case 'a':
      result.open_flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      return std::nullopt;
  }
  if (exclusive)
    result.open_flags |= O_EXCL;
  result.open_flags |= O_CLOEXEC;
  return result;
}

bool IsWritingMode(int open_flags)
{
  // The access mode is a small field, not a set of single bits: O_RDONLY is 0 on Linux, so the
  // field has to be masked out and compared.
  return (open_flags & O_ACCMODE) != O_RDONLY;
}

// Takes ownership of `fd`: the stream closes it on success, and on failure it is closed here, so
// callers must not close it again. The error is recorded before close(), which may change errno.
// fdopen() does not truncate, even for "w".
FILE* StreamFromDescriptor(int fd, const char* mode, Error* error)
{
  FILE* fp = fdopen(fd, mode);
  if (!fp)
  {
    Error::SetErrno(error, "fdopen() failed: ", errno);
    close(fd);
  }
  return fp;
}

// Seconds since 1970 from a statx time stamp.
s64 ToUnixSeconds(const statx_timestamp& ts)
{
  return static_cast<s64>(ts.tv_sec);
}

// Fills `sd` only on success. With follow_links false a link is described itself, the one case in
// which the Link bit is set here.
bool StatPath(const char* path, bool follow_links, FileSystem::StatData* sd)
{
  struct statx stx;
  const int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
  if (statx(AT_FDCWD, path, flags, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
    return false;

  // File systems without a birth time report the last change of the contents instead.
  sd->creation_time = ToUnixSeconds((stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime);
  sd->modification_time = ToUnixSeconds(stx.stx_mtime);
  sd->size = static_cast<s64>(stx.stx_size);
  sd->attributes = 0;
  if (S_ISDIR(stx.stx_mode))
    sd->attributes |= FileSystem::FileAttribute::Directory;
  if (S_ISLNK(stx.stx_mode))
    sd->attributes |= FileSystem::FileAttribute::Link;
  // One write bit for owner, group or others is enough to clear this: mode 0444 is read-only, 0644
  // is not, whoever is asking.
  if ((stx.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    sd->attributes |= FileSystem::FileAttribute::ReadOnly;
  if (stx.stx_attributes_mask & stx.stx_attributes & STATX_ATTR_COMPRESSED)
    sd->attributes |= FileSystem::FileAttribute::Compressed;
  return true;
}

// Adds a dot and six random characters, so "save.bin" may become "save.bin.k3ZpQ9". Staying in the
// target's folder normally keeps both names on one file system, which rename() needs. Whether the
// name is free shows only when CreateAtomicFile() creates it.
std::string MakeTemporaryName(const std::string& target_path)
{
  static constexpr char characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  // The array holds 62 characters and a terminator, 63 bytes. The bounds are inclusive, so 61 is
  // the last index that may be drawn.
  std::uniform_int_distribution<size_t> pick(0, sizeof(characters) - 2);

  std::string name = target_path;
  name.push_back('.');
  for (int i = 0; i < 6; i++)
    name.push_back(characters[pick(generator)]);
  return name;
}

void RemoveTemporaryFile(const std::string& temporary_path)
{
  if (unlink(temporary_path.c_str()) != 0)
  {
    Error error;
    error.SetErrno({}, errno);
    ERROR_LOG("Failed to delete temporary file '{}': {}", Path::GetFileName(temporary_path), error.GetDescription());
  }
}

// Measures the stream by seeking to its end, then reads that many bytes from the start, whatever
// the position was on entry. A stream that cannot seek fails. Data appended after the measurement
// is not read, and a file that shrinks meanwhile gives an error, not a short result. The stream
// stays open and belongs to the caller.
template<typename Container>
std::optional<Container> ReadWholeStream(FILE* fp, Error* error)
{
  // A folder opens as a stream whose end lies at the largest offset there is; its
  // "length" would be allocated before the read could fail.
  struct stat st;
  if (fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode))
  {
    Error::SetErrno(error, "fread() failed: ", EISDIR);
    return std::nullopt;
  }

  if (fseeko(fp, 0, SEEK_END) != 0)
  {
    Error::SetErrno(error, "FSeek64() to end failed: ", errno);
    return std::nullopt;
  }
  const off_t size = ftello(fp);
  if (size < 0)
  {
    Error::SetErrno(error, "FTell64() for length failed: ", errno);
    return std::nullopt;
  }
  if (fseeko(fp, 0, SEEK_SET) != 0)
  {
    Error::SetErrno(error, "FSeek64() to start failed: ", errno);
    return std::nullopt;
  }

  Container data;
  if constexpr (std::is_same_v<Container, HeapByteArray>)
  {
    std::optional<HeapByteArray> buffer = HeapByteArray::TryCreate(static_cast<size_t>(size));
    if (!buffer.has_value())
    {
      Error::SetStringFmt(error, "Failed to allocate {} bytes.", static_cast<s64>(size));
      return std::nullopt;
    }
    data = std::move(*buffer);
  }
  else
  {
    data.resize(static_cast<size_t>(size));
  }

  // fread() may deliver less than asked, so the rest is requested until the container is full. For
  // an empty std::string the loop does not run, and the result is an empty string, not nullopt.
  size_t done = 0;
  while (done < data.size())
  {
    const size_t count = std::fread(reinterpret_cast<u8*>(data.data()) + done, 1, data.size() - done, fp);
    if (count == 0)
    {
      // A count of 0 is either an I/O error, explained by errno, or an early end of the file, for
      // which errno says nothing.
      if (std::ferror(fp))
        Error::SetErrno(error, "fread() failed: ", errno);
      else
        Error::SetStringFmt(error, "fread() failed: the file ended after {} of {} bytes.", done, data.size());
      return std::nullopt;
    }
    done += count;
  }
  return data;
}

// Copies from the descriptor's current position to its end. True only means that the stream
// accepted the data; part may still sit in its buffer, so a late write error shows up in
// CommitAtomicFile().
bool CopyStream(int source_fd, FILE* destination)
{
  std::unique_ptr<u8[]> buffer = std::make_unique<u8[]>(COPY_CHUNK_SIZE);
  for (;;)
  {
    const ssize_t count = read(source_fd, buffer.get(), COPY_CHUNK_SIZE);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return false;
    if (count == 0)
      return true;
    if (std::fwrite(buffer.get(), 1, static_cast<size_t>(count), destination) != static_cast<size_t>(count))
      return false;
  }
}

// ASCII case folding, byte by byte, independent of the locale.
int CompareIgnoringCase(std::string_view a, std::string_view b)
{
  const size_t length = std::min(a.size(), b.size());
  for (size_t i = 0; i < length; i++)
  {
    // The cast keeps bytes above 127 positive, so they sort after ASCII whether or not char is
    // signed. 'B' becomes 98 and falls between 'a' (97) and 'c' (99).
    const int ca = (a[i] >= 'A' && a[i] <= 'Z') ? (a[i] - 'A' + 'a') : static_cast<u8>(a[i]);
    const int cb = (b[i] >= 'A' && b[i] <= 'Z') ? (b[i] - 'A' + 'a') : static_cast<u8>(b[i]);
    if (ca != cb)
      return ca - cb;
  }
  return (a.size() < b.size()) ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string JoinRelative(std::string_view folder, std::string_view name)
{
  std::string result(folder);
  if (!result.empty())
    result.push_back(SEPARATOR);
  result.append(name);
  return result;
}

// State of one FindFiles() call, passed by reference through the recursion. `pattern` and
// `results` are borrowed from the caller.
struct FindContext
{
  std::string root; // without trailing separators; empty for "/"
  const char* pattern;
  bool pattern_has_wildcards;
  bool pattern_matches_all;
  int flags;
  std::vector<FileSystem::FindResult>* results;
  // Real paths of the folders entered so far, the root first; filled only in recursive searches.
  // It keeps links from causing an endless descent.
  std::vector<std::string> visited;
};

bool MatchesPattern(const FindContext& ctx, const char* name)
{
  if (ctx.pattern_matches_all)
    return true;
  if (ctx.pattern_has_wildcards)
    return StringUtil::WildcardMatch(name, ctx.pattern, true);
  return std::strcmp(name, ctx.pattern) == 0;
}

// Searches the folder `relative_folder` below the root; returns the number of entries added.
size_t FindInFolder(FindContext& ctx, const std::string& relative_folder)
{
  // For "/" the root is empty and this gives "/"; root "/data" with folder "sub" gives
  // "/data/sub".
  const std::string folder_path = ctx.root + SEPARATOR + relative_folder;
  DIR* const dir = opendir(folder_path.c_str());
  // A folder that cannot be opened counts as empty, so one unreadable subfolder does not end the
  // search.
  if (!dir)
    return 0;

  size_t added = 0;
  while (const dirent* entry = readdir(dir))
  {
    const char* const name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    // This comes before the recursion, so without the flag hidden folders are not searched either.
    if (name[0] == '.' && !(ctx.flags & FileSystem::FindFlags::HiddenFiles))
      continue;

    const std::string relative_path = JoinRelative(relative_folder, name);
    const std::string full_path = ctx.root + SEPARATOR + relative_path;

    // A link is listed as what it points to, with the Link bit; a broken one as a file.
    FileSystem::StatData sd;
    if (!StatPath(full_path.c_str(), false, &sd))
      continue;
    if (sd.attributes & FileSystem::FileAttribute::Link)
    {
      FileSystem::StatData target;
      if (StatPath(full_path.c_str(), true, &target))
        sd = target;
      sd.attributes |= FileSystem::FileAttribute::Link;
    }

    const bool is_folder = (sd.attributes & FileSystem::FileAttribute::Directory) != 0;
    // The descent comes before the filters below: pattern and flags decide what is listed, not
    // where to look. A search for "*.txt" still enters a folder named "docs". Entries inside a
    // folder are added ahead of the folder's own.
    if (is_folder && (ctx.flags & FileSystem::FindFlags::Recursive))
    {
      // Comparing resolved paths makes a link back to a parent, or two links to one folder, lead
      // to a single visit. When the path cannot be resolved, the folder is searched without this
      // check.
      std::string real_path = Path::RealPath(full_path);
      const bool seen = !real_path.empty() &&
                        std::find(ctx.visited.begin(), ctx.visited.end(), real_path) != ctx.visited.end();
      if (!seen)
      {
        if (!real_path.empty())
          ctx.visited.push_back(std::move(real_path));
        added += FindInFolder(ctx, relative_path);
      }
    }

    if (!(ctx.flags & (is_folder ? FileSystem::FindFlags::Folders : FileSystem::FindFlags::Files)))
      continue;
    if (!MatchesPattern(ctx, name))
      continue;

    FileSystem::FindResult& result = ctx.results->emplace_back();
    result.creation_time = sd.creation_time;
    result.modification_time = sd.modification_time;
    result.file_name = (ctx.flags & FileSystem::FindFlags::RelativePaths) ? relative_path : full_path;
    result.size = sd.size;
    result.attributes = sd.attributes;
    added++;
  }

  closedir(dir);
  return added;
}

} // namespace

std::string FileSystem::GetWorkingDirectory()
{
  char* const cwd = getcwd(nullptr, 0);
  if (!cwd)
    return {};
  std::string result(cwd);
  std::free(cwd);
  return result;
}

std::string FileSystem::GetProgramPath()
{
  std::string buffer(256, '\0');
  for (;;)
  {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
      return {};
    // readlink() cuts a long path without an error and adds no terminator, so a full buffer may
    // hold only part. A path of 300 bytes fills the first 256, then fits into 512 and is cut back
    // to 300.
    if (static_cast<size_t>(length) < buffer.size())
    {
      buffer.resize(static_cast<size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

FILE* FileSystem::OpenCFile(const char* path, const char* mode, Error* error)
{
  FILE* fp = std::fopen(path, mode);
  if (!fp)
    Error::SetErrno(error, {}, errno);
  return fp;
}

// Opens, locks and then truncates, in that order: truncating on open would empty a file that
// another holder is still using before the lock could refuse it. The lock is not waited for, so a
// conflict fails at once. It lasts until the stream is closed.
FILE* FileSystem::OpenSharedCFile(const char* path, const char* mode, FileShareMode share_mode, Error* error)
{
  if (IsEmptyPath(path))
  {
    Error::SetStringView(error, "Invalid path.");
    return nullptr;
  }
  const std::optional<StreamMode> parsed = ParseStreamMode(mode);
  if (!parsed.has_value())
  {
    Error::SetStringFmt(error, "Invalid file mode '{}'.", mode ? mode : "");
    return nullptr;
  }

  const int fd = open(path, parsed->open_flags, 0666);
  if (fd < 0)
  {
    Error::SetErrno(error, {}, errno);
    return nullptr;
  }

  if (share_mode != FileShareMode::DenyNone)
  {
    // A writer always excludes the others: nobody else may read a file it is changing.
    const bool exclusive = IsWritingMode(parsed->open_flags) || share_mode != FileShareMode::DenyWrite;
    // A reader with DenyWrite takes the shared lock and can coexist with other such readers.
    // DenyRead and DenyReadWrite take the exclusive one even when only reading.
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
    {
      Error::SetErrno(error, "flock() failed: ", errno);
      close(fd);
      return nullptr;
    }
  }

  if (parsed->truncate && ftruncate(fd, 0) != 0)
  {
    Error::SetErrno(error, "ftruncate() failed: ", errno);
    close(fd);
    return nullptr;
  }

  return StreamFromDescriptor(fd, mode, error);
}

namespace {
// Takes the lock on `fd` (closed on failure), retrying as OpenExistingOrCreateCFile describes.
bool WaitForFileLock(int fd, int operation, const char* path, s32 timeout_ms, Error* error)
{
  // A negative time-out still makes one attempt. With 0 the limit is 5000 ms; with 200 the wait
  // ends at the first failed attempt after more than 200 ms.
  const s32 wait_ms = (timeout_ms == 0) ? FileSystem::EXCLUSIVE_OPEN_MAX_WAIT_MS : timeout_ms;
  const Timer wait_timer;
  while (flock(fd, operation | LOCK_NB) != 0)
  {
    if (errno != EWOULDBLOCK)
    {
      Error::SetErrno(error, "flock() failed: ", errno);
      close(fd);
      return false;
    }
    const double waited_ms = wait_timer.GetTimeMilliseconds();
    if (timeout_ms < 0 || waited_ms > wait_ms)
    {
      Error::SetStringFmt(error, "'{}' is in use by another process (waited {} ms).", path,
                          static_cast<u32>(waited_ms));
      close(fd);
      return false;
    }
    Timer::NanoSleep(1000000);
  }
  return true;
}
} // namespace

// Existing contents are kept, and the stream starts at position 0.
FILE* FileSystem::OpenExistingOrCreateCFile(const char* path, s32 timeout_ms, Error* error)
{
  if (IsEmptyPath(path))
  {
    Error::SetStringView(error, "Invalid path.");
    return nullptr;
  }

  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
  {
    // Another process may create it between the two calls; then open theirs.
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST)
      fd = open(path, O_RDWR | O_CLOEXEC);
  }
  if (fd < 0)
  {
    Error::SetErrno(error, "open() failed: ", errno);
    return nullptr;
  }
  if (!WaitForFileLock(fd, LOCK_EX, path, timeout_ms, error))
    return nullptr;
  return StreamFromDescriptor(fd, "r+b", error);
}

FILE* FileSystem::OpenExistingSharedCFile(const char* path, s32 timeout_ms, Error* error)
{
  if (IsEmptyPath(path))
  {
    Error::SetStringView(error, "Invalid path.");
    return nullptr;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
  {
    Error::SetErrno(error, "open() failed: ", errno);
    return nullptr;
  }
  struct stat st;
  // A folder can be opened read-only, whereas the O_RDWR open in OpenExistingOrCreateCFile() is
  // refused by the system with EISDIR. This check gives both functions the same error.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
  {
    Error::SetErrno(error, "open() failed: ", EISDIR);
    close(fd);
    return nullptr;
  }
  if (!WaitForFileLock(fd, LOCK_SH, path, timeout_ms, error))
    return nullptr;
  return StreamFromDescriptor(fd, "rb", error);
}

// Runs when an AtomicFile is destroyed or reset while it still holds a stream; CommitAtomicFile()
// releases the stream first and does not get here. An empty target_path marks a deliberate discard
// and silences the warning.
void FileSystem::AtomicFileCloser::operator()(FILE* fp)
{
  if (!fp)
    return;

  if (std::fclose(fp) != 0)
    ERROR_LOG("Failed to close temporary file '{}', discarding.", Path::GetFileName(temporary_path));
  else if (!target_path.empty())
    WARNING_LOG("Discarding temporary file '{}' that was never committed.", Path::GetFileName(temporary_path));

  RemoveTemporaryFile(temporary_path);
  temporary_path.clear();
  target_path.clear();
}

// Returns the new temporary file with both paths in its deleter and leaves the target untouched.
// The file starts empty in every accepted mode; the target's old contents are not copied into it.
// A mode without writing, such as "rb", is refused.
FileSystem::AtomicFile FileSystem::CreateAtomicFile(std::string target_path, const char* mode, Error* error)
{
  if (target_path.empty())
  {
    Error::SetStringView(error, "Invalid path.");
    return AtomicFile();
  }
  const std::optional<StreamMode> parsed = ParseStreamMode(mode);
  if (!parsed.has_value() || !IsWritingMode(parsed->open_flags))
  {
    Error::SetStringFmt(error, "Invalid file mode '{}'.", mode ? mode : "");
    return AtomicFile();
  }

  ReplacementTarget target = GetReplacementTarget(std::move(target_path));
  for (u32 attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; attempt++)
  {
    std::string temporary_path = MakeTemporaryName(target.path);
    // O_EXCL makes testing for a free name and creating the file one step. A name already taken
    // gives EEXIST and another try, up to 100 in all.
    const int fd = open(temporary_path.c_str(), parsed->open_flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
    {
      if (errno == EEXIST)
        continue;
      Error::SetErrno(error, {}, errno);
      return AtomicFile();
    }
    // The umask removes bits from the 0666 given to open(), so the old file's permissions are set
    // explicitly: a 0600 target stays 0600. Without an existing target the umask result stands.
    if (target.permissions.has_value() && fchmod(fd, static_cast<mode_t>(target.permissions.value())) != 0)
    {
      Error::SetErrno(error, "fchmod() failed: ", errno);
      close(fd);
      unlink(temporary_path.c_str());
      return AtomicFile();
    }

    FILE* fp = StreamFromDescriptor(fd, mode, error);
    if (!fp)
    {
      unlink(temporary_path.c_str());
      return AtomicFile();
    }
    return AtomicFile(fp, AtomicFileCloser{std::move(temporary_path), std::move(target.path)});
  }

  Error::SetStringFmt(error, "Failed to find a free temporary name for '{}'.", target.path);
  return AtomicFile();
}

FileSystem::ReplacementTarget FileSystem::GetReplacementTarget(std::string path)
{
  ReplacementTarget target;
  struct stat st;
  // Renaming over a link would put a plain file in its place, so the path is first resolved to the
  // file behind it. lstat() is needed to see the link itself.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
  {
    // A broken link is replaced itself: there is no file to write through it to.
    if (char* const real_path = realpath(path.c_str(), nullptr))
    {
      path = real_path;
      std::free(real_path);
    }
  }
  // With nothing at the path `permissions` stays empty. The mask drops the file type and keeps the
  // permission bits, setuid, setgid and sticky included.
  if (stat(path.c_str(), &st) == 0)
    target.permissions = static_cast<u32>(st.st_mode & 07777);
  target.path = std::move(path);
  return target;
}

namespace {
// An earlier write that failed unnoticed must not reach the target either.
bool FlushToDisk(FILE* fp, const std::string& temporary_path, Error* error)
{
  // The stream's error flag stays set after a failed write even if later ones succeed. By now
  // errno may belong to another call, hence a message without a code.
  if (std::ferror(fp))
  {
    Error::SetStringFmt(error, "fwrite() failed: a write to '{}' did not complete.", Path::GetFileName(temporary_path));
    return false;
  }
  if (std::fflush(fp) != 0)
  {
    Error::SetErrno(error, "fflush() failed: ", errno);
    return false;
  }
  if (fsync(fileno(fp)) != 0)
  {
    Error::SetErrno(error, "fsync() failed: ", errno);
    return false;
  }
  return true;
}
} // namespace

// Optional before a commit: CommitAtomicFile() skips its own flush if the stream is still as this
// call left it.
bool FileSystem::SyncAtomicFile(AtomicFile& file, Error* error)
{
  if (!file)
  {
    Error::SetStringView(error, "No file to commit.");
    return false;
  }
  AtomicFileCloser& closer = file.get_deleter();
  if (!FlushToDisk(file.get(), closer.temporary_path, error))
  {
    DiscardAtomicFile(file);
    return false;
  }
  closer.synced_position = ftello(file.get());
  return true;
}

bool FileSystem::CommitAtomicFile(AtomicFile& file, Error* error)
{
  if (!file)
  {
    Error::SetStringView(error, "No file to commit.");
    return false;
  }

  AtomicFileCloser& closer = file.get_deleter();
  // From here on this function itself must close the stream and remove the temporary file; `file`
  // is empty whatever the outcome.
  FILE* const fp = file.release();
  const std::string temporary_path = std::move(closer.temporary_path);
  const std::string target_path = std::move(closer.target_path);
  closer.temporary_path.clear();
  closer.target_path.clear();
  // The earlier sync counts only if nothing waits in the buffer and the position is unchanged.
  // With 100 bytes synced and 20 more written, 120 differs from 100 and the file is flushed again.
  const bool synced = closer.synced_position >= 0 && !std::ferror(fp) && __fpending(fp) == 0 &&
                      ftello(fp) == closer.synced_position;
  closer.synced_position = -1;

  bool ok = synced || FlushToDisk(fp, temporary_path, error);

  // fclose() stands first so that it runs even after a failed flush; testing `ok` second keeps the
  // first error from being overwritten.
  if (std::fclose(fp) != 0 && ok)
  {
    Error::SetErrno(error, "fclose() failed: ", errno);
    ok = false;
  }

  // The rename comes last, with the data flushed and the stream closed. It switches the name in
  // one step, so others see either the old file or the complete new one.
  if (ok && rename(temporary_path.c_str(), target_path.c_str()) != 0)
  {
    Error::SetErrno(error, "rename() failed: ", errno);
    ok = false;
  }

  if (!ok)
    RemoveTemporaryFile(temporary_path);
  return ok;
}

void FileSystem::DiscardAtomicFile(AtomicFile& file)
{
  // Emptied before reset() runs the deleter, which would otherwise warn about a missing commit.
  file.get_deleter().target_path.clear();
  file.get_deleter().synced_position = -1;
  file.reset();
}

bool FileSystem::WriteAtomicFile(std::string target_path, const void* data, size_t size, Error* error)
{
  AtomicFile fp = CreateAtomicFile(std::move(target_path), "wb", error);
  if (!fp)
    return false;

  // With size 0 `data` is not read and may be null; the target is then replaced by an empty file.
  if (size > 0 && std::fwrite(data, 1, size, fp.get()) != size)
  {
    Error::SetErrno(error, "fwrite() failed: ", errno);
    DiscardAtomicFile(fp);
    return false;
  }

  return CommitAtomicFile(fp, error);
}

std::optional<HeapByteArray> FileSystem::ReadBinaryStream(FILE* fp, Error* error)
{
  return ReadWholeStream<HeapByteArray>(fp, error);
}

std::optional<std::string> FileSystem::ReadStreamToString(FILE* fp, Error* error)
{
  return ReadWholeStream<std::string>(fp, error);
}

std::optional<HeapByteArray> FileSystem::ReadBinaryFile(const char* path, Error* error)
{
  FILE* fp = OpenCFile(path, "rb", error);
  if (!fp)
    return std::nullopt;
  std::optional<HeapByteArray> result = ReadBinaryStream(fp, error);
  std::fclose(fp);
  return result;
}

std::optional<std::string> FileSystem::ReadFileToString(const char* path, Error* error)
{
  FILE* fp = OpenCFile(path, "rb", error);
  if (!fp)
    return std::nullopt;
  std::optional<std::string> result = ReadStreamToString(fp, error);
  std::fclose(fp);
  return result;
}

bool FileSystem::WriteBinaryFile(const char* path, const void* data, size_t size, Error* error)
{
  return WriteAtomicFile(path ? std::string(path) : std::string(), data, size, error);
}

bool FileSystem::WriteStringToFile(const char* path, std::string_view text, Error* error)
{
  return WriteBinaryFile(path, text.data(), text.size(), error);
}

// Seeks to the end and back, so the position is unchanged on success; after a failure it may be
// elsewhere.
s64 FileSystem::FSize64(FILE* fp, Error* error)
{
  const off_t position = ftello(fp);
  if (position < 0)
  {
    Error::SetErrno(error, "FTell64() failed: ", errno);
    return -1;
  }
  if (fseeko(fp, 0, SEEK_END) != 0)
  {
    Error::SetErrno(error, "FSeek64() to end failed: ", errno);
    return -1;
  }
  const off_t size = ftello(fp);
  if (size < 0)
  {
    Error::SetErrno(error, "FTell64() failed: ", errno);
    return -1;
  }
  if (fseeko(fp, position, SEEK_SET) != 0)
  {
    Error::SetErrno(error, "FSeek64() to original position failed: ", errno);
    return -1;
  }
  return static_cast<s64>(size);
}

bool FileSystem::FileExists(const char* path)
{
  struct stat st;
  // Anything but a folder counts, devices and pipes included. stat() follows links, so a broken
  // link gives false here, although EntryExists() finds it.
  return !IsEmptyPath(path) && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileSystem::EntryExists(const char* path)
{
  struct stat st;
  return !IsEmptyPath(path) && lstat(path, &st) == 0;
}

bool FileSystem::DirectoryExists(const char* path)
{
  struct stat st;
  return !IsEmptyPath(path) && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileSystem::StatFile(const char* path, StatData* sd)
{
  // A separate result leaves the caller's `sd` as it was on failure.
  StatData result;
  if (IsEmptyPath(path) || !StatPath(path, true, &result))
    return false;
  *sd = result;
  return true;
}

bool FileSystem::DeleteFile(const char* path, Error* error)
{
  struct stat st;
  // lstat() lets a link be deleted itself, even one to a folder or to nothing; a real folder is
  // refused.
  if (IsEmptyPath(path) || lstat(path, &st) != 0 || S_ISDIR(st.st_mode))
  {
    Error::SetStringView(error, "File does not exist.");
    return false;
  }
  if (unlink(path) != 0)
  {
    Error::SetErrno(error, "unlink() failed: ", errno);
    return false;
  }
  return true;
}

bool FileSystem::RenamePath(const char* old_path, const char* new_path, Error* error)
{
  if (rename(old_path, new_path) != 0)
  {
    Error::SetErrno(error, "rename() failed: ", errno);
    return false;
  }
  return true;
}

bool FileSystem::CopyFilePath(const char* source, const char* destination, bool overwrite)
{
  struct stat st;
  if (!overwrite && lstat(destination, &st) == 0)
    return false;

  const int source_fd = open(source, O_RDONLY | O_CLOEXEC);
  if (source_fd < 0)
    return false;

  bool ok = false;
  if (fstat(source_fd, &st) == 0 && !S_ISDIR(st.st_mode))
  {
    // The copy replaces the destination only once it is complete.
    AtomicFile fp = CreateAtomicFile(destination, "wb", nullptr);
    if (fp)
    {
      // fstat() has refilled `st` from the source, so its permissions replace those
      // CreateAtomicFile() took over from an old destination.
      ok = CopyStream(source_fd, fp.get()) && fchmod(fileno(fp.get()), st.st_mode & 07777) == 0;
      if (ok)
        ok = CommitAtomicFile(fp, nullptr);
      else
        DiscardAtomicFile(fp);
    }
  }
  close(source_fd);
  return ok;
}

bool FileSystem::CreateDirectory(const char* path, bool recursive, Error* error)
{
  if (IsEmptyPath(path))
  {
    Error::SetStringView(error, "Path is empty.");
    return false;
  }

  if (mkdir(path, 0777) == 0)
    return true;

  // Saved because DirectoryExists() calls stat(), which may change errno.
  const int mkdir_error = errno;
  if (mkdir_error == EEXIST && DirectoryExists(path))
    return true;
  // ENOENT tells of a missing parent, the one error that creating the levels can cure.
  if (mkdir_error != ENOENT || !recursive)
  {
    Error::SetErrno(error, "mkdir() failed: ", mkdir_error);
    return false;
  }

  // Create every level from the top; levels that exist already are fine.
  const std::string_view full_path(path);
  // Each end of a name is one level. "a//b/" creates "a" at 1, skips the second separator at 2,
  // creates "a//b" at 4 and finds nothing to add at 5. Starting at 1 leaves out the empty name
  // before a leading '/'.
  for (size_t pos = 1; pos <= full_path.size(); pos++)
  {
    if (pos < full_path.size() && full_path[pos] != SEPARATOR)
      continue;
    if (full_path[pos - 1] == SEPARATOR)
      continue;

    const std::string level(full_path.substr(0, pos));
    if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
    {
      Error::SetErrno(error, "mkdir() failed: ", errno);
      return false;
    }
  }
  return true;
}

bool FileSystem::DeleteDirectory(const char* path)
{
  return !IsEmptyPath(path) && rmdir(path) == 0;
}

bool FileSystem::RecursiveDeleteDirectory(const char* path)
{
  // A link to a folder is removed itself; what it points to is not ours to delete.
  struct stat st;
  if (IsEmptyPath(path) || lstat(path, &st) != 0)
    return false;
  if (S_ISLNK(st.st_mode))
    return unlink(path) == 0;

  std::vector<FindResult> entries;
  // Lists one level only, with full paths. Hidden entries are included because rmdir() fails on a
  // folder that still holds anything.
  FindFiles(path, "*", FindFlags::HiddenFiles | FindFlags::Folders | FindFlags::Files, &entries);
  for (const FindResult& entry : entries)
  {
    bool removed;
    // A link to a folder carries the Directory bit as well, so the Link bit is tested first.
    if (entry.attributes & FileAttribute::Link)
      removed = (unlink(entry.file_name.c_str()) == 0);
    else if (entry.attributes & FileAttribute::Directory)
      removed = RecursiveDeleteDirectory(entry.file_name.c_str());
    else
      removed = DeleteFile(entry.file_name.c_str(), nullptr);
    // Stops at the first failure; entries already deleted stay deleted.
    if (!removed)
      return false;
  }

  return DeleteDirectory(path);
}

bool FileSystem::FindFiles(const char* path, const char* pattern, int flags, std::vector<FindResult>* results)
{
  // Done before the checks, so a refused call also leaves the results empty unless KeepResults is
  // set.
  if (!(flags & FindFlags::KeepResults))
    results->clear();
  if (IsEmptyPath(path) || !pattern)
    return false;

  FindContext ctx;
  ctx.root = path;
  // "/data//" becomes "/data" and "/" becomes empty; the separator is put back when paths are
  // built.
  while (!ctx.root.empty() && ctx.root.back() == SEPARATOR)
    ctx.root.pop_back();
  ctx.pattern = pattern;
  ctx.pattern_has_wildcards = std::strpbrk(pattern, "*?") != nullptr;
  ctx.pattern_matches_all = std::strcmp(pattern, "*") == 0;
  ctx.flags = flags;
  ctx.results = results;
  if (flags & FindFlags::Recursive)
  {
    std::string real_root = Path::RealPath(path);
    if (!real_root.empty())
      ctx.visited.push_back(std::move(real_root));
  }

  // The root is searched as its own relative folder "", so paths come out as root/name.
  const size_t added = FindInFolder(ctx, {});

  // Sorts the whole vector, entries kept from earlier calls included.
  if ((flags & FindFlags::Sorted) && added > 0)
  {
    std::sort(results->begin(), results->end(), [](const FindResult& a, const FindResult& b) {
      const bool a_folder = (a.attributes & FileAttribute::Directory) != 0;
      const bool b_folder = (b.attributes & FileAttribute::Directory) != 0;
      // Names are compared only within the same kind. Those that differ only in case count as
      // equal, and std::sort() leaves their order open.
      if (a_folder != b_folder)
        return a_folder;
      return CompareIgnoringCase(a.file_name, b.file_name) < 0;
    });
  }
  return added > 0;
}
