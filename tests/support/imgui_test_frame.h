// The ImGui host layer on a real surfaceless device (llvmpipe OpenGL or lavapipe Vulkan) of a given
// size, stepped on a fake clock, with its frames rendered into an offscreen RGBA8 target and read back.
#pragma once

#include "util/gpu_device.h"
#include "util/image.h"

#include <string>
#include <string_view>

class Error;

namespace TestSupport {

class ImGuiTestFrame
{
public:
  struct Options
  {
    RenderAPI api = RenderAPI::OpenGL; // None: a device without a GPU, whose frames are not drawn
    u32 width = 1280;
    u32 height = 720;
    float surface_scale = 1.0f;
    float osd_scale = 1.0f;
    bool show_osd_messages = true;
    std::string resources_dir; // empty: the build's resources folder
    bool null_device_presents = false; // the device without a GPU has a surface and accepts presents
  };

  // Both empty the on-screen message queues and enable the messages.
  ImGuiTestFrame();
  ~ImGuiTestFrame();

  // Makes g_gpu_device and the manager on it; false with the error and nothing made on failure.
  bool Create(const Options& options, Error* error);

  // The fake clock that the manager reads while this object lives.
  void Advance(double seconds);

  // Ends the open frame without drawing it and opens the next, `seconds` later.
  void StepFrame(double seconds = 1.0 / 60.0);
  // Draws the open frame into a cleared offscreen target, reads it back, opens the next frame
  // `seconds` later. An invalid image when the target cannot be made or read.
  Image RenderFrameToImage(double seconds = 1.0 / 60.0, u32 clear_color = 0xFF000000u);

private:
  bool m_created = false;
  bool m_null_device = false;
};

// RGBA8 pixels as read back: red in the low byte.
constexpr u32 RGB(u8 r, u8 g, u8 b)
{
  return 0xFF000000u | (u32(b) << 16) | (u32(g) << 8) | r;
}

// Pixels of the rectangle [x0, x1) x [y0, y1) whose red, green and blue are each within `tolerance`
// of `color`'s.
u32 CountPixelsNear(const Image& image, u32 x0, u32 y0, u32 x1, u32 y1, u32 color, u32 tolerance = 8);

// When the running test has failed, saves the image as "<name>.png" in the test output folder and
// prints where.
void SaveImageIfFailed(const Image& image, std::string_view name);

} // namespace TestSupport
