// Hard-disk CHDs for the drive tests: every sector carries its LBA, so a read shows where it came from.
#pragma once

#include "core/cpu/cpu_core.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/state_wrapper.h"
#include "common/types.h"

#include "support/chd_writer.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace DriveTest {

inline constexpr u32 SECTOR = 512;

// Byte j of sector lba; bytes 0-3 hold the LBA.
inline u8 SectorByte(u32 lba, u32 j)
{
  if (j < 4)
    return static_cast<u8>(lba >> (8 * j));
  return static_cast<u8>((lba * 7 + j / 16) ^ (j & 0x0F));
}

inline std::vector<u8> SectorData(u32 lba)
{
  std::vector<u8> sector(SECTOR);
  for (u32 j = 0; j < SECTOR; j++)
    sector[j] = SectorByte(lba, j);
  return sector;
}

struct DiskSpec
{
  u32 blocks = 60;
  std::string geometry = "CYLS:10,HEADS:2,SECS:3,BPS:512";
  u32 codec = TestSupport::ChdTag("zlib");
  u32 hunkbytes = 4096;
  u32 unitbytes = SECTOR;
  const TestSupport::ChdParent* parent = nullptr;
  bool with_geometry = true;
  std::vector<TestSupport::ChdMetadata> extra = {}; // items after the geometry
};

inline std::vector<u8> DiskData(u32 blocks)
{
  std::vector<u8> data(static_cast<size_t>(blocks) * SECTOR);
  for (u32 lba = 0; lba < blocks; lba++)
    for (u32 j = 0; j < SECTOR; j++)
      data[static_cast<size_t>(lba) * SECTOR + j] = SectorByte(lba, j);
  return data;
}

inline TestSupport::ChdImage MakeDisk(const DiskSpec& spec)
{
  TestSupport::ChdOptions options;
  options.codecs = {spec.codec, 0, 0, 0};
  options.hunkbytes = spec.hunkbytes;
  options.unitbytes = spec.unitbytes;
  options.parent = spec.parent;
  std::vector<TestSupport::ChdMetadata> metadata;
  if (spec.with_geometry)
    metadata.push_back(TestSupport::ChdMetadata::Text(TestSupport::ChdTag("GDDD"), spec.geometry));
  metadata.insert(metadata.end(), spec.extra.begin(), spec.extra.end());
  return TestSupport::WriteChd(options, DiskData(spec.blocks), metadata);
}

// Blocks [lba, lba + count) of a disk of the given size.
inline std::vector<u8> DiskBlocks(u32 blocks, u32 lba, u32 count)
{
  const std::vector<u8> all = DiskData(blocks);
  return std::vector<u8>(all.begin() + lba * SECTOR, all.begin() + (lba + count) * SECTOR);
}

// Where a version-5 compressed image stores its first hunk: after the header and the metadata items.
inline size_t FirstHunkOffset(const DiskSpec& spec)
{
  size_t offset = 124;
  if (spec.with_geometry)
    offset += 16 + spec.geometry.size() + 1;
  for (const TestSupport::ChdMetadata& item : spec.extra)
    offset += 16 + item.data.size();
  return offset;
}

inline std::string WriteDisk(const std::string& path, const DiskSpec& spec)
{
  const TestSupport::ChdImage image = MakeDisk(spec);
  FileSystem::WriteBinaryFile(path.c_str(), image.file.data(), image.file.size(), nullptr);
  return path;
}

// hdparm's report on 256 IDENTIFY words, handed over as the kernel prints them; `path` is a scratch file.
template<typename WordFunction>
std::string DecodeIdentifyWithHdparm(const std::string& path, WordFunction&& word)
{
  std::string text;
  for (u32 w = 0; w < 256; w++)
    text += fmt::format("{:04x}{}", word(w), (w % 8 == 7) ? "\n" : " ");
  if (!FileSystem::WriteStringToFile(path.c_str(), text, nullptr))
    return {};
  std::FILE* pipe = popen(fmt::format("{} --Istdin < '{}'", HDPARM_PATH, path).c_str(), "r");
  if (!pipe)
    return {};
  std::string report;
  char chunk[4096];
  while (const size_t n = std::fread(chunk, 1, sizeof(chunk), pipe))
    report.append(chunk, n);
  pclose(pipe);
  return report;
}

// Bytes a section marker takes in a state; the drives' fields follow it.
inline u32 MarkerSize(const char* marker)
{
  u8 scratch[64];
  StateWrapper sw(scratch, sizeof(scratch), StateWrapper::Mode::Write, 1);
  sw.DoMarker(marker);
  return static_cast<u32>(sw.GetPosition());
}

// Fresh scheduler, interrupt and DMA controllers, and Dev-level logging, for the drives' lines.
class DriveFixture : public ::testing::Test
{
protected:
  static constexpr u32 IRQ10 = 1u << 10;

  void SetUp() override
  {
    m_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Dev);
    CPU::g_state = {};
    TimingEvents::Reset();
    InterruptController::Reset();
    DMA::Reset();
  }
  void TearDown() override
  {
    DMA::Reset();
    Log::SetLogLevel(m_level);
  }

  std::string Write(const DiskSpec& spec, const std::string& name = "disk.chd")
  {
    return WriteDisk(m_dir.File(name), spec);
  }

  static bool IRQLine() { return (InterruptController::GetLineState() & IRQ10) != 0; }
  static bool DMARequest() { return DMA::GetRequest(DMA::Channel::PIO); }
  // Rising edges of IRQ10 since the last call.
  static u32 TakeInterrupts()
  {
    const u32 raised = (InterruptController::GetStatus() & IRQ10) ? 1 : 0;
    InterruptController::WriteRegister(0, ~IRQ10);
    return raised;
  }

  TestSupport::TempDir m_dir;

private:
  LOGLEVEL m_level = LOGLEVEL::None;
};

// One ATA drive's entry points and task-file offsets.
struct ATADriveEntry
{
  bool (*initialize)(std::string_view chd_path, Error* error);
  void (*shutdown)();
  u32 (*read)(u32 size, u32 offset);
  void (*write)(u32 size, u32 offset, u32 value);
  void (*dma_read)(u32* words, u32 word_count);
  u32 sector_count, sector_number, cylinder_low, cylinder_high, drive_head, command, alternate_status;
};

// A drive initialised on a disk of the given geometry, driven through its registers.
class ATADriveFixture : public DriveFixture
{
protected:
  ATADriveFixture(const ATADriveEntry& drive, DiskSpec spec) : m_drive(drive), m_spec(std::move(spec)) {}

  void SetUp() override
  {
    DriveFixture::SetUp();
    m_path = Write(m_spec);
    Error error;
    ASSERT_TRUE(m_drive.initialize(m_path, &error)) << error.GetDescription();
  }
  void TearDown() override
  {
    m_drive.shutdown();
    DriveFixture::TearDown();
  }

  void Set(u32 offset, u32 value) const { m_drive.write(1, offset, value); }
  u32 Get(u32 offset) const { return m_drive.read(1, offset); }
  u8 Status() const { return static_cast<u8>(Get(m_drive.command)); }
  u8 AlternateStatus() const { return static_cast<u8>(Get(m_drive.alternate_status)); }

  // A command with an LBA-form address.
  void CommandLBA(u8 command, u32 lba, u8 count) const
  {
    Set(m_drive.sector_number, lba & 0xFF);
    Set(m_drive.cylinder_low, (lba >> 8) & 0xFF);
    Set(m_drive.cylinder_high, (lba >> 16) & 0xFF);
    Set(m_drive.drive_head, 0xE0 | ((lba >> 24) & 0x0F));
    Set(m_drive.sector_count, count);
    Set(m_drive.command, command);
  }

  std::vector<u8> ReadSectorDMA() const
  {
    u32 words[SECTOR / 4];
    m_drive.dma_read(words, SECTOR / 4);
    const u8* bytes = reinterpret_cast<const u8*>(words);
    return std::vector<u8>(bytes, bytes + SECTOR);
  }

  const ATADriveEntry& m_drive;
  const DiskSpec m_spec;
  std::string m_path;
};

} // namespace DriveTest
