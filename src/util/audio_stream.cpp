#include "util/audio_stream.h"

#include "common/name_table.h"
#include "common/settings_interface.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

constexpr std::array<const char*, static_cast<size_t>(AudioBackend::Count)> s_backend_names = {"Null", "Cubeb", "SDL"};
constexpr std::array<const char*, static_cast<size_t>(AudioStretchMode::Count)> s_stretch_mode_names = {
  "None", "Resample", "TimeStretch", "LowLatency"};
constexpr std::array<const char*, static_cast<size_t>(AudioExpansionMode::Count)> s_expansion_mode_names = {
  "Disabled", "StereoLFE", "Quadraphonic", "QuadraphonicLFE", "Surround51", "Surround71"};

constexpr u32 MAX_MS = 65535;
constexpr u32 MIN_EXPAND_BLOCK_SIZE = 128;
constexpr u32 MAX_EXPAND_BLOCK_SIZE = 8192;
constexpr u32 MAX_EXPAND_CUTOFF = 100;

u16 ReadMilliseconds(const SettingsInterface& si, const char* section, const char* key, u16 default_value)
{
  return static_cast<u16>(std::min(si.GetUIntValue(section, key, default_value), MAX_MS));
}

float ReadClampedFloat(const SettingsInterface& si, const char* section, const char* key, float default_value,
                       float min, float max)
{
  return std::clamp(si.GetFloatValue(section, key, default_value), min, max);
}

} // namespace

std::span<const char* const> AudioStream::GetBackendNames()
{
  return s_backend_names;
}

const char* AudioStream::GetBackendName(AudioBackend backend)
{
  return NameTable::Get(s_backend_names, backend);
}

std::optional<AudioBackend> AudioStream::ParseBackendName(const char* name)
{
  return NameTable::Parse<AudioBackend>(s_backend_names, name, NameTable::Match::Exact);
}

const char* AudioStream::GetStretchModeName(AudioStretchMode mode)
{
  return NameTable::GetOrEmpty(s_stretch_mode_names, mode);
}

std::optional<AudioStretchMode> AudioStream::ParseStretchMode(const char* name)
{
  return NameTable::Parse<AudioStretchMode>(s_stretch_mode_names, name, NameTable::Match::Exact);
}

const char* AudioStream::GetExpansionModeName(AudioExpansionMode mode)
{
  return NameTable::GetOrEmpty(s_expansion_mode_names, mode);
}

std::optional<AudioExpansionMode> AudioStream::ParseExpansionMode(const char* name)
{
  return NameTable::Parse<AudioExpansionMode>(s_expansion_mode_names, name, NameTable::Match::Exact);
}

void AudioStreamParameters::Load(const SettingsInterface& si, const char* section)
{
  *this = AudioStreamParameters();
  stretch_mode = AudioStream::ParseStretchMode(si.GetSmallStringValue(section, "StretchMode", "").c_str())
                   .value_or(AudioStretchMode::LowLatency);
  expansion_mode = AudioStream::ParseExpansionMode(si.GetSmallStringValue(section, "ExpansionMode", "").c_str())
                     .value_or(AudioExpansionMode::Disabled);
  buffer_ms = ReadMilliseconds(si, section, "BufferMS", buffer_ms);
  low_latency_buffer_ms = ReadMilliseconds(si, section, "LowLatencyBufferMS", low_latency_buffer_ms);
  output_latency_ms = ReadMilliseconds(si, section, "OutputLatencyMS", output_latency_ms);
  output_latency_minimal = si.GetBoolValue(section, "OutputLatencyMinimal", output_latency_minimal);
  wasapi_raw_output = si.GetBoolValue(section, "WasapiRawOutput", wasapi_raw_output);
  stretch_sequence_length_ms = ReadMilliseconds(si, section, "StretchSequenceLengthMS", stretch_sequence_length_ms);
  stretch_seekwindow_ms = ReadMilliseconds(si, section, "StretchSeekWindowMS", stretch_seekwindow_ms);
  stretch_overlap_ms = ReadMilliseconds(si, section, "StretchOverlapMS", stretch_overlap_ms);
  stretch_use_quickseek = si.GetBoolValue(section, "StretchUseQuickSeek", stretch_use_quickseek);
  stretch_use_aa_filter = si.GetBoolValue(section, "StretchUseAAFilter", stretch_use_aa_filter);
  expand_circular_wrap = ReadClampedFloat(si, section, "ExpandCircularWrap", expand_circular_wrap, 0.0f, 360.0f);
  expand_shift = ReadClampedFloat(si, section, "ExpandShift", expand_shift, -1.0f, 1.0f);
  expand_depth = ReadClampedFloat(si, section, "ExpandDepth", expand_depth, 0.0f, 5.0f);
  expand_focus = ReadClampedFloat(si, section, "ExpandFocus", expand_focus, -1.0f, 1.0f);
  expand_center_image = ReadClampedFloat(si, section, "ExpandCenterImage", expand_center_image, 0.0f, 1.0f);
  expand_front_separation =
    ReadClampedFloat(si, section, "ExpandFrontSeparation", expand_front_separation, 0.0f, 10.0f);
  expand_rear_separation = ReadClampedFloat(si, section, "ExpandRearSeparation", expand_rear_separation, 0.0f, 10.0f);

  // 0 becomes the minimum; other sizes round up to a power of two.
  const u32 block_size = std::min(si.GetUIntValue(section, "ExpandBlockSize", expand_block_size),
                                  MAX_EXPAND_BLOCK_SIZE);
  expand_block_size = static_cast<u16>(
    std::clamp(std::bit_ceil(std::max(block_size, 1u)), MIN_EXPAND_BLOCK_SIZE, MAX_EXPAND_BLOCK_SIZE));

  expand_low_cutoff =
    static_cast<u8>(std::min(si.GetUIntValue(section, "ExpandLowCutoff", expand_low_cutoff), MAX_EXPAND_CUTOFF));
  expand_high_cutoff =
    static_cast<u8>(std::min(si.GetUIntValue(section, "ExpandHighCutoff", expand_high_cutoff), MAX_EXPAND_CUTOFF));
}

void AudioStreamParameters::Save(SettingsInterface& si, const char* section) const
{
  si.SetStringValue(section, "StretchMode", AudioStream::GetStretchModeName(stretch_mode));
  si.SetStringValue(section, "ExpansionMode", AudioStream::GetExpansionModeName(expansion_mode));
  si.SetUIntValue(section, "BufferMS", buffer_ms);
  si.SetUIntValue(section, "LowLatencyBufferMS", low_latency_buffer_ms);
  si.SetUIntValue(section, "OutputLatencyMS", output_latency_ms);
  si.SetBoolValue(section, "OutputLatencyMinimal", output_latency_minimal);
  si.SetBoolValue(section, "WasapiRawOutput", wasapi_raw_output);
  si.SetUIntValue(section, "StretchSequenceLengthMS", stretch_sequence_length_ms);
  si.SetUIntValue(section, "StretchSeekWindowMS", stretch_seekwindow_ms);
  si.SetUIntValue(section, "StretchOverlapMS", stretch_overlap_ms);
  si.SetBoolValue(section, "StretchUseQuickSeek", stretch_use_quickseek);
  si.SetBoolValue(section, "StretchUseAAFilter", stretch_use_aa_filter);
  si.SetUIntValue(section, "ExpandBlockSize", expand_block_size);
  si.SetFloatValue(section, "ExpandCircularWrap", expand_circular_wrap);
  si.SetFloatValue(section, "ExpandShift", expand_shift);
  si.SetFloatValue(section, "ExpandDepth", expand_depth);
  si.SetFloatValue(section, "ExpandFocus", expand_focus);
  si.SetFloatValue(section, "ExpandCenterImage", expand_center_image);
  si.SetFloatValue(section, "ExpandFrontSeparation", expand_front_separation);
  si.SetFloatValue(section, "ExpandRearSeparation", expand_rear_separation);
  si.SetUIntValue(section, "ExpandLowCutoff", expand_low_cutoff);
  si.SetUIntValue(section, "ExpandHighCutoff", expand_high_cutoff);
}
