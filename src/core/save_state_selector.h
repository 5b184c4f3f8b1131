// The save-state slot selector: the small window the slot hotkeys open over a running game.
#pragma once
#include "common/types.h"

#include <memory>
#include <string>
#include <string_view>

class GPUTexture;
struct ExtendedSaveStateInfo;

namespace SaveStateSelectorUI {

// How long the window stays open after the last selection change when the hotkeys open it.
inline constexpr float DEFAULT_OPEN_TIME = 7.5f;

struct ListEntry
{
  std::string summary;
  std::string title;
  std::string filename;
  std::unique_ptr<GPUTexture> preview_texture;
  s32 slot = 0;
  bool global = false;
};

void Open(float open_time = DEFAULT_OPEN_TIME);
void Close();
bool IsOpen();

void RefreshList(std::string_view serial);
void ClearList();
void InitializeListEntry(ListEntry* entry, ExtendedSaveStateInfo* info, std::string_view path, s32 slot, bool global);
void InitializePlaceholderListEntry(ListEntry* entry, s32 slot, bool global);

void SelectNextSlot(bool open_selector);
void SelectPreviousSlot(bool open_selector);

// The selection, index 0 … 9 (slot number minus one), and whether it is among the global slots.
s32 GetCurrentSlot();
bool IsCurrentSlotGlobal();
void SetCurrentSlot(s32 slot, bool global);
// Starts the auto-close timer again.
void ResetOpenTimer();

std::string GetCurrentSlotPath();
void LoadCurrentSlot();
void SaveCurrentSlot();
void ShowSlotOSDMessage();

void Render();
// Closes the window and gives back every texture; the next Open loads them again.
void DestroyTextures();

// The rows of the window and the four legend lines (load, save, previous, next), for the host's
// tests and debug views.
const ListEntry* GetListEntries(size_t* count);
const std::string& GetLegendText(u32 index);

} // namespace SaveStateSelectorUI
