// The fullscreen interface's screens that read the game list, installed into the core's hook table,
// and the game list's display order, search and launch options. Emulation thread.
#pragma once

#include "common/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace ArcadeDatabase {
struct GameEntry;
}
namespace GameList {
struct Entry;
}

namespace FullscreenUI {

// Makes the core's fullscreen interface draw the screens of this layer.
void InstallArcadeScreens();

// The sort keys of "Main/FullscreenUIGameSort"; any other value sorts by title.
enum class GameListSortKey : s32
{
  Title = 0,
  SetName = 1,
  Manufacturer = 2,
  ReleaseYear = 3,
  Genre = 4,
  System = 5,
  Controllers = 6,
  TimePlayed = 7,
  LastPlayed = 8,
};

// One library entry while the display list is rebuilt: its database game and its controls summary,
// formatted at most once per rebuild.
struct GameListSortItem
{
  const GameList::Entry* entry = nullptr;
  const ArcadeDatabase::GameEntry* game = nullptr;
  std::string controls;
  bool has_controls = false;
};

// The database game of a library entry: by its set name, else by its file.
const ArcadeDatabase::GameEntry* GetGameListEntryGame(const GameList::Entry& entry);
const std::string& GetSortItemControls(GameListSortItem* item);

// Under the game list's lock: the recognised entries in library order that the search text keeps
// (empty: all), with their controls summaries when `with_controls`.
void BuildGameListSortItems(std::string_view search, bool with_controls, std::vector<GameListSortItem>* items);
// The display order: the key's order, then titles ignoring ASCII case; `reverse` turns both around.
// The Controllers key needs the items' summaries.
bool CompareGameListItems(const GameListSortItem& a, const GameListSortItem& b, s32 key, bool reverse);
void SortGameListItems(std::vector<GameListSortItem>* items, s32 key, bool reverse);
// Whether the search text occurs, ignoring ASCII case, in one of the set's searched texts.
bool GameListItemMatchesSearch(GameListSortItem* item, std::string_view search);

// Under the game list's lock: rebuilds the display list from the settings, the search and the library.
void SortGameList();
// The search dialog; applying an empty text clears the search.
void OpenGameListSearch();
// The launch options of a recognised entry; nothing for null or an unknown set.
void HandleGameListOptions(const GameList::Entry* entry);
// Offers the set's resume state when there is one, else boots it; a toast for an unknown set.
void StartGameListEntry(const GameList::Entry* entry);

// A grid tile's title as it fits `max_width` (measured by `width_of`): whole, or cut on a character
// boundary to the longest part that fits with "..." after it.
std::string GetGridTitle(std::string_view title, float max_width, float (*width_of)(std::string_view));
// The information panel's lines below the title, manufacturer and set name, in their order.
std::vector<std::string> FormatGameListInfoLines(const GameList::Entry& entry, const ArcadeDatabase::GameEntry& game);
// The folder "Open Containing Directory" opens: up to the last '/', "/" for a file directly under it;
// empty without a '/'.
std::string GetContainingFolder(std::string_view path);

} // namespace FullscreenUI
