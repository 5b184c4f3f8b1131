// The display chain drawing into the window of an OpenGL device (llvmpipe on an X server of its own): the
// window shows the picture upright, and the stage counted its rows from the top.
#include "core/post_processing/post_processing_display_fixture.h"

#include "support/null_gpu_device.h"

#include <epoxy/gl.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace {

class PostProcessingGLWindowTest : public PostProcessingTests::DisplayChainTest
{
protected:
  void SetUp() override
  {
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
      GTEST_SKIP() << "no X display";
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, WIDTH, HEIGHT, 0, 0, 0);
    XMapWindow(m_display, m_window);
    XSync(m_display, False);
    DisplayChainTest::SetUp();
  }

  void TearDown() override
  {
    if (!m_display)
      return;
    DisplayChainTest::TearDown();
    TestSupport::SetRenderWindow(WindowInfo{});
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
  }

  bool CreateDevice(Error* error) override
  {
    WindowInfo wi;
    wi.type = WindowInfo::Type::X11;
    wi.display_connection = m_display;
    wi.window_handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m_window));
    wi.surface_width = WIDTH;
    wi.surface_height = HEIGHT;
    TestSupport::SetRenderWindow(wi);
    unsetenv("PREFER_GLES_CONTEXT");
    g_gpu_device = GPUDevice::CreateDeviceForAPI(RenderAPI::OpenGL);
    return g_gpu_device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, false, GPUVSyncMode::Disabled, false, false,
                                std::nullopt, GPUDevice::FeatureMask(0), error);
  }

  // The window's back buffer, rows from the top, as RGBA words.
  static std::vector<u32> ReadWindow()
  {
    std::vector<u32> bottom_up(WIDTH * HEIGHT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    std::vector<u32> top_down;
    for (u32 y = HEIGHT; y-- > 0;)
      top_down.insert(top_down.end(), bottom_up.begin() + y * WIDTH, bottom_up.begin() + (y + 1) * WIDTH);
    return top_down;
  }

  Display* m_display = nullptr;
  Window m_window = 0;
};

TEST_F(PostProcessingGLWindowTest, TheChainDrawsIntoTheWindowUprightWithRowsFromTheTop)
{
  // Red: the row the stage's fragment position names; green: the picture's own row.
  PostProcessingTests::ShaderFolders::WriteUser("rows.glsl",
                           "void main() { SetOutput(float4(floor(GetFragCoord().y) / 255.0, Sample().g, 0.0, 1.0)); }\n");
  Configure("PostProcessing", {"rows"});
  PostProcessing::Initialize();
  ASSERT_TRUE(PostProcessing::DisplayChain.IsActive());

  ShowPattern(WIDTH, HEIGHT);
  const GPUDisplayRect rect = {0, 0, static_cast<s32>(WIDTH), static_cast<s32>(HEIGHT)};
  ASSERT_TRUE(g_gpu->RenderDisplay(nullptr, rect, rect, true));
  const std::vector<u32> pixels = ReadWindow();
  g_gpu_device->EndPresent(false);
  for (size_t i = 0; i < pixels.size(); i++)
  {
    const u32 top_row = static_cast<u32>(i / WIDTH);
    ASSERT_EQ(Channel(pixels[i], 0), top_row) << "pixel " << i;
    ASSERT_EQ(PatternRow(pixels[i]), top_row) << "pixel " << i;
  }
}

} // namespace
