// The controller through its four registers, over discs made in memory.
#include "cdrom_test_disc.h"
#include "core/peripheral_fixture.h"

#include "core/cdrom/cdrom.h"
#include "core/core_types.h"
#include "core/interrupt_controller.h"
#include "core/machine_clock.h"
#include "core/settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the CD-ROM controller as guest code would: commands and parameters go in through its
// registers, and interrupt numbers, response bytes, sector data and tick counts come back out. A
// typical test inserts an in-memory disc, sends a command and then consumes its answers in order,
// where Next waits, drains the response and acknowledges. Skipping an acknowledge changes what
// follows, because a later wait returns at once on the interrupt still flagged. The helpers also
// leave the register index where they last set it, and some tests write registers directly on that
// basis.
constexpr const char* LICENCE_US = "          Licensed  by          Sony Computer Entertainment Amer  ica ";
constexpr u32 SECOND = MachineClock::MASTER_CLOCK;
using Bytes = std::vector<u8>;

class CDROMTest : public PeripheralTest
{
protected:
  // The 1:1 ratio lets the tests compare RunCycles counts directly with fractions of SECOND. The
  // settings are in place before Initialize, so the controller starts with synchronous reads and
  // nominal speeds.
  void SetUp() override
  {
    PeripheralTest::SetUp();
    MachineClock::SetEffectiveRatio({1, 1});
    CDROMTestDrive::UseTestSettings();
    CDROM::Initialize();
  }

  void TearDown() override
  {
    CDROM::Shutdown();
    PeripheralTest::TearDown();
  }

  // Inserts a disc and lets the motor spin up.
  TestDisc* Insert(std::unique_ptr<TestDisc> disc)
  {
    // The controller takes ownership on the next line, so the raw pointer is valid only while this
    // disc stays inserted.
    TestDisc* raw = disc.get();
    CDROM::InsertMedia(std::move(disc), ConsoleRegion::NTSC_U);
    RunCycles(SECOND + 10);
    // The first Getstat reports the shell opened for the insertion, and clears it.
    Command(0x01);
    // 0x12 is shell opened (0x10) plus motor on (0x02). Later tests expect plain 0x02 because this
    // read has used up the shell bit.
    EXPECT_EQ(Next().second, Bytes{0x12});
    return raw;
  }

  static void SetIndex(u8 index) { CDROM::WriteRegister(0, index); }

  static void Command(u8 command, std::initializer_list<u8> params = {})
  {
    Command(command, std::vector<u8>(params));
  }

  // Index 0 makes register 2 the parameter FIFO and register 1 the command port. Parameters must
  // be queued first, since a command works on what the FIFO holds. The index stays 0 afterwards.
  static void Command(u8 command, const std::vector<u8>& params)
  {
    SetIndex(0);
    for (u8 p : params)
      CDROM::WriteRegister(2, p);
    CDROM::WriteRegister(1, command);
  }

  // Switches to index 1 and leaves it there, so a caller that needs index 0 must select it again.
  // The mask drops the upper three bits, which read as ones.
  static u8 Flag()
  {
    SetIndex(1);
    return CDROM::ReadRegister(3) & 0x1F;
  }

  // Bit 0x20 of the status register stays set while response bytes are left, so an empty FIFO
  // gives an empty vector.
  static std::vector<u8> Response()
  {
    std::vector<u8> bytes;
    while (CDROM::ReadRegister(0) & 0x20)
      bytes.push_back(CDROM::ReadRegister(1));
    return bytes;
  }

  // Each one bit written clears the same flag bit; 0x1F clears all five at once.
  static void Ack()
  {
    SetIndex(1);
    CDROM::WriteRegister(3, 0x1F);
  }

  // Runs until an interrupt is flagged (or the limit), returns its number; *elapsed gets the ticks.
  static u8 WaitInterrupt(u32 limit = 4 * SECOND, u32* elapsed = nullptr, u32 step = 100)
  {
    // Returns immediately, with 0 elapsed, if an interrupt is already flagged. Otherwise the time
    // is counted in whole steps, so it can be up to one step too long. A result of 0 means the
    // limit passed in silence.
    u32 t = 0;
    while (Flag() == 0 && t < limit)
    {
      RunCycles(step);
      t += step;
    }
    if (elapsed)
      *elapsed = t;
    return Flag();
  }

  // Waits for the next interrupt, reads its response and acknowledges it.
  static std::pair<u8, std::vector<u8>> Next(u32 limit = 4 * SECOND)
  {
    // The response is drained before the acknowledge, which releases a command waiting behind this
    // interrupt. After a timeout the number in the pair is 0.
    const u8 irq = WaitInterrupt(limit);
    std::vector<u8> response = Response();
    Ack();
    return {irq, response};
  }

  // Requests the sector with 0x80 and leaves the interrupt flagged. The byte count must be a
  // multiple of four, as the transfer is counted in words: 2048 bytes are 512 words, 2340 are 585.
  static std::vector<u8> ReadSectorByDMA(u32 bytes)
  {
    SetIndex(0);
    CDROM::WriteRegister(3, 0x80);
    std::vector<u32> words(bytes / 4);
    CDROM::DMARead(words.data(), static_cast<u32>(words.size()));
    std::vector<u8> out(bytes);
    std::memcpy(out.data(), words.data(), bytes);
    return out;
  }
};



TEST_F(CDROMTest, ResetLeavesStatAndStatusRegister)
{
  // 0x18 is an empty (0x08) and writable (0x10) parameter FIFO with index 0.
  EXPECT_EQ(CDROM::ReadRegister(0), 0x18);
  Command(0x01);
  EXPECT_EQ(Next(), std::make_pair(u8{3}, Bytes{0x10}));

  Insert(std::make_unique<TestDisc>(300));
  CDROM::Reset();
  EXPECT_EQ(CDROM::ReadRegister(0), 0x18);
  Command(0x01);
  // The shell bit was read and cleared in Insert, and after a reset with a disc present the motor
  // bit is already set.
  EXPECT_EQ(Next(), std::make_pair(u8{3}, Bytes{0x02}));
}

TEST_F(CDROMTest, InterruptFlagRegisterAndAcknowledge)
{
  SetIndex(1);
  EXPECT_EQ(CDROM::ReadRegister(3), 0xE0);
  Command(0x01);
  WaitInterrupt();
  SetIndex(1);
  EXPECT_EQ(CDROM::ReadRegister(3), 0xE3);
  EXPECT_TRUE(((InterruptController::GetLineState() & (1u << 2)) != 0));
  // Partial acknowledge keeps the remaining bits and the line.
  CDROM::WriteRegister(3, 0x01);
  // Writing 0x01 over flag 3 leaves 2, so the register reads 0xE2. The interrupt line falls only
  // when the last flag bit is gone.
  EXPECT_EQ(CDROM::ReadRegister(3), 0xE2);
  EXPECT_TRUE(((InterruptController::GetLineState() & (1u << 2)) != 0));
  CDROM::WriteRegister(3, 0x07);
  EXPECT_EQ(CDROM::ReadRegister(3), 0xE0);
  EXPECT_FALSE(((InterruptController::GetLineState() & (1u << 2)) != 0));
}

TEST_F(CDROMTest, ParameterFifoOverflowDropsOldestByte)
{
  SetIndex(0);
  for (u32 i = 0; i < 17; i++)
    CDROM::WriteRegister(2, static_cast<u8>(i));
  EXPECT_EQ(CDROM::ReadRegister(0) & 0x18, 0x00); // not empty, not writable
  // Getmode has no parameters: the sixteen left make it fail with a count error.
  CDROM::WriteRegister(1, 0x0F);
  // Status 0x11 is the open shell of an empty drive plus the error bit 0x01; 0x20 is the count
  // error. The failed command also empties the parameter FIFO, as the next check shows.
  EXPECT_EQ(Next(), std::make_pair(u8{5}, Bytes{0x11, 0x20}));
  EXPECT_EQ(CDROM::ReadRegister(0) & 0x18, 0x18);
}

TEST_F(CDROMTest, CommandAnswers)
{
  Insert(std::make_unique<TestDisc>(75 * 60 * 2));
  struct Case
  {
    u8 command;
    std::vector<u8> params;
    u8 irq;
    Bytes response;
  };
  // The cases share one controller, so their order matters: the mode 0xA0 and the filter bytes
  // 0x01, 0x02 set by 0x0E and 0x0D come back in the answer to 0x0F. Failures report status 0x03,
  // motor on plus error. Times are BCD, so 0x60 seconds and the non-BCD 0x1A are refused. The
  // lead-out answer is 9000 / 75 = 120 seconds, 02:00.
  const Case cases[] = {
    {0x02, {0x00, 0x02, 0x00}, 3, {0x02}},
    {0x02, {0x00, 0x60, 0x00}, 5, {0x03, 0x10}},
    {0x02, {0x00, 0x1A, 0x00}, 5, {0x03, 0x10}},
    {0x03, {0x01, 0x02}, 5, {0x03, 0x20}},
    {0x00, {}, 5, {0x03, 0x40}},
    {0xFF, {}, 5, {0x03, 0x40}},
    {0x1F, {}, 5, {0x03, 0x20}},
    {0x07, {}, 5, {0x03, 0x20}}, // Standby with the motor on
    {0x19, {0x20}, 3, {0x95, 0x05, 0x16, 0xC1}},
    {0x19, {0x05}, 3, {0x02, 0x00, 0x00}},
    {0x19, {0x60}, 5, {0x03, 0x20}},
    {0x19, {0x99}, 5, {0x03, 0x40}},
    {0x13, {}, 3, {0x02, 0x01, 0x01}},
    {0x14, {0x00}, 3, {0x02, 0x02, 0x00}}, // lead-out: 9000 sectors
    {0x14, {0x01}, 3, {0x02, 0x00, 0x02}},
    {0x14, {0x02}, 5, {0x03, 0x10}},
    {0x14, {0xAA}, 5, {0x03, 0x10}},
    {0x0E, {0xA0}, 3, {0x02}},
    {0x0D, {0x01, 0x02}, 3, {0x02}},
    {0x0F, {}, 3, {0x02, 0xA0, 0x00, 0x01, 0x02}},
    {0x10, {}, 5, {0x03, 0x80}}, // no header read yet
    {0x04, {}, 5, {0x03, 0x80}}, // Forward while not playing
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << int(c.command));
    Command(c.command, c.params);
    EXPECT_EQ(Next(), std::make_pair(c.irq, c.response));
  }
}

TEST_F(CDROMTest, CommandWithLargerPendingMinimumIsDropped)
{
  Insert(std::make_unique<TestDisc>(300));
  Command(0x02, {0x00, 0x02, 0x00});
  CDROM::WriteRegister(1, 0x01); // Getstat while Setloc has not run: dropped, and the parameters with it
  // This is the answer to Setloc, which runs with its three parameters gone and so fails its count
  // check.
  EXPECT_EQ(Next(), std::make_pair(u8{5}, Bytes{0x03, 0x20}));
  // The silence shows that Getstat was discarded and not merely delayed.
  EXPECT_EQ(WaitInterrupt(200000), 0);
}

TEST_F(CDROMTest, ReadNDeliversSectorsByInterruptAndDMA)
{
  Insert(std::make_unique<TestDisc>(600));
  Command(0x0E, {0x80}); // double speed, 2048-byte sectors
  EXPECT_EQ(Next().first, 3);
  RunCycles(SECOND); // speed change
  Command(0x02, {0x00, 0x02, 0x10}); // LBA 160
  EXPECT_EQ(Next().first, 3);
  Command(0x06);
  auto ack = Next();
  EXPECT_EQ(ack.first, 3);

  for (u32 lba = 160; lba < 165; lba++)
  {
    // The wait starts from the previous acknowledge with no cycles run in between, so it measures
    // the full sector period. The first sector also includes the seek, hence its exemption from
    // the timing check.
    u32 elapsed = 0;
    ASSERT_EQ(WaitInterrupt(SECOND, &elapsed), 1) << lba;
    if (lba > 160)
    {
      // One sector per 1/150 second at double speed.
      EXPECT_NEAR(static_cast<double>(elapsed), SECOND / 150.0, 1200.0);
    }
    // 0x22 is reading (0x20) plus motor on (0x02).
    EXPECT_EQ(Response(), Bytes{0x22});
    const std::vector<u8> data = ReadSectorByDMA(2048);
    EXPECT_EQ(CDImageFile::ReadLE32(data.data()), lba);
    // The filler pattern wraps at a byte: for LBA 160, 480 + 100 = 580 gives 68.
    EXPECT_EQ(data[100], static_cast<u8>(lba * 3 + 100));
    Ack();
  }

  Command(0x09); // Pause
  EXPECT_EQ(Next().first, 3);
  EXPECT_EQ(Next(), std::make_pair(u8{2}, Bytes{0x02}));

  // GetlocL returns the header of the sector under the head.
  Command(0x10);
  auto locl = Next();
  EXPECT_EQ(locl.first, 3);
  ASSERT_EQ(locl.second.size(), 8u);
  // The fourth header byte is the sector mode, written as 2 by the test disc.
  EXPECT_EQ(locl.second[3], 0x02);
}

TEST_F(CDROMTest, RawModeCopiesHeaderAndSubheader)
{
  Insert(std::make_unique<TestDisc>(600));
  Command(0x0E, {0x20});
  Next();
  Command(0x02, {0x00, 0x03, 0x00}); // LBA 225
  Next();
  Command(0x06);
  Next();
  ASSERT_EQ(WaitInterrupt(), 1);
  Response();
  // Mode 0x20 delivers the raw sector without its 12 sync bytes. The header therefore starts at 0
  // and the user data, at raw offset 24, starts at 12.
  const std::vector<u8> data = ReadSectorByDMA(2340);
  EXPECT_EQ(data[0], 0x00);
  EXPECT_EQ(data[1], 0x03);
  EXPECT_EQ(data[2], 0x00);
  EXPECT_EQ(data[3], 0x02);
  EXPECT_EQ(CDImageFile::ReadLE32(&data[12]), 225u);
}

TEST_F(CDROMTest, BufferReadByCPUAndRestartWithBFRD)
{
  Insert(std::make_unique<TestDisc>(600));
  Command(0x02, {0x00, 0x03, 0x00});
  Next();
  Command(0x06);
  Next();
  ASSERT_EQ(WaitInterrupt(), 1);
  Response();
  SetIndex(0);
  CDROM::WriteRegister(3, 0x80);
  const u8 first = CDROM::ReadRegister(2);
  CDROM::ReadRegister(2);
  CDROM::WriteRegister(3, 0x00);
  CDROM::WriteRegister(3, 0x80);
  EXPECT_EQ(CDROM::ReadRegister(2), first);
  EXPECT_TRUE(CDROM::ReadRegister(0) & 0x40);
  // The reset mode reads whole 2340-byte sectors.
  for (u32 i = 1; i < 2340; i++)
    CDROM::ReadRegister(2);
  // One byte was read after the restart and 2339 in the loop, which makes 2340 and clears the
  // data-ready bit.
  EXPECT_FALSE(CDROM::ReadRegister(0) & 0x40);
  Ack();
}

TEST_F(CDROMTest, SeekLAnswersCompleteAndGetlocPReportsPosition)
{
  Insert(std::make_unique<TestDisc>(600));
  Command(0x02, {0x00, 0x04, 0x00}); // LBA 300
  Next();
  Command(0x15);
  EXPECT_EQ(Next().second, Bytes{0x02});
  EXPECT_EQ(Next(), std::make_pair(u8{2}, Bytes{0x02}));
  Command(0x11);
  auto p = Next();
  ASSERT_EQ(p.first, 3);
  ASSERT_EQ(p.second.size(), 8u);
  EXPECT_EQ(p.second[0], 0x01);
  EXPECT_EQ(p.second[5], 0x00);
  // Bytes 5 and 6 are the absolute minute and second, 00:04 for LBA 300; the track-relative time
  // would be 00:02.
  EXPECT_EQ(p.second[6], 0x04);
}

TEST_F(CDROMTest, SeekTimes)
{
  struct Case
  {
    u32 seek_speedup;
    u32 from_lba;
    // BCD minute, second, frame: 00:02:53 is 2 * 75 + 53 = LBA 203, three past the start at 200.
    u8 to[3];
    u32 expected;
    u32 tolerance;
  };
  // Motor on, single speed, 1:1 clock.
  const Case cases[] = {
    {0, 150, {0x10, 0x00, 0x00}, 30000, 300},
    {1, 200, {0x00, 0x02, 0x53}, 3 * 451584, 300}, // forward 3
    {1, 200, {0x00, 0x02, 0x47}, static_cast<u32>(0.05f * SECOND), 300}, // backward 3
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.expected);
    // A new fixture for each case, because Insert expects an unread shell-open bit and the head
    // must not keep its old position.
    CDROMTest::TearDown();
    CDROMTest::SetUp();
    // Must follow SetUp, which puts the speedup back to 1.
    g_settings.cdrom_seek_speedup = c.seek_speedup;
    // Twelve minutes of sectors keep the 10:00:00 target inside the track.
    Insert(std::make_unique<TestDisc>(75 * 60 * 12));
    // Park the head at from_lba.
    const CDImage::Position p = CDImage::Position::FromLBA(c.from_lba);
    Command(0x02, {CDImage::BinaryToBCD(p.minute), CDImage::BinaryToBCD(p.second), CDImage::BinaryToBCD(p.frame)});
    Next();
    Command(0x15);
    Next();
    ASSERT_EQ(Next().first, 2);

    Command(0x02, {c.to[0], c.to[1], c.to[2]});
    Next();
    Command(0x15);
    // Handled by hand so that timing starts exactly at the acknowledge; the 50-tick step keeps the
    // rounding small.
    ASSERT_EQ(WaitInterrupt(), 3);
    Response();
    Ack();
    u32 elapsed = 0;
    ASSERT_EQ(WaitInterrupt(4 * SECOND, &elapsed, 50), 2);
    EXPECT_NEAR(static_cast<double>(elapsed), static_cast<double>(c.expected), c.tolerance + 1000.0);
    Response();
    Ack();
  }
}

TEST_F(CDROMTest, GetIDAnswers)
{
  struct Case
  {
    TestDisc::Kind kind;
    std::string licence;
    u8 irq;
    Bytes response;
  };
  // Both refusals share status 0x0A and bit 0x80; the audio disc adds 0x10 and has 0 where a data
  // disc has 0x20.
  const Case cases[] = {
    {TestDisc::Kind::Data, LICENCE_US, 2, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}},
    {TestDisc::Kind::Data, "", 5, {0x0A, 0x80, 0x20, 0, 0, 0, 0, 0}},
    {TestDisc::Kind::Audio, "", 5, {0x0A, 0x90, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.irq);
    CDROMTest::TearDown();
    CDROMTest::SetUp();
    Insert(std::make_unique<TestDisc>(600, c.kind, c.licence));
    Command(0x1A);
    EXPECT_EQ(Next(), std::make_pair(u8{3}, Bytes{0x02}));
    u32 elapsed = 0;
    // WaitInterrupt does not acknowledge, so the Next below still returns this same interrupt. The
    // lower bound of 33868 ticks is about a thousandth of SECOND.
    WaitInterrupt(SECOND, &elapsed);
    EXPECT_GE(elapsed, 33868u);
    EXPECT_LE(elapsed, 40000u);
    EXPECT_EQ(Next(), std::make_pair(c.irq, c.response));
  }
}

TEST_F(CDROMTest, InitTwiceGivesOneAcknowledgeAndOneComplete)
{
  Insert(std::make_unique<TestDisc>(600));
  Command(0x0A);
  EXPECT_EQ(Next().first, 3);
  Command(0x0A);
  // The second Init arrives before the first has completed and gets no acknowledge of its own, so
  // the next interrupt is already the completion.
  EXPECT_EQ(Next(), std::make_pair(u8{2}, Bytes{0x02}));
  EXPECT_EQ(WaitInterrupt(SECOND), 0);
}

TEST_F(CDROMTest, StopAndPauseBeforeFirstSector)
{
  Insert(std::make_unique<TestDisc>(600));
  Command(0x02, {0x00, 0x05, 0x00});
  Next();
  Command(0x06);
  Next();
  // The seek is still running: Pause answers with an error after its acknowledgement.
  Command(0x09);
  // All three bytes come out in one read: 0x42, seeking plus motor on, is the acknowledgement, and
  // 0x43, 0x80 is the error that follows it.
  EXPECT_EQ(Next(), std::make_pair(u8{5}, Bytes{0x42, 0x43, 0x80}));

  Command(0x08);
  EXPECT_EQ(Next().first, 3);
  EXPECT_EQ(Next(), std::make_pair(u8{2}, Bytes{0x00}));
}

TEST_F(CDROMTest, ReadingIntoLeadOutEndsWithDataEnd)
{
  // Twenty sectors after the 150 of the pregap occupy LBA 150 to 169, so the lead-out begins at
  // 170.
  Insert(std::make_unique<TestDisc>(20));
  Command(0x02, {0x00, 0x02, 0x18}); // LBA 168, two sectors before the lead-out
  Next();
  Command(0x06);
  Next();
  EXPECT_EQ(Next().first, 1);
  EXPECT_EQ(Next().first, 1);
  auto end = Next();
  EXPECT_EQ(end.first, 4);
  EXPECT_EQ(end.second, Bytes{0x22});
}

TEST_F(CDROMTest, UnreadableSectorStopsWithSeekError)
{
  TestDisc* disc = Insert(std::make_unique<TestDisc>(600));
  // Set after insertion, through the pointer to the disc the controller now owns. Sectors 300 and
  // 301 are delivered before the read of 302 fails.
  disc->failing_lba = 302;
  Command(0x02, {0x00, 0x04, 0x00});
  Next();
  Command(0x06);
  Next();
  EXPECT_EQ(Next().first, 1);
  EXPECT_EQ(Next().first, 1);
  EXPECT_EQ(Next(), std::make_pair(u8{5}, Bytes{0x06, 0x04}));
  EXPECT_EQ(CDROM::GetDriveState(), CDROM::DriveState::Idle);
}

TEST_F(CDROMTest, DiscSwapRaisesErrorThenSpinsUp)
{
  Insert(std::make_unique<TestDisc>(600));
  CDROM::InsertMedia(std::make_unique<TestDisc>(300), ConsoleRegion::PAL);
  EXPECT_EQ(Next(1000), std::make_pair(u8{5}, Bytes{0x11, 0x08}));
  EXPECT_EQ(CDROM::GetDiscRegion(), ConsoleRegion::PAL);
  // 67737600 ticks are two seconds. The sum has to outlast both the swap and the spin-up, or the
  // drive would not be Idle yet.
  RunCycles(13000000 + 67737600 + SECOND + 1000);
  EXPECT_EQ(CDROM::GetDriveState(), CDROM::DriveState::Idle);
  Command(0x01);
  EXPECT_EQ(Next().second, Bytes{0x12}); // shell open reported once
  Command(0x01);
  EXPECT_EQ(Next().second, Bytes{0x02});
}

TEST_F(CDROMTest, RemoveMediaWhileReadingStops)
{
  Insert(std::make_unique<TestDisc>(600));
  Command(0x02, {0x00, 0x04, 0x00});
  Next();
  Command(0x06);
  Next();
  EXPECT_EQ(Next().first, 1);
  EXPECT_NE(CDROM::RemoveMedia(false), nullptr);
  // No cycles run after the removal, so the read must be cancelled within the call itself.
  EXPECT_EQ(CDROM::GetDriveState(), CDROM::DriveState::Idle);
  auto r = Next(1000);
  EXPECT_EQ(r.first, 5);
  EXPECT_EQ(r.second.at(0) & 0x10, 0x10);
}

TEST_F(CDROMTest, PlayAudioPushesAndPlayFromLeadOutEndsWithDataEnd)
{
  Insert(std::make_unique<TestDisc>(30, TestDisc::Kind::Audio));
  Command(0x03, {0x01});
  EXPECT_EQ(Next().first, 3);
  // Thirty sectors at 75 per second last 0.4 seconds, so one second takes playback past the end.
  RunCycles(SECOND);
  EXPECT_EQ(CDROM::GetDriveState(), CDROM::DriveState::Idle); // played through to the lead-out
  // Clears the interrupt left from the end of playback, which the next wait would otherwise take
  // for the Setloc answer.
  Ack();

  // From the lead-out a track above the count plays on from there and ends at once.
  Command(0x02, {0x00, 0x02, 0x30}); // LBA 180, the lead-out
  Next();
  Command(0x16);
  EXPECT_EQ(Next().first, 3);
  EXPECT_EQ(Next(), std::make_pair(u8{5}, Bytes{0x06, 0x04})); // a seek into the lead-out fails
  Command(0x03, {0x05});
  EXPECT_EQ(Next().first, 3);
  EXPECT_EQ(Next().first, 4);
  EXPECT_EQ(CDROM::GetDriveState(), CDROM::DriveState::Idle);
}

TEST_F(CDROMTest, PrecacheAndFileMapWithoutFileSystem)
{
  EXPECT_FALSE(CDROM::PrecacheMedia());
  Insert(std::make_unique<TestDisc>(300));
  EXPECT_TRUE(CDROM::PrecacheMedia());
  CDROM::SetFileMapWanted(true);
  EXPECT_TRUE(CDROM::GetFileMap().empty());

  // The in-memory copy still serves reads.
  Command(0x02, {0x00, 0x03, 0x00});
  Next();
  // Without this the reset mode would deliver the header first, and the LBA would not be in the
  // first four bytes.
  Command(0x0E, {0x00});
  Next();
  Command(0x06);
  Next();
  ASSERT_EQ(WaitInterrupt(), 1);
  Response();
  EXPECT_EQ(CDImageFile::ReadLE32(ReadSectorByDMA(2048).data()), 225u);
  Ack();
}

} // namespace
