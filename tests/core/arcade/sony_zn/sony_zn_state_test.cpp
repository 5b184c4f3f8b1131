// The ZN board's save-state section.
#include "core/arcade/sony_zn/acclaim_ata.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/time_warner_ata.h"

#include "core/arcade_boards.h"
#include "core/cpu/cpu_core.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/state_wrapper.h"

#include "core/arcade/drive_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr u32 STATE_VERSION = 1;

class SonyZNStateTest : public DriveTest::DriveFixture
{
protected:
  void TearDown() override
  {
    // The board is shut down before the base fixture, whose `Write` supplies the disk images that
    // some tests attach.
    SonyZN::Shutdown();
    DriveFixture::TearDown();
  }

  static SonyZN::BoardState& Install(u8 kind)
  {
    SonyZN::BoardState state;
    state.boardType = kind;
    state.bankedRom.assign(0x300000, 0x5A);
    SonyZN::InstallContent(std::move(state));
    SonyZN::Reset();
    // The local state has been moved from, so tests must change the installed board through this
    // reference.
    return *SonyZN::GetInstalledBoard();
  }

  // The board's section, or nothing when saving failed.
  static std::optional<std::vector<u8>> Save()
  {
    std::vector<u8> buffer(4096);
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, STATE_VERSION);
    const bool saved = SonyZN::DoState(sw);
    // Cut to the bytes written, so that two saves can be compared whole and a load sees no padding
    // behind the section.
    buffer.resize(sw.GetPosition());
    return saved ? std::optional<std::vector<u8>>(buffer) : std::nullopt;
  }
  // The buffer is taken by value because the wrapper wants a mutable pointer; the caller's state
  // stays intact for another load.
  static bool Load(std::vector<u8> buffer, u64* position = nullptr)
  {
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, STATE_VERSION);
    const bool loaded = SonyZN::DoState(sw);
    if (position)
      *position = sw.GetPosition();
    return loaded;
  }
  // Moves the clock without running events that fall due in between.
  static void Advance(u64 ticks) { CPU::g_state.pending_ticks += static_cast<u32>(ticks); }
};

TEST_F(SonyZNStateTest, VideoSystemStateRoundTrips)
{
  SonyZN::BoardState& board = Install(SonyZN::KIND_VIDEO_SYSTEM);
  SonyZN::WriteEXP3(1, 0x1FB00000 - 0x1FA00000, 2);
  SonyZN::WriteEXP3(1, 0x1FA10300 - 0x1FA00000, 0x8C);
  const u32 window_word = SonyZN::ReadEXP3(4, 0x1FB00010 - 0x1FA00000);
  const std::optional<std::vector<u8>> state = Save();
  ASSERT_TRUE(state);

  // The reset clears the bank, so the values checked below can only have come from the state.
  SonyZN::Reset();
  EXPECT_EQ(board.bankRegister, 0);
  ASSERT_TRUE(Load(*state));
  EXPECT_EQ(board.bankRegister, 2);
  EXPECT_TRUE(board.mcuSelected);
  EXPECT_EQ(SonyZN::ReadEXP3(4, 0x1FB00010 - 0x1FA00000), window_word);
  EXPECT_EQ(Save(), state);
}

TEST_F(SonyZNStateTest, CapcomBoardWithEmptyQSoundSocketsSavesWithoutASoundSection)
{
  SonyZN::BoardState& board = Install(SonyZN::KIND_CAPCOM_ZN1);
  board.qsoundEnabled = false;
  SonyZN::WriteEXP3(1, 0x1FB00000 - 0x1FA00000, 3);
  SonyZN::WriteEXP3(1, 0x1FB60000 - 0x1FA00000, 0x21);
  const std::optional<std::vector<u8>> state = Save();
  ASSERT_TRUE(state);
  // The marker is matched without its terminating zero; reaching the end means the section was
  // left out, not written empty.
  EXPECT_EQ(std::search(state->begin(), state->end(), "ZNQSound", "ZNQSound" + 8), state->end());

  SonyZN::Reset();
  ASSERT_TRUE(Load(*state));
  EXPECT_EQ(board.bankRegister, 3);
  EXPECT_EQ(Save(), state);
}

TEST_F(SonyZNStateTest, StateOfAnotherBoardIsRefusedAtItsFirstByte)
{
  Install(SonyZN::KIND_CAPCOM_ZN1);
  // The Capcom board's QSound section fails while that board is not running, after the first bytes.
  std::vector<u8> buffer(4096);
  // This buffer is filled by hand because `Save` returns nothing after a failed write, while the
  // bytes written before the failure are the ones needed here.
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, STATE_VERSION);
  EXPECT_FALSE(SonyZN::DoState(sw));

  Install(SonyZN::KIND_ATLUS);
  u64 position = 0;
  EXPECT_FALSE(Load(buffer, &position));
  // The load gives up after one byte, before it reads anything meant for the other board's layout.
  EXPECT_EQ(position, 1u);
}

TEST_F(SonyZNStateTest, LoadedWatchdogKeepsItsMargin)
{
  ASSERT_TRUE(TimeWarnerATA::Initialize(Write(DriveTest::DiskSpec{}), nullptr));
  SonyZN::BoardState& board = Install(SonyZN::KIND_TIME_WARNER);
  TimingEvent* watchdog = SonyZN::GetBoardEvent(SonyZN::BoardEvent::TimeWarnerDS1232Watchdog);
  // Three fifths of a second: 20,321,280 ticks at a host clock of 33,868,800.
  const u64 period = u64{System::GetTicksPerSecond()} * 3 / 5;
  ASSERT_TRUE(SonyZN::WriteEXP1(1, 0, 0));
  Advance(period / 3);
  // A third of the period has passed since the write that started the watchdog, and what is left
  // is measured from the current tick.
  const u64 left = watchdog->GetNextRunTime() - TimingEvents::GetGlobalTickCounter();
  const std::optional<std::vector<u8>> state = Save();
  ASSERT_TRUE(state);

  // Later, a rewind loads the state: the watchdog fires as late as it would have then.
  Advance(period / 3);
  ASSERT_TRUE(Load(*state));
  EXPECT_TRUE(watchdog->IsActive());
  // The state must hold the time left, not an absolute tick: the clock has moved on by another
  // third, and an absolute time would fire that much too early.
  EXPECT_EQ(watchdog->GetNextRunTime(), TimingEvents::GetGlobalTickCounter() + left);

  // A pending full reset comes back with the state.
  board.ds1232ResetRequest = true;
  const std::optional<std::vector<u8>> pending = Save();
  ASSERT_TRUE(pending);
  // Cleared by hand, so the request taken below must come from the load.
  board.ds1232ResetRequest = false;
  ASSERT_TRUE(Load(*pending));
  EXPECT_TRUE(SonyZN::TakePendingBoardReset());
}

TEST_F(SonyZNStateTest, AcclaimGunSelectIsSaved)
{
  ASSERT_TRUE(AcclaimATA::Initialize(Write(DriveTest::DiskSpec{}), nullptr));
  SonyZN::BoardState& board = Install(SonyZN::KIND_ACCLAIM);
  board.acclaimVariant = 1;
  board.acclaimGunSelect = 1;
  const std::optional<std::vector<u8>> state = Save();
  ASSERT_TRUE(state);
  board.acclaimGunSelect = 0;
  ASSERT_TRUE(Load(*state));
  EXPECT_EQ(board.acclaimGunSelect, 1);

  // A state of the other Acclaim variant is refused.
  board.acclaimVariant = 0;
  // The board kind is the same, so the variant has to be compared as well.
  EXPECT_FALSE(Load(*state));
}

} // namespace
