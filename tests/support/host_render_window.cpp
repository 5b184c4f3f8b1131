// The front end's render window for tests: a fixed description, or none.
#include "support/null_gpu_device.h"

#include "core/host.h"

namespace {
std::optional<WindowInfo> s_render_window = WindowInfo{};
u32 s_acquire_count = 0;
TestSupport::RenderWindowProvider s_provider;
// Booted machines make no graphics device unless a test asks for one.
bool s_can_create_render_window = false;
} // namespace

bool Host::CanCreateRenderWindow()
{
  return s_can_create_render_window;
}

std::optional<WindowInfo> Host::AcquireRenderWindow(bool recreate_window)
{
  s_acquire_count++;
  return s_provider ? s_provider(recreate_window) : s_render_window;
}

namespace TestSupport {

void SetRenderWindow(std::optional<WindowInfo> wi)
{
  s_render_window = wi;
}

void SetRenderWindowProvider(RenderWindowProvider provider)
{
  s_provider = std::move(provider);
}

void SetCanCreateRenderWindow(bool can_create)
{
  s_can_create_render_window = can_create;
}

u32 GetRenderWindowAcquireCount()
{
  return s_acquire_count;
}

} // namespace TestSupport
