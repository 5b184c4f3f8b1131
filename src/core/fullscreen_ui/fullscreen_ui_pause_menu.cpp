// The pause menu of the fullscreen interface: the running set's header, its three pages of actions,
// and the actions it shares with hotkeys (achievements windows, fast forward, shutdown).
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/achievements/achievements.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include "common/timer.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cfloat>
#include <ctime>

using FullscreenUI::Internal::s_state;
using ImGuiFullscreen::LayoutScale;

namespace FullscreenUI {

namespace {

// A paused machine counts as active. That matters here because the menu is normally used while the
// machine is paused, and the posted actions below use the same test.
bool IsMachineActive()
{
  return System::IsRunning() || System::IsPaused();
}

void QueueViewChanged()
{
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
}

// Changes the page through the shared state only. DrawPauseMenu has already read its copy for the
// current frame, so the new page appears in the next one.
void SwitchToPauseSubmenu(PauseSubmenuType submenu)
{
  // Back on the main page, the focus is on the row that opened the page.
  const bool main_page = (submenu == PauseSubmenuType::None);
  // Must run while the row that was pressed still has the focus; the PopupClosed reset on the way
  // back depends on what is remembered here.
  if (!main_page)
    ImGuiFullscreen::RememberFocusedRow();
  s_state.current_main_window = MainWindowType::PauseMenu;
  s_state.current_pause_submenu = static_cast<u32>(submenu);
  ImGuiFullscreen::QueueResetFocus(main_page ? ImGuiFullscreen::FocusResetType::PopupClosed :
                                               ImGuiFullscreen::FocusResetType::ViewChanged);
}

// One row of the menu; true in the frame it is pressed.
bool Row(const char* icon, std::string_view text, bool enabled = true)
{
  // The temporary label lives until the call returns, so handing out its c_str() is valid.
  return ImGuiFullscreen::ActiveButton(IconText(icon, text).c_str(), nullptr, false, enabled,
                                       ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY,
                                       ImGuiFullscreen::g_large_font);
}

// A row that opens a list or window over the menu: the focus comes back to it.
bool RowOpeningView(const char* icon, std::string_view text, bool enabled)
{
  const bool pressed = Row(icon, text, enabled);
  // Done before returning, because the caller changes the window as soon as it sees true.
  if (pressed)
    ImGuiFullscreen::RememberFocusedRow();
  return pressed;
}

void DrawText(ImDrawList* draw_list, ImFont* font, const ImVec2& pos, const std::string& text, float wrap = 0.0f)
{
  ImGuiFullscreen::DrawShadowedText(draw_list, font, pos, ImGui::ColorConvertFloat4ToU32(ImGuiFullscreen::ColorSecondaryText),
                                    text.c_str(), text.c_str() + text.size(), wrap);
}

// Measures with the same font size and wrap that DrawText draws with, so right-aligned positions
// match the result. A wrap of 0 means a single unwrapped line.
float TextWidth(ImFont* font, const std::string& text, float wrap = 0.0f)
{
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap, text.c_str(), text.c_str() + text.size()).x;
}

// The file name of the running path: after the last '/' or '\', the whole path without either.
std::string_view FileNameOfPath(std::string_view path)
{
  // "C:\sets\abc.zip" gives "abc.zip", and a path ending in a separator gives an empty name. The
  // result is a view into the argument, valid only as long as the path is.
  const size_t pos = path.find_last_of("/\\");
  return (pos == std::string_view::npos) ? path : path.substr(pos + 1);
}

// Fits the cover into the box without distorting it and centres it along the side with room left.
// Tries the hook's cover first, then the fallback texture, and draws nothing when neither exists.
void DrawCover(ImDrawList* draw_list, const ImVec2& box_min, const ImVec2& box_size)
{
  GPUTexture* texture = nullptr;
  if (const auto& hooks = GetArcadeHooks(); hooks.get_cover_for_path)
    texture = hooks.get_cover_for_path(System::GetGamePath());
  if (!texture)
    texture = s_state.fallback_cover_texture.get();
  // A height of 0 would make the aspect ratio below a division by zero.
  if (!texture || texture->GetHeight() == 0)
    return;

  const float aspect = static_cast<float>(texture->GetWidth()) / static_cast<float>(texture->GetHeight());
  ImVec2 pos = box_min;
  ImVec2 size = box_size;
  // The box is wider than the cover, so the height is the limit. A 300x400 cover (aspect 0.75) in
  // a 60x60 box becomes 45x60, moved right by 7.5. A 400x300 cover takes the other branch and
  // becomes 60x45, moved down by 7.5.
  if (box_size.x / box_size.y > aspect)
  {
    size.x = aspect * box_size.y;
    pos.x += (box_size.x - size.x) * 0.5f;
  }
  else
  {
    size.y = box_size.x / aspect;
    pos.y += (box_size.y - size.y) * 0.5f;
  }
  draw_list->AddImage(static_cast<ImTextureID>(texture), pos, ImVec2(pos.x + size.x, pos.y + size.y), ImVec2(0, 0),
                      ImVec2(1, 1), IM_COL32_WHITE);
}

void DrawPauseMenuHeader()
{
  // The background list is drawn behind all ImGui windows, so the menu rows stay on top of the
  // backdrop and these texts.
  ImDrawList* const draw_list = ImGui::GetBackgroundDrawList();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImFont* const large = ImGuiFullscreen::g_large_font;
  ImFont* const medium = ImGuiFullscreen::g_medium_font;

  ImVec4 backdrop = ImGuiFullscreen::ColorBackground;
  backdrop.w = 200.0f / 255.0f;
  draw_list->AddRectFilled(ImVec2(0.0f, 0.0f), display, ImGui::ColorConvertFloat4ToU32(backdrop));

  const std::string& serial = System::GetGameSerial();
  // The format is a translation known only at run time, hence fmt::runtime. Serial "ABC" with path
  // "/sets/abc.zip" reads "ABC - abc.zip"; without a serial only the file name remains.
  std::string subtitle = serial.empty() ? std::string() : fmt::format(fmt::runtime(Translate("{} - ")), serial);
  subtitle += FileNameOfPath(System::GetGamePath());
  const std::string& title = System::GetGameTitle();

  const float title_width = TextWidth(large, title);
  const float subtitle_width = TextWidth(medium, subtitle);
  // Texts end 90 units from the right edge. The cover box starts at 70 and is 60 wide, which
  // leaves a gap of 20 before it and a margin of 10 after it.
  ImVec2 title_pos(display.x - LayoutScale(90.0f) - title_width, display.y - LayoutScale(36.0f) - LayoutScale(70.0f));
  ImVec2 subtitle_pos(display.x - LayoutScale(90.0f) - subtitle_width, title_pos.y + large->FontSize + LayoutScale(4.0f));

  // Extra height taken by the rich presence text; it stays 0 without one, and the title, subtitle
  // and cover then keep their base positions.
  float rp_height = 0.0f;
  {
    // The lock covers both the active check and the copy of the text, and the block releases it
    // before the rest of the header is drawn.
    const auto lock = Achievements::GetLock();
    const std::string rich_presence = Achievements::IsActive() ? Achievements::GetRichPresenceString() : std::string();
    if (!rich_presence.empty())
    {
      const float wrap = LayoutScale(350.0f);
      const ImVec2 size = medium->CalcTextSizeA(medium->FontSize, FLT_MAX, wrap, rich_presence.c_str(),
                                                rich_presence.c_str() + rich_presence.size());
      // Everything above moves up by the lines beyond the first plus a gap of 2. At scale 1, three
      // lines of a 20-unit font measure 60, so the shift is 60 - 20 + 2 = 42.
      rp_height = size.y - medium->FontSize + LayoutScale(2.0f);
      // Uses the subtitle position before it is raised, so the shift is subtracted here; the text
      // ends up directly below the raised subtitle.
      DrawText(draw_list, medium,
               ImVec2(display.x - LayoutScale(90.0f) - size.x,
                      subtitle_pos.y + medium->FontSize + LayoutScale(4.0f) - rp_height),
               rich_presence, wrap);
      title_pos.y -= rp_height;
      subtitle_pos.y -= rp_height;
    }
  }

  DrawText(draw_list, large, title_pos, title);
  DrawText(draw_list, medium, subtitle_pos, subtitle);

  // The box grows by the same amount as it moves up, so its bottom edge stays in place while its
  // top follows the title.
  DrawCover(draw_list,
            ImVec2(display.x - LayoutScale(70.0f), display.y - LayoutScale(36.0f) - LayoutScale(70.0f) - rp_height),
            ImVec2(LayoutScale(60.0f), LayoutScale(60.0f) + rp_height));

  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  const std::string clock = fmt::format("{:%X}", local);
  const ImVec2 clock_pos(display.x - LayoutScale(10.0f) - TextWidth(large, clock), LayoutScale(10.0f));
  DrawText(draw_list, large, clock_pos, clock);

  const ArcadeHooks& hooks = GetArcadeHooks();
  // Play times belong to a serial and need the hook to format them; without either, both lines are
  // left out.
  if (!serial.empty() && hooks.format_timespan)
  {
    const u64 session = System::GetSessionPlayedSeconds();
    // Adds the running session to the cached time: 3600 cached and 120 played now show as 3720
    // seconds. Without the cache hook, the total is just the session.
    const u64 total = (hooks.get_cached_played_time ? hooks.get_cached_played_time(serial) : 0) + session;
    const std::string session_text = fmt::format(fmt::runtime(Translate("Session: {}")),
                                                 hooks.format_timespan(static_cast<s64>(session), true));
    const std::string total_text = fmt::format(fmt::runtime(Translate("All Time: {}")),
                                               hooks.format_timespan(static_cast<s64>(total), true));
    const float session_y = clock_pos.y + large->FontSize + LayoutScale(4.0f);
    DrawText(draw_list, medium, ImVec2(display.x - LayoutScale(10.0f) - TextWidth(medium, session_text), session_y),
             session_text);
    DrawText(draw_list, medium,
             ImVec2(display.x - LayoutScale(10.0f) - TextWidth(medium, total_text),
                    session_y + medium->FontSize + LayoutScale(4.0f)),
             total_text);
  }
}

// Draws ten rows whatever the state: `has_game` disables rows instead of hiding them, which keeps
// the count in ROW_COUNTS true.
void DrawMainPage(bool has_game)
{
  if (Row(ICON_FA_PLAY, "Resume Arcade Set") || ImGuiFullscreen::WantsToCloseMenu())
    ClosePauseMenu();
  // Applies to the item submitted last, so it has to follow the Resume row directly.
  ImGui::SetItemDefaultFocus();

  if (Row(ICON_FA_FAST_FORWARD, "Toggle Fast Forward"))
  {
    ClosePauseMenu();
    DoToggleFastForward();
  }
  // The main window is cleared only when the list really opened; with nothing to show, the pause
  // menu stays.
  if (RowOpeningView(ICON_FA_UNDO, "Load State", has_game) && OpenSaveStateList(true))
    s_state.current_main_window = MainWindowType::None;
  if (RowOpeningView(ICON_FA_DOWNLOAD, "Save State", has_game) && OpenSaveStateList(false))
    s_state.current_main_window = MainWindowType::None;
  if (RowOpeningView(ICON_FA_MAGIC, "Cheat List", has_game && !Achievements::IsHardcoreModeActive()) &&
      IsMachineActive() &&
      !Achievements::IsHardcoreModeActive())
  {
    s_state.current_main_window = MainWindowType::CheatList;
    QueueViewChanged();
  }
  if (Row(ICON_FA_WRENCH, "Set Properties", has_game))
    SwitchToGameSettings(System::GetGameSerial(), System::GetGamePath());
  if (Row(ICON_FA_TROPHY, "Achievements", Achievements::HasAchievements() || Achievements::HasLeaderboards()))
  {
    // The extra page is only worth showing when there are leaderboards to choose; otherwise the
    // achievements window opens at once.
    if (Achievements::HasLeaderboards())
      SwitchToPauseSubmenu(PauseSubmenuType::Achievements);
    else
      OpenAchievementsWindow();
  }
  if (Row(ICON_FA_CAMERA, "Save Screenshot"))
  {
    System::SaveScreenshot(nullptr, g_settings.display_screenshot_mode, g_settings.display_screenshot_format,
                           g_settings.display_screenshot_quality, true);
    ClosePauseMenu();
  }
  if (Row(ICON_FA_SLIDERS_H, "Settings"))
    SwitchToSettings();
  if (Row(ICON_FA_POWER_OFF, "Power Off Arcade Set"))
  {
    // The exit page offers a reset and a saving power off. Without a game it is skipped, and the
    // machine is shut down with no state saved.
    if (has_game)
      SwitchToPauseSubmenu(PauseSubmenuType::Exit);
    else
      RequestShutdown(false);
  }
}

// The first row of the other pages, which the back key presses too.
void BackToMainPageRow()
{
  if (Row(ICON_FA_BACKWARD, "Back To Pause Menu") || ImGuiFullscreen::WantsToCloseMenu())
    SwitchToPauseSubmenu(PauseSubmenuType::None);
}

void DrawExitPage()
{
  BackToMainPageRow();
  if (Row(ICON_FA_SYNC, "Reset Arcade Set"))
  {
    ClosePauseMenu();
    // The reset is posted, so the machine may be gone when it runs; the check therefore belongs
    // inside the lambda.
    Host::RunOnEmuThread([]() {
      if (IsMachineActive())
        System::ResetSystem();
    });
  }
  if (Row(ICON_FA_SAVE, "Power Off And Save State"))
  {
    // When states are unsupported, the machine is left running and a toast explains why, so
    // nothing is lost unsaved.
    if (System::AreSaveStatesSupported())
      RequestShutdown(true);
    else
      ImGuiFullscreen::ShowToast({}, SAVE_STATES_NOT_SUPPORTED_MESSAGE, 10.0f);
  }
  if (Row(ICON_FA_POWER_OFF, "Power Off Without Saving"))
    RequestShutdown(false);
  // Gives the default focus to "Power Off Without Saving", the row just drawn, not to the back row
  // at the top.
  ImGui::SetItemDefaultFocus();
  if (Row(ICON_FA_POWER_OFF, "Exit Vorlax"))
    DoRequestExit();
}

void DrawAchievementsPage()
{
  BackToMainPageRow();
  if (Row(ICON_FA_TROPHY, "Achievements"))
    OpenAchievementsWindow();
  ImGui::SetItemDefaultFocus();
  if (Row(ICON_FA_STOPWATCH, "Leaderboards"))
    OpenLeaderboardsWindow();
}

// The back key returns to the game from the main page, to the main page from the others.
void SetPauseMenuFooterText(bool main_page)
{
  // Chosen anew for each frame's footer, so the button icons follow a switch between gamepad and
  // keyboard.
  const bool gamepad = ImGuiFullscreen::IsGamepadNavigation();
  const std::array<ImGuiFullscreen::FooterItem, 3> items = {{
    {gamepad ? ICON_PF_DPAD_UP_DOWN : ICON_PF_ARROWS_UP_DOWN, Translate("Change Selection")},
    {gamepad ? ICON_PF_BUTTON_A : ICON_PF_ENTER, Translate("Select")},
    {gamepad ? ICON_PF_BUTTON_B : ICON_PF_ESC, Translate(main_page ? "Return To Game" : "Back")},
  }};
  ImGuiFullscreen::SetFooterText(items);
}

// Both windows open the same way; the list is not opened when the game has none.
struct AchievementsWindowKind
{
  // Both messages are kept in English and translated only when shown.
  const char* disabled_message;
  const char* none_message;
  bool (*has)();
  // Called only after `has` returned true; a false result is reported with the same message as
  // having none.
  bool (*prepare)();
  MainWindowType window;
};

// Shared path for the pause menu rows and callers outside the menu. Each check returns before the
// window state is touched, so a refused request leaves the current window as it was.
void OpenAchievementsWindowKind(const AchievementsWindowKind& kind)
{
  // Checked before Initialize, so the message goes to the on-screen display and not to an
  // interface toast.
  if (!Achievements::IsActive())
  {
    ImGuiManager::ShowKeyedOSDMessage("achievements_disabled", Translate(kind.disabled_message), 5.0f);
    return;
  }
  // The machine is tested first, so the interface is not initialized for a request that cannot be
  // met.
  if (!IsMachineActive() || !Initialize())
    return;

  if (!kind.has() || !kind.prepare())
  {
    ImGuiFullscreen::ShowToast({}, std::string(Translate(kind.none_message)), 10.0f);
    return;
  }
  // Coming from the pause menu, the pause is already in place. From anywhere else it has to be set
  // up here, before the window changes.
  if (s_state.current_main_window != MainWindowType::PauseMenu)
  {
    PauseForMenuOpen(false);
    ForceKeyboardNavigation();
  }
  s_state.current_main_window = kind.window;
  QueueViewChanged();
  if (System::IsPaused())
    FixStateIfPaused();
}

} // namespace

// Draws the header first, then the rows of one page, then the overlays and the footer.
void DrawPauseMenu()
{
  DrawPauseMenuHeader();

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // One copy serves the whole frame: a row that switches the page changes only the shared state,
  // so the row count, wrapping and footer still match the rows drawn.
  const PauseSubmenuType submenu = static_cast<PauseSubmenuType>(s_state.current_pause_submenu);
  // Indexed by PauseSubmenuType: main, exit, achievements. Adding or removing a row on a page
  // means changing its number here.
  static constexpr std::array<int, 3> ROW_COUNTS = {10, 5, 3};
  const bool has_game = IsMachineActive() && !System::GetGameSerial().empty();

  // Fully transparent, since the header has already painted the backdrop over the whole display.
  if (ImGuiFullscreen::BeginFullscreenWindow(
        ImVec2(0.0f, display.y - LayoutScale(36.0f) - LayoutScale(720.0f)), LayoutScale(500.0f, 720.0f), "pause_menu",
        ImVec4(0.0f, 0.0f, 0.0f, 0.0f), 0.0f, ImVec2(10.0f, 10.0f), ImGuiWindowFlags_NoBackground))
  {
    ImGuiFullscreen::ApplyPendingFocusReset();
    // The remainder keeps the index inside the array even for an unknown page value, which the
    // switch below draws as the main page.
    ImGuiFullscreen::BeginMenuButtons(ROW_COUNTS[static_cast<u32>(submenu) % ROW_COUNTS.size()], 1.0f, 15.0f, 10.0f,
                                      26.0f);
    switch (submenu)
    {
      case PauseSubmenuType::Exit:
        DrawExitPage();
        break;
      case PauseSubmenuType::Achievements:
        DrawAchievementsPage();
        break;
      default:
        DrawMainPage(has_game);
        break;
    }
    ImGuiFullscreen::EndMenuButtons();

    // Has to come before the window is ended, while it is still ImGui's current window. Only the
    // main page wraps from its last row to its first.
    if (submenu == PauseSubmenuType::None)
      ImGui::NavMoveRequestTryWrapping(ImGui::GetCurrentWindow(), ImGuiNavMoveFlags_LoopY);
  }
  // Called whatever Begin returned, unlike EndMenuButtons, which pairs with a call inside the
  // block.
  ImGuiFullscreen::EndFullscreenWindow();

  Achievements::DrawPauseMenuOverlays();
  SetPauseMenuFooterText(submenu == PauseSubmenuType::None);
}

bool OpenAchievementsWindow()
{
  static constexpr AchievementsWindowKind kind = {"Achievements are not enabled.", "This game has no achievements.",
                                                  &Achievements::HasAchievements, &Achievements::PrepareAchievementsWindow,
                                                  MainWindowType::Achievements};
  OpenAchievementsWindowKind(kind);
  // Read from the shared state, so it is also true when this window was already showing before the
  // call.
  return s_state.current_main_window == MainWindowType::Achievements;
}

bool OpenLeaderboardsWindow()
{
  static constexpr AchievementsWindowKind kind = {"Leaderboards are not enabled.", "This game has no leaderboards.",
                                                  &Achievements::HasLeaderboards, &Achievements::PrepareLeaderboardsWindow,
                                                  MainWindowType::Leaderboards};
  OpenAchievementsWindowKind(kind);
  return s_state.current_main_window == MainWindowType::Leaderboards;
}

void DoToggleFastForward()
{
  // The current setting is read when the posted call runs, not when the key is pressed, so two
  // quick toggles cancel out.
  Host::RunOnEmuThread([]() {
    if (IsMachineActive())
      System::SetFastForwardEnabled(!System::GetPacingInfo().fast_forward_enabled);
  });
}

void RequestShutdown(bool save_state)
{
  // `save_state` is captured by value because the lambda can run after this function has returned.
  // A second request that arrives once the machine is gone does nothing.
  Host::RunOnEmuThread([save_state]() {
    if (IsMachineActive())
      Host::RequestSystemShutdown(false, true, save_state);
  });
}

} // namespace FullscreenUI
