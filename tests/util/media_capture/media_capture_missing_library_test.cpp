// The FFmpeg loader when one library is not the real one: run with LD_LIBRARY_PATH naming the folder
// where the test places an empty libswresample.so.4.
#include "capture_fixture.h"

#include "support/log_recorder.h"

#include "util/media_capture.h"
#include "util/media_capture_private.h"

#include "common/error.h"
#include "common/file_system.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(MediaCaptureMissingLibraryTest, FailedLoadReleasesEverythingAndALaterCallTriesAgain)
{
  const char* search_path = std::getenv("LD_LIBRARY_PATH");
  ASSERT_TRUE(search_path && std::string_view(search_path) == STUB_SEARCH_DIR) << "run through ctest";
  const std::string stub = std::string(STUB_SEARCH_DIR) + "/libswresample.so.4";
  // The loader skips a search folder missing at start: the build makes it.
  ASSERT_TRUE(std::filesystem::is_directory(STUB_SEARCH_DIR));
  std::filesystem::copy_file(STUB_LIBRARY, stub, std::filesystem::copy_options::overwrite_existing);

  Error error;
  EXPECT_EQ(MediaCapture::Create(MediaCaptureBackend::FFmpeg, &error), nullptr);
  EXPECT_EQ(error.GetDescription(), "You may be missing one or more files, or are using the incorrect version. This "
                                    "build of Vorlax requires:\n  libavcodec: 59\n  libavformat: 59\n  libavutil: "
                                    "57\n  libswscale: 6\n  libswresample: 4\n");
  EXPECT_EQ(GetLoadedFFmpegLibraryCount(), 0u);
  EXPECT_EQ(dlopen("libswresample.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr);

  {
    TestSupport::LogRecorder log;
    EXPECT_TRUE(MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, "mp4").empty());
    EXPECT_TRUE(MediaCapture::GetAudioCodecList(MediaCaptureBackend::FFmpeg, "mp4").empty());
    EXPECT_EQ(log.CountContaining("FFmpeg load failed: You may be missing one or more files"), 2u);
  }
  EXPECT_EQ(GetLoadedFFmpegLibraryCount(), 0u);

  // With the stub gone the search reaches the real library: the failure was not kept.
  std::filesystem::remove(stub);
  std::unique_ptr<MediaCapture> capture = MediaCapture::Create(MediaCaptureBackend::FFmpeg, &error);
  EXPECT_NE(capture, nullptr) << error.GetDescription();
  EXPECT_EQ(GetLoadedFFmpegLibraryCount(), 5u);
  EXPECT_FALSE(MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, "mp4").empty());
}

} // namespace
