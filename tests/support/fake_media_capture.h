// A media capture that records nothing: it stands in g_media_capture for what the run loop and the
// overlays ask of a running capture (frame rate, audio, path, elapsed time), without a back end or
// an encoder thread.
#pragma once

#include "util/media_capture_private.h"

#include <string>

namespace TestSupport {

class FakeMediaCapture final : public MediaCaptureBase
{
public:
  explicit FakeMediaCapture(float fps = 60.0f, bool audio = false, std::string path = "/videos/run.mp4")
    : m_audio(audio)
  {
    m_video_fps = fps;
    m_path = std::move(path);
  }

  bool IsCapturingVideo() const override { return true; }
  bool IsCapturingAudio() const override { return m_audio; }
  s64 GetElapsedTime() const override { return elapsed_seconds; }

  s64 elapsed_seconds = 0;

protected:
  void ClearState() override { ClearBaseState(); }
  bool SendFrame(const PendingFrame&, Error*) override { return true; }
  bool ProcessAudioPackets(s64, Error*) override { return true; }
  bool InternalBeginCapture(float, float, u32, bool, std::string_view, u32, std::string_view, bool, std::string_view,
                            u32, std::string_view, Error*) override
  {
    return true;
  }

private:
  bool m_audio;
};

} // namespace TestSupport
