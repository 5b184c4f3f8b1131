// The Konami GQ board's PCM RAM window. Streaming the 1.5 MiB of samples through EXP1 with 32-bit
// writes (two sample bytes each, as the game fills the RAM) against as many 32-bit writes to
// console RAM through the bus's handler tables: the target is at most 2 times.
// The sound section: one emulated second of the 68000 program with both chips playing all 8
// channels and the DSP running a 241-word program, against the same with the DSP held in reset
// (target: at least 3 times real time with the DSP); and K054539::Render with 8 channels against
// the 48,000 renders a second needs (target: at least 50 times). And a GQ gun register read through
// the EXP1 handler against a console I/O register read (I_STAT): the target is at most 2 times.
#include "core/arcade/konami/konami_gq_content.h"
#include "core/arcade/konami/konami_gq_k056800.h"
#include "core/arcade/konami/konami_gq_pcm.h"
#include "core/arcade/konami/konami_gq_sound_cpu.h"
#include "core/cpu-cores/k054539.h"
#include "core/machine_clock.h"
#include "core/arcade/konami/konami.h"
#include "core/arcade_boards.h"
#include "core/bios.h"
#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/file_system.h"

#include "support/chd_writer.h"
#include "support/cpu_clock.h"
#include "support/gq_boot_set.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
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
  content.sound_program = TestSupport::GQSoundTestROM();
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

// Sample bytes of the benchmark's channels from 0x1000: no end marker until 0x4001 (0x80: 8-bit
// and, as the word 0x8000, 16-bit) and 0x4002 (0x88: DPCM), which loop back to 0x1000.
std::vector<u8> BenchSamples()
{
  std::vector<u8> samples(ROM_SIZE, 0);
  for (u32 i = 0x1000; i < 0x4000; i++)
    samples[i] = static_cast<u8>((SampleWord(i) >> 8) & 0x7F);
  samples[0x4001] = 0x80;
  samples[0x4002] = 0x88;
  return samples;
}

constexpr u32 READ_COUNT = 4096;

template<u32 ADDRESS>
void ReadHalfwords(benchmark::State& state, bool with_board)
{
  Error error;
  const TestSupport::TempDir folder;
  if (!StartMachine(&error) || (with_board && !StartBoard(folder, &error)))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  const auto read = Bus::GetReadHandler(Bus::GetMemoryHandlers(false), Bus::MemoryAccessSize::HalfWord, ADDRESS);
  for (auto _ : state)
  {
    u32 sum = 0;
    for (u32 i = 0; i < READ_COUNT; i++)
      sum += read(ADDRESS);
    benchmark::DoNotOptimize(sum);
  }
  if (with_board)
    Konami::ShutdownGQ();
  StopMachine();
  state.SetItemsProcessed(static_cast<s64>(state.iterations()) * READ_COUNT);
}

void BM_GQGunRegisterRead(benchmark::State& state)
{
  ReadHalfwords<0x1F200000>(state, true);
}
BENCHMARK(BM_GQGunRegisterRead);

void BM_ConsoleIORegisterRead(benchmark::State& state)
{
  ReadHalfwords<0x1F801070>(state, false);
}
BENCHMARK(BM_ConsoleIORegisterRead);

constexpr u16 BENCH_MODE = 6;

// Emulated seconds of the sound section per wall second; argument 1 holds the DSP in reset.
void BM_GQSoundSectionSecond(benchmark::State& state)
{
  CPU::g_state = {};
  TimingEvents::Reset();
  MachineClock::SetEffectiveRatio({1, 1});
  KonamiGQK056800::Initialize();
  KonamiGQPCM::Initialize();
  const bool dsp_in_reset = state.range(0) != 0;
  if (!KonamiGQSoundCPU::Initialize(TestSupport::GQSoundTestROM(BENCH_MODE, dsp_in_reset ? 1 : 0), BenchSamples()))
  {
    state.SkipWithError("the sound section did not start");
    return;
  }
  for (u32 i = 0; i < 255; i++)
  {
    KonamiGQK056800::WriteHost(0x100008, 0xCA, 0);
    KonamiGQK056800::WriteHost(0x10000A, 0xCA, 0);
  }
  KonamiGQSoundCPU::WriteResetLine(1);
  TestSupport::RunCPUCycles(MachineClock::MASTER_CLOCK / 10); // set-up and DSP load

  u64 seconds = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    // The SPU drains the frames as it would: one call per 768 ticks.
    for (u32 i = 0; i < 44100; i++)
    {
      TestSupport::RunCPUCycles(MachineClock::MASTER_CLOCK / 44100);
      s32 left, right;
      KonamiGQSoundCPU::RenderAudio(&left, &right);
      benchmark::DoNotOptimize(left);
    }
    seconds++;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["multiple_of_real_time"] = static_cast<double>(seconds) / wall;
  state.counters["playing_channels"] =
    __builtin_popcount(KonamiGQSoundCPU::GetState().memory->chips[0].ReadRegister(0x22C)) +
    __builtin_popcount(KonamiGQSoundCPU::GetState().memory->chips[1].ReadRegister(0x22C));
  KonamiGQSoundCPU::Shutdown();
  KonamiGQPCM::Shutdown();
  KonamiGQK056800::Shutdown();
}
BENCHMARK(BM_GQSoundSectionSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<u8>* s_bench_samples = nullptr;
u8 ReadBenchSample(u32 address)
{
  return address < s_bench_samples->size() ? (*s_bench_samples)[address] : 0xFF;
}

void BM_K054539RenderEightChannels(benchmark::State& state)
{
  const std::vector<u8> samples = BenchSamples();
  s_bench_samples = &samples;
  K054539 chip;
  chip.Initialize(&ReadBenchSample, K054539::Model::GQ);
  chip.WriteRegister(0x22F, 0x01);
  for (u32 c = 0; c < K054539::CHANNELS; c++)
  {
    const u32 b = c * 0x20;
    chip.WriteRegister(b + 1, static_cast<u8>(c << 4));
    chip.WriteRegister(b + 2, 0x01);
    chip.WriteRegister(b + 3, static_cast<u8>(c * 4));
    chip.WriteRegister(b + 5, static_cast<u8>(0x81 + c));
    chip.WriteRegister(b + 7, static_cast<u8>(c));
    chip.WriteRegister(b + 9, 0x10);
    chip.WriteRegister(b + 0x0D, 0x10);
    chip.WriteRegister(0x200 + 2 * c, static_cast<u8>((c % 3) << 2));
    chip.WriteRegister(0x201 + 2 * c, static_cast<u8>(0x01 | ((c & 3) << 4)));
  }
  chip.WriteRegister(0x214, 0xFF);
  chip.SetExternalInput(1000, -1000);
  K054539::Output out;
  for (auto _ : state)
  {
    chip.Render(out, 2.51188643150958);
    benchmark::DoNotOptimize(out);
  }
  state.counters["multiple_of_48000_per_second"] =
    benchmark::Counter(static_cast<double>(state.iterations()) / 48000.0, benchmark::Counter::kIsRate);
  state.counters["playing_channels"] = __builtin_popcount(chip.ReadRegister(0x22C));
}
BENCHMARK(BM_K054539RenderEightChannels);

} // namespace

BENCHMARK_MAIN();
