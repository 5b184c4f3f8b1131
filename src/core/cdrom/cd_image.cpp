// The disc image model: seeking by index, raw sector reads, generated sub-channel Q, and
// choosing a reader by file extension.
#include "core/cdrom/cd_image.h"
#include "core/cdrom/cd_image_device.h"
#include "core/host.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/no_coverage.h"
#include "common/path.h"
#include "common/progress_callback.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

// Models a disc as a list of indices, each covering a range of LBAs, with a track table beside it.
// Open picks a reader by extension and may lay a patch over the result. Seek selects the index
// that holds an LBA and must succeed before ReadRawSector, which delivers sector data and
// sub-channel Q and steps the three position counters together. m_current_index points into
// m_indices, so the list must not change while that pointer is in use.
LOG_CHANNEL(CDImage);

namespace {

// CRC-16 of sub-channel Q: polynomial 0x1021, initial value 0, the result inverted.
struct QCRCTable
{
  std::array<u16, 256> entries{};
  constexpr QCRCTable()
  {
    for (u32 i = 0; i < 256; i++)
    {
      u32 value = i << 8;
      for (int bit = 0; bit < 8; bit++)
        value = (value << 1) ^ ((value & 0x8000) ? 0x1021u : 0u);
      entries[i] = static_cast<u16>(value);
    }
  }
};
constexpr QCRCTable s_q_crc_table;

} // namespace

CDImage::Position CDImage::Position::FromLBA(u32 lba)
{
  return Position{static_cast<u8>(lba / FRAMES_PER_MINUTE), static_cast<u8>((lba / FRAMES_PER_SECOND) % 60),
                  static_cast<u8>(lba % FRAMES_PER_SECOND)};
}

// A fixed loop over the Q bytes, read for every sector: no coverage probes in a fuzzing build.
NO_COVERAGE u16 CDImage::SubChannelQ::ComputeCRC(const u8* bytes, size_t length)
{
  u16 crc = 0;
  for (size_t i = 0; i < length; i++)
    crc = static_cast<u16>((crc << 8) ^ s_q_crc_table.entries[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return static_cast<u16>(~crc);
}

bool CDImage::SubChannelQ::IsCRCValid() const
{
  // The CRC is stored high byte first. Twelve zero bytes fail the check: the CRC of ten zeros is
  // 0, inverted to 0xFFFF, which differs from the stored 0.
  const u16 expected = static_cast<u16>((data[10] << 8) | data[11]);
  return ComputeCRC(data.data(), 10) == expected;
}

CDImage::~CDImage() = default;

bool CDImage::IsDeviceName(std::string_view path)
{
  return path.starts_with("/dev/");
}

u32 CDImage::GetBytesPerSector(TrackMode mode)
{
  static constexpr std::array<u32, 8> sizes = {2352, 2048, 2352, 2336, 2048, 2324, 2332, 2352};
  return sizes[static_cast<u8>(mode) & 7];
}

std::unique_ptr<CDImage> CDImage::Open(const char* path, bool allow_patches, Error* error)
{
  const std::string_view path_view(path);
  const size_t dot = path_view.rfind('.');
  if (dot == std::string_view::npos && !IsDeviceName(path_view))
  {
    Error::SetStringFmt(error, "Invalid filename: '{}'", Path::GetFileName(path_view));
    return {};
  }

  const std::string_view extension = (dot == std::string_view::npos) ? std::string_view() : path_view.substr(dot);
  const auto is = [&extension](const char* name) {
    // Without the size test a prefix such as .c, or an empty extension, would match .cue.
    return extension.size() == std::strlen(name) && strncasecmp(extension.data(), name, extension.size()) == 0;
  };

  std::unique_ptr<CDImage> image;
  if (is(".cue"))
    image = OpenCueSheetImage(path, error);
  else if (is(".bin") || is(".img") || is(".iso"))
    image = OpenBinImage(path, error);
  else if (is(".chd"))
    image = OpenCHDImage(path, error);
  else if (is(".ecm"))
    image = OpenEcmImage(path, error);
  else if (is(".mds"))
    image = OpenMdsImage(path, error);
  else if (is(".pbp"))
    image = OpenPBPImage(path, error);
  else if (is(".m3u"))
    image = OpenM3uImage(path, allow_patches, error);
  else if (IsDeviceName(path_view))
    image = CDImageDevice::Open(path, CdDeviceIo::CreateHost(),
                                Host::GetBaseBoolSettingValue("CDROM", "IgnoreHostSubcode", false), error);
  else
  {
    Error::SetStringFmt(error, "Unknown extension '{}' from filename '{}'", extension, Path::GetFileName(path_view));
    return {};
  }

  if (!image)
    return {};

  if (allow_patches)
  {
    const std::string patch_path = Path::ReplaceExtension(path_view, "ppf");
    if (patch_path != path_view && FileSystem::FileExists(patch_path.c_str()))
    {
      // Ownership passes to the patch reader, so a failed patch loses the opened image too, and
      // Open returns null rather than an unpatched disc.
      image = OverlayPPFPatch(patch_path.c_str(), std::move(image), ProgressCallback::NullProgressCallback);
      if (!image)
      {
        Error::SetStringFmt(error, "Failed to apply ppf patch from '{}'.", patch_path);
        return {};
      }
    }
  }

  return image;
}

const CDImage::Track& CDImage::GetTrack(u32 track) const
{
  AssertMsg(track > 0 && track <= m_tracks.size(), "track > 0 && track <= m_tracks.size()");
  return m_tracks[track - 1];
}

u32 CDImage::GetTrackStartPosition(u32 track) const
{
  return GetTrack(track).start_lba;
}

CDImage::Position CDImage::GetTrackStartMSFPosition(u32 track) const
{
  return Position::FromLBA(GetTrack(track).start_lba);
}

u32 CDImage::GetTrackLength(u32 track) const
{
  return GetTrack(track).length;
}

CDImage::TrackMode CDImage::GetTrackMode(u32 track) const
{
  return GetTrack(track).mode;
}

const CDImage::Index* CDImage::FindIndex(u32 lba) const
{
  const auto contains = [lba](const Index& index) {
    // Subtracting after the lower-bound test avoids the overflow that start plus length could
    // have. A zero-length index never matches.
    return lba >= index.start_lba_on_disc && (lba - index.start_lba_on_disc) < index.length;
  };
  if (m_current_index && contains(*m_current_index))
    return m_current_index;
  for (const Index& index : m_indices)
  {
    if (contains(index))
      return &index;
  }
  return nullptr;
}

bool CDImage::Seek(u32 lba)
{
  const Index* index = FindIndex(lba);
  // A failed seek returns before any position changes, so the old position stays usable.
  if (!index)
    return false;

  m_current_index = index;
  m_position_on_disc = lba;
  m_position_in_index = lba - index->start_lba_on_disc;
  // start_lba_in_track is negative in a pregap, so the unsigned result wraps: -150 is held as
  // 0xFFFFFF6A and reaches 0 after 150 increments.
  m_position_in_track = static_cast<u32>(static_cast<s32>(m_position_in_index) + index->start_lba_in_track);
  return true;
}

bool CDImage::SeekToTrackMSF(u32 track_number, const Position& position)
{
  if (track_number == 0 || track_number > m_tracks.size())
    return false;

  const Track& track = m_tracks[track_number - 1];
  const u32 offset = position.ToLBA();
  // The position is relative to start_lba, so it cannot reach a pregap that lies before it.
  if (offset >= track.length)
    return false;

  return Seek(track.start_lba + offset);
}

bool CDImage::ReadRawSector(void* buffer, SubChannelQ* subq)
{
  if (!m_current_index)
    return false;

  // The last read may have stepped just past the index. Seeking to the same LBA then selects the
  // index that holds it; past the last index the seek fails, and so does the read.
  if (m_position_in_index == m_current_index->length && !Seek(m_position_on_disc))
    return false;

  const Index& index = *m_current_index;
  // A null buffer skips the data but still delivers Q and advances.
  if (buffer)
  {
    bool ok = true;
    // A sector size of 0 marks an index without file data: its sectors are filled with 0xAA in the
    // lead-out and with zeros elsewhere.
    if (index.file_sector_size == 0)
      std::memset(buffer, (index.track_number == LEAD_OUT_TRACK_NUMBER) ? 0xAA : 0x00, RAW_SECTOR_SIZE);
    else
      ok = ReadSectorFromIndex(buffer, index, m_position_in_index);

    if (!ok)
    {
      ERROR_LOG("Read of LBA {} failed", m_position_on_disc);
      Seek(m_position_on_disc);
      return false;
    }
  }

  if (subq && !ReadSubChannelQ(subq, index, m_position_in_index))
  {
    ERROR_LOG("Subchannel read of LBA {} failed", m_position_on_disc);
    Seek(m_position_on_disc);
    return false;
  }

  // The counters move only after data and Q have both succeeded, so a failed call leaves the same
  // LBA to be tried again.
  m_position_on_disc++;
  m_position_in_index++;
  m_position_in_track++;
  return true;
}

bool CDImage::ReadSubChannelQ(SubChannelQ* subq, const Index& index, u32 lba_in_index)
{
  // Q is computed from the layout here, so this version cannot fail; HasSubchannelData answers
  // false to match.
  GenerateSubChannelQ(subq, index, lba_in_index);
  return true;
}

bool CDImage::HasSubchannelData() const
{
  return false;
}

std::string CDImage::GetMetadata(std::string_view type) const
{
  if (type == "title")
  {
    const std::string_view name = Path::GetFileName(m_filename);
    const size_t dot = name.rfind('.');
    return std::string((dot == std::string_view::npos) ? name : name.substr(0, dot));
  }
  return {};
}

bool CDImage::HasSubImages() const
{
  return false;
}

u32 CDImage::GetSubImageCount() const
{
  return 0;
}

u32 CDImage::GetCurrentSubImage() const
{
  return 0;
}

bool CDImage::SwitchSubImage(u32, Error*)
{
  return false;
}

std::string CDImage::GetSubImageMetadata(u32, std::string_view) const
{
  return {};
}

CDImage::PrecacheResult CDImage::Precache(ProgressCallback*)
{
  return PrecacheResult::Unsupported;
}

bool CDImage::IsPrecached() const
{
  return false;
}

s64 CDImage::GetSizeOnDisk() const
{
  return -1;
}

void CDImage::AddLeadOutIndex()
{
  AssertMsg(!m_indices.empty(), "!m_indices.empty()");
  // This refers into m_indices, so it is read in full before push_back, which may move the
  // storage. The other indices must be in place first, as the lead-out starts where the last one
  // ends.
  const Index& last = m_indices.back();
  Index lead_out = {};
  lead_out.start_lba_on_disc = last.start_lba_on_disc + last.length;
  lead_out.track_number = LEAD_OUT_TRACK_NUMBER;
  lead_out.length = LEAD_OUT_SECTOR_COUNT;
  lead_out.mode = TrackMode::Audio;
  lead_out.submode = SubchannelMode::None;
  lead_out.control = last.control;
  m_indices.push_back(lead_out);
}

void CDImage::CopyTOC(const CDImage* image)
{
  m_lba_count = image->m_lba_count;
  m_indices = image->m_indices;
  m_tracks = image->m_tracks;
  m_position_on_disc = 0;
  m_position_in_index = 0;
  m_position_in_track = 0;
  // The old pointer led into the index list just replaced. With it null, ReadRawSector fails until
  // a Seek succeeds.
  m_current_index = nullptr;
}

void CDImage::SetSingleTrackLayout(u32 sector_count)
{
  // Expects empty index and track lists, since it appends. With a 150-sector pregap and a
  // sector_count of 1000, the pregap covers LBA 0-149, the body 150-1149, and the lead-out starts
  // at 1150.
  Index pregap = {};
  pregap.file_sector_size = RAW_SECTOR_SIZE;
  pregap.track_number = 1;
  pregap.start_lba_in_track = -static_cast<s32>(PREGAP_SECTOR_COUNT);
  pregap.length = PREGAP_SECTOR_COUNT;
  pregap.mode = TrackMode::Mode2Raw;
  pregap.submode = SubchannelMode::None;
  pregap.control = CONTROL_DATA_TRACK;
  pregap.is_pregap = true;
  m_indices.push_back(pregap);

  Index body = pregap;
  body.start_lba_on_disc = PREGAP_SECTOR_COUNT;
  body.index_number = 1;
  body.start_lba_in_track = 0;
  body.length = sector_count;
  body.is_pregap = false;
  m_indices.push_back(body);

  m_tracks.push_back(Track{1, PREGAP_SECTOR_COUNT, 0, sector_count, TrackMode::Mode2Raw, SubchannelMode::None,
                           CONTROL_DATA_TRACK});
  AddLeadOutIndex();
}

void CDImage::GenerateSubChannelQ(SubChannelQ* subq, const Index& index, u32 lba_in_index) const
{
  u8* q = subq->data.data();
  q[0] = index.control;
  // Real track numbers are written as BCD; a number beyond the track table, such as the
  // lead-out's, is stored as it is.
  q[1] = (index.track_number <= m_tracks.size()) ? BinaryToBCD(static_cast<u8>(index.track_number)) :
                                                   static_cast<u8>(index.track_number);
  q[2] = BinaryToBCD(static_cast<u8>(index.index_number));

  // Pregap time counts down to zero: 150 sectors run from 149, or 00:01:74, to 0. Elsewhere it
  // counts up from start_lba_in_track.
  const u32 relative = index.is_pregap ? (index.length - 1 - lba_in_index) :
                                         static_cast<u32>(index.start_lba_in_track + static_cast<s32>(lba_in_index));
  const Position relative_msf = Position::FromLBA(relative);
  q[3] = BinaryToBCD(relative_msf.minute);
  q[4] = BinaryToBCD(relative_msf.second);
  q[5] = BinaryToBCD(relative_msf.frame);
  q[6] = 0;

  const Position absolute_msf = Position::FromLBA(index.start_lba_on_disc + lba_in_index);
  q[7] = BinaryToBCD(absolute_msf.minute);
  q[8] = BinaryToBCD(absolute_msf.second);
  q[9] = BinaryToBCD(absolute_msf.frame);

  // Covers q[0] to q[9], so it must come after them. The high byte goes first, as IsCRCValid reads
  // it.
  const u16 crc = SubChannelQ::ComputeCRC(q, 10);
  q[10] = static_cast<u8>(crc >> 8);
  q[11] = static_cast<u8>(crc);
}

void CDImage::DeinterleaveSubcode(const u8* subcode_in, u8* subcode_out)
{
  std::memset(subcode_out, 0, SUBCHANNEL_BYTES_PER_FRAME);
  for (u32 channel = 0; channel < 8; channel++)
  {
    for (u32 j = 0; j < 12; j++)
    {
      u8 value = 0;
      for (u32 k = 0; k < 8; k++)
      {
        // Each input byte carries one bit for each of the eight channels, the top bit for channel
        // 0. Eight input bytes give one output byte: for channel 1, bit 0x40 of bytes 0-7 fills
        // subcode_out[12], with byte 0 supplying its 0x80 bit.
        if (subcode_in[j * 8 + k] & (0x80u >> channel))
          value |= static_cast<u8>(0x80u >> k);
      }
      subcode_out[channel * 12 + j] = value;
    }
  }
}

std::string CDImagePaths::NormalizeName(std::string_view name)
{
  std::string normalized;
  normalized.reserve(name.size());
  for (const char ch : name)
  {
    const char out = (ch == '\\') ? '/' : ch;
    // Runs of separators shrink to one: a\b//c/ ends as a/b/c once the trailing slash is cut
    // below.
    if (out == '/' && !normalized.empty() && normalized.back() == '/')
      continue;
    normalized.push_back(out);
  }
  while (normalized.size() > 1 && normalized.back() == '/')
    normalized.pop_back();
  return normalized;
}

std::string CDImagePaths::ResolveReferencedPath(std::string_view container_path, std::string_view name)
{
  std::string normalized = NormalizeName(name);
  if (!name.empty() && name.front() == '/')
    return normalized;

  // A leading backslash is not a root here: the name stays beside the container.
  const size_t first = normalized.find_first_not_of('/');
  // \sub\a.bin becomes sub/a.bin. An empty name, or one made of separators only, leaves nothing,
  // and substr at the full size then yields an empty view instead of throwing.
  return Path::ReplaceFilename(container_path,
                               std::string_view(normalized).substr((first == std::string::npos) ? normalized.size() : first));
}

bool CDImageFile::CachedFile::ReadAt(u64 offset, void* buffer, u32 size)
{
  // position mirrors the stream's own offset, so consecutive reads need no seek. Code that moves
  // fp by other means must update it.
  if (offset != position)
  {
    if (fseeko(fp, static_cast<off_t>(offset), SEEK_SET) != 0)
      return false;
    position = offset;
  }

  // Reads one item of size bytes, so a short read counts as a failure, and so does a size of 0.
  if (std::fread(buffer, size, 1, fp) != 1)
  {
    // A partial read moves the stream, so it is put back to the offset that position still holds.
    fseeko(fp, static_cast<off_t>(position), SEEK_SET);
    return false;
  }

  position += size;
  return true;
}
