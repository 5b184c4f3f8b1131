// The running game's MAME cheats as the system core drives them: loading with the game, the frame
// update, switching all cheats, one-shot activation and what the cheat windows show.
#include "core/achievements/achievements.h"
#include "core/arcade_database.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/cheats/mame_cheats.h"
#include "core/system.h"
#include "core/system_private.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <string_view>

// Owns the one MAME cheat runtime of the running game. ReplaceMAMECheatRuntime drops the old
// runtime and loads a new one through LoadMAMECheats, UpdateMAMECheats then drives it frame by
// frame, and the master switch and activation run scripts of its entries. The list and output
// functions turn its state into rows of text that are copies. The state sits in s_cheats, which
// has no lock, and an absent runtime is a normal case to test for. Hardcore mode stops loading,
// frame updates, activation and listing.
LOG_CHANNEL(System);

namespace {

struct CheatState
{
  std::unique_ptr<MAMECheats::Runtime> runtime;
  // The program's one view of guest memory, handed to every runtime.
  MAMECheats::MainCPUMemoryAccess memory;
};
CheatState s_cheats;
// Not owned: the vector must outlive its use here. While set, it is returned, as a copy, ahead of
// the runtime's lines and of the hardcore test.
const std::vector<System::MAMECheatOutputLine>* s_output_source = nullptr;

constexpr float CHEAT_MESSAGE_SECONDS = 5.0f;

// One key, so a repeated toggle replaces the previous message.
void ShowCheatMessage(const char* text)
{
  ImGuiManager::ShowKeyedOSDMessage("CheatsToggle", Host::LookupTranslationString("OSDMessage", text),
                                    CHEAT_MESSAGE_SECONDS);
}

bool IsOn(const MAMECheats::RuntimeEntry& entry)
{
  return entry.GetImpl().m_state == MAMECheats::ScriptState::Run;
}

// Needs a live runtime; the callers test for one first. Script results are ignored, so a failing
// cheat does not keep the later ones from running.
void RunScriptOfRunningCheats(MAMECheats::ScriptState state)
{
  for (const std::unique_ptr<MAMECheats::RuntimeEntry>& entry : s_cheats.runtime->m_entries)
  {
    if (IsOn(*entry))
      entry->RunScript(state);
  }
}

// Leaves s_cheats.runtime as it was when nothing is found or loading fails, so the old game's
// runtime must be dropped first, as ReplaceMAMECheatRuntime does.
void LoadMAMECheats(std::string_view set_name, std::string_view parent_name)
{
  // A program without user folders (the headless harness) has no cheats folder: nothing to load.
  if (EmuFolders::Cheats.empty())
  {
    INFO_LOG("No cheats folder: no MAME cheats are loaded for '{}'.", set_name);
    return;
  }

  std::vector<MAMECheats::PackageEntry> cheats;
  MAMECheats::CheatSource source;
  Error error;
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
  s_cheats.runtime->SetCheats(std::move(cheats), &s_cheats.memory);

  u32 disabled = 0;
  // Entries that did not compile stay in the runtime, so list rows and activation indices still
  // match its entries; they show as unsupported.
  for (const std::unique_ptr<MAMECheats::RuntimeEntry>& entry : s_cheats.runtime->m_entries)
  {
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

// A parameter applied by activation: a Change script, neither Run nor Off.
bool IsOneShotValue(const MAMECheats::RuntimeEntry& entry)
{
  return entry.IsOneShotParameterCheat() && entry.HasScript(MAMECheats::ScriptState::Change);
}

std::string FormatParameterValue(const MAMECheats::Parameter& parameter, u64 value)
{
  // The notation of the minimum decides for every value of the parameter: 26 becomes 0x1A, $1A or
  // plain 26.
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

// The first item's text for the value, or else the value in the parameter's own form.
std::string GetParameterValueText(const MAMECheats::Parameter& parameter, u64 value)
{
  for (const MAMECheats::ParameterItem& item : parameter.items)
  {
    if (item.value.value == value)
      return item.text;
  }
  return FormatParameterValue(parameter, value);
}

// The order of the tests matters. A parameter decides first, so the plain-cheat tests only see
// entries without one. What is left with an Off script is reported as Value although it has no
// parameter, and GetValueText gives an empty text for it once compiled. An entry that passes none
// of the tests is a caption.
System::MAMECheatKind GetKind(const MAMECheats::RuntimeEntry& entry)
{
  using MAMECheats::ScriptState;
  if (entry.HasParameter())
  {
    if (IsOneShotValue(entry))
      return System::MAMECheatKind::OneShotValue;
    return entry.GetImpl().m_entry.parameter->items.empty() ? System::MAMECheatKind::Value :
                                                              System::MAMECheatKind::Choice;
  }
  if (entry.IsSwitchablePlainCheat())
    return System::MAMECheatKind::OnOff;
  if (entry.IsOneShotPlainCheat())
    return System::MAMECheatKind::OneShot;
  if (entry.HasScript(ScriptState::Off))
    return System::MAMECheatKind::Value;
  return System::MAMECheatKind::Text;
}

// An entry that did not compile reads Unsupported whatever its kind. A compiled one-shot parameter
// never reads Off: while off it shows its first item, or its minimum if it has no items. With the
// items Easy and Hard, an off cheat shows Easy, and Easy (Activated) once m_activation is nonzero.
std::string GetValueText(const MAMECheats::RuntimeEntry& entry, System::MAMECheatKind kind)
{
  const MAMECheats::RuntimeEntry::Impl& impl = entry.GetImpl();
  if (!impl.m_compiled)
    return "Unsupported";

  // A failed activation counts too: its error shows in the error text.
  const bool activated = (impl.m_activation != 0);
  if (kind == System::MAMECheatKind::OnOff)
    return IsOn(entry) ? "On" : "Off";
  if (kind == System::MAMECheatKind::OneShot)
    return activated ? "Activated" : "Activate";
  if (!entry.HasParameter())
    return {};

  const MAMECheats::Parameter& parameter = *impl.m_entry.parameter;
  std::string value;
  if (IsOn(entry))
    value = GetParameterValueText(parameter, impl.m_param);
  else if (kind != System::MAMECheatKind::OneShotValue)
    return "Off";
  else
    value = parameter.items.empty() ? FormatParameterValue(parameter, parameter.min.value) :
                                      parameter.items.front().text;

  if (kind == System::MAMECheatKind::OneShotValue && activated)
    return fmt::format("{} (Activated)", value);
  return value;
}

// Reads row->kind and row->active, so the caller must fill those first. An entry that did not
// compile returns before any flag is written.
void SetControlFlags(const MAMECheats::RuntimeEntry& entry, System::MAMECheatListEntry* row)
{
  const MAMECheats::RuntimeEntry::Impl& impl = entry.GetImpl();
  if (!impl.m_compiled)
    return;

  if (entry.HasParameter())
  {
    const MAMECheats::Parameter& parameter = *impl.m_entry.parameter;
    // Stepping up ends at the last item, or at the maximum without items. With the items 1, 2 and
    // 5 the next step is offered while off and at 1 and 2, but not at 5; stepping back is offered
    // whenever the cheat is on.
    const u64 last = parameter.items.empty() ? parameter.max.value : parameter.items.back().value.value;
    row->can_activate = (row->kind == System::MAMECheatKind::OneShotValue);
    row->can_select_previous = row->active;
    row->can_select_next = !row->active || impl.m_param != last;
  }
  else if (row->kind == System::MAMECheatKind::OneShot)
  {
    row->can_activate = true;
  }
  else
  {
    // On/off cheats, Off-script-only cheats and captions: only an on/off cheat can be switched on.
    row->can_select_previous = row->active;
    row->can_select_next = (row->kind == System::MAMECheatKind::OnOff) && !row->active;
  }
}

// --- Output lines ----------------------------------------------------------------------------------

constexpr std::string_view FIELD_CHARACTERS = "lh0123456789.-+ #";
// A width or precision above this drops the line, so a hostile file's fields stay cheap.
constexpr u32 MAX_FIELD_SIZE = 1024;
// The widest field allowed with its sign or "0x" prefix, and the terminator.
constexpr size_t FIELD_BUFFER_SIZE = MAX_FIELD_SIZE + 8;

// "%", characters of FIELD_CHARACTERS whose digit runs stay within the bound, one conversion of a
// number or character.
bool IsFormattableField(std::string_view field)
{
  // The conversion list leaves out s and n, with which printf would follow the number as a
  // pointer, and the floating-point ones, which expect another argument type.
  if (field.size() < 2 || field.front() != '%' ||
      std::string_view("diouxXc").find(field.back()) == std::string_view::npos)
    return false;
  u32 number = 0;
  for (const char ch : field.substr(1, field.size() - 2))
  {
    if (FIELD_CHARACTERS.find(ch) == std::string_view::npos)
      return false;
    if (ch < '0' || ch > '9')
    {
      // A non-digit ends the run, so width and precision are bounded separately: in %08.3X the
      // checks see 8 and then 3. The test after each digit also keeps number from overflowing,
      // since it is at most 1024 before the next one.
      number = 0;
      continue;
    }
    number = number * 10 + static_cast<u32>(ch - '0');
    if (number > MAX_FIELD_SIZE)
      return false;
  }
  return true;
}

// `field` is checked and NUL-terminated; T matches its length modifier.
template<typename T>
bool AppendField(std::string* out, const std::string& field, T value)
{
  char buffer[FIELD_BUFFER_SIZE];
  const int length = std::snprintf(buffer, sizeof(buffer), field.c_str(), value);
  if (length < 0 || static_cast<size_t>(length) >= sizeof(buffer))
    return false;
  out->append(buffer, static_cast<size_t>(length));
  return true;
}

// One field's value, cut to the field's size: 8, 16, 32 or 64 bits; d and i sign-extend to 32 bits.
// The field is rebuilt with one canonical length modifier, so what printf reads matches the value passed.
bool AppendOutputField(std::string* out, std::string_view field, u64 value)
{
  const char conversion = field.back();
  const std::string_view modifiers = field.substr(1, field.size() - 2);
  std::string rebuilt = "%";
  for (const char ch : modifiers)
  {
    // Length letters may stand anywhere in an accepted field, so they are dropped here and the
    // right ones are put back just before the conversion: %l08X becomes %08lX.
    if (ch != 'l' && ch != 'h')
      rebuilt.push_back(ch);
  }
  if (conversion == 'c')
    return AppendFormattedValue(out, rebuilt + 'c', static_cast<u32>(value & 0xFF));

  const bool is_signed = (conversion == 'd' || conversion == 'i');
  // The longer modifier is looked for first, because a search for l also matches ll, just as h
  // below matches hh.
  if (modifiers.find("ll") != std::string_view::npos)
  {
    rebuilt += "ll";
    rebuilt.push_back(conversion);
    return is_signed ? AppendField(out, rebuilt, static_cast<long long>(value)) :
                       AppendField(out, rebuilt, static_cast<unsigned long long>(value));
  }
  if (modifiers.find('l') != std::string_view::npos)
  {
    // 32 bits whatever the host's long.
    rebuilt += 'l';
    rebuilt.push_back(conversion);
    // The inner cast cuts to 32 bits and the outer one widens for a host whose long is 64 bits:
    // 0x1FFFFFFFF prints as -1 with %ld and as 4294967295 with %lu.
    return is_signed ? AppendField(out, rebuilt, static_cast<long>(static_cast<s32>(value))) :
                       AppendField(out, rebuilt, static_cast<unsigned long>(static_cast<u32>(value)));
  }

  u32 value32 = static_cast<u32>(value);
  if (modifiers.find("hh") != std::string_view::npos)
  {
    rebuilt += "hh";
    value32 = is_signed ? static_cast<u32>(static_cast<s32>(static_cast<s8>(value))) : static_cast<u8>(value);
  }
  else if (modifiers.find('h') != std::string_view::npos)
  {
    rebuilt += 'h';
    value32 = is_signed ? static_cast<u32>(static_cast<s32>(static_cast<s16>(value))) : static_cast<u16>(value);
  }
  rebuilt.push_back(conversion);
  return AppendFormattedValue(out, rebuilt, value32);
}

// False, with no line, when the fields don't use exactly the record's values, one is cut short by
// the end of the format, or one is not a formattable number or character (a doubled % included).
bool FormatOutputLine(const MAMECheats::OutputRecord& record, std::string* text)
{
  // Clearing first lets GetMAMECheatOutputLines pass the same string again after moving from it,
  // or after a failed line left part of its text behind.
  text->clear();
  const std::string_view format = record.format;
  u32 used = 0;
  size_t position = 0;
  for (;;)
  {
    const size_t percent = format.find('%', position);
    if (percent == std::string_view::npos)
    {
      text->append(format.substr(position));
      break;
    }
    text->append(format.substr(position, percent - position));

    size_t end = percent + 1;
    while (end < format.size() && FIELD_CHARACTERS.find(format[end]) != std::string_view::npos)
      end++;
    if (end >= format.size() || used >= record.value_count)
      return false;

    const std::string_view field = format.substr(percent, end - percent + 1);
    if (!IsFormattableField(field) || !AppendOutputField(text, field, record.values[used]))
      return false;
    used++;
    // Continues after the conversion character. HP %d/%d with the values 30 and 99 formats 30,
    // copies the slash and formats 99; used is then 2 and must equal value_count.
    position = end + 1;
  }
  return used == record.value_count;
}

} // namespace

bool AppendFormattedValue(std::string* out, std::string_view field, u32 value)
{
  // The value is passed as a 32-bit unsigned, so a field with l, which would make printf read a
  // long, is refused.
  if (!IsFormattableField(field) || field.find('l') != std::string_view::npos)
    return false;
  return AppendField(out, std::string(field), static_cast<unsigned>(value));
}

// Off scripts run only for a switched-on runtime outside a boot, and they need the runtime alive,
// so they come before the reset. When booting, the runtime is dropped with no script run.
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

System::MAMECheatFiles System::GetMAMECheatFiles()
{
  const std::optional<ArcadeDatabase::GameDefaults> game = ArcadeDatabase::GetGameDefaults(GetGameSerial());
  if (!game || EmuFolders::Cheats.empty())
    return {};
  namespace Archive = MAMECheats::CheatArchive;
  return {EmuFolders::Cheats, Archive::GetSetFileName(game->set_name),
          game->parent_set_name.empty() ? std::string() : Archive::GetSetFileName(game->parent_set_name),
          Archive::ARCHIVE_FILE_NAME};
}

// The old runtime goes first in every case, so an empty name, hardcore mode or an unknown game
// ends with no cheats rather than the last game's.
void System::Internal::ReplaceMAMECheatRuntime(std::string_view set_name, bool booting)
{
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
  if (s_cheats.runtime && !Achievements::IsHardcoreModeActive())
    s_cheats.runtime->FrameUpdate();
}

// The pointer is borrowed and dies with the next unload or replacement, so it must not be kept
// across one; null means no cheats.
MAMECheats::Runtime* System::GetMAMECheatRuntime()
{
  DebugAssert(IsOnCPUThread());
  return s_cheats.runtime.get();
}

void System::ToggleMAMECheats()
{
  DebugAssert(IsOnCPUThread());
  if (!IsRunning() && !IsPaused())
    return;
  if (Achievements::IsHardcoreModeActive())
  {
    ShowCheatMessage("Cheats are not available in hardcore mode.");
    return;
  }
  if (!s_cheats.runtime)
  {
    ShowCheatMessage("No MAME cheats are available for this game.");
    return;
  }

  // Both directions run the scripts with m_enabled true: the flag is cleared after the Off scripts
  // but set before the On scripts.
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

bool System::ActivateMAMECheat(u32 index)
{
  DebugAssert(IsOnCPUThread());
  MAMECheats::Runtime* runtime = s_cheats.runtime.get();
  // The index is a row index from GetMAMECheatList; one left over from an earlier game may be out
  // of range.
  if (!runtime || Achievements::IsHardcoreModeActive() || index >= runtime->m_entries.size())
    return false;

  MAMECheats::RuntimeEntry& entry = *runtime->m_entries[index];
  MAMECheats::RuntimeEntry::Impl& impl = entry.GetImpl();
  if (!impl.m_compiled || !runtime->m_enabled)
    return false;

  bool result;
  if (entry.HasParameter())
  {
    if (!IsOneShotValue(entry))
      return false;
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
    return false;
  }

  // 1 means the script succeeded and 2 that it failed; either counts as activated for the value
  // text. Refused calls return earlier and leave the old mark.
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
    // Equals the entry's index in the runtime, because each entry adds a row, unsupported ones
    // too.
    row.index = static_cast<u32>(list.size() - 1);
    row.kind = GetKind(*entry);
    row.description = impl.m_entry.desc;
    row.comment = impl.m_entry.comment;
    row.value_text = GetValueText(*entry, row.kind);
    row.error_text = impl.m_compile_error.empty() ? impl.m_runtime_error : impl.m_compile_error;
    row.supported = impl.m_compiled;
    row.active = IsOn(*entry);
    SetControlFlags(*entry, &row);
  }
  return list;
}

std::vector<System::MAMECheatOutputLine> System::GetMAMECheatOutputLines()
{
  DebugAssert(IsOnCPUThread());
  if (s_output_source)
    return *s_output_source;
  std::vector<MAMECheatOutputLine> lines;
  if (!s_cheats.runtime || Achievements::IsHardcoreModeActive())
    return lines;

  std::string text;
  for (const MAMECheats::OutputRecord& record : s_cheats.runtime->m_outputs)
  {
    if (!FormatOutputLine(record, &text))
      continue;
    const u8 alignment = static_cast<u8>(record.alignment);
    lines.push_back({std::move(text), record.line, (alignment == 1 || alignment == 2) ? alignment : u8{0}});
  }
  return lines;
}

void System::SetMAMECheatOutputSource(const std::vector<MAMECheatOutputLine>* lines)
{
  // Only the pointer is stored, so later changes to the vector show at the next query; null
  // returns to the runtime's lines.
  s_output_source = lines;
}
