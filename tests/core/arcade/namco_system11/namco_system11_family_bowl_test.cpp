// Family Bowl's sensor unit: the M139 commands and their replies, the handshake and game-state
// events with their retries, throws measured from the trackball into report bytes, the trajectory
// arithmetic, roll replies and the unit's state section mid-report.
#include "namco_system11_family_bowl_fixture.h"

#include "core/arcade/arcade_input_private.h"
#include "core/arcade/cabinet_latches.h"

#include "common/state_wrapper.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

using NamcoSystem11::AddTrackballDelta;
using NamcoSystem11::ComputeThrowTrajectory;
using Trajectory = std::array<s16, 4>;

// The trajectory worked out in plain 64-bit integers, each step's 16-bit cut made explicit.
s64 Mod16(s64 v)
{
  return ((v % 65536) + 65536) % 65536;
}
s64 Signed16(s64 v)
{
  const s64 m = Mod16(v);
  return m >= 32768 ? m - 65536 : m;
}
s64 FloorHalf(s64 v)
{
  return (v >= 0) ? v / 2 : -((-v + 1) / 2);
}
std::optional<Trajectory> ReferenceTrajectory(s64 a, s64 b, s64 c, s64 d, s64 sx, s64 sy)
{
  if (b < d || b < c || a < d || a < c || a == 0 || b == 0 || c == 0 || d == 0)
    return std::nullopt;
  const s64 l = Mod16(b - d), g = Mod16(a - c);
  if (l == 0 || g == 0)
    return std::nullopt;
  const s64 y1 = Mod16(1829 - (a - d) * 1024 / l) * 418 / 1024;
  const s64 x2 = Mod16((b - c) * 1024 / g - 219) * 418 / 1024;
  const s64 x3 = Mod16((b - c) * 1024 / l - 219) * 418 / 1024;
  const s64 y4 = Mod16(1829 - (a - d) * 1024 / g) * 418 / 1024;
  const s64 bv = Mod16(x2 * 172 / 1024 + 140);
  const s64 cv = Signed16(250 - y1 * 172 / 1024);
  if (sx < -30 || sx > 30 || sy < -30 || sy > 30)
    sx = sy = 0;
  const bool by_c = cv > bv;
  const s64 p = by_c ? y1 - sx : x2 - sx;
  const s64 q = by_c ? x3 - sy : y4 - sy;
  const s64 level = by_c ? cv : bv;
  const s64 e = by_c ? 110 - x3 * 172 / 1024 : y4 * 172 / 1024;
  const s64 span = Signed16(by_c ? a - c : b - d);
  return Trajectory{static_cast<s16>(Signed16((p - q) + FloorHalf(Signed16(p + q)) - 328)),
                    static_cast<s16>(Signed16((level - e) + FloorHalf(Signed16(level + e)) - 140)),
                    static_cast<s16>(Signed16(Signed16(p - q) * 256 / span)),
                    static_cast<s16>(Signed16(Signed16(level - e) * 256 / span))};
}

// The report a throw of (dx, dy) should give.
std::vector<u8> ReferenceReport(s64 dx, s64 dy, s8 sx = 0, s8 sy = 0)
{
  const s64 h = -dy;
  const s64 transit = (h <= 800) ? 120000 / std::max<s64>(h, 200) : 150;
  const s64 limit = (transit - 4) / 4;
  const s64 skew = std::clamp(transit * dx / (12 * h), -limit, limit);
  const std::optional<Trajectory> t =
    ReferenceTrajectory(transit + skew + 1000, transit - skew + 1000, 1000 + 3 * skew, 1000 - 3 * skew, sx, sy);
  EXPECT_TRUE(t.has_value());
  std::vector<u8> report = {static_cast<u8>(4 * dx < -h ? 0xC0 : 4 * dx > h ? 0xC2 : 0xC1), 0xC3};
  for (const s16 v : *t)
  {
    report.push_back(static_cast<u8>(static_cast<u16>(v) >> 8));
    report.push_back(static_cast<u8>(v));
  }
  report.push_back(0);
  return report;
}

class FamilyBowlTest : public FamilyBowlFixture
{
protected:
  // Arms, feeds the deltas and waits out the quiet ticks and the report.
  static std::vector<u8> Throw(std::initializer_list<std::pair<s32, s32>> deltas, u32 ticks = 70)
  {
    Command(0xA0);
    for (const auto& [dx, dy] : deltas)
      AddTrackballDelta(0, dx, dy);
    return Values(Ticks(ticks));
  }
};

TEST_F(FamilyBowlTest, CommandsAndTheirReplies)
{
  TestSupport::LogRecorder log;
  NamcoSystem11::BoardState& board = Board();

  // 0xB3 takes two data bytes; only the first starts the handshake.
  Commands({0xB3, 0x05, 0xFB});
  EXPECT_EQ(board.m139_skew, (std::array<s8, 2>{5, -5}));
  EXPECT_EQ(board.throw_state, 1u);
  EXPECT_EQ(board.throw_delay, 250u);
  board.throw_state = 3;
  Commands({0xB3, 0x10, 0x20});
  EXPECT_EQ(board.m139_skew, (std::array<s8, 2>{16, 32}));
  EXPECT_EQ(board.throw_state, 3u);
  EXPECT_EQ(board.m139_command, 0);

  // 0xA7 answers 0xD0 into an empty receiver; into a full one the reply is dropped.
  Command(0xA7);
  EXPECT_EQ(Receive(), std::optional<u8>(0xD0));
  Command(0xA7);
  Command(0xA7);
  EXPECT_EQ(Receive(), std::optional<u8>(0xD0));
  EXPECT_EQ(Receive(), std::nullopt);
  // A disabled receiver takes nothing either.
  Core().Write8(0x3D, 0x00);
  Command(0xA7);
  EXPECT_FALSE(ReceiverFull());
  EnableReceiver();

  // Ignored and unknown commands; only writes to port 1's transmit buffer are commands.
  Commands({0xA9, 0xB4, 0xB5, 0xB6, 0x42, 0x42, 0x99});
  Core().Write8(0x32, 0xA7);
  Core().Write8(0x38, 0xA7);
  EXPECT_EQ(Receive(), std::nullopt);
  EXPECT_EQ(log.CountContaining("unhandled command"), 3u);
  EXPECT_TRUE(log.Contains("Family Bowl M139 HLE: unhandled command 0x42."));
  EXPECT_TRUE(log.Contains("Family Bowl M139 HLE: unhandled command 0x99."));
}

TEST_F(FamilyBowlTest, HandshakeAndGameStateEvents)
{
  NamcoSystem11::BoardState& board = Board();
  Commands({0xB3, 0, 0});
  // 250 ticks, then the two event bytes; the events start with the second.
  EXPECT_EQ(Ticks(253), (std::vector<Byte>{{251, 0xC9}, {252, 0xC9}}));
  EXPECT_EQ(board.throw_state, 3u);

  // Aim screen, then the throw screen.
  s_words = AIM_SCREEN;
  EXPECT_EQ(Ticks(3), (std::vector<Byte>{{1, 0xC9}, {2, 0xC9}}));
  EXPECT_EQ(board.sensor_state, 3u);
  s_words = THROW_SCREEN;
  EXPECT_TRUE(Ticks(1).empty());
  EXPECT_EQ(board.sensor_state, 4u);
  // Back on the aim screen the events come again; W7 set holds them back.
  s_words = AIM_SCREEN;
  s_words[7] = 1;
  EXPECT_TRUE(Ticks(2).empty());
  s_words[7] = 0;
  EXPECT_EQ(Values(Ticks(2)), (std::vector<u8>{0xC9, 0xC9}));

  // Attract: 499 ticks of Ready, then two bytes; leaving Ready starts it over.
  s_words = READY;
  EXPECT_EQ(Ticks(501), (std::vector<Byte>{{500, 0xC9}, {501, 0xC9}}));
  EXPECT_EQ(board.attract_state, 3u);
  EXPECT_TRUE(Ticks(50).empty());
  s_words = ELSEWHERE;
  Ticks(1);
  EXPECT_EQ(board.attract_state, 0u);

  // Unreadable words count as no screen at all.
  s_words = AIM_SCREEN;
  s_readable = false;
  board.sensor_state = 0;
  EXPECT_TRUE(Ticks(3).empty());
  EXPECT_EQ(board.sensor_state, 0u);
}

TEST_F(FamilyBowlTest, BytesWaitWhileTheReceiverIsFull)
{
  NamcoSystem11::BoardState& board = Board();
  Commands({0xB3, 0, 0});
  Ticks(250);
  Command(0xA7); // the C76 leaves this reply unread
  ASSERT_TRUE(ReceiverFull());
  for (u32 i = 0; i < 20; i++)
    NamcoSystem11::StepFamilyBowl();
  EXPECT_EQ(board.throw_state, 1u) << "the handshake byte waits";
  EXPECT_EQ(Receive(), std::optional<u8>(0xD0));
  EXPECT_EQ(Values(Ticks(2)), (std::vector<u8>{0xC9, 0xC9}));

  // An event byte and a whole report wait in turn.
  s_words = AIM_SCREEN;
  Command(0xA7);
  for (u32 i = 0; i < 5; i++)
    NamcoSystem11::StepFamilyBowl();
  EXPECT_EQ(board.sensor_state, 1u);
  EXPECT_EQ(Receive(), std::optional<u8>(0xD0));
  EXPECT_EQ(Values(Ticks(2)), (std::vector<u8>{0xC9, 0xC9}));

  s_words = THROW_ALLOWED;
  Command(0xA0);
  AddTrackballDelta(0, 0, -300);
  std::vector<u8> report = Values(Ticks(51)); // the report's first byte goes out with its tick
  ASSERT_TRUE(board.report_sending);
  Command(0xA7);
  for (u32 i = 0; i < 30; i++)
    NamcoSystem11::StepFamilyBowl();
  EXPECT_EQ(board.report_index, 1u);
  EXPECT_EQ(Receive(), std::optional<u8>(0xD0));
  const std::vector<u8> rest = Values(Ticks(12));
  report.insert(report.end(), rest.begin(), rest.end());
  EXPECT_EQ(report, ReferenceReport(0, -300));
  EXPECT_FALSE(board.report_sending);
}

TEST_F(FamilyBowlTest, ThrowsBecomeReports)
{
  struct Case
  {
    const char* name;
    std::initializer_list<std::pair<s32, s32>> deltas;
    std::vector<u8> report; // empty: no report
    s64 dx = 0, dy = 0;
  };
  const Case cases[] = {
    {"too short", {{0, -40}, {0, -39}}, {}},
    {"just enough", {{0, -40}, {0, -40}}, {}, 0, -80},
    {"transit 600", {{0, -200}}, {}, 0, -200},
    {"transit 150 at 800", {{0, -800}}, {}, 0, -800},
    {"transit 150 past 800", {{0, -801}}, {}, 0, -801},
    {"left", {{0, -300}, {-76, 0}}, {}, -76, -300},
    {"right", {{0, -300}, {76, 0}}, {}, 76, -300},
    {"straight", {{0, -300}, {75, 0}}, {}, 75, -300},
    {"sideways first", {{500, 0}, {0, -100}}, {}, 0, -100},
    {"skew clamped", {{0, -100}, {3000, 0}}, {}, 3000, -100},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Restart();
    Handshake(3, -4);
    s_words = THROW_ALLOWED;
    const std::vector<u8> expected = c.dy ? ReferenceReport(c.dx, c.dy, 3, -4) : std::vector<u8>{};
    EXPECT_EQ(Throw(c.deltas), expected);
    EXPECT_EQ(Board().throw_dy, 0);
  }
  EXPECT_EQ(ReferenceReport(0, -200)[0], 0xC1);
}

TEST_F(FamilyBowlTest, AThrowWaitsForThePlayAndOnlyPlayerOneCounts)
{
  NamcoSystem11::BoardState& board = Board();
  Handshake();
  s_words = THROW_SCREEN; // W4 = 0x80 allows a throw only from sensor state 4
  Command(0xA0);
  EXPECT_EQ(AddTrackballDelta(1, 0, -500), 0);
  EXPECT_EQ(AddTrackballDelta(0, 0, 0), 0);
  EXPECT_EQ(board.throw_samples, 0u);
  AddTrackballDelta(0, 5, -100);
  EXPECT_TRUE(Ticks(100).empty());
  EXPECT_EQ(board.throw_dy, -100) << "the measured throw waits";
  board.sensor_state = 4;
  EXPECT_EQ(Values(Ticks(12)), ReferenceReport(5, -100));

  // Not armed: only the roll sums move; they saturate at 2^28.
  AddTrackballDelta(0, 0, -300);
  EXPECT_EQ(board.throw_dy, 0);
  for (int i = 0; i < 3; i++)
    AddTrackballDelta(0, 0x7FFFFFFF, -0x7FFFFFFF);
  EXPECT_EQ(board.roll_dx, s64{1} << 28);
  EXPECT_EQ(board.roll_dy, -(s64{1} << 28));
  Command(0xA0);
  for (int i = 0; i < 3; i++)
    AddTrackballDelta(0, -0x7FFFFFFF, -0x7FFFFFFF);
  EXPECT_EQ(board.throw_dx, -(s64{1} << 28));
  EXPECT_EQ(board.throw_dy, -(s64{1} << 28));

  // Outside the play (handshake not done) the throw is disarmed every tick.
  board.throw_state = 0;
  Ticks(1);
  EXPECT_FALSE(board.throw_armed);
  EXPECT_EQ(board.throw_dy, 0);
}

TEST_F(FamilyBowlTest, TrajectoryRejectionsAndResults)
{
  struct Rejected
  {
    u32 a, b, c, d;
  };
  for (const Rejected r : {Rejected{1600, 900, 800, 1000}, Rejected{700, 1600, 800, 600}, Rejected{0, 1600, 0, 1000},
                           Rejected{1600, 1600, 1000, 0}, Rejected{0x10400, 0x10400, 0x300, 0x400},
                           Rejected{0x10300, 0x10400, 0x300, 0x200}})
    EXPECT_EQ(ComputeThrowTrajectory(r.a, r.b, r.c, r.d, 0, 0), std::nullopt) << r.a << " " << r.b;

  struct Accepted
  {
    u32 a, b, c, d;
    s8 sx, sy;
  };
  const Accepted cases[] = {{1600, 1600, 1000, 1000, 0, 0},  {1450, 1350, 1150, 850, 5, -7},
                            {1310, 1290, 1030, 970, -30, 30}, {1160, 1150, 1001, 999, 12, 0},
                            {1700, 1500, 1300, 700, 31, 0},   {2500, 1100, 1100, 1000, -20, -20}};
  for (const Accepted& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
    EXPECT_EQ(ComputeThrowTrajectory(c.a, c.b, c.c, c.d, c.sx, c.sy),
              ReferenceTrajectory(c.a, c.b, c.c, c.d, c.sx, c.sy));
  }
  // Skew bytes outside -30..30 leave both sides unskewed.
  EXPECT_EQ(ComputeThrowTrajectory(1450, 1350, 1150, 850, 31, 3), ComputeThrowTrajectory(1450, 1350, 1150, 850, 0, 0));
  EXPECT_NE(ComputeThrowTrajectory(1450, 1350, 1150, 850, 3, 3), ComputeThrowTrajectory(1450, 1350, 1150, 850, 0, 0));
}

TEST_F(FamilyBowlTest, RollsAnswerThePollsBySpeed)
{
  struct Case
  {
    s32 dx, dy;
    u8 direction;
    u32 gap; // 0x7F polls between the two pairs
  };
  const Case cases[] = {{0, -25, 0x6F, 28}, {-30, 100, 0x77, 20}, {30, -100, 0x5F, 20}, {0, -269, 0x6F, 4},
                        {0, 300, 0x6F, 4},  {0, -1000, 0x6F, 4}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.dy);
    Restart();
    AddTrackballDelta(0, c.dx, c.dy);
    std::vector<u8> replies;
    for (u32 i = 0; i < 3 + 2 + c.gap + 2 + 2; i++)
    {
      Command(0xB1);
      replies.push_back(Receive().value_or(0));
    }
    std::vector<u8> expected = {0x7F, 0x7F, 0x7F, 0x7D, 0x7D};
    expected.insert(expected.end(), c.gap, 0x7F);
    expected.insert(expected.end(), {c.direction, c.direction, 0x7F, 0x7F});
    EXPECT_EQ(replies, expected);
  }

  // A roll of 19 or less moves nothing.
  Restart();
  AddTrackballDelta(0, 0, -19);
  for (u32 i = 0; i < 10; i++)
  {
    Command(0xB1);
    EXPECT_EQ(Receive(), std::optional<u8>(0x7F)) << i;
  }
  EXPECT_EQ(Board().roll_state, 0u);
}

TEST_F(FamilyBowlTest, TheStateSectionResumesAReportMidway)
{
  NamcoSystem11::BoardState& board = Board();
  Handshake(2, 1);
  s_words = THROW_ALLOWED;
  Command(0xA0);
  AddTrackballDelta(0, 40, -400);
  const std::vector<u8> first = Values(Ticks(55));
  ASSERT_TRUE(board.report_sending);
  ASSERT_EQ(first.size(), 5u);
  AddTrackballDelta(0, 7, -9); // accumulators, which the state does not hold
  const std::vector<u8> saved = SaveState();
  const std::vector<u8> rest = Values(Ticks(10));

  ASSERT_TRUE(LoadState(saved));
  EXPECT_EQ(board.report_index, 5u);
  EXPECT_EQ(Values(Ticks(10)), rest);
  std::vector<u8> whole = first;
  whole.insert(whole.end(), rest.begin(), rest.end());
  EXPECT_EQ(whole, ReferenceReport(40, -400, 2, 1));
}

} // namespace

namespace {

TEST_F(FamilyBowlTest, TheInputCodeForwardsMotionOnlyWhileFamilyBowlRuns)
{
  SonyZN::g_trackball_counters = {}; // no ZN board takes the motion first
  const auto forward = [](s32 dy) {
    std::lock_guard lock(ArcadeInput::g_input_state.mutex);
    ArcadeInput::ForwardTrackballMotion(0, 0, dy);
  };
  forward(-30);
  EXPECT_EQ(Board().roll_dy, -30);
  EXPECT_EQ(NamcoSystem11::g_trackball_flags.running, 1);

  ASSERT_TRUE(NamcoSystem11::Initialize(MakeContent(), nullptr));
  EXPECT_EQ(NamcoSystem11::g_trackball_flags.trackball, 0);
  forward(-30);
  EXPECT_EQ(Board().roll_dy, 0);
  NamcoSystem11::Shutdown();
  EXPECT_EQ(NamcoSystem11::g_trackball_flags.running, 0);
  forward(-30);
}

} // namespace
