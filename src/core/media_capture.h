// The running media capture, as far as the run loop drives it. The system core owns it; it is
// null while nothing is captured.
#pragma once

#include <memory>
#include <string>

class MediaCapture
{
public:
  virtual ~MediaCapture() = default;

  virtual bool IsCapturingVideo() const = 0;
  virtual bool IsCapturingAudio() const = 0;
  virtual float GetVideoFPS() const = 0;
  // The next file of a split capture.
  virtual std::string GetNextCapturePath() const = 0;
  // Measures the encoder thread's CPU time since the last call: usage = time x percent_factor,
  // time per frame = time x time_factor, the time in nanoseconds.
  virtual void UpdateCaptureThreadUsage(double percent_factor, double time_factor) = 0;
};

extern std::unique_ptr<MediaCapture> g_media_capture;

namespace System {
bool BeginMediaCapture(std::string path, bool capture_video, bool capture_audio);
void StopMediaCapture();
} // namespace System
