/*
 * Reads mouse events from an evdev layer and turns them into pointer motion, absolute positions
 * and button events for InputManager. Polling gathers events per device until a sync event closes
 * the report, then passes the report on as a whole. A refresh matches the attached mice against
 * the current list by path, so a mouse that stays plugged in keeps its handle and pointer index.
 * Button keys carry an index into an append-only list of paths, while pointer keys carry a
 * reusable pointer index. Initialize must have supplied the layer before devices are refreshed or
 * polled.
 */
#include "util/raw_input_source.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/log.h"

#include <algorithm>
#include <cctype>
#include <map>

LOG_CHANNEL(RawInputSource);

namespace {

constexpr std::string_view PATH_PREFIX = "RawInput:";
constexpr std::string_view IDENTIFIER_PREFIX = "RawInput-";
// The position in this table is the button number in bindings and keys: BTN_RIGHT is entry 1,
// hence "Button1". Reordering it would change what existing bindings mean.
constexpr u16 s_button_codes[Win32RawInputSource::NUM_BUTTONS] = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE,
                                                                  BTN_EXTRA};

std::string ToLower(std::string_view text)
{
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // plain char can give for bytes above 0x7F.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Rejects blank and generic names whatever their case. Apart from the "hid-compliant" prefix the
// whole string must match, so "Mouse" is rejected but "Optical Mouse" is kept.
bool IsMeaningfulHIDString(std::string_view text)
{
  const std::string lower = ToLower(InputManager::TrimWhitespace(text));
  return !lower.empty() && lower != "mouse" && lower != "usb input device" && lower != "usb composite device" &&
         lower != "bluetooth hid device" && !lower.starts_with("hid-compliant");
}

std::string DisplayNameFor(const Evdev::DeviceInfo& info)
{
  const bool has_ids = (info.vendor != 0 || info.product_id != 0);
  const std::string vid = fmt::format("{:04X}", info.vendor);
  const std::string pid = fmt::format("{:04X}", info.product_id);
  const std::string fallback = has_ids ? fmt::format("evdev Raw Mouse [{}:{}]", vid, pid) : "evdev Raw Mouse";

  // Without a USB parent, the evdev name stands in for the product string.
  const bool have_usb_strings = !info.manufacturer.empty() || !info.product.empty();
  const std::string manufacturer(InputManager::TrimWhitespace(info.manufacturer));
  const std::string product(InputManager::TrimWhitespace(have_usb_strings ? info.product : info.name));
  const bool good_manufacturer = IsMeaningfulHIDString(manufacturer);
  const bool good_product = IsMeaningfulHIDString(product);

  std::string name;
  if (good_manufacturer && good_product)
  {
    // A product that already contains the manufacturer is used alone: "Foo" and "foo M1" give "foo
    // M1", while "Foo" and "M1" give "Foo M1".
    name = (ToLower(product).find(ToLower(manufacturer)) != std::string::npos) ? product :
                                                                                  (manufacturer + " " + product);
  }
  else if (good_manufacturer || good_product)
  {
    name = good_manufacturer ? manufacturer : product;
  }
  else
  {
    return fallback;
  }
  return has_ids ? fmt::format("{} [{}:{}]", name, vid, pid) : name;
}

} // namespace

Win32RawInputSource::Win32RawInputSource(std::unique_ptr<Evdev::DeviceLayer> layer) : m_layer(std::move(layer))
{
}

Win32RawInputSource::~Win32RawInputSource() = default;

// Writes each byte of the path as two hex digits, so "RawInput:a" becomes
// "RawInput-526177496e7075743a61". A slash in a path therefore can't be confused with the one
// before "Button" in a binding. ParseKeyString reverses this.
std::string Win32RawInputSource::GetDeviceIdentifier(std::string_view path)
{
  std::string id(IDENTIFIER_PREFIX);
  for (const char ch : path)
    id += fmt::format("{:02x}", static_cast<u8>(ch));
  return id;
}

bool Win32RawInputSource::Initialize(SettingsInterface&, std::unique_lock<std::mutex>&)
{
  if (!Evdev::EnsureSystemLayer(m_layer))
    return false;
  RefreshDevices();
  m_capture_enabled = true;
  return true;
}

void Win32RawInputSource::UpdateSettings(SettingsInterface&, std::unique_lock<std::mutex>&)
{
}

bool Win32RawInputSource::ReloadDevices()
{
  RefreshDevices();
  return true;
}

void Win32RawInputSource::Shutdown()
{
  // Capture goes off first, which makes PollEvents return at once. The identities stay, so keys
  // made earlier still resolve after a new Initialize.
  m_capture_enabled = false;
  ReleaseDevices();
}

std::vector<Win32RawInputSource::DeviceData> Win32RawInputSource::EnumerateRawMice()
{
  std::vector<DeviceData> mice;
  for (Evdev::DeviceInfo& info : m_layer->EnumerateDevices())
  {
    // Without a stable name the path would be the bare prefix, which could not tell one mouse from
    // another.
    if (!info.IsMouseClass() || info.stable_name.empty())
      continue;
    DeviceData dev;
    dev.path = std::string(PATH_PREFIX) + info.stable_name;
    dev.display_name = DisplayNameFor(info);
    // The move comes last because the path and the display name are both built from info.
    dev.info = std::move(info);
    mice.push_back(std::move(dev));
  }
  // Sorting by path makes the numbering below, and the order in which new mice get pointer
  // indices, independent of the enumeration order.
  std::sort(mice.begin(), mice.end(), [](const DeviceData& a, const DeviceData& b) { return a.path < b.path; });

  std::map<std::string, u32> counts, seen;
  for (const DeviceData& dev : mice)
    counts[dev.display_name]++;
  for (DeviceData& dev : mice)
  {
    // Shared names are numbered in path order: two mice called "Foo" become "Foo (1)" and "Foo
    // (2)", and a unique name stays as it is.
    if (counts[dev.display_name] > 1)
      dev.display_name = fmt::format("{} ({})", dev.display_name, ++seen[dev.display_name]);
  }
  return mice;
}

// Returns the position of the path in m_identities, adding it if it is new. Entries are never
// removed or moved here, so a key stays valid while its mouse is unplugged and fits again when it
// returns. Once the list is full, known paths still resolve and new ones get nullopt.
std::optional<u32> Win32RawInputSource::GetButtonDeviceIndex(std::string_view path)
{
  // Called with m_lock held.
  const auto it = std::find(m_identities.begin(), m_identities.end(), path);
  if (it != m_identities.end())
    return static_cast<u32>(it - m_identities.begin());
  if (m_identities.size() >= MAX_IDENTITIES)
  {
    ERROR_LOG("Too many Raw Input button device identities");
    return std::nullopt;
  }
  m_identities.emplace_back(path);
  return static_cast<u32>(m_identities.size() - 1);
}

void Win32RawInputSource::RefreshDevices()
{
  std::vector<DeviceData> new_devices = EnumerateRawMice();
  std::vector<DeviceData> old_devices;
  std::vector<DeviceData*> unmatched;
  {
    std::unique_lock lock(m_lock);
    std::vector<DeviceData> kept;
    for (DeviceData& dev : new_devices)
    {
      const std::optional<u32> identity = GetButtonDeviceIndex(dev.path);
      // A mouse without an identity could not be named by a button key, so it is left out
      // altogether.
      if (!identity.has_value())
        continue;
      dev.identity_index = *identity;
      kept.push_back(std::move(dev));
    }
    new_devices = std::move(kept);
    // The old list is taken out under the lock so that the opening, closing and InputManager calls
    // below run without holding it.
    old_devices = std::move(m_devices);
  }

  // Devices still attached keep their state and open handle; new ones take the lowest free pointers.
  std::vector<bool> pointer_used;
  const auto use_pointer = [&pointer_used](u32 index) {
    if (index >= pointer_used.size())
      pointer_used.resize(index + 1, false);
    pointer_used[index] = true;
  };
  for (DeviceData& dev : new_devices)
  {
    // Only an entry with a live handle can match. The exchange below sets it to -1, so each handle
    // passes to one new entry and the closing loop skips it.
    const auto old = std::find_if(old_devices.begin(), old_devices.end(),
                                  [&dev](const DeviceData& o) { return o.path == dev.path && o.handle >= 0; });
    if (old == old_devices.end())
    {
      // These pointers refer to elements of new_devices, which must not grow, shrink or be
      // reordered until the opening loop has used them.
      unmatched.push_back(&dev);
      continue;
    }
    dev.pointer_index = old->pointer_index;
    dev.last_button_flags = old->last_button_flags;
    dev.last_absolute_x = old->last_absolute_x;
    dev.last_absolute_y = old->last_absolute_y;
    dev.handle = std::exchange(old->handle, -1);
    use_pointer(dev.pointer_index);
  }
  for (DeviceData* dev : unmatched)
  {
    // If kept mice hold pointers 0 and 2, two new ones get 1 and then 3. Kept pointers are all
    // marked first, so a new mouse can't take one of them.
    u32 index = 0;
    while (index < pointer_used.size() && pointer_used[index])
      index++;
    dev->pointer_index = index;
    use_pointer(index);
  }

  // A handle still present here belongs to a mouse that found no match, so it is closed and
  // reported as disconnected.
  for (DeviceData& old : old_devices)
  {
    if (old.handle < 0)
      continue;
    m_layer->CloseDevice(old.handle);
    InputManager::OnInputDeviceDisconnected(
      InputManager::MakeSourceKey(InputSourceKind::RawInput, old.identity_index, InputSubtype::Button, 0),
      GetDeviceIdentifier(old.path));
  }

  std::vector<DeviceData> opened;
  for (DeviceData* dev : unmatched)
  {
    Error error;
    // A mouse that can't be opened is not announced and is dropped below. As it never enters
    // m_devices, the next refresh tries it again.
    dev->handle = m_layer->OpenDevice(dev->info, &error);
    if (dev->handle < 0)
      WARNING_LOG("Leaving out '{}': {}", dev->info.devnode, error.GetDescription());
    else
      InputManager::OnInputDeviceConnected(GetDeviceIdentifier(dev->path), dev->display_name);
  }
  std::erase_if(new_devices, [](const DeviceData& dev) { return dev.handle < 0; });

  for (const DeviceData& dev : new_devices)
  {
    // Pointer indices have no upper limit here, but InputManager stores positions for a fixed
    // number of slots. Kept mice are centred again along with new ones.
    if (dev.pointer_index < InputManager::POINTER_SLOT_COUNT)
      InputManager::SetNormalizedPointerPosition(dev.pointer_index, 0.5f, 0.5f);
  }
  DEV_LOG("Found {} mice", new_devices.size());

  std::unique_lock lock(m_lock);
  m_devices = std::move(new_devices);
}

void Win32RawInputSource::ReleaseDevices()
{
  std::vector<DeviceData> devices;
  {
    std::unique_lock lock(m_lock);
    devices = std::move(m_devices);
    m_devices.clear();
  }
  for (DeviceData& dev : devices)
  {
    if (m_layer && dev.handle >= 0)
      m_layer->CloseDevice(dev.handle);
    InputManager::OnInputDeviceDisconnected(
      InputManager::MakeSourceKey(InputSourceKind::RawInput, dev.identity_index, InputSubtype::Button, 0),
      GetDeviceIdentifier(dev.path));
  }
}

void Win32RawInputSource::PollEvents()
{
  if (!m_capture_enabled)
    return;

  // Any number of hot-plug notifications between two polls cause one refresh.
  bool refresh = m_layer->CheckForDeviceChanges();
  if (refresh)
    RefreshDevices();

  for (size_t i = 0; i < m_devices.size(); i++)
  {
    input_event ev;
    Evdev::ReadResult result;
    // Drains everything queued for this mouse. The last result is kept to tell a lost device from
    // an empty queue.
    while ((result = m_layer->ReadEvent(m_devices[i].handle, &ev)) == Evdev::ReadResult::Event)
    {
      DeviceData& dev = m_devices[i];
      if (ev.type == EV_REL && (ev.code == REL_X || ev.code == REL_Y))
      {
        (ev.code == REL_X ? dev.report_rel_x : dev.report_rel_y) += ev.value;
      }
      else if (ev.type == EV_ABS && (ev.code == ABS_X || ev.code == ABS_Y))
      {
        const Evdev::AbsRange& range = dev.info.abs_range[ev.code];
        // Shifts the signed 16-bit range to 0..65535: -32768 becomes 0 and 32767 becomes 65535,
        // which HandleReport divides down to 0.0 and 1.0. The value outlives the report, so a
        // report carrying one axis reuses the last value of the other.
        const s32 scaled = Evdev::ScaleToS16(ev.value, range) + 32768;
        (ev.code == ABS_X ? dev.last_absolute_x : dev.last_absolute_y) = scaled;
        dev.report_absolute = true;
      }
      else if (ev.type == EV_KEY && ev.value != 2)
      {
        for (u32 b = 0; b < NUM_BUTTONS; b++)
        {
          // Each button has two bits, press at b * 2 and release at b * 2 + 1. Releasing BTN_RIGHT
          // (b = 1) sets bit 3, or 0x8.
          if (ev.code == s_button_codes[b])
            dev.report_button_flags |= 1u << (b * 2 + (ev.value ? 0 : 1));
        }
      }
      else if (ev.type == EV_SYN && ev.code == SYN_REPORT)
      {
        HandleReport(dev);
      }
    }
    // The refresh waits until the loop ends, because it replaces the m_devices list being indexed
    // here.
    if (result == Evdev::ReadResult::Gone)
      refresh = true;
  }
  if (refresh)
    RefreshDevices();
}

void Win32RawInputSource::HandleReport(DeviceData& dev)
{
  // An absolute position takes precedence: relative motion in the same report is not sent and is
  // cleared below.
  if (dev.report_absolute)
  {
    // The range of the device spans the whole virtual desktop.
    const float nx = static_cast<float>(dev.last_absolute_x) / 65535.0f;
    const float ny = static_cast<float>(dev.last_absolute_y) / 65535.0f;
    InputManager::UpdateDevicePointerPosition(dev.path, nx, ny);
  }
  else if (dev.report_rel_x != 0 || dev.report_rel_y != 0)
  {
    if (dev.report_rel_x != 0)
    {
      InputManager::InvokePointerAxisCallbacks(
        dev.path, InputManager::MakePointerAxisKey(dev.pointer_index, InputPointerAxis::X),
        static_cast<float>(dev.report_rel_x));
    }
    if (dev.report_rel_y != 0)
    {
      InputManager::InvokePointerAxisCallbacks(
        dev.path, InputManager::MakePointerAxisKey(dev.pointer_index, InputPointerAxis::Y),
        static_cast<float>(dev.report_rel_y));
    }
    const auto [x, y] = InputManager::ApplyPointerMotion(dev.pointer_index, static_cast<float>(dev.report_rel_x),
                                                         static_cast<float>(dev.report_rel_y));
    InputManager::InvokeDevicePointerCallbacks(dev.path, x, y);
  }

  // The mask covers five buttons with two bits each.
  const u32 flags = dev.report_button_flags & 0x3FFu;
  // last_button_flags holds the transitions of the previous report, not the buttons held down. A
  // left press (0x1) followed by a release (0x2) sends both, while 0x1 in two successive reports
  // sends one press.
  const u32 new_bits = flags & ~dev.last_button_flags;
  dev.last_button_flags = flags;
  const u32 identity = dev.identity_index;
  dev.report_button_flags = 0;
  dev.report_rel_x = 0;
  dev.report_rel_y = 0;
  dev.report_absolute = false;

  // Even bits send 1.0 and odd bits 0.0, with bit / 2 as the button. Going upwards, a click within
  // one report arrives as press, then release.
  for (u32 bit = 0; bit < 10; bit++)
  {
    if (!(new_bits & (1u << bit)))
      continue;
    InputManager::InvokeEvents(
      InputManager::MakeSourceKey(InputSourceKind::RawInput, identity, InputSubtype::Button, bit / 2),
      (bit & 1) ? 0.0f : 1.0f);
  }
}

std::optional<InputBindingKey> Win32RawInputSource::ParseKeyString(std::string_view device, std::string_view binding)
{
  if (!binding.starts_with("Button"))
    return std::nullopt;
  const std::optional<u32> button = InputManager::ParseNonNegativeNumber(binding.substr(6));
  // A leading minus is refused whatever the number parser makes of it, so "Button-0" is not taken
  // for "Button0".
  if (!button.has_value() || binding.substr(6).starts_with("-") || *button >= NUM_BUTTONS)
    return std::nullopt;

  std::optional<u32> identity;
  if (device.starts_with(IDENTIFIER_PREFIX))
  {
    const std::string_view hex = device.substr(IDENTIFIER_PREFIX.size());
    // Two digits make one byte, so the length must be even; the limit allows paths of up to 32768
    // bytes.
    if (hex.size() < 2 || hex.size() > 65536 || (hex.size() % 2) != 0)
      return std::nullopt;
    std::string path;
    for (size_t i = 0; i < hex.size(); i += 2)
    {
      const auto digit = [](char c) -> int {
        return (c >= '0' && c <= '9') ? (c - '0') :
               (c >= 'a' && c <= 'f') ? (c - 'a' + 10) :
               (c >= 'A' && c <= 'F') ? (c - 'A' + 10) :
                                        -1;
      };
      const int hi = digit(hex[i]);
      const int lo = digit(hex[i + 1]);
      // Refuses non-hex characters and zero bytes. Upper and lower case digits decode to the same
      // path and so to the same identity.
      if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
        return std::nullopt;
      path.push_back(static_cast<char>(hi * 16 + lo));
    }
    if (path.size() < PATH_PREFIX.size() || !path.starts_with(PATH_PREFIX))
      return std::nullopt;
    std::unique_lock lock(m_lock);
    // An unknown path is added here, so a binding can be loaded before its mouse is plugged in;
    // RefreshDevices later finds the same index.
    identity = GetButtonDeviceIndex(path);
  }
  else if (const std::optional<u32> pointer = ParseDeviceIndex(device, "RawMouse-"))
  {
    std::unique_lock lock(m_lock);
    // This form names whichever mouse holds the pointer index now and fails if none does. The key
    // stores that mouse's identity, so ConvertKeyToString writes it back in the hex form.
    const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                 [&](const DeviceData& dev) { return dev.pointer_index == *pointer; });
    if (it != m_devices.end())
      identity = it->identity_index;
  }
  if (!identity.has_value())
    return std::nullopt;
  return InputManager::MakeSourceKey(InputSourceKind::RawInput, *identity, InputSubtype::Button, *button);
}

TinyString Win32RawInputSource::ConvertKeyToString(InputBindingKey key)
{
  TinyString ret;
  if (key.kind != InputSourceKind::RawInput || key.control_type != InputSubtype::Button || key.code >= NUM_BUTTONS)
    return ret;
  std::unique_lock lock(m_lock);
  // Looks in m_identities rather than m_devices, so bindings of unplugged mice can still be
  // written out.
  if (key.device_index < m_identities.size())
    ret.format("{}/Button{}", GetDeviceIdentifier(m_identities[key.device_index]), key.code);
  return ret;
}

TinyString Win32RawInputSource::ConvertKeyToDisplayText(InputBindingKey key)
{
  TinyString ret;
  if (key.kind != InputSourceKind::RawInput || key.control_type != InputSubtype::Button || key.code >= NUM_BUTTONS)
    return ret;
  std::unique_lock lock(m_lock);
  if (key.device_index >= m_identities.size())
    return ret;
  const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                               [&key](const DeviceData& dev) { return dev.identity_index == key.device_index; });
  // Shown numbers start at 1, so "Button0" reads "Button 1". The name is viewed in place, which
  // needs the lock held until it is formatted.
  ret.format("Button {} - {}", key.code + 1,
             (it != m_devices.end()) ? std::string_view(it->display_name) : "Disconnected Raw Input device");
  return ret;
}

std::vector<std::pair<std::string, std::string>> Win32RawInputSource::EnumerateDevices()
{
  std::unique_lock lock(m_lock);
  std::vector<std::pair<std::string, std::string>> ret;
  for (const DeviceData& dev : m_devices)
    ret.emplace_back(GetDeviceIdentifier(dev.path), dev.display_name);
  return ret;
}

std::vector<PointerDeviceInfo> Win32RawInputSource::EnumeratePointerDevices()
{
  // A source made only for the listing is never initialised: it opens the host's layer here.
  std::vector<PointerDeviceInfo> ret;
  if (!Evdev::EnsureSystemLayer(m_layer))
    return ret;
  // Enumerates afresh and leaves m_devices alone, so mice that are not open are listed too. The
  // paths are in plain form, as SetPointerPosition expects, not hex identifiers.
  for (DeviceData& dev : EnumerateRawMice())
    ret.push_back(PointerDeviceInfo{dev.path, dev.display_name, "evdev Raw Input pointer", true});
  return ret;
}

bool Win32RawInputSource::SetPointerPosition(std::string_view device, float x, float y)
{
  u32 pointer_index;
  {
    // The lock covers only the lookup, so the callbacks below run without it.
    std::unique_lock lock(m_lock);
    const auto it =
      std::find_if(m_devices.begin(), m_devices.end(), [&device](const DeviceData& dev) { return dev.path == device; });
    if (it == m_devices.end())
      return false;
    pointer_index = it->pointer_index;
  }
  // A mouse beyond the slot count has no stored position to set, but its callbacks still run and
  // the call succeeds.
  if (pointer_index < InputManager::POINTER_SLOT_COUNT)
    InputManager::SetNormalizedPointerPosition(pointer_index, x, y);
  InputManager::InvokeDevicePointerCallbacks(device, x, y);
  return true;
}
