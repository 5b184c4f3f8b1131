// A copy of another image's stored sectors held in memory.
#include "core/cdrom/cd_image.h"

#include "common/assert.h"
#include "common/log.h"
#include "common/progress_callback.h"

#include <fmt/format.h>

#include <cstring>
#include <new>

LOG_CHANNEL(CDImageMemory);

namespace {

class CDImageMemory final : public CDImage
{
public:
  bool CopyImage(CDImage* image, ProgressCallback* progress);

  bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) override;
  bool IsPrecached() const override { return true; }

private:
  std::unique_ptr<u8[]> m_memory;
  u32 m_memory_sectors = 0;
};

bool CDImageMemory::CopyImage(CDImage* image, ProgressCallback* progress)
{
  u64 sector_count = 0;
  for (u32 i = 0; i < image->GetIndexCount(); i++)
  {
    const Index& index = image->GetIndex(i);
    if (index.file_sector_size != 0)
      sector_count += index.length;
  }

  progress->SetStatusText(fmt::format("Allocating memory for {} sectors...", sector_count));
  if (sector_count <= UINT32_MAX)
    m_memory.reset(new (std::nothrow) u8[sector_count * RAW_SECTOR_SIZE]());
  if (!m_memory)
  {
    progress->ModalError(fmt::format("Failed to allocate memory for {} sectors", sector_count));
    return false;
  }
  m_memory_sectors = static_cast<u32>(sector_count);

  progress->SetStatusText("Preloading CD image to RAM...");
  progress->SetProgressRange(m_memory_sectors);
  progress->SetProgressValue(0);

  u8* slot = m_memory.get();
  u32 sectors_copied = 0;
  for (u32 i = 0; i < image->GetIndexCount(); i++)
  {
    const Index& index = image->GetIndex(i);
    if (index.file_sector_size == 0)
      continue;
    for (u32 lba = 0; lba < index.length; lba++)
    {
      if (!image->ReadSectorFromIndex(slot, index, lba))
      {
        ERROR_LOG("Failed to read LBA {} in index {}", lba, i);
        return false;
      }
      slot += RAW_SECTOR_SIZE;
      progress->SetProgressValue(sectors_copied++);
    }
  }

  for (u32 track = 1; track <= image->GetTrackCount(); track++)
    m_tracks.push_back(image->GetTrack(track));

  u32 current_offset = 0;
  for (u32 i = 0; i < image->GetIndexCount(); i++)
  {
    Index index = image->GetIndex(i);
    index.file_index = 0;
    if (index.file_sector_size != 0)
    {
      index.file_offset = current_offset;
      current_offset += index.length;
    }
    m_indices.push_back(index);
  }
  AssertMsg(current_offset == m_memory_sectors, "current_offset == m_memory_sectors");

  m_filename = image->GetFileName();
  m_lba_count = image->GetLBACount();
  return SeekToTrackMSF(1, Position{0, 0, 0});
}

bool CDImageMemory::ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index)
{
  const u64 sector = index.file_offset + lba_in_index;
  if (sector >= m_memory_sectors)
    return false;
  std::memcpy(buffer, m_memory.get() + sector * RAW_SECTOR_SIZE, RAW_SECTOR_SIZE);
  return true;
}

} // namespace

std::unique_ptr<CDImage> CDImage::CreateMemoryImage(CDImage* image, ProgressCallback* progress)
{
  auto memory_image = std::make_unique<CDImageMemory>();
  if (!memory_image->CopyImage(image, progress))
    return {};
  return memory_image;
}
