// The cheat list of the fullscreen interface: the running set's MAME cheats, switched, stepped and
// fired from the controller. Every change is posted and runs after the frame.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/achievements/achievements.h"
#include "core/host.h"
#include "core/cheats/mame_cheats.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cctype>

using FullscreenUI::Internal::s_state;
using ImGuiFullscreen::LayoutScale;

namespace FullscreenUI {

namespace {

// The cheat at `index` when cheats may change now; null otherwise (the list may have changed since).
MAMECheats::RuntimeEntry* GetSteppableCheat(u32 index)
{
  // The index was taken from a list drawn earlier, so everything is checked again when the task
  // runs: the runtime may have gone, hardcore mode may have come on, or the list may be shorter.
  // With five entries, index 5 gives null. The entry stays owned by the runtime, so the pointer is
  // for immediate use only.
  MAMECheats::Runtime* runtime = System::GetMAMECheatRuntime();
  if (!runtime || Achievements::IsHardcoreModeActive() || index >= runtime->m_entries.size())
    return nullptr;
  return runtime->m_entries[index].get();
}

void PostSelectPrevious(u32 index)
{
  // Captures the index and not an entry pointer, which could dangle by the time the task runs. A
  // null lookup makes the step do nothing.
  Host::RunOnEmuThread([index]() {
    if (MAMECheats::RuntimeEntry* entry = GetSteppableCheat(index))
      MAMECheats::SelectPreviousState(*entry);
  });
}

void PostSelectNext(u32 index)
{
  Host::RunOnEmuThread([index]() {
    if (MAMECheats::RuntimeEntry* entry = GetSteppableCheat(index))
      MAMECheats::SelectNextState(*entry);
  });
}

void PostActivate(u32 index)
{
  Host::RunOnEmuThread([index]() { System::ActivateMAMECheat(index); });
}

bool AnyKeyPressed(std::initializer_list<ImGuiManager::Key> keys)
{
  // Asks for repeats, so holding a direction keeps stepping through a long range of values.
  return std::any_of(keys.begin(), keys.end(), [](ImGuiManager::Key key) { return ImGuiManager::IsKeyPressed(key, true); });
}

bool HasVisibleText(const std::string& text)
{
  // The cast matters: bytes of UTF-8 text above 127 can be negative as plain char, and
  // std::isspace is undefined for those. An empty string counts as having no visible text.
  return std::any_of(text.begin(), text.end(), [](char ch) { return !std::isspace(static_cast<unsigned char>(ch)); });
}

void DrawCheatRow(const System::MAMECheatListEntry& cheat)
{
  using System::MAMECheatKind;
  using ImGuiManager::Key;
  // Text entries are not cheats to operate: one with visible text becomes a disabled heading row,
  // a blank one a separator line. They return here, before any key handling.
  if (cheat.kind == MAMECheatKind::Text)
  {
    if (HasVisibleText(cheat.description))
    {
      ImGuiFullscreen::ActiveButton(cheat.description.c_str(), nullptr, false, false,
                                    ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY, ImGuiFullscreen::g_large_font);
    }
    else
    {
      ImGui::Separator();
    }
    return;
  }

  // ImGui hides what follows "##" but keeps it in the ID, so two cheats with the same description
  // remain separate rows. "Infinite Lives" at index 3 becomes "Infinite Lives##mame_cheat_3".
  const std::string label = fmt::format("{}##mame_cheat_{}", cheat.description, cheat.index);
  // An error takes the place of the comment, so a cheat that cannot work says why.
  const std::string& summary = cheat.error_text.empty() ? cheat.comment : cheat.error_text;
  const bool pressed =
    ImGuiFullscreen::MenuButtonWithValue(label.c_str(), summary.c_str(), cheat.value_text.c_str(), cheat.supported,
                                         ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT, ImGuiFullscreen::g_large_font,
                                         ImGuiFullscreen::g_medium_font);

  // Refers to the item drawn last, so it must directly follow the button. Without the test one
  // direction press would step every cheat in the list.
  if (ImGui::IsItemFocused())
  {
    const bool previous =
      cheat.can_select_previous && AnyKeyPressed({Key::GamepadDpadLeft, Key::GamepadL1, Key::LeftArrow});
    const bool next = cheat.can_select_next && AnyKeyPressed({Key::GamepadDpadRight, Key::GamepadR1, Key::RightArrow});
    // Previous wins when both directions are pressed, and each step returns, so a row posts at
    // most one change in a frame even if it was also pressed.
    if (previous)
    {
      PostSelectPrevious(cheat.index);
      return;
    }
    if (next)
    {
      PostSelectNext(cheat.index);
      return;
    }
  }
  if (!pressed)
    return;

  switch (cheat.kind)
  {
    // Firing is separate from choosing: the direction keys step the value where the cheat allows
    // it, and only a press activates it.
    case MAMECheatKind::OneShot:
    case MAMECheatKind::OneShotValue:
      PostActivate(cheat.index);
      break;
    case MAMECheatKind::OnOff:
      // Off comes before on in the order of states, so an active cheat is switched off by stepping
      // back and an inactive one switched on by stepping forward.
      if (cheat.active)
        PostSelectPrevious(cheat.index);
      else
        PostSelectNext(cheat.index);
      break;
    case MAMECheatKind::Value:
    case MAMECheatKind::Choice:
      // A press steps forward only. When there is no next state it does nothing, and the user goes
      // back with the left keys.
      if (cheat.can_select_next)
        PostSelectNext(cheat.index);
      break;
    default:
      break;
  }
}

void SetCheatListFooterText()
{
  const bool gamepad = ImGuiFullscreen::IsGamepadNavigation();
  const std::array<ImGuiFullscreen::FooterItem, 4> items = {{
    {gamepad ? ICON_PF_DPAD_UP_DOWN : ICON_PF_ARROWS_UP_DOWN, Translate("Change Selection")},
    {gamepad ? ICON_PF_DPAD_LEFT_RIGHT : ICON_PF_ARROWS_LEFT_RIGHT, Translate("Change Value")},
    {gamepad ? ICON_PF_BUTTON_A : ICON_PF_ENTER, Translate("Select")},
    {gamepad ? ICON_PF_BUTTON_B : ICON_PF_ESC, Translate("Back")},
  }};
  ImGuiFullscreen::SetFooterText(items);
}

} // namespace

void DrawCheatList()
{
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Border, two paddings and the text line: 2 + 20 + 26 = 48 layout units. At a scale of 1 on a
  // 1080 pixel high display the list below gets 1080 - 48 - 36 = 996 pixels.
  const float heading_height = LayoutScale(2.0f) + 2.0f * LayoutScale(10.0f) + LayoutScale(26.0f);

  if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImVec2(display.x, heading_height),
                                             "cheat_list_heading", ImGuiFullscreen::ColorPrimary))
  {
    ImGuiFullscreen::BeginNavBar(15.0f, 10.0f);
    if (ImGuiFullscreen::NavButton(ICON_FA_BACKWARD, true, true, -1.0f, 26.0f, ImGuiFullscreen::g_large_font))
      ReturnToPreviousWindow();
    ImGuiFullscreen::NavTitle(std::string(Translate("Cheat List")).c_str(), 26.0f, ImGuiFullscreen::g_large_font);
    ImGuiFullscreen::EndNavBar();
  }
  // Called whether or not the begin returned true, as with ImGui's own window pair; the same goes
  // for the list window below.
  ImGuiFullscreen::EndFullscreenWindow();

  if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, heading_height),
                                             ImVec2(display.x, display.y - heading_height - LayoutScale(36.0f)),
                                             "cheat_list", ImGuiFullscreen::ColorBackground))
  {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    // Back counts only while the list itself holds the navigation focus, so a press meant for
    // another window on top does not leave the list too.
    if (context.NavWindow == ImGui::GetCurrentWindow() && ImGuiFullscreen::WantsToCloseMenu())
      ReturnToPreviousWindow();

    ImGuiFullscreen::ApplyPendingFocusReset();
    ImGuiFullscreen::BeginMenuButtons(0, 0.0f, 15.0f, 10.0f, 50.0f);

    // Fetched anew for each frame. A change posted by a row runs after the frame, so the new value
    // appears with the next fetch and the entries being drawn stay as they are.
    const std::vector<System::MAMECheatListEntry> cheats = System::GetMAMECheatList();
    if (cheats.empty())
    {
      ImGuiFullscreen::ActiveButton(std::string(Translate("No MAME cheats are available for this arcade set.")).c_str(),
                                    nullptr, false, false, ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY,
                                    ImGuiFullscreen::g_large_font);
    }
    for (const System::MAMECheatListEntry& cheat : cheats)
      DrawCheatRow(cheat);

    ImGuiFullscreen::EndMenuButtons();
  }
  ImGuiFullscreen::EndFullscreenWindow();

  SetCheatListFooterText();
}

} // namespace FullscreenUI
