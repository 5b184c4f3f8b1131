/*
 * Supplies the decoder tests with streams and with two ways to decode them. A signal is computed,
 * written as a WAV file and encoded by the lame program, and the resulting bytes can then go
 * through the project's decoder or through mpg123. Both decoders return interleaved 16-bit samples
 * in the same structure, so a test can compare them one by one.
 */
#include "util/mp3_fixtures.h"

#include "support/child_process.h"

#include "util/mp3_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>

namespace MP3Test {

// The noise has a fixed seed, so a given signal comes out the same on each run.
std::vector<s16> MakeSignal(const Signal& signal)
{
  const u32 frames = static_cast<u32>(signal.rate * signal.seconds);
  std::vector<s16> out(size_t{frames} * signal.channels);
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  constexpr double TAU = 2 * std::numbers::pi;
  for (u32 i = 0; i < frames; i++)
  {
    const double t = static_cast<double>(i) / signal.rate;
    for (u32 ch = 0; ch < signal.channels; ch++)
    {
      double v;
      if (signal.kind == SignalKind::Tone1kHz)
      {
        v = 0.5 * std::sin(TAU * 1000 * t);
      }
      else if (signal.kind == SignalKind::Clicks)
      {
        v = 0.05 * std::sin(TAU * 330 * t);
        // Eight samples of alternating sign every tenth of a second, at 44100 Hz every 4410
        // frames, over a quiet tone. Such sudden attacks push the encoder into short blocks.
        if (i % (signal.rate / 10) < 8)
          v += (i % 2) ? 0.8 : -0.8;
      }
      else
      {
        const double base = (ch == 0) ? 440.0 : 660.0;
        // The second term is a rising sweep: its frequency is 5 * base * (1 + 2t), so the left
        // channel goes from 2200 Hz at the start to 4400 Hz at half a second.
        v = 0.3 * std::sin(TAU * base * t) + 0.15 * std::sin(TAU * base * 5 * t * (1.0 + t));
        // Noise is present in every second quarter of a second, first from 0.25 to 0.5 s, and is
        // drawn separately for each channel.
        if (static_cast<u32>(t * 4) % 2)
          v += 0.2 * noise(random);
      }
      out[size_t{i} * signal.channels + ch] = static_cast<s16>(std::lrint(std::clamp(v, -1.0, 1.0) * 32767));
    }
  }
  return out;
}

namespace {

// Writes the lowest byte first, as WAV requires, whatever the host's byte order: 0x1234 in two
// bytes becomes 34 12.
void Put(std::ofstream& f, u32 value, u32 bytes)
{
  for (u32 i = 0; i < bytes; i++)
    f.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool WriteWav(const std::string& path, const std::vector<s16>& pcm, u32 rate, u32 channels)
{
  std::ofstream f(path, std::ios::binary);
  const u32 data_bytes = static_cast<u32>(pcm.size() * 2);
  f.write("RIFF", 4);
  // The RIFF size leaves out its own first eight bytes, so the 44-byte header counts as 36.
  Put(f, 36 + data_bytes, 4);
  f.write("WAVEfmt ", 8);
  Put(f, 16, 4);
  Put(f, 1, 2);
  Put(f, channels, 2);
  Put(f, rate, 4);
  Put(f, rate * channels * 2, 4);
  Put(f, channels * 2, 2);
  Put(f, 16, 2);
  f.write("data", 4);
  Put(f, data_bytes, 4);
  for (s16 s : pcm)
    Put(f, static_cast<u16>(s), 2);
  return f.good();
}

} // namespace

// Returns an empty vector if the WAV cannot be written or lame fails. The files in dir are reused
// by the next call.
std::vector<u8> EncodeWithLame(const std::string& dir, const Signal& signal, const std::vector<std::string>& args)
{
  const std::string wav = dir + "/input.wav";
  const std::string mp3 = dir + "/output.mp3";
  // Otherwise the output of an earlier call could be taken for this one's.
  std::remove(mp3.c_str());
  if (!WriteWav(wav, MakeSignal(signal), signal.rate, signal.channels))
    return {};
  // -t leaves out lame's informational tag frame, so the stream begins with audio.
  std::vector<std::string> command = {LAME_PROGRAM, "--quiet", "-t"};
  command.insert(command.end(), args.begin(), args.end());
  command.push_back(wav);
  command.push_back(mp3);
  const pid_t pid = TestSupport::SpawnWithOutput(command, dir + "/lame.log");
  if (pid < 0 || TestSupport::WaitForExit(pid, 120) != 0)
    return {};
  std::ifstream f(mp3, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

Decoded DecodeWithOurs(std::span<const u8> stream)
{
  Decoded out;
  MP3::Decoder decoder;
  std::vector<s16> pcm(MP3::MAX_OUTPUT_SAMPLES);
  size_t pos = 0;
  while (pos < stream.size())
  {
    const MP3::Decoder::Result r = decoder.DecodeFrame(stream.subspan(pos), pcm.data());
    // No progress means that no whole frame is left; going on would loop forever.
    if (r.consumed == 0)
      break;
    pos += r.consumed;
    out.frames++;
    if (r.samples == 0)
    {
      out.silent_frames++;
      continue;
    }
    out.channels = r.channels;
    out.sample_rate = r.sample_rate;
    out.pcm.insert(out.pcm.end(), pcm.begin(), pcm.begin() + r.samples * r.channels);
  }
  return out;
}

Decoded DecodeWithReference(std::span<const u8> stream)
{
  Decoded out;
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  if (!mh)
    return out;
  // Gapless mode would trim encoder delay and padding, and the sample counts could no longer
  // match.
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Clears the accepted formats so that only 16-bit output at the listed rates remains.
  mpg123_format_none(mh);
  for (long rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
    mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(mh);
  std::vector<u8> buffer(1 << 16);
  size_t done = 0;
  int rc = mpg123_decode(mh, stream.data(), stream.size(), buffer.data(), buffer.size(), &done);
  // The first call fed the whole stream, and the later ones feed nothing and only drain output. A
  // call may return no bytes just to announce a new format, so only an error, or a request for
  // more input with nothing produced, ends the loop.
  for (;;)
  {
    const s16* samples = reinterpret_cast<const s16*>(buffer.data());
    out.pcm.insert(out.pcm.end(), samples, samples + done / 2);
    if (rc == MPG123_ERR || (rc == MPG123_NEED_MORE && done == 0))
      break;
    rc = mpg123_decode(mh, nullptr, 0, buffer.data(), buffer.size(), &done);
  }
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK)
  {
    out.sample_rate = static_cast<u32>(rate);
    out.channels = static_cast<u32>(channels);
  }
  mpg123_delete(mh);
  return out;
}

} // namespace MP3Test
