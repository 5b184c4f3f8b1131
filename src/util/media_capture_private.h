// What the capture back ends share: parameters, the frame ring, the audio ring and the encoder thread.
// Private to the media capture; tests derive their own back end from it.
#pragma once

#include "util/media_capture.h"

#include "common/threading.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

class GPUDownloadTexture;

// Over-aligned, so every allocation of it is 64-byte aligned.
class alignas(64) MediaCaptureBase : public MediaCapture
{
public:
  static constexpr u32 MAX_PENDING_FRAMES = 6;
  static constexpr u32 AUDIO_BUFFER_SECONDS = 6;
  static constexpr u32 AUDIO_CHANNELS = 2;

  struct PendingFrame
  {
    enum class State : u32
    {
      Empty,
      NeedsMap,
      NeedsEncoding,
    };

    std::unique_ptr<GPUDownloadTexture> tex;
    s64 pts = 0;
    State state = State::Empty;
  };

  ~MediaCaptureBase() override;

  bool BeginCapture(float fps, float aspect, u32 width, u32 height, GPUTexture::Format texture_format,
                    u32 sample_rate, std::string path, bool capture_video, std::string_view video_codec,
                    u32 video_bitrate, std::string_view video_codec_args, bool capture_audio,
                    std::string_view audio_codec, u32 audio_bitrate, std::string_view audio_codec_args,
                    Error* error) final;
  bool EndCapture(Error* error) final;

  const std::string& GetPath() const final { return m_path; }
  std::string GetNextCapturePath() const final;
  u32 GetVideoWidth() const final { return m_video_width; }
  u32 GetVideoHeight() const final { return m_video_height; }
  float GetVideoFPS() const final { return m_video_fps; }

  float GetEncoderThreadUsage() const final { return m_encoder_thread_usage; }
  float GetEncoderThreadTime() const final { return m_encoder_thread_time; }
  void UpdateEncoderThreadUsage(double usage_scale, double time_scale) final;

  GPUTexture* GetRenderTexture() final;
  bool DeliverVideoFrame(GPUTexture* texture) final;
  bool DeliverAudioFrames(const s16* frames, u32 num_frames) final;
  void Flush() final;

protected:
  MediaCaptureBase();

  // The back end's reset; implementations end with the shared reset, ClearBaseState.
  virtual void ClearState() = 0;
  virtual bool SendFrame(const PendingFrame& frame, Error* error) = 0;
  virtual bool ProcessAudioPackets(s64 video_pts, Error* error) = 0;
  virtual bool InternalBeginCapture(float fps, float aspect, u32 sample_rate, bool capture_video,
                                    std::string_view video_codec, u32 video_bitrate,
                                    std::string_view video_codec_args, bool capture_audio,
                                    std::string_view audio_codec, u32 audio_bitrate,
                                    std::string_view audio_codec_args, Error* error) = 0;
  // Back ends call this first, then drain their encoders.
  virtual bool InternalEndCapture(std::unique_lock<std::mutex>& lock, Error* error);

  void ClearBaseState();
  void DeleteOutputFile();
  u32 GetAudioBufferFrameCapacity() const { return static_cast<u32>(m_audio_buffer_size / AUDIO_CHANNELS); }

  mutable std::mutex m_lock;
  std::string m_path;
  std::atomic_bool m_capturing{false};
  std::atomic_bool m_encoding_error{false};

  GPUTexture::Format m_video_render_texture_format = GPUTexture::Format::Unknown;
  u32 m_video_width = 0;
  u32 m_video_height = 0;
  float m_video_fps = 0.0f;
  s64 m_next_video_pts = 0;
  std::unique_ptr<GPUTexture> m_render_texture;

  s64 m_next_audio_pts = 0;
  u32 m_audio_frame_pos = 0;
  u32 m_audio_frame_size = 0;

  Threading::Thread m_encoder_thread;
  u64 m_encoder_thread_last_time = 0;
  float m_encoder_thread_usage = 0.0f;
  float m_encoder_thread_time = 0.0f;

  std::condition_variable m_frame_ready_cv;
  std::condition_variable m_frame_encoded_cv;
  std::array<PendingFrame, MAX_PENDING_FRAMES> m_pending_frames = {};
  u32 m_pending_frames_pos = 0;
  u32 m_frames_pending_map = 0;
  u32 m_frames_map_consume_pos = 0;
  u32 m_frames_pending_encode = 0;
  u32 m_frames_encode_consume_pos = 0;

  std::unique_ptr<s16[]> m_audio_buffer;
  u64 m_audio_buffer_size = 0; // in samples: two per stereo frame
  std::atomic<u32> m_audio_buffer_size_used{0};
  u32 m_audio_buffer_write_pos = 0;
  // The consumer's position, on a cache line of its own.
  alignas(64) u32 m_audio_buffer_read_pos = 0;
  u8 m_audio_buffer_read_pos_pad[64 - sizeof(u32)] = {};

private:
  void ProcessFramePendingMap(std::unique_lock<std::mutex>& lock);
  void ProcessAllInFlightFrames(std::unique_lock<std::mutex>& lock);
  void EncoderThreadEntryPoint();
};

// How many of the five FFmpeg libraries the loader holds open.
u32 GetLoadedFFmpegLibraryCount();
// How many times the catalog has walked FFmpeg's registered codecs to build a list.
u32 GetFFmpegCodecWalkCount();
// Closes the FFmpeg libraries as the process's exit does (dropping the catalog's lists); the next use
// loads them again.
void UnloadFFmpegLibraries();
