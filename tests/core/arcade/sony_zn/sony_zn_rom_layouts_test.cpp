// The ZN BIOS load and the ROM copy layouts of the content loaders.
#include "core/arcade/sony_zn/sony_zn.h"
#include "core/arcade/sony_zn/sony_zn_rom_layouts.h"

#include "core/bios.h"

#include "common/error.h"

#include "core/arcade/archive_writer.h"
#include "support/temp_dir.h"

#include "sony_zn_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Checks that the BIOS loader picks an entry by variant and size, and that the ROM copy loaders
// either place bytes exactly or refuse with an exact message. The BIOS test writes a zip into a
// temporary folder, describes its members with ROM entries, and compares the loaded image and
// digest with the source bytes. The layout tests call the loaders directly on in-memory buffers,
// with no archive involved. Error texts are compared in full, so rewording a loader message breaks
// these tests.
constexpr u32 BIOS_SIZE = 524288;

// The default size is the full 512 KiB; passing another size gives an entry whose definition the
// loader must refuse.
ArcadeDatabase::ROMEntry BIOSEntry(std::string name, std::string variant, u32 size = BIOS_SIZE)
{
  ArcadeDatabase::ROMEntry rom;
  rom.region = "maincpu:rom";
  rom.name = std::move(name);
  rom.variant = std::move(variant);
  rom.size = size;
  return rom;
}

// The byte at i is (i * 7 + seed) modulo 256. Since 7 is odd, 256 neighbouring bytes all differ,
// so a copy that is shifted by a few bytes shows up, and two seeds give images that differ at each
// position.
std::vector<u8> Pattern(u32 size, u8 seed)
{
  std::vector<u8> data(size);
  for (u32 i = 0; i < size; i++)
    data[i] = static_cast<u8>(i * 7 + seed);
  return data;
}

std::string MD5Sum(const std::string& path)
{
  return ArcadeTest::HashWithTool("md5sum", path);
}

// Two lowercase digits per byte, zero-padded, so the text can be compared directly with what
// md5sum prints.
std::string Hex(const BIOS::Hash& hash)
{
  std::string text;
  for (u8 byte : hash)
    text += fmt::format("{:02x}", byte);
  return text;
}

// Both members have the full size and differ only in seed, so the returned bytes tell which entry
// was chosen.
TEST(SonyZNBIOSTest, TakesTheFirstMatchingMaincpuEntry)
{
  TestSupport::TempDir dir;
  const std::string archive = dir.File("bios.zip");
  const std::vector<u8> plain = Pattern(BIOS_SIZE, 1);
  const std::vector<u8> japan = Pattern(BIOS_SIZE, 2);
  ASSERT_TRUE(ArcadeTest::WriteZip(archive, {{"plain.bin", plain}, {"japan.bin", japan}}));

  ArcadeDatabase::FirmwareEntry firmware;
  firmware.id = "coh1000c";
  firmware.roms = {BIOSEntry("plain.bin", "w"), BIOSEntry("japan.bin", "j")};

  struct Case
  {
    std::string variant;
    const std::vector<u8>* expected;
  };
  // "j" skips the first entry, an empty variant takes the first entry although that one is marked
  // "w", and "J" finds nothing because the match is case-sensitive.
  for (const Case& c : {Case{"j", &japan}, Case{"", &plain}, Case{"J", nullptr}})
  {
    Error error;
    const std::optional<BIOS::Image> image = SonyZN::LoadBIOS(archive, firmware, c.variant, &error);
    ASSERT_EQ(image.has_value(), c.expected != nullptr) << c.variant;
    if (image)
    {
      EXPECT_EQ(image->data, *c.expected) << c.variant;
    }
    else
    {
      // The text can hold a fixed 'J' because that is the one case in the list that expects no
      // image.
      EXPECT_EQ(error.GetDescription(), "Sony ZN firmware 'coh1000c' has no valid 'J' 512 KiB BIOS definition.");
    }
  }

  // The digest is the MD5 of the image.
  const std::string copy = dir.File("japan.bin");
  // The checksum tool reads from a path, so the expected bytes are written out as a plain file and
  // closed before hashing.
  FILE* file = fopen(copy.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fwrite(japan.data(), 1, japan.size(), file);
  fclose(file);
  EXPECT_EQ(Hex(SonyZN::LoadBIOS(archive, firmware, "j", nullptr)->hash), MD5Sum(copy));

  // A short first entry is not passed over for a later one.
  firmware.roms.insert(firmware.roms.begin(), BIOSEntry("short.bin", "", 262144));
  Error error;
  // The archive holds no short.bin, yet the error is about the definition: the entry's size is
  // checked before its member is looked up.
  EXPECT_FALSE(SonyZN::LoadBIOS(archive, firmware, "", &error));
  EXPECT_EQ(error.GetDescription(), "Sony ZN firmware 'coh1000c' has no valid '' 512 KiB BIOS definition.");

  // A missing member names the archive.
  firmware.roms = {BIOSEntry("absent.bin", "")};
  // This entry has the right size, so it passes the definition check and the failure comes from
  // reading the archive. The same error object is reused and must now hold the new text.
  EXPECT_FALSE(SonyZN::LoadBIOS(archive, firmware, "", &error));
  EXPECT_EQ(error.GetDescription(),
            fmt::format("Arcade ROM archive '{}' does not contain required ROM 'absent.bin'.", archive));
}

// The fixed names "rom.bin" and "bank" are the ones the expected error texts quote.
ArcadeDatabase::ROMEntry LayoutEntry(u32 offset, u32 interleave, u32 group, u32 skip, bool word_swap)
{
  ArcadeDatabase::ROMEntry rom;
  rom.name = "rom.bin";
  rom.region = "bank";
  rom.offset = offset;
  rom.interleave = interleave;
  rom.groupSize = group;
  rom.skip = skip;
  rom.wordSwap = word_swap;
  return rom;
}

TEST(SonyZNROMLayoutTest, CopiesOrRefusesEachLayout)
{
  using Loader = bool (*)(const ArcadeDatabase::ROMEntry&, std::span<const u8>, std::vector<u8>&, Error*);
  struct Case
  {
    Loader loader;
    ArcadeDatabase::ROMEntry rom;
    u32 data_size;
    u32 region_size;
    const char* error; // null: copied
  };
  // The first two rows put an empty ROM at offset 16 of a 16-byte region: the simple loader
  // accepts it, the Atlus loader reports it as out of range. Offset 14 with 4 bytes would end at
  // 18, past 16. The 5-byte QSound row has a valid interleave and group, so its odd length alone
  // causes the layout error.
  const Case cases[] = {
    {SonyZN::LoadSimpleROMRegion, LayoutEntry(16, 1, 1, 0, false), 0, 16, nullptr},
    {SonyZN::LoadAtlusROMRegion, LayoutEntry(16, 2, 1, 1, false), 0, 16, "Sony ZN Atlus ROM 'rom.bin' exceeds the 'bank' region."},
    {SonyZN::LoadSimpleROMRegion, LayoutEntry(0, 2, 1, 1, false), 4, 16,
     "Sony ZN ROM 'rom.bin' uses an unsupported simple-ROM load layout."},
    {SonyZN::LoadSimpleROMRegion, LayoutEntry(14, 1, 1, 0, false), 4, 16, "Sony ZN ROM 'rom.bin' exceeds the 'bank' region."},
    {SonyZN::LoadTaitoBankedROM, LayoutEntry(0, 2, 2, 1, false), 4, 16,
     "Sony ZN Taito ROM 'rom.bin' uses an unsupported banked-ROM layout."},
    {SonyZN::LoadEightingRaizingROMRegion, LayoutEntry(0, 4, 1, 1, false), 4, 16,
     "Sony ZN Eighting/Raizing ROM 'rom.bin' uses an unsupported load layout."},
    {SonyZN::LoadQSoundROMRegion, LayoutEntry(0, 2, 2, 0, true), 5, 16,
     "Sony ZN QSound ROM 'rom.bin' does not use the expected ROM_LOAD16_WORD_SWAP layout."},
    {SonyZN::LoadQSoundROMRegion, LayoutEntry(0, 1, 2, 0, true), 4, 16,
     "Sony ZN QSound ROM 'rom.bin' does not use the expected ROM_LOAD16_WORD_SWAP layout."},
    {SonyZN::LoadQSoundROMRegion, LayoutEntry(14, 2, 2, 0, true), 4, 16,
     "Sony ZN QSound ROM 'rom.bin' exceeds the 'bank' region."},
  };
  for (const Case& c : cases)
  {
    std::vector<u8> region(c.region_size, 0xEE);
    Error error;
    const std::vector<u8> data = Pattern(c.data_size, 3);
    // A row without an error text must succeed; the others must return false and leave their
    // message in the error.
    EXPECT_EQ(c.loader(c.rom, data, region, &error), c.error == nullptr) << c.rom.offset;
    if (c.error)
    {
      EXPECT_EQ(error.GetDescription(), c.error);
    }
  }
}

// Source byte n lands at 1 + 2n, so the last of 2,097,152 bytes lands at 4,194,303, the final
// index of the region. A bounds check that counted a full stride after the last byte would wrongly
// refuse this ROM.
TEST(SonyZNROMLayoutTest, InterleavedROMFillsItsRegionExactly)
{
  std::vector<u8> region(4 * 1024 * 1024, 0xFF);
  const std::vector<u8> data = Pattern(2 * 1024 * 1024, 5);
  ASSERT_TRUE(SonyZN::LoadAtlusROMRegion(LayoutEntry(1, 2, 1, 1, false), data, region, nullptr));
  // The last source byte is 0xFE, so it can be told from the 0xFF fill.
  EXPECT_EQ(region.back(), data.back());
  EXPECT_EQ(region[1], data[0]);
  EXPECT_EQ(region[0], 0xFF);
  EXPECT_EQ(region[region.size() - 2], 0xFF);
}

TEST(SonyZNROMLayoutTest, WordSwapSegmentsApplyInOrder)
{
  ArcadeDatabase::ROMEntry rom = LayoutEntry(0, 2, 0, 0, true);
  // The first segment writes 2, 1, 4, 3 at region offset 0. The second takes source bytes 5 and 6
  // from offset 4 and writes 6, 5 at region offset 2, over the 4, 3. Applied the other way round,
  // the result would keep 4, 3.
  rom.segments = {{"load", 0, 4, 0, 2, 0, true}, {"continue", 2, 2, 4, 2, 0, true}};
  const std::vector<u8> data = {1, 2, 3, 4, 5, 6};
  std::vector<u8> region(8, 0);
  ASSERT_TRUE(SonyZN::LoadQSoundROMRegion(rom, data, region, nullptr));
  EXPECT_EQ(region, (std::vector<u8>{2, 1, 6, 5, 0, 0, 0, 0}));

  // The entry still has wordSwap set, but the segment's own flag decides. The reported group of 2
  // also comes from the segment, as the entry's is 0.
  rom.segments = {{"load", 0, 4, 0, 2, 0, false}};
  Error error;
  EXPECT_FALSE(SonyZN::LoadQSoundROMRegion(rom, data, region, &error));
  EXPECT_EQ(error.GetDescription(), "Sony ZN QSound segmented ROM 'rom.bin' uses an unsupported load shape (group=2, "
                                    "skip=0, reverse=false, length=4).");
  // The shape is the one accepted above, so the operation name is what gets refused.
  rom.segments = {{"fill", 0, 4, 0, 2, 0, true}};
  EXPECT_FALSE(SonyZN::LoadQSoundROMRegion(rom, data, region, &error));
  EXPECT_EQ(error.GetDescription(), "Sony ZN QSound ROM 'rom.bin' uses unsupported segment operation 'fill'.");
}

} // namespace
