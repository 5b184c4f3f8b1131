// Helpers of the ZN sound board tests: a sample ROM holding a looped sine, the board's output
// taken through the SPU hook, and its spectrum.
#pragma once

#include "core/arcade/sony_zn_board.h"
#include "core/arcade/sony_zn_daughterboards.h"

#include "core/arcade_boards.h"

#include "common/state_wrapper.h"

#include "support/test_paths.h"
#include "support/zn_sound_samples.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace ArcadeTest {

using TestSupport::SINE_AMPLITUDE;
using TestSupport::SINE_LENGTH;
using TestSupport::SINE_OFFSET;
using TestSupport::SineSampleROM;

inline std::vector<u8> LoadSoundProgram(const std::string& name, size_t size)
{
  std::ifstream file(TestSupport::GuestProgramPath(name), std::ios::binary);
  std::vector<u8> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() > size)
    return {};
  bytes.resize(size, 0xFF);
  return bytes;
}

// Left channel of `frames` calls of the SPU's hook.
inline std::vector<s32> MixFrames(u32 frames)
{
  std::vector<s32> out;
  out.reserve(frames);
  for (u32 i = 0; i < frames; i++)
  {
    s32 left = 0, right = 0;
    SonyZN::MixSoundBoardAudio(&left, &right);
    out.push_back(left);
  }
  return out;
}

// A board's save-state section written into a buffer of its own size, and read back.
using BoardStateFunction = bool (*)(StateWrapper& sw);
inline std::vector<u8> SaveBoard(BoardStateFunction do_state)
{
  std::vector<u8> buffer(1 << 21);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  if (!do_state(sw))
    return {};
  buffer.resize(sw.GetPosition());
  return buffer;
}
inline bool LoadBoard(BoardStateFunction do_state, std::vector<u8> buffer)
{
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  return do_state(sw);
}

struct Spectrum
{
  double peakHz = 0;
  double rms = 0;
};

inline Spectrum Analyse(const std::vector<s32>& samples, double rate = 44100.0)
{
  const int n = static_cast<int>(samples.size()) & ~1;
  std::vector<kiss_fft_scalar> in(n);
  double sum = 0;
  for (int i = 0; i < n; i++)
  {
    in[i] = static_cast<kiss_fft_scalar>(samples[i]);
    sum += double(samples[i]) * samples[i];
  }
  std::vector<kiss_fft_cpx> out(n / 2 + 1);
  kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
  kiss_fftr(cfg, in.data(), out.data());
  kiss_fftr_free(cfg);
  const auto peak = std::max_element(out.begin() + 1, out.end(), [](const kiss_fft_cpx& a, const kiss_fft_cpx& b) {
    return a.r * a.r + a.i * a.i < b.r * b.r + b.i * b.i;
  });
  return {static_cast<double>(peak - out.begin()) * rate / n, std::sqrt(sum / n)};
}

inline double DecibelsBetween(double a, double b)
{
  return 20.0 * std::log10(a / b);
}

} // namespace ArcadeTest
