// The 7z member-table reader on an arbitrary archive image.
#include "core/arcade/seven_zip_archive.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<ArcadeROMLoader::ArchiveMemberInfo> members;
  ArcadeROMLoader::SevenZipArchive::ParseForTest(std::span<const u8>(data, size), &members);
  return 0;
}
