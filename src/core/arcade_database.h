// What the system core asks of the arcade database when it boots a file. The database itself
// lives above the core (core/arcade) and installs its lookups here when its library is linked
// in; without it no file names an arcade game.
#pragma once

#include <string_view>

namespace ArcadeDatabase {

struct GameEntry;

// True for ".zip" and ".7z" paths, ignoring case; the extension is the text after the last '.'.
bool IsArchivePath(std::string_view path);
// Archives by archive name, other files by the SHA-1 in their CHD header; null when unknown.
const GameEntry* GetGameForPath(std::string_view path);
const GameEntry* GetGameForArchivePath(std::string_view path);
const GameEntry* GetGameForCHDPath(std::string_view path);

struct BootLookups
{
  const GameEntry* (*get_game_for_archive_path)(std::string_view path) = nullptr;
  const GameEntry* (*get_game_for_chd_path)(std::string_view path) = nullptr;
};
void InstallBootLookups(const BootLookups& lookups);

} // namespace ArcadeDatabase
