#include "common/platform_misc.h"

#include "common/dynamic_library.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/wav_reader.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <dbus/dbus.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

LOG_CHANNEL(PlatformMisc);

namespace {

// libX11 and libXss, loaded on the first suspension that needs them.
#define SCREENSAVER_X11_FUNCTIONS(X)                                                                                \
  X(XOpenDisplay)                                                                                                   \
  X(XCloseDisplay)                                                                                                  \
  X(XFlush)

#define SCREENSAVER_XSS_FUNCTIONS(X)                                                                                \
  X(XScreenSaverQueryExtension)                                                                                     \
  X(XScreenSaverSuspend)

struct X11Functions
{
  SCREENSAVER_X11_FUNCTIONS(DYNAMIC_LIBRARY_POINTER)
  SCREENSAVER_XSS_FUNCTIONS(DYNAMIC_LIBRARY_POINTER)
};
X11Functions s_x11;

bool ResolveX11Functions(const DynamicLibrary& library, Error* error)
{
  X11Functions& table = s_x11;
  SCREENSAVER_X11_FUNCTIONS(DYNAMIC_LIBRARY_LOOK_UP)
  return true;
}

bool ResolveXssFunctions(const DynamicLibrary& library, Error* error)
{
  X11Functions& table = s_x11;
  SCREENSAVER_XSS_FUNCTIONS(DYNAMIC_LIBRARY_LOOK_UP)
  return true;
}

const std::string X11_LIBRARY_FILENAMES[] = {"libX11.so.6", "libX11.so"};
const std::string XSS_LIBRARY_FILENAMES[] = {"libXss.so.1", "libXss.so"};
OnDemandLibrary s_x11_library("libX11", X11_LIBRARY_FILENAMES, &ResolveX11Functions);
OnDemandLibrary s_xss_library("libXss", XSS_LIBRARY_FILENAMES, &ResolveXssFunctions);

constexpr const char* SCREENSAVER_SERVICE = "org.freedesktop.ScreenSaver";
constexpr const char* SCREENSAVER_PATH = "/org/freedesktop/ScreenSaver";
constexpr const char* SCREENSAVER_INTERFACE = "org.freedesktop.ScreenSaver";
constexpr const char* SCREENSAVER_APPLICATION = "Vorlax";
constexpr const char* SCREENSAVER_REASON = "A game is running";
// The emulation thread waits for the answer; a session that does not answer in time counts as a failure.
constexpr int DBUS_CALL_TIMEOUT_MS = 2000;

struct State
{
  bool screensaver_suspended = false;

  // While suspended, exactly one of these holds the inhibition. Both end with their connection, so
  // each stays open until the screensaver is resumed.
  DBusConnection* dbus_connection = nullptr;
  dbus_uint32_t dbus_cookie = 0;
  Display* x11_display = nullptr;
};

State s_state;

// The session bus's address: the environment's, else the per-user bus in the runtime folder. No bus is
// started here.
std::string GetSessionBusAddress()
{
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return address;
  if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR"); runtime_dir && *runtime_dir)
  {
    const std::string path = fmt::format("{}/bus", runtime_dir);
    struct stat sb;
    if (stat(path.c_str(), &sb) == 0 && S_ISSOCK(sb.st_mode))
      return fmt::format("unix:path={}", path);
  }
  return {};
}

void SetDBusError(Error* error, std::string_view what, DBusError* dbus_error)
{
  Error::SetStringFmt(error, "{}: {}", what,
                      dbus_error_is_set(dbus_error) ? dbus_error->message : "no reason given");
  dbus_error_free(dbus_error);
}

void CloseDBusConnection(DBusConnection* connection)
{
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
}

// Calls one of the screensaver service's methods and waits for the reply; null with `dbus_error` set
// on failure. The arguments are as for dbus_message_append_args().
DBusMessage* CallScreensaverMethod(DBusConnection* connection, DBusError* dbus_error, const char* method,
                                   int first_arg_type, ...)
{
  DBusMessage* call = dbus_message_new_method_call(SCREENSAVER_SERVICE, SCREENSAVER_PATH, SCREENSAVER_INTERFACE,
                                                   method);
  if (!call)
    return nullptr;
  va_list args;
  va_start(args, first_arg_type);
  const bool appended = dbus_message_append_args_valist(call, first_arg_type, args);
  va_end(args);
  DBusMessage* reply =
    appended ? dbus_connection_send_with_reply_and_block(connection, call, DBUS_CALL_TIMEOUT_MS, dbus_error) : nullptr;
  dbus_message_unref(call);
  return reply;
}

bool InhibitDBus(Error* error)
{
  const std::string address = GetSessionBusAddress();
  if (address.empty())
  {
    Error::SetStringView(error, "no session bus");
    return false;
  }

  DBusError dbus_error;
  dbus_error_init(&dbus_error);
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &dbus_error);
  if (!connection)
  {
    SetDBusError(error, "cannot connect to the session bus", &dbus_error);
    return false;
  }
  dbus_connection_set_exit_on_disconnect(connection, false);
  if (!dbus_bus_register(connection, &dbus_error))
  {
    SetDBusError(error, "cannot register on the session bus", &dbus_error);
    CloseDBusConnection(connection);
    return false;
  }

  const char* application = SCREENSAVER_APPLICATION;
  const char* reason = SCREENSAVER_REASON;
  DBusMessage* reply = CallScreensaverMethod(connection, &dbus_error, "Inhibit", DBUS_TYPE_STRING, &application,
                                             DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID);
  dbus_uint32_t cookie = 0;
  const bool inhibited =
    reply && dbus_message_get_args(reply, &dbus_error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
  if (reply)
    dbus_message_unref(reply);
  if (!inhibited)
  {
    SetDBusError(error, "Inhibit() failed", &dbus_error);
    CloseDBusConnection(connection);
    return false;
  }

  s_state.dbus_connection = connection;
  s_state.dbus_cookie = cookie;
  return true;
}

bool UnInhibitDBus()
{
  DBusConnection* connection = std::exchange(s_state.dbus_connection, nullptr);
  DBusError dbus_error;
  dbus_error_init(&dbus_error);
  DBusMessage* reply = CallScreensaverMethod(connection, &dbus_error, "UnInhibit", DBUS_TYPE_UINT32,
                                             &s_state.dbus_cookie, DBUS_TYPE_INVALID);
  if (reply)
    dbus_message_unref(reply);
  else
    ERROR_LOG("UnInhibit() over D-Bus failed: {}", dbus_error_is_set(&dbus_error) ? dbus_error.message : "?");
  dbus_error_free(&dbus_error);
  // The session drops the inhibition with the connection in any case.
  CloseDBusConnection(connection);
  return reply != nullptr;
}

bool SuspendX11(Error* error)
{
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name)
  {
    Error::SetStringView(error, "no X display");
    return false;
  }
  if (!s_x11_library.Load(error) || !s_xss_library.Load(error))
    return false;

  Display* display = s_x11.XOpenDisplay(display_name);
  if (!display)
  {
    Error::SetStringFmt(error, "cannot open X display {}", display_name);
    return false;
  }
  int event_base, error_base;
  if (!s_x11.XScreenSaverQueryExtension(display, &event_base, &error_base))
  {
    Error::SetStringFmt(error, "X display {} has no screen saver extension", display_name);
    s_x11.XCloseDisplay(display);
    return false;
  }
  s_x11.XScreenSaverSuspend(display, True);
  s_x11.XFlush(display);
  s_state.x11_display = display;
  return true;
}

void ResumeX11()
{
  Display* display = std::exchange(s_state.x11_display, nullptr);
  s_x11.XScreenSaverSuspend(display, False);
  // Closing flushes the request.
  s_x11.XCloseDisplay(display);
}

// Inhibits through the desktop session's screensaver service, else through the X server's screen saver
// extension.
bool SetScreensaverInhibit(bool inhibit)
{
  if (!inhibit)
  {
    if (s_state.dbus_connection)
      return UnInhibitDBus();
    if (s_state.x11_display)
      ResumeX11();
    return true;
  }

  Error dbus_error;
  if (InhibitDBus(&dbus_error))
    return true;
  Error x11_error;
  if (SuspendX11(&x11_error))
  {
    DEV_LOG("Screensaver suspended through X11; D-Bus: {}", dbus_error.GetDescription());
    return true;
  }
  ERROR_LOG("Screensaver control failed: D-Bus: {}; X11: {}", dbus_error.GetDescription(),
            x11_error.GetDescription());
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
