// The arcade hard-disk CHD: the "GDDD" geometry, the hunks and sectors behind it and the overlay
// of written sectors that save states carry. The first byte: bit 0 clear, the rest is a 16-bit
// little-endian length, that many bytes of a saved overlay, then the CHD file itself; set, the rest
// is a geometry text up to a NUL byte, a byte choosing the hunk size and codec, the overlay as
// before, and the disk's sectors, which the target writes as a CHD of its own. A disk that opens
// is read (sectors spread over it, its metadata), written at both ends, and loaded with the overlay:
// a refused load leaves the overlay as it was, an accepted one reads back as it was saved.
#include "core/arcade/arcade_chd_hard_disk.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include "support/chd_writer.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using TestSupport::ChdTag;
constexpr u32 SECTOR = ArcadeCHDHardDisk::SECTOR_SIZE;
constexpr u8 STRUCTURED = 1;
constexpr u32 MOST_SECTORS_READ = 64;
constexpr u32 MOST_BUILT_SECTORS = 128;
constexpr u32 STATE_VERSION = 1;
constexpr std::array<u32, 4> HUNK_SIZES = {SECTOR, 2 * SECTOR, 4096, 8 * 4096};
constexpr std::array<u32, 4> CODECS = {0, ChdTag("zlib"), ChdTag("zstd"), ChdTag("lzma")};

const TestSupport::TempDir& Folder()
{
  static const auto folder = std::make_unique<TestSupport::TempDir>();
  return *folder;
}

u16 Get16(std::span<const u8> bytes)
{
  return bytes.size() < 2 ? 0 : static_cast<u16>(bytes[0] | (bytes[1] << 8));
}

// The overlay as a save state holds it: its count, then each sector with its LBA.
std::vector<u8> SaveOverlay(ArcadeCHDHardDisk& disk, size_t sectors)
{
  std::vector<u8> state(4 + (4 + SECTOR) * sectors);
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, STATE_VERSION);
  if (!disk.DoState(sw))
    std::abort();
  state.resize(static_cast<size_t>(sw.GetPosition()));
  return state;
}

void Exercise(ArcadeCHDHardDisk& disk, std::span<const u8> overlay)
{
  const ArcadeCHDHardDisk::Geometry geometry = disk.GetGeometry();
  const u32 blocks = disk.GetBlockCount();
  if (blocks == 0 || u64{geometry.cylinders} * geometry.heads * geometry.sectors != blocks ||
      geometry.bytes_per_sector != SECTOR)
  {
    std::abort();
  }
  std::array<u8, SECTOR> sector;
  const u32 step = std::max<u32>(1, blocks / MOST_SECTORS_READ);
  for (u32 lba = 0; lba < blocks; lba += step)
    disk.ReadSector(lba, sector.data());
  if (disk.ReadSector(blocks, sector.data()))
    std::abort();
  std::vector<u8> metadata;
  disk.ReadMetadata(ChdTag("GDDD"), 0, &metadata);
  disk.ReadMetadata(ChdTag("GDDD"), 1, &metadata);

  // Written sectors read back whatever the image holds.
  sector.fill(0xA5);
  std::array<u8, SECTOR> read;
  for (const u32 lba : {0u, blocks - 1})
  {
    if (!disk.WriteSector(lba, sector.data()) || !disk.ReadSector(lba, read.data()) || read != sector)
      std::abort();
  }

  // An overlay loaded from the input holds no more sectors than the input holds.
  const size_t most = 2 + overlay.size() / (4 + SECTOR);
  const std::vector<u8> before = SaveOverlay(disk, most);
  std::vector<u8> loaded(overlay.begin(), overlay.end());
  StateWrapper sw(loaded.data(), loaded.size(), StateWrapper::Mode::Read, STATE_VERSION);
  if (!disk.DoState(sw))
  {
    if (SaveOverlay(disk, most) != before)
      std::abort();
    return;
  }
  std::vector<u8> saved = SaveOverlay(disk, most);
  StateWrapper again(saved.data(), saved.size(), StateWrapper::Mode::Read, STATE_VERSION);
  if (!disk.DoState(again) || SaveOverlay(disk, most) != saved)
    std::abort();
}

// A CHD of the input's geometry text and sectors.
std::vector<u8> BuildDisk(std::span<const u8> input, std::span<const u8>* overlay)
{
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  const size_t end = std::min(text.find('\0'), text.size());
  const std::string geometry(text.substr(0, end));
  std::span<const u8> rest = input.subspan(std::min(end + 1, input.size()));
  const u8 choice = rest.empty() ? 0 : rest[0];
  rest = rest.subspan(rest.empty() ? 0 : 1);
  const size_t overlay_size = std::min<size_t>(Get16(rest), rest.size() - std::min<size_t>(2, rest.size()));
  rest = rest.subspan(std::min<size_t>(2, rest.size()));
  *overlay = rest.first(overlay_size);
  rest = rest.subspan(overlay_size);

  const size_t sectors = std::clamp<size_t>((rest.size() + SECTOR - 1) / SECTOR, 1, MOST_BUILT_SECTORS);
  std::vector<u8> data(sectors * SECTOR, 0);
  std::copy_n(rest.begin(), std::min(rest.size(), data.size()), data.begin());
  TestSupport::ChdOptions options;
  options.version = 5;
  options.codecs = {CODECS[(choice >> 2) % CODECS.size()], 0, 0, 0};
  options.hunkbytes = HUNK_SIZES[choice % HUNK_SIZES.size()];
  options.unitbytes = SECTOR;
  options.compressed_map = (choice & 0x10) == 0;
  return TestSupport::WriteChd(options, data, {TestSupport::ChdMetadata::Text(ChdTag("GDDD"), geometry)}).file;
}

std::vector<u8> Seed(u8 mode, std::string_view head, std::span<const u8> tail)
{
  std::vector<u8> seed = {mode};
  seed.insert(seed.end(), head.begin(), head.end());
  seed.insert(seed.end(), tail.begin(), tail.end());
  return seed;
}

void WriteSeeds(const std::string& folder)
{
  FileSystem::CreateDirectory(folder.c_str(), true, nullptr);
  // An overlay of one sector (count, LBA, bytes).
  constexpr u32 OVERLAY_SIZE = 4 + 4 + SECTOR;
  std::vector<u8> overlay = {static_cast<u8>(OVERLAY_SIZE), static_cast<u8>(OVERLAY_SIZE >> 8), 1, 0, 0, 0, 3, 0, 0, 0};
  overlay.resize(overlay.size() + SECTOR, 0x5A);
  std::vector<u8> sectors(12 * SECTOR);
  for (size_t i = 0; i < sectors.size(); i++)
    sectors[i] = static_cast<u8>(i * 7 + i / SECTOR);

  std::vector<std::pair<std::string, std::vector<u8>>> seeds;
  for (const u8 choice : {0x00, 0x05, 0x0A, 0x13})
  {
    std::vector<u8> tail = {choice};
    tail.insert(tail.end(), overlay.begin(), overlay.end());
    tail.insert(tail.end(), sectors.begin(), sectors.end());
    seeds.emplace_back("built_" + std::to_string(choice),
                       Seed(STRUCTURED, std::string_view("CYLS:2,HEADS:3,SECS:2,BPS:512\0", 30), tail));
  }
  for (const u32 version : {3u, 4u, 5u})
  {
    TestSupport::ChdOptions options;
    options.version = version;
    options.codecs = {ChdTag("zlib"), 0, 0, 0};
    options.hunkbytes = 2048;
    options.unitbytes = SECTOR;
    options.compressed_map = false; // v5: the raw map, which no checksum covers
    const std::vector<u8> file =
      TestSupport::WriteChd(options, sectors,
                            {TestSupport::ChdMetadata::Text(ChdTag("GDDD"), "CYLS:3,HEADS:2,SECS:2,BPS:512")})
        .file;
    std::vector<u8> tail = overlay;
    tail.insert(tail.end(), file.begin(), file.end());
    seeds.emplace_back("chd_v" + std::to_string(version), Seed(0, {}, tail));
  }
  for (const auto& [name, bytes] : seeds)
    FileSystem::WriteBinaryFile((folder + "/" + name).c_str(), bytes.data(), bytes.size(), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  const std::span<const u8> input(data + 1, size - 1);
  std::span<const u8> overlay;
  std::vector<u8> file;
  if (data[0] & STRUCTURED)
  {
    file = BuildDisk(input, &overlay);
  }
  else
  {
    const size_t overlay_size = std::min<size_t>(Get16(input), input.size() - std::min<size_t>(2, input.size()));
    overlay = input.subspan(std::min<size_t>(2, input.size()), overlay_size);
    const std::span<const u8> chd = input.subspan(std::min<size_t>(2, input.size()) + overlay_size);
    file.assign(chd.begin(), chd.end());
  }

  const std::string path = Folder().File("disk.chd");
  if (!FileSystem::WriteBinaryFile(path.c_str(), file.data(), file.size(), nullptr))
    std::abort();
  static ArcadeCHDHardDisk disk;
  Error error;
  if (!disk.Open(path.c_str(), &error))
  {
    if (error.GetDescription().empty() || disk.IsOpen())
      std::abort();
    return 0;
  }
  Exercise(disk, overlay);
  disk.Close();
  return 0;
}
