// The factory firmware from the BIOS folder and the game's saved LED flash.
#include "led_test_board.h"

#include "core/arcade/archive_writer.h"

#include "core/arcade/cyber_lead/cabinet.h"

#include "common/file_system.h"
#include "common/sha1_digest.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace CyberLead;
using CyberLeadTest::FirmwareImage;

// Exercises the LED firmware's path from disk into the cabinet and back, using real files in
// temporary folders that stand for the BIOS folder and the data folder. LoadFactoryLEDFirmware
// picks and checks the factory image, InitializeLEDFlash starts the board from the saved flash or
// else from that image, and SaveLEDFlash writes a changed flash back. Results are judged by the
// bytes in memory, the bytes left on disk, the cabinet's flash record and the logged lines. The
// last test kills a forked writer to show that a save replaces the file as a whole.
void WriteFile(const std::string& path, const std::vector<u8>& bytes)
{
  ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), bytes.data(), bytes.size(), nullptr)) << path;
}

// A missing file and an empty one both come back as an empty vector, so callers compare the size
// or the contents.
std::vector<u8> ReadFile(const std::string& path)
{
  const std::optional<HeapByteArray> data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  return data ? std::vector<u8>(data->begin(), data->end()) : std::vector<u8>();
}

// XXH3-128 as `xxhsum -H2` computes it, stored low half first, each half little-endian.
std::array<u8, 16> XXH128Bytes(const std::vector<u8>& bytes)
{
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  std::array<u8, 16> out = {};
  for (u32 i = 0; i < 8; i++)
  {
    // Shifting takes the low byte first whatever the host's byte order: a low64 of
    // 0x0102030405060708 gives out[0] = 0x08 and out[7] = 0x01.
    out[i] = static_cast<u8>(hash.low64 >> (8 * i));
    out[8 + i] = static_cast<u8>(hash.high64 >> (8 * i));
  }
  return out;
}

class CyberLeadFirmwareFiles : public testing::Test
{
protected:
  std::string Bios(const char* name) const { return bios.File(name); }
  // The fixture does not create nvram/set. Tests that need the folders make them, and the save
  // test relies on their absence.
  std::string FlashPath() const { return data.Path() + "/nvram/set/cl1-leda.ic5"; }

  TestSupport::TempDir bios, data;
  const std::vector<u8> image = FirmwareImage();
  TestSupport::LogRecorder log;
};

TEST_F(CyberLeadFirmwareFiles, FactoryImageComesFromTheZipOrElseTheLooseFile)
{
  std::vector<u8> other = image;
  // Flips one bit in the last byte of the 262144, so both images have the right size and the
  // comparison alone tells which source was used.
  other[0x3FFFF] ^= 1;
  struct Case
  {
    const char* name;
    std::vector<ArcadeTest::Member> members;
    bool loose;
    // Null means that nothing may be loaded; otherwise it points at one of the two images above,
    // which outlive the table.
    const std::vector<u8>* expected;
    std::string source;
  };
  // The first two zips hold an unusable member, so the loose file must win. In the third both
  // sources are usable and differ, which shows that the zip comes first and that member names
  // match without regard to case.
  const std::vector<Case> cases = {
    {"member of half the size", {{"cl1-leda.ic5", std::vector<u8>(0x20000, 1)}}, true, &image, "cl1-leda.ic5"},
    {"member failing its CRC", {{"cl1-leda.ic5", other, 0x12345678}}, true, &image, "cl1-leda.ic5"},
    {"member in upper case", {{"CL1-LEDA.IC5", other}}, true, &other, "namco_cyberlead_led.zip"},
    {"nothing at all", {}, false, nullptr, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Files of the previous pass would otherwise decide this one: the last case would still find
    // the loose image. The results are ignored because the first pass has nothing to delete.
    FileSystem::DeleteFile(Bios("namco_cyberlead_led.zip").c_str(), nullptr);
    FileSystem::DeleteFile(Bios("cl1-leda.ic5").c_str(), nullptr);
    if (!c.members.empty())
    {
      ASSERT_TRUE(ArcadeTest::WriteZip(Bios("namco_cyberlead_led.zip"), c.members));
    }
    if (c.loose)
      WriteFile(Bios("cl1-leda.ic5"), image);
    const std::vector<u8> loaded = LoadFactoryLEDFirmware(bios.Path(), "");
    if (!c.expected)
    {
      EXPECT_TRUE(loaded.empty());
      EXPECT_TRUE(log.Contains("CyberLead LED firmware not found. Cabinet LED emulation will remain disabled; the game "
                               "itself will continue normally."));
      continue;
    }
    EXPECT_EQ(loaded, *c.expected);
    // For a zip member the logged path is that of the zip, not of the member inside it.
    EXPECT_TRUE(log.Contains(fmt::format("CyberLead LED firmware loaded path='{}' size=262144", Bios(c.source.c_str()))));
  }
}

TEST_F(CyberLeadFirmwareFiles, FactoryImageSizeAndDigestAreChecked)
{
  // An empty file counts as present with the wrong size (actual=0), not as missing.
  for (const u32 size : {1000u, 0u})
  {
    WriteFile(Bios("cl1-leda.ic5"), std::vector<u8>(size, 0));
    EXPECT_TRUE(LoadFactoryLEDFirmware(bios.Path(), "").empty());
    EXPECT_TRUE(log.Contains(fmt::format("CyberLead LED firmware wrong size path='{}' expected=262144 actual={}; LED "
                                         "disabled",
                                         Bios("cl1-leda.ic5"), size)));
  }

  WriteFile(Bios("cl1-leda.ic5"), image);
  const std::string digest = SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(image));
  std::string lower = digest;
  // The log lines are expected in lower case whatever DigestToString returns. The parameter is
  // unsigned char because std::tolower is undefined for negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  // No expected digest yet: any image is taken and its digest logged for the user to report.
  EXPECT_EQ(LoadFactoryLEDFirmware(bios.Path(), ""), image);
  EXPECT_TRUE(log.Contains(fmt::format("CyberLead LED firmware digest path='{}' sha1={}", Bios("cl1-leda.ic5"), lower)));
  EXPECT_EQ(LoadFactoryLEDFirmware(bios.Path(), digest), image);

  // Forty hex digits have the form of a SHA-1 digest, so the refusal comes from the value and not
  // from the format.
  const std::string wanted(40, 'a');
  EXPECT_TRUE(LoadFactoryLEDFirmware(bios.Path(), wanted).empty());
  EXPECT_TRUE(log.Contains(fmt::format("CyberLead LED firmware SHA1 mismatch path='{}' expected={} actual={}; LED "
                                       "disabled",
                                       Bios("cl1-leda.ic5"), wanted, lower)));
  EXPECT_TRUE(LED_FIRMWARE_SHA1.empty()) << "the factory digest is not known yet";
}

TEST_F(CyberLeadFirmwareFiles, UnusableSavedFlashFallsBackToTheFactoryImage)
{
  std::vector<u8> wrong_vector = image;
  // The size stays right, so this copy can only be refused for its contents.
  wrong_vector[1] = 0xE6;
  for (const std::vector<u8>& saved : {std::vector<u8>(image.begin(), image.end() - 1), wrong_vector})
  {
    CabinetState cabinet;
    ASSERT_TRUE(FileSystem::CreateDirectory((data.Path() + "/nvram/set").c_str(), true, nullptr));
    WriteFile(FlashPath(), saved);
    ASSERT_TRUE(InitializeLEDFlash(cabinet, image, FlashPath()));
    EXPECT_TRUE(log.Contains(fmt::format("CyberLead LED flash '{}' is unusable; using the factory image", FlashPath())));
    EXPECT_TRUE(cabinet.led_board->present);
    EXPECT_EQ(cabinet.led_board->core.pc, LED_RESET_PC);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), cabinet.led_board->flash.begin()));
    // The record describes the file found on disk, not the flash in use: the hash checked below is
    // that of the refused bytes, although the flash holds the factory image.
    EXPECT_TRUE(cabinet.led_flash_record.recorded);
    EXPECT_TRUE(cabinet.led_flash_record.file_existed);
    // A file of another size is not read: nothing of it is in the machine.
    if (saved.size() == image.size())
    {
      EXPECT_EQ(cabinet.led_flash_record.contents_hash, XXH128Bytes(saved));
    }
    EXPECT_EQ(cabinet.led_flash_record.contents_unread, saved.size() != image.size());
    EXPECT_EQ(ReadFile(FlashPath()), saved) << "the file stays until a save replaces it";
  }
}

TEST_F(CyberLeadFirmwareFiles, ChangedFlashIsSavedAndLoadedNextStart)
{
  {
    // This cabinet is gone before the second one starts, so the value found there can only have
    // come through the file.
    CabinetState cabinet;
    ASSERT_TRUE(InitializeLEDFlash(cabinet, image, FlashPath()));
    EXPECT_TRUE(cabinet.led_flash_record.recorded);
    EXPECT_FALSE(cabinet.led_flash_record.file_existed);
    SaveLEDFlash(cabinet);
    EXPECT_FALSE(FileSystem::FileExists(FlashPath().c_str())) << "nothing changed, nothing written";

    // A failed save keeps the flash dirty: the parent folder is made, but not its parents.
    cabinet.led_board->flash[0x20000] = 0x12;
    // The test writes the array directly, so it must mark the flash dirty itself; a clean flash is
    // not written, as just seen.
    cabinet.led_board->flash_dirty = true;
    SaveLEDFlash(cabinet);
    EXPECT_TRUE(cabinet.led_board->flash_dirty);
    EXPECT_TRUE(log.Contains(fmt::format("CyberLead LED flash save failed path='{}'", FlashPath())));

    // With nvram in place only the last folder is lacking, which the save makes itself. The retry
    // needs no new flash write because the failed save left the flash dirty.
    ASSERT_TRUE(FileSystem::CreateDirectory((data.Path() + "/nvram").c_str(), false, nullptr));
    SaveLEDFlash(cabinet);
    EXPECT_FALSE(cabinet.led_board->flash_dirty);
    EXPECT_TRUE(log.Contains(fmt::format("CyberLead LED flash saved path='{}'", FlashPath())));
    const std::vector<u8> written = ReadFile(FlashPath());
    ASSERT_EQ(written.size(), LED_FLASH_SIZE);
    EXPECT_EQ(written[0x20000], 0x12);
    // A save also updates the record, so the hash keeps matching the file on disk.
    EXPECT_EQ(cabinet.led_flash_record.contents_hash, XXH128Bytes(written));
  }
  CabinetState cabinet;
  ASSERT_TRUE(InitializeLEDFlash(cabinet, image, FlashPath()));
  EXPECT_TRUE(log.Contains(fmt::format("CyberLead LED flash loaded path='{}'", FlashPath())));
  EXPECT_EQ(cabinet.led_board->flash[0x20000], 0x12);
  EXPECT_FALSE(cabinet.led_board->flash_dirty);
}

TEST_F(CyberLeadFirmwareFiles, AFactoryImageFailingTheStartCheckLeavesTheBoardAbsent)
{
  std::vector<u8> bad = image;
  bad[0] = 0x02;
  CabinetState cabinet;
  EXPECT_FALSE(InitializeLEDFlash(cabinet, bad, FlashPath()));
  EXPECT_FALSE(cabinet.led_board->present);
  EXPECT_TRUE(log.Contains("CyberLead LED firmware was validated but C77 initialization failed; LED disabled"));
  // An empty image, which is what LoadFactoryLEDFirmware returns on failure, is refused as well.
  // The flash path is stored even though no board starts.
  EXPECT_FALSE(InitializeLEDFlash(cabinet, {}, FlashPath()));
  EXPECT_EQ(cabinet.led_flash_path, FlashPath());
}

TEST_F(CyberLeadFirmwareFiles, ASaveKilledMidWriteLeavesACompleteFile)
{
  CabinetState cabinet;
  ASSERT_TRUE(FileSystem::CreateDirectory((data.Path() + "/nvram/set").c_str(), true, nullptr));
  WriteFile(FlashPath(), image);
  ASSERT_TRUE(InitializeLEDFlash(cabinet, image, FlashPath()));
  // The child works on its own copy of the cabinet; the two processes share only the files.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  // The child never leaves this loop, so it cannot run on into the assertions or the destructors
  // that remove the folders.
  if (child == 0)
  {
    Log::SetLogLevel(LOGLEVEL::Error);
    for (u8 value = 0;; value++)
    {
      // One value fills the whole flash, so a mixture of two saves would show as differing bytes.
      // The value wraps from 255 to 0, and the dirty flag is set again because a successful save
      // clears it.
      cabinet.led_board->flash.fill(value);
      cabinet.led_board->flash_dirty = true;
      SaveLEDFlash(cabinet);
    }
  }
  usleep(200000);
  // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up a write in
  // progress.
  kill(child, SIGKILL);
  int status = 0;
  // Waiting ensures that the child has ended before the file is read.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Whenever the writer died, the file is a whole image: the old one or one complete save.
  const std::vector<u8> left = ReadFile(FlashPath());
  ASSERT_EQ(left.size(), LED_FLASH_SIZE);
  const bool old_file = left == image;
  const bool one_save = std::all_of(left.begin(), left.end(), [&](u8 b) { return b == left[0]; });
  EXPECT_TRUE(old_file || one_save);
}

} // namespace
