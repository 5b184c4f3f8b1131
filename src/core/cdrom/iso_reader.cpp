/*
 * Finds, lists and reads files in the ISO 9660 file system of one disc track. Open must succeed
 * first: it stores the image and track number and caches the Primary Volume Descriptor, which
 * holds the root directory record. Lookups and listings go down from that record, reading sectors
 * through ReadSector and parsing them with WalkDirectorySector. The entries they return carry a
 * start sector and a byte length, which ReadFile uses to fetch the data. Sector numbers count from
 * the start of the track.
 */
#include "core/cdrom/iso_reader.h"
#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "common/log.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

LOG_CHANNEL(IsoReader);

namespace {

constexpr u32 RECORD_HEAD_SIZE = 33;
// Keeps records inside the 2048-byte sector: 2015 + 33 = 2048, so a record starting below this
// limit has its whole head in the buffer.
constexpr u32 RECORD_WALK_LIMIT = 2015;
constexpr u32 ROOT_RECORD_OFFSET = 156;


bool IsSeparator(char ch)
{
  return ch == '/' || ch == '\\';
}

// What the names listed in a directory start with: its path and one "/".
std::string DirectoryPrefix(std::string_view path)
{
  std::string prefix(path);
  // back() needs a non-empty path, which the callers see to.
  if (prefix.back() != '/')
    prefix.push_back('/');
  return prefix;
}

// Calls `visit(name, record)` for every named record of a directory sector; stops early when it
// returns false.
template<typename Visitor>
bool WalkDirectorySector(const u8* sector, Visitor&& visit)
{
  u32 offset = 0;
  while (offset < RECORD_WALK_LIMIT)
  {
    const u8* record = sector + offset;
    const u32 length = record[0];
    // Zero padding after the last record ends the walk here. Refusing short lengths also means
    // that offset grows by at least 33 each time, so the loop ends.
    if (length < RECORD_HEAD_SIZE)
      break;

    const u32 name_length = record[32];
    offset += length;
    // The name must fit both its record and the sector. offset has already moved on, hence the
    // subtraction: a record at 2000 may have a 15-byte name, as 2000 + 33 + 15 = 2048. A record
    // that fails is skipped and the walk goes on.
    if (length < name_length + RECORD_HEAD_SIZE || (offset - length) + name_length > RECORD_WALK_LIMIT ||
        name_length == 0)
    {
      continue;
    }

    const char* name_bytes = reinterpret_cast<const char*>(record + RECORD_HEAD_SIZE);
    std::string_view name;
    // ISO 9660 stores the directory itself and its parent under the one-byte names 0 and 1.
    if (name_length == 1 && name_bytes[0] == 0)
      name = ".";
    else if (name_length == 1 && name_bytes[0] == 1)
      name = "..";
    else
    {
      u32 end = 0;
      // Cuts off the version, so FILE.BIN;1 is seen as FILE.BIN.
      while (end < name_length && name_bytes[end] != ';' && name_bytes[end] != '\0')
        end++;
      name = std::string_view(name_bytes, end);
    }
    if (name.empty())
      continue;

    IsoReader::DirectoryEntry entry;
    // The entry is a copy and outlives the sector buffer; the name can be a view into that buffer
    // and must be copied to be kept.
    std::memcpy(entry.bytes.data(), record, RECORD_HEAD_SIZE);
    if (!visit(name, entry))
      return false;
  }
  return true;
}

} // namespace

u32 IsoReader::DirectoryEntry::ExtentLSN() const
{
  // ISO 9660 stores this number in both byte orders, little-endian first; the field read by
  // DataLength is laid out the same way.
  return CDImageFile::ReadLE32(&bytes[2]);
}

u32 IsoReader::DirectoryEntry::DataLength() const
{
  return CDImageFile::ReadLE32(&bytes[10]);
}

IsoReader::DirectoryEntry IsoReader::GetRootDirectoryEntry() const
{
  DirectoryEntry entry;
  std::memcpy(entry.bytes.data(), &m_pvd[ROOT_RECORD_OFFSET], RECORD_HEAD_SIZE);
  return entry;
}

bool IsoReader::Open(CDImage* image, u32 track_number, Error* error)
{
  m_image = image;
  m_track_number = track_number;

  u8 buffer[SECTOR_SIZE];
  for (u32 i = 0; i < DESCRIPTOR_SEARCH_COUNT; i++)
  {
    if (!ReadSector(buffer, FIRST_DESCRIPTOR_LSN + i, error))
      return false;
    if (buffer[0] == 1 && std::memcmp(&buffer[1], "CD001", 5) == 0)
    {
      m_pvd_lsn = FIRST_DESCRIPTOR_LSN + i;
      std::memcpy(m_pvd.data(), buffer, SECTOR_SIZE);
      DEV_LOG("ISOReader: PVD found at index {}", i);
      return true;
    }
  }

  Error::SetStringView(error, "Failed to find the Primary Volume Descriptor.");
  return false;
}

bool IsoReader::ReadSector(u8* buffer, u32 lsn, Error* error)
{
  if (m_track_number == 0 || m_track_number > m_image->GetTrackCount() ||
      !m_image->Seek(m_image->GetTrackStartPosition(m_track_number) + lsn))
  {
    Error::SetStringFmt(error, "Failed to seek to LSN #{}", lsn);
    return false;
  }

  u8 raw[CDImage::RAW_SECTOR_SIZE];
  if (!m_image->ReadRawSector(raw, nullptr))
  {
    Error::SetStringFmt(error, "Failed to read LSN #{}", lsn);
    return false;
  }

  // The user data of a Mode 2 sector starts after 12 bytes of sync, 4 of header and 8 of
  // subheader.
  std::memcpy(buffer, raw + 24, SECTOR_SIZE);
  return true;
}

u32 IsoReader::DirectorySectorCount(u32 lsn, u32 size) const
{
  // Rounds up in 64 bits, since a size near UINT32_MAX would wrap. With 2048-byte sectors, 2049
  // bytes take 2.
  const u32 sectors = static_cast<u32>((static_cast<u64>(size) + SECTOR_SIZE - 1) / SECTOR_SIZE);
  if (m_track_number == 0 || m_track_number > m_image->GetTrackCount())
    return sectors;
  const u32 track_length = m_image->GetTrackLength(m_track_number);
  // The size comes from the disc, so the count is cut to what the track holds; a directory
  // starting past its end gets 0.
  return (lsn < track_length) ? std::min(sectors, track_length - lsn) : 0;
}

std::optional<IsoReader::DirectoryEntry> IsoReader::LocateFile(std::string_view path, Error* error)
{
  u8 sector_buffer[SECTOR_SIZE];
  const DirectoryEntry root = GetRootDirectoryEntry();
  return LocateFileInDirectory(path, sector_buffer, root.ExtentLSN(), root.DataLength(), error);
}

std::optional<IsoReader::DirectoryEntry> IsoReader::LocateFileInDirectory(std::string_view path, u8* sector_buffer,
                                                                          u32 directory_lsn, u32 directory_size,
                                                                          Error* error)
{
  // Each step consumes one path component, so the recursion is bounded by the path's length.
  if (directory_size == 0)
  {
    Error::SetStringFmt(error, "Directory entry record size 0 while looking for '{}'", path);
    return std::nullopt;
  }

  // For "DATA/FILE.BIN", start is 0, end 4 and rest 5, so DATA is not the last component. The
  // recursion gets "/FILE.BIN", whose leading separator is skipped here.
  size_t start = 0;
  while (start < path.size() && IsSeparator(path[start]))
    start++;
  if (start == path.size())
  {
    Error::SetStringFmt(error, "Empty path component in {}", path);
    return std::nullopt;
  }
  size_t end = start;
  while (end < path.size() && !IsSeparator(path[end]))
    end++;
  const std::string_view component = path.substr(start, end - start);
  // Trailing separators name the same entry ("DATA/" is the directory DATA).
  size_t rest = end;
  while (rest < path.size() && IsSeparator(path[rest]))
    rest++;
  const bool last_component = (rest == path.size());

  const u32 sector_count = DirectorySectorCount(directory_lsn, directory_size);
  for (u32 i = 0; i < sector_count; i++)
  {
    if (!ReadSector(sector_buffer, directory_lsn + i, error))
      return std::nullopt;

    std::optional<DirectoryEntry> match;
    WalkDirectorySector(sector_buffer, [&](std::string_view name, const DirectoryEntry& entry) {
      // Names are compared without case and without version, and "." and ".." never match, so a
      // path cannot climb to a parent.
      if (name.size() != component.size() || name == "." || name == ".." ||
          strncasecmp(name.data(), component.data(), component.size()) != 0)
      {
        return true;
      }
      match = entry;
      return false;
    });
    if (!match.has_value())
      continue;

    if (last_component)
      return match;
    if (!match->IsDirectory())
    {
      Error::SetStringFmt(error, "Looking for directory '{}' but got file", component);
      return std::nullopt;
    }
    // The buffer can be reused because match is a copy and the path does not point into it.
    return LocateFileInDirectory(path.substr(end), sector_buffer, match->ExtentLSN(), match->DataLength(), error);
  }

  Error::SetStringFmt(error, "Path component '{}' not found", component);
  return std::nullopt;
}

std::vector<std::pair<std::string, IsoReader::DirectoryEntry>> IsoReader::GetFilesInDirectory(std::string_view path,
                                                                                              Error* error)
{
  std::vector<std::pair<std::string, DirectoryEntry>> results;

  DirectoryEntry directory;
  std::string prefix;
  // Results follow the way the path was written: an empty one lists SYSTEM.CNF, "/" lists
  // /SYSTEM.CNF and "DATA" gives names such as DATA/FILE.BIN.
  if (path.empty())
  {
    directory = GetRootDirectoryEntry();
  }
  else
  {
    if (path.size() == 1 && IsSeparator(path[0]))
    {
      directory = GetRootDirectoryEntry();
    }
    else
    {
      const std::optional<DirectoryEntry> entry = LocateFile(path, error);
      if (!entry.has_value())
        return results;
      directory = *entry;
    }
    prefix = DirectoryPrefix(path);
  }

  if (!directory.IsDirectory())
  {
    Error::SetStringFmt(error, "Path '{}' is not a directory, can't list", path);
    return results;
  }
  return ListDirectory(directory, prefix, error);
}

std::vector<std::pair<std::string, IsoReader::DirectoryEntry>>
IsoReader::ListDirectory(const DirectoryEntry& directory, const std::string& prefix, Error* error)
{
  std::vector<std::pair<std::string, DirectoryEntry>> results;
  u8 sector_buffer[SECTOR_SIZE];
  const u32 sector_count = DirectorySectorCount(directory.ExtentLSN(), directory.DataLength());
  for (u32 i = 0; i < sector_count; i++)
  {
    // A failed read keeps the entries found so far; only error tells the caller that the list is
    // incomplete.
    if (!ReadSector(sector_buffer, directory.ExtentLSN() + i, error))
      break;
    WalkDirectorySector(sector_buffer, [&](std::string_view name, const DirectoryEntry& entry) {
      if (name != "." && name != "..")
        results.emplace_back(prefix + std::string(name), entry);
      return true;
    });
  }
  return results;
}

bool IsoReader::ReadFile(const DirectoryEntry& entry, std::vector<u8>* data, Error* error)
{
  if (entry.IsDirectory())
  {
    Error::SetStringView(error, "File is a directory");
    return false;
  }

  const u32 length = entry.DataLength();
  data->clear();
  if (length == 0)
    return true;

  const u32 sector_count = static_cast<u32>((static_cast<u64>(length) + SECTOR_SIZE - 1) / SECTOR_SIZE);
  // A record's length comes from the disc: the last sector must exist before the buffer is sized.
  const u64 last_lsn = static_cast<u64>(entry.ExtentLSN()) + sector_count - 1;
  // The sum is formed in 64 bits and clamped, because a wrapped value could land on a valid
  // sector.
  if (last_lsn > UINT32_MAX || m_track_number == 0 || m_track_number > m_image->GetTrackCount() ||
      !m_image->Seek(static_cast<u32>(std::min<u64>(m_image->GetTrackStartPosition(m_track_number) + last_lsn, UINT32_MAX))))
  {
    Error::SetStringFmt(error, "Failed to seek to LSN #{}", last_lsn);
    return false;
  }
  // ReadSector writes whole sectors, so the buffer is rounded up first and trimmed at the end:
  // 5000 bytes take 3 sectors, or 6144 bytes.
  data->resize(static_cast<size_t>(sector_count) * SECTOR_SIZE);
  for (u32 i = 0; i < sector_count; i++)
  {
    if (!ReadSector(data->data() + static_cast<size_t>(i) * SECTOR_SIZE, entry.ExtentLSN() + i, error))
      return false;
  }
  data->resize(length);
  return true;
}

void IsoReader::WalkIntoFileMap(FileMap* map, std::string_view path, u32 depth)
{
  // Errors are dropped, so an unreadable directory just adds fewer entries or none.
  WalkListingIntoFileMap(map, GetFilesInDirectory(path, nullptr), depth);
}

void IsoReader::WalkListingIntoFileMap(FileMap* map, const std::vector<std::pair<std::string, DirectoryEntry>>& listing,
                                       u32 depth)
{
  for (const auto& [entry_path, entry] : listing)
  {
    const u32 first = entry.ExtentLSN();
    const u32 last = first + static_cast<u32>((static_cast<u64>(entry.DataLength()) + SECTOR_SIZE - 1) / SECTOR_SIZE) - 1;
    if (LOGLEVEL::Dev <= Log::GetLogLevel())
      Log::WriteFormatted("CDROM", LOGLEVEL::Dev, "{}-{} = {}", first, last, entry_path);
    // The first entry at a sector wins. Since a directory is added before its contents are walked,
    // a record pointing back to it is skipped here and cannot cause a loop.
    if (map->contains(first))
      continue;

    if (!entry.IsDirectory())
    {
      map->emplace(first, std::make_pair(last, entry_path));
      continue;
    }

    map->emplace(first, std::make_pair(last, "<DIR> " + entry_path));
    // A crafted chain of nested directories would otherwise recurse once per level.
    if (depth + 1 < MAX_WALK_DEPTH)
      WalkListingIntoFileMap(map, ListDirectory(entry, DirectoryPrefix(entry_path), nullptr), depth + 1);
  }
}
