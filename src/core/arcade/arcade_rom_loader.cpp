/*
 * Finds a ROM image inside zip or 7z archives, unpacks it into the caller's vector and checks it
 * against the database's size and hashes. The load functions all end in ReadROMFromArchive, which
 * picks a reader by file extension; both readers choose the member with IsMemberTaken and finish
 * with VerifyROMHashes. A reader that finds no match leaves the error untouched, and its caller
 * writes the message. ResolveGameROMSet takes a separate path that only lists members. Opened 7z
 * archives stay in s_state until ClearArchiveCache, and the map has no lock, so calls that use it
 * must not run at the same time.
 */
#include "core/arcade/arcade_rom_loader.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/sha1_digest.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <atomic>
#include <memory>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

LOG_CHANNEL(ArcadeROMLoader);

namespace ArcadeROMLoader {
namespace {

struct State
{
  // Open 7z archives by the exact path given, kept while a machine prepares its content.
  std::unordered_map<std::string, std::unique_ptr<SevenZipArchive>> archive_cache;
  // Atomic so that the count can be raised and read from different threads; relaxed order is
  // enough because no other data is published through it.
  std::atomic<u64> archive_reads{0};
};
State s_state;

// The sizes are compared first, so "ab" never equals "abc", and strncasecmp gets an explicit
// length because a string_view need not end in a null.
bool EqualNoCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Looks at the text after the last dot in any letter case, so "set.7Z" counts and a path without a
// dot does not. ReadROMFromArchive and ListArchive treat whatever fails this test as zip.
bool Is7zPath(std::string_view path)
{
  const size_t dot = path.rfind('.');
  return dot != std::string_view::npos && EqualNoCase(path.substr(dot + 1), "7z");
}

// Accepts the full stored name or just its last component, with either slash as separator:
// "sub/a.bin" matches the ROM "a.bin".
bool NameMatches(std::string_view member_name, std::string_view rom_name)
{
  if (EqualNoCase(member_name, rom_name))
    return true;
  const size_t separator = member_name.find_last_of("/\\");
  return separator != std::string_view::npos && EqualNoCase(member_name.substr(separator + 1), rom_name);
}

// A zip archive opened through the program's file layer, closed on destruction.
class ZipArchive
{
public:
  explicit ZipArchive(const std::string& path)
  {
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    // Only the open callback is replaced. The other default callbacks work on a C FILE pointer,
    // which is why this one has to return one; the requested mode is ignored and files are opened
    // for reading.
    functions.zopen64_file = [](voidpf, const void* filename, int) -> voidpf {
      return FileSystem::OpenCFile(static_cast<const char*>(filename), "rb", nullptr);
    };
    m_file = unzOpen2_64(path.c_str(), &functions);
  }
  ~ZipArchive()
  {
    if (m_file)
      unzClose(m_file);
  }
  // A copy would close the same handle a second time.
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Null when the archive could not be opened, so callers test it before any other minizip call.
  unzFile Get() const { return m_file; }

  // The whole name, however long: a cut name could match a ROM it is not.
  bool ReadCurrentInfo(ArchiveMemberInfo& info) const
  {
    unz_file_info64 file_info;
    // The first call passes no name buffer and serves to learn the name's length. The second fills
    // a string of that length plus one for the terminating null, which the resize cuts off again.
    if (unzGetCurrentFileInfo64(m_file, &file_info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      return false;
    std::string name(file_info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(m_file, &file_info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK)
    {
      return false;
    }
    name.resize(file_info.size_filename);
    info.name = std::move(name);
    info.size = file_info.uncompressed_size;
    info.crc32 = static_cast<u32>(file_info.crc);
    info.has_crc32 = true;
    return true;
  }

private:
  unzFile m_file = nullptr;
};

ROMReadResult ReadFromZip(const std::string& path, const ArcadeDatabase::ROMEntry& rom, std::vector<u8>& data,
                          Error* error)
{
  const ZipArchive zip(path);
  if (!zip.Get())
  {
    // A file that opens but has no readable zip directory is damaged (cut short, overwritten).
    Error open_error;
    // minizip returns null both for a file it cannot open and for one it cannot parse, so the file
    // is opened a second time to tell the two apart.
    if (std::FILE* fp = FileSystem::OpenCFile(path.c_str(), "rb", &open_error))
    {
      std::fclose(fp);
      Error::SetStringFmt(error, "Arcade ROM archive '{}' is damaged: it is not a readable zip archive.", path);
    }
    else
    {
      Error::SetStringFmt(error, "Failed to open arcade ROM archive '{}': {}", path, open_error.GetDescription());
    }
    return ROMReadResult::Failed;
  }
  if (unzGoToFirstFile(zip.Get()) != UNZ_OK)
  {
    Error::SetStringFmt(error, "Arcade ROM archive '{}' is empty or unreadable.", path);
    return ROMReadResult::Failed;
  }
  ArchiveMemberInfo member;
  for (;;)
  {
    if (!zip.ReadCurrentInfo(member))
    {
      Error::SetStringFmt(error, "Failed to read member information from arcade ROM archive '{}'.", path);
      return ROMReadResult::Failed;
    }
    if (IsMemberTaken(member, rom))
      break;
    const int next = unzGoToNextFile(zip.Get());
    // Reaching the end is a normal outcome and sets no error, since the caller may still find the
    // ROM in another archive.
    if (next == UNZ_END_OF_LIST_OF_FILE)
      return ROMReadResult::NotFound;
    if (next != UNZ_OK)
    {
      Error::SetStringFmt(error, "Failed while scanning arcade ROM archive '{}'.", path);
      return ROMReadResult::Failed;
    }
  }

  if (unzOpenCurrentFile(zip.Get()) != UNZ_OK)
  {
    Error::SetStringFmt(error, "Failed to decompress arcade ROM '{}' from '{}'.", rom.name, path);
    return ROMReadResult::Failed;
  }
  // IsMemberTaken has already required equal sizes, so rom.size is also the member's listed
  // unpacked size. A read may deliver less than asked for, hence the running offset; a count of 0
  // means the data ended early and is as fatal as a negative error code.
  data.resize(rom.size);
  for (size_t filled = 0; filled < data.size();)
  {
    const int count = unzReadCurrentFile(zip.Get(), data.data() + filled, static_cast<unsigned>(data.size() - filled));
    if (count <= 0)
    {
      unzCloseCurrentFile(zip.Get());
      Error::SetStringFmt(error, "Failed reading arcade ROM '{}' from '{}'.", rom.name, path);
      return ROMReadResult::Failed;
    }
    filled += static_cast<size_t>(count);
  }
  // Closing a fully read member is the point where minizip reports a mismatch with the CRC stored
  // in the zip, so this result matters as much as those of the reads.
  if (unzCloseCurrentFile(zip.Get()) != UNZ_OK)
  {
    Error::SetStringFmt(error, "CRC validation failed for arcade ROM '{}' in '{}'.", rom.name, path);
    return ROMReadResult::Failed;
  }
  if (!VerifyROMHashes(rom, data, error))
    return ROMReadResult::Failed;
  VERBOSE_LOG("Loaded arcade ROM '{}' from '{}' member='{}'.", rom.name, path, member.name);
  return ROMReadResult::Loaded;
}

ROMReadResult ReadFrom7z(const std::string& path, const ArcadeDatabase::ROMEntry& rom, std::vector<u8>& data,
                         Error* error)
{
  auto it = s_state.archive_cache.find(path);
  if (it == s_state.archive_cache.end())
  {
    // The archive enters the cache only once it has opened, so a failed open is tried again on the
    // next call.
    auto archive = std::make_unique<SevenZipArchive>();
    if (!Open7zArchive(*archive, path, error))
      return ROMReadResult::Failed;
    it = s_state.archive_cache.emplace(path, std::move(archive)).first;
  }
  SevenZipArchive& archive = *it->second;

  // The member count is one past the last index and stands for "no match".
  u32 taken = archive.GetMemberCount();
  ArchiveMemberInfo member;
  for (u32 i = 0; i < archive.GetMemberCount(); i++)
  {
    if (archive.IsDirectory(i))
      continue;
    member = GetSevenZipMemberInfo(archive, i);
    if (IsMemberTaken(member, rom))
    {
      taken = i;
      break;
    }
  }
  if (taken == archive.GetMemberCount())
    return ROMReadResult::NotFound;

  if (const int result = archive.Extract(taken, data); result != SevenZipArchive::SZ_OK)
  {
    // The 7z code is written first because the next call puts the ROM and archive names in front
    // of it.
    Error::SetStringFmt(error, "Failed to extract 7z arcade ROM member (7z error {}).", result);
    Error::AddPrefixFmt(error, "Failed to decompress arcade ROM '{}' from '{}': ", rom.name, path);
    return ROMReadResult::Failed;
  }
  if (data.size() != rom.size)
  {
    Error::SetStringFmt(error, "Arcade ROM '{}' in '{}' has size {}, expected {} bytes.", rom.name, path, data.size(),
                        rom.size);
    return ROMReadResult::Failed;
  }
  if (!VerifyROMHashes(rom, data, error))
    return ROMReadResult::Failed;
  VERBOSE_LOG("Loaded arcade ROM '{}' from '{}' member='{}'.", rom.name, path, member.name);
  return ROMReadResult::Loaded;
}

// Every member of a readable archive; nullopt when it cannot be listed.
std::optional<std::vector<ArchiveMemberInfo>> ListArchive(const std::string& path)
{
  std::vector<ArchiveMemberInfo> members;
  if (Is7zPath(path))
  {
    // A local archive is used instead of the cache, so listing keeps no file open and does not
    // alter what ReadFrom7z reuses.
    SevenZipArchive archive;
    if (!Open7zArchive(archive, path, nullptr))
      return std::nullopt;
    for (u32 i = 0; i < archive.GetMemberCount(); i++)
    {
      if (!archive.IsDirectory(i))
        members.push_back(GetSevenZipMemberInfo(archive, i));
    }
    return members;
  }
  const ZipArchive zip(path);
  if (!zip.Get())
    return std::nullopt;
  for (int status = unzGoToFirstFile(zip.Get()); status != UNZ_END_OF_LIST_OF_FILE; status = unzGoToNextFile(zip.Get()))
  {
    // One unreadable entry discards the whole list, because a partial one would make ROMs look
    // absent. emplace_back runs only after the status check, so a failed step adds no blank
    // member.
    if (status != UNZ_OK || !zip.ReadCurrentInfo(members.emplace_back()))
      return std::nullopt;
  }
  return members;
}

} // namespace

bool IsMemberTaken(const ArchiveMemberInfo& member, const ArcadeDatabase::ROMEntry& rom)
{
  if (member.size != rom.size)
    return false;
  // When both sides have a CRC it decides alone: equal CRCs accept a renamed member, and different
  // ones reject a member whose name fits. The name is consulted only when at least one side has no
  // CRC.
  const bool both_crcs = member.has_crc32 && rom.hasCrc32;
  if (both_crcs && member.crc32 == rom.crc32)
    return true;
  return !both_crcs && NameMatches(member.name, rom.name);
}

// Checks whichever hashes the database entry carries, CRC32 first; an entry with neither passes.
// The size is not checked here, since both readers settle it before the call.
bool VerifyROMHashes(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, Error* error)
{
  if (rom.hasCrc32)
  {
    const u32 crc = static_cast<u32>(crc32_z(0, data.data(), data.size()));
    if (crc != rom.crc32)
    {
      Error::SetStringFmt(error, "Arcade ROM '{}' has CRC32 {:08x}, expected {:08x}.", rom.name, crc, rom.crc32);
      return false;
    }
  }
  if (!rom.sha1.empty())
  {
    const std::string digest = SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(data));
    if (!EqualNoCase(digest, rom.sha1))
    {
      Error::SetStringFmt(error, "Arcade ROM '{}' has SHA-1 {}, expected {}.", rom.name, digest, rom.sha1);
      return false;
    }
  }
  return true;
}

ROMReadResult ReadROMFromArchive(std::string_view archive_path, const ArcadeDatabase::ROMEntry& rom,
                                 std::vector<u8>& data, Error* error)
{
  // Counts attempts, successful or not. ListArchive does not pass through here, so resolving a ROM
  // set leaves the number unchanged.
  s_state.archive_reads.fetch_add(1, std::memory_order_relaxed);
  const std::string path(archive_path);
  return Is7zPath(path) ? ReadFrom7z(path, rom, data, error) : ReadFromZip(path, rom, data, error);
}

u64 GetArchiveReadCount()
{
  return s_state.archive_reads.load(std::memory_order_relaxed);
}

bool LoadRequiredROM(std::string_view archive_path, const ArcadeDatabase::ROMEntry& rom, std::vector<u8>& data,
                     Error* error)
{
  switch (ReadROMFromArchive(archive_path, rom, data, error))
  {
    case ROMReadResult::Loaded:
      return true;
    // The readers set no error when no member matches, so the message is written here; for Failed
    // they have already set one, and the default branch keeps it.
    case ROMReadResult::NotFound:
      Error::SetStringFmt(error, "Arcade ROM archive '{}' does not contain required ROM '{}'.", archive_path, rom.name);
      return false;
    default:
      return false;
  }
}

bool LoadROMFromArchives(std::span<const std::string> archive_paths, const ArcadeDatabase::ROMEntry& rom,
                         std::vector<u8>& data, Error* error)
{
  // Failures are remembered rather than returned at once because a later archive may hold a good
  // copy. If none does, the message of the last failure stands, and the "not found" list is built
  // only when no read failed. On success the error may still hold text from an earlier archive, so
  // callers go by the return value.
  bool any_failed = false;
  for (const std::string& path : archive_paths)
  {
    const ROMReadResult result = ReadROMFromArchive(path, rom, data, error);
    if (result == ROMReadResult::Loaded)
      return true;
    any_failed |= result == ROMReadResult::Failed;
  }
  if (any_failed)
    return false;
  std::string list;
  for (const std::string& path : archive_paths)
  {
    if (!list.empty())
      list.push_back('\n');
    list.append("  ").append(path);
  }
  Error::SetStringFmt(error, "Required arcade ROM '{}' was not found in:\n{}", rom.name, list);
  return false;
}

bool LoadROMForGame(std::string_view content_path, const ArcadeDatabase::GameEntry& game,
                    const ArcadeDatabase::ROMEntry& rom, std::vector<u8>& data, Error* error)
{
  const std::vector<std::string> paths = ArcadeDatabase::GetArchivePathsForGame(content_path, game, false);
  return LoadROMFromArchives(paths, rom, data, error);
}

// Searches the game's own ROMs for the role, then its parent's, and so on upwards. The nearest
// match decides: if it fails to load, no further parent is tried.
bool LoadROMByRole(std::string_view content_path, const ArcadeDatabase::GameEntry& game, std::string_view role,
                   std::vector<u8>& data, Error* error)
{
  // An id seen before ends the walk, so parent links that form a loop, such as A to B to A, cannot
  // keep it running.
  std::unordered_set<std::string> visited;
  for (const ArcadeDatabase::GameEntry* current = &game; current && visited.insert(current->id).second;
       current = current->parent.empty() ? nullptr : ArcadeDatabase::GetGame(current->parent))
  {
    for (const ArcadeDatabase::ROMEntry& rom : current->roms)
    {
      // The requested game is passed on, not the ancestor that lists the ROM, so the archive paths
      // are worked out for the former.
      if (EqualNoCase(rom.role, role))
        return LoadROMForGame(content_path, game, rom, data, error);
    }
  }
  Error::SetStringFmt(error, "Arcade game '{}' and its parents are missing required ROM role '{}'.", game.id, role);
  return false;
}

// Judges by listed sizes, CRCs and names, so true means that every required ROM has a match, not
// that it will unpack or pass VerifyROMHashes.
bool ResolveGameROMSet(std::string_view content_path, const ArcadeDatabase::GameEntry& game, bool skip_index)
{
  const std::vector<std::string> paths = ArcadeDatabase::GetArchivePathsForGame(content_path, game, skip_index);
  if (paths.empty())
    return false;

  const ArcadeDatabase::FirmwareEntry* firmware = nullptr;
  if (const ArcadeDatabase::SystemEntry* system = ArcadeDatabase::GetSystem(game.system);
      system && !system->biosProfile.empty())
  {
    for (const ArcadeDatabase::FirmwareEntry& entry : system->firmware)
    {
      if (EqualNoCase(entry.id, system->biosProfile))
      {
        firmware = &entry;
        break;
      }
    }
  }

  // Each archive is listed once and the lists are then searched for every ROM, which avoids
  // reopening files. An unreadable archive is skipped; its ROMs may still turn up in another.
  std::vector<std::vector<ArchiveMemberInfo>> listings;
  for (const std::string& path : paths)
  {
    if (std::optional<std::vector<ArchiveMemberInfo>> members = ListArchive(path))
      listings.push_back(std::move(*members));
    else
      VERBOSE_LOG("Skipping unreadable arcade ROM archive '{}' while resolving game '{}'.", path, game.id);
  }
  if (listings.empty())
  {
    VERBOSE_LOG("No readable arcade ROM archives are available while resolving game '{}'.", game.id);
    return false;
  }

  for (const ArcadeDatabase::ROMEntry& rom : game.roms)
  {
    if (!rom.required)
      continue;
    bool present = false;
    // A required ROM that also appears in the system's firmware, by size and SHA-1, counts as
    // present even if no archive holds it.
    if (firmware)
    {
      for (const ArcadeDatabase::ROMEntry& bios_rom : firmware->roms)
        present |= bios_rom.size == rom.size && EqualNoCase(bios_rom.sha1, rom.sha1);
    }
    for (const auto& members : listings)
    {
      for (const ArchiveMemberInfo& member : members)
        present = present || IsMemberTaken(member, rom);
    }
    if (!present)
    {
      VERBOSE_LOG("Required arcade ROM '{}' is unavailable while resolving game '{}'.", rom.name, game.id);
      return false;
    }
  }
  return true;
}

void ClearArchiveCache()
{
  // Until this runs, a path opened once keeps its archive object, so a file replaced on disk under
  // the same name is not opened afresh.
  s_state.archive_cache.clear();
}

} // namespace ArcadeROMLoader
