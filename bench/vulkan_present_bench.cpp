// Frames per second of the present loop (BeginPresent, the display pass of a 640x480 picture into a 640x480 window,
// EndPresent) with vsync off: the Vulkan device on lavapipe against the OpenGL device on llvmpipe, each on an X11
// window of its own. Run under tests/tools/with_xvfb.sh; without a display the benchmarks skip.
#include "core/gpu/gpu.h"
#include "core/settings.h"
#include "support/null_gpu_device.h"
#include "support/test_gpu.h"
#include "support/vulkan_test_device.h"

#include "util/gpu_device.h"
#include "util/vulkan_swap_chain.h"

#include "common/error.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/x11_display.h"

#include <X11/Xlib.h>

namespace {

// Window, picture and display rectangle all share this size, so the picture is drawn at a scale of
// 1.
constexpr u32 WIDTH = 640;
constexpr u32 HEIGHT = 480;

// Sets up window, device, GPU and picture, then times the frames. From the device on, errors are
// gathered in a string instead of returning, so that every outcome passes through the one teardown
// at the end.
void BM_PresentLoop(benchmark::State& state, RenderAPI api)
{
  Display* const display = TestSupport::GetX11Display();
  if (!display)
  {
    state.SkipWithError("No X display: run under tests/tools/with_xvfb.sh");
    return;
  }
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, WIDTH, HEIGHT, 0, 0, 0);
  XMapWindow(display, window);
  // Waits until the server has handled the requests, so the window exists before a device builds a
  // surface on it.
  XSync(display, False);
  WindowInfo wi;
  wi.type = WindowInfo::Type::X11;
  wi.display_connection = display;
  wi.window_handle = reinterpret_cast<void*>(static_cast<uintptr_t>(window));
  wi.surface_width = WIDTH;
  wi.surface_height = HEIGHT;
  TestSupport::SetRenderWindow(wi);
  // Set before the device is created because the Vulkan loader reads it when it looks for drivers;
  // the 1 replaces a value already present.
  if (api == RenderAPI::Vulkan)
    setenv("VK_ICD_FILENAMES", TestSupport::LAVAPIPE_ICD, 1);

  std::string failure;
  std::unique_ptr<GPUTexture> source;
  g_gpu_device = GPUDevice::CreateDeviceForAPI(api);
  Error error;
  if (!g_gpu_device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, false, GPUVSyncMode::Disabled, false, false,
                            std::nullopt, GPUDevice::FeatureMask(0), &error))
  {
    failure = "Device creation failed: " + error.GetDescription();
  }
  else
  {
    auto gpu = std::make_unique<TestSupport::TestGPU>();
    gpu->recording = false;
    g_gpu = std::move(gpu);
    g_settings.display_scaling = DisplayScalingMode::Nearest;
    if (!g_gpu->Initialize(&error) || !g_gpu->CompileDisplayPipelines(true, false, false, &error))
      failure = "Display passes: " + error.GetDescription();
  }

  if (failure.empty())
  {
    std::vector<u32> pixels(WIDTH * HEIGHT);
    // A fixed seed gives both APIs and every repetition the same picture.
    std::mt19937 random(1);
    // The top byte is alpha in little-endian RGBA8, so 0x00123456 becomes the opaque 0xFF123456.
    for (u32& pixel : pixels)
      pixel = static_cast<u32>(random()) | 0xFF000000u;
    source = g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8,
                                         pixels.data(), WIDTH * sizeof(u32));
    g_gpu->SetDisplayTexture(source.get(), nullptr, 0, 0, WIDTH, HEIGHT);
    // The frame rate depends on the present mode in use, so it is shown beside the result. The
    // cast holds only under this test.
    if (api == RenderAPI::Vulkan)
      state.SetLabel(VulkanSwapChain::PresentModeName(
        static_cast<VulkanDevice*>(g_gpu_device.get())->GetSwapChain()->GetPresentMode()));
    const GPUDisplayRect rect = {0, 0, static_cast<s32>(WIDTH), static_cast<s32>(HEIGHT)};

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
      if (!g_gpu_device->BeginPresent(false, 0xFF000000u) || !g_gpu->RenderDisplay(nullptr, rect, rect, false))
      {
        failure = "A frame could not be presented";
        break;
      }
      g_gpu_device->EndPresent(false);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 300 frames in 1.5 seconds give 200.
    state.counters["fps"] = static_cast<double>(state.iterations()) / seconds;
  }
  if (!failure.empty())
    state.SkipWithError(failure.c_str());

  // Teardown runs from user to used: the GPU lets go of the picture, then the GPU, the picture,
  // the device and the window go. A device whose creation failed takes the same path.
  if (g_gpu)
    g_gpu->ClearDisplayTexture();
  g_gpu.reset();
  source.reset();
  if (g_gpu_device)
  {
    g_gpu_device->Destroy();
    g_gpu_device.reset();
  }
  TestSupport::SetRenderWindow(std::nullopt);
  XDestroyWindow(display, window);
  XSync(display, False);
}
// Fixed frame counts, so that repetitions compare.
BENCHMARK_CAPTURE(BM_PresentLoop, Vulkan, RenderAPI::Vulkan)
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime()
  ->Iterations(300)
  ->Repetitions(3);
// Real time is measured because the software rasterizers draw on worker threads, which this
// thread's CPU time would leave out. Each of the three repetitions sets up its own window and
// device.
BENCHMARK_CAPTURE(BM_PresentLoop, OpenGL, RenderAPI::OpenGL)
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime()
  ->Iterations(300)
  ->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
