// The Bust a Move 2 media board: the CD-ROM and hard-disk mounts with their messages, the H8 command
// protocol, the stream against the files' bytes, the lamps and the "ZNBAM2" section.
#include "core/arcade/sony_zn/sony_zn_bam2.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"

#include "core/arcade_boards.h"
#include "core/arcade_output_private.h"
#include "core/bios.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include "support/temp_dir.h"
#include "support/zn_media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace {

using TestSupport::NamedFile;

constexpr u32 H8 = 0x1FB00000;
constexpr u32 EXP3 = 0x1FA00000;
// Track 5 (file 4) of the CD and the quarters of hard-disk file 5 are longer than the ring.
constexpr u32 CD_LONG_FILE = 4;
constexpr u32 CD_LONG_SIZE = 200000;
constexpr u32 HDD_LONG_FILE = 5;
// The hard disk is played in quarters of a file, so one track of this file has 640000 / 4 = 160000
// bytes.
constexpr u32 HDD_LONG_SIZE = 640000;

// Sizes grow by 16 bytes per file, so that two files mixed up by a walk show in the size check:
// file 7 has 4208 bytes, file 8 has 4224. The step keeps them multiples of 16.
std::vector<u32> CDSizes()
{
  std::vector<u32> sizes;
  for (u32 i = 0; i < SonyZN::BAM2_CD_FILES; i++)
    sizes.push_back(i == CD_LONG_FILE ? CD_LONG_SIZE : 4096 + 16 * i);
  return sizes;
}

std::vector<u32> HDDSizes()
{
  std::vector<u32> sizes;
  // File 0 is 16384 bytes, which makes its quarters exactly 4096 bytes and the track limits in the
  // protocol test easy to follow.
  for (u32 i = 0; i < SonyZN::BAM2_HDD_FILES; i++)
    sizes.push_back(i == HDD_LONG_FILE ? HDD_LONG_SIZE : i == 0 ? 16384 : 4096 + 16 * i);
  return sizes;
}

// The media, made once: the ISO volume, the FAT32 disk in a partition and at LBA 0.
struct Media
{
  TestSupport::TempDir dir;
  std::vector<u8> iso;
  std::vector<u8> partitioned;
  std::vector<u8> superfloppy;
  std::string cdPath;
  std::string hddPath;
};

const Media& GetMedia()
{
  // A function-local static builds the images at the first call and keeps them, with their
  // temporary directory, for the rest of the process. Callers get a const reference and patch
  // copies, so one test's damage does not reach another.
  static const std::unique_ptr<Media> media = [] {
    auto m = std::make_unique<Media>();
    m->iso = TestSupport::MakeISO9660(m->dir.Path(), TestSupport::MakeBAM2Files(true, CDSizes()),
                                      TestSupport::BAM2_VOLUME_LABEL);
    const std::vector<NamedFile> disk_files = TestSupport::MakeBAM2Files(false, HDDSizes());
    m->partitioned = TestSupport::MakeFAT32Disk(m->dir.Path(), disk_files, true);
    m->superfloppy = TestSupport::MakeFAT32Disk(m->dir.Path(), disk_files, false);
    m->cdPath = m->dir.File("bam2a.chd");
    m->hddPath = m->dir.File("bam2.chd");
    TestSupport::WriteBytes(m->cdPath, TestSupport::MakeMode1CDChd(m->iso).file);
    TestSupport::WriteBytes(m->hddPath, TestSupport::MakeHardDiskChd(m->partitioned).file);
    return m;
  }();
  return *media;
}

// The copy avoids unaligned access and gives the little-endian value on a little-endian host. ISO
// 9660 stores its 32-bit fields in both byte orders with the little-endian half first, so the same
// helper serves the ISO and the FAT images.
u32 Get32(const std::vector<u8>& image, size_t offset)
{
  u32 value;
  std::memcpy(&value, &image[offset], 4);
  return value;
}

void Put32(std::vector<u8>& image, size_t offset, u32 value)
{
  std::memcpy(&image[offset], &value, 4);
}

void Put16(std::vector<u8>& image, size_t offset, u16 value)
{
  std::memcpy(&image[offset], &value, 2);
}

// --- ISO 9660 walk ----------------------------------------------------------------------------------------

constexpr size_t PVD = 16 * 2048;

// The offset of the root directory record whose identifier is `name`; records never cross a sector.
size_t FindISORecord(const std::vector<u8>& iso, std::string_view name)
{
  // The root directory record sits at byte 156 of the descriptor. Its extent is at +2 and its
  // length at +10, hence 158 and 166.
  const size_t root = static_cast<size_t>(Get32(iso, PVD + 158)) * 2048;
  const size_t length = Get32(iso, PVD + 166);
  for (size_t sector = root; sector < root + length; sector += 2048)
  {
    // The first byte of a record is its length, which leads to the next one. A length of 0 marks
    // unused space up to the end of the sector, so the search goes on with the next sector.
    for (size_t pos = sector; pos < sector + 2048 && iso[pos] != 0; pos += iso[pos])
    {
      // The identifier's length is at byte 32 of the record and its characters start at 33.
      if (iso[pos + 32] == name.size() && std::memcmp(&iso[pos + 33], name.data(), name.size()) == 0)
        return pos;
    }
  }
  ADD_FAILURE() << "no record " << name;
  return 0;
}

std::string WalkISO(const std::vector<u8>& iso, std::optional<u32> failing_lba = std::nullopt,
                    SonyZN::BAM2CDVolume* volume = nullptr)
{
  const u32 frames = static_cast<u32>(iso.size() / 2048);
  // Stands in for the drive: it fails past the image's end and on one chosen sector, which lets a
  // case provoke a read error without changing the image. With no sector chosen the comparison is
  // false for any lba.
  const SonyZN::BAM2SectorReader read = [&](u32 lba, u8* out) {
    if (lba >= frames || lba == failing_lba)
      return false;
    std::memcpy(out, &iso[static_cast<size_t>(lba) * 2048], 2048);
    return true;
  };
  SonyZN::BAM2CDVolume local;
  Error error;
  // Success becomes an empty string, so a table can hold the expected result and the expected
  // message in one field.
  return SonyZN::ReadBAM2CDVolume(read, frames, volume ? volume : &local, &error) ? "" : error.GetDescription();
}

TEST(BAM2Media, TheISOWalkFindsTheFilesOrSaysWhatIsWrong)
{
  const std::vector<u8>& good = GetMedia().iso;
  ASSERT_FALSE(good.empty());
  SonyZN::BAM2CDVolume volume;
  ASSERT_EQ(WalkISO(good, std::nullopt, &volume), "");
  EXPECT_EQ(volume.label, TestSupport::BAM2_VOLUME_LABEL);
  const std::vector<u32> sizes = CDSizes();
  for (u32 i = 0; i < SonyZN::BAM2_CD_FILES; i++)
  {
    EXPECT_EQ(volume.files[i].size, sizes[i]) << i;
    // The volume's sector number is compared with the extent in the file's own directory record,
    // found here by an independent search.
    EXPECT_EQ(volume.files[i].lba, Get32(good, FindISORecord(good, fmt::format("{:03}.;1", i)) + 2)) << i;
  }

  const u32 root_lba = Get32(good, PVD + 158);
  const u32 volume_sectors = Get32(good, PVD + 80);
  struct Case
  {
    const char* what;
    std::function<void(std::vector<u8>&)> patch;
    std::optional<u32> failing_lba;
    std::string message;
  };
  // The offsets follow ISO 9660: label at 40 and volume size at 80 in the descriptor, and length
  // at 0, extent at 2, size at 10 and name at 33 in a record. Byte 35 is thus the third digit,
  // which turns 001 into 000. File 7 has 4208 bytes and needs three sectors, so starting it in the
  // last one runs past the volume. The last row must pass: NULs count as label padding.
  const Case cases[] = {
    {"no primary descriptor", [](auto& iso) { iso[PVD] = 2; }, {},
     "Bust a Move 2 CD-ROM is missing a valid ISO9660 primary volume descriptor."},
    {"another label", [](auto& iso) { std::memcpy(&iso[PVD + 40 + 23], "USA  ", 5); }, {},
     "Bust a Move 2 CD-ROM has unexpected ISO9660 volume label 'BUST_A_MOVE_2_ARCADE95_USA'."},
    {"empty volume", [](auto& iso) { Put32(iso, PVD + 80, 0); }, {},
     "Bust a Move 2 CD-ROM has an invalid ISO9660 root directory record."},
    {"root past the volume", [&](auto& iso) { Put32(iso, PVD + 156 + 2, volume_sectors); }, {},
     "Bust a Move 2 CD-ROM root directory lies outside the ISO9660 volume."},
    {"unreadable root", {}, root_lba, "Bust a Move 2 CD-ROM failed reading root directory sector 0."},
    {"short record", [](auto& iso) { iso[FindISORecord(iso, "003.;1")] = 33; }, {},
     "Bust a Move 2 CD-ROM contains an invalid ISO9660 directory record."},
    {"duplicate", [](auto& iso) { iso[FindISORecord(iso, "001.;1") + 35] = '0'; }, {},
     "Bust a Move 2 CD-ROM contains duplicate PCM file '000.;1'."},
    {"odd size", [](auto& iso) { Put32(iso, FindISORecord(iso, "007.;1") + 10, 4098); }, {},
     "Bust a Move 2 CD-ROM PCM file '007.;1' has an invalid extent or size."},
    {"extent past the volume", [&](auto& iso) { Put32(iso, FindISORecord(iso, "007.;1") + 2, volume_sectors - 1); },
     {}, "Bust a Move 2 CD-ROM PCM file '007.;1' has an invalid extent or size."},
    {"file 27 instead of 26", [](auto& iso) { iso[FindISORecord(iso, "026.;1") + 35] = '7'; }, {},
     "Bust a Move 2 CD-ROM contains 26 PCM files; expected 27 (000.;1 through 026.;1)."},
    {"label padded with NULs", [](auto& iso) { std::memset(&iso[PVD + 40 + 28], 0, 4); }, {}, ""},
  };
  for (const Case& c : cases)
  {
    // A fresh copy per row keeps the damages apart, so the message belongs to one cause.
    std::vector<u8> iso = good;
    if (c.patch)
      c.patch(iso);
    EXPECT_EQ(WalkISO(iso, c.failing_lba), c.message) << c.what;
  }
}

TEST(BAM2Media, FileNamesAreThreeDigitsBelow27WithVersionOne)
{
  // An accepted name gives its number, anything else -1. The list covers the first and last valid
  // number, the next one up, a letter, another version, a missing dot and a fourth digit. The
  // length is passed separately, as in a directory record, where the identifier has no terminator.
  const std::pair<const char*, int> cases[] = {{"000.;1", 0}, {"026.;1", 26}, {"027.;1", -1}, {"00A.;1", -1},
                                               {"000.;2", -1}, {"000;1", -1},  {"0000.;1", -1}};
  for (const auto& [name, index] : cases)
    EXPECT_EQ(SonyZN::ParseBAM2CDFileName(name, static_cast<u32>(std::strlen(name))), index) << name;
}

// --- FAT32 walk -------------------------------------------------------------------------------------------

constexpr size_t PARTITION = 2048 * 512;

std::string WalkDisk(const std::vector<u8>& disk, std::optional<u32> failing_lba = std::nullopt,
                     SonyZN::BAM2DiskVolume* volume = nullptr)
{
  const u32 blocks = static_cast<u32>(disk.size() / 512);
  // The hard-disk counterpart of the ISO reader, with 512-byte sectors instead of 2048-byte ones.
  const SonyZN::BAM2SectorReader read = [&](u32 lba, u8* out) {
    if (lba >= blocks || lba == failing_lba)
      return false;
    std::memcpy(out, &disk[static_cast<size_t>(lba) * 512], 512);
    return true;
  };
  SonyZN::BAM2DiskVolume local;
  Error error;
  return SonyZN::ReadBAM2DiskVolume(read, blocks, volume ? volume : &local, &error) ? "" : error.GetDescription();
}

// Where the partitioned disk keeps its FAT and root directory (root cluster 2, one sector per cluster).
struct DiskLayout
{
  u32 reserved, fats, fat_size;

  // Byte offset of a cluster's entry in the first FAT: past the partition start and the reserved
  // sectors, 4 bytes per cluster.
  size_t FATEntry(u32 cluster) const { return (2048 + reserved) * size_t{512} + cluster * 4; }
  // Data clusters are numbered from 2, so cluster 2 is the first sector after the FAT copies. With
  // one sector per cluster the rest is a plain addition.
  u32 ClusterLBA(u32 cluster) const { return 2048 + reserved + fats * fat_size + cluster - 2; }
  // The root directory entry of "nnn.4", following the root's cluster chain.
  size_t Entry(const std::vector<u8>& disk, u32 index) const
  {
    // The 11 characters of a short directory name: eight for the base and three for the extension,
    // filled with blanks and without the dot. 007.4 becomes "007", five blanks, "4" and two
    // blanks.
    const std::string name = fmt::format("{:03}     4  ", index);
    // The top four bits of a FAT32 entry are not part of the cluster number and are masked off.
    // Values from 0x0FFFFFF8 up end the chain.
    for (u32 cluster = 2; cluster >= 2 && cluster < 0x0FFFFFF8; cluster = Get32(disk, FATEntry(cluster)) & 0x0FFFFFFF)
    {
      for (size_t pos = size_t{ClusterLBA(cluster)} * 512; pos < (ClusterLBA(cluster) + 1) * size_t{512}; pos += 32)
      {
        if (std::memcmp(&disk[pos], name.data(), 11) == 0)
          return pos;
      }
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }
  static u32 FirstCluster(const std::vector<u8>& disk, size_t entry)
  {
    // The first cluster is split in a directory entry: its high half is at bytes 20 and 21, its
    // low half at 26 and 27.
    return (static_cast<u32>(disk[entry + 21]) << 24) | (disk[entry + 20] << 16) | (disk[entry + 27] << 8) |
           disk[entry + 26];
  }
};

DiskLayout Layout(const std::vector<u8>& disk)
{
  const u8* boot = &disk[PARTITION];
  DiskLayout layout;
  // Byte offsets in the FAT32 boot sector: reserved sectors at 14, the number of FATs at 16,
  // sectors per FAT at 36.
  layout.reserved = boot[14] | (boot[15] << 8);
  layout.fats = boot[16];
  std::memcpy(&layout.fat_size, boot + 36, 4);
  return layout;
}

TEST(BAM2Media, TheFAT32WalkFindsTheFilesOrSaysWhatIsWrong)
{
  const Media& media = GetMedia();
  const std::vector<u8>& good = media.partitioned;
  ASSERT_FALSE(good.empty());
  SonyZN::BAM2DiskVolume volume;
  ASSERT_EQ(WalkDisk(good, std::nullopt, &volume), "");
  const std::vector<u32> sizes = HDDSizes();
  for (u32 i = 0; i < SonyZN::BAM2_HDD_FILES; i++)
  {
    EXPECT_EQ(volume.files[i].size, sizes[i]) << i;
    // With 512-byte clusters the chain has the size rounded up: 4208 bytes take 9 clusters.
    EXPECT_EQ(volume.files[i].clusters.size(), (sizes[i] + 511) / 512) << i;
  }
  EXPECT_EQ(WalkDisk(media.superfloppy), "") << "the boot sector at LBA 0";

  const DiskLayout layout = Layout(good);
  const u32 total = Get32(good, PARTITION + 32);
  // Where the data area begins, in sectors from the start of the partition. A total of one sector
  // more than this leaves a single data sector, too little for a cluster of two.
  const u32 data_offset = layout.reserved + layout.fats * layout.fat_size;
  struct Case
  {
    const char* what;
    std::function<void(std::vector<u8>&)> patch;
    std::optional<u32> failing_lba;
    std::string message;
  };
  const std::string no_volume = "Bust a Move 2 HDD does not contain the expected FAT32 volume.";
  // Byte 450 is the partition type and byte 22 of the boot sector the 16-bit FAT size, which is 0
  // on FAT32. In a directory entry the size is at 28. 4104 is 8 more than a multiple of 16, and
  // cluster 1 lies below the first valid number, 2. Changing 038 to 008 makes a duplicate, so one
  // name is missing and the count is 38 of 39. The last two rows break a chain at its first link,
  // by a loop and by an early end mark.
  const Case cases[] = {
    {"unreadable sector 0", {}, 0, "Bust a Move 2 HDD could not read sector 0."},
    {"no partition entry", [](auto& disk) { disk[446 + 4] = 0x83; }, {}, no_volume},
    {"unreadable boot sector", {}, 2048, no_volume},
    {"FAT16 boot sector", [](auto& disk) { Put16(disk, PARTITION + 22, 1); }, {}, no_volume},
    {"no reserved sectors", [](auto& disk) { Put16(disk, PARTITION + 14, 0); }, {},
     "Bust a Move 2 HDD has invalid FAT32 geometry."},
    {"past the end", [&](auto& disk) { Put32(disk, PARTITION + 32, total + 1); }, {},
     "Bust a Move 2 HDD FAT32 volume extends past the end of the CHD."},
    {"FAT over the volume", [&](auto& disk) { Put32(disk, PARTITION + 36, total); }, {},
     "Bust a Move 2 HDD FAT32 data area is invalid."},
    {"no whole cluster",
     [&](auto& disk) {
       disk[PARTITION + 13] = 2;
       Put32(disk, PARTITION + 32, data_offset + 1);
     },
     {}, "Bust a Move 2 HDD FAT32 data area contains no clusters."},
    {"unreadable root", {}, layout.ClusterLBA(2), "Bust a Move 2 HDD root-directory read failed."},
    {"size not a multiple of 16", [&](auto& disk) { Put32(disk, layout.Entry(disk, 7) + 28, 4104); }, {},
     "Bust a Move 2 HDD PCM file 007.4 has an invalid size or cluster."},
    {"cluster 1", [&](auto& disk) { Put16(disk, layout.Entry(disk, 8) + 26, 1); }, {},
     "Bust a Move 2 HDD PCM file 008.4 has an invalid size or cluster."},
    {"a duplicate name", [&](auto& disk) { disk[layout.Entry(disk, 38) + 1] = '0'; }, {},
     "Bust a Move 2 HDD contains 38 of 39 expected PCM files."},
    {"chain into itself",
     [&](auto& disk) {
       const u32 first = DiskLayout::FirstCluster(disk, layout.Entry(disk, 3));
       Put32(disk, layout.FATEntry(first), first);
     },
     {}, "Bust a Move 2 HDD PCM file 003.4 has an invalid FAT chain."},
    {"chain ends early",
     [&](auto& disk) {
       const u32 first = DiskLayout::FirstCluster(disk, layout.Entry(disk, 3));
       Put32(disk, layout.FATEntry(first), 0x0FFFFFFF);
     },
     {}, "Bust a Move 2 HDD PCM file 003.4 has an invalid FAT chain."},
  };
  for (const Case& c : cases)
  {
    std::vector<u8> disk = good;
    if (c.patch)
      c.patch(disk);
    EXPECT_EQ(WalkDisk(disk, c.failing_lba), c.message) << c.what;
  }
}

// --- Mounts through the CHDs ------------------------------------------------------------------------------

TEST(BAM2Media, MountsCheckTheCHDBeforeTheVolume)
{
  const Media& media = GetMedia();
  TestSupport::TempDir dir;
  // Writes a CD image of zero sectors with the given layout and track text. Its content is blank,
  // so a message about the layout or the track shows that the check came before the volume was
  // read. A frame is 2448 bytes: 2352 of sector and 96 of subcode.
  const auto cd_chd = [&](const std::string& name, const TestSupport::ChdOptions& options,
                          const std::vector<TestSupport::ChdMetadata>& metadata) {
    std::vector<u8> frames(media.iso.size() / 2048 * 2448);
    const std::string path = dir.File(name);
    TestSupport::WriteBytes(path, TestSupport::WriteChd(options, frames, metadata).file);
    return path;
  };
  const auto track = [](const std::string& text) {
    return std::vector<TestSupport::ChdMetadata>{TestSupport::ChdMetadata::Text(TestSupport::ChdTag("CHT2"), text)};
  };
  TestSupport::ChdOptions raw;
  // Units of 2352 bytes leave out the subcode, eight of them to a hunk. That differs from the
  // 2448-byte frames of the accepted image.
  raw.hunkbytes = 2352 * 8;
  raw.unitbytes = 2352;
  const std::string mode1 = "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:100 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
  struct Case
  {
    std::string path;
    std::string message;
  };
  // The rows follow the order of the checks: the file opens, its frame layout fits, it has track
  // metadata, the track is a single MODE1_RAW one without a pregap and with the full set of
  // fields, and then the volume is walked. The blank image passes up to that last step.
  const Case cd_cases[] = {
    {dir.File("missing.chd"), "Failed to open Bust a Move 2 CD-ROM CHD 'missing.chd': "},
    {cd_chd("raw.chd", raw, track(mode1)), "Bust a Move 2 CD-ROM CHD 'raw.chd' has an unsupported frame layout."},
    {cd_chd("untracked.chd", {}, {}), "Bust a Move 2 CD-ROM CHD 'untracked.chd' is missing track metadata: "},
    {cd_chd("mode2.chd", {}, track("TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:100 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE "
                                   "POSTGAP:0")),
     "Bust a Move 2 CD-ROM CHD 'mode2.chd' does not contain the expected single MODE1_RAW track."},
    {cd_chd("pregap.chd", {}, track("TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:100 PREGAP:150 PGTYPE:MODE1 "
                                    "PGSUB:NONE POSTGAP:0")),
     "Bust a Move 2 CD-ROM CHD 'pregap.chd' does not contain the expected single MODE1_RAW track."},
    {cd_chd("short.chd", {}, track("TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:100")),
     "Bust a Move 2 CD-ROM CHD 'short.chd' does not contain the expected single MODE1_RAW track."},
    {cd_chd("blank.chd", {}, track(mode1)),
     "Bust a Move 2 CD-ROM is missing a valid ISO9660 primary volume descriptor."},
    {media.cdPath, ""},
  };
  for (const Case& c : cd_cases)
  {
    SonyZN::BAM2Board board;
    Error error;
    const bool mounted = SonyZN::MountBAM2CDROM(board, c.path, &error);
    EXPECT_EQ(mounted, c.message.empty()) << c.path;
    // Just the beginning is compared, because some messages go on with a reason text after the
    // colon. For the row that mounts, the prefix is empty.
    EXPECT_EQ(error.GetDescription().substr(0, c.message.size()), c.message) << c.path;
  }

  const Case hdd_cases[] = {
    {media.cdPath, "Arcade hard-disk CHD 'bam2a.chd' is missing hard-disk geometry metadata: "},
    {media.hddPath, ""},
  };
  for (const Case& c : hdd_cases)
  {
    SonyZN::BAM2Board board;
    Error error;
    EXPECT_EQ(SonyZN::MountBAM2HardDisk(board, c.path, &error), c.message.empty()) << c.path;
    EXPECT_EQ(error.GetDescription().substr(0, c.message.size()), c.message) << c.path;
  }
}

// --- The board ---------------------------------------------------------------------------------------------

class BAM2BoardTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    CPU::g_state = {};
    TimingEvents::Reset();
    // The lamp outputs are kept by this module, so it is started before a board exists and is shut
    // down after the board is gone.
    Arcade::Output::Initialize("bam2", "zn1");
  }
  void TearDown() override
  {
    SonyZN::Shutdown();
    Arcade::Output::Shutdown();
  }

  // Sets the board up on the CD-ROM or the hard disk; its stream state.
  SonyZN::BAM2Stream& Boot(bool cdrom)
  {
    const Media& media = GetMedia();
    BIOS::Image bios;
    bios.data.assign(0x80000, 0);
    SonyZN::BustAMove2Content content{.setName = cdrom ? "bam2a" : "bam2",
                                      .bankedRom = std::vector<u8>(0x2C00000, 0x33),
                                      .mediaPath = cdrom ? media.cdPath : media.hddPath,
                                      .isCDROM = cdrom};
    Error error;
    // A fatal assertion cannot be used in a function that returns a value, so a failed set-up is
    // recorded here and the test goes on.
    EXPECT_TRUE(SonyZN::InitializeBustAMove2(bios, std::move(content), m_dir.File("nvram"), &error))
      << error.GetDescription();
    // The reference is into the installed board. Tests that start several boards take a new one
    // from each call.
    return Stream();
  }
  static SonyZN::BoardState& Board() { return *SonyZN::GetInstalledBoard(); }
  static SonyZN::BAM2Stream& Stream() { return Board().bam2->stream; }

  // The registers are 16 bits wide and lie two bytes apart, so register 3 is at H8 + 6.
  static void WriteRegister(u32 reg, u16 value) { SonyZN::WriteEXP3(2, H8 + reg * 2 - EXP3, value); }
  static u16 ReadRegister(u32 reg) { return static_cast<u16>(SonyZN::ReadEXP3(2, H8 + reg * 2 - EXP3)); }
  // A command is two writes to the same register: the first word is held as pending, the second is
  // its argument. In these tests 0x81 selects a track, 0x82 plays, 0x83 stops and 0x86 sets the
  // attenuation.
  static void Command(u16 command, u16 argument)
  {
    WriteRegister(1, command);
    WriteRegister(1, argument);
  }
  static std::pair<s32, s32> Sample()
  {
    s32 left = 0, right = 0;
    SonyZN::MixSoundBoardAudio(&left, &right);
    return {left, right};
  }
  // The per-frame update does the work that is not tied to a sample: it refills the ring from the
  // disc and counts towards status bit 2. Long runs therefore have to mix both calls.
  static void Frames(u32 count)
  {
    for (u32 i = 0; i < count; i++)
      SonyZN::UpdateFrame();
  }

  static std::vector<u8> SaveState()
  {
    // Larger than the section; the vector is then cut to what was written, so the end of the
    // buffer is the end of the section.
    std::vector<u8> buffer(0x30000);
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
    EXPECT_TRUE(SonyZN::DoBAM2State(sw));
    buffer.resize(sw.GetPosition());
    return buffer;
  }
  static bool LoadState(std::vector<u8> buffer)
  {
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
    return SonyZN::DoBAM2State(sw);
  }

  TestSupport::TempDir m_dir;
};

TEST_F(BAM2BoardTest, CommandProtocolFollowsTheBoardsRules)
{
  struct Step
  {
    u16 reg;
    u16 value;
  };
  struct Case
  {
    const char* what;
    bool cdrom;
    std::vector<Step> steps;
    u16 track;
    u64 start;
    u64 end;
    u16 status;
  };
  const u64 cd5 = CD_LONG_SIZE;
  // The quarters of file 0 are 4096 bytes each, so its second one runs from 4096 to 8192.
  const u64 hdd0_quarter = 16384 / 4;
  // Arguments count from 0 and tracks from 1. The disk has 39 files in 4 quarters: argument 39 is
  // file 0 again in its second quarter, and 156 = 39 * 4 is the first value past the end. A
  // command word sent twice stays pending and takes the next word as argument, except for 0x85,
  // whose second word is the argument. A rejected select clears the track but leaves the limits of
  // the one before, here (4096 + 32) / 4 = 1032. Status bit 0 reports the rejection.
  const Case cases[] = {
    {"CD select 5", true, {{1, 0x81}, {1, 4}}, 5, 0, cd5, 0},
    {"repeated command word", true, {{1, 0x81}, {1, 0x81}, {1, 4}}, 5, 0, cd5, 0},
    {"0x0081 after 0x81 is a repeated word", true, {{1, 0x81}, {1, 0x0081}}, 0, 0, 0, 0},
    {"0x85 is not repeated", true, {{1, 0x85}, {1, 0x85}, {1, 0x81}, {1, 4}}, 5, 0, cd5, 0},
    {"CD rejects 27", true, {{1, 0x81}, {1, 27}}, 0, 0, 0, 1},
    {"HDD 40 is file 0's second quarter", false, {{1, 0x81}, {1, 39}}, 40, hdd0_quarter, 2 * hdd0_quarter, 0},
    {"HDD rejects 156", false, {{1, 0x81}, {1, 156}}, 0, 0, 0, 1},
    {"a rejected track deselects", false, {{1, 0x81}, {1, 2}, {1, 0x81}, {1, 200}}, 0, 0, (4096 + 32) / 4, 1},
    {"query 28 on the CD", true, {{1, 0x87}, {1, 28}}, 0, 0, 0, 0},
    {"query 28 on the HDD", false, {{1, 0x87}, {1, 28}}, 0, 0, 0, 1},
    {"query 27 on the HDD", false, {{1, 0x87}, {1, 27}}, 0, 0, 0, 0},
    {"query 0x7F", true, {{1, 0x87}, {1, 0x7F}}, 0, 0, 0, 1},
    {"a register 2 write clears", true, {{1, 0x87}, {1, 0x7F}, {2, 0}}, 0, 0, 0, 0},
    {"an accepted argument clears", true, {{1, 0x87}, {1, 0x7F}, {1, 0x86}, {1, 0x40}}, 0, 0, 0, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A new board per row, because status, pending command and track limits would carry over.
    SonyZN::BAM2Stream& s = Boot(c.cdrom);
    for (const Step& step : c.steps)
      WriteRegister(step.reg, step.value);
    EXPECT_EQ(s.currentTrack, c.track);
    EXPECT_EQ(s.start, c.start);
    EXPECT_EQ(s.end, c.end);
    EXPECT_EQ(ReadRegister(2), c.status);
    SonyZN::Shutdown();
  }
}

TEST_F(BAM2BoardTest, PlayRestartsAFinishedOrPlayedTrackAndStatusBit2Follows100Frames)
{
  SonyZN::BAM2Stream& s = Boot(true);
  Command(0x86, 127);
  Command(0x81, 4);
  Command(0x82, 0);
  EXPECT_TRUE(s.streamActive);
  // Playing reads the first 4096 bytes into the ring at once, before any frame update.
  EXPECT_EQ(s.position, 4096u);
  // The status is read before the update, so the loop sees bit 2 clear after up to 99 updates.
  // Taking 100 samples a frame uses 40000 of the track's 200000 bytes, so the track does not end
  // meanwhile.
  for (u32 frame = 1; frame <= 100; frame++)
  {
    EXPECT_EQ(ReadRegister(2) & 4, 0) << frame;
    Frames(1);
    for (u32 i = 0; i < 100; i++)
      Sample();
  }
  EXPECT_EQ(ReadRegister(2), 4) << "bit 2 exactly 100 frames after the play";
  // A write to the status register clears the bit, whatever value is written here.
  WriteRegister(2, 0);
  EXPECT_EQ(ReadRegister(2), 0);

  // Selecting the playing track changes nothing; playing it again starts it over.
  const u64 position = s.position;
  Command(0x81, 4);
  EXPECT_EQ(s.position, position);
  Command(0x82, 0);
  EXPECT_EQ(s.position, 4096u);
  EXPECT_EQ(s.played, 0u);
  EXPECT_EQ(Sample().first, TestSupport::BAM2Sample(CD_LONG_FILE, 0));

  // Stop keeps the position; an invalid track still counts down the status bit.
  Command(0x83, 0);
  EXPECT_FALSE(s.streamActive);
  EXPECT_EQ(Sample(), std::make_pair(0, 0));
  Command(0x81, 26);
  // Argument 30 is past the 27 CD tracks and drops the valid selection made just before. Play then
  // has no track to stream, yet the 100-frame count runs.
  Command(0x81, 30);
  Command(0x82, 0);
  EXPECT_FALSE(s.streamActive);
  Frames(99);
  EXPECT_EQ(ReadRegister(2) & 4, 0);
  Frames(1);
  EXPECT_EQ(ReadRegister(2) & 4, 4);
}

// The stream is the file's samples times attenuation / 127, sample for sample, across the ring's wrap;
// then the track ends and the audio step turns the stream off.
TEST_F(BAM2BoardTest, TheStreamIsTheFilesSamplesScaledAcrossTheRingWrap)
{
  // The argument is what the command gets, while file and first_sample say where the expected data
  // begins. In the disk row argument 5 + 39 = 44 is the second quarter of file 5, which starts at
  // byte 160000, or stereo sample 40000.
  struct Case
  {
    bool cdrom;
    u16 argument;
    u32 file;
    u32 first_sample;
    u32 samples;
    u8 attenuation;
  };
  const Case cases[] = {
    {true, CD_LONG_FILE, CD_LONG_FILE, 0, CD_LONG_SIZE / 4, 100},
    {false, HDD_LONG_FILE + SonyZN::BAM2_HDD_FILES, HDD_LONG_FILE, HDD_LONG_SIZE / 16, HDD_LONG_SIZE / 16, 64},
    {true, 0, 0, 0, 4096 / 4, 127},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.argument);
    SonyZN::BAM2Stream& s = Boot(c.cdrom);
    Command(0x86, c.attenuation);
    Command(0x81, c.argument);
    Command(0x82, 0);
    u32 n = 0;
    u32 mismatches = 0;
    bool wrapped = false;
    // Runs 2000 samples past the end so that the silence after the track is checked too. Stopping
    // at ten mismatches keeps a broken stream from flooding the log; the limit is looked at once
    // per frame.
    while (n < c.samples + 2000 && mismatches < 10)
    {
      Frames(1);
      // 44100 samples a second at 60 frames a second make 735 per frame.
      for (u32 i = 0; i < 735; i++)
      {
        const auto [left, right] = Sample();
        // The file interleaves left and right 16-bit values, so stereo sample k is at indices 2k
        // and 2k + 1. The product is formed before the division by 127, which drops the fraction
        // towards zero; with an attenuation of 127 the samples come out unchanged.
        const s32 want_left = n < c.samples ? TestSupport::BAM2Sample(c.file, 2 * (c.first_sample + n)) : 0;
        const s32 want_right = n < c.samples ? TestSupport::BAM2Sample(c.file, 2 * (c.first_sample + n) + 1) : 0;
        if (left != want_left * c.attenuation / 127 || right != want_right * c.attenuation / 127)
        {
          ADD_FAILURE() << "sample " << n << ": " << left << "," << right;
          mismatches++;
        }
        // A stereo sample is 4 bytes, so the first one already moves the read position to 4. A
        // smaller value later means that it went round the ring.
        wrapped = wrapped || s.readPosition < 4;
        n++;
      }
    }
    EXPECT_FALSE(s.streamActive) << "the track has ended";
    EXPECT_EQ(s.played, u64{c.samples} * 4);
    // The long tracks have to wrap and the 4096-byte one must not, which shows that the comparison
    // above really covered both cases.
    EXPECT_EQ(wrapped, c.samples * 4 > SonyZN::BAM2_RING_SIZE);
    SonyZN::Shutdown();
  }
}

TEST_F(BAM2BoardTest, TheTestLatchMutesWithoutDrainingAndAShortRingIsSilence)
{
  SonyZN::BAM2Stream& s = Boot(true);
  Command(0x86, 127);
  Command(0x81, 4);
  Command(0x82, 0);
  const s32 first = Sample().first;
  EXPECT_EQ(first, TestSupport::BAM2Sample(CD_LONG_FILE, 0));

  Board().bam2TestLatch = 1;
  const u32 fill = s.fill;
  EXPECT_EQ(Sample(), std::make_pair(0, 0));
  EXPECT_EQ(s.fill, fill) << "muted, not drained";
  Board().bam2TestLatch = 0;
  // Index 2 is the left value of the second stereo sample: the muted call in between used up
  // nothing.
  EXPECT_EQ(Sample().first, TestSupport::BAM2Sample(CD_LONG_FILE, 2));

  // Three bytes left with the track unfinished: silence, the stream stays on.
  s.fill = 3;
  s.writePosition = (s.readPosition + 3) & (SonyZN::BAM2_RING_SIZE - 1);
  EXPECT_EQ(Sample(), std::make_pair(0, 0));
  EXPECT_TRUE(s.streamActive);
}

TEST_F(BAM2BoardTest, RegistersReadBackByLaneAndA32BitWriteTakesRegisterZeroFirst)
{
  SonyZN::BAM2Stream& s = Boot(true);
  // The low half 0x0081 goes to register 0, whose low nibble is the ROM bank, and the high half
  // 0x0082 to register 1, where it becomes a pending command.
  SonyZN::WriteEXP3(4, H8 - EXP3, 0x00820081);
  EXPECT_EQ(Board().bankRegister, 1);
  EXPECT_EQ(s.h8[0], 0x0081);
  EXPECT_TRUE(s.commandPending);
  EXPECT_EQ(s.pendingCommand, 0x0082);
  SonyZN::WriteEXP3(1, H8 + 1 - EXP3, 0x07);
  EXPECT_EQ(Board().bankRegister, 1) << "the high byte keeps the bank's low nibble";
  // Register 0 goes from 0x0081 to 0x0781 by the write to its high byte and to 0x0713 by this one.
  // The bank follows the low nibble, 3, and the 32-bit read shows register 1 above it.
  SonyZN::WriteEXP3(1, H8 - EXP3, 0x13);
  EXPECT_EQ(Board().bankRegister, 3);
  EXPECT_EQ(SonyZN::ReadEXP3(4, H8 - EXP3), 0x00820713u);
  EXPECT_EQ(SonyZN::ReadEXP3(1, H8 + 1 - EXP3), 0x07u);
  EXPECT_EQ(SonyZN::ReadEXP3(4, H8 + 6 - EXP3), 0xFFFFFFFFu) << "past the last register";
}

TEST_F(BAM2BoardTest, LampPortRegistersFourteenOutputsAndDrivesTheSelectedGroup)
{
  Boot(true);
  // Collects the outputs by name, so that the checks do not depend on their order in the snapshot.
  const auto values = [] {
    std::map<std::string, s32> map;
    for (const Arcade::Output::OutputEntry& entry : Arcade::Output::TakeSnapshot().entries)
      map[entry.name] = entry.value;
    return map;
  };
  EXPECT_TRUE(values().empty());
  // Group 1 with bits 1 and 7 low: "1p_buttons_lamp" and "lay_lamp" lit.
  WriteRegister(3, 0x7D);
  std::map<std::string, s32> lit = values();
  EXPECT_EQ(lit.size(), 14u);
  EXPECT_EQ(lit["1p_buttons_lamp"], 1);
  EXPECT_EQ(lit["lay_lamp"], 1);
  EXPECT_EQ(lit["1p_jammar"], 0);
  // Group 0 with bit 7 low: "cd_lamp".
  WriteRegister(3, 0x7E);
  lit = values();
  EXPECT_EQ(lit["cd_lamp"], 1);
  EXPECT_EQ(lit["halogen_light_1"], 0);
  EXPECT_EQ(lit["1p_buttons_lamp"], 1) << "the other group keeps its values";
}

TEST_F(BAM2BoardTest, AStateMidTrackContinuesIdenticallyAndAForeignOrBrokenOneIsRefused)
{
  SonyZN::BAM2Stream& s = Boot(true);
  Command(0x86, 90);
  Command(0x81, 4);
  Command(0x82, 0);
  const auto run = [] {
    std::vector<s32> out;
    // 60 frames of 735 samples are 44100. The track has 200000 / 4 = 50000, so the state is taken
    // 5900 samples before its end, and the compared run covers both the rest of the music and the
    // stop.
    for (u32 frame = 0; frame < 60; frame++)
    {
      SonyZN::UpdateFrame();
      for (u32 i = 0; i < 735; i++)
        out.push_back(Sample().first);
    }
    return out;
  };
  run();
  const std::vector<u8> state = SaveState();
  const std::vector<s32> after = run();
  ASSERT_TRUE(LoadState(state));
  EXPECT_EQ(run(), after);

  // A broken invariant: the write position no longer follows the fill.
  std::vector<u8> broken = state;
  // The fill is the last field of the section, 4 bytes long. Flipping bit 2 moves it by one stereo
  // sample while the write position stays, which breaks the agreement between them.
  const size_t fill_offset = broken.size() - 4;
  u32 fill;
  std::memcpy(&fill, &broken[fill_offset], 4);
  fill ^= 4;
  std::memcpy(&broken[fill_offset], &fill, 4);
  // Taken just before the load, so that a refusal which had already overwritten part of the stream
  // would show.
  const u64 position = s.position;
  EXPECT_FALSE(LoadState(broken));
  EXPECT_EQ(s.position, position) << "a refused state changes nothing";

  SonyZN::Shutdown();
  // The same board with the other medium: the state itself is intact, so the refusal comes from
  // the mismatch with the mounted media.
  Boot(false);
  EXPECT_FALSE(LoadState(state)) << "a CD-ROM state on the hard disk";
}

} // namespace
