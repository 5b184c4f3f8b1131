// Run by CTest under MESA_GL_VERSION_OVERRIDE=3.0, with and without GL_ARB_uniform_buffer_object.
#include "util/gpu_device.h"

#include "common/error.h"

#include "support/host_error_reports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace {

// Separates the two CTest environments so that each test runs only in its own. The version must be
// exactly "3.0", and the extension list must name the removal of uniform buffers or not, as the
// caller asks. An unset extension variable counts as not removed, so HasOverride(false) accepts
// it.
bool HasOverride(bool ubo_removed)
{
  const char* version = std::getenv("MESA_GL_VERSION_OVERRIDE");
  const char* extensions = std::getenv("MESA_EXTENSION_OVERRIDE");
  const bool removed = extensions && std::string_view(extensions).find("-GL_ARB_uniform_buffer_object") != std::string_view::npos;
  return version && std::string_view(version) == "3.0" && removed == ubo_removed;
}

bool CreateDesktopDevice()
{
  unsetenv("PREFER_GLES_CONTEXT");
  std::unique_ptr<GPUDevice> device = GPUDevice::CreateDeviceForAPI(RenderAPI::OpenGL);
  Error error;
  const bool created = device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, false, GPUVSyncMode::Disabled, false,
                                      false, std::nullopt, GPUDevice::FeatureMask(0), &error);
  // Runs after a refused Create as well as a successful one; the result is already held in a
  // local.
  device->Destroy();
  return created;
}

TEST(OpenGLVersionTest, Refused30WithoutUniformBuffers)
{
  if (!HasOverride(true))
    GTEST_SKIP() << "needs MESA_GL_VERSION_OVERRIDE=3.0 and -GL_ARB_uniform_buffer_object";

  // Drops reports left from before, so the count of one below belongs to this creation alone.
  TestSupport::TakeHostErrorReports();
  EXPECT_FALSE(CreateDesktopDevice());
  const auto reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "Error");
  EXPECT_EQ(reports[0].message, "OpenGL renderer unavailable, your driver or hardware is not recent enough. "
                                "OpenGL 3.1 or OpenGL ES 3.1 is required.");
}

TEST(OpenGLVersionTest, Accepted30WithUniformBuffers)
{
  // Without this, a run with the extension removed would fail instead of being skipped.
  if (!HasOverride(false))
    GTEST_SKIP() << "needs MESA_GL_VERSION_OVERRIDE=3.0 alone";

  TestSupport::TakeHostErrorReports();
  EXPECT_TRUE(CreateDesktopDevice());
  EXPECT_TRUE(TestSupport::TakeHostErrorReports().empty());
}

} // namespace
