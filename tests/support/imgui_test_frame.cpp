/*
 * Runs the ImGui manager on a device made for the test, with a fake clock that moves only through
 * Advance. Construction installs the clock, Create then sets up window info, device and manager in
 * that order, and destruction takes them down again. Rendering captures the frame open at the call
 * and steps to the next. Clock, device and window info are globals, so harnesses must not overlap.
 */
#include "support/imgui_test_frame.h"
#include "support/gl_device.h"
#include "support/null_gpu_device.h"

#include "core/emu_folders.h"

#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"
#include "common/timer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
// Not reset between harnesses: a later one carries on from the time the last one reached.
std::atomic<u64> s_fake_now{1'000'000'000};

u64 FakeNow()
{
  return s_fake_now.load(std::memory_order_relaxed);
}

// Messages outlive the context: each harness starts and leaves with none, shown or posted.
void ClearOSDMessages()
{
  ImGuiManager::SetOSDMessagesEnabled(false);
  ImGuiManager::SetOSDMessagesEnabled(true);
}
} // namespace

namespace TestSupport {

ImGuiTestFrame::ImGuiTestFrame()
{
  ImGuiManager::SetTimeSource(&FakeNow);
  ClearOSDMessages();
}

ImGuiTestFrame::~ImGuiTestFrame()
{
  // Set only once device and manager both exist, so a failed or missing Create skips this. The
  // manager was built on the device and goes first.
  if (m_created)
  {
    ImGuiManager::Shutdown();
    DestroyGPUDevice();
  }
  SetRenderWindow(WindowInfo{});
  ClearOSDMessages();
  // Comes last, so the shutdown and clearing above still run on the fake clock.
  ImGuiManager::SetTimeSource(nullptr);
}

bool ImGuiTestFrame::Create(const Options& options, Error* error)
{
  EmuFolders::Resources = options.resources_dir.empty() ? std::string(VORLAX_RESOURCES_DIR) : options.resources_dir;
  WindowInfo wi;
  wi.surface_width = options.width;
  wi.surface_height = options.height;
  wi.surface_scale = options.surface_scale;
  if (options.api == RenderAPI::None && options.null_device_presents)
    wi.type = WindowInfo::Type::X11;
  SetRenderWindow(wi);
  bool device;
  if (options.api == RenderAPI::None)
  {
    // No GPU: textures in memory, nothing drawn.
    auto null_device = std::make_unique<NullGPUDevice>();
    device = null_device->CreateForTest({}, false, error);
    if (device)
    {
      null_device->ResizeWindow(options.width, options.height, options.surface_scale);
      // The global takes ownership only after success; on failure the local pointer frees the
      // device.
      g_gpu_device = std::move(null_device);
      m_null_device = true;
    }
  }
  else
  {
    device = (options.api == RenderAPI::Vulkan) ? CreateSurfacelessVulkanDevice(error, false) :
                                                  CreateSurfacelessOpenGLDevice(error);
  }
  if (!device)
    return false;
  if (!ImGuiManager::Initialize(options.osd_scale, options.show_osd_messages, error))
  {
    // m_created is still false here, so the destructor would not destroy this device.
    DestroyGPUDevice();
    return false;
  }
  m_created = true;
  return true;
}

void ImGuiTestFrame::Advance(double seconds)
{
  s_fake_now.fetch_add(Timer::ConvertSecondsToValue(seconds), std::memory_order_relaxed);
}

void ImGuiTestFrame::StepFrame(double seconds)
{
  // The clock moves first, so the frame opened next already sees the new time.
  Advance(seconds);
  ImGuiManager::BeginFrame();
}

Image ImGuiTestFrame::RenderFrameToImage(double seconds, u32 clear_color)
{
  Image image;
  if (m_null_device)
  {
    // Time and frames advance as with a real device, but the returned image stays empty.
    StepFrame(seconds);
    return image;
  }
  const u32 width = g_gpu_device->GetWindowWidth();
  const u32 height = g_gpu_device->GetWindowHeight();
  std::unique_ptr<GPUTexture> target =
    g_gpu_device->FetchTexture(width, height, 1, 1, 1, GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8);
  if (target)
  {
    // A fetched texture may be a recycled one that still holds old pixels.
    g_gpu_device->ClearRenderTarget(target.get(), clear_color);
    GPUTexture* rt = target.get();
    g_gpu_device->SetRenderTargets(&rt, 1, nullptr);
    ImGuiManager::RenderDrawData(*g_gpu_device);
    std::vector<u32> pixels = ReadTexturePixels(target.get());
    // A short readback leaves the image invalid. The cast makes the product size_t: 1280 x 720
    // needs 921,600 pixels.
    if (pixels.size() == static_cast<size_t>(width) * height)
    {
      // OpenGL's rows go bottom up, as its window's do: top down like the screen, as screenshots are.
      const RenderAPI api = g_gpu_device->GetRenderAPI();
      if (api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES)
        GPUTexture::FlipTextureDataRGBA8(width, height, reinterpret_cast<u8*>(pixels.data()), width * sizeof(u32));
      image.SetPixels(width, height, std::move(pixels));
    }
    g_gpu_device->RecycleTexture(std::move(target));
  }
  // Reached even without a target, so each call steps exactly one frame.
  StepFrame(seconds);
  return image;
}

// Alpha is ignored and the far edges are clamped to the image. With tolerance 8, a red of 0xF8
// matches 0xFF (7 apart), while 0xF0 does not (15 apart).
u32 CountPixelsNear(const Image& image, u32 x0, u32 y0, u32 x1, u32 y1, u32 color, u32 tolerance)
{
  u32 count = 0;
  const auto near = [tolerance](u32 a, u32 b, u32 shift) {
    // Signed, since 0x10 - 0x18 must give -8 and not wrap to a huge value.
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    return static_cast<u32>(std::abs(d)) <= tolerance;
  };
  for (u32 y = y0; y < std::min(y1, image.GetHeight()); y++)
  {
    for (u32 x = x0; x < std::min(x1, image.GetWidth()); x++)
    {
      const u32 p = image.GetPixel(x, y);
      count += (near(p, color, 0) && near(p, color, 8) && near(p, color, 16)) ? 1u : 0u;
    }
  }
  return count;
}

void SaveImageIfFailed(const Image& image, std::string_view name)
{
  // Sees only failures recorded so far, so call it after the checks.
  if (!::testing::Test::HasFailure() || !image.IsValid())
    return;
  const char* dir = std::getenv("TEST_UNDECLARED_OUTPUTS_DIR");
  const std::string path = Path::Combine(dir ? dir : "/tmp", fmt::format("{}.png", name));
  if (image.SaveToFileName(path.c_str()))
    std::fprintf(stderr, "Saved the failed frame as %s\n", path.c_str());
}

} // namespace TestSupport
