// The ZN sound boards' catch-up arithmetic and the SPU hook's routing by board kind.
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_sound_timing.h"

#include "core/arcade_boards.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using SonyZN::SoundTiming;

// A sub-processor whose every instruction takes `per_step` cycles.
struct CountingCPU
{
  // At 1 a grant is met to the cycle, so `executed` equals the cycles granted; a larger step can
  // end past the grant.
  u32 perStep = 1;
  u64 executed = 0;
  // The argument is ignored: a step costs its full `perStep` even when fewer cycles are left,
  // which is how an overrun comes about.
  u32 operator()(s64)
  {
    executed += perStep;
    return perStep;
  }
};

TEST(SonyZNSoundTiming, AudioTargetGrowsByTheClockPerSecond)
{
  for (u64 clock : {4000000ull, 10000000ull, 12000000ull, 12500000ull})
  {
    // The lowest two remainders, the middle one and the largest still below the divisor of 44,100.
    for (u64 remainder : {0ull, 1ull, 22050ull, 44099ull})
    {
      SoundTiming t;
      t.audioRemainder = remainder;
      t.audioTarget = 777;
      t.executedTo = 777;
      CountingCPU cpu;
      // One second of frames. At 12,500,000 cycles a frame owes 283 and leaves 19,700 of 44,100;
      // the carried remainder makes some frames 284, so the total is exactly the clock and the
      // remainder ends where it began. Without the carry 19,700 cycles a second would be lost.
      for (u32 i = 0; i < 44100; i++)
        SonyZN::RunSoundTo(t, SonyZN::AdvanceSoundAudioTarget(t, clock), cpu);
      EXPECT_EQ(t.audioTarget, 777 + clock) << clock << " from " << remainder;
      EXPECT_EQ(t.audioRemainder, remainder);
      EXPECT_EQ(cpu.executed, clock);
    }
  }
}

TEST(SonyZNSoundTiming, HostCatchUpBasesRebasesAndConvertsTheClock)
{
  constexpr u64 M = 33868800;
  constexpr u64 S = 10000000;
  SoundTiming t;
  EXPECT_EQ(SonyZN::AdvanceSoundHostTarget(t, 5000, M, S), 0u) << "the first access only bases";
  EXPECT_EQ(t.hostBase, 5000u);
  EXPECT_EQ(t.clockAtBase, M);

  EXPECT_EQ(SonyZN::AdvanceSoundHostTarget(t, 5000 + M, M, S), S) << "one host second owes S cycles";
  // Seven ticks owe 70,000,000 / 33,868,800 cycles: two whole ones go to the target and 2,262,400
  // stays as the remainder.
  SonyZN::AdvanceSoundHostTarget(t, 5000 + M + 7, M, S);
  EXPECT_EQ(t.hostRemainder, 7 * S % M);

  // Time moving backwards (a loaded state) re-bases and owes nothing.
  const u64 target = t.hostTarget;
  EXPECT_EQ(SonyZN::AdvanceSoundHostTarget(t, 100, M, S), target);
  EXPECT_EQ(t.hostBase, 100u);
  EXPECT_EQ(t.hostRemainder, 0u);

  // A clock change converts the remainder before the elapsed ticks are added.
  SonyZN::AdvanceSoundHostTarget(t, 103, M, S);
  // Three ticks since the base at 100 owe 30,000,000, less than the divisor, so the target stands
  // still and all of it is remainder.
  const u64 remainder = t.hostRemainder;
  const u64 M2 = 2 * M;
  const u64 before = t.hostTarget;
  SonyZN::AdvanceSoundHostTarget(t, 110, M2, S);
  // The remainder counts in parts of 1/M cycle and must be rescaled to the new divisor: 30,000,000
  // becomes 60,000,000, seven ticks add 70,000,000, and 130,000,000 / 67,737,600 gives one cycle
  // with 62,262,400 left.
  const u64 expected_ticks = M2 * remainder / M + 7 * S;
  EXPECT_EQ(t.hostTarget, before + expected_ticks / M2);
  EXPECT_EQ(t.hostRemainder, expected_ticks % M2);
  EXPECT_EQ(t.clockAtBase, M2);

  // No host clock: nothing happens.
  const SoundTiming kept = t;
  // The host clock is the divisor, so 0 has to be turned away before the division.
  SonyZN::AdvanceSoundHostTarget(t, 1u << 30, 0, S);
  EXPECT_EQ(t.hostBase, kept.hostBase);
  EXPECT_EQ(t.hostTarget, kept.hostTarget);
}

TEST(SonyZNSoundTiming, HoursWithoutHostAccessDoNotOverflow)
{
  constexpr u64 M = 33868800;
  constexpr u64 S = 12000000;
  // Ten hours fit 64 bits; twenty do not.
  for (u64 hours : {10ull, 20ull})
  {
    SoundTiming t;
    SonyZN::AdvanceSoundHostTarget(t, 0, M, S);
    t.hostRemainder = M - 1;
    const u64 now = M * 3600 * hours;
    SonyZN::AdvanceSoundHostTarget(t, now, M, S);
    // The reference is computed in 128 bits: at twenty hours `now * S` is about 2.9e19, past the
    // 1.8e19 that 64 bits hold.
    const unsigned __int128 ticks = static_cast<unsigned __int128>(M - 1) + static_cast<unsigned __int128>(now) * S;
    EXPECT_EQ(t.hostTarget, static_cast<u64>(ticks / M)) << hours;
    EXPECT_EQ(t.hostRemainder, static_cast<u64>(ticks % M)) << hours;
    // `now * S` is a multiple of M, so the starting remainder of M - 1 adds no whole cycle.
    EXPECT_EQ(t.hostTarget, S * 3600 * hours) << hours;
  }
}

TEST(SonyZNSoundTiming, TheLaterClockRunsAndTheOtherWaits)
{
  constexpr u64 M = 33868800;
  constexpr u64 S = 4000000;
  SoundTiming t;
  CountingCPU cpu;
  SonyZN::AdvanceSoundHostTarget(t, 0, M, S);
  // Host first: a tenth of a second.
  SonyZN::RunSoundTo(t, SonyZN::AdvanceSoundHostTarget(t, M / 10, M, S), cpu);
  EXPECT_EQ(cpu.executed, S / 10);
  // 4410 frames at 4,000,000 / 44,100 cycles come to 400,000, the same point the host's 3,386,880
  // ticks reached, so no frame has anything left to run.
  for (u32 i = 0; i < 4410; i++)
    SonyZN::RunSoundTo(t, SonyZN::AdvanceSoundAudioTarget(t, S), cpu);
  EXPECT_EQ(cpu.executed, S / 10) << "the audio time only reached the host's";
  // This frame adds 90 whole cycles and takes the audio target to 400,090, the first past what the
  // host already ran.
  SonyZN::RunSoundTo(t, SonyZN::AdvanceSoundAudioTarget(t, S), cpu);
  EXPECT_EQ(cpu.executed, t.audioTarget);
  // Audio now ahead: a host access just before it owes nothing.
  const u64 ran = cpu.executed;
  // Five ticks are 20,000,000 / 33,868,800 of a cycle, so the host target stays at 400,000, behind
  // the 400,090 executed.
  SonyZN::RunSoundTo(t, SonyZN::AdvanceSoundHostTarget(t, M / 10 + 5, M, S), cpu);
  EXPECT_EQ(cpu.executed, ran);
  EXPECT_EQ(t.executedTo, t.audioTarget);
}

TEST(SonyZNSoundTiming, GrantsCarryTheOverrunAndRefuseDamagedBalances)
{
  SoundTiming t;
  CountingCPU cpu{7};
  // In steps of 7 the balance goes 10, 3, -4: the processor runs while it is above zero and the
  // last step overshoots.
  SonyZN::GrantSoundCycles(t, 10, cpu);
  EXPECT_EQ(cpu.executed, 14u);
  EXPECT_EQ(t.cycleBalance, -4);
  SonyZN::GrantSoundCycles(t, 4, cpu);
  EXPECT_EQ(cpu.executed, 14u) << "the overrun pays for the next grant";
  // A grant larger than the chunk size must still end like a small one, less than one step past
  // zero.
  SonyZN::GrantSoundCycles(t, 3 * SonyZN::SOUND_GRANT_CHUNK + 1, cpu);
  EXPECT_LE(t.cycleBalance, 0);
  EXPECT_GT(t.cycleBalance, -7);

}

// A record through the state and back; false when the load refuses it, which leaves `loaded` alone.
bool RoundTrip(const SoundTiming& saved, SoundTiming* loaded)
{
  std::vector<u8> buffer(256);
  SoundTiming written = saved;
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  // Writing accepts damaged values too, so in these tests a refusal can only come from the load.
  EXPECT_TRUE(SonyZN::DoSoundTimingState(sw, written, 4000000, "Test.Sound"));
  StateWrapper sr(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  return SonyZN::DoSoundTimingState(sr, *loaded, 4000000, "Test.Sound");
}

// What a board's catch-up leaves: remainders below their divisors, a 32-bit host clock, the balance
// within a grant and executed-to at the larger target (within a grant past it); anything else would
// have the next catch-up or audio step grant without bound, or the processor wait for hours.
TEST(SonyZNSoundTiming, LoadsRefuseRecordsTheCatchUpNeverLeaves)
{
  constexpr u64 M = 33868800;
  // A valid record near its edges: both remainders are the largest allowed, and executed-to equals
  // the larger target, here the audio one.
  SoundTiming good;
  good.cycleBalance = -3;
  good.audioRemainder = 44099;
  good.audioTarget = 5000;
  good.hostTarget = 4000;
  good.executedTo = 5000;
  good.hostRemainder = M - 1;
  good.hostBase = 99;
  good.clockAtBase = M;
  struct Case
  {
    const char* what;
    void (*damage)(SoundTiming&);
    bool loads;
  };
  // Several limits are tested on both sides: a balance of 0x1000000 loads and 0x1000001 does not,
  // and executed-to may lead the larger target of 5000 by 0x1000000 but no more.
  const Case cases[] = {
    {"as saved", [](SoundTiming&) {}, true},
    {"a balance of a whole grant", [](SoundTiming& t) { t.cycleBalance = 0x1000000; }, true},
    {"a balance beyond a grant", [](SoundTiming& t) { t.cycleBalance = 0x1000001; }, false},
    {"an overrun beyond a grant", [](SoundTiming& t) { t.cycleBalance = -0x1000001; }, false},
    {"an audio remainder of a frame", [](SoundTiming& t) { t.audioRemainder = 44100; }, false},
    {"a host remainder of a cycle", [](SoundTiming& t) { t.hostRemainder = t.clockAtBase; }, false},
    {"a host clock beyond 32 bits", [](SoundTiming& t) { t.clockAtBase = t.hostRemainder = u64{1} << 32; }, false},
    {"a remainder without a clock", [](SoundTiming& t) { t.clockAtBase = 0; }, false},
    {"not based yet", [](SoundTiming& t) { t.clockAtBase = t.hostRemainder = 0; }, true},
    {"the host target the larger", [](SoundTiming& t) { t.hostTarget = t.executedTo = 6000; }, true},
    {"a host target beyond the grant", [](SoundTiming& t) { t.hostTarget = 5001; }, false},
    {"an audio target hours beyond the grant", [](SoundTiming& t) { t.audioTarget = u64{1} << 50; }, false},
    {"executed a grant past both targets", [](SoundTiming& t) { t.executedTo = 5000 + 0x1000000; }, true},
    {"executed further", [](SoundTiming& t) { t.executedTo = 5001 + 0x1000000; }, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    SoundTiming saved = good;
    c.damage(saved);
    SoundTiming loaded;
    // A value that differs from the saved 99, to show whether the load wrote to the record.
    loaded.hostBase = 7;
    const bool loads = RoundTrip(saved, &loaded);
    EXPECT_EQ(loads, c.loads);
    EXPECT_EQ(loaded.hostBase, loads ? 99u : 7u) << "a refused record changes nothing";
  }
}

// The schedule loads after the board: once it has, the host time since the record's last catch-up
// may owe its processor at most a second's cycles beyond its grant. The clock at tick `now`.
TEST(SonyZNSoundTiming, ALoadedRecordMayOweAtMostASecondAtTheLoadedClock)
{
  constexpr u64 M = 33868800; // the clock at its 1/1 ratio
  constexpr u64 S = 4000000;
  // Both targets and executed-to are equal, so whatever is owed comes from the ticks since 1000
  // alone.
  SoundTiming based;
  based.hostBase = 1000;
  based.clockAtBase = M;
  based.hostTarget = based.audioTarget = based.executedTo = 500;
  struct Case
  {
    const char* what;
    u64 now;
    void (*change)(SoundTiming&);
    bool loads;
  };
  // At 1000 + M the debt is exactly S, still allowed. M / 1000 more ticks add 3,999 cycles and
  // break the limit, unless executed-to leads by 4,000. A remainder of M - 1 adds less than a
  // cycle and changes nothing.
  const Case cases[] = {
    {"a second since the base", 1000 + M, [](SoundTiming&) {}, true},
    {"a millisecond more", 1000 + M + M / 1000, [](SoundTiming&) {}, false},
    {"executed-to ahead by the difference", 1000 + M + M / 1000, [](SoundTiming& t) { t.executedTo += S / 1000; },
     true},
    {"a remainder of almost a cycle more", 1000 + M, [](SoundTiming& t) { t.hostRemainder = M - 1; }, true},
    {"the clock before the base (rebased)", 999, [](SoundTiming& t) { t.hostBase = u64{1} << 40; }, true},
    {"not based yet", 1000 + 100 * M, [](SoundTiming& t) { t.clockAtBase = 0; }, true},
    {"based at twice the clock", 1000 + M / 2, [](SoundTiming& t) { t.clockAtBase = 2 * M; }, true},
    {"a base far behind", 1000 + 100 * M, [](SoundTiming&) {}, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    SoundTiming loaded = based;
    c.change(loaded);
    TimingEvents::Reset();
    CPU::g_state = {};
    // With the events reset, the pending ticks are the whole clock. The largest case, 1000 + 100 *
    // M, is about 3.39e9 and still fits 32 bits.
    CPU::g_state.pending_ticks = static_cast<u32>(c.now);
    SonyZN::NoteLoadedSoundTiming(loaded, S, "Test.Sound");
    EXPECT_EQ(SonyZN::CheckLoadedSoundClock(), c.loads);
    EXPECT_TRUE(SonyZN::CheckLoadedSoundClock()) << "the check forgets the record";
  }
  // The clock still stands where the last case left it, 100 seconds past the base, so the check
  // would fail if the record were not forgotten.
  SonyZN::NoteLoadedSoundTiming(based, S, "Test.Sound");
  SonyZN::ForgetLoadedSoundTiming();
  EXPECT_TRUE(SonyZN::CheckLoadedSoundClock()) << "a load of a board without a sound board";
  CPU::g_state = {};
  TimingEvents::Reset();
}

class SonyZNSoundMix : public ::testing::Test
{
protected:
  void SetUp() override
  {
    CPU::g_state = {};
    TimingEvents::Reset();
  }
  void TearDown() override { SonyZN::Shutdown(); }
};

TEST_F(SonyZNSoundMix, StoppedBoardsAndStandInRoutesAreSilent)
{
  struct Case
  {
    u8 kind;
    u8 acclaimVariant;
    bool cbaj;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 0, false}, Case{2, 0, false}, Case{3, 0, false},
                        Case{4, 0, false}, Case{5, 0, false}, Case{6, 0, false}, Case{7, 0, false},
                        Case{7, 1, false}, Case{8, 0, false}, Case{9, 0, false}, Case{10, 0, false},
                        Case{11, 0, false}, Case{11, 0, true}, Case{200, 0, false}})
  {
    SonyZN::BoardState state;
    state.boardType = c.kind;
    state.acclaimVariant = c.acclaimVariant;
    state.cbajSoundFitted = c.cbaj;
    SonyZN::InstallContent(std::move(state));
    SonyZN::Reset();
    // Nonzero start values show that the hook overwrites both outputs instead of adding to them or
    // leaving them.
    s32 left = 99, right = -99;
    SonyZN::MixSoundBoardAudio(&left, &right);
    EXPECT_EQ(left, 0) << int(c.kind);
    EXPECT_EQ(right, 0) << int(c.kind);
    SonyZN::Shutdown();
  }
  s32 left = 5, right = 5;
  SonyZN::MixSoundBoardAudio(&left, &right);
  EXPECT_EQ(left + right, 0) << "no board installed";
}

} // namespace
