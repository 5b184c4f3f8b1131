// The save-state lists of the fullscreen interface.
#include "core/fullscreen_ui_private.h"

#include "util/gpu_device.h"
#include "util/imgui_fullscreen.h"

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

void DrawSaveStateSelector()
{
  static bool logged = false;
  LogScreenUnavailable(&logged, "save-state list");
}

// Leaves `entry` untouched and returns false, so a caller gets no usable entry from it.
bool InitializeSaveStateListEntry(SaveStateListEntry* entry, std::string path, s32 slot, bool global)
{
  static bool logged = false;
  LogScreenUnavailable(&logged, "save-state list entry");
  (void)entry;
  (void)path;
  (void)slot;
  (void)global;
  return false;
}

void CloseSaveStateSelector()
{
  // Focus is reset only if the list was open, so closing an already closed list does not move it.
  if (s_state.save_state_list_open)
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupClosed);
  for (SaveStateListEntry& entry : s_state.save_state_list_entries)
  {
    // Previews go back to the device for reuse, which has to happen before the entries holding
    // them are cleared. Without a device this step is skipped.
    if (entry.preview_texture && g_gpu_device)
      g_gpu_device->RecycleTexture(std::move(entry.preview_texture));
  }
  s_state.save_state_list_entries.clear();
  s_state.save_state_list_open = false;
  s_state.save_state_list_loading = false;
  s_state.save_state_list_resuming = false;
  s_state.save_state_list_game_path.clear();
}

} // namespace FullscreenUI
