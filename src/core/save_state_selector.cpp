/*
 * Keeps the save slots of the running game and the global ones as a list with one selection, and
 * draws that list in a window that closes itself after a while. Open rebuilds the rows and the
 * legend; Render then needs one call per frame, since it steps both animations and the close timer
 * by the frame's delta time. SetCurrentSlot moves the selection and restarts the timer, while
 * LoadCurrentSlot and SaveCurrentSlot turn the selection into a path, act on it and close the
 * window. Everything shares s_state, which has no lock, so calls must not overlap.
 */
#include "core/save_state_selector.h"
#include "core/hotkeys.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/system.h"

#include "util/gpu_device.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/small_string.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <vector>

LOG_CHANNEL(ImGuiManager);

namespace SaveStateSelectorUI {
namespace {

// Used as the lookup key for the translation and as the fmt pattern, so a translation has to keep
// argument 0 and may reorder the parts.
constexpr const char* DATE_FORMAT = "Saved at {0:%H:%M} on {0:%a} {0:%Y/%m/%d}.";
constexpr float SCROLL_ANIMATION_TIME = 0.25f;
constexpr float HIGHLIGHT_ANIMATION_TIME = 0.15f;
// Ten game slots plus ten global slots, the most RefreshList adds.
constexpr size_t MAX_ENTRIES = 20;

std::string_view Tr(std::string_view text)
{
  return Host::LookupTranslationString("SaveStateSelectorUI", text);
}

std::string_view TrOSD(std::string_view text)
{
  return Host::LookupTranslationString("OSDMessage", text);
}

// A value eased towards its target over a duration, stepped by the frame's delta time.
struct AnimatedValue
{
  float current = 0.0f;
  float start = 0.0f;
  float target = 0.0f;
  float elapsed = 0.0f;
  float duration = 1.0f;

  // Both current and start take the old position, so a value that is read before the next Step
  // still shows where the movement begins.
  void Restart(float from, float to, float length)
  {
    current = start = from;
    target = to;
    elapsed = 0.0f;
    duration = length;
  }

  float Step()
  {
    elapsed += ImGui::GetIO().DeltaTime;
    // The curve rises quickly and flattens out; the added 0.05 lets it reach 1 instead of only
    // nearing it. At elapsed 0 the factor is 0.05, and it hits 1 once exp2(-8t/d) falls to 0.05,
    // at about 54% of the duration: a 0.25 s scroll ends after roughly 0.135 s.
    const float f = std::min(1.0f, 1.0f - std::exp2(-8.0f * elapsed / duration) + 0.05f);
    const float value = start + (target - start) * f;
    // std::clamp needs its lower bound first, so the bounds swap when the movement goes downwards
    // in value. At factor 1 current equals target, which is the test Render uses to stop stepping.
    current = (start <= target) ? std::clamp(value, start, target) : std::clamp(value, target, start);
    return current;
  }
};

struct State
{
  bool open = false;
  float open_time = 0.0f;
  float close_time = 0.0f;
  s32 current_slot = 0;
  bool current_slot_global = false;
  std::vector<ListEntry> slots;
  std::shared_ptr<GPUTexture> placeholder_texture;
  std::array<std::string, 4> legend; // load, save, previous, next
  AnimatedValue scroll_animation;
  AnimatedValue highlight_animation;
};

State s_state;

std::string FormatSaveTime(s64 timestamp)
{
  std::tm tm = {};
  const std::time_t t = static_cast<std::time_t>(timestamp);
  // The stored time is shown in the user's local time zone; localtime_r fills the caller's tm
  // instead of a shared static one.
  localtime_r(&t, &tm);
  return fmt::format(fmt::runtime(Tr(DATE_FORMAT)), tm);
}

// Gives the texture back to the device's pool when there is a device and just frees it otherwise.
// Does nothing for an entry without a preview, so it can run again on the same row.
void RecyclePreview(ListEntry& entry)
{
  if (!entry.preview_texture)
    return;
  if (g_gpu_device)
    g_gpu_device->RecycleTexture(std::move(entry.preview_texture));
  else
    entry.preview_texture.reset();
}

// The binding is read from the settings at the time of the call. Open builds these texts once, so
// a hotkey rebound while the window is open shows up only after it has been closed and opened
// again.
std::string LegendText(const char* hotkey, std::string_view label)
{
  SmallString binding = Host::GetSmallStringSettingValue("Hotkeys", hotkey);
  InputManager::PrettifyInputBinding(binding);
  return fmt::format("{} - {}", binding.view(), Tr(label));
}

// Every slot gets a row: a file whose information can't be read becomes a placeholder, so the row
// order stays fixed and the selection always has a row to match.
void AddEntry(std::string path, s32 slot, bool global)
{
  ListEntry& entry = s_state.slots.emplace_back();
  if (std::optional<ExtendedSaveStateInfo> info = System::GetExtendedSaveStateInfo(path.c_str()))
    InitializeListEntry(&entry, &info.value(), path, slot, global);
  else
    InitializePlaceholderListEntry(&entry, slot, global);
}

} // namespace

void Open(float open_time)
{
  if (!System::AreSaveStatesSupported())
  {
    ImGuiManager::ShowKeyedOSDMessage(SAVE_STATES_NOT_SUPPORTED_OSD_KEY, SAVE_STATES_NOT_SUPPORTED_MESSAGE, 15.0f);
    return;
  }

  // These two are set before the check for an open window: a second Open only restarts the timer
  // with the new duration and leaves the rows and the legend as they are.
  s_state.open_time = 0.0f;
  s_state.close_time = open_time;
  if (s_state.open)
    return;

  // The placeholder survives Close and is loaded again only after DestroyTextures has dropped it.
  if (!s_state.placeholder_texture)
    s_state.placeholder_texture = ImGuiFullscreen::LoadTexture("no-save.png");

  s_state.open = true;
  RefreshList(System::GetGameSerial());

  s_state.legend[0] = LegendText("LoadSelectedSaveState", "Load");
  s_state.legend[1] = LegendText("SaveSelectedSaveState", "Save");
  s_state.legend[2] = LegendText("SelectPreviousSaveStateSlot", "Select Previous");
  s_state.legend[3] = LegendText("SelectNextSaveStateSlot", "Select Next");
}

// The rows and their previews stay in memory after closing; RefreshList, ClearList or
// DestroyTextures gives the textures back.
void Close()
{
  s_state.open = false;
  for (std::string& text : s_state.legend)
    text.clear();
}

bool IsOpen()
{
  return s_state.open;
}

void RefreshList(std::string_view serial)
{
  // Old rows go first, even when the early return below follows, so after a shutdown or for an
  // unsupported machine the list is empty and not stale.
  ClearList();
  if (System::GetState() == System::State::Shutdown || !System::AreSaveStatesSupported())
    return;

  if (s_state.slots.capacity() < MAX_ENTRIES)
    s_state.slots.reserve(MAX_ENTRIES);

  // Without a serial there is no per-game file name, so the list then holds just the global slots.
  if (!serial.empty())
  {
    for (s32 slot = 1; slot <= 10; slot++)
      AddEntry(System::GetGameSaveStateFileName(serial, slot), slot, false);
  }

  // Arcade sets have no global slots.
  if (System::GetRunningMachineHandler())
    return;

  for (s32 slot = 1; slot <= 10; slot++)
    AddEntry(System::GetGlobalSaveStateFileName(slot), slot, true);
}

// Previews are recycled before the clear, because destroying the rows would free the textures
// instead of returning them to the device's pool.
void ClearList()
{
  for (ListEntry& entry : s_state.slots)
    RecyclePreview(entry);
  s_state.slots.clear();
}

void InitializeListEntry(ListEntry* entry, ExtendedSaveStateInfo* info, std::string_view path, s32 slot, bool global)
{
  if (global)
    entry->title = fmt::format(fmt::runtime(Tr("{} ({})")), info->title, info->serial);
  else
    entry->title.clear();
  entry->summary = FormatSaveTime(info->timestamp);
  // Accepts both kinds of separator: "saves/game_1.sav" gives "game_1.sav", and a path without one
  // is kept whole.
  const size_t sep = path.find_last_of("/\\");
  entry->filename = (sep == std::string_view::npos) ? path : path.substr(sep + 1);
  entry->slot = slot;
  entry->global = global;

  if (!g_gpu_device)
    return;
  // A row that is filled a second time returns its old texture first; without a device the
  // function has already left and keeps the preview it had.
  RecyclePreview(*entry);
  const Image& shot = info->screenshot;
  if (shot.GetWidth() == 0 || shot.GetHeight() == 0)
    return;
  // RGBA8 takes four bytes per pixel, so the row pitch is the width times 4. A failed upload is
  // only logged, and Render then draws the placeholder for this row.
  entry->preview_texture =
    g_gpu_device->FetchTexture(shot.GetWidth(), shot.GetHeight(), 1, 1, 1, GPUTexture::Type::Texture,
                               GPUTexture::Format::RGBA8, shot.GetPixels().data(), shot.GetWidth() * 4);
  if (!entry->preview_texture)
    ERROR_LOG("Failed to upload save state image to GPU");
}

void InitializePlaceholderListEntry(ListEntry* entry, s32 slot, bool global)
{
  entry->summary = Tr("No save present in this slot.");
  entry->title.clear();
  entry->filename.clear();
  entry->slot = slot;
  entry->global = global;
}

// The stepping rule (wrap, global flip, empty serial) lives with the hotkeys, which reach this
// selector through their facade.
void SelectNextSlot(bool open_selector)
{
  Hotkeys::StepSaveSlot(1, open_selector);
}

void SelectPreviousSlot(bool open_selector)
{
  Hotkeys::StepSaveSlot(-1, open_selector);
}

s32 GetCurrentSlot()
{
  return s_state.current_slot;
}

bool IsCurrentSlotGlobal()
{
  return s_state.current_slot_global;
}

void SetCurrentSlot(s32 slot, bool global)
{
  // The selection counts from 0 while rows and file names count from 1: index 9 is slot 10, and an
  // index of 12 is clamped to 9.
  s_state.current_slot = std::clamp(slot, 0, 9);
  s_state.current_slot_global = global;
  s_state.open_time = 0.0f;
}

void ResetOpenTimer()
{
  s_state.open_time = 0.0f;
}

// Returns an empty string when a game slot is selected but the game has no serial. Callers treat
// that as nothing to load or save; global slots do not depend on the serial.
std::string GetCurrentSlotPath()
{
  const s32 slot = s_state.current_slot + 1;
  if (s_state.current_slot_global)
    return System::GetGlobalSaveStateFileName(slot);
  const std::string& serial = System::GetGameSerial();
  return serial.empty() ? std::string() : System::GetGameSaveStateFileName(serial, slot);
}

void LoadCurrentSlot()
{
  if (!System::AreSaveStatesSupported())
  {
    ImGuiManager::ShowKeyedOSDMessage(SAVE_STATES_NOT_SUPPORTED_OSD_KEY, SAVE_STATES_NOT_SUPPORTED_MESSAGE, 15.0f);
  }
  else if (const std::string path = GetCurrentSlotPath(); !path.empty())
  {
    const s32 slot = s_state.current_slot + 1;
    // Checked before the load so that an empty slot gets its own short message rather than a load
    // error.
    if (!FileSystem::FileExists(path.c_str()))
    {
      ImGuiManager::ShowIconOSDMessage(
        "LoadState", "\xF0\x9F\x92\xBE",
        fmt::format(fmt::runtime(s_state.current_slot_global ? Tr("No save state found in Global Slot {}.") :
                                                               Tr("No save state found in Slot {}.")),
                    slot),
        5.0f);
    }
    else if (Error error; !System::LoadState(path.c_str(), &error, true) && !System::WasLoadStateFailureReported())
    {
      ImGuiManager::ShowKeyedOSDMessage(
        "LoadState",
        fmt::format(fmt::runtime(TrOSD("Failed to load state from slot {0}:\n{1}")), slot, error.GetDescription()),
        15.0f);
    }
  }
  // Reached on every path, so the window also closes when the slot was empty or the load failed.
  Close();
}

void SaveCurrentSlot()
{
  if (!System::AreSaveStatesSupported())
  {
    ImGuiManager::ShowKeyedOSDMessage(SAVE_STATES_NOT_SUPPORTED_OSD_KEY, SAVE_STATES_NOT_SUPPORTED_MESSAGE, 15.0f);
  }
  else if (std::string path = GetCurrentSlotPath(); !path.empty())
  {
    Error error;
    // The path is moved away here, so the failure message below names the slot number and not the
    // file.
    if (!System::SaveState(std::move(path), &error, Host::GetBoolSettingValue("Main", "CreateSaveStateBackups", true)))
    {
      ImGuiManager::ShowIconOSDMessage("SaveState", "\xE2\x9A\xA0",
                                       fmt::format(fmt::runtime(TrOSD("Failed to save state to slot {0}:\n{1}")),
                                                   s_state.current_slot + 1, error.GetDescription()),
                                       15.0f);
    }
  }
  Close();
}

void ShowSlotOSDMessage()
{
  const std::string path = GetCurrentSlotPath();
  FileSystem::StatData sd;
  // StatFile is skipped for an empty path; a missing file and a missing serial both read as "no
  // save yet".
  const std::string date = (!path.empty() && FileSystem::StatFile(path.c_str(), &sd)) ?
                             FormatSaveTime(sd.modification_time) :
                             std::string(Tr("no save yet"));
  ImGuiManager::ShowIconOSDMessage(
    "ShowSlotOSDMessage", "\xF0\x9F\x94\x8D",
    fmt::format(fmt::runtime(s_state.current_slot_global ? Tr("Global Save Slot {0} selected ({1}).") :
                                                           Tr("Save Slot {0} selected ({1}).")),
                s_state.current_slot + 1, date),
    2.5f);
}

void Render()
{
  // Leaves before anything is pushed, because the two style variables and the one colour pushed
  // below have to be matched by the pops at the end of the function.
  if (System::GetState() == System::State::Shutdown || !s_state.open)
    return;

  const float scale = ImGuiManager::GetGlobalScale();
  const float width = 640.0f * scale;
  const float height = 450.0f * scale;
  const float padding_and_rounding = 18.0f * scale;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, padding_and_rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding_and_rounding, padding_and_rounding));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.11f, 0.15f, 0.17f, 0.8f));
  ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));

  constexpr ImGuiWindowFlags child_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground |
                                           ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin("##save_state_selector", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_NoFocusOnAppearing))
  {
    // Room for the two legend rows below the list.
    ImGui::BeginChild("##item_list",
                      ImVec2(0.0f, -(ImGui::GetFontSize() * 2.0f + ImGui::GetStyle().ItemSpacing.y * 3.0f)), false,
                      child_flags);
    {
      const ImVec2 image_size(128.0f * scale, 96.0f * scale);
      const float item_padding = 12.0f * scale;
      // At scale 1 this is 12 * 2 + 96 = 120 pixels, so row 5 starts at y 600. Rows are placed by
      // index times this height, which has to agree with the ItemSize call at the end of the loop.
      const float item_height = std::floor(item_padding * 2.0f + image_size.y);
      const float item_width = std::floor(width - padding_and_rounding * 2.0f - ImGui::GetStyle().ScrollbarSize);
      ImDrawList* const draw_list = ImGui::GetWindowDrawList();

      for (size_t i = 0; i < s_state.slots.size(); i++)
      {
        const ListEntry& entry = s_state.slots[i];
        const float y_start = item_height * static_cast<float>(i);

        // The number alone is not enough, since slot 3 exists both as a game slot and as a global
        // slot.
        if (entry.slot == s_state.current_slot + 1 && entry.global == s_state.current_slot_global)
        {
          ImGui::SetCursorPosY(y_start);

          const ImVec2 p_start = ImGui::GetCursorScreenPos();
          const ImVec2 p_end(p_start.x + item_width, p_start.y + item_height);
          const ImRect item_rect(p_start, p_end);
          const ImRect& window_rect = ImGui::GetCurrentWindow()->ClipRect;
          if (!window_rect.Contains(item_rect))
          {
            // Scrolls by just enough to show the row: a row whose bottom lies 40 pixels below the
            // clip rectangle adds 40 to the scroll position.
            float scroll_target = ImGui::GetScrollY();
            if (item_rect.Min.y < window_rect.Min.y)
              scroll_target = (ImGui::GetScrollY() - (window_rect.Min.y - item_rect.Min.y));
            else if (item_rect.Max.y > window_rect.Max.y)
              scroll_target = (ImGui::GetScrollY() + (item_rect.Max.y - window_rect.Max.y));
            // While the list scrolls, the distance left shrinks as the scroll position grows, so
            // their sum stays the same. Restarting only for a different target keeps the animation
            // from starting over each frame.
            if (scroll_target != s_state.scroll_animation.target)
              s_state.scroll_animation.Restart(ImGui::GetScrollY(), scroll_target, SCROLL_ANIMATION_TIME);
          }
          if (s_state.scroll_animation.current != s_state.scroll_animation.target)
            ImGui::SetScrollY(s_state.scroll_animation.Step());

          // The target is a screen position, so it changes with the selection and also while the
          // list scrolls. The step before the restart carries an unfinished movement forward, and
          // the new one continues from there without a jump.
          if (s_state.highlight_animation.target != p_start.y)
          {
            if (s_state.highlight_animation.current != s_state.highlight_animation.target)
              s_state.highlight_animation.Step();
            s_state.highlight_animation.Restart(s_state.highlight_animation.current, p_start.y,
                                                HIGHLIGHT_ANIMATION_TIME);
          }
          if (s_state.highlight_animation.current != s_state.highlight_animation.target)
            s_state.highlight_animation.Step();

          const float highlight_y = s_state.highlight_animation.current;
          // Drawn before the row's image and text go into the same draw list, so it lies behind
          // them.
          draw_list->AddRectFilled(ImVec2(p_start.x, highlight_y),
                                   ImVec2(p_start.x + item_width, highlight_y + item_height),
                                   IM_COL32(56, 77, 87, 230), padding_and_rounding);
        }

        // With neither a preview nor a placeholder the image is left out, and the text keeps its
        // indent.
        if (GPUTexture* preview = entry.preview_texture ? entry.preview_texture.get() : s_state.placeholder_texture.get())
        {
          ImGui::SetCursorPos(ImVec2(item_padding, y_start + item_padding));
          ImGui::Image(preview, image_size, ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), ImVec4(1.0f, 1.0f, 1.0f, 1.0f),
                       ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
        }

        ImGui::SetCursorPosY(y_start + item_padding);
        const float text_indent = image_size.x + item_padding * 2.0f;
        ImGui::Indent(text_indent);
        SmallString heading;
        heading.format(fmt::runtime(entry.global ? Tr("Global Slot {}") : Tr("Game Slot {}")), entry.slot);
        ImGui::TextUnformatted(heading.c_str(), heading.c_str() + heading.length());
        if (entry.global)
          ImGui::TextUnformatted(entry.title.c_str(), entry.title.c_str() + entry.title.size());
        ImGui::TextUnformatted(entry.summary.c_str(), entry.summary.c_str() + entry.summary.size());
        ImGui::PushFont(ImGuiManager::GetFixedFont());
        ImGui::TextUnformatted(entry.filename.c_str(), entry.filename.c_str() + entry.filename.size());
        ImGui::PopFont();
        ImGui::Unindent(text_indent);

        // Returns to the top of the row and claims its full height, so the content height, and
        // with it the scroll range, does not depend on how many text lines were drawn.
        ImGui::SetCursorPosY(y_start);
        ImGui::ItemSize(ImVec2(item_width, item_height));
      }
    }
    ImGui::EndChild();

    ImGui::BeginChild("##legend", ImVec2(0, 0), false, child_flags | ImGuiWindowFlags_NoScrollbar);
    {
      ImGui::SetCursorPosX(12.0f * scale);
      if (ImGui::BeginTable("table", 2))
      {
        // First row: load | previous; second row: save | next.
        for (const u32 index : {0u, 2u, 1u, 3u})
        {
          ImGui::TableNextColumn();
          const std::string& text = s_state.legend[index];
          ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
        }
        ImGui::EndTable();
      }
    }
    // EndChild and End are called whatever their Begin returned, as ImGui requires; EndTable is
    // called only after a BeginTable that returned true.
    ImGui::EndChild();
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  // Counted after drawing, so even a duration of 0 shows one frame. The default 7.5 s is about 450
  // frames at 60 frames per second.
  s_state.open_time += ImGui::GetIO().DeltaTime;
  if (s_state.open_time >= s_state.close_time)
    Close();
}

void DestroyTextures()
{
  Close();
  // The rows themselves stay and lose only their textures, so GetListEntries still returns their
  // texts afterwards.
  for (ListEntry& entry : s_state.slots)
    RecyclePreview(entry);
  s_state.placeholder_texture.reset();
}

// The pointer refers to the live vector: it is valid until the list is refreshed or cleared, and
// the count may be 0.
const ListEntry* GetListEntries(size_t* count)
{
  *count = s_state.slots.size();
  return s_state.slots.data();
}

// The index has to be 0 to 3; the texts are empty while the window is closed.
const std::string& GetLegendText(u32 index)
{
  return s_state.legend[index];
}

} // namespace SaveStateSelectorUI
