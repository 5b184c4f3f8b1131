// TMP95C061: register block, timers, serial, A/D, micro-DMA, execution, interrupts, instance
// switching and the save state, running real TLCS-900/H code.
#include "core/cpu-cores/tlcs900h.h"
#include "core/cpu-cores/tmp95c061.h"
#include "tmp95c061_state_io.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace TLCS900H;

// The programs in these tests start here: the Board constructor points the reset vector at this
// address, so SetReset(false) begins execution at it.
constexpr u32 CODE = 0x1000;

// A board: external memory behind the callbacks, a recorded port and serial output.
struct Board
{
  // Sixteen megabytes cover the whole 24-bit address space, so the callbacks can index memory
  // directly without a range check.
  Board() : memory(0x1000000, 0)
  {
    // The callbacks capture nothing and find the board only through this pointer, so a Board has
    // to stay at the address where it was constructed. Copying or moving one would leave the
    // device talking to the old object.
    dev.config.user = this;
    dev.config.read8 = [](void* u, u32 a) { return static_cast<Board*>(u)->memory[a]; };
    dev.config.write8 = [](void* u, u32 a, u8 v) { static_cast<Board*>(u)->memory[a] = v; };
    dev.config.port_read = [](void* u, u32 port) { return static_cast<Board*>(u)->pins[port]; };
    dev.config.port_write = [](void* u, u32 port, u8 v) { static_cast<Board*>(u)->portWrites.push_back({port, v}); };
    dev.config.adc_read = [](void* u, u32 ch) { return static_cast<Board*>(u)->adc[ch]; };
    dev.config.serial_tx = [](void* u, u32 ch, u8 v) { static_cast<Board*>(u)->sent.push_back({ch, v}); };
    SetVector(0xFFFF00, CODE);
  }

  // Vectors are four bytes, lowest first: a target of 0x1800 is stored as 00 18 00 00.
  void SetVector(u32 address, u32 target)
  {
    for (u32 i = 0; i < 4; i++)
      memory[address + i] = static_cast<u8>(target >> (8 * i));
  }

  void Load(u32 address, std::initializer_list<u8> bytes)
  {
    for (u8 b : bytes)
      memory[address++] = b;
  }

  // Runs exactly one step at a time (a grant that brings the budget to 1) and returns the
  // states of each.
  std::vector<u32> Steps(u32 steps)
  {
    std::vector<u32> out;
    for (u32 i = 0; i < steps; i++)
    {
      // Execute starts a step only while the budget is above zero, and the step then runs to its
      // end. Bringing the budget to 1 therefore allows one step, and what is left is 1 minus its
      // cost. A 5-state EI leaves -4, so 1 - (-4) gives 5, and the next grant is 5 as well, paying
      // the debt and adding one.
      dev.Execute(static_cast<u32>(1 - dev.state.budget));
      out.push_back(static_cast<u32>(1 - dev.state.budget));
    }
    return out;
  }

  std::vector<u8> memory;
  u8 pins[TMP95C061::NUM_PORTS] = {};
  u16 adc[4] = {};
  std::vector<std::pair<u32, u8>> portWrites;
  std::vector<std::pair<u32, u8>> sent;
  // Declared last so that it is destroyed first, while the memory and the logs its callbacks refer
  // to still exist.
  TMP95C061 dev;
};

class TMP95C061Test : public ::testing::Test
{
protected:
  // The active instance is a static pointer shared by the tests in the process. Clearing it here,
  // before the fixture's board is destroyed, lets the next test start with no processor context
  // owned by anyone.
  void TearDown() override { TMP95C061::s_active = nullptr; }

  std::unique_ptr<Board> board = std::make_unique<Board>();
  // Both references are bound once, to the board made with the fixture, so board must be declared
  // before them. A test that replaces board has to go through board->dev afterwards, because these
  // still refer to the destroyed one.
  TMP95C061& dev = board->dev;
  TMP95C061::State& s = board->dev.state;
};

// ---- register level -------------------------------------------------------------------------

TEST_F(TMP95C061Test, InteWritesCanClearButNeverSetRequests)
{
  struct Case
  {
    u8 before;
    u8 written;
    u8 after;
  };
  // Bits 7 and 3 are the requests and end up as old AND written, while the level bits simply take
  // the written value. For 0x8B <- 0x0F, bit 7 is written as 0 and drops, bit 3 was set and is
  // written as 1 so it stays, and the levels become 0 and 7: 0x0F.
  const Case cases[] = {{0x00, 0x88, 0x00}, {0x8B, 0x0F, 0x0F}, {0x8B, 0xF7, 0xF7}, {0x88, 0xFF, 0xFF}};
  for (const Case& c : cases)
  {
    s.inte[TMP95C061::INTET10] = c.before;
    dev.WriteRegister(0x73, c.written);
    EXPECT_EQ(dev.ReadRegister(0x73), c.after) << int(c.before) << " <- " << int(c.written);
  }
}

TEST_F(TMP95C061Test, ResetValues)
{
  // Non-zero values go in first, so that the checks can tell a register that reset writes from one
  // that merely started at zero.
  s.pg0reg = 0xFF;
  s.serial[1].mod = 0xFF;
  s.adreg[2] = 0x155;
  dev.ResetRegisters();
  EXPECT_EQ(dev.ReadRegister(0x25), 0xCC);
  EXPECT_EQ(dev.ReadRegister(0x38), 0x20);
  EXPECT_EQ(dev.ReadRegister(0x6E), 0x80);
  EXPECT_EQ(dev.ReadRegister(0x5B), 0x80);
  EXPECT_EQ(dev.ReadRegister(0x3C), 0xFF);
  EXPECT_EQ(dev.ReadRegister(0x4C), 0x0F);
  EXPECT_EQ(dev.ReadRegister(0x56), 0x80);
  EXPECT_EQ(s.port_latch[TMP95C061::PORT_5], 0x3D);
  EXPECT_EQ(s.bcs[2], 0x10);
  EXPECT_EQ(s.adreg[2], 0x155) << "A/D results survive reset";
}

TEST_F(TMP95C061Test, SerialControlReadClearsTheErrorFlags)
{
  // 0x9D has bits 2-4 set. The first read returns them and clears them afterwards, which leaves
  // 0x81 for the second. The write of 0xFF then changes only bits 0, 1, 5 and 6, giving 0xE3.
  s.serial[0].cr = 0x9D;
  EXPECT_EQ(dev.ReadRegister(0x51), 0x9D);
  EXPECT_EQ(dev.ReadRegister(0x51), 0x81);
  dev.WriteRegister(0x51, 0xFF);
  EXPECT_EQ(s.serial[0].cr, 0xE3) << "bits 2-4 and 7 are kept";
}

TEST_F(TMP95C061Test, T4modWriteCapturesTheCounter)
{
  s.uc16[0] = 0x1234;
  // Bit 5 works inversely: writing it as 0 copies the counter into the capture register, and it
  // reads back as 1 whatever was written, hence 0x21 after writing 0x01.
  dev.WriteRegister(0x38, 0x01);
  EXPECT_EQ(dev.ReadRegister(0x38), 0x21);
  EXPECT_EQ(dev.ReadRegister(0x34), 0x34);
  EXPECT_EQ(dev.ReadRegister(0x35), 0x12);
  s.uc16[0] = 0x5555;
  dev.WriteRegister(0x38, 0x20);
  EXPECT_EQ(s.cap[0], 0x1234) << "bit 5 set: no capture";
}

TEST_F(TMP95C061Test, PortReadsMixLatchAndPins)
{
  board->pins[TMP95C061::PORT_B] = 0xA5;
  dev.WriteRegister(0x1F, 0x3C);
  // Bits set in this register read from the latch and the others from the pins: the low nibble of
  // 0x3C and the high nibble of 0xA5 make 0xAC.
  dev.WriteRegister(0x2E, 0x0F);
  EXPECT_EQ(dev.ReadRegister(0x1F), 0xAC);
  EXPECT_EQ(board->portWrites.back(), (std::pair<u32, u8>{TMP95C061::PORT_B, 0x3C}));
  board->pins[TMP95C061::PORT_9] = 0x5A;
  EXPECT_EQ(dev.ReadRegister(0x19), 0x5A);

  // Port A: PAFC bits carry the flip-flops; like every port it hands the board the whole value,
  // whatever its direction register (PACR) holds.
  board->portWrites.clear();
  dev.WriteRegister(0x1E, 0xF0);
  EXPECT_EQ(board->portWrites.back(), (std::pair<u32, u8>{TMP95C061::PORT_A, 0xF0}));
  // TFF1 and TFF3 are both still 0, so giving them bits 2 and 3 leaves the output at 0xF0. Setting
  // TFF1 through TFFCR must then send the port out again without any write to port A itself: 0xF0
  // | 0x04 = 0xF4.
  dev.WriteRegister(0x2D, 0x0C);
  dev.WriteRegister(0x2C, 0xFF);
  EXPECT_EQ(board->portWrites.back().second, 0xF0);
  dev.WriteRegister(0x25, 0xC4 | 0x30); // TFF1 set (bits 3-2 = 01), TFF3 kept
  EXPECT_EQ(board->portWrites.back().second, 0xF4);
}

TEST_F(TMP95C061Test, Timer0WithTreg0ZeroWrapsAt256)
{
  dev.WriteRegister(0x24, 0x01); // T01MOD: timer 0 from the divide-by-8 prescaler
  dev.WriteRegister(0x20, 0x81);
  // A state is two clocks, so a divide-by-8 tick takes four states and 1020 / 4 = 255. TREG0 = 0
  // must not match at a count of zero; it acts as 256, and the next four states wrap the counter
  // and raise the request.
  dev.TickTimers(1020); // 255 ticks
  EXPECT_EQ(s.uc[0], 255);
  EXPECT_EQ(s.inte[TMP95C061::INTET10], 0);
  dev.TickTimers(4);
  EXPECT_EQ(s.uc[0], 0);
  EXPECT_EQ(s.inte[TMP95C061::INTET10], 0x08);
}

TEST_F(TMP95C061Test, CascadedTimersAndFlipFlop)
{
  dev.WriteRegister(0x22, 2);    // TREG0
  dev.WriteRegister(0x23, 3);    // TREG1
  dev.WriteRegister(0x24, 0x01); // timer 1 counts timer 0 matches
  dev.WriteRegister(0x25, 0xCE); // TFFCR: TFF1 inversion enabled, flip-flops kept
  // Timer 1 has no clock of its own here. Six ticks with TREG0 = 2 give three matches, which are
  // the three counts TREG1 needs. A match returns its counter to 0, and each timer has its own
  // request bit: bit 3 for timer 0, bit 7 for timer 1.
  dev.WriteRegister(0x20, 0x83);
  dev.TickTimers(24); // 6 ticks: timer 0 matches 3 times, timer 1 once
  EXPECT_EQ(s.inte[TMP95C061::INTET10], 0x88);
  EXPECT_EQ(s.tff1, 1);
  EXPECT_EQ(s.uc[1], 0);
}

TEST_F(TMP95C061Test, FrameTimes)
{
  struct Case
  {
    u8 mod;
    u8 cr;
    u8 brcr;
    u8 treg0;
    s64 clocks;
  };
  // A UART frame is its bit count times 16 baud clocks: 10 bits make 160, parity adds one for 176,
  // and 7-bit data without parity makes 144. In the baud register the low nibble is the divisor,
  // with 0 counting as 16, and the bits above it pick the prescale, so 0x12 is 2 * 16. TREG0 = 0
  // counts as 1 here, unlike in timer 0 itself, where it means 256.
  const Case cases[] = {
    {0x00, 0x00, 0x00, 0, 16 * 4 * 16},            // I/O interface: g x 16
    {0x09, 0x00, 0x12, 0, 160 * (2 * 16)},         // 8-bit UART, baud generator
    {0x09, 0x20, 0x12, 0, 176 * (2 * 16)},         // with parity
    {0x0D, 0x20, 0x12, 0, 176 * (2 * 16)},         // 9-bit UART ignores the parity bit
    {0x05, 0x00, 0x31, 0, 144 * (1 * 256)},        // 7-bit UART, prescale 256
    {0x08, 0x00, 0x00, 0, 160 * 8},                // clock from TREG0 = 0 taken as 1
    {0x08, 0x00, 0x00, 5, 160 * 40},               // clock from TREG0 = 5
    {0x0A, 0x00, 0x00, 0, 160 * 2},                // clock 2
  };
  for (const Case& c : cases)
  {
    s.serial[0].mod = c.mod;
    s.serial[0].cr = c.cr;
    s.serial[0].brcr = c.brcr;
    s.treg[0] = c.treg0;
    // No time passes between the cases, so from the second one on this write meets a frame still
    // being sent and has to set the countdown afresh.
    dev.WriteRegister(0x50, 0x41);
    EXPECT_EQ(s.serial[0].tx_countdown, c.clocks) << int(c.mod) << "/" << int(c.brcr);
  }
}

TEST_F(TMP95C061Test, SerialTransmitAndQueuedReception)
{
  s.serial[1].mod = 0x0A; // 8-bit UART, clock 2: 320 clocks per frame
  dev.WriteRegister(0x54, 0x77);
  // UpdateSerialChannel counts clocks, not states. The byte reaches the board, and the transmit
  // request in bit 7 is raised, only when the last of the 320 clocks has passed.
  dev.UpdateSerialChannel(1, 319);
  EXPECT_TRUE(board->sent.empty());
  dev.UpdateSerialChannel(1, 1);
  ASSERT_EQ(board->sent.size(), 1u);
  EXPECT_EQ(board->sent[0], (std::pair<u32, u8>{1, 0x77}));
  EXPECT_EQ(s.inte[TMP95C061::INTES1], 0x80);

  // Reception disabled: the byte waits.
  dev.ReceiveSerialByte(1, 0x42);
  dev.UpdateSerialChannel(1, 10000);
  EXPECT_EQ(s.serial[1].rx_fifo.size(), 1u);
  EXPECT_FALSE(s.serial[1].rx_full);
  // The same mode with bit 5 added, which enables reception.
  dev.WriteRegister(0x56, 0x2A);
  // The call that finds a waiting byte only starts the frame and counts none of its own clocks
  // towards it. The full 320 still have to follow, which is why 319 more are not enough and one
  // further clock is.
  dev.UpdateSerialChannel(1, 1); // starts the frame
  dev.UpdateSerialChannel(1, 319);
  EXPECT_FALSE(s.serial[1].rx_full);
  dev.UpdateSerialChannel(1, 1);
  EXPECT_TRUE(s.serial[1].rx_full);
  EXPECT_EQ(s.inte[TMP95C061::INTES1] & 0x08, 0x08);
  // Reading the buffer is what frees it: the read clears both rx_full and the receive request in
  // bit 3.
  EXPECT_EQ(dev.ReadRegister(0x54), 0x42);
  EXPECT_FALSE(s.serial[1].rx_full);
  EXPECT_EQ(s.inte[TMP95C061::INTES1] & 0x08, 0);
}

TEST_F(TMP95C061Test, AFrameInProgressWithNothingQueuedReceivesNothing)
{
  // The frame is set up by hand with an empty queue. Taking a byte from an empty deque is
  // undefined behaviour, so the end of a frame has to check the queue first and just drop the busy
  // flag.
  s.serial[0].rx_busy = true;
  s.serial[0].rx_countdown = 1;
  dev.UpdateSerialChannel(0, 10);
  EXPECT_FALSE(s.serial[0].rx_busy);
  EXPECT_FALSE(s.serial[0].rx_full);
}

TEST_F(TMP95C061Test, ReceiveFifoIsBoundedAndTheBoundSavesAndLoads)
{
  // The <= sends one byte more than fits. It is the newcomer that is dropped, not the oldest byte:
  // the last byte kept is 0xFF, whereas the extra one would have been 0x00.
  for (u32 i = 0; i <= TMP95C061::MAX_RX_FIFO; i++)
    dev.ReceiveSerialByte(0, static_cast<u8>(i));
  EXPECT_EQ(s.serial[0].rx_fifo.size(), TMP95C061::MAX_RX_FIFO);
  EXPECT_EQ(dev.GetDroppedSerialBytes(0), 1u);

  // The Save helper works with a fixed 8192 bytes, so a queue filled to its bound gets a larger
  // buffer of its own.
  std::vector<u8> buffer(256 * 1024);
  StateWrapper save(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(dev.DoState(save));
  s.serial[0].rx_fifo.clear();
  StateWrapper load(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(dev.DoState(load));
  ASSERT_EQ(s.serial[0].rx_fifo.size(), TMP95C061::MAX_RX_FIFO);
  EXPECT_EQ(s.serial[0].rx_fifo.back(), 0xFF);
}

TEST_F(TMP95C061Test, AnalogueConversion)
{
  board->adc[0] = 0x1FF;
  board->adc[1] = 0xFFFF;
  // The start bit, bit 2, does not stay set. 0x1D without it is 0x19, and bit 6 marks the
  // conversion as running: 0x59. When it ends, bit 6 gives way to bit 7: 0x99.
  dev.WriteRegister(0x6D, 0x1D); // scan channels 0-1, slow (320 states), start
  EXPECT_EQ(s.admod, 0x59);
  dev.TickAD(319);
  EXPECT_EQ(s.inte[TMP95C061::INTE0AD], 0);
  dev.TickAD(1);
  EXPECT_EQ(s.admod, 0x99);
  EXPECT_EQ(s.inte[TMP95C061::INTE0AD], 0x80);
  // The board returned 0xFFFF for channel 1, which ends up as the 10-bit maximum, 0x3FF. The odd
  // address holds the upper eight bits and the even one the lower two, at the top of the byte.
  // Channel 0 gives 0x1FF >> 2 = 0x7F. Reading the results also clears the end flag and the
  // request.
  EXPECT_EQ(dev.ReadRegister(0x63), 0xFF);
  EXPECT_EQ(dev.ReadRegister(0x62), 0xFF) << "(0x3FF & 3) << 6 | 0x3F";
  EXPECT_EQ(dev.ReadRegister(0x61), 0x7F);
  EXPECT_EQ(s.admod & 0x80, 0);
  EXPECT_EQ(s.inte[TMP95C061::INTE0AD], 0);
}

TEST_F(TMP95C061Test, MicroDmaModes)
{
  struct Case
  {
    u8 mode;
    u32 srcAfter;
    u32 dstAfter;
    u32 copied;
  };
  // The two low mode bits give the size: 1, 2 or 4 bytes, and 3 moves nothing. The bits above
  // choose what steps: 0 destination up, 1 destination down, 2 source up, 3 source down, 4
  // neither, and 5 only counts the source up without copying. So 0x06 is 4 bytes, destination
  // down: it writes at 0x3000 first and then steps to 0x2FFC.
  const Case cases[] = {
    {0x00, 0x2000, 0x3001, 0x11}, {0x01, 0x2000, 0x3002, 0x2211},       {0x06, 0x2000, 0x2FFC, 0x44332211},
    {0x09, 0x2002, 0x3000, 0x2211}, {0x0C, 0x1FFF, 0x3000, 0x11},       {0x12, 0x2000, 0x3000, 0x44332211},
    {0x14, 0x2001, 0x3000, 0},      {0x03, 0x2000, 0x3000, 0},
  };
  board->Load(0x2000, {0x11, 0x22, 0x33, 0x44});
  for (const Case& c : cases)
  {
    SCOPED_TRACE(int(c.mode));
    board->Load(0x3000, {0, 0, 0, 0});
    s.dmas[1] = 0x2000;
    s.dmad[1] = 0x3000;
    // Two, not one, so that the transfer leaves a count of 1 and the channel does not reach its
    // end. The second RunMicroDMA call then fails for lack of a request and not because the
    // channel has finished.
    s.dmac[1] = 2;
    s.dmam[1] = c.mode;
    // The start vector is the interrupt vector divided by four: 0x10 * 4 = 0x40, the INTT0 entry.
    s.dmav[1] = 0x10; // INTT0
    s.inte[TMP95C061::INTET10] = 0x08;
    EXPECT_TRUE(dev.RunMicroDMA(1));
    EXPECT_EQ(s.dmas[1], c.srcAfter);
    EXPECT_EQ(s.dmad[1], c.dstAfter);
    EXPECT_EQ(board->memory[0x3000] | (board->memory[0x3001] << 8) | (board->memory[0x3002] << 16) |
                (u32(board->memory[0x3003]) << 24),
              c.copied);
    EXPECT_EQ(s.inte[TMP95C061::INTET10], 0) << "the request is consumed";
    EXPECT_EQ(s.dmac[1], 1);
    EXPECT_FALSE(dev.RunMicroDMA(1)) << "no request";
  }
  s.dmav[1] = 0x0F; // vector 0x3C: no source
  s.inte[TMP95C061::INTET10] = 0x08;
  EXPECT_FALSE(dev.RunMicroDMA(1));
}

TEST_F(TMP95C061Test, MicroDmaCountOfZeroRuns65536Transfers)
{
  s.dmam[3] = 0x14;
  // The count is decremented before it is tested for zero, so 0 wraps to 65,535 and the channel
  // ends only after 65,536 transfers.
  s.dmac[3] = 0;
  s.dmav[3] = 0x12; // INTT2
  u32 transfers = 0;
  // The channel clears its own start vector when it ends, which stops the loop. The limit of 70000
  // keeps a channel that fails to end from looping forever. Mode 0x14 copies nothing, so dmas
  // serves as the transfer counter.
  for (; transfers < 70000 && s.dmav[3] != 0; transfers++)
  {
    s.inte[TMP95C061::INTET32] = 0x08;
    ASSERT_TRUE(dev.RunMicroDMA(3));
  }
  EXPECT_EQ(transfers, 65536u);
  EXPECT_EQ(s.inte[TMP95C061::INTETC32], 0x80) << "channel 3 end request";
  EXPECT_EQ(s.dmas[3], 0x10000u);
}

TEST_F(TMP95C061Test, ControlRegistersThroughLdc)
{
  // The second argument is the size in bytes, and the number addresses single bytes within a
  // register. 0x05 is byte 1 of dmas[1], so the two bytes of 0xABCD land in bytes 1 and 2:
  // 0xABCD00.
  dev.WriteControlRegister(0x05, 2, 0xABCD);
  EXPECT_EQ(s.dmas[1], 0xABCD00u);
  dev.WriteControlRegister(0x13, 1, 0x77);
  EXPECT_EQ(s.dmad[0], 0u) << "byte 3 is cut to 24 bits";
  // Either half of a count can be written by itself: 0x25 is the upper byte of dmac[1] and 0x24
  // the lower. The second write must keep what the first one stored.
  dev.WriteControlRegister(0x25, 1, 0x12);
  dev.WriteControlRegister(0x24, 1, 0x34);
  EXPECT_EQ(s.dmac[1], 0x1234);
  EXPECT_EQ(dev.ReadControlRegister(0x25, 1), 0x12u);
  EXPECT_EQ(dev.ReadControlRegister(0x24, 4), 0x1234u);
  dev.WriteControlRegister(0x2A, 4, 0x105);
  EXPECT_EQ(dev.ReadControlRegister(0x2A, 1), 0x05u);
  EXPECT_EQ(dev.ReadControlRegister(0x30, 4), 0u);
}

// ---- execution --------------------------------------------------------------------------------

TEST_F(TMP95C061Test, HeldInResetRunsNothingAndAccruesNoDebt)
{
  // The device has not been released from reset. The granted states are discarded, not saved up,
  // or they would all run at once on release, and the instance does not become the active one.
  dev.Execute(100);
  EXPECT_EQ(s.budget, 0);
  EXPECT_EQ(TMP95C061::s_active, nullptr);
}

TEST_F(TMP95C061Test, AStepDearerThanTheBudgetLeavesDebt)
{
  board->Load(CODE, {0xF9}); // SWI 1
  board->SetVector(0xFFFF04, 0x1800);
  dev.SetReset(false);
  dev.Execute(3);
  // SWI 1 costs 16 states. It starts because the budget is above zero and is not cut short: 3 - 16
  // = -13. The next grant of 10 only reduces the debt to -3, so no step can start.
  EXPECT_EQ(s.budget, -13);
  EXPECT_EQ(s_pc, 0x1800u);
  dev.Execute(10);
  EXPECT_EQ(s.budget, -3);
  EXPECT_EQ(s_pc, 0x1800u) << "nothing ran";
}

TEST_F(TMP95C061Test, ResetReadsTheVectorAndSetsTheProcessor)
{
  board->SetVector(0xFFFF00, 0x123456);
  dev.SetReset(false);
  EXPECT_EQ(dev.GetPC(), 0x123456u);
  EXPECT_EQ(s_status, 0xF800);
  EXPECT_EQ(s_commonRegs[REG_XSP], 0x100u);
  // A marker value: a second reset would overwrite it with the vector's target.
  s_pc = 0;
  dev.SetReset(false);
  EXPECT_EQ(s_pc, 0u) << "a second release does nothing";
}

TEST_F(TMP95C061Test, InterruptEntryAndHaltedSteps)
{
  board->Load(CODE, {0x06, 0x00, 0x05, 0x00}); // EI 0; HALT; NOP
  board->Load(0x1800, {0x00});                 // handler: NOP
  board->SetVector(0xFFFF40, 0x1800);          // INTT0
  dev.SetReset(false);
  EXPECT_EQ(board->Steps(4), (std::vector<u32>{5, 8, 8, 8}));
  EXPECT_TRUE(s_halted);
  s.inte[TMP95C061::INTET10] = 0x0B; // level 3, requested
  // Entry and the handler's first instruction count as one step: 18 states plus 2 for the NOP.
  // That is why the program counter is already one past the handler's start.
  EXPECT_EQ(board->Steps(1), (std::vector<u32>{18 + 2}));
  EXPECT_FALSE(s_halted);
  EXPECT_EQ(s_pc, 0x1801u);
  EXPECT_EQ((s_status >> 12) & 7, 4) << "IFF = level + 1";
  // Entry pushes six bytes: the four-byte return address at 0xFC and below it the two-byte SR at
  // 0xFA. The request bit is cleared while the level stays, so the register goes from 0x0B to
  // 0x03.
  EXPECT_EQ(s_commonRegs[REG_XSP], 0x100u - 6);
  EXPECT_EQ(board->memory[0xFA], 0x00) << "saved SR low byte";
  EXPECT_EQ(board->memory[0xFC] | (board->memory[0xFD] << 8), CODE + 3) << "return to after HALT";
  EXPECT_EQ(s.inte[TMP95C061::INTET10], 0x03);
}

TEST_F(TMP95C061Test, OneInstructionRunsAfterEiAndReti)
{
  board->Load(CODE, {0x06, 0x00, 0x00, 0x00}); // EI 0; NOP; NOP
  board->SetVector(0xFFFF40, 0x1800);
  board->Load(0x1800, {0x07}); // RETI
  dev.SetReset(false);
  // The request is pending before EI runs, so only the one-instruction delay keeps it from being
  // taken straight after EI.
  s.inte[TMP95C061::INTET10] = 0x09;
  EXPECT_EQ(board->Steps(2), (std::vector<u32>{5, 2})) << "the NOP after EI runs first";
  EXPECT_EQ(board->Steps(1), (std::vector<u32>{18 + 12})) << "entry, then RETI";
  // Entry consumed the first request, so it is raised again. RETI has the same delay as EI, so a
  // program whose interrupt is requested again at once still advances by one instruction between
  // two entries.
  s.inte[TMP95C061::INTET10] = 0x09;
  EXPECT_EQ(board->Steps(1), (std::vector<u32>{2})) << "the instruction after RETI runs first";
  EXPECT_EQ(s_pc, CODE + 4);
}

TEST_F(TMP95C061Test, InterruptPriorities)
{
  struct Case
  {
    const char* name;
    u8 iff;
    std::vector<std::pair<u32, u8>> inte;
    u32 expectedVector; // 0: none taken
  };
  const std::vector<Case> cases = {
    {"level 7 is never taken", 0, {{TMP95C061::INTET10, 0x0F}}, 0},
    {"IFF 7 blocks everything", 7, {{TMP95C061::INTET10, 0x0E}}, 0},
    {"below IFF is not taken", 4, {{TMP95C061::INTET10, 0x0B}}, 0},
    {"at IFF is taken", 3, {{TMP95C061::INTET10, 0x0B}}, 0x40},
    {"IFF 1 counts as 0", 1, {{TMP95C061::INTET10, 0x09}}, 0x40},
    {"INTT0 beats INTRX0 at the same level", 0, {{TMP95C061::INTET10, 0x0A}, {TMP95C061::INTES0, 0x0A}}, 0x40},
    {"a higher level wins", 0, {{TMP95C061::INTET10, 0x0A}, {TMP95C061::INTES0, 0x0B}}, 0x60},
    {"INT5 set by the board", 0, {{TMP95C061::INTE45, 0xA0}}, 0x30},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A fresh board for each case, so nothing carries over from the last one. The fixture's dev
    // and s no longer refer to a live device from here on.
    board = std::make_unique<Board>();
    TMP95C061::s_active = nullptr;
    board->Load(CODE, {0x00, 0x00});
    // Each vector gets a handler address of its own, so the final program counter shows which one
    // was taken. Memory is zero there, which is a NOP, so one step with vector 0x40 ends at 0x2000
    // + 0x40 + 1 = 0x2041.
    for (u32 v = 0x28; v <= 0x80; v += 4)
      board->SetVector(0xFFFF00 + v, 0x2000 + v);
    board->dev.SetReset(false);
    // Reset leaves IFF at 7. Writing the mask directly avoids an EI, whose delay would keep the
    // interrupt from being taken within the single step below.
    s_status = static_cast<u16>((s_status & ~SR_IFF_MASK) | (c.iff << SR_IFF_SHIFT));
    for (const auto& [reg, value] : c.inte)
      board->dev.state.inte[reg] = value;
    board->Steps(1);
    EXPECT_EQ(s_pc, c.expectedVector ? 0x2000 + c.expectedVector + 1 : CODE + 1);
  }
}

TEST_F(TMP95C061Test, MicroDmaAddsEightStatesChannelZeroFirst)
{
  board->Load(CODE, {0x06, 0x00, 0x00, 0x00, 0x00}); // EI 0; NOPs
  dev.SetReset(false);
  for (u32 ch = 0; ch < 2; ch++)
  {
    // Both channels wait for the same request. Channel 0 is looked at first and consumes it, so
    // channel 1 finds nothing and its count stays at 5. Unlike an interrupt, the transfer does not
    // wait for an instruction after EI: it falls within EI's own step, 5 + 8.
    s.dmav[ch] = 0x10; // both on INTT0
    s.dmam[ch] = 0x14;
    s.dmac[ch] = 5;
  }
  s.inte[TMP95C061::INTET10] = 0x08; // level 0: never an interrupt, only micro-DMA
  // Micro-DMA sees IFF as EI 0 left it.
  EXPECT_EQ(board->Steps(1), (std::vector<u32>{5 + 8}));
  EXPECT_EQ(s.dmac[0], 4);
  EXPECT_EQ(s.dmac[1], 5);
  EXPECT_EQ(s.inte[TMP95C061::INTET10], 0);
  EXPECT_EQ(board->Steps(1), (std::vector<u32>{2})) << "the request was consumed";
  s.inte[TMP95C061::INTET10] = 0x08;
  EXPECT_EQ(board->Steps(1), (std::vector<u32>{2 + 8}));
  EXPECT_EQ(s.dmac[0], 3);
}

TEST_F(TMP95C061Test, IffSevenBlocksMicroDma)
{
  // There is no EI here, so IFF is still the 7 that reset set, and the waiting request must not
  // start a transfer.
  board->Load(CODE, {0x00, 0x00});
  dev.SetReset(false);
  s.dmav[0] = 0x10;
  s.dmac[0] = 5;
  s.inte[TMP95C061::INTET10] = 0x08;
  EXPECT_EQ(board->Steps(1), (std::vector<u32>{2}));
  EXPECT_EQ(s.dmac[0], 5);
}

TEST_F(TMP95C061Test, TimersRunOnlyWithTrunBitSeven)
{
  board->Load(CODE, {0x68, 0xFE}); // JR T,$
  dev.SetReset(false);
  dev.WriteRegister(0x24, 0x01);
  // Timer 0's own run bit without bit 7, which runs the prescaler: the timer has no clock and
  // stays at 0. With both bits set, 800 states at four per tick give 200.
  dev.WriteRegister(0x20, 0x01);
  dev.Execute(800);
  EXPECT_EQ(s.uc[0], 0);
  dev.WriteRegister(0x20, 0x81);
  dev.Execute(800);
  EXPECT_EQ(s.uc[0], 200);
}

// ---- instances and save states -----------------------------------------------------------------

TEST_F(TMP95C061Test, TwoInstancesSwapContexts)
{
  Board other;
  board->Load(CODE, {0x20, 0x11, 0x21, 0x22, 0x22, 0x33, 0x05}); // LD W,0x11; LD A,0x22; LD B,0x33; HALT
  other.Load(CODE, {0x21, 0x99, 0x05});                           // LD A,0x99; HALT
  dev.SetReset(false);
  // Two states pay for the first load only, so the switch happens in the middle of the program,
  // with W loaded and A not yet.
  dev.Execute(2); // LD W
  // The processor registers are static and shared, so activating this instance has to save the
  // first one's context before loading its own.
  other.dev.SetReset(false);
  other.dev.Execute(100);
  EXPECT_EQ(s_bankRegs[0][0], 0x99u);
  EXPECT_EQ(dev.GetPC(), CODE + 2) << "the inactive instance reports its saved PC";
  dev.Execute(100);
  // W sits above A in the same register. The 0x11 was loaded before the switch and the 0x22 after
  // it, so 0x1122 shows that the first context came back and was not overwritten by the other
  // board's 0x99.
  EXPECT_EQ(s_bankRegs[0][0], 0x1122u);
  EXPECT_EQ(s_bankRegs[0][1], 0x3300u);
  EXPECT_TRUE(s_halted);
  EXPECT_EQ(other.dev.GetPC(), CODE + 3);
  EXPECT_EQ(TMP95C061::s_active, &dev);
}

TEST_F(TMP95C061Test, DestroyingTheActiveInstanceClearsIt)
{
  {
    Board temporary;
    temporary.dev.SetReset(false);
    EXPECT_EQ(TMP95C061::s_active, &temporary.dev);
  }
  EXPECT_EQ(TMP95C061::s_active, nullptr);
}

// Offsets in a saved section: marker (4 + 9), processor context (114), then the device.
constexpr size_t CONTEXT_OFFSET = 13;
// The budget is a 64-bit value, lowest byte first, and two other bytes lie between it and the end
// of the context. These offsets have to follow any change in the order or size of what DoState
// writes.
constexpr size_t BUDGET_OFFSET = CONTEXT_OFFSET + CONTEXT_SIZE + 2;

TEST_F(TMP95C061Test, SaveStateRoundTripWithQueuedBytes)
{
  board->Load(CODE, {0x00, 0x00, 0x00, 0x05});
  dev.SetReset(false);
  // Two NOPs of 2 states against a grant of 3 leave a budget of -1, so the round trip also covers
  // a debt.
  dev.Execute(3);
  dev.ReceiveSerialByte(0, 0xAB);
  dev.ReceiveSerialByte(0, 0xCD);
  s.inte[TMP95C061::INTES0] = 0x44;
  const std::vector<u8> saved = Save(dev);

  // The live state is changed after saving, with a third byte queued, so loading has to replace
  // the queue and not append to it.
  dev.ReceiveSerialByte(0, 0xEF);
  s.inte[TMP95C061::INTES0] = 0;
  dev.Execute(100);
  ASSERT_TRUE(Load(dev, saved));
  EXPECT_EQ(s.serial[0].rx_fifo, (std::deque<u8>{0xAB, 0xCD}));
  EXPECT_EQ(s.inte[TMP95C061::INTES0], 0x44);
  EXPECT_EQ(dev.GetPC(), CODE + 2);
  EXPECT_EQ(s.budget, -1);
  EXPECT_EQ(Save(dev), saved);
}

TEST_F(TMP95C061Test, SectionLayoutEndsWithTheBusController)
{
  dev.SetReset(false);
  // Ten different values in a row show both the order of the last fields and that nothing is
  // written after them. Each queued serial byte would lengthen the section, so the total of 410
  // holds only with empty queues.
  for (u8 i = 0; i < 4; i++)
  {
    s.msar[i] = static_cast<u8>(1 + i);
    s.mamr[i] = static_cast<u8>(5 + i);
  }
  s.drefcr = 9;
  s.dmemcr = 10;
  const std::vector<u8> saved = Save(dev);
  ASSERT_EQ(saved.size(), 410u) << "marker 13, context 114, device 283 with empty queues";
  EXPECT_EQ(std::vector<u8>(saved.end() - 10, saved.end()), (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(TMP95C061Test, DamagedStatesAreRefusedWhole)
{
  board->Load(CODE, {0x00, 0x00, 0x00, 0x05});
  dev.SetReset(false);
  dev.Execute(3);
  dev.ReceiveSerialByte(1, 0x12);
  const std::vector<u8> saved = Save(dev);
  const std::vector<u8> live = Save(dev);

  std::vector<u8> positiveBudget = saved;
  // The lowest byte becomes 16 and the rest zero. Execute runs until the budget is zero or below,
  // so a budget above zero cannot occur between calls.
  positiveBudget[BUDGET_OFFSET] = 0x10;
  std::fill(positiveBudget.begin() + BUDGET_OFFSET + 1, positiveBudget.begin() + BUDGET_OFFSET + 8, u8(0));
  EXPECT_FALSE(Load(dev, positiveBudget));

  std::vector<u8> bank4 = saved;
  // This byte of the context holds the register bank, and 4 is outside the range accepted on
  // loading.
  bank4[CONTEXT_OFFSET + 91] = 4;
  EXPECT_FALSE(Load(dev, bank4));

  // Find channel 0's FIFO count (0) and make it 65,537.
  std::vector<u8> hugeFifo = saved;
  // Ports 27, timers 56, PG/WD/ODE 5, then channel 0: seven bytes and the transmit countdown.
  const size_t countOffset = BUDGET_OFFSET + 8 + 27 + 56 + 4 + 5 + 7 + 8;
  // Checks that the offset, added up by hand, really lands on an empty queue's count. Ones in
  // bytes 0 and 2 then make 0x00010001 = 65,537.
  ASSERT_EQ(hugeFifo[countOffset], 0);
  hugeFifo[countOffset] = 0x01;
  hugeFifo[countOffset + 2] = 0x01;
  EXPECT_FALSE(Load(dev, hugeFifo));

  // A transmit countdown no frame takes: counting it down would overflow.
  std::vector<u8> farCountdown = saved;
  // The countdown is the eight bytes just before the count. Seven zeros and a top byte of 0x80
  // make the most negative 64-bit value, and taking anything from that overflows.
  std::fill(farCountdown.begin() + countOffset - 8, farCountdown.begin() + countOffset - 1, u8(0));
  farCountdown[countOffset - 1] = 0x80;
  EXPECT_FALSE(Load(dev, farCountdown));

  // A count of timer increments still to apply that no 8-bit counter holds: each would be counted
  // one by one on the next step.
  const size_t pendingOffset = BUDGET_OFFSET + 8 + 27 + 1 + 4 + 4;
  // One counter is damaged at a time, so a check that skips one of them shows up by its index. The
  // bytes F0 FF FF FF make 0xFFFFFFF0.
  for (size_t timer = 0; timer < 4; timer++)
  {
    std::vector<u8> farBehind = saved;
    ASSERT_EQ(farBehind[pendingOffset + timer * 4], 0);
    for (size_t i = 0; i < 4; i++)
      farBehind[pendingOffset + timer * 4 + i] = i == 0 ? 0xF0 : 0xFF;
    EXPECT_FALSE(Load(dev, farBehind)) << "timer " << timer;
  }

  std::vector<u8> truncated(saved.begin(), saved.end() - 1);
  EXPECT_FALSE(Load(dev, truncated));

  // A load that fails halfway must not leave part of the damaged state behind. The device has to
  // save the same bytes as before the first attempt.
  EXPECT_EQ(Save(dev), live) << "nothing changed";

  std::vector<u8> otherDevice = saved;
  // The marker is a four-byte length followed by nine characters, so byte 4 is the first character
  // of the name.
  otherDevice[4] = 'X';
  EXPECT_FALSE(Load(dev, otherDevice));
}

} // namespace
