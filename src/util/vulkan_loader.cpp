#include "util/vulkan_loader.h"

#include "common/assert.h"
#include "common/dynamic_library.h"
#include "common/error.h"
#include "common/log.h"

#include <cstdlib>

LOG_CHANNEL(VulkanDevice);

namespace Vulkan {

#define VULKAN_DEFINE_ENTRY_POINT(name) PFN_##name name = nullptr;
VULKAN_ENTRY_POINTS(VULKAN_DEFINE_ENTRY_POINT)
#undef VULKAN_DEFINE_ENTRY_POINT

const std::vector<std::string>& GetDefaultVulkanLibraryNames()
{
  static const std::vector<std::string> names = {"libvulkan.so.1", "libvulkan.so"};
  return names;
}

namespace {

struct State
{
  DynamicLibrary module;
  std::vector<std::string> names = GetDefaultVulkanLibraryNames();
  bool exit_hook_registered = false;
};
State s_state;

void CloseModuleAtExit()
{
  s_state.module.Close();
}

// Opens the first name that loads; the error is the last failure's, as each name is tried in turn.
bool OpenModule(Error* error)
{
  for (const std::string& name : s_state.names)
  {
    if (s_state.module.Open(name.c_str(), error))
      return true;
  }
  return false;
}

} // namespace

bool LoadVulkanLibrary(Error* error)
{
  AssertMsg(!s_state.module.IsOpen(), "Vulkan module is not loaded.");
  if (!s_state.exit_hook_registered)
  {
    s_state.exit_hook_registered = true;
    std::atexit(CloseModuleAtExit);
  }

  if (!OpenModule(error))
    return false;

  bool required_functions_missing = false;
#define LOAD_MODULE_ENTRY_POINT(name)                                                                                  \
  if (!s_state.module.GetSymbol(#name, &name))                                                                         \
  {                                                                                                                    \
    ERROR_LOG("Vulkan: Failed to load required module function {}", #name);                                            \
    required_functions_missing = true;                                                                                 \
  }
  VULKAN_MODULE_ENTRY_POINTS(LOAD_MODULE_ENTRY_POINT)
#undef LOAD_MODULE_ENTRY_POINT

  if (required_functions_missing)
  {
    ClearEntryPoints();
    s_state.module.Close();
    return false;
  }
  return true;
}

bool LoadInstanceEntryPoints(VkInstance instance)
{
  bool required_functions_missing = false;
  const auto load = [&](const char* name, auto* ptr, bool required) {
    *ptr = reinterpret_cast<std::remove_pointer_t<decltype(ptr)>>(vkGetInstanceProcAddr(instance, name));
    if (!*ptr && required)
    {
      Log::WriteFormattedWithFunction(vorlax_log_channel, "operator()", LOGLEVEL::Error,
                                      "Vulkan: Failed to load required instance function {}", name);
      required_functions_missing = true;
    }
  };
#define LOAD_REQUIRED(name) load(#name, &name, true);
#define LOAD_OPTIONAL(name) load(#name, &name, false);
  VULKAN_INSTANCE_ENTRY_POINTS(LOAD_REQUIRED)
  VULKAN_INSTANCE_ENTRY_POINTS_OPTIONAL(LOAD_OPTIONAL)
#undef LOAD_OPTIONAL
#undef LOAD_REQUIRED
  return !required_functions_missing;
}

bool LoadDeviceEntryPoints(VkDevice device)
{
  bool required_functions_missing = false;
  const auto load = [&](const char* name, auto* ptr, bool required) {
    *ptr = reinterpret_cast<std::remove_pointer_t<decltype(ptr)>>(vkGetDeviceProcAddr(device, name));
    if (!*ptr && required)
    {
      Log::WriteFormattedWithFunction(vorlax_log_channel, "operator()", LOGLEVEL::Error,
                                      "Vulkan: Failed to load required device function {}", name);
      required_functions_missing = true;
    }
  };
#define LOAD_REQUIRED(name) load(#name, &name, true);
#define LOAD_OPTIONAL(name) load(#name, &name, false);
  VULKAN_DEVICE_ENTRY_POINTS(LOAD_REQUIRED)
  VULKAN_DEVICE_ENTRY_POINTS_OPTIONAL(LOAD_OPTIONAL)
#undef LOAD_OPTIONAL
#undef LOAD_REQUIRED
  return !required_functions_missing;
}

void ClearEntryPoints()
{
#define CLEAR_ENTRY_POINT(name) name = nullptr;
  VULKAN_ENTRY_POINTS(CLEAR_ENTRY_POINT)
#undef CLEAR_ENTRY_POINT
}

void ReleaseVulkanLibrary()
{
  ClearEntryPoints();
  s_state.module.Close();
}

bool IsVulkanLibraryLoaded()
{
  return s_state.module.IsOpen();
}

void SetVulkanLibraryNames(std::vector<std::string> names)
{
  s_state.names = std::move(names);
}

} // namespace Vulkan
