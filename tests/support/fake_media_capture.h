// A media capture that records nothing: it stands in g_media_capture for what the overlays show of a
// running capture (its elapsed time), without a back end or an encoder thread.
#pragma once

#include "util/media_capture_private.h"

namespace TestSupport {

class FakeMediaCapture final : public MediaCaptureBase
{
public:
  bool IsCapturingVideo() const override { return true; }
  bool IsCapturingAudio() const override { return false; }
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
};

} // namespace TestSupport
