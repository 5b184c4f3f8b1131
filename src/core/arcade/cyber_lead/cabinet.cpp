/*
 * Keeps the state of a cabinet with an LED board: looks up what a game supports, resets the JVS
 * and LED link parts separately, and builds the escaped reply frames. The LED panel reads through
 * g_displayed_cabinet, which owns nothing, so PublishCabinet must be given null or another cabinet
 * before the published one is destroyed. The board hangs on a pointer outside CabinetFields, so
 * assigning those fields clears the link without touching the board.
 */
#include "core/arcade/cyber_lead/cabinet.h"
#include "core/arcade_database.h"

#include "core/cyber_lead.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace CyberLead {
namespace {

constexpr u8 FRAME_START = 0xE0;
constexpr u8 FRAME_ESCAPE = 0xD0;
// The length byte counts the payload plus the checksum, so 254 + 1 = 255 is the most it can carry.
constexpr u32 MAX_PAYLOAD = 254;

} // namespace

CabinetState* g_displayed_cabinet = nullptr;

CabinetState::CabinetState() : led_board(std::make_unique<LEDBoard>())
{
}

CabinetState::~CabinetState() = default;

// The plain fields are copied, the board and the flash data moved. The source is left without a
// board, which IsLEDBoardBusy and PublishCabinet allow for with their null checks.
CabinetState& CabinetState::operator=(CabinetState&& other)
{
  if (this == &other)
    return *this;
  static_cast<CabinetFields&>(*this) = other;
  led_board = std::move(other.led_board);
  led_flash_path = std::exchange(other.led_flash_path, {});
  led_flash_record = std::exchange(other.led_flash_record, {});
  return *this;
}

CabinetSupport GetCabinetSupport(std::string_view set_name)
{
  const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGameForSetName(set_name);
  if (!game)
    return CABINET_NONE;
  const auto find = [&](std::string_view key) -> const std::string* {
    const auto it = std::find_if(game->properties.begin(), game->properties.end(),
                                 [&](const auto& property) { return property.first == key; });
    return (it != game->properties.end()) ? &it->second : nullptr;
  };
  // Checked first, so a game with both properties counts as native.
  if (const std::string* io_board = find("ioBoard"); io_board && *io_board == "cyberlead")
    return CABINET_NATIVE;
  if (const std::string* cabinet = find("cyberLeadCabinet"); cabinet && *cabinet == "compatible")
    return CABINET_COMPATIBLE;
  return CABINET_NONE;
}

LEDUsage GetLEDUsage(std::string_view set_name)
{
  const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGameForSetName(set_name);
  if (!game)
    return LED_USAGE_NONE;
  const auto it = std::find_if(game->properties.begin(), game->properties.end(),
                               [](const auto& property) { return property.first == "cyberLeadLed"; });
  if (it == game->properties.end())
    return LED_USAGE_NONE;
  if (it->second == "upload")
    return LED_USAGE_UPLOAD;
  if (it->second == "enable")
    return LED_USAGE_ENABLE;
  if (it->second == "control")
    return LED_USAGE_CONTROL;
  return LED_USAGE_NONE;
}

void ResetCabinetJVS(CabinetState& cabinet)
{
  cabinet.jvs_address = Arcade::JVS::UNASSIGNED_ADDRESS;
  cabinet.link_frame.address = Arcade::JVS::UNASSIGNED_ADDRESS;
  cabinet.coin_counters = {};
  cabinet.coins_used = {};
  cabinet.coin_inputs = {};
  cabinet.link_state = LinkState::Idle;
  cabinet.command_count++;
}

void ClearLEDLink(CabinetState& cabinet)
{
  // Starts from defaults and carries over what belongs to JVS and the coins, so a field added to
  // CabinetFields is cleared here unless it is copied too.
  CabinetFields cleared;
  cleared.jvs_address = cabinet.jvs_address;
  cleared.four_button_layout = cabinet.four_button_layout;
  cleared.coin_counters = cabinet.coin_counters;
  cleared.coins_used = cabinet.coins_used;
  cleared.coin_inputs = cabinet.coin_inputs;
  cleared.command_count = cabinet.command_count;
  cleared.repeat_count = 16;
  cleared.link_frame.address = cabinet.jvs_address;
  static_cast<CabinetFields&>(cabinet) = cleared;
}

bool IsLEDBoardBusy(const CabinetState& cabinet)
{
  const LEDBoard* board = cabinet.led_board.get();
  if (!board || !board->present)
    return false;
  bool answered;
  // The order matters: an acknowledged finish counts even with flash changes noted, while changes
  // without it mean busy whatever else was answered.
  if (cabinet.finish_acknowledged)
    answered = true;
  else if (cabinet.flash_changed)
    return true;
  else
    answered = cabinet.store_acknowledged || cabinet.select_reply == 1 || cabinet.enable_acknowledged;
  const bool flash_idle = board->flash_state == FlashState::Read || board->flash_state == FlashState::Identify;
  return !(cabinet.led_board_answered && answered && cabinet.link_state == LinkState::Idle && flash_idle);
}

namespace {
const LEDFrame* DisplayedLEDFrame()
{
  const LEDBoard* board = g_displayed_cabinet ? g_displayed_cabinet->led_board.get() : nullptr;
  return (board && board->present) ? &board->frame : nullptr;
}
} // namespace

void PublishCabinet(CabinetState* cabinet)
{
  g_displayed_cabinet = cabinet;
  const LEDBoard* board = cabinet ? cabinet->led_board.get() : nullptr;
  SetLEDBoardActive(board && board->present);
  // The LED panel overlay reads the frame itself, once per presented frame.
  SetPanelSource({&DisplayedLEDFrame, [](std::string_view serial) { return static_cast<u8>(GetCabinetSupport(serial)); }});
}

void EncodeCabinetFrame(CabinetIO& io, std::span<const u8> payload)
{
  io.reply.fill(0);
  io.reply_position = 0;
  io.reply_length = 0;
  if (payload.size() > MAX_PAYLOAD)
    return;
  std::vector<u8> body = {0x00, static_cast<u8>(payload.size() + 1)};
  body.insert(body.end(), payload.begin(), payload.end());
  // Summed over the leading zero, the length and the payload before escaping, modulo 256. A
  // payload of E0 gives the body 00 02 E0 E2, sent as E0 00 02 D0 DF E2.
  body.push_back(static_cast<u8>(std::accumulate(body.begin(), body.end(), 0u)));
  u32 length = 0;
  const auto put = [&](u8 byte) {
    // Counting goes on past the end of the buffer, so the last step sees a frame that did not fit
    // and reports length 0 instead of a cut one.
    if (length < CabinetIO::REPLY_SIZE)
      io.reply[length] = byte;
    length++;
  };
  put(FRAME_START);
  for (const u8 byte : body)
  {
    if (byte == FRAME_START || byte == FRAME_ESCAPE)
    {
      put(FRAME_ESCAPE);
      put(static_cast<u8>(byte - 1));
    }
    else
    {
      put(byte);
    }
  }
  io.reply_length = (length <= CabinetIO::REPLY_SIZE) ? length : 0;
}

} // namespace CyberLead
