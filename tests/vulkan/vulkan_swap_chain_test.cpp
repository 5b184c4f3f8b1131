// The swap chain's choices over the lists and limits a surface reports: no GPU is needed.
#include "util/vulkan_device.h"
#include "util/vulkan_swap_chain.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ChoosePresentMode reads the requested VSync mode through the pointer and writes back the mode it
// could realise, so each row checks both the return value and the changed argument.
TEST(VulkanSwapChainChoiceTest, PresentModeRealisesTheVSyncModeOrLowersIt)
{
  struct Row
  {
    GPUVSyncMode requested;
    std::vector<VkPresentModeKHR> supported;
    VkPresentModeKHR result;
    // Differs from the request only where the choice ends in FIFO although something else was
    // asked for. Mailbox in place of immediate still counts as Disabled, because neither waits for
    // the vertical blank.
    GPUVSyncMode vsync_after;
    // Empty means that no warning may be logged at all.
    std::string warning;
  };
  const VkPresentModeKHR immediate = VK_PRESENT_MODE_IMMEDIATE_KHR, mailbox = VK_PRESENT_MODE_MAILBOX_KHR,
                         fifo = VK_PRESENT_MODE_FIFO_KHR;
  // Disabled falls from immediate to mailbox to FIFO, and Mailbox falls straight to FIFO even
  // where immediate is listed. With {fifo, immediate} and Mailbox requested, the result is fifo
  // and the VSync mode becomes FIFO.
  const std::vector<Row> rows = {
    {GPUVSyncMode::Disabled, {fifo, mailbox, immediate}, immediate, GPUVSyncMode::Disabled, ""},
    {GPUVSyncMode::Disabled, {fifo, mailbox}, mailbox, GPUVSyncMode::Disabled,
     "Immediate not supported for vsync-disabled, using mailbox."},
    {GPUVSyncMode::Disabled, {fifo}, fifo, GPUVSyncMode::FIFO, "Mailbox not supported for vsync-disabled, using FIFO."},
    // FIFO is not looked up: the API guarantees it even where a surface forgets to list it.
    {GPUVSyncMode::FIFO, {immediate}, fifo, GPUVSyncMode::FIFO, ""},
    {GPUVSyncMode::Mailbox, {fifo, mailbox}, mailbox, GPUVSyncMode::Mailbox, ""},
    {GPUVSyncMode::Mailbox, {fifo, immediate}, fifo, GPUVSyncMode::FIFO,
     "Mailbox not supported for vsync-mailbox, using FIFO."},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(testing::Message() << "requested " << static_cast<int>(row.requested) << ", result "
                                    << VulkanSwapChain::PresentModeName(row.result));
    TestSupport::LogRecorder log;
    GPUVSyncMode vsync = row.requested;
    EXPECT_EQ(VulkanSwapChain::ChoosePresentMode(row.supported, &vsync), row.result);
    EXPECT_EQ(vsync, row.vsync_after);
    // Whole lists are compared, so a second warning fails a row just as a missing one does.
    // Entries of other levels are ignored.
    std::vector<std::string> warnings;
    for (const TestSupport::LogRecorder::Entry& e : log.Entries())
    {
      if (e.level == LOGLEVEL::Warning)
      {
        // The warnings are logged under this function name, not under that of the static method
        // called above.
        EXPECT_EQ(e.function, "SelectPresentMode");
        warnings.push_back(e.message);
      }
    }
    EXPECT_EQ(warnings, row.warning.empty() ? std::vector<std::string>() : std::vector<std::string>{row.warning});
  }
}

// The rules are tried in order over the whole list, so the position of a format matters less than
// the rule it meets.
TEST(VulkanSwapChainChoiceTest, SurfaceFormatTakesTheFirstRuleAnyListedFormatMeets)
{
  // One colour space for every entry, so that only the format can decide a row.
  const auto sf = [](VkFormat f) { return VkSurfaceFormatKHR{f, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}; };
  struct Row
  {
    std::vector<VkSurfaceFormatKHR> formats;
    VkFormat chosen;
  };
  // VK_FORMAT_UNDEFINED anywhere in the list gives RGBA8. An sRGB entry is answered with its UNORM
  // twin, and A1R5G5B5 is taken only when R5G6B5 is not there.
  const std::vector<Row> rows = {
    {{sf(VK_FORMAT_B8G8R8A8_UNORM), sf(VK_FORMAT_UNDEFINED)}, VK_FORMAT_R8G8B8A8_UNORM},
    // Later in the list but an earlier rule.
    {{sf(VK_FORMAT_B8G8R8A8_UNORM), sf(VK_FORMAT_R8G8B8A8_SRGB)}, VK_FORMAT_R8G8B8A8_UNORM},
    {{sf(VK_FORMAT_B8G8R8A8_SRGB)}, VK_FORMAT_B8G8R8A8_UNORM},
    {{sf(VK_FORMAT_A1R5G5B5_UNORM_PACK16), sf(VK_FORMAT_R5G6B5_UNORM_PACK16)}, VK_FORMAT_R5G6B5_UNORM_PACK16},
    {{sf(VK_FORMAT_A1R5G5B5_UNORM_PACK16)}, VK_FORMAT_A1R5G5B5_UNORM_PACK16},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(testing::Message() << "chosen " << row.chosen);
    EXPECT_EQ(VulkanSwapChain::ChooseSurfaceFormat(row.formats), row.chosen);
  }
  // The sRGB twin's format maps to the surface format the device draws with.
  EXPECT_EQ(VulkanDevice::FormatFromVkFormat(VK_FORMAT_B8G8R8A8_UNORM), GPUTexture::Format::BGRA8);

  // Created after the successful choices, so that Messages() holds nothing but the lines of this
  // failure.
  TestSupport::LogRecorder log;
  EXPECT_EQ(VulkanSwapChain::ChooseSurfaceFormat(std::vector<VkSurfaceFormatKHR>{
              sf(VK_FORMAT_A2B10G10R10_UNORM_PACK32), sf(VK_FORMAT_A2R10G10B10_UNORM_PACK32)}),
            std::nullopt);
  // The formats are printed as decimal VkFormat values in list order: A2B10G10R10 is 64 and
  // A2R10G10B10 is 58.
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"Failed to find a suitable format for swap chain buffers. Available formats were:",
                                      "  64", "  58"}));
}

TEST(VulkanSwapChainChoiceTest, ImageCountAndExtentFollowTheSurfaceLimits)
{
  VkSurfaceCapabilitiesKHR caps = {};
  caps.minImageCount = 2;
  caps.maxImageCount = 0; // unlimited
  // Mailbox wants three images, while the other modes are content with the surface's minimum.
  EXPECT_EQ(VulkanSwapChain::ChooseImageCount(VK_PRESENT_MODE_MAILBOX_KHR, caps), 3u);
  EXPECT_EQ(VulkanSwapChain::ChooseImageCount(VK_PRESENT_MODE_FIFO_KHR, caps), 2u);
  EXPECT_EQ(VulkanSwapChain::ChooseImageCount(VK_PRESENT_MODE_IMMEDIATE_KHR, caps), 2u);
  // Mailbox wants at least three, not one more than the minimum: a minimum of 3 stays 3.
  caps.minImageCount = 3;
  for (VkPresentModeKHR mode : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR})
    EXPECT_EQ(VulkanSwapChain::ChooseImageCount(mode, caps), 3u) << VulkanSwapChain::PresentModeName(mode);
  // The maximum wins over the wish for a third image, so mailbox gets 2 here.
  caps.minImageCount = 1;
  caps.maxImageCount = 2;
  EXPECT_EQ(VulkanSwapChain::ChooseImageCount(VK_PRESENT_MODE_MAILBOX_KHR, caps), 2u);

  caps.minImageExtent = {16, 16};
  caps.maxImageExtent = {1024, 512};
  caps.currentExtent = {300, 200};
  EXPECT_EQ(VulkanSwapChain::ChooseExtent(caps, 640, 480).width, 300u);
  // A surface that takes the window's size: the window's, clamped to the limits.
  caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
  // The width 2000 is cut to 1024 while 300 lies within 16 to 512 and stays: each dimension is
  // clamped on its own.
  const VkExtent2D big = VulkanSwapChain::ChooseExtent(caps, 2000, 300);
  EXPECT_EQ(big.width, 1024u);
  EXPECT_EQ(big.height, 300u);
  const VkExtent2D small = VulkanSwapChain::ChooseExtent(caps, 4, 600);
  EXPECT_EQ(small.width, 16u);
  EXPECT_EQ(small.height, 512u);
  // A minimised window: the surface reports 0 x 0 and allows it.
  caps.minImageExtent = {0, 0};
  // Zero is a real size, unlike 0xFFFFFFFF, so the window's 64 x 48 must not replace it.
  caps.currentExtent = {0, 0};
  const VkExtent2D zero = VulkanSwapChain::ChooseExtent(caps, 64, 48);
  EXPECT_EQ(zero.width, 0u);
  EXPECT_EQ(zero.height, 0u);
  // The window information never records a 0 dimension.
  const VkExtent2D recorded = VulkanSwapChain::GetWindowSizeForExtent({0, 48});
  EXPECT_EQ(recorded.width, 1u);
  EXPECT_EQ(recorded.height, 48u);
}

} // namespace
