// The emulation thread running the demo BIOS with the program's own host functions, as vorlax-qt
// runs it: requests are served between frames, a second boot is dropped, and stopping the thread
// ends a running machine. The core's once-a-second counters reach the main window's status bar.
#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"
#include "qt/settingswindow.h"
#include "qt_demo_bios.h"
#include "qt_test_support.h"

// The graphics page lists the capture codecs, which loads FFmpeg.
#include "support/leak_check_before_unload.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/post_processing/post_processing.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"
#include "common/memory_settings_interface.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Counts the queued calls that reach an object.
class MetaCallCounter : public QObject
{
public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override
  {
    count += (event->type() == QEvent::MetaCall);
    return false;
  }
};

TEST(QtEmuThreadDemo, ServesRequestsWhileRunningAndStopsTheMachine)
{
  MemorySettingsInterface settings;
  Error error;
  ASSERT_TRUE(StartDemoProcess(settings, VORLAX_DEMO_BIOS, &error)) << error.GetDescription();

  EmuThread::start(false);
  DialogQueue dialogs; // answers the window's error boxes (this machine may have no audio device)
  auto window = std::make_unique<MainWindow>();
  QSignalSpy started(g_emu_thread, &EmuThread::systemStarted);
  QSignalSpy errors(g_emu_thread, &EmuThread::errorReported);
  g_emu_thread->bootSystem(std::make_shared<SystemBootParameters>());
  ASSERT_TRUE(WaitFor([&]() { return started.count() > 0; }));
  EXPECT_TRUE(System::IsRunning());

  // A request reaches the running machine's thread at a frame end.
  std::atomic<u32> frame{0};
  g_emu_thread->runOnEmuThread([&frame]() { frame.store(System::GetFrameNumber()); });
  ASSERT_TRUE(WaitFor([&frame]() { return frame.load() != 0; }));

  // A boot while the machine exists is dropped without a word; the request after it shows it ran.
  auto other = std::make_shared<SystemBootParameters>();
  other->filename = "/nonexistent/game.zip";
  g_emu_thread->bootSystem(other);
  std::atomic_bool after{false};
  g_emu_thread->runOnEmuThread([&after]() { after.store(true); });
  ASSERT_TRUE(WaitFor([&after]() { return after.load(); }));
  EXPECT_EQ(errors.count(), 0);
  EXPECT_TRUE(System::IsRunning());

  // The main window asks for a screenshot by the slot's name (without a graphics device the core
  // has nothing to capture).
  EXPECT_TRUE(QMetaObject::invokeMethod(g_emu_thread, "saveScreenshot", Qt::QueuedConnection));

  // The run loop's counters fill the status-bar labels (no graphics device: the renderer label
  // keeps its reset value).
  ASSERT_TRUE(WaitFor([&]() {
    return !window->fpsLabel()->text().isEmpty() && !window->vpsLabel()->text().isEmpty() &&
           !window->resolutionLabel()->text().isEmpty();
  }));
  EXPECT_TRUE(window->fpsLabel()->text().startsWith(QStringLiteral("Game: ")));
  EXPECT_TRUE(window->vpsLabel()->text().startsWith(QStringLiteral("Video: ")));

  // Applied settings reach the thread: without a graphics device a change of the separate-window
  // setting is only recorded.
  EXPECT_TRUE(g_emu_thread->isRenderingToMain());
  settings.SetBoolValue("Main", "RenderToSeparateWindow", true);
  g_emu_thread->applySettings();
  std::atomic_bool to_main{true};
  g_emu_thread->runOnEmuThread([&to_main]() { to_main.store(g_emu_thread->isRenderingToMain()); });
  EXPECT_TRUE(WaitFor([&to_main]() { return !to_main.load(); }));
  EXPECT_TRUE(System::IsRunning());

  // A choice in the graphics page reaches the running core after the queued apply.
  {
    SettingsWindow settings_window;
    QComboBox* scale = settings_window.findChild<QComboBox*>(QStringLiteral("resolutionScale"));
    ASSERT_NE(scale, nullptr);
    ASSERT_EQ(scale->itemText(2), QStringLiteral("2x Native"));
    scale->setCurrentIndex(2);
    // Each poll reads the core's value on its own thread; a read still queued at the end owns its result.
    const auto core_scale = std::make_shared<std::atomic<int>>(0);
    EXPECT_TRUE(WaitFor([core_scale]() {
      g_emu_thread->runOnEmuThread([core_scale]() { core_scale->store(g_settings.gpu_resolution_scale); });
      return core_scale->load() == 2;
    }));
  }

  // Stopping returns once the thread has ended, with the machine shut down.
  EmuThread::stop();
  EXPECT_TRUE(g_emu_thread->isFinished());
  EXPECT_TRUE(System::IsShutdown());
  EXPECT_EQ(errors.count(), 0);

  // The stopped thread no longer takes the core's notifications (what it posted before it ended is
  // delivered first).
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  window->vpsLabel()->setText(QStringLiteral("kept"));
  Host::NotifyFrontEnd(Host::FrontEndNotification::PerformanceCountersUpdated);
  Host::NotifyFrontEnd(Host::FrontEndNotification::SettingsChanged);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->vpsLabel()->text(), QStringLiteral("kept"));

  // Requests made once the thread has ended are dropped: none comes back to the thread object, now
  // on this thread, to post itself again.
  MetaCallCounter calls;
  g_emu_thread->installEventFilter(&calls);
  g_emu_thread->bootSystem(std::make_shared<SystemBootParameters>());
  g_emu_thread->applySettings();
  g_emu_thread->reloadGameSettings();
  g_emu_thread->resetSystem();
  g_emu_thread->setSystemPaused(true, true);
  g_emu_thread->shutdownSystem(false);
  bool ran = false;
  g_emu_thread->runOnEmuThread([&ran]() { ran = true; });
  g_emu_thread->runOnEmuThreadAndWait([&ran]() { ran = true; });
  for (int i = 0; i < 3; i++)
    QCoreApplication::sendPostedEvents(g_emu_thread);
  EXPECT_EQ(calls.count, 0);
  EXPECT_FALSE(ran);
  g_emu_thread->removeEventFilter(&calls);
  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

// The program's own resource reader logs every file it cannot read: a shipped GLSL shader loads without
// a look for a ReShade file of its name that the resources do not hold.
TEST(QtHostResources, AShippedGLSLShaderLoadsWithoutAnErrorLine)
{
  TestSupport::TempDir folder;
  const std::string saved_resources = EmuFolders::Resources, saved_shaders = EmuFolders::Shaders;
  EmuFolders::Resources = folder.File("resources");
  EmuFolders::Shaders = folder.File("shaders");
  ASSERT_TRUE(FileSystem::CreateDirectory(Path::Combine(EmuFolders::Resources, "shaders").c_str(), true, nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile(Path::Combine(EmuFolders::Resources, "shaders/Plain.glsl").c_str(),
                                            "void main() { SetOutput(Sample()); }\n", nullptr));
  {
    TestSupport::LogRecorder log;
    Error error;
    EXPECT_NE(PostProcessing::TryLoadingShader("Plain", true, &error), nullptr) << error.GetDescription();
    EXPECT_NE(PostProcessing::TryLoadingShader("Plain", false, &error), nullptr) << error.GetDescription();
    for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
      EXPECT_NE(entry.level, LOGLEVEL::Error) << entry.message;

    // A name no folder holds is still one error, and says so.
    EXPECT_EQ(PostProcessing::TryLoadingShader("Missing", true, &error), nullptr);
    EXPECT_TRUE(log.Contains("Failed to load shader 'Missing'"));
  }
  EmuFolders::Resources = saved_resources;
  EmuFolders::Shaders = saved_shaders;
}

} // namespace
