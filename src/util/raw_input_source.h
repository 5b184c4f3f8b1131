// Every mouse-class device on its own: mice, trackballs and light guns, read through the evdev
// device layer, with an identity per device that survives replugging.
#pragma once

#include "util/evdev_device_layer.h"
#include "util/input_source.h"

#include <mutex>
#include <string>
#include <vector>

class Win32RawInputSource final : public InputSource
{
public:
  static constexpr u32 MAX_IDENTITIES = 256;
  static constexpr u32 NUM_BUTTONS = 5;

  // Without a layer, Initialize opens the host's.
  explicit Win32RawInputSource(std::unique_ptr<Evdev::DeviceLayer> layer = {});
  ~Win32RawInputSource() override;

  bool Initialize(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock) override;
  void UpdateSettings(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock) override;
  bool ReloadDevices() override;
  void Shutdown() override;
  void PollEvents() override;

  std::optional<InputBindingKey> ParseKeyString(std::string_view device, std::string_view binding) override;
  TinyString ConvertKeyToString(InputBindingKey key) override;
  TinyString ConvertKeyToDisplayText(InputBindingKey key) override;

  std::vector<std::pair<std::string, std::string>> EnumerateDevices() override;
  std::vector<PointerDeviceInfo> EnumeratePointerDevices() override;
  bool SetPointerPosition(std::string_view device, float x, float y) override;

  // "RawInput-" and the identity bytes in lower-case hexadecimal.
  static std::string GetDeviceIdentifier(std::string_view path);

private:
  struct DeviceData
  {
    Evdev::DeviceInfo info;
    int handle = -1;
    std::string path; // "RawInput:" and the stable device name
    std::string display_name;
    u32 pointer_index = 0;
    u32 identity_index = 0;
    u32 last_button_flags = 0;
    s32 last_absolute_x = 0;
    s32 last_absolute_y = 0;

    // The report being gathered until SYN_REPORT.
    u32 report_button_flags = 0;
    s32 report_rel_x = 0;
    s32 report_rel_y = 0;
    bool report_absolute = false;
  };

  std::vector<DeviceData> EnumerateRawMice();
  std::optional<u32> GetButtonDeviceIndex(std::string_view path);
  void RefreshDevices();
  void ReleaseDevices();
  void ReadDevice(DeviceData& dev);
  void HandleReport(DeviceData& dev);

  std::unique_ptr<Evdev::DeviceLayer> m_layer;
  bool m_capture_enabled = false;

  // Guards the identity table and the device list: the text operations run on the UI thread too.
  mutable std::mutex m_lock;
  std::vector<std::string> m_identities;
  std::vector<DeviceData> m_devices;
};
