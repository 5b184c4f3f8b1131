// The Cyber Lead LED board: the C77 (an H8/300H in normal mode) with its flash chip, display RAM,
// on-chip timer and serial interface, and the 96 x 16 panel image it shows.
#pragma once

#include "core/cpu-cores/h8_300h.h"
#include "core/cyber_lead.h"

#include "common/types.h"

#include <array>
#include <span>

namespace CyberLead {

inline constexpr u32 LED_FLASH_SIZE = 0x40000;
inline constexpr u32 LED_CPU_CLOCK_HZ = 14'745'600;
inline constexpr u32 LED_RESET_PC = 0x01E4;
inline constexpr u32 LED_QUEUE_SIZE = 4096;
inline constexpr u64 LED_FRAME_CLOCKS = 0x3C000;
inline constexpr u64 LED_VBLANK_CLOCKS = 0x9000;

// Pending-interrupt vector numbers.
enum LEDVector : u32
{
  VECTOR_VBLANK = 10,
  VECTOR_COMPARE_A = 23,
  VECTOR_COMPARE_B = 24,
  VECTOR_OVERFLOW = 25,
  VECTOR_RECEIVE_ERROR = 33,
  VECTOR_RECEIVE = 34,
  VECTOR_TRANSMIT_EMPTY = 35,
  VECTOR_TRANSMIT_END = 36,
};

enum class FlashState : u8
{
  Read = 0,
  FirstUnlock = 1,
  Command = 2,
  EraseFirstUnlock = 3,
  EraseSecondUnlock = 4,
  EraseCommand = 5,
  Identify = 6,
  Program = 7,
};


struct LEDStatistics
{
  u64 link_frames_queued = 0;
  u64 link_bytes_queued = 0;
  u64 bytes_received = 0;
  u64 bytes_transmitted = 0;
  u64 ram_writes = 0;
  u64 latch_writes = 0;
  u64 latch_pair_writes = 0;
  u64 compare_a_interrupts = 0;
  u64 vblank_interrupts = 0;
  u64 receive_interrupts = 0;
  u64 frame_captures = 0;
  u64 frame_changes = 0;
  u64 instructions = 0;
  u64 flash_byte_writes = 0;
  u64 flash_bytes_changed = 0;
  u64 chip_erases = 0;
};

struct LEDFaultReport
{
  u32 error = 0;
  u32 core_line = 0;
  u32 pc = 0;
};

// The C77's on-chip registers and the serial interface's transfer state.
struct LEDPeripherals
{
  std::array<u8, 9> port_direction = {};
  std::array<u8, 9> port_data = {};
  u8 reg_ffc2 = 0;
  u8 reg_ffc3 = 0;
  u8 system_control = 0x09;
  u8 reg_ffc5 = 0;
  u8 irq_sense = 0;
  u8 irq_enable = 0;
  u8 reg_fff1 = 0;
  u8 timer_control = 0;
  u8 timer_status = 0x10;
  u8 compare_a = 0xFF;
  u8 compare_b = 0xFF;
  u8 counter = 0;
  bool timer_clock_select = false;
  std::array<u8, 6> spare_serial = {0x00, 0xFF, 0x00, 0xFF, 0x84, 0x00};
  u8 serial_mode = 0;
  u8 bit_rate = 0xFF;
  u8 serial_control = 0;
  u8 transmit_data = 0xFF;
  u8 serial_status = 0x84;
  u8 status_as_read = 0;
  u8 receive_data = 0;
  bool receiving = false;
  u32 receive_timer = 0;
  bool transmitting = false;
  u8 shift_byte = 0xFF;
  u32 transmit_timer = 0;
  bool pending = false;
  u8 pending_byte = 0xFF;
};

struct LEDBoard
{
  std::array<u8, LED_FLASH_SIZE> flash = {};
  std::array<u8, 0x2000> display_ram = {};
  std::array<u8, 16> latches = {};
  std::array<u8, 2> latch_pair = {};
  std::array<u8, 0x4000> work_ram = {};
  std::array<u8, LED_QUEUE_SIZE> receive_queue = {};
  u32 receive_read = 0;
  u32 receive_write = 0;
  u32 receive_count = 0;
  std::array<u8, LED_QUEUE_SIZE> reply_ring = {};
  u32 reply_read = 0;
  u32 reply_count = 0;
  H8Core core = {};
  LEDStatistics statistics;
  LEDFaultReport fault;
  LEDFrame frame;
  bool present = false;
  bool fault_reported = false;
  u32 last_pc = 0;
  s64 clock_budget = 0;
  u64 pending_peripheral_clocks = 0;
  u64 next_peripheral_event = 0;
  u64 clock_remainder = 0;
  u64 display_clock = 0;
  u64 next_frame = LED_FRAME_CLOCKS;
  u64 vblank_end = 0;
  bool vblank_level = false;
  bool vblank_latch = false;
  u64 timer_prescaler = 0;
  u32 bank_offset = 0;
  FlashState flash_state = FlashState::Read;
  u32 page_byte_count = 0;
  bool page_mode = false;
  bool flash_dirty = false;
  u64 flash_change_count = 0;
  u64 pending_interrupts = 0;
  LEDPeripherals regs;
};

// Resets the C77 and its peripherals; only a present board's core is started. Flash contents, page
// mode, dirty flag and change count are kept.
void ResetLEDCPU(LEDBoard* board);
// Runs the C77 for `clocks` of its 14.7456 MHz clock.
void AdvanceLEDClocks(LEDBoard& board, u32 clocks);
// The same with the peripherals advanced after every instruction: the reference the batched run
// must match.
void AdvanceLEDClocksEager(LEDBoard& board, u32 clocks);

bool ReadLEDBus(void* user, u32 address, u8* value);
bool WriteLEDBus(void* user, u32 address, u8 value);
void WriteFlashCommand(LEDBoard& board, u32 offset, u8 value);
// Points the core's opcode window at the first 16 KiB of flash, or at nothing in identify state.
void SetLEDFetchWindow(LEDBoard& board);
void CaptureLEDFrame(LEDBoard& board, u64 clocks);

// On-chip peripherals.
u64 GetNextPeripheralEvent(const LEDBoard& board);
void AdvanceLEDTimer(LEDBoard& board, u64 clocks);
void AdvanceLEDSerial(LEDBoard& board, u64 clocks);
void StartLEDReceive(LEDBoard& board);
void UpdateVBlankIRQ(LEDBoard& board);
void WriteLEDSerialStatus(LEDBoard& board, u8 value);
// Serial byte time in C77 clocks.
u32 GetLEDSerialByteClocks(const LEDBoard& board);
bool ReadLEDRegister(LEDBoard& board, u32 address, u8* value);
void WriteLEDRegister(LEDBoard& board, u32 address, u8 value);
// Advances timer, serial interface and display by the clocks executed since they last ran.
void FlushLEDPeripherals(LEDBoard& board);

// Link bytes for the C77's serial receiver: all of them or none; an absent board drops them.
bool QueueLEDReceive(LEDBoard& board, std::span<const u8> bytes);
// Takes up to `out.size()` bytes the C77 transmitted; returns how many.
u32 TakeLEDReplies(LEDBoard& board, std::span<u8> out);

} // namespace CyberLead
