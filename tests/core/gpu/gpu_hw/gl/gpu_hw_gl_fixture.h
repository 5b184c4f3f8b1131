// The devices the hardware renderer's device tests run on, and the fixture that makes one per test.
#pragma once

#include "core/gpu/gpu_fixture.h"
#include "core/gpu/gpu_hw/gpu_hw_test_settings.h"
#include "support/gl_device.h"
#include "support/log_recorder.h"
#include "vulkan/vulkan_fixture.h"

#include "core/gpu/gpu.h"

#include "util/gpu_device.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// How the device under test is made; `missing` says why it cannot be had here (empty when it can).
struct DeviceFactory
{
  const char* name;
  std::function<bool(Error*)> create;
  std::function<std::string()> missing = [] { return std::string(); };
};

// Test names and traces show the row's name.
inline void PrintTo(const DeviceFactory& factory, std::ostream* os)
{
  *os << factory.name;
}

inline std::vector<DeviceFactory> DeviceFactories()
{
  const auto gl = [](bool gles, u32 disabled) {
    return [gles, disabled](Error* error) {
      return TestSupport::CreateSurfacelessOpenGLDevice(error, gles, GPUDevice::FeatureMask(disabled));
    };
  };
  const auto vulkan = [](u32 disabled) {
    return [disabled](Error* error) {
      return TestSupport::CreateSurfacelessVulkanDevice(error, true, GPUDevice::FeatureMask(disabled));
    };
  };
  return {
    {"GL", gl(false, 0)},
    {"GLES", gl(true, 0)},
    {"GL_no_dual_source", gl(false, GPUDevice::FEATURE_MASK_DUAL_SOURCE_BLEND)},
    {"GL_no_framebuffer_fetch", gl(false, GPUDevice::FEATURE_MASK_FRAMEBUFFER_FETCH)},
    {"Vulkan", vulkan(0), [] { return VulkanTests::LavapipeMissingReason(); }},
    {"Vulkan_no_texture_buffers", vulkan(GPUDevice::FEATURE_MASK_TEXTURE_BUFFERS),
     [] { return VulkanTests::LavapipeMissingReason(); }},
  };
}

// The factories by name, for suites that run on some of them.
inline std::vector<DeviceFactory> DeviceFactories(std::initializer_list<std::string_view> names)
{
  std::vector<DeviceFactory> picked;
  for (const DeviceFactory& factory : DeviceFactories())
  {
    if (std::find(names.begin(), names.end(), factory.name) != names.end())
      picked.push_back(factory);
  }
  return picked;
}

// Makes the factory's device, or skips the test where it cannot be had. Validation errors of a Vulkan debug
// device reach the log as "Vulkan debug report:" errors; `DeviceLog` checks them at the end.
// Mesa rasterises on the calling thread unless asked otherwise: with its worker threads the many small
// submissions of these tests spend most of their time switching between them.
#define GPU_HW_CREATE_DEVICE(factory)                                                                                  \
  do                                                                                                                   \
  {                                                                                                                    \
    if (const std::string missing = (factory).missing(); !missing.empty())                                            \
      GTEST_SKIP() << missing;                                                                                         \
    setenv("LP_NUM_THREADS", "0", 0);                                                                                  \
    Error create_error;                                                                                                \
    ASSERT_TRUE((factory).create(&create_error)) << create_error.GetDescription();                                   \
  } while (false)

// Records the log for the device's lifetime; `ExpectNoValidationErrors` after the device is gone.
class DeviceLog
{
public:
  void ExpectNoValidationErrors() const
  {
    EXPECT_EQ(VulkanTests::ValidationErrors(m_log), std::vector<std::string>());
  }

private:
  TestSupport::LogRecorder m_log;
};


class GPUHWDeviceTest : public GPUTest, public testing::WithParamInterface<DeviceFactory>
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    GPUHWTests::ResetHardwareSettings();
    g_gpu.reset();
    GPU_HW_CREATE_DEVICE(GetParam());
  }

  void TearDown() override
  {
    m_textures.clear();
    g_gpu.reset();
    TestSupport::DestroyGPUDevice();
    m_device_log.ExpectNoValidationErrors();
    GPUTest::TearDown();
  }

  DeviceLog m_device_log;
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
