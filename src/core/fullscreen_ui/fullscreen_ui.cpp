// The fullscreen interface's spine: which window is shown, its start and end, the frame that draws
// it, pausing around the pause menu and cheat list, leaving windows and saving changed settings.
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/achievements/achievements.h"
#include "core/achievements/achievements_private.h"
#include "core/host.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/layered_settings_interface.h"
#include "common/log.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <utility>

LOG_CHANNEL(FullscreenUI);

namespace FullscreenUI::Internal {
UIState s_state;
} // namespace FullscreenUI::Internal

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

namespace {

ArcadeHooks s_arcade_hooks;

void QueueViewChanged()
{
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
}

void ReleaseIconTextures()
{
  s_state.app_icon_texture.reset();
  s_state.fallback_cover_texture.reset();
}

void DrawMainWindow()
{
  switch (s_state.current_main_window)
  {
    case MainWindowType::Landing:
      DrawLandingWindow();
      break;
    case MainWindowType::Exit:
      DrawExitWindow();
      break;
    case MainWindowType::GameList:
      DrawGameListWindow();
      break;
    case MainWindowType::Settings:
      DrawSettingsWindow();
      break;
    case MainWindowType::PauseMenu:
      DrawPauseMenu();
      break;
    case MainWindowType::CheatList:
      DrawCheatList();
      break;
    case MainWindowType::Achievements:
      Achievements::DrawAchievementsWindow();
      break;
    case MainWindowType::Leaderboards:
      Achievements::DrawLeaderboardsWindow();
      break;
    default:
      break;
  }
}

void ShowSettingsFileError(const char* message, const Error& error)
{
  ShowErrorDialog(
    fmt::format(fmt::runtime(Host::LookupTranslationString("FullscreenUI", message)), error.GetDescription()));
}

void CommitBaseSettings()
{
  if (!s_state.settings_changed)
    return;
  Host::CommitBaseSettingChanges();
  Host::RunOnEmuThread([]() { System::ApplySettings(false); });
  s_state.settings_changed = false;
}

void CommitGameSettings()
{
  if (!s_state.game_settings_changed)
    return;
  s_state.game_settings_changed = false;
  INISettingsInterface* sif = s_state.game_settings_interface.get();
  if (!sif)
    return;

  sif->RemoveEmptySections();
  Error error;
  if (!sif->IsEmpty())
  {
    if (!sif->Save(&error))
      ShowSettingsFileError("An error occurred while saving game settings:\n{}", error);
  }
  else if (FileSystem::FileExists(sif->GetPath().c_str()) && !FileSystem::DeleteFile(sif->GetPath().c_str(), &error))
  {
    ShowSettingsFileError("An error occurred while deleting empty game settings:\n{}", error);
  }

  // Applied whether or not the file could be written: the layer in memory holds the change.
  if (System::IsValid())
  {
    Host::RunOnEmuThread([]() {
      if (System::IsValid() && System::UpdateGameSettingsLayer())
        System::ApplySettings(false);
    });
  }
}

} // namespace

bool IsInitialized()
{
  return s_state.initialized.load(std::memory_order_acquire);
}

namespace {

bool IsAnyWindowOpen()
{
  return s_state.current_main_window != MainWindowType::None || s_state.save_state_list_open ||
         s_state.about_window_open || s_state.input_binding_type != InputBindingInfo::Type::Unknown ||
         ImGuiFullscreen::IsAnyDialogOpen();
}

// ImGui's keyboard capture is decided at the start of a frame from the frame before: it lets the keys
// go two frames after the last window was drawn.
constexpr u32 FRAMES_TO_RELEASE_KEYS = 2;

} // namespace

bool HasActiveWindow()
{
  return IsInitialized() && (IsAnyWindowOpen() || s_state.closing_frames > 0);
}

// Weak: the achievements tests bring a recording interface that initialises on demand.
__attribute__((weak)) bool Initialize()
{
  if (IsInitialized())
    return true;
  if (s_state.tried_to_initialize)
    return false;
  // Without a graphics device there is nothing to draw on, and nothing is tried: a start once the
  // device exists must not fail because of an earlier call (the achievements client asks any time).
  if (!ImGuiManager::HasContext())
    return false;

  {
    const auto lock = Host::GetSettingsLock();
    const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
    ImGuiFullscreen::SetTheme(base && base->GetBoolValue("Main", "UseLightFullscreenUITheme", false));
  }
  ImGuiFullscreen::UpdateLayoutScale();

  if (!ImGuiManager::AddFullscreenFontsIfMissing() || !ImGuiFullscreen::Initialize("images/placeholder.png"))
  {
    ERROR_LOG("The fullscreen interface could not start: its fonts or its placeholder image are missing.");
    ReleaseIconTextures();
    ImGuiFullscreen::Shutdown();
    s_state.tried_to_initialize = true;
    return false;
  }

  s_state.app_icon_texture = ImGuiFullscreen::LoadTexture("images/quib.png");
  s_state.fallback_cover_texture = ImGuiFullscreen::LoadTexture("images/quib.png");

  s_state.initialized.store(true, std::memory_order_release);
  s_state.hotkey_list_cache = InputManager::GetHotkeyList();
  // After a device change the interface goes on where the user was, also over a paused machine.
  if (std::exchange(s_state.kept_for_new_device, false))
  {
    if (!System::IsValid() && s_state.current_main_window == MainWindowType::None)
      s_state.current_main_window = MainWindowType::Landing;
    QueueViewChanged();
  }
  else
  {
    s_state.current_main_window = MainWindowType::None;
    s_state.current_pause_submenu = 0;
    s_state.pause_menu_was_open = false;
    s_state.was_paused_on_menu_open = false;
    s_state.about_window_open = false;
    if (!System::IsValid())
    {
      s_state.current_main_window = MainWindowType::Landing;
      QueueViewChanged();
    }
  }
  if (!System::IsRunning())
    Host::WakeEmuThreadEventLoop();

  ForceKeyboardNavigation();
  return true;
}

void Shutdown(bool keep_state)
{
  const bool keep = keep_state && IsInitialized();
  Achievements::ClearUIState();
  CancelInputBinding();
  s_state.input_binding_return_window = 0;
  // Its previews live on the device.
  CloseSaveStateList();

  s_state.game_list_cover_paths.clear();
  s_state.game_list_sorted_entries.clear();
  s_state.hotkey_list_cache.clear();
  // What the open window shows, for the new device.
  if (!keep)
  {
    s_state.game_list_search_text.clear();
    s_state.game_list_folders.clear();
    s_state.post_processing_stage_list.clear();
    s_state.graphics_adapter_list.clear();
  }

  ReleaseIconTextures();
  ImGuiFullscreen::Shutdown();

  s_state.initialized.store(false, std::memory_order_release);
  s_state.tried_to_initialize = false;
  s_state.closing_frames = 0;
  s_state.kept_for_new_device = keep;
}

void ReopenOnNewDevice()
{
  if (s_state.kept_for_new_device && !Initialize())
    ERROR_LOG("The fullscreen interface could not start again on the new graphics device.");
}

void Render()
{
  if (!IsInitialized())
    return;

  // Counted from the last frame a window was drawn in, also one that closed it.
  const bool window_drawn = IsAnyWindowOpen();
  ImGuiFullscreen::UploadPendingTextures();
  ImGuiFullscreen::TrimTextureCache();
  ImGuiFullscreen::BeginLayout();

  if (s_state.current_main_window == MainWindowType::None)
    Achievements::DrawGameOverlays();
  RestoreFocusAfterInputBinding();
  DrawMainWindow();
  if (s_state.save_state_list_open)
  {
    if (s_state.save_state_list_resuming)
      DrawResumeStatePrompt();
    else
      DrawSaveStateListWindow();
  }
  if (s_state.about_window_open)
    DrawAboutWindow();
  if (s_state.input_binding_type != InputBindingInfo::Type::Unknown)
    DrawInputBindingWindow();

  ImGuiFullscreen::EndLayout();

  if (window_drawn || IsAnyWindowOpen())
    s_state.closing_frames = FRAMES_TO_RELEASE_KEYS;
  else if (s_state.closing_frames > 0)
    s_state.closing_frames--;
  CommitBaseSettings();
  CommitGameSettings();
  // One back or cancel press is seen by one frame only.
  ImGuiFullscreen::ResetCloseMenuIfNeeded();
}

void ForceKeyboardNavigation()
{
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context)
    return;
  if (context->ActiveIdSource == ImGuiInputSource_Mouse)
    context->ActiveIdSource = ImGuiInputSource_Keyboard;
  if (context->NavInputSource == ImGuiInputSource_Mouse)
    context->NavInputSource = ImGuiInputSource_Keyboard;
  context->NavDisableHighlight = false;
  context->NavDisableMouseHover = true;
}

// --- System hooks ----------------------------------------------------------------------------------

void OnSystemStarted()
{
  if (!IsInitialized())
    return;
  s_state.current_main_window = MainWindowType::None;
  QueueViewChanged();
}

void OnSystemResumed()
{
  if (IsInitialized() && s_state.current_main_window == MainWindowType::PauseMenu)
    ClosePauseMenu();
}

void OnSystemDestroyed()
{
  if (!IsInitialized())
    return;
  s_state.pause_menu_was_open = false;
  s_state.was_paused_on_menu_open = false;
  s_state.current_pause_submenu = 0;
  s_state.current_main_window = MainWindowType::Landing;
  QueueViewChanged();
}

// --- Pausing and windows ---------------------------------------------------------------------------

void PauseForMenuOpen(bool set_pause_menu_open)
{
  // The key that opens the menu is still queued for ImGui, press and release: taken as it stands now,
  // it neither closes the new menu nor acts in it.
  ImGuiManager::ApplyQueuedInputAtOnce();
  s_state.was_paused_on_menu_open = System::IsPaused();
  if (!s_state.was_paused_on_menu_open)
    Host::RunOnEmuThread([]() { System::PauseSystem(true); });
  if (set_pause_menu_open)
    s_state.pause_menu_was_open = true;
}

void FixStateIfPaused()
{
  if (!System::IsPaused())
    return;
  ImGuiManager::ApplyQueuedInputAtOnce();
  Host::WakeEmuThreadEventLoop();
  Host::RunOnEmuThread([]() {
    if (!System::IsValid())
      return;
    // The second present refreshes the frame the first one began.
    System::InvalidateDisplay();
    System::InvalidateDisplay();
  });
}

void OpenPauseMenu()
{
  if (!System::IsValid())
    return;
  if (!Initialize() || s_state.current_main_window != MainWindowType::None)
    return;

  PauseForMenuOpen(true);
  s_state.current_main_window = MainWindowType::PauseMenu;
  s_state.current_pause_submenu = 0;
  QueueViewChanged();
  ForceKeyboardNavigation();
  FixStateIfPaused();
}

void OpenCheatMenu()
{
  if (!System::IsValid() || Achievements::IsHardcoreModeActive())
    return;
  if (!Initialize() || s_state.current_main_window != MainWindowType::None)
    return;

  PauseForMenuOpen(false);
  s_state.current_main_window = MainWindowType::CheatList;
  QueueViewChanged();
  ForceKeyboardNavigation();
  FixStateIfPaused();
}

void ClosePauseMenu()
{
  if (!IsInitialized() || !System::IsValid())
    return;

  // Queued: the machine is still paused for the fix-up below.
  if (System::IsPaused() && !s_state.was_paused_on_menu_open)
    Host::RunOnEmuThread([]() { System::PauseSystem(false); });

  s_state.current_main_window = MainWindowType::None;
  s_state.current_pause_submenu = 0;
  s_state.pause_menu_was_open = false;
  QueueViewChanged();
  FixStateIfPaused();
}

void ReturnToPreviousWindow()
{
  // Back on the screen it was opened from, the focus is on the row that opened it.
  if (s_state.current_main_window == MainWindowType::Settings)
  {
    s_state.current_main_window = s_state.settings_previous_window;
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupClosed);
    return;
  }
  if (System::IsValid() && s_state.pause_menu_was_open)
  {
    s_state.current_main_window = MainWindowType::PauseMenu;
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupClosed);
    return;
  }

  ClosePauseMenu();
  s_state.current_main_window = System::IsValid() ? MainWindowType::None : MainWindowType::Landing;
  FixStateIfPaused();
}

bool IsAchievementsWindowOpen()
{
  return s_state.current_main_window == MainWindowType::Achievements;
}

bool IsLeaderboardsWindowOpen()
{
  return s_state.current_main_window == MainWindowType::Leaderboards;
}

void InvalidateCoverCache()
{
  if (IsInitialized())
    Host::RunOnEmuThread([]() { s_state.game_list_cover_paths.clear(); });
}

// --- Host requests ---------------------------------------------------------------------------------

void DoToggleFullscreen()
{
  Host::RunOnEmuThread([]() { Host::SetFullscreen(!Host::IsFullscreen(), true); });
}

void DoRequestExit()
{
  const auto exit = []() { Host::RunOnEmuThread([]() { Host::RequestExitApplication(false); }); };
  // Shutting a machine down asks first, as the desktop does, but in this interface: the desktop's box
  // would open behind or over it.
  if (!System::IsValid() || !Host::GetBoolSettingValue("Main", "ConfirmPowerOff", true))
  {
    exit();
    return;
  }
  ImGuiFullscreen::OpenConfirmMessageDialog(
    std::string(Host::LookupTranslationString("FullscreenUI", "Exit Vorlax")),
    std::string(Host::LookupTranslationString("FullscreenUI",
                                              "The running arcade set will be shut down. Do you want to exit Vorlax?")),
    [exit](bool confirmed) {
      if (confirmed)
        exit();
    },
    fmt::format("{} {}", ICON_FA_CHECK, Host::LookupTranslationString("FullscreenUI", "Yes")),
    fmt::format("{} {}", ICON_FA_TIMES, Host::LookupTranslationString("FullscreenUI", "No")));
}

void DoDesktopMode()
{
  Host::RunOnEmuThread([]() { Host::StopFullscreenUI(); });
}

// --- Screens ---------------------------------------------------------------------------------------

void ShowErrorDialog(std::string message)
{
  // The button's text is not translated.
  ImGuiFullscreen::OpenInfoMessageDialog(std::string(Host::LookupTranslationString("FullscreenUI", "Error")),
                                         std::move(message), {}, fmt::format("{} Close", ICON_FA_WINDOW_CLOSE));
}

void LogScreenUnavailable(bool* logged, const char* screen)
{
  if (*logged)
    return;
  *logged = true;
  WARNING_LOG("The fullscreen {} is not available in this build; nothing is drawn for it.", screen);
}


void InstallArcadeHooks(const ArcadeHooks& hooks)
{
  s_arcade_hooks = hooks;
}

const ArcadeHooks& GetArcadeHooks()
{
  return s_arcade_hooks;
}

void DrawGameListWindow()
{
  if (s_arcade_hooks.draw_game_list_window)
  {
    s_arcade_hooks.draw_game_list_window();
    return;
  }
  static bool logged = false;
  LogScreenUnavailable(&logged, "game list (no arcade library)");
}

} // namespace FullscreenUI
