/*
 * Implements the graphics device on Vulkan: it opens the library, instance and device, then
 * records draws, clears and copies into a ring of per-frame command buffers. Texture and target
 * bindings are noted with dirty bits, and PreDraw opens a render pass and binds the descriptor
 * sets those bits call for. Submitting moves on to the next frame, and a fence counter per frame
 * tells when deferred destruction callbacks may run. A worker thread can take over submission and
 * presentation, with the hand-over guarded by m_present_mutex. CreateDeviceLocked builds
 * everything in dependency order and DestroyDevice tears it down.
 */
#include "util/vulkan_device.h"
#include "util/vulkan_pipeline.h"
#include "util/vulkan_swap_chain.h"
#include "util/vulkan_texture.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"
#include "common/string_util.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include <xxhash.h>

LOG_CHANNEL(VulkanDevice);

using namespace Vulkan;

// Held during device creation, teardown and adapter enumeration, because each of them loads or
// releases the one Vulkan library the process shares.
std::mutex VulkanDevice::s_vulkan_mutex;

namespace {

// VK_KHR_dynamic_rendering_local_read is newer than Debian's Vulkan headers.
constexpr const char* KHR_DYNAMIC_RENDERING_LOCAL_READ_EXTENSION_NAME = "VK_KHR_dynamic_rendering_local_read";
constexpr const char* KHR_MAINTENANCE_5_EXTENSION_NAME = "VK_KHR_maintenance5";
constexpr VkStructureType STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_LOCAL_READ_FEATURES =
  static_cast<VkStructureType>(1000232000);
// Laid out as Vulkan structures are, with sType and pNext first, so that AppendToChain can link it
// and the driver can tell it by its sType.
struct PhysicalDeviceDynamicRenderingLocalReadFeatures
{
  VkStructureType sType;
  void* pNext;
  VkBool32 dynamicRenderingLocalRead;
};

// Caps both the instance version asked for and the version given to the allocator, whatever the
// driver supports beyond it.
constexpr u32 MAX_REQUESTED_API_VERSION = VK_MAKE_API_VERSION(0, 1, 1, 0);
// NVIDIA's drivers prefer ending a pass to clearing inside it.
constexpr u32 NVIDIA_VENDOR_ID = 0x10DE;
// One byte short of 512 MiB. GetDebugDeviceHeapLimits leaves larger heaps alone, even when the
// host can see them.
constexpr VkDeviceSize DEBUG_UPLOAD_HEAP_MAX_SIZE = 0x1FFFFFFF;

constexpr u32 VersionMajor(u32 version)
{
  return (version >> 22) & 0x7F;
}
constexpr u32 VersionMinor(u32 version)
{
  return (version >> 12) & 0x3FF;
}
constexpr u32 VersionPatch(u32 version)
{
  return version & 0xFFF;
}

constexpr const char* SupportedText(bool supported)
{
  return supported ? "supported" : "NOT supported";
}

// Appends `structure` to the chain whose last `pNext` is `*tail`.
template<typename T>
void AppendToChain(void*** tail, T* structure)
{
  **tail = structure;
  *tail = &structure->pNext;
}

// Looks extensions up in what the instance or device offers, collecting the names to enable.
class ExtensionSelector
{
public:
  // Keeps a reference to the available list and a pointer to the output list, so both must outlive
  // the selector. Names are stored as plain pointers, so they have to stay valid until the
  // instance or device has been created from the list.
  ExtensionSelector(const std::vector<VkExtensionProperties>& available, std::vector<const char*>* enabled,
                    const char* function_name)
    : m_available(available), m_enabled(enabled), m_function_name(function_name)
  {
  }

  // Returns true when the extension ends up in the enable list. A missing required one is logged
  // as an error but does not stop anything here: the caller has to act on the false result.
  bool Add(const char* name, bool required)
  {
    // A name already collected is not added twice, so several features can ask for the same
    // extension.
    if (std::any_of(m_enabled->begin(), m_enabled->end(), [name](const char* e) { return std::strcmp(e, name) == 0; }))
      return true;

    if (std::any_of(m_available.begin(), m_available.end(),
                    [name](const VkExtensionProperties& p) { return std::strcmp(p.extensionName, name) == 0; }))
    {
      DEV_LOG("Enabling extension: {}", name);
      m_enabled->push_back(name);
      return true;
    }

    if (required)
    {
      Log::WriteFormattedWithFunction(vorlax_log_channel, "operator()", LOGLEVEL::Error,
                                      "Vulkan: Missing required extension {}.", name);
    }
    return false;
  }

  const char* GetFunctionName() const { return m_function_name; }

private:
  const std::vector<VkExtensionProperties>& m_available;
  std::vector<const char*>* m_enabled;
  const char* m_function_name;
};

} // namespace

// clang-format off
const std::array<VkFormat, static_cast<size_t>(GPUTexture::Format::MaxCount)> VulkanDevice::s_format_mapping = {{
  VK_FORMAT_UNDEFINED,                // Unknown
  VK_FORMAT_R8G8B8A8_UNORM,           // RGBA8
  VK_FORMAT_B8G8R8A8_UNORM,           // BGRA8
  VK_FORMAT_R5G6B5_UNORM_PACK16,      // RGB565
  VK_FORMAT_A1R5G5B5_UNORM_PACK16,    // RGB5551: alpha in bit 15, red in bits 10-14, as the device layer holds it
  VK_FORMAT_R8_UNORM,                 // R8
  VK_FORMAT_D16_UNORM,                // D16
  VK_FORMAT_D24_UNORM_S8_UINT,        // D24S8
  VK_FORMAT_D32_SFLOAT,               // D32F
  VK_FORMAT_D32_SFLOAT_S8_UINT,       // D32FS8S
  VK_FORMAT_R16_UNORM,                // R16
  VK_FORMAT_R16_SINT,                 // R16I
  VK_FORMAT_R16_UINT,                 // R16U
  VK_FORMAT_R16_SFLOAT,               // R16F
  VK_FORMAT_R32_SINT,                 // R32I
  VK_FORMAT_R32_UINT,                 // R32U
  VK_FORMAT_R32_SFLOAT,               // R32F
  VK_FORMAT_R8G8_UNORM,               // RG8
  VK_FORMAT_R16G16_UNORM,             // RG16
  VK_FORMAT_R16G16_SFLOAT,            // RG16F
  VK_FORMAT_R32G32_SFLOAT,            // RG32F
  VK_FORMAT_R16G16B16A16_UNORM,       // RGBA16
  VK_FORMAT_R16G16B16A16_SFLOAT,      // RGBA16F
  VK_FORMAT_R32G32B32A32_SFLOAT,      // RGBA32F
  VK_FORMAT_A2R10G10B10_UNORM_PACK32, // RGB10A2: red in bits 20-29
}};
// clang-format on

GPUTexture::Format VulkanDevice::FormatFromVkFormat(VkFormat format)
{
  // Searches the table backwards from Vulkan format to texture format. Index 0 is skipped because
  // it stands for Unknown, which is also the answer for a format the table does not hold.
  for (size_t i = 1; i < s_format_mapping.size(); i++)
  {
    if (s_format_mapping[i] == format)
      return static_cast<GPUTexture::Format>(i);
  }
  return GPUTexture::Format::Unknown;
}

// Gives a literal for every input, so the result can be formatted without a null check; codes
// outside the list share one fallback text.
const char* Vulkan::ResultName(VkResult result)
{
  switch (result)
  {
    // clang-format off
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_EVENT_SET: return "VK_EVENT_SET";
    case VK_EVENT_RESET: return "VK_EVENT_RESET";
    case VK_INCOMPLETE: return "VK_INCOMPLETE";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_ERROR_INCOMPATIBLE_DISPLAY_KHR: return "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR";
    case VK_ERROR_VALIDATION_FAILED_EXT: return "VK_ERROR_VALIDATION_FAILED_EXT";
    case VK_ERROR_INVALID_SHADER_NV: return "VK_ERROR_INVALID_SHADER_NV";
    default: return "UNKNOWN_VK_RESULT";
      // clang-format on
  }
}

// Visibility is tested first so that nothing is formatted for a message that would be dropped. The
// code is printed as unsigned hex next to its name: VK_ERROR_DEVICE_LOST, which is -4, appears as
// 0xFFFFFFFC.
void Vulkan::LogResultError(const char* function_name, std::string_view prefix, VkResult result)
{
  if (!Log::IsLogVisible(LOGLEVEL::Error, vorlax_log_channel))
    return;
  Log::WriteFormattedWithFunction(vorlax_log_channel, function_name, LOGLEVEL::Error, "{} (0x{:08X}: {})", prefix,
                                  static_cast<u32>(result), ResultName(result));
}

// Puts the same wording as LogResultError into the caller's Error, so that log and user message
// agree.
void Vulkan::SetResultError(Error* error, std::string_view prefix, VkResult result)
{
  Error::SetStringFmt(error, "{} (0x{:08X}: {})", prefix, static_cast<u32>(result), ResultName(result));
}

u32 Vulkan::GetMaxSampleCount(VkSampleCountFlags color_attachments, VkSampleCountFlags depth_attachments,
                              VkSampleCountFlags rgba8_images, VkSampleCountFlags d32f_images)
{
  // A count is usable only when all four sources allow it. Vulkan's sample bits equal the counts
  // they stand for, so the loop can test 64, 32 and so on directly: masks 0xF, 0xF, 0x7 and 0x7
  // leave 0x7, and the result is 4.
  const VkSampleCountFlags counts = color_attachments & depth_attachments & rgba8_images & d32f_images;
  for (u32 samples = 64; samples > 1; samples /= 2)
  {
    if (counts & samples)
      return samples;
  }
  // Also the answer for an empty intersection, for instance when a format query failed and left
  // its counts at zero.
  return 1;
}

u32 Vulkan::GetRequestedInstanceVersion(u32 supported_version)
{
  // A loader offering 1.3 is asked for 1.1.0, while one offering just 1.0 is asked for 1.0.
  return std::min(supported_version, MAX_REQUESTED_API_VERSION);
}

// Numbers repeated names from 2 upwards: with two identical cards the second becomes "Name (2)",
// and a third "Name (3)". The loop checks the numbered name as well, so a card whose real name
// already looks like that cannot clash. CreateDeviceLocked finds the requested adapter by this
// name.
std::string Vulkan::MakeUniqueAdapterName(std::string_view name, const std::vector<std::string>& taken)
{
  std::string unique(name);
  for (u32 n = 2; std::find(taken.begin(), taken.end(), unique) != taken.end(); n++)
    unique = fmt::format("{} ({})", name, n);
  return unique;
}

// For a debug device, blocks small heaps that are both device-local and host-visible by setting
// their limit to 0, so the allocator's size check refuses them and it moves on to the next memory
// type. Returns whether any heap was limited; if none was, CreateAllocator passes no limits at
// all.
bool Vulkan::GetDebugDeviceHeapLimits(const VkPhysicalDeviceMemoryProperties& properties,
                                      std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS>* limits)
{
  limits->fill(VK_WHOLE_SIZE);
  bool any_limited = false;
  constexpr VkMemoryPropertyFlags upload_flags =
    VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
  for (u32 i = 0; i < properties.memoryTypeCount; i++)
  {
    const VkMemoryType& type = properties.memoryTypes[i];
    const VkMemoryHeap& heap = properties.memoryHeaps[type.heapIndex];
    // The last test keeps a heap that several memory types point at from being handled and logged
    // again.
    if ((type.propertyFlags & upload_flags) != upload_flags || heap.size > DEBUG_UPLOAD_HEAP_MAX_SIZE ||
        (*limits)[type.heapIndex] != VK_WHOLE_SIZE)
    {
      continue;
    }
    (*limits)[type.heapIndex] = 0;
    any_limited = true;
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "CreateAllocator",
                       "Disabling allocation from upload heap #{} ({:.2f} MB) due to debug device.", type.heapIndex,
                       static_cast<double>(heap.size) / 1048576.0);
  }
  return any_limited;
}

VulkanDevice::VulkanDevice() = default;

// Nothing is released here: DestroyDevice must have run before, also after a failed CreateDevice.
VulkanDevice::~VulkanDevice()
{
  AssertMsg(m_device == VK_NULL_HANDLE, "m_device == VK_NULL_HANDLE");
}

// Collects the instance extensions the window type needs plus the optional ones that are offered,
// then creates the instance for at most version 1.1. Optional finds are written to oe, which
// device creation reads later. Returns VK_NULL_HANDLE on failure, after logging the reason.
VkInstance VulkanDevice::CreateVulkanInstance(const WindowInfo& wi, OptionalExtensions* oe, bool enable_debug_utils,
                                              bool enable_validation_layer)
{
  static constexpr const char* select_function = "SelectInstanceExtensions";
  static constexpr const char* create_function = "CreateVulkanInstance";

  u32 extension_count = 0;
  VkResult res = vkEnumerateInstanceExtensionProperties(nullptr, &extension_count, nullptr);
  if (res != VK_SUCCESS)
  {
    LogResultError(select_function, "vkEnumerateInstanceExtensionProperties failed: ", res);
    return VK_NULL_HANDLE;
  }
  if (extension_count == 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, select_function, "Vulkan: No extensions supported by instance.");
    return VK_NULL_HANDLE;
  }
  std::vector<VkExtensionProperties> available(extension_count);
  res = vkEnumerateInstanceExtensionProperties(nullptr, &extension_count, available.data());
  // VK_INCOMPLETE means the list grew between the two calls; the entries that did fit are still
  // good. The resize below drops slots that were not filled if the list shrank instead.
  if (res != VK_SUCCESS && res != VK_INCOMPLETE)
  {
    LogResultError(select_function, "vkEnumerateInstanceExtensionProperties failed: ", res);
    return VK_NULL_HANDLE;
  }
  available.resize(extension_count);

  std::vector<const char*> extensions;
  ExtensionSelector selector(available, &extensions, select_function);
  if (!wi.IsSurfaceless() && !selector.Add(VK_KHR_SURFACE_EXTENSION_NAME, true))
    return VK_NULL_HANDLE;
  if (wi.type == WindowInfo::Type::X11 && !selector.Add(VK_KHR_XLIB_SURFACE_EXTENSION_NAME, true))
    return VK_NULL_HANDLE;

  // Debug utils are wanted but not required: without them the instance is still created, and
  // EnableDebugUtils later finds no entry points and does nothing.
  if (enable_debug_utils && !selector.Add(VK_EXT_DEBUG_UTILS_EXTENSION_NAME, false))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, select_function,
                       "Vulkan: Debug report requested, but extension is not available.");
  }
  // It extends VK_KHR_surface, so a surfaceless instance cannot have it.
  if (!wi.IsSurfaceless())
    selector.Add(VK_KHR_GET_SURFACE_CAPABILITIES_2_EXTENSION_NAME, false);
  // This holds the instance half of the feature. SelectDeviceExtensions clears it again unless the
  // device offers the matching swap-chain extension.
  oe->vk_ext_swapchain_maintenance1 =
    !wi.IsSurfaceless() && selector.Add(VK_EXT_SURFACE_MAINTENANCE_1_EXTENSION_NAME, false);
  oe->vk_khr_get_physical_device_properties2 =
    selector.Add(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME, false);

  u32 supported_version = VK_API_VERSION_1_0;
  // The entry point is missing on a 1.0 loader, so its absence, like a failed call, means version
  // 1.0.
  if (!vkEnumerateInstanceVersion)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, create_function, "Driver does not provide vkEnumerateInstanceVersion().");
  }
  else if ((res = vkEnumerateInstanceVersion(&supported_version)) != VK_SUCCESS)
  {
    LogResultError(create_function, "vkEnumerateInstanceVersion() failed: ", res);
    supported_version = VK_API_VERSION_1_0;
  }
  const u32 requested_version = GetRequestedInstanceVersion(supported_version);
  INFO_LOG("Supported instance version: {}.{}.{}, requesting version {}.{}.{}", VersionMajor(supported_version),
           VersionMinor(supported_version), VersionPatch(supported_version), VersionMajor(requested_version),
           VersionMinor(requested_version), VersionPatch(requested_version));

  const VkApplicationInfo app_info = {
    VK_STRUCTURE_TYPE_APPLICATION_INFO, nullptr, "Vorlax", 0x1000, "Vorlax", 0x1000, requested_version};
  static constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";
  // The layer name is passed only for validation. If the layer is not installed creation fails,
  // and CreateDeviceLocked then tries again without debug features.
  const VkInstanceCreateInfo create_info = {VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                                            nullptr,
                                            0,
                                            &app_info,
                                            enable_validation_layer ? 1u : 0u,
                                            enable_validation_layer ? &validation_layer : nullptr,
                                            static_cast<u32>(extensions.size()),
                                            extensions.data()};
  VkInstance instance;
  res = vkCreateInstance(&create_info, nullptr, &instance);
  if (res != VK_SUCCESS)
  {
    LogResultError(create_function, "vkCreateInstance failed: ", res);
    return VK_NULL_HANDLE;
  }
  return instance;
}

// Lists the physical devices of an instance together with what the adapter choice shows: a unique
// name, the largest texture and the highest sample count. Needs the instance entry points loaded.
// An empty list means failure or no device.
VulkanDevice::GPUList VulkanDevice::EnumerateGPUs(VkInstance instance)
{
  static constexpr const char* function = "EnumerateGPUs";
  GPUList gpus;

  u32 count = 0;
  VkResult res = vkEnumeratePhysicalDevices(instance, &count, nullptr);
  if ((res != VK_SUCCESS && res != VK_INCOMPLETE) || count == 0)
  {
    LogResultError(function, "vkEnumeratePhysicalDevices (1) failed: ", res);
    return gpus;
  }

  std::vector<VkPhysicalDevice> devices(count);
  u32 second_count = count;
  // The number of devices can change between the two calls. A larger second answer gives
  // VK_INCOMPLETE and is only warned about; a smaller one is handled by the resize to the lower
  // count.
  res = vkEnumeratePhysicalDevices(instance, &second_count, devices.data());
  if (res == VK_INCOMPLETE)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function,
                       "First vkEnumeratePhysicalDevices() call returned {} devices, but second returned {}", count,
                       second_count);
  }
  else if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkEnumeratePhysicalDevices (2) failed: ", res);
    return gpus;
  }
  devices.resize(std::min(count, second_count));

  std::vector<std::string> taken;
  for (VkPhysicalDevice device : devices)
  {
    VkPhysicalDeviceProperties props;
    VkPhysicalDeviceFeatures features;
    vkGetPhysicalDeviceProperties(device, &props);
    vkGetPhysicalDeviceFeatures(device, &features);

    // Zero-filled so that a device refusing one of these formats ends up with no common sample
    // count, which GetMaxSampleCount turns into 1.
    VkImageFormatProperties color_props = {}, depth_props = {};
    vkGetPhysicalDeviceImageFormatProperties(device, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TYPE_2D,
                                             VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0,
                                             &color_props);
    vkGetPhysicalDeviceImageFormatProperties(device, VK_FORMAT_D32_SFLOAT, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
                                             VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 0, &depth_props);

    AdapterInfo info;
    info.name = MakeUniqueAdapterName(props.deviceName, taken);
    taken.push_back(info.name);
    // Render targets are textures too, so the framebuffer limit counts as much as the image limit.
    // SetFeatures derives the device's own maximum in the same way.
    info.max_texture_size = std::min(props.limits.maxImageDimension2D, props.limits.maxFramebufferWidth);
    info.max_multisamples =
      GetMaxSampleCount(props.limits.framebufferColorSampleCounts, props.limits.framebufferDepthSampleCounts,
                        color_props.sampleCounts, depth_props.sampleCounts);
    info.supports_sample_shading = features.sampleRateShading;
    gpus.emplace_back(device, std::move(info));
  }
  return gpus;
}

// Works with or without a running device. If the library is already loaded it asks the current
// device's instance; otherwise it loads the library, makes a short-lived instance and releases
// both again.
VulkanDevice::GPUList VulkanDevice::EnumerateGPUs()
{
  GPUList gpus;
  const std::lock_guard lock(s_vulkan_mutex);

  // Only a loaded library tells that a device exists: g_gpu_device is set before its creation takes the lock.
  if (IsVulkanLibraryLoaded())
  {
    if (g_gpu_device && g_gpu_device->GetRenderAPI() == RenderAPI::Vulkan)
      gpus = EnumerateGPUs(static_cast<VulkanDevice*>(g_gpu_device.get())->m_instance);
    else
      WARNING_LOG("The Vulkan library is in use by a device other than the current one.");
    return gpus;
  }

  // The null argument means that no error text is wanted; a machine without Vulkan simply reports
  // no adapters.
  if (!LoadVulkanLibrary(nullptr))
    return gpus;

  WindowInfo wi;
  wi.surface_scale = 1.0f;
  OptionalExtensions oe = {};
  const VkInstance instance = CreateVulkanInstance(wi, &oe, false, false);
  if (instance != VK_NULL_HANDLE)
  {
    // vkEnumeratePhysicalDevices is itself an instance-level function, so the entry points have to
    // be loaded before the list can be read.
    if (LoadInstanceEntryPoints(instance))
      gpus = EnumerateGPUs(instance);
    vkDestroyInstance(instance, nullptr);
  }
  // Balances the load above on both the success and the failure path.
  ReleaseVulkanLibrary();
  return gpus;
}

GPUDevice::AdapterInfoList VulkanDevice::GetAdapterList()
{
  AdapterInfoList list;
  for (auto& [device, info] : EnumerateGPUs())
    list.push_back(std::move(info));
  return list;
}

// Sends validation and driver messages to the log, choosing the level by the most severe bit that
// is set.
VKAPI_ATTR VkBool32 VKAPI_CALL VulkanDevice::DebugMessengerCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                                    VkDebugUtilsMessageTypeFlagsEXT,
                                                                    const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                                    void*)
{
  static constexpr const char* function = "DebugMessengerCallback";
  // Both strings are replaced when null, since formatting a null pointer would be undefined.
  const char* id_name = data->pMessageIdName ? data->pMessageIdName : "";
  const char* message = data->pMessage ? data->pMessage : "";
  if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Vulkan debug report: ({}) {}", id_name, message);
  else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Vulkan debug report: ({}) {}", id_name, message);
  else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT)
    INFO_LOG("Vulkan debug report: ({}) {}", id_name, message);
  else
    DEV_LOG("Vulkan debug report: ({}) {}", id_name, message);
  // VK_FALSE lets the Vulkan call that raised the message carry on; true would ask the layer to
  // abort it.
  return VK_FALSE;
}

bool VulkanDevice::CreateDevice(std::string_view adapter, bool threaded_presentation,
                                std::optional<bool> exclusive_fullscreen_control, FeatureMask disabled_features,
                                Error* error)
{
  // The mutex is not recursive, so code below this point must use the EnumerateGPUs overload that
  // takes an instance; the one without arguments would lock it again. DestroyDevice takes the same
  // mutex, which is why it cannot be called from in here either.
  const std::lock_guard lock(s_vulkan_mutex);
  if (CreateDeviceLocked(adapter, threaded_presentation, exclusive_fullscreen_control, disabled_features, error))
    return true;

  // A surface no swap chain took over goes with the failure; everything else is left to the teardown.
  if (m_surface != VK_NULL_HANDLE)
  {
    vkDestroySurfaceKHR(m_instance, m_surface, nullptr);
    m_surface = VK_NULL_HANDLE;
  }
  return false;
}

// Runs the whole start-up sequence. Each step relies on members set by the ones before, and a
// false return leaves whatever exists so far in the members, for DestroyDevice to release.
bool VulkanDevice::CreateDeviceLocked(std::string_view adapter, bool threaded_presentation,
                                      std::optional<bool> exclusive_fullscreen_control, FeatureMask disabled_features,
                                      Error* error)
{
  if (!LoadVulkanLibrary(error))
  {
    Error::AddPrefix(error,
                     "Failed to load Vulkan library. Does your GPU and/or driver support Vulkan?\nThe error was:");
    return false;
  }
  // Recorded straight after loading, so that DestroyDevice releases the library once even if a
  // later step fails.
  m_library_loaded = true;

  // Kept apart from m_debug_device because it drops to false when the debug instance cannot be
  // made. The messenger and the device layers follow this local value, while the allocator's heap
  // limits follow the member.
  bool enable_debug = m_debug_device;
  m_instance = CreateVulkanInstance(m_window_info, &m_optional_extensions, enable_debug, enable_debug);
  if (m_instance == VK_NULL_HANDLE && enable_debug)
  {
    m_instance = CreateVulkanInstance(m_window_info, &m_optional_extensions, false, false);
    if (m_instance != VK_NULL_HANDLE)
    {
      ERROR_LOG("Vulkan validation/debug layers requested but are unavailable. Creating non-debug device.");
      enable_debug = false;
    }
  }
  if (m_instance == VK_NULL_HANDLE)
  {
    Error::SetStringView(error, "Failed to create Vulkan instance. Does your GPU and/or driver support Vulkan?");
    return false;
  }

  // Must come before the enumeration and before all later instance-level calls, which go through
  // these function pointers.
  if (!LoadInstanceEntryPoints(m_instance))
  {
    ERROR_LOG("Failed to load Vulkan instance functions");
    Error::SetStringView(error, "Failed to load Vulkan instance functions");
    return false;
  }

  GPUList gpus = EnumerateGPUs(m_instance);
  if (gpus.empty())
  {
    Error::SetStringView(error, "No physical devices found. Does your GPU and/or driver support Vulkan?");
    return false;
  }

  // The first device is the fallback, both when no adapter is asked for and when the requested
  // name is not found.
  size_t chosen = 0;
  if (!adapter.empty())
  {
    size_t i = 0;
    for (; i < gpus.size(); i++)
    {
      INFO_LOG("GPU {}: {}", i, gpus[i].second.name);
      if (gpus[i].second.name == adapter)
        break;
    }
    if (i == gpus.size())
      WARNING_LOG("Requested GPU '{}' not found, using first ({})", adapter, gpus[0].second.name);
    else
      chosen = i;
  }
  else
  {
    INFO_LOG("No GPU requested, using first ({})", gpus[0].second.name);
  }
  m_physical_device = gpus[chosen].first;

  vkGetPhysicalDeviceProperties(m_physical_device, &m_device_properties);
  VkPhysicalDeviceLimits& limits = m_device_properties.limits;
  // The alignment limits are raised to at least 1 so that rounding code needs no special case.
  // With an alignment of 0 the mask ~(alignment - 1) in MapUniformBuffer would be 0 and wipe out
  // the size altogether.
  limits.minUniformBufferOffsetAlignment = std::max<VkDeviceSize>(limits.minUniformBufferOffsetAlignment, 1);
  limits.minTexelBufferOffsetAlignment = std::max<VkDeviceSize>(limits.minTexelBufferOffsetAlignment, 1);
  limits.optimalBufferCopyOffsetAlignment = std::max<VkDeviceSize>(limits.optimalBufferCopyOffsetAlignment, 1);
  limits.optimalBufferCopyRowPitchAlignment = std::max<VkDeviceSize>(limits.optimalBufferCopyRowPitchAlignment, 1);
  limits.bufferImageGranularity = std::max<VkDeviceSize>(limits.bufferImageGranularity, 1);

  if (enable_debug)
    EnableDebugUtils();

  // The surface comes before the queue families, because a family's ability to present can only be
  // asked for a given surface.
  if (!CreateVulkanSurface() || !SelectQueueFamilies(error))
    return false;

  // The driver id read here decides which extensions ApplyDriverRules turns off, so it has to be
  // known before the selection.
  ReadDriverProperties();
  std::vector<const char*> extensions;
  if (!SelectDeviceExtensions(&extensions, m_surface != VK_NULL_HANDLE, error))
    return false;

  VkPhysicalDeviceFeatures available_features;
  vkGetPhysicalDeviceFeatures(m_physical_device, &available_features);
  // Everything is off unless copied from what the device reports: asking for a feature the device
  // lacks would make vkCreateDevice fail.
  VkPhysicalDeviceFeatures enabled_features = {};
  enabled_features.dualSrcBlend = available_features.dualSrcBlend;
  enabled_features.geometryShader = available_features.geometryShader;
  enabled_features.sampleRateShading = available_features.sampleRateShading;
  enabled_features.wideLines = available_features.wideLines;
  enabled_features.largePoints = available_features.largePoints;
  enabled_features.samplerAnisotropy = available_features.samplerAnisotropy;
  enabled_features.fragmentStoresAndAtomics = available_features.fragmentStoresAndAtomics;
  if (!CreateLogicalDevice(extensions, enabled_features, enable_debug, error))
    return false;

  const u32 timestamp_valid_bits = m_queue_family_properties[m_graphics_queue_family_index].timestampValidBits;
  // Timing needs timestamps on the graphics queue with at least one valid bit and a known tick
  // length. CreatePersistentDescriptorPool reads the flag to decide whether to make the query
  // pool.
  m_features.gpu_timing =
    (limits.timestampComputeAndGraphics && timestamp_valid_bits != 0 && limits.timestampPeriod > 0.0f);
  DEV_LOG("GPU timing is {} (TS={} TS valid bits={}, TS period={})",
          m_features.gpu_timing ? "supported" : "not supported", static_cast<u32>(limits.timestampComputeAndGraphics),
          timestamp_valid_bits, limits.timestampPeriod);

  // The order matters: the optional extensions are first narrowed to what the driver really
  // enables, then turned into feature flags, and only then handed on for adjustment.
  ProcessDeviceExtensions();
  SetFeatures(disabled_features, enabled_features);
  AdjustCapabilities(&m_optional_extensions, &m_features, &m_device_properties);
  m_max_uniform_buffer_size = MAX_UNIFORM_BLOCK_SIZE;

  // The allocator comes first among the device objects. Beginning a command buffer tells it the
  // frame index, and the textures and stream buffers made below need memory.
  if (!CreateAllocator() || !CreatePersistentDescriptorPool())
    return false;

  // The command buffers are ready, and the first one is begun, before anything records into it:
  // the blank frame and the clearing of the null texture both do.
  if (!CreateCommandBuffers() || !CreatePipelineLayouts())
    return false;

  // Started before the swap chain, so that the blank frame can already go through the worker when
  // its present mode allows that.
  if (threaded_presentation)
    StartPresentThread();

  m_exclusive_fullscreen_control = exclusive_fullscreen_control;

  if (m_surface != VK_NULL_HANDLE && !CreateSwapChainForDevice(error))
    return false;
  if (!m_window_info.IsSurfaceless())
    RenderBlankFrame();

  // Unbound texture slots fall back to this texture and its sampler, so it must exist before the
  // first draw.
  if (!CreateNullTexture())
  {
    Error::SetStringView(error, "Failed to create dummy texture");
    return false;
  }

  // The buffers come before the descriptor sets, because the uniform set is written with the
  // uniform buffer's handle.
  if (!CreateBuffers() || !CreatePersistentDescriptorSets())
  {
    Error::SetStringView(error, "Failed to create buffers/descriptor sets");
    return false;
  }

  return true;
}

// Registers the message callback for info, warning and error messages. Failure is logged and
// otherwise ignored, as the device works without it.
void VulkanDevice::EnableDebugUtils()
{
  // Does nothing when a messenger exists already or when the debug-utils entry points were not
  // loaded.
  if (m_debug_messenger != VK_NULL_HANDLE || !vkCreateDebugUtilsMessengerEXT || !vkDestroyDebugUtilsMessengerEXT ||
      !vkSubmitDebugUtilsMessageEXT)
  {
    return;
  }

  const VkDebugUtilsMessengerCreateInfoEXT info = {
    VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
    nullptr,
    0,
    VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
    VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
      VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
    DebugMessengerCallback,
    nullptr};
  const VkResult res = vkCreateDebugUtilsMessengerEXT(m_instance, &info, nullptr, &m_debug_messenger);
  if (res != VK_SUCCESS)
  {
    LogResultError("EnableDebugUtils", "vkCreateDebugUtilsMessengerEXT failed: ", res);
    m_debug_messenger = VK_NULL_HANDLE;
  }
}

bool VulkanDevice::CreateVulkanSurface()
{
  if (m_window_info.IsSurfaceless())
    return true;
  m_surface = CreateVulkanSurface(m_window_info);
  return (m_surface != VK_NULL_HANDLE);
}

// Makes a surface for an X11 window, the one window type handled. Returns VK_NULL_HANDLE with the
// reason logged; the caller owns the surface until a swap chain takes it over.
VkSurfaceKHR VulkanDevice::CreateVulkanSurface(const WindowInfo& wi)
{
  static constexpr const char* function = "CreateVulkanSurface";
  if (wi.type != WindowInfo::Type::X11)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Unsupported window type {}.", static_cast<u32>(wi.type));
    return VK_NULL_HANDLE;
  }

  const VkXlibSurfaceCreateInfoKHR info = {
    VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR, nullptr, 0, static_cast<Display*>(wi.display_connection),
    static_cast<Window>(reinterpret_cast<uintptr_t>(wi.window_handle))};
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  // A missing entry point is turned into an ordinary error code, so it takes the same path as a
  // failed call.
  const VkResult res =
    vkCreateXlibSurfaceKHR ? vkCreateXlibSurfaceKHR(m_instance, &info, nullptr, &surface) : VK_ERROR_EXTENSION_NOT_PRESENT;
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkCreateXlibSurfaceKHR failed: ", res);
    return VK_NULL_HANDLE;
  }
  return surface;
}

// Chooses the queue families for drawing and presenting. With a surface, a family that can do both
// is preferred, since the loop stops at the first such one; otherwise the two indices may differ
// and CreateLogicalDevice asks for two queues.
bool VulkanDevice::SelectQueueFamilies(Error* error)
{
  u32 count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(m_physical_device, &count, nullptr);
  if (count == 0)
  {
    ERROR_LOG("No queue families found on specified vulkan physical device.");
    Error::SetStringView(error, "No queue families found on specified vulkan physical device.");
    return false;
  }
  m_queue_family_properties.resize(count);
  vkGetPhysicalDeviceQueueFamilyProperties(m_physical_device, &count, m_queue_family_properties.data());
  m_queue_family_properties.resize(count);
  DEV_LOG("{} vulkan queue families", count);

  // The family count is one past the last valid index and serves as the mark for nothing found
  // yet, which the checks after the loop test.
  m_graphics_queue_family_index = count;
  m_present_queue_family_index = count;
  for (u32 i = 0; i < count; i++)
  {
    const bool graphics = (m_queue_family_properties[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
    // Without a surface there is nothing to present to: the first graphics family ends the search
    // and the present index stays at the mark.
    if (m_surface == VK_NULL_HANDLE)
    {
      if (graphics)
      {
        m_graphics_queue_family_index = i;
        break;
      }
      continue;
    }

    // A later family overwrites an earlier pick until one can do both. With family 0 for graphics
    // only and family 1 for both, the result is 1 and 1; with 0 for graphics only and 1 for
    // presenting only, it is 0 and 1.
    if (graphics)
      m_graphics_queue_family_index = i;
    VkBool32 present = VK_FALSE;
    const VkResult res = vkGetPhysicalDeviceSurfaceSupportKHR(m_physical_device, i, m_surface, &present);
    if (res != VK_SUCCESS)
    {
      LogResultError("SelectQueueFamilies", "vkGetPhysicalDeviceSurfaceSupportKHR failed: ", res);
      SetResultError(error, "vkGetPhysicalDeviceSurfaceSupportKHR failed: ", res);
      return false;
    }
    if (present)
    {
      m_present_queue_family_index = i;
      if (graphics)
        break;
    }
  }

  if (m_graphics_queue_family_index == count)
  {
    ERROR_LOG("Vulkan: Failed to find an acceptable graphics queue.");
    Error::SetStringView(error, "Vulkan: Failed to find an acceptable graphics queue.");
    return false;
  }
  if (m_surface != VK_NULL_HANDLE && m_present_queue_family_index == count)
  {
    ERROR_LOG("Vulkan: Failed to find an acceptable present queue.");
    Error::SetStringView(error, "Vulkan: Failed to find an acceptable present queue.");
    return false;
  }
  return true;
}

void VulkanDevice::ReadDriverProperties()
{
  // Read before the extensions are chosen, so the driver rules below know the driver as well as the vendor.
  PFN_vkGetPhysicalDeviceProperties2 get_properties2 =
    vkGetPhysicalDeviceProperties2 ? vkGetPhysicalDeviceProperties2 : vkGetPhysicalDeviceProperties2KHR;
  // Without the extended query the driver stays unknown, and ApplyDriverRules has just the vendor
  // id to go by.
  if (!get_properties2)
    return;

  u32 count = 0;
  if (vkEnumerateDeviceExtensionProperties(m_physical_device, nullptr, &count, nullptr) != VK_SUCCESS || count == 0)
    return;
  std::vector<VkExtensionProperties> available(count);
  if (vkEnumerateDeviceExtensionProperties(m_physical_device, nullptr, &count, available.data()) != VK_SUCCESS)
    return;
  // The structure may be chained only if the device offers the extension, so the list is searched
  // here, before the main selection has run.
  const bool has_driver_properties =
    std::any_of(available.begin(), available.end(), [](const VkExtensionProperties& p) {
      return std::strcmp(p.extensionName, VK_KHR_DRIVER_PROPERTIES_EXTENSION_NAME) == 0;
    });
  if (!has_driver_properties)
    return;

  m_device_driver_properties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES, nullptr, {}, {}, {}, {}};
  VkPhysicalDeviceProperties2 props = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &m_device_driver_properties, {}};
  get_properties2(m_physical_device, &props);
  // Cleared so that the stored structure keeps no link once it has been read.
  m_device_driver_properties.pNext = nullptr;
}

// Fills the device's enable list and notes each optional find in m_optional_extensions. A flag set
// here means offered and requested; ProcessDeviceExtensions later drops those whose feature bit is
// off. Only the swap chain is required, and only when there is a surface.
bool VulkanDevice::SelectDeviceExtensions(std::vector<const char*>* extension_list, bool enable_surface, Error* error)
{
  static constexpr const char* function = "SelectDeviceExtensions";
  u32 count = 0;
  VkResult res = vkEnumerateDeviceExtensionProperties(m_physical_device, nullptr, &count, nullptr);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkEnumerateDeviceExtensionProperties failed: ", res);
    SetResultError(error, "vkEnumerateDeviceExtensionProperties failed: ", res);
    return false;
  }
  if (count == 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "No extensions supported by device.");
    Error::SetStringView(error, "No extensions supported by device.");
    return false;
  }
  std::vector<VkExtensionProperties> available(count);
  res = vkEnumerateDeviceExtensionProperties(m_physical_device, nullptr, &count, available.data());
  if (res != VK_SUCCESS && res != VK_INCOMPLETE)
  {
    LogResultError(function, "vkEnumerateDeviceExtensionProperties failed: ", res);
    SetResultError(error, "vkEnumerateDeviceExtensionProperties failed: ", res);
    return false;
  }
  available.resize(count);

  ExtensionSelector selector(available, extension_list, function);
  OptionalExtensions& oe = m_optional_extensions;
  // Without a surface the swap-chain extension is not asked for at all, so a device that cannot
  // present is still usable.
  if (enable_surface && !selector.Add(VK_KHR_SWAPCHAIN_EXTENSION_NAME, true))
  {
    Error::SetStringFmt(error, "Missing required extension {}.", VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    return false;
  }

  oe.vk_ext_memory_budget = selector.Add(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME, false);
  // Two names for the same functionality: the second is looked up only when the first is not
  // offered, so at most one of them is enabled.
  oe.vk_ext_rasterization_order_attachment_access =
    selector.Add(VK_EXT_RASTERIZATION_ORDER_ATTACHMENT_ACCESS_EXTENSION_NAME, false) ||
    selector.Add(VK_ARM_RASTERIZATION_ORDER_ATTACHMENT_ACCESS_EXTENSION_NAME, false);
  oe.vk_khr_get_memory_requirements2 = selector.Add(VK_KHR_GET_MEMORY_REQUIREMENTS_2_EXTENSION_NAME, false);
  oe.vk_khr_bind_memory2 = selector.Add(VK_KHR_BIND_MEMORY_2_EXTENSION_NAME, false);
  oe.vk_khr_dedicated_allocation = selector.Add(VK_KHR_DEDICATED_ALLOCATION_EXTENSION_NAME, false);
  oe.vk_khr_driver_properties = selector.Add(VK_KHR_DRIVER_PROPERTIES_EXTENSION_NAME, false);
  // The short circuit adds the extensions in order of dependency, and dynamic rendering itself is
  // requested only once the two it builds on are present.
  oe.vk_khr_dynamic_rendering = selector.Add(VK_KHR_DEPTH_STENCIL_RESOLVE_EXTENSION_NAME, false) &&
                                selector.Add(VK_KHR_CREATE_RENDERPASS_2_EXTENSION_NAME, false) &&
                                selector.Add(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME, false);
  oe.vk_khr_dynamic_rendering_local_read =
    oe.vk_khr_dynamic_rendering && selector.Add(KHR_DYNAMIC_RENDERING_LOCAL_READ_EXTENSION_NAME, false);
  oe.vk_khr_push_descriptor = selector.Add(VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME, false);

  // Opt-in through the environment: unset, unparsable and false all leave the extension out.
  const char* const non_semantic = std::getenv("USE_NON_SEMANTIC_DEBUG_INFO");
  oe.vk_khr_shader_non_semantic_info = non_semantic && StringUtil::ParseBool(non_semantic).value_or(false) &&
                                       selector.Add(VK_KHR_SHADER_NON_SEMANTIC_INFO_EXTENSION_NAME, false);

  oe.vk_ext_external_memory_host = selector.Add(VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME, false);
  // Needs both halves: the instance extension noted by CreateVulkanInstance and the device
  // extension asked for here.
  oe.vk_ext_swapchain_maintenance1 =
    oe.vk_ext_swapchain_maintenance1 && selector.Add(VK_EXT_SWAPCHAIN_MAINTENANCE_1_EXTENSION_NAME, false);
  // Interlock is tied to dynamic rendering because targets bound as images are handled in the
  // dynamic branch of BeginRenderPass.
  oe.vk_ext_fragment_shader_interlock =
    oe.vk_khr_dynamic_rendering && selector.Add(VK_EXT_FRAGMENT_SHADER_INTERLOCK_EXTENSION_NAME, false);

  // A Win32 extension: never asked for here.
  oe.vk_ext_full_screen_exclusive = false;
  if (enable_surface)
    INFO_LOG("VK_EXT_full_screen_exclusive is {}", SupportedText(oe.vk_ext_full_screen_exclusive));

  // Runs once the finds are collected, and clears flags without touching the list of names: an
  // extension switched off here may still be enabled on the device, but no code path uses it.
  ApplyDriverRules(m_device_properties.vendorID, m_device_driver_properties.driverID, &oe);

  // Both maintenance extensions are considered only on devices reporting at least 1.1, and the
  // fifth only together with the fourth.
  if (m_device_properties.apiVersion >= VK_API_VERSION_1_1)
  {
    oe.vk_khr_maintenance4 = selector.Add(VK_KHR_MAINTENANCE_4_EXTENSION_NAME, false);
    oe.vk_khr_maintenance5 = oe.vk_khr_maintenance4 && selector.Add(KHR_MAINTENANCE_5_EXTENSION_NAME, false);
  }
  else
  {
    oe.vk_khr_maintenance4 = false;
    oe.vk_khr_maintenance5 = false;
  }
  return true;
}

// Turns off features by vendor and driver. It is given everything it needs as arguments and
// changes only the flags in oe.
void VulkanDevice::ApplyDriverRules(u32 vendor_id, VkDriverId driver_id, OptionalExtensions* oe)
{
  static constexpr const char* function = "SelectDeviceExtensions";
  // One driver id is exempt even when the vendor id matches, so the result depends on
  // ReadDriverProperties having run. If it could not read the driver, the vendor id alone decides.
  const bool qualcomm =
    (vendor_id == 0x5143 || driver_id == VK_DRIVER_ID_QUALCOMM_PROPRIETARY) && driver_id != VK_DRIVER_ID_MESA_TURNIP;
  const bool arm = (vendor_id == 0x13B5 || driver_id == VK_DRIVER_ID_ARM_PROPRIETARY);
  const bool imagination = (vendor_id == 0x1010 || driver_id == VK_DRIVER_ID_IMAGINATION_PROPRIETARY);
  if (qualcomm || arm || imagination)
  {
    if (oe->vk_khr_dynamic_rendering)
    {
      // The two flags below build on dynamic rendering, so they have to fall with it; left set,
      // they would add their feature structures and code paths without their base.
      oe->vk_khr_dynamic_rendering = false;
      oe->vk_khr_dynamic_rendering_local_read = false;
      oe->vk_ext_fragment_shader_interlock = false;
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Disabling VK_KHR_dynamic_rendering on broken mobile driver.");
    }
    if (oe->vk_khr_push_descriptor)
    {
      oe->vk_khr_push_descriptor = false;
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Disabling VK_KHR_push_descriptor on broken mobile driver.");
    }
  }
  else if (vendor_id == 0x1002)
  {
    oe->vk_khr_dynamic_rendering_local_read = false;
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function,
                       "Disabling VK_KHR_dynamic_rendering_local_read on broken AMD driver.");
  }
}

// Creates the logical device with one or two queues, the chosen extensions and a chain of feature
// structures, then loads the device entry points and fetches the queues.
bool VulkanDevice::CreateLogicalDevice(const std::vector<const char*>& extensions,
                                       const VkPhysicalDeviceFeatures& enabled_features, bool enable_debug,
                                       Error* error)
{
  // Static because the queue descriptions keep a pointer to it until vkCreateDevice has read them.
  static constexpr float priority = 1.0f;
  std::array<VkDeviceQueueCreateInfo, 2> queue_infos = {};
  u32 queue_info_count = 1;
  queue_infos[0] = {
    VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, m_graphics_queue_family_index, 1, &priority};
  // A family may be listed only once in the create info, so a second entry is added just when
  // presenting uses a different one.
  if (m_surface != VK_NULL_HANDLE && m_present_queue_family_index != m_graphics_queue_family_index)
  {
    queue_infos[1] = {
      VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, m_present_queue_family_index, 1, &priority};
    queue_info_count = 2;
  }

  static constexpr const char* device_layer = "VK_LAYER_LUNARG_standard_validation";
  VkDeviceCreateInfo info = {VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                             nullptr,
                             0,
                             queue_info_count,
                             queue_infos.data(),
                             enable_debug ? 1u : 0u,
                             enable_debug ? &device_layer : nullptr,
                             static_cast<u32>(extensions.size()),
                             extensions.data(),
                             &enabled_features};

  const OptionalExtensions& oe = m_optional_extensions;
  // tail is the address of the last pNext in the chain, and each append writes there and moves on.
  // The cast is needed because the create info declares pNext as a pointer to const, although the
  // variable itself is not.
  void** tail = const_cast<void**>(&info.pNext);
  // These structures must live until vkCreateDevice returns. Colour access alone is switched on in
  // this one; depth and stencil stay off.
  VkPhysicalDeviceRasterizationOrderAttachmentAccessFeaturesEXT rasterization_order = {
    VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RASTERIZATION_ORDER_ATTACHMENT_ACCESS_FEATURES_EXT, nullptr, VK_TRUE, VK_FALSE,
    VK_FALSE};
  VkPhysicalDeviceSwapchainMaintenance1FeaturesEXT swapchain_maintenance1 = {
    VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SWAPCHAIN_MAINTENANCE_1_FEATURES_EXT, nullptr, VK_TRUE};
  VkPhysicalDeviceDynamicRenderingFeatures dynamic_rendering = {
    VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES, nullptr, VK_TRUE};
  PhysicalDeviceDynamicRenderingLocalReadFeatures local_read = {
    STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_LOCAL_READ_FEATURES, nullptr, VK_TRUE};
  VkPhysicalDeviceFragmentShaderInterlockFeaturesEXT interlock = {
    VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADER_INTERLOCK_FEATURES_EXT, nullptr, VK_FALSE, VK_TRUE, VK_FALSE};
  // Only structures of requested extensions are linked, as passing one for an extension that is
  // not enabled is invalid.
  if (oe.vk_ext_rasterization_order_attachment_access)
    AppendToChain(&tail, &rasterization_order);
  if (oe.vk_ext_swapchain_maintenance1)
    AppendToChain(&tail, &swapchain_maintenance1);
  if (oe.vk_khr_dynamic_rendering)
  {
    AppendToChain(&tail, &dynamic_rendering);
    if (oe.vk_khr_dynamic_rendering_local_read)
      AppendToChain(&tail, &local_read);
    if (oe.vk_ext_fragment_shader_interlock)
      AppendToChain(&tail, &interlock);
  }

  const VkResult res = vkCreateDevice(m_physical_device, &info, nullptr, &m_device);
  if (res != VK_SUCCESS)
  {
    LogResultError("CreateDevice", "vkCreateDevice failed: ", res);
    SetResultError(error, "vkCreateDevice failed: ", res);
    m_device = VK_NULL_HANDLE;
    return false;
  }

  // From here on device-level calls, starting with vkGetDeviceQueue, go through pointers loaded
  // for this very device.
  if (!LoadDeviceEntryPoints(m_device))
    return false;

  vkGetDeviceQueue(m_device, m_graphics_queue_family_index, 0, &m_graphics_queue);
  // Stays null without a surface, where the present family index holds no valid value.
  if (m_surface != VK_NULL_HANDLE)
    vkGetDeviceQueue(m_device, m_present_queue_family_index, 0, &m_present_queue);
  return true;
}

// Asks the driver which of the requested extensions really have their features, and reduces
// m_optional_extensions to those. The structures start as false, so one the driver did not fill in
// counts as not supported.
void VulkanDevice::ProcessDeviceExtensions()
{
  static constexpr const char* function = "ProcessDeviceExtensions";
  OptionalExtensions& oe = m_optional_extensions;

  VkPhysicalDeviceFeatures2 features2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, nullptr, {}};
  VkPhysicalDeviceRasterizationOrderAttachmentAccessFeaturesEXT rasterization_order = {
    VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RASTERIZATION_ORDER_ATTACHMENT_ACCESS_FEATURES_EXT, nullptr, VK_FALSE, VK_FALSE,
    VK_FALSE};
  VkPhysicalDeviceSwapchainMaintenance1FeaturesEXT swapchain_maintenance1 = {
    VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SWAPCHAIN_MAINTENANCE_1_FEATURES_EXT, nullptr, VK_FALSE};
  VkPhysicalDeviceDynamicRenderingFeatures dynamic_rendering = {
    VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES, nullptr, VK_FALSE};
  PhysicalDeviceDynamicRenderingLocalReadFeatures local_read = {
    STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_LOCAL_READ_FEATURES, nullptr, VK_FALSE};
  VkPhysicalDeviceFragmentShaderInterlockFeaturesEXT interlock = {
    VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADER_INTERLOCK_FEATURES_EXT, nullptr, VK_FALSE, VK_FALSE, VK_FALSE};
  VkPhysicalDeviceMaintenance4Features maintenance4 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_FEATURES,
                                                       nullptr, VK_FALSE};
  // The chain mirrors the one built in CreateLogicalDevice, with the fourth maintenance extension
  // as an addition.
  void** tail = &features2.pNext;
  if (oe.vk_ext_rasterization_order_attachment_access)
    AppendToChain(&tail, &rasterization_order);
  if (oe.vk_ext_swapchain_maintenance1)
    AppendToChain(&tail, &swapchain_maintenance1);
  if (oe.vk_khr_dynamic_rendering)
  {
    AppendToChain(&tail, &dynamic_rendering);
    if (oe.vk_khr_dynamic_rendering_local_read)
      AppendToChain(&tail, &local_read);
    if (oe.vk_ext_fragment_shader_interlock)
      AppendToChain(&tail, &interlock);
  }
  if (oe.vk_khr_maintenance4)
    AppendToChain(&tail, &maintenance4);

  // On a 1.0 instance only the KHR names may be loaded. Their signatures match the core ones, so
  // they are copied over and later code, including the allocator's budget query, tests and calls a
  // single name.
  if (!vkGetPhysicalDeviceFeatures2 || !vkGetPhysicalDeviceProperties2 || !vkGetPhysicalDeviceMemoryProperties2)
  {
    if (vkGetPhysicalDeviceFeatures2KHR && vkGetPhysicalDeviceProperties2KHR && vkGetPhysicalDeviceMemoryProperties2KHR)
    {
      vkGetPhysicalDeviceFeatures2 = vkGetPhysicalDeviceFeatures2KHR;
      vkGetPhysicalDeviceProperties2 = vkGetPhysicalDeviceProperties2KHR;
      vkGetPhysicalDeviceMemoryProperties2 = vkGetPhysicalDeviceMemoryProperties2KHR;
    }
    else
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function,
                         "One or more functions from VK_KHR_get_physical_device_properties2 is missing, disabling "
                         "extension.");
      // With the pointers cleared, the queries below are skipped; the feature structures then stay
      // false and the extensions that depend on them go off as well.
      oe.vk_khr_get_physical_device_properties2 = false;
      vkGetPhysicalDeviceFeatures2 = nullptr;
      vkGetPhysicalDeviceProperties2 = nullptr;
      vkGetPhysicalDeviceMemoryProperties2 = nullptr;
    }
  }

  if (vkGetPhysicalDeviceFeatures2 && features2.pNext)
    vkGetPhysicalDeviceFeatures2(m_physical_device, &features2);

  // Combining with the existing flag can only switch a feature off, so a stray true from the
  // driver cannot turn on an extension that was not requested.
  oe.vk_ext_rasterization_order_attachment_access &=
    (rasterization_order.rasterizationOrderColorAttachmentAccess == VK_TRUE);
  oe.vk_ext_swapchain_maintenance1 &= (swapchain_maintenance1.swapchainMaintenance1 == VK_TRUE);
  oe.vk_khr_dynamic_rendering &= (dynamic_rendering.dynamicRendering == VK_TRUE);
  // Interlock uses the dynamic rendering flag as updated in the line before, so it drops out with
  // it.
  oe.vk_ext_fragment_shader_interlock &=
    (oe.vk_khr_dynamic_rendering && interlock.fragmentShaderPixelInterlock == VK_TRUE);
  oe.vk_khr_dynamic_rendering_local_read &= (local_read.dynamicRenderingLocalRead == VK_TRUE);
  oe.vk_khr_maintenance4 &= (maintenance4.maintenance4 == VK_TRUE);
  oe.vk_khr_maintenance5 &= oe.vk_khr_maintenance4;

  VkPhysicalDeviceProperties2 properties2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, nullptr, {}};
  VkPhysicalDevicePushDescriptorPropertiesKHR push_descriptor = {
    VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PUSH_DESCRIPTOR_PROPERTIES_KHR, nullptr, 0};
  VkPhysicalDeviceExternalMemoryHostPropertiesEXT external_memory_host = {
    VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT, nullptr, 0};
  // The same chaining again, now for properties: limits and identification rather than on-off
  // features.
  tail = &properties2.pNext;
  if (oe.vk_khr_driver_properties)
  {
    m_device_driver_properties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES, nullptr, {}, {}, {}, {}};
    AppendToChain(&tail, &m_device_driver_properties);
  }
  if (oe.vk_khr_push_descriptor)
    AppendToChain(&tail, &push_descriptor);
  if (oe.vk_ext_external_memory_host)
    AppendToChain(&tail, &external_memory_host);
  if (vkGetPhysicalDeviceProperties2 && properties2.pNext)
    vkGetPhysicalDeviceProperties2(m_physical_device, &properties2);
  // Appending further structures set this member's pNext to locals of this function. Left as it
  // was, the member would point into a dead stack frame.
  m_device_driver_properties.pNext = nullptr;

  // Stays 0 if the query did not run, which disables push descriptors too. CreatePipelineLayouts
  // and the per-frame descriptor pools depend on this final value.
  oe.vk_khr_push_descriptor &= (push_descriptor.maxPushDescriptors != 0);
  // TryImportHostMemory rounds to pages of 4096 bytes, so a device asking for any other alignment
  // is treated as unsupported.
  oe.vk_ext_external_memory_host &= (external_memory_host.minImportedHostPointerAlignment == 4096);

  INFO_LOG("VK_EXT_external_memory_host is {}", SupportedText(oe.vk_ext_external_memory_host));
  INFO_LOG("VK_EXT_memory_budget is {}", SupportedText(oe.vk_ext_memory_budget));
  INFO_LOG("VK_EXT_fragment_shader_interlock is {}", SupportedText(oe.vk_ext_fragment_shader_interlock));
  INFO_LOG("VK_EXT_rasterization_order_attachment_access is {}",
           SupportedText(oe.vk_ext_rasterization_order_attachment_access));
  INFO_LOG("VK_EXT_swapchain_maintenance1 is {}", SupportedText(oe.vk_ext_swapchain_maintenance1));
  INFO_LOG("VK_KHR_get_memory_requirements2 is {}", SupportedText(oe.vk_khr_get_memory_requirements2));
  INFO_LOG("VK_KHR_bind_memory2 is {}", SupportedText(oe.vk_khr_bind_memory2));
  INFO_LOG("VK_KHR_get_physical_device_properties2 is {}", SupportedText(oe.vk_khr_get_physical_device_properties2));
  INFO_LOG("VK_KHR_dedicated_allocation is {}", SupportedText(oe.vk_khr_dedicated_allocation));
  INFO_LOG("VK_KHR_dynamic_rendering is {}", SupportedText(oe.vk_khr_dynamic_rendering));
  INFO_LOG("VK_KHR_dynamic_rendering_local_read is {}", SupportedText(oe.vk_khr_dynamic_rendering_local_read));
  INFO_LOG("VK_KHR_maintenance4 is {}", SupportedText(oe.vk_khr_maintenance4));
  INFO_LOG("VK_KHR_maintenance5 is {}", SupportedText(oe.vk_khr_maintenance5));
  INFO_LOG("VK_KHR_push_descriptor is {}", SupportedText(oe.vk_khr_push_descriptor));

  VulkanTexture::SetFeedbackLoopUsesLocalRead(oe.vk_khr_dynamic_rendering_local_read);
}

// Derives the device layer's feature flags and limits from the Vulkan features and the optional
// extensions. A bit in disabled_features turns its feature off even where the hardware has it.
void VulkanDevice::SetFeatures(FeatureMask disabled_features, const VkPhysicalDeviceFeatures& vk_features)
{
  const VkPhysicalDeviceLimits& limits = m_device_properties.limits;
  m_max_texture_size = std::min(limits.maxImageDimension2D, limits.maxFramebufferWidth);

  VkImageFormatProperties color_props = {}, depth_props = {};
  vkGetPhysicalDeviceImageFormatProperties(m_physical_device, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TYPE_2D,
                                           VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0,
                                           &color_props);
  vkGetPhysicalDeviceImageFormatProperties(m_physical_device, VK_FORMAT_D32_SFLOAT, VK_IMAGE_TYPE_2D,
                                           VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 0,
                                           &depth_props);
  m_max_multisamples = GetMaxSampleCount(limits.framebufferColorSampleCounts, limits.framebufferDepthSampleCounts,
                                         color_props.sampleCounts, depth_props.sampleCounts);

  const OptionalExtensions& oe = m_optional_extensions;
  const auto enabled = [disabled_features](FeatureMask bit) {
    return (disabled_features & bit) == 0;
  };

  m_features.dual_source_blend = enabled(FEATURE_MASK_DUAL_SOURCE_BLEND) && vk_features.dualSrcBlend;
  if (!m_features.dual_source_blend)
    WARNING_LOG("Vulkan driver is missing dual-source blending. This will have an impact on performance.");
  // Framebuffer fetch counts as a form of feedback loop, so disabling either one disables it.
  m_features.framebuffer_fetch = enabled(FEATURE_MASK_FEEDBACK_LOOPS) && enabled(FEATURE_MASK_FRAMEBUFFER_FETCH) &&
                                 oe.vk_ext_rasterization_order_attachment_access;
  m_features.per_sample_shading = vk_features.sampleRateShading;
  m_features.noperspective_interpolation = true;
  m_features.texture_copy_to_self = enabled(FEATURE_MASK_TEXTURE_COPY_TO_SELF);
  m_features.texture_buffers = enabled(FEATURE_MASK_TEXTURE_BUFFERS);
  m_features.feedback_loops = enabled(FEATURE_MASK_FEEDBACK_LOOPS);

  INFO_LOG("Max texel buffer elements: {}", limits.maxTexelBufferElements);
  // A device whose texel buffers hold fewer than 2097152 elements gets storage buffers instead.
  // CreatePipelineLayouts picks the matching descriptor type from this flag.
  m_features.texture_buffers_emulated_with_ssbo = (limits.maxTexelBufferElements < 0x200000);
  if (m_features.texture_buffers_emulated_with_ssbo)
    WARNING_LOG("Emulating texture buffers with SSBOs.");

  m_features.geometry_shaders = enabled(FEATURE_MASK_GEOMETRY_SHADERS) && vk_features.geometryShader;
  m_features.partial_msaa_resolve = true;
  m_features.memory_import = oe.vk_ext_external_memory_host;
  m_features.explicit_present = true;
  m_features.shader_cache = true;
  m_features.pipeline_cache = true;
  m_features.prefer_unused_textures = true;
  // Ordered access to targets bound as images takes both the interlock extension and the right to
  // write images from the fragment shader.
  m_features.raster_order_views = enabled(FEATURE_MASK_RASTER_ORDER_VIEWS) && oe.vk_ext_fragment_shader_interlock &&
                                  vk_features.fragmentStoresAndAtomics;
}

// Collects the allocator's options from the device version and the enabled extensions, then
// creates it. It reports success in every case.
bool VulkanDevice::CreateAllocator()
{
  const u32 device_version = m_device_properties.apiVersion;
  // Clamped to the version the instance was made for, since the newer core functions of the driver
  // may not be used beyond that.
  const u32 allocator_version = std::min(device_version, MAX_REQUESTED_API_VERSION);
  INFO_LOG("Supported device API version: {}.{}.{}, using version {}.{}.{} for allocator.",
           VersionMajor(device_version), VersionMinor(device_version), VersionPatch(device_version),
           VersionMajor(allocator_version), VersionMinor(allocator_version), VersionPatch(allocator_version));

  const OptionalExtensions& oe = m_optional_extensions;
  VulkanAllocator::Options options;
  options.instance = m_instance;
  options.physical_device = m_physical_device;
  options.device = m_device;
  options.api_version = allocator_version;
  // The allocator therefore takes no mutex of its own, and allocations must not be made from two
  // threads at once.
  options.externally_synchronized = true;
  // From 1.1 on these abilities are part of the core and the allocator recognises them by version;
  // below that each has to be announced by its extension.
  if (device_version < VK_API_VERSION_1_1)
  {
    if (oe.vk_khr_get_memory_requirements2 && oe.vk_khr_dedicated_allocation)
    {
      DEV_LOG("Enabling VMA_ALLOCATOR_CREATE_KHR_DEDICATED_ALLOCATION_BIT on < Vulkan 1.1.");
      options.khr_dedicated_allocation = true;
    }
    if (oe.vk_khr_bind_memory2)
    {
      DEV_LOG("Enabling VMA_ALLOCATOR_CREATE_KHR_BIND_MEMORY2_BIT on < Vulkan 1.1.");
      options.khr_bind_memory2 = true;
    }
  }
  if (oe.vk_ext_memory_budget)
  {
    DEV_LOG("Enabling VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT.");
    options.ext_memory_budget = true;
  }
  if (oe.vk_khr_maintenance4)
  {
    DEV_LOG("Enabling VMA_ALLOCATOR_CREATE_KHR_MAINTENANCE4_BIT");
    options.khr_maintenance4 = true;
  }
  if (oe.vk_khr_maintenance5)
  {
    DEV_LOG("Enabling VMA_ALLOCATOR_CREATE_KHR_MAINTENANCE5_BIT");
    options.khr_maintenance5 = true;
  }

  // Declared outside the branch because the options keep only a pointer to it; it must still exist
  // when Create copies the values.
  std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> heap_limits;
  if (m_debug_device)
  {
    VkPhysicalDeviceMemoryProperties memory_properties;
    vkGetPhysicalDeviceMemoryProperties(m_physical_device, &memory_properties);
    if (GetDebugDeviceHeapLimits(memory_properties, &heap_limits))
      options.heap_size_limits = heap_limits.data();
  }

  m_allocator = VulkanAllocator::Create(options);
  return true;
}

// Creates the pool for descriptor sets that outlive a frame and, if timing is available, the
// timestamp queries.
bool VulkanDevice::CreatePersistentDescriptorPool()
{
  static constexpr const char* function = "CreatePersistentDescriptorPool";
  static constexpr VkDescriptorPoolSize pool_sizes[] = {
    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1},
    {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8192},
    {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 16},
    {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 16},
  };
  // Sets from this pool are given back one at a time, which Vulkan allows only with the free bit.
  // The per-frame pools lack it, as they are reset as a whole.
  const VkDescriptorPoolCreateInfo pool_info = {VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,     nullptr,
                                                VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT, 8192,
                                                static_cast<u32>(std::size(pool_sizes)),           pool_sizes};
  VkResult res = vkCreateDescriptorPool(m_device, &pool_info, nullptr, &m_global_descriptor_pool);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkCreateDescriptorPool failed: ", res);
    m_global_descriptor_pool = VK_NULL_HANDLE;
    return false;
  }

  // Each frame in flight uses two of these queries: index * 2 for its start and index * 2 + 1 for
  // its end.
  if (m_features.gpu_timing)
  {
    const VkQueryPoolCreateInfo query_info = {
      VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO, nullptr, 0, VK_QUERY_TYPE_TIMESTAMP, NUM_TIMESTAMP_QUERIES, 0};
    res = vkCreateQueryPool(m_device, &query_info, nullptr, &m_timestamp_query_pool);
    if (res != VK_SUCCESS)
    {
      LogResultError(function, "vkCreateQueryPool failed: ", res);
      m_timestamp_query_pool = VK_NULL_HANDLE;
      // Turned off along with the failure, so that nothing can enable timing without a query pool.
      m_features.gpu_timing = false;
      return false;
    }
  }
  return true;
}

// Builds the text describing driver and device. The name, info string and conformance version come
// from the driver properties and are included only when that extension is present; the shorter
// form below is the fallback.
std::string VulkanDevice::GetDriverInfo() const
{
  const u32 driver_version = m_device_properties.driverVersion;
  const u32 api_version = m_device_properties.apiVersion;
  if (m_optional_extensions.vk_khr_driver_properties)
  {
    const VkConformanceVersion& cv = m_device_driver_properties.conformanceVersion;
    // The driver version is split like an API version but without the seven-bit mask, so all ten
    // upper bits count towards its first number.
    return fmt::format("Driver {}.{}.{}\nVulkan {}.{}.{}\nConformance Version {}.{}.{}.{}\n{}\n{}\n{}",
                       driver_version >> 22, VersionMinor(driver_version), VersionPatch(driver_version),
                       VersionMajor(api_version), VersionMinor(api_version), VersionPatch(api_version), cv.major,
                       cv.minor, cv.subminor, cv.patch, m_device_driver_properties.driverInfo,
                       m_device_driver_properties.driverName, m_device_properties.deviceName);
  }
  return fmt::format("Driver {}.{}.{}\nVulkan {}.{}.{}\n{}", driver_version >> 22, VersionMinor(driver_version),
                     VersionPatch(driver_version), VersionMajor(api_version), VersionMinor(api_version),
                     VersionPatch(api_version), m_device_properties.deviceName);
}

RenderAPI VulkanDevice::GetRenderAPI() const
{
  return RenderAPI::Vulkan;
}

bool VulkanDevice::SupportsExclusiveFullscreen() const
{
  return false;
}

// --- Window and presentation ---

bool VulkanDevice::CreateSwapChainForDevice(Error* error)
{
  // Needs m_surface set. On failure the caller can tell from m_surface who owns the surface: still
  // set means no swap chain took it, null means it was handed over.
  VkPresentModeKHR present_mode;
  if (!VulkanSwapChain::SelectPresentMode(*this, m_surface, &m_vsync_mode, &present_mode))
  {
    Error::SetStringView(error, "Failed to create swap chain");
    return false;
  }

  // From here the swap chain owns the surface, also when it fails.
  const VkSurfaceKHR surface = std::exchange(m_surface, VK_NULL_HANDLE);
  m_swap_chain = VulkanSwapChain::Create(*this, m_window_info, surface, present_mode, m_exclusive_fullscreen_control);
  if (!m_swap_chain)
  {
    Error::SetStringView(error, "Failed to create swap chain");
    return false;
  }
  // The swap chain settles the size and surface format it really uses, so the device's copy of the
  // window description is refreshed from it.
  m_window_info = m_swap_chain->GetWindowInfo();
  return true;
}

bool VulkanDevice::HasSurface() const
{
  return static_cast<bool>(m_swap_chain);
}

// The swap chain's images and semaphores may still be in use by submitted frames or by the worker,
// so both are waited for before it goes.
void VulkanDevice::DestroySurface()
{
  WaitForGPUIdle();
  m_swap_chain.reset();
}

bool VulkanDevice::UpdateWindow()
{
  static constexpr const char* function = "UpdateWindow";
  // The old swap chain goes first, whatever follows; a failure further down leaves the device
  // without one, which BeginPresent accepts.
  DestroySurface();

  const std::optional<WindowInfo> wi = Host::AcquireRenderWindow(false);
  if (!wi.has_value())
    return false;
  GENERIC_LOG("GPUDevice", LOGLEVEL::Info, "Render window is {}x{}.", wi->surface_width, wi->surface_height);
  m_window_info = wi.value();
  if (m_window_info.IsSurfaceless())
    return true;

  // Commands recorded so far are submitted and finished before the new surface is made, and the
  // device carries on in a fresh command buffer with its cached bindings dropped.
  EndRenderPass();
  EndAndSubmitCommandBuffer(nullptr, false, false);
  MoveToNextCommandBuffer();
  InvalidateCachedState();
  WaitForGPUIdle();

  const VkSurfaceKHR surface =
    (m_window_info.type == WindowInfo::Type::X11) ? CreateVulkanSurface(m_window_info) : VK_NULL_HANDLE;
  if (surface == VK_NULL_HANDLE)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to create new surface for swap chain");
    return false;
  }

  m_surface = surface;
  if (!CreateSwapChainForDevice(nullptr))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to create swap chain");
    // Left here only when no swap chain took it over.
    if (m_surface != VK_NULL_HANDLE)
      vkDestroySurfaceKHR(m_instance, std::exchange(m_surface, VK_NULL_HANDLE), nullptr);
    return false;
  }
  RenderBlankFrame();
  return true;
}

// Fills one swap-chain image with opaque black and presents it, so that a new window does not show
// stale content. Needs m_swap_chain; a failed acquire is logged and the frame is skipped.
void VulkanDevice::RenderBlankFrame()
{
  // An image may already have been acquired, for example right after the previous present; its
  // stored result is used rather than acquiring a second image.
  const std::optional<VkResult>& held = m_swap_chain->GetImageAcquireResult();
  const VkResult res = held.has_value()                                  ? held.value() :
                       (m_swap_chain->GetSwapChain() != VK_NULL_HANDLE) ? m_swap_chain->AcquireNextImage() :
                                                                           VK_ERROR_SURFACE_LOST_KHR;
  if (res != VK_SUCCESS)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "RenderBlankFrame", "Failed to acquire image for blank frame present");
    return;
  }

  const VkCommandBuffer cmdbuf = m_current_command_buffer;
  const VkImage image = m_swap_chain->GetCurrentImage();
  static constexpr VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  static constexpr VkClearColorValue black = {{0.0f, 0.0f, 0.0f, 1.0f}};
  // Coming from Undefined discards the old contents, which costs nothing as the whole image is
  // cleared next.
  VulkanTexture::RecordLayoutBarrier(cmdbuf, image, GPUTexture::Type::RenderTarget, 0, 1, 0, 1,
                                     VulkanTexture::Layout::Undefined, VulkanTexture::Layout::TransferDestination);
  vkCmdClearColorImage(cmdbuf, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
  VulkanTexture::RecordLayoutBarrier(cmdbuf, image, GPUTexture::Type::RenderTarget, 0, 1, 0, 1,
                                     VulkanTexture::Layout::TransferDestination, VulkanTexture::Layout::PresentSource);
  // Any present mode other than FIFO lets the worker do the submission, if it is running; with
  // FIFO it happens on this thread.
  EndAndSubmitCommandBuffer(m_swap_chain.get(), false,
                            m_swap_chain->GetPresentMode() != VK_PRESENT_MODE_FIFO_KHR);
  MoveToNextCommandBuffer();
  InvalidateCachedState();
}

// Finishes what BeginPresent opened. With explicit_present the frame is submitted but not shown
// until SubmitPresent is called.
void VulkanDevice::EndPresent(bool explicit_present)
{
  DebugAssert(m_swap_chain);
  EndRenderPass();
  // BeginSwapChainRendering left the image as a colour attachment, and it must be in the present
  // layout before it is queued. The barrier has to stand outside the render pass, hence the
  // EndRenderPass before it.
  VulkanTexture::RecordLayoutBarrier(m_current_command_buffer, m_swap_chain->GetCurrentImage(),
                                     GPUTexture::Type::RenderTarget, 0, 1, 0, 1,
                                     VulkanTexture::Layout::ColorAttachment, VulkanTexture::Layout::PresentSource);
  EndAndSubmitCommandBuffer(m_swap_chain.get(), explicit_present,
                            m_swap_chain->GetPresentMode() != VK_PRESENT_MODE_FIFO_KHR);
  // Follows the submission, which has already committed the vertices written so far, so this
  // merely makes the next frame reserve afresh.
  CloseVertexWindow();
  MoveToNextCommandBuffer();
  InvalidateCachedState();
  TrimTexturePool();
}

// Second half of an explicit present: the frame was submitted by EndPresent, and its finished
// semaphore makes the present wait for the rendering.
void VulkanDevice::SubmitPresent()
{
  DebugAssert(m_swap_chain);
  DoPresent(m_swap_chain.get());
}

// Applies a vsync mode to the running swap chain. A mode that no present mode can be found for is
// ignored and the old one stays.
void VulkanDevice::SetVSyncMode(GPUVSyncMode mode, bool allow_present_throttle)
{
  m_allow_present_throttle = allow_present_throttle;
  // Without a surface (also one lost for good) the mode waits for the next window.
  if (!m_swap_chain || m_swap_chain->GetSurface() == VK_NULL_HANDLE)
  {
    m_vsync_mode = mode;
    return;
  }

  VkPresentModeKHR present_mode;
  // The mode is passed by address, and the comparison below uses the value that comes back rather
  // than the one asked for.
  if (!VulkanSwapChain::SelectPresentMode(*this, m_swap_chain->GetSurface(), &mode, &present_mode))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "SetVSyncMode", "Ignoring vsync mode change.");
    return;
  }
  if (mode == m_vsync_mode)
    return;

  m_vsync_mode = mode;
  // Frames in flight may still use the swap chain, so the GPU and the worker must be idle before
  // its present mode changes.
  WaitForGPUIdle();
  if (!m_swap_chain->SetPresentMode(present_mode))
    Panic("Failed to update swap chain present mode.");
}

// --- Frames in flight ---

bool VulkanDevice::CreateCommandBuffers()
{
  static constexpr const char* function = "CreateCommandBuffers";
  // Every frame gets its own command pool, two command buffers, a fence and a descriptor pool, so
  // one frame can be reset while others are still running. After a failure, what was made so far
  // stays in the members for DestroyCommandBuffers.
  for (FrameResources& resources : m_frame_resources)
  {
    const VkCommandPoolCreateInfo pool_info = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, 0,
                                               m_graphics_queue_family_index};
    VkResult res = vkCreateCommandPool(m_device, &pool_info, nullptr, &resources.command_pool);
    if (res != VK_SUCCESS)
    {
      LogResultError(function, "vkCreateCommandPool failed: ", res);
      resources.command_pool = VK_NULL_HANDLE;
      return false;
    }

    const VkCommandBufferAllocateInfo buffer_info = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr,
                                                     resources.command_pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                                     static_cast<u32>(resources.command_buffers.size())};
    res = vkAllocateCommandBuffers(m_device, &buffer_info, resources.command_buffers.data());
    if (res != VK_SUCCESS)
    {
      LogResultError(function, "vkAllocateCommandBuffers failed: ", res);
      resources.command_buffers = {};
      return false;
    }

    // Created signalled, so a wait on a frame that has not been used yet returns at once.
    const VkFenceCreateInfo fence_info = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
    res = vkCreateFence(m_device, &fence_info, nullptr, &resources.fence);
    if (res != VK_SUCCESS)
    {
      LogResultError(function, "vkCreateFence failed: ", res);
      resources.fence = VK_NULL_HANDLE;
      return false;
    }

    VkDescriptorPoolSize pool_sizes[3];
    u32 num_pool_sizes = 0;
    // Pushed texture descriptors live in the command buffer and need no pool space, so samplers
    // are counted only without push descriptors.
    if (!m_optional_extensions.vk_khr_push_descriptor)
      pool_sizes[num_pool_sizes++] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16384};
    pool_sizes[num_pool_sizes++] = {VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, 2048};
    // The pass sets of render targets bound as images.
    if (m_features.raster_order_views)
      pool_sizes[num_pool_sizes++] = {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 4096};
    // No free bit: sets from here are not returned singly but vanish together when
    // BeginCommandBuffer resets the pool.
    const VkDescriptorPoolCreateInfo descriptor_info = {
      VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO, nullptr, 0, 2048, num_pool_sizes, pool_sizes};
    res = vkCreateDescriptorPool(m_device, &descriptor_info, nullptr, &resources.descriptor_pool);
    if (res != VK_SUCCESS)
    {
      LogResultError(function, "vkCreateDescriptorPool failed: ", res);
      resources.descriptor_pool = VK_NULL_HANDLE;
      return false;
    }
  }

  // Leaves the device recording into frame 0. The allocator must exist already, since beginning a
  // frame gives it the new index.
  BeginCommandBuffer(0);
  return true;
}

// Requires an idle GPU, because fences, pools and buffers in use may not be destroyed. Null
// handles are skipped, so a half-finished creation can be cleaned up too.
void VulkanDevice::DestroyCommandBuffers()
{
  for (FrameResources& resources : m_frame_resources)
  {
    if (resources.fence != VK_NULL_HANDLE)
      vkDestroyFence(m_device, resources.fence, nullptr);
    if (resources.descriptor_pool != VK_NULL_HANDLE)
      vkDestroyDescriptorPool(m_device, resources.descriptor_pool, nullptr);
    if (resources.command_buffers[0] != VK_NULL_HANDLE)
    {
      vkFreeCommandBuffers(m_device, resources.command_pool, static_cast<u32>(resources.command_buffers.size()),
                           resources.command_buffers.data());
    }
    if (resources.command_pool != VK_NULL_HANDLE)
      vkDestroyCommandPool(m_device, resources.command_pool, nullptr);
    // Back to defaults, which makes a second call harmless and clears the counters along with the
    // handles.
    resources = FrameResources();
  }
  m_current_command_buffer = VK_NULL_HANDLE;
}

// Makes a frame's resources current: waits until the GPU has finished their last use, resets them
// and starts recording. The cached state is not touched, so callers go on to
// InvalidateCachedState.
void VulkanDevice::BeginCommandBuffer(u32 index)
{
  static constexpr const char* function = "BeginCommandBuffer";
  FrameResources& resources = m_frame_resources[index];
  // Only a frame whose counter is newer than the last completed one can still be running. Without
  // the wait, the pool would be reset under the GPU.
  if (resources.fence_counter > m_completed_fence_counter)
    WaitForCommandBufferCompletion(index);

  VkResult res = vkResetFences(m_device, 1, &resources.fence);
  if (res != VK_SUCCESS)
    LogResultError(function, "vkResetFences failed: ", res);
  // Resetting the pool returns both of the frame's command buffers to their initial state at once.
  res = vkResetCommandPool(m_device, resources.command_pool, 0);
  if (res != VK_SUCCESS)
    LogResultError(function, "vkResetCommandPool failed: ", res);

  const VkCommandBufferBeginInfo begin_info = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                               VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
  // Buffer 1 is the main one and is begun right away. Buffer 0, for work that must run ahead of
  // it, is begun on first use in GetCurrentInitCommandBuffer.
  res = vkBeginCommandBuffer(resources.command_buffers[1], &begin_info);
  if (res != VK_SUCCESS)
    LogResultError(function, "vkBeginCommandBuffer failed: ", res);

  if (resources.descriptor_pool != VK_NULL_HANDLE)
  {
    res = vkResetDescriptorPool(m_device, resources.descriptor_pool, 0);
    if (res != VK_SUCCESS)
      LogResultError(function, "vkResetDescriptorPool failed: ", res);
  }

  if (m_gpu_timing_enabled)
  {
    // Queries have to be reset before they are written again, and the reset is not allowed inside
    // a render pass, so it stands at the very start of the buffer. Frame 2 uses queries 4 and 5.
    vkCmdResetQueryPool(resources.command_buffers[1], m_timestamp_query_pool, index * 2, 2);
    vkCmdWriteTimestamp(resources.command_buffers[1], VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, m_timestamp_query_pool,
                        index * 2);
  }

  // Each recording gets a new, higher number. Comparing numbers is how textures, deferred
  // destruction and waits tell finished work from pending work.
  resources.fence_counter = m_next_fence_counter++;
  resources.submitted = false;
  resources.init_buffer_used = false;
  // Remembers whether a start time was written, since timing can be switched on or off while the
  // frame is being recorded.
  resources.timestamp_written = m_gpu_timing_enabled;
  m_current_frame = index;
  m_current_command_buffer = resources.command_buffers[1];
  m_allocator->SetCurrentFrameIndex(static_cast<u32>(m_next_fence_counter));
}

// Returns the buffer submitted ahead of the main one in the same batch. Commands put here run
// before everything in the main buffer, even if a render pass is open there.
VkCommandBuffer VulkanDevice::GetCurrentInitCommandBuffer()
{
  FrameResources& resources = m_frame_resources[m_current_frame];
  if (!resources.init_buffer_used)
  {
    const VkCommandBufferBeginInfo begin_info = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                                 VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
    const VkResult res = vkBeginCommandBuffer(resources.command_buffers[0], &begin_info);
    if (res != VK_SUCCESS)
      LogResultError("GetCurrentInitCommandBuffer", "vkBeginCommandBuffer failed: ", res);
    resources.init_buffer_used = true;
  }
  return resources.command_buffers[0];
}

// Goes round the ring of frames, so the frame taken next is the one used longest ago.
void VulkanDevice::MoveToNextCommandBuffer()
{
  BeginCommandBuffer((m_current_frame + 1) % NUM_COMMAND_BUFFERS);
}

// A new command buffer starts with nothing bound. Marking everything dirty and forgetting pass and
// pipeline makes the next use bind them again, while the remembered textures, targets, viewport
// and scissor are kept.
void VulkanDevice::InvalidateCachedState()
{
  m_dirty_flags = ALL_DIRTY_STATE;
  m_current_render_pass = VK_NULL_HANDLE;
  m_current_pipeline = nullptr;
}

// Ends the current frame's buffers and submits them, here or on the worker, then presents if a
// swap chain is given and the present is not explicit. No render pass may be open, and the caller
// moves on to the next frame afterwards.
void VulkanDevice::EndAndSubmitCommandBuffer(VulkanSwapChain* swap_chain, bool explicit_present, bool submit_on_thread)
{
  static constexpr const char* function = "EndAndSubmitCommandBuffer";
  // Vertices written through the open window must reach the stream buffer before the GPU can read
  // them.
  CommitVertexWindow();
  if (m_device_was_lost)
    return;

  FrameResources& resources = m_frame_resources[m_current_frame];
  // The early buffer is ended only if it was begun; otherwise there is nothing to end and the
  // result counts as success.
  VkResult res = resources.init_buffer_used ? vkEndCommandBuffer(resources.command_buffers[0]) : VK_SUCCESS;
  if (res == VK_SUCCESS)
  {
    if (m_gpu_timing_enabled && resources.timestamp_written)
    {
      // The matching end time for the one written in BeginCommandBuffer. Skipped if the frame had
      // no start time, so the pair is complete or absent.
      vkCmdWriteTimestamp(resources.command_buffers[1], VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, m_timestamp_query_pool,
                          m_current_frame * 2 + 1);
    }
    res = vkEndCommandBuffer(resources.command_buffers[1]);
  }
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkEndCommandBuffer failed: ", res);
    Panic("Failed to end command buffer");
  }

  std::unique_lock lock(m_present_mutex);
  // Waits for an earlier hand-over to finish. The mutex then stays held while this thread submits,
  // so the worker cannot use the queues at the same time, which Vulkan forbids.
  m_present_done_cv.wait(lock, [this]() { return m_present_done.load(); });

  if (!explicit_present && submit_on_thread && m_present_thread.joinable())
  {
    // The request is stored before the flag is cleared and the worker woken, all under the mutex,
    // so the worker sees a complete request. Until it sets the flag again, the frame must not be
    // touched.
    m_queued_present = {swap_chain, m_current_frame};
    m_present_done.store(false);
    m_present_queued_cv.notify_one();
    return;
  }

  DoSubmitCommandBuffer(m_current_frame, swap_chain);
  if (!explicit_present && swap_chain)
    DoPresent(swap_chain);
}

// Submits one frame and its fence. Runs on the device thread or on the worker, in both cases with
// m_present_mutex held.
void VulkanDevice::DoSubmitCommandBuffer(u32 index, VulkanSwapChain* swap_chain)
{
  FrameResources& resources = m_frame_resources[index];
  // The buffers are stored next to each other, so starting at 0 submits two and starting at 1
  // submits just the main one.
  const u32 first = resources.init_buffer_used ? 0 : 1;
  static constexpr VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo submit_info = {VK_STRUCTURE_TYPE_SUBMIT_INFO,     nullptr, 0,      nullptr, nullptr, 2 - first,
                              &resources.command_buffers[first], 0,       nullptr};
  VkSemaphore wait_semaphore, signal_semaphore;
  // With a swap chain, colour output waits until the acquired image is available, and the finished
  // semaphore it signals is what DoPresent waits on.
  if (swap_chain)
  {
    wait_semaphore = swap_chain->GetImageAvailableSemaphore();
    signal_semaphore = swap_chain->GetRenderingFinishedSemaphore();
    submit_info.waitSemaphoreCount = 1;
    submit_info.pWaitSemaphores = &wait_semaphore;
    submit_info.pWaitDstStageMask = &wait_stage;
    submit_info.signalSemaphoreCount = 1;
    submit_info.pSignalSemaphores = &signal_semaphore;
  }
  const VkResult res = vkQueueSubmit(m_graphics_queue, 1, &submit_info, resources.fence);
  // Records whether the fence will ever be signalled; WaitForCommandBufferCompletion uses it to
  // avoid waiting for good after a failure.
  resources.submitted = (res == VK_SUCCESS);
  if (res != VK_SUCCESS)
  {
    LogResultError("DoSubmitCommandBuffer", "vkQueueSubmit failed: ", res);
    m_device_was_lost = true;
  }
}

void VulkanDevice::DoPresent(VulkanSwapChain* swap_chain)
{
  // The frame's submission failed: its rendering-finished semaphore will never be signalled.
  if (m_device_was_lost)
    return;

  // Queues the image for display once rendering is finished. The semaphore is read before the next
  // image is acquired below, while it still belongs to this frame.
  const VkSemaphore wait_semaphore = swap_chain->GetRenderingFinishedSemaphore();
  const VkPresentInfoKHR info = {VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                                 nullptr,
                                 1,
                                 &wait_semaphore,
                                 1,
                                 swap_chain->GetSwapChainPtr(),
                                 swap_chain->GetCurrentImageIndexPtr(),
                                 nullptr};
  // The current image is handed over, so its acquire result is void. Leaving it would make the
  // next frame draw into an image it no longer holds.
  swap_chain->SetImageAcquireResult(std::nullopt);
  const VkResult res = vkQueuePresentKHR(m_present_queue, &info);
  if (res == VK_SUCCESS || res == VK_SUBOPTIMAL_KHR)
  {
    // The next image is acquired right away and its result kept, for PrepareSwapChainImage to pick
    // up at the start of the next present.
    if (swap_chain->GetSwapChain() != VK_NULL_HANDLE)
      swap_chain->AcquireNextImage();
  }
  else if (res == VK_ERROR_OUT_OF_DATE_KHR)
  {
    // The worker cannot wait for its own hand-over: it leaves the result for the next BeginPresent to rebuild.
    if (std::this_thread::get_id() == m_present_thread.get_id())
      swap_chain->SetImageAcquireResult(VK_ERROR_OUT_OF_DATE_KHR);
    else
      ResizeWindow(0, 0, m_window_info.surface_scale);
  }
  else
  {
    LogResultError("DoPresent", "vkQueuePresentKHR failed: ", res);
  }
}

// Blocks until a frame has finished on the GPU, then records it as completed, gathers its timings
// and runs the destruction callbacks that were waiting for it.
void VulkanDevice::WaitForCommandBufferCompletion(u32 index)
{
  static constexpr const char* function = "WaitForCommandBufferCompletion";
  // The frame may still sit with the worker, not yet submitted, so the hand-over is awaited before
  // its fence.
  if (m_queued_present.command_buffer_index == index && !m_present_done.load())
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Waiting for threaded submission of cmdbuffer {}", index);
    std::unique_lock lock(m_present_mutex);
    m_present_done_cv.wait(lock, [this]() { return m_present_done.load(); });
  }

  // After a failed submission the fences of frames that never reached the queue are never signalled.
  FrameResources& resources = m_frame_resources[index];
  VkResult res = VK_SUCCESS;
  // The wait repeats after a timeout, as giving up would let resources be reused while in use. A
  // frame that was not submitted after the device was lost is passed over, since its fence stays
  // unsignalled.
  while ((resources.submitted || !m_device_was_lost) && (res = vkWaitForFences(m_device, 1, &resources.fence, VK_TRUE, UINT64_MAX)) == VK_TIMEOUT)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function,
                       "vkWaitForFences() for cmdbuffer {} failed with VK_TIMEOUT, trying again.", index);
  }
  if (res != VK_SUCCESS)
  {
    LogResultError(function, fmt::format("vkWaitForFences() for cmdbuffer {} failed: ", index), res);
    m_device_was_lost = true;
    return;
  }

  // Frames finish in the order they were submitted, so reaching this counter means that all lower
  // ones are done as well.
  const u64 completed = resources.fence_counter;
  // Runs before m_completed_fence_counter moves, and takes the new value as an argument.
  ReadTimestamps(completed);
  m_completed_fence_counter = completed;

  // Entries are added with rising counters, so the first one that is too new ends the search. Each
  // callback runs before its entry is removed.
  while (!m_cleanup_objects.empty() && m_cleanup_objects.front().first <= completed)
  {
    m_cleanup_objects.front().second();
    m_cleanup_objects.pop_front();
  }
}

// Adds up the GPU time of finished frames. It starts at the frame after the current one, which is
// the oldest, and stops at the first whose counter is past the completed one.
void VulkanDevice::ReadTimestamps(u64 completed_counter)
{
  for (u32 i = 1; i < NUM_COMMAND_BUFFERS; i++)
  {
    const u32 index = (m_current_frame + i) % NUM_COMMAND_BUFFERS;
    FrameResources& resources = m_frame_resources[index];
    if (resources.fence_counter > completed_counter)
      break;
    if (!m_gpu_timing_enabled || !resources.timestamp_written)
      continue;

    u64 timestamps[2];
    const VkResult res = vkGetQueryPoolResults(m_device, m_timestamp_query_pool, index * 2, 2, sizeof(timestamps),
                                               timestamps, sizeof(u64), VK_QUERY_RESULT_64_BIT);
    if (res != VK_SUCCESS)
    {
      LogResultError("WaitForCommandBufferCompletion", "vkGetQueryPoolResults failed: ", res);
      continue;
    }
    // A start value of 0 is taken as no measurement and left out.
    if (timestamps[0] != 0 && m_gpu_timing_enabled)
    {
      // The period is in nanoseconds per tick, so dividing by a million gives milliseconds:
      // 2,000,000 ticks at 1 ns add 2.0.
      m_accumulated_gpu_time +=
        static_cast<float>(static_cast<double>(timestamps[1] - timestamps[0]) *
                           static_cast<double>(m_device_properties.limits.timestampPeriod) / 1000000.0);
    }
  }
}

// Waits for the oldest frame whose counter reaches the given one. Going from the oldest to the
// newest avoids waiting longer than needed. The last step is the current frame itself, whose fence
// is signalled only once it has been submitted.
void VulkanDevice::WaitForFenceCounter(u64 fence_counter)
{
  for (u32 i = 1; i <= NUM_COMMAND_BUFFERS; i++)
  {
    const u32 index = (m_current_frame + i) % NUM_COMMAND_BUFFERS;
    if (m_frame_resources[index].fence_counter >= fence_counter)
    {
      WaitForCommandBufferCompletion(index);
      return;
    }
  }
}

void VulkanDevice::WaitForGPUIdle()
{
  // The flag is tested before the mutex is taken, and that matters: DoPresent can get here through
  // ResizeWindow while EndAndSubmitCommandBuffer already holds m_present_mutex. The flag is set at
  // that point, so the same thread does not lock it twice.
  if (!m_present_done.load())
  {
    std::unique_lock lock(m_present_mutex);
    m_present_done_cv.wait(lock, [this]() { return m_present_done.load(); });
  }
  // No other thread may use the queues during this call, which is why the worker's hand-over has
  // to be over first.
  vkDeviceWaitIdle(m_device);
}

// Submits in the middle of a frame and goes on in a new command buffer. An open render pass must
// be ended by the caller beforehand, as a command buffer cannot end inside one.
void VulkanDevice::SubmitCommandBuffer(bool wait_for_completion, std::string_view reason)
{
  WARNING_LOG("Executing command buffer due to '{}'", reason);
  // Remembered because moving on changes m_current_frame, and the wait is for the frame just
  // submitted.
  const u32 submitted = m_current_frame;
  EndAndSubmitCommandBuffer(nullptr, false, false);
  MoveToNextCommandBuffer();
  if (wait_for_completion)
    WaitForCommandBufferCompletion(submitted);
  InvalidateCachedState();
}

void VulkanDevice::SubmitAndRestartRenderPass(std::string_view reason)
{
  // Without a pipeline and a destination (nothing is being drawn) there is no pass to open again.
  EndRenderPass();
  // Saved before the submission, which resets m_current_pipeline along with the other cached
  // state.
  VulkanPipeline* const pipeline = m_current_pipeline;
  SubmitCommandBuffer(false, reason);
  if (pipeline)
    SetPipeline(pipeline);
  if (pipeline && HasRenderDestination())
    BeginRenderPass();
}

// Makes a pipeline current. In a fresh command buffer this also brings the buffers, viewport and
// scissor; otherwise just the pipeline is bound, and binding the same one again costs nothing.
void VulkanDevice::SetPipeline(GPUPipeline* pipeline)
{
  VulkanPipeline* const vk_pipeline = static_cast<VulkanPipeline*>(pipeline);
  if (!(m_dirty_flags & DIRTY_FLAG_INITIAL))
  {
    if (vk_pipeline == m_current_pipeline)
      return;
    m_current_pipeline = vk_pipeline;
    vkCmdBindPipeline(m_current_command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vk_pipeline->GetPipeline());
    // Descriptor sets stay valid across pipelines with the same layout, so they are marked for
    // rebinding only when the layout changes.
    if (vk_pipeline->GetLayout() != m_current_pipeline_layout)
    {
      m_current_pipeline_layout = vk_pipeline->GetLayout();
      m_dirty_flags |= DIRTY_FLAG_PIPELINE_LAYOUT;
    }
    return;
  }

  // A null pipeline in a fresh command buffer is merely remembered; the initial state waits until
  // there is a pipeline to bind it with.
  m_current_pipeline = vk_pipeline;
  if (!vk_pipeline)
    return;
  BindInitialState();
}

// Records everything a new command buffer needs before drawing: the stream buffers, the pipeline,
// and the viewport and scissor as last set. It needs m_current_pipeline to be set.
void VulkanDevice::BindInitialState()
{
  VulkanPipeline* const vk_pipeline = m_current_pipeline;
  m_dirty_flags &= ~DIRTY_FLAG_INITIAL;
  // The buffers are bound once from their start. Draws reach their data through the base vertex
  // and base index handed out by the map calls, so no rebinding is needed between them.
  const VkDeviceSize offset = 0;
  const VkBuffer vertex_buffer = m_vertex_buffer.GetBuffer();
  vkCmdBindVertexBuffers(m_current_command_buffer, 0, 1, &vertex_buffer, &offset);
  vkCmdBindIndexBuffer(m_current_command_buffer, m_index_buffer.GetBuffer(), 0, VK_INDEX_TYPE_UINT16);
  m_current_pipeline_layout = vk_pipeline->GetLayout();
  vkCmdBindPipeline(m_current_command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vk_pipeline->GetPipeline());

  const Rect& vp = m_current_viewport;
  const VkViewport viewport = {static_cast<float>(vp.left),
                               static_cast<float>(vp.top),
                               static_cast<float>(vp.right - vp.left),
                               static_cast<float>(vp.bottom - vp.top),
                               0.0f,
                               1.0f};
  vkCmdSetViewport(m_current_command_buffer, 0, 1, &viewport);
  const Rect& sc = m_current_scissor;
  const VkRect2D scissor = {{sc.left, sc.top},
                            {static_cast<u32>(sc.right - sc.left), static_cast<u32>(sc.bottom - sc.top)}};
  vkCmdSetScissor(m_current_command_buffer, 0, 1, &scissor);
}

// Resizes the swap chain unless its size is unchanged, in which case just the scale is stored.
// DoPresent and PrepareSwapChainImage rebuild with a size of 0 by 0 when the present engine
// reports it out of date.
void VulkanDevice::ResizeWindow(u32 new_window_width, u32 new_window_height, float new_window_scale)
{
  if (!m_swap_chain)
    return;
  if (new_window_width == m_swap_chain->GetWidth() && new_window_height == m_swap_chain->GetHeight())
  {
    m_window_info.surface_scale = new_window_scale;
    return;
  }
  WaitForGPUIdle();
  ResizeSwapChainAndLog(new_window_width, new_window_height, new_window_scale);
}

// On success the window description is read back, as the size the swap chain settled on may differ
// from the one passed in.
void VulkanDevice::ResizeSwapChainAndLog(u32 width, u32 height, float scale)
{
  if (m_swap_chain->ResizeSwapChain(width, height, scale))
    m_window_info = m_swap_chain->GetWindowInfo();
  else
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ResizeWindow", "Failed to resize swap chain. Next present will fail.");
}

// Submits everything recorded so far and waits until the GPU has done it. The saved index is
// needed because the current frame has moved on by then.
void VulkanDevice::FlushCommands()
{
  EndRenderPass();
  const u32 submitted = m_current_frame;
  EndAndSubmitCommandBuffer(nullptr, false, false);
  MoveToNextCommandBuffer();
  InvalidateCachedState();
  WaitForCommandBufferCompletion(submitted);
}

// Starts the final pass of a frame on the swap-chain image. True leaves that pass open, to be
// closed by EndPresent; false means nothing is to be drawn or presented.
bool VulkanDevice::BeginPresent(bool skip_present, u32 clear_color)
{
  EndRenderPass();
  // The recorded commands are not submitted here; they stay in the current command buffer, and
  // later work is added to them.
  if (skip_present)
    return false;

  if (m_swap_chain && PrepareSwapChainImage(m_swap_chain.get()))
  {
    BeginSwapChainRendering(clear_color);
    return true;
  }

  // Nothing to show: the frame's commands are submitted all the same.
  EndAndSubmitCommandBuffer(nullptr, false, false);
  CloseVertexWindow();
  MoveToNextCommandBuffer();
  InvalidateCachedState();
  TrimTexturePool();
  return false;
}

// Makes sure an image is acquired, rebuilding the swap chain or surface once if needed. False
// means this frame cannot be shown.
bool VulkanDevice::PrepareSwapChainImage(VulkanSwapChain* swap_chain)
{
  static constexpr const char* function = "BeginPresent";
  // The worker may still be presenting and acquiring on this swap chain; its result is read only
  // after it has finished.
  if (!m_present_done.load())
  {
    std::unique_lock lock(m_present_mutex);
    m_present_done_cv.wait(lock, [this]() { return m_present_done.load(); });
  }
  // A failed submission cannot be recovered from; the player can still save and quit.
  if (m_device_was_lost)
  {
    // The flag limits the message to the first frame after the loss.
    if (!m_device_lost_reported)
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Vulkan device lost, no further frames are presented.");
    m_device_lost_reported = true;
    return false;
  }
  // A surface lost for good (its window went away) presents nothing until the host hands over a window.
  if (swap_chain->GetSurface() == VK_NULL_HANDLE)
    return false;

  // Takes the result left by the last present if there is one, and acquires an image otherwise.
  // Used again after a rebuild.
  const auto acquire = [swap_chain]() {
    const std::optional<VkResult>& held = swap_chain->GetImageAcquireResult();
    if (held.has_value())
      return held.value();
    return (swap_chain->GetSwapChain() != VK_NULL_HANDLE) ? swap_chain->AcquireNextImage() :
                                                             VK_ERROR_SURFACE_LOST_KHR;
  };

  VkResult res = acquire();
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkAcquireNextImageKHR() failed: ", res);
    swap_chain->ReleaseCurrentImage();
    // The image belongs to a swap chain that no longer fits, so it was released above and
    // everything is rebuilt. A suboptimal result is treated like an outdated one at this point.
    if (res == VK_SUBOPTIMAL_KHR || res == VK_ERROR_OUT_OF_DATE_KHR)
    {
      if (swap_chain->GetWidth() != 0 || swap_chain->GetHeight() != 0)
      {
        WaitForGPUIdle();
        ResizeSwapChainAndLog(0, 0, m_window_info.surface_scale);
      }
    }
    else if (res == VK_ERROR_SURFACE_LOST_KHR)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Surface lost, attempting to recreate");
      // In-flight frames still use the old images' views, framebuffers and semaphores.
      WaitForGPUIdle();
      if (!swap_chain->RecreateSurface(m_window_info))
      {
        NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to recreate surface after loss");
        return false;
      }
      m_window_info = swap_chain->GetWindowInfo();
    }
    else
    {
      return false;
    }

    res = acquire();
    // After a rebuild a suboptimal image is accepted; asking for a perfect match again could
    // repeat the rebuild without end.
    if (res != VK_SUCCESS && res != VK_SUBOPTIMAL_KHR)
      return false;
  }
  return true;
}

// Opens a cleared pass on the acquired image and forgets the bound render targets, so that draws
// up to EndPresent go to the window.
void VulkanDevice::BeginSwapChainRendering(u32 clear_color)
{
  VulkanSwapChain* const swap_chain = m_swap_chain.get();
  const VkCommandBuffer cmdbuf = m_current_command_buffer;
  // The old contents are dropped, as the pass clears the image anyway. Barriers, including those
  // for the sampled textures, have to be recorded before the pass begins.
  VulkanTexture::RecordLayoutBarrier(cmdbuf, swap_chain->GetCurrentImage(), GPUTexture::Type::RenderTarget, 0, 1, 0,
                                     1, VulkanTexture::Layout::Undefined, VulkanTexture::Layout::ColorAttachment);
  TransitionSampledTextures(cmdbuf);

  VkClearValue clear_value = {};
  // The lowest byte is red and the highest alpha: 0xFF0000FF gives 1, 0, 0, 1.
  for (u32 i = 0; i < 4; i++)
    clear_value.color.float32[i] = static_cast<float>((clear_color >> (i * 8)) & 0xFF) / 255.0f;
  BeginSwapChainPass(cmdbuf, VK_ATTACHMENT_LOAD_OP_CLEAR, &clear_value);

  // The pass before used a pipeline layout with an extra set for its targets and this one does
  // not, so the sets must be bound again for the plain layout.
  if (m_current_render_pass_flags & (GPUPipeline::ColorFeedbackLoop | GPUPipeline::BindRenderTargetsAsImages))
    m_dirty_flags |= DIRTY_FLAG_PIPELINE_LAYOUT;
  s_stats.num_render_passes++;
  // Reset after the check above, which still needs the old flags.
  m_num_current_render_targets = 0;
  m_current_render_pass_flags = GPUPipeline::NoRenderPassFlags;
  m_current_render_targets = {};
  m_current_depth_target = nullptr;
  m_current_framebuffer = VK_NULL_HANDLE;
}

// Returns whether the request was met: switching on fails without timestamp support, switching off
// succeeds in any case.
bool VulkanDevice::SetGPUTimingEnabled(bool enabled)
{
  m_gpu_timing_enabled = enabled && m_features.gpu_timing;
  return (m_gpu_timing_enabled == enabled);
}

// Reading clears the sum, so each call reports the milliseconds added since the one before.
float VulkanDevice::GetAndResetAccumulatedGPUTime()
{
  const float time = m_accumulated_gpu_time;
  m_accumulated_gpu_time = 0.0f;
  return time;
}

void VulkanDevice::StartPresentThread()
{
  m_present_thread_done.store(false);
  m_present_thread = std::thread(&VulkanDevice::PresentThread, this);
}

// Lets the worker finish its current job, then tells it to leave and joins it. Does nothing if no
// worker was started.
void VulkanDevice::StopPresentThread()
{
  if (!m_present_thread.joinable())
    return;
  {
    std::unique_lock lock(m_present_mutex);
    m_present_done_cv.wait(lock, [this]() { return m_present_done.load(); });
    // Set under the mutex, so the worker is either before its test or already waiting; the wake-up
    // cannot slip in between.
    m_present_thread_done.store(true);
    m_present_queued_cv.notify_one();
  }
  m_present_thread.join();
}

// Worker loop. m_present_done false means a job is queued. The mutex is held for the whole job and
// released only while waiting, so the device thread cannot start queue work of its own meanwhile.
void VulkanDevice::PresentThread()
{
  pthread_setname_np(pthread_self(), "Vulkan Present");
  std::unique_lock lock(m_present_mutex);
  while (!m_present_thread_done.load())
  {
    m_present_queued_cv.wait(lock, [this]() { return !m_present_done.load() || m_present_thread_done.load(); });
    // Woken without a job means it is time to stop, and the loop condition ends the thread.
    if (m_present_done.load())
      continue;

    DoSubmitCommandBuffer(m_queued_present.command_buffer_index, m_queued_present.swap_chain);
    if (m_queued_present.swap_chain)
      DoPresent(m_queued_present.swap_chain);
    // Set after submission and presentation are both over. The waits on the device thread take
    // this as leave to use the queues and the swap chain again.
    m_present_done.store(true);
    m_present_done_cv.notify_one();
  }
}

// --- Stream buffers ---

bool VulkanDevice::CreateBuffers()
{
  static constexpr const char* function = "CreateBuffers";
  // One row per stream buffer, with the message to log if it cannot be made. Creation stops at the
  // first failure and DestroyBuffers cleans up the rest.
  struct BufferSpec
  {
    VulkanStreamBuffer* buffer;
    VkBufferUsageFlags usage;
    u32 size;
    const char* failure;
  };
  const BufferSpec buffers[] = {
    {&m_vertex_buffer, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, VERTEX_BUFFER_SIZE, "Failed to allocate vertex buffer"},
    {&m_index_buffer, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, INDEX_BUFFER_SIZE, "Failed to allocate index buffer"},
    {&m_uniform_buffer, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, UNIFORM_BUFFER_SIZE, "Failed to allocate uniform buffer"},
    {&m_texture_upload_buffer, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, TEXTURE_BUFFER_SIZE,
     "Failed to allocate texture upload buffer"},
  };
  for (const BufferSpec& spec : buffers)
  {
    if (!spec.buffer->Create(this, spec.usage, spec.size))
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "{}", spec.failure);
      return false;
    }
  }
  return true;
}

void VulkanDevice::DestroyBuffers()
{
  // The window points into the vertex buffer's mapped memory, so it is forgotten before that
  // buffer goes.
  m_vertex_window = {};
  m_texture_upload_buffer.Destroy(false);
  m_uniform_buffer.Destroy(false);
  m_index_buffer.Destroy(false);
  m_vertex_buffer.Destroy(false);
}

// Reserves room in a stream buffer, submitting the current commands if there is none, so that
// space used by older frames can be freed. A second failure ends the program, since the request is
// then too large for the buffer altogether. After a submission the pipeline and pass are open
// again.
void VulkanDevice::ReserveStreamSpace(VulkanStreamBuffer& buffer, u32 size, u32 alignment, std::string_view reason,
                                      const char* panic_message)
{
  if (buffer.ReserveMemory(size, alignment))
    return;
  SubmitAndRestartRenderPass(reason);
  if (!buffer.ReserveMemory(size, alignment))
    ReportPanic(panic_message, VORLAX_ASSERT_FUNCTION, __FILE_NAME__, __LINE__);
}

// The window covers all the room the reservation found after the write head; what was written through it reaches
// the ring (its per-command-buffer positions and, for memory that is not coherent, the flush) before the command
// buffer is submitted and before the next reservation.
void VulkanDevice::MapVertexBufferSlow(u32 vertex_size, u32 vertex_count, void** map_ptr, u32* map_space,
                                       u32* map_base_vertex)
{
  // Vertices already written have to move the write head before a new reservation is made, or the
  // two would overlap.
  CommitVertexWindow();
  // Emptied before reserving: running out of space submits the command buffer, which commits the
  // window again, and an empty one adds nothing.
  m_vertex_window = {};
  const u32 size = vertex_size * vertex_count;
  // The quick attempt continues at the write head; only when that does not fit does the slower
  // path with a possible submission follow.
  if (!m_vertex_buffer.ReserveMemoryAtWriteHead(size, vertex_size)) [[unlikely]]
  {
    ReserveStreamSpace(m_vertex_buffer, size, vertex_size, "out of vertex space",
                       "Panic triggered: 'Failed to allocate vertex space'");
  }
  // The reservation was aligned to the vertex size, so the ring holds its divisor.
  const ExactDivisor& vertex_size_divisor = m_vertex_buffer.GetRing().GetAlignment();
  DebugAssert(vertex_size_divisor.GetDivisor() == vertex_size);
  // Byte positions become vertex numbers: with 32-byte vertices, an offset of 640 gives first
  // vertex 20. Draws pass that as the base vertex, the buffer itself being bound at offset 0.
  m_vertex_window.start = m_vertex_buffer.GetCurrentHostPointer();
  m_vertex_window.vertices = vertex_size_divisor.Divide(m_vertex_buffer.GetCurrentSpace());
  m_vertex_window.first_vertex = vertex_size_divisor.Divide(m_vertex_buffer.GetCurrentOffset());
  m_vertex_window.vertex_size = vertex_size;
  *map_ptr = m_vertex_window.start;
  *map_space = m_vertex_window.vertices;
  *map_base_vertex = m_vertex_window.first_vertex;
}

void VulkanDevice::UnmapVertexBufferSlow(u32, u32 vertex_count)
{
  // Only without a window (no buffer mapped since the stream buffers were made): nothing was reserved.
  DebugAssert(vertex_count == 0);
}

// At a frame's end, where no map is open: the next frame's first map reserves again, so that the ring
// can go back to its start instead of the window running on to the buffer's end.
void VulkanDevice::CloseVertexWindow()
{
  CommitVertexWindow();
  m_vertex_window = {};
}

// Hands the vertices written since the last commit over to the stream buffer. It may be called at
// any time, and does nothing without new vertices.
void VulkanDevice::CommitVertexWindow()
{
  VertexWindow& w = m_vertex_window;
  // Both counters are in vertices: 30 used and 10 committed at 32 bytes each make 640 bytes to
  // commit.
  const u32 size = (w.used - w.committed) * w.vertex_size;
  if (size == 0)
    return;
  s_stats.buffer_streamed += size;
  m_vertex_buffer.CommitMemory(size);
  w.committed = w.used;
}

// Reserves room for indices and returns the write position, the free space and the base index, the
// last two counted in 16-bit indices. UnmapIndexBuffer has to follow with the number really used.
void VulkanDevice::MapIndexBuffer(u32 index_count, u16** map_ptr, u32* map_space, u32* map_base_index)
{
  const u32 size = index_count * sizeof(u16);
  if (!m_index_buffer.ReserveMemoryAtWriteHead(size, sizeof(u16))) [[unlikely]]
  {
    ReserveStreamSpace(m_index_buffer, size, sizeof(u16), "out of index space",
                       "Panic triggered: 'Failed to allocate index space'");
  }
  *map_ptr = reinterpret_cast<u16*>(m_index_buffer.GetCurrentHostPointer());
  *map_space = m_index_buffer.GetCurrentSpace() / sizeof(u16);
  *map_base_index = m_index_buffer.GetCurrentOffset() / sizeof(u16);
}

// Commits only what was written; the rest of the reservation is free for the next map.
void VulkanDevice::UnmapIndexBuffer(u32 used_index_count)
{
  const u32 size = used_index_count * sizeof(u16);
  s_stats.buffer_streamed += size;
  m_index_buffer.CommitMemory(size);
}

void* VulkanDevice::MapUniformBuffer(u32 size)
{
  // The uniform descriptor covers a fixed window: a larger block would be read past it.
  if (size > m_max_uniform_buffer_size)
  {
    const std::string message =
      fmt::format("Uniform buffer of {} bytes exceeds the device's {} byte limit.", size, m_max_uniform_buffer_size);
    ERROR_LOG("{}", message);
    ReportPanic(fmt::format("Panic triggered: '{}'", message).c_str(), VORLAX_ASSERT_FUNCTION, __FILE_NAME__,
                __LINE__);
  }
  // At least 1, as set at device creation, and a power of two according to Vulkan, which the
  // masking below relies on.
  const u32 alignment = static_cast<u32>(m_device_properties.limits.minUniformBufferOffsetAlignment);
  // The uniform descriptor reads a fixed window from the draw's offset; it must stay inside the buffer.
  const u32 reserve = ((size + alignment - 1) & ~(alignment - 1)) + UNIFORM_BUFFER_WINDOW;
  // With 100 bytes and an alignment of 256, the reservation is 256 bytes plus the window.
  if (!m_uniform_buffer.ReserveMemoryAtWriteHead(reserve, alignment)) [[unlikely]]
  {
    ReserveStreamSpace(m_uniform_buffer, reserve, alignment, "out of uniform space",
                       "Panic triggered: 'Failed to allocate uniform space.'");
  }
  return m_uniform_buffer.GetCurrentHostPointer();
}

void VulkanDevice::UnmapUniformBuffer(u32 size)
{
  s_stats.buffer_streamed += size;
  // Read before the commit moves the write head: this is where the block just written starts, and
  // UpdateDescriptorSets passes it as the dynamic offset.
  m_uniform_buffer_position = m_uniform_buffer.GetCurrentOffset();
  // Commits the block alone, not the window reserved behind it; later blocks may use that room.
  m_uniform_buffer.CommitMemory(size);
  m_dirty_flags |= DIRTY_FLAG_DYNAMIC_OFFSETS;
}

// Sends a small block straight into the command buffer as push constants, visible to both shader
// stages, with no stream buffer involved.
void VulkanDevice::PushUniformBuffer(const void* data, u32 data_size)
{
  s_stats.buffer_streamed += data_size;
  // Push constants go with the pipeline layout in use; until layouts exist there is nothing to push them to.
  const VkPipelineLayout layout = GetCurrentVkPipelineLayout();
  if (layout != VK_NULL_HANDLE)
  {
    vkCmdPushConstants(m_current_command_buffer, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       data_size, data);
  }
}

// Wraps memory of the caller in a Vulkan buffer, so the GPU can use it without a copy. On success
// the caller owns both handles and has to keep the memory alive while they exist. On failure
// everything made here is released and the outputs are untouched.
bool VulkanDevice::TryImportHostMemory(void* data, size_t data_size, VkBufferUsageFlags usage,
                                       VkDeviceMemory* out_memory, VkBuffer* out_buffer, VkDeviceSize* out_offset)
{
  static constexpr const char* function = "TryImportHostMemory";
  static constexpr size_t PAGE_SIZE = 4096;
  if (!m_optional_extensions.vk_ext_external_memory_host)
    return false;

  const uintptr_t address = reinterpret_cast<uintptr_t>(data);
  // Vulkan imports whole pages, so the address is rounded down and the distance kept. Address
  // 0x12345678 gives page 0x12345000 and an offset of 0x678, which is 1656.
  void* const page = reinterpret_cast<void*>(address & ~static_cast<uintptr_t>(PAGE_SIZE - 1));
  const size_t page_offset = address & (PAGE_SIZE - 1);

  VkMemoryHostPointerPropertiesEXT pointer_properties = {VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT, nullptr,
                                                         0};
  // The driver says which memory types can hold this particular pointer. No type at all counts as
  // a failure, even if the call itself succeeded.
  VkResult res = vkGetMemoryHostPointerPropertiesEXT(m_device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT,
                                                     page, &pointer_properties);
  if (res != VK_SUCCESS || pointer_properties.memoryTypeBits == 0)
  {
    LogResultError(function, "vkGetMemoryHostPointerPropertiesEXT() failed: ", res);
    return false;
  }

  // Host-visible, coherent and cached memory is preferred for the caller's memory; any type the driver
  // offers for the pointer will do.
  u32 memory_type;
  const VulkanAllocator::AllocationCreateInfo alloc_info = {VulkanAllocator::MemoryUsage::GPUToCPU, false, false,
                                                            false};
  res = m_allocator->FindMemoryTypeIndex(pointer_properties.memoryTypeBits, alloc_info, &memory_type);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vmaFindMemoryTypeIndex() failed: ", res);
    return false;
  }

  // The size covers the distance to the page start and is rounded up to whole pages: 5000 bytes at
  // offset 1656 make 6656, rounded to 8192.
  const VkDeviceSize import_size =
    (data_size + page_offset + PAGE_SIZE - 1) & ~static_cast<VkDeviceSize>(PAGE_SIZE - 1);
  const VkImportMemoryHostPointerInfoEXT import_info = {VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT, nullptr,
                                                        VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, page};
  const VkMemoryAllocateInfo allocate_info = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &import_info, import_size,
                                              memory_type};
  VkDeviceMemory memory;
  res = vkAllocateMemory(m_device, &allocate_info, nullptr, &memory);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkAllocateMemory() failed: ", res);
    return false;
  }

  const VkExternalMemoryBufferCreateInfo external_info = {VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO, nullptr,
                                                          VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT};
  const VkBufferCreateInfo buffer_info = {
    VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, &external_info, 0, import_size, usage, VK_SHARING_MODE_EXCLUSIVE, 0, nullptr};
  VkBuffer buffer;
  res = vkCreateBuffer(m_device, &buffer_info, nullptr, &buffer);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkCreateBuffer() failed: ", res);
    // From here each failure undoes the steps before it by hand: first the buffer, if there is
    // one, then the memory.
    vkFreeMemory(m_device, memory, nullptr);
    return false;
  }

  // Bound at the start of the imported pages, so users of the buffer must add the returned offset
  // to reach their data.
  res = vkBindBufferMemory(m_device, buffer, memory, 0);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkBindBufferMemory() failed: ", res);
    vkDestroyBuffer(m_device, buffer, nullptr);
    vkFreeMemory(m_device, memory, nullptr);
    return false;
  }

  *out_memory = memory;
  *out_buffer = buffer;
  *out_offset = page_offset;
  DEV_LOG("Imported {} byte buffer covering {} bytes at {}", data_size, import_size, data);
  return true;
}

// --- Deferred destruction ---

template<typename T>
void VulkanDevice::DeferDestruction(T&& function)
{
  // Tagged with the command buffer being recorded, the last one that can refer to the object.
  // WaitForCommandBufferCompletion runs the callback once that one has finished.
  m_cleanup_objects.emplace_back(GetCurrentFenceCounter(), std::forward<T>(function));
}

// The callback holds a plain pointer to the allocator, so DestroyDevice has to run all pending
// callbacks before it resets m_allocator.
void VulkanDevice::DeferBufferDestruction(VkBuffer buffer, VulkanAllocator::Allocation* allocation)
{
  DeferDestruction(
    [allocator = m_allocator.get(), buffer, allocation]() { allocator->DestroyBuffer(buffer, allocation); });
}

// For buffers whose memory did not come from the allocator, such as those made by
// TryImportHostMemory. Handles are copied into the callback, so the owning object may be gone by
// then.
void VulkanDevice::DeferBufferDestruction(VkBuffer buffer, VkDeviceMemory memory)
{
  DeferDestruction([device = m_device, buffer, memory]() {
    vkDestroyBuffer(device, buffer, nullptr);
    vkFreeMemory(device, memory, nullptr);
  });
}

// The framebuffer must be out of the cache by now, or a later lookup could return a handle that is
// about to be destroyed; UnbindTexture erases it in the same step.
void VulkanDevice::DeferFramebufferDestruction(VkFramebuffer framebuffer)
{
  DeferDestruction([device = m_device, framebuffer]() { vkDestroyFramebuffer(device, framebuffer, nullptr); });
}

void VulkanDevice::DeferImageDestruction(VkImage image, VulkanAllocator::Allocation* allocation)
{
  DeferDestruction(
    [allocator = m_allocator.get(), image, allocation]() { allocator->DestroyImage(image, allocation); });
}

void VulkanDevice::DeferImageViewDestruction(VkImageView view)
{
  DeferDestruction([device = m_device, view]() { vkDestroyImageView(device, view, nullptr); });
}

void VulkanDevice::DeferPipelineDestruction(VkPipeline pipeline)
{
  DeferDestruction([device = m_device, pipeline]() { vkDestroyPipeline(device, pipeline, nullptr); });
}

void VulkanDevice::DeferBufferViewDestruction(VkBufferView view)
{
  DeferDestruction([device = m_device, view]() { vkDestroyBufferView(device, view, nullptr); });
}

// A set may not be freed while a submitted command buffer uses it, so it goes back to the global
// pool later; DestroyDevice destroys that pool after the callbacks have run.
void VulkanDevice::DeferPersistentDescriptorSetDestruction(VkDescriptorSet set)
{
  DeferDestruction(
    [device = m_device, pool = m_global_descriptor_pool, set]() { vkFreeDescriptorSets(device, pool, 1, &set); });
}

// --- Teardown ---

void VulkanDevice::DestroyDevice()
{
  // Also the clean-up after a failed CreateDevice, so it copes with any part missing: handles are
  // tested, and reset once they are released.
  const std::lock_guard lock(s_vulkan_mutex);

  if (m_device != VK_NULL_HANDLE)
  {
    // The open pass is closed and the device drained, so nothing destroyed below is still in use
    // by the GPU.
    EndRenderPass();
    vkDeviceWaitIdle(m_device);
  }
  StopPresentThread();

  // After the worker has stopped, as it presents through the swap chain.
  m_swap_chain.reset();
  DestroyNullTexture();

  // The device is idle, so every callback can run without looking at its counter. They need the
  // allocator and the global descriptor pool, both of which are destroyed further down.
  while (!m_cleanup_objects.empty())
  {
    m_cleanup_objects.front().second();
    m_cleanup_objects.pop_front();
  }

  // The uniform set is returned to its pool before the pool goes.
  DestroyPersistentDescriptorSets();
  DestroyBuffers();
  DestroySamplers();

  if (m_timestamp_query_pool != VK_NULL_HANDLE)
  {
    vkDestroyQueryPool(m_device, m_timestamp_query_pool, nullptr);
    m_timestamp_query_pool = VK_NULL_HANDLE;
  }
  if (m_global_descriptor_pool != VK_NULL_HANDLE)
  {
    vkDestroyDescriptorPool(m_device, m_global_descriptor_pool, nullptr);
    m_global_descriptor_pool = VK_NULL_HANDLE;
  }

  DestroyPipelineLayouts();
  DestroyCommandBuffers();
  // Comes after everything holding its memory has been destroyed: its destructor asserts that the
  // blocks are empty and frees them with the device handle, which must still be valid.
  m_allocator.reset();
  DestroyFramebufferCache();
  DestroyRenderPassCache();
  if (m_pipeline_cache != VK_NULL_HANDLE)
  {
    vkDestroyPipelineCache(m_device, m_pipeline_cache, nullptr);
    m_pipeline_cache = VK_NULL_HANDLE;
  }

  if (m_device != VK_NULL_HANDLE)
  {
    vkDestroyDevice(m_device, nullptr);
    m_device = VK_NULL_HANDLE;
  }
  // Messenger and instance go after the device, in reverse order of creation, and the messenger
  // has to go before its instance.
  if (m_debug_messenger != VK_NULL_HANDLE)
  {
    vkDestroyDebugUtilsMessengerEXT(m_instance, m_debug_messenger, nullptr);
    m_debug_messenger = VK_NULL_HANDLE;
  }
  if (m_instance != VK_NULL_HANDLE)
  {
    vkDestroyInstance(m_instance, nullptr);
    m_instance = VK_NULL_HANDLE;
  }
  m_physical_device = VK_NULL_HANDLE;
  m_graphics_queue = VK_NULL_HANDLE;
  m_present_queue = VK_NULL_HANDLE;

  // Paired with the load in CreateDeviceLocked; the flag keeps a second call from releasing a
  // library that someone else loaded.
  if (m_library_loaded)
  {
    ReleaseVulkanLibrary();
    m_library_loaded = false;
  }
}

// --- Pipeline layouts, persistent descriptor sets, pipeline cache ---

u32 VulkanDevice::GetPipelineLayoutType(u8 render_pass_flags)
{
  // Three families of pipeline layouts: 0 plain, 1 with the first target as an input attachment, 2
  // with the targets as storage images. If both flags are set, images win.
  if (render_pass_flags & GPUPipeline::BindRenderTargetsAsImages)
    return 2;
  return (render_pass_flags & GPUPipeline::ColorFeedbackLoop) ? 1 : 0;
}

VkPipelineLayout VulkanDevice::GetPipelineLayout(GPUPipeline::Layout layout, u8 render_pass_flags) const
{
  return m_pipeline_layouts[GetPipelineLayoutIndex(GetPipelineLayoutType(render_pass_flags), layout)];
}

// Follows the current pass as well as the pipeline's layout, so it changes when a feedback pass
// begins or ends; that is when DIRTY_FLAG_PIPELINE_LAYOUT has to be raised.
VkPipelineLayout VulkanDevice::GetCurrentVkPipelineLayout() const
{
  return m_pipeline_layouts[GetPipelineLayoutIndex(GetPipelineLayoutType(m_current_render_pass_flags),
                                                   m_current_pipeline_layout)];
}

// Creates the descriptor set layouts, then every pipeline layout for each pass type the device
// supports. The order of the sets is a contract with UpdateDescriptorSets: uniforms first if used,
// then textures, then the pass's own set.
bool VulkanDevice::CreatePipelineLayouts()
{
  static constexpr const char* function = "Create";
  static constexpr VkShaderStageFlags vertex_and_fragment = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

  // Dynamic, so that one set serves every draw and just the offset changes when it is bound.
  const VkDescriptorSetLayoutBinding ubo_binding = {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1,
                                                    vertex_and_fragment, nullptr};
  const VkDescriptorSetLayoutBinding texture_binding = {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                                        VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  // Storage buffers stand in where the device's texel buffers are too small; the choice must agree
  // with the descriptor each texture buffer writes.
  const VkDescriptorSetLayoutBinding texel_buffer_binding = {0,
                                                             m_features.texture_buffers_emulated_with_ssbo ?
                                                               VK_DESCRIPTOR_TYPE_STORAGE_BUFFER :
                                                               VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER,
                                                             1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  std::array<VkDescriptorSetLayoutBinding, MAX_TEXTURE_SAMPLERS> multi_texture_bindings;
  for (u32 i = 0; i < MAX_TEXTURE_SAMPLERS; i++)
  {
    multi_texture_bindings[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                 nullptr};
  }
  const VkDescriptorSetLayoutBinding feedback_loop_binding = {0, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, 1,
                                                              VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  const VkDescriptorSetLayoutBinding rov_bindings[] = {
    {0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
  };

  // Describes one set layout to create and where its handle goes. wanted leaves out those whose
  // feature is off, and their handles stay as they are.
  struct SetLayout
  {
    const VkDescriptorSetLayoutBinding* bindings;
    u32 num_bindings;
    VkDescriptorSetLayoutCreateFlags flags;
    VkDescriptorSetLayout* layout;
    bool wanted;
  };
  // With push descriptors the multi-texture layout carries the push bit, and sets of such a layout
  // cannot be allocated. UpdateDescriptorSets makes the same test to choose between pushing and
  // allocating.
  const SetLayout set_layouts[] = {
    {&ubo_binding, 1, 0, &m_ubo_ds_layout, true},
    {&texture_binding, 1, 0, &m_single_texture_ds_layout, true},
    {&texel_buffer_binding, 1, 0, &m_single_texture_buffer_ds_layout, true},
    {multi_texture_bindings.data(), MAX_TEXTURE_SAMPLERS,
     m_optional_extensions.vk_khr_push_descriptor ?
       static_cast<VkDescriptorSetLayoutCreateFlags>(VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR) :
       0u,
     &m_multi_texture_ds_layout, true},
    {&feedback_loop_binding, 1, 0, &m_feedback_loop_ds_layout, m_features.feedback_loops},
    {rov_bindings, 2, 0, &m_rov_ds_layout, m_features.raster_order_views},
  };
  for (const SetLayout& sl : set_layouts)
  {
    if (!sl.wanted)
      continue;
    const VkDescriptorSetLayoutCreateInfo info = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, nullptr,
                                                  sl.flags, sl.num_bindings, sl.bindings};
    const VkResult res = vkCreateDescriptorSetLayout(m_device, &info, nullptr, sl.layout);
    if (res != VK_SUCCESS)
    {
      LogResultError(function, "vkCreateDescriptorSetLayout() failed: ", res);
      *sl.layout = VK_NULL_HANDLE;
      return false;
    }
  }

  const VkPushConstantRange push_constants = {vertex_and_fragment, 0, PUSH_CONSTANT_SIZE};
  for (u32 type = 0; type < NUM_PIPELINE_LAYOUT_TYPES; type++)
  {
    // Types without their feature are skipped and get no layouts; passes with the matching flags
    // must not be used then.
    if ((type == 1 && !m_features.feedback_loops) || (type == 2 && !m_features.raster_order_views))
      continue;
    const VkDescriptorSetLayout pass_set = (type == 1) ? m_feedback_loop_ds_layout :
                                           (type == 2) ? m_rov_ds_layout :
                                                         VK_NULL_HANDLE;

    // Set lists in GPUPipeline::Layout order; the pass's own set goes last.
    const std::pair<std::array<VkDescriptorSetLayout, 2>, bool> layouts[NUM_PIPELINE_LAYOUTS_PER_TYPE] = {
      {{m_ubo_ds_layout, m_single_texture_ds_layout}, false},
      {{m_single_texture_ds_layout, VK_NULL_HANDLE}, true},
      {{m_single_texture_buffer_ds_layout, VK_NULL_HANDLE}, true},
      {{m_ubo_ds_layout, m_multi_texture_ds_layout}, false},
      {{m_multi_texture_ds_layout, VK_NULL_HANDLE}, true},
    };
    for (u32 i = 0; i < NUM_PIPELINE_LAYOUTS_PER_TYPE; i++)
    {
      const auto& [sets, uses_push_constants] = layouts[i];
      std::array<VkDescriptorSetLayout, 3> set_list;
      u32 num_sets = 0;
      // Null entries mark unused places and are left out, so set numbers stay consecutive: a
      // layout with textures alone has them at set 0, one with uniforms has them at set 1.
      for (VkDescriptorSetLayout set : sets)
      {
        if (set != VK_NULL_HANDLE)
          set_list[num_sets++] = set;
      }
      if (pass_set != VK_NULL_HANDLE)
        set_list[num_sets++] = pass_set;

      const VkPipelineLayoutCreateInfo info = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                               nullptr,
                                               0,
                                               num_sets,
                                               set_list.data(),
                                               uses_push_constants ? 1u : 0u,
                                               uses_push_constants ? &push_constants : nullptr};
      // Laid out type by type, the order in which GetPipelineLayout looks them up.
      VkPipelineLayout& layout = m_pipeline_layouts[type * NUM_PIPELINE_LAYOUTS_PER_TYPE + i];
      const VkResult res = vkCreatePipelineLayout(m_device, &info, nullptr, &layout);
      if (res != VK_SUCCESS)
      {
        LogResultError(function, "vkCreatePipelineLayout() failed: ", res);
        layout = VK_NULL_HANDLE;
        return false;
      }
    }
  }
  return true;
}

// Pipeline layouts go before the set layouts they were built from. Every handle is nulled, so
// layouts that were not created or are already gone do no harm.
void VulkanDevice::DestroyPipelineLayouts()
{
  for (VkPipelineLayout& layout : m_pipeline_layouts)
  {
    if (layout != VK_NULL_HANDLE)
      vkDestroyPipelineLayout(m_device, layout, nullptr);
    layout = VK_NULL_HANDLE;
  }
  for (VkDescriptorSetLayout* layout : {&m_rov_ds_layout, &m_feedback_loop_ds_layout, &m_multi_texture_ds_layout,
                                        &m_single_texture_buffer_ds_layout, &m_single_texture_ds_layout,
                                        &m_ubo_ds_layout})
  {
    if (*layout != VK_NULL_HANDLE)
      vkDestroyDescriptorSetLayout(m_device, *layout, nullptr);
    *layout = VK_NULL_HANDLE;
  }
}

// Creates the 1x1 texture that stands in for empty texture and image slots, and gives every slot
// the nearest sampler. It records a clear, so a command buffer must be open.
bool VulkanDevice::CreateNullTexture()
{
  if (m_null_texture)
    m_null_texture->Destroy(false);
  m_null_texture = VulkanTexture::Create(*this, 1, 1, 1, 1, 1, GPUTexture::Type::RWTexture, GPUTexture::Format::RGBA8,
                                         VK_FORMAT_R8G8B8A8_UNORM);
  if (!m_null_texture)
    return false;

  const VkCommandBuffer cmdbuf = m_current_command_buffer;
  // The clear below names the transfer destination layout, so the image has to be in it first.
  if (m_null_texture->GetLayout() != VulkanTexture::Layout::ClearTarget)
    m_null_texture->TransitionToLayout(cmdbuf, VulkanTexture::Layout::ClearTarget);
  const VkClearColorValue clear_color = {};
  const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(cmdbuf, m_null_texture->GetImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear_color, 1,
                       &range);
  // The general layout allows both sampling and storage access, and UpdateDescriptorSets binds
  // this texture in both ways.
  m_null_texture->TransitionToLayout(cmdbuf, VulkanTexture::Layout::General);

  const VkSampler sampler = GetSampler(GPUSampler::GetNearestConfig());
  // Slots are filled even where no texture is ever set, as a combined descriptor needs a valid
  // sampler.
  m_current_samplers.fill(sampler);
  return sampler != VK_NULL_HANDLE;
}

void VulkanDevice::DestroyNullTexture()
{
  if (!m_null_texture)
    return;
  m_null_texture->Destroy(false);
  m_null_texture.reset();
}

// Allocates and writes the one uniform set. It covers a fixed window from the start of the uniform
// buffer, and each draw shifts that window by its dynamic offset, so the set is written just once.
bool VulkanDevice::CreatePersistentDescriptorSets()
{
  const VkDescriptorSetAllocateInfo alloc_info = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, nullptr,
                                                  m_global_descriptor_pool, 1, &m_ubo_ds_layout};
  if (vkAllocateDescriptorSets(m_device, &alloc_info, &m_ubo_descriptor_set) != VK_SUCCESS)
  {
    m_ubo_descriptor_set = VK_NULL_HANDLE;
    return false;
  }

  const VkDescriptorBufferInfo buffer_info = {m_uniform_buffer.GetBuffer(), 0, UNIFORM_BUFFER_WINDOW};
  const VkWriteDescriptorSet write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                      nullptr,
                                      m_ubo_descriptor_set,
                                      0,
                                      0,
                                      1,
                                      VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC,
                                      nullptr,
                                      &buffer_info,
                                      nullptr};
  vkUpdateDescriptorSets(m_device, 1, &write, 0, nullptr);
  return true;
}

void VulkanDevice::DestroyPersistentDescriptorSets()
{
  if (m_ubo_descriptor_set != VK_NULL_HANDLE)
    vkFreeDescriptorSets(m_device, m_global_descriptor_pool, 1, &m_ubo_descriptor_set);
  m_ubo_descriptor_set = VK_NULL_HANDLE;
}

// Creates the pipeline cache, from stored data if that fits this device and empty otherwise.
// Unusable data is not an error; false means the cache object itself could not be made.
bool VulkanDevice::ReadPipelineCache(std::optional<DynamicHeapArray<u8>> data)
{
  static constexpr const char* function = "ReadPipelineCache";
  if (data.has_value())
  {
    // Checked before the header is looked at, because the validation copies a full header out of
    // the data.
    if (data->size() < sizeof(VkPipelineCacheHeaderVersionOne))
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Pipeline cache is too small, ignoring.");
      data.reset();
    }
    else if (!ValidatePipelineCacheHeader(*data))
    {
      data.reset();
    }
  }

  const VkPipelineCacheCreateInfo info = {VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO, nullptr, 0,
                                          data.has_value() ? data->size() : 0,
                                          data.has_value() ? data->data() : nullptr};
  const VkResult res = vkCreatePipelineCache(m_device, &info, nullptr, &m_pipeline_cache);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkCreatePipelineCache() failed: ", res);
    m_pipeline_cache = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

// Compares the stored header with the current device. The data must be at least as long as the
// header, which ReadPipelineCache ensures.
bool VulkanDevice::ValidatePipelineCacheHeader(const DynamicHeapArray<u8>& data) const
{
  static constexpr const char* function = "ValidatePipelineCacheHeader";
  VkPipelineCacheHeaderVersionOne header;
  // Copied rather than cast, since the bytes need not be aligned for the structure.
  std::memcpy(&header, data.data(), sizeof(header));
  if (header.headerSize < sizeof(header))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Pipeline cache failed validation: Invalid header length");
    return false;
  }
  if (header.headerVersion != VK_PIPELINE_CACHE_HEADER_VERSION_ONE)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Pipeline cache failed validation: Invalid header version");
    return false;
  }
  if (header.vendorID != m_device_properties.vendorID)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function,
                       "Pipeline cache failed validation: Incorrect vendor ID (file: 0x{:X}, device: 0x{:X})",
                       header.vendorID, m_device_properties.vendorID);
    return false;
  }
  if (header.deviceID != m_device_properties.deviceID)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function,
                       "Pipeline cache failed validation: Incorrect device ID (file: 0x{:X}, device: 0x{:X})",
                       header.deviceID, m_device_properties.deviceID);
    return false;
  }
  // The UUID tells apart driver builds on the same GPU, whose caches are not interchangeable.
  if (std::memcmp(header.pipelineCacheUUID, m_device_properties.pipelineCacheUUID, VK_UUID_SIZE) != 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Pipeline cache failed validation: Incorrect UUID");
    return false;
  }
  return true;
}

// Copies the cache out for storing. The first call asks for the size, the second fills the buffer.
// False without a cache or on any error.
bool VulkanDevice::GetPipelineCacheData(DynamicHeapArray<u8>* data)
{
  static constexpr const char* function = "GetPipelineCacheData";
  if (m_pipeline_cache == VK_NULL_HANDLE)
    return false;

  size_t size = 0;
  VkResult res = vkGetPipelineCacheData(m_device, m_pipeline_cache, &size, nullptr);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkGetPipelineCacheData() failed: ", res);
    return false;
  }
  data->resize(size);
  res = vkGetPipelineCacheData(m_device, m_pipeline_cache, &size, data->data());
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkGetPipelineCacheData() (2) failed: ", res);
    return false;
  }
  // The second call may write fewer bytes than announced, so the array is cut to what was written.
  data->resize(size);
  return true;
}

// --- Render-pass cache ---

size_t VulkanDevice::RenderPassCacheKeyHash::operator()(const RenderPassCacheKey& key) const
{
  // Hashes the raw bytes, so two equal keys must also agree in their unused slots; keys are
  // therefore built from an empty value.
  return static_cast<size_t>(XXH3_64bits(&key, sizeof(key)));
}

// Turns a target's pending state into the pass's load operation: a clear waiting to happen becomes
// part of beginning the pass, and dropped contents are not loaded at all.
VkAttachmentLoadOp VulkanDevice::GetLoadOpForState(GPUTexture::State state)
{
  switch (state)
  {
    case GPUTexture::State::Cleared:
      return VK_ATTACHMENT_LOAD_OP_CLEAR;
    case GPUTexture::State::Invalidated:
      return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    default:
      return VK_ATTACHMENT_LOAD_OP_LOAD;
  }
}

namespace {

bool HasStencil(GPUTexture::Format format)
{
  return (format == GPUTexture::Format::D24S8 || format == GPUTexture::Format::D32FS8S);
}

// Byte 5 of a render-pass key.
u8 MakeStencilAndFlags(GPUTexture::Format depth_format, VkAttachmentLoadOp depth_load_op, u8 render_pass_flags)
{
  // Two bits for the stencil load, one for the store, then the flags from bit 3 up. Without
  // stencil both are don't-care, giving 2 | 4 = 6; a stencil format being cleared gives 1.
  const u32 stencil = HasStencil(depth_format) ?
                        (static_cast<u32>(depth_load_op) | (VK_ATTACHMENT_STORE_OP_STORE << 2)) :
                        (VK_ATTACHMENT_LOAD_OP_DONT_CARE | (VK_ATTACHMENT_STORE_OP_DONT_CARE << 2));
  // Only the flags that alter the Vulkan render pass go in, so passes differing in the others
  // share a cached one.
  const u32 flags = render_pass_flags & (GPUPipeline::ColorFeedbackLoop | GPUPipeline::DepthTargetSampled);
  return static_cast<u8>(stencil | (flags << 3));
}

} // namespace

// The key for building pipelines. Load and store operations are fixed here because Vulkan ignores
// them when it compares passes for compatibility, so the pipeline works with passes that clear as
// well.
VulkanDevice::RenderPassCacheKey VulkanDevice::MakeRenderPassKey(const GPUPipeline::GraphicsConfig& config)
{
  RenderPassCacheKey key = {};
  for (u32 i = 0; i < RenderPassCacheKey::MAX_COLOR_ATTACHMENTS; i++)
  {
    // Colour formats are packed from the front: the first Unknown ends the list.
    if (config.color_formats[i] == GPUTexture::Format::Unknown)
      break;
    key.color[i] = RenderPassCacheKey::MakeAttachment(config.color_formats[i], VK_ATTACHMENT_LOAD_OP_LOAD,
                                                      VK_ATTACHMENT_STORE_OP_STORE);
  }
  if (config.depth_format != GPUTexture::Format::Unknown)
  {
    key.depth =
      RenderPassCacheKey::MakeAttachment(config.depth_format, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE);
  }
  key.stencil_and_flags =
    MakeStencilAndFlags(config.depth_format, VK_ATTACHMENT_LOAD_OP_LOAD, config.render_pass_flags);
  key.samples = config.samples;
  return key;
}

// The key for a pass about to begin, with load operations from the targets' present states. It
// must be made before those states are changed.
VulkanDevice::RenderPassCacheKey VulkanDevice::MakeRenderPassKey(const GPUTexture* const* rts, u32 num_rts,
                                                                 const GPUTexture* ds, u8 render_pass_flags)
{
  RenderPassCacheKey key = {};
  key.samples = 1;
  for (u32 i = 0; i < num_rts && i < RenderPassCacheKey::MAX_COLOR_ATTACHMENTS; i++)
  {
    key.color[i] = RenderPassCacheKey::MakeAttachment(rts[i]->GetFormat(), GetLoadOpForState(rts[i]->GetState()),
                                                      VK_ATTACHMENT_STORE_OP_STORE);
    // All targets of a pass have to share one sample count, so it does not matter that the last
    // one written wins.
    key.samples = static_cast<u8>(rts[i]->GetSamples());
  }
  const GPUTexture::Format depth_format = ds ? ds->GetFormat() : GPUTexture::Format::Unknown;
  const VkAttachmentLoadOp depth_load_op = ds ? GetLoadOpForState(ds->GetState()) : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  if (ds)
  {
    key.depth = RenderPassCacheKey::MakeAttachment(depth_format, depth_load_op, VK_ATTACHMENT_STORE_OP_STORE);
    key.samples = static_cast<u8>(ds->GetSamples());
  }
  key.stencil_and_flags = MakeStencilAndFlags(depth_format, depth_load_op, render_pass_flags);
  return key;
}

// The key for a single colour target with one sample, as the swap chain's image is.
VulkanDevice::RenderPassCacheKey VulkanDevice::MakeRenderPassKey(GPUTexture::Format format, VkAttachmentLoadOp load_op)
{
  RenderPassCacheKey key = {};
  key.color[0] = RenderPassCacheKey::MakeAttachment(format, load_op, VK_ATTACHMENT_STORE_OP_STORE);
  key.samples = 1;
  return key;
}

// Dynamic rendering is preferred. A feedback loop can use it only when local reads are supported;
// otherwise it needs a render pass with an input attachment. SetRenderTargets and BeginRenderPass
// must get the same answer, as framebuffers are made for classic passes alone.
bool VulkanDevice::UsesClassicRenderPass(bool color_feedback_loop) const
{
  return (!m_optional_extensions.vk_khr_dynamic_rendering ||
          (color_feedback_loop && !m_optional_extensions.vk_khr_dynamic_rendering_local_read));
}

VkRenderPass VulkanDevice::GetRenderPass(const RenderPassCacheKey& key)
{
  // Returns the cached pass or makes it. Failures are not cached, so a null result is tried again
  // the next time.
  const auto it = m_render_pass_cache.find(key);
  return (it != m_render_pass_cache.end()) ? it->second : CreateCachedRenderPass(key);
}

VkRenderPass VulkanDevice::GetRenderPass(const GPUPipeline::GraphicsConfig& config)
{
  return GetRenderPass(MakeRenderPassKey(config));
}

VkRenderPass VulkanDevice::GetRenderPass(VulkanTexture* const* rts, u32 num_rts, VulkanTexture* ds,
                                         u8 render_pass_flags)
{
  // Copied into an array of base-class pointers, because a pointer to an array of derived pointers
  // cannot be converted.
  std::array<const GPUTexture*, RenderPassCacheKey::MAX_COLOR_ATTACHMENTS> targets = {};
  for (u32 i = 0; i < num_rts && i < targets.size(); i++)
    targets[i] = rts[i];
  return GetRenderPass(MakeRenderPassKey(targets.data(), num_rts, ds, render_pass_flags));
}

VkRenderPass VulkanDevice::GetRenderPass(GPUTexture::Format format, VkAttachmentLoadOp load_op)
{
  return GetRenderPass(MakeRenderPassKey(format, load_op));
}

// Builds the Vulkan render pass a key describes: colour attachments in order, then depth, in a
// single subpass. Attachment numbers match the views in the framebuffer and the clear values in
// BeginRenderPass.
VkRenderPass VulkanDevice::CreateCachedRenderPass(const RenderPassCacheKey& key)
{
  static constexpr const char* function = "CreateCachedRenderPass";
  const bool feedback_loop = key.color_feedback_loop();
  // In a feedback loop one image is written and read at once, which needs a layout allowing both.
  const VkImageLayout color_layout =
    feedback_loop ? (m_optional_extensions.vk_khr_dynamic_rendering_local_read ?
                       VK_IMAGE_LAYOUT_RENDERING_LOCAL_READ_VORLAX :
                       VK_IMAGE_LAYOUT_GENERAL) :
                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  const VkSampleCountFlagBits samples = static_cast<VkSampleCountFlagBits>(key.samples);

  std::array<VkAttachmentDescription, RenderPassCacheKey::MAX_COLOR_ATTACHMENTS + 1> attachments;
  std::array<VkAttachmentReference, RenderPassCacheKey::MAX_COLOR_ATTACHMENTS> color_references;
  u32 num_attachments = 0;
  for (const u8 color : key.color)
  {
    const GPUTexture::Format format = RenderPassCacheKey::GetFormat(color);
    if (format == GPUTexture::Format::Unknown)
      break;
    // The layout is the same on entry and exit, so the pass itself changes none; BeginRenderPass
    // moves the images into it beforehand.
    attachments[num_attachments] = {0,
                                    s_format_mapping[static_cast<size_t>(format)],
                                    samples,
                                    RenderPassCacheKey::GetLoadOp(color),
                                    RenderPassCacheKey::GetStoreOp(color),
                                    VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                    VK_ATTACHMENT_STORE_OP_DONT_CARE,
                                    color_layout,
                                    color_layout};
    color_references[num_attachments] = {num_attachments, color_layout};
    num_attachments++;
  }
  const u32 num_color_attachments = num_attachments;

  // A feedback loop reads its first colour attachment as the input attachment.
  const VkAttachmentReference input_reference = {0, color_layout};
  VkSubpassDescription subpass = {0,
                                  VK_PIPELINE_BIND_POINT_GRAPHICS,
                                  0,
                                  nullptr,
                                  num_color_attachments,
                                  color_references.data(),
                                  nullptr,
                                  nullptr,
                                  0,
                                  nullptr};
  VkSubpassDependency dependency;
  bool has_dependency = false;
  if (feedback_loop && num_color_attachments > 0)
  {
    subpass.inputAttachmentCount = 1;
    subpass.pInputAttachments = &input_reference;
    if (m_optional_extensions.vk_ext_rasterization_order_attachment_access)
      subpass.flags |= VK_SUBPASS_DESCRIPTION_RASTERIZATION_ORDER_ATTACHMENT_COLOR_ACCESS_BIT_EXT;
    // Kept with rasterization order too: the barrier draws record their barrier inside the pass, which only a
    // self-dependency allows.
    dependency = {0,
                  0,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_ACCESS_INPUT_ATTACHMENT_READ_BIT,
                  VK_DEPENDENCY_BY_REGION_BIT};
    has_dependency = true;
  }

  VkAttachmentReference depth_reference;
  const GPUTexture::Format depth_format = RenderPassCacheKey::GetFormat(key.depth);
  if (depth_format != GPUTexture::Format::Unknown)
  {
    // Depth that is also sampled in the same pass needs the general layout; otherwise the
    // attachment layout is used.
    const VkImageLayout depth_layout =
      key.depth_target_sampled() ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    attachments[num_attachments] = {0,
                                    s_format_mapping[static_cast<size_t>(depth_format)],
                                    samples,
                                    RenderPassCacheKey::GetLoadOp(key.depth),
                                    RenderPassCacheKey::GetStoreOp(key.depth),
                                    key.stencil_load_op(),
                                    key.stencil_store_op(),
                                    depth_layout,
                                    depth_layout};
    // Numbered after the colour attachments, and kept in a variable that lives until the pass is
    // created, since the subpass holds a pointer to it.
    depth_reference = {num_attachments, depth_layout};
    subpass.pDepthStencilAttachment = &depth_reference;
    num_attachments++;
  }

  const VkRenderPassCreateInfo info = {VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
                                       nullptr,
                                       0,
                                       num_attachments,
                                       attachments.data(),
                                       1,
                                       &subpass,
                                       has_dependency ? 1u : 0u,
                                       has_dependency ? &dependency : nullptr};
  VkRenderPass render_pass = VK_NULL_HANDLE;
  const VkResult res = vkCreateRenderPass(m_device, &info, nullptr, &render_pass);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkCreateRenderPass failed: ", res);
    return VK_NULL_HANDLE;
  }
  m_render_pass_cache.emplace(key, render_pass);
  return render_pass;
}

void VulkanDevice::DestroyRenderPassCache()
{
  for (const auto& [key, render_pass] : m_render_pass_cache)
    vkDestroyRenderPass(m_device, render_pass, nullptr);
  m_render_pass_cache.clear();
}

// --- Render targets, clears and copies ---

size_t VulkanDevice::FramebufferCacheKeyHash::operator()(const FramebufferCacheKey& key) const
{
  // Also hashes raw bytes. The key holds texture pointers, so an address reused by a new texture
  // would match an old entry; UnbindTexture removes entries of textures that go away.
  return static_cast<size_t>(XXH3_64bits(&key, sizeof(key)));
}

void VulkanDevice::EndRenderPass()
{
  // Safe to call at any time: without an open pass it does nothing, which lets copies, clears and
  // submissions call it without asking.
  if (m_current_render_pass == VK_NULL_HANDLE)
    return;
  // The marker stands in for a handle when the pass was begun with dynamic rendering, which is
  // ended by a different command.
  if (m_current_render_pass == DynamicRenderingMarker())
    vkCmdEndRenderingKHR(m_current_command_buffer);
  else
    vkCmdEndRenderPass(m_current_command_buffer);
  m_current_render_pass = VK_NULL_HANDLE;
}

bool VulkanDevice::HasRenderDestination() const
{
  // Without bound targets the swap chain's image is drawn to.
  return (m_num_current_render_targets > 0 || m_current_depth_target || m_swap_chain);
}

// Remembers the targets for the next pass and closes the current one if they changed. No pass is
// begun here: that happens at the first draw, so a clear in between can still become a load
// operation.
void VulkanDevice::SetRenderTargets(GPUTexture* const* rts, u32 num_rts, GPUTexture* ds,
                                    GPUPipeline::RenderPassFlag flags)
{
  static constexpr const char* function = "SetRenderTargets";
  DebugAssert(num_rts <= m_current_render_targets.size());
  VulkanTexture* const vk_ds = static_cast<VulkanTexture*>(ds);
  bool changed = (m_current_depth_target != vk_ds || m_num_current_render_targets != num_rts ||
                  m_current_render_pass_flags != flags);
  // A target not in the Dirty state has a clear or an invalidation waiting, which only the
  // beginning of a pass can carry out.
  bool pending = (vk_ds && vk_ds->GetState() != GPUTexture::State::Dirty);
  for (u32 i = 0; i < num_rts; i++)
  {
    VulkanTexture* const rt = static_cast<VulkanTexture*>(rts[i]);
    // Compared and stored in the same loop, so the old target has to be checked before it is
    // overwritten.
    changed |= (m_current_render_targets[i] != rt);
    pending |= (rt->GetState() != GPUTexture::State::Dirty);
    m_current_render_targets[i] = rt;
  }
  for (u32 i = num_rts; i < m_current_render_targets.size(); i++)
    m_current_render_targets[i] = nullptr;
  const u8 previous_flags = m_current_render_pass_flags;
  m_current_depth_target = vk_ds;
  m_num_current_render_targets = num_rts;
  m_current_render_pass_flags = flags;

  if (!changed)
  {
    // Same targets, but one has work waiting: the pass is ended so that the next draw begins it
    // again with the right load operation.
    if (pending && m_current_render_pass != VK_NULL_HANDLE)
      EndRenderPass();
    return;
  }

  EndRenderPass();
  if (num_rts == 0 && !vk_ds)
  {
    m_current_framebuffer = VK_NULL_HANDLE;
    return;
  }

  // Dynamic rendering names its views when the pass begins; only classic passes need a
  // framebuffer.
  if (UsesClassicRenderPass((flags & GPUPipeline::ColorFeedbackLoop) != 0))
  {
    FramebufferCacheKey key = {};
    for (u32 i = 0; i < num_rts; i++)
      key.render_targets[i] = m_current_render_targets[i];
    key.depth_target = vk_ds;
    key.num_render_targets = num_rts;
    key.render_pass_flags = flags;
    const auto it = m_framebuffer_cache.find(key);
    VkFramebuffer framebuffer = (it != m_framebuffer_cache.end()) ? it->second : VK_NULL_HANDLE;
    if (framebuffer == VK_NULL_HANDLE)
    {
      // Load operations do not matter for compatibility, so the framebuffer also fits passes made
      // later with other ones.
      const VkRenderPass render_pass = GetRenderPass(m_current_render_targets.data(), num_rts, vk_ds, flags);
      std::array<VkImageView, 5> views;
      u32 num_views = 0;
      for (u32 i = 0; i < num_rts; i++)
        views[num_views++] = m_current_render_targets[i]->GetView();
      if (vk_ds)
        views[num_views++] = vk_ds->GetView();
      // The first target gives the size, so the others must be at least as large.
      const VulkanTexture* const first = (num_rts > 0) ? m_current_render_targets[0] : vk_ds;
      const VkFramebufferCreateInfo info = {VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                            nullptr,
                                            0,
                                            render_pass,
                                            num_views,
                                            views.data(),
                                            first->GetWidth(),
                                            first->GetHeight(),
                                            1};
      // A missing render pass is turned into an error code and takes the same failure path. The
      // null framebuffer left behind makes BeginRenderPass refuse to start.
      const VkResult res = (render_pass != VK_NULL_HANDLE) ?
                             vkCreateFramebuffer(m_device, &info, nullptr, &framebuffer) :
                             VK_ERROR_INITIALIZATION_FAILED;
      if (res != VK_SUCCESS)
      {
        LogResultError("Create", "vkCreateFramebuffer() failed: ", res);
        framebuffer = VK_NULL_HANDLE;
      }
      else
      {
        m_framebuffer_cache.emplace(key, framebuffer);
      }
    }
    m_current_framebuffer = framebuffer;
    if (framebuffer == VK_NULL_HANDLE)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to create framebuffer");
      return;
    }
  }

  static constexpr u8 pass_kind_flags = GPUPipeline::ColorFeedbackLoop | GPUPipeline::BindRenderTargetsAsImages;
  // These passes read their targets through a descriptor set, and new targets mean that it has to
  // be written again. For other passes the bit is cleared, as there is no such set.
  if (flags & pass_kind_flags)
    m_dirty_flags |= DIRTY_FLAG_INPUT_ATTACHMENT;
  else
    m_dirty_flags &= ~DIRTY_FLAG_INPUT_ATTACHMENT;
  // Moving between kinds of pass changes the pipeline layout, and with it all set bindings.
  if ((flags & pass_kind_flags) != (previous_flags & pass_kind_flags))
    m_dirty_flags |= DIRTY_FLAG_PIPELINE_LAYOUT;
}

// Outside a pass the clear stays pending and becomes the load operation of the next one. Inside a
// pass that draws to the texture, it is carried out at once or the pass is ended.
void VulkanDevice::ClearRenderTarget(GPUTexture* t, u32 c)
{
  GPUDevice::ClearRenderTarget(t, c);
  if (m_current_render_pass == VK_NULL_HANDLE)
    return;
  for (u32 i = 0; i < m_num_current_render_targets; i++)
  {
    if (m_current_render_targets[i] != t)
      continue;
    if (m_device_properties.vendorID == NVIDIA_VENDOR_ID)
    {
      // Ending the pass leaves the clear pending, so the next draw opens a new pass that clears on
      // load.
      EndRenderPass();
      return;
    }
    // Attachments are addressed by their position among the current targets, which is why the loop
    // keeps the index.
    VkClearAttachment attachment = {VK_IMAGE_ASPECT_COLOR_BIT, i, {}};
    for (u32 j = 0; j < 4; j++)
      attachment.clearValue.color.float32[j] = static_cast<float>((c >> (j * 8)) & 0xFF) / 255.0f;
    const VkClearRect rect = {{{0, 0}, {t->GetWidth(), t->GetHeight()}}, 0, 1};
    vkCmdClearAttachments(m_current_command_buffer, 1, &attachment, 1, &rect);
    // The clear has been recorded, so the state must not ask the next pass to do it again, which
    // would wipe later drawing.
    t->SetState(GPUTexture::State::Dirty);
    return;
  }
}

// The same choice for the depth target, of which there is just one.
void VulkanDevice::ClearDepth(GPUTexture* t, float d)
{
  GPUDevice::ClearDepth(t, d);
  if (m_current_render_pass == VK_NULL_HANDLE || m_current_depth_target != t)
    return;
  VulkanTexture* const vk_tex = static_cast<VulkanTexture*>(t);
  if (m_device_properties.vendorID == NVIDIA_VENDOR_ID)
  {
    EndRenderPass();
    // Old and new layout are the same: the barrier is there for ordering, keeping the next pass's
    // clear behind the depth writes of the one just ended.
    VulkanTexture::RecordLayoutBarrier(m_current_command_buffer, vk_tex->GetImage(), vk_tex->GetType(), 0, 1, 0, 1,
                                       vk_tex->GetLayout(), vk_tex->GetLayout());
    return;
  }
  const VkClearAttachment attachment = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, {.depthStencil = {d, 0}}};
  const VkClearRect rect = {{{0, 0}, {t->GetWidth(), t->GetHeight()}}, 0, 1};
  vkCmdClearAttachments(m_current_command_buffer, 1, &attachment, 1, &rect);
  t->SetState(GPUTexture::State::Dirty);
}

void VulkanDevice::InvalidateRenderTarget(GPUTexture* t)
{
  GPUDevice::InvalidateRenderTarget(t);
  if (m_current_render_pass == VK_NULL_HANDLE)
    return;
  // An open pass cannot drop its contents.
  bool bound = false;
  // Depth and colour targets are bound in different places, so the type decides where to look. A
  // bound texture goes back to Dirty, because drawing in the open pass goes on and its result must
  // be kept.
  if (t->GetType() == GPUTexture::Type::DepthStencil)
  {
    bound = (m_current_depth_target == t);
  }
  else
  {
    for (u32 i = 0; i < m_num_current_render_targets; i++)
      bound |= (m_current_render_targets[i] == t);
  }
  if (bound)
    t->SetState(GPUTexture::State::Dirty);
}

// Copies a rectangle between textures, first settling clears that are still pending on either
// side. Some copies of cleared textures need no GPU work at all.
void VulkanDevice::CopyTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32 dst_layer, u32 dst_level,
                                     GPUTexture* src, u32 src_x, u32 src_y, u32 src_layer, u32 src_level, u32 width,
                                     u32 height)
{
  VulkanTexture* const s = static_cast<VulkanTexture*>(src);
  VulkanTexture* const d = static_cast<VulkanTexture*>(dst);
  // True when the copy replaces the whole first level, so nothing of the old contents survives.
  const bool covers_destination =
    (dst_x == 0 && dst_y == 0 && dst_level == 0 && width == d->GetWidth() && height == d->GetHeight());

  if (s->GetState() == GPUTexture::State::Cleared)
  {
    const bool dst_is_target = (d->IsRenderTarget() || d->GetType() == GPUTexture::Type::DepthStencil);
    // A cleared source over the whole destination is the same as clearing the destination, so only
    // the pending clear is handed on.
    if (dst_is_target && covers_destination)
    {
      d->SetState(GPUTexture::State::Cleared);
      d->SetClearColor(s->GetClearColor());
      return;
    }
    // Both sides wait to be cleared to the same value: copying a part of one into the other
    // changes nothing.
    if (dst_is_target && d->GetState() == GPUTexture::State::Cleared &&
        ((s->GetType() == GPUTexture::Type::DepthStencil) ? (s->GetClearDepth() == d->GetClearDepth()) :
                                                            (s->GetClearColor() == d->GetClearColor())))
    {
      return;
    }
    // The source's contents exist just as a note so far; they have to be written before they can
    // be copied. Clears and copies are not allowed inside a pass.
    EndRenderPass();
    s->ApplyPendingClear(m_current_command_buffer);
  }
  // A partial copy leaves the rest of the destination visible, so its pending clear is carried out
  // first. A full copy makes it unnecessary.
  if (d->GetState() == GPUTexture::State::Cleared && !covers_destination)
  {
    EndRenderPass();
    d->ApplyPendingClear(m_current_command_buffer);
  }

  EndRenderPass();
  s_stats.num_copies++;
  const u64 fence_counter = GetCurrentFenceCounter();
  // Marks both textures as used by this command buffer, so others can tell when the GPU is done
  // with them.
  s->SetUseFenceCounter(fence_counter);
  d->SetUseFenceCounter(fence_counter);

  if (s == d)
  {
    // Always a barrier: it separates the copy from earlier work on the same image.
    VulkanTexture::RecordLayoutBarrier(m_current_command_buffer, s->GetImage(), s->GetType(), 0, s->GetLayers(), 0,
                                       s->GetLevels(), s->GetLayout(),
                                       VulkanTexture::Layout::TransferSourceAndDestination);
    s->SetLayout(VulkanTexture::Layout::TransferSourceAndDestination);
  }
  else
  {
    // Transitions are recorded only when needed. Unlike the case of one texture for both sides,
    // source and destination each get the layout best for their role.
    if (s->GetLayout() != VulkanTexture::Layout::TransferSource)
      s->TransitionToLayout(m_current_command_buffer, VulkanTexture::Layout::TransferSource);
    if (d->GetLayout() != VulkanTexture::Layout::TransferDestination)
      d->TransitionToLayout(m_current_command_buffer, VulkanTexture::Layout::TransferDestination);
  }

  const auto aspect = [](const VulkanTexture* tex) -> VkImageAspectFlags {
    return (tex->GetType() == GPUTexture::Type::DepthStencil) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  };
  // Depth textures copy their depth aspect alone, without stencil.
  const VkImageCopy region = {
    {aspect(s), src_level, src_layer, 1},
    {static_cast<s32>(src_x), static_cast<s32>(src_y), 0},
    {aspect(d), dst_level, dst_layer, 1},
    {static_cast<s32>(dst_x), static_cast<s32>(dst_y), 0},
    {width, height, 1}};
  vkCmdCopyImage(m_current_command_buffer, s->GetImage(), VulkanTexture::GetVkImageLayout(s->GetLayout()),
                 d->GetImage(), VulkanTexture::GetVkImageLayout(d->GetLayout()), 1, &region);
  // The copied contents now count as real: a pending clear or invalidation would otherwise throw
  // them away in the next pass.
  d->SetState(GPUTexture::State::Dirty);
}

// Resolves a multisampled image into a single-sampled one. The images are moved to transfer
// layouts and back, so both keep the layouts their owners expect.
void VulkanDevice::ResolveTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32 dst_layer, u32 dst_level,
                                        GPUTexture* src, u32 src_x, u32 src_y, u32 width, u32 height)
{
  VulkanTexture* const s = static_cast<VulkanTexture*>(src);
  VulkanTexture* const d = static_cast<VulkanTexture*>(dst);
  EndRenderPass();
  s_stats.num_copies++;
  const VkCommandBuffer cmdbuf = m_current_command_buffer;
  if (s->GetState() == GPUTexture::State::Cleared)
    s->ApplyPendingClear(cmdbuf);
  if ((d->IsRenderTarget() || d->GetType() == GPUTexture::Type::DepthStencil) &&
      d->GetState() == GPUTexture::State::Cleared)
  {
    // A resolve smaller than the destination leaves part of it uncovered, so its clear must happen
    // first; one of at least the full size replaces the clear.
    if (width < d->GetWidth() || height < d->GetHeight())
      d->ApplyPendingClear(cmdbuf);
    else
      d->SetState(GPUTexture::State::Dirty);
  }

  // Remembered because the barriers here are recorded directly on the images, without changing the
  // layout the textures remember.
  const VulkanTexture::Layout src_layout = s->GetLayout();
  const VulkanTexture::Layout dst_layout = d->GetLayout();
  VulkanTexture::RecordLayoutBarrier(cmdbuf, s->GetImage(), s->GetType(), 0, 1, 0, 1, src_layout,
                                     VulkanTexture::Layout::TransferSource);
  VulkanTexture::RecordLayoutBarrier(cmdbuf, d->GetImage(), d->GetType(), dst_layer, 1, dst_level, 1, dst_layout,
                                     VulkanTexture::Layout::TransferDestination);
  const VkImageResolve region = {{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                 {static_cast<s32>(src_x), static_cast<s32>(src_y), 0},
                                 {VK_IMAGE_ASPECT_COLOR_BIT, dst_level, dst_layer, 1},
                                 {static_cast<s32>(dst_x), static_cast<s32>(dst_y), 0},
                                 {width, height, 1}};
  vkCmdResolveImage(cmdbuf, s->GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, d->GetImage(),
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  // Back to the layouts they had; an image never written before cannot go back to Undefined and stays.
  if (src_layout != VulkanTexture::Layout::Undefined)
  {
    VulkanTexture::RecordLayoutBarrier(cmdbuf, s->GetImage(), s->GetType(), 0, 1, 0, 1,
                                       VulkanTexture::Layout::TransferSource, src_layout);
  }
  else
  {
    s->SetLayout(VulkanTexture::Layout::TransferSource);
  }
  if (dst_layout != VulkanTexture::Layout::Undefined)
  {
    VulkanTexture::RecordLayoutBarrier(cmdbuf, d->GetImage(), d->GetType(), dst_layer, 1, dst_level, 1,
                                       VulkanTexture::Layout::TransferDestination, dst_layout);
  }
  else
  {
    d->SetLayout(VulkanTexture::Layout::TransferDestination);
  }
}

// Removes a texture from every place that refers to it, before it is destroyed: texture slots,
// render targets and cached framebuffers.
void VulkanDevice::UnbindTexture(VulkanTexture* texture)
{
  static constexpr const char* function = "UnbindTexture";
  for (VulkanTexture*& slot : m_current_textures)
  {
    if (slot == texture)
    {
      // The slot falls back to the null texture at the next draw, once the flag has made the
      // descriptors be written again.
      slot = nullptr;
      m_dirty_flags |= DIRTY_FLAG_TEXTURES_OR_SAMPLERS;
    }
  }

  if (texture->IsRenderTarget() || texture->GetType() == GPUTexture::Type::RWTexture)
  {
    for (u32 i = 0; i < m_num_current_render_targets; i++)
    {
      if (m_current_render_targets[i] == texture)
      {
        NAMED_FUNCTION_LOG(LOGLEVEL::Debug, function, "Unbinding current RT");
        // Drops all colour targets, not just this one, while the depth target stays. The loop has
        // to stop, as the list it walks is now empty.
        SetRenderTargets(nullptr, 0, m_current_depth_target);
        break;
      }
    }
    for (auto it = m_framebuffer_cache.begin(); it != m_framebuffer_cache.end();)
    {
      const auto& rts = it->first.render_targets;
      if (std::find(rts.begin(), rts.end(), texture) != rts.end())
      {
        // Submitted frames may still draw through the framebuffer, so it is destroyed later, yet
        // leaves the cache now. Erasing returns the next entry, which is why the loop advances
        // only in the other branch.
        DeferFramebufferDestruction(it->second);
        it = m_framebuffer_cache.erase(it);
      }
      else
      {
        ++it;
      }
    }
  }
  else if (texture->GetType() == GPUTexture::Type::DepthStencil)
  {
    if (m_current_depth_target == texture)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Unbinding current DS");
      SetRenderTargets(nullptr, 0, nullptr);
    }
    for (auto it = m_framebuffer_cache.begin(); it != m_framebuffer_cache.end();)
    {
      if (it->first.depth_target == texture)
      {
        DeferFramebufferDestruction(it->second);
        it = m_framebuffer_cache.erase(it);
      }
      else
      {
        ++it;
      }
    }
  }
}

// Destroys framebuffers at once, so the GPU must be idle.
void VulkanDevice::DestroyFramebufferCache()
{
  for (const auto& [key, framebuffer] : m_framebuffer_cache)
    vkDestroyFramebuffer(m_device, framebuffer, nullptr);
  m_framebuffer_cache.clear();
}

// --- Render-pass begin ---

void VulkanDevice::BeginSwapChainPass(VkCommandBuffer cmdbuf, VkAttachmentLoadOp load_op, const VkClearValue* clear)
{
  const VulkanSwapChain* const swap_chain = m_swap_chain.get();
  const VkExtent2D extent = {swap_chain->GetWidth(), swap_chain->GetHeight()};
  // Begins a pass on the current swap-chain image, which must already be in the colour attachment
  // layout. A clear value is passed with the clear operation and null when loading.
  if (m_optional_extensions.vk_khr_dynamic_rendering)
  {
    VkRenderingAttachmentInfoKHR attachment = {};
    attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR;
    attachment.imageView = swap_chain->GetCurrentImageView();
    attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.resolveMode = VK_RESOLVE_MODE_NONE;
    attachment.loadOp = load_op;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (clear)
      attachment.clearValue = *clear;
    const VkRenderingInfoKHR info = {
      VK_STRUCTURE_TYPE_RENDERING_INFO_KHR, nullptr, 0, {{0, 0}, extent}, 1, 0, 1, &attachment, nullptr, nullptr};
    vkCmdBeginRenderingKHR(cmdbuf, &info);
    m_current_render_pass = DynamicRenderingMarker();
    return;
  }

  // The pass comes from the cache by surface format. Swap-chain framebuffers remain usable whether
  // it clears or loads, since only the operation differs.
  const VkRenderPass render_pass = GetRenderPass(swap_chain->GetWindowInfo().surface_format, load_op);
  const VkRenderPassBeginInfo info = {VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                                      nullptr,
                                      render_pass,
                                      swap_chain->GetCurrentFramebuffer(),
                                      {{0, 0}, extent},
                                      clear ? 1u : 0u,
                                      clear};
  vkCmdBeginRenderPass(cmdbuf, &info, VK_SUBPASS_CONTENTS_INLINE);
  m_current_render_pass = render_pass;
}

void VulkanDevice::TransitionSampledTextures(VkCommandBuffer cmdbuf)
{
  // Textures the pipeline samples leave their other layouts before the pass.
  if (!m_current_pipeline)
    return;
  const GPUPipeline::Layout layout = m_current_pipeline->GetLayout();
  // Checks just the slots the current pipeline can read: none for a texel buffer, one for a single
  // texture, all for multiple textures.
  const u32 num_slots = (layout == GPUPipeline::Layout::SingleTextureBufferAndPushConstants) ? 0 :
                        (layout == GPUPipeline::Layout::MultiTextureAndUBO ||
                         layout == GPUPipeline::Layout::MultiTextureAndPushConstants) ?
                                                                                         MAX_TEXTURE_SAMPLERS :
                                                                                         1;
  for (u32 i = 0; i < num_slots; i++)
  {
    // Empty slots are skipped, and textures already readable need no barrier. The transitions are
    // recorded before the pass, where layout changes are allowed without restrictions.
    VulkanTexture* const tex = m_current_textures[i];
    if (tex && tex->GetLayout() != VulkanTexture::Layout::ShaderReadOnly)
      tex->TransitionToLayout(cmdbuf, VulkanTexture::Layout::ShaderReadOnly);
  }
}

// Opens the pass for the current targets, or for the swap chain if none are bound. Pending clears
// become load operations and the targets are marked Dirty. On failure m_current_render_pass stays
// null, which PreDraw takes as a sign to skip the draw.
void VulkanDevice::BeginRenderPass()
{
  static constexpr const char* function = "BeginRenderPass";
  const VkCommandBuffer cmdbuf = m_current_command_buffer;

  TransitionSampledTextures(cmdbuf);

  const bool feedback_loop = (m_current_render_pass_flags & GPUPipeline::ColorFeedbackLoop) != 0;
  // Here the clears are done as separate commands before the pass; afterwards the states are no
  // longer Cleared and the pass loads instead.
  if (m_device_properties.vendorID == NVIDIA_VENDOR_ID && feedback_loop)
  {
    for (u32 i = 0; i < m_num_current_render_targets; i++)
    {
      if (m_current_render_targets[i]->GetState() == GPUTexture::State::Cleared)
        m_current_render_targets[i]->ApplyPendingClear(cmdbuf);
    }
  }

  if (!HasRenderDestination())
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "No render targets bound and no swap chain to draw to");
    return;
  }
  if (m_num_current_render_targets == 0 && !m_current_depth_target)
  {
    // Drawing goes on into the swap-chain image the present began.
    BeginSwapChainPass(cmdbuf, VK_ATTACHMENT_LOAD_OP_LOAD, nullptr);
    s_stats.num_render_passes++;
    if ((m_dirty_flags & DIRTY_FLAG_INITIAL) && m_current_pipeline)
      BindInitialState();
    return;
  }

  const VulkanTexture::Layout color_layout =
    feedback_loop ? VulkanTexture::Layout::AttachmentFeedbackLoop : VulkanTexture::Layout::ColorAttachment;
  const auto clear_color = [](const VulkanTexture* tex) {
    VkClearValue value = {};
    const u32 c = tex->GetClearColor();
    for (u32 j = 0; j < 4; j++)
      value.color.float32[j] = static_cast<float>((c >> (j * 8)) & 0xFF) / 255.0f;
    return value;
  };
  // All attachments are drawn with the extent of the first; with depth alone, the depth target
  // gives the size.
  VulkanTexture* const first_target = (m_num_current_render_targets > 0) ? m_current_render_targets[0] :
                                                                            m_current_depth_target;
  const VkExtent2D extent = {first_target->GetWidth(), first_target->GetHeight()};

  // Has to agree with SetRenderTargets, which made a framebuffer only if this test came out the
  // other way.
  if (!UsesClassicRenderPass(feedback_loop))
  {
    std::array<VkRenderingAttachmentInfoKHR, 4> color_attachments;
    u32 num_color_attachments = 0;
    VkRenderingAttachmentInfoKHR depth_attachment;
    VkRenderingInfoKHR info = {VK_STRUCTURE_TYPE_RENDERING_INFO_KHR, nullptr, 0, {{0, 0}, extent}, 1, 0, 0, nullptr,
                               nullptr, nullptr};
    // Targets bound as images are written by the shader, not as attachments. The pass therefore
    // has no colour attachments, and a load operation cannot clear them, so pending clears are
    // carried out here.
    if (m_current_render_pass_flags & GPUPipeline::BindRenderTargetsAsImages)
    {
      for (u32 i = 0; i < m_num_current_render_targets; i++)
      {
        VulkanTexture* const rt = m_current_render_targets[i];
        if (rt->GetState() == GPUTexture::State::Cleared)
          rt->ApplyPendingClear(cmdbuf);
        rt->SetState(GPUTexture::State::Dirty);
        rt->TransitionToLayout(cmdbuf, VulkanTexture::Layout::FragmentStorageImage);
      }
    }
    else
    {
      for (u32 i = 0; i < m_num_current_render_targets; i++)
      {
        VulkanTexture* const rt = m_current_render_targets[i];
        // Before the attachment is filled in, as its layout is read back from the texture.
        rt->TransitionToLayout(cmdbuf, color_layout);
        VkRenderingAttachmentInfoKHR& a = color_attachments[num_color_attachments++];
        a = {};
        a.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR;
        a.imageView = rt->GetView();
        a.imageLayout = VulkanTexture::GetVkImageLayout(rt->GetLayout());
        a.resolveMode = VK_RESOLVE_MODE_NONE;
        // Read from the state before it is set to Dirty below; the other way round, every pending
        // clear would be lost.
        a.loadOp = GetLoadOpForState(rt->GetState());
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        if (rt->GetState() == GPUTexture::State::Cleared)
          a.clearValue = clear_color(rt);
        rt->SetState(GPUTexture::State::Dirty);
      }
      info.colorAttachmentCount = num_color_attachments;
      info.pColorAttachments = color_attachments.data();
    }
    // Depth is attached in both cases, also when the colour targets are bound as images.
    if (VulkanTexture* const ds = m_current_depth_target)
    {
      ds->TransitionToLayout(cmdbuf, VulkanTexture::Layout::DepthStencilAttachment);
      depth_attachment = {};
      depth_attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR;
      depth_attachment.imageView = ds->GetView();
      depth_attachment.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
      depth_attachment.resolveMode = VK_RESOLVE_MODE_NONE;
      depth_attachment.loadOp = GetLoadOpForState(ds->GetState());
      depth_attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
      if (ds->GetState() == GPUTexture::State::Cleared)
        depth_attachment.clearValue.depthStencil = {ds->GetClearDepth(), 0};
      ds->SetState(GPUTexture::State::Dirty);
      info.pDepthAttachment = &depth_attachment;
    }
    m_current_render_pass = DynamicRenderingMarker();
    vkCmdBeginRenderingKHR(cmdbuf, &info);
  }
  else
  {
    // The pass's load operations come from the targets' states, so it is chosen before they change.
    const VkRenderPass render_pass = GetRenderPass(m_current_render_targets.data(), m_num_current_render_targets,
                                                   m_current_depth_target, m_current_render_pass_flags);
    // Either one may be missing after an earlier failure. Nothing has been changed yet, so the
    // targets keep their pending clears for another try.
    if (render_pass == VK_NULL_HANDLE || m_current_framebuffer == VK_NULL_HANDLE)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to create render pass");
      return;
    }
    std::array<VkClearValue, 5> clear_values = {};
    u32 num_clear_values = 0;
    for (u32 i = 0; i < m_num_current_render_targets; i++)
    {
      VulkanTexture* const rt = m_current_render_targets[i];
      if (rt->GetState() == GPUTexture::State::Cleared)
      {
        clear_values[i] = clear_color(rt);
        // Vulkan expects values up to the highest attachment that clears: with two colour targets
        // of which the second is cleared, the count is 2 and the first entry is ignored.
        num_clear_values = i + 1;
      }
      rt->SetState(GPUTexture::State::Dirty);
      rt->TransitionToLayout(cmdbuf, color_layout);
    }
    if (VulkanTexture* const ds = m_current_depth_target)
    {
      if (ds->GetState() == GPUTexture::State::Cleared)
      {
        // Depth comes after the colour attachments, the same number it has in the render pass.
        clear_values[m_num_current_render_targets].depthStencil = {ds->GetClearDepth(), 0};
        num_clear_values = m_num_current_render_targets + 1;
      }
      ds->SetState(GPUTexture::State::Dirty);
      ds->TransitionToLayout(cmdbuf, VulkanTexture::Layout::DepthStencilAttachment);
    }
    const VkRenderPassBeginInfo info = {VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                                        nullptr,
                                        render_pass,
                                        m_current_framebuffer,
                                        {{0, 0}, extent},
                                        num_clear_values,
                                        clear_values.data()};
    m_current_render_pass = render_pass;
    vkCmdBeginRenderPass(cmdbuf, &info, VK_SUBPASS_CONTENTS_INLINE);
  }

  const u64 fence_counter = GetCurrentFenceCounter();
  // Records which command buffer last drew to each target, as the copy and texture paths do for
  // theirs.
  for (u32 i = 0; i < m_num_current_render_targets; i++)
    m_current_render_targets[i]->SetUseFenceCounter(fence_counter);
  if (m_current_depth_target)
    m_current_depth_target->SetUseFenceCounter(fence_counter);
  s_stats.num_render_passes++;

  if ((m_dirty_flags & DIRTY_FLAG_INITIAL) && m_current_pipeline)
    BindInitialState();
}

// --- Bindings and draws ---

void VulkanDevice::SetTextureSampler(u32 slot, GPUTexture* texture, GPUSampler* sampler)
{
  VulkanTexture* const tex = static_cast<VulkanTexture*>(texture);
  // No sampler: the device layer's point sampler, the same cached object.
  const VkSampler vk_sampler =
    sampler ? static_cast<VulkanSampler*>(sampler)->GetSampler() : GetSampler(GPUSampler::GetNearestConfig());
  // Flags the descriptors only when something really changed, so binding the same texture again
  // does not cost a descriptor update.
  if (m_current_textures[slot] != tex || m_current_samplers[slot] != vk_sampler)
  {
    m_current_textures[slot] = tex;
    m_current_samplers[slot] = vk_sampler;
    m_dirty_flags |= DIRTY_FLAG_TEXTURES_OR_SAMPLERS;
  }
  if (!tex)
    return;

  // The texture is about to be read, so a clear still waiting must be written out now, and that is
  // possible only outside a pass.
  if (tex->GetState() == GPUTexture::State::Cleared)
  {
    EndRenderPass();
    tex->ApplyPendingClear(m_current_command_buffer);
  }
  tex->SetUseFenceCounter(GetCurrentFenceCounter());
  if (tex->GetLayout() != VulkanTexture::Layout::ShaderReadOnly)
  {
    // The layout change needs the pass closed. This covers a texture that was drawn to just
    // before: the barrier makes its contents readable.
    EndRenderPass();
    if (tex->GetLayout() != VulkanTexture::Layout::ShaderReadOnly)
      tex->TransitionToLayout(m_current_command_buffer, VulkanTexture::Layout::ShaderReadOnly);
  }
}

void VulkanDevice::SetTextureBuffer(u32, GPUTextureBuffer* buffer)
{
  VulkanTextureBuffer* const vk_buffer = static_cast<VulkanTextureBuffer*>(buffer);
  if (m_current_texture_buffer == vk_buffer)
    return;
  m_current_texture_buffer = vk_buffer;
  // Under other layouts the buffer is merely remembered; switching to this one marks the layout
  // dirty, and the buffer is bound then.
  if (m_current_pipeline_layout == GPUPipeline::Layout::SingleTextureBufferAndPushConstants)
    m_dirty_flags |= DIRTY_FLAG_TEXTURES_OR_SAMPLERS;
}

void VulkanDevice::SetViewport(s32 left, s32 top, s32 right, s32 bottom)
{
  const Rect rc = {left, top, right, bottom};
  // The rectangle consists of plain integers, so a byte comparison tells whether anything changed.
  if (std::memcmp(&rc, &m_current_viewport, sizeof(rc)) == 0)
    return;
  m_current_viewport = rc;
  // In a command buffer without its initial state nothing is recorded: BindInitialState sends the
  // stored rectangle later.
  if (m_dirty_flags & DIRTY_FLAG_INITIAL)
    return;
  // Edges become origin and size: 10, 20, 110, 70 gives a viewport at 10, 20 of 100 by 50.
  const VkViewport viewport = {static_cast<float>(left),         static_cast<float>(top),
                               static_cast<float>(right - left), static_cast<float>(bottom - top),
                               0.0f,                             1.0f};
  vkCmdSetViewport(m_current_command_buffer, 0, 1, &viewport);
}

// Works like SetViewport, with whole pixels instead of floats. Right and bottom must not lie
// before left and top, as the differences are converted to unsigned.
void VulkanDevice::SetScissor(s32 left, s32 top, s32 right, s32 bottom)
{
  const Rect rc = {left, top, right, bottom};
  if (std::memcmp(&rc, &m_current_scissor, sizeof(rc)) == 0)
    return;
  m_current_scissor = rc;
  if (m_dirty_flags & DIRTY_FLAG_INITIAL)
    return;
  const VkRect2D scissor = {{left, top}, {static_cast<u32>(right - left), static_cast<u32>(bottom - top)}};
  vkCmdSetScissor(m_current_command_buffer, 0, 1, &scissor);
}

// Runs before every draw: makes sure a pass is open and the descriptor sets are up to date. False
// means the draw must be dropped because no pass could be started.
bool VulkanDevice::PreDraw()
{
  bool retried = false;
  for (;;)
  {
    // Inside the loop because a retry may come back without an open pass.
    if (m_current_render_pass == VK_NULL_HANDLE)
    {
      BeginRenderPass();
      if (m_current_render_pass == VK_NULL_HANDLE)
        return false;
    }

    // Works on a copy of the flags, so bits that do not apply to this pass can be held back.
    u32 dirty = m_dirty_flags;
    // A plain pass has no set for its targets. The bit stays in m_dirty_flags and is served once a
    // pass needs it.
    if (m_current_render_pass_flags == GPUPipeline::NoRenderPassFlags)
      dirty &= ~DIRTY_FLAG_INPUT_ATTACHMENT;
    // Cleared before the sets are bound. If that fails, the submission below marks everything
    // dirty again, so nothing is missed.
    m_dirty_flags &= ~dirty;
    if (dirty == 0 || UpdateDescriptorSets(dirty))
      return true;

    // A fresh command buffer has an empty pool: failing again there would fail forever.
    if (retried)
      Panic("Failed to allocate descriptor set after submitting.");
    retried = true;
    SubmitAndRestartRenderPass("out of descriptor sets");
  }
}

// Collects the sets that have to be bound for the current layout and binds them. Returns false
// when the frame's pool is used up; the caller then submits and tries again with a fresh pool.
bool VulkanDevice::UpdateDescriptorSets(u32 dirty)
{
  const GPUPipeline::Layout layout = m_current_pipeline_layout;
  const VkPipelineLayout vk_layout = GetCurrentVkPipelineLayout();
  const VkDescriptorPool pool = m_frame_resources[m_current_frame].descriptor_pool;
  const bool uses_ubo =
    (layout == GPUPipeline::Layout::SingleTextureAndUBO || layout == GPUPipeline::Layout::MultiTextureAndUBO);
  const bool multi_texture = (layout == GPUPipeline::Layout::MultiTextureAndUBO ||
                              layout == GPUPipeline::Layout::MultiTextureAndPushConstants);

  // At most three sets: uniforms, textures and the pass's own. Their numbers are added in rising
  // order, which the grouping at the end relies on.
  std::array<VkDescriptorSet, 3> sets;
  std::array<u32, 3> set_indices;
  u32 num_sets = 0;
  u32 num_dynamic_offsets = 0;
  u32 texture_set_index = 0;

  const auto allocate = [&](VkDescriptorSetLayout set_layout) -> VkDescriptorSet {
    const VkDescriptorSetAllocateInfo info = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, nullptr, pool, 1,
                                              &set_layout};
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (vkAllocateDescriptorSets(m_device, &info, &set) != VK_SUCCESS)
      return VK_NULL_HANDLE;
    return set;
  };
  const auto image_layout_of = [](const VulkanTexture* tex) {
    return VulkanTexture::GetVkImageLayout(tex->GetLayout());
  };

  if (uses_ubo)
  {
    // A new offset or a new layout calls for a new binding; the set itself stays the same. It
    // always takes the first place, and the dynamic offset is tied to that.
    if (dirty & (DIRTY_FLAG_PIPELINE_LAYOUT | DIRTY_FLAG_DYNAMIC_OFFSETS))
    {
      set_indices[num_sets] = 0;
      sets[num_sets++] = m_ubo_descriptor_set;
      num_dynamic_offsets = 1;
    }
    // Counts also when the uniform set is not bound again this time: its place in the layout is
    // taken either way.
    texture_set_index = 1;
  }

  if (!multi_texture)
  {
    VkDescriptorSet set;
    if (layout == GPUPipeline::Layout::SingleTextureBufferAndPushConstants)
    {
      // Without a texel buffer no set is bound, leaving whatever was there before.
      set = m_current_texture_buffer ? m_current_texture_buffer->GetDescriptorSet() : VK_NULL_HANDLE;
    }
    else
    {
      VulkanTexture* const tex = m_current_textures[0] ? m_current_textures[0] : m_null_texture.get();
      // Single textures bring a ready-made set for the sampler, so nothing is taken from the
      // frame's pool and this path cannot run out.
      set = tex->GetDescriptorSetWithSampler(m_current_samplers[0]);
    }
    if (set != VK_NULL_HANDLE)
    {
      set_indices[num_sets] = texture_set_index;
      sets[num_sets++] = set;
    }
  }
  else
  {
    std::array<VkDescriptorImageInfo, MAX_TEXTURE_SAMPLERS> images;
    std::array<VkWriteDescriptorSet, MAX_TEXTURE_SAMPLERS> writes;
    // All slots are written, also the unused ones: empty ones get the null texture, since every
    // binding in the layout has to be valid.
    for (u32 i = 0; i < MAX_TEXTURE_SAMPLERS; i++)
    {
      const VulkanTexture* const tex = m_current_textures[i] ? m_current_textures[i] : m_null_texture.get();
      images[i] = {m_current_samplers[i], tex->GetView(), image_layout_of(tex)};
      writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                   nullptr,
                   VK_NULL_HANDLE,
                   i,
                   0,
                   1,
                   VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                   &images[i],
                   nullptr,
                   nullptr};
    }
    // Pushed descriptors go straight into the command buffer and need no set, so the write entries
    // can leave dstSet null.
    if (m_optional_extensions.vk_khr_push_descriptor)
    {
      vkCmdPushDescriptorSetKHR(m_current_command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vk_layout,
                                texture_set_index, MAX_TEXTURE_SAMPLERS, writes.data());
    }
    else
    {
      // Sets in use by the GPU may not be changed, so each update takes a new one from the frame's
      // pool.
      const VkDescriptorSet set = allocate(m_multi_texture_ds_layout);
      if (set == VK_NULL_HANDLE)
        return false;
      for (VkWriteDescriptorSet& w : writes)
        w.dstSet = set;
      vkUpdateDescriptorSets(m_device, MAX_TEXTURE_SAMPLERS, writes.data(), 0, nullptr);
      set_indices[num_sets] = texture_set_index;
      sets[num_sets++] = set;
    }
  }

  static constexpr u8 pass_kind_flags = GPUPipeline::ColorFeedbackLoop | GPUPipeline::BindRenderTargetsAsImages;
  // The pass's set is needed when the targets changed, or when a new layout dropped the bindings
  // and the pass reads its targets. Passes without colour targets have none.
  const bool needs_pass_set =
    (m_num_current_render_targets > 0 &&
     ((dirty & DIRTY_FLAG_INPUT_ATTACHMENT) ||
      ((dirty & DIRTY_FLAG_PIPELINE_LAYOUT) && (m_current_render_pass_flags & pass_kind_flags))));
  if (needs_pass_set)
  {
    VkDescriptorSet set;
    if (!(m_current_render_pass_flags & GPUPipeline::BindRenderTargetsAsImages))
    {
      // A feedback loop reads its first target, in the layout the pass has put it into.
      set = allocate(m_feedback_loop_ds_layout);
      if (set == VK_NULL_HANDLE)
        return false;
      const VulkanTexture* const rt = m_current_render_targets[0];
      const VkDescriptorImageInfo image = {VK_NULL_HANDLE, rt->GetView(), image_layout_of(rt)};
      const VkWriteDescriptorSet write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, 0, 0, 1,
                                          VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT,   &image,  nullptr, nullptr};
      vkUpdateDescriptorSets(m_device, 1, &write, 0, nullptr);
    }
    else
    {
      set = allocate(m_rov_ds_layout);
      if (set == VK_NULL_HANDLE)
        return false;
      std::array<VkDescriptorImageInfo, 2> images;
      std::array<VkWriteDescriptorSet, 2> writes;
      // The layout always has two images, so with a single target the null texture takes the
      // second place.
      for (u32 i = 0; i < 2; i++)
      {
        const VulkanTexture* const tex = (i < m_num_current_render_targets) ? m_current_render_targets[i] :
                                                                               m_null_texture.get();
        images[i] = {VK_NULL_HANDLE, tex->GetView(), image_layout_of(tex)};
        writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, i, 0, 1,
                     VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,       &images[i], nullptr, nullptr};
      }
      vkUpdateDescriptorSets(m_device, 2, writes.data(), 0, nullptr);
    }
    // The pass's set follows the texture set: number 2 with uniforms, 1 without.
    set_indices[num_sets] = texture_set_index + 1;
    sets[num_sets++] = set;
  }

  // Consecutive set indices go in one call; a pushed texture set leaves a gap.
  u32 start = 0;
  while (start < num_sets)
  {
    u32 end = start + 1;
    while (end < num_sets && set_indices[end] == set_indices[end - 1] + 1)
      end++;
    // Uniforms are in the first entry if they are present, so only the first group carries the
    // dynamic offset. With uniforms at 0, pushed textures at 1 and the pass's set at 2, the
    // numbers 0 and 2 need two calls.
    const bool has_ubo = (start == 0 && num_dynamic_offsets > 0);
    vkCmdBindDescriptorSets(m_current_command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vk_layout, set_indices[start],
                            end - start, &sets[start], has_ubo ? 1u : 0u,
                            has_ubo ? &m_uniform_buffer_position : nullptr);
    start = end;
  }
  return true;
}

// Draws the given number of vertices as one instance, starting at base_vertex, which comes from
// the vertex map. Silently does nothing if no pass could be opened.
void VulkanDevice::Draw(u32 vertex_count, u32 base_vertex)
{
  if (!PreDraw())
    return;
  s_stats.num_draws++;
  vkCmdDraw(m_current_command_buffer, vertex_count, 1, base_vertex, 0);
}

// Each index has base_vertex added to it by the GPU, so indices can count from 0 for every batch
// while the vertices lie anywhere in the stream buffer.
void VulkanDevice::DrawIndexed(u32 index_count, u32 base_index, u32 base_vertex)
{
  if (!PreDraw())
    return;
  s_stats.num_draws++;
  vkCmdDrawIndexed(m_current_command_buffer, index_count, 1, base_index, static_cast<s32>(base_vertex), 0);
}

// Makes earlier colour writes to the first target visible to input attachment reads in the same
// pass. Its stages and accesses match the self-dependency made in CreateCachedRenderPass, without
// which a classic pass does not allow it.
void VulkanDevice::RecordFeedbackLoopBarrier()
{
  // The same choice as for the attachments of the pass; old and new layout are equal because an
  // attachment may not change layout within its pass.
  const VkImageLayout layout = m_optional_extensions.vk_khr_dynamic_rendering_local_read ?
                                 VK_IMAGE_LAYOUT_RENDERING_LOCAL_READ_VORLAX :
                                 VK_IMAGE_LAYOUT_GENERAL;
  const VkImageMemoryBarrier barrier = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                        nullptr,
                                        VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                        VK_ACCESS_INPUT_ATTACHMENT_READ_BIT,
                                        layout,
                                        layout,
                                        VK_QUEUE_FAMILY_IGNORED,
                                        VK_QUEUE_FAMILY_IGNORED,
                                        m_current_render_targets[0]->GetImage(),
                                        {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
  vkCmdPipelineBarrier(m_current_command_buffer, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_DEPENDENCY_BY_REGION_BIT, 0, nullptr, 0, nullptr, 1,
                       &barrier);
}

// Draws with as many barriers as the shader's reads of the target require: none, one before the
// whole draw, or one before each primitive so that overlapping primitives see each other's
// results.
void VulkanDevice::DrawIndexedWithBarrier(u32 index_count, u32 base_index, u32 base_vertex, DrawBarrier type)
{
  if (!PreDraw())
    return;
  switch (type)
  {
    case DrawBarrier::None:
      s_stats.num_draws++;
      vkCmdDrawIndexed(m_current_command_buffer, index_count, 1, base_index, static_cast<s32>(base_vertex), 0);
      break;

    case DrawBarrier::One:
      s_stats.num_barriers++;
      s_stats.num_draws++;
      RecordFeedbackLoopBarrier();
      vkCmdDrawIndexed(m_current_command_buffer, index_count, 1, base_index, static_cast<s32>(base_vertex), 0);
      break;

    case DrawBarrier::Full:
    {
      // The number of indices per primitive, and thus the step. The index count has to be a
      // multiple of it, because each draw reads a full step.
      const u32 step = m_current_pipeline->GetVerticesPerPrimitive();
      // With 6 indices from 12 and a step of 3, this records two barriers and two draws, starting
      // at 12 and 15.
      for (u32 first = base_index; first < base_index + index_count; first += step)
      {
        s_stats.num_barriers++;
        s_stats.num_draws++;
        RecordFeedbackLoopBarrier();
        vkCmdDrawIndexed(m_current_command_buffer, step, 1, first, static_cast<s32>(base_vertex), 0);
      }
      break;
    }
  }
}

// --- Textures, samplers, texel buffers and read-back textures ---

std::unique_ptr<GPUTexture> VulkanDevice::CreateTexture(u32 width, u32 height, u32 layers, u32 levels, u32 samples,
                                                        GPUTexture::Type type, GPUTexture::Format format,
                                                        const void* data, u32 data_stride)
{
  std::unique_ptr<VulkanTexture> tex = VulkanTexture::Create(*this, width, height, layers, levels, samples, type,
                                                             format, s_format_mapping[static_cast<size_t>(format)]);
  // The texture is kept even when its first upload fails.
  if (tex && data)
    tex->Update(0, 0, width, height, data, data_stride, 0, 0);
  return tex;
}

// Returns the sampler for a configuration, creating it on first use. Handles belong to the map and
// are shared by all users of the same configuration, so callers must not destroy them.
VkSampler VulkanDevice::GetSampler(const GPUSampler::Config& config)
{
  static constexpr const char* function = "GetSampler";
  const auto it = m_sampler_map.find(config.key);
  if (it != m_sampler_map.end())
    return it->second;

  // The tables are indexed by the numeric values of the device layer's enums, so their order must
  // follow the declarations there.
  static constexpr VkSamplerAddressMode address_modes[] = {
    VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,
    VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT};
  static constexpr VkFilter filters[] = {VK_FILTER_NEAREST, VK_FILTER_LINEAR};
  static constexpr VkSamplerMipmapMode mip_modes[] = {VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_MIPMAP_MODE_LINEAR};

  // Anisotropy is switched on from 2 upwards. A maximum level of 0 becomes 0.25, which still lets
  // the GPU choose between the two filters while nearest mip selection stays on the first level.
  VkSamplerCreateInfo info = {VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                              nullptr,
                              0,
                              filters[static_cast<u32>(config.mag_filter())],
                              filters[static_cast<u32>(config.min_filter())],
                              mip_modes[static_cast<u32>(config.mip_filter())],
                              address_modes[static_cast<u32>(config.address_u())],
                              address_modes[static_cast<u32>(config.address_v())],
                              address_modes[static_cast<u32>(config.address_w())],
                              0.0f,
                              config.anisotropy() >= 2 ? VK_TRUE : VK_FALSE,
                              static_cast<float>(config.anisotropy()),
                              VK_FALSE,
                              VK_COMPARE_OP_ALWAYS,
                              static_cast<float>(config.min_lod()),
                              (config.max_lod() == 0) ? 0.25f : static_cast<float>(config.max_lod()),
                              VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK,
                              VK_FALSE};

  // The border colour matters only if some direction clamps to the border; otherwise any value is
  // accepted and the default stays.
  const bool uses_border = (config.address_u() == GPUSampler::AddressMode::ClampToBorder ||
                            config.address_v() == GPUSampler::AddressMode::ClampToBorder ||
                            config.address_w() == GPUSampler::AddressMode::ClampToBorder);
  if (uses_border)
  {
    // Only the three colours Vulkan offers as fixed constants can be used. Any other returns null
    // before the map is touched, so asking again logs the error again.
    switch (config.border_color())
    {
      case 0x00000000u:
        info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
        break;
      case 0xFF000000u:
        info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
        break;
      case 0xFFFFFFFFu:
        info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
        break;
      default:
        NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Unsupported border color: {:08X}", config.border_color());
        return VK_NULL_HANDLE;
    }
  }

  VkSampler sampler = VK_NULL_HANDLE;
  const VkResult res = vkCreateSampler(m_device, &info, nullptr, &sampler);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkCreateSampler() failed: ", res);
    sampler = VK_NULL_HANDLE;
  }
  // A failed creation is stored as null too, so later requests return null without trying again.
  m_sampler_map.emplace(config.key, sampler);
  return sampler;
}

// Skips the null entries left by failed creations. Samplers must no longer be in use, so
// DestroyDevice calls this after the device is idle.
void VulkanDevice::DestroySamplers()
{
  for (const auto& [key, sampler] : m_sampler_map)
  {
    if (sampler != VK_NULL_HANDLE)
      vkDestroySampler(m_device, sampler, nullptr);
  }
  m_sampler_map.clear();
}

// The wrapper is new each time while the Vulkan sampler inside is shared through the map. A null
// sampler gives no wrapper.
std::unique_ptr<GPUSampler> VulkanDevice::CreateSampler(const GPUSampler::Config& config)
{
  const VkSampler sampler = GetSampler(config);
  return sampler ? std::make_unique<VulkanSampler>(sampler) : nullptr;
}

std::unique_ptr<GPUTextureBuffer> VulkanDevice::CreateTextureBuffer(GPUTextureBuffer::Format format,
                                                                    u32 size_in_elements)
{
  return VulkanTextureBuffer::Create(*this, format, size_in_elements);
}

std::unique_ptr<GPUDownloadTexture> VulkanDevice::CreateDownloadTexture(u32 width, u32 height,
                                                                        GPUTexture::Format format, void* memory,
                                                                        size_t memory_size, u32 memory_stride)
{
  return VulkanDownloadTexture::Create(*this, width, height, format, memory, memory_size, memory_stride);
}

std::unique_ptr<GPUDownloadTexture> VulkanDevice::CreateDownloadTexture(u32 width, u32 height,
                                                                        GPUTexture::Format format)
{
  return VulkanDownloadTexture::Create(*this, width, height, format, nullptr, 0, 0);
}

bool VulkanDevice::SupportsTextureFormat(GPUTexture::Format format) const
{
  // The range is tested first, as the format is used as a table index. Unknown maps to an
  // undefined format and is therefore reported as unsupported.
  return (format < GPUTexture::Format::MaxCount &&
          s_format_mapping[static_cast<size_t>(format)] != VK_FORMAT_UNDEFINED);
}
