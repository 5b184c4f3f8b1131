// The Konami GQ SCSI controller against its sources. READ(10) of 64 blocks from selection to
// disconnect through DMA channel 5 into RAM, against reading the same blocks from the hard disk
// into a buffer: the target is 1.5 times. A status-register read through the EXP1 handler against
// a console I/O register read: the target is 2 times.
#include "core/arcade/arcade_chd_hard_disk.h"
#include "core/arcade/konami/ncr53cf96.h"
#include "core/board_hooks.h"
#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/file_system.h"

#include "support/chd_writer.h"
#include "support/cpu_clock.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Drives an emulated SCSI controller the way a guest driver would and times the same disk without
// it. All benchmarks share one lazily built machine: a noise-filled CHD disk, 2 MiB of RAM,
// installed board hooks and an enabled DMA channel. Each calls GetMachine before its loop, which
// keeps set-up out of the timing. Both disk benchmarks step through the disk in the same 64-block
// runs, and the two register benchmarks are one template with different addresses.
constexpr u32 SECTOR = 512;
// 16 runs of 64 blocks cover the disk exactly, so the wrap to block 0 never splits a run.
constexpr u32 BLOCKS = 1024;
constexpr u32 RUN_BLOCKS = 64;
constexpr u32 HUNK_BYTES = 4096;
constexpr u32 RAM_BUFFER = 0x00100000;
constexpr u32 ACCESS_COUNT = 4096;

// DMA block offsets of channel 5 and the control register.
constexpr u32 DMA5_MADR = 0x50, DMA5_BCR = 0x54, DMA5_CHCR = 0x58, DPCR = 0x70;
// Offset 8 from the start of EXP1 is register 4, since registers are two bytes apart.
constexpr u32 SCSI_STATUS = 0x1F000008;
constexpr u32 I_STAT = 0x1F801070;

// Holds what must outlive set-up: the disk file's folder and the hook record, whose address is
// handed to BoardHooks::Install.
struct Machine
{
  TestSupport::TempDir dir;
  std::string path;
  BoardHooks::KonamiGQ record = {};

  Machine()
  {
    std::vector<u8> data(static_cast<size_t>(BLOCKS) * SECTOR);
    u32 seed = 12345;
    for (u8& byte : data)
    {
      seed = seed * 1103515245 + 12345;
      // The top byte of the generator is the least regular one, so the data gives zlib little to
      // compress.
      byte = static_cast<u8>(seed >> 24);
    }
    TestSupport::ChdOptions options;
    options.codecs = {TestSupport::ChdTag("zlib"), 0, 0, 0};
    options.hunkbytes = HUNK_BYTES;
    options.unitbytes = SECTOR;
    // The geometry has to match the data: 64 cylinders * 4 heads * 4 sectors = 1,024 blocks of 512
    // bytes.
    const TestSupport::ChdImage image = TestSupport::WriteChd(
      options, data, {TestSupport::ChdMetadata::Text(TestSupport::ChdTag("GDDD"), "CYLS:64,HEADS:4,SECS:4,BPS:512")});
    path = dir.File("disk.chd");
    FileSystem::WriteBinaryFile(path.c_str(), image.file.data(), image.file.size(), nullptr);

    Error error;
    // The checks run in order, so the first failure skips the rest. A constructor has no benchmark
    // state to report to, so it prints the error and aborts.
    if (!Bus::AllocateMemory(false, &error) || !Bus::SetRAMSize(Bus::RAM_2MB_SIZE) ||
        !KonamiGQHDD::GetDisk().Open(path.c_str(), &error))
    {
      std::fprintf(stderr, "Set-up failed: %s\n", error.GetDescription().c_str());
      std::abort();
    }
    CPU::g_state = {};
    // Set after the CPU state is cleared, or the pointer would be lost.
    CPU::g_state.memory_handler_table = Bus::GetMemoryHandlers(false);
    TimingEvents::Reset();
    InterruptController::Reset();
    DMA::Reset();
    record.set_name = "bench";
    // The record is filled before it is installed, and the controller is initialised before its
    // first register write below.
    KonamiGQScsi::FillBoardHooks(&record);
    BoardHooks::Install(&record);
    KonamiGQScsi::Initialize();
    KonamiGQScsi::WriteRegister(1, 0x16, 0x08, 0); // 24-bit counter
    // Bit 23 enables DMA channel 5. It is set after DMA::Reset so that the reset cannot undo it.
    DMA::WriteRegister(DPCR, DMA::ReadRegister(DPCR) | 0x00800000);
  }
};

Machine& GetMachine()
{
  static Machine machine;
  return machine;
}

void Set(u32 reg, u32 value)
{
  KonamiGQScsi::WriteRegister(1, reg * 2, value, 0);
}

// Reading the interrupt register, number 5 at offset 10, clears the pending interrupt on this chip
// family.
void Acknowledge()
{
  KonamiGQScsi::ReadRegister(1, 10);
}

// Performs one complete READ(10): queue the identify byte and command, select, transfer by DMA,
// fetch status and message, disconnect. Each phase is acknowledged before the next command is
// written.
void ReadRunThroughDMA(u32 lba)
{
  for (const u8 byte : {u8(0x80), u8(0x28), u8(0), u8(lba >> 24), u8(lba >> 16), u8(lba >> 8), u8(lba), u8(0),
                        u8(0), u8(RUN_BLOCKS), u8(0)})
    Set(2, byte);
  Set(3, 0x42);
  TestSupport::RunCPUCycles(KonamiGQScsi::SelectionDelay());
  Acknowledge();
  // 64 blocks of 512 bytes make 0x8000, so registers 0, 1 and 14 receive 0, 0x80 and 0, and the
  // DMA word count is 8192.
  constexpr u32 bytes = RUN_BLOCKS * SECTOR;
  Set(0, bytes & 0xFF);
  Set(1, (bytes >> 8) & 0xFF);
  Set(14, bytes >> 16);
  Set(3, 0x90);
  DMA::WriteRegister(DMA5_MADR, RAM_BUFFER);
  DMA::WriteRegister(DMA5_BCR, bytes / 4);
  // This write starts the channel, so the address and count come first, and the controller has
  // already been given its DMA transfer command.
  DMA::WriteRegister(DMA5_CHCR, 0x01000000);
  Acknowledge();
  Set(3, 0x11);
  KonamiGQScsi::ReadRegister(2, 4);
  Acknowledge();
  Set(3, 0x12);
  TestSupport::RunCPUCycles(KonamiGQScsi::DisconnectDelay());
  Acknowledge();
  CPU::g_state.pending_ticks = 0;
}

void BM_ScsiRead10ThroughDMA(benchmark::State& state)
{
  GetMachine();
  u32 lba = 0;
  for (auto _ : state)
  {
    ReadRunThroughDMA(lba);
    lba = (lba + RUN_BLOCKS) % BLOCKS;
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * RUN_BLOCKS * SECTOR);
}
BENCHMARK(BM_ScsiRead10ThroughDMA);

// Reads block by block from the disk the machine opened, in the same order as the SCSI benchmark,
// so both make the same demands on the compressed hunks.
void BM_HardDiskReadSectors(benchmark::State& state)
{
  GetMachine();
  ArcadeCHDHardDisk& disk = KonamiGQHDD::GetDisk();
  std::vector<u8> buffer(RUN_BLOCKS * SECTOR);
  u32 lba = 0;
  for (auto _ : state)
  {
    for (u32 i = 0; i < RUN_BLOCKS; i++)
      disk.ReadSector(lba + i, &buffer[i * SECTOR]);
    benchmark::DoNotOptimize(buffer.data());
    lba = (lba + RUN_BLOCKS) % BLOCKS;
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * RUN_BLOCKS * SECTOR);
}
BENCHMARK(BM_HardDiskReadSectors);

// With the address as a template parameter, both registers go through identical code and differ
// only in the handler they reach. The lookup is repeated for each read and so is part of the
// figure.
template<u32 Address>
void BM_RegisterRead(benchmark::State& state)
{
  GetMachine();
  const Bus::MemoryHandlerTable table = Bus::GetMemoryHandlers(false);
  u32 sum = 0;
  for (auto _ : state)
  {
    for (u32 i = 0; i < ACCESS_COUNT; i++)
      sum += Bus::GetReadHandler(table, Bus::MemoryAccessSize::Byte, Address)(Address);
    CPU::g_state.pending_ticks = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * ACCESS_COUNT);
}
BENCHMARK(BM_RegisterRead<SCSI_STATUS>)->Name("BM_ScsiStatusReadThroughEXP1");
BENCHMARK(BM_RegisterRead<I_STAT>)->Name("BM_ConsoleIORegisterRead");

} // namespace

BENCHMARK_MAIN();
