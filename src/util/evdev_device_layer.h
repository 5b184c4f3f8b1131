// The one thin device layer under the Raw Input, DirectInput and XInput sources: udev finds the
// event devices and watches for hot-plugging, evdev reads them and plays rumble.
#pragma once

#include "common/types.h"

#include <linux/input.h>

#include <array>
#include <bitset>
#include <memory>
#include <string>
#include <vector>

class Error;

namespace Evdev {

struct AbsRange
{
  s32 minimum = 0;
  s32 maximum = 0;
};

struct DeviceInfo
{
  std::string devnode;     // "/dev/input/eventN": changes between plug-ins
  std::string stable_name; // the by-path link name, or ID_PATH with a capability tag
  std::string id_path;     // udev's ID_PATH, empty when udev has none
  std::string name;        // the evdev device name
  std::string manufacturer; // of the USB parent, empty when none
  std::string product;      // of the USB parent, empty when none
  u16 vendor = 0;
  u16 product_id = 0;
  std::bitset<KEY_CNT> keys;
  std::bitset<ABS_CNT> abs;
  std::bitset<REL_CNT> rel;
  std::array<AbsRange, ABS_CNT> abs_range = {};
  bool has_rumble = false;

  // A pointer: relative X/Y, or absolute X/Y without joystick or gamepad buttons.
  bool IsMouseClass() const;
  // Joystick or gamepad buttons, or absolute axes of a device that is no pointer.
  bool IsJoystickClass() const;
  // The Xbox controller layout: four face buttons, shoulders, Start/Back/Guide, two sticks and
  // two analog triggers.
  bool IsXboxClass() const;
  bool HasJoystickButtons() const;
};

enum class ReadResult
{
  Event,
  Empty, // nothing pending
  Gone,  // the device went away
};

class DeviceLayer
{
public:
  virtual ~DeviceLayer();

  // Every event device udev knows, in devnode order.
  virtual std::vector<DeviceInfo> EnumerateDevices() = 0;

  // Opens a device for non-blocking reads; a handle >= 0, or -1 with the error filled.
  virtual int OpenDevice(const DeviceInfo& info, Error* error) = 0;
  virtual void CloseDevice(int handle) = 0;
  virtual ReadResult ReadEvent(int handle, input_event* event) = 0;

  // Drains the hot-plug monitor; true when any device came or went since the last call.
  virtual bool CheckForDeviceChanges() = 0;

  // Plays FF_RUMBLE with the two magnitudes; both 0 stops it.
  virtual bool SetRumble(int handle, u16 strong, u16 weak) = 0;
};

// The layer over the host's udev and evdev, or nothing when udev cannot be started.
std::unique_ptr<DeviceLayer> CreateSystemLayer(Error* error);

// Opens the host's layer into an empty pointer; logs and returns false when that fails.
bool EnsureSystemLayer(std::unique_ptr<DeviceLayer>& layer);

// Maps a reading from its device range onto -32768..32767.
s32 ScaleToS16(s32 value, const AbsRange& range);

} // namespace Evdev
