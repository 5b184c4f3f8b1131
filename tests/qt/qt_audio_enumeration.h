// Chosen audio drivers and devices for the audio page, through its enumeration functions: no
// audio device exists on the test machines. Only Cubeb lists anything, as the audio layer does.
#pragma once

#include "qt/audiosettingswidget.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class FakeAudioEnumeration
{
public:
  FakeAudioEnumeration()
  {
    AudioSettingsWidget::SetEnumerationFunctions(
      [this](AudioBackend backend) {
        m_driver_calls++;
        return (backend == AudioBackend::Cubeb) ? m_drivers : AudioStream::DriverList();
      },
      [this](AudioBackend backend, const char* driver, u32) {
        const std::string name = driver ? driver : "";
        m_device_calls.push_back(name);
        if (backend != AudioBackend::Cubeb)
          return AudioStream::DeviceList();
        const auto it = m_devices.find(name);
        return (it != m_devices.end()) ? it->second : AudioStream::DeviceList();
      });
  }
  ~FakeAudioEnumeration() { AudioSettingsWidget::SetEnumerationFunctions({}, {}); }

  FakeAudioEnumeration(const FakeAudioEnumeration&) = delete;
  FakeAudioEnumeration& operator=(const FakeAudioEnumeration&) = delete;

  // The default driver ("", "Default") first, as cubeb's list has it.
  void SetDrivers(AudioStream::DriverList drivers) { m_drivers = std::move(drivers); }
  void SetDevices(const std::string& driver, AudioStream::DeviceList devices) { m_devices[driver] = std::move(devices); }

  // How often drivers were listed; the driver of each device listing.
  int DriverCalls() const { return m_driver_calls; }
  const std::vector<std::string>& DeviceCalls() const { return m_device_calls; }
  void ClearCalls()
  {
    m_driver_calls = 0;
    m_device_calls.clear();
  }

private:
  AudioStream::DriverList m_drivers;
  std::map<std::string, AudioStream::DeviceList> m_devices;
  int m_driver_calls = 0;
  std::vector<std::string> m_device_calls;
};
