#include "achievements_fixture.h"

#include "core/bus.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace AchievementsTest;

constexpr u32 STATE_VERSION = 56;
constexpr u32 HELD_ID = 7; // four frames with byte 0x10 at 1
constexpr u32 RUN_ID = 9;  // started by byte 0x20 at 1

// A client logged in with a game whose achievement counts hits and whose leaderboard can be running,
// over a guest memory of our own.
class AchievementsStateTest : public AchievementsFixture
{
protected:
  void SetUp() override
  {
    AchievementsFixture::SetUp();
    m_saved_ram = Bus::g_unprotected_ram_base;
    Bus::g_unprotected_ram_base = m_ram.data();
    m_disc = AddDisc({60, "Progress", "", {{HELD_ID, "Held", "0xH0010=1.4."}},
                      {{RUN_ID, "Run", "STA:0xH0020=1::CAN:0xH0020=2::SUB:0xH0020=3::VAL:0xH0021"}}});
  }

  void TearDown() override
  {
    AchievementsFixture::TearDown();
    Bus::g_unprotected_ram_base = m_saved_ram;
  }

  void StartWithGame()
  {
    StartLoggedIn();
    LoadDisc(m_disc);
    ASSERT_TRUE(Achievements::HasActiveGame());
    Frames(1); // the definitions see their conditions false once
  }

  void Frames(int count)
  {
    for (int i = 0; i < count; i++)
      Achievements::FrameUpdate();
  }

  // Two of the four hits, and the leaderboard running.
  void MakeProgress()
  {
    m_ram[0x10] = 1;
    Frames(2);
    m_ram[0x10] = 0;
    m_ram[0x20] = 1;
    Frames(1);
    m_ram[0x20] = 0;
    ASSERT_EQ(LeaderboardState(), RCClient::LEADERBOARD_STATE_TRACKING);
  }

  u8 AchievementState() const
  {
    return RCClient::GetAchievementInfo(Achievements::s_state.client, HELD_ID)->state;
  }
  u8 LeaderboardState() const { return RCClient::GetLeaderboardInfo(Achievements::s_state.client, RUN_ID)->state; }

  // Frames with the hit condition true until the unlock; the count.
  int FramesToUnlock()
  {
    m_ram[0x10] = 1;
    for (int frame = 1; frame <= 8; frame++)
    {
      Frames(1);
      if (AchievementState() == RCClient::ACHIEVEMENT_STATE_UNLOCKED)
        return frame;
    }
    return -1;
  }

  static std::vector<u8> Save()
  {
    std::vector<u8> data(1 << 16);
    StateWrapper sw(data.data(), data.size(), StateWrapper::Mode::Write, STATE_VERSION);
    EXPECT_TRUE(Achievements::DoState(sw));
    data.resize(sw.GetPosition());
    return data;
  }

  // The result, and whether the whole block was read.
  static std::pair<bool, bool> Load(std::vector<u8> data)
  {
    StateWrapper sw(data.data(), data.size(), StateWrapper::Mode::Read, STATE_VERSION);
    const bool result = Achievements::DoState(sw);
    return {result, sw.GetPosition() == data.size()};
  }

  size_t Resets() const { return m_log.CountContaining("Resetting runtime"); }

  std::vector<u8> m_ram = std::vector<u8>(Bus::RAM_2MB_SIZE);
  u8* m_saved_ram = nullptr;
  std::string m_disc;
};

TEST_F(AchievementsStateTest, BlockFollowsWhetherAClientAndAGameExist)
{
  // Saved disabled: an empty block, which a client with a game reads as a reset.
  const std::vector<u8> empty = Save();
  EXPECT_EQ(empty, std::vector<u8>(4, 0));
  StartLoggedIn();
  EXPECT_EQ(Save(), empty); // no game yet
  LoadDisc(m_disc);
  EXPECT_EQ(Load(empty), std::make_pair(true, true));
  EXPECT_TRUE(m_log.Contains("State is missing cheevos data, resetting runtime"));

  // Saved enabled, loaded disabled: the block is passed over.
  Frames(1);
  MakeProgress();
  const std::vector<u8> progress = Save();
  u32 length = 0;
  std::memcpy(&length, progress.data(), 4);
  EXPECT_GT(length, 0u);
  EXPECT_EQ(progress.size(), 4u + length);
  StopClient();
  EXPECT_EQ(Load(progress), std::make_pair(true, true));
}

TEST_F(AchievementsStateTest, ProgressRoundTripRestoresHitsAndLeaderboardAttempt)
{
  StartWithGame();
  MakeProgress();
  const std::vector<u8> saved = Save();

  RCClient::Reset(Achievements::s_state.client);
  ASSERT_NE(LeaderboardState(), RCClient::LEADERBOARD_STATE_TRACKING);
  const size_t resets = Resets();
  EXPECT_EQ(Load(saved), std::make_pair(true, true));
  EXPECT_EQ(Resets(), resets);
  EXPECT_EQ(m_log.CountContaining("Failed to deserialize"), 0u);
  EXPECT_EQ(LeaderboardState(), RCClient::LEADERBOARD_STATE_TRACKING);
  EXPECT_EQ(FramesToUnlock(), 2); // the two saved hits count
}

// A save prepares its block on a helper thread from the start of the save: the block is that of the moment,
// also when the emulation thread holds the achievements lock meanwhile, and one no save took is not reused.
TEST_F(AchievementsStateTest, BlocksPreparedForASaveMatchTheProgressOfThatMoment)
{
  StartWithGame();
  MakeProgress();
  const std::vector<u8> inline_block = Save();

  Achievements::BeginStateSave();
  EXPECT_EQ(Save(), inline_block);
  Achievements::EndStateSave();

  {
    const auto lock = Achievements::GetLock();
    Achievements::BeginStateSave();
    EXPECT_EQ(Save(), inline_block);
    Achievements::EndStateSave();
  }

  // A save that stopped before its achievements block, then one more hit.
  Achievements::BeginStateSave();
  Achievements::EndStateSave();
  m_ram[0x10] = 1;
  Frames(1);
  m_ram[0x10] = 0;
  const std::vector<u8> later = Save();
  EXPECT_NE(later, inline_block);
  Achievements::BeginStateSave();
  EXPECT_EQ(Save(), later);
  Achievements::EndStateSave();
}

TEST_F(AchievementsStateTest, LoadWaitsForThePendingGameThenAppliesProgress)
{
  StartWithGame();
  MakeProgress();
  const std::vector<u8> saved = Save();
  Achievements::IdentifyGame(std::string(), nullptr);
  ASSERT_FALSE(Achievements::HasActiveGame());

  // The machine boots the disc again; the state loads while the game's data is held back.
  m_server.Hold("gameid");
  Achievements::IdentifyGame(m_disc, m_image.get());
  ASSERT_NE(Achievements::s_state.load_game_request, nullptr);
  // Without an ImGui context the loading screen is its log line: message, value and maximum.
  constexpr std::string_view loading_line = "Downloading achievements data...: -1/-1";
  const size_t screens_before = m_log.CountContaining(loading_line);
  std::thread releaser([this] {
    TestSupport::PumpUntil([] {}, [this] { return !m_server.Requests("gameid").empty(); });
    m_server.Release("gameid");
  });
  const std::pair<bool, bool> loaded = Load(saved);
  releaser.join();
  EXPECT_EQ(loaded, std::make_pair(true, true));
  EXPECT_GT(m_log.CountContaining(loading_line), screens_before);
  ASSERT_TRUE(Achievements::HasActiveGame());
  EXPECT_EQ(LeaderboardState(), RCClient::LEADERBOARD_STATE_TRACKING);
  EXPECT_EQ(FramesToUnlock(), 2);
}

TEST_F(AchievementsStateTest, HostileBlocksFailWithoutTouchingTheClient)
{
  StartWithGame();
  MakeProgress();
  const std::vector<u8> saved = Save();
  const size_t resets = Resets();

  struct Case
  {
    u32 length;
    size_t bytes_left;
  };
  const Case cases[] = {{100, 10}, {0xFFFFFFF0u, 10}, {static_cast<u32>(saved.size() - 4 + 1), saved.size() - 4}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.length);
    std::vector<u8> block(4 + c.bytes_left, 0x5A);
    std::memcpy(block.data(), &c.length, 4);
    if (c.bytes_left == saved.size() - 4)
      std::memcpy(block.data() + 4, saved.data() + 4, c.bytes_left);
    EXPECT_FALSE(Load(block).first);
    EXPECT_LT(Achievements::s_state.state_buffer.capacity, 1u << 20); // nothing grown for the claim
    EXPECT_EQ(Resets(), resets);
    EXPECT_EQ(LeaderboardState(), RCClient::LEADERBOARD_STATE_TRACKING);
  }

  // Every cut of a real block fails or resets; none crashes.
  for (size_t size = 0; size < saved.size(); size++)
  {
    const std::pair<bool, bool> result = Load(std::vector<u8>(saved.begin(), saved.begin() + size));
    EXPECT_FALSE(result.first) << size;
  }
  EXPECT_EQ(Load(saved), std::make_pair(true, true));
  EXPECT_EQ(FramesToUnlock(), 2);
}

} // namespace
