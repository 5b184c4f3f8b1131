// Recording of the presented picture and the mixed sound into a video or audio file, encoded on a
// thread of its own. The back ends are loaded at run time; the catalog functions list what they offer.
#pragma once

#include "common/types.h"
#include "util/gpu_texture.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Error;

enum class MediaCaptureBackend : u8
{
  MediaFoundation,
  FFmpeg,
};

class MediaCapture
{
public:
  // (extension without the dot, display name)
  using ContainerList = std::vector<std::pair<std::string, std::string>>;
  // (codec name as stored in the settings, display name)
  using CodecList = std::vector<std::pair<std::string, std::string>>;

  virtual ~MediaCapture();

  static const char* GetBackendName(MediaCaptureBackend backend);
  static ContainerList GetContainerList(MediaCaptureBackend backend);
  static CodecList GetVideoCodecList(MediaCaptureBackend backend, const char* container);
  static CodecList GetAudioCodecList(MediaCaptureBackend backend, const char* container);
  // The FFmpeg encoders of one kind (0 video, 1 audio) that the container accepts; null means "mp4".
  // Each list is built once and kept until the libraries unload; safe from any thread.
  static CodecList GetCodecListForContainer(const char* container, int kind);

  // Null with the reason when the back end cannot be loaded; an unknown back end leaves the error alone.
  static std::unique_ptr<MediaCapture> Create(MediaCaptureBackend backend, Error* error);

  virtual bool BeginCapture(float fps, float aspect, u32 width, u32 height, GPUTexture::Format texture_format,
                            u32 sample_rate, std::string path, bool capture_video, std::string_view video_codec,
                            u32 video_bitrate, std::string_view video_codec_args, bool capture_audio,
                            std::string_view audio_codec, u32 audio_bitrate, std::string_view audio_codec_args,
                            Error* error) = 0;
  // Drains and closes the file; on failure the file is deleted.
  virtual bool EndCapture(Error* error) = 0;

  virtual const std::string& GetPath() const = 0;
  // The file for the next part of a split capture: "{title}_part{NNN}.{ext}" in the same folder.
  virtual std::string GetNextCapturePath() const = 0;
  virtual bool IsCapturingAudio() const = 0;
  virtual bool IsCapturingVideo() const = 0;
  virtual u32 GetVideoWidth() const = 0;
  virtual u32 GetVideoHeight() const = 0;
  virtual float GetVideoFPS() const = 0;

  // Whole seconds captured so far.
  virtual s64 GetElapsedTime() const = 0;

  virtual float GetEncoderThreadUsage() const = 0;
  virtual float GetEncoderThreadTime() const = 0;
  // Samples the encoder thread's CPU time (nanoseconds) since the last call, scaled into usage and time.
  virtual void UpdateEncoderThreadUsage(double usage_scale, double time_scale) = 0;

  // The texture each frame is drawn into, created on first use.
  virtual GPUTexture* GetRenderTexture() = 0;
  // False once the capture has failed: the caller stops it.
  virtual bool DeliverVideoFrame(GPUTexture* texture) = 0;
  // Interleaved stereo frames. False once the capture has failed.
  virtual bool DeliverAudioFrames(const s16* frames, u32 num_frames) = 0;
  // Waits until every queued frame is encoded; buffered audio is dropped.
  virtual void Flush() = 0;
};
