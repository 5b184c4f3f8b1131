// Media of the ZN boards that carry their own: the Bust a Move 2 CD-ROM (an ISO 9660 volume made by
// xorriso, its sectors turned into MODE1 frames of a CD CHD) and hard disk (a FAT32 volume made by
// mkfs.fat, mcopy and sfdisk, in a hard-disk CHD), and the Taito G-Net PC Card (a hard-disk CHD with
// "CIS " and "IDNT" items).
#pragma once

#include "support/chd_writer.h"

#include "common/types.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

inline constexpr char BAM2_VOLUME_LABEL[] = "BUST_A_MOVE_2_ARCADE95_JAPAN";

using NamedFile = std::pair<std::string, std::vector<u8>>;

// Sample n of PCM file `file` (both channels differ), and the file of `size` bytes made of them.
s16 BAM2Sample(u32 file, u32 n);
std::vector<u8> MakeBAM2PCM(u32 file, u32 size);

// The Bust a Move 2 files: "000" to "026" (CD-ROM) or "000.4" to "038.4" (hard disk), file i of
// sizes[i] bytes.
std::vector<NamedFile> MakeBAM2Files(bool cdrom, const std::vector<u32>& sizes);

// The ISO 9660 image of the files, with the volume label; empty when xorriso fails.
std::vector<u8> MakeISO9660(const std::string& folder, const std::vector<NamedFile>& files, const std::string& label);
// The image's 2048-byte sectors as the one MODE1_RAW track of a CD CHD (2448-byte frames).
ChdImage MakeMode1CDChd(const std::vector<u8>& iso, const ChdOptions& options = {});

// A FAT32 disk of `megabytes` holding the files in its root directory, the volume at LBA 0 or in a
// type 0x0C partition at LBA 2048; empty when a tool fails.
std::vector<u8> MakeFAT32Disk(const std::string& folder, const std::vector<NamedFile>& files, bool partitioned,
                              u32 megabytes = 40);
// A hard-disk CHD of the bytes (a whole number of sectors) with its geometry and further items.
ChdImage MakeHardDiskChd(const std::vector<u8>& disk, const std::vector<ChdMetadata>& extra = {});

// A G-Net PC Card's CIS: a CISTPL_DEVICE tuple, CISTPL_MANFID with the code, and the end tuple.
std::vector<u8> MakeGNetCIS(u16 manufacturer);
// A 512-byte IDENTIFY DEVICE answer for a card of `blocks` sectors.
std::vector<u8> MakeIdentify(u32 blocks);

bool WriteBytes(const std::string& path, const std::vector<u8>& bytes);

// `count` sectors of `size` bytes, each filled with the low byte of its number.
inline std::vector<u8> NumberedSectors(u32 count, u32 size)
{
  std::vector<u8> data(size_t{count} * size);
  for (u32 n = 0; n < count; n++)
    std::fill_n(data.begin() + size_t{n} * size, size, static_cast<u8>(n));
  return data;
}

} // namespace TestSupport
