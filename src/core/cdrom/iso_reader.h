// The ISO 9660 file system of one data track of a disc image.
#pragma once

#include "common/types.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CDImage;
class Error;

class IsoReader
{
public:
  static constexpr u32 SECTOR_SIZE = 2048;
  static constexpr u32 FIRST_DESCRIPTOR_LSN = 16;
  static constexpr u32 DESCRIPTOR_SEARCH_COUNT = 256;
  // Nested directories deeper than this are not walked (ISO 9660 allows 8 levels).
  static constexpr u32 MAX_WALK_DEPTH = 64;

  // The fixed 33-byte head of a directory record, as stored.
  struct DirectoryEntry
  {
    std::array<u8, 33> bytes;

    u8 RecordLength() const { return bytes[0]; }
    u32 ExtentLSN() const;
    u32 DataLength() const;
    u8 Flags() const { return bytes[25]; }
    bool IsDirectory() const { return (bytes[25] & 0x02) != 0; }
  };

  // First sector -> (last sector, name); directories are named "<DIR> " and their path.
  using FileMap = std::map<u32, std::pair<u32, std::string>>;

  bool Open(CDImage* image, u32 track_number, Error* error);
  bool ReadSector(u8* buffer, u32 lsn, Error* error);

  const std::array<u8, SECTOR_SIZE>& GetPVD() const { return m_pvd; }
  u32 GetPVDLSN() const { return m_pvd_lsn; }
  DirectoryEntry GetRootDirectoryEntry() const;

  std::optional<DirectoryEntry> LocateFile(std::string_view path, Error* error);
  std::vector<std::pair<std::string, DirectoryEntry>> GetFilesInDirectory(std::string_view path, Error* error);
  bool ReadFile(const DirectoryEntry& entry, std::vector<u8>* data, Error* error);

  // Enters every file and directory below `path` into the map, first entry for a sector winning.
  void WalkIntoFileMap(FileMap* map, std::string_view path, u32 depth = 0);

private:
  // The sectors of a directory of `size` bytes from `lsn` that lie in the track: a record's length comes from
  // the disc, and the lead-out after the track (thousands of sectors) holds no records.
  u32 DirectorySectorCount(u32 lsn, u32 size) const;
  // The records of a directory but "." and "..", each named `prefix` and its name.
  std::vector<std::pair<std::string, DirectoryEntry>> ListDirectory(const DirectoryEntry& directory,
                                                                    const std::string& prefix, Error* error);
  // Walks the listing's entries, each subdirectory by its own record rather than its path.
  void WalkListingIntoFileMap(FileMap* map, const std::vector<std::pair<std::string, DirectoryEntry>>& listing,
                              u32 depth);
  std::optional<DirectoryEntry> LocateFileInDirectory(std::string_view path, u8* sector_buffer, u32 directory_lsn,
                                                      u32 directory_size, Error* error);

  CDImage* m_image = nullptr;
  u32 m_track_number = 0;
  std::array<u8, SECTOR_SIZE> m_pvd = {};
  u32 m_pvd_lsn = 0;
};
