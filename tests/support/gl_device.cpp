#include "support/gl_device.h"

#include "util/gpu_device.h"

#include "common/error.h"

#include <cstdlib>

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
  unsetenv("PREFER_GLES_CONTEXT");
  return true;
}

void TestSupport::DestroyGPUDevice()
{
  if (g_gpu_device)
    g_gpu_device->Destroy();
  g_gpu_device.reset();
}
