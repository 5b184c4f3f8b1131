#include "qt/qtemuthread.h"
#include "qt_test_support.h"

#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "support/fake_achievements_server.h"
#include "support/host_achievements.h"
#include "support/host_error_reports.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class MetaCallCounter : public QObject
{
public:
  int count = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override
  {
    count += (event->type() == QEvent::MetaCall);
    return false;
  }
};

TEST(QtEmuThread, BackgroundPollInterval)
{
  EXPECT_EQ(EmuThread::GetBackgroundPollInterval(true, true), 1);
  EXPECT_EQ(EmuThread::GetBackgroundPollInterval(true, false), 1);
  EXPECT_EQ(EmuThread::GetBackgroundPollInterval(false, true), 8);
  EXPECT_EQ(EmuThread::GetBackgroundPollInterval(false, false), 100);
}

TEST(QtEmuThread, IdleFramePacing)
{
  EXPECT_DOUBLE_EQ(EmuThread::GetIdleFramePeriod(0.0f), 16666666.666666666);
  EXPECT_DOUBLE_EQ(EmuThread::GetIdleFramePeriod(50.0f), 20000000.0);
  constexpr u64 period = 1000;
  // On time or slightly late: the next frame follows the last one.
  EXPECT_EQ(EmuThread::GetNextIdleFrameTime(10500, 10000, period), 11000u);
  EXPECT_EQ(EmuThread::GetNextIdleFrameTime(12000, 10000, period), 11000u);
  // Stalled for more than two periods: one period from now, no burst of frames.
  EXPECT_EQ(EmuThread::GetNextIdleFrameTime(12001, 10000, period), 13001u);
}

TEST(QtEmuThread, WheelMovement)
{
  const std::pair<int, float> cases[] = {{120, 1.0f}, {360, 1.0f}, {60, 0.5f}, {-240, -1.0f}, {0, 0.0f}};
  for (const auto& [angle, movement] : cases)
    EXPECT_FLOAT_EQ(EmuThread::GetWheelMovement(angle), movement) << angle;
}

TEST(QtEmuThread, MemoryDumpFiles)
{
  TestSupport::TempDir dir;
  const std::vector<u8> data(EmuThread::SPU_RAM_SIZE, 0x5A);
  const std::string path = dir.File("spu.bin");
  ASSERT_TRUE(EmuThread::WriteMemoryDump(QString::fromStdString(path), data.data(), data.size()));
  EXPECT_EQ(FileSystem::ReadBinaryFile(path.c_str(), nullptr)->size(), 524288u);
  EXPECT_FALSE(
    EmuThread::WriteMemoryDump(QString::fromStdString(dir.File("missing/spu.bin")), data.data(), data.size()));
}

// One thread per process: its whole life in one test.
TEST(QtEmuThread, RequestsAndLifecycle)
{
  QtHost::RegisterMetaTypes();
  MemorySettingsInterface settings;
  Host::Internal::SetBaseSettingsLayer(&settings);
  Error error;
  ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
  // Achievements on, with the service holding its answer to the token login.
  TestSupport::FakeAchievementsServer server;
  TestSupport::FakeAchievementsServer::UserDef user;
  user.token = "tok-qt";
  server.AddUser("ann", user);
  server.Hold("login");
  settings.SetBoolValue("Cheevos", "Enabled", true);
  settings.SetStringValue("Cheevos", "Host", server.Host().c_str());
  settings.SetStringValue("Cheevos", "Username", "ann");
  settings.SetStringValue("Cheevos", "Token", "tok-qt");

  EmuThread::start(false);
  ASSERT_TRUE(g_emu_thread);
  EXPECT_TRUE(g_emu_thread->isRunning());
  EXPECT_EQ(g_emu_thread->thread(), g_emu_thread);

  // Without a machine the thread's idle poll completes the login once the service answers.
  ASSERT_TRUE(WaitFor([&]() { return !server.Requests("login").empty(); }));
  TestSupport::TakeAchievementsNotifications();
  server.Release("login");
  bool logged_in = false;
  EXPECT_TRUE(WaitFor([&]() {
    for (const std::string& notification : TestSupport::TakeAchievementsNotifications())
      logged_in |= notification.starts_with("LoginSuccess(ann|");
    return logged_in;
  }));
  // The thread makes the input sources its settings ask for (the controller source by default).
  EXPECT_TRUE(WaitFor([]() { return (GetCreatedInputSourceKinds() >> static_cast<u32>(InputSourceKind::SDL)) & 1; }));

  // A cross-thread request returns before it runs; it runs on the emulation thread.
  std::atomic_bool release{false};
  std::atomic<QThread*> ran_on{nullptr};
  g_emu_thread->runOnEmuThread([&]() {
    while (!release.load())
      QThread::yieldCurrentThread();
    ran_on.store(QThread::currentThread());
  });
  EXPECT_EQ(ran_on.load(), nullptr);
  release.store(true);
  ASSERT_TRUE(WaitFor([&]() { return ran_on.load() != nullptr; }));
  EXPECT_EQ(ran_on.load(), g_emu_thread);

  // A failed boot reaches the UI as an error report, and the log says it.
  TestSupport::LogRecorder boot_log;
  QSignalSpy errors(g_emu_thread, &EmuThread::errorReported);
  auto params = std::make_shared<SystemBootParameters>();
  params->filename = "/nonexistent/game.zip";
  g_emu_thread->bootSystem(params);
  ASSERT_TRUE(WaitFor([&]() { return errors.count() > 0; }));
  EXPECT_EQ(errors.front().at(0).toString(), QStringLiteral("Error"));
  EXPECT_TRUE(errors.front().at(1).toString().startsWith(QStringLiteral("Failed to boot system: ")))
    << errors.front().at(1).toString().toStdString();
  EXPECT_EQ(boot_log.CountContaining(errors.front().at(1).toString().toStdString()), 1u);
  EXPECT_TRUE(System::IsShutdown());

  // Dumps need a machine.
  TestSupport::TakeHostErrorReports();
  g_emu_thread->dumpSPURAM(QStringLiteral("/nonexistent/spu.bin"));
  std::vector<TestSupport::HostErrorReport> reports;
  ASSERT_TRUE(WaitFor([&]() {
    for (auto& r : TestSupport::TakeHostErrorReports())
      reports.push_back(std::move(r));
    return !reports.empty();
  }));
  EXPECT_EQ(reports.front().message, "Failed to dump SPU RAM to '/nonexistent/spu.bin'");

  // A controller-only reset is silent; a system reset is announced.
  QSignalSpy resets(g_emu_thread, &EmuThread::settingsResetToDefault);
  settings.SetStringValue("CPU", "ExecutionMode", "Interpreter");
  g_emu_thread->setDefaultSettings(false, true);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_TRUE(settings.ContainsValue("CPU", "ExecutionMode"));
  EXPECT_EQ(settings.GetStringValue("Hotkeys", "TogglePause", ""), "Keyboard/Space");
  g_emu_thread->setDefaultSettings(true, false);
  ASSERT_EQ(resets.count(), 1);
  EXPECT_EQ(resets.front().at(0).toBool(), true);
  EXPECT_EQ(resets.front().at(1).toBool(), false);

  // Pausing with a wait blocks until the slot ran, even without a machine.
  g_emu_thread->setSystemPaused(true, true);

  EmuThread::stop();
  EXPECT_TRUE(g_emu_thread->isFinished());
  EXPECT_EQ(g_emu_thread->thread(), QThread::currentThread());

  // A request after the stop is dropped: nothing is posted (it used to post itself for ever).
  MetaCallCounter calls;
  g_emu_thread->installEventFilter(&calls);
  g_emu_thread->updateEmuFolders();
  g_emu_thread->updateControllerSettings();
  for (int i = 0; i < 3; i++)
    QCoreApplication::processEvents();
  g_emu_thread->removeEventFilter(&calls);
  EXPECT_EQ(calls.count, 0);

  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

} // namespace
