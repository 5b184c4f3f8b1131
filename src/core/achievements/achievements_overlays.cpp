// What the fullscreen interface shows of a running game's achievements beside its windows: the
// indicators in the screen's corner, the active challenges over the pause menu, the summary
// notification of a loaded game, and the extra glyphs the game's texts need.
#include "core/achievements/achievements_private.h"
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/host.h"
#include "core/settings.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include "common/log.h"
#include "common/platform_misc.h"
#include "common/timer.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

// Draws the indicators that the event handler leaves in s_state, and collects the characters the
// game's texts need from the emoji font. DrawGameOverlays() builds one GameOverlayFrame and passes
// it through the challenge, progress and tracker groups, each placed by the anchor the groups
// before it moved up. Besides drawing, these functions erase indicators that have faded out, so
// they run under the achievements lock. The pause menu list only reads the same challenges. For
// glyphs, UpdateGlyphRanges() gathers code points, BuildGlyphRanges() packs them, and the font
// manager receives the result.
LOG_CHANNEL(Achievements);

namespace Achievements {
namespace {

constexpr float FADE_IN_SECONDS = 0.1f;
constexpr float FADE_OUT_SECONDS = 0.5f;
// An inactive indicator this faint is gone.
constexpr float REMOVE_OPACITY = 0.01f;
constexpr float SUMMARY_SECONDS = 5.0f;
// The text font covers everything below; the emoji font is given what the game's texts use above it.
constexpr u32 FIRST_DYNAMIC_GLYPH = 0x2000;
constexpr u32 REPLACEMENT_CHARACTER = 0xFFFD;

ImU32 Colour(u8 r, u8 g, u8 b, float alpha)
{
  // Adding 0.5 rounds to the nearest step instead of cutting off: an alpha of 0.5 gives 127.5 +
  // 0.5 = 128.
  return IM_COL32(r, g, b, static_cast<u8>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f));
}

// Seconds since `start` on the clock the frames run on; the event handler stamps the indicators
// with the same clock.
float SecondsSince(Timer::Value now, Timer::Value start)
{
  // The difference is unsigned, so a start later than this frame's time would wrap to a huge
  // value; it counts as 0 instead.
  return (now > start) ? static_cast<float>(Timer::ConvertValueToSeconds(now - start)) : 0.0f;
}

// `time` is the moment of the last switch between active and inactive. An active indicator reaches
// half opacity after 0.05 seconds; an inactive one falls to half after 0.25 seconds and to zero
// after 0.5.
template<typename Indicator>
float Opacity(const Indicator& indicator, Timer::Value now)
{
  const float t = SecondsSince(now, indicator.time);
  return indicator.active ? std::min(t / FADE_IN_SECONDS, 1.0f) : 1.0f - std::min(t / FADE_OUT_SECONDS, 1.0f);
}

// The `active` test keeps a new indicator alive, whose opacity also starts at 0. An inactive one
// goes about 0.495 seconds after it was switched off.
template<typename Indicator>
bool HasFadedOut(const Indicator& indicator, float opacity)
{
  return !indicator.active && opacity <= REMOVE_OPACITY;
}

// The geometry and colours of one frame's in-game indicators.
struct GameOverlayFrame
{
  ImDrawList* draw_list;
  ImFont* font;
  Timer::Value now;
  float style_alpha;
  float pad;
  float image;
  ImVec2 anchor; // bottom-right corner of the next group
};

// Places the badges from right to left along the bottom edge. One whose texture is not available
// takes no room, but still fades and is removed on time.
void DrawChallengeIndicators(GameOverlayFrame& frame)
{
  std::vector<ChallengeIndicator>& indicators = s_state.active_challenge_indicators;
  if (indicators.empty())
    return;

  float x = frame.anchor.x;
  const float y = frame.anchor.y;
  for (auto it = indicators.begin(); it != indicators.end();)
  {
    const float opacity = Opacity(*it, frame.now);
    if (GPUTexture* const badge = ImGuiFullscreen::GetCachedTextureAsync(it->badge_path))
    {
      frame.draw_list->AddImage(static_cast<ImTextureID>(badge), ImVec2(x - frame.image, y - frame.image),
                                ImVec2(x, y), ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f),
                                Colour(255, 255, 255, opacity * frame.style_alpha));
      x -= frame.image + frame.pad;
    }
    if (HasFadedOut(*it, opacity))
    {
      DEV_LOG("Remove challenge indicator");
      // erase() returns the next element, so the loop goes on without the increment below.
      it = indicators.erase(it);
      continue;
    }
    ++it;
  }
  // Moves up by one badge and a gap, also in the frame that removes the last badge; from the next
  // frame on, the empty list leaves the anchor where it was.
  frame.anchor.y -= frame.image + frame.pad;
}

// The translucent box the progress and tracker indicators sit in.
void DrawIndicatorBox(const GameOverlayFrame& frame, const ImVec2& box_min, const ImVec2& box_max, float opacity)
{
  const float rounding = ImGuiFullscreen::LayoutScale(1.0f);
  frame.draw_list->AddRectFilled(box_min, box_max, Colour(33, 33, 33, 0.5f * opacity * frame.style_alpha), rounding);
  frame.draw_list->AddRect(box_min, box_max, Colour(204, 204, 204, opacity * frame.style_alpha), rounding, 0, 1.0f);
}

void DrawProgressIndicator(GameOverlayFrame& frame)
{
  std::optional<ProgressIndicator>& indicator = s_state.active_progress_indicator;
  if (!indicator)
    return;

  const float opacity = Opacity(*indicator, frame.now);
  const float pad = frame.pad, image = frame.image;
  // Points into the client's achievement and not into the indicator, so the text shows the current
  // progress.
  const char* const text = indicator->achievement->measured_progress;
  const ImVec2 text_size = frame.font->CalcTextSizeA(frame.font->FontSize, FLT_MAX, 0.0f, text);
  const ImVec2 box_max = frame.anchor;
  // The width is pad, badge, pad, text, pad; the height is the badge with a pad above and below.
  const ImVec2 box_min(box_max.x - image - text_size.x - 3.0f * pad, box_max.y - image - 2.0f * pad);
  const ImU32 white = Colour(255, 255, 255, opacity * frame.style_alpha);
  DrawIndicatorBox(frame, box_min, box_max, opacity);
  if (GPUTexture* const badge = ImGuiFullscreen::GetCachedTextureAsync(indicator->badge_path))
  {
    frame.draw_list->AddImage(static_cast<ImTextureID>(badge), ImVec2(box_min.x + pad, box_min.y + pad),
                              ImVec2(box_min.x + pad + image, box_min.y + pad + image), ImVec2(0.0f, 0.0f),
                              ImVec2(1.0f, 1.0f), white);
  }
  const ImVec2 text_pos(box_min.x + pad + image + pad, box_min.y + (box_max.y - box_min.y - text_size.y) * 0.5f);
  const ImVec4 clip(text_pos.x, text_pos.y, box_max.x, box_max.y);
  frame.draw_list->AddText(frame.font, frame.font->FontSize, text_pos, white, text, nullptr, 0.0f, &clip);

  if (HasFadedOut(*indicator, opacity))
  {
    DEV_LOG("Remove progress indicator");
    // Reset only after the last use, since `indicator` refers to the stored optional itself.
    indicator.reset();
  }
  // The box is image + 2 * pad high, and the third pad is the gap to the next group.
  frame.anchor.y -= image + 3.0f * pad;
}

// Comes last of the three groups, so it leaves the anchor unchanged. The boxes run from right to
// left.
void DrawTrackerIndicators(GameOverlayFrame& frame)
{
  std::vector<TrackerIndicator>& trackers = s_state.active_leaderboard_trackers;
  const float pad = frame.pad;
  const float font_size = frame.font->FontSize;
  float x = frame.anchor.x;
  const float y = frame.anchor.y;
  for (auto it = trackers.begin(); it != trackers.end();)
  {
    const float opacity = Opacity(*it, frame.now);

    // The box fits the icon and a zero per byte of the text, so that it keeps its width while the
    // digits change and grows with the text's length.
    char width_template[sizeof(ICON_FA_STOPWATCH) + 64];
    const size_t icon_length = sizeof(ICON_FA_STOPWATCH) - 1;
    // Capped at the room left in the buffer: 64 bytes plus the one that the icon's terminator took
    // up in sizeof. Longer text still draws, but its box stops growing.
    const size_t zeros = std::min(it->text.size(), sizeof(width_template) - icon_length);
    std::memcpy(width_template, ICON_FA_STOPWATCH, icon_length);
    std::memset(width_template + icon_length, '0', zeros);
    // The template has no terminating zero, so its end is passed explicitly. A text of seven bytes
    // such as "1:23.45" is measured as the icon and seven zeros.
    const ImVec2 size =
      frame.font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, width_template, width_template + icon_length + zeros);

    const ImVec2 box_min(x - size.x - 2.0f * pad, y - size.y - 2.0f * pad);
    const ImVec2 box_max(x, y);
    const ImVec4 clip(box_min.x, box_min.y, box_max.x, box_max.y);
    const ImU32 white = Colour(255, 255, 255, opacity * frame.style_alpha);
    DrawIndicatorBox(frame, box_min, box_max, opacity);
    const char* const text = it->text.c_str();
    const char* const text_end = text + it->text.size();
    const float text_width = frame.font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, text, text_end).x;
    // Aligned to the right edge by its real width, while the icon keeps to the left edge, so
    // narrow digits only widen the gap between them.
    frame.draw_list->AddText(frame.font, font_size, ImVec2(box_max.x - pad - text_width, box_min.y + pad), white,
                             text, text_end, 0.0f, &clip);
    frame.draw_list->AddText(frame.font, font_size, ImVec2(box_min.x + pad, box_min.y + pad), white,
                             ICON_FA_STOPWATCH, nullptr, 0.0f, &clip);
    x = box_min.x - pad;

    if (HasFadedOut(*it, opacity))
    {
      DEV_LOG("Remove tracker indicator");
      it = trackers.erase(it);
      continue;
    }
    ++it;
  }
}

// The titles and descriptions of the game's achievements (official and, when enabled, unofficial) and
// of its leaderboards.
void AddListTexts(RCClient::Client* client, std::vector<u32>* code_points)
{
  if (RCClient::HasAchievements(client))
  {
    // The list belongs to this function until it is destroyed below. Only code points are kept
    // from its strings, so nothing refers to it afterwards.
    if (RCClient::AchievementList* const list = RCClient::CreateAchievementList(
          client, RCClient::ACHIEVEMENT_CATEGORY_CORE_AND_UNOFFICIAL, RCClient::ACHIEVEMENT_LIST_GROUPING_LOCK_STATE))
    {
      for (const RCClient::AchievementBucket& bucket : list->buckets)
      {
        for (const RCClient::Achievement* cheevo : bucket.achievements)
        {
          AddGlyphCodePoints(cheevo->title ? cheevo->title : "", code_points);
          AddGlyphCodePoints(cheevo->description ? cheevo->description : "", code_points);
        }
      }
      RCClient::DestroyAchievementList(list);
    }
  }
  if (RCClient::HasLeaderboards(client))
  {
    if (RCClient::LeaderboardList* const list = RCClient::CreateLeaderboardList(client))
    {
      for (const RCClient::LeaderboardBucket& bucket : list->buckets)
      {
        for (const RCClient::Leaderboard* lb : bucket.leaderboards)
        {
          AddGlyphCodePoints(lb->title ? lb->title : "", code_points);
          AddGlyphCodePoints(lb->description ? lb->description : "", code_points);
        }
      }
      RCClient::DestroyLeaderboardList(list);
    }
  }
}

} // namespace

// Decodes UTF-8 and appends the code points the emoji font must supply, with duplicates and in
// text order. The bytes E2 82 AC give 2, then 0x82, then 0x20AC, which is kept. Two-byte sequences
// reach at most 0x7FF and are decoded only to step over them.
void AddGlyphCodePoints(std::string_view text, std::vector<u32>* code_points)
{
  const size_t size = text.size();
  size_t i = 0;
  while (i < size)
  {
    const u8 lead = static_cast<u8>(text[i]);
    size_t length;
    u32 code_point;
    if (lead >= 0xC0 && lead <= 0xDF)
    {
      length = 2;
      code_point = lead & 0x1Fu;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
      length = 3;
      code_point = lead & 0x0Fu;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
      length = 4;
      code_point = lead & 0x07u;
    }
    else
    {
      // ASCII, a stray continuation byte or a lead byte no sequence starts with.
      i++;
      continue;
    }
    // A sequence cut off by the end of the text; checking here keeps the loop below from reading
    // past it.
    if (length > size - i)
    {
      i++;
      continue;
    }

    // The fonts only need the code point; continuation bytes are taken as they come.
    for (size_t j = 1; j < length; j++)
      code_point = (code_point << 6) | (static_cast<u8>(text[i + j]) & 0x3Fu);
    i += length;
    if (code_point >= FIRST_DYNAMIC_GLYPH && code_point != REPLACEMENT_CHARACTER)
      code_points->push_back(code_point);
  }
}

// Returns inclusive first and last values in turn, one pair per run. Sorting comes first because a
// run only grows from neighbours: 0x2606, 0x2610, 0x2605, 0x2606 becomes the pairs 0x2605-0x2606
// and 0x2610-0x2610. An empty input gives an empty list.
std::vector<u32> BuildGlyphRanges(std::vector<u32> code_points)
{
  std::sort(code_points.begin(), code_points.end());
  std::vector<u32> ranges;
  // Equal and consecutive code points join a run.
  for (size_t i = 0; i < code_points.size();)
  {
    const u32 first = code_points[i];
    u32 last = first;
    // Comparing with last + 1 takes in both a repeat of `last` and its successor; `i` ends on the
    // first code point of the next run.
    for (i++; i < code_points.size() && code_points[i] <= last + 1; i++)
      last = code_points[i];
    ranges.push_back(first);
    ranges.push_back(last);
  }
  return ranges;
}

// Builds the whole set anew each time. Without a loaded game the list is empty, which replaces the
// ranges of the game before.
void UpdateGlyphRanges()
{
  std::vector<u32> code_points;
  if (RCClient::Client* const client = s_state.client; client && RCClient::IsGameLoaded(client))
  {
    if (RCClient::HasRichPresence(client))
    {
      for (const std::string& text : RCClient::GetRichPresenceStrings(client))
        AddGlyphCodePoints(text, &code_points);
    }
    AddListTexts(client, &code_points);
  }
  ImGuiManager::SetDynamicGlyphRanges(BuildGlyphRanges(std::move(code_points)));
}

void DrawGameOverlays()
{
  // Held for the whole draw, because the groups walk and erase the lists in s_state.
  const auto lock = GetLock();
  if (!HasActiveGame() || !g_settings.achievements_overlays || !ImGuiFullscreen::g_medium_font)
    return;

  using ImGuiFullscreen::LayoutScale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  GameOverlayFrame frame;
  frame.draw_list = ImGui::GetBackgroundDrawList();
  frame.font = ImGuiFullscreen::g_medium_font;
  // Read once, so that all indicators of a frame fade by the same clock value.
  frame.now = ImGuiManager::GetCurrentTime();
  frame.style_alpha = ImGui::GetStyle().Alpha;
  frame.pad = LayoutScale(10.0f);
  frame.image = LayoutScale(50.0f);
  frame.anchor = ImVec2(display.x - frame.pad, display.y - frame.pad);

  // The order fixes the stacking from the bottom up, as each call starts at the anchor the
  // previous one left.
  DrawChallengeIndicators(frame);
  DrawProgressIndicator(frame);
  DrawTrackerIndicators(frame);
}

void DrawPauseMenuOverlays()
{
  const auto lock = GetLock();
  const std::vector<ChallengeIndicator>& indicators = s_state.active_challenge_indicators;
  ImFont* const font = ImGuiFullscreen::g_medium_font;
  if (!HasActiveGame() || indicators.empty() || !font || !ImGuiFullscreen::g_large_font)
    return;

  using ImGuiFullscreen::LayoutScale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float pad = LayoutScale(10.0f);
  const float image = LayoutScale(26.0f);
  const float text_width = LayoutScale(300.0f);
  const float font_size = font->FontSize;
  const float count = static_cast<float>(indicators.size());

  const float box_width = text_width + 3.0f * pad + image;
  // A title row and one row per challenge. With three challenges that is 20 + 3 * 36 = 128 layout
  // units plus the font size.
  const float box_height = pad + font_size + pad + count * (image + pad);
  const ImVec2 box_min(display.x - box_width - pad,
                       LayoutScale(18.0f) + ImGuiFullscreen::g_large_font->FontSize + 2.0f * font_size + pad);
  const ImVec2 box_max(box_min.x + box_width, box_min.y + box_height);
  const ImU32 white = IM_COL32(255, 255, 255, 255);
  ImDrawList* const draw_list = ImGui::GetBackgroundDrawList();
  draw_list->AddRectFilled(box_min, box_max, IM_COL32(33, 33, 33, 200), LayoutScale(10.0f));
  const std::string_view title = Host::LookupTranslationString("Achievements", "Active Challenge Achievements");
  draw_list->AddText(font, font_size, ImVec2(box_min.x + pad, box_min.y + pad), white, title.data(),
                     title.data() + title.size());

  const float x = box_min.x + pad;
  float y = box_min.y + pad + font_size + pad;
  for (const ChallengeIndicator& indicator : indicators)
  {
    GPUTexture* const badge = ImGuiFullscreen::GetCachedTextureAsync(indicator.badge_path);
    // A challenge without its texture is skipped without moving `y`, so the rows below close up
    // while the box keeps its full height.
    if (!badge)
      continue;

    draw_list->AddImage(static_cast<ImTextureID>(badge), ImVec2(x, y), ImVec2(x + image, y + image));
    const ImVec2 text_pos(x + image + pad, y + (image - font_size) * 0.5f);
    const ImVec4 clip(text_pos.x, text_pos.y, text_pos.x + text_width, text_pos.y + image);
    const char* const name = indicator.achievement->title ? indicator.achievement->title : "";
    const char* const name_end = name + std::strlen(name);
    const char* fits_end = name_end;
    // Measured against one pad less than the text column. `fits_end` receives the point where the
    // name stops fitting, and stays at the name's end when all of it fits.
    const ImVec2 fits = font->CalcTextSizeA(font_size, text_width - pad, 0.0f, name, name_end, &fits_end);
    draw_list->AddText(font, font_size, text_pos, white, name, fits_end, 0.0f, &clip);
    // The dots follow directly after the part that was drawn, and the clip rectangle cuts them off
    // at the column's edge.
    if (fits_end != name_end)
      draw_list->AddText(font, font_size, ImVec2(text_pos.x + fits.x, text_pos.y), white, "...", nullptr, 0.0f, &clip);
    y += image + pad;
  }
}

// Shows the counts last stored in s_state.game_summary, so callers run UpdateGameSummary() first.
// The sound has its own setting and plays even when notifications are off.
void DisplayGameSummary()
{
  if (g_settings.achievements_notifications && FullscreenUI::Initialize())
  {
    std::string title = s_state.hardcore_mode ?
                          fmt::format(fmt::runtime(Translate("{} (Hardcore Mode)")), s_state.game_title) :
                          s_state.game_title;
    const RCClient::UserGameSummary& summary = s_state.game_summary;
    std::string text;
    if (summary.num_core_achievements != 0)
    {
      // TranslatePlural() picks the form by the total and fills in %n, leaving {} for the user's
      // own number. With 5 of 20 achievements and 50 of 200 points the text reads "You have
      // unlocked 5 of 20 achievements, and earned 50 of 200 points."
      const std::string points = fmt::format(
        fmt::runtime(TranslatePlural("and earned {} of %n points", "Achievement popup",
                                     static_cast<int>(summary.points_core))),
        summary.points_unlocked);
      const std::string achievements =
        fmt::format(fmt::runtime(TranslatePlural("You have unlocked {} of %n achievements", "Achievement popup",
                                                 static_cast<int>(summary.num_core_achievements))),
                    summary.num_unlocked_achievements);
      text = fmt::format(fmt::runtime(Translate("{0}, {1}.")), achievements, points);
    }
    else
    {
      text = Translate("This game has no achievements.");
    }
    ImGuiFullscreen::AddNotification("achievement_summary", SUMMARY_SECONDS, std::move(title), std::move(text),
                                     s_state.game_icon);
  }

  if (g_settings.achievements_sound_effects)
    PlatformMisc::PlaySoundAsync(GetOverridableResourcePath("sounds/achievements/message.wav").c_str());
}

} // namespace Achievements
