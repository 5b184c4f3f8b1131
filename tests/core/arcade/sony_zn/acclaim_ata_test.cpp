/*
 * Exercises an emulated ATA hard disk through its registers, on a 300-block image whose sector
 * contents the tests can work out from the block number. Commands go in through the task file, and
 * data moves through the data port or by DMA calls, with the tests counting interrupts and
 * watching the status byte at each sector. Written sectors go to an overlay that outlives a board
 * reset and travels in the save state. The later tests cover that state, start-up checks and the
 * route from the bus to the drive. Reading the status register lowers the interrupt line, so the
 * order of the checks matters.
 */
#include "core/arcade/sony_zn/acclaim_ata.h"
#include "core/arcade/sony_zn/time_warner_ata.h"

#include "core/board_hooks.h"
#include "core/expansion_windows.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include "core/arcade/drive_test_util.h"
#include "support/log_recorder.h"

#include <cstdio>

namespace {

using DriveTest::SECTOR;

// EXP3 offsets of the drive.
constexpr u32 LATCH0 = 0x1FFF18;
constexpr u32 LATCH1 = 0x1FFF1C;
// Written as device control (0x02 holds back the interrupt, 0x04 is the soft reset); in ATA a read
// of the same address gives the alternate status.
constexpr u32 DEVICE_CONTROL = 0x1FFF8C;
// The registers lie two bytes apart. With EXP3 based at 0x1FA00000, this one is at 0x1FBFFF90, the
// start of the cs0 range in the start-up log.
constexpr u32 DATA = 0x1FFF90;
// Reads give the error code; writes set the features for the next command.
constexpr u32 ERROR_REG = 0x1FFF92;
constexpr u32 COUNT = 0x1FFF94;
constexpr u32 SECTOR_NUMBER = 0x1FFF96;
constexpr u32 CYLINDER_LOW = 0x1FFF98;
constexpr u32 CYLINDER_HIGH = 0x1FFF9A;
constexpr u32 DRIVE_HEAD = 0x1FFF9C;
// Reads give the status and acknowledge the interrupt; writes start a command.
constexpr u32 COMMAND = 0x1FFF9E;

// Equals the geometry below, 100 * 3 * 1, and leaves room for a 256-sector read from block 20,
// which ends at block 275.
constexpr u32 BLOCKS = 300;

constexpr DriveTest::ATADriveEntry DRIVE = {AcclaimATA::Initialize, AcclaimATA::Shutdown, AcclaimATA::ReadRegister,
                                             AcclaimATA::WriteRegister, AcclaimATA::DMARead, COUNT, SECTOR_NUMBER,
                                             CYLINDER_LOW, CYLINDER_HIGH, DRIVE_HEAD, COMMAND, DEVICE_CONTROL};

class AcclaimATATest : public DriveTest::ATADriveFixture
{
protected:
  AcclaimATATest() : ATADriveFixture(DRIVE, {.blocks = BLOCKS, .geometry = "CYLS:100,HEADS:3,SECS:1,BPS:512"}) {}

  void Command(u8 command, u32 lba, u8 count) const { CommandLBA(command, lba, count); }

  // One sector through 256 halfword reads of the data port.
  static std::vector<u8> ReadSectorPIO()
  {
    std::vector<u8> sector;
    for (u32 i = 0; i < SECTOR / 2; i++)
    {
      // The low byte of each halfword is the earlier byte on the disk.
      const u32 half = AcclaimATA::ReadRegister(2, DATA);
      sector.push_back(static_cast<u8>(half));
      sector.push_back(static_cast<u8>(half >> 8));
    }
    return sector;
  }

};

// The state section's field offsets after the marker.
constexpr u32 STATE_MODE = 10;
constexpr u32 STATE_STATUS = 7;
// The one-byte mode at 10 is followed by the sector buffer from 11, and the position comes after
// its 512 bytes, at 523.
constexpr u32 STATE_POSITION = 11 + SECTOR;

} // namespace

TEST_F(AcclaimATATest, ReadOfCountZeroTransfersAllSectorsCountingDown)
{
  // In ATA a sector count of 0 means 256.
  Command(0x20, 20, 0);
  for (u32 i = 0; i < 256; i++)
  {
    ASSERT_EQ(TakeInterrupts(), 1u) << i;
    // 0x58 is ready with data waiting (DRQ, 0x08); 0x50 is the same without data.
    ASSERT_EQ(Status(), 0x58) << i;
    ASSERT_TRUE(DMARequest()) << i;
    // Switching between the two ways on every sector shows that they share one transfer position.
    const std::vector<u8> sector = (i % 2) ? ReadSectorDMA() : ReadSectorPIO();
    ASSERT_EQ(sector, DriveTest::SectorData(20 + i)) << i;
    // The count drops after each sector: 255 after the first, 0 after the last.
    ASSERT_EQ(Get(COUNT), (255 - i) & 0xFF) << i;
  }
  EXPECT_EQ(TakeInterrupts(), 0u);
  EXPECT_EQ(Status(), 0x50);
  EXPECT_FALSE(DMARequest());
  // The address stays on the last sector read, not the one after it: block 275 is 0x113, so 0x13
  // here and 1 in the low cylinder register.
  EXPECT_EQ(Get(SECTOR_NUMBER), (20 + 255) & 0xFF);
  EXPECT_EQ(Get(CYLINDER_LOW), (20 + 255) >> 8);
  // Nothing is in progress: the data port reads all ones.
  EXPECT_EQ(AcclaimATA::ReadRegister(4, DATA), 0xFFFFFFFFu);
}

TEST_F(AcclaimATATest, CommandOutcomes)
{
  struct Case
  {
    const char* what;
    u8 command;
    u32 lba;
    u8 count;
    u8 features;
    u8 error;
    u8 status;
  };
  // Errors are 0x10 for an address not found and 0x04 for an aborted command; both give status
  // 0x51. A range is checked whole before any data moves: two sectors from block 299 would need
  // block 300, so the command fails at once and does not offer block 299 first.
  const Case cases[] = {
    {"read past the end", 0x20, BLOCKS - 1, 2, 0, 0x10, 0x51},
    {"read multiple of the last block", 0xC4, BLOCKS - 1, 1, 0, 0x00, 0x58},
    {"write past the end", 0x30, BLOCKS - 1, 2, 0, 0x10, 0x51},
    {"read beyond 28 bits of disk", 0x20, 0x0FFFFFFF, 1, 0, 0x10, 0x51},
    {"set multiple 0", 0xC6, 0, 0, 0, 0x04, 0x51},
    {"set multiple 8", 0xC6, 0, 8, 0, 0x00, 0x50},
    {"set multiple 9", 0xC6, 0, 9, 0, 0x04, 0x51},
    {"set features 0x03", 0xEF, 0, 1, 0x03, 0x00, 0x50},
    {"set features 0x02", 0xEF, 0, 1, 0x02, 0x04, 0x51},
    {"recalibrate", 0x10, 0, 1, 0, 0x00, 0x50},
    {"seek", 0x70, 0, 1, 0, 0x00, 0x50},
    {"unsupported", 0x91, 0x123, 5, 0, 0x04, 0x51},
  };
  for (const Case& c : cases)
  {
    AcclaimATA::Reset();
    // Drops interrupts left from the case before, so the count below belongs to this command.
    TakeInterrupts();
    Set(ERROR_REG, c.features);
    TestSupport::LogRecorder log;
    Command(c.command, c.lba, c.count);
    EXPECT_EQ(Get(ERROR_REG), c.error) << c.what;
    // The alternate status shows the same byte without acknowledging the interrupt that is counted
    // next.
    EXPECT_EQ(AlternateStatus(), c.status) << c.what;
    // Writes wait for their data without an interrupt; everything else raises one.
    const bool waits_for_data = c.command == 0x30 && c.status == 0x58;
    EXPECT_EQ(TakeInterrupts(), waits_for_data ? 0u : 1u) << c.what;
    if (c.command == 0x91)
    {
      EXPECT_TRUE(log.Contains("AcclaimATA unsupported command 0x91 lba=0x00000123 count=5"));
    }
  }
}

TEST_F(AcclaimATATest, IdentifyReadsAsHalfwordsAndDecodesOutside)
{
  // Sets the multiple count that word 59 reports below: 8 in the low byte, with bit 8 marking it
  // valid.
  Command(0xC6, 0, 8);
  TakeInterrupts();
  Set(COMMAND, 0xEC);
  EXPECT_EQ(TakeInterrupts(), 1u);
  EXPECT_EQ(Status(), 0x58);
  // Data is waiting, but identify data is not offered to DMA; it has to be read from the port.
  EXPECT_FALSE(DMARequest());
  const std::vector<u8> id = ReadSectorPIO();
  EXPECT_EQ(Status(), 0x50);
  EXPECT_EQ(TakeInterrupts(), 0u);

  const auto word = [&](u32 w) { return static_cast<u32>(id[w * 2] | (id[w * 2 + 1] << 8)); };
  EXPECT_EQ(word(0), 0x0040u);
  EXPECT_EQ(word(1), 100u);
  EXPECT_EQ(word(3), 3u);
  EXPECT_EQ(word(6), 1u);
  // ATA strings keep the first character of each pair in the high byte, so in byte order the pairs
  // look swapped: "DJ" stands for "JD". The firmware revision after it reads "1.0" in the same
  // way.
  EXPECT_EQ(std::string(id.begin() + 20, id.begin() + 40), "DJERDDQ-AUTNMU0-00 1");
  EXPECT_EQ(std::vector<u8>(id.begin() + 46, id.begin() + 54),
            (std::vector<u8>{0x2E, 0x31, 0x20, 0x30, 0x20, 0x20, 0x20, 0x20}));
  EXPECT_EQ(word(47), 0x8008u);
  EXPECT_EQ(word(59), 0x0108u);
  // 32-bit capacities are stored low word first: 300 is 0x012C in word 57 and 0 in word 58.
  EXPECT_EQ(word(57) | (word(58) << 16), BLOCKS);
  EXPECT_EQ(word(60) | (word(61) << 16), BLOCKS);
  EXPECT_EQ(word(64), 0x0003u);
  EXPECT_EQ(word(68), 0x0078u);

  // A second opinion from an independent decoder, which would catch a wrong word position that the
  // checks above share with the drive.
  const std::string report = DriveTest::DecodeIdentifyWithHdparm(m_dir.File("identify.txt"), word);
  EXPECT_NE(report.find("Model Number:       QUANTUM 2.1GB ATA HARD DISK"), std::string::npos) << report;
  EXPECT_NE(report.find("Serial Number:      JDREDD-QUANTUM-0001"), std::string::npos) << report;
  EXPECT_NE(report.find("LBA    user addressable sectors:         300"), std::string::npos) << report;
}

TEST_F(AcclaimATATest, StatusAcknowledgesAndNIENHoldsTheLine)
{
  Command(0x70, 0, 1);
  EXPECT_TRUE(IRQLine());
  // Reading the alternate status leaves the line up; the read of the status register below drops
  // it.
  EXPECT_EQ(AlternateStatus(), 0x50);
  EXPECT_TRUE(IRQLine());
  EXPECT_EQ(Status(), 0x50);
  EXPECT_FALSE(IRQLine());

  Set(DEVICE_CONTROL, 0x02);
  TakeInterrupts();
  // The command finishes while interrupts are held back. Its interrupt stays pending and is raised
  // when the bit is cleared, instead of being lost.
  Command(0x70, 0, 1);
  EXPECT_FALSE(IRQLine());
  EXPECT_EQ(TakeInterrupts(), 0u);
  Set(DEVICE_CONTROL, 0x00);
  EXPECT_TRUE(IRQLine());
  EXPECT_EQ(TakeInterrupts(), 1u);
}

TEST_F(AcclaimATATest, RegisterWidthsAndIdleDataPort)
{
  Command(0xEF, 0, 1); // aborts: error 0x04
  // The registers are one byte wide. Wider reads fill the upper bits with ones, and a width of 3
  // gives all ones.
  EXPECT_EQ(AcclaimATA::ReadRegister(2, ERROR_REG), 0xFF04u);
  EXPECT_EQ(AcclaimATA::ReadRegister(4, ERROR_REG), 0xFFFFFF04u);
  EXPECT_EQ(AcclaimATA::ReadRegister(3, ERROR_REG), 0xFFFFFFFFu);
  // Offsets without a register also read as ones, as many as the access is wide.
  EXPECT_EQ(AcclaimATA::ReadRegister(1, 0x1FFF80), 0xFFu);
  EXPECT_EQ(AcclaimATA::ReadRegister(2, 0x1FFF82), 0xFFFFu);
  EXPECT_EQ(AcclaimATA::ReadRegister(4, 0x1FFF84), 0xFFFFFFFFu);
  // Task-file writes keep the low byte of any width.
  AcclaimATA::WriteRegister(4, SECTOR_NUMBER, 0x12345678);
  EXPECT_EQ(Get(SECTOR_NUMBER), 0x78u);

  // With no transfer, data-port reads give all ones and writes are dropped.
  EXPECT_EQ(AcclaimATA::ReadRegister(2, DATA), 0xFFFFu);
  AcclaimATA::WriteRegister(4, DATA, 0xDEADBEEF);
  EXPECT_EQ(AcclaimATA::ReadRegister(1, DATA), 0xFFu);
  // Still the status of the aborted command, so the dropped write started nothing.
  EXPECT_EQ(Status(), 0x51);
}

TEST_F(AcclaimATATest, LatchesStoreBytesFromTheirOffset)
{
  struct Case
  {
    u32 size;
    u32 offset;
    u32 value;
    u32 latch0;
    u32 latch1;
  };
  // A value is shifted by 8 bits per byte of offset: 0xAABB at offset 2 becomes 0xAABB0000. A
  // write that would cross the end of its latch is dropped whole, not cut short.
  const Case cases[] = {
    {4, LATCH0, 0x11223344, 0x11223344, 0},
    {2, LATCH0 + 2, 0xAABB, 0xAABB0000, 0},
    {1, LATCH1 + 3, 0xCD, 0, 0xCD000000},
    {2, LATCH1 + 3, 0xFFFF, 0, 0},       // would run past the latch
    {4, LATCH1 + 2, 0xFFFFFFFF, 0, 0},   // likewise
    {1, LATCH1 + 1, 0x1234, 0, 0x3400},  // the low byte only
  };
  for (const Case& c : cases)
  {
    // Clears both latches, so each row can expect 0 in the one it does not write.
    AcclaimATA::Reset();
    AcclaimATA::WriteRegister(c.size, c.offset, c.value);
    EXPECT_EQ(AcclaimATA::ReadRegister(4, LATCH0), c.latch0) << std::hex << c.offset;
    EXPECT_EQ(AcclaimATA::ReadRegister(4, LATCH1), c.latch1) << std::hex << c.offset;
  }

  AcclaimATA::WriteRegister(4, LATCH1, 0x89ABCDEF);
  // In memory order the bytes are EF CD AB 89, so a halfword from offset 1 takes CD and AB.
  EXPECT_EQ(AcclaimATA::ReadRegister(2, LATCH1 + 1), 0xABCDu);
  // Unlike a write, a halfword read at the last byte is allowed and gives the one byte left, with
  // zeros above. A word read off the latch's start gives all ones.
  EXPECT_EQ(AcclaimATA::ReadRegister(2, LATCH1 + 3), 0x89u);
  EXPECT_EQ(AcclaimATA::ReadRegister(1, LATCH1 + 2), 0xABu);
  EXPECT_EQ(AcclaimATA::ReadRegister(4, LATCH1 + 1), 0xFFFFFFFFu);
}

TEST_F(AcclaimATATest, WrittenSectorsLandInTheOverlayAndSurviveBoardReset)
{
  Command(0x30, 7, 1);
  // A write command asks for its data through the status alone; the interrupt comes once the
  // sector is stored.
  EXPECT_EQ(TakeInterrupts(), 0u);
  EXPECT_EQ(Status(), 0x58);
  EXPECT_TRUE(DMARequest());
  const std::vector<u8> data = DriveTest::SectorData(500);
  for (u32 i = 0; i < SECTOR / 4; i++)
  {
    u32 value;
    std::memcpy(&value, &data[i * 4], 4);
    AcclaimATA::WriteRegister(4, DATA, value);
  }
  EXPECT_EQ(TakeInterrupts(), 1u);
  EXPECT_EQ(AlternateStatus(), 0x50);
  EXPECT_FALSE(DMARequest());

  // Two more sectors by DMA: one interrupt per stored sector.
  Command(0x30, 8, 2);
  std::vector<u32> words(SECTOR / 4);
  std::memcpy(words.data(), DriveTest::SectorData(501).data(), SECTOR);
  AcclaimATA::DMAWrite(words.data(), SECTOR / 4);
  EXPECT_EQ(TakeInterrupts(), 1u);
  // One sector is stored and the drive already asks for the next, with the sector number moved on
  // from 8 to 9.
  EXPECT_EQ(Status(), 0x58);
  EXPECT_EQ(Get(SECTOR_NUMBER), 9u);
  std::memcpy(words.data(), DriveTest::SectorData(502).data(), SECTOR);
  AcclaimATA::DMAWrite(words.data(), SECTOR / 4);
  EXPECT_EQ(TakeInterrupts(), 1u);
  EXPECT_EQ(Status(), 0x50);

  AcclaimATA::Reset();
  // Starts one block early: block 6 must still hold the image's own data, which shows that the
  // writes landed just where they were addressed.
  Command(0x20, 6, 4);
  EXPECT_EQ(ReadSectorPIO(), DriveTest::SectorData(6));
  EXPECT_EQ(ReadSectorPIO(), data);
  EXPECT_EQ(ReadSectorDMA(), DriveTest::SectorData(501));
  EXPECT_EQ(ReadSectorDMA(), DriveTest::SectorData(502));
}

TEST_F(AcclaimATATest, SoftResetBusyThenDefaults)
{
  AcclaimATA::WriteRegister(4, LATCH0, 0x55);
  Command(0x20, 3, 2);
  // While the reset bit is set the drive reads busy (0x80) and has dropped its data and interrupt
  // requests, but the task file still holds the old address.
  Set(DEVICE_CONTROL, 0x04);
  EXPECT_EQ(AlternateStatus(), 0x80);
  EXPECT_FALSE(DMARequest());
  EXPECT_FALSE(IRQLine());
  EXPECT_EQ(Get(SECTOR_NUMBER), 3u);
  Set(DEVICE_CONTROL, 0x00);
  // Clearing the bit completes the reset. Error 0x01 is ATA's code for a passed self-test, and
  // count and sector number go back to 1. The latch is cleared and the read is gone.
  EXPECT_EQ(AlternateStatus(), 0x50);
  EXPECT_EQ(Get(ERROR_REG), 0x01u);
  EXPECT_EQ(Get(COUNT), 0x01u);
  EXPECT_EQ(Get(SECTOR_NUMBER), 0x01u);
  EXPECT_EQ(AcclaimATA::ReadRegister(4, LATCH0), 0u);
  EXPECT_EQ(AcclaimATA::ReadRegister(2, DATA), 0xFFFFu);
}

TEST_F(AcclaimATATest, StateRestoresTransferAndRefusesInconsistentOnes)
{
  AcclaimATA::WriteRegister(4, LATCH1, 0xCAFE);
  Command(0x30, 40, 1);
  std::vector<u32> words(SECTOR / 4, 0x5A5A5A5A);
  AcclaimATA::DMAWrite(words.data(), SECTOR / 4);
  // The read starts one block before the written one, so the state is taken 300 bytes into block
  // 39 with the overlay's block 40 still to come.
  Command(0x20, 39, 3);
  for (u32 i = 0; i < 300; i++)
    AcclaimATA::ReadRegister(1, DATA);

  std::vector<u8> state(1 << 16);
  {
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
    ASSERT_TRUE(AcclaimATA::DoState(sw));
  }
  // The running drive supplies the expected remaining 212 bytes. This has to follow the save, as
  // each read moves the position on.
  const std::vector<u8> rest_of_first = [] {
    std::vector<u8> bytes;
    for (u32 i = 300; i < SECTOR; i++)
      bytes.push_back(static_cast<u8>(AcclaimATA::ReadRegister(1, DATA)));
    return bytes;
  }();

  // A new boot of the same disk: the state brings back the transfer and the written sector.
  ASSERT_TRUE(AcclaimATA::Initialize(m_path, nullptr));
  {
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
    ASSERT_TRUE(AcclaimATA::DoState(sw));
  }
  for (u32 i = 300; i < SECTOR; i++)
    ASSERT_EQ(AcclaimATA::ReadRegister(1, DATA), rest_of_first[i - 300]);
  // Block 40 comes from the overlay in the state; the image on disk does not hold these bytes.
  EXPECT_EQ(ReadSectorPIO(), std::vector<u8>(SECTOR, 0x5A));
  EXPECT_EQ(AcclaimATA::ReadRegister(4, LATCH1), 0xCAFEu);

  // The fields come after a marker whose size depends on its name, so the offsets are counted from
  // here.
  const u32 base = DriveTest::MarkerSize("AcclaimATA");
  struct Row
  {
    const char* what;
    u32 offset;
    u32 size;
    u32 value;
  };
  // A mode value the load does not accept, and a position at the end of the sector (valid bytes
  // are 0 to 511) while the status still says that data is waiting.
  const Row rows[] = {
    {"mode 4", base + STATE_MODE, 1, 4},
    {"position 512 with DRQ in a read", base + STATE_POSITION, 4, SECTOR},
  };
  for (const Row& row : rows)
  {
    std::vector<u8> bad = state;
    std::memcpy(&bad[row.offset], &row.value, row.size);
    // Guards the offsets: if the layout changes, the status is no longer found here and the test
    // stops, instead of damaging some other field.
    ASSERT_EQ(bad[base + STATE_STATUS], 0x58);
    // Leaves the drive idle at 0x50, so a load that changed fields before refusing would show in
    // the two checks below.
    Command(0x70, 0, 1);
    StateWrapper sw(bad.data(), bad.size(), StateWrapper::Mode::Read, 1);
    EXPECT_FALSE(AcclaimATA::DoState(sw)) << row.what;
    // The refused load changed nothing.
    EXPECT_EQ(AlternateStatus(), 0x50) << row.what;
    EXPECT_EQ(AcclaimATA::ReadRegister(2, DATA), 0xFFFFu) << row.what;
  }

  AcclaimATA::Shutdown();
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  EXPECT_FALSE(AcclaimATA::DoState(sw));
  EXPECT_EQ(sw.GetPosition(), 0u);
}

TEST_F(AcclaimATATest, InitializeChecksPathAndBlockCount)
{
  AcclaimATA::Shutdown();
  Error error;
  EXPECT_FALSE(AcclaimATA::Initialize("", &error));
  EXPECT_EQ(error.GetDescription(), "Judge Dredd is missing its ATA hard-disk CHD path.");
  EXPECT_FALSE(AcclaimATA::Initialize(Write({.with_geometry = false}, "bad.chd"), &error));
  EXPECT_TRUE(error.GetDescription().starts_with("Arcade hard-disk CHD 'bad.chd' is missing"));
  // With no drive, even a one-byte read gives 32 bits of ones, where a missing register on a live
  // drive gives 0xFF.
  EXPECT_EQ(AcclaimATA::ReadRegister(1, COMMAND), 0xFFFFFFFFu);
  std::vector<u8> state(64);
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  EXPECT_FALSE(AcclaimATA::DoState(sw));

  TestSupport::LogRecorder log;
  ASSERT_TRUE(AcclaimATA::Initialize(m_path, &error));
  // An unexpected block count is logged but does not stop the drive from starting, which is what
  // lets these tests use a small image.
  EXPECT_TRUE(log.Contains("AcclaimATA Judge Dredd CHD block count is 300, expected 2113776 (0x002040F0)."));
  EXPECT_TRUE(log.Contains(fmt::format("AcclaimATA initialized path='{}' geometry=100/3/1 blocks=300 "
                                       "cs1='0x1FBFFF80-8F' cs0='0x1FBFFF90-9F' irq='IRQ10'",
                                       m_path)));
  EXPECT_EQ(Status(), 0x50);
}

TEST_F(AcclaimATATest, ChannelFiveReachesTheInitialisedDrive)
{
  // Both drives add their hooks, but just one has been initialised, and the bus has to find that
  // one.
  BoardHooks::ATADrives hooks;
  AcclaimATA::FillBoardHooks(&hooks);
  TimeWarnerATA::FillBoardHooks(&hooks);
  BoardHooks::Install(&hooks);
  EXPECT_TRUE(Bus::IsBoardATADriveActive());
  EXPECT_FALSE(BoardHooks::IsDeviceActive(hooks.time_warner));

  Command(0x20, 12, 1);
  std::vector<u32> words(SECTOR / 4);
  ASSERT_TRUE(Bus::ReadBoardPIO(words.data(), SECTOR / 4));
  EXPECT_EQ(0, std::memcmp(words.data(), DriveTest::SectorData(12).data(), SECTOR));
  Command(0x30, 12, 1);
  // Writes back the sector just read. The command ending at 0x50 shows that the bus delivered all
  // 512 bytes.
  ASSERT_TRUE(Bus::WriteBoardPIO(words.data(), SECTOR / 4));
  EXPECT_EQ(Status(), 0x50);

  AcclaimATA::Shutdown();
  // The hooks are still installed here, so the answer follows the drive's own state and not the
  // installation.
  EXPECT_FALSE(Bus::IsBoardATADriveActive());
  // The installed hooks are shared by the whole program, so they are taken out before the next
  // test.
  BoardHooks::RemoveAll();
}
