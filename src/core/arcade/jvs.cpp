/*
 * Answers JVS frames for a chain of nodes. ProcessFrame checks a frame, then handles a broadcast
 * itself or passes the frame to the node whose address matches. The node runs every command in the
 * frame through RunCommandLoop: a CommandReader walks the bytes, the identity commands are tried
 * first, the node's lambda takes the others, and a ReplyWriter gathers one reply. A node can be
 * reached by address only after a broadcast has assigned it one. Coins, outputs, the test latch
 * and print data stay in the nodes between frames, and DoState saves them.
 */
#include "core/arcade/jvs.h"
#include "core/arcade/arcade_input.h"
#include "core/arcade/jvs_private.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Arcade::JVS {

namespace Internal {

bool FrameIsValid(std::span<const u8> frame)
{
  // The size test comes first because frame[1] may only be read once it exists. The length byte
  // counts what follows it, checksum included: FF 03 F0 D9 CB has 5 bytes, 3 + 2, and its first
  // four sum to 0x2CB, so CB matches.
  if (frame.size() < 4 || frame.size() != static_cast<size_t>(frame[1]) + 2)
    return false;
  const u8 sum = static_cast<u8>(std::accumulate(frame.begin(), frame.end() - 1, 0u));
  return sum == frame.back();
}

bool CommandReader::Read(u8* value)
{
  if (m_pos >= m_end)
    return false;
  *value = m_frame[m_pos++];
  return true;
}

bool CommandReader::ReadBytes(size_t count, std::span<const u8>* bytes)
{
  // The first test keeps the unsigned subtraction from wrapping: a frame of two bytes or fewer has
  // m_end 0 while m_pos starts at 2. The result is a view into the frame, not a copy.
  if (m_pos > m_end || count > m_end - m_pos)
    return false;
  *bytes = m_frame.subspan(m_pos, count);
  m_pos += count;
  return true;
}

bool CommandReader::SkipText()
{
  u8 value;
  while (Read(&value))
  {
    if (value == 0)
      return true;
  }
  return false;
}

void ReplyWriter::Put(u8 value)
{
  if (m_position < RESPONSE_SIZE)
    m_response.data[m_position++] = value;
}

void ReplyWriter::Put(std::span<const u8> values)
{
  for (const u8 value : values)
    Put(value);
}

bool ReplyWriter::PutIdentity(std::string_view text)
{
  // The 2 covers the report byte and the NUL. Testing up front means a text is never written in
  // part.
  if (m_position + text.size() + 2 > RESPONSE_SIZE)
    return false;
  Put(1);
  for (const char ch : text)
    Put(static_cast<u8>(ch));
  Put(0);
  return true;
}

Response& ReplyWriter::Finish()
{
  // The position started at 1, so the length includes the status byte and a frame without commands
  // still gets a one-byte reply.
  m_response.length = m_position;
  return m_response;
}

Response ReplyWriter::FinishEmpty() const
{
  Response response;
  response.reset = m_response.reset;
  response.addressed = m_response.addressed;
  return response;
}

Response UnknownCommandResponse()
{
  Response response;
  response.data[0] = 2;
  response.length = 1;
  return response;
}

CommandResult HandleIdentityCommand(u8 command, const IdentityInfo& info, CommandReader& reader, ReplyWriter& writer)
{
  switch (command)
  {
    case 0x10:
      return writer.PutIdentity(info.identity) ? CommandResult::Done : CommandResult::Abandon;
    case 0x11:
    case 0x12:
    case 0x13:
    {
      const u8 values[] = {info.command_revision, info.jvs_revision, info.communication_version};
      writer.Put(1);
      // Commands 0x11 to 0x13 index the array in order, so 0x12 picks values[1], the JVS revision.
      writer.Put(values[command - 0x11]);
      return CommandResult::Done;
    }
    case 0x14:
      writer.Put(1);
      writer.Put(info.features);
      return CommandResult::Done;
    case 0x15:
      // The sender's text is stepped over and not kept; the reader then stands on the next
      // command.
      if (!reader.SkipText())
        return CommandResult::Abandon;
      writer.Put(1);
      return CommandResult::Done;
    default:
      return CommandResult::NotHandled;
  }
}

void UpdateCoinCounters(std::array<u16, 2>& counters, std::array<u8, 2>& previous)
{
  for (u32 port = 0; port < 2; port++)
  {
    const u8 pressed = ArcadeInput::IsButtonPressed(port, "Coin") ? 1 : 0;
    // Only a change from released to pressed since the last call counts, so a held button adds one
    // coin. The mask wraps 0x3FFF to 0.
    if (pressed && !previous[port])
      counters[port] = (counters[port] + 1) & 0x3FFF;
    previous[port] = pressed;
  }
}

void PutCoinCounters(ReplyWriter& writer, const std::array<u16, 2>& counters, u8 slots)
{
  for (u8 slot = 0; slot < slots; slot++)
  {
    // High byte first with its top two bits zero: 0x0123 goes out as 01 23. The caller must keep
    // slots at 2 or below, the size of the array.
    writer.Put(static_cast<u8>((counters[slot] >> 8) & 0x3F));
    writer.Put(static_cast<u8>(counters[slot] & 0xFF));
  }
}

u16 DecreaseCoins(u16 counter, u16 amount)
{
  // Stops at zero instead of wrapping: 3 less 5 gives 0.
  return (amount > counter) ? 0 : static_cast<u16>(counter - amount);
}

u8 ToggleTestLatch(u8& latch, u8& previous)
{
  const u8 pressed = ArcadeInput::IsOperatorInputActive("Test") ? 1 : 0;
  // The latch changes on the press and ignores the release, so a momentary switch acts as an
  // on/off one.
  if (pressed && !previous)
    latch ^= 1;
  previous = pressed;
  return latch;
}

void DoLevel(StateWrapper& sw, u8* level)
{
  // The state holds a bool while the field is a u8. Going through a local makes a loaded level
  // exactly 0 or 1, which the latch's XOR and shift rely on.
  bool value = *level != 0;
  sw.Do(&value);
  *level = value ? 1 : 0;
}

} // namespace Internal

using namespace Internal;

namespace {

constexpr u8 EMIO102_FEATURES[] = {0x01, 0x01, 0x13, 0x00, 0x02, 0x02, 0x00, 0x00, 0x03, 0x08, 0x0A,
                                   0x00, 0x12, 0x18, 0x00, 0x00, 0x00};
constexpr IdentityInfo EMIO102_IDENTITY = {"namco ltd.;EM I/O1-02;Ver2.00;JPN&EXP,Techno-Drive I/O", 0x11, 0x20,
                                           0x10, EMIO102_FEATURES};

constexpr u8 EMPRI101_FEATURES[] = {0x00};
constexpr IdentityInfo EMPRI101_IDENTITY = {"namco ltd.;EM Pri1-01;Ver2.00;JPN&EXP,Techno-Drive PRN", 0x13, 0x30,
                                            0x10, EMPRI101_FEATURES};

// The axis value v, clamped to [0, 1], through the channel's curve; `absent` without the axis.
template<typename Curve>
u16 AnalogChannel(std::string_view axis, u16 absent, Curve curve)
{
  if (!ArcadeInput::LayoutHasAxis(0, axis))
    return absent;
  const double v = std::clamp(static_cast<double>(ArcadeInput::GetAxisValue(0, axis)), 0.0, 1.0);
  // The cast truncates, so adding 0.5 rounds to the nearest value.
  return static_cast<u16>(curve(v) + 0.5);
}

u16 EMIO102Analog(u32 channel)
{
  switch (channel)
  {
    case 0:
      // Falls as the axis rises: 0 gives 0xA600, 1 gives 0x1600, and the centre 0.5 gives 0x5E00,
      // the same as without the axis.
      return AnalogChannel("Steering", 0x5E00, [](double v) { return (1.0 - v) * 36864.0 + 5632.0; });
    case 1:
      // Both pedals also fall when pressed, and their value without an axis equals the released
      // one. The brake runs from 0x7E00 to 0x3E00, the accelerator from 0xED80 to 0x4680.
      return AnalogChannel("Brake", 0x7E00, [](double v) { return 32256.0 - 16384.0 * v; });
    case 2:
      return AnalogChannel("Accelerator", 0xED80, [](double v) { return 60800.0 - 42752.0 * v; });
    default:
      return 0x8000;
  }
}

} // namespace

bool DeviceChain::AddNode(Node* node)
{
  if (m_count >= MAX_NODES)
    return false;
  m_nodes[m_count++] = node;
  return true;
}

Response DeviceChain::ProcessFrame(std::span<const u8> frame)
{
  Response response;
  if (!FrameIsValid(frame))
    return response;

  // Covers only the filled slots; the rest of the array holds null pointers.
  const std::span<Node* const> nodes(m_nodes.data(), m_count);
  if (frame[0] != BROADCAST_ADDRESS)
  {
    const auto it = std::find_if(nodes.begin(), nodes.end(), [&](Node* node) { return node->GetAddress() == frame[0]; });
    if (it != nodes.end())
    {
      const Response reply = (*it)->ProcessPacket(frame);
      // Only data and length are taken over, so the reset and addressed flags come from the
      // broadcast branch alone.
      response.data = reply.data;
      response.length = std::min(reply.length, RESPONSE_SIZE);
    }
    return response;
  }

  const auto unaddressed = [](Node* node) { return node->GetAddress() == UNASSIGNED_ADDRESS; };
  switch (frame[2])
  {
    case 0xF1:
    {
      // Searches from the end of the chain: with two fresh nodes the first 0xF1 addresses the
      // second node, and the next one the first node, which then sets the addressed flag.
      const auto it = std::find_if(nodes.rbegin(), nodes.rend(), unaddressed);
      // A four-byte frame has its checksum at frame[3], so an address needs at least five bytes.
      if (frame.size() < 5 || it == nodes.rend())
        return response;
      (*it)->SetAddress(frame[3]);
      response.data[0] = 0x01;
      response.data[1] = 0x01;
      response.length = 2;
      response.addressed = std::none_of(nodes.begin(), nodes.end(), unaddressed);
      return response;
    }
    case 0xF0:
      // The reset acts only with its parameter 0xD9. It sends no reply bytes; the caller learns of
      // it from the reset flag.
      if (frame.size() >= 5 && frame[3] == 0xD9)
      {
        for (Node* node : nodes)
          node->Reset();
        response.reset = true;
      }
      return response;
    default:
      return UnknownCommandResponse();
  }
}

// Returns the node to the unaddressed state and drops its coins and outputs. The previous levels
// go to 0 too, so a switch held through the reset counts as a new press at the next poll.
void NamcoEMIO102::Reset()
{
  m_address = UNASSIGNED_ADDRESS;
  m_coin_counters = {};
  m_previous_coin = {};
  m_outputs = {};
  m_test_latch = 0;
  m_previous_test = 0;
}

Response NamcoEMIO102::ProcessPacket(std::span<const u8> frame)
{
  return RunCommandLoop(frame, EMIO102_IDENTITY, [this](u8 command, CommandReader& reader, ReplyWriter& writer) {

    switch (command)
    {
      case 0x20:
      {
        u8 players, bytes;
        if (!reader.Read(&players) || !reader.Read(&bytes))
          return CommandResult::Abandon;
        // Sampled before the range check, so even a refused request takes in a change of the
        // switch.
        const u8 test = ToggleTestLatch(m_test_latch, m_previous_test);
        if (players >= 2 || bytes >= 4)
        {
          // Report 3 refuses this command only. Its parameters are already read, so the loop goes
          // on with the next command.
          writer.Put(3);
          break;
        }
        writer.Put(1);
        writer.Put(static_cast<u8>(test << 7));
        if (players == 1)
        {
          u32 word = 0;
          if (ArcadeInput::IsOperatorInputActive("Service"))
            word |= 1u << 6;
          if (ArcadeInput::IsButtonPressed(0, "Select") || ArcadeInput::IsButtonPressed(0, "Button3"))
            word |= 1u << 13;
          // Low byte first: Service appears as 0x40 in the first byte, Select or Button3 as 0x20
          // in the second. With zero players only the test byte is sent.
          for (u8 i = 0; i < bytes; i++)
            writer.Put(static_cast<u8>(word >> (8 * i)));
        }
        break;
      }

      case 0x21:
      {
        u8 slots;
        if (!reader.Read(&slots))
          return CommandResult::Abandon;
        if (slots > 2)
        {
          writer.Put(3);
          break;
        }
        UpdateCoinCounters(m_coin_counters, m_previous_coin);
        writer.Put(1);
        PutCoinCounters(writer, m_coin_counters, slots);
        break;
      }

      case 0x22:
      {
        u8 channels;
        if (!reader.Read(&channels))
          return CommandResult::Abandon;
        if (channels > 8)
        {
          writer.Put(3);
          break;
        }
        writer.Put(1);
        for (u32 channel = 0; channel < channels; channel++)
        {
          const u16 value = EMIO102Analog(channel);
          // High byte first, unlike the switch word: 0x5E00 goes out as 5E 00.
          writer.Put(static_cast<u8>(value >> 8));
          writer.Put(static_cast<u8>(value));
        }
        break;
      }

      case 0x30:
      {
        std::span<const u8> params;
        if (!reader.ReadBytes(3, &params))
          return CommandResult::Abandon;
        // Slots are numbered from 1 here. Any other number changes no counter but is still
        // acknowledged.
        if (params[0] == 1 || params[0] == 2)
        {
          u16& counter = m_coin_counters[params[0] - 1];
          counter = DecreaseCoins(counter, static_cast<u16>((params[1] << 8) | params[2]));
        }
        writer.Put(1);
        break;
      }

      case 0x32:
      {
        u8 count;
        std::span<const u8> values;
        // The count is held to the size of m_outputs before the copy. A shorter list leaves the
        // remaining outputs as they were.
        if (!reader.Read(&count) || count > m_outputs.size() || !reader.ReadBytes(count, &values))
          return CommandResult::Abandon;
        std::copy(values.begin(), values.end(), m_outputs.begin());
        writer.Put(1);
        break;
      }

      case 0x70:
      {
        static constexpr u8 ALL_SET[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        static constexpr u8 DATE[] = {0x19, 0x98, 0x04, 0x09, 0x04, 0x15, 0x11, 0x14};
        static constexpr u8 ONE_SET[] = {0xFF};
        static constexpr u8 ZEROS[] = {0x00, 0x00};
        static constexpr std::span<const u8> MAKER_REPLIES[] = {{}, ALL_SET, DATE, ONE_SET, ZEROS};
        u8 sub;
        if (!reader.Read(&sub))
          return CommandResult::Abandon;
        // Entry 0 is empty, so sub-command 0 gets the report alone. From 5 up the whole reply,
        // earlier reports included, is replaced by the unknown-command status.
        if (sub >= std::size(MAKER_REPLIES))
          return CommandResult::Unknown;
        writer.Put(1);
        writer.Put(MAKER_REPLIES[sub]);
        break;
      }

      default:
        return CommandResult::Unknown;
    }
    return CommandResult::Done;
  });
}

bool NamcoEMIO102::DoState(StateWrapper& sw)
{
  // The order and width of these fields are the saved layout, so a change here breaks existing
  // states.
  sw.Do(&m_address);
  sw.Do(&m_coin_counters[0]);
  sw.Do(&m_coin_counters[1]);
  DoLevel(sw, &m_previous_coin[0]);
  DoLevel(sw, &m_previous_coin[1]);
  sw.DoBytes(m_outputs.data(), m_outputs.size());
  DoLevel(sw, &m_test_latch);
  DoLevel(sw, &m_previous_test);
  return !sw.HasError();
}

void NamcoEMPri101::Reset()
{
  m_address = UNASSIGNED_ADDRESS;
  // Unprinted data is discarded without a callback; the callback itself stays set.
  m_print_buffer.clear();
}

Response NamcoEMPri101::ProcessPacket(std::span<const u8> frame)
{
  return RunCommandLoop(frame, EMPRI101_IDENTITY, [this](u8 command, CommandReader& reader, ReplyWriter& writer) {
    if (command != 0x72)
      return CommandResult::Unknown;

    u8 sub;
    if (!reader.Read(&sub))
      return CommandResult::Abandon;
    switch (sub)
    {
      case 1:
        m_print_buffer.clear();
        writer.Put(1);
        break;

      case 2:
      case 4:
        writer.Put(1);
        break;

      case 3:
        writer.Put(1);
        writer.Put(0x01);
        break;

      case 5:
      {
        u8 flag;
        if (!reader.Read(&flag))
          return CommandResult::Abandon;
        if (flag != 1)
        {
          writer.Put(3);
          break;
        }
        // The callback gets a view of the buffer, which is cleared right after, so it must copy
        // what it wants to keep. An empty job is acknowledged without a call.
        if (m_print_callback && !m_print_buffer.empty())
          m_print_callback(m_print_buffer);
        m_print_buffer.clear();
        writer.Put(1);
        break;
      }

      case 7:
      {
        u8 count;
        std::span<const u8> values;
        if (!reader.Read(&count) || !reader.ReadBytes(count, &values))
          return CommandResult::Abandon;
        // Tested as room left, with the first comparison guarding the subtraction. A block that
        // does not fit is refused whole and the data already held stays.
        if (m_print_buffer.size() > PRINT_BUFFER_LIMIT || PRINT_BUFFER_LIMIT - m_print_buffer.size() < count)
        {
          writer.Put(3);
          break;
        }
        m_print_buffer.insert(m_print_buffer.end(), values.begin(), values.end());
        writer.Put(1);
        break;
      }

      default:
        return CommandResult::Unknown;
    }
    return CommandResult::Done;
  });
}

// A print job larger than the printer's buffer cannot be part of a valid state.
bool NamcoEMPri101::DoState(StateWrapper& sw)
{
  sw.Do(&m_address);
  u32 length = static_cast<u32>(m_print_buffer.size());
  sw.Do(&length);
  // The length is checked before the buffer is sized from it, which bounds the allocation.
  if (sw.HasError() || length > PRINT_BUFFER_LIMIT)
    return false;
  // Loading needs the buffer at its saved size before DoBytes fills it; when saving it already has
  // that size.
  if (sw.IsReading())
    m_print_buffer.assign(length, 0);
  sw.DoBytes(m_print_buffer.data(), m_print_buffer.size());
  return !sw.HasError();
}

} // namespace Arcade::JVS
