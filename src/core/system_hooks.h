// Calls from the devices up into the system core. The system core installs them when the
// program starts; without it (device tests) each call does nothing or answers "no".
#pragma once

#include "common/types.h"

namespace SystemHooks {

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
  // Frames completed since the machine booted.
  u32 (*get_frame_number)() = nullptr;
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

inline u32 GetFrameNumber()
{
  return g_installed.get_frame_number ? g_installed.get_frame_number() : 0;
}

} // namespace SystemHooks
