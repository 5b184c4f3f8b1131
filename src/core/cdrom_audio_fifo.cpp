// The CD audio queues between the CD-ROM side and the SPU, and the controller's volume matrix.
#include "core/cdrom.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <memory>

LOG_CHANNEL(CDROM);

namespace CDROM {

AudioFIFO s_cd_audio_fifo;
AudioFIFO s_board_cd_audio_fifo;
std::array<u8, 4> s_cd_mix_matrix = {0x80, 0x00, 0x00, 0x80};

void AddCDAudioFrames(const u32* frames, u32 count)
{
  if (!frames || count == 0)
    return;

  if (count > AUDIO_FIFO_SIZE)
  {
    // Only the newest frames are kept: with count 10 over the size, the first 10 are skipped, and
    // the Remove below is not asked for more frames than are queued.
    frames += count - AUDIO_FIFO_SIZE;
    count = AUDIO_FIFO_SIZE;
  }

  if (s_board_cd_audio_fifo.GetSpace() < count)
    s_board_cd_audio_fifo.Remove(count - s_board_cd_audio_fifo.GetSpace());

  for (u32 i = 0; i < count; i++)
    s_board_cd_audio_fifo.Push(frames[i]);
}

bool DoAudioFIFOState(StateWrapper& sw)
{
  u32 count = s_board_cd_audio_fifo.GetSize();
  sw.Do(&count);
  if (sw.IsReading())
  {
    // The count comes from the state and sizes the allocation below, so it is bounded first.
    if (count > AUDIO_FIFO_SIZE)
    {
      ERROR_LOG("Save state has invalid board CD audio FIFO size {}", count);
      return false;
    }

    // The frames go into a buffer first, so a failed read leaves the queue as it was.
    const std::unique_ptr<u32[]> frames = std::make_unique<u32[]>(count);
    sw.DoArray(frames.get(), count);
    if (sw.HasError())
      return false;

    s_board_cd_audio_fifo.Clear();
    for (u32 i = 0; i < count; i++)
      s_board_cd_audio_fifo.Push(frames[i]);
  }
  else
  {
    for (u32 i = 0; i < count; i++)
    {
      // Peek leaves the frames queued, so saving takes no audio from the running game.
      u32 frame = s_board_cd_audio_fifo.Peek(i);
      sw.Do(&frame);
    }
  }

  return !sw.HasError();
}

} // namespace CDROM
