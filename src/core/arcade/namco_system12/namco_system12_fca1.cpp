#include "core/arcade/namco_system12/namco_system12_fca1.h"
#include "core/arcade/arcade_input.h"
#include "core/arcade/jvs_private.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <string_view>
#include <utility>

using namespace Arcade::JVS;
using namespace Arcade::JVS::Internal;

namespace NamcoSystem12::FCA1 {

namespace {

constexpr u8 FEATURES[] = {0x01, 0x01, 0x10, 0x00, 0x02, 0x02, 0x00, 0x00, 0x03, 0x08, 0x0A, 0x00, 0x04,
                           0x02, 0x00, 0x00, 0x10, 0x10, 0x00, 0x00, 0x00};
constexpr IdentityInfo IDENTITY = {"namco ltd.;FCA-1;Ver1.00;JPN,Multipurpose + Rotary Encoder", 0x12, 0x10, 0x10,
                                   FEATURES};

constexpr std::pair<u8, std::string_view> SWITCH_BITS[] = {
  {7, "Start"},   {5, "SelectUp"}, {4, "SelectDown"}, {3, "Button4"}, {2, "Button3"},
  {1, "Enter"},   {0, "Button5"},  {8, "Button1"},    {12, "Button2"},
};

CommandResult RunCommand(State& state, u8 command, CommandReader& reader, ReplyWriter& writer)
{
  switch (command)
  {
    case 0x20:
    {
      u8 players, bytes;
      if (!reader.Read(&players) || !reader.Read(&bytes) || players > 1 || bytes > 3)
        return CommandResult::Abandon;
      const u8 test = ToggleTestSwitch(state);
      writer.Put(1);
      writer.Put(static_cast<u8>(test << 7));
      if (players == 1)
      {
        const u32 word = ReadSwitches();
        for (u8 i = 0; i < bytes; i++)
          writer.Put(static_cast<u8>(word >> (8 * i)));
      }
      return CommandResult::Done;
    }

    case 0x21:
    {
      u8 slots;
      if (!reader.Read(&slots) || slots > 2)
        return CommandResult::Abandon;
      UpdateCoinCounters(state);
      writer.Put(1);
      PutCoinCounters(writer, state.coin_counters, slots);
      return CommandResult::Done;
    }

    case 0x22:
    case 0x23:
    {
      // Analog channels rest at the centre, rotary channels at zero.
      const u8 limit = (command == 0x22) ? 8 : 2;
      const u8 high = (command == 0x22) ? 0x80 : 0x00;
      u8 channels;
      if (!reader.Read(&channels) || channels > limit)
        return CommandResult::Abandon;
      writer.Put(1);
      for (u8 i = 0; i < channels; i++)
      {
        writer.Put(high);
        writer.Put(0x00);
      }
      return CommandResult::Done;
    }

    case 0x30:
    case 0x31:
    {
      std::span<const u8> params;
      if (!reader.ReadBytes(3, &params))
        return CommandResult::Abandon;
      if (params[0] != 1 && params[0] != 2)
      {
        writer.Put(2);
        return CommandResult::Done;
      }
      u16& counter = state.coin_counters[params[0] - 1];
      const u16 amount = static_cast<u16>((params[1] << 8) | params[2]);
      counter = (command == 0x30) ? DecreaseCoins(counter, amount) : static_cast<u16>((counter + amount) & 0x3FFF);
      writer.Put(1);
      return CommandResult::Done;
    }

    case 0x32:
    {
      u8 count;
      std::span<const u8> values;
      if (!reader.Read(&count) || !reader.ReadBytes(count, &values))
        return CommandResult::Abandon;
      writer.Put(1);
      return CommandResult::Done;
    }

    case 0x70:
    {
      static constexpr u8 ACKNOWLEDGE[] = {0x01};
      static constexpr u8 ALL_SET[] = {0xFF, 0xFF};
      static constexpr u8 DATE[] = {0x19, 0x98, 0x10, 0x26, 0x12, 0x00, 0x00, 0x00};
      u8 sub;
      if (!reader.Read(&sub))
        return CommandResult::Abandon;
      std::span<const u8> reply;
      switch (sub)
      {
        case 0x18:
        {
          std::span<const u8> params;
          if (!reader.ReadBytes(4, &params))
            return CommandResult::Abandon;
          reply = ACKNOWLEDGE;
          break;
        }
        case 0x04:
          reply = ALL_SET;
          break;
        case 0x02:
          reply = DATE;
          break;
        default:
          writer.Put(2);
          return CommandResult::Done;
      }
      writer.Put(1);
      writer.Put(reply);
      return CommandResult::Done;
    }

    case 0xF0:
    {
      u8 parameter;
      if (!reader.Read(&parameter))
        return CommandResult::Abandon;
      if (parameter == 0xD9)
        writer.SetReset();
      return CommandResult::EndSilently;
    }

    case 0xF1:
    {
      u8 address;
      if (!reader.Read(&address) || state.address != UNASSIGNED_ADDRESS)
        return CommandResult::Abandon;
      state.address = address;
      writer.SetAddressed();
      writer.Put(1);
      return CommandResult::Done;
    }

    default:
      if (state.logged_unsupported < MAX_LOGGED_UNSUPPORTED)
      {
        state.logged_unsupported++;
        Log::WriteFormattedWithFunction("NamcoSystem12", "ProcessPacket", LOGLEVEL::Warning,
                                        "System12 FCA10 unsupported JVS command 0x{:02X}", command);
      }
      return CommandResult::Unknown;
  }
}

} // namespace

void Reset(State& state)
{
  state.address = UNASSIGNED_ADDRESS;
  state.coin_counters = {};
  state.previous_coin = {};
  state.logged_unsupported = 0;
}

u16 ReadSwitches()
{
  u16 word = ArcadeInput::IsOperatorInputActive("Service") ? (1u << 6) : 0;
  for (const auto& [bit, name] : SWITCH_BITS)
  {
    if (ArcadeInput::IsButtonPressed(0, name))
      word |= static_cast<u16>(1u << bit);
  }
  return word;
}

u8 ToggleTestSwitch(State& state)
{
  if (state.toggle_mode == 1)
    return ToggleTestLatch(state.test_latch, state.previous_test);
  state.previous_test = ArcadeInput::IsOperatorInputActive("Test") ? 1 : 0;
  return state.previous_test;
}

void UpdateCoinCounters(State& state)
{
  Arcade::JVS::Internal::UpdateCoinCounters(state.coin_counters, state.previous_coin);
}

Response ProcessPacket(State& state, std::span<const u8> frame)
{
  if (!FrameIsValid(frame) || (frame[0] != BROADCAST_ADDRESS && frame[0] != state.address))
    return {};
  return RunCommandLoop(frame, IDENTITY, [&state](u8 command, CommandReader& reader, ReplyWriter& writer) {
    return RunCommand(state, command, reader, writer);
  });
}

bool DoState(State& state, StateWrapper& sw)
{
  using Arcade::JVS::Internal::DoLevel;
  DoLevel(sw, &state.test_latch);
  DoLevel(sw, &state.previous_test);
  sw.Do(&state.address);
  sw.Do(&state.coin_counters[0]);
  sw.Do(&state.coin_counters[1]);
  DoLevel(sw, &state.previous_coin[0]);
  DoLevel(sw, &state.previous_coin[1]);
  return !sw.HasError();
}

} // namespace NamcoSystem12::FCA1
