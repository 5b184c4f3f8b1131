// The running machine's audio as the SPU's output stream carries it: a recording stream takes the
// device's place and is drained after every video frame.
#pragma once

#include "core/spu.h"
#include "core/spu_private.h"
#include "core/system.h"

#include "support/audio_test_stream.h"
#include "support/gpu_frames.h"

#include <utility>
#include <vector>

namespace TestSupport {

struct MachineAudio
{
  std::vector<s32> left;
  std::vector<s32> right;
};

// Runs the paused machine frame by frame while `more()` holds, handing `take` what it output after
// each frame (interleaved left and right). With `to_the_end`, the last chunk the stream holds back until
// it is full is handed over as well.
template<typename More, typename Take>
inline void StreamMachineAudioWhile(More&& more, Take&& take, bool to_the_end = false)
{
  AudioStreamParameters parameters;
  parameters.stretch_mode = AudioStretchMode::None;
  parameters.buffer_ms = 200;
  std::unique_ptr<TestAudioStream> owned = TestAudioStream::Create(parameters);
  TestAudioStream* const stream = owned.get();
  SPU::SetOutputStreamForTest(std::move(owned));

  const auto drain = [stream, &take]()
  {
    const std::vector<s16> frames = stream->Read(stream->GetBufferedFrames());
    take(frames);
  };
  while (more() && System::IsValid())
  {
    System::PauseSystem(false);
    GPUFrames::Run(1, GPUFrames::AtEnd::Pause);
    drain();
  }
  if (to_the_end)
  {
    stream->FlushPartialChunk();
    drain();
  }
}

// Runs the paused machine frame by frame while `more(audio)` holds, recording what it output.
template<typename More>
inline MachineAudio RecordMachineAudioWhile(More&& more, bool to_the_end = false)
{
  MachineAudio audio;
  StreamMachineAudioWhile([&more, &audio]() { return more(std::as_const(audio)); },
                          [&audio](const std::vector<s16>& frames)
                          {
                            for (size_t i = 0; i + 1 < frames.size(); i += 2)
                            {
                              audio.left.push_back(frames[i]);
                              audio.right.push_back(frames[i + 1]);
                            }
                          },
                          to_the_end);
  return audio;
}

// Runs the paused machine until at least `samples` stereo frames were output.
inline MachineAudio RecordMachineAudio(size_t samples)
{
  return RecordMachineAudioWhile([samples](const MachineAudio& audio) { return audio.left.size() < samples; });
}

} // namespace TestSupport
