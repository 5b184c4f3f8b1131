// Namco System 11: the loader of a 37 MiB set against the ROM loader reading the same ROMs alone,
// banked ROM reads through the EXP1 window against RAM reads of the same widths through the bus, and
// the board's C76 (with a timer and the converter running) and C352 (one tone) for 10 emulated
// seconds against real time ("x_realtime"); Family Bowl's trackball hook against one uncontended
// mutex lock and unlock, and the sensor model's tick while a throw is measured against one C76
// scheduler callback. Then the whole machine on a busy guest, in emulated seconds per second.
#include "core/arcade/archive_writer.h"

#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/namco_system11/namco_system11_board.h"
#include "core/arcade_boards.h"
#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/emu_folders.h"

#include "common/error.h"
#include "common/log.h"

#include "support/namco_system11_boot_set.h"
#include "support/temp_dir.h"
#include "support/zn_machine.h"

#include "console_game_loop.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

// Program, banked, C76 and C352 ROMs filling their regions, and the C76 internal ROM.
class SyntheticSet
{
public:
  SyntheticSet()
  {
    m_game.id = "s11bench";
    m_game.hardwareProfile = "tekken2";
    const std::pair<const char*, u32> regions[] = {
      {"maincpu:rom", 0x400000}, {"bankedroms", 0x1000000}, {"c76", 0x80000}, {"c352", 0x1000000}};
    std::vector<ArcadeTest::Member> members;
    for (const auto& [region, size] : regions)
    {
      ArcadeDatabase::ROMEntry rom;
      rom.region = region;
      rom.name = std::string(region).substr(0, 4) + ".bin";
      rom.size = size;
      m_game.roms.push_back(rom);
      members.push_back({rom.name, ArcadeTest::Bytes(size, static_cast<u8>(members.size()))});
    }
    ArcadeTest::WriteZip(ArchivePath(), members);

    ArcadeDatabase::ROMEntry internal;
    internal.role = "c76_internal";
    internal.name = "c76int.bin";
    internal.size = 0x4000;
    m_firmware.roms.push_back(internal);
    ArcadeTest::WriteZip(FirmwarePath(), {{internal.name, ArcadeTest::Bytes(internal.size, 9)}});
  }

  std::string ArchivePath() const { return m_dir.File("s11bench.zip"); }
  std::string FirmwarePath() const { return m_dir.File("s11bios.zip"); }
  const ArcadeDatabase::GameEntry& Game() const { return m_game; }
  const ArcadeDatabase::FirmwareEntry& Firmware() const { return m_firmware; }

private:
  TestSupport::TempDir m_dir;
  ArcadeDatabase::GameEntry m_game;
  ArcadeDatabase::FirmwareEntry m_firmware;
};

void BM_LoadROMs(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  const SyntheticSet set;
  for (auto _ : state)
  {
    auto content = NamcoSystem11::LoadROMs(set.ArchivePath(), set.Game(), set.FirmwarePath(), set.Firmware(), nullptr);
    if (!content)
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(content);
    ArcadeROMLoader::ClearArchiveCache();
  }
}
BENCHMARK(BM_LoadROMs)->Unit(benchmark::kMillisecond);

void BM_ROMLoaderReadSameROMs(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  const SyntheticSet set;
  const std::vector<std::string> archives = {set.ArchivePath()};
  for (auto _ : state)
  {
    std::vector<std::vector<u8>> images(set.Game().roms.size() + 1);
    for (size_t i = 0; i < set.Game().roms.size(); i++)
    {
      if (!ArcadeROMLoader::LoadROMFromArchives(archives, set.Game().roms[i], images[i], nullptr))
        state.SkipWithError("read failed");
    }
    ArcadeROMLoader::ReadROMFromArchive(set.FirmwarePath(), set.Firmware().roms[0], images.back(), nullptr);
    benchmark::DoNotOptimize(images);
    ArcadeROMLoader::ClearArchiveCache();
  }
}
BENCHMARK(BM_ROMLoaderReadSameROMs)->Unit(benchmark::kMillisecond);

constexpr u32 READ_BYTES = 0x1C000;

// The bus's memory and a data folder of its own for a board's files, while it lives.
class BusWithDataFolder
{
public:
  BusWithDataFolder() : m_saved_root(EmuFolders::DataRoot)
  {
    Log::SetLogLevel(LOGLEVEL::Error);
    m_ready = Bus::AllocateMemory(false, &m_error) && Bus::SetRAMSize(Bus::RAM_2MB_SIZE);
    EmuFolders::DataRoot = m_data.Path();
  }
  ~BusWithDataFolder()
  {
    EmuFolders::DataRoot = m_saved_root;
    Bus::Shutdown();
    Bus::ReleaseMemory();
  }
  // False, with the benchmark skipped, when the memory could not be had.
  bool Ready(benchmark::State& state) const
  {
    if (!m_ready)
      state.SkipWithError(m_error.GetDescription().c_str());
    return m_ready;
  }

private:
  TestSupport::TempDir m_data;
  std::string m_saved_root;
  Error m_error;
  bool m_ready = false;
};

// Reads READ_BYTES from `base` at the width of the argument through the bus's handlers.
template<bool BANKED>
void BM_ReadsThroughBus(benchmark::State& state)
{
  Error error;
  const BusWithDataFolder bus;
  if (!bus.Ready(state))
    return;
  if (BANKED)
  {
    NamcoSystem11::LoadedContent content;
    content.set_name = "s11bench";
    content.program.assign(NamcoSystem11::PROGRAM_SIZE, 0);
    content.banked = ArcadeTest::Bytes(NamcoSystem11::BANKED_SIZE, 3);
    content.c76_internal.assign(NamcoSystem11::C76_INTERNAL_SIZE, 0);
    content.c76.assign(NamcoSystem11::C76_SIZE, 0);
    content.c352.assign(NamcoSystem11::C352_SIZE, 0);
    if (!NamcoSystem11::Initialize(std::move(content), &error))
      state.SkipWithError(error.GetDescription().c_str());
    NamcoSystem11::GetBoard()->rom_bank = {3, 1, 4, 1, 5, 9, 2, 6};
  }

  const u32 width = static_cast<u32>(state.range(0));
  const Bus::MemoryAccessSize size =
    (width == 1) ? Bus::MemoryAccessSize::Byte :
                   ((width == 2) ? Bus::MemoryAccessSize::HalfWord : Bus::MemoryAccessSize::Word);
  const u32 base = BANKED ? 0x1F100000u : 0x80000000u;
  const Bus::MemoryHandlerTable table = Bus::GetMemoryHandlers(false);
  u32 sum = 0;
  for (auto _ : state)
  {
    for (u32 address = base; address < base + READ_BYTES; address += width)
      sum += Bus::GetReadHandler(table, size, address)(address);
    CPU::g_state.pending_ticks = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<s64>(state.iterations()) * (READ_BYTES / width));
  NamcoSystem11::Shutdown();
}
BENCHMARK(BM_ReadsThroughBus<true>)->Name("BM_BankedROMThroughEXP1")->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_ReadsThroughBus<false>)->Name("BM_RAMThroughBusHandler")->Arg(1)->Arg(2)->Arg(4);

// The synthetic set's C76 program with a timer and the converter running, and its sine; the
// board's own event is left to the benchmark. False, with the benchmark skipped, on failure.
bool StartToneBoard(benchmark::State& state, bool family_bowl)
{
  NamcoSystem11::LoadedContent content;
  content.set_name = "s11bench";
  content.program.assign(NamcoSystem11::PROGRAM_SIZE, 0);
  content.banked.assign(NamcoSystem11::BANKED_SIZE, 0);
  content.c76_internal = TestSupport::MakeS11C76InternalROM(true);
  content.c76 = TestSupport::MakeS11C76ROM();
  content.c76.resize(NamcoSystem11::C76_SIZE, 0);
  content.c352 = TestSupport::MakeS11C352ROM();
  content.c352.resize(NamcoSystem11::C352_SIZE, 0);
  content.input_layout = NamcoSystem11::InputLayout::Tekken;
  content.family_bowl = family_bowl;
  if (family_bowl)
    content.iomcu.assign(NamcoSystem11::IOMCU_SIZE, 0);
  Error error;
  if (!NamcoSystem11::Initialize(std::move(content), &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return false;
  }
  NamcoSystem11::GetBoard()->c76_event->Deactivate();
  return true;
}

void BM_BoardTenEmulatedSeconds(benchmark::State& state)
{
  const BusWithDataFolder bus;
  if (!bus.Ready(state) || !StartToneBoard(state, false))
    return;

  // Each callback of 33,868 ticks is followed by the 88.2 C352 samples of its time.
  constexpr u32 CALLBACKS = 33868800 / NamcoSystem11::C76_EVENT_PERIOD * 10;
  constexpr u32 SAMPLES_PER_10_CALLBACKS = 882;
  s32 sum = 0;
  for (auto _ : state)
  {
    u32 samples_due = 0;
    for (u32 i = 0; i < CALLBACKS; i++)
    {
      NamcoSystem11::C76SchedulerCallback(nullptr, NamcoSystem11::C76_EVENT_PERIOD, 0);
      samples_due += SAMPLES_PER_10_CALLBACKS;
      for (; samples_due >= 10; samples_due -= 10)
      {
        s32 left, right;
        NamcoSystem11::RenderAudio(&left, &right);
        sum += left;
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  const NamcoSystem11::BoardState& board = *NamcoSystem11::GetBoard();
  if (!(board.c352.voices[0].flags & C352::BUSY) || board.c76_core->GetOnChipRegisters().ad_countdown <= 0)
    state.SkipWithError("the tone or the converter is not running");
  state.counters["x_realtime"] = benchmark::Counter(10.0, benchmark::Counter::kIsIterationInvariantRate);
  NamcoSystem11::Shutdown();
}
BENCHMARK(BM_BoardTenEmulatedSeconds)->Unit(benchmark::kMillisecond);

void BM_UncontendedMutex(benchmark::State& state)
{
  std::mutex mutex;
  for (auto _ : state)
  {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
}
BENCHMARK(BM_UncontendedMutex);

// A Family Bowl board in play with a throw being measured: the handshake done, the throw armed
// and 100 up, the game not yet allowing it, so every tick reads the game's words again.
void ArmFamilyBowlThrow()
{
  NamcoSystem11::BoardState& board = *NamcoSystem11::GetBoard();
  board.throw_state = 3;
  board.c76_core->Write8(0x3A, 0xA0);
  NamcoSystem11::AddTrackballDelta(0, 0, -100);
}

void BM_FamilyBowlTrackballDelta(benchmark::State& state)
{
  const BusWithDataFolder bus;
  if (!bus.Ready(state) || !StartToneBoard(state, true))
    return;
  ArmFamilyBowlThrow();
  for (auto _ : state)
    benchmark::DoNotOptimize(NamcoSystem11::AddTrackballDelta(0, 1, -1));
  NamcoSystem11::Shutdown();
}
BENCHMARK(BM_FamilyBowlTrackballDelta);

template<bool TICK>
void BM_FamilyBowlTickOrCallback(benchmark::State& state)
{
  const BusWithDataFolder bus;
  if (!bus.Ready(state) || !StartToneBoard(state, TICK))
    return;
  if (TICK)
    ArmFamilyBowlThrow();
  for (auto _ : state)
  {
    if (TICK)
      NamcoSystem11::StepFamilyBowl();
    else
      NamcoSystem11::C76SchedulerCallback(nullptr, NamcoSystem11::C76_EVENT_PERIOD, 0);
  }
  if (TICK && !NamcoSystem11::GetBoard()->throw_armed)
    state.SkipWithError("the throw is no longer measured");
  NamcoSystem11::Shutdown();
}
BENCHMARK(BM_FamilyBowlTickOrCallback<true>)->Name("BM_FamilyBowlTickMeasuringAThrow");
BENCHMARK(BM_FamilyBowlTickOrCallback<false>)->Name("BM_C76SchedulerCallback")->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The whole machine on the busy guest (s11_busy_boot: 64 textured quads a frame from RAM, then a RAM
// hash through a subroutine until the vertical blank, never waiting), its C76 and C352 running,
// unthrottled with the cached interpreter (target: at least 10x real time).
void BM_S11BusyGameCachedInterpreter(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  TestSupport::ZNMachine machine;
  machine.Settings().SetStringValue("CPU", "ExecutionMode", "CachedInterpreter");
  TestSupport::ZNSet set = TestSupport::MakeS11BootSet();
  std::vector<u8> program = TestSupport::ReadGuestProgram("s11_busy_boot.bin");
  if (set.roms.empty() || program.empty())
  {
    state.SkipWithError("guest program missing");
    return;
  }
  set.roms[0].data = std::move(program);
  Error error;
  if (!machine.Boot(std::move(set), &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  Bench::RunGameFrames(state);
}
BENCHMARK(BM_S11BusyGameCachedInterpreter)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
