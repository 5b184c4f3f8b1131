// Entering the fullscreen settings window, on the base settings or on one set's own file, and the
// helpers its pages read the post-processing chain and effective settings with.
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/arcade_database.h"
#include "core/host.h"
#include "core/post_processing/post_processing.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"

#include "common/error.h"

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

namespace {

// Last step of both entry functions, run once the state for the edited layer is in place. It opens
// on the Interface page even when the settings window was already showing another page.
void EnterSettingsWindow()
{
  // Left, the screen before has the focus back on the row that opened the settings.
  if (s_state.current_main_window != MainWindowType::Settings)
  {
    // Saved only when coming from another window. Going from a game's settings to the base
    // settings keeps the earlier value, which would otherwise become Settings itself.
    s_state.settings_previous_window = s_state.current_main_window;
    ImGuiFullscreen::RememberFocusedRow();
  }
  s_state.current_main_window = MainWindowType::Settings;
  s_state.settings_page = SettingsPageId::Interface;
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
}

} // namespace

RenderAPI GetRenderAPIForRendererName(const char* name)
{
  // A name that does not parse counts as Automatic, so the caller still gets an API to list
  // adapters for.
  return System::GetRenderAPIForRenderer(Settings::ParseRendererName(name).value_or(GPURenderer::Automatic));
}

void SwitchToSettings()
{
  // Dropped before anything is read: GetEffectiveStringSetting compares against this interface,
  // and the window heading takes its title from the entry while one is set.
  s_state.game_settings_entry.reset();
  s_state.game_settings_interface.reset();

  RenderAPI api;
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
    api = GetRenderAPIForRendererName(GetEffectiveStringSetting(base, "GPU", "Renderer", "Automatic").c_str());
    if (base)
    {
      PopulatePostProcessingChain(base);
      GetGameListDirectories(*base);
    }
    else
    {
      // With no base layer there is nothing to read, so the rows of an earlier visit must not stay
      // listed.
      s_state.post_processing_stage_list.clear();
      s_state.game_list_folders.clear();
    }
  }
  // Outside the lock: listing the Vulkan adapters creates an instance.
  s_state.graphics_adapter_list = GPUDevice::GetAdapterListForAPI(api);

  EnterSettingsWindow();
}

bool SwitchToGameSettings(std::string_view serial, std::string path)
{
  // The lookup and the file load both come before any change to the shared state, so a false
  // return leaves the current window and any open game settings as they were.
  const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGameForSetName(serial);
  if (!game)
    return false;

  Error error;
  std::unique_ptr<INISettingsInterface> sif = System::LoadGameSettingsInterface(game->id, &error);
  if (!sif)
  {
    ShowErrorDialog(error.GetDescription());
    return false;
  }

  auto entry = std::make_unique<GameList::Entry>();
  entry->path = std::move(path);
  // The database id, not the caller's serial, names both the loaded file and this entry, so the
  // two agree.
  entry->serial = game->id;
  entry->title = game->title;
  s_state.game_settings_entry = std::move(entry);
  s_state.game_settings_interface = std::move(sif);
  {
    // The game's own chain: the global one is not edited from here.
    const auto lock = Host::GetSettingsLock();
    PopulatePostProcessingChain(s_state.game_settings_interface.get());
  }
  EnterSettingsWindow();
  return true;
}

// Rebuilds the list from both keys, plain folders first. The flag stored with each folder is true
// when it came from RecursivePaths.
void GetGameListDirectories(const SettingsInterface& si)
{
  s_state.game_list_folders.clear();
  for (std::string& folder : si.GetStringList("GameList", "Paths"))
    s_state.game_list_folders.emplace_back(std::move(folder), false);
  for (std::string& folder : si.GetStringList("GameList", "RecursivePaths"))
    s_state.game_list_folders.emplace_back(std::move(folder), true);
}

// Replaces the cached chain with the one stored in `si`, which must not be null. Position i in the
// list is stage i of the configuration: a count of 2 reads stages 0 and 1 in that order.
void PopulatePostProcessingChain(SettingsInterface* si)
{
  static constexpr const char* SECTION = "PostProcessing";
  const u32 count = PostProcessing::Config::GetStageCount(*si, SECTION);
  s_state.post_processing_stage_list.clear();
  s_state.post_processing_stage_list.reserve(count);
  for (u32 i = 0; i < count; i++)
  {
    const TinyString stage_section = PostProcessing::Config::GetStageConfigSection(SECTION, i);
    PostProcessingStageInfo stage;
    // A stage without a shader name is kept with an empty one, since skipping it would shift the
    // later positions away from their stage numbers.
    stage.name = si->GetStringValue(stage_section.c_str(), "ShaderName", "");
    stage.options = PostProcessing::Config::GetStageOptions(*si, SECTION, i);
    s_state.post_processing_stage_list.push_back(std::move(stage));
  }
}

// Looks in the open game's file first, then in the base layer, then falls back to the default.
// With "Renderer" absent from the game's file and "Vulkan" in the base layer, the result is
// "Vulkan". A null `si` is accepted and goes straight to the base layer.
TinyString GetEffectiveStringSetting(SettingsInterface* si, const char* section, const char* key,
                                     const char* default_value)
{
  TinyString value;
  if (si && si == s_state.game_settings_interface.get() && si->GetSmallStringValue(section, key, &value))
    return value;
  const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  if (!base || !base->GetSmallStringValue(section, key, &value))
    value.assign(default_value);
  return value;
}

} // namespace FullscreenUI
