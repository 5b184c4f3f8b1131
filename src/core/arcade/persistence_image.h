// Raw persistence images of the boards: read only when the file has one of the sizes a board takes.
#pragma once

#include "core/arcade_machine_handler.h"

#include "common/types.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Error;

namespace ArcadePersistence {

// What a board file's path held when it was read. The kind and size are taken before anything is
// opened for reading, so a folder, FIFO or device is never opened and a file of another size is never read.
enum class BoardFileStatus : u8
{
  Missing,    // nothing there (a link to nothing counts as nothing)
  Loaded,     // a regular file of one of the sizes, read whole
  NotAFile,   // a folder, FIFO, socket or device
  WrongSize,  // a regular file of another size
  Unreadable, // it could not be examined, opened or read
};

struct BoardFile
{
  BoardFileStatus status = BoardFileStatus::Missing;
  u64 size = 0;         // the regular file's size; 0 for the other kinds and an unreadable file
  std::vector<u8> data; // the bytes, when loaded

  bool Exists() const { return status != BoardFileStatus::Missing; }
  bool Loaded() const { return status == BoardFileStatus::Loaded; }
};

BoardFile ReadBoardFile(const std::string& path, std::initializer_list<u64> sizes);

// For a path that holds a folder, FIFO, socket or device: sets "{what} '{path}' is not a regular file."
// and returns true. Otherwise sets nothing and returns false, and the board gives its own size message.
bool RefuseNotAFile(const BoardFile& file, std::string_view what, std::string_view path, Error* error);

// Creates "<data>/nvram" and then the set folder below it, one level at a time; existing folders
// count as created.
bool CreateSetFolder(const std::string& set_folder);

// Writes a board file of the set folder "<data>/nvram/<set>" through a temporary file, creating
// "nvram" and the set folder first; false leaves any earlier file as it was.
bool WriteSetFile(const std::string& set_folder, const std::string& path, std::span<const u8> bytes,
                  Error* error = nullptr);

// A board file that could not be saved is told to the user once for each file in a run: what the
// game stored there this session (its settings, high scores, bookkeeping) is not kept. The board logs
// the failure itself.
void ReportSaveFailure(std::string_view path, const Error& error);

// The file record after the file was read or written with these bytes.
void RecordFile(Arcade::NVRAMPersistenceState& record, const std::string& path, std::span<const u8> bytes);

} // namespace ArcadePersistence
