// The landing page and the exit menu of the fullscreen interface, its entry into the game list, the
// resume of the last session, and the one path by which it boots a set.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/achievements/achievements.h"
#include "core/achievements/achievements_client.h"
#include "core/achievements/achievements_private.h"
#include "core/arcade_database.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_legends.h"
#include "util/imgui_fullscreen_private.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/settings_interface.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <cfloat>
#include <ctime>

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

namespace {

// One of these takes the landing page's back key and keys for itself.
bool IsLandingOverlayOpen()
{
  // A binding type other than Unknown means that a capture is running and its prompt is up.
  return s_state.save_state_list_open || s_state.about_window_open ||
         s_state.input_binding_type != InputBindingInfo::Type::Unknown || ImGuiFullscreen::IsAnyDialogOpen();
}

void SwitchMainWindow(MainWindowType window)
{
  s_state.current_main_window = window;
  // The reset is only queued here. The window drawn next carries it out in ApplyPendingFocusReset,
  // so the focus does not stay with a tile of the window just left.
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
}

bool Tile(const char* image, std::string_view title, std::string_view description)
{
  // True in the frame the tile is chosen. The translated strings are temporaries that last just
  // for this call.
  return ImGuiFullscreen::HorizontalMenuItem(ImGuiFullscreen::GetCachedTexture(image), TranslateString(title).c_str(),
                                             TranslateString(description).c_str());
}

bool IsPressed(ImGuiManager::Key gamepad, ImGuiManager::Key key)
{
  // Asks for no repeats, so a held key cannot toggle fullscreen over and over.
  return ImGuiManager::IsKeyPressed(gamepad, false) || ImGuiManager::IsKeyPressed(key, false);
}

// First match wins: one press acts once.
void HandleLandingKeys()
{
  using ImGuiManager::Key;
  // Each key below would otherwise act behind the open overlay, for instance resuming a session
  // while the user is reading the about window.
  if (IsLandingOverlayOpen())
    return;
  if (IsPressed(Key::GamepadStart, Key::F1))
    s_state.about_window_open = true;
  else if (IsPressed(Key::GamepadFaceLeft, Key::F3))
    ResumeLastSession();
  else if (IsPressed(Key::GamepadFaceUp, Key::F11))
    DoToggleFullscreen();
}

void SetLandingFooterText()
{
  const bool gamepad = ImGuiFullscreen::IsGamepadNavigation();
  const std::array<ImGuiFullscreen::FooterItem, 6> items = {{
    {gamepad ? ICON_PF_START : ICON_PF_F1, Translate("About")},
    {gamepad ? ICON_PF_BUTTON_Y : ICON_PF_F3, Translate("Resume Last Session")},
    {gamepad ? ICON_PF_BUTTON_X : ICON_PF_F11, Translate("Toggle Fullscreen")},
    {gamepad ? ICON_PF_DPAD_LEFT_RIGHT : ICON_PF_ARROWS_LEFT_RIGHT, Translate("Navigate")},
    {gamepad ? ICON_PF_BUTTON_A : ICON_PF_ENTER, Translate("Select")},
    {gamepad ? ICON_PF_BUTTON_B : ICON_PF_ESC, Translate("Exit")},
  }};
  ImGuiFullscreen::SetFooterText(items);
}

// Under the achievements lock: the user's name right-aligned before the clock, the badge before it.
void DrawLoggedInUser(ImDrawList* draw_list, ImFont* font, float right, float top, float margin, float badge_size,
                      ImU32 color)
{
  // Held to the end of the function, because the user record and the name inside it belong to the
  // client and are read until the name is drawn.
  const auto lock = Achievements::GetLock();
  RCClient::Client* const client = Achievements::s_state.client;
  const RCClient::User* const user = client ? RCClient::GetUserInfo(client) : nullptr;
  // With no client, no user or an empty name the heading shows neither name nor badge.
  if (!user || !user->display_name || !*user->display_name)
    return;

  const ImVec2 name_size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, user->display_name);
  // Laid out from right to left. With the clock at 1800, a margin of 15 and a name 100 wide, the
  // name starts at 1685; a badge of 26 then spans 1644 to 1670.
  const ImVec2 name_pos(right - margin - name_size.x, top);
  draw_list->AddText(font, font->FontSize, name_pos, color, user->display_name);

  const std::string badge_path = Achievements::GetLoggedInUserBadgePath();
  if (badge_path.empty())
    return;
  // Does not wait for the image: while there is no texture the name stands alone, and the badge
  // joins it in a later frame.
  if (GPUTexture* const badge = ImGuiFullscreen::GetCachedTextureAsync(badge_path))
  {
    const float badge_right = name_pos.x - margin;
    draw_list->AddImage(static_cast<ImTextureID>(badge), ImVec2(badge_right - badge_size, top),
                        ImVec2(badge_right, top + badge_size));
  }
}

} // namespace

// Shared by the landing page and the exit menu. Both outputs are set before the heading window is
// begun, so the caller has a valid menu area even if that window is not drawn.
void DrawLandingHeading(ImVec2* menu_pos, ImVec2* menu_size)
{
  using ImGuiFullscreen::LayoutScale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float margin = LayoutScale(15.0f);
  const float top = LayoutScale(10.0f);
  const float icon_size = LayoutScale(26.0f);
  // At a scale of 1 this is 2 + 2 * 10 + 26 = 48. The menu then starts at 48 and, on a 1080 pixel
  // high display, is 1080 - 48 - 36 = 996 high.
  const float height = LayoutScale(2.0f) + 2.0f * top + icon_size;
  *menu_pos = ImVec2(0.0f, height);
  *menu_size = ImVec2(display.x, display.y - height - LayoutScale(36.0f));
  ImGuiFullscreen::SetHeadingBottom(height);

  if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImVec2(display.x, height), "landing_heading",
                                             ImGuiFullscreen::ColorPrimary))
  {
    ImFont* const font = ImGuiFullscreen::g_large_font;
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGuiFullscreen::ColorPrimaryText);
    ImDrawList* const draw_list = ImGui::GetWindowDrawList();
    // GetColorU32 multiplies in the style's alpha. Text added straight to the draw list does not
    // get that by itself, so this colour is what makes it fade with the window.
    const ImU32 color = ImGui::GetColorU32(ImGuiCol_Text);

    // The texture may be absent. The name beside it keeps its place either way, at 15 + 26 + 15 =
    // 56 from the left at a scale of 1.
    if (s_state.app_icon_texture)
    {
      draw_list->AddImage(static_cast<ImTextureID>(s_state.app_icon_texture.get()), ImVec2(margin, top),
                          ImVec2(margin + icon_size, top + icon_size));
    }
    ImFont* const branding = ImGuiManager::GetBrandingFont();
    if (branding && (color & IM_COL32_A_MASK) != 0)
    {
      // Centred on the icon's height: a 20 pixel font beside a 26 pixel icon starts 3 pixels lower
      // than the icon.
      draw_list->AddText(branding, branding->FontSize,
                         ImVec2(margin + icon_size + margin, top + (icon_size - branding->FontSize) * 0.5f), color,
                         "Vorlax");
    }

    // The box is as wide as "00:00" whatever the digits, so the user name beside it stays put.
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    // Fills the caller's own struct, unlike localtime, whose shared static result another thread
    // could overwrite.
    localtime_r(&now, &local);
    // The pattern is translatable, so a language can choose its own clock format; the default
    // gives "07:05" for five past seven.
    const std::string clock = fmt::format(fmt::runtime(Translate("{:%H:%M}")), local);
    const float clock_width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, "00:00").x;
    const float clock_left = display.x - margin - clock_width;
    draw_list->AddText(font, font->FontSize, ImVec2(clock_left, top), color, clock.c_str(),
                       clock.c_str() + clock.size());

    // The clock's left edge is passed as the right limit, from which the name and badge are placed
    // leftwards.
    DrawLoggedInUser(draw_list, font, clock_left, top, margin, icon_size, color);

    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  ImGuiFullscreen::EndFullscreenWindow();
}

void DrawLandingWindow()
{
  ImVec2 menu_pos, menu_size;
  DrawLandingHeading(&menu_pos, &menu_size);

  ImGui::PushStyleColor(ImGuiCol_Text, ImGuiFullscreen::ColorSecondaryText);
  // The 4 is the number of tiles drawn below, as the 3 in the exit menu is of its own. Adding or
  // removing a tile means changing the count with it.
  if (ImGuiFullscreen::BeginHorizontalMenu("landing_window", menu_pos, menu_size, 4))
  {
    ImGuiFullscreen::ApplyPendingFocusReset();
    if (Tile("fullscreenui/address-book-new.png", "Game List",
             "Browse and launch recognized arcade sets from your library."))
    {
      SwitchToGameList();
    }
    if (Tile("fullscreenui/start-file.png", "Resume Last Session", "Continue the most recent arcade save state."))
      ResumeLastSession();
    if (Tile("fullscreenui/applications-system.png", "Settings", "Changes settings for the application."))
      SwitchToSettings();
    // Back leads to the exit menu and does not quit at once. The overlay test stands first, so
    // while an overlay is open the landing page does not even ask for the back press, which is the
    // overlay's to take.
    if (Tile("fullscreenui/exit.png", "Exit", "Return to desktop mode, or exit the application.") ||
        (!IsLandingOverlayOpen() && ImGuiFullscreen::WantsToCloseMenu()))
    {
      SwitchMainWindow(MainWindowType::Exit);
    }
  }
  // Called on both paths, whether or not the menu began, and before the text colour pushed outside
  // it is popped.
  ImGuiFullscreen::EndHorizontalMenu();
  ImGui::PopStyleColor();

  HandleLandingKeys();
  SetLandingFooterText();
}

void DrawExitWindow()
{
  ImVec2 menu_pos, menu_size;
  DrawLandingHeading(&menu_pos, &menu_size);

  ImGui::PushStyleColor(ImGuiCol_Text, ImGuiFullscreen::ColorSecondaryText);
  if (ImGuiFullscreen::BeginHorizontalMenu("exit_window", menu_pos, menu_size, 3))
  {
    ImGuiFullscreen::ApplyPendingFocusReset();
    // Back undoes the way in: pressed on the landing page it opens this menu, pressed here it
    // returns to the landing page.
    if (Tile("fullscreenui/back-icon.png", "Back", "Return to the previous menu.") ||
        ImGuiFullscreen::WantsToCloseMenu())
    {
      SwitchMainWindow(MainWindowType::Landing);
    }
    if (Tile("fullscreenui/exit.png", "Exit Vorlax",
             "Completely exits the application, returning you to your desktop."))
    {
      DoRequestExit();
    }
    if (Tile("fullscreenui/desktop-mode.png", "Desktop Mode",
             "Exits Big Picture mode, returning to the desktop interface."))
    {
      DoDesktopMode();
    }
  }
  ImGuiFullscreen::EndHorizontalMenu();
  ImGui::PopStyleColor();

  SetHorizontalSelectionFooterText(ImGuiFullscreen::g_footer_text, true);
}

void SwitchToGameList()
{
  s_state.current_main_window = MainWindowType::GameList;
  // A negative setting is raised to 0 before the cast; -1 would otherwise become 4294967295 as an
  // unsigned view number.
  s_state.game_list_view =
    static_cast<u32>(std::max<s32>(0, Host::GetBaseIntSettingValue("Main", "DefaultFullscreenUIGameView", 0)));
  {
    // Covers both the fetch of the base layer and the reading through it. The layer can be null,
    // in which case the directories are not read.
    const auto lock = Host::GetSettingsLock();
    if (const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
      GetGameListDirectories(*base);
  }
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
}

// Turns a state into a bootable path by way of the serial stored in it, which the arcade library
// looks up. The result is empty when no library is hooked in, the state's information cannot be
// read or it holds no serial, so callers must expect an empty path.
std::string GetGamePathForSaveState(const std::string& state_path)
{
  const ArcadeHooks& hooks = GetArcadeHooks();
  if (!hooks.get_library_path_for_serial)
    return {};
  const std::optional<ExtendedSaveStateInfo> info = System::GetExtendedSaveStateInfo(state_path.c_str());
  if (!info || info->serial.empty())
    return {};
  return hooks.get_library_path_for_serial(info->serial);
}

// Boots nothing itself. It opens the save state list in its resuming mode with the latest resume
// state as the entry, and the boot follows from there.
void ResumeLastSession()
{
  std::string path = System::GetMostRecentResumeSaveStatePath();
  if (path.empty())
  {
    ImGuiFullscreen::ShowToast({}, TranslateString("No resume save state found."), 10.0f);
    return;
  }

  SaveStateListEntry entry;
  // Returns before the list is touched, so a state that cannot be read leaves everything as it
  // was.
  if (!InitializeSaveStateListEntry(&entry, path, -1, false))
    return;

  // Arcade saves record no media path: the prompt boots the library's file of the state's set.
  std::string game_path = GetGamePathForSaveState(path);
  // Closing comes before the fields are filled, so that it cannot undo them and an earlier list's
  // entries do not mix with the new one.
  CloseSaveStateList();
  s_state.save_state_list_entries.push_back(std::move(entry));
  s_state.save_state_list_game_path = std::move(game_path);
  s_state.save_state_list_loading = true;
  // From the next check on this counts as a landing overlay, which keeps the landing page's keys
  // and back press from acting underneath.
  s_state.save_state_list_open = true;
  s_state.save_state_list_resuming = true;
}

void DoStartPath(std::string path, std::string state_path, std::string arcade_game)
{
  // A request made while a machine is running or paused is dropped without a message; this path
  // does not replace a running game.
  if (System::IsRunning() || System::IsPaused())
    return;
  // Only a plain boot needs a file the arcade database recognises. With a save state the test is
  // skipped, so the path may then be empty or unknown.
  if (state_path.empty() && !ArcadeDatabase::GetGameForPath(path))
  {
    ImGuiFullscreen::ShowToast({}, TranslateString("The selected file is not a recognized Vorlax set."), 10.0f);
    return;
  }

  SystemBootParameters params;
  params.filename = std::move(path);
  params.arcade_game_id = std::move(arcade_game);
  params.save_state = std::move(state_path);
  params.public_launch = true;

  // The parameters are moved into the task, which outlives this call. Boot errors therefore cannot
  // be returned to the caller and are reported from inside the task.
  Host::RunOnEmuThread([params = std::move(params)]() {
    // Checked again because time has passed since the first test: if two starts were queued in
    // quick succession, the second finds the first one's machine and stops here.
    if (System::IsRunning() || System::IsPaused())
      return;
    Error error;
    if (!System::BootSystem(params, &error))
    {
      // The translated pattern takes the error description in its one placeholder, giving for
      // example "Failed to boot system: file not found".
      Host::ReportErrorAsync(
        Host::LookupTranslationString("System", "Error"),
        fmt::format(fmt::runtime(Host::LookupTranslationString("System", "Failed to boot system: {}")),
                    error.GetDescription()));
    }
  });
}

} // namespace FullscreenUI
