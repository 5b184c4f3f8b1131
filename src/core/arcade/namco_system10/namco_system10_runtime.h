// The running Namco System 10 board: one file-scope record built from the cartridge content at boot,
// reset with the machine and destroyed at shutdown.
#pragma once

#include "core/arcade/atapi_cdrom.h"
#include "core/arcade/cyber_lead/cabinet.h"
#include "core/arcade/namco_system10/namco_system10.h"
#include "core/arcade/namco_system10/namco_system10_exio.h"
#include "core/arcade/namco_system10/namco_system10_mechanics.h"
#include "core/arcade/namco_system10/namco_system10_mem_p3.h"
#include "core/arcade/namco_system10/namco_system10_mgexio.h"
#include "core/arcade/namco_system10/namco_system10_mgexio_cabinet.h"
#include "core/arcade/namco_system10/namco_system10_nand.h"
#include "core/arcade/namco_system10/namco_system10_pdrive.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TimingEvent;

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

// A bit of the EXIO output word and the arcade output it drives.
struct OutputRow
{
  u8 bit;
  std::string_view name;
};

// A cabinet input profile. Analog mode 1: the EXIO's analog channels read the sticks, 2: buttons as
// full scale or zero, 3: the light gun the MEM(P3) board reads. Cabinet kind 1 is the punch target,
// 2 the P-DRIVE punching bag.
struct IOProfile
{
  std::string_view name;
  u8 analog_mode = 0;
  std::span<const InputRow> baseboard_inputs = {};
  u8 cabinet_kind = 0;
  std::span<const InputRow> exio_inputs = {};
  bool trackball_link = false; // the EXIO's serial channel 0 reaches the trackball and display board
  std::span<const OutputRow> exio_outputs = {};
};
inline constexpr u8 PUNCH_TARGET_CABINET = 1;
inline constexpr u8 PUNCHING_BAG_CABINET = 2;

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
  std::unique_ptr<EXIOBoard> exio;
  std::unique_ptr<MGEXIOBoard> mgexio;
  std::unique_ptr<PDriveBoard> pdrive;
  std::vector<u8> pdrive_program;
  std::string mgexio_ram_path;
  Arcade::NVRAMPersistenceState mgexio_record;
  const IOProfile* input_profile = nullptr;

  // The cabinet behind the boards.
  u16 pdrive_outputs = 0; // the P-DRIVE's output word as last published
  PunchDetector punch_detector;
  PunchTarget punch_target;
  PunchingBagModel punching_bag;
  TrackballLink trackball;
  MGEXIOCabinet mgexio_cabinet;

  // Cyber Lead cabinet.
  bool cyber_lead_present = false;
  bool cyber_lead_hardware = false;
  bool cyber_lead_ready = false; // the cabinet's I/O board reported ready
  CyberLead::CabinetIO cyber_lead_io;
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
// All ones but the bits of rows whose control differs from their active value.
u32 ComposeInputRows(std::span<const InputRow> rows);
// The cabinet models' step on a base-board input read: the punch target's sensor bits replace bits
// 1-4 and 12-14 of the word; the punching bag takes a punch.
u32 StepCabinetSensors(RuntimeState& runtime, u32 word);
// The cabinet input profiles: one by name (null when unknown), and the one the set's database entry
// names with its "inputProfile" property ("namcos10" without a known one).
const IOProfile* FindIOProfile(std::string_view name);
const IOProfile& ChooseIOProfile(std::string_view set_name);
// The program flash: a word read by chip and window word address, a word write by window address.
u16 ReadFlash(RuntimeState& runtime, u32 chip_word, u32 window_word);
void WriteFlash(RuntimeState& runtime, u32 window_word, u16 value);
// The cabinet I/O board a set gets: the kind (0 none, 1 or 2 an EXIO, 3 the MGEXIO) from its MEM(N)
// profile's, a Cyber Lead cabinet (support 1, or 2 with the LED hardware on) making an EXIO of kind 1
// of none; the cabinet needs an EXIO with its microcontroller and no P-DRIVE.
struct IOBoardChoice
{
  u8 kind = 0;
  bool cyber_lead = false;
};
IOBoardChoice ChooseIOBoard(u8 profile_kind, u8 cabinet_support, bool led_hardware, bool has_pdrive);
// The cabinet I/O daughterboards of the profile and their event.
void CreateIOBoards();
void FreeCabinetIOEvent();
TimingEvent* GetCabinetIOEvent();
// The fitted I/O board's identification byte: 0x30 and 0x32 the EXIO kinds, 0x33 the MGEXIO.
u8 GetIOBoardID(const RuntimeState& runtime);
// The reset of everything behind the cartridge: the boards, the cabinet models, the Cyber Lead link.
void ResetCabinet(RuntimeState& runtime);
// The callbacks the boards are built with, reaching the arcade inputs and outputs.
EXIOBoard::Callbacks GetEXIOCallbacks();
PDriveHostInterface GetPDriveCallbacks();
MGEXIOHostInterface GetMGEXIOCallbacks();
// The MEM(IO) output register's solenoid bit, which lowers the punch target on its cabinet.
void SetPunchSolenoid(RuntimeState& runtime, u8 bit);
TimingEvent* GetBaseboardIOEvent();
// The persistent memories: a malformed saved file fails the load.
bool LoadMemNPersistence(RuntimeState& runtime, Error* error);
bool LoadMemMProgramFlashPersistence(RuntimeState& runtime, Error* error);
void SaveMemNPersistence(RuntimeState& runtime);
void SaveMemMProgramFlashPersistence(RuntimeState& runtime);
void SaveCartridgePersistence(RuntimeState& runtime);
// The set's folder of persistent memories.
std::string GetSetFolder(const RuntimeState& runtime);
// The MGEXIO board's battery-backed RAM.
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
// Drops the code compiled from cartridge bytes that a program or erase changed. The CPU fetches
// cartridge code in the boot window only: the program flash's first bytes, the first chip's pages.
void InvalidateProgramFlashCode(u64 start, u64 size);
void InvalidateNANDCode(const RuntimeState& runtime, const NANDDevice& chip, u32 first_page, u32 page_count);
u32 ReadBootWindow(u32 size, u32 offset);

} // namespace NamcoSystem10
