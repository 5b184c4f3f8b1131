/*
 * Drives texture creation, uploads, read-backs, clears, samplers and texel buffers on a real
 * Vulkan device and compares the results exactly. Pixels travel through Update or initial data
 * into an image, then through a download texture back to the CPU. To see what cannot be read back,
 * several tests swap a Vulkan entry point for a hook that records its arguments in a file-level
 * static and calls the real function. Those statics outlive a test, so counters are reset just
 * before the step being measured. Deferred work, such as destruction, is observed by flushing the
 * commands.
 */
#include "vulkan_fixture.h"

#include "support/gl_device.h"

#include "util/vulkan_texture.h"

#include <cstring>
#include <map>

namespace {

using namespace VulkanTests;
using Format = GPUTexture::Format;
using Layout = VulkanTexture::Layout;

// A pattern for a texture of `format`, valid for every component type: float components are normal numbers, so
// no device may rewrite them on the way.
std::vector<u8> MakePattern(Format format, u32 width, u32 height)
{
  const u32 size = width * height * GPUTexture::GetPixelSize(format);
  std::vector<u8> data(size);
  switch (format)
  {
    case Format::R16F:
    case Format::RG16F:
    case Format::RGBA16F:
      for (u32 i = 0; i < size / 2; i++)
      {
        // The exponent is that of 1.0, the ten mantissa bits vary and every odd component is
        // negative. For i = 1 this is 0x3C00 | 0x25 | 0x8000 = 0xBC25. No infinity, NaN or
        // denormal can arise.
        const u16 half = static_cast<u16>(0x3C00 | ((i * 37) & 0x3FF) | ((i & 1) << 15));
        std::memcpy(&data[i * 2], &half, 2);
      }
      break;
    case Format::R32F:
    case Format::RG32F:
    case Format::RGBA32F:
      for (u32 i = 0; i < size / 4; i++)
      {
        // The same idea for 32 bits, without a sign: every value lies in [1, 2). For i = 1 the low
        // 23 bits of the product are 0x3779B1, which gives 0x3FB779B1.
        const u32 single = 0x3F800000u | ((i * 2654435761u) & 0x7FFFFF);
        std::memcpy(&data[i * 4], &single, 4);
      }
      break;
    default:
      // The product alone would repeat every 256 bytes. The shifted index breaks that, so that
      // rows or blocks that change places are noticed: byte 128 is 0x80 ^ 1 = 0x81.
      for (u32 i = 0; i < size; i++)
        data[i] = static_cast<u8>((i * 131) ^ (i >> 7));
      break;
  }
  return data;
}

// Uploads the pattern into a new texture of the current device, reads it back and returns the rows packed.
std::vector<u8> RoundTrip(GPUDevice& device, Format format, u32 width, u32 height, const std::vector<u8>& pattern)
{
  const u32 row = width * GPUTexture::GetPixelSize(format);
  std::unique_ptr<GPUTexture> tex =
    device.CreateTexture(width, height, 1, 1, 1, GPUTexture::Type::Texture, format, pattern.data(), row);
  std::unique_ptr<GPUDownloadTexture> dl = device.CreateDownloadTexture(width, height, format);
  // An empty vector never equals a pattern, so a failed creation shows up as a mismatch in the
  // caller's comparison.
  if (!tex || !dl)
    return {};
  // The order is fixed: the copy is only recorded here, Flush waits until it has completed, and
  // only then does the mapping hold the pixels.
  dl->CopyFromTexture(0, 0, tex.get(), 0, 0, width, height, 0, 0);
  dl->Flush();
  dl->Map(0, 0, width, height);
  // The mapped pitch may be larger than a row, so the rows are copied one by one to drop the
  // padding.
  std::vector<u8> result(row * height);
  for (u32 y = 0; y < height; y++)
    std::memcpy(&result[y * row], dl->GetMapPointer() + y * dl->GetMapPitch(), row);
  dl->Unmap();
  return result;
}

// A float format added here also needs its case in MakePattern. The default byte pattern could
// form NaNs, which a device need not keep bit for bit.
constexpr Format COLOR_FORMATS[] = {Format::RGBA8, Format::BGRA8,  Format::RGB565,  Format::RGB5551, Format::R8,
                                    Format::R16,   Format::R16I,   Format::R16U,    Format::R16F,    Format::R32I,
                                    Format::R32U,  Format::R32F,   Format::RG8,     Format::RG16,    Format::RG16F,
                                    Format::RG32F, Format::RGBA16, Format::RGBA16F, Format::RGBA32F, Format::RGB10A2};

// Comparing with the pattern shows that nothing is lost, and comparing with OpenGL shows that both
// devices agree on which bits hold which channel.
TEST(VulkanTextureRoundTrip, EveryColorFormatReadsBackAsTheOpenGLDeviceDoes)
{
  VULKAN_TEST_NEEDS_LAVAPIPE();
  // Odd dimensions make tight rows that miss the usual alignments: an R8 row is 37 bytes long.
  constexpr u32 WIDTH = 37, HEIGHT = 13;

  // The OpenGL device on llvmpipe first: its read-back is the reference.
  std::map<Format, std::vector<u8>> gl_bytes;
  {
    Error error;
    ASSERT_TRUE(TestSupport::CreateSurfacelessOpenGLDevice(&error)) << error.GetDescription();
    for (const Format format : COLOR_FORMATS)
    {
      if (g_gpu_device->SupportsTextureFormat(format))
        gl_bytes[format] = RoundTrip(*g_gpu_device, format, WIDTH, HEIGHT, MakePattern(format, WIDTH, HEIGHT));
    }
    // The global device is torn down before the Vulkan one is made. The reference bytes live on in
    // the map.
    TestSupport::DestroyGPUDevice();
  }
  // RGB5551 and RGB10A2 are the packed layouts that differ between APIs; both must be compared.
  ASSERT_TRUE(gl_bytes.contains(Format::RGB5551));
  ASSERT_TRUE(gl_bytes.contains(Format::RGB10A2));

  // Declared before the device, so that messages from its creation are recorded too.
  TestSupport::LogRecorder log;
  TestSupport::VulkanTestDevice device;
  Error error;
  ASSERT_TRUE(device.CreateForTest(true, GPUDevice::FeatureMask(0), &error)) << error.GetDescription();
  for (const Format format : COLOR_FORMATS)
  {
    SCOPED_TRACE(GPUTexture::GetFormatName(format));
    // OpenGL may lack a format and is then left out of the comparison, but the Vulkan device has
    // to support all of them.
    ASSERT_TRUE(device.SupportsTextureFormat(format));
    const std::vector<u8> pattern = MakePattern(format, WIDTH, HEIGHT);
    const std::vector<u8> vk = RoundTrip(device, format, WIDTH, HEIGHT, pattern);
    EXPECT_EQ(vk, pattern);
    if (gl_bytes.contains(format))
    {
      EXPECT_EQ(vk, gl_bytes[format]);
    }
  }
  // Teardown comes first because validation also reports objects that are destroyed wrongly or
  // left alive.
  device.DestroyForTest();
  EXPECT_EQ(ValidationErrors(log), std::vector<std::string>());
}

// A texel-exact read-back of an RGBA8 texture of the fixture's device, rows packed.
class VulkanTextureTest : public VulkanDeviceTest
{
protected:
  // Only for formats of four bytes per pixel, since each pixel becomes one u32. It reads the base
  // level of the first layer.
  std::vector<u32> ReadBack(GPUTexture* tex)
  {
    const u32 width = tex->GetWidth(), height = tex->GetHeight();
    auto dl = m_device->CreateDownloadTexture(width, height, tex->GetFormat());
    EXPECT_NE(dl, nullptr);
    dl->CopyFromTexture(0, 0, tex, 0, 0, width, height, 0, 0);
    dl->Flush();
    dl->Map(0, 0, width, height);
    std::vector<u32> pixels(width * height);
    for (u32 y = 0; y < height; y++)
      std::memcpy(&pixels[y * width], dl->GetMapPointer() + y * dl->GetMapPitch(), width * 4);
    return pixels;
  }

  // Levels come before layers here, the other way round from CreateTexture. A caller that gives 2,
  // 1 gets two levels and one layer.
  std::unique_ptr<VulkanTexture> MakeTexture(u32 width, u32 height, GPUTexture::Type type, u32 levels = 1,
                                             u32 layers = 1)
  {
    std::unique_ptr<GPUTexture> tex = m_device->CreateTexture(width, height, layers, levels, 1, type, Format::RGBA8);
    EXPECT_NE(tex, nullptr);
    // Ownership moves in one expression: release() gives up the base pointer and the new
    // unique_ptr takes it at once, so there is one owner throughout.
    return std::unique_ptr<VulkanTexture>(static_cast<VulkanTexture*>(tex.release()));
  }
};

TEST(VulkanTextureRules, OnlyLargeTargetsAskForDedicatedMemory)
{
  using Type = GPUTexture::Type;
  struct Case
  {
    Type type;
    u32 width, height;
    bool dedicated;
  };
  // 512 x 448 qualifies, and one texel less in either direction does not. Size alone is not
  // enough: a 4096 x 4096 plain texture and a 1024 x 1024 RWTexture stay in shared memory.
  static constexpr Case cases[] = {
    {Type::RenderTarget, 512, 448, true},  {Type::RenderTarget, 511, 448, false},
    {Type::RenderTarget, 512, 447, false}, {Type::DepthStencil, 1024, 1024, true},
    {Type::Texture, 4096, 4096, false},    {Type::DynamicTexture, 1024, 512, false},
    {Type::RWTexture, 1024, 1024, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VulkanTexture::WantsDedicatedMemory(c.type, c.width, c.height), c.dedicated)
      << c.width << "x" << c.height;
}

// Dedicated memory the driver refuses.
PFN_vkAllocateMemory s_real_allocate = nullptr;
// Counts the refusals, which proves that dedicated memory was really asked for before the
// fallback.
u32 s_refused_dedicated = 0;
VkResult VKAPI_CALL RefuseDedicated(VkDevice device, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks* cb,
                                    VkDeviceMemory* memory)
{
  // The dedicated request is a structure somewhere in the pNext chain, not necessarily the first,
  // so the whole chain is walked. Every other allocation goes on to the driver.
  for (const VkBaseInStructure* s = static_cast<const VkBaseInStructure*>(info->pNext); s; s = s->pNext)
  {
    if (s->sType == VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO)
    {
      s_refused_dedicated++;
      return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
  }
  return s_real_allocate(device, info, cb, memory);
}

TEST_F(VulkanTextureTest, RefusedDedicatedMemoryIsRetriedWithout)
{
  EntryPointSwap swap(Vulkan::vkAllocateMemory, &RefuseDedicated, &s_real_allocate);
  s_refused_dedicated = 0;
  // The smallest render target that asks for dedicated memory, see
  // OnlyLargeTargetsAskForDedicatedMemory. A smaller one would never reach the refusal.
  auto tex = MakeTexture(512, 448, GPUTexture::Type::RenderTarget);
  EXPECT_NE(tex, nullptr);
  // Exactly one: a retry that still carried the dedicated structure would be refused and counted
  // again.
  EXPECT_EQ(s_refused_dedicated, 1u);
}

// Small uploads are written into the shared ring. Larger ones get a staging buffer of their own,
// which has to live until the GPU has copied from it and is therefore queued for destruction.
TEST_F(VulkanTextureTest, HalfTheUploadBufferGoesThroughItAndMoreThroughAStagingBuffer)
{
  VulkanStreamBuffer& ring = m_device->GetTextureUploadBuffer();
  const u32 half = ring.GetCurrentSize() / 2;
  struct Case
  {
    u32 width, height;
    bool staged;
  };
  // RGBA8 rows of 16 KiB: 2048 rows are exactly half the buffer.
  static constexpr Case cases[] = {{4096, 2048, false}, {4096, 2049, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.height);
    // Ties the row counts to the real buffer size: 4096 * 4 * 2048 is 32 MiB. If the buffer is
    // resized, the test stops here instead of checking the wrong boundary.
    ASSERT_EQ(c.width * 4 * 2048, half);
    const std::vector<u8> data(c.width * 4 * c.height, 0x5A);
    auto tex = MakeTexture(c.width, c.height, GPUTexture::Type::Texture);
    // Taken after the texture is made, so the difference counts only what Update queues.
    const size_t pending = m_device->GetPendingDestructionCount();
    const u32 ring_offset = ring.GetCurrentOffset();
    ASSERT_TRUE(tex->Update(0, 0, c.width, c.height, data.data(), c.width * 4));
    EXPECT_EQ(m_device->GetPendingDestructionCount() - pending, c.staged ? 1u : 0u);
    // The ring's offset moves exactly when the upload went through it, which confirms the path
    // from the other side.
    EXPECT_EQ(ring.GetCurrentOffset() != ring_offset, !c.staged);
    m_device->FlushCommands();
  }

  // A mapping of half the buffer or more fails; one row less works.
  auto tex = MakeTexture(4096, 2048, GPUTexture::Type::DynamicTexture);
  void* map;
  u32 pitch;
  // Update still accepts exactly half the buffer through the ring, but Map does not, as it has no
  // staging buffer to fall back on.
  EXPECT_FALSE(tex->Map(&map, &pitch, 0, 0, 4096, 2048));
  ASSERT_TRUE(tex->Map(&map, &pitch, 0, 0, 4096, 2047));
  EXPECT_EQ(pitch, 4096u * 4);
  tex->Unmap();
}

// Large uploads go into the ring with streaming stores: the whole texture in one block, then a rectangle row by
// row from source rows whose pitch puts the ring's rows off 16-byte boundaries; both read back exactly.
TEST_F(VulkanTextureTest, LargeUploadsReadBackExactly)
{
  constexpr u32 WIDTH = 512, HEIGHT = 320;
  auto tex = MakeTexture(WIDTH, HEIGHT, GPUTexture::Type::Texture);
  std::vector<u32> expected(WIDTH * HEIGHT);
  // The multiplier is odd, so every index gives a different 32-bit value and a single misplaced
  // texel is found.
  for (u32 i = 0; i < expected.size(); i++)
    expected[i] = i * 2654435761u;
  ASSERT_TRUE(tex->Update(0, 0, WIDTH, HEIGHT, expected.data(), WIDTH * 4));
  EXPECT_EQ(ReadBack(tex.get()), expected);

  // The pitch is 301 * 4 + 4 = 1208 bytes, which is 8 more than a multiple of 16, so every second
  // source row starts 8 bytes off. The rectangle ends at column 306 and row 293, inside the
  // texture.
  constexpr u32 X = 5, Y = 3, W = 301, H = 290, PITCH = W * 4 + 4;
  // The four padding bytes of each row keep 0xEE, which would show up in the texture if the pitch
  // were ignored.
  std::vector<u8> rect(PITCH * H, 0xEE);
  for (u32 y = 0; y < H; y++)
  {
    for (u32 x = 0; x < W; x++)
    {
      const u32 value = (y << 16) ^ (x * 40503u) ^ 0x5A000000u;
      std::memcpy(&rect[y * PITCH + x * 4], &value, 4);
      // Only the rectangle changes in the expected image. The rest keeps the first upload, so
      // texels written outside the rectangle fail the comparison as well.
      expected[(Y + y) * WIDTH + X + x] = value;
    }
  }
  ASSERT_TRUE(tex->Update(X, Y, W, H, rect.data(), PITCH));
  EXPECT_EQ(ReadBack(tex.get()), expected);
}

// The limits are those of the chosen level, not of the base: level 1 of a 64 x 32 texture is 32 x
// 16, so a width of 33 fails there. A rectangle at x = 1 that is 64 wide ends at 65 and fails too.
TEST_F(VulkanTextureTest, MapRefusesRectanglesOutsideTheTexture)
{
  auto tex = MakeTexture(64, 32, GPUTexture::Type::DynamicTexture, 2, 1);
  struct Case
  {
    u32 x, y, width, height, layer, level;
    bool ok;
  };
  // The last two rows name layer 1 and level 2, one past the end in each case.
  static constexpr Case cases[] = {
    {0, 0, 64, 32, 0, 0, true},  {0, 0, 32, 16, 0, 1, true}, {0, 0, 33, 16, 0, 1, false},
    {1, 0, 64, 32, 0, 0, false}, {0, 0, 8, 8, 1, 0, false},  {0, 0, 8, 8, 0, 2, false},
  };
  for (const Case& c : cases)
  {
    void* map;
    u32 pitch;
    const bool ok = tex->Map(&map, &pitch, c.x, c.y, c.width, c.height, c.layer, c.level);
    EXPECT_EQ(ok, c.ok) << c.x << "," << c.y << " " << c.width << "x" << c.height << " layer " << c.layer << " level "
                        << c.level;
    // A refused mapping reserved nothing, so it must not be unmapped.
    if (ok)
      tex->Unmap();
  }
}

// Image barriers recorded on their way to the driver.
struct Barrier
{
  // Only layouts and mip ranges are kept, as these are what the expectations compare.
  VkImageLayout from, to;
  u32 base_level, levels;
  bool operator==(const Barrier&) const = default;
};
// Holds barriers in the order they are recorded. Each expectation clears it first.
std::vector<Barrier> s_barriers;
PFN_vkCmdPipelineBarrier s_real_barrier = nullptr;
void VKAPI_CALL RecordBarrier(VkCommandBuffer cmdbuf, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                              VkDependencyFlags flags, u32 memory_count, const VkMemoryBarrier* memory,
                              u32 buffer_count, const VkBufferMemoryBarrier* buffers, u32 image_count,
                              const VkImageMemoryBarrier* images)
{
  // One call can carry several image barriers, and each becomes an entry of its own.
  for (u32 i = 0; i < image_count; i++)
  {
    s_barriers.push_back({images[i].oldLayout, images[i].newLayout, images[i].subresourceRange.baseMipLevel,
                          images[i].subresourceRange.levelCount});
  }
  s_real_barrier(cmdbuf, src, dst, flags, memory_count, memory, buffer_count, buffers, image_count, images);
}

// The layout is tracked for the whole texture, not for each level. That is why an upload to one
// level has to put it back into the layout the others are in.
TEST_F(VulkanTextureTest, UploadsMoveOnlyWhatTheyTouch)
{
  auto tex = MakeTexture(16, 16, GPUTexture::Type::Texture, 2);
  const std::vector<u32> data(16 * 16, 0x11223344);
  // Swapped in after the texture exists, so barriers from its creation are not recorded.
  EntryPointSwap swap(Vulkan::vkCmdPipelineBarrier, &RecordBarrier, &s_real_barrier);

  s_barriers.clear();
  ASSERT_TRUE(tex->Update(0, 0, 16, 16, data.data(), 64, 0, 0));
  // The first upload moves both levels although it writes only level 0. Level 1 is still
  // undefined, and left so it would contradict the layout the texture reports.
  EXPECT_EQ(s_barriers, (std::vector<Barrier>{
                          {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, 2},
                          {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, 2},
                        }));
  EXPECT_EQ(tex->GetLayout(), Layout::ShaderReadOnly);

  s_barriers.clear();
  // The pitch stays at 64 bytes, so the 8 x 8 level takes the first eight texels of every 16-texel
  // source row.
  ASSERT_TRUE(tex->Update(0, 0, 8, 8, data.data(), 64, 0, 1));
  EXPECT_EQ(s_barriers, (std::vector<Barrier>{
                          {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, 1},
                          {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 1, 1},
                        }));
  EXPECT_EQ(tex->GetLayout(), Layout::ShaderReadOnly);
}

u32 s_color_clears = 0;
PFN_vkCmdClearColorImage s_real_clear = nullptr;
void VKAPI_CALL CountClear(VkCommandBuffer cmdbuf, VkImage image, VkImageLayout layout, const VkClearColorValue* color,
                           u32 count, const VkImageSubresourceRange* ranges)
{
  s_color_clears++;
  s_real_clear(cmdbuf, image, layout, color, count, ranges);
}

// ClearRenderTarget only notes the colour. The clear is carried out when something needs the
// pixels, and is dropped when all of them are about to be overwritten.
TEST_F(VulkanTextureTest, PendingClearsMeetUploadsAndReadBacks)
{
  constexpr u32 CLEAR = 0xFF3366CCu, DATA = 0xFF00FF00u;
  EntryPointSwap swap(Vulkan::vkCmdClearColorImage, &CountClear, &s_real_clear);
  const std::vector<u32> data(8 * 8, DATA);

  // A partial update keeps the clear colour around the rectangle.
  auto partial = MakeTexture(8, 8, GPUTexture::Type::RenderTarget);
  m_device->ClearRenderTarget(partial.get(), CLEAR);
  // Reset after ClearRenderTarget, so the one clear counted below was recorded by Update itself.
  s_color_clears = 0;
  ASSERT_TRUE(partial->Update(2, 2, 3, 3, data.data(), 8 * 4));
  EXPECT_EQ(s_color_clears, 1u);
  std::vector<u32> expected(8 * 8, CLEAR);
  // The upload covers columns and rows 2 to 4. Without the clear first, the texels around it would
  // be undefined.
  for (u32 y = 2; y < 5; y++)
    for (u32 x = 2; x < 5; x++)
      expected[y * 8 + x] = DATA;
  EXPECT_EQ(ReadBack(partial.get()), expected);

  // A full update replaces it without clearing.
  auto full = MakeTexture(8, 8, GPUTexture::Type::RenderTarget);
  m_device->ClearRenderTarget(full.get(), CLEAR);
  s_color_clears = 0;
  ASSERT_TRUE(full->Update(0, 0, 8, 8, data.data(), 8 * 4));
  EXPECT_EQ(s_color_clears, 0u);
  // The state must no longer stand for a pending clear, or the read-back could return the clear
  // colour instead of the data.
  EXPECT_EQ(full->GetState(), GPUTexture::State::Dirty);
  EXPECT_EQ(ReadBack(full.get()), std::vector<u32>(8 * 8, DATA));

  // A target still only cleared reads back as its clear colour.
  auto cleared = MakeTexture(8, 8, GPUTexture::Type::RenderTarget);
  m_device->ClearRenderTarget(cleared.get(), CLEAR);
  EXPECT_EQ(ReadBack(cleared.get()), std::vector<u32>(8 * 8, CLEAR));
}

// The command buffer of the latest buffer-to-image copy, compared with the frame's buffers to see
// where an upload was recorded.
VkCommandBuffer s_copy_buffer = VK_NULL_HANDLE;
PFN_vkCmdCopyBufferToImage s_real_copy = nullptr;
void VKAPI_CALL RecordCopy(VkCommandBuffer cmdbuf, VkBuffer buffer, VkImage image, VkImageLayout layout, u32 count,
                           const VkBufferImageCopy* regions)
{
  s_copy_buffer = cmdbuf;
  s_real_copy(cmdbuf, buffer, image, layout, count, regions);
}

// Command buffer 0 of a frame runs before its drawing commands. An upload may go there only if
// nothing in the frame has used the texture yet.
TEST_F(VulkanTextureTest, UntouchedTexturesUploadBeforeTheFramesDrawing)
{
  EntryPointSwap swap(Vulkan::vkCmdCopyBufferToImage, &RecordCopy, &s_real_copy);
  const std::vector<u32> data(8 * 8, 0xFFFFFFFFu);
  // Stays the current frame's resources only while nothing is submitted, so the flush waits until
  // the end.
  const VulkanDevice::FrameResources& frame = m_device->GetFrameResources(m_device->GetCurrentFrame());

  auto texture = MakeTexture(8, 8, GPUTexture::Type::Texture);
  ASSERT_TRUE(texture->Update(0, 0, 8, 8, data.data(), 32));
  EXPECT_EQ(s_copy_buffer, frame.command_buffers[0]);
  EXPECT_TRUE(frame.init_buffer_used);

  // Once drawn with in this frame, or as a render target, the upload goes into the frame's own commands.
  texture->SetUseFenceCounter(m_device->GetCurrentFenceCounter());
  ASSERT_TRUE(texture->Update(0, 0, 8, 8, data.data(), 32));
  EXPECT_EQ(s_copy_buffer, m_device->GetCurrentCommandBuffer());

  auto target = MakeTexture(8, 8, GPUTexture::Type::RenderTarget);
  ASSERT_TRUE(target->Update(0, 0, 8, 8, data.data(), 32));
  EXPECT_EQ(s_copy_buffer, m_device->GetCurrentCommandBuffer());
  m_device->FlushCommands();
}

u32 s_destroyed_images = 0;
PFN_vkDestroyImage s_real_destroy_image = nullptr;
void VKAPI_CALL CountDestroyImage(VkDevice device, VkImage image, const VkAllocationCallbacks* cb)
{
  s_destroyed_images++;
  s_real_destroy_image(device, image, cb);
}

// Dropping the owner only queues the Vulkan objects. They are destroyed once the frame that uses
// them has completed.
TEST_F(VulkanTextureTest, ATextureUsedInTheFrameOutlivesItsOwner)
{
  EntryPointSwap swap(Vulkan::vkDestroyImage, &CountDestroyImage, &s_real_destroy_image);
  auto tex = MakeTexture(8, 8, GPUTexture::Type::Texture);
  const VkSampler sampler = m_device->GetSampler(GPUSampler::GetNearestConfig());
  // The second call returns the set made by the first. Making one also gives the texture a third
  // object to release.
  EXPECT_EQ(tex->GetDescriptorSetWithSampler(sampler), tex->GetDescriptorSetWithSampler(sampler));
  tex->SetUseFenceCounter(m_device->GetCurrentFenceCounter());

  s_destroyed_images = 0;
  const size_t pending = m_device->GetPendingDestructionCount();
  tex.reset();
  EXPECT_EQ(s_destroyed_images, 0u);
  // Image, view and the descriptor set wait for the frame.
  EXPECT_EQ(m_device->GetPendingDestructionCount() - pending, 3u);
  // Submits the frame and lets the queue be worked off, after which the image is destroyed exactly
  // once.
  m_device->FlushCommands();
  EXPECT_EQ(s_destroyed_images, 1u);
}

// A shallow copy of the last create info. Its plain values stay valid after the call, while a
// pNext pointer would not.
VkSamplerCreateInfo s_sampler_info;
u32 s_samplers_created = 0;
PFN_vkCreateSampler s_real_create_sampler = nullptr;
VkResult VKAPI_CALL RecordSampler(VkDevice device, const VkSamplerCreateInfo* info, const VkAllocationCallbacks* cb,
                                  VkSampler* sampler)
{
  s_sampler_info = *info;
  s_samplers_created++;
  return s_real_create_sampler(device, info, cb, sampler);
}

GPUSampler::Config MakeConfig(u32 min, u32 mag, u32 address, u32 anisotropy, u32 max_lod, u32 border)
{
  // Packs the key by hand: min filter in bit 0, mag filter in bit 1, three two-bit address modes
  // from bit 3, anisotropy from bit 9, maximum LOD from bit 18 and the border colour in the upper
  // half. MakeConfig(1, 0, 1, 1, 0, 0) gives 1 + 8 + 32 + 128 + 512 = 681. Arguments are not
  // masked, so one that is too large spills into the next field.
  return {min | (mag << 1) | (address << 3) | (address << 5) | (address << 7) | (anisotropy << 9) | (max_lod << 18) |
          (static_cast<u64>(border) << 32)};
}

TEST_F(VulkanTextureTest, SamplersFollowTheirConfigurationAndAreMadeOnce)
{
  EntryPointSwap swap(Vulkan::vkCreateSampler, &RecordSampler, &s_real_create_sampler);
  struct Case
  {
    GPUSampler::Config config;
    VkFilter min, mag;
    VkBool32 anisotropy;
    float max_anisotropy, max_lod;
    VkSamplerAddressMode address;
    VkBorderColor border;
  };
  // A maximum LOD of 0 becomes 0.25: clamped to 0, the sampler would always use its magnification
  // filter, while 0.25 still rounds to the base level. An anisotropy of 0 or 1 leaves the feature
  // off. The border colour counts only with clamp-to-border.
  const Case cases[] = {
    {MakeConfig(1, 0, 1, 1, 0, 0), VK_FILTER_LINEAR, VK_FILTER_NEAREST, VK_FALSE, 1.0f, 0.25f,
     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK},
    {MakeConfig(1, 1, 0, 16, 15, 0), VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_TRUE, 16.0f, 15.0f,
     VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK},
    {MakeConfig(0, 0, 2, 0, 4, 0xFF000000u), VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_FALSE, 0.0f, 4.0f,
     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK},
    {MakeConfig(0, 0, 2, 0, 4, 0xFFFFFFFFu), VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_FALSE, 0.0f, 4.0f,
     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE},
    // A border colour nothing uses is ignored.
    {MakeConfig(0, 0, 3, 0, 1, 0x80808080u), VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_FALSE, 0.0f, 1.0f,
     VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.config.key);
    s_samplers_created = 0;
    const VkSampler sampler = m_device->GetSampler(c.config);
    ASSERT_NE(sampler, VK_NULL_HANDLE);
    // Asked for twice but created once, so the second handle comes from the cache. This needs
    // configurations that nothing on this device has requested before.
    EXPECT_EQ(m_device->GetSampler(c.config), sampler);
    EXPECT_EQ(s_samplers_created, 1u);
    EXPECT_EQ(s_sampler_info.minFilter, c.min);
    EXPECT_EQ(s_sampler_info.magFilter, c.mag);
    EXPECT_EQ(s_sampler_info.anisotropyEnable, c.anisotropy);
    EXPECT_EQ(s_sampler_info.maxAnisotropy, c.max_anisotropy);
    EXPECT_EQ(s_sampler_info.maxLod, c.max_lod);
    EXPECT_EQ(s_sampler_info.addressModeU, c.address);
    EXPECT_EQ(s_sampler_info.addressModeW, c.address);
    EXPECT_EQ(s_sampler_info.borderColor, c.border);
  }

  // A border colour Vulkan cannot give is refused every time and never cached.
  const size_t cached = m_device->GetSamplerCacheSize();
  // Address mode 2 is clamp-to-border, so the grey really is needed and cannot be ignored as in
  // the last row above.
  const GPUSampler::Config grey = MakeConfig(0, 0, 2, 0, 1, 0x80808080u);
  EXPECT_EQ(m_device->GetSampler(grey), VK_NULL_HANDLE);
  EXPECT_EQ(m_device->CreateSampler(grey), nullptr);
  // One message for each of the two calls: the failure is not remembered.
  EXPECT_EQ(m_log.CountContaining("Unsupported border color: 80808080"), 2u);
  EXPECT_EQ(m_device->GetSamplerCacheSize(), cached);

  auto wrapped = m_device->CreateSampler(GPUSampler::GetNearestConfig());
  ASSERT_NE(wrapped, nullptr);
  // The wrapper exposes the cache's own handle, so both ways of asking share one Vulkan sampler.
  EXPECT_EQ(static_cast<VulkanSampler*>(wrapped.get())->GetSampler(),
            m_device->GetSampler(GPUSampler::GetNearestConfig()));
  wrapped.reset();

  // Teardown destroys every cached sampler.
  m_device->DestroyForTest();
  // The device object is still there after DestroyForTest, which allows its cache to be inspected
  // before the object goes.
  EXPECT_EQ(m_device->GetSamplerCacheSize(), 0u);
  m_device.reset();
}

// Sizes and positions are counted in elements, not bytes. Unmap moves the position on by the
// number of elements actually used.
TEST_F(VulkanTextureTest, TexelBuffersStreamAndWrapWithOneSubmission)
{
  EXPECT_EQ(m_device->CreateTextureBuffer(static_cast<GPUTextureBuffer::Format>(1), 1024), nullptr);
  EXPECT_TRUE(m_log.Contains("Unsupported texture buffer format 1."));

  auto tb = m_device->CreateTextureBuffer(GPUTextureBuffer::Format::R16UI, 1024);
  ASSERT_NE(tb, nullptr);
  u16* p = static_cast<u16*>(tb->Map(100));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(tb->GetCurrentPosition(), 0u);
  tb->Unmap(100);
  // Starts where the last unmap ended, at 100. After it 150 of 1024 elements are used, so 874 are
  // left and the request for 1000 cannot fit.
  tb->Map(50);
  EXPECT_EQ(tb->GetCurrentPosition(), 100u);
  tb->Unmap(50);

  // More than is left in the ring: the frame is submitted once and the mapping succeeds from the start.
  ASSERT_NE(tb->Map(1000), nullptr);
  EXPECT_EQ(m_log.CountContaining("Executing command buffer due to 'out of space in texture buffer'"), 1u);
  EXPECT_EQ(tb->GetCurrentPosition(), 0u);
  tb->Unmap(1000);
}

// Counts every fence wait of the device, whatever caused it.
u32 s_fence_waits = 0;
PFN_vkWaitForFences s_real_wait = nullptr;
VkResult VKAPI_CALL CountWait(VkDevice device, u32 count, const VkFence* fences, VkBool32 all, u64 timeout)
{
  s_fence_waits++;
  return s_real_wait(device, count, fences, all, timeout);
}

TEST_F(VulkanTextureTest, ReadBacksWaitOnlyWhenTheCopyHasNotCompleted)
{
  auto tex = MakeTexture(32, 8, GPUTexture::Type::Texture);
  const std::vector<u32> data(32 * 8, 0xA0B0C0D0u);
  ASSERT_TRUE(tex->Update(0, 0, 32, 8, data.data(), 32 * 4));

  // A read-back twice as wide as the copy: the transfer pitch follows the copy, or else the texture.
  auto dl = m_device->CreateDownloadTexture(64, 8, Format::RGBA8);
  ASSERT_NE(dl, nullptr);
  // The last argument asks for a pitch that fits the copy, 32 * 4 = 128 bytes. With false it is
  // the full width of the download texture, 64 * 4 = 256.
  dl->CopyFromTexture(0, 0, tex.get(), 0, 0, 32, 8, 0, 0, true);
  EXPECT_EQ(dl->GetMapPitch(), 32u * 4);
  dl->CopyFromTexture(0, 0, tex.get(), 0, 0, 32, 8, 0, 0, false);
  EXPECT_EQ(dl->GetMapPitch(), 64u * 4);

  EntryPointSwap swap(Vulkan::vkWaitForFences, &CountWait, &s_real_wait);
  s_fence_waits = 0;
  // The copies belong to the frame still being recorded, so its counter must be read before Flush
  // submits it.
  const u64 counter = m_device->GetCurrentFenceCounter();
  dl->Flush();
  EXPECT_GE(m_device->GetCompletedFenceCounter(), counter);
  // At least one, not exactly one: the device may wait on other fences while it submits.
  EXPECT_GE(s_fence_waits, 1u);
  s_fence_waits = 0;
  // Nothing has been copied since, so a second flush has nothing to wait for.
  dl->Flush();
  EXPECT_EQ(s_fence_waits, 0u);
  dl->Map(0, 0, 32, 8);
  // Only the first row is compared, because mapped rows are 256 bytes apart and the source rows
  // 128.
  EXPECT_EQ(std::memcmp(dl->GetMapPointer(), data.data(), 32 * 4), 0);

  // A copy whose frame completed on its own needs no wait of its own.
  dl->CopyFromTexture(0, 0, tex.get(), 0, 0, 32, 8, 0, 0, true);
  // One present more than there are command buffers. Coming round to a frame's slot again requires
  // its fence to be done, so the copy has completed by then.
  for (u32 i = 0; i <= VulkanDevice::NUM_COMMAND_BUFFERS; i++)
    m_device->BeginPresent(false, 0xFF000000u);
  ASSERT_GE(m_device->GetCompletedFenceCounter(), static_cast<VulkanDownloadTexture*>(dl.get())->GetCopyFenceCounter());
  // Reset only now, since the presents wait on fences of their own.
  s_fence_waits = 0;
  dl->Flush();
  EXPECT_EQ(s_fence_waits, 0u);
}

// With imported memory the GPU writes straight into the caller's block, which must hold every row
// and stay allocated until the device has let go of it.
TEST_F(VulkanTextureTest, ReadBackIntoCallerMemoryOfExactlyItsSize)
{
  if (!m_device->GetFeatures().memory_import)
    GTEST_SKIP() << "The driver cannot import host memory.";
  auto tex = MakeTexture(64, 16, GPUTexture::Type::Texture);
  const std::vector<u32> data(64 * 16, 0x01020304u);
  ASSERT_TRUE(tex->Update(0, 0, 64, 16, data.data(), 64 * 4));

  // 64 * 4 * 16 is 4096 bytes, exactly one alignment unit of the block below.
  constexpr u32 STRIDE = 64 * 4;
  void* memory = std::aligned_alloc(4096, 8192);
  // Zeroed, so that the comparison can only succeed on pixels the copy has written.
  std::memset(memory, 0, 8192);
  auto dl = m_device->CreateDownloadTexture(64, 16, Format::RGBA8, memory, 16 * STRIDE, STRIDE);
  ASSERT_NE(dl, nullptr);
  EXPECT_TRUE(dl->IsImported());
  dl->CopyFromTexture(0, 0, tex.get(), 0, 0, 64, 16, 0, 0);
  dl->Flush();
  dl->Map(0, 0, 64, 16);
  // Reads the caller's block and not the map pointer, which shows that no other buffer stands in
  // between.
  EXPECT_EQ(std::memcmp(memory, data.data(), 16 * STRIDE), 0);
  // The order matters: the buffer's destruction is deferred, so the commands are flushed before
  // the memory under it is freed.
  dl.reset();
  m_device->FlushCommands();
  std::free(memory);

  // This style starts the test program anew for the child instead of only forking, which suits a
  // process whose driver may run threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One byte less than 16 rows need must end in the size assertion, whose text is matched here.
  EXPECT_DEATH(
    {
      void* small = std::aligned_alloc(4096, 8192);
      m_device->CreateDownloadTexture(64, 16, Format::RGBA8, small, 16 * STRIDE - 1, STRIDE);
    },
    "buffer_size <= memory_size");
}

} // namespace
