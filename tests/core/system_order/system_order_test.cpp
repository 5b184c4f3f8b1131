// The orders in which the system core drives its neighbours, recorded by fakes of all of them.
#include "faked_system_fixture.h"
#include "neighbour_fakes.h"

#include "core/bios.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/gpu_device.h"

#include "support/host_notifications.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Shared by the boot and the user reset, so a change in the core's internal reset order is made
// here once. The tests compare whole lists, so an extra, missing or swapped call fails them.
const Calls INTERNAL_RESET = {
  "Arcade::Output::ResetAll", "TimingEvents::Reset", "CPU::Reset", "CPU::CodeCache::Reset", "Bus::Reset",    "DMA::Reset", "InterruptController::Reset",
  "CDROM::Reset",        "Timers::Reset", "SPU::Reset",         "MDEC::Reset", "SIO::Reset",
};

// Joins the parts in order, and an empty part adds nothing. The user reset, for example, joins 3,
// 12 and 5 entries into 20.
Calls Concat(std::initializer_list<Calls> parts)
{
  Calls result;
  for (const Calls& part : parts)
    result.insert(result.end(), part.begin(), part.end());
  return result;
}

using SystemOrderTest = FakedSystemTest;

TEST_F(SystemOrderTest, BootSetsUpTheDevicesThenResetsEverything)
{
  Error error;
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
  // DMA, timers, MDEC, SIO and the timing events are reset twice: once among the 15 set-up entries
  // and again in the 12 of the internal reset.
  EXPECT_EQ(NeighbourFakes::TakeCalls(),
            Concat({{"Arcade::Output::Shutdown", "Achievements::ResetHardcoreMode", "TimingEvents::Reset", "CPU::Initialize", "Bus::SetRAMSize",
                     "CPU::CodeCache::Initialize", "ImGuiManager::ShowKeyedOSDMessage" /* no hardware renderer */,
                     "GTE::UpdateAspectRatio", "DMA::Reset", "CDROM::Initialize", "Timers::Reset", "SPU::Initialize",
                     "MDEC::Reset", "SIO::Reset", "PostProcessing::Initialize"},
                    INTERNAL_RESET}));
  EXPECT_EQ(System::GetState(), System::State::Running);
}

TEST_F(SystemOrderTest, UserResetResetsBoardsAroundTheInternalReset)
{
  BootShell();
  System::ResetSystem();
  // BootShell has thrown away the boot's calls, so the list starts at ResetSystem. The Konami
  // boards come before the internal reset, the Namco and Sony ones after it.
  EXPECT_EQ(NeighbourFakes::TakeCalls(),
            Concat({{"Konami::ResetGQ", "Konami::ResetGV", "Achievements::ResetHardcoreMode"},
                    INTERNAL_RESET,
                    {"NamcoSystem10::Reset", "NamcoSystem11::Reset", "NamcoSystem12::Reset", "SonyZN::Reset",
                     "ImGuiManager::ShowIconOSDMessage"}}));
}

TEST_F(SystemOrderTest, TeardownStopsDevicesBoardsBusCPUThenChecksTheEvents)
{
  BootShell();
  System::ShutdownSystem(false);
  // The parentheses around the braced list keep the preprocessor from splitting it at its commas
  // into further macro arguments.
  EXPECT_EQ(NeighbourFakes::TakeCalls(),
            (Calls{"PostProcessing::Shutdown", "Arcade::Output::ResetAll", "Arcade::Output::NetworkTransport::Stop",
                   "Arcade::Output::Win32Transport::Stop", "Arcade::Output::ClearTransportFlags", "MDEC::Reset", "SPU::Shutdown", "Timers::Shutdown", "CDROM::Shutdown",
                   "Konami::ShutdownGQ", "NamcoSystem10::SavePersistence", "NamcoSystem11::Shutdown",
                   "NamcoSystem12::Shutdown", "SonyZN::Shutdown", "DMA::Reset", "CPU::CodeCache::Reset",
                   "Bus::UpdateFastmemViews", "Konami::ShutdownGV", "Bus::Shutdown", "CPU::Shutdown",
                   "TimingEvents::Shutdown"}));
  EXPECT_EQ(TestSupport::TakeHostNotifications(),
            (Calls{"OnGameChanged(||)", "ReleaseRenderWindow", "OnSystemDestroyed"}));
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
  // The shutdown must also forget the BIOS: no image information is left and the hash is back to
  // its default value.
  EXPECT_EQ(System::GetBIOSImageInfo(), nullptr);
  EXPECT_EQ(System::GetBIOSHash(), BIOS::Hash{});
}

TEST_F(SystemOrderTest, RefusedRAMSizeShutsTheCPUDownAndAbandonsTheBoot)
{
  // Set here and not earlier, because the fixture's SetUp ends with a Reset that clears the
  // switches.
  NeighbourFakes::GetSwitches().refuse_ram_size = true;
  Error error;
  EXPECT_FALSE(System::BootSystem(SystemBootParameters(), &error));
  EXPECT_FALSE(error.GetDescription().empty());
  // Only the CPU had been initialized when the size was refused, so the CPU alone is shut down and
  // no Bus::Shutdown appears.
  EXPECT_EQ(NeighbourFakes::TakeCalls(), (Calls{"Arcade::Output::Shutdown", "Achievements::ResetHardcoreMode", "TimingEvents::Reset",
                                                "CPU::Initialize", "Bus::SetRAMSize", "CPU::Shutdown"}));
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
  EXPECT_EQ(System::GetBootMode(), System::BootMode::None);
  const Calls notifications = TestSupport::TakeHostNotifications();
  // Calling back() on an empty vector is undefined, so the test stops here if there is nothing to
  // look at.
  ASSERT_FALSE(notifications.empty());
  EXPECT_EQ(notifications.back(), "OnSystemDestroyed");
}

// PGXP starts after the console GPU: a GPU that cannot be created leaves the bus and CPU shut down
// and PGXP never allocated.
TEST_F(SystemOrderTest, RefusedGPUShutsTheBusAndCPUDownBeforePGXPStarts)
{
  m_settings.SetBoolValue("GPU", "PGXPEnable", true);
  // SetUp has already loaded the settings, so the changed value needs another load. The Reset
  // after it drops whatever that load recorded, and must come before the switch is set.
  System::LoadSettings(false);
  NeighbourFakes::Reset();
  NeighbourFakes::GetSwitches().refuse_gpu = true;
  Error error;
  EXPECT_FALSE(System::BootSystem(SystemBootParameters(), &error));
  EXPECT_EQ(error.GetDescription(), "No console GPU.");
  // The on-screen message comes from the failed hardware renderer; the software one is then
  // refused. The list goes straight on to the clean-up, without GTE::UpdateAspectRatio or
  // CPU::PGXP::Initialize.
  EXPECT_EQ(NeighbourFakes::TakeCalls(),
            (Calls{"Arcade::Output::Shutdown", "Achievements::ResetHardcoreMode", "TimingEvents::Reset", "CPU::Initialize", "Bus::SetRAMSize",
                   "CPU::CodeCache::Initialize", "ImGuiManager::ShowKeyedOSDMessage", "PostProcessing::Shutdown",
                   "Bus::Shutdown", "CPU::Shutdown"}));
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
}

// A shutdown asked for while the machine starts releases, in this order, the device and render
// window the boot brought, PGXP when it is on, the CPU and the bus; the boot fails without an error.
TEST_F(SystemOrderTest, ShutdownDuringStartupUnwindsInTheBootsOrder)
{
  struct Case
  {
    const char* name;
    bool pgxp;
    // With a device already present the boot brings no render window of its own, so that row
    // expects no ReleaseRenderWindow.
    bool device_before_boot;
    // What follows the common set-up calls, and PGXP's start if it is on; in other words, the
    // unwinding alone.
    Calls calls_after_set_up;
    Calls notifications;
  };
  const Case cases[] = {
    {"plain", false, false, {"CPU::Shutdown", "Bus::Shutdown"},
     {"OnSystemStarting", "OnGameChanged(||)", "ReleaseRenderWindow", "OnGameChanged(||)", "OnSystemDestroyed"}},
    {"PGXP on", true, false, {"CPU::PGXP::Shutdown", "CPU::Shutdown", "Bus::Shutdown"},
     {"OnSystemStarting", "OnGameChanged(||)", "ReleaseRenderWindow", "OnGameChanged(||)", "OnSystemDestroyed"}},
    {"device kept for the fullscreen interface", false, true, {"CPU::Shutdown", "Bus::Shutdown"},
     {"OnSystemStarting", "OnGameChanged(||)", "OnGameChanged(||)", "OnSystemDestroyed"}},
  };
  // The rows share one fixture, so each round sets up again what it depends on.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Written in every round, also when false, or the third row would inherit the second row's
    // true.
    m_settings.SetBoolValue("GPU", "PGXPEnable", c.pgxp);
    System::LoadSettings(false);
    if (c.device_before_boot)
    {
      // The automatic renderer keeps a device of its own API.
      TestSupport::NullGPUDevice::Options options;
      options.render_api = RenderAPI::OpenGL;
      g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>(options);
    }
    NeighbourFakes::Reset();
    // Has to follow the Reset, which would clear it.
    NeighbourFakes::GetSwitches().cancel_startup_in_gte = true;
    TestSupport::TakeHostNotifications();

    Error error;
    EXPECT_FALSE(System::BootSystem(SystemBootParameters(), &error));
    // BootSystem returns false but sets no error, which is how a cancelled boot differs from a
    // failed one.
    EXPECT_FALSE(error.IsValid());
    // The plain row gives 8 + 0 + 2 = 10 entries and the PGXP row 8 + 1 + 3 = 12. The CPU goes
    // before the bus here, the reverse of the refused GPU case.
    EXPECT_EQ(NeighbourFakes::TakeCalls(),
              Concat({{"Arcade::Output::Shutdown", "Achievements::ResetHardcoreMode", "TimingEvents::Reset", "CPU::Initialize", "Bus::SetRAMSize",
                       "CPU::CodeCache::Initialize", "ImGuiManager::ShowKeyedOSDMessage", "GTE::UpdateAspectRatio"},
                      c.pgxp ? Calls{"CPU::PGXP::Initialize"} : Calls{},
                      c.calls_after_set_up}));
    EXPECT_EQ(TestSupport::TakeHostNotifications(), c.notifications);
    EXPECT_EQ(System::GetState(), System::State::Shutdown);
    // Checks both directions: a device the boot created must be gone, and one that was there
    // before must remain.
    EXPECT_EQ(g_gpu_device != nullptr, c.device_before_boot);
    // Releases the kept device so that it does not carry over into another round or test.
    g_gpu_device.reset();
  }
}

TEST_F(SystemOrderTest, DeclinedHardcoreConfirmationFailsTheBootWithAReason)
{
  // confirm_hardcore_disable is still false after the fixture's Reset, so the question the save
  // state raises is answered with no.
  NeighbourFakes::GetSwitches().hardcore_mode = true;
  SystemBootParameters parameters;
  parameters.save_state = "/states/resume.sav";
  Error error;
  EXPECT_FALSE(System::BootSystem(std::move(parameters), &error));
  // The faked LoadState fails with a different text, so this one shows that the boot stopped at
  // the confirmation and did not try to load.
  EXPECT_EQ(error.GetDescription(),
            "The save state was not loaded because achievements hardcore mode stays active.");
  EXPECT_EQ(System::GetState(), System::State::Shutdown);
  const Calls calls = NeighbourFakes::TakeCalls();
  // Being the last entry, it shows that no device was set up after the refusal.
  EXPECT_EQ(calls.back(), "Achievements::ConfirmHardcoreModeDisable");

  // Asked to leave hardcore mode, the boot turns it off before anything else.
  NeighbourFakes::GetSwitches().hardcore_mode = true;
  SystemBootParameters leaving;
  leaving.disable_achievements_hardcore_mode = true;
  ASSERT_TRUE(System::BootSystem(std::move(leaving), nullptr));
  // Confirmation would still be declined, so the switch can only have been cleared through
  // SetHardcoreMode.
  EXPECT_FALSE(NeighbourFakes::GetSwitches().hardcore_mode);
}

} // namespace
