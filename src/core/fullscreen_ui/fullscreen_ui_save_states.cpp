// The save-state lists of the fullscreen interface: the grid of states to load or slots to save
// into, each tile's action popup, the resume prompt, and the actions behind them.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/arcade_database.h"
#include "core/arcade_save_state.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/gpu_device.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_legends.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <ctime>

using FullscreenUI::Internal::s_state;
using ImGuiFullscreen::LayoutScale;

namespace FullscreenUI {

namespace {

// The entry whose action popup is open; -1 for none.
int s_save_state_list_submenu_index = -1;
// The tile that takes the highlight back once its popup has closed; -1 for none. ImGui gives the
// list no item to return to, which would leave a controller without a highlight.
int s_save_state_list_refocus_index = -1;

// Translates first and formats second, so the arguments must fit the placeholders of the
// translated text. Numbered placeholders let one argument appear twice, as the slot titles do for
// the visible number and the identifier.
template<typename... Args>
std::string TRF(std::string_view text, Args&&... args)
{
  return fmt::format(fmt::runtime(Host::LookupTranslationString("FullscreenUI", text)), std::forward<Args>(args)...);
}

// Shows an untitled toast for ten seconds; the text must already be translated.
void Toast(std::string message)
{
  ImGuiFullscreen::ShowToast({}, std::move(message), 10.0f);
}

void ToastNotSupported()
{
  Toast(SAVE_STATES_NOT_SUPPORTED_MESSAGE);
}

// Any other system state counts as no machine: loading then boots the game instead, and saving to
// a slot does nothing.
bool IsMachineActive()
{
  return System::IsRunning() || System::IsPaused();
}

// The part of a title that is shown: everything before its "##" identifier suffix.
std::string_view VisibleTitle(std::string_view title)
{
  // "Game Slot 3##game_slot_3" is shown as "Game Slot 3". The result is a view into the title, so
  // it must not outlive that string.
  const size_t pos = title.find("##");
  return (pos == std::string_view::npos) ? title : title.substr(0, pos);
}

// localtime_r fills the caller's own structure rather than a shared static one, so calls from
// different threads do not overwrite each other.
std::tm LocalTime(s64 timestamp)
{
  const std::time_t time = static_cast<std::time_t>(timestamp);
  std::tm local = {};
  localtime_r(&time, &local);
  return local;
}

std::string FormatSavedTime(s64 timestamp)
{
  // The date format sits inside the translated text, so a translation has to keep a placeholder
  // that suits a calendar time.
  return TRF("Saved {:%c}", LocalTime(timestamp));
}

// Hands the texture back to the device for reuse if there is one; otherwise the reset releases it.
// Either way the entry ends up without a preview, so calling this twice is harmless.
void RecyclePreview(SaveStateListEntry* entry)
{
  if (entry->preview_texture && g_gpu_device)
    g_gpu_device->RecycleTexture(std::move(entry->preview_texture));
  entry->preview_texture.reset();
}

void SetPreview(SaveStateListEntry* entry, const Image& screenshot)
{
  RecyclePreview(entry);
  if (screenshot.GetWidth() > 0 && screenshot.GetHeight() > 0)
    entry->preview_texture = ImGuiFullscreen::CreateTextureFromImage(screenshot);
}

// --- Actions that run in the frame of their press --------------------------------------------------

void ConvertToNamedSave(const SaveStateListEntry& entry)
{
  const std::string_view file_name = Path::GetFileName(entry.path);
  Error error;
  // Slot 0 is what PopulateSaveStateListEntries recognises as a named save, so the rewritten file
  // stops competing for its old slot. Its file title becomes the name.
  if (ArcadeSaveState::RewriteSave(entry.path, 0, Path::GetFileTitle(entry.path), &error))
    Toast(TRF("{} is now a named save.", file_name));
  else
    Toast(TRF("Failed to convert {}: {}", file_name, error.GetDescription()));
}

// Kept as three outcomes because the popup reacts differently to each: a missing file leaves it
// open, a failure closes it, and a deletion also drops the entry.
enum class DeleteResult
{
  Missing,
  Deleted,
  Failed,
};

DeleteResult DeleteSave(const SaveStateListEntry& entry)
{
  const std::string_view title = VisibleTitle(entry.title);
  // Checked first so that a file which has already gone gets its own message and does not count as
  // a failed deletion.
  if (!FileSystem::FileExists(entry.path.c_str()))
  {
    Toast(TRF("{} does not exist.", title));
    return DeleteResult::Missing;
  }
  if (!FileSystem::DeleteFile(entry.path.c_str(), nullptr))
  {
    Toast(TRF("Failed to delete {}.", title));
    return DeleteResult::Failed;
  }
  Toast(TRF("{} deleted.", title));
  return DeleteResult::Deleted;
}

// --- The list window -------------------------------------------------------------------------------

struct GridMetrics
{
  // Distance between the left edges of neighbouring tiles, the gap included.
  float pitch;
  float spacing;
  float tile_width;
  float image_width;
  float image_height;
  float tile_height;
  // At least 1, since the list window divides by it.
  int columns;
  // Half of the width left over beside the columns, which centres the grid.
  float margin;
};

// A summary wraps onto this many lines: the explanations of the undo, duplicate and Save As entries
// are longer than a tile is wide.
constexpr float SUMMARY_LINES = 3.0f;

// At a layout scale of 1, a width of 1400 gives floor(1400 / 320) = 4 columns, and the 120 left
// over become a margin of 60. A width of 300 still gives one column, and its negative remainder is
// held at a margin of 0.
GridMetrics GetGridMetrics(float width)
{
  GridMetrics g;
  g.pitch = LayoutScale(320.0f);
  g.spacing = LayoutScale(20.0f);
  g.tile_width = g.pitch - g.spacing;
  g.image_width = g.tile_width - 2.0f * LayoutScale(ImGuiFullscreen::LAYOUT_MENU_BUTTON_X_PADDING);
  g.image_height = g.image_width / 1.33f;
  // Adds up the parts in the order DrawEntryTile stacks them: padding, image, a gap of 10, the
  // title line, a gap of 4, the summary lines and padding. A change to one of these functions
  // needs the same change in the other.
  g.tile_height = 2.0f * LayoutScale(ImGuiFullscreen::LAYOUT_MENU_BUTTON_Y_PADDING) + g.image_height +
                  LayoutScale(10.0f) + ImGuiFullscreen::g_large_font->FontSize + LayoutScale(4.0f) +
                  SUMMARY_LINES * ImGuiFullscreen::g_medium_font->FontSize;
  g.columns = std::max(1, static_cast<int>(std::floor(width / g.pitch)));
  g.margin = std::max(0.0f, (width - static_cast<float>(g.columns) * g.pitch) * 0.5f);
  return g;
}

// Draws entry i's popup; true when the entry was deleted and is gone from the list.
bool DrawEntryPopup(size_t i, bool* action_taken)
{
  // Refers into the list's vector, so the erase has to wait until the popup no longer uses it.
  SaveStateListEntry& entry = s_state.save_state_list_entries[i];
  const float window_padding = LayoutScale(8.0f);
  const ImVec2 display = ImGui::GetIO().DisplaySize;

  ImGuiFullscreen::BeginLayout();
  ImGui::PushFont(ImGuiFullscreen::g_large_font);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, LayoutScale(10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, LayoutScale(15.0f, 10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGuiFullscreen::ColorPrimaryText);
  ImGui::PushStyleColor(ImGuiCol_TitleBg, ImGuiFullscreen::ColorPrimaryDark);
  ImGui::PushStyleColor(ImGuiCol_TitleBgActive, ImGuiFullscreen::ColorPrimary);

  // A duplicate's popup has room for its extra row whatever is shown. A row is as tall as the rows lay
  // out, each part rounded on its own (46 units rounded whole can be less).
  const float row_height = LayoutScale(ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY) +
                           2.0f * LayoutScale(ImGuiFullscreen::LAYOUT_MENU_BUTTON_Y_PADDING);
  // The title bar is one line of large font with 10 units of padding above and below. Then come
  // the window padding and the rows: the load or save action, delete and close, plus the
  // conversion row for a duplicate.
  const float height = 2.0f * LayoutScale(10.0f) + ImGuiFullscreen::g_large_font->FontSize + 2.0f * window_padding +
                       row_height * (entry.duplicate ? 4.0f : 3.0f);
  ImGui::SetNextWindowSize(ImVec2(LayoutScale(600.0f), height), ImGuiCond_Always);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));

  bool is_open = true;
  bool removed = false;
  // Requested again in each frame that the entry's menu is drawn, so
  // s_save_state_list_submenu_index decides whether the menu is up.
  ImGui::OpenPopup(entry.title.c_str());
  if (ImGui::BeginPopupModal(entry.title.c_str(), &is_open,
                             ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
  {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGuiFullscreen::ColorSecondaryText);
    ImGuiFullscreen::BeginMenuButtons(0, 0.0f, 15.0f, 10.0f, 50.0f);

    const bool loading = s_state.save_state_list_loading;
    if (ImGuiFullscreen::ActiveButton(
          IconText(ICON_FA_FOLDER_OPEN, loading ? "Load State" : "Save State").c_str(), nullptr, false))
    {
      // The undo entry has an empty path, which DoLoadState takes as a request to undo the last
      // load.
      if (loading)
        DoLoadState(std::move(entry.path));
      else if (entry.slot == -2)
        DoSaveNamedState();
      else
        DoSaveState(entry.slot, entry.global);
      *action_taken = true;
    }

    // The flag is tested first, so other entries do not get this row at all.
    if (entry.duplicate &&
        ImGuiFullscreen::ActiveButton(IconText(ICON_FA_FOLDER_PLUS, "Convert to Named Save").c_str(), nullptr, false))
    {
      ConvertToNamedSave(entry);
      *action_taken = true;
    }

    // The undo entry, "Save As..." and empty slots have no path, and so no file to delete and no
    // row for it.
    if (!entry.path.empty() &&
        ImGuiFullscreen::ActiveButton(IconText(ICON_FA_FOLDER_MINUS, "Delete Save").c_str(), nullptr, false))
    {
      switch (DeleteSave(entry))
      {
        case DeleteResult::Deleted:
          removed = true;
          // The entry is still in the list at this point, so a size of 1 means it was the last.
          // Nothing would be left to show, and action_taken closes the whole list; otherwise just
          // the popup goes.
          if (s_state.save_state_list_entries.size() == 1)
            *action_taken = true;
          else
            is_open = false;
          break;
        case DeleteResult::Failed:
          is_open = false;
          break;
        // The popup stays open and the entry stays listed; the toast has already said that the
        // file is gone.
        case DeleteResult::Missing:
          break;
      }
    }

    // The back key is the menu's close row, and leaves the list open.
    if (ImGuiFullscreen::ActiveButton(IconText(ICON_FA_WINDOW_CLOSE, "Close Menu").c_str(), nullptr, false) ||
        ImGuiFullscreen::WantsToCloseMenu())
    {
      is_open = false;
    }

    ImGuiFullscreen::EndMenuButtons();
    ImGui::PopStyleColor();
    ImGui::EndPopup();
  }

  // Undoes the three colours and three variables pushed after BeginLayout. The counts must follow
  // any change to those pushes, or the style stack is left unbalanced for whatever is drawn next.
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
  ImGui::PopFont();
  // The base style of BeginLayout: 11 colours and 12 variables.
  ImGui::PopStyleColor(11);
  ImGui::PopStyleVar(12);

  // The legend is set only if the popup will still be there after this frame.
  if (is_open && !removed && !*action_taken)
    SetStandardSelectionFooterText(ImGuiFullscreen::g_footer_text, true);
  if (!is_open || removed)
  {
    s_save_state_list_submenu_index = -1;
    // When the whole list is about to close there is no tile to return to. After a deletion, index
    // i names the entry that moved up into the gap, if there was one.
    if (!*action_taken)
      s_save_state_list_refocus_index = static_cast<int>(i);
  }
  // Last use of entry: the erase shifts the later entries down and leaves the reference pointing
  // at something else.
  if (removed)
    s_state.save_state_list_entries.erase(s_state.save_state_list_entries.begin() + static_cast<ptrdiff_t>(i));
  // Tells the caller to draw index i again instead of moving on.
  return removed;
}

// Draws entry i's tile at the cursor; true when it was pressed.
bool DrawEntryTile(size_t i, const GridMetrics& g)
{
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // ImGui sets this when nothing in the window will be visible, so layout and input can both be
  // skipped.
  if (window->SkipItems)
    return false;

  SaveStateListEntry& entry = s_state.save_state_list_entries[i];
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size(g.tile_width, g.tile_height);
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  // Built from the index, not the title, so after a deletion the tile that moves up takes over the
  // identifier of the one before it.
  const ImGuiID id = window->GetID(static_cast<int>(i));
  // The size is reported before the visibility test, so tiles scrolled out of view still count
  // towards the height that can be scrolled.
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(bb, id))
    return false;

  // Waits until the popup has really closed, then clears the index so that the highlight is handed
  // over once and later navigation is left alone.
  if (static_cast<int>(i) == s_save_state_list_refocus_index && !ImGui::IsPopupOpen(entry.title.c_str()))
  {
    s_save_state_list_refocus_index = -1;
    ImGui::SetFocusID(id, window);
    ImGui::FocusWindow(window);
  }

  bool hovered = false, held = false;
  // ImGui also reports the item under the keyboard or controller highlight as hovered, so the
  // highlight and the menu keys below work without a mouse.
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, 0);
  if (hovered)
    ImGuiFullscreen::DrawItemHighlight(bb.Min, bb.Max, held);

  const ImVec2 padding(LayoutScale(ImGuiFullscreen::LAYOUT_MENU_BUTTON_X_PADDING),
                       LayoutScale(ImGuiFullscreen::LAYOUT_MENU_BUTTON_Y_PADDING));
  const ImRect inner(ImVec2(bb.Min.x + padding.x, bb.Min.y + padding.y), ImVec2(bb.Max.x - padding.x, bb.Max.y - padding.y));

  GPUTexture* texture = entry.preview_texture ? entry.preview_texture.get() :
                                                ImGuiFullscreen::GetCachedTextureAsync("no-save.png");
  // Without a usable texture the image box stays empty and the text keeps its place. The height
  // test also protects the division that follows.
  if (texture && texture->GetHeight() > 0)
  {
    // Fitted into the image box keeping its aspect ratio, centred along the other axis.
    const float aspect = static_cast<float>(texture->GetWidth()) / static_cast<float>(texture->GetHeight());
    ImVec2 image_size(g.image_width, g.image_height);
    ImVec2 image_pos = inner.Min;
    // In a box of 266 by 200, a picture with an aspect of 0.75 becomes 150 wide and starts 58 from
    // the left. One with an aspect of 2 becomes 133 high and starts 33.5 from the top.
    if (g.image_width / g.image_height > aspect)
    {
      image_size.x = g.image_height * aspect;
      image_pos.x += (g.image_width - image_size.x) * 0.5f;
    }
    else
    {
      image_size.y = g.image_width / aspect;
      image_pos.y += (g.image_height - image_size.y) * 0.5f;
    }
    window->DrawList->AddImage(static_cast<ImTextureID>(texture), image_pos,
                               ImVec2(image_pos.x + image_size.x, image_pos.y + image_size.y), ImVec2(0.0f, 0.0f),
                               ImVec2(1.0f, 1.0f), IM_COL32_WHITE);
  }

  const ImU32 text_color = ImGui::GetColorU32(ImGuiCol_Text);
  ImFont* title_font = ImGuiFullscreen::g_large_font;
  const ImVec2 title_min(inner.Min.x, inner.Min.y + g.image_height + LayoutScale(10.0f));
  const ImVec4 title_clip(title_min.x, title_min.y, inner.Max.x, title_min.y + title_font->FontSize);
  const std::string_view title = VisibleTitle(entry.title);
  // The end pointer is needed because the view may stop in the middle of the string, before "##".
  // A wrap width of 0 keeps the title on one line, and the clip rectangle cuts off what is too
  // long.
  window->DrawList->AddText(title_font, title_font->FontSize, title_min, text_color, title.data(),
                            title.data() + title.size(), 0.0f, &title_clip);

  if (!entry.summary.empty())
  {
    ImFont* summary_font = ImGuiFullscreen::g_medium_font;
    const ImVec2 summary_min(inner.Min.x, title_clip.w + LayoutScale(4.0f));
    const ImVec4 summary_clip(summary_min.x, summary_min.y, inner.Max.x,
                              summary_min.y + SUMMARY_LINES * summary_font->FontSize);
    // Wraps at the inner width of the tile; lines beyond SUMMARY_LINES are clipped, so they cannot
    // run into the row below.
    window->DrawList->AddText(summary_font, summary_font->FontSize, summary_min, text_color, entry.summary.c_str(),
                              nullptr, inner.GetWidth(), &summary_clip);
  }

  // A press has priority, so one input cannot both activate the tile and open its menu. The popup
  // for this index was tested before the tile was drawn, so the menu appears in the next frame.
  if (!pressed && hovered &&
      (ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
       ImGuiManager::IsKeyPressed(ImGuiManager::Key::GamepadFaceLeft, false) ||
       ImGuiManager::IsKeyPressed(ImGuiManager::Key::F1, false)))
  {
    s_save_state_list_submenu_index = static_cast<int>(i);
  }
  return pressed;
}

// Does for a pressed tile what the first row of the popup does; the two choices between load,
// named save and slot save must stay alike.
void ActivateEntry(size_t i)
{
  SaveStateListEntry& entry = s_state.save_state_list_entries[i];
  if (s_state.save_state_list_loading)
    DoLoadState(entry.path);
  else if (entry.slot == -2)
    DoSaveNamedState();
  else
    DoSaveState(entry.slot, entry.global);
}

} // namespace

// --- Building the list -----------------------------------------------------------------------------

bool InitializeSaveStateListEntry(SaveStateListEntry* entry, std::string path, s32 slot, bool global)
{
  // Fails before entry is touched, so a caller can fill it in some other way or throw it away.
  std::optional<ExtendedSaveStateInfo> info = System::GetExtendedSaveStateInfo(path.c_str());
  // A header that cannot be read comes back as its error text with no time.
  if (!info || info->timestamp == 0)
    return false;

  // Global slots are shared between games, so their title also carries the serial found in the
  // save. In the other branches a slot below 1 stands for the quick save and has no number to
  // show.
  if (global)
    entry->title = TRF("Global Slot {0} - {1}##global_slot_{0}", slot, info->serial);
  else if (slot < 1)
    entry->title = TranslateString("Game Quick Save");
  else
    entry->title = TRF("Game Slot {0}##game_slot_{0}", slot);
  entry->summary = FormatSavedTime(info->timestamp);
  entry->timestamp = info->timestamp;
  entry->slot = slot;
  entry->global = global;
  entry->duplicate = false;
  entry->path = std::move(path);
  SetPreview(entry, info->screenshot);
  return true;
}

// Fills the entry in either case; the result says whether the slot holds a readable save. Load
// lists use that to leave out empty slots, while save lists keep them as targets. The serial
// matters for game slots only.
bool InitializeSlotSaveStateListEntry(SaveStateListEntry* entry, const std::string& serial, s32 slot, bool global)
{
  std::string path =
    global ? System::GetGlobalSaveStateFileName(slot) : System::GetGameSaveStateFileName(serial, slot);
  if (InitializeSaveStateListEntry(entry, std::move(path), slot, global))
    return true;

  if (global)
    entry->title = TRF("Global Slot {0}##global_slot_{0}", slot);
  else if (slot < 1)
    entry->title = TranslateString("Quick Save");
  else
    entry->title = TRF("Game Slot {0}##game_slot_{0}", slot);
  entry->summary = TranslateString("No save present in this slot.");
  // An empty path keeps the delete row out of the popup.
  entry->path.clear();
  entry->timestamp = 0;
  entry->slot = slot;
  entry->global = global;
  entry->duplicate = false;
  RecyclePreview(entry);
  return false;
}

void ClearSaveStateListEntries()
{
  // Clearing the vector alone would destroy the textures; this gives them back to the device for
  // reuse first.
  for (SaveStateListEntry& entry : s_state.save_state_list_entries)
    RecyclePreview(&entry);
  s_state.save_state_list_entries.clear();
}

// Rebuilds the list from nothing and returns its length. save_state_list_loading must be set
// beforehand, because it decides whether empty slots appear and whether there is an undo or a
// "Save As..." entry. An empty serial leaves just the undo entry and the global slots.
u32 PopulateSaveStateListEntries(const std::string& serial)
{
  ClearSaveStateListEntries();
  std::vector<SaveStateListEntry>& entries = s_state.save_state_list_entries;
  const bool loading = s_state.save_state_list_loading;

  if (loading)
  {
    // The path is left empty on purpose, as that is how DoLoadState tells this entry from a file.
    if (std::optional<ExtendedSaveStateInfo> undo = System::GetUndoSaveStateInfo())
    {
      SaveStateListEntry& entry = entries.emplace_back();
      entry.title = TranslateString("Undo Load State");
      entry.summary = TranslateString("Restores the state of the system prior to the last state loaded.");
      SetPreview(&entry, undo->screenshot);
    }
  }

  // Sets found in the arcade database are listed by the files that exist, which brings in named
  // saves and duplicates. Other games are listed by walking the slot numbers.
  if (!serial.empty() && ArcadeDatabase::GetGameForSetName(serial))
  {
    if (loading)
    {
      for (ArcadeSaveState::SaveEntry& save : ArcadeSaveState::GetSaveList(serial))
      {
        SaveStateListEntry entry;
        // Copied into a string of its own because save.path is moved away on the next line, while
        // the titles below still need the file name.
        const std::string file_name(Path::GetFileName(save.path));
        if (!InitializeSaveStateListEntry(&entry, std::move(save.path), save.metadata.slot, false))
          continue;
        // A named save was given the quick-save title above, which is replaced here. Without a
        // stored name the file title serves, and the file name in the identifier keeps two saves
        // of the same name apart.
        if (save.metadata.slot == 0)
        {
          const std::string name =
            save.metadata.name.empty() ? std::string(Path::GetFileTitle(entry.path)) : save.metadata.name;
          entry.title = TRF("{}##named_{}", name, file_name);
        }
        else if (save.duplicate)
        {
          // "Game Slot 2##game_slot_2" in the file x.sav becomes "Game Slot 2 (duplicate) -
          // x.sav##dup_x.sav". The new text is complete before it is assigned, so reading the old
          // title through a view works.
          entry.title = TRF("{0} (duplicate) - {1}##dup_{1}", VisibleTitle(entry.title), file_name);
          entry.summary = TranslateString("More than one save claims this slot. Convert one to a named save or delete it.");
          entry.duplicate = true;
        }
        entries.push_back(std::move(entry));
      }
    }
    else
    {
      // This reference is valid only until the loop below adds to the vector, so the entry is
      // completed first.
      SaveStateListEntry& save_as = entries.emplace_back();
      save_as.title = TranslateString("Save As...");
      save_as.summary = TranslateString("Creates an independent named save that does not use a slot.");
      // Marks the entry that asks for a name; DrawEntryPopup and ActivateEntry test for -2 before
      // they would pass the slot to DoSaveState.
      save_as.slot = -2;
      for (s32 slot = 1; slot <= System::PER_GAME_SAVE_STATE_SLOTS; slot++)
      {
        SaveStateListEntry entry;
        // The result is ignored because an empty slot is a valid place to save.
        InitializeSlotSaveStateListEntry(&entry, serial, slot, false);
        entries.push_back(std::move(entry));
      }
    }
    // Returns before the global slots, which are not offered for arcade sets.
    return static_cast<u32>(entries.size());
  }

  if (!serial.empty())
  {
    for (s32 slot = 1; slot <= System::PER_GAME_SAVE_STATE_SLOTS; slot++)
    {
      SaveStateListEntry entry;
      // The call stands first so that the entry is filled in even when saving; the second test
      // then keeps an empty slot. When loading, an empty slot is dropped.
      if (InitializeSlotSaveStateListEntry(&entry, serial, slot, false) || !loading)
        entries.push_back(std::move(entry));
    }
  }
  for (s32 slot = 1; slot <= System::GLOBAL_SAVE_STATE_SLOTS; slot++)
  {
    SaveStateListEntry entry;
    if (InitializeSlotSaveStateListEntry(&entry, serial, slot, true) || !loading)
      entries.push_back(std::move(entry));
  }
  return static_cast<u32>(entries.size());
}

// Returns false, with a toast, if the list cannot be shown. save_state_list_open is set last, so a
// failed attempt does not open an empty window.
bool OpenSaveStateList(bool loading)
{
  if (!System::AreSaveStatesSupported())
  {
    ToastNotSupported();
    return false;
  }

  s_state.save_state_list_game_path.clear();
  // Must be set before the list is filled, which reads it.
  s_state.save_state_list_loading = loading;
  s_state.save_state_list_resuming = false;
  if (PopulateSaveStateListEntries(System::GetGameSerial()) == 0)
  {
    ImGuiFullscreen::ShowToast({}, TranslateString("No save states found."), 5.0f);
    return false;
  }

  s_state.save_state_list_open = true;
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupOpened);
  return true;
}

// May be called when the list is already closed: the focus reset is queued only if it was open,
// and the rest just clears state. Both the window and the posted actions rely on this, as each of
// them closes the list.
void CloseSaveStateList()
{
  if (s_state.save_state_list_open)
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupClosed);
  ClearSaveStateListEntries();
  s_state.save_state_list_open = false;
  s_state.save_state_list_loading = false;
  s_state.save_state_list_resuming = false;
  s_state.save_state_list_game_path.clear();
  s_save_state_list_submenu_index = -1;
  s_save_state_list_refocus_index = -1;
}

// --- Drawing ---------------------------------------------------------------------------------------

void DrawSaveStateListWindow()
{
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float footer_height = LayoutScale(ImGuiFullscreen::LAYOUT_FOOTER_HEIGHT);
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(display.x, display.y - footer_height), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);

  const bool loading = s_state.save_state_list_loading;
  const std::string window_title = TranslateString(loading ? "Load State" : "Save State");
  bool is_open = true;
  bool back_pressed = false;
  bool action_taken = false;
  bool entry_menu_open = false;
  ImGui::OpenPopup(window_title.c_str());
  if (ImGui::BeginPopupModal(window_title.c_str(), &is_open,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground))
  {
    // BeginPopupModal returned true, so EndPopup is still due even though nothing is drawn.
    if (!is_open)
    {
      ImGui::EndPopup();
    }
    else
    {
      // Read inside the list's popup: an entry's menu over it takes the key instead.
      back_pressed = ImGuiFullscreen::WantsToCloseMenu();
      // 2 + 2 * 10 + 26 = 48 units; the 10 and the 26 match the padding and item height given to
      // the navigation bar below.
      const float heading_height = LayoutScale(2.0f) + 2.0f * LayoutScale(10.0f) + LayoutScale(26.0f);
      ImVec4 heading_color = ImGuiFullscreen::ColorPrimary;
      heading_color.w = 0.9f;
      ImGui::PushStyleColor(ImGuiCol_ChildBg, heading_color);
      if (ImGui::BeginChild("state_titlebar", ImVec2(display.x, heading_height), false,
                            ImGuiWindowFlags_NavFlattened))
      {
        ImGuiFullscreen::BeginNavBar(15.0f, 10.0f);
        // The |= evaluates the button even when the back key was already seen, so the button is
        // drawn in that frame too.
        back_pressed |= ImGuiFullscreen::NavButton(ICON_FA_BACKWARD, true, true, -1.0f, 26.0f,
                                                   ImGuiFullscreen::g_large_font);
        ImGuiFullscreen::NavTitle(window_title.c_str(), 26.0f, ImGuiFullscreen::g_large_font);
        ImGuiFullscreen::EndNavBar();
      }
      ImGui::EndChild();
      ImGui::PopStyleColor();

      ImVec4 body_color = ImGuiFullscreen::ColorBackground;
      body_color.w = 0.9f;
      ImGui::SetCursorPos(ImVec2(0.0f, heading_height));
      const ImGuiFullscreen::FocusResetType reset = ImGuiFullscreen::GetQueuedFocusResetType();
      // A newly opened or changed list starts at the top. The scroll request applies to the next
      // window begun, so it has to come before BeginChild.
      if (reset == ImGuiFullscreen::FocusResetType::PopupOpened ||
          reset == ImGuiFullscreen::FocusResetType::ViewChanged ||
          reset == ImGuiFullscreen::FocusResetType::ContentChanged)
      {
        ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
      }
      ImGui::PushStyleColor(ImGuiCol_ChildBg, body_color);
      if (ImGui::BeginChild("state_list", ImVec2(display.x, display.y - footer_height - heading_height), false,
                            ImGuiWindowFlags_NavFlattened))
      {
        ImGuiFullscreen::ApplyPendingFocusReset();
        ImGuiFullscreen::BeginMenuButtons(0, 0.0f, 15.0f, 10.0f, 50.0f);

        const GridMetrics g = GetGridMetrics(ImGui::GetWindowWidth());
        // i selects the entry and index its place in the grid. Neither moves on after a deletion,
        // so the next entry is drawn in the freed place within the same frame.
        for (size_t i = 0, index = 0; i < s_state.save_state_list_entries.size();)
        {
          const int column = static_cast<int>(index % static_cast<size_t>(g.columns));
          const int row = static_cast<int>(index / static_cast<size_t>(g.columns));
          // Noted before the popup is drawn, because DrawEntryPopup may clear the submenu index,
          // and the footer choice below still has to know that the menu was there.
          entry_menu_open |= (static_cast<int>(i) == s_save_state_list_submenu_index);
          if (static_cast<int>(i) == s_save_state_list_submenu_index && DrawEntryPopup(i, &action_taken))
          {
            // The next entry moved into this place.
            if (action_taken)
              break;
            continue;
          }
          // With 4 columns, index 5 lands in column 1 of row 1: one pitch right of the margin, and
          // one tile height plus spacing down.
          ImGui::SetCursorPos(ImVec2(g.margin + static_cast<float>(column) * g.pitch,
                                     static_cast<float>(row) * (g.tile_height + g.spacing)));
          // The tile is drawn whatever happened before, but only one action per frame is let
          // through.
          if (DrawEntryTile(i, g) && !action_taken)
          {
            ActivateEntry(i);
            action_taken = true;
          }
          i++;
          index++;
        }

        ImGuiFullscreen::EndMenuButtons();
      }
      ImGui::EndChild();
      ImGui::PopStyleColor();
      ImGui::EndPopup();
    }
  }
  ImGui::PopStyleVar(5);

  // An entry's menu sets its own legend.
  if (!entry_menu_open)
    FullscreenUI::SetSaveStateListFooterText(ImGuiFullscreen::g_footer_text, loading);

  // An action outranks the back key when both arrive in one frame. Closing here clears the entries
  // and the game path, so the posted actions carry their own copies.
  if (back_pressed || action_taken)
  {
    CloseSaveStateList();
    if (action_taken)
    {
      ClosePauseMenu();
      // With a machine active the interface gives way to the game; otherwise it goes to the
      // landing page.
      s_state.current_main_window = IsMachineActive() ? MainWindowType::None : MainWindowType::Landing;
      if (System::IsPaused())
        FixStateIfPaused();
    }
    else if (s_state.current_main_window != MainWindowType::GameList)
    {
      // Skipped when the list was opened over the game list, which is still the current window.
      ReturnToPreviousWindow();
    }
  }
  else if (!is_open)
  {
    CloseSaveStateList();
    ReturnToPreviousWindow();
  }
}

// Works on the first entry of the list and on save_state_list_game_path, both of which must be set
// up before the prompt is shown.
void DrawResumeStatePrompt()
{
  if (s_state.save_state_list_entries.empty())
  {
    CloseSaveStateList();
    return;
  }
  SaveStateListEntry& entry = s_state.save_state_list_entries.front();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(LayoutScale(800.0f, 602.0f), ImGuiCond_Always);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::OpenPopup("Load Resume State");
  ImGui::PushFont(ImGuiFullscreen::g_large_font);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, LayoutScale(10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, LayoutScale(20.0f, 20.0f));

  bool is_open = true;
  if (ImGui::BeginPopupModal("Load Resume State", &is_open, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize))
  {
    char time_text[256] = {};
    const std::tm local = LocalTime(entry.timestamp);
    std::strftime(time_text, sizeof(time_text), "%c", &local);
    // The translation is text, never a format: its "%s" is replaced, nothing else.
    std::string message =
      TranslateString("A resume save state created at %s was found.\n\nDo you want to load this save and continue?");
    // A translation without "%s" is shown as it is, without the time.
    if (const size_t pos = message.find("%s"); pos != std::string::npos)
      message.replace(pos, 2, time_text);
    ImGui::TextWrapped("%s", message.c_str());

    GPUTexture* texture =
      entry.preview_texture ? entry.preview_texture.get() : ImGuiFullscreen::GetPlaceholderTexture();
    const float image_height = LayoutScale(250.0f);
    if (texture && texture->GetHeight() > 0)
    {
      const float image_width =
        image_height * static_cast<float>(texture->GetWidth()) / static_cast<float>(texture->GetHeight());
      const ImVec2 cursor = ImGui::GetCursorScreenPos();
      const float content_width = ImGui::GetContentRegionAvail().x;
      const ImVec2 image_pos(cursor.x + (content_width - image_width) * 0.5f, cursor.y + LayoutScale(20.0f));
      ImGui::GetWindowDrawList()->AddImage(static_cast<ImTextureID>(texture), image_pos,
                                           ImVec2(image_pos.x + image_width, image_pos.y + image_height),
                                           ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), IM_COL32_WHITE);
    }
    // AddImage does not move the cursor, so the room is taken here: 250 units for the picture, 20
    // above it and 20 below. It is taken even when there is no texture, which keeps the buttons in
    // place.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + image_height + LayoutScale(40.0f));

    ImGuiFullscreen::BeginMenuButtons(0, 0.0f, 15.0f, 10.0f, 50.0f);
    // Without the set's file there is nothing to boot: a clean boot or a load would fail, and a
    // delete would lose the save before it.
    const std::string& game_path = s_state.save_state_list_game_path;
    if (!game_path.empty())
    {
      if (ImGuiFullscreen::ActiveButton(IconText(ICON_FA_PLAY, "Load State").c_str(), nullptr, false))
      {
        // Boots the game straight into the saved state; the clean boot below passes no state and
        // leaves the file alone.
        DoStartPath(game_path, entry.path, {});
        is_open = false;
      }
      if (ImGuiFullscreen::ActiveButton(IconText(ICON_FA_LIGHTBULB, "Clean Boot").c_str(), nullptr, false))
      {
        DoStartPath(game_path, {}, {});
        is_open = false;
      }
      if (ImGuiFullscreen::ActiveButton(IconText(ICON_FA_FOLDER_MINUS, "Delete State").c_str(), nullptr, false))
      {
        // The game starts only once the file is gone. If deleting fails, the prompt stays open, so
        // the other choices remain.
        if (FileSystem::DeleteFile(entry.path.c_str(), nullptr))
        {
          DoStartPath(game_path, {}, {});
          is_open = false;
        }
        else
        {
          Toast(Host::TranslateToString("FullscreenUI", "Failed to delete save state."));
        }
      }
    }
    if (ImGuiFullscreen::ActiveButton(IconText(ICON_FA_WINDOW_CLOSE, "Cancel").c_str(), nullptr, false) ||
        ImGuiFullscreen::WantsToCloseMenu())
    {
      ImGui::CloseCurrentPopup();
      is_open = false;
    }
    ImGuiFullscreen::EndMenuButtons();
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar(2);
  ImGui::PopFont();

  // Left until after the popup because entry and game_path refer to the state that is cleared
  // here.
  if (!is_open)
  {
    ClearSaveStateListEntries();
    s_state.save_state_list_open = false;
    s_state.save_state_list_loading = false;
    s_state.save_state_list_resuming = false;
    s_state.save_state_list_game_path.clear();
  }
  else
  {
    SetStandardSelectionFooterText(ImGuiFullscreen::g_footer_text, false);
  }
}

// --- Posted actions --------------------------------------------------------------------------------

void DoLoadState(std::string path)
{
  // The path and the game path are captured now, since closing the list may clear the stored one
  // before the task runs. The lambda is mutable so that both can be moved out of it.
  Host::RunOnEmuThread([path = std::move(path), game_path = s_state.save_state_list_game_path]() mutable {
    CloseSaveStateList();
    // With no machine to load into, the state is handed to a fresh boot of the game instead.
    if (!IsMachineActive())
    {
      DoStartPath(std::move(game_path), std::move(path), {});
      return;
    }
    if (!System::AreSaveStatesSupported())
    {
      ToastNotSupported();
    }
    else if (!path.empty())
    {
      Error error;
      // A failure that has already been reported to the user gets no second toast.
      if (!System::LoadState(path.c_str(), &error, true) && !System::WasLoadStateFailureReported())
      {
        Toast(fmt::format(fmt::runtime(Host::LookupTranslationString("System", "Failed to load state: {}")),
                          error.GetDescription()));
      }
    }
    else if (!System::UndoLoadState())
    {
      Toast(std::string(Host::LookupTranslationString("System", "Failed to undo load state.")));
    }
  });
}

// Expects a real slot number; the -2 of "Save As..." must go to DoSaveNamedState.
void DoSaveState(s32 slot, bool global)
{
  Host::RunOnEmuThread([slot, global]() {
    CloseSaveStateList();
    // The machine may have stopped between the press and this task; there is then nothing to save
    // and no message.
    if (!IsMachineActive())
      return;
    if (!System::AreSaveStatesSupported())
    {
      ToastNotSupported();
      return;
    }
    // The serial is read when the task runs, so the file belongs to the game that is active at
    // that moment.
    std::string path = global ? System::GetGlobalSaveStateFileName(slot) :
                                System::GetGameSaveStateFileName(System::GetGameSerial(), slot);
    Error error;
    if (!System::SaveState(std::move(path), &error, g_settings.create_save_state_backups))
    {
      Toast(fmt::format(fmt::runtime(Host::LookupTranslationString("System", "Failed to save state: {}")),
                        error.GetDescription()));
    }
  });
}

// Works in two steps: the dialog asks for the name, and its callback posts the save to the
// emulation thread. The machine is checked in that task, not when the dialog opens.
void DoSaveNamedState()
{
  ImGuiFullscreen::OpenInputDialog(
    fmt::format("{} {}", ICON_FA_SAVE, TranslateString("Save As")), Host::TranslateToString("FullscreenUI", "Enter a name for this save."),
    {}, fmt::format("{} {}", ICON_FA_SAVE, TranslateString("Save")), [](std::string name) {
      // An empty name ends the request without saving.
      if (name.empty())
        return;
      Host::RunOnEmuThread([name = std::move(name)]() {
        // A board that cannot take the save now keeps it queued, and says so itself.
        if (IsMachineActive() && System::IsArcadeMachineActive() && System::QueueArcadeSave({}, 0, name, false, true))
          return;
        // Reached when no arcade machine is active or when QueueArcadeSave returned false; the
        // save is then made directly and a failure is shown.
        Error error;
        if (!System::SaveNamedState(name, &error))
        {
          Toast(fmt::format(fmt::runtime(Host::LookupTranslationString("System", "Failed to save state: {}")),
                            error.GetDescription()));
        }
      });
    });
}

} // namespace FullscreenUI
