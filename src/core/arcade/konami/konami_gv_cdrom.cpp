/*
 * Plays audio tracks of the board's disc at real speed. PlayAudioTrack turns a track and index
 * range into sector positions and queues the first sectors in the CD audio FIFO; a timing event
 * then moves the heard position on by one sector time and queues another sector. Image, event,
 * playback and audio control share the one s_state record. Reset must come first, because it
 * creates the event that PlayAudioTrack and DoState refuse to work without. The image is opened on
 * demand, by playback, by a sub-channel read, by the board hook or by loading a state that was
 * playing.
 */
#include "core/arcade/konami/konami_gv_cdrom.h"
#include "core/arcade/konami/konami_gv.h"

#include "core/board_hooks.h"
#include "core/cdrom/cd_image.h"
#include "core/cdrom/cdrom.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

LOG_CHANNEL(KonamiGVCDROM);

namespace KonamiGVCDROM {

namespace {

constexpr u32 SECTORS_PER_SECOND = 75;
// A frame is one u32, four bytes of the raw sector, so a 2352-byte sector gives 588 frames.
constexpr u32 FRAMES_PER_SECTOR = CDImage::RAW_SECTOR_SIZE / 4;
// Play and resume queue this many sectors at once. Each event then plays one and queues one, so
// the read position stays four ahead until it meets the end of the range.
constexpr u32 LOOK_AHEAD_SECTORS = 4;

namespace AudioStatus {
constexpr u8 PLAYING = 0x11;
constexpr u8 PAUSED = 0x12;
constexpr u8 COMPLETED = 0x13;
constexpr u8 NONE = 0x15;
} // namespace AudioStatus

// The last accepted play and where it stands.
struct Playback
{
  bool playing = false;
  bool paused = false;
  bool completed = false;
  u8 start_track = 1;
  u8 start_index = 1;
  u8 end_track = 1;
  u8 end_index = 1;
  u32 play_position = 0; // the sector being heard
  u32 read_position = 0; // the next sector to queue
  u32 end_position = 0;  // first sector after the range

  // The order of these calls is the layout of the saved state; moving, adding or dropping one
  // makes existing states load wrongly.
  void DoState(StateWrapper& sw)
  {
    sw.Do(&playing);
    sw.Do(&paused);
    sw.Do(&completed);
    sw.Do(&start_track);
    sw.Do(&start_index);
    sw.Do(&end_track);
    sw.Do(&end_index);
    sw.Do(&play_position);
    sw.Do(&read_position);
    sw.Do(&end_position);
  }
};

// Half-open: end is the first sector after the range.
struct Range
{
  u32 start;
  u32 end;
};

struct State
{
  std::unique_ptr<CDImage> image;
  bool open_failed = false;
  std::unique_ptr<TimingEvent> event;
  // Stays set through Shutdown, so a Reset that builds a new event does not register the exit
  // handler twice.
  bool free_at_exit_registered = false;
  Playback playback;
  AudioControl audio_control;
};

State s_state;

// At the console's 33,868,800 ticks per second this gives 451,584 ticks per sector.
u32 SectorTicks()
{
  return System::GetTicksPerSecond() / SECTORS_PER_SECOND;
}

void FreeAtExit()
{
  s_state.event.reset();
  s_state.image.reset();
}

void DeactivateEvent()
{
  if (s_state.event && s_state.event->IsActive())
    s_state.event->Deactivate();
}

// Starts a whole interval from now. The event is used unchecked, so callers test it first.
void ScheduleEvent()
{
  s_state.event->Schedule(static_cast<u32>(s_state.event->GetInterval()));
}

// Playback state, range, positions and audio control back to their defaults.
void ClearPlayback()
{
  DeactivateEvent();
  CDROM::ClearCDAudioFIFO();
  s_state.playback = Playback();
  // Assigned in place, so the pointers that FillBoardHooks gave out keep pointing at the live
  // values.
  s_state.audio_control = AudioControl();
  // Forgetting the failure lets the next EnsureImageOpen try the file again.
  s_state.open_failed = false;
}

// Start and end of one index of the image.
std::optional<Range> FindIndexRange(u8 track, u8 index)
{
  const CDImage& image = *s_state.image;
  for (u32 i = 0; i < image.GetIndexCount(); i++)
  {
    const CDImage::Index& entry = image.GetIndex(i);
    if (entry.track_number == track && entry.index_number == index)
      return Range{entry.start_lba_on_disc, entry.start_lba_on_disc + entry.length};
  }
  return std::nullopt;
}

// The furthest end among the track's indexes, whatever their order; nothing when the track has
// none.
std::optional<u32> GetTrackEnd(u8 track)
{
  const CDImage& image = *s_state.image;
  std::optional<u32> end;
  for (u32 i = 0; i < image.GetIndexCount(); i++)
  {
    const CDImage::Index& entry = image.GetIndex(i);
    if (entry.track_number == track)
      end = std::max(end.value_or(0), entry.start_lba_on_disc + entry.length);
  }
  return end;
}

bool IsAudioTrack(u32 number)
{
  return s_state.image->GetTrack(number).mode == CDImage::TrackMode::Audio;
}

// Reads the sector at the read position into the CD audio FIFO and moves on.
bool QueueSector()
{
  // The read position moves only after a good read, so after a failure it still names the sector
  // that failed.
  CDImage* image = s_state.image.get();
  u32 frames[FRAMES_PER_SECTOR];
  if (!image || !image->Seek(s_state.playback.read_position) || !image->ReadRawSector(frames, nullptr))
    return false;

  CDROM::AddCDAudioFrames(frames, FRAMES_PER_SECTOR);
  s_state.playback.read_position++;
  return true;
}

// A range shorter than the look-ahead is no failure: with two sectors left, two are queued and the
// result is true.
bool QueueLookAhead()
{
  Playback& playback = s_state.playback;
  for (u32 i = 0; i < LOOK_AHEAD_SECTORS && playback.read_position < playback.end_position; i++)
  {
    if (!QueueSector())
      return false;
  }
  return true;
}

// Clearing completed as well makes the status read NONE, which tells a failed play from one that
// reached its end. The positions are kept, and Event logs the failing one afterwards.
void StopOnFailure()
{
  Playback& playback = s_state.playback;
  playback.playing = false;
  playback.paused = false;
  playback.completed = false;
  DeactivateEvent();
}

u8 GetAudioStatus()
{
  const Playback& playback = s_state.playback;
  if (playback.playing)
    return playback.paused ? AudioStatus::PAUSED : AudioStatus::PLAYING;
  return playback.completed ? AudioStatus::COMPLETED : AudioStatus::NONE;
}

void PutBigEndian32(u8* out, u32 value)
{
  out[0] = static_cast<u8>(value >> 24);
  out[1] = static_cast<u8>(value >> 16);
  out[2] = static_cast<u8>(value >> 8);
  out[3] = static_cast<u8>(value);
}

// Bytes 1-3 of a 4-byte MSF field (byte 0 stays zero).
void PutMSF(u8* out, u32 position)
{
  // Plain binary, not BCD: position 4661 gives minute 1, second 2, frame 11.
  out[1] = static_cast<u8>(position / (60 * SECTORS_PER_SECOND));
  out[2] = static_cast<u8>((position / SECTORS_PER_SECOND) % 60);
  out[3] = static_cast<u8>(position % SECTORS_PER_SECOND);
}

// The count pointer may be null; without an image the count is 0.
bool EnsureImageOpenHook(u32* lba_count)
{
  const bool open = EnsureImageOpen();
  if (lba_count)
    *lba_count = open ? s_state.image->GetLBACount() : 0;
  return open;
}

} // namespace

void Reset()
{
  // Dropping the image makes the next use open the path the board holds at that time.
  s_state.image.reset();
  const u32 ticks = SectorTicks();
  if (!s_state.event)
  {
    s_state.event = std::make_unique<TimingEvent>("Konami GV CDDA", ticks, ticks, Event, nullptr);
    // A sector's time at the fastest 32-bit tick rate: the clock may change while the drive plays.
    s_state.event->SetMostTicksAhead(std::numeric_limits<u32>::max() / SECTORS_PER_SECOND);
    if (!s_state.free_at_exit_registered)
    {
      // The event leaves the scheduler before the scheduler's own state goes at exit.
      std::atexit(FreeAtExit);
      s_state.free_at_exit_registered = true;
    }
  }
  else
  {
    DeactivateEvent();
    s_state.event->SetPeriod(ticks);
    s_state.event->SetInterval(ticks);
  }
  ClearPlayback();
}

void StopAudio()
{
  ClearPlayback();
}

void Shutdown()
{
  ClearPlayback();
  s_state.event.reset();
  s_state.image.reset();
}

bool EnsureImageOpen()
{
  if (s_state.image)
    return true;
  // Only a failed open is remembered. A missing board or an empty path is tested afresh on each
  // call, so opening can succeed once both are there.
  if (s_state.open_failed || !Konami::g_gv_board || Konami::g_gv_board->chdPath.empty())
    return false;

  s_state.image = CDImage::Open(Konami::g_gv_board->chdPath.c_str(), false, nullptr);
  s_state.open_failed = !s_state.image;
  return static_cast<bool>(s_state.image);
}

CDImage* GetImage()
{
  return s_state.image.get();
}

AudioControl& GetAudioControl()
{
  return s_state.audio_control;
}

bool PlayAudioTrack(u8 start_track, u8 start_index, u8 end_track, u8 end_index)
{
  // Index 0 is refused at either end. A refusal anywhere above the playback assignment leaves the
  // current play running untouched.
  if (!EnsureImageOpen() || start_index == 0 || end_index == 0 || !s_state.event)
    return false;

  const CDImage& image = *s_state.image;
  if (image.GetTrackCount() == 0)
    return false;
  const u32 first_track = image.GetTrack(1).track_number;
  const u32 last_track = image.GetTrack(image.GetTrackCount()).track_number;
  if (start_track < first_track || start_track > last_track || end_track < start_track || end_track == 0)
    return false;

  // An end track past the disc is cut to the last one: 99 on a 12-track disc becomes 12.
  end_track = static_cast<u8>(std::min<u32>(end_track, last_track));
  if (!IsAudioTrack(start_track) || !IsAudioTrack(end_track))
    return false;

  const std::optional<Range> start = FindIndexRange(start_track, start_index);
  if (!start)
    return false;
  const std::optional<Range> end_range = FindIndexRange(end_track, end_index);
  // An end index the track does not have means the end of the whole track.
  const std::optional<u32> end = end_range ? std::optional<u32>(end_range->end) : GetTrackEnd(end_track);
  if (!end || start->start >= *end)
    return false;

  Playback& playback = s_state.playback;
  // Repeating the play that is already sounding is accepted without a restart. The same request
  // while paused or after completion starts again from the beginning.
  if (playback.playing && !playback.paused && playback.start_track == start_track &&
      playback.start_index == start_index && playback.end_track == end_track && playback.end_index == end_index)
  {
    return true;
  }

  // Without this, sectors queued for the previous play would be heard before the new ones.
  CDROM::ClearCDAudioFIFO();
  playback = {.playing = true,
              .paused = false,
              .completed = false,
              .start_track = start_track,
              .start_index = start_index,
              .end_track = end_track,
              .end_index = end_index,
              .play_position = start->start,
              .read_position = start->start,
              .end_position = *end};
  if (!QueueLookAhead())
  {
    playback.playing = false;
    playback.paused = false;
    return false;
  }
  ScheduleEvent();
  return true;
}

void Event(void*, u32, u32)
{
  Playback& playback = s_state.playback;
  if (!playback.playing || playback.paused)
    return;

  // For sectors 100 to 102 the end position is 103: the first two events move the position to 101
  // and 102, and the third completes the play. The position is then put back to 102, so a later
  // sub-channel read still reports a sector inside the range.
  if (++playback.play_position >= playback.end_position)
  {
    playback.play_position = playback.end_position - 1;
    playback.playing = false;
    playback.paused = false;
    playback.completed = true;
    DeactivateEvent();
    return;
  }

  // Near the end all sectors are already queued, so the remaining events only count the time until
  // they have been heard.
  if (playback.read_position < playback.end_position && !QueueSector())
  {
    StopOnFailure();
    ERROR_LOG("KonamiGV.CDROM audio_sector_read_failed lba={}", playback.read_position);
  }
}

void PauseResumeAudio(bool resume)
{
  Playback& playback = s_state.playback;
  if (!playback.playing)
    return;

  if (!resume && !playback.paused)
  {
    playback.paused = true;
    DeactivateEvent();
    CDROM::ClearCDAudioFIFO();
    // The queued sectors were just thrown away, so reading goes back to the heard sector. Paused
    // at 200 with 204 next to read, a resume queues 200 to 203 and plays sector 200 from its
    // start.
    playback.read_position = playback.play_position;
  }
  else if (resume && playback.paused)
  {
    playback.paused = false;
    if (!s_state.image || !s_state.event || !QueueLookAhead())
    {
      StopOnFailure();
      return;
    }
    ScheduleEvent();
  }
}

u32 ReadSubChannel(const u8* cdb, u8* buffer, u32 buffer_size)
{
  // The header alone takes four bytes, so a smaller buffer gets nothing.
  if (!cdb || !buffer || buffer_size <= 3 || !EnsureImageOpen())
    return 0;

  std::memset(buffer, 0, buffer_size);
  buffer[1] = GetAudioStatus();
  const bool subq = (cdb[2] & 0x40) != 0;
  // Without the SubQ bit, with a format other than 1 or with less than 16 bytes of room, the
  // answer is the header with a data length of zero.
  if (!subq || buffer_size < 16 || cdb[3] != 1)
    return 4;

  const Playback& playback = s_state.playback;
  // Twelve bytes follow the four-byte header.
  buffer[3] = 0x0C;
  buffer[4] = 0x01;
  buffer[5] = playback.playing ? 0x10 : 0x14;

  // Stands, with a relative position of 0, when no index of the image covers the play position.
  u8 track = playback.start_track;
  u32 relative = 0;
  const CDImage& image = *s_state.image;
  for (u32 i = 0; i < image.GetIndexCount(); i++)
  {
    const CDImage::Index& entry = image.GetIndex(i);
    if (playback.play_position >= entry.start_lba_on_disc &&
        playback.play_position - entry.start_lba_on_disc < entry.length)
    {
      track = static_cast<u8>(entry.track_number);
      // Counted from the start of the index that holds the position, not from the start of its
      // track.
      relative = playback.play_position - entry.start_lba_on_disc;
      break;
    }
  }
  buffer[6] = track;

  if (cdb[1] & 0x02)
  {
    PutMSF(&buffer[8], playback.play_position);
    PutMSF(&buffer[12], relative);
  }
  else
  {
    PutBigEndian32(&buffer[8], playback.play_position);
    PutBigEndian32(&buffer[12], relative);
  }
  return 16;
}

bool DoState(StateWrapper& sw)
{
  if (!s_state.event)
    return false;

  // Loading works on copies, so an error on the way leaves the live playback and audio control as
  // they were. The FIFO is not copied; it is restored directly.
  Playback playback = s_state.playback;
  AudioControl audio_control = s_state.audio_control;
  bool event_active = s_state.event->IsActive();
  playback.DoState(sw);
  sw.DoBytes(audio_control.channel.data(), audio_control.channel.size());
  sw.DoBytes(audio_control.volume.data(), audio_control.volume.size());
  sw.Do(&event_active);
  if (!CDROM::DoAudioFIFOState(sw) || sw.HasError())
    return false;
  if (sw.IsWriting())
    return true;

  // The image is not part of the state, so a state that was playing can load only if the disc
  // opens.
  if ((playback.playing || event_active) && !EnsureImageOpen())
    return false;

  s_state.playback = playback;
  s_state.audio_control = audio_control;
  // The remaining time of the sector is not kept: the next one follows a whole interval after the load.
  if (event_active)
    ScheduleEvent();
  else
    DeactivateEvent();
  return true;
}

void FillBoardHooks(BoardHooks::KonamiGV* hooks)
{
  hooks->ensure_cd_image_open = EnsureImageOpenHook;
  // Raw pointers into the static s_state; they hold as long as these arrays are changed in place
  // and never moved.
  hooks->cd_port_channel = s_state.audio_control.channel.data();
  hooks->cd_port_volume = s_state.audio_control.volume.data();
}

} // namespace KonamiGVCDROM
