// The C76 sub-CPU as the board wires it: its external bus (shared RAM, ROM, input registers and
// the C352), the reset request on port 8 and the scheduler callback that runs it in slices
// against the main CPU with its periodic interrupts.
#include "core/arcade/namco_system11/namco_system11_board.h"
#include "core/cpu/cpu_core.h"
#include "core/system.h"

#include "common/log.h"

#include <algorithm>

LOG_CHANNEL(NamcoSystem11);

namespace NamcoSystem11 {
namespace {

constexpr u32 ADDRESS_MASK = 0xFFFFFF;
constexpr u32 SFR_END = 0x80;
constexpr u32 INPUTS_FIRST = 0x1000;
constexpr u32 INPUTS_LAST = 0x1007;
constexpr u32 C352_FIRST = 0x2000;
constexpr u32 C352_LAST = 0x2FFF;
constexpr u32 C352_KEY_LOW = 0x2404;
constexpr u32 C352_KEY_HIGH = 0x2405;
constexpr u32 SHARED_FIRST = 0x4000;
constexpr u32 SHARED_LAST = 0xBFFF;
constexpr u32 ROM_FIRST = 0x080000;
constexpr u32 ROM_LAST = 0x0FFFFF;
constexpr u32 ROM_MIRROR_FIRST = 0x200000;
constexpr u32 ROM_MIRROR_LAST = 0x2FFFFF;
constexpr u32 ROM_MASK = 0x7FFFF;
constexpr u32 FAMILY_BOWL_PAGE = 0x51;
constexpr u8 FAMILY_BOWL_READ = 0x80;
constexpr u32 RESET_PORT = 8;
constexpr u8 RESET_BIT = 0x02;

bool InRange(u32 a, u32 first, u32 last)
{
  return a - first <= last - first;
}

bool IsSilentWrite(const BoardState& board, u32 a)
{
  return a == 0x300000 || a == 0x300001 || a == 0x301000 || a == 0x301001 ||
         (board.content.family_bowl && (a >> 16) == FAMILY_BOWL_PAGE);
}

u8 ReadInputRegister(u32 a)
{
  switch ((a - INPUTS_FIRST) / 2)
  {
    case 0:
      return ReadExtraInputs();
    case 1:
      return ReadSystemInputs();
    case 2:
      return ReadPlayerInputs(1);
    default:
      return ReadPlayerInputs(2);
  }
}

// A byte merges into its word register (an odd address is the high byte); the key strobe is the
// high byte of word 0x202 alone.
void WriteC352Byte(u32 a, u8 value)
{
  if (a == C352_KEY_LOW)
    return;
  if (a == C352_KEY_HIGH)
  {
    WriteC352Register(C352::KEY_REGISTER, value);
    return;
  }
  const u32 index = (a - C352_FIRST) / 2;
  const u16 word = ReadC352Register(index);
  const u16 merged = (a & 1) ? static_cast<u16>((word & 0x00FF) | (value << 8)) :
                               static_cast<u16>((word & 0xFF00) | value);
  WriteC352Register(index, merged);
}

void LogUnmappedRead(BoardState& board, u32 a)
{
  if (board.unmapped_access_logged)
    return;
  board.unmapped_access_logged = true;
  DEV_LOG("System 11 C76 first unmapped read at 0x{:06X}.", a);
}

void LogUnmappedWrite(BoardState& board, u32 a, u8 value)
{
  if (board.unmapped_access_logged)
    return;
  board.unmapped_access_logged = true;
  DEV_LOG("System 11 C76 first unmapped write at 0x{:06X} <- 0x{:02X}.", a, value);
}

u32 GetCorePC(const M37710& core)
{
  const M37710::Registers& regs = core.GetRegisters();
  return regs.pg | regs.pc;
}

void RequestPeriodicInterrupt(BoardState& board)
{
  if (g_next_irq_is_int0)
  {
    board.c76_core->RequestInterrupt(M37710::SOURCE_INT0);
    board.irq0_count++;
  }
  else
  {
    board.c76_core->RequestInterrupt(M37710::SOURCE_INT2);
    board.irq2_count++;
  }
  g_next_irq_is_int0 = !g_next_irq_is_int0;
  board.irq_countdown = IRQ_PERIOD;
}

// Turns the elapsed system ticks into C76 cycles owed, keeping the fraction for the next call at
// the current tick rate.
void AddCycles(BoardState& board, u32 ticks)
{
  const u64 divisor = std::max<u64>(System::GetTicksPerSecond(), 1);
  if (board.c76_clock_divisor != 0 && board.c76_clock_divisor != divisor)
    board.c76_cycle_remainder = divisor * board.c76_cycle_remainder / board.c76_clock_divisor;
  board.c76_clock_divisor = divisor;
  const u64 cycles = board.c76_cycle_remainder + static_cast<u64>(ticks) * C76_CLOCK;
  board.c76_cycle_remainder = cycles % divisor;
  board.c76_cycle_balance += static_cast<s64>(cycles / divisor);
}

// Runs the C76 while cycles are owed, in slices that end at the next periodic interrupt.
void RunC76(BoardState& board)
{
  M37710& core = *board.c76_core;
  while (board.c76_cycle_balance > 0)
  {
    if (board.irq_countdown == 0)
      RequestPeriodicInterrupt(board);
    const s32 slice = static_cast<s32>(std::min<s64>(
      {board.c76_cycle_balance, static_cast<s64>(board.irq_countdown), static_cast<s64>(C76_MAX_CYCLES_PER_RUN)}));
    const s32 run = core.Run(slice);
    if (run < 1)
      break;
    board.c76_total_cycles += static_cast<u64>(run);
    board.c76_cycle_balance -= run;
    board.irq_countdown -= std::min(static_cast<u32>(run), board.irq_countdown);
    if (run < slice)
      break;
  }
}

} // namespace

bool g_next_irq_is_int0 = true;

u8 C76Read8(u32 address)
{
  BoardState* board = GetBoard();
  if (!board)
    return 0xFF;
  const u32 a = address & ADDRESS_MASK;
  if (a < SFR_END)
    return 0;
  if (InRange(a, SHARED_FIRST, SHARED_LAST))
    return board->shared_ram[a - SHARED_FIRST];
  if (InRange(a, ROM_FIRST, ROM_LAST))
    return board->content.c76[a - ROM_FIRST];
  if (InRange(a, ROM_MIRROR_FIRST, ROM_MIRROR_LAST))
    return board->content.c76[a & ROM_MASK];
  if (InRange(a, INPUTS_FIRST, INPUTS_LAST))
    return ReadInputRegister(a);
  if (InRange(a, C352_FIRST, C352_LAST))
  {
    const u16 word = ReadC352Register((a - C352_FIRST) / 2);
    return static_cast<u8>((a & 1) ? (word >> 8) : word);
  }
  if (board->content.family_bowl && (a >> 16) == FAMILY_BOWL_PAGE)
    return FAMILY_BOWL_READ;
  LogUnmappedRead(*board, a);
  return 0xFF;
}

void C76Write8(u32 address, u8 value)
{
  BoardState* board = GetBoard();
  const u32 a = address & ADDRESS_MASK;
  if (!board || a < SFR_END || InRange(a, ROM_FIRST, ROM_LAST) || InRange(a, ROM_MIRROR_FIRST, ROM_MIRROR_LAST))
    return;
  if (InRange(a, SHARED_FIRST, SHARED_LAST))
    board->shared_ram[a - SHARED_FIRST] = value;
  else if (InRange(a, C352_FIRST, C352_LAST))
    WriteC352Byte(a, value);
  else if (!IsSilentWrite(*board, a))
    LogUnmappedWrite(*board, a, value);
}

u16 C76Read16(u32 address)
{
  const u32 a = address & ADDRESS_MASK;
  if ((a & 1) == 0 && InRange(a, C352_FIRST, C352_LAST))
    return ReadC352Register((a - C352_FIRST) / 2);
  return static_cast<u16>(C76Read8(a) | (C76Read8(a + 1) << 8));
}

void C76Write16(u32 address, u16 value)
{
  const u32 a = address & ADDRESS_MASK;
  if ((a & 1) == 0 && InRange(a, C352_FIRST, C352_LAST))
  {
    WriteC352Register((a - C352_FIRST) / 2, value);
    return;
  }
  C76Write8(a, static_cast<u8>(value));
  C76Write8(a + 1, static_cast<u8>(value >> 8));
}

// A falling edge of output bit 1 asks for a reset of the whole machine, carried out at the end of
// the frame; edges while one is pending are ignored.
void OnC76Port8Write(u8 value)
{
  BoardState* board = GetBoard();
  if (!board || !board->c76_core || board->c76_reset_requested)
    return;
  const M37710::OnChipRegisters& sfr = board->c76_core->GetOnChipRegisters();
  const u8 direction = sfr.port_direction[RESET_PORT];
  const u8 latch = sfr.port_latch[RESET_PORT];
  if (!(direction & RESET_BIT) || !(latch & RESET_BIT) || (value & RESET_BIT))
    return;
  board->c76_reset_requested = true;
  DEV_LOG("System 11 C76 P8.1 main-board reset edge: P8={:02X}->{:02X} dir={:02X} c76_pc={:06X} psx_pc={:08X}.",
          latch & direction, value & direction, direction, GetCorePC(*board->c76_core), CPU::g_state.pc);
}

std::unique_ptr<TimingEvent> CreateC76Event()
{
  auto event = std::make_unique<TimingEvent>("Namco System 11 C76", C76_EVENT_PERIOD, C76_EVENT_PERIOD,
                                             C76SchedulerCallback, nullptr);
  // A slice of the same ticks at any clock.
  event->SetMostTicksAhead(C76_EVENT_PERIOD);
  event->SetLeastInterval(C76_EVENT_PERIOD);
  return event;
}

void C76SchedulerCallback(void*, u32 ticks, u32)
{
  BoardState* board = GetBoard();
  if (!board || !board->c76_core)
    return;
  board->c76_callbacks++;
  if (ticks > 0)
    AddCycles(*board, ticks);
  RunC76(*board);
  if (board->content.family_bowl)
    StepFamilyBowl();
}

u16 ReadC352Register(u32 index)
{
  const BoardState* board = GetBoard();
  return board ? board->c352.ReadRegister(index) : 0;
}

void WriteC352Register(u32 index, u16 value)
{
  BoardState* board = GetBoard();
  if (!board)
    return;
  C352& chip = board->c352;
  chip.WriteRegister(index, value);
  // Every busy voice plays on this board, also one whose busy bit the C76 writes itself.
  if (index < C352::NUM_VOICE_WORDS && index % C352::REGISTERS_PER_VOICE == C352::REG_FLAGS && (value & C352::BUSY))
    chip.active_voices |= 1u << (index / C352::REGISTERS_PER_VOICE);
}

void RenderAudio(s32* left, s32* right)
{
  BoardState* board = GetBoard();
  if (!board)
  {
    *left = *right = 0;
    return;
  }
  s16 l, r;
  board->c352.GenerateSample(board->content.c352, l, r);
  *left = l;
  *right = r;
}

} // namespace NamcoSystem11
