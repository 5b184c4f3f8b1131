// The ZN EXP3 registers and the input bytes behind them, over a fake arcade-input layer.
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_inputs.h"

#include "core/arcade_boards.h"
#include "core/cpu/cpu_core.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

constexpr u32 EXP3 = 0x1FA00000;

// Pressed controls as "port:name", and the active operator switches.
std::set<std::string> s_pressed;
std::set<std::string> s_operator;
// The fake queries are free functions with no context argument, so what they answer from lives at
// file scope. SetUp clears it, or a press would leak into the next test.
bool s_mahjong_layout = false;
ArcadeInput::LightgunState s_guns;

bool FakePressed(u32 port, std::string_view name)
{
  return s_pressed.count(std::to_string(port) + ":" + std::string(name)) != 0;
}
// A single control on port 0, MahjongA, stands for the whole mahjong layout.
bool FakeLayoutHas(u32 port, std::string_view name)
{
  return port == 0 && name == "MahjongA" && s_mahjong_layout;
}
bool FakeOperator(std::string_view name)
{
  return s_operator.count(std::string(name)) != 0;
}
ArcadeInput::LightgunState FakeGuns()
{
  return s_guns;
}

class SonyZNEXP3Test : public ::testing::Test
{
protected:
  void SetUp() override
  {
    CPU::g_state = {};
    TimingEvents::Reset();
    s_pressed.clear();
    s_operator.clear();
    s_mahjong_layout = false;
    s_guns = {};
    // The query table is shared, so the previous one is kept here and put back in TearDown, after
    // the board has been shut down.
    m_saved = SonyZN::GetInputQueries();
    SonyZN::GetInputQueries() = {FakePressed, FakeLayoutHas, FakeOperator, FakeGuns};
    m_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Dev);
  }
  void TearDown() override
  {
    SonyZN::Shutdown();
    SonyZN::GetInputQueries() = m_saved;
    Log::SetLogLevel(m_level);
  }

  // Returns the installed board itself, so a test can change a field such as vram2MiB after the
  // reset and the next read sees it.
  static SonyZN::BoardState& Install(u8 kind, std::string set_name = "set")
  {
    SonyZN::BoardState state;
    state.boardType = kind;
    state.setName = std::move(set_name);
    SonyZN::InstallContent(std::move(state));
    SonyZN::Reset();
    return *SonyZN::GetInstalledBoard();
  }
  static u32 Read(u32 width, u32 address) { return SonyZN::ReadEXP3(width, address - EXP3); }
  static void Write(u32 width, u32 address, u32 value) { SonyZN::WriteEXP3(width, address - EXP3, value); }

  SonyZN::InputQueries m_saved;
  LOGLEVEL m_level = LOGLEVEL::None;
};

TEST_F(SonyZNEXP3Test, RegistersAnswerByWidthAndKind)
{
  struct Case
  {
    u8 kind;
    u32 width;
    u32 address;
    u32 expected;
  };
  // Port 0's Button1 pulls bit 4 low, which makes the 0xEF. Bytes 1 to 3 of that register read
  // 0xFF, and a 2-byte read at the odd address 0x1FA00003 answers with all 32 bits set.
  s_pressed = {"0:Button1"};
  const Case cases[] = {
    {SonyZN::KIND_ATLUS, 1, 0x1FA00001, 0xFF},
    {SonyZN::KIND_ATLUS, 2, 0x1FA00003, 0xFFFFFFFF},
    {SonyZN::KIND_ATLUS, 4, 0x1FA00000, 0xFFFFFFEF},
    {SonyZN::KIND_ATLUS, 1, 0x1FA10200, 0x61},
    {SonyZN::KIND_TIME_WARNER, 4, 0x1FA10200, 0xFFFFFF6A},
    {SonyZN::KIND_ATLUS, 2, 0x1FA10300, 0xFF0C},
    {SonyZN::KIND_ATLUS, 4, 0x1FB20000, 0x0000FFFF},
    {SonyZN::KIND_ATLUS, 2, 0x1FB20004, 0xFFFF},
    {SonyZN::KIND_CAPCOM_ZN2, 4, 0x1FA51C00, 0},
    {SonyZN::KIND_ACCLAIM, 2, 0x1FBFFF08, 0x0400},
    {SonyZN::KIND_ACCLAIM, 1, 0x1FBFFF80, 0xFF},
  };
  for (const Case& c : cases)
  {
    Install(c.kind);
    EXPECT_EQ(Read(c.width, c.address), c.expected) << "kind " << int{c.kind} << std::hex << " at 0x" << c.address;
  }

  SonyZN::BoardState& board = Install(SonyZN::KIND_ATLUS);
  board.vram2MiB = true;
  EXPECT_EQ(Read(1, 0x1FA10200), 0x69u);
}

TEST_F(SonyZNEXP3Test, KnownUnknownBlockLogsOncePerBoardAndUnhandledOncePerReset)
{
  TestSupport::LogRecorder log;
  Install(SonyZN::KIND_ATLUS);
  Read(4, 0x1FB20000);
  Read(2, 0x1FB20002);
  Write(4, 0x1FA70000, 1);
  Write(4, 0x1FA70000, 2);
  SonyZN::Reset();
  Read(4, 0x1FB20000);
  Write(4, 0x1FA70000, 3);
  // Three reads across a reset leave one line, as that message is kept to one per installed board.
  // Three writes leave two, one on each side of the reset.
  EXPECT_EQ(log.CountContaining("SonyZN known unknown-I/O read"), 1u);
  EXPECT_EQ(log.CountContaining("SonyZN first unhandled EXP3 write offset=0x070000 width=4"), 2u);
}

TEST_F(SonyZNEXP3Test, ZN2ToggleAlternatesAndSurvivesReset)
{
  Install(SonyZN::KIND_CAPCOM_ZN2);
  EXPECT_EQ(Read(2, 0x1FA60000), 0x0008u);
  EXPECT_EQ(Read(2, 0x1FA60000), 0x0000u);
  EXPECT_EQ(Read(2, 0x1FA60000), 0x0008u);
  SonyZN::Reset();
  // Each read flips the bit. The third read gave 8, so the next gives 0; had the reset cleared the
  // toggle, 8 would come again.
  EXPECT_EQ(Read(2, 0x1FA60000), 0x0000u);
}

TEST_F(SonyZNEXP3Test, AT28C16PollsDuringItsWriteCycle)
{
  Install(SonyZN::KIND_ATLUS);
  SonyZN::GetAT28C16Image().fill(0xFF);
  const u32 cycle = SonyZN::MicrosecondsToTicks(200);

  Write(1, 0x1FAF0010, 0x12);
  EXPECT_EQ(Read(1, 0x1FAF0010), 0x92u); // bit 7 inverted while busy
  Write(1, 0x1FAF0011, 0x34);              // lost: the cycle still runs
  // Moves the time on by one write cycle without running any event; the next read then finds the
  // byte stored.
  CPU::g_state.pending_ticks += cycle;
  // The low byte is the finished write. The high byte is cell 0x11, still 0xFF because its 0x34
  // was lost.
  EXPECT_EQ(Read(2, 0x1FAF0010), 0xFF12u);
  EXPECT_TRUE(SonyZN::GetBoardState()->at28Dirty);

  // The same value starts no cycle; a 32-bit write keeps its first changed lane only.
  Write(1, 0x1FAF0010, 0x12);
  EXPECT_FALSE(SonyZN::GetBoardState()->at28Busy);
  // The lowest lane, 0x11, goes to 0x1FAF0020 and starts a cycle, so 0x22, 0x33 and 0x44 meet a
  // busy chip and are lost.
  Write(4, 0x1FAF0020, 0x44332211);
  CPU::g_state.pending_ticks += cycle;
  EXPECT_EQ(Read(4, 0x1FAF0020), 0xFFFFFF11u);
}

TEST_F(SonyZNEXP3Test, TaitoControlKicksTheWatchdogOnFallingEdges)
{
  TestSupport::LogRecorder log;
  SonyZN::BoardState& board = Install(SonyZN::KIND_TAITO_FX1A);
  TimingEvent* watchdog = SonyZN::GetBoardEvent(SonyZN::BoardEvent::TaitoMB3773Watchdog);
  Write(4, 0x1FB40000, 0x20);
  // Bit 5 going from 1 to 0 is the edge that arms the watchdog. Time starts at 0 in this test, so
  // 5 seconds of ticks is also the absolute run time.
  Write(4, 0x1FB40000, 0x00);
  EXPECT_TRUE(watchdog->IsActive());
  EXPECT_EQ(watchdog->GetNextRunTime(), 5ull * System::GetTicksPerSecond());

  SonyZN::Reset();
  EXPECT_FALSE(watchdog->IsActive());
  // Bit 5 was low already, so this is no falling edge.
  Write(4, 0x1FB40000, 0x00);
  EXPECT_FALSE(watchdog->IsActive());

  // Bank 2 warns once per reset and is taken all the same.
  Write(4, 0x1FB40000, 0x02);
  Write(4, 0x1FB40000, 0x03);
  EXPECT_EQ(board.bankRegister, 3);
  SonyZN::Reset();
  Write(4, 0x1FB40000, 0x02);
  // Banks 2 and 3 before the reset leave one line between them, and bank 2 after it leaves the
  // second.
  EXPECT_EQ(log.CountContaining("SonyZN Taito FX-1 selected ROM bank"), 2u);
}

TEST_F(SonyZNEXP3Test, InputBytesFollowBoardAndSet)
{
  struct Case
  {
    u8 kind;
    const char* set;
    std::set<std::string> pressed;
    u32 address;
    u8 expected;
  };
  // Inputs are active low, so a press clears a bit. Which bit depends on the board: port 2's coin
  // clears bit 4 on KIND_ATLUS (0xEF) and bit 6 on KIND_ACCLAIM (0xBF). An expected 0xFF means
  // that the pressed control doesn't show in that byte for that set.
  const Case cases[] = {
    {SonyZN::KIND_CAPCOM_ZN1, "plain", {"0:Up"}, 0x1FA00000, 0xFF},           // family 0
    {SonyZN::KIND_CAPCOM_ZN1, "sfex", {"0:Button3"}, 0x1FA00000, 0xBF},       // family 1
    {SonyZN::KIND_CAPCOM_ZN1, "sfex", {"1:Button5"}, 0x1FB40020, 0xFD},
    {SonyZN::KIND_CAPCOM_ZN1, "glpracr", {"1:Up"}, 0x1FA00100, 0xFF},         // family 6
    {SonyZN::KIND_CAPCOM_ZN1, "glpracr", {"1:Start", "1:Coin"}, 0x1FA00300, 0xFF},
    {SonyZN::KIND_ATLUS, "set", {"2:Coin"}, 0x1FA00300, 0xEF},
    {SonyZN::KIND_ACCLAIM, "set", {"2:Coin"}, 0x1FA00300, 0xBF},
    {SonyZN::KIND_BUST_A_MOVE_2, "set", {"0:Button2"}, 0x1FA00000, 0xFD},
    {SonyZN::KIND_TECMO_TPS, "1on1gov", {"0:Button4", "1:Button5"}, 0x1FA00000, 0x7F},
    {SonyZN::KIND_TECMO_TPS, "1on1gov", {"1:Button5"}, 0x1FA00200, 0xDF},
    {SonyZN::KIND_TECMO_TPS, "other", {"0:Button4"}, 0x1FA00000, 0xFF},
  };
  for (const Case& c : cases)
  {
    Install(c.kind, c.set);
    s_pressed = c.pressed;
    EXPECT_EQ(Read(1, c.address), c.expected) << c.set << std::hex << " at 0x" << c.address;
  }
}

TEST_F(SonyZNEXP3Test, MahjongRowsFollowTheOutputLatch)
{
  Install(SonyZN::KIND_TAITO_GNET);
  s_mahjong_layout = true;
  struct Case
  {
    u8 latch;
    std::set<std::string> pressed;
    u8 expected;
  };
  // The latch chooses which keys are seen. With 0x08, MahjongB clears bit 0; with 0x00 no key
  // shows; with 0x0C two keys clear bits 0 and 1, which gives 0xFC.
  for (const Case& c : {Case{0x08, {"0:MahjongB"}, 0xFE}, Case{0x00, {"0:MahjongB", "0:MahjongA"}, 0xFF},
                        Case{0x0C, {"0:MahjongA", "0:MahjongF"}, 0xFC}})
  {
    Write(1, 0x1FA20000, c.latch);
    s_pressed = c.pressed;
    EXPECT_EQ(Read(1, 0x1FA10100), c.expected) << int{c.latch};
  }
}

TEST_F(SonyZNEXP3Test, BustAMove2TestLatchTogglesOnPresses)
{
  Install(SonyZN::KIND_BUST_A_MOVE_2);
  s_operator = {"Test"};
  EXPECT_EQ(Read(1, 0x1FA00200) & 1, 0u);
  EXPECT_EQ(Read(1, 0x1FA00200) & 1, 0u); // held: no second toggle
  s_operator.clear();
  // The switch is sampled by the read itself, so the release needs a read of its own; without it
  // the next press would look like the same one still held.
  EXPECT_EQ(Read(1, 0x1FA00200) & 1, 0u);
  s_operator = {"Test"};
  EXPECT_EQ(Read(1, 0x1FA00200) & 1, 1u);
}

TEST_F(SonyZNEXP3Test, AcclaimGunFrameStepAlternatesAndKeepsRanges)
{
  SonyZN::BoardState& board = Install(SonyZN::KIND_ACCLAIM);
  board.acclaimVariant = 1;
  for (auto& gun : s_guns.players)
    gun.is_lightgun = true;
  s_guns.players[0].x = 0.0f;
  s_guns.players[0].y = 0.0f;
  SonyZN::UpdateFrame(); // gun 1
  EXPECT_EQ(board.acclaimGunSelect, 1);
  EXPECT_EQ(board.acclaimGunPosition, (std::array<u16, 2>{2083, 290}));
  EXPECT_EQ(Read(1, 0x1FA00200) & 0x08, 0u);
  SonyZN::UpdateFrame(); // gun 0 at (0, 0): 914/44, outside the ranges
  EXPECT_EQ(board.acclaimGunSelect, 0);
  // Still gun 1's position: a gun that points outside the ranges changes the selection but leaves
  // the last position in place.
  EXPECT_EQ(board.acclaimGunPosition, (std::array<u16, 2>{2083, 290}));
}

} // namespace
