// Runs a booted machine for a number of the console GPU's frames: the GPU's frame end (its vertical
// blank) is counted on the way to System::FrameDone, and after the last frame the machine is shut
// down or paused at that frame's end.
#pragma once

#include "core/system.h"
#include "core/system_hooks.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace TestSupport {

class GPUFrames
{
public:
  // Frames of the given emulated time at 60 frames a second, at least one.
  static u32 FramesForSeconds(double seconds)
  {
    return std::max<u32>(1, static_cast<u32>(std::lround(seconds * 60.0)));
  }

  enum class AtEnd
  {
    ShutDown,
    Pause,
  };

  static void Run(u32 frame_count, AtEnd at_end = AtEnd::ShutDown)
  {
    s_frames_left = frame_count;
    s_at_end = at_end;
    const auto installed = SystemHooks::g_installed.frame_done;
    SystemHooks::g_installed.frame_done = &OnFrame;
    // While a debugger holds the machine paused, its sockets are polled until it continues.
    while (System::IsValid() && s_frames_left > 0)
    {
      if (System::IsRunning())
        System::Execute();
      else
        System::PollWhilePaused(false);
    }
    SystemHooks::g_installed.frame_done = installed;
  }

  // Ends the run at the next frame end.
  static void StopAtNextFrame() { s_frames_left = std::min(s_frames_left, 1u); }
  // The same from a signal handler: the next frame end ends the run.
  static void RequestStopFromSignal() { s_stop_requested.store(true, std::memory_order_relaxed); }
  static bool WasStopRequested() { return s_stop_requested.load(std::memory_order_relaxed); }

private:
  static void OnFrame()
  {
    if (s_stop_requested.load(std::memory_order_relaxed))
      s_frames_left = std::min(s_frames_left, 1u);
    if (s_frames_left > 0 && --s_frames_left == 0)
    {
      if (s_at_end == AtEnd::Pause)
        System::PauseSystem(true);
      else
        System::ShutdownSystem(false);
    }
    System::FrameDone();
  }

  static inline u32 s_frames_left = 0;
  static inline AtEnd s_at_end = AtEnd::ShutDown;
  static inline std::atomic_bool s_stop_requested{false};
};

} // namespace TestSupport
