// Namco System 12: 32-bit reads of the shared-RAM window through the EXP1 handler against reads of a
// console I/O register through the bus, and DMA channel 5 blocks against memcpy of the same bytes.
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade_boards.h"
#include "core/bus.h"
#include "core/cpu_core.h"
#include "core/emu_folders.h"

#include "common/error.h"
#include "common/log.h"

#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{

constexpr u32 READS = 0x1000;
constexpr u32 BLOCK_WORDS = 0x1000; // 16 KiB

// A running board on an allocated bus, its files in a temporary data folder.
class Machine
{
public:
  explicit Machine(benchmark::State& state)
  {
    Log::SetLogLevel(LOGLEVEL::Error);
    Error error;
    if (!Bus::AllocateMemory(false, &error) || !Bus::SetRAMSize(Bus::RAM_2MB_SIZE))
    {
      state.SkipWithError(error.GetDescription().c_str());
      return;
    }
    m_saved_root = EmuFolders::DataRoot;
    EmuFolders::DataRoot = m_data.Path();
    NamcoSystem12::LoadedContent content;
    content.set_name = "s12bench";
    content.machine_config = "coh700";
    content.program_rom.assign(NamcoSystem12::PROGRAM_ROM_SIZE, 0x11);
    content.banked_rom.assign(0x800000, 0x22);
    content.sub_rom.assign(NamcoSystem12::SUB_ROM_SIZE, 0);
    content.c352_rom.assign(NamcoSystem12::C352_ROM_SIZE, 0);
    if (!NamcoSystem12::Initialize(std::move(content), &error))
      state.SkipWithError(error.GetDescription().c_str());
  }
  ~Machine()
  {
    NamcoSystem12::Shutdown();
    EmuFolders::DataRoot = m_saved_root;
    Bus::Shutdown();
    Bus::ReleaseMemory();
  }

private:
  TestSupport::TempDir m_data;
  std::string m_saved_root;
};

// READS 32-bit reads at `first`, stepping by `step`, through the bus's read handlers.
void ReadWords(benchmark::State& state, u32 first, u32 step)
{
  const Machine machine(state);
  const Bus::MemoryHandlerTable table = Bus::GetMemoryHandlers(false);
  u32 sum = 0;
  for (auto _ : state)
  {
    for (u32 i = 0; i < READS; i++)
    {
      const u32 address = first + i * step;
      sum += Bus::GetReadHandler(table, Bus::MemoryAccessSize::Word, address)(address);
    }
    CPU::g_state.pending_ticks = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<s64>(state.iterations()) * READS);
}

void BM_SharedRAMThroughEXP1(benchmark::State& state)
{
  ReadWords(state, 0x1F080000, 4);
}
BENCHMARK(BM_SharedRAMThroughEXP1);

// The interrupt mask register.
void BM_IORegisterThroughBus(benchmark::State& state)
{
  ReadWords(state, 0x1F801074, 0);
}
BENCHMARK(BM_IORegisterThroughBus);

void BM_DMARead16KiB(benchmark::State& state)
{
  const Machine machine(state);
  std::vector<u32> words(BLOCK_WORDS);
  u32 offset = 0;
  for (auto _ : state)
  {
    NamcoSystem12::GetBoard()->dma_source_offset = offset;
    NamcoSystem12::DMARead(words.data(), BLOCK_WORDS);
    benchmark::DoNotOptimize(words.data());
    offset = (offset + BLOCK_WORDS * 4) & 0x7FFFFF;
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * BLOCK_WORDS * 4);
}
BENCHMARK(BM_DMARead16KiB);

void BM_Memcpy16KiB(benchmark::State& state)
{
  const std::vector<u8> source(0x800000, 0x22);
  std::vector<u32> words(BLOCK_WORDS);
  u32 offset = 0;
  for (auto _ : state)
  {
    std::memcpy(words.data(), source.data() + offset, BLOCK_WORDS * 4);
    benchmark::DoNotOptimize(words.data());
    offset = (offset + BLOCK_WORDS * 4) & 0x7FFFFF;
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * BLOCK_WORDS * 4);
}
BENCHMARK(BM_Memcpy16KiB);

} // namespace

BENCHMARK_MAIN();
