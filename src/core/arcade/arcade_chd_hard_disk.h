// A hard-disk CHD seen as 512-byte sectors. The image is opened read-only and never changes:
// sectors the guest writes go into an in-memory overlay that reads consult first. The overlay
// lives until the disk closes and travels in save states only, never in a file.
#pragma once

#include "common/types.h"

#include <memory>
#include <string>
#include <vector>

class Error;
class StateWrapper;

class ArcadeCHDHardDisk
{
public:
  static constexpr u32 SECTOR_SIZE = 512;
  static constexpr u32 NO_HUNK = 0xFFFFFFFFu;

  struct Geometry
  {
    u32 cylinders = 0;
    u32 heads = 0;
    u32 sectors = 0;
    u32 bytes_per_sector = 0;
  };

  ArcadeCHDHardDisk();
  ~ArcadeCHDHardDisk();
  ArcadeCHDHardDisk(const ArcadeCHDHardDisk&) = delete;
  ArcadeCHDHardDisk& operator=(const ArcadeCHDHardDisk&) = delete;

  // Closes whatever was open first; on failure the handle stays closed.
  bool Open(const char* path, Error* error);
  void Close();

  bool IsOpen() const { return static_cast<bool>(m_disk); }
  // Empty, all zeros and 0 while closed.
  const std::string& GetPath() const;
  Geometry GetGeometry() const;
  u32 GetBlockCount() const;

  bool ReadSector(u32 lba, u8* destination);
  bool WriteSector(u32 lba, const u8* source);
  bool LoadHunk(u32 hunk);
  // One whole metadata item of the image.
  bool ReadMetadata(u32 tag, u32 index, std::vector<u8>* data);
  void ClearOverlay();
  // The overlay, sorted by LBA. A refused load leaves the overlay as it was.
  bool DoState(StateWrapper& sw);

  // Hunks decoded from the image since it was opened.
  u32 GetHunkReadCount() const;

private:
  struct Disk;
  std::unique_ptr<Disk> m_disk;
};

// The Konami GQ board's SCSI hard disk, one per process; the board opens and uses it.
namespace KonamiGQHDD {
ArcadeCHDHardDisk& GetDisk();
// Logs the close under the board's channel, then closes the disk.
void Close();
} // namespace KonamiGQHDD
