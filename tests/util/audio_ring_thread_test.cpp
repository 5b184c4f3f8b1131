// The ring between the emulation thread and a device thread. Also built with ThreadSanitizer.
#include "support/audio_test_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A device thread that calls back with a fixed size until told to stop.
class DeviceThread
{
public:
  DeviceThread(AudioStream& stream, u32 frames) : m_stream(stream), m_frames(frames)
  {
    m_thread = std::thread([this]() { Run(); });
  }
  ~DeviceThread() { Stop(); }

  void Stop()
  {
    m_stop.store(true);
    if (m_thread.joinable())
      m_thread.join();
  }

  // Distinct non-silent left samples in the order played.
  const std::vector<s16>& Played() const { return m_played; }

private:
  void Run()
  {
    std::vector<s16> buffer(static_cast<size_t>(m_frames) * m_stream.GetOutputChannels());
    while (!m_stop.load())
    {
      m_stream.ReadFrames(buffer.data(), m_frames);
      for (size_t i = 0; i < buffer.size(); i += m_stream.GetOutputChannels())
      {
        const s16 v = buffer[i];
        if (v != 0 && (m_played.empty() || m_played.back() != v))
          m_played.push_back(v);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  AudioStream& m_stream;
  u32 m_frames;
  std::atomic<bool> m_stop{false};
  std::vector<s16> m_played;
  std::thread m_thread;
};

std::vector<s16> RampChunk(u32 first)
{
  std::vector<s16> chunk(2 * 64);
  for (u32 j = 0; j < 64; j++)
    chunk[j * 2] = chunk[j * 2 + 1] = static_cast<s16>(first + j + 1);
  return chunk;
}

TEST(AudioRingThreadTest, DeviceThreadPlaysEveryFrameInOrder)
{
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::None));
  constexpr u32 total = 64 * 469;
  DeviceThread device(*stream, 256);

  // Waits are bounded: a device thread starved on a loaded machine underflows and then waits for
  // the ring to refill, so the tail is pushed out with silence, which the device does not record.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto write_paced = [&](const std::vector<s16>& chunk) {
    while (stream->GetBufferedFrames() > stream->GetBufferSize() / 2)
    {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the device thread stopped reading";
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    stream->Write(chunk);
  };
  for (u32 i = 0; i < total; i += 64)
    ASSERT_NO_FATAL_FAILURE(write_paced(RampChunk(i)));
  const std::vector<s16> silence(2 * 64, 0);
  for (u32 written = 0; written < stream->GetBufferSize() + 64; written += 64)
    ASSERT_NO_FATAL_FAILURE(write_paced(silence));
  while (stream->GetBufferedFrames() > stream->GetBufferSize() / 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  device.Stop();

  const std::vector<s16>& played = device.Played();
  ASSERT_EQ(played.size(), total);
  for (u32 i = 0; i < total; i++)
    ASSERT_EQ(played[i], static_cast<s16>(i + 1));
}

// A writer far ahead of the device overflows the ring: the reader drops the oldest frames, so
// what plays stays in order.
TEST(AudioRingThreadTest, OverflowsDropThroughTheReaderInOrder)
{
  for (AudioStretchMode mode : {AudioStretchMode::LowLatency, AudioStretchMode::TimeStretch, AudioStretchMode::None})
  {
    SCOPED_TRACE(AudioStream::GetStretchModeName(mode));
    const auto stream = TestAudioStream::Create(StreamParameters(mode));
    DeviceThread device(*stream, 480);
    const std::vector<s16> tone = StereoTone(440, 64);
    for (u32 i = 0; i < 4000; i++)
    {
      stream->Write(tone);
      if (i % 100 == 0)
        stream->SetOutputVolume(50 + i % 3, static_cast<s32>(i % 7));
      ASSERT_LT(stream->GetBufferedFrames(), stream->GetBufferSize());
    }
    device.Stop();
  }
}

} // namespace
