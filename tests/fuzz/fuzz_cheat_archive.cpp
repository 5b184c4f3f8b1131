// The cheat archive reader over arbitrary bytes, written as the cheats folder's "cheat.7z": every
// input ends in a result, never a crash or an unbounded allocation.
#include "core/cheats/mame_cheats_file.h"

#include "common/error.h"
#include "common/file_system.h"

#include "support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const auto folder = std::make_unique<TestSupport::TempDir>();
  static const std::string path = folder->File("cheat.7z");
  if (!FileSystem::WriteBinaryFile(path.c_str(), data, size, nullptr))
    __builtin_trap();

  std::vector<MAMECheats::PackageEntry> list;
  Error error;
  const s32 result = MAMECheats::CheatArchive::FindCheatFile(folder->Path(), "set", "", &list, nullptr, &error);
  if (result < MAMECheats::CheatArchive::NotFound || result > MAMECheats::CheatArchive::Failed)
    __builtin_trap();
  return 0;
}
