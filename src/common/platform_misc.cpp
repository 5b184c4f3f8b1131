#include "common/platform_misc.h"

#include "common/dynamic_library.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/wav_reader.h"

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

LOG_CHANNEL(PlatformMisc);

namespace {

struct State
{
  bool screensaver_suspended = false;
  bool reported_no_screensaver_control = false;
};

State s_state;

// The common library has no desktop-session connection on Linux; the desktop
// host inhibits the screensaver through its toolkit where it can.
bool SetScreensaverInhibit(bool /*inhibit*/)
{
  if (!s_state.reported_no_screensaver_control)
  {
    s_state.reported_no_screensaver_control = true;
    ERROR_LOG("Screensaver control is not available on this platform.");
  }
  return false;
}

// Sounds play through SDL2, loaded on first use: one output device, opened with the first sound, whose
// callback mixes the sounds that are playing; it is paused while nothing plays.
#define SOUND_SDL_FUNCTIONS(X)                                                                                      \
  X(SDL_CloseAudioDevice)                                                                                           \
  X(SDL_GetError)                                                                                                   \
  X(SDL_InitSubSystem)                                                                                              \
  X(SDL_OpenAudioDevice)                                                                                            \
  X(SDL_PauseAudioDevice)

struct SoundFunctions
{
  SOUND_SDL_FUNCTIONS(DYNAMIC_LIBRARY_POINTER)
};
SoundFunctions s_sdl;

bool ResolveSoundFunctions(const DynamicLibrary& library, Error* error)
{
  SoundFunctions& table = s_sdl;
  SOUND_SDL_FUNCTIONS(DYNAMIC_LIBRARY_LOOK_UP)
  return true;
}

OnDemandLibrary s_sdl_library("SDL2", SDL2_LIBRARY_FILENAMES, &ResolveSoundFunctions);

class SoundPlayer
{
public:
  static constexpr u32 MAX_PLAYING = 4;
  static constexpr int OUTPUT_RATE = 48000;
  static constexpr u32 OUTPUT_CHANNELS = 2;
  static constexpr u16 OUTPUT_BUFFER_FRAMES = 1024;

  ~SoundPlayer()
  {
    if (!m_device)
      return;
    {
      std::unique_lock lock(m_mutex);
      m_stopping = true;
      m_changed.notify_all();
    }
    m_pauser.join();
    s_sdl.SDL_CloseAudioDevice(m_device);
  }

  bool Play(const WAVSound& sound, const char* path)
  {
    std::unique_lock pause_lock(m_pause_mutex);
    if (!OpenDevice())
      return false;
    std::unique_lock lock(m_mutex);
    if (m_voices.size() >= MAX_PLAYING)
    {
      WARNING_LOG("Not playing '{}': {} sounds are playing already.", path, MAX_PLAYING);
      return false;
    }
    m_voices.push_back({ToOutputFormat(sound), 0});
    const bool resume = m_paused;
    m_paused = false;
    lock.unlock();
    if (resume)
      s_sdl.SDL_PauseAudioDevice(m_device, 0);
    return true;
  }

  void WaitForAll()
  {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_voices.empty(); });
  }

private:
  struct Voice
  {
    std::vector<s16> samples; // interleaved output frames
    size_t position;
  };

  // Interleaved 16-bit stereo at the output rate, resampled linearly.
  static std::vector<s16> ToOutputFormat(const WAVSound& sound)
  {
    const size_t bytes = sound.bits_per_sample / 8;
    const size_t frames = sound.data.size() / (bytes * sound.channels);
    auto sample = [&](size_t frame, u32 channel) -> float {
      const size_t index = (frame * sound.channels + std::min<u32>(channel, sound.channels - 1)) * bytes;
      if (bytes == 1)
        return static_cast<float>((sound.data[index] - 128) * 256);
      return static_cast<float>(static_cast<s16>(sound.data[index] | (sound.data[index + 1] << 8)));
    };
    const size_t out_frames = static_cast<size_t>(u64{frames} * OUTPUT_RATE / sound.sample_rate);
    std::vector<s16> out(out_frames * OUTPUT_CHANNELS);
    for (size_t i = 0; i < out_frames; i++)
    {
      const double source = static_cast<double>(i) * sound.sample_rate / OUTPUT_RATE;
      const size_t first = std::min(static_cast<size_t>(source), frames - 1);
      const size_t second = std::min(first + 1, frames - 1);
      const float fraction = static_cast<float>(source - static_cast<double>(first));
      for (u32 channel = 0; channel < OUTPUT_CHANNELS; channel++)
      {
        const float a = sample(first, channel);
        const float b = sample(second, channel);
        out[i * OUTPUT_CHANNELS + channel] = static_cast<s16>(a + (b - a) * fraction);
      }
    }
    return out;
  }

  static void AudioCallback(void* userdata, Uint8* stream, int length)
  {
    static_cast<SoundPlayer*>(userdata)->Mix(reinterpret_cast<s16*>(stream),
                                             static_cast<size_t>(length) / sizeof(s16));
  }

  void Mix(s16* out, size_t count)
  {
    std::vector<s32>& sum = m_mix; // only the device's thread uses it
    sum.assign(count, 0);
    std::unique_lock lock(m_mutex);
    for (Voice& voice : m_voices)
    {
      const size_t take = std::min(count, voice.samples.size() - voice.position);
      for (size_t i = 0; i < take; i++)
        sum[i] += voice.samples[voice.position + i];
      voice.position += take;
    }
    const size_t before = m_voices.size();
    std::erase_if(m_voices, [](const Voice& voice) { return voice.position == voice.samples.size(); });
    if (m_voices.size() != before)
      m_changed.notify_all();
    lock.unlock();
    for (size_t i = 0; i < count; i++)
      out[i] = static_cast<s16>(std::clamp<s32>(sum[i], -32768, 32767));
  }

  // Pauses the device whenever the last sound has ended.
  void PauseWhenIdle()
  {
    for (;;)
    {
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopping || (m_voices.empty() && !m_paused); });
        if (m_stopping)
          return;
      }
      std::unique_lock pause_lock(m_pause_mutex);
      std::unique_lock lock(m_mutex);
      if (!m_voices.empty() || m_paused)
        continue;
      m_paused = true;
      lock.unlock();
      s_sdl.SDL_PauseAudioDevice(m_device, 1);
    }
  }

  bool OpenDevice()
  {
    if (m_device)
      return true;
    if (m_failed)
      return false;
    m_failed = true;
    Error error;
    if (!s_sdl_library.Load(&error))
    {
      ERROR_LOG("Cannot play sounds: {}", error.GetDescription());
      return false;
    }
    if (s_sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    {
      ERROR_LOG("Cannot play sounds: SDL audio failed to start: {}", s_sdl.SDL_GetError());
      return false;
    }
    SDL_AudioSpec spec = {};
    spec.freq = OUTPUT_RATE;
    spec.format = AUDIO_S16SYS;
    spec.channels = OUTPUT_CHANNELS;
    spec.samples = OUTPUT_BUFFER_FRAMES;
    spec.callback = &AudioCallback;
    spec.userdata = this;
    m_device = s_sdl.SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    if (m_device == 0)
    {
      ERROR_LOG("Cannot play sounds: no audio device: {}", s_sdl.SDL_GetError());
      return false;
    }
    m_failed = false;
    m_paused = true; // as SDL opens it
    m_mix.reserve(size_t{OUTPUT_BUFFER_FRAMES} * OUTPUT_CHANNELS);
    m_pauser = std::thread(&SoundPlayer::PauseWhenIdle, this);
    return true;
  }

  std::mutex m_pause_mutex; // orders the pause changes; taken before m_mutex
  std::mutex m_mutex;       // the voices, shared with the device's callback
  std::condition_variable m_changed;
  std::vector<Voice> m_voices;
  std::vector<s32> m_mix;
  SDL_AudioDeviceID m_device = 0;
  std::thread m_pauser;
  bool m_paused = true;
  bool m_failed = false;
  bool m_stopping = false;
};

SoundPlayer s_sounds;

} // namespace

void PlatformMisc::SuspendScreensaver()
{
  if (s_state.screensaver_suspended)
    return;

  if (!SetScreensaverInhibit(true))
  {
    ERROR_LOG("Failed to suspend screensaver.");
    return;
  }
  s_state.screensaver_suspended = true;
}

void PlatformMisc::ResumeScreensaver()
{
  if (!s_state.screensaver_suspended)
    return;

  if (!SetScreensaverInhibit(false))
    ERROR_LOG("Failed to resume screensaver.");
  s_state.screensaver_suspended = false;
}

// Weak: the achievements tests record the sounds instead.
__attribute__((weak)) bool PlatformMisc::PlaySoundAsync(const char* path)
{
  std::optional<WAVSound> sound;
  {
    Error error;
    auto file = FileSystem::ReadBinaryFile(path, &error);
    if (file.has_value())
      sound = ParseWAV(std::span<const u8>(file->data(), file->size()), &error);
    if (!sound.has_value())
    {
      ERROR_LOG("Failed to read sound file '{}': {}", path, error.GetDescription());
      return false;
    }
  }
  return s_sounds.Play(*sound, path);
}

void PlatformMisc::WaitForSounds()
{
  s_sounds.WaitForAll();
}
