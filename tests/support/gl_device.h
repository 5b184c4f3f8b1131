// The running graphics device for tests and benchmarks that draw for real: a surfaceless desktop
// OpenGL device (llvmpipe on a machine without a GPU).
#pragma once

#include "util/gpu_device.h"

class Error;

namespace TestSupport {

// Makes g_gpu_device a created surfaceless OpenGL device without vsync (OpenGL ES with `gles`, the
// features in `disabled` turned off); false with the error and no device when that fails.
bool CreateSurfacelessOpenGLDevice(Error* error, bool gles = false,
                                   GPUDevice::FeatureMask disabled = GPUDevice::FeatureMask(0));

// Destroys and releases g_gpu_device, if any.
void DestroyGPUDevice();

} // namespace TestSupport
