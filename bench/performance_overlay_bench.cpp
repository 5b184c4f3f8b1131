// The performance overlay's full frame on the real OpenGL device (llvmpipe, 1280 x 720) against the
// same frame without overlays: every Display switch on, a running capture, fast forward and five
// on-screen messages, then the draw data converted and drawn into an offscreen target, and glFinish.
// "share_of_60hz_frame" is the frame's time over the 16.67 ms of a 60 Hz frame (goal: 5 % or less),
// "drawing_share_of_60hz_frame" the part spent in the overlays' own drawing calls.
// A malloc hook counts the heap allocations of this thread in a steady frame ("allocations_per_frame",
// the driver's inside its draw calls included) and in the overlays' drawing alone
// ("overlay_allocations_per_frame", goal 0).
#include "support/fake_media_capture.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/imgui_overlays.h"
#include "core/system.h"

#include "util/gpu_device.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <fmt/format.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>

// The sanitizers bring malloc of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MALLOC_HOOK 0
#else
// Also tested as an ordinary constant in OverlayFrame, which leaves the allocation counters out of
// the report when the hook is off.
#define MALLOC_HOOK 1
#endif

namespace {
// Never reset, so readers take the difference of two loads. Relaxed order is enough because no
// other data is published through it.
std::atomic<u64> s_allocations{0};
// Only the benchmark's thread counts, not the driver's workers.
thread_local bool t_counting = false;

// Runs inside malloc, so it must not allocate itself, or it would recurse without end.
inline void CountAllocation()
{
  if (t_counting)
    s_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#if MALLOC_HOOK
extern "C" {
// glibc's own entry points. The hooks forward to them because calling malloc from here would
// re-enter the hook. Memory still comes from glibc's heap, so free needs no replacement.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

// Defined in the executable, this takes the place of the C library's malloc for shared libraries
// too, which is how the driver's allocations and those of operator new get counted.
void* malloc(size_t size) noexcept
{
  CountAllocation();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
  CountAllocation();
  return __libc_calloc(count, size);
}

// Counts one for each call, even when the block is resized in place.
void* realloc(void* memory, size_t size) noexcept
{
  CountAllocation();
  return __libc_realloc(memory, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
  CountAllocation();
  return __libc_memalign(alignment, size);
}

// Failure is reported through the return value, with *memory set to null.
int posix_memalign(void** memory, size_t alignment, size_t size) noexcept
{
  CountAllocation();
  *memory = __libc_memalign(alignment, size);
  return *memory ? 0 : 12; // ENOMEM
}
}
#endif

namespace {

constexpr double FRAME_60HZ_SECONDS = 1.0 / 60.0;

// Keys of the "Display" section. The baseline run writes them all as false instead of leaving them
// out, so defaults cannot turn an overlay on.
const char* const DISPLAY_SWITCHES[] = {"ShowFPS", "ShowSpeed",          "ShowGPUStatistics", "ShowResolution",
                                        "ShowLatencyStatistics", "ShowCPU", "ShowGPU",
                                        "ShowStatusIndicators",  "ShowFrameTimes", "ShowEnhancements"};

// Starts a whole machine, warms up, times the frames and tears everything down again. The overlays
// flag decides the switches, the capture, the messages and the two drawing calls; the rest is the
// same in both variants, so their difference is the overlays' cost.
void OverlayFrame(benchmark::State& state, bool overlays)
{
  TestSupport::TempDir bios_folder;
  // The host is handed a pointer to this local. Each return after that point goes through
  // shut_down, which clears the pointer before the object dies.
  MemorySettingsInterface settings;
  const auto shell = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("system_shell.bin").c_str(), nullptr);
  if (!shell ||
      !FileSystem::WriteBinaryFile(bios_folder.File("shell.bin").c_str(), shell->data(), shell->size(), nullptr))
  {
    state.SkipWithError("The BIOS shell could not be written.");
    return;
  }
  EmuFolders::Bios = bios_folder.Path();
  settings.SetBoolValue("Main", "InhibitScreensaver", false);
  settings.SetStringValue("GPU", "Renderer", "Software");
  for (const char* key : DISPLAY_SWITCHES)
    settings.SetBoolValue("Display", key, overlays);
  // A long enhancements line.
  settings.SetIntValue("CDROM", "ReadSpeedup", 2);
  settings.SetIntValue("CDROM", "SeekSpeedup", 4);
  settings.SetStringValue("GPU", "TextureFilter", "Bilinear");
  Host::Internal::SetBaseSettingsLayer(&settings);

  // Fixed figures in place of measured ones keep the overlay's text the same from run to run. The
  // struct is read through a pointer, so it must live until shut_down clears the source.
  System::PacingInfo pacing;
  pacing.fps = pacing.vps = 59.94f;
  pacing.speed = 99.7f;
  pacing.target_speed = 1.0f;
  pacing.minimum_frame_time = 16.1f;
  pacing.average_frame_time = 16.7f;
  pacing.maximum_frame_time = 17.9f;
  pacing.cpu_thread_usage = 43.2f;
  pacing.cpu_thread_time = 7.2f;
  pacing.gpu_thread_usage = 21.0f;
  pacing.gpu_thread_time = 3.5f;
  pacing.gpu_usage = 12.0f;
  pacing.gpu_average_time = 2.0f;
  pacing.fast_forward_enabled = true;
  // A sine of 1 ms around 16.7 ms gives the frame time graph a moving line between about 15.7 and
  // 17.7.
  for (size_t i = 0; i < pacing.frame_time_history.size(); i++)
    pacing.frame_time_history[i] = 16.7f + std::sin(static_cast<float>(i) * 0.3f);

  TestSupport::ImGuiTestFrame frame;
  // Used on failed starts as well as at the end, so it can run when only some of the startup steps
  // have succeeded.
  const auto shut_down = [] {
    System::SetPacingInfoSource(nullptr);
    g_media_capture.reset();
    System::ShutdownSystem(false);
    System::CPUThreadShutdown();
    System::ProcessShutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Bios.clear();
  };
  TestSupport::ImGuiTestFrame::Options options;
  options.api = RenderAPI::OpenGL;
  Error error;
  // The chain stops at the first step that fails and leaves that step's message in error.
  if (!System::ProcessStartup(&error) || !System::CPUThreadInitialize(&error) || !frame.Create(options, &error) ||
      !System::BootSystem(SystemBootParameters(), &error))
  {
    state.SkipWithError(error.GetDescription().empty() ? "The machine did not start." : error.GetDescription().c_str());
    shut_down();
    return;
  }
  System::PauseSystem(false);
  System::SetPacingInfoSource(&pacing);
  g_gpu_device->SetGPUTimingEnabled(true); // the GPU line, where the driver measures
  auto capture = std::make_unique<TestSupport::FakeMediaCapture>();
  // 3725 seconds are 1 h 2 min 5 s, so hours, minutes and seconds are all nonzero.
  capture->elapsed_seconds = 3725;
  if (overlays)
  {
    g_media_capture = std::move(capture);
    // The huge duration keeps all five messages on screen through the warm-up and the timed
    // frames.
    for (int i = 0; i < 5; i++)
      ImGuiManager::ShowOSDMessage(fmt::format("Message {}: state saved to slot {}.", i + 1, i + 1), 1.0e6f);
  }

  std::unique_ptr<GPUTexture> target =
    g_gpu_device->FetchTexture(1280, 720, 1, 1, 1, GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8);
  if (!target)
  {
    state.SkipWithError("No render target.");
    shut_down();
    return;
  }
  GPUTexture* rt = target.get();

  u64 overlay_allocations = 0;
  std::chrono::steady_clock::duration drawing{};
  // The clock and the allocation count are read right around the overlay calls, so drawing and
  // overlay_allocations leave out StepFrame, the draw data conversion and the driver. The closing
  // glFinish puts the rasterization inside the frame's own time.
  const auto one_frame = [&] {
    frame.StepFrame(FRAME_60HZ_SECONDS);
    const u64 before = s_allocations.load(std::memory_order_relaxed);
    const auto drawing_start = std::chrono::steady_clock::now();
    if (overlays)
    {
      ImGuiManager::RenderPerformanceOverlay();
      ImGuiManager::RenderOSDMessages();
    }
    drawing += std::chrono::steady_clock::now() - drawing_start;
    overlay_allocations += s_allocations.load(std::memory_order_relaxed) - before;
    g_gpu_device->ClearRenderTarget(rt, 0xFF000000u);
    g_gpu_device->SetRenderTargets(&rt, 1, nullptr);
    ImGuiManager::RenderDrawData(*g_gpu_device);
    glFinish();
  };
  // Past the messages' fade-in and slides, with every buffer at its full size.
  for (int i = 0; i < 120; i++)
    one_frame();

  // Warm-up frames also added to drawing, so both totals are cleared here. Allocations were not
  // counted until now.
  t_counting = true;
  overlay_allocations = 0;
  drawing = {};
  // The library may call this function several times with growing iteration counts, so
  // s_allocations can already hold earlier runs.
  const u64 before = s_allocations.load(std::memory_order_relaxed);
  u64 frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    one_frame();
    frames++;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Switched off before the counters are filled, since adding entries to state.counters allocates
  // too.
  t_counting = false;

  // Seconds per frame over 1/60 s: a frame of 0.833 ms gives 0.05, the 5 % goal.
  state.counters["share_of_60hz_frame"] = seconds / static_cast<double>(frames) / FRAME_60HZ_SECONDS;
  state.counters["drawing_share_of_60hz_frame"] =
    std::chrono::duration<double>(drawing).count() / static_cast<double>(frames) / FRAME_60HZ_SECONDS;
  if (MALLOC_HOOK)
  {
    state.counters["allocations_per_frame"] =
      static_cast<double>(s_allocations.load(std::memory_order_relaxed) - before) / static_cast<double>(frames);
    state.counters["overlay_allocations_per_frame"] =
      static_cast<double>(overlay_allocations) / static_cast<double>(frames);
  }
  state.counters["gpu_timing"] = g_gpu_device->IsGPUTimingEnabled() ? 1.0 : 0.0;
  // Describes the last frame drawn. ImGui returns null when there is no valid draw data, and both
  // counters then read 0.
  const ImDrawData* data = ImGui::GetDrawData();
  u32 commands = 0;
  for (int i = 0; data && i < data->CmdListsCount; i++)
    commands += static_cast<u32>(data->CmdLists[i]->CmdBuffer.Size);
  state.counters["draw_commands"] = commands;
  state.counters["vertices"] = data ? data->TotalVtxCount : 0;

  // The texture goes back to the device's pool before the teardown, while g_gpu_device is still
  // there to take it.
  g_gpu_device->RecycleTexture(std::move(target));
  shut_down();
}

// The baseline and the full overlay run are separate benchmarks, each with its own startup and
// warm-up, so either can be run alone.
BENCHMARK_CAPTURE(OverlayFrame, no_overlays, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OverlayFrame, every_overlay, true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
