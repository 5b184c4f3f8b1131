// The Konami boards' persistence files: folder creation, whole-file replacement and the file record.
#pragma once

#include "core/arcade_machine_handler.h"

#include "common/types.h"

#include <span>
#include <string>
#include <string_view>

class Error;

namespace Konami {

// Creates the "nvram" folder above the set's folder, then the set's folder; true when both exist.
bool CreatePersistenceDirectory(std::string_view directory);
// Replaces the file by a complete one; on failure the old file stays.
bool WritePersistenceFile(const std::string& path, std::span<const u8> data, Error* error);
// The record of bytes just read from or written to `path`.
void RecordPersistence(Arcade::NVRAMPersistenceState& state, const std::string& path, std::span<const u8> data);
// Board files are left alone while a state load runs.
bool IsPersistenceSuppressed();

} // namespace Konami
