// The front end's render window for tests: a fixed description, or none.
#include "support/null_gpu_device.h"

namespace {
std::optional<WindowInfo> s_render_window = WindowInfo{};
u32 s_acquire_count = 0;
} // namespace

std::optional<WindowInfo> Host::AcquireRenderWindow(bool recreate_window)
{
  static_cast<void>(recreate_window);
  s_acquire_count++;
  return s_render_window;
}

namespace TestSupport {

void SetRenderWindow(std::optional<WindowInfo> wi)
{
  s_render_window = wi;
}

u32 GetRenderWindowAcquireCount()
{
  return s_acquire_count;
}

} // namespace TestSupport
