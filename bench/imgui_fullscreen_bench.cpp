// The fullscreen toolkit's texture cache: an asynchronous lookup that hits in a full cache of 128 covers
// against a plain std::unordered_map lookup of the same names, and the frame-start upload of 50 decoded
// 512 x 512 covers against a frame with nothing to upload (OpenGL on llvmpipe when it can be made).
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"

#include "core/emu_folders.h"

#include "util/gpu_device.h"
#include "util/image.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"

#include "common/error.h"
#include "common/file_system.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr u32 CACHE_SIZE = ImGuiFullscreen::TextureCache::CAPACITY;
constexpr u32 UPLOAD_COVERS = 50;
constexpr u32 COVER_SIZE = 512;

std::vector<std::string> CoverNames(u32 count)
{
  std::vector<std::string> names;
  for (u32 i = 0; i < count; i++)
    names.push_back(fmt::format("/home/player/.local/share/vorlax/covers/Arcade Game Title {:03}.png", i));
  return names;
}

// A device and the toolkit's placeholder, in a resources folder of its own.
class Toolkit
{
public:
  bool Start(benchmark::State& state, RenderAPI api, bool loader)
  {
    FileSystem::CreateDirectory(m_resources.File("images").c_str(), false, nullptr);
    Image(8, 8, std::vector<u32>(64, 0xFF808080u)).SaveToFileName(m_resources.File("images/placeholder.png").c_str());

    // The fonts come from the build's resources folder, the placeholder from this one.
    TestSupport::ImGuiTestFrame::Options options;
    options.api = api;
    Error error;
    if (!m_frame.Create(options, &error) && (options.api = RenderAPI::None, !m_frame.Create(options, &error)))
    {
      state.SkipWithError(error.GetDescription().c_str());
      return false;
    }
    EmuFolders::Resources = m_resources.Path();
    const bool started = loader ? ImGuiFullscreen::Initialize("images/placeholder.png") :
                                  ImGuiFullscreen::LoadPlaceholderTexture("images/placeholder.png");
    if (!started)
      state.SkipWithError("no placeholder");
    return started;
  }

  ~Toolkit() { ImGuiFullscreen::Shutdown(); }

  TestSupport::ImGuiTestFrame& Frame() { return m_frame; }
  const TestSupport::TempDir& Dir() const { return m_resources; }

private:
  TestSupport::TempDir m_resources;
  TestSupport::ImGuiTestFrame m_frame;
};

void AsyncHitInFullCache(benchmark::State& state)
{
  Toolkit toolkit;
  if (!toolkit.Start(state, RenderAPI::None, false))
    return;
  const std::vector<std::string> names = CoverNames(CACHE_SIZE);
  for (const std::string& name : names)
    ImGuiFullscreen::GetCachedTextureAsync(name);

  size_t i = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(ImGuiFullscreen::GetCachedTextureAsync(names[i]));
    i = (i + 1) % names.size();
  }
}

void UnorderedMapLookup(benchmark::State& state)
{
  const std::vector<std::string> names = CoverNames(CACHE_SIZE);
  std::unordered_map<std::string, GPUTexture*> map;
  for (const std::string& name : names)
    map.emplace(name, nullptr);

  size_t i = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(map.find(names[i]));
    i = (i + 1) % names.size();
  }
}

// One fullscreen frame start: the upload of what the loader finished, the trim, an empty layout.
void FrameStart(benchmark::State& state, u32 covers)
{
  Toolkit toolkit;
  if (!toolkit.Start(state, RenderAPI::OpenGL, true))
    return;
  std::vector<std::string> names;
  for (u32 i = 0; i < covers; i++)
  {
    names.push_back(toolkit.Dir().File(fmt::format("cover{}.png", i)));
    std::vector<u32> pixels(COVER_SIZE * COVER_SIZE);
    for (u32 p = 0; p < pixels.size(); p++)
      pixels[p] = 0xFF000000u | (p * 2654435761u + i);
    Image(COVER_SIZE, COVER_SIZE, std::move(pixels)).SaveToFileName(names.back().c_str());
  }

  for (auto _ : state)
  {
    // Outside the timing: the covers go and the loader decodes them again.
    for (const std::string& name : names)
    {
      ImGuiFullscreen::InvalidateCachedTexture(name);
      ImGuiFullscreen::GetCachedTextureAsync(name);
    }
    while (ImGuiFullscreen::GetLoadedTextureCount() < covers)
      std::this_thread::sleep_for(std::chrono::microseconds(200));

    const auto start = std::chrono::steady_clock::now();
    ImGuiFullscreen::UploadPendingTextures();
    ImGuiFullscreen::TrimTextureCache();
    ImGuiFullscreen::BeginLayout();
    ImGuiFullscreen::EndLayout();
    toolkit.Frame().StepFrame();
    g_gpu_device->FlushCommands();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["device_is_gpu"] = (g_gpu_device->GetRenderAPI() != RenderAPI::None) ? 1 : 0;
}

BENCHMARK(AsyncHitInFullCache);
BENCHMARK(UnorderedMapLookup);
BENCHMARK_CAPTURE(FrameStart, empty_frame, 0u)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameStart, upload_50_covers_512, UPLOAD_COVERS)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
