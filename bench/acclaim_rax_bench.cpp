// The Acclaim RAX board streaming at 44.1 kHz, in emulated seconds per wall second: the DSP boots,
// loads a wave table and filter taps by BDMA, takes a command through IRQ2 and then mixes without
// rest (an 8-tap MAC loop with dual reads per frame) into the SPORT0 autobuffer.
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"

#include "core/arcade_boards.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "common/error.h"

#include "support/acclaim_rax_rom.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace Dsp;

// MixerROM assembles a DSP program and its tables into a ROM image; BM_RAXBoardStreaming installs
// that image in a board, wakes the program with one host command and then times it. The _OFFSET
// values are places in the ROM and the _AT values are DSP addresses; the command handler copies
// from the first to the second. Timing starts only after a nonzero output rate shows that the
// autobuffer runs.
constexpr u32 OUTPUT_FRAMES_PER_SECOND = 44100;
constexpr u32 WAVE_OFFSET = 0x10000;
constexpr u16 WAVE_WORDS = 256;
constexpr u32 TAPS_OFFSET = 0x20000;
constexpr u16 TAPS = 8;
constexpr u16 WAVE_AT = 0x2000;
constexpr u16 TAPS_AT = 0x1000;
constexpr u16 OUTPUT_AT = 0x3000;
constexpr u16 OUTPUT_WORDS = 256;
constexpr u16 SCLKDIV = 22;

// Jump and loop targets are absolute, so each is taken as "at" plus the number of words emitted so
// far. A word inserted ahead of a target shifts it, so every label must be computed exactly where
// its code begins.
std::vector<u8> MixerROM()
{
  constexpr u16 at = TestSupport::RAX_MAIN_AT;
  // Sleep until the command, then mix for ever.
  std::vector<u32> code = {LoadReg(G_MISC, IMASK, ADSP2181::INT_IRQ2), Idle()};
  const u32 mix = at + static_cast<u32>(code.size());
  // The zero Y operand clears MR while the first wave word and tap are fetched. Each MAC then
  // multiplies the pair fetched before it and fetches the next: 9 dual reads per frame, which move
  // the wave pointer 9 * 3 = 27 words.
  TestSupport::AppendDsp(code, {LoadReg(G_MISC, CNTR, TAPS), DualRead(MAC_SS, 0, Y_ZERO, 2, 1, 2, 2, 4, 4)});
  // DO takes the address of the loop's last word. The DO itself lands on at + 4 and its one-word
  // body on at + 5, hence the + 1.
  const u32 body = at + static_cast<u32>(code.size()) + 1;
  TestSupport::AppendDsp(code, {Do(body, CE), DualRead(MAC_ADD_SS, 0, 0, 2, 1, 2, 2, 4, 4), SatMr(),
                           DmWrite(R::MR1, 2, 1), DmWrite(R::MR1, 2, 1), Jump(mix)});

  // The command handler: tables in by BDMA, mixing pointers, the autobuffer started.
  const u16 handler = static_cast<u16>(at + code.size());
  code.push_back(IoRead(R::AX0, 3));
  TestSupport::AppendRAXBDMAWait(code, at, WAVE_AT, WAVE_OFFSET, 1, WAVE_WORDS);
  TestSupport::AppendRAXBDMAWait(code, at, TAPS_AT, TAPS_OFFSET, 0, TAPS);
  // A nonzero length register makes its pointer wrap within the buffer, so the endless mix never
  // runs past the tables. Circular addressing needs suitably aligned bases; these are multiples of
  // their lengths.
  TestSupport::AppendDsp(code, {LoadReg(G_DAG1, LReg(1), WAVE_WORDS), LoadReg(G_DAG1, IReg(1), WAVE_AT),
                           LoadReg(G_DAG1, MReg(2), 3), LoadReg(G_DAG1, LReg(2), OUTPUT_WORDS),
                           LoadReg(G_DAG1, IReg(2), OUTPUT_AT), LoadReg(G_DAG2, LReg(4), TAPS),
                           LoadReg(G_DAG2, IReg(4), TAPS_AT), LoadReg(G_DAG2, MReg(4), 1)});
  TestSupport::AppendRAXAutobufferStart(code, OUTPUT_AT, OUTPUT_WORDS, SCLKDIV);
  // Returns to the word after the idle, which is the first word of the mix.
  code.push_back(Rti());

  std::vector<u8> rom = TestSupport::MakeRAXROM(code, handler);
  std::vector<s16> wave(WAVE_WORDS);
  for (u32 n = 0; n < WAVE_WORDS; n++)
    wave[n] = static_cast<s16>((n * 0x0813u) ^ 0x5A5A);
  TestSupport::PutDspData(rom, WAVE_OFFSET, wave);
  std::vector<u32> taps(TAPS);
  // A tap occupies the upper 16 bits of a 24-bit program word, the part a 16-bit register
  // receives: tap 1 is 0x1200, stored as 0x120000. The eight add up to 0xB800, above 1.0 as a 1.15
  // fraction, so the mix saturates MR before writing it.
  for (u32 n = 0; n < TAPS; n++)
    taps[n] = (0x1000u + n * 0x0200u) << 8;
  TestSupport::PutDspWords(rom, TAPS_OFFSET, taps);
  return rom;
}

void BM_RAXBoardStreaming(benchmark::State& state)
{
  CPU::g_state = {};
  TimingEvents::Reset();
  SonyZN::BoardState board;
  board.boardType = SonyZN::KIND_ACCLAIM;
  board.acclaimVariant = 0;
  SonyZN::InstallContent(std::move(board));
  Error error;
  if (!SonyZN::AcclaimRAX::Initialize(MixerROM(), &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  SonyZN::Reset();
  s32 left = 0, right = 0;
  // Gives the DSP time to boot and reach its idle before the command arrives; the second run of
  // 100 frames covers the handler's table loads.
  for (u32 n = 0; n < 100; n++)
    SonyZN::MixSoundBoardAudio(&left, &right);
  SonyZN::AcclaimRAX::WriteHost(1);
  for (u32 n = 0; n < 100; n++)
    SonyZN::MixSoundBoardAudio(&left, &right);
  if (SonyZN::AcclaimRAX::GetOutputRate() == 0)
  {
    state.SkipWithError("the DSP program did not start its autobuffer");
    SonyZN::Shutdown();
    return;
  }

  // Taken after the warm-up, so boot and table loading do not count towards the cycles per
  // emulated second.
  const u64 start_cycles = SonyZN::AcclaimRAX::GetDSPTime();
  s64 sum = 0;
  for (auto _ : state)
  {
    for (u32 n = 0; n < OUTPUT_FRAMES_PER_SECOND; n++)
    {
      SonyZN::MixSoundBoardAudio(&left, &right);
      sum += left + right;
    }
  }
  benchmark::DoNotOptimize(sum);
  // One iteration is one emulated second, so iterations per wall second is the multiple itself: 30
  // iterations in 3 seconds give 10.
  state.counters["multiple_of_real_time"] =
    benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["dsp_cycles_per_emulated_s"] =
    static_cast<double>(SonyZN::AcclaimRAX::GetDSPTime() - start_cycles) / static_cast<double>(state.iterations());
  SonyZN::Shutdown();
}

BENCHMARK(BM_RAXBoardStreaming)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
