// The cheat archive reader over arbitrary bytes, written as the cheats folder's "cheat.7z": every
// input ends in a result, never a crash or an unbounded allocation. The first byte decides the
// header checksums: an even one has both mended, so that mutations reach the parse, an odd one
// leaves them as they are, so that their refusals stay reached.
#include "core/cheats/mame_cheats_file.h"

#include "common/error.h"
#include "common/file_system.h"

#include "seven_zip_crcs.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  static const auto folder = std::make_unique<TestSupport::TempDir>();
  static const std::string path = folder->File("cheat.7z");
  std::vector<u8> archive(data + 1, data + size);
  if ((data[0] & 1) == 0)
    MendSevenZipHeaderCRCs(&archive);
  if (!FileSystem::WriteBinaryFile(path.c_str(), archive.data(), archive.size(), nullptr))
    __builtin_trap();

  std::vector<MAMECheats::PackageEntry> list;
  Error error;
  const s32 result = MAMECheats::CheatArchive::FindCheatFile(folder->Path(), "set", "", &list, nullptr, &error);
  if (result < MAMECheats::CheatArchive::NotFound || result > MAMECheats::CheatArchive::Failed)
    __builtin_trap();
  return 0;
}
