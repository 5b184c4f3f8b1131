// Recording fakes of the neighbours the run loop and the settings application drive, beside the
// system-order fakes.
#pragma once

#include "core/save_state.h"

#include "common/types.h"

class AudioStream;

#include <functional>
#include <string>
#include <vector>

namespace RunLoopFakes {

// Calls recorded since the last call, oldest first; clears the list.
std::vector<std::string> TakeCalls();

struct Switches
{
  bool refuse_memory_map = false;
  bool gdb_client = false;
  u64 global_ticks = 0; // what TimingEvents::GetGlobalTickCounter reports
  // What System::GetRewindCounters reports; the fake playback pass counts the load counter down.
  System::RewindCounters rewind = {-1, -1, -1, -1, true, 0};
  // Playback passes after which the fake pauses the machine, ending System::Execute; 0 never.
  u32 pause_after_rewind_passes = 0;
  bool no_gpu = false; // GPU::HasRunningGPU answers false
  AudioStream* audio_stream = nullptr; // what SPU::GetOutputStream answers
  u32 audio_volume = 100;               // what SPU::GetOutputVolumeAndGain answers
  bool media_capture_takes_frames = true;
  bool fullscreen_achievements_open = false; // the fullscreen interface shows its achievements list
  // What System::BeginMediaCapture does (path, video, audio); without it the begin fails.
  std::function<bool(std::string, bool, bool)> begin_media_capture;
};
Switches& GetSwitches();
void Reset();

} // namespace RunLoopFakes
