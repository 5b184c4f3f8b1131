/*
 * Builds lookup tables from the arcade database and answers layout and per-game port queries from
 * them. The first lookup in any thread fills the tables; later ones read them without a lock, so
 * the tables must stay unchanged once built. Returned pointers and spans point into them.
 */
#include "core/arcade/arcade_database.h"
#include "core/arcade/arcade_input_private.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ArcadeInput {
namespace {

// Set names that play on another set's layout; checked before the search.
constexpr std::pair<std::string_view, std::string_view> LAYOUT_ALIASES[] = {
  {"glpracr2", "glpracr"}, {"sfex2", "sfex"}, {"fgtlayer", "sfex"}, {"soulclbr", "souledge"}, {"hypbbc2p", "hyperbbc"},
};

struct Tables
{
  std::vector<GamePortDefaults> rows;
  // The first row of each set name.
  std::unordered_map<std::string_view, size_t> row_by_set_name;
  std::vector<LayoutInfo> layouts;
  std::vector<std::vector<LayoutControl>> controls; // one array per layout
};

struct State
{
  std::mutex build_mutex;
  std::atomic<bool> built{false};
  Tables tables;
};

State s_state;

void BuildTables(Tables& tables)
{
  if (!ArcadeDatabase::LoadDatabase())
    return;

  const std::span<const ArcadeDatabase::ControlLayout> layouts = ArcadeDatabase::GetAllControlLayouts();
  tables.layouts.reserve(layouts.size());
  tables.controls.reserve(layouts.size());
  for (const ArcadeDatabase::ControlLayout& layout : layouts)
  {
    std::vector<LayoutControl>& controls = tables.controls.emplace_back();
    controls.reserve(layout.bindings.size());
    for (const ArcadeDatabase::ControlBinding& binding : layout.bindings)
      controls.push_back(LayoutControl{binding.key, binding.displayName, static_cast<u8>(binding.isAxis ? 1 : 0)});
    // LayoutInfo points into the inner vector's buffer, so this comes after the last push_back; a
    // later push could move the buffer and leave the pointer dangling.
    tables.layouts.push_back(LayoutInfo{layout.id, layout.displayName, static_cast<u8>(layout.controllerType),
                                        static_cast<u8>(layout.joystickMode), controls.data(),
                                        static_cast<u32>(controls.size())});
  }

  const std::span<const ArcadeDatabase::GameEntry> games = ArcadeDatabase::GetAllGames();
  tables.rows.reserve(games.size());
  for (const ArcadeDatabase::GameEntry& game : games)
  {
    GamePortDefaults& row = tables.rows.emplace_back();
    row.set_name = game.id;
    for (u32 i = 0; i < NUM_PORTS; i++)
    {
      const ArcadeDatabase::ControllerPort& port = game.ports[i];
      row.ports[i] = PortDefault{static_cast<u8>(port.controllerType), static_cast<u8>(port.joystickMode), port.layout};
    }
  }
  // Filled once the rows are complete and no longer move. emplace leaves an existing key alone,
  // which is what makes the first of two equal names win.
  for (size_t i = 0; i < tables.rows.size(); i++)
    tables.row_by_set_name.emplace(tables.rows[i].set_name, i);
}

// Built once from any thread; a failed database leaves the tables empty for good.
const Tables& GetTables()
{
  if (!s_state.built.load(std::memory_order_acquire))
  {
    std::lock_guard lock(s_state.build_mutex);
    // Another thread may have built the tables while this one waited for the mutex; building again
    // would append everything twice.
    if (!s_state.built.load(std::memory_order_relaxed))
    {
      BuildTables(s_state.tables);
      // The release pairs with the acquire above, so a thread that sees true also sees the
      // finished tables.
      s_state.built.store(true, std::memory_order_release);
    }
  }
  return s_state.tables;
}

} // namespace

// A key listed with the other kind does not match, and a layout without controls gives false.
bool LayoutInfo::HasControl(std::string_view key, u8 kind) const
{
  return std::any_of(controls, controls + control_count,
                     [&](const LayoutControl& control) { return control.kind == kind && control.key == key; });
}

std::span<const LayoutInfo> GetControlLayouts()
{
  return GetTables().layouts;
}

const LayoutInfo* FindControlLayout(std::string_view name)
{
  const Tables& tables = GetTables();
  // One replacement and no chain: fgtlayer becomes sfex, and the search then runs for sfex alone.
  // A name that matches no layout gives null.
  for (const auto& [from, to] : LAYOUT_ALIASES)
  {
    if (name == from)
    {
      name = to;
      break;
    }
  }
  const auto it = std::find_if(tables.layouts.begin(), tables.layouts.end(),
                               [name](const LayoutInfo& layout) { return layout.id == name; });
  return (it != tables.layouts.end()) ? &*it : nullptr;
}

const GamePortDefaults* FindGamePortDefaults(std::string_view set_name)
{
  const Tables& tables = GetTables();
  const auto it = tables.row_by_set_name.find(set_name);
  return (it != tables.row_by_set_name.end()) ? &tables.rows[it->second] : nullptr;
}

// Invalidates the pointers and spans handed out earlier, so no other thread may be using the
// tables.
void Internal::ResetLayoutTablesForTest()
{
  std::lock_guard lock(s_state.build_mutex);
  s_state.tables = Tables();
  s_state.built.store(false, std::memory_order_release);
}

} // namespace ArcadeInput
