// How the arcade board of the running machine reaches the console: the expansion windows,
// DMA channel 5 and the serial port call the installed family's hooks. A board family
// installs its record when its content is installed at boot and removes it at shutdown;
// at most one family is installed, none for a console without a board. The board code
// lives above the core, so it fills these records instead of being called by name.
#pragma once

#include "common/types.h"

#include <atomic>
#include <string>

class CDImage;

namespace BoardHooks {

// NCR53CF96 "controlled stop": set by a Konami SCSI controller that meets a command it
// cannot perform; the expansion window reports it once and stops the machine.
struct ScsiControlledStop
{
  bool stop_pending = false;
  bool stop_reported = false;
  u8 stop_code = 0; // 2 controller command, 4 target command, other: command not captured
  u8 last_controller_command = 0;
  u8 last_target_command = 0;
};

// Transfers of a board drive or ROM behind DMA channel 5.
struct DMADevice
{
  bool* active = nullptr;
  void (*dma_read)(u32* words, u32 word_count) = nullptr;
  void (*dma_write)(const u32* words, u32 word_count) = nullptr;
};

struct SonyZN
{
  u32 (*read_exp1)(u32 size, u32 offset);
  bool (*write_exp1)(u32 size, u32 offset, u32 value);
  u32 (*read_exp3)(u32 size, u32 offset);
  void (*write_exp3)(u32 size, u32 offset, u32 value);
  // Controller serial port at 0x1F801040, 16-byte block offsets.
  u32 (*read_sio0)(u32 offset) = nullptr;
  void (*write_sio0)(u32 offset, u32 value) = nullptr;
  // ROMs the CPU fetches from directly: board types 0 and 1 show the EXP3 boot ROM at 0x1FB80000,
  // type 3 shows the banked ROM at 0x1FB00000 (bank register << 20 selects the MiB).
  u32 board_type = 0;
  const u8* exp3_boot_rom = nullptr;
  u32 exp3_boot_rom_size = 0;
  const u8* banked_rom = nullptr;
  u32 banked_rom_size = 0;
  const u8* bank_register = nullptr;
  // Current stereo sample of the sound daughterboard (caught up first); zeros when none renders.
  void (*mix_sound_board_audio)(s32* left, s32* right) = nullptr;

  // Once per frame. The watchdogs' full main-board reset request: true once, clearing it.
  bool (*take_full_board_reset_request)() = nullptr;
  void (*update_frame)() = nullptr; // the G-Net install hand-off and the link boards' polling
  bool has_trackball = false;
  // Life cycle driven by the system core: board reset, tear-down, and the AT28C16 write cycle
  // carried across a reset or a change of the tick rate.
  void (*reset)() = nullptr;
  void (*shutdown)() = nullptr;
  void (*snapshot_at28_timing)() = nullptr;
  void (*restore_at28_timing)() = nullptr;
  void (*prepare_clock_ratio_change)() = nullptr;
};

struct NamcoSystem10
{
  bool (*read_exp1)(u32 size, u32 offset, u32* value);
  bool (*write_exp1)(u32 size, u32 offset, u32 value);
  bool (*read_exp3)(u32 size, u32 offset, u32* value);
  bool (*write_exp3)(u32 size, u32 offset, u32 value);
  bool* board_active;                                 // a channel 5 control write raises its request
  bool (*dma_read_exp1)(u32* words, u32 word_count); // true when the board served the block
  u32 (*read_cartridge)(u32 size, u32 offset);       // program space seen by CPU fetches in the BIOS window
  u32 (*read_boot_window)(u32 size, u32 offset);     // bus reads of the BIOS window, I/O boards included
  // Host side of the I/O boards in BIOS window offsets 0x200000-0x2FFFFF, halfword registers;
  // null where the board is not fitted. The MGEXIO offers its host-visible halfword instead of a read.
  void (*exio_write_host)(u32 offset, u16 value) = nullptr;
  u16 (*exio_read_host)(u32 offset) = nullptr;
  void (*mgexio_write_host)(u32 offset, u16 value) = nullptr;
  u16 (*mgexio_host_halfword)(u32 offset) = nullptr;
  // Next stereo sample of the MEM(P3) board's MP3 decoder; zeros without the board.
  void (*render_mp3)(s32* left, s32* right) = nullptr;
  // Watchdog in frames, counted down once per frame by the system core; 0 is not armed.
  u32* watchdog_frames = nullptr;
  // The board halves of a machine reset and of the shutdown, which also removes this record.
  void (*reset)() = nullptr;
  void (*save_persistence)() = nullptr;
};

// AT28C16 EEPROM of System 11 at EXP3 0x30000-0x30FFF, one byte per even address. The fields
// point at the board's own state.
struct AT28C16State
{
  static constexpr u32 SIZE = 2048;
  u8* data = nullptr; // SIZE cells
  bool* busy = nullptr;
  u64* busy_deadline = nullptr; // global tick
  u8* last_written = nullptr;
  bool* dirty = nullptr;
};

struct NamcoSystem11
{
  static constexpr u32 SHARED_RAM_SIZE = 0xC000;

  // EXP1: eight 1 MiB windows onto the banked ROM, window n showing page rom_bank[n]; with a gun
  // interface, the gun registers at 0x780000-0x78000F (read_gun_registers is null without one).
  const u8* banked_rom;
  u32 banked_rom_size;
  const u8* rom_bank;
  u32 (*read_gun_registers)(u32 size, u32 offset);
  void (*write_rom8_upper_bank)(u32 size, u32 offset, u32 value);
  void (*write_gun_interface)(u32 size, u32 offset, u32 value);
  void (*write_rom8_bank)(u32 size, u32 offset, u32 value);
  u8* shared_ram; // SHARED_RAM_SIZE bytes at EXP3 0x4000-0xFFFF
  AT28C16State eeprom;
  // Next stereo sample of the C352.
  void (*render_audio)(s32* left, s32* right) = nullptr;
  // Full board reset requested by the C76, taken once per frame by the system core.
  bool* full_reset_request = nullptr;
  void (*cancel_c76_event)() = nullptr; // deactivates the pending C76 event, clears its timing
  u32 (*get_c76_pc)() = nullptr;        // null without a C76 core
  bool has_trackball = false;
  // The board halves of a machine reset and of the shutdown, which also removes this record.
  void (*reset)() = nullptr;
  void (*shutdown)() = nullptr;
};

struct NamcoSystem12
{
  u32 (*read_exp1)(u32 size, u32 offset);
  bool (*write_exp1)(u32 size, u32 offset, u32 value);
  const u8* banked_rom;      // EXP3 shows bank n at offset n x 2 MiB of this image
  u32 banked_rom_size;
  const u32* bank_register;
  DMADevice dma;
  const u8* bios_window_rom = nullptr; // the ROM the BIOS window shows instead of the BIOS
  u32 bios_window_rom_size = 0;
  void (*set_vblank)(bool state) = nullptr; // the GPU's vertical blank edges
  // Next stereo sample of the C352, and of the CD-XA board (null when none is fitted).
  void (*render_audio)(s32* left, s32* right) = nullptr;
  void (*render_cdxa_audio)(s32* left, s32* right) = nullptr;
  // The board's display gain bytes (red, green, blue; 255 is unity); null when the board has none.
  const u8* display_gain = nullptr;
  // Cyber Lead cabinet support of the running game: 0 none, 1 the Cyber Lead I/O board, 2 compatible.
  u8 cyber_lead_cabinet_support = 0;
  // RAM-preserving main-board reset: the request taken once per frame, the warm-boot mark set
  // after it and the H8/3002 bootstrap reset (false keeps the board's warm state).
  bool* ram_preserving_reset_request = nullptr;
  bool* warm_boot = nullptr;
  void (*reset_h8)(bool cold) = nullptr;
  const char* machine_name = "";
  // The board halves of a machine reset and of the shutdown, which also removes this record.
  void (*reset)() = nullptr;
  void (*shutdown)() = nullptr;
};

// PCM RAM of the Konami GQ board: one byte per even address of EXP1 0x300000-0x5FFFFF.
struct GQPCMRAM
{
  static constexpr u32 SIZE = 0x180000;
  u8* data = nullptr;
  bool present = false;
  u32 read_count = 0;
  u32 write_count = 0;
};

struct KonamiGQ
{
  const char* set_name;
  ScsiControlledStop* scsi_stop;
  u32 (*scsi_read_register)(u32 size, u32 offset);
  void (*scsi_write_register)(u32 size, u32 offset, u32 value, u32 pc);
  const bool* k056800_present;
  u32 (*k056800_read_host)(u32 size, u32 offset);
  void (*k056800_write_host)(u32 offset, u32 value, u32 pc);
  void (*sound_cpu_catch_up)();
  void (*sound_cpu_write_reset_line)(u32 level);
  const bool* eeprom_present;
  const u8* eeprom_sound_cpu_reset; // the reset line from bit 6 of the last EEPROM write: 1 released, 0 asserted
  void (*eeprom_write_lines)(u32 value);
  u32 (*eeprom_read_lines)(u32 size, u32 offset);
  u32 (*read_exp1)(u32 size, u32 offset);              // guns and cabinet inputs
  void (*write_exp1)(u32 size, u32 offset, u32 value); // lamps and LEDs
  GQPCMRAM* pcm;
  DMADevice scsi_dma; // dma_read loads the current read sector
  // Catches the sound CPU up and gives the K054539's current stereo sample.
  void (*render_audio)(s32* left, s32* right) = nullptr;
  bool has_trackball = false;
  // The board halves of a console reset and of the shutdown, which also removes this record.
  void (*reset)() = nullptr;
  void (*shutdown)() = nullptr;
};

struct KonamiGV
{
  const char* set_name;
  ScsiControlledStop* scsi_stop;
  u32 (*scsi_read_register)(u32 size, u32 offset);
  void (*scsi_write_register)(u32 size, u32 offset, u32 value, u32 pc);
  // Switch words 0 and 1 at 0x100000-0x100007, with the lines the board mixes into them.
  u32 (*read_player_inputs)(u32 size, u32 offset);
  u32 (*read_controls)(u32 size, u32 offset);
  u32 (*read_fujitsu_flash)(u32 size, u32 offset);
  u32 (*read_sharp_flash)(u32 size, u32 offset);
  void (*write_sharp_flash)(u32 size, u32 offset, u32 value);
  void (*write_fujitsu_flash)(u32 size, u32 offset, u32 value);
  void (*write_tokimeki_printer)(u32 size, u32 offset, u32 value);
  void (*write_eeprom)(u32 size, u32 offset, u32 value);
  // category 0 input / 1 watchdog / 2 game_specific; direction 0 read / 1 write
  void (*log_deferred_access)(u32 category, u32 address, u32 size, u32 direction, u32 value);
  const std::atomic<u32>* input_words; // four cabinet input words, written by the input thread
  const u8* eeprom_image;    // 128 bytes, 64 words stored high byte first
  u32* watchdog_counter;
  DMADevice scsi_dma;
  // CD audio: opens the configured image when none is open; true with its sector count when
  // one is. The SCSI audio-control ports: channel selection (1 left, 2 right, 3 both) and volume.
  bool (*ensure_cd_image_open)(u32* lba_count) = nullptr;
  const u8* cd_port_channel = nullptr; // two entries
  const u8* cd_port_volume = nullptr;  // two entries
  // Per-frame work (printer page capture, first-boot flash recovery) once the board is
  // initialised; true when the machine must be reset.
  const bool* initialized = nullptr;
  bool (*update_frame)() = nullptr;
  // The board halves of a console reset and of the shutdown, which also removes this record.
  void (*reset)() = nullptr;
  void (*shutdown)() = nullptr;
};

// Drives that a board fits behind DMA channel 5 independently of its family.
struct ATADrives
{
  DMADevice acclaim;
  DMADevice time_warner;
};

// The arcade input's light guns, as the presentation uses them. Without a record there is no
// light gun and no border, and the picture's position is published nowhere.
struct Lightguns
{
  struct Player
  {
    bool is_lightgun = false;
    bool crosshair_enabled = false;
    bool offscreen = false;
    float x = 0.5f;
    float y = 0.5f;
    s32 crosshair_scale = 100; // percent
    std::string crosshair_image_path;
  };
  struct State
  {
    Player players[3];
    bool border_enabled = false;
    s32 border_size = 0; // pixels
  };

  State (*get_state)() = nullptr;
  // Where the picture lies and the border's thickness, as fractions of the window's size.
  void (*set_display_area)(float left, float top, float right, float bottom, float border_x,
                           float border_y) = nullptr;
};

// The installed records; null when the family is not installed.
struct Installed
{
  const SonyZN* sony_zn = nullptr;
  const NamcoSystem10* namco_system10 = nullptr;
  const NamcoSystem11* namco_system11 = nullptr;
  const NamcoSystem12* namco_system12 = nullptr;
  const KonamiGQ* konami_gq = nullptr;
  const KonamiGV* konami_gv = nullptr;
  const ATADrives* ata = nullptr;
  // The CD image a board reads its game from, while the board holds one open; the board owns it and
  // seeks before each of its reads.
  CDImage* cd_media = nullptr;
  const Lightguns* lightguns = nullptr;
};

extern Installed g_installed;

void Install(const SonyZN* hooks);
void Install(const NamcoSystem10* hooks);
void Install(const NamcoSystem11* hooks);
void Install(const NamcoSystem12* hooks);
void Install(const KonamiGQ* hooks);
void Install(const KonamiGV* hooks);
void Install(const ATADrives* hooks);
// Null removes the board's CD media.
void InstallCDMedia(CDImage* image);
void Install(const Lightguns* hooks);
// Removes every installed record (board shutdown).
void RemoveAll();

ALWAYS_INLINE bool IsDeviceActive(const DMADevice& device)
{
  return device.active && *device.active;
}

} // namespace BoardHooks

// Board-family predicates: at most one is true.
namespace SonyZN {
ALWAYS_INLINE bool IsActive()
{
  return BoardHooks::g_installed.sony_zn != nullptr;
}
} // namespace SonyZN
namespace NamcoSystem10 {
ALWAYS_INLINE bool IsActive()
{
  return BoardHooks::g_installed.namco_system10 != nullptr;
}
} // namespace NamcoSystem10
namespace NamcoSystem11 {
ALWAYS_INLINE bool IsActive()
{
  return BoardHooks::g_installed.namco_system11 != nullptr;
}
} // namespace NamcoSystem11
namespace NamcoSystem12 {
ALWAYS_INLINE bool IsActive()
{
  return BoardHooks::g_installed.namco_system12 != nullptr;
}
} // namespace NamcoSystem12
namespace Konami {
ALWAYS_INLINE bool IsGQActive()
{
  return BoardHooks::g_installed.konami_gq != nullptr;
}
ALWAYS_INLINE bool IsGVActive()
{
  return BoardHooks::g_installed.konami_gv != nullptr;
}
} // namespace Konami
