// The post-processing chains as the display renderer applies them, on the Vulkan device the program creates
// (surfaceless, lavapipe, validation layer on): the same pictures as on OpenGL, within 1 LSB.
#include "vulkan_fixture.h"

#include "core/post_processing/post_processing_display_fixture.h"
#include "support/null_gpu_device.h"

namespace {

// Each test here hands over to a check inherited from DisplayChainTest, so this class supplies
// only the Vulkan device and the verdict on the validation log. The device is made in the
// CreateDevice override, and TearDown fails a test whose picture was right if the recorder holds
// validation errors.
class VulkanPostProcessingChainTest : public PostProcessingTests::DisplayChainTest
{
protected:
  void SetUp() override
  {
    VULKAN_TEST_NEEDS_LAVAPIPE();
    DisplayChainTest::SetUp();
  }
  void TearDown() override
  {
    // The base fixture is taken down before the log is read, so errors reported during that
    // teardown count as well.
    DisplayChainTest::TearDown();
    // Undoes the window set in CreateDevice, which would otherwise carry over into later tests of
    // the same process.
    TestSupport::SetRenderWindow(std::nullopt);
    EXPECT_EQ(VulkanTests::ValidationErrors(m_log), std::vector<std::string>());
  }

  bool CreateDevice(Error* error) override
  {
    TestSupport::SetRenderWindow(WindowInfo{});
    g_gpu_device = GPUDevice::CreateDeviceForAPI(RenderAPI::Vulkan);
    return g_gpu_device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, true, GPUVSyncMode::Disabled, false, false,
                                std::nullopt, GPUDevice::FeatureMask(0), error);
  }

  TestSupport::LogRecorder m_log;
};

TEST_F(VulkanPostProcessingChainTest, DisplayChainRunsItsStagesInOrder)
{
  CheckDisplayChainRunsItsStagesInOrder();
}

TEST_F(VulkanPostProcessingChainTest, InternalChainResultReplacesTheDisplayTexture)
{
  CheckInternalChainResultReplacesTheDisplayTexture();
}

TEST_F(VulkanPostProcessingChainTest, ARotatedPictureLeavesTheChainAsItIsDrawnWithoutOne)
{
  CheckRotatedPictureThroughTheChain();
}

TEST_F(VulkanPostProcessingChainTest, BordersAroundASmallerDrawRectangleShowTheClearColour)
{
  CheckBordersAroundASmallerDrawRectangle();
}

TEST_F(VulkanPostProcessingChainTest, ShippedShadersDrawWithTheirOptions)
{
  CheckShippedShadersDraw();
}

TEST_F(VulkanPostProcessingChainTest, StagesCountRowsFromTheTop)
{
  CheckStagesCountRowsFromTheTop();
}

} // namespace
