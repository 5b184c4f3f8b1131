/*
 * Creates the global graphics device without a window, through OpenGL or Vulkan, and moves pixels
 * to and from it. A test creates a device first, then makes textures and reads them back through
 * it, and finally destroys it. Environment variables steer which driver or context the creation
 * picks.
 */
#include "support/gl_device.h"
#include "support/temp_dir.h"
#include "support/vulkan_test_device.h"

#include "util/gpu_device.h"

#include "common/error.h"

#include <cstdlib>
#include <cstring>

bool TestSupport::CreateSurfacelessOpenGLDevice(Error* error, bool gles, GPUDevice::FeatureMask disabled)
{
  // The context kind asked for, whatever an earlier test asked for.
  if (gles)
    setenv("PREFER_GLES_CONTEXT", "1", 1);
  else
    unsetenv("PREFER_GLES_CONTEXT");
  g_gpu_device = GPUDevice::CreateDeviceForAPI(gles ? RenderAPI::OpenGLES : RenderAPI::OpenGL);
  if (!g_gpu_device)
  {
    Error::SetStringView(error, "No OpenGL device back end.");
    return false;
  }
  if (!g_gpu_device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, false, GPUVSyncMode::Disabled, false, false,
                            std::nullopt, disabled, error))
  {
    unsetenv("PREFER_GLES_CONTEXT");
    g_gpu_device.reset();
    return false;
  }
  // Cleared once the context exists, so that the choice does not carry over to a device created
  // later in this process.
  unsetenv("PREFER_GLES_CONTEXT");
  return true;
}

bool TestSupport::CreateSurfacelessVulkanDevice(Error* error, bool debug, GPUDevice::FeatureMask disabled)
{
  // Limits the Vulkan loader to lavapipe's driver even on a machine with a GPU. It must be set
  // before the device creates its Vulkan instance.
  setenv("VK_ICD_FILENAMES", LAVAPIPE_ICD, 1);
  g_gpu_device = GPUDevice::CreateDeviceForAPI(RenderAPI::Vulkan);
  if (!g_gpu_device)
  {
    Error::SetStringView(error, "No Vulkan device back end.");
    return false;
  }
  // Shaders compile to SPIR-V once per process: a test that makes many renderers finds them in the cache.
  static const TestSupport::TempDir shader_cache;
  if (!g_gpu_device->Create({}, shader_cache.Path(), GPUDevice::SHADER_CACHE_VERSION, debug, GPUVSyncMode::Disabled,
                            false, false, std::nullopt, disabled, error))
  {
    g_gpu_device->Destroy();
    g_gpu_device.reset();
    return false;
  }
  // Validation errors reach the log only through the messenger.
  if (debug && !static_cast<VulkanDevice*>(g_gpu_device.get())->HasDebugMessenger())
  {
    // Creation itself succeeded here, so the device is torn down again to leave none behind on
    // failure.
    Error::SetStringView(error, "The Vulkan debug device has no debug messenger (vulkan-validationlayers missing?).");
    DestroyGPUDevice();
    return false;
  }
  return true;
}

// Does nothing without a device, so it can also follow a failed creation.
void TestSupport::DestroyGPUDevice()
{
  if (g_gpu_device)
    g_gpu_device->Destroy();
  g_gpu_device.reset();
}

std::vector<u32> TestSupport::ReadTexturePixels(GPUTexture* texture)
{
  return ReadTexturePixels(*g_gpu_device, texture);
}

std::vector<u32> TestSupport::ReadTexturePixels(GPUDevice& device, GPUTexture* texture)
{
  const u32 w = texture->GetWidth(), h = texture->GetHeight();
  std::unique_ptr<GPUDownloadTexture> dl = device.CreateDownloadTexture(w, h, texture->GetFormat());
  if (!dl)
    return {};
  // The copy is only queued on the GPU; Flush completes it, so that the mapped memory holds the
  // finished pixels.
  dl->CopyFromTexture(0, 0, texture, 0, 0, w, h, 0, 0);
  dl->Flush();
  if (!dl->Map(0, 0, w, h))
    return {};
  std::vector<u32> pixels(static_cast<size_t>(w) * h);
  // Rows are copied one at a time because the mapped pitch may be wider than the image. At a width
  // of 100 a row has 400 bytes; with a pitch of 512, the other 112 are skipped.
  for (u32 y = 0; y < h; y++)
    std::memcpy(&pixels[y * w], dl->GetMapPointer() + y * dl->GetMapPitch(), w * 4);
  dl->Unmap();
  return pixels;
}

// Red is the lowest byte of each value on a little-endian machine, so 0xFF0000FF is opaque red.
// Rows are packed without padding, hence the pitch of width * 4.
std::unique_ptr<GPUTexture> TestSupport::CreatePatternTexture(u32 width, u32 height, u32 (*pixel)(u32 x, u32 y))
{
  std::vector<u32> pixels(static_cast<size_t>(width) * height);
  for (u32 y = 0; y < height; y++)
    for (u32 x = 0; x < width; x++)
      pixels[static_cast<size_t>(y) * width + x] = pixel(x, y);
  return g_gpu_device->CreateTexture(width, height, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8,
                                     pixels.data(), width * 4);
}
