/*
 * Builds test media in memory: PCM files go into an ISO 9660 or FAT32 image made by command-line
 * tools, and the image's bytes go into a CD or hard-disk CHD. The image makers work through a
 * scratch tree and image file in the caller's folder and return an empty vector when a step fails.
 * The PC Card tables are assembled directly as bytes.
 */
#include "support/zn_media.h"

#include "util/cd_sector.h"

#include "common/file_system.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

namespace TestSupport {
namespace {

constexpr u32 ISO_SECTOR = 2048;
constexpr u32 FRAME = 2448;
constexpr u32 DISK_SECTOR = 512;

// Only the exit status comes back, since the tool's output is discarded; a zero status counts as
// success.
bool Run(const std::string& command)
{
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<u8> ReadBytes(const std::string& path)
{
  const auto data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  return data ? std::vector<u8>(data->data(), data->data() + data->size()) : std::vector<u8>();
}

bool WriteTree(const std::string& tree, const std::vector<NamedFile>& files)
{
  if (!FileSystem::CreateDirectory(tree.c_str(), true, nullptr))
    return false;
  for (const auto& [name, bytes] : files)
  {
    if (!WriteBytes(tree + "/" + name, bytes))
      return false;
  }
  return true;
}

} // namespace

// Sample 1 of file 0 is 0x9E3779B1 before the shift, so its top half 0x9E37 becomes -25033.
s16 BAM2Sample(u32 file, u32 n)
{
  // A different ramp per file and channel, crossing zero often so that rounding toward zero shows.
  const u32 x = (n * 2654435761u) ^ (file * 0x9E3779B9u);
  return static_cast<s16>(x >> 16);
}

std::vector<u8> MakeBAM2PCM(u32 file, u32 size)
{
  std::vector<u8> bytes(size);
  // Samples are little-endian. An odd size leaves its last byte zero: 5 bytes hold two samples and
  // one zero.
  for (u32 i = 0; i + 1 < size; i += 2)
  {
    const s16 sample = BAM2Sample(file, i / 2);
    bytes[i] = static_cast<u8>(sample);
    bytes[i + 1] = static_cast<u8>(static_cast<u16>(sample) >> 8);
  }
  return bytes;
}

std::vector<NamedFile> MakeBAM2Files(bool cdrom, const std::vector<u32>& sizes)
{
  std::vector<NamedFile> files;
  for (u32 i = 0; i < sizes.size(); i++)
    files.emplace_back(fmt::format("{:03}{}", i, cdrom ? "" : ".4"), MakeBAM2PCM(i, sizes[i]));
  return files;
}

std::vector<u8> MakeISO9660(const std::string& folder, const std::vector<NamedFile>& files, const std::string& label)
{
  const std::string tree = folder + "/iso_tree";
  const std::string iso = folder + "/volume.iso";
  if (!WriteTree(tree, files) ||
      !Run(fmt::format("'{}' -as mkisofs -quiet -no-pad -V '{}' -o '{}' '{}'", XORRISO_PROGRAM, label, iso, tree)))
  {
    return {};
  }
  // The volume takes in the whole tree, so a file left here would turn up in the next image built
  // in the same folder.
  FileSystem::RecursiveDeleteDirectory(tree.c_str());
  return ReadBytes(iso);
}

ChdImage MakeMode1CDChd(const std::vector<u8>& iso, const ChdOptions& options)
{
  // Rounds up, so 2049 bytes need two frames; the callback copies the one remaining byte and
  // leaves the rest of that frame's data zero.
  const u32 frames = static_cast<u32>((iso.size() + ISO_SECTOR - 1) / ISO_SECTOR);
  const ChdCDLayout layout = BuildChdCDLayout({{"MODE1_RAW", "NONE", frames}}, [&iso](u32, u32 frame, u8* out) {
    std::memset(out, 0, FRAME);
    const size_t offset = static_cast<size_t>(frame) * ISO_SECTOR;
    // User data follows the 12 sync and 4 header bytes. The 150 added below is the two-second lead
    // before sector 0, which is addressed as 00:02:00.
    std::memcpy(out + 16, iso.data() + offset, std::min<size_t>(ISO_SECTOR, iso.size() - offset));
    CDSector::BuildMode1Sector(out, frame + 150);
  });
  ChdOptions cd = options;
  cd.unitbytes = FRAME;
  // A hunk must hold whole frames, so any other size is replaced by 19,584 bytes.
  if (cd.hunkbytes % FRAME != 0)
    cd.hunkbytes = 8 * FRAME;
  return WriteChd(cd, layout.data, layout.metadata);
}

std::vector<u8> MakeFAT32Disk(const std::string& folder, const std::vector<NamedFile>& files, bool partitioned,
                              u32 megabytes)
{
  const std::string tree = folder + "/fat_tree";
  const std::string image = folder + "/disk.img";
  const u32 start = partitioned ? 2048 : 0;
  // The image must exist at full size before it is partitioned and formatted. One-sector clusters
  // keep a 40 MiB disk (81,920 sectors) above the 65,525 clusters FAT32 needs.
  if (!WriteTree(tree, files) || !Run(fmt::format("truncate -s {}M '{}'", megabytes, image)) ||
      (partitioned && !Run(fmt::format("echo 'start={}, type=c' | '{}' -q '{}'", start, SFDISK_PROGRAM, image))) ||
      !Run(fmt::format("'{}' -F 32 -s 1 --offset {} '{}'", MKFS_FAT_PROGRAM, start, image)))
  {
    return {};
  }
  std::string sources;
  for (const NamedFile& file : files)
    sources += fmt::format(" '{}/{}'", tree, file.first);
  // mcopy takes the volume's offset in bytes, mkfs.fat in sectors: 2048 becomes 1,048,576.
  if (!Run(fmt::format("MTOOLS_SKIP_CHECK=1 '{}' -i '{}@@{}' {} ::/", MCOPY_PROGRAM, image, start * DISK_SECTOR,
                       sources)))
  {
    return {};
  }
  FileSystem::RecursiveDeleteDirectory(tree.c_str());
  return ReadBytes(image);
}

ChdImage MakeHardDiskChd(const std::vector<u8>& disk, const std::vector<ChdMetadata>& extra)
{
  ChdOptions options;
  options.hunkbytes = 4096;
  options.unitbytes = DISK_SECTOR;
  // With one head and one sector per track, the cylinder count equals the sector count.
  const u32 blocks = static_cast<u32>(disk.size() / DISK_SECTOR);
  std::vector<ChdMetadata> metadata = {
    ChdMetadata::Text(ChdTag("GDDD"), fmt::format("CYLS:{},HEADS:1,SECS:1,BPS:512", blocks))};
  metadata.insert(metadata.end(), extra.begin(), extra.end());
  return WriteChd(options, disk, metadata);
}

std::vector<u8> MakeGNetCIS(u16 manufacturer)
{
  // Each tuple is a code, a body length and the body; the manufacturer code is stored low byte
  // first.
  return {0x01, 0x03, 0xD9, 0x01, 0xFF, // CISTPL_DEVICE
          0x20, 0x04, static_cast<u8>(manufacturer), static_cast<u8>(manufacturer >> 8), 0x01, 0x00, // CISTPL_MANFID
          0xFF};
}

std::vector<u8> MakeIdentify(u32 blocks)
{
  std::vector<u8> identify(512, 0);
  const auto word = [&identify](u32 index, u16 value) {
    identify[index * 2] = static_cast<u8>(value);
    identify[index * 2 + 1] = static_cast<u8>(value >> 8);
  };
  word(0, 0x848A); // a removable CompactFlash-style device
  word(49, 0x0200); // LBA supported
  // The capacity is split low word first: 81,920 sectors (0x14000) give 0x4000 here and 1 in word
  // 61.
  word(60, static_cast<u16>(blocks));
  word(61, static_cast<u16>(blocks >> 16));
  return identify;
}

bool WriteBytes(const std::string& path, const std::vector<u8>& bytes)
{
  return FileSystem::WriteBinaryFile(path.c_str(), bytes.data(), bytes.size(), nullptr);
}

} // namespace TestSupport
