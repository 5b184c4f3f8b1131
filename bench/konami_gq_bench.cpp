// The Konami GQ board's PCM RAM window. Streaming the 1.5 MiB of samples through EXP1 with 32-bit
// writes (two sample bytes each, as the game fills the RAM) against as many 32-bit writes to
// console RAM through the bus's handler tables: the target is at most 2 times.
#include "core/arcade/konami/konami_gq_content.h"
#include "core/arcade/konami.h"
#include "core/arcade_boards.h"
#include "core/bios.h"
#include "core/bus.h"
#include "core/cpu_core.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/file_system.h"

#include "support/chd_writer.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr u32 PCM_WINDOW = 0x1F300000;
constexpr u32 PCM_BYTES = 0x180000;
constexpr u32 WRITE_COUNT = PCM_BYTES / 2; // two sample bytes per 32-bit write
constexpr u32 ROM_SIZE = 0x80000;

bool StartMachine(Error* error)
{
  if (!Bus::AllocateMemory(false, error) || !Bus::SetRAMSize(Bus::RAM_2MB_SIZE))
    return false;
  CPU::g_state = {};
  CPU::g_state.memory_handler_table = Bus::GetMemoryHandlers(false);
  TimingEvents::Reset();
  InterruptController::Reset();
  DMA::Reset();
  return true;
}

void StopMachine()
{
  DMA::Reset();
  Bus::Shutdown();
  Bus::ReleaseMemory();
}

// A started GQ board on a small hard disk, its files in a temporary folder.
bool StartBoard(const TestSupport::TempDir& folder, Error* error)
{
  static constexpr Konami::GQGameDefinition DEFINITION = {"cryptklr", "Crypt Killer", "konamigq", "disk", ""};
  TestSupport::ChdOptions options;
  options.hunkbytes = 4096;
  options.unitbytes = 512;
  const std::vector<u8> sectors(60 * 512, 0x5A);
  const TestSupport::ChdImage chd = TestSupport::WriteChd(
    options, sectors, {TestSupport::ChdMetadata::Text(TestSupport::ChdTag("GDDD"), "CYLS:10,HEADS:2,SECS:3,BPS:512")});
  const std::string disk = folder.File("disk.chd");
  if (!FileSystem::WriteBinaryFile(disk.c_str(), chd.file.data(), chd.file.size(), error))
    return false;

  BIOS::Image bios;
  bios.data.assign(ROM_SIZE, 0);
  KonamiGQContent content;
  content.definition = &DEFINITION;
  content.set_name = DEFINITION.canonicalSet;
  content.sound_program.assign(ROM_SIZE, 0);
  content.pcm_samples.assign(ROM_SIZE, 0);
  content.chd_path = disk;
  return Konami::InitializeGQ(bios, std::move(content), folder.File("nvram/cryptklr"), error);
}

// Sample words that change from write to write, as decoded audio does.
u32 SampleWord(u32 i)
{
  return (i * 0x9E3779B9u) ^ (i >> 3);
}

void BM_GQStreamSamplesThroughPCMWindow(benchmark::State& state)
{
  Error error;
  const TestSupport::TempDir folder;
  if (!StartMachine(&error) || !StartBoard(folder, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  const Bus::MemoryHandlerTable table = Bus::GetMemoryHandlers(false);
  const auto write = Bus::GetWriteHandler(table, Bus::MemoryAccessSize::Word, PCM_WINDOW);
  for (auto _ : state)
  {
    for (u32 i = 0; i < WRITE_COUNT; i++)
      write(PCM_WINDOW + 4 * i, SampleWord(i));
  }
  Konami::ShutdownGQ();
  StopMachine();
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * PCM_BYTES);
}
BENCHMARK(BM_GQStreamSamplesThroughPCMWindow)->Unit(benchmark::kMillisecond);

void BM_RAMWordWritesThroughBus(benchmark::State& state)
{
  Error error;
  if (!StartMachine(&error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  const Bus::MemoryHandlerTable table = Bus::GetMemoryHandlers(false);
  const auto write = Bus::GetWriteHandler(table, Bus::MemoryAccessSize::Word, 0x80000000u);
  for (auto _ : state)
  {
    for (u32 i = 0; i < WRITE_COUNT; i++)
      write(0x80000000u + ((4 * i) & (Bus::RAM_2MB_SIZE - 1)), SampleWord(i));
  }
  StopMachine();
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * PCM_BYTES);
}
BENCHMARK(BM_RAMWordWritesThroughBus)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
