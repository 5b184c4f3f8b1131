// The System 12 CD-XA board running the tests' streaming program (s12_cdxa_stream: serial audio
// by DMA, one sector read by DMA each time the host ticks it) in the board's 1 ms slices, with a
// tick every 10 ms and the renderer draining the audio at 44,100 Hz. "realtime" is emulated SH-2
// cycles over host time at the board's 14,745,600 Hz (goal: at least 10).
#include "namco_system12_bench_board.h"

#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/system.h"

#include "common/file_system.h"

#include "support/chd_writer.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

namespace
{

using Arcade::Namco::System12CDXA;

constexpr u32 TABLE_OFFSET = 0x8000;
constexpr u32 TABLE_BYTES = 4725 * 4;
constexpr u32 TABLE_BYTES_OFFSET = 0x3F8;
constexpr u32 DONE_FLAG = 0x0F00;
constexpr u32 SECTOR_TICKS = 0x0F04;
constexpr u32 HOST_START = 0x7D6002;
constexpr u32 HOST_DRIVE_ENABLE = 0x7D6010;
constexpr u32 HOST_SHARED_RAM_MODE = 0x7D601A;
constexpr u32 HOST_ACKNOWLEDGE = 0x7D601E;
constexpr u32 WINDOW = 0x7C0000;

class Machine
{
public:
  explicit Machine(benchmark::State& state) : m_board(state)
  {
    NamcoSystem12::LoadedContent content;
    content.set_name = "s12cdxabench";
    content.machine_config = "cdxa_pcb";
    content.program_rom.assign(NamcoSystem12::PROGRAM_ROM_SIZE, 0);
    content.banked_rom.assign(0x200000, 0);
    content.sub_rom.assign(NamcoSystem12::SUB_ROM_SIZE, 0);
    content.c352_rom.assign(NamcoSystem12::C352_ROM_SIZE, 0);
    content.cdrom_path = WriteDisc();
    if (!m_board.Boot(std::move(content)))
      return;
    m_ready = Start();
    if (!m_ready)
      state.SkipWithError("the streaming program did not reach its loop");
  }

  bool IsReady() const { return m_ready; }

  // One slice of the board's event, as the scheduler gives it every millisecond.
  static void RunMillisecond()
  {
    System12CDXA::RunSH7014(nullptr, static_cast<u32>(NamcoSystem12::GetBoard()->cdxa_slice_period), 0);
  }

  // The host's tick: the program reads one more sector.
  void Tick() { NamcoSystem12::WriteEXP1(2, WINDOW + SECTOR_TICKS, ++m_ticks); }

private:
  std::string WriteDisc() const
  {
    const std::vector<TestSupport::ChdCDTrack> tracks = {{"MODE2_RAW", "NONE", 16}};
    const auto layout = TestSupport::BuildChdCDLayout(tracks, [](u32, u32 f, u8* out) {
      for (u32 j = 0; j < 2352; j++)
        out[j] = static_cast<u8>(f + j);
    });
    const std::string path = m_board.Data().File("disc.chd");
    const std::vector<u8> file = TestSupport::WriteChd(TestSupport::ChdOptions(), layout.data, layout.metadata).file;
    FileSystem::WriteBinaryFile(path.c_str(), file.data(), file.size(), nullptr);
    return path;
  }

  // Uploads the program with a square-wave table, starts it, acknowledges its interrupt and runs
  // it until its first sector is in.
  static bool Start()
  {
    std::ifstream file(TestSupport::GuestProgramPath("s12_cdxa_stream.bin"), std::ios::binary);
    std::vector<u8> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (image.empty() || image.size() > TABLE_OFFSET)
      return false;
    image.resize(TABLE_OFFSET + TABLE_BYTES);
    for (u32 i = 0; i < 4; i++)
      image[TABLE_BYTES_OFFSET + i] = static_cast<u8>(TABLE_BYTES >> (24 - 8 * i));
    for (u32 i = 0; i < TABLE_BYTES; i++)
      image[TABLE_OFFSET + i] = static_cast<u8>((i / 64) & 1 ? 0x40 : 0xC0);
    for (u32 w = 0; w < image.size(); w += 2)
      NamcoSystem12::WriteEXP1(2, WINDOW + w, static_cast<u32>((image[w] << 8) | image[w + 1]));
    NamcoSystem12::WriteEXP1(2, HOST_DRIVE_ENABLE, 1);
    NamcoSystem12::WriteEXP1(2, HOST_START, 1);
    NamcoSystem12::WriteEXP1(2, HOST_SHARED_RAM_MODE, 1);
    const System12CDXA& board = *NamcoSystem12::GetBoard()->cdxa;
    for (u32 ms = 0; ms < 100 && NamcoSystem12::ReadEXP1(2, WINDOW + DONE_FLAG) == 0; ms++)
    {
      RunMillisecond();
      if (board.host_interrupt_pending)
        NamcoSystem12::WriteEXP1(2, HOST_ACKNOWLEDGE, 0);
    }
    return NamcoSystem12::ReadEXP1(2, WINDOW + DONE_FLAG) != 0;
  }

  Bench::NamcoSystem12Board m_board;
  u32 m_ticks = 0;
  bool m_ready = false;
};

// Ten milliseconds per iteration: one host tick, ten slices, 441 output samples.
void BM_CDXAStreamingProgram(benchmark::State& state)
{
  Machine machine(state);
  if (!machine.IsReady())
    return;
  System12CDXA& board = *NamcoSystem12::GetBoard()->cdxa;
  const u64 sectors_before = board.sh7014.cpu.R[9];
  s64 sum = 0;
  for (auto _ : state)
  {
    machine.Tick();
    for (u32 ms = 0; ms < 10; ms++)
      Machine::RunMillisecond();
    for (u32 i = 0; i < 441; i++)
    {
      s32 left = 0, right = 0;
      board.RenderAudio(&left, &right);
      sum += left + right;
    }
  }
  benchmark::DoNotOptimize(sum);
  const double cycles = static_cast<double>(state.iterations()) * Arcade::SH7014::CLOCK_HZ / 100.0;
  state.counters["sh2_cycles_per_s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
  state.counters["realtime"] = benchmark::Counter(cycles / Arcade::SH7014::CLOCK_HZ, benchmark::Counter::kIsRate);
  state.counters["sectors_read"] =
    static_cast<double>(static_cast<u16>(board.sh7014.cpu.R[9] - sectors_before));
  state.counters["frames_buffered"] = static_cast<double>(board.count);
}
BENCHMARK(BM_CDXAStreamingProgram)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
