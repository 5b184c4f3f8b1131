// MDS/MDF images: a descriptor of the disc layout beside a file of raw sectors.
#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <fmt/format.h>

#include <cstring>
#include <optional>

LOG_CHANNEL(CDImageMds);

namespace {

constexpr u32 MIN_DESCRIPTOR_SIZE = 84;
constexpr u32 SESSION_BLOCK_SIZE = 24;
constexpr u32 TRACK_BLOCK_SIZE = 80;
constexpr u32 EXTRA_BLOCK_SIZE = 8;
constexpr u8 AUDIO_TRACK_MODE = 0xA9;


class CDImageMds final : public CDImage
{
public:
  ~CDImageMds() override;

  bool OpenAndParse(const char* path, Error* error);
  bool OpenStreams(std::FILE* descriptor, std::FILE* data, const char* path, Error* error);

  bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) override;
  s64 GetSizeOnDisk() const override;

private:
  bool Fail(Error* error, std::string message);
  bool ReadDescriptor(std::FILE* fp, const char* path, std::optional<HeapByteArray>* descriptor, Error* error);
  bool Parse(const HeapByteArray& descriptor, const char* path, Error* error);

  CDImageFile::CachedFile m_file;
};

CDImageMds::~CDImageMds()
{
  if (m_file.fp)
    std::fclose(m_file.fp);
}

bool CDImageMds::Fail(Error* error, std::string message)
{
  ERROR_LOG("{}", message);
  Error::SetStringIfPresent(error, std::move(message));
  return false;
}

bool CDImageMds::ReadDescriptor(std::FILE* fp, const char* path, std::optional<HeapByteArray>* descriptor,
                                Error* error)
{
  *descriptor = FileSystem::ReadBinaryStream(fp, nullptr);
  std::fclose(fp);
  if (!descriptor->has_value() || (*descriptor)->size() < MIN_DESCRIPTOR_SIZE)
  {
    ERROR_LOG("Failed to read mds file '{}'", Path::GetFileName(path));
    Error::SetStringFmt(error, "Failed to read mds file '{}'", path);
    return false;
  }
  return true;
}

bool CDImageMds::OpenStreams(std::FILE* descriptor, std::FILE* data, const char* path, Error* error)
{
  m_file.fp = data;
  std::optional<HeapByteArray> mds;
  return ReadDescriptor(descriptor, path, &mds, error) && Parse(*mds, path, error);
}

bool CDImageMds::OpenAndParse(const char* path, Error* error)
{
  std::FILE* fp = FileSystem::OpenSharedCFile(path, "rb", FileSystem::FileShareMode::DenyWrite, error);
  if (!fp)
  {
    Error::AddPrefixFmt(error, "Failed to open mds '{}': ", Path::GetFileName(path));
    return false;
  }
  std::optional<HeapByteArray> mds;
  if (!ReadDescriptor(fp, path, &mds, error))
    return false;

  // The data file is opened before the signature is looked at.
  const std::string mdf_path = Path::ReplaceExtension(path, "mdf");
  m_file.fp = FileSystem::OpenSharedCFile(mdf_path.c_str(), "rb", FileSystem::FileShareMode::DenyWrite, error);
  if (!m_file.fp)
  {
    Error::AddPrefixFmt(error, "Failed to open mdf file '{}': ", Path::GetFileName(mdf_path));
    return false;
  }
  return Parse(*mds, path, error);
}

bool CDImageMds::Parse(const HeapByteArray& descriptor, const char* path, Error* error)
{
  const std::string_view name = Path::GetFileName(path);
  const u8* mds = descriptor.data();
  const u64 size = descriptor.size();

  if (std::memcmp(mds, "MEDIA DESCRIPTOR", 16) != 0)
    return Fail(error, fmt::format("Incorrect signature in '{}'", name));

  const u32 session_offset = CDImageFile::ReadLE32(mds + 80);
  if (static_cast<u64>(session_offset) + SESSION_BLOCK_SIZE > size)
    return Fail(error, fmt::format("Invalid session offset in '{}'", name));

  const u32 track_count = mds[session_offset + 14] | (static_cast<u32>(mds[session_offset + 15]) << 8);
  u64 block_offset = CDImageFile::ReadLE32(mds + session_offset + 20);
  if (track_count > 99 || block_offset >= size)
    return Fail(error, fmt::format("Invalid track count/block offset {}/{} in '{}'", track_count, block_offset, name));

  while (block_offset + TRACK_BLOCK_SIZE <= size && mds[block_offset + 4] >= 0xA0)
    block_offset += TRACK_BLOCK_SIZE;

  for (u32 track_number = 1; track_number <= track_count; track_number++, block_offset += TRACK_BLOCK_SIZE)
  {
    if (block_offset + TRACK_BLOCK_SIZE > size)
      return Fail(error, fmt::format("End of file in '{}' at track {}", name, track_number));

    const u8* block = mds + block_offset;
    if (BCDToBinary(block[4]) != track_number)
      return Fail(error, fmt::format("Unexpected track number 0x{:02X} in track {}", block[4], track_number));

    const u32 extra_offset = CDImageFile::ReadLE32(block + 12);
    if (static_cast<u64>(extra_offset) + EXTRA_BLOCK_SIZE > size)
      return Fail(error, fmt::format("Invalid extra offset {} in track {}", extra_offset, track_number));

    const bool audio = (block[0] == AUDIO_TRACK_MODE);
    const u32 sector_size = (block[1] == 0) ? RAW_SECTOR_SIZE : RAW_SECTOR_SIZE + SUBCHANNEL_BYTES_PER_FRAME;
    const u32 start = Position{BCDToBinary(block[9]), BCDToBinary(block[10]), BCDToBinary(block[11])}.ToLBA();
    const u32 pregap = CDImageFile::ReadLE32(mds + extra_offset);
    const u32 length = CDImageFile::ReadLE32(mds + extra_offset + 4);
    u32 data_offset = CDImageFile::ReadLE32(block + 40);
    if (pregap > start)
      return Fail(error, fmt::format("Track pregap {} is too large for start lba {}", pregap, start));
    // Keep every disc address, the lead-out's included, inside 32 bits.
    if (static_cast<u64>(start) + length + LEAD_OUT_SECTOR_COUNT > UINT32_MAX)
      return Fail(error, fmt::format("Track length {} is too large in track {}", length, track_number));

    const TrackMode mode = audio ? TrackMode::Audio : TrackMode::Mode2Raw;
    const u8 control = audio ? 0 : CONTROL_DATA_TRACK;
    Index index = {};
    index.track_number = track_number;
    index.mode = mode;
    index.submode = SubchannelMode::None;
    index.control = control;
    if (pregap > 0)
    {
      index.start_lba_on_disc = start - pregap;
      index.index_number = 0;
      index.start_lba_in_track = -static_cast<s32>(pregap);
      index.length = pregap;
      index.is_pregap = true;
      if (track_number > 1)
      {
        index.file_offset = data_offset;
        index.file_sector_size = sector_size;
        data_offset += pregap * sector_size;
      }
      m_indices.push_back(index);
    }

    m_tracks.push_back(Track{track_number, start, static_cast<u32>(m_indices.size()), length, mode,
                             SubchannelMode::None, control});

    index.file_offset = data_offset;
    index.file_sector_size = sector_size;
    index.start_lba_on_disc = start;
    index.index_number = 1;
    index.start_lba_in_track = 0;
    index.length = length;
    index.is_pregap = false;
    m_indices.push_back(index);
  }

  if (m_tracks.empty())
    return Fail(error, fmt::format("File '{}' contains no tracks", name));

  m_filename = path;
  m_lba_count = m_tracks.back().start_lba + m_tracks.back().length;
  AddLeadOutIndex();
  return SeekToTrackMSF(1, Position{0, 0, 0});
}

bool CDImageMds::ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index)
{
  const u64 offset = static_cast<u64>(lba_in_index) * index.file_sector_size + index.file_offset;
  return m_file.ReadAt(offset, buffer, RAW_SECTOR_SIZE);
}

s64 CDImageMds::GetSizeOnDisk() const
{
  return FileSystem::FSize64(m_file.fp, nullptr);
}

} // namespace

std::unique_ptr<CDImage> CDImage::OpenMdsImage(std::FILE* descriptor, std::FILE* data, const char* path,
                                               Error* error)
{
  auto image = std::make_unique<CDImageMds>();
  if (!image->OpenStreams(descriptor, data, path, error))
    return {};
  return image;
}

std::unique_ptr<CDImage> CDImage::OpenMdsImage(const char* path, Error* error)
{
  auto image = std::make_unique<CDImageMds>();
  if (!image->OpenAndParse(path, error))
    return {};
  return image;
}
