// The Vulkan graphics device: instance, adapters, logical device and its capabilities, memory and pools.
// Frames, stream buffers, textures, samplers, pipelines and the swap chain come in their own files.
#pragma once

#include "util/gpu_device.h"
#include "util/vulkan_allocator.h"
#include "util/vulkan_loader.h"
#include "util/vulkan_stream_buffer.h"

#include "common/types.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class Error;
class VulkanPipeline;
class VulkanSwapChain;
class VulkanTexture;
class VulkanTextureBuffer;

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

class VulkanDevice : public GPUDevice, public StreamBufferRing::Fences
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
  static constexpr u32 NUM_COMMAND_BUFFERS = 3;

  static constexpr u32 VERTEX_BUFFER_SIZE = 32 * 1024 * 1024;
  static constexpr u32 INDEX_BUFFER_SIZE = 16 * 1024 * 1024;
  static constexpr u32 UNIFORM_BUFFER_SIZE = 8 * 1024 * 1024;
  static constexpr u32 TEXTURE_BUFFER_SIZE = 64 * 1024 * 1024;
  // The window of the uniform descriptor past the offset of a draw's uniforms.
  static constexpr u32 UNIFORM_BUFFER_WINDOW = 1024;

  enum DirtyFlags : u32
  {
    DIRTY_FLAG_INITIAL = (1 << 0), // vertex and index buffers, viewport and scissor
    DIRTY_FLAG_PIPELINE_LAYOUT = (1 << 1),
    DIRTY_FLAG_DYNAMIC_OFFSETS = (1 << 2),
    DIRTY_FLAG_TEXTURES_OR_SAMPLERS = (1 << 3),
    DIRTY_FLAG_INPUT_ATTACHMENT = (1 << 4),
    ALL_DIRTY_STATE = 0x1F,
  };

  struct FrameResources
  {
    VkCommandPool command_pool = VK_NULL_HANDLE;
    std::array<VkCommandBuffer, 2> command_buffers = {}; // init buffer, draw buffer
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    u64 fence_counter = 0;
    bool init_buffer_used = false;
    bool timestamp_written = false;
    bool submitted = false; // reached the queue: its fence will be signalled

  };

  struct Rect
  {
    s32 left, top, right, bottom;
  };

  // The render-pass cache's key: per attachment the format (bits 0-4), load op (5-6) and store op (7); byte 5 the
  // stencil load (0-1) and store (2) ops and the feedback-loop (3) and sampled-depth (4) flags; byte 6 the samples.
  struct RenderPassCacheKey
  {
    static constexpr u32 MAX_COLOR_ATTACHMENTS = 4;

    std::array<u8, MAX_COLOR_ATTACHMENTS> color;
    u8 depth;
    u8 stencil_and_flags;
    u8 samples;

    static constexpr u8 MakeAttachment(GPUTexture::Format format, VkAttachmentLoadOp load_op,
                                       VkAttachmentStoreOp store_op)
    {
      return static_cast<u8>(static_cast<u32>(format) | (static_cast<u32>(load_op) << 5) |
                             (static_cast<u32>(store_op) << 7));
    }
    static constexpr GPUTexture::Format GetFormat(u8 attachment)
    {
      return static_cast<GPUTexture::Format>(attachment & 0x1F);
    }
    static constexpr VkAttachmentLoadOp GetLoadOp(u8 attachment)
    {
      return static_cast<VkAttachmentLoadOp>((attachment >> 5) & 3);
    }
    static constexpr VkAttachmentStoreOp GetStoreOp(u8 attachment)
    {
      return static_cast<VkAttachmentStoreOp>(attachment >> 7);
    }

    VkAttachmentLoadOp stencil_load_op() const { return static_cast<VkAttachmentLoadOp>(stencil_and_flags & 3); }
    VkAttachmentStoreOp stencil_store_op() const
    {
      return static_cast<VkAttachmentStoreOp>((stencil_and_flags >> 2) & 1);
    }
    bool color_feedback_loop() const { return (stencil_and_flags >> 3) & 1; }
    bool depth_target_sampled() const { return (stencil_and_flags >> 4) & 1; }

    bool operator==(const RenderPassCacheKey& rhs) const = default;
  };
  static_assert(sizeof(RenderPassCacheKey) == 7);
  struct RenderPassCacheKeyHash
  {
    size_t operator()(const RenderPassCacheKey& key) const;
  };

  static constexpr u32 NUM_PIPELINE_LAYOUT_TYPES = 3;
  static constexpr u32 NUM_PIPELINE_LAYOUTS_PER_TYPE = 5;
  static constexpr u32 PUSH_CONSTANT_SIZE = 128;
  static constexpr u32 MAX_TEXTURE_SAMPLERS = 8;

  // The render-pass kind of a pipeline or of the bound targets: 2 for images, 1 for feedback loops, else 0.
  static u32 GetPipelineLayoutType(u8 render_pass_flags);
  static constexpr u32 GetPipelineLayoutIndex(u32 type, GPUPipeline::Layout layout)
  {
    return type * NUM_PIPELINE_LAYOUTS_PER_TYPE + static_cast<u32>(layout);
  }
  // The load operation of a target in this state: load, clear or don't care.
  static VkAttachmentLoadOp GetLoadOpForState(GPUTexture::State state);

  // The framebuffer cache's key: the targets by address, their count and the render-pass flags.
  struct FramebufferCacheKey
  {
    std::array<const GPUTexture*, 4> render_targets;
    const GPUTexture* depth_target;
    u32 num_render_targets;
    u32 render_pass_flags;

    bool operator==(const FramebufferCacheKey& rhs) const = default;
  };
  static_assert(sizeof(FramebufferCacheKey) == 48);
  struct FramebufferCacheKeyHash
  {
    size_t operator()(const FramebufferCacheKey& key) const;
  };

  // The largest uniform block one draw reads: the window of the uniform descriptor.
  static constexpr u32 MAX_UNIFORM_BLOCK_SIZE = UNIFORM_BUFFER_WINDOW;

  // What m_current_render_pass holds while a dynamic-rendering scope is open.
  static VkRenderPass DynamicRenderingMarker() { return reinterpret_cast<VkRenderPass>(~uintptr_t(0)); }
  // The keys of the three GetRenderPass forms; the target form reads formats, states and samples.
  static RenderPassCacheKey MakeRenderPassKey(const GPUPipeline::GraphicsConfig& config);
  static RenderPassCacheKey MakeRenderPassKey(const GPUTexture* const* rts, u32 num_rts, const GPUTexture* ds,
                                              u8 render_pass_flags);
  static RenderPassCacheKey MakeRenderPassKey(GPUTexture::Format format, VkAttachmentLoadOp load_op);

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
  u32 GetPresentQueueFamilyIndex() const { return m_present_queue_family_index; }
  VkQueue GetGraphicsQueue() const { return m_graphics_queue; }
  VkDescriptorPool GetGlobalDescriptorPool() const { return m_global_descriptor_pool; }
  VkQueryPool GetTimestampQueryPool() const { return m_timestamp_query_pool; }
  bool HasDebugMessenger() const { return m_debug_messenger != VK_NULL_HANDLE; }

  // --- Swap chain ---
  // A surface on the window, made on the device's instance; null when it cannot be made (logged).
  VkSurfaceKHR CreateVulkanSurface(const WindowInfo& wi);
  VulkanSwapChain* GetSwapChain() const { return m_swap_chain.get(); }

  // --- Frames in flight ---
  VkCommandBuffer GetCurrentCommandBuffer() const { return m_current_command_buffer; }
  // The current frame's init buffer, begun on first use: uploads and layout changes run before its drawing.
  VkCommandBuffer GetCurrentInitCommandBuffer();
  u32 GetCurrentFrame() const { return m_current_frame; }
  const FrameResources& GetFrameResources(u32 index) const { return m_frame_resources[index]; }
  u64 GetCurrentFenceCounter() const final { return m_frame_resources[m_current_frame].fence_counter; }
  u64 GetCompletedFenceCounter() const final { return m_completed_fence_counter; }
  void WaitForFenceCounter(u64 fence_counter) final;
  bool IsDeviceLost() const { return m_device_was_lost; }
  u32 GetDirtyFlags() const { return m_dirty_flags; }

  void WaitForCommandBufferCompletion(u32 index);
  void WaitForGPUIdle();
  // Ends the frame being recorded without presenting it and starts the next; waits for it when asked.
  void SubmitCommandBuffer(bool wait_for_completion, std::string_view reason);
  void SubmitAndRestartRenderPass(std::string_view reason);

  // --- Stream buffers ---
  VulkanStreamBuffer& GetTextureUploadBuffer() { return m_texture_upload_buffer; }
  u32 GetUniformBufferPosition() const { return m_uniform_buffer_position; }
  // Caller memory as a buffer the device can copy into: the memory, the buffer and the data's offset in it.
  bool TryImportHostMemory(void* data, size_t data_size, VkBufferUsageFlags usage, VkDeviceMemory* out_memory,
                           VkBuffer* out_buffer, VkDeviceSize* out_offset);

  // --- Layouts, persistent sets, pipeline cache and render passes ---
  VkPipelineLayout GetPipelineLayout(GPUPipeline::Layout layout, u8 render_pass_flags) const;
  VkPipelineLayout GetPipelineLayoutByIndex(u32 index) const { return m_pipeline_layouts[index]; }
  VkDescriptorSetLayout GetUBODescriptorSetLayout() const { return m_ubo_ds_layout; }
  VkDescriptorSetLayout GetMultiTextureDescriptorSetLayout() const { return m_multi_texture_ds_layout; }
  VkDescriptorSetLayout GetFeedbackLoopDescriptorSetLayout() const { return m_feedback_loop_ds_layout; }
  VkDescriptorSetLayout GetROVDescriptorSetLayout() const { return m_rov_ds_layout; }
  VkDescriptorSet GetUBODescriptorSet() const { return m_ubo_descriptor_set; }
  VulkanTexture* GetNullTexture() const { return m_null_texture.get(); }
  VkSampler GetCurrentSampler(u32 slot) const { return m_current_samplers[slot]; }
  VkPipelineCache GetVkPipelineCache() const { return m_pipeline_cache; }
  // Classic render passes: always without dynamic rendering, and for feedback loops without local read.
  bool UsesClassicRenderPass(bool color_feedback_loop) const;
  VkRenderPass GetRenderPass(const GPUPipeline::GraphicsConfig& config);
  VkRenderPass GetRenderPass(VulkanTexture* const* rts, u32 num_rts, VulkanTexture* ds, u8 render_pass_flags);
  VkRenderPass GetRenderPass(GPUTexture::Format format, VkAttachmentLoadOp load_op);
  size_t GetRenderPassCacheSize() const { return m_render_pass_cache.size(); }
  size_t GetFramebufferCacheSize() const { return m_framebuffer_cache.size(); }
  VkRenderPass GetCurrentRenderPass() const { return m_current_render_pass; }
  VkFramebuffer GetCurrentFramebuffer() const { return m_current_framebuffer; }
  u32 GetNumCurrentRenderTargets() const { return m_num_current_render_targets; }
  VulkanTexture* GetCurrentRenderTarget(u32 index) const { return m_current_render_targets[index]; }
  VulkanTexture* GetCurrentDepthTarget() const { return m_current_depth_target; }

  bool ReadPipelineCache(std::optional<DynamicHeapArray<u8>> data) override;
  bool GetPipelineCacheData(DynamicHeapArray<u8>* data) override;

  // --- Textures and samplers ---
  VkDescriptorSetLayout GetSingleTextureDescriptorSetLayout() const { return m_single_texture_ds_layout; }
  VkDescriptorSetLayout GetSingleTextureBufferDescriptorSetLayout() const { return m_single_texture_buffer_ds_layout; }
  // The cached sampler of a configuration, made on first request; null when it cannot be made.
  VkSampler GetSampler(const GPUSampler::Config& config);
  void DestroySamplers();
  size_t GetSamplerCacheSize() const { return m_sampler_map.size(); }
  // Takes a texture out of every binding and target slot before it goes.
  void UnbindTexture(VulkanTexture* texture);
  void EndRenderPass();

  // --- Deferred destruction: released once the command buffer being recorded has completed ---
  void DeferBufferDestruction(VkBuffer buffer, VulkanAllocator::Allocation* allocation);
  void DeferBufferDestruction(VkBuffer buffer, VkDeviceMemory memory);
  void DeferFramebufferDestruction(VkFramebuffer framebuffer);
  void DeferImageDestruction(VkImage image, VulkanAllocator::Allocation* allocation);
  void DeferImageViewDestruction(VkImageView view);
  void DeferPipelineDestruction(VkPipeline pipeline);
  void DeferBufferViewDestruction(VkBufferView view);
  void DeferPersistentDescriptorSetDestruction(VkDescriptorSet set);
  size_t GetPendingDestructionCount() const { return m_cleanup_objects.size(); }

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

  void MapVertexBufferSlow(u32 vertex_size, u32 vertex_count, void** map_ptr, u32* map_space,
                           u32* map_base_vertex) override;
  void UnmapVertexBufferSlow(u32 vertex_size, u32 vertex_count) override;
  // Takes what was written through the vertex window into the vertex stream buffer.
  void CommitVertexWindow();
  void CloseVertexWindow();
  void MapIndexBuffer(u32 index_count, u16** map_ptr, u32* map_space, u32* map_base_index) override;
  void UnmapIndexBuffer(u32 used_index_count) override;
  void PushUniformBuffer(const void* data, u32 data_size) override;
  void* MapUniformBuffer(u32 size) override;
  void UnmapUniformBuffer(u32 size) override;
  void SetRenderTargets(GPUTexture* const* rts, u32 num_rts, GPUTexture* ds,
                        GPUPipeline::RenderPassFlag flags = GPUPipeline::NoRenderPassFlags) override;
  void ClearRenderTarget(GPUTexture* t, u32 c) override;
  void ClearDepth(GPUTexture* t, float d) override;
  void InvalidateRenderTarget(GPUTexture* t) override;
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
  bool SetGPUTimingEnabled(bool enabled) override;
  float GetAndResetAccumulatedGPUTime() override;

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

  // Called once the device's extensions, features and properties are known, before anything is made from them:
  // a test device fakes other drivers here.
  virtual void AdjustCapabilities(OptionalExtensions*, Features*, VkPhysicalDeviceProperties*) {}

  // The frame ring, reachable by the tests' device as well.
  void BeginCommandBuffer(u32 index);
  void MoveToNextCommandBuffer();
  void EndAndSubmitCommandBuffer(VulkanSwapChain* swap_chain, bool explicit_present, bool submit_on_thread);
  void InvalidateCachedState();
  void StartPresentThread();
  void StopPresentThread();
  bool IsPresentThreadRunning() const { return m_present_thread.joinable(); }

private:
  struct QueuedPresent
  {
    VulkanSwapChain* swap_chain;
    u32 command_buffer_index;
  };

  void DoSubmitCommandBuffer(u32 index, VulkanSwapChain* swap_chain);
  void DoPresent(VulkanSwapChain* swap_chain);
  void PresentThread();
  void ReadTimestamps(u64 completed_counter);
  void BeginRenderPass();
  // Vertex and index buffers, the current pipeline, viewport and scissor: the base state of a command buffer.
  void BindInitialState();
  bool HasRenderDestination() const;
  // Begins the pass when none is open and binds what changed; false when there is nowhere to draw.
  bool PreDraw();
  bool UpdateDescriptorSets(u32 dirty);
  void RecordFeedbackLoopBarrier();
  void SetInitialRenderTargets(u8 flags);
  VkRenderPass GetFramebufferRenderPass() const;
  VkPipelineLayout GetCurrentVkPipelineLayout() const;
  template<typename T>
  void DeferDestruction(T&& function);

  bool CreateDeviceLocked(std::string_view adapter, bool threaded_presentation,
                          std::optional<bool> exclusive_fullscreen_control, FeatureMask disabled_features,
                          Error* error);
  void EnableDebugUtils();
  bool CreateVulkanSurface();
  bool CreateSwapChainForDevice(Error* error);
  // BeginPresent's acquisition with its rebuilds; false when the frame cannot be shown.
  bool PrepareSwapChainImage(VulkanSwapChain* swap_chain);
  void BeginSwapChainRendering(u32 clear_color);
  void BeginSwapChainPass(VkCommandBuffer cmdbuf, VkAttachmentLoadOp load_op, const VkClearValue* clear);
  void TransitionSampledTextures(VkCommandBuffer cmdbuf);
  void RenderBlankFrame();
  void ResizeSwapChainAndLog(u32 width, u32 height, float scale);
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
  void DestroyNullTexture();
  bool CreateBuffers();
  void DestroyBuffers();
  // A map that did not fit at the write head: the full reservation, then a submission and one retry; panics
  // with `panic_message` when even that fails.
  [[gnu::noinline]] void ReserveStreamSpace(VulkanStreamBuffer& buffer, u32 size, u32 alignment,
                                            std::string_view reason, const char* panic_message);
  bool CreatePersistentDescriptorSets();
  void DestroyPersistentDescriptorSets();
  bool ValidatePipelineCacheHeader(const DynamicHeapArray<u8>& data) const;
  VkRenderPass GetRenderPass(const RenderPassCacheKey& key);
  VkRenderPass CreateCachedRenderPass(const RenderPassCacheKey& key);
  void DestroyRenderPassCache();
  void DestroyFramebufferCache();

  VkInstance m_instance = VK_NULL_HANDLE;
  VkPhysicalDevice m_physical_device = VK_NULL_HANDLE;
  VkDevice m_device = VK_NULL_HANDLE;
  VkSurfaceKHR m_surface = VK_NULL_HANDLE;
  std::unique_ptr<VulkanSwapChain> m_swap_chain;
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

  std::array<FrameResources, NUM_COMMAND_BUFFERS> m_frame_resources;
  VkCommandBuffer m_current_command_buffer = VK_NULL_HANDLE;
  std::deque<std::pair<u64, std::function<void()>>> m_cleanup_objects;
  u64 m_next_fence_counter = 1;
  u64 m_completed_fence_counter = 0;
  u32 m_current_frame = 0;
  bool m_device_was_lost = false;
  bool m_device_lost_reported = false;
  float m_accumulated_gpu_time = 0.0f;

  std::mutex m_present_mutex;
  std::condition_variable m_present_queued_cv;
  std::condition_variable m_present_done_cv;
  std::atomic_bool m_present_done{true};
  std::thread m_present_thread;
  std::atomic_bool m_present_thread_done{false};
  QueuedPresent m_queued_present = {nullptr, 0xFFFFFFFFu};

  VulkanStreamBuffer m_vertex_buffer;
  VulkanStreamBuffer m_index_buffer;
  VulkanStreamBuffer m_uniform_buffer;
  VulkanStreamBuffer m_texture_upload_buffer;
  u32 m_uniform_buffer_position = 0;

  VkDescriptorSetLayout m_ubo_ds_layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_single_texture_ds_layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_single_texture_buffer_ds_layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_multi_texture_ds_layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_feedback_loop_ds_layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_rov_ds_layout = VK_NULL_HANDLE;
  std::array<VkPipelineLayout, NUM_PIPELINE_LAYOUT_TYPES * NUM_PIPELINE_LAYOUTS_PER_TYPE> m_pipeline_layouts = {};
  VkDescriptorSet m_ubo_descriptor_set = VK_NULL_HANDLE;
  std::unique_ptr<VulkanTexture> m_null_texture;
  std::array<VkSampler, MAX_TEXTURE_SAMPLERS> m_current_samplers = {};
  VkPipelineCache m_pipeline_cache = VK_NULL_HANDLE;
  std::unordered_map<RenderPassCacheKey, VkRenderPass, RenderPassCacheKeyHash> m_render_pass_cache;
  std::unordered_map<u64, VkSampler> m_sampler_map;

  u32 m_dirty_flags = ALL_DIRTY_STATE;
  VkRenderPass m_current_render_pass = VK_NULL_HANDLE;
  VulkanPipeline* m_current_pipeline = nullptr;
  GPUPipeline::Layout m_current_pipeline_layout = GPUPipeline::Layout::SingleTextureAndPushConstants;
  u8 m_current_render_pass_flags = GPUPipeline::NoRenderPassFlags;
  u32 m_num_current_render_targets = 0;
  std::array<VulkanTexture*, 4> m_current_render_targets = {};
  VulkanTexture* m_current_depth_target = nullptr;
  VkFramebuffer m_current_framebuffer = VK_NULL_HANDLE;
  std::array<VulkanTexture*, MAX_TEXTURE_SAMPLERS> m_current_textures = {};
  VulkanTextureBuffer* m_current_texture_buffer = nullptr;
  std::unordered_map<FramebufferCacheKey, VkFramebuffer, FramebufferCacheKeyHash> m_framebuffer_cache;
  Rect m_current_viewport = {0, 0, 1, 1};
  Rect m_current_scissor = {0, 0, 1, 1};
};

inline bool VulkanStreamBuffer::ReserveMemory(u32 num_bytes, u32 alignment)
{
  return m_ring.Reserve(*m_device, num_bytes, alignment);
}

inline bool VulkanStreamBuffer::ReserveMemoryAtWriteHead(u32 num_bytes, u32 alignment)
{
  return m_ring.ReserveAtWriteHead(*m_device, num_bytes, alignment);
}

inline void VulkanStreamBuffer::CommitMemory(u32 final_num_bytes)
{
  if (!m_coherent)
    FlushWritten(final_num_bytes);
  m_ring.Commit(*m_device, final_num_bytes);
}
