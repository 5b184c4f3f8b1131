// The Controls page of the settings window: the four arcade ports, their layouts from the arcade
// database and one binding row per control; globally also the input sources and the pointer scaling,
// and per game whether the game carries controls of its own.
#include "core/fullscreen_ui/arcade/fullscreen_ui_controls.h"
#include "core/arcade/arcade_input.h"
#include "core/fullscreen_ui/arcade/fullscreen_ui_game_data.h"
#include "core/arcade_database.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_icons.h"
#include "util/input_manager.h"

#include "common/ini_settings_interface.h"
#include "common/settings_interface.h"
#include "common/small_string.h"

#include <fmt/format.h>
#include <imgui.h>

#include <string>
#include <utility>
#include <vector>

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

namespace {

// Each literal holds the UTF-8 bytes of the code point named beside it, so the two have to be
// changed together.
constexpr const char* ICON_COG = "\xEF\x80\x93";                // U+F013
constexpr const char* ICON_INFO_CIRCLE = "\xEF\x81\x9A";        // U+F05A
constexpr const char* ICON_CROSSHAIRS = "\xEF\x81\x9B";         // U+F05B
constexpr const char* ICON_COPY = "\xEF\x83\x85";               // U+F0C5
constexpr const char* ICON_ARROWS_HORIZONTAL = "\xEF\x8C\xB7";  // U+F337
constexpr const char* ICON_ARROWS_VERTICAL = "\xEF\x8C\xB8";    // U+F338
constexpr const char* ICON_EXCHANGE = "\xEF\x8D\xA2";           // U+F362
constexpr const char* ICON_TRASH_RESTORE = "\xEF\x9E\x94";      // U+F794
constexpr const char* ICON_BORDER = "\xEF\xA1\x93";             // U+F853

// Holds the per-game choice: the name of a profile to use, or the flag saying the game has
// controls of its own. The bindings themselves live in the port sections.
constexpr const char* PROFILES_SECTION = "ArcadeProfiles";
// These two strings are what the settings file stores under "InputMode". DrawPointerRows tests
// only for the native one, so an absent or unknown value counts as the mapped axis.
constexpr const char* INPUT_MODE_NATIVE = "NativeRawInputDevice";
constexpr const char* INPUT_MODE_BOUND_AXIS = "BoundAxis";

constexpr u8 TYPE_NONE = static_cast<u8>(ArcadeDatabase::ControllerType::None);
constexpr u8 TYPE_TRACKBALL = static_cast<u8>(ArcadeDatabase::ControllerType::Trackball);
constexpr u8 TYPE_LIGHTGUN = static_cast<u8>(ArcadeDatabase::ControllerType::Lightgun);
constexpr u8 TYPE_DRIVING = static_cast<u8>(ArcadeDatabase::ControllerType::Driving);
// One past the last type offered. This relies on Mahjong having the highest value in the enum: a
// type added after it would not appear in the controller list until this line changes.
constexpr u8 TYPE_COUNT = static_cast<u8>(ArcadeDatabase::ControllerType::Mahjong) + 1;
// The value of a layout control's kind that marks an axis. Controls of another kind are bound as
// buttons.
constexpr u8 CONTROL_AXIS = 1;

// The display name of a controller type, untranslated as the desktop port pages show it.
std::string GetControllerTypeDisplayName(u8 type)
{
  // None is answered here; every other type borrows the port description text, through a
  // PortDefault that carries the type and nothing else.
  if (type == TYPE_NONE)
    return "None";
  return GetPortControllerText(ArcadeInput::PortDefault{type, 0, {}});
}

// Ports count from 0 in the code and from 1 in the settings: index 0 gives
// "ArcadeControllerPort1". All reads, writes and removals of port settings on this page take the
// section name from here.
std::string PortSection(u32 port_index)
{
  return fmt::format("ArcadeControllerPort{}", port_index + 1);
}

std::string FormatTranslated(std::string_view format, u32 value)
{
  // The format comes from the translation, so fmt can check it only at run time. A translated text
  // must not ask for more than the one value passed, or fmt throws.
  return fmt::format(fmt::runtime(Translate(format)), value);
}

// An information line: unselected and disabled, so it is never focused or pressed.
void DrawInformationRow(const char* text)
{
  ImGuiFullscreen::ActiveButton(text, nullptr, false, false, ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY,
                                ImGuiFullscreen::g_large_font);
}

bool DrawActionRow(const char* icon, std::string_view title, std::string_view summary)
{
  // True when the row is pressed. The temporary strings behind both c_str() calls live until the
  // end of this full expression, which covers the call.
  return ImGuiFullscreen::MenuButton(IconText(icon, title).c_str(), TranslateString(summary).c_str());
}

void ShowMessage(std::string_view message)
{
  ImGuiFullscreen::ShowToast(std::string(), TranslateString(message), 10.0f);
}

// Shared by the choice rows of a port. The store callback runs when the user picks, by which time
// the PortView of the drawing frame is gone, so it must own whatever it uses; the callers capture
// copies of the section name and move their lists in.
void OpenPortChoice(std::string title, ImGuiFullscreen::ChoiceDialogOptions options, bool game_settings,
                    StoreSettingChoice store)
{
  ImGuiFullscreen::OpenChoiceDialog(std::move(title), false, std::move(options),
                                    MakeSettingChoiceCallback(game_settings, std::move(store)));
}

// Clears the four port sections and the profile section. The input source switches and the pointer
// scaling sit in other sections and keep their values.
void ResetArcadeControls(SettingsInterface* bsi)
{
  // Migration comes first, so that anything it writes into the sections below is removed with
  // them.
  Settings::MigrateLegacyInputSettings(*bsi);
  for (u32 i = 0; i < ArcadeInput::NUM_PORTS; i++)
    bsi->RemoveSection(PortSection(i).c_str());
  bsi->RemoveSection(PROFILES_SECTION);
  SetSettingsChanged(bsi);
  ShowMessage("Arcade control settings reset to default.");
}

void CopyGlobalControls(SettingsInterface* gsi)
{
  Settings::MigrateLegacyInputSettings(*gsi);
  // The destination is the first argument and the source the second. The global layer is
  // dereferenced unchecked, so it has to exist by the time this page can be used.
  CopyArcadeControllerConfig(gsi, *Host::Internal::GetBaseSettingsLayer());
  SetSettingsChanged(gsi);
  ShowMessage("Per-game controller configuration initialized with global settings.");
}

// The game takes a copy of the profile it names, or of the global controls when it names none or
// the profile cannot be read.
void CreateGameConfiguration(SettingsInterface* gsi, const std::string& profile_name)
{
  Settings::MigrateLegacyInputSettings(*gsi);
  bool copied = false;
  // The copy comes from exactly one source. An empty name skips the file altogether, and a failed
  // Load leaves copied false, so both cases end at the global controls below.
  if (!profile_name.empty())
  {
    INISettingsInterface profile(System::GetInputProfilePath(profile_name));
    if (profile.Load())
    {
      CopyArcadeControllerConfig(gsi, profile);
      copied = true;
    }
  }
  if (!copied)
    CopyArcadeControllerConfig(gsi, *Host::Internal::GetBaseSettingsLayer());
  // From here on the game owns its bindings, so the link to the named profile is dropped; the copy
  // above has already taken what was needed from it.
  gsi->DeleteValue(PROFILES_SECTION, "InputProfileName");
  // DrawControlsPage reads this flag to decide whether the port rows are shown for a game.
  gsi->SetBoolValue(PROFILES_SECTION, "UseGameSettingsForArcadeInput", true);
  gsi->SetBoolValue(PROFILES_SECTION, "GameSettingsInitialized", true);
  // Called after the last write, so the change notice covers the complete configuration and not a
  // half-filled one.
  SetSettingsChanged(gsi);
}

// The global-only rows: the host's input sources and the relative pointer's scaling.
void DrawInputSourceRows(SettingsInterface* bsi)
{
  ImGuiFullscreen::MenuHeading(TranslateString("Input Sources").c_str());
  DrawTwoStateToggleSetting(bsi, IconText(ICON_COG, "Enable SDL Input").c_str(),
                            TranslateString("Enables SDL controllers and joysticks.").c_str(), "InputSources", "SDL",
                            true);
  // The three sources read event devices (evdev) here: the rows say so, and keep their keys.
  DrawTwoStateToggleSetting(bsi, IconText(ICON_FA_KEYBOARD, "Enable DInput").c_str(),
                            TranslateString("Enables generic joysticks and wheels through evdev.").c_str(),
                            "InputSources", "DInput", false);
  DrawTwoStateToggleSetting(bsi, IconText(ICON_FA_GAMEPAD, "Enable XInput").c_str(),
                            TranslateString("Enables Xbox-class controllers through evdev.").c_str(), "InputSources",
                            "XInput", false);
  DrawTwoStateToggleSetting(
    bsi, IconText(ICON_FA_MOUSE_POINTER, "Enable Raw Input").c_str(),
    TranslateString("Enables stable raw mouse and lightgun device identities through evdev.").c_str(),
    "InputSources", "RawInput", false);
  // The range starts above zero, so a scale can neither stop the pointer nor reverse it; reversing
  // is left to the invert switches below.
  DrawFloatRangeSetting(bsi, IconText(ICON_ARROWS_HORIZONTAL, "Pointer X Scale").c_str(),
                        TranslateString("Scales relative horizontal pointer movement.").c_str(), "Pointer",
                        "PointerXScale", 8.0f, 0.01f, 100.0f, "%.2f");
  DrawFloatRangeSetting(bsi, IconText(ICON_ARROWS_VERTICAL, "Pointer Y Scale").c_str(),
                        TranslateString("Scales relative vertical pointer movement.").c_str(), "Pointer",
                        "PointerYScale", 8.0f, 0.01f, 100.0f, "%.2f");
  DrawTwoStateToggleSetting(bsi, IconText(ICON_EXCHANGE, "Invert Pointer X").c_str(), nullptr, "Pointer",
                            "PointerXInvert", false);
  DrawTwoStateToggleSetting(bsi, IconText(ICON_EXCHANGE, "Invert Pointer Y").c_str(), nullptr, "Pointer",
                            "PointerYInvert", false);
}

// Everything a port's rows read of its section this frame.
struct PortView
{
  // Counted from 0; the titles add 1.
  u32 index;
  std::string section;
  // True when the rows edit one game's settings, false for the global ones. It decides how choices
  // are stored and where UsesButtonsAsAxis looks first.
  bool game_settings;
  u8 type;
  // Null when no known layout is stored. It may also belong to another controller type than the
  // port's, so DrawPort compares the two before using its controls.
  const ArcadeInput::LayoutInfo* layout;
};

void DrawControllerTypeRow(const PortView& port)
{
  if (!ImGuiFullscreen::MenuButtonWithValue(IconText(ICON_FA_GAMEPAD, "Controller Type").c_str(),
                                            TranslateString("Selects the arcade device assigned to this port.").c_str(),
                                            GetControllerTypeDisplayName(port.type).c_str()))
  {
    // The row reports a press only in the frame it happens; in the others there is no list to
    // build.
    return;
  }

  ImGuiFullscreen::ChoiceDialogOptions options;
  std::vector<std::string> names;
  // Options and names are filled in step, so the index the dialog returns picks the matching
  // setting name. The label is for display; the name is what gets stored and what
  // ParseControllerTypeSetting reads back.
  for (u8 type = 0; type < TYPE_COUNT; type++)
  {
    options.emplace_back(GetControllerTypeDisplayName(type), type == port.type);
    names.emplace_back(ArcadeInput::GetControllerTypeSettingName(type));
  }
  OpenPortChoice(FormatTranslated("Arcade Port {} Controller", port.index + 1), std::move(options), port.game_settings,
                 [section = port.section, names = std::move(names)](SettingsInterface* si, int index) {
                   // The cast turns a negative index into a very large one, so this single test
                   // rejects both ends: -1 fails it just as names.size() does.
                   if (static_cast<size_t>(index) >= names.size())
                     return;
                   si->SetStringValue(section.c_str(), "Type", names[index].c_str());
                   // Another device's layout does not carry over.
                   si->DeleteValue(section.c_str(), "Layout");
                 });
}

void DrawLayoutRow(const PortView& port)
{
  const std::string value =
    port.layout ? std::string(port.layout->display_name) : TranslateString("Not Selected");
  if (!ImGuiFullscreen::MenuButtonWithValue(IconText(ICON_FA_LIST, "Control Layout").c_str(),
                                            TranslateString("Selects bindings defined by the arcade control registry.").c_str(),
                                            value.c_str()))
  {
    return;
  }

  ImGuiFullscreen::ChoiceDialogOptions options;
  std::vector<std::string> names;
  for (const ArcadeInput::LayoutInfo& layout : ArcadeInput::GetControlLayouts())
  {
    // Layouts of other types are skipped in both lists, so the dialog index counts the filtered
    // entries, not the registry's. With registry types lightgun, driving, lightgun and a lightgun
    // port, index 1 means the third layout.
    if (layout.controller_type != port.type)
      continue;
    options.emplace_back(std::string(layout.display_name), port.layout && layout.id == port.layout->id);
    // The id is stored and not the display name, because FindControlLayout looks the layout up by
    // it in DrawPort.
    names.emplace_back(layout.id);
  }
  OpenPortChoice(FormatTranslated("Arcade Port {} Layout", port.index + 1), std::move(options), port.game_settings,
                 [section = port.section, names = std::move(names)](SettingsInterface* si, int index) {
                   if (static_cast<size_t>(index) < names.size())
                     si->SetStringValue(section.c_str(), "Layout", names[index].c_str());
                 });
}

// Called for trackballs and lightguns only. The mode is read once at the top, so after a new
// choice the Physical Device row appears or goes when the page is next drawn with the stored
// value.
void DrawPointerRows(SettingsInterface* bsi, const PortView& port)
{
  const char* section = port.section.c_str();
  const bool native = (GetEffectiveStringSetting(bsi, section, "InputMode", INPUT_MODE_BOUND_AXIS) == INPUT_MODE_NATIVE);
  if (ImGuiFullscreen::MenuButtonWithValue(
        IconText(ICON_FA_MOUSE, "Pointer Input Mode").c_str(),
        TranslateString("Selects a raw pointer device or mapped analog axes.").c_str(),
        TranslateString(native ? "Native Raw Input Device" : "Mapped Axis").c_str()))
  {
    ImGuiFullscreen::ChoiceDialogOptions options;
    // The order is fixed by the callback below: index 0 stores the native mode, anything else the
    // mapped axis.
    options.emplace_back("Native Raw Input Device", native);
    options.emplace_back("Mapped Axis", !native);
    OpenPortChoice(FormatTranslated("Arcade Port {} Pointer Mode", port.index + 1), std::move(options),
                   port.game_settings, [section = port.section](SettingsInterface* si, int index) {
                     si->SetStringValue(section.c_str(), "InputMode",
                                        (index == 0) ? INPUT_MODE_NATIVE : INPUT_MODE_BOUND_AXIS);
                   });
  }

  if (native)
  {
    // The identifier decides which device is ticked in the list; the name is stored beside it only
    // for show. The row can therefore still name a chosen device that is not connected.
    const TinyString device = GetEffectiveStringSetting(bsi, section, "PhysicalDevice", "");
    const TinyString device_name = GetEffectiveStringSetting(bsi, section, "PhysicalDeviceName", "");
    if (ImGuiFullscreen::MenuButtonWithValue(
          IconText(ICON_FA_MOUSE_POINTER, "Physical Device").c_str(),
          TranslateString("Selects a raw trackball or lightgun device.").c_str(),
          device_name.empty() ? TranslateString("No Device").c_str() : device_name.c_str()))
    {
      // From the running Raw Input source, or one made for the listing alone when it is off.
      std::vector<PointerDeviceInfo> devices = InputManager::EnumerateRawInputPointerDevices();
      ImGuiFullscreen::ChoiceDialogOptions options;
      // "No Device" takes index 0, which moves every real device one place down the list.
      options.emplace_back(TranslateString("No Device"), device.empty());
      for (const PointerDeviceInfo& info : devices)
        options.emplace_back(info.display_name, info.identifier == device.view());
      // The callback keeps the very list the options were built from, so a device plugged in or
      // removed while the dialog is open cannot shift the choice to another one.
      OpenPortChoice(FormatTranslated("Arcade Port {} Physical Device", port.index + 1), std::move(options),
                     port.game_settings,
                     [section = port.section, devices = std::move(devices)](SettingsInterface* si, int index) {
                       if (index == 0)
                       {
                         // Both keys go together, or the row would keep showing the name of a
                         // device that is no longer chosen.
                         si->DeleteValue(section.c_str(), "PhysicalDevice");
                         si->DeleteValue(section.c_str(), "PhysicalDeviceName");
                       }
                       else if (static_cast<size_t>(index) <= devices.size())
                       {
                         // Undoes the shift made by the "No Device" entry: index 1 is devices[0],
                         // and with three devices index 3 is devices[2], the last one the test
                         // above lets through.
                         const PointerDeviceInfo& info = devices[static_cast<size_t>(index) - 1];
                         si->SetStringValue(section.c_str(), "PhysicalDevice", info.identifier.c_str());
                         si->SetStringValue(section.c_str(), "PhysicalDeviceName", info.display_name.c_str());
                       }
                     });
    }
  }

  // Sensitivity is a whole percentage. The doubled percent sign in the format prints one, so 100
  // shows as "100%".
  DrawIntSliderSetting(bsi, IconText(ICON_ARROWS_HORIZONTAL, "X Sensitivity").c_str(), nullptr, section,
                       "XSensitivity", 100, 1, 500, "%d%%");
  DrawIntSliderSetting(bsi, IconText(ICON_ARROWS_VERTICAL, "Y Sensitivity").c_str(), nullptr, section,
                       "YSensitivity", 100, 1, 500, "%d%%");
  DrawTwoStateToggleSetting(bsi, IconText(ICON_EXCHANGE, "Invert X").c_str(), nullptr, section, "InvertX", false);
  DrawTwoStateToggleSetting(bsi, IconText(ICON_EXCHANGE, "Invert Y").c_str(), nullptr, section, "InvertY", false);
  // Displays count from 1 to 4. The label is itself a printf format, so its translation has to
  // keep the %d.
  DrawIntSliderSetting(bsi, IconText(ICON_FA_DESKTOP, "Display Route").c_str(), nullptr, section, "Screen", 1, 1, 4,
                       TranslateString("Display %d").c_str());

  if (port.type != TYPE_LIGHTGUN)
    return;
  DrawTwoStateToggleSetting(bsi, IconText(ICON_CROSSHAIRS, "Off-Screen Reload").c_str(), nullptr, section,
                            "OffscreenReload", true);
  DrawTwoStateToggleSetting(bsi, IconText(ICON_CROSSHAIRS, "Show Crosshair").c_str(), nullptr, section,
                            "CrosshairEnabled", false);
  // The Sinden border is drawn around the picture for the gun of the first port only.
  if (port.index == 0)
  {
    DrawTwoStateToggleSetting(bsi, IconText(ICON_BORDER, "Sinden Border").c_str(), nullptr, section, "SindenBorder",
                              false);
    DrawIntSliderSetting(bsi, IconText(ICON_BORDER, "Sinden Border Width").c_str(), nullptr, section,
                         "SindenBorderWidth", 4, 1, 64, "%d px");
  }
}

void DrawBindingRow(SettingsInterface* bsi, const PortView& port, bool axis, std::string_view key,
                    std::string_view display_name)
{
  // Keys and names arrive as string views, which need not end in a null character; the std::string
  // copies supply one for the call.
  DrawInputBindingSetting(bsi, axis ? InputBindingInfo::Type::Axis : InputBindingInfo::Type::Button,
                          port.section.c_str(), std::string(key).c_str(), std::string(display_name).c_str(), true);
}

// The effective "UseButtonsAsAxis": the game's value when it holds one, else the global one.
bool UsesButtonsAsAxis(SettingsInterface* bsi, const PortView& port)
{
  bool value;
  // This overload tells whether the key is present, separately from its value. A game that stores
  // false therefore wins over a global true, and only a missing key falls through to the global
  // layer.
  if (port.game_settings && bsi->GetBoolValue(port.section.c_str(), "UseButtonsAsAxis", &value))
    return value;
  const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  return base && base->GetBoolValue(port.section.c_str(), "UseButtonsAsAxis", false);
}

void DrawLayoutBindingRows(SettingsInterface* bsi, const PortView& port, const ArcadeInput::LayoutInfo& layout)
{
  // Titles used when the layout has no such control; in the driving branch a layout that does have
  // one supplies its own title.
  std::string_view coin_name = "Coin";
  std::string_view start_name = "Start";
  if (port.type == TYPE_DRIVING)
  {
    // Coin and Start go last; the steering buttons follow the steering axis when they stand in for it.
    const bool buttons_as_axis = UsesButtonsAsAxis(bsi, port);
    for (const ArcadeInput::LayoutControl& control : layout.Controls())
    {
      if (control.key == "Coin")
      {
        coin_name = control.display_name;
        continue;
      }
      if (control.key == "Start")
      {
        start_name = control.display_name;
        continue;
      }
      DrawBindingRow(bsi, port, control.kind == CONTROL_AXIS, control.key, control.display_name);
      // Example with buttons standing in: a layout of Start, Steering, Gas, Coin is drawn as
      // Steering, Steering Left, Steering Right, Gas, Coin, Start.
      if (control.key == "Steering" && buttons_as_axis)
      {
        DrawBindingRow(bsi, port, false, "SteeringLeft", "Steering Left");
        DrawBindingRow(bsi, port, false, "SteeringRight", "Steering Right");
      }
    }
    // Drawn whether or not the layout lists them, so a driving port can always be given a coin and
    // a start input.
    DrawBindingRow(bsi, port, false, "Coin", coin_name);
    DrawBindingRow(bsi, port, false, "Start", start_name);
    return;
  }

  // Other types keep the layout's own order, Coin and Start included. The flags record which of
  // the two were seen, and only the missing ones are added at the end, so neither gets two rows.
  bool has_coin = false;
  bool has_start = false;
  for (const ArcadeInput::LayoutControl& control : layout.Controls())
  {
    has_coin |= (control.key == "Coin");
    has_start |= (control.key == "Start");
    DrawBindingRow(bsi, port, control.kind == CONTROL_AXIS, control.key, control.display_name);
  }
  if (!has_coin)
    DrawBindingRow(bsi, port, false, "Coin", coin_name);
  if (!has_start)
    DrawBindingRow(bsi, port, false, "Start", start_name);
}

// The fallback for a port without a usable layout. Lightguns and trackballs have fixed controls to
// offer; any other type gets Coin and Start alone.
void DrawBuiltInBindingRows(SettingsInterface* bsi, const PortView& port)
{
  if (port.type == TYPE_LIGHTGUN)
  {
    DrawBindingRow(bsi, port, true, "GunX", "Gun X");
    DrawBindingRow(bsi, port, true, "GunY", "Gun Y");
    DrawBindingRow(bsi, port, false, "Trigger", "Trigger");
    DrawBindingRow(bsi, port, false, "Reload", "Reload");
  }
  else if (port.type == TYPE_TRACKBALL)
  {
    DrawBindingRow(bsi, port, true, "TrackballX", "Trackball X");
    DrawBindingRow(bsi, port, true, "TrackballY", "Trackball Y");
    DrawBindingRow(bsi, port, false, "Button1", "Left Action / Select");
    DrawBindingRow(bsi, port, false, "Button2", "Right Action / Select");
  }
  DrawBindingRow(bsi, port, false, "Coin", "Coin");
  DrawBindingRow(bsi, port, false, "Start", "Start");
}

// The index must be below NUM_PORTS, since it also selects the entry in recommended->ports. A null
// recommended only leaves out the recommendation line.
void DrawPort(SettingsInterface* bsi, u32 index, bool game_settings, const ArcadeInput::GamePortDefaults* recommended)
{
  // Type and layout start empty and are filled in below as the rows need them: the type before its
  // own row, the layout only once the port is known to have a device.
  PortView port{index, PortSection(index), game_settings, TYPE_NONE, nullptr};
  const char* section = port.section.c_str();

  // The rows of the four ports share their titles.
  ImGui::PushID(static_cast<int>(index));
  ImGuiFullscreen::MenuHeading(FormatTranslated("Arcade Port {}", index + 1).c_str());
  if (recommended)
  {
    const std::string description = GetPortControllerText(recommended->ports[index]);
    if (!description.empty())
      DrawInformationRow(fmt::format(fmt::runtime(Translate("Recommended: {}")), description).c_str());
  }

  port.type = ArcadeInput::ParseControllerTypeSetting(GetEffectiveStringSetting(bsi, section, "Type", "none").view());
  DrawControllerTypeRow(port);
  if (port.type == TYPE_NONE)
  {
    // Every way out has to pop the ID pushed above, or the rows of the following ports would be
    // drawn under this port's ID.
    ImGui::PopID();
    return;
  }

  // The lookup goes by id alone and does not consider the port's type; that comparison is made
  // where the binding rows are chosen.
  port.layout = ArcadeInput::FindControlLayout(GetEffectiveStringSetting(bsi, section, "Layout", "").view());
  DrawLayoutRow(port);

  // Offered only when the layout really has a steering axis, because the two extra rows are drawn
  // directly after that control.
  if (port.type == TYPE_DRIVING && port.layout && port.layout->HasControl("Steering", CONTROL_AXIS))
  {
    DrawTwoStateToggleSetting(
      bsi, IconText(ICON_FA_KEYBOARD, "Use Buttons as Axis").c_str(),
      TranslateString("Adds Steering Left and Steering Right bindings for keyboard or digital controller input.")
        .c_str(),
      section, "UseButtonsAsAxis", false);
  }

  if (port.type == TYPE_TRACKBALL || port.type == TYPE_LIGHTGUN)
    DrawPointerRows(bsi, port);

  // A layout left over from another device, such as a driving layout on a port now set to
  // lightgun, fails the type test and the built-in rows are drawn instead. So does one that lists
  // no controls.
  if (port.layout && port.layout->controller_type == port.type && port.layout->control_count > 0)
    DrawLayoutBindingRows(bsi, port, *port.layout);
  else
    DrawBuiltInBindingRows(bsi, port);
  ImGui::PopID();
}

} // namespace

// Draws the page from the top each frame out of the stored settings and keeps no state of its own.
// Global settings show every row; a game shows its port rows only when it has its own
// configuration.
void DrawControlsPage()
{
  SettingsInterface* bsi = GetEditingSettingsInterface(true);
  const bool game_settings = IsEditingGameSettings(bsi);

  ImGuiFullscreen::BeginMenuButtons(0, 0.0f, ImGuiFullscreen::LAYOUT_MENU_BUTTON_X_PADDING,
                                    ImGuiFullscreen::LAYOUT_MENU_BUTTON_Y_PADDING,
                                    ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT);
  ImGuiFullscreen::MenuHeading(TranslateString("Arcade Control Profile").c_str());

  if (!game_settings)
  {
    if (DrawActionRow(ICON_TRASH_RESTORE, "Reset Arcade Controls", "Clears shared arcade port configuration and bindings."))
      ResetArcadeControls(bsi);
  }
  else
  {
    const bool game_config = bsi->GetBoolValue(PROFILES_SECTION, "UseGameSettingsForArcadeInput", false);
    const std::string profile_name = bsi->GetStringValue(PROFILES_SECTION, "InputProfileName", "");
    // The game's own configuration comes before a named profile, and a profile before the global
    // settings.
    const std::string active = game_config           ? TranslateString("Game Specific Configuration") :
                               !profile_name.empty() ? profile_name :
                                                       TranslateString("Use Global Settings");
    DrawInformationRow(fmt::format(fmt::runtime(Translate("Active Profile: {}")), active).c_str());

    if (game_config)
    {
      if (DrawActionRow(ICON_COPY, "Copy Global Controls", "Copies the global arcade control configuration to this set."))
        CopyGlobalControls(bsi);
    }
    else
    {
      if (DrawActionRow(ICON_COPY, "Create Game Configuration",
                        "Copies the active arcade controls into editable settings for this set."))
      {
        CreateGameConfiguration(bsi, profile_name);
      }
      // The ports show from the next frame on, once the game has its own copy.
      DrawInformationRow(
        IconText(ICON_INFO_CIRCLE, "Select Game Specific Configuration to edit arcade ports for this set.").c_str());
      // This early return needs its own EndMenuButtons to match the BeginMenuButtons above.
      ImGuiFullscreen::EndMenuButtons();
      return;
    }
  }

  if (DrawActionRow(ICON_FA_FOLDER_OPEN, "Load Profile", "Replaces these arcade controls with a saved input profile."))
    DoLoadInputProfile();
  if (DrawActionRow(ICON_FA_SAVE, "Save Profile", "Stores these arcade controls in an input profile."))
    DoSaveInputProfile();

  if (!game_settings)
    DrawInputSourceRows(bsi);

  // Recommendations belong to one game, looked up by its serial, so there are none on the global
  // page or without a selected entry.
  const ArcadeInput::GamePortDefaults* recommended =
    (game_settings && s_state.game_settings_entry) ?
      ArcadeInput::FindGamePortDefaults(s_state.game_settings_entry->serial) :
      nullptr;
  for (u32 i = 0; i < ArcadeInput::NUM_PORTS; i++)
    DrawPort(bsi, i, game_settings, recommended);

  ImGuiFullscreen::EndMenuButtons();
}

} // namespace FullscreenUI
