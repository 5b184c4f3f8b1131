// A running machine with a media capture against the same run without one: the headless harness boots
// the draw guest (with its square-wave voice) for 600 frames on the software renderer and the device the
// boot chooses (Vulkan where one can be made, else OpenGL), once capturing mpeg4 320 x 240 and pcm_s16le into AVI, once not, and reports its
// emulation thread's processor time. Goal: the capture's run at most 1.5x the plain one
// ("emulation_ms" of both, "ratio" on the capture's line).

#include "support/run_command.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

double s_plain_ms = 0.0;

// The harness's "Emulation thread CPU time: N ms" line; negative when it is missing.
double RunHarness(const std::string& arguments)
{
  const std::string output = RunCommand("LSAN_OPTIONS=detect_leaks=0 " + std::string(VORLAX_HEADLESS_PATH) +
                                        " --bios " + std::string(VORLAX_GUEST_DIR) +
                                        "/headless_draw_sound.bin --seconds 10 --report-cpu-time yes " + arguments +
                                        " 2>&1");
  const std::string key = "Emulation thread CPU time: ";
  const size_t pos = output.find(key);
  return pos == std::string::npos ? -1.0 : std::stod(output.substr(pos + key.size()));
}

std::string WriteSettings(const TestSupport::TempDir& folder)
{
  const std::string path = folder.File("settings.ini");
  std::ofstream(path) << "[MediaCapture]\nBackend = FFmpeg\nContainer = avi\nVideoCodec = mpeg4\n"
                         "AudioCodec = pcm_s16le\nVideoWidth = 320\nVideoHeight = 240\n";
  return path;
}

void BM_RunWithoutCapture(benchmark::State& state)
{
  TestSupport::TempDir folder;
  const std::string settings = WriteSettings(folder);
  double total = 0.0;
  for (auto _ : state)
  {
    // The same offscreen device as the capture's run (a screenshot at the end asks for it).
    const double ms = RunHarness("--settings " + settings + " --screenshot " + folder.File("shot.png"));
    if (ms < 0.0)
    {
      state.SkipWithError("harness run failed");
      return;
    }
    total += ms;
  }
  s_plain_ms = total / static_cast<double>(state.iterations());
  state.counters["emulation_ms"] = s_plain_ms;
}
BENCHMARK(BM_RunWithoutCapture)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RunWithCapture(benchmark::State& state)
{
  TestSupport::TempDir folder;
  const std::string settings = WriteSettings(folder);
  const std::string videos = folder.File("videos");
  std::filesystem::create_directories(videos);
  double total = 0.0;
  for (auto _ : state)
  {
    const double ms = RunHarness("--settings " + settings + " --capture " + videos);
    if (ms < 0.0)
    {
      state.SkipWithError("harness run failed");
      return;
    }
    total += ms;
  }
  const double capture_ms = total / static_cast<double>(state.iterations());
  state.counters["emulation_ms"] = capture_ms;
  if (s_plain_ms > 0.0)
    state.counters["ratio"] = capture_ms / s_plain_ms;
}
BENCHMARK(BM_RunWithCapture)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
