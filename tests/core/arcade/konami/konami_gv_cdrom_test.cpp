/*
 * Drives the Konami GV CD audio player against a small disc built on the fly and checks its range
 * checks, FIFO contents, reported position and save states. Each test starts from a fixture that
 * writes the image, sets up the board and resets the player. Plays then advance by running CPU
 * cycles one sector interval at a time. Expected audio comes from a second handle on the same
 * image, and results are read through the sub-channel answer and the shared CD audio FIFO. The
 * player, the board and that FIFO are global, so teardown has to clear them.
 */
#include "core/arcade/konami/konami_gv.h"
#include "core/arcade/konami/konami_gv_cdrom.h"

#include "core/board_hooks.h"
#include "core/cdrom/cd_image.h"
#include "core/cdrom/cdrom.h"

#include "common/state_wrapper.h"

#include "core/arcade/drive_test_util.h"
#include "support/cpu_clock.h"

#include <memory>

namespace {

constexpr u32 SECTOR_TICKS = 451584;
// A raw sector of 2352 bytes holds 588 four-byte stereo frames, so one u32 stands for one frame.
constexpr u32 FRAMES = 588;
constexpr u32 DISC_SECTORS = 60;

// A data track of 10 sectors, audio track 2 of 30 and audio track 3 with index 1 of 2 sectors and
// index 2 of 18. Every audio frame names its file sector and its place in it.
constexpr const char* CUE_SHEET = "FILE \"disc.bin\" BINARY\n"
                                  "  TRACK 01 MODE2/2352\n"
                                  "    INDEX 01 00:00:00\n"
                                  "  TRACK 02 AUDIO\n"
                                  "    INDEX 01 00:00:10\n"
                                  "  TRACK 03 AUDIO\n"
                                  "    INDEX 01 00:00:40\n"
                                  "    INDEX 02 00:00:42\n";

class KonamiGVCDROMTest : public DriveTest::DriveFixture
{
protected:
  void SetUp() override
  {
    DriveFixture::SetUp();
    std::vector<u32> frames(DISC_SECTORS * FRAMES);
    // Frame 5 of file sector 42 is i = 24701 and becomes 0x002A0005, so a misplaced or repeated
    // sector shows up in a plain compare.
    for (u32 i = 0; i < frames.size(); i++)
      frames[i] = ((i / FRAMES) << 16) | (i % FRAMES);
    FileSystem::WriteBinaryFile(m_dir.File("disc.bin").c_str(), frames.data(), frames.size() * 4, nullptr);
    m_cue = m_dir.File("disc.cue");
    FileSystem::WriteStringToFile(m_cue.c_str(), CUE_SHEET, nullptr);

    // A separate handle from the player's own, so seeking here for expected data cannot move the
    // player's read position.
    m_image = CDImage::Open(m_cue.c_str(), false, nullptr);
    ASSERT_TRUE(m_image);
    // Positions are looked up instead of taken from the cue sheet because a generated pregap
    // shifts disc addresses away from file sectors: track 3 starts at file sector 40 but later on
    // the disc.
    for (u32 i = 0; i < m_image->GetIndexCount(); i++)
    {
      const CDImage::Index& index = m_image->GetIndex(i);
      if (index.index_number == 1 && index.track_number == 2)
        m_track2 = index.start_lba_on_disc;
      if (index.index_number == 1 && index.track_number == 3)
        m_track3 = index.start_lba_on_disc;
    }

    // The player opens its image on demand from this path, so the board must exist before anything
    // plays.
    Konami::g_gv_board.emplace().chdPath = m_cue;
    KonamiGVCDROM::Reset();
  }

  void TearDown() override
  {
    // One test has already shut the player down by this point, so a second shutdown must be
    // harmless.
    KonamiGVCDROM::Shutdown();
    Konami::g_gv_board.reset();
    // The FIFO is static and outlives the fixture; frames left in it would spoil the next test's
    // counts.
    CDROM::ClearCDAudioFIFO();
    DriveFixture::TearDown();
  }

  // Peeks without consuming. Nothing in these tests drains the FIFO, so it keeps growing by one
  // sector per interval while a play still has sectors to queue.
  static std::vector<u32> FIFOFrames()
  {
    std::vector<u32> frames;
    for (u32 i = 0; i < CDROM::s_board_cd_audio_fifo.GetSize(); i++)
      frames.push_back(CDROM::s_board_cd_audio_fifo.Peek(i));
    return frames;
  }

  // The frames of the disc sectors [first, first + count).
  std::vector<u32> DiscFrames(u32 first, u32 count)
  {
    std::vector<u32> frames(count * FRAMES);
    for (u32 s = 0; s < count; s++)
    {
      EXPECT_TRUE(m_image->Seek(first + s));
      EXPECT_TRUE(m_image->ReadRawSector(&frames[s * FRAMES], nullptr));
    }
    return frames;
  }

  // Lands exactly on the last interval's boundary when called right after a play starts or after
  // an earlier whole number of intervals.
  static void Fire(u32 count) { TestSupport::RunCPUCycles(SECTOR_TICKS * count); }

  struct Position
  {
    u8 status;
    u8 track;
    u32 absolute;
    u32 relative;
  };
  // Asks for the current position in block addresses. The full answer is 16 bytes: a 4-byte header
  // with the audio status in byte 1, then the position block with big-endian addresses at 8 and
  // 12.
  static Position SubChannel()
  {
    const u8 cdb[10] = {0x42, 0x00, 0x40, 0x01};
    u8 answer[255];
    EXPECT_EQ(KonamiGVCDROM::ReadSubChannel(cdb, answer, sizeof(answer)), 16u);
    const auto be32 = [&](u32 at) {
      return (u32(answer[at]) << 24) | (u32(answer[at + 1]) << 16) | (u32(answer[at + 2]) << 8) | answer[at + 3];
    };
    return {answer[1], answer[6], be32(8), be32(12)};
  }

  std::string m_cue;
  std::unique_ptr<CDImage> m_image;
  u32 m_track2 = 0;
  u32 m_track3 = 0;
};

} // namespace

TEST_F(KonamiGVCDROMTest, PlayChecksTheRange)
{
  struct Case
  {
    u8 start_track, start_index, end_track, end_index;
    u32 queued_frames; // 0: rejected
  };
  // Rejected are index 0, the data track, track numbers the disc lacks as a start, and an end
  // before the start. An end track or index past the last one is clamped, as in 2.1-9.1. A play
  // queues up to four sectors at once, but 3.1-3.1 spans two, so it queues just 1176 frames.
  const Case cases[] = {
    {2, 0, 2, 1, 0},         {2, 1, 2, 0, 0},         {1, 1, 1, 1, 0},          {0, 1, 2, 1, 0},
    {4, 1, 4, 1, 0},         {3, 1, 2, 1, 0},         {2, 2, 2, 1, 0},          {2, 1, 1, 1, 0},
    {2, 1, 9, 1, 4 * FRAMES}, {3, 1, 3, 1, 2 * FRAMES}, {2, 1, 2, 5, 4 * FRAMES}, {3, 2, 3, 2, 4 * FRAMES},
  };
  for (const Case& c : cases)
  {
    // Empties the FIFO and drops the previous status, so a rejected case cannot pass or fail on
    // leftovers.
    KonamiGVCDROM::StopAudio();
    const bool accepted = KonamiGVCDROM::PlayAudioTrack(c.start_track, c.start_index, c.end_track, c.end_index);
    const std::string what = fmt::format("{}.{}-{}.{}", c.start_track, c.start_index, c.end_track, c.end_index);
    EXPECT_EQ(accepted, c.queued_frames != 0) << what;
    EXPECT_EQ(CDROM::s_board_cd_audio_fifo.GetSize(), c.queued_frames) << what;
    EXPECT_EQ(SubChannel().status, accepted ? 0x11 : 0x15) << what;
  }
  EXPECT_EQ(TimingEvents::FindActiveEvent("Konami GV CDDA")->GetPeriod(), static_cast<s32>(SECTOR_TICKS));
}

TEST_F(KonamiGVCDROMTest, PlayFeedsTheFIFOAndCompletesOnItsLastSector)
{
  struct Case
  {
    u8 start_track, start_index, end_track, end_index;
    u32 sectors; // 0: to the end of index 1 of track 3, past its generated pregap
  };
  const Case cases[] = {{3, 1, 3, 1, 2}, {2, 1, 2, 5, 30}, {2, 1, 9, 1, 0}};
  for (Case c : cases)
  {
    // Counted in disc addresses, since the file distance of 32 sectors leaves out the pregap that
    // is played too.
    if (c.sectors == 0)
      c.sectors = m_track3 + 2 - m_track2;
    KonamiGVCDROM::StopAudio();
    ASSERT_TRUE(KonamiGVCDROM::PlayAudioTrack(c.start_track, c.start_index, c.end_track, c.end_index));
    const u32 start = (c.start_track == 2) ? m_track2 : m_track3;
    EXPECT_EQ(FIFOFrames(), DiscFrames(start, std::min(c.sectors, 4u)));
    Fire(1);
    // The queue runs four sectors ahead of the position, so the first interval adds the fifth
    // sector, unless the range has already ended.
    EXPECT_EQ(FIFOFrames(), DiscFrames(start, std::min(c.sectors, 5u)));
    EXPECT_EQ(SubChannel().absolute, start + 1);

    // With 30 sectors, 1 + 28 intervals reach the last sector, start + 29, which is still playing.
    // The 30th interval completes the play and leaves the position there. For two sectors this
    // runs zero cycles.
    Fire(c.sectors - 2);
    EXPECT_EQ(SubChannel().status, 0x11) << c.sectors;
    Fire(1);
    const Position position = SubChannel();
    EXPECT_EQ(position.status, 0x13) << c.sectors;
    EXPECT_EQ(position.absolute, start + c.sectors - 1) << c.sectors;
    // Undrained audio stops growing at the FIFO's capacity, so a long play is capped while its
    // position still advances.
    EXPECT_EQ(CDROM::s_board_cd_audio_fifo.GetSize(), std::min(c.sectors * FRAMES, CDROM::AUDIO_FIFO_SIZE));
    EXPECT_EQ(TimingEvents::FindActiveEvent("Konami GV CDDA"), nullptr);
  }
}

TEST_F(KonamiGVCDROMTest, PauseRewindsAndResumeRefills)
{
  ASSERT_TRUE(KonamiGVCDROM::PlayAudioTrack(2, 1, 2, 1));
  Fire(3);
  // The same play again while it runs changes nothing.
  ASSERT_TRUE(KonamiGVCDROM::PlayAudioTrack(2, 1, 2, 1));
  // Four sectors queued at the start plus one for each of three intervals; a restart would have
  // left four.
  EXPECT_EQ(CDROM::s_board_cd_audio_fifo.GetSize(), 7 * FRAMES);
  EXPECT_EQ(SubChannel().absolute, m_track2 + 3);

  // Pausing throws away the four sectors queued ahead, so resuming must read again from the paused
  // position, not from where reading had got to.
  KonamiGVCDROM::PauseResumeAudio(false);
  EXPECT_EQ(CDROM::s_board_cd_audio_fifo.GetSize(), 0u);
  EXPECT_EQ(SubChannel().status, 0x12);
  Fire(2);
  EXPECT_EQ(SubChannel().absolute, m_track2 + 3);
  // A second pause while paused must not move the position that the resume starts from.
  KonamiGVCDROM::PauseResumeAudio(false);
  KonamiGVCDROM::PauseResumeAudio(true);
  EXPECT_EQ(FIFOFrames(), DiscFrames(m_track2 + 3, 4));
  EXPECT_EQ(SubChannel().status, 0x11);
  Fire(1);
  EXPECT_EQ(SubChannel().absolute, m_track2 + 4);

  // The same play while paused starts over with an emptied FIFO.
  KonamiGVCDROM::PauseResumeAudio(false);
  ASSERT_TRUE(KonamiGVCDROM::PlayAudioTrack(2, 1, 2, 1));
  EXPECT_EQ(FIFOFrames(), DiscFrames(m_track2, 4));
  EXPECT_EQ(SubChannel().absolute, m_track2);
  EXPECT_EQ(SubChannel().status, 0x11);
}

TEST_F(KonamiGVCDROMTest, SubChannelForms)
{
  u8 answer[255];
  struct Case
  {
    u8 cdb1, cdb2, cdb3;
    u32 length;
  };
  // Without the 0x40 bit in byte 2, or with a format other than 1, the answer is the 4-byte header
  // alone.
  const Case short_forms[] = {{0, 0x00, 1, 4}, {0, 0x40, 2, 4}};
  for (const Case& c : short_forms)
  {
    const u8 cdb[10] = {0x42, c.cdb1, c.cdb2, c.cdb3};
    // The 0xAA fill makes the zero at byte 200 meaningful: the whole buffer is cleared, not just
    // the returned length.
    std::memset(answer, 0xAA, sizeof(answer));
    EXPECT_EQ(KonamiGVCDROM::ReadSubChannel(cdb, answer, sizeof(answer)), c.length);
    EXPECT_EQ(answer[1], 0x15);
    EXPECT_EQ(answer[3], 0x00);
    EXPECT_EQ(answer[200], 0x00);
  }
  const u8 cdb[10] = {0x42, 0x00, 0x40, 0x01};
  // Three bytes cannot hold the header, so nothing is returned; 15 cannot hold the full 16, so the
  // answer falls back to the header.
  EXPECT_EQ(KonamiGVCDROM::ReadSubChannel(cdb, answer, 3), 0u);
  EXPECT_EQ(KonamiGVCDROM::ReadSubChannel(cdb, answer, 15), 4u);
  EXPECT_EQ(KonamiGVCDROM::ReadSubChannel(nullptr, answer, sizeof(answer)), 0u);

  ASSERT_TRUE(KonamiGVCDROM::PlayAudioTrack(3, 1, 3, 2));
  Fire(3);
  const Position position = SubChannel();
  EXPECT_EQ(position.track, 3);
  EXPECT_EQ(position.absolute, m_track3 + 3);
  // Index 1 covers two sectors, so sector 3 of the track is sector 1 of index 2.
  EXPECT_EQ(position.relative, 1u); // inside index 2

  // A stopped player parked at 16 500 (3:40:00): no index holds it.
  KonamiGVCDROM::StopAudio();
  std::vector<u8> state(1 << 20);
  {
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
    ASSERT_TRUE(KonamiGVCDROM::DoState(sw));
  }
  const u32 play_position = 16500;
  // The offsets depend on the saved field order: a field added or resized ahead of them moves the
  // start track and position, and this patch would hit something else.
  std::memcpy(&state[7], &play_position, 4);
  state[3] = 2; // start track
  {
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
    ASSERT_TRUE(KonamiGVCDROM::DoState(sw));
  }
  const u8 msf_cdb[10] = {0x42, 0x02, 0x40, 0x01};
  ASSERT_EQ(KonamiGVCDROM::ReadSubChannel(msf_cdb, answer, sizeof(answer)), 16u);
  EXPECT_EQ(answer[5], 0x14);
  // With no index to supply a track number, the patched start track is reported and the relative
  // address stays zero.
  EXPECT_EQ(answer[6], 2);
  EXPECT_EQ(std::vector<u8>(answer + 8, answer + 16), (std::vector<u8>{0, 3, 40, 0, 0, 0, 0, 0}));
}

TEST_F(KonamiGVCDROMTest, StateReloadsFIFOAndResumesOneIntervalLater)
{
  KonamiGVCDROM::GetAudioControl().volume[0] = 0x40;
  ASSERT_TRUE(KonamiGVCDROM::PlayAudioTrack(2, 1, 3, 1));
  Fire(3);
  // Saves 1000 cycles into an interval. A load that kept this phase would advance after 450584
  // cycles; the checks below require a full 451584.
  TestSupport::RunCPUCycles(1000);
  const std::vector<u32> saved_fifo = FIFOFrames();
  std::vector<u8> state(1 << 20);
  {
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
    ASSERT_TRUE(KonamiGVCDROM::DoState(sw));
  }

  // Moves the position, FIFO and volume away from the saved values, so matching them afterwards
  // proves the load restored them.
  Fire(5);
  KonamiGVCDROM::GetAudioControl().volume[0] = 0xFF;
  // A fresh reset closes the image: the load reopens it.
  KonamiGVCDROM::Reset();
  {
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
    ASSERT_TRUE(KonamiGVCDROM::DoState(sw));
  }
  EXPECT_EQ(FIFOFrames(), saved_fifo);
  EXPECT_EQ(KonamiGVCDROM::GetAudioControl().volume[0], 0x40);
  EXPECT_EQ(SubChannel().absolute, m_track2 + 3);
  TestSupport::RunCPUCycles(SECTOR_TICKS - 1);
  EXPECT_EQ(SubChannel().absolute, m_track2 + 3);
  TestSupport::RunCPUCycles(1);
  EXPECT_EQ(SubChannel().absolute, m_track2 + 4);
  // The seven saved sectors end at offset 6, so the first one read after the load must be offset
  // 7.
  EXPECT_EQ(FIFOFrames().back(), DiscFrames(m_track2 + 7, 1).back());

  // A playing state needs the image.
  Konami::g_gv_board->chdPath = m_dir.File("missing.cue");
  KonamiGVCDROM::Reset();
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(KonamiGVCDROM::DoState(sw));
  EXPECT_EQ(KonamiGVCDROM::GetImage(), nullptr);

  KonamiGVCDROM::Shutdown();
  StateWrapper without_event(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  // After a shutdown, saving is refused before the first byte is written.
  EXPECT_FALSE(KonamiGVCDROM::DoState(without_event));
  EXPECT_EQ(without_event.GetPosition(), 0u);
}

TEST_F(KonamiGVCDROMTest, FailedOpenIsRememberedUntilStop)
{
  BoardHooks::KonamiGV hooks = {};
  KonamiGVCDROM::FillBoardHooks(&hooks);
  u32 lba_count = 0;
  ASSERT_TRUE(hooks.ensure_cd_image_open(&lba_count));
  EXPECT_EQ(lba_count, m_image->GetLBACount());
  EXPECT_EQ(hooks.cd_port_channel[1], 2);
  EXPECT_EQ(hooks.cd_port_volume[0], 0xFF);

  const std::string later = m_dir.File("later.cue");
  Konami::g_gv_board->chdPath = later;
  KonamiGVCDROM::Reset();
  EXPECT_FALSE(KonamiGVCDROM::EnsureImageOpen());
  FileSystem::WriteStringToFile(later.c_str(), CUE_SHEET, nullptr);
  // The file now exists, but the earlier failure is remembered and blocks plays as well; stopping
  // clears it and allows another try.
  EXPECT_FALSE(KonamiGVCDROM::EnsureImageOpen());
  EXPECT_FALSE(KonamiGVCDROM::PlayAudioTrack(2, 1, 2, 1));
  KonamiGVCDROM::StopAudio();
  EXPECT_TRUE(KonamiGVCDROM::EnsureImageOpen());
  EXPECT_NE(KonamiGVCDROM::GetImage(), nullptr);

  Konami::g_gv_board.reset();
  KonamiGVCDROM::Reset();
  EXPECT_FALSE(hooks.ensure_cd_image_open(&lba_count));
  // The count was nonzero from the first call, so zero shows that a failed open overwrites it.
  EXPECT_EQ(lba_count, 0u);
}
