// An evdev device layer without devices: tests plug, unplug and feed recorded event sequences.
#pragma once

#include "util/evdev_device_layer.h"

#include "common/error.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace InputTest {

// Tests script this layer through its public members. Queues belong to a devnode and not to a
// handle, so events may be queued before the source opens the device. Loss can be shown in two
// ways: a name in gone makes reads fail, while Unplug() changes the device list and raises the
// flag.
class FakeEvdevLayer final : public Evdev::DeviceLayer
{
public:
  std::vector<Evdev::DeviceInfo> EnumerateDevices() override { return devices; }

  // Handles count up and are not reused, so a closed handle cannot start to mean another device. A
  // devnode in unreadable fails with -1 and uses up no number.
  int OpenDevice(const Evdev::DeviceInfo& info, Error* error) override
  {
    if (unreadable.contains(info.devnode))
    {
      Error::SetErrno(error, "open() failed: ", 13);
      return -1;
    }
    const int handle = next_handle++;
    open_handles[handle] = info.devnode;
    return handle;
  }

  void CloseDevice(int handle) override { open_handles.erase(handle); }

  Evdev::ReadResult ReadEvent(int handle, input_event* event) override
  {
    const auto it = open_handles.find(handle);
    if (it == open_handles.end())
      return Evdev::ReadResult::Gone;
    // Tested before the queue, so events still waiting for a lost device are not delivered.
    if (gone.contains(it->second))
      return Evdev::ReadResult::Gone;
    std::deque<input_event>& queue = queues[it->second];
    if (queue.empty())
      return Evdev::ReadResult::Empty;
    *event = queue.front();
    queue.pop_front();
    return Evdev::ReadResult::Event;
  }

  // Reading the flag clears it. Several plugs or unplugs between two checks are reported as one
  // change.
  bool CheckForDeviceChanges() override { return std::exchange(changed, false); }

  bool SetRumble(int handle, u16 strong, u16 weak) override
  {
    // Stored under the devnode, so a test can tell which pad rumbled without knowing handle
    // numbers.
    rumbles.emplace_back(open_handles[handle], strong, weak);
    return true;
  }

  // Queues events and a SYN_REPORT for a device.
  void Report(const std::string& devnode, std::initializer_list<std::tuple<u16, u16, s32>> events)
  {
    for (const auto& [type, code, value] : events)
      queues[devnode].push_back(input_event{{}, type, code, value});
    queues[devnode].push_back(input_event{{}, EV_SYN, SYN_REPORT, 0});
  }

  void Plug(Evdev::DeviceInfo info)
  {
    devices.push_back(std::move(info));
    changed = true;
  }

  // The open handle stays in the map and its reads return Empty rather than Gone, so the source
  // has to notice the removal through CheckForDeviceChanges() and a new enumeration.
  void Unplug(const std::string& devnode)
  {
    std::erase_if(devices, [&devnode](const Evdev::DeviceInfo& d) { return d.devnode == devnode; });
    queues.erase(devnode);
    changed = true;
  }

  std::vector<Evdev::DeviceInfo> devices;
  std::map<std::string, std::deque<input_event>> queues;
  std::set<std::string> unreadable;
  std::set<std::string> gone;
  std::map<int, std::string> open_handles;
  std::vector<std::tuple<std::string, u16, u16>> rumbles;
  bool changed = false;
  int next_handle = 0;
};

// Has relative axes and mouse buttons but no absolute axes; id_path stays empty, which leaves
// stable_name to identify the device.
inline Evdev::DeviceInfo MakeMouse(std::string devnode, std::string stable, u16 vid, u16 pid, std::string manufacturer,
                                   std::string product)
{
  Evdev::DeviceInfo info;
  info.devnode = std::move(devnode);
  info.stable_name = std::move(stable);
  info.vendor = vid;
  info.product_id = pid;
  info.manufacturer = std::move(manufacturer);
  info.product = std::move(product);
  info.name = "Generic Mouse";
  info.rel.set(REL_X).set(REL_Y).set(REL_WHEEL);
  info.keys.set(BTN_LEFT).set(BTN_RIGHT).set(BTN_MIDDLE);
  return info;
}

} // namespace InputTest
