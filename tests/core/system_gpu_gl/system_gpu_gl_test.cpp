// A booted machine on the OpenGL device the core creates for it: the automatic renderer gets OpenGL,
// switching to the software renderer keeps that device, and the machine presents frames on it.
#include "core/emu_folders.h"
#include "core/gpu.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "support/gpu_frames.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "util/gpu_device.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemGPUGL, AutomaticRendererGetsOpenGLAndTheSoftwareSwitchKeepsIt)
{
  TestSupport::TempDir bios_folder;
  const auto shell = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("system_shell.bin").c_str(), nullptr);
  ASSERT_TRUE(shell.has_value());
  ASSERT_TRUE(
    FileSystem::WriteBinaryFile(bios_folder.File("shell.bin").c_str(), shell->data(), shell->size(), nullptr));
  EmuFolders::Bios = bios_folder.Path();
  MemorySettingsInterface settings;
  settings.SetBoolValue("Main", "InhibitScreensaver", false);
  Host::Internal::SetBaseSettingsLayer(&settings);
  System::LoadSettings(false);
  Error error;
  ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();

  // A surfaceless window: the device renders offscreen.
  TestSupport::SetRenderWindow(WindowInfo{});
  TestSupport::SetCanCreateRenderWindow(true);
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
  ASSERT_NE(g_gpu_device, nullptr);
  const RenderAPI api = g_gpu_device->GetRenderAPI();
  EXPECT_TRUE(api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES) << GetRenderAPIName(api);
  TestSupport::GPUFrames::Run(2, TestSupport::GPUFrames::AtEnd::Pause);

  // The software renderer draws on the device there is.
  const GPUDevice* const device = g_gpu_device.get();
  const u64 gpu = g_gpu->GetCreationNumber();
  TestSupport::LogRecorder log;
  const Settings old = g_settings;
  settings.SetStringValue("GPU", "Renderer", "Software");
  System::LoadSettings(false);
  System::CheckForSettingsChanges(old);
  EXPECT_EQ(g_gpu_device.get(), device);
  EXPECT_NE(g_gpu->GetCreationNumber(), gpu);
  EXPECT_FALSE(log.Contains("Trying to create a OpenGL GPU device..."));

  System::PauseSystem(false);
  TestSupport::GPUFrames::Run(2, TestSupport::GPUFrames::AtEnd::ShutDown);
  EXPECT_EQ(g_gpu_device, nullptr) << "the boot brought the device";

  TestSupport::SetCanCreateRenderWindow(false);
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
  EmuFolders::Bios.clear();
}

} // namespace
