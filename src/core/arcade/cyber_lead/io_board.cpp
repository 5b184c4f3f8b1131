// The cabinet's JVS I/O board: identity, switches, coins, the status window and the two Namco
// commands through which the game drives the LED board.
#include "core/arcade/arcade_input.h"
#include "core/arcade/cyber_lead/cabinet.h"
#include "core/arcade/jvs_private.h"

#include <algorithm>
#include <numeric>

namespace CyberLead {
namespace {

using namespace Arcade::JVS::Internal;

// The identity text, four values and feature bytes go to RunCommandLoop together; RunCommand
// itself never handles an identity command.
constexpr u8 FEATURES[] = {0x01, 0x02, 0x0C, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00};
constexpr IdentityInfo IDENTITY = {"namco ltd.;I/O CYBER LEAD;Ver1.03;JPN,LED-0100", 0x12, 0x10, 0x10, FEATURES};
constexpr u8 BOARD_INFO[] = {0x19, 0x97, 0x03, 0x05, 0x03, 0x19, 0x35, 0x29};
constexpr u32 STATUS_WINDOW = 0xC0D0;
constexpr u8 SAME_ID_REPEATS = 16;
constexpr u8 SAME_STORE_REPEATS = 32;

struct SwitchBit
{
  u8 bit;
  const char* joystick;
  const char* four_button;
};
// Each row gives a bit of the switch word and the input that sets it in either layout. A null name
// means the four-button layout leaves that bit clear. Rows 12 to 15 land in the second byte:
// "Button3" at bit 15 arrives as 0x80 there.
constexpr SwitchBit SWITCH_BITS[] = {
  {7, "Start", "Start"},    {5, "Up", "Button1"},  {4, "Down", "Button2"}, {3, "Left", "Button3"},
  {2, "Right", "Button4"}, {1, "Button1", nullptr}, {0, "Button2", nullptr}, {15, "Button3", nullptr},
  {14, "Button4", nullptr}, {13, "Button5", nullptr}, {12, "Button6", nullptr},
};

// Addresses outside the eight-byte window read 0xFF, so a read that only partly overlaps it still
// fills all eight reply bytes.
u8 ReadStatusWindow(const CabinetState& cabinet, u32 address)
{
  switch (address)
  {
    case STATUS_WINDOW: return cabinet.poll_count;
    case STATUS_WINDOW + 1:
    case STATUS_WINDOW + 2:
    case STATUS_WINDOW + 3: return 0x00;
    case STATUS_WINDOW + 4: return (cabinet.jvs_address != Arcade::JVS::UNASSIGNED_ADDRESS) ? 0x8C : 0x88;
    case STATUS_WINDOW + 5: return 0xFA;
    case STATUS_WINDOW + 6: return 0x1F;
    case STATUS_WINDOW + 7:
      // An active mode input clears its bit: with neither active the byte is 0x8F, with both 0x8C.
      return static_cast<u8>(0x8C | (ArcadeInput::IsOperatorInputActive("CyberLeadModeA") ? 0 : 0x02) |
                             (ArcadeInput::IsOperatorInputActive("CyberLeadModeB") ? 0 : 0x01));
    default: return 0xFF;
  }
}

// Marks the id as current. Select, block and store share this one id, so accepting any of them
// ends the repeat tracking of the one before.
void Accept(CabinetState& cabinet, u8 id)
{
  cabinet.sequence_id = id;
  cabinet.repeat_count = 0;
  cabinet.command_count++;
}

// A repeat of the current id that is still within its allowance is ignored.
bool IsIgnoredRepeat(CabinetState& cabinet, u8 id, u8 allowance)
{
  // The counter moves only when the id matches. After Accept zeroes it, an allowance of 16 ignores
  // 15 repeats and lets the 16th through as a new command. The field starts at 16, so a first
  // select or block whose id happens to equal the initial 0 is taken at once.
  return id == cabinet.sequence_id && ++cabinet.repeat_count < allowance;
}

CommandResult NamcoRead(CabinetState& cabinet, CommandReader& reader, ReplyWriter& writer)
{
  u8 sub;
  if (!reader.Read(&sub))
    return CommandResult::Abandon;
  std::span<const u8> args;
  // The top two bits of the subcommand are ignored, so 0x41 acts as 0x01. Arguments are read
  // before the status byte is put, so a short request abandons without a half-written reply.
  switch (sub & 0x3F)
  {
    case 0x01:
    {
      if (!reader.ReadBytes(2, &args))
        return CommandResult::Abandon;
      writer.Put(1);
      const u32 address = (args[0] << 8) | args[1];
      for (u32 i = 0; i < 8; i++)
        writer.Put(ReadStatusWindow(cabinet, address + i));
      return CommandResult::Done;
    }
    case 0x02:
      writer.Put(1);
      writer.Put(BOARD_INFO);
      return CommandResult::Done;
    case 0x03:
      writer.Put(1);
      writer.Put(0x00);
      return CommandResult::Done;
    case 0x04:
      writer.Put(1);
      writer.Put(0xFF);
      writer.Put(0xFF);
      return CommandResult::Done;
    case 0x22:
      if (!reader.ReadBytes(5, &args))
        return CommandResult::Abandon;
      writer.Put(1);
      return CommandResult::Done;
    default:
      writer.Put(1);
      return CommandResult::Done;
  }
}

// The game polls by resending the same id: it gets 0 while no answer is stored, then the non-zero
// select_reply. The stored answer is tested before the repeat count, so polling for it never
// restarts the link.
u8 SelectCommand(CabinetState& cabinet, std::span<const u8> args)
{
  const u8 id = args[0];
  if (id == cabinet.sequence_id && cabinet.select_reply != 0)
    return cabinet.select_reply;
  if (IsIgnoredRepeat(cabinet, id, SAME_ID_REPEATS))
    return 0;
  Accept(cabinet, id);
  // The caller took nine bytes, the id and eight more, which fill select_data exactly.
  std::copy(args.begin() + 1, args.end(), cabinet.select_data.begin());
  cabinet.retry_count = 0;
  cabinet.select_reply = 0;
  cabinet.enable_acknowledged = false;
  cabinet.setup_countdown = 0xFFFF;
  cabinet.link_state = LinkState::Select;
  return 0;
}

// Returns the stored acknowledgement, 0 while waiting, or 2 when a check byte differs. A mismatch
// returns before Accept, so the current id, the stored block and the link stay as they were.
u8 BlockCommand(CabinetState& cabinet, std::span<const u8> args)
{
  const u8 id = args[0];
  if (id == cabinet.sequence_id && cabinet.block_acknowledged)
    return cabinet.block_acknowledged;
  if (IsIgnoredRepeat(cabinet, id, SAME_ID_REPEATS))
    return 0;
  const std::span<const u8> covered = args.first(68);
  // The first 68 bytes, id included, are covered twice: by an 8-bit sum in byte 68 and an XOR in
  // byte 69. If they are 0x03, 0x01 and zeros, the sum is 0x04 and the XOR 0x02.
  const u8 sum = static_cast<u8>(std::accumulate(covered.begin(), covered.end(), 0u));
  const u8 check = std::accumulate(covered.begin(), covered.end(), u8{0}, [](u8 a, u8 b) { return static_cast<u8>(a ^ b); });
  if (sum != args[68] || check != args[69])
    return 2;
  Accept(cabinet, id);
  cabinet.block_acknowledged = 0;
  std::copy(args.begin(), args.end(), cabinet.block.begin());
  cabinet.link_state = LinkState::Block;
  return 0;
}

// Shares block_acknowledged with BlockCommand. A store sent under the id of an acknowledged block
// gets that block's answer and starts nothing, so it needs an id of its own.
u8 StoreCommand(CabinetState& cabinet, u8 id)
{
  if (id == cabinet.sequence_id && cabinet.block_acknowledged)
    return cabinet.block_acknowledged;
  if (IsIgnoredRepeat(cabinet, id, SAME_STORE_REPEATS))
    return 0;
  Accept(cabinet, id);
  cabinet.block_acknowledged = 0;
  cabinet.setup_countdown = 0xFFFF;
  cabinet.link_state = LinkState::Store;
  return 0;
}

CommandResult NamcoLED(CabinetState& cabinet, CommandReader& reader, ReplyWriter& writer)
{
  u8 sub;
  if (!reader.Read(&sub))
    return CommandResult::Abandon;
  std::span<const u8> args;
  // Each case takes its arguments before it changes the cabinet, so a truncated request leaves the
  // state alone.
  const auto take = [&](size_t count) { return reader.ReadBytes(count, &args); };
  switch (sub & 0x0F)
  {
    case 0x01:
      if (!take(8))
        return CommandResult::Abandon;
      std::copy(args.begin(), args.end(), cabinet.poll_data.begin());
      writer.Put(1);
      return CommandResult::Done;
    case 0x02:
      if (!take(9))
        return CommandResult::Abandon;
      writer.Put(1);
      writer.Put(SelectCommand(cabinet, args));
      return CommandResult::Done;
    case 0x04:
      // Enable carries no id, so repeats are not filtered: each request sets the link to Enable
      // again and counts as a new command. Finish below works the same way.
      cabinet.retry_count = 0;
      cabinet.setup_countdown = 0;
      cabinet.link_state = LinkState::Enable;
      cabinet.command_count++;
      writer.Put(1);
      return CommandResult::Done;
    case 0x05:
      if (!take(70))
        return CommandResult::Abandon;
      writer.Put(1);
      writer.Put(BlockCommand(cabinet, args));
      return CommandResult::Done;
    case 0x06:
      if (!take(1))
        return CommandResult::Abandon;
      writer.Put(1);
      writer.Put(StoreCommand(cabinet, args[0]));
      return CommandResult::Done;
    case 0x08:
      cabinet.setup_countdown = 0;
      cabinet.finish_request_count++;
      cabinet.link_state = LinkState::Finish;
      cabinet.command_count++;
      writer.Put(1);
      return CommandResult::Done;
    default:
      writer.Put(1);
      return CommandResult::Done;
  }
}

// Replies with the status, one byte for "Test", then up to two bytes per player, low byte first.
// Two players with two bytes each make six bytes. Asking for more than two of either abandons the
// request.
CommandResult Switches(const CabinetState& cabinet, CommandReader& reader, ReplyWriter& writer)
{
  std::span<const u8> args;
  if (!reader.ReadBytes(2, &args) || args[0] > 2 || args[1] > 2)
    return CommandResult::Abandon;
  writer.Put(1);
  writer.Put(ArcadeInput::IsOperatorInputActive("Test") ? 0x80 : 0x00);
  for (u32 player = 0; player < args[0]; player++)
  {
    const u16 word = ReadSwitchWord(cabinet, player);
    if (args[1] >= 1)
      writer.Put(static_cast<u8>(word));
    if (args[1] >= 2)
      writer.Put(static_cast<u8>(word >> 8));
  }
  return CommandResult::Done;
}

CommandResult Coins(CabinetState& cabinet, CommandReader& reader, ReplyWriter& writer)
{
  u8 slots;
  if (!reader.Read(&slots) || slots > 2)
    return CommandResult::Abandon;
  UpdateCoinCounters(cabinet);
  writer.Put(1);
  std::array<u16, 2> available = {};
  for (u32 slot = 0; slot < 2; slot++)
  {
    // Clamping the used count first keeps the unsigned subtraction from wrapping: 5 used against a
    // counter of 3 becomes 3 used and 0 available.
    cabinet.coins_used[slot] = std::min(cabinet.coins_used[slot], cabinet.coin_counters[slot]);
    available[slot] = static_cast<u16>(cabinet.coin_counters[slot] - cabinet.coins_used[slot]);
  }
  PutCoinCounters(writer, available, slots);
  return CommandResult::Done;
}

// Coins are spent by raising coins_used; the counter itself never goes down. With 5 counted and 3
// used, a decrease by 4 stops at 5 used. Slots are numbered from 1, and an unknown slot is
// answered with status 2.
CommandResult CoinDecrease(CabinetState& cabinet, CommandReader& reader, ReplyWriter& writer)
{
  std::span<const u8> args;
  if (!reader.ReadBytes(3, &args))
    return CommandResult::Abandon;
  if (args[0] != 1 && args[0] != 2)
  {
    writer.Put(2);
    return CommandResult::Done;
  }
  writer.Put(1);
  // An amount with its top bit set is acknowledged but changes nothing.
  if (args[1] & 0x80)
    return CommandResult::Done;
  const u32 slot = args[0] - 1u;
  const u32 amount = (args[1] << 8) | args[2];
  cabinet.coins_used[slot] = static_cast<u16>(std::min<u32>(cabinet.coins_used[slot] + amount, cabinet.coin_counters[slot]));
  return CommandResult::Done;
}

// An address is taken only while the board has none; a later attempt is abandoned until the JVS
// reset clears it. The link frame keeps its own copy of the address, so both must change together.
CommandResult SetAddress(CabinetState& cabinet, CommandReader& reader, ReplyWriter& writer)
{
  u8 address;
  if (!reader.Read(&address) || cabinet.jvs_address != Arcade::JVS::UNASSIGNED_ADDRESS)
    return CommandResult::Abandon;
  cabinet.jvs_address = address;
  cabinet.link_frame.address = address;
  cabinet.setup_countdown = SETUP_IDLE_POLLS;
  cabinet.link_state = LinkState::Idle;
  cabinet.command_count++;
  writer.Put(1);
  writer.SetAddressed();
  return CommandResult::Done;
}

CommandResult RunCommand(CabinetState& cabinet, u8 command, CommandReader& reader, ReplyWriter& writer)
{
  switch (command)
  {
    case 0x20: return Switches(cabinet, reader, writer);
    case 0x21: return Coins(cabinet, reader, writer);
    case 0x30: return CoinDecrease(cabinet, reader, writer);
    case 0x32:
    {
      u8 count;
      std::span<const u8> outputs;
      // The output bytes have no effect here, but must be consumed so that the next command in the
      // packet is read from the right place.
      if (!reader.Read(&count) || !reader.ReadBytes(count, &outputs))
        return CommandResult::Abandon;
      writer.Put(1);
      return CommandResult::Done;
    }
    case 0x70: return NamcoRead(cabinet, reader, writer);
    case 0x71: return NamcoLED(cabinet, reader, writer);
    case 0xF0:
    {
      u8 argument;
      if (!reader.Read(&argument))
        return CommandResult::Abandon;
      // The reset is only flagged in the reply; the cabinet's fields are not touched here.
      if (argument == 0xD9)
        writer.SetReset();
      return CommandResult::EndSilently;
    }
    case 0xF1: return SetAddress(cabinet, reader, writer);
    default: return CommandResult::Unknown;
  }
}

} // namespace

u16 ReadSwitchWord(const CabinetState& cabinet, u32 player)
{
  u16 word = 0;
  for (const SwitchBit& bit : SWITCH_BITS)
  {
    const char* name = cabinet.four_button_layout ? bit.four_button : bit.joystick;
    if (name && ArcadeInput::IsButtonPressed(player, name))
      word |= static_cast<u16>(1u << bit.bit);
  }
  // "Service" is an operator input, so it is not in the table and shows only in player 0's word:
  // with "Start" it gives 0xC0.
  if (player == 0 && ArcadeInput::IsOperatorInputActive("Service"))
    word |= 1u << 6;
  return word;
}

void UpdateCoinCounters(CabinetState& cabinet)
{
  Arcade::JVS::Internal::UpdateCoinCounters(cabinet.coin_counters, cabinet.coin_inputs);
}

void ReadIOBoard(CabinetState& cabinet, Arcade::JVS::Response& response, std::span<const u8> packet)
{
  // Clearing first means that an invalid packet, or one for another address, leaves an empty
  // response.
  response = {};
  if (!FrameIsValid(packet) ||
      (packet[0] != Arcade::JVS::BROADCAST_ADDRESS && packet[0] != cabinet.jvs_address))
  {
    return;
  }
  response = RunCommandLoop(packet, IDENTITY, [&cabinet](u8 command, CommandReader& reader, ReplyWriter& writer) {
    return RunCommand(cabinet, command, reader, writer);
  });
}

} // namespace CyberLead
