// ECM images: a raw image whose data sectors were stored without sync, header, EDC and ECC,
// rebuilt here on reading.
#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include "util/cd_sector.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <map>

LOG_CHANNEL(CDImageEcm);

namespace {

enum class ChunkKind : u8
{
  Raw = 0,
  Mode1Sector = 1,
  Mode2Form1Sector = 2,
  Mode2Form2Sector = 3,
};

struct ChunkRecord
{
  u32 file_offset;
  u32 stored_length; // decoded bytes of the piece
  ChunkKind type;
};

constexpr u32 STORED_SIZE[4] = {1, 2051, 2052, 2328};
constexpr u32 DECODED_SIZE[4] = {1, 2352, 2336, 2336};
// The chunk map's keys and offsets are 32-bit.
constexpr u64 MAX_OFFSET = UINT32_MAX;

class CDImageEcm final : public CDImage
{
public:
  ~CDImageEcm() override;

  bool Open(const char* path, Error* error);
  bool Parse(std::FILE* fp, const char* path, Error* error);

  bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) override;
  s64 GetSizeOnDisk() const override;

private:
  bool Fail(Error* error, std::string message);
  bool DecodePiece(const ChunkRecord& record, u8* out);

  std::FILE* m_fp = nullptr;
  std::map<u32, ChunkRecord> m_chunks;
  std::vector<u8> m_buffer;
  u32 m_buffer_origin = 0;
};

CDImageEcm::~CDImageEcm()
{
  if (m_fp)
    std::fclose(m_fp);
}

bool CDImageEcm::Fail(Error* error, std::string message)
{
  ERROR_LOG("{}", message);
  Error::SetStringIfPresent(error, std::move(message));
  return false;
}

bool CDImageEcm::Open(const char* path, Error* error)
{
  std::FILE* fp = FileSystem::OpenSharedCFile(path, "rb", FileSystem::FileShareMode::DenyWrite, error);
  if (!fp)
  {
    Error::AddPrefixFmt(error, "Failed to open binfile '{}': ", Path::GetFileName(path));
    return false;
  }
  return Parse(fp, path, error);
}

bool CDImageEcm::Parse(std::FILE* fp, const char* path, Error* error)
{
  m_filename = path;
  m_fp = fp;

  s64 file_size = -1;
  if (fseeko(m_fp, 0, SEEK_END) == 0)
    file_size = ftello(m_fp);
  if (file_size <= 0 || fseeko(m_fp, 0, SEEK_SET) != 0)
  {
    const int err = (file_size == 0) ? 0 : errno;
    ERROR_LOG("Get file size failed: errno {}", err);
    Error::SetErrno(error, "", err);
    return false;
  }

  u8 magic[4];
  if (std::fread(magic, sizeof(magic), 1, m_fp) != 1 || std::memcmp(magic, "ECM\0", 4) != 0)
    return Fail(error, "Failed to read/invalid header");

  u64 pos = 4;
  u64 total = 0;
  for (;;)
  {
    int byte = std::fgetc(m_fp);
    if (byte == EOF)
      return Fail(error, fmt::format("Unexpected EOF after {} chunks", m_chunks.size()));
    pos++;
    const u32 type = static_cast<u32>(byte) & 3;
    u32 count = (static_cast<u32>(byte) >> 2) & 0x1F;
    bool continued = false;
    for (u32 shift = 5; byte & 0x80; shift += 7)
    {
      byte = std::fgetc(m_fp);
      if (byte == EOF)
        return Fail(error, fmt::format("Unexpected EOF after {} chunks", m_chunks.size()));
      pos++;
      continued = true;
      if (shift < 32)
        count |= (static_cast<u32>(byte) & 0x7F) << shift;
      if (shift >= 26)
        break;
    }
    if (continued && count == 0xFFFFFFFFu)
      break;
    if (count + 1ull >= 0x80000000ull)
      return Fail(error, fmt::format("Corrupted header after {} chunks", m_chunks.size()));

    const u64 units = count + 1ull;
    const auto insert = [&](u32 decoded, u32 stored, ChunkKind kind) {
      if (total > MAX_OFFSET - decoded || pos > MAX_OFFSET)
        return Fail(error, fmt::format("Image is larger than 4 GiB after {} chunks", m_chunks.size()));
      m_chunks.emplace(static_cast<u32>(total), ChunkRecord{static_cast<u32>(pos), decoded, kind});
      total += decoded;
      pos += stored;
      if (pos > static_cast<u64>(file_size))
        return Fail(error, fmt::format("Out of file bounds after {} chunks", m_chunks.size()));
      return true;
    };

    if (type == 0)
    {
      for (u64 remaining = units; remaining > 0;)
      {
        const u32 piece = static_cast<u32>(std::min<u64>(remaining, RAW_SECTOR_SIZE));
        if (!insert(piece, piece, ChunkKind::Raw))
          return false;
        remaining -= piece;
      }
    }
    else
    {
      for (u64 i = 0; i < units; i++)
      {
        if (!insert(DECODED_SIZE[type], STORED_SIZE[type], static_cast<ChunkKind>(type)))
          return false;
      }
    }

    if (fseeko(m_fp, static_cast<off_t>(pos), SEEK_SET) != 0)
      return Fail(error, fmt::format("Failed to seek to offset {} after {} chunks", pos, m_chunks.size()));
  }

  if (m_chunks.empty())
    return Fail(error, fmt::format("No data in image '{}'", path));

  const u32 sectors = static_cast<u32>(total / RAW_SECTOR_SIZE);
  if (total % RAW_SECTOR_SIZE != 0)
    WARNING_LOG("ECM image is misaligned with offset {}", total);
  if (sectors == 0)
    return false;

  m_lba_count = sectors;
  SetSingleTrackLayout(sectors);
  m_buffer.reserve(RAW_SECTOR_SIZE * 2);
  return SeekToTrackMSF(1, Position{0, 0, 0});
}

bool CDImageEcm::DecodePiece(const ChunkRecord& record, u8* out)
{
  if (fseeko(m_fp, record.file_offset, SEEK_SET) != 0)
    return false;
  if (record.type == ChunkKind::Raw)
    return std::fread(out, record.stored_length, 1, m_fp) == 1;

  u8 sector[RAW_SECTOR_SIZE] = {};
  CDSector::WriteSync(sector);
  switch (record.type)
  {
    case ChunkKind::Mode1Sector:
      sector[15] = 1;
      if (std::fread(sector + 12, 3, 1, m_fp) != 1 || std::fread(sector + 16, 2048, 1, m_fp) != 1)
        return false;
      {
        const u32 edc = CDSector::ComputeEDC(sector, CDSector::MODE1_EDC_OFFSET);
        for (u32 i = 0; i < 4; i++)
          sector[CDSector::MODE1_EDC_OFFSET + i] = static_cast<u8>(edc >> (8 * i));
      }
      CDSector::GenerateECC(sector);
      std::memcpy(out, sector, RAW_SECTOR_SIZE);
      return true;

    case ChunkKind::Mode2Form1Sector:
    case ChunkKind::Mode2Form2Sector:
    {
      const bool form2 = (record.type == ChunkKind::Mode2Form2Sector);
      sector[15] = 2;
      if (std::fread(sector + 20, form2 ? 2328 : 2052, 1, m_fp) != 1)
        return false;
      std::memcpy(sector + 16, sector + 20, 4);
      const u32 edc_offset = form2 ? CDSector::MODE2_FORM2_EDC_OFFSET : CDSector::MODE2_FORM1_EDC_OFFSET;
      const u32 edc = CDSector::ComputeEDC(sector + 16, edc_offset - 16);
      for (u32 i = 0; i < 4; i++)
        sector[edc_offset + i] = static_cast<u8>(edc >> (8 * i));
      if (!form2)
        CDSector::GenerateECC(sector);
      std::memcpy(out, sector + 16, RAW_SECTOR_SIZE - 16);
      return true;
    }

    default:
      return false;
  }
}

bool CDImageEcm::ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index)
{
  const u64 sector_origin = static_cast<u64>(lba_in_index) * index.file_sector_size + index.file_offset;
  if (sector_origin + RAW_SECTOR_SIZE > MAX_OFFSET)
    return false;
  const u32 origin = static_cast<u32>(sector_origin);

  if (!(origin >= m_buffer_origin && origin + RAW_SECTOR_SIZE <= m_buffer_origin + m_buffer.size()))
  {
    auto it = m_chunks.upper_bound(origin);
    if (it == m_chunks.begin())
      return false;
    --it;

    m_buffer_origin = it->first;
    m_buffer.clear();
    const size_t needed = RAW_SECTOR_SIZE + (origin - m_buffer_origin);
    while (m_buffer.size() < needed)
    {
      if (it == m_chunks.end())
      {
        m_buffer.clear();
        return false;
      }
      const size_t start = m_buffer.size();
      m_buffer.resize(start + it->second.stored_length);
      if (!DecodePiece(it->second, &m_buffer[start]))
      {
        m_buffer.clear();
        return false;
      }
      ++it;
    }
  }

  std::memcpy(buffer, &m_buffer[origin - m_buffer_origin], RAW_SECTOR_SIZE);
  return true;
}

s64 CDImageEcm::GetSizeOnDisk() const
{
  return FileSystem::FSize64(m_fp, nullptr);
}

} // namespace

std::unique_ptr<CDImage> CDImage::OpenEcmImage(std::FILE* fp, const char* path, Error* error)
{
  auto image = std::make_unique<CDImageEcm>();
  if (!image->Parse(fp, path, error))
    return {};
  return image;
}

std::unique_ptr<CDImage> CDImage::OpenEcmImage(const char* path, Error* error)
{
  auto image = std::make_unique<CDImageEcm>();
  if (!image->Open(path, error))
    return {};
  return image;
}
