// Vertical blanks for machines without a console GPU: calls System::FrameDone once per
// sixtieth of an emulated second and shuts the machine down (or pauses it) after a number of frames.
#pragma once

#include "core/system.h"
#include "core/timing_event.h"

#include <algorithm>
#include <cmath>

namespace TestSupport {

class FrameClock
{
public:
  // Frames of the given emulated time, at least one.
  static u32 FramesForSeconds(double seconds)
  {
    return std::max<u32>(1, static_cast<u32>(std::lround(seconds * 60.0)));
  }

  enum class AtEnd
  {
    ShutDown,
    Pause,
  };

  explicit FrameClock(u32 frame_count, AtEnd at_end = AtEnd::ShutDown)
    : m_frames_left(frame_count), m_at_end(at_end), m_event("Frame Clock", FrameTicks(), FrameTicks(), &FrameClock::OnFrame, this)
  {
    m_event.Activate();
  }
  ~FrameClock() { m_event.Deactivate(); }

  bool IsFinished() const { return m_frames_left == 0; }

  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

  // Runs the machine until the frames are done; then it is destroyed or paused.
  static void Run(u32 frame_count, AtEnd at_end = AtEnd::ShutDown)
  {
    FrameClock clock(frame_count, at_end);
    System::Execute();
  }

private:
  static s32 FrameTicks() { return static_cast<s32>((System::GetTicksPerSecond() + 59) / 60); }

  static void OnFrame(void* param, u32, u32)
  {
    FrameClock* clock = static_cast<FrameClock*>(param);
    if (--clock->m_frames_left == 0)
    {
      // Inactive before the machine's teardown checks that no event is left running.
      clock->m_event.Deactivate();
      if (clock->m_at_end == AtEnd::Pause)
        System::PauseSystem(true);
      else
        System::ShutdownSystem(false);
    }
    System::FrameDone();
  }

  u32 m_frames_left;
  AtEnd m_at_end;
  TimingEvent m_event;
};

} // namespace TestSupport
