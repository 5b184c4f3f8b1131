// Applying settings: corrections, warnings, logging and the actions taken per changed member.
#include "faked_system_fixture.h"
#include "neighbour_fakes.h"
#include "run_loop_fakes.h"

#include "core/bios.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/gpu_device.h"

#include "support/host_error_reports.h"
#include "support/host_notifications.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using Calls = std::vector<std::string>;

// Compares whole entries, arguments included. A name without its argument never matches, so an
// EXPECT_FALSE on such a shortened name would pass for the wrong reason.
bool Contains(const Calls& calls, std::string_view name)
{
  return std::find(calls.begin(), calls.end(), name) != calls.end();
}

// --- Corrections --------------------------------------------------------------------------------------

TEST(FixIncompatibleSettings, DisableAllEnhancementsClearsEnhancementsAndOverclock)
{
  NeighbourFakes::Reset();
  Settings s;
  s.disable_all_enhancements = true;
  s.gpu_resolution_scale = 4;
  s.gpu_pgxp_enable = true;
  s.gpu_pgxp_culling = true;
  s.gpu_pgxp_cpu = true;
  s.cpu_overclock_enable = true;
  s.cpu_overclock_active = true;
  s.cpu_overclock_numerator = 2;
  s.cpu_overclock_denominator = 1;
  // Zero is the instant seek, as the warning text further down shows, and counts as an
  // enhancement: it goes back to 1.
  s.cdrom_seek_speedup = 0;
  s.FixIncompatibleSettings(false);

  EXPECT_EQ(s.gpu_resolution_scale, 1);
  EXPECT_FALSE(s.gpu_pgxp_enable);
  EXPECT_FALSE(s.gpu_pgxp_culling);
  EXPECT_FALSE(s.gpu_pgxp_cpu);
  EXPECT_FALSE(s.cpu_overclock_enable);
  EXPECT_FALSE(s.cpu_overclock_active);
  EXPECT_EQ(s.cdrom_seek_speedup, 1u);
  // Compared as a whole, so the corrected clock and seek speed must add no warning lines of their
  // own.
  EXPECT_EQ(System::BuildUnsafeSettingsText(s), "\xEF\x82\x85 All enhancements are currently disabled.");
}

TEST(FixIncompatibleSettings, RunaheadDisablesRewindWithMessageEvenWhenQuiet)
{
  NeighbourFakes::Reset();
  Settings s;
  s.runahead_frames = 2;
  s.rewind_enable = true;
  // Runahead conflicts with block linking as well as with rewind.
  s.cpu_recompiler_block_linking = true;
  s.FixIncompatibleSettings(false);
  EXPECT_FALSE(s.rewind_enable);
  EXPECT_FALSE(s.cpu_recompiler_block_linking);
  // The whole list is compared: two options were switched off, but one message is shown, and it
  // comes although the argument is false.
  EXPECT_EQ(NeighbourFakes::TakeCalls(), Calls{"ImGuiManager::ShowKeyedOSDMessage"});
}

TEST(FixIncompatibleSettings, SoftwareRendererTurnsPGXPOffKeepingSubOptions)
{
  for (const bool display : {false, true})
  {
    NeighbourFakes::Reset();
    Settings s;
    s.gpu_renderer = GPURenderer::Software;
    s.gpu_pgxp_enable = true;
    // Both sub-options survive here, unlike in the disable-all case above, which clears culling
    // too.
    s.gpu_pgxp_culling = true;
    s.gpu_pgxp_texture_correction = true;
    s.FixIncompatibleSettings(display);
    EXPECT_FALSE(s.gpu_pgxp_enable);
    EXPECT_TRUE(s.gpu_pgxp_culling);
    EXPECT_TRUE(s.gpu_pgxp_texture_correction);
    // The argument of FixIncompatibleSettings decides whether this correction is announced; the
    // correction itself happens either way.
    EXPECT_EQ(NeighbourFakes::TakeCalls().size(), display ? 1u : 0u) << display;
  }
}

TEST(FixIncompatibleSettings, HardcoreRaisesSlowSpeedsAndDropsUnderclockOnly)
{
  struct Case
  {
    u32 numerator, denominator;
    bool stays;
  };
  // A ratio below one is an underclock and is dropped: 3/4 and 99/100. 3/2 stays, and so does 1/1,
  // the exact limit. 99/100 is close enough to one to catch a comparison that rounds.
  for (const Case c : {Case{3, 4, false}, Case{3, 2, true}, Case{99, 100, false}, Case{1, 1, true}})
  {
    NeighbourFakes::Reset();
    NeighbourFakes::GetSwitches().hardcore_mode = true;
    Settings s;
    // Half speed is raised to 1.0. The 0.0 below is kept although it is numerically lower, so zero
    // must not be treated as a slow speed, and 2.5 is already above the limit.
    s.emulation_speed = 0.5f;
    s.fast_forward_speed = 0.0f;
    s.turbo_speed = 2.5f;
    s.enable_cheats = true;
    s.debugging_enable_gdb_server = true;
    s.debugging_show_vram = true;
    s.cpu_overclock_enable = true;
    s.cpu_overclock_numerator = c.numerator;
    s.cpu_overclock_denominator = c.denominator;
    s.FixIncompatibleSettings(false);
    EXPECT_EQ(s.emulation_speed, 1.0f);
    EXPECT_EQ(s.fast_forward_speed, 0.0f);
    EXPECT_EQ(s.turbo_speed, 2.5f);
    EXPECT_FALSE(s.enable_cheats);
    EXPECT_FALSE(s.debugging_enable_gdb_server);
    EXPECT_FALSE(s.debugging_show_vram);
    EXPECT_EQ(s.cpu_overclock_enable, c.stays) << c.numerator << "/" << c.denominator;
  }
  // The hardcore switch outlives this test, and a plain TEST has no fixture to clear it.
  NeighbourFakes::Reset();
}

// --- Logging and warnings -------------------------------------------------------------------------------

TEST(UpdateLogSettings, DebugLoggingRaisesOrCapsTheLevel)
{
  struct Case
  {
    LOGLEVEL level;
    bool debug;
    LOGLEVEL effective;
  };
  // With debug logging on, the level is raised to at least Dev: Error becomes Dev, while Trace is
  // more detailed already and stays. With it off, the level is capped at Verbose: Trace becomes
  // Verbose, while Info lies below the cap and stays.
  for (const Case c : {Case{LOGLEVEL::Error, true, LOGLEVEL::Dev}, Case{LOGLEVEL::Trace, true, LOGLEVEL::Trace},
                       Case{LOGLEVEL::Trace, false, LOGLEVEL::Verbose}, Case{LOGLEVEL::Info, false, LOGLEVEL::Info}})
  {
    Settings s;
    s.log_level = c.level;
    s.log_enable_debug = c.debug;
    EXPECT_EQ(s.GetEffectiveLogLevel(), c.effective) << static_cast<int>(c.level) << c.debug;
  }
}

TEST(WarnAboutUnsafeSettings, LinesInOrderWithTheirIcons)
{
  Settings s;
  s.cpu_overclock_active = true;
  // 3 / 2 is printed as 150%, followed by the ratio itself.
  s.cpu_overclock_numerator = 3;
  s.cpu_overclock_denominator = 2;
  // The text gives both the factor and twice that factor as the effective speed: 4x and 8x.
  s.cdrom_read_speedup = 4;
  s.cdrom_seek_speedup = 0;
  s.gpu_force_ntsc_timings = true;
  s.gpu_renderer = GPURenderer::OpenGL;
  s.gpu_multisamples = 4;
  s.gpu_resolution_scale = 2;
  s.gpu_force_round_texcoords = true;
  s.enable_8mb_ram = true;
  s.apply_compatibility_settings = false;
  const std::string text = System::BuildUnsafeSettingsText(s);
  // One comparison of the full text fixes the order of the lines, the icon of each and the absence
  // of a line break at the end.
  EXPECT_EQ(text, "\xE2\x9A\xA0 CPU clock speed is set to 150% (3 / 2). This may crash games.\n"
                  "\xE2\x9A\xA0 CD-ROM read speedup set to 4x (effective speed 8x). This may crash games.\n"
                  "\xE2\x9A\xA0 CD-ROM seek speedup set to Instant. This may crash games.\n"
                  "\xEF\x89\xAC Force NTSC timings is enabled. Games may run at incorrect speeds.\n"
                  "\xE2\x9A\xA0 Multisample anti-aliasing is enabled, some games may not render correctly.\n"
                  "\xE2\x9A\xA0 Round upscaled texture coordinates is enabled. This may cause rendering errors.\n"
                  "\xE2\x9A\xA0 8MB RAM is enabled, this may be incompatible with some games.\n"
                  "\xE2\x9A\xA0 Compatibility settings are not enabled. Some games may not function correctly.");

  // The log copy names the icon-font glyphs but keeps the warning sign.
  EXPECT_EQ(System::ReplaceIconGlyphsForLog("\xEF\x89\xAC Force\n\xE2\x9A\xA0 RAM"),
            "[Unsafe Settings] Force\n\xE2\x9A\xA0 RAM");

  // A nonzero factor is printed as a number, where 0 gave "Instant".
  s.cdrom_seek_speedup = 8;
  // Multisampling and coordinate rounding are still set in the struct; the software renderer alone
  // removes their two lines.
  s.gpu_renderer = GPURenderer::Software;
  const std::string software = System::BuildUnsafeSettingsText(s);
  EXPECT_NE(software.find("CD-ROM seek speedup set to 8x."), std::string::npos);
  EXPECT_EQ(software.find("Multisample"), std::string::npos);
  EXPECT_EQ(software.find("Round upscaled"), std::string::npos);

  // Default settings give an empty text, which stands for nothing to warn about.
  EXPECT_EQ(System::BuildUnsafeSettingsText(Settings()), "");
}

// --- Applying changes to a machine -----------------------------------------------------------------------

class ApplySettingsTest : public FakedSystemTest
{
protected:
  void SetUp() override
  {
    FakedSystemTest::SetUp();
    // The run-loop fakes keep a recorder and switches of their own, apart from those of
    // NeighbourFakes. Resetting after the base setup also discards what that setup recorded.
    RunLoopFakes::Reset();
  }

  void TearDown() override
  {
    FakedSystemTest::TearDown();
    // Comes after the base teardown, so that calls recorded while the machine goes down do not
    // reach the next test.
    RunLoopFakes::Reset();
  }

  // Hides the base method of the same name. The run-loop calls made while booting are dropped, so
  // that the next Apply does not return them as its own.
  void BootShell()
  {
    FakedSystemTest::BootShell();
    RunLoopFakes::TakeCalls();
  }

  // Changes the settings file and applies it; returns the calls of both recorders.
  Calls Apply(const std::function<void(MemorySettingsInterface&)>& change)
  {
    // The change stays in m_settings, so later calls in a test build on the earlier ones.
    change(m_settings);
    System::ApplySettings(false);
    Calls calls = NeighbourFakes::TakeCalls();
    const Calls more = RunLoopFakes::TakeCalls();
    // The neighbours' calls come first and the run-loop calls after them. Order holds within each
    // part, but positions say nothing about which of two calls from different parts came first.
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
  }
};

TEST_F(ApplySettingsTest, EachChangedMemberTakesItsAction)
{
  BootShell();
  struct Case
  {
    const char* what;
    std::function<void(MemorySettingsInterface&)> change;
    const char* expected;
  };
  // The rows run in order on one machine and their changes pile up. The fastmem row, for example,
  // runs in the cached interpreter mode that the row before it chose, and the port row changes the
  // port of a server that is already enabled.
  const Case cases[] = {
    {"aspect", [](auto& si) { si.SetStringValue("Display", "AspectRatio", "16:9"); }, "GTE::UpdateAspectRatio"},
    {"widescreen", [](auto& si) { si.SetBoolValue("GPU", "WidescreenHack", true); }, "GTE::UpdateAspectRatio"},
    {"mode", [](auto& si) { si.SetStringValue("CPU", "ExecutionMode", "CachedInterpreter"); },
     "CPU::ExecutionModeChanged"},
    {"fastmem alone", [](auto& si) { si.SetStringValue("CPU", "FastmemMode", "Disabled"); },
     "ImGuiManager::ShowIconOSDMessage"},
    {"pgxp", [](auto& si) { si.SetBoolValue("GPU", "PGXPEnable", true); }, "CPU::CodeCache::Reset"},
    {"memory map", [](auto& si) { si.SetBoolValue("Hacks", "ExportSharedMemory", true); },
     "Bus::ReallocateMemoryMap(shared)"},
    {"audio backend", [](auto& si) { si.SetStringValue("Audio", "Backend", "SDL"); }, "SPU::CreateOutputStream"},
    {"audio device", [](auto& si) { si.SetStringValue("Audio", "OutputDevice", "hw:1"); },
     "SPU::CreateOutputStream"},
    {"audio buffer", [](auto& si) { si.SetUIntValue("Audio", "BufferMS", 100); }, "SPU::CreateOutputStream"},
    {"gpu statistics", [](auto& si) { si.SetBoolValue("Display", "ShowGPUStatistics", true); },
     "GPU::ResetStatistics"},
    {"read-ahead", [](auto& si) { si.SetUIntValue("CDROM", "ReadaheadSectors", 0); }, "CDROM::SetReadaheadSectors 0"},
    {"gdb server", [](auto& si) { si.SetBoolValue("Debug", "EnableGDBServer", true); }, "GDBServer::Initialize 0"},
    {"gdb port", [](auto& si) { si.SetUIntValue("Debug", "GDBServerPort", 2346); }, "GDBServer::Initialize 2346"},
  };
  for (const Case& c : cases)
  {
    const Calls calls = Apply(c.change);
    EXPECT_TRUE(Contains(calls, c.expected)) << c.what;
  }

  // Nothing changed: none of the machine actions.
  const Calls none = Apply([](auto&) {});
  // The read-ahead entry carries its 0 because the table left the setting at 0: a needless repeat
  // of the call would be recorded with just that text.
  for (const char* action : {"GTE::UpdateAspectRatio", "CPU::ExecutionModeChanged", "CPU::CodeCache::Reset",
                             "SPU::CreateOutputStream", "GPU::ResetStatistics", "CDROM::SetReadaheadSectors 0"})
    EXPECT_FALSE(Contains(none, action)) << action;
  // The post-processing chains and the achievements client re-read their settings on every change.
  EXPECT_TRUE(Contains(none, "PostProcessing::UpdateSettings"));
  EXPECT_TRUE(Contains(none, "Achievements::UpdateSettings"));
}

// The code cache and PGXP are torn down for the mode or option left and set up for the one entered.
// The two recorders do not share one order, so the calls are compared as sets.
TEST_F(ApplySettingsTest, ModeAndPGXPSwitchesSetUpAndTearDown)
{
  BootShell();
  // Keeps the CPU calls, which include the code cache and PGXP, and the GPU settings update. An
  // unexpected CPU call therefore fails the comparison too. Sorting keeps duplicates, so an action
  // taken twice is also noticed.
  const auto only = [](const Calls& calls) {
    Calls kept;
    for (const std::string& call : calls)
    {
      if (call.starts_with("CPU::") || call == "GPU::UpdateSettings")
        kept.push_back(call);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
  };
  struct Case
  {
    const char* section;
    const char* key;
    const char* value;
    Calls expected;
  };
  // Each row starts from the state the row before it left, so the order matters. Entering the
  // interpreter only shuts the code cache down, leaving it only initialises the cache, and going
  // from the cached interpreter to the recompiler does both. Likewise the PGXPCPU row restarts
  // PGXP because the row above enabled it, and the last row changes a GPU option that leaves the
  // code cache alone.
  const Case cases[] = {
    {"CPU", "ExecutionMode", "Interpreter", {"CPU::ExecutionModeChanged", "CPU::CodeCache::Shutdown"}},
    {"CPU", "ExecutionMode", "CachedInterpreter", {"CPU::ExecutionModeChanged", "CPU::CodeCache::Initialize"}},
    {"CPU", "ExecutionMode", "Recompiler",
     {"CPU::ExecutionModeChanged", "CPU::CodeCache::Shutdown", "CPU::CodeCache::Initialize"}},
    {"GPU", "PGXPEnable", "true",
     {"GPU::UpdateSettings", "CPU::PGXP::Initialize", "CPU::CodeCache::Reset"}},
    {"GPU", "PGXPCPU", "true", {"CPU::PGXP::Shutdown", "CPU::PGXP::Initialize", "CPU::CodeCache::Reset"}},
    {"GPU", "PGXPEnable", "false", {"GPU::UpdateSettings", "CPU::PGXP::Shutdown", "CPU::CodeCache::Reset"}},
    {"GPU", "TextureFilter", "Bilinear", {"GPU::UpdateSettings"}},
  };
  // Copies the row, because the table is const and the expected list has to be sorted in the same
  // way as the kept calls.
  for (Case c : cases)
  {
    std::sort(c.expected.begin(), c.expected.end());
    EXPECT_EQ(only(Apply([&c](auto& si) { si.SetStringValue(c.section, c.key, c.value); })), c.expected)
      << c.key << "=" << c.value;
  }
}

TEST_F(ApplySettingsTest, OverclockChangeReclocksTheRunningMachine)
{
  BootShell();
  // The three keys change in one Apply, so the machine goes straight to 3/2 without passing
  // through other ratios.
  Apply([](auto& si) {
    si.SetBoolValue("CPU", "OverclockEnable", true);
    si.SetUIntValue("CPU", "OverclockNumerator", 3);
    si.SetUIntValue("CPU", "OverclockDenominator", 2);
  });
  // Reads the machine's own tick rate, one and a half times the master clock, to show that the
  // change got beyond the settings.
  EXPECT_EQ(System::GetTicksPerSecond(), System::MASTER_CLOCK / 2 * 3);
}

TEST_F(ApplySettingsTest, TextureReplacementSettingsRescanOnceWhileAMachineRuns)
{
  const auto rescans = [](const Calls& calls) {
    return std::count(calls.begin(), calls.end(), "TextureReplacements::FindTextures");
  };
  // No machine has been booted yet, so there is nothing to rescan for.
  EXPECT_EQ(rescans(Apply([](auto& si) { si.SetBoolValue("TextureReplacements", "PreloadTextures", true); })), 0);

  BootShell();
  for (const char* key : {"EnableVRAMWriteReplacements", "PreloadTextures"})
  {
    // Flips the stored value instead of writing true: PreloadTextures was already set to true
    // above, and writing it again would be no change at all.
    const bool value = !m_settings.GetBoolValue("TextureReplacements", key, false);
    EXPECT_EQ(rescans(Apply([&](auto& si) { si.SetBoolValue("TextureReplacements", key, value); })), 1) << key;
  }
  // Dumping belongs to the same settings section but does not lead to a rescan.
  EXPECT_EQ(rescans(Apply([](auto& si) { si.SetBoolValue("TextureReplacements", "DumpVRAMWrites", true); })), 0);
}

TEST_F(ApplySettingsTest, FailedMemoryMapKeepsTheOldChoiceAndReports)
{
  BootShell();
  // Set after the boot, so that only the reallocation requested by the change below is refused.
  RunLoopFakes::GetSwitches().refuse_memory_map = true;
  const Calls calls = Apply([](auto& si) { si.SetBoolValue("Hacks", "ExportSharedMemory", true); });
  EXPECT_TRUE(Contains(calls, "Bus::ReallocateMemoryMap(shared)"));
  // The new value was in the settings file when it was applied; the failed reallocation puts the
  // active setting back to the old one, and the machine keeps running.
  EXPECT_FALSE(g_settings.export_shared_memory);
  EXPECT_EQ(System::GetState(), System::State::Running);
  const auto reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "Failed to reallocate memory map. The log may contain more information.");
}

// The overlay follows its settings whenever a device exists, and the front end hears of every change.
TEST_F(ApplySettingsTest, OverlayAndFrontEndFollowInEveryState)
{
  // The handler captures nothing, so its counter needs static storage. It is zeroed by hand
  // because a repeated run in the same process would find the old count.
  static u32 s_front_end_notices;
  s_front_end_notices = 0;
  Host::SetFrontEndNotificationHandler(Host::FrontEndNotification::SettingsChanged, [] { s_front_end_notices++; });
  // Each call moves both settings on: the scale goes from 100 to 150 and then 200, passed on as
  // 1.5 and 2, and the messages go off and then on again.
  const auto overlay = [](auto& si) {
    si.SetFloatValue("Display", "OSDScale", si.GetFloatValue("Display", "OSDScale", 100.0f) + 50.0f);
    si.SetBoolValue("Display", "ShowOSDMessages", !si.GetBoolValue("Display", "ShowOSDMessages", true));
  };

  // There is no device yet, so the overlay must not be touched, though the front end is still
  // told.
  Calls calls = Apply(overlay);
  EXPECT_FALSE(Contains(calls, "ImGuiManager::SetOSDScale 1.5"));
  EXPECT_FALSE(Contains(calls, "ImGuiManager::SetOSDMessagesEnabled false"));

  // The second Apply differs from the first only in that a device exists.
  g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>();
  calls = Apply(overlay);
  g_gpu_device.reset();
  EXPECT_TRUE(Contains(calls, "ImGuiManager::SetOSDScale 2"));
  EXPECT_TRUE(Contains(calls, "ImGuiManager::SetOSDMessagesEnabled true"));
  // One notice for each Apply, with and without a device.
  EXPECT_EQ(s_front_end_notices, 2u);

  // Turning achievements off moves the fullscreen interface off their list; turning them on does not.
  RunLoopFakes::GetSwitches().fullscreen_achievements_open = true;
  // The list counts as open for both changes, so only the direction of the change decides.
  EXPECT_FALSE(Contains(Apply([](auto& si) { si.SetBoolValue("Cheevos", "Enabled", true); }),
                        "FullscreenUI::ReturnToPreviousWindow"));
  EXPECT_TRUE(Contains(Apply([](auto& si) { si.SetBoolValue("Cheevos", "Enabled", false); }),
                       "FullscreenUI::ReturnToPreviousWindow"));
  // The handler is global and would otherwise go on counting in later tests.
  Host::SetFrontEndNotificationHandler(Host::FrontEndNotification::SettingsChanged, nullptr);
}

TEST_F(ApplySettingsTest, WithoutAMachineOnlyTheMachineFreeStepsRun)
{
  // BootShell is left out on purpose. On a booted machine these two keys lead to both of the
  // actions checked below, as the table test shows.
  const Calls calls = Apply([](auto& si) {
    si.SetStringValue("Display", "AspectRatio", "16:9");
    si.SetStringValue("CPU", "ExecutionMode", "CachedInterpreter");
  });
  EXPECT_FALSE(Contains(calls, "GTE::UpdateAspectRatio"));
  EXPECT_FALSE(Contains(calls, "CPU::ExecutionModeChanged"));
}

} // namespace
