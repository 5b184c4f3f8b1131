// The MN10200 core around its instructions: handler bus, register window, interrupts,
// timers, ports, reset, the execution budget and the saved state.
#include "mn10200_board.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace MN10200Test;

namespace {

constexpr u8 NOP = 0xF6;

// Group request flags are bits 4-7 of the low control byte at 0xFC40 + 2 * group.
u8 Requests(MN10200& cpu, u32 group)
{
  return cpu.Read8(0xFC40 + 2 * group) & 0xF0;
}

void FillNops(Board& board, u32 address, u32 count)
{
  std::fill_n(board.memory.begin() + address, count, NOP);
}

std::vector<u8> SaveState(MN10200& cpu)
{
  std::vector<u8> buffer(4096);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(cpu.DoState(sw));
  buffer.resize(sw.GetPosition());
  return buffer;
}

bool LoadState(MN10200& cpu, std::vector<u8> buffer)
{
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  return cpu.DoState(sw);
}

// Prescaler 0 at base 1 (4 cycles a count) and timer 0 at base 9: 40 cycles a period.
void StartTimer0(MN10200& cpu, u8 base = 9)
{
  cpu.Write8(0xFE1A, 1);
  cpu.Write8(0xFE2A, 0x80);
  cpu.Write8(0xFE10, base);
  cpu.Write8(0xFE20, 0xC2);
}

} // namespace

TEST(MN10200Core, FirstFetchComesFromTheResetVector)
{
  Board board;
  board.Load(PROGRAM, {NOP});
  EXPECT_EQ(board.cpu.GetRegisters().pc, PROGRAM);

  board.record = true;
  EXPECT_EQ(board.cpu.Execute(1), 1);
  ASSERT_FALSE(board.log.empty());
  EXPECT_EQ(board.log.front(), (Access{'r', PROGRAM, NOP}));
  EXPECT_EQ(board.cpu.GetRegisters().pc, PROGRAM + 1);
}

TEST(MN10200Core, ExecuteRunsWholeInstructionsForTheBudget)
{
  Board board;
  // jmp +0 (2 cycles), then nops.
  board.Load(PROGRAM, {0xFC, 0x00, 0x00});
  FillNops(board, PROGRAM + 3, 16);

  EXPECT_EQ(board.cpu.Execute(0), 0);
  EXPECT_EQ(board.cpu.Execute(-5), 0);
  EXPECT_EQ(board.cpu.GetRegisters().pc, PROGRAM);

  // A budget of 1 runs exactly one instruction, which overruns it.
  EXPECT_EQ(board.cpu.Execute(1), 2);
  EXPECT_EQ(board.cpu.GetRegisters().pc, PROGRAM + 3);
  EXPECT_EQ(board.cpu.Execute(5), 5);
  EXPECT_EQ(board.cpu.GetRegisters().pc, PROGRAM + 8);
}

TEST(MN10200Core, ExecuteNeedsBothByteHandlers)
{
  Board board(Board::WORD | Board::PORTS);
  EXPECT_EQ(board.cpu.Execute(100), 0);
  EXPECT_EQ(board.cpu.GetRegisters().pc, PROGRAM);
}

TEST(MN10200Core, WindowAccessesNeverReachTheHandlers)
{
  Board board;
  // Undefined opcode: bit 1 of the NMI control byte, then the NMI at 0x080008.
  board.Load(PROGRAM, {0xFF});
  board.Load(MN10200::INTERRUPT_VECTOR, {
                                          0xC8, 0x41, 0xFC, // mov (0xFC41),d0: window offsets 0x40 and 0x41
                                          0xC4, 0x00, 0xFE, // movb d0,(0xFE00): a read-only timer count
                                          0xC1, 0x40, 0xFC, // mov d1,(0xFC40): NMI control AND 0
                                          0xC9, 0x40, 0xFC, // mov (0xFC40),d1
                                        });
  board.cpu.GetRegisters().a[3] = 0x2000;
  board.cpu.GetRegisters().d[1] = 0xFF00;
  board.record = true;
  board.cpu.Execute(1 + 7 + 4);

  EXPECT_EQ(board.cpu.GetRegisters().d[0], 0x0002u);
  EXPECT_EQ(board.cpu.GetRegisters().d[1], 0x0000u);
  for (const Access& access : board.log)
    EXPECT_FALSE(access.address >= 0xFC00 && access.address <= 0xFFFF) << ToString(access);
}

TEST(MN10200Core, WordAccessSplitsIntoBytesWithoutWordHandlers)
{
  struct Case
  {
    u32 handlers;
    std::vector<Access> expected;
  };
  const Case cases[] = {
    {Board::BYTE, {{'r', 0xFBFE, 0x34}, {'r', 0xFBFF, 0x12}, {'w', 0xFBF0, 0x34}, {'w', 0xFBF1, 0x12}}},
    {Board::ALL, {{'R', 0xFBFE, 0x1234}, {'W', 0xFBF0, 0x1234}}},
  };
  for (const Case& c : cases)
  {
    Board board(c.handlers);
    board.Load(PROGRAM, {0xC8, 0xFF, 0xFB,   // mov (0xFBFF),d0: rounded down to 0xFBFE
                         0xC0, 0xF1, 0xFB}); // mov d0,(0xFBF1): rounded down to 0xFBF0
    board.Load(0xFBFE, {0x34, 0x12});
    board.record = true;
    board.cpu.Execute(2);

    std::vector<Access> data;
    std::copy_if(board.log.begin(), board.log.end(), std::back_inserter(data),
                 [](const Access& a) { return a.address < PROGRAM; });
    EXPECT_EQ(data, c.expected) << "handlers " << c.handlers;
    EXPECT_EQ(board.cpu.GetRegisters().d[0], 0x1234u);
  }
}

TEST(MN10200Core, MissingHandlersReadAllOnes)
{
  Board board(Board::BYTE);
  MN10200 cpu;
  EXPECT_EQ(cpu.Read8(0x1000), 0xFF);
  EXPECT_EQ(cpu.Read16(0x1000), 0xFFFF);
  cpu.Write16(0x1000, 0); // dropped
  // Port pins read as ones without a port handler; output pins read as set anyway.
  EXPECT_EQ(board.cpu.Read8(0xFFD0), 0xFF);
  EXPECT_EQ(board.cpu.Read8(0xFFD3), 0x1F);
}

TEST(MN10200Core, SerialStubsCountAndReportReady)
{
  Board board;
  MN10200& cpu = board.cpu;
  EXPECT_EQ(cpu.Read8(0xFD82), 0);
  EXPECT_EQ(cpu.Read8(0xFD82), 1);
  EXPECT_EQ(cpu.Read8(0xFD82), 2);
  EXPECT_EQ(cpu.Read8(0xFD83), 0x10);
  cpu.Write8(0xFD82, 0x55); // transmit: stored, the counter is untouched
  EXPECT_EQ(cpu.Read8(0xFD82), 3);
  EXPECT_EQ(cpu.Read8(0xFD92), 0);
}

TEST(MN10200Core, PortWritesForceInputPinsHigh)
{
  struct Case
  {
    u32 port;
    u16 direction_register, output_register;
    u8 direction, output, expected;
  };
  const Case cases[] = {
    {2, 0xFFE2, 0xFFC2, 0x03, 0x0A, 0x0E},
    {0, 0xFFE0, 0xFFC0, 0xF0, 0x05, 0x0F},
    {1, 0xFFE1, 0xFE64, 0xFF, 0x5A, 0x5A},
    {3, 0xFFE3, 0xFFC3, 0x1F, 0xFF, 0x1F},
    {3, 0xFFE3, 0xFFC3, 0x00, 0x00, 0x1F},
  };
  for (const Case& c : cases)
  {
    Board board;
    board.record = true;
    board.cpu.Write8(c.direction_register, c.direction);
    EXPECT_TRUE(board.log.empty()) << "direction writes call nothing";
    board.cpu.Write8(c.output_register, c.output);
    ASSERT_EQ(board.log.size(), 1u);
    EXPECT_EQ(board.log[0], (Access{'P', c.port, c.expected}));
  }
}

TEST(MN10200Core, PortPinsReadThroughTheHandlerWithOutputsSet)
{
  Board board;
  board.port_pins[2] = 0xF5;
  board.cpu.Write8(0xFFE2, 0x03);
  EXPECT_EQ(board.cpu.Read8(0xFFD2), 0x07);
  board.port_pins[0] = 0x80;
  EXPECT_EQ(board.cpu.Read8(0xFFD0), 0x80);
}

TEST(MN10200Core, ResetWritesThePortsTwiceAndRaisesThePins)
{
  Board board;
  board.record = true;
  board.cpu.Reset();
  const std::vector<Access> expected = {
    {'P', 1, 0xFF}, {'P', 0, 0xFF}, {'P', 2, 0x0F}, {'P', 3, 0x1F},
    {'P', 1, 0xFF}, {'P', 0, 0xFF}, {'P', 2, 0x0F}, {'P', 3, 0x1F},
  };
  EXPECT_EQ(board.log, expected);
  EXPECT_TRUE(board.cpu.InterruptCheckDue());

  // A loaded state may carry other pin levels; a reset raises them again.
  board.cpu.ExternalPinLevels() = 0x3;
  const std::vector<u8> state = SaveState(board.cpu);
  Board other;
  ASSERT_TRUE(LoadState(other.cpu, state));
  EXPECT_EQ(other.cpu.ExternalPinLevels(), 0x3);
  EXPECT_EQ(other.cpu.Read8(0xFC57) >> 4, 0x3);
  other.cpu.Reset();
  EXPECT_EQ(other.cpu.ExternalPinLevels(), 0xF);
  EXPECT_EQ(other.cpu.GetRegisters().pc, PROGRAM);
}

TEST(MN10200Core, TimerUnderflowsAfterCountTimesPrescalerPeriod)
{
  Board board;
  FillNops(board, PROGRAM, 256);
  MN10200& cpu = board.cpu;
  StartTimer0(cpu);
  EXPECT_EQ(cpu.Read8(0xFE00), 9);

  cpu.Execute(39);
  EXPECT_EQ(Requests(cpu, 1), 0);
  cpu.Execute(1);
  EXPECT_EQ(Requests(cpu, 1), 0x10);
  EXPECT_EQ(cpu.Read8(0xFE00), 9) << "reloaded from the base";

  // Cleared by software; the next underflow is a full period later.
  cpu.Write8(0xFC42, 0x00);
  cpu.Execute(39);
  EXPECT_EQ(Requests(cpu, 1), 0);
  cpu.Execute(1);
  EXPECT_EQ(Requests(cpu, 1), 0x10);
}

TEST(MN10200Core, PrescalerModeWriteRestartsTheCountdowns)
{
  Board board;
  FillNops(board, PROGRAM, 256);
  MN10200& cpu = board.cpu;
  StartTimer0(cpu);
  cpu.Execute(30);
  cpu.Write8(0xFE2A, 0x80); // a full 40 cycles again from here
  cpu.Execute(39);
  EXPECT_EQ(Requests(cpu, 1), 0);
  cpu.Execute(1);
  EXPECT_EQ(Requests(cpu, 1), 0x10);
}

TEST(MN10200Core, TimersStopWithoutTheirPrescaler)
{
  struct Case
  {
    u8 timer_mode, prescaler_mode;
  };
  const Case cases[] = {{0x42, 0x80}, {0xC0, 0x80}, {0xC3, 0x80}, {0xC2, 0x00}};
  for (const Case& c : cases)
  {
    Board board;
    FillNops(board, PROGRAM, 256);
    board.cpu.Write8(0xFE1A, 1);
    board.cpu.Write8(0xFE2A, c.prescaler_mode);
    board.cpu.Write8(0xFE10, 9);
    board.cpu.Write8(0xFE20, c.timer_mode);
    board.cpu.Execute(200);
    EXPECT_EQ(Requests(board.cpu, 1), 0) << std::hex << int(c.timer_mode) << " " << int(c.prescaler_mode);
  }
}

TEST(MN10200Core, CascadedTimerRaisesOnEveryThirdUnderflow)
{
  Board board;
  FillNops(board, PROGRAM, 0x10000);
  MN10200& cpu = board.cpu;
  cpu.Write8(0xFE11, 2);
  cpu.Write8(0xFE21, 0xC1); // timer 1 counts timer 0's underflows
  StartTimer0(cpu, 3);      // 16 cycles, then 0xFF: 1024 cycles

  struct Step
  {
    s32 cycles;
    u8 timer0, timer1, requests;
  };
  const Step steps[] = {
    {16, 0xFF, 1, 0x00},
    {1024, 0xFF, 0, 0x00},
    {1023, 0xFF, 0, 0x00},
    {1, 3, 2, 0x20},
    {16, 0xFF, 1, 0x20},
  };
  for (const Step& step : steps)
  {
    cpu.Execute(step.cycles);
    EXPECT_EQ(cpu.Read8(0xFE00), step.timer0);
    EXPECT_EQ(cpu.Read8(0xFE01), step.timer1);
    EXPECT_EQ(Requests(cpu, 1), step.requests);
  }
}

TEST(MN10200Core, InterruptEntryPicksTheHighestPriorityGroup)
{
  // Timers 0 and 4 underflow together: group 1 bit 4 and group 2 bit 4.
  struct Case
  {
    u8 level1, level2, psw_mask;
    u8 expected_group; // 0: none taken
  };
  const Case cases[] = {
    {2, 2, 7, 1}, // equal levels: the lower group
    {3, 1, 7, 2}, // a better level later wins
    {1, 3, 7, 1},
    {2, 2, 2, 0}, // at the mask level: never
    {2, 1, 2, 2},
  };
  for (const Case& c : cases)
  {
    Board board;
    FillNops(board, PROGRAM, 256);
    MN10200& cpu = board.cpu;
    cpu.Write8(0xFC43, static_cast<u8>((c.level1 << 4) | 1));
    cpu.Write8(0xFC45, static_cast<u8>((c.level2 << 4) | 1));
    cpu.Write8(0xFE14, 9);
    cpu.Write8(0xFE24, 0xC2);
    StartTimer0(cpu);
    MN10200::Registers& regs = cpu.GetRegisters();
    regs.a[3] = 0x2001;
    regs.psw = static_cast<u16>(0x0800 | (c.psw_mask << 8) | 0xA5);

    EXPECT_EQ(cpu.Execute(40), 40);
    ASSERT_EQ(Requests(cpu, 1) | Requests(cpu, 2), 0x10);
    const u32 spent = static_cast<u32>(cpu.Execute(1));
    if (c.expected_group == 0)
    {
      EXPECT_EQ(spent, 1u);
      EXPECT_EQ(regs.pc, PROGRAM + 41);
      continue;
    }
    const u8 level = (c.expected_group == 1) ? c.level1 : c.level2;
    EXPECT_EQ(spent, 7u + 1u);
    EXPECT_EQ(cpu.Read8(0xFC0E), c.expected_group * 2);
    EXPECT_EQ(regs.pc, MN10200::INTERRUPT_VECTOR + 1);
    EXPECT_EQ(regs.a[3], 0x2001u - 6);
    EXPECT_EQ(regs.psw, (level << 8) | 0xA5) << "mask from the group, enable cleared";
    // Frame from the even stack pointer: PSW, PC low, PC high.
    const std::vector<u8> frame(board.memory.begin() + 0x1FFA, board.memory.begin() + 0x1FFF);
    EXPECT_EQ(frame, (std::vector<u8>{0xA5, static_cast<u8>(0x08 | (c.psw_mask)), 0x28, 0x00, 0x08}));
  }
}

TEST(MN10200Core, AMaskLiftedByTheBoardLetsTheNextUnderflowTakeTheHeldRequest)
{
  // Timer 0 (40 cycles a period) requests at level 3 under a mask of 2: held. The board lifts the
  // mask between calls without asking for the check; the underflow at cycle 120 asks for it.
  Board board;
  FillNops(board, PROGRAM, 512);
  MN10200& cpu = board.cpu;
  cpu.Write8(0xFC43, (3 << 4) | 1);
  StartTimer0(cpu);
  MN10200::Registers& regs = cpu.GetRegisters();
  regs.a[3] = 0x2000;
  regs.psw = 0x0800 | (2 << 8);

  EXPECT_EQ(cpu.Execute(100), 100);
  ASSERT_EQ(Requests(cpu, 1), 0x10);
  EXPECT_EQ(regs.a[3], 0x2000u);

  regs.psw = 0x0800 | (7 << 8);
  EXPECT_EQ(cpu.Execute(19), 19);
  EXPECT_EQ(regs.a[3], 0x2000u) << "no underflow yet";
  cpu.Execute(3);
  EXPECT_EQ(regs.a[3], 0x2000u - 6);
  EXPECT_EQ(regs.pc, MN10200::INTERRUPT_VECTOR + 1);
}

TEST(MN10200Core, UndefinedOpcodeRaisesTheNmi)
{
  Board board;
  FillNops(board, PROGRAM, 32);
  board.Load(0x080010, {0xFF});
  MN10200& cpu = board.cpu;
  cpu.GetRegisters().a[3] = 0x3000;
  cpu.GetRegisters().pc = 0x080010;
  cpu.GetRegisters().psw = 0x0300; // interrupts disabled: the NMI comes anyway

  EXPECT_EQ(cpu.Execute(1), 1);
  EXPECT_EQ(cpu.GetRegisters().pc, 0x080011u);
  EXPECT_EQ(cpu.Read8(0xFC40), 0x02);

  EXPECT_EQ(cpu.Execute(1), 7 + 1);
  EXPECT_EQ(cpu.GetRegisters().pc, MN10200::INTERRUPT_VECTOR + 1);
  EXPECT_EQ(cpu.Read8(0xFC0E), 0);
  EXPECT_EQ(board.memory[0x2FFC], 0x11);
  EXPECT_EQ(board.memory[0x2FFD], 0x00);
  EXPECT_EQ(board.memory[0x2FFE], 0x08);
  EXPECT_EQ(cpu.GetRegisters().psw, 0x0000);
  EXPECT_EQ(cpu.Read8(0xFC40), 0x02) << "stays set until software clears it";
  cpu.Write8(0xFC40, 0x00);
  EXPECT_EQ(cpu.Read8(0xFC40), 0x00);
}

TEST(MN10200Core, ExternalLevelModesRequestWhileThePinMatches)
{
  Board board;
  MN10200& cpu = board.cpu;
  cpu.Write8(0xFC56, 0b00'10'01'00); // pin 0 low level, pin 1 high level, pin 2 falling edge
  EXPECT_EQ(Requests(cpu, 8), 0x20);
  cpu.Write8(0xFC50, 0x00); // cannot be cleared while the pin stays high
  EXPECT_EQ(Requests(cpu, 8), 0x20);

  cpu.ExternalPinLevels() = 0xE;
  cpu.Write8(0xFC50, 0x00);
  EXPECT_EQ(Requests(cpu, 8), 0x30);
  EXPECT_EQ(cpu.ExternalRequestFlags(), 0x30);
}

TEST(MN10200Core, StateRoundTripReplaysTheSameRun)
{
  Board board;
  // A loop that keeps adding and storing while timers 0 and 4 count.
  board.Load(PROGRAM, {
                        0xD4, 0x03,       // add 3,d0
                        0xC0, 0x00, 0x10, // mov d0,(0x1000)
                        0xEA, 0xF9,       // bra -7
                      });
  MN10200& cpu = board.cpu;
  cpu.Write8(0xFE14, 5);
  cpu.Write8(0xFE24, 0xC3);
  cpu.Write8(0xFE1B, 2);
  cpu.Write8(0xFE2B, 0xC0);
  StartTimer0(cpu);
  cpu.Write8(0xFFE2, 0x3);
  cpu.Execute(1234);

  const std::vector<u8> state = SaveState(cpu);
  const s32 spent = cpu.Execute(5000);
  const MN10200::Registers after = cpu.GetRegisters();
  const std::vector<u8> after_state = SaveState(cpu);

  Board other;
  other.Load(PROGRAM, {0xD4, 0x03, 0xC0, 0x00, 0x10, 0xEA, 0xF9});
  ASSERT_TRUE(LoadState(other.cpu, state));
  EXPECT_EQ(other.cpu.Execute(5000), spent);
  EXPECT_EQ(other.cpu.GetRegisters().d, after.d);
  EXPECT_EQ(other.cpu.GetRegisters().pc, after.pc);
  EXPECT_EQ(SaveState(other.cpu), after_state);
}

TEST(MN10200Core, DamagedStatesAreRefused)
{
  Board board;
  StartTimer0(board.cpu);
  board.cpu.Write8(0xFFE2, 0x0F);
  board.cpu.Write8(0xFFE3, 0x1F);
  std::vector<u8> state = SaveState(board.cpu);

  // Wrong marker: nothing is touched.
  Board other;
  other.cpu.GetRegisters().d[2] = 0x1234;
  std::vector<u8> wrong = state;
  wrong[4] ^= 0xFF;
  EXPECT_FALSE(LoadState(other.cpu, wrong));
  EXPECT_EQ(other.cpu.GetRegisters().d[2], 0x1234u);

  // Truncated in port 2: its direction and everything after it become 0.
  std::vector<u8> truncated(state.begin(), state.end() - 3);
  EXPECT_FALSE(LoadState(other.cpu, truncated));
  EXPECT_EQ(other.cpu.Read8(0xFE00), 9);
  EXPECT_EQ(other.cpu.Read8(0xFFE2), 0x00);
  EXPECT_EQ(other.cpu.Read8(0xFFE3), 0x00);

  // A countdown below -1 would never come from a run.
  MN10200 probe;
  const size_t countdown_offset = [&] {
    std::vector<u8> copy = state;
    for (size_t i = 0; i + 8 <= copy.size(); i++)
    {
      s64 value;
      std::memcpy(&value, &copy[i], 8);
      if (value == 40)
        return i;
    }
    return size_t(0);
  }();
  ASSERT_NE(countdown_offset, 0u);
  const s64 damaged = -1000000000000;
  std::memcpy(&state[countdown_offset], &damaged, 8);
  EXPECT_FALSE(LoadState(probe, state));
}

// Mapped pages are read and written in place: no handler sees the fetches or the RAM accesses,
// while a write to a read-only page and accesses outside the map still reach the handlers.
TEST(MN10200Core, MappedPagesAreReachedWithoutTheHandlers)
{
  Board board;
  board.Load(PROGRAM, {0xF4, 0xC1, 0x00, 0x00, 0x41,  // mov (0x410000),d1
                       0xF4, 0x41, 0x10, 0x00, 0x41,  // mov d1,(0x410010)
                       0xF4, 0x45, 0x00, 0x01, 0x08,  // movb d1,(0x080100): read-only page
                       0xF4, 0x45, 0x00, 0x00, 0x02}); // movb d1,(0x020000): not mapped
  std::vector<u8> ram(MN10200::PAGE_SIZE, 0);
  ram[0] = 0x34;
  ram[1] = 0x12;
  board.cpu.MapMemory(PROGRAM, 8 * MN10200::PAGE_SIZE, board.memory.data() + PROGRAM);
  board.cpu.MapMemory(0x410000, MN10200::PAGE_SIZE, ram.data(), true);

  board.record = true;
  EXPECT_EQ(board.cpu.Execute(12), 12);
  EXPECT_EQ(board.cpu.GetRegisters().d[1], 0x1234u);
  EXPECT_EQ(ram[0x10], 0x34);
  EXPECT_EQ(ram[0x11], 0x12);
  EXPECT_EQ(board.log, (std::vector<Access>{{'w', 0x080100, 0x34}, {'w', 0x020000, 0x34}}));

  board.log.clear();
  board.cpu.MapMemory(0x410000, MN10200::PAGE_SIZE, nullptr);
  EXPECT_EQ(board.cpu.Read16(0x410000), 0u);
  EXPECT_EQ(board.log, (std::vector<Access>{{'R', 0x410000, 0}}));
}
