// The capture pipeline with a fake back end: the frame ring, the audio ring, the encoder thread, the
// checks at begin and the end's file handling. Also built under ThreadSanitizer.
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"

#include "util/media_capture_private.h"

#include "common/error.h"
#include "common/file_system.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Records what the encoder thread hands over. Video frames wait for a permit when the gate is on.
class FakeBackend final : public MediaCaptureBase
{
public:
  // With the defaults nothing fails, nothing waits and no file is made. Tests set fields by
  // designated initializers, which must follow the order of declaration, so moving a field can
  // stop a test from compiling.
  struct Config
  {
    // Copied to m_audio_frame_size at begin: the number of audio frames that must be buffered
    // before an audio-only capture queues work for the encoder thread.
    u32 audio_frame_size = 0;
    bool fail_begin = false;
    bool fail_end = false;
    bool fail_video_frames = false;
    bool fail_audio = false;
    bool gate_video = false;
    bool gate_audio = false;
    bool create_file = false;
  };

  explicit FakeBackend(const Config& config) : m_config(config) {}

  bool IsCapturingAudio() const override { return m_audio; }
  bool IsCapturingVideo() const override { return m_video; }
  s64 GetElapsedTime() const override { return 0; }

  // Permits are counted, so one given before the encoder thread reaches the gate is not lost.
  // Video and audio draw on the same count.
  void Permit(u32 count = 1)
  {
    std::lock_guard guard(m_gate_mutex);
    m_permits += count;
    m_gate_cv.notify_all();
  }

  // Under the capture's lock: work items waiting, and frames waiting for their read-back.
  u32 PendingEncode() const
  {
    std::lock_guard guard(m_lock);
    return m_frames_pending_encode;
  }
  u32 PendingMap() const
  {
    std::lock_guard guard(m_lock);
    return m_frames_pending_map;
  }

  // Returns a copy made under the lock, so a test can look at the records while the encoder thread
  // is still adding to them.
  std::vector<s64> EncodedFrames() const
  {
    std::lock_guard guard(m_record_mutex);
    return m_encoded_frames;
  }
  std::vector<s16> Audio() const
  {
    std::lock_guard guard(m_record_mutex);
    return m_audio_out;
  }
  u32 AudioCalls() const { return m_audio_calls.load(); }
  std::string ThreadName() const
  {
    std::lock_guard guard(m_record_mutex);
    return m_thread_name;
  }

protected:
  // The recorded frames, samples and thread name are left alone here, which lets tests read them
  // after the capture has ended.
  void ClearState() override
  {
    m_video = m_audio = false;
    ClearBaseState();
  }

  bool SendFrame(const PendingFrame& pf, Error* error) override
  {
    RecordThreadName();
    // The wait comes before the frame is recorded, so a frame held at the gate is not yet in
    // EncodedFrames(). The record lock is not held meanwhile, or a test reading the records would
    // block with it.
    if (m_config.gate_video)
      WaitForPermit();
    {
      std::lock_guard guard(m_record_mutex);
      m_encoded_frames.push_back(pf.pts);
    }
    // A failing frame has already been recorded by now: the record shows what was handed over, not
    // what succeeded.
    if (m_config.fail_video_frames)
    {
      Error::SetStringView(error, "fake video failure");
      return false;
    }
    return true;
  }

  bool ProcessAudioPackets(s64, Error* error) override
  {
    // Counted before the gate, so AudioCalls() reaching 1 tells a test that the encoder thread has
    // entered the call, even though it may still be waiting for a permit.
    m_audio_calls++;
    RecordThreadName();
    if (m_config.gate_audio)
      WaitForPermit();
    // Fails before anything is taken from the ring, so a full ring stays full and a producer
    // waiting for space can be released by the error alone.
    if (m_config.fail_audio)
    {
      Error::SetStringView(error, "fake audio failure");
      return false;
    }

    // Everything buffered, in the order of the ring.
    const u32 capacity = GetAudioBufferFrameCapacity();
    // A snapshot: audio delivered after this load is left for a later call. The acquire makes the
    // samples behind the count visible to this thread.
    u32 pending = m_audio_buffer_size_used.load(std::memory_order_acquire);
    std::lock_guard guard(m_record_mutex);
    while (pending > 0)
    {
      // One copy can't run past the ring's end. With a capacity of 600, a read position of 500 and
      // 250 frames pending, the first pass takes 100 frames and the second takes 150 from position
      // 0.
      const u32 count = std::min(pending, capacity - m_audio_buffer_read_pos);
      // Positions count stereo frames and the buffer holds single samples, hence the factor of 2.
      const s16* start = &m_audio_buffer[static_cast<size_t>(m_audio_buffer_read_pos) * 2];
      m_audio_out.insert(m_audio_out.end(), start, start + static_cast<size_t>(count) * 2);
      m_audio_buffer_read_pos = (m_audio_buffer_read_pos + count) % capacity;
      // The space is given back after the copy. The other way round, the producer could overwrite
      // samples that are still being read.
      m_audio_buffer_size_used.fetch_sub(count, std::memory_order_acq_rel);
      pending -= count;
    }
    return true;
  }

  bool InternalBeginCapture(float, float, u32, bool capture_video, std::string_view, u32, std::string_view,
                            bool capture_audio, std::string_view, u32, std::string_view, Error* error) override
  {
    if (m_config.fail_begin)
    {
      Error::SetStringView(error, "fake begin failure");
      return false;
    }
    // Puts a real file at the capture's path, as a back end that has written its header would, so
    // that the deletion after a failed end has something to delete.
    if (m_config.create_file && !FileSystem::WriteAtomicFile(m_path.c_str(), "header", 6, nullptr))
      return false;
    m_video = capture_video;
    m_audio = capture_audio;
    m_audio_frame_size = m_config.audio_frame_size;
    return true;
  }

  bool InternalEndCapture(std::unique_lock<std::mutex>& lock, Error* error) override
  {
    // The base's end runs first and its error takes precedence; the fake failure is added when
    // that end has succeeded.
    if (!MediaCaptureBase::InternalEndCapture(lock, error))
      return false;
    if (m_config.fail_end)
    {
      Error::SetStringView(error, "fake end failure");
      return false;
    }
    return true;
  }

private:
  // Each call uses up one permit and blocks without limit when there is none. A test with a gate
  // must therefore hand out a permit for each gated call before it ends the capture.
  void WaitForPermit()
  {
    std::unique_lock lock(m_gate_mutex);
    m_gate_cv.wait(lock, [this]() { return m_permits > 0; });
    m_permits--;
  }

  void RecordThreadName()
  {
    // Linux thread names take up to 16 bytes with the closing null, and pthread_getname_np()
    // refuses a buffer smaller than that.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    std::lock_guard guard(m_record_mutex);
    m_thread_name = name;
  }

  Config m_config;
  bool m_video = false;
  bool m_audio = false;

  std::mutex m_gate_mutex;
  std::condition_variable m_gate_cv;
  u32 m_permits = 0;

  // Separate from the gate's mutex and mutable, because the const readers lock it too.
  mutable std::mutex m_record_mutex;
  std::vector<s64> m_encoded_frames;
  std::vector<s16> m_audio_out;
  std::string m_thread_name;
  std::atomic<u32> m_audio_calls{0};
};

// Spins until `condition` holds (each check takes the capture's lock).
template<typename F>
void WaitUntil(F condition)
{
  // There is no time limit here; a condition that never comes true is left to the fixture's
  // watchdog.
  while (!condition())
    std::this_thread::yield();
}

class MediaCapturePipelineTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    TestSupport::NullGPUDevice::Options options;
    options.copy_downloads = true;
    g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>(options);
  }
  void TearDown() override { g_gpu_device.reset(); }

  static constexpr u32 WIDTH = 32;
  static constexpr u32 HEIGHT = 16;

  bool BeginVideo(FakeBackend& capture, bool audio = false, Error* error = nullptr)
  {
    return capture.BeginCapture(60.0f, 1.0f, WIDTH, HEIGHT, GPUTexture::Format::RGBA8, 44100, m_temp.File("out.mp4"),
                                true, "", 1000, "", audio, "", 128, "", error);
  }
  bool BeginAudio(FakeBackend& capture, u32 sample_rate, Error* error = nullptr)
  {
    // Size and rate are zero, which the checks at begin accept when video is off.
    return capture.BeginCapture(0.0f, 1.0f, 0, 0, GPUTexture::Format::RGBA8, sample_rate, m_temp.File("out.wav"),
                                false, "", 0, "", true, "", 128, "", error);
  }

  // The left channel counts up and the right is its negative: Ramp(250, 2) gives 250, -250, 251,
  // -251. A lost, repeated or swapped frame therefore shows in a comparison. Values stay distinct
  // while the frame numbers fit in an s16; the tests go up to 2499.
  static std::vector<s16> Ramp(u32 first_frame, u32 frames)
  {
    std::vector<s16> samples;
    for (u32 i = 0; i < frames; i++)
    {
      samples.push_back(static_cast<s16>(first_frame + i));
      samples.push_back(static_cast<s16>(-static_cast<s32>(first_frame + i)));
    }
    return samples;
  }

  TestSupport::TempDir m_temp;
  // Several of these tests would block forever if a wake-up were lost, so the limit turns a hang
  // into a failure.
  TestSupport::Watchdog m_watchdog{std::chrono::minutes(2), "media capture test hung"};
};

TEST_F(MediaCapturePipelineTest, BeginChecksPathAndVideoSize)
{
  struct Case
  {
    const char* name;
    std::string path;
    bool video;
    u32 width;
    u32 height;
    float fps;
    const char* error; // null: accepted
  };
  const Case cases[] = {
    {"no path", "", true, 640, 480, 60.0f, "No path specified."},
    {"width 642", m_temp.File("a.mp4"), true, 642, 480, 60.0f, "Invalid video dimensions/rate."},
    {"height 0", m_temp.File("a.mp4"), true, 640, 0, 60.0f, "Invalid video dimensions/rate."},
    {"fps 0", m_temp.File("a.mp4"), true, 640, 480, 0.0f, "Invalid video dimensions/rate."},
    {"audio only 0x0 at 0 fps", m_temp.File("a.wav"), false, 0, 0, 0.0f, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    FakeBackend capture({.audio_frame_size = 100});
    Error error;
    const bool began = capture.BeginCapture(c.fps, 1.0f, c.width, c.height, GPUTexture::Format::RGBA8, 44100, c.path,
                                            c.video, "", 1000, "", true, "", 128, "", &error);
    // The size is stored even when the begin is refused, so this holds for each row, the one
    // without a path included.
    EXPECT_EQ(capture.GetVideoWidth(), c.width);
    if (c.error)
    {
      EXPECT_FALSE(began);
      EXPECT_EQ(error.GetDescription(), c.error);
    }
    else
    {
      ASSERT_TRUE(began) << error.GetDescription();
      // An accepted begin has started the encoder thread, which must be stopped before the capture
      // goes out of scope.
      EXPECT_TRUE(capture.EndCapture(&error));
    }
  }

  // A back end that refuses to start leaves no thread behind (the destructor would assert).
  FakeBackend refusing({.fail_begin = true});
  Error error;
  EXPECT_FALSE(BeginVideo(refusing, false, &error));
  EXPECT_EQ(error.GetDescription(), "fake begin failure");
}

TEST_F(MediaCapturePipelineTest, SeventhFrameWaitsForTheEncoderToFreeTheOldestSlot)
{
  FakeBackend capture({.gate_video = true});
  ASSERT_TRUE(BeginVideo(capture));
  GPUTexture* texture = capture.GetRenderTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(capture.GetRenderTexture(), texture);

  for (int i = 0; i < 6; i++)
    ASSERT_TRUE(capture.DeliverVideoFrame(texture));
  // Three read-backs stay outstanding; the three older frames wait for the encoder, held at frame 0.
  EXPECT_EQ(capture.PendingMap(), 3u);
  EXPECT_EQ(capture.PendingEncode(), 3u);

  std::atomic_bool seventh_done{false};
  // A plain vector will do: the producer thread writes it and this thread reads it after join(),
  // which orders the two.
  std::vector<s64> encoded_when_seventh_returned;
  std::thread producer([&]() {
    EXPECT_TRUE(capture.DeliverVideoFrame(texture));
    encoded_when_seventh_returned = capture.EncodedFrames();
    seventh_done = true;
  });

  // The seventh delivery maps one more frame, then waits on slot 0 while it holds the lock no longer:
  // seeing four frames for the encoder under the lock means it is waiting.
  WaitUntil([&]() { return capture.PendingEncode() == 4; });
  EXPECT_FALSE(seventh_done.load());
  // Frame 0 is with the encoder but held at the gate, and a frame is recorded after it has passed.
  EXPECT_TRUE(capture.EncodedFrames().empty());
  capture.Permit();
  producer.join();
  // The one permit let frame 0 through and frame 1 is now held in its turn. The seventh delivery
  // thus returned after exactly one frame was encoded, the one whose slot it needed.
  EXPECT_EQ(encoded_when_seventh_returned, std::vector<s64>{0});

  // One for each of the frames 1 to 6, given before the end because EndCapture() waits until they
  // are encoded.
  capture.Permit(6);
  Error error;
  EXPECT_TRUE(capture.EndCapture(&error)) << error.GetDescription();
  EXPECT_EQ(capture.EncodedFrames(), (std::vector<s64>{0, 1, 2, 3, 4, 5, 6}));
  // This is 15 characters, the most that a Linux thread name can hold.
  EXPECT_EQ(capture.ThreadName(), "Media Capture E");
}

TEST_F(MediaCapturePipelineTest, EncodingErrorRefusesFurtherDeliveriesAndTheEndReturns)
{
  TestSupport::LogRecorder log;
  FakeBackend capture({.fail_video_frames = true});
  ASSERT_TRUE(BeginVideo(capture, true));
  GPUTexture* texture = capture.GetRenderTexture();
  ASSERT_TRUE(capture.DeliverVideoFrame(texture));
  // Both deliveries succeed although each frame is bound to fail: up to three read-backs stay
  // outstanding, so the encoder gets its first frame in the Flush() below.
  ASSERT_TRUE(capture.DeliverVideoFrame(texture));
  // The drain stops at the error.
  capture.Flush();

  EXPECT_FALSE(capture.DeliverVideoFrame(texture));
  const std::vector<s16> block = Ramp(0, 735);
  // The error came from video, yet audio is refused as well, since both feed the same capture. The
  // block is one video frame's worth of sound: 44100 / 60 = 735.
  EXPECT_FALSE(capture.DeliverAudioFrames(block.data(), 735));
  Error error;
  EXPECT_FALSE(capture.EndCapture(&error));
  EXPECT_TRUE(log.Contains("Encoding error: fake video failure"));
}

TEST_F(MediaCapturePipelineTest, AudioErrorReleasesAProducerWaitingForSpace)
{
  // 100 Hz: a ring of 600 frames, one work item per 600 frames.
  FakeBackend capture({.audio_frame_size = 600, .fail_audio = true, .gate_audio = true});
  ASSERT_TRUE(BeginAudio(capture, 100));
  const std::vector<s16> full = Ramp(0, 600);
  ASSERT_TRUE(capture.DeliverAudioFrames(full.data(), 600));

  // The ring is full and its encoder is held: this delivery waits until the failure wakes it.
  std::thread opener([&]() {
    // Waiting for the call to begin makes sure that the failure comes from the item queued by the
    // full block.
    WaitUntil([&]() { return capture.AudioCalls() == 1; });
    capture.Permit();
  });
  // Ten frames can't fit in a full ring. The result is false whether the failure arrives during
  // the wait or just before it, so the test does not depend on the timing of the two threads.
  EXPECT_FALSE(capture.DeliverAudioFrames(full.data(), 10));
  opener.join();
  EXPECT_FALSE(capture.DeliverAudioFrames(full.data(), 1));
  Error error;
  // The single permit is spent, so another audio call would block at the gate. That the end
  // returns shows that the encoder makes no more calls after the error.
  EXPECT_FALSE(capture.EndCapture(&error));
}

TEST_F(MediaCapturePipelineTest, AudioWrittenAcrossTheRingsEndComesOutInOrder)
{
  // 100 Hz: 600 frames of ring; 250-frame blocks straddle its end again and again.
  FakeBackend capture({.audio_frame_size = 250});
  ASSERT_TRUE(BeginAudio(capture, 100));
  // The third block starts at position 500, so 100 of its frames go to the ring's end and 150 to
  // its start. In all 2500 frames pass through 600, and the producer has to wait whenever the
  // encoder falls behind.
  for (u32 block = 0; block < 10; block++)
  {
    const std::vector<s16> samples = Ramp(block * 250, 250);
    ASSERT_TRUE(capture.DeliverAudioFrames(samples.data(), 250));
  }
  Error error;
  ASSERT_TRUE(capture.EndCapture(&error)) << error.GetDescription();
  EXPECT_EQ(capture.Audio(), Ramp(0, 2500));
}

TEST_F(MediaCapturePipelineTest, AudioOnlyQueuesNothingBeforeOneEncoderFrame)
{
  FakeBackend capture({.audio_frame_size = 1000});
  ASSERT_TRUE(BeginAudio(capture, 44100));
  const std::vector<s16> samples = Ramp(0, 1000);
  ASSERT_TRUE(capture.DeliverAudioFrames(samples.data(), 999));
  // An item, once queued, stays counted until its audio call has been made.
  EXPECT_EQ(capture.PendingEncode(), 0u);
  EXPECT_EQ(capture.AudioCalls(), 0u);

  // The offset is in samples, two for each frame, so this delivers frame 999, the one that
  // completes the encoder's block of 1000.
  ASSERT_TRUE(capture.DeliverAudioFrames(samples.data() + 999 * 2, 1));
  capture.Flush();
  EXPECT_EQ(capture.AudioCalls(), 1u);
  EXPECT_EQ(capture.Audio(), Ramp(0, 1000));
  Error error;
  EXPECT_TRUE(capture.EndCapture(&error));
}

TEST_F(MediaCapturePipelineTest, FailedEndDeletesTheFileAndAFailedDeletionKeepsThePath)
{
  TestSupport::LogRecorder log;
  // Must be the name that BeginVideo() uses, or the checks would look at a file the capture has
  // nothing to do with.
  const std::string path = m_temp.File("out.mp4");
  {
    FakeBackend capture({.fail_end = true, .create_file = true});
    ASSERT_TRUE(BeginVideo(capture));
    ASSERT_TRUE(FileSystem::FileExists(path.c_str()));
    Error error;
    EXPECT_FALSE(capture.EndCapture(&error));
    EXPECT_EQ(error.GetDescription(), "fake end failure");
    EXPECT_FALSE(FileSystem::FileExists(path.c_str()));
    EXPECT_TRUE(capture.GetPath().empty());
    EXPECT_TRUE(log.Contains("Deleted output file " + path));
  }
  {
    FakeBackend capture({.fail_end = true, .create_file = true});
    ASSERT_TRUE(BeginVideo(capture));
    // The test removes the file first, so the capture's own deletion finds nothing and fails. The
    // path is then kept, while the successful deletion above cleared it.
    ASSERT_TRUE(FileSystem::DeleteFile(path.c_str(), nullptr));
    Error error;
    EXPECT_FALSE(capture.EndCapture(&error));
    EXPECT_EQ(capture.GetPath(), path);
    EXPECT_TRUE(log.Contains("Failed to delete output file '" + path + "': File does not exist."));
  }
}

TEST_F(MediaCapturePipelineTest, NextPartNames)
{
  // Digits after "_part" are raised by one and padded to three places, and 999 grows to 1000.
  // "_part" with no digits counts as the first part and gives 002. Anything else after it belongs
  // to the name, so a new suffix is added. A path without an extension ends in a bare dot.
  const std::pair<const char*, const char*> cases[] = {
    {"/v/game.mp4", "/v/game_part002.mp4"},          {"/v/game_part002.mp4", "/v/game_part003.mp4"},
    {"/v/game_part7.mkv", "/v/game_part008.mkv"},    {"/v/game_part.avi", "/v/game_part002.avi"},
    {"/v/game_partX.mp4", "/v/game_partX_part002.mp4"}, {"/v/game_part999.wav", "/v/game_part1000.wav"},
    {"/v/game", "/v/game_part002."},
  };
  for (const auto& [path, next] : cases)
  {
    FakeBackend capture({.fail_begin = true});
    // A refused begin still keeps the path.
    capture.BeginCapture(60.0f, 1.0f, 640, 480, GPUTexture::Format::RGBA8, 44100, path, true, "", 1000, "", false, "",
                         0, "", nullptr);
    EXPECT_EQ(capture.GetNextCapturePath(), next) << path;
  }
}

} // namespace
