// The catalog keeps each FFmpeg encoder list while the libraries stay loaded.
#include "util/media_capture.h"
#include "util/media_capture_private.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The same call from several threads at once.
std::vector<MediaCapture::CodecList> CallConcurrently(MediaCapture::CodecList (*get)(MediaCaptureBackend, const char*),
                                                      const char* container)
{
  std::vector<MediaCapture::CodecList> results(4);
  std::vector<std::thread> threads;
  for (MediaCapture::CodecList& result : results)
    threads.emplace_back([&result, get, container]() { result = get(MediaCaptureBackend::FFmpeg, container); });
  for (std::thread& thread : threads)
    thread.join();
  return results;
}

TEST(MediaCaptureCatalogCacheTest, EachListIsWalkedOnceUntilTheLibrariesUnload)
{
  // A first use from several threads walks once; later calls give the same list without a walk.
  const std::vector<MediaCapture::CodecList> first = CallConcurrently(&MediaCapture::GetVideoCodecList, "mkv");
  const MediaCapture::CodecList& mkv_video = first[0];
  ASSERT_FALSE(mkv_video.empty());
  EXPECT_EQ(GetFFmpegCodecWalkCount(), 1u);
  for (const MediaCapture::CodecList& result : first)
    EXPECT_EQ(result, mkv_video);
  EXPECT_EQ(MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, "mkv"), mkv_video);
  EXPECT_EQ(MediaCapture::GetCodecListForContainer("mkv", 0), mkv_video);
  EXPECT_EQ(GetFFmpegCodecWalkCount(), 1u);

  // The kind and the container each make a list of their own; null is "mp4".
  const MediaCapture::CodecList mkv_audio = MediaCapture::GetAudioCodecList(MediaCaptureBackend::FFmpeg, "mkv");
  EXPECT_NE(mkv_audio, mkv_video);
  const MediaCapture::CodecList mp4_video = MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, "mp4");
  EXPECT_NE(mp4_video, mkv_video);
  EXPECT_EQ(MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, nullptr), mp4_video);
  EXPECT_EQ(GetFFmpegCodecWalkCount(), 3u);

  // A container FFmpeg does not know is no list: nothing kept, nothing walked.
  EXPECT_TRUE(MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, "xyz").empty());
  EXPECT_EQ(GetFFmpegCodecWalkCount(), 3u);

  // Unloading drops the lists: the next call loads the libraries and walks again, to the same list.
  UnloadFFmpegLibraries();
  EXPECT_EQ(GetLoadedFFmpegLibraryCount(), 0u);
  EXPECT_EQ(MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, "mkv"), mkv_video);
  EXPECT_EQ(GetLoadedFFmpegLibraryCount(), 5u);
  EXPECT_EQ(GetFFmpegCodecWalkCount(), 4u);
  EXPECT_EQ(MediaCapture::GetAudioCodecList(MediaCaptureBackend::FFmpeg, "mkv"), mkv_audio);
  EXPECT_EQ(GetFFmpegCodecWalkCount(), 5u);
}

} // namespace
