// A booted machine on the device the core creates for it: the automatic renderer gets Vulkan (lavapipe) or, without
// a Vulkan driver, OpenGL (llvmpipe), and the hardware renderer; switching to the software renderer and back keeps
// that device and VRAM, and the machine presents frames on it.
#include "core/emu_folders.h"
#include "core/gpu/gpu.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "support/gpu_frames.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "vulkan/vulkan_fixture.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "util/gpu_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace {

constexpr u32 PATTERN_X = 100, PATTERN_Y = 200, PATTERN_WIDTH = 16, PATTERN_HEIGHT = 4;

std::array<u16, PATTERN_WIDTH * PATTERN_HEIGHT> Pattern()
{
  std::array<u16, PATTERN_WIDTH * PATTERN_HEIGHT> pattern;
  for (u32 i = 0; i < pattern.size(); i++)
    pattern[i] = static_cast<u16>(0x0421 * (i % 31) | ((i & 1) << 15));
  return pattern;
}

bool VRAMHoldsPattern()
{
  const auto pattern = Pattern();
  for (u32 row = 0; row < PATTERN_HEIGHT; row++)
  {
    for (u32 col = 0; col < PATTERN_WIDTH; col++)
    {
      if (g_vram[(PATTERN_Y + row) * VRAM_WIDTH + PATTERN_X + col] != pattern[row * PATTERN_WIDTH + col])
        return false;
    }
  }
  return true;
}

void ClearPatternInVRAM()
{
  for (u32 row = 0; row < PATTERN_HEIGHT; row++)
    std::fill_n(&g_vram[(PATTERN_Y + row) * VRAM_WIDTH + PATTERN_X], PATTERN_WIDTH, u16(0));
}

struct AutomaticCase
{
  const char* name;
  bool vulkan_driver; // lavapipe, or an ICD file that does not exist
};

class SystemGPUGLTest : public testing::TestWithParam<AutomaticCase>
{
protected:
  void SetUp() override
  {
    if (GetParam().vulkan_driver)
    {
      VULKAN_TEST_NEEDS_LAVAPIPE();
    }
    else
    {
      setenv("VK_ICD_FILENAMES", "/nonexistent/vorlax_missing_icd.json", 1);
    }
  }
  void TearDown() override { unsetenv("VK_ICD_FILENAMES"); }
};

TEST_P(SystemGPUGLTest, AutomaticRendererPicksItsAPIOnceAndSwitchesKeepTheDeviceAndVRAM)
{
  const bool vulkan = GetParam().vulkan_driver;
  TestSupport::LogRecorder boot_log;
  TestSupport::TempDir bios_folder;
  const auto shell = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("system_shell.bin").c_str(), nullptr);
  ASSERT_TRUE(shell.has_value());
  ASSERT_TRUE(
    FileSystem::WriteBinaryFile(bios_folder.File("shell.bin").c_str(), shell->data(), shell->size(), nullptr));
  EmuFolders::Bios = bios_folder.Path();
  MemorySettingsInterface settings;
  settings.SetBoolValue("Main", "InhibitScreensaver", false);
  // With the validation layer on lavapipe; its reports reach the log as errors.
  settings.SetBoolValue("GPU", "UseDebugDevice", vulkan);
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
  if (vulkan)
  {
    EXPECT_EQ(api, RenderAPI::Vulkan);
    EXPECT_TRUE(boot_log.Contains("Automatic renderer: using Vulkan."));
  }
  else
  {
    EXPECT_TRUE(api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES) << GetRenderAPIName(api);
    const std::vector<std::string> messages = boot_log.Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
      return m.starts_with("Automatic renderer: Vulkan is unavailable (") && m.ends_with("), using OpenGL.");
    }));
  }
  ASSERT_TRUE(g_gpu->IsHardwareRenderer());
  TestSupport::GPUFrames::Run(2, TestSupport::GPUFrames::AtEnd::Pause);
  // Drawn into the device's VRAM only; the switch reads it back.
  const auto pattern = Pattern();
  g_gpu->UpdateVRAM(PATTERN_X, PATTERN_Y, PATTERN_WIDTH, PATTERN_HEIGHT, pattern.data(), false, false);
  ClearPatternInVRAM();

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
  EXPECT_FALSE(g_gpu->IsHardwareRenderer());
  EXPECT_TRUE(VRAMHoldsPattern());

  // Back to the hardware renderer: VRAM goes up to the device again.
  System::PauseSystem(false);
  TestSupport::GPUFrames::Run(2, TestSupport::GPUFrames::AtEnd::Pause);
  const Settings software = g_settings;
  settings.SetStringValue("GPU", "Renderer", "Automatic");
  System::LoadSettings(false);
  System::CheckForSettingsChanges(software);
  EXPECT_EQ(g_gpu_device.get(), device);
  ASSERT_TRUE(g_gpu->IsHardwareRenderer());
  EXPECT_FALSE(log.Contains("falling back to software renderer"));
  System::PauseSystem(false);
  TestSupport::GPUFrames::Run(2, TestSupport::GPUFrames::AtEnd::Pause);
  ClearPatternInVRAM();
  g_gpu->ReadVRAM(PATTERN_X, PATTERN_Y, PATTERN_WIDTH, PATTERN_HEIGHT);
  EXPECT_TRUE(VRAMHoldsPattern());
  // The API was chosen once: one attempt at Vulkan, one line.
  EXPECT_EQ(boot_log.CountContaining("Automatic renderer:"), 1u);
  EXPECT_EQ(boot_log.CountContaining("Trying to create a Vulkan GPU device..."), 1u);
  EXPECT_FALSE(log.Contains("Trying to create a"));

  System::PauseSystem(false);
  TestSupport::GPUFrames::Run(2, TestSupport::GPUFrames::AtEnd::ShutDown);
  EXPECT_EQ(g_gpu_device, nullptr) << "the boot brought the device";

  TestSupport::SetCanCreateRenderWindow(false);
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
  EmuFolders::Bios.clear();
  EXPECT_EQ(VulkanTests::ValidationErrors(boot_log), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Drivers, SystemGPUGLTest,
                         testing::Values(AutomaticCase{"Lavapipe", true}, AutomaticCase{"NoVulkanDriver", false}),
                         [](const testing::TestParamInfo<AutomaticCase>& info) { return info.param.name; });

} // namespace
