// MDEC device: FIFOs, the command interpreter, registers, DMA endpoints and save state.
// The decoding arithmetic itself lives in mdec_decode.cpp.

#include "core/mdec.h"
#include "core/device_debug_window.h"
#include "core/imgui_manager.h"
#include "core/cpu/cpu_core.h"
#include "core/dma.h"
#include "core/mdec_private.h"
#include "core/settings.h"
#include "core/timing_event.h"

#include "common/assert.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>

LOG_CHANNEL(MDEC);

namespace MDEC {

namespace {

// Fed word by word, a console reports its input FIFO full after 96 words of a 15-bit decode whose
// first half macroblock goes out at the 33rd word: the decoder then waits with 63 words held.
inline constexpr u32 INPUT_FIFO_DEPTH = 126; // halfwords
// The ring holds more, so that states saved with a deeper FIFO still load and drain.
inline constexpr u32 INPUT_FIFO_CAPACITY = 512;
inline constexpr u32 OUTPUT_FIFO_CAPACITY = 192; // words: one 24-bit macroblock
inline constexpr u32 DATA_IN_REQUEST_MIN_FREE = 64;
// Cr, Cb, Y1 and Y2: a colour macroblock's top eight rows go out once these are decoded.
inline constexpr u32 FIRST_HALF_BLOCKS = 4;
inline constexpr u32 COPY_OUT_DELAY_TICKS = 2688;
inline constexpr u32 STATUS_AFTER_RESET = 0x80040000;
// The parameter field reads one word less than the halfwords left: after a reset it reads 0, not
// 0xFFFF, until the first command word sets a count. Idle after a reset counts as one word left.
inline constexpr u32 REMAINING_AFTER_RESET = 2;
inline constexpr u32 MAX_STATE_VERSION_WITH_RECEIVED_SCALE_ORDER = 65;

enum class State : u8
{
  None = 0,
  DecodingMacroblock = 1,
  WritingMacroblock = 2,
  SetIqTab = 3,
  SetScale = 4,
  SkippingInvalidCommand = 5,
};

enum class Command : u8
{
  DecodeMacroblock = 1,
  SetIqTab = 2,
  SetScale = 3,
};

// Status register fields.
namespace Status {
inline constexpr u32 DATA_OUT_FIFO_EMPTY = 1u << 31;
inline constexpr u32 DATA_IN_FIFO_FULL = 1u << 30;
inline constexpr u32 COMMAND_BUSY = 1u << 29;
inline constexpr u32 DATA_IN_REQUEST = 1u << 28;
inline constexpr u32 DATA_OUT_REQUEST = 1u << 27;
inline constexpr u32 KEPT_BITS = 0x07F80000; // bits 19-26: output format copied from the command
inline constexpr u32 COMMAND_FORMAT_SHIFT = 2; // command bits 25-28 -> status bits 23-26
inline constexpr u32 COMMAND_FORMAT_MASK = 0x1E000000;
inline constexpr u32 OUTPUT_BIT15 = 1u << 23;
inline constexpr u32 OUTPUT_SIGNED = 1u << 24;
inline constexpr u32 OUTPUT_DEPTH_SHIFT = 25;
inline constexpr u32 CURRENT_BLOCK_SHIFT = 16;
} // namespace Status

// Fixed-capacity ring; the capacity is a power of two or any size (indices wrap by compare).
template<typename T, u32 Capacity>
class Ring
{
public:
  static constexpr u32 CAPACITY = Capacity;

  u32 Size() const { return m_size; }
  u32 Space() const { return Capacity - m_size; }
  bool IsEmpty() const { return m_size == 0; }
  bool IsFull() const { return m_size == Capacity; }

  void Clear()
  {
    m_head = 0;
    m_tail = 0;
    m_size = 0;
  }

  void Push(T value)
  {
    DebugAssert(m_size < Capacity);
    m_data[m_tail] = value;
    m_tail = (m_tail + 1 == Capacity) ? 0 : (m_tail + 1);
    m_size++;
  }

  T Pop()
  {
    DebugAssert(m_size > 0);
    const T value = m_data[m_head];
    m_head = (m_head + 1 == Capacity) ? 0 : (m_head + 1);
    m_size--;
    return value;
  }

  // The i-th entry from the head.
  T Peek(u32 i) const { return m_data[(m_head + i) % Capacity]; }

private:
  T m_data[Capacity] = {};
  u32 m_head = 0;
  u32 m_tail = 0;
  u32 m_size = 0;
};

void CopyOutBlock(void* parameter, u32 ticks, u32 ticks_late);

struct MDECState
{
  // A copy-out is never scheduled farther than a whole macroblock's time.
  MDECState() { copy_out_event.SetMostTicksAhead(COPY_OUT_DELAY_TICKS); }

  TimingEvent copy_out_event{"MDEC Block Copy Out", 1, 1, &CopyOutBlock, nullptr};

  u32 status = 0;
  bool dma_in_enable = false;
  bool dma_out_enable = false;
  bool use_old_routines = false;

  Ring<u16, INPUT_FIFO_CAPACITY> input; // accepts up to INPUT_FIFO_DEPTH
  Ring<u32, OUTPUT_FIFO_CAPACITY> output;

  State state = State::None;
  u32 remaining = 0; // parameter halfwords not yet consumed

  u8 chroma_table[BLOCK_SIZE] = {};
  u8 luma_table[BLOCK_SIZE] = {};
  s16 scale_table[BLOCK_SIZE] = {}; // stored transposed from the order received

  Block blocks[NUM_BLOCKS] = {};
  u32 current_block = 0;
  CoefficientCursor cursor;

  u32 pixels[MACROBLOCK_PIXELS] = {};
  u32 blocks_decoded = 0;
};

MDECState s_state;

// Consumes parameter halfwords of the running command from the input FIFO.
struct CommandDataSource
{
  bool Pop(u16* value)
  {
    if (s_state.input.IsEmpty() || s_state.remaining == 0)
      return false;
    *value = s_state.input.Pop();
    s_state.remaining--;
    return true;
  }
};

u32 InputSpace()
{
  return (s_state.input.Size() < INPUT_FIFO_DEPTH) ? (INPUT_FIFO_DEPTH - s_state.input.Size()) : 0;
}

bool UseOldRoutines()
{
  return g_settings.use_old_mdec_routines;
}

OutputDepth GetOutputDepth()
{
  return static_cast<OutputDepth>((s_state.status >> Status::OUTPUT_DEPTH_SHIFT) & 3);
}

bool IsColourOutput()
{
  const OutputDepth depth = GetOutputDepth();
  return depth == OutputDepth::Bit24 || depth == OutputDepth::Bit15;
}

bool IsSignedOutput()
{
  return (s_state.status & Status::OUTPUT_SIGNED) != 0;
}

// The current-block field: Cr (4) until a colour macroblock's first half has gone out, then Y2 (1)
// until the second half has.
u32 GetStatusBlock()
{
  const bool first_half_out =
    IsColourOutput() && s_state.current_block >= FIRST_HALF_BLOCKS &&
    !(s_state.current_block == FIRST_HALF_BLOCKS && s_state.state == State::WritingMacroblock);
  return first_half_out ? 1 : 4;
}

void UpdateStatus()
{
  u32 status = s_state.status & Status::KEPT_BITS;
  if (s_state.output.IsEmpty())
    status |= Status::DATA_OUT_FIFO_EMPTY;
  // Full: no room for another data word.
  if (InputSpace() < 2)
    status |= Status::DATA_IN_FIFO_FULL;
  if (s_state.state != State::None)
    status |= Status::COMMAND_BUSY;
  // The parameter field counts the words still to come in, so data waiting in the FIFO counts as
  // received. Fed word by word, a console keeps requesting input until the FIFO reports full, and
  // stops once the command has all its words.
  const u32 held = std::min(s_state.input.Size(), s_state.remaining);
  const u32 expected = s_state.remaining - held;
  if (s_state.dma_in_enable && expected != 0 && !(status & Status::DATA_IN_FIFO_FULL))
    status |= Status::DATA_IN_REQUEST;
  if (s_state.dma_out_enable && !s_state.output.IsEmpty())
    status |= Status::DATA_OUT_REQUEST;
  status |= GetStatusBlock() << Status::CURRENT_BLOCK_SHIFT;
  status |= ((expected / 2) - 1) & 0xFFFFu;
  s_state.status = status;

  // Raising a request may run a transfer that re-enters the decoder and updates the status
  // again, so each line follows the status as it is now. A DMA block is 32 words: the input line
  // waits for room for one, so a transfer never overflows the FIFO.
  DMA::SetRequest(DMA::Channel::MDECin,
                  (s_state.status & Status::DATA_IN_REQUEST) != 0 && InputSpace() >= DATA_IN_REQUEST_MIN_FREE);
  DMA::SetRequest(DMA::Channel::MDECout, (s_state.status & Status::DATA_OUT_REQUEST) != 0);
}

void ResetBlockCounters()
{
  s_state.current_block = 0;
  s_state.cursor = CoefficientCursor();
}

bool DecodeBlock(Block& block, const u8* quant_table)
{
  CommandDataSource source;
  const bool complete = UseOldRoutines() ?
                          DecodeCoefficients<true>(source, block, quant_table, s_state.cursor) :
                          DecodeCoefficients<false>(source, block, quant_table, s_state.cursor);
  if (complete)
  {
    if (UseOldRoutines())
      IDCTOld(s_state.scale_table, block);
    else
      IDCT(s_state.scale_table, block);
  }
  return complete;
}

// A colour macroblock goes out in two halves, each taking half of a whole macroblock's time.
void ScheduleCopyOut()
{
  const u32 ticks = IsColourOutput() ? (COPY_OUT_DELAY_TICKS / 2) : COPY_OUT_DELAY_TICKS;
  s_state.state = State::WritingMacroblock;
  s_state.copy_out_event.SetInterval(ticks);
  s_state.copy_out_event.Schedule(ticks);
}

// The macroblock's pixels from the blocks decoded so far (the top half needs only Cr, Cb, Y1, Y2).
void ConvertAndScheduleCopyOut()
{
  if (UseOldRoutines())
    YUVToRGBOld(s_state.blocks, IsSignedOutput(), s_state.pixels);
  else
    YUVToRGB(s_state.blocks, IsSignedOutput(), s_state.pixels);
  ScheduleCopyOut();
}

// Decodes as far as the data allows; true when the interpreter should continue with the
// next command, false when it has to wait.
bool DecodeMacroblock()
{
  if (IsColourOutput())
  {
    // A colour macroblock goes out in two halves of eight rows, after Y2 and after Y4; the decoder
    // waits until a half has been read before it goes on with Y3 or the next macroblock.
    const bool at_half = s_state.current_block == FIRST_HALF_BLOCKS ||
                         (s_state.current_block == 0 && s_state.cursor.coefficient == BLOCK_SIZE);
    if (at_half && !s_state.output.IsEmpty())
      return false;

    while (s_state.current_block < NUM_BLOCKS)
    {
      const u8* table = (s_state.current_block >= 2) ? s_state.luma_table : s_state.chroma_table;
      if (!DecodeBlock(s_state.blocks[s_state.current_block], table))
        break;
      s_state.current_block++;
      if (s_state.current_block == FIRST_HALF_BLOCKS)
      {
        ConvertAndScheduleCopyOut();
        return false;
      }
    }

    if (s_state.current_block == NUM_BLOCKS && s_state.output.IsEmpty())
    {
      s_state.blocks_decoded += 4;
      ConvertAndScheduleCopyOut();
      return false;
    }
  }
  else if (s_state.output.IsEmpty() && DecodeBlock(s_state.blocks[0], s_state.luma_table))
  {
    ResetBlockCounters();
    YToMono(s_state.blocks[0], IsSignedOutput(), s_state.pixels);
    s_state.blocks_decoded++;
    ScheduleCopyOut();
    return false;
  }

  // Out of data, or the previous output has not been read yet.
  if (s_state.remaining != 0 || s_state.current_block == NUM_BLOCKS)
    return false;

  // The command ended in the middle of a macroblock.
  ResetBlockCounters();
  s_state.state = State::None;
  return true;
}

void StartCommand()
{
  const u32 command_word = static_cast<u32>(s_state.input.Pop()) | (static_cast<u32>(s_state.input.Pop()) << 16);
  const u32 command = command_word >> 29;
  const u32 word_count = command_word & 0xFFFF;
  s_state.status = (s_state.status & ~Status::KEPT_BITS) |
                   ((command_word & Status::COMMAND_FORMAT_MASK) >> Status::COMMAND_FORMAT_SHIFT);
  s_state.output.Clear();

  switch (command)
  {
    case static_cast<u32>(Command::DecodeMacroblock):
      s_state.remaining = word_count * 2;
      s_state.state = State::DecodingMacroblock;
      break;

    case static_cast<u32>(Command::SetIqTab):
      s_state.remaining = (command_word & 1) ? 64 : 32;
      s_state.state = State::SetIqTab;
      break;

    case static_cast<u32>(Command::SetScale):
      s_state.remaining = 64;
      s_state.state = State::SetScale;
      break;

    default:
      DEV_LOG("Invalid MDEC command 0x{:08X}", command_word);
      s_state.remaining = word_count * 2;
      s_state.state = State::SkippingInvalidCommand;
      break;
  }
}

void PopTable(u8* table)
{
  for (u32 i = 0; i < BLOCK_SIZE; i += 2)
  {
    const u16 halfword = s_state.input.Pop();
    table[i] = static_cast<u8>(halfword);
    table[i + 1] = static_cast<u8>(halfword >> 8);
  }
}

void FinishCommand()
{
  s_state.remaining = 0;
  s_state.state = State::None;
}

// One interpreter step; false when it has to wait for data or output space.
bool ExecuteStep()
{
  switch (s_state.state)
  {
    case State::None:
      if (s_state.input.Size() < 2)
        return false;
      StartCommand();
      return true;

    case State::SetIqTab:
      if (s_state.input.Size() < s_state.remaining)
        return false;
      PopTable(s_state.luma_table);
      if (s_state.remaining == 64)
        PopTable(s_state.chroma_table);
      FinishCommand();
      return true;

    case State::SetScale:
    {
      if (s_state.input.Size() < 64)
        return false;
      s16 received[BLOCK_SIZE];
      for (s16& value : received)
        value = static_cast<s16>(s_state.input.Pop());
      StoreScaleTable(received, s_state.scale_table);
      FinishCommand();
      return true;
    }

    case State::SkippingInvalidCommand:
    {
      const u32 count = std::min(s_state.remaining, s_state.input.Size());
      for (u32 i = 0; i < count; i++)
        s_state.input.Pop();
      s_state.remaining -= count;
      if (s_state.remaining != 0)
        return false;
      s_state.state = State::None;
      return true;
    }

    case State::DecodingMacroblock:
      return DecodeMacroblock();

    case State::WritingMacroblock:
    default:
      return false;
  }
}

void Execute()
{
  while (ExecuteStep())
    UpdateStatus();
  UpdateStatus();
}

void CopyOutBlock(void*, u32, u32)
{
  s_state.copy_out_event.Deactivate();
  AssertMsg(s_state.state == State::WritingMacroblock, "s_state.state == State::WritingMacroblock");

  u32 words[OUTPUT_FIFO_CAPACITY];
  const u32 count = PackOutput(s_state.pixels, GetOutputDepth(), IsSignedOutput(),
                               (s_state.status & Status::OUTPUT_BIT15) != 0, UseOldRoutines(), words);
  // A colour macroblock's halves: the top one while Y3 is next, the bottom one once all six blocks
  // are in (a state saved by an older version at a whole macroblock's copy-out pushes it all).
  u32 first = 0, end = count;
  if (IsColourOutput() && s_state.current_block == FIRST_HALF_BLOCKS)
  {
    end = count / 2;
  }
  else if (IsColourOutput() && s_state.current_block == NUM_BLOCKS)
  {
    first = count / 2;
    ResetBlockCounters();
  }
  for (u32 i = first; i < end && !s_state.output.IsFull(); i++)
    s_state.output.Push(words[i]);

  // A command that ended after the first half leaves no half macroblock behind for the next.
  if (s_state.remaining == 0)
    ResetBlockCounters();
  s_state.state = (s_state.remaining != 0) ? State::DecodingMacroblock : State::None;
  Execute();
}

void PushInputHalfword(u16 value)
{
  if (InputSpace() == 0)
  {
    WARNING_LOG("Input FIFO full, dropping 0x{:04X}", value);
    return;
  }
  s_state.input.Push(value);
}

u32 ReadDataRegister()
{
  if (s_state.output.IsEmpty())
  {
    if (!s_state.copy_out_event.IsActive())
    {
      WARNING_LOG("MDEC data out FIFO empty on read and no data processing");
      return 0xFFFFFFFFu;
    }

    DEV_LOG("MDEC data out FIFO empty on read - stalling CPU");
    const u64 now = TimingEvents::GetGlobalTickCounter();
    const u64 due = s_state.copy_out_event.GetNextRunTime();
    if (due > now)
      CPU::AddPendingTicks(static_cast<u32>(due - now));
    s_state.copy_out_event.InvokeEarly(true);

    // A DMA transfer the copy-out started may already have drained the block.
    if (s_state.output.IsEmpty())
      return 0xFFFFFFFFu;
  }

  const u32 value = s_state.output.Pop();
  if (s_state.output.IsEmpty())
    Execute();
  else
    UpdateStatus();
  return value;
}

void WriteControlRegister(u32 value)
{
  if (value & (1u << 31))
    Reset();
  s_state.dma_in_enable = (value & (1u << 30)) != 0;
  s_state.dma_out_enable = (value & (1u << 29)) != 0;
  Execute();
}

} // namespace

void Reset()
{
  s_state.copy_out_event.Deactivate();
  s_state.state = State::None;
  s_state.remaining = REMAINING_AFTER_RESET;
  s_state.input.Clear();
  s_state.output.Clear();
  s_state.dma_in_enable = false;
  s_state.dma_out_enable = false;
  ResetBlockCounters();
  s_state.status = STATUS_AFTER_RESET;
  DMA::SetRequest(DMA::Channel::MDECin, false);
  DMA::SetRequest(DMA::Channel::MDECout, false);
}

u32 ReadRegister(u32 offset)
{
  switch (offset)
  {
    case 0:
      return ReadDataRegister();
    case 4:
      return s_state.status;
    default:
      ERROR_LOG("Unknown MDEC register read: 0x{:08X}", offset);
      return 0xFFFFFFFFu;
  }
}

void WriteRegister(u32 offset, u32 value)
{
  switch (offset)
  {
    case 0:
      PushInputHalfword(static_cast<u16>(value));
      PushInputHalfword(static_cast<u16>(value >> 16));
      Execute();
      return;
    case 4:
      WriteControlRegister(value);
      return;
    default:
      ERROR_LOG("Unknown MDEC register write: 0x{:08X} <- 0x{:08X}", offset, value);
      return;
  }
}

void DMAWrite(const u32* words, u32 word_count)
{
  const u32 space = InputSpace();
  const u64 wanted = static_cast<u64>(word_count) * 2;
  if (wanted > space)
    WARNING_LOG("Input FIFO overflow (writing {}, space {})", wanted, space);

  const u32 halfwords = static_cast<u32>(std::min<u64>(wanted, space & ~1u));
  for (u32 i = 0; i < halfwords / 2; i++)
  {
    s_state.input.Push(static_cast<u16>(words[i]));
    s_state.input.Push(static_cast<u16>(words[i] >> 16));
  }
  Execute();
}

void DMARead(u32* words, u32 word_count)
{
  const u32 held = s_state.output.Size();
  if (held < word_count)
    WARNING_LOG("Insufficient data in output FIFO (requested {}, have {})", word_count, held);

  const u32 count = std::min(word_count, held);
  for (u32 i = 0; i < count; i++)
    words[i] = s_state.output.Pop();
  if (s_state.output.IsEmpty())
    Execute();
}

namespace {

template<typename T, u32 Capacity>
bool DoFIFOState(StateWrapper& sw, Ring<T, Capacity>& fifo, const char* name)
{
  u32 size = fifo.Size();
  sw.Do(&size);
  if (sw.IsWriting())
  {
    for (u32 i = 0; i < size; i++)
    {
      T value = fifo.Peek(i);
      sw.Do(&value);
    }
    return !sw.HasError();
  }

  if (sw.HasError())
    return false;
  if (size > Capacity)
  {
    ERROR_LOG("Save state holds {} entries in the {} FIFO, which holds at most {}", size, name, Capacity);
    return false;
  }
  fifo.Clear();
  for (u32 i = 0; i < size; i++)
  {
    T value{};
    sw.Do(&value);
    fifo.Push(value);
  }
  return !sw.HasError();
}

// A larger scale overflows the coefficient arithmetic; a table upload pops exactly one or two
// tables, so any other count would pop more than the input holds.
bool IsLoadedStateInRange(u8 state, bool copy_out_pending)
{
  return state <= static_cast<u8>(State::SkippingInvalidCommand) && s_state.current_block <= NUM_BLOCKS &&
         s_state.cursor.coefficient <= BLOCK_SIZE && s_state.cursor.scale <= MAX_QUANTISER_SCALE &&
         (state != static_cast<u8>(State::SetIqTab) || s_state.remaining == BLOCK_SIZE / 2 ||
          s_state.remaining == BLOCK_SIZE) &&
         copy_out_pending == (state == static_cast<u8>(State::WritingMacroblock));
}

} // namespace

bool DoState(StateWrapper& sw)
{
  sw.Do(&s_state.status);
  sw.Do(&s_state.dma_in_enable);
  sw.Do(&s_state.dma_out_enable);
  if (!DoFIFOState(sw, s_state.input, "input") || !DoFIFOState(sw, s_state.output, "output"))
    return false;

  u8 state = static_cast<u8>(s_state.state);
  sw.Do(&state);
  sw.Do(&s_state.remaining);
  sw.DoArray(s_state.chroma_table, BLOCK_SIZE);
  sw.DoArray(s_state.luma_table, BLOCK_SIZE);
  sw.DoArray(s_state.scale_table, BLOCK_SIZE);
  for (Block& block : s_state.blocks)
    sw.DoArray(block.data(), block.size());
  sw.Do(&s_state.current_block);
  sw.Do(&s_state.cursor.coefficient);
  sw.Do(&s_state.cursor.scale);
  sw.DoArray(s_state.pixels, MACROBLOCK_PIXELS);
  bool copy_out_pending = s_state.copy_out_event.IsActive();
  sw.Do(&copy_out_pending);
  if (sw.HasError())
    return false;

  if (sw.IsReading())
  {
    if (!IsLoadedStateInRange(state, copy_out_pending))
    {
      ERROR_LOG("Save state holds an invalid decoder position (state {}, block {}, coefficient {}, scale {}, "
                "{} halfwords left)",
                state, s_state.current_block, s_state.cursor.coefficient, s_state.cursor.scale, s_state.remaining);
      Reset();
      return false;
    }
    s_state.state = static_cast<State>(state);

    if (sw.GetVersion() <= MAX_STATE_VERSION_WITH_RECEIVED_SCALE_ORDER)
    {
      s16 received[BLOCK_SIZE];
      std::copy(std::begin(s_state.scale_table), std::end(s_state.scale_table), received);
      StoreScaleTable(received, s_state.scale_table);
    }

    if (copy_out_pending)
      s_state.copy_out_event.Activate();
    else
      s_state.copy_out_event.Deactivate();
  }
  return true;
}

void DrawDebugStateWindow()
{
  using namespace DeviceDebugWindow;
  static constexpr const char* STATE_NAMES[] = {"None",     "Decoding Macroblock", "Writing Macroblock",
                                                "SetIqTab", "SetScale",            "Invalid Command"};
  static constexpr const char* BLOCK_NAMES[] = {"Crblk", "Cbblk", "Y1", "Y2", "Y3", "Y4", "Output"};
  static constexpr const char* DEPTH_NAMES[] = {"4-bit", "8-bit", "24-bit", "15-bit"};

  if (!Begin("MDEC State", 300, 350))
  {
    ImGui::End();
    return;
  }

  const u32 status = s_state.status;
  ImGui::Text("Blocks Decoded: %u", s_state.blocks_decoded);
  ImGui::Text("Data-In FIFO Size: %u (%u bytes)", s_state.input.Size(),
              s_state.input.Size() * static_cast<u32>(sizeof(u16)));
  ImGui::Text("Data-Out FIFO Size: %u (%u bytes)", s_state.output.Size(),
              s_state.output.Size() * static_cast<u32>(sizeof(u32)));
  ImGui::Text("DMA Enable: %s%s", s_state.dma_in_enable ? "In " : "", s_state.dma_out_enable ? "Out" : "");
  ImGui::Text("Current State: %s", STATE_NAMES[static_cast<u8>(s_state.state)]);
  ImGui::Text("Current Block: %s", BLOCK_NAMES[std::min<u32>(s_state.current_block, NUM_BLOCKS)]);
  ImGui::Text("Current Coefficient: %u", s_state.cursor.coefficient);

  if (ImGui::CollapsingHeader("Status", ImGuiTreeNodeFlags_DefaultOpen))
  {
    ImGui::Text("Data-Out FIFO Empty: %s", YesNo(status & Status::DATA_OUT_FIFO_EMPTY));
    ImGui::Text("Data-In FIFO Full: %s", YesNo(status & Status::DATA_IN_FIFO_FULL));
    ImGui::Text("Command Busy: %s", YesNo(status & Status::COMMAND_BUSY));
    ImGui::Text("Data-In Request: %s", YesNo(status & Status::DATA_IN_REQUEST));
    ImGui::Text("Output Depth: %s", DEPTH_NAMES[static_cast<u8>(GetOutputDepth())]);
    ImGui::Text("Output Signed: %s", YesNo(IsSignedOutput()));
    ImGui::Text("Output Bit 15: %u", (status & Status::OUTPUT_BIT15) ? 1u : 0u);
    ImGui::Text("Current Block: %u", (status >> Status::CURRENT_BLOCK_SHIFT) & 7);
    ImGui::Text("Parameter Words Remaining: %d", static_cast<s32>(static_cast<s16>(status & 0xFFFF)));
  }

  ImGui::End();
}

} // namespace MDEC
