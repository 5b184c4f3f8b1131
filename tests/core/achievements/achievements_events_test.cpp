/*
 * Feeds hand-made client events to the achievements event handler and checks what reaches the user
 * or stays in the module's global state. SetUp brings up a logged-in client with a loaded game, so
 * the handler finds a live client, a user and a game icon to work with. Raise wraps the fixture's
 * sample records in an event and calls the handler directly. The tests then drain the recorders
 * for notifications, sounds, toasts and messages, or look at the overlay records in the shared
 * state. Draining empties a recorder, so each check covers only what came since the last drain.
 */
#include "achievements_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace AchievementsTest;
using RCClient::Event;

class AchievementsEventsTest : public AchievementsFixture
{
protected:
  void SetUp() override
  {
    // The base must run first: it saves g_settings before the lines below overwrite them, and
    // TearDown restores that copy.
    AchievementsFixture::SetUp();
    Server::UserDef user;
    // StoreCredentials writes this same token, so the login in StartLoggedIn depends on the two
    // matching.
    user.token = FIXTURE_TOKEN;
    user.softcore_unlocks = {1, 2};
    m_server.AddUser("ann", user);
    g_settings.achievements_notifications = true;
    g_settings.achievements_leaderboard_notifications = true;
    g_settings.achievements_sound_effects = true;
    // The two durations differ, so a notification timed by the wrong setting fails its case:
    // unlocks expect 5, leaderboard results expect 4.
    g_settings.achievements_notification_duration = 5;
    g_settings.achievements_leaderboard_duration = 4;
    StartLoggedIn();
    LoadDisc(AddDisc({70, "Events Game", "", {{1, "One", "0xH0001=1"}, {2, "Two", "0xH0002=1"}}, {}}));
    // An ASSERT inside StartLoggedIn or LoadDisc returns only from that helper, so SetUp carries
    // on after it. This check stops the setup if no game became active.
    ASSERT_TRUE(Achievements::HasActiveGame());
    // Drops whatever login and loading recorded, so the first test step starts from an empty
    // record.
    TakeFullscreenRecord();

    m_cheevo.title = "Held";
    m_cheevo.description = "Hold it";
    std::strcpy(m_cheevo.badge_name, "777");
    std::strcpy(m_cheevo.measured_progress, "2/4");
    m_cheevo.id = 7;
    m_cheevo.state = RCClient::ACHIEVEMENT_STATE_UNLOCKED;
    m_cheevo.category = RCClient::ACHIEVEMENT_CATEGORY_CORE;
    // Copied after the fields are filled, so m_other differs from m_cheevo only in id and badge
    // name; title and progress text stay the same.
    m_other = m_cheevo;
    m_other.id = 8;
    std::strcpy(m_other.badge_name, "888");
    // No tracker_value is set here, and the cases that expect "Unknown" depend on that.
    m_board.title = "Run";
    m_board.id = 9;
    m_board.format = RCClient::LEADERBOARD_FORMAT_SCORE;
  }

  // The event holds pointers to the fixture's members, so a change made to them before the call is
  // what the handler sees. The handler runs within the call, and its effects can be checked as
  // soon as this returns.
  void Raise(u32 type)
  {
    Event event = {type, &m_cheevo, &m_board, &m_tracker, &m_scoreboard, m_error};
    Achievements::ClientEventHandler(&event, Achievements::s_state.client);
  }

  // The base SetUp points EmuFolders::Cache at m_cache, so the expected badge paths lie in this
  // test's temporary directory.
  std::string Badge(const char* file) const { return m_cache.File("achievement_images") + "/" + file; }
  static std::string Sound(const char* file) { return GetOverridableResourcePath(fmt::format("sounds/achievements/{}", file)); }

public: // changed by the cases of the table
  // These have to be public: a TEST_F body is a class derived from this one, and C++ refuses it
  // access to protected members through a plain AchievementsEventsTest reference, which is what
  // the setup lambdas receive.
  RCClient::Achievement m_cheevo = {};
  RCClient::Achievement m_other = {};
  RCClient::Leaderboard m_board = {};
  RCClient::LeaderboardTracker m_tracker = {};
  RCClient::LeaderboardScoreboard m_scoreboard = {};
  // Points at an object owned by the test body, which must outlive each Raise that follows.
  const RCClient::ServerError* m_error = nullptr;
};

TEST_F(AchievementsEventsTest, EventsReachTheUserAsNotificationsAndSounds)
{
  const std::string icon = Achievements::s_state.game_icon;
  struct Case
  {
    const char* name;
    // May be empty, in which case the event is raised with the state from SetUp.
    std::function<void(AchievementsEventsTest&)> setup;
    u32 type;
    std::vector<Notification> notifications;
    // Compared as a whole, so count and order both matter; an empty list means that no sound may
    // be played.
    std::vector<std::string> sounds;
  };
  const std::string held = Badge("badge_777.png");
  // Notifications and sounds are switched separately: with notifications off the unlock sound is
  // still expected, and the reverse. The 3 seconds of started and failed attempts and the 20 of
  // mastery match neither duration set in SetUp.
  const Case cases[] = {
    {"unlock", {}, RCClient::EVENT_ACHIEVEMENT_TRIGGERED, {{"achievement_unlock_7", 5.0f, "Held", "Hold it", held}},
     {Sound("unlock.wav")}},
    {"unofficial unlock",
     [](AchievementsEventsTest& t) { t.m_cheevo.category = RCClient::ACHIEVEMENT_CATEGORY_UNOFFICIAL; },
     RCClient::EVENT_ACHIEVEMENT_TRIGGERED,
     {{"achievement_unlock_7", 5.0f, "Held (Unofficial)", "Hold it", held}},
     {Sound("unlock.wav")}},
    {"unlock, notifications off", [](AchievementsEventsTest&) { g_settings.achievements_notifications = false; },
     RCClient::EVENT_ACHIEVEMENT_TRIGGERED, {}, {Sound("unlock.wav")}},
    {"unlock, sounds off", [](AchievementsEventsTest&) { g_settings.achievements_sound_effects = false; },
     RCClient::EVENT_ACHIEVEMENT_TRIGGERED, {{"achievement_unlock_7", 5.0f, "Held", "Hold it", held}}, {}},
    {"started", {}, RCClient::EVENT_LEADERBOARD_STARTED,
     {{"leaderboard_9", 3.0f, "Run", "Leaderboard attempt started.", icon}}, {}},
    {"failed", {}, RCClient::EVENT_LEADERBOARD_FAILED,
     {{"leaderboard_9", 3.0f, "Run", "Leaderboard attempt failed.", icon}}, {}},
    {"submitted score, hardcore",
     [](AchievementsEventsTest& t) {
       // With hardcore on the text ends in "(Submitting)"; the softcore case below uses the same
       // value and expects the text without it.
       t.m_board.tracker_value = "000120";
       RCClient::SetHardcoreEnabled(Achievements::s_state.client, true);
     },
     RCClient::EVENT_LEADERBOARD_SUBMITTED, {{"leaderboard_9", 4.0f, "Run", "Your Score: 000120 (Submitting)", icon}},
     {Sound("lbsubmit.wav")}},
    // Outside hardcore mode nothing is sent.
    {"submitted score, softcore", [](AchievementsEventsTest& t) { t.m_board.tracker_value = "000120"; },
     RCClient::EVENT_LEADERBOARD_SUBMITTED, {{"leaderboard_9", 4.0f, "Run", "Your Score: 000120", icon}},
     {Sound("lbsubmit.wav")}},
    {"submitted without tracker value",
     [](AchievementsEventsTest&) { RCClient::SetHardcoreEnabled(Achievements::s_state.client, true); },
     RCClient::EVENT_LEADERBOARD_SUBMITTED,
     {{"leaderboard_9", 4.0f, "Run", "Your Score: Unknown (Submitting)", icon}}, {Sound("lbsubmit.wav")}},
    {"submitted time, spectator",
     [](AchievementsEventsTest& t) {
       t.m_board.format = RCClient::LEADERBOARD_FORMAT_TIME;
       t.m_board.tracker_value = "0:42.00";
       RCClient::SetHardcoreEnabled(Achievements::s_state.client, true);
       // Spectator mode takes the "(Submitting)" suffix away even though hardcore is on.
       RCClient::SetSpectatorModeEnabled(Achievements::s_state.client, true);
     },
     RCClient::EVENT_LEADERBOARD_SUBMITTED, {{"leaderboard_9", 4.0f, "Run", "Your Time: 0:42.00", icon}},
     {Sound("lbsubmit.wav")}},
    {"submitted, another format",
     [](AchievementsEventsTest& t) {
       // A format handled as neither score nor time falls back to the label "Your Value".
       t.m_board.format = 7;
       RCClient::SetHardcoreEnabled(Achievements::s_state.client, true);
     },
     RCClient::EVENT_LEADERBOARD_SUBMITTED, {{"leaderboard_9", 4.0f, "Run", "Your Value: Unknown (Submitting)", icon}},
     {Sound("lbsubmit.wav")}},
    {"submitted, leaderboard notifications off",
     [](AchievementsEventsTest&) { g_settings.achievements_leaderboard_notifications = false; },
     RCClient::EVENT_LEADERBOARD_SUBMITTED, {}, {Sound("lbsubmit.wav")}},
    {"scoreboard",
     [](AchievementsEventsTest& t) {
       // The title comes from the board and the figures from the scoreboard: 120, 150, 2 and 10
       // give "Your Score: 120 (Best: 150)" and "2 of 10". The loop does not put m_scoreboard
       // back, so later cases see these values.
       t.m_scoreboard.leaderboard_id = 9;
       std::strcpy(t.m_scoreboard.submitted_score, "120");
       std::strcpy(t.m_scoreboard.best_score, "150");
       t.m_scoreboard.new_rank = 2;
       t.m_scoreboard.num_entries = 10;
     },
     RCClient::EVENT_LEADERBOARD_SCOREBOARD,
     {{"leaderboard_9", 4.0f, "Run", "Your Score: 120 (Best: 150)\nLeaderboard Position: 2 of 10", icon}}, {}},
    {"mastered", {}, RCClient::EVENT_GAME_COMPLETED,
     {{"achievement_mastery", 20.0f, "Mastered Events Game", "2 achievements, 10 points", icon}}, {}},
    {"mastered, notifications off", [](AchievementsEventsTest&) { g_settings.achievements_notifications = false; },
     RCClient::EVENT_GAME_COMPLETED, {}, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // All cases share one client and one fixture, so whatever a setup may change is saved here and
    // put back at the end of the round. If an ASSERT leaves the loop early, TearDown still
    // restores g_settings.
    const Settings saved = g_settings;
    const RCClient::Achievement cheevo = m_cheevo;
    const RCClient::Leaderboard board = m_board;
    if (c.setup)
      c.setup(*this);
    Raise(c.type);
    const FullscreenRecord record = TakeFullscreenRecord();
    // Fatal on purpose of indexing: the loop below reads both lists by the same index.
    ASSERT_EQ(record.notifications.size(), c.notifications.size());
    for (size_t i = 0; i < c.notifications.size(); i++)
    {
      const Notification& got = record.notifications[i];
      const Notification& want = c.notifications[i];
      EXPECT_EQ(got.key, want.key);
      EXPECT_EQ(got.duration, want.duration);
      EXPECT_EQ(got.title, want.title);
      EXPECT_EQ(got.text, want.text);
      EXPECT_EQ(got.image_path, want.image_path);
    }
    EXPECT_EQ(record.sounds, c.sounds);
    EXPECT_TRUE(record.toasts.empty());
    g_settings = saved;
    m_cheevo = cheevo;
    m_board = board;
    // These modes live in the client, outside the copies saved above. Left on, hardcore would add
    // "(Submitting)" to the softcore case that follows the hardcore one.
    RCClient::SetSpectatorModeEnabled(Achievements::s_state.client, false);
    RCClient::SetHardcoreEnabled(Achievements::s_state.client, false);
  }
  // The log is not drained between cases, so these lines may come from any of them.
  EXPECT_TRUE(m_log.Contains("Achievement Held (7) for game 70 unlocked"));
  EXPECT_TRUE(m_log.Contains("Leaderboard 9 (Run) submitted"));
  EXPECT_TRUE(m_log.Contains("Leaderboard 9 scoreboard rank 2 of 10"));
  EXPECT_TRUE(m_log.Contains("Game 70 complete"));
}

TEST_F(AchievementsEventsTest, ConnectionEventsShowToastsAndMessages)
{
  Raise(RCClient::EVENT_DISCONNECTED);
  Raise(RCClient::EVENT_RECONNECTED);
  // Both events are raised before the one drain, so the indices also check the order of the
  // toasts.
  const std::vector<Toast> toasts = TakeFullscreenRecord().toasts;
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts[0].title, "Achievements Disconnected");
  EXPECT_EQ(toasts[0].message, "An unlock request could not be completed. We will keep retrying to submit this request.");
  EXPECT_EQ(toasts[0].duration, 15.0f);
  EXPECT_EQ(toasts[1].title, "Achievements Reconnected");
  EXPECT_EQ(toasts[1].message, "All pending unlock requests have completed.");
  EXPECT_EQ(toasts[1].duration, 5.0f);

  // Drops earlier messages so that the count of two below covers the server errors alone.
  m_osd.TakeMessages();
  // The first string is the error text and the second the request name; each falls back to
  // "UNKNOWN" when null.
  const RCClient::ServerError nameless = {nullptr, nullptr, -1, 0};
  const RCClient::ServerError named = {"Bad things", "awardachievement", -1, 7};
  for (const RCClient::ServerError* error : {&nameless, &named})
  {
    m_error = error;
    Raise(RCClient::EVENT_SERVER_ERROR);
  }
  const auto messages = m_osd.TakeMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].key, "");
  EXPECT_EQ(messages[0].message, "Server error in UNKNOWN:\nUNKNOWN");
  EXPECT_EQ(messages[0].duration_seconds, 15.0f);
  EXPECT_EQ(messages[1].message, "Server error in awardachievement:\nBad things");
  EXPECT_TRUE(m_log.Contains("Server error in UNKNOWN:\nUNKNOWN"));

  // m_error still points at the named error here, which stays alive until the test ends.
  Raise(99);
  EXPECT_TRUE(m_log.Contains("Unhandled event: 99"));
  Raise(RCClient::EVENT_RESET);
  EXPECT_TRUE(m_log.Contains("Resetting runtime due to reset event"));
}

TEST_F(AchievementsEventsTest, IndicatorEventsKeepTheOverlayRecords)
{
  // Must be a reference: the handler changes the global state, and a copy would miss each later
  // event.
  auto& state = Achievements::s_state;
  // Challenge indicators: one per achievement.
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW);
  // Showing the same achievement twice must leave one record.
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW);
  ASSERT_EQ(state.active_challenge_indicators.size(), 1u);
  EXPECT_EQ(state.active_challenge_indicators[0].badge_path, Badge("badge_777.png"));
  EXPECT_TRUE(state.active_challenge_indicators[0].active);
  Raise(RCClient::EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE);
  // Hiding clears the active flag but keeps the record, so index 0 is still valid.
  EXPECT_FALSE(state.active_challenge_indicators[0].active);

  // Progress: an update without an indicator shows nothing; a shown one takes the new achievement.
  Raise(RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_UPDATE);
  EXPECT_FALSE(state.active_progress_indicator.has_value());
  Raise(RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW);
  ASSERT_TRUE(state.active_progress_indicator.has_value());
  EXPECT_EQ(state.active_progress_indicator->badge_path, Badge("badge_777.png"));
  Raise(RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE);
  // The optional stays filled after a hide; only its flag changes.
  EXPECT_FALSE(state.active_progress_indicator->active);
  // Built by hand because Raise always passes m_cheevo. The update needs only the achievement, so
  // the other pointers are null.
  Event update = {RCClient::EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_UPDATE, &m_other, nullptr, nullptr, nullptr, nullptr};
  Achievements::ClientEventHandler(&update, state.client);
  // Compares addresses: the indicator keeps a pointer to the achievement, not a copy, so the
  // achievement must outlive it.
  EXPECT_EQ(state.active_progress_indicator->achievement, &m_other);
  // The update changes the achievement but keeps the path set by the show, so 777 is expected
  // although m_other names 888. It also makes the hidden indicator active again.
  EXPECT_EQ(state.active_progress_indicator->badge_path, Badge("badge_777.png"));
  EXPECT_TRUE(state.active_progress_indicator->active);
  EXPECT_TRUE(m_log.Contains("Showing progress indicator: 7 (Held): 2/4"));

  // Trackers: a second show of an id adds a record; hide and update act on the first.
  m_tracker.id = 3;
  // Shows id 3 twice, giving the records "A" and "B". The update then turns "A" into "C" and the
  // hide deactivates that same record, leaving "B" active.
  for (const char* text : {"A", "B"})
  {
    std::strcpy(m_tracker.display, text);
    Raise(RCClient::EVENT_LEADERBOARD_TRACKER_SHOW);
  }
  std::strcpy(m_tracker.display, "C");
  Raise(RCClient::EVENT_LEADERBOARD_TRACKER_UPDATE);
  Raise(RCClient::EVENT_LEADERBOARD_TRACKER_HIDE);
  ASSERT_EQ(state.active_leaderboard_trackers.size(), 2u);
  EXPECT_EQ(state.active_leaderboard_trackers[0].text, "C");
  EXPECT_FALSE(state.active_leaderboard_trackers[0].active);
  // The shared display buffer holds "C" by now, so "B" can survive only if the record has its own
  // copy of the text.
  EXPECT_EQ(state.active_leaderboard_trackers[1].text, "B");
  EXPECT_TRUE(state.active_leaderboard_trackers[1].active);
  // Nothing was drained since SetUp, so this covers each event of the test.
  EXPECT_TRUE(TakeFullscreenRecord().notifications.empty());
}

} // namespace
