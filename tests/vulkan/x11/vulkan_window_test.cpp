// The Vulkan device presenting to an X11 window the test makes, on lavapipe with the validation layer: what the
// window shows (read back with XGetImage), window changes, vsync changes and injected failures.
#include "vulkan/x11/vulkan_window_fixture.h"

#include "support/gl_device.h"
#include "support/watchdog.h"

#include "core/gpu/gpu.h"
#include "core/settings.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VulkanWindowTests;

// The bool goes to CreateDevice as its third argument and picks how render passes are recorded:
// true for dynamic rendering, false for classic render passes. Each TEST_P below therefore runs
// once per path and must give the same pixels and the same pass counts on both.
class VulkanWindowPassTest : public VulkanWindowTest, public testing::WithParamInterface<bool>
{
};

TEST_P(VulkanWindowPassTest, FramesReachTheWindowAndFollowItsSize)
{
  CreateDevice(GPUVSyncMode::FIFO, false, GetParam());
  EXPECT_EQ(m_device->GetVSyncMode(), GPUVSyncMode::FIFO);
  EXPECT_EQ(m_device->GetSwapChain()->GetPresentMode(), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(m_device->GetWindowWidth(), WIDTH);
  EXPECT_EQ(m_device->GetWindowHeight(), HEIGHT);

  // A new scale alone touches no Vulkan object.
  {
    // An idle wait would show up in Injection::calls and a swap chain creation in
    // Injection::swap_chains_created, so both are checked after the resize.
    EntryPointSwap wait(Vulkan::vkDeviceWaitIdle, &Injection::WaitIdle, &Injection::real_wait_idle);
    EntryPointSwap create(Vulkan::vkCreateSwapchainKHR, &Injection::CreateSwapChain,
                          &Injection::real_create_swap_chain);
    m_device->ResizeWindow(WIDTH, HEIGHT, 2.0f);
    EXPECT_EQ(Injection::calls, std::vector<std::string>());
    EXPECT_EQ(Injection::swap_chains_created, 0u);
    EXPECT_EQ(m_device->GetWindowScale(), 2.0f);
  }

  // Creation presented a blank frame over the white background.
  EXPECT_EQ(WaitForWindow(Solid(WIDTH, HEIGHT, BLACK), WIDTH, HEIGHT), Solid(WIDTH, HEIGHT, BLACK));

  std::vector<u32> last;
  // The pattern is built from the frame number and only the last one is compared, so a window
  // stuck on an earlier frame fails the comparison.
  for (u32 frame = 0; frame < 120; frame++)
  {
    last = Pattern(WIDTH, HEIGHT, frame);
    ASSERT_TRUE(Frame(MakeTexture(WIDTH, HEIGHT, last))) << frame;
    // m_textures owns what MakeTexture returns. Dropping the oldest once there are three keeps two
    // alive and destroys a texture while frames are still being drawn.
    if (m_textures.size() > 2)
      m_textures.erase(m_textures.begin());
  }
  EXPECT_EQ(WaitForWindow(last, WIDTH, HEIGHT), last);

  // The window grows wider and shorter: the driver reports the old swap chain, which is rebuilt at the window's size.
  constexpr u32 NEW_WIDTH = 80, NEW_HEIGHT = 40;
  // Only the X window changes here; the device is not told through ResizeWindow, so it has to
  // learn the new size from the result of an acquisition.
  ResizeXWindow(NEW_WIDTH, NEW_HEIGHT);
  const VkSwapchainKHR old_handle = m_device->GetSwapChain()->GetSwapChain();
  const std::vector<u32> wide = Pattern(NEW_WIDTH, NEW_HEIGHT, 7);
  GPUTexture* const wide_texture = MakeTexture(NEW_WIDTH, NEW_HEIGHT, wide);
  // How many frames pass before the driver reports the change is not fixed, so up to four are
  // tried and the loop ends once the device's width is 80. The result of Frame is left unchecked
  // here; the asserts after the loop decide.
  for (u32 frame = 0; frame < 4 && m_device->GetWindowWidth() != NEW_WIDTH; frame++)
    Frame(wide_texture);
  // The driver may answer with either code. The two counts must add up to one, which means a
  // single report led to a single rebuild.
  EXPECT_EQ(m_log.CountContaining("vkAcquireNextImageKHR() failed:  (0x3B9ACDEB: VK_SUBOPTIMAL_KHR)") +
              m_log.CountContaining("vkAcquireNextImageKHR() failed:  (0xC4653214: VK_ERROR_OUT_OF_DATE_KHR)"),
            1u);
  EXPECT_NE(m_device->GetSwapChain()->GetSwapChain(), old_handle);
  ASSERT_EQ(m_device->GetWindowWidth(), NEW_WIDTH);
  ASSERT_EQ(m_device->GetWindowHeight(), NEW_HEIGHT);
  ASSERT_TRUE(Frame(wide_texture));
  EXPECT_EQ(WaitForWindow(wide, NEW_WIDTH, NEW_HEIGHT), wide);

  // A cleared target sampled in the middle of the frame ends the pass; drawing into the swap-chain image goes on
  // in a pass that keeps what the image holds.
  std::unique_ptr<GPUTexture> cleared =
    m_device->CreateTexture(NEW_WIDTH, NEW_HEIGHT, 1, 1, 1, GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8);
  // The clear is only noted on the texture here and carried out when the texture is first used.
  // Sampling it inside the present's pass is what forces that pass to end.
  m_device->ClearRenderTarget(cleared.get(), 0xFF00FF00u);
  const u32 passes = GPUDevice::GetStatistics().num_render_passes;
  ASSERT_TRUE(m_device->BeginPresent(false, RED));
  // The green target covers only the left 40 of 80 columns. The red right half comes from the
  // clear in the first pass, so it survives only if the second pass loads the image instead of
  // clearing it again.
  m_blitter->Draw(cleared.get(), NEW_WIDTH / 2, NEW_HEIGHT);
  m_device->EndPresent(false);
  // One pass for the present's clear and one for the draw that follows the target's clear.
  EXPECT_EQ(GPUDevice::GetStatistics().num_render_passes, passes + 2);
  std::vector<u32> halves;
  for (u32 y = 0; y < NEW_HEIGHT; y++)
    for (u32 x = 0; x < NEW_WIDTH; x++)
      halves.push_back(x < NEW_WIDTH / 2 ? 0xFF00FF00u : RED);
  EXPECT_EQ(WaitForWindow(halves, NEW_WIDTH, NEW_HEIGHT), halves);
  cleared.reset();
}

// One frame that leaves the swap-chain image for a render target and comes back: the window keeps what was drawn
// before, the target's lazy clear becomes its pass's load operation, a copy of a cleared texture only carries the
// clear, and sampling that copy clears it outside the pass.
TEST_P(VulkanWindowPassTest, SwapChainDrawsAroundARenderTargetPass)
{
  CreateDevice(GPUVSyncMode::FIFO, false, GetParam());
  // A pipeline has to match the format of the target it draws into, so the RGBA8 target gets a
  // blitter of its own beside the one used for the window.
  Blitter target_blitter(*m_device, GPUTexture::Format::RGBA8);
  // The window is 64x48, so HALF is 32. The target's 40 rows stop 8 short of the window's bottom,
  // which leaves a strip on the right where the present's clear colour must still show.
  constexpr u32 HALF = WIDTH / 2, TARGET_HEIGHT = 40;
  // Red is the lowest byte and alpha the highest, so BLUE has 0xFF in bits 16 to 23 and CLEAR is
  // red 0x20, green 0x40, blue 0x80.
  constexpr u32 BLUE = 0xFFFF0000u, GREEN = 0xFF00FF00u, CLEAR = 0xFF804020u;
  const std::vector<u32> left = Pattern(HALF, HEIGHT / 2, 1);
  const std::vector<u32> inner = Pattern(HALF, TARGET_HEIGHT / 2, 2);
  GPUTexture* const left_texture = MakeTexture(HALF, HEIGHT / 2, left);
  GPUTexture* const inner_texture = MakeTexture(HALF, TARGET_HEIGHT / 2, inner);
  // The texture is owned by m_textures and handed out as a raw pointer. That pointer stays valid
  // when the vector grows, because growth moves the owners and not the textures.
  const auto target = [this](u32 w, u32 h) {
    m_textures.push_back(
      m_device->CreateTexture(w, h, 1, 1, 1, GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8));
    return m_textures.back().get();
  };
  GPUTexture* const rt = target(HALF, TARGET_HEIGHT);
  GPUTexture* const cleared = target(HALF, HEIGHT / 2);
  GPUTexture* const copy = target(HALF, HEIGHT / 2);

  // These three swaps write the name of each clear or copy command into Injection::calls, so an
  // empty list proves that the work was deferred or folded into a pass.
  EntryPointSwap clear_image(Vulkan::vkCmdClearColorImage, &Injection::ClearImage, &Injection::real_clear_image);
  EntryPointSwap clear_attachments(Vulkan::vkCmdClearAttachments, &Injection::ClearAttachments,
                                   &Injection::real_clear_attachments);
  EntryPointSwap copy_image(Vulkan::vkCmdCopyImage, &Injection::CopyImage, &Injection::real_copy_image);
  m_device->ClearRenderTarget(rt, GREEN);
  m_device->ClearRenderTarget(cleared, BLUE);
  // The region covers the whole of both textures. The copy can then just take over the source's
  // pending clear, which is why its state becomes Cleared and no vkCmdCopyImage is recorded.
  m_device->CopyTextureRegion(copy, 0, 0, 0, 0, cleared, 0, 0, 0, 0, HALF, HEIGHT / 2);
  EXPECT_EQ(copy->GetState(), GPUTexture::State::Cleared);
  EXPECT_EQ(Injection::calls, std::vector<std::string>());

  const u32 passes = GPUDevice::GetStatistics().num_render_passes;
  ASSERT_TRUE(m_device->BeginPresent(false, CLEAR));
  m_blitter->Draw(left_texture, 0, 0, HALF, HEIGHT / 2);
  // Switching targets in the middle of the present leaves the swap-chain image half drawn: its
  // left quarter must still be there when drawing returns to it.
  m_device->SetRenderTargets(&rt, 1, nullptr);
  target_blitter.Draw(inner_texture, 0, 0, HALF, TARGET_HEIGHT / 2);
  // The target's green clear has taken effect by now, yet no clear command was recorded: it went
  // into the load operation of the pass that the draw opened.
  EXPECT_EQ(Injection::calls, std::vector<std::string>());
  // No targets at all means the swap-chain image again while a present is open.
  m_device->SetRenderTargets(nullptr, 0, nullptr);
  m_blitter->Draw(rt, HALF, 0, HALF, TARGET_HEIGHT);
  // The copy still has its clear pending and no pass of its own to carry it. vkCmdClearColorImage
  // is not allowed inside a render pass, so the image's pass ends, the clear runs, and a further
  // pass loads the image and goes on.
  m_blitter->Draw(copy, 0, HEIGHT / 2, HALF, HEIGHT / 2);
  m_device->EndPresent(false);
  // The present's clearing pass, the target's pass, the image again, and again after the copy's clear.
  EXPECT_EQ(GPUDevice::GetStatistics().num_render_passes, passes + 4);
  // Of the three clears noted above, only the copy's needed a command. The target's became a load
  // operation, and the source's is still pending because nothing has sampled it.
  EXPECT_EQ(Injection::calls, std::vector<std::string>{"vkCmdClearColorImage"});

  // The target holds 32x40 pixels, 1280 in all. The first 640, its top 20 rows, are the inner
  // pattern and the rest keep the green of the clear.
  std::vector<u32> held(HALF * TARGET_HEIGHT, GREEN);
  std::copy(inner.begin(), inner.end(), held.begin());
  EXPECT_EQ(TestSupport::ReadTexturePixels(*m_device, rt), held);
  EXPECT_EQ(TestSupport::ReadTexturePixels(*m_device, copy), Solid(HALF, HEIGHT / 2, BLUE));

  std::vector<u32> window;
  for (u32 y = 0; y < HEIGHT; y++)
  {
    for (u32 x = 0; x < WIDTH; x++)
    {
      // For example, pixel (5, 30) is below row 24 on the left and so blue; (40, 10) reads held[10
      // * 32 + 8], index 328, inside the inner pattern; (40, 45) is below the target and shows
      // CLEAR.
      if (x < HALF)
        window.push_back(y < HEIGHT / 2 ? left[y * HALF + x] : BLUE);
      else
        window.push_back(y < TARGET_HEIGHT ? held[y * HALF + x - HALF] : CLEAR);
    }
  }
  EXPECT_EQ(WaitForWindow(window, WIDTH, HEIGHT), window);
}

TEST_F(VulkanWindowTest, ExplicitPresentShowsTheFrameOnlyWhenSubmitted)
{
  CreateDevice(GPUVSyncMode::FIFO);
  const std::vector<u32> first = Pattern(WIDTH, HEIGHT, 1);
  ASSERT_TRUE(Frame(MakeTexture(WIDTH, HEIGHT, first)));
  EXPECT_EQ(WaitForWindow(first, WIDTH, HEIGHT), first);

  // The counter is compared with its value at this point, so the test does not depend on what it
  // held before.
  const u32 presents = Injection::presents;
  EntryPointSwap present(Vulkan::vkQueuePresentKHR, &Injection::Present, &Injection::real_present);
  // EndPresent(true) finishes the frame but leaves its presentation to SubmitPresent.
  ASSERT_TRUE(m_device->BeginPresent(false, RED));
  m_device->EndPresent(true);
  // Draining the GPU and then the X connection gives a present made too early the time to reach
  // the window, where the screenshot would catch it.
  m_device->WaitForGPUIdle();
  XSync(m_display, False);
  EXPECT_EQ(Injection::presents, presents);
  // A single screenshot is taken instead of polling, because the old frame has to be there now and
  // not merely turn up at some point.
  EXPECT_EQ(Screenshot(WIDTH, HEIGHT), first);

  m_device->SubmitPresent();
  EXPECT_EQ(Injection::presents, presents + 1);
  EXPECT_EQ(WaitForWindow(Solid(WIDTH, HEIGHT, RED), WIDTH, HEIGHT), Solid(WIDTH, HEIGHT, RED));
  // An ordinary frame must still work after an explicit one.
  ASSERT_TRUE(Frame(MakeTexture(WIDTH, HEIGHT, first)));
}

TEST_F(VulkanWindowTest, BlankFrameWithASuboptimalImageSubmitsNothing)
{
  CreateDevice(GPUVSyncMode::FIFO);
  // UpdateWindow takes its window from here, so this has to be set before the call. It is
  // withdrawn again right after.
  TestSupport::SetRenderWindow(MakeWindowInfo(WIDTH, HEIGHT));
  EntryPointSwap acquire(Vulkan::vkAcquireNextImageKHR, &Injection::Acquire, &Injection::real_acquire);
  EntryPointSwap submit(Vulkan::vkQueueSubmit, &Injection::Submit, &Injection::real_submit);
  EntryPointSwap present(Vulkan::vkQueuePresentKHR, &Injection::Present, &Injection::real_present);
  Injection::acquire_failures = 1;
  Injection::acquire_result = VK_SUBOPTIMAL_KHR;
  // Suboptimal is a success code in Vulkan: the image really is acquired. The real acquisition is
  // therefore made too, so that the swap chain holds an image when it sees the code.
  Injection::acquire_for_real = true;

  // The new window's swap chain: the frame recorded so far is submitted, the blank frame is not.
  ASSERT_TRUE(m_device->UpdateWindow());
  TestSupport::SetRenderWindow(std::nullopt);
  EXPECT_TRUE(m_device->HasSurface());
  EXPECT_EQ(m_log.CountContaining("Failed to acquire image for blank frame present"), 1u);
  EXPECT_TRUE(m_log.Contains("Render window is 64x48."));
  // The one submission is the frame that was open before the window changed. A second submission,
  // or any present, would mean that the blank frame went out after all.
  EXPECT_EQ(Injection::submits, 1u);
  EXPECT_EQ(Injection::presents, 0u);

  // The held suboptimal image is logged, the swap chain rebuilt and the frame drawn.
  const std::vector<u32> pattern = Pattern(WIDTH, HEIGHT, 3);
  ASSERT_TRUE(Frame(MakeTexture(WIDTH, HEIGHT, pattern)));
  EXPECT_EQ(m_log.CountContaining("VK_SUBOPTIMAL_KHR"), 1u);
  EXPECT_EQ(WaitForWindow(pattern, WIDTH, HEIGHT), pattern);
}

TEST_F(VulkanWindowTest, VSyncModesMapToWhatTheSurfaceOffers)
{
  CreateDevice(GPUVSyncMode::FIFO);
  VulkanSwapChain* const swap_chain = m_device->GetSwapChain();
  // The list is read before the entry point is swapped further down, so it is what the real
  // surface offers. The first call gets the count, the second fills the vector.
  u32 count = 0;
  Vulkan::vkGetPhysicalDeviceSurfacePresentModesKHR(m_device->GetVulkanPhysicalDevice(), swap_chain->GetSurface(),
                                                    &count, nullptr);
  std::vector<VkPresentModeKHR> offered(count);
  Vulkan::vkGetPhysicalDeviceSurfacePresentModesKHR(m_device->GetVulkanPhysicalDevice(), swap_chain->GetSurface(),
                                                    &count, offered.data());
  const auto offers = [&offered](VkPresentModeKHR m) {
    return std::find(offered.begin(), offered.end(), m) != offered.end();
  };
  // Immediate is preferred, then mailbox, then FIFO, which Vulkan requires a surface to support.
  // The expected result depends on the X server, so the test works it out instead of fixing it.
  const VkPresentModeKHR expected_disabled = offers(VK_PRESENT_MODE_IMMEDIATE_KHR) ? VK_PRESENT_MODE_IMMEDIATE_KHR :
                                             offers(VK_PRESENT_MODE_MAILBOX_KHR)   ? VK_PRESENT_MODE_MAILBOX_KHR :
                                                                                     VK_PRESENT_MODE_FIFO_KHR;

  EntryPointSwap create(Vulkan::vkCreateSwapchainKHR, &Injection::CreateSwapChain, &Injection::real_create_swap_chain);
  m_device->SetVSyncMode(GPUVSyncMode::Disabled, false);
  EXPECT_EQ(swap_chain->GetPresentMode(), expected_disabled);
  // If the surface offers FIFO alone, the present mode stays as it was and no swap chain needs to
  // be made.
  EXPECT_EQ(Injection::swap_chains_created, expected_disabled == VK_PRESENT_MODE_FIFO_KHR ? 0u : 1u);
  const std::vector<u32> pattern = Pattern(WIDTH, HEIGHT, 5);
  GPUTexture* const texture = MakeTexture(WIDTH, HEIGHT, pattern);
  ASSERT_TRUE(Frame(texture));
  EXPECT_EQ(WaitForWindow(pattern, WIDTH, HEIGHT), pattern);

  // A surface that offers FIFO alone: from Disabled the swap chain becomes FIFO, and Mailbox then changes nothing.
  EntryPointSwap modes(Vulkan::vkGetPhysicalDeviceSurfacePresentModesKHR, &Injection::PresentModes,
                       &Injection::real_present_modes);
  Injection::present_modes = {VK_PRESENT_MODE_FIFO_KHR};
  Injection::swap_chains_created = 0;
  // The same mode as before is asked for, but the offered modes are read again. Now only FIFO is
  // left, and GetVSyncMode reports the mode in effect, not the one requested.
  m_device->SetVSyncMode(GPUVSyncMode::Disabled, false);
  EXPECT_EQ(m_device->GetVSyncMode(), GPUVSyncMode::FIFO);
  EXPECT_EQ(swap_chain->GetPresentMode(), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(Injection::swap_chains_created, expected_disabled == VK_PRESENT_MODE_FIFO_KHR ? 0u : 1u);
  Injection::swap_chains_created = 0;
  // The changes above may already have logged this line, so the count is taken now and must not
  // grow.
  const size_t recreations = m_log.CountContaining("Recreating swap chain to change present mode.");
  m_device->SetVSyncMode(GPUVSyncMode::Mailbox, true);
  EXPECT_EQ(m_device->GetVSyncMode(), GPUVSyncMode::FIFO);
  // The second argument is taken over even though the mode falls back to FIFO and no swap chain is
  // made.
  EXPECT_TRUE(m_device->IsPresentThrottleAllowed());
  EXPECT_EQ(Injection::swap_chains_created, 0u);
  EXPECT_EQ(m_log.CountContaining("Recreating swap chain to change present mode."), recreations);
  ASSERT_TRUE(Frame(texture));
}

TEST_F(VulkanWindowTest, LostSurfaceIsRecreatedAfterTheGPUIsIdle)
{
  CreateDevice(GPUVSyncMode::FIFO);
  const std::vector<u32> pattern = Pattern(WIDTH, HEIGHT, 9);
  GPUTexture* const texture = MakeTexture(WIDTH, HEIGHT, pattern);
  ASSERT_TRUE(Frame(texture));

  // All four swaps write to the same list, so the order of its entries is the order of the calls.
  EntryPointSwap acquire(Vulkan::vkAcquireNextImageKHR, &Injection::Acquire, &Injection::real_acquire);
  EntryPointSwap wait(Vulkan::vkDeviceWaitIdle, &Injection::WaitIdle, &Injection::real_wait_idle);
  EntryPointSwap destroy(Vulkan::vkDestroySurfaceKHR, &Injection::DestroySurface, &Injection::real_destroy_surface);
  EntryPointSwap create(Vulkan::vkCreateXlibSurfaceKHR, &Injection::CreateSurface, &Injection::real_create_surface);
  // The present acquires the next image at once: that acquisition reports the loss to the next frame.
  Injection::acquire_failures = 1;
  Injection::acquire_result = VK_ERROR_SURFACE_LOST_KHR;
  // This frame succeeds because its own image was acquired earlier. The loss belongs to the
  // acquisition that follows its present.
  ASSERT_TRUE(Frame(texture));
  ASSERT_EQ(Injection::calls, std::vector<std::string>{"vkAcquireNextImageKHR"});
  // Emptied so that the positions looked up below belong to the recovery alone.
  Injection::calls.clear();

  ASSERT_TRUE(Frame(texture));
  EXPECT_EQ(m_log.CountContaining("Surface lost, attempting to recreate"), 1u);
  // Gives the position of the first call with that name, or the size of the list if there is none.
  const auto at = [](const char* name) {
    return std::find(Injection::calls.begin(), Injection::calls.end(), name) - Injection::calls.begin();
  };
  // Creation must be in the list before positions mean anything. With that settled, the two
  // comparisons below also prove that the wait and the destruction took place, since a missing
  // call would sit at the end of the list.
  ASSERT_LT(at("vkCreateXlibSurfaceKHR"), static_cast<ptrdiff_t>(Injection::calls.size()));
  EXPECT_LT(at("vkDeviceWaitIdle"), at("vkDestroySurfaceKHR"));
  EXPECT_LT(at("vkDestroySurfaceKHR"), at("vkCreateXlibSurfaceKHR"));

  for (u32 frame = 0; frame < 10; frame++)
    ASSERT_TRUE(Frame(texture));
  EXPECT_EQ(WaitForWindow(pattern, WIDTH, HEIGHT), pattern);
}

// A surface lost while its window closes, whose recreation cannot present: presentation ends (every
// later frame is skipped, nothing more is tried or logged), the program goes on.
TEST_F(VulkanWindowTest, LostSurfaceThatCannotBeRecreatedEndsPresentation)
{
  CreateDevice(GPUVSyncMode::FIFO);
  GPUTexture* const texture = MakeTexture(WIDTH, HEIGHT, Pattern(WIDTH, HEIGHT, 4));
  ASSERT_TRUE(Frame(texture));

  EntryPointSwap acquire(Vulkan::vkAcquireNextImageKHR, &Injection::Acquire, &Injection::real_acquire);
  EntryPointSwap support(Vulkan::vkGetPhysicalDeviceSurfaceSupportKHR, &Injection::SurfaceSupport,
                         &Injection::real_surface_support);
  EntryPointSwap create(Vulkan::vkCreateXlibSurfaceKHR, &Injection::CreateSurface, &Injection::real_create_surface);
  Injection::acquire_failures = 1;
  Injection::acquire_result = VK_ERROR_SURFACE_LOST_KHR;
  // The new surface is created, but the query answers that the queue cannot present to it, so
  // recreation fails after vkCreateXlibSurfaceKHR.
  Injection::surface_unsupported = true;
  ASSERT_TRUE(Frame(texture));

  // The first of these frames meets the loss and tries to recover; the other seven must be
  // skipped. The counts of one below would rise if any of them tried again.
  for (u32 frame = 0; frame < 8; frame++)
    EXPECT_FALSE(Frame(texture)) << frame;
  EXPECT_EQ(m_log.CountContaining("Recreated surface does not support presenting."), 1u);
  EXPECT_EQ(m_log.CountContaining("Failed to recreate surface after loss"), 1u);
  EXPECT_EQ(std::count(Injection::calls.begin(), Injection::calls.end(), "vkCreateXlibSurfaceKHR"), 1);
  // A vsync change waits for the next window.
  m_device->SetVSyncMode(GPUVSyncMode::Disabled, false);
  EXPECT_FALSE(Frame(texture));
}

TEST_F(VulkanWindowTest, LostDeviceStopsPresentingWithOneLine)
{
  CreateDevice(GPUVSyncMode::FIFO);
  GPUTexture* const texture = MakeTexture(WIDTH, HEIGHT, Pattern(WIDTH, HEIGHT, 2));
  ASSERT_TRUE(Frame(texture));

  {
    EntryPointSwap submit(Vulkan::vkQueueSubmit, &Injection::Submit, &Injection::real_submit);
    Injection::submit_failures = 1;
    // The frame whose submission fails still returns true. The loss shows in IsDeviceLost and in
    // the frames that come after.
    ASSERT_TRUE(Frame(texture));
  }
  EXPECT_TRUE(m_device->IsDeviceLost());
  // More frames than the ring has command buffers: none waits for a frame that never reached the queue.
  for (u32 frame = 0; frame < 8; frame++)
    EXPECT_FALSE(Frame(texture)) << frame;
  EXPECT_EQ(m_log.CountContaining("Vulkan device lost, no further frames are presented."), 1u);
}

TEST_F(VulkanWindowTest, ThreadedMailboxPresentation)
{
  CreateDevice(GPUVSyncMode::Mailbox, true);
  ASSERT_TRUE(m_device->IsPresentThreadRunning());
  // Another present mode would not exercise mailbox, so the test is skipped rather than passed on
  // a different path.
  if (m_device->GetSwapChain()->GetPresentMode() != VK_PRESENT_MODE_MAILBOX_KHR)
    GTEST_SKIP() << "The X server's surface offers no mailbox present mode";
  std::vector<u32> last;
  // Mailbox may replace a waiting image with a newer one, so frames in between need not appear.
  // Only the last one is certain to reach the window.
  for (u32 frame = 0; frame < 300; frame++)
  {
    last = Pattern(WIDTH, HEIGHT, frame);
    ASSERT_TRUE(Frame(MakeTexture(WIDTH, HEIGHT, last))) << frame;
    if (m_textures.size() > 2)
      m_textures.erase(m_textures.begin());
  }
  EXPECT_EQ(WaitForWindow(last, WIDTH, HEIGHT), last);
}

// The worker cannot rebuild the swap chain while the recording thread waits for it: it only records the out-of-date
// result, and the recording thread's next BeginPresent rebuilds. Rebuilding on the worker deadlocks, so a watchdog
// ends the run instead of hanging.
TEST_F(VulkanWindowTest, OutOfDatePresentOnTheWorkerIsRebuiltAtTheNextFrame)
{
  // Made before the device so that a hang during its creation is timed as well.
  TestSupport::Watchdog watchdog(std::chrono::seconds(10), "Out-of-date present on the worker: hung for 10 s");
  CreateDevice(GPUVSyncMode::Mailbox, true);
  ASSERT_TRUE(m_device->IsPresentThreadRunning());
  VulkanSwapChain* const swap_chain = m_device->GetSwapChain();
  if (swap_chain->GetPresentMode() == VK_PRESENT_MODE_FIFO_KHR)
    GTEST_SKIP() << "The X server's surface offers no present mode but FIFO, which presents on the recording thread";
  GPUTexture* const before = MakeTexture(WIDTH, HEIGHT, Pattern(WIDTH, HEIGHT, 4));
  ASSERT_TRUE(Frame(before));
  // The worker's present of that frame is done before the next one is made to fail.
  m_device->WaitForGPUIdle();

  // Swapped only after the wait, because the worker calls through the same pointer. If the earlier
  // present were still pending, it could use up the injected failure.
  EntryPointSwap present(Vulkan::vkQueuePresentKHR, &Injection::Present, &Injection::real_present);
  EntryPointSwap create(Vulkan::vkCreateSwapchainKHR, &Injection::CreateSwapChain, &Injection::real_create_swap_chain);
  const VkSwapchainKHR old_handle = swap_chain->GetSwapChain();
  Injection::out_of_date_presents = 1;
  // True even though the present fails: the failure happens on the worker, after the frame has
  // been handed over.
  ASSERT_TRUE(Frame(before));
  // The worker has to be finished before this thread reads what the injection and the swap chain
  // recorded.
  m_device->WaitForGPUIdle();
  EXPECT_EQ(Injection::out_of_date_presents, 0u);
  // A default thread id stands for no thread. This check shows that the failure was delivered, the
  // next that it happened on a thread other than this one.
  EXPECT_NE(Injection::out_of_date_thread, std::thread::id());
  EXPECT_NE(Injection::out_of_date_thread, std::this_thread::get_id());
  // The present's failure is stored where an acquisition's result would be, so the next
  // BeginPresent handles it as a failed acquisition. That is why the log line further down names
  // vkAcquireNextImageKHR.
  EXPECT_EQ(swap_chain->GetImageAcquireResult(), std::optional<VkResult>(VK_ERROR_OUT_OF_DATE_KHR));
  EXPECT_EQ(Injection::swap_chain_threads, std::vector<std::thread::id>());
  EXPECT_EQ(swap_chain->GetSwapChain(), old_handle);

  // The next frame rebuilds, on this thread, and frames reach the window again.
  const std::vector<u32> after = Pattern(WIDTH, HEIGHT, 5);
  GPUTexture* const after_texture = MakeTexture(WIDTH, HEIGHT, after);
  ASSERT_TRUE(Frame(after_texture));
  EXPECT_EQ(m_log.CountContaining("vkAcquireNextImageKHR() failed:  (0xC4653214: VK_ERROR_OUT_OF_DATE_KHR)"), 1u);
  EXPECT_EQ(Injection::swap_chain_threads, std::vector<std::thread::id>{std::this_thread::get_id()});
  EXPECT_NE(swap_chain->GetSwapChain(), old_handle);
  for (u32 frame = 0; frame < 5; frame++)
    ASSERT_TRUE(Frame(after_texture)) << frame;
  EXPECT_EQ(WaitForWindow(after, WIDTH, HEIGHT), after);
  // Every frame since the failed one was presented: it, the rebuilding frame and five more.
  EXPECT_EQ(Injection::presents, 7u);
  EXPECT_EQ(Injection::swap_chains_created, 1u);
}

// The display pass of the console GPU, as the program draws every frame, into the window and into a render target:
// the window shows what the target holds.
TEST_F(VulkanWindowTest, DisplayPassFramesShowWhatTheRenderTargetHolds)
{
  // A fatal assertion inside a helper only returns from the helper. The wrapper stops the test
  // too, before it uses a device that was not made.
  ASSERT_NO_FATAL_FAILURE(CreateGlobalDevice(GPUVSyncMode::FIFO));
  ASSERT_NO_FATAL_FAILURE(CreateDisplayGPU());

  std::vector<u32> pattern = Pattern(WIDTH, HEIGHT, 0);
  std::unique_ptr<GPUTexture> source = g_gpu_device->CreateTexture(
    WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::DynamicTexture, GPUTexture::Format::RGBA8, pattern.data(), WIDTH * 4);
  ASSERT_NE(source, nullptr);
  g_gpu->SetDisplayTexture(source.get(), nullptr, 0, 0, WIDTH, HEIGHT);
  // The rectangle matches both the texture and the window, so the pass draws one texel per pixel
  // and the result can be compared exactly.
  const GPUDisplayRect rect = {0, 0, static_cast<s32>(WIDTH), static_cast<s32>(HEIGHT)};
  for (u32 frame = 0; frame < 120; frame++)
  {
    pattern = Pattern(WIDTH, HEIGHT, frame);
    ASSERT_TRUE(source->Update(0, 0, WIDTH, HEIGHT, pattern.data(), WIDTH * 4));
    ASSERT_TRUE(g_gpu_device->BeginPresent(false, BLACK)) << frame;
    // A null target sends the pass to the swap-chain image that BeginPresent opened.
    ASSERT_TRUE(g_gpu->RenderDisplay(nullptr, rect, rect, false)) << frame;
    g_gpu_device->EndPresent(false);
  }

  const GPUTexture::Format format = g_gpu_device->GetWindowInfo().surface_format;
  // The channel swap in the readback below holds only for BGRA8, so any other format ends the test
  // here.
  ASSERT_EQ(format, GPUTexture::Format::BGRA8);
  std::unique_ptr<GPUTexture> target =
    g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::RenderTarget, format);
  g_gpu_device->ClearRenderTarget(target.get(), BLACK);
  ASSERT_TRUE(g_gpu->RenderDisplay(target.get(), rect, rect, false));
  std::unique_ptr<GPUDownloadTexture> download = g_gpu_device->CreateDownloadTexture(WIDTH, HEIGHT, format);
  download->CopyFromTexture(0, 0, target.get(), 0, 0, WIDTH, HEIGHT, 0, 0);
  // The copy has to be complete before its memory is mapped and read.
  download->Flush();
  ASSERT_TRUE(download->Map(0, 0, WIDTH, HEIGHT));
  std::vector<u32> held;
  for (u32 y = 0; y < HEIGHT; y++)
  {
    for (u32 x = 0; x < WIDTH; x++)
    {
      u32 bgra;
      // Rows are stepped by the map's own pitch, which may be larger than the 256 bytes of pixels
      // in a row.
      std::memcpy(&bgra, download->GetMapPointer() + y * download->GetMapPitch() + x * 4, 4);
      // Green and alpha stay in place while red and blue change sides: 0xFF112233 keeps
      // 0xFF002200, moves 0x11 to the low byte and 0x33 to bits 16 to 23, and becomes 0xFF332211.
      held.push_back((bgra & 0xFF00FF00u) | ((bgra >> 16) & 0xFF) | ((bgra & 0xFF) << 16));
    }
  }
  download->Unmap();
  // Ties the target to the last pattern uploaded, so the window comparison that follows cannot
  // pass on two equally wrong images.
  EXPECT_EQ(held, pattern);
  EXPECT_EQ(WaitForWindow(held, WIDTH, HEIGHT), held);

  download.reset();
  target.reset();
  // The display GPU was given a raw pointer to the source, so it has to let go before the texture
  // is destroyed.
  g_gpu->ClearDisplayTexture();
  source.reset();
}

// The device layer's own creation on the host's window, as the program makes it, and the window given back.
TEST_F(VulkanWindowTest, DeviceLayerPresentsAndTakesTheWindowBack)
{
  TestSupport::SetRenderWindow(MakeWindowInfo(WIDTH, HEIGHT));
  std::unique_ptr<GPUDevice> device = GPUDevice::CreateDeviceForAPI(RenderAPI::Vulkan);
  Error error;
  ASSERT_TRUE(device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, true, GPUVSyncMode::Mailbox, false, false,
                             std::nullopt, GPUDevice::FeatureMask(0), &error))
    << error.GetDescription();
  EXPECT_TRUE(device->HasSurface());
  EXPECT_EQ(device->GetWindowWidth(), WIDTH);
  EXPECT_EQ(device->GetWindowInfo().surface_format, GPUTexture::Format::BGRA8);
  // lavapipe rasterises with llvmpipe, so the name shows that the software driver was chosen and
  // not a hardware one.
  EXPECT_NE(device->GetDriverInfo().find("llvmpipe"), std::string::npos);

  // Presents a frame of one colour and polls the window up to 300 times, since the X server may
  // show it later than EndPresent returns. The assertion inside leaves only the lambda, not the
  // test.
  const auto show = [&](u32 clear_color) {
    ASSERT_TRUE(device->BeginPresent(false, clear_color));
    device->EndPresent(false);
    std::vector<u32> shot;
    for (u32 attempt = 0; attempt < 300 && shot != Solid(WIDTH, HEIGHT, clear_color); attempt++)
    {
      static_cast<VulkanDevice*>(device.get())->WaitForGPUIdle();
      XSync(m_display, False);
      shot = Screenshot(WIDTH, HEIGHT);
    }
    EXPECT_EQ(shot, Solid(WIDTH, HEIGHT, clear_color));
  };
  show(RED);

  device->DestroySurface();
  EXPECT_FALSE(device->HasSurface());
  EXPECT_FALSE(device->BeginPresent(false));
  // The render window set at the start is still in place, so the device can take the same window
  // again and make a new surface on it.
  ASSERT_TRUE(device->UpdateWindow());
  EXPECT_TRUE(device->HasSurface());
  show(0xFF00FF00u);

  // The device gives up its surface before the window information is withdrawn.
  device->Destroy();
  TestSupport::SetRenderWindow(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Passes, VulkanWindowPassTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           // The name becomes the test's suffix, so a failure tells which kind of
                           // render pass it came from.
                           return info.param ? "DynamicRendering" : "ClassicRenderPass";
                         });

} // namespace
