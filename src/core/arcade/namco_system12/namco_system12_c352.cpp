// The System 12 C352: its register window on the I/O CPU bus, the lazy clock hand-over from the
// I/O CPU's states, the output ring and the SPU's mix hook, and its save state.
#include "core/arcade/namco_system12/namco_system12_board.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <fmt/format.h>

#include <algorithm>

LOG_CHANNEL(NamcoSystem12);

namespace NamcoSystem12
{
namespace
{

// The I/O CPU states a loaded C352 may owe, on its clock and not yet handed over: a second of them.
// The I/O CPU hands its states over at every slice's end and the mix hook turns them into samples at
// every output sample, so a saved chip owes a slice or so; the first access after the load makes at
// once every sample owed, which a second's 88,200 keeps short.
constexpr u64 MOST_STATES_OWED = IO_CPU_CLOCK_HZ;

constexpr u32 VOICE_WINDOW_END = 0x200;
constexpr u32 CONTROL_HIGH = 0x400;
constexpr u32 CONTROL_LOW = 0x401;
constexpr u32 KEY_STROBE = 0x405;

// The window's 16-bit registers: even offsets are their high bytes.
bool IsRegisterByte(u32 offset)
{
  return offset < VOICE_WINDOW_END || offset == CONTROL_HIGH || offset == CONTROL_LOW;
}

void Push(C352FrontEnd& c352, s16 left, s16 right)
{
  if (c352.count == C352FrontEnd::RING_SIZE)
  {
    c352.read_index = (c352.read_index + 1) % C352FrontEnd::RING_SIZE;
    c352.count--;
  }
  c352.ring[c352.write_index] = {left, right};
  c352.write_index = (c352.write_index + 1) % C352FrontEnd::RING_SIZE;
  c352.count++;
}

void GenerateSamples(C352FrontEnd& c352)
{
  if (c352.rom.empty())
    return;
  while (c352.clock >= C352FrontEnd::STATES_PER_SAMPLE)
  {
    c352.clock -= C352FrontEnd::STATES_PER_SAMPLE;
    s16 left, right;
    c352.chip.GenerateSample(c352.rom, left, right);
    Push(c352, left, right);
  }
}

} // namespace

void ResetC352(BoardState& board)
{
  board.c352.chip.Reset();
  board.c352.rom = {};
  board.c352.clock = 0;
  board.c352.ring = {};
  board.c352.read_index = 0;
  board.c352.write_index = 0;
  board.c352.count = 0;
  board.c352.primed = false;
  board.io.c352_owed_states = 0;
  board.io.c352_states_in_instruction = 0;
}

void HandOverC352States(BoardState& board)
{
  board.c352.clock += board.io.c352_owed_states;
  board.io.c352_owed_states = 0;
  board.c352.rom = board.content.c352_rom;
}

void CatchUpC352(BoardState& board)
{
  IOCPUState& io = board.io;
  const u32 so_far = static_cast<u32>(std::max<s32>(0, static_cast<s32>(board.io_cpu->states)));
  io.c352_owed_states += (so_far > io.c352_states_in_instruction) ? so_far - io.c352_states_in_instruction : 0;
  if (io.c352_owed_states != 0)
  {
    HandOverC352States(board);
    io.c352_states_in_instruction = so_far;
  }
  GenerateSamples(board.c352);
}

u8 ReadC352Register(BoardState& board, u32 offset)
{
  if (!IsRegisterByte(offset))
    return 0;
  const u16 word = board.c352.chip.ReadRegister(offset >> 1);
  return static_cast<u8>((offset & 1) ? word : (word >> 8));
}

void WriteC352Register(BoardState& board, u32 offset, u8 value)
{
  C352& chip = board.c352.chip;
  if (offset == KEY_STROBE)
  {
    chip.KeyVoices();
    return;
  }
  if (!IsRegisterByte(offset))
    return;
  const u16 word = chip.ReadRegister(offset >> 1);
  chip.WriteRegister(offset >> 1, (offset & 1) ? static_cast<u16>((word & 0xFF00) | value)
                                               : static_cast<u16>((word & 0x00FF) | (value << 8)));
}

void RenderAudio(s32* left, s32* right)
{
  if (!left || !right)
    return;
  *left = 0;
  *right = 0;
  BoardState* board = GetBoard();
  if (!board)
    return;
  C352FrontEnd& c352 = board->c352;
  GenerateSamples(c352);
  if (!c352.primed)
  {
    if (c352.count < C352FrontEnd::PRIMING_SAMPLES)
      return;
    c352.primed = true;
  }
  else if (c352.count <= 1)
  {
    c352.primed = false;
    return;
  }
  const std::array<s16, 2>& first = c352.ring[c352.read_index];
  const std::array<s16, 2>& second = c352.ring[(c352.read_index + 1) % C352FrontEnd::RING_SIZE];
  c352.read_index = (c352.read_index + 2) % C352FrontEnd::RING_SIZE;
  c352.count -= 2;
  *left = (s32{first[0]} + second[0]) / 2;
  *right = (s32{first[1]} + second[1]) / 2;
}

bool DoC352State(C352FrontEnd& c352, u64 owed_states, StateWrapper& sw)
{
  if (!sw.DoMarker("C352"))
    return false;
  C352& chip = c352.chip;
  // The ramped volumes are saved with each voice: a voice loaded in the middle of a ramp goes on
  // from where it was.
  for (C352::Voice& voice : chip.voices)
    C352::DoVoiceState(sw, voice);
  sw.Do(&chip.noise);
  sw.Do(&chip.control);
  sw.Do(&chip.active_voices);
  u64 clock = c352.clock;
  sw.Do(&clock);
  if (sw.IsReading() && !sw.HasError() && (clock > MOST_STATES_OWED || owed_states > MOST_STATES_OWED - clock))
  {
    return sw.Refuse(vorlax_log_channel,
                     fmt::format("System 12 C352 state refused: it owes {} I/O CPU states on its clock and {} not yet "
                                 "handed over, more than a second's {}.",
                                 clock, owed_states, MOST_STATES_OWED));
  }
  c352.clock = clock;
  // The ring's sample pairs as one block, in the order of their words.
  static_assert(sizeof(c352.ring) == C352FrontEnd::RING_SIZE * 2 * sizeof(s16));
  sw.DoArray(c352.ring.front().data(), C352FrontEnd::RING_SIZE * 2);
  u32 read_index = static_cast<u32>(c352.read_index);
  u32 write_index = static_cast<u32>(c352.write_index);
  u32 count = static_cast<u32>(c352.count);
  sw.Do(&read_index);
  sw.Do(&write_index);
  sw.Do(&count);
  sw.Do(&c352.primed);
  if (sw.HasError() || read_index >= C352FrontEnd::RING_SIZE || write_index >= C352FrontEnd::RING_SIZE ||
      count > C352FrontEnd::RING_SIZE)
  {
    return false;
  }
  c352.read_index = read_index;
  c352.write_index = write_index;
  c352.count = count;
  return true;
}

} // namespace NamcoSystem12
