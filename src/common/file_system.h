// The program's only door to files and folders. Paths are UTF-8.
#pragma once

#include "common/heap_array.h"
#include "common/types.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Error;

namespace FileSystem {

// What a shared open denies to others. Linux has advisory locks only: a denial of
// writing takes a shared lock, a denial of reading an exclusive one, so the
// program's own opens exclude each other as they would under share modes.
enum class FileShareMode : u32
{
  DenyReadWrite = 0,
  DenyWrite = 1,
  DenyRead = 2,
  DenyNone = 3,
};

// Attribute bits of StatData and FindResult; written FileAttribute::Directory etc.
enum FileAttribute : u32
{
  Directory = (1u << 0),
  ReadOnly = (1u << 1),
  Compressed = (1u << 2),
  Link = (1u << 3), // a symbolic link
};

// Times are whole seconds since 1970-01-01 UTC.
struct StatData
{
  s64 creation_time;
  s64 modification_time;
  s64 size;
  u32 attributes;
};

struct FindResult
{
  s64 creation_time;
  s64 modification_time;
  std::string file_name;
  s64 size;
  u32 attributes;
};

// Bits of the FindFiles flags; written FindFlags::Recursive etc.
enum FindFlags : int
{
  Recursive = 0x01,     // descend into subfolders
  RelativePaths = 0x02, // names relative to the searched folder instead of full paths
  HiddenFiles = 0x04,   // include entries whose name starts with '.'
  Folders = 0x08,
  Files = 0x10,
  KeepResults = 0x20, // append to the results instead of clearing them first
  Sorted = 0x40,      // folders first, then by name without regard to case
};

std::string GetWorkingDirectory();
std::string GetProgramPath();

FILE* OpenCFile(const char* path, const char* mode, Error* error);
FILE* OpenSharedCFile(const char* path, const char* mode, FileShareMode share_mode, Error* error);

// Opens or creates a file for reading and writing that no other such open holds.
// While another process holds it, retries every millisecond for timeout_ms; 0 waits
// up to EXCLUSIVE_OPEN_MAX_WAIT_MS, a negative time-out does not wait.
inline constexpr s32 EXCLUSIVE_OPEN_MAX_WAIT_MS = 5000;
FILE* OpenExistingOrCreateCFile(const char* path, s32 timeout_ms, Error* error);
// Opens an existing file for reading beside other readers, waiting for a holder of the open above as
// it waits.
FILE* OpenExistingSharedCFile(const char* path, s32 timeout_ms, Error* error);

// A stream on a temporary file beside its target. CommitAtomicFile() replaces the
// target with it; a file that is closed without a commit (or whose target path was
// emptied) is deleted, so an unfinished write never replaces the target.
struct AtomicFileCloser
{
  void operator()(FILE* fp);

  std::string temporary_path;
  std::string target_path;
  s64 synced_position = -1; // the stream position SyncAtomicFile() flushed to disk
};
using AtomicFile = std::unique_ptr<FILE, AtomicFileCloser>;

AtomicFile CreateAtomicFile(std::string target_path, const char* mode, Error* error);

// What a file written beside `path` and renamed over it must replace: when `path` is a
// symbolic link, the file the link names (so the link survives), and the permission
// bits of the file being replaced, if there is one.
struct ReplacementTarget
{
  std::string path;
  std::optional<u32> permissions;
};
ReplacementTarget GetReplacementTarget(std::string path);

// Flushes the data to disk, closes the stream and renames it over the target. On any
// failure the temporary file is removed and the target left as it was.
bool CommitAtomicFile(AtomicFile& file, Error* error);
// Flushes the data to disk ahead of the commit, which then only closes and renames, so the slow part
// can run where no lock is held. Data written after it is flushed by the commit. On failure the file
// is discarded.
bool SyncAtomicFile(AtomicFile& file, Error* error);
void DiscardAtomicFile(AtomicFile& file);

std::optional<HeapByteArray> ReadBinaryFile(const char* path, Error* error);
std::optional<HeapByteArray> ReadBinaryStream(FILE* fp, Error* error);
std::optional<std::string> ReadFileToString(const char* path, Error* error);
std::optional<std::string> ReadStreamToString(FILE* fp, Error* error);

// Whole-file writes go through a temporary file: the target is replaced only by a
// complete file.
bool WriteBinaryFile(const char* path, const void* data, size_t size, Error* error);
bool WriteStringToFile(const char* path, std::string_view text, Error* error);
bool WriteAtomicFile(std::string target_path, const void* data, size_t size, Error* error);

s64 FSize64(FILE* fp, Error* error);

bool FileExists(const char* path);
// Anything at the path itself: a file, a folder, or a link whether or not its target exists.
bool EntryExists(const char* path);
bool DirectoryExists(const char* path);
bool StatFile(const char* path, StatData* sd);

bool DeleteFile(const char* path, Error* error);
bool RenamePath(const char* old_path, const char* new_path, Error* error);
bool CopyFilePath(const char* source, const char* destination, bool overwrite);

bool CreateDirectory(const char* path, bool recursive, Error* error);
bool DeleteDirectory(const char* path);
// Links inside are removed, never followed.
bool RecursiveDeleteDirectory(const char* path);

// Lists a folder; `pattern` is an exact name or a wildcard mask ('*', '?') matched
// without regard to case. True when at least one entry was added.
bool FindFiles(const char* path, const char* pattern, int flags, std::vector<FindResult>* results);

} // namespace FileSystem
