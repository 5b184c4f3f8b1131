// Reads single ROM images out of ROM-set archives (zip and 7z), checks them against the
// arcade database and says exactly why a ROM cannot be loaded.
#pragma once

#include "core/arcade/arcade_database.h"
#include "core/arcade/seven_zip_archive.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

class Error;

namespace ArcadeROMLoader {

enum class ROMReadResult : u8
{
  NotFound = 0, // no member of the archive matches the ROM
  Loaded = 1,
  Failed = 2, // unusable archive, or the matching member was unreadable or failed verification
};

// The whole member, exactly as stored.
ROMReadResult ReadROMFromArchive(std::string_view archive_path, const ArcadeDatabase::ROMEntry& rom,
                                 std::vector<u8>& data, Error* error);
// How many archive reads the process has made, for tests that show a step reads none.
u64 GetArchiveReadCount();

bool LoadRequiredROM(std::string_view archive_path, const ArcadeDatabase::ROMEntry& rom, std::vector<u8>& data,
                     Error* error);
// The first archive that loads the ROM wins; a failed read leaves the next archives to try.
bool LoadROMFromArchives(std::span<const std::string> archive_paths, const ArcadeDatabase::ROMEntry& rom,
                         std::vector<u8>& data, Error* error);
bool LoadROMForGame(std::string_view content_path, const ArcadeDatabase::GameEntry& game,
                    const ArcadeDatabase::ROMEntry& rom, std::vector<u8>& data, Error* error);
bool LoadROMByRole(std::string_view content_path, const ArcadeDatabase::GameEntry& game, std::string_view role,
                   std::vector<u8>& data, Error* error);

// True when every required ROM of the game is present; lists archives, decodes nothing.
bool ResolveGameROMSet(std::string_view content_path, const ArcadeDatabase::GameEntry& game, bool skip_index);

// Closes every cached 7z archive with its kept block.
void ClearArchiveCache();

bool VerifyROMHashes(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, Error* error);

// Whether an archive member is the ROM: same size, and a matching name whose CRC does not
// contradict the database's, or equal CRCs whatever the name.
bool IsMemberTaken(const ArchiveMemberInfo& member, const ArcadeDatabase::ROMEntry& rom);

} // namespace ArcadeROMLoader
