/*
 * Checks the Vulkan device's table lookups and small decisions by calling static functions with
 * hand-filled masks, names, versions and memory properties, so no device is created. Most tests
 * walk a table of inputs and expected results. Where a function also logs, a LogRecorder made
 * before the call captures the lines, and its lifetime bounds what is counted. The functions share
 * no state between tests, so each test can be read and changed alone.
 */
#include "support/log_recorder.h"

#include "util/vulkan_device.h"

#include "common/error.h"

#include <gtest/gtest.h>

namespace {

// The result is the highest bit set in all four masks, since one count has to serve every kind of
// attachment. 0x0F and 0x07 share 0x07, whose top bit is 4. 0x45 and 0x05 share 0x05, that is 1
// and 4, so gaps in a mask are respected. Masks without a common bit give 1.
TEST(VulkanTables, SampleCountIsTheHighestEveryMaskAllows)
{
  struct Case
  {
    VkSampleCountFlags color, depth, rgba8, d32f;
    u32 expected;
  };
  static constexpr Case cases[] = {
    {0x0F, 0x07, 0x7F, 0x7F, 4}, // colour 1, 2, 4, 8 and depth 1, 2, 4
    {0x7F, 0x7F, 0x7F, 0x7F, 64}, {0x45, 0x45, 0x45, 0x05, 4}, {0x01, 0x7F, 0x7F, 0x7F, 1}, {0x00, 0x00, 0x00, 0x00, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Vulkan::GetMaxSampleCount(c.color, c.depth, c.rgba8, c.d32f), c.expected) << c.color << " " << c.depth;
}

// A name that is still free is returned unchanged, and the numbering of duplicates starts at 2.
TEST(VulkanTables, IdenticalAdapterNamesAreNumbered)
{
  std::vector<std::string> taken;
  for (const char* expected : {"GPU", "GPU (2)", "GPU (3)"})
  {
    // Each result joins the list for the next call, which is what makes the number rise.
    taken.push_back(Vulkan::MakeUniqueAdapterName("GPU", taken));
    EXPECT_EQ(taken.back(), expected);
  }
  // A taken numbered name is skipped too.
  EXPECT_EQ(Vulkan::MakeUniqueAdapterName("X", {"X", "X (2)"}), "X (3)");
  EXPECT_EQ(Vulkan::MakeUniqueAdapterName("Y", {"X", "X (2)"}), "Y");
}

// Names are looked up by numeric value, and both error helpers append the result as eight hex
// digits and a name.
TEST(VulkanTables, ResultNamesAndErrorTexts)
{
  struct Case
  {
    s32 value;
    const char* name;
  };
  // The last two rows are real VkResult values that the lookup does not list, and they get the
  // common fallback text instead of a null pointer.
  static constexpr Case cases[] = {
    {0, "VK_SUCCESS"},
    {1, "VK_NOT_READY"},
    {2, "VK_TIMEOUT"},
    {3, "VK_EVENT_SET"},
    {4, "VK_EVENT_RESET"},
    {5, "VK_INCOMPLETE"},
    {-1, "VK_ERROR_OUT_OF_HOST_MEMORY"},
    {-2, "VK_ERROR_OUT_OF_DEVICE_MEMORY"},
    {-3, "VK_ERROR_INITIALIZATION_FAILED"},
    {-4, "VK_ERROR_DEVICE_LOST"},
    {-5, "VK_ERROR_MEMORY_MAP_FAILED"},
    {-6, "VK_ERROR_LAYER_NOT_PRESENT"},
    {-7, "VK_ERROR_EXTENSION_NOT_PRESENT"},
    {-8, "VK_ERROR_FEATURE_NOT_PRESENT"},
    {-9, "VK_ERROR_INCOMPATIBLE_DRIVER"},
    {-10, "VK_ERROR_TOO_MANY_OBJECTS"},
    {-11, "VK_ERROR_FORMAT_NOT_SUPPORTED"},
    {-1000000000, "VK_ERROR_SURFACE_LOST_KHR"},
    {-1000000001, "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR"},
    {1000001003, "VK_SUBOPTIMAL_KHR"},
    {-1000001004, "VK_ERROR_OUT_OF_DATE_KHR"},
    {-1000003001, "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR"},
    {-1000011001, "VK_ERROR_VALIDATION_FAILED_EXT"},
    {-1000012000, "VK_ERROR_INVALID_SHADER_NV"},
    {-12, "UNKNOWN_VK_RESULT"},
    {-1000069000, "UNKNOWN_VK_RESULT"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(Vulkan::ResultName(static_cast<VkResult>(c.value)), c.name) << c.value;

  Error error;
  Vulkan::SetResultError(&error, "vkCreateInstance failed: ", VK_ERROR_INCOMPATIBLE_DRIVER);
  // The code is printed as an unsigned 32-bit value, so -9 appears as 0xFFFFFFF7. There are two
  // spaces because the prefix ends in one and the helper adds another.
  EXPECT_EQ(error.GetDescription(), "vkCreateInstance failed:  (0xFFFFFFF7: VK_ERROR_INCOMPATIBLE_DRIVER)");
  // A caller that wants no error text may pass null.
  Vulkan::SetResultError(nullptr, "ignored", VK_SUCCESS);

  TestSupport::LogRecorder log;
  // The first argument becomes the function name of the log entry, so the line points at the
  // caller and not at the helper.
  Vulkan::LogResultError("CreateDevice", "vkCreateDevice failed: ", VK_ERROR_DEVICE_LOST);
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].channel, "VulkanDevice");
  EXPECT_EQ(log.Entries()[0].function, "CreateDevice");
  EXPECT_EQ(log.Entries()[0].level, LOGLEVEL::Error);
  EXPECT_EQ(log.Entries()[0].message, "vkCreateDevice failed:  (0xFFFFFFFC: VK_ERROR_DEVICE_LOST)");
}

// Formats are compared by bit position, not by which channels they hold: R5G5B5A1 and A2B10G10R10
// have the right channels in other bits, so they must map to Unknown.
TEST(VulkanTables, FormatsMatchTheDeviceLayersBitLayouts)
{
  // RGB5551 holds alpha in bit 15 and red in bits 10-14; RGB10A2 red in bits 20-29.
  EXPECT_EQ(VulkanDevice::s_format_mapping[static_cast<size_t>(GPUTexture::Format::RGB5551)],
            VK_FORMAT_A1R5G5B5_UNORM_PACK16);
  EXPECT_EQ(VulkanDevice::s_format_mapping[static_cast<size_t>(GPUTexture::Format::RGB10A2)],
            VK_FORMAT_A2R10G10B10_UNORM_PACK32);
  EXPECT_EQ(VulkanDevice::FormatFromVkFormat(VK_FORMAT_A1R5G5B5_UNORM_PACK16), GPUTexture::Format::RGB5551);
  EXPECT_EQ(VulkanDevice::FormatFromVkFormat(VK_FORMAT_R5G5B5A1_UNORM_PACK16), GPUTexture::Format::Unknown);
  EXPECT_EQ(VulkanDevice::FormatFromVkFormat(VK_FORMAT_A2B10G10R10_UNORM_PACK32), GPUTexture::Format::Unknown);
  EXPECT_EQ(VulkanDevice::FormatFromVkFormat(VK_FORMAT_UNDEFINED), GPUTexture::Format::Unknown);

  // Every other row comes back through the inverse.
  for (size_t i = 1; i < VulkanDevice::s_format_mapping.size(); i++)
  {
    EXPECT_NE(VulkanDevice::s_format_mapping[i], VK_FORMAT_UNDEFINED) << i;
    // This holds only while no two rows share a VkFormat. With a duplicate the inverse could
    // return just one of the two formats, and the other row would fail here.
    EXPECT_EQ(VulkanDevice::FormatFromVkFormat(VulkanDevice::s_format_mapping[i]), static_cast<GPUTexture::Format>(i));
  }
}

// Newer loaders are asked for 1.1 with the patch number dropped, so 1.3.239 becomes 1.1.0. A
// version below the cap is passed through and not raised.
TEST(VulkanTables, InstanceVersionIsCappedAt11)
{
  EXPECT_EQ(Vulkan::GetRequestedInstanceVersion(VK_API_VERSION_1_3), VK_MAKE_API_VERSION(0, 1, 1, 0));
  EXPECT_EQ(Vulkan::GetRequestedInstanceVersion(VK_MAKE_API_VERSION(0, 1, 3, 239)), VK_MAKE_API_VERSION(0, 1, 1, 0));
  EXPECT_EQ(Vulkan::GetRequestedInstanceVersion(VK_API_VERSION_1_1), VK_API_VERSION_1_1);
  EXPECT_EQ(Vulkan::GetRequestedInstanceVersion(VK_API_VERSION_1_0), VK_API_VERSION_1_0);
}

// An upload heap is one with a memory type that is device local, host visible and host coherent at
// once. It is closed only when smaller than 512 MiB.
TEST(VulkanTables, DebugDeviceLimitsOnlySmallUploadHeaps)
{
  // A discrete card: VRAM, system memory, and a 256 MiB window of VRAM the host can write.
  VkPhysicalDeviceMemoryProperties props = {};
  props.memoryHeapCount = 3;
  props.memoryHeaps[0] = {8ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
  props.memoryHeaps[1] = {16ull << 30, 0};
  props.memoryHeaps[2] = {256ull << 20, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
  props.memoryTypeCount = 4;
  constexpr VkMemoryPropertyFlags upload =
    VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  // The second member of each type is its heap index. Types 2 and 3 both lie in heap 2, while
  // heaps 0 and 1 each have one type that lacks part of the upload flags.
  props.memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
  props.memoryTypes[1] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 1};
  props.memoryTypes[2] = {upload, 2};
  props.memoryTypes[3] = {upload | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 2};

  TestSupport::LogRecorder log;
  std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> limits;
  // True means that at least one heap was limited. In the array VK_WHOLE_SIZE stands for no limit
  // and 0 for no allocation at all.
  EXPECT_TRUE(Vulkan::GetDebugDeviceHeapLimits(props, &limits));
  EXPECT_EQ(limits[0], VK_WHOLE_SIZE);
  EXPECT_EQ(limits[1], VK_WHOLE_SIZE);
  EXPECT_EQ(limits[2], 0u);
  // One line for the heap, though two of its types qualify.
  EXPECT_EQ(log.CountContaining("Disabling allocation from upload heap"), 1u);
  EXPECT_TRUE(log.Contains("Disabling allocation from upload heap #2 (256.00 MB) due to debug device."));

  // A heap of exactly 512 MiB is left alone; 512 MiB less one byte is not.
  props.memoryHeaps[2].size = 0x20000000;
  EXPECT_FALSE(Vulkan::GetDebugDeviceHeapLimits(props, &limits));
  // The 0 from the previous call is gone, so the function writes every entry afresh and a caller
  // may reuse the array.
  EXPECT_EQ(limits[2], VK_WHOLE_SIZE);
  props.memoryHeaps[2].size = 0x1FFFFFFF;
  EXPECT_TRUE(Vulkan::GetDebugDeviceHeapLimits(props, &limits));
}

// A rule can match on the vendor or on the driver ID, so rows with 0 in one column show that the
// other is enough. The mobile rules clear all four extensions. The 0x1002 rule clears only local
// read.
TEST(VulkanTables, DriverRulesDropWhatBrokenDriversGetWrong)
{
  struct Case
  {
    u32 vendor;
    VkDriverId driver;
    bool dynamic_rendering, local_read, interlock, push_descriptor;
    // One line that must be among those logged; a null here leaves the check to the branches
    // below.
    const char* warning;
  };
  static constexpr Case cases[] = {
    {0x5143, VkDriverId(0), false, false, false, false, "Disabling VK_KHR_dynamic_rendering on broken mobile driver."},
    {0, VK_DRIVER_ID_QUALCOMM_PROPRIETARY, false, false, false, false,
     "Disabling VK_KHR_push_descriptor on broken mobile driver."},
    // Mesa's Turnip on Qualcomm hardware is not the broken driver.
    {0x5143, VK_DRIVER_ID_MESA_TURNIP, true, true, true, true, nullptr},
    {0x13B5, VkDriverId(0), false, false, false, false, "Disabling VK_KHR_dynamic_rendering on broken mobile driver."},
    {0, VK_DRIVER_ID_ARM_PROPRIETARY, false, false, false, false,
     "Disabling VK_KHR_push_descriptor on broken mobile driver."},
    {0x1010, VkDriverId(0), false, false, false, false, "Disabling VK_KHR_dynamic_rendering on broken mobile driver."},
    {0, VK_DRIVER_ID_IMAGINATION_PROPRIETARY, false, false, false, false, nullptr},
    {0x1002, VK_DRIVER_ID_AMD_PROPRIETARY, true, false, true, true,
     "Disabling VK_KHR_dynamic_rendering_local_read on broken AMD driver."},
    {0x10DE, VK_DRIVER_ID_NVIDIA_PROPRIETARY, true, true, true, true, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("{:04X} {}", c.vendor, static_cast<int>(c.driver)));
    VulkanDevice::OptionalExtensions oe = {};
    // All four start as found, so that a false afterwards can only come from a rule.
    oe.vk_khr_dynamic_rendering = true;
    oe.vk_khr_dynamic_rendering_local_read = true;
    oe.vk_ext_fragment_shader_interlock = true;
    oe.vk_khr_push_descriptor = true;
    TestSupport::LogRecorder log;
    VulkanDevice::ApplyDriverRules(c.vendor, c.driver, &oe);
    EXPECT_EQ(oe.vk_khr_dynamic_rendering, c.dynamic_rendering);
    EXPECT_EQ(oe.vk_khr_dynamic_rendering_local_read, c.local_read);
    EXPECT_EQ(oe.vk_ext_fragment_shader_interlock, c.interlock);
    EXPECT_EQ(oe.vk_khr_push_descriptor, c.push_descriptor);
    if (c.warning)
    {
      EXPECT_TRUE(log.Contains(c.warning));
    }
    else if (c.dynamic_rendering)
    {
      EXPECT_TRUE(log.Entries().empty());
    }
  }

  // The AMD line comes even when the extension was never found.
  VulkanDevice::OptionalExtensions oe = {};
  TestSupport::LogRecorder log;
  VulkanDevice::ApplyDriverRules(0x1002, VkDriverId(0), &oe);
  EXPECT_TRUE(log.Contains("Disabling VK_KHR_dynamic_rendering_local_read on broken AMD driver."));
}

} // namespace
