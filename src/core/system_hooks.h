// Calls from the devices up into the system core. The system core installs them when the
// program starts; without it (device tests) each call does nothing or answers "no".
#pragma once

#include "common/types.h"

class MediaCapture;

namespace SystemHooks {

// What the audio output's volume and rate depend on.
struct AudioOutputState
{
  bool running = false;
  bool paused = false;
  bool synced_to_host_at_nominal_speed = false;
  bool vsync_to_host = false;
  bool arcade_timing = false;
  float target_speed = 1.0f;
};

struct Hooks
{
  // End-of-frame work after the due events of a pass (the arcade-save check).
  void (*process_pending_arcade_save)() = nullptr;
  // Leave CPU execution at the next frame end and enter it again.
  void (*request_execution_exit)() = nullptr;
  // Shut the machine down at once, without a resume state.
  void (*shutdown_system)() = nullptr;
  // The loaded BIOS is a known second-generation console image.
  bool (*is_second_generation_bios)() = nullptr;
  // A machine exists (running or paused).
  bool (*is_system_valid)() = nullptr;
  // The GPU's frame end at the start of vertical blank (the system core's frame-done handler).
  void (*frame_done)() = nullptr;
  // GP1 05 counts the guest's display-start changes as internal frames.
  void (*increment_internal_frame_number)() = nullptr;
  // The running machine's video standard is PAL.
  bool (*is_pal_video_standard)() = nullptr;
  // An arcade machine booted with its own video timing.
  bool (*is_arcade_video_timing)() = nullptr;
  // The display timing's frame rate; the system core re-times its frame pacing when it changed.
  void (*set_video_frame_rate)(float rate) = nullptr;
  // Frames completed since the machine booted.
  u32 (*get_frame_number)() = nullptr;
  // The machine state the SPU's output stream follows (running, paused, speed, arcade timing).
  void (*get_audio_output_state)(AudioOutputState* state) = nullptr;
  // The SPU's own clock against its nominal one (1/1 unless a board runs it faster).
  void (*get_spu_hardware_ratio)(u32* numerator, u32* denominator) = nullptr;
  // The running media capture (null when none), and stopping it after a failed delivery.
  MediaCapture* (*get_media_capture)() = nullptr;
  void (*stop_media_capture)() = nullptr;
};

extern Hooks g_installed;

inline void ProcessPendingArcadeSave()
{
  if (g_installed.process_pending_arcade_save)
    g_installed.process_pending_arcade_save();
}

inline void RequestExecutionExit()
{
  if (g_installed.request_execution_exit)
    g_installed.request_execution_exit();
}

inline void ShutdownSystem()
{
  if (g_installed.shutdown_system)
    g_installed.shutdown_system();
}

inline bool IsSecondGenerationBIOS()
{
  return g_installed.is_second_generation_bios && g_installed.is_second_generation_bios();
}

inline bool IsSystemValid()
{
  return g_installed.is_system_valid && g_installed.is_system_valid();
}

inline void IncrementInternalFrameNumber()
{
  if (g_installed.increment_internal_frame_number)
    g_installed.increment_internal_frame_number();
}

inline bool IsPALVideoStandard()
{
  return g_installed.is_pal_video_standard && g_installed.is_pal_video_standard();
}

inline bool IsArcadeVideoTiming()
{
  return g_installed.is_arcade_video_timing && g_installed.is_arcade_video_timing();
}

inline void SetVideoFrameRate(float rate)
{
  if (g_installed.set_video_frame_rate)
    g_installed.set_video_frame_rate(rate);
}

inline u32 GetFrameNumber()
{
  return g_installed.get_frame_number ? g_installed.get_frame_number() : 0;
}

inline AudioOutputState GetAudioOutputState()
{
  AudioOutputState state;
  if (g_installed.get_audio_output_state)
    g_installed.get_audio_output_state(&state);
  return state;
}

inline void GetSPUHardwareRatio(u32* numerator, u32* denominator)
{
  *numerator = 1;
  *denominator = 1;
  if (g_installed.get_spu_hardware_ratio)
    g_installed.get_spu_hardware_ratio(numerator, denominator);
  if (*numerator == 0 || *denominator == 0)
    *numerator = *denominator = 1;
}

inline MediaCapture* GetMediaCapture()
{
  return g_installed.get_media_capture ? g_installed.get_media_capture() : nullptr;
}

inline void StopMediaCapture()
{
  if (g_installed.stop_media_capture)
    g_installed.stop_media_capture();
}

} // namespace SystemHooks
