// The running graphics device for tests and benchmarks that draw for real: a surfaceless desktop
// OpenGL device (llvmpipe on a machine without a GPU).
#pragma once

class Error;

namespace TestSupport {

// Makes g_gpu_device a created surfaceless OpenGL device without vsync; false with the error and no
// device when that fails.
bool CreateSurfacelessOpenGLDevice(Error* error);

// Destroys and releases g_gpu_device, if any.
void DestroyGPUDevice();

} // namespace TestSupport
