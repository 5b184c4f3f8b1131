// Host services that the core provides for every front end: the settings lock with its
// readers, compressed resource files and the graphics device's creation and release.
#include "core/host.h"
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/save_state_selector.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/gpu_device.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/compression.h"
#include "common/error.h"
#include "common/layered_settings_interface.h"
#include "common/log.h"
#include "common/path.h"

#include <array>
#include <atomic>

namespace {
LOG_CHANNEL(Host);

// State shared between threads under two rules: the layered settings are used under the mutex,
// while the handler slots are atomics that can be installed and called without it. A null slot
// means that the front end installed nothing.
struct HostState
{
  std::mutex settings_mutex;
  LayeredSettingsInterface layered_settings;
  std::atomic<Host::ResizeHostDisplayHandler> resize_host_display{nullptr};
  std::atomic<Host::FullscreenQuery> fullscreen_query{nullptr};
  std::array<std::atomic<Host::FrontEndNotificationHandler>,
             static_cast<size_t>(Host::FrontEndNotification::Count)>
    front_end_handlers{};
};
HostState s_state;

// The layer is looked up under the lock too: the layers are swapped while it is held.
template<typename T, typename LayerFn, typename Getter>
T ReadSetting(LayerFn layer, Getter getter, T default_value)
{
  // The lock lives until the return, so the layer cannot be swapped between its lookup and the
  // getter's read. The caller receives its own T, not a reference into the settings.
  const auto lock = Host::GetSettingsLock();
  const SettingsInterface* sif = layer();
  T value;
  // A missing layer and a getter that reports failure both end in the default. Only a successful
  // getter lets `value` be returned, as it may be unset otherwise.
  if (!sif || !getter(*sif, &value))
    return default_value;
  return value;
}

const SettingsInterface* AllLayers()
{
  return &s_state.layered_settings;
}

const SettingsInterface* BaseLayer()
{
  return s_state.layered_settings.GetLayer(LayeredSettingsInterface::LAYER_BASE);
}

} // namespace

std::unique_lock<std::mutex> Host::GetSettingsLock()
{
  // The returned object owns the mutex and unlocks it when destroyed, so the caller has to keep it
  // in a named variable for as long as the settings are used.
  return std::unique_lock<std::mutex>(s_state.settings_mutex);
}

LayeredSettingsInterface* Host::Internal::GetLayeredSettingsInterface()
{
  return &s_state.layered_settings;
}

SettingsInterface* Host::Internal::GetBaseSettingsLayer()
{
  return s_state.layered_settings.GetLayer(LayeredSettingsInterface::LAYER_BASE);
}

void Host::Internal::SetBaseSettingsLayer(SettingsInterface* sif)
{
  s_state.layered_settings.SetLayer(LayeredSettingsInterface::LAYER_BASE, sif);
}

std::string Host::GetBaseStringSettingValue(const char* section, const char* key, const char* default_value)
{
  return ReadSetting<std::string>(
    &BaseLayer, [&](const SettingsInterface& si, std::string* v) { return si.GetStringValue(section, key, v); },
    default_value);
}

void Host::SetBaseStringSettingValue(const char* section, const char* key, const char* value)
{
  // One lock covers both the layer lookup and the write. Without a base layer the value is dropped
  // silently. Nothing here asks the front end to save the change; that is left to the caller.
  const std::unique_lock lock = GetSettingsLock();
  if (SettingsInterface* sif = Internal::GetBaseSettingsLayer())
    sif->SetStringValue(section, key, value);
}

s32 Host::GetBaseIntSettingValue(const char* section, const char* key, s32 default_value)
{
  return ReadSetting<s32>(
    &BaseLayer, [&](const SettingsInterface& si, s32* v) { return si.GetIntValue(section, key, v); }, default_value);
}

bool Host::GetBaseBoolSettingValue(const char* section, const char* key, bool default_value)
{
  return ReadSetting<bool>(
    &BaseLayer, [&](const SettingsInterface& si, bool* v) { return si.GetBoolValue(section, key, v); },
    default_value);
}

std::vector<std::string> Host::GetBaseStringListSetting(const char* section, const char* key)
{
  const auto lock = GetSettingsLock();
  const SettingsInterface* sif = BaseLayer();
  // The list getter returns its result directly instead of a success flag, so this reader does not
  // go through ReadSetting and has no default to pass.
  return sif ? sif->GetStringList(section, key) : std::vector<std::string>();
}

std::string Host::GetStringSettingValue(const char* section, const char* key, const char* default_value)
{
  return ReadSetting<std::string>(
    &AllLayers, [&](const SettingsInterface& si, std::string* v) { return si.GetStringValue(section, key, v); },
    default_value);
}

SmallString Host::GetSmallStringSettingValue(const char* section, const char* key, const char* default_value)
{
  // The string reader has already released the settings lock by the time the SmallString is built
  // from its result.
  return SmallString(GetStringSettingValue(section, key, default_value));
}

bool Host::GetBoolSettingValue(const char* section, const char* key, bool default_value)
{
  return ReadSetting<bool>(
    &AllLayers, [&](const SettingsInterface& si, bool* v) { return si.GetBoolValue(section, key, v); },
    default_value);
}

std::optional<HeapByteArray> Host::ReadCompressedResourceFile(std::string_view filename, bool allow_override)
{
  std::optional<HeapByteArray> data = ReadResourceFile(filename, allow_override);
  // ReadResourceFile logs its own failures, so this one is passed on quietly. A decompression
  // failure is logged below, because its reason would otherwise be lost with the local error.
  if (!data.has_value())
    return std::nullopt;

  Error error;
  data = Compression::DecompressFileData(filename, std::move(data), std::nullopt, &error);
  if (!data.has_value())
  {
    ERROR_LOG("Failed to decompress '{}': {}", Path::GetFileName(filename), error.GetDescription());
    return std::nullopt;
  }
  return data;
}

std::string Host::GetGPUDumpsFolder()
{
  return EmuFolders::Dumps;
}

std::string Host::GetRequestedFullscreenModeSetting()
{
  // Read from the base layer only, so a value in a game or input profile layer has no effect on
  // the mode.
  return GetBaseStringSettingValue("GPU", "FullscreenMode", "");
}

// --- Graphics device ------------------------------------------------------------------------------

namespace {
Host::Internal::GPUDeviceFactory s_device_factory = nullptr;

// The device features the user switched off, as the device's feature mask.
GPUDevice::FeatureMask GetDisabledDeviceFeatures()
{
  // Each setting is a "disable" switch, so a set bit turns a feature off and a mask of 0 leaves
  // them all to the device.
  u32 mask = 0;
  mask |= g_settings.gpu_disable_dual_source_blend ? GPUDevice::FEATURE_MASK_DUAL_SOURCE_BLEND : 0u;
  mask |= g_settings.gpu_disable_framebuffer_fetch ? GPUDevice::FEATURE_MASK_FRAMEBUFFER_FETCH : 0u;
  mask |= g_settings.gpu_disable_texture_buffers ? GPUDevice::FEATURE_MASK_TEXTURE_BUFFERS : 0u;
  mask |= g_settings.gpu_disable_memory_import ? GPUDevice::FEATURE_MASK_MEMORY_IMPORT : 0u;
  mask |= g_settings.gpu_disable_raster_order_views ? GPUDevice::FEATURE_MASK_RASTER_ORDER_VIEWS : 0u;
  return static_cast<GPUDevice::FeatureMask>(mask);
}

// Three-way result: false and true are the user's explicit choice, and an empty optional tells the
// device that none was made.
std::optional<bool> GetExclusiveFullscreenControl()
{
  switch (g_settings.display_exclusive_fullscreen_control)
  {
    case DisplayExclusiveFullscreenControl::Disallowed:
      return false;
    case DisplayExclusiveFullscreenControl::Allowed:
      return true;
    default:
      return std::nullopt;
  }
}
} // namespace

void Host::Internal::SetGPUDeviceFactory(GPUDeviceFactory factory)
{
  s_device_factory = factory;
}

// The steps build on each other: release the old device, make the object, create it, start the
// overlays, then inform the code that reads the new device. Every failure leaves g_gpu_device
// null, which other code tests to see whether a device exists. The overlay scale is stored in
// percent, so 150 is passed on as 1.5.
bool Host::TryCreateGPUDevice(RenderAPI api, Error* error)
{
  INFO_LOG("Trying to create a {} GPU device...", GetRenderAPIName(api));
  // A device being replaced is torn down first: back ends expect Destroy before deletion.
  ReleaseGPUDevice(true);
  g_gpu_device = s_device_factory ? s_device_factory(api) : GPUDevice::CreateDeviceForAPI(api);
  if (!g_gpu_device)
    return false;

  // Created without vsync; the pacing rules set the real mode once the device exists.
  if (!g_gpu_device->Create(g_settings.gpu_adapter,
                            g_settings.gpu_disable_shader_cache ? std::string() : EmuFolders::Cache,
                            GPUDevice::SHADER_CACHE_VERSION, g_settings.gpu_use_debug_device, GPUVSyncMode::Disabled,
                            false, g_settings.gpu_threaded_presentation, GetExclusiveFullscreenControl(),
                            GetDisabledDeviceFeatures(), error))
  {
    // A failed Create may leave a partly built device, so it gets the same Destroy before deletion
    // as a working one.
    g_gpu_device->Destroy();
    g_gpu_device.reset();
    return false;
  }

  // The overlays are part of every device: without them the device is not made.
  if (!ImGuiManager::Initialize(g_settings.display_osd_scale / 100.0f, g_settings.display_show_osd_messages, error))
  {
    g_gpu_device->Destroy();
    g_gpu_device.reset();
    return false;
  }

  // The size is taken from the device just created, so this has to follow Create. The fullscreen
  // interface is reopened last, since it needs both the device and the overlays, and it picks up
  // the state that the release with `replacing` kept.
  InputManager::SetDisplayWindowSize(static_cast<float>(g_gpu_device->GetWindowWidth()),
                                     static_cast<float>(g_gpu_device->GetWindowHeight()));
  System::UpdateDisplayVSync();
  System::ReportRejectedSettings();
  FullscreenUI::ReopenOnNewDevice();
  return true;
}

bool Host::CreateGPUDevice(RenderAPI api, Error* error)
{
  // The device's reason is collected separately: the log gets it bare, while the caller's error
  // gets it wrapped in the translated message.
  Error create_error;
  if (!TryCreateGPUDevice(api, &create_error))
  {
    ERROR_LOG("Failed to create GPU device: {}", create_error.GetDescription());
    // The format text is a translation looked up at run time, so fmt cannot check it while
    // compiling. The numbered fields let a translation change the order of the reason {0} and the
    // renderer name {1}.
    Error::SetStringFmt(error,
                        fmt::runtime(Host::LookupTranslationString(
                          "System", "Failed to create render device:\n\n{0}\n\nThis may be due to your GPU not "
                                    "supporting the chosen renderer ({1}), or because your graphics drivers need to "
                                    "be updated.")),
                        create_error.GetDescription(), GetRenderAPIName(api));
    return false;
  }
  return true;
}

// Teardown runs opposite to creation: the users of the device go first, while it still exists to
// free their resources, and the device goes last. Its API name is logged before the reset because
// it is read from the device. A second call finds no device and does nothing.
void Host::ReleaseGPUDevice(bool replacing)
{
  if (!g_gpu_device)
    return;

  // No preview may outlive the device it came from.
  SaveStateSelectorUI::DestroyTextures();
  FullscreenUI::Shutdown(replacing);
  ImGuiManager::Shutdown();
  INFO_LOG("Destroying {} GPU device...", GetRenderAPIName(g_gpu_device->GetRenderAPI()));
  g_gpu_device->Destroy();
  g_gpu_device.reset();
}

void Host::SetResizeHostDisplayHandler(ResizeHostDisplayHandler handler)
{
  // The release store pairs with the acquire load in RequestResizeHostDisplay, so whatever the
  // front end wrote before installing the handler is visible to the thread that calls it.
  s_state.resize_host_display.store(handler, std::memory_order_release);
}

void Host::SetFrontEndNotificationHandler(FrontEndNotification notification, FrontEndNotificationHandler handler)
{
  // The notification is used directly as the array index, so it must be below Count. Storing null
  // removes the handler.
  s_state.front_end_handlers[static_cast<size_t>(notification)].store(handler, std::memory_order_release);
}

void Host::NotifyFrontEnd(FrontEndNotification notification)
{
  // The slot is loaded once and that copy is both tested and called, so a handler cleared in
  // between cannot lead to a call through null.
  if (const FrontEndNotificationHandler handler =
        s_state.front_end_handlers[static_cast<size_t>(notification)].load(std::memory_order_acquire))
  {
    handler();
  }
}

void Host::RequestResizeHostDisplay(s32 width, s32 height)
{
  if (const ResizeHostDisplayHandler handler = s_state.resize_host_display.load(std::memory_order_acquire))
    handler(width, height);
}

void Host::SetFullscreenQuery(FullscreenQuery query)
{
  s_state.fullscreen_query.store(query, std::memory_order_release);
}

bool Host::IsFullscreen()
{
  // As with the handlers, one load serves both the test and the call; without a query the answer
  // is false.
  const FullscreenQuery query = s_state.fullscreen_query.load(std::memory_order_acquire);
  return query && query();
}
