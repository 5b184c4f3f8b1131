// The spectrum of a recorded channel: its strongest frequency (kissfft) and its RMS level.
#pragma once

#include "common/types.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace TestSupport {

struct Spectrum
{
  double peakHz = 0;
  double rms = 0;
};

inline Spectrum Analyse(const std::vector<s32>& samples, double rate = 44100.0)
{
  // Clears the lowest bit because kiss_fftr needs an even length: 1001 samples are analysed as
  // 1000.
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
  // Starts at bin 1 so that a constant offset, which lands in bin 0, can't win; squared magnitudes
  // give the same order without a root.
  const auto peak = std::max_element(out.begin() + 1, out.end(), [](const kiss_fft_cpx& a, const kiss_fft_cpx& b) {
    return a.r * a.r + a.i * a.i < b.r * b.r + b.i * b.i;
  });
  // Bins lie rate / n apart: with 4410 samples at 44100 Hz, bin 100 is 1000 Hz.
  return {static_cast<double>(peak - out.begin()) * rate / n, std::sqrt(sum / n)};
}

inline double DecibelsBetween(double a, double b)
{
  return 20.0 * std::log10(a / b);
}

} // namespace TestSupport
