// One kind of host input device: creates its devices, polls them and names their controls.
#pragma once

#include "util/input_types.h"

#include "common/small_string.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

class SettingsInterface;

class InputSource
{
public:
  virtual ~InputSource();

  virtual bool Initialize(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock) = 0;
  virtual void UpdateSettings(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock) = 0;
  virtual bool ReloadDevices() = 0;
  virtual void Shutdown() = 0;
  virtual void PollEvents() = 0;

  virtual std::optional<InputBindingKey> ParseKeyString(std::string_view device, std::string_view binding) = 0;
  virtual TinyString ConvertKeyToString(InputBindingKey key) = 0;
  virtual TinyString ConvertKeyToDisplayText(InputBindingKey key) = 0;

  virtual std::vector<std::pair<std::string, std::string>> EnumerateDevices() = 0;
  virtual std::vector<PointerDeviceInfo> EnumeratePointerDevices();
  virtual bool SetPointerPosition(std::string_view device, float x, float y);
  virtual std::vector<InputBindingKey> EnumerateMotors();
  virtual bool GetStandardPadMapping(std::string_view device, StandardPadMapping* mapping);
  virtual void SetMotorIntensity(InputBindingKey large_key, InputBindingKey small_key, float large_intensity,
                                 float small_intensity);
  virtual void SetMotorIntensity(InputBindingKey key, float intensity);

  // "-{}" / "+{}" / "Full{}": the axis prefix every source writes before a named axis.
  static const char* AxisPrefix(InputBindingKey key);

  // The value of a signed 16-bit axis reading as -1..1.
  static float NormalizeS16Axis(s32 raw) { return (raw >= 0) ? (float(raw) / 32767.0f) : (float(raw) / 32768.0f); }

  // "LargeMotor" is motor 0 and "SmallMotor" motor 1 of the base key's device; other texts none.
  static std::optional<InputBindingKey> ParseMotorKey(InputBindingKey base, std::string_view binding);

  // Reads "<prefix><number>" device texts: the number as the binding grammar reads it, or nothing.
  static std::optional<u32> ParseDeviceIndex(std::string_view device, std::string_view prefix);
};
