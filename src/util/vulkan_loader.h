// The Vulkan loader, opened at run time: one process-wide function pointer per Vulkan command the back end
// calls, fetched in three stages (the module's own commands, the instance's, the device's). The pointers
// live in namespace Vulkan, so they never stand in for the loader's exported functions of the same names.
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

// Xlib's own declarations of the types the Xlib surface commands name, without Xlib's macros.
typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;
typedef unsigned long VisualID;
#include <vulkan/vulkan_xlib.h>

// VK_EXT_full_screen_exclusive's header needs Windows' own; its two device commands name only Vulkan types.
typedef VkResult(VKAPI_PTR* PFN_vkAcquireFullScreenExclusiveModeEXT)(VkDevice device, VkSwapchainKHR swapchain);
typedef VkResult(VKAPI_PTR* PFN_vkReleaseFullScreenExclusiveModeEXT)(VkDevice device, VkSwapchainKHR swapchain);

// VK_KHR_dynamic_rendering_local_read is newer than Debian's Vulkan headers: the layout and the record of
// colour attachment locations that pipelines reading their own target use.
constexpr VkImageLayout VK_IMAGE_LAYOUT_RENDERING_LOCAL_READ_VORLAX = static_cast<VkImageLayout>(1000232000);
constexpr VkStructureType VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_LOCATION_INFO_VORLAX =
  static_cast<VkStructureType>(1000232001);
struct VkRenderingAttachmentLocationInfoVorlax
{
  VkStructureType sType;
  const void* pNext;
  uint32_t colorAttachmentCount;
  const uint32_t* pColorAttachmentLocations;
};

#include <string>
#include <vector>

class Error;

// Fetched from the loader module itself; all required.
#define VULKAN_MODULE_ENTRY_POINTS(X)                                                                                  \
  X(vkCreateInstance)                                                                                                  \
  X(vkGetInstanceProcAddr)                                                                                             \
  X(vkEnumerateInstanceExtensionProperties)                                                                            \
  X(vkEnumerateInstanceLayerProperties)                                                                                \
  X(vkEnumerateInstanceVersion)                                                                                        \
  X(vkDestroyInstance)

// Fetched with vkGetInstanceProcAddr; all required.
#define VULKAN_INSTANCE_ENTRY_POINTS(X)                                                                                \
  X(vkGetDeviceProcAddr)                                                                                               \
  X(vkEnumeratePhysicalDevices)                                                                                        \
  X(vkGetPhysicalDeviceFeatures)                                                                                       \
  X(vkGetPhysicalDeviceFormatProperties)                                                                               \
  X(vkGetPhysicalDeviceImageFormatProperties)                                                                          \
  X(vkGetPhysicalDeviceProperties)                                                                                     \
  X(vkGetPhysicalDeviceQueueFamilyProperties)                                                                          \
  X(vkGetPhysicalDeviceMemoryProperties)                                                                               \
  X(vkCreateDevice)                                                                                                    \
  X(vkEnumerateDeviceExtensionProperties)                                                                              \
  X(vkEnumerateDeviceLayerProperties)                                                                                  \
  X(vkGetPhysicalDeviceSparseImageFormatProperties)

// Fetched with vkGetInstanceProcAddr by extension (surface, Xlib surface, debug utils, surface capabilities 2,
// display, physical device properties 2 and its 1.1 core form, calibrated timestamps); null when absent.
#define VULKAN_INSTANCE_ENTRY_POINTS_OPTIONAL(X)                                                                       \
  X(vkDestroySurfaceKHR)                                                                                               \
  X(vkGetPhysicalDeviceSurfaceSupportKHR)                                                                              \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)                                                                         \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR)                                                                              \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR)                                                                         \
  X(vkCreateXlibSurfaceKHR)                                                                                            \
  X(vkGetPhysicalDeviceXlibPresentationSupportKHR)                                                                     \
  X(vkCmdBeginDebugUtilsLabelEXT)                                                                                      \
  X(vkCmdEndDebugUtilsLabelEXT)                                                                                        \
  X(vkCmdInsertDebugUtilsLabelEXT)                                                                                     \
  X(vkCreateDebugUtilsMessengerEXT)                                                                                    \
  X(vkDestroyDebugUtilsMessengerEXT)                                                                                   \
  X(vkQueueBeginDebugUtilsLabelEXT)                                                                                    \
  X(vkQueueEndDebugUtilsLabelEXT)                                                                                      \
  X(vkQueueInsertDebugUtilsLabelEXT)                                                                                   \
  X(vkSetDebugUtilsObjectNameEXT)                                                                                      \
  X(vkSetDebugUtilsObjectTagEXT)                                                                                       \
  X(vkSubmitDebugUtilsMessageEXT)                                                                                      \
  X(vkGetPhysicalDeviceSurfaceCapabilities2KHR)                                                                        \
  X(vkGetPhysicalDeviceDisplayPropertiesKHR)                                                                           \
  X(vkGetPhysicalDeviceDisplayPlanePropertiesKHR)                                                                      \
  X(vkGetDisplayPlaneSupportedDisplaysKHR)                                                                             \
  X(vkGetDisplayModePropertiesKHR)                                                                                     \
  X(vkCreateDisplayModeKHR)                                                                                            \
  X(vkGetDisplayPlaneCapabilitiesKHR)                                                                                  \
  X(vkCreateDisplayPlaneSurfaceKHR)                                                                                    \
  X(vkGetPhysicalDeviceFeatures2KHR)                                                                                   \
  X(vkGetPhysicalDeviceProperties2KHR)                                                                                 \
  X(vkGetPhysicalDeviceMemoryProperties2KHR)                                                                           \
  X(vkGetPhysicalDeviceFeatures2)                                                                                      \
  X(vkGetPhysicalDeviceProperties2)                                                                                    \
  X(vkGetPhysicalDeviceMemoryProperties2)                                                                              \
  X(vkGetPhysicalDeviceCalibrateableTimeDomainsEXT)

// Every device-level command of Vulkan 1.0, in the API's order; all required.
#define VULKAN_DEVICE_ENTRY_POINTS(X)                                                                                  \
  X(vkDestroyDevice)                                                                                                   \
  X(vkGetDeviceQueue)                                                                                                  \
  X(vkQueueSubmit)                                                                                                     \
  X(vkQueueWaitIdle)                                                                                                   \
  X(vkDeviceWaitIdle)                                                                                                  \
  X(vkAllocateMemory)                                                                                                  \
  X(vkFreeMemory)                                                                                                      \
  X(vkMapMemory)                                                                                                       \
  X(vkUnmapMemory)                                                                                                     \
  X(vkFlushMappedMemoryRanges)                                                                                         \
  X(vkInvalidateMappedMemoryRanges)                                                                                    \
  X(vkGetDeviceMemoryCommitment)                                                                                       \
  X(vkBindBufferMemory)                                                                                                \
  X(vkBindImageMemory)                                                                                                 \
  X(vkGetBufferMemoryRequirements)                                                                                     \
  X(vkGetImageMemoryRequirements)                                                                                      \
  X(vkGetImageSparseMemoryRequirements)                                                                                \
  X(vkQueueBindSparse)                                                                                                 \
  X(vkCreateFence)                                                                                                     \
  X(vkDestroyFence)                                                                                                    \
  X(vkResetFences)                                                                                                     \
  X(vkGetFenceStatus)                                                                                                  \
  X(vkWaitForFences)                                                                                                   \
  X(vkCreateSemaphore)                                                                                                 \
  X(vkDestroySemaphore)                                                                                                \
  X(vkCreateEvent)                                                                                                     \
  X(vkDestroyEvent)                                                                                                    \
  X(vkGetEventStatus)                                                                                                  \
  X(vkSetEvent)                                                                                                        \
  X(vkResetEvent)                                                                                                      \
  X(vkCreateQueryPool)                                                                                                 \
  X(vkDestroyQueryPool)                                                                                                \
  X(vkGetQueryPoolResults)                                                                                             \
  X(vkCreateBuffer)                                                                                                    \
  X(vkDestroyBuffer)                                                                                                   \
  X(vkCreateBufferView)                                                                                                \
  X(vkDestroyBufferView)                                                                                               \
  X(vkCreateImage)                                                                                                     \
  X(vkDestroyImage)                                                                                                    \
  X(vkGetImageSubresourceLayout)                                                                                       \
  X(vkCreateImageView)                                                                                                 \
  X(vkDestroyImageView)                                                                                                \
  X(vkCreateShaderModule)                                                                                              \
  X(vkDestroyShaderModule)                                                                                             \
  X(vkCreatePipelineCache)                                                                                             \
  X(vkDestroyPipelineCache)                                                                                            \
  X(vkGetPipelineCacheData)                                                                                            \
  X(vkMergePipelineCaches)                                                                                             \
  X(vkCreateGraphicsPipelines)                                                                                         \
  X(vkCreateComputePipelines)                                                                                          \
  X(vkDestroyPipeline)                                                                                                 \
  X(vkCreatePipelineLayout)                                                                                            \
  X(vkDestroyPipelineLayout)                                                                                           \
  X(vkCreateSampler)                                                                                                   \
  X(vkDestroySampler)                                                                                                  \
  X(vkCreateDescriptorSetLayout)                                                                                       \
  X(vkDestroyDescriptorSetLayout)                                                                                      \
  X(vkCreateDescriptorPool)                                                                                            \
  X(vkDestroyDescriptorPool)                                                                                           \
  X(vkResetDescriptorPool)                                                                                             \
  X(vkAllocateDescriptorSets)                                                                                          \
  X(vkFreeDescriptorSets)                                                                                              \
  X(vkUpdateDescriptorSets)                                                                                            \
  X(vkCreateFramebuffer)                                                                                               \
  X(vkDestroyFramebuffer)                                                                                              \
  X(vkCreateRenderPass)                                                                                                \
  X(vkDestroyRenderPass)                                                                                               \
  X(vkGetRenderAreaGranularity)                                                                                        \
  X(vkCreateCommandPool)                                                                                               \
  X(vkDestroyCommandPool)                                                                                              \
  X(vkResetCommandPool)                                                                                                \
  X(vkAllocateCommandBuffers)                                                                                          \
  X(vkFreeCommandBuffers)                                                                                              \
  X(vkBeginCommandBuffer)                                                                                              \
  X(vkEndCommandBuffer)                                                                                                \
  X(vkResetCommandBuffer)                                                                                              \
  X(vkCmdBindPipeline)                                                                                                 \
  X(vkCmdSetViewport)                                                                                                  \
  X(vkCmdSetScissor)                                                                                                   \
  X(vkCmdSetLineWidth)                                                                                                 \
  X(vkCmdSetDepthBias)                                                                                                 \
  X(vkCmdSetBlendConstants)                                                                                            \
  X(vkCmdSetDepthBounds)                                                                                               \
  X(vkCmdSetStencilCompareMask)                                                                                        \
  X(vkCmdSetStencilWriteMask)                                                                                          \
  X(vkCmdSetStencilReference)                                                                                          \
  X(vkCmdBindDescriptorSets)                                                                                           \
  X(vkCmdBindIndexBuffer)                                                                                              \
  X(vkCmdBindVertexBuffers)                                                                                            \
  X(vkCmdDraw)                                                                                                         \
  X(vkCmdDrawIndexed)                                                                                                  \
  X(vkCmdDrawIndirect)                                                                                                 \
  X(vkCmdDrawIndexedIndirect)                                                                                          \
  X(vkCmdDispatch)                                                                                                     \
  X(vkCmdDispatchIndirect)                                                                                             \
  X(vkCmdCopyBuffer)                                                                                                   \
  X(vkCmdCopyImage)                                                                                                    \
  X(vkCmdBlitImage)                                                                                                    \
  X(vkCmdCopyBufferToImage)                                                                                            \
  X(vkCmdCopyImageToBuffer)                                                                                            \
  X(vkCmdUpdateBuffer)                                                                                                 \
  X(vkCmdFillBuffer)                                                                                                   \
  X(vkCmdClearColorImage)                                                                                              \
  X(vkCmdClearDepthStencilImage)                                                                                       \
  X(vkCmdClearAttachments)                                                                                             \
  X(vkCmdResolveImage)                                                                                                 \
  X(vkCmdSetEvent)                                                                                                     \
  X(vkCmdResetEvent)                                                                                                   \
  X(vkCmdWaitEvents)                                                                                                   \
  X(vkCmdPipelineBarrier)                                                                                              \
  X(vkCmdBeginQuery)                                                                                                   \
  X(vkCmdEndQuery)                                                                                                     \
  X(vkCmdResetQueryPool)                                                                                               \
  X(vkCmdWriteTimestamp)                                                                                               \
  X(vkCmdCopyQueryPoolResults)                                                                                         \
  X(vkCmdPushConstants)                                                                                                \
  X(vkCmdBeginRenderPass)                                                                                              \
  X(vkCmdNextSubpass)                                                                                                  \
  X(vkCmdEndRenderPass)                                                                                                \
  X(vkCmdExecuteCommands)

// By extension (swap chain, memory requirements 2 and bind memory 2, maintenance 4, full-screen exclusive,
// dynamic rendering, push descriptors, host memory import, swap chain maintenance 1); null when absent.
#define VULKAN_DEVICE_ENTRY_POINTS_OPTIONAL(X)                                                                         \
  X(vkCreateSwapchainKHR)                                                                                              \
  X(vkDestroySwapchainKHR)                                                                                             \
  X(vkGetSwapchainImagesKHR)                                                                                           \
  X(vkAcquireNextImageKHR)                                                                                             \
  X(vkQueuePresentKHR)                                                                                                 \
  X(vkGetBufferMemoryRequirements2)                                                                                    \
  X(vkGetImageMemoryRequirements2)                                                                                     \
  X(vkBindBufferMemory2)                                                                                               \
  X(vkBindImageMemory2)                                                                                                \
  X(vkGetDeviceBufferMemoryRequirements)                                                                               \
  X(vkGetDeviceImageMemoryRequirements)                                                                                \
  X(vkAcquireFullScreenExclusiveModeEXT)                                                                               \
  X(vkReleaseFullScreenExclusiveModeEXT)                                                                               \
  X(vkCmdBeginRenderingKHR)                                                                                            \
  X(vkCmdEndRenderingKHR)                                                                                              \
  X(vkCmdPushDescriptorSetKHR)                                                                                         \
  X(vkGetMemoryHostPointerPropertiesEXT)                                                                               \
  X(vkReleaseSwapchainImagesEXT)

#define VULKAN_ENTRY_POINTS(X)                                                                                         \
  VULKAN_MODULE_ENTRY_POINTS(X)                                                                                        \
  VULKAN_INSTANCE_ENTRY_POINTS(X)                                                                                      \
  VULKAN_INSTANCE_ENTRY_POINTS_OPTIONAL(X)                                                                             \
  VULKAN_DEVICE_ENTRY_POINTS(X)                                                                                        \
  VULKAN_DEVICE_ENTRY_POINTS_OPTIONAL(X)

namespace Vulkan {

#define VULKAN_DECLARE_ENTRY_POINT(name) extern PFN_##name name;
VULKAN_ENTRY_POINTS(VULKAN_DECLARE_ENTRY_POINT)
#undef VULKAN_DECLARE_ENTRY_POINT

// Opens the loader module and fetches its commands. A module that lacks one of them is closed again.
bool LoadVulkanLibrary(Error* error);
// For an instance just created with vkCreateInstance, and a device just created with vkCreateDevice. A
// missing required command fails the stage after every missing one was logged; the caller releases the library.
bool LoadInstanceEntryPoints(VkInstance instance);
bool LoadDeviceEntryPoints(VkDevice device);
void ClearEntryPoints();
// Clears the pointers and closes the module.
void ReleaseVulkanLibrary();
bool IsVulkanLibraryLoaded();

// The module's file names, tried in order ("libvulkan.so.1", then "libvulkan.so").
void SetVulkanLibraryNames(std::vector<std::string> names);
const std::vector<std::string>& GetDefaultVulkanLibraryNames();

} // namespace Vulkan
