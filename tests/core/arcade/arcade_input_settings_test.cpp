/*
 * Covers how port settings are parsed, clamped, copied between settings layers and picked up at
 * registration. The parsing tests call the helpers directly on in-memory settings. The copying
 * tests need the layout database, because LoadPortConfig uses a port's type and layout to decide
 * which keys to carry over. The remaining tests check what takes effect only after Register.
 */
#include "arcade_input_test_util.h"

#include "core/emu_folders.h"

#include "common/path.h"

using namespace ArcadeInput;
using ArcadeTest::ArcadeInputTest;

namespace {

class PortSettingsTest : public ArcadeInputTest
{
protected:
  void SetUp() override
  {
    ArcadeInputTest::SetUp();
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeLayoutDatabase()));
  }

  ArcadeTest::DatabaseFixture m_db;
};

// Starts from a new PortState on each call, so a value from an earlier read cannot hide a missing
// default.
PortState ReadPort(const MemorySettingsInterface& si)
{
  PortState port;
  ReadPortSettings(si, "ArcadeControllerPort1", port);
  return port;
}

// A name that is unknown, empty or in the wrong case gives type 0, meaning no controller.
TEST(ArcadePortSettings, TypeNamesAreExactLowerCase)
{
  const std::pair<const char*, u8> cases[] = {{"arcade", 1},  {"mahjong", 6}, {"lightgun", 3},
                                              {"Arcade", 0},  {"racing", 0},  {"", 0}};
  for (const auto& [text, type] : cases)
    EXPECT_EQ(ParseControllerTypeSetting(text), type) << text;
}

TEST(ArcadePortSettings, ValuesAreClampedAndDefaulted)
{
  MemorySettingsInterface si;
  PortState port = ReadPort(si);
  EXPECT_EQ(port.input_mode, "BoundAxis");
  EXPECT_EQ(port.crosshair_scale, 100);
  EXPECT_TRUE(port.offscreen_reload);
  EXPECT_FLOAT_EQ(port.curves[0].sensitivity, 1.0f);

  // Mode names are matched exactly too; the lower-case spelling falls back to BoundAxis.
  si.SetStringValue("ArcadeControllerPort1", "InputMode", "nativerawinputdevice");
  // Out-of-range values move to the nearest limit: scale -5 becomes 0, a dead zone of 80 percent
  // becomes 0.5, and curve sensitivities of 0 and 900 percent become 0.01 and 5.0. XSensitivity
  // does not share that upper limit, so 900 stays 9.0.
  si.SetIntValue("ArcadeControllerPort1", "CrosshairScale", -5);
  si.SetIntValue("ArcadeControllerPort1", "SteeringDeadzone", 80);
  si.SetIntValue("ArcadeControllerPort1", "BrakeSensitivity", 0);
  si.SetIntValue("ArcadeControllerPort1", "ClutchSensitivity", 900);
  si.SetIntValue("ArcadeControllerPort1", "XSensitivity", 900);
  port = ReadPort(si);
  EXPECT_EQ(port.input_mode, "BoundAxis");
  EXPECT_EQ(port.crosshair_scale, 0);
  EXPECT_FLOAT_EQ(port.curves[0].dead_zone, 0.5f);
  EXPECT_FLOAT_EQ(port.curves[2].sensitivity, 0.01f);
  EXPECT_FLOAT_EQ(port.curves[3].sensitivity, 5.0f);
  EXPECT_FLOAT_EQ(port.x_sensitivity, 9.0f);

  si.SetStringValue("ArcadeControllerPort1", "InputMode", "NativeRawInputDevice");
  si.SetIntValue("ArcadeControllerPort1", "CrosshairScale", 250);
  port = ReadPort(si);
  EXPECT_EQ(port.input_mode, "NativeRawInputDevice");
  EXPECT_EQ(port.crosshair_scale, 200);

  // Zero is raised to 1, but a negative width goes to the upper limit of 64, not the lower one.
  const std::pair<s32, s32> widths[] = {{0, 1}, {-3, 64}, {80, 64}, {64, 64}, {4, 4}};
  for (const auto& [in, out] : widths)
    EXPECT_EQ(ClampSindenBorderWidth(in), out) << in;
}

TEST(ArcadePortSettings, CrosshairPathIsAbsoluteOnlyFromTheRoot)
{
  // The folder is a global shared with other tests, so it is put back at the end.
  const std::string saved = EmuFolders::Crosshairs;
  EmuFolders::Crosshairs = "/data/crosshairs";
  // Only a leading slash makes a path absolute. A drive letter is treated as an ordinary relative
  // name, and an empty path stays empty instead of becoming the folder.
  const std::pair<const char*, std::string> cases[] = {
    {"/images/x.png", "/images/x.png"},
    {"my/x.png", "/data/crosshairs/my/x.png"},
    {"C:", "/data/crosshairs/C:"},
    {"C:/x.png", "/data/crosshairs/C:/x.png"},
    {"", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(ResolveCrosshairImagePath(in), out) << in;
  EmuFolders::Crosshairs = saved;
}

TEST_F(ArcadeInputTest, SindenBorderComesFromPortOneAtRegistration)
{
  Register(m_si);
  // With nothing configured the border width is 4.
  EXPECT_EQ(GetLightgunState().border_size, 4);
  m_si.SetBoolValue("ArcadeControllerPort1", "SindenBorder", true);
  m_si.SetIntValue("ArcadeControllerPort1", "SindenBorderWidth", 0);
  // The changed border settings show up only after registering again, and the width of 0 arrives
  // clamped to 1.
  Register(m_si);
  EXPECT_TRUE(GetLightgunState().border_enabled);
  EXPECT_EQ(GetLightgunState().border_size, 1);
}

TEST_F(PortSettingsTest, CopyWithoutALayoutKeepsTheTypesFallbackLists)
{
  MemorySettingsInterface src, dst;
  const std::vector<std::string> list = {"Key/A"};
  for (const char* section : {"ArcadeControllerPort1", "ArcadeControllerPort2"})
  {
    for (const char* key : {"Trigger", "Reload", "Coin", "Start", "GunX", "Button1"})
      src.SetStringList(section, key, list);
    // No such layout exists in the database, so the keys to copy come from the port's type
    // instead.
    src.SetStringValue(section, "Layout", "missing");
    src.SetBoolValue(section, "OffscreenReload", false);
    src.SetBoolValue(section, "SindenBorder", true);
  }
  src.SetStringValue("ArcadeControllerPort1", "Type", "lightgun");
  src.SetStringValue("ArcadeControllerPort2", "Type", "arcade");
  // The capital letter makes this an invalid type, so port 3 counts as having none.
  src.SetStringValue("ArcadeControllerPort3", "Type", "Arcade");
  src.SetStringList("ArcadeControllerPort3", "Coin", list);
  // Stale values in the destination: the copy has to remove what it does not carry over, not just
  // leave it alone.
  dst.SetStringList("ArcadeControllerPort2", "Button1", list);
  dst.SetStringValue("ArcadeControllerPort3", "Type", "arcade");

  // With no game row, types and layouts come from the source settings alone.
  LoadPortConfig(dst, src, nullptr);

  for (const char* key : {"Trigger", "Reload", "Coin", "Start", "GunX", "OffscreenReload", "SindenBorder", "Type"})
    EXPECT_TRUE(dst.ContainsValue("ArcadeControllerPort1", key)) << key;
  EXPECT_FALSE(dst.ContainsValue("ArcadeControllerPort1", "Button1"));
  // The layout name is copied as written, even though it matches nothing.
  EXPECT_EQ(dst.GetStringValue("ArcadeControllerPort1", "Layout", ""), "missing");

  for (const char* key : {"Coin", "Start", "Type", "Layout"})
    EXPECT_TRUE(dst.ContainsValue("ArcadeControllerPort2", key)) << key;
  // These keys are in the source for port 2 as well, but the arcade type's fallback list does not
  // include them.
  for (const char* key : {"Trigger", "Reload", "GunX", "Button1", "OffscreenReload", "SindenBorder"})
    EXPECT_FALSE(dst.ContainsValue("ArcadeControllerPort2", key)) << key;

  EXPECT_FALSE(dst.ContainsValue("ArcadeControllerPort3", "Type"));
  EXPECT_FALSE(dst.ContainsValue("ArcadeControllerPort3", "Coin"));
}

TEST_F(PortSettingsTest, CopyWithAGameRowFollowsItsLayouts)
{
  MemorySettingsInterface src, dst;
  const std::vector<std::string> list = {"Key/A"};
  // The game row overrides this: port 1 ends up as a lightgun with the gun layout, so Button1 is
  // left behind while Trigger and the gun axes are copied.
  src.SetStringValue("ArcadeControllerPort1", "Type", "arcade");
  for (const char* key : {"Trigger", "GunX", "GunY", "Button1", "Coin"})
    src.SetStringList("ArcadeControllerPort1", key, list);
  for (const char* key : {"Up", "Left", "Button1", "Coin"})
    src.SetStringList("ArcadeControllerPort2", key, list);
  // An empty list in the source removes the key rather than storing nothing.
  dst.SetStringList("ArcadeControllerPort2", "Start", list);
  src.SetStringList("ArcadeControllerPort2", "Start", {});

  LoadPortConfig(dst, src, FindGamePortDefaults("gungame"));

  EXPECT_EQ(dst.GetStringValue("ArcadeControllerPort1", "Type", ""), "lightgun");
  EXPECT_EQ(dst.GetStringValue("ArcadeControllerPort1", "Layout", ""), "gun");
  for (const char* key : {"Trigger", "GunX", "GunY", "Coin"})
    EXPECT_TRUE(dst.ContainsValue("ArcadeControllerPort1", key)) << key;
  EXPECT_FALSE(dst.ContainsValue("ArcadeControllerPort1", "Button1"));

  // The source gives port 2 no type or layout; both come from the row. The fourway layout lists
  // only directions, so Button1 is dropped, while Coin is copied without being listed.
  EXPECT_EQ(dst.GetStringValue("ArcadeControllerPort2", "Layout", ""), "fourway");
  for (const char* key : {"Up", "Left", "Coin"})
    EXPECT_TRUE(dst.ContainsValue("ArcadeControllerPort2", key)) << key;
  EXPECT_FALSE(dst.ContainsValue("ArcadeControllerPort2", "Button1"));
  EXPECT_FALSE(dst.ContainsValue("ArcadeControllerPort2", "Start"));
  EXPECT_FALSE(dst.ContainsValue("ArcadeControllerPort3", "Type"));
}

TEST_F(ArcadeInputTest, PointerResyncReachesOnlyARawLightgunOnPortOne)
{
  m_si.SetStringValue("ArcadeControllerPort1", "Type", "lightgun");
  m_si.SetStringValue("ArcadeControllerPort1", "InputMode", "NativeRawInputDevice");
  Register(m_si);
  // The port is a raw lightgun but names no device, so there is nothing to send the position to.
  UpdatePointerPosition(0.25f, 0.75f);
  EXPECT_TRUE(ArcadeTest::Fake().pointer_positions.empty());

  m_si.SetStringValue("ArcadeControllerPort1", "PhysicalDevice", "RawInput-1");
  Register(m_si);
  UpdatePointerPosition(0.25f, 0.75f);
  // Register does not clear the recorded positions, so a count of 1 also confirms that the first
  // update sent nothing.
  ASSERT_EQ(ArcadeTest::Fake().pointer_positions.size(), 1u);
  EXPECT_EQ(ArcadeTest::Fake().pointer_positions[0], std::make_tuple(std::string("RawInput-1"), 0.25f, 0.75f));
}

} // namespace
