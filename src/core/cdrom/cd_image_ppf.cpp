// PPF patches (versions 1 to 3) laid over an open image: patched sectors are kept in memory.
#include "core/cdrom/cd_image.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <cstring>
#include <unordered_map>

// Lays a PPF patch over a parent CD image: sectors the patch touches are served from memory, the
// rest from the parent. Parse takes over the file and the parent, copies the track layout, picks a
// version reader by the magic and ends with a seek to track 1. The version readers work out where
// the records lie and pass that range to ReadRecords, which walks it and calls AddPatch. AddPatch
// copies a parent sector on first touch and writes the patch bytes over the copy, which
// ReadSectorFromIndex later looks up.
LOG_CHANNEL(CDImagePPF);

namespace {

constexpr u32 DESCRIPTION_OFFSET = 6;
constexpr u32 DESCRIPTION_LENGTH = 50;
// The description ends where the fixed header does: 6 + 50 = 56.
constexpr u32 HEADER_SIZE = 56;
constexpr u32 BLOCKCHECK_SIZE = 1024;
// Records start after the header, a 4-byte field and the block check: 56 + 4 + 1024 = 1084.
// Version 3 without a block check starts them at 56 + 4 = 60.
constexpr u32 V2_RECORDS_OFFSET = 1084;
constexpr u32 V3_SHORT_HEADER = 60;

// The function name is an argument so that the shared helpers can log under the version reader
// that called them.
#define PPF_LOG(function, level, ...) Log::WriteFormattedWithFunction(vorlax_log_channel, function, level, __VA_ARGS__)

class CDImagePPF final : public CDImage
{
public:
  ~CDImagePPF() override;

  bool Open(const char* path, std::unique_ptr<CDImage> parent);
  bool Parse(std::FILE* fp, const char* path, std::unique_ptr<CDImage> parent);

  // Subchannel Q comes from the parent unchanged, since records address just the 2352 bytes of a
  // raw sector.
  bool ReadSubChannelQ(SubChannelQ* subq, const Index& index, u32 lba_in_index) override
  {
    return m_parent->ReadSubChannelQ(subq, index, lba_in_index);
  }
  bool HasSubchannelData() const override { return m_parent->HasSubchannelData(); }
  bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) override;
  std::string GetMetadata(std::string_view type) const override { return m_parent->GetMetadata(type); }
  std::string GetSubImageMetadata(u32 index, std::string_view type) const override
  {
    return (index == 0) ? m_parent->GetSubImageMetadata(0, type) : std::string();
  }
  PrecacheResult Precache(ProgressCallback* progress) override { return m_parent->Precache(progress); }
  s64 GetSizeOnDisk() const override;

private:
  bool ReadAt(u64 offset, void* buffer, size_t size);
  bool ReadDescription(const char* function, std::string* text);
  bool ReadV1Patch();
  bool ReadV2Patch();
  bool ReadV3Patch();
  u32 ReadFileIDDiz(u32 version);
  bool ReadRecords(const char* function, u64 start, u64 area, bool long_offsets);
  bool AddPatch(u64 offset, const u8* data, u32 length);

  // Owned from the first statement of Parse on, so an early return there still gets the file
  // closed by the destructor.
  std::FILE* m_fp = nullptr;
  u64 m_patch_size = 0;
  std::unique_ptr<CDImage> m_parent;
  // Patched sectors lie end to end, 2352 bytes apiece. The map leads from a disc LBA to a byte
  // offset in this vector and not to a pointer, because growing the vector may move its storage.
  std::vector<u8> m_replacement_data;
  std::unordered_map<u32, size_t> m_replacement_map;
  u32 m_replacement_offset = 0;
};

CDImagePPF::~CDImagePPF()
{
  if (m_fp)
    std::fclose(m_fp);
}

// Succeeds when the whole block was read. fread returns 0 for a size of 0, so an empty read would
// count as a failure, and callers with a variable length test for zero first. Success leaves the
// file position right behind the block, which ReadRecords builds on.
bool CDImagePPF::ReadAt(u64 offset, void* buffer, size_t size)
{
  return fseeko(m_fp, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(buffer, size, 1, m_fp) == 1;
}

bool CDImagePPF::ReadDescription(const char* function, std::string* text)
{
  // The extra zero byte terminates a description that fills its 50 bytes.
  char description[DESCRIPTION_LENGTH + 1] = {};
  if (!ReadAt(DESCRIPTION_OFFSET, description, DESCRIPTION_LENGTH))
  {
    PPF_LOG(function, LOGLEVEL::Error, "Failed to read description");
    return false;
  }
  *text = description;
  return true;
}

bool CDImagePPF::Open(const char* path, std::unique_ptr<CDImage> parent)
{
  std::FILE* fp = FileSystem::OpenSharedCFile(path, "rb", FileSystem::FileShareMode::DenyWrite, nullptr);
  if (!fp)
  {
    ERROR_LOG("Failed to open '{}'", Path::GetFileName(path));
    return false;
  }
  return Parse(fp, path, std::move(parent));
}

// Both the file and the parent are consumed whatever the result. After a false return the parent
// is gone too, so a caller cannot fall back to the unpatched image it passed in.
bool CDImagePPF::Parse(std::FILE* fp, const char* path, std::unique_ptr<CDImage> parent)
{
  m_fp = fp;
  const s64 size = FileSystem::FSize64(m_fp, nullptr);
  m_patch_size = (size > 0) ? static_cast<u64>(size) : 0;

  u8 magic_bytes[4];
  if (!ReadAt(0, magic_bytes, sizeof(magic_bytes)))
  {
    ERROR_LOG("Failed to read magic from '{}'", Path::GetFileName(path));
    return false;
  }
  // The first file byte becomes the lowest one, so the text "PPF1" gives 0x31465050 on a host of
  // either byte order.
  const u32 magic = static_cast<u32>(magic_bytes[0]) | (static_cast<u32>(magic_bytes[1]) << 8) |
                    (static_cast<u32>(magic_bytes[2]) << 16) | (static_cast<u32>(magic_bytes[3]) << 24);

  // Patch offsets count from the first sector of a data track's body.
  m_replacement_offset = (parent->GetTrackCount() > 0 && parent->GetTrackMode(1) != TrackMode::Audio &&
                          parent->GetIndexCount() > 1) ?
                           parent->GetIndex(1).start_lba_on_disc :
                           0;
  // Name and TOC are taken before the move below empties parent. They also have to be in place
  // before a version reader runs, because AddPatch checks sectors against the index list.
  m_filename = parent->GetFileName();
  CopyTOC(parent.get());
  m_parent = std::move(parent);

  bool ok;
  u32 version;
  switch (magic)
  {
    case 0x31465050:
      version = 1;
      ok = ReadV1Patch();
      break;
    case 0x32465050:
      version = 2;
      ok = ReadV2Patch();
      break;
    case 0x33465050:
      version = 3;
      ok = ReadV3Patch();
      break;
    default:
      ERROR_LOG("Unknown PPF magic {:08X}", magic);
      return false;
  }
  if (!ok)
    return false;

  INFO_LOG("Loaded {} replacement sectors from version {} PPF", m_replacement_map.size(), version);
  return SeekToTrackMSF(1, Position{0, 0, 0});
}

// A record is an offset of 4 or 8 bytes, low byte first, then one length byte and the data; 10
// data bytes behind a 4-byte offset take 4 + 1 + 10 = 15. Room is tested as end - position, which
// cannot wrap because position stays at or below end. An empty area succeeds without a patch.
bool CDImagePPF::ReadRecords(const char* function, u64 start, u64 area, bool long_offsets)
{
  const u32 offset_size = long_offsets ? 8 : 4;
  u64 position = start;
  const u64 end = start + area;
  u8 data[256];
  while (position < end)
  {
    u8 head[9];
    if (end - position < offset_size + 1 || !ReadAt(position, head, offset_size + 1))
    {
      PPF_LOG(function, LOGLEVEL::Error, "Incomplete ppf");
      return false;
    }
    u64 offset = 0;
    for (u32 i = 0; i < offset_size; i++)
      offset |= static_cast<u64>(head[i]) << (8 * i);
    const u32 length = head[offset_size];
    position += offset_size + 1;
    // No seek is needed, as ReadAt stopped right behind the length byte. One byte gives at most
    // 255, which fits the buffer, and a zero length passes as an empty record.
    if (end - position < length || (length > 0 && std::fread(data, length, 1, m_fp) != 1))
    {
      PPF_LOG(function, LOGLEVEL::Error, "Failed to read patch data");
      return false;
    }
    position += length;
    if (!AddPatch(offset, data, length))
      return false;
  }
  return true;
}

bool CDImagePPF::ReadV1Patch()
{
  std::string description;
  if (!ReadDescription("ReadV1Patch", &description))
    return false;
  if (m_patch_size <= 55)
  {
    PPF_LOG("ReadV1Patch", LOGLEVEL::Error, "Invalid ppf file");
    return false;
  }
  if (m_patch_size == HEADER_SIZE)
    return false;
  return ReadRecords("ReadV1Patch", HEADER_SIZE, m_patch_size - HEADER_SIZE, false);
}

bool CDImagePPF::ReadV2Patch()
{
  std::string description;
  if (!ReadDescription("ReadV2Patch", &description))
    return false;
  PPF_LOG("ReadV2Patch", LOGLEVEL::Info, "Patch description: {}", description);

  const u32 diz_length = ReadFileIDDiz(2);

  u8 size_bytes[4];
  if (!ReadAt(HEADER_SIZE, size_bytes, sizeof(size_bytes)))
  {
    PPF_LOG("ReadV2Patch", LOGLEVEL::Error, "Failed to read size");
    return false;
  }
  u8 blockcheck[BLOCKCHECK_SIZE];
  if (!ReadAt(HEADER_SIZE + 4, blockcheck, sizeof(blockcheck)))
  {
    PPF_LOG("ReadV2Patch", LOGLEVEL::Error, "Failed to read blockcheck data");
    return false;
  }

  // The check bytes are compared with the image from byte 16 * 2352 + 32 = 37664 after the patch
  // origin. An unreadable sector or a mismatch is logged as a warning and the records are applied
  // all the same.
  const u32 check_lba = m_replacement_offset + 16;
  u8 sector[RAW_SECTOR_SIZE];
  if (!m_parent->Seek(check_lba) || !m_parent->ReadRawSector(sector, nullptr))
    PPF_LOG("ReadV2Patch", LOGLEVEL::Warning, "Failed to read blockcheck sector {}", check_lba);
  else if (std::memcmp(sector + 32, blockcheck, BLOCKCHECK_SIZE) != 0)
    PPF_LOG("ReadV2Patch", LOGLEVEL::Warning, "Blockcheck failed. The patch may not apply correctly.");

  if (m_patch_size <= 1083)
  {
    PPF_LOG("ReadV2Patch", LOGLEVEL::Error, "Invalid ppf file");
    return false;
  }
  u64 area = m_patch_size - V2_RECORDS_OFFSET;
  // The text block at the file's end takes 18 bytes before the text, 16 after it and a 4-byte
  // length, 38 in all. Comparing first keeps the unsigned subtraction from wrapping; an area of 0
  // fails the load.
  if (diz_length > 0)
    area = (area > diz_length + 38ull) ? area - (diz_length + 38ull) : 0;
  if (area == 0)
    return false;
  return ReadRecords("ReadV2Patch", V2_RECORDS_OFFSET, area, false);
}

bool CDImagePPF::ReadV3Patch()
{
  std::string description;
  if (!ReadDescription("ReadV3Patch", &description))
    return false;
  PPF_LOG("ReadV3Patch", LOGLEVEL::Info, "Patch description: {}", description);

  const u32 diz_length = ReadFileIDDiz(3);

  u8 flags[3];
  if (!ReadAt(HEADER_SIZE, flags, sizeof(flags)))
  {
    PPF_LOG("ReadV3Patch", LOGLEVEL::Error, "Failed to read headers");
    return false;
  }

  const u64 records = (flags[1] != 0) ? V2_RECORDS_OFFSET : V3_SHORT_HEADER;
  if (m_patch_size <= records)
  {
    PPF_LOG("ReadV3Patch", LOGLEVEL::Error, "File is too short");
    return false;
  }
  u64 area = m_patch_size - records;
  // The length field has 2 bytes here instead of 4, hence 36 and not 38. Unlike version 2, an area
  // of exactly 0 goes on to ReadRecords and gives an image without replaced sectors.
  if (diz_length > 0)
  {
    if (area < diz_length + 36ull)
    {
      PPF_LOG("ReadV3Patch", LOGLEVEL::Error, "File is too short (diz)");
      return false;
    }
    area -= diz_length + 36ull;
  }
  return ReadRecords("ReadV3Patch", records, area, true);
}

// Finds the optional text block by working backwards from the end of the file: the length field
// comes last and ".DIZ" right before it. A result of 0 stands for a missing block as well as for
// one that could not be read, so trouble here does not by itself fail the load.
u32 CDImagePPF::ReadFileIDDiz(u32 version)
{
  const u32 magic_back = (version == 2) ? 8 : 6;
  u8 magic[4];
  if (m_patch_size < magic_back || !ReadAt(m_patch_size - magic_back, magic, sizeof(magic)))
  {
    PPF_LOG("ReadFileIDDiz", LOGLEVEL::Warning, "Failed to read diz magic");
    return 0;
  }
  if (std::memcmp(magic, ".DIZ", 4) != 0)
    return 0;

  const u32 length_size = (version == 2) ? 4 : 2;
  u8 length_bytes[4] = {};
  if (!ReadAt(m_patch_size - length_size, length_bytes, length_size))
  {
    PPF_LOG("ReadFileIDDiz", LOGLEVEL::Warning, "Failed to read diz length");
    return 0;
  }
  u32 length = 0;
  for (u32 i = 0; i < length_size; i++)
    length |= static_cast<u32>(length_bytes[i]) << (8 * i);
  if (length > m_patch_size)
  {
    PPF_LOG("ReadFileIDDiz", LOGLEVEL::Warning, "diz length out of range");
    return 0;
  }

  // With a version 2 text of 100 bytes, the text starts 120 bytes before the end: 100 + 16 + 4.
  // The range test runs before the subtraction, which would otherwise wrap.
  const u64 text_back = length + ((version == 2) ? 20u : 18u);
  std::string text(length, '\0');
  if (text_back > m_patch_size || (length > 0 && !ReadAt(m_patch_size - text_back, text.data(), length)))
  {
    PPF_LOG("ReadFileIDDiz", LOGLEVEL::Warning, "Failed to read fdiz");
    return 0;
  }
  PPF_LOG("ReadFileIDDiz", LOGLEVEL::Info, "File_Id.diz: {}", text);
  return length;
}

// Splits the data at sector borders. With an origin of 150, offset 2350 and length 5, the last 2
// bytes of LBA 150 are written and then the first 3 of LBA 151. A later record on the same sector
// reuses the copy, so its bytes win over earlier ones.
bool CDImagePPF::AddPatch(u64 offset, const u8* data, u32 length)
{
  while (length > 0)
  {
    // The sector number is checked in 64 bits: a large offset must not wrap into range. The disc
    // ends where the lead-out starts (raw images count their sectors without the pregap).
    const u64 lba = m_replacement_offset + offset / RAW_SECTOR_SIZE;
    if (lba >= m_indices.back().start_lba_on_disc)
    {
      PPF_LOG("AddPatch", LOGLEVEL::Error, "Sector {} in patch is out of range", lba);
      return false;
    }

    const u32 in_sector = static_cast<u32>(offset % RAW_SECTOR_SIZE);
    const u32 piece = std::min(RAW_SECTOR_SIZE - in_sector, length);
    auto it = m_replacement_map.find(static_cast<u32>(lba));
    if (it == m_replacement_map.end())
    {
      const size_t copy_offset = m_replacement_data.size();
      m_replacement_data.resize(copy_offset + RAW_SECTOR_SIZE, 0);
      if (!m_parent->Seek(static_cast<u32>(lba)) || !m_parent->ReadRawSector(&m_replacement_data[copy_offset], nullptr))
      {
        PPF_LOG("AddPatch", LOGLEVEL::Error, "Failed to read sector {} from parent image", lba);
        return false;
      }
      // Entered after the read has succeeded, so the map does not lead to a sector that lacks the
      // parent's bytes.
      it = m_replacement_map.emplace(static_cast<u32>(lba), copy_offset).first;
    }

    std::memcpy(&m_replacement_data[it->second + in_sector], data, piece);
    offset += piece;
    data += piece;
    length -= piece;
  }
  return true;
}

bool CDImagePPF::ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index)
{
  const u32 lba = index.start_lba_on_disc + lba_in_index;
  const auto it = m_replacement_map.find(lba);
  if (it == m_replacement_map.end())
    return m_parent->ReadSectorFromIndex(buffer, index, lba_in_index);
  std::memcpy(buffer, &m_replacement_data[it->second], RAW_SECTOR_SIZE);
  return true;
}

s64 CDImagePPF::GetSizeOnDisk() const
{
  // A negative size from the parent counts as 0 and does not eat into the patch size.
  return static_cast<s64>(m_patch_size) + std::max<s64>(m_parent->GetSizeOnDisk(), 0);
}

} // namespace

std::unique_ptr<CDImage> CDImage::OverlayPPFPatch(std::FILE* patch, const char* patch_path,
                                                  std::unique_ptr<CDImage> parent)
{
  auto image = std::make_unique<CDImagePPF>();
  if (!image->Parse(patch, patch_path, std::move(parent)))
    return {};
  return image;
}

std::unique_ptr<CDImage> CDImage::OverlayPPFPatch(const char* patch_path, std::unique_ptr<CDImage> parent,
                                                  ProgressCallback*)
{
  auto image = std::make_unique<CDImagePPF>();
  if (!image->Open(patch_path, std::move(parent)))
    return {};
  return image;
}
