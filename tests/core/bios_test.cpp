/*
 * Checks how BIOS images are loaded, recognised, chosen from a folder and patched for fast boot.
 * The images are built in memory from one repeated fill byte, which the tests expect to be unknown
 * to the digest table, and a signature written into one turns it into a known image. Tests that
 * need a folder write such images to a temporary one, and their fixture points the global BIOS
 * folder and the base settings layer at objects it owns. The fill byte then shows which file was
 * picked, since it can be read back from the loaded data.
 */
#include "core/bios.h"
#include "core/emu_folders.h"
#include "core/host.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/layered_settings_interface.h"
#include "common/md5_digest.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<u8> MakeImage(size_t size, u8 fill)
{
  return std::vector<u8>(size, fill);
}

// The signature is eight characters at offset 120, copied without a terminating zero. Recognition
// depends on these bytes and not on the digest, so the fill around them does not matter.
std::vector<u8> MakeOpenBIOSImage()
{
  std::vector<u8> image = MakeImage(BIOS::BIOS_SIZE, 0x11);
  std::memcpy(image.data() + 120, "OpenBIOS", 8);
  return image;
}

void WriteFile(const std::string& path, const std::vector<u8>& data)
{
  // A fatal assertion leaves only this helper. The calling test is marked as failed but carries
  // on.
  ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), data.data(), data.size(), nullptr));
}

u32 ReadWord(const std::vector<u8>& image, u32 offset)
{
  u32 word;
  // Copies the bytes because the vector's data cannot simply be read as a u32. The word is in the
  // host's byte order, and offset + 4 must lie within the image.
  std::memcpy(&word, image.data() + offset, sizeof(word));
  return word;
}

class BIOSFolderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    EmuFolders::Bios = m_folder.Path();
    Host::Internal::SetBaseSettingsLayer(&m_settings);
  }
  void TearDown() override
  {
    // The host was given a bare pointer to m_settings, which is destroyed with the fixture after
    // this method, so the pointer has to be withdrawn here.
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Bios.clear();
  }

  TestSupport::TempDir m_folder;
  MemorySettingsInterface m_settings;
};

TEST(BIOSImage, LoadsEveryAcceptedSizeAndKeepsTheFirst512KiB)
{
  TestSupport::TempDir folder;
  for (const u32 size : {BIOS::BIOS_SIZE, BIOS::BIOS_SIZE_PS2, BIOS::BIOS_SIZE_PS3})
  {
    std::vector<u8> bytes = MakeImage(size, 0x5A);
    bytes[size - 1] = 0x01; // only in the digest, never in the kept bytes
    WriteFile(folder.File("bios.bin"), bytes);

    Error error;
    const std::optional<BIOS::Image> image = BIOS::LoadImageFromFile(folder.File("bios.bin").c_str(), &error);
    ASSERT_TRUE(image.has_value()) << size << ": " << error.GetDescription();
    // The digest covers the whole file, while the data kept is just its first BIOS_SIZE bytes.
    EXPECT_EQ(image->hash, MD5Digest::HashBytes(bytes)) << size;
    EXPECT_EQ(image->data.size(), BIOS::BIOS_SIZE);
    EXPECT_EQ(image->data, std::vector<u8>(bytes.begin(), bytes.begin() + BIOS::BIOS_SIZE)) << size;
    EXPECT_EQ(image->info, nullptr);
  }
}

TEST(BIOSImage, RefusesMissingFilesAndOtherSizes)
{
  TestSupport::TempDir folder;
  // 1048576 is exactly twice 524288: being a multiple of the accepted size is not enough.
  WriteFile(folder.File("big.bin"), MakeImage(1048576, 0));

  Error error;
  EXPECT_FALSE(BIOS::LoadImageFromFile(folder.File("big.bin").c_str(), &error).has_value());
  EXPECT_EQ(error.GetDescription(),
            "BIOS image 'big.bin' size mismatch, expecting either 524288 or 4194304 bytes but got 1048576 bytes");

  EXPECT_FALSE(BIOS::LoadImageFromFile(folder.File("none.bin").c_str(), &error).has_value());
  // Only the beginning is compared, because the system's reason for the failure follows it. The
  // same Error object is used again, so the second failure must replace the first text.
  EXPECT_TRUE(error.GetDescription().starts_with("Failed to open BIOS 'none.bin': ")) << error.GetDescription();
}

TEST(BIOSImage, OpenBIOSIsRecognisedBySignatureAndOthersByDigest)
{
  const std::vector<u8> openbios = MakeOpenBIOSImage();
  // The digest passed in is empty, so the signature alone must be enough.
  EXPECT_EQ(BIOS::GetInfoForHash(openbios, {}), &BIOS::GetOpenBIOSInfo());

  const std::vector<u8> plain = MakeImage(BIOS::BIOS_SIZE, 0);
  // The zero-filled image has no signature, so the digest passed in decides. Comparing addresses
  // shows that the result points into the table of known images and is not a copy.
  for (const BIOS::ImageInfo& info : BIOS::GetKnownImages())
    EXPECT_EQ(BIOS::GetInfoForHash(plain, info.hash), &info) << info.description;

  TestSupport::LogRecorder log;
  EXPECT_EQ(BIOS::GetInfoForHash(plain, BIOS::Hash{}), nullptr);
  EXPECT_TRUE(log.Contains("Unknown BIOS hash: 00000000000000000000000000000000"));
}

TEST(BIOSImage, KnownDigestsPrintAsLowerCaseHex)
{
  EXPECT_EQ(BIOS::HashToString(BIOS::GetKnownImages()[0].hash).view(), "924e392ed05558ffdb115408c263dccf");
}

TEST(BIOSImage, CandidateRuleOfTheFolderSearch)
{
  // The last member is the priority, where the smaller number wins: 5 beats 10, and 10 beats 150.
  const BIOS::ImageInfo ntsc_j{"J", ConsoleRegion::NTSC_J, {}, BIOS::FastBootPatch::Type1, 10};
  const BIOS::ImageInfo pal{"E", ConsoleRegion::PAL, {}, BIOS::FastBootPatch::Type1, 5};
  const BIOS::ImageInfo pal_again{"E2", ConsoleRegion::PAL, {}, BIOS::FastBootPatch::Type1, 5};
  const BIOS::ImageInfo any{"T", ConsoleRegion::Auto, {}, BIOS::FastBootPatch::Type2, 150};

  struct Case
  {
    const BIOS::ImageInfo* candidate;
    const BIOS::ImageInfo* next;
    ConsoleRegion region;
    bool replaces;
  };
  // Fitting the region counts before priority. For NTSC_J the image with priority 10 beats the PAL
  // one with 5, and for PAL the Auto image with 150 beats the NTSC-J one with 10. Priority decides
  // only when both fit.
  const Case cases[] = {
    {&ntsc_j, &pal, ConsoleRegion::NTSC_J, false},   // fitting one stays
    {&pal, &ntsc_j, ConsoleRegion::NTSC_J, true},    // fitting one wins
    {&ntsc_j, &pal, ConsoleRegion::Auto, true},      // everything fits: smaller priority
    {&pal, &ntsc_j, ConsoleRegion::Auto, false},     //
    {&ntsc_j, &pal, ConsoleRegion::PAL, true},       //
    {&pal, &pal_again, ConsoleRegion::PAL, true},    // equal priority: the later one
    {&ntsc_j, &any, ConsoleRegion::PAL, true},       // an Auto image fits every region
    {nullptr, &pal, ConsoleRegion::NTSC_U, true},    // known beats unknown, fitting or not
    {&pal, nullptr, ConsoleRegion::NTSC_U, false},   //
    {nullptr, nullptr, ConsoleRegion::NTSC_U, true}, // of two unknown ones, the later one
  };
  for (const Case& c : cases)
  {
    // The first argument is the image held so far and the second the next one found; true means
    // that the next one takes its place.
    EXPECT_EQ(BIOS::IsPreferredImage(c.candidate, c.next, c.region), c.replaces)
      << (c.candidate ? c.candidate->description : "unknown") << " then "
      << (c.next ? c.next->description : "unknown") << " for region " << static_cast<int>(c.region);
  }
}

TEST_F(BIOSFolderTest, EmptyFolderFailsWithTheHelpText)
{
  Error error;
  // The fixture's settings are empty, so no file is configured and the search of the folder
  // decides.
  EXPECT_FALSE(BIOS::GetBIOSImage(ConsoleRegion::NTSC_U, &error).has_value());
  EXPECT_TRUE(error.GetDescription().starts_with("No BIOS image found.\n\nVorlax requires PS1 based arcade BIOS"))
    << error.GetDescription();
}

TEST_F(BIOSFolderTest, KnownImageBeatsUnknownOnesAndWrongSizesAreSkipped)
{
  // Two unknown images surround the known one by name, so it must win both over one seen earlier
  // and against one seen later.
  WriteFile(m_folder.File("a.bin"), MakeImage(BIOS::BIOS_SIZE, 1));
  WriteFile(m_folder.File("open.bin"), MakeOpenBIOSImage());
  WriteFile(m_folder.File("z.bin"), MakeImage(BIOS::BIOS_SIZE, 2));
  WriteFile(m_folder.File("notes.txt"), MakeImage(12, 'x'));

  TestSupport::LogRecorder log;
  const std::optional<BIOS::Image> image = BIOS::GetBIOSImage(ConsoleRegion::PAL, nullptr);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->info, &BIOS::GetOpenBIOSInfo());
  EXPECT_TRUE(log.Contains("Skipping 'notes.txt': incorrect size"));
  // The chosen image has the region Auto, which fits PAL, so there must be no warning about a
  // mismatch.
  EXPECT_FALSE(log.Contains("BIOS region Auto does not match requested region PAL. This may cause issues."));

  const auto listed = BIOS::FindBIOSImagesInDirectory(m_folder.Path().c_str());
  // The listing holds the three images of the right size and leaves out notes.txt, which has 12
  // bytes.
  EXPECT_EQ(listed.size(), 3u);
}

TEST_F(BIOSFolderTest, OnlyUnknownImagesGiveTheLastListedWithWarnings)
{
  WriteFile(m_folder.File("one.bin"), MakeImage(BIOS::BIOS_SIZE, 1));
  WriteFile(m_folder.File("two.bin"), MakeImage(BIOS::BIOS_SIZE, 2));
  const auto listed = BIOS::FindBIOSImagesInDirectory(m_folder.Path().c_str());
  ASSERT_EQ(listed.size(), 2u);
  // The order of a directory listing depends on the file system, so the expected winner is taken
  // from a listing and not from the names.
  const u8 last_fill = (listed.back().first == "one.bin") ? 1 : 2;

  TestSupport::LogRecorder log;
  const std::optional<BIOS::Image> image = BIOS::GetBIOSImage(ConsoleRegion::NTSC_J, nullptr);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->data[0], last_fill);
  EXPECT_TRUE(log.Contains("Using unknown BIOS. This may crash."));
  EXPECT_TRUE(log.Contains("BIOS region UNKNOWN does not match requested region NTSC-J. This may cause issues."));
}

TEST_F(BIOSFolderTest, ConfiguredImageOfTheRegionIsUsedWithoutSearching)
{
  WriteFile(m_folder.File("pal.bin"), MakeImage(BIOS::BIOS_SIZE, 3));
  // This known image would win a search of the folder. Finding the fill byte 3 below therefore
  // proves that the configured file was used.
  WriteFile(m_folder.File("other.bin"), MakeOpenBIOSImage());
  m_settings.SetStringValue("BIOS", "PathPAL", "pal.bin");
  m_settings.SetStringValue("BIOS", "PathNTSCU", "missing.bin");

  const std::optional<BIOS::Image> pal = BIOS::GetBIOSImage(ConsoleRegion::PAL, nullptr);
  ASSERT_TRUE(pal.has_value());
  EXPECT_EQ(pal->data[0], 3);

  // A configured file that does not load is the result; the folder is not searched instead.
  Error error;
  // A request for the region Auto reads the NTSC-U path, which names a missing file here.
  EXPECT_FALSE(BIOS::GetBIOSImage(ConsoleRegion::Auto, &error).has_value());
  EXPECT_TRUE(error.GetDescription().starts_with("Failed to open BIOS 'missing.bin'")) << error.GetDescription();
}

TEST(BIOSFastBoot, PatchesAtTheOffsetOfEachKind)
{
  constexpr u32 patch[] = {0x3C011F80, 0x3C0A0300, 0xAC2A1814, 0x03E00008, 0x00000000};
  const std::vector<u8> pattern = {0xD8, 0xFF, 0xBD, 0x27, 0x1C, 0x00, 0xBF, 0xAF, 0x28, 0x00, 0xA4, 0xAF,
                                   0x12, 0x34, 0x06, 0x3C, 0x56, 0x78, 0xC6, 0x24, 0xC0, 0xBF, 0x04, 0x3C,
                                   0x9A, 0xBC, 0xDE, 0x0F};
  std::vector<u8> with_pattern = MakeImage(BIOS::BIOS_SIZE, 0);
  // Puts the pattern at an offset that differs from the one used without it, so the two Type2
  // cases can be told apart.
  std::copy(pattern.begin(), pattern.end(), with_pattern.begin() + 0x6000);

  struct Case
  {
    BIOS::FastBootPatch kind;
    std::vector<u8> image;
    u32 offset;
  };
  // Type1 patches at a fixed offset. Type2 patches where it finds the pattern, and at 0x52AFC when
  // the image does not contain it.
  const Case cases[] = {
    {BIOS::FastBootPatch::Type1, MakeImage(BIOS::BIOS_SIZE, 0), 0x18000},
    {BIOS::FastBootPatch::Type2, with_pattern, 0x6000},
    {BIOS::FastBootPatch::Type2, MakeImage(BIOS::BIOS_SIZE, 0), 0x52AFC},
  };
  // Takes a copy, because the patch writes into the image and the cases are const.
  for (Case c : cases)
  {
    ASSERT_TRUE(BIOS::PatchBIOSFastBoot(c.image.data(), BIOS::BIOS_SIZE, c.kind));
    // Checks the five words of the patch one after another; the last is at offset + 16.
    for (u32 i = 0; i < std::size(patch); i++)
      EXPECT_EQ(ReadWord(c.image, c.offset + i * 4), patch[i]) << "offset " << c.offset << " word " << i;
  }

  std::vector<u8> untouched = MakeImage(BIOS::BIOS_SIZE, 7);
  // Without a patch kind the call reports false and must not have written a byte, which the
  // comparison with a fresh image shows.
  EXPECT_FALSE(BIOS::PatchBIOSFastBoot(untouched.data(), BIOS::BIOS_SIZE, BIOS::FastBootPatch::None));
  EXPECT_EQ(untouched, MakeImage(BIOS::BIOS_SIZE, 7));

  // An image too small for the patch is left alone.
  std::vector<u8> small = MakeImage(0x18010, 0);
  // 0x18010 leaves 16 bytes behind the Type1 offset 0x18000, but the patch needs 5 * 4 = 20, so
  // its last word would not fit.
  EXPECT_FALSE(BIOS::PatchBIOSFastBoot(small.data(), static_cast<u32>(small.size()), BIOS::FastBootPatch::Type1));
}

} // namespace
