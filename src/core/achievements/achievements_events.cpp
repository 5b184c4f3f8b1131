// Client events: log lines, notifications, toasts, sounds and the indicator records the overlays draw.
// Runs on the emulation thread, inside the client calls, with the module lock held.
#include "core/achievements/achievements_private.h"
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/settings.h"

#include "util/imgui_fullscreen.h"

#include "common/log.h"
#include "common/platform_misc.h"

#include <algorithm>
#include <array>

// Turns client events into log lines, popups, sounds and records for the overlays. Control enters
// through ClientEventHandler, which picks a handler by event type and passes it the part of the
// event that the type concerns. The handlers read g_settings to decide what the player sees or
// hears, and s_state for the game's title, icon and summary. Where a popup follows a change in
// progress, the summary is refreshed first. Indicators are not drawn here: their handlers edit
// records in s_state, and hiding one marks it inactive instead of removing it.
LOG_CHANNEL(Achievements);

namespace Achievements {
namespace {

// Serves failed attempts as well as started ones, since both go through the same handler.
constexpr float LEADERBOARD_STARTED_SECONDS = 3.0f;
constexpr float MASTERY_SECONDS = 20.0f;
constexpr float SERVER_ERROR_SECONDS = 15.0f;
constexpr float DISCONNECTED_SECONDS = 15.0f;
constexpr float RECONNECTED_SECONDS = 5.0f;

// The text is translated before it is formatted, so the format string is known only at run time.
// The compiler cannot check the placeholders: a translation that refers to an argument not passed
// here makes fmt throw.
template<typename... T>
std::string TranslateFormat(std::string_view text, T&&... args)
{
  return fmt::format(fmt::runtime(Translate(text)), std::forward<T>(args)...);
}

void PlaySound(std::string_view file)
{
  PlatformMisc::PlaySoundAsync(GetOverridableResourcePath(file).c_str());
}

// A notification governed by `setting`, shown when the fullscreen interface is there.
void Notify(bool setting, std::string key, float duration, std::string title, std::string text, std::string image)
{
  // The setting is tested first, so the fullscreen interface is not initialized for a notification
  // the user has turned off.
  if (!setting || !FullscreenUI::Initialize())
    return;
  ImGuiFullscreen::AddNotification(std::move(key), duration, std::move(title), std::move(text), std::move(image));
}

// Unlike Notify, this takes no setting, so the connection messages appear whatever the
// notification options are.
void Toast(std::string title, std::string message, float duration)
{
  if (FullscreenUI::Initialize())
    ImGuiFullscreen::ShowToast(std::move(title), std::move(message), duration);
}

// The attempt, submission and scoreboard notifications of one leaderboard share this key; id 42
// gives "leaderboard_42" in all three.
std::string LeaderboardKey(u32 id)
{
  return fmt::format("leaderboard_{}", id);
}

// The value formats of a leaderboard's notifications by its format (time, score, and value for every
// other format): the submitted entry's, then the scoreboard's.
constexpr std::array<std::array<std::string_view, 2>, 3> VALUE_FORMATS = {{
  {"Your Time: {}{}", "Your Time: {} (Best: {})"},
  {"Your Score: {}{}", "Your Score: {} (Best: {})"},
  {"Your Value: {}{}", "Your Value: {} (Best: {})"},
}};

// Formats above LEADERBOARD_FORMAT_VALUE are clamped to it, so an unknown format gets the "Your
// Value" row. This relies on the constant being the index of the last row, with time and score
// numbered 0 and 1; a new row needs the clamp and the numbering changed together.
std::string_view ValueFormat(u8 format, bool scoreboard)
{
  return VALUE_FORMATS[std::min<u8>(format, RCClient::LEADERBOARD_FORMAT_VALUE)][scoreboard ? 1 : 0];
}

void HandleUnlockEvent(const RCClient::Achievement* cheevo)
{
  INFO_LOG("Achievement {} ({}) for game {} unlocked", cheevo->title, cheevo->id, s_state.game_id);
  // Stands outside the settings check, so the summary follows the unlock even when notifications
  // are off.
  UpdateGameSummary();
  if (g_settings.achievements_notifications && FullscreenUI::Initialize())
  {
    std::string title = (cheevo->category == RCClient::ACHIEVEMENT_CATEGORY_UNOFFICIAL) ?
                          TranslateFormat("{} (Unofficial)", cheevo->title) :
                          std::string(cheevo->title);
    // The badge is chosen by the achievement's current state, while the challenge and progress
    // indicators ask for the unlocked badge outright.
    ImGuiFullscreen::AddNotification(fmt::format("achievement_unlock_{}", cheevo->id),
                                     static_cast<float>(g_settings.achievements_notification_duration),
                                     std::move(title), cheevo->description,
                                     GetAchievementBadgePath(cheevo, cheevo->state));
  }
  // Independent of the notification setting: the sound can play without a popup, and the popup can
  // appear without a sound.
  if (g_settings.achievements_sound_effects)
    PlaySound("sounds/achievements/unlock.wav");
}

void HandleLeaderboardAttemptEvent(const RCClient::Leaderboard* lb, bool started)
{
  if (started)
    DEV_LOG("Leaderboard {} ({}) started", lb->id, lb->title);
  else
    DEV_LOG("Leaderboard {} ({}) failed", lb->id, lb->title);
  Notify(g_settings.achievements_leaderboard_notifications, LeaderboardKey(lb->id), LEADERBOARD_STARTED_SECONDS,
         lb->title, Translate(started ? "Leaderboard attempt started." : "Leaderboard attempt failed."),
         s_state.game_icon);
}

void HandleLeaderboardSubmittedEvent(const RCClient::Leaderboard* lb, RCClient::Client* client)
{
  DEV_LOG("Leaderboard {} ({}) submitted", lb->id, lb->title);
  if (g_settings.achievements_leaderboard_notifications && FullscreenUI::Initialize())
  {
    // The tracker value may be null, and building a std::string from a null pointer is undefined,
    // hence the test.
    const std::string value = lb->tracker_value ? std::string(lb->tracker_value) : Translate("Unknown");
    // The client sends an entry in hardcore mode only, and never for a spectator.
    const bool submitting = RCClient::GetHardcoreEnabled(client) && !RCClient::GetSpectatorModeEnabled(client);
    // The suffix fills the second placeholder of the submitted format and is empty when nothing is
    // sent. A time of "1:23.45" reads "Your Time: 1:23.45 (Submitting)" in hardcore mode and "Your
    // Time: 1:23.45" otherwise.
    const std::string suffix = submitting ? Translate(" (Submitting)") : std::string();
    ImGuiFullscreen::AddNotification(LeaderboardKey(lb->id),
                                     static_cast<float>(g_settings.achievements_leaderboard_duration), lb->title,
                                     TranslateFormat(ValueFormat(lb->format, false), value, suffix), s_state.game_icon);
  }
  if (g_settings.achievements_sound_effects)
    PlaySound("sounds/achievements/lbsubmit.wav");
}

void HandleLeaderboardScoreboardEvent(const RCClient::Leaderboard* lb, const RCClient::LeaderboardScoreboard* board)
{
  DEV_LOG("Leaderboard {} scoreboard rank {} of {}", board->leaderboard_id, board->new_rank, board->num_entries);
  if (!g_settings.achievements_leaderboard_notifications || !FullscreenUI::Initialize())
    return;
  // Built in two steps: the score line is formatted first, then inserted as an argument of the
  // text with the position. A submitted "1:23.45", a best of "1:20.00" and rank 5 of 100 give
  // "Your Time: 1:23.45 (Best: 1:20.00)", then "Leaderboard Position: 5 of 100" on the next line.
  const std::string score = TranslateFormat(ValueFormat(lb->format, true), board->submitted_score, board->best_score);
  ImGuiFullscreen::AddNotification(
    LeaderboardKey(lb->id), static_cast<float>(g_settings.achievements_leaderboard_duration), lb->title,
    TranslateFormat("{}\nLeaderboard Position: {} of {}", score, board->new_rank, board->num_entries),
    s_state.game_icon);
}

// The overlays fade the indicators on the clock their frames are drawn with.
Timer::Value FadeStart()
{
  return ImGuiManager::GetCurrentTime();
}

// Matches by address, not by id. The result points into the list in s_state, so use it before the
// list is changed; null means there is no record.
ChallengeIndicator* FindChallengeIndicator(const RCClient::Achievement* cheevo)
{
  for (ChallengeIndicator& indicator : s_state.active_challenge_indicators)
  {
    if (indicator.achievement == cheevo)
      return &indicator;
  }
  return nullptr;
}

TrackerIndicator* FindTracker(u32 id)
{
  for (TrackerIndicator& indicator : s_state.active_leaderboard_trackers)
  {
    if (indicator.tracker_id == id)
      return &indicator;
  }
  return nullptr;
}

void HandleChallengeIndicatorEvent(const RCClient::Achievement* cheevo, bool show)
{
  ChallengeIndicator* indicator = FindChallengeIndicator(cheevo);
  if (show && !indicator)
  {
    // The record keeps the client's pointer, so it must not outlive the achievement it names.
    s_state.active_challenge_indicators.push_back(
      {cheevo, GetAchievementBadgePath(cheevo, RCClient::ACHIEVEMENT_STATE_UNLOCKED), FadeStart(), true});
    DEV_LOG("Show challenge indicator for {} ({})", cheevo->id, cheevo->title);
    return;
  }
  if (!indicator)
    return;
  if (!show)
    DEV_LOG("Hide challenge indicator for {} ({})", cheevo->id, cheevo->title);
  // Reached by a hide, or by a show whose record still exists, perhaps while fading out. Reusing
  // that record keeps one entry per achievement; the new time starts the fade in the direction
  // given by `active`.
  indicator->time = FadeStart();
  indicator->active = show;
}

void HandleProgressIndicatorEvent(u32 type, const RCClient::Achievement* cheevo)
{
  // There is a single slot, so showing a second achievement takes over the record of the first
  // instead of adding another.
  std::optional<ProgressIndicator>& indicator = s_state.active_progress_indicator;
  switch (type)
  {
    case RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW:
      DEV_LOG("Showing progress indicator: {} ({}): {}", cheevo->id, cheevo->title, cheevo->measured_progress);
      if (!indicator)
        indicator.emplace();
      indicator->time = FadeStart();
      indicator->achievement = cheevo;
      indicator->badge_path = GetAchievementBadgePath(cheevo, RCClient::ACHIEVEMENT_STATE_UNLOCKED);
      indicator->active = true;
      break;
    case RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE:
      if (!indicator)
        return;
      DEV_LOG("Hiding progress indicator");
      // The record stays in place with a fresh time, which leaves the overlay something to fade
      // out.
      indicator->time = FadeStart();
      indicator->active = false;
      break;
    default:
      DEV_LOG("Updating progress indicator: {} ({}): {}", cheevo->id, cheevo->title, cheevo->measured_progress);
      // An update never creates the record; without an earlier show it is only logged. It also
      // leaves `time` alone, so frequent progress changes do not restart the fade.
      if (!indicator)
        return;
      indicator->achievement = cheevo;
      indicator->active = true;
      break;
  }
}

void HandleTrackerEvent(u32 type, const RCClient::LeaderboardTracker* tracker)
{
  if (type == RCClient::EVENT_LEADERBOARD_TRACKER_SHOW)
  {
    DEV_LOG("Showing leaderboard tracker: {}: {}", tracker->id, tracker->display);
    s_state.active_leaderboard_trackers.push_back({tracker->id, tracker->display, FadeStart(), true});
    return;
  }
  // Hide and update both need an existing record and do nothing for an unknown id.
  TrackerIndicator* indicator = FindTracker(tracker->id);
  if (!indicator)
    return;
  if (type == RCClient::EVENT_LEADERBOARD_TRACKER_HIDE)
  {
    DEV_LOG("Hiding leaderboard tracker: {}", tracker->id);
    indicator->active = false;
    indicator->time = FadeStart();
    return;
  }
  DEV_LOG("Updating leaderboard tracker: {}: {}", tracker->id, tracker->display);
  // Only the text and the active flag change here; the fade start is kept, as a running timer may
  // update very often.
  indicator->text = tracker->display;
  indicator->active = true;
}

// The client asks for the reset through an event, and its runtime is reset from inside that
// callback. The summary is recomputed afterwards, and only if a game is active.
void HandleResetEvent(RCClient::Client* client)
{
  INFO_LOG("Resetting runtime due to reset event");
  RCClient::Reset(client);
  if (HasActiveGame())
    UpdateGameSummary();
}

void HandleGameCompleteEvent()
{
  INFO_LOG("Game {} complete", s_state.game_id);
  // Must come before the counts are read below, so that the popup includes the unlock that
  // completed the game.
  UpdateGameSummary();
  if (!g_settings.achievements_notifications || !FullscreenUI::Initialize())
    return;
  // The plural form depends on the count, so each number is translated by itself and the two
  // results are joined later: 50 unlocked and 400 points read "50 achievements, 400 points" in
  // English.
  const std::string achievements = TranslatePlural("%n achievements", "Mastery popup",
                                                   static_cast<int>(s_state.game_summary.num_unlocked_achievements));
  const std::string points =
    TranslatePlural("%n points", "Achievement points", static_cast<int>(s_state.game_summary.points_unlocked));
  ImGuiFullscreen::AddNotification("achievement_mastery", MASTERY_SECONDS,
                                   TranslateFormat("Mastered {}", s_state.game_title),
                                   TranslateFormat("{0}, {1}", achievements, points), s_state.game_icon);
}

void HandleServerErrorEvent(const RCClient::ServerError* error)
{
  // The error record and both of its strings may be null; each missing part is shown as "UNKNOWN".
  const char* api = (error && error->api) ? error->api : "UNKNOWN";
  const char* text = (error && error->error_message) ? error->error_message : "UNKNOWN";
  const std::string message = TranslateFormat("Server error in {}:\n{}", api, text);
  // The message is passed as an argument, not as the format, so braces in the server's text are
  // not parsed as placeholders.
  ERROR_LOG("{}", message);
  ImGuiManager::ShowKeyedOSDMessage(std::string_view(), message, SERVER_ERROR_SECONDS);
}

void HandleServerDisconnectedEvent()
{
  WARNING_LOG("Server disconnected.");
  Toast(Translate("Achievements Disconnected"),
        Translate("An unlock request could not be completed. We will keep retrying to submit this request."),
        DISCONNECTED_SECONDS);
}

void HandleServerReconnectedEvent()
{
  WARNING_LOG("Server reconnected.");
  Toast(Translate("Achievements Reconnected"), Translate("All pending unlock requests have completed."),
        RECONNECTED_SECONDS);
}

} // namespace

// The type decides which member of the event is read, so a new case must use the member that the
// client fills for that type. Show, hide and update variants share a handler, which receives the
// type or a flag to tell them apart.
void ClientEventHandler(const RCClient::Event* event, RCClient::Client* client)
{
  switch (event->type)
  {
    case RCClient::EVENT_ACHIEVEMENT_TRIGGERED:
      HandleUnlockEvent(event->achievement);
      break;
    case RCClient::EVENT_LEADERBOARD_STARTED:
    case RCClient::EVENT_LEADERBOARD_FAILED:
      HandleLeaderboardAttemptEvent(event->leaderboard, event->type == RCClient::EVENT_LEADERBOARD_STARTED);
      break;
    case RCClient::EVENT_LEADERBOARD_SUBMITTED:
      HandleLeaderboardSubmittedEvent(event->leaderboard, client);
      break;
    case RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW:
    case RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE:
      HandleChallengeIndicatorEvent(event->achievement,
                                    event->type == RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW);
      break;
    case RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW:
    case RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE:
    case RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_UPDATE:
      HandleProgressIndicatorEvent(event->type, event->achievement);
      break;
    case RCClient::EVENT_LEADERBOARD_TRACKER_SHOW:
    case RCClient::EVENT_LEADERBOARD_TRACKER_HIDE:
    case RCClient::EVENT_LEADERBOARD_TRACKER_UPDATE:
      HandleTrackerEvent(event->type, event->leaderboard_tracker);
      break;
    case RCClient::EVENT_LEADERBOARD_SCOREBOARD:
      HandleLeaderboardScoreboardEvent(event->leaderboard, event->leaderboard_scoreboard);
      break;
    case RCClient::EVENT_RESET:
      HandleResetEvent(client);
      break;
    case RCClient::EVENT_GAME_COMPLETED:
      HandleGameCompleteEvent();
      break;
    case RCClient::EVENT_SERVER_ERROR:
      HandleServerErrorEvent(event->server_error);
      break;
    case RCClient::EVENT_DISCONNECTED:
      HandleServerDisconnectedEvent();
      break;
    case RCClient::EVENT_RECONNECTED:
      HandleServerReconnectedEvent();
      break;
    default:
      // An unknown type is logged and otherwise ignored, leaving the state unchanged.
      ERROR_LOG("Unhandled event: {}", event->type);
      break;
  }
}

} // namespace Achievements
