/*
 * Turns the state of the arcade controls into the bytes the ZN boards read, where a pressed
 * control is a 0 bit and an idle or absent one a 1. Each Read function picks a bit layout from the
 * installed board's type, variant or set name, and without a board returns 0xFF. Most of the bytes
 * come from Build, which asks for up to eight controls at once, or from Clear, which drops single
 * bits. All queries go through one replaceable table, s_queries. Two functions also change the
 * board: ReadServiceInputs keeps a test switch latch, and StepAcclaimLightgun moves the gun
 * selection that the service byte reports.
 */
#include "core/arcade/sony_zn/sony_zn_inputs.h"
#include "core/arcade/sony_zn/sony_zn_board.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>

namespace SonyZN {
namespace {

InputQueries s_queries;

bool Pressed(u32 port, std::string_view name)
{
  return s_queries.is_button_pressed(port, name);
}

bool Operator(std::string_view name)
{
  return s_queries.is_operator_input_active(name);
}

// Marks a control with no name. It can't collide with a real row as long as the name table has no
// more than 255 entries.
constexpr u8 NO_ROW = 0xFF;

// A control's name with its row in the arcade input, found when the code is compiled; an empty
// name is no control, an unknown one does not compile.
struct ControlName
{
  consteval ControlName(const char* text) : name(text), row(NO_ROW)
  {
    if (name.empty())
      return;
    const auto it = std::find(ArcadeInput::DIGITAL_CONTROL_NAMES.begin(), ArcadeInput::DIGITAL_CONTROL_NAMES.end(), name);
    if (it == ArcadeInput::DIGITAL_CONTROL_NAMES.end())
      throw "unknown arcade control";
    row = static_cast<u8>(it - ArcadeInput::DIGITAL_CONTROL_NAMES.begin());
  }

  std::string_view name;
  u8 row;
};

// A control that clears its bit while pressed on its port.
struct Control
{
  u8 bit;
  u32 port;
  ControlName control;
};

// The active-low byte of the controls. The arcade input's own query answers the whole byte under
// one lock; a replaced query is asked control by control.
u8 Build(std::initializer_list<Control> controls)
{
  // Starts with nothing pressed and clears bits: with bits 0 and 4 held the result is 0xFF & ~0x01
  // & ~0x10 = 0xEE.
  u8 value = 0xFF;
  // The row numbers mean something only to the arcade input itself, so a replaced query has to be
  // asked by name.
  if (s_queries.is_button_pressed != &ArcadeInput::IsButtonPressed)
  {
    for (const Control& control : controls)
    {
      if (control.control.row != NO_ROW && Pressed(control.port, control.control.name))
        value &= static_cast<u8>(~(1u << control.bit));
    }
    return value;
  }

  std::array<ArcadeInput::ButtonQuery, 8> queries;
  std::array<u8, 8> bits;
  u32 count = 0;
  for (const Control& control : controls)
  {
    if (control.control.row != NO_ROW && count < queries.size())
    {
      queries[count] = {control.port, control.control.row};
      // Nameless controls are skipped, so a query's position can differ from its output bit. For
      // the extra buttons starting at bit 4, query 0 belongs to bit 4; this array keeps the link.
      bits[count++] = control.bit;
    }
  }
  // Bit q of the answer belongs to queries[q], whatever output bit that control has.
  const u32 pressed = ArcadeInput::ArePressed(std::span(queries.data(), count));
  for (u32 q = 0; q < count; q++)
  {
    if (pressed & (1u << q))
      value &= static_cast<u8>(~(1u << bits[q]));
  }
  return value;
}

bool PressedOn(std::string_view name, u32 port_a, u32 port_b)
{
  return Pressed(port_a, name) || Pressed(port_b, name);
}

void Clear(u8& value, u32 bit, bool pressed)
{
  if (pressed)
    value &= static_cast<u8>(~(1u << bit));
}

// Sets are matched by their exact name, so a new regional version must be added here. A Capcom set
// in none of the lists gets family 0, and its player bytes read as idle.
constexpr std::string_view FAMILY_1[] = {
  "ts2",     "ts2u",    "ts2j",    "ts2ua",    "ts2ja",   "sfex",    "sfexu",   "sfexj",   "sfexa",   "sfexp",
  "sfexpj",  "sfexpj1", "sfexpu1", "sfex2",    "sfex2u",  "sfex2u1", "sfex2a",  "sfex2h",  "sfex2j",  "sfex2p",
  "sfex2pu", "sfex2pa", "sfex2ph", "sfex2pj",  "sfex01",  "sfexp01", "sfex2s01", "sfex2p01"};
constexpr std::string_view FAMILY_2[] = {"starglad", "stargladj", "rvschool", "rvschoolu",
                                         "rvschoola", "jgakuen",   "jgakuen1"};
constexpr std::string_view FAMILY_3[] = {"plsmaswd", "plsmaswda", "stargld2", "techromn",
                                         "techromnu", "techromna", "kikaioh"};
constexpr std::string_view FAMILY_4[] = {"tgmj"};
constexpr std::string_view FAMILY_5[] = {"strider2", "strider2u", "strider2a", "shiryu2"};
constexpr std::string_view FAMILY_6[] = {"glpracr", "glpracrj"};

template<size_t N>
bool Lists(const std::string_view (&sets)[N], std::string_view name)
{
  return std::find(std::begin(sets), std::end(sets), name) != std::end(sets);
}

// The joystick, Button1 and Button2 of port p, and the given controls on bits 6 and 7.
u8 PlayerByte(u32 p, ControlName bit6, ControlName bit7)
{
  return Build({{0, p, "Up"},
                {1, p, "Down"},
                {2, p, "Left"},
                {3, p, "Right"},
                {4, p, "Button1"},
                {5, p, "Button2"},
                {6, p, bit6},
                {7, p, bit7}});
}

// Bits 4-6 (or 0-2) of the Capcom extra buttons by input family.
u8 CapcomExtra(u32 p, u8 family, u32 first_bit)
{
  // With first_bit 4, family 1 uses bits 4, 5 and 6; with 0 it uses bits 0, 1 and 2. Family 2
  // finds its Button3 here because ReadPlayerInputs leaves it out of the player byte.
  switch (family)
  {
    case 1:
      return Build({{static_cast<u8>(first_bit), p, "Button4"},
                    {static_cast<u8>(first_bit + 1), p, "Button5"},
                    {static_cast<u8>(first_bit + 2), p, "Button6"}});
    case 2:
      return Build({{static_cast<u8>(first_bit), p, "Button3"}, {static_cast<u8>(first_bit + 1), p, "Button4"}});
    case 3:
      return Build({{static_cast<u8>(first_bit), p, "Button4"}});
    default:
      return 0xFF;
  }
}

} // namespace

// Hands out the live table, so a function replaced through it affects every later read until it is
// put back.
InputQueries& GetInputQueries()
{
  return s_queries;
}

// Goes by the set name alone and does not check the board type, so callers can use it for any
// board and get 0 for sets outside the lists.
u8 GetCapcomInputFamily()
{
  const BoardState* board = GetBoardState();
  if (!board)
    return 0;
  const std::string_view name = board->setName;
  if (Lists(FAMILY_1, name))
    return 1;
  if (Lists(FAMILY_2, name))
    return 2;
  if (Lists(FAMILY_3, name))
    return 3;
  if (Lists(FAMILY_4, name))
    return 4;
  if (Lists(FAMILY_5, name))
    return 5;
  if (Lists(FAMILY_6, name))
    return 6;
  return 0;
}

u8 ReadAcclaimPlayerByte(u32 player)
{
  const BoardState* board = GetBoardState();
  if (!board)
    return 0xFF;
  // Any variant other than 0 has a single control here, Button2 of players 0 and 1 on bit 4: 0xFF
  // with bit 4 cleared is 0xEF.
  if (board->acclaimVariant != 0)
    return player < 2 && Pressed(player, "Button2") ? 0xEF : 0xFF;
  return PlayerByte(player, "Button3", "Button4");
}

u8 ReadPlayerInputs(u32 p)
{
  const BoardState* board = GetBoardState();
  if (!board)
    return 0xFF;
  switch (board->boardType)
  {
    case KIND_CAPCOM_ZN1:
    case KIND_CAPCOM_ZN2:
    {
      const u8 family = GetCapcomInputFamily();
      // Families 5 and 6 have one player, so the second player's byte stays idle whatever is
      // pressed on port 1.
      if (family == 0 || (p == 1 && (family == 5 || family == 6)))
        return 0xFF;
      // Family 2 reads Button3 from the extra byte instead, and family 6 has none.
      const bool button3 = family == 1 || family == 3 || family == 4 || family == 5;
      return PlayerByte(p, button3 ? ControlName("Button3") : ControlName(""), "");
    }
    case KIND_BUST_A_MOVE_2:
    {
      // This layout differs from PlayerByte: bit 1 is Button2 instead of Down, Button1 sits on bit
      // 4, and Start is part of the player byte.
      u8 value = Build({{0, p, "Up"}, {1, p, "Button2"}, {2, p, "Left"}, {3, p, "Right"}, {4, p, "Button1"}, {5, p, "Start"}});
      // The select controls belong to the cabinet, not to a player: SelectUp on either port shows
      // in player 0's byte and SelectDown in player 1's. Button3 counts only on its own port.
      Clear(value, 6,
            PressedOn(p == 0 ? "SelectUp" : "SelectDown", 0, 1) || Pressed(p, "Button3"));
      return value;
    }
    case KIND_ACCLAIM:
      return ReadAcclaimPlayerByte(p);
    case KIND_TIME_WARNER:
      return PlayerByte(p, "Button5", "");
    default:
    {
      // This one set needs more buttons than the player byte holds; its Button4 takes bit 7 and
      // Button5 is found in the service byte.
      const bool button4 = board->boardType == KIND_TECMO_TPS && board->setName == "1on1gov";
      return PlayerByte(p, "Button3", button4 ? ControlName("Button4") : ControlName(""));
    }
  }
}

// Reading has a side effect on one board type, where the test latch advances with the reads; that
// is why the modifiable board is fetched here.
u8 ReadServiceInputs()
{
  BoardState* board = GetInstalledBoard();
  if (!board)
    return 0xFF;
  u8 value = 0xFF;
  const bool test = Operator("Test");
  Clear(value, 1, Operator("Service"));
  if (board->boardType == KIND_BUST_A_MOVE_2)
  {
    // Turns the test button into a switch. The latch flips only when the button goes from released
    // to pressed, so holding it over many reads flips once, and the next press flips it back.
    if (test && !board->bam2PreviousTest)
      board->bam2TestLatch ^= 1;
    board->bam2PreviousTest = test;
    Clear(value, 0, board->bam2TestLatch != 0);
    return value;
  }
  Clear(value, 0, test);
  if (board->boardType == KIND_TECMO_TPS && board->setName == "1on1gov")
  {
    Clear(value, 4, Pressed(0, "Button5"));
    Clear(value, 5, Pressed(1, "Button5"));
  }
  if (board->boardType == KIND_ACCLAIM && board->acclaimVariant == 1)
  {
    // Tells the game which gun the stored position belongs to: the bit is 0 for gun 1 and 1 for
    // gun 0.
    Clear(value, 3, board->acclaimGunSelect == 1);
    // Reload pulls the trigger bit as well, so the game sees a shot from either control.
    Clear(value, 6, Pressed(0, "Trigger") || Pressed(0, "Reload"));
    Clear(value, 7, Pressed(1, "Trigger") || Pressed(1, "Reload"));
  }
  return value;
}

u8 ReadCoinInputs()
{
  const BoardState* board = GetBoardState();
  if (!board)
    return 0xFF;
  if (board->boardType == KIND_BUST_A_MOVE_2)
  {
    u8 value = 0xFF;
    Clear(value, 0, PressedOn("Enter", 0, 1));
    Clear(value, 1, PressedOn("Select", 0, 1));
    // Four coin inputs share two bits: ports 0 and 2 count as the first slot, ports 1 and 3 as the
    // second.
    Clear(value, 4, PressedOn("Coin", 0, 2));
    Clear(value, 5, PressedOn("Coin", 1, 3));
    return value;
  }
  if (board->boardType == KIND_ACCLAIM && board->acclaimVariant == 0)
  {
    // The four-player variant has a bit of its own for each player's Start and coin, so nothing is
    // shared between ports.
    return Build({{0, 0, "Start"}, {1, 1, "Start"}, {2, 2, "Start"}, {3, 3, "Start"},
                  {4, 0, "Coin"},  {5, 1, "Coin"},  {6, 2, "Coin"},  {7, 3, "Coin"}});
  }
  const u8 family = GetCapcomInputFamily();
  u8 value = 0xFF;
  Clear(value, 0, Pressed(0, "Start"));
  Clear(value, 4, PressedOn("Coin", 0, 2));
  // Family 5 has no second Start but keeps the second coin slot; family 6 has neither. Boards
  // outside the families get family 0 and therefore all four bits.
  if (family != 5 && family != 6)
    Clear(value, 1, Pressed(1, "Start"));
  if (family != 6)
    Clear(value, 5, PressedOn("Coin", 1, 3));
  return value;
}

u8 ReadExtraButtons(u32 p)
{
  const BoardState* board = GetBoardState();
  if (!board)
    return 0xFF;
  switch (board->boardType)
  {
    case KIND_EIGHTING_RAIZING:
    {
      const std::string_view name = board->setName;
      const bool bloody_roar_2 = name == "bldyror2" || name == "bldyror2u" || name == "bldyror2a" || name == "bldyror2j";
      if (!bloody_roar_2 || p != 0)
        return 0xFF;
      // Both players' Button4 share the byte read for p 0, on bits 4 and 5; the other byte stays
      // idle.
      return Build({{4, 0, "Button4"}, {5, 1, "Button4"}});
    }
    case KIND_ACCLAIM:
      // The extra bytes carry the third and fourth player: p 0 reads player 2 and p 1 reads player
      // 3.
      return board->acclaimVariant == 0 ? ReadAcclaimPlayerByte(p + 2) : 0xFF;
    case KIND_TIME_WARNER:
      if (p == 0)
        return 0xFF;
      // Only the byte for p 1 is used and it holds both players, the first on bits 0 to 2 and the
      // second on bits 4 to 6.
      return Build({{0, 0, "Button4"}, {1, 0, "Button6"}, {2, 0, "Button3"},
                    {4, 1, "Button4"}, {5, 1, "Button6"}, {6, 1, "Button3"}});
    default:
      return CapcomExtra(p, GetCapcomInputFamily(), 4);
  }
}

u8 ReadCapcomExtraButtons(u32 p)
{
  return GetBoardState() ? CapcomExtra(p, GetCapcomInputFamily(), 0) : 0xFF;
}

bool HasMahjongPanel()
{
  return s_queries.layout_has_button(0, "MahjongA");
}

u8 ReadMahjongMatrix()
{
  const BoardState* board = GetBoardState();
  if (!board)
    return 0xFF;
  // One line of the key matrix: the output latch bit that selects it, and its keys in the order of
  // the result bits. An empty key leaves its bit at 1.
  struct Row
  {
    u8 latch_bit;
    std::string_view keys[6];
  };
  static constexpr Row ROWS[] = {
    {2, {"MahjongA", "MahjongE", "MahjongI", "MahjongM", "MahjongKan", "Start"}},
    {3, {"MahjongB", "MahjongF", "MahjongJ", "MahjongN", "MahjongReach", ""}},
    {6, {"MahjongC", "MahjongG", "MahjongK", "MahjongChi", "MahjongRon", ""}},
    {7, {"MahjongD", "MahjongH", "MahjongL", "MahjongPon", "", ""}},
  };
  u8 value = 0xFF;
  for (const Row& row : ROWS)
  {
    // Selected rows are combined, so a bit is 0 if its key is held in any of them, and with no row
    // selected the byte is 0xFF. For example, a latch of 0x04 with MahjongE held gives 0xFD.
    if (!(board->outputLatch & (1u << row.latch_bit)))
      continue;
    for (u8 bit = 0; bit < 6; bit++)
      Clear(value, bit, !row.keys[bit].empty() && Pressed(0, row.keys[bit]));
  }
  return value;
}

void StepAcclaimLightgun()
{
  BoardState* board = GetInstalledBoard();
  if (!board)
    return;
  // The selection flips before any check, so the guns keep taking turns even when one is missing
  // or off screen; the stored position then stays what it was.
  board->acclaimGunSelect ^= 1;
  const ArcadeInput::LightgunState state = s_queries.get_lightgun_state();
  const auto& gun = state.players[board->acclaimGunSelect];
  if (!gun.is_lightgun || gun.offscreen)
    return;
  // Scales the 0 to 1 range to the board's coordinates: the centre, 0.5 and 0.5, becomes x 2083
  // and y 290.
  const s32 x = static_cast<s32>(std::round(std::clamp(gun.x, 0.0f, 1.0f) * 2337.0f + 914.0f));
  const s32 y = static_cast<s32>(std::round(std::clamp(gun.y, 0.0f, 1.0f) * 492.0f + 44.0f));
  // The scaled range is slightly wider than the accepted one, so the extreme edges are ignored: x
  // at 0 gives 914, below 916, and y at 1 gives 536, above 534.
  if (x >= 916 && x <= 3249 && y >= 46 && y <= 534)
    board->acclaimGunPosition = {static_cast<u16>(x), static_cast<u16>(y)};
}

} // namespace SonyZN
