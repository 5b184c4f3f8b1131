// Audio output through cubeb (PulseAudio, ALSA, JACK or sndio).
#include "util/audio_backends.h"
#include "util/audio_host.h"

#include "common/dynamic_library.h"
#include "common/error.h"
#include "common/log.h"

#include <cubeb/cubeb.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Plays audio through a cubeb library loaded at run time and lists its drivers and output devices.
// CubebAudio::Create loads the library, which fills the function table s_cubeb, and then has the
// stream's Initialize open a context, choose device and latency, allocate buffers and start
// playback. From then on cubeb pulls frames through DataCallback. Calls through the table are
// valid only after a successful load, so both Create and GetOutputDevices load first. The log
// callback is shared state: Initialize installs it, while stream teardown and device listing
// switch it off again.
LOG_CHANNEL(CubebAudioStream);

namespace {

// cubeb is loaded when an output stream or the device list first needs it, so the program starts
// without it; only the header's types are used at build time.
#define CUBEB_FUNCTIONS(X)                                                                                          \
  X(cubeb_destroy)                                                                                                  \
  X(cubeb_device_collection_destroy)                                                                                \
  X(cubeb_enumerate_devices)                                                                                        \
  X(cubeb_get_min_latency)                                                                                          \
  X(cubeb_init)                                                                                                     \
  X(cubeb_set_log_callback)                                                                                         \
  X(cubeb_stream_destroy)                                                                                           \
  X(cubeb_stream_init)                                                                                              \
  X(cubeb_stream_start)                                                                                             \
  X(cubeb_stream_stop)

// One pointer per entry of CUBEB_FUNCTIONS. The same list drives the look-ups in ResolveCubeb, so
// a function added there is both declared and resolved.
struct CubebFunctions
{
  CUBEB_FUNCTIONS(DYNAMIC_LIBRARY_POINTER)
};

CubebFunctions s_cubeb;

bool ResolveCubeb(const DynamicLibrary& library, Error* error)
{
  // The look-up macro is given just the function's name and takes whatever else it needs from this
  // scope, so keep the local names as they are.
  CubebFunctions& table = s_cubeb;
  CUBEB_FUNCTIONS(DYNAMIC_LIBRARY_LOOK_UP)
  return true;
}

// Must stay above s_cubeb_library: objects in one source file are initialized in order of
// definition, and that constructor takes this array.
const std::string s_cubeb_filenames[] = {"libcubeb.so.0", "libcubeb.so"};
OnDemandLibrary s_cubeb_library("cubeb", s_cubeb_filenames, &ResolveCubeb);

constexpr const char* CONTEXT_NAME = "Vorlax";

// cubeb of this vintage cannot list its back ends; these are the ones Debian builds in.
constexpr std::array<const char*, 4> s_cubeb_drivers = {"pulse", "alsa", "jack", "sndio"};

// Channel bits per expansion mode: FL 0x1, FR 0x2, FC 0x4, LFE 0x8, BL 0x10, BR 0x20, SL 0x200, SR 0x400.
constexpr std::array<u32, static_cast<size_t>(AudioExpansionMode::Count)> s_layouts = {0x3,  0xB,  0x33,
                                                                                      0x3B, 0x3F, 0x63F};

// File-wide because cubeb holds one log callback for the process, not one per stream.
bool s_log_callback_installed = false;

// Rounds up to a multiple of 64 and leaves exact multiples alone: 2205 becomes 2240, 2240 stays, 0
// stays 0.
u32 RoundUp64(u32 value)
{
  return (value + 63u) & ~63u;
}

u32 FramesForMilliseconds(u32 ms, u32 sample_rate)
{
  // Multiplied in 64 bits, since at 48000 Hz a 32-bit product would wrap from about 89 seconds.
  // The division rounds down: 50 ms at 44100 Hz is 2205 frames.
  return static_cast<u32>(static_cast<u64>(ms) * sample_rate / 1000u);
}

// Rounds down, so 2240 frames at 44100 Hz give 50 ms. The rate must not be zero.
u32 FramesToMilliseconds(u32 frames, u32 sample_rate)
{
  return static_cast<u32>(static_cast<u64>(frames) * 1000u / sample_rate);
}

// A device's lowest latency, at the stream's rate.
u32 RescaleLatency(u32 latency_lo, u32 default_rate, u32 sample_rate)
{
  // A rate of 0 gives nothing to scale by and would divide by zero below, so the latency is passed
  // through unchanged.
  if (default_rate == 0 || default_rate == sample_rate)
    return latency_lo;
  // Adding default_rate - 1 rounds up, so the result never falls below the device's minimum: 512
  // frames at 48000 Hz are 470.4 at 44100 Hz and become 471.
  return static_cast<u32>((static_cast<u64>(latency_lo) * sample_rate + default_rate - 1) / default_rate);
}

// cubeb passes printf-style arguments, so the text is formatted here first and handed to the
// logger as an argument, where braces in it are not read as format fields. Messages longer than
// 511 characters are cut.
void LogCallback(const char* fmt, ...)
{
  char buffer[512];
  std::va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buffer, sizeof(buffer), fmt, ap);
  va_end(ap);
  DEV_LOG("{}", buffer);
}

void DisableLogging()
{
  s_cubeb.cubeb_set_log_callback(CUBEB_LOG_DISABLED, nullptr);
  // Cleared so that the next Initialize installs the callback again.
  s_log_callback_installed = false;
}

// Owns one cubeb context and one stream inside it. Initialize may stop halfway; the destructor
// then releases whichever of the two was created.
class CubebAudioStream final : public AudioStream
{
public:
  CubebAudioStream(u32 sample_rate, const AudioStreamParameters& parameters) : AudioStream(sample_rate, parameters) {}
  ~CubebAudioStream() override;

  bool Initialize(const char* driver_name, const char* device_name, Error* error);
  void SetPaused(bool paused) override;

private:
  static long DataCallback(cubeb_stream* stream, void* user_ptr, const void* input_buffer, void* output_buffer,
                           long nframes);
  static void StateCallback(cubeb_stream* stream, void* user_ptr, cubeb_state state);

  cubeb* m_context = nullptr;
  cubeb_stream* m_stream = nullptr;
};

CubebAudioStream::~CubebAudioStream()
{
  // Stopped first, so that no callback runs into freed memory.
  if (m_stream)
  {
    s_cubeb.cubeb_stream_stop(m_stream);
    // The stream belongs to the context, so it has to go before cubeb_destroy().
    s_cubeb.cubeb_stream_destroy(m_stream);
  }
  if (m_context)
  {
    s_cubeb.cubeb_destroy(m_context);
    // Done after the context is destroyed, so messages from the teardown can still be logged.
    DisableLogging();
  }
}

// Called by cubeb, usually on its own audio thread; user_ptr is the `this` given to
// cubeb_stream_init(). Returning the full nframes keeps the stream running, as cubeb takes a
// smaller count for the end of the audio and drains.
long CubebAudioStream::DataCallback(cubeb_stream*, void* user_ptr, const void*, void* output_buffer, long nframes)
{
  static_cast<CubebAudioStream*>(user_ptr)->ReadFrames(static_cast<SampleType*>(output_buffer),
                                                       static_cast<u32>(nframes));
  return nframes;
}

// Ignores state changes, but must exist because cubeb_stream_init() rejects a null state callback.
void CubebAudioStream::StateCallback(cubeb_stream*, void*, cubeb_state)
{
}

// Meant to run once per object. On failure it returns without undoing the context or stream, which
// the destructor handles; the device collection is local and must be freed here on each path.
bool CubebAudioStream::Initialize(const char* driver_name, const char* device_name, Error* error)
{
  if (!s_log_callback_installed)
  {
    s_cubeb.cubeb_set_log_callback(CUBEB_LOG_NORMAL, &LogCallback);
    s_log_callback_installed = true;
  }

  const u32 rate = GetSampleRate();
  // An empty driver name is turned into null, which lets cubeb pick the back end itself.
  int rv = s_cubeb.cubeb_init(&m_context, CONTEXT_NAME, (driver_name && *driver_name) ? driver_name : nullptr);
  if (rv != CUBEB_OK)
  {
    Error::SetStringFmt(error, "Could not initialize cubeb context: {}", CubebAudio::FormatError(rv));
    return false;
  }

  const AudioStreamParameters& parameters = GetParameters();
  cubeb_stream_params params = {};
  params.format = CUBEB_SAMPLE_S16LE;
  params.rate = rate;
  params.channels = GetOutputChannels();
  // The number of bits set should match params.channels: 0x3F has six, for FL, FR, FC, LFE, BL and
  // BR. The table is indexed by expansion mode, so its order has to follow the enum.
  params.layout = static_cast<cubeb_channel_layout>(s_layouts[static_cast<size_t>(parameters.expansion_mode)]);
  params.prefs = CUBEB_STREAM_PREF_NONE;
  if (parameters.wasapi_raw_output)
  {
    params.prefs = CUBEB_STREAM_PREF_RAW;
    DEV_LOG("WASAPI RAW output requested through Cubeb.");
  }

  // Null means the default device, and stays so if enumeration fails or no name matches.
  cubeb_devid selected_device = nullptr;
  u32 minimum_latency = 0;
  // Kept apart from the value, since a matched device may itself report a latency of 0.
  bool minimum_known = false;
  cubeb_device_collection devices = {};
  bool have_devices = false;
  if (device_name && *device_name)
  {
    rv = s_cubeb.cubeb_enumerate_devices(m_context, CUBEB_DEVICE_TYPE_OUTPUT, &devices);
    if (rv != CUBEB_OK)
    {
      WARNING_LOG("cubeb_enumerate_devices() returned {}, using default device.", CubebAudio::FormatError(rv));
    }
    else
    {
      have_devices = true;
      for (size_t i = 0; i < devices.count; i++)
      {
        const cubeb_device_info& info = devices.device[i];
        // Entries without an id cannot be compared, and one with a null devid would silently
        // select the default device.
        if (!info.device_id || std::strcmp(info.device_id, device_name) != 0 || !info.devid)
          continue;

        INFO_LOG("Using output device '{}' ({}).", info.device_id,
                 info.friendly_name ? info.friendly_name : info.device_id);
        selected_device = info.devid;
        minimum_latency = RescaleLatency(info.latency_lo, info.default_rate, rate);
        minimum_known = true;
        break;
      }

      // A missing device is not an error: the user is told and playback goes on with the default,
      // whose minimum is queried below.
      if (!selected_device)
      {
        AudioHost::ShowKeyedOSDMessage(
          "AudioOutputDeviceNotFound",
          fmt::format(fmt::runtime(AudioHost::Translate(
                        "OSDMessage", "Requested audio output device '{}' not found, using default.")),
                      device_name),
          10.0f);
      }
    }
  }

  if (minimum_known)
  {
    DEV_LOG("Selected device minimum latency: {} ms ({} audio frames)",
            FramesToMilliseconds(RoundUp64(minimum_latency), rate), minimum_latency);
  }
  else
  {
    uint32_t frames = 0;
    rv = s_cubeb.cubeb_get_min_latency(m_context, &params, &frames);
    if (rv == CUBEB_ERROR_NOT_SUPPORTED)
    {
      minimum_latency = 0;
      // Computed for the log line alone. The null period_hint keeps this call from logging its own
      // request; the call further down makes the actual choice.
      const u32 requested =
        CubebAudio::SelectLatencyFrames(parameters, rate, 0, nullptr);
      DEV_LOG("Cubeb backend does not support latency queries, requesting {} ms ({} frames).",
              FramesToMilliseconds(requested, rate), requested);
    }
    else if (rv != CUBEB_OK)
    {
      // The collection may exist even though no device matched, and the destructor knows nothing
      // of it.
      if (have_devices)
        s_cubeb.cubeb_device_collection_destroy(m_context, &devices);
      Error::SetStringFmt(error, "cubeb_get_min_latency() failed: {}", CubebAudio::FormatError(rv));
      return false;
    }
    else
    {
      minimum_latency = frames;
      DEV_LOG("Minimum latency: {} ms ({} audio frames)", FramesToMilliseconds(RoundUp64(minimum_latency), rate),
              minimum_latency);
    }
  }

  u32 period_hint = 0;
  const u32 latency = CubebAudio::SelectLatencyFrames(parameters, rate, minimum_latency, &period_hint);
  // Nonzero only in low-latency mode with a known minimum.
  if (period_hint != 0)
    SetBackendPeriodHint(period_hint);

  // The copy function, buffer, expander and stretcher are set up before the stream exists, so that
  // the first DataCallback finds them ready.
  SetFrameCopyFunction(GetFrameCopyFunction(parameters.expansion_mode, false));
  AllocateBuffer();
  CreateExpander();
  CreateStretcher();

  char stream_name[32];
  std::snprintf(stream_name, sizeof(stream_name), "%p", static_cast<void*>(this));
  // The two null arguments are the input device and its parameters, which makes this an
  // output-only stream.
  rv = s_cubeb.cubeb_stream_init(m_context, &m_stream, stream_name, nullptr, nullptr, selected_device, &params, latency,
                         &DataCallback, &StateCallback, this);
  // Released only now because selected_device came from this collection, and before the result is
  // checked so that success and failure both free it.
  if (have_devices)
    s_cubeb.cubeb_device_collection_destroy(m_context, &devices);
  if (rv != CUBEB_OK)
  {
    // Makes the destructor skip stop and destroy for a stream that was never created.
    m_stream = nullptr;
    Error::SetStringFmt(error, "cubeb_stream_init() failed: {}", CubebAudio::FormatError(rv));
    return false;
  }

  rv = s_cubeb.cubeb_stream_start(m_stream);
  if (rv != CUBEB_OK)
  {
    Error::SetStringFmt(error, "cubeb_stream_start() failed: {}", CubebAudio::FormatError(rv));
    return false;
  }

  return true;
}

// Does nothing if the state is already right or no stream exists. m_paused changes only after
// cubeb accepts the call, so a failed attempt can be repeated.
void CubebAudioStream::SetPaused(bool paused)
{
  if (paused == m_paused || !m_stream)
    return;

  const int rv = paused ? s_cubeb.cubeb_stream_stop(m_stream) : s_cubeb.cubeb_stream_start(m_stream);
  if (rv != CUBEB_OK)
  {
    ERROR_LOG("Could not {} stream: {}", paused ? "pause" : "resume", rv);
    return;
  }
  m_paused = paused;
}

} // namespace

std::unique_ptr<AudioStream> CubebAudio::Create(u32 sample_rate, const AudioStreamParameters& parameters,
                                                const char* driver_name, const char* device_name, Error* error)
{
  if (!s_cubeb_library.Load(error))
    return nullptr;
  auto stream = std::make_unique<CubebAudioStream>(sample_rate, parameters);
  // On failure the unique_ptr destroys the half-built stream, which closes whatever Initialize had
  // opened.
  if (!stream->Initialize(driver_name, device_name, error))
    return nullptr;
  return stream;
}

// Picks the latency to ask for, in frames. With 50 ms at 48000 Hz the request is 2400, rounded to
// 2432. A minimum of 512 (10 ms) leaves it at 2432, while a minimum of 4800 (100 ms) replaces it
// with 4800. Low-latency and minimal-output modes take a known minimum directly.
u32 CubebAudio::SelectLatencyFrames(const AudioStreamParameters& parameters, u32 sample_rate, u32 minimum_frames,
                                    u32* period_hint)
{
  const bool low_latency = (parameters.stretch_mode == AudioStretchMode::LowLatency);
  // Outside low-latency mode, an output latency of 0 means that the general buffer length is used
  // instead.
  const u32 ms = low_latency ? parameters.low_latency_buffer_ms :
                               ((parameters.output_latency_ms != 0) ? parameters.output_latency_ms : parameters.buffer_ms);
  const u32 requested = RoundUp64(FramesForMilliseconds(ms, sample_rate));

  // Zero stands for an unknown minimum. The configured time is then used in every mode and
  // period_hint is left untouched.
  if (minimum_frames == 0)
  {
    if (low_latency && period_hint)
      DEV_LOG("Low Latency backend request: {} frames{}.", requested, " (configured-target fallback)");
    return requested;
  }

  if (low_latency)
  {
    if (period_hint)
    {
      *period_hint = minimum_frames;
      DEV_LOG("Low Latency backend request: {} frames{}.", minimum_frames, " (automatic minimum)");
    }
    return minimum_frames;
  }

  // Returns the reported minimum as it is, without rounding to 64.
  if (parameters.output_latency_minimal)
    return minimum_frames;

  const u32 minimum_ms = FramesToMilliseconds(RoundUp64(minimum_frames), sample_rate);
  if (ms >= minimum_ms)
    return requested;

  WARNING_LOG("Minimum latency is above requested latency: {} vs {}, adjusting to compensate.", minimum_frames,
              requested);
  return minimum_frames;
}

std::string CubebAudio::FormatError(int error)
{
  static constexpr std::array<const char*, 6> names = {
    "CUBEB_OK",           "CUBEB_ERROR",        "CUBEB_ERROR_INVALID_FORMAT", "CUBEB_ERROR_INVALID_PARAMETER",
    "CUBEB_ERROR_NOT_SUPPORTED", "CUBEB_ERROR_DEVICE_UNAVAILABLE"};
  // Valid codes run from 0 down to -5 and are negated to index the table, so -4 gives
  // "CUBEB_ERROR_NOT_SUPPORTED (-4)". The size is cast to int before negation to keep the
  // comparison signed.
  if (error > 0 || error < -static_cast<int>(names.size() - 1))
    return "CUBEB_ERROR_UNKNOWN";
  return fmt::format("{} ({})", names[static_cast<size_t>(-error)], error);
}

AudioStream::DriverList CubebAudio::GetDriverNames()
{
  AudioStream::DriverList names;
  // The empty name is the value that later becomes null for cubeb_init(), meaning no particular
  // driver.
  names.emplace_back(std::string(), std::string(AudioHost::Translate("AudioStream", "Default")));
  for (const char* driver : s_cubeb_drivers)
    names.emplace_back(driver, driver);
  return names;
}

// The default entry is added first, so each early return still gives a usable list. It opens a
// temporary context of its own, independent of any playing stream.
AudioStream::DeviceList CubebAudio::GetOutputDevices(const char* driver_name, u32 sample_rate)
{
  AudioStream::DeviceList devices;
  devices.push_back({std::string(), std::string(AudioHost::Translate("AudioStream", "Default")), 0});

  Error error;
  if (!s_cubeb_library.Load(&error))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "GetCubebOutputDevices", "{}", error.GetDescription());
    return devices;
  }

  cubeb* context;
  int rv = s_cubeb.cubeb_init(&context, CONTEXT_NAME, (driver_name && *driver_name) ? driver_name : nullptr);
  if (rv != CUBEB_OK)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "GetCubebOutputDevices", "cubeb_init() failed: {}", FormatError(rv));
    return devices;
  }

  cubeb_device_collection collection = {};
  rv = s_cubeb.cubeb_enumerate_devices(context, CUBEB_DEVICE_TYPE_OUTPUT, &collection);
  if (rv != CUBEB_OK)
  {
    // What a machine without a sound device answers: nothing to list beside the default.
    INFO_LOG("No output devices to list: cubeb_enumerate_devices() failed: {}", FormatError(rv));
    s_cubeb.cubeb_destroy(context);
    DisableLogging();
    return devices;
  }

  cubeb_stream_params params = {};
  params.format = CUBEB_SAMPLE_S16LE;
  params.rate = sample_rate;
  params.channels = 2;
  params.layout = CUBEB_LAYOUT_UNDEFINED;
  uint32_t min_latency = 0;
  // Plain stereo is used for the query; if it fails, the default entry keeps a minimum of 0.
  if (s_cubeb.cubeb_get_min_latency(context, &params, &min_latency) == CUBEB_OK)
    devices.front().minimum_latency_frames = min_latency;

  for (size_t i = 0; i < collection.count; i++)
  {
    const cubeb_device_info& info = collection.device[i];
    // Initialize finds devices by this id, so an entry without one could not be selected.
    if (!info.device_id)
      continue;
    devices.push_back({info.device_id, info.friendly_name ? info.friendly_name : info.device_id,
                       RescaleLatency(info.latency_lo, info.default_rate, sample_rate)});
  }

  // Freed while the context is still alive, as the call needs it, and after the loop has finished
  // reading the entries.
  s_cubeb.cubeb_device_collection_destroy(context, &collection);
  s_cubeb.cubeb_destroy(context);
  DisableLogging();
  return devices;
}
