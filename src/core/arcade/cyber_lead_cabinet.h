// The Namco Cyber Lead cabinet shared by the System 10 and System 12 boards: the LED board with
// its flash, and the link and LED-command state between the game and the cabinet.
#pragma once

#include "core/arcade/cyber_lead/led_board.h"
#include "core/arcade/cyber_lead/led_firmware.h"
#include "core/arcade/jvs.h"
#include "core/arcade_machine_handler.h"

#include "common/types.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

class StateWrapper;

namespace CyberLead {

// Plain link and LED-command state, copied as a block.
struct LinkState
{
  u8 command_phase = 0; // 0: no LED command in progress
  bool link_acknowledged = false;
  bool flash_program_requested = false;
  bool flash_program_acknowledged = false;
  std::array<bool, 4> startup_acknowledged = {};
  std::array<u8, 64> host_to_cabinet = {};
  std::array<u8, 64> cabinet_to_host = {};
  u8 host_to_cabinet_length = 0;
  u8 cabinet_to_host_length = 0;
  u32 link_generation = 0;
};

struct CabinetState
{
  CabinetState();
  ~CabinetState();
  CabinetState(const CabinetState&) = delete;
  CabinetState& operator=(const CabinetState&) = delete;
  // Takes the source's LED board, freeing the one held before; the source keeps none.
  CabinetState& operator=(CabinetState&& other);

  LinkState link;
  bool four_button_layout = false; // the cabinet's buttons as the horse-racing and Pac-Man sets use them
  std::unique_ptr<LEDBoard> led_board;
  std::string led_flash_path;
  Arcade::NVRAMPersistenceState led_flash_record;
};

// The serial bridge between a board's serial line and the cabinet's I/O board: the request frame
// being received and the reply being sent back.
struct CabinetIO
{
  static constexpr u32 FRAME_SIZE = 256;
  static constexpr u32 REPLY_SIZE = 512;

  bool in_frame = false;
  bool escape = false;
  std::array<u8, FRAME_SIZE> frame = {};
  u32 frame_length = 0;
  std::array<u8, REPLY_SIZE> reply = {};
  u32 reply_position = 0; // bytes of the reply already sent
  u32 reply_length = 0;
};
// Refuses a frame longer than its buffer, a reply longer than its buffer or sent past its end.
bool DoCabinetIOState(CabinetIO& io, StateWrapper& sw);
// A reply frame for the board: 0xE0, then 0x00, the payload's length + 1, the payload and
// their sum, each 0xE0 and 0xD0 written as 0xD0 and the byte - 1. Payloads above 254 bytes, and frames
// that would not fit, leave the reply empty.
void EncodeCabinetFrame(CabinetIO& io, std::span<const u8> payload);

// One request to the cabinet's I/O board (without its sync byte and escapes) and its reply. The
// reply's `reset` asks the board for the JVS reset, `addressed` reports the I/O board ready.
void ReadIOBoard(CabinetState& cabinet, Arcade::JVS::Response& response, std::span<const u8> packet);
// Advances the cabinet (mode buttons, LED link, LED processor) by `ticks` of a clock of
// `ticks_per_second`.
void UpdateCabinet(CabinetState& cabinet, u32 ticks, u32 ticks_per_second);
// The cabinet's section of a save state.
bool DoState(CabinetState& cabinet, StateWrapper& sw);

// The cabinet's JVS reset: its I/O board unaddressed, its coins cleared, the link idle.
void ResetCabinetJVS(CabinetState& cabinet);
// The LED link as a machine reset leaves it.
void ClearLEDLink(CabinetState& cabinet);
// The LED board is in the middle of a command or of programming its flash.
bool IsLEDBoardBusy(const CabinetState& cabinet);

// The cabinet whose LEDs the front ends draw; null when none.
extern CabinetState* g_displayed_cabinet;
// Makes `cabinet` (or none) the one the front ends draw: sets the active flag from its LED board and
// copies its frame into the overlay's snapshot; withdrawing clears the snapshot.
void PublishCabinet(CabinetState* cabinet);
// Copies the published board's frame into the overlay's snapshot; other boards are ignored.
void PublishLEDFrame(const LEDBoard& board);

} // namespace CyberLead
