// PBP images: one to five discs, each stored as raw-deflate blocks of 16 sectors, behind a
// parameter table that must mark the file as a bootable disc image.
#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/heap_array.h"
#include "common/log.h"
#include "common/path.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <variant>

LOG_CHANNEL(CDImagePBP);

namespace {

constexpr u32 BLOCK_SECTORS = 16;
constexpr u32 BLOCK_SIZE = BLOCK_SECTORS * CDImage::RAW_SECTOR_SIZE; // 37632
constexpr u32 BLOCK_TABLE_ENTRIES = 32256;
constexpr u32 BLOCK_TABLE_ENTRY_SIZE = 32;
constexpr u32 TOC_ENTRIES = 102;
constexpr u32 TOC_ENTRY_SIZE = 10;
constexpr u32 MAX_DISCS = 5;
constexpr u32 ENCRYPTED_MARKER = 0x44475000;
constexpr u32 SFO_KEY_LENGTH = 20;
constexpr u16 SFO_TEXT = 0x0204;
constexpr u16 SFO_NUMBER = 0x0404;
constexpr u16 SFO_SPECIAL_TEXT = 0x0004;


struct BlockEntry
{
  u64 offset; // absolute file position; 0 when absent
  u16 size;
};

// The per-disc state that a switch replaces as a whole.
struct DiscLayout
{
  std::vector<CDImage::Track> tracks;
  std::vector<CDImage::Index> indices;
  u32 lba_count = 0;
  std::vector<BlockEntry> blocks;
};

class CDImagePBP final : public CDImage
{
public:
  ~CDImagePBP() override;

  bool Open(const char* path, Error* error);
  bool Parse(std::FILE* fp, const char* path, Error* error);

  bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) override;
  std::string GetMetadata(std::string_view type) const override;
  bool HasSubImages() const override { return m_disc_offsets.size() > 1; }
  u32 GetSubImageCount() const override { return static_cast<u32>(m_disc_offsets.size()); }
  u32 GetCurrentSubImage() const override { return m_current_disc; }
  bool SwitchSubImage(u32 index, Error* error) override;
  std::string GetSubImageMetadata(u32 index, std::string_view type) const override;
  s64 GetSizeOnDisk() const override;

private:
  bool ReadAt(u64 offset, void* buffer, size_t size);
  bool LoadSFOTable(u32 sfo_offset, Error* error);
  bool IsValidEboot(Error* error);
  bool ReadDiscLayout(u32 index, DiscLayout* layout, Error* error);
  bool OpenDisc(u32 index, Error* error);
  bool DecompressBlock(const BlockEntry& block);
  std::string Title() const;

  std::FILE* m_fp = nullptr;
  u64 m_file_size = 0;
  std::map<std::string, std::variant<std::string, u32>> m_sfo;
  std::vector<u64> m_disc_offsets;
  u32 m_current_disc = 0;
  std::vector<BlockEntry> m_blocks;
  std::vector<u8> m_block_buffer;
  s64 m_held_block = -1;
  std::vector<u8> m_compressed;
  z_stream m_inflate = {};
  bool m_inflate_ready = false;
};

CDImagePBP::~CDImagePBP()
{
  if (m_inflate_ready)
    inflateEnd(&m_inflate);
  if (m_fp)
    std::fclose(m_fp);
}

bool CDImagePBP::ReadAt(u64 offset, void* buffer, size_t size)
{
  return offset <= m_file_size && size <= m_file_size - offset &&
         fseeko(m_fp, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(buffer, size, 1, m_fp) == 1;
}

// Text as fgets reads it into a buffer of `buffer_size`: up to a line feed, then cut at a zero byte;
// none when not a byte could be read. Read in chunks up to the first line feed or zero byte, after
// which nothing more can join the text; where the stream is left does not matter, as every read of
// the table seeks first.
std::optional<std::string> ReadText(std::FILE* fp, u32 buffer_size)
{
  if (buffer_size < 2)
    return (buffer_size == 1) ? std::optional<std::string>(std::string()) : std::nullopt;
  std::string text;
  bool any = false;
  char chunk[256];
  for (size_t left = buffer_size - 1; left > 0;)
  {
    const size_t got = std::fread(chunk, 1, std::min(sizeof(chunk), left), fp);
    if (got == 0)
      break;
    any = true;
    const char* line_end = static_cast<const char*>(std::memchr(chunk, '\n', got));
    const size_t taken = line_end ? static_cast<size_t>(line_end - chunk) + 1 : got;
    if (const char* zero = static_cast<const char*>(std::memchr(chunk, '\0', taken)))
    {
      text.append(chunk, static_cast<size_t>(zero - chunk));
      return text;
    }
    text.append(chunk, taken);
    if (line_end)
      return text;
    left -= got;
  }
  if (!any)
    return std::nullopt;
  return text;
}

bool CDImagePBP::LoadSFOTable(u32 sfo_offset, Error* error)
{
  u8 header[20] = {};
  const bool read = ReadAt(sfo_offset, header, sizeof(header));
  if (!read || header[0] != 0)
  {
    if (read)
      Log::WriteFormattedWithFunction(vorlax_log_channel, "LoadSFOHeader", LOGLEVEL::Error, "SFO magic number mismatch");
    Error::SetStringView(error, "Failed to load SFO header");
    return false;
  }
  const u32 key_table = CDImageFile::ReadLE32(header + 8);
  const u32 data_table = CDImageFile::ReadLE32(header + 12);
  const u32 count = CDImageFile::ReadLE32(header + 16);

  std::vector<u8> entries;
  if (static_cast<u64>(count) * 16 > m_file_size)
  {
    Error::SetStringView(error, "Failed to load SFO index table");
    return false;
  }
  entries.resize(static_cast<size_t>(count) * 16);
  if (!ReadAt(static_cast<u64>(sfo_offset) + 20, entries.data(), entries.size()))
  {
    Error::SetStringView(error, "Failed to load SFO index table");
    return false;
  }

  m_sfo.clear();
  for (u32 i = 0; i < count; i++)
  {
    const u8* entry = &entries[static_cast<size_t>(i) * 16];
    const u16 key_offset = static_cast<u16>(entry[0] | (entry[1] << 8));
    const u16 format = static_cast<u16>(entry[2] | (entry[3] << 8));
    const u32 length = CDImageFile::ReadLE32(entry + 4);
    const u32 data_offset = CDImageFile::ReadLE32(entry + 12);

    const auto fail = [error](std::string message) {
      Log::WriteFormattedWithFunction(vorlax_log_channel, "LoadSFOTable", LOGLEVEL::Error, "{}", message);
      Error::SetStringView(error, "Failed to load SFO table");
      return false;
    };

    const u64 key_position = static_cast<u64>(sfo_offset) + key_table + key_offset;
    if (key_position > m_file_size || fseeko(m_fp, static_cast<off_t>(key_position), SEEK_SET) != 0)
      return fail(fmt::format("Failed seek to key for SFO table entry {}", i));
    const std::optional<std::string> key = ReadText(m_fp, SFO_KEY_LENGTH);
    if (!key.has_value())
      return fail(fmt::format("Failed to read key string for SFO table entry {}", i));

    const u64 data_position = static_cast<u64>(sfo_offset) + data_table + data_offset;
    if (data_position > m_file_size || fseeko(m_fp, static_cast<off_t>(data_position), SEEK_SET) != 0)
      return fail(fmt::format("Failed seek to data for SFO table entry {}", i));

    if (format == SFO_TEXT)
    {
      const std::optional<std::string> value =
        ReadText(m_fp, static_cast<u32>(std::min<u64>(length, m_file_size + 1)));
      if (!value.has_value())
        return fail(fmt::format("Failed to read data string for SFO table entry {}", i));
      m_sfo.emplace(*key, *value);
    }
    else if (format == SFO_NUMBER)
    {
      u8 value[4];
      if (std::fread(value, sizeof(value), 1, m_fp) != 1)
        return fail(fmt::format("Failed to read unsigned data value for SFO table entry {}", i));
      m_sfo.emplace(*key, CDImageFile::ReadLE32(value));
    }
    else if (format == SFO_SPECIAL_TEXT)
    {
      return fail(fmt::format("Unhandled special mode UTF-8 type found in SFO table for entry {}", i));
    }
    else
    {
      return fail(fmt::format("Unhandled SFO data type 0x{:04X} found in SFO table for entry {}", format, i));
    }
  }
  return true;
}

bool CDImagePBP::IsValidEboot(Error* error)
{
  const auto fail = [error](const char* message) {
    Log::WriteFormattedWithFunction(vorlax_log_channel, "IsValidEboot", LOGLEVEL::Error, "{}", message);
    Error::SetStringView(error, message);
    ERROR_LOG("Couldn't validate EBOOT");
    return false;
  };

  const auto bootable = m_sfo.find("BOOTABLE");
  if (bootable == m_sfo.end())
    return fail("No BOOTABLE value found");
  if (!std::holds_alternative<u32>(bootable->second) || std::get<u32>(bootable->second) != 1)
    return fail("Invalid BOOTABLE value");
  const auto category = m_sfo.find("CATEGORY");
  if (category == m_sfo.end())
    return fail("No CATEGORY value found");
  if (!std::holds_alternative<std::string>(category->second) || std::get<std::string>(category->second) != "ME")
    return fail("Invalid CATEGORY value");
  return true;
}

bool CDImagePBP::Open(const char* path, Error* error)
{
  std::FILE* fp = FileSystem::OpenSharedCFile(path, "rb", FileSystem::FileShareMode::DenyWrite, error);
  if (!fp)
  {
    Error::AddPrefixFmt(error, "Failed to open '{}': ", Path::GetFileName(path));
    return false;
  }
  return Parse(fp, path, error);
}

bool CDImagePBP::Parse(std::FILE* fp, const char* path, Error* error)
{
  m_fp = fp;
  m_filename = path;

  s64 size = -1;
  if (fseeko(m_fp, 0, SEEK_END) == 0)
    size = ftello(m_fp);
  u8 header[40];
  if (size < 0 || fseeko(m_fp, 0, SEEK_SET) != 0)
  {
    Error::SetStringView(error, "Failed to load PBP header");
    return false;
  }
  m_file_size = static_cast<u64>(size);
  if (!ReadAt(0, header, sizeof(header)) || header[0] != 0)
  {
    Log::WriteFormattedWithFunction(vorlax_log_channel, "LoadPBPHeader", LOGLEVEL::Error, "{}",
                                    (size >= 40) ? "PBP magic number mismatch" : "Unable to read PBP header");
    Error::SetStringView(error, "Failed to load PBP header");
    return false;
  }

  if (!LoadSFOTable(CDImageFile::ReadLE32(header + 8), error) || !IsValidEboot(error))
    return false;

  const u64 data_offset = CDImageFile::ReadLE32(header + 36);
  u8 title[16];
  if (!ReadAt(data_offset, title, sizeof(title)))
    return false;
  if (std::memcmp(title, "PSTITLEIMG000000", 16) != 0)
  {
    m_disc_offsets.push_back(data_offset);
  }
  else
  {
    u8 offsets[MAX_DISCS * 4];
    if (!ReadAt(data_offset + 0x200, offsets, sizeof(offsets)))
      return false;
    if (CDImageFile::ReadLE32(offsets) == ENCRYPTED_MARKER)
    {
      ERROR_LOG("Encrypted PBP images are not supported, skipping {}", path);
      Error::SetStringView(error, "Encrypted PBP images are not supported");
      return false;
    }
    for (u32 i = 0; i < MAX_DISCS && CDImageFile::ReadLE32(offsets + i * 4) != 0; i++)
      m_disc_offsets.push_back(data_offset + CDImageFile::ReadLE32(offsets + i * 4));
    if (m_disc_offsets.empty())
    {
      ERROR_LOG("Invalid number of discs ({}) in multi-disc PBP file", 0);
      return false;
    }
  }

  return OpenDisc(0, error);
}

bool CDImagePBP::ReadDiscLayout(u32 index, DiscLayout* layout, Error* error)
{
  const u64 disc = m_disc_offsets[index];
  u8 magic[12];
  if (!ReadAt(disc, magic, sizeof(magic)))
    return false;
  if (std::memcmp(magic, "PSISOIMG0000", 12) != 0)
  {
    Log::WriteFormattedWithFunction(vorlax_log_channel, "OpenDisc", LOGLEVEL::Error, "ISO header magic number mismatch");
    return false;
  }

  u8 marker[4];
  if (!ReadAt(disc + 0x400, marker, sizeof(marker)))
    return false;
  if (CDImageFile::ReadLE32(marker) == ENCRYPTED_MARKER)
  {
    Log::WriteFormattedWithFunction(vorlax_log_channel, "OpenDisc", LOGLEVEL::Error,
                                    "Encrypted PBP images are not supported, skipping {}", m_filename);
    Error::SetStringView(error, "Encrypted PBP images are not supported");
    return false;
  }

  u8 toc[TOC_ENTRIES * TOC_ENTRY_SIZE];
  u8 block_base_bytes[4];
  // A megabyte that the read fills whole: it is not cleared first.
  DynamicHeapArray<u8> table(static_cast<size_t>(BLOCK_TABLE_ENTRIES) * BLOCK_TABLE_ENTRY_SIZE);
  if (!ReadAt(disc + 0x800, toc, sizeof(toc)) || !ReadAt(disc + 0xBFC, block_base_bytes, 4) ||
      !ReadAt(disc + 0x4000, table.data(), table.size()))
  {
    return false;
  }
  const u64 block_base = disc + CDImageFile::ReadLE32(block_base_bytes);
  layout->blocks.clear();
  layout->blocks.reserve(BLOCK_TABLE_ENTRIES);
  for (u32 i = 0; i < BLOCK_TABLE_ENTRIES; i++)
  {
    const u8* entry = &table[static_cast<size_t>(i) * BLOCK_TABLE_ENTRY_SIZE];
    const u16 size = static_cast<u16>(entry[4] | (entry[5] << 8));
    layout->blocks.push_back(BlockEntry{(size != 0) ? block_base + CDImageFile::ReadLE32(entry) : 0, size});
  }

  const auto fail = [](const std::string& message) {
    Log::WriteFormattedWithFunction(vorlax_log_channel, "OpenDisc", LOGLEVEL::Error, "{}", message);
    return false;
  };
  const auto entry = [&toc](u32 i) { return &toc[i * TOC_ENTRY_SIZE]; };
  const auto msf = [](const u8* p) {
    return Position{BCDToBinary(p[0]), BCDToBinary(p[1]), BCDToBinary(p[2])}.ToLBA();
  };

  if (entry(0)[2] != 0xA0 || entry(1)[2] != 0xA1 || entry(2)[2] != 0xA2)
    return fail("Invalid points on information tracks");
  const u32 first_track = BCDToBinary(entry(0)[7]);
  const u32 last_track = BCDToBinary(entry(1)[7]);
  if (first_track != 1 || last_track == 0 || last_track + 3 > TOC_ENTRIES)
    return fail("Invalid starting track number or track count");

  layout->lba_count = msf(entry(2) + 7);
  u32 sectors_before_file = 0;
  for (u32 t = 1; t <= last_track; t++)
  {
    const u8* e = entry(t + 2);
    if (BCDToBinary(e[2]) != t)
      WARNING_LOG("Mismatched TOC track number, expected {} but got {}", t, BCDToBinary(e[2]));

    const bool audio = (e[0] == 0x01);
    const TrackMode mode = audio ? TrackMode::Audio : TrackMode::Mode2Raw;
    const u8 control = audio ? 0 : CONTROL_DATA_TRACK;
    u32 pregap_start = msf(e + 3);
    const u32 data_start = msf(e + 7);
    u32 pregap_length;
    u32 pregap_sector_size = RAW_SECTOR_SIZE;
    if (data_start < pregap_start)
    {
      if (t != 1 || audio)
      {
        return fail(fmt::format("Invalid TOC entry at index {}, user data ({}) should not start before pregap ({})", t,
                                data_start, pregap_start));
      }
      WARNING_LOG("Invalid TOC entry at index {}, user data ({}) should not start before pregap ({}), assuming not in "
                  "file.",
                  1, data_start, pregap_start);
      pregap_start = 0;
      pregap_sector_size = 0;
      pregap_length = data_start;
      layout->lba_count += data_start;
      sectors_before_file = data_start;
    }
    else
    {
      pregap_length = data_start - pregap_start;
      if (t == 1)
      {
        layout->lba_count += pregap_length;
        sectors_before_file = pregap_length;
      }
    }

    Index pregap = {};
    pregap.file_offset = (t == 1) ? 0 : static_cast<u64>(RAW_SECTOR_SIZE) * (pregap_start - sectors_before_file);
    pregap.file_sector_size = pregap_sector_size;
    pregap.start_lba_on_disc = pregap_start;
    pregap.track_number = t;
    pregap.index_number = 0;
    pregap.start_lba_in_track = -static_cast<s32>(pregap_length);
    pregap.length = pregap_length;
    pregap.mode = mode;
    pregap.submode = SubchannelMode::None;
    pregap.control = control;
    pregap.is_pregap = true;
    layout->indices.push_back(pregap);

    u32 data_end;
    if (t == last_track)
    {
      data_end = layout->lba_count;
      if (data_start >= data_end)
        return fail(fmt::format("Last user data index on disc for TOC entry {} should not be 0 or less in length", t));
    }
    else
    {
      const u8* next = entry(t + 3);
      data_end = msf(next + 3);
      if (BCDToBinary(next[2]) != t + 1 || data_end < data_start)
        return fail(fmt::format("Unable to calculate user data index length for TOC entry {}", t));
    }

    Index body = pregap;
    body.file_offset = static_cast<u64>(data_start - sectors_before_file) * RAW_SECTOR_SIZE;
    body.file_sector_size = RAW_SECTOR_SIZE;
    body.start_lba_on_disc = data_start;
    body.index_number = 1;
    body.start_lba_in_track = 0;
    body.length = data_end - data_start;
    body.is_pregap = false;
    layout->indices.push_back(body);

    layout->tracks.push_back(
      Track{t, data_start, 2 * t - 1, (data_end - data_start) + pregap_length, mode, SubchannelMode::None, control});
  }
  return true;
}

bool CDImagePBP::OpenDisc(u32 index, Error* error)
{
  if (index >= m_disc_offsets.size())
  {
    ERROR_LOG("File does not contain disc {}", index + 1);
    Error::SetStringFmt(error, "File does not contain disc {}", index + 1);
    return false;
  }

  // The new disc is laid out aside; the current one stays in place until it has succeeded.
  DiscLayout layout;
  if (!ReadDiscLayout(index, &layout, error))
    return false;

  if (!m_inflate_ready)
  {
    if (inflateInit2(&m_inflate, -15) != Z_OK)
    {
      ERROR_LOG("Failed to initialize zlib decompression stream");
      return false;
    }
    m_inflate_ready = true;
  }

  m_tracks = std::move(layout.tracks);
  m_indices = std::move(layout.indices);
  m_lba_count = layout.lba_count;
  m_blocks = std::move(layout.blocks);
  AddLeadOutIndex();
  m_current_index = nullptr;
  m_position_on_disc = m_position_in_index = m_position_in_track = 0;
  m_held_block = -1;
  m_block_buffer.assign(BLOCK_SIZE, 0);
  m_current_disc = index;
  return SeekToTrackMSF(1, Position{0, 0, 0});
}

bool CDImagePBP::DecompressBlock(const BlockEntry& block)
{
  if (block.size == BLOCK_SIZE)
    return ReadAt(block.offset, m_block_buffer.data(), BLOCK_SIZE);

  m_compressed.resize(block.size);
  if (!ReadAt(block.offset, m_compressed.data(), block.size))
    return false;
  inflateReset(&m_inflate);
  m_inflate.next_in = m_compressed.data();
  m_inflate.avail_in = block.size;
  m_inflate.next_out = m_block_buffer.data();
  m_inflate.avail_out = BLOCK_SIZE;
  const int result = inflate(&m_inflate, Z_FINISH);
  if (result != Z_STREAM_END || m_inflate.avail_out != 0)
  {
    Log::WriteFormattedWithFunction(vorlax_log_channel, "DecompressBlock", LOGLEVEL::Error, "Inflate error {}", result);
    return false;
  }
  return true;
}

bool CDImagePBP::ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index)
{
  const u64 offset = static_cast<u64>(lba_in_index) * index.file_sector_size + index.file_offset;
  const u64 block = offset / BLOCK_SIZE;
  if (block >= BLOCK_TABLE_ENTRIES || m_blocks[block].size == 0)
  {
    ERROR_LOG("Invalid block {} requested", block);
    return false;
  }

  if (static_cast<s64>(block) != m_held_block)
  {
    m_held_block = -1;
    if (!DecompressBlock(m_blocks[block]))
    {
      ERROR_LOG("Failed to decompress block {}", block);
      return false;
    }
    m_held_block = static_cast<s64>(block);
  }

  std::memcpy(buffer, &m_block_buffer[offset % BLOCK_SIZE], RAW_SECTOR_SIZE);
  return true;
}

std::string CDImagePBP::Title() const
{
  const auto it = m_sfo.find("TITLE");
  if (it == m_sfo.end() || !std::holds_alternative<std::string>(it->second))
    return {};
  return std::get<std::string>(it->second);
}

std::string CDImagePBP::GetMetadata(std::string_view type) const
{
  if (type == "title")
  {
    std::string title = Title();
    if (!title.empty())
      return title;
  }
  return CDImage::GetMetadata(type);
}

std::string CDImagePBP::GetSubImageMetadata(u32 index, std::string_view type) const
{
  if (type == "title")
  {
    const std::string title = Title();
    if (!title.empty())
      return fmt::format("{} (Disc {})", title, index + 1);
  }
  return {};
}

bool CDImagePBP::SwitchSubImage(u32 index, Error* error)
{
  if (index >= m_disc_offsets.size())
    return false;
  return OpenDisc(index, error);
}

s64 CDImagePBP::GetSizeOnDisk() const
{
  return FileSystem::FSize64(m_fp, nullptr);
}

} // namespace

std::unique_ptr<CDImage> CDImage::OpenPBPImage(std::FILE* fp, const char* path, Error* error)
{
  auto image = std::make_unique<CDImagePBP>();
  if (!image->Parse(fp, path, error))
    return {};
  return image;
}

std::unique_ptr<CDImage> CDImage::OpenPBPImage(const char* path, Error* error)
{
  auto image = std::make_unique<CDImagePBP>();
  if (!image->Open(path, error))
    return {};
  return image;
}
