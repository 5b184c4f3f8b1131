// Audio output through SDL2's default device.
#include "util/audio_backends.h"
#include "util/sdl_library.h"

#include "common/error.h"
#include "common/log.h"

#include <algorithm>
#include <cstdlib>

LOG_CHANNEL(SDLAudioStream);

namespace {

// SDL counts buffer frames in 16 bits.
constexpr u32 MAX_BUFFER_FRAMES = 65472;

// Set after the first successful SDL_InitSubSystem, so later streams skip it and the exit handler
// is registered once. A failed attempt leaves it false, and the next Create tries again.
bool s_sdl_audio_initialized = false;

class SDLAudioStream final : public AudioStream
{
public:
  SDLAudioStream(u32 sample_rate, const AudioStreamParameters& parameters) : AudioStream(sample_rate, parameters) {}
  ~SDLAudioStream() override;

  bool Initialize(Error* error);
  void SetPaused(bool paused) override;

private:
  static void AudioCallback(void* userdata, Uint8* stream, int len);

  SDL_AudioDeviceID m_device_id = 0;
};

SDLAudioStream::~SDLAudioStream()
{
  // SDL device ids start above zero, so zero means that no device was opened. Closing here stops
  // the callback before the base class, whose ReadFrames it calls, is torn down.
  if (m_device_id != 0)
    g_sdl.SDL_CloseAudioDevice(m_device_id);
}

void SDLAudioStream::AudioCallback(void* userdata, Uint8* stream, int len)
{
  SDLAudioStream* const this_ptr = static_cast<SDLAudioStream*>(userdata);
  // len counts bytes: 4096 bytes are 2048 16-bit samples, which make 1024 frames with two
  // channels.
  const u32 frames = static_cast<u32>(len / 2) / this_ptr->GetOutputChannels();
  this_ptr->ReadFrames(reinterpret_cast<SampleType*>(stream), frames);
}

bool SDLAudioStream::Initialize(Error* error)
{
  const AudioStreamParameters& parameters = GetParameters();
  const u32 ms = (parameters.output_latency_ms != 0) ? parameters.output_latency_ms : parameters.buffer_ms;
  // Rounds up to a multiple of 64 frames: 20 ms at 44100 Hz is 882 frames and becomes 896. The
  // 64-bit product can't overflow, and the cap makes the result fit the Uint16 of desired.samples.
  const u32 buffer_frames =
    std::min((static_cast<u32>(static_cast<u64>(ms) * GetSampleRate() / 1000u) + 63u) & ~63u, MAX_BUFFER_FRAMES);

  SDL_AudioSpec desired = {};
  desired.freq = static_cast<int>(GetSampleRate());
  desired.format = AUDIO_S16LSB;
  desired.channels = static_cast<Uint8>(GetOutputChannels());
  desired.samples = static_cast<Uint16>(buffer_frames);
  desired.callback = &AudioCallback;
  desired.userdata = this;

  SDL_AudioSpec obtained = {};
  // SDL may pick another buffer size, but it converts rate, format and channel count itself, so
  // the callback can rely on the desired ones.
  m_device_id = g_sdl.SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (m_device_id == 0)
  {
    Error::SetStringFmt(error, "SDL_OpenAudioDevice() failed: {}", g_sdl.SDL_GetError());
    return false;
  }
  DEV_LOG("Requested {} frame buffer, got {} frame buffer", buffer_frames, obtained.samples);

  SetFrameCopyFunction(GetFrameCopyFunction(parameters.expansion_mode, true));
  AllocateBuffer();
  CreateExpander();
  CreateStretcher();
  // SDL opens devices paused, so the callback can't run before this point, when the buffer,
  // expander and stretcher have been set up.
  g_sdl.SDL_PauseAudioDevice(m_device_id, 0);
  return true;
}

void SDLAudioStream::SetPaused(bool paused)
{
  if (m_paused == paused)
    return;

  g_sdl.SDL_PauseAudioDevice(m_device_id, paused ? 1 : 0);
  m_paused = paused;
}

} // namespace

std::unique_ptr<AudioStream> SDLAudio::Create(u32 sample_rate, const AudioStreamParameters& parameters, Error* error)
{
  if (!SDLLibrary::Load(error))
    return nullptr;
  if (!s_sdl_audio_initialized)
  {
    if (g_sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    {
      Error::SetStringFmt(error, "SDL_InitSubSystem(SDL_INIT_AUDIO) failed: {}", g_sdl.SDL_GetError());
      return nullptr;
    }
    s_sdl_audio_initialized = true;
    std::atexit([]() { g_sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO); });
  }

  auto stream = std::make_unique<SDLAudioStream>(sample_rate, parameters);
  if (!stream->Initialize(error))
    return nullptr;
  return stream;
}
