// The cheat archive reader over arbitrary bytes, written as the cheats folder's "cheat.7z": every
// input ends in a result, never a crash or an unbounded allocation.
#include "core/mame_cheats_file.h"

#include "common/error.h"
#include "common/file_system.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Plain arrays, so the clean-up at exit never meets a destroyed string.
  static char folder[] = "/tmp/fuzz-cheat-archive-XXXXXX";
  static char path[sizeof(folder) + 9];
  static const bool made = [] {
    if (!mkdtemp(folder))
      __builtin_trap();
    std::snprintf(path, sizeof(path), "%s/cheat.7z", folder);
    std::atexit([] {
      std::remove(path);
      std::remove(folder);
    });
    return true;
  }();
  (void)made;
  if (!FileSystem::WriteBinaryFile(path, data, size, nullptr))
    __builtin_trap();

  std::vector<MAMECheats::PackageEntry> list;
  Error error;
  const s32 result = MAMECheats::CheatArchive::FindCheatFile(folder, "set", "", &list, nullptr, &error);
  if (result < MAMECheats::CheatArchive::NotFound || result > MAMECheats::CheatArchive::Failed)
    __builtin_trap();
  return 0;
}
