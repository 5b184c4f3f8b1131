// The fullscreen toolkit's layout units, base style, columns, focus reset, close key and footer text,
// on a device without a GPU.
#include "support/imgui_test_frame.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"
#include "util/imgui_manager.h"

#include "common/error.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string>
#include <vector>

namespace {

using ImGuiManager::Key;
using TestSupport::ImGuiTestFrame;

class ImGuiFullscreenTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    options.width = 1920;
    options.height = 1080;
    Error error;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
    // As the fullscreen interface does at its start.
    ImGuiFullscreen::UpdateLayoutScale();
    ImGuiFullscreen::SetTheme(false);
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::None);
  }

  void TearDown() override
  {
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::None);
    ImGuiFullscreen::s_row_highlighted = ImGuiFullscreen::s_row_highlighted_last_frame = false;
  }

  ImGuiTestFrame m_frame;
};

TEST_F(ImGuiFullscreenTest, LayoutScaleAndOffsetFollowTheDisplay)
{
  struct Case
  {
    float width, height, scale, offset_x;
  };
  const Case cases[] = {
    {1920, 1080, 1.5f, 0.0f},   {2560, 1080, 1.5f, 320.0f}, {1280, 1024, 1.0f, 0.0f}, {1024, 768, 0.8f, 0.0f},
    {1280, 720, 1.0f, 0.0f},    // exactly 16:9: the narrow branch
    {100, 50, 0.1f, -14.0f},    // never below 0.1, still centred
  };
  for (const Case& c : cases)
  {
    ImGui::GetIO().DisplaySize = ImVec2(c.width, c.height);
    ImGuiFullscreen::UpdateLayoutScale();
    EXPECT_FLOAT_EQ(ImGuiFullscreen::g_layout_scale, c.scale) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(ImGuiFullscreen::g_layout_offset_x, c.offset_x) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(ImGuiFullscreen::g_layout_scale_reciprocal, 1.0f / c.scale) << c.width << "x" << c.height;
  }

  // Lengths round up, each component of a pair on its own.
  ImGui::GetIO().DisplaySize = ImVec2(1920, 1080);
  ImGuiFullscreen::UpdateLayoutScale();
  EXPECT_EQ(ImGuiFullscreen::LayoutScale(10.0f), 15.0f);
  EXPECT_EQ(ImGuiFullscreen::LayoutScale(10.0f, 3.0f).y, 5.0f);
  ImGui::GetIO().DisplaySize = ImVec2(1600, 900);
  ImGuiFullscreen::UpdateLayoutScale();
  EXPECT_EQ(ImGuiFullscreen::LayoutScale(3.0f), 4.0f);
  const ImVec2 pair = ImGuiFullscreen::LayoutScale(ImVec2(3.0f, 8.0f));
  EXPECT_EQ(pair.x, 4.0f);
  EXPECT_EQ(pair.y, 10.0f);

  ImGui::GetIO().DisplaySize = ImVec2(1920, 1080);
  ImGuiFullscreen::UpdateLayoutScale();
}

TEST_F(ImGuiFullscreenTest, LayoutPushesTheBaseStyleAndPopsNoMoreThanTheStacksHold)
{
  ImGuiContext& g = *GImGui;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4());
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);
  const int colors = g.ColorStack.Size, vars = g.StyleVarStack.Size;

  ImGuiFullscreen::BeginLayout();
  EXPECT_EQ(g.ColorStack.Size, colors + 11);
  EXPECT_EQ(g.StyleVarStack.Size, vars + 12);
  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_EQ(style.WindowPadding.x, 12.0f); // 8 units at 1.5
  EXPECT_EQ(style.FramePadding.y, 5.0f);   // 3 units, rounded up
  EXPECT_EQ(style.TabRounding, 6.0f);
  EXPECT_EQ(style.Colors[ImGuiCol_Text].x, ImGuiFullscreen::ColorBackgroundText.x);
  EXPECT_EQ(style.Colors[ImGuiCol_PopupBg].w, ImGuiFullscreen::ColorPopupBackground.w);

  // The screen windows and columns leave the stacks as they found them.
  ImGuiFullscreen::BeginFullscreenWindow(ImVec2(), ImVec2(100, 100), "window", ImGuiFullscreen::ColorBackground);
  ImGuiFullscreen::EndFullscreenWindow();
  ImGuiFullscreen::BeginColumns(nullptr, 0.0f, true, true);
  ImGuiFullscreen::BeginColumn(0.0f, 0.0f, "column", ImGuiFullscreen::ColorBackground);
  ImGuiFullscreen::EndColumn();
  ImGuiFullscreen::EndColumns();
  ImGuiFullscreen::PushPrimaryColors();
  ImGuiFullscreen::PopPrimaryColors();
  EXPECT_EQ(g.ColorStack.Size, colors + 11);
  EXPECT_EQ(g.StyleVarStack.Size, vars + 12);

  ImGuiFullscreen::EndLayout();
  EXPECT_EQ(g.ColorStack.Size, colors);
  EXPECT_EQ(g.StyleVarStack.Size, vars);

  // More pops than pushes empty the stacks and stop there.
  ImGuiFullscreen::EndLayout();
  EXPECT_EQ(g.ColorStack.Size, 0);
  EXPECT_EQ(g.StyleVarStack.Size, 0);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4());
  ImGuiFullscreen::PopPrimaryColors();
  EXPECT_EQ(g.ColorStack.Size, 0);
}

TEST_F(ImGuiFullscreenTest, EndLayoutClearsTheFooterAndStepsTheHighlightFlags)
{
  ImGuiFullscreen::BeginLayout();
  ImGuiFullscreen::SetFooterText("legend");
  ImGuiFullscreen::s_row_highlighted = true;
  ImGuiFullscreen::s_highlight_drawn = true;
  ImGuiFullscreen::EndLayout();
  EXPECT_TRUE(ImGuiFullscreen::g_footer_text.empty());
  EXPECT_FALSE(ImGuiFullscreen::s_highlight_drawn);
  EXPECT_TRUE(ImGuiFullscreen::s_row_highlighted_last_frame);
  EXPECT_FALSE(ImGuiFullscreen::s_row_highlighted);

  ImGuiFullscreen::BeginLayout();
  ImGuiFullscreen::EndLayout();
  EXPECT_FALSE(ImGuiFullscreen::s_row_highlighted_last_frame);
}

TEST_F(ImGuiFullscreenTest, ColumnsCountNegativeEdgesFromTheRight)
{
  struct Case
  {
    float start, end, left, right;
  };
  // 1920 x 1080 at scale 1.5.
  const Case cases[] = {{0, -530, 0, 1125}, {-530, 0, 1125, 1920}, {100, 300, 150, 450}};
  ASSERT_TRUE(ImGuiFullscreen::BeginColumns(nullptr, 0.0f, true, false));
  EXPECT_STREQ(ImGui::GetCurrentWindow()->Name, "fullscreen_ui_columns_parent");
  for (const Case& c : cases)
  {
    ImGuiFullscreen::BeginColumn(c.start, c.end, fmt::format("col{}", c.start).c_str(), ImGuiFullscreen::ColorPrimaryDark);
    const ImGuiWindow* column = ImGui::GetCurrentWindow();
    EXPECT_EQ(column->Pos.x, c.left) << c.start << "..." << c.end;
    EXPECT_EQ(column->Pos.x + column->Size.x, c.right) << c.start << "..." << c.end;
    EXPECT_EQ(column->Size.y, 1080.0f);
    EXPECT_TRUE(column->Flags & ImGuiWindowFlags_NavFlattened);
    ImGuiFullscreen::EndColumn();
  }
  ImGuiFullscreen::EndColumns();
  m_frame.StepFrame();

  // Within the 1280-unit area of a wide display, above the footer.
  ImGui::GetIO().DisplaySize = ImVec2(2560, 1080);
  ImGuiFullscreen::UpdateLayoutScale();
  ImGuiFullscreen::BeginColumns(nullptr, 100.0f, false, true);
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  EXPECT_EQ(window->Pos.x, 320.0f);
  EXPECT_EQ(window->Pos.y, 100.0f);
  EXPECT_EQ(window->Size.x, 1920.0f);
  EXPECT_EQ(window->Size.y, 1080.0f - 100.0f - 54.0f);
  ImGuiFullscreen::EndColumns();
  ImGui::GetIO().DisplaySize = ImVec2(1920, 1080);
  ImGuiFullscreen::UpdateLayoutScale();
}

TEST_F(ImGuiFullscreenTest, CloseKeyIsEscapesReleaseOrTheCancelButtonsPress)
{
  enum Event
  {
    Nothing,
    EscapeDown,
    EscapeUp,
    CancelDown,
    CancelUp,
    DialogOpens, // a focus reset queued before the frame's menu asks
    EscapeDownAndMenuOpens, // a hotkey opens the menu between frames, the frame already saw the press
  };
  struct Case
  {
    const char* name;
    std::vector<std::pair<Event, bool>> frames; // the event, what the menu is told in that frame
  };
  const Case cases[] = {
    // Escape also sets ImGui's navigation cancel input on its press: only the adapter's keys count.
    {"keyboard", {{EscapeDown, false}, {Nothing, false}, {EscapeUp, true}, {Nothing, false}}},
    {"gamepad", {{CancelDown, true}, {Nothing, false}, {CancelUp, false}, {Nothing, false}}},
    {"escape held into a dialog", {{EscapeDown, false}, {DialogOpens, false}, {EscapeUp, false}, {Nothing, false}}},
    {"cancel held into a dialog", {{CancelDown, true}, {DialogOpens, false}, {Nothing, false}, {CancelUp, false}}},
    // Once Escape went down, only its release closes.
    {"escape, then cancel", {{EscapeDown, false}, {CancelDown, false}, {EscapeUp, true}, {CancelUp, false}}},
    // The press belongs to the view before the menu: its release does not close the new menu.
    {"escape opening a menu", {{EscapeDownAndMenuOpens, false}, {EscapeUp, false}, {Nothing, false}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    int index = 0;
    for (const auto& [event, expected] : c.frames)
    {
      switch (event)
      {
        case EscapeDown:
        case EscapeDownAndMenuOpens: ImGuiManager::AddKeyEvent(Key::Escape, true); break;
        case EscapeUp: ImGuiManager::AddKeyEvent(Key::Escape, false); break;
        case CancelDown: ImGuiManager::AddGamepadEvent(StandardPadControl::FaceRight, true); break;
        case CancelUp: ImGuiManager::AddGamepadEvent(StandardPadControl::FaceRight, false); break;
        default: break;
      }
      m_frame.StepFrame();
      if (event == DialogOpens || event == EscapeDownAndMenuOpens)
        ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupOpened);
      // Every caller of the frame gets the same answer.
      EXPECT_EQ(ImGuiFullscreen::WantsToCloseMenu(), expected) << "frame " << index;
      EXPECT_EQ(ImGuiFullscreen::WantsToCloseMenu(), expected) << "frame " << index;
      ImGuiFullscreen::ResetCloseMenuIfNeeded();
      index++;
    }
  }
}

// A screen window "screen" with two buttons and, when `modal`, an open modal dialog above it, each
// applying the pending focus reset after it began; returns the windows that consumed it.
std::vector<std::string> DrawScreenAndDialog(bool modal)
{
  std::vector<std::string> consumed;
  const auto apply = [&consumed] {
    const ImGuiFullscreen::FocusResetType before = ImGuiFullscreen::GetQueuedFocusResetType();
    ImGuiFullscreen::ApplyPendingFocusReset();
    if (before != ImGuiFullscreen::FocusResetType::None &&
        ImGuiFullscreen::GetQueuedFocusResetType() == ImGuiFullscreen::FocusResetType::None)
    {
      consumed.emplace_back(ImGui::GetCurrentWindow()->Name);
    }
  };
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(400, 400));
  ImGui::Begin("screen", nullptr, ImGuiWindowFlags_NoSavedSettings);
  apply();
  ImGui::Button("first");
  ImGui::Button("second");
  ImGui::End();
  if (modal)
  {
    ImGui::OpenPopup("dialog");
    if (ImGui::BeginPopupModal("dialog", nullptr, ImGuiWindowFlags_NoSavedSettings))
    {
      apply();
      ImGui::Button("yes");
      ImGui::EndPopup();
    }
  }
  return consumed;
}

TEST_F(ImGuiFullscreenTest, FocusResetIsConsumedByTheModalOnTop)
{
  // Both windows exist before the reset is queued.
  DrawScreenAndDialog(true);
  m_frame.StepFrame();

  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupOpened);
  EXPECT_EQ(DrawScreenAndDialog(true), std::vector<std::string>{"dialog"});
  EXPECT_STREQ(GImGui->NavWindow->Name, "dialog");
  m_frame.StepFrame();

  // Once the dialog is gone, the screen takes it.
  DrawScreenAndDialog(false);
  m_frame.StepFrame();
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupClosed);
  EXPECT_EQ(DrawScreenAndDialog(false), std::vector<std::string>{"screen"});
  EXPECT_STREQ(GImGui->NavWindow->Name, "screen");
  m_frame.StepFrame();
}

TEST_F(ImGuiFullscreenTest, FocusResetUnderKeyboardNavigationKeepsTheHighlightAnimating)
{
  DrawScreenAndDialog(false);
  m_frame.StepFrame();

  // With the mouse in charge the reset applies but reports no keyboard or pad navigation.
  ImGuiFullscreen::s_row_highlighted_last_frame = true;
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
  ImGui::Begin("screen");
  EXPECT_FALSE(ImGuiFullscreen::ApplyPendingFocusReset());
  EXPECT_FALSE(ImGuiFullscreen::s_row_highlighted);
  ImGui::End();
  m_frame.StepFrame();

  for (int i = 0; i < 3; i++)
  {
    ImGuiManager::AddKeyEvent(Key::DownArrow, (i == 0));
    DrawScreenAndDialog(false);
    m_frame.StepFrame();
  }
  ASSERT_TRUE(ImGuiFullscreen::IsNavigationInCharge());

  ImGuiFullscreen::s_row_highlighted_last_frame = true;
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ContentChanged);
  ImGui::Begin("screen");
  EXPECT_TRUE(ImGuiFullscreen::ApplyPendingFocusReset());
  EXPECT_TRUE(ImGui::GetCurrentWindow()->Appearing);
  EXPECT_TRUE(ImGuiFullscreen::s_row_highlighted);
  // Consumed: a second call in the same frame does nothing.
  EXPECT_FALSE(ImGuiFullscreen::ApplyPendingFocusReset());
  ImGui::End();
}

// The toolkit's shutdown forgets the fonts the manager keeps; the next start gets them back.
TEST_F(ImGuiFullscreenTest, ARestartedToolkitHasItsFontsAgain)
{
  ASSERT_TRUE(ImGuiManager::AddFullscreenFontsIfMissing());
  ImFont* const large = ImGuiFullscreen::g_large_font;
  ASSERT_NE(large, nullptr);
  ImGuiFullscreen::Shutdown();
  EXPECT_EQ(ImGuiFullscreen::g_large_font, nullptr);
  EXPECT_EQ(ImGuiFullscreen::g_medium_font, nullptr);
  ASSERT_TRUE(ImGuiManager::AddFullscreenFontsIfMissing());
  EXPECT_EQ(ImGuiFullscreen::g_large_font, large);
  EXPECT_EQ(ImGuiFullscreen::g_medium_font, ImGuiManager::GetMediumFont());
}

TEST(ImGuiFullscreenFooter, ItemsAreIconBlankActionSeparatedByFourBlanks)
{
  using Items = std::vector<ImGuiFullscreen::FooterItem>;
  struct Case
  {
    Items items;
    std::string expected;
  };
  const Case cases[] = {
    {{}, ""},
    {{{"A", "Select"}}, "A Select"},
    {{{"A", "Select"}, {"B", "Back"}}, "A Select    B Back"},
    {{{"", "Select"}, {"B", "Back"}}, " Select    B Back"},
  };
  for (const Case& c : cases)
  {
    ImGuiFullscreen::SetFooterText("previous");
    ImGuiFullscreen::SetFooterText(c.items);
    EXPECT_EQ(ImGuiFullscreen::g_footer_text.view(), c.expected);
  }
  ImGuiFullscreen::SetFooterText("finished text");
  EXPECT_EQ(ImGuiFullscreen::g_footer_text.view(), "finished text");
  ImGuiFullscreen::SetFooterText(std::string_view());
}

} // namespace
