/*
 * Implements the device layer on libudev and libevdev: it lists event nodes with their
 * capabilities, opens them under integer handles, reads their events and plays rumble.
 * EnumerateDevices probes each node through a brief open of its own, while OpenDevice creates the
 * lasting state that stays in m_devices until CloseDevice or the destructor frees it. ReadEvent
 * keeps a resync flag per device between calls, so a caller should go on reading until it gets
 * Empty or Gone. The class tests of DeviceInfo judge a device by its capability bits alone.
 */
#include "util/evdev_device_layer.h"

#include "common/error.h"
#include "common/log.h"

#include <libevdev/libevdev.h>
#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <map>
#include <unistd.h>

LOG_CHANNEL(Evdev);

namespace Evdev {

DeviceLayer::~DeviceLayer() = default;

bool DeviceInfo::HasJoystickButtons() const
{
  // The range holds the joystick and gamepad codes. Mouse buttons lie below it and pen and touch
  // tools start at BTN_DIGI, so neither counts.
  for (u32 code = BTN_JOYSTICK; code < BTN_DIGI; code++)
  {
    if (keys.test(code))
      return true;
  }
  return false;
}

bool DeviceInfo::IsMouseClass() const
{
  if (rel.test(REL_X) && rel.test(REL_Y))
    return true;
  // Touchpads and tablets report absolute X and Y too; the button test keeps sticks, which have
  // the same axes, out of this class.
  return abs.test(ABS_X) && abs.test(ABS_Y) && !HasJoystickButtons();
}

bool DeviceInfo::IsJoystickClass() const
{
  // A device with relative X and Y is turned away even when it has joystick buttons.
  return HasJoystickButtons() && !IsMouseClass();
}

bool DeviceInfo::IsXboxClass() const
{
  static constexpr u16 buttons[] = {BTN_SOUTH, BTN_EAST, BTN_X, BTN_Y, BTN_TL, BTN_TR,
                                    BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL, BTN_THUMBR};
  static constexpr u16 axes[] = {ABS_X, ABS_Y, ABS_RX, ABS_RY, ABS_Z, ABS_RZ};
  // A pad that lacks a single one of these codes, BTN_MODE for instance, is not of this class and
  // is left to DInputSource.
  return std::all_of(std::begin(buttons), std::end(buttons), [this](u16 b) { return keys.test(b); }) &&
         std::all_of(std::begin(axes), std::end(axes), [this](u16 a) { return abs.test(a); });
}

s32 ScaleToS16(s32 value, const AbsRange& range)
{
  // An axis without a usable range would lead to a division by zero below, so it reads as centred.
  if (range.maximum <= range.minimum)
    return 0;
  const s64 clamped = std::clamp<s64>(value, range.minimum, range.maximum);
  // The product can exceed 32 bits, hence s64. For a range of 0..255, 0 gives -32768, 128 gives
  // 128 * 65535 / 255 - 32768 = 128, and 255 gives 32767.
  return static_cast<s32>((clamped - range.minimum) * 65535 / (s64(range.maximum) - range.minimum) - 32768);
}

namespace {

// The name of the by-path link, or ID_PATH with a tag of the input capabilities.
std::string StableName(udev_device* dev, const DeviceInfo& info)
{
  static constexpr std::string_view by_path = "/dev/input/by-path/";
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_device_get_devlinks_list_entry(dev))
  {
    const std::string_view link = udev_list_entry_get_name(entry);
    if (link.starts_with(by_path))
      return std::string(link.substr(by_path.size()));
  }

  // Event nodes of one device can share an ID_PATH, and the tags help to tell them apart: axes and
  // buttons together add "-ABS-BTN".
  std::string name = info.id_path.empty() ? ("name-" + info.name) : info.id_path;
  if (info.rel.any())
    name += "-REL";
  if (info.abs.any())
    name += "-ABS";
  if (info.keys.any())
    name += "-BTN";
  return name;
}

const char* SysAttr(udev_device* dev, const char* name)
{
  // A null device and a missing attribute both become an empty string. The text belongs to the
  // udev device, so it has to be copied before that is released.
  const char* value = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
  return value ? value : "";
}

class SystemLayer final : public DeviceLayer
{
public:
  ~SystemLayer() override
  {
    // Devices the caller left open are closed here, and the monitor is released before the udev
    // context it was made from.
    for (auto& [handle, dev] : m_devices)
      CloseOpenDevice(dev);
    if (m_monitor)
      udev_monitor_unref(m_monitor);
    if (m_udev)
      udev_unref(m_udev);
  }

  bool Create(Error* error)
  {
    m_udev = udev_new();
    if (!m_udev)
    {
      Error::SetErrno(error, "udev_new() failed: ", errno);
      return false;
    }
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor)
    {
      // The filter has to be set before receiving is enabled. A layer without a monitor still
      // works; CheckForDeviceChanges then returns false.
      udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "input", nullptr);
      if (udev_monitor_enable_receiving(m_monitor) < 0)
      {
        WARNING_LOG("udev_monitor_enable_receiving() failed, devices plugged later are not seen.");
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
      }
    }
    return true;
  }

  std::vector<DeviceInfo> EnumerateDevices() override
  {
    std::vector<DeviceInfo> result;
    udev_enumerate* enumerate = udev_enumerate_new(m_udev);
    if (!enumerate)
      return result;
    udev_enumerate_add_match_subsystem(enumerate, "input");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
      udev_device* dev = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
      if (!dev)
        continue;
      const char* devnode = udev_device_get_devnode(dev);
      // The input subsystem also lists parent devices without a node and other interfaces such as
      // the js nodes; the event nodes are the ones that speak evdev.
      if (devnode && std::string_view(udev_device_get_sysname(dev)).starts_with("event"))
      {
        DeviceInfo info;
        if (Describe(dev, devnode, &info))
          result.push_back(std::move(info));
      }
      udev_device_unref(dev);
    }
    udev_enumerate_unref(enumerate);
    // Paths compare as text, so event10 comes before event2.
    std::sort(result.begin(), result.end(),
              [](const DeviceInfo& a, const DeviceInfo& b) { return a.devnode < b.devnode; });
    return result;
  }

  int OpenDevice(const DeviceInfo& info, Error* error) override
  {
    // Rumble needs write access but reading does not, so a node that refuses writing is still
    // opened for input. The errno reported below is that of the second attempt.
    int fd = open(info.devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      fd = open(info.devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
      Error::SetErrno(error, fmt::format("open('{}') failed: ", info.devnode), errno);
      return -1;
    }
    libevdev* evdev = nullptr;
    const int rc = libevdev_new_from_fd(fd, &evdev);
    if (rc < 0)
    {
      // libevdev returns the error as a negative errno value, hence the sign change.
      Error::SetErrno(error, "libevdev_new_from_fd() failed: ", -rc);
      close(fd);
      return -1;
    }
    // Handles count up and are not reused, so a stale one finds no entry instead of a newer
    // device. The -1 below marks that no rumble effect has been uploaded.
    const int handle = m_next_handle++;
    m_devices.emplace(handle, OpenDeviceState{fd, evdev, -1});
    return handle;
  }

  void CloseDevice(int handle) override
  {
    const auto it = m_devices.find(handle);
    if (it == m_devices.end())
      return;
    CloseOpenDevice(it->second);
    m_devices.erase(it);
  }

  ReadResult ReadEvent(int handle, input_event* event) override
  {
    const auto it = m_devices.find(handle);
    if (it == m_devices.end())
      return ReadResult::Gone;
    OpenDeviceState& dev = it->second;
    const unsigned flags = dev.resyncing ? LIBEVDEV_READ_FLAG_SYNC : LIBEVDEV_READ_FLAG_NORMAL;
    const int rc = libevdev_next_event(dev.evdev, flags, event);
    if (rc == LIBEVDEV_READ_STATUS_SYNC)
    {
      // The kernel dropped events: libevdev replays the current state before normal reads go on.
      dev.resyncing = true;
      return ReadResult::Event;
    }
    if (rc == LIBEVDEV_READ_STATUS_SUCCESS)
      return ReadResult::Event;
    if (rc == -EAGAIN)
    {
      // During a resync -EAGAIN means that the replay is finished, not that the queue is empty.
      // With the flag cleared the second call is a normal read, so the recursion goes one level
      // deep.
      if (dev.resyncing)
      {
        dev.resyncing = false;
        return ReadEvent(handle, event);
      }
      return ReadResult::Empty;
    }
    // Other errors, such as -ENODEV after unplugging, end the device for the caller.
    return ReadResult::Gone;
  }

  bool CheckForDeviceChanges() override
  {
    if (!m_monitor)
      return false;
    bool changed = false;
    // Emptying the queue folds a burst of plug events into one true result, which spares the
    // caller a rescan for each.
    while (udev_device* dev = udev_monitor_receive_device(m_monitor))
    {
      changed = true;
      udev_device_unref(dev);
    }
    return changed;
  }

  bool SetRumble(int handle, u16 strong, u16 weak) override
  {
    const auto it = m_devices.find(handle);
    if (it == m_devices.end())
      return false;
    OpenDeviceState& dev = it->second;
    ff_effect effect = {};
    effect.type = FF_RUMBLE;
    // An id of -1 asks the kernel for a new effect. Later calls pass the id it returned and update
    // that effect in place, so the device's effect slots do not fill up.
    effect.id = static_cast<s16>(dev.effect_id);
    effect.u.rumble.strong_magnitude = strong;
    effect.u.rumble.weak_magnitude = weak;
    if (ioctl(dev.fd, EVIOCSFF, &effect) < 0)
      return false;
    // Stored before playing, so that CloseOpenDevice removes the effect even if the write fails.
    dev.effect_id = effect.id;

    input_event play = {};
    play.type = EV_FF;
    play.code = static_cast<u16>(effect.id);
    play.value = (strong != 0 || weak != 0) ? 1 : 0;
    return write(dev.fd, &play, sizeof(play)) == static_cast<ssize_t>(sizeof(play));
  }

private:
  struct OpenDeviceState
  {
    int fd;
    libevdev* evdev;
    int effect_id;
    bool resyncing = false;
  };

  static void CloseOpenDevice(OpenDeviceState& dev)
  {
    // The effect can be removed only while the descriptor is open. libevdev_free() does not close
    // the descriptor, hence the close() after it.
    if (dev.effect_id >= 0)
      ioctl(dev.fd, EVIOCRMFF, dev.effect_id);
    libevdev_free(dev.evdev);
    close(dev.fd);
  }

  // Reads the capabilities through a short-lived read-only open; an unreadable node is left out.
  static bool Describe(udev_device* dev, const char* devnode, DeviceInfo* info)
  {
    const int fd = open(devnode, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
      WARNING_LOG("Cannot read '{}' ({}); is the user in the group 'input'?", devnode, std::strerror(errno));
      return false;
    }
    libevdev* evdev = nullptr;
    if (libevdev_new_from_fd(fd, &evdev) < 0)
    {
      close(fd);
      return false;
    }

    info->devnode = devnode;
    info->name = libevdev_get_name(evdev) ? libevdev_get_name(evdev) : "";
    info->vendor = static_cast<u16>(libevdev_get_id_vendor(evdev));
    info->product_id = static_cast<u16>(libevdev_get_id_product(evdev));
    for (u32 code = 0; code < KEY_CNT; code++)
      info->keys[code] = libevdev_has_event_code(evdev, EV_KEY, code);
    for (u32 code = 0; code < REL_CNT; code++)
      info->rel[code] = libevdev_has_event_code(evdev, EV_REL, code);
    for (u32 code = 0; code < ABS_CNT; code++)
    {
      info->abs[code] = libevdev_has_event_code(evdev, EV_ABS, code);
      // The range data belongs to evdev, so it is copied before libevdev_free() below.
      if (const input_absinfo* ai = info->abs[code] ? libevdev_get_abs_info(evdev, code) : nullptr)
        info->abs_range[code] = {ai->minimum, ai->maximum};
    }
    info->has_rumble = libevdev_has_event_code(evdev, EV_FF, FF_RUMBLE);
    libevdev_free(evdev);
    close(fd);

    const char* id_path = udev_device_get_property_value(dev, "ID_PATH");
    info->id_path = id_path ? id_path : "";
    // The parent belongs to dev and must not be released on its own. It is null for a device that
    // is not on USB, which SysAttr accepts.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
    info->manufacturer = SysAttr(usb, "manufacturer");
    info->product = SysAttr(usb, "product");
    // Comes last because StableName reads the name, id_path and capability bits set above.
    info->stable_name = StableName(dev, *info);
    return true;
  }

  udev* m_udev = nullptr;
  udev_monitor* m_monitor = nullptr;
  std::map<int, OpenDeviceState> m_devices;
  int m_next_handle = 0;
};

} // namespace

std::unique_ptr<DeviceLayer> CreateSystemLayer(Error* error)
{
  auto layer = std::make_unique<SystemLayer>();
  if (!layer->Create(error))
    return {};
  return layer;
}

bool EnsureSystemLayer(std::unique_ptr<DeviceLayer>& layer)
{
  // A layer that is already set, such as one given to DInputSource's constructor, is kept.
  if (layer)
    return true;
  Error error;
  layer = CreateSystemLayer(&error);
  if (!layer)
    ERROR_LOG("Failed to open the evdev device layer: {}", error.GetDescription());
  return static_cast<bool>(layer);
}

} // namespace Evdev
