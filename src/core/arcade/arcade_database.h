// The arcade database: every supported system, control layout and game ROM set, read once
// from "dedarevo.yaml" and read-only afterwards, with the lookups that find a game for a
// file and the files of a game.
#pragma once

#include "core/arcade_database.h"

#include "common/types.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ArcadeDatabase {

// Enumeration words of the file, compared without regard to case over the whole text.
bool IsValidControllerType(std::string_view text);
ControllerType ParseControllerType(std::string_view text);
bool IsValidJoystickMode(std::string_view text);
JoystickMode ParseJoystickMode(std::string_view text);
bool IsValidWorkingStatus(std::string_view text);
WorkingStatus ParseWorkingStatus(std::string_view text);
bool IsValidOrientation(std::string_view text);
bool IsValidRotation(std::string_view text);
DisplayRotation ParseRotation(std::string_view text);
bool IsValidEndianness(std::string_view text);
// 8 hexadecimal digits, optionally after "0x" or "0X".
bool IsValidCRC32String(std::string_view text);
MediaType ParseMediaType(std::string_view text);

// Loads "dedarevo.yaml" on the first call of the process; later calls return that result.
bool LoadDatabase();

std::span<const GameEntry> GetAllGames();
std::span<const SystemEntry> GetAllSystems();
std::span<const ControlLayout> GetAllControlLayouts();
// SHA-1 of the database text, 40 upper-case digits; empty unless the load succeeded.
const std::string& GetContentHash();

// True when the last '.' stands four characters before the end and "chd" follows it, ignoring case.
bool IsCHDPath(std::string_view path);

// Lower-cased file title: "/roms/SFEX.ZIP" and "sfex.7z" both give "sfex".
std::string MakeArchiveKey(std::string_view path);
std::string MakeMediaFileKey(std::string_view folder_name, std::string_view file_name);

const SystemEntry* GetSystem(std::string_view id);
const GameEntry* GetGame(std::string_view id);
// Lends the system core the lookups it boots files with.
void InstallCoreLookups();

const MediaEntry* FindGameMedia(const GameEntry& game, std::string_view role);

// Existing archives that may hold the game's ROMs: the content path, then per game of the
// parent chain its archives beside the content path and those the last scan recorded.
std::vector<std::string> GetArchivePathsForGame(std::string_view content_path, const GameEntry& game, bool skip_index);
std::string GetMediaFileName(const MediaEntry& media);
std::string FindFileInGameDirectories(std::string_view content_path, std::string_view set_name,
                                      std::string_view parent_name, std::string_view file_name);
std::string FindMediaCHDPath(std::string_view content_path, const GameEntry& game, const MediaEntry& media);

// Search indexes that the game-list scan fills.
void RecordArchivePath(std::string_view path);
// The same for an archive whose game the caller has already looked up.
void RecordArchivePathOfGame(std::string_view path, const GameEntry& game);
void RecordMediaFile(std::string_view path);
std::string LookupMediaFile(std::string_view folder_name, std::string_view file_name);
void ClearArchivePathIndex();
void ClearMediaFileIndex();

} // namespace ArcadeDatabase
