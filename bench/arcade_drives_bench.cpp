// The arcade drives against their sources. Sequential 512-byte sector reads of a zlib hard-disk
// CHD through the Acclaim drive's data port (PIO) and its DMA path, against decoding the same
// hunks with the CHD reader alone: the drive paths should stay within 1.2 times the reader's time,
// decoding each hunk once. And the Konami GV CD-DA player against real time (75 sectors per
// second): the target is 100 times.
#include "core/arcade/sony_zn/acclaim_ata.h"
#include "core/arcade/arcade_chd_hard_disk.h"
#include "core/arcade/konami/konami_gv.h"
#include "core/arcade/konami/konami_gv_cdrom.h"
#include "core/cdrom/cdrom.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"
#include "util/chd_file.h"

#include "common/error.h"
#include "common/file_system.h"

#include "support/chd_writer.h"
#include "support/cpu_clock.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr u32 SECTOR = 512;
// The product of the geometry, 128 * 16 * 8 = 16384, has to agree with the CYLS, HEADS and SECS
// text that Disk writes into the image's metadata, so change both together.
constexpr u32 BLOCKS = 16384; // 8 MiB: 128 cylinders, 16 heads, 8 sectors
constexpr u32 HUNK_BYTES = 4096;
constexpr u32 HUNKS = BLOCKS * SECTOR / HUNK_BYTES;
// This is the most one command's 8-bit sector count can ask for. It has to divide BLOCKS evenly,
// giving 64 commands per pass, and match the count that StartRead programs.
constexpr u32 SECTORS_PER_COMMAND = 256;

// Acclaim drive registers in the EXP3 window.
constexpr u32 DATA = 0x1FFF90;
constexpr u32 SECTOR_COUNT = 0x1FFF94;
constexpr u32 SECTOR_NUMBER = 0x1FFF96;
constexpr u32 CYLINDER_LOW = 0x1FFF98;
constexpr u32 CYLINDER_HIGH = 0x1FFF9A;
constexpr u32 DRIVE_HEAD = 0x1FFF9C;
constexpr u32 COMMAND = 0x1FFF9E;

constexpr u32 CD_SECTOR = 2352;
constexpr u32 AUDIO_SECTORS = 4500; // one minute
// One sector lasts 33868800 / 75 = 451584 CPU cycles, with no remainder, so repeated steps do not
// drift.
constexpr u32 CD_SECTOR_TICKS = 33868800 / 75;

// Data that compresses about as well as a game's file system: runs, tables and noise.
std::vector<u8> MakeDiskData()
{
  std::vector<u8> data(static_cast<size_t>(BLOCKS) * SECTOR);
  u32 seed = 12345;
  for (size_t i = 0; i < data.size(); i++)
  {
    // The generator steps for every byte, even where its value is not used, and wraps modulo 2^32.
    // The fixed seed gives the same image on every run.
    seed = seed * 1103515245 + 12345;
    // The kind changes every 1024 bytes, so each 4096-byte hunk holds all four and costs a similar
    // amount to decode. Byte 1040, for example, is of kind 1 and becomes 1040 / 16 = 65.
    const u32 kind = (i / 1024) % 4;
    data[i] = (kind == 0) ? 0 : (kind == 1) ? static_cast<u8>(i / 16) : (kind == 2) ? static_cast<u8>(seed >> 24) :
                                                                                     static_cast<u8>((i * 7) & 0x3F);
  }
  return data;
}

struct Disk
{
  TestSupport::TempDir dir;
  std::string path;

  Disk()
  {
    TestSupport::ChdOptions options;
    options.codecs = {TestSupport::ChdTag("zlib"), 0, 0, 0};
    options.hunkbytes = HUNK_BYTES;
    options.unitbytes = SECTOR;
    options.self_hunks = false;
    const TestSupport::ChdImage image =
      TestSupport::WriteChd(options, MakeDiskData(),
                            {TestSupport::ChdMetadata::Text(TestSupport::ChdTag("GDDD"), "CYLS:128,HEADS:16,SECS:8,BPS:512")});
    path = dir.File("disk.chd");
    FileSystem::WriteBinaryFile(path.c_str(), image.file.data(), image.file.size(), nullptr);
  }
};

// The image is built on the first call and then shared. Callers ask for it before their timed
// loop, so compressing it is never measured.
const Disk& GetDisk()
{
  static const Disk disk;
  return disk;
}

// Valid only for benchmarks whose iteration reads the whole disk once, 8388608 bytes. The cast
// comes first so that the product is 64-bit; 256 iterations would already overflow a signed 32-bit
// value.
void SetBytesProcessed(benchmark::State& state)
{
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * BLOCKS * SECTOR);
}

void BM_CHDReadHunk(benchmark::State& state)
{
  std::unique_ptr<CHDFile> chd;
  if (CHDFile::Open(std::fopen(GetDisk().path.c_str(), "rb"), nullptr, &chd) != CHDError::None)
  {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<u8> hunk(HUNK_BYTES);
  u8 sector[SECTOR];
  for (auto _ : state)
  {
    for (u32 h = 0; h < HUNKS; h++)
    {
      chd->ReadHunk(h, hunk.data());
      // The hunk is handed out in eight sector copies, so that the baseline also pays for the
      // copying that a sector-wise reader has to do.
      for (u32 offset = 0; offset < HUNK_BYTES; offset += SECTOR)
      {
        std::memcpy(sector, &hunk[offset], SECTOR);
        benchmark::DoNotOptimize(sector);
      }
    }
  }
  SetBytesProcessed(state);
}

void BM_HardDiskReadSector(benchmark::State& state)
{
  ArcadeCHDHardDisk disk;
  if (!disk.Open(GetDisk().path.c_str(), nullptr))
  {
    state.SkipWithError("open failed");
    return;
  }
  u8 sector[SECTOR];
  for (auto _ : state)
  {
    for (u32 lba = 0; lba < BLOCKS; lba++)
    {
      disk.ReadSector(lba, sector);
      benchmark::DoNotOptimize(sector);
    }
  }
  SetBytesProcessed(state);
  // A value of 1 means 2048 hunk reads per pass. Each hunk serves eight consecutive sectors, so a
  // reader that did not keep the last hunk would show 8.
  state.counters["decodes_per_hunk"] =
    static_cast<double>(disk.GetHunkReadCount()) / (static_cast<double>(HUNKS) * state.iterations());
}

// Splits the block address over four registers, lowest byte first: block 256 gives sector number 0
// and cylinder low 1. The top four bits share the drive/head register with 0xE0, which selects LBA
// addressing on drive 0. The command, 0x20 for Read Sectors, goes last because writing it starts
// the transfer with whatever the other registers hold.
void StartRead(u32 lba)
{
  AcclaimATA::WriteRegister(1, SECTOR_NUMBER, lba & 0xFF);
  AcclaimATA::WriteRegister(1, CYLINDER_LOW, (lba >> 8) & 0xFF);
  AcclaimATA::WriteRegister(1, CYLINDER_HIGH, (lba >> 16) & 0xFF);
  AcclaimATA::WriteRegister(1, DRIVE_HEAD, 0xE0 | ((lba >> 24) & 0x0F));
  AcclaimATA::WriteRegister(1, SECTOR_COUNT, 0); // 256 sectors
  AcclaimATA::WriteRegister(1, COMMAND, 0x20);
}

template<bool UseDMA>
void BM_AcclaimSequentialRead(benchmark::State& state)
{
  // The CPU state and the event queue are global, so they are cleared before the drive is set up;
  // otherwise an earlier benchmark's ticks or events would carry over.
  CPU::g_state = {};
  TimingEvents::Reset();
  Error error;
  if (!AcclaimATA::Initialize(GetDisk().path, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  u32 words[SECTOR / 4];
  for (auto _ : state)
  {
    for (u32 lba = 0; lba < BLOCKS; lba += SECTORS_PER_COMMAND)
    {
      StartRead(lba);
      for (u32 s = 0; s < SECTORS_PER_COMMAND; s++)
      {
        AcclaimATA::ReadRegister(1, COMMAND); // acknowledges the sector's interrupt
        // The choice is made at compile time, so neither variant pays for a branch in the loop.
        // Both take exactly 128 words per sector; taking fewer would leave data behind and put the
        // following sectors out of step.
        if constexpr (UseDMA)
        {
          AcclaimATA::DMARead(words, SECTOR / 4);
        }
        else
        {
          for (u32 w = 0; w < SECTOR / 4; w++)
            words[w] = AcclaimATA::ReadRegister(4, DATA);
        }
        benchmark::DoNotOptimize(words);
      }
    }
  }
  AcclaimATA::Shutdown();
  SetBytesProcessed(state);
}

struct AudioDisc
{
  TestSupport::TempDir dir;
  std::string cue;

  AudioDisc()
  {
    std::vector<u8> bin(static_cast<size_t>(AUDIO_SECTORS) * CD_SECTOR);
    for (size_t i = 0; i < bin.size(); i += 2)
    {
      // A ramp in steps of 80, from 0 to 7920, repeating every 100 samples: byte offset 100 is
      // sample 50 and holds 4000.
      const s16 sample = static_cast<s16>(8000.0 * ((i / 2) % 100) / 100.0);
      std::memcpy(&bin[i], &sample, 2);
    }
    FileSystem::WriteBinaryFile(dir.File("audio.bin").c_str(), bin.data(), bin.size(), nullptr);
    cue = dir.File("audio.cue");
    FileSystem::WriteStringToFile(cue.c_str(),
                                  "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", nullptr);
  }
};

void BM_GVCDDAPlayback(benchmark::State& state)
{
  static const AudioDisc disc;
  CPU::g_state = {};
  TimingEvents::Reset();
  // The board has to exist and know its disc before the drive is reset. The teardown below runs
  // the other way round, with the drive shut down while the board is still there.
  Konami::g_gv_board.emplace().chdPath = disc.cue;
  KonamiGVCDROM::Reset();
  const u8 cdb[10] = {0x42, 0x00, 0x00, 0x01};
  u8 answer[16];
  for (auto _ : state)
  {
    KonamiGVCDROM::ReadSubChannel(cdb, answer, sizeof(answer));
    // Byte 1 of the sub-channel answer is the audio status, and 0x11 means playing. Play is
    // therefore requested only when nothing is playing: at the start, and again each time the
    // one-minute track runs out, so the iteration count is not limited by the disc.
    if (answer[1] != 0x11 && !KonamiGVCDROM::PlayAudioTrack(1, 1, 1, 1))
    {
      state.SkipWithError("play rejected");
      break;
    }
    TestSupport::RunCPUCycles(CD_SECTOR_TICKS); // one sector time
  }
  KonamiGVCDROM::Shutdown();
  Konami::g_gv_board.reset();
  CDROM::ClearCDAudioFIFO();
  // Each iteration plays 1/75 second of audio and the rate divides by the measured time: 7500
  // iterations in one second show as 100.
  state.counters["x_real_time"] =
    benchmark::Counter(static_cast<double>(state.iterations()) / 75.0, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_CHDReadHunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HardDiskReadSector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcclaimSequentialRead<false>)->Name("BM_AcclaimSequentialRead/PIO")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcclaimSequentialRead<true>)->Name("BM_AcclaimSequentialRead/DMA")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GVCDDAPlayback);

BENCHMARK_MAIN();
