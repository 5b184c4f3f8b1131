// The Techno Drive printer: one whole evaluation sheet (every section, all pictures) from job
// bytes to its PNG file, against PNG encoding of the same page alone. Goal: job / encoding at most
// 4 ("first_job_ms" includes building the glyph atlas, which later jobs reuse). The page is made on
// the print thread: the emulation thread's share of a job ("emulation_thread_ms", handing it over)
// is read against a 16.7 ms frame.
#include "namco_system12_bench_board.h"

#include "core/arcade/host_clock.h"
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade/namco_system12/namco_system12_printer.h"
#include "core/emu_folders.h"

#include "util/image.h"

#include "common/file_system.h"
#include "common/path.h"

#include "support/techno_drive_print_job.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

namespace
{

s64 s_now = 1;
// A new millisecond for every page, so that no name is taken twice.
const Arcade::HostClock::Source COUNTING_CLOCK = {[] { return s_now++; }, Arcade::HostClock::HostLocalTime};

class Printer
{
public:
  explicit Printer(benchmark::State& state) : m_board(state)
  {
    m_saved_resources = EmuFolders::Resources;
    EmuFolders::Resources = VORLAX_RESOURCES_DIR;
    Arcade::HostClock::Set(&COUNTING_CLOCK);
    NamcoSystem12::LoadedContent content;
    content.set_name = "technodr";
    content.machine_config = "technodr";
    content.program_rom.assign(NamcoSystem12::PROGRAM_ROM_SIZE, 0);
    content.banked_rom.assign(0x1000000, 0);
    content.sub_rom.assign(NamcoSystem12::SUB_ROM_SIZE, 0);
    content.c352_rom.assign(NamcoSystem12::C352_ROM_SIZE, 0);
    TestSupport::PlaceTechnoDriveArtwork(content.program_rom, content.banked_rom);
    m_board.Boot(std::move(content));
  }
  ~Printer()
  {
    NamcoSystem12::Shutdown(); // before the board's holder restores the folders
    Arcade::HostClock::Set(nullptr);
    EmuFolders::Resources = m_saved_resources;
  }

  // The file of the job printed last.
  std::string LastPage() const
  {
    return Path::Combine(Path::Combine(Path::Combine(m_board.Data().Path(), "prints"), "technodr"),
                         fmt::format("technodr_{}.png", s_now - 1));
  }

private:
  Bench::NamcoSystem12Board m_board;
  std::string m_saved_resources;
};

void BM_EvaluationSheetJob(benchmark::State& state)
{
  Printer printer(state);
  const std::vector<u8> job = TestSupport::TechnoDriveEvaluationSheet();
  const auto milliseconds_since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  const auto start = std::chrono::steady_clock::now();
  NamcoSystem12::RenderTechnoDrivePrintPage(job);
  NamcoSystem12::FlushTechnoDrivePrints();
  const double first_ms = milliseconds_since(start);
  if (!FileSystem::FileExists(printer.LastPage().c_str()))
  {
    state.SkipWithError("no page written");
    return;
  }
  double handover_ms = 0;
  for (auto _ : state)
  {
    const auto handover = std::chrono::steady_clock::now();
    NamcoSystem12::RenderTechnoDrivePrintPage(job);
    handover_ms += milliseconds_since(handover);
    NamcoSystem12::FlushTechnoDrivePrints();
    state.PauseTiming();
    FileSystem::DeleteFile(printer.LastPage().c_str(), nullptr);
    state.ResumeTiming();
  }
  state.counters["first_job_ms"] = first_ms;
  state.counters["emulation_thread_ms"] = handover_ms / static_cast<double>(std::max<u64>(state.iterations(), 1));
}
BENCHMARK(BM_EvaluationSheetJob)->Unit(benchmark::kMillisecond);

void BM_EvaluationSheetPNGEncoding(benchmark::State& state)
{
  Printer printer(state);
  NamcoSystem12::RenderTechnoDrivePrintPage(TestSupport::TechnoDriveEvaluationSheet());
  NamcoSystem12::FlushTechnoDrivePrints();
  Image page;
  std::FILE* fp = FileSystem::OpenCFile(printer.LastPage().c_str(), "rb", nullptr);
  if (!fp || !page.LoadFromFile(printer.LastPage().c_str(), fp))
  {
    if (fp)
      std::fclose(fp);
    state.SkipWithError("no page written");
    return;
  }
  std::fclose(fp);
  size_t bytes = 0;
  for (auto _ : state)
  {
    const std::optional<std::vector<u8>> png = page.SaveToBuffer("page.png", 85);
    bytes += png ? png->size() : 0;
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["rows"] = page.GetHeight();
}
BENCHMARK(BM_EvaluationSheetPNGEncoding)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
