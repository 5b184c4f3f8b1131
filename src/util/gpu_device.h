// The host graphics device. Only the render window's surface size is modelled: the back ends that
// derive from it set the size when they create or resize their swap chain.
#pragma once

#include "common/types.h"

#include <memory>

struct WindowInfo
{
  u32 surface_width = 0;
  u32 surface_height = 0;
  float surface_refresh_rate = 0.0f; // Hz; 0 when the window system does not say
};

// How presents wait for the display's vertical blank.
enum class GPUVSyncMode : u8
{
  Disabled,
  FIFO,
  Mailbox,
};

class GPUDevice
{
public:
  virtual ~GPUDevice();

  const WindowInfo& GetWindowInfo() const { return m_window_info; }
  u32 GetWindowWidth() const { return m_window_info.surface_width; }
  u32 GetWindowHeight() const { return m_window_info.surface_height; }

  GPUVSyncMode GetVSyncMode() const { return m_vsync_mode; }
  bool IsPresentThrottleAllowed() const { return m_allow_present_throttle; }
  // Host counter value of the last present, for dropping presents faster than the display.
  u64 GetLastPresentTime() const { return m_last_present_time; }
  void SetLastPresentTime(u64 time) { m_last_present_time = time; }
  virtual void SetVSyncMode(GPUVSyncMode mode, bool allow_present_throttle)
  {
    m_vsync_mode = mode;
    m_allow_present_throttle = allow_present_throttle;
  }

protected:
  WindowInfo m_window_info;
  GPUVSyncMode m_vsync_mode = GPUVSyncMode::Disabled;
  bool m_allow_present_throttle = false;
  u64 m_last_present_time = 0;
};

// The one graphics device; null while none exists.
extern std::unique_ptr<GPUDevice> g_gpu_device;
