// The window tests' fixture: an X11 window on the run's Xvfb, a Vulkan device presenting to it on lavapipe with
// the validation layer, a texture blitter, the window's pixels read back, and entry-point fakes.
#pragma once

#include "vulkan/vulkan_fixture.h"

#include "support/null_gpu_device.h"
#include "support/test_gpu.h"

#include "core/gpu/gpu.h"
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

namespace VulkanWindowTests {

using namespace VulkanTests;

// The size of the X window and of the device's first surface. Small, so that reading it back pixel
// by pixel stays quick.
constexpr u32 WIDTH = 64;
constexpr u32 HEIGHT = 48;
// Pixels are RGBA8 in a u32 with red in the lowest byte and alpha in the highest.
constexpr u32 RED = 0xFF0000FFu;
constexpr u32 BLACK = 0xFF000000u;

// Opaque test picture, row by row from the top, each channel wrapping at 256. One step right
// changes red by 37, green by 13 and blue by 7; one step down changes them by 11, 59 and 97. A
// picture shifted by a pixel or flipped therefore does not pass for the right one. Pixel (0, 0) of
// seed 6 is red 170, green 30, blue 174, or 0xFFAE1EAA.
inline std::vector<u32> Pattern(u32 w, u32 h, u32 seed)
{
  std::vector<u32> p;
  for (u32 y = 0; y < h; y++)
    for (u32 x = 0; x < w; x++)
      p.push_back(0xFF000000u | (((x * 37 + y * 11 + seed * 71) & 0xFF)) | (((x * 13 + y * 59 + seed * 5) & 0xFF) << 8) |
                  (((x * 7 + y * 97 + seed * 29) & 0xFF) << 16));
  return p;
}

// Whether both pictures have the same size and every channel of each pixel differs by at most `tolerance`.
inline bool ChannelsWithin(const std::vector<u32>& a, const std::vector<u32>& b, u32 tolerance)
{
  // An empty picture, as Screenshot returns when the read fails, thus never matches a real one.
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
  {
    for (u32 c = 0; c < 32; c += 8)
    {
      // Both bytes are made signed before subtracting; 1 - 2 has to give -1, not a huge unsigned
      // number.
      const int d = static_cast<int>((a[i] >> c) & 0xFF) - static_cast<int>((b[i] >> c) & 0xFF);
      if (static_cast<u32>(d < 0 ? -d : d) > tolerance)
        return false;
    }
  }
  return true;
}

inline std::vector<u32> Solid(u32 w, u32 h, u32 color)
{
  return std::vector<u32>(w * h, color);
}

// Draws a texture over the whole swap-chain image, texel for pixel, top row at the top.
class Blitter
{
public:
  // Builds both shaders and the pipeline for one target format. Failures are reported with EXPECT,
  // since ASSERT cannot return from a constructor, and they leave m_pipeline null.
  Blitter(GPUDevice& device, GPUTexture::Format target_format)
    : m_device(device), m_sg(RenderAPI::Vulkan, GPUDevice::GetShaderLanguageForAPI(RenderAPI::Vulkan), false, false)
  {
    std::stringstream vs;
    m_sg.WriteHeader(vs);
    m_sg.DeclareVertexEntryPoint(vs, {"float2 a_pos", "float2 a_tex0"}, 0, 1, {});
    // Positions are passed through as clip-space coordinates, so the quad fills whatever viewport
    // Draw sets.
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
    // Matches a row of Draw's quad: two floats of position at byte 0 and two of texture coordinate
    // at byte 8, 16 bytes in all.
    static const VA attributes[] = {
      VA::Make(0, VA::Semantic::Position, 0, VA::Type::Float, 2, 0),
      VA::Make(1, VA::Semantic::TexCoord, 0, VA::Type::Float, 2, 8),
    };
    GPUPipeline::GraphicsConfig config;
    config.layout = GPUPipeline::Layout::SingleTextureAndPushConstants;
    config.primitive = GPUPipeline::Primitive::Triangles;
    config.input_layout.vertex_attributes = attributes;
    config.input_layout.vertex_stride = sizeof(float) * 4;
    // With no culling, the winding of the quad's two triangles does not matter.
    config.rasterization = GPUPipeline::RasterizationState::Make(GPUPipeline::CullMode::None);
    config.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
    using BF = GPUPipeline::BlendFunc;
    // Blending is off and all four channels are written, so texels replace what was there, alpha
    // included.
    config.blend = GPUPipeline::BlendState::Make(false, BF::One, BF::One, BF::Zero, BF::Zero, GPUPipeline::BlendOp::Add,
                                                 GPUPipeline::BlendOp::Add, 0xF);
    // Has to be the format of the image drawn into, which is why CreateDevice passes the surface
    // format it got.
    config.color_formats[0] = target_format;
    config.samples = 1;
    config.vertex_shader = m_vs.get();
    config.fragment_shader = m_fs.get();
    m_pipeline = device.CreatePipeline(config, &error);
    EXPECT_NE(m_pipeline, nullptr) << error.GetDescription();
  }

  void Draw(GPUTexture* texture, u32 width, u32 height) { Draw(texture, 0, 0, width, height); }

  // The texture over the rectangle at (x, y) of the current destination.
  void Draw(GPUTexture* texture, u32 x, u32 y, u32 width, u32 height)
  {
    // Two triangles, each row x, y, u, v. In Vulkan's clip space y = -1 is the top of the
    // viewport, and it is paired with v = 0, the texture's first row.
    static constexpr float quad[6][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {-1, 1, 0, 1},
                                         {1, -1, 1, 0},  {1, 1, 1, 1},  {-1, 1, 0, 1}};
    m_device.SetPipeline(m_pipeline.get());
    m_device.SetTextureSampler(0, texture, nullptr);
    m_device.SetViewportAndScissor(static_cast<s32>(x), static_cast<s32>(y), static_cast<s32>(x + width),
                                   static_cast<s32>(y + height));
    void* map;
    u32 space, base_vertex;
    // Room for 6 vertices of 16 bytes, the 96 bytes copied below. The device chooses where they
    // land, so base_vertex has to reach the draw call.
    m_device.MapVertexBuffer(sizeof(quad[0]), 6, &map, &space, &base_vertex);
    std::memcpy(map, quad, sizeof(quad));
    m_device.UnmapVertexBuffer(sizeof(quad[0]), 6);
    m_device.Draw(6, base_vertex);
  }

private:
  // Borrowed, so the blitter has to be destroyed before the device; TearDown does so.
  GPUDevice& m_device;
  ShaderGen m_sg;
  std::unique_ptr<GPUShader> m_vs;
  std::unique_ptr<GPUShader> m_fs;
  std::unique_ptr<GPUPipeline> m_pipeline;
};

// Calls of chosen entry points, in order, and injected results; the fakes pass every other call on.
struct Injection
{
  // Shared by all tests in the process, which is why SetUp calls Reset. Each entry is added before
  // the call is passed on, so the list keeps the order in which calls were entered.
  static inline std::vector<std::string> calls;
  // How many of the next acquires get the injected result. With 2, two calls return acquire_result
  // and the third goes straight to the driver.
  static inline u32 acquire_failures = 0;
  // Read only while acquire_failures is above zero, so it has no effect once Reset has cleared
  // that count.
  static inline VkResult acquire_result = VK_SUCCESS;
  // Makes an injected acquire take an image from the driver as well. This suits results such as
  // VK_SUBOPTIMAL_KHR, where the caller does own an image and may wait on its semaphore.
  static inline bool acquire_for_real = false;
  static inline u32 submit_failures = 0;
  static inline u32 presents = 0;
  static inline u32 out_of_date_presents = 0;
  static inline u32 submits = 0;
  static inline u32 swap_chains_created = 0;
  // The threads that made the injected out-of-date present and each swap chain.
  static inline std::thread::id out_of_date_thread;
  static inline std::vector<std::thread::id> swap_chain_threads;
  // When not empty, replaces the list of modes the driver reports.
  static inline std::vector<VkPresentModeKHR> present_modes;
  static inline bool surface_unsupported = false;

  // Nothing in this struct fills these pointers. A test has to store the real entry point here
  // before it puts the fake in its place, or the fake would call through null.
  static inline PFN_vkAcquireNextImageKHR real_acquire;
  static inline PFN_vkQueueSubmit real_submit;
  static inline PFN_vkQueuePresentKHR real_present;
  static inline PFN_vkDeviceWaitIdle real_wait_idle;
  static inline PFN_vkDestroySurfaceKHR real_destroy_surface;
  static inline PFN_vkCreateXlibSurfaceKHR real_create_surface;
  static inline PFN_vkCreateSwapchainKHR real_create_swap_chain;
  static inline PFN_vkGetPhysicalDeviceSurfacePresentModesKHR real_present_modes;
  static inline PFN_vkGetPhysicalDeviceSurfaceSupportKHR real_surface_support;
  static inline PFN_vkCmdClearColorImage real_clear_image;
  static inline PFN_vkCmdClearAttachments real_clear_attachments;
  static inline PFN_vkCmdCopyImage real_copy_image;

  // Clears the log, the counts and the switches. The saved entry points are left alone.
  static void Reset()
  {
    calls.clear();
    acquire_failures = submit_failures = presents = out_of_date_presents = submits = swap_chains_created = 0;
    acquire_for_real = false;
    surface_unsupported = false;
    out_of_date_thread = {};
    swap_chain_threads.clear();
    present_modes.clear();
  }

  static VKAPI_ATTR VkResult VKAPI_CALL Acquire(VkDevice device, VkSwapchainKHR swap_chain, uint64_t timeout,
                                                VkSemaphore semaphore, VkFence fence, uint32_t* index)
  {
    // Calls that are simply passed on are not logged, so the list holds only injected acquires.
    if (acquire_failures == 0)
      return real_acquire(device, swap_chain, timeout, semaphore, fence, index);
    acquire_failures--;
    calls.push_back("vkAcquireNextImageKHR");
    if (acquire_for_real)
    {
      const VkResult res = real_acquire(device, swap_chain, timeout, semaphore, fence, index);
      // A real result other than VK_SUCCESS wins over the injected one, so the caller is not told
      // of an image it did not get.
      if (res != VK_SUCCESS)
        return res;
    }
    return acquire_result;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL Submit(VkQueue queue, uint32_t count, const VkSubmitInfo* infos, VkFence fence)
  {
    // Counts refused submissions as well as those that reach the driver.
    submits++;
    if (submit_failures == 0)
      return real_submit(queue, count, infos, fence);
    // The driver never sees this submission: its commands do not run and its fence is not
    // signalled.
    submit_failures--;
    return VK_ERROR_DEVICE_LOST;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL Present(VkQueue queue, const VkPresentInfoKHR* info)
  {
    presents++;
    // The present really happens and only its result is changed, so the image goes back to the
    // swap chain and the wait semaphores are used up. A genuine error or suboptimal result is
    // returned as it is and does not use up an injection.
    const VkResult res = real_present(queue, info);
    if (res != VK_SUCCESS || out_of_date_presents == 0)
      return res;
    out_of_date_presents--;
    out_of_date_thread = std::this_thread::get_id();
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
    // Counted before the driver is asked, so failed creations count too. The thread list grows in
    // step: its entry 0 belongs to the first swap chain.
    swap_chains_created++;
    swap_chain_threads.push_back(std::this_thread::get_id());
    return real_create_swap_chain(device, info, allocator, swap_chain);
  }
  static VKAPI_ATTR void VKAPI_CALL ClearImage(VkCommandBuffer cmdbuf, VkImage image, VkImageLayout layout,
                                              const VkClearColorValue* color, uint32_t count,
                                              const VkImageSubresourceRange* ranges)
  {
    // Logged under a different name from vkCmdClearAttachments, so a test can tell which of the
    // two ways a clear took.
    calls.push_back("vkCmdClearColorImage");
    real_clear_image(cmdbuf, image, layout, color, count, ranges);
  }
  static VKAPI_ATTR void VKAPI_CALL ClearAttachments(VkCommandBuffer cmdbuf, uint32_t count,
                                                    const VkClearAttachment* attachments, uint32_t rect_count,
                                                    const VkClearRect* rects)
  {
    calls.push_back("vkCmdClearAttachments");
    real_clear_attachments(cmdbuf, count, attachments, rect_count, rects);
  }
  static VKAPI_ATTR void VKAPI_CALL CopyImage(VkCommandBuffer cmdbuf, VkImage src, VkImageLayout src_layout,
                                             VkImage dst, VkImageLayout dst_layout, uint32_t count,
                                             const VkImageCopy* regions)
  {
    calls.push_back("vkCmdCopyImage");
    real_copy_image(cmdbuf, src, src_layout, dst, dst_layout, count, regions);
  }
  // A window that went away: its new surface cannot be presented to.
  static VKAPI_ATTR VkResult VKAPI_CALL SurfaceSupport(VkPhysicalDevice physical_device, uint32_t family,
                                                       VkSurfaceKHR surface, VkBool32* supported)
  {
    // The driver is asked first and only its answer is overwritten. The call still returns the
    // driver's result, so the caller sees a successful query that says no.
    const VkResult res = real_surface_support(physical_device, family, surface, supported);
    if (surface_unsupported)
      *supported = VK_FALSE;
    return res;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL PresentModes(VkPhysicalDevice physical_device, VkSurfaceKHR surface,
                                                     uint32_t* count, VkPresentModeKHR* modes)
  {
    // Follows Vulkan's two-call pattern. With two modes listed, a call with null modes sets *count
    // to 2, and a second call with an array of 2 receives both. On entry *count is the room in the
    // array, so the copy has to come before it is overwritten.
    if (present_modes.empty())
      return real_present_modes(physical_device, surface, count, modes);
    if (modes)
      std::copy(present_modes.begin(), present_modes.begin() + std::min<size_t>(*count, present_modes.size()), modes);
    *count = static_cast<u32>(present_modes.size());
    return VK_SUCCESS;
  }
};

// Gives each test its own X window and one of two kinds of device: m_device from CreateDevice, or
// g_gpu_device from CreateGlobalDevice. MakeTexture and Frame need the first kind; WaitForWindow
// takes either. TearDown runs after a skip or failed set-up too, so it checks what exists before
// releasing it.
class VulkanWindowTest : public testing::Test
{
protected:
  void SetUp() override
  {
    VULKAN_TEST_NEEDS_LAVAPIPE();
    // TearDown destroys the window but does not close this connection.
    m_display = TestSupport::GetX11Display();
    if (!m_display)
      GTEST_SKIP() << "No X display: the window tests run under tests/tools/with_xvfb.sh";
    // A white background, so that the blank frame shows.
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, WIDTH, HEIGHT, 0, 0, 0xFFFFFF);
    XMapWindow(m_display, m_window);
    // The driver uses its own X connection, so the server has to have handled the window's
    // creation before a surface is made on it.
    XSync(m_display, False);
    // The library names are global, so each test starts from the defaults whatever ran before it.
    Vulkan::SetVulkanLibraryNames(Vulkan::GetDefaultVulkanLibraryNames());
    Injection::Reset();
  }

  void TearDown() override
  {
    // Children go before parents: the blitter and textures are objects of the device, and g_gpu
    // draws through g_gpu_device.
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
    // Checked once the devices are gone, so that complaints raised during their destruction count
    // as well.
    EXPECT_EQ(ValidationErrors(m_log), std::vector<std::string>());
    if (m_display)
    {
      // Last, because a Vulkan surface has to be destroyed before the window it was made on.
      XDestroyWindow(m_display, m_window);
      XSync(m_display, False);
    }
  }

  // The size is what the device is told, not a query of the window, so the two can differ after
  // ResizeXWindow.
  WindowInfo MakeWindowInfo(u32 width, u32 height) const
  {
    WindowInfo wi;
    wi.type = WindowInfo::Type::X11;
    wi.display_connection = m_display;
    // An X window is an integer id. It is widened to fit the pointer field and is not an address
    // to be read through.
    wi.window_handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m_window));
    wi.surface_width = width;
    wi.surface_height = height;
    return wi;
  }

  // Window, overrides and vsync mode are all set before creation, so the first swap chain is
  // already made with them. Turning dynamic_rendering off makes the device behave as if the driver
  // lacked that extension.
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
    // Fetched before any assertion can return, so standard output is never left captured when
    // creation fails.
    const std::string layer_output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(layer_output.find("Validation Error"), std::string::npos) << layer_output;
    ASSERT_TRUE(created) << error.GetDescription();
    ASSERT_TRUE(m_device->HasSurface());
    // Made last, as the surface format is known only once the device has its surface.
    m_blitter = std::make_unique<Blitter>(*m_device, m_device->GetWindowInfo().surface_format);
  }

  // g_gpu_device made by the device layer on the host's window, as the program makes it.
  void CreateGlobalDevice(GPUVSyncMode vsync)
  {
    // The host has to have a window to offer before the device is created, as creation draws on it
    // for the surface.
    TestSupport::SetRenderWindow(MakeWindowInfo(WIDTH, HEIGHT));
    g_gpu_device = GPUDevice::CreateDeviceForAPI(RenderAPI::Vulkan);
    Error error;
    ASSERT_TRUE(g_gpu_device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, true, vsync, false, false, std::nullopt,
                                     GPUDevice::FeatureMask(0), &error))
      << error.GetDescription();
  }

  // g_gpu drawing the display with nearest scaling on g_gpu_device, recording nothing.
  void CreateDisplayGPU()
  {
    auto gpu = std::make_unique<TestSupport::TestGPU>();
    // Set while the object is still held by its own type, before it moves into g_gpu.
    gpu->recording = false;
    g_gpu = std::move(gpu);
    // Nearest scaling does not blend neighbouring texels, so the expected picture can be computed
    // pixel by pixel.
    g_settings.display_scaling = DisplayScalingMode::Nearest;
    Error error;
    ASSERT_TRUE(g_gpu->Initialize(&error)) << error.GetDescription();
    ASSERT_TRUE(g_gpu->CompileDisplayPipelines(true, false, false, &error)) << error.GetDescription();
  }

  // Rows are tightly packed, w * 4 bytes each, so pixels has to hold at least w * h entries. The
  // pointer returned is good until TearDown.
  GPUTexture* MakeTexture(u32 w, u32 h, const std::vector<u32>& pixels)
  {
    m_textures.push_back(m_device->CreateTexture(w, h, 1, 1, 1, GPUTexture::Type::Texture,
                                                 GPUTexture::Format::RGBA8, pixels.data(), w * 4));
    return m_textures.back().get();
  }

  // One frame: the texture over the whole window, presented at once or held for SubmitPresent.
  bool Frame(GPUTexture* texture, bool explicit_present = false)
  {
    // With no present begun there is nothing to draw into or to end, so the caller just gets
    // false.
    if (!m_device->BeginPresent(false, BLACK))
      return false;
    // Asks the device for its size rather than using WIDTH and HEIGHT, so the quad still covers
    // the window after a resize.
    m_blitter->Draw(texture, m_device->GetWindowWidth(), m_device->GetWindowHeight());
    m_device->EndPresent(explicit_present);
    return true;
  }

  // The window's pixels as RGBA8, top row first.
  std::vector<u32> Screenshot(u32 width, u32 height) const
  {
    // The rectangle has to lie inside the window as it is now; X raises an error for one that
    // reaches outside.
    XImage* image = XGetImage(m_display, m_window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image)
      return {};
    std::vector<u32> pixels;
    for (u32 y = 0; y < height; y++)
    {
      for (u32 x = 0; x < width; x++)
      {
        const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
        // X gives red in bits 16 to 23 and blue in the lowest byte, so the two trade places:
        // 0xFF8040 becomes 0xFF4080FF. Alpha is set to 0xFF since the window has none.
        pixels.push_back(0xFF000000u | ((p >> 16) & 0xFF) | (((p >> 8) & 0xFF) << 8) | ((p & 0xFF) << 16));
      }
    }
    XDestroyImage(image);
    return pixels;
  }

  // The driver's own X connection delivers the image after the present: the window is read until it shows the
  // expected pixels, a bounded number of times, and the last reading is returned.
  // With a tolerance, a reading whose every channel is that close to the expected one ends the wait.
  std::vector<u32> WaitForWindow(const std::vector<u32>& expected, u32 width, u32 height, u32 tolerance = 0) const
  {
    std::vector<u32> shot;
    // With a 10 ms pause after each miss, a picture that never comes costs at least 3 seconds. The
    // caller has to compare the result itself, since a timeout returns the last reading without a
    // failure.
    for (u32 attempt = 0; attempt < 300; attempt++)
    {
      (m_device ? m_device.get() : static_cast<VulkanDevice*>(g_gpu_device.get()))->WaitForGPUIdle();
      XSync(m_display, False);
      shot = Screenshot(width, height);
      if (ChannelsWithin(shot, expected, tolerance))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return shot;
  }

  // Changes only the X window; no device is told of the new size here.
  void ResizeXWindow(u32 width, u32 height)
  {
    XResizeWindow(m_display, m_window, width, height);
    XSync(m_display, False);
  }

  // Declared before the devices, so it is destroyed after them and can take their last messages.
  TestSupport::LogRecorder m_log;
  // Null when set-up was skipped before a window was made, which TearDown takes as nothing to
  // destroy.
  Display* m_display = nullptr;
  Window m_window = 0;
  // Null in tests that use g_gpu_device instead; WaitForWindow picks its device by this.
  std::unique_ptr<TestSupport::VulkanTestDevice> m_device;
  std::unique_ptr<Blitter> m_blitter;
  std::vector<std::unique_ptr<GPUTexture>> m_textures;
};

} // namespace VulkanWindowTests
