// The Graphics and Post-Processing pages of the fullscreen settings window, drawn as the window draws
// them with their rows recorded, driven with a controller: which rows show and are enabled for each
// renderer and flag, the adapter and fullscreen-mode choices, and the shader chain's operations on the
// real post-processing configuration with shader files written by the test.
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/post_processing/post_processing.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include "common/file_system.h"
#include "common/path.h"

#include "core/post_processing/post_processing_test_folders.h"
#include "support/imgui_drawn_text.h"

#include "fullscreen_ui_machine.h"
#include "fullscreen_ui_page_rows.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using FullscreenUI::Internal::s_state;
using ImGuiFullscreen::MenuRowKind;
using ImGuiFullscreen::MenuRowRecord;
using TestSupport::FindRow;
using TestSupport::PageRows;
using Key = ImGuiManager::Key;

constexpr const char CHECK[] = "\xEF\x80\x8C"; // the check glyph of a checked choice

// The toast lines drawn over everything in the last frame, spaces left out.
std::string DrawnToast()
{
  // The bar after each line keeps the end of one line from joining the start of the next into a
  // false match. A text is therefore found only when it lies whole on one drawn line.
  std::string text;
  for (const TestSupport::ImGuiDrawnLine& line :
       TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList(), ImGuiFullscreen::g_medium_font))
    text += line.text + "|";
  return text;
}

// Brings a wanted text into the form DrawnToast gives, so "GPU adapter" is searched for as
// "GPUadapter". Only the space character is dropped; tabs and line breaks would stay.
std::string NoSpaces(std::string text)
{
  std::erase(text, ' ');
  return text;
}

// Base of the tests here. The parent fixture supplies m_settings, m_frame and m_dialog_rows; this
// class adds the shader folders, short names for the two pages, and helpers that read dialogs and
// toasts out of drawn frames.
class FullscreenGraphicsPagesTest : public TestSupport::FullscreenPageRowsFixture
{
protected:
  // The parent's set-up has to come first. The folders are held in an optional so that they are
  // created here, after it, and not when the fixture object is constructed.
  void SetUp() override
  {
    FullscreenPageRowsFixture::SetUp();
    m_shader_folders.emplace();
  }

  // Undoes SetUp in reverse order. The stage list lives in the global s_state, which outlasts the
  // fixture, so stages left in it would still be listed when the next test draws the page.
  void TearDown() override
  {
    m_shader_folders.reset();
    s_state.post_processing_stage_list.clear();
    FullscreenPageRowsFixture::TearDown();
  }

  // Being static, these two wrappers can be passed by address as plain page functions to DrawPage,
  // ActivateRow and ChooseOption.
  static void Graphics() { FullscreenUI::DrawGraphicsSettingsPage(); }
  static void PostProcessing() { FullscreenUI::DrawPostProcessingSettingsPage(); }

  // Switches the window to per-game settings and returns the interface that s_state owns, so
  // callers must not delete it. A non-void function cannot use ASSERT, so a failed switch is only
  // recorded here and the callers check for null themselves.
  SettingsInterface* OpenGame()
  {
    EXPECT_TRUE(FullscreenUI::SwitchToGameSettings("game1", "/roms/game1.zip"));
    return s_state.game_settings_interface.get();
  }

  // The open choice dialog's entries as (text, checked).
  std::vector<std::pair<std::string, bool>> DialogOptions()
  {
    // Draws one frame first, so that the recorded dialog rows belong to the dialog as it is now.
    // It draws the Graphics page; the post-processing tests draw their own page and call
    // DialogOptionsOf directly.
    DrawPageFrames(&Graphics, 1);
    return DialogOptionsOf(m_dialog_rows);
  }
  static std::vector<std::pair<std::string, bool>> DialogOptionsOf(const PageRows& rows)
  {
    std::vector<std::pair<std::string, bool>> options;
    for (const MenuRowRecord& row : rows)
    {
      // Other kinds of row in the dialog, such as headings, are not choices and are skipped. An
      // entry counts as checked only if its value is exactly the check glyph.
      if (row.kind == MenuRowKind::Button)
        options.emplace_back(row.title, row.value == CHECK);
    }
    return options;
  }

  // Whether the toast holds `text` now, still after 9.7 more seconds and no longer past 10; clears it.
  bool ToastLastsTenSeconds(const TestSupport::PageFunction& page, const char* text)
  {
    // Time moves only by the two Advance calls: 9.7 seconds, then 0.4 more, 10.1 in total. A toast
    // of ten seconds is thus still drawn at the second look and gone at the third, with a small
    // margin on either side of the limit.
    const std::string wanted = NoSpaces(text);
    DrawPage(page);
    const bool now = DrawnToast().find(wanted) != std::string::npos;
    m_frame.Advance(9.7);
    DrawPage(page);
    const bool later = DrawnToast().find(wanted) != std::string::npos;
    m_frame.Advance(0.4);
    DrawPage(page);
    const bool gone = DrawnToast().find(wanted) == std::string::npos;
    // The three flags print as digits in the order now, later, gone. "110" means the toast was
    // still there after 10.1 seconds, "101" that it vanished before 9.7, and "001" that it never
    // appeared.
    EXPECT_TRUE(now && later && gone) << text << ": " << now << later << gone;
    return now && later && gone;
  }
  // Looks at the foreground list as the last frame left it and draws nothing itself. The page must
  // have been drawn since the action being checked.
  bool ToastShown(const char* text) { return DrawnToast().find(NoSpaces(text)) != std::string::npos; }

  // Reaches and presses the row titled `title` inside the identity scope of stage `stage`.
  bool ActivateStageRow(const TestSupport::PageFunction& page, int stage, const std::string& title)
  {
    // Every stage has rows with the same titles, such as "Move Up", so a title alone does not
    // single one out. The stage number counts from zero: 1 means the rows under "Stage 2".
    return ActivateRow(page, title, stage);
  }

  // Empty until SetUp and emptied again by TearDown, so the folders exist only while a test runs.
  std::optional<PostProcessingTests::ShaderFolders> m_shader_folders;
};

// --- Graphics: which rows show ---------------------------------------------------------------------

struct VisibilityCase
{
  const char* name;
  std::vector<std::pair<const char*, const char*>> gpu_keys; // GPU section, base layer
  // These rows must be recorded and enabled, though a heading passes merely by being there. An
  // empty list in this field or the two below checks nothing, so a case names only the rows it is
  // about.
  std::vector<const char*> enabled;
  // These rows must still be on the page, but greyed out. A row that is missing altogether fails
  // the case.
  std::vector<const char*> disabled;
  // These rows must not be recorded at all. Being present but disabled is a failure here.
  std::vector<const char*> absent;
};

// Each case writes a few GPU keys into empty settings, draws the page once and looks rows up by
// title. Keys that a case does not name are absent and take their defaults.
TEST_F(FullscreenGraphicsPagesTest, RowsFollowTheRendererAndTheFlagsOfTheFrame)
{
  constexpr const char* PGXP = "PGXP (Precision Geometry Transform Pipeline)";
  constexpr const char* RENDERER_ROWS[] = {"Threaded Rendering", "Threaded Presentation", "Use Blit Swap Chain"};
  // Builds the list of renderer rows that must be absent: the three of RENDERER_ROWS without the
  // kept one. only("Threaded Presentation") gives "Threaded Rendering" and "Use Blit Swap Chain",
  // and only(nullptr) gives all three. The comparison goes through string_view because comparing
  // the pointers would not compare the text.
  const auto only = [&](const char* kept) {
    std::vector<const char*> absent;
    for (const char* row : RENDERER_ROWS)
    {
      if (!kept || std::string_view(row) != kept)
        absent.push_back(row);
    }
    return absent;
  };
  // Neighbouring cases mark the edges of a condition. Scales 0 and 1 both leave "Line Detection"
  // disabled and 2 enables it; "bOx" counts as Box because case is ignored; the unknown filter
  // "Lanczos" leaves texture rounding enabled where Bilinear disables it; and a software renderer
  // hides the box scale row although Box is stored.
  const std::vector<VisibilityCase> cases = {
    {"Vulkan", {{"Renderer", "Vulkan"}}, {"Threaded Presentation", "Internal Resolution"}, {}, only("Threaded Presentation")},
    // A renderer this build cannot create runs as Automatic, whose rows the page shows.
    {"D3D11", {{"Renderer", "D3D11"}}, {"Internal Resolution"}, {}, only(nullptr)},
    {"Automatic", {}, {"Internal Resolution"}, {}, only(nullptr)},
    {"D3D12", {{"Renderer", "D3D12"}}, {"Internal Resolution"}, {}, only(nullptr)},
    {"OpenGL", {{"Renderer", "OpenGL"}}, {"Internal Resolution"}, {}, only(nullptr)},
    {"unparsable renderer", {{"Renderer", "Glide"}}, {"Internal Resolution"}, {}, only(nullptr)},
    {"box, any case", {{"DownsampleMode", "bOx"}}, {"Downsampling Display Scale"}, {}, {}},
    {"adaptive", {{"DownsampleMode", "Adaptive"}}, {}, {}, {"Downsampling Display Scale"}},
    {"box, software", {{"Renderer", "Software"}, {"DownsampleMode", "Box"}}, {}, {}, {"Downsampling Display Scale"}},
    {"scale 0", {{"ResolutionScale", "0"}}, {}, {"Line Detection", "Round Upscaled Texture Coordinates"}, {}},
    {"scale 1", {{"ResolutionScale", "1"}}, {}, {"Line Detection", "Round Upscaled Texture Coordinates"}, {}},
    {"scale 2", {{"ResolutionScale", "2"}}, {"Line Detection", "Round Upscaled Texture Coordinates"}, {}, {}},
    {"scale 2, bilinear",
     {{"ResolutionScale", "2"}, {"TextureFilter", "Bilinear"}},
     {"Line Detection"},
     {"Round Upscaled Texture Coordinates"},
     {}},
    {"scale 2, unparsable filter",
     {{"ResolutionScale", "2"}, {"TextureFilter", "Lanczos"}},
     {"Round Upscaled Texture Coordinates"},
     {},
     {}},
    {"true colour off", {}, {"Scaled Dithering", "Accurate Blending"}, {"True Color Debanding"}, {}},
    {"true colour on", {{"TrueColor", "true"}}, {"True Color Debanding"}, {"Scaled Dithering", "Accurate Blending"}, {}},
    {"PGXP off", {}, {}, {"PGXP Depth Buffer"}, {PGXP, "Perspective Correct Textures", "Depth Clear Threshold"}},
    {"PGXP on", {{"PGXPEnable", "true"}}, {"PGXP Depth Buffer", PGXP, "Perspective Correct Textures",
                                          "Depth Clear Threshold"}, {}, {}},
    {"PGXP on, no texture correction",
     {{"PGXPEnable", "true"}, {"PGXPTextureCorrection", "false"}},
     {"Geometry Tolerance"},
     {"PGXP Depth Buffer"},
     {}},
    {"software ignores the hardware flags",
     {{"Renderer", "Software"}, {"PGXPEnable", "true"}, {"TrueColor", "true"}},
     {"Threaded Rendering", "Stretch Display Vertically", "Screenshot Quality"},
     {},
     {PGXP, "PGXP Geometry Correction", "True Color Rendering", "True Color Debanding", "Line Detection",
      "Use Software Renderer For Readbacks", "Threaded Presentation", "Use Blit Swap Chain"}},
  };

  for (const VisibilityCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The cases share one settings object. Without this, a key such as TrueColor or a Software
    // renderer from one case would carry over into the following ones.
    m_settings.Clear();
    for (const auto& [key, value] : c.gpu_keys)
      m_settings.SetStringValue("GPU", key, value);
    const PageRows& rows = DrawPage(&Graphics);
    for (const char* title : c.enabled)
    {
      const MenuRowRecord* row = FindRow(rows, title);
      // Must be fatal, because the next check reads through the pointer. A title that is not found
      // ends the whole test, not just this case.
      ASSERT_NE(row, nullptr) << title;
      // Headings are recorded disabled.
      EXPECT_TRUE(row->enabled || row->kind == MenuRowKind::Heading) << title;
    }
    for (const char* title : c.disabled)
    {
      const MenuRowRecord* row = FindRow(rows, title);
      ASSERT_NE(row, nullptr) << title;
      EXPECT_FALSE(row->enabled) << title;
    }
    for (const char* title : c.absent)
      EXPECT_EQ(FindRow(rows, title), nullptr) << title;
  }
}

// Two checks in one test: the exact rows of the "Rendering" section under the software renderer,
// then the values shown by hardware rows whose keys are absent.
TEST_F(FullscreenGraphicsPagesTest, SoftwareRenderingSectionAndTheDefaultsShown)
{
  m_settings.SetStringValue("GPU", "Renderer", "Software");
  const PageRows& rows = DrawPage(&Graphics);
  std::vector<std::string> rendering;
  bool inside = false;
  for (const MenuRowRecord& row : rows)
  {
    // Each heading switches collecting on or off, so only the rows between the "Rendering" heading
    // and the next one are gathered. Comparing the whole list pins the order too, and an extra row
    // in the section fails the test.
    if (row.kind == MenuRowKind::Heading)
      inside = (row.title == "Rendering");
    else if (inside)
      rendering.push_back(row.title);
  }
  EXPECT_EQ(rendering, (std::vector<std::string>{"Aspect Ratio", "Deinterlacing Mode", "Crop Mode", "Scaling",
                                                 "Widescreen Rendering", "Force 4:3 For FMVs", "FMV Chroma Smoothing",
                                                 "Disable Interlacing", "Force NTSC Timings"}));
  ASSERT_NE(FindRow(rows, "Threaded Rendering"), nullptr);
  EXPECT_EQ(FindRow(rows, "Threaded Rendering")->value, "true");

  // With the keys absent: the key defaults, whatever a summary calls the default.
  struct Shown
  {
    // The row's title and the text expected in its value column. Toggles appear as "true" or
    // "false", numbers as the page formats them, for example "300.0" or "85%".
    const char* title;
    const char* value;
  };
  // Changing to a hardware renderer with PGXP on brings up rows such as "Depth Clear Threshold",
  // which the page leaves out otherwise. Without these two keys the lookups below would find no
  // such row.
  m_settings.SetStringValue("GPU", "Renderer", "Vulkan");
  m_settings.SetBoolValue("GPU", "PGXPEnable", true);
  DrawPage(&Graphics);
  const PageRows hardware = DrawPage(&Graphics);
  for (const Shown& s : {Shown{"GPU Renderer", "Vulkan"}, Shown{"GPU Adapter", "Default"},
                         Shown{"Internal Resolution", "1x"}, Shown{"Crop Mode", "Only Overscan Area"},
                         Shown{"Aspect Ratio", "Auto (Game Native)"}, Shown{"Scaling", "Bilinear (Smooth)"},
                         Shown{"Fullscreen Resolution", "Borderless Fullscreen"}, Shown{"Screen Rotation", "No Rotation"},
                         Shown{"Threaded Presentation", "false"}, Shown{"Scaled Dithering", "true"},
                         Shown{"Culling Correction", "true"}, Shown{"Depth Clear Threshold", "300.0"},
                         Shown{"Geometry Tolerance", "-1.0"}, Shown{"Screenshot Quality", "85%"},
                         Shown{"Screenshot Size", "Screen Resolution"}, Shown{"Set VRAM Write Dump Alpha Channel", "true"}})
  {
    const MenuRowRecord* row = FindRow(hardware, s.title);
    ASSERT_NE(row, nullptr) << s.title;
    EXPECT_EQ(row->value, s.value) << s.title;
  }
}

TEST_F(FullscreenGraphicsPagesTest, PerGameConditionsReadTheGamesValueOverTheBase)
{
  m_settings.SetStringValue("GPU", "Renderer", "Software");
  m_settings.SetBoolValue("GPU", "TrueColor", true);
  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  // The game has no renderer of its own yet, so the base's Software applies and the PGXP rows are
  // left out. This is the counterpart to the checks after the game gets its own Vulkan key.
  EXPECT_EQ(FindRow(DrawPage(&Graphics), "PGXP Geometry Correction"), nullptr);

  game->SetStringValue("GPU", "Renderer", "Vulkan");
  game->SetBoolValue("GPU", "PGXPEnable", true);
  const PageRows& rows = DrawPage(&Graphics);
  ASSERT_NE(FindRow(rows, "Threaded Presentation"), nullptr);
  EXPECT_NE(FindRow(rows, "PGXP (Precision Geometry Transform Pipeline)"), nullptr);
  // True colour comes from the base; the game's switches show unset.
  EXPECT_TRUE(FindRow(rows, "True Color Debanding")->enabled);
  // Dithering is greyed out by the effective true colour setting, which is on only in the base. A
  // condition that read just the game's keys would take true colour as off and leave this row
  // enabled.
  EXPECT_FALSE(FindRow(rows, "Scaled Dithering")->enabled);
  EXPECT_EQ(FindRow(rows, "True Color Rendering")->value, "");
  EXPECT_EQ(FindRow(rows, "GPU Renderer")->value, "Vulkan");
  // An unset choice names the global setting, whereas an unset toggle such as "True Color
  // Rendering" above has an empty value.
  EXPECT_EQ(FindRow(rows, "Crop Mode")->value, "Use Global Setting");
}

TEST_F(FullscreenGraphicsPagesTest, TurningPGXPOnShowsItsSection)
{
  m_settings.SetStringValue("GPU", "Renderer", "Vulkan");
  DrawPage(&Graphics);
  ASSERT_TRUE(ActivateRow(&Graphics, "PGXP Geometry Correction"));
  EXPECT_TRUE(m_settings.GetBoolValue("GPU", "PGXPEnable", false));
  // The page evaluates its conditions afresh on each draw, so the section is there in the first
  // frame drawn after the switch is stored.
  EXPECT_NE(FindRow(DrawPage(&Graphics), "Perspective Correct Textures"), nullptr);
}

// --- Graphics: adapter and fullscreen mode ---------------------------------------------------------

class FullscreenGraphicsDevicesTest : public FullscreenGraphicsPagesTest
{
protected:
  // Replaces the adapter list with two invented adapters after the parent's set-up, so the
  // expected choices do not depend on the machine running the test. Their modes differ, which lets
  // a test tell whose modes a dialog lists.
  void SetUp() override
  {
    FullscreenGraphicsPagesTest::SetUp();
    s_state.graphics_adapter_list = {{"GPU A", {"1920 x 1080 @ 60 hz", "1280 x 720 @ 60 hz"}, 16384, 8, true},
                                     {"GPU B", {"640 x 480 @ 75 hz"}, 8192, 4, false}};
  }

  // Opens the row's dialog and gives its entries.
  std::vector<std::pair<std::string, bool>> Open(const char* row)
  {
    // The dialog is left open on return. A caller goes on either by choosing an option or by
    // calling CloseChoiceDialog, or the next attempt to reach a row of the page would meet the
    // open dialog.
    EXPECT_TRUE(ActivateRow(&Graphics, row)) << row;
    return DialogOptions();
  }

  using Options = std::vector<std::pair<std::string, bool>>;
};

// Only the renderers this build can create are offered; a stored one it cannot still shows, and per
// game an entry picked after "Use Global Setting" stores its own name.
TEST_F(FullscreenGraphicsDevicesTest, RendererChoicesAreTheBackEndsOfThisBuild)
{
  // A stored Direct3D renderer runs as Automatic: the row shows that, and the file keeps its value.
  m_settings.SetStringValue("GPU", "Renderer", "D3D12");
  EXPECT_EQ(FindRow(DrawPage(&Graphics), "GPU Renderer")->value, "Automatic");
  // The comparison covers order as well as content. "Automatic" is checked although "D3D12" is
  // stored, so the dialog marks the renderer in effect and not the stored text.
  EXPECT_EQ(Open("GPU Renderer"), (Options{{"Automatic", true}, {"Vulkan", false}, {"OpenGL", false}, {"Software", false}}));
  ImGuiFullscreen::CloseChoiceDialog();
  // Opening and closing the dialog without a choice must not write the "Automatic" it displayed
  // back over the stored name.
  EXPECT_EQ(m_settings.GetStringValue("GPU", "Renderer", ""), "D3D12");
  Open("GPU Renderer");
  ASSERT_TRUE(ChooseOption(&Graphics, "OpenGL"));
  EXPECT_EQ(m_settings.GetStringValue("GPU", "Renderer", ""), "OpenGL");

  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  // Per game the dialog has one more entry at the front, so each renderer sits one place further
  // down than in the global list.
  EXPECT_EQ(Open("GPU Renderer"), (Options{{"Use Global Setting", true},
                                           {"Automatic", false},
                                           {"Vulkan", false},
                                           {"OpenGL", false},
                                           {"Software", false}}));
  // "Software" is the fifth entry here but the fourth globally. If the extra first entry were not
  // allowed for when the picked position is turned into a name, this choice would not store
  // "Software".
  ASSERT_TRUE(ChooseOption(&Graphics, "Software"));
  EXPECT_EQ(game->GetStringValue("GPU", "Renderer", ""), "Software");
  EXPECT_EQ(Open("GPU Renderer"), (Options{{"Use Global Setting", false},
                                           {"Automatic", false},
                                           {"Vulkan", false},
                                           {"OpenGL", false},
                                           {"Software", true}}));
  ImGuiFullscreen::CloseChoiceDialog();
  // A game's own Direct3D renderer likewise.
  game->SetStringValue("GPU", "Renderer", "D3D11");
  EXPECT_EQ(FindRow(DrawPage(&Graphics), "GPU Renderer")->value, "Automatic");
  EXPECT_EQ(game->GetStringValue("GPU", "Renderer", ""), "D3D11");
}

TEST_F(FullscreenGraphicsDevicesTest, AdapterChoiceGloballyAndPerGame)
{
  // Global without a key: "Default" shown and checked.
  EXPECT_EQ(FindRow(DrawPage(&Graphics), "GPU Adapter")->value, "Default");
  // With no Adapter key the first entry is checked, followed by the adapters in the order of the
  // list that SetUp filled in.
  EXPECT_EQ(Open("GPU Adapter"), (Options{{"Default", true}, {"GPU A", false}, {"GPU B", false}}));
  ASSERT_TRUE(ChooseOption(&Graphics, "GPU B"));
  EXPECT_EQ(m_settings.GetStringValue("GPU", "Adapter", ""), "GPU B");
  EXPECT_TRUE(s_state.settings_changed);
  EXPECT_TRUE(ToastLastsTenSeconds(&Graphics, "GPU adapter will be applied after restarting."));
  // The same adapter again: the toast again.
  Open("GPU Adapter");
  // The earlier toast has run out inside ToastLastsTenSeconds, so the one seen next must come from
  // this second choice, even though the stored value does not change.
  ASSERT_TRUE(ChooseOption(&Graphics, "GPU B"));
  EXPECT_TRUE(ToastShown("GPU adapter will be applied after restarting."));

  // A name no longer listed shows as stored, nothing checked.
  m_settings.SetStringValue("GPU", "Adapter", "GPU Gone");
  EXPECT_EQ(FindRow(DrawPage(&Graphics), "GPU Adapter")->value, "GPU Gone");
  EXPECT_EQ(Open("GPU Adapter"), (Options{{"Default", false}, {"GPU A", false}, {"GPU B", false}}));
  ASSERT_TRUE(ChooseOption(&Graphics, "Default"));
  // "Default" is stored as an empty string under an existing key. The optional getter is used
  // because a plain one with an empty fallback could not tell that from a missing key.
  EXPECT_EQ(m_settings.GetOptionalStringValue("GPU", "Adapter"), std::optional<std::string>(""));

  // Per game without a key: the global setting applies.
  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  // The global choices above have set this flag. It is reset so that the check further down can
  // show that a per-game choice marks only the game's settings as changed.
  s_state.settings_changed = false;
  EXPECT_EQ(FindRow(DrawPage(&Graphics), "GPU Adapter")->value, "Use Global Setting");
  EXPECT_EQ(Open("GPU Adapter"),
            (Options{{"Use Global Setting", true}, {"Default", false}, {"GPU A", false}, {"GPU B", false}}));
  ASSERT_TRUE(ChooseOption(&Graphics, "Default"));
  // In a game's file an empty string and a missing key mean different things: the first overrides
  // the global adapter with "Default", the second follows the global setting. Merging the two
  // would make one of these choices impossible to store.
  EXPECT_EQ(game->GetOptionalStringValue("GPU", "Adapter"), std::optional<std::string>(""));
  EXPECT_TRUE(s_state.game_settings_changed);
  EXPECT_FALSE(s_state.settings_changed);
  EXPECT_EQ(FindRow(DrawPage(&Graphics), "GPU Adapter")->value, "Default");
  EXPECT_EQ(Open("GPU Adapter"),
            (Options{{"Use Global Setting", false}, {"Default", true}, {"GPU A", false}, {"GPU B", false}}));
  ASSERT_TRUE(ChooseOption(&Graphics, "Use Global Setting"));
  // Going back to the global setting removes the key. Writing an empty string instead would select
  // "Default" for this game.
  EXPECT_FALSE(game->ContainsValue("GPU", "Adapter"));
  EXPECT_TRUE(ToastShown("GPU adapter will be applied after restarting."));
}

TEST_F(FullscreenGraphicsDevicesTest, FullscreenModesAreTheAdaptersOwn)
{
  // "Default" names no adapter: no exclusive modes.
  EXPECT_EQ(Open("Fullscreen Resolution"), (Options{{"Borderless Fullscreen", true}}));
  // Cancels the dialog with the pad. The press and the release get separate frames so that both
  // are seen, and the further frames give the dialog time to close.
  ImGuiManager::AddGamepadEvent(StandardPadControl::FaceRight, true);
  DrawPage(&Graphics);
  ImGuiManager::AddGamepadEvent(StandardPadControl::FaceRight, false);
  DrawPageFrames(&Graphics, 3);
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  // A cancelled dialog writes nothing, not even the entry that was checked in it.
  EXPECT_FALSE(m_settings.ContainsValue("GPU", "FullscreenMode"));

  m_settings.SetStringValue("GPU", "Adapter", "GPU A");
  // Now that the base names an adapter, exactly its own modes follow the borderless entry; "640 x
  // 480 @ 75 hz" belongs to GPU B and must not appear.
  EXPECT_EQ(Open("Fullscreen Resolution"),
            (Options{{"Borderless Fullscreen", true}, {"1920 x 1080 @ 60 hz", false}, {"1280 x 720 @ 60 hz", false}}));
  ASSERT_TRUE(ChooseOption(&Graphics, "1280 x 720 @ 60 hz"));
  EXPECT_EQ(m_settings.GetStringValue("GPU", "FullscreenMode", ""), "1280 x 720 @ 60 hz");
  EXPECT_TRUE(ToastLastsTenSeconds(&Graphics, "Resolution change will be applied after restarting."));
  EXPECT_EQ(FindRow(DrawPage(&Graphics), "Fullscreen Resolution")->value, "1280 x 720 @ 60 hz");

  // A stored mode the adapter does not offer is shown unchanged, nothing checked.
  m_settings.SetStringValue("GPU", "FullscreenMode", "800 x 600 @ 60 hz");
  EXPECT_EQ(FindRow(DrawPage(&Graphics), "Fullscreen Resolution")->value, "800 x 600 @ 60 hz");
  EXPECT_EQ(Open("Fullscreen Resolution"),
            (Options{{"Borderless Fullscreen", false}, {"1920 x 1080 @ 60 hz", false}, {"1280 x 720 @ 60 hz", false}}));
  ASSERT_TRUE(ChooseOption(&Graphics, "Borderless Fullscreen"));
  // Borderless is stored as an empty string under an existing key, in the same way as the
  // "Default" adapter.
  EXPECT_EQ(m_settings.GetOptionalStringValue("GPU", "FullscreenMode"), std::optional<std::string>(""));

  // Per game without Adapter and FullscreenMode keys: the first listed adapter's modes.
  m_settings.SetStringValue("GPU", "Adapter", "GPU B");
  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(FindRow(DrawPage(&Graphics), "Fullscreen Resolution")->value, "Use Global Setting");
  // The base names GPU B, whose single mode is "640 x 480 @ 75 hz". The two modes expected here
  // can therefore come only from GPU A, the first entry of the list.
  EXPECT_EQ(Open("Fullscreen Resolution"), (Options{{"Use Global Setting", true},
                                                    {"Borderless Fullscreen", false},
                                                    {"1920 x 1080 @ 60 hz", false},
                                                    {"1280 x 720 @ 60 hz", false}}));
  ASSERT_TRUE(ChooseOption(&Graphics, "1920 x 1080 @ 60 hz"));
  EXPECT_EQ(game->GetStringValue("GPU", "FullscreenMode", ""), "1920 x 1080 @ 60 hz");
  Open("Fullscreen Resolution");
  ASSERT_TRUE(ChooseOption(&Graphics, "Use Global Setting"));
  // As with the adapter, following the global setting means having no key in the game's file.
  EXPECT_FALSE(game->ContainsValue("GPU", "FullscreenMode"));
  EXPECT_TRUE(ToastShown("Resolution change will be applied after restarting."));
}

TEST_F(FullscreenGraphicsDevicesTest, AdapterListIsRebuiltOnlyWhenTheGlobalWindowOpens)
{
  m_settings.SetStringValue("GPU", "Renderer", "D3D11");
  Open("GPU Renderer");
  ASSERT_TRUE(ChooseOption(&Graphics, "Vulkan"));
  EXPECT_EQ(m_settings.GetStringValue("GPU", "Renderer", ""), "Vulkan");
  // The invented adapters are still listed after the renderer changed from the page, so choosing a
  // renderer does not enumerate devices again.
  EXPECT_EQ(Open("GPU Adapter"), (Options{{"Default", true}, {"GPU A", false}, {"GPU B", false}}));
  ImGuiFullscreen::CloseChoiceDialog();

  // Opening the global window lists the Vulkan devices (lavapipe here) for Automatic.
  m_settings.SetStringValue("GPU", "Renderer", "Automatic");
  FullscreenUI::SwitchToSettings();
  ASSERT_FALSE(s_state.graphics_adapter_list.empty());
  // Taken as a copy, so the name stays valid whatever later happens to the list.
  const std::string device = s_state.graphics_adapter_list.front().name;
  // Ties the test to a machine whose first Vulkan device is the software one; with another device
  // in front this check fails and prints the name it found.
  EXPECT_NE(device.find("llvmpipe"), std::string::npos) << device;
  const Options options = Open("GPU Adapter");
  // Entry 0 is "Default", so the first adapter is at index 1. The size check has to come first,
  // because indexing a shorter vector is undefined.
  ASSERT_GE(options.size(), 2u);
  EXPECT_EQ(options[1].first, device);
  ImGuiFullscreen::CloseChoiceDialog();
  // Vulkan devices list no modes.
  m_settings.SetStringValue("GPU", "Adapter", device.c_str());
  EXPECT_EQ(Open("Fullscreen Resolution"), (Options{{"Borderless Fullscreen", true}}));
}

// --- Post-processing --------------------------------------------------------------------------------

class FullscreenPostProcessingPageTest : public FullscreenGraphicsPagesTest
{
protected:
  // A GLSL shader in the user's folder with a float option `Gain` and a bool option `Flip`.
  static void WriteShader(const char* name)
  {
    // Gain ranges from 0 to 4 in steps of 0.1 with default 1.5, and Flip is on by default. The
    // main function is empty, since these tests look at the chain and its options and not at a
    // picture.
    PostProcessingTests::ShaderFolders::WriteUser(
      std::string(name) + ".glsl",
      "/*\n[configuration]\n[OptionRangeFloat]\nGUIName = Gain\nOptionName = GAIN\nMinValue = 0.0\nMaxValue = "
      "4.0\nStepAmount = 0.1\nDefaultValue = 1.5\n[OptionBool]\nGUIName = Flip\nOptionName = FLIP\nDefaultValue = "
      "true\n[/configuration]\n*/\nvoid main() {}\n");
  }

  // Stages of the base chain, their shaders written first.
  void Chain(SettingsInterface& si, std::initializer_list<const char*> names)
  {
    // ASSERT returns only from this helper and not from the calling test, and it is also why the
    // helper returns void.
    Error error;
    for (const char* name : names)
    {
      // The file has to exist before AddStage, which loads the shader and fails when it cannot.
      WriteShader(name);
      ASSERT_TRUE(PostProcessing::Config::AddStage(si, "PostProcessing", name, &error)) << error.GetDescription();
    }
    // The page draws from the stage list in s_state, not straight from the settings. After stages
    // are written behind its back, the list has to be filled again or the page keeps showing the
    // old one.
    FullscreenUI::PopulatePostProcessingChain(&si);
  }

  // Draws a frame of the page each time it is called and keeps the headings that begin with "Stage
  // ", in drawing order, so numbering and order are checked together.
  std::vector<std::string> StageHeadings()
  {
    std::vector<std::string> headings;
    for (const MenuRowRecord& row : DrawPage(&PostProcessing))
    {
      if (row.kind == MenuRowKind::Heading && row.title.starts_with("Stage "))
        headings.push_back(row.title);
    }
    return headings;
  }

  // Answers the confirmation dialog: its first button is "Yes", focused when it opens.
  void Confirm(bool yes)
  {
    // The two frames let the dialog opened by the previous press appear and take the focus. For
    // "No" the pad moves down one button first, and then the same confirming press is used for
    // both answers.
    DrawPageFrames(&PostProcessing, 2);
    if (!yes)
      PressPad(&PostProcessing, StandardPadControl::DPadDown);
    PressPad(&PostProcessing, StandardPadControl::FaceBottom);
  }

  // Builds a row title as the page records it: the icon, one space, then the text. Rows are looked
  // up by that full title.
  static std::string Icon(const char* icon, const char* text) { return fmt::format("{} {}", icon, text); }
};

TEST_F(FullscreenPostProcessingPageTest, RemovingAndMovingStagesRenumberTheList)
{
  Chain(m_settings, {"alpha", "beta", "gamma"});
  EXPECT_EQ(StageHeadings(), (std::vector<std::string>{"Stage 1: alpha", "Stage 2: beta", "Stage 3: gamma"}));

  // Stage 1 in this zero-based count is beta, the middle one, so the removal has to close a gap
  // and not merely shorten the chain.
  ASSERT_TRUE(ActivateStageRow(&PostProcessing, 1, Icon(ICON_FA_TIMES, "Remove From Chain")));
  EXPECT_TRUE(ToastLastsTenSeconds(&PostProcessing, "Removed stage 2 (beta)."));
  EXPECT_EQ(StageHeadings(), (std::vector<std::string>{"Stage 1: alpha", "Stage 2: gamma"}));
  EXPECT_EQ(m_settings.GetUIntValue("PostProcessing", "StageCount", 0u), 2u);
  // Gamma was stored in the section Stage3 and must have moved to Stage2. The sections count from
  // one, like the headings, while ActivateStageRow counts from zero.
  EXPECT_EQ(m_settings.GetStringValue("PostProcessing/Stage2", "ShaderName", ""), "gamma");
  EXPECT_TRUE(s_state.settings_changed);

  // Moves gamma up and then, by moving stage 0 down, back again. The two operations undo each
  // other, so the order ends as it began.
  ASSERT_TRUE(ActivateStageRow(&PostProcessing, 1, Icon("\xEF\x81\xA2", "Move Up")));
  EXPECT_EQ(StageHeadings(), (std::vector<std::string>{"Stage 1: gamma", "Stage 2: alpha"}));
  ASSERT_TRUE(ActivateStageRow(&PostProcessing, 0, Icon("\xEF\x81\xA3", "Move Down")));
  EXPECT_EQ(StageHeadings(), (std::vector<std::string>{"Stage 1: alpha", "Stage 2: gamma"}));

  // The first stage cannot move up nor the last down; a single stage moves neither way.
  const auto enabled = [&](const std::string& title) {
    // One flag for each stage in drawing order. {false, true} for "Move Up" therefore means that
    // the first stage cannot move up and the second can.
    std::vector<bool> flags;
    for (const MenuRowRecord& row : DrawPage(&PostProcessing))
    {
      if (row.title == title)
        flags.push_back(row.enabled);
    }
    return flags;
  };
  EXPECT_EQ(enabled(Icon("\xEF\x81\xA2", "Move Up")), (std::vector<bool>{false, true}));
  EXPECT_EQ(enabled(Icon("\xEF\x81\xA3", "Move Down")), (std::vector<bool>{true, false}));
  ASSERT_TRUE(ActivateStageRow(&PostProcessing, 0, Icon(ICON_FA_TIMES, "Remove From Chain")));
  EXPECT_EQ(enabled(Icon("\xEF\x81\xA2", "Move Up")), (std::vector<bool>{false}));
  EXPECT_EQ(enabled(Icon("\xEF\x81\xA3", "Move Down")), (std::vector<bool>{false}));
}

TEST_F(FullscreenPostProcessingPageTest, AddingAShaderAndALoadFailure)
{
  // Both files must be there before the dialog opens, as its entries are the shaders found at that
  // moment.
  WriteShader("bright");
  WriteShader("broken");
  ASSERT_TRUE(ActivateRow(&PostProcessing, Icon("\xEF\x81\xA7", "Add Shader")));
  DrawPage(&PostProcessing);
  const std::vector<std::pair<std::string, bool>> options = DialogOptionsOf(m_dialog_rows);
  EXPECT_EQ(options, (std::vector<std::pair<std::string, bool>>{{"bright [GLSL]", false}, {"broken [GLSL]", false}}));
  ASSERT_TRUE(ChooseOption(&PostProcessing, "bright [GLSL]"));
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  EXPECT_TRUE(ToastLastsTenSeconds(&PostProcessing, "Shader bright [GLSL] added as stage 1."));
  // The settings hold the bare shader name; the " [GLSL]" suffix belongs only to the text in the
  // dialog and the toast.
  EXPECT_EQ(m_settings.GetStringValue("PostProcessing/Stage1", "ShaderName", ""), "bright");
  EXPECT_EQ(StageHeadings(), (std::vector<std::string>{"Stage 1: bright"}));
  EXPECT_TRUE(s_state.settings_changed);

  // The file goes away while the dialog is open: the stage does not load and nothing is written.
  s_state.settings_changed = false;
  ASSERT_TRUE(ActivateRow(&PostProcessing, Icon("\xEF\x81\xA7", "Add Shader")));
  // Deleted only after the dialog has opened. Had the file gone earlier, "broken" would not be
  // offered and the loading failure could not be reached.
  ASSERT_TRUE(FileSystem::DeleteFile(Path::Combine(EmuFolders::Shaders, "broken.glsl").c_str(), nullptr));
  ASSERT_TRUE(ChooseOption(&PostProcessing, "broken [GLSL]"));
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  EXPECT_TRUE(ToastShown("Failed to load shader broken [GLSL]. It may be invalid.")) << DrawnToast();
  // The count is still 1 from the first shader. A count raised before the load was known to
  // succeed would leave the chain pointing at a stage that has no section.
  EXPECT_EQ(m_settings.GetUIntValue("PostProcessing", "StageCount", 0u), 1u);
  EXPECT_FALSE(m_settings.ContainsValue("PostProcessing/Stage2", "ShaderName"));
  EXPECT_FALSE(s_state.settings_changed);
}

TEST_F(FullscreenPostProcessingPageTest, AFreshInstallOffersTheShippedShadersWithTheirOptions)
{
  // The program's own resources folder, without a shader of the user's.
  EmuFolders::Resources = VORLAX_RESOURCES_DIR;
  ASSERT_TRUE(ActivateRow(&PostProcessing, Icon("\xEF\x81\xA7", "Add Shader")));
  DrawPage(&PostProcessing);
  EXPECT_EQ(DialogOptionsOf(m_dialog_rows), (std::vector<std::pair<std::string, bool>>{{"Color-Adjust [GLSL]", false},
                                                                                         {"CRT-Mask [GLSL]", false},
                                                                                         {"Scanlines [GLSL]", false},
                                                                                         {"Sharpen [GLSL]", false}}));
  ASSERT_TRUE(ChooseOption(&PostProcessing, "Scanlines [GLSL]"));
  EXPECT_EQ(m_settings.GetStringValue("PostProcessing/Stage1", "ShaderName", ""), "Scanlines");
  const PageRows& rows = DrawPage(&PostProcessing);
  // The title is an icon, the option's display name, then "##" and its key. ImGui does not draw
  // what follows "##" in a label but uses it for the identity, so options with equal display names
  // stay distinct.
  const MenuRowRecord* strength = FindRow(rows, "\xEF\x95\x88Scanline Strength##Strength");
  ASSERT_NE(strength, nullptr);
  EXPECT_EQ(strength->summary, "Value: 0.5 | Default: 0.5 | Minimum: 0 | Maximum: 1");
  const MenuRowRecord* height = FindRow(rows, "\xEF\x95\x88Line Height##LineHeight");
  ASSERT_NE(height, nullptr);
  EXPECT_EQ(height->summary, "Value: 1 | Default: 1 | Minimum: 1 | Maximum: 8");
}

TEST_F(FullscreenPostProcessingPageTest, ClearingEmptiesTheStageSections)
{
  const std::string clear = Icon(ICON_FA_TIMES, "Clear Shaders");
  Chain(m_settings, {"alpha", "beta"});
  // Puts an option value beside the shader name, so clearing has to empty the whole section and
  // not just remove the name.
  m_settings.SetStringValue("PostProcessing/Stage2", "GAIN", "2");

  // "No" keeps the chain.
  ASSERT_TRUE(ActivateRow(&PostProcessing, clear));
  Confirm(false);
  EXPECT_EQ(m_settings.GetUIntValue("PostProcessing", "StageCount", 0u), 2u);

  ASSERT_TRUE(ActivateRow(&PostProcessing, clear));
  Confirm(true);
  EXPECT_TRUE(ToastLastsTenSeconds(&PostProcessing, "Post-processing chain cleared."));
  // The count must be written as 0. The optional getter tells that apart from a deleted key, which
  // a plain read with fallback 0 would report as the same.
  EXPECT_EQ(m_settings.GetOptionalUIntValue("PostProcessing", "StageCount"), std::optional<u32>(0u));
  EXPECT_TRUE(m_settings.GetKeyValueList("PostProcessing/Stage1").empty());
  EXPECT_TRUE(m_settings.GetKeyValueList("PostProcessing/Stage2").empty());
  EXPECT_TRUE(StageHeadings().empty());

  // Without StageCount only the count is written; a stray stage section stays.
  m_settings.Clear();
  m_settings.SetStringValue("PostProcessing/Stage1", "ShaderName", "alpha");
  ASSERT_TRUE(ActivateRow(&PostProcessing, clear));
  Confirm(true);
  EXPECT_EQ(m_settings.GetOptionalUIntValue("PostProcessing", "StageCount"), std::optional<u32>(0u));
  // Which sections are emptied follows from the chain that the count describes. With no count
  // there is no chain, so this section is not touched.
  EXPECT_EQ(m_settings.GetStringValue("PostProcessing/Stage1", "ShaderName", ""), "alpha");
}

// A damaged chain in the settings file: the page lists the stages the chain would load, a new shader
// goes after them, and clearing empties their sections, without a walk over the stored count.
TEST_F(FullscreenPostProcessingPageTest, DamagedStageCountsListAddAndClearTheStagesThatExist)
{
  struct Case
  {
    // Kept as text because it goes into the settings exactly as a file would hold it.
    const char* stage_count;
    std::vector<const char*> stages; // shader names of Stage1.., null: a section without a name
    std::vector<std::string> headings;
  };
  // The first count is the largest 32-bit value with only one section behind it. In the third case
  // the nameless second section ends the chain, so the alpha in Stage3 is not listed. In the last
  // one the shader file does not exist, yet the stage is still listed and can be cleared.
  const Case cases[] = {
    {"4294967295", {"alpha"}, {"Stage 1: alpha"}},
    {"2", {"alpha"}, {"Stage 1: alpha"}},
    {"3", {"alpha", nullptr, "alpha"}, {"Stage 1: alpha"}},
    {"1", {"nothere"}, {"Stage 1: nothere"}},
  };
  WriteShader("alpha");
  WriteShader("beta");
  const std::string clear = Icon(ICON_FA_TIMES, "Clear Shaders");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.stage_count);
    m_settings.Clear();
    m_settings.SetStringValue("PostProcessing", "StageCount", c.stage_count);
    for (u32 i = 0; i < c.stages.size(); i++)
    {
      const TinyString section = PostProcessing::Config::GetStageConfigSection("PostProcessing", i);
      // Written for the nameless section as well; otherwise that section would not exist at all
      // and the case would not differ from a plain gap.
      m_settings.SetStringValue(section.c_str(), "GAIN", "2");
      if (c.stages[i])
        m_settings.SetStringValue(section.c_str(), "ShaderName", c.stages[i]);
    }
    FullscreenUI::PopulatePostProcessingChain(&m_settings);
    EXPECT_EQ(StageHeadings(), c.headings);

    ASSERT_TRUE(ActivateRow(&PostProcessing, Icon("\xEF\x81\xA7", "Add Shader")));
    DrawPage(&PostProcessing);
    ASSERT_TRUE(ChooseOption(&PostProcessing, "beta [GLSL]"));
    // The new stage follows the ones listed, not the stored count. With a count of 4294967295 and
    // one listed stage, beta becomes stage 2.
    const std::string added = fmt::format("Shader beta [GLSL] added as stage {}.", c.headings.size() + 1);
    EXPECT_TRUE(ToastLastsTenSeconds(&PostProcessing, added.c_str()));
    std::vector<std::string> headings = c.headings;
    headings.push_back(fmt::format("Stage {}: beta", headings.size() + 1));
    EXPECT_EQ(StageHeadings(), headings);

    ASSERT_TRUE(ActivateRow(&PostProcessing, clear));
    Confirm(true);
    EXPECT_TRUE(ToastLastsTenSeconds(&PostProcessing, "Post-processing chain cleared."));
    EXPECT_EQ(m_settings.GetOptionalUIntValue("PostProcessing", "StageCount"), std::optional<u32>(0u));
    // Covers the sections of the stages that were listed plus the one beta was added to.
    // GetStageConfigSection takes a zero-based index, so i = 0 is the section Stage1.
    for (u32 i = 0; i < headings.size(); i++)
      EXPECT_TRUE(
        m_settings.GetKeyValueList(PostProcessing::Config::GetStageConfigSection("PostProcessing", i).c_str()).empty())
        << i;
    EXPECT_TRUE(StageHeadings().empty());
  }
}

TEST_F(FullscreenPostProcessingPageTest, OptionRowsAndTheVectorEditor)
{
  // Tint has three components whose maxima are deliberately unequal, 1, 100 and 100, so that the
  // editor test below can tell which component's range a slider uses.
  PostProcessingTests::ShaderFolders::WriteUser(
    "tint.glsl", "/*\n[configuration]\n[OptionRangeFloat]\nGUIName = Tint\nOptionName = TINT\nMinValue = "
                 "0.0,0.0,0.0\nMaxValue = 1.0,100.0,100.0\nStepAmount = 0.1,0.1,0.1\nDefaultValue = "
                 "0.25,0.5,0.75\n[OptionRangeInteger]\nGUIName = Passes\nOptionName = PASSES\nMinValue = 1\nMaxValue = "
                 "8\nStepAmount = 1\nDefaultValue = 2\n[OptionBool]\nGUIName = Flip\nOptionName = FLIP\nDefaultValue = "
                 "false\n[/configuration]\n*/\nvoid main() {}\n");
  Error error;
  ASSERT_TRUE(PostProcessing::Config::AddStage(m_settings, "PostProcessing", "tint", &error));
  FullscreenUI::PopulatePostProcessingChain(&m_settings);

  const std::string tint = "\xEF\x95\x88Tint##TINT";
  const PageRows& rows = DrawPage(&PostProcessing);
  const MenuRowRecord* tint_row = FindRow(rows, tint);
  ASSERT_NE(tint_row, nullptr);
  // For an option with several components, the summary gives the first one only: 0.25 out of 0.25,
  // 0.5, 0.75.
  EXPECT_EQ(tint_row->summary, "Value: 0.25 | Default: 0.25 | Minimum: 0 | Maximum: 1");
  const MenuRowRecord* passes = FindRow(rows, "\xEF\x95\x88Passes##PASSES");
  ASSERT_NE(passes, nullptr);
  EXPECT_EQ(passes->summary, "Value: 2 | Default: 2 | Minimum: 1 | Maximum: 8");
  // The literal is split in two because a hexadecimal escape takes in every hex digit that
  // follows, and the F of "Flip" is one. Joined together, the escape would swallow the letter.
  const MenuRowRecord* flip = FindRow(rows, "\xEF\x82\x85" "Flip");
  ASSERT_NE(flip, nullptr);
  EXPECT_EQ(flip->summary, "Default: Disabled");
  EXPECT_EQ(flip->value, "false");

  ASSERT_TRUE(ActivateStageRow(&PostProcessing, 0, "\xEF\x82\x85" "Flip"));
  EXPECT_EQ(m_settings.GetStringValue("PostProcessing/Stage1", "FLIP", ""), "true");
  EXPECT_TRUE(s_state.settings_changed);

  // The editor: three sliders over the first component's range (0 to 1); a click in the third sets it
  // within that range and the whole option is written.
  ASSERT_TRUE(ActivateStageRow(&PostProcessing, 0, tint));
  DrawPage(&PostProcessing);
  // The editor's window carries the title of the row that opened it, including the part after
  // "##", so it can be found by that name.
  const ImGuiWindow* popup = ImGui::FindWindowByName(tint.c_str());
  ASSERT_TRUE(popup && popup->Active);
  // The three values drawn on one line, in the sliders.
  float slider_y = -1.0f;
  for (const TestSupport::ImGuiDrawnLine& line :
       TestSupport::ReadImGuiDrawListLines(popup->DrawList, ImGuiFullscreen::g_large_font))
  {
    // Each slider prints its value with three decimals, and the reader joins them into one line
    // without spaces: 0.250, 0.500 and 0.750. That line's height gives the vertical position to
    // click.
    if (line.text == "0.2500.5000.750")
      slider_y = line.y;
  }
  ASSERT_GE(slider_y, 0.0f);
  EXPECT_FLOAT_EQ(popup->Size.x, 500.0f);
  EXPECT_FLOAT_EQ(popup->Size.y, 190.0f);

  // With 20 pixels of margin on each side, the 500 pixel window leaves 460 for three sliders. Five
  // sixths of that is the middle of the third: 20 + 460 * 5 / 6, about 403 pixels from the left
  // edge.
  const ImVec2 click(popup->Pos.x + 20.0f + (popup->Size.x - 40.0f) * 5.0f / 6.0f, slider_y + 10.0f);
  // The position, the press and the release each get a frame of their own, so the slider is
  // already under the pointer when the button goes down and the press is seen before the release.
  ImGuiManager::AddMousePositionEvent(click.x, click.y);
  DrawPage(&PostProcessing);
  ImGuiManager::AddMouseButtonEvent(0, true);
  DrawPage(&PostProcessing);
  ImGuiManager::AddMouseButtonEvent(0, false);
  DrawPageFrames(&PostProcessing, 2);
  const std::string stored = m_settings.GetStringValue("PostProcessing/Stage1", "TINT", "");
  float first = 0.0f, second = 0.0f, third = -1.0f;
  // All three numbers must be read back. If the click had changed nothing, the key would be
  // absent, the string empty, and this check would fail before the values are compared.
  ASSERT_EQ(std::sscanf(stored.c_str(), "%f,%f,%f", &first, &second, &third), 3) << stored;
  EXPECT_FLOAT_EQ(first, 0.25f) << stored;
  EXPECT_FLOAT_EQ(second, 0.5f) << stored;
  // A click near the middle of a slider from 0 to 1 gives about 0.5. Were the third component's
  // own maximum of 100 used, the result would be near 50. The bounds are wide so that slider
  // padding does not matter.
  EXPECT_GT(third, 0.3f);
  EXPECT_LT(third, 0.9f);
}

// The value editor follows the arrows as the settings' sliders do: Enter takes the slider, Left and
// Right then step it by the option's own step within its range; in a row of sliders they move between
// the components until one is taken.
TEST_F(FullscreenPostProcessingPageTest, TheValueEditorStepsByTheOptionsStep)
{
  PostProcessingTests::ShaderFolders::WriteUser(
    "steps.glsl", "/*\n[configuration]\n[OptionRangeFloat]\nGUIName = Dark\nOptionName = DARK\nMinValue = 0.0\n"
                  "MaxValue = 1.0\nStepAmount = 0.05\nDefaultValue = 0.6\n[OptionRangeFloat]\nGUIName = Gain\nOptionName = GAIN\nMinValue = 0.0\n"
                  "MaxValue = 4.0\nStepAmount = 0.5\nDefaultValue = 3.0\n[OptionRangeInteger]\nGUIName = Passes\n"
                  "OptionName = PASSES\nMinValue = 1\nMaxValue = 8\nStepAmount = 3\nDefaultValue = 2\n"
                  "[OptionRangeFloat]\nGUIName = Shift\nOptionName = SHIFT\nMinValue = 0.0,0.0\nMaxValue = 1.0,1.0\n"
                  "StepAmount = 0.25,0.25\nDefaultValue = 0.5,0.5\n[/configuration]\n*/\nvoid main() {}\n");
  Error error;
  ASSERT_TRUE(PostProcessing::Config::AddStage(m_settings, "PostProcessing", "steps", &error));
  FullscreenUI::PopulatePostProcessingChain(&m_settings);

  // The key is down for one frame and up for two, so each call counts as a single press and the
  // editor has settled before the next one.
  const auto press = [&](Key key) {
    ImGuiManager::AddKeyEvent(key, true);
    DrawPage(&PostProcessing);
    ImGuiManager::AddKeyEvent(key, false);
    DrawPageFrames(&PostProcessing, 2);
  };
  // The fallback text marks an option that has no stored value, which lets a case expect that
  // nothing was written.
  const auto stored = [&](const char* option) {
    return m_settings.GetStringValue("PostProcessing/Stage1", option, "(default)");
  };
  struct Case
  {
    const char* row;
    const char* option;
    std::vector<Key> keys;
    const char* value;
  };
  // Steps start from the default and are clamped to the range. Gain starts at 3: one step of 0.5
  // gives 3.5, three would give 4.5 and stop at 4. Passes starts at 2 with step 3: left would give
  // -1 and stops at 1, right gives 5, then 8. For Shift, Right first moves to the second
  // component, Enter takes it, and 0.5 + 0.25 is 0.75.
  const Case cases[] = {
    // Not taken yet: Right only moves the focus, which has nowhere to go.
    {"\xEF\x95\x88Gain##GAIN", "GAIN", {Key::RightArrow}, "(default)"},
    {"\xEF\x95\x88Gain##GAIN", "GAIN", {Key::Enter, Key::RightArrow}, "3.5"},
    {"\xEF\x95\x88Gain##GAIN", "GAIN", {Key::Enter, Key::RightArrow, Key::RightArrow, Key::RightArrow}, "4"},
    {"\xEF\x95\x88Gain##GAIN", "GAIN", {Key::Enter, Key::LeftArrow, Key::LeftArrow}, "2"},
    {"\xEF\x95\x88Passes##PASSES", "PASSES", {Key::Enter, Key::LeftArrow}, "1"},
    {"\xEF\x95\x88Passes##PASSES", "PASSES", {Key::Enter, Key::RightArrow}, "5"},
    {"\xEF\x95\x88Passes##PASSES", "PASSES", {Key::Enter, Key::RightArrow, Key::RightArrow, Key::RightArrow}, "8"},
    {"\xEF\x95\x88Shift##SHIFT", "SHIFT", {Key::RightArrow, Key::Enter, Key::RightArrow}, "0.5,0.75"},
    // The value the step names, not the float sum 0.65000004.
    {"\xEF\x95\x88" "Dark##DARK", "DARK", {Key::Enter, Key::RightArrow}, "0.65"},
    {"\xEF\x95\x88" "Dark##DARK", "DARK", {Key::Enter, Key::LeftArrow, Key::LeftArrow}, "0.5"},
  };
  for (const Case& c : cases)
  {
    // Puts the option back to its default and refills the page's list from the settings. Otherwise
    // a case would start from the value the previous one stored.
    m_settings.DeleteValue("PostProcessing/Stage1", c.option);
    FullscreenUI::PopulatePostProcessingChain(&m_settings);
    ASSERT_TRUE(ActivateStageRow(&PostProcessing, 0, c.row)) << c.row;
    DrawPageFrames(&PostProcessing, 2);
    for (const Key key : c.keys)
      press(key);
    EXPECT_EQ(stored(c.option), c.value) << c.row << " after " << c.keys.size() << " keys";
    // Closes every open popup and returns the focus to the window beneath, then draws frames for
    // that to take effect. The next case has to reach its row on the page itself.
    ImGui::ClosePopupToLevel(0, true);
    DrawPageFrames(&PostProcessing, 2);
  }
}

TEST_F(FullscreenPostProcessingPageTest, OptionsWithoutAUINameAreNotShown)
{
  Chain(m_settings, {"alpha"});
  ASSERT_EQ(s_state.post_processing_stage_list.size(), 1u);
  // Both of the shader's options must have been loaded; with an empty list the checks below would
  // pass without testing anything.
  ASSERT_EQ(s_state.post_processing_stage_list[0].options.size(), 2u);
  // The names are cleared directly in the page's list. Filling the list again after this would
  // read them back from the shader file.
  for (PostProcessing::ShaderOption& option : s_state.post_processing_stage_list[0].options)
    option.ui_name.clear();
  const PageRows& rows = DrawPage(&PostProcessing);
  for (const MenuRowRecord& row : rows)
  {
    // Searches within the title, because an option row's title also carries an icon and may carry
    // a key after "##".
    EXPECT_EQ(row.title.find("Gain"), std::string::npos) << row.title;
    EXPECT_EQ(row.title.find("Flip"), std::string::npos) << row.title;
  }
}

TEST_F(FullscreenPostProcessingPageTest, PerGameChainAndReload)
{
  const std::string reload = Icon(ICON_FA_SEARCH, "Reload Shaders");
  Chain(m_settings, {"alpha"});
  m_settings.SetBoolValue("PostProcessing", "Enabled", true);

  // Globally enabled: reloading with no machine does nothing, not even after the frame.
  EXPECT_TRUE(FindRow(DrawPage(&PostProcessing), reload)->enabled);
  ASSERT_TRUE(ActivateRow(&PostProcessing, reload));
  // Runs whatever the press posted to the emulation thread before the toast is looked for. Without
  // it the check could pass only because the work had not happened yet.
  TestSupport::RunPostedEmuThreadTasks();
  DrawPage(&PostProcessing);
  EXPECT_FALSE(ToastShown("Post-processing shaders reloaded.")) << DrawnToast();

  // A game without a chain of its own: no stages, and reloading is off while only the base enables it.
  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  EXPECT_TRUE(StageHeadings().empty());
  // The reload row goes by the game's own switch while a game is open and does not fall back to
  // the base, which has it on here.
  EXPECT_FALSE(FindRow(DrawPage(&PostProcessing), reload)->enabled);
  game->SetBoolValue("PostProcessing", "Enabled", true);
  EXPECT_TRUE(FindRow(DrawPage(&PostProcessing), reload)->enabled);

  // Adding per game writes the game's chain only.
  WriteShader("beta");
  ASSERT_TRUE(ActivateRow(&PostProcessing, Icon("\xEF\x81\xA7", "Add Shader")));
  ASSERT_TRUE(ChooseOption(&PostProcessing, "beta [GLSL]"));
  EXPECT_EQ(game->GetStringValue("PostProcessing/Stage1", "ShaderName", ""), "beta");
  // The base still names alpha in its own Stage1 section. Both chains use the same section names
  // and differ only in the settings object they are written to.
  EXPECT_EQ(m_settings.GetStringValue("PostProcessing/Stage1", "ShaderName", ""), "alpha");
  EXPECT_EQ(StageHeadings(), (std::vector<std::string>{"Stage 1: beta"}));
  EXPECT_TRUE(s_state.game_settings_changed);
}

// On a fresh install the global switch is off: a game's stages are drawn only once its own switch is on,
// and the page says so as soon as the first stage is added.
TEST_F(FullscreenPostProcessingPageTest, AGameChainLeftSwitchedOffSaysWhyItIsNotDrawn)
{
  const std::string note = Icon(ICON_FA_LIGHTBULB, "This Game's Chain Is Not Drawn");
  // The global page never shows it: its own switch says whether its chain is drawn.
  Chain(m_settings, {"alpha"});
  EXPECT_EQ(FindRow(DrawPage(&PostProcessing), note), nullptr);

  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(FindRow(DrawPage(&PostProcessing), note), nullptr); // no stages of its own

  WriteShader("beta");
  ASSERT_TRUE(ActivateRow(&PostProcessing, Icon("\xEF\x81\xA7", "Add Shader")));
  ASSERT_TRUE(ChooseOption(&PostProcessing, "beta [GLSL]"));
  // Looked up right after the first stage was added, with no Enabled key in the game or the base.
  const MenuRowRecord* row = FindRow(DrawPage(&PostProcessing), note);
  ASSERT_NE(row, nullptr);
  // The note is recorded as a disabled row: it informs and cannot be pressed.
  EXPECT_FALSE(row->enabled);
  EXPECT_EQ(row->summary, "Post-processing is off for this game. Turn on Enable Post Processing to draw it.");
  // Adding a stage must not switch post-processing on behind the user's back; the key stays absent
  // and the note explains the effect.
  EXPECT_FALSE(game->ContainsValue("PostProcessing", "Enabled"));

  struct Case
  {
    // No value means that the game's file has no such key, so the base's switch decides.
    std::optional<bool> game_enabled;
    bool base_enabled;
    bool shown;
  };
  // The game's switch wins where it is set and the base's counts otherwise; the note shows when
  // the result is off. So a game set to off shows it even with the base on, and a game set to on
  // hides it even with the base off.
  static constexpr Case cases[] = {
    {true, false, false}, {false, true, true}, {std::nullopt, true, false}, {std::nullopt, false, true}};
  for (const Case& c : cases)
  {
    if (c.game_enabled)
      game->SetBoolValue("PostProcessing", "Enabled", *c.game_enabled);
    else
      game->DeleteValue("PostProcessing", "Enabled");
    m_settings.SetBoolValue("PostProcessing", "Enabled", c.base_enabled);
    EXPECT_EQ(FindRow(DrawPage(&PostProcessing), note) != nullptr, c.shown)
      << (c.game_enabled ? (*c.game_enabled ? "game on" : "game off") : "game unset") << ", base " << c.base_enabled;
  }
}

// Reloading needs a machine running or paused, and a chain that has stages.
class FullscreenPostProcessingReloadTest : public FullscreenPostProcessingPageTest
{
protected:
  // Boots a machine with the fixture's settings, so the parent must have prepared them first. The
  // tasks posted while booting are run at once, so a test starts with none of them pending. If an
  // ASSERT fails here, the test body is skipped.
  void SetUp() override
  {
    FullscreenPostProcessingPageTest::SetUp();
    ASSERT_TRUE(TestSupport::StartShellMachineProcess(m_bios_folder, m_settings));
    Error error;
    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
    TestSupport::RunPostedEmuThreadTasks();
  }

  // The machine is stopped before the parent clears the stage list and takes down the settings and
  // folders it was started with.
  void TearDown() override
  {
    TestSupport::StopShellMachineProcess();
    FullscreenPostProcessingPageTest::TearDown();
  }

  // A member of the fixture, so it is removed only when the fixture is destroyed, after TearDown
  // has stopped the machine that uses it.
  TestSupport::TempDir m_bios_folder;
};

TEST_F(FullscreenPostProcessingReloadTest, ReloadToastsOnlyWhenTheChainsReloaded)
{
  const std::string reload = Icon(ICON_FA_SEARCH, "Reload Shaders");
  // Post-processing is on and a machine is running, but there are no stages, which leaves the
  // empty chain as the only reason for the missing toast.
  m_settings.SetBoolValue("PostProcessing", "Enabled", true);
  ASSERT_TRUE(ActivateRow(&PostProcessing, reload));
  TestSupport::RunPostedEmuThreadTasks();
  DrawPage(&PostProcessing);
  // Five seconds is less than the ten a toast lasts, so one raised by the reload would still be
  // drawn in this frame.
  m_frame.Advance(5.0);
  DrawPage(&PostProcessing);
  EXPECT_FALSE(ToastShown("Post-processing shaders reloaded.")) << DrawnToast();

  // The chain as the running machine applied it.
  Chain(m_settings, {"alpha"});
  // Chain changes only the settings and the page's list. This call brings the stage into the
  // running machine's DisplayChain, and the count is checked so that the reload below has
  // something to reload.
  PostProcessing::UpdateSettings();
  ASSERT_EQ(PostProcessing::DisplayChain.GetStageCount(), 1u);
  ASSERT_TRUE(ActivateRow(&PostProcessing, reload));
  TestSupport::RunPostedEmuThreadTasks();
  EXPECT_TRUE(ToastLastsTenSeconds(&PostProcessing, "Post-processing shaders reloaded."));
}

} // namespace
