// Memory states for rewind and run-ahead: the two lists, their counters and the per-frame saves.
#include "core/achievements/achievements.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cmath>
#include <deque>

LOG_CHANNEL(System);

namespace {

constexpr u32 VRAM_HEIGHT = 512;
constexpr u64 VRAM_ROW_BYTES = 1024 * 4;

struct MemoryStates
{
  std::deque<System::MemorySaveState> rewind_states;
  std::deque<System::MemorySaveState> runahead_states;
  s32 rewind_save_frequency = -1;
  s32 rewind_save_counter = -1;
  s32 rewind_load_frequency = -1;
  s32 rewind_load_counter = -1;
  bool rewind_first_load = true;
  s32 runahead_frames = 0;
};
MemoryStates s_memory;

bool AreMemoryStatesAvailable()
{
  return System::AreSaveStatesSupported() && !System::IsArcadeMachineActive();
}

// Slot counts below 1 would leave nothing to recycle from; they count as 1.
u32 GetRewindSlotCount()
{
  return static_cast<u32>(std::max(g_settings.rewind_save_slots, 1));
}

// Drops the oldest states until there is room for one more; the last one dropped is reused.
System::MemorySaveState TakeRecycledState(std::deque<System::MemorySaveState>& list, size_t limit)
{
  System::MemorySaveState recycled;
  while (!list.empty() && list.size() >= limit)
  {
    recycled = std::move(list.front());
    list.pop_front();
  }
  return recycled;
}

bool SaveIntoList(std::deque<System::MemorySaveState>& list, size_t limit)
{
  System::MemorySaveState state = TakeRecycledState(list, limit);
  if (!System::SaveMemoryState(&state))
    return false;
  list.push_back(std::move(state));
  return true;
}

} // namespace

void System::ClearMemorySaveStates()
{
  s_memory.rewind_states.clear();
  s_memory.runahead_states.clear();
}

void System::UpdateMemorySaveStateSettings()
{
  ClearMemorySaveStates();

  if (!AreMemoryStatesAvailable())
  {
    s_memory.rewind_save_frequency = -1;
    s_memory.rewind_save_counter = -1;
    s_memory.rewind_load_frequency = -1;
    s_memory.rewind_load_counter = -1;
    s_memory.rewind_first_load = true;
    s_memory.runahead_frames = 0;
    return;
  }

  if (g_settings.rewind_enable)
  {
    s_memory.rewind_save_frequency =
      static_cast<s32>(std::ceil(g_settings.rewind_save_frequency * static_cast<float>(GetVideoFrameRate())));
    s_memory.rewind_save_counter = 0;

    u64 ram_usage, vram_usage;
    CalculateRewindMemoryUsage(GetRewindSlotCount(), &ram_usage, &vram_usage);
    INFO_LOG("Rewind is enabled, saving every {} frames, with {} slots and {}MB RAM and {}MB VRAM usage",
             std::max(s_memory.rewind_save_frequency, 1), GetRewindSlotCount(), ram_usage / 1048576,
             vram_usage / 1048576);
  }
  else
  {
    s_memory.rewind_save_frequency = -1;
    s_memory.rewind_save_counter = -1;
  }

  s_memory.rewind_load_frequency = -1;
  s_memory.rewind_load_counter = -1;

  s_memory.runahead_frames = std::max(g_settings.runahead_frames, 0);
  if (s_memory.runahead_frames != 0)
    INFO_LOG("Runahead is active with {} frames", s_memory.runahead_frames);
}

bool System::SaveMemoryState(MemorySaveState* mss)
{
  if (!AreMemoryStatesAvailable() || !IsValid())
    return false;

  if (mss->state_data.empty())
  {
    std::optional<DynamicHeapArray<u8>> block = DynamicHeapArray<u8>::TryCreate(GetSaveStateSizeEstimate());
    if (!block.has_value())
    {
      ERROR_LOG("Failed to create rewind state.");
      return false;
    }
    mss->state_data = std::move(*block);
  }

  StateWrapper sw(mss->state_data.data(), mss->state_data.size(), StateWrapper::Mode::Write, SAVE_STATE_VERSION);
  if (!DoState(sw, false, true))
  {
    ERROR_LOG("Failed to create rewind state.");
    return false;
  }
  mss->state_data_size = mss->state_data.size();
  return true;
}

bool System::LoadMemoryState(const MemorySaveState& mss)
{
  StateWrapper sw(const_cast<u8*>(mss.state_data.data()), mss.state_data.size(), StateWrapper::Mode::Read,
                  SAVE_STATE_VERSION);
  return DoState(sw, true, true);
}

void System::SaveRewindState()
{
  if (!AreMemoryStatesAvailable())
    return;
  SaveIntoList(s_memory.rewind_states, GetRewindSlotCount());
}

void System::SaveRunaheadState()
{
  if (!AreMemoryStatesAvailable() || s_memory.runahead_frames <= 0)
    return;
  if (!SaveIntoList(s_memory.runahead_states, static_cast<size_t>(s_memory.runahead_frames)))
    ERROR_LOG("Failed to save runahead state.");
}

void System::SetRewindState(bool enable)
{
  if (!IsValid())
    return;

  if (!AreMemoryStatesAvailable())
  {
    s_memory.rewind_load_frequency = -1;
    s_memory.rewind_load_counter = -1;
    s_memory.rewind_first_load = true;
    return;
  }

  if (!g_settings.rewind_enable)
  {
    if (enable)
    {
      // Hardcore mode holds the setting back (Settings::FixIncompatibleSettings).
      const char* text = Achievements::IsHardcoreModeActive() ? "Rewind is not available in hardcore mode." :
                                                                  "Rewinding is not enabled.";
      ImGuiManager::ShowKeyedOSDMessage("SetRewindState", Host::LookupTranslationString("OSDMessage", text), 5.0f);
    }
    return;
  }

  if (enable && Achievements::IsHardcoreModeActive() &&
      !Achievements::ConfirmHardcoreModeDisable(Host::LookupTranslationString("Achievements", "Rewinding").data()))
  {
    return;
  }

  if (enable)
  {
    const bool was_rewinding = (s_memory.rewind_load_frequency >= 0);
    s_memory.rewind_load_frequency =
      static_cast<s32>(std::ceil(std::min(g_settings.rewind_save_frequency, 1.0f) * static_cast<float>(GetVideoFrameRate())));
    s_memory.rewind_load_counter = 0;
    if (!was_rewinding)
      RequestExecutionExit();
  }
  else
  {
    s_memory.rewind_load_frequency = -1;
    s_memory.rewind_load_counter = -1;
    s_memory.rewind_first_load = true;
  }

  UpdateSpeedLimiterState();
}

void System::CalculateRewindMemoryUsage(u32 num_saves, u64* ram_usage, u64* vram_usage)
{
  const u64 scale = (g_settings.gpu_resolution_scale < 2) ? 1 : g_settings.gpu_resolution_scale;
  const u64 multisamples = std::max<u64>(g_settings.gpu_multisamples, 1);
  *ram_usage = u64{num_saves} * GetSaveStateSizeEstimate();
  *vram_usage = u64{num_saves} * scale * scale * VRAM_HEIGHT * multisamples * VRAM_ROW_BYTES;
}

System::RewindCounters System::GetRewindCounters()
{
  return {s_memory.rewind_save_frequency, s_memory.rewind_save_counter, s_memory.rewind_load_frequency,
          s_memory.rewind_load_counter,   s_memory.rewind_first_load,   s_memory.runahead_frames};
}

size_t System::GetRewindStateCount()
{
  return s_memory.rewind_states.size();
}

size_t System::GetRunaheadStateCount()
{
  return s_memory.runahead_states.size();
}

void System::DoMemoryStateFrameSaves()
{
  if (s_memory.rewind_save_counter >= 0)
  {
    if (s_memory.rewind_save_counter == 0)
    {
      SaveRewindState();
      s_memory.rewind_save_counter = s_memory.rewind_save_frequency;
    }
    else
    {
      s_memory.rewind_save_counter--;
    }
  }
  else if (s_memory.runahead_frames > 0)
  {
    SaveRunaheadState();
  }
}

bool System::DoRewindPlaybackPass()
{
  if (s_memory.rewind_load_counter < 0)
    return false;
  if (s_memory.rewind_load_counter > 0)
  {
    s_memory.rewind_load_counter--;
    return false;
  }

  s_memory.rewind_load_counter = s_memory.rewind_load_frequency;
  if (s_memory.rewind_states.empty())
    return false;

  // The first load of a rewind keeps the newest state; later ones step back past it.
  if (s_memory.rewind_first_load)
    s_memory.rewind_first_load = false;
  else
    s_memory.rewind_states.pop_back();
  if (s_memory.rewind_states.empty())
    return false;

  if (!LoadMemoryState(s_memory.rewind_states.back()))
  {
    Host::ReportErrorAsync("Error", "Failed to load memory save state, resetting.");
    ResetSystem();
    return false;
  }
  return true;
}
