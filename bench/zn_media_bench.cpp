// The ZN boards' own media. The Bust a Move 2 stream fill from an LZMA-compressed CD-ROM CHD, in bytes
// per second against the 176,400 a playing track consumes: the target is ten times that. The Taito
// G-Net flash save (all five chips, 8.5 MiB, through the atomic writer) against one frame of wall time
// (1/60 s); it happens only when the board takes a full reset and at shutdown. And a ZOOM host read
// while U27 holds no sound program, which a firmware may poll, against an EXP3 input read.
#include "core/arcade/sony_zn/sony_zn_bam2.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_gnet.h"

#include "core/arcade_boards.h"
#include "core/bios.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/log.h"

#include "support/temp_dir.h"
#include "support/zn_media.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr double TRACK_BYTES_PER_SECOND = 176400.0;
constexpr double FRAME_SECONDS = 1.0 / 60.0;
constexpr u32 LONG_TRACK_BYTES = 10 * 176400; // ten seconds of track 1
constexpr u32 H8 = 0x1FB00000;

struct Folder
{
  TestSupport::TempDir dir;
};

const std::string& FolderPath()
{
  static const std::unique_ptr<Folder> folder = std::make_unique<Folder>();
  return folder->dir.Path();
}

void ResetCore()
{
  Log::SetLogLevel(LOGLEVEL::Error);
  CPU::g_state = {};
  TimingEvents::Reset();
}

bool BootBAM2(benchmark::State& state)
{
  const std::string path = FolderPath() + "/bam2a.chd";
  std::vector<u32> sizes(SonyZN::BAM2_CD_FILES, 4096);
  sizes[0] = LONG_TRACK_BYTES;
  const std::vector<u8> iso =
    TestSupport::MakeISO9660(FolderPath(), TestSupport::MakeBAM2Files(true, sizes), TestSupport::BAM2_VOLUME_LABEL);
  TestSupport::ChdOptions options;
  options.codecs = {TestSupport::ChdTag("cdlz"), 0, 0, 0};
  if (iso.empty() || !TestSupport::WriteBytes(path, TestSupport::MakeMode1CDChd(iso, options).file))
  {
    state.SkipWithError("the CD-ROM could not be made");
    return false;
  }
  ResetCore();
  BIOS::Image bios;
  bios.data.assign(0x80000, 0);
  SonyZN::BustAMove2Content content{.setName = "bam2a",
                                    .bankedRom = std::vector<u8>(0x2C00000, 0xFF),
                                    .mediaPath = path,
                                    .isCDROM = true};
  Error error;
  if (!SonyZN::InitializeBustAMove2(bios, std::move(content), FolderPath() + "/nvram", &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return false;
  }
  return true;
}

void WriteCommand(u16 command, u16 argument)
{
  SonyZN::WriteBAM2H8Registers(2, H8 + 2, command);
  SonyZN::WriteBAM2H8Registers(2, H8 + 2, argument);
}

// Track 1 start to end, a fill at a time, the ring emptied between fills as the audio step would.
void BM_BAM2FillFromLZMACD(benchmark::State& state)
{
  if (!BootBAM2(state))
    return;
  SonyZN::BAM2Stream& stream = SonyZN::GetInstalledBoard()->bam2->stream;
  u64 bytes = 0;
  for (auto _ : state)
  {
    WriteCommand(0x83, 0);
    WriteCommand(0x81, 0);
    stream.played = 1; // the next play starts the track over
    WriteCommand(0x82, 0);
    while (stream.position < stream.end)
    {
      stream.readPosition = stream.writePosition;
      stream.fill = 0;
      if (!SonyZN::FillBAM2Stream())
      {
        state.SkipWithError("a fill failed");
        break;
      }
    }
    bytes += stream.end - stream.start;
  }
  state.SetBytesProcessed(static_cast<s64>(bytes));
  state.counters["multiple_of_track_rate"] =
    benchmark::Counter(static_cast<double>(bytes) / TRACK_BYTES_PER_SECOND, benchmark::Counter::kIsRate);
  SonyZN::Shutdown();
}
BENCHMARK(BM_BAM2FillFromLZMACD)->Unit(benchmark::kMillisecond)->UseRealTime();

bool BootGNet(benchmark::State& state)
{
  const std::string card = FolderPath() + "/gnet.chd";
  const TestSupport::ChdImage image =
    TestSupport::MakeHardDiskChd(std::vector<u8>(64 * 512, 0), {{TestSupport::ChdTag("CIS "), 0, TestSupport::MakeGNetCIS(1)},
                                                                {TestSupport::ChdTag("IDNT"), 0, TestSupport::MakeIdentify(64)}});
  ResetCore();
  BIOS::Image bios;
  bios.data.assign(0x80000, 0);
  SonyZN::TaitoGNetContent content{.setName = "gnetset",
                                   .u30Image = std::vector<u8>(SonyZN::GNET_U30_SIZE, 0x30),
                                   .f35Image = std::vector<u8>(SonyZN::GNET_F35_SIZE, 0xFF),
                                   .pcCardPath = card};
  Error error;
  if (!TestSupport::WriteBytes(card, image.file) ||
      !SonyZN::InitializeTaitoGNet(bios, std::move(content), FolderPath() + "/nvram", &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return false;
  }
  SonyZN::Reset();
  return true;
}

// All five flash files written whole, as before a full reset.
void BM_GNetFlashSave(benchmark::State& state)
{
  if (!BootGNet(state))
    return;
  SonyZN::GNetBoard& gnet = *SonyZN::GetInstalledBoard()->gnet;
  for (auto _ : state)
  {
    gnet.flashDirty = true;
    SonyZN::SaveGNetFCFlash();
    if (gnet.flashDirty)
    {
      state.SkipWithError("the save failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) *
                          (SonyZN::GNET_U30_SIZE + SonyZN::GNET_U27_SIZE + 3 * SonyZN::GNET_WAVE_SIZE));
  state.counters["frames_per_save"] = benchmark::Counter(static_cast<double>(state.iterations()) * FRAME_SECONDS,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  SonyZN::Shutdown();
}
BENCHMARK(BM_GNetFlashSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// ZOOM reset released with a blank U27: the host windows stay closed and each read asks again.
void BM_GNetZoomReadWithoutSoundProgram(benchmark::State& state)
{
  if (!BootGNet(state))
    return;
  SonyZN::WriteEXP3(1, 0x1FB40000 - 0x1FA00000, 0x00);
  for (auto _ : state)
    benchmark::DoNotOptimize(SonyZN::ReadEXP3(2, 0x1FBE0000 - 0x1FA00000));
  SonyZN::Shutdown();
}
BENCHMARK(BM_GNetZoomReadWithoutSoundProgram);

void BM_GNetInputRead(benchmark::State& state)
{
  if (!BootGNet(state))
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(SonyZN::ReadEXP3(1, 0));
  SonyZN::Shutdown();
}
BENCHMARK(BM_GNetInputRead);

} // namespace

BENCHMARK_MAIN();
