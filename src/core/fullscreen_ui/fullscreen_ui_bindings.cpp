// The binding rows of the fullscreen settings pages and the capture behind them: an intercept hook in
// the input manager that sees every input event first while a capture runs and writes the input the
// user pressed and released. The prompt and its time-out are drawn by the render pass from the state
// kept here. Emulation thread only.
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/host.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/assert.h"
#include "common/settings_interface.h"
#include "common/small_string.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

namespace {

using ImGuiFullscreen::LayoutScale;
using HookResult = InputInterceptHook::CallbackResult;

constexpr const char BUTTON_GLYPH[] = "\xEF\x86\x92"; // U+F192
constexpr const char AXIS_GLYPH[] = "\xEF\x85\x80";   // U+F140

// Only hotkeys are chords; any other key takes the first input alone.
constexpr const char CHORD_SECTION[] = "Hotkeys";

// Forgets the capture. Inside the hook the input manager removes the hook itself.
void ClearInputBindingState()
{
  s_state.input_binding_type = InputBindingInfo::Type::Unknown;
  s_state.input_binding_section.clear();
  s_state.input_binding_key.clear();
  s_state.input_binding_display_name.clear();
  s_state.input_binding_collector.Clear();
  s_state.input_binding_start_time = 0;
}

// Writes the chord collected so far to the layer the capture began on, and ends the capture.
void CompleteInputBinding(bool game_settings)
{
  SettingsInterface* si = GetEditingSettingsInterface(game_settings);
  const std::string text = s_state.input_binding_collector.Text(s_state.input_binding_type);
  si->SetStringValue(s_state.input_binding_section.c_str(), s_state.input_binding_key.c_str(), text.c_str());
  SetSettingsChanged(si);
  ClearInputBindingState();
}

HookResult InputBindingHook(bool game_settings, bool allow_chords, InputBindingKey key, float value)
{
  // The input manager calls this under its hook mutex and this takes the settings lock, while
  // BeginInputBinding takes them the other way round: safe only while every event comes from the
  // emulation thread, which also draws the pages.
  AssertMsg(System::IsOnCPUThread(), "Input binding hook called off the emulation thread");

  // A hook whose capture has gone (the interface shut down, say) must not swallow input.
  if (s_state.input_binding_type == InputBindingInfo::Type::Unknown)
    return HookResult::UnhookAndPass;

  const auto lock = Host::GetSettingsLock();
  if (!s_state.input_binding_collector.AddDeviceInput(key, value, allow_chords))
    return HookResult::ConsumeEvent;
  CompleteInputBinding(game_settings);
  return HookResult::UnhookAndConsume;
}

} // namespace

void CancelInputBinding()
{
  if (s_state.input_binding_type == InputBindingInfo::Type::Unknown)
    return;
  // The hook goes first, under the input manager's mutex, so no call of it overlaps the clearing.
  InputManager::RemoveHook();
  ClearInputBindingState();
}

void BeginInputBinding(SettingsInterface* bsi, InputBindingInfo::Type type, std::string_view section,
                       std::string_view key, std::string_view display_name)
{
  CancelInputBinding();

  s_state.input_binding_type = type;
  s_state.input_binding_section = section;
  s_state.input_binding_key = key;
  s_state.input_binding_display_name = display_name;
  s_state.input_binding_collector.Clear();
  s_state.input_binding_start_time = ImGuiManager::GetCurrentTime();

  // The window whose row started the capture: the navigation window, or the current one for a mouse.
  if (ImGuiContext* context = ImGui::GetCurrentContext())
  {
    const ImGuiWindow* window = context->NavWindow ? context->NavWindow : context->CurrentWindow;
    s_state.input_binding_return_window = window ? window->ID : 0;
  }

  const bool game_settings = IsEditingGameSettings(bsi);
  const bool allow_chords = (section == CHORD_SECTION);
  InputManager::SetHook([game_settings, allow_chords](InputBindingKey key, float value) {
    return InputBindingHook(game_settings, allow_chords, key, value);
  });
}

void RestoreFocusAfterInputBinding()
{
  if (s_state.input_binding_type != InputBindingInfo::Type::Unknown || s_state.input_binding_return_window == 0)
    return;
  // The prompt is no longer drawn but still open, and it kept the focus: without this the page has no
  // focused row and the next key does nothing. Focusing the window brings back its last row.
  ImGuiWindow* window = ImGui::FindWindowByID(std::exchange(s_state.input_binding_return_window, 0));
  if (!window)
    return;
  ImGui::ClosePopupsOverWindow(window, false);
  ImGui::FocusWindow(window);
  // The prompt, which takes no navigation, also hid the highlight: keyboard and controller users get
  // it back on their row.
  ImGuiContext& g = *GImGui;
  if (g.NavInputSource != ImGuiInputSource_Mouse)
  {
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
  }
}

void DrawInputBindingSetting(SettingsInterface* bsi, InputBindingInfo::Type type, const char* section,
                             const char* key, const char* display_name, bool show_type)
{
  const TinyString id = TinyString::from_format("{}/{}", section, key);
  SmallString value = bsi->GetSmallStringValue(section, key, "");
  const size_t chord_marks = static_cast<size_t>(std::count(value.view().begin(), value.view().end(), '&'));
  const bool two_lines = (chord_marks >= 2);

  // Shorter bindings are shown in their display form; a longer chord as stored, below the title.
  if (!two_lines)
    InputManager::PrettifyInputBinding(value);
  const std::string_view shown = value.empty() ? Translate("-") : value.view();
  const SmallString title =
    show_type ? SmallString::from_format("{} {}", (type == InputBindingInfo::Type::Button) ? BUTTON_GLYPH : AXIS_GLYPH,
                                         display_name) :
                SmallString(display_name);
  ImGuiFullscreen::RecordMenuRow(ImGuiFullscreen::MenuRowKind::Binding, title.view(), {}, shown, true);

  bool visible, hovered;
  ImVec2 min, max;
  const bool pressed = ImGuiFullscreen::MenuButtonFrame(
    id.c_str(), true,
    two_lines ? ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT : ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY,
    &visible, &hovered, &min, &max);
  if (!visible)
    return;

  ImFont* const large = ImGuiFullscreen::g_large_font;
  ImFont* const medium = ImGuiFullscreen::g_medium_font;
  const float mid = min.y + large->FontSize + LayoutScale(4.0f);
  if (two_lines)
  {
    ImGui::PushFont(large);
    ImGui::RenderTextClipped(min, ImVec2(max.x, mid), title.c_str(), title.c_str() + title.length(), nullptr,
                             ImVec2(0.0f, 0.0f));
    ImGui::PopFont();
    ImGui::PushFont(medium);
    ImGui::RenderTextClipped(ImVec2(min.x, mid), max, shown.data(), shown.data() + shown.size(), nullptr,
                             ImVec2(0.0f, 0.0f));
    ImGui::PopFont();
  }
  else
  {
    const ImVec2 shown_size =
      large->CalcTextSizeA(large->FontSize, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size());
    const float width = std::ceil(shown_size.x);
    ImGui::PushFont(large);
    ImGui::RenderTextClipped(min, ImVec2(max.x - width, mid), title.c_str(), title.c_str() + title.length(), nullptr,
                             ImVec2(0.0f, 0.0f));
    ImGui::RenderTextClipped(min, max, shown.data(), shown.data() + shown.size(), &shown_size, ImVec2(1.0f, 0.5f));
    ImGui::PopFont();
  }

  if (pressed)
  {
    BeginInputBinding(bsi, type, section, key, display_name);
  }
  else if (hovered && (ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                       ImGuiManager::IsKeyPressed(ImGuiManager::Key::GamepadFaceLeft, false)))
  {
    bsi->DeleteValue(section, key);
    SetSettingsChanged(bsi);
  }
}

} // namespace FullscreenUI
