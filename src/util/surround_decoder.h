// Frequency-domain stereo upmixer: places every FFT bin of a stereo signal on a sound field from
// the level and phase differences of its two sides and spreads it over the speakers of a channel
// setup through per-channel gain maps, with an optional LFE band.
#pragma once

#include "common/types.h"

#include <array>
#include <memory>
#include <span>

struct kiss_fftr_state;

class SurroundDecoder
{
public:
  enum class ChannelSetup : u8
  {
    Stereo,
    Quadraphonic,
    Surround51,
    Surround71,
    Count
  };

  // Gain maps: rows from rear (y = -1) to front (y = +1), columns from left (x = -1) to right.
  static constexpr u32 MAP_SIZE = 21;
  using GainMap = std::array<float, MAP_SIZE * MAP_SIZE>;

  SurroundDecoder(ChannelSetup setup, u32 block_size);
  ~SurroundDecoder();

  // Channels in output order; the last is always the LFE slot.
  static u32 GetChannelCount(ChannelSetup setup);
  // The map of a non-LFE channel.
  static const GainMap& GetGainMap(ChannelSetup setup, u32 channel);

  u32 GetChannelCount() const { return m_channels; }
  u32 GetBlockSize() const { return m_block_size; }
  std::span<const double> GetWindow() const { return {m_window.get(), m_block_size}; }

  void SetFieldParameters(float circular_wrap, float shift, float depth, float focus, float center_image,
                          float front_separation, float rear_separation);
  // Band edges in FFT bins.
  void SetLFE(bool enabled, float low_bin, float high_bin);

  // Takes N stereo frames, decodes them twice half-overlapped; afterwards the first N frames of the
  // output buffer are finished.
  void DecodeBlock(const float* block);
  void Decode(const float* frames);

  // Interleaved frames of GetChannelCount() channels.
  const float* GetOutputBuffer() const { return m_output.get(); }

private:
  struct Complex
  {
    float r;
    float i;
  };

  void MapBin(u32 bin);
  void PlaceOnField(double a, double p, double* out_x, double* out_y) const;

  ChannelSetup m_setup;
  u32 m_block_size;
  u32 m_channels;

  float m_circular_wrap = 90.0f;
  float m_shift = 0.0f;
  float m_depth = 1.0f;
  float m_focus = 0.0f;
  float m_center_image = 1.0f;
  float m_front_separation = 1.0f;
  float m_rear_separation = 1.0f;
  float m_lfe_low = 0.0f;
  float m_lfe_high = 0.0f;
  bool m_lfe_enabled = false;

  std::unique_ptr<double[]> m_window;
  std::unique_ptr<float[]> m_left_time;
  std::unique_ptr<float[]> m_right_time;
  std::unique_ptr<Complex[]> m_left_spectrum;
  std::unique_ptr<Complex[]> m_right_spectrum;
  std::unique_ptr<Complex[]> m_channel_spectra; // (N/2 + 1) bins per channel
  std::unique_ptr<float[]> m_inverse_time;
  kiss_fftr_state* m_forward = nullptr;
  kiss_fftr_state* m_inverse = nullptr;
  std::unique_ptr<float[]> m_input;  // 1.5 N stereo frames
  std::unique_ptr<float[]> m_output; // 1.5 N frames
};
