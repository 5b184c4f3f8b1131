/*
 * Moves stereo samples from a producer to a device callback through a ring buffer, with optional
 * channel expansion, stretching, volume and limiting on the way. BeginWrite and EndWrite gather a
 * chunk, ProcessChunk sends it through the expander or stretcher or straight to PushFramesToRing,
 * and ReadFrames takes frames out, remaps their channels and applies the volume. The two sides
 * share the ring without a lock: the writer moves m_wpos, the reader moves m_rpos, and atomics
 * carry requests between them. AllocateBuffer must run before sound is written. The rest loads,
 * saves and names the settings and picks a back end.
 */
#include "util/audio_stream.h"
#include "util/audio_backends.h"
#include "util/audio_host.h"
#include "util/surround_decoder.h"

#include "common/error.h"
#include "common/log.h"
#include "common/name_table.h"
#include "common/settings_interface.h"
#include "common/settings_reader.h"
#include "common/timer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

LOG_CHANNEL(AudioStream);

namespace {

// These three tables hold the names written to and parsed from the settings. They are indexed by
// enum value, so their order must follow the enums, and changing a string makes saved settings
// with the old one unreadable.
constexpr std::array<const char*, static_cast<size_t>(AudioBackend::Count)> s_backend_names = {"Null", "Cubeb", "SDL"};
constexpr std::array<const char*, static_cast<size_t>(AudioStretchMode::Count)> s_stretch_mode_names = {
  "None", "Resample", "TimeStretch", "LowLatency"};
constexpr std::array<const char*, static_cast<size_t>(AudioExpansionMode::Count)> s_expansion_mode_names = {
  "Disabled", "StereoLFE", "Quadraphonic", "QuadraphonicLFE", "Surround51", "Surround71"};

// Display names are kept apart from the stored ones, so they can be reworded or translated without
// touching saved settings.
constexpr std::array<const char*, static_cast<size_t>(AudioBackend::Count)> s_backend_display_names = {
  "Null (No Output)", "Cubeb", "SDL"};
constexpr std::array<const char*, static_cast<size_t>(AudioStretchMode::Count)> s_stretch_mode_display_names = {
  "Off (Noisy)", "Resampling (Pitch Shift)", "Time Stretch (Tempo Change, Best Sound)", "Low Latency (Tight Sync)"};
constexpr std::array<const char*, static_cast<size_t>(AudioExpansionMode::Count)> s_expansion_mode_display_names = {
  "Disabled (Stereo)", "Stereo with LFE", "Quadraphonic", "Quadraphonic with LFE", "5.1 Surround", "7.1 Surround"};

// Samples per frame at the two ends of the ring for one expansion mode.
struct ExpansionChannels
{
  // Width of a frame in the ring, as the expander delivers it.
  u8 internal;
  // Width of a frame handed to the device after m_frame_copy has remapped it.
  u8 output;
};
// In enum order. Quadraphonic is the uneven one: its ring frames have 5 channels and its device
// frames 4. An output count must not exceed the internal one, since AllocateBuffer sizes the
// underflow scratch by the internal count.
constexpr std::array<ExpansionChannels, static_cast<size_t>(AudioExpansionMode::Count)> s_expansion_channels = {{
  {2, 2}, {3, 3}, {5, 4}, {5, 5}, {6, 6}, {8, 8}}};

// The largest value a u16 holds, so the cast in ReadMilliseconds cannot cut anything off.
constexpr u32 MAX_MS = 65535;
// Both limits are powers of two, so clamping a rounded block size to them leaves a power of two.
constexpr u32 MIN_EXPAND_BLOCK_SIZE = 128;
constexpr u32 MAX_EXPAND_BLOCK_SIZE = 8192;
constexpr u32 MAX_EXPAND_CUTOFF = 100;

// Falls back to default_value when the reader yields no number.
u16 ReadMilliseconds(const SettingsReader& reader, const char* section, const char* key, u16 default_value,
                     s64 min, s64 max)
{
  return static_cast<u16>(
    reader.Int(section, key, true, SettingsIntRange{min, std::min<s64>(max, MAX_MS)}).value_or(default_value));
}

// Clamped into the range, as these keys have always been.
float ReadClampedFloat(const SettingsReader& reader, const char* section, const char* key, float default_value,
                       float min, float max)
{
  return reader.Float(section, key, default_value, SettingsFloatRange{min, max, true});
}

// A missing key gives the default silently; text that does not parse is also reported through
// Reject before the default is used.
template<typename E>
E ReadMode(const SettingsReader& reader, const char* section, const char* key, E default_value,
           std::optional<E> (*parse)(const char*))
{
  SmallString text;
  if (!reader.Interface().GetSmallStringValue(section, key, &text))
    return default_value;
  const std::optional<E> value = parse(text.c_str());
  if (!value.has_value())
    reader.Reject(section, key);
  return value.value_or(default_value);
}

// An index past the table gives an empty string. Returning data() as a C string relies on NUL
// termination, which the table's literals have and the translate hook promises.
const char* TranslatedName(std::span<const char* const> names, size_t index)
{
  if (index >= names.size())
    return "";
  return AudioHost::Translate("AudioStream", names[index]).data();
}

} // namespace

namespace AudioHost {

// Both hooks start out null, so the two functions below work before anything is installed.
Hooks g_installed;

std::string_view Translate(std::string_view context, std::string_view text)
{
  return g_installed.translate ? g_installed.translate(context, text) : text;
}

void ShowKeyedOSDMessage(std::string_view key, std::string_view message, float duration)
{
  if (g_installed.show_keyed_osd_message)
    g_installed.show_keyed_osd_message(key, message, duration);
  else
    INFO_LOG("OSD [{}]: {}", key, message);
}

} // namespace AudioHost

std::span<const char* const> AudioStream::GetBackendNames()
{
  return s_backend_names;
}

const char* AudioStream::GetBackendName(AudioBackend backend)
{
  return NameTable::Get(s_backend_names, backend);
}

const char* AudioStream::GetBackendDisplayName(AudioBackend backend)
{
  return TranslatedName(s_backend_display_names, static_cast<size_t>(backend));
}

const char* AudioStream::GetStretchModeDisplayName(AudioStretchMode mode)
{
  return TranslatedName(s_stretch_mode_display_names, static_cast<size_t>(mode));
}

const char* AudioStream::GetExpansionModeDisplayName(AudioExpansionMode mode)
{
  return TranslatedName(s_expansion_mode_display_names, static_cast<size_t>(mode));
}

// The mode indexes the table unchecked here and in GetOutputChannelsForMode, so it must be a real
// mode and not Count.
u32 AudioStream::GetInternalChannelsForMode(AudioExpansionMode mode)
{
  return s_expansion_channels[static_cast<size_t>(mode)].internal;
}

u32 AudioStream::GetOutputChannelsForMode(AudioExpansionMode mode)
{
  return s_expansion_channels[static_cast<size_t>(mode)].output;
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
  Load(SettingsReader(si, nullptr), section);
}

// Starts from a default-constructed object, so a key missing from the section gets its default and
// not the value held before the call.
void AudioStreamParameters::Load(const SettingsReader& reader, const char* section)
{
  *this = AudioStreamParameters();
  // Members are passed as their own defaults, which works because the reset above has just filled
  // them in.
  stretch_mode = ReadMode(reader, section, "StretchMode", stretch_mode, &AudioStream::ParseStretchMode);
  expansion_mode = ReadMode(reader, section, "ExpansionMode", expansion_mode, &AudioStream::ParseExpansionMode);
  // The pages' ranges; an output latency of 0 asks for the buffer size.
  buffer_ms = ReadMilliseconds(reader, section, "BufferMS", buffer_ms, 10, 500);
  low_latency_buffer_ms = ReadMilliseconds(reader, section, "LowLatencyBufferMS", low_latency_buffer_ms, 5, 100);
  output_latency_ms = ReadMilliseconds(reader, section, "OutputLatencyMS", output_latency_ms, 0, 500);
  output_latency_minimal = reader.Bool(section, "OutputLatencyMinimal", output_latency_minimal);
  wasapi_raw_output = reader.Bool(section, "WasapiRawOutput", wasapi_raw_output);
  stretch_sequence_length_ms =
    ReadMilliseconds(reader, section, "StretchSequenceLengthMS", stretch_sequence_length_ms, 20, 100);
  stretch_seekwindow_ms = ReadMilliseconds(reader, section, "StretchSeekWindowMS", stretch_seekwindow_ms, 10, 30);
  stretch_overlap_ms = ReadMilliseconds(reader, section, "StretchOverlapMS", stretch_overlap_ms, 5, 15);
  stretch_use_quickseek = reader.Bool(section, "StretchUseQuickSeek", stretch_use_quickseek);
  stretch_use_aa_filter = reader.Bool(section, "StretchUseAAFilter", stretch_use_aa_filter);
  expand_circular_wrap = ReadClampedFloat(reader, section, "ExpandCircularWrap", expand_circular_wrap, 0.0f, 360.0f);
  expand_shift = ReadClampedFloat(reader, section, "ExpandShift", expand_shift, -1.0f, 1.0f);
  expand_depth = ReadClampedFloat(reader, section, "ExpandDepth", expand_depth, 0.0f, 5.0f);
  expand_focus = ReadClampedFloat(reader, section, "ExpandFocus", expand_focus, -1.0f, 1.0f);
  expand_center_image = ReadClampedFloat(reader, section, "ExpandCenterImage", expand_center_image, 0.0f, 1.0f);
  expand_front_separation =
    ReadClampedFloat(reader, section, "ExpandFrontSeparation", expand_front_separation, 0.0f, 10.0f);
  expand_rear_separation =
    ReadClampedFloat(reader, section, "ExpandRearSeparation", expand_rear_separation, 0.0f, 10.0f);

  // 0 becomes the minimum; other sizes round up to a power of two.
  const s64 block_size = reader.Int(section, "ExpandBlockSize", true, {0, MAX_EXPAND_BLOCK_SIZE, true})
                           .value_or(expand_block_size);
  // For example 0 becomes 1 and is then raised to 128, 1500 becomes 2048, and 8192 stays.
  // ProcessChunk also needs the size to be a whole multiple of CHUNK_SIZE.
  expand_block_size = static_cast<u16>(std::clamp(std::bit_ceil(std::max(static_cast<u32>(block_size), 1u)),
                                                  MIN_EXPAND_BLOCK_SIZE, MAX_EXPAND_BLOCK_SIZE));

  // The limit of 100 lets both cutoffs fit in a u8.
  expand_low_cutoff = static_cast<u8>(
    reader.Int(section, "ExpandLowCutoff", true, {0, MAX_EXPAND_CUTOFF, true}).value_or(expand_low_cutoff));
  expand_high_cutoff = static_cast<u8>(
    reader.Int(section, "ExpandHighCutoff", true, {0, MAX_EXPAND_CUTOFF, true}).value_or(expand_high_cutoff));
}

// Writes the values in effect, so a block size loaded as 1500 is saved as 2048. The keys must stay
// the same as in Load.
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

namespace {

// Adds 63 and clears the low six bits: 0 stays 0, 64 stays 64 and 65 becomes 128.
constexpr u32 RoundUp64(u32 value)
{
  return (value + 63u) & ~63u;
}

// The product is formed in 64 bits, since 65535 ms with a multiplier of 16 at 48000 Hz would
// overflow 32. Dividing last keeps precision: 15 ms at 44100 Hz is 661.5, cut to 661.
u32 FramesForMilliseconds(u32 ms, u32 multiplier, u32 sample_rate)
{
  return static_cast<u32>(static_cast<u64>(multiplier) * ms * sample_rate / 1000u);
}

void CopyStereoFrames(AudioStream::SampleType* dest, const AudioStream::SampleType* src, u32 num_frames)
{
  std::memcpy(dest, src, sizeof(AudioStream::SampleType) * 2 * num_frames);
}

// Device channel k takes internal channel Map[k].
template<u32 InChannels, u8... Map>
void RemapFrames(AudioStream::SampleType* dest, const AudioStream::SampleType* src, u32 num_frames)
{
  // The pack's length is the device frame's width. With <5, 0, 1, 2, 3> the source advances by 5
  // samples and the destination by 4, so internal channel 4 is left out.
  static constexpr u8 map[] = {Map...};
  for (u32 i = 0; i < num_frames; i++)
  {
    for (u32 c = 0; c < sizeof...(Map); c++)
      dest[c] = src[map[c]];
    dest += sizeof...(Map);
    src += InChannels;
  }
}

// Peak limiter ceiling: -0.1 dBFS.
constexpr float LIMITER_CEILING = 0.9885531f;
// Low Latency tuning: the third underflow within 8 seconds of the first raises the target, and
// four equal callback sizes in a row confirm the device's period.
constexpr double UNDERFLOW_STREAK_SECONDS = 8.0;
constexpr u32 UNDERFLOW_PROMOTION_COUNT = 3;
constexpr u32 PERIOD_CONFIRMATIONS = 4;

} // namespace

// Allocates no buffers: AllocateBuffer, CreateExpander and CreateStretcher have to follow, as in
// CreateNullStream. The frame copy starts as plain stereo, so an expanded mode needs the one from
// GetFrameCopyFunction.
AudioStream::AudioStream(u32 sample_rate, const AudioStreamParameters& parameters)
  : m_sample_rate(sample_rate), m_parameters(parameters),
    m_internal_channels(static_cast<u8>(GetInternalChannelsForMode(parameters.expansion_mode))),
    m_output_channels(static_cast<u8>(GetOutputChannelsForMode(parameters.expansion_mode))),
    m_frame_copy(&CopyStereoFrames)
{
  // 50 ms release.
  m_limiter_release = std::exp(-1.0f / (static_cast<float>(sample_rate) * 0.05f));
}

AudioStream::~AudioStream()
{
  DestroyStretcher();
}

void AudioStream::SetPaused(bool paused)
{
  m_paused = paused;
}

// Runs the same set-up steps as a stream with a device. CreateExpander returns at once here
// because expansion is disabled.
std::unique_ptr<AudioStream> AudioStream::CreateNullStream(u32 sample_rate, u32 buffer_ms)
{
  AudioStreamParameters parameters;
  parameters.stretch_mode = AudioStretchMode::None;
  parameters.expansion_mode = AudioExpansionMode::Disabled;
  parameters.buffer_ms = static_cast<u16>(buffer_ms);

  std::unique_ptr<AudioStream> stream(new AudioStream(sample_rate, parameters));
  stream->AllocateBuffer();
  stream->CreateExpander();
  stream->CreateStretcher();
  return stream;
}

// Driver and device names reach only the Cubeb back end. An unknown backend value sets the error
// and returns null.
std::unique_ptr<AudioStream> AudioStream::CreateStream(AudioBackend backend, u32 sample_rate,
                                                       const AudioStreamParameters& parameters,
                                                       const char* driver_name, const char* device_name,
                                                       Error* error)
{
  switch (backend)
  {
    case AudioBackend::Null:
      // Just the buffer length is passed on, so the null stream stays unstretched stereo whatever
      // modes the parameters ask for.
      return CreateNullStream(sample_rate, parameters.buffer_ms);

    case AudioBackend::Cubeb:
      return CubebAudio::Create(sample_rate, parameters, driver_name, device_name, error);

    case AudioBackend::SDL:
      return SDLAudio::Create(sample_rate, parameters, error);

    default:
      Error::SetStringView(error, "Unknown audio backend.");
      return nullptr;
  }
}

// Back ends other than Cubeb report an empty list, here and in GetOutputDevices.
AudioStream::DriverList AudioStream::GetDriverNames(AudioBackend backend)
{
  return (backend == AudioBackend::Cubeb) ? CubebAudio::GetDriverNames() : DriverList();
}

AudioStream::DeviceList AudioStream::GetOutputDevices(AudioBackend backend, const char* driver, u32 sample_rate)
{
  return (backend == AudioBackend::Cubeb) ? CubebAudio::GetOutputDevices(driver, sample_rate) : DeviceList();
}

// Picks the copy that turns ring frames into the device's channel order. The template's input
// width and the length of its map must agree with s_expansion_channels for the same mode, or
// ReadRing's offsets would not match the copied frames.
AudioStream::FrameCopyFunction AudioStream::GetFrameCopyFunction(AudioExpansionMode mode, bool sdl_order)
{
  switch (mode)
  {
    case AudioExpansionMode::StereoLFE:
      return &RemapFrames<3, 0, 1, 2>;
    case AudioExpansionMode::Quadraphonic:
      return &RemapFrames<5, 0, 1, 2, 3>;
    case AudioExpansionMode::QuadraphonicLFE:
      return &RemapFrames<5, 0, 1, 4, 2, 3>;
    case AudioExpansionMode::Surround51:
      return &RemapFrames<6, 0, 2, 1, 5, 3, 4>;
    case AudioExpansionMode::Surround71:
      // The two orders differ in the last two pairs: SDL's device channels 4 and 5 take internal 3
      // and 4, while the other order gives them internal 5 and 6.
      return sdl_order ? &RemapFrames<8, 0, 2, 1, 7, 3, 4, 5, 6> : &RemapFrames<8, 0, 2, 1, 7, 5, 6, 3, 4>;
    case AudioExpansionMode::Disabled:
    default:
      return &CopyStereoFrames;
  }
}

// The ceiling for adaptive targets: 100 ms of frames, rounded up to 64. At 44100 Hz that is 4410,
// so 4416. Rates below 10 Hz would come to zero frames and get CHUNK_SIZE.
u32 AudioStream::GetMaxLatencyFrames() const
{
  if (static_cast<u64>(m_sample_rate) * 100 < 1000)
    return CHUNK_SIZE;
  return RoundUp64(FramesForMilliseconds(100, 1, m_sample_rate));
}

// A current target of 0 means that no adaptive one is set, so the base target applies.
u32 AudioStream::GetTargetFrames() const
{
  const u32 current = m_current_target.load(std::memory_order_relaxed);
  return (current != 0) ? current : m_base_target;
}

// Adding the size before subtracting keeps the unsigned result right after a wrap: with size 1024,
// read 1000 and write 40, the answer is 64. Equal positions mean empty. The early return also
// avoids a modulo by zero.
u32 AudioStream::GetBufferedFrames() const
{
  if (m_buffer_size == 0)
    return 0;
  const u32 rpos = m_rpos.load(std::memory_order_acquire);
  const u32 wpos = m_wpos.load(std::memory_order_acquire);
  return (wpos + m_buffer_size - rpos) % m_buffer_size;
}

// Sizes the ring and target from the stretch mode, the sample rate and, in Low Latency, the known
// device period. m_parameters must therefore be final before the call. Old contents are dropped
// and both positions return to 0.
void AudioStream::AllocateBuffer()
{
  const u32 rate = m_sample_rate;
  const AudioStretchMode mode = m_parameters.stretch_mode;
  m_current_target.store(0, std::memory_order_relaxed);

  if (mode != AudioStretchMode::LowLatency)
  {
    // Capacity is a multiple of the buffer length while the target stays at one length. With 50 ms
    // at 48000 Hz, TimeStretch gets 38400 frames and a target of 2400 rounded up to 2432.
    const u32 multiplier = (mode == AudioStretchMode::TimeStretch) ? 16 : ((mode == AudioStretchMode::Resample) ? 2 : 1);
    m_buffer_size = RoundUp64(FramesForMilliseconds(m_parameters.buffer_ms, multiplier, rate));
    m_base_target = RoundUp64(FramesForMilliseconds(m_parameters.buffer_ms, 1, rate));
    m_filling.store(false, std::memory_order_relaxed);
  }
  else
  {
    // Period confirmation starts over, but m_backend_period is kept, so a period already known
    // still shapes the new target.
    m_candidate_period = 0;
    m_candidate_count = 0;

    const u32 requested =
      std::max(RoundUp64(FramesForMilliseconds(m_parameters.low_latency_buffer_ms, 1, rate)), CHUNK_SIZE);
    // Leaves room for about one and two thirds device periods. A period of 480 gives 480 + 320 =
    // 800, rounded to 832, which beats a 10 ms request of 512 at 48000 Hz. With no known period
    // the request stands alone.
    const u32 period_floor =
      (m_backend_period != 0) ? RoundUp64(m_backend_period + (2 * m_backend_period) / 3) : requested;
    const u32 target = std::max(requested, period_floor);
    m_base_target = target;
    m_current_target.store(target, std::memory_order_relaxed);
    // Twice the latency ceiling is included so that a target later raised to that ceiling still
    // fills no more than half the ring. A target of 832 with a 50 ms buffer at 48000 Hz gives the
    // largest of 3328, 4800 and 9600.
    m_buffer_size = std::max({std::max(4 * target, 256u),
                              RoundUp64(FramesForMilliseconds(m_parameters.buffer_ms, 2, rate)),
                              2 * GetMaxLatencyFrames()});
    // Playback starts silent until the target has been gathered.
    m_filling.store(true, std::memory_order_relaxed);
    DEV_LOG("Low Latency target: requested={} ms ({} frames), backend period={} frames, initial target={} frames.",
            m_parameters.low_latency_buffer_ms, requested, m_backend_period, target);
  }

  const size_t ring_samples = static_cast<size_t>(m_buffer_size) * m_internal_channels;
  m_buffer = std::make_unique<SampleType[]>(ring_samples);
  // As large as the ring, so StretchUnderflow can store whatever was buffered.
  m_underflow_scratch = std::make_unique<SampleType[]>(ring_samples);
  m_staging = std::make_unique<SampleType[]>(BLOCK_FRAMES * m_internal_channels);
  m_float_block = std::make_unique<float[]>(BLOCK_FRAMES * m_internal_channels);
  // The expander takes stereo input, hence two samples per frame whatever the output layout.
  if (m_parameters.expansion_mode != AudioExpansionMode::Disabled)
    m_expand_input = std::make_unique<float[]>(2u * m_parameters.expand_block_size);
  m_rpos.store(0, std::memory_order_relaxed);
  m_wpos.store(0, std::memory_order_relaxed);

  DEV_LOG("Allocated buffer of {} frames for buffer of {} ms [expansion {} (block size {}), stretch {}, target size {}].",
          m_buffer_size,
          (mode == AudioStretchMode::LowLatency) ? m_parameters.low_latency_buffer_ms : m_parameters.buffer_ms,
          GetExpansionModeName(m_parameters.expansion_mode), m_parameters.expand_block_size,
          GetStretchModeName(mode), GetTargetFrames());
}

// A size of zero makes ReadFrames play silence and GetBufferedFrames return 0. Pending discard and
// controller requests are cleared too, since they refer to the ring being freed and would
// otherwise hit the next one.
void AudioStream::FreeBuffers()
{
  m_expand_input.reset();
  m_staging.reset();
  m_float_block.reset();
  m_buffer.reset();
  m_underflow_scratch.reset();
  m_buffer_size = 0;
  m_rpos.store(0, std::memory_order_relaxed);
  m_wpos.store(0, std::memory_order_relaxed);
  m_frames_to_discard.store(0, std::memory_order_relaxed);
  m_controller_reset.store(false, std::memory_order_relaxed);
}

// The block gathered for the decoder lives in m_expand_input, which AllocateBuffer provides.
void AudioStream::CreateExpander()
{
  const AudioExpansionMode mode = m_parameters.expansion_mode;
  if (mode == AudioExpansionMode::Disabled)
    return;

  // Indexed by mode. The LFE variants share a layout with their neighbours; SetLFE below makes the
  // difference.
  static constexpr std::array<SurroundDecoder::ChannelSetup, static_cast<size_t>(AudioExpansionMode::Count)> setups = {
    SurroundDecoder::ChannelSetup::Stereo,        SurroundDecoder::ChannelSetup::Stereo,
    SurroundDecoder::ChannelSetup::Quadraphonic,  SurroundDecoder::ChannelSetup::Quadraphonic,
    SurroundDecoder::ChannelSetup::Surround51,    SurroundDecoder::ChannelSetup::Surround71};

  const u32 block_size = m_parameters.expand_block_size;
  m_expander = std::make_unique<SurroundDecoder>(setups[static_cast<size_t>(mode)], block_size);
  // Turns a frequency into a position among the block's frequency bins; it reduces to block size
  // over sample rate. With 2048 frames at 48000 Hz, a cutoff of 100 Hz lands at about 4.27.
  const float bins_per_hz = static_cast<float>(block_size / 2) * 2.0f / static_cast<float>(m_sample_rate);
  m_expander->SetLFE(mode != AudioExpansionMode::Quadraphonic,
                     bins_per_hz * static_cast<float>(m_parameters.expand_low_cutoff),
                     bins_per_hz * static_cast<float>(m_parameters.expand_high_cutoff));
  m_expander->SetFieldParameters(m_parameters.expand_circular_wrap, m_parameters.expand_shift,
                                 m_parameters.expand_depth, m_parameters.expand_focus,
                                 m_parameters.expand_center_image, m_parameters.expand_front_separation,
                                 m_parameters.expand_rear_separation);
  // Null until the first block is decoded, which tells ProcessChunk that there is nothing to hand
  // on yet.
  m_expand_output = nullptr;
  m_expand_position = 0;
}

// Offers the rest of the current chunk. m_staging_position counts samples, two per frame, so it is
// halved to get frames. The caller may fill less and reports the amount through EndWrite.
void AudioStream::BeginWrite(SampleType** buffer_ptr, u32* num_frames)
{
  *buffer_ptr = m_staging.get() + m_staging_position;
  *num_frames = CHUNK_SIZE - m_staging_position / 2;
}

void AudioStream::EndWrite(u32 num_frames)
{
  // Muted: the same space is offered again and the device plays silence.
  if (m_volume.load(std::memory_order_relaxed) == 0)
    return;

  // The count is limited to the space BeginWrite offered, so too large a value cannot push the
  // position past the chunk.
  m_staging_position += 2 * std::min(num_frames, CHUNK_SIZE - m_staging_position / 2);
  if (m_staging_position < STAGING_SAMPLES_STEREO)
    return;

  // Reset first, so the next BeginWrite starts a new chunk; ProcessChunk reads the staging buffer
  // from its start regardless.
  m_staging_position = 0;
  ProcessChunk();
}

// Pushes out a chunk that is not full yet. With neither expander nor stretcher the ring accepts
// any length, so just the real frames go in. The other paths work on whole chunks, so the
// remainder is filled with silence.
void AudioStream::FlushPartialChunk()
{
  const u32 frames = m_staging_position / 2;
  if (frames == 0)
    return;
  m_staging_position = 0;
  if (!m_expander && m_parameters.stretch_mode == AudioStretchMode::None)
  {
    PushFramesToRing(m_staging.get(), frames);
    return;
  }
  std::fill(m_staging.get() + frames * 2, m_staging.get() + STAGING_SAMPLES_STEREO, SampleType{0});
  ProcessChunk();
}

// Scaled so that 32767 becomes 1.0; -32768 comes out slightly below -1.0. The destination needs
// room for a whole stereo chunk.
void AudioStream::ConvertChunkToFloat(float* dest) const
{
  constexpr float scale = 1.0f / 32767.0f;
  for (u32 i = 0; i < STAGING_SAMPLES_STEREO; i++)
    dest[i] = static_cast<float>(m_staging[i]) * scale;
}

// An expander takes precedence: its output goes through StretchWriteBlock even when the stretch
// mode is None. Without one, the mode decides between the float path and a direct copy to the
// ring.
void AudioStream::ProcessChunk()
{
  if (m_expander)
  {
    // Decoded sound lags its input by one block: the previous block's output is handed on while
    // the next block gathers.
    ConvertChunkToFloat(m_expand_input.get() + m_expand_position * 2);
    if (m_expand_output)
      StretchWriteBlock(m_expand_output + static_cast<size_t>(m_expand_position) * m_internal_channels);

    m_expand_position += CHUNK_SIZE;
    // Tested for equality, so a block size that is not a multiple of CHUNK_SIZE would be stepped
    // over and the input would run past its buffer.
    if (m_expand_position == m_parameters.expand_block_size)
    {
      m_expand_position = 0;
      // Runs after the last part of the previous output has been handed on, because
      // m_expand_output points into the expander's own buffer.
      m_expander->DecodeBlock(m_expand_input.get());
      m_expand_output = m_expander->GetOutputBuffer();
    }
  }
  else if (m_parameters.stretch_mode != AudioStretchMode::None)
  {
    ConvertChunkToFloat(m_float_block.get());
    StretchWriteBlock(m_float_block.get());
  }
  else
  {
    PushFramesToRing(m_staging.get(), CHUNK_SIZE);
  }
}

// Copies the frames in whole or not at all; on overflow the new frames are dropped in each mode.
// Loading m_rpos with acquire ensures the reader has finished with the space about to be
// overwritten.
void AudioStream::PushFramesToRing(const SampleType* frames, u32 num_frames)
{
  const u32 size = m_buffer_size;
  const u32 wpos = m_wpos.load(std::memory_order_relaxed);
  const u32 rpos = m_rpos.load(std::memory_order_acquire);
  const u32 buffered = (wpos + size - rpos) % size;
  const u32 free = size - buffered;

  // Equality counts as full, because filling the last frame would make both positions equal, which
  // means empty. With 124 frames free, 123 fit and 124 do not.
  if (num_frames >= free)
  {
    switch (m_parameters.stretch_mode)
    {
      case AudioStretchMode::LowLatency:
      {
        // Asks for at least the shortfall plus one frame and at least a chunk, but no more than is
        // buffered. Requests add up until the next callback takes them.
        const u32 drop = std::min(std::max(num_frames - free + 1, CHUNK_SIZE), buffered);
        m_frames_to_discard.fetch_add(drop, std::memory_order_acq_rel);
        ResetResampler();
        return;
      }

      case AudioStretchMode::TimeStretch:
        // The reader owns the read position: it drops the oldest frames at its next callback.
        m_stretch_trouble.fetch_add(1, std::memory_order_relaxed);
        m_frames_to_discard.fetch_add(2 * CHUNK_SIZE, std::memory_order_acq_rel);
        return;

      // None and Resample leave the buffered sound alone and lose just the new frames.
      default:
        return;
    }
  }

  const u32 channels = m_internal_channels;
  // Splits the copy at the end of the ring: with size 1024, position 1000 and 64 frames, 24 go to
  // the end, 40 to the start, and the new position is 40.
  const u32 first = std::min(num_frames, size - wpos);
  std::memcpy(&m_buffer[static_cast<size_t>(wpos) * channels], frames, sizeof(SampleType) * first * channels);
  if (first < num_frames)
  {
    std::memcpy(&m_buffer[0], frames + static_cast<size_t>(first) * channels,
                sizeof(SampleType) * (num_frames - first) * channels);
  }
  // Stored with release after the copies, so a reader that sees the new position also sees the
  // samples before it.
  m_wpos.store((wpos + num_frames) % size, std::memory_order_release);
}

// Combines decibels and percent into one factor: +6 dB at volume 50 gives about 0.998, and 0 dB at
// 100 gives exactly 1, which lets ApplyVolume return early. A volume of 0 also makes EndWrite
// discard input.
void AudioStream::SetOutputVolume(u32 volume, s32 gain_db)
{
  m_volume.store(volume, std::memory_order_relaxed);
  m_gain_db = gain_db;
  const float factor = std::pow(10.0f, static_cast<float>(gain_db) / 20.0f) * static_cast<float>(volume) / 100.0f;
  m_output_factor.store(factor, std::memory_order_relaxed);
  // The limiter gain belongs to the callback, so a reset is requested by flag. Storing it last
  // with release means a callback that sees the flag also sees the new factor.
  m_limiter_reset.store(true, std::memory_order_release);
}

// Rebuilds the ring for another mode and loses the sound buffered in it. Setting the current mode
// again changes nothing.
void AudioStream::SetStretchMode(AudioStretchMode mode)
{
  if (mode == m_parameters.stretch_mode)
    return;

  // ReadFrames uses the buffers without a lock, so playback is paused during the swap. A stream
  // that was already paused stays paused.
  const bool was_paused = m_paused;
  if (!was_paused)
    SetPaused(true);

  FreeBuffers();
  DestroyStretcher();
  // Must precede AllocateBuffer, which derives the sizes from the mode.
  m_parameters.stretch_mode = mode;
  AllocateBuffer();
  if (mode != AudioStretchMode::None)
    CreateStretcher();

  if (!was_paused)
    SetPaused(false);
}

// The device side: fills the whole request with buffered sound, stretched sound or silence. It
// applies pending discards first, then decides whether the ring is still refilling, and finishes
// with the volume.
void AudioStream::ReadFrames(SampleType* samples, u32 num_frames)
{
  m_last_callback_frames = num_frames;
  const size_t num_samples = static_cast<size_t>(num_frames) * m_output_channels;
  const u32 size = m_buffer_size;
  if (num_frames == 0)
    return;
  if (size == 0)
  {
    std::memset(samples, 0, sizeof(SampleType) * num_samples);
    return;
  }

  const bool low_latency = (m_parameters.stretch_mode == AudioStretchMode::LowLatency);
  // Done before the fill check, as a newly confirmed period may raise the target and start a
  // refill in this same callback.
  if (low_latency)
    ConfirmBackendPeriod(num_frames);

  u32 rpos = m_rpos.load(std::memory_order_relaxed);
  const u32 wpos = m_wpos.load(std::memory_order_acquire);
  u32 buffered = (wpos + size - rpos) % size;

  // The exchange takes the requests added up by the writer in one go. They are spent even if the
  // ring is empty, so they cannot eat sound that arrives later.
  if (const u32 discard = m_frames_to_discard.exchange(0, std::memory_order_acq_rel); discard != 0 && buffered != 0)
  {
    const u32 dropped = std::min(discard, buffered);
    rpos = (rpos + dropped) % size;
    buffered -= dropped;
    m_rpos.store(rpos, std::memory_order_release);
  }

  bool silent = false;
  // After an underflow, silence continues until the threshold is reached; otherwise a ring
  // hovering near empty would underflow again at once.
  if (m_filling.load(std::memory_order_relaxed))
  {
    const u32 threshold = GetFillThreshold();
    if (buffered < threshold)
    {
      silent = true;
    }
    else
    {
      m_filling.store(false, std::memory_order_relaxed);
      VERBOSE_LOG("Underrun compensation done ({} frames buffered)", threshold);
    }
  }

  if (silent)
  {
    std::memset(samples, 0, sizeof(SampleType) * num_samples);
  }
  else if (num_frames <= buffered)
  {
    ReadRing(samples, num_frames);
  }
  else
  {
    // Low Latency refills only when the ring is completely empty, so a partial shortfall costs a
    // short stretch and no silence. The other modes start a refill after either kind of shortfall.
    if (low_latency)
    {
      PromoteTargetAfterUnderflow(num_frames);
      m_controller_reset.store(true, std::memory_order_release);
      if (buffered == 0)
        m_filling.store(true, std::memory_order_relaxed);
    }
    else
    {
      if (m_parameters.stretch_mode == AudioStretchMode::TimeStretch)
        m_stretch_trouble.fetch_add(1, std::memory_order_relaxed);
      m_filling.store(true, std::memory_order_relaxed);
    }

    if (buffered > 0)
      StretchUnderflow(samples, buffered, num_frames);
    else
      std::memset(samples, 0, sizeof(SampleType) * num_samples);
  }

  ApplyVolume(samples, num_frames);
}

// Counts equal callback sizes in a row; a different size restarts at one, so 480, 480, 512 leaves
// a count of 1 for 512. Once four agree, the size replaces the earlier period or hint.
void AudioStream::ConfirmBackendPeriod(u32 num_frames)
{
  if (num_frames == m_candidate_period)
  {
    m_candidate_count = std::min(m_candidate_count + 1, PERIOD_CONFIRMATIONS);
  }
  else
  {
    m_candidate_period = num_frames;
    m_candidate_count = 1;
  }

  if (m_candidate_count < PERIOD_CONFIRMATIONS || num_frames == m_backend_period)
    return;

  DEV_LOG("Low Latency confirmed backend callback period: {} frames (previous hint={} frames).", num_frames,
          m_backend_period);
  m_backend_period = num_frames;

  // The same five-thirds margin as in AllocateBuffer, capped at the latency ceiling: 512 gives
  // 853, rounded to 896. The target is only raised here, so a smaller period leaves it as it is.
  const u32 floor = std::min(RoundUp64(num_frames + (2 * num_frames) / 3), GetMaxLatencyFrames());
  const u32 target = GetTargetFrames();
  if (floor > target)
  {
    m_current_target.store(floor, std::memory_order_relaxed);
    // Pauses output until the higher target has been gathered.
    m_filling.store(true, std::memory_order_relaxed);
    m_controller_reset.store(true, std::memory_order_release);
    DEV_LOG("Low Latency backend floor increased target from {} to {} frames (confirmed callback={} frames).", target,
            floor, num_frames);
  }
}

// Raises the target when underflows cluster. Underflows at 0, 3 and 6 seconds promote it; at 0, 5
// and 9 seconds the third lies outside the window and starts a new streak with a count of 1.
void AudioStream::PromoteTargetAfterUnderflow(u32 num_frames)
{
  const u64 now = Timer::GetCurrentValue();
  if (m_underflow_streak_count == 0 ||
      Timer::ConvertValueToSeconds(now - m_underflow_streak_start) > UNDERFLOW_STREAK_SECONDS)
  {
    m_underflow_streak_start = now;
    m_underflow_streak_count = 1;
    return;
  }

  if (++m_underflow_streak_count < UNDERFLOW_PROMOTION_COUNT)
    return;

  const u32 period = (m_backend_period != 0) ? m_backend_period : num_frames;
  const u32 target = GetTargetFrames();
  // Adds one device period: a target of 512 with a period of 480 gives 992, rounded to 1024. At
  // the ceiling the candidate no longer exceeds the target, which then stays put.
  const u32 candidate = std::min(RoundUp64(period + target), GetMaxLatencyFrames());
  if (candidate > target)
  {
    m_current_target.store(candidate, std::memory_order_relaxed);
    m_promotion_count++;
    DEV_LOG("Low Latency adaptive promotion #{}: target {} -> {} frames.", m_promotion_count, target, candidate);
  }
  m_underflow_streak_start = now;
  // Zero makes the next underflow open a fresh window, so another promotion needs three more.
  m_underflow_streak_count = 0;
}

// Frames needed to end a refill. For 50 ms at 48000 Hz, TimeStretch has a ring of 38400, so 96
// becomes 128; Resample has 4800, so 150 becomes 192.
u32 AudioStream::GetFillThreshold() const
{
  switch (m_parameters.stretch_mode)
  {
    case AudioStretchMode::LowLatency:
      return RoundUp64(GetTargetFrames());
    case AudioStretchMode::TimeStretch:
      return RoundUp64(m_buffer_size / 400);
    default:
      return RoundUp64(m_buffer_size / 32);
  }
}

// The caller must make sure that num_frames are buffered. The copy splits at the ring's end, with
// source offsets in internal channels and destination offsets in output channels. The position is
// stored last, because that frees the space for the writer.
void AudioStream::ReadRing(SampleType* dest, u32 num_frames)
{
  const u32 size = m_buffer_size;
  const u32 rpos = m_rpos.load(std::memory_order_relaxed);
  const u32 first = std::min(num_frames, size - rpos);
  m_frame_copy(dest, &m_buffer[static_cast<size_t>(rpos) * m_internal_channels], first);
  if (first < num_frames)
    m_frame_copy(dest + static_cast<size_t>(first) * m_output_channels, &m_buffer[0], num_frames - first);
  m_rpos.store((rpos + num_frames) % size, std::memory_order_release);
}

// Spreads too few frames over the whole request by repeating some, without interpolation. Needs 0
// < buffered < num_frames.
void AudioStream::StretchUnderflow(SampleType* samples, u32 buffered, u32 num_frames)
{
  // The copy goes to a buffer allocated with the ring: a device may ask for far more frames than
  // the audio thread's stack holds.
  const u32 channels = m_output_channels;
  ReadRing(samples, buffered);
  std::memcpy(m_underflow_scratch.get(), samples, sizeof(SampleType) * buffered * channels);

  // A 16.16 fixed-point step: 300 frames for 480 gives 0.625, or 40960. The last output frame,
  // 479, reads source frame 299, still inside the copy. The 64-bit position cannot overflow on
  // long requests.
  const u64 step = static_cast<u32>(static_cast<float>(buffered) / static_cast<float>(num_frames) * 65536.0f);
  u64 position = 0;
  for (u32 i = 0; i < num_frames; i++, position += step)
  {
    const SampleType* src = &m_underflow_scratch[static_cast<size_t>(position >> 16) * channels];
    std::memcpy(samples + static_cast<size_t>(i) * channels, src, sizeof(SampleType) * channels);
  }

  VERBOSE_LOG("Audio buffer underflow, resampled {} frames to {}", buffered, num_frames);
}

// Scales by the output factor and, when that boosts, limits peaks. The gain carries over between
// callbacks, so a release continues smoothly across them.
void AudioStream::ApplyVolume(SampleType* samples, u32 num_frames)
{
  if (m_limiter_reset.exchange(false, std::memory_order_acquire))
    m_limiter_gain = 1.0f;

  const float factor = m_output_factor.load(std::memory_order_relaxed);
  float gain = m_limiter_gain;
  if (factor == 1.0f && gain == 1.0f)
    return;

  const u32 channels = m_output_channels;
  // Share of the remaining distance to 1.0 recovered per frame: about 0.0004 at 48000 Hz, so the
  // distance shrinks to 37% in 50 ms.
  const float release = 1.0f - m_limiter_release;
  for (u32 i = 0; i < num_frames; i++, samples += channels)
  {
    if (factor > 1.0f)
    {
      // One peak for the whole frame gives its channels the same gain and keeps their balance.
      // Widening to s32 first lets -32768 be negated.
      s32 peak = 0;
      for (u32 c = 0; c < channels; c++)
        peak = std::max(peak, std::abs(static_cast<s32>(samples[c])));
      const float level = static_cast<float>(peak) / 32768.0f * factor;
      const float aim = (level > LIMITER_CEILING) ? (LIMITER_CEILING / level) : 1.0f;
      // Falls at once but recovers gradually. A full-scale peak with factor 2 has a level near 2,
      // so the gain drops to about 0.494 and the peak comes out at the ceiling.
      gain = (aim < gain) ? aim : (gain + (1.0f - gain) * release);
    }
    else
    {
      // A factor of 1 or less needs no limiting, so an earlier reduction just fades out.
      gain = (gain > 1.0f) ? 1.0f : (gain + (1.0f - gain) * release);
    }

    const float scale = gain * factor;
    // The clamp precedes the cast because converting a float outside the sample type's range is
    // undefined.
    for (u32 c = 0; c < channels; c++)
      samples[c] = static_cast<SampleType>(std::clamp(static_cast<float>(samples[c]) * scale, -32768.0f, 32767.0f));
  }
  m_limiter_gain = gain;
}
