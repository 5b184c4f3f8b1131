// The Namco Cyber Lead cabinet shared by the System 10 and System 12 boards: its JVS I/O board, the
// serial link from that board to the LED board, and the LED board itself.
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
#include <string_view>

class StateWrapper;

namespace CyberLead {

enum CabinetSupport : u8
{
  CABINET_NONE = 0,
  CABINET_NATIVE = 1,     // the game's own I/O board is the Cyber Lead
  CABINET_COMPATIBLE = 2, // the game can run in the cabinet
};

enum LEDUsage : u8
{
  LED_USAGE_NONE = 0,
  LED_USAGE_UPLOAD = 1,  // the game installs its own LED graphics
  LED_USAGE_ENABLE = 2,  // the game enables the panel without graphics
  LED_USAGE_CONTROL = 3, // the game selects the panel's scenes directly
};

// From the game's "ioBoard" and "cyberLeadCabinet" properties; case-sensitive.
CabinetSupport GetCabinetSupport(std::string_view set_name);
// From the game's "cyberLeadLed" property.
LEDUsage GetLEDUsage(std::string_view set_name);

enum class LinkState : u8
{
  Idle = 0,
  Select = 1,
  Enable = 2,
  Block = 3,
  BlockDone = 4,
  Store = 5,
  StoreConfirm = 6,
  Finish = 7,
};

inline constexpr u64 LINK_PERIOD = 0x3C800;
inline constexpr u64 LINK_BYTE_CLOCKS = 15'360;
inline constexpr u16 SETUP_IDLE_POLLS = 1800;

// The encoder of the I/O board's frames to the LED board.
struct LinkFrame
{
  static constexpr u32 MAX_DATA = 80;
  static constexpr u32 RAW_SIZE = 83;
  static constexpr u32 WIRE_SIZE = 167;

  u8 address = Arcade::JVS::UNASSIGNED_ADDRESS;
  std::array<u8, RAW_SIZE> raw = {};
  u32 raw_length = 0;
  std::array<u8, WIRE_SIZE> wire = {};
  u32 wire_length = 0;
  u8 checksum = 0;
  u64 frame_count = 0;
  bool valid = false;

  // 1 to 80 data bytes: address, length, data and sum, sent as 0xE0 and the escaped bytes.
  bool Encode(std::span<const u8> data);
  bool DoState(StateWrapper& sw);
};

// The cabinet's plain fields; moved and copied as one block.
struct CabinetFields
{
  u8 jvs_address = Arcade::JVS::UNASSIGNED_ADDRESS;
  bool four_button_layout = false; // the buttons as the horse-racing, Pac-Man and quiz sets use them
  std::array<u16, 2> coin_counters = {};
  std::array<u16, 2> coins_used = {};
  std::array<u8, 2> coin_inputs = {}; // last level of each slot's "Coin", 0 or 1
  LinkState link_state = LinkState::Idle;
  u8 link_phase = 0;
  u64 link_time = 0;
  u64 next_link_event = 0;
  u64 clock_remainder = 0;
  u32 command_count = 0;
  u32 command_count_at_send = 0;
  u8 poll_count = 0;
  u8 retry_count = 0;
  u16 setup_countdown = 0;
  u8 select_reply = 0;
  u8 sequence_id = 0;
  u8 block_acknowledged = 0;
  u8 repeat_count = 16;
  std::array<u8, 8> poll_data = {};
  std::array<u8, 8> select_data = {};
  std::array<u8, 70> block = {};
  std::array<u8, 32> receive_buffer = {};
  u8 receive_length = 0;
  u8 receive_state = 0;
  u8 receive_remaining = 0;
  u8 receive_previous = 0;
  bool frame_received = false;
  bool led_board_answered = false;
  bool store_acknowledged = false;
  u64 flash_change_stamp = 0;
  bool flash_changed = false;
  bool finish_acknowledged = false;
  u32 store_count = 0;
  u32 finish_request_count = 0;
  bool enable_acknowledged = false;
  LinkFrame link_frame;
};

struct CabinetState : CabinetFields
{
  CabinetState();
  ~CabinetState();
  CabinetState(const CabinetState&) = delete;
  CabinetState& operator=(const CabinetState&) = delete;
  // Takes the source's LED board and strings; the source keeps none.
  CabinetState& operator=(CabinetState&& other);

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

// One JVS request to the cabinet's I/O board (without its sync byte and escapes) and its reply; the
// one entry both boards call.
void ReadIOBoard(CabinetState& cabinet, Arcade::JVS::Response& response, std::span<const u8> packet);
// Player 0 or 1's switches: the first JVS switch byte low, then the second; bits 8-11 are always 0.
u16 ReadSwitchWord(const CabinetState& cabinet, u32 player);
// Counts the "Coin" presses of both slots since the last call.
void UpdateCoinCounters(CabinetState& cabinet);

// Advances the cabinet (LED board and link) by `ticks` of a clock of `ticks_per_second`.
void UpdateCabinet(CabinetState& cabinet, u32 ticks, u32 ticks_per_second);
// Queues one command frame to the LED board; the link time at which its transmission ends.
u64 SendLEDCommand(CabinetState& cabinet, std::span<const u8> data);
// One byte of the LED board's reply into the reply parser.
void ParseLEDReply(CabinetState& cabinet, u8 byte);

// The cabinet's JVS reset: unaddressed, coins cleared, the link idle.
void ResetCabinetJVS(CabinetState& cabinet);
// The link as a full machine reset leaves it, after the JVS reset (the LED CPU is reset apart).
void ClearLEDLink(CabinetState& cabinet);
// The LED board is still starting or programming its flash; an absent board never is.
bool IsLEDBoardBusy(const CabinetState& cabinet);

// The cabinet's section of a save state: its fields, the link frame and the LED board.
bool DoState(CabinetState& cabinet, StateWrapper& sw);
// The LED board's section; the flash itself stays in its file.
bool DoLEDState(LEDBoard& board, StateWrapper& sw);

// The cabinet whose LEDs the front ends draw; null when none.
extern CabinetState* g_displayed_cabinet;
// Makes `cabinet` (or none) the one the front ends draw: sets the active flag from its LED board; the
// LED panel overlay reads its board's frame from then on.
void PublishCabinet(CabinetState* cabinet);

} // namespace CyberLead
