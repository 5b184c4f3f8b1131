// The Vulkan device presenting to an X11 window the test makes, on lavapipe with the validation layer: what the
// window shows (read back with XGetImage), window changes, vsync changes and injected failures.
#include "vulkan/vulkan_fixture.h"

#include "support/null_gpu_device.h"
#include "support/test_gpu.h"

#include "core/gpu.h"
#include "core/settings.h"

#include "util/shadergen.h"
#include "util/vulkan_swap_chain.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/x11_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macros that name enumerators of the device layer.
#undef None
#undef Always

namespace {

using namespace VulkanTests;

constexpr u32 WIDTH = 64;
constexpr u32 HEIGHT = 48;
constexpr u32 RED = 0xFF0000FFu;
constexpr u32 BLACK = 0xFF000000u;

std::vector<u32> Pattern(u32 w, u32 h, u32 seed)
{
  std::vector<u32> p;
  for (u32 y = 0; y < h; y++)
    for (u32 x = 0; x < w; x++)
      p.push_back(0xFF000000u | (((x * 37 + y * 11 + seed * 71) & 0xFF)) | (((x * 13 + y * 59 + seed * 5) & 0xFF) << 8) |
                  (((x * 7 + y * 97 + seed * 29) & 0xFF) << 16));
  return p;
}

// Draws a texture over the whole swap-chain image, texel for pixel, top row at the top.
class Blitter
{
public:
  Blitter(GPUDevice& device, GPUTexture::Format target_format)
    : m_device(device), m_sg(RenderAPI::Vulkan, GPUDevice::GetShaderLanguageForAPI(RenderAPI::Vulkan), false, false)
  {
    std::stringstream vs;
    m_sg.WriteHeader(vs);
    m_sg.DeclareVertexEntryPoint(vs, {"float2 a_pos", "float2 a_tex0"}, 0, 1, {});
    vs << "{\n  v_pos = float4(a_pos, 0.0f, 1.0f);\n  v_tex0 = a_tex0;\n}\n";
    std::stringstream fs;
    m_sg.WriteHeader(fs);
    m_sg.DeclareTexture(fs, "samp0", 0);
    m_sg.DeclareFragmentEntryPoint(fs, 0, 1);
    fs << "{\n  o_col0 = SAMPLE_TEXTURE(samp0, v_tex0);\n}\n";
    Error error;
    m_vs = device.CreateShader(GPUShaderStage::Vertex, m_sg.GetLanguage(), vs.str(), &error);
    m_fs = device.CreateShader(GPUShaderStage::Fragment, m_sg.GetLanguage(), fs.str(), &error);
    EXPECT_TRUE(m_vs && m_fs) << error.GetDescription();
    if (!m_vs || !m_fs)
      return;

    using VA = GPUPipeline::VertexAttribute;
    static const VA attributes[] = {
      VA::Make(0, VA::Semantic::Position, 0, VA::Type::Float, 2, 0),
      VA::Make(1, VA::Semantic::TexCoord, 0, VA::Type::Float, 2, 8),
    };
    GPUPipeline::GraphicsConfig config;
    config.layout = GPUPipeline::Layout::SingleTextureAndPushConstants;
    config.primitive = GPUPipeline::Primitive::Triangles;
    config.input_layout.vertex_attributes = attributes;
    config.input_layout.vertex_stride = sizeof(float) * 4;
    config.rasterization = GPUPipeline::RasterizationState::Make(GPUPipeline::CullMode::None);
    config.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
    using BF = GPUPipeline::BlendFunc;
    config.blend = GPUPipeline::BlendState::Make(false, BF::One, BF::One, BF::Zero, BF::Zero, GPUPipeline::BlendOp::Add,
                                                 GPUPipeline::BlendOp::Add, 0xF);
    config.color_formats[0] = target_format;
    config.samples = 1;
    config.vertex_shader = m_vs.get();
    config.fragment_shader = m_fs.get();
    m_pipeline = device.CreatePipeline(config, &error);
    EXPECT_NE(m_pipeline, nullptr) << error.GetDescription();
  }

  void Draw(GPUTexture* texture, u32 width, u32 height)
  {
    static constexpr float quad[6][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {-1, 1, 0, 1},
                                         {1, -1, 1, 0},  {1, 1, 1, 1},  {-1, 1, 0, 1}};
    m_device.SetPipeline(m_pipeline.get());
    m_device.SetTextureSampler(0, texture, nullptr);
    m_device.SetViewport(0, 0, static_cast<s32>(width), static_cast<s32>(height));
    m_device.SetScissor(0, 0, static_cast<s32>(width), static_cast<s32>(height));
    void* map;
    u32 space, base_vertex;
    m_device.MapVertexBuffer(sizeof(quad[0]), 6, &map, &space, &base_vertex);
    std::memcpy(map, quad, sizeof(quad));
    m_device.UnmapVertexBuffer(sizeof(quad[0]), 6);
    m_device.Draw(6, base_vertex);
  }

private:
  GPUDevice& m_device;
  ShaderGen m_sg;
  std::unique_ptr<GPUShader> m_vs;
  std::unique_ptr<GPUShader> m_fs;
  std::unique_ptr<GPUPipeline> m_pipeline;
};

// Calls of chosen entry points, in order, and injected results; the fakes pass every other call on.
struct Injection
{
  static inline std::vector<std::string> calls;
  static inline u32 acquire_failures = 0;
  static inline VkResult acquire_result = VK_SUCCESS;
  static inline bool acquire_for_real = false;
  static inline u32 submit_failures = 0;
  static inline u32 presents = 0;
  static inline u32 out_of_date_presents = 0;
  static inline u32 submits = 0;
  static inline u32 swap_chains_created = 0;
  static inline std::vector<VkPresentModeKHR> present_modes;

  static inline PFN_vkAcquireNextImageKHR real_acquire;
  static inline PFN_vkQueueSubmit real_submit;
  static inline PFN_vkQueuePresentKHR real_present;
  static inline PFN_vkDeviceWaitIdle real_wait_idle;
  static inline PFN_vkDestroySurfaceKHR real_destroy_surface;
  static inline PFN_vkCreateXlibSurfaceKHR real_create_surface;
  static inline PFN_vkCreateSwapchainKHR real_create_swap_chain;
  static inline PFN_vkGetPhysicalDeviceSurfacePresentModesKHR real_present_modes;

  static void Reset()
  {
    calls.clear();
    acquire_failures = submit_failures = presents = out_of_date_presents = submits = swap_chains_created = 0;
    acquire_for_real = false;
    present_modes.clear();
  }

  static VKAPI_ATTR VkResult VKAPI_CALL Acquire(VkDevice device, VkSwapchainKHR swap_chain, uint64_t timeout,
                                                VkSemaphore semaphore, VkFence fence, uint32_t* index)
  {
    if (acquire_failures == 0)
      return real_acquire(device, swap_chain, timeout, semaphore, fence, index);
    acquire_failures--;
    calls.push_back("vkAcquireNextImageKHR");
    if (acquire_for_real)
    {
      const VkResult res = real_acquire(device, swap_chain, timeout, semaphore, fence, index);
      if (res != VK_SUCCESS)
        return res;
    }
    return acquire_result;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL Submit(VkQueue queue, uint32_t count, const VkSubmitInfo* infos, VkFence fence)
  {
    submits++;
    if (submit_failures == 0)
      return real_submit(queue, count, infos, fence);
    submit_failures--;
    return VK_ERROR_DEVICE_LOST;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL Present(VkQueue queue, const VkPresentInfoKHR* info)
  {
    presents++;
    const VkResult res = real_present(queue, info);
    if (res != VK_SUCCESS || out_of_date_presents == 0)
      return res;
    out_of_date_presents--;
    return VK_ERROR_OUT_OF_DATE_KHR;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL WaitIdle(VkDevice device)
  {
    calls.push_back("vkDeviceWaitIdle");
    return real_wait_idle(device);
  }
  static VKAPI_ATTR void VKAPI_CALL DestroySurface(VkInstance instance, VkSurfaceKHR surface,
                                                   const VkAllocationCallbacks* allocator)
  {
    calls.push_back("vkDestroySurfaceKHR");
    real_destroy_surface(instance, surface, allocator);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL CreateSurface(VkInstance instance, const VkXlibSurfaceCreateInfoKHR* info,
                                                      const VkAllocationCallbacks* allocator, VkSurfaceKHR* surface)
  {
    calls.push_back("vkCreateXlibSurfaceKHR");
    return real_create_surface(instance, info, allocator, surface);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL CreateSwapChain(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                                        const VkAllocationCallbacks* allocator,
                                                        VkSwapchainKHR* swap_chain)
  {
    swap_chains_created++;
    return real_create_swap_chain(device, info, allocator, swap_chain);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL PresentModes(VkPhysicalDevice physical_device, VkSurfaceKHR surface,
                                                     uint32_t* count, VkPresentModeKHR* modes)
  {
    if (present_modes.empty())
      return real_present_modes(physical_device, surface, count, modes);
    if (modes)
      std::copy(present_modes.begin(), present_modes.begin() + std::min<size_t>(*count, present_modes.size()), modes);
    *count = static_cast<u32>(present_modes.size());
    return VK_SUCCESS;
  }
};

class VulkanWindowTest : public testing::Test
{
protected:
  void SetUp() override
  {
    VULKAN_TEST_NEEDS_LAVAPIPE();
    m_display = TestSupport::GetX11Display();
    if (!m_display)
      GTEST_SKIP() << "No X display: the window tests run under xvfb-run";
    // A white background, so that the blank frame shows.
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, WIDTH, HEIGHT, 0, 0, 0xFFFFFF);
    XMapWindow(m_display, m_window);
    XSync(m_display, False);
    Vulkan::SetVulkanLibraryNames(Vulkan::GetDefaultVulkanLibraryNames());
    Injection::Reset();
  }

  void TearDown() override
  {
    m_blitter.reset();
    m_textures.clear();
    if (g_gpu)
      g_gpu->ClearDisplayTexture();
    g_gpu.reset();
    if (g_gpu_device)
    {
      g_gpu_device->Destroy();
      g_gpu_device.reset();
    }
    TestSupport::SetRenderWindow(std::nullopt);
    if (m_device)
    {
      m_device->DestroyForTest();
      m_device.reset();
    }
    EXPECT_EQ(ValidationErrors(m_log), std::vector<std::string>());
    if (m_display)
    {
      XDestroyWindow(m_display, m_window);
      XSync(m_display, False);
    }
  }

  WindowInfo MakeWindowInfo(u32 width, u32 height) const
  {
    WindowInfo wi;
    wi.type = WindowInfo::Type::X11;
    wi.display_connection = m_display;
    wi.window_handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m_window));
    wi.surface_width = width;
    wi.surface_height = height;
    return wi;
  }

  void CreateDevice(GPUVSyncMode vsync, bool threaded = false, bool dynamic_rendering = true)
  {
    m_device = std::make_unique<TestSupport::VulkanTestDevice>();
    m_device->window_info = MakeWindowInfo(WIDTH, HEIGHT);
    if (!dynamic_rendering)
      m_device->capability_overrides = [](VulkanDevice::OptionalExtensions* oe, GPUDevice::Features*,
                                          VkPhysicalDeviceProperties*) { oe->vk_khr_dynamic_rendering = false; };
    m_device->SetVSyncMode(vsync, false);
    Error error;
    testing::internal::CaptureStdout();
    const bool created = m_device->CreateForTest(true, GPUDevice::FeatureMask(0), &error, {}, threaded);
    const std::string layer_output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(layer_output.find("Validation Error"), std::string::npos) << layer_output;
    ASSERT_TRUE(created) << error.GetDescription();
    ASSERT_TRUE(m_device->HasSurface());
    m_blitter = std::make_unique<Blitter>(*m_device, m_device->GetWindowInfo().surface_format);
  }

  GPUTexture* MakeTexture(u32 w, u32 h, const std::vector<u32>& pixels)
  {
    m_textures.push_back(m_device->CreateTexture(w, h, 1, 1, 1, GPUTexture::Type::Texture,
                                                 GPUTexture::Format::RGBA8, pixels.data(), w * 4));
    return m_textures.back().get();
  }

  // One frame: the texture over the whole window, presented at once or held for SubmitPresent.
  bool Frame(GPUTexture* texture, bool explicit_present = false)
  {
    if (!m_device->BeginPresent(false, BLACK))
      return false;
    m_blitter->Draw(texture, m_device->GetWindowWidth(), m_device->GetWindowHeight());
    m_device->EndPresent(explicit_present);
    return true;
  }

  // The window's pixels as RGBA8, top row first.
  std::vector<u32> Screenshot(u32 width, u32 height) const
  {
    XImage* image = XGetImage(m_display, m_window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image)
      return {};
    std::vector<u32> pixels;
    for (u32 y = 0; y < height; y++)
    {
      for (u32 x = 0; x < width; x++)
      {
        const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
        pixels.push_back(0xFF000000u | ((p >> 16) & 0xFF) | (((p >> 8) & 0xFF) << 8) | ((p & 0xFF) << 16));
      }
    }
    XDestroyImage(image);
    return pixels;
  }

  // The driver's own X connection delivers the image after the present: the window is read until it shows the
  // expected pixels, a bounded number of times, and the last reading is returned.
  std::vector<u32> WaitForWindow(const std::vector<u32>& expected, u32 width, u32 height) const
  {
    std::vector<u32> shot;
    for (u32 attempt = 0; attempt < 300; attempt++)
    {
      (m_device ? m_device.get() : static_cast<VulkanDevice*>(g_gpu_device.get()))->WaitForGPUIdle();
      XSync(m_display, False);
      shot = Screenshot(width, height);
      if (shot == expected)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return shot;
  }

  void ResizeXWindow(u32 width, u32 height)
  {
    XResizeWindow(m_display, m_window, width, height);
    XSync(m_display, False);
  }

  TestSupport::LogRecorder m_log;
  Display* m_display = nullptr;
  Window m_window = 0;
  std::unique_ptr<TestSupport::VulkanTestDevice> m_device;
  std::unique_ptr<Blitter> m_blitter;
  std::vector<std::unique_ptr<GPUTexture>> m_textures;
};

std::vector<u32> Solid(u32 w, u32 h, u32 color)
{
  return std::vector<u32>(w * h, color);
}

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
  for (u32 frame = 0; frame < 120; frame++)
  {
    last = Pattern(WIDTH, HEIGHT, frame);
    ASSERT_TRUE(Frame(MakeTexture(WIDTH, HEIGHT, last))) << frame;
    if (m_textures.size() > 2)
      m_textures.erase(m_textures.begin());
  }
  EXPECT_EQ(WaitForWindow(last, WIDTH, HEIGHT), last);

  // The window grows wider and shorter: the driver reports the old swap chain, which is rebuilt at the window's size.
  constexpr u32 NEW_WIDTH = 80, NEW_HEIGHT = 40;
  ResizeXWindow(NEW_WIDTH, NEW_HEIGHT);
  const VkSwapchainKHR old_handle = m_device->GetSwapChain()->GetSwapChain();
  const std::vector<u32> wide = Pattern(NEW_WIDTH, NEW_HEIGHT, 7);
  GPUTexture* const wide_texture = MakeTexture(NEW_WIDTH, NEW_HEIGHT, wide);
  for (u32 frame = 0; frame < 4 && m_device->GetWindowWidth() != NEW_WIDTH; frame++)
    Frame(wide_texture);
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
  m_device->ClearRenderTarget(cleared.get(), 0xFF00FF00u);
  const u32 passes = GPUDevice::GetStatistics().num_render_passes;
  ASSERT_TRUE(m_device->BeginPresent(false, RED));
  m_blitter->Draw(cleared.get(), NEW_WIDTH / 2, NEW_HEIGHT);
  m_device->EndPresent(false);
  EXPECT_EQ(GPUDevice::GetStatistics().num_render_passes, passes + 2);
  std::vector<u32> halves;
  for (u32 y = 0; y < NEW_HEIGHT; y++)
    for (u32 x = 0; x < NEW_WIDTH; x++)
      halves.push_back(x < NEW_WIDTH / 2 ? 0xFF00FF00u : RED);
  EXPECT_EQ(WaitForWindow(halves, NEW_WIDTH, NEW_HEIGHT), halves);
  cleared.reset();
}

TEST_F(VulkanWindowTest, ExplicitPresentShowsTheFrameOnlyWhenSubmitted)
{
  CreateDevice(GPUVSyncMode::FIFO);
  const std::vector<u32> first = Pattern(WIDTH, HEIGHT, 1);
  ASSERT_TRUE(Frame(MakeTexture(WIDTH, HEIGHT, first)));
  EXPECT_EQ(WaitForWindow(first, WIDTH, HEIGHT), first);

  const u32 presents = Injection::presents;
  EntryPointSwap present(Vulkan::vkQueuePresentKHR, &Injection::Present, &Injection::real_present);
  ASSERT_TRUE(m_device->BeginPresent(false, RED));
  m_device->EndPresent(true);
  m_device->WaitForGPUIdle();
  XSync(m_display, False);
  EXPECT_EQ(Injection::presents, presents);
  EXPECT_EQ(Screenshot(WIDTH, HEIGHT), first);

  m_device->SubmitPresent();
  EXPECT_EQ(Injection::presents, presents + 1);
  EXPECT_EQ(WaitForWindow(Solid(WIDTH, HEIGHT, RED), WIDTH, HEIGHT), Solid(WIDTH, HEIGHT, RED));
  ASSERT_TRUE(Frame(MakeTexture(WIDTH, HEIGHT, first)));
}

TEST_F(VulkanWindowTest, BlankFrameWithASuboptimalImageSubmitsNothing)
{
  CreateDevice(GPUVSyncMode::FIFO);
  TestSupport::SetRenderWindow(MakeWindowInfo(WIDTH, HEIGHT));
  EntryPointSwap acquire(Vulkan::vkAcquireNextImageKHR, &Injection::Acquire, &Injection::real_acquire);
  EntryPointSwap submit(Vulkan::vkQueueSubmit, &Injection::Submit, &Injection::real_submit);
  EntryPointSwap present(Vulkan::vkQueuePresentKHR, &Injection::Present, &Injection::real_present);
  Injection::acquire_failures = 1;
  Injection::acquire_result = VK_SUBOPTIMAL_KHR;
  Injection::acquire_for_real = true;

  // The new window's swap chain: the frame recorded so far is submitted, the blank frame is not.
  ASSERT_TRUE(m_device->UpdateWindow());
  TestSupport::SetRenderWindow(std::nullopt);
  EXPECT_TRUE(m_device->HasSurface());
  EXPECT_EQ(m_log.CountContaining("Failed to acquire image for blank frame present"), 1u);
  EXPECT_TRUE(m_log.Contains("Render window is 64x48."));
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
  u32 count = 0;
  Vulkan::vkGetPhysicalDeviceSurfacePresentModesKHR(m_device->GetVulkanPhysicalDevice(), swap_chain->GetSurface(),
                                                    &count, nullptr);
  std::vector<VkPresentModeKHR> offered(count);
  Vulkan::vkGetPhysicalDeviceSurfacePresentModesKHR(m_device->GetVulkanPhysicalDevice(), swap_chain->GetSurface(),
                                                    &count, offered.data());
  const auto offers = [&offered](VkPresentModeKHR m) {
    return std::find(offered.begin(), offered.end(), m) != offered.end();
  };
  const VkPresentModeKHR expected_disabled = offers(VK_PRESENT_MODE_IMMEDIATE_KHR) ? VK_PRESENT_MODE_IMMEDIATE_KHR :
                                             offers(VK_PRESENT_MODE_MAILBOX_KHR)   ? VK_PRESENT_MODE_MAILBOX_KHR :
                                                                                     VK_PRESENT_MODE_FIFO_KHR;

  EntryPointSwap create(Vulkan::vkCreateSwapchainKHR, &Injection::CreateSwapChain, &Injection::real_create_swap_chain);
  m_device->SetVSyncMode(GPUVSyncMode::Disabled, false);
  EXPECT_EQ(swap_chain->GetPresentMode(), expected_disabled);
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
  m_device->SetVSyncMode(GPUVSyncMode::Disabled, false);
  EXPECT_EQ(m_device->GetVSyncMode(), GPUVSyncMode::FIFO);
  EXPECT_EQ(swap_chain->GetPresentMode(), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(Injection::swap_chains_created, expected_disabled == VK_PRESENT_MODE_FIFO_KHR ? 0u : 1u);
  Injection::swap_chains_created = 0;
  const size_t recreations = m_log.CountContaining("Recreating swap chain to change present mode.");
  m_device->SetVSyncMode(GPUVSyncMode::Mailbox, true);
  EXPECT_EQ(m_device->GetVSyncMode(), GPUVSyncMode::FIFO);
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

  EntryPointSwap acquire(Vulkan::vkAcquireNextImageKHR, &Injection::Acquire, &Injection::real_acquire);
  EntryPointSwap wait(Vulkan::vkDeviceWaitIdle, &Injection::WaitIdle, &Injection::real_wait_idle);
  EntryPointSwap destroy(Vulkan::vkDestroySurfaceKHR, &Injection::DestroySurface, &Injection::real_destroy_surface);
  EntryPointSwap create(Vulkan::vkCreateXlibSurfaceKHR, &Injection::CreateSurface, &Injection::real_create_surface);
  // The present acquires the next image at once: that acquisition reports the loss to the next frame.
  Injection::acquire_failures = 1;
  Injection::acquire_result = VK_ERROR_SURFACE_LOST_KHR;
  ASSERT_TRUE(Frame(texture));
  ASSERT_EQ(Injection::calls, std::vector<std::string>{"vkAcquireNextImageKHR"});
  Injection::calls.clear();

  ASSERT_TRUE(Frame(texture));
  EXPECT_EQ(m_log.CountContaining("Surface lost, attempting to recreate"), 1u);
  const auto at = [](const char* name) {
    return std::find(Injection::calls.begin(), Injection::calls.end(), name) - Injection::calls.begin();
  };
  ASSERT_LT(at("vkCreateXlibSurfaceKHR"), static_cast<ptrdiff_t>(Injection::calls.size()));
  EXPECT_LT(at("vkDeviceWaitIdle"), at("vkDestroySurfaceKHR"));
  EXPECT_LT(at("vkDestroySurfaceKHR"), at("vkCreateXlibSurfaceKHR"));

  for (u32 frame = 0; frame < 10; frame++)
    ASSERT_TRUE(Frame(texture));
  EXPECT_EQ(WaitForWindow(pattern, WIDTH, HEIGHT), pattern);
}

TEST_F(VulkanWindowTest, LostDeviceStopsPresentingWithOneLine)
{
  CreateDevice(GPUVSyncMode::FIFO);
  GPUTexture* const texture = MakeTexture(WIDTH, HEIGHT, Pattern(WIDTH, HEIGHT, 2));
  ASSERT_TRUE(Frame(texture));

  {
    EntryPointSwap submit(Vulkan::vkQueueSubmit, &Injection::Submit, &Injection::real_submit);
    Injection::submit_failures = 1;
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
  if (m_device->GetSwapChain()->GetPresentMode() != VK_PRESENT_MODE_MAILBOX_KHR)
    GTEST_SKIP() << "The X server's surface offers no mailbox present mode";
  std::vector<u32> last;
  for (u32 frame = 0; frame < 300; frame++)
  {
    last = Pattern(WIDTH, HEIGHT, frame);
    ASSERT_TRUE(Frame(MakeTexture(WIDTH, HEIGHT, last))) << frame;
    if (m_textures.size() > 2)
      m_textures.erase(m_textures.begin());
  }
  EXPECT_EQ(WaitForWindow(last, WIDTH, HEIGHT), last);
}

// The worker cannot rebuild the swap chain while the recording thread waits for it: it leaves the out-of-date result
// to the next frame, which rebuilds.
TEST_F(VulkanWindowTest, OutOfDatePresentOnTheWorkerIsRebuiltAtTheNextFrame)
{
  CreateDevice(GPUVSyncMode::Mailbox, true);
  if (m_device->GetSwapChain()->GetPresentMode() != VK_PRESENT_MODE_MAILBOX_KHR)
    GTEST_SKIP() << "The X server's surface offers no mailbox present mode";
  const std::vector<u32> pattern = Pattern(WIDTH, HEIGHT, 4);
  GPUTexture* const texture = MakeTexture(WIDTH, HEIGHT, pattern);
  ASSERT_TRUE(Frame(texture));
  // The worker's present of that frame is done before the next one is made to fail.
  m_device->WaitForGPUIdle();

  EntryPointSwap present(Vulkan::vkQueuePresentKHR, &Injection::Present, &Injection::real_present);
  Injection::out_of_date_presents = 1;
  ASSERT_TRUE(Frame(texture));
  const VkSwapchainKHR old_handle = m_device->GetSwapChain()->GetSwapChain();
  ASSERT_TRUE(Frame(texture));
  EXPECT_EQ(m_log.CountContaining("vkAcquireNextImageKHR() failed:  (0xC4653214: VK_ERROR_OUT_OF_DATE_KHR)"), 1u);
  EXPECT_NE(m_device->GetSwapChain()->GetSwapChain(), old_handle);
  for (u32 frame = 0; frame < 5; frame++)
    ASSERT_TRUE(Frame(texture));
  EXPECT_EQ(WaitForWindow(pattern, WIDTH, HEIGHT), pattern);
}

// The display pass of the console GPU, as the program draws every frame, into the window and into a render target:
// the window shows what the target holds.
TEST_F(VulkanWindowTest, DisplayPassFramesShowWhatTheRenderTargetHolds)
{
  TestSupport::SetRenderWindow(MakeWindowInfo(WIDTH, HEIGHT));
  g_gpu_device = GPUDevice::CreateDeviceForAPI(RenderAPI::Vulkan);
  Error error;
  ASSERT_TRUE(g_gpu_device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, true, GPUVSyncMode::FIFO, false, false,
                                   std::nullopt, GPUDevice::FeatureMask(0), &error))
    << error.GetDescription();
  auto gpu = std::make_unique<TestSupport::TestGPU>();
  gpu->recording = false;
  g_gpu = std::move(gpu);
  g_settings.display_scaling = DisplayScalingMode::Nearest;
  ASSERT_TRUE(g_gpu->Initialize(&error)) << error.GetDescription();
  ASSERT_TRUE(g_gpu->CompileDisplayPipelines(true, false, false, &error)) << error.GetDescription();

  std::vector<u32> pattern = Pattern(WIDTH, HEIGHT, 0);
  std::unique_ptr<GPUTexture> source = g_gpu_device->CreateTexture(
    WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::DynamicTexture, GPUTexture::Format::RGBA8, pattern.data(), WIDTH * 4);
  ASSERT_NE(source, nullptr);
  g_gpu->SetDisplayTexture(source.get(), nullptr, 0, 0, WIDTH, HEIGHT);
  const GPUDisplayRect rect = {0, 0, static_cast<s32>(WIDTH), static_cast<s32>(HEIGHT)};
  for (u32 frame = 0; frame < 120; frame++)
  {
    pattern = Pattern(WIDTH, HEIGHT, frame);
    ASSERT_TRUE(source->Update(0, 0, WIDTH, HEIGHT, pattern.data(), WIDTH * 4));
    ASSERT_TRUE(g_gpu_device->BeginPresent(false, BLACK)) << frame;
    ASSERT_TRUE(g_gpu->RenderDisplay(nullptr, rect, rect, false)) << frame;
    g_gpu_device->EndPresent(false);
  }

  const GPUTexture::Format format = g_gpu_device->GetWindowInfo().surface_format;
  ASSERT_EQ(format, GPUTexture::Format::BGRA8);
  std::unique_ptr<GPUTexture> target =
    g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::RenderTarget, format);
  g_gpu_device->ClearRenderTarget(target.get(), BLACK);
  ASSERT_TRUE(g_gpu->RenderDisplay(target.get(), rect, rect, false));
  std::unique_ptr<GPUDownloadTexture> download = g_gpu_device->CreateDownloadTexture(WIDTH, HEIGHT, format);
  download->CopyFromTexture(0, 0, target.get(), 0, 0, WIDTH, HEIGHT, 0, 0);
  download->Flush();
  ASSERT_TRUE(download->Map(0, 0, WIDTH, HEIGHT));
  std::vector<u32> held;
  for (u32 y = 0; y < HEIGHT; y++)
  {
    for (u32 x = 0; x < WIDTH; x++)
    {
      u32 bgra;
      std::memcpy(&bgra, download->GetMapPointer() + y * download->GetMapPitch() + x * 4, 4);
      held.push_back((bgra & 0xFF00FF00u) | ((bgra >> 16) & 0xFF) | ((bgra & 0xFF) << 16));
    }
  }
  download->Unmap();
  EXPECT_EQ(held, pattern);
  EXPECT_EQ(WaitForWindow(held, WIDTH, HEIGHT), held);

  download.reset();
  target.reset();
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
  EXPECT_NE(device->GetDriverInfo().find("llvmpipe"), std::string::npos);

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
  ASSERT_TRUE(device->UpdateWindow());
  EXPECT_TRUE(device->HasSurface());
  show(0xFF00FF00u);

  device->Destroy();
  TestSupport::SetRenderWindow(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Passes, VulkanWindowPassTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "DynamicRendering" : "ClassicRenderPass";
                         });

} // namespace
