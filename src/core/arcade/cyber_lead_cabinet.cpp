/*
 * Holds the cabinet's ownership and display side: it moves cabinet state between objects,
 * publishes the LED frame for the interface to draw, and builds and restores the reply frames of
 * the serial bridge. PublishCabinet selects the cabinet whose board is shown, and PublishLEDFrame
 * then copies that board's pixels into a snapshot under the snapshot's lock. The change counter is
 * raised after the lock is released, so a reader can notice a new frame without taking the lock.
 */
#include "core/arcade/cyber_lead_cabinet.h"

#include "core/cyber_lead.h"
#include "core/imgui_manager.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <mutex>
#include <numeric>

namespace CyberLead {
namespace {

constexpr u8 FRAME_START = 0xE0;
constexpr u8 FRAME_ESCAPE = 0xD0;
// The length byte holds the payload size plus 1, so 254 gives 255, the largest value it can carry.
constexpr u32 MAX_PAYLOAD = 254;

} // namespace

CabinetState* g_displayed_cabinet = nullptr;

CabinetState::CabinetState() : led_board(std::make_unique<LEDBoard>())
{
}

CabinetState::~CabinetState() = default;

CabinetState& CabinetState::operator=(CabinetState&& other)
{
  link = other.link;
  four_button_layout = other.four_button_layout;
  // Without this check a self-assignment would go on to clear its own paths below.
  if (this == &other)
    return *this;
  led_board = std::move(other.led_board);
  led_flash_path = std::move(other.led_flash_path);
  // A moved-from string has unspecified contents, so the source's path is emptied explicitly.
  other.led_flash_path.clear();
  led_flash_record.path = std::move(other.led_flash_record.path);
  other.led_flash_record.path.clear();
  led_flash_record.contents_hash = other.led_flash_record.contents_hash;
  led_flash_record.recorded = other.led_flash_record.recorded;
  led_flash_record.file_existed = other.led_flash_record.file_existed;
  return *this;
}

// Stand-ins until the cabinet's I/O board and LED link are built: nothing moves.
void ResetCabinetJVS(CabinetState&)
{
}
void ClearLEDLink(CabinetState&)
{
}

// The LED board is busy while it has not answered the link yet or is programming its flash.
bool IsLEDBoardBusy(const CabinetState& cabinet)
{
  const LEDBoard* board = cabinet.led_board.get();
  if (!board || !board->present)
    return false;
  return board->flash_state != FlashState::Read && board->flash_state != FlashState::Identify;
}

void PublishCabinet(CabinetState* cabinet)
{
  // Must be set first, because PublishLEDFrame ignores a board that is not the displayed
  // cabinet's.
  g_displayed_cabinet = cabinet;
  const LEDBoard* board = cabinet ? cabinet->led_board.get() : nullptr;
  SetLEDBoardActive(board && board->present);
  if (board && board->present)
  {
    PublishLEDFrame(*board);
    return;
  }
  ImGuiManager::CyberLeadLEDSnapshot& snapshot = ImGuiManager::GetCyberLeadLEDSnapshot();
  {
    const std::lock_guard lock(snapshot.lock);
    snapshot.valid = false;
    snapshot.dots.fill(0);
  }
  snapshot.change_counter.fetch_add(1, std::memory_order_release);
}

void PublishLEDFrame(const LEDBoard& board)
{
  if (!g_displayed_cabinet || g_displayed_cabinet->led_board.get() != &board)
    return;
  ImGuiManager::CyberLeadLEDSnapshot& snapshot = ImGuiManager::GetCyberLeadLEDSnapshot();
  {
    const std::lock_guard lock(snapshot.lock);
    snapshot.valid = board.frame.valid;
    std::copy(board.frame.pixels.begin(), board.frame.pixels.end(), snapshot.dots.begin());
  }
  snapshot.change_counter.fetch_add(1, std::memory_order_release);
}

bool DoCabinetIOState(CabinetIO& io, StateWrapper& sw)
{
  sw.Do(&io.in_frame);
  sw.Do(&io.escape);
  sw.DoBytes(io.frame.data(), io.frame.size());
  sw.Do(&io.frame_length);
  sw.DoBytes(io.reply.data(), io.reply.size());
  sw.Do(&io.reply_position);
  sw.Do(&io.reply_length);
  // Lengths from a damaged state would index outside the buffers, so they are checked before the
  // state is accepted.
  return !sw.HasError() && io.frame_length <= CabinetIO::FRAME_SIZE && io.reply_length <= CabinetIO::REPLY_SIZE &&
         io.reply_position <= io.reply_length;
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
  // The sum is taken before escaping and keeps its low 8 bits. Payload 01 02 gives E0 00 03 01 02
  // 06; payload E0 gives E0 00 02 D0 DF E2.
  body.push_back(static_cast<u8>(std::accumulate(body.begin(), body.end(), 0u)));
  u32 length = 0;
  const auto put = [&](u8 byte) {
    // Counting goes on past the buffer's end so that the final check can tell an oversized frame.
    // A payload of 254 escaped bytes comes to exactly 512.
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

// Stand-ins until the cabinet's I/O board and LED link are built: the I/O board never answers, the
// cabinet has nothing to advance, and its section is the marker alone.
void ReadIOBoard(CabinetState&, Arcade::JVS::Response& response, std::span<const u8>)
{
  response = {};
}
void UpdateCabinet(CabinetState&, u32, u32)
{
}
bool DoState(CabinetState&, StateWrapper& sw)
{
  return sw.DoMarker("CyberLead");
}

} // namespace CyberLead
