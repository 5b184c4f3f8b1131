/*
 * Sends SCSI commands to the GQ hard disk target through the emulated controller and compares
 * replies, sense data, log lines and save states with fixed expectations. The fixture writes a
 * small disk image into a temporary folder and opens it as the one shared disk before the test
 * body runs. Most tests go through Run, which carries a command from selection to status. Tests
 * that must stop in between call SelectCDB, then program the count, the command register and the
 * DMA themselves. Controller state and disk are global, so closing the disk affects every later
 * command of that test.
 */
#include "konami_scsi_test_util.h"

#include "support/log_recorder.h"

#include "common/state_wrapper.h"

#include <fmt/format.h>

#include <cstring>
#include <string>

namespace {

using namespace ScsiTest;

// The last valid LBA is 299, or 0x12B, a number that returns in the capacity replies and range
// cases. It also matches the geometry in SetUp: 50 cylinders x 2 heads x 3 sectors.
constexpr u32 BLOCKS = 300;

class GQHardDiskTest : public ControllerFixture<GQ>
{
protected:
  void SetUp() override
  {
    ControllerFixture<GQ>::SetUp();
    DriveTest::DiskSpec spec;
    spec.blocks = BLOCKS;
    spec.geometry = "CYLS:50,HEADS:2,SECS:3,BPS:512";
    m_path = DriveTest::WriteDisk(m_dir.File("disk.chd"), spec);
    Error error;
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without an
    // open disk.
    ASSERT_TRUE(KonamiGQHDD::GetDisk().Open(m_path.c_str(), &error)) << error.GetDescription();
    Set(CONFIG2, 0x08);
  }

  // LBA and block count go into the CDB high byte first, so LBA 299 is sent as 00 00 01 2B. Just
  // the data comes back; a bad status shows up only through wrong or short data.
  static std::vector<u8> Read10(u32 lba, u32 blocks)
  {
    return Run({0x28, 0, u8(lba >> 24), u8(lba >> 16), u8(lba >> 8), u8(lba), 0, u8(blocks >> 8), u8(blocks), 0},
               blocks * 512)
      .data;
  }

  static std::vector<u8> Image(u32 lba, u32 blocks) { return DriveTest::DiskBlocks(BLOCKS, lba, blocks); }

  TestSupport::TempDir m_dir;
  std::string m_path;
};

TEST_F(GQHardDiskTest, InquiryCapacityAndModeSenseReplies)
{
  const Result inquiry = Run({0x12, 0, 0, 0, 255, 0}, 255);
  EXPECT_EQ(inquiry.interrupt, 0x18);
  EXPECT_EQ(inquiry.status, 0);
  // Index 56 is read below, so a shorter reply has to stop the test here.
  ASSERT_GE(inquiry.data.size(), 57u);
  EXPECT_EQ(std::vector<u8>(inquiry.data.begin(), inquiry.data.begin() + 8),
            (std::vector<u8>{0x00, 0x00, 0x05, 0x01, 0x34, 0, 0, 0}));
  EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 36), " SEAGATE          ST225N1.00");
  EXPECT_EQ(std::vector<u8>(inquiry.data.begin() + 36, inquiry.data.begin() + 56),
            (std::vector<u8>{0x00, 0x08, 0x00, 0x99, 0xA0, 0x27, 0x34, 0x01, 0x04, 0xA0, 0x01, 0x18, 0x07, 0x00, 0xA0,
                             0x00, 0x00, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(inquiry.data[56], 0) << "56-byte reply";
  // CDB byte 1 carries the LUN in its top three bits, so 0x20 addresses LUN 1. The 0x7F is the
  // SCSI answer for a LUN with no device.
  EXPECT_EQ(Run({0x12, 0x20, 0, 0, 56, 0}, 56).data[0], 0x7F);

  // READ CAPACITY reports the last LBA rather than the number of blocks: 300 blocks give 0x12B,
  // followed by the block length 0x200.
  EXPECT_EQ(Run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8).data,
            (std::vector<u8>{0x00, 0x00, 0x01, 0x2B, 0x00, 0x00, 0x02, 0x00}));

  struct ModeCase
  {
    u8 dbd;
    u8 page;
    u32 length;
  };
  // Setting DBD (0x08) drops the 8-byte block descriptor, hence 104 against 96. Page 4 alone takes
  // 4 header bytes, 8 descriptor bytes and 24 page bytes, which makes 36.
  for (const ModeCase c : {ModeCase{0x00, 0x3F, 104}, ModeCase{0x08, 0x3F, 96}, ModeCase{0x00, 0x04, 36}})
  {
    SCOPED_TRACE(c.length);
    const Result r = Run({0x1A, c.dbd, c.page, 0, 255, 0}, 255);
    // The length byte does not count itself, so a 104-byte reply starts with 103.
    EXPECT_EQ(r.data[0], c.length - 1);
    EXPECT_EQ(r.data[c.length], 0);
    EXPECT_EQ(r.data[3], c.dbd ? 0 : 8);
    if (c.dbd == 0)
    {
      EXPECT_EQ(std::vector<u8>(r.data.begin() + 4, r.data.begin() + 12),
                (std::vector<u8>{0, 0x00, 0x01, 0x2B, 0, 0x00, 0x02, 0x00}));
    }
    if (c.page == 0x04)
    {
      // 0x84 is page 4 with its top bit set, and 0x16 says 22 bytes follow. The three-byte
      // cylinder count and the head count come from the geometry string of the fixture.
      EXPECT_EQ(std::vector<u8>(r.data.begin() + 12, r.data.begin() + 18),
                (std::vector<u8>{0x84, 0x16, 0x00, 0x00, 50, 2}));
    }
  }
}

TEST_F(GQHardDiskTest, ErrorsEndWithCheckConditionAndSense)
{
  struct Case
  {
    std::vector<u8> cdb;
    u8 status;
    u8 key;
    u8 asc;
  };
  // The READ(10) rows probe the end of the disk: 299 + 2 blocks reaches 301 and fails, LBA 300
  // fails by itself, and 299 + 1 just fits. Rows with status 0 also prove that a good command
  // leaves no sense behind.
  const Case cases[] = {
    {{0x1A, 0, 0x05, 0, 255, 0}, 2, 0x05, 0x24},
    {{0x1A, 0x20, 0x00, 0, 255, 0}, 2, 0x05, 0x25},
    {{0x12, 0x01, 0, 0, 56, 0}, 2, 0x05, 0x24},
    {{0x2F, 0x02, 0, 0, 0, 0, 0, 0, 1, 0}, 2, 0x05, 0x24},
    {{0x28, 0, 0, 0, 0x01, 0x2B, 0, 0, 2, 0}, 2, 0x05, 0x21},
    {{0x28, 0, 0, 0, 0x01, 0x2C, 0, 0, 1, 0}, 2, 0x05, 0x21},
    {{0x28, 0, 0, 0, 0x01, 0x2B, 0, 0, 1, 0}, 0, 0, 0},
    {{0x2F, 0x00, 0, 0, 0, 0, 0, 0, 1, 0}, 0, 0, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("{:02X}", fmt::join(c.cdb, " ")));
    EXPECT_EQ(Run(c.cdb, 512).status, c.status);
    // Thirteen bytes are just enough to reach the additional sense code at index 12. The length at
    // index 7 stays 10 although the allocation cuts the reply short.
    const std::vector<u8> sense = Run({0x03, 0, 0, 0, 13, 0}, 13).data;
    ASSERT_EQ(sense.size(), 13u);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], c.key);
    EXPECT_EQ(sense[7], 10);
    EXPECT_EQ(sense[12], c.asc);
    EXPECT_EQ(Run({0x03, 0, 0, 0, 18, 0}, 18).data[2], 0) << "cleared by the first REQUEST SENSE";
  }

  // This part comes last because nothing in the test reopens the disk. Without a medium the unit
  // reports not ready (key 2, code 0x3A), and the capacity becomes 0xFFFFFFFF with the block
  // length kept.
  KonamiGQHDD::GetDisk().Close();
  EXPECT_EQ(Run({0x00, 0, 0, 0, 0, 0}).status, 2);
  const std::vector<u8> sense = Run({0x03, 0, 0, 0, 18, 0}, 18).data;
  EXPECT_EQ(sense[2], 0x02);
  EXPECT_EQ(sense[12], 0x3A);
  EXPECT_EQ(Run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8).data,
            (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00}));
}

TEST_F(GQHardDiskTest, WritesLandInTheOverlayUntilFormatUnit)
{
  EXPECT_EQ(Read10(5, 8), Image(5, 8));

  std::vector<u8> written(2 * 512);
  for (size_t i = 0; i < written.size(); i++)
    written[i] = static_cast<u8>(i * 13 + 1);
  EXPECT_EQ(Run({0x2A, 0, 0, 0, 0, 6, 0, 0, 2, 0}, 0, written).status, 0);
  std::vector<u8> expected = Image(5, 8);
  // The window starts at LBA 5 and the write at LBA 6, so the new data belongs 512 bytes in, and
  // the neighbouring blocks must keep their image contents.
  std::memcpy(expected.data() + 512, written.data(), written.size());
  EXPECT_EQ(Read10(5, 8), expected);
  const Result read6 = Run({0x08, 0, 0, 6, 2, 0}, 1024);
  EXPECT_EQ(read6.data, written);

  EXPECT_EQ(Run({0x04, 0, 0, 0, 0, 0}).status, 0);
  EXPECT_EQ(Read10(5, 8), Image(5, 8));

  // READ(6) with a count of 0 reads 256 blocks; READ(10) with 0 reads nothing.
  EXPECT_EQ(Run({0x08, 0, 0, 10, 0, 0}, 256 * 512).data, Image(10, 256));
  SelectCDB({0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Get(INTERRUPT), 0x18u);
  EXPECT_TRUE(S().statusReady);
  EXPECT_EQ(S().phase, 0);
}

// A read run ends with the block that carries its last byte, even when more was programmed.
TEST_F(GQHardDiskTest, OversizedCountEndsTheReadRunWithItsLastBlock)
{
  SelectCDB({0x28, 0, 0, 0, 0, 3, 0, 0, 1, 0});
  // Reading the register acknowledges the selection interrupt, so the 0x10 checked at the end
  // belongs to the transfer.
  Get(INTERRUPT);
  SetCount(4096);
  Set(COMMAND, 0x90);
  const std::vector<u8> data = ReadDMA(4096, 256);
  ASSERT_EQ(data.size(), 512u);
  EXPECT_EQ(data, Image(3, 1));
  // STATUS has to be read before INTERRUPT, whose read clears the pending bit 7 expected here. The
  // low bits show phase 3, status.
  EXPECT_EQ(Get(STATUS), 0x83u);
  EXPECT_EQ(Get(INTERRUPT), 0x10u);
}

TEST_F(GQHardDiskTest, FailedBlockWriteEndsWithCheckCondition)
{
  TestSupport::LogRecorder log;
  SelectCDB({0x2A, 0, 0, 0, 0, 7, 0, 0, 1, 0});
  Get(INTERRUPT);
  // The command was accepted while the disk was open, so the failure can arise only when the full
  // block is stored. The transfer itself still ends with the normal interrupt; the error appears
  // in the final status and the sense fields.
  KonamiGQHDD::GetDisk().Close();
  SetCount(512);
  Set(COMMAND, 0x90);
  WriteDMA(std::vector<u8>(512, 0x5A));
  EXPECT_EQ(Get(INTERRUPT), 0x10u);
  EXPECT_TRUE(log.Contains("KonamiGQ.NCR53CF96 media_write_failure canonical_set='testset' lba=7"));
  EXPECT_EQ(FinishCommand(), 2);
  const auto& s = S();
  EXPECT_EQ(s.senseKey, 0x03);
  EXPECT_EQ(s.senseCode, 0x0C);
  EXPECT_EQ(s.senseQualifier, 0x02);
}

TEST_F(GQHardDiskTest, ReadStartedLinesThinOutAfterTheEighth)
{
  TestSupport::LogRecorder log;
  for (u32 i = 0; i < 17; i++)
    Read10(i, 1);
  std::vector<u32> logged;
  // The space after the number in the search text keeps index 1 from also matching the line of
  // index 16.
  for (u32 n = 1; n <= 17; n++)
    if (log.CountContaining(fmt::format("read_started index={} ", n)) == 1)
      logged.push_back(n);
  EXPECT_EQ(logged, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8, 16}));
  EXPECT_TRUE(log.Contains("KonamiGQ.NCR53CF96 read_started index=16 canonical_set='testset' opcode=0x28 lba=15 "
                           "blocks=1 bytes=512"));
}

TEST_F(GQHardDiskTest, UnimplementedTargetCommandStopsTheMachine)
{
  System::SetState(System::State::Running);
  TestSupport::LogRecorder log;
  SelectCDB({0x07, 0, 0, 0, 0, 0});
  EXPECT_FALSE(Line());
  EXPECT_TRUE(log.Contains("KonamiGQ.NCR53CF96 next_unsupported_cdb canonical_set='testset' opcode=0x07 "
                           "cdb='07 00 00 00 00 00' length=6 pc=0x80010000"));
  EXPECT_TRUE(AccessLeavesExecution(STATUS));
  const auto reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "Konami GQ SCSI");
  EXPECT_EQ(reports[0].message, "Konami GQ SCSI encountered target command 0x07, which is not implemented yet.");
}

TEST_F(GQHardDiskTest, SavedTransferContinuesAfterLoad)
{
  SelectCDB({0x28, 0, 0, 0, 0, 20, 0, 0, 4, 0});
  Get(INTERRUPT);
  SetCount(4 * 512);
  Set(COMMAND, 0x90);
  // 640 bytes are one block plus 128, so the state is saved in the middle of a sector with 1408
  // bytes to go.
  const std::vector<u8> first = ReadDMA(640);

  std::vector<u8> buffer(8192);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(KonamiGQScsi::DoState(writer));
  const std::vector<u8> rest = ReadDMA(4 * 512);

  // Starting the controller afresh discards the live transfer, so whatever continues afterwards
  // must come from the saved buffer.
  KonamiGQScsi::Shutdown();
  KonamiGQScsi::Initialize();
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(KonamiGQScsi::DoState(reader));
  EXPECT_TRUE(DMA::GetRequest(DMA::Channel::PIO));
  EXPECT_EQ(ReadDMA(4 * 512), rest);
  std::vector<u8> all = first;
  all.insert(all.end(), rest.begin(), rest.end());
  EXPECT_EQ(all, Image(20, 4));

  struct Case
  {
    const char* name;
    void (*corrupt)(KonamiGQScsi::State& s);
  };
  const Case cases[] = {
    {"sectorPosition 513", [](KonamiGQScsi::State& s) { s.media.sectorPosition = 513; }},
    {"readDone past readBytes", [](KonamiGQScsi::State& s) { s.media.readDone = s.media.readBytes + 1; }},
    {"writePosition 513", [](KonamiGQScsi::State& s) { s.media.writePosition = 513; }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The live state is spoiled only while the bad buffer is written and is then put back, so the
    // refusal can come only from the buffer's contents.
    const KonamiGQScsi::State saved = S();
    c.corrupt(S());
    StateWrapper bad_writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
    ASSERT_TRUE(KonamiGQScsi::DoState(bad_writer));
    S() = saved;
    StateWrapper bad_reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
    EXPECT_FALSE(KonamiGQScsi::DoState(bad_reader));
  }
}

} // namespace
