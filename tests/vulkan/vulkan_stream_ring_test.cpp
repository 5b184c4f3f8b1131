#include "util/vulkan_stream_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <vector>

namespace {

// The command-buffer ring as the stream buffer sees it: the test moves the counters itself.
struct FakeFences final : StreamBufferRing::Fences
{
  u64 current = 1;
  u64 completed = 0;
  std::vector<u64> waits;

  u64 GetCurrentFenceCounter() const override { return current; }
  u64 GetCompletedFenceCounter() const override { return completed; }
  void WaitForFenceCounter(u64 counter) override
  {
    EXPECT_LT(counter, current);
    waits.push_back(counter);
    completed = std::max(completed, counter);
  }
};

// One step of a scenario: reserve (and check where it went), commit, submit, or complete up to a counter.
struct Step
{
  enum Kind
  {
    Reserve,
    Commit,
    Submit,
    Complete
  } kind;
  u32 a = 0, b = 0;
  // For Reserve: whether it succeeds, and then the offset and space, and the counters waited for.
  bool ok = true;
  u32 offset = 0, space = 0;
  std::vector<u64> waits = {};
};

Step R(u32 bytes, u32 alignment, u32 offset, u32 space, std::vector<u64> waits = {})
{
  return {Step::Reserve, bytes, alignment, true, offset, space, std::move(waits)};
}
Step RFails(u32 bytes, u32 alignment)
{
  return {Step::Reserve, bytes, alignment, false};
}
Step C(u32 bytes)
{
  return {Step::Commit, bytes};
}
Step Submit()
{
  return {Step::Submit};
}
Step Complete(u64 counter)
{
  return {Step::Complete, static_cast<u32>(counter)};
}

struct Scenario
{
  const char* name;
  std::vector<Step> steps;
  u32 tracked_at_end = ~0u;
};

TEST(StreamBufferRing, EdgeCases)
{
  const Scenario scenarios[] = {
    {"first reservation starts at 0 with the whole buffer", {R(100, 4, 0, 1024)}},
    {"size plus alignment equal to the buffer fits", {R(1020, 4, 0, 1024)}},
    {"partial commit advances by what was written; the next map aligns up",
     {R(240, 24, 0, 1024), C(100), R(48, 24, 120, 904)}},
    {"a 24-byte vertex size aligns exactly",
     {R(10, 1, 0, 1024), C(10), R(48, 24, 24, 1000), C(48), R(24, 24, 72, 952)}},
    {"two commits in one command buffer leave one entry", {R(100, 4, 0, 1024), C(100), R(100, 4, 100, 924), C(100)}, 1},
    {"the GPU caught up: back to 0", {R(600, 4, 0, 1024), C(600), Submit(), Complete(1), R(100, 4, 0, 1024)}, 0},
    // Counter 1 wrote 0-600, counter 2 600-900; 1 completes, so the GPU is at 600 and the write head at 900.
    {"wrapped: a gap equal to size plus alignment does not fit, and waits",
     {R(600, 4, 0, 1024), C(600), Submit(), R(300, 4, 600, 424), C(300), Submit(), Complete(1), R(200, 4, 0, 599),
      C(200), R(396, 4, 200, 699, {2})}},
    {"wrapped: one byte less fits in the gap",
     {R(600, 4, 0, 1024), C(600), Submit(), R(300, 4, 600, 424), C(300), Submit(), Complete(1), R(200, 4, 0, 599),
      C(200), R(395, 4, 200, 399)}},
    {"at the end, a reservation wraps only below the GPU position",
     {R(600, 4, 0, 1024), C(600), Submit(), R(300, 4, 600, 424), C(300), Submit(), Complete(1), R(595, 4, 0, 599)}},
    {"at the end, a reservation as large as the GPU position waits instead",
     {R(600, 4, 0, 1024), C(600), Submit(), R(300, 4, 600, 424), C(300), Submit(), Complete(1),
      R(596, 4, 0, 1024, {2})}},
    // Counter 1 wrote 0-300, counter 2 300-400; 1 completes: more is free before the GPU position than is in
    // flight after it, so the write goes back to the start although the end has room.
    {"the GPU read more at the start than is in flight: back to the start",
     {R(300, 4, 0, 1024), C(300), Submit(), R(100, 4, 300, 724), C(100), Submit(), Complete(1), R(100, 4, 0, 299)}},
    {"less read at the start than is in flight: the write head goes on",
     {R(100, 4, 0, 1024), C(100), Submit(), R(500, 4, 100, 924), C(500), Submit(), Complete(1), R(50, 4, 600, 424)}},
    {"room only after the command buffer being recorded: fails, then succeeds after a submit",
     {R(900, 4, 0, 1024), C(900), RFails(200, 4), Submit(), R(200, 4, 0, 1024, {1})},
     0},
  };
  for (const Scenario& scenario : scenarios)
  {
    SCOPED_TRACE(scenario.name);
    StreamBufferRing ring;
    ring.Reset(1024);
    FakeFences fences;
    for (size_t i = 0; i < scenario.steps.size(); i++)
    {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE(i);
      switch (step.kind)
      {
        case Step::Reserve:
        {
          fences.waits.clear();
          ASSERT_EQ(ring.Reserve(fences, step.a, step.b), step.ok);
          if (step.ok)
          {
            EXPECT_EQ(ring.GetCurrentOffset(), step.offset);
            EXPECT_EQ(ring.GetCurrentSpace(), step.space);
            EXPECT_EQ(fences.waits, step.waits);
          }
        }
        break;
        case Step::Commit:
          ring.Commit(fences, step.a);
          break;
        case Step::Submit:
          fences.current++;
          break;
        case Step::Complete:
          fences.completed = step.a;
          break;
      }
    }
    if (scenario.tracked_at_end != ~0u)
    {
      EXPECT_EQ(ring.GetTrackedPositionCount(), scenario.tracked_at_end);
    }
  }
}

TEST(StreamBufferRing, AReservationLargerThanTheBufferIsAPanic)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
    {
      StreamBufferRing ring;
      ring.Reset(1024);
      FakeFences fences;
      ring.Reserve(fences, 1021, 4);
    },
    "Stream buffer overflow");
}

// Against a model of the bytes the GPU may still read (written by a command buffer that has not completed):
// no reservation hands out such a byte, and a reservation fails only when the command buffer being recorded
// holds the room, so that it succeeds once that one is submitted.
TEST(StreamBufferRing, NeverHandsOutBytesTheGPUMayStillRead)
{
  struct Written
  {
    u64 counter;
    u32 start, end;
  };
  constexpr u32 SIZE = 4096;
  std::mt19937 rng(1234);
  StreamBufferRing ring;
  ring.Reset(SIZE);
  FakeFences fences;
  std::vector<Written> written;
  u32 reservations = 0;
  for (u32 op = 0; op < 10000; op++)
  {
    const u32 choice = rng() % 10;
    if (choice < 6)
    {
      const u32 alignment = std::array<u32, 4>{1, 4, 24, 256}[rng() % 4];
      const u32 bytes = 1 + rng() % 1500;
      bool ok = ring.Reserve(fences, bytes, alignment);
      if (!ok)
      {
        fences.current++;
        ok = ring.Reserve(fences, bytes, alignment);
      }
      ASSERT_TRUE(ok) << op;
      reservations++;
      const u32 start = ring.GetCurrentOffset();
      ASSERT_EQ(start % alignment, 0u);
      ASSERT_GE(ring.GetCurrentSpace(), bytes);
      ASSERT_LE(start + bytes, SIZE);
      std::erase_if(written, [&](const Written& w) { return w.counter <= fences.completed; });
      for (const Written& w : written)
        ASSERT_TRUE(start + bytes <= w.start || start >= w.end) << op << ": " << start << "+" << bytes;

      const u32 used = (rng() % 4 == 0) ? bytes / 2 : bytes;
      ring.Commit(fences, used);
      if (used > 0)
        written.push_back({fences.current, start, start + used});
    }
    else if (choice < 8)
    {
      fences.current++;
    }
    else if (fences.completed + 1 < fences.current)
    {
      // The GPU finishes some of the submitted command buffers.
      fences.completed += 1 + rng() % (fences.current - 1 - fences.completed);
    }
  }
  EXPECT_GT(reservations, 5000u);
  EXPECT_LE(ring.GetTrackedPositionCount(), fences.current - fences.completed);
}

// The multiply-and-shift division against the hardware one: vertex sizes, powers of two and the extremes, over
// offsets and spaces from 0 to the top of the u32 range (the ring is at most 64 MiB, but nothing relies on it).
TEST(ExactDivisor, MatchesPlainDivisionAndAlignment)
{
  constexpr u32 MAX = std::numeric_limits<u32>::max();
  const u32 divisors[] = {1,  2,  3,  4,  5,  6,   7,    8,          12,         16,         20,   24,
                          28, 32, 36, 40, 48, 52,  60,   64,         100,        256,        1000, 4096,
                          65535, 65536, 0x2000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, MAX};
  std::mt19937 rng(103);
  for (const u32 d : divisors)
  {
    SCOPED_TRACE(d);
    const ExactDivisor divisor(d);
    EXPECT_EQ(divisor.GetDivisor(), d);
    std::vector<u32> values = {0,       1,       d - 1,         d,           d + 1,     2 * d - 1, 2 * d,
                               1000,    24000,   24060,         0x1FFFFFF,   0x2000000, 0x4000000, MAX / 2,
                               MAX - d, MAX - 1, MAX,           MAX / d * d, MAX / d * d - 1};
    for (u32 i = 0; i < 2000; i++)
      values.push_back((i & 1) ? static_cast<u32>(rng()) : static_cast<u32>(rng() % 0x4000000));
    for (const u32 n : values)
    {
      ASSERT_EQ(divisor.Divide(n), n / d) << n;
      const u32 x = n + d - 1;
      ASSERT_EQ(divisor.AlignUp(n), x - (x % d)) << n;
    }
  }
}

} // namespace
