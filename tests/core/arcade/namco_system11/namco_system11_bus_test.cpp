/*
 * Checks what the main CPU sees at the board's registers: banked ROM windows, the C443 upper bank,
 * the gun interface, and the switch and converter inputs. Tests boot a board, place values in the
 * global input state, the settings or the bank registers, and read them back through the bus or
 * the board's own functions. Inputs, settings and the output registry are global and outlive a
 * board, so they are cleared around each test. A changed input layout needs a new boot, because
 * the layout belongs to the board's content.
 */
#include "namco_system11_fixture.h"

#include "core/arcade/arcade_input_private.h"
#include "core/arcade_output.h"
#include "core/arcade_output_private.h"
#include "core/settings.h"

#include "common/state_wrapper.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <map>

using Bus::MemoryAccessSize;
using NamcoSystem11::InputLayout;

namespace {

constexpr u32 EXP1 = 0x1F000000;
// Eight 16-bit registers, two bytes apart: register 3 is at offset 6 and register 7 at offset 14.
constexpr u32 BANK_REGISTERS = 0x1FA10020;

class NamcoSystem11BusTest : public NamcoSystem11Fixture
{
protected:
  // The base fixture goes first, then inputs and outputs left by other tests are dropped.
  void SetUp() override
  {
    NamcoSystem11Fixture::SetUp();
    ClearInputs();
    Arcade::Output::Shutdown();
  }
  // Mirrors SetUp, with the base fixture last. The DIP settings are global and would otherwise
  // reach later tests.
  void TearDown() override
  {
    ClearInputs();
    g_settings.arcade_namco_system11_dip_test = false;
    g_settings.arcade_namco_system11_dip_freeze = false;
    Arcade::Output::Shutdown();
    NamcoSystem11Fixture::TearDown();
  }

  static void ClearInputs()
  {
    for (ArcadeInput::PortState& port : ArcadeInput::g_input_state.ports)
      port = ArcadeInput::PortState();
    ArcadeInput::g_input_state.operator_holds = {};
  }
  // Writes straight into the input state, so the change is seen at the next register read. The
  // control name must exist in the digital table, since the lookup result is dereferenced at once.
  static void Hold(u32 port, std::string_view control, bool held = true)
  {
    ArcadeInput::g_input_state.ports[port].holds[*ArcadeInput::FindDigitalRow(control)] = held ? 1 : 0;
  }
  static void HoldOperator(ArcadeInput::OperatorControl control, bool held)
  {
    ArcadeInput::g_input_state.operator_holds[static_cast<size_t>(control)] = held ? 1 : 0;
  }

  // Can be called again within a test; the new board then replaces the running one. A failed boot
  // ends only this helper, not the test.
  void Boot(NamcoSystem11Game game = {}) { ASSERT_TRUE(NamcoSystem11::Initialize(MakeContent(game), nullptr)); }

  // The published gun outputs since the registry was last cleared, by name.
  static std::map<std::string, s32> GunOutputs()
  {
    // Keyed by name, so tests can compare the whole set at once and an additional output fails the
    // comparison.
    std::map<std::string, s32> outputs;
    for (const Arcade::Output::OutputEntry& entry : Arcade::Output::TakeSnapshot().entries)
    {
      EXPECT_EQ(entry.source, "Namco System 11 GUN I/F");
      outputs[entry.name] = entry.value;
    }
    return outputs;
  }
};

TEST_F(NamcoSystem11BusTest, BankedReads)
{
  Boot();
  struct Case
  {
    u8 page; // bank register 0
    MemoryAccessSize size;
    u32 offset;
    u32 expected;
  };
  // The first byte of each 1 MiB page holds the page's number and the bytes after it are zero, so
  // a read at offset 0 names the page that is mapped. Page 15 is the last one on this board; a
  // page beyond it reads as all ones at full width, even for a byte.
  const std::vector<Case> cases = {
    {13, MemoryAccessSize::Byte, 0, 13},
    {13, MemoryAccessSize::Word, 0, 13},
    {15, MemoryAccessSize::HalfWord, 0xFFFFE, 0},
    {15, MemoryAccessSize::Word, 0xFFFFC, 0},
    {31, MemoryAccessSize::Byte, 0, 0xFFFFFFFF}, // beyond a 16 MiB board
  };
  for (const Case& c : cases)
  {
    Board().rom_bank[0] = c.page;
    EXPECT_EQ(Read(c.size, EXP1 + c.offset), c.expected) << unsigned{c.page} << " " << c.offset;
  }
  // A 4-byte read of the last 2 bytes runs past the board.
  EXPECT_EQ(NamcoSystem11::ReadEXP1(4, 0xFFFFE), 0xFFFFFFFFu);
  // A width of 3 is not supported, and 0x800000 is the first offset behind the eight 1 MiB
  // windows. Both give all ones.
  EXPECT_EQ(NamcoSystem11::ReadEXP1(3, 0), 0xFFFFFFFFu);
  EXPECT_EQ(NamcoSystem11::ReadEXP1(1, 0x800000), 0xFFFFFFFFu);

  // Window i shows the page of bank register i.
  Board().content.banked[(5u << 20) + 0x1234] = 0xAB;
  Write(MemoryAccessSize::HalfWord, BANK_REGISTERS + 6, 0x0041); // register 3: page (1 | 4) = 5
  EXPECT_EQ(Board().rom_bank[3], 5u);
  EXPECT_EQ(Read(MemoryAccessSize::Byte, EXP1 + 0x301234), 0xABu);
  // Bits 0-1 give 3 and bits 6-7 give 12, together page 15. The other set bits of 0xFFC3 have no
  // effect.
  Write(MemoryAccessSize::HalfWord, BANK_REGISTERS + 14, 0xFFC3);
  EXPECT_EQ(Board().rom_bank[7], 15u);

  TestSupport::LogRecorder log;
  // Bank registers take halfword writes only; a byte write is logged and the page stays 0.
  Write(MemoryAccessSize::Byte, BANK_REGISTERS + 2, 0x01);
  EXPECT_EQ(Board().rom_bank[1], 0u);
  EXPECT_TRUE(log.Contains("System 11 ROM8 bank write with unsupported width/address: width=1 offset=0x10022 "
                           "value=0x00000001."));
  Write(MemoryAccessSize::Word, 0x1F080000, 0);
  EXPECT_TRUE(log.Contains("System 11 ROM8(64) upper-bank write on non-C443 game: offset=0x80000 value=0x00000000."));
  EXPECT_EQ(Board().rom_upper_bank, 0u);

  NamcoSystem11::Shutdown();
  EXPECT_EQ(NamcoSystem11::ReadEXP1(1, 0), 0xFFFFFFFFu);
}

TEST_F(NamcoSystem11BusTest, C443UpperBankFoldsIntoLaterBankWrites)
{
  Boot({.c443 = true});
  struct Case
  {
    MemoryAccessSize size;
    u32 address;
    u8 upper_bank;
  };
  // The value written is 0 in every case, so the address and width alone decide. The order matters
  // as well: the expected bank alternates between 16 and 0, so each write has to change what the
  // one before it left.
  const std::vector<Case> cases = {
    {MemoryAccessSize::HalfWord, 0x1F080002, 16},
    {MemoryAccessSize::Byte, 0x1F080001, 0},
    {MemoryAccessSize::Byte, 0x1F080003, 16},
    {MemoryAccessSize::HalfWord, 0x1F080000, 0},
    {MemoryAccessSize::Word, 0x1F080000, 16}, // a word write sets the upper bank, not 0
  };
  for (const Case& c : cases)
  {
    Write(c.size, c.address, 0);
    EXPECT_EQ(Board().rom_upper_bank, c.upper_bank) << c.address;
  }

  // Selects upper bank 16 before the page write. The bank is mixed in at the moment a page
  // register is written, not when the ROM is read.
  Write(MemoryAccessSize::HalfWord, 0x1F080002, 0);
  Write(MemoryAccessSize::HalfWord, BANK_REGISTERS, 0x0041);
  EXPECT_EQ(Board().rom_bank[0], 25u); // (1 | 8) ^ 16
  EXPECT_EQ(Read(MemoryAccessSize::Byte, EXP1), 25u);
  Write(MemoryAccessSize::Byte, 0x1F080000, 0);
  EXPECT_EQ(Board().rom_bank[0], 25u) << "pages already selected keep their value";
  // The upper bank is 0 by now: bits 0-2 give 7 and bits 6-7 give 24, together 31.
  Write(MemoryAccessSize::HalfWord, BANK_REGISTERS, 0x00C7);
  EXPECT_EQ(Board().rom_bank[0], 31u);
  EXPECT_EQ(Read(MemoryAccessSize::Byte, EXP1), 31u);

  TestSupport::LogRecorder log;
  // Called directly with offsets that do not suit the width. Both leave the upper bank at 0, and
  // comparing the full list shows that each logs exactly one message.
  NamcoSystem11::WriteROM8UpperBank(4, 0x80002, 0);
  NamcoSystem11::WriteROM8UpperBank(2, 0x80001, 0);
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{
              "System 11 ROM8(64) upper-bank word write at unsupported address: offset=0x80002.",
              "System 11 ROM8(64) upper-bank write with unsupported width/address: width=2 offset=0x80001."}));
  EXPECT_EQ(Board().rom_upper_bank, 0u);
}

TEST_F(NamcoSystem11BusTest, GunPositionRegisters)
{
  Boot({.c443 = true, .gun_interface = true});
  struct Case
  {
    float position;
    u16 x;
    u16 y;
    u16 x2; // gun 2 at 1 - position
  };
  // Position 0 to 1 maps to X 216-903 and Y 44-283, rounded to the nearest: the centre is 559.5
  // and 163.5, read as 560 and 164. Positions outside the range are clamped to its ends.
  const std::vector<Case> cases = {{0.0f, 216, 44, 903}, {0.5f, 560, 164, 560}, {1.0f, 903, 283, 216},
                                   {-0.5f, 216, 44, 903}, {1.5f, 903, 283, 216}};
  for (const Case& c : cases)
  {
    ArcadeInput::g_input_state.ports[0].gun_x = c.position;
    ArcadeInput::g_input_state.ports[0].gun_y = c.position;
    // Mirrored, so that mixing up the two guns' X values shows everywhere but at the centre.
    ArcadeInput::g_input_state.ports[1].gun_x = 1.0f - c.position;
    ArcadeInput::g_input_state.ports[1].gun_y = c.position;
    EXPECT_EQ(Read(MemoryAccessSize::Word, EXP1 + 0x780000), c.x) << c.position;
    // Y is in the low half and Y + 1 in the high half; the centre reads 164 with 165 above it.
    EXPECT_EQ(Read(MemoryAccessSize::Word, EXP1 + 0x780004), c.y | ((c.y + 1u) << 16)) << c.position;
    EXPECT_EQ(Read(MemoryAccessSize::HalfWord, EXP1 + 0x780008), c.x2) << c.position;
    EXPECT_EQ(Read(MemoryAccessSize::Byte, EXP1 + 0x78000A), 0u);
    EXPECT_EQ(NamcoSystem11::ReadEXP1(4, 0x78000E), c.y + 1u) << "gun 2's Y + 1, then nothing";
  }
  // Without the gun interface the same offsets are banked ROM.
  Boot();
  // Offset 0x780000 lies in window 7. Its page is 0 after the boot, and this part of the ROM is
  // zero.
  EXPECT_EQ(Read(MemoryAccessSize::Word, EXP1 + 0x780000), 0u);
  Board().rom_bank[7] = 31;
  EXPECT_EQ(Read(MemoryAccessSize::Word, EXP1 + 0x780000), 0xFFFFFFFFu);
}

TEST_F(NamcoSystem11BusTest, GunOutputsPublishChangesOnly)
{
  Boot({.c443 = true, .gun_interface = true});
  // The first write after a boot publishes all four outputs, even those that are 0.
  Write(MemoryAccessSize::Word, EXP1 + 0x788000, 0x0A);
  EXPECT_EQ(GunOutputs(), (std::map<std::string, s32>{{"led0", 0}, {"led1", 1}, {"recoil0", 0}, {"recoil1", 1}}));

  // Empties the registry only; the board still remembers the last value it published.
  Arcade::Output::Shutdown();
  Write(MemoryAccessSize::Word, EXP1 + 0x788000, 0x0A);
  EXPECT_TRUE(GunOutputs().empty()) << "the same value publishes nothing";
  // Only bit 0 changes from 0x0A to 0x0B, and setting it turns recoil1 off. The other outputs keep
  // their value and are not published.
  Write(MemoryAccessSize::Byte, EXP1 + 0x788000, 0x0B);
  EXPECT_EQ(GunOutputs(), (std::map<std::string, s32>{{"recoil1", 0}}));
  NamcoSystem11::WriteGunInterface(0x788002, 0);
  EXPECT_EQ(Board().gun_outputs, 0x0Bu) << "other offsets are ignored";

  std::vector<u8> state(0x40000);
  {
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
    ASSERT_TRUE(NamcoSystem11::DoState(sw));
  }
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(NamcoSystem11::DoState(sw));
  Arcade::Output::Shutdown();
  // The value is the same as before the save, yet everything is published again, because loading a
  // state makes the board forget what it has sent.
  Write(MemoryAccessSize::Word, EXP1 + 0x788000, 0x0B);
  EXPECT_EQ(GunOutputs(), (std::map<std::string, s32>{{"led0", 0}, {"led1", 1}, {"recoil0", 0}, {"recoil1", 0}}));
}

TEST_F(NamcoSystem11BusTest, InputRegistersPerLayout)
{
  enum Register
  {
    EXTRA,
    SYSTEM,
    PLAYER1,
    PLAYER2,
  };
  struct Case
  {
    InputLayout layout;
    Register reg;
    u32 port;
    std::string_view control;
    u8 expected;
  };
  // Inputs are active low, so a held control clears its bit: 0xFE is bit 0, 0x7F bit 7. Rows that
  // expect 0xFF hold a control which the layout does not route to that register. Tekken, for one,
  // has Button3 of port 1 at bit 4 of the extra register, where SoulEdge has Button4.
  const std::vector<Case> cases = {
    {InputLayout::Standard, PLAYER1, 0, "Right", 0xFE},
    {InputLayout::Standard, PLAYER1, 0, "Button3", 0xBF},
    {InputLayout::Standard, PLAYER1, 0, "Start", 0x7F},
    {InputLayout::Standard, PLAYER2, 1, "Up", 0xF7},
    {InputLayout::Standard, PLAYER2, 0, "Up", 0xFF},
    {InputLayout::Standard, EXTRA, 3, "Button1", 0xEF},
    {InputLayout::Standard, SYSTEM, 0, "Coin", 0xDF},
    {InputLayout::Standard, SYSTEM, 1, "Coin", 0xEF},
    {InputLayout::Standard, SYSTEM, 2, "Coin", 0xF7},
    {InputLayout::Standard, SYSTEM, 3, "Coin", 0xFB},
    {InputLayout::Tekken, PLAYER1, 0, "Button3", 0xFF},
    {InputLayout::Tekken, PLAYER1, 0, "Button2", 0xDF},
    {InputLayout::Tekken, PLAYER2, 1, "Left", 0xFD},
    {InputLayout::Tekken, EXTRA, 1, "Button3", 0xEF},
    {InputLayout::Tekken, EXTRA, 1, "Button4", 0xDF},
    {InputLayout::Tekken, SYSTEM, 1, "Coin", 0xEF},
    {InputLayout::Tekken, SYSTEM, 2, "Coin", 0xFF},
    {InputLayout::SoulEdge, PLAYER1, 0, "Button3", 0xBF},
    {InputLayout::SoulEdge, EXTRA, 1, "Button4", 0xEF},
    {InputLayout::SoulEdge, EXTRA, 1, "Button3", 0xFF},
    {InputLayout::SoulEdge, SYSTEM, 3, "Coin", 0xFF},
    {InputLayout::PocketRacer, PLAYER1, 0, "Start", 0xFF},
    {InputLayout::PocketRacer, EXTRA, 0, "View", 0xF7},
    {InputLayout::PocketRacer, SYSTEM, 0, "Coin", 0xDF},
    {InputLayout::PocketRacer, SYSTEM, 1, "Coin", 0xFF},
    {InputLayout::MyAngel3, PLAYER1, 0, "Button4", 0xFE},
    {InputLayout::MyAngel3, PLAYER2, 1, "Button1", 0xF7},
    {InputLayout::MyAngel3, PLAYER1, 0, "Right", 0xFF},
    {InputLayout::MyAngel3, EXTRA, 3, "Button1", 0xFF},
    {InputLayout::MyAngel3, SYSTEM, 2, "Coin", 0xFF},
    {InputLayout::PointBlank2, PLAYER1, 0, "Trigger", 0xEF},
    {InputLayout::PointBlank2, PLAYER2, 1, "Start", 0x7F},
    {InputLayout::PointBlank2, SYSTEM, 3, "Coin", 0xFB},
    {InputLayout::PointBlank2, EXTRA, 3, "Trigger", 0xFF},
  };
  const auto read = [](Register reg) {
    switch (reg)
    {
      case EXTRA:
        return NamcoSystem11::ReadExtraInputs();
      case SYSTEM:
        return NamcoSystem11::ReadSystemInputs();
      case PLAYER1:
        return NamcoSystem11::ReadPlayerInputs(1);
      default:
        return NamcoSystem11::ReadPlayerInputs(2);
    }
  };
  // The rows are grouped by layout, so a new board is booted only when the layout changes.
  std::optional<InputLayout> booted;
  for (const Case& c : cases)
  {
    if (booted != c.layout)
      Boot({.layout = c.layout, .c443 = c.layout == InputLayout::PointBlank2});
    booted = c.layout;
    // The idle read shows that the control of the previous row has been let go and that the
    // cleared bit comes from this one.
    EXPECT_EQ(read(c.reg), 0xFFu);
    Hold(c.port, c.control);
    EXPECT_EQ(read(c.reg), c.expected) << static_cast<int>(c.layout) << " " << c.reg << " " << c.control;
    Hold(c.port, c.control, false);
  }

  // Without a board every layout reads as Standard.
  NamcoSystem11::Shutdown();
  // Player 2's Button3 clears bit 6 in the Standard layout, which tells it apart from Tekken,
  // where player 1's Button3 has no bit in the player register.
  Hold(1, "Button3");
  EXPECT_EQ(NamcoSystem11::ReadPlayerInputs(2), 0xBFu);
}

TEST_F(NamcoSystem11BusTest, SystemRegisterServiceTestAndDIPs)
{
  Boot();
  EXPECT_EQ(NamcoSystem11::ReadSystemInputs(), 0xFFu);
  HoldOperator(ArcadeInput::OperatorControl::Service, true);
  EXPECT_EQ(NamcoSystem11::ReadSystemInputs(), 0x7Fu);
  HoldOperator(ArcadeInput::OperatorControl::Service, false);

  // The two DIPs use bits 1 and 0 and add up: test alone reads 0xFD, both together 0xFC.
  g_settings.arcade_namco_system11_dip_test = true;
  EXPECT_EQ(NamcoSystem11::ReadSystemInputs(), 0xFDu);
  g_settings.arcade_namco_system11_dip_freeze = true;
  EXPECT_EQ(NamcoSystem11::ReadSystemInputs(), 0xFCu);
  g_settings.arcade_namco_system11_dip_test = false;
  g_settings.arcade_namco_system11_dip_freeze = false;

  // Test is push-on, push-off: held for many reads it toggles once.
  HoldOperator(ArcadeInput::OperatorControl::Test, true);
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(NamcoSystem11::ReadSystemInputs(), 0xBFu) << i;
  HoldOperator(ArcadeInput::OperatorControl::Test, false);
  // Letting go does not switch Test off. This read is also what lets the board notice the release;
  // without it the next press would look like one long hold.
  EXPECT_EQ(NamcoSystem11::ReadSystemInputs(), 0xBFu);
  HoldOperator(ArcadeInput::OperatorControl::Test, true);
  // The second press switches Test off, and reading again while it is held must not switch it back
  // on.
  EXPECT_EQ(NamcoSystem11::ReadSystemInputs(), 0xFFu);
  EXPECT_EQ(NamcoSystem11::ReadSystemInputs(), 0xFFu);
}

TEST_F(NamcoSystem11BusTest, ConverterChannelsPerLayout)
{
  struct Case
  {
    InputLayout layout;
    u32 channel;
    u32 port;
    std::string_view control; // empty: none reaches the channel
  };
  const std::vector<Case> cases = {
    {InputLayout::Standard, 0, 2, "Button3"}, {InputLayout::Standard, 2, 2, "Button1"},
    {InputLayout::Standard, 3, 2, "Right"},   {InputLayout::Standard, 7, 2, "Start"},
    {InputLayout::Tekken, 1, 0, "Button4"},   {InputLayout::Tekken, 2, 0, "Button3"},
    {InputLayout::Tekken, 0, 0, ""},          {InputLayout::SoulEdge, 2, 0, "Button4"},
    {InputLayout::SoulEdge, 1, 0, ""},        {InputLayout::MyAngel3, 0, 0, ""},
    {InputLayout::PointBlank2, 7, 0, ""},
  };
  for (const Case& c : cases)
  {
    // The reader is chosen by the layout passed in, so this test needs no board.
    const M37710::ADCallback reader = NamcoSystem11::GetADReader(c.layout, c.channel);
    // Switches on converter channels are all or nothing: 0xFF when idle, 0 when held. For channels
    // without a control the idle value is the whole check.
    EXPECT_EQ(reader(), 0xFFu);
    if (c.control.empty())
      continue;
    Hold(c.port, c.control);
    EXPECT_EQ(reader(), 0u) << static_cast<int>(c.layout) << " " << c.channel;
    Hold(c.port, c.control, false);
  }

  struct Axis
  {
    float value;
    u16 steering;
    u16 accelerator;
  };
  const M37710::ADCallback steering = NamcoSystem11::GetADReader(InputLayout::PocketRacer, 0);
  const M37710::ADCallback accelerator = NamcoSystem11::GetADReader(InputLayout::PocketRacer, 1);
  // Steering runs backwards around its centre, 200 to 56 with 128 in the middle. The accelerator
  // falls from 127 to 0, with 63.5 cut to 63 at half way. An input of 2.0 is clamped to 1.0.
  for (const Axis& a : {Axis{0.0f, 200, 127}, Axis{0.5f, 128, 63}, Axis{1.0f, 56, 0}, Axis{2.0f, 56, 0}})
  {
    ArcadeInput::g_input_state.ports[0].steering = a.value;
    ArcadeInput::g_input_state.ports[0].pedals[0] = a.value;
    EXPECT_EQ(steering(), a.steering) << a.value;
    EXPECT_EQ(accelerator(), a.accelerator) << a.value;
  }
  EXPECT_EQ(NamcoSystem11::GetADReader(InputLayout::PocketRacer, 2)(), 0xFFu);
}

} // namespace
