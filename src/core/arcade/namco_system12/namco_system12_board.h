// The running Namco System 12 board: one record built from the content at boot, reset with the
// machine and released at shutdown, and the entry points its files share.
#pragma once

#include "core/arcade/cyber_lead_cabinet.h"
#include "core/arcade/namco_system12.h"
#include "core/arcade/namco_system12/namco_system12_daughterboards.h"
#include "core/cpu-cores/h8_300h.h"
#include "core/timing_event.h"

#include <array>
#include <memory>
#include <string>

namespace NamcoSystem12
{

inline constexpr u32 PROGRAM_ROM_SIZE = 0x400000;
inline constexpr u32 SUB_ROM_SIZE = 0x80000;
inline constexpr u32 C352_ROM_SIZE = 0x1000000;
inline constexpr u32 BANK_SIZE = 0x200000;
inline constexpr u32 BIOS_COPY_SIZE = 0x80000;
inline constexpr u32 SHARED_RAM_SIZE = 0x10000;
inline constexpr u32 REGISTER_BLOCK_SIZE = 8;
inline constexpr u32 AT28C16_CELLS = 2048;
inline constexpr u32 AT28C16_FILE_SIZE = 2080;
inline constexpr u32 SERVICE_PULSE_MS = 600;

struct BoardState
{
  LoadedContent content;
  // The shared RAM followed by the register block at EXP1 0x1BFF08-0x1BFF0F, cleared as one.
  std::array<u8, SHARED_RAM_SIZE + REGISTER_BLOCK_SIZE> shared_memory = {};
  std::unique_ptr<Arcade::Namco::System12HSC> hsc;
  bool gun_interface = false;
  u8 gun_output_latch = 0;
  bool gun_outputs_sent = false;
  u32 bank_register = 0;
  u32 dma_source_offset = 0;
  u64 dma_transfer_count = 0;
  std::unique_ptr<Arcade::Namco::System12CDXA> cdxa;
  std::unique_ptr<TimingEvent> cdxa_event;
  s32 cdxa_slice_period = 1;
  u32 cdxa_slice_remainder = 0;
  u64 cdxa_slice_count = 0;
  std::unique_ptr<H8Core> io_cpu;
  std::unique_ptr<TimingEvent> io_cpu_event;
  CyberLead::CabinetState cyber_lead;
  bool cyber_lead_present = false;
  bool cyber_lead_led_enabled = false;
  bool input_profile_flag = false;
  bool test_toggle = false;
  bool test_latch = false;
  bool last_test_level = false;
  std::string at28c16_folder;
  std::string at28c16_path;
  Arcade::NVRAMPersistenceState at28c16_record;
  bool at28c16_dirty = false;
  bool boot_reset_requested = false;
  bool warm_boot_resumed = false;
  bool io_cpu_released = false;
  std::array<u16, 4> feed_header = {};
  u32 feed_bulk_count = 0;
  u32 feed_finalize_position = 0;
  bool feed_finalize_phase = false;
  u64 boot_reset_count = 0;
  bool active = false;
  std::array<u8, AT28C16_FILE_SIZE> at28c16 = {};

  u8* SharedRAM() { return shared_memory.data(); }
  u8* RegisterBlock() { return shared_memory.data() + SHARED_RAM_SIZE; }
};

// What the board fits, patches and seeds for a set, each decided by exact comparison of one content
// string; the CD-XA board is the content's own predicate.
enum class Decision : u8
{
  HSCLinkRing,
  GunInterface,
  TestToggle,
  InputProfileFlag,
  PointBlank2Patch,
  TruckkWorkaround,
  KartDuelImage,
  TechnoDriveImage,
};
enum class Field : u8
{
  SetName,
  MachineConfig,
  StateClass,
  InputProfile,
};
struct DecisionRule
{
  Decision decision;
  Field field;
  std::array<std::string_view, 4> values;
};
bool Decides(const LoadedContent& content, Decision decision);

// The running board; null while none is active.
extern BoardState* g_board;
inline BoardState* GetBoard()
{
  return g_board;
}

// The game's "machineConfig" property, else its hardware profile.
std::string GetMachineConfig(const ArcadeDatabase::GameEntry& game);

// Opens the board's AT28C16 file, or creates it with the set's default image; fills the board's
// folder, path, contents and file record.
bool LoadEEPROM(BoardState& board, Error* error);
// Writes the AT28C16 file when it changed, unless a save state is being loaded.
void SaveEEPROM(BoardState& board);

// Main-CPU side.
u32 ReadEXP1(u32 width, u32 offset);
bool WriteEXP1(u32 width, u32 offset, u32 value);
void WriteAT28C16(u32 width, u32 offset, u32 value);
void CheckBootResetRequest();
void DMARead(u32* words, u32 word_count);

// The CD-XA board's output sample for the SPU mix, and its tail of the board's save state.
void RenderCDXAAudio(s32* left, s32* right);
bool DoCDXAState(BoardState& board, StateWrapper& sw);

// The I/O CPU: full also resets the Cyber Lead LED CPU; and the GPU's vertical blank.
void ResetH8(bool full);
void SetVBlank(bool active);

} // namespace NamcoSystem12
