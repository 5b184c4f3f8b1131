// CD-ROM controller: its register window at 0x1F801800-0x1F80180F.
#pragma once

#include "common/heap_fifo_queue.h"
#include "common/types.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDImage;
class StateWrapper;
enum class ConsoleRegion : u32;

namespace CDROM {

enum class DriveState : u8
{
  Idle,
  ShellOpening,
  Resetting,
  SeekingPhysical,
  SeekingLogical,
  ReadingID,
  ReadingTOC,
  Reading,
  Playing,
  Pausing,
  Stopping,
  ChangingSession,
  SpinningUp,
  SeekingImplicit,
  ChangingSpeedOrTOCRead,
};

// Machine life cycle.
void Initialize();
void Reset();
void Shutdown();

u8 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u8 value);

// DMA channel 3: copies from the current sector buffer; bytes past its end read as zero.
void DMARead(u32* words, u32 word_count);

// Media. The controller owns an inserted image; the region is kept for the system core.
bool HasMedia();
// The inserted image, for its path and sub-image; null without media.
const CDImage* GetMedia();
void InsertMedia(std::unique_ptr<CDImage> media, ConsoleRegion region);
std::unique_ptr<CDImage> RemoveMedia(bool for_disc_swap);
ConsoleRegion GetDiscRegion();
// Makes the image memory-resident; false (with an on-screen message) when that is not possible.
bool PrecacheMedia();
// Starts the read-ahead thread with that many sectors, or stops it for 0, unless it is already so.
void SetReadaheadSectors(u32 sectors);

// Which ISO 9660 file lies at which sectors: first sector -> (last sector, name). Built when wanted.
void SetFileMapWanted(bool wanted);
const std::map<u32, std::pair<u32, std::string>>& GetFileMap();

DriveState GetDriveState();

bool DoState(StateWrapper& sw);

// The "CDROM State" debug window.
void DrawDebugWindow();

// CD audio on its way to the SPU: stereo frames, left in bits 0-15 and right in bits 16-31.
inline constexpr u32 AUDIO_FIFO_SIZE = 88200; // two seconds at 44.1 kHz
using AudioFIFO = HeapFIFOQueue<u32, AUDIO_FIFO_SIZE>;

// The controller's own audio (CD-DA and XA-ADPCM).
extern AudioFIFO s_cd_audio_fifo;
// Audio of board CD-ROM drives that play discs themselves.
extern AudioFIFO s_board_cd_audio_fifo;
// How the controller's channels reach the SPU: left to left, left to right, right to left,
// right to right; 0x80 is unity.
extern std::array<u8, 4> s_cd_mix_matrix;

// Pushes board frames; beyond the capacity only the newest are kept, and the oldest held
// frames make room.
void AddCDAudioFrames(const u32* frames, u32 count);
// Empties the board FIFO.
void ClearCDAudioFIFO();
// The board FIFO's part of a board drive's save state.
bool DoAudioFIFOState(StateWrapper& sw);

// An audio FIFO in a state: a count, then the frames from oldest to newest. Writing saves fifo;
// reading fills *loaded (a count above the capacity fails) and leaves fifo to the caller.
bool DoAudioFIFOFrames(StateWrapper& sw, const AudioFIFO& fifo, std::vector<u32>* loaded);
void RefillAudioFIFO(AudioFIFO& fifo, const std::vector<u32>& frames);

} // namespace CDROM
