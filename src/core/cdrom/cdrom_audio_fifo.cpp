// The CD audio queues between the CD-ROM side and the SPU, and the controller's volume matrix.
#include "core/cdrom/cdrom.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <vector>

LOG_CHANNEL(CDROM);

namespace CDROM {

AudioFIFO s_cd_audio_fifo;
AudioFIFO s_board_cd_audio_fifo;
// Starts as plain stereo, with each channel at unity on its own side and nothing crossing over.
std::array<u8, 4> s_cd_mix_matrix = {0x80, 0x00, 0x00, 0x80};

void AddCDAudioFrames(const u32* frames, u32 count)
{
  if (!frames || count == 0)
    return;

  if (count > AUDIO_FIFO_SIZE)
  {
    // Skips the oldest part of an oversized batch: of 90000 frames, the first 1800 are passed
    // over.
    frames += count - AUDIO_FIFO_SIZE;
    count = AUDIO_FIFO_SIZE;
  }

  // Makes just enough room: with space for 100 and 588 frames to add, 488 held frames go.
  if (s_board_cd_audio_fifo.GetSpace() < count)
    s_board_cd_audio_fifo.Remove(count - s_board_cd_audio_fifo.GetSpace());

  for (u32 i = 0; i < count; i++)
    s_board_cd_audio_fifo.Push(frames[i]);
}

void ClearCDAudioFIFO()
{
  s_board_cd_audio_fifo.Clear();
}

bool DoAudioFIFOFrames(StateWrapper& sw, const AudioFIFO& fifo, std::vector<u32>* loaded)
{
  u32 count = fifo.GetSize();
  sw.Do(&count);
  if (sw.IsWriting())
  {
    for (u32 i = 0; i < count; i++)
    {
      u32 frame = fifo.Peek(i);
      sw.Do(&frame);
    }
    return !sw.HasError();
  }

  if (sw.HasError())
    return false;
  // The count comes from the state, so it is checked before it sizes the vector.
  if (count > AUDIO_FIFO_SIZE)
  {
    ERROR_LOG("Save state has invalid audio FIFO count {}", count);
    return false;
  }
  loaded->resize(count);
  sw.DoArray(loaded->data(), count);
  return !sw.HasError();
}

void RefillAudioFIFO(AudioFIFO& fifo, const std::vector<u32>& frames)
{
  fifo.Clear();
  for (const u32 frame : frames)
    fifo.Push(frame);
}

bool DoAudioFIFOState(StateWrapper& sw)
{
  // Frames are read into a separate vector first, so a state that fails to load leaves the live
  // FIFO untouched.
  std::vector<u32> loaded;
  if (!DoAudioFIFOFrames(sw, s_board_cd_audio_fifo, &loaded))
    return false;
  if (sw.IsReading())
    RefillAudioFIFO(s_board_cd_audio_fifo, loaded);
  return true;
}

} // namespace CDROM
