// The Cyber Lead LED panel overlay: the publisher of the shared snapshot, read from a published
// cabinet, and the panel's dots on an ImGui draw list.
#include "led_panel_fixture.h"
#include "support/imgui_test_frame.h"

#include "common/error.h"

#include <imgui.h>

#include <array>
#include <map>

namespace {

using ImGuiManager::CyberLeadLEDSnapshot;

TEST_F(LEDPanelPublisherTest, PublishesOnlyNewFramesAndOneInactiveSnapshotWhenSwitchedOff)
{
  SetFrame(1);
  // Publish returns how far the snapshot sequence moved during one call, so 1 means a new snapshot
  // and 0 means the old one was kept.
  EXPECT_EQ(Publish(), 1u);
  CyberLeadLEDSnapshot snapshot = ImGuiManager::GetCyberLeadLEDSnapshot();
  EXPECT_TRUE(snapshot.active);
  EXPECT_EQ(snapshot.levels[5], 3);
  EXPECT_EQ(snapshot.generation, 1u);
  EXPECT_EQ(snapshot.start, 0x1234);
  EXPECT_EQ(snapshot.scroll_x, 7u);
  EXPECT_EQ(snapshot.scroll_y, 2u);
  EXPECT_EQ(snapshot.level_counts[3], 1u);
  EXPECT_EQ(Publish(), 0u) << "same generation";
  SetFrame(2);
  EXPECT_EQ(Publish(), 1u);

  // Nothing at all while no machine exists.
  System::SetState(System::State::Shutdown);
  // Generation 3 is new, yet it stays unpublished while the system is shut down. The frame keeps
  // it, and it is what goes out when the mode returns to 3 further down.
  SetFrame(3);
  EXPECT_EQ(Publish(), 0u);
  System::SetState(System::State::Running);

  g_settings.arcade_namco_system12_cyber_lead_led_mode = 0;
  // This publication is the withdrawal, not generation 3: the snapshot comes back inactive with
  // its levels and generation cleared. The next call adds nothing because the withdrawal is sent
  // once.
  EXPECT_EQ(Publish(), 1u);
  snapshot = ImGuiManager::GetCyberLeadLEDSnapshot();
  EXPECT_FALSE(snapshot.active);
  EXPECT_EQ(snapshot.levels[5], 0);
  EXPECT_EQ(snapshot.generation, 0u);
  EXPECT_EQ(Publish(), 0u);

  // The board going away withdraws the picture the same way.
  g_settings.arcade_namco_system12_cyber_lead_led_mode = 3;
  EXPECT_EQ(Publish(), 1u);
  // The mode is still 3 here, so the missing cabinet alone causes the single inactive snapshot.
  CyberLead::PublishCabinet(nullptr);
  EXPECT_EQ(Publish(), 1u);
  EXPECT_FALSE(ImGuiManager::GetCyberLeadLEDSnapshot().active);
  EXPECT_EQ(Publish(), 0u);
}

TEST_F(LEDPanelPublisherTest, AnInvalidFrameIsAZeroSnapshotEveryFrame)
{
  SetFrame(9, false);
  for (int i = 0; i < 3; i++)
  {
    // Unlike a switched-off panel, an invalid frame is published on each call although its
    // generation stays 9. Its lit dot at index 5 must not reach the snapshot.
    EXPECT_EQ(Publish(), 1u);
    const CyberLeadLEDSnapshot snapshot = ImGuiManager::GetCyberLeadLEDSnapshot();
    EXPECT_FALSE(snapshot.active);
    EXPECT_EQ(snapshot.levels[5], 0);
  }
}

TEST(LEDPanelDots, CellsAndGapsFollowThePanelSize)
{
  struct Case
  {
    s32 width, height;
    s32 gap;
    ImGuiManager::CyberLeadLEDDot first, last;
  };
  // A dot starts at its cell's corner and ends short of the next cell by the gap; right and bottom
  // are exclusive. At 960 by 160 a cell is 960 / 96 = 10 pixels, so column 95 starts at 950 and,
  // with a gap of 1, ends at 959. At width 90 the same column starts at 95 * 90 / 96, rounded down
  // to 89, and the dot still keeps one pixel.
  const Case cases[] = {
    {960, 160, 1, {0, 0, 9, 9}, {950, 150, 959, 159}},         // cells of 10
    {1920, 320, 2, {0, 0, 18, 18}, {1900, 300, 1918, 318}},    // cells of 20
    {90, 16, 1, {0, 0, 1, 1}, {89, 15, 90, 16}},               // narrower than 96: 1-pixel dots
  };
  for (const Case& c : cases)
  {
    const s32 gap = ImGuiManager::GetCyberLeadLEDDotGap(c.width, c.height);
    EXPECT_EQ(gap, c.gap) << c.width;
    const auto first = ImGuiManager::GetCyberLeadLEDDot(0, 0, c.width, c.height, gap, 0, 0);
    const auto last = ImGuiManager::GetCyberLeadLEDDot(0, 0, c.width, c.height, gap, 15, 95);
    // The extra parentheses keep the preprocessor from splitting the braced lists at their commas.
    EXPECT_EQ((std::array{first.left, first.top, first.right, first.bottom}),
              (std::array{c.first.left, c.first.top, c.first.right, c.first.bottom}))
      << c.width;
    EXPECT_EQ((std::array{last.left, last.top, last.right, last.bottom}),
              (std::array{c.last.left, c.last.top, c.last.right, c.last.bottom}))
      << c.width;
  }
}

TEST(LEDPanelDots, LevelsTakeTheirLowBitsAndUnknownPalettesAreWhite)
{
  TestSupport::ImGuiTestFrame frame;
  TestSupport::ImGuiTestFrame::Options options;
  // No graphics device is needed, because the test inspects the vertices in the draw list and not
  // rendered pixels.
  options.api = RenderAPI::None;
  Error error;
  ASSERT_TRUE(frame.Create(options, &error)) << error.GetDescription();

  CyberLeadLEDSnapshot snapshot;
  snapshot.levels.fill(7); // draws as 3
  snapshot.levels[0] = 1;
  ImDrawList* const list = ImGui::GetBackgroundDrawList();
  const auto colors = [&](u8 palette) {
    // Dropping the earlier vertices keeps one palette's colours out of the next palette's result.
    list->VtxBuffer.clear();
    ImGuiManager::DrawCyberLeadLEDPanel(list, 0, 0, 960, 160, snapshot, palette);
    std::map<ImU32, int> seen;
    for (const ImDrawVert& v : list->VtxBuffer)
    {
      if ((v.col >> IM_COL32_A_SHIFT) == 0xFF) // not the anti-aliased fringes
        seen[v.col]++;
    }
    return seen;
  };
  // Palette 12 stands for an unknown number. With one dot at level 1 and the rest at 7, which is 3
  // in its low two bits, just two dot colours may appear beside the fill.
  const std::map<ImU32, int> white = colors(12);
  EXPECT_EQ(white.size(), 3u); // the black fill, level 1 and level 3
  EXPECT_TRUE(white.contains(IM_COL32(0xFF, 0xFF, 0xFF, 0xFF)));
  EXPECT_TRUE(white.contains(IM_COL32(0x48, 0x48, 0x48, 0xFF)));
  EXPECT_TRUE(white.contains(IM_COL32(0, 0, 0, 0xFF)));
  const std::map<ImU32, int> amber = colors(0);
  EXPECT_TRUE(amber.contains(IM_COL32(0xFF, 0xD2, 0x40, 0xFF)));
  EXPECT_TRUE(amber.contains(IM_COL32(0x60, 0x40, 0x08, 0xFF)));
}

} // namespace
