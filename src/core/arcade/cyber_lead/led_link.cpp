// The I/O board's 9600-baud link to the LED board and the cabinet's update in time.
#include "core/arcade/arcade_input.h"
#include "core/arcade/cyber_lead/cabinet.h"

#include "common/log.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

// Runs the LED board in step with cabinet time and carries the command and reply exchange between
// the two. UpdateCabinet turns ticks into C77 clocks, runs the board up to the next link event,
// passes its replies to the parser and then lets LinkStep act. link_state picks the command, while
// link_phase goes from sending through waiting to evaluating. Replies reach Evaluate through
// receive_buffer and frame_received. Without a present board, link time and the command sequence
// still advance.
LOG_CHANNEL(NamcoSystem12);

namespace CyberLead {
namespace {

constexpr u8 SYNC = 0xE0;
constexpr u8 ESCAPE = 0xD0;
// Both limits are tested before the answer is looked at. Counting from zero, Select gives up on
// its 128th evaluation (>=) and Enable on its 96th (>).
constexpr u8 SELECT_GIVE_UP = 128;
constexpr u8 ENABLE_GIVE_UP = 95;
constexpr u32 REPLY_LIMIT = 31;

// The result is strictly later than time: with a period P, both 2P and 2P + 1 give 3P.
// UpdateCabinet uses up its budget only while the next event lies ahead, so an event left in the
// past would stall its loop.
u64 NextPeriod(u64 time)
{
  return (time / LINK_PERIOD + 1) * LINK_PERIOD;
}

std::vector<u8> CommandFor(const CabinetState& cabinet)
{
  switch (cabinet.link_state)
  {
    case LinkState::Idle:
    {
      const u8 switches = static_cast<u8>((ArcadeInput::IsOperatorInputActive("Test") ? 0x80 : 0) |
                                          (ArcadeInput::IsOperatorInputActive("CyberLeadModeA") ? 0x08 : 0) |
                                          (ArcadeInput::IsOperatorInputActive("CyberLeadModeB") ? 0x04 : 0));
      // Switch words go out low byte first: 0x1234 is sent as 34 12.
      const u16 p0 = ReadSwitchWord(cabinet, 0), p1 = ReadSwitchWord(cabinet, 1);
      std::vector<u8> data = {0x71, 0x01, switches, static_cast<u8>(p0), static_cast<u8>(p0 >> 8), static_cast<u8>(p1),
                              static_cast<u8>(p1 >> 8)};
      data.insert(data.end(), cabinet.poll_data.begin(), cabinet.poll_data.end());
      return data;
    }
    case LinkState::Select:
    {
      std::vector<u8> data = {0x71, 0x02, cabinet.sequence_id};
      data.insert(data.end(), cabinet.select_data.begin(), cabinet.select_data.end());
      return data;
    }
    case LinkState::Enable: return {0x71, 0x04};
    case LinkState::Block:
    {
      std::vector<u8> data = {0x71, 0x05};
      data.insert(data.end(), cabinet.block.begin(), cabinet.block.end());
      return data;
    }
    case LinkState::Store: return {0x71, 0x06, cabinet.sequence_id};
    case LinkState::StoreConfirm: return {0x71, 0x07};
    case LinkState::Finish: return {0x71, 0x08};
    default: return {};
  }
}

// The first answer of the LED board after a reset samples its flash change count.
void MarkAnswered(CabinetState& cabinet)
{
  if (cabinet.led_board_answered)
    return;
  cabinet.flash_change_stamp = cabinet.led_board ? cabinet.led_board->flash_change_count : 0;
  cabinet.led_board_answered = true;
}

u64 FlashChangeCount(const CabinetState& cabinet)
{
  return cabinet.led_board ? cabinet.led_board->flash_change_count : 0;
}

void Evaluate(CabinetState& cabinet)
{
  const bool answered = cabinet.frame_received;
  // The buffer holds sync, address and length first, so index 3 is the first data byte.
  const u8 status = cabinet.receive_buffer[3], report = cabinet.receive_buffer[4], value = cabinet.receive_buffer[5];
  switch (cabinet.link_state)
  {
    case LinkState::Select:
      if (++cabinet.retry_count >= SELECT_GIVE_UP)
        cabinet.link_state = LinkState::Idle;
      else if (answered && status == 1 && report == 1 && value != 0)
      {
        cabinet.select_reply = value;
        MarkAnswered(cabinet);
        cabinet.link_state = LinkState::Idle;
      }
      break;
    case LinkState::Enable:
      if (++cabinet.retry_count > ENABLE_GIVE_UP)
        cabinet.link_state = LinkState::Idle;
      else if (answered && status == 1 && report == 1)
      {
        MarkAnswered(cabinet);
        cabinet.enable_acknowledged = true;
        cabinet.link_state = LinkState::Idle;
      }
      break;
    case LinkState::Block:
      // From here on there is no retry limit: the state stays put and SendStep repeats the command
      // until a fitting answer arrives.
      if (answered && status == 1 && report == 1 && value == 1)
      {
        cabinet.block_acknowledged = 1;
        cabinet.link_state = LinkState::BlockDone;
      }
      break;
    case LinkState::Store:
      if (answered && report == 1 && value == 1)
        cabinet.link_state = LinkState::StoreConfirm;
      break;
    case LinkState::StoreConfirm:
      if (answered && report == 1 && value == 1)
      {
        cabinet.block_acknowledged = 1;
        cabinet.store_acknowledged = true;
        cabinet.store_count++;
        // The stamp dates from the first answer or the last confirmed store or finish. With a
        // stamp of 5 and a count of 9, flash_changed is set and the stamp becomes 9; a count still
        // at 5 leaves both flags alone.
        if (FlashChangeCount(cabinet) != cabinet.flash_change_stamp)
        {
          cabinet.flash_changed = true;
          cabinet.finish_acknowledged = false;
        }
        cabinet.flash_change_stamp = FlashChangeCount(cabinet);
        cabinet.link_state = LinkState::Idle;
      }
      break;
    case LinkState::Finish:
      if (answered && status == 1 && report == 1)
      {
        cabinet.finish_acknowledged = true;
        cabinet.flash_change_stamp = FlashChangeCount(cabinet);
        cabinet.link_state = LinkState::Idle;
      }
      break;
    default:
      break;
  }
}

void SendStep(CabinetState& cabinet)
{
  cabinet.poll_count++;
  switch (cabinet.link_state)
  {
    case LinkState::Idle:
    {
      const u64 end = SendLEDCommand(cabinet, CommandFor(cabinet));
      // The poll has already gone out when the countdown ends, so Enable is first sent at the next
      // step. Zero means no countdown is running.
      if (cabinet.setup_countdown != 0 && --cabinet.setup_countdown == 0)
      {
        cabinet.retry_count = 0;
        cabinet.link_state = LinkState::Enable;
      }
      cabinet.next_link_event = NextPeriod(end);
      return;
    }
    case LinkState::BlockDone:
      // Nothing is sent in this state; the link idles until link_state is set to something else.
      cabinet.next_link_event = NextPeriod(cabinet.link_time);
      return;
    default:
      // Cleared before sending so that an earlier reply cannot answer this command.
      cabinet.frame_received = false;
      cabinet.next_link_event = NextPeriod(SendLEDCommand(cabinet, CommandFor(cabinet)));
      cabinet.command_count_at_send = cabinet.command_count;
      cabinet.link_phase = 1;
      return;
  }
}

void LinkStep(CabinetState& cabinet)
{
  switch (cabinet.link_phase)
  {
    case 0:
      SendStep(cabinet);
      return;
    case 1:
      cabinet.next_link_event = cabinet.link_time + LINK_PERIOD;
      cabinet.link_phase = 2;
      return;
    default:
      // If command_count has moved since the send, the reply belongs to an older command and is
      // not evaluated. For a frame sent at 0 that ends within the first period P, this runs at 2P
      // and the next send is at 3P.
      if (cabinet.command_count == cabinet.command_count_at_send && cabinet.link_state != LinkState::Idle)
        Evaluate(cabinet);
      cabinet.next_link_event = cabinet.link_time + LINK_PERIOD;
      cabinet.link_phase = 0;
      return;
  }
}

void DrainReplies(CabinetState& cabinet)
{
  if (!cabinet.led_board)
    return;
  // A chunk may end in the middle of a frame, since the parser keeps its state in the cabinet.
  std::array<u8, 64> bytes;
  while (const u32 count = TakeLEDReplies(*cabinet.led_board, bytes))
  {
    for (u32 i = 0; i < count; i++)
      ParseLEDReply(cabinet, bytes[i]);
  }
}

} // namespace

bool LinkFrame::Encode(std::span<const u8> data)
{
  if (data.empty() || data.size() > MAX_DATA)
    return false;
  raw_length = 0;
  raw[raw_length++] = address;
  // The length counts the data and the checksum. With address 1, data 71 04 becomes 01 03 71 04
  // 79.
  raw[raw_length++] = static_cast<u8>(data.size() + 1);
  for (const u8 byte : data)
    raw[raw_length++] = byte;
  checksum = static_cast<u8>(std::accumulate(raw.begin(), raw.begin() + raw_length, 0u));
  raw[raw_length++] = checksum;
  wire_length = 0;
  wire[wire_length++] = SYNC;
  for (u32 i = 0; i < raw_length; i++)
  {
    // E0 is sent as D0 DF and D0 as D0 CF, so a bare E0 on the wire always starts a frame. The
    // checksum covers the bytes before escaping.
    if (raw[i] == SYNC || raw[i] == ESCAPE)
    {
      wire[wire_length++] = ESCAPE;
      wire[wire_length++] = static_cast<u8>(raw[i] - 1);
    }
    else
    {
      wire[wire_length++] = raw[i];
    }
  }
  frame_count++;
  valid = true;
  return true;
}

u64 SendLEDCommand(CabinetState& cabinet, std::span<const u8> data)
{
  LinkFrame& frame = cabinet.link_frame;
  if (!frame.Encode(data))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "SendLEDCommand", "CyberLead LED link rejected command size={}", data.size());
    return cabinet.link_time;
  }
  if (cabinet.led_board && !QueueLEDReceive(*cabinet.led_board, std::span<const u8>(frame.wire.data(), frame.wire_length)))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "SendLEDCommand", "CyberLead LED C77 RX queue overflow frame={} wire_bytes={}",
                       frame.frame_count, frame.wire_length);
  }
  // Counts two byte times fewer than the frame has: 10 wire bytes give 8. The signed subtraction
  // keeps a very short frame from wrapping.
  return cabinet.link_time + static_cast<u64>(std::max<s64>(static_cast<s64>(frame.wire_length) - 2, 0)) * LINK_BYTE_CLOCKS;
}

void ParseLEDReply(CabinetState& cabinet, u8 byte)
{
  if (byte == SYNC)
  {
    cabinet.receive_previous = SYNC;
    cabinet.receive_buffer[0] = SYNC;
    cabinet.receive_length = 1;
    cabinet.receive_state = 1;
    return;
  }
  if (cabinet.receive_state == 0)
    return;
  const u8 previous = cabinet.receive_previous;
  // Stored before the escape test returns, so the next byte knows it was escaped: D0 DF yields E0.
  cabinet.receive_previous = byte;
  if (byte == ESCAPE)
    return;
  const u8 value = (previous == ESCAPE) ? static_cast<u8>(byte + 1) : byte;
  // The length byte may announce 31 more bytes when three are already stored, so this test is what
  // keeps writes at index 31 or below.
  if (cabinet.receive_length > REPLY_LIMIT)
  {
    cabinet.receive_state = 0;
    return;
  }
  cabinet.receive_buffer[cabinet.receive_length++] = value;
  switch (cabinet.receive_state)
  {
    case 1:
      cabinet.receive_state = (value == 0) ? 2 : 0;
      return;
    case 2:
      cabinet.receive_remaining = value;
      // Zero is refused because the countdown below would wrap.
      cabinet.receive_state = (value >= 1 && value <= REPLY_LIMIT) ? 3 : 0;
      return;
    default:
      if (--cabinet.receive_remaining != 0)
        return;
      {
        // The sum runs from the address to the byte before the checksum. In E0 00 04 01 01 05 0B,
        // 00 + 04 + 01 + 01 + 05 gives 0B, so the frame is accepted.
        const auto first = cabinet.receive_buffer.begin() + 1, last = cabinet.receive_buffer.begin() + cabinet.receive_length - 1;
        if (static_cast<u8>(std::accumulate(first, last, 0u)) == *last)
          cabinet.frame_received = true;
      }
      cabinet.receive_state = 0;
      return;
  }
}

void UpdateCabinet(CabinetState& cabinet, u32 ticks, u32 ticks_per_second)
{
  if (ticks == 0 || ticks_per_second == 0)
    return;
  // The remainder carries over so that no clocks are lost. At 1000 ticks per second, one tick
  // gives 14745 clocks and leaves 600; the next gives 14746 and leaves 200.
  const u64 c = static_cast<u64>(ticks) * LED_CPU_CLOCK_HZ + cabinet.clock_remainder;
  cabinet.clock_remainder = c % ticks_per_second;
  u64 budget = c / ticks_per_second;
  LEDBoard* board = (cabinet.led_board && cabinet.led_board->present) ? cabinet.led_board.get() : nullptr;
  while (budget != 0)
  {
    if (cabinet.link_time < cabinet.next_link_event)
    {
      const u64 step = std::min<u64>({cabinet.next_link_event - cabinet.link_time, budget,
                                      std::numeric_limits<u32>::max()});
      if (board)
        AdvanceLEDClocks(*board, static_cast<u32>(step));
      cabinet.link_time += step;
      budget -= step;
    }
    // Drained before LinkStep so that Evaluate sees every reply byte the board sent up to this
    // event.
    DrainReplies(cabinet);
    if (cabinet.link_time == cabinet.next_link_event)
      LinkStep(cabinet);
  }
}

} // namespace CyberLead
