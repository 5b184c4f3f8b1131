// The System 10 ATAPI CD-ROM drive: a 64-sector READ (10) drained by DMA through the board's
// channel 5 source against 64 raw sector reads of the same image.
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade/namco_system10/namco_system10_nand.h"
#include "core/arcade_boards.h"
#include "core/cdrom/cd_image.h"

#include "common/file_system.h"
#include "common/log.h"

#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr u32 DISC_SECTORS = 2000;
constexpr u32 READ_SECTORS = 64;
constexpr u32 DATA = 2048;
constexpr u32 EXP3_ATAPI = 0x1C0000;

// A cue sheet with one MODE1/2048 track of patterned sectors.
const std::string& DiscPath()
{
  // Declared before the path because the path's initializer writes into it; statics are destroyed
  // in reverse order, so it also outlives the path.
  static TestSupport::TempDir dir;
  static const std::string path = [] {
    std::vector<u8> data(static_cast<size_t>(DISC_SECTORS) * DATA);
    // The shifted term adds the sector number, so neighbouring sectors differ: sector 0 starts
    // with 0 and sector 1 with 1.
    for (size_t i = 0; i < data.size(); i++)
      data[i] = static_cast<u8>(i * 7 + (i >> 11));
    FileSystem::WriteBinaryFile(dir.File("disc.iso").c_str(), data.data(), data.size(), nullptr);
    const std::string sheet = "FILE \"disc.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    FileSystem::WriteStringToFile(dir.File("disc.cue").c_str(), sheet, nullptr);
    return dir.File("disc.cue");
  }();
  return path;
}

void SetRegister(u32 index, u32 value)
{
  NamcoSystem10::WriteEXP3(2, EXP3_ATAPI + index * 2, value);
}

u32 GetRegister(u32 index)
{
  u32 value = 0;
  NamcoSystem10::ReadEXP3(2, EXP3_ATAPI + index * 2, &value);
  return value;
}

// Features (1 for DMA) and the byte count limit, 0x0800 = 2048, have to be in place before 0xA0,
// the PACKET command. Only after it does the data register take the 12 packet bytes, as six
// halfwords with the first byte low: 0x28, 0x00 goes out as 0x0028.
void SendPacket(const std::array<u8, 12>& packet, bool dma)
{
  SetRegister(1, dma ? 1 : 0);
  SetRegister(4, 0x00);
  SetRegister(5, 0x08);
  SetRegister(7, 0xA0);
  for (u32 i = 0; i < packet.size(); i += 2)
    SetRegister(0, packet[i] | (packet[i + 1] << 8));
}

void BM_ATAPIRead10ByDMA(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  Arcade::Namco::System10MEMNContent content;
  content.set_name = "bench";
  for (int i = 0; i < 2; i++)
    content.nand_images.emplace_back(NamcoSystem10::NANDDevice::SMALL_IMAGE_SIZE, u8{0xFF});
  content.cdrom_path = DiscPath();
  if (!NamcoSystem10::InitializeMemN(std::move(content), nullptr))
  {
    state.SkipWithError("runtime failed");
    return;
  }
  SendPacket({0x00}, false); // the unit attention after power-on
  // Reading the status register acknowledges the command's interrupt, as after each read below.
  GetRegister(7);

  std::vector<u32> words(READ_SECTORS * DATA / 4);
  u32 lba = 0;
  for (auto _ : state)
  {
    // READ (10) takes its address and length high byte first. Block 1920 is sent as 0x07, 0x80;
    // the two upper address bytes stay 0 because the disc has only 2000 sectors.
    SendPacket({0x28, 0, 0, 0, static_cast<u8>(lba >> 8), static_cast<u8>(lba), 0, 0, READ_SECTORS}, true);
    if (!NamcoSystem10::DMAReadEXP1(words.data(), static_cast<u32>(words.size())))
      state.SkipWithError("DMA not served");
    GetRegister(7);
    // Wrapping at 1936 keeps the whole read on the disc: the highest possible start, 1935, ends at
    // sector 1998. After 1920 comes 1984 % 1936 = 48, so later rounds start at other offsets.
    lba = (lba + READ_SECTORS) % (DISC_SECTORS - READ_SECTORS);
    benchmark::DoNotOptimize(words.data());
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * READ_SECTORS * DATA);
  NamcoSystem10::SavePersistence();
}
BENCHMARK(BM_ATAPIRead10ByDMA);

void BM_CDImageReadRawSector64(benchmark::State& state)
{
  std::unique_ptr<CDImage> image = CDImage::Open(DiscPath().c_str(), false, nullptr);
  if (!image)
  {
    state.SkipWithError("image failed");
    return;
  }
  std::array<u8, CDImage::RAW_SECTOR_SIZE> sector;
  u32 lba = 0;
  for (auto _ : state)
  {
    // Image positions count the pregap, while the drive's block addresses start after it.
    image->Seek(lba + CDImage::PREGAP_SECTOR_COUNT);
    for (u32 i = 0; i < READ_SECTORS; i++)
      image->ReadRawSector(sector.data(), nullptr);
    lba = (lba + READ_SECTORS) % (DISC_SECTORS - READ_SECTORS);
    benchmark::DoNotOptimize(sector.data());
  }
  // Counts 2048 bytes per sector, not the raw size, so the rate compares directly with the DMA
  // benchmark.
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * READ_SECTORS * DATA);
}
BENCHMARK(BM_CDImageReadRawSector64);

} // namespace

BENCHMARK_MAIN();
