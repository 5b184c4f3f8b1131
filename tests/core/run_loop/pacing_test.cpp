// Speed limiter, vsync choice and the frame deadline, on an injected clock.
#include "run_loop_fakes.h"

#include "neighbour_fakes.h"

#include "core/arcade_input.h"
#include "core/board_hooks.h"
#include "core/bus.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/gpu_device.h"

#include "support/audio_test_stream.h"
#include "support/fake_media_capture.h"
#include "support/host_notifications.h"
#include "support/null_gpu_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::unique_ptr<GPUDevice> MakeDevice(float refresh_rate)
{
  auto device = std::make_unique<TestSupport::NullGPUDevice>();
  WindowInfo wi;
  wi.surface_refresh_rate = refresh_rate;
  device->SetWindowInfo(wi);
  return device;
}

struct FakeClock
{
  static inline Timer::Value now = 0;
  static inline std::vector<std::pair<Timer::Value, bool>> sleeps;

  static Timer::Value Get() { return now; }
  static void SleepUntil(Timer::Value deadline, bool exact)
  {
    sleeps.emplace_back(deadline, exact);
    now = std::max(now, deadline);
  }
};

Timer::Value Ms(double ms)
{
  return Timer::ConvertMillisecondsToValue(ms);
}

class PacingTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FakeClock::now = Ms(1000);
    FakeClock::sleeps.clear();
    System::SetPacingClock({&FakeClock::Get, &FakeClock::SleepUntil});
    g_settings = Settings();
    System::SetState(System::State::Running);
  }
  void TearDown() override
  {
    System::SetState(System::State::Shutdown);
    g_media_capture.reset();
    g_gpu_device.reset();
    g_settings = Settings();
    System::SetVideoFrameRate(60.0f);
    System::ResetPacingClock();
  }
};

TEST_F(PacingTest, HostRefreshSyncTable)
{
  struct Case
  {
    float host_rate;
    bool fast_forward;
    bool vsync;
    bool can_sync;
    float target_speed;
    bool throttled;
  };
  const Case cases[] = {
    {59.94f, false, false, true, 0.999f, true},  // bent to the host rate
    {63.6f, false, false, false, 1.0f, true},    // 1.06: too far apart
    {59.94f, true, false, true, 3.0f, true},     // fast-forward is not bent
    {59.94f, false, true, true, 0.999f, false},  // the host's vsync paces instead of the throttle
  };
  for (const Case& c : cases)
  {
    g_gpu_device = MakeDevice(c.host_rate);
    g_settings.sync_to_host_refresh_rate = true;
    g_settings.fast_forward_speed = 3.0f;
    g_settings.display_vsync = c.vsync;
    System::SetFastForwardEnabled(c.fast_forward);
    System::UpdateSpeedLimiterState();
    const System::PacingInfo& p = System::GetPacingInfo();
    EXPECT_EQ(p.can_sync_to_host, c.can_sync) << c.host_rate;
    EXPECT_NEAR(p.target_speed, c.target_speed, 1e-6) << c.host_rate << c.fast_forward;
    EXPECT_EQ(p.throttler_enabled, c.throttled) << c.vsync;
    EXPECT_EQ(p.syncing_to_host_with_vsync, c.vsync && c.can_sync && !c.fast_forward);
  }
  System::SetFastForwardEnabled(false);
}

TEST_F(PacingTest, VSyncModeTable)
{
  struct Case
  {
    System::State state;
    bool vsync, mailbox_off, sync_to_host;
    float speed;
    GPUVSyncMode mode;
    bool allow_throttle;
  };
  using S = System::State;
  const Case cases[] = {
    {S::Running, false, false, false, 1.0f, GPUVSyncMode::Disabled, false},
    {S::Running, true, false, false, 1.0f, GPUVSyncMode::Mailbox, false},
    {S::Running, true, true, false, 1.0f, GPUVSyncMode::FIFO, false},
    {S::Running, true, false, false, 2.0f, GPUVSyncMode::Mailbox, true},
    {S::Shutdown, true, false, true, 1.0f, GPUVSyncMode::FIFO, true},
    {S::Shutdown, true, false, false, 1.0f, GPUVSyncMode::Mailbox, true},
    {S::Starting, true, false, false, 2.0f, GPUVSyncMode::Mailbox, false},
  };
  g_gpu_device = MakeDevice(0.0f);
  for (const Case& c : cases)
  {
    System::SetState(c.state);
    g_settings.display_vsync = c.vsync;
    g_settings.display_disable_mailbox_presentation = c.mailbox_off;
    g_settings.sync_to_host_refresh_rate = c.sync_to_host;
    g_settings.emulation_speed = c.speed;
    System::UpdateSpeedLimiterState();
    EXPECT_EQ(g_gpu_device->GetVSyncMode(), c.mode) << static_cast<int>(c.state) << c.vsync << c.mailbox_off;
    EXPECT_EQ(g_gpu_device->IsPresentThrottleAllowed(), c.allow_throttle) << static_cast<int>(c.state) << c.speed;
  }
}

TEST_F(PacingTest, UnlimitedSpeedDisablesThrottleAndPacingFlags)
{
  g_settings.emulation_speed = 0.0f;
  g_settings.display_optimal_frame_pacing = true;
  g_settings.display_pre_frame_sleep = true;
  g_settings.display_skip_presenting_duplicate_frames = true;
  System::UpdateSpeedLimiterState();
  const System::PacingInfo& p = System::GetPacingInfo();
  EXPECT_FALSE(p.throttler_enabled);
  EXPECT_FALSE(p.optimal_frame_pacing);
  EXPECT_FALSE(p.pre_frame_sleep);
  EXPECT_FALSE(p.skip_presenting_duplicate_frames);
  EXPECT_EQ(p.frame_period, 1u);
}

// The SPU's stream is told the volume for the speed and plays at the target speed while throttled.
TEST_F(PacingTest, AudioFollowsTheTargetSpeed)
{
  auto stream = TestAudioStream::Create(AudioStreamParameters());
  RunLoopFakes::GetSwitches().audio_stream = stream.get();
  RunLoopFakes::GetSwitches().audio_volume = 40;
  g_settings.fast_forward_speed = 3.0f;
  System::SetFastForwardEnabled(true);
  EXPECT_EQ(stream->GetNominalRate(), 3.0f);
  EXPECT_EQ(stream->GetOutputVolume(), 40u);

  g_settings.emulation_speed = 0.0f;
  g_settings.fast_forward_speed = 0.0f;
  System::UpdateSpeedLimiterState();
  EXPECT_EQ(stream->GetNominalRate(), 1.0f); // unthrottled: no stretching towards an infinite rate
  System::SetFastForwardEnabled(false);
  RunLoopFakes::Reset();
}

// The audio latency is the stream's buffered audio, counted in whole 64-frame chunks.
TEST_F(PacingTest, LatencyStatsReportTheBufferedAudio)
{
  EXPECT_TRUE(System::FormatLatencyStats().ends_with("| AL: 0ms"));
  auto stream = TestAudioStream::Create(AudioStreamParameters());
  RunLoopFakes::GetSwitches().audio_stream = stream.get();
  stream->Write(StereoTone(440.0, 1024));
  EXPECT_TRUE(System::FormatLatencyStats().ends_with("| AL: 23ms")) << System::FormatLatencyStats();
  RunLoopFakes::Reset();
}

TEST(FramePeriod, IsAtLeastOneTickForAnySpeed)
{
  EXPECT_EQ(System::CalculateFramePeriod(60.0f, 1.0f), Timer::ConvertSecondsToValue(1.0 / 60.0));
  EXPECT_EQ(System::CalculateFramePeriod(60.0f, 0.0f), 1u);
  EXPECT_EQ(System::CalculateFramePeriod(60.0f, std::numeric_limits<float>::infinity()), 1u);
  EXPECT_EQ(System::CalculateFramePeriod(60.0f, 1e30f), 1u);
  EXPECT_EQ(System::CalculateFramePeriod(60.0f, std::nanf("")), 1u);
}

// --- The frame deadline and presentation ---------------------------------------------------------------

class FrameTest : public PacingTest
{
protected:
  void SetUp() override
  {
    PacingTest::SetUp();
    RunLoopFakes::Reset();
  }

  void Configure(bool optimal, bool pre_frame_sleep, bool skip_duplicates)
  {
    g_settings.display_optimal_frame_pacing = optimal;
    g_settings.display_pre_frame_sleep = pre_frame_sleep;
    g_settings.display_skip_presenting_duplicate_frames = skip_duplicates;
    System::UpdateSpeedLimiterState();
    System::ResetPerformanceCounters();
    RunLoopFakes::TakeCalls();
  }

  // Runs one frame whose emulation took `active`; true when it was presented.
  bool Frame(Timer::Value active, bool new_picture)
  {
    FakeClock::now += active;
    if (new_picture)
      System::IncrementInternalFrameNumber();
    System::FrameDone();
    const auto calls = RunLoopFakes::TakeCalls();
    return std::count(calls.begin(), calls.end(), "GPU::PresentDisplay") == 1;
  }
};

TEST_F(FrameTest, LateThrottleMovesToTheNextGridPointWithoutWaiting)
{
  Configure(false, false, false);
  const Timer::Value period = System::GetPacingInfo().frame_period;
  struct Case
  {
    Timer::Value late;
    Timer::Value next_after_now;
  };
  for (const Case c : {Case{2 * period + period / 2, period - period / 2}, Case{2 * period, period}})
  {
    System::ResetPerformanceCounters();
    const Timer::Value now = System::GetPacingInfo().next_frame_time + c.late;
    FakeClock::sleeps.clear();
    System::Throttle(now);
    EXPECT_TRUE(FakeClock::sleeps.empty());
    EXPECT_EQ(System::GetPacingInfo().next_frame_time, now + c.next_after_now) << c.late;
  }

  // On time: sleep to the deadline, exact only with optimal pacing, and advance by one period.
  System::ResetPerformanceCounters();
  const Timer::Value deadline = System::GetPacingInfo().next_frame_time;
  System::Throttle(FakeClock::now);
  ASSERT_EQ(FakeClock::sleeps.size(), 1u);
  EXPECT_EQ(FakeClock::sleeps[0], std::make_pair(deadline, false));
  EXPECT_EQ(System::GetPacingInfo().next_frame_time, deadline + period);
}

TEST_F(FrameTest, DuplicateFramesSkipTwiceThenPresent)
{
  Configure(false, false, true);
  EXPECT_TRUE(Frame(Ms(2), true));

  // A game that stopped drawing is still shown every third vertical blank.
  std::vector<bool> presented;
  for (int i = 0; i < 6; i++)
    presented.push_back(Frame(Ms(2), false));
  EXPECT_EQ(presented, (std::vector<bool>{false, false, true, false, false, true}));

  // One that draws every other blank loses every second present.
  presented.clear();
  for (int i = 0; i < 4; i++)
    presented.push_back(Frame(Ms(2), (i % 2) == 0));
  EXPECT_EQ(presented, (std::vector<bool>{true, false, true, false}));
}

TEST_F(FrameTest, PreFrameSleepFollowsTheWorstFrameAndShrinksOnOverrun)
{
  g_settings.display_pre_frame_sleep_buffer = 2.0f;
  Configure(true, true, false);
  EXPECT_EQ(System::GetPacingInfo().pre_frame_sleep_time, 0u);

  // The first frame counts from the start of the counter time; after a full second of 5.2 ms frames
  // the sleep becomes 16.67 - 5.2 - 2 = 9.47, rounded down to 9 ms.
  for (int i = 0; i < 122; i++)
    Frame(Ms(5.2), true);
  EXPECT_EQ(System::GetPacingInfo().pre_frame_sleep_time, Ms(9));

  // The frames start 9 ms after their deadline.
  const Timer::Value deadline = System::GetPacingInfo().next_frame_time;
  Frame(Ms(5.2), true);
  EXPECT_EQ(System::GetPacingInfo().frame_start_time, deadline + Ms(9));

  // A frame of 8.5 ms leaves only 8.17 ms: 8 ms at once.
  Frame(Ms(8.5), true);
  EXPECT_EQ(System::GetPacingInfo().pre_frame_sleep_time, Ms(8));
}

// Each vertical blank makes its audio, saves the frame's memory states and services the host once.
TEST_F(FrameTest, EachFrameMakesItsAudioSavesStatesAndPumpsTheHostOnce)
{
  using Calls = std::vector<std::string>;
  Configure(false, false, false);
  for (const s32 runahead : {0, 2})
  {
    RunLoopFakes::GetSwitches().rewind.runahead_frames = runahead;
    const u32 pumps = TestSupport::GetHostPumpCount();
    FakeClock::now += Ms(2);
    System::IncrementInternalFrameNumber();
    System::FrameDone();
    EXPECT_EQ(RunLoopFakes::TakeCalls(),
              (Calls{"SPU::GeneratePendingSamples", "System::DoMemoryStateFrameSaves", "GPU::PresentDisplay"}))
      << runahead;
    // With run-ahead the pump comes before the run-ahead save, and not again at the end of the frame.
    EXPECT_EQ(TestSupport::GetHostPumpCount(), pumps + 1) << runahead;
  }
}

// While rewinding, the loop plays saved states back instead of running the CPU: one shown frame per
// frame period, and a state load every load-frequency passes. Paused, the picture is shown once more
// (with the pause icon).
TEST_F(FrameTest, RewindPlaybackPresentsAndThrottlesEachPass)
{
  using Calls = std::vector<std::string>;
  Configure(false, false, false);
  RunLoopFakes::GetSwitches().rewind = {-1, -1, 2, 0, true, 0};
  RunLoopFakes::GetSwitches().pause_after_rewind_passes = 4;
  const u32 pumps = TestSupport::GetHostPumpCount();
  const u32 idle_updates = NeighbourFakes::GetIdleUpdateCount();
  System::Execute();

  const Calls pass = {"System::DoRewindPlaybackPass", "GPU::PresentDisplay"};
  Calls expected;
  for (int i = 0; i < 4; i++)
    expected.insert(expected.end(), pass.begin(), pass.end());
  expected.push_back("GPU::PresentDisplay");
  EXPECT_EQ(RunLoopFakes::TakeCalls(), expected);
  EXPECT_EQ(FakeClock::sleeps.size(), 4u);
  EXPECT_EQ(TestSupport::GetHostPumpCount(), pumps + 4);
  // No frame ends, so each pass pumps the achievements client itself, once.
  EXPECT_EQ(NeighbourFakes::GetIdleUpdateCount(), idle_updates + 4);
  EXPECT_EQ(System::GetState(), System::State::Paused);
  // Loaded at passes 1 and 4: the counter is back at the load frequency.
  EXPECT_EQ(RunLoopFakes::GetSwitches().rewind.load_counter, 2);
}

// Records the presents the system core asks the device for.
class PresentRecorder : public TestSupport::NullGPUDevice
{
public:
  explicit PresentRecorder(bool explicit_present) { m_features.explicit_present = explicit_present; }

  bool BeginPresent(bool skip_present, u32) override
  {
    presents.push_back(skip_present ? "Begin(skip)" : "Begin");
    return !skip_present;
  }
  void EndPresent(bool explicit_present) override { presents.push_back(explicit_present ? "End(explicit)" : "End"); }
  void SubmitPresent() override { presents.push_back("Submit"); }

  std::vector<std::string> presents;
};

// Skipped frames, and frames without a console GPU, are begun on the device itself; with optimal pacing
// a device that presents explicitly gets the frame ready before the wait and submits it after.
TEST_F(FrameTest, PresentsWithoutAGPUAndExplicitPresentsGoThroughTheDevice)
{
  using Calls = std::vector<std::string>;
  for (const bool explicit_present : {false, true})
  {
    auto device = std::make_unique<PresentRecorder>(explicit_present);
    PresentRecorder* const recorder = device.get();
    g_gpu_device = std::move(device);
    Configure(true, false, false);

    EXPECT_FALSE(System::PresentDisplay(true, false));
    EXPECT_TRUE(RunLoopFakes::TakeCalls().empty());
    EXPECT_EQ(recorder->presents, Calls{"Begin(skip)"});
    recorder->presents.clear();

    RunLoopFakes::GetSwitches().no_gpu = true;
    FakeClock::sleeps.clear();
    FakeClock::now += Ms(2);
    System::IncrementInternalFrameNumber();
    System::FrameDone();
    EXPECT_EQ(FakeClock::sleeps.size(), 1u);
    EXPECT_EQ(recorder->presents,
              explicit_present ? (Calls{"Begin", "End(explicit)", "Submit"}) : (Calls{"Begin", "End"}));
    RunLoopFakes::GetSwitches().no_gpu = false;
  }
}

TEST_F(FrameTest, FrameStepPausesAfterOnePresentedFrame)
{
  Configure(true, false, false);
  System::SetState(System::State::Paused);
  System::DoFrameStep();
  EXPECT_EQ(System::GetState(), System::State::Running);
  EXPECT_TRUE(Frame(Ms(2), true));
  EXPECT_EQ(System::GetState(), System::State::Paused);
}

// Once a second the counters are updated: the GPU statistics with them when they are shown, and the
// front end is told.
TEST_F(FrameTest, CountersUpdateOnceASecondWithGPUStatisticsAndTellTheFrontEnd)
{
  static u32 s_notices;
  Host::SetFrontEndNotificationHandler(Host::FrontEndNotification::PerformanceCountersUpdated, [] { s_notices++; });
  for (const bool show_statistics : {false, true})
  {
    g_settings.display_show_gpu_stats = show_statistics;
    Configure(false, false, false);
    s_notices = 0;
    std::vector<bool> updated;
    for (const double ms : {400.0, 400.0, 400.0})
    {
      FakeClock::now += Ms(ms);
      System::FrameDone();
      const auto calls = RunLoopFakes::TakeCalls();
      updated.push_back(std::count(calls.begin(), calls.end(), "GPU::UpdateStatistics") == 1);
    }
    EXPECT_EQ(updated, (std::vector<bool>{false, false, show_statistics})) << show_statistics;
    EXPECT_EQ(s_notices, 1u) << show_statistics;
  }
  Host::SetFrontEndNotificationHandler(Host::FrontEndNotification::PerformanceCountersUpdated, nullptr);
}

// --- Board requests and per-frame board work -------------------------------------------------------------

class BoardFrameTest : public FrameTest
{
protected:
  void SetUp() override
  {
    FrameTest::SetUp();
    NeighbourFakes::Reset();
    s_trackball_updates = 0;
    ArcadeInput::InstallHooks({[] { s_trackball_updates++; }, nullptr});
    Configure(false, false, false);
  }
  void TearDown() override
  {
    BoardHooks::RemoveAll();
    ArcadeInput::InstallHooks({});
    Bus::g_unprotected_ram_base = nullptr;
    Bus::g_ram_size = 0;
    NeighbourFakes::Reset();
    FrameTest::TearDown();
  }

  bool Contains(const std::vector<std::string>& calls, const char* name)
  {
    return std::find(calls.begin(), calls.end(), name) != calls.end();
  }

  static inline u32 s_trackball_updates = 0;
};

// The System 10 watchdog counts frames; when it runs out the machine is reset and that frame is not shown.
TEST_F(BoardFrameTest, System10WatchdogResetsTheMachineAndSkipsThePresent)
{
  u32 watchdog = 2;
  BoardHooks::NamcoSystem10 board{};
  board.watchdog_frames = &watchdog;
  BoardHooks::Install(&board);

  EXPECT_TRUE(Frame(Ms(2), true));
  EXPECT_EQ(watchdog, 1u);
  EXPECT_FALSE(Contains(NeighbourFakes::TakeCalls(), "NamcoSystem10::Reset"));

  EXPECT_FALSE(Frame(Ms(2), true));
  EXPECT_EQ(watchdog, 0u);
  EXPECT_TRUE(Contains(NeighbourFakes::TakeCalls(), "NamcoSystem10::Reset"));

  // Disarmed: the frames run and are shown again. System 10 always takes trackball input.
  EXPECT_TRUE(Frame(Ms(2), true));
  EXPECT_FALSE(Contains(NeighbourFakes::TakeCalls(), "NamcoSystem10::Reset"));
  EXPECT_EQ(s_trackball_updates, 3u);
}

// A RAM-preserving reset puts main RAM back only when the reset machine's RAM has the copy's size.
TEST_F(BoardFrameTest, System12WarmResetRestoresRAMOnlyWhenTheSizeStillMatches)
{
  for (const u32 size_after_reset : {1024u, 512u})
  {
    std::vector<u8> ram(1024, 0xA5);
    Bus::g_unprotected_ram_base = ram.data();
    Bus::g_ram_size = 1024;
    NeighbourFakes::GetSwitches().on_bus_reset = [&ram, size_after_reset] {
      std::fill(ram.begin(), ram.end(), 0);
      Bus::g_ram_size = size_after_reset;
    };

    bool request = true;
    bool warm_boot = false;
    static std::vector<bool> h8_resets;
    h8_resets.clear();
    BoardHooks::NamcoSystem12 board{};
    board.ram_preserving_reset_request = &request;
    board.warm_boot = &warm_boot;
    board.reset_h8 = [](bool cold) { h8_resets.push_back(cold); };
    BoardHooks::Install(&board);

    EXPECT_FALSE(Frame(Ms(2), true)) << size_after_reset;
    EXPECT_TRUE(Contains(NeighbourFakes::TakeCalls(), "CPU::Reset"));
    const bool restored = std::all_of(ram.begin(), ram.end(), [](u8 b) { return b == 0xA5; });
    const bool cleared = std::all_of(ram.begin(), ram.end(), [](u8 b) { return b == 0; });
    EXPECT_TRUE(size_after_reset == 1024 ? restored : cleared) << size_after_reset;
    EXPECT_FALSE(request);
    EXPECT_TRUE(warm_boot);
    EXPECT_EQ(h8_resets, std::vector<bool>{false});
    // The deadline starts over from the reset.
    EXPECT_EQ(System::GetPacingInfo().next_frame_time, FakeClock::now + System::GetPacingInfo().frame_period);

    // Taken once: the next frame runs and is shown.
    EXPECT_TRUE(Frame(Ms(2), true));
    EXPECT_FALSE(Contains(NeighbourFakes::TakeCalls(), "CPU::Reset"));
  }
}

// A ZN watchdog's full board reset snapshots the board's EEPROM write cycle before the console
// reset and resets the board after it.
TEST_F(BoardFrameTest, SonyZNFullResetSnapshotsTheEEPROMWriteCycleFirst)
{
  static bool s_request;
  s_request = true;
  BoardHooks::SonyZN board{};
  board.take_full_board_reset_request = [] { return std::exchange(s_request, false); };
  BoardHooks::Install(&board);

  EXPECT_FALSE(Frame(Ms(2), true));
  const auto calls = NeighbourFakes::TakeCalls();
  const auto at = [&](std::string_view name) { return std::find(calls.begin(), calls.end(), name) - calls.begin(); };
  EXPECT_LT(at("SonyZN::SnapshotAT28Timing"), at("CPU::Reset"));
  EXPECT_LT(at("CPU::Reset"), at("SonyZN::Reset"));
  EXPECT_LT(at("SonyZN::Reset"), static_cast<ptrdiff_t>(calls.size()));
  EXPECT_TRUE(Frame(Ms(2), true));
}

// A reset clears the frame numbers, but the counters count on over it: a board whose watchdog resets
// it every half second still gets its figures once a second, and so does a user's reset.
TEST_F(BoardFrameTest, CountersCountOnOverResets)
{
  static bool s_request;
  static u32 s_notices;
  Host::SetFrontEndNotificationHandler(Host::FrontEndNotification::PerformanceCountersUpdated, [] { s_notices++; });
  BoardHooks::SonyZN board{};
  board.take_full_board_reset_request = [] { return std::exchange(s_request, false); };
  BoardHooks::Install(&board);
  for (const bool by_board : {false, true})
  {
    SCOPED_TRACE(by_board);
    for (int i = 0; i < 130; i++)
      Frame(Ms(2), true);
    s_notices = 0;
    // Throttled to 60 Hz: four seconds with a reset every 30 frames.
    for (int i = 1; i <= 240; i++)
    {
      if (i % 30 == 0 && by_board)
        s_request = true;
      else if (i % 30 == 0)
        System::ResetSystem();
      Frame(Ms(2), true);
    }
    EXPECT_EQ(s_notices, 4u);
    const System::PacingInfo& p = System::GetPacingInfo();
    EXPECT_NEAR(p.vps, 60.0f, 2.0f);
    EXPECT_NEAR(p.fps, 60.0f, 2.0f);
  }
  Host::SetFrontEndNotificationHandler(Host::FrontEndNotification::PerformanceCountersUpdated, nullptr);
}

using TestCapture = TestSupport::FakeMediaCapture;

// Each frame goes to the capture; a guest frame-rate change continues in the next file with the same
// audio choice, and a capture that cannot take a frame is stopped.
TEST_F(FrameTest, MediaCaptureTakesFramesAndSplitsOnAFrameRateChange)
{
  using Calls = std::vector<std::string>;
  Configure(false, false, false);
  // Runs one frame; the capture's calls of it.
  const auto frame = [] {
    FakeClock::now += Ms(2);
    System::IncrementInternalFrameNumber();
    System::FrameDone();
    Calls calls = RunLoopFakes::TakeCalls();
    std::erase_if(calls, [](const std::string& c) {
      return c == "SPU::GeneratePendingSamples" || c == "System::DoMemoryStateFrameSaves" || c == "GPU::PresentDisplay";
    });
    return calls;
  };
  RunLoopFakes::GetSwitches().begin_media_capture = [](std::string, bool, bool audio) {
    g_media_capture = std::make_unique<TestCapture>(System::GetPacingInfo().video_frame_rate, audio);
    return true;
  };

  g_media_capture = std::make_unique<TestCapture>(System::GetPacingInfo().video_frame_rate, true);
  EXPECT_EQ(frame(), Calls{"GPU::SendDisplayToMediaCapture"});

  System::SetVideoFrameRate(50.0f);
  EXPECT_EQ(frame(), (Calls{"System::StopMediaCapture", "System::BeginMediaCapture /videos/run_part002.mp4 true true",
                            "GPU::SendDisplayToMediaCapture"}));
  ASSERT_TRUE(g_media_capture);
  EXPECT_TRUE(g_media_capture->IsCapturingAudio());

  RunLoopFakes::GetSwitches().media_capture_takes_frames = false;
  EXPECT_EQ(frame(), (Calls{"GPU::SendDisplayToMediaCapture", "System::StopMediaCapture"}));
  EXPECT_FALSE(g_media_capture);
  EXPECT_TRUE(frame().empty());
}

} // namespace
