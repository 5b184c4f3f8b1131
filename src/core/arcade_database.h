// The arcade game database, as far as booting looks games up in it.
#pragma once

#include <string_view>

namespace ArcadeDatabase {

struct GameEntry;

// True for ".zip" and ".7z" paths, ignoring case.
bool IsArchivePath(std::string_view path);
// Archives by archive name, other files by the SHA-1 in their CHD header; null when unknown.
const GameEntry* GetGameForPath(std::string_view path);
const GameEntry* GetGameForArchivePath(std::string_view path);
const GameEntry* GetGameForCHDPath(std::string_view path);

} // namespace ArcadeDatabase
