// Generic HID joysticks through the evdev device layer, read as DirectInput joystick states.
#pragma once

#include "util/evdev_device_layer.h"
#include "util/input_source.h"

#include <array>
#include <string>
#include <vector>

class DInputSource final : public InputSource
{
public:
  static constexpr u32 MAX_BUTTONS = 32;
  static constexpr u32 MAX_HATS = 4;
  static constexpr u32 POV_CENTERED = 0xFFFFFFFFu;

  // The standard joystick state: X, Y, Z, RX, RY, RZ, two sliders, four POVs, 32 buttons.
  struct DIJOYSTATE
  {
    std::array<s32, 8> axes; // by offset / 4
    std::array<u32, MAX_HATS> pov;
    std::array<u8, MAX_BUTTONS> buttons;
  };
  static_assert(sizeof(DIJOYSTATE) == 80);

  explicit DInputSource(std::unique_ptr<Evdev::DeviceLayer> layer = {});
  ~DInputSource() override;

  bool Initialize(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock) override;
  void UpdateSettings(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock) override;
  bool ReloadDevices() override;
  void Shutdown() override;
  void PollEvents() override;

  std::optional<InputBindingKey> ParseKeyString(std::string_view device, std::string_view binding) override;
  TinyString ConvertKeyToString(InputBindingKey key) override;
  TinyString ConvertKeyToDisplayText(InputBindingKey key) override;
  std::vector<std::pair<std::string, std::string>> EnumerateDevices() override;

  // Up, down, left, right of a POV reading in hundredths of a degree.
  static std::array<bool, 4> GetHatButtons(u32 pov);

private:
  struct PadSlot
  {
    Evdev::DeviceInfo info;
    int handle = -1;
    DIJOYSTATE last_state = {};
    DIJOYSTATE current_state = {};
    std::string instance;
    std::string name;
    std::vector<u32> axis_offsets;
    std::vector<u16> axis_codes;
    std::vector<u16> button_codes;
    std::vector<u32> hat_numbers; // evdev hat of each POV
    u32 num_buttons = 0;
    u32 num_hats = 0;
  };

  bool AddDevice(Evdev::DeviceInfo info);
  bool ReadDeviceState(PadSlot& pad);
  void PollDevices();
  void RemoveDevice(size_t index);

  std::unique_ptr<Evdev::DeviceLayer> m_layer;
  std::vector<PadSlot> m_controllers;
};
