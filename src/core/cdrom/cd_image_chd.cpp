// CHD disc images: CD frames of 2448 bytes in compressed hunks, with their parents found beside them.
#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/progress_callback.h"

#include "util/chd_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <strings.h>

// Opens a CHD together with the chain of parents it depends on, then turns its track metadata into
// the disc's tracks and indices. Parents are looked for first among headers cached by earlier
// searches and then in the child's own folder, recursing for parents of parents. Sector and
// sub-channel reads share one buffer holding the last hunk read, so reads within the same hunk
// decompress it once. The buffer and its hunk number change together, and nothing here locks them;
// the mutex covers only the header cache.
LOG_CHANNEL(CDImageCHD);

namespace {

constexpr u32 CHD_FRAME_SIZE = CDImage::RAW_SECTOR_SIZE + CDImage::SUBCHANNEL_BYTES_PER_FRAME;
// The %255s widths in the metadata scans are this size less the terminator, so the two have to
// change together.
constexpr u32 METADATA_BUFFER_SIZE = 256;
constexpr size_t PRECACHE_PIECE_SIZE = 16 * 1024 * 1024;

struct HeaderCacheEntry
{
  std::string path;
  CHDHeader header;
};

// Headers read while searching for parents, kept for the rest of the run.
struct
{
  std::vector<HeaderCacheEntry> headers;
  // Recursive because OpenCHD holds it while calling itself for a parent, which locks it again on
  // the same thread.
  std::recursive_mutex mutex;
} s_chd_header_cache;

// Everything before the last '/', without the slash: "/games/a.chd" gives "/games", and a bare
// file name gives an empty view. The result points into the argument and lives no longer than it
// does.
std::string_view DirectoryPart(std::string_view path)
{
  const size_t pos = path.find_last_of('/');
  return (pos == std::string_view::npos) ? std::string_view() : path.substr(0, pos);
}

bool IsZero(const u8* data, size_t size)
{
  return std::all_of(data, data + size, [](u8 b) { return b == 0; });
}

// Compares the parent hashes stored in the child with the candidate's own. A hash that is all
// zeros on either side counts as not recorded and skips that comparison, so a candidate with
// nothing to compare passes. This only narrows the search; the CHDFile::Open call that is given
// the parent has the final word.
bool IsParentCandidate(const CHDHeader& child, const CHDHeader& candidate)
{
  if (!IsZero(child.parentmd5.data(), 16) && !IsZero(candidate.md5.data(), 16) && child.parentmd5 != candidate.md5)
    return false;
  if (!IsZero(child.parentsha1.data(), 20) && !IsZero(candidate.sha1.data(), 20) &&
      child.parentsha1 != candidate.sha1)
  {
    return false;
  }
  return true;
}

std::FILE* OpenDenyWrite(const char* path, Error* error)
{
  return FileSystem::OpenSharedCFile(path, "rb", FileSystem::FileShareMode::DenyWrite, error);
}

// Matches the whole name, so "MODE1" and "MODE1_RAW" stay distinct. On false, the mode is left
// unwritten.
bool ParseTrackMode(const char* type, CDImage::TrackMode* mode)
{
  static constexpr std::pair<const char*, CDImage::TrackMode> modes[] = {
    {"AUDIO", CDImage::TrackMode::Audio},           {"MODE1", CDImage::TrackMode::Mode1},
    {"MODE1_RAW", CDImage::TrackMode::Mode1Raw},     {"MODE2", CDImage::TrackMode::Mode2},
    {"MODE2_FORM1", CDImage::TrackMode::Mode2Form1}, {"MODE2_FORM2", CDImage::TrackMode::Mode2Form2},
    {"MODE2_FORM_MIX", CDImage::TrackMode::Mode2FormMix}, {"MODE2_RAW", CDImage::TrackMode::Mode2Raw},
  };
  for (const auto& [name, value] : modes)
  {
    if (std::strcmp(type, name) == 0)
    {
      *mode = value;
      return true;
    }
  }
  return false;
}

class CDImageCHD final : public CDImage
{
public:
  bool Open(const char* path, Error* error);

  bool ReadSubChannelQ(SubChannelQ* subq, const Index& index, u32 lba_in_index) override;
  bool HasSubchannelData() const override;
  bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) override;
  PrecacheResult Precache(ProgressCallback* progress) override;
  bool IsPrecached() const override { return m_precached; }
  s64 GetSizeOnDisk() const override;

private:
  static std::unique_ptr<CHDFile> OpenCHD(const std::string& path, std::FILE* fp, Error* error, u32 recursion_level);
  static std::unique_ptr<CHDFile> OpenParentFromFile(const std::string& parent_path, const CHDHeader& child_header,
                                                      u32 recursion_level);
  bool ReadTracks(Error* error);
  bool UpdateHunkBuffer(const Index& index, u32 lba_in_index, u32* frame_offset);

  std::unique_ptr<CHDFile> m_chd;
  u32 m_hunk_size = 0;
  u32 m_sectors_per_hunk = 0;
  std::vector<u8> m_hunk_buffer;
  // Number of the hunk in m_hunk_buffer; UINT32_MAX means the buffer holds nothing usable.
  u32 m_current_hunk_index = UINT32_MAX;
  bool m_precached = false;
};

// Opens a parent found through the cache. The file may have changed since its header was cached,
// so the header is read and compared again before the full open. Failures return null without an
// error, and the search goes on.
std::unique_ptr<CHDFile> CDImageCHD::OpenParentFromFile(const std::string& parent_path, const CHDHeader& child_header,
                                                         u32 recursion_level)
{
  std::FILE* fp = OpenDenyWrite(parent_path.c_str(), nullptr);
  if (!fp)
    return {};
  CHDHeader header;
  if (CHDFile::ReadHeader(fp, &header) != CHDError::None || !IsParentCandidate(child_header, header))
  {
    std::fclose(fp);
    return {};
  }
  return OpenCHD(parent_path, fp, nullptr, recursion_level + 1);
}

// Takes over `fp`: every failure path closes it, and on success it stays open for the returned
// CHDFile. Callers must not close it after this call, whatever the result.
std::unique_ptr<CHDFile> CDImageCHD::OpenCHD(const std::string& path, std::FILE* fp, Error* error, u32 recursion_level)
{
  std::unique_ptr<CHDFile> chd;
  // Tried without a parent first. RequiresParent is the one failure that continues, and the same
  // handle then serves the header read and the second open, so it must not be closed in between.
  CHDError result = CHDFile::Open(fp, nullptr, &chd);
  if (result == CHDError::None)
    return chd;

  if (result != CHDError::RequiresParent)
  {
    ERROR_LOG("Failed to open CHD '{}': {}", path, CHDErrorString(result));
    Error::SetStringView(error, CHDErrorString(result));
    std::fclose(fp);
    return {};
  }

  // Checked only once a parent turns out to be needed, so a file at the deepest level still opens
  // if it stands alone. It also ends the recursion when files name each other as parents.
  if (recursion_level >= CHDFile::MAX_PARENT_DEPTH)
  {
    ERROR_LOG("Failed to open CHD '{}': Too many parent files", path);
    Error::SetStringView(error, "Too many parent files");
    std::fclose(fp);
    return {};
  }

  CHDHeader header;
  result = CHDFile::ReadHeader(fp, &header);
  if (result != CHDError::None)
  {
    ERROR_LOG("Failed to read CHD header '{}': {}", path, CHDErrorString(result));
    Error::SetStringView(error, CHDErrorString(result));
    std::fclose(fp);
    return {};
  }

  // Held until return, through the recursive opens as well, so other threads opening a CHD that
  // needs a parent wait here.
  std::unique_lock lock(s_chd_header_cache.mutex);
  const std::string_view directory = DirectoryPart(path);
  std::unique_ptr<CHDFile> parent;
  // A candidate that failed from the cache is not tried again in the folder scan: a long chain of
  // parents would otherwise be opened twice per level.
  std::vector<std::string> tried;
  for (size_t i = 0; i < s_chd_header_cache.headers.size() && !parent; i++)
  {
    const HeaderCacheEntry& entry = s_chd_header_cache.headers[i];
    const std::string_view entry_directory = DirectoryPart(entry.path);
    // Only entries from the child's own folder qualify, compared without regard to case. The size
    // test comes first because strncasecmp looks at just directory.size() characters, and the
    // views are not terminated at their ends.
    if (entry_directory.size() != directory.size() ||
        strncasecmp(entry_directory.data(), directory.data(), directory.size()) != 0 ||
        !IsParentCandidate(header, entry.header))
    {
      continue;
    }
    // Copied because opening the parent can search for its own parent and add to the header cache.
    // That may reallocate the vector and leave `entry` dangling. The loop uses an index rather
    // than iterators for the same reason.
    const std::string parent_path = entry.path;
    tried.push_back(parent_path);
    parent = OpenParentFromFile(parent_path, header, recursion_level);
    if (parent)
      VERBOSE_LOG("Using parent CHD '{}' from cache for '{}'.", Path::GetFileName(parent_path), Path::GetFileName(path));
  }

  if (!parent)
  {
    std::vector<FileSystem::FindResult> files;
    FileSystem::FindFiles(directory.empty() ? "." : std::string(directory).c_str(), "*.*",
                          FileSystem::Files | FileSystem::HiddenFiles, &files);
    for (const FileSystem::FindResult& file : files)
    {
      const std::string& candidate = file.file_name;
      // The size test keeps the suffix pointer inside the string for names shorter than ".chd".
      if (candidate.size() < 4 || strcasecmp(candidate.c_str() + candidate.size() - 4, ".chd") != 0 ||
          candidate == path || std::find(tried.begin(), tried.end(), candidate) != tried.end())
      {
        continue;
      }
      std::FILE* candidate_fp = OpenDenyWrite(candidate.c_str(), nullptr);
      if (!candidate_fp)
        continue;
      CHDHeader candidate_header;
      if (CHDFile::ReadHeader(candidate_fp, &candidate_header) != CHDError::None)
      {
        std::fclose(candidate_fp);
        continue;
      }
      // Cached before the candidate test, so a header that does not suit this child can still
      // serve a later search for another one. An existing entry is overwritten, which keeps one
      // entry per path and refreshes a header that has changed.
      auto cached = std::find_if(s_chd_header_cache.headers.begin(), s_chd_header_cache.headers.end(),
                                 [&candidate](const HeaderCacheEntry& e) { return e.path == candidate; });
      if (cached != s_chd_header_cache.headers.end())
        cached->header = candidate_header;
      else
        s_chd_header_cache.headers.push_back(HeaderCacheEntry{candidate, candidate_header});

      if (!IsParentCandidate(header, candidate_header))
      {
        std::fclose(candidate_fp);
        continue;
      }
      // The candidate's handle belongs to OpenCHD from here on. The null error keeps a failed
      // candidate from writing to the caller's error; if no candidate works, the message below is
      // reported instead.
      parent = OpenCHD(candidate, candidate_fp, nullptr, recursion_level + 1);
      if (parent)
      {
        VERBOSE_LOG("Using parent CHD '{}' for '{}'.", Path::GetFileName(candidate), Path::GetFileName(path));
        break;
      }
    }
  }

  if (!parent)
  {
    ERROR_LOG("Failed to open CHD '{}': Failed to find parent CHD, it must be in the same directory.", path);
    Error::SetStringView(error, "Failed to find parent CHD, it must be in the same directory.");
    std::fclose(fp);
    return {};
  }

  result = CHDFile::Open(fp, std::move(parent), &chd);
  if (result != CHDError::None)
  {
    ERROR_LOG("Failed to open CHD '{}': {}", path, CHDErrorString(result));
    Error::SetStringView(error, CHDErrorString(result));
    std::fclose(fp);
    return {};
  }
  return chd;
}

bool CDImageCHD::Open(const char* path, Error* error)
{
  std::FILE* fp = OpenDenyWrite(path, nullptr);
  if (!fp)
  {
    // Read before logging, since a library call in between could change errno.
    const int err = errno;
    ERROR_LOG("Failed to open CHD '{}': errno {}", path, err);
    Error::SetErrno(error, "", err);
    return false;
  }

  m_chd = OpenCHD(path, fp, error, 0);
  if (!m_chd)
    return false;

  m_hunk_size = m_chd->GetHeader().hunkbytes;
  // Every hunk has to hold whole frames, because UpdateHunkBuffer loads one hunk per frame and
  // never joins two. A hunk of 19584 bytes gives 8 frames; 4096 bytes would leave 1648 over and is
  // refused.
  if (m_hunk_size % CHD_FRAME_SIZE != 0)
  {
    ERROR_LOG("Hunk size ({}) is not a multiple of {}", m_hunk_size, CHD_FRAME_SIZE);
    Error::SetStringFmt(error, "Hunk size ({}) is not a multiple of {}", m_hunk_size, CHD_FRAME_SIZE);
    return false;
  }
  m_sectors_per_hunk = m_hunk_size / CHD_FRAME_SIZE;
  m_hunk_buffer.resize(m_hunk_size);
  // Set before ReadTracks, which names the file in its error for an image without tracks.
  m_filename = path;

  return ReadTracks(error);
}

// Walks the track metadata in order while advancing two counters. disc_lba is the position on the
// disc and includes pregaps the file does not hold; file_frame is the position in the CHD and
// includes padding between tracks. They drift apart, so neither can be worked out from the other.
bool CDImageCHD::ReadTracks(Error* error)
{
  u32 disc_lba = 0;
  u64 file_frame = 0;
  u32 previous_track = 0;
  for (u32 item = 0;; item++)
  {
    char text[METADATA_BUFFER_SIZE] = {};
    u32 length = 0;
    char type[METADATA_BUFFER_SIZE] = {}, subtype[METADATA_BUFFER_SIZE] = {}, pregap_type[METADATA_BUFFER_SIZE] = {},
         pregap_sub[METADATA_BUFFER_SIZE] = {};
    int track_num = 0, frames = 0, pregap = 0, postgap = 0;
    // Each item is looked up under the newer tag first and then under the older one, which has no
    // pregap fields, so those stay zero and empty. The list ends at the first item found under
    // neither tag.
    if (m_chd->ReadMetadata(CHDMakeTag('C', 'H', 'T', '2'), item, text, sizeof(text), &length, nullptr, nullptr) ==
        CHDError::None)
    {
      // A full buffer keeps its first 255 bytes and a terminator.
      text[std::min<u32>(length, sizeof(text) - 1)] = '\0';
      if (std::sscanf(text, "TRACK:%d TYPE:%255s SUBTYPE:%255s FRAMES:%d PREGAP:%d PGTYPE:%255s PGSUB:%255s POSTGAP:%d",
                      &track_num, type, subtype, &frames, &pregap, pregap_type, pregap_sub, &postgap) != 8)
      {
        ERROR_LOG("Invalid track v2 metadata: '{}'", text);
        Error::SetStringFmt(error, "Invalid track v2 metadata: '{}'", text);
        return false;
      }
    }
    else if (m_chd->ReadMetadata(CHDMakeTag('C', 'H', 'T', 'R'), item, text, sizeof(text), &length, nullptr,
                                 nullptr) == CHDError::None)
    {
      text[std::min<u32>(length, sizeof(text) - 1)] = '\0';
      if (std::sscanf(text, "TRACK:%d TYPE:%255s SUBTYPE:%255s FRAMES:%d", &track_num, type, subtype, &frames) != 4)
      {
        ERROR_LOG("Invalid track metadata: '{}'", text);
        Error::SetStringFmt(error, "Invalid track metadata: '{}'", text);
        return false;
      }
    }
    else
    {
      break;
    }

    // Tracks have to run 1, 2, 3 without gaps or repeats.
    if (track_num != static_cast<int>(previous_track + 1))
    {
      ERROR_LOG("Incorrect track number at index {}, expected {} got {}", previous_track, previous_track + 1,
                track_num);
      Error::SetStringFmt(error, "Incorrect track number at index {}, expected {} got {}", previous_track,
                          previous_track + 1, track_num);
      return false;
    }

    TrackMode mode;
    if (!ParseTrackMode(type, &mode))
    {
      ERROR_LOG("Invalid track mode: '{}'", type);
      Error::SetStringFmt(error, "Invalid track mode: '{}'", type);
      return false;
    }
    const SubchannelMode submode = (std::strcmp(subtype, "RW") == 0)     ? SubchannelMode::RawDeinterleaved :
                                   (std::strcmp(subtype, "RW_RAW") == 0) ? SubchannelMode::RawInterleaved :
                                                                            SubchannelMode::None;
    const u8 control = (mode != TrackMode::Audio) ? CONTROL_DATA_TRACK : 0;

    // Frame counts come from the file: keep them inside the disc's 32-bit address space.
    constexpr u32 MAX_FRAMES = 100 * FRAMES_PER_MINUTE * 60;
    // The limit is 27,000,000 frames. The sum is done in 64 bits so that it cannot wrap, and the
    // 150 leaves room for the default pregap given to a data track that records none. Staying
    // below the limit also keeps the negated pregap length within s32.
    if (frames < 0 || pregap < 0 || static_cast<u32>(frames) > MAX_FRAMES || static_cast<u32>(pregap) > MAX_FRAMES ||
        static_cast<u64>(disc_lba) + 150 + static_cast<u32>(pregap) + static_cast<u32>(frames) > MAX_FRAMES)
    {
      ERROR_LOG("Invalid track v2 metadata: '{}'", text);
      Error::SetStringFmt(error, "Invalid track v2 metadata: '{}'", text);
      return false;
    }

    u32 frame_count = static_cast<u32>(frames);
    u32 pregap_length = 0;
    bool pregap_stored = false;
    bool has_pregap_index = true;
    // A data track always gets a pregap, 150 sectors if the metadata gives none. An audio track
    // gets one only when it is recorded. A pregap type starting with 'V' means the pregap's frames
    // are in the file and are already counted in FRAMES.
    if (mode != TrackMode::Audio)
    {
      pregap_length = (pregap >= 1) ? static_cast<u32>(pregap) : PREGAP_SECTOR_COUNT;
      pregap_stored = (pregap >= 1) && pregap_type[0] == 'V';
    }
    else if (pregap >= 1)
    {
      pregap_length = static_cast<u32>(pregap);
      pregap_stored = pregap_type[0] == 'V';
    }
    else
    {
      has_pregap_index = false;
    }

    if (has_pregap_index)
    {
      Index index = {};
      index.start_lba_on_disc = disc_lba;
      index.track_number = static_cast<u32>(track_num);
      index.index_number = 0;
      index.start_lba_in_track = -static_cast<s32>(pregap_length);
      index.length = pregap_length;
      index.mode = mode;
      index.submode = submode;
      index.control = control;
      index.is_pregap = true;
      // A stored pregap is taken out of the track's frame count: FRAMES:1000 with PREGAP:150
      // leaves 850 for index 1, which starts 150 frames further into the file. A pregap that is
      // not stored keeps file_sector_size at 0, and ReadSubChannelQ relies on that to generate its
      // Q.
      if (pregap_stored)
      {
        if (frame_count < pregap_length)
        {
          ERROR_LOG("Pregap length {} exceeds track length {}", pregap_length, frame_count);
          Error::SetStringFmt(error, "Pregap length {} exceeds track length {}", pregap_length, frame_count);
          return false;
        }
        index.file_offset = file_frame;
        index.file_sector_size = CHD_FRAME_SIZE;
        frame_count -= pregap_length;
        file_frame += pregap_length;
      }
      m_indices.push_back(index);
      disc_lba += pregap_length;
    }

    // The track starts at index 1, after the pregap, though its length includes the pregap. The
    // size of m_indices at this point is the slot index 1 is about to take, so this has to come
    // before that push.
    m_tracks.push_back(Track{static_cast<u32>(track_num), disc_lba, static_cast<u32>(m_indices.size()),
                             pregap_length + frame_count, mode, submode, control});

    Index index = {};
    // Counted in frames from the start of the CHD's data, not in bytes; UpdateHunkBuffer turns it
    // into a hunk and an offset.
    index.file_offset = file_frame;
    index.file_sector_size = CHD_FRAME_SIZE;
    index.start_lba_on_disc = disc_lba;
    index.track_number = static_cast<u32>(track_num);
    index.index_number = 1;
    index.length = frame_count;
    index.mode = mode;
    index.submode = submode;
    index.control = control;
    m_indices.push_back(index);

    disc_lba += frame_count;
    // Each track's frames are padded to a multiple of 4 in the file, but not on the disc. A first
    // track of 1002 frames puts the next one at file frame 1004 while disc_lba moves on by the
    // real count.
    file_frame = (file_frame + frame_count + 3) & ~static_cast<u64>(3);
    previous_track = static_cast<u32>(track_num);
  }

  if (m_tracks.empty())
  {
    ERROR_LOG("File '{}' contains no tracks", m_filename);
    Error::SetStringFmt(error, "File '{}' contains no tracks", m_filename);
    return false;
  }

  m_lba_count = disc_lba;
  AddLeadOutIndex();
  // Seeking comes last because the current index is kept as a pointer, which further growth of
  // m_indices could leave dangling.
  return SeekToTrackMSF(1, Position{0, 0, 0});
}

// Makes the hunk holding the frame current and gives the frame's byte offset in the buffer. With 8
// frames per hunk, frame 21 is in hunk 2 at offset 5 * 2448 = 12240. A sector read followed by a Q
// read of the same frame loads the hunk once.
bool CDImageCHD::UpdateHunkBuffer(const Index& index, u32 lba_in_index, u32* frame_offset)
{
  const u64 frame = index.file_offset + lba_in_index;
  const u64 hunk = frame / m_sectors_per_hunk;
  *frame_offset = static_cast<u32>(frame % m_sectors_per_hunk) * CHD_FRAME_SIZE;
  if (hunk == m_current_hunk_index)
    return true;

  // The range test is made on the 64-bit number, before the cast could cut a large one down to a
  // valid hunk.
  const CHDError result =
    (hunk < m_chd->GetHeader().totalhunks) ? m_chd->ReadHunk(static_cast<u32>(hunk), m_hunk_buffer.data()) :
                                             CHDError::HunkOutOfRange;
  if (result != CHDError::None)
  {
    ERROR_LOG("chd_read({}) failed: {}", hunk, CHDErrorString(result));
    // A failed read may have overwritten part of the buffer, so the hunk that was there before can
    // no longer be reused.
    m_current_hunk_index = UINT32_MAX;
    return false;
  }
  m_current_hunk_index = static_cast<u32>(hunk);
  return true;
}

bool CDImageCHD::ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index)
{
  u32 offset;
  if (!UpdateHunkBuffer(index, lba_in_index, &offset))
    return false;

  const u8* source = &m_hunk_buffer[offset];
  if (index.mode != TrackMode::Audio)
  {
    std::memcpy(buffer, source, RAW_SECTOR_SIZE);
    return true;
  }

  // Audio samples are stored big-endian.
  u8* out = static_cast<u8*>(buffer);
  // Swaps the two bytes of each 16-bit sample, so stored 12 34 comes out as 34 12.
  for (u32 i = 0; i < RAW_SECTOR_SIZE; i += 2)
  {
    out[i] = source[i + 1];
    out[i + 1] = source[i];
  }
  return true;
}

bool CDImageCHD::ReadSubChannelQ(SubChannelQ* subq, const Index& index, u32 lba_in_index)
{
  // Without stored sub-code, or for a pregap with no frames in the file, Q is computed from the
  // index. The size test matters for a pregap whose track does have sub-code: its file_offset is
  // 0, so a read would return the Q of an unrelated frame.
  if (index.submode == SubchannelMode::None || index.file_sector_size == 0)
  {
    GenerateSubChannelQ(subq, index, lba_in_index);
    return true;
  }

  u32 offset;
  if (!UpdateHunkBuffer(index, lba_in_index, &offset))
    return false;

  // The 96 sub-code bytes follow the 2352 sector bytes in each frame. Once separated into channels
  // of 12 bytes, P comes first and Q takes bytes 12 to 23.
  const u8* subcode = &m_hunk_buffer[offset + RAW_SECTOR_SIZE];
  if (index.submode == SubchannelMode::RawInterleaved)
  {
    u8 deinterleaved[SUBCHANNEL_BYTES_PER_FRAME];
    DeinterleaveSubcode(subcode, deinterleaved);
    std::memcpy(subq->data.data(), deinterleaved + 12, subq->data.size());
  }
  else
  {
    std::memcpy(subq->data.data(), subcode + 12, subq->data.size());
  }
  return true;
}

bool CDImageCHD::HasSubchannelData() const
{
  // Answers for the whole disc from the first track, while ReadSubChannelQ decides for each index.
  return !m_tracks.empty() && m_tracks[0].submode != SubchannelMode::None;
}

// Loads the compressed file into memory and hands it to the CHD. The copy is handed over only once
// complete, so a failure part way leaves the image reading as before, and a later call starts
// again.
CDImage::PrecacheResult CDImageCHD::Precache(ProgressCallback* progress)
{
  if (m_precached)
    return PrecacheResult::Success;

  progress->SetStatusText(fmt::format("Precaching {}...", Path::GetFileName(m_filename)));
  progress->SetProgressRange(100);

  if (!m_chd->HasMemoryCopy())
  {
    const u64 size = m_chd->GetFileSize();
    if (size < 1)
      return PrecacheResult::ReadError;

    std::vector<u8> data;
    // A file too big for memory is reported as a read error instead of letting the exception
    // escape.
    try
    {
      data.resize(size);
    }
    catch (const std::bad_alloc&)
    {
      return PrecacheResult::ReadError;
    }

    // One percent of the size, rounded up, so a tiny file does not get a step of 0. A 64 MiB file
    // is read in four pieces and reports 25, 50 and 75; the last piece is not reported.
    const u64 report_step = (size + 99) / 100;
    u64 done = 0;
    u64 last_report = 0;
    while (done < size)
    {
      const size_t piece = static_cast<size_t>(std::min<u64>(PRECACHE_PIECE_SIZE, size - done));
      if (m_chd->ReadFileBytes(done, data.data() + done, piece) != CHDError::None)
        return PrecacheResult::ReadError;
      done += piece;
      if (done < size && done - last_report >= report_step)
      {
        progress->SetProgressValue(static_cast<u32>(std::min<u64>(done * 100 / size, 100)));
        last_report = done;
      }
    }
    m_chd->SetMemoryCopy(std::move(data));
  }

  m_precached = true;
  return PrecacheResult::Success;
}

s64 CDImageCHD::GetSizeOnDisk() const
{
  s64 total = 0;
  // Adds up the file and its whole chain of parents, since the image cannot be read without them.
  for (const CHDFile* chd = m_chd.get(); chd; chd = chd->GetParent())
    total += static_cast<s64>(chd->GetFileSize());
  return total;
}

} // namespace

std::unique_ptr<CDImage> CDImage::OpenCHDImage(const char* path, Error* error)
{
  auto image = std::make_unique<CDImageCHD>();
  if (!image->Open(path, error))
    return {};
  return image;
}

// Reads the header alone, so it also works for a CHD whose parent is absent. `sha1` is written
// only on success.
bool CDImage::ReadCHDHeaderSHA1(const char* path, std::array<u8, 20>* sha1, Error* error)
{
  CHDHeader header;
  const CHDError result = CHDFile::ReadHeaderFromPath(path, &header);
  if (result != CHDError::None)
  {
    Error::SetStringFmt(error, "Failed to read CHD header from '{}': {}.", path, CHDErrorString(result));
    return false;
  }
  *sha1 = header.sha1;
  return true;
}
