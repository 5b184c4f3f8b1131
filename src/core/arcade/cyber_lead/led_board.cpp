/*
 * Runs the LED board's CPU against an emulated bus and keeps its flash, timer, serial port and
 * display in step. Granted clocks go into a budget that each instruction or interrupt entry draws
 * down, while the same clocks pile up for the peripherals until their next event is due. Accesses
 * to timer and serial registers settle that backlog first, so the CPU sees current values. Writes
 * to the flash windows drive a command state machine, which also decides whether opcodes may be
 * fetched directly from flash. ResetLEDCPU must come before any clocks, since it installs the bus
 * callbacks.
 */
#include "core/arcade/cyber_lead/led_board.h"
#include "core/arcade/cyber_lead/cabinet.h"

#include "common/log.h"

#include <algorithm>
#include <bit>

LOG_CHANNEL(NamcoSystem12);

namespace CyberLead {
namespace {

constexpr u32 UNLOCK_ADDRESS_1 = 0x5555;
constexpr u32 UNLOCK_ADDRESS_2 = 0x2AAA;
constexpr u32 OPCODE_WINDOW_SIZE = 0x4000;
constexpr u32 WORK_RAM_BASE = 0xC000;
constexpr u32 WORK_RAM_END = 0xFF7F;
// Offset 0x10BF in work RAM; CaptureImage inverts the low two bits of this byte to get the fine
// horizontal scroll.
constexpr u32 SCROLL_BYTE = 0xD0BF - WORK_RAM_BASE;
constexpr u32 PAGE_SIZE = 256;

// In identify state a low byte of 0x00 reads the maker code, 0x01 the device code.
u8 ReadFlash(const LEDBoard& board, u32 offset)
{
  // Wraps banked offsets beyond the chip; the mask works only while LED_FLASH_SIZE is a power of
  // two.
  offset &= LED_FLASH_SIZE - 1;
  if (board.flash_state == FlashState::Identify)
  {
    if ((offset & 0xFF) == 0x00)
      return 0x1F;
    if ((offset & 0xFF) == 0x01)
      return 0xDA;
  }
  return board.flash[offset];
}

void ChipErase(LEDBoard& board)
{
  board.statistics.chip_erases++;
  // Counted before the fill, so erasing a blank chip neither marks the flash dirty nor moves the
  // change count.
  const u64 changed = static_cast<u64>(
    std::count_if(board.flash.begin(), board.flash.end(), [](u8 byte) { return byte != 0xFF; }));
  board.flash_change_count += changed;
  if (changed != 0)
    board.flash_dirty = true;
  board.flash.fill(0xFF);
}

// Stores the value as it is, and marks the flash dirty only when the byte really changes. In page
// mode the 256th byte returns the chip to Read; otherwise the count restarts and programming goes
// on.
void ProgramByte(LEDBoard& board, u32 offset, u8 value)
{
  u8& byte = board.flash[offset & (LED_FLASH_SIZE - 1)];
  board.statistics.flash_byte_writes++;
  if (byte != value)
  {
    board.flash_change_count++;
    board.statistics.flash_bytes_changed++;
    board.flash_dirty = true;
  }
  byte = value;
  if (++board.page_byte_count == PAGE_SIZE)
  {
    board.page_byte_count = 0;
    if (board.page_mode)
      board.flash_state = FlashState::Read;
  }
}

bool IsTimerOrSerialRead(u32 address)
{
  return address >= 0xFFC8 && address <= 0xFFE5;
}
// The write range starts lower than the read range: a write to 0xFFC5 settles the peripherals, a
// read there does not.
bool IsTimerOrSerialWrite(u32 address)
{
  return address >= 0xFFC3 && address <= 0xFFE5;
}

// The lowest pending vector goes first: with 4 and 12 pending, 4 is entered and 12 stays. At least
// one bit must be set, or the shift below would be by 64.
void EnterInterrupt(LEDBoard& board)
{
  const u32 vector = static_cast<u32>(std::countr_zero(board.pending_interrupts));
  board.pending_interrupts &= ~(u64{1} << vector);
  // RunLEDClocks charges whatever states holds afterwards, so the count of the previous
  // instruction must not linger.
  board.core.states = 0;
  board.core.EnterException(vector);
  if (vector != VECTOR_VBLANK)
    return;
  // With sense bit 0x40 clear and vblank still on, the latch is kept; CaptureLEDFrame drops it
  // when vblank ends.
  if ((board.regs.irq_sense & 0x40) || !board.vblank_level)
    board.vblank_latch = false;
  board.statistics.vblank_interrupts++;
  UpdateVBlankIRQ(board);
}

// Records only the first fault after a reset, with the address of the last instruction stepped.
void ReportFault(LEDBoard& board)
{
  if (board.core.error_code == H8Core::None || board.fault_reported)
    return;
  board.fault_reported = true;
  board.fault = {board.core.error_code, board.core.error_line, board.last_pc};
  ERROR_LOG("CyberLead LED C77 fault error={} core_line={} pc={:04X} opcode={:04X} steps={}", board.fault.error,
            board.fault.core_line, board.fault.pc, board.core.ir, board.statistics.instructions);
}

void AdvancePeripherals(LEDBoard& board, u64 clocks)
{
  AdvanceLEDTimer(board, clocks);
  AdvanceLEDSerial(board, clocks);
  CaptureLEDFrame(board, clocks);
}

// The last step may overrun the budget, and the debt is carried over: a grant of 10 with steps of
// 6 states runs two, ends at -2, and the next grant of 10 starts from 8. Eager advances the
// peripherals after every step instead of at their next event.
template<bool Eager>
void RunLEDClocks(LEDBoard& board, u32 clocks)
{
  if (clocks == 0 || !board.present || board.core.error_code != H8Core::None)
    return;
  board.clock_budget += clocks;
  while (board.clock_budget > 0 && board.core.error_code == H8Core::None)
  {
    if (board.pending_interrupts != 0 && !(board.core.ccr & 0x80))
    {
      EnterInterrupt(board);
    }
    else
    {
      board.last_pc = board.core.pc;
      board.core.Step();
      board.statistics.instructions++;
    }
    // Taken as unsigned, a negative count would become a huge run of clocks, so it counts as zero.
    const u64 states = static_cast<s32>(board.core.states) < 0 ? 0 : board.core.states;
    board.pending_peripheral_clocks += states;
    if (Eager || board.pending_peripheral_clocks >= board.next_peripheral_event)
    {
      AdvancePeripherals(board, board.pending_peripheral_clocks);
      board.pending_peripheral_clocks = 0;
      board.next_peripheral_event = GetNextPeripheralEvent(board);
    }
    board.clock_budget -= static_cast<s64>(states);
  }
  ReportFault(board);
}

// The capture of one image: the display RAM seen from the start latches, rotated by 180 degrees.
LEDFrame CaptureImage(const LEDBoard& board)
{
  LEDFrame image;
  // The start is 13 bits: 32 bytes per row, then a position in steps of four pixels. Latches 7 =
  // 0x01 and 6 = 0x43 give 323, so row 10 and column 12; scroll bits 01 invert to 2 and make it
  // column 14.
  image.start = static_cast<u16>(((board.latches[7] & 0x1F) << 8) | board.latches[6]);
  image.scroll_row = image.start / 32;
  image.scroll_column = (board.latches[6] & 0x1F) * 4 + ((~board.work_ram[SCROLL_BYTE]) & 3);
  for (u32 i = 0; i < LED_ROWS; i++)
  {
    const u32 row = (image.scroll_row + i) & 0xFF;
    for (u32 j = 0; j < LED_COLUMNS; j++)
    {
      const u32 column = image.scroll_column + j;
      // Rows wrap at 256 and columns at 128. Each word holds eight two-bit pixels, leftmost in the
      // top bits: row 10, column 14 reads bytes 322 and 323 and takes bits 3 and 2.
      const u32 offset = 32 * row + 2 * ((column / 8) & 15);
      const u32 word = (board.display_ram[offset] << 8) | board.display_ram[offset + 1];
      const u8 pixel = static_cast<u8>((word >> (14 - 2 * (column & 7))) & 3);
      image.pixels[LED_ROWS * LED_COLUMNS - 1 - (LED_COLUMNS * i + j)] = pixel;
      image.level_counts[pixel]++;
    }
  }
  return image;
}

void PublishCapture(LEDBoard& board)
{
  board.statistics.frame_captures++;
  LEDFrame image = CaptureImage(board);
  const LEDFrame& published = board.frame;
  // An unchanged image and scroll position keep the old generation, so a reader can tell from that
  // number alone whether to redraw.
  if (published.valid && published.pixels == image.pixels && published.start == image.start &&
      published.scroll_column == image.scroll_column && published.scroll_row == image.scroll_row)
  {
    return;
  }
  image.generation = published.generation + 1;
  image.valid = true;
  board.frame = image;
  board.statistics.frame_changes++;
}

} // namespace

// In identify state some offsets read as chip codes, which a direct window would bypass, so
// fetches must then go through the bus. Call this after anything that may change flash_state.
void SetLEDFetchWindow(LEDBoard& board)
{
  if (board.flash_state == FlashState::Identify)
  {
    board.core.fetch_window = nullptr;
    board.core.fetch_size = 0;
  }
  else
  {
    board.core.fetch_window = board.flash.data();
    board.core.fetch_size = OPCODE_WINDOW_SIZE;
  }
  board.core.fetch_base = 0;
}

// Accepts null. The flash contents, its dirty flag and its change count survive, as the chip keeps
// its data.
void ResetLEDCPU(LEDBoard* board)
{
  if (!board)
    return;
  LEDBoard& b = *board;
  b.receive_read = b.receive_write = b.receive_count = 0;
  b.reply_read = b.reply_count = 0;
  b.display_ram.fill(0);
  b.latches.fill(0);
  b.latch_pair.fill(0);
  b.work_ram.fill(0);
  b.statistics = {};
  b.fault = {};
  // The generation carries on, so a reader that last saw 7 gets 8 for the first new image instead
  // of a number it already knows.
  const u64 generation = b.frame.generation;
  b.frame = {};
  b.frame.generation = generation;
  b.fault_reported = false;
  b.last_pc = 0;
  b.clock_budget = 0;
  b.pending_peripheral_clocks = 0;
  b.next_peripheral_event = 0;
  b.clock_remainder = 0;
  b.display_clock = 0;
  b.next_frame = LED_FRAME_CLOCKS;
  b.vblank_end = 0;
  b.vblank_level = false;
  b.vblank_latch = false;
  b.timer_prescaler = 0;
  b.bank_offset = 0;
  b.flash_state = FlashState::Read;
  b.page_byte_count = 0;
  b.pending_interrupts = 0;
  b.regs = {};

  // A fresh core has lost its callbacks, so they are set again before Reset(), and bus reads
  // during it reach this board. The core keeps the board's address, so the board must not move
  // while it runs.
  b.core = {};
  b.core.normal_mode = 1;
  b.core.callback_user = board;
  b.core.read_callback = ReadLEDBus;
  b.core.write_callback = WriteLEDBus;
  if (!b.present)
    return;
  b.core.Reset();
  SetLEDFetchWindow(b);
  INFO_LOG("CyberLead LED C77 reset_pc={:04X} clock_hz={} firmware_size={}", b.core.pc, LED_CPU_CLOCK_HZ,
           LED_FLASH_SIZE);
}

void AdvanceLEDClocks(LEDBoard& board, u32 clocks)
{
  RunLEDClocks<false>(board, clocks);
}

void AdvanceLEDClocksEager(LEDBoard& board, u32 clocks)
{
  RunLEDClocks<true>(board, clocks);
}

// Leaves next_peripheral_event as it was, counted from the earlier catch-up. Callers must
// recompute it or set it to zero.
void FlushLEDPeripherals(LEDBoard& board)
{
  if (board.pending_peripheral_clocks == 0)
    return;
  AdvancePeripherals(board, board.pending_peripheral_clocks);
  board.pending_peripheral_clocks = 0;
}

bool ReadLEDBus(void* user, u32 address, u8* value)
{
  LEDBoard& board = *static_cast<LEDBoard*>(user);
  address &= 0xFFFF;
  if (address < 0x4000)
    *value = ReadFlash(board, address);
  else if (address < 0x6000)
    *value = board.display_ram[address - 0x4000];
  else if (address >= 0x6000 && address <= 0x600F)
    *value = board.latches[address - 0x6000];
  else if (address == 0x7000 || address == 0x7001)
    *value = board.latch_pair[address - 0x7000];
  else if (address >= 0x8000 && address < 0xC000)
    *value = ReadFlash(board, address - 0x8000 + board.bank_offset);
  else if (address >= WORK_RAM_BASE && address <= WORK_RAM_END)
    *value = board.work_ram[address - WORK_RAM_BASE];
  else if (address >= 0xFFB0 && address <= 0xFFF1)
  {
    // Clocks are added after each step, so the register shows the time at which the current
    // instruction began.
    const bool flush = IsTimerOrSerialRead(address);
    if (flush)
      FlushLEDPeripherals(board);
    if (!ReadLEDRegister(board, address, value))
      *value = 0xFF;
    if (flush)
      board.next_peripheral_event = GetNextPeripheralEvent(board);
  }
  else
    *value = 0xFF;
  return true;
}

bool WriteLEDBus(void* user, u32 address, u8 value)
{
  LEDBoard& board = *static_cast<LEDBoard*>(user);
  address &= 0xFFFF;
  if (address < 0x4000)
  {
    WriteFlashCommand(board, address, value);
    SetLEDFetchWindow(board);
  }
  else if (address < 0x6000)
  {
    board.display_ram[address - 0x4000] = value;
    board.statistics.ram_writes++;
  }
  else if (address >= 0x6000 && address <= 0x600F)
  {
    board.latches[address - 0x6000] = value;
    board.statistics.latch_writes++;
  }
  else if (address == 0x7000 || address == 0x7001)
  {
    board.latch_pair[address - 0x7000] = value;
    board.statistics.latch_pair_writes++;
  }
  else if (address >= 0x8000 && address < 0xC000)
  {
    WriteFlashCommand(board, address - 0x8000 + board.bank_offset, value);
    SetLEDFetchWindow(board);
  }
  else if (address >= WORK_RAM_BASE && address <= WORK_RAM_END)
  {
    board.work_ram[address - WORK_RAM_BASE] = value;
    board.statistics.ram_writes++;
  }
  else if (address >= 0xFF84 && address <= 0xFF87)
  {
    // The value picks a 64 KB block and the address a 16 KB quarter of it: writing 2 to 0xFF86
    // gives 0x28000, which the CPU then sees at 0x8000. These addresses read back as 0xFF.
    board.bank_offset = value * 0x10000u + (address - 0xFF84) * 0x4000u;
  }
  else if (address >= 0xFFB0 && address <= 0xFFF1)
  {
    const bool flush = IsTimerOrSerialWrite(address);
    if (flush)
      FlushLEDPeripherals(board);
    WriteLEDRegister(board, address, value);
    // Zero makes RunLEDClocks catch up right after this instruction and work out the next event
    // from the new register values.
    if (flush)
      board.next_peripheral_event = 0;
  }
  return true;
}

void WriteFlashCommand(LEDBoard& board, u32 offset, u8 value)
{
  // Only the low 16 bits matter for commands, so any 64 KB block will do. Offset 0x5555 lies above
  // the fixed window and is reached at 0x9555 with quarter 1 banked in.
  const u32 command = offset & 0xFFFF;
  const auto next = [&](bool condition, FlashState state) {
    board.flash_state = condition ? state : FlashState::Read;
  };
  switch (board.flash_state)
  {
    case FlashState::Read:
    case FlashState::Identify:
      if (value == 0xAA && command == UNLOCK_ADDRESS_1)
        board.flash_state = FlashState::FirstUnlock;
      else if (value == 0xF0)
        board.flash_state = FlashState::Read;
      break;
    case FlashState::FirstUnlock:
      next(value == 0x55 && command == UNLOCK_ADDRESS_2, FlashState::Command);
      break;
    case FlashState::Command:
      // Back to Read by default, so an unknown command or a wrong address drops the sequence.
      board.flash_state = FlashState::Read;
      if (command != UNLOCK_ADDRESS_1)
        break;
      if (value == 0x80)
        board.flash_state = FlashState::EraseFirstUnlock;
      else if (value == 0x90)
        board.flash_state = FlashState::Identify;
      else if (value == 0xA0)
      {
        board.flash_state = FlashState::Program;
        board.page_mode = true;
        board.page_byte_count = 0;
      }
      break;
    case FlashState::EraseFirstUnlock:
      next(value == 0xAA && command == UNLOCK_ADDRESS_1, FlashState::EraseSecondUnlock);
      break;
    case FlashState::EraseSecondUnlock:
      next(value == 0x55 && command == UNLOCK_ADDRESS_2, FlashState::EraseCommand);
      break;
    case FlashState::EraseCommand:
      board.flash_state = FlashState::Read;
      if (command == UNLOCK_ADDRESS_1 && value == 0x10)
      {
        ChipErase(board);
      }
      else if (command == UNLOCK_ADDRESS_1 && value == 0x20)
      {
        // This path erases nothing: it opens programming that does not end after one page.
        board.flash_state = FlashState::Program;
        board.page_mode = false;
        board.page_byte_count = 0;
      }
      break;
    case FlashState::Program:
      // Outside page mode, this is the way out of programming, and only on a 256-byte boundary. An
      // 0xAA written there in mid-page is stored as data.
      if (board.page_byte_count == 0 && !board.page_mode && (offset & 0xFFF) == 0x555 && value == 0xAA)
        board.flash_state = FlashState::FirstUnlock;
      else
        ProgramByte(board, offset, value);
      break;
  }
}

// Steps through the display events in time order, so one long call still captures each frame and
// raises or ends each vblank at its own clock.
void CaptureLEDFrame(LEDBoard& board, u64 clocks)
{
  const u64 target = board.display_clock + clocks;
  for (;;)
  {
    // Zero means that no vblank end is pending. If the end lies beyond the target, so does the
    // next frame, and the function can stop there.
    while (board.vblank_end != 0 && board.vblank_end < board.next_frame)
    {
      if (board.vblank_end > target)
      {
        board.display_clock = target;
        return;
      }
      board.display_clock = board.vblank_end;
      board.vblank_level = false;
      if (!(board.regs.irq_sense & 0x40))
        board.vblank_latch = false;
      UpdateVBlankIRQ(board);
      board.vblank_end = 0;
    }
    if (board.next_frame > target)
      break;
    board.display_clock = board.next_frame;
    // The image is taken before the vblank interrupt is raised, so it shows the display RAM as the
    // CPU left it for this frame.
    PublishCapture(board);
    if (board.vblank_end == 0)
    {
      board.vblank_level = true;
      board.vblank_latch = true;
      UpdateVBlankIRQ(board);
    }
    board.vblank_end = board.next_frame + LED_VBLANK_CLOCKS;
    board.next_frame += LED_FRAME_CLOCKS;
  }
  board.display_clock = target;
}

// Takes the whole frame or nothing. An absent board reports success and drops the bytes, so a
// sender does not wait for room.
bool QueueLEDReceive(LEDBoard& board, std::span<const u8> bytes)
{
  if (!board.present)
    return true;
  if (LED_QUEUE_SIZE - board.receive_count < bytes.size())
    return false;
  // Settles the elapsed clocks first, or they would be charged to the byte that is about to start.
  FlushLEDPeripherals(board);
  for (const u8 byte : bytes)
  {
    board.receive_queue[board.receive_write] = byte;
    board.receive_write = (board.receive_write + 1) % LED_QUEUE_SIZE;
  }
  board.receive_count += static_cast<u32>(bytes.size());
  board.statistics.link_frames_queued++;
  board.statistics.link_bytes_queued += bytes.size();
  StartLEDReceive(board);
  board.next_peripheral_event = 0;
  return true;
}

// Hands out the oldest bytes first and keeps the rest: with 10 waiting and room for 4, it returns
// 4 and leaves 6.
u32 TakeLEDReplies(LEDBoard& board, std::span<u8> out)
{
  const u32 count = std::min<u32>(board.reply_count, static_cast<u32>(out.size()));
  for (u32 i = 0; i < count; i++)
  {
    out[i] = board.reply_ring[board.reply_read];
    board.reply_read = (board.reply_read + 1) % LED_QUEUE_SIZE;
  }
  board.reply_count -= count;
  return count;
}

} // namespace CyberLead
