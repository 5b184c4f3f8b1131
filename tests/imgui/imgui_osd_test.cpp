// On-screen messages on the fake clock: take-over, replacement, withdrawal, fades, slides and limits,
// read back from the glyphs they draw.
#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"

#include "util/imgui_manager.h"

#include "common/error.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

#include <fmt/format.h>

namespace {

using TestSupport::ImGuiDrawnLine;
using TestSupport::ImGuiTestFrame;

// At scale 1: boxes 12 px from the top left, text 10 px inside them.
constexpr float MARGIN = 12.0f;
constexpr float PADDING = 10.0f;

class OSDMessageTest : public ::testing::Test
{
protected:
  bool Create(u32 height = 720)
  {
    ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    options.height = height;
    Error error;
    const bool created = m_frame.Create(options, &error);
    EXPECT_TRUE(created) << error.GetDescription();
    return created;
  }

  // Draws the messages into the open frame, reads them back, then opens the next frame `seconds` later.
  std::vector<ImGuiDrawnLine> Draw(double seconds = 0.0)
  {
    ImGuiManager::RenderOSDMessages();
    std::vector<ImGuiDrawnLine> lines = TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList());
    m_frame.StepFrame(seconds);
    return lines;
  }

  static std::vector<std::string> Texts(const std::vector<ImGuiDrawnLine>& lines)
  {
    std::vector<std::string> texts;
    for (const ImGuiDrawnLine& line : lines)
      texts.push_back(line.text);
    return texts;
  }

  ImGuiTestFrame m_frame;
};

TEST_F(OSDMessageTest, SameKeyInOneFrameShowsOneBoxWithTheLastText)
{
  ASSERT_TRUE(Create());
  ImGuiManager::ShowKeyedOSDMessage("k", "first", 5.0f);
  ImGuiManager::ShowKeyedOSDMessage("k", "second", 5.0f);
  m_frame.Advance(0.05);
  const auto lines = Draw();
  ASSERT_EQ(Texts(lines), (std::vector<std::string>{"second"}));
  // Half-way through the one fade-in.
  EXPECT_NEAR(lines[0].alpha, 127, 1);
  EXPECT_EQ(lines[0].x, MARGIN + PADDING);
  EXPECT_EQ(lines[0].y, MARGIN + PADDING);
}

TEST_F(OSDMessageTest, AReplacedMessageKeepsItsBoxAndRunsItsNewDuration)
{
  ASSERT_TRUE(Create());
  ImGuiManager::ShowOSDMessage("above", 60.0f);
  ImGuiManager::ShowKeyedOSDMessage("k", "old", 5.0f);
  m_frame.Advance(0.2);
  const auto before = Draw(3.0);
  ASSERT_EQ(Texts(before), (std::vector<std::string>{"above", "old"}));

  ImGuiManager::ShowKeyedOSDMessage("k", "new", 5.0f);
  const auto replaced = Draw(4.85);
  ASSERT_EQ(Texts(replaced), (std::vector<std::string>{"above", "new"}));
  EXPECT_EQ(replaced[1].y, before[1].y);
  EXPECT_EQ(replaced[1].alpha, 255);
  // The new duration less the 0.1 s counted as already shown.
  EXPECT_EQ(Texts(Draw(0.1)), (std::vector<std::string>{"above", "new"}));
  EXPECT_EQ(Texts(Draw()), (std::vector<std::string>{"above"}));
}

TEST_F(OSDMessageTest, WithdrawalsRemoveShownMessagesAndLeaveNoTraceOtherwise)
{
  ASSERT_TRUE(Create());
  ImGuiManager::HideKeyedOSDMessage("never-shown");
  ImGuiManager::ShowKeyedOSDMessage("k", "shown", 5.0f);
  m_frame.Advance(0.2);
  const auto lines = Draw();
  ASSERT_EQ(Texts(lines), (std::vector<std::string>{"shown"}));
  EXPECT_EQ(lines[0].y, MARGIN + PADDING);

  ImGuiManager::HideKeyedOSDMessage("k");
  EXPECT_TRUE(Draw().empty());
}

TEST_F(OSDMessageTest, FadesFollowTheAgeOfTheMessage)
{
  ASSERT_TRUE(Create());
  struct Case
  {
    float duration;
    double age;
    int alpha; // -1: gone
  };
  const Case cases[] = {
    {5.0f, 0.05, 127}, {5.0f, 1.0, 255}, {5.0f, 4.8, 127}, {5.0f, 5.0, -1},
    // Shorter than both fades: fading out from 0.1 s on.
    {0.3f, 0.05, 127}, {0.3f, 0.2, 63}, {0.3f, 0.3, -1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("duration {} age {}", c.duration, c.age));
    ImGuiManager::ShowOSDMessage("fade", c.duration);
    m_frame.Advance(c.age);
    const auto lines = Draw();
    if (c.alpha < 0)
    {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].alpha, c.alpha, 1);
    // Done with this one.
    m_frame.Advance(c.duration);
    Draw();
  }
}

TEST_F(OSDMessageTest, BoxesBelowSlideUpWhenTheTopOneExpires)
{
  ASSERT_TRUE(Create());
  ImGuiManager::ShowOSDMessage("top", 1.0f);
  ImGuiManager::ShowOSDMessage("below", 10.0f);
  m_frame.Advance(0.2);
  const float start_y = Draw(0.85)[1].y;
  EXPECT_GT(start_y, MARGIN + PADDING);

  // The slide starts where the box stands, eases out and ends on the margin after 0.5 s.
  EXPECT_EQ(Draw(0.05)[0].y, start_y);
  const float moving_y = Draw(0.5)[0].y;
  EXPECT_LT(moving_y, start_y);
  EXPECT_GT(moving_y, MARGIN + PADDING);
  EXPECT_EQ(Draw()[0].y, MARGIN + PADDING);
}

TEST_F(OSDMessageTest, MessagesPostedWhileDisabledNeverShow)
{
  ASSERT_TRUE(Create());
  ImGuiManager::ShowOSDMessage("shown", 5.0f);
  ImGuiManager::SetOSDMessagesEnabled(false);
  ImGuiManager::ShowOSDMessage("hidden", 5.0f);
  ImGuiManager::SetOSDMessagesEnabled(true);
  m_frame.Advance(0.2);
  EXPECT_TRUE(Draw().empty());
}

TEST_F(OSDMessageTest, BoxesBelowTheDisplayWaitForRoom)
{
  // Boxes stand 44 pixels apart: four fit above y = 190 with their text; the fifth starts at 188 with
  // its text clipped away, the rest below wait.
  ASSERT_TRUE(Create(190));
  for (int i = 0; i < 20; i++)
    ImGuiManager::ShowOSDMessage(fmt::format("m{}", i), (i < 4) ? 1.0f : 30.0f);
  m_frame.Advance(0.2);
  EXPECT_EQ(Texts(Draw(1.0)), (std::vector<std::string>{"m0", "m1", "m2", "m3"}));
  // The first four expire; the waiting ones slide up into view.
  Draw(0.6);
  EXPECT_EQ(Texts(Draw()), (std::vector<std::string>{"m4", "m5", "m6", "m7"}));
}

// Boxes, margins and text grow with the display as the fullscreen interface does (1280 x 720 is its
// reference), with the user's OSD scale on top, and never shrink below the global scale.
TEST_F(OSDMessageTest, MessagesScaleWithTheDisplay)
{
  struct Case
  {
    u32 width, height;
    float surface_scale, osd_scale;
    float font_size; // the message scale is font_size / 18
    float text_x;    // margin + padding
    float step;      // from one box to the next: text, two paddings and the spacing
  };
  const Case cases[] = {
    {1280, 720, 1.0f, 1.0f, 18.0f, 22.0f, 44.0f},  {3840, 2160, 1.0f, 1.0f, 54.0f, 66.0f, 132.0f},
    {1920, 1080, 1.0f, 1.0f, 27.0f, 33.0f, 66.0f}, {3840, 2160, 1.0f, 1.5f, 81.0f, 99.0f, 198.0f},
    {640, 480, 1.0f, 1.0f, 18.0f, 22.0f, 44.0f},   {1280, 720, 2.0f, 1.0f, 36.0f, 44.0f, 88.0f},
    {3840, 2160, 2.0f, 1.0f, 54.0f, 66.0f, 132.0f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("{}x{} surface {} OSD {}", c.width, c.height, c.surface_scale, c.osd_scale));
    ImGuiTestFrame frame;
    ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    options.width = c.width;
    options.height = c.height;
    options.surface_scale = c.surface_scale;
    options.osd_scale = c.osd_scale;
    ASSERT_TRUE(frame.Create(options, nullptr));
    const ImFont* font = ImGuiManager::GetOSDFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FontSize, c.font_size);
    // The other overlays keep the global scale.
    EXPECT_EQ(ImGuiManager::GetTextFont()->FontSize, std::ceil(18.0f * ImGuiManager::GetGlobalScale()));

    ImGuiManager::ShowOSDMessage("first", 5.0f);
    ImGuiManager::ShowOSDMessage("second", 5.0f);
    frame.Advance(0.2);
    ImGuiManager::RenderOSDMessages();
    const auto lines = TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList(), font);
    ASSERT_EQ(Texts(lines), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(lines[0].x, c.text_x);
    EXPECT_EQ(lines[0].y, c.text_x);
    EXPECT_EQ(lines[1].y - lines[0].y, c.step);
  }
}

// A window that grows to 3840 x 2160 rebuilds the message font at the next frame; the text font stays.
TEST_F(OSDMessageTest, AResizedDisplayRescalesTheMessages)
{
  ASSERT_TRUE(Create());
  EXPECT_EQ(ImGuiManager::GetOSDFont(), ImGuiManager::GetTextFont());
  g_gpu_device->ResizeWindow(3840, 2160, 1.0f);
  ImGuiManager::OnDisplayResized();
  m_frame.StepFrame();
  EXPECT_EQ(ImGuiManager::GetOSDMessageScale(), 3.0f);
  EXPECT_EQ(ImGuiManager::GetOSDFont()->FontSize, 54.0f);
  EXPECT_EQ(ImGuiManager::GetTextFont()->FontSize, 18.0f);
  g_gpu_device->ResizeWindow(1280, 720, 1.0f);
  ImGuiManager::OnDisplayResized();
  m_frame.StepFrame();
  EXPECT_EQ(ImGuiManager::GetOSDFont(), ImGuiManager::GetTextFont());
}

TEST_F(OSDMessageTest, QueuesKeepTheNewest512)
{
  struct Case
  {
    int posts;
    bool frame_between; // a frame takes each message over as it is posted
    const char* first_shown;
  };
  for (const Case c : {Case{513, true, "m1"}, Case{600, false, "m88"}})
  {
    SCOPED_TRACE(c.posts);
    ImGuiTestFrame frame;
    ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    if (!c.frame_between)
    {
      // Posted before any frame is drawn, with no device at all.
      for (int i = 0; i < c.posts; i++)
        ImGuiManager::ShowOSDMessage(fmt::format("m{}", i), 600.0f);
    }
    ASSERT_TRUE(frame.Create(options, nullptr));
    if (c.frame_between)
    {
      for (int i = 0; i < c.posts; i++)
      {
        ImGuiManager::ShowOSDMessage(fmt::format("m{}", i), 600.0f);
        ImGuiManager::RenderOSDMessages();
        frame.StepFrame(0.0);
      }
    }
    frame.Advance(0.2);
    ImGuiManager::RenderOSDMessages();
    const auto lines = TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, c.first_shown);
  }
}

} // namespace

// A host that presents only on demand (a paused machine) is woken when a message is posted and keeps
// presenting while one is to be drawn, up to and including the frame that drops the last one.
TEST_F(OSDMessageTest, MessagesKeepFramesComingUntilTheLastIsGone)
{
  ASSERT_TRUE(Create());
  static int s_wakes = 0;
  s_wakes = 0;
  ImGuiManager::SetOverlayPostedHandler([]() { s_wakes++; });
  EXPECT_FALSE(ImGuiManager::HasLiveOverlays());

  ImGuiManager::ShowOSDMessage("State loaded.", 1.0f);
  EXPECT_EQ(s_wakes, 1);
  EXPECT_TRUE(ImGuiManager::HasLiveOverlays());
  m_frame.Advance(0.05);
  EXPECT_EQ(Texts(Draw(0.5)), (std::vector<std::string>{"Stateloaded."})); // drawn text has no blanks
  EXPECT_TRUE(ImGuiManager::HasLiveOverlays());
  EXPECT_EQ(Texts(Draw(0.6)), (std::vector<std::string>{"Stateloaded."}));
  // Past its duration: this frame drops it and draws nothing; no frame is needed after it.
  EXPECT_TRUE(ImGuiManager::HasLiveOverlays());
  EXPECT_TRUE(Draw().empty());
  EXPECT_FALSE(ImGuiManager::HasLiveOverlays());

  ImGuiManager::SetOverlayPostedHandler(nullptr);
  ImGuiManager::ShowOSDMessage("Unheard.", 1.0f);
  EXPECT_EQ(s_wakes, 1);
}
