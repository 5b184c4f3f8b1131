// Starting, stopping and naming the media capture of the running machine.
#include "core/emu_folders.h"
#include "core/gpu/gpu.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/system.h"

#include "util/gpu_device.h"
#include "util/media_capture.h"

#include "common/error.h"
#include "common/layered_settings_interface.h"
#include "common/log.h"
#include "common/path.h"

#include <fmt/format.h>

// Starts and ends the one capture held in g_media_capture; other code takes a non-null pointer to
// mean that a capture is active. StartMediaCapture takes the video and audio choices from the
// settings, while BeginMediaCapture receives them from its caller, so the run loop can continue a
// capture in a new file with the same choices. A start passes through size, path and backend
// selection, then creation, then BeginCapture. Failure at either of the last two steps clears the
// pointer again. Both ends report to the user under one message key and notify the host.
LOG_CHANNEL(System);

namespace {

constexpr const char* ICON_CAMERA = "\xEF\x80\xB0";  // U+F030
constexpr const char* ICON_WARNING = "\xEF\x81\xB1"; // U+F071
constexpr const char* OSD_KEY = "MediaCapture";

std::string_view TranslateText(std::string_view text)
{
  return Host::LookupTranslationString("System", text);
}

// The lock is a local, so it is held until the value has been read from the layered settings.
s32 GetIntSetting(const char* key, s32 default_value)
{
  const auto lock = Host::GetSettingsLock();
  return Host::Internal::GetLayeredSettingsInterface()->GetIntValue("MediaCapture", key, default_value);
}

// With neither flag set the text falls through to "capturing audio".
std::string_view CapturingWhat(bool video, bool audio)
{
  return TranslateText((video && audio) ? "capturing audio and video" : (video ? "capturing video" : "capturing audio"));
}

} // namespace

bool System::StartMediaCapture(std::string path)
{
  const bool capture_video = Host::GetBoolSettingValue("MediaCapture", "VideoCapture", true);
  const bool capture_audio = Host::GetBoolSettingValue("MediaCapture", "AudioCapture", true);
  return BeginMediaCapture(std::move(path), capture_video, capture_audio);
}

bool System::BeginMediaCapture(std::string path, bool capture_video, bool capture_audio)
{
  // A refusal here shows no message and sends the host no notice, unlike a failed creation below.
  if (!IsRunning() && !IsPaused())
    return false;

  // The old capture must be finished before the pointer is given a new one, so its file is closed
  // and its end reported.
  if (g_media_capture)
    StopMediaCapture();

  // Negative settings are clamped before the cast: -1 becomes 0 instead of wrapping to 4294967295.
  u32 width = static_cast<u32>(std::max(GetIntSetting("VideoWidth", 640), 0));
  u32 height = static_cast<u32>(std::max(GetIntSetting("VideoHeight", 480), 0));
  const GPUTexture::Format texture_format = (g_gpu_device && g_gpu_device->HasSurface()) ?
                                              g_gpu_device->GetWindowInfo().surface_format :
                                              GPUTexture::Format::RGBA8;
  const float fps = GetPacingInfo().video_frame_rate;

  if (capture_video)
  {
    // Automatic size overwrites the configured width and height; the two rectangles are required
    // by the call but not used here.
    if (Host::GetBoolSettingValue("MediaCapture", "VideoAutoSize", false) && g_gpu)
    {
      GPUDisplayRect display_rect, draw_rect;
      g_gpu->CalculateScreenshotSize(DisplayScreenshotMode::InternalResolution, &width, &height, &display_rect,
                                     &draw_rect);
    }
    // Rounds up to a multiple of 8: 641 becomes 648, and 640 stays 640.
    width = (width + 7) & ~7u;
    height = (height + 7) & ~7u;
  }

  if (path.empty())
    path = GetNewMediaCapturePath(GetGameTitle(), Host::GetStringSettingValue("MediaCapture", "Container", "mp4"));

  // Only the exact name selects FFmpeg; anything else means Media Foundation.
  const MediaCaptureBackend backend =
    (Host::GetStringSettingValue("MediaCapture", "Backend", "FFmpeg") == MediaCapture::GetBackendName(MediaCaptureBackend::FFmpeg)) ?
      MediaCaptureBackend::FFmpeg :
      MediaCaptureBackend::MediaFoundation;

  // Creation and BeginCapture share this object, so the failure message can describe whichever of
  // them failed.
  Error error;
  g_media_capture = MediaCapture::Create(backend, &error);
  bool started = static_cast<bool>(g_media_capture);
  if (started)
  {
    // Each encoder has its own arguments.
    const std::string audio_args = Host::GetBoolSettingValue("MediaCapture", "AudioCodecUseArgs", false) ?
                                     Host::GetStringSettingValue("MediaCapture", "AudioCodecArgs", "") :
                                     std::string();
    const std::string video_args = Host::GetBoolSettingValue("MediaCapture", "VideoCodecUseArgs", false) ?
                                     Host::GetStringSettingValue("MediaCapture", "VideoCodecArgs", "") :
                                     std::string();
    const std::string video_codec = Host::GetStringSettingValue("MediaCapture", "VideoCodec", "");
    const std::string audio_codec = Host::GetStringSettingValue("MediaCapture", "AudioCodec", "");
    // The path is moved away here; later messages ask the capture for it.
    started = g_media_capture->BeginCapture(
      fps, 1.0f, width, height, texture_format, 44100, std::move(path), capture_video, video_codec,
      static_cast<u32>(std::max(GetIntSetting("VideoBitrate", 6000), 0)), video_args, capture_audio, audio_codec,
      static_cast<u32>(std::max(GetIntSetting("AudioBitrate", 128), 0)), audio_args, &error);
  }

  if (!started)
  {
    ImGuiManager::ShowIconOSDMessage(
      OSD_KEY, ICON_WARNING,
      fmt::format(fmt::runtime(TranslateText("Failed to create media capture: {0}")), error.GetDescription()), 15.0f);
    // The object may exist although BeginCapture failed. Left in place, it would look like an
    // active capture to StopMediaCapture and to the frame end.
    g_media_capture.reset();
    Host::OnMediaCaptureStopped();
    return false;
  }

  // The message describes what the capture object reports, not what was requested.
  ImGuiManager::ShowIconOSDMessage(
    OSD_KEY, ICON_CAMERA,
    fmt::format(fmt::runtime(TranslateText("Starting {0} to '{1}'.")),
                CapturingWhat(g_media_capture->IsCapturingVideo(), g_media_capture->IsCapturingAudio()),
                Path::GetFileName(g_media_capture->GetPath())),
    5.0f);
  Host::OnMediaCaptureStarted();
  return true;
}

void System::StopMediaCapture()
{
  if (!g_media_capture)
    return;

  // These flags are read while the object still exists, because both messages below need them
  // after the end.
  const std::string_view what =
    CapturingWhat(g_media_capture->IsCapturingVideo(), g_media_capture->IsCapturingAudio());
  // The end may delete the file and forget its path.
  const std::string file_name(Path::GetFileName(g_media_capture->GetPath()));
  Error error;
  if (g_media_capture->EndCapture(&error))
  {
    ImGuiManager::ShowIconOSDMessage(
      OSD_KEY, ICON_CAMERA, fmt::format(fmt::runtime(TranslateText("Stopped {0} to '{1}'.")), what, file_name), 5.0f);
  }
  else
  {
    ImGuiManager::ShowIconOSDMessage(
      OSD_KEY, ICON_WARNING,
      fmt::format(fmt::runtime(TranslateText("Stopped {0}: {1}.")), what, error.GetDescription()), 5.0f);
  }

  // The object is dropped whether or not EndCapture succeeded, so a failed end does not block the
  // next start.
  g_media_capture.reset();
  Host::OnMediaCaptureStopped();
}

std::string System::GetNewMediaCapturePath(std::string_view title, std::string_view container)
{
  const std::string sanitized = Path::SanitizeFileName(title);
  const std::string timestamp = GetTimestampStringForFileName();
  // A title "Game" with container "mp4" gives "Game <timestamp>.mp4"; a title that sanitizes to
  // nothing leaves "<timestamp>.mp4", without a leading space.
  const std::string name = sanitized.empty() ? fmt::format("{}.{}", timestamp, container) :
                                               fmt::format("{} {}.{}", sanitized, timestamp, container);
  return Path::Combine(EmuFolders::Videos, name);
}
