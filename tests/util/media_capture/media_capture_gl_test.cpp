// Whole captures through the surfaceless OpenGL device: its read-back is bottom-up, and the pictures
// still come out upright.
#include "capture_fixture.h"

#include "support/gl_device.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace CaptureFixture;

namespace {

class MediaCaptureGLTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Error error;
    // A failed ASSERT in SetUp() makes GoogleTest skip the test's body but still run TearDown(),
    // so DestroyGPUDevice() is also reached when no device was created.
    ASSERT_TRUE(TestSupport::CreateSurfacelessOpenGLDevice(&error)) << error.GetDescription();
  }
  void TearDown() override { TestSupport::DestroyGPUDevice(); }

  TestSupport::TempDir m_temp;
};

TEST_F(MediaCaptureGLTest, VideoContainersComeOutUpright)
{
  // These are the containers with a picture. WAV and MP3 are left out because sound has no up or
  // down, and the CPU-memory tests cover them.
  const ContainerCase cases[] = {
    {"mp4", "h264", "aac"}, {"mkv", "h264", "vorbis"}, {"avi", "h264", "mp3", MP3_FRAME_SECONDS}, {"mov", "h264", "aac"}};
  for (const ContainerCase& c : cases)
  {
    SCOPED_TRACE(c.container);
    const std::string path = m_temp.File(std::string("capture.") + c.container);
    Error error;
    ASSERT_TRUE(RunCapture({.path = path}, &error)) << error.GetDescription();
    ExpectCaptureFile(path, c);
  }
}

} // namespace
