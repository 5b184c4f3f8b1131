// Booting, running, pausing, resetting and shutting down a console machine with the devices
// this build has, from a BIOS shell assembled for the tests.
#include "core/bus.h"
#include "core/emu_folders.h"
#include "core/gpu/gpu_sw.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/spu_private.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "support/fake_screensaver_service.h"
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

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Notifications = std::vector<std::string>;

// Boots a console machine through System::BootSystem and checks what the core makes visible: its
// state, clock and RAM, its log lines and the notifications and errors sent to the host. The
// fixture puts its own settings layer and a temporary BIOS folder under the core's globals, and a
// test then installs the shell BIOS, changes settings and boots. GPUFrames::Run drives the machine
// for a number of frames and leaves it shut down, or paused where AtEnd::Pause is passed.
// Settings, machine, GPU and device are process-wide, so TearDown must undo what SetUp and the
// test left behind.
class SystemBootTest : public ::testing::Test
{
protected:
  // The settings layer has to be in place before LoadSettings reads from it, and the BIOS folder
  // is left empty: a test that needs a BIOS calls InstallShellBIOS itself.
  void SetUp() override
  {
    EmuFolders::Bios = m_bios_folder.Path();
    // Off here so that the tests don't involve the desktop's screensaver; the screensaver test
    // turns it on again against a fake service.
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    System::LoadSettings(false);
    Error error;
    ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
    // Throws away what was recorded so far, because the tests compare complete notification lists.
    TestSupport::TakeHostNotifications();
  }

  // Runs after failed tests too, so the machine may be running, paused or already gone;
  // ShutdownSystem ignores the call when there is none.
  void TearDown() override
  {
    System::ShutdownSystem(false);
    System::ProcessShutdown();
    // The host was given the address of m_settings, so the layer is detached before the fixture
    // and that member are destroyed. The reload below then no longer reads this test's values.
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Bios.clear();
    System::LoadSettings(false);
  }

  // Copies the assembled shell into the temporary BIOS folder, where the boot looks for an image.
  // It must run before BootSystem; without it the boot ends with "No BIOS image found".
  void InstallShellBIOS()
  {
    const auto shell = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("system_shell.bin").c_str(), nullptr);
    ASSERT_TRUE(shell.has_value());
    ASSERT_TRUE(FileSystem::WriteBinaryFile(m_bios_folder.File("shell.bin").c_str(), shell->data(), shell->size(),
                                            nullptr));
    // Holds a single byte, which the boot test compares with Bus::g_bios_base[0] to see that this
    // image was mapped.
    m_shell_first_word = shell->data()[0];
  }

  // Writes the value to the layer and reloads the settings, but doesn't apply them to a running
  // machine: a test that changes the clock while running still has to call UpdateCPUClockRatio.
  void ChangeSetting(const char* section, const char* key, bool value)
  {
    m_settings.SetBoolValue(section, key, value);
    System::LoadSettings(false);
  }

  TestSupport::TempDir m_bios_folder;
  MemorySettingsInterface m_settings;
  u8 m_shell_first_word = 0;
};

TEST_F(SystemBootTest, ShellBootsRunsAndShutsDown)
{
  InstallShellBIOS();
  // Recording starts before the boot, since the lines checked below are written during it.
  TestSupport::LogRecorder log;

  Error error;
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
  EXPECT_EQ(System::GetState(), System::State::Running);
  EXPECT_EQ(System::GetBootMode(), System::BootMode::FullBoot);
  EXPECT_EQ(System::GetRegion(), ConsoleRegion::NTSC_U);
  EXPECT_EQ(System::GetVideoStandard(), 1);
  // The shell boots although no image info is found for it.
  EXPECT_EQ(System::GetBIOSImageInfo(), nullptr);
  EXPECT_EQ(Bus::g_bios_base[0], m_shell_first_word);
  EXPECT_EQ(Bus::g_ram_size, Bus::RAM_2MB_SIZE);
  EXPECT_TRUE(log.Contains("Boot Filename: <BIOS/Shell>"));
  EXPECT_TRUE(log.Contains("Compatibility Region: NTSC-U"));
  // The order counts as well as the content. Both game changes carry empty fields, as the shell
  // runs without a game.
  EXPECT_EQ(TestSupport::TakeHostNotifications(),
            (Notifications{"OnSystemStarting", "OnGameChanged(||)", "OnGameChanged(||)", "OnSystemStarted"}));

  TestSupport::GPUFrames::Run(30);
  // This text comes from the guest program, so it shows that the CPU really executed the shell and
  // that its output reached the log, colour codes included.
  EXPECT_TRUE(log.Contains("\033[1;34mshell up\033[0m"));
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
  EXPECT_EQ(System::GetBootMode(), System::BootMode::None);
  EXPECT_EQ(System::GetVideoStandard(), 0);
  // The boot's notifications were taken above, so this list holds just those of the shutdown that
  // ended the run.
  EXPECT_EQ(TestSupport::TakeHostNotifications(),
            (Notifications{"OnGameChanged(||)", "ReleaseRenderWindow", "OnSystemDestroyed"}));
}

TEST_F(SystemBootTest, PausingAtAFrameEndLeavesTheRunLoopAndKeepsTheMachine)
{
  InstallShellBIOS();
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  EXPECT_EQ(System::GetFrameNumber(), 1u);

  // The GPU's display timing ends three frames; the machine pauses at the third one's end.
  TestSupport::GPUFrames::Run(3, TestSupport::GPUFrames::AtEnd::Pause);
  EXPECT_EQ(System::GetState(), System::State::Paused);
  // Counting starts at 1 after the boot, so three finished frames give 1 + 3 = 4.
  EXPECT_EQ(System::GetFrameNumber(), 4u);
  u32 counter;
  // The shell's counter lies at the very start of RAM. It is copied out because g_ram_base points
  // to bytes, and the limit of 1000 below is a loose one that doesn't depend on exact timing.
  std::memcpy(&counter, Bus::g_ram_base, sizeof(counter));
  EXPECT_GT(counter, 1000u) << "the shell ran between the vertical blanks";

  // Execute does nothing while the machine is paused; resuming runs it on.
  System::Execute();
  EXPECT_EQ(System::GetState(), System::State::Paused);
  System::PauseSystem(false);
  TestSupport::GPUFrames::Run(2);
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
}

// Without a device the boot says once that states carry no screenshot; saving one warns of nothing.
TEST_F(SystemBootTest, BootsTheSoftwareGPUOnTheHostsDeviceOrWithoutOne)
{
  static constexpr const char* NO_DISPLAY =
    "No render window: the console GPU runs without a display, and save states carry no screenshot.";
  InstallShellBIOS();
  struct Case
  {
    const char* renderer;
    bool device;
    const char* expected_log;
  };
  // Each of these must end up on GPU_SW. A null expected_log means that the no-display line must
  // be absent, as in the case that brings a device.
  const Case cases[] = {
    {"Automatic", false, "Failed to initialize Automatic renderer, falling back to software renderer"},
    {"Software", false, NO_DISPLAY},
    {"Software", true, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.renderer) + (c.device ? " with a device" : ""));
    m_settings.SetStringValue("GPU", "Renderer", c.renderer);
    System::LoadSettings(false);
    if (c.device)
    {
      auto device = std::make_unique<TestSupport::NullGPUDevice>();
      ASSERT_TRUE(device->CreateForTest());
      // Has to happen before BootSystem, which uses the device it finds here.
      g_gpu_device = std::move(device);
    }

    // A new recorder for each case, so lines from the boot before can't satisfy or spoil its
    // checks.
    TestSupport::LogRecorder log;
    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
    ASSERT_NE(dynamic_cast<GPU_SW*>(g_gpu.get()), nullptr);
    if (c.expected_log)
      EXPECT_TRUE(log.Contains(c.expected_log));
    else
      EXPECT_FALSE(log.Contains(NO_DISPLAY));
    if (!c.device)
    {
      // Asks for a screenshot of size 256 without a device: the save must still succeed, with no
      // image and no warning in the log.
      SaveStateBuffer state;
      ASSERT_TRUE(System::SaveStateToBuffer(&state, nullptr, 256));
      EXPECT_FALSE(state.screenshot.IsValid());
      EXPECT_EQ(log.CountContaining("screenshot for save state"), 0u);
    }

    // The GPU's display timing ends the frames.
    TestSupport::GPUFrames::Run(3, TestSupport::GPUFrames::AtEnd::Pause);
    // Again 1 + 3: the frame number starts over with each boot.
    EXPECT_EQ(System::GetFrameNumber(), 4u);
    System::ShutdownSystem(false);
    EXPECT_EQ(g_gpu, nullptr);
    EXPECT_EQ(g_gpu_device != nullptr, c.device) << "a device from before the boot stays";
    // The shutdown leaves a device it didn't create, so the test drops it, after the GPU that used
    // it is gone.
    g_gpu_device.reset();
  }
}

TEST_F(SystemBootTest, PauseResetAndResumeKeepTheHostInStep)
{
  InstallShellBIOS();
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  TestSupport::TakeHostNotifications();

  System::PauseSystem(true);
  // The repeated request must change nothing; the list compared below has one pause and one resume
  // for two calls of each.
  System::PauseSystem(true);
  EXPECT_EQ(System::GetState(), System::State::Paused);

  TestSupport::LogRecorder log;
  System::ResetSystem();
  // A reset neither resumes a paused machine nor sends a notification of its own, as the exact
  // list below shows.
  EXPECT_EQ(System::GetState(), System::State::Paused);
  EXPECT_TRUE(log.Contains("OSD [system_reset]: \xef\x80\x91  System reset."));
  EXPECT_EQ(System::GetBootMode(), System::BootMode::FullBoot);

  System::PauseSystem(false);
  System::PauseSystem(false);
  EXPECT_EQ(System::GetState(), System::State::Running);
  EXPECT_EQ(TestSupport::TakeHostNotifications(), (Notifications{"OnSystemPaused", "OnSystemResumed"}));

  System::ShutdownSystem(false);
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
  // Drops the shutdown's own notifications, so that the empty list at the end speaks for the
  // ignored requests alone.
  TestSupport::TakeHostNotifications();

  // Without a machine every request is ignored.
  System::PauseSystem(true);
  System::ResetSystem();
  System::ShutdownSystem(true);
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
  EXPECT_TRUE(TestSupport::TakeHostNotifications().empty());
}

TEST_F(SystemBootTest, BootReappliesTheSettingsForTheRunningGame)
{
  // Changed in the layers but not yet applied: recording the running game applies it.
  InstallShellBIOS();
  // Set in the layer directly and not through ChangeSetting, whose reload would apply the value
  // before the boot and leave nothing to test.
  m_settings.SetBoolValue("Console", "Enable8MBRAM", true);
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  EXPECT_EQ(Bus::g_ram_size, Bus::RAM_8MB_SIZE);
}

TEST_F(SystemBootTest, StartPausedAndEightMegabyteSettings)
{
  InstallShellBIOS();
  ChangeSetting("Main", "StartPaused", true);
  ChangeSetting("Console", "Enable8MBRAM", true);
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  EXPECT_EQ(System::GetState(), System::State::Paused);
  EXPECT_EQ(Bus::g_ram_size, Bus::RAM_8MB_SIZE);
  System::ShutdownSystem(false);

  ChangeSetting("Main", "StartPaused", false);
  SystemBootParameters parameters;
  // The setting is off again by now, so the pause can only come from this boot parameter.
  parameters.override_start_paused = true;
  ASSERT_TRUE(System::BootSystem(std::move(parameters), nullptr));
  EXPECT_EQ(System::GetState(), System::State::Paused);
}

TEST_F(SystemBootTest, UserOverclockScalesTheClockOfTheBootedMachine)
{
  InstallShellBIOS();
  // Numerator and denominator are just stored here; the ChangeSetting call below loads them
  // together with the enable switch.
  m_settings.SetIntValue("CPU", "OverclockNumerator", 200);
  m_settings.SetIntValue("CPU", "OverclockDenominator", 100);
  ChangeSetting("CPU", "OverclockEnable", true);
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  // 200/100 is reduced to 2/1. The base clock of 33868800 ticks doubles to 67737600, and the
  // longest slice is a tenth of that, 6773760.
  EXPECT_EQ(System::GetCPUClockRatioNumerator(), 2u);
  EXPECT_EQ(System::GetCPUClockRatioDenominator(), 1u);
  EXPECT_EQ(System::GetTicksPerSecond(), 67737600u);
  EXPECT_EQ(System::GetMaxSliceTicks(), 6773760u);

  // Turned off while running: the clock follows once the ratio is updated.
  ChangeSetting("CPU", "OverclockEnable", false);
  System::UpdateCPUClockRatio();
  EXPECT_EQ(System::GetTicksPerSecond(), 33868800u);
  EXPECT_EQ(System::GetMaxSliceTicks(), 3386880u);
}

// An overclock switched on while the machine runs keeps the SPU at 44100 samples per emulated
// second: its sample event and clock domain follow the new CPU clock.
TEST_F(SystemBootTest, ClockChangeWhileRunningKeepsTheSPUSampleRate)
{
  InstallShellBIOS();
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  TestSupport::GPUFrames::Run(2, TestSupport::GPUFrames::AtEnd::Pause);
  // Converts one emulated second of CPU ticks to samples. The carry starts at zero on each call,
  // so no remainder from an earlier conversion shifts the result.
  const auto samples_per_second = [] {
    u32 carry = 0;
    return SPU::TicksToSamples(System::GetTicksPerSecond(), &carry);
  };
  EXPECT_EQ(samples_per_second(), 44100u);

  m_settings.SetIntValue("CPU", "OverclockNumerator", 300);
  m_settings.SetIntValue("CPU", "OverclockDenominator", 200);
  ChangeSetting("CPU", "OverclockEnable", true);
  // Loading the settings alone leaves the clock as it was; this call moves the CPU clock and the
  // SPU's clock domain together.
  System::UpdateCPUClockRatio();
  ASSERT_EQ(System::GetTicksPerSecond(), 50803200u);
  EXPECT_EQ(samples_per_second(), 44100u);
  // 300/200 is 1.5, so 33868800 becomes 50803200 ticks per second, and 50803200 / 44100 = 1152
  // ticks per sample, up from 768.
  EXPECT_EQ(SPU::GetClockDomain().cpu_ticks_per_sample, 1152);
  // Checked after the switch because the carry must fit the new domain's numerator too.
  EXPECT_LT(SPU::GetTicksCarry(), SPU::GetClockDomain().sample_numerator);

  // Runs on with the new clock to see that the machine still reaches its frame ends; the run then
  // shuts it down.
  System::PauseSystem(false);
  TestSupport::GPUFrames::Run(2);
}

TEST_F(SystemBootTest, ResumeStateOfAGameWithoutSerialIsReportedAndTheShutdownGoesOn)
{
  InstallShellBIOS();
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  TestSupport::TakeHostErrorReports();
  // True asks for a resume state, which needs a serial that the shell doesn't have. The failure is
  // reported to the host and must not stop the shutdown.
  System::ShutdownSystem(true);
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
  const auto reports = TestSupport::TakeHostErrorReports();
  // An ASSERT, since the lines below index the first report.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "Error");
  EXPECT_EQ(reports[0].message, "Failed to save resume state: Cannot save resume state without serial.");
}

// InstallShellBIOS is deliberately not called: the first case needs a folder without a usable
// BIOS.
TEST_F(SystemBootTest, RefusedBootsReturnTheReasonAndLeaveNoMachine)
{
  // The upper-case extension passes the check of the file type, so this one-byte file is refused
  // for its content, while "game.chdx" is refused for its extension.
  const std::string existing_chd = m_bios_folder.File("game.CHD");
  const std::string existing_chdx = m_bios_folder.File("game.chdx");
  for (const std::string& path : {existing_chd, existing_chdx})
    ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), "x", nullptr));

  struct Case
  {
    std::string filename;
    bool public_launch;
    std::string expected_error;
    Notifications expected_notifications;
  };
  // The notifications show how far a boot got. A missing BIOS is noticed after the game changes, a
  // missing disc before them, and the remaining cases are refused before the machine starts. The
  // cue case also lacks a BIOS, so its error shows that the disc is opened first.
  const Case cases[] = {
    {"", false,
     "No BIOS image found.\n\nVorlax requires PS1 based arcade BIOS in order to run.\n\nFor legal reasons, you "
     "*must* obtain a BIOS from an actual arcade unit that you own (borrowing doesn't count).\n\nOnce dumped, this "
     "BIOS image should be placed in the bios folder within the data directory (Tools Menu -> Open Data Directory).",
     {"OnSystemStarting", "OnGameChanged(||)", "OnGameChanged(||)", "OnSystemDestroyed"}},
    {"/discs/game.cue", false,
     "Failed to open CD image 'game.cue':\nFailed to open cuesheet 'game.cue': errno 2: No such file or directory",
     {"OnSystemStarting", "OnSystemDestroyed"}},
    {"/sets/unknown.7z", false, "Arcade archive 'unknown.7z' is not present in dedarevo.yaml.", {}},
    {"", true, "An Vorlax arcade set archive or G-Net CHD is required for a public launch.", {}},
    {"/sets/missing.zip", true, "Arcade launch path '/sets/missing.zip' does not exist.", {}},
    {existing_chdx, true, "File '" + existing_chdx + "' is not a supported Vorlax arcade archive or G-Net CHD.", {}},
    {existing_chd, true, "File 'game.CHD' is not a recognized Vorlax archive or G-Net CHD.", {}},
  };
  for (const Case& c : cases)
  {
    SystemBootParameters parameters;
    parameters.filename = c.filename;
    parameters.public_launch = c.public_launch;
    Error error;
    EXPECT_FALSE(System::BootSystem(std::move(parameters), &error)) << c.filename;
    EXPECT_EQ(error.GetDescription(), c.expected_error) << c.filename;
    EXPECT_EQ(System::GetState(), System::State::Shutdown) << c.filename;
    // Taking the list also empties it for the next case.
    EXPECT_EQ(TestSupport::TakeHostNotifications(), c.expected_notifications) << c.filename;
  }
}

TEST_F(SystemBootTest, SaveStateThatCannotBeLoadedDestroysTheFreshMachine)
{
  // With the BIOS present the boot gets as far as the save state, so the failure comes from there
  // and a machine already made has to be destroyed.
  InstallShellBIOS();
  SystemBootParameters parameters;
  parameters.save_state = "/states/resume.sav";
  Error error;
  EXPECT_FALSE(System::BootSystem(std::move(parameters), &error));
  // Compares just the beginning, because the reason after the last colon is left open.
  EXPECT_TRUE(std::string_view(error.GetDescription())
                .starts_with("Failed to load save state file 'resume.sav' for booting:\nFailed to open 'resume.sav': "))
    << error.GetDescription();
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
}

// With "Inhibit Screensaver" on, the desktop session's screensaver is held off while the machine
// runs: from the boot, over a pause and a change of the setting, to the shutdown.
TEST_F(SystemBootTest, TheScreensaverIsInhibitedWhileTheMachineRuns)
{
  TestSupport::ScreensaverSession session;
  ASSERT_TRUE(session.Ready());
  // The fake service must be up before the boot, which makes the first Inhibit call.
  TestSupport::FakeScreensaverService& service = session.StartService();
  ASSERT_TRUE(service.Ready());
  InstallShellBIOS();
  ChangeSetting("Main", "InhibitScreensaver", true);

  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), nullptr));
  System::PauseSystem(true);
  System::PauseSystem(false);
  m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
  // ApplySettings is used because the change has to reach the running machine at once.
  System::ApplySettings(false);
  m_settings.SetBoolValue("Main", "InhibitScreensaver", true);
  System::ApplySettings(false);
  System::ShutdownSystem(false);

  std::vector<std::string> methods;
  std::vector<u32> released;
  for (const TestSupport::FakeScreensaverService::Call& call : service.Calls())
  {
    methods.push_back(call.method);
    if (call.method == "UnInhibit")
      released.push_back(call.cookie);
  }
  // Boot, resume and switching on inhibit; pause, switching off and shutdown release. That makes
  // three pairs, strictly alternating.
  EXPECT_EQ(methods, (std::vector<std::string>{"Inhibit", "UnInhibit", "Inhibit", "UnInhibit", "Inhibit",
                                               "UnInhibit"}));
  // The cookies run 100, 101, 102, one per Inhibit, so this order means that each release named
  // the inhibition just before it.
  EXPECT_EQ(released, (std::vector<u32>{100, 101, 102}));
}

} // namespace
