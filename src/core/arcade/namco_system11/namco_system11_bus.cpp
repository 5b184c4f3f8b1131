// What the System 11 main CPU sees of the board (the banked ROM, the gun interface and the ROM bank
// registers) and how the cabinet's controls reach the C76's input registers and converters.
#include "core/arcade/arcade_input.h"
#include "core/arcade/namco_system11/namco_system11_board.h"
#include "core/arcade_output.h"
#include "core/expansion_windows.h"
#include "core/settings.h"

#include "common/log.h"

#include <algorithm>
#include <array>
#include <cmath>

// Serves reads and writes from both processors against the single board record, and with no board
// running it ignores writes and reads as idle values. ROM bank writes store page numbers in that
// record, combining the value with an upper-bank setting written beforehand. Gun writes are
// compared with the last byte so that just the changed outputs are sent on. Control reads pick a
// bit table by the content's input layout and clear the bit of each held control, while the analog
// channels get closures chosen once per layout.
LOG_CHANNEL(NamcoSystem11);

namespace NamcoSystem11 {
namespace {

constexpr u32 ALL_ONES = 0xFFFFFFFFu;
constexpr u32 GUN_REGISTERS = 0x780000;
constexpr u32 GUN_REGISTERS_SIZE = 16;
constexpr u32 GUN_INTERFACE = 0x788000;
constexpr u32 ROM8_BANK_FIRST = 0x10020;
constexpr u32 ROM8_UPPER_BANK = 0x80000;
constexpr u8 C443_UPPER_BANK = 16;
constexpr std::string_view GUN_SOURCE = "Namco System 11 GUN I/F";

struct GunOutput
{
  u8 bit;
  std::string_view name;
};
constexpr std::array<GunOutput, 4> GUN_OUTPUTS = {{{3, "led0"}, {2, "led1"}, {1, "recoil0"}, {0, "recoil1"}}};

// One control of a register: its bit, clear while the player's named control is held.
struct ControlBit
{
  u8 bit;
  std::string_view name;
};
// Bits absent from a table stay 1, so a layout that lacks a control reads it as released.
// TEKKEN_PLAYER, for example, has no bit 6.
constexpr std::array<ControlBit, 8> STANDARD_PLAYER = {{{0, "Right"},
                                                        {1, "Left"},
                                                        {2, "Down"},
                                                        {3, "Up"},
                                                        {4, "Button1"},
                                                        {5, "Button2"},
                                                        {6, "Button3"},
                                                        {7, "Start"}}};
constexpr std::array<ControlBit, 7> TEKKEN_PLAYER = {
  {{0, "Right"}, {1, "Left"}, {2, "Down"}, {3, "Up"}, {4, "Button1"}, {5, "Button2"}, {7, "Start"}}};
constexpr std::array<ControlBit, 5> MY_ANGEL3_PLAYER = {
  {{0, "Button4"}, {1, "Button3"}, {2, "Button2"}, {3, "Button1"}, {7, "Start"}}};
constexpr std::array<ControlBit, 2> POINT_BLANK2_PLAYER = {{{4, "Trigger"}, {7, "Start"}}};
// These are player 2's extra buttons; player 1's counterparts arrive through the converter
// channels set up in GetADReader.
constexpr std::array<ControlBit, 2> TEKKEN_EXTRA = {{{4, "Button3"}, {5, "Button4"}}};
constexpr std::array<ControlBit, 1> SOUL_EDGE_EXTRA = {{{4, "Button4"}}};
constexpr std::array<ControlBit, 1> POCKET_RACER_EXTRA = {{{3, "View"}}};

// The player 3 controls of the Standard layout's converter channels 0-7.
constexpr std::array<std::string_view, 8> STANDARD_AD_CONTROLS = {"Button3", "Button2", "Button1", "Right",
                                                                  "Left",    "Down",    "Up",      "Start"};

InputLayout GetLayout()
{
  const BoardState* board = GetBoard();
  return board ? board->content.input_layout : InputLayout::Standard;
}

// Players count from 1, input ports from 0.
u8 ReadControls(u32 player, std::span<const ControlBit> controls)
{
  u8 value = 0xFF;
  for (const ControlBit& control : controls)
  {
    if (ArcadeInput::IsButtonPressed(player - 1, control.name))
      value &= static_cast<u8>(~(1u << control.bit));
  }
  return value;
}

// Presents a digital switch as a converter reading, with the same active-low sense as the
// registers: 0 while held, 0xFF when released.
u16 ReadSwitchChannel(u32 player, std::string_view name)
{
  return ArcadeInput::IsButtonPressed(player - 1, name) ? 0 : 0xFF;
}

// Clamps the input to 0-1, then maps it linearly to base through base + span; adding 0.5 before
// truncating rounds to the nearest integer for the non-negative ranges used here.
u16 ScaleAxis(float value, float span, float base)
{
  return static_cast<u16>(std::trunc(std::clamp(value, 0.0f, 1.0f) * span + base + 0.5f));
}

// Gives 216 at one edge and 903 at the other; 0.5 becomes 343.5 + 216 + 0.5 = 560.
u16 GunX(float x)
{
  return ScaleAxis(x, 687.0f, 216.0f);
}
// Runs from 44 to 283.
u16 GunY(float y)
{
  return ScaleAxis(y, 239.0f, 44.0f);
}

void PublishGunOutputs(BoardState& board, u8 value)
{
  for (const GunOutput& output : GUN_OUTPUTS)
  {
    const u8 mask = static_cast<u8>(1u << output.bit);
    // The XOR leaves a 1 where the bit differs from the previous byte. Until a first byte has been
    // stored there is nothing to compare with, so all four outputs are sent.
    if (board.gun_outputs_valid && ((board.gun_outputs ^ value) & mask) == 0)
      continue;
    // The outputs are active low: going from 0x0F to 0x07 sends just led0, with value 1.
    Arcade::Output::SetValue(output.name, (value & mask) ? 0 : 1, GUN_SOURCE);
  }
}

} // namespace

u32 ReadGunRegisters(u32 width, u32 offset)
{
  const ArcadeInput::LightgunState guns = ArcadeInput::GetLightgunState();
  // Each gun takes four halfwords: X, one left at zero, Y and Y + 1. A 4-byte read at 0x780004
  // therefore returns gun 0's Y in the low half and Y + 1 in the high half.
  std::array<u16, GUN_REGISTERS_SIZE / 2> words = {};
  for (u32 gun = 0; gun < 2; gun++)
  {
    const u16 y = GunY(guns.players[gun].y);
    words[gun * 4 + 0] = GunX(guns.players[gun].x);
    words[gun * 4 + 2] = y;
    words[gun * 4 + 3] = static_cast<u16>(y + 1);
  }
  u32 value = 0;
  for (u32 i = 0; i < width; i++)
  {
    // An offset below the register block wraps to a huge unsigned number, so the one bound check
    // rejects both sides and such bytes read as 0.
    const u32 byte = offset - GUN_REGISTERS + i;
    if (byte < GUN_REGISTERS_SIZE)
      value |= static_cast<u32>((words[byte / 2] >> ((byte & 1) * 8)) & 0xFF) << (i * 8);
  }
  return value;
}

u32 ReadEXP1(u32 width, u32 offset)
{
  return GetBoard() ? Bus::ReadNamcoSystem11EXP1(width, offset) : ALL_ONES;
}

void WriteROM8Bank(u32 width, u32 offset, u32 value)
{
  BoardState* board = GetBoard();
  if (!board)
    return;
  if (width != 2 || (offset & 1) || offset < ROM8_BANK_FIRST)
  {
    DEV_LOG("System 11 ROM8 bank write with unsupported width/address: width={} offset=0x{:X} value=0x{:08X}.",
            width, offset, value);
    return;
  }
  // Eight halfword registers select the eight entries; the mask makes higher offsets repeat them,
  // so 0x10030 lands on entry 0 again.
  const u32 index = ((offset - ROM8_BANK_FIRST) / 2) & 7;
  // Value bits 6-7 move down to sit above the low bits, giving pages 0-31 with the C443 and 0-15
  // without. Writing 0xC1 gives 0x19, or 0x09 when the upper bank is 16, and 0x0D without the
  // C443. The upper bank is folded in now, so changing it later leaves stored entries as they are.
  const u32 page = board->content.c443 ? (((value & 7) | ((value >> 3) & 0x18)) ^ board->rom_upper_bank) :
                                         ((value & 3) | ((value >> 4) & 0xC));
  board->rom_bank[index] = static_cast<u8>(page);
}

void WriteROM8UpperBank(u32 width, u32 offset, u32 value)
{
  BoardState* board = GetBoard();
  if (!board)
    return;
  if (!board->content.c443)
  {
    DEV_LOG("System 11 ROM8(64) upper-bank write on non-C443 game: offset=0x{:X} value=0x{:08X}.", offset, value);
    return;
  }
  if (width == 1 || (width == 2 && !(offset & 1)))
  {
    // The address alone decides and the value is ignored: a halfword at 0x80000 selects 0, one at
    // 0x80002 selects 16.
    board->rom_upper_bank = ((offset & 0x80002) == ROM8_UPPER_BANK) ? 0 : C443_UPPER_BANK;
    return;
  }
  if (width == 4)
  {
    // Ends in the same state as halfword writes to 0x80000 and then 0x80002, where the second one
    // wins.
    if (offset == ROM8_UPPER_BANK)
      board->rom_upper_bank = C443_UPPER_BANK;
    else
      DEV_LOG("System 11 ROM8(64) upper-bank word write at unsupported address: offset=0x{:X}.", offset);
    return;
  }
  DEV_LOG("System 11 ROM8(64) upper-bank write with unsupported width/address: width={} offset=0x{:X}.", width,
          offset);
}

void WriteGunInterface(u32 offset, u32 value)
{
  BoardState* board = GetBoard();
  if (!board || !board->content.gun_interface || offset != GUN_INTERFACE)
    return;
  const u8 outputs = static_cast<u8>(value);
  // Must run before the new byte is stored, since it compares against the old one.
  PublishGunOutputs(*board, outputs);
  board->gun_outputs = outputs;
  board->gun_outputs_valid = true;
}

u8 ReadExtraInputs()
{
  switch (GetLayout())
  {
    case InputLayout::Tekken:
      return ReadControls(2, TEKKEN_EXTRA);
    case InputLayout::SoulEdge:
      return ReadControls(2, SOUL_EDGE_EXTRA);
    case InputLayout::PocketRacer:
      return ReadControls(1, POCKET_RACER_EXTRA);
    case InputLayout::MyAngel3:
    case InputLayout::PointBlank2:
      return 0xFF;
    default:
      // The remaining layouts have player 4 on this register, through the same table as the other
      // players.
      return ReadPlayerInputs(4);
  }
}

u8 ReadSystemInputs()
{
  BoardState* board = GetBoard();
  if (board)
  {
    // Reading this register has a side effect: each press seen here flips the latch once, and
    // holding the switch does nothing more. The test bit therefore stays on after release until
    // the next press.
    const bool test = ArcadeInput::IsOperatorInputActive("Test");
    if (test && !board->test_switch_previous)
      board->test_switch_latch = !board->test_switch_latch;
    board->test_switch_previous = test;
  }

  const InputLayout layout = GetLayout();
  const bool four_coins = (layout == InputLayout::Standard || layout == InputLayout::PointBlank2);
  const struct
  {
    u8 bit;
    bool cleared;
  } bits[] = {
    {7, ArcadeInput::IsOperatorInputActive("Service")},
    {6, board && board->test_switch_latch},
    {5, ArcadeInput::IsButtonPressed(0, "Coin")},
    {4, layout != InputLayout::PocketRacer && ArcadeInput::IsButtonPressed(1, "Coin")},
    {3, four_coins && ArcadeInput::IsButtonPressed(2, "Coin")},
    {2, four_coins && ArcadeInput::IsButtonPressed(3, "Coin")},
    {1, g_settings.arcade_namco_system11_dip_test},
    {0, g_settings.arcade_namco_system11_dip_freeze},
  };
  // Service and the first coin held together clear bits 7 and 5, giving 0x5F if nothing else is
  // active.
  u8 value = 0xFF;
  for (const auto& b : bits)
  {
    if (b.cleared)
      value &= static_cast<u8>(~(1u << b.bit));
  }
  return value;
}

u8 ReadPlayerInputs(u32 player)
{
  switch (GetLayout())
  {
    case InputLayout::PointBlank2:
      return ReadControls(player, POINT_BLANK2_PLAYER);
    case InputLayout::PocketRacer:
      return 0xFF;
    case InputLayout::MyAngel3:
      return ReadControls(player, MY_ANGEL3_PLAYER);
    case InputLayout::Tekken:
      return ReadControls(player, TEKKEN_PLAYER);
    default:
      return ReadControls(player, STANDARD_PLAYER);
  }
}

// The layout is fixed when the reader is made, while the control itself is sampled on each call.
M37710::ADCallback GetADReader(InputLayout layout, u32 channel)
{
  switch (layout)
  {
    case InputLayout::Standard:
      if (channel < STANDARD_AD_CONTROLS.size())
        return [name = STANDARD_AD_CONTROLS[channel]]() { return ReadSwitchChannel(3, name); };
      break;
    case InputLayout::Tekken:
      if (channel == 1)
        return [] { return ReadSwitchChannel(1, "Button4"); };
      if (channel == 2)
        return [] { return ReadSwitchChannel(1, "Button3"); };
      break;
    case InputLayout::SoulEdge:
      if (channel == 2)
        return [] { return ReadSwitchChannel(1, "Button4"); };
      break;
    case InputLayout::PocketRacer:
      if (channel == 0)
        return [] { return static_cast<u16>(256 - ScaleAxis(ArcadeInput::GetAxisValue(0, "Steering"), 144.0f, 56.0f)); };
      if (channel == 1)
        return [] { return static_cast<u16>(127 - ScaleAxis(ArcadeInput::GetAxisValue(0, "Accelerator"), 127.0f, 0.0f)); };
      break;
    default:
      break;
  }
  // Channels without a control read as a released switch, so callers get a usable reader for any
  // channel number.
  return [] { return u16{0xFF}; };
}

} // namespace NamcoSystem11
