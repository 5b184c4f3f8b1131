// The fullscreen interface started from the main window on a real X server (Xvfb): the emulation
// thread makes its graphics device on the render window the main window hands out, its idle loop
// draws the interface into the display (first the landing page), and stopping it releases the
// device again.
// Mesa's drivers keep allocations until exit, so this runs without leak checks.
#include "qt_fill_machine.h"
#include "qt_fullscreen_screens.h"
#include "qt_test_support.h"

#include "qt/displaywidget.h"
#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"

#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "support/host_notifications.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "util/gpu_device.h"
#include "util/imgui_fullscreen.h"

#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using QtFullscreenScreens::ShowsLandingPage;

// The fill machine's process and the emulation thread, once for the suite (the thread starts once
// per process); a shown main window for each test.
class QtFullscreenUI : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_process = std::make_unique<Process>();
    EmuFolders::DataRoot = s_process->data_folder.Path();
    EmuFolders::SaveStates = s_process->data_folder.File("savestates");
    EmuFolders::Covers = s_process->data_folder.File("covers");
    Error error;
    s_process->started = StartFillMachineProcess(s_process->bios_folder, s_process->settings, &error);
    if (!s_process->started)
    {
      s_process->start_error = error.GetDescription();
      return;
    }
    EmuThread::start(false);
    TestSupport::SetRenderWindowProvider(
      [](bool recreate_window) { return g_emu_thread->acquireRenderWindow(recreate_window); });
    TestSupport::SetCanCreateRenderWindow(true);
    TestSupport::SetHostNotificationHandler(&ForwardHostNotificationToEmuThread);
  }

  static void TearDownTestSuite()
  {
    if (s_process->started)
    {
      EmuThread::stop();
      StopFillMachineProcess();
    }
    EmuFolders::DataRoot.clear();
    EmuFolders::SaveStates.clear();
    EmuFolders::Covers.clear();
    s_process.reset();
  }

  void SetUp() override
  {
    ASSERT_TRUE(s_process->started) << s_process->start_error;
    m_window = std::make_unique<MainWindow>();
    m_window->resize(480, 360);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
  }

  void TearDown() override
  {
    if (!m_window)
      return;
    g_emu_thread->runOnEmuThreadAndWait([]() { g_emu_thread->stopFullscreenUI(); });
    QMetaObject::invokeMethod(m_window.get(), "releaseRenderWindow", Qt::DirectConnection);
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Whether the emulation thread has a graphics device, read on that thread.
  static bool HasDevice()
  {
    bool exists = false;
    g_emu_thread->runOnEmuThreadAndWait([&exists]() { exists = (g_gpu_device != nullptr); });
    return exists;
  }

  struct Process
  {
    TestSupport::TempDir bios_folder;
    TestSupport::TempDir data_folder;
    MemorySettingsInterface settings;
    bool started = false;
    std::string start_error;
  };
  static inline std::unique_ptr<Process> s_process;
  std::unique_ptr<MainWindow> m_window;
};

TEST_F(QtFullscreenUI, StartMakesADeviceAndStopReleasesIt)
{
  MainWindow& window = *m_window;
  QSignalSpy changes(g_emu_thread, &EmuThread::fullscreenUIStateChange);

  g_emu_thread->startFullscreenUI();
  ASSERT_TRUE(WaitFor([&]() { return changes.count() > 0; }));
  EXPECT_TRUE(changes.takeFirst().at(0).toBool());
  EXPECT_TRUE(FullscreenUI::IsInitialized());
  EXPECT_TRUE(g_emu_thread->isFullscreenUIRequested());
  EXPECT_NE(g_gpu_device, nullptr);

  // The Big Picture action opens on the landing page.
  ASSERT_TRUE(WaitFor([&]() { return window.displayWidget() != nullptr; }));
  EXPECT_TRUE(WaitFor([&]() {
    DisplayWidget* display = window.displayWidget();
    return ShowsLandingPage(display->screen()->grabWindow(display->winId()).toImage());
  }));

  // The idle loop draws the interface into the display: the settings window's background fills it.
  g_emu_thread->runOnEmuThread([]() { FullscreenUI::SwitchToSettings(); });
  ASSERT_TRUE(WaitFor([&]() { return window.displayWidget() != nullptr; }));
  const ImVec4& background = ImGuiFullscreen::ColorBackground;
  const QColor expected = QColor::fromRgbF(background.x, background.y, background.z);
  EXPECT_TRUE(WaitFor([&]() {
    DisplayWidget* display = window.displayWidget();
    const QImage image = display->screen()->grabWindow(display->winId()).toImage();
    if (image.isNull())
      return false;
    const QColor shown(image.pixel(image.width() / 2, image.height() / 2));
    return std::abs(shown.red() - expected.red()) <= 8 && std::abs(shown.green() - expected.green()) <= 8 &&
           std::abs(shown.blue() - expected.blue()) <= 8;
  }));

  // From the UI thread the call returns once the device is gone.
  g_emu_thread->stopFullscreenUI();
  EXPECT_EQ(g_gpu_device, nullptr);
  ASSERT_TRUE(WaitFor([&]() { return changes.count() > 0; }));
  EXPECT_FALSE(changes.takeFirst().at(0).toBool());
  EXPECT_FALSE(FullscreenUI::IsInitialized());
}

// A stop that reaches the emulation thread while a machine draws on the device (the program closed
// while a set was still starting, before the window knew of the machine) leaves the device to the
// machine, and gives it back once the machine is gone.
TEST_F(QtFullscreenUI, AStopWhileAMachineRunsReleasesTheDeviceAfterTheMachine)
{
  QSignalSpy started(g_emu_thread, &EmuThread::systemStarted);
  QSignalSpy destroyed(g_emu_thread, &EmuThread::systemDestroyed);
  g_emu_thread->bootSystem(std::make_shared<SystemBootParameters>());
  ASSERT_TRUE(WaitFor([&]() { return started.count() > 0; }));
  ASSERT_TRUE(HasDevice());

  bool kept = false;
  g_emu_thread->runOnEmuThreadAndWait([&kept]() {
    g_emu_thread->stopFullscreenUI();
    kept = g_gpu_device && System::IsValid();
  });
  EXPECT_TRUE(kept) << "the device went while the machine drew on it";

  g_emu_thread->shutdownSystem(false);
  ASSERT_TRUE(WaitFor([&]() { return destroyed.count() > 0; }));
  EXPECT_FALSE(HasDevice());
}

} // namespace
