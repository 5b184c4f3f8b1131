// The devices the hardware renderer's device tests run on, and the fixture that makes one per test.
#pragma once

#include "core/gpu/gpu_fixture.h"
#include "core/gpu_hw/gpu_hw_test_settings.h"
#include "support/gl_device.h"

#include "core/gpu.h"

#include "util/gpu_device.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// How the device under test is made; the Vulkan back end adds its rows here.
struct DeviceFactory
{
  const char* name;
  std::function<bool(Error*)> create;
};

inline std::vector<DeviceFactory> DeviceFactories()
{
  const auto gl = [](bool gles, u32 disabled) {
    return [gles, disabled](Error* error) {
      return TestSupport::CreateSurfacelessOpenGLDevice(error, gles, GPUDevice::FeatureMask(disabled));
    };
  };
  return {
    {"GL", gl(false, 0)},
    {"GLES", gl(true, 0)},
    {"GL_no_dual_source", gl(false, GPUDevice::FEATURE_MASK_DUAL_SOURCE_BLEND)},
    {"GL_no_framebuffer_fetch", gl(false, GPUDevice::FEATURE_MASK_FRAMEBUFFER_FETCH)},
  };
}


class GPUHWDeviceTest : public GPUTest, public testing::WithParamInterface<DeviceFactory>
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    GPUHWTests::ResetHardwareSettings();
    g_gpu.reset();
    Error error;
    ASSERT_TRUE(GetParam().create(&error)) << error.GetDescription();
  }

  void TearDown() override
  {
    m_textures.clear();
    g_gpu.reset();
    TestSupport::DestroyGPUDevice();
    GPUTest::TearDown();
  }

  std::vector<std::unique_ptr<GPUTexture>> m_textures;
};

// The pixels of a texture of 32-bit texels, rows top first.
inline std::vector<u32> ReadTexture(GPUTexture* tex)
{
  const u32 w = tex->GetWidth(), h = tex->GetHeight();
  std::unique_ptr<GPUDownloadTexture> dl = g_gpu_device->CreateDownloadTexture(w, h, tex->GetFormat());
  dl->CopyFromTexture(0, 0, tex, 0, 0, w, h, 0, 0);
  dl->Flush();
  EXPECT_TRUE(dl->Map(0, 0, w, h));
  std::vector<u32> pixels(static_cast<size_t>(w) * h);
  for (u32 y = 0; y < h; y++)
    std::memcpy(&pixels[y * w], dl->GetMapPointer() + y * dl->GetMapPitch(), w * 4);
  dl->Unmap();
  return pixels;
}

inline std::string FactoryName(const testing::TestParamInfo<DeviceFactory>& info)
{
  return info.param.name;
}
