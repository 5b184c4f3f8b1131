// The main window at work: its actions, title and status bar follow the machine; tool windows,
// drops, shutdown and exit. The machine tests boot the test shell BIOS on a real emulation thread.
#include "qt_mainwindow_fixture.h"
#include "qt_test_support.h"

#include "qt/autoupdaterdialog.h"
#include "qt/autoupdaterdialog_p.h"
#include "qt/displaywidget.h"
#include "qt/mainwindow.h"
#include "qt/mainwindow_ui.h"
#include "qt/qtemuthread.h"
#include "qt/qthost.h"
#include "qt/savestatemenus.h"
#include "qt/settingswindow.h"

#include "support/host_notifications.h"
#include "support/leak_check_before_unload.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "core/arcade/game_list.h"
#include "core/bus.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/hotkeys.h"
#include "core/system.h"

#include "util/gpu_device.h"
#include "util/input_manager.h"

#include <filesystem>

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QHelpEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolTip>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>

namespace {

void Invoke(QObject* object, const char* slot)
{
  ASSERT_TRUE(QMetaObject::invokeMethod(object, slot, Qt::DirectConnection)) << slot;
}

class SlotsTest : public MainWindowFixture
{
protected:
  bool ToolBarHas(const char* name) { return Window().ui().toolBar->actions().contains(Action(name)); }
};

TEST_F(SlotsTest, EmulationActionsFollowStartingRunningAndHardcore)
{
  MainWindow& window = Window();
  struct Case
  {
    const char* what;
    bool starting, running, hardcore;
    // Start File, Resume, Power Off/Pause/Window Size, Cheats/dumps, debugger/scanner, states
    bool start, resume, active, cheats, debug, states;
  };
  // Without a selected game that has a resume save, Resume stays disabled; every machine supports
  // save states until the board handlers say otherwise.
  const Case cases[] = {
    {"idle", false, false, false, true, false, false, false, true, false},
    {"starting", true, false, false, false, false, false, false, true, false},
    {"running", false, true, false, false, false, true, true, true, true},
    {"running hardcore", false, true, true, false, false, true, false, false, true},
    {"idle hardcore", false, false, true, true, false, false, false, false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    window.statusBar()->showMessage(QStringLiteral("old"));
    window.updateEmulationActions(c.starting, c.running, c.hardcore);
    for (const char* name : {"actionStartFullscreenUI", "actionStartFullscreenUI2"})
      EXPECT_EQ(Action(name)->isEnabled(), c.start) << name;
    // Another set can be chosen while one runs (it asks to shut the running one down), not while one starts.
    EXPECT_EQ(Action("actionStartFile")->isEnabled(), c.start || c.active);
    EXPECT_EQ(Action("actionResumeLastState")->isEnabled(), c.resume);
    EXPECT_EQ(Action("actionResumeLastState")->toolTip().contains(QStringLiteral("hardcore mode")),
              c.hardcore && !c.starting && !c.running);
    for (const char* name : {"actionPowerOff", "actionPowerOffWithoutSaving", "actionReset", "actionPause",
                             "actionScreenshot", "actionViewGameProperties"})
    {
      EXPECT_EQ(Action(name)->isEnabled(), c.active) << name;
    }
    EXPECT_EQ(window.ui().menuWindowSize->isEnabled(), c.active);
    for (const char* name : {"actionCheats", "actionCheatsToolbar", "actionDumpRAM", "actionDumpVRAM", "actionDumpSPURAM"})
      EXPECT_EQ(Action(name)->isEnabled(), c.cheats) << name;
    EXPECT_EQ(window.ui().menuCheats->isEnabled(), c.cheats);
    EXPECT_EQ(Action("actionCPUDebugger")->isEnabled(), c.debug);
    EXPECT_EQ(Action("actionMemoryScanner")->isEnabled(), c.debug);
    // What hardcore mode greys says why.
    const QString held_back = QStringLiteral("Not available while hardcore mode is active.");
    EXPECT_EQ(Action("actionMemoryScanner")->toolTip(), c.hardcore ? held_back : QStringLiteral("Memory Scanner"));
    EXPECT_EQ(Action("actionCheats")->toolTip(), c.hardcore ? held_back : QStringLiteral("Cheats"));
    EXPECT_EQ(window.ui().menuCheats->menuAction()->toolTip(), c.hardcore ? held_back : QStringLiteral("Cheats"));
    for (const char* name : {"actionLoadState", "actionSaveState"})
      EXPECT_EQ(Action(name)->isEnabled(), c.states) << name;
    EXPECT_EQ(window.ui().menuLoadState->isEnabled(), c.states);

    // Power Off stands where Resume Last State was while a machine starts or runs.
    const bool machine = c.starting || c.running;
    EXPECT_EQ(ToolBarHas("actionPowerOff"), machine);
    EXPECT_EQ(ToolBarHas("actionResumeLastState"), !machine);
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
  }
}

// Hovering a tool greyed by hardcore mode shows why it cannot be opened.
TEST_F(SlotsTest, ToolGreyedByHardcoreModeSaysWhyWhenHovered)
{
  MainWindow& window = Window();
  window.updateEmulationActions(false, true, true);
  QMenu* tools = window.ui().menu_Tools;
  tools->popup(QPoint(0, 0));
  const QRect rect = tools->actionGeometry(Action("actionMemoryScanner"));
  ASSERT_FALSE(rect.isEmpty());
  QHelpEvent hover(QEvent::ToolTip, rect.center(), tools->mapToGlobal(rect.center()));
  QCoreApplication::sendEvent(tools, &hover);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Not available while hardcore mode is active."));
  QToolTip::hideText();
  tools->hide();
}

TEST_F(SlotsTest, DebuggerOnNextStartOpensOnceAndToolWindowsOpenOnce)
{
  MainWindow& window = Window();
  window.setDebuggerOnNextStart(true);

  // The request survives the starting phase and opens the debugger once the machine runs.
  window.updateEmulationActions(true, false, false);
  EXPECT_EQ(window.debuggerWindow(), nullptr);
  EXPECT_TRUE(window.isDebuggerOnNextStart());
  window.updateEmulationActions(false, true, false);
  QWidget* debugger = window.debuggerWindow();
  ASSERT_NE(debugger, nullptr);
  EXPECT_TRUE(debugger->isVisible());
  EXPECT_FALSE(window.isDebuggerOnNextStart());

  // Opened again: the same window. Closed: deleted and forgotten.
  Action("actionCPUDebugger")->trigger();
  EXPECT_EQ(window.debuggerWindow(), debugger);
  QPointer<QWidget> watched(debugger);
  debugger->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.debuggerWindow(), nullptr);
  EXPECT_TRUE(watched.isNull());

  // The next start without the request opens nothing.
  window.updateEmulationActions(true, false, false);
  window.updateEmulationActions(false, true, false);
  EXPECT_EQ(window.debuggerWindow(), nullptr);

  // A request dropped by a machine that never ran (start failed) does not carry over.
  window.setDebuggerOnNextStart(true);
  window.updateEmulationActions(false, false, false);
  EXPECT_FALSE(window.isDebuggerOnNextStart());

  // The memory scanner: one instance; hardcore mode closes it and the debugger.
  Action("actionMemoryScanner")->trigger();
  QWidget* scanner = window.memoryScannerWindow();
  ASSERT_NE(scanner, nullptr);
  Action("actionMemoryScanner")->trigger();
  EXPECT_EQ(window.memoryScannerWindow(), scanner);
  window.setDebuggerOnNextStart(false);
  Action("actionCPUDebugger")->trigger();
  ASSERT_NE(window.debuggerWindow(), nullptr);
  QPointer<QWidget> scanner_watch(scanner);
  ASSERT_TRUE(QMetaObject::invokeMethod(&window, "onAchievementsChallengeModeChanged", Qt::DirectConnection,
                                        Q_ARG(bool, true)));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.memoryScannerWindow(), nullptr);
  EXPECT_EQ(window.debuggerWindow(), nullptr);
  EXPECT_TRUE(scanner_watch.isNull());
  EXPECT_FALSE(Action("actionCPUDebugger")->isEnabled());
}

// Closing the main window closes the tool windows, whose own close handlers forget them first.
TEST_F(SlotsTest, ClosingTheWindowClosesToolWindowsCleanly)
{
  static std::vector<QString> s_messages;
  s_messages.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
    [](QtMsgType, const QMessageLogContext&, const QString& message) { s_messages.push_back(message); });

  MainWindow& window = Window();
  window.show();
  Action("actionCPUDebugger")->trigger();
  Action("actionMemoryScanner")->trigger();
  QPointer<QWidget> debugger(window.debuggerWindow());
  QPointer<QWidget> scanner(window.memoryScannerWindow());
  ASSERT_TRUE(debugger && scanner);
  // Until they are built, the tool windows are titled and say they are not available.
  EXPECT_EQ(debugger->windowTitle(), QStringLiteral("CPU Debugger"));
  EXPECT_EQ(scanner->windowTitle(), QStringLiteral("Memory Scanner"));
  window.close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  qInstallMessageHandler(previous);

  EXPECT_TRUE(debugger.isNull());
  EXPECT_TRUE(scanner.isNull());
  EXPECT_EQ(window.debuggerWindow(), nullptr);
  EXPECT_EQ(window.memoryScannerWindow(), nullptr);
  for (const QString& message : s_messages)
    EXPECT_FALSE(message.contains(QStringLiteral("null receiver"))) << message.toStdString();
}

// A status message longer than the room left of the permanent labels ends in an ellipsis before them, and
// is cut again when the window grows; a short one stays whole.
TEST_F(SlotsTest, StatusMessagesEndBeforeThePermanentLabels)
{
  MainWindow& window = Window();
  window.resize(640, 480);
  window.show();
  Invoke(&window, "onSystemStarted");
  const auto show = [&](const QString& message) {
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "onStatusMessage", Qt::DirectConnection, Q_ARG(QString, message)));
  };
  const QString long_message =
    QStringLiteral("RA: Logged in as a_rather_long_user_name (123456, 0 softcore). 42 unread messages.");
  show(long_message);
  const QString shown = window.statusBar()->currentMessage();
  ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(long_message.startsWith(shown.chopped(1))) << shown.toStdString();
  EXPECT_LT(6 + window.statusBar()->fontMetrics().horizontalAdvance(shown), window.rendererLabel()->x());

  window.resize(1600, 480);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.statusBar()->currentMessage(), long_message);

  const QString short_message = QStringLiteral("RA: Logged in as ann.");
  window.resize(640, 480);
  show(short_message);
  EXPECT_EQ(window.statusBar()->currentMessage(), short_message);
  Invoke(&window, "onSystemDestroyed");
}

TEST_F(SlotsTest, TitleAndStatusLabelsFollowTheMachine)
{
  MainWindow& window = Window();
  window.show();
  const auto running_game = [&](const char* title) {
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "onRunningGameChanged", Qt::DirectConnection,
                                          Q_ARG(QString, QStringLiteral("/games/game.zip")),
                                          Q_ARG(QString, QStringLiteral("game")), Q_ARG(QString, QString::fromLatin1(title))));
  };
  const auto labels_visible = [&]() {
    std::vector<bool> visible;
    for (QLabel* label : {window.rendererLabel(), window.resolutionLabel(), window.fpsLabel(), window.vpsLabel()})
      visible.push_back(label->isVisible());
    return visible;
  };
  const std::vector<bool> shown(4, true), hidden(4, false);

  // A title set before the machine exists shows once it does.
  running_game("Cyber Racer");
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Vorlax"));
  Invoke(&window, "onSystemStarted");
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Cyber Racer - Vorlax"));
  EXPECT_EQ(labels_visible(), shown);

  Invoke(&window, "onSystemPaused");
  EXPECT_TRUE(Action("actionPause")->isChecked());
  EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("Paused"));
  EXPECT_EQ(labels_visible(), hidden);
  Invoke(&window, "onSystemResumed");
  EXPECT_FALSE(Action("actionPause")->isChecked());
  EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
  EXPECT_EQ(labels_visible(), shown);

  running_game("");
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Vorlax"));
  running_game("Cyber Racer");

  // Destroyed: the next refresh shows the version title alone.
  Invoke(&window, "onSystemDestroyed");
  window.updateWindowTitle();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Vorlax"));
  EXPECT_TRUE(ToolBarHas("actionResumeLastState"));
}

TEST_F(SlotsTest, DropsTakeOneSaveStateOrKnownGame)
{
  MainWindow& window = Window();
  TestSupport::TempDir dir;
  const std::string state = dir.File("GAME_1.SAV");
  const std::string other = dir.File("notes.txt");
  for (const std::string& file : {state, other})
    ASSERT_TRUE(FileSystem::WriteStringToFile(file.c_str(), "x", nullptr));

  struct Case
  {
    const char* what;
    QList<QUrl> urls;
    bool accepted;
  };
  const Case cases[] = {
    {"state in capitals", {QUrl::fromLocalFile(QString::fromStdString(state))}, true},
    {"two files", {QUrl::fromLocalFile(QString::fromStdString(state)), QUrl::fromLocalFile(QString::fromStdString(other))}, false},
    {"unknown file", {QUrl::fromLocalFile(QString::fromStdString(other))}, false},
    {"bare suffix", {QUrl::fromLocalFile(QStringLiteral(".sa"))}, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    QMimeData data;
    data.setUrls(c.urls);
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted);
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(&window, &drop);
    EXPECT_EQ(drop.isAccepted(), c.accepted);
  }
}

TEST_F(SlotsTest, UpdateChecksLeaveNoDialogBehind)
{
  // Without a release service each check completes at once and frees its dialog, so the next
  // check can start; the one asked for from the menu says why it found nothing.
  MainWindow& window = Window();
  DialogQueue dialogs;
  dialogs.PushButton(QMessageBox::Ok);
  Action("actionCheckForUpdates")->trigger();
  EXPECT_EQ(window.autoUpdaterDialog(), nullptr);
  window.checkForUpdates(false);
  EXPECT_EQ(window.autoUpdaterDialog(), nullptr);
  EXPECT_THAT(dialogs.Messages(), testing::ElementsAre(QStringLiteral("No update source is configured.")));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.findChildren<QDialog*>().isEmpty());
}

TEST_F(SlotsTest, CheckForUpdatesClearsTheSkippedUpdateAndShowsIt)
{
  const QString sha = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
  LoopbackHTTPServer server;
  const QJsonArray tags{QJsonObject{{"name", "dev"}, {"commit", QJsonObject{{"sha", sha}}}}};
  server.SetRoute("/repo/tags", {200, QJsonDocument(tags).toJson(), {}});
  const QJsonArray assets{QJsonObject{{"name", "vorlax-linux-x64-release.zip"},
                                      {"browser_download_url", QString::fromStdString(server.URL("/update.zip"))},
                                      {"size", 10}}};
  server.SetRoute("/repo/releases/tags/dev", {200, QJsonDocument(QJsonObject{{"assets", assets}}).toJson(), {}});
  AutoUpdaterTesting::SetReleaseServiceURL(server.URL("/repo"));
  m_settings.SetStringValue("AutoUpdater", "LastVersion", sha.toUtf8().constData());

  MainWindow& window = Window();
  bool shown = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    for (AutoUpdaterDialog* dialog : window.findChildren<AutoUpdaterDialog*>())
    {
      if (dialog->isVisible())
      {
        shown = true;
        dialog->done(0);
      }
    }
  });
  watcher.start(5);

  // The automatic check at start-up respects the skip.
  window.checkForUpdates(false);
  ASSERT_TRUE(WaitFor([&] { return window.autoUpdaterDialog() == nullptr; }));
  EXPECT_FALSE(shown);

  DialogQueue dialogs;
  Action("actionCheckForUpdates")->trigger();
  EXPECT_FALSE(m_settings.ContainsValue("AutoUpdater", "LastVersion"));
  EXPECT_TRUE(WaitFor([&] { return shown; }));
  EXPECT_TRUE(dialogs.Requests().empty());
  AutoUpdaterTesting::SetReleaseServiceURL(std::nullopt);
}

TEST_F(SlotsTest, SettingsResetReopensOnlyAVisibleSettingsWindow)
{
  MainWindow& window = Window();
  const auto reset = [&]() {
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "onSettingsResetToDefault", Qt::DirectConnection,
                                          Q_ARG(bool, true), Q_ARG(bool, false)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };

  // Hidden: deleted, not reopened.
  QPointer<SettingsWindow> hidden(window.getSettingsWindow());
  reset();
  EXPECT_TRUE(hidden.isNull());
  QPointer<SettingsWindow> fresh(window.getSettingsWindow());
  EXPECT_FALSE(fresh->isVisible());

  // Visible: a fresh window is shown in its place.
  fresh->show();
  reset();
  EXPECT_TRUE(fresh.isNull());
  EXPECT_TRUE(window.getSettingsWindow()->isVisible());
  delete window.getSettingsWindow();
}

TEST_F(SlotsTest, ThemeChangeAppliesTheStyleWithoutRebuilding)
{
  MainWindow& window = Window();
  ASSERT_EQ(g_main_window, &window);
  m_settings.SetStringValue("UI", "Theme", "darkfusion");
  emit window.getSettingsWindow()->getInterfaceSettingsWidget()->themeChanged();
  EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
  // Between two styles other than the native Windows one the window stays.
  EXPECT_EQ(g_main_window, &window);
  delete window.getSettingsWindow();
}

TEST_F(SlotsTest, GameListContextMenuRunsWithTheListUnlocked)
{
  // Its actions refresh the list, whose thread needs the lock: the menu must not hold it.
  MainWindow& window = Window();
  window.show();
  std::atomic_bool locked_elsewhere{false};
  std::thread other;
  bool menu_open = false;
  bool locked_while_open = false;
  QTimer::singleShot(0, [&]() {
    QWidget* popup = QApplication::activePopupWidget();
    menu_open = (popup != nullptr);
    other = std::thread([&locked_elsewhere]() {
      const auto lock = GameList::LockEntries();
      locked_elsewhere.store(true);
    });
    for (int i = 0; i < 200 && !locked_elsewhere.load(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    locked_while_open = locked_elsewhere.load();
    if (popup)
      popup->close();
  });
  ASSERT_TRUE(QMetaObject::invokeMethod(&window, "onGameListEntryContextMenuRequested", Qt::DirectConnection,
                                        Q_ARG(QPoint, QPoint(10, 10))));
  if (other.joinable())
    other.join();
  EXPECT_TRUE(menu_open);
  EXPECT_TRUE(locked_while_open);
}

// A machine booted from the test shell BIOS on the emulation thread, without a graphics device.
class RunningMachineTest : public SlotsTest
{
protected:
  void SetUp() override
  {
    MainWindowFixture::SetUp();
    const auto shell =
      FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("system_shell.bin").c_str(), nullptr);
    ASSERT_TRUE(shell.has_value());
    ASSERT_TRUE(
      FileSystem::WriteBinaryFile(m_bios.File("shell.bin").c_str(), shell->data(), shell->size(), nullptr));
    EmuFolders::Bios = m_bios.Path();
    m_settings.SetStringValue("GPU", "Renderer", "Software");
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    // No real game controllers in the tests.
    m_settings.SetBoolValue("InputSources", "SDL", false);
    System::LoadSettings(false);

    QtHost::RegisterMetaTypes();
    Error error;
    ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
    TestSupport::SetHostNotificationHandler(&ForwardHostNotificationToEmuThread);
    EmuThread::start(m_batch_mode);
    m_started = true;
  }

  void TearDown() override
  {
    if (m_started)
    {
      if (!System::IsShutdown())
      {
        g_emu_thread->shutdownSystem(false);
        WaitFor([]() { return !MainWindow::s_machine_exists && System::IsShutdown(); });
      }
      if (m_window)
        QMetaObject::invokeMethod(m_window.get(), "releaseRenderWindow", Qt::DirectConnection);
      m_window.reset();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EmuThread::stop();
      g_gpu_device.reset();
      TestSupport::SetHostNotificationHandler({});
      System::ProcessShutdown();
    }
    EmuFolders::Bios.clear();
    MainWindowFixture::TearDown();
    System::LoadSettings(false);
  }

  void Boot(std::shared_ptr<SystemBootParameters> params = std::make_shared<SystemBootParameters>())
  {
    MainWindow& window = Window();
    window.show();
    g_emu_thread->bootSystem(std::move(params));
    ASSERT_TRUE(WaitFor([]() { return MainWindow::s_machine_exists; }));
  }

  // A display inside the main window, as the machine's render window would be.
  void AcquireEmbeddedDisplay()
  {
    std::optional<WindowInfo> wi;
    ASSERT_TRUE(QMetaObject::invokeMethod(&Window(), "acquireRenderWindow", Qt::DirectConnection,
                                          Q_RETURN_ARG(std::optional<WindowInfo>, wi), Q_ARG(bool, false),
                                          Q_ARG(bool, false), Q_ARG(bool, true), Q_ARG(bool, false),
                                          Q_ARG(bool, false)));
    ASSERT_TRUE(Window().displayWidgetExists());
  }

  // Waits until the emulation thread has handled everything queued so far, then delivers what it
  // sent back.
  static void Sync()
  {
    std::atomic_bool done{false};
    g_emu_thread->runOnEmuThread([&done]() { done.store(true); });
    ASSERT_TRUE(WaitFor([&done]() { return done.load(); }));
    QCoreApplication::processEvents();
  }

  void SetFocus(Qt::ApplicationState state)
  {
    ASSERT_TRUE(QMetaObject::invokeMethod(&Window(), "onApplicationStateChanged", Qt::DirectConnection,
                                          Q_ARG(Qt::ApplicationState, state)));
  }

  TestSupport::TempDir m_bios;
  bool m_batch_mode = false;
  bool m_started = false;
};

TEST_F(RunningMachineTest, ActionsPauseAndFocusLoss)
{
  m_settings.SetBoolValue("Main", "PauseOnFocusLoss", true);
  System::LoadSettings(false);
  Boot();
  MainWindow& window = Window();
  EXPECT_TRUE(Action("actionPowerOff")->isEnabled());
  EXPECT_TRUE(Action("actionPause")->isEnabled());
  EXPECT_TRUE(Action("actionStartFile")->isEnabled());
  EXPECT_TRUE(ToolBarHas("actionPowerOff"));
  EXPECT_FALSE(ToolBarHas("actionResumeLastState"));

  // A key held on the keyboard.
  std::atomic<float> held{-1.0f};
  const auto press = [&held]() {
    std::atomic_bool done{false};
    g_emu_thread->runOnEmuThread([&held, &done]() {
      InputManager::InvokeEvents(InputManager::MakeHostKeyboardKey(Qt::Key_A), 1.0f);
      done.store(true);
    });
    ASSERT_TRUE(WaitFor([&done]() { return done.load(); }));
    ASSERT_EQ(held.load(), 1.0f);
  };
  {
    std::atomic_bool added{false};
    g_emu_thread->runOnEmuThread([&held, &added]() {
      InputManager::AddBinding("Keyboard/A", InputManager::AxisHandler([&held](float value) { held.store(value); }));
      added.store(true);
    });
    ASSERT_TRUE(WaitFor([&added]() { return added.load(); }));
  }
  press();

  // Focus lost and regained: paused with the key let go, then running again.
  SetFocus(Qt::ApplicationInactive);
  ASSERT_TRUE(WaitFor([]() { return MainWindow::s_machine_paused; }));
  Sync();
  EXPECT_EQ(held.load(), 0.0f);
  EXPECT_TRUE(Action("actionPause")->isChecked());
  SetFocus(Qt::ApplicationActive);
  ASSERT_TRUE(WaitFor([]() { return !MainWindow::s_machine_paused; }));

  // A pause of the user's own survives the focus coming back; the key is let go all the same.
  Action("actionPause")->trigger();
  ASSERT_TRUE(WaitFor([]() { return MainWindow::s_machine_paused; }));
  press();
  SetFocus(Qt::ApplicationInactive);
  Sync();
  EXPECT_EQ(held.load(), 0.0f);
  SetFocus(Qt::ApplicationActive);
  Sync();
  EXPECT_TRUE(MainWindow::s_machine_paused);
  EXPECT_TRUE(System::IsPaused());
  Action("actionPause")->trigger();
  ASSERT_TRUE(WaitFor([]() { return !MainWindow::s_machine_paused; }));

  // Power Off without the question: the machine goes, the actions return to idle.
  m_settings.SetBoolValue("Main", "ConfirmPowerOff", false);
  DialogQueue dialogs;
  Action("actionPowerOff")->trigger();
  ASSERT_TRUE(WaitFor([]() { return !MainWindow::s_machine_exists; }));
  EXPECT_TRUE(dialogs.Requests().empty());
  EXPECT_TRUE(Action("actionStartFile")->isEnabled());
  EXPECT_FALSE(Action("actionPowerOff")->isEnabled());
  EXPECT_TRUE(ToolBarHas("actionResumeLastState"));
  EXPECT_FALSE(ToolBarHas("actionPowerOff"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Vorlax"));
}

TEST_F(RunningMachineTest, ShutdownQuestion)
{
  Boot();
  MainWindow& window = Window();

  // No: the game keeps running, unpaused. The shell has no set name, so the resume box is off and
  // says why.
  {
    DialogQueue dialogs;
    dialogs.PushButton(QMessageBox::No);
    EXPECT_FALSE(window.requestShutdown());
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    const QtDialogs::Request& request = dialogs.Requests()[0];
    EXPECT_EQ(request.title, QStringLiteral("Confirm Shutdown"));
    EXPECT_EQ(request.text, QStringLiteral("Are you sure you want to shut down the virtual machine?"));
    EXPECT_EQ(request.check_box_text, QStringLiteral("Save State For Resume"));
    EXPECT_FALSE(request.check_box_enabled);
    EXPECT_FALSE(request.check_box_checked);
    EXPECT_EQ(request.check_box_disabled_reason, QStringLiteral("Only a game of the list can be saved for resume."));
    Sync();
    EXPECT_TRUE(MainWindow::s_machine_exists);
    ASSERT_TRUE(WaitFor([]() { return !MainWindow::s_machine_paused; }));
    EXPECT_FALSE(System::IsPaused());
  }

  // Power Off Without Saving never asks.
  {
    DialogQueue dialogs;
    Action("actionPowerOffWithoutSaving")->trigger();
    ASSERT_TRUE(WaitFor([]() { return !MainWindow::s_machine_exists; }));
    EXPECT_TRUE(dialogs.Requests().empty());
  }

  // Without a machine there is nothing to ask about.
  DialogQueue dialogs;
  EXPECT_TRUE(window.requestShutdown());
  EXPECT_TRUE(dialogs.Requests().empty());
}

// The box that refuses save states holds the game paused while it is open (the keys typed into it are
// not the game's), and the game runs on once it is closed.
TEST_F(RunningMachineTest, SaveStateRefusalPausesTheGameWhileItIsOpen)
{
  Boot();
  std::vector<bool> paused_while_open;
  QtDialogs::SetResponder([&paused_while_open](const QtDialogs::Request& request) {
    EXPECT_EQ(request.title, QStringLiteral("Save States Not Available"));
    paused_while_open.push_back(MainWindow::s_machine_paused && System::IsPaused());
    return QtDialogs::Answer{QMessageBox::Ok};
  });
  SaveStateMenus::ShowSaveStatesNotAvailable(&Window());
  QtDialogs::SetResponder({});
  EXPECT_EQ(paused_while_open, std::vector<bool>{true});
  ASSERT_TRUE(WaitFor([]() { return !MainWindow::s_machine_paused; }));
  EXPECT_FALSE(System::IsPaused());
}

TEST_F(RunningMachineTest, DeclinedShutdownReturnsToFullscreen)
{
  // A graphics device that takes no window of its own: the emulation thread's fullscreen flag
  // is what leaving and re-entering fullscreen changes.
  auto device = std::make_unique<TestSupport::NullGPUDevice>();
  ASSERT_TRUE(device->CreateForTest());
  g_gpu_device = std::move(device);
  auto params = std::make_shared<SystemBootParameters>();
  params->override_fullscreen = true;
  Boot(std::move(params));
  AcquireEmbeddedDisplay();
  ASSERT_TRUE(g_emu_thread->isFullscreen());

  // The question comes windowed and paused; No brings fullscreen back, then the running game.
  bool asked_windowed = false;
  QtDialogs::SetResponder([&asked_windowed](const QtDialogs::Request&) {
    asked_windowed = !g_emu_thread->isFullscreen() && MainWindow::s_machine_paused;
    QtDialogs::Answer answer;
    answer.button = QMessageBox::No;
    return answer;
  });
  EXPECT_FALSE(Window().requestShutdown());
  QtDialogs::SetResponder({});
  EXPECT_TRUE(asked_windowed);
  Sync();
  EXPECT_TRUE(g_emu_thread->isFullscreen());
  ASSERT_TRUE(WaitFor([]() { return !MainWindow::s_machine_paused; }));
  EXPECT_TRUE(MainWindow::s_machine_exists);
}

TEST_F(RunningMachineTest, WindowHotkeysActThroughTheHost)
{
  // The default F11 and keys of the user's own for the other rows the host serves.
  m_settings.SetStringValue("Hotkeys", "ToggleFullscreen", "Keyboard/F11");
  m_settings.SetStringValue("Hotkeys", "Reset", "Keyboard/F2");
  m_settings.SetStringValue("Hotkeys", "ExitApplication", "Keyboard/F3");
  m_settings.SetStringValue("Hotkeys", "PowerOff", "Keyboard/F4");
  auto device = std::make_unique<TestSupport::NullGPUDevice>();
  ASSERT_TRUE(device->CreateForTest());
  g_gpu_device = std::move(device);
  Boot();
  AcquireEmbeddedDisplay();
  const auto press = [](int key) {
    g_emu_thread->runOnEmuThread([key]() {
      InputManager::InvokeEvents(InputManager::MakeHostKeyboardKey(static_cast<u32>(key)), 1.0f);
      InputManager::InvokeEvents(InputManager::MakeHostKeyboardKey(static_cast<u32>(key)), 0.0f);
    });
    Sync();
  };

  press(Qt::Key_F11);
  EXPECT_TRUE(g_emu_thread->isFullscreen());
  press(Qt::Key_F11);
  EXPECT_FALSE(g_emu_thread->isFullscreen());

  // The reset waits for the input event to end, then runs on the emulation thread.
  std::atomic<u32> frame{0};
  g_emu_thread->runOnEmuThread([&frame]() {
    System::PauseSystem(true);
    frame.store(System::GetFrameNumber());
  });
  Sync();
  ASSERT_GT(frame.load(), 1u);
  press(Qt::Key_F2);
  Sync();
  g_emu_thread->runOnEmuThread([&frame]() { frame.store(System::GetFrameNumber()); });
  Sync();
  EXPECT_LE(frame.load(), 1u);

  // Exit asks the shutdown question first: declined, the machine stays.
  {
    DialogQueue dialogs;
    dialogs.PushButton(QMessageBox::No);
    press(Qt::Key_F3);
    ASSERT_TRUE(WaitFor([&dialogs]() { return !dialogs.Requests().empty(); }));
    EXPECT_EQ(dialogs.Requests()[0].title, QStringLiteral("Confirm Shutdown"));
    Sync();
    EXPECT_TRUE(MainWindow::s_machine_exists);
  }

  // Power Off without the question.
  m_settings.SetBoolValue("Main", "ConfirmPowerOff", false);
  DialogQueue dialogs;
  press(Qt::Key_F4);
  ASSERT_TRUE(WaitFor([]() { return !MainWindow::s_machine_exists; }));
  EXPECT_TRUE(dialogs.Requests().empty());
}

TEST_F(RunningMachineTest, MediaCaptureAndCheatManager)
{
  // The capture draws each frame on the device (CPU memory here).
  auto device = std::make_unique<TestSupport::NullGPUDevice>();
  ASSERT_TRUE(device->CreateForTest());
  g_gpu_device = std::move(device);
  m_settings.SetStringValue("MediaCapture", "Container", "mkv");
  m_settings.SetIntValue("MediaCapture", "VideoWidth", 320);
  m_settings.SetIntValue("MediaCapture", "VideoHeight", 240);
  Boot();
  MainWindow& window = Window();
  QAction* capture = Action("actionMediaCapture");
  {
    // Cancelled: unchecked, nothing started.
    DialogQueue dialogs;
    dialogs.PushText(std::nullopt);
    capture->trigger();
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].kind, QtDialogs::Kind::SaveFileName);
    EXPECT_EQ(dialogs.Requests()[0].filter, QStringLiteral("MKV Files (*.mkv)"));
    EXPECT_FALSE(capture->isChecked());
  }

  // The running machine's next frames go into the file until the action is unchecked again.
  const std::string path = m_bios.File("menu capture.mkv");
  {
    DialogQueue dialogs;
    dialogs.PushText(QString::fromStdString(path));
    capture->trigger();
    ASSERT_EQ(dialogs.Requests().size(), 1u);
  }
  EXPECT_TRUE(capture->isChecked());
  Sync();
  ASSERT_TRUE(FileSystem::FileExists(path.c_str()));
  // The emulation thread takes queued work once a frame: each round trip is at least one frame.
  for (int frame = 0; frame < 30; frame++)
    Sync();
  capture->trigger();
  Sync();
  EXPECT_FALSE(capture->isChecked());
  const std::string probe = RunCommand("ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames "
                                       "-of compact=p=0 '" + path + "'");
  EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;

  // The hotkey starts one with a made-up name in the videos folder, and stops it again.
  const HotkeyInfo* toggle = nullptr;
  for (const HotkeyInfo* row = Hotkeys::GetTable(); row->name; row++)
  {
    if (std::string_view(row->name) == "ToggleMediaCapture")
      toggle = row;
  }
  ASSERT_NE(toggle, nullptr);
  TestSupport::TempDir videos;
  EmuFolders::Videos = videos.Path();
  g_emu_thread->runOnEmuThread([toggle]() { toggle->handler(0); });
  Sync();
  EXPECT_TRUE(capture->isChecked());
  {
    // A start while one runs stops that one first (its message comes before the new start's).
    TestSupport::LogRecorder log;
    const std::string second = videos.File("second.mkv");
    g_emu_thread->runOnEmuThread([second]() { System::StartMediaCapture(second); });
    Sync();
    const std::vector<std::string> messages = log.Messages();
    const auto find = [&messages](std::string_view text) {
      return std::find_if(messages.begin(), messages.end(),
                          [text](const std::string& m) { return m.find(text) != std::string::npos; }) -
             messages.begin();
    };
    const auto stopped = find("Stopped capturing audio and video to '");
    const auto started = find("Starting capturing audio and video to 'second.mkv'.");
    ASSERT_LT(started, static_cast<ptrdiff_t>(messages.size()));
    EXPECT_LT(stopped, started);
    EXPECT_TRUE(capture->isChecked());
  }
  g_emu_thread->runOnEmuThread([toggle]() { toggle->handler(0); });
  Sync();
  EXPECT_FALSE(capture->isChecked());
  EmuFolders::Videos.clear();
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(videos.Path()))
    made.push_back(entry.path().filename().string());
  std::sort(made.begin(), made.end());
  ASSERT_EQ(made.size(), 2u);
  // The test shell has no title: the hotkey's name is the time stamp alone.
  EXPECT_EQ(made[0].size(), std::string("2026-01-01-00-00-00.mkv").size()) << made[0];
  EXPECT_TRUE(made[0].ends_with(".mkv")) << made[0];
  EXPECT_EQ(made[1], "second.mkv");

  // The cheat manager opens while the machine runs; hardcore mode closes it.
  Action("actionCheats")->trigger();
  QWidget* cheats = window.cheatManagerWindow();
  ASSERT_NE(cheats, nullptr);
  Action("actionCheatsToolbar")->trigger();
  EXPECT_EQ(window.cheatManagerWindow(), cheats);
  ASSERT_TRUE(QMetaObject::invokeMethod(&window, "onAchievementsChallengeModeChanged", Qt::DirectConnection,
                                        Q_ARG(bool, true)));
  EXPECT_EQ(window.cheatManagerWindow(), nullptr);
  EXPECT_FALSE(Action("actionCheats")->isEnabled());
  EXPECT_TRUE(Action("actionPowerOff")->isEnabled());
}

TEST_F(RunningMachineTest, ClosingWhileRunningWaitsForTheMachineThenQuits)
{
  Boot();
  MainWindow& window = Window();
  AcquireEmbeddedDisplay();

  DialogQueue dialogs;
  // Declined: both stay.
  dialogs.PushButton(QMessageBox::No);
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  Sync();
  EXPECT_TRUE(MainWindow::s_machine_exists);

  // Accepted: the window stays until the machine is gone, a second close asks nothing, and the
  // program ends after the teardown.
  dialogs.PushButton(QMessageBox::Yes);
  int code = -1;
  QTimer::singleShot(0, [&]() {
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.close());
  });
  QTimer::singleShot(30000, []() { QCoreApplication::exit(3); });
  code = QCoreApplication::exec();
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(MainWindow::s_machine_exists);
  EXPECT_TRUE(System::IsShutdown());
  EXPECT_EQ(dialogs.Requests().size(), 2u);
}

TEST_F(RunningMachineTest, RecreateKeepsTheMachineRunning)
{
  Boot();
  SettingsWindow* settings = Window().getSettingsWindow();
  settings->setCategory("Audio");
  settings->show();
  MainWindow* old_window = m_window.release();
  ASSERT_EQ(g_main_window, old_window);

  // The old window closes without ending the program; the new one takes over the machine.
  int code = -1;
  QTimer::singleShot(0, [old_window]() { old_window->recreate(); });
  QTimer::singleShot(300, []() { QCoreApplication::exit(7); });
  code = QCoreApplication::exec();
  EXPECT_EQ(code, 7);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  ASSERT_NE(g_main_window, nullptr);
  ASSERT_NE(g_main_window, old_window);
  m_window.reset(g_main_window);
  EXPECT_TRUE(g_main_window->isVisible());
  // The settings window comes back on the page it showed.
  SettingsWindow* new_settings = g_main_window->getSettingsWindow();
  EXPECT_TRUE(new_settings->isVisible());
  EXPECT_EQ(new_settings->currentCategory(), QStringLiteral("Audio"));
  Sync();
  EXPECT_TRUE(System::IsValid());
  EXPECT_FALSE(System::IsPaused());

  // The new window still hears the machine.
  g_emu_thread->setSystemPaused(true);
  ASSERT_TRUE(WaitFor([]() { return MainWindow::s_machine_paused; }));
  EXPECT_TRUE(Action("actionPause")->isChecked());
}

TEST_F(RunningMachineTest, ActionRowsReachTheMachine)
{
  Boot();
  MainWindow& window = Window();
  ASSERT_TRUE(WaitFor([]() { return System::GetFrameNumber() > 2; }));

  // Reset while paused: the frames start over and the machine stays paused.
  Action("actionPause")->trigger();
  ASSERT_TRUE(WaitFor([]() { return MainWindow::s_machine_paused; }));
  const u32 frames = System::GetFrameNumber();
  Action("actionReset")->trigger();
  Sync();
  EXPECT_LT(System::GetFrameNumber(), frames);
  EXPECT_TRUE(System::IsPaused());

  // Dumps write the memory the machine has.
  TestSupport::TempDir dir;
  struct Dump
  {
    const char* action;
    const char* file;
    size_t size;
  };
  const Dump dumps[] = {{"actionDumpRAM", "ram.bin", Bus::g_ram_size},
                        {"actionDumpVRAM", "vram.bin", 1024 * 512 * 2},
                        {"actionDumpSPURAM", "spu.bin", 512 * 1024}};
  DialogQueue dialogs;
  for (const Dump& dump : dumps)
  {
    SCOPED_TRACE(dump.action);
    const std::string path = dir.File(dump.file);
    dialogs.PushText(QString::fromStdString(path));
    Action(dump.action)->trigger();
    Sync();
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).size(), static_cast<qint64>(dump.size));
  }

  // With a machine that supports states, the state actions open their menus instead of the
  // "not available" box.
  for (QMenu* menu : {window.ui().menuLoadState, window.ui().menuSaveState})
  {
    (menu == window.ui().menuLoadState ? Action("actionLoadState") : Action("actionSaveState"))->trigger();
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
  }
  EXPECT_EQ(dialogs.Requests().size(), 3u);
}

class BatchMachineTest : public RunningMachineTest
{
protected:
  BatchMachineTest() { m_batch_mode = true; }
};

TEST_F(BatchMachineTest, TheProgramEndsWithTheMachine)
{
  Boot();
  QTimer::singleShot(0, [this]() { Action("actionPowerOffWithoutSaving")->trigger(); });
  QTimer::singleShot(30000, []() { QCoreApplication::exit(3); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(MainWindow::s_machine_exists);
}

} // namespace
