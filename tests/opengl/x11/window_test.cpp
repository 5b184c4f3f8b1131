/*
 * Opens a real 64x48 X11 window, hands it to an OpenGL device through the host's render window and
 * reads the back buffer to prove what was drawn. The device presents twice, loses its surface,
 * regains it through UpdateWindow and presents again. Presented colours are read between
 * BeginPresent and EndPresent, because a swap leaves the back buffer undefined. The device has to
 * go before the window and the display connection it draws to.
 */
#include "util/opengl_device.h"

#include "common/error.h"

#include "support/null_gpu_device.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <array>
#include <cstdlib>

namespace {

// The colour the window's back buffer holds at (x, y), as RGB bytes.
std::array<int, 3> ReadWindowPixel(int x, int y)
{
  u8 px[4] = {};
  // Framebuffer 0 is the window itself, and y counts from its bottom row.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  return {px[0], px[1], px[2]};
}

TEST(OpenGLWindowTest, PresentsToAnX11Window)
{
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    GTEST_SKIP() << "no X display";

  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 48, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);

  WindowInfo wi;
  wi.type = WindowInfo::Type::X11;
  wi.display_connection = display;
  wi.window_handle = reinterpret_cast<void*>(static_cast<uintptr_t>(window));
  wi.surface_width = 64;
  wi.surface_height = 48;
  TestSupport::SetRenderWindow(wi);

  {
    unsetenv("PREFER_GLES_CONTEXT");
    std::unique_ptr<GPUDevice> device = GPUDevice::CreateDeviceForAPI(RenderAPI::OpenGL);
    Error error;
    ASSERT_TRUE(device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, false, GPUVSyncMode::Mailbox, false, false,
                               std::nullopt, GPUDevice::FeatureMask(0), &error))
      << error.GetDescription();
    EXPECT_TRUE(device->HasSurface());
    EXPECT_EQ(device->GetWindowWidth(), 64u);
    EXPECT_EQ(device->GetWindowHeight(), 48u);
    // Mailbox was asked for above, so the mode in use has to be read back from the device.
    EXPECT_EQ(device->GetVSyncMode(), GPUVSyncMode::FIFO);

    // Creation cleared the window to black once.
    EXPECT_EQ(ReadWindowPixel(0, 0), (std::array<int, 3>{0, 0, 0}));

    // The clear colour's bytes are not divided: 0x80 of red is stored as full red.
    ASSERT_TRUE(device->BeginPresent(false, 0x00000080u));
    EXPECT_EQ(ReadWindowPixel(10, 10), (std::array<int, 3>{255, 0, 0}));
    device->EndPresent(false);
    ASSERT_TRUE(device->BeginPresent(false));
    // The last column and row of the window: the default black has replaced the red up to the
    // corner.
    EXPECT_EQ(ReadWindowPixel(63, 47), (std::array<int, 3>{0, 0, 0}));
    device->EndPresent(false);

    // Losing the surface and getting it back from the host.
    device->DestroySurface();
    EXPECT_FALSE(device->HasSurface());
    EXPECT_FALSE(device->BeginPresent(false));
    ASSERT_TRUE(device->UpdateWindow());
    EXPECT_TRUE(device->HasSurface());
    // From the lowest byte up this is red 00, green FF, blue 00, alpha FF.
    ASSERT_TRUE(device->BeginPresent(false, 0xFF00FF00u));
    EXPECT_EQ(ReadWindowPixel(5, 5), (std::array<int, 3>{0, 255, 0}));
    device->EndPresent(false);

    device->Destroy();
  }

  TestSupport::SetRenderWindow(WindowInfo{});
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

} // namespace
