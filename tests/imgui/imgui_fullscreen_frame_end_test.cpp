// The fullscreen frame end on a device without a GPU, stepped on the fake clock: footer bar and its
// cross-fade, notifications and the toast, read back from the foreground draw list.
#include "imgui_fullscreen_fixture.h"

#include "support/imgui_drawn_text.h"
#include "support/temp_dir.h"

#include "util/gpu_device.h"
#include "util/image.h"

#include "common/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ImGuiFullscreenTest::FullscreenFrameTest;
using TestSupport::ImGuiDrawnLine;

class FullscreenFrameEndTest : public FullscreenFrameTest
{
protected:
  static std::vector<ImGuiDrawnLine> Lines(const ImFont* font)
  {
    return TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList(), font);
  }

  static std::vector<std::pair<std::string, u8>> FooterLegends()
  {
    std::vector<std::pair<std::string, u8>> legends;
    for (const ImGuiDrawnLine& line : Lines(ImGuiFullscreen::g_medium_font))
      legends.emplace_back(line.text, line.alpha);
    return legends;
  }

  // The titles drawn, with their top and opacity.
  static std::vector<ImGuiDrawnLine> Titles() { return Lines(ImGuiFullscreen::g_large_font); }

  // The bounds of the foreground vertices of one colour.
  static ImRect VertexBounds(ImU32 color)
  {
    ImRect bounds(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer)
    {
      if (v.col == color)
        bounds.Add(v.pos);
    }
    return bounds;
  }
};

TEST_F(FullscreenFrameEndTest, FooterBarAndToastMarginFollowTheLegend)
{
  const float h = ImGui::GetIO().DisplaySize.y;
  ImGuiFullscreen::ShowToast({}, "Saved", 10.0f);
  struct Case
  {
    const char* legend;
    float toast_margin;
  };
  for (const Case& c : {Case{"Select", 56.0f}, Case{nullptr, 20.0f}})
  {
    Frame(0.5, [&] {
      if (c.legend)
        ImGuiFullscreen::SetFooterText(c.legend);
    });
    std::vector<std::pair<std::string, u8>> legends = FooterLegends();
    // The toast's message is the last line; the legend comes before it.
    ASSERT_FALSE(legends.empty());
    EXPECT_EQ(legends.back().first, "Saved");
    const std::vector<ImGuiDrawnLine> lines = Lines(ImGuiFullscreen::g_medium_font);
    EXPECT_FLOAT_EQ(lines.back().y, h - c.toast_margin - 16.0f - 20.0f) << (c.legend ? c.legend : "none");
    const ImRect bar = VertexBounds(ImGui::GetColorU32(ImGuiFullscreen::ColorPrimary));
    if (c.legend)
    {
      ASSERT_EQ(legends.size(), 2u);
      EXPECT_EQ(legends.front(), std::make_pair(std::string("Select"), u8(255)));
      EXPECT_FLOAT_EQ(lines.front().y, h - 16.0f - 10.0f);
      EXPECT_FLOAT_EQ(bar.Max.y, h);
      EXPECT_FLOAT_EQ(bar.Min.x, 0.0f);
    }
    else
    {
      EXPECT_EQ(legends.size(), 1u);
      // Only the toast's box, which ends 20 units above the bottom.
      EXPECT_NEAR(bar.Max.y, h - 20.0f, 1.0f); // within its anti-aliased edge
    }
  }
}

TEST_F(FullscreenFrameEndTest, ChangedLegendShowsTheOldOneForAFrameThenCrossFades)
{
  using Legends = std::vector<std::pair<std::string, u8>>;
  const auto frame = [&](double dt, const char* legend) {
    Frame(dt, [legend] { ImGuiFullscreen::SetFooterText(legend); });
    return FooterLegends();
  };
  EXPECT_EQ(frame(0.05, "Alpha"), (Legends{{"Alpha", 255}}));
  EXPECT_EQ(frame(0.05, "Beta"), (Legends{{"Alpha", 255}}));
  // 0.05 s into the 0.15 s fade: two thirds of the old legend, one third of the new.
  const Legends fading = frame(0.05, "Beta");
  ASSERT_EQ(fading.size(), 2u);
  EXPECT_EQ(fading[0].first, "Alpha");
  EXPECT_NEAR(fading[0].second, 170, 2);
  EXPECT_EQ(fading[1].first, "Beta");
  EXPECT_NEAR(fading[1].second, 85, 2);
  EXPECT_EQ(frame(0.1, "Beta"), (Legends{{"Beta", 255}}));
  EXPECT_EQ(frame(0.05, "Beta"), (Legends{{"Beta", 255}}));

  // Back to the old legend during the fade: at full opacity at once.
  EXPECT_EQ(frame(0.05, "Gamma"), (Legends{{"Beta", 255}}));
  EXPECT_EQ(frame(0.05, "Gamma").size(), 2u);
  EXPECT_EQ(frame(0.05, "Beta"), (Legends{{"Beta", 255}}));

  // A frame without a legend forgets it: the next one shows without a fade.
  Frame(0.05);
  EXPECT_TRUE(FooterLegends().empty());
  EXPECT_EQ(ImGui::GetForegroundDrawList()->VtxBuffer.Size, 0);
  EXPECT_EQ(frame(0.05, "Delta"), (Legends{{"Delta", 255}}));
}

TEST_F(FullscreenFrameEndTest, StyleAndColourStacksAreBalancedByAFullFrame)
{
  ImGuiFullscreen::AddNotification("k", 5.0f, "Title", "Text", {});
  ImGuiFullscreen::ShowToast("Toast", "Message", 5.0f);
  m_frame.StepFrame();
  const int vars = GImGui->StyleVarStack.Size;
  const int colors = GImGui->ColorStack.Size;
  ImGuiFullscreen::BeginLayout();
  ImGuiFullscreen::SetFooterText("Select");
  ImGuiFullscreen::EndLayout();
  EXPECT_EQ(GImGui->StyleVarStack.Size, vars);
  EXPECT_EQ(GImGui->ColorStack.Size, colors);
  // An unmatched end leaves the stacks empty.
  m_frame.StepFrame();
  ImGuiFullscreen::EndLayout();
  EXPECT_EQ(GImGui->StyleVarStack.Size, 0);
  EXPECT_EQ(GImGui->ColorStack.Size, 0);
}

TEST_F(FullscreenFrameEndTest, NotificationsStackFadeAndSlideUpWhenTheTopOneExpires)
{
  const float first_y = ImGui::GetIO().DisplaySize.y * 0.15f + 10.0f;
  const float step = 68.0f + 4.0f + 10.0f; // one title line and one text line fit the 48-unit image
  ImGuiFullscreen::AddNotification({}, 0.0f, "Never", "Shown", {});
  ImGuiFullscreen::AddNotification({}, 1.0f, "First", "One", {});
  ImGuiFullscreen::AddNotification({}, 10.0f, "Second", "Two", {});
  ImGuiFullscreen::AddNotification({}, 10.0f, "Third", "Three", {});

  Frame(0.1);
  std::vector<ImGuiDrawnLine> titles = Titles();
  ASSERT_EQ(titles.size(), 3u);
  const char* const names[] = {"First", "Second", "Third"};
  for (size_t i = 0; i < titles.size(); i++)
  {
    EXPECT_EQ(titles[i].text, names[i]);
    EXPECT_FLOAT_EQ(titles[i].y, first_y + 10.0f + step * static_cast<float>(i));
    EXPECT_FLOAT_EQ(titles[i].x, 10.0f + 20.0f + 48.0f + 10.0f);
    EXPECT_NEAR(titles[i].alpha, 127, 1); // halfway through the 0.2 s fade-in
  }
  Frame(0.5);
  EXPECT_EQ(Titles()[1].alpha, 255);
  // The first one fades out over its last 0.8 s and is gone at 1 s.
  Frame(0.3);
  EXPECT_NEAR(Titles()[0].alpha, 31, 1); // 0.1 s of 0.8 s left
  Frame(0.15);
  titles = Titles();
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0].text, "Second");
  // Retargeted this frame, drawn where they were.
  EXPECT_FLOAT_EQ(titles[0].y, first_y + 10.0f + step);
  Frame(0.1);
  titles = Titles();
  EXPECT_LT(titles[0].y, first_y + 10.0f + step);
  EXPECT_GT(titles[0].y, first_y + 10.0f);
  Frame(0.4);
  titles = Titles();
  EXPECT_FLOAT_EQ(titles[0].y, first_y + 10.0f);
  EXPECT_FLOAT_EQ(titles[1].y, first_y + 10.0f + step);
}

TEST_F(FullscreenFrameEndTest, KeyedUpdatesReplaceInPlaceAndEmptyKeysAlwaysAdd)
{
  ImGuiFullscreen::AddNotification("cheevo", 5.0f, "Old", "Text", {});
  Frame(0.05);
  m_frame.Advance(0.05);
  ImGuiFullscreen::AddNotification("cheevo", 5.0f, "New", "Text", {});
  Frame(0.05);
  std::vector<ImGuiDrawnLine> titles = Titles();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].text, "New");
  // Still fading in from where it was: 0.15 s of 0.2 s.
  EXPECT_NEAR(titles[0].alpha, 191, 1);

  // A second later: opaque at once, with the new duration counted from 0.2 s before the call.
  m_frame.Advance(0.85);
  ImGuiFullscreen::AddNotification("cheevo", 2.0f, "Newer", "Text", {});
  Frame(0.0);
  titles = Titles();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].text, "Newer");
  EXPECT_EQ(titles[0].alpha, 255);
  Frame(1.75);
  EXPECT_EQ(Titles().size(), 1u);
  Frame(0.1);
  EXPECT_TRUE(Titles().empty());

  ImGuiFullscreen::AddNotification({}, 5.0f, "Same", "Text", {});
  ImGuiFullscreen::AddNotification({}, 5.0f, "Same", "Text", {});
  Frame(0.5);
  EXPECT_EQ(Titles().size(), 2u);
}

TEST_F(FullscreenFrameEndTest, LongTitlesWrapInsideEightHundredUnits)
{
  std::string title;
  for (int i = 0; i < 12; i++)
    title += "Wrapping words ";
  ImGuiFullscreen::AddNotification({}, 5.0f, title, "Text", {});
  Frame(0.5);
  const std::vector<ImGuiDrawnLine> titles = Titles();
  EXPECT_GT(titles.size(), 1u);
  const ImRect box = VertexBounds(IM_COL32(0x21, 0x21, 0x21, 255));
  EXPECT_NEAR(box.Min.x, 10.0f, 1.0f);
  EXPECT_LE(box.Max.x, 10.0f + 800.0f);
  EXPECT_GT(box.Max.x, 10.0f + 700.0f);
}

TEST_F(FullscreenFrameEndTest, NotificationColoursFollowTheTheme)
{
  struct Case
  {
    bool light;
    ImU32 background, border, title, text;
  };
  const Case cases[] = {
    {false, IM_COL32(0x21, 0x21, 0x21, 255), IM_COL32(0x48, 0x48, 0x48, 255), IM_COL32(255, 255, 255, 255),
     IM_COL32(255, 255, 255, 255)},
    {true, IM_COL32(0xF1, 0xF1, 0xF1, 255), IM_COL32(0x88, 0x88, 0x88, 255), IM_COL32(1, 1, 1, 255),
     IM_COL32(0, 0, 0, 255)},
  };
  for (const Case& c : cases)
  {
    ImGuiFullscreen::SetTheme(c.light);
    ImGuiFullscreen::AddNotification({}, 2.0f, "Title", "Text", {});
    Frame(0.5);
    EXPECT_GT(VertexBounds(c.background).GetWidth(), 100.0f) << c.light;
    EXPECT_GT(VertexBounds(c.border).GetWidth(), 100.0f) << c.light;
    EXPECT_GT(VertexBounds(IM_COL32(0x14, 0x14, 0x14, 180)).GetWidth(), 100.0f) << c.light; // the shadow
    EXPECT_GT(VertexBounds(c.title).GetWidth(), 0.0f) << c.light;
    EXPECT_GT(VertexBounds(c.text).GetWidth(), 0.0f) << c.light;
    Frame(2.0);
  }
}

TEST_F(FullscreenFrameEndTest, ImagesComeFromTheCacheAndAMissingFileShowsThePlaceholder)
{
  TestSupport::TempDir dir;
  Image placeholder;
  placeholder.SetPixels(4, 4, std::vector<u32>(16, 0xFF00FF00u));
  const std::string placeholder_path = Path::Combine(dir.Path(), "placeholder.png");
  ASSERT_TRUE(placeholder.SaveToFileName(placeholder_path.c_str()));
  ASSERT_TRUE(ImGuiFullscreen::Initialize(placeholder_path.c_str()));

  const auto drawn_textures = [] {
    std::vector<ImTextureID> textures;
    for (const ImDrawCmd& cmd : ImGui::GetForegroundDrawList()->CmdBuffer)
    {
      if (cmd.ElemCount > 0)
        textures.push_back(cmd.TextureId);
    }
    return textures;
  };
  const std::string missing = Path::Combine(dir.Path(), "missing.png");
  ImGuiFullscreen::AddNotification({}, 1.0f, "With", "Image", missing);
  Frame(0.5);
  const std::vector<ImGuiDrawnLine> with_image = Titles();
  GPUTexture* shown = ImGuiFullscreen::GetCachedTexture(missing);
  ASSERT_NE(shown, nullptr);
  std::vector<ImTextureID> textures = drawn_textures();
  EXPECT_NE(std::find(textures.begin(), textures.end(), reinterpret_cast<ImTextureID>(shown)), textures.end());

  // No image: the same layout, nothing but the font drawn.
  ImGuiFullscreen::AddNotification({}, 5.0f, "With", "Image", {});
  Frame(0.6);
  const std::vector<ImGuiDrawnLine> without_image = Titles();
  ASSERT_EQ(with_image.size(), 1u);
  ASSERT_EQ(without_image.size(), 1u);
  EXPECT_FLOAT_EQ(with_image[0].x, without_image[0].x);
  EXPECT_FLOAT_EQ(with_image[0].y, without_image[0].y);
  for (ImTextureID id : drawn_textures())
    EXPECT_EQ(id, ImGui::GetIO().Fonts->TexID);
}

TEST_F(FullscreenFrameEndTest, ToastFadesSizesAndIsReplacedAtOnce)
{
  const float h = ImGui::GetIO().DisplaySize.y;
  const ImU32 box_color = ImGui::GetColorU32(ImGuiFullscreen::ColorPrimary);

  // Both strings empty: nothing, whatever the duration.
  ImGuiFullscreen::ShowToast({}, {}, 10.0f);
  Frame(0.5);
  EXPECT_EQ(ImGui::GetForegroundDrawList()->VtxBuffer.Size, 0);

  // A message alone has no spacing above it: the box is the message and its margins.
  ImGuiFullscreen::ShowToast({}, "Only a message", 10.0f);
  Frame(0.5);
  ImRect box = VertexBounds(box_color);
  // Within the boxes' anti-aliased edges.
  EXPECT_NEAR(box.Max.y, h - 20.0f, 1.0f);
  EXPECT_NEAR(box.Min.y, h - 20.0f - (16.0f + 2.0f * 20.0f), 1.0f);
  EXPECT_NEAR(box.Min.x + box.Max.x, ImGui::GetIO().DisplaySize.x, 1.0f); // centred

  ImGuiFullscreen::ShowToast("Title", "And a message", 10.0f);
  Frame(0.1);
  box = VertexBounds(ImGui::GetColorU32(ImVec4(ImGuiFullscreen::ColorPrimary.x, ImGuiFullscreen::ColorPrimary.y,
                                               ImGuiFullscreen::ColorPrimary.z, 0.4f)));
  EXPECT_NEAR(box.Min.y, h - 20.0f - (26.0f + 10.0f + 16.0f + 2.0f * 20.0f), 1.0f);
  // Replaced with a fresh fade-in: 0.1 s of 0.25 s.
  std::vector<ImGuiDrawnLine> titles = Titles();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].text, "Title");
  EXPECT_NEAR(titles[0].alpha, 102, 1);

  // The last second fades out; at its duration the toast is gone.
  Frame(9.4);
  EXPECT_NEAR(Titles()[0].alpha, 127, 1);
  Frame(0.5);
  EXPECT_EQ(ImGui::GetForegroundDrawList()->VtxBuffer.Size, 0);
}

} // namespace

// Notifications and the toast keep a host that presents only on demand drawing while they last: posting
// one wakes it, and it may stop once they are gone.
TEST_F(FullscreenFrameEndTest, NotificationsAndTheToastAreLiveUntilTheyExpire)
{
  static int s_wakes = 0;
  s_wakes = 0;
  ImGuiManager::SetOverlayPostedHandler([]() { s_wakes++; });
  EXPECT_FALSE(ImGuiFullscreen::HasLiveNotifications());

  ImGuiFullscreen::AddNotification({}, 1.0f, "Note", "Text", {});
  ImGuiFullscreen::ShowToast({}, "Saved", 2.0f);
  EXPECT_EQ(s_wakes, 2);
  EXPECT_TRUE(ImGuiManager::HasLiveOverlays());
  Frame(1.5);
  EXPECT_TRUE(ImGuiFullscreen::HasLiveNotifications()); // the toast
  Frame(1.0);
  EXPECT_FALSE(ImGuiFullscreen::HasLiveNotifications());
  ImGuiManager::SetOverlayPostedHandler(nullptr);
}
