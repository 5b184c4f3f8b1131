// The console GPU and the graphics device of a booted machine: which device a renderer gets, how a
// renderer switch carries the GPU over, and the renderer toggle and settings change that ask for one.
#include "core/bus.h"
#include "core/emu_folders.h"
#include "core/gpu/gpu.h"
#include "core/host.h"
#include "core/input_hooks.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "support/gpu_frames.h"
#include "support/host_error_reports.h"
#include "support/host_notifications.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "util/gpu_device.h"
#include "util/input_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Devices the core asks for, recorded by API. The recording device reports Vulkan whatever was asked:
// it cannot pose as OpenGL, whose shaders need a real context (the OpenGL cases run on Mesa elsewhere).
struct DeviceRequests
{
  static inline std::vector<RenderAPI> apis;
  static inline bool fail = false;
  static inline bool fail_vulkan = false; // a machine without a Vulkan driver
  static inline u32 max_texture_width = 0;   // wider textures are refused (0: no limit)

  static std::unique_ptr<GPUDevice> Make(RenderAPI api)
  {
    apis.push_back(api);
    TestSupport::NullGPUDevice::Options options;
    options.render_api = RenderAPI::Vulkan;
    options.fail_create_device = fail || (fail_vulkan && api == RenderAPI::Vulkan);
    options.create_device_error = "no adapter";
    options.max_creatable_texture_width = max_texture_width;
    // Read-backs land in g_vram itself, as on a device that imports host memory.
    options.features.memory_import = max_texture_width != 0;
    return std::make_unique<TestSupport::NullGPUDevice>(options);
  }
};

// On-screen messages reach the log with their key and icon in front.
bool ShowsMessage(const TestSupport::LogRecorder& log, std::string_view text)
{
  const std::vector<std::string> messages = log.Messages();
  return std::any_of(messages.begin(), messages.end(),
                     [&](const std::string& m) {
                       return (m.starts_with("OSD [") || m.starts_with("OSD: ")) && m.ends_with(text);
                     });
}

std::unique_ptr<GPUDevice> MakeDevice(RenderAPI api)
{
  TestSupport::NullGPUDevice::Options options;
  options.render_api = api;
  auto device = std::make_unique<TestSupport::NullGPUDevice>(options);
  EXPECT_TRUE(device->CreateForTest());
  return device;
}

class SystemGPUTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    EmuFolders::Bios = m_bios_folder.Path();
    const auto shell = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("system_shell.bin").c_str(), nullptr);
    ASSERT_TRUE(shell.has_value());
    ASSERT_TRUE(FileSystem::WriteBinaryFile(m_bios_folder.File("shell.bin").c_str(), shell->data(), shell->size(),
                                            nullptr));
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    System::LoadSettings(false);
    Error error;
    ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
    Host::Internal::SetGPUDeviceFactory(&DeviceRequests::Make);
    DeviceRequests::apis.clear();
    DeviceRequests::fail = false;
    DeviceRequests::max_texture_width = 0;
    DeviceRequests::fail_vulkan = false;
    TestSupport::TakeHostNotifications();
    TestSupport::TakeHostErrorReports();
  }

  void TearDown() override
  {
    System::ShutdownSystem(false);
    Host::ReleaseGPUDevice();
    TestSupport::SetCanCreateRenderWindow(false);
    Host::Internal::SetGPUDeviceFactory(nullptr);
    System::ProcessShutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Bios.clear();
    System::LoadSettings(false);
  }

  void SetRenderer(const char* renderer)
  {
    m_settings.SetStringValue("GPU", "Renderer", renderer);
    System::LoadSettings(false);
  }

  // Applies a settings change to the running machine as the settings window does.
  void ChangeSettings(const char* section, const char* key, const char* value)
  {
    const Settings old = g_settings;
    m_settings.SetStringValue(section, key, value);
    System::LoadSettings(false);
    System::CheckForSettingsChanges(old);
  }

  TestSupport::TempDir m_bios_folder;
  MemorySettingsInterface m_settings;
};

TEST(SystemGPU, RendererSwitchBufferAndRenderAPIs)
{
  static constexpr size_t MiB = 1024 * 1024;
  EXPECT_EQ(System::GetRendererSwitchBufferSize(0, false), 5 * MiB);
  EXPECT_EQ(System::GetRendererSwitchBufferSize(2 * MiB, true), 13 * MiB);
  EXPECT_EQ(System::GetRendererSwitchBufferSize(30 * MiB, true), 32 * MiB);
  EXPECT_EQ(System::GetRendererSwitchBufferSize(27 * MiB, false), 32 * MiB);

  const std::pair<GPURenderer, RenderAPI> apis[] = {
    {GPURenderer::Automatic, RenderAPI::Vulkan}, {GPURenderer::D3D11, RenderAPI::D3D11},
    {GPURenderer::D3D12, RenderAPI::D3D12},     {GPURenderer::Vulkan, RenderAPI::Vulkan},
    {GPURenderer::OpenGL, RenderAPI::OpenGL},   {GPURenderer::Software, RenderAPI::Vulkan},
  };
  for (const auto& [renderer, api] : apis)
    EXPECT_EQ(System::GetRenderAPIForRenderer(renderer), api) << Settings::GetRendererName(renderer);
}

// APIs without a back end here fail with the render-device text and leave no device.
TEST(SystemGPU, DeviceForAnAPIWithoutBackEndFailsWithTheRenderDeviceText)
{
  MemorySettingsInterface settings;
  Host::Internal::SetBaseSettingsLayer(&settings);
  for (const RenderAPI api : {RenderAPI::D3D11, RenderAPI::D3D12, RenderAPI::Metal})
  {
    Error error;
    EXPECT_FALSE(Host::CreateGPUDevice(api, &error));
    EXPECT_EQ(g_gpu_device, nullptr);
    EXPECT_EQ(error.GetDescription(),
              fmt::format("Failed to create render device:\n\n\n\nThis may be due to your GPU not supporting the "
                          "chosen renderer ({}), or because your graphics drivers need to be updated.",
                          GetRenderAPIName(api)));
  }
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

// A settings file from a build with Direct3D: the machine boots on Automatic with one message, and the
// file keeps its value until another renderer is picked.
TEST_F(SystemGPUTest, AStoredRendererThisBuildCannotCreateRunsAsAutomatic)
{
  static constexpr const char* MESSAGE = "The Direct3D 11 renderer is not available in this build, using Automatic.";
  TestSupport::SetCanCreateRenderWindow(true);
  for (const GPURenderer renderer : {GPURenderer::Automatic, GPURenderer::Vulkan, GPURenderer::OpenGL,
                                     GPURenderer::Software})
    EXPECT_TRUE(System::IsRendererAvailable(renderer)) << Settings::GetRendererName(renderer);
  EXPECT_FALSE(System::IsRendererAvailable(GPURenderer::D3D11));
  EXPECT_FALSE(System::IsRendererAvailable(GPURenderer::D3D12));

  TestSupport::LogRecorder log;
  SetRenderer("D3D11");
  EXPECT_EQ(g_settings.gpu_renderer, GPURenderer::Automatic);
  DeviceRequests::apis.clear();
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  EXPECT_EQ(DeviceRequests::apis, std::vector<RenderAPI>{RenderAPI::Vulkan});
  EXPECT_TRUE(System::IsValid());
  // Settings applied again (another page's change) neither repeat the message nor touch the file.
  m_settings.SetBoolValue("Display", "ShowFPS", true);
  System::ApplySettings(true);
  EXPECT_TRUE(System::IsValid());
  EXPECT_EQ(log.CountContaining(MESSAGE), 2u) << "the log line and the on-screen message, once";
  EXPECT_TRUE(ShowsMessage(log, MESSAGE));
  EXPECT_EQ(m_settings.GetStringValue("GPU", "Renderer", ""), "D3D11");

  // Once the user picks a renderer that exists, a later stored Direct3D name is reported again.
  m_settings.SetStringValue("GPU", "Renderer", "Vulkan");
  System::ApplySettings(true);
  m_settings.SetStringValue("GPU", "Renderer", "D3D12");
  System::ApplySettings(true);
  EXPECT_EQ(g_settings.gpu_renderer, GPURenderer::Automatic);
  EXPECT_TRUE(System::IsValid());
  EXPECT_EQ(log.CountContaining("The Direct3D 12 renderer is not available in this build, using Automatic."), 2u);
}

TEST_F(SystemGPUTest, BootMakesTheDeviceForTheRendererAndShutdownReleasesIt)
{
  TestSupport::SetCanCreateRenderWindow(true);
  SetRenderer("OpenGL");
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  ASSERT_NE(g_gpu_device, nullptr);
  EXPECT_EQ(DeviceRequests::apis, std::vector<RenderAPI>{RenderAPI::OpenGL});
  EXPECT_TRUE(GPU::HasRunningGPU());
  TestSupport::TakeHostNotifications();

  System::ShutdownSystem(false);
  EXPECT_EQ(g_gpu_device, nullptr) << "the boot brought the device";
  const auto notifications = TestSupport::TakeHostNotifications();
  EXPECT_NE(std::find(notifications.begin(), notifications.end(), "ReleaseRenderWindow"), notifications.end());

  // A device that cannot be made fails the boot with its reason and releases the window.
  DeviceRequests::fail = true;
  Error error;
  EXPECT_FALSE(System::BootSystem(SystemBootParameters(), &error));
  EXPECT_NE(error.GetDescription().find("no adapter"), std::string::npos) << error.GetDescription();
  EXPECT_EQ(g_gpu_device, nullptr);
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
  const auto failed = TestSupport::TakeHostNotifications();
  EXPECT_NE(std::find(failed.begin(), failed.end(), "ReleaseRenderWindow"), failed.end());

  // Without a render window the machine runs with no device at all.
  TestSupport::SetCanCreateRenderWindow(false);
  DeviceRequests::apis.clear();
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  EXPECT_EQ(g_gpu_device, nullptr);
  EXPECT_TRUE(DeviceRequests::apis.empty());
}

TEST_F(SystemGPUTest, ADeviceOfTheRightAPIIsKeptAndOneOfAnotherRecreated)
{
  struct Case
  {
    const char* renderer;
    RenderAPI existing;
    bool recreated;
  };
  const Case cases[] = {
    {"Software", RenderAPI::Vulkan, false},
    {"Vulkan", RenderAPI::Vulkan, false},
    {"Automatic", RenderAPI::D3D12, true},
    {"OpenGL", RenderAPI::Vulkan, true},
    {"Vulkan", RenderAPI::D3D12, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.renderer) + " on " + GetRenderAPIName(c.existing));
    SetRenderer(c.renderer);
    g_gpu_device = MakeDevice(c.existing);
    DeviceRequests::apis.clear();

    TestSupport::LogRecorder log;
    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
    const RenderAPI wanted = System::GetRenderAPIForRenderer(*Settings::ParseRendererName(c.renderer));
    const std::string warning = fmt::format("Recreating GPU device, expecting {} got {}", GetRenderAPIName(wanted),
                                            GetRenderAPIName(c.existing));
    EXPECT_EQ(log.Contains(warning), c.recreated);
    // The recreated device comes from the recording factory, whose devices report Vulkan.
    ASSERT_NE(g_gpu_device, nullptr);
    EXPECT_EQ(g_gpu_device->GetRenderAPI(), c.recreated ? RenderAPI::Vulkan : c.existing);
    EXPECT_EQ(DeviceRequests::apis, c.recreated ? std::vector<RenderAPI>{wanted} : std::vector<RenderAPI>{});

    System::ShutdownSystem(false);
    // A device from before the boot stays for the front end that made it.
    EXPECT_NE(g_gpu_device, nullptr);
    Host::ReleaseGPUDevice();
  }
}

// "Automatic" and "Software" try Vulkan once per boot and keep what they got when the device is made anew;
// "Vulkan" has no fallback.
TEST_F(SystemGPUTest, AutomaticRendererTriesVulkanOncePerBootAndFallsBackToOpenGL)
{
  static constexpr const char* USING_VULKAN = "Automatic renderer: using Vulkan.";
  static constexpr const char* FELL_BACK = "Automatic renderer: Vulkan is unavailable (no adapter), using OpenGL.";
  using APIs = std::vector<RenderAPI>;
  struct Case
  {
    const char* renderer;
    bool vulkan_driver;
    APIs boot, recreation;
    const char* line;
  };
  const Case cases[] = {
    {"Automatic", true, {RenderAPI::Vulkan}, {RenderAPI::Vulkan}, USING_VULKAN},
    {"Automatic", false, {RenderAPI::Vulkan, RenderAPI::OpenGL}, {RenderAPI::OpenGL}, FELL_BACK},
    {"Software", false, {RenderAPI::Vulkan, RenderAPI::OpenGL}, {RenderAPI::OpenGL}, FELL_BACK},
  };
  TestSupport::SetCanCreateRenderWindow(true);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.renderer) + (c.vulkan_driver ? " with" : " without") + " a Vulkan driver");
    SetRenderer(c.renderer);
    DeviceRequests::fail_vulkan = !c.vulkan_driver;
    DeviceRequests::apis.clear();
    TestSupport::LogRecorder log;
    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
    EXPECT_EQ(DeviceRequests::apis, c.boot);

    // A device option makes the device anew with the API chosen at the boot.
    DeviceRequests::apis.clear();
    ChangeSettings("GPU", "UseDebugDevice", "true");
    EXPECT_EQ(DeviceRequests::apis, c.recreation);
    EXPECT_EQ(log.CountContaining("Automatic renderer:"), 1u);
    EXPECT_TRUE(log.Contains(c.line));
    const auto line = std::find_if(log.Entries().begin(), log.Entries().end(),
                                   [&](const auto& entry) { return entry.message == c.line; });
    ASSERT_NE(line, log.Entries().end());
    EXPECT_EQ(line->level, c.vulkan_driver ? LOGLEVEL::Info : LOGLEVEL::Warning);
    EXPECT_FALSE(log.Contains("Failed to create GPU device: no adapter"));

    // The next boot tries again.
    System::ShutdownSystem(false);
    DeviceRequests::apis.clear();
    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
    EXPECT_EQ(DeviceRequests::apis, c.boot);
    System::ShutdownSystem(false);
    m_settings.SetStringValue("GPU", "UseDebugDevice", "false");
  }

  // An explicit "Vulkan" without a driver fails the boot with the Vulkan error.
  SetRenderer("Vulkan");
  DeviceRequests::apis.clear();
  Error error;
  EXPECT_FALSE(System::BootSystem(SystemBootParameters(), &error));
  EXPECT_EQ(DeviceRequests::apis, APIs{RenderAPI::Vulkan});
  EXPECT_NE(error.GetDescription().find("no adapter"), std::string::npos) << error.GetDescription();

  // Without OpenGL either the boot fails with OpenGL's error.
  SetRenderer("Automatic");
  DeviceRequests::fail = true;
  DeviceRequests::apis.clear();
  EXPECT_FALSE(System::BootSystem(SystemBootParameters(), &error));
  EXPECT_EQ(DeviceRequests::apis, (APIs{RenderAPI::Vulkan, RenderAPI::OpenGL}));
  EXPECT_NE(error.GetDescription().find("chosen renderer (OpenGL)"), std::string::npos) << error.GetDescription();
}

// A resolution scale the device cannot make textures for, from the settings window or the hotkey: the
// hardware renderer gives way to the software renderer with the fallback message, and the machine runs on
// with its VRAM.
TEST_F(SystemGPUTest, AScaleTheDeviceCannotTakeSwitchesToSoftwareWithVRAMIntact)
{
  // What the emulation thread installs when it starts: the hotkey table and its actions on the core.
  InputHooks::InstallCoreHooks();
  const auto hotkeys = InputManager::GetHotkeyList();
  const auto increase = std::find_if(hotkeys.begin(), hotkeys.end(), [](const HotkeyInfo* hotkey) {
    return std::strcmp(hotkey->name, "IncreaseResolutionScale") == 0;
  });
  ASSERT_NE(increase, hotkeys.end());

  TestSupport::SetCanCreateRenderWindow(true);
  DeviceRequests::max_texture_width = 2048;
  SetRenderer("Vulkan");
  for (const bool hotkey : {false, true})
  {
    SCOPED_TRACE(hotkey ? "hotkey" : "settings window");
    m_settings.SetStringValue("GPU", "ResolutionScale", hotkey ? "2" : "1");
    System::LoadSettings(false);
    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
    ASSERT_TRUE(g_gpu->IsHardwareRenderer());
    TestSupport::GPUFrames::Run(2, TestSupport::GPUFrames::AtEnd::Pause);
    std::array<u16, 64> pattern;
    for (u32 i = 0; i < pattern.size(); i++)
    {
      pattern[i] = static_cast<u16>(0x4321 + i);
      g_vram[(200 + i / 16) * VRAM_WIDTH + 100 + i % 16] = pattern[i];
    }

    TestSupport::LogRecorder log;
    if (hotkey)
      (*increase)->handler(0);
    else
      ChangeSettings("GPU", "ResolutionScale", "4");
    EXPECT_TRUE(log.Contains("Failed to recreate buffers."));
    EXPECT_TRUE(ShowsMessage(log, "Failed to initialize Vulkan renderer, falling back to software renderer."));
    ASSERT_TRUE(System::IsValid());
    ASSERT_NE(g_gpu, nullptr);
    EXPECT_FALSE(g_gpu->IsHardwareRenderer());
    for (u32 i = 0; i < pattern.size(); i++)
      EXPECT_EQ(g_vram[(200 + i / 16) * VRAM_WIDTH + 100 + i % 16], pattern[i]) << i;

    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(2, TestSupport::GPUFrames::AtEnd::Pause);
    EXPECT_TRUE(System::IsValid());
    System::ShutdownSystem(false);
  }
}

// Machine state after a number of frames: RAM, VRAM and the emulated time.
struct MachineSnapshot
{
  std::vector<u8> ram;
  std::vector<u16> vram;
  u64 ticks;
  u32 frame;

  static MachineSnapshot Take()
  {
    return {std::vector<u8>(Bus::g_ram_base, Bus::g_ram_base + Bus::g_ram_size),
            std::vector<u16>(std::begin(g_vram), std::end(g_vram)), TimingEvents::GetGlobalTickCounter(),
            System::GetFrameNumber()};
  }
  bool operator==(const MachineSnapshot&) const = default;
};

// A forced renderer switch keeps VRAM and the GPU's timing: the machine goes on exactly as one that
// never switched.
TEST_F(SystemGPUTest, RecreatingTheGPUKeepsVRAMAndTheMachineRunsOnUnchanged)
{
  SetRenderer("Software");
  const auto run = [](bool recreate) {
    EXPECT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
    TestSupport::GPUFrames::Run(3, TestSupport::GPUFrames::AtEnd::Pause);
    for (u32 i = 0; i < 64; i++)
      g_vram[i * 1031] = static_cast<u16>(0x1234 + i);
    if (recreate)
    {
      const u64 before = g_gpu->GetCreationNumber();
      System::RecreateGPU(GPURenderer::Software, true);
      EXPECT_GT(g_gpu ? g_gpu->GetCreationNumber() : 0, before);
      EXPECT_TRUE(System::IsValid());
      EXPECT_EQ(g_vram[5 * 1031], 0x1239);
    }
    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(3, TestSupport::GPUFrames::AtEnd::Pause);
    MachineSnapshot snapshot = MachineSnapshot::Take();
    System::ShutdownSystem(false);
    return snapshot;
  };
  const MachineSnapshot reference = run(false);
  const MachineSnapshot switched = run(true);
  EXPECT_EQ(switched.frame, reference.frame);
  EXPECT_EQ(switched.ticks, reference.ticks);
  EXPECT_TRUE(switched.ram == reference.ram) << "RAM differs after the switch";
  EXPECT_TRUE(switched.vram == reference.vram) << "VRAM differs after the switch";
}

TEST_F(SystemGPUTest, RendererSettingsChangesRecreateTheGPUAndTheDeviceWhenItsOptionsChange)
{
  TestSupport::SetCanCreateRenderWindow(true);
  SetRenderer("OpenGL");
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  const GPUDevice* device = g_gpu_device.get();
  u64 gpu = g_gpu->GetCreationNumber();
  DeviceRequests::apis.clear();

  // Only the renderer: a new console GPU on the same device.
  TestSupport::LogRecorder log;
  ChangeSettings("GPU", "Renderer", "Software");
  EXPECT_TRUE(ShowsMessage(log, "Switching to Software GPU renderer."));
  EXPECT_NE(g_gpu->GetCreationNumber(), gpu);
  EXPECT_EQ(g_gpu_device.get(), device);
  EXPECT_TRUE(DeviceRequests::apis.empty());

  // A device option: the device is made anew, for the software renderer Vulkan first.
  gpu = g_gpu->GetCreationNumber();
  ChangeSettings("GPU", "UseDebugDevice", "true");
  EXPECT_TRUE(ShowsMessage(log, "Switching to Software (debug) GPU renderer."));
  EXPECT_NE(g_gpu->GetCreationNumber(), gpu);
  EXPECT_EQ(DeviceRequests::apis, std::vector<RenderAPI>{RenderAPI::Vulkan});
  ASSERT_NE(g_gpu_device, nullptr);
  EXPECT_TRUE(g_gpu_device->IsDebugDevice());

  // A device that cannot be made any more ends the machine with an error report.
  DeviceRequests::fail = true;
  TestSupport::TakeHostErrorReports();
  ChangeSettings("GPU", "ThreadedPresentation", "true");
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
  EXPECT_EQ(g_gpu_device, nullptr);
  const auto reports = TestSupport::TakeHostErrorReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().title, "Error");
  EXPECT_NE(reports.back().message.find("no adapter"), std::string::npos) << reports.back().message;
}

TEST_F(SystemGPUTest, SoftwareRenderingToggle)
{
  // With the software renderer configured (as a set's own settings may have it), the key brings up the
  // automatic hardware renderer and says so.
  SetRenderer("Software");
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  u64 gpu = g_gpu->GetCreationNumber();
  {
    TestSupport::LogRecorder log;
    System::ToggleSoftwareRendering();
    EXPECT_TRUE(ShowsMessage(log, "Switching to Automatic renderer..."));
  }
  EXPECT_NE(g_gpu->GetCreationNumber(), gpu);
  EXPECT_TRUE(System::IsValid());
  System::ShutdownSystem(false);

  // Another renderer switches (it falls back to software here, as there is no device).
  SetRenderer("Vulkan");
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  gpu = g_gpu->GetCreationNumber();
  TestSupport::LogRecorder log;
  System::ToggleSoftwareRendering();
  EXPECT_TRUE(ShowsMessage(log, "Switching to Vulkan renderer..."));
  EXPECT_NE(g_gpu->GetCreationNumber(), gpu);
  EXPECT_TRUE(System::IsValid());

  // Nothing happens without a machine.
  System::ShutdownSystem(false);
  System::ToggleSoftwareRendering();
  EXPECT_EQ(g_gpu, nullptr);
}

} // namespace
