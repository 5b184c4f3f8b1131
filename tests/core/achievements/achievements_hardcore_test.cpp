/*
 * Checks when hardcore mode goes on or off and what each change sets off. The first test walks a
 * table of login, loading and boot states through ResetHardcoreMode; the others switch the mode
 * directly or through the asynchronous and blocking confirmations. Effects are read from three
 * places: host signals recorded as strings, the number of tasks posted to the emulation thread,
 * and the recorded interface. These are drained before a step wherever earlier calls could have
 * left something in them.
 */
#include "achievements_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace AchievementsTest;

// Adds nothing to the fixture, whose SetUp starts no client, so each test calls Initialize itself,
// after choosing settings and credentials.
class AchievementsHardcoreTest : public AchievementsFixture
{
};

// Pending means that the request was sent but the server holds back its answer.
enum class Login
{
  Out,
  Pending,
  In,
};

TEST_F(AchievementsHardcoreTest, ResetFollowsTheTransitionTable)
{
  struct Case
  {
    const char* name;
    // Whether hardcore is on just before the reset; `after` is the mode expected once it returns,
    // and `challenge` is the user's setting.
    bool before;
    bool challenge;
    Login login;
    bool load_pending;
    bool has_leaderboards;
    bool booting;
    bool after;
  };
  // The rows fit one rule: hardcore needs the setting, a login that is done or under way, and
  // either a boot, a pending game load or a game with leaderboards. For example, "reset, load
  // pending" has the setting, a login and a load, so it turns on, while "boot logged out" fails
  // for want of a login.
  const Case cases[] = {
    {"boot logged in", false, true, Login::In, false, false, true, true},
    {"boot logged out, nothing pending", false, true, Login::Out, false, false, true, false},
    {"boot while logging in", false, true, Login::Pending, false, false, true, true},
    {"reset, game without achievements or leaderboards", false, true, Login::In, false, false, false, false},
    {"reset, game with leaderboards", false, true, Login::In, false, true, false, true},
    {"reset, load pending", false, true, Login::In, true, false, false, true},
    {"wish dropped", true, false, Login::In, false, true, false, false},
    {"not wished", false, false, Login::In, false, true, true, false},
    {"already on", true, true, Login::In, false, true, false, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SetChallengeMode(c.challenge);
    std::string disc;
    if (c.load_pending)
      disc = AddDisc({50, "Pending", "", {{1, "One", "0xH0001=1"}}, {}});
    if (c.login == Login::Pending)
      m_server.Hold("login");
    if (c.login == Login::Out)
    {
      // The settings layer outlives the round, so the token stored by an earlier logged-in case
      // has to be cleared.
      m_settings.SetStringValue("Cheevos", "Token", "");
      ASSERT_TRUE(Achievements::Initialize());
    }
    else if (c.login == Login::Pending)
    {
      StoreCredentials();
      ASSERT_TRUE(Achievements::Initialize());
      // Proves that the login is still open; otherwise this row would test the same state as a
      // finished one.
      ASSERT_NE(Achievements::s_state.login_request, nullptr);
    }
    else
    {
      StartLoggedIn();
    }
    if (c.load_pending)
    {
      // Holding the reply keeps the load request open. LoadDisc would not do here, since it waits
      // for that request to finish.
      m_server.Hold("gameid");
      Achievements::IdentifyGame(disc, m_image.get());
      ASSERT_NE(Achievements::s_state.load_game_request, nullptr);
    }
    // Written straight into the state, so the row needs no loaded game that really has
    // leaderboards.
    Achievements::s_state.has_leaderboards = c.has_leaderboards;
    // Nothing is done for false: Initialize leaves the mode off even when the setting asks for it.
    if (c.before)
      Achievements::SetHardcoreMode(true, false);
    // Starting up and switching on leave tasks and signals behind; they are dropped so that the
    // checks below count only what the reset causes.
    TestSupport::RunPostedEmuThreadTasks();
    TestSupport::TakeAchievementsNotifications();
    TakeFullscreenRecord();

    const bool changed = c.before != c.after;
    // The return value tells whether the mode changed, not whether it is on: "already on" expects
    // false.
    EXPECT_EQ(Achievements::ResetHardcoreMode(c.booting), changed);
    EXPECT_EQ(Achievements::IsHardcoreModeActive(), c.after);
    EXPECT_EQ(RCClient::GetHardcoreEnabled(Achievements::s_state.client), c.after);
    // The signal with every change; the settings are re-applied when the mode goes.
    const std::vector<std::string> expected_signals =
      changed ? std::vector<std::string>{fmt::format("HardcoreModeChanged({})", c.after ? 1 : 0)} :
                std::vector<std::string>{};
    EXPECT_EQ(TestSupport::TakeAchievementsNotifications(), expected_signals);
    // Only "wish dropped" goes from on to off, so it alone expects one task; switching on posts
    // none.
    EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), (changed && !c.after) ? 1u : 0u);
    // No machine runs: never a toast.
    EXPECT_TRUE(TakeFullscreenRecord().toasts.empty());

    // Both are released whether held or not. A login still held would keep the next case's
    // StartLoggedIn from completing.
    m_server.Release("login");
    m_server.Release("gameid");
    // Each round calls Initialize anew, so the client is shut down here rather than left to
    // TearDown.
    StopClient();
    EXPECT_FALSE(Achievements::IsHardcoreModeActive());
  }
}

TEST_F(AchievementsHardcoreTest, SameValueDoesNothingAndSwitchingOffReappliesSettings)
{
  SetChallengeMode(true);
  ASSERT_TRUE(Achievements::Initialize());
  // The mode is already off although the setting asks for hardcore, so this call must leave no
  // signal and no task.
  Achievements::SetHardcoreMode(false, true);
  EXPECT_TRUE(TestSupport::TakeAchievementsNotifications().empty());
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 0u);

  Achievements::SetHardcoreMode(true, true);
  EXPECT_EQ(TestSupport::TakeAchievementsNotifications(), std::vector<std::string>{"HardcoreModeChanged(1)"});
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 0u);
  // Repeats the value in force; the signal belongs to a change, not to the call.
  Achievements::SetHardcoreMode(true, true);
  EXPECT_TRUE(TestSupport::TakeAchievementsNotifications().empty());

  // Off with no machine: no toast, but the signal and the settings' re-application.
  Achievements::SetHardcoreMode(false, true);
  EXPECT_EQ(TestSupport::TakeAchievementsNotifications(), std::vector<std::string>{"HardcoreModeChanged(0)"});
  EXPECT_TRUE(TakeFullscreenRecord().toasts.empty());
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 1u);
  EXPECT_TRUE(Achievements::IsActive()); // the re-applied settings keep achievements on
}

// Expected text for the action name "Loading state", which the module puts into both sentences.
// The asynchronous and blocking tests share it.
const char* const LOADING_STATE_QUESTION =
  "Loading state cannot be performed while hardcore mode is active. Do you want to disable hardcore mode? "
  "Loading state will be cancelled if you select No.";

TEST_F(AchievementsHardcoreTest, AsyncConfirmationDeliversOneAnswerFromAPostedTask)
{
  ASSERT_TRUE(Achievements::Initialize());
  for (const bool answer : {false, true})
  {
    SCOPED_TRACE(answer);
    // Needed for the second round only if the first answer had turned the mode off; with "No"
    // first it is still on and the call changes nothing.
    Achievements::SetHardcoreMode(true, false);
    TakeFullscreenRecord();
    std::vector<std::pair<bool, bool>> calls; // answer, mode when called
    Achievements::ConfirmHardcoreModeDisableAsync(
      "Loading state", [&](bool yes) { calls.emplace_back(yes, Achievements::IsHardcoreModeActive()); });

    // Kept in a named variable because `dialog` refers into it until the answer is given.
    FullscreenRecord record = TakeFullscreenRecord();
    ASSERT_EQ(record.dialogs.size(), 1u);
    const Dialog& dialog = record.dialogs[0];
    EXPECT_EQ(dialog.title, "Confirm Hardcore Mode");
    EXPECT_EQ(dialog.message, LOADING_STATE_QUESTION);
    EXPECT_EQ(dialog.yes_text, "\xef\x80\x8c Yes");
    EXPECT_EQ(dialog.no_text, "\xef\x80\x8d No");
    // Plays the user's choice by calling the dialog's callback.
    dialog.answer(answer);
    EXPECT_TRUE(calls.empty()); // deferred out of the dialog's drawing
    EXPECT_TRUE(Achievements::IsHardcoreModeActive());
    TestSupport::RunPostedEmuThreadTasks();
    // The mode is settled before the caller hears the answer: "Yes" gives {true, false} and "No"
    // gives {false, true}.
    EXPECT_EQ(calls, (std::vector<std::pair<bool, bool>>{{answer, !answer}}));
    EXPECT_EQ(Achievements::IsHardcoreModeActive(), !answer);
    // A second run of the task queue shows that the answer is not delivered again.
    TestSupport::RunPostedEmuThreadTasks();
    EXPECT_EQ(calls.size(), 1u);
  }
}

TEST_F(AchievementsHardcoreTest, AsyncConfirmationWithoutInterfaceRefusesAtOnce)
{
  ASSERT_TRUE(Achievements::Initialize());
  Achievements::SetHardcoreMode(true, false);
  // Without the fullscreen interface there is nobody to ask. The base SetUp makes it available
  // again for the next test.
  SetFullscreenAvailable(false);
  m_osd.TakeMessages();
  std::vector<bool> calls;
  Achievements::ConfirmHardcoreModeDisableAsync("rewind", [&](bool yes) { calls.push_back(yes); });
  // Already answered when the call returns, unlike the dialog path, and no task is posted. The
  // caller therefore has to cope with its callback running inside the call.
  EXPECT_EQ(calls, std::vector<bool>{false});
  const auto messages = m_osd.TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].key, "");
  EXPECT_EQ(messages[0].message, "Cannot rewind while hardcode mode is active.");
  EXPECT_EQ(messages[0].duration_seconds, 10.0f);
  EXPECT_TRUE(TakeFullscreenRecord().dialogs.empty());
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 0u);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(Achievements::IsHardcoreModeActive());
}

TEST_F(AchievementsHardcoreTest, BlockingConfirmationAsksTheHost)
{
  ASSERT_TRUE(Achievements::Initialize());
  for (const bool answer : {false, true})
  {
    SCOPED_TRACE(answer);
    Achievements::SetHardcoreMode(true, false);
    TestSupport::TakeAchievementsNotifications();
    // Must be set before the call, which asks the host and returns the answer directly.
    TestSupport::SetConfirmMessageAnswer(answer);
    EXPECT_EQ(Achievements::ConfirmHardcoreModeDisable("Loading state"), answer);
    EXPECT_EQ(Achievements::IsHardcoreModeActive(), !answer);
    // The lists are compared in order, so the question has to come before the mode signal. "No"
    // expects the question alone, as the mode stays on.
    std::vector<std::string> expected = {fmt::format("ConfirmMessage(Confirm Hardcore Mode|{})", LOADING_STATE_QUESTION)};
    if (answer)
      expected.push_back("HardcoreModeChanged(0)");
    EXPECT_EQ(TestSupport::TakeAchievementsNotifications(), expected);
  }
}

} // namespace
