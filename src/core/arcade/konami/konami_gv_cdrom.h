// What the Konami GV board's SCSI CD-ROM drive plays from: the board's disc image, opened on
// demand, and a CD-DA player that feeds audio tracks in real time into the console's CD audio
// FIFO. It answers the SCSI audio commands and keeps the drive's audio-control values. One
// player per process; the board's SCSI controller, the board and the SPU drive it.
#pragma once

#include "common/types.h"

#include <array>

class CDImage;
class StateWrapper;

namespace BoardHooks {
struct KonamiGV;
}

namespace KonamiGVCDROM {

// The output ports' channel selection (0 mute, 1 left, 2 right, 3 both mixed) and volume (0-255),
// written by the controller's MODE SELECT; the SPU mixes ports 0 and 1.
struct AudioControl
{
  std::array<u8, 4> channel = {1, 2, 0, 0};
  std::array<u8, 4> volume = {0xFF, 0xFF, 0, 0};
};

// Closes the image, (re)creates the CD-DA event for the current clock, stops playback.
void Reset();
// Stops playback and restores the audio-control defaults; the image stays open.
void StopAudio();
// As StopAudio, then frees the event and closes the image.
void Shutdown();

// Opens the running board's disc when none is open. A failed open is remembered until the next
// Reset, StopAudio or Shutdown, so callers may ask once per sample batch.
bool EnsureImageOpen();
CDImage* GetImage();
AudioControl& GetAudioControl();

// PLAY AUDIO TRACK/INDEX; false when rejected.
bool PlayAudioTrack(u8 start_track, u8 start_index, u8 end_track, u8 end_index);
// PAUSE/RESUME.
void PauseResumeAudio(bool resume);
// READ SUB-CHANNEL, current-position format; the answer's length, 0 when nothing was written.
u32 ReadSubChannel(const u8* cdb, u8* buffer, u32 buffer_size);

// The player's fields, then the CD audio FIFO; the board writes the section marker first.
bool DoState(StateWrapper& sw);

// The CD-DA event's callback: one sector time.
void Event(void* parameter, u32 ticks, u32 ticks_late);

// The player's members of the board's hook record (image query and audio-control ports).
void FillBoardHooks(BoardHooks::KonamiGV* hooks);

} // namespace KonamiGVCDROM
