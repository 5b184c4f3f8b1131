/*
 * Copies port settings from one store to another and parses them into port state. LoadPortConfig
 * rewrites the port sections of the destination: CopyPort deletes the known keys, then uses
 * PortCopy to bring over those that suit the port's type, layout and input mode. ReadPortSettings
 * is the reading side and fills a PortState with limits that the binding handlers depend on. The
 * pointer and display-area functions work on the shared input state and take its mutex.
 */
#include "core/arcade/arcade_input_private.h"
#include "core/arcade_port_keys.h"
#include "core/emu_folders.h"

#include "common/path.h"
#include "common/settings_interface.h"

#include <fmt/format.h>

#include <algorithm>

namespace ArcadeInput {
namespace {

// The names of "Type", in ArcadeDatabase::ControllerType order.
constexpr std::array<std::string_view, 7> TYPE_NAMES = {"none",     "arcade",   "trackball", "lightgun",
                                                         "driving", "tokimeki", "mahjong"};

using ArcadePortKeys::CURVE_SETTINGS;
using ArcadePortKeys::LIGHTGUN_EXTRA_SETTINGS;
using ArcadePortKeys::OTHER_SETTINGS;
using ArcadePortKeys::SINDEN_SETTINGS;
using ArcadePortKeys::TRACKBALL_SETTINGS;
constexpr const auto& CONTROL_KEYS = ArcadePortKeys::BINDING_KEYS;

constexpr const char* TRACKBALL_AXIS_KEYS[] = {"TrackballX", "TrackballY"};
constexpr const char* TRACKBALL_BUTTON_KEYS[] = {"TrackballLeft", "TrackballRight", "TrackballUp", "TrackballDown"};
constexpr const char* GUN_AXIS_KEYS[] = {"GunX", "GunY"};

bool IsRawDeviceMode(const SettingsInterface& si, const char* section)
{
  return si.GetStringValue(section, "InputMode", "") == INPUT_MODE_RAW_DEVICE;
}

// The copy of one port section, destination from source.
class PortCopy
{
public:
  // Keeps references and the bare section pointer, so both stores and the section text must
  // outlive the object.
  PortCopy(SettingsInterface& destination, const SettingsInterface& source, const char* section)
    : m_dst(destination), m_src(source), m_section(section)
  {
  }

  // Mirrors the source: an empty list deletes the destination's key instead of leaving an old
  // binding behind.
  void CopyList(std::string_view key) const
  {
    const std::string k(key);
    const std::vector<std::string> list = m_src.GetStringList(m_section, k.c_str());
    if (list.empty())
      m_dst.DeleteValue(m_section, k.c_str());
    else
      m_dst.SetStringList(m_section, k.c_str(), list);
  }

  template<size_t N>
  void CopyLists(const char* const (&keys)[N]) const
  {
    for (const char* key : keys)
      CopyList(key);
  }

  template<size_t N>
  void CopySettings(const char* const (&keys)[N]) const
  {
    for (const char* key : keys)
      CopySetting(key);
  }

  void CopySetting(const char* key) const
  {
    std::string text;
    // Copied as text, so one path serves numbers, switches and strings; a key the source lacks is
    // removed.
    if (m_src.GetStringValue(m_section, key, &text))
      m_dst.SetStringValue(m_section, key, text.c_str());
    else
      m_dst.DeleteValue(m_section, key);
  }

  template<size_t N>
  void DeleteAll(const char* const (&keys)[N]) const
  {
    for (const char* key : keys)
      m_dst.DeleteValue(m_section, key);
  }

  // Every control of the port's layout, when the layout resolves to one of the port's type.
  bool CopyLayoutBindings(std::string_view layout_id, u8 type) const
  {
    const LayoutInfo* layout = FindControlLayout(layout_id);
    // False tells the caller that nothing was copied, so it can fall back to a fixed set of keys.
    if (!layout || layout->controller_type != type)
      return false;
    const bool raw = IsRawDeviceMode(m_src, m_section);
    for (const LayoutControl& control : layout->Controls())
    {
      // A raw device supplies the motion itself, so its axis bindings are left out, in line with
      // the raw checks in CopyPort.
      if (raw && type == static_cast<u8>(ArcadeDatabase::ControllerType::Trackball) &&
          (control.key == "TrackballX" || control.key == "TrackballY"))
        continue;
      if (raw && type == static_cast<u8>(ArcadeDatabase::ControllerType::Lightgun) &&
          (control.key == "GunX" || control.key == "GunY"))
        continue;
      CopyList(control.key);
    }
    return true;
  }

  const SettingsInterface& Source() const { return m_src; }
  SettingsInterface& Destination() const { return m_dst; }
  const char* Section() const { return m_section; }

private:
  SettingsInterface& m_dst;
  const SettingsInterface& m_src;
  const char* m_section;
};

void CopyPort(const PortCopy& copy, u32 port, const PortDefault* row_port)
{
  using ArcadeDatabase::ControllerType;
  const SettingsInterface& src = copy.Source();
  const char* section = copy.Section();

  // Deleting first means that whatever is not copied below is gone: a port that turns from driving
  // to arcade keeps no curve settings. It also means source and destination must be different
  // stores, or the keys would be wiped before they are read.
  copy.DeleteAll(CONTROL_KEYS);
  copy.DeleteAll(TRACKBALL_SETTINGS);
  copy.DeleteAll(LIGHTGUN_EXTRA_SETTINGS);
  copy.DeleteAll(SINDEN_SETTINGS);
  copy.DeleteAll(CURVE_SETTINGS);
  copy.DeleteAll(OTHER_SETTINGS);

  u8 type;
  // A defaults row decides type and layout; otherwise the source's own settings do. A row type
  // past the end of the name table counts as none.
  if (row_port)
    type = (row_port->controller_type < TYPE_NAMES.size()) ? row_port->controller_type : 0;
  else
    type = ParseControllerTypeSetting(src.GetStringValue(section, "Type", "none"));
  if (type == 0)
    return;

  copy.Destination().SetStringValue(section, "Type", std::string(GetControllerTypeSettingName(type)).c_str());
  std::string layout;
  if (row_port)
  {
    layout = row_port->layout;
    copy.Destination().SetStringValue(section, "Layout", layout.c_str());
  }
  else if (src.GetStringValue(section, "Layout", &layout))
  {
    copy.Destination().SetStringValue(section, "Layout", layout.c_str());
  }

  copy.CopyList("Coin");
  copy.CopyList("Start");

  const bool raw = IsRawDeviceMode(src, section);
  switch (static_cast<ControllerType>(type))
  {
    case ControllerType::Arcade:
    case ControllerType::Mahjong:
      // There is no fallback here: without a matching layout, Coin and Start are the only bindings
      // copied.
      copy.CopyLayoutBindings(layout, type);
      break;

    case ControllerType::Trackball:
      if (!copy.CopyLayoutBindings(layout, type))
      {
        copy.CopyList("Button1");
        copy.CopyList("Button2");
      }
      copy.CopySettings(TRACKBALL_SETTINGS);
      copy.CopySetting("UseButtonsAsAxis");
      if (!raw)
      {
        // Follows the choice RegisterPort makes between direction buttons and axes.
        if (src.GetBoolValue(section, "UseButtonsAsAxis", false))
          copy.CopyLists(TRACKBALL_BUTTON_KEYS);
        else
          copy.CopyLists(TRACKBALL_AXIS_KEYS);
      }
      break;

    case ControllerType::Lightgun:
      if (!copy.CopyLayoutBindings(layout, type))
      {
        copy.CopyList("Trigger");
        copy.CopyList("Reload");
      }
      copy.CopySettings(TRACKBALL_SETTINGS);
      copy.CopySettings(LIGHTGUN_EXTRA_SETTINGS);
      if (!raw)
        copy.CopyLists(GUN_AXIS_KEYS);
      // RegisterBindings reads the border settings from the first port's section, so the other
      // ports do not get them.
      if (port == 0)
        copy.CopySettings(SINDEN_SETTINGS);
      break;

    case ControllerType::Driving:
      // The result is not needed: driving has no fallback keys, and its settings are copied either
      // way.
      copy.CopyLayoutBindings(layout, type);
      copy.CopySetting("UseButtonsAsAxis");
      copy.CopySettings(CURVE_SETTINGS);
      if (src.GetBoolValue(section, "UseButtonsAsAxis", false))
      {
        copy.CopyList("SteeringLeft");
        copy.CopyList("SteeringRight");
      }
      break;

    case ControllerType::Tokimeki:
      if (!copy.CopyLayoutBindings(layout, type))
      {
        for (const char* key : {"Up", "Down", "Left", "Right", "Button1", "GSRIncrease", "GSRDecrease"})
          copy.CopyList(key);
      }
      break;

    default:
      break;
  }
}

float ReadPercent(const SettingsInterface& si, const char* section, const char* key, s32 default_value)
{
  return static_cast<float>(si.GetIntValue(section, key, default_value)) / 100.0f;
}

} // namespace

std::string PortSection(u32 port)
{
  return fmt::format("ArcadeControllerPort{}", port + 1);
}

std::string_view GetControllerTypeSettingName(u8 controller_type)
{
  return TYPE_NAMES[(controller_type < TYPE_NAMES.size()) ? controller_type : 0];
}

std::span<const char* const> GetPortBindingKeys()
{
  return CONTROL_KEYS;
}

// The match is exact and its position is the type's number, so "lightgun" gives 3; unknown text
// gives 0, the same as "none".
u8 ParseControllerTypeSetting(std::string_view text)
{
  const auto it = std::find(TYPE_NAMES.begin(), TYPE_NAMES.end(), text);
  return (it != TYPE_NAMES.end()) ? static_cast<u8>(it - TYPE_NAMES.begin()) : 0;
}

// Yields 1 to 64: 0 becomes 1, 4 stays 4, and both -3 and 90 become 64.
s32 ClampSindenBorderWidth(s32 width)
{
  if (width == 0)
    return 1;
  return (width < 0 || width > 64) ? 64 : width;
}

std::string ResolveCrosshairImagePath(std::string_view path)
{
  // An empty path stays empty, so having no image does not turn into the path of the crosshair
  // folder; a leading slash marks a path used as it is.
  if (path.empty() || path.front() == '/')
    return std::string(path);
  return Path::Combine(EmuFolders::Crosshairs, path);
}

// Leaves type, joystick mode and layout alone; ReadPortType sets those beforehand in RegisterPort.
void ReadPortSettings(const SettingsInterface& si, const char* section, PortState& port)
{
  const std::string mode = si.GetStringValue(section, "InputMode", std::string(INPUT_MODE_BOUND_AXIS).c_str());
  // Text other than the raw-device name falls back to bound axes, so later code has two modes to
  // handle.
  port.input_mode = (mode == INPUT_MODE_RAW_DEVICE) ? INPUT_MODE_RAW_DEVICE : INPUT_MODE_BOUND_AXIS;
  port.physical_device = si.GetStringValue(section, "PhysicalDevice", "");
  port.x_sensitivity = ReadPercent(si, section, "XSensitivity", 100);
  port.y_sensitivity = ReadPercent(si, section, "YSensitivity", 100);
  port.invert_x = si.GetBoolValue(section, "InvertX", false);
  port.invert_y = si.GetBoolValue(section, "InvertY", false);
  port.offscreen_reload = si.GetBoolValue(section, "OffscreenReload", true);
  port.crosshair_enabled = si.GetBoolValue(section, "CrosshairEnabled", false);
  port.crosshair_scale = std::clamp(si.GetIntValue(section, "CrosshairScale", 100), 0, 200);
  port.crosshair_image_path = ResolveCrosshairImagePath(si.GetStringValue(section, "CrosshairImagePath", ""));
  for (u32 i = 0; i < port.curves.size(); i++)
  {
    // Each curve owns two neighbouring entries, dead zone then sensitivity: the brake, i = 2,
    // reads entries 4 and 5. The limits matter to the curve functions, which divide by 1 minus the
    // dead zone and by the sensitivity.
    port.curves[i].dead_zone = std::clamp(ReadPercent(si, section, CURVE_SETTINGS[i * 2], 0), 0.0f, 0.5f);
    port.curves[i].sensitivity = std::clamp(ReadPercent(si, section, CURVE_SETTINGS[i * 2 + 1], 100), 0.01f, 5.0f);
  }
}

void LoadPortConfig(SettingsInterface& destination, const SettingsInterface& source, const GamePortDefaults* defaults)
{
  for (u32 port = 0; port < NUM_PORTS; port++)
  {
    const std::string section = PortSection(port);
    CopyPort(PortCopy(destination, source, section.c_str()), port, defaults ? &defaults->ports[port] : nullptr);
  }
}

void UpdatePointerPosition(float x, float y)
{
  std::string device;
  {
    std::lock_guard lock(g_input_state.mutex);
    const PortState& port = g_input_state.ports[0];
    if (!port.IsType(ArcadeDatabase::ControllerType::Lightgun) || port.input_mode != INPUT_MODE_RAW_DEVICE ||
        port.physical_device.empty())
      return;
    // Copied under the lock and used after its release. The lightgun callback registered for the
    // device takes this same mutex, so a call made while holding it could deadlock.
    device = port.physical_device;
  }
  Internal::GetInputManagerCalls().set_device_pointer_position(device, x, y);
}

// The area must use the same coordinates as the raw gun reports, since OnRawLightgunPosition
// compares the two directly. Each border is a width taken off both opposite sides.
void SetLightgunDisplayArea(float left, float top, float right, float bottom, float border_x, float border_y)
{
  std::lock_guard lock(g_input_state.mutex);
  g_input_state.display_area = DisplayArea{left, top, right, bottom, border_x, border_y};
}

} // namespace ArcadeInput
