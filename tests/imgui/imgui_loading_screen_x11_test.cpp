// The loading screen presents itself, which a surfaceless device refuses: drawn on an X11 window
// (the run's Xvfb) and read back from the window after the present.
#include "support/null_gpu_device.h"

#include "core/emu_folders.h"

#include "util/gpu_device.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720;

std::array<int, 3> WindowPixel(Display* display, Window window, int x, int y)
{
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image)
    return {-1, -1, -1};
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF), static_cast<int>(pixel & 0xFF)};
}

bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance)
{
  for (size_t i = 0; i < 3; i++)
  {
    if (std::abs(a[i] - b[i]) > tolerance)
      return false;
  }
  return true;
}

TEST(LoadingScreenOnX11, PresentsTheStatusBoxBelowTheMascot)
{
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    GTEST_SKIP() << "no X display";
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, WIDTH, HEIGHT, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);

  WindowInfo wi;
  wi.type = WindowInfo::Type::X11;
  wi.display_connection = display;
  wi.window_handle = reinterpret_cast<void*>(static_cast<uintptr_t>(window));
  wi.surface_width = WIDTH;
  wi.surface_height = HEIGHT;
  TestSupport::SetRenderWindow(wi);
  EmuFolders::Resources = VORLAX_RESOURCES_DIR;
  // At a whole pulse period the mascot is opaque.
  ImGuiManager::SetTimeSource([]() -> u64 { return 0; });

  {
    g_gpu_device = GPUDevice::CreateDeviceForAPI(RenderAPI::OpenGL);
    Error error;
    ASSERT_TRUE(g_gpu_device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, false, GPUVSyncMode::FIFO, false, false,
                                     std::nullopt, GPUDevice::FeatureMask(0), &error))
      << error.GetDescription();
    ASSERT_TRUE(ImGuiManager::Initialize(1.0f, false, &error)) << error.GetDescription();

    ImGuiManager::RenderLoadingScreen("Compiling shaders...", 0, 10, 4);
    g_gpu_device->FlushCommands();
    XSync(display, False);

    // The status box (ImGui's window background) 45 px into it, below the middle.
    EXPECT_TRUE(Near(WindowPixel(display, window, WIDTH / 2 - 150, HEIGHT / 2 + 100 + 70), {28, 38, 43}, 6))
      << "box";
    // The mascot above the middle: something lit where the window is otherwise black.
    int lit = 0;
    for (int y = HEIGHT / 2 - 150; y < HEIGHT / 2 + 50; y += 10)
    {
      for (int x = WIDTH / 2 - 100; x < WIDTH / 2 + 100; x += 10)
      {
        const auto p = WindowPixel(display, window, x, y);
        lit += (p[0] + p[1] + p[2] > 60) ? 1 : 0;
      }
    }
    EXPECT_GT(lit, 20) << "mascot";
    // The corners stay black.
    EXPECT_TRUE(Near(WindowPixel(display, window, 5, 5), {0, 0, 0}, 2));

    ImGuiFullscreen::Shutdown();
    ImGuiManager::Shutdown();
    g_gpu_device->Destroy();
    g_gpu_device.reset();
  }

  ImGuiManager::SetTimeSource(nullptr);
  TestSupport::SetRenderWindow(WindowInfo{});
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

} // namespace
