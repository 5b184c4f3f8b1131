// The Bust a Move 2 media: the CD-ROM CHD with its ISO 9660 volume and the hard-disk CHD with its
// FAT32 volume. Both walks check every field they take from the image, so a damaged or hostile image
// ends in a mount message.
#include "core/arcade/sony_zn/sony_zn_bam2.h"

#include "util/chd_file.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

LOG_CHANNEL(SonyZN);

namespace SonyZN {
namespace {

// A raw CD sector of 2352 bytes plus 96 bytes of subcode. In a MODE1 sector the user data follows
// 12 sync bytes and a 4-byte header, hence USER_OFFSET.
constexpr u32 FRAME_BYTES = 2448;
constexpr u32 USER_OFFSET = 16;
constexpr u32 ISO_SECTOR = 2048;
constexpr u32 DISK_SECTOR = 512;
constexpr u32 PVD_LBA = 16;
constexpr std::string_view VOLUME_LABEL = "BUST_A_MOVE_2_ARCADE95_JAPAN";
// FAT32 entries from this value upward, once masked to 28 bits, mark the end of a cluster chain.
constexpr u32 FAT_END = 0x0FFFFFF8;

// Builds the value byte by byte, so fields at odd offsets in a sector need no alignment and the
// result doesn't depend on the host's byte order.
u16 Get16(const u8* p)
{
  return static_cast<u16>(p[0] | (p[1] << 8));
}

u32 Get32(const u8* p)
{
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}

// Rounds up: 2048 bytes take 1 sector of 2048, 2049 take 2, and 0 take none. The 64-bit sum keeps
// a size near 4 GiB from wrapping to a small count.
u64 SectorsFor(u64 bytes, u32 sector_size)
{
  return (bytes + sector_size - 1) / sector_size;
}

// --- ISO 9660 -------------------------------------------------------------------------------------------

std::string TrimmedLabel(const u8* field)
{
  // The identifier is a fixed 32-byte field without a terminator, so the end is found by dropping
  // padding from the back. A field of nothing but padding gives an empty string.
  size_t length = 32;
  while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == '\0'))
    length--;
  return std::string(reinterpret_cast<const char*>(field), length);
}

// Carried from one root sector to the next, so a duplicate name is caught even when its two
// records lie in different sectors. It borrows the volume that it fills.
struct RootWalk
{
  u32 volumeSectors;
  BAM2CDVolume* volume;
  u32 found = 0;
  std::array<bool, BAM2_CD_FILES> seen = {};
};

// The records inside the covered part of one root sector; false with the message set.
bool WalkRootSector(RootWalk& walk, const u8* sector, u32 covered, Error* error)
{
  u32 pos = 0;
  while (pos < covered)
  {
    const u32 length = sector[pos];
    // Directory records don't straddle sectors; a zero length means the rest of this sector is
    // padding, and the walk goes on with the next sector.
    if (length == 0)
      break;
    // The fixed part of a record is 33 bytes and a name needs at least one more. Passing this test
    // also keeps the reads up to record[32] inside the covered bytes.
    if (length <= 33 || pos + length > covered)
    {
      Error::SetStringView(error, "Bust a Move 2 CD-ROM contains an invalid ISO9660 directory record.");
      return false;
    }
    const u8* record = sector + pos;
    // Advanced before the filters below, so that each `continue` moves on to the next record
    // instead of looping on the same one.
    pos += length;
    const u32 id_length = record[32];
    // Skips a record whose name would run past its own end, and directories (flag bit 1), which
    // include the root's own "." and ".." records.
    if (length < 33 + id_length || (record[25] & 0x02))
      continue;
    const char* id = reinterpret_cast<const char*>(record + 33);
    const int index = ParseBAM2CDFileName(id, id_length);
    if (index < 0)
      continue;
    const std::string name(id, id_length);
    if (walk.seen[index])
    {
      Error::SetStringFmt(error, "Bust a Move 2 CD-ROM contains duplicate PCM file '{}'.", name);
      return false;
    }
    // ISO 9660 stores these numbers in both byte orders, little-endian first, so Get32 at the
    // field's start reads the right half.
    const u32 extent = Get32(record + 2);
    const u32 size = Get32(record + 10);
    // The extent is tested first so that the subtraction can't wrap. In a volume of 1000 sectors,
    // a file at 990 may have 20480 bytes (10 sectors), but 20484 bytes need 11 and fail. A size
    // must also be a multiple of 4, the bytes of one 16-bit stereo sample pair.
    if (extent >= walk.volumeSectors || walk.volumeSectors - extent < SectorsFor(size, ISO_SECTOR) || size == 0 ||
        size % 4 != 0)
    {
      Error::SetStringFmt(error, "Bust a Move 2 CD-ROM PCM file '{}' has an invalid extent or size.", name);
      return false;
    }
    walk.seen[index] = true;
    walk.volume->files[index] = {extent, size};
    walk.volume->bytes += size;
    walk.found++;
  }
  return true;
}

// --- FAT32 ----------------------------------------------------------------------------------------------

bool IsFAT32BootSector(const u8* s)
{
  // A zero root entry count and a zero 16-bit FAT size tell FAT32 from FAT12 and FAT16, which use
  // those fields. The test for sectors per cluster also protects the division in
  // ReadFAT32Geometry.
  return Get16(s + 11) == DISK_SECTOR && s[13] != 0 && Get16(s + 17) == 0 && Get16(s + 22) == 0 &&
         Get32(s + 36) != 0 && Get32(s + 44) > 1;
}

// Reads FAT entries through a one-sector cache.
class FATReader
{
public:
  // Keeps references to both arguments, so they must outlive the reader. The callers use it as a
  // local for one walk.
  FATReader(const BAM2SectorReader& read, const BAM2FAT32& fat) : m_read(read), m_fat(fat) {}

  // The entry of a cluster, masked to 28 bits; false when its FAT sector does not read.
  bool Next(u32 cluster, u32* next)
  {
    // A FAT sector holds 128 entries of 4 bytes. Cluster 300 is in the third FAT sector (300 / 128
    // = 2), entry 44, at byte 176.
    const u64 lba = u64{m_fat.fatStart} + cluster / 128;
    if (lba > 0xFFFFFFFFu)
      return false;
    if (static_cast<s64>(lba) != m_cached)
    {
      // Forgotten before the read, because a failed read may leave the buffer half overwritten; a
      // later call then reads the sector again instead of using it.
      m_cached = -1;
      if (!m_read(static_cast<u32>(lba), m_sector.data()))
        return false;
      m_cached = static_cast<s64>(lba);
    }
    *next = Get32(&m_sector[(cluster % 128) * 4]) & 0x0FFFFFFF;
    return true;
  }

private:
  const BAM2SectorReader& m_read;
  const BAM2FAT32& m_fat;
  std::array<u8, DISK_SECTOR> m_sector = {};
  s64 m_cached = -1;
};

// The FAT32 volume's start LBA from sector 0, which is a boot sector or a partition table.
bool FindFAT32Volume(const BAM2SectorReader& read, const u8* sector0, u32* start, std::array<u8, DISK_SECTOR>& boot)
{
  // Tried first, for a disk that has no partition table and starts directly with the volume.
  if (IsFAT32BootSector(sector0))
  {
    *start = 0;
    std::memcpy(boot.data(), sector0, DISK_SECTOR);
    return true;
  }
  for (u32 k = 0; k < 4; k++)
  {
    // The table has four 16-byte entries from byte 446, with the type at 4, the start LBA at 8 and
    // the sector count at 12.
    const u8* entry = sector0 + 446 + 16 * k;
    const u32 lba = Get32(entry + 8);
    // Types 0x0B and 0x0C are the two FAT32 partition types.
    if ((entry[4] != 0x0B && entry[4] != 0x0C) || lba == 0 || Get32(entry + 12) == 0)
      continue;
    *start = lba;
    // The first FAT32 entry decides: if its boot sector doesn't read or doesn't pass, the later
    // entries aren't tried.
    return read(lba, boot.data()) && IsFAT32BootSector(boot.data());
  }
  return false;
}

bool ReadFAT32Geometry(const u8* boot, u32 start, u32 block_count, BAM2FAT32* fat, Error* error)
{
  // The 16-bit sector count is used when it is set; otherwise the 32-bit one holds the size.
  const u32 total = Get16(boot + 19) != 0 ? Get16(boot + 19) : Get32(boot + 32);
  const u32 root = Get32(boot + 44) & 0x0FFFFFFF;
  const u32 reserved = Get16(boot + 14);
  const u32 fats = boot[16];
  if (root < 2 || reserved == 0 || fats == 0 || total == 0)
  {
    Error::SetStringView(error, "Bust a Move 2 HDD has invalid FAT32 geometry.");
    return false;
  }
  // Summed in 64 bits, since a start LBA near the 32-bit limit would otherwise wrap and pass. The
  // additions of `start` below rely on this bound.
  if (u64{start} + total > block_count)
  {
    Error::SetStringView(error, "Bust a Move 2 HDD FAT32 volume extends past the end of the CHD.");
    return false;
  }
  // The data area follows the reserved sectors and all FAT copies: 32 reserved sectors and 2 FATs
  // of 1000 give offset 2032. Once below `total`, the offset fits in 32 bits.
  const u64 data_offset = u64{Get32(boot + 36)} * fats + reserved;
  if (data_offset >= total)
  {
    Error::SetStringView(error, "Bust a Move 2 HDD FAT32 data area is invalid.");
    return false;
  }
  const u32 per_cluster = boot[13];
  const u32 data_sectors = total - static_cast<u32>(data_offset);
  if (data_sectors < per_cluster)
  {
    Error::SetStringView(error, "Bust a Move 2 HDD FAT32 data area contains no clusters.");
    return false;
  }
  fat->fatStart = start + reserved;
  fat->dataStart = start + static_cast<u32>(data_offset);
  fat->sectorsPerCluster = per_cluster;
  // The division drops a last partial cluster. The divisor isn't zero because IsFAT32BootSector
  // has passed this boot sector.
  fat->clusterCount = data_sectors / per_cluster;
  return true;
}

// A root entry that names PCM file "nnn.4"; its index, or -1.
int DiskFileIndex(const u8* entry)
{
  // Skips volume labels (0x08) and directories (0x10). Long-name entries have attribute 0x0F,
  // which contains 0x08, so they drop out here too.
  if (entry[11] & 0x18)
    return -1;
  // Short names are padded with spaces to 8 + 3 characters and stored without the dot: file 005.4
  // is "005", five spaces, "4", two spaces.
  for (u32 i = 3; i < 8; i++)
  {
    if (entry[i] != ' ')
      return -1;
  }
  if (entry[8] != '4' || entry[9] != ' ' || entry[10] != ' ')
    return -1;
  int index = 0;
  for (u32 i = 0; i < 3; i++)
  {
    if (entry[i] < '0' || entry[i] > '9')
      return -1;
    index = index * 10 + (entry[i] - '0');
  }
  // "017" gives 17 and "038" the last valid index; "039" and above are treated as unrelated files.
  return index < static_cast<int>(BAM2_HDD_FILES) ? index : -1;
}

bool WalkRootDirectory(const BAM2SectorReader& read, const BAM2FAT32& fat, u32 root, BAM2DiskVolume* volume,
                       u32* found, Error* error)
{
  FATReader fat_reader(read, fat);
  std::array<bool, BAM2_HDD_FILES> seen = {};
  std::array<u8, DISK_SECTOR> sector;
  u32 cluster = root;
  u32 visited = 0;
  // Data clusters are numbered from 2, so valid numbers run to clusterCount + 1. A number outside
  // that range ends the walk without an error, and the caller's file count shows whether anything
  // is missing.
  while (cluster >= 2 && cluster < u64{fat.clusterCount} + 2)
  {
    for (u32 i = 0; i < fat.sectorsPerCluster; i++)
    {
      // Cluster 2 is the first of the data area. With dataStart 2032 and 8 sectors per cluster,
      // cluster 5 starts at 2032 + 3 * 8 = 2056.
      const u64 lba = u64{fat.dataStart} + u64{cluster - 2} * fat.sectorsPerCluster + i;
      if (lba > 0xFFFFFFFFu || !read(static_cast<u32>(lba), sector.data()))
      {
        Error::SetStringView(error, "Bust a Move 2 HDD root-directory read failed.");
        return false;
      }
      for (u32 e = 0; e < 16; e++)
      {
        const u8* entry = &sector[e * 32];
        // A first byte of 0x00 means that no entries follow in the whole directory, while 0xE5
        // marks one deleted entry.
        if (entry[0] == 0x00)
          return true;
        if (entry[0] == 0xE5)
          continue;
        const int index = DiskFileIndex(entry);
        // A repeated name is passed over and the first entry stays, unlike on the CD-ROM, where a
        // duplicate fails the mount.
        if (index < 0 || seen[index])
          continue;
        const u32 size = Get32(entry + 28);
        // FAT32 splits the first cluster number: the high half is at byte 20 and the low half at
        // byte 26.
        const u32 first = (static_cast<u32>(Get16(entry + 20)) << 16) | Get16(entry + 26);
        if (size == 0 || size % 16 != 0 || first < 2)
        {
          Error::SetStringFmt(error, "Bust a Move 2 HDD PCM file {:03}.4 has an invalid size or cluster.", index);
          return false;
        }
        seen[index] = true;
        volume->files[index].size = size;
        volume->files[index].firstCluster = first;
        volume->bytes += size;
        (*found)++;
      }
    }
    // A chain that loops back on itself would never reach an end mark, so the walk stops after as
    // many clusters as the volume has.
    if (++visited >= fat.clusterCount)
      break;
    u32 next;
    if (!fat_reader.Next(cluster, &next) || next > 0x0FFFFFF7)
      break;
    cluster = next;
  }
  return true;
}

bool BuildClusterList(const BAM2SectorReader& read, const BAM2FAT32& fat, BAM2DiskFile& file)
{
  const u64 cluster_bytes = u64{fat.sectorsPerCluster} * DISK_SECTOR;
  // With 8 sectors per cluster (4096 bytes), a file of 10000 bytes needs 3 clusters.
  const u64 count = (file.size + cluster_bytes - 1) / cluster_bytes;
  // Rejects a file larger than the data area before the list grows. A count of 0 would wrap to a
  // huge number and fail here as well.
  if (count - 1 >= fat.clusterCount)
    return false;
  FATReader fat_reader(read, fat);
  file.clusters.clear();
  u32 cluster = file.firstCluster;
  file.clusters.push_back(cluster);
  // The size sets the length of the list: the walk stops at `count` and doesn't look at the last
  // cluster's entry, so a longer chain is accepted.
  while (file.clusters.size() < count)
  {
    u32 next;
    // An end mark here means the chain is shorter than the file size requires.
    if (!fat_reader.Next(cluster, &next) || next < 2 || next >= FAT_END || next >= u64{fat.clusterCount} + 2 ||
        next == cluster)
    {
      return false;
    }
    cluster = next;
    file.clusters.push_back(cluster);
  }
  return true;
}

} // namespace

// Defaulted here and not in the header, where CHDFile is only declared: destroying the unique_ptr
// needs the complete type.
BAM2CDImage::BAM2CDImage() = default;
BAM2CDImage::~BAM2CDImage() = default;
BAM2CDImage::BAM2CDImage(BAM2CDImage&&) noexcept = default;
BAM2CDImage& BAM2CDImage::operator=(BAM2CDImage&&) noexcept = default;

int ParseBAM2CDFileName(const char* name, u32 length)
{
  // The length is tested before memcmp, which reads characters 3 to 5.
  if (!name || length != 6 || std::memcmp(name + 3, ".;1", 3) != 0)
    return -1;
  int value = 0;
  for (u32 i = 0; i < 3; i++)
  {
    if (name[i] < '0' || name[i] > '9')
      return -1;
    value = value * 10 + (name[i] - '0');
  }
  return value < static_cast<int>(BAM2_CD_FILES) ? value : -1;
}

bool ReadBAM2CDVolume(const BAM2SectorReader& read, u32 frames, BAM2CDVolume* volume, Error* error)
{
  *volume = {};
  std::array<u8, ISO_SECTOR> sector;
  // The primary descriptor is at sector 16, with type 1, the identifier "CD001" and version 1. The
  // buffer is looked at only after the read succeeded.
  if (!read(PVD_LBA, sector.data()) || sector[0] != 1 || std::memcmp(&sector[1], "CD001", 5) != 0 || sector[6] != 1)
  {
    Error::SetStringView(error, "Bust a Move 2 CD-ROM is missing a valid ISO9660 primary volume descriptor.");
    return false;
  }
  volume->label = TrimmedLabel(&sector[40]);
  if (volume->label != VOLUME_LABEL)
  {
    Error::SetStringFmt(error, "Bust a Move 2 CD-ROM has unexpected ISO9660 volume label '{}'.", volume->label);
    return false;
  }

  const u32 volume_sectors = Get32(&sector[80]);
  // The root's directory record is embedded in the descriptor at byte 156 and has the same layout
  // as the records WalkRootSector reads.
  const u8* root = &sector[156];
  const u32 root_extent = Get32(root + 2);
  const u32 root_length = Get32(root + 10);
  // Bounding the volume by the track's frames means that extents checked against the volume also
  // lie inside the track.
  if (volume_sectors == 0 || volume_sectors > frames || root[0] <= 33)
  {
    Error::SetStringView(error, "Bust a Move 2 CD-ROM has an invalid ISO9660 root directory record.");
    return false;
  }
  const u64 root_sectors = SectorsFor(root_length, ISO_SECTOR);
  if (root_extent >= volume_sectors || root_length == 0 || volume_sectors - root_extent < root_sectors)
  {
    Error::SetStringView(error, "Bust a Move 2 CD-ROM root directory lies outside the ISO9660 volume.");
    return false;
  }

  RootWalk walk{volume_sectors, volume};
  for (u32 i = 0; i < root_sectors; i++)
  {
    if (!read(root_extent + i, sector.data()))
    {
      Error::SetStringFmt(error, "Bust a Move 2 CD-ROM failed reading root directory sector {}.", i);
      return false;
    }
    // The last sector may be partly used: a root of 5000 bytes covers 2048, 2048 and then 904
    // bytes.
    const u32 covered = std::min<u64>(ISO_SECTOR, root_length - u64{i} * ISO_SECTOR);
    if (!WalkRootSector(walk, sector.data(), covered, error))
      return false;
  }
  // Indices are limited to 0-26 and duplicates fail earlier, so a count of 27 proves that each
  // file is present.
  if (walk.found != BAM2_CD_FILES)
  {
    Error::SetStringFmt(error, "Bust a Move 2 CD-ROM contains {} PCM files; expected {} (000.;1 through 026.;1).",
                        walk.found, BAM2_CD_FILES);
    return false;
  }
  return true;
}

bool ReadBAM2DiskVolume(const BAM2SectorReader& read, u32 block_count, BAM2DiskVolume* volume, Error* error)
{
  *volume = {};
  std::array<u8, DISK_SECTOR> sector0;
  if (!read(0, sector0.data()))
  {
    Error::SetStringView(error, "Bust a Move 2 HDD could not read sector 0.");
    return false;
  }
  std::array<u8, DISK_SECTOR> boot;
  u32 start = 0;
  if (!FindFAT32Volume(read, sector0.data(), &start, boot))
  {
    Error::SetStringView(error, "Bust a Move 2 HDD does not contain the expected FAT32 volume.");
    return false;
  }
  if (!ReadFAT32Geometry(boot.data(), start, block_count, &volume->fat, error))
    return false;

  u32 found = 0;
  if (!WalkRootDirectory(read, volume->fat, Get32(&boot[44]) & 0x0FFFFFFF, volume, &found, error))
    return false;
  if (found != BAM2_HDD_FILES)
  {
    Error::SetStringFmt(error, "Bust a Move 2 HDD contains {} of {} expected PCM files.", found, BAM2_HDD_FILES);
    return false;
  }
  // Done after the directory walk, since a cluster list needs the file's size and first cluster as
  // well as the geometry.
  for (u32 i = 0; i < BAM2_HDD_FILES; i++)
  {
    if (!BuildClusterList(read, volume->fat, volume->files[i]))
    {
      Error::SetStringFmt(error, "Bust a Move 2 HDD PCM file {:03}.4 has an invalid FAT chain.", i);
      return false;
    }
  }
  return true;
}

bool ReadSector2048(BAM2CDImage& image, u32 lba, u8* buffer)
{
  if (!buffer || !image.chd || lba >= image.frames || image.framesPerHunk == 0)
    return false;
  const u32 hunk = lba / image.framesPerHunk;
  if (static_cast<s64>(hunk) != image.cachedHunk)
  {
    // Cleared first so that a failed read, which may have changed the buffer, can't later pass for
    // the cached hunk.
    image.cachedHunk = -1;
    const CHDHeader& header = image.chd->GetHeader();
    // The hunk number and the buffer size are tested before ReadHunk, which writes a whole hunk
    // into the buffer.
    const CHDError result = hunk >= header.totalhunks ? CHDError::HunkOutOfRange :
                            image.hunk.size() < header.hunkbytes ? CHDError::InvalidParameter :
                                                                   image.chd->ReadHunk(hunk, image.hunk.data());
    if (result != CHDError::None)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ReadSector2048",
                         "SonyZN.BAM2 CD-ROM hunk read failed path='{}' hunk={} error='{}'", image.path, hunk,
                         CHDErrorString(result));
      return false;
    }
    image.cachedHunk = hunk;
  }
  // With 8 frames per hunk, LBA 19 is frame 3 of hunk 2, and its user data starts at 3 * 2448 + 16
  // = 7360.
  const size_t offset = static_cast<size_t>(lba % image.framesPerHunk) * FRAME_BYTES + USER_OFFSET;
  if (offset + ISO_SECTOR > image.hunk.size())
    return false;
  std::memcpy(buffer, image.hunk.data() + offset, ISO_SECTOR);
  return true;
}

bool MountBAM2CDROM(BAM2Board& board, std::string_view path, Error* error)
{
  const std::string_view name = Path::GetFileName(path);
  BAM2CDImage& image = board.cd;
  // Drops the previous CHD and its cached hunk, so nothing from an earlier mount is left if this
  // one fails.
  image = {};
  image.path = path;

  std::FILE* fp = FileSystem::OpenSharedCFile(image.path.c_str(), "rb", FileSystem::FileShareMode::DenyWrite, nullptr);
  const CHDError open_error = fp ? CHDFile::Open(fp, nullptr, &image.chd) : CHDError::FileNotFound;
  if (open_error != CHDError::None)
  {
    // The file is closed here just when opening the CHD failed; after a success it is left to
    // image.chd.
    if (fp)
      std::fclose(fp);
    Error::SetStringFmt(error, "Failed to open Bust a Move 2 CD-ROM CHD '{}': {}", name, CHDErrorString(open_error));
    return false;
  }

  const CHDHeader& header = image.chd->GetHeader();
  // A hunk must hold a whole number of frames, at least one, so framesPerHunk below can't be zero
  // and no frame is split between hunks.
  if (header.hunkbytes == 0 || header.hunkbytes % FRAME_BYTES != 0 || header.unitbytes != FRAME_BYTES)
  {
    Error::SetStringFmt(error, "Bust a Move 2 CD-ROM CHD '{}' has an unsupported frame layout.", name);
    return false;
  }

  char text[256] = {};
  u32 length = 0;
  const CHDError meta_error =
    image.chd->ReadMetadata(CHDMakeTag('C', 'H', 'T', '2'), 0, text, sizeof(text) - 1, &length, nullptr, nullptr);
  if (meta_error != CHDError::None)
  {
    Error::SetStringFmt(error, "Bust a Move 2 CD-ROM CHD '{}' is missing track metadata: {}", name,
                        CHDErrorString(meta_error));
    return false;
  }
  // The clamp keeps the terminator inside the buffer whatever length was reported.
  text[std::min<u32>(length, sizeof(text) - 1)] = '\0';
  int track = 0, frames = 0, pregap = 0, postgap = 0;
  char type[32] = {}, subtype[32] = {}, pgtype[32] = {}, pgsub[32] = {};
  // The eight fields must all parse, and the width 31 leaves room for the terminator in each
  // 32-byte array. Without a pregap, LBA n is simply frame n of the CHD, as ReadSector2048
  // assumes.
  if (std::sscanf(text, "TRACK:%d TYPE:%31s SUBTYPE:%31s FRAMES:%d PREGAP:%d PGTYPE:%31s PGSUB:%31s POSTGAP:%d",
                  &track, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8 ||
      track != 1 || std::strcmp(type, "MODE1_RAW") != 0 || frames < 1 || pregap != 0 || postgap != 0)
  {
    Error::SetStringFmt(error, "Bust a Move 2 CD-ROM CHD '{}' does not contain the expected single MODE1_RAW track.",
                        name);
    return false;
  }

  // These fields must be set before the walk below, whose reader goes through ReadSector2048 and
  // fails while they are zero.
  image.frames = static_cast<u32>(frames);
  image.framesPerHunk = header.hunkbytes / FRAME_BYTES;
  image.hunk.assign(header.hunkbytes, 0);
  image.cachedHunk = -1;

  BAM2CDVolume volume;
  const BAM2SectorReader read = [&image](u32 lba, u8* buffer) { return ReadSector2048(image, lba, buffer); };
  if (!ReadBAM2CDVolume(read, image.frames, &volume, error))
    return false;
  // The file table is copied to the board once the whole walk has passed; a failed mount leaves
  // the earlier table in place.
  board.cdFiles = volume.files;
  VERBOSE_LOG("SonyZN.BAM2 CD-ROM mounted path='{}' iso9660_volume='{}' pcm_files={} virtual_tracks={} "
              "pcm='44.1kHz s16le stereo' pcm_bytes={}",
              name, volume.label, BAM2_CD_FILES, BAM2_CD_FILES, volume.bytes);
  return true;
}

bool MountBAM2HardDisk(BAM2Board& board, std::string_view path, Error* error)
{
  if (!board.disk.Open(std::string(path).c_str(), error))
    return false;
  BAM2DiskVolume volume;
  ArcadeCHDHardDisk& disk = board.disk;
  const BAM2SectorReader read = [&disk](u32 lba, u8* buffer) { return disk.ReadSector(lba, buffer); };
  if (!ReadBAM2DiskVolume(read, disk.GetBlockCount(), &volume, error))
    return false;
  // Geometry and files are stored together after the walk, so the board doesn't get one without
  // the other.
  board.fat = volume.fat;
  board.diskFiles = std::move(volume.files);
  VERBOSE_LOG("SonyZN.BAM2 HDD mounted path='{}' fat32_files={} virtual_tracks={} mirrors={} "
              "pcm='44.1kHz s16le stereo' pcm_bytes={}",
              Path::GetFileName(path), BAM2_HDD_FILES, BAM2_HDD_TRACKS, 4, volume.bytes);
  return true;
}

} // namespace SonyZN
