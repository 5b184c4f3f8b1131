// Audio output settings: back ends, stretch and expansion modes and the stream
// parameter record kept in the "Audio" section of the settings.
#pragma once

#include "common/types.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class Error;
class SettingsInterface;
class SettingsReader;
class SurroundDecoder;

enum class AudioBackend : u8
{
  Null,
  Cubeb,
  SDL,
  Count
};

enum class AudioStretchMode : u8
{
  None,
  Resample,
  TimeStretch,
  LowLatency,
  Count
};

enum class AudioExpansionMode : u8
{
  Disabled,
  StereoLFE,
  Quadraphonic,
  QuadraphonicLFE,
  Surround51,
  Surround71,
  Count
};

struct AudioStreamParameters
{
  AudioStretchMode stretch_mode = AudioStretchMode::LowLatency;
  AudioExpansionMode expansion_mode = AudioExpansionMode::Disabled;
  u16 buffer_ms = 50;
  u16 low_latency_buffer_ms = 10;
  u16 output_latency_ms = 20;
  bool output_latency_minimal = false;
  bool wasapi_raw_output = false;
  u16 stretch_sequence_length_ms = 30;
  u16 stretch_seekwindow_ms = 20;
  u16 stretch_overlap_ms = 10;
  bool stretch_use_quickseek = false;
  bool stretch_use_aa_filter = false;
  float expand_circular_wrap = 90.0f;
  float expand_shift = 0.0f;
  float expand_depth = 1.0f;
  float expand_focus = 0.0f;
  float expand_center_image = 1.0f;
  float expand_front_separation = 1.0f;
  float expand_rear_separation = 1.0f;
  u16 expand_block_size = 2048;
  u8 expand_low_cutoff = 40;
  u8 expand_high_cutoff = 90;

  // Values outside their key's range or not understood take the key's default; `reader` notes them.
  void Load(const SettingsReader& reader, const char* section);
  void Load(const SettingsInterface& si, const char* section);
  void Save(SettingsInterface& si, const char* section) const;

  bool operator==(const AudioStreamParameters&) const = default;
};

// Carries the machine's sound from the emulation thread to a host audio device.
//
// The writer (emulation thread) fills 64-frame stereo chunks through BeginWrite/EndWrite; each
// chunk goes through surround expansion and stretching into a ring of frames. The device's own
// thread pulls from the ring with ReadFrames, which never locks or allocates. The ring is
// single-producer, single-consumer: the writer owns the write position, the reader the read
// position; the writer asks the reader to drop frames through a counter.
//
// The base class is the "Null" back end: a stream without a device, read by nobody.
class AudioStream
{
public:
  using SampleType = s16;
  using FrameCopyFunction = void (*)(SampleType* dest, const SampleType* src, u32 num_frames);

  static constexpr u32 CHUNK_SIZE = 64;
  static constexpr u32 MAX_CHANNELS = 8;
  static constexpr u32 FILL_HISTORY_SIZE = 256;

  struct DeviceInfo
  {
    std::string name; // empty for the default device
    std::string display_name;
    u32 minimum_latency_frames = 0; // 0 when unknown
  };

  using DriverList = std::vector<std::pair<std::string, std::string>>;
  using DeviceList = std::vector<DeviceInfo>;

  virtual ~AudioStream();

  // Back ends also stop or start their device.
  virtual void SetPaused(bool paused);

  static std::unique_ptr<AudioStream> CreateStream(AudioBackend backend, u32 sample_rate,
                                                   const AudioStreamParameters& parameters, const char* driver_name,
                                                   const char* device_name, Error* error);
  static DriverList GetDriverNames(AudioBackend backend);
  static DeviceList GetOutputDevices(AudioBackend backend, const char* driver, u32 sample_rate);

  // Storage names of the back ends, indexed by AudioBackend.
  static std::span<const char* const> GetBackendNames();
  static const char* GetBackendName(AudioBackend backend);
  static const char* GetBackendDisplayName(AudioBackend backend);
  static std::optional<AudioBackend> ParseBackendName(const char* name);
  static const char* GetStretchModeName(AudioStretchMode mode);
  static const char* GetStretchModeDisplayName(AudioStretchMode mode);
  static std::optional<AudioStretchMode> ParseStretchMode(const char* name);
  static const char* GetExpansionModeName(AudioExpansionMode mode);
  static const char* GetExpansionModeDisplayName(AudioExpansionMode mode);
  static std::optional<AudioExpansionMode> ParseExpansionMode(const char* name);

  static u32 GetInternalChannelsForMode(AudioExpansionMode mode);
  static u32 GetOutputChannelsForMode(AudioExpansionMode mode);

  u32 GetSampleRate() const { return m_sample_rate; }
  const AudioStreamParameters& GetParameters() const { return m_parameters; }
  u32 GetInternalChannels() const { return m_internal_channels; }
  u32 GetOutputChannels() const { return m_output_channels; }
  u32 GetBufferSize() const { return m_buffer_size; }
  u32 GetBufferedFrames() const;
  bool IsPaused() const { return m_paused; }
  bool IsFilling() const { return m_filling.load(std::memory_order_relaxed); }
  u32 GetOutputVolume() const { return m_volume.load(std::memory_order_relaxed); }
  float GetNominalRate() const { return m_nominal_rate; }

  // Low-latency buffering: the target the ring is kept at, the device's confirmed callback
  // size and how often underflows raised the target.
  u32 GetTargetFrames() const;
  u32 GetBackendPeriod() const { return m_backend_period; }
  u32 GetPromotionCount() const { return m_promotion_count; }

  // Drift correction and tempo control, for the on-screen statistics.
  float GetResampleRatio() const { return m_resample_ratio; }
  bool IsStretcherEngaged() const { return m_stretcher_engaged; }
  bool IsStretcherInactive() const { return m_stretch_inactive; }

  // Writer side (emulation thread).
  void BeginWrite(SampleType** buffer_ptr, u32* num_frames);
  void EndWrite(u32 num_frames);
  // Hands on a chunk that is not full yet, at the end of the output. Stretching and surround
  // expansion take whole chunks: there the chunk's rest is silence.
  void FlushPartialChunk();

  void SetOutputVolume(u32 volume, s32 gain_db = 0);
  void SetNominalRate(float rate);
  void SetStretchMode(AudioStretchMode mode);

  // Reader side (the device's audio thread): fills num_frames frames of the output layout.
  void ReadFrames(SampleType* samples, u32 num_frames);

protected:
  AudioStream(u32 sample_rate, const AudioStreamParameters& parameters);

  // The copy function that turns internal frames into the device's channel order; the SDL
  // order differs from cubeb's for 7.1.
  static FrameCopyFunction GetFrameCopyFunction(AudioExpansionMode mode, bool sdl_order);
  void SetFrameCopyFunction(FrameCopyFunction func) { m_frame_copy = func; }
  void SetBackendPeriodHint(u32 frames) { m_backend_period = frames; }

  void AllocateBuffer();
  void CreateExpander();
  void CreateStretcher();

  bool m_paused = false;

private:
  static constexpr u32 STAGING_SAMPLES_STEREO = CHUNK_SIZE * 2;
  static constexpr u32 BLOCK_FRAMES = CHUNK_SIZE * 2; // float block and staging chunk hold 128 frames

  static std::unique_ptr<AudioStream> CreateNullStream(u32 sample_rate, u32 buffer_ms);

  u32 GetMaxLatencyFrames() const;
  void FreeBuffers();
  void DestroyStretcher();

  void ConvertChunkToFloat(float* dest) const;
  void PushFramesToRing(const SampleType* frames, u32 num_frames);
  void ProcessChunk();

  // Stretching and drift correction.
  void StretchWriteBlock(const float* block);
  void WriteFloatFrames(const float* frames, u32 num_frames);
  void StretchWriteSoundTouch(const float* block);
  void UpdateTempoController();
  void ResampleWriteBlock(const float* block);
  void UpdateDriftController();
  void ResetResampler();

  // Reader helpers.
  void ConfirmBackendPeriod(u32 num_frames);
  void PromoteTargetAfterUnderflow(u32 num_frames);
  u32 GetFillThreshold() const;
  void ReadRing(SampleType* dest, u32 num_frames);
  void StretchUnderflow(SampleType* samples, u32 buffered, u32 num_frames);
  void ApplyVolume(SampleType* samples, u32 num_frames);

  u32 m_sample_rate = 0;
  std::atomic<u32> m_volume{100};
  s32 m_gain_db = 0;
  std::atomic<float> m_output_factor{1.0f};
  std::atomic<bool> m_limiter_reset{false};
  float m_limiter_gain = 1.0f;
  float m_limiter_release = 0.0f;

  AudioStreamParameters m_parameters;
  u8 m_internal_channels = 2;
  u8 m_output_channels = 2;

  bool m_stretch_inactive = false;
  std::atomic<bool> m_filling{false};

  // The ring.
  u32 m_buffer_size = 0;
  std::unique_ptr<SampleType[]> m_buffer;
  std::unique_ptr<SampleType[]> m_underflow_scratch;
  FrameCopyFunction m_frame_copy;
  std::atomic<u32> m_rpos{0};
  std::atomic<u32> m_wpos{0};

  // Low-latency tracking.
  u32 m_backend_period = 0;
  u32 m_last_callback_frames = 0;
  u32 m_candidate_period = 0;
  u32 m_candidate_count = 0;
  std::atomic<u32> m_current_target{0};
  std::atomic<u32> m_frames_to_discard{0};
  std::atomic<bool> m_controller_reset{false};
  u32 m_promotion_count = 0;
  u64 m_underflow_streak_start = 0;
  u32 m_underflow_streak_count = 0;

  void* m_soundtouch = nullptr;

  u32 m_base_target = 0;
  std::atomic<u32> m_stretch_trouble{5};
  u32 m_stretch_stable_blocks = 0;
  float m_nominal_rate = 1.0f;
  float m_dynamic_target = 0.0f;
  u32 m_fill_history_index = 0;
  u32 m_fill_history_count = 0;

  u32 m_staging_position = 0;

  double m_resample_position = 0.0;
  float m_resample_ratio = 1.0f;
  float m_resample_integral = 0.0f;
  float m_resample_error = 0.0f;
  bool m_stretcher_engaged = false;
  std::array<float, MAX_CHANNELS> m_resample_previous{};

  std::array<float, FILL_HISTORY_SIZE> m_fill_history{};

  std::unique_ptr<SampleType[]> m_staging;
  std::unique_ptr<float[]> m_float_block;
  std::unique_ptr<SurroundDecoder> m_expander;
  std::unique_ptr<float[]> m_expand_input;
  const float* m_expand_output = nullptr;
  u32 m_expand_position = 0;
};
