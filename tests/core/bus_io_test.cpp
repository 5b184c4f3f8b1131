#include "bus_fixture.h"

#include "core/interrupt_controller.h"
#include "core/sio.h"
#include "core/timers.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

namespace {

using Bus::MemoryAccessSize;
using TestSupport::LogRecorder;

constexpr MemoryAccessSize Byte = MemoryAccessSize::Byte;
constexpr MemoryAccessSize Half = MemoryAccessSize::HalfWord;
constexpr MemoryAccessSize Word = MemoryAccessSize::Word;

class BusIOTest : public BusTest
{
protected:
  void SetUp() override
  {
    BusTest::SetUp();
    InterruptController::Reset();
    Timers::Reset();
  }
  void TearDown() override
  {
    Timers::Shutdown();
    BusTest::TearDown();
  }
};

// Access times from the delay registers: (delay, COM_DELAY) -> byte, halfword, word cycles.
TEST_F(BusIOTest, AccessTimesFollowTheDelayRegisters)
{
  struct Case
  {
    u32 delay;
    u32 com_delay;
    Bus::AccessTimes expected;
  };
  const Case cases[] = {
    {0x0013243F, 0x00031125, {6, 12, 24}},  // BIOS reset value: COM2, 8-bit bus
    {0x00020843, 0x00031125, {6, 12, 24}},  // CD-ROM reset value: COM3 as minimum
    {0x200931E1, 0x00031125, {17, 17, 40}}, // SPU reset value: COM0, 16-bit bus
    {0x00001000, 0x00000000, {5, 5, 7}},    // nothing but the 16-bit bus
    {0x00000D00, 0x0000F001, {20, 37, 71}}, // COM0 of 1, COM2 of 0, a COM3 minimum of 15
  };
  for (const Case& c : cases)
  {
    WriteWord(0x1F801020, c.com_delay);
    WriteWord(0x1F801010, c.delay);
    EXPECT_EQ(Bus::g_bios_access_time, c.expected) << std::hex << c.delay << " / " << c.com_delay;
    CPU::g_state.pending_ticks = 0;
    for (const MemoryAccessSize size : {Byte, Half, Word})
      EXPECT_EQ(ReadCost(size, 0xBFC00000), c.expected[static_cast<u32>(size)]);
  }
}

TEST_F(BusIOTest, MemoryControlWritesMergeIntoLanesUnderTheirMasks)
{
  struct Case
  {
    MemoryAccessSize size;
    u32 address;
    u32 value;
    u32 register_address;
    u32 expected;
  };
  const Case cases[] = {
    {Byte, 0x1F801001, 0x12, 0x1F801000, 0x00001200},
    {Half, 0x1F801006, 0xBEEF, 0x1F801004, 0xBEEF0000},
    {Word, 0x1F801008, 0xFFFFFFFF, 0x1F801008, 0xAF1FFFFF},
    {Word, 0x1F801020, 0xFFFFFFFF, 0x1F801020, 0x0003FFFF},
  };
  for (const Case& c : cases)
  {
    Write(c.size, c.address, c.value);
    EXPECT_EQ(ReadWord(c.register_address), c.expected) << std::hex << c.address;
  }

  // Sub-word reads shift the register down; indices above 8 read 0 and cost nothing.
  EXPECT_EQ(Read(Byte, 0x1F801001), 0x12u);
  EXPECT_EQ(ReadCost(Word, 0x1F801000), 2u);
  EXPECT_EQ(ReadWord(0x1F801024), 0u);
  EXPECT_EQ(ReadCost(Word, 0x1F801024), 0u);
}

// Stores pass the whole CPU register. Memory control and the serial port take only the bytes of the
// access, in their lanes; the interrupt controller, DMA and timers take the whole register,
// unshifted, into the addressed word, as the console does.
TEST_F(BusIOTest, SubWordWritesFollowEachBlocksRule)
{
  struct Case
  {
    MemoryAccessSize size;
    u32 address;
    u32 value;
    MemoryAccessSize read_size;
    u32 read_address;
    u32 expected;
  };
  const Case cases[] = {
    {Byte, 0x1F801001, 0xABCDEF12, Word, 0x1F801000, 0x00001200}, // memory control
    {Half, 0x1F801006, 0x1234BEEF, Word, 0x1F801004, 0xBEEF0000}, // memory control
    {Byte, 0x1F801074, 0xFFFFFF01, Word, 0x1F801074, 0x00000701}, // interrupt mask: whole register
    {Byte, 0x1F801074, 0x12345678, Half, 0x1F801074, 0x00000678}, // interrupt mask
    {Byte, 0x1F801080, 0x12345678, Word, 0x1F801080, 0x00345678}, // DMA base address: 24 bits kept
    {Byte, 0x1F801082, 0x00ABCDEF, Word, 0x1F801080, 0x00ABCDEF}, // inside the word: unshifted
    {Byte, 0x1F801108, 0x00001234, Word, 0x1F801108, 0x00001234}, // timer 0 target
    {Byte, 0x1F801058, 0x00001234, Half, 0x1F801058, 0x00000034}, // second serial port mode
    {Byte, 0x1F801059, 0x00001234, Half, 0x1F801058, 0x00000000}, // its upper lane: the mode keeps 8 bits
    {Half, 0x1F801058, 0x00005678, Half, 0x1F801058, 0x00000078}, // the mode keeps 8 bits
  };
  for (const Case& c : cases)
  {
    Write(c.size, c.address, c.value);
    EXPECT_EQ(Read(c.read_size, c.read_address), c.expected) << std::hex << c.address;
  }
}

TEST_F(BusIOTest, RAMSizeRegisterRemapsOnlyWhenItChanges)
{
  WriteWord(0x00000000, 0x55AA55AA);
  CPU::g_state.bus_error_pending = false;
  EXPECT_EQ(ReadWord(0x00600000), 0xFFFFFFFFu);
  EXPECT_TRUE(CPU::g_state.bus_error_pending);

  {
    LogRecorder log;
    WriteWord(0x1F801060, 0x00000B88);
    EXPECT_TRUE(log.Contains("RAM size register set to 0x00000B88"));
  }
  EXPECT_EQ(ReadWord(0x00600000), 0x55AA55AAu);
  {
    LogRecorder log;
    WriteWord(0x1F801060, 0x00000B88);
    EXPECT_TRUE(log.Entries().empty());
  }

  // A byte write merges into its lane: bits 8-15 back to 0x08 give 2 MiB.
  Write(Byte, 0x1F801061, 0x08);
  EXPECT_EQ(ReadWord(0x1F801060), 0x00000888u);
  CPU::g_state.bus_error_pending = false;
  ReadWord(0x00600000);
  EXPECT_TRUE(CPU::g_state.bus_error_pending);

  // Other words of the block are not registers.
  CPU::g_state.bus_error_pending = false;
  EXPECT_EQ(ReadWord(0x1F801064), 0xFFFFFFFFu);
  EXPECT_FALSE(CPU::g_state.bus_error_pending);
  EXPECT_EQ(ReadCost(Word, 0x1F801064), 0u);
  WriteWord(0x1F801064, 0);
  EXPECT_TRUE(CPU::g_state.bus_error_pending);
}

TEST_F(BusIOTest, InterruptRegistersThroughTheIOPage)
{
  InterruptController::SetLineState(InterruptController::IRQ::SPU, true);
  EXPECT_EQ(ReadWord(0x1F801070), 1u << 9);
  EXPECT_EQ(ReadCost(Word, 0x1F801070), 2u);
  EXPECT_EQ(Read(Byte, 0x1F801071), 0x02u);

  Write(Half, 0x1F801074, 0x0200);
  EXPECT_EQ(InterruptController::GetMask(), 0x200u);
  EXPECT_EQ(Read(Half, 0x1F801074), 0x200u);

  LogRecorder log;
  EXPECT_EQ(ReadWord(0x1F801078), 0xFFFFFFFFu);
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].message, "Invalid read at offset 0x00000008");
  EXPECT_EQ(log.Entries()[0].channel, "InterruptController");
  EXPECT_EQ(log.Entries()[0].function, "ReadRegister");
}

TEST_F(BusIOTest, TimerRegistersThroughTheIOPage)
{
  WriteWord(0x1F801118, 0x1234);
  EXPECT_EQ(Timers::GetTarget(1), 0x1234u);
  // A halfword store to the upper half of the target writes the whole CPU register into the word.
  Write(Half, 0x1F80111A, 0x5678);
  EXPECT_EQ(Timers::GetTarget(1), 0x5678u);
  Write(Half, 0x1F801118, 0x4321);
  EXPECT_EQ(Read(Half, 0x1F801118), 0x4321u);
  EXPECT_EQ(ReadCost(Word, 0x1F801118), 2u);
}

TEST_F(BusIOTest, UnassignedIOBlocksAreBusErrorsWithoutCycles)
{
  for (const u32 address : {0x1F801140u, 0x1F8017F0u, 0x1F801830u, 0x1F801BF0u})
  {
    CPU::g_state.bus_error_pending = false;
    EXPECT_EQ(ReadCost(Word, address), 0u) << std::hex << address;
    EXPECT_TRUE(CPU::g_state.bus_error_pending);
    CPU::g_state.bus_error_pending = false;
    WriteWord(address, 0);
    EXPECT_TRUE(CPU::g_state.bus_error_pending);
  }
}

TEST_F(BusIOTest, DeviceWindowsChargeTheirOwnAccessTimes)
{
  for (const MemoryAccessSize size : {Byte, Half, Word})
  {
    EXPECT_EQ(ReadCost(size, 0x1F801800), Bus::g_cdrom_access_time[static_cast<u32>(size)]);
    EXPECT_EQ(ReadCost(size, 0x1F801C00), Bus::g_spu_access_time[static_cast<u32>(size)]);
    EXPECT_EQ(ReadCost(size, 0x1F801810), 2u);
    EXPECT_EQ(ReadCost(size, 0x00000000), 6u);
  }
}

} // namespace
