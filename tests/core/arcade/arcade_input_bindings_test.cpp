/*
 * Writes port settings into memory, registers them against a fake input manager, and checks what
 * the arcade input queries answer once events arrive. A test fills the settings with SetPort and
 * Bind, then calls Register, which captures the handlers by binding text. Press, Release and Send
 * look those handlers up by the same text, so events can only follow registration. A later
 * Register in the same test starts from an empty set of captured handlers.
 */
#include "arcade_input_test_util.h"

#include <cmath>

using namespace ArcadeInput;
using ArcadeTest::Fake;
using ArcadeTest::Press;
using ArcadeTest::Release;
using ArcadeTest::Send;

namespace {

constexpr const char* PORT1 = "ArcadeControllerPort1";

class BindingTest : public ArcadeTest::ArcadeInputTest
{
protected:
  // The base SetUp drops the cached layout tables, so the database has to be loaded after it for
  // the lookups to be built from this one.
  void SetUp() override
  {
    ArcadeInputTest::SetUp();
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeLayoutDatabase()));
  }

  void Bind(const char* key, std::vector<std::string> bindings, const char* section = PORT1)
  {
    m_si.SetStringList(section, key, bindings);
  }

  // A null layout leaves an earlier Layout value in place; it does not erase it.
  void SetPort(const char* type, const char* layout = nullptr, const char* section = PORT1)
  {
    m_si.SetStringValue(section, "Type", type);
    if (layout)
      m_si.SetStringValue(section, "Layout", layout);
  }

  // Matches the exact registered text, so "Pad/+Axis2" and "Pad/FullAxis2" count as different
  // bindings.
  bool HasBinding(const std::string& text) const { return Fake().bindings.contains(text); }

  ArcadeTest::DatabaseFixture m_db;
};

TEST_F(BindingTest, LayoutOfThePortsTypeFiltersTheDigitalNames)
{
  // The key's last character names the host key: Button1 gets Key/1. Coin and Start would get
  // Key/n and Key/t, so both are rebound below.
  for (const char* key : {"Button1", "Button2", "Button3", "Coin", "Start"})
    Bind(key, {std::string("Key/") + key[std::string_view(key).size() - 1]});
  Bind("Coin", {"Key/C"});
  Bind("Start", {"Key/S"});

  // The sfex layout lists Button1 and Button2 but not Button3. Coin and Start are missing from it
  // too, yet they stay registered.
  SetPort("arcade", "sfex");
  Register(m_si);
  for (const char* text : {"Key/1", "Key/2", "Key/C", "Key/S"})
    EXPECT_TRUE(HasBinding(text)) << text;
  EXPECT_FALSE(HasBinding("Key/3"));

  // A layout of another type, or none, filters nothing.
  for (const char* layout : {"gun", "nosuchlayout"})
  {
    SetPort("arcade", layout);
    Register(m_si);
    EXPECT_TRUE(HasBinding("Key/3")) << layout;
  }
}

TEST_F(BindingTest, GameRowDecidesThePortsOverTheSettings)
{
  SetPort("arcade");
  Bind("Trigger", {"Key/T"});
  // The gungame row makes port 1 a lightgun with the gun layout, although the settings say arcade.
  Register(m_si, "gungame");
  EXPECT_TRUE(GetLightgunState().players[0].is_lightgun);
  Press("Key/T");
  EXPECT_TRUE(IsButtonPressed(0, "Trigger"));

  // The plain row names no ports, so the arcade type from the settings applies again. Key/T was
  // never released, so this also shows that the held Trigger does not carry over.
  Register(m_si, "plain");
  EXPECT_FALSE(GetLightgunState().players[0].is_lightgun);
  EXPECT_FALSE(IsButtonPressed(0, "Trigger"));
}

TEST_F(BindingTest, GameLayerSuppliesThePortsWhenItSaysSo)
{
  MemorySettingsInterface game;
  game.SetStringValue(PORT1, "Type", "arcade");
  game.SetStringList(PORT1, "Button1", {"Key/G"});
  SetPort("arcade");
  Bind("Button1", {"Key/B"});

  // The game layer is passed here too, but without its flag its port sections are ignored.
  Register(m_si, {}, &game);
  EXPECT_TRUE(HasBinding("Key/B"));
  // The flag is read from the game layer itself. Its ports then replace the base ones and are not
  // merged with them, so Key/B disappears.
  game.SetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", true);
  Register(m_si, {}, &game);
  EXPECT_TRUE(HasBinding("Key/G"));
  EXPECT_FALSE(HasBinding("Key/B"));
}

TEST_F(BindingTest, ButtonHeldWhileAnyOfItsBindingsIs)
{
  SetPort("arcade");
  Bind("Button1", {"Key/A", "Key/B"});
  Register(m_si);
  Press("Key/A");
  Press("Key/B");
  Release("Key/A");
  EXPECT_TRUE(IsButtonPressed(0, "Button1"));
  Release("Key/B");
  EXPECT_FALSE(IsButtonPressed(0, "Button1"));
  Release("Key/B"); // a stray release does not go below zero
  // Had the stray release taken the count to -1, this press would only bring it back to 0 and the
  // button would read as up.
  Press("Key/A");
  EXPECT_TRUE(IsButtonPressed(0, "Button1"));
}

TEST_F(BindingTest, AxisBoundButtonHasHysteresis)
{
  SetPort("arcade");
  Bind("Button1", {"Pad/+Axis1"});
  Register(m_si);
  // 0.5 presses and 0.4 releases; a value between them keeps the previous state. That is why 0.45
  // is held after 0.6 but not after 0.3.
  const std::pair<float, bool> steps[] = {{0.6f, true},  {0.45f, true}, {0.4f, false},
                                          {0.3f, false}, {0.45f, false}, {0.5f, true}};
  for (const auto& [value, held] : steps)
  {
    Send("Pad/+Axis1", value);
    EXPECT_EQ(IsButtonPressed(0, "Button1"), held) << value;
  }
}

TEST_F(BindingTest, StickHalfAxisIsRegisteredAsTheFullAxis)
{
  SetPort("arcade");
  Bind("LeftStickX", {"Pad/+Axis2"});
  Bind("RightStickY", {"Key/K"});
  Register(m_si);
  EXPECT_FALSE(HasBinding("Pad/+Axis2"));
  // The handler is filed under the full-axis text, so sending to "Pad/+Axis2" would find no
  // callback.
  Send("Pad/FullAxis2", 0.25f);
  EXPECT_FLOAT_EQ(GetAxisValue(0, "LeftStickX"), 0.25f);
  // Values above 1 are clamped: 1.5 reads as 1.0.
  Send("Pad/FullAxis2", 1.5f);
  EXPECT_FLOAT_EQ(GetAxisValue(0, "LeftStickX"), 1.0f);
  // A key on a stick axis rests at 0, not at the centre, once released.
  Press("Key/K");
  EXPECT_FLOAT_EQ(GetAxisValue(0, "RightStickY"), 1.0f);
  Release("Key/K");
  EXPECT_FLOAT_EQ(GetAxisValue(0, "RightStickY"), 0.0f);
}

TEST_F(BindingTest, DrivingCurvesShapeTheAxes)
{
  SetPort("driving");
  // Dead zones and sensitivities are percentages: 10 means 0.1 and 200 means 2.0.
  m_si.SetIntValue(PORT1, "SteeringDeadzone", 10);
  m_si.SetIntValue(PORT1, "AcceleratorDeadzone", 20);
  m_si.SetIntValue(PORT1, "AcceleratorSensitivity", 200);
  m_si.SetIntValue(PORT1, "BrakeSensitivity", 100);
  Bind("Steering", {"Pad/+Axis0"});
  Bind("Accelerator", {"Pad/+Axis1"});
  Bind("Brake", {"Pad/+Axis2"});
  Register(m_si);

  struct Case
  {
    // The text as registered, not as bound: Steering was bound to +Axis0 but listens on FullAxis0,
    // while the pedals keep their half axes.
    const char* binding;
    const char* axis;
    float in;
    float out;
  };
  // Steering works outward from the centre: 0.775 is 0.55 of the half travel, (0.55 - 0.1) / 0.9 =
  // 0.5, which gives 0.5 + 0.25 = 0.75. A pedal works from 0: (0.6 - 0.2) / 0.8 = 0.5, raised to 1
  // / 2.0, is the square root of 0.5. At 100 percent and no dead zone the Brake stays linear.
  const Case cases[] = {
    {"Pad/FullAxis0", "Steering", 0.55f, 0.5f},         {"Pad/FullAxis0", "Steering", 1.0f, 1.0f},
    {"Pad/FullAxis0", "Steering", 0.0f, 0.0f},          {"Pad/FullAxis0", "Steering", 0.775f, 0.75f},
    {"Pad/+Axis1", "Accelerator", 0.2f, 0.0f},          {"Pad/+Axis1", "Accelerator", 0.6f, std::sqrt(0.5f)},
    {"Pad/+Axis1", "Accelerator", 1.0f, 1.0f},          {"Pad/+Axis2", "Brake", 0.3f, 0.3f},
  };
  for (const Case& c : cases)
  {
    Send(c.binding, c.in);
    EXPECT_NEAR(GetAxisValue(0, c.axis), c.out, 1e-5f) << c.axis << " " << c.in;
  }
}

TEST_F(BindingTest, SteeringButtonsOverrideTheWheel)
{
  SetPort("driving");
  m_si.SetBoolValue(PORT1, "UseButtonsAsAxis", true);
  Bind("Steering", {"Pad/FullAxis0"});
  Bind("SteeringLeft", {"Key/L"});
  Bind("SteeringRight", {"Key/R"});
  Register(m_si);
  Send("Pad/FullAxis0", 0.8f);
  EXPECT_FLOAT_EQ(GetAxisValue(0, "Steering"), 0.8f);
  Press("Key/L");
  EXPECT_FLOAT_EQ(GetAxisValue(0, "Steering"), 0.0f);
  // Left alone gives 0, Right alone gives 1, and both together cancel out to the centre.
  Press("Key/R");
  EXPECT_FLOAT_EQ(GetAxisValue(0, "Steering"), 0.5f);
  Release("Key/L");
  EXPECT_FLOAT_EQ(GetAxisValue(0, "Steering"), 1.0f);
  Release("Key/R");
  // The wheel has sent nothing since 0.8, so its last value must have been kept while the buttons
  // were overriding it.
  EXPECT_FLOAT_EQ(GetAxisValue(0, "Steering"), 0.8f);
}

TEST_F(BindingTest, StickAimedGunMapsTheCircleOntoThePicture)
{
  // Port 3 gets the same settings as port 1, so only the cabinet can explain why its aim stays at
  // the centre.
  for (const char* section : {"ArcadeControllerPort1", "ArcadeControllerPort3"})
  {
    SetPort("lightgun", nullptr, section);
    Bind("GunX", {"Pad/-Axis0"}, section);
    Bind("GunY", {"Pad/+Axis1"}, section);
  }
  Register(m_si);
  Send("Pad/FullAxis0", 0.0f);
  Send("Pad/FullAxis1", 0.0f);
  // This is a copy, so it has to be fetched again after the stick moves.
  LightgunState guns = GetLightgunState();
  EXPECT_FLOAT_EQ(guns.players[0].x, 0.0f);
  EXPECT_FLOAT_EQ(guns.players[0].y, 0.0f);
  // Port 3 aims only on the Konami GQ gun cabinet.
  EXPECT_FLOAT_EQ(guns.players[2].x, 0.5f);

  // The stick's diagonal at full deflection reaches the picture's corner.
  const float d = 0.5f + 0.5f * std::sqrt(0.5f);
  // d is about 0.854, as a round stick reaches only 0.707 of each half axis on the diagonal.
  // Passed on unmapped, the aim would stop there, short of the corner.
  Send("Pad/FullAxis0", d);
  Send("Pad/FullAxis1", d);
  guns = GetLightgunState();
  EXPECT_NEAR(guns.players[0].x, 1.0f, 1e-5f);
  EXPECT_NEAR(guns.players[0].y, 1.0f, 1e-5f);
}

TEST_F(BindingTest, RawLightgunAimsInsideTheSindenBorder)
{
  SetPort("lightgun");
  m_si.SetStringValue(PORT1, "InputMode", "NativeRawInputDevice");
  m_si.SetStringValue(PORT1, "PhysicalDevice", "RawInput-2");
  Register(m_si);
  ASSERT_EQ(Fake().device_pointers.size(), 1u);
  EXPECT_EQ(Fake().device_pointers[0].first, "RawInput-2");

  // The area starts at 0.1 and the border takes 0.05 more, so the picture spans 0.15 to 0.85. An x
  // of 0.12 lies on the border and counts as offscreen, 0.15 maps to 0, and a y of 0.5 maps to
  // (0.5 - 0.15) / 0.7 = 0.5.
  SetLightgunDisplayArea(0.1f, 0.1f, 0.9f, 0.9f, 0.05f, 0.05f);
  const auto aim = Fake().device_pointers[0].second;
  aim(0.12f, 0.5f);
  EXPECT_TRUE(GetLightgunState().players[0].offscreen);
  aim(0.15f, 0.5f);
  LightgunState guns = GetLightgunState();
  EXPECT_FALSE(guns.players[0].offscreen);
  EXPECT_NEAR(guns.players[0].x, 0.0f, 1e-5f);
  EXPECT_NEAR(guns.players[0].y, 0.5f, 1e-5f);
}

TEST_F(BindingTest, RawTrackballCountsScaledMotion)
{
  SetPort("trackball");
  m_si.SetStringValue(PORT1, "InputMode", "NativeRawInputDevice");
  m_si.SetStringValue(PORT1, "PhysicalDevice", "RawInput-3");
  m_si.SetIntValue(PORT1, "XSensitivity", 150);
  m_si.SetBoolValue(PORT1, "InvertY", true);
  Register(m_si);
  ASSERT_EQ(Fake().pointer_axes.size(), 1u);
  const auto move = Fake().pointer_axes[0].second;
  // 3 * 1.5 = 4.5 adds 4 whole counts. Y has no sensitivity set, so 2 is only inverted to -2, and
  // the wheel motion must not reach either count.
  move(InputManager::MakePointerAxisKey(0, InputPointerAxis::X), 3.0f);
  move(InputManager::MakePointerAxisKey(0, InputPointerAxis::Y), 2.0f);
  move(InputManager::MakePointerAxisKey(0, InputPointerAxis::WheelX), 9.0f);
  std::lock_guard lock(g_input_state.mutex);
  EXPECT_EQ(g_input_state.ports[0].trackball_counts[0], 4);
  EXPECT_EQ(g_input_state.ports[0].trackball_counts[1], -2);
}

} // namespace
