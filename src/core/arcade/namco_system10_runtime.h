// The running Namco System 10 board: one file-scope record built from the cartridge content at boot,
// reset with the machine and destroyed at shutdown.
#pragma once

#include "core/arcade/atapi_cdrom.h"
#include "core/arcade/cyber_lead_cabinet.h"
#include "core/arcade/namco_system10.h"
#include "core/arcade/namco_system10_mem_p3.h"
#include "core/arcade/namco_system10_nand.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace NamcoSystem10 {

enum class CartridgeKind : u8
{
  None = 0,
  MemN = 1,
  MemM = 2,
};

// A cabinet input profile; analog mode 3 is the light gun.
struct IOProfile
{
  std::string_view name;
  u8 analog_mode;
};

inline constexpr u32 CARTRIDGE_RAM_SIZE = 0x100000;
inline constexpr u8 FLASH_STATUS_READY = 0x80;
inline constexpr u8 LIGHTGUN_ANALOG_MODE = 3;
inline constexpr u16 IRQ_STATUS_ATAPI = 1u << 2;

struct RuntimeState
{
  // Identity.
  std::string set_name;
  CartridgeKind cartridge_kind = CartridgeKind::None;
  const MemNProfile* memn_profile = nullptr;

  // MEM(N) cartridge.
  std::vector<NANDDevice> nand_devices;
  std::vector<std::string> nand_names;
  std::vector<Arcade::NVRAMPersistenceState> nand_records;
  std::vector<u8> cartridge_ram;
  u16 memn_control = 0;
  u8 memn_chip_select = 0;

  // MEM(M) cartridge.
  u8 memm_profile_id = 0;
  std::vector<u8> program_flash;
  std::vector<u8> mask_data;
  std::string nvram_directory;
  std::string flash_path;
  Arcade::NVRAMPersistenceState flash_record;
  bool flash_dirty = false;
  bool flash_read_array = true;
  u8 flash_status = FLASH_STATUS_READY;
  u32 memm_bank = 0;
  bool memm_direct = false;

  // Base-board registers.
  u16 irq_status = 0;
  u32 watchdog_frames = 0;
  bool dma_requested = false;

  // Daughterboards.
  std::unique_ptr<ATAPICDROM> atapi;
  bool atapi_dma_request = false;
  std::unique_ptr<MemP3Board> mem_p3;
  std::vector<u8> pdrive_program;
  std::string mgexio_ram_path;
  Arcade::NVRAMPersistenceState mgexio_record;
  const IOProfile* input_profile = nullptr;

  // Cyber Lead cabinet.
  bool cyber_lead_present = false;
  bool cyber_lead_hardware = false;
  CyberLead::CabinetState cabinet;
};

// The installed runtime; null while no board runs.
RuntimeState* GetRuntime();
void InstallRuntime(RuntimeState&& runtime);

void OnATAPIInterruptLine(u32 level);
void OnATAPIDMARequest(u32 level);
u16 ReadMemP3Analog(u32 channel);

// Steps of the memory map and registers: defaults, and the base-board I/O (which clears irq_status).
void ResetRegisters(RuntimeState& runtime);
void AttachBaseboardIO(bool attach);
void FreeBaseboardIOEvent();
// The cabinet I/O daughterboards of the profile and their event.
void CreateIOBoards();
void FreeCabinetIOEvent();
// The persistent memories: a malformed saved file fails the load.
bool LoadNANDPersistence(RuntimeState& runtime, Error* error);
bool LoadFlashPersistence(RuntimeState& runtime, Error* error);
void SaveCartridgePersistence(RuntimeState& runtime);
// The bus hooks that the console calls while the runtime is installed.
bool ReadEXP1(u32 size, u32 offset, u32* value);
bool WriteEXP1(u32 size, u32 offset, u32 value);
bool ReadEXP3(u32 size, u32 offset, u32* value);
bool WriteEXP3(u32 size, u32 offset, u32 value);
bool DMAReadEXP1(u32* words, u32 word_count);
u32 ReadBootWindow(u32 size, u32 offset);

} // namespace NamcoSystem10
