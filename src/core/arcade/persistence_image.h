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

// The whole file when its size is one of `sizes`; the size is taken before anything is read, so a
// file of another size is refused unread. `actual` is its size, or 0 when it could not be opened or read.
std::optional<std::vector<u8>> ReadSizedImage(const std::string& path, std::initializer_list<u64> sizes, u64* actual);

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
