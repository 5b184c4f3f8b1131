#include "qt/qtemuthread.h"
#include "qt_test_support.h"
#include "qt/qthost_input.h"

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/gpu_device.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "support/host_error_reports.h"
#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(QtEmuThreadRequests, SaveStateErrorText)
{
  const char* arcade =
    "Save states are not yet implemented for this arcade system and are currently under investigation.";
  EXPECT_EQ(EmuThread::FormatSaveStateError(QString::fromUtf8(arcade), "Failed to save state: %1"),
            QString::fromUtf8(arcade));
  EXPECT_EQ(EmuThread::FormatSaveStateError(QStringLiteral("disk full"), "Failed to save state: %1"),
            QStringLiteral("Failed to save state: disk full"));
  // Only the exact text passes unprefixed.
  EXPECT_EQ(EmuThread::FormatSaveStateError(QString::fromUtf8(arcade) + QChar('!'), "Failed to load state: %1"),
            QStringLiteral("Failed to load state: ") + QString::fromUtf8(arcade) + QChar('!'));
}

TEST(QtEmuThreadRequests, VRAMDumpFiles)
{
  TestSupport::TempDir dir;
  constexpr u32 height = 4;
  std::vector<u16> vram(1024 * height, 0);
  vram[0] = 0x001F;                      // red
  vram[1] = 0x03E0;                      // green
  vram[1024 + 2] = 0x7C00 | 0x8000;      // blue, mask bit set
  vram[3 * 1024 + 1023] = 0x7FFF;        // white

  const std::string png = dir.File("vram.PNG");
  ASSERT_TRUE(EmuThread::WriteVRAMDump(QString::fromStdString(png), vram.data(), height));
  const QImage image(QString::fromStdString(png));
  ASSERT_EQ(image.size(), QSize(1024, 4));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(1, 0), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(2, 1), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(1023, 3), QColor(255, 255, 255));

  const std::string bin = dir.File("vram.bin");
  ASSERT_TRUE(EmuThread::WriteVRAMDump(QString::fromStdString(bin), vram.data(), height));
  EXPECT_EQ(FileSystem::ReadBinaryFile(bin.c_str(), nullptr)->size(), 1024u * height * 2);

  EXPECT_FALSE(EmuThread::WriteVRAMDump(QString::fromStdString(dir.File("vram.txt")), vram.data(), height));
  EXPECT_FALSE(FileSystem::FileExists(dir.File("vram.txt").c_str()));
}

TEST(QtEmuThreadRequests, DeviceBindingsAreFoundByDevice)
{
  QtHost::InstallInputHooks();
  InputManager::AddBinding("Keyboard/A", InputManager::ButtonHandler([](s32) {}));

  // Any other key of the keyboard belongs to the same device; a pointer button does not.
  InputBindingKey keyboard = {};
  keyboard.kind = InputSourceKind::Keyboard;
  keyboard.code = 0x5A;
  EXPECT_TRUE(InputManager::HasAnyBindingsForDevice(keyboard));
  InputBindingKey pointer = {};
  pointer.kind = InputSourceKind::Pointer;
  EXPECT_FALSE(InputManager::HasAnyBindingsForDevice(pointer));

  // The host's key names reach the binding texts.
  EXPECT_EQ(InputManager::ConvertInputBindingKeyToString(InputBindingInfo::Type::Button, keyboard), "Keyboard/Z");
}

// Requests answered without a machine. One thread per process: its whole life in one test.
TEST(QtEmuThreadRequests, WithoutAMachine)
{
  QtHost::RegisterMetaTypes();
  TestSupport::TempDir dir;
  MemorySettingsInterface settings;
  Host::Internal::SetBaseSettingsLayer(&settings);
  EmuFolders::SaveStates = dir.Path();
  Error error;
  ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
  EmuThread::start(false);
  QSignalSpy errors(g_emu_thread, &EmuThread::errorReported);

  // No resume state on disk.
  g_emu_thread->resumeSystemFromMostRecentState();
  ASSERT_TRUE(WaitFor([&]() { return errors.count() > 0; }));
  EXPECT_EQ(errors.takeFirst().at(1).toString(), QStringLiteral("No resume save state found."));

  // A game slot without a running game does nothing; a global slot without a machine boots the
  // game its state names (here: a missing file, so the boot fails).
  g_emu_thread->saveState(false, 1);
  g_emu_thread->loadState(false, 1);
  g_emu_thread->loadState(true, 2);
  ASSERT_TRUE(WaitFor([&]() { return errors.count() > 0; }));
  EXPECT_TRUE(errors.front().at(1).toString().startsWith(QStringLiteral("Failed to boot system: ")))
    << errors.front().at(1).toString().toStdString();
  errors.clear();

  // Volumes are kept for the next stream; the blocking pause orders the check after them.
  g_emu_thread->setAudioOutputVolume(50, 100);
  g_emu_thread->setAudioOutputMuted(true);
  g_emu_thread->setSystemPaused(true, true);
  EXPECT_EQ(g_settings.audio_output_volume, 50u);
  EXPECT_EQ(g_settings.audio_fast_forward_volume, 100u);
  EXPECT_TRUE(g_settings.audio_output_muted);

  // A waiting request from the UI thread.
  g_emu_thread->closeInputSources();

  // The fullscreen interface without a graphics device: it reports the device's error and stays off.
  QSignalSpy releases(g_emu_thread, &EmuThread::onReleaseRenderWindowRequested);
  QSignalSpy ui_changes(g_emu_thread, &EmuThread::fullscreenUIStateChange);
  TestSupport::TakeHostErrorReports();
  Host::Internal::SetGPUDeviceFactory([](RenderAPI) { return std::unique_ptr<GPUDevice>(); });
  g_emu_thread->startFullscreenUI();
  ASSERT_TRUE(WaitFor([&]() { return releases.count() > 0; }));
  g_emu_thread->setSystemPaused(true, true);
  Host::Internal::SetGPUDeviceFactory(nullptr);
  EXPECT_FALSE(g_emu_thread->isFullscreenUIRequested());
  EXPECT_EQ(ui_changes.count(), 0);
  EXPECT_FALSE(g_gpu_device);
  const std::vector<TestSupport::HostErrorReport> start_reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(start_reports.size(), 1u);
  EXPECT_EQ(start_reports[0].title, "Error");
  EXPECT_TRUE(start_reports[0].message.starts_with("Failed to create render device:")) << start_reports[0].message;

  TestSupport::TakeHostErrorReports();
  g_emu_thread->dumpVRAM(QString::fromStdString(dir.File("vram.png")));
  std::vector<TestSupport::HostErrorReport> reports;
  ASSERT_TRUE(WaitFor([&]() {
    for (auto& r : TestSupport::TakeHostErrorReports())
      reports.push_back(std::move(r));
    return !reports.empty();
  }));
  EXPECT_EQ(reports.front().message, "Failed to dump VRAM to '" + dir.File("vram.png") + "'");
  EXPECT_FALSE(FileSystem::FileExists(dir.File("vram.png").c_str()));
  EXPECT_EQ(errors.count(), 0);

  EmuThread::stop();
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

} // namespace
