// Namco System 12: 32-bit reads of the shared-RAM window through the EXP1 handler against reads of a
// console I/O register through the bus, and DMA channel 5 blocks against memcpy of the same bytes.
// The I/O CPU's board loop (core step, peripheral advance, interrupt service) on the timer test
// program against the bare core stepping the same program (targets: at least 0.6x the bare core
// and 5x the 16,934,400 states a second the board needs), and the closed-form timer against the
// tests' count-by-count reference over 10,000 counts (target: at least 50x). The C352 with 32 voices
// playing (looping, interpolated, ramping) through the board's front end, in chip samples a second
// against the 88,200 the board needs (target: at least 20x).
#include "namco_system12_bench_board.h"

#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/bus.h"
#include "core/cpu/cpu_core.h"


#include "support/h8_timer_reference.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace
{

constexpr u32 READS = 0x1000;
constexpr u32 BLOCK_WORDS = 0x1000; // 16 KiB
constexpr double IO_CPU_CLOCK_HZ = 16934400.0;
constexpr u32 BARE_STEPS_PER_ITERATION = 1000;
constexpr u32 TIMER_COUNTS = 10000;

std::vector<u8> ReadSubROM()
{
  std::ifstream file(TestSupport::GuestProgramPath("s12_io_sub.bin"), std::ios::binary);
  std::vector<u8> rom((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  rom.resize(NamcoSystem12::SUB_ROM_SIZE, 0);
  return rom;
}

// A running board on an allocated bus, its files in a temporary data folder.
class Machine
{
public:
  explicit Machine(benchmark::State& state, std::vector<u8> sub_rom = std::vector<u8>(NamcoSystem12::SUB_ROM_SIZE))
    : m_board(state)
  {
    NamcoSystem12::LoadedContent content;
    content.set_name = "s12bench";
    content.machine_config = "coh700";
    content.program_rom.assign(NamcoSystem12::PROGRAM_ROM_SIZE, 0x11);
    content.banked_rom.assign(0x800000, 0x22);
    content.sub_rom = std::move(sub_rom);
    content.c352_rom.assign(NamcoSystem12::C352_ROM_SIZE, 0);
    m_board.Boot(std::move(content));
  }

private:
  Bench::NamcoSystem12Board m_board;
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

void SetStatesCounters(benchmark::State& state, u64 states)
{
  state.counters["states_per_second"] = benchmark::Counter(static_cast<double>(states), benchmark::Counter::kIsRate);
  state.counters["times_needed"] =
    benchmark::Counter(static_cast<double>(states) / IO_CPU_CLOCK_HZ, benchmark::Counter::kIsRate);
}

void BM_IOCPUBoardLoop(benchmark::State& state)
{
  const Machine machine(state, ReadSubROM());
  NamcoSystem12::BoardState* board = NamcoSystem12::GetBoard();
  if (!board)
    return;
  const u64 first = board->io.timers.now;
  const u32 slice = static_cast<u32>(board->io.slice_ticks);
  for (auto _ : state)
    NamcoSystem12::H8SchedulerCallback(board, slice, 0);
  if (board->io_cpu->error_code != H8Core::None)
    state.SkipWithError("the sub ROM stopped the I/O CPU");
  SetStatesCounters(state, board->io.timers.now - first);
}
BENCHMARK(BM_IOCPUBoardLoop);

// The same program on the core alone, its whole 24-bit space plain memory.
struct FlatBus
{
  std::vector<u8> memory = std::vector<u8>(0x1000000);

  static bool Read(void* user, u32 address, u8* value)
  {
    *value = static_cast<FlatBus*>(user)->memory[address & 0xFFFFFF];
    return true;
  }
  static bool Write(void* user, u32 address, u8 value)
  {
    static_cast<FlatBus*>(user)->memory[address & 0xFFFFFF] = value;
    return true;
  }
};

void BM_IOCPUBareCore(benchmark::State& state)
{
  FlatBus bus;
  const std::vector<u8> rom = ReadSubROM();
  std::copy(rom.begin(), rom.end(), bus.memory.begin());
  auto core = std::make_unique<H8Core>();
  core->callback_user = &bus;
  core->read_callback = &FlatBus::Read;
  core->write_callback = &FlatBus::Write;
  core->Reset();
  core->fetch_window = bus.memory.data();
  core->fetch_base = 0;
  core->fetch_size = static_cast<u32>(rom.size());
  u64 states = 0;
  for (auto _ : state)
  {
    for (u32 i = 0; i < BARE_STEPS_PER_ITERATION; i++)
    {
      core->Step();
      states += core->states;
    }
  }
  if (core->error_code != H8Core::None)
    state.SkipWithError("the sub ROM stopped the core");
  SetStatesCounters(state, states);
}
BENCHMARK(BM_IOCPUBareCore);

// Channel 0 on φ, cleared by GRA = 99, with every flag enabled.
NamcoSystem12::H8Timers StartTimer()
{
  NamcoSystem12::H8Timers timers;
  NamcoSystem12::ResetH8Timers(timers);
  NamcoSystem12::WriteH8Timer(timers, 0xFF64, 0x20);
  NamcoSystem12::WriteH8Timer(timers, 0xFF66, 0x07);
  NamcoSystem12::WriteH8Timer(timers, 0xFF6A, 0x00);
  NamcoSystem12::WriteH8Timer(timers, 0xFF6B, 99);
  NamcoSystem12::WriteH8Timer(timers, 0xFF60, 0x01);
  return timers;
}

void BM_TimerClosedForm10000Counts(benchmark::State& state)
{
  NamcoSystem12::H8Timers timers = StartTimer();
  for (auto _ : state)
  {
    timers.now += TIMER_COUNTS;
    NamcoSystem12::AdvanceH8Timers(timers, timers.now);
    while (NamcoSystem12::TakeH8TimerInterrupt(timers).found)
    {
    }
    benchmark::DoNotOptimize(timers.channels[0].tcnt);
  }
  state.SetItemsProcessed(static_cast<s64>(state.iterations()) * TIMER_COUNTS);
}
BENCHMARK(BM_TimerClosedForm10000Counts);

void BM_TimerCountByCount10000Counts(benchmark::State& state)
{
  TestSupport::H8TimerReference ref = TestSupport::H8TimerReference::FromTCR(0x20, 99, 0xFFFF, 0);
  u64 now = 0;
  for (auto _ : state)
  {
    ref.Run(now, now + TIMER_COUNTS);
    now += TIMER_COUNTS;
    benchmark::DoNotOptimize(ref.tcnt);
  }
  state.SetItemsProcessed(static_cast<s64>(state.iterations()) * TIMER_COUNTS);
}
BENCHMARK(BM_TimerCountByCount10000Counts);

constexpr u32 C352_SAMPLES_PER_ITERATION = 882; // 10 ms of the chip
constexpr double C352_SAMPLE_RATE = 88200.0;

void WriteC352Word(NamcoSystem12::BoardState& board, u32 offset, u16 word)
{
  NamcoSystem12::WriteC352Register(board, offset, static_cast<u8>(word >> 8));
  NamcoSystem12::WriteC352Register(board, offset + 1, static_cast<u8>(word));
}

void BM_C352ThirtyTwoVoices(benchmark::State& state)
{
  const Machine machine(state);
  NamcoSystem12::BoardState* board = NamcoSystem12::GetBoard();
  if (!board)
    return;
  for (u32 v = 0; v < C352::NUM_VOICES; v++)
  {
    const u32 base = v * 16;
    WriteC352Word(*board, base + 4, static_cast<u16>(0x3000 + v * 0x300)); // frequency
    WriteC352Word(*board, base + 8, static_cast<u16>(v));                  // bank
    WriteC352Word(*board, base + 12, 0x7FFF);                              // end
    WriteC352Word(*board, base + 14, 0x0100);                              // loop point
    WriteC352Word(*board, base + 6, C352::KEYON | C352::LOOP | (v % 2 ? C352::MULAW : 0));
  }
  NamcoSystem12::WriteC352Register(*board, 0x405, 0);
  u64 samples = 0;
  u16 volume = 0xFFFF;
  for (auto _ : state)
  {
    // New volume targets keep every voice ramping.
    for (u32 v = 0; v < C352::NUM_VOICES; v++)
      board->c352.chip.voices[v].volume_front = volume;
    volume = static_cast<u16>(~volume);
    board->io.c352_owed_states += u64{C352_SAMPLES_PER_ITERATION} * NamcoSystem12::C352FrontEnd::STATES_PER_SAMPLE;
    NamcoSystem12::HandOverC352States(*board);
    s32 left, right;
    for (u32 i = 0; i < C352_SAMPLES_PER_ITERATION / 2; i++)
      NamcoSystem12::RenderAudio(&left, &right);
    benchmark::DoNotOptimize(left);
    samples += C352_SAMPLES_PER_ITERATION;
  }
  if (board->c352.chip.active_voices != 0xFFFFFFFFu)
    state.SkipWithError("a voice stopped");
  state.counters["chip_samples_per_second"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["times_needed"] =
    benchmark::Counter(static_cast<double>(samples) / C352_SAMPLE_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_C352ThirtyTwoVoices);

} // namespace

BENCHMARK_MAIN();
