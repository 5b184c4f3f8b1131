// The running Namco System 11 board: one file-scope record built from the content at boot, reset
// with the machine and destroyed at shutdown, and the main-CPU and control entry points around it.
#pragma once

#include "core/arcade/namco_system11/namco_system11.h"
#include "core/cpu-cores/c352.h"
#include "core/cpu-cores/m37710.h"
#include "core/timing_event.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace NamcoSystem11 {

inline constexpr u32 PROGRAM_SIZE = 0x400000;
inline constexpr u32 BANKED_SIZE = 0x1000000;
inline constexpr u32 C443_BANKED_SIZE = 0x2000000;
inline constexpr u32 C76_INTERNAL_SIZE = 0x4000;
inline constexpr u32 C76_SIZE = 0x80000;
inline constexpr u32 C352_SIZE = 0x1000000;
inline constexpr u32 IOMCU_SIZE = 0x80000;
inline constexpr u32 SHARED_RAM_SIZE = 0xC000;
inline constexpr u32 EEPROM_CELLS = 2048;
inline constexpr u32 EEPROM_FILE_SIZE = 2080;
inline constexpr u32 C76_CLOCK = 16934400;
inline constexpr u32 C76_EVENT_PERIOD = 33868;
inline constexpr u32 C76_MAX_CYCLES_PER_RUN = 16935;
inline constexpr u32 IRQ_PERIOD = 0x20000;
inline constexpr u32 REPORT_SIZE = 11;

struct BoardState
{
  LoadedContent content;
  std::array<u8, 8> rom_bank = {};
  u8 rom_upper_bank = 0;
  C352 c352; // voices, control and noise; the sample ROM is content.c352
  std::unique_ptr<M37710> c76_core;
  std::unique_ptr<TimingEvent> c76_event;
  u64 c76_cycle_remainder = 0;
  u64 c76_clock_divisor = 0;
  s64 c76_cycle_balance = 0;
  u64 c76_total_cycles = 0;
  u64 c76_callbacks = 0;
  bool unmapped_access_logged = false;
  u8 gun_outputs = 0;
  bool gun_outputs_valid = false;

  // Family Bowl sensor unit.
  u8 m139_command = 0;
  u8 m139_data_left = 0;
  std::array<s8, 2> m139_skew = {};
  u32 throw_state = 0;
  u32 throw_delay = 0;
  u32 sensor_state = 0;
  u32 attract_state = 0;
  u32 attract_delay = 0;
  s64 throw_dx = 0;
  s64 throw_dy = 0;
  u32 throw_samples = 0;
  u32 throw_samples_seen = 0;
  u32 throw_idle = 0;
  bool throw_armed = false;
  bool report_sending = false;
  u32 report_index = 0;
  std::array<u8, REPORT_SIZE> report = {};
  s64 roll_dx = 0;
  s64 roll_dy = 0;
  u32 roll_samples = 0;
  u32 roll_samples_seen = 0;
  u32 roll_delay = 0;
  u32 roll_state = 0;
  u32 roll_repeat = 0;
  u8 roll_reply_a = 0x7F;
  u8 roll_reply_b = 0x7F;

  bool test_switch_latch = false;
  bool test_switch_previous = false;
  bool c76_reset_requested = false;
  std::string nvram_directory;
  std::string eeprom_path;
  Arcade::NVRAMPersistenceState eeprom_record;
  bool eeprom_dirty = false;
  bool eeprom_busy = false;
  u8 eeprom_last_byte = 0xFF;
  u64 eeprom_busy_until = 0;
  std::array<u8, SHARED_RAM_SIZE> shared_ram = {};
  u32 irq_countdown = 0;
  u32 irq0_count = 0;
  u32 irq2_count = 0;
  std::array<u8, EEPROM_FILE_SIZE> eeprom_image = {};
};

// The running board; null while none is active.
extern BoardState* g_board;
// Which of the C76's periodic interrupts comes next: INT0 or INT2.
extern bool g_next_irq_is_int0;
inline BoardState* GetBoard()
{
  return g_board;
}
// Guards the Family Bowl trackball fields.
std::mutex& GetBoardMutex();

bool LoadEEPROM(Error* error);

// Main-CPU side.
u32 ReadEXP1(u32 width, u32 offset);
// The gun registers at EXP1 0x780000-0x78000F, read 1, 2 or 4 bytes at a time.
u32 ReadGunRegisters(u32 width, u32 offset);
void WriteROM8Bank(u32 width, u32 offset, u32 value);
void WriteROM8UpperBank(u32 width, u32 offset, u32 value);
void WriteGunInterface(u32 offset, u32 value);

// The C76's input registers, active low.
u8 ReadExtraInputs();
u8 ReadSystemInputs();
u8 ReadPlayerInputs(u32 player);

// The reader the C76's converter channel has under a layout.
M37710::ADCallback GetADReader(InputLayout layout, u32 channel);

// The C76 sub-CPU's bus, port 8 and scheduler, wired by Initialize.
u8 C76Read8(u32 address);
void C76Write8(u32 address, u8 value);
u16 C76Read16(u32 address);
void C76Write16(u32 address, u16 value);
void OnC76Port8Write(u8 value);
std::unique_ptr<TimingEvent> CreateC76Event();
void C76SchedulerCallback(void* parameter, u32 ticks, u32 ticks_late);

// The C352 as the C76 sees it: word registers 0-255 (voices), 0x200 (control), 0x202 (key strobe).
u16 ReadC352Register(u32 index);
void WriteC352Register(u32 index, u16 value);
// One stereo sample of the C352; the SPU calls it twice per output sample.
void RenderAudio(s32* left, s32* right);

// Family Bowl's sensor unit: the serial observer of the C76 (its commands are the bytes written to
// serial port 1's transmit buffer), the game's state words in main RAM, the throw arithmetic and
// the model's steps after each C76 slice. AddTrackballDelta is declared with the cabinet latches.
using FamilyBowlState = std::array<u16, 8>;
void OnM139Command(u32 port, bool write, u8 reg, u16 value);
std::optional<FamilyBowlState> ReadFamilyBowlState();
// The reader of those words: the CPU's non-faulting halfword read unless a test sets its own.
// Returns the previous one.
using HalfWordReader = bool (*)(u32 address, u16* value);
HalfWordReader SetFamilyBowlStateReader(HalfWordReader reader);
std::optional<std::array<s16, 4>> ComputeThrowTrajectory(u32 a, u32 b, u32 c, u32 d, s8 skew_x, s8 skew_y);
void StepFamilyBowl();

} // namespace NamcoSystem11
