// The host graphics device. Only the render window's surface size is modelled: the back ends that
// derive from it set the size when they create or resize their swap chain.
#pragma once

#include "common/types.h"

#include <memory>

struct WindowInfo
{
  u32 surface_width = 0;
  u32 surface_height = 0;
};

class GPUDevice
{
public:
  virtual ~GPUDevice();

  const WindowInfo& GetWindowInfo() const { return m_window_info; }
  u32 GetWindowWidth() const { return m_window_info.surface_width; }
  u32 GetWindowHeight() const { return m_window_info.surface_height; }

protected:
  WindowInfo m_window_info;
};

// The one graphics device; null while none exists.
extern std::unique_ptr<GPUDevice> g_gpu_device;
