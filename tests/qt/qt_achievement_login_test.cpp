// The achievements login dialog over a recording double of the emulation thread and the
// achievements client: the button's rule, failed and successful logins with their questions, the
// token-invalid cancel, and a dialog closed while its login runs.
#include "qt_settings_fixture.h"
#include "qt_test_support.h"

#include "qt/achievementlogindialog.h"
#include "qt/achievementsettingswidget.h"
#include "qt/graphicssettingswidget.h"
#include "qt/mainwindow.h"
#include "qt/qthost_services.h"
#include "qt/settingswindow.h"

#include "core/settings.h"

#include "common/error.h"

#include "support/fake_achievements_server.h"
// The settings window's graphics page lists the capture codecs, which loads FFmpeg.
#include "support/leak_check_before_unload.h"
#include "support/log_recorder.h"

#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <ranges>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Runs the posted work on a thread of its own, as the emulation thread would, and records every
// call. A login answers with `login_error` (empty: success) and can be held until released.
class RecordingLoginClient final : public AchievementLoginClient
{
public:
  RecordingLoginClient()
  {
    m_thread.start();
    // Functions posted to m_context run on the thread that the object belongs to, so moving it is
    // what sends the work to m_thread. The QThread object itself stays with the thread that
    // created it.
    m_context.moveToThread(&m_thread);
  }
  ~RecordingLoginClient() override
  {
    // Release comes first. A login still waiting on m_cv would keep the thread from getting back
    // to its event loop, so quit would have no effect and wait would not return.
    Release();
    m_thread.quit();
    m_thread.wait();
  }

  // Returns once everything posted so far has run.
  void Flush()
  {
    // Calls queued to one object run in the order they were posted, so this empty one runs after
    // all earlier ones. Calling it from m_thread, or while a login is held, would deadlock.
    QMetaObject::invokeMethod(&m_context, []() {}, Qt::BlockingQueuedConnection);
  }
  void Hold()
  {
    std::unique_lock lock(m_mutex);
    m_held = true;
  }
  void Release()
  {
    {
      std::unique_lock lock(m_mutex);
      m_held = false;
    }
    // Notified after the lock is gone, so the woken login does not have to wait for the mutex at
    // once.
    m_cv.notify_all();
  }
  bool LoginStarted()
  {
    // True once the worker is inside Login, even if the login is being held there.
    std::unique_lock lock(m_mutex);
    return m_login_started;
  }
  std::vector<std::string> Calls()
  {
    std::unique_lock lock(m_mutex);
    return m_calls;
  }

  // The answers below are set by the test before it triggers the work that reads them. They are
  // written without m_mutex, so they must not be changed while a login is running.
  std::string login_error;
  // The login goes to the achievements client itself.
  bool real_login = false;
  bool machine_running = true;
  bool active = true;
  bool active_game = false;
  bool hardcore_active = true;

  void RunOnEmuThread(std::function<void()> function) override
  {
    // Queued even when the caller is already on that thread: the caller always goes on before the
    // function runs. The function is moved in, so it may own what it captures.
    QMetaObject::invokeMethod(&m_context, std::move(function), Qt::QueuedConnection);
  }
  void ApplySettings() override { Record("ApplySettings"); }
  void ResetSystem() override { Record("ResetSystem"); }
  bool HasActiveGameLocked() override { return active_game; }

  bool Login(const char* username, const char* password, Error* error) override
  {
    // Fails if the dialog calls the login directly from the interface thread instead of posting it
    // through RunOnEmuThread.
    EXPECT_EQ(QThread::currentThread(), &m_thread);
    // Record locks m_mutex itself, so it has to come before the lock below; the mutex is not
    // recursive.
    Record(fmt::format("Login {} {}", username, password));
    std::unique_lock lock(m_mutex);
    m_login_started = true;
    // Waiting gives up the mutex, so LoginStarted, Calls and Release still work while the login is
    // held. When it is not held, the condition is already true and nothing waits.
    m_cv.wait(lock, [this]() { return !m_held; });
    if (real_login)
    {
      // Dropped before the real login, so that a slow request does not block a test thread that
      // asks for the calls.
      lock.unlock();
      return Achievements::Login(username, password, error);
    }
    if (login_error.empty())
      return true;
    Error::SetStringView(error, login_error);
    return false;
  }
  bool IsMachineRunningOrPaused() override { return machine_running; }
  bool IsActive() override { return active; }
  bool HasActiveGame() override { return active_game; }
  bool IsHardcoreModeActive() override { return hardcore_active; }
  void SetHardcoreMode(bool enabled, bool force_display_message) override
  {
    Record(fmt::format("SetHardcoreMode {} {}", enabled, force_display_message));
  }

private:
  void Record(std::string call)
  {
    // Called from the worker as well as from other threads, hence the lock; Calls returns a copy
    // for the same reason.
    std::unique_lock lock(m_mutex);
    m_calls.push_back(std::move(call));
  }

  QThread m_thread;
  // Has no behaviour of its own: only the thread it belongs to matters.
  QObject m_context;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_held = false;
  bool m_login_started = false;
  std::vector<std::string> m_calls;
};

// Distinctive enough that a match in a log line or a setting can only be the password itself.
constexpr const char* PASSWORD = "hunter2-secret";

// The dialog is built on first use by Dialog(), which the widget helpers go through. A test can
// therefore choose the client, the settings and the login reason first, and get a new dialog by
// resetting m_dialog.
class AchievementLoginDialogTest : public SettingsFixture
{
protected:
  void SetUp() override
  {
    SettingsFixture::SetUp();
    ASSERT_TRUE(UseProgramIcons(VORLAX_QT_RCC_PATH));
    AchievementLoginClient::Set(&m_client);
    m_saved_machine_exists = MainWindow::s_machine_exists;
    // Leaves no save pending, so a later IsSettingsSavePending speaks only for changes made by the
    // test.
    QtHost::SaveSettings();
  }

  void TearDown() override
  {
    // The order matters. The dialog goes first, then the worker finishes what was posted, then
    // answers sent back to this thread are delivered, all while the recording client is still
    // installed.
    m_dialog.reset();
    m_client.Flush();
    QCoreApplication::processEvents();
    AchievementLoginClient::Set(nullptr);
    MainWindow::s_machine_exists = m_saved_machine_exists;
    QtHost::SaveSettings();
    SettingsFixture::TearDown();
  }

  // The reason counts only when this call builds the dialog; an existing one is returned as it is,
  // even after it was closed.
  AchievementLoginDialog& Dialog(Achievements::LoginRequestReason reason = Achievements::LoginRequestReason::UserInitiated)
  {
    if (!m_dialog)
    {
      m_dialog = std::make_unique<AchievementLoginDialog>(nullptr, reason);
      m_dialog->show();
    }
    return *m_dialog;
  }

  template<typename T>
  T* Child(const char* name)
  {
    return FindNamedChild<T>(&Dialog(), name);
  }

  QPushButton* LoginButton()
  {
    for (QAbstractButton* button : Child<QDialogButtonBox>("buttonBox")->buttons())
    {
      // The button carries its own text and is no standard button to look up, so it is found by
      // its accept role.
      if (Child<QDialogButtonBox>("buttonBox")->buttonRole(button) == QDialogButtonBox::AcceptRole)
        return static_cast<QPushButton*>(button);
    }
    ADD_FAILURE() << "no login button";
    return nullptr;
  }
  QPushButton* CancelButton() { return Child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel); }
  QString Status() { return Child<QLabel>("status")->text(); }

  void Fill(const char* user, const char* password)
  {
    Child<QLineEdit>("userName")->setText(QString::fromLatin1(user));
    Child<QLineEdit>("password")->setText(QString::fromLatin1(password));
  }

  // Logs in with "player" and PASSWORD and waits for the answer to arrive.
  void LogIn()
  {
    Fill("player", PASSWORD);
    LoginButton()->click();
    // Checked straight after the click: the login runs on the other thread, and its answer reaches
    // the dialog only when events are processed, which WaitFor does.
    EXPECT_EQ(Status(), QStringLiteral("Logging in..."));
    // A failure changes the status text and a success hides the dialog, so either one ends the
    // wait.
    ASSERT_TRUE(WaitFor([&]() { return Status() != QStringLiteral("Logging in...") || !Dialog().isVisible(); }));
  }

  void SetFlags(bool enabled, bool hardcore)
  {
    // Writes the stored values directly, without applying them or asking for a save.
    m_base->SetBoolValue("Cheevos", "Enabled", enabled);
    m_base->SetBoolValue("Cheevos", "ChallengeMode", hardcore);
  }

  std::vector<QString> Titles() const
  {
    std::vector<QString> titles;
    for (const QtDialogs::Request& request : m_dialogs.Requests())
      titles.push_back(request.title);
    return titles;
  }

  RecordingLoginClient m_client;
  DialogQueue m_dialogs;
  std::unique_ptr<AchievementLoginDialog> m_dialog;
  bool m_saved_machine_exists = false;
};

TEST_F(AchievementLoginDialogTest, LoginNeedsBothFields)
{
  EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("RetroAchievements Login"));
  EXPECT_EQ(Status(), QStringLiteral("Ready..."));
  EXPECT_EQ(Child<QLineEdit>("password")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(LoginButton()->text(), QStringLiteral("&Login"));
  EXPECT_FALSE(Child<QLabel>("label")->pixmap().isNull());
  EXPECT_THAT(Child<QLabel>("instructionText")->text().toStdString(),
              HasSubstr("Your password will not be saved in Vorlax, an access token will be generated and used "
                        "instead."));

  struct Case
  {
    const char* user;
    const char* password;
    bool enabled;
  };
  // The last row repeats the second after the button was enabled, so emptying a field has to
  // disable it again and not just leave it disabled at the start.
  const Case cases[] = {{"", "", false}, {"player", "", false}, {"", "pw", false}, {"player", "pw", true},
                        {"player", "", false}};
  for (const Case& c : cases)
  {
    Fill(c.user, c.password);
    EXPECT_EQ(LoginButton()->isEnabled(), c.enabled) << c.user << "/" << c.password;
  }
}

TEST_F(AchievementLoginDialogTest, TokenInvalidInstructions)
{
  // This has to be the first call of Dialog in the test, or the reason would be ignored.
  const QString text = Dialog(Achievements::LoginRequestReason::TokenInvalid)
                         .findChild<QLabel*>(QStringLiteral("instructionText"))
                         ->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("<strong>Your RetroAchievements login token is no longer valid.</strong>")))
    << text.toStdString();
}

TEST_F(AchievementLoginDialogTest, FailedLoginShowsTheServiceTextAndAllowsAnotherTry)
{
  m_client.login_error = "Invalid username/password combination. Please try again.";
  TestSupport::LogRecorder log;
  LogIn();

  ASSERT_EQ(m_dialogs.Requests().size(), 1u);
  EXPECT_EQ(m_dialogs.Requests()[0].kind, QtDialogs::Kind::Critical);
  EXPECT_EQ(m_dialogs.Requests()[0].title, QStringLiteral("Login Error"));
  EXPECT_EQ(m_dialogs.Requests()[0].text,
            QStringLiteral("Login failed.\nError: Invalid username/password combination. Please try again.\n\n"
                           "Please check your username and password, and try again."));
  EXPECT_EQ(Status(), QStringLiteral("Login failed."));
  EXPECT_TRUE(Dialog().isVisible());
  EXPECT_TRUE(Child<QLineEdit>("userName")->isEnabled());
  EXPECT_TRUE(Child<QLineEdit>("password")->isEnabled());
  EXPECT_TRUE(CancelButton()->isEnabled());
  EXPECT_TRUE(LoginButton()->isEnabled());
  // The key was absent before, and a failed login must not create it, not even as "false".
  EXPECT_FALSE(BaseValue("Cheevos", "Enabled").has_value());

  // The password went to the login, once, and to no log line.
  EXPECT_THAT(m_client.Calls(), ElementsAre(fmt::format("Login player {}", PASSWORD)));
  // Read after the answer arrived, so it covers the whole course of the failed login.
  EXPECT_EQ(log.CountContaining(PASSWORD), 0u);
}

// The achievements client's own login against a fake service: the token is stored, the password
// reaches no log line and no setting.
TEST_F(AchievementLoginDialogTest, PasswordStaysOutOfLogsAndSettings)
{
  TestSupport::FakeAchievementsServer server;
  TestSupport::FakeAchievementsServer::UserDef user;
  user.password = PASSWORD;
  user.token = "token-4711";
  server.AddUser("player", user);
  // Sends the client to the fake server instead of the public service, so it has to be set before
  // the first login.
  m_base->SetStringValue("Cheevos", "Host", server.Host().c_str());
  // With both switches on, a successful login asks no questions, and none are answered in this
  // test.
  SetFlags(true, true);
  const bool saved_enabled = g_settings.achievements_enabled;
  // Changed only in the loaded settings while the stored value stays on. The old value is restored
  // at the end, because g_settings is shared with other tests.
  g_settings.achievements_enabled = false;
  m_client.real_login = true;

  TestSupport::LogRecorder log;
  // A failed login handles a password too, so this one has a text of its own to search the log
  // for.
  Fill("wrong", "not-it");
  LoginButton()->click();
  ASSERT_TRUE(WaitFor([&]() { return Status() == QStringLiteral("Login failed."); }));
  // The same dialog is used again: its status has to go from "Login failed." back to "Logging
  // in..." on the click.
  LogIn();
  m_client.Flush();
  EXPECT_FALSE(Dialog().isVisible());
  EXPECT_EQ(Dialog().result(), QDialog::Accepted);
  EXPECT_EQ(BaseValue("Cheevos", "Token"), "token-4711");
  EXPECT_EQ(log.CountContaining(PASSWORD), 0u);
  EXPECT_EQ(log.CountContaining("not-it"), 0u);
  // Looks through the values of the whole section, so a password stored under an unexpected key is
  // found as well.
  for (const std::string& value : m_base->GetKeyValueList("Cheevos") | std::views::values)
    EXPECT_EQ(value.find(PASSWORD), std::string::npos) << value;
  g_settings.achievements_enabled = saved_enabled;
}

TEST_F(AchievementLoginDialogTest, SuccessAsksOnlyWhatIsOff)
{
  const QString enable = QStringLiteral("Enable Achievements");
  const QString hardcore = QStringLiteral("Enable Hardcore Mode");
  const QString reset = QStringLiteral("Reset System");
  using B = QMessageBox::StandardButton;
  struct Case
  {
    const char* name;
    bool enabled, hardcore_on, active_game;
    std::vector<B> answers;
    std::vector<QString> asked;
    bool enabled_after, hardcore_after;
    std::vector<std::string> calls; // after the login
  };
  // Each Yes to a switch applies the settings once, so two of them give two ApplySettings calls.
  // The reset is asked only when hardcore mode was just turned on with a game active, and a No
  // there still keeps the mode on.
  const Case cases[] = {
    {"both on", true, true, false, {}, {}, true, true, {}},
    {"tracking No still asks hardcore", false, false, false, {B::No, B::No}, {enable, hardcore}, false, false, {}},
    {"both Yes, no game: no reset question", false, false, false, {B::Yes, B::Yes}, {enable, hardcore}, true, true,
     {"ApplySettings", "ApplySettings"}},
    {"hardcore Yes with a game, reset Yes", true, false, true, {B::Yes, B::Yes}, {hardcore, reset}, true, true,
     {"ApplySettings", "ResetSystem"}},
    {"hardcore Yes with a game, reset No", true, false, true, {B::Yes, B::No}, {hardcore, reset}, true, true,
     {"ApplySettings"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A queue for this case alone, so that neither answers nor requests carry over from one row to
    // the next.
    DialogQueue dialogs;
    for (B answer : c.answers)
      dialogs.PushButton(answer);
    SetFlags(c.enabled, c.hardcore_on);
    RecordingLoginClient client;
    client.active_game = c.active_game;
    AchievementLoginClient::Set(&client);
    m_dialog.reset();
    // Clears the pending state left by the row before, which the check after the login depends on.
    QtHost::SaveSettings();

    Fill("player", PASSWORD);
    LoginButton()->click();
    // An accepted dialog is hidden but not destroyed, so Dialog() still returns the same object
    // and its result can be read below.
    ASSERT_TRUE(WaitFor([&]() { return !Dialog().isVisible(); }));
    EXPECT_EQ(Dialog().result(), QDialog::Accepted);

    std::vector<QString> asked;
    for (const QtDialogs::Request& request : dialogs.Requests())
    {
      asked.push_back(request.title);
      EXPECT_EQ(request.kind, QtDialogs::Kind::Question);
      EXPECT_EQ(request.parent, &Dialog());
      EXPECT_EQ(request.default_button, QMessageBox::NoButton);
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(BaseValue("Cheevos", "Enabled"), c.enabled_after ? "true" : "false");
    EXPECT_EQ(BaseValue("Cheevos", "ChallengeMode"), c.hardcore_after ? "true" : "false");
    // A save is due exactly when some switch was changed, and those are the rows with calls after
    // the login.
    EXPECT_EQ(QtHost::IsSettingsSavePending(), !c.calls.empty());
    std::vector<std::string> calls = client.Calls();
    ASSERT_FALSE(calls.empty());
    // The first call is the login itself, which the table leaves out.
    calls.erase(calls.begin());
    EXPECT_EQ(calls, c.calls);
    // The dialog goes while this row's client still exists, and the fixture's client is back in
    // place before the local one is destroyed.
    m_dialog.reset();
    AchievementLoginClient::Set(&m_client);
  }
}

// The Achievements page shows what the login dialog switched on: the one its own button opens, answered
// Yes to tracking, hardcore mode and the reset, and the one the main window opens while the settings
// window is closed, seen when it is shown again.
TEST_F(AchievementLoginDialogTest, AchievementsPageShowsTheSwitchesTheLoginTurnedOn)
{
  SetFlags(false, false);
  // With a game active, turning hardcore mode on leads to the third question, the reset.
  m_client.active_game = true;
  // The window's graphics page lists no adapters: no graphics driver is loaded for it.
  GraphicsSettingsWidget::setAdapterListSource([](RenderAPI) { return GPUDevice::AdapterInfoList(); });
  SettingsWindow window;
  window.setCategory("Achievements");
  window.show();
  AchievementSettingsWidget* page = window.findChild<AchievementSettingsWidget*>();
  ASSERT_NE(page, nullptr);
  QCheckBox* enabled = FindNamedChild<QCheckBox>(page, "Enabled");
  QCheckBox* hardcore = FindNamedChild<QCheckBox>(page, "ChallengeMode");
  ASSERT_TRUE(enabled && hardcore);
  ASSERT_FALSE(enabled->isChecked());
  ASSERT_FALSE(hardcore->isChecked());

  {
    DialogQueue dialogs;
    for (int i = 0; i < 3; i++)
      dialogs.PushButton(QMessageBox::Yes);
    // The page's dialog runs modally: it is filled in from inside its own event loop.
    QTimer::singleShot(0, [this]() {
      // The page builds its own dialog, so it is found as the active modal widget; the fixture's
      // Dialog() would create a different one.
      auto* login = qobject_cast<AchievementLoginDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(login, nullptr);
      FindNamedChild<QLineEdit>(login, "userName")->setText(QStringLiteral("player"));
      FindNamedChild<QLineEdit>(login, "password")->setText(QString::fromLatin1(PASSWORD));
      QDialogButtonBox* buttons = FindNamedChild<QDialogButtonBox>(login, "buttonBox");
      for (QAbstractButton* button : buttons->buttons())
      {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
          button->click();
      }
    });
    // Returns only after the modal dialog has finished, so the requests are complete when they are
    // read below.
    FindNamedChild<QPushButton>(page, "loginButton")->click();
    std::vector<QString> asked;
    for (const QtDialogs::Request& request : dialogs.Requests())
      asked.push_back(request.title);
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("Enable Achievements"), QStringLiteral("Enable Hardcore Mode"),
                                           QStringLiteral("Reset System")}));
  }
  EXPECT_EQ(BaseValue("Cheevos", "ChallengeMode"), "true");
  EXPECT_TRUE(enabled->isChecked());
  EXPECT_TRUE(hardcore->isChecked());
  EXPECT_TRUE(hardcore->isEnabled());
  // Work posted by the dialog may still be waiting on the client's thread, so the calls are read
  // only after it has run.
  m_client.Flush();
  EXPECT_THAT(m_client.Calls(), ElementsAre(HasSubstr("Login player"), "ApplySettings", "ApplySettings", "ResetSystem"));

  // Closed; hardcore switched off and on again from the main window's dialog.
  window.hide();
  SetFlags(true, false);
  {
    DialogQueue dialogs;
    // Tracking is on this time and is not asked about: the Yes goes to hardcore mode and the No to
    // the reset.
    dialogs.PushButton(QMessageBox::Yes);
    dialogs.PushButton(QMessageBox::No);
    LogIn();
    ASSERT_FALSE(Dialog().isVisible());
  }
  EXPECT_EQ(BaseValue("Cheevos", "ChallengeMode"), "true");
  // The value changed while the window was hidden, so showing it has to read the settings again.
  window.show();
  EXPECT_TRUE(hardcore->isChecked());
  window.hide();
  SetFlags(true, false);
  window.show();
  EXPECT_FALSE(hardcore->isChecked());
  // Shown again without a change: nothing is written back.
  EXPECT_EQ(BaseValue("Cheevos", "ChallengeMode"), "false");
  // The source is static and would otherwise stay in place for later tests.
  GraphicsSettingsWidget::setAdapterListSource(nullptr);
}

TEST_F(AchievementLoginDialogTest, TokenInvalidCancelLeavesHardcoreOnlyWithoutAGame)
{
  struct Case
  {
    const char* name;
    Achievements::LoginRequestReason reason;
    bool machine_exists, running, active, active_game, hardcore;
    bool turned_off;
  };
  using R = Achievements::LoginRequestReason;
  // The first row meets every condition for leaving hardcore mode. Each later row breaks one of
  // them, the machine row through both of its machine fields, and that alone has to keep the mode
  // as it is.
  const Case cases[] = {
    {"token invalid, running, no game", R::TokenInvalid, true, true, true, false, true, true},
    {"ordinary login", R::UserInitiated, true, true, true, false, true, false},
    {"no machine", R::TokenInvalid, false, false, true, false, true, false},
    {"game loaded", R::TokenInvalid, true, true, true, true, true, false},
    {"no client", R::TokenInvalid, true, true, false, false, true, false},
    {"hardcore off", R::TokenInvalid, true, true, true, false, false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A static of the main window, put back by TearDown.
    MainWindow::s_machine_exists = c.machine_exists;
    RecordingLoginClient client;
    client.machine_running = c.running;
    client.active = c.active;
    client.active_game = c.active_game;
    client.hardcore_active = c.hardcore;
    AchievementLoginClient::Set(&client);
    m_dialog.reset();
    Dialog(c.reason);
    CancelButton()->click();
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(Dialog().result(), QDialog::Rejected);
    // The dialog is already closed while the posted work may still be queued. Without the wait,
    // the rows that expect no call could pass before a wrong one was recorded.
    client.Flush();
    // Turned off with the message forced, and nothing else called.
    EXPECT_EQ(client.Calls(),
              c.turned_off ? std::vector<std::string>{"SetHardcoreMode false true"} : std::vector<std::string>{});
    m_dialog.reset();
    AchievementLoginClient::Set(&m_client);
  }
  EXPECT_THAT(m_dialogs.Requests(), IsEmpty());
}

TEST_F(AchievementLoginDialogTest, ClosedDialogIsNeverCalledBack)
{
  SetFlags(false, false);
  // Held before the click, so the login cannot finish ahead of the steps below.
  m_client.Hold();
  Fill("player", PASSWORD);
  LoginButton()->click();
  // The worker is now inside Login, so the dialog is destroyed during the call and not before it
  // began.
  ASSERT_TRUE(WaitFor([&]() { return m_client.LoginStarted(); }));

  // Only the buttons are disabled: Escape still closes the dialog, and its owner destroys it.
  EXPECT_FALSE(CancelButton()->isEnabled());
  QTest::keyClick(&Dialog(), Qt::Key_Escape);
  EXPECT_FALSE(Dialog().isVisible());
  m_dialog.reset();

  // The login now succeeds with its dialog gone. Flush waits for the worker to finish, and the
  // event rounds then deliver what it sent back to this thread; the second round covers an event
  // that was posted while the first one ran.
  m_client.Release();
  m_client.Flush();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_THAT(m_dialogs.Requests(), IsEmpty());
  // The login succeeded, yet without a dialog no question is asked, so both switches keep their
  // values and no save is due.
  EXPECT_EQ(BaseValue("Cheevos", "Enabled"), "false");
  EXPECT_EQ(BaseValue("Cheevos", "ChallengeMode"), "false");
  EXPECT_FALSE(QtHost::IsSettingsSavePending());
  EXPECT_THAT(m_client.Calls(), ElementsAre(fmt::format("Login player {}", PASSWORD)));
}

} // namespace
