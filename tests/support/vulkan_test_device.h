// A Vulkan device brought up on its own, surfaceless or on a window the test makes: for the back end's tests and
// benchmarks, without the device layer's base resources.
#pragma once

#include "util/vulkan_device.h"

#include "common/error.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace TestSupport {

// lavapipe, Mesa's software Vulkan driver, as Debian's mesa-vulkan-drivers installs it.
inline constexpr const char* LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

class VulkanTestDevice : public VulkanDevice
{
public:
  bool CreateForTest(bool debug_device, FeatureMask disabled_features, Error* error, std::string_view adapter = {},
                     bool threaded_presentation = false)
  {
    m_debug_device = debug_device;
    m_window_info = window_info;
    return CreateDevice(adapter, threaded_presentation, std::nullopt, disabled_features, error);
  }

  void DestroyForTest() { DestroyDevice(); }

  // The window the next creation presents to; surfaceless unless a test sets one.
  WindowInfo window_info;

  // Applied at the next creation, after the device's own capabilities are read.
  std::function<void(OptionalExtensions*, Features*, VkPhysicalDeviceProperties*)> capability_overrides;

  using VulkanDevice::ReadPipelineCache;
  using VulkanDevice::GetPipelineCacheData;
  using VulkanDevice::CreateShaderFromBinary;
  using VulkanDevice::CreateShaderFromSource;

  // A device whose driver offers no timestamps.
  void ClearGPUTimingFeature() { m_features.gpu_timing = false; }

  using VulkanDevice::EndAndSubmitCommandBuffer;
  using VulkanDevice::InvalidateCachedState;
  using VulkanDevice::IsPresentThreadRunning;
  using VulkanDevice::MoveToNextCommandBuffer;

protected:
  void AdjustCapabilities(OptionalExtensions* oe, Features* features, VkPhysicalDeviceProperties* properties) override
  {
    if (capability_overrides)
      capability_overrides(oe, features, properties);
  }
};

// A plain (not debug) device on lavapipe for the lifetime of the object, as the benchmarks use it.
class LavapipeDevice
{
public:
  LavapipeDevice()
  {
    setenv("VK_ICD_FILENAMES", LAVAPIPE_ICD, 1);
    Error error;
    m_created = m_device.CreateForTest(false, GPUDevice::FeatureMask(0), &error);
    m_error = error.GetDescription();
  }
  ~LavapipeDevice() { m_device.DestroyForTest(); }

  bool IsCreated() const { return m_created; }
  // For a benchmark: skips it with the reason when no device could be made.
  template<typename State>
  bool ReadyOrSkip(State& state) const
  {
    if (!m_created)
      state.SkipWithError(("No Vulkan device: " + m_error).c_str());
    return m_created;
  }
  const std::string& GetError() const { return m_error; }
  VulkanTestDevice* operator->() { return &m_device; }

private:
  VulkanTestDevice m_device;
  bool m_created = false;
  std::string m_error;
};

// A sampled RGBA8 image with optimal tiling, as textures are made.
inline VkImageCreateInfo MakeImageInfo(u32 width, u32 height)
{
  return {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
          nullptr,
          0,
          VK_IMAGE_TYPE_2D,
          VK_FORMAT_R8G8B8A8_UNORM,
          {width, height, 1},
          1,
          1,
          VK_SAMPLE_COUNT_1_BIT,
          VK_IMAGE_TILING_OPTIMAL,
          VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
          VK_SHARING_MODE_EXCLUSIVE,
          0,
          nullptr,
          VK_IMAGE_LAYOUT_UNDEFINED};
}

} // namespace TestSupport
