// Host CD drives as disc images: the drive's table of contents and its sectors, read through a
// small device interface so that tests can stand in for the drive.
#pragma once

#include "core/cdrom/cd_image.h"

#include <memory>
#include <optional>
#include <vector>

class Error;

class CdDeviceIo
{
public:
  struct TocEntry
  {
    u8 track;   // 1-99, 0xAA for the lead-out
    u8 control; // control nibble in bits 4-7, ADR in bits 0-3
    u32 lba;    // address on the drive
  };

  virtual ~CdDeviceIo();

  // Opens the drive (non-blocking); read-only drives cannot take SCSI pass-through.
  virtual bool Open(const char* path, bool read_write, Error* error) = 0;
  virtual bool SelectSpeed(u32 speed, Error* error) = 0;
  // The tracks in order, then the lead-out.
  virtual bool ReadTOC(std::vector<TocEntry>* entries, Error* error) = 0;
  // READ CD through SG_IO with this 12-byte command block; returns the bytes transferred.
  virtual std::optional<u32> ScsiCommand(const u8* cdb, u8* buffer, u32 length, Error* error) = 0;
  // 2352 raw bytes without sub-channel.
  virtual bool ReadRaw(u32 lba, u8* buffer, Error* error) = 0;

  static std::unique_ptr<CdDeviceIo> CreateHost();
};

namespace CDImageDevice {

enum class ReadMode : u8
{
  None,     // raw-read control call, no sub-channel
  Raw,      // READ CD without sub-channel
  Full,     // READ CD with raw P-W
  SubQOnly, // READ CD with Q
};

std::unique_ptr<CDImage> Open(const char* path, std::unique_ptr<CdDeviceIo> io, bool ignore_host_subcode,
                              Error* error);

// For tests: the mode an opened drive image settled on, and whether its Q comes from the drive.
ReadMode GetReadMode(const CDImage* image);
bool UsesDriveSubQ(const CDImage* image);

} // namespace CDImageDevice
