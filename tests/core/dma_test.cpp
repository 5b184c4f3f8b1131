/*
 * Drives the DMA controller through its registers and checks each transfer mode to the word and to
 * the cycle. A test enables a channel in DPCR, raises its request line where one is needed, fills
 * MADR and BCR and writes CHCR last. That write can run the transfer at once, so RAM, registers
 * and charged cycles are inspected straight after it, while work put off by a halt is reached with
 * RunCycles. The later tests install board hook tables whose doubles number their words, which
 * makes block order and nesting visible in RAM.
 */
#include "peripheral_fixture.h"
#include "support/log_recorder.h"

#include "common/state_wrapper.h"

#include <cstring>
#include <vector>

namespace {

// The first three are offsets inside a channel's 16-byte group and go through Reg; DPCR and DICR
// belong to the whole controller and are passed to DMA::ReadRegister and DMA::WriteRegister as
// they are.
constexpr u32 MADR = 0x0, BCR = 0x4, CHCR = 0x8, DPCR = 0x70, DICR = 0x74;

constexpr u32 CHCR_FROM_RAM = 1u << 0;
constexpr u32 CHCR_STEP_BACKWARD = 1u << 1;
constexpr u32 CHCR_CHOPPING = 1u << 8;
constexpr u32 CHCR_REQUEST_MODE = 1u << 9;
constexpr u32 CHCR_LINKED_LIST = 2u << 9;
constexpr u32 CHCR_BUSY = 1u << 24;
constexpr u32 CHCR_TRIGGER = 1u << 28;

constexpr u32 DICR_BUS_ERROR = 1u << 15;
constexpr u32 DICR_MASTER_ENABLE = 1u << 23;
constexpr u32 DICR_MASTER_FLAG = 1u << 31;

u32 Reg(DMA::Channel channel, u32 reg)
{
  return static_cast<u32>(channel) * 0x10 + reg;
}

class DMATest : public PeripheralTest
{
protected:
  static void Write(DMA::Channel channel, u32 reg, u32 value) { DMA::WriteRegister(Reg(channel, reg), value); }
  static u32 Read(DMA::Channel channel, u32 reg) { return DMA::ReadRegister(Reg(channel, reg)); }

  static void EnableChannel(DMA::Channel channel)
  {
    // Each channel owns four bits of DPCR and the top one enables it, so OTC, channel 6, gets 8 <<
    // 24. Reading the register first keeps the bits of the other channels.
    DMA::WriteRegister(DPCR, DMA::ReadRegister(DPCR) | (8u << (static_cast<u32>(channel) * 4)));
  }

  static bool IsBusy(DMA::Channel channel) { return (Read(channel, CHCR) & CHCR_BUSY) != 0; }
  static bool DMAInterruptLine() { return (InterruptController::GetLineState() >> 3) & 1; }

  // Starts a channel and returns the cycles the transfer charged to the CPU.
  static u32 Start(DMA::Channel channel, u32 chcr)
  {
    const u32 before = CPU::g_state.pending_ticks;
    // The busy bit is added here, so callers pass just the mode bits. When nothing holds the
    // channel back, the transfer runs inside this write, which makes the difference in
    // pending_ticks its cost; a channel that has to wait charges its cycles later.
    Write(channel, CHCR, chcr | CHCR_BUSY);
    return CPU::g_state.pending_ticks - before;
  }

  static void SetRAMSizeRegister(u32 value)
  {
    Bus::GetWriteHandler(Bus::GetMemoryHandlers(false), Bus::MemoryAccessSize::Word, 0x1F801060)(0x1F801060, value);
  }
};

TEST_F(DMATest, ResetValues)
{
  EXPECT_EQ(DMA::ReadRegister(DPCR), 0x07654321u);
  EXPECT_EQ(DMA::ReadRegister(DICR), 0u);
  EXPECT_FALSE(DMA::IsHalted());
}

TEST_F(DMATest, ManualChoppingDelaysTheStartByTheChoppedLength)
{
  struct Case
  {
    u32 bcr;
    bool delayed;
    u32 delay;
  };
  // With the chopping window fields of CHCR at zero the delay equals the word count: 0x100 gives
  // 256 cycles, and 0x1000 would give 4096 but is held to 500. One word gets no delay, and neither
  // does a count of 0, although 0 stands for 0x10000 words in the transfer itself.
  const Case cases[] = {{0x0100, true, 256}, {0x0001, false, 0}, {0x1000, true, 500}, {0x0000, false, 0}};

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.bcr);
    // Google Test calls SetUp once per test, so the loop calls it again; otherwise a case would
    // begin with the registers left by the one before.
    SetUp();
    TestSupport::LogRecorder log;
    EnableChannel(DMA::Channel::GPU);
    DMA::SetRequest(DMA::Channel::GPU, true);
    Write(DMA::Channel::GPU, BCR, c.bcr);
    Start(DMA::Channel::GPU, CHCR_FROM_RAM | CHCR_CHOPPING);

    EXPECT_EQ(IsBusy(DMA::Channel::GPU), c.delayed);
    EXPECT_EQ(DMA::IsHalted(), c.delayed);
    if (!c.delayed)
      continue;
    EXPECT_TRUE(log.Contains(fmt::format("Delaying GPU transfer by {} cycles due to chopping", c.delay)));
    RunCycles(c.delay - 1);
    EXPECT_TRUE(IsBusy(DMA::Channel::GPU));
    RunCycles(1);
    EXPECT_FALSE(IsBusy(DMA::Channel::GPU)) << "the unhalt walk starts the transfer";
    EXPECT_FALSE(DMA::IsHalted());
  }
}

TEST_F(DMATest, OrderingTableClearLinksEntriesDownwards)
{
  EnableChannel(DMA::Channel::OTC);
  Write(DMA::Channel::OTC, MADR, 0x1000);
  Write(DMA::Channel::OTC, BCR, 4);
  RAMWord(0xFF0) = 0x12345678;
  // No OTC start in these tests raises the request line; the trigger bit starts the channel in its
  // place.
  const u32 cost = Start(DMA::Channel::OTC, CHCR_STEP_BACKWARD | CHCR_TRIGGER);

  EXPECT_EQ(RAMWord(0x1000), 0xFFCu);
  EXPECT_EQ(RAMWord(0xFFC), 0xFF8u);
  EXPECT_EQ(RAMWord(0xFF8), 0xFF4u);
  EXPECT_EQ(RAMWord(0xFF4), 0x00FFFFFFu);
  EXPECT_EQ(RAMWord(0xFF0), 0x12345678u) << "nothing below the table";
  // One cycle a word plus one for each started group of 16 words.
  EXPECT_EQ(cost, 4u + 1u);
  EXPECT_FALSE(IsBusy(DMA::Channel::OTC));
  EXPECT_EQ(Read(DMA::Channel::OTC, MADR), 0x1000u) << "manual mode leaves MADR alone";
}

TEST_F(DMATest, ManualTransferOfZeroCountMovesSixtyFourKWords)
{
  EnableChannel(DMA::Channel::OTC);
  Write(DMA::Channel::OTC, MADR, 0x40000);
  Write(DMA::Channel::OTC, BCR, 0);
  EXPECT_EQ(Start(DMA::Channel::OTC, CHCR_STEP_BACKWARD | CHCR_TRIGGER), 0x10000u + 0x1000u);
  // The last of 0x10000 entries lies 0xFFFF words below the first: 0x40000 - 0x3FFFC = 0x4. It
  // holds the end marker, and the entry above it at 0x8 links to it.
  EXPECT_EQ(RAMWord(0x40000 - 0xFFFF * 4), 0x00FFFFFFu);
  EXPECT_EQ(RAMWord(0x8), 0x4u);
}

TEST_F(DMATest, RequestModeRunsOneSliceThenHalts)
{
  struct Case
  {
    u32 blocks;
    u32 blocks_in_first_slice;
  };
  // A slice goes on until at least 1000 cycles are used. A block of 16 words costs 17, so 58
  // blocks make 986 and the 59th brings it to 1003, leaving 41 of 100; 20 blocks cost 340 and
  // finish in one go.
  const Case cases[] = {{20, 20}, {100, 59}};

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.blocks);
    SetUp();
    EnableChannel(DMA::Channel::SPU);
    DMA::SetRequest(DMA::Channel::SPU, true);
    Write(DMA::Channel::SPU, MADR, 0x2000);
    Write(DMA::Channel::SPU, BCR, (c.blocks << 16) | 16);

    EXPECT_EQ(Start(DMA::Channel::SPU, CHCR_FROM_RAM | CHCR_REQUEST_MODE), c.blocks_in_first_slice * 17);
    // Request mode writes its progress back, unlike manual mode: 59 blocks of 64 bytes move MADR
    // to 0x2EC0, and the upper half of BCR counts down to 41. After the 100-cycle halt the
    // transfer resumes from these values.
    EXPECT_EQ(Read(DMA::Channel::SPU, MADR), 0x2000 + c.blocks_in_first_slice * 64);
    EXPECT_EQ(Read(DMA::Channel::SPU, BCR) >> 16, c.blocks - c.blocks_in_first_slice);
    const bool halted = c.blocks_in_first_slice < c.blocks;
    EXPECT_EQ(IsBusy(DMA::Channel::SPU), halted);
    EXPECT_EQ(DMA::IsHalted(), halted);
    if (!halted)
      continue;

    RunCycles(99);
    EXPECT_EQ(Read(DMA::Channel::SPU, BCR) >> 16, c.blocks - c.blocks_in_first_slice) << "still halted";
    RunCycles(1);
    EXPECT_FALSE(IsBusy(DMA::Channel::SPU));
    EXPECT_EQ(Read(DMA::Channel::SPU, MADR), 0x2000 + c.blocks * 64);
  }
}

// A one-shot event callback that first clears a long ordering table, then starts a request-mode
// transfer, and notes the blocks that transfer left.
u32 s_blocks_left_after_first_slice = 0;

void ClearTableThenStartSPU(void* event, u32, u32)
{
  static_cast<TimingEvent*>(event)->Deactivate();
  DMA::WriteRegister(Reg(DMA::Channel::OTC, MADR), 0x40000);
  DMA::WriteRegister(Reg(DMA::Channel::OTC, BCR), 0x1000);
  // Clearing 0x1000 entries charges 4096 + 256 = 4352 cycles before the SPU starts. The slice has
  // to be measured from the SPU's own start, or this earlier charge would change how many blocks
  // it moves.
  DMA::WriteRegister(Reg(DMA::Channel::OTC, CHCR), CHCR_BUSY | CHCR_TRIGGER | CHCR_STEP_BACKWARD);
  DMA::WriteRegister(Reg(DMA::Channel::SPU, CHCR), CHCR_BUSY | CHCR_FROM_RAM | CHCR_REQUEST_MODE);
  // Sampled inside the callback, because the transfer continues once its halt has run out and the
  // count may have moved on by the time RunCycles returns.
  s_blocks_left_after_first_slice = DMA::ReadRegister(Reg(DMA::Channel::SPU, BCR)) >> 16;
}

TEST_F(DMATest, CyclesChargedEarlierInACallbackDoNotWidenTheSlice)
{
  EnableChannel(DMA::Channel::OTC);
  EnableChannel(DMA::Channel::SPU);
  DMA::SetRequest(DMA::Channel::SPU, true);
  Write(DMA::Channel::SPU, MADR, 0x2000);
  Write(DMA::Channel::SPU, BCR, (100 << 16) | 16);

  TimingEvent event{"DMA Slice Test", 10, 10, &ClearTableThenStartSPU, nullptr};
  event.m_callback_param = &event;
  event.Schedule(10);
  RunCycles(10);

  EXPECT_EQ(s_blocks_left_after_first_slice, 100u - 59u) << "one slice of 1000 cycles, as outside a callback";
}

TEST_F(DMATest, RequestModeStallsWhenTheDeviceDropsItsRequest)
{
  EnableChannel(DMA::Channel::SPU);
  Write(DMA::Channel::SPU, MADR, 0x2000);
  Write(DMA::Channel::SPU, BCR, (4 << 16) | 8);
  Start(DMA::Channel::SPU, CHCR_FROM_RAM | CHCR_REQUEST_MODE);
  EXPECT_TRUE(IsBusy(DMA::Channel::SPU)) << "waits for the request line";
  EXPECT_EQ(Read(DMA::Channel::SPU, BCR) >> 16, 4u);

  // Raising the line runs the waiting transfer inside this call. Its four blocks cost 4 * 9 = 36
  // cycles, far below a slice, so no halt follows.
  DMA::SetRequest(DMA::Channel::SPU, true);
  EXPECT_FALSE(IsBusy(DMA::Channel::SPU));
  EXPECT_FALSE(DMA::IsHalted());
}

TEST_F(DMATest, LinkedListEndsAtTheTerminator)
{
  EnableChannel(DMA::Channel::GPU);
  DMA::SetRequest(DMA::Channel::GPU, true);
  // A node's header has the word count in its top byte and the next address in the low 24 bits.
  // These nodes carry 2, 0 and 1 words, and the last links to 0xFFFFFF, which ends the list.
  RAMWord(0x100) = (2u << 24) | 0x200;
  RAMWord(0x200) = (0u << 24) | 0x300;
  RAMWord(0x300) = (1u << 24) | 0xFFFFFF;
  Write(DMA::Channel::GPU, MADR, 0x100);

  const u32 cost = Start(DMA::Channel::GPU, CHCR_FROM_RAM | CHCR_LINKED_LIST);
  // A node with data costs 15 cycles, its words and one for the started group of 16; an empty node
  // costs 10. That gives 18 + 10 + 17 = 45.
  EXPECT_EQ(cost, (15u + 2 + 1) + 10u + (15u + 1 + 1));
  EXPECT_EQ(Read(DMA::Channel::GPU, MADR), 0x00FFFFFFu);
  EXPECT_FALSE(IsBusy(DMA::Channel::GPU));
}

TEST_F(DMATest, LinkedListSliceAddsItsHaltToAHaltInProgress)
{
  // Reads the remaining halt from a save state, where it is the first four bytes; IsHalted tells
  // that there is a halt but not how long it is.
  auto saved_halt_ticks = [] {
    std::vector<u8> buffer(256);
    StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 73);
    EXPECT_TRUE(DMA::DoState(writer));
    s32 halt_ticks;
    std::memcpy(&halt_ticks, buffer.data(), sizeof(halt_ticks));
    return halt_ticks;
  };

  // The SPU's chopping delay halts the controller for 256 cycles.
  EnableChannel(DMA::Channel::SPU);
  DMA::SetRequest(DMA::Channel::SPU, true);
  Write(DMA::Channel::SPU, BCR, 0x100);
  Start(DMA::Channel::SPU, CHCR_FROM_RAM | CHCR_CHOPPING);
  ASSERT_TRUE(DMA::IsHalted());
  ASSERT_EQ(saved_halt_ticks(), 256);

  // A fresh list start runs anyway; a node that links to itself uses up the slice (59 nodes of 17
  // cycles) and leaves the CPU five thirds of that.
  EnableChannel(DMA::Channel::GPU);
  DMA::SetRequest(DMA::Channel::GPU, true);
  RAMWord(0x100) = (1u << 24) | 0x100;
  Write(DMA::Channel::GPU, MADR, 0x100);
  Start(DMA::Channel::GPU, CHCR_FROM_RAM | CHCR_LINKED_LIST);
  EXPECT_TRUE(IsBusy(DMA::Channel::GPU));
  // The new halt is added to the 256 cycles still pending and does not replace them. The division
  // rounds down: 5015 / 3 = 1671, for a total of 1927.
  EXPECT_EQ(saved_halt_ticks(), 256 + 1003 * 5 / 3);
}

TEST_F(DMATest, BusErrorsFlagTheChannelWhateverTheEnables)
{
  struct Case
  {
    const char* name;
    DMA::Channel channel;
    u32 madr;
    u32 bcr;
    u32 chcr;
    u32 madr_after;
  };
  // RAM ends at 0x200000. Four words from 0x1FFFF8 would reach 0x200008, and four words down from
  // 0x8 would pass zero. In the last row the first block ends exactly at 0x200000 and is moved;
  // the second one fails, so MADR has advanced by one block.
  const Case cases[] = {
    {"linked-list node beyond RAM", DMA::Channel::GPU, 0x200000, 0, CHCR_FROM_RAM | CHCR_LINKED_LIST, 0x200000},
    {"manual block running past RAM", DMA::Channel::CDROM, 0x1FFFF8, 4, 0, 0x1FFFF8},
    {"backward block running below zero", DMA::Channel::CDROM, 0x8, 4, CHCR_STEP_BACKWARD, 0x8},
    {"request block past RAM", DMA::Channel::SPU, 0x1FFFC0, (2 << 16) | 16, CHCR_FROM_RAM | CHCR_REQUEST_MODE,
     0x200000},
  };

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SetUp();
    EnableChannel(c.channel);
    DMA::SetRequest(c.channel, true);
    Write(c.channel, MADR, c.madr);
    Write(c.channel, BCR, c.bcr);
    Start(c.channel, c.chcr);

    const u32 flag = 1u << (24 + static_cast<u32>(c.channel));
    EXPECT_FALSE(IsBusy(c.channel));
    // DICR is not written in this test, so its enables are zero and the three bits all come from
    // the error. The exact comparison relies on SetUp having cleared the previous case's flag.
    EXPECT_EQ(DMA::ReadRegister(DICR), DICR_MASTER_FLAG | flag | DICR_BUS_ERROR);
    EXPECT_TRUE(DMAInterruptLine());
    EXPECT_EQ(Read(c.channel, MADR), c.madr_after);
  }
}

TEST_F(DMATest, BackwardAndWrappingBlocksReachTheRightWords)
{
  // The CD-ROM with nothing buffered writes zeros; every other word keeps its pattern.
  for (u32 address = 0; address < 0x20; address += 4)
    RAMWord(address) = 0xA5A5A5A5;
  for (u32 address = 0x1FFFE0; address < 0x200000; address += 4)
    RAMWord(address) = 0xA5A5A5A5;
  EnableChannel(DMA::Channel::CDROM);
  DMA::SetRequest(DMA::Channel::CDROM, true);

  Write(DMA::Channel::CDROM, MADR, 0x10);
  Write(DMA::Channel::CDROM, BCR, 3);
  Start(DMA::Channel::CDROM, CHCR_STEP_BACKWARD);
  EXPECT_EQ(RAMWord(0x14), 0xA5A5A5A5u);
  EXPECT_EQ(RAMWord(0x10), 0u);
  EXPECT_EQ(RAMWord(0xC), 0u);
  EXPECT_EQ(RAMWord(0x8), 0u);
  EXPECT_EQ(RAMWord(0x4), 0xA5A5A5A5u);

  // With 8 MiB mapped over 2 MiB of RAM, a block crossing the end of RAM wraps to its start.
  SetRAMSizeRegister(0xB88);
  // The controller drops its request once its (empty) sector buffer has been read.
  DMA::SetRequest(DMA::Channel::CDROM, true);
  Write(DMA::Channel::CDROM, MADR, 0x1FFFF8);
  Write(DMA::Channel::CDROM, BCR, 4);
  // Start and count are those that give a bus error in the test above; the RAM size register makes
  // the difference. The words go to 0x1FFFF8, 0x1FFFFC, 0x0 and 0x4.
  Start(DMA::Channel::CDROM, 0);
  EXPECT_EQ(DMA::ReadRegister(DICR) & DICR_BUS_ERROR, 0u);
  EXPECT_EQ(RAMWord(0x1FFFF4), 0xA5A5A5A5u);
  EXPECT_EQ(RAMWord(0x1FFFF8), 0u);
  EXPECT_EQ(RAMWord(0x1FFFFC), 0u);
  EXPECT_EQ(RAMWord(0x0), 0u);
  EXPECT_EQ(RAMWord(0x4), 0u);
  EXPECT_EQ(RAMWord(0x8), 0u);
  EXPECT_EQ(RAMWord(0x18), 0xA5A5A5A5u);
}

TEST_F(DMATest, InterruptFlagsFollowTheEnablesAndClearOnWrite)
{
  constexpr u32 OTC_FLAG = 1u << 30;
  constexpr u32 OTC_ENABLE = 1u << 22;
  EnableChannel(DMA::Channel::OTC);
  auto clear_one_word = [] {
    Write(DMA::Channel::OTC, MADR, 0x100);
    Write(DMA::Channel::OTC, BCR, 1);
    Start(DMA::Channel::OTC, CHCR_STEP_BACKWARD | CHCR_TRIGGER);
  };

  DMA::WriteRegister(DICR, OTC_ENABLE);
  clear_one_word();
  EXPECT_EQ(DMA::ReadRegister(DICR), OTC_ENABLE) << "no flag without the master enable";
  EXPECT_FALSE(DMAInterruptLine());

  DMA::WriteRegister(DICR, OTC_ENABLE | DICR_MASTER_ENABLE);
  clear_one_word();
  EXPECT_EQ(DMA::ReadRegister(DICR), DICR_MASTER_FLAG | OTC_FLAG | DICR_MASTER_ENABLE | OTC_ENABLE);
  EXPECT_TRUE(DMAInterruptLine());

  // A 0 written to a flag bit keeps the flag and a 1 clears it, while the enable bits are replaced
  // by what is written, so this write and the next repeat the enables.
  DMA::WriteRegister(DICR, OTC_ENABLE | DICR_MASTER_ENABLE);
  EXPECT_NE(DMA::ReadRegister(DICR) & OTC_FLAG, 0u) << "writing 0 leaves a flag";
  DMA::WriteRegister(DICR, OTC_FLAG | OTC_ENABLE | DICR_MASTER_ENABLE);
  EXPECT_EQ(DMA::ReadRegister(DICR), DICR_MASTER_ENABLE | OTC_ENABLE);
  EXPECT_FALSE(DMAInterruptLine());

  // No transfer has failed here: the write itself sets the bus error bit, which raises the master
  // flag although the same write clears both enables.
  DMA::WriteRegister(DICR, DICR_BUS_ERROR);
  EXPECT_EQ(DMA::ReadRegister(DICR), DICR_MASTER_FLAG | DICR_BUS_ERROR) << "bus error forces the master flag";
}

TEST_F(DMATest, UnhandledRegistersAreLoggedAndIgnored)
{
  TestSupport::LogRecorder log;
  DMA::WriteRegister(0x78, 0x12345678);
  EXPECT_TRUE(log.Contains("Unhandled register write: 78 <- 12345678"));
  EXPECT_EQ(DMA::ReadRegister(0x0C), 0xFFFFFFFFu);
  EXPECT_TRUE(log.Contains("Unhandled register read: 0C"));
  EXPECT_EQ(DMA::ReadRegister(DPCR), 0x07654321u);
}

TEST_F(DMATest, SaveStateKeepsAHaltInProgress)
{
  EnableChannel(DMA::Channel::GPU);
  DMA::SetRequest(DMA::Channel::GPU, true);
  Write(DMA::Channel::GPU, BCR, 0x40);
  Start(DMA::Channel::GPU, CHCR_FROM_RAM | CHCR_CHOPPING);
  ASSERT_TRUE(DMA::IsHalted());

  std::vector<u8> buffer(256);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 73);
  ASSERT_TRUE(DMA::DoState(writer));
  // Four bytes for the halt, 13 for each of seven channels and 8 more: 103 in all. The halt has to
  // stay first, as two other tests read or patch it at the start of the buffer.
  EXPECT_EQ(writer.GetPosition(), 4u + 7 * 13 + 8);

  // Reset drops the halt and the busy bit, so what is seen below comes from the buffer. Loading
  // must also schedule the end of the halt again: 0x40 words gave 64 cycles, none of them used
  // before the save.
  DMA::Reset();
  StateWrapper reader(buffer.data(), writer.GetPosition(), StateWrapper::Mode::Read, 73);
  ASSERT_TRUE(DMA::DoState(reader));
  EXPECT_TRUE(DMA::IsHalted());
  EXPECT_TRUE(IsBusy(DMA::Channel::GPU));
  RunCycles(0x40);
  EXPECT_FALSE(IsBusy(DMA::Channel::GPU));
}

TEST_F(DMATest, SaveStateWithNegativeHaltTimeIsRejected)
{
  std::vector<u8> buffer(256);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 73);
  ASSERT_TRUE(DMA::DoState(writer));
  const s32 damaged_halt = -1000;
  std::memcpy(buffer.data(), &damaged_halt, sizeof(damaged_halt));

  TestSupport::LogRecorder log;
  StateWrapper reader(buffer.data(), writer.GetPosition(), StateWrapper::Mode::Read, 73);
  EXPECT_FALSE(DMA::DoState(reader));
  EXPECT_TRUE(log.Contains("Save state has invalid DMA halt time -1000"));

  // Without the check the next slice halt scheduled the unhalt about 2^32 cycles ahead.
  EnableChannel(DMA::Channel::SPU);
  DMA::SetRequest(DMA::Channel::SPU, true);
  Write(DMA::Channel::SPU, MADR, 0x2000);
  Write(DMA::Channel::SPU, BCR, (100 << 16) | 16);
  Start(DMA::Channel::SPU, CHCR_FROM_RAM | CHCR_REQUEST_MODE);
  ASSERT_TRUE(DMA::IsHalted());
  RunCycles(100);
  EXPECT_FALSE(IsBusy(DMA::Channel::SPU));
}

// ---- channel 5: the board's drives and ROMs ----

bool s_drive_active = false;
u32 s_drive_words_read = 0;
bool s_system10_active = false;

void DriveRead(u32* words, u32 count)
{
  // The counter runs on across blocks, so each word tells its place in the whole sequence: after a
  // block of 64 the next one begins at 0xD0000040.
  for (u32 i = 0; i < count; i++)
    words[i] = 0xD0000000 | s_drive_words_read++;
}

bool System10DoesNotServe(u32*, u32)
{
  return false;
}

TEST_F(DMATest, PIOReachesTheActiveBoardDevice)
{
  BoardHooks::ATADrives drives{};
  drives.acclaim = {&s_drive_active, &DriveRead, nullptr};
  BoardHooks::NamcoSystem10 system10{};
  system10.board_active = &s_system10_active;
  system10.dma_read_exp1 = &System10DoesNotServe;
  EnableChannel(DMA::Channel::PIO);
  DMA::SetRequest(DMA::Channel::PIO, true);
  auto read_block = [](u32 chcr) {
    Write(DMA::Channel::PIO, MADR, 0x400);
    Write(DMA::Channel::PIO, BCR, 0x40);
    Start(DMA::Channel::PIO, chcr);
  };

  {
    TestSupport::LogRecorder log;
    read_block(0);
    EXPECT_TRUE(log.Contains("Unhandled DMA channel 5 for device read"));
    EXPECT_EQ(RAMWord(0x400), 0xFFFFFFFFu);
  }

  // An active ATA drive serves the block and is not held back by chopping.
  BoardHooks::Install(&drives);
  s_drive_active = true;
  s_drive_words_read = 0;
  read_block(CHCR_CHOPPING);
  EXPECT_FALSE(IsBusy(DMA::Channel::PIO));
  EXPECT_EQ(RAMWord(0x400), 0xD0000000u);
  EXPECT_EQ(RAMWord(0x4FC), 0xD000003Fu);

  // On System 10 a channel-control write raises the request line itself.
  BoardHooks::Install(&system10);
  s_system10_active = true;
  DMA::SetRequest(DMA::Channel::PIO, false);
  read_block(0);
  EXPECT_TRUE(DMA::GetRequest(DMA::Channel::PIO));
  EXPECT_FALSE(IsBusy(DMA::Channel::PIO));
  EXPECT_EQ(RAMWord(0x400), 0xD0000040u) << "System 10 declined, the drive served";
}

// A drive that updates its own request line after every block, as the ATA drives do.
void DriveReadAndReassertRequest(u32* words, u32 count)
{
  DriveRead(words, count);
  // Raising the line can start a waiting channel, as the SPU stall test shows, and here it happens
  // while the PIO channel is still moving its blocks. A second start from this point would take
  // blocks out of order.
  DMA::SetRequest(DMA::Channel::PIO, false);
  DMA::SetRequest(DMA::Channel::PIO, true);
}

TEST_F(DMATest, DeviceTogglingItsRequestDoesNotRestartItsOwnTransfer)
{
  BoardHooks::ATADrives drives{};
  drives.time_warner = {&s_drive_active, &DriveReadAndReassertRequest, nullptr};
  BoardHooks::Install(&drives);
  s_drive_active = true;
  s_drive_words_read = 0;
  EnableChannel(DMA::Channel::PIO);
  DMA::SetRequest(DMA::Channel::PIO, true);
  Write(DMA::Channel::PIO, MADR, 0x400);
  Write(DMA::Channel::PIO, BCR, (8 << 16) | 4);
  Start(DMA::Channel::PIO, CHCR_REQUEST_MODE);

  EXPECT_FALSE(IsBusy(DMA::Channel::PIO));
  EXPECT_EQ(s_drive_words_read, 32u);
  for (u32 i = 0; i < 32; i++)
    ASSERT_EQ(RAMWord(0x400 + i * 4), 0xD0000000u | i) << i;
  EXPECT_EQ(Read(DMA::Channel::PIO, MADR), 0x400u + 32 * 4);
}


// A drive whose block ends with it raising another channel's request, so that channel's
// transfer runs while the drive's staged block is still waiting to be written back.
void DriveReadThenRaiseGPURequest(u32* words, u32 count)
{
  DriveRead(words, count);
  DMA::SetRequest(DMA::Channel::GPU, true);
}

TEST_F(DMATest, NestedTransfersOfStagedBlocksKeepTheirOwnWords)
{
  BoardHooks::ATADrives drives{};
  drives.acclaim = {&s_drive_active, &DriveReadThenRaiseGPURequest, nullptr};
  BoardHooks::Install(&drives);
  s_drive_active = true;
  s_drive_words_read = 0;

  // Both blocks run backwards, so both go through staging; the GPU block is the larger one.
  EnableChannel(DMA::Channel::GPU);
  Write(DMA::Channel::GPU, MADR, 0x83C);
  Write(DMA::Channel::GPU, BCR, 16);
  // Armed without a request, the channel stays busy and waits until the drive raises its line in
  // the middle of the PIO transfer.
  Write(DMA::Channel::GPU, CHCR, CHCR_STEP_BACKWARD | CHCR_BUSY);
  EnableChannel(DMA::Channel::PIO);
  DMA::SetRequest(DMA::Channel::PIO, true);
  Write(DMA::Channel::PIO, MADR, 0x41C);
  Write(DMA::Channel::PIO, BCR, 8);
  Start(DMA::Channel::PIO, CHCR_STEP_BACKWARD);

  EXPECT_FALSE(IsBusy(DMA::Channel::GPU));
  EXPECT_FALSE(IsBusy(DMA::Channel::PIO));
  // Going backwards, the first word lands at the highest address. If the two transfers shared one
  // staging buffer, the nested GPU block would show up here as 0xFFFFFFFF in place of the drive's
  // words.
  for (u32 i = 0; i < 8; i++)
    EXPECT_EQ(RAMWord(0x41C - i * 4), 0xD0000000u | i) << "drive word " << i;
  for (u32 i = 0; i < 16; i++)
    EXPECT_EQ(RAMWord(0x83C - i * 4), 0xFFFFFFFFu) << "GPU word " << i;
}

} // namespace
