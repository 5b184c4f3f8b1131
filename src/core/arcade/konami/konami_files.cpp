/*
 * Creates the folders of the boards' persistence files, writes those files and fills the record
 * that describes their contents.
 */
#include "core/arcade/konami/konami_files.h"
#include "core/system.h"

#include "common/file_system.h"
#include "common/path.h"

#include <xxhash.h>

#include <cstring>

namespace Konami {

bool CreatePersistenceDirectory(std::string_view directory)
{
  const std::string parent(Path::GetDirectory(directory));
  // The parent comes first because the set's folder is created inside it; a path without a parent
  // skips this step.
  if (!parent.empty() && !FileSystem::CreateDirectory(parent.c_str(), false, nullptr))
    return false;
  return FileSystem::CreateDirectory(std::string(directory).c_str(), false, nullptr);
}

bool WritePersistenceFile(const std::string& path, std::span<const u8> data, Error* error)
{
  return FileSystem::WriteAtomicFile(path, data.data(), data.size(), error);
}

void RecordPersistence(Arcade::NVRAMPersistenceState& state, const std::string& path, std::span<const u8> data)
{
  state = {};
  state.path = path;
  // The low half of the hash goes to bytes 0-7 and the high half to bytes 8-15, each in host byte
  // order. Code that compares against this record has to build its hash the same way.
  const XXH128_hash_t hash = XXH3_128bits(data.data(), data.size());
  std::memcpy(state.contents_hash.data(), &hash.low64, sizeof(hash.low64));
  std::memcpy(state.contents_hash.data() + sizeof(hash.low64), &hash.high64, sizeof(hash.high64));
  state.recorded = true;
  state.file_existed = true;
}

bool IsPersistenceSuppressed()
{
  return System::IsArcadeStateLoadInProgress();
}

} // namespace Konami
