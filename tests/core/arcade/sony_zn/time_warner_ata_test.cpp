/*
 * Runs an ATA drive through its register window against a 400-block test disk. The fixture passes
 * the drive's entry points and register offsets to a shared ATA fixture, whose helpers then issue
 * commands, read status and count interrupts. In a multi-sector read the drive goes busy after
 * each sector but the last, so a test has to run CPU cycles before it can take the next one.
 * Interrupts also pass a separate gate register, which SetUp opens. The later tests cover the
 * bridge registers, saved states and start-up checks.
 */
#include "core/arcade/sony_zn/time_warner_ata.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include "core/arcade/drive_test_util.h"
#include "support/cpu_clock.h"
#include "support/log_recorder.h"

namespace {

using DriveTest::SECTOR;

// EXP1 offsets of the drive.
constexpr u32 DATA = 0x7E41F0;
// A 32-bit window on the same sector data as DATA; it reads all ones while no data is ready.
constexpr u32 DATA32 = 0x7F41F0;
constexpr u32 ERROR_REG = 0x7E41F1;
constexpr u32 COUNT = 0x7E41F2;
constexpr u32 SECTOR_NUMBER = 0x7E41F3;
constexpr u32 CYLINDER_LOW = 0x7E41F4;
constexpr u32 CYLINDER_HIGH = 0x7E41F5;
constexpr u32 DRIVE_HEAD = 0x7E41F6;
constexpr u32 COMMAND = 0x7E41F7;
constexpr u32 DEVICE_CONTROL = 0x7E43F6;
constexpr u32 IRQ_CONTROL = 0x7E8000;
constexpr u32 BRIDGE = 0x7E4030;

// 20 cylinders, 4 heads, 5 sectors.
constexpr u32 BLOCKS = 400;
// CPU cycles from the end of one sector to the next: the drive is still busy after 13 and ready
// after 14.
constexpr u32 NEXT_SECTOR_TICKS = 14;

// The initializers are positional, so their order has to follow the members of ATADriveEntry.
constexpr DriveTest::ATADriveEntry DRIVE = {
  TimeWarnerATA::Initialize, TimeWarnerATA::Shutdown, TimeWarnerATA::ReadRegister, TimeWarnerATA::WriteRegister,
  TimeWarnerATA::DMARead,    COUNT,                   SECTOR_NUMBER,               CYLINDER_LOW,
  CYLINDER_HIGH,             DRIVE_HEAD,              COMMAND,                     DEVICE_CONTROL};

class TimeWarnerATATest : public DriveTest::ATADriveFixture
{
protected:
  // The geometry has to agree with the block count: 20 * 4 * 5 = 400.
  TimeWarnerATATest() : ATADriveFixture(DRIVE, {.blocks = BLOCKS, .geometry = "CYLS:20,HEADS:4,SECS:5,BPS:512"}) {}

  void SetUp() override
  {
    ATADriveFixture::SetUp();
    // Initialize leaves the gate closed, and without this no interrupt would reach the tests.
    Set(IRQ_CONTROL, 1);
  }

  // The command register is written last because that write starts the command with whatever the
  // other registers hold. 0xA0 leaves bit 6 clear, which selects CHS addressing; LBA commands use
  // 0xE0.
  void CommandCHS(u8 command, u32 cylinder, u32 head, u32 sector, u8 count) const
  {
    Set(SECTOR_NUMBER, sector);
    Set(CYLINDER_LOW, cylinder & 0xFF);
    Set(CYLINDER_HIGH, cylinder >> 8);
    Set(DRIVE_HEAD, 0xA0 | head);
    Set(COUNT, count);
    Set(COMMAND, command);
  }

  // One sector through the 32-bit data window.
  static std::vector<u8> ReadSector()
  {
    std::vector<u8> sector;
    for (u32 i = 0; i < SECTOR / 4; i++)
    {
      // 128 words make one sector, and the lowest byte of each word comes first on the disk.
      const u32 word = TimeWarnerATA::ReadRegister(4, DATA32);
      for (u32 b = 0; b < 4; b++)
        sector.push_back(static_cast<u8>(word >> (8 * b)));
    }
    return sector;
  }

  // Sends 256 little-endian halfwords; the last one completes the sector, and the drive then
  // raises its interrupt.
  static void WriteSector(const std::vector<u8>& data)
  {
    for (u32 i = 0; i < SECTOR / 2; i++)
      TimeWarnerATA::WriteRegister(2, DATA, data[i * 2] | (data[i * 2 + 1] << 8));
  }

};

} // namespace

TEST_F(TimeWarnerATATest, ReadWaitsBetweenSectors)
{
  CommandLBA(0x20, 10, 3);
  EXPECT_EQ(TakeInterrupts(), 1u);
  EXPECT_EQ(ReadSector(), DriveTest::SectorData(10));
  // 0xD0 is busy, ready and seek complete, without data request.
  EXPECT_EQ(AlternateStatus(), 0xD0);
  EXPECT_FALSE(DMARequest());
  // Reading too early returns all ones and consumes nothing: sector 11 still arrives whole below.
  EXPECT_EQ(TimeWarnerATA::ReadRegister(4, DATA32), 0xFFFFFFFFu);
  EXPECT_EQ(Get(COMMAND), 0xD0u);
  TestSupport::RunCPUCycles(NEXT_SECTOR_TICKS - 1);
  EXPECT_EQ(AlternateStatus(), 0xD0);
  EXPECT_EQ(TakeInterrupts(), 0u);

  TestSupport::RunCPUCycles(1);
  EXPECT_EQ(AlternateStatus(), 0x58);
  EXPECT_TRUE(IRQLine());
  EXPECT_EQ(TakeInterrupts(), 1u);
  EXPECT_TRUE(DMARequest());
  // COMMAND reads back as the status register, and this read acknowledges the interrupt. The
  // alternate status above shows the same bits and leaves the line up.
  EXPECT_EQ(Get(COMMAND), 0x58u);
  EXPECT_FALSE(IRQLine());

  // Draining a sector by DMA starts the same wait as reading it through the data window.
  EXPECT_EQ(ReadSectorDMA(), DriveTest::SectorData(11));
  TestSupport::RunCPUCycles(NEXT_SECTOR_TICKS);
  EXPECT_EQ(TakeInterrupts(), 1u);
  EXPECT_EQ(ReadSector(), DriveTest::SectorData(12));
  // No wait follows the last sector: the drive is idle at once and raises no further interrupt.
  EXPECT_EQ(AlternateStatus(), 0x50);
  TestSupport::RunCPUCycles(100);
  EXPECT_EQ(TakeInterrupts(), 0u);
}

TEST_F(TimeWarnerATATest, CHSAddressesInsideTheGeometryOnly)
{
  struct Case
  {
    u32 cylinder, head, sector;
    u32 lba; // 0xFFFFFFFF: refused with IDNF
  };
  // The block is (cylinder * 4 + head) * 5 + sector - 1, so 1/2/3 gives 6 * 5 + 2 = 32 and 19/3/5
  // gives 399, the last block. Sectors count from 1, hence 0/0/0 is refused; the other refusals
  // are one past each limit.
  const Case cases[] = {
    {1, 2, 3, 32}, {0, 0, 1, 0}, {19, 3, 5, 399}, {0, 0, 0, 0xFFFFFFFF},
    {0, 4, 1, 0xFFFFFFFF}, {0, 0, 6, 0xFFFFFFFF}, {20, 0, 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases)
  {
    CommandCHS(0x20, c.cylinder, c.head, c.sector, 1);
    if (c.lba == 0xFFFFFFFF)
    {
      EXPECT_EQ(Get(ERROR_REG), 0x10u) << c.cylinder << "/" << c.head << "/" << c.sector;
      EXPECT_EQ(AlternateStatus(), 0x51);
      continue;
    }
    EXPECT_EQ(AlternateStatus(), 0x58);
    EXPECT_EQ(ReadSector(), DriveTest::SectorData(c.lba)) << c.lba;
  }
}

TEST_F(TimeWarnerATATest, CHSWriteLeavesTheAddressOfTheLastSector)
{
  // Cylinder 0, head 3, sector 4 is LBA 18; three sectors end at LBA 20 = cylinder 1, head 0, sector 1.
  CommandCHS(0x30, 0, 3, 4, 3);
  for (u32 i = 0; i < 3; i++)
  {
    // Writes have no wait between sectors: the drive asks for the next one without any CPU cycles
    // being run.
    EXPECT_EQ(Get(COMMAND), 0x58u);
    WriteSector(DriveTest::SectorData(700 + i));
    EXPECT_EQ(TakeInterrupts(), 1u) << i;
  }
  EXPECT_EQ(AlternateStatus(), 0x50);
  // The registers name the last sector written, not the one after it, which would be sector 2.
  EXPECT_EQ(Get(SECTOR_NUMBER), 1u);
  EXPECT_EQ(Get(CYLINDER_LOW), 1u);
  EXPECT_EQ(Get(CYLINDER_HIGH), 0u);
  EXPECT_EQ(Get(DRIVE_HEAD), 0xA0u);
  EXPECT_EQ(Get(COUNT), 0u);

  CommandLBA(0x20, 18, 3);
  for (u32 i = 0; i < 3; i++)
  {
    EXPECT_EQ(ReadSector(), DriveTest::SectorData(700 + i));
    TestSupport::RunCPUCycles(NEXT_SECTOR_TICKS);
  }
}

TEST_F(TimeWarnerATATest, InterruptControlGatesIRQ10)
{
  Set(IRQ_CONTROL, 0);
  // 0x70 is a seek: it completes with an interrupt and has no data phase.
  CommandLBA(0x70, 0, 1);
  EXPECT_FALSE(IRQLine());
  EXPECT_EQ(TakeInterrupts(), 0u);
  // The closed gate held the interrupt back without losing it, so opening the gate delivers it.
  Set(IRQ_CONTROL, 1);
  EXPECT_TRUE(IRQLine());
  EXPECT_EQ(TakeInterrupts(), 1u);
  // The gate is 16 bits wide; the upper half of a 32-bit read is all ones.
  EXPECT_EQ(TimeWarnerATA::ReadRegister(4, IRQ_CONTROL), 0xFFFF0001u);
  Set(IRQ_CONTROL, 0);
  EXPECT_FALSE(IRQLine());
  Set(IRQ_CONTROL, 1);
  EXPECT_TRUE(IRQLine());
  // nIEN still masks through the gate, and a status read acknowledges.
  Set(DEVICE_CONTROL, 0x02);
  EXPECT_FALSE(IRQLine());
  Set(DEVICE_CONTROL, 0x00);
  EXPECT_TRUE(IRQLine());
  EXPECT_EQ(Get(COMMAND), 0x50u);
  EXPECT_FALSE(IRQLine());
  // Once a status read has acknowledged the interrupt, toggling the gate does not bring it back.
  Set(IRQ_CONTROL, 0);
  Set(IRQ_CONTROL, 1);
  EXPECT_FALSE(IRQLine());
}

TEST_F(TimeWarnerATATest, WideAccessesSplitIntoRegisters)
{
  CommandLBA(0x70, 0x0A0B0C, 1);
  EXPECT_TRUE(IRQLine());
  // Cylinder low, cylinder high, drive/head and status, acknowledging like a status read.
  EXPECT_EQ(TimeWarnerATA::ReadRegister(4, CYLINDER_LOW), 0x50E00A0Bu);
  EXPECT_FALSE(IRQLine());
  // Drive/head, then the command in the high byte.
  TimeWarnerATA::WriteRegister(2, DRIVE_HEAD, (0xEC << 8) | 0xE0);
  EXPECT_EQ(Get(DRIVE_HEAD), 0xE0u);
  EXPECT_EQ(AlternateStatus(), 0x58);
  std::vector<u8> id = ReadSector();
  std::string model;
  // Identify strings keep the first character of each pair in the high byte, so the bytes are
  // swapped back here.
  for (u32 w = 27; w < 47; w++)
  {
    model.push_back(static_cast<char>(id[w * 2 + 1]));
    model.push_back(static_cast<char>(id[w * 2]));
  }
  EXPECT_EQ(model, "QUANTUM FIREBALL1080A                   ");
  EXPECT_EQ(std::string(id.begin() + 20, id.begin() + 40), std::string(20, ' '));
  EXPECT_EQ(std::string(id.begin() + 46, id.begin() + 54), std::string(8, ' '));
  // Word 57 is the low half of the capacity, enough for 400 blocks.
  EXPECT_EQ(id[57 * 2] | (id[57 * 2 + 1] << 8), static_cast<int>(BLOCKS));

  // Undecoded offsets read as all ones in the width of the access, and so does an access of odd
  // size.
  EXPECT_EQ(TimeWarnerATA::ReadRegister(2, 0x7E4100), 0xFFFFu);
  EXPECT_EQ(TimeWarnerATA::ReadRegister(4, 0x7F4100), 0xFFFFFFFFu);
  EXPECT_EQ(TimeWarnerATA::ReadRegister(3, ERROR_REG), 0xFFFFFFFFu);
}

TEST_F(TimeWarnerATATest, BridgeRegisters)
{
  struct Step
  {
    u32 offset;
    bool write;
    u8 value; // written, or expected when read
  };
  // The steps run in order on shared state. +0x08 selects an index and +0x0C reaches the value
  // stored under it: 0x99 goes in under index 5, and index 6 still reads 0. Adding 0x80 to an
  // offset reaches the same register. +0x00 ignores writes, and +0x05 reads 0xFF.
  const Step steps[] = {
    {BRIDGE + 0x04, true, 0x5A},  {BRIDGE + 0x04, false, 0x5A}, {BRIDGE + 0x84, false, 0x5A},
    {BRIDGE + 0x08, true, 0x20},  {BRIDGE + 0x0C, false, 0x00}, {BRIDGE + 0x0C, true, 0x77},
    {BRIDGE + 0x88, false, 0x20}, {BRIDGE + 0x08, true, 0x05},  {BRIDGE + 0x0C, true, 0x99},
    {BRIDGE + 0x8C, false, 0x99}, {BRIDGE + 0x88, true, 0x06},  {BRIDGE + 0x0C, false, 0x00},
    {BRIDGE + 0x00, true, 0x33},  {BRIDGE + 0x00, false, 0x00}, {BRIDGE + 0x05, true, 0x11},
    {BRIDGE + 0x05, false, 0xFF}, {BRIDGE + 0x04, false, 0x5A},
  };
  for (const Step& step : steps)
  {
    if (step.write)
      Set(step.offset, step.value);
    else
      EXPECT_EQ(Get(step.offset), step.value) << std::hex << step.offset;
  }
  // Selecting index 5 again finds its value intact after index 6 was used.
  Set(BRIDGE + 0x08, 0x05);
  EXPECT_EQ(Get(BRIDGE + 0x0C), 0x99u);
  TimeWarnerATA::Reset();
  EXPECT_EQ(Get(BRIDGE + 0x04), 0u);
  EXPECT_EQ(Get(BRIDGE + 0x0C), 0u);
}

TEST_F(TimeWarnerATATest, StateSavedWhileWaitingResumesOneTickAfterLoad)
{
  CommandLBA(0x20, 30, 2);
  ReadSector();
  // Nine of the 14 cycles are left when the state is saved, yet one cycle is enough after the
  // load.
  TestSupport::RunCPUCycles(5);
  ASSERT_EQ(AlternateStatus(), 0xD0);
  std::vector<u8> state(1 << 16);
  {
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
    ASSERT_TRUE(TimeWarnerATA::DoState(sw));
  }

  // Reset cancels the wait, so 100 cycles later the drive is idle and no sector has turned up.
  TimeWarnerATA::Reset();
  TestSupport::RunCPUCycles(100);
  EXPECT_EQ(AlternateStatus(), 0x50);
  // Discards interrupts counted so far, so that the count after the load covers only the resumed
  // sector.
  TakeInterrupts();
  {
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
    ASSERT_TRUE(TimeWarnerATA::DoState(sw));
  }
  EXPECT_EQ(AlternateStatus(), 0xD0);
  EXPECT_EQ(Get(IRQ_CONTROL), 1u);
  TestSupport::RunCPUCycles(1);
  EXPECT_EQ(AlternateStatus(), 0x58);
  EXPECT_EQ(TakeInterrupts(), 1u);
  EXPECT_EQ(ReadSector(), DriveTest::SectorData(31));

  // A status read during the wait leaves a pending interrupt alone: shown with one carried by a state.
  std::vector<u8> pending = state;
  // Sets the byte that holds the pending interrupt, which is otherwise clear during a wait.
  pending[DriveTest::MarkerSize("TWATA") + 11 + SECTOR + 12] = 1;
  Set(IRQ_CONTROL, 0);
  {
    StateWrapper sw(pending.data(), pending.size(), StateWrapper::Mode::Read, 1);
    ASSERT_TRUE(TimeWarnerATA::DoState(sw));
  }
  // While the drive is busy this read does not acknowledge, so the line is still up below; once
  // the sector is ready, the same read drops it.
  EXPECT_EQ(Get(COMMAND), 0xD0u);
  TimeWarnerATA::WriteRegister(2, IRQ_CONTROL, 1);
  EXPECT_TRUE(IRQLine());
  TestSupport::RunCPUCycles(1);
  EXPECT_EQ(Get(COMMAND), 0x58u);
  EXPECT_FALSE(IRQLine());
  ReadSector();

  // A state without a waiting sector stops a wait in progress.
  {
    // The buffer is reused: it now holds an idle drive, because the last sector has just been
    // read.
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
    ASSERT_TRUE(TimeWarnerATA::DoState(sw));
  }
  CommandLBA(0x20, 30, 2);
  ReadSector();
  {
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
    ASSERT_TRUE(TimeWarnerATA::DoState(sw));
  }
  // Far more than the 14 cycles of the wait, so a leftover event would have fired by now.
  TestSupport::RunCPUCycles(100);
  EXPECT_EQ(AlternateStatus(), 0x50);
}

TEST_F(TimeWarnerATATest, InitializeChecksPathAndBlockCount)
{
  TimeWarnerATA::Shutdown();
  // A stopped drive answers with 32 ones even to a byte read.
  EXPECT_EQ(Get(COMMAND), 0xFFFFFFFFu);
  Error error;
  EXPECT_FALSE(TimeWarnerATA::Initialize("", &error));
  EXPECT_EQ(error.GetDescription(), "Primal Rage II is missing its ATA hard-disk CHD path.");

  TestSupport::LogRecorder log;
  // A wrong block count is only logged; the drive still starts, with the disk's own geometry.
  ASSERT_TRUE(TimeWarnerATA::Initialize(m_path, &error));
  EXPECT_TRUE(log.Contains("TimeWarnerATA Primal Rage II CHD block count is 400, expected 2112768 (0x00203D00)."));
  EXPECT_TRUE(log.Contains(fmt::format("TimeWarnerATA initialized path='{}' geometry=20/4/5 blocks=400 "
                                       "bridge='0x1F7E4000' irqctrl='0x1F7E8000' data32='0x1F7F4000' irq='IRQ10 "
                                       "gate bit0'",
                                       m_path)));
  EXPECT_EQ(Get(IRQ_CONTROL), 0u);
  CommandLBA(0x99, 0, 1);
  EXPECT_TRUE(log.Contains("TimeWarnerATA unsupported command 0x99 lba=0x00000000 count=1"));
}
