// The in-game indicators and the pause menu's challenge panel, drawn on the ImGui host layer without
// a GPU and read back from the background draw list; the summary notification of a loaded game.
#include "achievements_fixture.h"

#include "core/emu_folders.h"

#include "common/error.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace AchievementsTest;
using RCClient::Event;

struct Rect
{
  float left, top, right, bottom;
};

// One image quad of the draw list: its corners and the colour it is tinted with.
struct DrawnImage
{
  Rect rect;
  ImU32 color;
};

// The quads drawn with `texture`.
std::vector<DrawnImage> ImagesOf(const ImDrawList* list, ImTextureID texture)
{
  std::vector<DrawnImage> images;
  for (const ImDrawCmd& cmd : list->CmdBuffer)
  {
    if (cmd.TextureId != texture)
      continue;
    for (u32 i = 0; i + 6 <= cmd.ElemCount; i += 6)
    {
      Rect r = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
      for (u32 j = 0; j < 6; j++)
      {
        const ImDrawVert& v = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i + j]];
        r = {std::min(r.left, v.pos.x), std::min(r.top, v.pos.y), std::max(r.right, v.pos.x),
             std::max(r.bottom, v.pos.y)};
      }
      images.push_back({r, list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]].col});
    }
  }
  return images;
}

// The shapes drawn in `rgb` (alpha ignored), one per run of consecutive vertices of that colour: the
// bounds of their opaque vertices (half a pixel inside the shape, where the anti-aliased fringe
// starts) and their alpha.
struct DrawnShape
{
  Rect rect;
  u8 alpha;
};
std::vector<DrawnShape> ShapesOf(const ImDrawList* list, u8 r, u8 g, u8 b)
{
  const ImU32 rgb = IM_COL32(r, g, b, 0);
  std::vector<DrawnShape> shapes;
  bool in_run = false;
  for (const ImDrawVert& v : list->VtxBuffer)
  {
    if ((v.col & ~IM_COL32_A_MASK) != rgb)
    {
      in_run = false;
      continue;
    }
    if (!in_run)
      shapes.push_back({{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX}, 0});
    in_run = true;
    const u8 alpha = static_cast<u8>(v.col >> IM_COL32_A_SHIFT);
    if (alpha == 0)
      continue;
    Rect& s = shapes.back().rect;
    s = {std::min(s.left, v.pos.x), std::min(s.top, v.pos.y), std::max(s.right, v.pos.x), std::max(s.bottom, v.pos.y)};
    shapes.back().alpha = alpha;
  }
  return shapes;
}

// A filled shape's bounds are the rectangle's, half a pixel in.
void ExpectFilledRect(const DrawnShape& shape, const Rect& expected)
{
  EXPECT_NEAR(shape.rect.left, expected.left, 1.0f);
  EXPECT_NEAR(shape.rect.top, expected.top, 1.0f);
  EXPECT_NEAR(shape.rect.right, expected.right, 1.0f);
  EXPECT_NEAR(shape.rect.bottom, expected.bottom, 1.0f);
}

void ExpectRect(const Rect& actual, const Rect& expected)
{
  EXPECT_FLOAT_EQ(actual.left, expected.left);
  EXPECT_FLOAT_EQ(actual.top, expected.top);
  EXPECT_FLOAT_EQ(actual.right, expected.right);
  EXPECT_FLOAT_EQ(actual.bottom, expected.bottom);
}

u8 AlphaOf(ImU32 color)
{
  return static_cast<u8>(color >> IM_COL32_A_SHIFT);
}

float MediumTextWidth(const char* text)
{
  ImFont* font = ImGuiFullscreen::g_medium_font;
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text).x;
}

class AchievementsOverlaysTest : public AchievementsFixture
{
protected:
  void SetUp() override
  {
    AchievementsFixture::SetUp();
    g_settings.achievements_overlays = true;
    TestSupport::ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    Error error;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
    ASSERT_TRUE(ImGuiManager::AddFullscreenFontsIfMissing());
    ImGuiFullscreen::UpdateLayoutScale();
    ASSERT_EQ(ImGuiFullscreen::g_layout_scale, 1.0f);
    ImGui::GetStyle().Alpha = 1.0f;

    StartLoggedIn();
    LoadDisc(AddDisc({71, "Overlay Game", "", {{1, "One", "0xH0001=1"}}, {}}));
    ASSERT_TRUE(Achievements::HasActiveGame());
    TakeFullscreenRecord();

    for (u32 i = 0; i < std::size(m_cheevos); i++)
    {
      RCClient::Achievement& cheevo = m_cheevos[i];
      cheevo.title = "Short";
      cheevo.description = "";
      std::snprintf(cheevo.badge_name, sizeof(cheevo.badge_name), "%u", 500 + i);
      std::strcpy(cheevo.measured_progress, "2/4");
      cheevo.id = 500 + i;
      cheevo.state = RCClient::ACHIEVEMENT_STATE_ACTIVE;
      cheevo.category = RCClient::ACHIEVEMENT_CATEGORY_CORE;
    }
  }

  void TearDown() override
  {
    StopClient();
    ImGuiFullscreen::Shutdown();
    AchievementsFixture::TearDown();
  }

  // The toolkit with its placeholder, which every badge shows while its file is missing.
  void StartToolkit() { ASSERT_TRUE(ImGuiFullscreen::Initialize("images/placeholder.png")); }
  static ImTextureID Placeholder() { return static_cast<ImTextureID>(ImGuiFullscreen::GetPlaceholderTexture()); }

  void Raise(u32 type, const RCClient::Achievement* cheevo)
  {
    const Event event = {type, cheevo, nullptr, nullptr, nullptr, nullptr};
    Achievements::ClientEventHandler(&event, Achievements::s_state.client);
  }
  void RaiseTracker(u32 type, u32 id, const char* text)
  {
    RCClient::LeaderboardTracker tracker = {};
    std::strcpy(tracker.display, text);
    tracker.id = id;
    const Event event = {type, nullptr, nullptr, &tracker, nullptr, nullptr};
    Achievements::ClientEventHandler(&event, Achievements::s_state.client);
  }

  // Opens the next frame `seconds` later and draws the in-game indicators into its background list.
  const ImDrawList* DrawOverlays(double seconds = 0.0)
  {
    m_frame.StepFrame(seconds);
    Achievements::DrawGameOverlays();
    return ImGui::GetBackgroundDrawList();
  }
  const ImDrawList* DrawPausePanel()
  {
    m_frame.StepFrame(0.0);
    Achievements::DrawPauseMenuOverlays();
    return ImGui::GetBackgroundDrawList();
  }

  std::vector<TestSupport::ImGuiDrawnLine> Lines(const ImDrawList* list)
  {
    return TestSupport::ReadImGuiDrawListLines(list, ImGuiFullscreen::g_medium_font);
  }

  TestSupport::ImGuiTestFrame m_frame;
  RCClient::Achievement m_cheevos[5] = {};
};

TEST_F(AchievementsOverlaysTest, IndicatorsFadeInAndOutOnTheFrameClock)
{
  StartToolkit();
  // The progress text's alpha follows the indicator's opacity; the style's alpha scales it.
  struct Step
  {
    const char* what;
    u32 event; // 0: none
    double seconds;
    float style_alpha;
    u8 alpha;
  };
  const Step steps[] = {
    {"shown", RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW, 0.0, 1.0f, 0},
    {"a little in", 0, 0.01, 1.0f, 26},
    {"half way in", 0, 0.04, 1.0f, 128},
    {"in", 0, 0.05, 1.0f, 255},
    {"long in", 0, 2.0, 1.0f, 255},
    {"style at half", 0, 0.0, 0.5f, 128},
    {"hidden", RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE, 0.0, 1.0f, 255},
    {"half way out", 0, 0.25, 1.0f, 128},
    {"shown again while fading", RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW, 0.0, 1.0f, 0},
    {"a little in again", 0, 0.01, 1.0f, 26},
    {"half way in again", 0, 0.04, 1.0f, 128},
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.what);
    if (step.event)
      Raise(step.event, &m_cheevos[0]);
    ImGui::GetStyle().Alpha = step.style_alpha;
    const auto lines = Lines(DrawOverlays(step.seconds));
    // ImGui leaves out what has no alpha at all.
    if (step.alpha == 0)
    {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "2/4");
    EXPECT_NEAR(lines[0].alpha, step.alpha, 1);
  }

  // A challenge indicator shown again fades in from nothing as well.
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW, &m_cheevos[1]);
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE, &m_cheevos[1]);
  m_frame.Advance(0.25);
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW, &m_cheevos[1]);
  std::vector<DrawnImage> badges = ImagesOf(DrawOverlays(0.025), Placeholder());
  ASSERT_EQ(badges.size(), 2u); // the challenge badge, then the progress badge
  EXPECT_NEAR(AlphaOf(badges[0].color), 64, 1);
}

TEST_F(AchievementsOverlaysTest, FadedIndicatorsAreRemovedOnlyWhileOverlaysAreDrawn)
{
  StartToolkit();
  auto& state = Achievements::s_state;
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW, &m_cheevos[0]);
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW, &m_cheevos[1]);
  Raise(RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW, &m_cheevos[2]);
  RaiseTracker(RCClient::EVENT_LEADERBOARD_TRACKER_SHOW, 4, "12");
  RaiseTracker(RCClient::EVENT_LEADERBOARD_TRACKER_SHOW, 5, "34");
  m_frame.Advance(1.0);
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE, &m_cheevos[0]);
  Raise(RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE, &m_cheevos[2]);
  RaiseTracker(RCClient::EVENT_LEADERBOARD_TRACKER_HIDE, 4, "12");

  // Switched off: nothing drawn, and the faded records stay.
  g_settings.achievements_overlays = false;
  EXPECT_EQ(DrawOverlays(1.0)->VtxBuffer.Size, 0);
  EXPECT_EQ(state.active_challenge_indicators.size(), 2u);
  EXPECT_TRUE(state.active_progress_indicator.has_value());
  EXPECT_EQ(state.active_leaderboard_trackers.size(), 2u);
  EXPECT_FALSE(m_log.Contains("Remove challenge indicator"));

  // Half way out the hidden ones are still drawn and kept.
  g_settings.achievements_overlays = true;
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE, &m_cheevos[0]);
  Raise(RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE, &m_cheevos[2]);
  RaiseTracker(RCClient::EVENT_LEADERBOARD_TRACKER_HIDE, 4, "12");
  EXPECT_EQ(ImagesOf(DrawOverlays(0.25), Placeholder()).size(), 3u);
  EXPECT_EQ(state.active_challenge_indicators.size(), 2u);
  EXPECT_TRUE(state.active_progress_indicator.has_value());

  // Faded out: drawn a last time at no opacity (which ImGui leaves out), then dropped; the shown ones
  // stay.
  EXPECT_EQ(ImagesOf(DrawOverlays(0.25), Placeholder()).size(), 1u);
  ASSERT_EQ(state.active_challenge_indicators.size(), 1u);
  EXPECT_EQ(state.active_challenge_indicators[0].achievement, &m_cheevos[1]);
  EXPECT_FALSE(state.active_progress_indicator.has_value());
  ASSERT_EQ(state.active_leaderboard_trackers.size(), 1u);
  EXPECT_EQ(state.active_leaderboard_trackers[0].tracker_id, 5u);
  for (const char* line : {"Remove challenge indicator", "Remove progress indicator", "Remove tracker indicator"})
    EXPECT_EQ(m_log.CountContaining(line), 1u) << line;

  // Without a game nothing is drawn.
  StopClient();
  EXPECT_EQ(DrawOverlays()->VtxBuffer.Size, 0);
}

TEST_F(AchievementsOverlaysTest, GroupsStackUpFromTheBottomRightCorner)
{
  StartToolkit();
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW, &m_cheevos[0]);
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW, &m_cheevos[1]);
  Raise(RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW, &m_cheevos[2]);
  RaiseTracker(RCClient::EVENT_LEADERBOARD_TRACKER_SHOW, 4, "9.99");
  RaiseTracker(RCClient::EVENT_LEADERBOARD_TRACKER_SHOW, 5, "1:02");
  const ImDrawList* list = DrawOverlays(1.0);

  // 1280 x 720 at scale 1: pad 10, badges 50. Challenges right to left on the bottom line.
  const std::vector<DrawnImage> images = ImagesOf(list, Placeholder());
  ASSERT_EQ(images.size(), 3u);
  ExpectRect(images[0].rect, {1220, 660, 1270, 710});
  ExpectRect(images[1].rect, {1160, 660, 1210, 710});
  EXPECT_EQ(images[0].color, IM_COL32(255, 255, 255, 255));

  // The progress box above them, its badge at its top-left inside the padding, its text after it and
  // centred vertically.
  const float progress_width = 50 + MediumTextWidth("2/4") + 30;
  const Rect progress = {1270 - progress_width, 580, 1270, 650};
  ExpectRect(images[2].rect, {progress.left + 10, 590, progress.left + 60, 640});
  const std::vector<DrawnShape> fills = ShapesOf(list, 33, 33, 33);
  ASSERT_EQ(fills.size(), 3u);
  ExpectFilledRect(fills[0], progress);
  EXPECT_NEAR(fills[0].alpha, 128, 1);
  const std::vector<DrawnShape> outlines = ShapesOf(list, 204, 204, 204);
  ASSERT_EQ(outlines.size(), 3u);
  EXPECT_EQ(outlines[0].alpha, 255);

  // The trackers on the line above, right to left, each as wide as its icon and a zero per byte.
  const float h = ImGuiFullscreen::g_medium_font->FontSize;
  const float tracker_width = MediumTextWidth("\xEF\x8B\xB2" "0000") + 20;
  const Rect first = {1270 - tracker_width, 570 - h - 20, 1270, 570};
  const Rect second = {first.left - 10 - tracker_width, first.top, first.left - 10, 570};
  ExpectFilledRect(fills[1], first);
  ExpectFilledRect(fills[2], second);

  const auto lines = Lines(list);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "2/4");
  EXPECT_FLOAT_EQ(lines[0].x, progress.left + 70);
  EXPECT_FLOAT_EQ(lines[0].y, 580 + (70 - h) / 2);
  // Each tracker's text right-aligned inside the padding, its icon at the left.
  EXPECT_EQ(lines[1].text, "9.99");
  EXPECT_FLOAT_EQ(lines[1].x, 1260 - MediumTextWidth("9.99"));
  EXPECT_FLOAT_EQ(lines[1].y, first.top + 10);
  EXPECT_EQ(lines[2].text, "?");
  EXPECT_FLOAT_EQ(lines[2].x, first.left + 10);
  EXPECT_EQ(lines[3].text, "1:02");
  EXPECT_FLOAT_EQ(lines[3].x, second.right - 10 - MediumTextWidth("1:02"));
}

TEST_F(AchievementsOverlaysTest, TrackerWidthFollowsTheTextLength)
{
  StartToolkit();
  RaiseTracker(RCClient::EVENT_LEADERBOARD_TRACKER_SHOW, 4, "9.99");
  const auto width = [](const DrawnShape& s) { return s.rect.right - s.rect.left; };
  const std::vector<DrawnShape> before = ShapesOf(DrawOverlays(1.0), 33, 33, 33);
  RaiseTracker(RCClient::EVENT_LEADERBOARD_TRACKER_UPDATE, 4, "9.98");
  const std::vector<DrawnShape> same = ShapesOf(DrawOverlays(), 33, 33, 33);
  RaiseTracker(RCClient::EVENT_LEADERBOARD_TRACKER_UPDATE, 4, "10.00");
  const std::vector<DrawnShape> after = ShapesOf(DrawOverlays(), 33, 33, 33);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(same.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_FLOAT_EQ(width(same[0]), width(before[0]));
  EXPECT_NEAR(width(after[0]) - width(before[0]), MediumTextWidth("0"), 0.01f);
  EXPECT_FLOAT_EQ(after[0].rect.right, before[0].rect.right);
}

TEST_F(AchievementsOverlaysTest, BadgesWithoutTextureTakeNoSpace)
{
  // No toolkit: no placeholder, so no badge has a texture.
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW, &m_cheevos[0]);
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW, &m_cheevos[1]);
  Raise(RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW, &m_cheevos[2]);
  const ImDrawList* list = DrawOverlays(1.0);
  for (const ImDrawCmd& cmd : list->CmdBuffer)
    EXPECT_EQ(cmd.TextureId, ImGui::GetIO().Fonts->TexID); // glyphs and shapes only
  // The progress box keeps its place above the challenge line and its text its place after the badge.
  const auto lines = Lines(list);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FLOAT_EQ(lines[0].x, 1270 - MediumTextWidth("2/4") - 30 - 50 + 70);

  // The pause panel keeps its height, but no row is drawn.
  const ImDrawList* panel = DrawPausePanel();
  const auto panel_lines = Lines(panel);
  ASSERT_EQ(panel_lines.size(), 1u);
  EXPECT_EQ(panel_lines[0].text, "ActiveChallengeAchievements");
  const std::vector<DrawnShape> box = ShapesOf(panel, 33, 33, 33);
  ASSERT_EQ(box.size(), 1u);
  EXPECT_NEAR(box[0].rect.bottom - box[0].rect.top, 10 + 16 + 10 + 2 * 36 - 1, 1.0f);
}

TEST_F(AchievementsOverlaysTest, PausePanelListsChallengesWithLongTitlesCut)
{
  StartToolkit();
  // A progress indicator alone shows no panel.
  Raise(RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW, &m_cheevos[2]);
  EXPECT_EQ(DrawPausePanel()->VtxBuffer.Size, 0);

  const std::string long_title = "A challenge whose title is far too long for the panel to show";
  m_cheevos[1].title = long_title.c_str();
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW, &m_cheevos[0]);
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW, &m_cheevos[1]);
  // Faded or not, the panel shows every challenge at full strength.
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE, &m_cheevos[0]);
  ImGui::GetStyle().Alpha = 0.5f;
  const ImDrawList* list = DrawPausePanel();

  // Box: 300 + 3 x 10 + 26 wide, 10 from the right; top under the menu's heading lines (18 + 26 +
  // 2 x 16 + 10); title row and two rows of 26 + 10.
  const Rect box = {914, 86, 1270, 86 + 36 + 2 * 36};
  const std::vector<DrawnShape> fills = ShapesOf(list, 33, 33, 33);
  ASSERT_EQ(fills.size(), 1u);
  ExpectFilledRect(fills[0], box);
  EXPECT_EQ(fills[0].alpha, 200);

  const std::vector<DrawnImage> badges = ImagesOf(list, Placeholder());
  ASSERT_EQ(badges.size(), 2u);
  ExpectRect(badges[0].rect, {924, 122, 950, 148});
  ExpectRect(badges[1].rect, {924, 158, 950, 184});
  EXPECT_EQ(badges[0].color, IM_COL32(255, 255, 255, 255));

  const auto lines = Lines(list);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "ActiveChallengeAchievements");
  EXPECT_FLOAT_EQ(lines[0].x, 924);
  EXPECT_FLOAT_EQ(lines[0].y, 96);
  EXPECT_EQ(lines[0].alpha, 255);
  EXPECT_EQ(lines[1].text, "Short");
  EXPECT_FLOAT_EQ(lines[1].x, 960);
  EXPECT_FLOAT_EQ(lines[1].y, 122 + 5);
  // The long title: the part that fits in 290 units, then "..." (blanks draw no glyph).
  const std::string& cut = lines[2].text;
  ASSERT_GT(cut.size(), 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  const std::string glyphs = cut.substr(0, cut.size() - 3);
  size_t shown = 0;
  for (size_t matched = 0; matched < glyphs.size(); shown++)
  {
    ASSERT_LT(shown, long_title.size()) << cut;
    if (long_title[shown] != ' ')
    {
      ASSERT_EQ(long_title[shown], glyphs[matched++]) << cut;
    }
  }
  EXPECT_LE(MediumTextWidth(long_title.substr(0, shown).c_str()), 290.0f);
  EXPECT_GT(MediumTextWidth(long_title.substr(0, shown + 1).c_str()), 290.0f);
}

class AchievementsSummaryTest : public AchievementsFixture
{
protected:
  void SetUp() override
  {
    AchievementsFixture::SetUp();
    g_settings.achievements_notifications = true;
    g_settings.achievements_sound_effects = true;
    Server::UserDef user;
    user.token = FIXTURE_TOKEN;
    user.softcore_unlocks = {1};
    user.hardcore_unlocks = {1};
    m_server.AddUser("ann", user);
  }
};

TEST_F(AchievementsSummaryTest, LoadedGameIsSummedUpWithASound)
{
  struct Case
  {
    const char* what;
    bool hardcore;
    bool notifications;
    bool sounds;
    std::vector<Server::AchievementDef> achievements;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
    {"one of two unlocked", false, true, true,
     {{1, "One", "0xH0001=1", 5}, {2, "Two", "0xH0002=1", 10}},
     "Summary Game",
     "You have unlocked 1 of 2 achievements, and earned 5 of 15 points."},
    {"hardcore", true, true, true, {{1, "One", "0xH0001=1", 5}}, "Summary Game (Hardcore Mode)",
     "You have unlocked 1 of 1 achievements, and earned 5 of 5 points."},
    {"unofficial only", false, true, true, {{3, "Test", "0xH0003=1", 5, 5}}, "Summary Game",
     "This game has no achievements."},
    {"no notifications", false, false, true, {{1, "One", "0xH0001=1", 5}}, nullptr, nullptr},
    {"no sounds", false, true, false, {{1, "One", "0xH0001=1", 5}}, "Summary Game",
     "You have unlocked 1 of 1 achievements, and earned 5 of 5 points."},
  };
  u32 id = 80;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    g_settings.achievements_notifications = c.notifications;
    g_settings.achievements_sound_effects = c.sounds;
    StartLoggedIn();
    if (c.hardcore)
      Achievements::SetHardcoreMode(true, false);
    TakeFullscreenRecord();
    LoadDisc(AddDisc({id++, "Summary Game", "", c.achievements, {}}));
    ASSERT_TRUE(Achievements::HasActiveGame());
    const FullscreenRecord record = TakeFullscreenRecord();

    std::vector<const Notification*> summaries;
    for (const Notification& n : record.notifications)
    {
      if (n.key == "achievement_summary")
        summaries.push_back(&n);
    }
    if (c.title)
    {
      ASSERT_EQ(summaries.size(), 1u);
      EXPECT_EQ(summaries[0]->title, c.title);
      EXPECT_EQ(summaries[0]->text, c.text);
      EXPECT_EQ(summaries[0]->duration, 5.0f);
      EXPECT_EQ(summaries[0]->image_path, Achievements::s_state.game_icon);
    }
    else
    {
      EXPECT_TRUE(summaries.empty());
    }
    const std::string sound = GetOverridableResourcePath("sounds/achievements/message.wav");
    EXPECT_EQ(std::count(record.sounds.begin(), record.sounds.end(), sound), c.sounds ? 1 : 0);
    StopClient();
  }
}

TEST(AchievementsGlyphRangesTest, Utf8TextsGiveRangesOfTheirCodePointsFromU2000)
{
  struct Case
  {
    const char* what;
    std::vector<std::string> texts;
    std::vector<u32> ranges;
  };
  const Case cases[] = {
    {"ASCII and Latin-1 only", {"Hello, world", "Caf\xC3\xA9"}, {}},
    {"one curly apostrophe", {"It\xE2\x80\x99s"}, {0x2019, 0x2019}},
    {"consecutive and repeated code points merged, across texts",
     {"\xE2\x80\x99\xE2\x80\x99 and \xE2\x80\xA6", "\xE2\x80\x98"},
     {0x2018, 0x2019, 0x2026, 0x2026}},
    {"a four-byte sequence", {"\xF0\x9F\x98\x80!"}, {0x1F600, 0x1F600}},
    {"a three-byte sequence cut off by the end", {"ab\xE2\x80"}, {}},
    {"U+FFFD dropped, its neighbours kept apart", {"\xEF\xBF\xBC\xEF\xBF\xBD\xEF\xBF\xBE"},
     {0xFFFC, 0xFFFC, 0xFFFE, 0xFFFE}},
    {"continuation bytes taken unchecked", {"\xE2\x41\x42"}, {0x2042, 0x2042}},
    {"bytes that start no sequence skipped", {"\x80\xF8\xFF\xE2\x80\x99"}, {0x2019, 0x2019}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<u32> code_points;
    for (const std::string& text : c.texts)
      Achievements::AddGlyphCodePoints(text, &code_points);
    EXPECT_EQ(Achievements::BuildGlyphRanges(std::move(code_points)), c.ranges);
  }
}

class AchievementsGlyphGameTest : public AchievementsFixture
{
protected:
  void TearDown() override
  {
    AchievementsFixture::TearDown();
    ImGuiManager::SetDynamicGlyphRanges({});
  }

  // The ranges the module handed to the fonts, without the fixed emoji the manager appends.
  static std::vector<u32> GameRanges(size_t count)
  {
    const std::vector<u32>& stored = ImGuiManager::GetDynamicGlyphRanges();
    return std::vector<u32>(stored.begin(), stored.begin() + std::min(count, stored.size()));
  }
};

TEST_F(AchievementsGlyphGameTest, LoadedGameTextsReachTheFontsAndAClearedGameEmptiesThem)
{
  // Rich presence with more lookup texts than a first fetch of 512 holds, the last one a star.
  std::string script = "Lookup:Stage\n";
  for (int i = 0; i < 600; i++)
    script += fmt::format("{}={}\n", i, i == 599 ? "Stage \xE2\x98\x85" : "Stage");
  script += "\nDisplay:\nIn @Stage(0xH0001)\n";
  Server::GameDef game = {72, "Glyph Game", script, {{1, "It\xE2\x80\x99s on", "0xH0001=1"}},
                          {{9, "Fast\xE2\x80\xA6", "STA:0xH0002=1::CAN:0xH0003=1::SUB:0xH0004=1::VAL:0xH0005"}}};
  StartLoggedIn();
  LoadDisc(AddDisc(game));
  ASSERT_TRUE(Achievements::HasActiveGame());
  ASSERT_TRUE(Achievements::HasRichPresence());
  const std::vector<u32> expected = {0x2019, 0x2019, 0x2026, 0x2026, 0x2605, 0x2605};
  EXPECT_EQ(GameRanges(expected.size()), expected);

  // Cleared with the game; a game whose texts are plain ASCII needs none either.
  Achievements::IdentifyGame({}, nullptr);
  EXPECT_FALSE(Achievements::HasActiveGame());
  EXPECT_TRUE(ImGuiManager::GetDynamicGlyphRanges().empty());
  LoadDisc(AddDisc({73, "Plain Game", "Display:\nPlaying\n", {{1, "One", "0xH0001=1"}}, {}}));
  ASSERT_TRUE(Achievements::HasActiveGame());
  EXPECT_TRUE(ImGuiManager::GetDynamicGlyphRanges().empty());
}

} // namespace
