// Host services of the render window that every front end shares: the graphics device follows
// a changed or resized window. Kept apart from the settings services, which link without the GPU.
#include "core/gpu/gpu.h"
#include "core/host.h"
#include "core/system.h"

#include "util/gpu_device.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/log.h"

#include <algorithm>

LOG_CHANNEL(Host);

void Host::UpdateDisplayWindow()
{
  if (!g_gpu_device)
    return;
  if (!g_gpu_device->UpdateWindow())
  {
    Host::ReportErrorAsync("Error", "Failed to change window after update. The log may contain more information.");
    return;
  }
  InputManager::SetDisplayWindowSize(static_cast<float>(g_gpu_device->GetWindowWidth()),
                                     static_cast<float>(g_gpu_device->GetWindowHeight()));
  ImGuiManager::OnDisplayResized();
  if (System::IsPaused() && g_gpu)
    g_gpu->RestoreDeviceContext();
}

void Host::ResizeDisplayWindow(s32 width, s32 height, float scale)
{
  if (!g_gpu_device)
    return;
  DEV_LOG("Display window resized to {}x{}", width, height);
  g_gpu_device->ResizeWindow(static_cast<u32>(std::max(width, 1)), static_cast<u32>(std::max(height, 1)), scale);
  InputManager::SetDisplayWindowSize(static_cast<float>(g_gpu_device->GetWindowWidth()),
                                     static_cast<float>(g_gpu_device->GetWindowHeight()));
  ImGuiManager::OnDisplayResized();
  if (System::IsPaused() && g_gpu)
  {
    for (int i = 0; i < 2; i++)
      g_gpu->RestoreDeviceContext();
  }
}
