// The Controls page over a small arcade database of its own: which rows each mode, controller type
// and layout shows, and what its actions and dialogs write.
#include "fullscreen_ui_controls_fixture.h"

#include "core/arcade/arcade_input.h"
#include "core/arcade/arcade_input_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"

#include "common/file_system.h"
#include "common/path.h"

namespace {

using FullscreenUI::Internal::s_state;
using ImGuiFullscreen::MenuRowKind;
using TestSupport::ExpectedRow;
using TestSupport::PageRows;

using TestSupport::IconTitle;

// Layouts: a driving wheel whose Coin and Start come first, an 8-way stick without Coin or Start, a
// trackball layout, and a lightgun layout with no controls. "fighter" recommends a trackball on port 1
// and the stick on port 2; its ports 3 and 4 are none.
std::string MakeControlsDatabase()
{
  // The display names differ from the built-in ones (Wheel, Gas, Insert Coin), so a test can tell
  // from a row title whether the layout or the built-in table supplied it. The bindings of the
  // wheel stand in an order the page must rearrange, and the name nosuchlayout, used further down,
  // is left out on purpose.
  const std::string layouts =
    "controlLayouts:\n"
    "  wheel: {displayName: Wheel Cabinet, controllerType: driving, bindings: [{key: Start, displayName: Start "
    "Button}, {key: Steering, displayName: Wheel, kind: axis}, {key: Coin, displayName: Insert Coin}, {key: "
    "Accelerator, displayName: Gas, kind: axis}, {key: Brake, displayName: Brake, kind: axis}]}\n"
    "  stick8: {displayName: Eight Way, controllerType: arcade, joystickMode: eight_way, bindings: [{key: Up, "
    "displayName: Up}, {key: Button1, displayName: Punch}]}\n"
    "  stick4: {displayName: Four Way, controllerType: arcade, joystickMode: four_way, bindings: [{key: Start, "
    "displayName: P1 Start}, {key: Button1, displayName: Jump}]}\n"
    "  ball: {displayName: Ball, controllerType: trackball, bindings: [{key: TrackballX, displayName: Roll X, kind: "
    "axis}]}\n"
    "  nogun: {displayName: No Gun, controllerType: lightgun}\n";
  // The set game1 gets just the common fields, so its page has no controls to recommend. The ports
  // of fighter are given by position: the first list entry is port 1, the second port 2.
  const std::string games =
    "  game1: {" + ArcadeTest::GameFields() + "}\n" + "  fighter: {" + ArcadeTest::GameFields() +
    ", controls: {ports: [{type: trackball, layout: ball}, {type: arcade, joystick: eight_way, layout: stick8}]}}\n";
  return ArcadeTest::MakeDocument(games, layouts);
}

// Ties the page to a small database, a profile folder of its own and, after OpenGame, a game's
// settings. Tests write keys to m_settings (global) or to the game's interface, draw or press
// through the helpers, then check the rows, the stored keys and the two changed flags in s_state.
class FullscreenControlsTest : public TestSupport::FullscreenControlsPagesFixture
{
protected:
  void SetUp() override
  {
    FullscreenControlsPagesFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // asked for here before going on with a half-built fixture.
    if (HasFatalFailure())
      return;
    // Starting the interface pointed the resources folder at the program's own.
    EmuFolders::Resources = m_database.Dir().Path();
    // The database and the layout tables outlive a single test. Both are emptied before the load,
    // because tables built from an earlier database would view data that is gone and hide the
    // layouts defined above.
    ArcadeDatabase::Internal::ResetForTest();
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    ASSERT_TRUE(m_database.Load(MakeControlsDatabase()));
    // Profiles are looked up by name in this folder. Pointing it at a temporary one keeps the
    // tests off real profiles and lets them decide which names exist.
    m_saved_profiles = EmuFolders::InputProfiles;
    EmuFolders::InputProfiles = m_profiles.Path();
  }

  void TearDown() override
  {
    // The tables view the database, which the fixture drops.
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    // The folder setting is global to the process and outlives this fixture, so the old path has
    // to be put back for the tests that follow.
    EmuFolders::InputProfiles = m_saved_profiles;
    FullscreenControlsPagesFixture::TearDown();
  }

  // Opens the page on a game's settings file. The returned pointer is borrowed from s_state, which
  // owns the interface, so fetch it again after another call instead of keeping the old one.
  SettingsInterface* OpenGame(const char* set_name)
  {
    EXPECT_TRUE(FullscreenUI::SwitchToGameSettings(set_name, fmt::format("/roms/{}.zip", set_name)));
    SettingsInterface* game = s_state.game_settings_interface.get();
    // The file seeded for a new game carries the database's ports; each test sets its own.
    for (u32 port = 1; port <= 4; port++)
      game->RemoveSection(fmt::format("ArcadeControllerPort{}", port).c_str());
    // Opening the game and removing the sections are preparation. With the flag cleared here, a
    // later check for true shows that an action of the page changed the file.
    s_state.game_settings_changed = false;
    return game;
  }

  // Also refreshes m_rows, which many tests read afterwards. Rows recorded before a settings
  // change are out of date until the page is drawn again.
  const PageRows& Draw() { return DrawPage(page); }

  // The rows of port n: from its heading up to the next heading.
  PageRows PortRows(u32 port)
  {
    // Each call draws anew, so the result reflects settings written or rows pressed just before
    // it.
    Draw();
    const std::string heading = fmt::format("Arcade Port {}", port);
    PageRows rows;
    bool inside = false;
    for (const ImGuiFullscreen::MenuRowRecord& row : m_rows)
    {
      if (row.kind == MenuRowKind::Heading)
      {
        // The first heading after the wanted one ends the port. For port 2 the flag turns true at
        // "Arcade Port 2" and the loop stops at "Arcade Port 3"; port 4 may simply run to the end
        // of the list. The heading itself is not part of the result.
        if (inside)
          break;
        inside = (row.title == heading);
        continue;
      }
      if (inside)
        rows.push_back(row);
    }
    // The rows are a copy, so they stay valid after the next draw. A port whose heading is not on
    // the page gives an empty list.
    return rows;
  }

  // The titles of port n's binding rows.
  std::vector<std::string> PortBindings(u32 port)
  {
    // Selects by row kind, not by title, so the type, layout and pointer rows of the port drop out
    // while the drawing order is kept. A port without a controller gives an empty list.
    std::vector<std::string> names;
    for (const ImGuiFullscreen::MenuRowRecord& row : PortRows(port))
    {
      if (row.kind == MenuRowKind::Binding)
        names.push_back(row.title);
    }
    return names;
  }

  // Unlike PortBindings this keeps rows of every kind, so a comparison also catches an extra or
  // misplaced settings row.
  std::vector<std::string> PortTitles(u32 port)
  {
    std::vector<std::string> titles;
    for (const ImGuiFullscreen::MenuRowRecord& row : PortRows(port))
      titles.push_back(row.title);
    return titles;
  }

  // Presses the row titled `title` of port n (0: outside the ports).
  bool PressRow(u32 port, std::string_view title)
  {
    // The title serves as the row's identity. All four ports have a "Controller Type" row, so the
    // port's ID scope is what keeps them apart. The scopes count from 0: port 3 gives scope 2, and
    // port 0 gives no scope. The cast matters because the hash covers the bytes of an int, as
    // ImGui's integer IDs do.
    return PressRowWithId(page, title, (port != 0) ? std::optional<int>(static_cast<int>(port - 1)) : std::nullopt);
  }

  TestSupport::PageFunction page = [] { FullscreenUI::DrawControlsSettingsPage(); };
  TestSupport::TempDir m_profiles;
  std::string m_saved_profiles;
};

// Binding rows carry the button or axis glyph before the control's name.
std::string Button(std::string_view name)
{
  // IconTitle encodes the glyph as the three bytes EF 86 92, so Button("Coin") is those bytes, a
  // blank and "Coin".
  return IconTitle(0xF192, name);
}
std::string Axis(std::string_view name)
{
  // Here the bytes are EF 85 80. As the glyph is part of the title, comparing titles also checks
  // whether a control is drawn as an axis or as a button.
  return IconTitle(0xF140, name);
}

// The titles the type dialog has to offer, in this order. The test of the dialog searches for the
// whole array as one run, so moving an entry changes what it demands.
const char* const TYPE_NAMES[] = {"None",     "Arcade Controls",   "Trackball",    "Lightgun",
                                  "Driving / Racing", "Tokimeki Controls", "Mahjong Panel"};

// Objects at namespace scope in one source file are initialised in the order of their definitions.
// POINTER_ROWS copies this string and the next, so both must stay above it.
const std::string CONTROLLER_TYPE = IconTitle(0xF11B, "Controller Type");
const std::string CONTROL_LAYOUT = IconTitle(0xF03A, "Control Layout");

// The first rows of a trackball or lightgun port in mapped-axis mode.
const std::vector<std::string> POINTER_ROWS = {CONTROLLER_TYPE,
                                               CONTROL_LAYOUT,
                                               IconTitle(0xF8CC, "Pointer Input Mode"),
                                               IconTitle(0xF337, "X Sensitivity"),
                                               IconTitle(0xF338, "Y Sensitivity"),
                                               IconTitle(0xF362, "Invert X"),
                                               IconTitle(0xF362, "Invert Y"),
                                               IconTitle(0xF108, "Display Route")};

// All rows of a trackball port in mapped-axis mode whose layout does not apply.
std::vector<std::string> TrackballPortTitles()
{
  // Eight pointer rows, then two axes and four buttons: 14 titles. The control names are the
  // built-in ones, used when no layout fits the port.
  std::vector<std::string> titles = POINTER_ROWS;
  for (const char* name : {"Trackball X", "Trackball Y"})
    titles.push_back(Axis(name));
  for (const char* name : {"Left Action / Select", "Right Action / Select", "Coin", "Start"})
    titles.push_back(Button(name));
  return titles;
}

TEST_F(FullscreenControlsTest, GlobalPageWithoutKeysShowsDefaultsAndEmptyPorts)
{
  Draw();
  // Nothing is stored, so each value shown is a default: SDL on, the other sources off, both
  // pointer scales 8.00. A port of type None has its type row and nothing else, neither layout nor
  // bindings.
  EXPECT_TRUE(TestSupport::RowsMatch(m_rows, {
                                               {"Arcade Control Profile", "", false},
                                               {IconTitle(0xF794, "Reset Arcade Controls"), ""},
                                               {IconTitle(0xF07C, "Load Profile"), ""},
                                               {IconTitle(0xF0C7, "Save Profile"), ""},
                                               {"Input Sources", "", false},
                                               {IconTitle(0xF013, "Enable SDL Input"), "true"},
                                               {IconTitle(0xF11C, "Enable DInput"), "false"},
                                               {IconTitle(0xF11B, "Enable XInput"), "false"},
                                               {IconTitle(0xF245, "Enable Raw Input"), "false"},
                                               {IconTitle(0xF337, "Pointer X Scale"), "8.00"},
                                               {IconTitle(0xF338, "Pointer Y Scale"), "8.00"},
                                               {IconTitle(0xF362, "Invert Pointer X"), "false"},
                                               {IconTitle(0xF362, "Invert Pointer Y"), "false"},
                                               {"Arcade Port 1", "", false},
                                               {CONTROLLER_TYPE, "None"},
                                               {"Arcade Port 2", "", false},
                                               {CONTROLLER_TYPE, "None"},
                                               {"Arcade Port 3", "", false},
                                               {CONTROLLER_TYPE, "None"},
                                               {"Arcade Port 4", "", false},
                                               {CONTROLLER_TYPE, "None"},
                                             }));
  // Showing a default must not store it. A page that wrote values while drawing would set this
  // flag.
  EXPECT_FALSE(s_state.settings_changed);
}

TEST_F(FullscreenControlsTest, GameWithoutItsOwnControlsOffersOnlyTheCopy)
{
  const std::string create = IconTitle(0xF0C5, "Create Game Configuration");
  const std::string hint = IconTitle(0xF05A, "Select Game Specific Configuration to edit arcade ports for this set.");
  SettingsInterface* game = OpenGame("game1");
  // The order of the two cases matters. The null case writes no profile name and relies on none
  // being there yet; placed after "Sticks" it would still show that name.
  for (const auto& [profile, shown] : {std::pair<const char*, const char*>{nullptr, "Use Global Settings"},
                                       std::pair<const char*, const char*>{"Sticks", "Sticks"}})
  {
    SCOPED_TRACE(shown);
    // A newly opened game file counts as having its own controls, as the recommendation test below
    // shows. Without this key the page takes the game as following the global settings or a
    // profile.
    game->DeleteValue("ArcadeProfiles", "UseGameSettingsForArcadeInput");
    if (profile)
      game->SetStringValue("ArcadeProfiles", "InputProfileName", profile);
    Draw();
    // No port headings and no profile actions may appear: until the game has its own configuration
    // there is nothing here to edit. No "Sticks" file exists in the profile folder, and the name
    // is shown all the same.
    EXPECT_TRUE(TestSupport::RowsMatch(m_rows, {
                                                 {"Arcade Control Profile", "", false},
                                                 {fmt::format("Active Profile: {}", shown), "", false},
                                                 {create, ""},
                                                 {hint, "", false},
                                               }));
  }
}

TEST_F(FullscreenControlsTest, CreatingTheGameConfigurationCopiesTheNamedProfileOrElseTheGlobalControls)
{
  // The two sources have no key in common but Type: Coin exists just in the global settings,
  // Steering just in the profile. After a copy these two keys tell which source was used and
  // whether anything of the other got mixed in.
  m_settings.SetStringValue("ArcadeControllerPort1", "Type", "arcade");
  m_settings.SetStringValue("ArcadeControllerPort1", "Coin", "Keyboard/5");
  INISettingsInterface profile(Path::Combine(m_profiles.Path(), "Wheels.ini"));
  profile.SetStringValue("ArcadeControllerPort1", "Type", "driving");
  profile.SetStringValue("ArcadeControllerPort1", "Steering", "Pad-0/FullAxis0");
  // The page finds the profile as a file in the input profile folder, so it has to be on disk
  // before the row is pressed.
  ASSERT_TRUE(profile.Save());

  // "Wheels" is the file saved above. "Missing" has no file, which makes the page fall back to the
  // global controls.
  for (const char* name : {"Wheels", "Missing"})
  {
    SCOPED_TRACE(name);
    // Opening the game anew removes its port sections, so the second pass cannot succeed on what
    // the first one copied.
    SettingsInterface* game = OpenGame("game1");
    // Brings the file to the state before the creation: no controls of its own, not initialised,
    // and a profile chosen by name. The create row is offered in this state.
    game->DeleteValue("ArcadeProfiles", "UseGameSettingsForArcadeInput");
    game->DeleteValue("ArcadeProfiles", "GameSettingsInitialized");
    game->SetStringValue("ArcadeProfiles", "InputProfileName", name);
    ASSERT_TRUE(PressRow(0, IconTitle(0xF0C5, "Create Game Configuration")));

    // The view makes this a comparison of text. Comparing the pointer with the literal directly
    // would compare addresses.
    const bool from_profile = (std::string_view(name) == "Wheels");
    EXPECT_EQ(game->GetStringValue("ArcadeControllerPort1", "Type", ""), from_profile ? "driving" : "arcade");
    EXPECT_EQ(game->ContainsValue("ArcadeControllerPort1", "Steering"), from_profile);
    EXPECT_EQ(game->ContainsValue("ArcadeControllerPort1", "Coin"), !from_profile);
    // The profile name goes once its contents are copied, since the game now uses its own keys
    // instead of the profile.
    EXPECT_FALSE(game->ContainsValue("ArcadeProfiles", "InputProfileName"));
    EXPECT_TRUE(game->GetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", false));
    EXPECT_TRUE(game->GetBoolValue("ArcadeProfiles", "GameSettingsInitialized", false));
    // The copy writes to the game's file alone, so the global settings must stay unmarked.
    EXPECT_TRUE(s_state.game_settings_changed);
    EXPECT_FALSE(s_state.settings_changed);

    Draw();
    EXPECT_NE(TestSupport::FindRow(m_rows, "Active Profile: Game Specific Configuration"), nullptr);
    EXPECT_NE(TestSupport::FindRow(m_rows, IconTitle(0xF0C5, "Copy Global Controls")), nullptr);
    EXPECT_NE(TestSupport::FindRow(m_rows, "Arcade Port 4"), nullptr);
    // The game's page has no input sources of its own.
    EXPECT_EQ(TestSupport::FindRow(m_rows, "Input Sources"), nullptr);
  }

  // Once the game has its own controls, the global ones can be copied over them again.
  SettingsInterface* game = s_state.game_settings_interface.get();
  // The last pass fell back to the global controls, so Type is already "arcade" here. Another
  // value has to be stored first, or the check after the copy would hold even if the row did
  // nothing.
  game->SetStringValue("ArcadeControllerPort1", "Type", "lightgun");
  s_state.game_settings_changed = false;
  ASSERT_TRUE(PressRow(0, IconTitle(0xF0C5, "Copy Global Controls")));
  EXPECT_EQ(game->GetStringValue("ArcadeControllerPort1", "Type", ""), "arcade");
  EXPECT_EQ(game->GetStringValue("ArcadeControllerPort1", "Coin", ""), "Keyboard/5");
  EXPECT_TRUE(game->GetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", false));
  EXPECT_TRUE(s_state.game_settings_changed);
}

TEST_F(FullscreenControlsTest, ResetClearsThePortsAndProfilesOnly)
{
  for (u32 port = 1; port <= 4; port++)
    m_settings.SetStringValue(fmt::format("ArcadeControllerPort{}", port).c_str(), "Type", "arcade");
  // One key in the profile section, which the reset has to clear, then one in each of three
  // neighbouring sections, which it has to leave alone.
  m_settings.SetStringValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", "true");
  m_settings.SetBoolValue("InputSources", "RawInput", true);
  m_settings.SetFloatValue("Pointer", "PointerXScale", 2.5f);
  m_settings.SetStringValue("Hotkeys", "Screenshot", "Keyboard/F10");

  ASSERT_TRUE(PressRow(0, IconTitle(0xF794, "Reset Arcade Controls")));
  // An empty key list is more than a type of "None": the reset removes the keys and does not write
  // defaults in their place.
  for (u32 port = 1; port <= 4; port++)
    EXPECT_TRUE(m_settings.GetKeyValueList(fmt::format("ArcadeControllerPort{}", port).c_str()).empty()) << port;
  EXPECT_TRUE(m_settings.GetKeyValueList("ArcadeProfiles").empty());
  // The fallback values given to these reads differ from the stored ones, so a deleted key would
  // fail the check instead of passing by its default. 2.5 is exact in binary, which makes the
  // plain comparison of floats valid.
  EXPECT_TRUE(m_settings.GetBoolValue("InputSources", "RawInput", false));
  EXPECT_EQ(m_settings.GetFloatValue("Pointer", "PointerXScale", 0.0f), 2.5f);
  EXPECT_EQ(m_settings.GetStringValue("Hotkeys", "Screenshot", ""), "Keyboard/F10");
  EXPECT_TRUE(s_state.settings_changed);
}

TEST_F(FullscreenControlsTest, GamePageShowsTheRecommendedControlsOfItsPorts)
{
  SettingsInterface* game = OpenGame("fighter");
  // OpenGame removed the ports taken from the database, so port 1 has no type while port 2 is set
  // by hand. Port 1 still shows its recommendation, which therefore comes from the database and
  // not from the game's file.
  game->SetStringValue("ArcadeControllerPort2", "Type", "arcade");
  game->SetStringValue("ArcadeControllerPort2", "Layout", "stick8");
  Draw();
  // The recommendation names the joystick where the database gives one, so port 2 reads "Arcade
  // Controls / 8-Way" and port 1 just "Trackball". Ports 3 and 4 have no such row. An unbound
  // control shows "-", and Coin and Start are added because stick8 lacks them.
  EXPECT_TRUE(TestSupport::RowsMatch(m_rows, {
                                               {"Arcade Control Profile", "", false},
                                               {"Active Profile: Game Specific Configuration", "", false},
                                               {IconTitle(0xF0C5, "Copy Global Controls"), ""},
                                               {IconTitle(0xF07C, "Load Profile"), ""},
                                               {IconTitle(0xF0C7, "Save Profile"), ""},
                                               {"Arcade Port 1", "", false},
                                               {"Recommended: Trackball", "", false},
                                               {CONTROLLER_TYPE, "None"},
                                               {"Arcade Port 2", "", false},
                                               {"Recommended: Arcade Controls / 8-Way", "", false},
                                               {CONTROLLER_TYPE, "Arcade Controls"},
                                               {CONTROL_LAYOUT, "Eight Way"},
                                               {Button("Up"), "-"},
                                               {Button("Punch"), "-"},
                                               {Button("Coin"), "-"},
                                               {Button("Start"), "-"},
                                               {"Arcade Port 3", "", false},
                                               {CONTROLLER_TYPE, "None"},
                                               {"Arcade Port 4", "", false},
                                               {CONTROLLER_TYPE, "None"},
                                             }));
}

// The binding rows of one port by its type, layout and UseButtonsAsAxis, globally.
TEST_F(FullscreenControlsTest, BindingRowsFollowTheTypeAndLayout)
{
  // One port setup and the binding titles it must give, in order. A null layout means that no
  // Layout key is written, which is not the same as naming an unknown layout.
  struct Case
  {
    const char* what;
    const char* type;
    const char* layout;
    bool buttons_as_axis;
    std::vector<std::string> bindings;
  };
  // What remains for the arcade and mahjong types when no layout applies. Trackball and lightgun
  // have more built-in rows, which their cases spell out.
  const std::vector<std::string> built_in = {Button("Coin"), Button("Start")};
  // In the first case the layout lists Start, Steering, Coin, Accelerator, Brake, and the page
  // shows Steering, Accelerator, Brake, Coin, Start. With buttons as axis, two button rows follow
  // the wheel; the layout has no names for them, so they carry built-in ones.
  const Case cases[] = {
    // Coin and Start last, with the layout's names.
    {"driving", "driving", "wheel", false,
     {Axis("Wheel"), Axis("Gas"), Axis("Brake"), Button("Insert Coin"), Button("Start Button")}},
    {"driving, buttons as axis", "driving", "wheel", true,
     {Axis("Wheel"), Button("Steering Left"), Button("Steering Right"), Axis("Gas"), Axis("Brake"),
      Button("Insert Coin"), Button("Start Button")}},
    // Other types keep the layout's order and add what is missing.
    {"stick without coin or start", "arcade", "stick8", false,
     {Button("Up"), Button("Punch"), Button("Coin"), Button("Start")}},
    {"stick with its own start", "arcade", "stick4", false, {Button("P1 Start"), Button("Jump"), Button("Coin")}},
    {"trackball layout", "trackball", "ball", false, {Axis("Roll X"), Button("Coin"), Button("Start")}},
    // A layout of another type, one without controls, one the database lacks: the built-in rows.
    {"layout of another type", "arcade", "wheel", false, built_in},
    {"layout without controls", "lightgun", "nogun", false,
     {Axis("Gun X"), Axis("Gun Y"), Button("Trigger"), Button("Reload"), Button("Coin"), Button("Start")}},
    {"unknown layout", "trackball", "nosuchlayout", false,
     {Axis("Trackball X"), Axis("Trackball Y"), Button("Left Action / Select"), Button("Right Action / Select"),
      Button("Coin"), Button("Start")}},
    {"mahjong without layout", "mahjong", nullptr, false, built_in},
    // Types compare exactly: anything else is none, which has no bindings.
    {"type in capitals", "Arcade", "stick8", false, {}},
    {"unknown type", "joystick", "stick8", false, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty section. Otherwise the mahjong case, which writes no layout,
    // would inherit "nosuchlayout" from the case before it.
    m_settings.RemoveSection("ArcadeControllerPort2");
    m_settings.SetStringValue("ArcadeControllerPort2", "Type", c.type);
    if (c.layout)
      m_settings.SetStringValue("ArcadeControllerPort2", "Layout", c.layout);
    m_settings.SetBoolValue("ArcadeControllerPort2", "UseButtonsAsAxis", c.buttons_as_axis);
    EXPECT_EQ(PortBindings(2), c.bindings);
  }

  // What the type row shows for an unknown type, and the layout row for a layout of another type and
  // for one the database lacks.
  const PageRows rows = PortRows(2);
  // The last case left the type "joystick" and the layout "stick8" in place, and the checks from
  // here on build on that. The port has to shrink to its type row, and the assertion also guards
  // the index that follows.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value, "None");
  m_settings.SetStringValue("ArcadeControllerPort2", "Type", "trackball");
  // Just the type changed, so the layout is still the arcade one: the row names it although its
  // controls would not be used for a trackball. The found row lies in a temporary list that lives
  // until the end of the statement, so its value is read right here.
  EXPECT_EQ(TestSupport::FindRow(PortRows(2), CONTROL_LAYOUT)->value, "Eight Way");
  m_settings.SetStringValue("ArcadeControllerPort2", "Layout", "nosuchlayout");
  // A name the database lacks has no display name to show, so the row reads as if nothing were
  // chosen, while the key stays stored.
  EXPECT_EQ(TestSupport::FindRow(PortRows(2), CONTROL_LAYOUT)->value, "Not Selected");
}

TEST_F(FullscreenControlsTest, PointerRowsByTypeAndPort)
{
  std::vector<std::string> gun = POINTER_ROWS;
  gun.push_back(IconTitle(0xF05B, "Off-Screen Reload"));
  gun.push_back(IconTitle(0xF05B, "Show Crosshair"));
  const std::vector<std::string> gun_bindings = {Axis("Gun X"),    Axis("Gun Y"), Button("Trigger"),
                                                 Button("Reload"), Button("Coin"), Button("Start")};
  // All four ports get the same type and nothing else, so a difference between their rows can come
  // from the port number alone.
  for (u32 port = 1; port <= 4; port++)
    m_settings.SetStringValue(fmt::format("ArcadeControllerPort{}", port).c_str(), "Type", "lightgun");

  // The Sinden border belongs to the first port's gun.
  std::vector<std::string> first = gun;
  // The border rows stand between the gun's settings and its bindings. Port 1 thus has 10 + 2 + 6
  // = 18 rows, the other ports 16.
  first.push_back(IconTitle(0xF853, "Sinden Border"));
  first.push_back(IconTitle(0xF853, "Sinden Border Width"));
  first.insert(first.end(), gun_bindings.begin(), gun_bindings.end());
  EXPECT_EQ(PortTitles(1), first);
  std::vector<std::string> others = gun;
  others.insert(others.end(), gun_bindings.begin(), gun_bindings.end());
  for (u32 port = 2; port <= 4; port++)
    EXPECT_EQ(PortTitles(port), others) << port;

  const PageRows rows = PortRows(1);
  const std::vector<ExpectedRow> values = {
    {IconTitle(0xF8CC, "Pointer Input Mode"), "Mapped Axis"}, {IconTitle(0xF337, "X Sensitivity"), "100%"},
    {IconTitle(0xF108, "Display Route"), "Display 1"},        {IconTitle(0xF05B, "Off-Screen Reload"), "true"},
    {IconTitle(0xF05B, "Show Crosshair"), "false"},           {IconTitle(0xF853, "Sinden Border Width"), "4 px"}};
  // No keys but Type are stored, so these are the defaults as the page words them, with their
  // units.
  for (const ExpectedRow& row : values)
    EXPECT_EQ(TestSupport::FindRow(rows, row.title)->value, row.value) << row.title;

  // A trackball has the pointer rows without the gun's.
  m_settings.SetStringValue("ArcadeControllerPort1", "Type", "trackball");
  // Port 1 again, now without reload, crosshair and border rows: those depend on the lightgun
  // type, not on the port alone.
  EXPECT_EQ(PortTitles(1), TrackballPortTitles());
}

TEST_F(FullscreenControlsTest, ChoosingATypeDropsTheLayout)
{
  m_settings.SetStringValue("ArcadeControllerPort3", "Type", "arcade");
  m_settings.SetStringValue("ArcadeControllerPort3", "Layout", "stick8");
  // A binding that belongs to the stick layout. It is stored to see what a change of type does
  // with keys the new type has no row for.
  m_settings.SetStringValue("ArcadeControllerPort3", "Up", "Keyboard/Up");
  ASSERT_TRUE(PressRow(3, CONTROLLER_TYPE));
  // The seven types in table order, the current one checked.
  DrawPageFrames(page, 2);
  std::vector<std::string> offered;
  for (const ImGuiFullscreen::MenuRowRecord& row : m_dialog_rows)
    offered.push_back(row.title);
  // Looks for the seven names as one unbroken run, so a missing or swapped type fails, while
  // further rows before or after the run would not matter.
  EXPECT_NE(std::search(offered.begin(), offered.end(), std::begin(TYPE_NAMES), std::end(TYPE_NAMES)),
            offered.end());
  ASSERT_TRUE(ChooseOption(page, "Trackball"));

  EXPECT_EQ(m_settings.GetStringValue("ArcadeControllerPort3", "Type", ""), "trackball");
  // The layout stick8 is for the arcade type and could not apply to a trackball, so the page
  // deletes the key together with the change of type.
  EXPECT_FALSE(m_settings.ContainsValue("ArcadeControllerPort3", "Layout"));
  // Bindings of the old layout stay behind.
  EXPECT_TRUE(m_settings.ContainsValue("ArcadeControllerPort3", "Up"));
  EXPECT_TRUE(s_state.settings_changed);
  // The stored Up binding gets no row. The list is built from the new type's controls, not from
  // the keys found in the section.
  EXPECT_EQ(PortTitles(3), TrackballPortTitles());

  // The layout dialog offers the trackball layouts only; the pick is stored by name.
  ASSERT_TRUE(PressRow(3, CONTROL_LAYOUT));
  DrawPageFrames(page, 2);
  // Of the five layouts in the database one has the trackball type. The count also shows that the
  // dialog adds no entry for "no layout".
  ASSERT_EQ(m_dialog_rows.size(), 1u);
  EXPECT_EQ(m_dialog_rows[0].title, "Ball");
  ASSERT_TRUE(ChooseOption(page, "Ball"));
  // The dialog shows the display name "Ball", while the file gets the layout's key "ball".
  EXPECT_EQ(m_settings.GetStringValue("ArcadeControllerPort3", "Layout", ""), "ball");
}

TEST_F(FullscreenControlsTest, NoDeviceDeletesBothDeviceKeys)
{
  m_settings.SetStringValue("ArcadeControllerPort1", "Type", "lightgun");
  m_settings.SetStringValue("ArcadeControllerPort1", "InputMode", "NativeRawInputDevice");
  // A device is stored as two keys, its identifier and a readable name. The row below shows the
  // name.
  m_settings.SetStringValue("ArcadeControllerPort1", "PhysicalDevice", "event7");
  m_settings.SetStringValue("ArcadeControllerPort1", "PhysicalDeviceName", "Gun One");
  const std::string device_row = IconTitle(0xF245, "Physical Device");
  EXPECT_EQ(TestSupport::FindRow(PortRows(1), IconTitle(0xF8CC, "Pointer Input Mode"))->value,
            "Native Raw Input Device");
  EXPECT_EQ(TestSupport::FindRow(PortRows(1), device_row)->value, "Gun One");

  // Raw Input is off: the list is still taken.
  ASSERT_TRUE(PressRow(1, device_row));
  ASSERT_TRUE(ChooseOption(page, "No Device"));
  // Both keys describe one device, so they have to go together; a name left behind would belong to
  // no selection.
  EXPECT_FALSE(m_settings.ContainsValue("ArcadeControllerPort1", "PhysicalDevice"));
  EXPECT_FALSE(m_settings.ContainsValue("ArcadeControllerPort1", "PhysicalDeviceName"));
  EXPECT_EQ(TestSupport::FindRow(PortRows(1), device_row)->value, "No Device");

  // Mapped axes have no device row.
  ASSERT_TRUE(PressRow(1, IconTitle(0xF8CC, "Pointer Input Mode")));
  ASSERT_TRUE(ChooseOption(page, "Mapped Axis"));
  // The text in the dialog and the stored word differ: "Mapped Axis" is written as "BoundAxis".
  // The device row depends on this value and disappears with it.
  EXPECT_EQ(m_settings.GetStringValue("ArcadeControllerPort1", "InputMode", ""), "BoundAxis");
  EXPECT_EQ(TestSupport::FindRow(PortRows(1), device_row), nullptr);
}

// In a game's file the page's switches are on/off; the rows that pick the port read through to the
// global value.
TEST_F(FullscreenControlsTest, GameSwitchesShowTheGamesValueWhileTheTypeReadsThrough)
{
  // All of this is global. OpenGame leaves the game's port sections empty, so what its page shows
  // is either read through from here or a default.
  m_settings.SetStringValue("ArcadeControllerPort1", "Type", "driving");
  m_settings.SetStringValue("ArcadeControllerPort1", "Layout", "wheel");
  m_settings.SetBoolValue("ArcadeControllerPort1", "UseButtonsAsAxis", true);
  m_settings.SetStringValue("ArcadeControllerPort2", "Type", "trackball");
  m_settings.SetBoolValue("ArcadeControllerPort2", "InvertX", true);
  SettingsInterface* game = OpenGame("game1");

  const std::string buttons_as_axis = IconTitle(0xF11C, "Use Buttons as Axis");
  const PageRows wheel = PortRows(1);
  EXPECT_EQ(TestSupport::FindRow(wheel, CONTROLLER_TYPE)->value, "Driving / Racing");
  EXPECT_EQ(TestSupport::FindRow(wheel, buttons_as_axis)->kind, MenuRowKind::Toggle);
  // The global value is true, yet the switch shows what the game's own file holds, which is
  // nothing. The binding rows use the value in effect instead, so Steering Left is there all the
  // same.
  EXPECT_EQ(TestSupport::FindRow(wheel, buttons_as_axis)->value, "false");
  EXPECT_NE(TestSupport::FindRow(wheel, Button("Steering Left")), nullptr);

  const std::string invert_x = IconTitle(0xF362, "Invert X");
  EXPECT_EQ(TestSupport::FindRow(PortRows(2), invert_x)->value, "false");
  ASSERT_TRUE(PressRow(2, invert_x));
  // The optional read tells a missing key from a stored one, which a read with a fallback would
  // blur. The press turns the false shown into a stored true.
  EXPECT_EQ(game->GetOptionalBoolValue("ArcadeControllerPort2", "InvertX"), std::optional<bool>(true));
  EXPECT_TRUE(s_state.game_settings_changed);
  EXPECT_FALSE(s_state.settings_changed);
  EXPECT_EQ(TestSupport::FindRow(PortRows(2), invert_x)->value, "true");
  // Switched once more it is stored off, not left to the global value.
  ASSERT_TRUE(PressRow(2, invert_x));
  // A deleted key would give an empty optional here, and the global true would take effect again.
  // Storing false is what lets the game switch the option off.
  EXPECT_EQ(game->GetOptionalBoolValue("ArcadeControllerPort2", "InvertX"), std::optional<bool>(false));

  // The game's own type wins over the global one; the choice is written to the game's file.
  ASSERT_TRUE(PressRow(2, CONTROLLER_TYPE));
  ASSERT_TRUE(ChooseOption(page, "Lightgun"));
  // The game's file and the global settings now hold different types for port 2. The row drawn
  // last has to show the game's, and the global value must be untouched.
  EXPECT_EQ(game->GetStringValue("ArcadeControllerPort2", "Type", ""), "lightgun");
  EXPECT_EQ(m_settings.GetStringValue("ArcadeControllerPort2", "Type", ""), "trackball");
  EXPECT_EQ(TestSupport::FindRow(PortRows(2), CONTROLLER_TYPE)->value, "Lightgun");
}

} // namespace
