/*
 * Drives bound keys and axes through the fake input manager and checks the answers a board gets:
 * buttons, axes, operator inputs, trackball counts and ZN input bytes. Tests configure ports by
 * name, numbered from 1, but query them by index from 0. Time moves only when a test writes the
 * fake clock's ticks, and trackball counts from buttons or bound axes move only when
 * UpdateTrackballs is called.
 */
#include "arcade_input_test_util.h"

#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade_boards.h"
#include "core/arcade_input.h"

using namespace ArcadeInput;
using ArcadeTest::Fake;
using ArcadeTest::Press;
using ArcadeTest::Release;

namespace {

constexpr const char* PORT1 = "ArcadeControllerPort1";

class QueryTest : public ArcadeTest::ArcadeInputTest
{
protected:
  void SetUp() override
  {
    ArcadeInputTest::SetUp();
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeLayoutDatabase()));
    InstallInputHooks();
  }

  ArcadeTest::DatabaseFixture m_db;
};

TEST_F(QueryTest, FourWayStickShowsOnlyTheLatestDirection)
{
  for (const char* section : {"ArcadeControllerPort1", "ArcadeControllerPort2"})
  {
    m_si.SetStringValue(section, "Type", "arcade");
    // Index 20 is the digit after "ArcadeControllerPort", so port 1 gets Key/U1 and port 2 gets
    // Key/U2.
    m_si.SetStringList(section, "Up", {std::string("Key/U") + section[20]});
    m_si.SetStringList(section, "Left", {std::string("Key/L") + section[20]});
  }
  // Only port 1 becomes four-way; port 2 receives the same presses and shows the unfiltered
  // answer.
  m_si.SetStringValue(PORT1, "Layout", "fourway");
  Register(m_si);

  for (const char* port : {"1", "2"})
  {
    Press(std::string("Key/U") + port);
    Press(std::string("Key/L") + port);
  }
  EXPECT_FALSE(IsButtonPressed(0, "Up"));
  EXPECT_TRUE(IsButtonPressed(0, "Left"));
  EXPECT_TRUE(IsButtonPressed(1, "Up"));
  EXPECT_TRUE(IsButtonPressed(1, "Left"));
  // Up was hidden, not forgotten: it is still held, so it returns once the later direction is
  // released.
  Release("Key/L1");
  EXPECT_TRUE(IsButtonPressed(0, "Up"));
}

// A ZN input byte asks for its eight controls at once: same answers as one query per control.
TEST_F(QueryTest, ZNInputBytesFollowTheQueries)
{
  for (const char* section : {"ArcadeControllerPort1", "ArcadeControllerPort2"})
  {
    m_si.SetStringValue(section, "Type", "arcade");
    m_si.SetStringList(section, "Up", {std::string("Key/U") + section[20]});
    m_si.SetStringList(section, "Left", {std::string("Key/L") + section[20]});
    m_si.SetStringList(section, "Button3", {std::string("Key/3") + section[20]});
  }
  m_si.SetStringValue(PORT1, "Layout", "fourway");
  Register(m_si);
  SonyZN::BoardState board;
  board.boardType = SonyZN::KIND_ATLUS;
  SonyZN::InstallContent(std::move(board));

  for (const char* key : {"Key/U1", "Key/L1", "Key/U2", "Key/L2", "Key/32"})
    Press(key);
  // The bytes are active low. 0xFB has only bit 2 clear, for Left; 0xBA has bits 0, 2 and 6 clear,
  // for Up, Left and Button3.
  EXPECT_EQ(SonyZN::ReadEXP3(1, 0x000), 0xFBu) << "four-way: only the later Left";
  EXPECT_EQ(SonyZN::ReadEXP3(1, 0x100), 0xBAu) << "eight-way: Up, Left and Button3";
  Release("Key/L1");
  EXPECT_EQ(SonyZN::ReadEXP3(1, 0x000), 0xFEu);

  // Bit i of the result answers query i. Port 2's Button3 sets bit 0 and port 1's Up sets bit 4.
  // Left was released, and the port and control that are out of range answer 0 instead of failing.
  const ButtonQuery queries[] = {{1, ROW_BUTTON3}, {0, ROW_LEFT}, {4, ROW_UP}, {0, NUM_DIGITAL_CONTROLS}, {0, ROW_UP}};
  EXPECT_EQ(ArePressed(queries), 0b10001u);
  // The installed board is global and the fixture's TearDown does not remove it.
  SonyZN::Shutdown();
}

TEST_F(QueryTest, PortsOutsideTheCabinetAnswerNothing)
{
  m_si.SetStringValue("ArcadeControllerPort4", "Type", "arcade");
  m_si.SetStringValue("ArcadeControllerPort4", "Layout", "sfex");
  m_si.SetStringList("ArcadeControllerPort4", "Button1", {"Key/1"});
  m_si.SetStringValue("ArcadeControllerPort2", "Type", "driving");
  m_si.SetStringValue("ArcadeControllerPort2", "Layout", "glpracr");
  Register(m_si);
  Press("Key/1");

  EXPECT_TRUE(IsButtonPressed(3, "Button1"));
  EXPECT_TRUE(LayoutHasButton(3, "Button1"));
  EXPECT_FALSE(LayoutHasButton(3, "LeftStickX"));
  EXPECT_FALSE(LayoutHasAxis(3, "LeftStickX"));
  EXPECT_TRUE(LayoutHasAxis(1, "Steering"));
  EXPECT_FALSE(LayoutHasAxis(1, "GearUp"));
  // Unbound axes answer with their rest position: the centre for Steering, 0 for Throttle.
  EXPECT_FLOAT_EQ(GetAxisValue(3, "Steering"), 0.5f);
  EXPECT_FLOAT_EQ(GetAxisValue(3, "Throttle"), 0.0f);
  EXPECT_FALSE(IsButtonPressed(3, "button1"));
  EXPECT_FALSE(IsButtonPressed(3, ""));

  // Index 4 is past the last port, so each query gives false or 0, even for controls that would
  // answer on a real port.
  EXPECT_FALSE(IsButtonPressed(4, "Button1"));
  EXPECT_FALSE(LayoutHasButton(4, "Button1"));
  EXPECT_FALSE(LayoutHasAxis(4, "Steering"));
  EXPECT_FLOAT_EQ(GetAxisValue(4, "LeftStickX"), 0.0f);
}

TEST_F(QueryTest, ServicePulseOutlastsATapButNotAHold)
{
  // Operator inputs are bound in the base settings, not in the port settings.
  m_base.SetStringList("ArcadeOperator", "Service", {"Key/S"});
  m_base.SetStringList("ArcadeOperator", "Test", {"Key/T"});
  Register(m_si);
  SetServicePulseDuration(600);

  Press("Key/S");
  Fake().ticks = 10;
  Release("Key/S");
  // The press at tick 0 starts a pulse of 600, which still counts at 599 and has ended at 600,
  // although the key went up at 10.
  Fake().ticks = 599;
  EXPECT_TRUE(IsOperatorInputActive("Service"));
  Fake().ticks = 600;
  EXPECT_FALSE(IsOperatorInputActive("Service"));

  Fake().ticks = 1000;
  Press("Key/S");
  // The pulse from tick 1000 ended at 1600, so only the held key keeps the input active here, and
  // the release ends it at once.
  Fake().ticks = 2999;
  EXPECT_TRUE(IsOperatorInputActive("Service"));
  Release("Key/S");
  EXPECT_FALSE(IsOperatorInputActive("Service"));

  Press("Key/T");
  EXPECT_TRUE(IsOperatorInputActive("Test"));
  EXPECT_FALSE(IsOperatorInputActive("Service"));
  EXPECT_FALSE(IsOperatorInputActive("test"));
}

TEST_F(QueryTest, ServicePulseSurvivesABindingReloadButNotTheMachine)
{
  m_base.SetStringList("ArcadeOperator", "Service", {"Key/S"});
  Register(m_si);
  SetServicePulseDuration(600);
  // Registering again must keep the pulse duration that was set before it.
  Register(m_si);
  Press("Key/S");
  Release("Key/S");
  EXPECT_TRUE(IsOperatorInputActive("Service"));

  // Ends the running pulse and clears the duration as well, so the next tap shows nothing after
  // its release. The clock stands still throughout, so no pulse can have expired by itself.
  ArcadeInput::ResetServicePulse();
  EXPECT_FALSE(IsOperatorInputActive("Service"));
  Press("Key/S");
  Release("Key/S");
  EXPECT_FALSE(IsOperatorInputActive("Service"));
}

TEST_F(QueryTest, TrackballButtonsRampUpToFullSpeed)
{
  m_si.SetStringValue(PORT1, "Type", "trackball");
  m_si.SetBoolValue(PORT1, "UseButtonsAsAxis", true);
  m_si.SetStringList(PORT1, "TrackballRight", {"Key/R"});
  m_si.SetStringList(PORT1, "TrackballX", {"Pad/+Axis0"});
  Register(m_si);
  // With buttons acting as the axis, the bound TrackballX is not registered at all.
  EXPECT_FALSE(Fake().bindings.contains("Pad/FullAxis0"));

  // The counter accumulates, so each frame's motion is the difference across one update.
  const auto frame_counts = [](u32 frames) {
    std::vector<s32> counts;
    for (u32 i = 0; i < frames; i++)
    {
      const s32 before = g_input_state.ports[0].trackball_counts[0];
      ArcadeInput::UpdateTrackballs();
      counts.push_back(g_input_state.ports[0].trackball_counts[0] - before);
    }
    return counts;
  };

  Press("Key/R");
  const std::vector<s32> counts = frame_counts(120);
  // The speed climbs to 127 over about 60 updates, roughly 2.1 per update, so the first one yields
  // 2 whole counts.
  EXPECT_EQ(counts[0], 2);
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_LT(counts[58], 127);
  EXPECT_EQ(counts[61], 127);
  EXPECT_EQ(counts[119], 127);

  Release("Key/R");
  EXPECT_EQ(frame_counts(1)[0], 0);
  // Releasing resets the ramp, so a new press starts at 2 again and not at full speed.
  Press("Key/R");
  EXPECT_EQ(frame_counts(1)[0], 2);
}

TEST_F(QueryTest, BoundTrackballAxisMovesEveryFrame)
{
  m_si.SetStringValue(PORT1, "Type", "trackball");
  m_si.SetBoolValue(PORT1, "InvertX", true);
  m_si.SetStringList(PORT1, "TrackballX", {"Pad/+Axis0"});
  m_si.SetStringList(PORT1, "TrackballY", {"Key/Y"});
  Register(m_si);
  ArcadeTest::Send("Pad/FullAxis0", 0.75f); // +0.5 of the full axis
  Press("Key/Y");
  ArcadeInput::UpdateTrackballs();
  ArcadeInput::UpdateTrackballs();
  // Half deflection is 63.5 counts, cut to 63 in each frame and inverted: two frames give -126,
  // not -127. The key counts as full deflection, 2 * 127 = 254.
  EXPECT_EQ(g_input_state.ports[0].trackball_counts[0], -126);
  EXPECT_EQ(g_input_state.ports[0].trackball_counts[1], 254);
}

} // namespace
