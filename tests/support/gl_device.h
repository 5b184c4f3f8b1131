// The running graphics device for tests and benchmarks that draw for real: a surfaceless desktop
// OpenGL device (llvmpipe on a machine without a GPU), or a surfaceless Vulkan device on lavapipe.
#pragma once

#include "util/gpu_device.h"

#include <memory>
#include <vector>

class Error;

namespace TestSupport {

// Makes g_gpu_device a created surfaceless OpenGL device without vsync (OpenGL ES with `gles`, the
// features in `disabled` turned off); false with the error and no device when that fails.
bool CreateSurfacelessOpenGLDevice(Error* error, bool gles = false,
                                   GPUDevice::FeatureMask disabled = GPUDevice::FeatureMask(0));

// Makes g_gpu_device a created surfaceless Vulkan device on lavapipe without vsync, with the validation layer
// on when `debug`; false with the error and no device when that fails.
bool CreateSurfacelessVulkanDevice(Error* error, bool debug = true,
                                   GPUDevice::FeatureMask disabled = GPUDevice::FeatureMask(0));

// Destroys and releases g_gpu_device, if any.
void DestroyGPUDevice();

// A four-byte-per-pixel texture's pixels read back through g_gpu_device, in memory order (row 0 is the
// texture's first row); empty when the read-back fails.
std::vector<u32> ReadTexturePixels(GPUTexture* texture);
// The same through a given device.
std::vector<u32> ReadTexturePixels(GPUDevice& device, GPUTexture* texture);

// An RGBA8 texture of width x height made through g_gpu_device with pixel(x, y) at each texel.
std::unique_ptr<GPUTexture> CreatePatternTexture(u32 width, u32 height, u32 (*pixel)(u32 x, u32 y));

} // namespace TestSupport
