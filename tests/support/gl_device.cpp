#include "support/gl_device.h"

#include "util/gpu_device.h"

#include "common/error.h"

#include <cstdlib>

bool TestSupport::CreateSurfacelessOpenGLDevice(Error* error)
{
  // Desktop OpenGL, whatever an earlier test asked for.
  unsetenv("PREFER_GLES_CONTEXT");
  g_gpu_device = GPUDevice::CreateDeviceForAPI(RenderAPI::OpenGL);
  if (!g_gpu_device)
  {
    Error::SetStringView(error, "No OpenGL device back end.");
    return false;
  }
  if (!g_gpu_device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, false, GPUVSyncMode::Disabled, false, false,
                            std::nullopt, GPUDevice::FeatureMask(0), error))
  {
    g_gpu_device.reset();
    return false;
  }
  return true;
}

void TestSupport::DestroyGPUDevice()
{
  if (g_gpu_device)
    g_gpu_device->Destroy();
  g_gpu_device.reset();
}
