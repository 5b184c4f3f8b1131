// Up to four Xbox-class pads through the evdev device layer, read as XInput controller states.
#pragma once

#include "util/evdev_device_layer.h"
#include "util/input_source.h"

#include <array>
#include <optional>

class XInputSource final : public InputSource
{
public:
  static constexpr u32 NUM_SLOTS = 4;
  static constexpr u32 ERROR_DEVICE_NOT_CONNECTED = 1167;

  struct XINPUT_GAMEPAD
  {
    u16 wButtons;
    u8 bLeftTrigger;
    u8 bRightTrigger;
    s16 sThumbLX;
    s16 sThumbLY;
    s16 sThumbRX;
    s16 sThumbRY;
  };
  struct XINPUT_STATE
  {
    u32 dwPacketNumber;
    XINPUT_GAMEPAD Gamepad;
  };

  explicit XInputSource(std::unique_ptr<Evdev::DeviceLayer> layer = {});
  ~XInputSource() override;

  bool Initialize(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock) override;
  void UpdateSettings(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock) override;
  bool ReloadDevices() override;
  void Shutdown() override;
  void PollEvents() override;

  std::optional<InputBindingKey> ParseKeyString(std::string_view device, std::string_view binding) override;
  TinyString ConvertKeyToString(InputBindingKey key) override;
  TinyString ConvertKeyToDisplayText(InputBindingKey key) override;
  std::vector<std::pair<std::string, std::string>> EnumerateDevices() override;
  std::vector<InputBindingKey> EnumerateMotors() override;
  bool GetStandardPadMapping(std::string_view device, StandardPadMapping* mapping) override;
  void SetMotorIntensity(InputBindingKey large_key, InputBindingKey small_key, float large_intensity,
                         float small_intensity) override;
  void SetMotorIntensity(InputBindingKey key, float intensity) override;

private:
  struct PadSlot
  {
    XINPUT_STATE last_state = {};
    u16 left_motor_speed = 0;
    u16 right_motor_speed = 0;
    bool connected = false;
    bool has_large_motor = false;
    bool has_small_motor = false;
  };

  // The evdev pad behind a user slot: what the XInput library keeps for each of its slots.
  struct SlotDevice
  {
    Evdev::DeviceInfo info;
    int handle = -1;
    XINPUT_STATE state = {};
    bool changed = false;
  };

  // The three calls the source makes of the XInput library, answered from the evdev pads.
  u32 GetState(u32 slot, XINPUT_STATE* state);
  u32 SetState(u32 slot, u16 left_speed, u16 right_speed);
  u32 GetCapabilities(u32 slot, bool* has_large_motor, bool* has_small_motor);
  void AssignSlotDevices();
  void ApplyEvent(SlotDevice& dev, const input_event& ev);

  void HandleControllerConnection(u32 index);
  void HandleControllerDisconnection(u32 index);
  void CheckForStateChanges(u32 index, const XINPUT_STATE& new_state);

  std::unique_ptr<Evdev::DeviceLayer> m_layer;
  std::array<PadSlot, NUM_SLOTS> m_controllers = {};
  std::array<std::optional<SlotDevice>, NUM_SLOTS> m_slot_devices;
};
