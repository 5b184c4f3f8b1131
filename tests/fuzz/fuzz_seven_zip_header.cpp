// The 7z member-table reader on an arbitrary archive image. The header CRCs are mended first
// so that mutations reach the parse instead of stopping at the checksums.
#include "core/arcade/seven_zip_archive.h"

#include "seven_zip_crcs.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<u8> image(data, data + size);
  MendSevenZipHeaderCRCs(&image);
  std::vector<ArcadeROMLoader::ArchiveMemberInfo> members;
  ArcadeROMLoader::SevenZipArchive::ParseForTest(image, &members);
  return 0;
}
