/*
 * Runs a guest program on the emulated CPU that sends SCSI commands to the GQ controller, once in
 * each of two execution modes. SetUp opens a small synthetic disk, and Boot installs the board,
 * starts the controller and loads the program. The tests and the program exchange data through
 * fixed RAM areas: input is put there before the run, and results are compared with the disk image
 * after it.
 */
#include "core/arcade/arcade_chd_hard_disk.h"
#include "core/arcade/konami/ncr53cf96.h"

#include "core/board_hooks.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"

#include "core/arcade/drive_test_util.h"
#include "konami_scsi_test_util.h"
#include "support/cpu_harness.h"
#include "support/host_error_reports.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 BLOCKS = 64;
// Holds one word for the guest: nonzero makes it send a command that the target does not support.
constexpr u32 PARAMS = 0x00020000;
// These addresses must agree with the guest program. The test fills WRITE and the guest fills the
// others. The 8 * 512 bytes at READ end exactly where WRITE begins.
constexpr u32 INQUIRY = 0x00100000, CAPACITY = 0x00100100, READ = 0x00101000, WRITE = 0x00102000,
              READ_BACK = 0x00103000, AFTER_FORMAT = 0x00104000;

// GoogleTest puts this in the test's name, so it must be unique for each mode and hold no spaces
// or dashes.
std::string GuestName(const ::testing::TestParamInfo<CPUExecutionMode>& info)
{
  return info.param == CPUExecutionMode::Interpreter ? "Interpreter" : "CachedInterpreter";
}

// The firmware-style guest on the real bus, DMA channel 5 and interrupt line 10, with the GQ
// controller behind EXP1 and a synthetic disk.
class KonamiScsiGuestTest : public ::testing::TestWithParam<CPUExecutionMode>
{
protected:
  void SetUp() override
  {
    DriveTest::DiskSpec spec;
    spec.blocks = BLOCKS;
    // The product must equal BLOCKS: 16 * 2 * 2 = 64.
    spec.geometry = "CYLS:16,HEADS:2,SECS:2,BPS:512";
    const std::string path = DriveTest::WriteDisk(m_dir.File("disk.chd"), spec);
    Error error;
    ASSERT_TRUE(KonamiGQHDD::GetDisk().Open(path.c_str(), &error)) << error.GetDescription();
    // Drops reports left from before, since the tests count their own.
    TestSupport::TakeHostErrorReports();
  }

  void TearDown() override
  {
    KonamiGQScsi::Shutdown();
    BoardHooks::RemoveAll();
    KonamiGQHDD::GetDisk().Close();
    DMA::Reset();
  }

  // Starts the machine: the board record, the controller and the guest program.
  void Boot(TestSupport::CPUHarness& harness, u32 unsupported_first)
  {
    InterruptController::Reset();
    DMA::Reset();
    ScsiTest::InstallBoard<BoardHooks::KonamiGQ, KonamiGQScsi>(m_record);
    KonamiGQScsi::Initialize();
    ASSERT_TRUE(harness.LoadProgram("konami_scsi_guest"));
    harness.WriteRAMWord(PARAMS, unsupported_first);
  }

  // Copies whole words, so bytes must be a multiple of 4.
  static std::vector<u8> RAM(TestSupport::CPUHarness& harness, u32 address, u32 bytes)
  {
    std::vector<u8> data(bytes);
    for (u32 i = 0; i < bytes; i += 4)
    {
      const u32 word = harness.ReadRAMWord(address + i);
      std::memcpy(&data[i], &word, 4);
    }
    return data;
  }

  static std::vector<u8> Image(u32 lba, u32 blocks) { return DriveTest::DiskBlocks(BLOCKS, lba, blocks); }

  TestSupport::TempDir m_dir;
  BoardHooks::KonamiGQ m_record;
};

TEST_P(KonamiScsiGuestTest, FirmwareReadsAndWritesTheDisk)
{
  TestSupport::CPUHarness harness(GetParam());
  Boot(harness, 0);
  std::vector<u8> written(1024);
  for (u32 i = 0; i < written.size(); i += 4)
  {
    // The offset is part of the word, so a block that lands in the wrong place is noticed: offset
    // 0x10 holds 0xC0DE0010.
    const u32 word = 0xC0DE0000u | i;
    std::memcpy(&written[i], &word, 4);
    harness.WriteRAMWord(WRITE + i, word);
  }

  harness.RunUntilHalt(5'000'000);
  ASSERT_TRUE(harness.Halted());
  EXPECT_EQ(harness.ReadResults(7), std::vector<u32>(7, 0)) << "every command ended GOOD";

  const std::vector<u8> inquiry = RAM(harness, INQUIRY, 56);
  // Bytes 8 to 35 of an INQUIRY reply are the vendor, product and revision texts, padded to fixed
  // widths.
  EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 36), " SEAGATE          ST225N1.00");
  // Two big-endian words: the last block number, 63 and not the count of 64, then the block size
  // 0x200 = 512.
  EXPECT_EQ(RAM(harness, CAPACITY, 8), (std::vector<u8>{0, 0, 0, BLOCKS - 1, 0, 0, 2, 0}));
  EXPECT_EQ(RAM(harness, READ, 8 * 512), Image(5, 8));
  EXPECT_EQ(RAM(harness, READ_BACK, 1024), written);
  // Blocks 6 and 7 must be as the synthetic disk first had them, without the words written above.
  EXPECT_EQ(RAM(harness, AFTER_FORMAT, 1024), Image(6, 2));
  EXPECT_TRUE(TestSupport::TakeHostErrorReports().empty());
}

// The stop leaves guest execution with a long jump from inside the EXP1 access; the harness
// stands in for the run loop, so the machine itself is not running.
TEST_P(KonamiScsiGuestTest, UnknownTargetCommandEndsTheRun)
{
  TestSupport::CPUHarness harness(GetParam());
  Boot(harness, 1);
  // Halted is not checked here, because the stop and not the program's own halt ends this run.
  harness.RunUntilHalt(200'000);
  const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "Konami GQ SCSI");
  EXPECT_EQ(reports[0].message, "Konami GQ SCSI encountered target command 0x07, which is not implemented yet.");
  EXPECT_EQ(KonamiGQScsi::GetState().stop.stop_code, 4);
}

INSTANTIATE_TEST_SUITE_P(Modes, KonamiScsiGuestTest,
                         ::testing::Values(CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter),
                         GuestName);

} // namespace
