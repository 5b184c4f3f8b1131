// Vulkan textures with their tracked image layout, texel buffers and read-back textures.
#pragma once

#include "util/gpu_device.h"
#include "util/gpu_texture.h"
#include "util/vulkan_allocator.h"
#include "util/vulkan_loader.h"
#include "util/vulkan_stream_buffer.h"

#include "common/types.h"

#include <memory>
#include <utility>
#include <vector>

// A forward declaration is enough here because the classes below hold the device by reference;
// code that calls into it needs the full definition.
class VulkanDevice;

// Ties an image to its view, its memory and a CPU-side note of its layout. Vulkan offers no way to
// ask an image for its current layout, so m_layout has to follow the recorded commands exactly.
class VulkanTexture final : public GPUTexture
{
public:
  // The layouts the back end moves images between, with the stages and access of each.
  enum class Layout : u32
  {
    // In Vulkan, a barrier that starts from the undefined layout may discard the image's contents,
    // so it suits only images about to be overwritten.
    Undefined,
    Preinitialized,
    ColorAttachment,
    DepthStencilAttachment,
    ShaderReadOnly,
    ClearTarget,
    TransferSource,
    TransferDestination,
    TransferSourceAndDestination,
    PresentSource,
    AttachmentFeedbackLoop,
    // Vulkan has shaders access storage images in the general layout whatever the stage, so
    // separate values for fragment and compute keep a difference that a VkImageLayout alone could
    // not express.
    FragmentStorageImage,
    ComputeStorageImage,
    General,
    // Not a layout but the number of values before it, 14; it must stay last.
    Count
  };

  // Images wider and taller than this, of the render-target kinds, get memory of their own.
  static constexpr u32 DEDICATED_MIN_WIDTH = 512;
  static constexpr u32 DEDICATED_MIN_HEIGHT = 448;

  ~VulkanTexture() override;

  static std::unique_ptr<VulkanTexture> Create(VulkanDevice& device, u32 width, u32 height, u32 layers, u32 levels,
                                               u32 samples, Type type, Format format, VkFormat vk_format);
  // Whether an image of this type and size asks for dedicated memory.
  static bool WantsDedicatedMemory(Type type, u32 width, u32 height);

  bool Update(u32 x, u32 y, u32 width, u32 height, const void* data, u32 pitch, u32 layer = 0, u32 level = 0) override;
  bool Map(void** map, u32* map_stride, u32 x, u32 y, u32 width, u32 height, u32 layer = 0, u32 level = 0) override;
  void Unmap() override;
  void MakeReadyForSampling() override;
  void SetDebugName(std::string_view name) override;

  VkImage GetImage() const { return m_image; }
  VkImageView GetView() const { return m_view; }
  VkFormat GetVkFormat() const { return m_vk_format; }
  Layout GetLayout() const { return m_layout; }
  // Changes the record only and issues no barrier. If the image is not really in this layout, the
  // next barrier starts from a wrong old layout.
  void SetLayout(Layout layout) { m_layout = layout; }
  u64 GetUseFenceCounter() const { return m_use_fence_counter; }
  void SetUseFenceCounter(u64 counter) { m_use_fence_counter = counter; }

  void ApplyPendingClear(VkCommandBuffer cmdbuf);
  void CopyFromUploadBuffer(VkCommandBuffer cmdbuf, u32 x, u32 y, u32 width, u32 height, u32 layer, u32 level,
                            u32 pitch, VkBuffer buffer, u32 buffer_offset);
  // Moves every subresource of the texture to `new_layout` and records it.
  void TransitionToLayout(VkCommandBuffer cmdbuf, Layout new_layout);

  static VkImageLayout GetVkImageLayout(Layout layout);
  // Being static, this has no texture whose m_layout it could update, so a caller that passes a
  // VulkanTexture's image must keep that record in step itself.
  static void RecordLayoutBarrier(VkCommandBuffer cmdbuf, VkImage image, Type type, u32 start_layer, u32 num_layers,
                                  u32 start_level, u32 num_levels, Layout old_layout, Layout new_layout);
  // The layout feedback loops use: the local-read layout when the device enabled that extension.
  static void SetFeedbackLoopUsesLocalRead(bool local_read);

  VkDescriptorSet GetDescriptorSetWithSampler(VkSampler sampler);

  // Vulkan forbids destroying an image or view that pending command buffers still use, so passing
  // false for `defer` requires the GPU to be done with them.
  void Destroy(bool defer);

private:
  // Takes an image, allocation and view that already exist, which is why outside code goes through
  // Create.
  VulkanTexture(VulkanDevice& device, u32 width, u32 height, u32 layers, u32 levels, u32 samples, Type type,
                Format format, VkFormat vk_format, VkImage image, VulkanAllocator::Allocation* allocation,
                VkImageView view);

  VkCommandBuffer SelectUploadCommandBuffer();
  bool IsWholeTexture(u32 x, u32 y, u32 width, u32 height) const;
  u32 GetUploadPitch(u32 width) const;

  // Held as a reference, so the device must outlive the texture.
  VulkanDevice& m_device;
  VkImage m_image;
  VulkanAllocator::Allocation* m_allocation;
  VkImageView m_view;
  VkFormat m_vk_format;
  // Matches Vulkan, where a new image starts out undefined unless it is created as preinitialized.
  Layout m_layout = Layout::Undefined;
  u64 m_use_fence_counter = 0;
  std::vector<std::pair<VkSampler, VkDescriptorSet>> m_descriptor_sets;

  // There is one region per texture, so Map and Unmap must be paired before another region is
  // mapped.
  MappedRegion m_map;
};

class VulkanSampler final : public GPUSampler
{
public:
  explicit VulkanSampler(VkSampler sampler) : m_sampler(sampler) {}
  // The handle belongs to the device's sampler cache.
  ~VulkanSampler() override;

  VkSampler GetSampler() const { return m_sampler; }
  void SetDebugName(std::string_view name) override;

private:
  VkSampler m_sampler;
};

// Map and Unmap count in elements of the format, not bytes, and the count given to Unmap must not
// exceed what Map was asked for.
class VulkanTextureBuffer final : public GPUTextureBuffer
{
public:
  ~VulkanTextureBuffer() override;

  static std::unique_ptr<VulkanTextureBuffer> Create(VulkanDevice& device, Format format, u32 size_in_elements);

  void* Map(u32 required_elements) override;
  void Unmap(u32 used_elements) override;
  void SetDebugName(std::string_view name) override;

  VkBuffer GetBuffer() const { return m_buffer.GetBuffer(); }
  VkBufferView GetBufferView() const { return m_buffer_view; }
  VkDescriptorSet GetDescriptorSet() const { return m_descriptor_set; }

private:
  VulkanTextureBuffer(VulkanDevice& device, Format format, u32 size_in_elements);
  void Destroy();

  VulkanDevice& m_device;
  // Held by value, so it is destroyed after the destructor's body has run. The view below is a
  // plain handle that nothing frees by itself, and it has to go while the buffer still exists.
  VulkanStreamBuffer m_buffer;
  VkBufferView m_buffer_view = VK_NULL_HANDLE;
  VkDescriptorSet m_descriptor_set = VK_NULL_HANDLE;
};

class VulkanDownloadTexture final : public GPUDownloadTexture
{
public:
  ~VulkanDownloadTexture() override;

  static std::unique_ptr<VulkanDownloadTexture> Create(VulkanDevice& device, u32 width, u32 height,
                                                       GPUTexture::Format format, void* memory, size_t memory_size,
                                                       u32 memory_stride);

  void CopyFromTexture(u32 dst_x, u32 dst_y, GPUTexture* src, u32 src_x, u32 src_y, u32 width, u32 height,
                       u32 src_layer, u32 src_level, bool use_transfer_pitch = true) override;
  bool Map(u32 x, u32 y, u32 width, u32 height) override;
  void Unmap() override;
  void Flush() override;
  void SetDebugName(std::string_view name) override;

  u64 GetCopyFenceCounter() const { return m_copy_fence_counter; }

private:
  VulkanDownloadTexture(VulkanDevice& device, u32 width, u32 height, GPUTexture::Format format, bool imported);

  VulkanDevice& m_device;
  VulkanAllocator::Allocation* m_allocation = nullptr;
  // Raw device memory, kept apart from m_allocation; both start out null.
  VkDeviceMemory m_memory = VK_NULL_HANDLE;
  VkBuffer m_buffer = VK_NULL_HANDLE;
  u64 m_copy_fence_counter = 0;
  VkDeviceSize m_buffer_offset = 0;
  u32 m_buffer_size = 0;
  // Host memory that is not coherent must be invalidated before the CPU reads what the GPU wrote,
  // or stale cached data may be seen.
  bool m_needs_invalidate = false;
};
