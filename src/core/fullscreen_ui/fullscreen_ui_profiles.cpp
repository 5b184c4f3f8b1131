// Arcade control configurations as whole units: the copy between settings interfaces, and the input
// profiles (INI files in the input-profile folder) that the controls page loads and saves.
#include "core/arcade_port_keys.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/host.h"
#include "core/hotkeys.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_icons.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"
#include "common/settings_interface.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <type_traits>

// Moves a complete controller setup between the settings layer being edited and an INI file.
// Loading offers the known profile names, reads the chosen file and copies it into the layer;
// saving copies the layer into a new document and writes that out. Both directions share
// CopyArcadeControllerConfig, which deletes from the destination what the source does not have, so
// a setup replaces the earlier one and does not blend with it. The dialog callbacks do the work
// after the opening function has returned, and they hold the settings lock while they touch the
// layer.
LOG_CHANNEL(FullscreenUI);

namespace FullscreenUI {

namespace {

constexpr u32 NUM_PORTS = 4;
constexpr float PROFILE_TOAST_DURATION = 10.0f;

// The port configuration every front end keeps, in copy order.
constexpr const char* CONFIGURATION_KEYS[] = {
  "Type",         "Layout",       "InputMode",       "PhysicalDevice",   "PhysicalDeviceName", "Screen",
  "XSensitivity", "YSensitivity", "InvertX",         "InvertY",          "OffscreenReload",    "CrosshairEnabled",
  "CrosshairImagePath", "CrosshairScale", "SindenBorder", "SindenBorderWidth",
};
constexpr const char* BINDING_KEYS[] = {
  "Up",         "Down",        "Left",     "Right",      "Button1",    "Button2",       "Button3",   "Button4",
  "Button5",    "Button6",     "Coin",     "Start",      "TrackballX", "TrackballY",    "GunX",      "GunY",
  "Trigger",    "Reload",      "GSRIncrease", "GSRDecrease", "Steering", "Accelerator", "Brake",   "Clutch",
  "GearUp",     "GearDown",    "Handbrake", "View",      "Horn",       "MusicNext",     "MusicPrevious", "Select",
  "SelectUp",   "SelectDown",  "SelectLeft", "SelectRight", "Enter",    "Sensor",
};
// The array sizes come from the initialisers, so this catches a lost comma: "Up" "Down" would join
// into the single key "UpDown" and leave 37 bindings. Adding a key means raising the count here
// too.
static_assert(std::size(CONFIGURATION_KEYS) == 16 && std::size(BINDING_KEYS) == 38);

// The port settings of arcade input beyond the configuration keys above.
constexpr std::span<const char* const> EXTRA_SETTING_GROUPS[] = {
  ArcadePortKeys::OTHER_SETTINGS, ArcadePortKeys::TRACKBALL_SETTINGS, ArcadePortKeys::LIGHTGUN_EXTRA_SETTINGS,
  ArcadePortKeys::SINDEN_SETTINGS, ArcadePortKeys::CURVE_SETTINGS};

// Compares characters, not pointers, because key is a string_view; equal names from two different
// tables therefore match.
bool IsListed(std::span<const char* const> keys, std::string_view key)
{
  return std::any_of(keys.begin(), keys.end(), [key](const char* k) { return key == k; });
}

// For bindings, which can hold several entries per key. A missing list and an empty one are
// treated alike: the key is removed from dest.
void CopyList(SettingsInterface* dest, const SettingsInterface& src, const char* section, const char* key)
{
  const std::vector<std::string> list = src.GetStringList(section, key);
  if (list.empty())
    dest->DeleteValue(section, key);
  else
    dest->SetStringList(section, key, list);
}

// Copies the stored text without parsing it, so numbers and switches keep their exact spelling.
// Whether the key exists decides the branch, not whether its text is empty.
void CopyText(SettingsInterface* dest, const SettingsInterface& src, const char* section, const char* key)
{
  std::string text;
  if (src.GetStringValue(section, key, &text))
    dest->SetStringValue(section, key, text.c_str());
  else
    dest->DeleteValue(section, key);
}

// The pointer keys are typed: a value that does not read as its type is dropped.
template<typename T>
void CopyPointerValue(SettingsInterface* dest, const SettingsInterface& src, const char* key)
{
  // Has no value until a read succeeds; the branches that use it run only when read is true.
  T value;
  bool read;
  if constexpr (std::is_same_v<T, float>)
    read = src.GetFloatValue("Pointer", key, &value);
  else
    read = src.GetBoolValue("Pointer", key, &value);
  if (!read)
    dest->DeleteValue("Pointer", key);
  else if constexpr (std::is_same_v<T, float>)
    dest->SetFloatValue("Pointer", key, value);
  else
    dest->SetBoolValue("Pointer", key, value);
}

// The message is looked up in its untranslated form and the result is then used as the format, so
// a translation may place the single {} wherever its grammar wants the name.
void ShowProfileToast(std::string_view message, std::string_view name)
{
  ImGuiFullscreen::ShowToast(std::string(), fmt::format(fmt::runtime(Translate(message)), name),
                             PROFILE_TOAST_DURATION);
}

// The layer the profile actions load into or save from, decided when they run.
SettingsInterface* GetProfileLayer()
{
  return GetEditingSettingsInterface(true);
}

} // namespace

// dest and src must be different objects: each port section of dest is emptied before src is read,
// so copying a layer onto itself would lose the ports.
void CopyArcadeControllerConfig(SettingsInterface* dest, const SettingsInterface& src)
{
  // Ports count from 1, giving the sections ArcadeControllerPort1 to ArcadeControllerPort4.
  for (u32 port = 1; port <= NUM_PORTS; port++)
  {
    const std::string section = fmt::format("ArcadeControllerPort{}", port);
    // Clears keys that none of the tables name. It also means that a new port setting has to be
    // added to one of the tables, or a copy will drop it.
    dest->RemoveSection(section.c_str());
    for (const char* key : BINDING_KEYS)
      CopyList(dest, src, section.c_str(), key);
    for (const char* key : CONFIGURATION_KEYS)
      CopyText(dest, src, section.c_str(), key);

    // The rest of what arcade input reads: the steering and trackball button bindings, the
    // buttons-as-axis switch, the crosshair size and the pedal curves, which the desktop pages and
    // this interface's controls page write too.
    for (const char* key : ArcadePortKeys::BINDING_KEYS)
    {
      // The shared key tables overlap with the local ones; what was copied above is skipped here.
      if (!IsListed(BINDING_KEYS, key))
        CopyList(dest, src, section.c_str(), key);
    }
    for (const std::span<const char* const> group : EXTRA_SETTING_GROUPS)
    {
      for (const char* key : group)
      {
        if (!IsListed(CONFIGURATION_KEYS, key))
          CopyText(dest, src, section.c_str(), key);
      }
    }
  }

  // The Pointer section is not removed first. These four keys are replaced or deleted one by one,
  // and anything else in the section stays as it was.
  CopyPointerValue<float>(dest, src, "PointerXScale");
  CopyPointerValue<float>(dest, src, "PointerYScale");
  CopyPointerValue<bool>(dest, src, "PointerXInvert");
  CopyPointerValue<bool>(dest, src, "PointerYInvert");
}

void DoLoadInputProfile()
{
  std::vector<std::string> names = InputManager::GetInputProfileNames();
  if (names.empty())
  {
    ImGuiFullscreen::ShowToast(std::string(), TranslateString("No input profiles available."),
                               PROFILE_TOAST_DURATION);
    return;
  }

  ImGuiFullscreen::ChoiceDialogOptions options;
  options.reserve(names.size());
  // The strings are moved into the options, so names holds nothing useful after this loop.
  for (std::string& name : names)
    options.emplace_back(std::move(name), false);
  ImGuiFullscreen::OpenChoiceDialog(
    IconText(ICON_FA_FOLDER_OPEN, "Load Profile"), false, std::move(options),
    [](s32 index, const std::string& name, bool) {
      // A negative index means that nothing was chosen.
      if (index < 0)
        return;

      // Read only: the document is never changed, so it is never written back.
      INISettingsInterface profile(System::GetInputProfilePath(name));
      Error error;
      // Loading comes before the lock and before any change to the layer, so a file that cannot be
      // read leaves the current settings untouched.
      if (!profile.Load(&error))
      {
        WARNING_LOG("Input profile '{}' not loaded: {}", name, error.GetDescription());
        ShowProfileToast("Failed to load '{}'.", name);
        ImGuiFullscreen::CloseChoiceDialog();
        return;
      }

      {
        // Held over the lookup of the layer, both copies and the change mark, so that no other
        // holder of the lock sees half a profile. It is released before the toast.
        const auto lock = Host::GetSettingsLock();
        SettingsInterface* dest = GetProfileLayer();
        Hotkeys::CopyHotkeyConfig(dest, profile, IsEditingGameSettings(dest));
        CopyArcadeControllerConfig(dest, profile);
        SetSettingsChanged(dest);
      }
      ShowProfileToast("Input profile '{}' loaded.", name);
      ImGuiFullscreen::CloseChoiceDialog();
    });
}

void DoSaveInputProfile()
{
  std::vector<std::string> names = InputManager::GetInputProfileNames();
  // With nothing to overwrite, the list would hold just "Create New...", so the name is asked for
  // directly.
  if (names.empty())
  {
    DoSaveNewInputProfile();
    return;
  }

  ImGuiFullscreen::ChoiceDialogOptions options;
  options.reserve(names.size() + 1);
  // Takes index 0, which the callback tests for; the first existing profile is therefore index 1.
  // The callback saves by name, so this shift needs no correction.
  options.emplace_back(TranslateString("Create New..."), false);
  for (std::string& name : names)
    options.emplace_back(std::move(name), false);
  ImGuiFullscreen::OpenChoiceDialog(IconText(ICON_FA_SAVE, "Save Profile"), false, std::move(options),
                                    [](s32 index, const std::string& name, bool) {
                                      if (index < 0)
                                        return;
                                      if (index == 0)
                                      {
                                        // The list is closed before the name dialog opens in its
                                        // place.
                                        ImGuiFullscreen::CloseChoiceDialog();
                                        DoSaveNewInputProfile();
                                        return;
                                      }
                                      // An existing profile is overwritten without asking.
                                      SaveInputProfileAs(name);
                                      ImGuiFullscreen::CloseChoiceDialog();
                                    });
}

void DoSaveNewInputProfile()
{
  ImGuiFullscreen::OpenInputDialog(IconText(ICON_FA_SAVE, "Save Profile"),
                                   TranslateString("Enter the name of the input profile you wish to create."),
                                   std::string(), fmt::format("{} {}", ICON_FA_FOLDER_PLUS, Translate("Create")),
                                   [](std::string name) {
                                     // Confirming an empty name does nothing and shows no message.
                                     if (!name.empty())
                                       SaveInputProfileAs(name);
                                   });
}

void SaveInputProfileAs(const std::string& name)
{
  // The name becomes a file title: one that leaves the profile folder writes nothing.
  if (!System::IsSafeInputProfileName(name))
  {
    WARNING_LOG("Refusing input profile name '{}'", name);
    ShowProfileToast("Failed to save input profile '{}'.", name);
    return;
  }

  // Never loaded: the new document replaces the file whole.
  INISettingsInterface profile(System::GetInputProfilePath(name));
  // Declared outside the locked block so that the toast can follow once the lock is released.
  bool saved;
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* src = GetProfileLayer();
    // The reverse of loading: the layer is the source here, and it is still the layer that decides
    // the game-settings argument.
    Hotkeys::CopyHotkeyConfig(&profile, *src, IsEditingGameSettings(src));
    CopyArcadeControllerConfig(&profile, *src);
    Error error;
    saved = profile.Save(&error);
    if (!saved)
      ERROR_LOG("Failed to save input profile '{}': {}", name, error.GetDescription());
  }
  ShowProfileToast(saved ? "Input profile '{}' saved." : "Failed to save input profile '{}'.", name);
}

} // namespace FullscreenUI
