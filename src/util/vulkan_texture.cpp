/*
 * Turns texture, texel-buffer and read-back requests into Vulkan objects and recorded copy
 * commands. The CPU writes uploads into a shared stream buffer, or a one-off staging buffer when
 * large, and a command copies them into the image; read-backs run the other way, and Flush must
 * precede reading them. A texture tracks one layout for its whole image, and barriers draw their
 * stages and accesses from a table. A clear stays pending as a state until a partial write or a
 * read-back needs the pixels. Destructors defer the release of Vulkan objects, as commands may
 * still use them.
 */
#include "util/vulkan_texture.h"
#include "util/vulkan_device.h"

#include "common/assert.h"
#include "common/log.h"
#include "common/streaming_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

LOG_CHANNEL(VulkanDevice);

using namespace Vulkan;

namespace {

// One row of barrier data. The src half applies when an image leaves the layout and the dst half
// when it enters, so a barrier combines the src fields of the old row with the dst fields of the
// new one.
struct LayoutInfo
{
  VkImageLayout layout;
  VkPipelineStageFlags src_stages;
  VkAccessFlags src_access;
  VkPipelineStageFlags dst_stages;
  VkAccessFlags dst_access;
};

// Depth can be tested and written before or after the fragment shader, depending on the shader, so
// a barrier has to name both stages.
constexpr VkPipelineStageFlags FRAGMENT_TESTS =
  VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
constexpr VkAccessFlags COLOR_ATTACHMENT_RW =
  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
constexpr VkAccessFlags DEPTH_ATTACHMENT_RW =
  VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
constexpr VkAccessFlags SHADER_RW = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;

// Indexed by VulkanTexture::Layout. The feedback-loop row is the colour one; depth targets use their own.
// clang-format off
constexpr LayoutInfo s_layout_info[] = {
  // Undefined
  {VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0},
  // Preinitialized
  {VK_IMAGE_LAYOUT_PREINITIALIZED, VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0},
  // ColorAttachment
  {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, COLOR_ATTACHMENT_RW,
   VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, COLOR_ATTACHMENT_RW},
  // DepthStencilAttachment
  {VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, FRAGMENT_TESTS, DEPTH_ATTACHMENT_RW, FRAGMENT_TESTS, DEPTH_ATTACHMENT_RW},
  // ShaderReadOnly
  {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT},
  // ClearTarget
  {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT},
  // TransferSource
  {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT},
  // TransferDestination
  {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT},
  // TransferSourceAndDestination
  {VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT},
  // PresentSource
  {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0},
  // AttachmentFeedbackLoop
  {VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
   COLOR_ATTACHMENT_RW | VK_ACCESS_INPUT_ATTACHMENT_READ_BIT,
   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
   COLOR_ATTACHMENT_RW | VK_ACCESS_INPUT_ATTACHMENT_READ_BIT},
  // FragmentStorageImage
  {VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, SHADER_RW, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, SHADER_RW},
  // ComputeStorageImage
  {VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, SHADER_RW, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, SHADER_RW},
  // General
  {VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0},
};
// clang-format on
static_assert(std::size(s_layout_info) == static_cast<size_t>(VulkanTexture::Layout::Count));

// Replaces the table's feedback-loop row for depth targets: attachment access happens in the
// fragment tests, not in colour output, and the feedback read is a shader read, not an input
// attachment read.
constexpr LayoutInfo DEPTH_FEEDBACK_LOOP_INFO = {
  VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | FRAGMENT_TESTS,
  DEPTH_ATTACHMENT_RW | VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | FRAGMENT_TESTS,
  DEPTH_ATTACHMENT_RW | VK_ACCESS_SHADER_READ_BIT};

// Shared by all textures and set at run time, which a constexpr table cannot hold. It should be
// settled before an image enters the feedback loop: a change in between would make the next
// barrier name an old layout that the image is not in.
VkImageLayout s_feedback_loop_layout = VK_IMAGE_LAYOUT_GENERAL;

// Looks the row up by enum value, so the table must stay in enum order; the static_assert checks
// only the number of rows. Layout::Count itself is not a valid argument.
LayoutInfo GetLayoutInfo(VulkanTexture::Layout layout, GPUTexture::Type type)
{
  LayoutInfo info =
    (layout == VulkanTexture::Layout::AttachmentFeedbackLoop && type == GPUTexture::Type::DepthStencil) ?
      DEPTH_FEEDBACK_LOOP_INFO :
      s_layout_info[static_cast<size_t>(layout)];
  // Applies to the colour and the depth row alike and replaces only the layout; their stages and
  // accesses stay as they are.
  if (layout == VulkanTexture::Layout::AttachmentFeedbackLoop)
    info.layout = s_feedback_loop_layout;
  return info;
}

// DepthStencil yields the depth aspect alone, so barriers, views and copies built from this never
// name a stencil aspect.
VkImageAspectFlags GetAspect(GPUTexture::Type type)
{
  return (type == GPUTexture::Type::DepthStencil) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

VkImageUsageFlags GetImageUsage(GPUTexture::Type type)
{
  // Common to every type, because uploads, read-backs and sampling may touch any texture.
  constexpr VkImageUsageFlags base =
    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  switch (type)
  {
    case GPUTexture::Type::RenderTarget:
      // The input attachment bit matches the input attachment read in the colour feedback-loop
      // row. Depth targets go without it, as their row reads through the shader.
      return base | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    case GPUTexture::Type::DepthStencil:
      return base | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    case GPUTexture::Type::RWTexture:
      return base | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
             VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    default:
      return base;
  }
}

// Works only for a power-of-two alignment, where alignment - 1 is a mask of the low bits. For 260
// and 256: 260 + 255 = 515, and clearing the low eight bits gives 512. An alignment of 1 leaves
// the value unchanged.
u32 AlignUpPow2(u32 value, u32 alignment)
{
  return (value + alignment - 1) & ~(alignment - 1);
}

// Gives memcpy the void signature that CopyRows needs to choose between it and StreamingCopy
// through one function pointer.
void PlainCopy(void* dst, const void* src, size_t size)
{
  std::memcpy(dst, src, size);
}

// Copies `height` rows of `row_size` bytes between buffers of different pitches, in one block when both are packed.
void CopyRows(u8* dst, u32 dst_pitch, const u8* src, u32 src_pitch, u32 row_size, u32 height)
{
  // Widened before the multiplication, so large copies do not wrap at 32 bits. The threshold is
  // tested on the whole copy, not per row, so many short rows can still use the streaming path.
  const size_t total = static_cast<size_t>(row_size) * height;
  const bool streaming = (total >= STREAMING_COPY_THRESHOLD);
  const auto copy = streaming ? StreamingCopy : PlainCopy;
  // Equal pitches are not enough: the row must fill the pitch too. With rows of 400 bytes and both
  // pitches 512, a single block would also read the padding after the last row, which the source
  // need not have.
  if (dst_pitch == src_pitch && row_size == src_pitch)
  {
    copy(dst, src, total);
  }
  else
  {
    for (u32 row = 0; row < height; row++)
      copy(dst + static_cast<size_t>(row) * dst_pitch, src + static_cast<size_t>(row) * src_pitch, row_size);
  }
  // Streaming stores are ordered before the submission that hands the data to the GPU.
  if (streaming)
    FinishStreamingCopies();
}

} // namespace

void VulkanTexture::SetFeedbackLoopUsesLocalRead(bool local_read)
{
  s_feedback_loop_layout = local_read ? VK_IMAGE_LAYOUT_RENDERING_LOCAL_READ_VORLAX : VK_IMAGE_LAYOUT_GENERAL;
}

// Passing Type::Texture loses nothing: the feedback loop is the one layout with a depth variant,
// and GetLayoutInfo sets its layout field to the shared value for either type.
VkImageLayout VulkanTexture::GetVkImageLayout(Layout layout)
{
  return GetLayoutInfo(layout, Type::Texture).layout;
}

// Only records a barrier; being static, it leaves m_layout alone. TransitionToLayout wraps it for
// the whole image and updates the tracking, while code that moves a single layer and level must
// move it back afterwards.
void VulkanTexture::RecordLayoutBarrier(VkCommandBuffer cmdbuf, VkImage image, Type type, u32 start_layer,
                                        u32 num_layers, u32 start_level, u32 num_levels, Layout old_layout,
                                        Layout new_layout)
{
  const LayoutInfo from = GetLayoutInfo(old_layout, type);
  const LayoutInfo to = GetLayoutInfo(new_layout, type);
  // Leaving ColorAttachment for ShaderReadOnly, for example, makes colour writes from the
  // attachment output stage visible to reads in the fragment shader. The ignored queue families
  // mean that no ownership transfer takes place.
  const VkImageMemoryBarrier barrier = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                        nullptr,
                                        from.src_access,
                                        to.dst_access,
                                        from.layout,
                                        to.layout,
                                        VK_QUEUE_FAMILY_IGNORED,
                                        VK_QUEUE_FAMILY_IGNORED,
                                        image,
                                        {GetAspect(type), start_level, num_levels, start_layer, num_layers}};
  // Presentation may follow any kind of work, so the barrier waits for all earlier commands and
  // not just for the stages of the old layout.
  const VkPipelineStageFlags src_stages = (new_layout == Layout::PresentSource) ?
                                            static_cast<VkPipelineStageFlags>(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT) :
                                            from.src_stages;
  vkCmdPipelineBarrier(cmdbuf, src_stages, to.dst_stages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Both dimensions must reach their minimum, so a wide but short target does not qualify. Other
// types never do, whatever their size.
bool VulkanTexture::WantsDedicatedMemory(Type type, u32 width, u32 height)
{
  return (type == Type::RenderTarget || type == Type::DepthStencil) && width >= DEDICATED_MIN_WIDTH &&
         height >= DEDICATED_MIN_HEIGHT;
}

// Takes ownership of the image, its allocation and the view, which Destroy releases. The sizes are
// narrowed to 16 and 8 bits here; Create runs ValidateConfig before it gets this far.
VulkanTexture::VulkanTexture(VulkanDevice& device, u32 width, u32 height, u32 layers, u32 levels, u32 samples,
                             Type type, Format format, VkFormat vk_format, VkImage image,
                             VulkanAllocator::Allocation* allocation, VkImageView view)
  : GPUTexture(static_cast<u16>(width), static_cast<u16>(height), static_cast<u8>(layers), static_cast<u8>(levels),
               static_cast<u8>(samples), type, format),
    m_device(device), m_image(image), m_allocation(allocation), m_view(view), m_vk_format(vk_format)
{
}

// Deferred, because commands already recorded or submitted may still read the image.
VulkanTexture::~VulkanTexture()
{
  Destroy(true);
}

std::unique_ptr<VulkanTexture> VulkanTexture::Create(VulkanDevice& device, u32 width, u32 height, u32 layers,
                                                     u32 levels, u32 samples, Type type, Format format,
                                                     VkFormat vk_format)
{
  static constexpr const char* function = "Create";
  if (!ValidateConfig(width, height, layers, levels, samples, type))
    return nullptr;

  const VkImageCreateInfo image_info = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                                        nullptr,
                                        0,
                                        VK_IMAGE_TYPE_2D,
                                        vk_format,
                                        {width, height, 1},
                                        levels,
                                        layers,
                                        static_cast<VkSampleCountFlagBits>(samples),
                                        VK_IMAGE_TILING_OPTIMAL,
                                        GetImageUsage(type),
                                        VK_SHARING_MODE_EXCLUSIVE,
                                        0,
                                        nullptr,
                                        VK_IMAGE_LAYOUT_UNDEFINED};
  VulkanAllocator::AllocationCreateInfo alloc_info = {VulkanAllocator::MemoryUsage::GPUOnly, false,
                                                      WantsDedicatedMemory(type, width, height), true};

  VkImage image;
  VulkanAllocator::Allocation* allocation;
  VkResult res = device.GetAllocator()->CreateImage(image_info, alloc_info, &image, &allocation);
  // Dedicated memory is a preference: when that attempt fails for whatever reason, the same image
  // is tried once more in ordinary memory. Only the result of the last attempt decides, and image
  // and allocation are used only after success.
  if (res != VK_SUCCESS && alloc_info.dedicated)
  {
    alloc_info.dedicated = false;
    res = device.GetAllocator()->CreateImage(image_info, alloc_info, &image, &allocation);
  }
  if (res != VK_SUCCESS)
  {
    if (res == VK_ERROR_OUT_OF_DEVICE_MEMORY)
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to allocate device memory for {}x{} texture", width,
                         height);
    else
      LogResultError(function, "vmaCreateImage failed: ", res);
    return nullptr;
  }

  // The view spans all levels but only layer 0. Uploads and read-backs reach the other layers
  // because they address the image directly.
  const VkImageViewCreateInfo view_info = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                           nullptr,
                                           0,
                                           image,
                                           VK_IMAGE_VIEW_TYPE_2D,
                                           vk_format,
                                           {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                                            VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY},
                                           {GetAspect(type), 0, levels, 0, 1}};
  VkImageView view;
  res = vkCreateImageView(device.GetVulkanDevice(), &view_info, nullptr, &view);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkCreateImageView failed: ", res);
    // No command or descriptor refers to the image yet, so it can be destroyed at once without
    // deferral.
    device.GetAllocator()->DestroyImage(image, allocation);
    return nullptr;
  }

  return std::unique_ptr<VulkanTexture>(new VulkanTexture(device, width, height, layers, levels, samples, type, format,
                                                          vk_format, image, allocation, view));
}

// Releases in order of dependence: descriptor sets name the view, and the view names the image.
// With defer false the objects go immediately, so the GPU must be done with them. A second call,
// such as the destructor's after an explicit one, finds m_image null and returns.
void VulkanTexture::Destroy(bool defer)
{
  if (m_image == VK_NULL_HANDLE)
    return;

  // Comes before any handle is released, so the device does not keep a binding to a texture whose
  // view is gone.
  m_device.UnbindTexture(this);
  for (const auto& [sampler, set] : m_descriptor_sets)
  {
    if (defer)
      m_device.DeferPersistentDescriptorSetDestruction(set);
    else
      vkFreeDescriptorSets(m_device.GetVulkanDevice(), m_device.GetGlobalDescriptorPool(), 1, &set);
  }
  m_descriptor_sets.clear();

  if (defer)
    m_device.DeferImageViewDestruction(m_view);
  else
    vkDestroyImageView(m_device.GetVulkanDevice(), m_view, nullptr);
  m_view = VK_NULL_HANDLE;

  if (defer)
    m_device.DeferImageDestruction(m_image, m_allocation);
  else
    m_device.GetAllocator()->DestroyImage(m_image, m_allocation);
  m_image = VK_NULL_HANDLE;
  m_allocation = nullptr;
}

// The name is ignored.
void VulkanTexture::SetDebugName(std::string_view)
{
}

// Map and Unmap both derive the pitch from here, so Unmap finds the rows where the caller wrote
// them. A width of 100 at 4 bytes per pixel needs 400 bytes, which an alignment of 256 raises to
// 512.
u32 VulkanTexture::GetUploadPitch(u32 width) const
{
  return AlignUpPow2(width * GetPixelSize(m_format),
                     static_cast<u32>(m_device.GetDeviceProperties().limits.optimalBufferCopyRowPitchAlignment));
}

// Compares against the size of level 0. A write that covers everything can replace a pending clear
// instead of having it carried out first.
bool VulkanTexture::IsWholeTexture(u32 x, u32 y, u32 width, u32 height) const
{
  return (x == 0 && y == 0 && width == m_width && height == m_height);
}

// Call this after anything that may submit, since a submission replaces the current command
// buffers. The other texture types always take the main buffer, which keeps their uploads in order
// with the frame's drawing.
VkCommandBuffer VulkanTexture::SelectUploadCommandBuffer()
{
  // A texture the frame has not drawn with can be filled before the frame's drawing, leaving any pass open.
  if ((m_type == Type::Texture || m_type == Type::DynamicTexture) &&
      m_use_fence_counter != m_device.GetCurrentFenceCounter())
  {
    return m_device.GetCurrentInitCommandBuffer();
  }
  // Vulkan does not allow buffer-to-image copies or image clears inside a render pass.
  m_device.EndRenderPass();
  return m_device.GetCurrentCommandBuffer();
}

// Moves every layer and level together. m_layout changes when the barrier is recorded, not when
// the GPU runs it, so transitions must be recorded in the order in which they will execute.
// Nothing is recorded when the image is already there.
void VulkanTexture::TransitionToLayout(VkCommandBuffer cmdbuf, Layout new_layout)
{
  if (m_layout == new_layout)
    return;
  RecordLayoutBarrier(cmdbuf, m_image, m_type, 0, m_layers, 0, m_levels, m_layout, new_layout);
  m_layout = new_layout;
}

// The pixels are copied before the return, so the caller may reuse data straight away. The caller
// keeps the rectangle inside the given level. False means that no upload memory could be had; no
// copy has been recorded then and the state is unchanged.
bool VulkanTexture::Update(u32 x, u32 y, u32 width, u32 height, const void* data, u32 pitch, u32 layer, u32 level)
{
  // Built from the caller's pitch, not from the width. A pitch of 1000 with an alignment of 256
  // becomes 1024, so 16 rows take 16384 bytes.
  const u32 upload_pitch =
    AlignUpPow2(pitch, static_cast<u32>(m_device.GetDeviceProperties().limits.optimalBufferCopyRowPitchAlignment));
  const u32 upload_size = upload_pitch * height;
  VulkanStreamBuffer& sbuffer = m_device.GetTextureUploadBuffer();

  VkBuffer buffer;
  u32 buffer_offset = 0;
  u8* destination;
  VulkanAllocator::Allocation* staging_allocation = nullptr;
  // An upload of more than half the stream buffer gets its own staging buffer, so it does not
  // crowd out the others. With a 64 MiB stream buffer, 40 MiB takes this path, while exactly 32
  // MiB still streams.
  if (upload_size > sbuffer.GetCurrentSize() / 2)
  {
    const VkBufferCreateInfo buffer_info = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                            nullptr,
                                            0,
                                            upload_size,
                                            VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                            VK_SHARING_MODE_EXCLUSIVE,
                                            0,
                                            nullptr};
    const VulkanAllocator::AllocationCreateInfo alloc_info = {VulkanAllocator::MemoryUsage::CPUToGPU, true, false,
                                                              false};
    VulkanAllocator::AllocationInfo info;
    const VkResult res =
      m_device.GetAllocator()->CreateBuffer(buffer_info, alloc_info, &buffer, &staging_allocation, &info);
    if (res != VK_SUCCESS)
    {
      LogResultError("AllocateUploadStagingBuffer", "(AllocateUploadStagingBuffer) vmaCreateBuffer() failed: ", res);
      return false;
    }
    // Goes once the frame's commands have run.
    m_device.DeferBufferDestruction(buffer, staging_allocation);
    destination = static_cast<u8*>(info.mapped_data);
  }
  else
  {
    const u32 alignment = static_cast<u32>(m_device.GetDeviceProperties().limits.optimalBufferCopyOffsetAlignment);
    if (!sbuffer.ReserveMemory(upload_size, alignment))
    {
      // Submitting lets the stream buffer reclaim space, and the reservation is then tried once
      // more. It also starts new command buffers, which is why the upload's command buffer is
      // picked only further down.
      m_device.SubmitCommandBuffer(false, fmt::format("Needs {} bytes in texture upload buffer", upload_size));
      if (!sbuffer.ReserveMemory(upload_size, alignment))
      {
        ERROR_LOG("Failed to reserve texture upload memory ({} bytes).", upload_size);
        return false;
      }
    }
    // The offset and pointer are read before CommitMemory, which moves the buffer's position past
    // this upload.
    buffer = sbuffer.GetBuffer();
    buffer_offset = sbuffer.GetCurrentOffset();
    destination = sbuffer.GetCurrentHostPointer();
  }

  CopyRows(destination, upload_pitch, static_cast<const u8*>(data), pitch, width * GetPixelSize(m_format), height);

  // Staging memory may not be coherent with the GPU and needs an explicit flush. The stream buffer
  // is told how much of its reservation was used, and only once the bytes are in place.
  if (staging_allocation)
    m_device.GetAllocator()->FlushAllocation(staging_allocation, 0, upload_size);
  else
    sbuffer.CommitMemory(upload_size);

  GPUDevice::GetStatistics().buffer_streamed += upload_size;
  GPUDevice::GetStatistics().num_uploads++;

  const VkCommandBuffer cmdbuf = SelectUploadCommandBuffer();
  // A partial write needs the pending clear recorded first, or the pixels around it would never
  // get the clear colour. A full write replaces them all, so marking the texture dirty simply
  // drops the clear.
  if (m_type == Type::RenderTarget)
  {
    if (m_state == State::Cleared && !IsWholeTexture(x, y, width, height))
      ApplyPendingClear(cmdbuf);
    else
      m_state = State::Dirty;
  }

  // CopyFromUploadBuffer restores the layout it finds, and Vulkan forbids a transition back to
  // undefined. A new image is therefore moved as a whole first, which also gives its other layers
  // and levels a defined layout.
  if (m_layout == Layout::Undefined)
    TransitionToLayout(cmdbuf, Layout::TransferDestination);
  CopyFromUploadBuffer(cmdbuf, x, y, width, height, layer, level, upload_pitch, buffer, buffer_offset);
  // Uploads end here whatever the layout was before, so the texture can be sampled without ending
  // a pass for a barrier.
  TransitionToLayout(cmdbuf, Layout::ShaderReadOnly);
  return true;
}

// Moves just one layer and level to the transfer layout and back, so m_layout, which speaks for
// the whole image, stays true. From ShaderReadOnly that takes two barriers around the copy; from
// TransferDestination it takes none.
void VulkanTexture::CopyFromUploadBuffer(VkCommandBuffer cmdbuf, u32 x, u32 y, u32 width, u32 height, u32 layer,
                                         u32 level, u32 pitch, VkBuffer buffer, u32 buffer_offset)
{
  const Layout old_layout = m_layout;
  if (old_layout != Layout::TransferDestination)
    RecordLayoutBarrier(cmdbuf, m_image, m_type, layer, 1, level, 1, old_layout, Layout::TransferDestination);

  // Vulkan wants the buffer's row length in texels, not bytes: a pitch of 1024 at 4 bytes per
  // pixel gives 256.
  const VkBufferImageCopy region = {buffer_offset,
                                    pitch / GetPixelSize(m_format),
                                    height,
                                    {GetAspect(m_type), level, layer, 1},
                                    {static_cast<s32>(x), static_cast<s32>(y), 0},
                                    {width, height, 1}};
  vkCmdCopyBufferToImage(cmdbuf, buffer, m_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);

  if (old_layout != Layout::TransferDestination)
    RecordLayoutBarrier(cmdbuf, m_image, m_type, layer, 1, level, 1, Layout::TransferDestination, old_layout);
}

// Lends out stream-buffer memory for the caller to fill; the copy itself is recorded by Unmap.
// Until then nothing else may reserve or commit upload memory, because Unmap takes the data's
// offset from the buffer's current position. False means a rectangle outside the level or one too
// large to stream; Update has a staging path for the large case.
bool VulkanTexture::Map(void** map, u32* map_stride, u32 x, u32 y, u32 width, u32 height, u32 layer, u32 level)
{
  if (layer >= m_layers || level >= m_levels || (x + width) > GetMipWidth(level) || (y + height) > GetMipHeight(level))
  {
    return false;
  }

  // Has to happen before the state becomes dirty below, which would lose the clear. The clear
  // stays recorded even when the mapping is then refused for its size.
  if (m_state == State::Cleared && !IsWholeTexture(x, y, width, height))
    ApplyPendingClear(SelectUploadCommandBuffer());

  const u32 pitch = GetUploadPitch(width);
  const u32 size = pitch * height;
  VulkanStreamBuffer& sbuffer = m_device.GetTextureUploadBuffer();
  if (size >= sbuffer.GetCurrentSize() / 2)
    return false;

  const u32 alignment = static_cast<u32>(m_device.GetDeviceProperties().limits.optimalBufferCopyOffsetAlignment);
  if (!sbuffer.ReserveMemory(size, alignment))
  {
    // One submission to free space and one retry, as in Update, but a second failure here ends the
    // program instead of returning false.
    m_device.SubmitCommandBuffer(false, fmt::format("Needs {} bytes in texture upload buffer", size));
    if (!sbuffer.ReserveMemory(size, alignment))
      Panic("Failed to reserve texture upload memory");
  }

  *map = sbuffer.GetCurrentHostPointer();
  *map_stride = pitch;
  // Unmap takes no arguments and reads the rectangle back from here.
  m_map.Set(x, y, width, height, layer, level);
  m_state = State::Dirty;
  return true;
}

void VulkanTexture::Unmap()
{
  VulkanStreamBuffer& sbuffer = m_device.GetTextureUploadBuffer();
  // Must come out the same as in Map, so it uses the same function with the stored width.
  const u32 pitch = GetUploadPitch(m_map.width);
  const u32 size = pitch * m_map.height;
  // Read before CommitMemory advances the position; afterwards it would point behind the data.
  const u32 offset = sbuffer.GetCurrentOffset();
  sbuffer.CommitMemory(size);
  GPUDevice::GetStatistics().buffer_streamed += size;
  GPUDevice::GetStatistics().num_uploads++;

  const VkCommandBuffer cmdbuf = SelectUploadCommandBuffer();
  if (m_layout == Layout::Undefined)
    TransitionToLayout(cmdbuf, Layout::TransferDestination);
  CopyFromUploadBuffer(cmdbuf, m_map.x, m_map.y, m_map.width, m_map.height, m_map.layer, m_map.level, pitch,
                       sbuffer.GetBuffer(), offset);
  TransitionToLayout(cmdbuf, Layout::ShaderReadOnly);

  m_map = {};
}

// Needs a command buffer outside a render pass, as image clear commands are not allowed within
// one. It leaves the image in ClearTarget for the caller to move on, and marks it dirty so that
// the clear is not recorded again.
void VulkanTexture::ApplyPendingClear(VkCommandBuffer cmdbuf)
{
  TransitionToLayout(cmdbuf, Layout::ClearTarget);
  if (m_type == Type::DepthStencil)
  {
    const VkClearDepthStencilValue value = {GetClearDepth(), 0};
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    vkCmdClearDepthStencilImage(cmdbuf, m_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
  }
  else
  {
    VkClearColorValue value;
    // The lowest byte of the packed value is the first component. For 0xFF800000 the loop gives 0,
    // 0, 128 / 255 (about 0.502) and 1.
    for (u32 i = 0; i < 4; i++)
      value.float32[i] = static_cast<float>((m_clear_value >> (i * 8)) & 0xFF) / 255.0f;
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmdbuf, m_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
  }
  m_state = State::Dirty;
}

// The early return matters for speed: a texture already in the right layout does not break up the
// current render pass. Otherwise the pass has to end before the barrier is recorded.
void VulkanTexture::MakeReadyForSampling()
{
  if (m_layout == Layout::ShaderReadOnly)
    return;
  m_device.EndRenderPass();
  TransitionToLayout(m_device.GetCurrentCommandBuffer(), Layout::ShaderReadOnly);
}

// Keeps one descriptor set per sampler for the life of the texture, found by a linear search. A
// set is written once and not changed afterwards, so it can be bound in several frames without an
// update.
VkDescriptorSet VulkanTexture::GetDescriptorSetWithSampler(VkSampler sampler)
{
  for (const auto& [cached_sampler, set] : m_descriptor_sets)
  {
    if (cached_sampler == sampler)
      return set;
  }

  const VkDescriptorSetLayout layout = m_device.GetSingleTextureDescriptorSetLayout();
  const VkDescriptorSetAllocateInfo alloc_info = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, nullptr,
                                                  m_device.GetGlobalDescriptorPool(), 1, &layout};
  VkDescriptorSet set;
  if (vkAllocateDescriptorSets(m_device.GetVulkanDevice(), &alloc_info, &set) != VK_SUCCESS)
    Panic("Failed to allocate persistent descriptor set.");

  // Sampled textures are read in ShaderReadOnly; the null texture stays in General.
  const VkImageLayout image_layout =
    (m_layout == Layout::General) ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  // Names the layout expected when a draw reads the image, which need not be the present one. The
  // image must have reached ShaderReadOnly by then, for instance through MakeReadyForSampling.
  const VkDescriptorImageInfo image_info = {sampler, m_view, image_layout};
  const VkWriteDescriptorSet write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,    nullptr,     set,     0,      0, 1,
                                      VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &image_info, nullptr, nullptr};
  vkUpdateDescriptorSets(m_device.GetVulkanDevice(), 1, &write, 0, nullptr);
  m_descriptor_sets.emplace_back(sampler, set);
  return set;
}

// --- Samplers ---

VulkanSampler::~VulkanSampler() = default;

void VulkanSampler::SetDebugName(std::string_view)
{
}

// --- Texel buffers ---

VulkanTextureBuffer::VulkanTextureBuffer(VulkanDevice& device, Format format, u32 size_in_elements)
  : GPUTextureBuffer(format, size_in_elements), m_device(device)
{
}

VulkanTextureBuffer::~VulkanTextureBuffer()
{
  Destroy();
}

// Handles that creation never reached are null and skipped, so Create can abandon a half-built
// object at any point and leave the cleanup to the destructor. Setting them to null keeps a
// repeated call from deferring them twice.
void VulkanTextureBuffer::Destroy()
{
  if (m_buffer_view != VK_NULL_HANDLE)
    m_device.DeferBufferViewDestruction(m_buffer_view);
  if (m_descriptor_set != VK_NULL_HANDLE)
    m_device.DeferPersistentDescriptorSetDestruction(m_descriptor_set);
  m_buffer_view = VK_NULL_HANDLE;
  m_descriptor_set = VK_NULL_HANDLE;
  m_buffer.Destroy(true);
}

std::unique_ptr<VulkanTextureBuffer> VulkanTextureBuffer::Create(VulkanDevice& device, Format format,
                                                                 u32 size_in_elements)
{
  static constexpr const char* function = "CreateTextureBuffer";
  // Shaders read 16-bit unsigned elements: another format is a caller's mistake.
  if (format != Format::R16UI)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Unsupported texture buffer format {}.", static_cast<u32>(format));
    return nullptr;
  }

  // The buffer's usage flag, the descriptor type and the pointer in the descriptor write all have
  // to follow this one choice.
  const bool ssbo = device.GetFeatures().texture_buffers_emulated_with_ssbo;
  // Two bytes per element: 1000 elements take 2000 bytes.
  const u32 size = size_in_elements * sizeof(u16);
  std::unique_ptr<VulkanTextureBuffer> tb(new VulkanTextureBuffer(device, format, size_in_elements));
  if (!tb->m_buffer.Create(&device,
                           ssbo ? VK_BUFFER_USAGE_STORAGE_BUFFER_BIT : VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT, size))
  {
    return nullptr;
  }

  const VkDescriptorSetLayout layout = device.GetSingleTextureBufferDescriptorSetLayout();
  const VkDescriptorSetAllocateInfo alloc_info = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, nullptr,
                                                  device.GetGlobalDescriptorPool(), 1, &layout};
  if (vkAllocateDescriptorSets(device.GetVulkanDevice(), &alloc_info, &tb->m_descriptor_set) != VK_SUCCESS)
  {
    // The destructor runs on the return below and skips a null handle, so it will not try to
    // release a set that was never allocated.
    tb->m_descriptor_set = VK_NULL_HANDLE;
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to allocate persistent descriptor set for texture buffer.");
    return nullptr;
  }

  VkWriteDescriptorSet write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                nullptr,
                                tb->m_descriptor_set,
                                0,
                                0,
                                1,
                                VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER,
                                nullptr,
                                nullptr,
                                nullptr};
  // Lives outside the branch because the write structure keeps a pointer to it until
  // vkUpdateDescriptorSets has run.
  const VkDescriptorBufferInfo buffer_info = {tb->m_buffer.GetBuffer(), 0, VK_WHOLE_SIZE};
  if (ssbo)
  {
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write.pBufferInfo = &buffer_info;
  }
  else
  {
    // Covers the whole buffer from offset 0, so the descriptor stays valid as the write position
    // moves. Data is located through m_current_position instead.
    const VkBufferViewCreateInfo view_info = {
      VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO, nullptr, 0, tb->m_buffer.GetBuffer(), VK_FORMAT_R16_UINT, 0, size};
    const VkResult res = vkCreateBufferView(device.GetVulkanDevice(), &view_info, nullptr, &tb->m_buffer_view);
    if (res != VK_SUCCESS)
    {
      tb->m_buffer_view = VK_NULL_HANDLE;
      LogResultError("Create", "vkCreateBufferView() failed: ", res);
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to create buffer view for texture buffer.");
      return nullptr;
    }
    write.pTexelBufferView = &tb->m_buffer_view;
  }
  vkUpdateDescriptorSets(device.GetVulkanDevice(), 1, &write, 0, nullptr);
  return tb;
}

// Returns the write pointer and stores where the data starts as an element index: byte offset 4096
// becomes 2048. Reserving with the element size as alignment makes that division exact. Read the
// position after this call, since a submission may have moved it.
void* VulkanTextureBuffer::Map(u32 required_elements)
{
  const u32 size = required_elements * sizeof(u16);
  if (!m_buffer.ReserveMemory(size, sizeof(u16)))
  {
    // This can happen in the middle of drawing, so the render pass is restarted after the
    // submission. If space is still lacking, the program stops.
    m_device.SubmitAndRestartRenderPass("out of space in texture buffer");
    if (!m_buffer.ReserveMemory(size, sizeof(u16)))
      Panic("Failed to allocate texture buffer space.");
  }
  m_current_position = m_buffer.GetCurrentOffset() / sizeof(u16);
  return m_buffer.GetCurrentHostPointer();
}

// Commits only what was written; used_elements may be below the number reserved in Map but must
// not exceed it.
void VulkanTextureBuffer::Unmap(u32 used_elements)
{
  const u32 size = used_elements * sizeof(u16);
  GPUDevice::GetStatistics().buffer_streamed += size;
  GPUDevice::GetStatistics().num_uploads++;
  m_buffer.CommitMemory(size);
}

void VulkanTextureBuffer::SetDebugName(std::string_view)
{
}

// --- Read-back textures ---

VulkanDownloadTexture::VulkanDownloadTexture(VulkanDevice& device, u32 width, u32 height, GPUTexture::Format format,
                                             bool imported)
  : GPUDownloadTexture(width, height, format, imported), m_device(device)
{
}

// A null buffer means that creation failed and nothing is owned. An imported buffer has no
// allocator allocation and is released with its raw device memory. That does not free the caller's
// memory, which must stay alive until the deferred release has happened.
VulkanDownloadTexture::~VulkanDownloadTexture()
{
  if (m_buffer == VK_NULL_HANDLE)
    return;
  if (m_allocation)
    m_device.DeferBufferDestruction(m_buffer, m_allocation);
  else
    m_device.DeferBufferDestruction(m_buffer, m_memory);
}

// With a memory pointer the GPU writes straight into the caller's memory at the caller's stride;
// without one, a host-readable buffer is allocated. In both cases a null result means failure, and
// whatever had been set up is released by the destructor.
std::unique_ptr<VulkanDownloadTexture> VulkanDownloadTexture::Create(VulkanDevice& device, u32 width, u32 height,
                                                                     GPUTexture::Format format, void* memory,
                                                                     size_t memory_size, u32 memory_stride)
{
  std::unique_ptr<VulkanDownloadTexture> dt(
    new VulkanDownloadTexture(device, width, height, format, memory != nullptr));
  if (memory)
  {
    // Widened so that the comparison with memory_size is not made on a wrapped 32-bit product.
    const size_t buffer_size = static_cast<size_t>(height) * memory_stride;
    // Never import past the end of the caller's memory.
    AssertMsg(buffer_size <= memory_size, "buffer_size <= memory_size");
    if (!device.TryImportHostMemory(memory, memory_size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &dt->m_memory, &dt->m_buffer,
                                    &dt->m_buffer_offset))
    {
      return nullptr;
    }
    // The CPU reads through the caller's own pointer, while GPU copies add m_buffer_offset, the
    // place of that memory within the imported buffer.
    dt->m_map_pointer = static_cast<const u8*>(memory);
    dt->m_current_pitch = memory_stride;
    dt->m_buffer_size = static_cast<u32>(buffer_size);
    return dt;
  }

  // Sized for full-width rows at the aligned pitch, the widest layout CopyFromTexture picks for a
  // buffer of its own.
  const u32 pitch =
    AlignUpPow2(width * GPUTexture::GetPixelSize(format),
                static_cast<u32>(device.GetDeviceProperties().limits.optimalBufferCopyRowPitchAlignment));
  const u32 buffer_size = pitch * height;
  const VkBufferCreateInfo buffer_info = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                          nullptr,
                                          0,
                                          buffer_size,
                                          VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                          VK_SHARING_MODE_EXCLUSIVE,
                                          0,
                                          nullptr};
  const VulkanAllocator::AllocationCreateInfo alloc_info = {VulkanAllocator::MemoryUsage::GPUToCPU, true, false, false};
  VulkanAllocator::AllocationInfo info;
  const VkResult res =
    device.GetAllocator()->CreateBuffer(buffer_info, alloc_info, &dt->m_buffer, &dt->m_allocation, &info);
  if (res != VK_SUCCESS)
  {
    LogResultError("Create", "vmaCreateBuffer() failed: ", res);
    // Reset so that the destructor sees no buffer and leaves early.
    dt->m_buffer = VK_NULL_HANDLE;
    dt->m_allocation = nullptr;
    return nullptr;
  }
  dt->m_map_pointer = static_cast<const u8*>(info.mapped_data);
  dt->m_current_pitch = pitch;
  dt->m_buffer_size = buffer_size;
  return dt;
}

// Only records the copy. The pixels can be read after Flush has waited for the GPU and Map has
// made them visible to the CPU. The source texture keeps its layout, unless that was undefined or
// a pending clear changed it.
void VulkanDownloadTexture::CopyFromTexture(u32 dst_x, u32 dst_y, GPUTexture* src, u32 src_x, u32 src_y, u32 width,
                                            u32 height, u32 src_layer, u32 src_level, bool use_transfer_pitch)
{
  VulkanTexture* const tex = static_cast<VulkanTexture*>(src);
  const u32 pixel_size = GPUTexture::GetPixelSize(m_format);
  // Imported memory keeps the caller's stride. Otherwise the pitch may change with each copy: with
  // an alignment of 256 and 4-byte pixels, a 300-pixel-wide texture uses 1280, but a 64-pixel copy
  // with use_transfer_pitch uses 256. Readers must therefore take the pitch of the latest copy.
  if (!m_is_imported)
  {
    m_current_pitch =
      AlignUpPow2((use_transfer_pitch ? width : m_width) * pixel_size,
                  static_cast<u32>(m_device.GetDeviceProperties().limits.optimalBufferCopyRowPitchAlignment));
  }
  const u32 pitch = m_current_pitch;
  GPUDevice::GetStatistics().num_downloads++;

  m_device.EndRenderPass();
  const VkCommandBuffer cmdbuf = m_device.GetCurrentCommandBuffer();
  // Until the clear is recorded the image does not hold the clear colour, and the copy would fetch
  // stale pixels. The clear also changes the layout, so the layout is read only after it.
  if (tex->GetState() == GPUTexture::State::Cleared)
    tex->ApplyPendingClear(cmdbuf);

  const VulkanTexture::Layout stored_layout = tex->GetLayout();
  // Three cases: an undefined image is moved as a whole and stays moved, one in TransferSource
  // needs no barrier, and for any other layout just the copied layer and level are moved and put
  // back after the copy.
  const bool moved_one =
    (stored_layout != VulkanTexture::Layout::Undefined && stored_layout != VulkanTexture::Layout::TransferSource);
  if (stored_layout == VulkanTexture::Layout::Undefined)
  {
    tex->TransitionToLayout(cmdbuf, VulkanTexture::Layout::TransferSource);
  }
  else if (moved_one)
  {
    VulkanTexture::RecordLayoutBarrier(cmdbuf, tex->GetImage(), tex->GetType(), src_layer, 1, src_level, 1,
                                       stored_layout, VulkanTexture::Layout::TransferSource);
  }

  // In bytes from the start of the buffer. With a pitch of 1024, 4-byte pixels, dst_x 10, dst_y 2
  // and no buffer offset: 2048 + 40 = 2088.
  const VkDeviceSize offset = m_buffer_offset + static_cast<VkDeviceSize>(dst_y) * pitch + dst_x * pixel_size;
  const VkBufferImageCopy region = {
    offset,
    (pitch + pixel_size - 1) / pixel_size,
    0,
    {tex->GetType() == GPUTexture::Type::DepthStencil ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT,
     src_level, src_layer, 1},
    {static_cast<s32>(src_x), static_cast<s32>(src_y), 0},
    {width, height, 1}};
  vkCmdCopyImageToBuffer(cmdbuf, tex->GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_buffer, 1, &region);

  // Counts the last row only up to its last pixel. Three rows of 100 pixels at pitch 1024 and 4
  // bytes each give 2048 + 400 = 2448. The height must be at least 1.
  const VkDeviceSize written = static_cast<VkDeviceSize>(height - 1) * pitch + width * pixel_size;
  const VkBufferMemoryBarrier barrier = {VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
                                         nullptr,
                                         VK_ACCESS_TRANSFER_WRITE_BIT,
                                         VK_ACCESS_HOST_READ_BIT,
                                         VK_QUEUE_FAMILY_IGNORED,
                                         VK_QUEUE_FAMILY_IGNORED,
                                         m_buffer,
                                         offset,
                                         written};
  // Waiting for a fence does not by itself make transfer writes visible to the host, so this
  // barrier is needed before the CPU may read them.
  vkCmdPipelineBarrier(cmdbuf, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &barrier,
                       0, nullptr);

  if (moved_one)
  {
    VulkanTexture::RecordLayoutBarrier(cmdbuf, tex->GetImage(), tex->GetType(), src_layer, 1, src_level, 1,
                                       VulkanTexture::Layout::TransferSource, stored_layout);
  }

  // Identifies the frame that carries the copy, so Flush can tell whether it is finished,
  // submitted or still being recorded.
  m_copy_fence_counter = m_device.GetCurrentFenceCounter();
  m_needs_invalidate = true;
  m_needs_flush = true;
}

// Waits no longer than the copy requires: not at all when its frame has completed, on its fence
// when it is submitted, and with a submission when it is still being recorded. The flag is cleared
// first, so repeated calls without a new copy return at once.
void VulkanDownloadTexture::Flush()
{
  if (!m_needs_flush)
    return;
  m_needs_flush = false;

  // Fence counters grow with each frame, so a completed counter at or past the copy's proves that
  // the copy has run.
  if (m_device.GetCompletedFenceCounter() >= m_copy_fence_counter)
    return;

  if (m_copy_fence_counter != m_device.GetCurrentFenceCounter())
  {
    // In a frame already submitted: wait for the first frame from there on that holds it.
    m_device.WaitForFenceCounter(m_copy_fence_counter);
    return;
  }

  // In the frame being recorded: submit it and wait.
  m_device.FlushCommands();
}

// Does not wait for the GPU, so Flush has to come first. Invalidation drops stale CPU cache
// contents on memory that is not host-coherent; imported memory has no allocation and skips it.
bool VulkanDownloadTexture::Map(u32 x, u32 y, u32 width, u32 height)
{
  static_cast<void>(width);
  if (m_needs_invalidate && m_allocation)
  {
    m_device.GetAllocator()->InvalidateAllocation(
      m_allocation, static_cast<VkDeviceSize>(y) * m_current_pitch + x * GPUTexture::GetPixelSize(m_format),
      static_cast<VkDeviceSize>(height) * m_current_pitch);
  }
  m_needs_invalidate = false;
  return true;
}

void VulkanDownloadTexture::Unmap()
{
}

void VulkanDownloadTexture::SetDebugName(std::string_view)
{
}
