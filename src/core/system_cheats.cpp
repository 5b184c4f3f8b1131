// The running game's MAME cheats as the system core drives them: loading with the game, the frame
// update, switching all cheats, one-shot activation and what the cheat windows show.
#include "core/achievements.h"
#include "core/arcade_database.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/mame_cheats.h"
#include "core/system.h"
#include "core/system_private.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"

#include <fmt/format.h>

#include <memory>

LOG_CHANNEL(System);

namespace {

struct CheatState
{
  // Null while no cheats are loaded. RunScriptOfRunningCheats dereferences it without a test, so
  // its callers check it first.
  std::unique_ptr<MAMECheats::Runtime> runtime;
  // The program's one view of guest memory, handed to every runtime.
  MAMECheats::MainCPUMemoryAccess memory;
};
CheatState s_cheats;

constexpr float CHEAT_MESSAGE_SECONDS = 3.0f;

void ShowCheatMessage(const char* text)
{
  ImGuiManager::ShowKeyedOSDMessage("MAMECheats", Host::LookupTranslationString("OSDMessage", text),
                                    CHEAT_MESSAGE_SECONDS);
}

// Picks entries by m_state, which this function does not write itself. ToggleMAMECheats therefore
// selects by the same state in both directions, and cheats that are not in Run are left alone.
void RunScriptOfRunningCheats(MAMECheats::ScriptState state)
{
  for (const std::unique_ptr<MAMECheats::RuntimeEntry>& entry : s_cheats.runtime->m_entries)
  {
    if (entry->GetImpl().m_state == MAMECheats::ScriptState::Run)
      entry->RunScript(state);
  }
}

void LoadMAMECheats(std::string_view set_name, std::string_view parent_name)
{
  std::vector<MAMECheats::PackageEntry> cheats;
  MAMECheats::CheatSource source;
  Error error;
  // The result has three outcomes: a missing package is only logged as information, while any
  // value other than Found or NotFound is an error. Both early returns leave the runtime null,
  // because ReplaceMAMECheatRuntime has already unloaded the old one.
  const s32 result =
    MAMECheats::CheatArchive::FindCheatFile(EmuFolders::Cheats, set_name, parent_name, &cheats, &source, &error);
  if (result == MAMECheats::CheatArchive::NotFound)
  {
    INFO_LOG("No MAME cheat package entry found for '{}'.", set_name);
    return;
  }
  if (result != MAMECheats::CheatArchive::Found)
  {
    ERROR_LOG("Failed to load MAME cheats for '{}': {}", set_name, error.GetDescription());
    return;
  }

  s_cheats.runtime = std::make_unique<MAMECheats::Runtime>();
  // The vector is moved from here, so later code counts and walks m_entries instead. The memory
  // view is passed by address and lives in the static state, so it outlasts a runtime that is
  // replaced.
  s_cheats.runtime->SetCheats(std::move(cheats), &s_cheats.memory);

  u32 disabled = 0;
  for (const std::unique_ptr<MAMECheats::RuntimeEntry>& entry : s_cheats.runtime->m_entries)
  {
    // Entries that did not compile are reported but stay in m_entries, so the indices keep
    // matching the rows of GetMAMECheatList.
    const MAMECheats::RuntimeEntry::Impl& impl = entry->GetImpl();
    if (impl.m_compiled)
      continue;
    disabled++;
    WARNING_LOG("MAME cheat '{}' disabled: {}", impl.m_entry.desc,
                impl.m_compile_error.empty() ? impl.m_runtime_error : impl.m_compile_error);
  }
  if (disabled > 0)
  {
    WARNING_LOG("{} MAME cheat entries were disabled because they use unsupported expressions or memory spaces.",
                disabled);
  }
  INFO_LOG("Loaded {} MAME cheat entries for '{}' from '{}'{}.", s_cheats.runtime->m_entries.size(), set_name,
           source.path, source.from_parent ? " using parent fallback" : "");
}

std::string FormatParameterValue(const MAMECheats::Parameter& parameter, u64 value)
{
  // A named item wins over the number. Without a match, the notation of the parameter's minimum
  // decides: 31 becomes "0x1F", "$1F" or "31".
  for (const MAMECheats::ParameterItem& item : parameter.items)
  {
    if (item.value.value == value)
      return item.text;
  }
  switch (parameter.min.format)
  {
    case MAMECheats::NumberFormat::ZeroXHex:
      return fmt::format("0x{:X}", value);
    case MAMECheats::NumberFormat::DollarHex:
      return fmt::format("${:X}", value);
    default:
      return fmt::format("{}", value);
  }
}

// The order of the tests matters: a one-shot parameter cheat also has a parameter, so the plain
// HasParameter test would claim it if it came first.
System::MAMECheatKind GetKind(const MAMECheats::RuntimeEntry& entry)
{
  if (entry.IsOneShotParameterCheat())
    return System::MAMECheatKind::OneShotParameter;
  if (entry.HasParameter())
    return System::MAMECheatKind::Parameter;
  if (entry.IsOneShotPlainCheat())
    return System::MAMECheatKind::OneShot;
  if (entry.IsSwitchablePlainCheat())
    return System::MAMECheatKind::Switchable;
  return System::MAMECheatKind::Other;
}

std::string GetStateText(const MAMECheats::RuntimeEntry& entry, System::MAMECheatKind kind)
{
  const MAMECheats::RuntimeEntry::Impl& impl = entry.GetImpl();
  if (!impl.m_compiled)
    return "Unsupported";

  // CanActivateMAMECheat stores 1 after a script that succeeded and 2 after one that failed, so a
  // failed activation reads the same as none.
  const bool activated = (impl.m_activation == 1);
  if (kind == System::MAMECheatKind::OneShot)
    return activated ? "Activated" : "Activate";

  const bool running = (impl.m_state == MAMECheats::ScriptState::Run);
  if (!entry.HasParameter() || !running)
    return running ? "On" : "Off";

  // A decimal parameter without items, at value 5 after a successful activation, gives "5
  // (Activated)".
  std::string value = FormatParameterValue(*impl.m_entry.parameter, impl.m_param);
  return activated ? fmt::format("{} (Activated)", value) : value;
}

void SetStepFlags(const MAMECheats::RuntimeEntry& entry, System::MAMECheatListEntry* row)
{
  const MAMECheats::RuntimeEntry::Impl& impl = entry.GetImpl();
  if (!impl.m_compiled)
    return;

  const bool running = (impl.m_state == MAMECheats::ScriptState::Run);
  if (entry.HasParameter())
  {
    const MAMECheats::Parameter& parameter = *impl.m_entry.parameter;
    // The upper end is the last listed item, or the maximum when the parameter has no items. With
    // a maximum of 9, a running cheat at 8 can still step forward and one at 9 cannot; a cheat
    // that is not running always can.
    const u64 last = parameter.items.empty() ? parameter.max.value : parameter.items.back().value.value;
    row->can_activate = (row->kind == System::MAMECheatKind::OneShotParameter);
    row->can_select_previous = running;
    row->can_select_next = !running || impl.m_param != last;
  }
  else if (row->kind == System::MAMECheatKind::OneShot)
  {
    row->can_activate = true;
  }
  else
  {
    // A cheat of kind Other can be stepped back while it runs but is never offered a step forward.
    row->can_select_previous = running;
    row->can_select_next = (row->kind == System::MAMECheatKind::Switchable) && !running;
  }
}

} // namespace

// The Off scripts need the entries, so they run before the reset. They are skipped when booting,
// and also when m_enabled is false, since ToggleMAMECheats already ran them when it switched the
// cheats off.
void System::Internal::UnloadMAMECheatRuntime(bool booting)
{
  if (!s_cheats.runtime)
    return;
  if (!booting && s_cheats.runtime->m_enabled)
  {
    RunScriptOfRunningCheats(MAMECheats::ScriptState::Off);
    s_cheats.runtime->m_enabled = false;
  }
  s_cheats.runtime.reset();
}

void System::Internal::ReplaceMAMECheatRuntime(std::string_view set_name, bool booting)
{
  // Unloading comes before every early return, so an empty set name, active hardcore mode or an
  // unknown game still removes the previous game's cheats.
  UnloadMAMECheatRuntime(booting);
  if (set_name.empty() || Achievements::IsHardcoreModeActive())
    return;

  const std::optional<ArcadeDatabase::GameDefaults> game = ArcadeDatabase::GetGameDefaults(set_name);
  if (!game)
    return;
  LoadMAMECheats(game->set_name, game->parent_set_name);
}

void System::Internal::UpdateMAMECheats()
{
  // Hardcore mode is tested on each update, so turning it on during a game stops the cheats'
  // updates while the runtime stays loaded.
  if (s_cheats.runtime && !Achievements::IsHardcoreModeActive())
    s_cheats.runtime->FrameUpdate();
}

// The pointer is borrowed: it is null without cheats and dangles once the runtime is unloaded or
// replaced.
MAMECheats::Runtime* System::GetMAMECheatRuntime()
{
  DebugAssert(IsOnCPUThread());
  return s_cheats.runtime.get();
}

void System::ToggleMAMECheats()
{
  DebugAssert(IsOnCPUThread());
  if ((!IsRunning() && !IsPaused()) || Achievements::IsHardcoreModeActive())
    return;
  if (!s_cheats.runtime)
  {
    ShowCheatMessage("No MAME cheats are available for this game.");
    return;
  }

  // In both directions the scripts run while m_enabled is true: it is cleared after the Off
  // scripts and set before the On scripts.
  if (s_cheats.runtime->m_enabled)
  {
    RunScriptOfRunningCheats(MAMECheats::ScriptState::Off);
    s_cheats.runtime->m_enabled = false;
    ShowCheatMessage("Cheats disabled.");
  }
  else
  {
    s_cheats.runtime->m_enabled = true;
    RunScriptOfRunningCheats(MAMECheats::ScriptState::On);
    ShowCheatMessage("Cheats enabled.");
  }
}

// Runs the cheat's script and records the outcome, so a call has effects beyond its answer. The
// index is the position in m_entries, as given in the row's index.
bool System::CanActivateMAMECheat(u32 index)
{
  DebugAssert(IsOnCPUThread());
  MAMECheats::Runtime* runtime = s_cheats.runtime.get();
  if (!runtime || Achievements::IsHardcoreModeActive() || index >= runtime->m_entries.size())
    return false;

  MAMECheats::RuntimeEntry& entry = *runtime->m_entries[index];
  MAMECheats::RuntimeEntry::Impl& impl = entry.GetImpl();
  if (!impl.m_compiled || !runtime->m_enabled)
    return false;

  bool result;
  if (entry.IsOneShotParameterCheat() && entry.HasScript(MAMECheats::ScriptState::Change))
  {
    // A parameter cheat that is still Off is stepped to its next state before the Change script
    // runs; one already past Off keeps its current selection.
    if (impl.m_state == MAMECheats::ScriptState::Off)
      MAMECheats::SelectNextState(entry);
    result = entry.RunScript(MAMECheats::ScriptState::Change);
  }
  else if (entry.IsOneShotPlainCheat())
  {
    result = entry.RunScript(MAMECheats::ScriptState::On);
  }
  else
  {
    // Leaves before m_activation is written, so a cheat of another kind keeps its earlier value.
    return false;
  }

  impl.m_activation = result ? 1 : 2;
  return result;
}

std::vector<System::MAMECheatListEntry> System::GetMAMECheatList()
{
  DebugAssert(IsOnCPUThread());
  std::vector<MAMECheatListEntry> list;
  if (!s_cheats.runtime || Achievements::IsHardcoreModeActive())
    return list;

  list.reserve(s_cheats.runtime->m_entries.size());
  for (const std::unique_ptr<MAMECheats::RuntimeEntry>& entry : s_cheats.runtime->m_entries)
  {
    const MAMECheats::RuntimeEntry::Impl& impl = entry->GetImpl();
    MAMECheatListEntry& row = list.emplace_back();
    // The row has already been appended, so the first one gets index 0.
    row.index = static_cast<u32>(list.size() - 1);
    row.desc = impl.m_entry.desc;
    row.comment = impl.m_entry.comment;
    row.error = impl.m_compile_error.empty() ? impl.m_runtime_error : impl.m_compile_error;
    row.compiled = impl.m_compiled;
    // The kind must be set before the next calls, as both the state text and the step flags depend
    // on it.
    row.kind = GetKind(*entry);
    row.state_text = GetStateText(*entry, row.kind);
    row.choice = entry->HasParameter() && !impl.m_entry.parameter->items.empty();
    SetStepFlags(*entry, &row);
  }
  return list;
}

std::vector<System::MAMECheatOutputLine> System::GetMAMECheatOutputLines()
{
  DebugAssert(IsOnCPUThread());
  std::vector<MAMECheatOutputLine> lines;
  if (!s_cheats.runtime)
    return lines;

  std::string text;
  for (const MAMECheats::OutputRecord& record : s_cheats.runtime->m_outputs)
  {
    // Records that yield no text are left out, so a line's place on screen comes from record.line
    // and not from its position in the result.
    if (MAMECheats::FormatOutputLine(record, &text))
      lines.push_back({record.line, record.alignment, std::move(text)});
  }
  return lines;
}
