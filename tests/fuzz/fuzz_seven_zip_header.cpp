// The 7z member-table reader on an arbitrary archive image. The header CRCs are mended first
// so that mutations reach the parse instead of stopping at the checksums.
#include "core/arcade/seven_zip_archive.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<u8> image(data, data + size);
  if (image.size() >= 32)
  {
    u64 next_offset = 0, next_size = 0;
    for (int i = 0; i < 8; i++)
    {
      next_offset |= u64(image[12 + i]) << (8 * i);
      next_size |= u64(image[20 + i]) << (8 * i);
    }
    if (next_offset <= image.size() - 32 && next_size <= image.size() - 32 - next_offset)
    {
      const u32 header_crc = static_cast<u32>(crc32_z(0, image.data() + 32 + next_offset, next_size));
      for (int i = 0; i < 4; i++)
        image[28 + i] = static_cast<u8>(header_crc >> (8 * i));
    }
    const u32 start_crc = static_cast<u32>(crc32_z(0, image.data() + 12, 20));
    for (int i = 0; i < 4; i++)
      image[8 + i] = static_cast<u8>(start_crc >> (8 * i));
  }
  std::vector<ArcadeROMLoader::ArchiveMemberInfo> members;
  ArcadeROMLoader::SevenZipArchive::ParseForTest(image, &members);
  return 0;
}
