// The run loop: execution, the end of each frame, frame pacing and throttling, the performance
// counters, and the run-ahead and rewind steps of a frame.
#include "core/system.h"
#include "core/achievements/achievements.h"
#include "core/arcade_boards.h"
#include "core/arcade_input.h"
#include "core/bus.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/gdb_server.h"
#include "core/gpu/gpu.h"
#include "core/host.h"
#include "util/media_capture.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/system_private.h"
#include "core/timing_event.h"

#include "util/audio_stream.h"
#include "util/gpu_device.h"
#include "util/input_manager.h"

#include "common/small_string.h"
#include "common/log.h"
#include "common/path.h"
#include "common/sockets.h"
#include "common/threading.h"
#include "common/timer.h"

#include <cmath>
#include <csetjmp>
#include <cstring>

namespace {
// Runs the guest CPU in passes while the state is Running and does the host's work at the end of
// each guest frame. Execute sets a jump target and enters the CPU; FrameDone is called back from
// within that pass and handles resets, memory states, capture, presenting and waiting, in that
// order. LeaveExecution abandons the pass by jumping back to Execute, which then looks at the
// state again. The timing decisions live in s_state.pacing: UpdateSpeedLimiterState derives them
// from the settings, speed and frame rate, and PresentAndThrottle, Throttle and PreFrameSleep act
// on them.
LOG_CHANNEL(System);


using System::BootMode;
using System::ClockRatio;
using System::State;

} // namespace

using namespace System::Internal;

namespace System::Internal {

Timer::Value Now()
{
  // Time is read through the replaceable clock, so the deadlines and the sleeps that wait for them
  // use the same time source.
  return s_state.clock.get_current_value();
}

void ResetFramePacing()
{
  // Starting from the present time discards the old deadline grid, which was spaced by a period
  // that may no longer apply.
  s_state.pacing.next_frame_time = Now() + s_state.pacing.frame_period;
  s_state.pacing.pre_frame_sleep_time = 0;
}

// The SPU's stream plays at the machine's speed, with the volume and gain that speed calls for.
void UpdateAudioOutput()
{
  AudioStream* stream = SPU::GetOutputStream();
  if (!stream)
    return;
  SPU::ApplyOutputVolume();
  const System::PacingInfo& p = s_state.pacing;
  // With neither the throttler nor host vsync holding the speed, the target is no guide to how
  // fast audio arrives, so the nominal rate is 1. An unlimited target of 0 therefore does not
  // reach the stream as a rate of 0.
  stream->SetNominalRate((p.throttler_enabled || p.syncing_to_host_with_vsync) ? p.target_speed : 1.0f);
}

void UpdateFramePeriod()
{
  s_state.pacing.frame_period = System::CalculateFramePeriod(s_state.pacing.video_frame_rate, s_state.pacing.target_speed);
  ResetFramePacing();
}

} // namespace System::Internal

// --- Speed limiter and performance counters -------------------------------------------------------

void System::SetPacingClock(const PacingClock& clock)
{
  s_state.clock = clock;
}

void System::ResetPacingClock()
{
  s_state.clock = {&Timer::GetCurrentValue, &Timer::SleepUntil};
}

namespace {
// Null selects the loop's own record. The pointer is borrowed, so the record behind it must
// outlive its use here; the loop itself keeps working on s_state.pacing.
const System::PacingInfo* s_pacing_source = nullptr;
}

const System::PacingInfo& System::GetPacingInfo()
{
  return s_pacing_source ? *s_pacing_source : s_state.pacing;
}

// Rewind playback runs while the memory states' load counter is not negative.
bool System::IsRewinding()
{
  return GetRewindCounters().load_counter >= 0;
}

void System::SetPacingInfoSource(const PacingInfo* info)
{
  s_pacing_source = info;
}

Timer::Value System::CalculateFramePeriod(float video_frame_rate, float target_speed)
{
  // The negated comparisons also catch NaN, which would pass a plain "<=" test. The result is one
  // tick rather than zero because Throttle divides by the period.
  if (!(target_speed > 2.220446e-16f) || !(video_frame_rate > 0.0f))
    return 1;

  // An infinite or huge speed would truncate to no ticks at all, and the deadline grid needs a period.
  const double seconds = 1.0 / (static_cast<double>(video_frame_rate) * static_cast<double>(target_speed));
  // A rate of 60 at speed 1 gives 1/60 s, about 16.67 ms; speed 2 halves it to about 8.33 ms.
  return std::max<Timer::Value>(Timer::ConvertSecondsToValue(seconds), 1);
}

void System::SetVideoFrameRate(float rate)
{
  // An unchanged rate must return early: the update below restarts the frame deadline, which would
  // disturb pacing if it were repeated for nothing.
  if (s_state.pacing.video_frame_rate == rate)
    return;
  s_state.pacing.video_frame_rate = rate;
  UpdateSpeedLimiterState();
}

void System::SetFastForwardEnabled(bool enabled)
{
  if (!IsValid())
    return;
  s_state.pacing.fast_forward_enabled = enabled;
  UpdateSpeedLimiterState();
}

void System::SetTurboEnabled(bool enabled)
{
  if (!IsValid())
    return;
  // Turbo and fast forward are separate flags and may both be set; turbo then wins, and fast
  // forward takes over again when turbo is switched off.
  s_state.pacing.turbo_enabled = enabled;
  UpdateSpeedLimiterState();
}

void System::UpdateSpeedLimiterState()
{
  PacingInfo& p = s_state.pacing;
  // The whole set of flags is derived anew from here, so the sync code below can overwrite the
  // target speed without affecting the next call. A speed of 0 means no limit and turns the
  // throttler off.
  p.target_speed = p.turbo_enabled        ? g_settings.turbo_speed :
                   p.fast_forward_enabled ? g_settings.fast_forward_speed :
                                            g_settings.emulation_speed;
  p.throttler_enabled = (p.target_speed != 0.0f);
  p.optimal_frame_pacing = p.throttler_enabled && g_settings.display_optimal_frame_pacing;
  p.skip_presenting_duplicate_frames = p.throttler_enabled && g_settings.display_skip_presenting_duplicate_frames;
  p.pre_frame_sleep = p.optimal_frame_pacing && g_settings.display_pre_frame_sleep;
  p.can_sync_to_host = false;
  p.syncing_to_host = false;
  p.syncing_to_host_with_vsync = false;

  const float host_refresh_rate = g_gpu_device ? g_gpu_device->GetWindowInfo().surface_refresh_rate : 0.0f;
  if (g_settings.sync_to_host_refresh_rate && host_refresh_rate > 0.0f)
  {
    // The guest may be moved by up to 5 percent to match the display: 60 over 59.94 is about 1.001
    // and can sync, while 144 over 60 is 2.4 and cannot.
    const float ratio = host_refresh_rate / p.video_frame_rate;
    p.can_sync_to_host = (ratio >= 0.95f && ratio <= 1.05f);
    INFO_LOG("Refresh rate: Host={}hz Guest={}hz Ratio={} - {}", host_refresh_rate, p.video_frame_rate, ratio,
             p.can_sync_to_host ? "can sync" : "can't sync");
    // Syncing applies at normal speed alone. The ratio then becomes the target: a 59.94 guest on a
    // 60 Hz display runs at about 1.001, which makes the frame period one display refresh.
    if (p.can_sync_to_host && p.target_speed == 1.0f)
    {
      p.syncing_to_host = true;
      p.target_speed = ratio;
      p.syncing_to_host_with_vsync = g_settings.display_vsync;
      if (p.syncing_to_host_with_vsync)
      {
        INFO_LOG("Using host vsync for throttling.");
        // Blocking on vsync does the waiting, and a timer wait on top would compete with it. The
        // pacing flags derived earlier keep their values, which is why PresentAndThrottle tests
        // throttler_enabled beside optimal_frame_pacing.
        p.throttler_enabled = false;
      }
    }
  }

  VERBOSE_LOG("Target speed: {}%", p.target_speed * 100.0f);
  VERBOSE_LOG("Preset timing: {}", p.optimal_frame_pacing ? "consistent" : "immediate");

  // These three calls read the final flags and target speed, so they must stay below the sync
  // decision.
  UpdateAudioOutput();
  UpdateFramePeriod();
  UpdateDisplayVSync();

  // The 1 ms timer resolution request is a Windows matter: Linux sleeps are already that fine.
  if (g_settings.increase_timer_resolution && p.throttler_enabled != s_state.timer_resolution_increased)
    s_state.timer_resolution_increased = p.throttler_enabled;
}

void System::UpdateDisplayVSync()
{
  const PacingInfo& p = s_state.pacing;
  // The atomic state is read once, so both decisions below rest on the same value.
  const State state = s_state.state;
  const bool stopped = (state == State::Shutdown || state == State::Stopping);
  GPUVSyncMode mode = GPUVSyncMode::Disabled;
  if (g_settings.display_vsync)
  {
    // FIFO waits for the display, which suits a guest that can match it. Otherwise Mailbox is
    // chosen, unless the user disabled it, so that a mismatched refresh rate does not hold the
    // guest back.
    mode = (p.can_sync_to_host || (stopped && g_settings.sync_to_host_refresh_rate) ||
            g_settings.display_disable_mailbox_presentation) ?
             GPUVSyncMode::FIFO :
             GPUVSyncMode::Mailbox;
  }
  // Dropping presents is allowed with no machine, or when a speed other than 1 may produce frames
  // faster than the display can show them. Syncing to the host rules it out, since each frame then
  // has its own refresh.
  const bool allow_present_throttle =
    stopped || ((state == State::Running || state == State::Paused) && !p.syncing_to_host && p.target_speed != 1.0f);

  // Indexed by the enum's value, so the order of the names must follow GPUVSyncMode.
  static constexpr const char* MODE_NAMES[] = {"Disabled", "FIFO", "Mailbox"};
  VERBOSE_LOG("VSync: {}{}{}", MODE_NAMES[static_cast<u8>(mode)],
              p.syncing_to_host_with_vsync ? " (for throttling)" : "",
              allow_present_throttle ? " (present throttle allowed)" : "");
  if (g_gpu_device)
    g_gpu_device->SetVSyncMode(mode, allow_present_throttle);
}

namespace {

// Thread times are read in nanoseconds: these are the "cycles" of the usage figures.
constexpr double THREAD_TIME_HZ = 1e9;

void UpdatePreFrameSleepTime()
{
  System::PacingInfo& p = s_state.pacing;
  // The sleep is what remains of the period after the longest active time seen and the user's
  // buffer. With a period of 16.67 ms, 5 ms of work and a 2 ms buffer, 9.67 ms remain, floored to
  // 9 ms.
  const Timer::Value expected =
    p.max_active_frame_time + Timer::ConvertMillisecondsToValue(g_settings.display_pre_frame_sleep_buffer);
  const Timer::Value sleep = (p.frame_period > expected) ? (p.frame_period - expected) : 0;
  p.pre_frame_sleep_time = Timer::ConvertMillisecondsToValue(std::floor(Timer::ConvertValueToMilliseconds(sleep)));
  DEV_LOG("Set pre-frame time to {} ms (expected frame time of {} ms)",
          Timer::ConvertValueToMilliseconds(p.pre_frame_sleep_time), Timer::ConvertValueToMilliseconds(expected));
  // The peak starts over, so one slow frame limits the sleep for one measuring interval and not
  // for good.
  p.max_active_frame_time = 0;
}

} // namespace

void System::ResetPerformanceCounters()
{
  // One clock reading serves all the baselines, so the next interval and the next deadline start
  // at the same moment. Call this after a jump in guest time, as the rewind pass does after a
  // load; otherwise the differences would span the jump.
  const Timer::Value now = Now();
  s_state.last_update_frame_number = s_state.frame_number;
  s_state.last_update_internal_frame_number = s_state.internal_frame_number;
  s_state.last_update_global_ticks = IsValid() ? TimingEvents::GetGlobalTickCounter() : 0;
  s_state.last_cpu_thread_ns = Threading::GetCurrentThreadCPUTimeNs();
  s_state.last_gpu_thread_ns = GPU::GetRunningBackendThreadTimeNs();
  s_state.frame_time_sum = 0.0f;
  s_state.frame_time_min = 0.0f;
  s_state.frame_time_max = 0.0f;
  s_state.last_frame_time = now;
  s_state.last_performance_update_time = now;
  s_state.pacing.next_frame_time = now + s_state.pacing.frame_period;
  s_state.pacing.pre_frame_sleep_time = 0;
}

void System::UpdatePerformanceCounters()
{
  PacingInfo& p = s_state.pacing;
  const Timer::Value frame_now = Now();
  const float frame_time = static_cast<float>(Timer::ConvertValueToMilliseconds(frame_now - s_state.last_frame_time));
  s_state.last_frame_time = frame_now;
  // Zero stands for "no frame measured yet"; a plain minimum would stay at zero.
  s_state.frame_time_min = (s_state.frame_time_min == 0.0f) ? frame_time : std::min(s_state.frame_time_min, frame_time);
  s_state.frame_time_sum += frame_time;
  s_state.frame_time_max = std::max(s_state.frame_time_max, frame_time);
  p.frame_time_history[p.frame_time_history_pos] = frame_time;
  p.frame_time_history_pos = (p.frame_time_history_pos + 1) % FRAME_TIME_HISTORY_SIZE;

  const Timer::Value now = Now();
  const float interval =
    static_cast<float>(Timer::ConvertValueToSeconds(now - s_state.last_performance_update_time));
  // The frame times above are collected on each call, but the published figures change after at
  // least one second. Until then the sums and baselines are left to grow.
  if (interval < 1.0f)
    return;

  const u32 frames = s_state.frame_number - s_state.last_update_frame_number;
  const u64 ticks = TimingEvents::GetGlobalTickCounter();
  p.minimum_frame_time = std::exchange(s_state.frame_time_min, 0.0f);
  // The exchange reads the sum and clears it for the next interval in one step; the lower bound of
  // 1 prevents a division by zero.
  p.average_frame_time = std::exchange(s_state.frame_time_sum, 0.0f) / static_cast<float>(std::max(frames, 1u));
  p.maximum_frame_time = std::exchange(s_state.frame_time_max, 0.0f);

  p.vps = static_cast<float>(frames) / interval;
  p.fps = static_cast<float>(s_state.internal_frame_number - s_state.last_update_internal_frame_number) / interval;
  // Guest ticks are compared with those the elapsed host time calls for: twice as many ticks as
  // GetTicksPerSecond gives for the interval is 200 percent.
  p.speed = static_cast<float>(static_cast<double>(ticks - s_state.last_update_global_ticks) /
                               (static_cast<double>(interval) * static_cast<double>(GetTicksPerSecond())) * 100.0);
  s_state.last_update_frame_number = s_state.frame_number;
  s_state.last_update_internal_frame_number = s_state.internal_frame_number;
  s_state.last_update_global_ticks = ticks;

  // Turns nanoseconds of thread time into a share of the interval and a cost per frame. Half a
  // second used in a one-second interval of 60 frames is 50 percent and about 8.33 ms per frame.
  const double percent_factor = 100.0 / (static_cast<double>(interval) * THREAD_TIME_HZ);
  const double time_factor = 1000.0 / THREAD_TIME_HZ / static_cast<double>(std::max(frames, 1u));
  const auto thread_use = [&](u64 now_ns, u64& last_ns, float& usage, float& time) {
    // A thread that ended and started again reads less than before: count from its new start.
    const double used = static_cast<double>(now_ns >= last_ns ? now_ns - last_ns : now_ns);
    last_ns = now_ns;
    usage = static_cast<float>(used * percent_factor);
    time = static_cast<float>(used * time_factor);
  };
  thread_use(Threading::GetCurrentThreadCPUTimeNs(), s_state.last_cpu_thread_ns, p.cpu_thread_usage,
             p.cpu_thread_time);
  thread_use(GPU::GetRunningBackendThreadTimeNs(), s_state.last_gpu_thread_ns, p.gpu_thread_usage,
             p.gpu_thread_time);
  if (g_media_capture)
    g_media_capture->UpdateEncoderThreadUsage(percent_factor, time_factor);
  if (g_gpu_device && g_gpu_device->IsGPUTimingEnabled())
  {
    p.gpu_average_time =
      s_state.accumulated_gpu_time / static_cast<float>(std::max(s_state.presents_since_last_update, 1u));
    // Takes the sum as milliseconds: 500 over a one-second interval, divided by 10, gives 50
    // percent.
    p.gpu_usage = s_state.accumulated_gpu_time / (interval * 10.0f);
  }
  // Cleared even with GPU timing off, so time from an earlier interval does not leak into a later
  // figure.
  s_state.accumulated_gpu_time = 0.0f;
  s_state.presents_since_last_update = 0;
  s_state.last_performance_update_time = now;

  if (g_settings.display_show_gpu_stats)
    GPU::UpdateRunningStatistics(frames);

  if (p.pre_frame_sleep)
    UpdatePreFrameSleepTime();

  VERBOSE_LOG("FPS: {:.2f} VPS: {:.2f} CPU: {:.2f} GPU: {:.2f} Average: {:.2f}ms Min: {:.2f}ms Max: {:.2f}ms", p.fps,
              p.vps, p.cpu_thread_usage, p.gpu_usage, p.average_frame_time, p.minimum_frame_time,
              p.maximum_frame_time);
  Host::NotifyFrontEnd(Host::FrontEndNotification::PerformanceCountersUpdated);
}

std::string System::FormatLatencyStats()
{
  SmallString str;
  FormatLatencyStats(str);
  return std::string(str.view());
}

void System::FormatLatencyStats(SmallStringBase& str)
{
  const PacingInfo& p = s_state.pacing;
  const auto ceil_ms = [](Timer::Value v) { return std::ceil(Timer::ConvertValueToMilliseconds(v)); };
  const double active = ceil_ms(p.last_active_frame_time);
  const double pre_frame = ceil_ms(p.pre_frame_sleep_time);
  // The estimate is one period less the pre-frame sleep, less a period for each run-ahead frame.
  // With 16.67 ms, a 9 ms sleep and no run-ahead, 7.67 rounds up to 8 ms.
  const double input_latency =
    std::ceil(Timer::ConvertValueToMilliseconds(p.frame_period - p.pre_frame_sleep_time) -
              Timer::ConvertValueToMilliseconds(static_cast<Timer::Value>(std::max(GetRewindCounters().runahead_frames, 0)) *
                                                p.frame_period));
  u32 audio_latency = 0;
  if (const AudioStream* stream = SPU::GetOutputStream(); stream && stream->GetSampleRate() > 0)
  {
    // Rounds the buffered frames up to a multiple of 64 before converting: 1000 becomes 1024,
    // which at 44100 Hz is 23 ms.
    const u32 buffered = (stream->GetBufferedFrames() + 63u) & ~63u;
    audio_latency = buffered * 1000u / stream->GetSampleRate();
  }
  str.append_format("AF: {:.0f}ms | PF: {:.0f}ms | IL: {:.0f}ms | AL: {}ms", active, pre_frame, input_latency,
                    audio_latency);
}

// --- Run loop --------------------------------------------------------------------------------------


namespace {

// Leaves CPU execution; control resumes in Execute after the CPU entry.
[[noreturn]] void LeaveExecution()
{
  // Both steps must come before ExitExecution, which does not return. The interrupt request is
  // used up here, and the scheduler is told that the event it was running will not finish. Callers
  // must hold no local objects that need destruction, as a jump does not unwind them.
  s_state.system_interrupted = false;
  TimingEvents::CancelRunningEvent();
  CPU::ExitExecution();
}

bool ShouldLeaveExecution()
{
  return s_state.state != State::Running || s_state.system_interrupted;
}

// The front end's requests, the input and the GPU's device state, serviced while the CPU runs on.
void PumpHost()
{
  // Host messages can change the machine's state or ask for an exit, so callers inside execution
  // test ShouldLeaveExecution afterwards.
  Host::PumpMessagesOnCPUThread();
  InputManager::PollSources();
  GPU::RestoreRunningDeviceContext();
}

void PollSocketMultiplexer(s32 timeout_ms)
{
  if (s_state.socket_multiplexer)
    s_state.socket_multiplexer->PollEventsWithTimeout(timeout_ms);
}

void PollFrameServices()
{
  System::RunDiscordCallbacks();
  PollSocketMultiplexer(0);
}

void UpdateCheatsAndAchievements()
{
  System::Internal::UpdateMAMECheats();
  if (Achievements::IsActive())
    Achievements::FrameUpdate();
}

// Copies main RAM over the reset and puts it back when the RAM kept its size.
bool TakeNamcoSystem12Reset()
{
  const BoardHooks::NamcoSystem12* board = BoardHooks::g_installed.namco_system12;
  if (!board || !board->ram_preserving_reset_request || !*board->ram_preserving_reset_request)
    return false;

  *board->ram_preserving_reset_request = false;
  // The copy is needed because InternalReset may change the RAM's contents, its size or its
  // address; base and size are therefore read again afterwards.
  std::vector<u8> ram;
  if (Bus::g_unprotected_ram_base && Bus::g_ram_size > 0)
    ram.assign(Bus::g_unprotected_ram_base, Bus::g_unprotected_ram_base + Bus::g_ram_size);
  INFO_LOG("Namco System 12 requested RAM-preserving main-board reset ({} bytes).", ram.size());
  System::InternalReset();
  if (Bus::g_unprotected_ram_base && ram.size() == Bus::g_ram_size && !ram.empty())
    std::memcpy(Bus::g_unprotected_ram_base, ram.data(), ram.size());

  // The hooks are looked up again after the reset, as the pointer taken before it may no longer be
  // the installed one.
  board = BoardHooks::g_installed.namco_system12;
  if (board)
  {
    if (board->warm_boot)
      *board->warm_boot = true;
    if (board->reset_h8)
      board->reset_h8(false);
    Log::WriteFormatted("NamcoSystem12", LOGLEVEL::Info, "System12 RAM-preserving warm boot resumed machine='{}'",
                        board->machine_name ? board->machine_name : "");
  }
  return true;
}

bool TakeNamcoSystem11Reset()
{
  const BoardHooks::NamcoSystem11* board = BoardHooks::g_installed.namco_system11;
  if (!board || !board->full_reset_request || !*board->full_reset_request)
    return false;

  *board->full_reset_request = false;
  // The pending event is cancelled before the reset, so it cannot fire on the board that has just
  // been reset.
  if (board->cancel_c76_event)
    board->cancel_c76_event();
  INFO_LOG("Namco System 11 full board reset requested by C76.");
  System::InternalReset();
  board = BoardHooks::g_installed.namco_system11;
  if (board)
  {
    NamcoSystem11::Reset();
    Log::WriteFormatted("NamcoSystem11", LOGLEVEL::Dev,
                        "System 11 C76 full-board reset completed; C76 restarted at pc=0x{:06X}.",
                        board->get_c76_pc ? board->get_c76_pc() : 0u);
  }
  return true;
}

bool TakeSonyZNReset()
{
  const BoardHooks::SonyZN* board = BoardHooks::g_installed.sony_zn;
  // The request is taken by a call that stands last in the chain, after both null tests.
  if (!board || !board->take_full_board_reset_request || !board->take_full_board_reset_request())
    return false;

  INFO_LOG("Sony ZN full board reset requested by its watchdog.");
  // The timing is recorded before the machine reset, since afterwards it would reflect the reset
  // machine.
  SonyZN::SnapshotAT28Timing();
  System::InternalReset();
  SonyZN::Reset();
  return true;
}

// Resets the boards asked for, the first request that applies; true when the machine was reset.
bool HandleBoardResetRequests()
{
  // The short circuit stops at the first reset done, so one frame end resets the machine through
  // at most one of these boards.
  if (!TakeNamcoSystem12Reset() && !TakeNamcoSystem11Reset() && !TakeSonyZNReset())
    return false;

  // Set during execution alone; LeaveExecution clears it when FrameDone then abandons the pass.
  if (s_state.system_executing)
    s_state.system_interrupted = true;
  return true;
}

// The boards' per-frame work; false when it reset the machine.
bool DoBoardFrameWork()
{
  const BoardHooks::Installed& boards = BoardHooks::g_installed;
  if (boards.namco_system10 || (boards.sony_zn && boards.sony_zn->board_type == 2 && boards.sony_zn->has_trackball) ||
      (boards.namco_system11 && boards.namco_system11->has_trackball))
  {
    ArcadeInput::UpdateTrackballs();
  }
  if (boards.sony_zn && boards.sony_zn->update_frame)
    boards.sony_zn->update_frame();
  if (boards.konami_gq && boards.konami_gq->has_trackball)
    ArcadeInput::UpdateTrackballs();
  // A true result from the hook asks for a reset. Returning false then makes FrameDone give up the
  // rest of this frame end.
  if (boards.konami_gv && boards.konami_gv->initialized && *boards.konami_gv->initialized &&
      boards.konami_gv->update_frame && boards.konami_gv->update_frame())
  {
    System::ResetSystem();
    return false;
  }
  // The counter goes down once per frame, and zero means it is not running. The test for nonzero
  // precedes the decrement so it cannot pass below zero: a counter of 3 resets the machine at the
  // third frame end.
  if (boards.namco_system10 && boards.namco_system10->watchdog_frames && *boards.namco_system10->watchdog_frames != 0 &&
      --*boards.namco_system10->watchdog_frames == 0)
  {
    Log::Write("NamcoSystem10", LOGLEVEL::Info, "System 10 watchdog expired; resetting.");
    System::ResetSystem();
    return false;
  }
  return true;
}

// Hands the frame to a running video capture; a changed guest frame rate continues the capture
// in its next file.
void UpdateMediaCapture()
{
  if (!g_media_capture || !g_media_capture->IsCapturingVideo())
    return;

  if (g_media_capture->GetVideoFPS() != s_state.pacing.video_frame_rate)
  {
    // The next path and the audio flag must be read first, because StopMediaCapture destroys the
    // object that supplies them.
    std::string next_path = g_media_capture->GetNextCapturePath();
    INFO_LOG("Video frame rate changed, switching to new capture file {}", Path::GetFileName(next_path));
    const bool capture_audio = g_media_capture->IsCapturingAudio();
    System::StopMediaCapture();
    // Video is known to be on at this point, and audio is carried over, so a settings change made
    // during the capture does not alter the continued one.
    if (!System::BeginMediaCapture(std::move(next_path), true, capture_audio) || !g_media_capture)
      return;
  }

  // A frame that cannot be handed over ends the capture instead of leaving a gap in it.
  if (!GPU::SendDisplayToMediaCapture(g_media_capture.get()))
    System::StopMediaCapture();
}

void RunRewindPlaybackPass()
{
  // Read before the pass, which may change the counter. A load moves the machine to another point
  // in time, so the performance baselines must start over after it.
  const bool load_due = (System::GetRewindCounters().load_counter == 0);
  System::DoRewindPlaybackPass();
  if (load_due)
    System::ResetPerformanceCounters();

  System::PresentDisplay(false, false);
  GPU::RestoreRunningDeviceContext();
  Host::PumpMessagesOnCPUThread();
  InputManager::PollSources();
  // No frame ends while the rewind steps back: the pass polls the services a frame end would.
  System::RunDiscordCallbacks();
  Achievements::IdleUpdate();
  PollSocketMultiplexer(0);
  // No frame end throttles during playback, so this wait is what keeps the steps at the frame
  // rate.
  System::Throttle(Now());
}

// Rewind saves, or the run-ahead save once the host has been serviced and the machine still runs.
void SaveFrameMemoryStates()
{
  // With run-ahead on, FrameDone skips the host servicing at its end, so it is done here, ahead of
  // the save. LeaveExecution does not return, so a stop or pause noticed here skips the save and
  // the rest of the frame end.
  const System::RewindCounters counters = System::GetRewindCounters();
  if (counters.save_counter < 0 && counters.runahead_frames > 0)
  {
    PumpHost();
    if (s_state.system_executing && ShouldLeaveExecution())
      LeaveExecution();
  }
  System::DoMemoryStateFrameSaves();
}

bool IsRunaheadActive()
{
  return System::GetRewindCounters().runahead_frames > 0;
}

// Whether the device should drop this present because the display could not show it yet.
bool IsPresentTooSoon(Timer::Value now)
{
  if (!g_gpu_device || !g_gpu_device->IsPresentThrottleAllowed())
    return false;
  // An unknown refresh rate counts as 60 Hz, an interval of about 16.67 ms; a frame 10 ms after
  // the last present is then too soon.
  const float rate = g_gpu_device->GetWindowInfo().surface_refresh_rate;
  const Timer::Value interval = Timer::ConvertSecondsToValue(1.0 / ((rate > 0.0f) ? rate : 60.0f));
  if ((now - g_gpu_device->GetLastPresentTime()) < interval)
    return true;
  // The time is recorded when this test lets the frame through, so a true result leaves the
  // interval running from the last accepted frame.
  g_gpu_device->SetLastPresentTime(now);
  return false;
}

void PresentAndThrottle(Timer::Value current_time)
{
  System::PacingInfo& p = s_state.pacing;

  // Active time runs from the end of the last pre-frame sleep to this point, before any waiting,
  // and so measures work alone.
  p.last_active_frame_time = current_time - p.frame_start_time;
  if (p.pre_frame_sleep)
  {
    p.max_active_frame_time = std::max(p.max_active_frame_time, p.last_active_frame_time);
    // Shortens the sleep at once instead of at the next counter update: with a 16 ms period and 10
    // ms of work, a planned sleep of 9 ms is cut to 6.
    const Timer::Value max_sleep =
      (p.frame_period > p.last_active_frame_time) ? (p.frame_period - p.last_active_frame_time) : 0;
    if (p.pre_frame_sleep_time > max_sleep)
    {
      p.pre_frame_sleep_time =
        Timer::ConvertMillisecondsToValue(std::floor(Timer::ConvertValueToMilliseconds(max_sleep)));
      DEV_LOG("Adjust pre-frame time to {} ms due to overrun of {} ms",
              Timer::ConvertValueToMilliseconds(p.pre_frame_sleep_time),
              Timer::ConvertValueToMilliseconds(p.last_active_frame_time));
    }
  }

  // The internal frame number moves when the game draws a new picture, so an unchanged number
  // marks a duplicate.
  const bool unique = (s_state.internal_frame_number != s_state.last_internal_frame_number);
  s_state.last_internal_frame_number = s_state.internal_frame_number;

  // Duplicates are skipped at most twice in a row, and a late frame if none was skipped just
  // before, so neither rule can freeze the picture. IsPresentTooSoon stands last because it
  // records a present time when it answers no.
  const bool candidate = (p.skip_presenting_duplicate_frames && !unique && s_state.skipped_frame_count < 2) ||
                         (!p.optimal_frame_pacing && current_time > p.next_frame_time &&
                          s_state.skipped_frame_count == 0) ||
                         IsPresentTooSoon(current_time);
  // A machine that is pausing, stopping or being interrupted neither skips this picture nor waits
  // for the deadline, so its last frame appears without delay.
  const bool can_pace = (s_state.state == State::Running && !s_state.system_interrupted);
  if (candidate && !p.syncing_to_host_with_vsync && can_pace)
  {
    // A skipped frame still waits for its deadline; skipping saves the present, not the guest's
    // time.
    s_state.skipped_frame_count++;
    if (p.throttler_enabled)
      System::Throttle(current_time);
    return;
  }

  s_state.skipped_frame_count = 0;
  if (p.optimal_frame_pacing && p.throttler_enabled && can_pace)
  {
    // The frame is shown at its deadline: prepared before the wait where the device can submit it later.
    if (g_gpu_device && g_gpu_device->GetFeatures().explicit_present)
    {
      // The picture is prepared first, so after the wait just the submission remains and the
      // rendering cost does not delay it past the deadline.
      const bool presented = System::PresentDisplay(false, true);
      System::Throttle(current_time);
      if (presented)
        g_gpu_device->SubmitPresent();
    }
    else
    {
      System::Throttle(current_time);
      System::PresentDisplay(false, false);
    }
  }
  else
  {
    // Without optimal pacing the picture is shown as soon as it is ready, and the wait follows.
    System::PresentDisplay(false, false);
    if (p.throttler_enabled && can_pace)
      System::Throttle(current_time);
  }
}

void PreFrameSleep(Timer::Value pre_frame_sleep_until)
{
  // Less than 1 ms is not worth a sleep: with 0.6 ms left the next frame starts at once.
  Timer::Value now = Now();
  if (s_state.pacing.pre_frame_sleep && pre_frame_sleep_until > now &&
      (pre_frame_sleep_until - now) >= Timer::ConvertMillisecondsToValue(1.0))
  {
    s_state.clock.sleep_until(pre_frame_sleep_until, true);
    now = Now();
  }
  // Taken after the sleep, so the next active time does not include it.
  s_state.pacing.frame_start_time = now;
}

} // namespace

void System::Execute()
{
  // Any exit from the CPU comes back to this test. An interruption that leaves the state Running
  // just begins another pass.
  while (s_state.state == State::Running)
  {
    // Marks that the jump back may be used; code that calls LeaveExecution on the run loop's
    // behalf tests it first.
    s_state.system_executing = true;
    GPU::RestoreRunningDeviceContext();

    // The jump back is set before the due events run: an exit among them (a board reset at the end
    // of a frame that a loaded state has due at once) leaves execution as one inside the CPU does,
    // and must not land in the jump of an earlier call that has returned.
    if (setjmp(CPU::g_exit_jump_buffer) == 0)
    {
      TimingEvents::RunDueEvents();
      if (!IsRewinding())
      {
        if (CPU::IsInterpreterActive())
          CPU::Execute();
        else
          CPU::CodeCache::Execute();
      }
      else
      {
        RunRewindPlaybackPass();
      }
    }

    // Reached by a normal return and by the jump alike, so the mark cannot stay set after a pass.
    s_state.system_executing = false;
  }

  // Teardown waits until execution has been left, so the machine is not destroyed beneath the CPU
  // code that is running it.
  if (s_state.state == State::Stopping)
    DestroySystem();
  else if (s_state.state == State::Paused)
    InvalidateDisplay(); // the last picture once more, now with the pause icon
}

void System::FrameDone()
{
  s_state.frame_number++;
  GPU::FlushRunningRender();
  // The frame's audio is produced before any sleeping.
  SPU::GeneratePendingSamples();

  UpdateCheatsAndAchievements();
  // Board reset requests come first. If one was served, the short circuit skips the per-frame
  // board work on the freshly reset machine.
  if (HandleBoardResetRequests() || !DoBoardFrameWork())
  {
    // The reset dropped the compiled code that this frame end was called from: the CPU starts
    // again on the reset machine instead of returning into it.
    if (s_state.system_executing)
      LeaveExecution();
    // Outside execution there is no pass to abandon, but the frame that ended belonged to the
    // machine before the reset and is not saved, captured or presented.
    return;
  }

  PollFrameServices();

  // The request is cleared before pausing, so one step pauses once. The new state also makes
  // PresentAndThrottle show this frame without waiting.
  if (s_state.frame_step_request)
  {
    s_state.frame_step_request = false;
    PauseSystem(true);
  }

  SaveFrameMemoryStates();
  UpdateMediaCapture();

  const Timer::Value current_time = Now();
  // Computed before PresentAndThrottle, because Throttle moves the deadline on. With a deadline of
  // 100 ms and a sleep of 9, the next frame's work starts at 109.
  const Timer::Value pre_frame_sleep_until = s_state.pacing.next_frame_time + s_state.pacing.pre_frame_sleep_time;
  PresentAndThrottle(current_time);
  Achievements::IdleUpdate();
  PreFrameSleep(pre_frame_sleep_until);

  if (!IsRunaheadActive())
  {
    // The frame may end inside an instruction (a device read that brings the display timing up to
    // date): execution is left, when it must be, at the end of the scheduler's event run, where the
    // CPU stands between two instructions whether the host runs on or stops here.
    if (s_state.system_executing)
      TimingEvents::SetFrameDone();
    else
      ProcessPendingArcadeSave();
  }

  GPU::RestoreRunningDeviceContext();
  // Placed after presenting and sleeping, so the measured frame time covers the whole frame and
  // not just its work.
  UpdatePerformanceCounters();
}

void System::Throttle(Timer::Value current_time)
{
  PacingInfo& p = s_state.pacing;
  if (current_time > p.next_frame_time)
  {
    // Late: move to the next point of the existing grid; lost time is not made up.
    p.next_frame_time = current_time + p.frame_period - ((current_time - p.next_frame_time) % p.frame_period);
    return;
  }

  if (s_state.socket_multiplexer && s_state.socket_multiplexer->HasAnyClientSockets())
  {
    // Waiting in the multiplexer keeps the clients served. An event may end a poll early, so the
    // time is read again and the wait repeated.
    Timer::Value now = current_time;
    while (now < p.next_frame_time)
    {
      // The conversion drops fractions: with 0.4 ms left the poll does not wait. Optimal pacing
      // goes on polling until the deadline, while otherwise the loop accepts ending slightly
      // early.
      const s32 ms = static_cast<s32>(Timer::ConvertValueToMilliseconds(p.next_frame_time - now));
      s_state.socket_multiplexer->PollEventsWithTimeout(ms);
      now = Now();
      if (ms == 0 && !g_settings.display_optimal_frame_pacing)
        break;
    }
  }
  else
  {
    s_state.clock.sleep_until(p.next_frame_time, g_settings.display_optimal_frame_pacing);
  }

  // Adds to the old deadline and not to the current time, so small errors in waking up do not add
  // up over many frames.
  p.next_frame_time += p.frame_period;
}

void System::DoFrameStep()
{
  if (!IsValid())
    return;
  if (Achievements::IsHardcoreModeActive())
  {
    // The frame step continues only once the user left hardcore mode; the question does not block.
    Achievements::ConfirmHardcoreModeDisableAsync(Host::LookupTranslationString("Achievements", "Frame stepping").data(),
                                                  [](bool approved) {
                                                    // The answer can arrive after the machine is gone,
                                                    // hence the second validity test. The repeated call
                                                    // then runs through the hardcore check again.
                                                    if (approved && IsValid())
                                                      DoFrameStep();
                                                  });
    return;
  }
  // Set before the machine resumes, so that the first frame to end sees the request and pauses
  // again.
  s_state.frame_step_request = true;
  PauseSystem(false);
}

u32 System::GetFrameNumber()
{
  return s_state.frame_number;
}

u32 System::GetInternalFrameNumber()
{
  return s_state.internal_frame_number;
}

void System::IncrementInternalFrameNumber()
{
  s_state.internal_frame_number++;
}

void System::ProcessPendingArcadeSave()
{
  // The exit test comes last because LeaveExecution does not return, and because the host messages
  // pumped just before may be what asks for it.
  PollPendingArcadeSave();
  PumpHost();
  if (s_state.system_executing && ShouldLeaveExecution())
    LeaveExecution();
}

void System::RequestExecutionExit()
{
  // Ignored outside execution, since a leftover flag would needlessly interrupt the next pass.
  if (s_state.system_executing)
    s_state.system_interrupted = true;
}

u32 System::GetPausedPollIntervalMs(bool fullscreen_ui_initialized)
{
  // An attached debugger gets the shortest wait so its commands are answered quickly; otherwise
  // the interval is 8 ms with the full-screen interface and 100 ms without.
  if (GDBServer::HasAnyClients())
    return 1;
  return fullscreen_ui_initialized ? 8 : 100;
}

void System::PollWhilePaused(bool fullscreen_ui_initialized)
{
  // The achievements client's requests go on while the machine stands still.
  Achievements::IdleUpdate();
  const u32 interval = GetPausedPollIntervalMs(fullscreen_ui_initialized);
  // The multiplexer's timeout stands in for the sleep, so sockets are served during the wait;
  // without one, the pacing clock sleeps for the same interval.
  if (s_state.socket_multiplexer)
    s_state.socket_multiplexer->PollEventsWithTimeout(static_cast<s32>(interval));
  else
    s_state.clock.sleep_until(Now() + Timer::ConvertMillisecondsToValue(interval), false);
}

