// DMA controller: channel registers, when a channel may run, the transfers themselves
// (manual, request and linked-list modes, the ordering-table fill), chopping, slice halts,
// DICR interrupts and bus errors.

#include "core/dma.h"
#include "core/device_debug_window.h"
#include "core/expansion_windows.h"
#include "core/bus.h"
#include "core/cdrom/cdrom.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core.h"
#include "core/gpu/gpu.h"
#include "core/interrupt_controller.h"
#include "core/mdec.h"
#include "core/spu.h"
#include "core/timing_event.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <vector>

LOG_CHANNEL(DMA);

namespace DMA {

namespace {

// Each channel has four bits, with its enable as the top one. Every digit here is below 8, so
// after a reset all channels are disabled until the guest writes DPCR.
inline constexpr u32 DPCR_RESET_VALUE = 0x07654321;
inline constexpr u32 ADDRESS_MASK = 0x00FFFFFF;
inline constexpr u32 BLOCK_ADDRESS_MASK = 0x00FFFFFC;
// The exact complement of CHCR_WRITABLE; the two must change together, or a bit would be lost or
// taken from both the old and the new value.
inline constexpr u32 CHCR_KEPT_ON_WRITE = 0x8E88F8FC;
inline constexpr u32 CHCR_WRITABLE = 0x71770703;
// The ordering-table channel keeps only busy, start trigger and bit 30 of a write; it always fills
// RAM downward as one manual block, so its step bit always reads 1 and its other bits 0.
inline constexpr u32 OTC_CHCR_WRITABLE = 0x51000000;
inline constexpr u32 OTC_CHCR_FIXED = 0x00000002;
// Complement of DICR_WRITABLE. It covers the flag bits 24 to 30, which a write can only clear, and
// bit 31, which UpdateIRQ recomputes.
inline constexpr u32 DICR_KEPT_ON_WRITE = 0xFF007FC0;
inline constexpr u32 DICR_WRITABLE = 0x00FF803F;
inline constexpr u32 LINKED_LIST_EMPTY_NODE_TICKS = 10;
inline constexpr u32 LINKED_LIST_NODE_TICKS = 15;
// The console lets the CPU run between list nodes: it keeps five eighths of the bus while a list
// runs, so a list slice is followed by a halt of five thirds of its cycles.
inline constexpr s32 LINKED_LIST_CPU_SHARE_NUM = 5;
inline constexpr s32 LINKED_LIST_CPU_SHARE_DEN = 3;

enum class SyncMode : u32
{
  Manual = 0,
  Request = 1,
  LinkedList = 2,
  Reserved = 3,
};

// Channel control register fields.
struct ChannelControl
{
  static constexpr u32 FROM_RAM = 1u << 0;
  static constexpr u32 STEP_BACKWARD = 1u << 1;
  static constexpr u32 CHOPPING = 1u << 8;
  static constexpr u32 SYNC_MODE_SHIFT = 9;
  static constexpr u32 CHOPPING_DMA_WINDOW_SHIFT = 16;
  static constexpr u32 CHOPPING_CPU_WINDOW_SHIFT = 20;
  static constexpr u32 ENABLE_BUSY = 1u << 24;
  static constexpr u32 START_TRIGGER = 1u << 28;

  u32 bits;

  bool FromRAM() const { return (bits & FROM_RAM) != 0; }
  // Byte distance between consecutive words, negative when the transfer walks down through RAM.
  s32 Step() const { return (bits & STEP_BACKWARD) ? -4 : 4; }
  bool Chopping() const { return (bits & CHOPPING) != 0; }
  SyncMode Mode() const { return static_cast<SyncMode>((bits >> SYNC_MODE_SHIFT) & 3); }
  u32 ChoppingDMAWindow() const { return (bits >> CHOPPING_DMA_WINDOW_SHIFT) & 7; }
  u32 ChoppingCPUWindow() const { return (bits >> CHOPPING_CPU_WINDOW_SHIFT) & 7; }
  bool Busy() const { return (bits & ENABLE_BUSY) != 0; }
};

// Interrupt register fields.
struct InterruptBits
{
  static constexpr u32 BUS_ERROR = 1u << 15;
  static constexpr u32 ENABLE_SHIFT = 16;
  static constexpr u32 MASTER_ENABLE = 1u << 23;
  static constexpr u32 FLAG_SHIFT = 24;
  static constexpr u32 FLAGS = 0x7Fu << FLAG_SHIFT;
  static constexpr u32 MASTER_FLAG = 1u << 31;
};

// Register values as the guest reads them, plus the device's request line. Transfers write their
// progress back here, so a slice that stops early resumes from these fields.
struct ChannelState
{
  u32 base_address = 0;
  u32 block_control = 0;
  u32 channel_control = 0;
  bool request = false;
};

// Declared ahead because the event in DMAState takes its address.
void UnhaltTransfer(void* parameter, u32 ticks, u32 ticks_late);

struct DMAState
{
  // The interval of 1 is only a starting value; Reset and HaltFor set the real one before the
  // event is used.
  TimingEvent unhalt_event{"DMA Transfer Unhalt", 1, 1, &UnhaltTransfer, nullptr};
  std::array<ChannelState, NUM_CHANNELS> channels;
  u32 DPCR = 0;
  u32 DICR = 0;
  // Halt time still owed. HaltFor adds to it, UnhaltTransfer takes off what has elapsed, and it is
  // also what a save state stores in place of the event.
  s32 halt_ticks_remaining = 0;
  u32 transferring = 0; // bit per channel whose transfer is on the stack
  // Blocks that are not one contiguous piece of RAM, one buffer per channel: a device may
  // start another channel's transfer while it still works on its own block.
  std::array<std::vector<u32>, NUM_CHANNELS> staging;
};

DMAState s_state;

constexpr const char* CHANNEL_NAMES[NUM_CHANNELS] = {"MDECin", "MDECout", "GPU", "CDROM", "SPU", "PIO", "OTC"};

// The enable is bit 3 of the channel's four DPCR bits: for the GPU, channel 2, that is bit 2 * 4 +
// 3 = 11.
bool IsChannelEnabled(Channel channel)
{
  return (s_state.DPCR >> (static_cast<u32>(channel) * 4 + 3)) & 1;
}

bool IsHaltedNow()
{
  return s_state.unhalt_event.IsActive();
}

// The single gate for starting a transfer: enabled in DPCR, busy, requested and not already
// running. Manual mode also passes during a halt, while request and list modes wait for it to end
// unless ignore_halt is set.
bool CanTransferChannel(Channel channel, bool ignore_halt)
{
  const ChannelState& cs = s_state.channels[static_cast<u32>(channel)];
  const ChannelControl control{cs.channel_control};
  // A transfer nested inside the same channel's transfer would work from stale registers; the
  // running one re-reads the request line itself.
  const bool transferring = (s_state.transferring >> static_cast<u32>(channel)) & 1;
  return IsChannelEnabled(channel) && control.Busy() && cs.request && !transferring &&
         (control.Mode() == SyncMode::Manual || !IsHaltedNow() || ignore_halt);
}

// Derives bit 31 and the interrupt line from the rest of DICR, so it has to run after every change
// to the flags or enables. A bus error asserts the line even with the master enable off.
void UpdateIRQ()
{
  const u32 dicr = s_state.DICR;
  const bool master = (dicr & InterruptBits::BUS_ERROR) ||
                      ((dicr & InterruptBits::MASTER_ENABLE) && (dicr & InterruptBits::FLAGS));
  s_state.DICR = master ? (dicr | InterruptBits::MASTER_FLAG) : (dicr & ~InterruptBits::MASTER_FLAG);
  InterruptController::SetLineState(InterruptController::IRQ::DMA, master);
}

void HaltFor(u32 ticks)
{
  s_state.halt_ticks_remaining += static_cast<s32>(ticks);
  // A pending event keeps its due time; the added ticks only stay in the total. UnhaltTransfer
  // leaves them there for the next halt, or clears them if no channel halts again.
  if (!s_state.unhalt_event.IsActive())
  {
    s_state.unhalt_event.SetInterval(s_state.halt_ticks_remaining);
    s_state.unhalt_event.Schedule(static_cast<u32>(s_state.halt_ticks_remaining));
  }
}

// Cycles of the current execution slice a transfer may still use.
s32 GetSliceBudget()
{
  // Outside an event callback the global counter is the event run tick plus the pending ticks, so
  // nothing has elapsed. Inside one it is the committed counter, ahead of the event's due time, and
  // the pending ticks hold only what this callback has charged (transfers before this one), which
  // can exceed that lead: it never makes the budget larger than a slice.
  const s64 ahead = static_cast<s64>(TimingEvents::GetGlobalTickCounter() - TimingEvents::GetEventRunTickCounter());
  const s64 elapsed = std::max<s64>(ahead - static_cast<s64>(CPU::g_state.pending_ticks), 0);
  // At least 1, so a transfer started late in a slice still makes progress.
  return static_cast<s32>(std::max<s64>(MAX_SLICE_TICKS - elapsed, 1));
}

// One tick per word plus one for every 16 words begun: 1 word costs 2, 16 cost 17 and 17 cost 19.
ALWAYS_INLINE u32 TransferCost(u32 word_count)
{
  return word_count + (word_count + 15) / 16;
}

ALWAYS_INLINE void ChargeCPU(u32 ticks)
{
  CPU::AddPendingTicks(ticks);
}

// True when the last word of a block lies outside the RAM the bus maps.
ALWAYS_INLINE bool IsBusError(u32 address, s32 step, u32 word_count)
{
  // Needs word_count of at least 1. A downward block that passes address 0 wraps to a huge
  // unsigned value and is caught too: address 0, step -4 and 2 words give 0xFFFFFFFC.
  const u32 last = address + static_cast<u32>(static_cast<s32>(word_count - 1) * step);
  return last >= Bus::g_ram_mirror_end;
}

// Masking folds the RAM mirrors onto the one backing buffer, so an address in any mirror reaches
// the same word.
ALWAYS_INLINE u32& RAMWord(u32 address)
{
  return *reinterpret_cast<u32*>(Bus::g_ram_base + (address & Bus::g_ram_address_mask));
}

ALWAYS_INLINE bool IsContiguous(u32 address, s32 step, u32 word_count)
{
  // Rejects downward blocks and those that run past the end of RAM back to its start, as neither
  // can be handed to a device as one ascending array.
  return step > 0 && (address & Bus::g_ram_address_mask) + static_cast<u64>(word_count) * 4 <= Bus::g_ram_size;
}

u32* GatherIntoStaging(Channel channel, u32 address, s32 step, u32 word_count)
{
  std::vector<u32>& staging = s_state.staging[static_cast<u32>(channel)];
  // The buffer only grows. Resizing may move it, but no pointer into it is in use then, since a
  // channel cannot start again inside its own transfer.
  if (staging.size() < word_count)
    staging.resize(word_count);
  u32* words = staging.data();
  for (u32 i = 0; i < word_count; i++, address += static_cast<u32>(step))
    words[i] = RAMWord(address);
  return words;
}

void ScatterFromStaging(Channel channel, u32 address, s32 step, u32 word_count)
{
  const u32* words = s_state.staging[static_cast<u32>(channel)].data();
  for (u32 i = 0; i < word_count; i++, address += static_cast<u32>(step))
    RAMWord(address) = words[i];
}

// Words of a block as a device sees them: RAM itself when contiguous, else a staged copy
// that is written back word by word (words the device leaves alone keep their contents).
struct MappedBlock
{
  u32* words;
  bool staged;
};

// For a direct block the device works in RAM itself, so its writes land at once. For a staged one
// the caller must scatter the words afterwards if the device wrote them.
MappedBlock MapBlock(Channel channel, u32 address, s32 step, u32 word_count)
{
  if (IsContiguous(address, step, word_count))
    return {&RAMWord(address), false};
  return {GatherIntoStaging(channel, address, step, word_count), true};
}

template<Channel channel>
u32 TransferMemoryToDevice(u32 address, s32 step, u32 word_count)
{
  // The staged flag is not needed in this direction, as a copy that was only read has nothing to
  // write back.
  const u32* words = MapBlock(channel, address, step, word_count).words;
  if constexpr (channel == Channel::MDECin)
  {
    MDEC::DMAWrite(words, word_count);
  }
  else if constexpr (channel == Channel::GPU)
  {
    GPU::DMAWrite(words, word_count, address, step);
  }
  else if constexpr (channel == Channel::SPU)
  {
    SPU::DMAWrite(words, word_count);
  }
  else if constexpr (channel == Channel::PIO)
  {
    if (!Bus::WriteBoardPIO(words, word_count))
      ERROR_LOG("Unhandled DMA channel {} for device write", static_cast<u32>(channel));
  }
  else
  {
    ERROR_LOG("Unhandled DMA channel {} for device write", static_cast<u32>(channel));
  }
  return TransferCost(word_count);
}

// The ordering-table clear: each entry points at the one below it; the last ends the list.
void FillOrderingTable(u32 address, u32 word_count)
{
  // Writes word_count - 1 links and leaves address on the last entry. With 3 words from 0x100,
  // 0x100 receives 0xFC, 0xFC receives 0xF8, and 0xF8 receives the terminator.
  for (u32 i = 1; i < word_count; i++, address -= 4)
    RAMWord(address) = (address - 4) & Bus::g_ram_address_mask;
  RAMWord(address) = LINKED_LIST_TERMINATOR;
}

// Words a device wrote into RAM: code the CPU runs may lie among them, on a page no write faults on.
void NoteRAMWritten(u32 address, s32 step, u32 word_count)
{
  const u32 last = address + static_cast<u32>(static_cast<s32>(word_count - 1) * step);
  // A downward block ends at its lowest address, so the smaller end is the start of the written
  // range whatever the step.
  const u32 low = std::min(address, last) & Bus::g_ram_address_mask;
  CPU::CodeCache::NoteDeviceWrite(low, word_count * 4);
}

template<Channel channel>
u32 TransferDeviceToMemory(u32 address, s32 step, u32 word_count)
{
  if constexpr (channel == Channel::OTC)
  {
    // The fill ignores the caller's step and always walks down, which matches the fixed step bit
    // in the channel's control register.
    FillOrderingTable(address, word_count);
    NoteRAMWritten(address, -4, word_count);
    return TransferCost(word_count);
  }

  const MappedBlock block = MapBlock(channel, address, step, word_count);
  u32* words = block.words;
  if constexpr (channel == Channel::MDECout)
  {
    MDEC::DMARead(words, word_count);
  }
  else if constexpr (channel == Channel::GPU)
  {
    GPU::DMARead(words, word_count);
  }
  else if constexpr (channel == Channel::CDROM)
  {
    CDROM::DMARead(words, word_count);
  }
  else if constexpr (channel == Channel::SPU)
  {
    SPU::DMARead(words, word_count);
  }
  else if constexpr (channel == Channel::PIO)
  {
    if (!Bus::ReadBoardPIO(words, word_count))
    {
      ERROR_LOG("Unhandled DMA channel {} for device read", static_cast<u32>(channel));
      // With no board answering, the guest reads all ones, as from an open bus.
      std::fill_n(words, word_count, 0xFFFFFFFFu);
    }
  }
  else
  {
    ERROR_LOG("Unhandled DMA channel {} for device read", static_cast<u32>(channel));
    std::fill_n(words, word_count, 0xFFFFFFFFu);
  }
  // Has to precede the note to the code cache, which concerns RAM that has already changed.
  if (block.staged)
    ScatterFromStaging(channel, address, step, word_count);
  NoteRAMWritten(address, step, word_count);
  return TransferCost(word_count);
}

template<Channel channel>
u32 TransferBlock(bool from_ram, u32 address, s32 step, u32 word_count)
{
  return from_ram ? TransferMemoryToDevice<channel>(address, step, word_count) :
                    TransferDeviceToMemory<channel>(address, step, word_count);
}

// The busy bit clears whether or not an interrupt follows. The flag is set only if the master and
// the channel enable are on at this moment; for the GPU, channel 2, those are bits 23 and 18, and
// the flag is bit 26. The result is always true, meaning the controller did not halt.
bool CompleteTransfer(Channel channel)
{
  const u32 index = static_cast<u32>(channel);
  s_state.channels[index].channel_control &= ~ChannelControl::ENABLE_BUSY;
  if ((s_state.DICR & InterruptBits::MASTER_ENABLE) && (s_state.DICR & (1u << (InterruptBits::ENABLE_SHIFT + index))))
  {
    s_state.DICR |= 1u << (InterruptBits::FLAG_SHIFT + index);
    UpdateIRQ();
  }
  return true;
}

bool RaiseBusError(Channel channel)
{
  const u32 index = static_cast<u32>(channel);
  DEV_LOG("Bus error on {} transfer", CHANNEL_NAMES[index]);
  s_state.channels[index].channel_control &= ~ChannelControl::ENABLE_BUSY;
  // Unlike a normal completion, this sets the channel flag without looking at the enable bits.
  s_state.DICR |= InterruptBits::BUS_ERROR | (1u << (InterruptBits::FLAG_SHIFT + index));
  UpdateIRQ();
  return true;
}

// Ends a request-mode slice that ran out of budget or lost its request.
bool EndSlice(Channel channel)
{
  // A lost request is a stall, not a halt: the channel stays busy and SetRequest resumes it when
  // the line rises again.
  if (!s_state.channels[static_cast<u32>(channel)].request)
    return true;
  // The slice used up its budget. One halt is enough, so a pending one is not lengthened.
  if (!s_state.unhalt_event.IsActive())
    HaltFor(HALT_TICKS);
  return false;
}

template<Channel channel>
bool TransferManual(ChannelState& cs, ChannelControl control)
{
  // The low half of the block register counts words, and 0 stands for 0x10000.
  const u32 word_count = (cs.block_control & 0xFFFF) ? (cs.block_control & 0xFFFF) : 0x10000;
  const u32 address = cs.base_address & BLOCK_ADDRESS_MASK;
  if (IsBusError(address, control.Step(), word_count))
    return RaiseBusError(channel);
  // The whole block moves in one go, without a slice budget, and the address and block registers
  // keep the values the guest wrote.
  ChargeCPU(TransferBlock<channel>(control.FromRAM(), address, control.Step(), word_count));
  return CompleteTransfer(channel);
}

template<Channel channel>
bool TransferRequest(ChannelState& cs, ChannelControl control)
{
  const u32 block_size = (cs.block_control & 0xFFFF) ? (cs.block_control & 0xFFFF) : 0x10000;
  // The high half counts blocks, with 0 meaning 0x10000. Masking on write-back turns a remaining
  // 0x10000 into 0 again, so the next slice reads it the same way.
  u32 blocks = (cs.block_control >> 16) ? (cs.block_control >> 16) : 0x10000;
  const s32 step = control.Step();
  const bool from_ram = control.FromRAM();
  const bool mask_to_ram = (channel == Channel::PIO && !from_ram && Bus::IsBoardPIOMaskedToRAM());
  s32 budget = GetSliceBudget();
  u32 address = cs.base_address;

  for (;;)
  {
    u32 block_address = address & BLOCK_ADDRESS_MASK;
    // Folded into RAM before the bus error check, so for such a board an address beyond the
    // mirrors wraps instead of failing.
    if (mask_to_ram)
      block_address &= Bus::g_ram_address_mask;
    if (IsBusError(block_address, step, block_size))
    {
      // Leaves the registers at the failing block, with the blocks already moved taken off the
      // count.
      cs.base_address = address;
      cs.block_control = (cs.block_control & 0xFFFF) | ((blocks & 0xFFFF) << 16);
      return RaiseBusError(channel);
    }

    const u32 cost = TransferBlock<channel>(from_ram, block_address, step, block_size);
    ChargeCPU(cost);
    address = block_address + block_size * static_cast<u32>(step);
    blocks--;
    // cs is a reference, so this sees a request that the device dropped during the block. The
    // budget is tested after the block, so every slice moves at least one.
    if (!cs.request || blocks == 0)
      break;
    budget -= static_cast<s32>(cost);
    if (budget <= 0)
      break;
  }

  // Stored before completing or pausing: the next slice starts from these values, and after the
  // last block the guest finds the address past the data and a block count of 0.
  cs.base_address = address;
  cs.block_control = (cs.block_control & 0xFFFF) | ((blocks & 0xFFFF) << 16);
  if (blocks == 0)
    return CompleteTransfer(channel);
  return EndSlice(channel);
}

template<Channel channel>
bool TransferLinkedList(ChannelState& cs, ChannelControl control)
{
  const s32 step = control.Step();
  const s32 slice_budget = GetSliceBudget();
  s32 budget = slice_budget;
  u32 address = cs.base_address;

  for (;;)
  {
    // Tested between nodes only, so a node is never split and base_address always names the next
    // unread one.
    if (!cs.request || budget <= 0)
    {
      cs.base_address = address;
      // Returning true without a halt leaves the other channels free to run; the list goes on when
      // the request returns.
      if (!cs.request)
        return true;
      // Unlike a request-mode slice, a list slice adds its halt also to a halt in progress.
      const s32 used = slice_budget - budget;
      // HALT_TICKS is the lower limit. For a slice that used 300 ticks, the share is 300 * 5 / 3 =
      // 500.
      HaltFor(static_cast<u32>(std::max(HALT_TICKS, used * LINKED_LIST_CPU_SHARE_NUM / LINKED_LIST_CPU_SHARE_DEN)));
      return false;
    }

    const u32 node = address & BLOCK_ADDRESS_MASK;
    if (node + 4 >= Bus::g_ram_mirror_end)
    {
      cs.base_address = address;
      return RaiseBusError(channel);
    }

    // The top 8 bits give the number of words after the header and the low 24 bits the next node.
    // 0x04001234 means 4 words at node + 4, then the node at 0x001234.
    const u32 header = RAMWord(node);
    const u32 word_count = header >> 24;
    const u32 node_cost = (word_count == 0) ? LINKED_LIST_EMPTY_NODE_TICKS : LINKED_LIST_NODE_TICKS;
    // Even an empty node is charged, so a list that links back to itself uses up its budget and
    // halts instead of looping here forever. A node with 4 words costs 15 + 5 = 20 ticks in all.
    ChargeCPU(node_cost);
    budget -= static_cast<s32>(node_cost);
    if (word_count > 0)
    {
      if (IsBusError(node, step, word_count))
      {
        cs.base_address = address;
        return RaiseBusError(channel);
      }
      const u32 cost = TransferMemoryToDevice<channel>(node + 4, 4, word_count);
      ChargeCPU(cost);
      budget -= static_cast<s32>(cost);
    }

    address = header & ADDRESS_MASK;
    // Compared before the low bits are masked off at the top of the loop; the terminator is then
    // left in the address register.
    if (address == LINKED_LIST_TERMINATOR)
    {
      cs.base_address = LINKED_LIST_TERMINATOR;
      return CompleteTransfer(channel);
    }
  }
}

// Guest requests a mode without a defined transfer: the channel goes idle, RAM is untouched.
bool AbandonTransfer(Channel channel, const char* reason)
{
  ERROR_LOG("{} on {} transfer", reason, CHANNEL_NAMES[static_cast<u32>(channel)]);
  s_state.channels[static_cast<u32>(channel)].channel_control &= ~ChannelControl::ENABLE_BUSY;
  return true;
}

// True when the channel finished, stalled on its request line or hit a bus error; false
// when the controller has halted.
template<Channel channel>
bool TransferChannel()
{
  ChannelState& cs = s_state.channels[static_cast<u32>(channel)];
  // Cleared before control is copied, as the trigger only marks the start and must not read back
  // as set once the transfer has begun.
  cs.channel_control &= ~ChannelControl::START_TRIGGER;
  const ChannelControl control{cs.channel_control};

  switch (control.Mode())
  {
    case SyncMode::Manual:
      return TransferManual<channel>(cs, control);
    case SyncMode::Request:
      return TransferRequest<channel>(cs, control);
    case SyncMode::LinkedList:
      if (!control.FromRAM())
        return AbandonTransfer(channel, "Linked list not implemented for DMA reads");
      return TransferLinkedList<channel>(cs, control);
    case SyncMode::Reserved:
    default:
      return AbandonTransfer(channel, "Unimplemented sync mode");
  }
}

using TransferFunction = bool (*)();
// Indexed by channel number, so the order must match the Channel values, as in CHANNEL_NAMES. Each
// entry is a separate instance with its device chosen at compile time.
constexpr TransferFunction TRANSFER_FUNCTIONS[NUM_CHANNELS] = {
  &TransferChannel<Channel::MDECin>, &TransferChannel<Channel::MDECout>, &TransferChannel<Channel::GPU>,
  &TransferChannel<Channel::CDROM>,  &TransferChannel<Channel::SPU>,     &TransferChannel<Channel::PIO>,
  &TransferChannel<Channel::OTC>};

bool RunTransfer(Channel channel)
{
  const u32 bit = 1u << static_cast<u32>(channel);
  // While the bit is set, a device that raises this channel's request from its own callback only
  // changes the line; CanTransferChannel refuses a nested start.
  s_state.transferring |= bit;
  const bool result = TRANSFER_FUNCTIONS[static_cast<u32>(channel)]();
  s_state.transferring &= ~bit;
  return result;
}

// Runs every channel that may run, in channel order; false when one halted the controller.
bool RunReadyChannels()
{
  // Goes by channel number; the DPCR priority fields are not consulted. Channels after one that
  // halts wait for the next unhalt event.
  for (u32 i = 0; i < NUM_CHANNELS; i++)
  {
    const Channel channel = static_cast<Channel>(i);
    if (CanTransferChannel(channel, false) && !RunTransfer(channel))
      return false;
  }
  return true;
}

void UnhaltTransfer(void*, u32 ticks, u32)
{
  s_state.halt_ticks_remaining -= static_cast<s32>(ticks);
  // Has to come before the channels run: an active event counts as a halt, which would hold back
  // request and list modes and stop HaltFor from scheduling a new one.
  s_state.unhalt_event.Deactivate();
  if (RunReadyChannels())
    s_state.halt_ticks_remaining = 0;
}

// Manual-mode chopping postpones the start by the chopped length, up to a limit.
bool DelayForChopping(Channel channel)
{
  const ChannelState& cs = s_state.channels[static_cast<u32>(channel)];
  const ChannelControl control{cs.channel_control};
  if (channel == Channel::OTC || control.Mode() != SyncMode::Manual || !control.Chopping())
    return false;
  if (channel == Channel::PIO && Bus::IsBoardATADriveActive())
    return false;

  // The window fields are powers of two: 256 words with a DMA window of 4 make 256 >> 4 = 16
  // bursts, and a CPU window of 3 makes 16 << 3 = 128 ticks of delay.
  const u32 words = ((cs.block_control & 0xFFFF) >> control.ChoppingDMAWindow()) << control.ChoppingCPUWindow();
  if (words < 2)
    return false;

  const u32 delay = std::min(words, MAX_CHOPPING_DELAY_TICKS);
  DEV_LOG("Delaying {} transfer by {} cycles due to chopping", CHANNEL_NAMES[static_cast<u32>(channel)], delay);
  // The channel stays busy, and UnhaltTransfer later starts it through RunTransfer directly, so
  // the delay is not applied a second time.
  HaltFor(delay);
  return true;
}

void WriteChannelControl(Channel channel, u32 value)
{
  ChannelState& cs = s_state.channels[static_cast<u32>(channel)];
  // True only when this write turns busy on. A newly started channel may run its first slice
  // during a halt, while rewriting a busy channel does not bypass it.
  const bool ignore_halt = (value & ChannelControl::ENABLE_BUSY) && !(cs.channel_control & ChannelControl::ENABLE_BUSY);
  if (channel == Channel::OTC)
  {
    cs.channel_control = (value & OTC_CHCR_WRITABLE) | OTC_CHCR_FIXED;
    // This channel has no device, so its start trigger acts as the request line. SetRequest may
    // run the whole fill right here; busy is then clear and the check further down returns. If the
    // line was already up, SetRequest does nothing and that check starts the fill.
    SetRequest(channel, (cs.channel_control & ChannelControl::START_TRIGGER) != 0);
  }
  else
  {
    cs.channel_control = (cs.channel_control & CHCR_KEPT_ON_WRITE) | (value & CHCR_WRITABLE);
  }

  if (channel == Channel::PIO && Bus::IsBoardPIORequestedOnStart() && !cs.request)
  {
    // For such a board the start of the channel itself counts as the request; without the line
    // CanTransferChannel would refuse.
    cs.request = true;
    if (CanTransferChannel(channel, false))
      RunTransfer(channel);
  }

  if (!CanTransferChannel(channel, ignore_halt))
    return;
  if (DelayForChopping(channel))
    return;
  RunTransfer(channel);
}

void WriteInterruptRegister(u32 value)
{
  u32 dicr = (s_state.DICR & DICR_KEPT_ON_WRITE) | (value & DICR_WRITABLE);
  // Writing 1 to a flag acknowledges it and writing 0 leaves it: a value with bit 26 set clears
  // the GPU channel's flag and no other.
  dicr &= ~(value & InterruptBits::FLAGS);
  s_state.DICR = dicr;
  UpdateIRQ();
}

} // namespace

const char* GetChannelName(Channel channel)
{
  return CHANNEL_NAMES[static_cast<u32>(channel)];
}

void Reset()
{
  // Also drops every request line, so devices have to raise theirs again after a reset.
  s_state.channels.fill(ChannelState());
  s_state.channels[static_cast<u32>(Channel::OTC)].channel_control = OTC_CHCR_FIXED;
  s_state.DPCR = DPCR_RESET_VALUE;
  s_state.DICR = 0;
  s_state.halt_ticks_remaining = 0;
  s_state.transferring = 0;
  s_state.unhalt_event.SetInterval(HALT_TICKS);
  s_state.unhalt_event.Deactivate();
}

u32 ReadRegister(u32 offset)
{
  if (offset < 0x70)
  {
    // The high digit selects the channel and the low one the register: offset 0x28 is channel 2,
    // control. Below 0x70 the index cannot exceed 6.
    const ChannelState& cs = s_state.channels[offset >> 4];
    switch (offset & 0xF)
    {
      case 0x0:
        return cs.base_address;
      case 0x4:
        return cs.block_control;
      case 0x8:
        return cs.channel_control;
      default:
        break;
    }
  }
  else if (offset == 0x70)
  {
    return s_state.DPCR;
  }
  else if (offset == 0x74)
  {
    return s_state.DICR;
  }

  ERROR_LOG("Unhandled register read: {:02X}", offset);
  return 0xFFFFFFFFu;
}

void WriteRegister(u32 offset, u32 value)
{
  if (offset < 0x70)
  {
    const Channel channel = static_cast<Channel>(offset >> 4);
    ChannelState& cs = s_state.channels[offset >> 4];
    switch (offset & 0xF)
    {
      case 0x0:
        // Only 24 bits are kept, so the guest never reads back a higher address bit.
        cs.base_address = value & ADDRESS_MASK;
        return;
      case 0x4:
        cs.block_control = value;
        return;
      case 0x8:
        WriteChannelControl(channel, value);
        return;
      default:
        break;
    }
  }
  else if (offset == 0x70)
  {
    s_state.DPCR = value;
    // A channel may have been busy and requested but disabled; enabling it here has to start it,
    // since no other event would.
    RunReadyChannels();
    return;
  }
  else if (offset == 0x74)
  {
    WriteInterruptRegister(value);
    return;
  }

  ERROR_LOG("Unhandled register write: {:02X} <- {:08X}", offset, value);
}

void SetRequest(Channel channel, bool request)
{
  ChannelState& cs = s_state.channels[static_cast<u32>(channel)];
  // Only a change matters: a rising line may start a transfer at once, before this returns, and a
  // falling one is noticed by the running loop after its current block or node.
  if (cs.request == request)
    return;
  cs.request = request;
  if (request && CanTransferChannel(channel, false))
    RunTransfer(channel);
}

bool GetRequest(Channel channel)
{
  return s_state.channels[static_cast<u32>(channel)].request;
}

bool IsHalted()
{
  return IsHaltedNow();
}

bool DoState(StateWrapper& sw)
{
  // Read into a local first, so a failed or negative value does not reach the live state.
  s32 halt_ticks_remaining = s_state.halt_ticks_remaining;
  sw.Do(&halt_ticks_remaining);
  if (sw.HasError())
    return false;
  // A halt never owes negative time; one would later schedule the unhalt ~2^32 cycles ahead.
  if (halt_ticks_remaining < 0)
  {
    ERROR_LOG("Save state has invalid DMA halt time {}", halt_ticks_remaining);
    return false;
  }
  s_state.halt_ticks_remaining = halt_ticks_remaining;
  // The order of these calls is the save format; changing it makes existing states unreadable. The
  // transferring bits and staging buffers are left out, as they matter only while a transfer is on
  // the stack.
  for (ChannelState& cs : s_state.channels)
  {
    sw.Do(&cs.base_address);
    sw.Do(&cs.block_control);
    sw.Do(&cs.channel_control);
    sw.Do(&cs.request);
  }
  sw.Do(&s_state.DPCR);
  sw.Do(&s_state.DICR);
  if (sw.HasError())
    return false;

  if (sw.IsReading())
  {
    // Older states could hold any control bits for the ordering-table channel.
    ChannelState& otc = s_state.channels[static_cast<u32>(Channel::OTC)];
    // Forces the mode bits to 0 and the step bit to 1, as a register write would, so a loaded
    // state cannot put this channel into another mode.
    otc.channel_control = (otc.channel_control & OTC_CHCR_WRITABLE) | OTC_CHCR_FIXED;

    if (s_state.halt_ticks_remaining > 0)
    {
      // The event itself is not in the state, so it is rebuilt from the ticks still owed.
      s_state.unhalt_event.SetInterval(s_state.halt_ticks_remaining);
      s_state.unhalt_event.Schedule(static_cast<u32>(s_state.halt_ticks_remaining));
    }
    else
    {
      s_state.unhalt_event.Deactivate();
    }
  }
  return true;
}

void DrawDebugStateWindow()
{
  using namespace DeviceDebugWindow;
  static constexpr const char* MODE_NAMES[] = {"Manual", "Request", "LinkedList", "Reserved"};
  // One entry per cell drawn in the loop below. The counts must stay equal, because cells wrap by
  // column count and a mismatch would shift every later row.
  static constexpr Column COLUMNS[] = {{"#", 100},     {"Req", 50},      {"Direction", 100}, {"Chopping", 150},
                                       {"Mode", 80},    {"Busy", 80},     {"Enable", 80},     {"Priority", 80},
                                       {"IRQ", 80},     {"Flag", 80}};

  if (!Begin("DMA State", 850, 250))
  {
    // ImGui wants End for every Begin, even when the window is collapsed.
    ImGui::End();
    return;
  }

  BeginColumns(COLUMNS);

  for (u32 i = 0; i < NUM_CHANNELS; i++)
  {
    const ChannelState& cs = s_state.channels[i];
    const ChannelControl control{cs.channel_control};
    const bool enabled = IsChannelEnabled(static_cast<Channel>(i));
    const bool irq_enabled = (s_state.DICR & (1u << (InterruptBits::ENABLE_SHIFT + i))) != 0;
    const bool flagged = (s_state.DICR & (1u << (InterruptBits::FLAG_SHIFT + i))) != 0;

    ColoredCell(StateColor(control.Busy()), "%u[%s]", i, CHANNEL_NAMES[i]);
    ColoredCell(StateColor(cs.request), "%s", YesNo(cs.request));
    ImGui::Text("%s%s", control.FromRAM() ? "FromRAM" : "ToRAM", (control.Step() > 0) ? " Addr+" : " Addr-");
    ImGui::NextColumn();
    ColoredCell(StateColor(control.Chopping()), "%s/%u/%u", YesNo(control.Chopping()), control.ChoppingCPUWindow(),
                control.ChoppingDMAWindow());
    ImGui::TextUnformatted(MODE_NAMES[static_cast<u32>(control.Mode())]);
    ImGui::NextColumn();
    ColoredCell(StateColor(control.Busy()), "%s%s", control.Busy() ? "Busy" : "Idle",
                (cs.channel_control & ChannelControl::START_TRIGGER) ? " (Trigger)" : "");
    ColoredCell(StateColor(enabled), "%s", enabled ? "Enabled" : "Disabled");
    // The lower three of the channel's four DPCR bits; the fourth is the enable shown in the cell
    // before.
    ColoredCell(StateColor(enabled), "%u", (s_state.DPCR >> (i * 4)) & 7);
    ColoredCell(StateColor(irq_enabled), "%s", irq_enabled ? "Enabled" : "Disabled");
    ColoredCell(StateColor(flagged), "%s", flagged ? "IRQ" : "");
  }

  // Back to a single column before the window ends, so the column layout is closed.
  ImGui::Columns(1);
  ImGui::End();
}

} // namespace DMA
