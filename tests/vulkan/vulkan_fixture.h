// One Vulkan device per test on lavapipe, created as a debug device: the validation layer and the debug
// messenger are on, and any error the layer reports fails the test. Every Vulkan test builds on it.
#pragma once

#include "support/log_recorder.h"
#include "support/vulkan_test_device.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace VulkanTests {

// The loader looks only at lavapipe.
inline void UseLavapipe()
{
  setenv("VK_ICD_FILENAMES", TestSupport::LAVAPIPE_ICD, 1);
}

// Why no Vulkan device can be had on this machine; empty when the loader and lavapipe are installed.
inline const std::string& LavapipeMissingReason()
{
  static const std::string reason = []() -> std::string {
    void* const loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!loader)
      return std::string("No Vulkan loader (libvulkan1): ") + dlerror();
    dlclose(loader);
    if (!std::filesystem::exists(TestSupport::LAVAPIPE_ICD))
      return std::string("No Vulkan device: lavapipe (mesa-vulkan-drivers) is not installed at ") +
             TestSupport::LAVAPIPE_ICD;
    return {};
  }();
  return reason;
}

} // namespace VulkanTests

// Skips the test where no Vulkan device exists, otherwise points the loader at lavapipe.
#define VULKAN_TEST_NEEDS_LAVAPIPE()                                                                                   \
  do                                                                                                                   \
  {                                                                                                                    \
    if (!VulkanTests::LavapipeMissingReason().empty())                                                                 \
      GTEST_SKIP() << VulkanTests::LavapipeMissingReason();                                                            \
    VulkanTests::UseLavapipe();                                                                                        \
  } while (false)

namespace VulkanTests {

// Errors the validation layer reported through the messenger.
inline std::vector<std::string> ValidationErrors(const TestSupport::LogRecorder& log)
{
  std::vector<std::string> errors;
  for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
  {
    if (entry.level == LOGLEVEL::Error && entry.message.starts_with("Vulkan debug report:"))
      errors.push_back(entry.message);
  }
  return errors;
}

// Puts `replacement` into an entry point of the table for the object's lifetime; `real` keeps the original so
// that the replacement can pass calls on.
template<typename T>
class EntryPointSwap
{
public:
  EntryPointSwap(T& slot, T replacement, T* real) : m_slot(slot), m_saved(slot)
  {
    *real = slot;
    slot = replacement;
  }
  ~EntryPointSwap() { m_slot = m_saved; }
  EntryPointSwap(const EntryPointSwap&) = delete;
  EntryPointSwap& operator=(const EntryPointSwap&) = delete;

private:
  T& m_slot;
  T m_saved;
};

class VulkanDeviceTest : public testing::Test
{
protected:
  void SetUp() override
  {
    VULKAN_TEST_NEEDS_LAVAPIPE();
    Vulkan::SetVulkanLibraryNames(Vulkan::GetDefaultVulkanLibraryNames());
    CreateDevice();
  }

  void TearDown() override
  {
    DestroyDevice();
    Vulkan::SetVulkanLibraryNames(Vulkan::GetDefaultVulkanLibraryNames());
    EXPECT_EQ(ValidationErrors(m_log), std::vector<std::string>());
  }

  void CreateDevice(GPUDevice::FeatureMask disabled_features = GPUDevice::FeatureMask(0), std::string_view adapter = {})
  {
    m_device = std::make_unique<TestSupport::VulkanTestDevice>();
    Error error;
    // The layer reports on its own output what happens before the messenger exists: instance creation.
    testing::internal::CaptureStdout();
    const bool created = m_device->CreateForTest(true, disabled_features, &error, adapter);
    const std::string layer_output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(layer_output.find("Validation Error"), std::string::npos) << layer_output;
    ASSERT_TRUE(created) << error.GetDescription();
    ASSERT_TRUE(m_device->HasDebugMessenger());
  }

  void DestroyDevice()
  {
    if (!m_device)
      return;
    m_device->DestroyForTest();
    m_device.reset();
  }

  TestSupport::LogRecorder m_log;
  std::unique_ptr<TestSupport::VulkanTestDevice> m_device;
};

} // namespace VulkanTests
