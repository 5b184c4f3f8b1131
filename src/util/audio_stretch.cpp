// Time stretching and drift correction between the stream's writer and its ring: SoundTouch for
// speed changes, and a linear resampler steered by the ring's fill level for low latency.
#include "util/audio_stream.h"

#include "common/log.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <SoundTouchDLL.h>
}

LOG_CHANNEL(AudioStream);

namespace {

// SoundTouch setting numbers.
constexpr int SETTING_USE_AA_FILTER = 0;
constexpr int SETTING_USE_QUICKSEEK = 2;
constexpr int SETTING_SEQUENCE_MS = 3;
constexpr int SETTING_SEEKWINDOW_MS = 4;
constexpr int SETTING_OVERLAP_MS = 5;

constexpr u32 TROUBLE_RESET_COUNT = 5;
constexpr u32 HISTORY_AVERAGE_BLOCKS = 50;
constexpr u32 STABLE_BLOCKS_TO_DEACTIVATE = 50;

// Low-latency resampler and its fill controller.
constexpr double RESAMPLE_END = 63.0;
constexpr u32 MAX_RESAMPLED_FRAMES = 128;
constexpr float ERROR_SMOOTHING = 0.05f;
constexpr float DEAD_BAND = 0.01f;
constexpr float INTEGRAL_GAIN = 0.05f;
constexpr float INTEGRAL_LIMIT = 0.005f;
constexpr float PROPORTIONAL_GAIN = 0.02f;
constexpr float MIN_RATIO = 0.97f;
constexpr float MAX_RATIO = 1.03f;
constexpr float MAX_RATIO_SLEW = 0.00005f;

// Full scale maps to 32767. Values beyond it saturate instead of wrapping, and the cast drops the
// fraction towards zero.
AudioStream::SampleType FloatToSample(float value)
{
  return static_cast<AudioStream::SampleType>(std::clamp(value * 32767.0f, -32768.0f, 32767.0f));
}

// Both limits count as inside the range.
bool OutsideRange(float value, float low, float high)
{
  return value < low || value > high;
}

} // namespace

// Expects the sample rate, the internal channel count and the nominal rate to be set already. An
// instance still held has to be destroyed first, as the pointer is overwritten. In mode None
// m_soundtouch is left alone, and the other methods take a null pointer as "no stretcher".
void AudioStream::CreateStretcher()
{
  const AudioStretchMode mode = m_parameters.stretch_mode;
  if (mode == AudioStretchMode::None)
    return;

  m_soundtouch = soundtouch_createInstance();
  soundtouch_setSampleRate(m_soundtouch, m_sample_rate);
  soundtouch_setChannels(m_soundtouch, m_internal_channels);
  soundtouch_setSetting(m_soundtouch, SETTING_USE_QUICKSEEK, m_parameters.stretch_use_quickseek);
  soundtouch_setSetting(m_soundtouch, SETTING_USE_AA_FILTER, m_parameters.stretch_use_aa_filter);
  soundtouch_setSetting(m_soundtouch, SETTING_SEQUENCE_MS, m_parameters.stretch_sequence_length_ms);
  soundtouch_setSetting(m_soundtouch, SETTING_SEEKWINDOW_MS, m_parameters.stretch_seekwindow_ms);
  soundtouch_setSetting(m_soundtouch, SETTING_OVERLAP_MS, m_parameters.stretch_overlap_ms);

  if (mode == AudioStretchMode::Resample)
    soundtouch_setRate(m_soundtouch, m_nominal_rate);
  else
    soundtouch_setTempo(m_soundtouch, m_nominal_rate);

  if (mode == AudioStretchMode::LowLatency)
  {
    // There is no earlier state to hold on to here, so the wider engage limits decide.
    m_stretcher_engaged = OutsideRange(m_nominal_rate, 0.95f, 1.05f);
    ResetResampler();
  }

  // The first time-stretch block resets the tempo controller.
  m_stretch_trouble.store(TROUBLE_RESET_COUNT, std::memory_order_relaxed);
  m_stretch_stable_blocks = 0;
  m_stretch_inactive = false;
  m_dynamic_target = 0.0f;
  m_fill_history_index = 0;
  m_fill_history_count = 0;
  m_staging_position = 0;
}

void AudioStream::DestroyStretcher()
{
  if (!m_soundtouch)
    return;

  soundtouch_destroyInstance(m_soundtouch);
  m_soundtouch = nullptr;
}

// The last frame kept from the previous block can stay: from position 0 the first block reads only
// its own frames, then stores a new last frame.
void AudioStream::ResetResampler()
{
  m_resample_position = 0.0;
  m_resample_ratio = 1.0f;
  m_resample_integral = 0.0f;
  m_resample_error = 0.0f;
}

// The rate is stored even without a stretcher, so a later CreateStretcher starts with it. The
// resampler and the tempo controller also read it on their next block.
void AudioStream::SetNominalRate(float rate)
{
  m_nominal_rate = rate;
  if (!m_soundtouch)
    return;

  switch (m_parameters.stretch_mode)
  {
    case AudioStretchMode::Resample:
      soundtouch_setRate(m_soundtouch, rate);
      break;

    case AudioStretchMode::TimeStretch:
      // While active, the tempo controller sets the tempo every block.
      if (m_stretch_inactive)
        soundtouch_setTempo(m_soundtouch, rate);
      break;

    case AudioStretchMode::LowLatency:
    {
      // Engage outside 0.95..1.05, let go again inside 0.97..1.03.
      const bool engaged =
        m_stretcher_engaged ? OutsideRange(rate, 0.97f, 1.03f) : OutsideRange(rate, 0.95f, 1.05f);
      // The two ranges keep a rate near the limit from switching back and forth: 1.04 stays with
      // the resampler when coming from 1.0, but stays with SoundTouch when coming from 1.1. On a
      // switch both paths drop their state, so that no old audio turns up at the next switch.
      if (engaged != m_stretcher_engaged)
      {
        m_stretcher_engaged = engaged;
        ResetResampler();
        soundtouch_clear(m_soundtouch);
      }
      if (engaged)
        soundtouch_setTempo(m_soundtouch, rate);
    }
    break;

    default:
      break;
  }
}

// Takes exactly CHUNK_SIZE frames in the internal channel layout. The tempo controller runs after
// the write, so it measures a ring that already holds this block's output, and its new tempo
// applies from the next block.
void AudioStream::StretchWriteBlock(const float* block)
{
  switch (m_parameters.stretch_mode)
  {
    case AudioStretchMode::None:
      WriteFloatFrames(block, CHUNK_SIZE);
      break;

    case AudioStretchMode::Resample:
      StretchWriteSoundTouch(block);
      break;

    case AudioStretchMode::TimeStretch:
      StretchWriteSoundTouch(block);
      UpdateTempoController();
      break;

    case AudioStretchMode::LowLatency:
      if (m_stretcher_engaged)
        StretchWriteSoundTouch(block);
      else
        ResampleWriteBlock(block);
      break;

    default:
      break;
  }
}

// m_staging holds 128 frames, which limits num_frames.
void AudioStream::WriteFloatFrames(const float* frames, u32 num_frames)
{
  const u32 num_samples = num_frames * m_internal_channels;
  for (u32 i = 0; i < num_samples; i++)
    m_staging[i] = FloatToSample(frames[i]);
  PushFramesToRing(m_staging.get(), num_frames);
}

void AudioStream::StretchWriteSoundTouch(const float* block)
{
  soundtouch_putSamples(m_soundtouch, block, CHUNK_SIZE);

  unsigned int received;
  // One block in can give no frames or several batches out, depending on the tempo, so the loop
  // drains whatever is ready.
  while ((received = soundtouch_receiveSamples(m_soundtouch, m_float_block.get(), CHUNK_SIZE)) > 0)
    WriteFloatFrames(m_float_block.get(), received);
}

// Steers the tempo by how full the ring is against a moving target: a fuller ring plays faster, an
// emptier one slower. When the fill has stayed near the target, the controller goes inactive and
// the tempo is simply the nominal rate.
void AudioStream::UpdateTempoController()
{
  float base = static_cast<float>(m_base_target) * m_nominal_rate;
  const bool reset = m_stretch_trouble.load(std::memory_order_relaxed) >= TROUBLE_RESET_COUNT;
  if (reset)
  {
    VERBOSE_LOG("___ Stretcher is being reset.");
    m_stretch_inactive = false;
    m_stretch_stable_blocks = 0;
    m_dynamic_target = base;
    m_fill_history_count = 0;
  }

  // The lower limit of 1 avoids a division by zero when the target is 0.
  const float fill = static_cast<float>(GetBufferedFrames()) / std::max(m_dynamic_target, 1.0f);
  m_fill_history[m_fill_history_index] = fill;
  m_fill_history_index = (m_fill_history_index + 1) % FILL_HISTORY_SIZE;
  m_fill_history_count = std::min(m_fill_history_count + 1, FILL_HISTORY_SIZE);

  // Averages the newest 50 entries at most, walking back from the write index. That is why a reset
  // only needs to clear the count. The count is at least 1 here, as an entry was just added.
  const u32 count = std::min(m_fill_history_count, HISTORY_AVERAGE_BLOCKS);
  float sum = 0.0f;
  for (u32 i = 1; i <= count; i++)
    sum += m_fill_history[(m_fill_history_index + FILL_HISTORY_SIZE - i) % FILL_HISTORY_SIZE];
  float average = sum / static_cast<float>(count);
  if (average == 0.0f)
    average = 1.0f;
  // The square root softens the reaction near the target: a fill of 1.21 gives tempo 1.1, and 0.25
  // gives 0.5.
  if (average < 2.0f)
    average = std::sqrt(average);

  float tempo = std::clamp(average, 0.05f, 50.0f);
  // Keeps more frames in the ring at slow speed. Below 2 the fill settles at tempo² times the
  // target, so at tempo 0.25 it comes to half the base instead of a quarter.
  if (tempo < 1.0f)
    base /= std::sqrt(tempo);

  m_dynamic_target += (base / tempo - m_dynamic_target) / 100.0f;
  // Close to normal speed the target snaps to the base, so small leftovers of the 1% steps don't
  // linger.
  if (tempo >= 0.9f && tempo <= 1.1f && m_dynamic_target >= 0.9f * base && m_dynamic_target <= 1.1f * base)
    m_dynamic_target = base;

  // The tempo is still measured while inactive, because it decides when to wake. Waking takes a
  // larger deviation than going inactive allows, so the state doesn't flicker.
  if (m_stretch_inactive)
  {
    if (!OutsideRange(tempo, 0.8333333f, 1.2f))
    {
      tempo = m_nominal_rate;
    }
    else
    {
      m_stretch_inactive = false;
      m_stretch_stable_blocks = 0;
      VERBOSE_LOG("~~~ Stretcher is now active @ tempo {}.", tempo);
    }
  }
  else if (!OutsideRange(tempo, 0.9615385f, 1.04f))
  {
    // The blocks must be consecutive, as one outside the range restarts the count.
    if (++m_stretch_stable_blocks >= STABLE_BLOCKS_TO_DEACTIVATE)
    {
      m_stretch_inactive = true;
      tempo = m_nominal_rate;
      VERBOSE_LOG("=== Stretcher is now inactive.");
    }
  }
  else
  {
    m_stretch_stable_blocks = 0;
  }

  soundtouch_setTempo(m_soundtouch, tempo);
  if (m_stretch_trouble.load(std::memory_order_relaxed) >= TROUBLE_RESET_COUNT)
    m_stretch_trouble.store(0, std::memory_order_relaxed);
}

// Linear interpolation with a position that carries over between blocks. At step 1 the first block
// gives 63 frames (positions 0 to 62) and leaves position -1; each later block then gives 64,
// starting on the frame kept from before.
void AudioStream::ResampleWriteBlock(const float* block)
{
  // The exchange clears the flag as it reads it, so one request causes one reset, done here on the
  // writer's thread.
  if (m_controller_reset.exchange(false, std::memory_order_acq_rel))
    ResetResampler();

  const u32 channels = m_internal_channels;
  u32 produced = 0;
  // Each output frame needs the input frames at index and index + 1, so the position has to stay
  // below 63, the last frame of the block.
  if (m_resample_position < RESAMPLE_END)
  {
    const double step = std::clamp(static_cast<double>(m_resample_ratio) * m_nominal_rate, 0.05, 50.0);
    SampleType* out = m_staging.get();
    while (m_resample_position < RESAMPLE_END && produced < MAX_RESAMPLED_FRAMES)
    {
      // Frame -1 is the previous block's last frame.
      const s32 index = static_cast<s32>(std::floor(m_resample_position));
      const float frac = static_cast<float>(m_resample_position - index);
      const float* a = (index < 0) ? m_resample_previous.data() : &block[static_cast<u32>(index) * channels];
      const float* b = &block[static_cast<u32>(index + 1) * channels];
      for (u32 c = 0; c < channels; c++)
        *(out++) = FloatToSample((b[c] - a[c]) * frac + a[c]);

      produced++;
      m_resample_position += step;
    }
  }

  // A very slow step cannot reach the end of the block within the output limit; the next block
  // starts no further back than the previous block's last frame.
  m_resample_position = std::max(m_resample_position - static_cast<double>(CHUNK_SIZE), -1.0);
  std::copy_n(&block[(CHUNK_SIZE - 1) * channels], channels, m_resample_previous.begin());
  if (produced > 0)
    PushFramesToRing(m_staging.get(), produced);

  UpdateDriftController();
}

void AudioStream::UpdateDriftController()
{
  // A target of 0 would divide by zero below.
  const u32 target = GetTargetFrames();
  if (target == 0)
    return;

  if (m_filling.load(std::memory_order_relaxed))
  {
    // While the ring refills, its level says nothing about drift. The position is kept, unlike in
    // ResetResampler, so the output continues without a jump.
    m_resample_ratio = 1.0f;
    m_resample_integral = 0.0f;
    m_resample_error = 0.0f;
    return;
  }

  // A fuller ring raises the ratio, so fewer frames come out of each block.
  const float error = (static_cast<float>(GetBufferedFrames()) - static_cast<float>(target)) / static_cast<float>(target);
  // Smoothing hides the jumps in level caused by whole blocks and callbacks, and the dead band
  // ignores a remaining error below 1%.
  m_resample_error += (error - m_resample_error) * ERROR_SMOOTHING;
  const float e = (std::abs(m_resample_error) < DEAD_BAND) ? 0.0f : m_resample_error;

  const float integral =
    std::clamp(m_resample_integral + INTEGRAL_GAIN * e * (static_cast<float>(CHUNK_SIZE) / static_cast<float>(m_sample_rate)),
               -INTEGRAL_LIMIT, INTEGRAL_LIMIT);
  const float proportional = 1.0f + PROPORTIONAL_GAIN * e;
  // The integral is held while the ratio is already past its limit in the error's direction.
  // Otherwise it would keep growing and overshoot once the error turns.
  const bool windup = (e > 0.0f && proportional + integral > MAX_RATIO) || (e < 0.0f && proportional + integral < MIN_RATIO);
  if (!windup)
    m_resample_integral = integral;

  const float aim = std::clamp(proportional + m_resample_integral, MIN_RATIO, MAX_RATIO);
  // The slew limit keeps pitch changes gradual. With a target of 480 and a steady 528 buffered,
  // the error of 0.1 aims at about 1.002, which takes some 40 blocks to reach from 1.0.
  m_resample_ratio += std::clamp(aim - m_resample_ratio, -MAX_RATIO_SLEW, MAX_RATIO_SLEW);
}
