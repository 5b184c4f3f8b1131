// The fullscreen game list's rebuild of its display list over 5,000 generated sets, with a search
// text and the "Controllers" key (settings read, every entry searched, summaries formatted once,
// sorted), against the same sort over keys made beforehand.
#include "core/fullscreen_ui/arcade/fullscreen_ui_game_list.h"
#include "core/arcade/game_list.h"
#include "core/arcade/game_list_private.h"
#include "core/arcade/arcade_input_private.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/host.h"

#include "common/memory_settings_interface.h"

#include "core/arcade/arcade_test_util.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr u32 NUM_SETS = 5000;
// Found in the controls summaries of half the sets, after every other field was tried.
constexpr const char* SEARCH_TEXT = "way";

// The database, the library and the sort settings, made once for the process.
class Library
{
public:
  // Fills the database, the game list, the settings and the search text from one loop index, so
  // set i means the same game in all of them. The "set{:04}" name ties a list entry to its
  // database record, and the two title formulas have to stay equal.
  Library()
  {
    // Sets take these in turn by i % 4. The first and third contain "way" (eight_way, four_way),
    // so 1,250 + 1,250 = 2,500 of the 5,000 sets match the search.
    static constexpr const char* CONTROLS[] = {
      "controls: {ports: [{type: arcade, joystick: eight_way}, {type: arcade, joystick: eight_way}]}",
      "controls: {ports: [{type: trackball}]}",
      "controls: {ports: [{type: arcade, joystick: four_way}, {type: lightgun}]}",
      "controls: {ports: [{type: driving}]}",
    };
    std::string games;
    for (u32 i = 0; i < NUM_SETS; i++)
    {
      // 7919 shares no factor with 5,000, so the titles are a permutation of 0 to 4,999: set 1 is
      // "Game 2919", set 2 "Game 838". Entries therefore do not arrive in title order, and no two
      // titles are equal.
      games += fmt::format("  set{:04}: {{title: Game {}, system: gnet, manufacturer: Maker {}, hardwareProfile: p, "
                           "setFormat: non_merged, status: working, year: {}, genre: Genre {}, {}}}\n",
                           i, (i * 7919) % NUM_SETS, i % 13, 1990 + i % 12, i % 5, CONTROLS[i % 4]);
    }
    m_ok = m_database.Load(ArcadeTest::MakeDocument(games));
    ArcadeInput::Internal::ResetLayoutTablesForTest();

    const auto lock = GameList::LockEntries();
    for (u32 i = 0; i < NUM_SETS; i++)
    {
      GameList::Entry entry;
      entry.path = fmt::format("/games/set{:04}.zip", i);
      entry.serial = fmt::format("set{:04}", i);
      entry.title = fmt::format("Game {}", (i * 7919) % NUM_SETS);
      GameList::Internal::ReplaceOrAppendEntry(std::move(entry));
    }
    m_settings.SetIntValue("Main", "FullscreenUIGameSort", static_cast<s32>(FullscreenUI::GameListSortKey::Controllers));
    // The layer gets the address of a member, which stays valid because the one Library is a
    // static.
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    FullscreenUI::Internal::s_state.game_list_search_text = SEARCH_TEXT;
  }

  bool ok() const { return m_ok; }

private:
  ArcadeTest::DatabaseFixture m_database;
  MemorySettingsInterface m_settings;
  bool m_ok = false;
};

Library& GetLibrary()
{
  static Library library;
  return library;
}

void BM_RebuildAndSort(benchmark::State& state)
{
  // Building the library here keeps it out of the timing. It also has to come before the lock
  // below, because the constructor takes the same lock.
  if (!GetLibrary().ok())
  {
    state.SkipWithError("The generated database did not load.");
    return;
  }
  const auto lock = GameList::LockEntries();
  for (auto _ : state)
  {
    FullscreenUI::SortGameList();
    benchmark::DoNotOptimize(FullscreenUI::Internal::s_state.game_list_sorted_entries.data());
  }
  // Expected to be 2,500, as in BM_SortPrecomputed; differing counts would mean that the two
  // timings are not comparable.
  state.counters["shown"] = static_cast<double>(FullscreenUI::Internal::s_state.game_list_sorted_entries.size());
}

void BM_SortPrecomputed(benchmark::State& state)
{
  if (!GetLibrary().ok())
  {
    state.SkipWithError("The generated database did not load.");
    return;
  }
  const auto lock = GameList::LockEntries();
  std::vector<FullscreenUI::GameListSortItem> keyed;
  FullscreenUI::BuildGameListSortItems(SEARCH_TEXT, true, &keyed);
  std::vector<FullscreenUI::GameListSortItem> items;
  std::vector<const GameList::Entry*> display;
  display.reserve(keyed.size());
  for (auto _ : state)
  {
    // The sort works in place, so each iteration needs a new unsorted copy; otherwise all but the
    // first would sort sorted input. The copying is not part of the measurement.
    state.PauseTiming();
    items = keyed;
    state.ResumeTiming();
    FullscreenUI::SortGameListItems(&items, static_cast<s32>(FullscreenUI::GameListSortKey::Controllers), false);
    // clear() keeps the capacity reserved above, so refilling the list allocates nothing while
    // timed.
    display.clear();
    for (const FullscreenUI::GameListSortItem& item : items)
      display.push_back(item.entry);
    benchmark::DoNotOptimize(display.data());
  }
  state.counters["shown"] = static_cast<double>(display.size());
}

} // namespace

BENCHMARK(BM_RebuildAndSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortPrecomputed)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
