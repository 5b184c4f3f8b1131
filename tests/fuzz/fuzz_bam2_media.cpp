// The Bust a Move 2 media walks. The first byte picks the medium: even, the ISO 9660 walk over the
// rest as 2048-byte sectors from LBA 16 on (the sectors before read as zeros); odd, the FAT32 walk over
// the rest as a disk of 512-byte sectors. With VORLAX_FUZZ_SEED_DIR set, a valid volume of each is
// written there first.
#include "core/arcade/sony_zn/sony_zn_bam2.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 ISO_SECTOR = 2048;
constexpr u32 FIRST_LBA = 16;

void Put16(std::vector<u8>& bytes, size_t offset, u16 value)
{
  std::memcpy(&bytes[offset], &value, 2);
}
void Put32(std::vector<u8>& bytes, size_t offset, u32 value)
{
  std::memcpy(&bytes[offset], &value, 4);
}

// Sectors 16-18: the primary descriptor, a root directory of the 27 files, one data sector they share.
std::vector<u8> CDSeed()
{
  std::vector<u8> iso(3 * ISO_SECTOR, 0);
  iso[0] = 1;
  std::memcpy(&iso[1], "CD001", 5);
  iso[6] = 1;
  std::memset(&iso[40], ' ', 32);
  std::memcpy(&iso[40], "BUST_A_MOVE_2_ARCADE95_JAPAN", 28);
  Put32(iso, 80, 19);
  iso[156] = 34;
  Put32(iso, 158, 17);
  Put32(iso, 166, ISO_SECTOR);
  size_t pos = ISO_SECTOR;
  for (u32 i = 0; i < SonyZN::BAM2_CD_FILES; i++, pos += 40)
  {
    iso[pos] = 40;
    Put32(iso, pos + 2, 18);
    Put32(iso, pos + 10, 2048);
    iso[pos + 32] = 6;
    std::memcpy(&iso[pos + 33], fmt::format("{:03}.;1", i).data(), 6);
  }
  return iso;
}

// A FAT32 volume at LBA 0 of ten sectors: the boot sector, one FAT sector, a root directory of three
// one-sector clusters and one cluster every file shares.
std::vector<u8> DiskSeed()
{
  std::vector<u8> disk(10 * 512, 0);
  Put16(disk, 11, 512);
  disk[13] = 1;
  Put16(disk, 14, 1);
  disk[16] = 1;
  Put32(disk, 32, 10);
  Put32(disk, 36, 1);
  Put32(disk, 44, 2);
  const u32 fat[] = {0x0FFFFFF8, 0x0FFFFFFF, 3, 4, 0x0FFFFFFF, 0x0FFFFFFF};
  std::memcpy(&disk[512], fat, sizeof(fat));
  for (u32 i = 0; i < SonyZN::BAM2_HDD_FILES; i++)
  {
    const size_t entry = 2 * 512 + i * 32;
    std::memcpy(&disk[entry], fmt::format("{:03}     4  ", i).data(), 11);
    Put16(disk, entry + 26, 5);
    Put32(disk, entry + 28, 512);
  }
  return disk;
}

void WriteSeed(const std::string& folder, const char* name, u8 kind, const std::vector<u8>& bytes)
{
  std::vector<u8> seed = {kind};
  seed.insert(seed.end(), bytes.begin(), bytes.end());
  const std::string path = folder + "/" + name;
  FileSystem::WriteBinaryFile(path.c_str(), seed.data(), seed.size(), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
  {
    WriteSeed(folder, "cdrom", 0, CDSeed());
    WriteSeed(folder, "fat32", 1, DiskSeed());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  const u8* image = data + 1;
  const size_t length = size - 1;
  Error error;
  if ((data[0] & 1) == 0)
  {
    const u32 frames = FIRST_LBA + static_cast<u32>((length + ISO_SECTOR - 1) / ISO_SECTOR);
    const SonyZN::BAM2SectorReader read = [&](u32 lba, u8* out) {
      std::memset(out, 0, ISO_SECTOR);
      if (lba >= frames)
        return false;
      if (lba >= FIRST_LBA)
      {
        const size_t offset = size_t{lba - FIRST_LBA} * ISO_SECTOR;
        std::memcpy(out, image + offset, std::min<size_t>(ISO_SECTOR, length - offset));
      }
      return true;
    };
    SonyZN::BAM2CDVolume volume;
    if (SonyZN::ReadBAM2CDVolume(read, frames, &volume, &error))
    {
      for (const SonyZN::BAM2CDFile& file : volume.files)
      {
        if (file.size == 0 || file.lba >= frames)
          std::abort();
      }
    }
    return 0;
  }

  const u32 blocks = static_cast<u32>((length + 511) / 512);
  const SonyZN::BAM2SectorReader read = [&](u32 lba, u8* out) {
    if (lba >= blocks)
      return false;
    std::memset(out, 0, 512);
    const size_t offset = size_t{lba} * 512;
    std::memcpy(out, image + offset, std::min<size_t>(512, length - offset));
    return true;
  };
  SonyZN::BAM2DiskVolume volume;
  if (SonyZN::ReadBAM2DiskVolume(read, blocks, &volume, &error))
  {
    for (const SonyZN::BAM2DiskFile& file : volume.files)
    {
      if (file.size == 0 || file.clusters.empty())
        std::abort();
    }
  }
  return 0;
}
