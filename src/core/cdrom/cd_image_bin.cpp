// Raw images: one file of 2352-byte sectors read as a single Mode 2 data track.
#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

// Serves a raw sector file as a disc with one data track, so a disc position turns into a file
// position by multiplication alone. Opening derives the sector count from the file size, builds
// the layout and seeks to the start of track 1. Later reads go through a cached file position that
// has to match the real one.
LOG_CHANNEL(CDImageBin);

namespace {

class CDImageBin final : public CDImage
{
public:
  ~CDImageBin() override;

  bool Open(const char* path, Error* error);

  bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) override;
  s64 GetSizeOnDisk() const override;

private:
  CDImageFile::CachedFile m_file;
};

CDImageBin::~CDImageBin()
{
  // The handle is still null when the open failed.
  if (m_file.fp)
    std::fclose(m_file.fp);
}

bool CDImageBin::Open(const char* path, Error* error)
{
  m_filename = path;
  m_file.fp = FileSystem::OpenSharedCFile(path, "rb", FileSystem::FileShareMode::DenyWrite, error);
  if (!m_file.fp)
  {
    Error::AddPrefixFmt(error, "Failed to open binfile '{}': ", Path::GetFileName(path));
    return false;
  }

  s64 size = -1;
  if (fseeko(m_file.fp, 0, SEEK_END) == 0)
    size = ftello(m_file.fp);
  // CachedFile starts with position 0, so the file has to be back at its start before the first
  // read.
  fseeko(m_file.fp, 0, SEEK_SET);

  // A partial last sector is dropped: 23620 bytes give 10 sectors, with 100 bytes left over. A
  // failed size query leaves -1 and gives none.
  const u64 sectors = (size > 0) ? static_cast<u64>(size) / RAW_SECTOR_SIZE : 0;
  // Keep the lead-out's LBA inside 32 bits.
  m_lba_count = static_cast<u32>(std::min<u64>(sectors, UINT32_MAX - PREGAP_SECTOR_COUNT - LEAD_OUT_SECTOR_COUNT));
  SetSingleTrackLayout(m_lba_count);
  return SeekToTrackMSF(1, Position{0, 0, 0});
}

bool CDImageBin::ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index)
{
  const u64 offset = index.file_offset + static_cast<u64>(lba_in_index) * index.file_sector_size;
  return m_file.ReadAt(offset, buffer, index.file_sector_size);
}

s64 CDImageBin::GetSizeOnDisk() const
{
  return FileSystem::FSize64(m_file.fp, nullptr);
}

} // namespace

std::unique_ptr<CDImage> CDImage::OpenBinImage(const char* path, Error* error)
{
  auto image = std::make_unique<CDImageBin>();
  if (!image->Open(path, error))
    return {};
  return image;
}
