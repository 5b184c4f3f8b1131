// Namco System 10: the MEM(N) loader against the ROM loader reading the same two NAND images alone,
// sequential NAND page reads through the chip's data port against a plain copy of the bytes,
// instruction-word reads of the boot window against RAM word reads through the bus handlers, and the
// board's save-state section of a MEM(N) machine with the MEM(P3) board, saved and loaded, against a
// copy of as many bytes.
#include "core/arcade/archive_writer.h"

#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/namco_system10/namco_system10.h"
#include "core/arcade/namco_system10/namco_system10_nand.h"
#include "core/arcade_boards.h"
#include "core/bus.h"
#include "core/cpu/cpu_core.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using NamcoSystem10::NANDDevice;

// A MEM(N) set of two large chips in a zip.
class SyntheticSet
{
public:
  // Each database entry and its zip member are built from the same name and size, so the two
  // cannot disagree. The images get different seeds, and the zip is written here, before any
  // timing starts.
  SyntheticSet()
  {
    m_game.id = "taiko6";
    m_game.hardwareProfile = "ns10_taiko6";
    std::vector<ArcadeTest::Member> members;
    for (int i = 0; i < 2; i++)
    {
      ArcadeDatabase::ROMEntry rom;
      rom.region = (i == 0) ? "nand0" : "nand1";
      rom.name = (i == 0) ? "chip0.bin" : "chip1.bin";
      rom.size = NANDDevice::LARGE_IMAGE_SIZE;
      m_game.roms.push_back(rom);
      members.push_back({rom.name, ArcadeTest::Bytes(rom.size, static_cast<u8>(i))});
    }
    ArcadeTest::WriteZip(ArchivePath(), members);
  }

  std::string ArchivePath() const { return m_dir.File("taiko6.zip"); }
  const ArcadeDatabase::GameEntry& Game() const { return m_game; }

private:
  // Holds the folder of the zip, so the set has to stay alive for as long as a benchmark loads
  // from ArchivePath().
  TestSupport::TempDir m_dir;
  ArcadeDatabase::GameEntry m_game;
};

void BM_LoadMemNContent(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  const SyntheticSet set;
  for (auto _ : state)
  {
    auto content = NamcoSystem10::LoadMemNContent(set.ArchivePath(), set.Game(), nullptr);
    if (!content)
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(content);
    // Cleared inside the timed loop so that each iteration reads the archive again. Otherwise
    // later iterations could be served from the cache, and the average would depend on the
    // iteration count.
    ArcadeROMLoader::ClearArchiveCache();
  }
}
BENCHMARK(BM_LoadMemNContent)->Unit(benchmark::kMillisecond);

void BM_ROMLoaderReadTwoNANDs(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  const SyntheticSet set;
  for (auto _ : state)
  {
    // The vectors start empty on every pass, so no buffer of the previous pass is reused.
    std::vector<std::vector<u8>> images(2);
    for (size_t i = 0; i < 2; i++)
    {
      // Takes the same zip and the same game entry as BM_LoadMemNContent, so the difference
      // between the two results is what the MEM(N) loader adds to the plain reading.
      if (!ArcadeROMLoader::LoadROMForGame(set.ArchivePath(), set.Game(), set.Game().roms[i], images[i], nullptr))
        state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(images);
    ArcadeROMLoader::ClearArchiveCache();
  }
}
BENCHMARK(BM_ROMLoaderReadTwoNANDs)->Unit(benchmark::kMillisecond);

// One block of 32 pages read from the start, as a game streams data from the chip.
constexpr u32 READ_BYTES = NANDDevice::BLOCK_SIZE;

void BM_NANDSequentialRead(benchmark::State& state)
{
  NANDDevice nand;
  nand.LoadImage(ArcadeTest::Bytes(NANDDevice::SMALL_IMAGE_SIZE, 7), nullptr);
  std::vector<u8> out(READ_BYTES);
  u32 block = 0;
  for (auto _ : state)
  {
    // First page of the block, cycling through 1024 blocks. With 32 pages to a block, block 3
    // starts at page 96 and block 1023 at page 32,736 (0x7FE0, sent as low byte 0xE0 and high byte
    // 0x7F), so two row bytes are enough.
    const u32 page = (block++ % 1024) * NANDDevice::PAGES_PER_BLOCK;
    // The order matters: the read command, then the column (0, the start of the page), then the
    // row, low byte first. Data is read only after that.
    nand.WriteCommand(0x00);
    nand.WriteAddress(0);
    nand.WriteRowLow(static_cast<u8>(page));
    nand.WriteRowHigh(static_cast<u8>(page >> 8));
    // One command serves the whole block: the loop goes on reading the port across page ends
    // without sending a new address.
    for (u8& b : out)
      b = nand.ReadData();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * READ_BYTES);
}
BENCHMARK(BM_NANDSequentialRead);

void BM_MemcpySameBytes(benchmark::State& state)
{
  const std::vector<u8> image = ArcadeTest::Bytes(NANDDevice::SMALL_IMAGE_SIZE, 7);
  std::vector<u8> out(READ_BYTES);
  u32 block = 0;
  for (auto _ : state)
  {
    // Walks the blocks in the same order and with the same wrap at 1024 as BM_NANDSequentialRead.
    // The index is widened to size_t before the multiplication.
    std::memcpy(out.data(), image.data() + size_t{block++ % 1024} * NANDDevice::BLOCK_SIZE, READ_BYTES);
    benchmark::DoNotOptimize(out.data());
    // Together with DoNotOptimize this makes the compiler treat the copied bytes as used, so the
    // copy cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * READ_BYTES);
}
BENCHMARK(BM_MemcpySameBytes);

// Program words fetched in order over the first visible pages, as the CPU runs code from the cartridge.
constexpr u32 FETCH_WORDS = 0x1C000 / 4;

void BM_ReadCartridgeWord(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  Arcade::Namco::System10MEMNContent content;
  content.set_name = "bench";
  for (int i = 0; i < 2; i++)
    content.nand_images.push_back(ArcadeTest::Bytes(NANDDevice::SMALL_IMAGE_SIZE, static_cast<u8>(i)));
  // The content is moved into the runtime, which is reached through namespace functions from here
  // on, so the local variable must not be used again.
  if (!NamcoSystem10::InitializeMemN(std::move(content), nullptr))
  {
    state.SkipWithError("runtime failed");
    return;
  }
  u32 sum = 0;
  for (auto _ : state)
  {
    // Each pass reads 28,672 words, offsets 0 to 0x1BFFC, the same number as
    // BM_RAMWordThroughBusHandler, so the items per second of the two compare directly.
    for (u32 offset = 0; offset < FETCH_WORDS * 4; offset += 4)
      sum += NamcoSystem10::ReadCartridge(4, offset);
  }
  // Uses the sum after the loop, so the reads that feed it cannot be removed as dead code.
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<s64>(state.iterations()) * FETCH_WORDS);
  NamcoSystem10::SavePersistence();
}
BENCHMARK(BM_ReadCartridgeWord);

void BM_RAMWordThroughBusHandler(benchmark::State& state)
{
  Error error;
  // The RAM size is set only when the allocation has succeeded.
  if (!Bus::AllocateMemory(false, &error) || !Bus::SetRAMSize(Bus::RAM_2MB_SIZE))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  const Bus::MemoryHandlerTable table = Bus::GetMemoryHandlers(false);
  u32 sum = 0;
  for (auto _ : state)
  {
    // The handler is looked up again for every address, so the time covers the table lookup as
    // well as the call. The addresses lie in KSEG0, the cached view of RAM that starts at
    // 0x80000000.
    for (u32 address = 0x80000000u; address < 0x80000000u + FETCH_WORDS * 4; address += 4)
      sum += Bus::GetReadHandler(table, Bus::MemoryAccessSize::Word, address)(address);
    // Drops the ticks gathered during the pass, so that they cannot pile up over a long run.
    CPU::g_state.pending_ticks = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<s64>(state.iterations()) * FETCH_WORDS);
  Bus::Shutdown();
  Bus::ReleaseMemory();
}
BENCHMARK(BM_RAMWordThroughBusHandler);

// The board section of a running MEM(N) machine with the MEM(P3) board: its 1 MiB cartridge RAM, the
// board's 8 MiB RAM, the decoder and both sub-CPU cores.
class BoardStateBench
{
public:
  // Starts the machine and saves it once into a 16 MiB buffer, which is then cut to the bytes
  // written. That gives the copy benchmark its length and the load benchmark a complete state to
  // read. The buffer gets its full size before the wrapper takes its pointer.
  BoardStateBench()
  {
    Arcade::Namco::System10MEMNContent content;
    content.set_name = "bench";
    content.profile = NamcoSystem10::FindMemNProfile("ns10_nicetsuk");
    for (int i = 0; i < 2; i++)
      content.nand_images.push_back(ArcadeTest::Bytes(NANDDevice::SMALL_IMAGE_SIZE, static_cast<u8>(i)));
    m_ok = NamcoSystem10::InitializeMemN(std::move(content), nullptr);
    m_state.resize(0x1000000);
    StateWrapper sw(m_state.data(), m_state.size(), StateWrapper::Mode::Write, 1);
    // The save is skipped when the start failed, and Ok() reports either failure.
    m_ok = m_ok && NamcoSystem10::DoState(sw);
    m_state.resize(sw.GetPosition());
  }
  ~BoardStateBench() { NamcoSystem10::SavePersistence(); }

  bool Ok() const { return m_ok; }
  std::vector<u8>& State() { return m_state; }

private:
  bool m_ok = false;
  std::vector<u8> m_state;
};

// Nanoseconds per byte of the plain copy, for the state benchmarks' ratios.
double s_memcpy_ns_per_byte = 0.0;

// Registered ahead of the save and load benchmarks, because they divide by the figure it leaves in
// s_memcpy_ns_per_byte. The library may call it several times with growing iteration counts, and
// the last call's figure stays.
void BM_MemcpyBoardStateBytes(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  BoardStateBench bench;
  std::vector<u8> copy(bench.State().size());
  // Timed by hand as well, since the ratio needs the result as a plain number. RunBoardState uses
  // the same clock in the same way.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    std::memcpy(copy.data(), bench.State().data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  s_memcpy_ns_per_byte = ns / (static_cast<double>(state.iterations()) * static_cast<double>(copy.size()));
  state.SetBytesProcessed(static_cast<s64>(state.iterations() * copy.size()));
}
BENCHMARK(BM_MemcpyBoardStateBytes)->Unit(benchmark::kMicrosecond);

// Write mode saves over the constructor's snapshot, Read mode loads it back. Nothing runs the
// machine between passes, so the buffer cut to the first save's size keeps fitting.
void RunBoardState(benchmark::State& state, StateWrapper::Mode mode)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  BoardStateBench bench;
  if (!bench.Ok())
  {
    state.SkipWithError("the board's state could not be saved");
    return;
  }
  std::vector<u8>& bytes = bench.State();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    // A new wrapper per pass starts again at the beginning of the buffer. Its version, 1, has to
    // match the one the constructor saved with.
    StateWrapper sw(bytes.data(), bytes.size(), mode, 1);
    if (!NamcoSystem10::DoState(sw))
    {
      state.SkipWithError("the board's state failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.SetBytesProcessed(static_cast<s64>(state.iterations() * bytes.size()));
  state.counters["state_bytes"] = static_cast<double>(bytes.size());
  // Still zero when the copy benchmark has not run, for example when a filter leaves it out. The
  // ratio is then omitted instead of dividing by zero.
  if (s_memcpy_ns_per_byte > 0.0)
  {
    // Nanoseconds per byte here over those of the copy: 950,000,000 ns for 100 passes of 9,500,000
    // bytes is 1 ns per byte, and against a copy at 0.5 the counter shows 2.
    state.counters["to_memcpy"] =
      ns / (static_cast<double>(state.iterations()) * static_cast<double>(bytes.size())) / s_memcpy_ns_per_byte;
  }
}

void BM_SaveBoardState(benchmark::State& state)
{
  RunBoardState(state, StateWrapper::Mode::Write);
}
BENCHMARK(BM_SaveBoardState)->Unit(benchmark::kMicrosecond);

void BM_LoadBoardState(benchmark::State& state)
{
  RunBoardState(state, StateWrapper::Mode::Read);
}
BENCHMARK(BM_LoadBoardState)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
