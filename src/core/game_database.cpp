/*
 * Builds an in-memory view of the arcade database and answers lookups by set name from it. The
 * list and a name-to-position index live in one shared state, filled together on the first
 * non-empty lookup or an explicit EnsureLoaded call. GetEntries does not load anything itself, so
 * its span is empty until one of those has run.
 */
#include "core/game_database.h"
#include "core/arcade_database.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/settings.h"

#include "common/log.h"
#include "common/timer.h"

#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <vector>

LOG_CHANNEL(GameDatabase);

namespace {

struct DatabaseState
{
  bool loaded = false;
  std::vector<GameDatabase::Entry> entries;
  std::unordered_map<std::string, size_t> index;
};
DatabaseState s_state;

} // namespace

void GameDatabase::EnsureLoaded()
{
  if (s_state.loaded)
    return;
  s_state.loaded = true;

  const Timer timer;
  s_state.entries.clear();
  s_state.index.clear();

  std::vector<ArcadeDatabase::GameName> games;
  if (!ArcadeDatabase::ListGames(&games))
  {
    ERROR_LOG("Universal arcade database failed to load.");
    return;
  }

  s_state.entries.reserve(games.size());
  for (ArcadeDatabase::GameName& game : games)
  {
    // The index must take its copy of the name before the next line moves it away. For a repeated
    // name, emplace keeps the first position, so lookups find the first entry although the list
    // holds both.
    s_state.index.emplace(game.set_name, s_state.entries.size());
    s_state.entries.push_back(Entry{std::move(game.set_name), std::move(game.title)});
  }
  INFO_LOG("Arcade game settings view loaded {} entries in {:.0f}ms.", s_state.entries.size(),
           timer.GetTimeMilliseconds());
}

std::span<const GameDatabase::Entry> GameDatabase::GetEntries()
{
  return s_state.entries;
}

const GameDatabase::Entry* GameDatabase::GetEntryForSerial(std::string_view serial)
{
  if (serial.empty())
    return nullptr;
  EnsureLoaded();
  const auto it = s_state.index.find(std::string(serial));
  return (it != s_state.index.end()) ? &s_state.entries[it->second] : nullptr;
}

const GameDatabase::Entry* GameDatabase::GetEntryForSerialOrHash(std::string_view serial, u64 hash)
{
  if (const Entry* entry = GetEntryForSerial(serial))
    return entry;
  // The hash is printed in upper-case hex without padding, so 0x1a2b looks up "HASH-1A2B".
  return GetEntryForSerial(fmt::format("HASH-{:X}", hash));
}

void GameDatabase::ResetForTest()
{
  // Pointers and spans handed out earlier dangle after this.
  s_state = DatabaseState();
}

void GameDatabase::Entry::ApplySettings(Settings& settings, bool) const
{
  static constexpr const char* WARNING = "\xE2\x9A\xA0"; // U+26A0
  // Both options matter only while PGXP itself is on, so nothing is shown otherwise.
  if (!settings.gpu_pgxp_enable)
    return;
  if (settings.gpu_pgxp_vertex_cache)
  {
    ImGuiManager::ShowIconOSDMessage(
      "gamedb_force_pgxp_vertex_cache", WARNING,
      Host::LookupTranslationString(
        "GameDatabase", "PGXP Vertex Cache is enabled, but it is not required for this game. This may cause rendering errors."),
      10.0f);
  }
  if (settings.gpu_pgxp_cpu)
  {
    ImGuiManager::ShowIconOSDMessage(
      "gamedb_force_pgxp_cpu", WARNING,
      Host::LookupTranslationString(
        "GameDatabase", "PGXP CPU mode is enabled, but it is not required for this game. This may cause rendering errors."),
      10.0f);
  }
}
