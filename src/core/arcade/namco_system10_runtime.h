// The running Namco System 10 board: one file-scope record built from the cartridge content at boot,
// reset with the machine and destroyed at shutdown.
#pragma once

#include "core/arcade/atapi_cdrom.h"
#include "core/arcade/cyber_lead_cabinet.h"
#include "core/arcade/namco_system10.h"
#include "core/arcade/namco_system10_mem_p3.h"
#include "core/arcade/namco_system10_nand.h"

#include <array>
#include <memory>
#include <span>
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

// One bit of an input word: it reads 1 while the control's pressed state equals `active`.
struct InputRow
{
  u8 bit;
  u8 port; // 0-3: players 1-4
  std::string_view control;
  u8 active;
};

// A cabinet input profile; analog mode 3 is the light gun. Cabinet kind 1 is the punch target, 2 the
// P-DRIVE punching bag.
struct IOProfile
{
  std::string_view name;
  u8 analog_mode = 0;
  std::span<const InputRow> baseboard_inputs = {};
  u8 cabinet_kind = 0;
};

inline constexpr u32 CARTRIDGE_RAM_SIZE = 0x100000;
inline constexpr u32 PROGRAM_FLASH_SIZE = 0x800000;
inline constexpr u32 MGEXIO_BACKUP_SIZE = 0x8000;
inline constexpr u16 FLASH_STATUS_READY = 0x80;
inline constexpr u8 LIGHTGUN_ANALOG_MODE = 3;
inline constexpr u16 IRQ_STATUS_ATAPI = 1u << 2;
inline constexpr u16 IRQ_STATUS_BASEBOARD_IO = 1u << 3;
inline constexpr u32 WATCHDOG_FRAMES = 120;
inline constexpr u8 NO_IO_BOARD_ID = 0xFF;

// Command state of the 28F640J5 program flash; the image and its modified flag live beside it.
struct FlashState
{
  static constexpr u32 BLOCK_COUNT = 64;
  static constexpr u32 BUFFER_WORDS = 16;

  u8 mode = 0; // 0 read array ... 10 buffered program confirm
  u16 status = FLASH_STATUS_READY;
  u8 master_lock = 0;
  std::array<u8, BLOCK_COUNT> block_locks = {};
  u8 configuration = 0;
  u32 command_address = 0;
  u32 buffer_block = 0;
  u32 buffer_start = 0;
  u32 buffer_count = 0;
  u32 buffer_index = 0;
  std::array<u16, BUFFER_WORDS> buffer_data = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                               0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};

// The base-board I2C lines (1 = released) and the receiving device.
struct I2CState
{
  u8 master_scl = 1;
  u8 master_sda = 1;
  u8 device_scl = 1;
  u8 device_sda = 1;
  u8 previous_scl = 1;
  u8 previous_sda = 0;
  u8 receiver_state = 0; // 0 idle, 1 receiving, 2 acknowledge, 3 after acknowledge
  u8 bits = 0;
  s32 bit_index = 7;
};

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
  u16 memn_chip_select = 0;

  // MEM(M) cartridge.
  u8 memm_profile_id = 0;
  std::vector<u8> program_flash;
  std::vector<u8> mask_data;
  std::string nvram_directory;
  std::string flash_path;
  Arcade::NVRAMPersistenceState flash_record;
  bool flash_dirty = false; // the flash's modified flag
  FlashState flash;
  u32 memm_bank = 0;
  bool memm_direct = false;

  // Base-board registers.
  u16 irq_status = 0;
  u32 watchdog_frames = 0;
  I2CState i2c;
  s8 id_bit_index = 0;
  u32 id_byte_counter = 0;
  u32 baseboard_events = 0;
  // Caps of the diagnostic log lines.
  u32 bank_log_count = 0;
  u32 irq_log_count = 0;
  u32 id_log_count = 0;
  u32 i2c_log_count = 0;
  u32 input_log_count = 0;
  // The Test switch latch of the base-board input word: the switch's previous state and the latch.
  bool test_previous = false;
  bool test_latched = false;

  // Daughterboards.
  std::unique_ptr<ATAPICDROM> atapi;
  bool atapi_dma_request = false;
  std::unique_ptr<MemP3Board> mem_p3;
  std::vector<u8> pdrive_program;
  // The fitted cabinet I/O board: its identification byte and host reads (null when absent), and the
  // MGEXIO board's RAM while that board exists.
  u8 io_board_id = NO_IO_BOARD_ID;
  bool (*exio_read_host)(u32 offset, u16* value) = nullptr;
  bool (*mgexio_read_host)(u32 size, u32 offset, u32* value) = nullptr;
  u8* mgexio_ram = nullptr;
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
void I2CWrite();
bool ReadBaseboardInputs(u32 size, u32 offset, u32* value);
// The cabinet input profiles: one by name (null when unknown), and the one the set's database entry
// names with its "inputProfile" property ("namcos10" without a known one).
const IOProfile* FindIOProfile(std::string_view name);
const IOProfile& ChooseIOProfile(std::string_view set_name);
// The program flash: a word read by chip and window word address, a word write by window address.
u16 ReadFlash(RuntimeState& runtime, u32 chip_word, u32 window_word);
void WriteFlash(RuntimeState& runtime, u32 window_word, u16 value);
// The cabinet I/O daughterboards of the profile and their event.
void CreateIOBoards();
void FreeCabinetIOEvent();
// The persistent memories: a malformed saved file fails the load.
bool LoadMemNPersistence(RuntimeState& runtime, Error* error);
bool LoadMemMProgramFlashPersistence(RuntimeState& runtime, Error* error);
void SaveMemNPersistence(RuntimeState& runtime);
void SaveMemMProgramFlashPersistence(RuntimeState& runtime);
void SaveCartridgePersistence(RuntimeState& runtime);
// The MGEXIO backup RAM, against `runtime.mgexio_ram`.
void LoadMGEXIOBackup(RuntimeState& runtime);
void SaveMGEXIOBackup(RuntimeState& runtime);
// The bus hooks that the console calls while the runtime is installed.
bool ReadEXP1(u32 size, u32 offset, u32* value);
bool WriteEXP1(u32 size, u32 offset, u32 value);
bool ReadEXP3(u32 size, u32 offset, u32* value);
bool WriteEXP3(u32 size, u32 offset, u32 value);
bool DMAReadEXP1(u32* words, u32 word_count);
// The boot window: the CPU's fetch path sees only the cartridge, bus reads also the I/O boards.
u32 ReadCartridgeImage(u32 size, u32 offset);
// Points the fetch path at the installed runtime's cartridge images; null detaches it.
void AttachCartridgeView(const RuntimeState* runtime);
u32 ReadBootWindow(u32 size, u32 offset);

} // namespace NamcoSystem10
