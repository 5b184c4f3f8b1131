// The Konami GV board's memories. Seeding one pair of Fujitsu flash chips (2,048 Mode 2 sectors of
// a CD-codec CHD) against reading the same sectors with the disc image alone: the target is at most
// 1.3 times. And a 16-bit Sharp flash read through the board's handler against a halfword read of
// console RAM through the bus's handler tables: the target is at most 3 times. And READ(10) of 32
// blocks of the data track from selection to disconnect through DMA channel 5 on the started board,
// against raw reads of the same sectors with the disc image: the target is at most 1.5 times. And
// one Tokimeki page save (the capture composed onto the page, the page written as PNG) against
// encoding the same page alone: the target is at most 1.3 times, and it should fit a 16.7 ms frame.
#include "core/arcade/konami/konami_gv_cabinet.h"
#include "core/arcade/konami/konami_gv_content.h"
#include "core/arcade/konami/ncr53cf96.h"
#include "core/arcade/konami/konami.h"
#include "core/arcade/konami/konami_gv.h"
#include "core/arcade_boards.h"
#include "core/bios.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/bus.h"
#include "core/cdrom/cd_image.h"
#include "core/cpu/cpu_core.h"
#include "core/emu_folders.h"
#include "core/timing_event.h"

#include "util/image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"

#include "support/chd_writer.h"
#include "support/cpu_clock.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs each board path and its baseline over identical input, so the two rates can be divided
// directly. The CD benchmarks share one generated disc, built on first use. The flash and printer
// benchmarks fill the global board state by hand and reset it afterwards, while the READ(10)
// benchmark brings the board up through InitializeGV and takes it down again. Set-up stays outside
// the timed loops. Bus memory is allocated and released inside the benchmarks that need it, so
// they do not rely on one another's order.
constexpr u32 FIRST_SEED_SECTOR = 202;
constexpr u32 PAIR_SECTORS = 2048;
constexpr u32 ACCESS_COUNT = 4096;

// A data track whose user data looks like a game's: tables, text and noise.
struct SeedDisc
{
  TestSupport::TempDir dir;
  std::string path;

  SeedDisc()
  {
    // The track holds 202 + 2048 = 2250 sectors, so the last sector of the seed range, 2249, is
    // also the last on the disc.
    const auto layout = TestSupport::BuildChdCDLayout(
      {{"MODE2_RAW", "NONE", FIRST_SEED_SECTOR + PAIR_SECTORS}}, [](u32, u32 f, u8* out) {
        // Seeding from the sector number makes the contents repeatable from run to run while
        // differing between sectors.
        u32 seed = f * 2654435761u + 1;
        for (u32 j = 0; j < 2048; j++)
        {
          seed = seed * 1103515245 + 12345;
          // User data of a raw Mode 2 sector starts after 24 bytes of sync, header and subheader.
          // Bit 9 of j alternates 512 bytes of pattern with 512 bytes of noise, which gives the
          // codecs both easy and hard input. In sector 3 the pattern begins with eight bytes of 3,
          // then eight of 2 (1 ^ 3).
          out[24 + j] = (j & 512) ? static_cast<u8>(seed >> 24) : static_cast<u8>((j / 8) ^ f);
        }
      });
    TestSupport::ChdOptions options;
    options.codecs = {TestSupport::ChdTag("cdzl"), TestSupport::ChdTag("cdlz"), 0, 0};
    const TestSupport::ChdImage chd = TestSupport::WriteChd(options, layout.data, layout.metadata);
    path = dir.File("disc.chd");
    FileSystem::WriteBinaryFile(path.c_str(), chd.file.data(), chd.file.size(), nullptr);
  }
};

// The disc is built once, on the first call, and then shared. The benchmarks call this before
// their loops, so compression is not timed.
const SeedDisc& Disc()
{
  static const SeedDisc disc;
  return disc;
}

void BM_CDImageReadPairSectors(benchmark::State& state)
{
  std::unique_ptr<CDImage> image = CDImage::Open(Disc().path.c_str(), false, nullptr);
  if (!image)
  {
    state.SkipWithError("open failed");
    return;
  }
  // Sector numbers in this file count from the start of the data track, so the track's own start
  // is added before seeking.
  const u32 start = image->GetTrack(1).start_lba;
  std::array<u8, CDImage::RAW_SECTOR_SIZE> sector;
  for (auto _ : state)
  {
    for (u32 k = 0; k < PAIR_SECTORS; k++)
    {
      // Seeks before each sector instead of once for the range, so the baseline includes 2,048
      // seeks.
      image->Seek(start + FIRST_SEED_SECTOR + k);
      image->ReadRawSector(sector.data(), nullptr);
      benchmark::DoNotOptimize(sector);
    }
  }
  state.SetItemsProcessed(state.iterations() * PAIR_SECTORS);
}
BENCHMARK(BM_CDImageReadPairSectors)->Unit(benchmark::kMillisecond);

// Seeds the pair at index 0 repeatedly into chips that are sized before the loop, so their
// allocation is not timed. A failed seed leaves the loop by break, which still reaches the reset
// of the global board.
void BM_FujitsuSeedOnePair(benchmark::State& state)
{
  Konami::GVBoardState& board = Konami::g_gv_board.emplace();
  board.canonicalSet = "simpbowl";
  board.disc = CDImage::Open(Disc().path.c_str(), false, nullptr);
  board.dataTrackNumber = 1;
  for (std::vector<u8>& chip : board.fujitsuFlash.chips)
    chip.assign(Konami::GV_FUJITSU_CHIP_SIZE, 0xFF);
  for (auto _ : state)
  {
    Error error;
    if (!Konami::ReadFujitsuFlashSeedPair(board, 0, &error))
    {
      state.SkipWithError(error.GetDescription().c_str());
      break;
    }
    benchmark::DoNotOptimize(board.fujitsuFlash.chips[0].data());
  }
  Konami::g_gv_board.reset();
  state.SetItemsProcessed(state.iterations() * PAIR_SECTORS);
}
BENCHMARK(BM_FujitsuSeedOnePair)->Unit(benchmark::kMillisecond);

// Halfword-aligned offsets spread over the window, or over 2 MiB of RAM in KSEG0.
std::array<u32, ACCESS_COUNT> MakeOffsets(u32 base, u32 mask)
{
  std::array<u32, ACCESS_COUNT> offsets{};
  u32 x = 0x12345678;
  for (u32& offset : offsets)
  {
    x = x * 1664525u + 1013904223u;
    offset = base | (x & mask & ~1u);
  }
  return offsets;
}

void BM_SharpFlashHalfwordRead(benchmark::State& state)
{
  Konami::GVBoardState& board = Konami::g_gv_board.emplace();
  board.canonicalSet = "kdeadeye";
  board.dispatchActive = true;
  board.sharpFlash.present = true;
  board.sharpFlash.data.assign(Konami::GV_SHARP_FLASH_SIZE, 0x00);
  // Varied contents make the sum depend on which offsets are read.
  for (u32 i = 0; i < board.sharpFlash.data.size(); i++)
    board.sharpFlash.data[i] = static_cast<u8>(i * 7);
  CPU::g_state = {};
  TimingEvents::Reset();
  const auto offsets = MakeOffsets(0x380000, Konami::GV_SHARP_FLASH_SIZE - 1);
  u32 sum = 0;
  for (auto _ : state)
  {
    for (const u32 offset : offsets)
      sum += Konami::ReadSharpFlash(2, offset);
  }
  // Consuming the sum keeps the compiler from discarding the reads.
  benchmark::DoNotOptimize(sum);
  Konami::g_gv_board.reset();
  state.SetItemsProcessed(state.iterations() * ACCESS_COUNT);
}
BENCHMARK(BM_SharpFlashHalfwordRead);

void BM_RAMHalfwordReadThroughBus(benchmark::State& state)
{
  Error error;
  // The size is set only once the allocation has succeeded, and the handler table is fetched after
  // both.
  if (!Bus::AllocateMemory(false, &error) || !Bus::SetRAMSize(Bus::RAM_2MB_SIZE))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  const auto addresses = MakeOffsets(0x80000000u, Bus::RAM_2MB_SIZE - 1);
  const Bus::MemoryHandlerTable table = Bus::GetMemoryHandlers(false);
  u32 sum = 0;
  for (auto _ : state)
  {
    // The handler is looked up again for each address, so the figure covers the table lookup as
    // well as the read itself.
    for (const u32 address : addresses)
      sum += Bus::GetReadHandler(table, Bus::MemoryAccessSize::HalfWord, address)(address);
    // Cleared after each batch so that ticks charged to the CPU cannot pile up across iterations.
    CPU::g_state.pending_ticks = 0;
  }
  benchmark::DoNotOptimize(sum);
  Bus::Shutdown();
  Bus::ReleaseMemory();
  state.SetItemsProcessed(state.iterations() * ACCESS_COUNT);
}
BENCHMARK(BM_RAMHalfwordReadThroughBus);

constexpr u32 RUN_BLOCKS = 32;
// A multiple of RUN_BLOCKS, so 32 runs cover the span exactly and the next one starts again at
// block 0.
constexpr u32 RUN_SPAN = 1024; // blocks the runs cycle through
// 1 MiB into RAM, which leaves room for the 64 KiB of a run within the 2 MiB configured.
constexpr u32 RAM_BUFFER = 0x00100000;
constexpr u32 DMA5_MADR = 0x50, DMA5_BCR = 0x54, DMA5_CHCR = 0x58, DPCR = 0x70;

// The chip's registers sit two bytes apart on the bus, so register 3 is written at offset 6.
void SetScsi(u32 reg, u32 value)
{
  KonamiGVScsi::WriteRegister(1, reg * 2, value, 0);
}

// Reads register 5, the interrupt register, at offset 10. On this chip family the read clears the
// pending interrupt, so it has to follow each phase before the next command.
void AcknowledgeScsi()
{
  KonamiGVScsi::ReadRegister(1, 10);
}

// Plays the driver's side of one READ(10) in bus order: selection, data, status, disconnect. The
// steps depend on one another and cannot be reordered. The block address is relative to the data
// track.
void GVReadRunThroughDMA(u32 lba)
{
  // Eleven bytes go into the FIFO: the identify message 0x80, then the ten-byte command with its
  // address and length in big-endian order. Block 0x120 is sent as 0, 0, 1, 0x20.
  for (const u8 byte : {u8(0x80), u8(0x28), u8(0), u8(lba >> 24), u8(lba >> 16), u8(lba >> 8), u8(lba), u8(0),
                        u8(0), u8(RUN_BLOCKS), u8(0)})
    SetScsi(2, byte);
  // Selects the target with attention, which sends the queued bytes. The phase completes only
  // after the selection delay, so those cycles must run before the acknowledge.
  SetScsi(3, 0x42);
  TestSupport::RunCPUCycles(KonamiGVScsi::SelectionDelay());
  AcknowledgeScsi();
  constexpr u32 bytes = RUN_BLOCKS * 2048;
  // 32 blocks of 2,048 bytes make 0x10000, so registers 0 and 1 receive 0 and register 14 receives
  // 1. The count therefore rests on the 24-bit counter being enabled beforehand.
  SetScsi(0, bytes & 0xFF);
  SetScsi(1, (bytes >> 8) & 0xFF);
  SetScsi(14, bytes >> 16);
  // Transfer information with the DMA bit set. It is issued before the channel starts, so the
  // controller is already in its data phase when the DMA begins.
  SetScsi(3, 0x90);
  DMA::WriteRegister(DMA5_MADR, RAM_BUFFER);
  DMA::WriteRegister(DMA5_BCR, bytes / 4);
  // Bit 24 starts the channel, and bit 0 left clear means device to RAM. Address and word count
  // (65536 / 4 = 16384) must be in place before this write.
  DMA::WriteRegister(DMA5_CHCR, 0x01000000);
  AcknowledgeScsi();
  // Command complete collects the status and message bytes, and the halfword read below takes both
  // from the FIFO. Command 0x12 then accepts the message and lets the target disconnect.
  SetScsi(3, 0x11);
  KonamiGVScsi::ReadRegister(2, 4);
  AcknowledgeScsi();
  SetScsi(3, 0x12);
  TestSupport::RunCPUCycles(KonamiGVScsi::DisconnectDelay());
  AcknowledgeScsi();
  CPU::g_state.pending_ticks = 0;
}

void BM_GVRead10ThroughDMA(benchmark::State& state)
{
  // Static because the content stores a pointer to it, which must stay valid for as long as the
  // board may use it.
  static constexpr Konami::GVGameDefinition DEFINITION = {"gvbench", "GV", "konamigv_standard", "disc", ""};
  Error error;
  if (!Bus::AllocateMemory(false, &error) || !Bus::SetRAMSize(Bus::RAM_2MB_SIZE))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  CPU::g_state = {};
  // Must follow the clearing of the CPU state, which would wipe the pointer.
  CPU::g_state.memory_handler_table = Bus::GetMemoryHandlers(false);
  TimingEvents::Reset();
  InterruptController::Reset();
  DMA::Reset();
  BIOS::Image bios;
  bios.data.assign(Bus::BIOS_SIZE, 0);
  KonamiGVContent content;
  content.definition = &DEFINITION;
  content.set_name = DEFINITION.setName;
  content.chd_path = Disc().path;
  const TestSupport::TempDir folder;
  if (!Konami::InitializeGV(bios, content, folder.File("nvram/gvbench"), &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  SetScsi(11, 0x08); // 24-bit counter
  // Bit 23 of DPCR enables channel 5. ORing it in leaves the other channels' settings alone.
  DMA::WriteRegister(DPCR, DMA::ReadRegister(DPCR) | 0x00800000);
  u32 lba = 0;
  for (auto _ : state)
  {
    GVReadRunThroughDMA(lba);
    lba = (lba + RUN_BLOCKS) % RUN_SPAN;
  }
  Konami::ShutdownGV();
  DMA::Reset();
  Bus::Shutdown();
  Bus::ReleaseMemory();
  // Counts 2,048 user bytes per block. The raw-read baseline uses the same figure although it
  // moves whole raw sectors, so the two rates compare per block.
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * RUN_BLOCKS * 2048);
}
BENCHMARK(BM_GVRead10ThroughDMA);

void BM_CDImageRawReadsOfARun(benchmark::State& state)
{
  std::unique_ptr<CDImage> image = CDImage::Open(Disc().path.c_str(), false, nullptr);
  if (!image)
  {
    state.SkipWithError("open failed");
    return;
  }
  const u32 start = image->GetTrack(1).start_lba;
  std::vector<u8> buffer(RUN_BLOCKS * CDImage::RAW_SECTOR_SIZE);
  u32 lba = 0;
  for (auto _ : state)
  {
    // One seek serves the whole run and the reads then continue in order, unlike the pair
    // benchmark's seek per sector.
    image->Seek(start + lba);
    for (u32 k = 0; k < RUN_BLOCKS; k++)
      image->ReadRawSector(&buffer[k * CDImage::RAW_SECTOR_SIZE], nullptr);
    benchmark::DoNotOptimize(buffer.data());
    lba = (lba + RUN_BLOCKS) % RUN_SPAN;
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * RUN_BLOCKS * 2048);
}
BENCHMARK(BM_CDImageRawReadsOfARun);

// A page of a picture-like capture: gradients with noise.
std::vector<u32> PagePixels()
{
  // An 800 by 600 white page with a 640 by 480 picture centred on it: margins of 80 pixels left
  // and right, 60 above and below. Bits 16 to 23 rise with x and bits 8 to 15 with y, each
  // reaching 127 halfway, and the low six bits add a fine pattern.
  std::vector<u32> page(800 * 600, 0xFFFFFFFFu);
  for (u32 y = 0; y < 480; y++)
    for (u32 x = 0; x < 640; x++)
      page[(60 + y) * 800 + 80 + x] = 0xFF000000u | ((x * 255 / 640) << 16) | ((y * 255 / 480) << 8) |
                                      ((x * 7 + y * 13) & 0x3F);
  return page;
}

// Kept outside the function because the clock callback captures nothing. It advances on each call,
// so no two readings are equal.
u64 s_page_clock = 0;

void BM_TokimekiPageSave(benchmark::State& state)
{
  const TestSupport::TempDir folder;
  // Sends the saved pages to the temporary folder. It is cleared at the end, before the folder
  // object goes out of scope.
  EmuFolders::DataRoot = folder.Path();
  CPU::g_state = {};
  TimingEvents::Reset();
  Konami::GVBoardState& board = Konami::g_gv_board.emplace();
  board.canonicalSet = "tmosh";
  board.printer.tokimekiPresent = true;
  Konami::ResetGVCabinetState(board);
  // The capture the composition copies: the picture part of the page.
  const std::vector<u32> page = PagePixels();
  board.printerImages.capture.resize(640 * 480 * 4);
  // Repacks rows from the page's 800-pixel stride to the capture's 640, so row y starts at byte y
  // * 2560. This comes after the cabinet reset, so the reset cannot disturb it.
  for (u32 y = 0; y < 480; y++)
    std::memcpy(&board.printerImages.capture[y * 640 * 4], &page[(60 + y) * 800 + 80], 640 * 4);
  Konami::SetTokimekiClockForTest([]() { return ++s_page_clock; });
  const LOGLEVEL level = Log::GetLogLevel();
  Log::SetLogLevel(LOGLEVEL::Error); // no GPU here: the capture's warning is not what is measured
  for (auto _ : state)
  {
    // Both requests are raised again in each iteration, so each step starts with a capture and a
    // print pending.
    board.printer.captureRequested = true;
    board.printer.printRequested = true;
    Konami::StepPrinterFrame(board);
  }
  Log::SetLogLevel(level);
  Konami::SetTokimekiClockForTest(nullptr);
  Konami::g_gv_board.reset();
  EmuFolders::DataRoot.clear();
}
BENCHMARK(BM_TokimekiPageSave)->Unit(benchmark::kMillisecond);

// The image is built once, leaving encoding and file writing in the loop. A new name each time
// (page1.png, page2.png) means no iteration overwrites an earlier file.
void BM_PNGEncodeOfThePage(benchmark::State& state)
{
  const TestSupport::TempDir folder;
  const Image image(800, 600, PagePixels());
  u32 n = 0;
  for (auto _ : state)
  {
    const std::string path = folder.File("page" + std::to_string(++n) + ".png");
    benchmark::DoNotOptimize(image.SaveToFileName(path.c_str(), 85));
  }
}
BENCHMARK(BM_PNGEncodeOfThePage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
