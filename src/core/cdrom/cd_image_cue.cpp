// Cue sheet images: the tracks of a sheet laid out over the binary files it names.
#include "core/cdrom/cd_image.h"
#include "core/cdrom/cue_parser.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include "util/cd_sector.h"

#include <cstring>

LOG_CHANNEL(CDImageCueSheet);

namespace {

// Lays the whole disc out once in OpenAndParse, as indices placed end to end from disc LBA 0;
// later reads only follow an index to its file and offset. m_files owns the open handles and
// Index::file_index is a position in it, so entries are appended and never removed or reordered.
class CDImageCueSheet final : public CDImage
{
public:
  ~CDImageCueSheet() override;

  bool OpenAndParse(const char* path, Error* error);

  bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) override;
  s64 GetSizeOnDisk() const override;

private:
  struct TrackFile
  {
    // The name as the sheet spells it, not the path that was opened, so later tracks naming the
    // same file still match after the .bin fallback was used.
    std::string filename;
    CDImageFile::CachedFile file;
  };

  bool OpenTrackFile(const CueParser::Track& track, const char* sheet_path, u32* file_index, Error* error);

  std::vector<TrackFile> m_files;
};

CDImageCueSheet::~CDImageCueSheet()
{
  for (TrackFile& file : m_files)
    std::fclose(file.file.fp);
}

// Finds or opens the file behind a track and returns its slot in m_files. Tracks that name the
// same file share one handle, and *file_index is written only on success.
bool CDImageCueSheet::OpenTrackFile(const CueParser::Track& track, const char* sheet_path, u32* file_index,
                                    Error* error)
{
  for (u32 i = 0; i < m_files.size(); i++)
  {
    if (m_files[i].filename == track.file)
    {
      *file_index = i;
      return true;
    }
  }

  const std::string track_path = CDImagePaths::ResolveReferencedPath(sheet_path, track.file);
  Error open_error;
  std::FILE* fp = FileSystem::OpenCFile(track_path.c_str(), "rb", &open_error);
  // Only the first file gets this fallback, so a single .bin beside the sheet can't be taken for
  // two differently named files. For "game.cue" it tries "game.bin".
  if (!fp && m_files.empty())
  {
    const std::string alternative = Path::ReplaceExtension(sheet_path, "bin");
    fp = FileSystem::OpenCFile(alternative.c_str(), "rb", nullptr);
    if (fp)
    {
      WARNING_LOG("Your cue sheet references an invalid file '{}', but this was found at '{}' instead.", track.file,
                  alternative);
    }
  }

  // open_error still describes the path the sheet asked for, because the fallback attempt passes
  // nullptr for its error.
  if (!fp)
  {
    ERROR_LOG("Failed to open track filename '{}' (from '{}' and '{}'): {}", track_path, track.file, sheet_path,
              open_error.GetDescription());
    Error::SetStringFmt(error, "Failed to open track filename '{}' (from '{}' and '{}'): {}", track_path, track.file,
                        Path::GetFileName(sheet_path), open_error.GetDescription());
    return false;
  }

  *file_index = static_cast<u32>(m_files.size());
  m_files.push_back(TrackFile{track.file, CDImageFile::CachedFile{fp, 0}});
  return true;
}

// Walks the tracks in order with disc_lba as the running end of the layout. Each track adds an
// optional pregap index, then one index for each non-empty span between its index marks. After a
// false return the image is only partly built and must be discarded.
bool CDImageCueSheet::OpenAndParse(const char* path, Error* error)
{
  std::FILE* sheet = FileSystem::OpenSharedCFile(path, "rb", FileSystem::FileShareMode::DenyWrite, error);
  if (!sheet)
  {
    Error::AddPrefixFmt(error, "Failed to open cuesheet '{}': ", Path::GetFileName(path));
    return false;
  }

  CueParser::File parser;
  const bool parsed = parser.Parse(sheet, error);
  // Closed before the result is tested, so a failed parse releases the handle too.
  std::fclose(sheet);
  if (!parsed)
    return false;

  m_filename = path;
  u32 disc_lba = 0;
  const CueParser::Track* track1 = parser.GetTrack(1);

  for (u32 track_num = 1; track_num <= 99; track_num++)
  {
    const CueParser::Track* track = parser.GetTrack(track_num);
    // Numbering has to run on from 1 without gaps: the first missing number ends the disc,
    // whatever follows it.
    if (!track)
      break;

    u32 file_index;
    if (!OpenTrackFile(*track, path, &file_index, error))
      return false;

    const u32 sector_size = GetBytesPerSector(track->mode);
    const u32 track_start = track->start.ToLBA();

    u32 body_length;
    if (track->length.has_value())
    {
      body_length = track->length->ToLBA();
    }
    else
    {
      std::FILE* fp = m_files[file_index].file.fp;
      s64 file_size = -1;
      if (fseeko(fp, 0, SEEK_END) == 0)
        file_size = ftello(fp);
      // These seeks bypass CachedFile, so the real position and the remembered one are both put
      // back to 0. An earlier track may already be sharing this handle.
      fseeko(fp, 0, SEEK_SET);
      m_files[file_index].file.position = 0;

      // A failed seek or tell counts as zero sectors and so fails the range check below. The
      // division drops a trailing partial sector: 2,352,100 bytes at 2352 each give 1000 sectors,
      // and a track starting at 150 gets a body of 850.
      const u64 sectors = (file_size > 0) ? static_cast<u64>(file_size) / sector_size : 0;
      const u32 file_sectors = static_cast<u32>(std::min<u64>(sectors, UINT32_MAX));
      if (track_start >= file_sectors)
      {
        ERROR_LOG("Failed to open track {} in '{}': track start is out of range ({} vs {})", track_num, path,
                  track_start, file_sectors);
        Error::SetStringFmt(error, "Failed to open track {} in '{}': track start is out of range ({} vs {})",
                            track_num, Path::GetFileName(path), track_start, file_sectors);
        return false;
      }
      body_length = file_sectors - track_start;
    }

    u8 control = (track->mode != TrackMode::Audio) ? CONTROL_DATA_TRACK : 0;
    if (track->flags & CueParser::PreEmphasis)
      control |= 0x10;
    if (track->flags & CueParser::CopyPermitted)
      control |= 0x20;
    if (track->flags & CueParser::FourChannelAudio)
      control |= 0x80;

    Index index = {};
    index.file_index = file_index;
    index.track_number = track_num;
    index.mode = track->mode;
    index.submode = SubchannelMode::None;
    index.control = control;

    u32 pregap_length;
    if (const CueParser::Position* index0 = track->GetIndex(0))
    {
      // Here the pregap is stored in the file. Index 0 at sector 1000 and a start at 1150 give 150
      // pregap sectors, read from sector 1000 on.
      pregap_length = track_start - index0->ToLBA();
      index.file_offset = static_cast<u64>(track_start - pregap_length) * sector_size;
      index.file_sector_size = sector_size;
    }
    else
    {
      // No file data backs this gap, hence the sector size of 0 below. A length given by the sheet
      // wins, even a zero one; otherwise track 1, and tracks sharing a file with a data track 1,
      // get the standard gap.
      if (track->generated_pregap.has_value())
        pregap_length = track->generated_pregap->ToLBA();
      else if (track_num == 1 || (track1 && track1->file == track->file && track1->mode != TrackMode::Audio))
        pregap_length = PREGAP_SECTOR_COUNT;
      else
        pregap_length = 0;
      index.file_index = 0;
      index.file_sector_size = 0;
    }

    if (pregap_length > 0)
    {
      index.start_lba_on_disc = disc_lba;
      index.index_number = 0;
      // Positions in a pregap count up towards the track start: 150 sectors run from -150 to -1.
      index.start_lba_in_track = -static_cast<s32>(pregap_length);
      index.length = pregap_length;
      index.is_pregap = true;
      m_indices.push_back(index);
    }
    disc_lba += pregap_length;

    // Pushed after the pregap index and before the body, so m_indices.size() is the slot of the
    // first body index. The start excludes the pregap but the length includes it.
    m_tracks.push_back(Track{track_num, disc_lba, static_cast<u32>(m_indices.size()), pregap_length + body_length,
                             track->mode, SubchannelMode::None, control});

    index.file_index = file_index;
    index.file_sector_size = sector_size;
    index.file_offset = static_cast<u64>(track_start) * sector_size;
    index.index_number = 1;
    index.start_lba_in_track = 0;
    index.is_pregap = false;
    u32 position = track_start;
    // Each pass closes the span that ends at the mark it finds, so a mark at the current position
    // adds nothing. With a start of 1000, index 2 at 1300 and a body of 500, index 1 gets 300
    // sectors here and index 2 gets the last 200 after the loop.
    for (u32 index_number = 1;; index_number++)
    {
      const CueParser::Position* next = track->GetIndex(index_number);
      if (!next)
        break;
      const u32 next_position = next->ToLBA();
      if (next_position > position)
      {
        index.length = next_position - position;
        index.start_lba_on_disc = disc_lba;
        m_indices.push_back(index);
        disc_lba += index.length;
        index.start_lba_in_track += static_cast<s32>(index.length);
      }
      index.file_offset = static_cast<u64>(next_position) * sector_size;
      index.index_number = index_number;
      position = next_position;
    }
    if (position < track_start + body_length)
    {
      index.length = track_start + body_length - position;
      index.start_lba_on_disc = disc_lba;
      m_indices.push_back(index);
      disc_lba += index.length;
    }
  }

  if (m_tracks.empty())
  {
    ERROR_LOG("File '{}' contains no tracks", path);
    Error::SetStringFmt(error, "File '{}' contains no tracks", Path::GetFileName(path));
    return false;
  }

  m_lba_count = disc_lba;
  AddLeadOutIndex();
  return SeekToTrackMSF(1, Position{0, 0, 0});
}

// The buffer must hold RAW_SECTOR_SIZE bytes even when the file stores less per sector, since the
// cooked path clears that much first.
bool CDImageCueSheet::ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index)
{
  CDImageFile::CachedFile& file = m_files[index.file_index].file;
  const u64 offset = index.file_offset + static_cast<u64>(lba_in_index) * index.file_sector_size;
  u8* sector = static_cast<u8*>(buffer);
  if (index.file_sector_size == RAW_SECTOR_SIZE)
    return file.ReadAt(offset, sector, RAW_SECTOR_SIZE);

  // Cooked sectors: the stored bytes go where they sit in a raw sector and the rest is rebuilt.
  std::memset(sector, 0, RAW_SECTOR_SIZE);
  // The builders get the position on the disc, not the one in the file, because several files can
  // follow one another on the same disc.
  const u32 lba = index.start_lba_on_disc + lba_in_index;
  switch (index.mode)
  {
    case TrackMode::Mode1:
      // A raw sector opens with 12 sync and 4 header bytes, so the stored data begins at 16.
      if (!file.ReadAt(offset, sector + 16, index.file_sector_size))
        return false;
      CDSector::BuildMode1Sector(sector, lba);
      return true;

    case TrackMode::Mode2:
      if (!file.ReadAt(offset, sector + 16, index.file_sector_size))
        return false;
      CDSector::BuildMode2Sector(sector, lba);
      return true;

    case TrackMode::Mode2FormMix:
      if (!file.ReadAt(offset, sector + 16, index.file_sector_size))
        return false;
      CDSector::BuildMode2MixedSector(sector, lba);
      return true;

    case TrackMode::Mode2Form1:
    case TrackMode::Mode2Form2:
    {
      // Form sectors also carry an 8-byte subheader at 16 to 23, which the file lacks, so the data
      // begins at 24. The submode goes into both copies of the subheader, at 18 and 22, before the
      // rest is built.
      if (!file.ReadAt(offset, sector + 24, index.file_sector_size))
        return false;
      const u8 submode = (index.mode == TrackMode::Mode2Form2) ? CDSector::SUBMODE_FORM2 : CDSector::SUBMODE_DATA;
      sector[18] = submode;
      sector[22] = submode;
      CDSector::BuildMode2FormSector(sector, lba);
      return true;
    }

    default:
      return file.ReadAt(offset, sector, index.file_sector_size);
  }
}

// A file shared by several tracks counts once, as m_files holds one entry per name. The sheet
// itself isn't counted, and a file whose size can't be read adds nothing.
s64 CDImageCueSheet::GetSizeOnDisk() const
{
  s64 total = 0;
  for (const TrackFile& file : m_files)
  {
    const s64 size = FileSystem::FSize64(file.file.fp, nullptr);
    if (size > 0)
      total += size;
  }
  return total;
}

} // namespace

std::unique_ptr<CDImage> CDImage::OpenCueSheetImage(const char* path, Error* error)
{
  auto image = std::make_unique<CDImageCueSheet>();
  if (!image->OpenAndParse(path, error))
    return {};
  return image;
}
