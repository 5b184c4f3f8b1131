/*
 * Brings Vulkan devices up and down and checks the features they report, the adapter they choose,
 * the errors they give and the state they leave behind. Most expectations come from the lavapipe
 * driver itself, by querying its extensions or recording what a plain device reports. Failures are
 * provoked by loading the shim module in place of the real loader. The Vulkan function pointers
 * and library names are global, so a test destroys its device before creating the next and
 * restores whatever it has replaced.
 */
#include "vulkan_fixture.h"

#include "support/null_gpu_device.h"

#include "util/gpu_device.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace VulkanTests;

// The names of the features that are on, in the record's order.
std::vector<std::string> EnabledFeatures(const GPUDevice::Features& f)
{
  // The resulting lists are compared element by element, so expected lists must follow this order.
  // A feature left out of this table goes unchecked.
  const std::pair<const char*, bool> all[] = {
    {"dual_source_blend", f.dual_source_blend},
    {"framebuffer_fetch", f.framebuffer_fetch},
    {"per_sample_shading", f.per_sample_shading},
    {"noperspective_interpolation", f.noperspective_interpolation},
    {"texture_copy_to_self", f.texture_copy_to_self},
    {"texture_buffers", f.texture_buffers},
    {"texture_buffers_emulated_with_ssbo", f.texture_buffers_emulated_with_ssbo},
    {"feedback_loops", f.feedback_loops},
    {"geometry_shaders", f.geometry_shaders},
    {"partial_msaa_resolve", f.partial_msaa_resolve},
    {"memory_import", f.memory_import},
    {"explicit_present", f.explicit_present},
    {"gpu_timing", f.gpu_timing},
    {"shader_cache", f.shader_cache},
    {"pipeline_cache", f.pipeline_cache},
    {"prefer_unused_textures", f.prefer_unused_textures},
    {"raster_order_views", f.raster_order_views},
  };
  std::vector<std::string> names;
  for (const auto& [name, on] : all)
  {
    if (on)
      names.push_back(name);
  }
  return names;
}

// Works on its own copy and keeps the order of what remains. A name that is not in the list is
// ignored, so callers may remove a feature the driver never offered.
std::vector<std::string> Without(std::vector<std::string> names, std::initializer_list<const char*> removed)
{
  for (const char* name : removed)
    std::erase(names, name);
  return names;
}

// Asks for the count first and then for the entries. It goes through the loaded function pointers,
// so the Vulkan library must be loaded when it is called.
bool DeviceHasExtension(VkPhysicalDevice device, const char* name)
{
  u32 count = 0;
  Vulkan::vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  Vulkan::vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(),
                     [name](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

TEST_F(VulkanDeviceTest, LavapipeGetsTheFeaturesItsDriverOffers)
{
  const VkPhysicalDevice pd = m_device->GetVulkanPhysicalDevice();
  // Whether these extensions exist depends on the installed driver, so the features that rest on
  // them are worked out at run time. Either the EXT or the ARM form of rasterization order is
  // enough.
  const bool host_memory = DeviceHasExtension(pd, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
  const bool rasterization_order =
    DeviceHasExtension(pd, VK_EXT_RASTERIZATION_ORDER_ATTACHMENT_ACCESS_EXTENSION_NAME) ||
    DeviceHasExtension(pd, VK_ARM_RASTERIZATION_ORDER_ATTACHMENT_ACCESS_EXTENSION_NAME);
  const bool interlock = DeviceHasExtension(pd, VK_EXT_FRAGMENT_SHADER_INTERLOCK_EXTENSION_NAME);

  // Holds every name from EnabledFeatures except texture_buffers_emulated_with_ssbo, which must
  // stay off here. Names are then taken out for each extension the driver lacks.
  std::vector<std::string> expected = {
    "dual_source_blend",    "framebuffer_fetch", "per_sample_shading",     "noperspective_interpolation",
    "texture_copy_to_self", "texture_buffers",   "feedback_loops",         "geometry_shaders",
    "partial_msaa_resolve", "memory_import",     "explicit_present",       "gpu_timing",
    "shader_cache",         "pipeline_cache",    "prefer_unused_textures", "raster_order_views"};
  if (!rasterization_order)
    expected = Without(expected, {"framebuffer_fetch"});
  if (!host_memory)
    expected = Without(expected, {"memory_import"});
  if (!interlock)
    expected = Without(expected, {"raster_order_views"});
  EXPECT_EQ(EnabledFeatures(m_device->GetFeatures()), expected);
  EXPECT_EQ(m_device->GetMaxMultisamples(), 4u);
  EXPECT_EQ(m_device->GetMaxTextureSize(), 16384u);
  EXPECT_NE(m_device->GetTimestampQueryPool(), VK_NULL_HANDLE);
  EXPECT_NE(m_device->GetGlobalDescriptorPool(), VK_NULL_HANDLE);
  EXPECT_NE(m_device->GetGraphicsQueue(), VK_NULL_HANDLE);
  EXPECT_NE(m_device->GetAllocator(), nullptr);
  // The driver's identity is known before the extensions are chosen.
  EXPECT_EQ(m_device->GetDeviceDriverProperties().driverID, VK_DRIVER_ID_MESA_LLVMPIPE);
  EXPECT_TRUE(m_device->GetDriverInfo().ends_with(m_device->GetDeviceProperties().deviceName))
    << m_device->GetDriverInfo();
  // A Win32 extension, never asked for; surfaceless, so the swap chain's extension is not asked for either.
  EXPECT_FALSE(m_device->GetOptionalExtensions().vk_ext_full_screen_exclusive);
  EXPECT_FALSE(m_log.Contains("Enabling extension: VK_KHR_swapchain"));
  EXPECT_FALSE(m_log.Contains("Enabling extension: VK_KHR_surface"));
}

TEST_F(VulkanDeviceTest, EachDisabledFeatureBitSwitchesItsFeatureOff)
{
  // A device with nothing disabled gives the baseline, so the cases below hold whatever the driver
  // offers. It has to be recorded before the device goes.
  const std::vector<std::string> all = EnabledFeatures(m_device->GetFeatures());
  DestroyDevice();

  struct Case
  {
    GPUDevice::FeatureMask bit;
    std::initializer_list<const char*> off;
  };
  // Switching feedback loops off takes framebuffer fetch with it, while the reverse leaves
  // feedback loops on.
  const Case cases[] = {
    {GPUDevice::FEATURE_MASK_DUAL_SOURCE_BLEND, {"dual_source_blend"}},
    {GPUDevice::FEATURE_MASK_FEEDBACK_LOOPS, {"feedback_loops", "framebuffer_fetch"}},
    {GPUDevice::FEATURE_MASK_FRAMEBUFFER_FETCH, {"framebuffer_fetch"}},
    {GPUDevice::FEATURE_MASK_TEXTURE_BUFFERS, {"texture_buffers"}},
    {GPUDevice::FEATURE_MASK_GEOMETRY_SHADERS, {"geometry_shaders"}},
    {GPUDevice::FEATURE_MASK_TEXTURE_COPY_TO_SELF, {"texture_copy_to_self"}},
    // Memory import follows the host-memory extension alone.
    {GPUDevice::FEATURE_MASK_MEMORY_IMPORT, {}},
    {GPUDevice::FEATURE_MASK_RASTER_ORDER_VIEWS, {"raster_order_views"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(static_cast<u32>(c.bit));
    CreateDevice(c.bit);
    // Comparing the whole list also catches a bit that switches off something it should not.
    EXPECT_EQ(EnabledFeatures(m_device->GetFeatures()), Without(all, c.off));
    DestroyDevice();
  }
  // The message comes from the first case and is still in the log after the later devices have
  // come and gone.
  EXPECT_TRUE(
    m_log.Contains("Vulkan driver is missing dual-source blending. This will have an impact on performance."));
}

TEST_F(VulkanDeviceTest, AdapterListWhileADeviceRunsUsesItsInstance)
{
  // Reloading the library would clear or replace these pointers, so equal values afterwards show
  // that listing adapters left the running device's functions alone.
  const PFN_vkCreateDevice create_device = Vulkan::vkCreateDevice;
  const PFN_vkCmdDraw cmd_draw = Vulkan::vkCmdDraw;
  // The listing calls take no device argument, so the running one is lent to the global for their
  // duration. It goes back to the fixture before any check, so a failing ASSERT cannot leave it in
  // the global.
  g_gpu_device = std::move(m_device);
  const GPUDevice::AdapterInfoList list = GPUDevice::GetAdapterListForAPI(RenderAPI::Vulkan);
  const VulkanDevice::GPUList gpus = VulkanDevice::EnumerateGPUs();
  // A smart pointer to the base class does not convert to the derived one, hence the release and
  // cast.
  auto* device = static_cast<TestSupport::VulkanTestDevice*>(g_gpu_device.release());
  m_device.reset(device);

  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].name.starts_with("llvmpipe")) << list[0].name;
  ASSERT_EQ(gpus.size(), 1u);
  // Physical device handles belong to the instance they were listed from, so an equal handle
  // points to the running device's instance.
  EXPECT_EQ(gpus[0].first, m_device->GetVulkanPhysicalDevice());
  EXPECT_TRUE(Vulkan::IsVulkanLibraryLoaded());
  EXPECT_EQ(Vulkan::vkCreateDevice, create_device);
  EXPECT_EQ(Vulkan::vkCmdDraw, cmd_draw);
}

TEST_F(VulkanDeviceTest, AdapterNameChoosesTheAdapter)
{
  // The name is copied into a string while the instance is alive, because the device is destroyed
  // before the name is used.
  const std::string name = VulkanDevice::EnumerateGPUs(m_device->GetVulkanInstance())[0].second.name;
  DestroyDevice();

  CreateDevice(GPUDevice::FeatureMask(0), name);
  EXPECT_TRUE(m_log.Contains("GPU 0: " + name));
  DestroyDevice();

  // An unknown name is no error: the first adapter is taken and the log says so.
  CreateDevice(GPUDevice::FeatureMask(0), "No Such GPU");
  EXPECT_TRUE(m_log.Contains(fmt::format("Requested GPU 'No Such GPU' not found, using first ({})", name)));
  EXPECT_NE(m_device->GetVulkanPhysicalDevice(), VK_NULL_HANDLE);
}

TEST(VulkanAdapterList, WithoutADeviceLoadsListsAndUnloads)
{
  VULKAN_TEST_NEEDS_LAVAPIPE();
  // With no device running, this call has to load the library by itself. The checks below require
  // it to be unloaded again, with its function pointers reset to null.
  const GPUDevice::AdapterInfoList list = GPUDevice::GetAdapterListForAPI(RenderAPI::Vulkan);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].name.starts_with("llvmpipe")) << list[0].name;
  EXPECT_EQ(list[0].max_multisamples, 4u);
  EXPECT_TRUE(list[0].supports_sample_shading);
  EXPECT_FALSE(Vulkan::IsVulkanLibraryLoaded());
  EXPECT_EQ(Vulkan::vkCreateInstance, nullptr);
  // Direct3D is not built here.
  EXPECT_TRUE(GPUDevice::GetAdapterListForAPI(RenderAPI::D3D11).empty());
  EXPECT_TRUE(GPUDevice::GetAdapterListForAPI(RenderAPI::D3D12).empty());
}

TEST(VulkanDeviceFactory, MakesAVulkanDevice)
{
  // The factory only constructs the object. Nothing is brought up, so these answers must be
  // available before Create.
  const std::unique_ptr<GPUDevice> device = GPUDevice::CreateDeviceForAPI(RenderAPI::Vulkan);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetRenderAPI(), RenderAPI::Vulkan);
  EXPECT_FALSE(device->SupportsExclusiveFullscreen());
}

TEST(VulkanDeviceCreation, DebugDeviceWithoutValidationLayersFallsBackToAPlainDevice)
{
  VULKAN_TEST_NEEDS_LAVAPIPE();
  // This variable replaces the loader's search path for explicit layers, so the validation layer
  // cannot be found. It is unset before the first ASSERT, so a failed creation cannot leave it
  // behind for later tests.
  setenv("VK_LAYER_PATH", "/nonexistent", 1);
  TestSupport::LogRecorder log;
  TestSupport::VulkanTestDevice device;
  Error error;
  const bool created = device.CreateForTest(true, GPUDevice::FeatureMask(0), &error);
  unsetenv("VK_LAYER_PATH");
  ASSERT_TRUE(created) << error.GetDescription();
  EXPECT_TRUE(log.Contains("Vulkan validation/debug layers requested but are unavailable. Creating non-debug device."));
  EXPECT_FALSE(device.HasDebugMessenger());
  // The device still counts as a debug device, because that follows the request; only the
  // messenger is missing.
  EXPECT_TRUE(device.IsDebugDevice());
  device.DestroyForTest();
  EXPECT_FALSE(Vulkan::IsVulkanLibraryLoaded());
}

// The loader stand-in of fake_loader/vulkan_shim.cpp, configured through its own entry point.
class VulkanShim
{
public:
  // RTLD_LOCAL keeps the shim's exports, which carry the names of real Vulkan functions, out of
  // symbol lookup for the rest of the process.
  explicit VulkanShim(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
  {
    EXPECT_NE(m_handle, nullptr) << dlerror();
    // Configuring works because dlopen gives back the module already in memory when the same path
    // is opened again, so these settings reach the functions the device loads. If the module could
    // not be opened, the pointer stays null and Configure does nothing.
    m_configure = reinterpret_cast<void (*)(const char*, int, const char*)>(
      m_handle ? dlsym(m_handle, "VorlaxVulkanShimConfigure") : nullptr);
    Vulkan::SetVulkanLibraryNames({path});
  }
  // The settings are reset through a function inside the module, so this must come before dlclose.
  ~VulkanShim()
  {
    Configure("", VK_SUCCESS, "");
    Vulkan::SetVulkanLibraryNames(Vulkan::GetDefaultVulkanLibraryNames());
    if (m_handle)
      dlclose(m_handle);
  }
  void Configure(const char* failing, VkResult result, const char* missing)
  {
    if (m_configure)
      m_configure(failing, result, missing);
  }

private:
  // Holding this handle keeps the module and its settings in memory while devices load and unload
  // the library.
  void* m_handle;
  void (*m_configure)(const char*, int, const char*) = nullptr;
};

TEST(VulkanDeviceCreation, EachFailingStepNamesItselfAndTearsDownCleanly)
{
  VULKAN_TEST_NEEDS_LAVAPIPE();
  struct Case
  {
    const char* failing;
    const char* missing;
    const char* error;
  };
  // The descriptions are compared exactly. VK_ERROR_INITIALIZATION_FAILED is -3, which reads as
  // 0xFFFFFFFD when printed as an unsigned 32-bit number.
  static constexpr Case cases[] = {
    {"vkCreateInstance", "", "Failed to create Vulkan instance. Does your GPU and/or driver support Vulkan?"},
    {"", "vkCreateDevice", "Failed to load Vulkan instance functions"},
    {"vkEnumeratePhysicalDevices", "", "No physical devices found. Does your GPU and/or driver support Vulkan?"},
    {"vkEnumerateDeviceExtensionProperties", "",
     "vkEnumerateDeviceExtensionProperties failed:  (0xFFFFFFFD: VK_ERROR_INITIALIZATION_FAILED)"},
    {"vkCreateDevice", "", "vkCreateDevice failed:  (0xFFFFFFFD: VK_ERROR_INITIALIZATION_FAILED)"},
    // Failures with no text of their own: the device layer adds its generic one.
    {"", "vkCreateDescriptorPool", ""},
    {"vkCreateDescriptorPool", "", ""},
    {"vkCreateQueryPool", "", ""},
    {"vkCreateFence", "", ""},
    {"vkAllocateCommandBuffers", "", ""},
    {"vkCreateBuffer", "", "Failed to create buffers/descriptor sets"},
  };
  VulkanShim shim(VULKAN_SHIM_PATH);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.failing) + c.missing);
    // Each call replaces all earlier settings, so cases do not add up. It comes before the device
    // is created because commands are filtered when they are looked up.
    shim.Configure(c.failing, VK_ERROR_INITIALIZATION_FAILED, c.missing);
    TestSupport::LogRecorder log;
    TestSupport::VulkanTestDevice device;
    Error error;
    EXPECT_FALSE(device.CreateForTest(true, GPUDevice::FeatureMask(0), &error));
    EXPECT_EQ(error.GetDescription(), c.error);
    // Creation may have stopped at any step, so teardown has to cope with a half-built device. The
    // checks after it require the library to be unloaded and no validation errors to be logged.
    device.DestroyForTest();
    EXPECT_FALSE(Vulkan::IsVulkanLibraryLoaded());
    EXPECT_EQ(ValidationErrors(log), std::vector<std::string>());
  }

  // These names replace the shim's path, and the shim's destructor restores the defaults at the
  // end of the test. Of the two names, the error quotes the last one tried. Only the start of the
  // text is compared, since the system's own message follows it.
  Vulkan::SetVulkanLibraryNames({"/nonexistent/libvulkan.so.1", "/nonexistent/libvulkan.so"});
  TestSupport::VulkanTestDevice device;
  Error error;
  EXPECT_FALSE(device.CreateForTest(true, GPUDevice::FeatureMask(0), &error));
  EXPECT_TRUE(error.GetDescription().starts_with("Failed to load Vulkan library. Does your GPU and/or driver support "
                                                 "Vulkan?\nThe error was:Loading /nonexistent/libvulkan.so failed: "))
    << error.GetDescription();
  device.DestroyForTest();
}

} // namespace

namespace {

// Through the device layer: the Vulkan device comes up and goes cleanly; the layer's own shaders and ImGui
// pipeline wait for the pipeline part of the back end.
TEST(VulkanDeviceLayer, CreateBringsTheDeviceUpAndDestroyTakesItDown)
{
  VULKAN_TEST_NEEDS_LAVAPIPE();
  TestSupport::SetRenderWindow(WindowInfo{});
  TestSupport::LogRecorder log;
  std::unique_ptr<GPUDevice> device = GPUDevice::CreateDeviceForAPI(RenderAPI::Vulkan);
  Error error;
  // No adapter name is given, so the log must report that the first GPU was chosen.
  const bool created = device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, true, GPUVSyncMode::Disabled, false,
                                      false, std::nullopt, GPUDevice::FeatureMask(0), &error);
  ASSERT_TRUE(created) << error.GetDescription();
  EXPECT_NE(device->GetImGuiPipeline(), nullptr);
  EXPECT_TRUE(log.Contains("No GPU requested, using first (" +
                           std::string(static_cast<VulkanDevice*>(device.get())->GetDeviceProperties().deviceName) +
                           ")"));
  EXPECT_TRUE(Vulkan::IsVulkanLibraryLoaded());
  device->Destroy();
  device.reset();
  EXPECT_FALSE(Vulkan::IsVulkanLibraryLoaded());
  // Read after the device is gone, so errors raised during teardown are covered as well.
  EXPECT_EQ(ValidationErrors(log), std::vector<std::string>());
}

} // namespace
