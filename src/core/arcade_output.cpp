// The output registry: every cabinet output the boards drive, its history, forwarding of changes
// to the transports, and the debug window.
#include "core/arcade_output_private.h"
#include "core/imgui_manager.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/log.h"
#include "common/timer.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>

// Keeps the list of arcade outputs with their values and statistics, and passes each new output
// and each change on to the transports that are switched on. SetValue looks a name up, adds or
// updates its entry and calls Forward; ResetAll takes the same path with zeros. All of this runs
// under one mutex, held while a transport's send function is called, so that function must be
// quick and must not call back into the registry. Starting and stopping a transport happen outside
// the mutex. The debug window draws from a copy taken by TakeSnapshot.
LOG_CHANNEL(ArcadeOutput);

namespace Arcade::Output {
namespace {

constexpr TransportOps s_win32_ops = {&Win32Transport::Start, &Win32Transport::Stop, &Win32Transport::SendValue};
constexpr TransportOps s_network_ops = {&NetworkTransport::Start, &NetworkTransport::Stop,
                                        &NetworkTransport::SendValue};

// Hashes a std::string key and a std::string_view alike. With is_transparent here and
// std::equal_to<> in the map, a lookup by view builds no temporary string.
struct NameHash
{
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

struct State
{
  std::mutex mutex;
  // Entries stay in order of registration and are removed only all at once by Shutdown, so a
  // stored index remains right while the vector grows, where a pointer would not.
  std::vector<OutputEntry> entries;
  // Position of each name in `entries`: a board writes its outputs far more often than the list changes.
  std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> positions;
  std::string game;
  std::string system;
  // The flags say which transports the settings chose, not which ones run: a transport whose start
  // failed keeps its flag and drops the values itself.
  bool win32_active = false;
  bool network_active = false;
  const TransportOps* win32 = &s_win32_ops;
  const TransportOps* network = &s_network_ops;

  // Outputs the debug window showed last time; emulation thread only.
  size_t shown_count = 0;
};
State s_state;

u32 CurrentFrame()
{
  return System::IsValid() ? System::GetFrameNumber() : 0;
}

s64 Now()
{
  return static_cast<s64>(Timer::GetCurrentValue());
}

// Call with the mutex held. The pointer is valid only until the next entry is added, as growth can
// move the vector's storage.
OutputEntry* FindEntry(std::string_view name)
{
  const auto it = s_state.positions.find(name);
  return (it != s_state.positions.end()) ? &s_state.entries[it->second] : nullptr;
}

// Called with the mutex held: the window-message side first.
void Forward(std::string_view name, s32 value)
{
  if (s_state.win32_active)
    s_state.win32->send_value(name, value);
  if (s_state.network_active)
    s_state.network->send_value(name, value);
}

void RecordChange(OutputEntry& entry, s32 value, u32 frame, s64 now)
{
  entry.previous_value = entry.value;
  entry.value = value;
  entry.changes++;
  entry.last_change_frame = frame;
  entry.last_change_time = now;
}

} // namespace

void OverrideTransportsForTest(const TransportOps* win32, const TransportOps* network)
{
  std::lock_guard lock(s_state.mutex);
  s_state.win32 = win32 ? win32 : &s_win32_ops;
  s_state.network = network ? network : &s_network_ops;
}

void Initialize(std::string_view game, std::string_view system)
{
  std::unique_lock lock(s_state.mutex);
  s_state.game = game;
  s_state.system = system;
  // The names are stored before this test, so the debug window has its title even with the
  // transports off.
  if (!g_settings.arcade_output_enabled)
  {
    s_state.win32_active = false;
    s_state.network_active = false;
    return;
  }

  const ArcadeOutputProtocol protocol = g_settings.arcade_output_protocol;
  s_state.win32_active = (protocol == ArcadeOutputProtocol::Win32 || protocol == ArcadeOutputProtocol::Both);
  s_state.network_active = (protocol == ArcadeOutputProtocol::TCP || protocol == ArcadeOutputProtocol::Both);
  // Copies for use after the unlock: a start waits for its server or window thread to report, and
  // other callers of the registry need not wait with it.
  const bool start_win32 = s_state.win32_active;
  const bool start_network = s_state.network_active;
  const TransportOps* win32 = s_state.win32;
  const TransportOps* network = s_state.network;
  lock.unlock();

  if (start_win32)
    win32->start(game);
  if (start_network)
    network->start(game);
}

void Shutdown()
{
  const TransportOps* win32;
  const TransportOps* network;
  {
    std::lock_guard lock(s_state.mutex);
    win32 = s_state.win32;
    network = s_state.network;
  }
  // Both are stopped whatever the flags say, since ClearTransportFlags may have cleared them while
  // the transports still run. The mutex is free here because a stop waits for its thread to end.
  network->stop();
  win32->stop();

  std::lock_guard lock(s_state.mutex);
  s_state.entries.clear();
  s_state.positions.clear();
  s_state.game.clear();
  s_state.system.clear();
  s_state.win32_active = false;
  s_state.network_active = false;
}

void ClearTransportFlags()
{
  std::lock_guard lock(s_state.mutex);
  s_state.win32_active = false;
  s_state.network_active = false;
}

void SetValue(std::string_view name, s32 value, std::string_view source)
{
  if (name.empty())
    return;

  std::lock_guard lock(s_state.mutex);
  OutputEntry* entry = FindEntry(name);
  if (!entry)
  {
    // The size before the insertion is the index the new entry gets, so this line has to come
    // before emplace_back.
    s_state.positions.emplace(std::string(name), s_state.entries.size());
    OutputEntry& added = s_state.entries.emplace_back();
    added.name = name;
    added.source = source;
    added.value = value;
    // A first value of zero only registers the output: it is forwarded but counts as no change,
    // and the last active time stays at never.
    if (value != 0)
    {
      added.changes = 1;
      added.activations = 1;
      added.last_change_frame = added.last_activation_frame = CurrentFrame();
      added.last_change_time = added.last_activation_time = Now();
    }
    Forward(name, value);
    DEV_LOG("Registered arcade output '{}' value={} source='{}' game='{}' system='{}'.", name, value, added.source,
            s_state.game, s_state.system);
    return;
  }

  // Done before the equality test, so that a new source is kept even when the value is the same.
  if (!source.empty())
    entry->source = source;
  if (entry->value == value)
    return;

  const s32 old_value = entry->value;
  const u32 frame = CurrentFrame();
  const s64 now = Now();
  RecordChange(*entry, value, frame, now);
  // Only a step from zero to non-zero is an activation. The values 0, 1, 3, 0, 2 for a new output
  // give four changes but two activations.
  if (value != 0 && old_value == 0)
  {
    entry->activations++;
    entry->last_activation_frame = frame;
    entry->last_activation_time = now;
  }
  Forward(name, value);
  DEV_LOG("Arcade output '{}' {} -> {} source='{}' game='{}' system='{}' frame={}.", name, old_value, value,
          entry->source, s_state.game, s_state.system, frame);
}

void ResetAll()
{
  std::lock_guard lock(s_state.mutex);
  // The entries and their counters stay, so the window still shows when an output was last active.
  // Outputs already at zero are skipped and send nothing.
  for (OutputEntry& entry : s_state.entries)
  {
    if (entry.value == 0)
      continue;

    const s32 old_value = entry.value;
    RecordChange(entry, 0, CurrentFrame(), Now());
    Forward(entry.name, 0);
    DEV_LOG("Arcade output '{}' {} -> 0 (reset/shutdown) source='{}' game='{}' system='{}'.", entry.name, old_value,
            entry.source, s_state.game, s_state.system);
  }
}

Snapshot TakeSnapshot()
{
  std::lock_guard lock(s_state.mutex);
  return Snapshot{s_state.entries, s_state.game, s_state.system};
}

std::string FormatLastActive(s64 activation_time, s64 now)
{
  // Zero marks an output that was never active. A time later than now gets the same text, so no
  // negative span is converted.
  if (activation_time == 0 || activation_time > now)
    return "never";

  const double elapsed = Timer::ConvertValueToSeconds(static_cast<Timer::Value>(now - activation_time));
  char text[64];
  if (elapsed < 1.0)
    std::snprintf(text, sizeof(text), "%.0f ms ago", elapsed * 1000.0);
  else
    std::snprintf(text, sizeof(text), "%.2f s ago", elapsed);
  return text;
}

void DrawDebugWindow()
{
  const Snapshot snapshot = TakeSnapshot();
  const float s = ImGuiManager::GetGlobalScale();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const size_t n = snapshot.entries.size();

  // The lower limits keep the maximum from falling below the minimum size set further down: on a
  // display 300 wide at scale 1 the width limit is 360, not 280.
  const float max_width = std::max(display.x - 20.0f * s, 360.0f * s);
  const float max_height = std::max(display.y - 20.0f * s, 160.0f * s);
  const float row_height = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
  // An empty list counts as one row for its message. At scale 1 with rows of 17, three outputs ask
  // for 104 + 51 = 155.
  const float height = std::min(104.0f * s + row_height * static_cast<float>(std::max<size_t>(n, 1)), max_height);

  ImGui::SetNextWindowPos(ImVec2(display.x - 10.0f * s, 10.0f * s), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(470.0f * s, height), ImGuiCond_Appearing);
  ImGui::SetNextWindowSizeConstraints(ImVec2(360.0f * s, 140.0f * s), ImVec2(max_width, max_height));
  ImGui::SetNextWindowBgAlpha(0.82f);

  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                     ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  if (ImGui::Begin("Arcade Outputs##ArcadeOutputOverlay", nullptr, flags))
  {
    // Grows the window when outputs were added and the list needs more height. It never shrinks
    // here, and a height the user chose stays until more outputs appear.
    if (n > s_state.shown_count && height > ImGui::GetWindowHeight())
      ImGui::SetWindowSize(ImVec2(ImGui::GetWindowWidth(), height));
    s_state.shown_count = n;

    if (snapshot.game.empty())
      ImGui::TextUnformatted("Arcade Outputs");
    else if (snapshot.system.empty())
      ImGui::Text("Arcade Outputs - %s", snapshot.game.c_str());
    else
      ImGui::Text("Arcade Outputs - %s [%s]", snapshot.game.c_str(), snapshot.system.c_str());

    if (n == 0)
    {
      ImGui::TextDisabled("No cabinet outputs observed yet.");
    }
    else if (ImGui::BeginTable("arcade_outputs_overlay", 5,
                               ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                                 ImGuiTableFlags_SizingStretchProp))
    {
      ImGui::TableSetupColumn("Output", ImGuiTableColumnFlags_WidthStretch, 1.5f);
      ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthFixed, 48.0f * s);
      ImGui::TableSetupColumn("Changes", ImGuiTableColumnFlags_WidthFixed, 62.0f * s);
      ImGui::TableSetupColumn("Activations", ImGuiTableColumnFlags_WidthFixed, 76.0f * s);
      ImGui::TableSetupColumn("Last Active", ImGuiTableColumnFlags_WidthStretch, 1.0f);
      ImGui::TableHeadersRow();

      const s64 now = Now();
      for (const OutputEntry& entry : snapshot.entries)
      {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(entry.name.c_str());
        ImGui::TableNextColumn();
        ImGui::Text("%d", entry.value);
        ImGui::TableNextColumn();
        ImGui::Text("%llu", static_cast<unsigned long long>(entry.changes));
        ImGui::TableNextColumn();
        ImGui::Text("%llu", static_cast<unsigned long long>(entry.activations));
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(FormatLastActive(entry.last_activation_time, now).c_str());
      }
      ImGui::EndTable();
    }
  }
  ImGui::End();
}

} // namespace Arcade::Output
