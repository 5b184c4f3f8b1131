// The Vulkan graphics device: instance, adapters, logical device and its capabilities, memory and pools.
// Frames, stream buffers, textures, samplers, pipelines and the swap chain come in their own files.
#pragma once

#include "util/gpu_device.h"
#include "util/vulkan_allocator.h"
#include "util/vulkan_loader.h"

#include "common/types.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Error;

namespace Vulkan {

const char* ResultName(VkResult result);
// "{prefix} (0x{result:08X}: {name})", as a log line under `function_name` or as the error's text.
void LogResultError(const char* function_name, std::string_view prefix, VkResult result);
void SetResultError(Error* error, std::string_view prefix, VkResult result);

// The highest sample count every one of the masks allows (1 when none).
u32 GetMaxSampleCount(VkSampleCountFlags color_attachments, VkSampleCountFlags depth_attachments,
                      VkSampleCountFlags rgba8_images, VkSampleCountFlags d32f_images);
// The instance version requested for a supported one: at most 1.1.0.
u32 GetRequestedInstanceVersion(u32 supported_version);
// "{name}", or "{name} ({n})" with the first n from 2 not already in `taken`.
std::string MakeUniqueAdapterName(std::string_view name, const std::vector<std::string>& taken);
// The heap limits of a debug device: every heap below 512 MiB behind a device-local, host-visible memory
// type is limited to 0 bytes (logged), the others unlimited. False when no heap was limited.
bool GetDebugDeviceHeapLimits(const VkPhysicalDeviceMemoryProperties& properties,
                              std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS>* limits);

} // namespace Vulkan

class VulkanDevice : public GPUDevice
{
public:
  struct OptionalExtensions
  {
    bool vk_ext_external_memory_host : 1;
    bool vk_ext_fragment_shader_interlock : 1;
    bool vk_ext_full_screen_exclusive : 1;
    bool vk_ext_memory_budget : 1;
    bool vk_ext_rasterization_order_attachment_access : 1;
    bool vk_ext_swapchain_maintenance1 : 1;
    bool vk_khr_get_memory_requirements2 : 1;
    bool vk_khr_bind_memory2 : 1;
    bool vk_khr_get_physical_device_properties2 : 1;
    bool vk_khr_dedicated_allocation : 1;
    bool vk_khr_driver_properties : 1;
    bool vk_khr_dynamic_rendering : 1;
    bool vk_khr_dynamic_rendering_local_read : 1;
    bool vk_khr_maintenance4 : 1;
    bool vk_khr_maintenance5 : 1;
    bool vk_khr_push_descriptor : 1;
    bool vk_khr_shader_non_semantic_info : 1;
  };
  static_assert(sizeof(OptionalExtensions) == 3);

  using GPUList = std::vector<std::pair<VkPhysicalDevice, AdapterInfo>>;

  static constexpr u32 NUM_TIMESTAMP_QUERIES = 12;

  // Indexed by GPUTexture::Format.
  static const std::array<VkFormat, static_cast<size_t>(GPUTexture::Format::MaxCount)> s_format_mapping;
  static GPUTexture::Format FormatFromVkFormat(VkFormat format);

  // Serialises device creation and destruction with the adapter list.
  static std::mutex s_vulkan_mutex;

  VulkanDevice();
  ~VulkanDevice() override;

  static VkInstance CreateVulkanInstance(const WindowInfo& wi, OptionalExtensions* oe, bool enable_debug_utils,
                                         bool enable_validation_layer);
  static GPUList EnumerateGPUs(VkInstance instance);
  static GPUList EnumerateGPUs();
  static AdapterInfoList GetAdapterList();

  // The mobile and AMD driver rules of the extension selection: flags of extensions those drivers get wrong go.
  static void ApplyDriverRules(u32 vendor_id, VkDriverId driver_id, OptionalExtensions* oe);

  static VKAPI_ATTR VkBool32 VKAPI_CALL DebugMessengerCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                               VkDebugUtilsMessageTypeFlagsEXT message_type,
                                                               const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                               void* user_data);

  VkInstance GetVulkanInstance() const { return m_instance; }
  VkPhysicalDevice GetVulkanPhysicalDevice() const { return m_physical_device; }
  VkDevice GetVulkanDevice() const { return m_device; }
  VulkanAllocator* GetAllocator() const { return m_allocator.get(); }
  const OptionalExtensions& GetOptionalExtensions() const { return m_optional_extensions; }
  const VkPhysicalDeviceProperties& GetDeviceProperties() const { return m_device_properties; }
  const VkPhysicalDeviceDriverProperties& GetDeviceDriverProperties() const { return m_device_driver_properties; }
  u32 GetGraphicsQueueFamilyIndex() const { return m_graphics_queue_family_index; }
  VkQueue GetGraphicsQueue() const { return m_graphics_queue; }
  VkDescriptorPool GetGlobalDescriptorPool() const { return m_global_descriptor_pool; }
  VkQueryPool GetTimestampQueryPool() const { return m_timestamp_query_pool; }
  bool HasDebugMessenger() const { return m_debug_messenger != VK_NULL_HANDLE; }

  // --- GPUDevice ---
  RenderAPI GetRenderAPI() const override;
  bool HasSurface() const override;
  void DestroySurface() override;
  bool UpdateWindow() override;
  bool SupportsExclusiveFullscreen() const override;
  void ResizeWindow(u32 new_window_width, u32 new_window_height, float new_window_scale) override;
  std::string GetDriverInfo() const override;
  void FlushCommands() override;

  std::unique_ptr<GPUTexture> CreateTexture(u32 width, u32 height, u32 layers, u32 levels, u32 samples,
                                            GPUTexture::Type type, GPUTexture::Format format,
                                            const void* data = nullptr, u32 data_stride = 0) override;
  std::unique_ptr<GPUSampler> CreateSampler(const GPUSampler::Config& config) override;
  std::unique_ptr<GPUTextureBuffer> CreateTextureBuffer(GPUTextureBuffer::Format format, u32 size_in_elements) override;
  std::unique_ptr<GPUDownloadTexture> CreateDownloadTexture(u32 width, u32 height, GPUTexture::Format format,
                                                            void* memory, size_t memory_size,
                                                            u32 memory_stride) override;
  std::unique_ptr<GPUDownloadTexture> CreateDownloadTexture(u32 width, u32 height, GPUTexture::Format format) override;
  void CopyTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32 dst_layer, u32 dst_level, GPUTexture* src,
                         u32 src_x, u32 src_y, u32 src_layer, u32 src_level, u32 width, u32 height) override;
  void ResolveTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32 dst_layer, u32 dst_level, GPUTexture* src,
                            u32 src_x, u32 src_y, u32 width, u32 height) override;

  std::unique_ptr<GPUPipeline> CreatePipeline(const GPUPipeline::GraphicsConfig& config, Error* error) override;

  void MapVertexBuffer(u32 vertex_size, u32 vertex_count, void** map_ptr, u32* map_space,
                       u32* map_base_vertex) override;
  void UnmapVertexBuffer(u32 vertex_size, u32 vertex_count) override;
  void MapIndexBuffer(u32 index_count, u16** map_ptr, u32* map_space, u32* map_base_index) override;
  void UnmapIndexBuffer(u32 used_index_count) override;
  void PushUniformBuffer(const void* data, u32 data_size) override;
  void* MapUniformBuffer(u32 size) override;
  void UnmapUniformBuffer(u32 size) override;
  void SetRenderTargets(GPUTexture* const* rts, u32 num_rts, GPUTexture* ds,
                        GPUPipeline::RenderPassFlag flags = GPUPipeline::NoRenderPassFlags) override;
  void SetPipeline(GPUPipeline* pipeline) override;
  void SetTextureSampler(u32 slot, GPUTexture* texture, GPUSampler* sampler) override;
  void SetTextureBuffer(u32 slot, GPUTextureBuffer* buffer) override;
  void SetViewport(s32 left, s32 top, s32 right, s32 bottom) override;
  void SetScissor(s32 left, s32 top, s32 right, s32 bottom) override;
  void Draw(u32 vertex_count, u32 base_vertex) override;
  void DrawIndexed(u32 index_count, u32 base_index, u32 base_vertex) override;
  void DrawIndexedWithBarrier(u32 index_count, u32 base_index, u32 base_vertex, DrawBarrier type) override;

  bool BeginPresent(bool skip_present, u32 clear_color) override;
  void EndPresent(bool explicit_present) override;
  void SubmitPresent() override;
  void SetVSyncMode(GPUVSyncMode mode, bool allow_present_throttle) override;
  bool SupportsTextureFormat(GPUTexture::Format format) const override;

protected:
  bool CreateDevice(std::string_view adapter, bool threaded_presentation,
                    std::optional<bool> exclusive_fullscreen_control, FeatureMask disabled_features,
                    Error* error) override;
  void DestroyDevice() override;

  std::unique_ptr<GPUShader> CreateShaderFromBinary(GPUShaderStage stage, std::span<const u8> data,
                                                    Error* error) override;
  std::unique_ptr<GPUShader> CreateShaderFromSource(GPUShaderStage stage, GPUShaderLanguage language,
                                                    std::string_view source, const char* entry_point,
                                                    DynamicHeapArray<u8>* out_binary, Error* error) override;

private:
  bool CreateDeviceLocked(std::string_view adapter, bool threaded_presentation,
                          std::optional<bool> exclusive_fullscreen_control, FeatureMask disabled_features,
                          Error* error);
  void EnableDebugUtils();
  bool CreateVulkanSurface();
  bool SelectQueueFamilies(Error* error);
  bool SelectDeviceExtensions(std::vector<const char*>* extension_list, bool enable_surface, Error* error);
  bool CreateLogicalDevice(const std::vector<const char*>& extensions, const VkPhysicalDeviceFeatures& enabled_features,
                           bool enable_debug, Error* error);
  void ReadDriverProperties();
  void ProcessDeviceExtensions();
  void SetFeatures(FeatureMask disabled_features, const VkPhysicalDeviceFeatures& vk_features);
  bool CreateAllocator();
  bool CreatePersistentDescriptorPool();

  // Filled by their own files as the back end grows; until then they succeed with nothing made.
  bool CreateCommandBuffers();
  void DestroyCommandBuffers();
  bool CreatePipelineLayouts();
  void DestroyPipelineLayouts();
  bool CreateNullTexture();
  bool CreateBuffers();
  void DestroyBuffers();
  bool CreatePersistentDescriptorSets();
  void DestroyPersistentDescriptorSets();
  void StartPresentThread();
  void StopPresentThread();

  VkInstance m_instance = VK_NULL_HANDLE;
  VkPhysicalDevice m_physical_device = VK_NULL_HANDLE;
  VkDevice m_device = VK_NULL_HANDLE;
  VkSurfaceKHR m_surface = VK_NULL_HANDLE;
  std::unique_ptr<VulkanAllocator> m_allocator;

  VkDescriptorPool m_global_descriptor_pool = VK_NULL_HANDLE;
  VkQueue m_graphics_queue = VK_NULL_HANDLE;
  VkQueue m_present_queue = VK_NULL_HANDLE;
  u32 m_graphics_queue_family_index = 0;
  u32 m_present_queue_family_index = 0;
  VkQueryPool m_timestamp_query_pool = VK_NULL_HANDLE;

  VkDebugUtilsMessengerEXT m_debug_messenger = VK_NULL_HANDLE;

  std::vector<VkQueueFamilyProperties> m_queue_family_properties;
  VkPhysicalDeviceProperties m_device_properties = {};
  VkPhysicalDeviceDriverProperties m_device_driver_properties = {};
  OptionalExtensions m_optional_extensions = {};
  std::optional<bool> m_exclusive_fullscreen_control;
  bool m_library_loaded = false;
};
