// A stand-in for the Vulkan loader module that forwards to the real one, except that a chosen command fails
// with a chosen result and chosen commands are missing. Built a second time without vkEnumerateInstanceVersion,
// as a Vulkan 1.0 loader.
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

#include <dlfcn.h>

#include <cstring>
#include <set>
#include <string>

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The single instance is built as the module loads, so the real loader is opened before any
// exported function can run. Its settings stay as last configured for as long as the module is in
// memory, across instances and devices. Access takes no lock, so configure it only while no Vulkan
// call is running.
struct ShimState
{
  void* real = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
  std::string failing;
  VkResult result = VK_SUCCESS;
  std::set<std::string> missing;
  // Members are initialised in declaration order, so this must stay below `real`. It is null when
  // the real loader could not be opened.
  PFN_vkGetInstanceProcAddr real_get_instance_proc_addr =
    real ? reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(real, "vkGetInstanceProcAddr")) : nullptr;
  // Set when a caller asks vkGetInstanceProcAddr for vkGetDeviceProcAddr, which is also where
  // ShimGetDeviceProcAddr is handed out, so the pointer is filled in before that wrapper can be
  // called through it.
  PFN_vkGetDeviceProcAddr real_get_device_proc_addr = nullptr;
};
ShimState s_shim;

// Looks the command up with a null instance, which Vulkan allows only for global commands such as
// vkCreateInstance. Commands that belong to an instance need its handle in the lookup, as
// vkDestroyInstance does below.
template<typename T>
T Real(const char* name)
{
  return reinterpret_cast<T>(s_shim.real_get_instance_proc_addr(VK_NULL_HANDLE, name));
}

// Stands in for any command: the arguments go unread and the chosen result comes back.
VkResult VKAPI_CALL FailingCommand()
{
  return s_shim.result;
}

PFN_vkVoidFunction Filter(const char* name, PFN_vkVoidFunction function)
{
  // Missing wins over failing, and a command the real loader does not know stays null even when it
  // is the one chosen to fail.
  if (!function || s_shim.missing.count(name))
    return nullptr;
  if (s_shim.failing == name)
    return reinterpret_cast<PFN_vkVoidFunction>(&FailingCommand);
  return function;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL ShimGetDeviceProcAddr(VkDevice device, const char* name)
{
  return Filter(name, s_shim.real_get_device_proc_addr(device, name));
}

} // namespace

// `failing` fails with `result`; `missing` is a list of command names separated by commas.
SHIM_EXPORT void VorlaxVulkanShimConfigure(const char* failing, int result, const char* missing)
{
  s_shim.failing = failing ? failing : "";
  s_shim.result = static_cast<VkResult>(result);
  s_shim.missing.clear();
  // For "vkCreateFence,vkCreateBuffer" the first pass stores 13 characters and steps over the
  // comma; the second finds no comma, stores the remaining 14 and stops at the terminator. A null
  // list leaves the set empty.
  for (const char* p = missing; p && *p;)
  {
    const char* end = std::strchr(p, ',');
    s_shim.missing.emplace(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    p = end ? end + 1 : p + std::strlen(p);
  }
}

SHIM_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance instance, const char* name)
{
  // Device commands fetched through the real vkGetDeviceProcAddr would bypass the filter, so
  // callers get the wrapper instead. The wrapper's own name is filtered too.
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0)
  {
    s_shim.real_get_device_proc_addr =
      reinterpret_cast<PFN_vkGetDeviceProcAddr>(s_shim.real_get_instance_proc_addr(instance, name));
    return Filter(name, reinterpret_cast<PFN_vkVoidFunction>(&ShimGetDeviceProcAddr));
  }
  return Filter(name, s_shim.real_get_instance_proc_addr(instance, name));
}

SHIM_EXPORT VKAPI_ATTR VkResult VKAPI_CALL vkCreateInstance(const VkInstanceCreateInfo* info,
                                                            const VkAllocationCallbacks* allocator,
                                                            VkInstance* instance)
{
  // A caller that takes this export by symbol never passes through Filter, so the chosen failure
  // is checked here as well. `instance` is left unwritten in that case.
  if (s_shim.failing == "vkCreateInstance")
    return s_shim.result;
  return Real<PFN_vkCreateInstance>("vkCreateInstance")(info, allocator, instance);
}

SHIM_EXPORT VKAPI_ATTR void VKAPI_CALL vkDestroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator)
{
  reinterpret_cast<PFN_vkDestroyInstance>(s_shim.real_get_instance_proc_addr(instance, "vkDestroyInstance"))(instance,
                                                                                                             allocator);
}

SHIM_EXPORT VKAPI_ATTR VkResult VKAPI_CALL vkEnumerateInstanceExtensionProperties(const char* layer, u_int32_t* count,
                                                                                  VkExtensionProperties* properties)
{
  return Real<PFN_vkEnumerateInstanceExtensionProperties>("vkEnumerateInstanceExtensionProperties")(layer, count,
                                                                                                    properties);
}

SHIM_EXPORT VKAPI_ATTR VkResult VKAPI_CALL vkEnumerateInstanceLayerProperties(u_int32_t* count,
                                                                              VkLayerProperties* properties)
{
  return Real<PFN_vkEnumerateInstanceLayerProperties>("vkEnumerateInstanceLayerProperties")(count, properties);
}

#ifndef SHIM_WITHOUT_INSTANCE_VERSION
SHIM_EXPORT VKAPI_ATTR VkResult VKAPI_CALL vkEnumerateInstanceVersion(u_int32_t* version)
{
  return Real<PFN_vkEnumerateInstanceVersion>("vkEnumerateInstanceVersion")(version);
}
#endif
