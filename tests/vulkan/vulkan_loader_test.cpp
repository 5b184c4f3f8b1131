/*
 * Loads, fails and releases the Vulkan library under chosen conditions and checks the function
 * pointers, log messages and error texts that result. A test names candidate libraries with
 * SetVulkanLibraryNames, then calls LoadVulkanLibrary or brings up a whole test device. The
 * library, the name list and the function pointers are process-wide, so the fixture's TearDown
 * releases the library and puts the default names back. Two tests configure a shim library to hide
 * commands and reset it before they close it.
 */
#include "vulkan_fixture.h"

#include "util/vulkan_loader.h"

#include <dlfcn.h>

namespace {

using namespace VulkanTests;

class VulkanLoaderTest : public testing::Test
{
protected:
  void SetUp() override { VULKAN_TEST_NEEDS_LAVAPIPE(); }
  void TearDown() override
  {
    // Also runs after a test that loaded nothing or released the library itself, so the release
    // has to accept an empty loader.
    Vulkan::ReleaseVulkanLibrary();
    Vulkan::SetVulkanLibraryNames(Vulkan::GetDefaultVulkanLibraryNames());
  }
};

TEST_F(VulkanLoaderTest, ALoaderWithoutInstanceVersionIsRefusedAndUnloaded)
{
  Vulkan::SetVulkanLibraryNames({VULKAN_SHIM_V10_PATH});
  TestSupport::LogRecorder log;
  EXPECT_FALSE(Vulkan::LoadVulkanLibrary(nullptr));
  EXPECT_EQ(log.Messages(),
            std::vector<std::string>{"Vulkan: Failed to load required module function vkEnumerateInstanceVersion"});
  EXPECT_FALSE(Vulkan::IsVulkanLibraryLoaded());
  EXPECT_EQ(Vulkan::vkCreateInstance, nullptr);
  // The module itself went too.
  EXPECT_EQ(dlopen(VULKAN_SHIM_V10_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(VulkanLoaderTest, TheSecondNameLoadsWhenTheFirstIsMissing)
{
  Vulkan::SetVulkanLibraryNames({"/nonexistent/libvulkan.so.1", "libvulkan.so.1"});
  Error error;
  ASSERT_TRUE(Vulkan::LoadVulkanLibrary(&error)) << error.GetDescription();
  EXPECT_NE(Vulkan::vkCreateInstance, nullptr);
  Vulkan::ReleaseVulkanLibrary();
  EXPECT_EQ(Vulkan::vkCreateInstance, nullptr);
  EXPECT_FALSE(Vulkan::IsVulkanLibraryLoaded());

  // Neither: the error is the last name's.
  Vulkan::SetVulkanLibraryNames({"/nonexistent/a.so", "/nonexistent/b.so"});
  EXPECT_FALSE(Vulkan::LoadVulkanLibrary(&error));
  EXPECT_TRUE(error.GetDescription().starts_with("Loading /nonexistent/b.so failed: ")) << error.GetDescription();
}

TEST_F(VulkanLoaderTest, EveryMissingRequiredInstanceCommandIsNamed)
{
  // Opening the shim here first keeps one instance of it in the process; the loader's own open of
  // the same path gets that instance and so sees the hidden commands.
  void* shim = dlopen(VULKAN_SHIM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(shim, nullptr) << dlerror();
  const auto configure =
    reinterpret_cast<void (*)(const char*, int, const char*)>(dlsym(shim, "VorlaxVulkanShimConfigure"));
  configure("", 0, "vkCreateDevice,vkGetPhysicalDeviceFeatures,vkCmdBeginRenderingKHR");
  Vulkan::SetVulkanLibraryNames({VULKAN_SHIM_PATH});

  ASSERT_TRUE(Vulkan::LoadVulkanLibrary(nullptr));
  WindowInfo wi;
  VulkanDevice::OptionalExtensions oe = {};
  const VkInstance instance = VulkanDevice::CreateVulkanInstance(wi, &oe, false, false);
  ASSERT_NE(instance, VK_NULL_HANDLE);
  {
    TestSupport::LogRecorder log;
    EXPECT_FALSE(Vulkan::LoadInstanceEntryPoints(instance));
    // The order is that of the loader's walk, not of the list given to the shim, which names
    // vkCreateDevice first.
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Vulkan: Failed to load required instance function "
                                                        "vkGetPhysicalDeviceFeatures",
                                                        "Vulkan: Failed to load required instance function "
                                                        "vkCreateDevice"}));
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[0].function, "operator()");
  }
  // The walk went on past the missing ones; optional commands missing are not reported.
  EXPECT_NE(Vulkan::vkGetPhysicalDeviceMemoryProperties, nullptr);
  EXPECT_NE(Vulkan::vkGetPhysicalDeviceProperties2, nullptr);
  // The instance has to go while its library is still loaded, so it cannot be left until after
  // TearDown.
  Vulkan::vkDestroyInstance(instance, nullptr);
  configure("", 0, "");
  dlclose(shim);
}

TEST_F(VulkanLoaderTest, MissingOptionalDeviceCommandsStayNull)
{
  void* shim = dlopen(VULKAN_SHIM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(shim, nullptr) << dlerror();
  const auto configure =
    reinterpret_cast<void (*)(const char*, int, const char*)>(dlsym(shim, "VorlaxVulkanShimConfigure"));
  configure("", 0, "vkCmdBeginRenderingKHR,vkCmdEndRenderingKHR,vkCmdPushDescriptorSetKHR");
  Vulkan::SetVulkanLibraryNames({VULKAN_SHIM_PATH});
  {
    TestSupport::VulkanTestDevice device;
    Error error;
    ASSERT_TRUE(device.CreateForTest(false, GPUDevice::FeatureMask(0), &error)) << error.GetDescription();
    EXPECT_EQ(Vulkan::vkCmdBeginRenderingKHR, nullptr);
    EXPECT_EQ(Vulkan::vkCmdPushDescriptorSetKHR, nullptr);
    EXPECT_NE(Vulkan::vkCmdDraw, nullptr);
    device.DestroyForTest();
  }
  configure("", 0, "");
  dlclose(shim);
}

TEST_F(VulkanLoaderTest, LoadingTwiceIsAnAssertion)
{
  // The threadsafe style runs the test binary anew for the child instead of carrying on from a
  // fork, which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
    {
      Vulkan::LoadVulkanLibrary(nullptr);
      Vulkan::LoadVulkanLibrary(nullptr);
    },
    "Vulkan module is not loaded.");
}

TEST(VulkanLoaderTable, HoldsEveryCommandOnce)
{
  std::vector<std::string> names;
#define NAME(name) names.push_back(#name);
  VULKAN_ENTRY_POINTS(NAME)
#undef NAME
  EXPECT_EQ(names.size(), 189u);
  // Sorting brings equal names together, so adjacent_find returns end only when no command is
  // listed twice.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

} // namespace
