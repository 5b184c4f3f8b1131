// A surfaceless OpenGL device (llvmpipe) with a console GPU for its display passes, a random source
// picture and a render target, for the benchmarks that draw the display.
#pragma once

#include "core/gpu/gpu.h"
#include "support/gl_device.h"
#include "support/test_gpu.h"

#include "util/gpu_device.h"

#include "common/error.h"

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

struct GLDisplayFixture
{
  std::unique_ptr<GPUTexture> source;
  std::unique_ptr<GPUTexture> target;
  std::vector<u32> pixels;

  // Brings up the device first, then the GPU and the textures, which are created on it. The pixels
  // stay in the fixture after the upload.
  bool Init(u32 source_width, u32 source_height, u32 target_width, u32 target_height, u32 seed)
  {
    Error error;
    if (!TestSupport::CreateSurfacelessOpenGLDevice(&error))
    {
      std::fprintf(stderr, "Device creation failed: %s\n", error.GetDescription().c_str());
      return false;
    }

    auto gpu = std::make_unique<TestSupport::TestGPU>();
    // Set while the pointer still has the test type, before ownership moves to g_gpu.
    gpu->recording = false;
    g_gpu = std::move(gpu);
    if (!g_gpu->Initialize(&error))
    {
      std::fprintf(stderr, "GPU initialisation failed: %s\n", error.GetDescription().c_str());
      return false;
    }

    pixels.resize(size_t(source_width) * source_height);
    // mt19937 is fully specified by the standard, so a seed gives the same picture on each
    // platform. The OR below makes every pixel opaque.
    std::mt19937 random(seed);
    for (u32& pixel : pixels)
      pixel = static_cast<u32>(random()) | 0xFF000000u;
    source = g_gpu_device->CreateTexture(source_width, source_height, 1, 1, 1, GPUTexture::Type::Texture,
                                         GPUTexture::Format::RGBA8, pixels.data(), source_width * sizeof(u32));
    target = g_gpu_device->CreateTexture(target_width, target_height, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                         GPUTexture::Format::RGBA8);
    return source && target;
  }

  // The reverse of Init: the GPU lets go of its display texture before the textures are freed, and
  // the device goes last because they belong to it. The null check allows a call after Init
  // stopped early.
  void Shutdown()
  {
    if (g_gpu)
      g_gpu->ClearDisplayTexture();
    g_gpu.reset();
    source.reset();
    target.reset();
    TestSupport::DestroyGPUDevice();
  }
};
