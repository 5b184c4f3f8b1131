// MP3 decoding speed on one 60-second 44.1 kHz joint-stereo stream made by lame at start-up, for our
// decoder and for libmpg123 in the same run: frames per second ("frames") and multiples of real time
// ("x_realtime"). Our decoder should reach half of libmpg123's rate and 100 times real time.

#include "util/mp3_decoder.h"
#include "util/mp3_fixtures.h"

#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <vector>

namespace {

// One frame is 1152 samples, about 26.1 ms at 44.1 kHz, so 60 seconds come to roughly 2,297
// frames. The sample rate given to lame in Stream() must match the divisor.
constexpr double FRAME_SECONDS = 1152.0 / 44100.0;

// Encodes on the first call only. Both benchmarks then decode the very same bytes, and an empty
// vector is how they learn that the encoder failed.
const std::vector<u8>& Stream()
{
  static const std::vector<u8> stream = [] {
    TestSupport::TempDir dir;
    return MP3Test::EncodeWithLame(dir.Path(), {44100, 2, 60.0, MP3Test::SignalKind::TonesAndNoise},
                                   {"-b", "192", "-m", "j"});
  }();
  return stream;
}

// The frame count is the total over all iterations, and kIsRate divides it by the measured time:
// 22,970 frames in one second give an "x_realtime" of about 600.
void SetCounters(benchmark::State& state, u64 frames)
{
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
    benchmark::Counter(static_cast<double>(frames) * FRAME_SECONDS, benchmark::Counter::kIsRate);
}

void BM_DecodeOurs(benchmark::State& state)
{
  const std::vector<u8>& stream = Stream();
  if (stream.empty())
  {
    state.SkipWithError("lame failed");
    return;
  }
  MP3::Decoder decoder;
  std::vector<s16> pcm(MP3::MAX_OUTPUT_SAMPLES);
  u64 frames = 0;
  for (auto _ : state)
  {
    decoder.Reset();
    for (size_t pos = 0; pos < stream.size();)
    {
      const MP3::Decoder::Result r = decoder.DecodeFrame(std::span<const u8>(stream).subspan(pos), pcm.data());
      // Without this exit, a call that takes no bytes would be repeated at the same position
      // forever.
      if (r.consumed == 0)
        break;
      pos += r.consumed;
      frames++;
    }
    benchmark::DoNotOptimize(pcm.data());
  }
  SetCounters(state, frames);
}
BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond);

void BM_DecodeLibmpg123(benchmark::State& state)
{
  const std::vector<u8>& stream = Stream();
  if (stream.empty())
  {
    state.SkipWithError("lame failed");
    return;
  }
  std::vector<u8> out(1 << 16);
  u64 frames = 0;
  for (auto _ : state)
  {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_open_feed(mh);
    size_t done = 0;
    int rc = mpg123_decode(mh, stream.data(), stream.size(), out.data(), out.size(), &done);
    // The first call handed over the whole stream, so these pass no input and only fetch output.
    // MPG123_NEED_MORE can still arrive together with samples, hence the test for done == 0.
    while (!(rc == MPG123_ERR || (rc == MPG123_NEED_MORE && done == 0)))
      rc = mpg123_decode(mh, nullptr, 0, out.data(), out.size(), &done);
    frames += static_cast<u64>(mpg123_tellframe(mh));
    mpg123_delete(mh);
    benchmark::DoNotOptimize(out.data());
  }
  SetCounters(state, frames);
}
BENCHMARK(BM_DecodeLibmpg123)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
