// The Machine, Operator and Hotkeys pages of the settings window.
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/host.h"
#include "core/settings.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_icons.h"
#include "util/input_manager.h"

#include "common/settings_interface.h"

#include <cstring>

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

namespace {

constexpr const char* ICON_MICROCHIP = "\xEF\x8B\x9B"; // U+F2DB
constexpr const char* ICON_BOLT = "\xEF\x83\xA7";      // U+F0E7

// The hotkey table's flag for the rows the settings pages list.
constexpr u64 HOTKEY_LISTED = 1;

// Every page in this file calls this once before its first row and has to pair it with
// EndMenuButtons after its last.
void BeginPage()
{
  ImGuiFullscreen::BeginMenuButtons(0, 0.0f, ImGuiFullscreen::LAYOUT_MENU_BUTTON_X_PADDING,
                                    ImGuiFullscreen::LAYOUT_MENU_BUTTON_Y_PADDING,
                                    ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT);
}

// Translates in the "FullscreenUI" context, which is why the hotkeys page, whose texts live in the
// "Hotkeys" context, calls MenuHeading itself.
void DrawHeading(std::string_view title)
{
  ImGuiFullscreen::MenuHeading(TranslateString(title).c_str());
}

} // namespace

void DrawMachineSettingsPage()
{
  // Passing true lets the page edit an arcade set's own file while one is open; the operator page
  // passes false to stay on the base settings.
  SettingsInterface* si = GetEditingSettingsInterface(true);
  BeginPage();

  DrawHeading("Machine");
  // Drawn disabled and with its result ignored, so this row only informs and cannot be pressed.
  ImGuiFullscreen::ActiveButton(IconText(ICON_MICROCHIP, "Board configuration is selected by the arcade database.").c_str(),
                                nullptr, false, false, ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY,
                                ImGuiFullscreen::g_large_font);
  DrawToggleSetting(si, IconText(ICON_FA_WAND_MAGIC, "Disable All Enhancements").c_str(),
                    TranslateString("Temporarily disables all enhancements, useful when testing.").c_str(), "Main",
                    "DisableAllEnhancements", false);

  DrawHeading("CPU Emulation");
  // The setting is stored as text: the parse and name functions convert between that text and the
  // enum, while the display name is only what the user reads. Recompiler is the value assumed when
  // the key is absent.
  DrawEnumSetting(si, IconText(ICON_BOLT, "Execution Mode").c_str(),
                  TranslateString("Determines how the emulated CPU executes instructions.").c_str(), "CPU",
                  "ExecutionMode", CPUExecutionMode::Recompiler, &Settings::ParseCPUExecutionMode,
                  &Settings::GetCPUExecutionModeName, &Settings::GetCPUExecutionModeDisplayName,
                  CPUExecutionMode::Count);

  ImGuiFullscreen::EndMenuButtons();
}

void DrawOperatorSettingsPage()
{
  // The cabinet's operator controls and the firmware folder are the machine's, never a game's.
  SettingsInterface* si = GetEditingSettingsInterface(false);
  BeginPage();

  DrawHeading("Operator Controls");
  DrawInputBindingSetting(si, InputBindingInfo::Type::Button, "ArcadeOperator", "Test",
                          TranslateString("Test Switch").c_str(), false);
  DrawInputBindingSetting(si, InputBindingInfo::Type::Button, "ArcadeOperator", "Service",
                          TranslateString("Service Button").c_str(), false);

  DrawHeading("Arcade Firmware");
  DrawFolderSetting(si, IconText(ICON_FA_FOLDER_OPEN, "Arcade Firmware Directory").c_str(), "BIOS", "SearchDirectory",
                    EmuFolders::Bios);

  ImGuiFullscreen::EndMenuButtons();
}

// Headings come from comparing each listed hotkey with the one before it, so the cache has to keep
// a category's rows together. The order General, General, System gives two headings; General,
// System, General would give three.
void DrawHotkeysSettingsPage()
{
  SettingsInterface* si = GetEditingSettingsInterface(true);
  BeginPage();

  const char* last_category = nullptr;
  for (const HotkeyInfo* hotkey : s_state.hotkey_list_cache)
  {
    // Filtered before the heading is considered, so a category without listed hotkeys gets no
    // heading.
    if (!(hotkey->flags & HOTKEY_LISTED))
      continue;
    // The null test has to come first, since strcmp must not be given a null pointer.
    if (!last_category || std::strcmp(hotkey->category, last_category) != 0)
    {
      ImGuiFullscreen::MenuHeading(std::string(Host::LookupTranslationString("Hotkeys", hotkey->category)).c_str());
      last_category = hotkey->category;
    }
    // The binding is stored under the untranslated name, so changing the language does not lose
    // it; only the label is looked up.
    DrawInputBindingSetting(si, InputBindingInfo::Type::Button, "Hotkeys", hotkey->name,
                            std::string(Host::LookupTranslationString("Hotkeys", hotkey->display_name)).c_str(),
                            false);
  }

  ImGuiFullscreen::EndMenuButtons();
}

} // namespace FullscreenUI
