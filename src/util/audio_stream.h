// Audio output settings: back ends, stretch and expansion modes and the stream
// parameter record kept in the "Audio" section of the settings.
#pragma once

#include "common/types.h"

#include <optional>
#include <span>

class SettingsInterface;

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

  void Load(const SettingsInterface& si, const char* section);
  void Save(SettingsInterface& si, const char* section) const;

  bool operator==(const AudioStreamParameters&) const = default;
};

// The output stream itself is not built yet; these are the stored names of its
// modes, matched exactly (case-sensitive) when read back.
class AudioStream
{
public:
  // Storage names of the back ends, indexed by AudioBackend.
  static std::span<const char* const> GetBackendNames();
  static const char* GetBackendName(AudioBackend backend);
  static std::optional<AudioBackend> ParseBackendName(const char* name);
  static const char* GetStretchModeName(AudioStretchMode mode);
  static std::optional<AudioStretchMode> ParseStretchMode(const char* name);
  static const char* GetExpansionModeName(AudioExpansionMode mode);
  static std::optional<AudioExpansionMode> ParseExpansionMode(const char* name);
};
