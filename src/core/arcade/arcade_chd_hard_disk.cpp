/*
 * Serves 512-byte sectors from a hard-disk image by decoding one hunk at a time into a buffer and
 * keeping written sectors in a map keyed by sector number. Open checks the header, the geometry
 * text and their agreement before it builds the Disk, so the other methods need to test only for a
 * null pointer and a range. ReadSector tries the map and then goes through LoadHunk, while
 * WriteSector touches the map alone. The functions at the end share one instance across the
 * process.
 */
#include "core/arcade/arcade_chd_hard_disk.h"

#include "util/chd_file.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

LOG_CHANNEL(ArcadeCHDHardDisk);

namespace {

using Sector = std::array<u8, ArcadeCHDHardDisk::SECTOR_SIZE>;
using Overlay = std::unordered_map<u32, Sector>;

constexpr u32 GEOMETRY_TAG = CHDMakeTag('G', 'D', 'D', 'D');
constexpr u32 GEOMETRY_TEXT_SIZE = 256;

// The four geometry fields of a "GDDD" text; false unless all four are read and positive.
bool ParseGeometry(const char* text, ArcadeCHDHardDisk::Geometry* geometry)
{
  int cylinders = 0, heads = 0, sectors = 0, bps = 0;
  // The text has to match in this order: "CYLS:1000,HEADS:4,SECS:32,BPS:512" converts four fields,
  // and without the BPS part the result is 3 and the text is refused. Reading signed values lets a
  // negative number be caught before the casts to u32.
  if (std::sscanf(text, "CYLS:%d,HEADS:%d,SECS:%d,BPS:%d", &cylinders, &heads, &sectors, &bps) != 4 ||
      cylinders <= 0 || heads <= 0 || sectors <= 0 || bps <= 0)
  {
    return false;
  }
  *geometry = {static_cast<u32>(cylinders), static_cast<u32>(heads), static_cast<u32>(sectors), static_cast<u32>(bps)};
  return true;
}

// GetPath returns a reference, so the closed case needs a string that outlives the call.
const std::string s_empty_path;

} // namespace

// Everything that belongs to one open image. A null m_disk is what closed means, so resetting that
// pointer drops the reader, the buffer, the overlay and the counter together.
struct ArcadeCHDHardDisk::Disk
{
  std::unique_ptr<CHDFile> chd;
  std::string path;
  Geometry geometry;
  u32 block_count = 0;
  u32 hunk_bytes = 0;
  u32 hunk_count = 0;
  std::vector<u8> hunk_buffer;
  // NO_HUNK marks the buffer as holding nothing usable. It cannot match a requested hunk, because
  // LoadHunk first demands an index below hunk_count, which is itself at most 0xFFFFFFFF.
  u32 cached_hunk = NO_HUNK;
  u32 hunk_reads = 0;
  Overlay overlay;
};

ArcadeCHDHardDisk::ArcadeCHDHardDisk() = default;

ArcadeCHDHardDisk::~ArcadeCHDHardDisk()
{
  Close();
}

bool ArcadeCHDHardDisk::Open(const char* path, Error* error)
{
  Close();

  std::FILE* fp = FileSystem::OpenSharedCFile(path, "rb", FileSystem::FileShareMode::DenyWrite, error);
  if (!fp)
    return false;

  const std::string_view name = Path::GetFileName(path);
  // The reader takes the file as a stream of its own callbacks and closes it once open.
  std::unique_ptr<CHDFile> chd;
  const CHDError open_error = CHDFile::Open(fp, nullptr, &chd);
  if (open_error != CHDError::None)
  {
    // When opening fails the stream is still this function's to close.
    std::fclose(fp);
    Error::SetStringFmt(error, "Failed to open arcade hard-disk CHD '{}': {}", name, CHDErrorString(open_error));
    return false;
  }

  const CHDHeader& header = chd->GetHeader();
  // ReadSector divides by the hunk size, so a zero has to be stopped here.
  if (header.hunkbytes == 0 || header.logicalbytes == 0)
  {
    Error::SetStringFmt(error, "Arcade hard-disk CHD '{}' has an invalid header.", name);
    return false;
  }

  char text[GEOMETRY_TEXT_SIZE] = {};
  u32 text_length = 0;
  // The buffer starts zeroed and the read is offered 255 of its 256 bytes, so the text stays
  // terminated for the parser and the error message.
  const CHDError meta_error =
    chd->ReadMetadata(GEOMETRY_TAG, 0, text, GEOMETRY_TEXT_SIZE - 1, &text_length, nullptr, nullptr);
  if (meta_error != CHDError::None)
  {
    Error::SetStringFmt(error, "Arcade hard-disk CHD '{}' is missing hard-disk geometry metadata: {}", name,
                        CHDErrorString(meta_error));
    return false;
  }

  Geometry geometry;
  if (!ParseGeometry(text, &geometry))
  {
    Error::SetStringFmt(error, "Arcade hard-disk CHD '{}' has malformed geometry metadata: {}", name, text);
    return false;
  }

  // With hunks a multiple of 512 bytes, a sector never straddles two of them, and ReadSector can
  // copy it out of a single buffer.
  if (geometry.bytes_per_sector != SECTOR_SIZE || header.logicalbytes % SECTOR_SIZE != 0 ||
      header.hunkbytes % SECTOR_SIZE != 0)
  {
    Error::SetStringFmt(error,
                        "Arcade hard-disk CHD '{}' has unsupported geometry ({} cylinders, {} heads, {} sectors, {} "
                        "bytes/sector, {} bytes/hunk).",
                        name, geometry.cylinders, geometry.heads, geometry.sectors, geometry.bytes_per_sector,
                        header.hunkbytes);
    return false;
  }

  const u64 logical_blocks = header.logicalbytes / SECTOR_SIZE;
  const u64 geometry_blocks = static_cast<u64>(geometry.cylinders) * geometry.heads * geometry.sectors;
  const u32 hunk_count = header.totalhunks;
  // Geometry and header must give the same size: 1000 cylinders, 4 heads and 32 sectors make
  // 128000 blocks, which needs 65536000 logical bytes. The upper limit keeps the block count
  // within the u32 used for LBAs.
  if (logical_blocks == 0 || logical_blocks > 0xFFFFFFFFu || geometry_blocks != logical_blocks || hunk_count == 0)
  {
    Error::SetStringFmt(error,
                        "Arcade hard-disk CHD '{}' has inconsistent geometry or logical size (geometry blocks={}, "
                        "logical blocks={}, hunks={}).",
                        name, geometry_blocks, logical_blocks, hunk_count);
    return false;
  }

  auto disk = std::make_unique<Disk>();
  // The header is still read below: moving the pointer leaves the CHDFile object where it is.
  disk->chd = std::move(chd);
  disk->path = path;
  disk->geometry = geometry;
  disk->block_count = static_cast<u32>(logical_blocks);
  disk->hunk_bytes = header.hunkbytes;
  disk->hunk_count = hunk_count;
  disk->hunk_buffer.resize(header.hunkbytes);
  // Assigned only after every check has passed, so each earlier return leaves the object closed.
  m_disk = std::move(disk);

  VERBOSE_LOG("Arcade CHD hard-disk opened path='{}' cylinders={} heads={} sectors={} bytes_per_sector={} blocks={} "
              "hunk_bytes={} hunks={} sectors_per_hunk={}",
              m_disk->path, geometry.cylinders, geometry.heads, geometry.sectors, geometry.bytes_per_sector,
              m_disk->block_count, m_disk->hunk_bytes, m_disk->hunk_count, m_disk->hunk_bytes / SECTOR_SIZE);
  return true;
}

void ArcadeCHDHardDisk::Close()
{
  // Open and the destructor both call this without asking whether a disk is open, so closing twice
  // must do nothing.
  if (!m_disk)
    return;

  VERBOSE_LOG("Arcade CHD hard-disk closed path='{}' overlay_sectors={}", m_disk->path, m_disk->overlay.size());
  m_disk.reset();
}

const std::string& ArcadeCHDHardDisk::GetPath() const
{
  return m_disk ? m_disk->path : s_empty_path;
}

ArcadeCHDHardDisk::Geometry ArcadeCHDHardDisk::GetGeometry() const
{
  return m_disk ? m_disk->geometry : Geometry();
}

u32 ArcadeCHDHardDisk::GetBlockCount() const
{
  return m_disk ? m_disk->block_count : 0;
}

u32 ArcadeCHDHardDisk::GetHunkReadCount() const
{
  return m_disk ? m_disk->hunk_reads : 0;
}

bool ArcadeCHDHardDisk::ReadSector(u32 lba, u8* destination)
{
  if (!m_disk || !destination || lba >= m_disk->block_count)
    return false;

  // A written sector hides the image's copy, so it has to be looked for before any hunk is loaded.
  if (const auto it = m_disk->overlay.find(lba); it != m_disk->overlay.end())
  {
    std::memcpy(destination, it->second.data(), SECTOR_SIZE);
    return true;
  }

  // With 4096-byte hunks, LBA 9 starts at byte 4608, which is hunk 1 at offset 512. The product is
  // taken in 64 bits because LBA 8388608 already reaches 4 GiB.
  const u64 byte_offset = static_cast<u64>(lba) * SECTOR_SIZE;
  const u32 hunk = static_cast<u32>(byte_offset / m_disk->hunk_bytes);
  const u32 offset = static_cast<u32>(byte_offset % m_disk->hunk_bytes);
  if (!LoadHunk(hunk))
    return false;

  std::memcpy(destination, &m_disk->hunk_buffer[offset], SECTOR_SIZE);
  return true;
}

bool ArcadeCHDHardDisk::WriteSector(u32 lba, const u8* source)
{
  if (!m_disk || !source || lba >= m_disk->block_count)
    return false;

  // The first write to an LBA creates its entry and later ones overwrite it. The hunk buffer holds
  // image data only, so it stays valid.
  std::memcpy(m_disk->overlay[lba].data(), source, SECTOR_SIZE);
  return true;
}

bool ArcadeCHDHardDisk::LoadHunk(u32 hunk)
{
  if (!m_disk || hunk >= m_disk->hunk_count)
    return false;
  // Neighbouring sectors share a hunk: eight sequential reads from one 4096-byte hunk decode it
  // once.
  if (hunk == m_disk->cached_hunk)
    return true;

  // A failed read may leave part of a hunk in the buffer: nothing is cached until a read succeeds.
  m_disk->cached_hunk = NO_HUNK;
  // Counted before the read, so a failed attempt adds one too, while a cache hit adds nothing.
  m_disk->hunk_reads++;
  const CHDError error = m_disk->chd->ReadHunk(hunk, m_disk->hunk_buffer.data());
  if (error != CHDError::None)
  {
    ERROR_LOG("Arcade CHD hard-disk hunk read failed path='{}' hunk={} error='{}'", m_disk->path, hunk,
              CHDErrorString(error));
    return false;
  }

  m_disk->cached_hunk = hunk;
  return true;
}

bool ArcadeCHDHardDisk::ReadMetadata(u32 tag, u32 index, std::vector<u8>* data)
{
  if (!m_disk || !data)
    return false;

  u8 probe = 0;
  u32 length = 0;
  // The one-byte read serves only to learn the item's length, which then sizes the vector for the
  // real read. If it fails, data is left as it was; if the second read fails, data comes back
  // empty.
  if (m_disk->chd->ReadMetadata(tag, index, &probe, 1, &length, nullptr, nullptr) != CHDError::None)
    return false;

  data->resize(length);
  if (length == 0)
    return true;

  u32 read_length = 0;
  if (m_disk->chd->ReadMetadata(tag, index, data->data(), length, &read_length, nullptr, nullptr) != CHDError::None)
  {
    data->clear();
    return false;
  }
  data->resize(std::min(read_length, length));
  return true;
}

void ArcadeCHDHardDisk::ClearOverlay()
{
  if (!m_disk || m_disk->overlay.empty())
    return;

  VERBOSE_LOG("Arcade CHD hard-disk overlay cleared sectors={}", m_disk->overlay.size());
  m_disk->overlay.clear();
}

bool ArcadeCHDHardDisk::DoState(StateWrapper& sw)
{
  if (!m_disk)
    return false;

  if (sw.IsWriting())
  {
    std::vector<u32> lbas;
    lbas.reserve(m_disk->overlay.size());
    for (const auto& [lba, sector] : m_disk->overlay)
      lbas.push_back(lba);
    // The map has no fixed order, so sorting makes equal overlays produce equal state data.
    std::sort(lbas.begin(), lbas.end());

    u32 count = static_cast<u32>(lbas.size());
    sw.Do(&count);
    for (u32 lba : lbas)
    {
      sw.Do(&lba);
      sw.DoBytes(m_disk->overlay[lba].data(), SECTOR_SIZE);
    }
    return !sw.HasError();
  }

  u32 count = 0;
  sw.Do(&count);
  // Each LBA can be stored once at most, so a larger count is invalid and is refused before the
  // loop runs.
  if (sw.HasError() || count > m_disk->block_count)
    return false;

  // The overlay is replaced only by a load whose every entry is valid.
  Overlay loaded;
  for (u32 i = 0; i < count; i++)
  {
    u32 lba = 0;
    Sector sector;
    sw.Do(&lba);
    sw.DoBytes(sector.data(), SECTOR_SIZE);
    if (sw.HasError() || lba >= m_disk->block_count)
      return false;
    // Should an LBA appear twice in the data, the later sector wins.
    loaded[lba] = sector;
  }

  m_disk->overlay = std::move(loaded);
  return true;
}

namespace KonamiGQHDD {

ArcadeCHDHardDisk& GetDisk()
{
  // Made on first use, so it closes (and logs) before the log itself goes at exit.
  static ArcadeCHDHardDisk disk;
  return disk;
}

void Close()
{
  ArcadeCHDHardDisk& disk = GetDisk();
  if (!disk.IsOpen())
    return;

  // The path has to be logged before the disk closes, since GetPath returns an empty string
  // afterwards.
  GENERIC_LOG("KonamiGQHDD", LOGLEVEL::Verbose, "KonamiGQ.HDD closed path='{}'", disk.GetPath());
  disk.Close();
}

} // namespace KonamiGQHDD
