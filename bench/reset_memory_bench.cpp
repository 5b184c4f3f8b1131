// Resident memory across user resets: the headless harness boots a synthetic set (the Video System ZN-1
// set running the game-like loop, and the System 10 MP3 game with its song), resets it 500 times, two
// frames apart, and reports its RSS after the first, the 250th and the last reset; on the software
// renderer without a device and on Vulkan. Goal: flat once the first resets have touched what a run fills
// once (such as the software GPU's 4 MiB command ring): "second_half_growth_kib" near 0; "growth_kib" and "growth_per_reset_kib" count from the
// first reset.

#include "support/namco_system10_game_set.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/zn_boot_set.h"
#include "util/mp3_fixtures.h"

#include "common/file_system.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr unsigned RESETS = 500;

// The KiB of the harness's "RSS after reset N: K KiB" line; negative when it is missing.
double ReportedKiB(const std::string& output, unsigned reset)
{
  const std::string key = "RSS after reset " + std::to_string(reset) + ": ";
  const size_t pos = output.find(key);
  return pos == std::string::npos ? -1.0 : std::stod(output.substr(pos + key.size()));
}

void RunResets(benchmark::State& state, const TestSupport::ZNSet& set, const TestSupport::TempDir& folder,
               const std::string& renderer)
{
  if (set.roms.empty())
  {
    state.SkipWithError("the synthetic set could not be made");
    return;
  }
  const std::string database = folder.File("games.yaml");
  const std::string roms = folder.File("roms");
  if (!FileSystem::CreateDirectory(roms.c_str(), false, nullptr) ||
      !FileSystem::WriteStringToFile(database.c_str(), TestSupport::MakeZNDatabase(set), nullptr) ||
      !TestSupport::WriteZNArchives(set, roms, roms))
  {
    state.SkipWithError("the synthetic set could not be written");
    return;
  }
  // Two frames before each reset and after the last.
  const std::string seconds = std::to_string((RESETS + 1) * 2.0 / 60.0);
  for (auto _ : state)
  {
    const std::string output =
      RunCommand("LSAN_OPTIONS=detect_leaks=0 " + std::string(VORLAX_HEADLESS_PATH) + " --arcade " + set.set_name +
                 " --roms " + roms + " --database " + database + " --data " + folder.File("data") + " --seconds " +
                 seconds + " --resets " + std::to_string(RESETS) + " --report-rss yes" + (renderer.empty() ? std::string() : " --renderer " + renderer) +
                 " 2>&1");
    const double first = ReportedKiB(output, 1);
    const double middle = ReportedKiB(output, RESETS / 2);
    const double last = ReportedKiB(output, RESETS);
    if (first < 0.0 || middle < 0.0 || last < 0.0)
    {
      state.SkipWithError(("harness run failed: " + output.substr(output.size() > 2000 ? output.size() - 2000 : 0))
                            .c_str());
      return;
    }
    state.counters["rss_first_kib"] = first;
    state.counters["rss_last_kib"] = last;
    state.counters["growth_kib"] = last - first;
    state.counters["growth_per_reset_kib"] = (last - first) / (RESETS - 1);
    state.counters["second_half_growth_kib"] = last - middle;
  }
}

void ZN1Resets(benchmark::State& state, const std::string& renderer)
{
  TestSupport::TempDir folder;
  TestSupport::ZNSet set = TestSupport::MakeZNBootSet();
  set.bios = TestSupport::ReadGuestProgram("zn_game_loop.bin");
  if (set.bios.empty())
    set.roms.clear();
  RunResets(state, set, folder, renderer);
}

void NamcoSystem10MP3Resets(benchmark::State& state, const std::string& renderer)
{
  TestSupport::TempDir folder;
  const std::vector<u8> song =
    MP3Test::EncodeWithLame(folder.Path(), {44100, 2, 4.5, MP3Test::SignalKind::Tone1kHz}, {"-b", "128"});
  RunResets(state, song.empty() ? TestSupport::ZNSet{} : TestSupport::MakeNS10GameSet(song, 0, 0), folder, renderer);
}

// The software renderer without a device, then the Vulkan renderer on the device the machine offers
// (lavapipe here, whose device memory is the process's own).
void BM_ZN1Resets(benchmark::State& state)
{
  ZN1Resets(state, {});
}
BENCHMARK(BM_ZN1Resets)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NamcoSystem10MP3Resets(benchmark::State& state)
{
  NamcoSystem10MP3Resets(state, {});
}
BENCHMARK(BM_NamcoSystem10MP3Resets)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ZN1ResetsVulkan(benchmark::State& state)
{
  ZN1Resets(state, "vulkan");
}
BENCHMARK(BM_ZN1ResetsVulkan)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NamcoSystem10MP3ResetsVulkan(benchmark::State& state)
{
  NamcoSystem10MP3Resets(state, "vulkan");
}
BENCHMARK(BM_NamcoSystem10MP3ResetsVulkan)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
