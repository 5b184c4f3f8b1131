// The achievements and leaderboards windows of the fullscreen interface: the running game's
// achievements in collapsible sections, and its leaderboards with the entries near the user or the best
// entries page by page. Drawn on the emulation thread under the module's lock.
#include "core/achievements/achievements.h"
#include "core/achievements/achievements_private.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/host.h"

#include "util/gpu_texture.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_legends.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include "common/log.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <ctime>
#include <utility>
#include <vector>

// Draws two windows from lists that the Prepare functions take from the client and keep in
// s_window; the Draw functions run once per frame and return at once while their list is null.
// Opening a leaderboard starts an asynchronous fetch, whose callback stores the entries in
// s_window for a later frame to draw. Best entries come page by page, as the row after the last
// page scrolls into view. CloseLeaderboard frees the entries and aborts a running fetch, and must
// run before the leaderboard list is destroyed, because the open leaderboard points into that
// list.
LOG_CHANNEL(Achievements);

namespace Achievements {
namespace {

using ImGuiFullscreen::LayoutScale;

// Glyphs of the rows that the shared icon names do not hold.
constexpr const char ICON_LOCKED[] = "\xEF\x80\xA3";       // U+F023
constexpr const char ICON_BACK[] = "\xEF\x86\x91";         // U+F191

// These sizes are in layout units. LayoutScale turns them into pixels for window and drawing
// coordinates, while MenuButtonFrame takes its height in layout units, unscaled.
constexpr float HEADING_HEIGHT = 110.0f;
constexpr float HEADING_ICON_SIZE = 85.0f;
constexpr float HEADING_SPACING = 10.0f;
constexpr float FOOTER_HEIGHT = 36.0f;
constexpr float PROGRESS_BAR_HEIGHT = 20.0f;
constexpr float BADGE_SIZE = 50.0f;
constexpr u32 NEARBY_ENTRY_COUNT = 10;
// Both the size asked for and the test for the end: a page with fewer entries than this is taken
// as the last one, so the two uses must stay the same value.
constexpr u32 BEST_PAGE_SIZE = 20;

// The heading neither scrolls nor takes keyboard or gamepad focus, which leaves navigation to the
// list window below it.
constexpr ImGuiWindowFlags HEADING_WINDOW_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                                  ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoNavInputs |
                                                  ImGuiWindowFlags_NoNavFocus;

// Ties a bucket type of the client to its heading. The title is the untranslated text; it is
// translated when the heading is drawn.
struct Section
{
  u8 bucket_type;
  const char* title;
};

// The order the sections are drawn in.
constexpr std::array<Section, 7> SECTIONS = {{
  {RCClient::ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE, "Active Challenges"},
  {RCClient::ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED, "Recently Unlocked"},
  {RCClient::ACHIEVEMENT_BUCKET_UNLOCKED, "Unlocked"},
  {RCClient::ACHIEVEMENT_BUCKET_ALMOST_THERE, "Almost There"},
  {RCClient::ACHIEVEMENT_BUCKET_LOCKED, "Locked"},
  {RCClient::ACHIEVEMENT_BUCKET_UNOFFICIAL, "Unofficial"},
  {RCClient::ACHIEVEMENT_BUCKET_UNSUPPORTED, "Unsupported"},
}};

// Both windows' data; guarded by the module's lock.
struct WindowState
{
  // Owned here: replaced by PrepareAchievementsWindow and freed by ClearUIState. Null keeps the
  // window from drawing.
  RCClient::AchievementList* achievement_list = nullptr;
  // Keyed by the achievement's address, so it must be emptied whenever the list is destroyed: a
  // new achievement at a reused address would otherwise get the old one's badge.
  std::vector<std::pair<const RCClient::Achievement*, std::string>> achievement_badge_paths;
  // One per bucket type, kept for the program's life.
  std::array<bool, 8> section_collapsed = {};

  // Owned here, and the storage that open_leaderboard points into.
  RCClient::LeaderboardList* leaderboard_list = nullptr;
  // Not owned. Null means that the window shows the list of leaderboards; otherwise it shows this
  // leaderboard's entries.
  const RCClient::Leaderboard* open_leaderboard = nullptr;
  bool showing_best_entries = false;
  // Owned. Null while the fetch is still running, which the window shows as the download message.
  RCClient::LeaderboardEntryList* nearby_entries = nullptr;
  // Owned, in rank order: each page starts where the ones before it end. Holding pointers keeps
  // the entries in place when the vector grows, so the addresses used as keys in avatar_paths stay
  // valid.
  std::vector<RCClient::LeaderboardEntryList*> best_pages;
  // A short best page was the leaderboard's last: no further page is asked for.
  bool best_pages_complete = false;
  // Set while a fetch is running and null otherwise. One handle serves both kinds of fetch, so a
  // best page is not asked for until the nearby entries have arrived.
  RCClient::AsyncHandle* pending_fetch = nullptr;
  // Keyed by the entry's address, with the same rule as the badge cache: empty it before or
  // together with the entries it points to.
  std::vector<std::pair<const RCClient::LeaderboardEntry*, std::string>> avatar_paths;
};

WindowState s_window;

ImVec4 WithAlpha(const ImVec4& color, float alpha)
{
  return ImVec4(color.x, color.y, color.z, alpha);
}

// The theme's window background, progress-bar track, fill and text.
ImVec4 WindowBackground(float alpha)
{
  return WithAlpha(ImGuiFullscreen::ColorBackground, alpha);
}
ImU32 BarTrackColor()
{
  return ImGui::GetColorU32(ImGuiFullscreen::ColorPrimaryDark);
}
ImU32 BarFillColor()
{
  return ImGui::GetColorU32(ImGuiFullscreen::ColorSecondary);
}
ImU32 BarTextColor()
{
  return ImGui::GetColorU32(ImGuiFullscreen::ColorPrimaryText);
}

// RenderTextClipped measures and draws with the current font, hence the push around it. `align`
// places the text inside the rectangle: 0 is left or top, 0.5 the centre.
void DrawClipped(ImFont* font, const ImVec2& min, const ImVec2& max, std::string_view text,
                 const ImVec2& align = ImVec2(0.0f, 0.0f))
{
  ImGui::PushFont(font);
  ImGui::RenderTextClipped(min, max, text.data(), text.data() + text.size(), nullptr, align, nullptr);
  ImGui::PopFont();
}

void DrawImage(const std::string& path, const ImVec2& min, const ImVec2& max)
{
  if (path.empty())
    return;
  // The texture may not be there yet. Nothing is drawn then, and as the call is repeated each
  // frame, the image appears once it is loaded.
  if (GPUTexture* texture = ImGuiFullscreen::GetCachedTextureAsync(path))
    ImGui::GetWindowDrawList()->AddImage(static_cast<ImTextureID>(texture), min, max);
}

// A filled bar with a centred text: sized with the current font, drawn with the medium one.
void DrawProgressBar(const ImVec2& min, const ImVec2& max, float fraction, std::string_view text)
{
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, BarTrackColor());
  // The fraction is not clamped, so callers pass 0 to 1. With a bar from x 100 to 500, 0.25 fills
  // up to 100 + 400 * 0.25 = 200.
  dl->AddRectFilled(min, ImVec2(min.x + (max.x - min.x) * fraction, max.y), BarFillColor());
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  // Half of the free space goes on each side: a text 40 wide in a bar 400 wide starts 180 in.
  const ImVec2 pos(min.x + ((max.x - min.x) - size.x) * 0.5f, min.y + ((max.y - min.y) - size.y) * 0.5f);
  dl->AddText(ImGuiFullscreen::g_medium_font, ImGuiFullscreen::g_medium_font->FontSize, pos, BarTextColor(),
              text.data(), text.data() + text.size());
}

std::string FormatLocalTime(time_t time)
{
  struct tm local = {};
  localtime_r(&time, &local);
  char buffer[256];
  // "%c" is the locale's date and time format. strftime returns 0 when the text does not fit,
  // which makes the result an empty string.
  const size_t length = std::strftime(buffer, sizeof(buffer), "%c", &local);
  return std::string(buffer, length);
}

void SetFooter()
{
  FullscreenUI::SetStandardSelectionFooterText(ImGuiFullscreen::g_footer_text, true);
}

// A pending reset other than a popup's closing also restarts a scrolled list at the top.
void ScrollToTopOnFocusReset()
{
  // The reset is only looked at here and stays queued. This has to run before the window begins,
  // since SetNextWindowScroll applies to the next window.
  const ImGuiFullscreen::FocusResetType reset = ImGuiFullscreen::GetQueuedFocusResetType();
  if (reset != ImGuiFullscreen::FocusResetType::None && reset != ImGuiFullscreen::FocusResetType::PopupClosed)
    ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
}

// The heading's game icon; gives the text area's left, right and top edges.
void DrawHeadingIcon(const ImVec2& min, const ImVec2& max, float* left, float* right, float* top)
{
  // With a layout scale of 1 the text starts 10 + 85 + 10 = 105 to the right of `min.x`, and 10
  // below `min.y`.
  const float spacing = LayoutScale(HEADING_SPACING);
  const float icon = LayoutScale(HEADING_ICON_SIZE);
  const ImVec2 icon_min(min.x + spacing, min.y + spacing);
  DrawImage(s_state.game_icon, icon_min, ImVec2(icon_min.x + icon, icon_min.y + icon));
  *left = min.x + spacing + icon + spacing;
  *right = max.x - spacing;
  *top = min.y + spacing;
}

bool CloseButtonOrBack(const char* icon)
{
  // The button is called first and its result kept, so it is drawn on every call; the key or pad
  // request to close is asked for when the button was not pressed.
  const bool pressed = ImGuiFullscreen::FloatingButton(icon, 10.0f, 10.0f, -1.0f, -1.0f, 1.0f, 0.0f, true,
                                                       ImGuiFullscreen::g_large_font);
  return pressed || ImGuiFullscreen::WantsToCloseMenu();
}

// --- Achievements window ---------------------------------------------------------------------------

void DrawAchievementsHeading(bool* close_window)
{
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImFont* const large = ImGuiFullscreen::g_large_font;
  ImFont* const medium = ImGuiFullscreen::g_medium_font;
  // Spans the full width at the top; DrawAchievementsList places its window directly below, using
  // the same HEADING_HEIGHT.
  if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImVec2(display.x, LayoutScale(HEADING_HEIGHT)),
                                             "achievements_heading", WindowBackground(0.95f), 0.0f, ImVec2(),
                                             HEADING_WINDOW_FLAGS))
  {
    bool visible, hovered;
    ImVec2 min, max;
    ImGuiFullscreen::MenuButtonFrame("achievements_heading", false, HEADING_HEIGHT, &visible, &hovered, &min, &max, 0,
                                     0.95f);
    if (visible)
    {
      const float spacing = LayoutScale(HEADING_SPACING);
      float left, right, top;
      DrawHeadingIcon(min, max, &left, &right, &top);
      *close_window = CloseButtonOrBack(ICON_FA_WINDOW_CLOSE);

      const std::string title =
        s_state.hardcore_mode ? s_state.game_title + Translate(" (Hardcore Mode)") : s_state.game_title;
      DrawClipped(large, ImVec2(left, top), ImVec2(right, top + large->FontSize), title);
      top += large->FontSize + spacing;

      // Counts come from the stored summary, not from the list being drawn; UpdateGameSummary is
      // the function declared for refreshing it.
      const RCClient::UserGameSummary& summary = s_state.game_summary;
      // The case without achievements must be tested first, as 0 of 0 would otherwise read as
      // everything unlocked. The formats go through fmt::runtime because a translation is not
      // known at compile time; it has to keep the placeholders of the English text.
      std::string text;
      if (summary.num_core_achievements == 0)
        text = Translate("This game has no achievements.");
      else if (summary.num_unlocked_achievements == summary.num_core_achievements)
        text = fmt::format(fmt::runtime(TranslatePlural("You have unlocked all achievements and earned {} points!",
                                                        "Point count", static_cast<int>(summary.points_unlocked))),
                           summary.points_unlocked);
      else
        text = fmt::format(
          fmt::runtime(Translate("You have unlocked {0} of {1} achievements, earning {2} of {3} possible points.")),
          summary.num_unlocked_achievements, summary.num_core_achievements, summary.points_unlocked,
          summary.points_core);
      DrawClipped(medium, ImVec2(left, top), ImVec2(right, top + medium->FontSize), text);

      // Besides hiding a meaningless bar, this keeps the division below from having a zero
      // divisor.
      if (summary.num_core_achievements != 0)
      {
        top += medium->FontSize + spacing;
        const float fraction = static_cast<float>(summary.num_unlocked_achievements) /
                               static_cast<float>(summary.num_core_achievements);
        // Halves round away from zero: 1 of 8 reads 13%.
        DrawProgressBar(ImVec2(left, top), ImVec2(right, top + LayoutScale(PROGRESS_BAR_HEIGHT)), fraction,
                        fmt::format("{}%", std::lround(fraction * 100.0f)));
      }
    }
  }
  // Called whether or not the window's contents were drawn, as ImGui's Begin and End calls have to
  // be paired.
  ImGuiFullscreen::EndFullscreenWindow();
}

// The badge is chosen by the achievement's state at the first lookup and kept until the cache is
// cleared. The returned reference lasts until the next lookup that adds an entry, as the vector
// may then move its strings; use it at once.
const std::string& AchievementBadgePath(const RCClient::Achievement* achievement)
{
  for (const auto& [cached, path] : s_window.achievement_badge_paths)
  {
    if (cached == achievement)
      return path;
  }
  return s_window.achievement_badge_paths
    .emplace_back(achievement, GetAchievementBadgePath(achievement, achievement->state))
    .second;
}

// Works in two steps: the row's height is computed from its contents first, because
// MenuButtonFrame needs it to reserve the space, and the parts are then drawn into the rectangle
// it gives back.
void DrawAchievement(const RCClient::Achievement* achievement)
{
  ImFont* const large = ImGuiFullscreen::g_large_font;
  ImFont* const medium = ImGuiFullscreen::g_medium_font;
  const bool unlocked = achievement->state == RCClient::ACHIEVEMENT_STATE_UNLOCKED;
  // An unlocked achievement shows its unlock time where a locked one with measured progress shows
  // its bar, so the two never share a row.
  const bool measured = !unlocked && achievement->measured_progress[0] != '\0';

  // A sample text sets the width of the right-hand column, so it is the same for every row
  // whatever its points; the lock icon and the points are centred in it.
  const std::string points_template = Translate("XXX points");
  const float points_width = medium->CalcTextSizeA(medium->FontSize, FLT_MAX, 0.0f, points_template.c_str()).x;
  // The width left for the description: the row without its padding, the badge with its margin (80
  // layout units) and the points column. The same width is used for measuring here and for drawing
  // below, which must agree for the height to be right.
  const float wrap_width = ImGui::GetCurrentWindow()->WorkRect.GetWidth() - ImGui::GetStyle().FramePadding.x * 2.0f -
                           LayoutScale(80.0f) - points_width;
  const char* description = achievement->description ? achievement->description : "";
  const float description_height =
    medium->CalcTextSizeA(medium->FontSize, FLT_MAX, wrap_width, description).y;
  // Extra height of a wrapped description, in layout units.
  const float extra =
    std::ceil(std::max(description_height - medium->FontSize, 0.0f) * ImGuiFullscreen::g_layout_scale_reciprocal);
  float height = BADGE_SIZE + extra;
  if (measured)
    height += PROGRESS_BAR_HEIGHT + 5.0f;
  else if (unlocked)
    height += ImGuiFullscreen::LAYOUT_MEDIUM_FONT_SIZE + LayoutScale(4.0f);

  bool visible, hovered;
  ImVec2 min, max;
  // The id makes the row unique to ImGui; two achievements may have the same title.
  const std::string id = fmt::format("chv_{}", achievement->id);
  const bool pressed =
    ImGuiFullscreen::MenuButtonFrame(id.c_str(), true, height, &visible, &hovered, &min, &max, 0, 0.8f);
  // Rows scrolled out of view still took their height above, so the scroll range stays right, but
  // they cost no texture or text drawing.
  if (!visible)
    return;

  // Badges are looked up (and fetched) only for rows in view.
  const float badge = LayoutScale(BADGE_SIZE);
  DrawImage(AchievementBadgePath(achievement), min, ImVec2(min.x + badge, min.y + badge));

  const float spacing = LayoutScale(4.0f);
  const float text_x = min.x + badge + LayoutScale(15.0f);
  const float points_area_x = max.x - points_width;
  const std::string points = TranslatePlural("%n points", "Achievement points", static_cast<int>(achievement->points));
  // Centres the points in their column: 60 wide in a column of 100 starts 20 in. The result also
  // serves as the right limit of the title, which is clipped there.
  const float points_x =
    points_area_x + (points_width - medium->CalcTextSizeA(medium->FontSize, FLT_MAX, 0.0f, points.c_str()).x) * 0.5f;
  const float title_bottom = min.y + large->FontSize + spacing;

  DrawClipped(large, ImVec2(text_x, min.y), ImVec2(points_x, title_bottom),
              achievement->title ? achievement->title : "");
  const char* icon = unlocked ? ICON_FA_UNLOCK : ICON_LOCKED;
  const float icon_x =
    points_area_x + (points_width - large->CalcTextSizeA(large->FontSize, FLT_MAX, 0.0f, icon).x) * 0.5f;
  DrawClipped(large, ImVec2(icon_x, min.y), ImVec2(max.x, title_bottom), icon);

  const float summary_top = title_bottom;
  // Drawn directly through the draw list because it may wrap onto several lines, which
  // RenderTextClipped does not do.
  if (*description)
  {
    ImGui::GetWindowDrawList()->AddText(medium, medium->FontSize, ImVec2(text_x, summary_top),
                                        ImGui::GetColorU32(ImGuiCol_Text), description, nullptr, wrap_width);
  }
  DrawClipped(medium, ImVec2(points_x, summary_top), max, points);

  // Unlocks of earlier sessions come without a time (the service's unlock list has none): no date for them.
  if (unlocked && achievement->unlock_time != 0)
  {
    const std::string text =
      fmt::format(fmt::runtime(Translate("Unlocked: {}")), FormatLocalTime(achievement->unlock_time));
    // The extra height is added in layout units, unscaled.
    DrawClipped(medium, ImVec2(text_x, summary_top + medium->FontSize + extra + spacing), ImVec2(points_x, max.y),
                text);
  }
  else if (measured)
  {
    const float bar_top = summary_top + medium->FontSize + LayoutScale(5.0f);
    // measured_percent runs on a scale of 100 and the bar takes a fraction: 42 fills 0.42 of it.
    // The text is the client's own progress string.
    DrawProgressBar(ImVec2(text_x, bar_top), ImVec2(max.x, bar_top + LayoutScale(PROGRESS_BAR_HEIGHT)),
                    achievement->measured_percent / 100.0f, achievement->measured_progress);
  }

  if (pressed)
  {
    // The numeric id completes the page's address, which is handed to the host to open.
    const std::string url = fmt::format("{}/achievement/{}", RCClient::GetSiteUrl(), achievement->id);
    INFO_LOG("Opening achievement details: {}", url);
    Host::OpenURL(url);
  }
}

void DrawAchievementsList()
{
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float top = LayoutScale(HEADING_HEIGHT);
  // Like the scroll position set next, this applies to the window begun after it, so both calls
  // must stay ahead of BeginFullscreenWindow.
  ImGui::SetNextWindowBgAlpha(0.8f);
  ScrollToTopOnFocusReset();
  // Fills the space between heading and footer: with a layout scale of 1 and a display 720 high,
  // 720 - 110 - 36 = 574.
  if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, top),
                                             ImVec2(display.x, display.y - top - LayoutScale(FOOTER_HEIGHT)),
                                             "achievements", WindowBackground(0.8f), 0.0f, ImVec2(12.0f, 0.0f), 0))
  {
    ImGuiFullscreen::ApplyPendingFocusReset();
    ImGuiFullscreen::BeginMenuButtons(0, 0.0f, 15.0f, 10.0f, 50.0f);
    for (const Section& section : SECTIONS)
    {
      // The outer loop fixes the order and this one finds the matching buckets, in whatever order
      // the client returned them. A section without a bucket gets no heading, and a bucket whose
      // type is missing from SECTIONS is not shown.
      for (const RCClient::AchievementBucket& bucket : s_window.achievement_list->buckets)
      {
        if (bucket.bucket_type != section.bucket_type)
          continue;
        // Indexed by the bucket type itself, not by the place in SECTIONS: a type added there must
        // be below the array's size of 8. Buckets of the same type share one flag.
        bool& collapsed = s_window.section_collapsed[section.bucket_type];
        if (ImGuiFullscreen::MenuHeadingButton(Translate(section.title).c_str(),
                                               collapsed ? ICON_FA_CHEVRON_DOWN : ICON_FA_CHEVRON_UP, true, true))
        {
          collapsed = !collapsed;
        }
        // Read after the toggle, so a press opens or closes the section in the same frame.
        if (collapsed)
          continue;
        for (const RCClient::Achievement* achievement : bucket.achievements)
          DrawAchievement(achievement);
      }
    }
    ImGuiFullscreen::EndMenuButtons();
  }
  ImGuiFullscreen::EndFullscreenWindow();
}

// --- Leaderboards window ---------------------------------------------------------------------------

void DestroyEntryList(RCClient::LeaderboardEntryList** list)
{
  // Also called with a null list, as on a leaderboard's first fetch. Clearing the pointer lets it
  // be called again without freeing twice.
  RCClient::DestroyLeaderboardEntryList(*list);
  *list = nullptr;
}

// A fetch's failure closes the leaderboard with a toast.
bool FetchFailed(int result, const char* error_message)
{
  // Cleared before anything else: the request is finished, and CloseLeaderboard below would
  // otherwise try to abort it.
  s_window.pending_fetch = nullptr;
  if (result == RCClient::RESULT_OK)
    return false;
  ImGuiFullscreen::ShowToast(Translate("Leaderboard download failed"), error_message ? error_message : "", 10.0f);
  CloseLeaderboard();
  return true;
}

void NearbyEntriesFetched(int result, const char* error_message, RCClient::LeaderboardEntryList* list,
                          RCClient::Client*, void*)
{
  // The callback can run inside OpenLeaderboard, where the drawing code already holds the lock;
  // the module's mutex is recursive, so taking it again on the same thread does not block.
  const auto lock = GetLock();
  if (FetchFailed(result, error_message))
  {
    // The callback owns the list it is given. After a failure it is not stored, so it has to be
    // freed here.
    RCClient::DestroyLeaderboardEntryList(list);
    return;
  }
  // The avatar cache is keyed by entry: the old list's entries go with it.
  if (s_window.nearby_entries)
    s_window.avatar_paths.clear();
  // The old list goes first, then the new one takes its place; from the next drawing on, its rows
  // replace the download message.
  DestroyEntryList(&s_window.nearby_entries);
  s_window.nearby_entries = list;
}

void BestEntriesFetched(int result, const char* error_message, RCClient::LeaderboardEntryList* list,
                        RCClient::Client*, void*)
{
  const auto lock = GetLock();
  if (FetchFailed(result, error_message))
  {
    RCClient::DestroyLeaderboardEntryList(list);
    return;
  }
  // A short page (an empty one too) is the end of the leaderboard: asking again would only repeat it.
  if (list->entries.size() < BEST_PAGE_SIZE)
    s_window.best_pages_complete = true;
  // Appending keeps the pages in rank order, since FetchNextBestPage asks for the entries that
  // follow the last stored page.
  s_window.best_pages.push_back(list);
}

void OpenLeaderboard(const RCClient::Leaderboard* leaderboard)
{
  DEV_LOG("Opening leaderboard '{}' ({})", leaderboard->title, leaderboard->id);
  // Comes before the assignments below because it resets open_leaderboard to null. It also frees
  // the entries of the leaderboard shown before and aborts its fetch.
  CloseLeaderboard();
  s_window.showing_best_entries = false;
  // Set ahead of the fetch, not after it: a completion that runs inside the call clears it again,
  // and a later assignment would bring the closed leaderboard back.
  s_window.open_leaderboard = leaderboard;
  // Without a user the completion runs inside this call and closes the leaderboard again.
  s_window.pending_fetch = RCClient::BeginFetchLeaderboardEntriesAroundUser(
    s_state.client, leaderboard->id, NEARBY_ENTRY_COUNT, &NearbyEntriesFetched, nullptr);
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ContentChanged);
}

void FetchNextBestPage()
{
  // Ranks are asked for from 1 on, so the next page starts at one plus the entries held: 1 with no
  // page, 41 after two full pages of 20.
  u32 start = 1;
  for (const RCClient::LeaderboardEntryList* page : s_window.best_pages)
    start += static_cast<u32>(page->entries.size());
  DEV_LOG("Fetching entries {} to {}", start, start + BEST_PAGE_SIZE);
  // The stored handle keeps later frames from asking for the same page again while this one is
  // under way.
  s_window.pending_fetch = RCClient::BeginFetchLeaderboardEntries(s_state.client, s_window.open_leaderboard->id,
                                                                  start, BEST_PAGE_SIZE, &BestEntriesFetched, nullptr);
}

// Column widths and the gap between columns, in pixels at the current scale.
struct Columns
{
  float rank;
  float name;
  float score;
  float spacing;
};

Columns MeasureColumns()
{
  ImFont* const large = ImGuiFullscreen::g_large_font;
  const auto width = [large](const char* text) { return large->CalcTextSizeA(large->FontSize, FLT_MAX, 0.0f, text).x; };
  // Widths come from sample texts, not from the entries, so they do not change as pages arrive,
  // and the legend and the rows, drawn in different windows, use the same ones.
  return {width("99999"), width("WWWWWWWWWWWWWWWWWWWWWW"), width("WWWWWWWWWWW"), LayoutScale(2.0f * 10.0f)};
}

// Gives the untranslated title; the legend's column helper translates it. Formats other than time
// and score fall under "Value".
const char* ScoreColumnTitle(u8 format)
{
  switch (format)
  {
    case RCClient::LEADERBOARD_FORMAT_TIME:
      return "Time";
    case RCClient::LEADERBOARD_FORMAT_SCORE:
      return "Score";
    default:
      return "Value";
  }
}

// Works like AchievementBadgePath: the first lookup of an entry may start its image's download,
// and the reference is valid until another entry is added.
const std::string& AvatarPath(const RCClient::LeaderboardEntry* entry)
{
  for (const auto& [cached, path] : s_window.avatar_paths)
  {
    if (cached == entry)
      return path;
  }
  return s_window.avatar_paths.emplace_back(entry, GetLeaderboardUserBadgePath(entry)).second;
}

float LeaderboardsHeadingHeight()
{
  const float spacing = LayoutScale(HEADING_SPACING);
  float height = LayoutScale(HEADING_HEIGHT);
  // Room for the tabs and the legend. With a layout scale of 1 the heading grows from 110 by 50 +
  // 5 + 10 + 26 + 10 to 211.
  if (s_window.open_leaderboard)
    height += LayoutScale(50.0f) + spacing * 0.5f + spacing + LayoutScale(26.0f) + spacing;
  return height;
}

void DrawLeaderboardsHeading(float heading_height, bool* close_leaderboard)
{
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImFont* const large = ImGuiFullscreen::g_large_font;
  ImFont* const medium = ImGuiFullscreen::g_medium_font;
  const float spacing = LayoutScale(HEADING_SPACING);
  const float half_spacing = spacing * 0.5f;
  const ImVec4 heading_color = WindowBackground(0.95f);
  if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImVec2(display.x, heading_height),
                                             "leaderboards_heading", heading_color, 0.0f, ImVec2(),
                                             HEADING_WINDOW_FLAGS))
  {
    bool visible, hovered;
    ImVec2 min, max;
    ImGuiFullscreen::MenuButtonFrame("leaderboards_heading", false, HEADING_HEIGHT, &visible, &hovered, &min, &max, 0,
                                     0.8f);
    if (visible)
    {
      float left, right, top;
      DrawHeadingIcon(min, max, &left, &right, &top);
      const RCClient::Leaderboard* const open = s_window.open_leaderboard;
      // The same control means "back to the list" inside a leaderboard and "leave the window" in
      // the list, which the icon shows.
      if (CloseButtonOrBack(open ? ICON_BACK : ICON_FA_WINDOW_CLOSE))
      {
        // Closing is reported to the caller, not done here: the rest of this function and the
        // entry rows drawn after it still read `open` and the fetched entries.
        if (open)
          *close_leaderboard = true;
        else
          FullscreenUI::ReturnToPreviousWindow();
      }

      DrawClipped(large, ImVec2(left, top), ImVec2(right, top + large->FontSize), s_state.game_title);
      top += large->FontSize + spacing;

      if (!open)
      {
        // Leaderboards are grouped in buckets, so the total is the sum over them.
        size_t count = 0;
        for (const RCClient::LeaderboardBucket& bucket : s_window.leaderboard_list->buckets)
          count += bucket.leaderboards.size();
        DrawClipped(medium, ImVec2(left, top), ImVec2(right, top + medium->FontSize),
                    TranslatePlural("This game has %n leaderboards.", "Leaderboard count", static_cast<int>(count)));
        top += medium->FontSize + half_spacing;
        if (!s_state.hardcore_mode)
        {
          DrawClipped(medium, ImVec2(left, top), ImVec2(right, top + medium->FontSize),
                      Translate("Submitting scores is disabled because hardcore mode is off. Leaderboards are "
                                "read-only."));
        }
      }
      else
      {
        DrawClipped(large, ImVec2(left, top), ImVec2(right, top + large->FontSize), open->title ? open->title : "");
        top += large->FontSize + half_spacing;
        DrawClipped(medium, ImVec2(left, top), ImVec2(right, top + medium->FontSize),
                    open->description ? open->description : "");
        top += medium->FontSize + half_spacing;

        // Moves ImGui's cursor below the text, which was drawn at fixed positions without
        // advancing it; the tabs are placed from here.
        ImGui::SetCursorScreenPos(ImVec2(0.0f, top + half_spacing));
        using ImGuiManager::Key;
        for (const Key key : {Key::LeftArrow, Key::RightArrow, Key::GamepadDpadLeft, Key::GamepadDpadRight,
                              Key::GamepadL1, Key::GamepadR1})
        {
          // The second argument turns key repeat off, so holding a key does not flip the view back
          // and forth.
          if (ImGuiManager::IsKeyPressed(key, false))
          {
            // With two tabs, left and right both mean "the other one". The break below makes two
            // keys pressed in one frame count as a single switch.
            s_window.showing_best_entries = !s_window.showing_best_entries;
            ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ContentChanged);
            break;
          }
        }

        const float tab_top = ImGui::GetCursorScreenPos().y;
        // The tabs take their width in layout units, so the window's pixels are converted back
        // before halving: 1920 pixels at a scale of 1.5 are 1280 units, 640 for each tab.
        const float tab_width = (ImGui::GetWindowWidth() * ImGuiFullscreen::g_layout_scale_reciprocal) * 0.5f;
        if (ImGuiFullscreen::SelectableMenuButton(Translate("Show Nearby").c_str(), !s_window.showing_best_entries,
                                                  true, tab_width, 50.0f, heading_color, large))
        {
          s_window.showing_best_entries = false;
        }
        if (ImGuiFullscreen::SelectableMenuButton(Translate("Show Best").c_str(), s_window.showing_best_entries, true,
                                                  tab_width, 50.0f, heading_color, large))
        {
          s_window.showing_best_entries = true;
        }
        ImGui::NewLine();

        const float band_top = tab_top + LayoutScale(50.0f);
        // Paints the strip behind the legend: its 26 units plus a spacing above and below. It is
        // drawn before the legend so that the texts end up on top.
        ImGui::GetWindowDrawList()->AddRectFilled(
          ImVec2(0.0f, band_top), ImVec2(ImGui::GetWindowWidth(), band_top + LayoutScale(26.0f) + 2.0f * spacing),
          ImGui::GetColorU32(heading_color));

        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, band_top + spacing));
        // Overwrites `visible`, `min` and `max`; the values of the heading's own frame are not
        // needed after this point.
        ImGuiFullscreen::MenuButtonFrame("legend", false, 26.0f, &visible, &hovered, &min, &max, 0, 0.8f);
        if (visible)
        {
          const Columns columns = MeasureColumns();
          const float text_bottom = min.y + large->FontSize + LayoutScale(4.0f);
          float x = min.x + LayoutScale(15.0f) + spacing;
          // Captures `x` by reference, so each call draws at the current position and moves it
          // past the column. The calls below must keep the order in which DrawLeaderboardEntry
          // draws its fields.
          const auto column = [&](const char* title, float width) {
            DrawClipped(large, ImVec2(x, min.y), ImVec2(max.x, text_bottom), Translate(title));
            x += width + columns.spacing;
          };
          column("Rank", columns.rank);
          column("Name", columns.name);
          column(ScoreColumnTitle(open->format), columns.score);
          // The last column needs no width, as nothing is placed after it.
          column("Date Submitted", 0.0f);
          const float line_y = min.y + large->FontSize + LayoutScale(5.0f);
          ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, line_y), ImVec2(max.x, line_y),
                                              ImGui::GetColorU32(ImGuiCol_TextDisabled), LayoutScale(1.0f));
        }
      }
    }
  }
  ImGuiFullscreen::EndFullscreenWindow();
  SetFooter();
}

void DrawLeaderboardEntry(const RCClient::LeaderboardEntry& entry, bool is_self, float rank_column_width,
                          float name_column_width, float score_column_width, float column_spacing)
{
  bool visible, hovered;
  ImVec2 min, max;
  // The user's name serves as the row's ImGui id.
  ImGuiFullscreen::MenuButtonFrame(entry.user.c_str(), true, 26.0f, &visible, &hovered, &min, &max, 0, 0.8f);
  if (!visible)
    return;

  ImFont* const large = ImGuiFullscreen::g_large_font;
  ImGui::PushFont(large);
  // Marks the logged-in user's row in yellow. The colour is popped under the same condition at the
  // end, with no return in between, which keeps ImGui's style stack balanced.
  if (is_self)
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 242, 0, 255));

  const float text_bottom = min.y + large->FontSize + LayoutScale(4.0f);
  float x = min.x + LayoutScale(15.0f);
  DrawClipped(large, ImVec2(x, min.y), ImVec2(max.x, text_bottom), fmt::format("{}", entry.rank));
  x += rank_column_width + column_spacing;

  // The avatar is a square with the row's height as its side, and it sits inside the name column:
  // the name starts after it, while the next column is still counted from the avatar's left edge.
  const float row_height = max.y - min.y;
  // Reached for rows in view only, so avatars of entries that are never scrolled to are not
  // requested. The reference is used up by the next line, before another lookup can move it.
  const std::string& avatar = AvatarPath(&entry);
  DrawImage(avatar, ImVec2(x, min.y), ImVec2(x + row_height, min.y + row_height));
  DrawClipped(large, ImVec2(x + row_height + column_spacing, min.y), ImVec2(max.x, text_bottom), entry.user);
  x += name_column_width + column_spacing;

  DrawClipped(large, ImVec2(x, min.y), ImVec2(max.x, text_bottom), entry.display);
  x += score_column_width + column_spacing;

  DrawClipped(large, ImVec2(x, min.y), ImVec2(max.x, text_bottom), FormatLocalTime(entry.submitted));

  if (is_self)
    ImGui::PopStyleColor();
  ImGui::PopFont();
}

void DrawLeaderboardListEntry(const RCClient::Leaderboard* leaderboard)
{
  ImFont* const large = ImGuiFullscreen::g_large_font;
  ImFont* const medium = ImGuiFullscreen::g_medium_font;
  bool visible, hovered;
  ImVec2 min, max;
  const std::string id = fmt::format("{}", leaderboard->id);
  const bool pressed =
    ImGuiFullscreen::MenuButtonFrame(id.c_str(), true, 50.0f, &visible, &hovered, &min, &max, 0, 0.8f);
  if (visible)
  {
    const float left = min.x + LayoutScale(15.0f);
    const float title_bottom = min.y + large->FontSize + LayoutScale(4.0f);
    DrawClipped(large, ImVec2(left, min.y), ImVec2(max.x, title_bottom), leaderboard->title ? leaderboard->title : "");
    if (leaderboard->description && *leaderboard->description)
      DrawClipped(medium, ImVec2(left, title_bottom), max, leaderboard->description);
  }
  // Kept as the last step: OpenLeaderboard replaces the window's state, and the caller checks for
  // that right after this function returns.
  if (pressed)
    OpenLeaderboard(leaderboard);
}

void DrawLeaderboardsList(float heading_height)
{
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImFont* const large = ImGuiFullscreen::g_large_font;
  // Read once, so one frame draws either the list or the entries throughout. A leaderboard opened
  // by a press in this frame is shown from the next one on.
  const RCClient::Leaderboard* const open = s_window.open_leaderboard;
  ScrollToTopOnFocusReset();
  // The two views have different window names, so ImGui keeps separate state for them, such as the
  // scroll position.
  if (ImGuiFullscreen::BeginFullscreenWindow(
        ImVec2(0.0f, heading_height), ImVec2(display.x, display.y - heading_height - LayoutScale(FOOTER_HEIGHT)),
        open ? "leaderboard" : "leaderboards", WindowBackground(0.8f), 0.0f, ImVec2(12.0f, 0.0f), 0))
  {
    if (!open)
    {
      ImGuiFullscreen::ApplyPendingFocusReset();
      ImGuiFullscreen::BeginMenuButtons(0, 0.0f, 15.0f, 10.0f, 50.0f);
      for (const RCClient::LeaderboardBucket& bucket : s_window.leaderboard_list->buckets)
      {
        for (const RCClient::Leaderboard* leaderboard : bucket.leaderboards)
        {
          DrawLeaderboardListEntry(leaderboard);
          // A press whose fetch failed at once has closed it again; a later row must not draw stale data.
          if (s_window.open_leaderboard)
            break;
        }
        // The inner break leaves one bucket; this one ends the walk over the others as well.
        if (s_window.open_leaderboard)
          break;
      }
      ImGuiFullscreen::EndMenuButtons();
    }
    else
    {
      // In the best view a queued reset waits until the first page is there, since before that
      // there is no entry row to take the focus.
      if (!s_window.showing_best_entries ||
          (ImGuiFullscreen::GetQueuedFocusResetType() != ImGuiFullscreen::FocusResetType::None &&
           !s_window.best_pages.empty()))
      {
        ImGuiFullscreen::ApplyPendingFocusReset();
      }
      ImGuiFullscreen::BeginMenuButtons(0, 0.0f, 15.0f, 10.0f, 50.0f);
      const Columns columns = MeasureColumns();
      if (!s_window.showing_best_entries)
      {
        if (!s_window.nearby_entries)
        {
          // The rectangle runs from the heading's lower edge to the display's corner, and an
          // alignment of 0.5 in both directions centres the message in it.
          DrawClipped(large, ImVec2(0.0f, heading_height), display,
                      Translate("Downloading leaderboard data, please wait..."), ImVec2(0.5f, 0.5f));
        }
        else
        {
          const RCClient::LeaderboardEntryList* list = s_window.nearby_entries;
          // user_index is a position in this list, not a rank, so it is compared with the loop's
          // index.
          for (size_t i = 0; i < list->entries.size(); i++)
            DrawLeaderboardEntry(list->entries[i], static_cast<int>(i) == list->user_index, columns.rank,
                                 columns.name, columns.score, columns.spacing);
        }
      }
      else
      {
        for (const RCClient::LeaderboardEntryList* page : s_window.best_pages)
        {
          // Here user_index counts within the page, which is why the index starts again at 0 for
          // each one.
          for (size_t i = 0; i < page->entries.size(); i++)
            DrawLeaderboardEntry(page->entries[i], static_cast<int>(i) == page->user_index, columns.rank,
                                 columns.name, columns.score, columns.spacing);
        }
        // A row after the last entry stands for the next page. Its being in view triggers the
        // fetch, so pages are loaded as far as the user scrolls and no further.
        if (!s_window.best_pages_complete)
        {
          bool visible, hovered;
          ImVec2 min, max;
          const std::string loading = Translate("Loading...");
          ImGuiFullscreen::MenuButtonFrame(loading.c_str(), false, 26.0f, &visible, &hovered, &min, &max, 0, 1.0f);
          if (visible)
          {
            DrawClipped(large, min, ImVec2(max.x, min.y + large->FontSize + LayoutScale(4.0f)), loading);
            // The row is drawn in every frame until the page arrives; without this test each of
            // them would start another fetch.
            if (!s_window.pending_fetch)
              FetchNextBestPage();
          }
        }
      }
      ImGuiFullscreen::EndMenuButtons();
    }
  }
  ImGuiFullscreen::EndFullscreenWindow();
}

} // namespace

bool PrepareAchievementsWindow()
{
  const auto lock = GetLock();
  // Emptied first, as its keys point into the list destroyed on the next line.
  s_window.achievement_badge_paths.clear();
  // The exchange leaves null behind, so if no new list can be made, the pointer does not refer to
  // freed memory and drawing returns early.
  RCClient::DestroyAchievementList(std::exchange(s_window.achievement_list, nullptr));
  s_window.achievement_list = RCClient::CreateAchievementList(
    s_state.client, RCClient::ACHIEVEMENT_CATEGORY_CORE_AND_UNOFFICIAL, RCClient::ACHIEVEMENT_LIST_GROUPING_PROGRESS);
  if (!s_window.achievement_list)
  {
    ERROR_LOG("rc_client_create_achievement_list() returned null");
    return false;
  }
  return true;
}

void DrawAchievementsWindow()
{
  const auto lock = GetLock();
  if (!s_window.achievement_list)
    return;

  // Leaving the window is put off until both parts and the footer are drawn, so the list is not
  // taken away in the middle of a frame.
  bool close_window = false;
  DrawAchievementsHeading(&close_window);
  DrawAchievementsList();
  SetFooter();
  if (close_window)
    FullscreenUI::ReturnToPreviousWindow();
}

bool PrepareLeaderboardsWindow()
{
  const auto lock = GetLock();
  s_window.achievement_badge_paths.clear();
  // Must come before the list is destroyed: the open leaderboard is part of it, and a fetch may
  // still be running for it.
  CloseLeaderboard();
  RCClient::DestroyLeaderboardList(std::exchange(s_window.leaderboard_list, nullptr));
  s_window.leaderboard_list = RCClient::CreateLeaderboardList(s_state.client);
  if (!s_window.leaderboard_list)
  {
    ERROR_LOG("rc_client_create_leaderboard_list() returned null");
    return false;
  }
  return true;
}

void DrawLeaderboardsWindow()
{
  const auto lock = GetLock();
  if (!s_window.leaderboard_list)
    return;

  bool close_leaderboard = false;
  // Computed once and passed to both parts, so the list begins exactly where the heading ends.
  const float heading_height = LeaderboardsHeadingHeight();
  DrawLeaderboardsHeading(heading_height, &close_leaderboard);
  // Leaving the window above frees nothing: the list stays until the next preparation.
  if (s_window.leaderboard_list)
    DrawLeaderboardsList(heading_height);
  // Carried out last, when nothing drawn in this frame needs the entries or the open leaderboard
  // any more.
  if (close_leaderboard)
    CloseLeaderboard();
}

void CloseLeaderboard()
{
  // The avatar keys are addresses of the entries freed below, so they go first.
  s_window.avatar_paths.clear();
  for (auto it = s_window.best_pages.rbegin(); it != s_window.best_pages.rend(); ++it)
    RCClient::DestroyLeaderboardEntryList(*it);
  s_window.best_pages.clear();
  s_window.best_pages_complete = false;
  DestroyEntryList(&s_window.nearby_entries);
  // Without the abort, a late reply would store its entries for a leaderboard that is no longer
  // open, or mix them into the next one's pages.
  if (s_window.pending_fetch)
  {
    RCClient::AbortAsync(s_state.client, s_window.pending_fetch);
    s_window.pending_fetch = nullptr;
  }
  s_window.open_leaderboard = nullptr;
  // Queued even when no leaderboard was open, so each caller gets a focus reset along with the
  // cleared state.
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ContentChanged);
}

void ClearUIState()
{
  // The windows are left before their data is freed. No lock is taken in this function, though
  // CloseLeaderboard needs it held, so the caller has to hold it.
  if (FullscreenUI::IsAchievementsWindowOpen() || FullscreenUI::IsLeaderboardsWindowOpen())
    FullscreenUI::ReturnToPreviousWindow();

  // Comes before the leaderboard list is destroyed, for the same reason as in
  // PrepareLeaderboardsWindow.
  CloseLeaderboard();
  s_window.achievement_badge_paths.clear();
  s_window.avatar_paths.clear();
  RCClient::DestroyLeaderboardList(std::exchange(s_window.leaderboard_list, nullptr));
  RCClient::DestroyAchievementList(std::exchange(s_window.achievement_list, nullptr));
}

} // namespace Achievements
