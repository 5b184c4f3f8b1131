// The GQ sound section with the assembled 68000 test program on the real scheduler: ROM and vector
// checks, the 68000 map, the reset line, the tick-to-cycle conversion, the chip 0 timer and IRQ2,
// the resampler, the slice that a reply ends, the boost rules, the DSP's return path and the save
// state.
#include "core/arcade/konami/konami_gq_k056800.h"
#include "core/arcade/konami/konami_gq_pcm.h"
#include "core/arcade/konami/konami_gq_sound_cpu.h"
#include "core/cpu-cores/tms57002.h"
#include "core/machine_clock.h"
#include "core/peripheral_fixture.h"

#include "common/state_wrapper.h"

#include "core/arcade/drive_test_util.h"
#include "konami_gq_test_util.h"
#include "support/log_recorder.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace KonamiGQTest;
using KonamiGQSoundCPU::GetState;

constexpr u32 TICKS_PER_SECOND = MachineClock::MASTER_CLOCK;
// The interval is 33868 ticks, about a millisecond and slightly short of 33868.8, so each callback
// leaves a fraction of a cycle to carry over.
constexpr u32 PERIOD = KonamiGQSoundCPU::SCHEDULER_INTERVAL;
// Linear gain of a chip volume of 0, just under one quarter.
constexpr double VOLUME_0 = 32767.0 / 131072.0;
// Equals 10^(8/20), a gain of 8 dB.
constexpr double EXTERNAL_GAIN = 2.51188643150958;

// Passed as the mode argument of SoundTestROM to choose what the 68000 program does, so the
// numbers have to agree with the assembled program.
enum Mode : u16
{
  IDLE = 0,
  PROBE = 1,
  TIMER = 2,
  REPLIES = 3,
  BOOST = 4,
  DSP = 5,
};

// Runs the sound section together with the sound latch chip and the PCM window it depends on.
// These are brought up before the section and shut down after it, and the clock ratio is put back
// to 1:1 on both sides because one test doubles it.
class GQSoundCPUTest : public PeripheralTest
{
protected:
  void SetUp() override
  {
    PeripheralTest::SetUp();
    MachineClock::SetEffectiveRatio({1, 1});
    KonamiGQK056800::Initialize();
    KonamiGQPCM::Initialize();
    // Silence of exactly the size that Initialize accepts. Tests that need sound overwrite parts
    // of it before calling Run.
    m_samples.assign(KonamiGQSoundCPU::ROM_SIZE, 0);
  }
  void TearDown() override
  {
    KonamiGQSoundCPU::Shutdown();
    KonamiGQPCM::Shutdown();
    KonamiGQK056800::Shutdown();
    MachineClock::SetEffectiveRatio({1, 1});
    PeripheralTest::TearDown();
  }

  // Leaves the 68000 held in reset; nothing executes until the reset line is released. A failed
  // assertion here returns only from this helper, and the calling test goes on.
  void Start(u16 mode, u16 flag = 0, u32 start = 0)
  {
    ASSERT_TRUE(KonamiGQSoundCPU::Initialize(SoundTestROM(mode, flag, start), m_samples));
  }
  // Starts the program and lets it run for the given time.
  void Run(u16 mode, u32 ticks, u16 flag = 0, u32 start = 0)
  {
    Start(mode, flag, start);
    KonamiGQSoundCPU::WriteResetLine(1);
    RunCycles(ticks);
  }

  // Raises the volume in 255 steps through each of the two host addresses. The mixes expected
  // further down are scaled by 255/256 for that reason.
  static void FullVolume()
  {
    for (u32 i = 0; i < 255; i++)
    {
      KonamiGQK056800::WriteHost(0x100008, 0xCA, 0);
      KonamiGQK056800::WriteHost(0x10000A, 0xCA, 0);
    }
  }

  // The newest frame sits one before the ring's write position: with head 4095 and two frames
  // queued, (4095 + 2 - 1) % 4096 is slot 0. An empty queue fails the expectation, while the index
  // still stays inside the array.
  static KonamiGQSoundCPU::OutputFrame LastFrame()
  {
    const KonamiGQSoundCPU::State& s = GetState();
    EXPECT_GT(s.queueCount, 0u);
    return s.memory->queue[(s.queueHead + s.queueCount - 1) % KonamiGQSoundCPU::QUEUE_LIMIT];
  }

  // Cycles the scheduler has granted so far: those run plus those still owed.
  static s64 Granted() { return static_cast<s64>(GetState().counters.totalCycles) + GetState().owedCycles; }

  // Frames made since the release: the DSP cycles turned into frames, 500 each.
  static u64 FramesMade()
  {
    // The accumulator holds cycles of a frame that is not complete yet; taking them off leaves
    // whole frames of 500.
    const KonamiGQSoundCPU::State& s = GetState();
    return (s.counters.dspScheduledCycles - s.dspCycleAccumulator) / KonamiGQSoundCPU::DSP_CYCLES_PER_FRAME;
  }

  static std::vector<u8> Save()
  {
    std::vector<u8> state(0x100000);
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
    EXPECT_TRUE(KonamiGQSoundCPU::DoState(sw));
    // Trimmed to the bytes actually written, so that two saves can be compared as vectors.
    state.resize(sw.GetPosition());
    return state;
  }
  // Takes the buffer by value, which leaves the caller's copy intact for later loads. Returns
  // false when the state is refused.
  static bool Load(std::vector<u8> state)
  {
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
    return KonamiGQSoundCPU::DoState(sw);
  }

  // Where the section's queue count lies: behind the marker, the work RAM, both mirrors and both
  // chips.
  static size_t QueueCountOffset()
  {
    // Saving a chip on its own measures its size, so the offset follows when the chip's state
    // layout changes.
    K054539 chip;
    std::vector<u8> chip_state(0x10000);
    StateWrapper chip_sw(chip_state.data(), chip_state.size(), StateWrapper::Mode::Write, 1);
    chip.DoState(chip_sw);
    return DriveTest::MarkerSize("GQSoundCPU") + KonamiGQSoundCPU::WORK_RAM_SIZE + 2 * KonamiGQSoundCPU::MIRROR_SIZE +
           2 * chip_sw.GetPosition();
  }

  std::vector<u8> m_samples;
};

TEST_F(GQSoundCPUTest, ROMSizesAndResetVectorsAreChecked)
{
  struct Case
  {
    const char* name;
    size_t program_size;
    size_t sample_size;
    u32 sp, pc;
    // Text expected right after initialization_failed in the log line.
    const char* failure; // null: accepted
  };
  // A stack of 0x110000 is accepted although it lies just past the RAM, because the 68000
  // decrements the pointer before it stores. 0x7FFFE is the last even address of the 512 KiB ROM.
  const Case cases[] = {
    {"highest vectors", SOUND_ROM_SIZE, SOUND_ROM_SIZE, 0x110000, 0x7FFFE, nullptr},
    {"lowest stack", SOUND_ROM_SIZE, SOUND_ROM_SIZE, 0x100000, 0x000400, nullptr},
    {"program 0x7FFFF", SOUND_ROM_SIZE - 1, SOUND_ROM_SIZE, 0x110000, 0x400, "reason='invalid_rom_size' expected=524288 actual=524287"},
    {"program 0x80001", SOUND_ROM_SIZE + 1, SOUND_ROM_SIZE, 0x110000, 0x400, "reason='invalid_rom_size' expected=524288 actual=524289"},
    {"samples 0x7FFFF", SOUND_ROM_SIZE, SOUND_ROM_SIZE - 1, 0x110000, 0x400, "reason='invalid_pcm_rom_size'"},
    {"stack 0x110002", SOUND_ROM_SIZE, SOUND_ROM_SIZE, 0x110002, 0x400, "reason='invalid_reset_vectors' sp=0x00110002 pc=0x00000400"},
    {"stack odd", SOUND_ROM_SIZE, SOUND_ROM_SIZE, 0x10FFFF, 0x400, "reason='invalid_reset_vectors'"},
    {"stack below RAM", SOUND_ROM_SIZE, SOUND_ROM_SIZE, 0x0FFFFE, 0x400, "reason='invalid_reset_vectors'"},
    {"pc 0x80000", SOUND_ROM_SIZE, SOUND_ROM_SIZE, 0x110000, 0x80000, "reason='invalid_reset_vectors' sp=0x00110000 pc=0x00080000"},
    {"pc odd", SOUND_ROM_SIZE, SOUND_ROM_SIZE, 0x110000, 0x401, "reason='invalid_reset_vectors'"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<u8> image = SoundTestImage();
    // Writes both reset vectors high byte first, stack pointer then program counter: 0x00110000
    // becomes 00 11 00 00.
    for (u32 i = 0; i < 4; i++)
    {
      image[i] = static_cast<u8>(c.sp >> (24 - 8 * i));
      image[4 + i] = static_cast<u8>(c.pc >> (24 - 8 * i));
    }
    // The vectors are patched in the plain image, and the swap then brings them into the ROM's
    // word-swapped order. Resizing comes after that, so a wrong size leaves the vectors readable
    // and only the size can be the cause of the refusal.
    std::vector<u8> program = SwapWordBytes(image);
    program.resize(c.program_size, 0xFF);
    TestSupport::LogRecorder log;
    const bool ok = KonamiGQSoundCPU::Initialize(program, std::vector<u8>(c.sample_size));
    EXPECT_EQ(ok, c.failure == nullptr);
    EXPECT_EQ(KonamiGQSoundCPU::IsInitialized(), ok);
    if (c.failure)
      EXPECT_EQ(log.CountContaining(fmt::format("KonamiGQ.SoundCPU initialization_failed {}", c.failure)), 1u);
    else
      EXPECT_EQ(log.CountContaining(fmt::format("rom_byte_order='word_swapped' initial_sp=0x{:06X} initial_pc=0x{:06X}",
                                                c.sp, c.pc)),
                1u);
    EXPECT_EQ(log.CountContaining("core="), 0u);
    KonamiGQSoundCPU::Shutdown();
  }
}

TEST_F(GQSoundCPUTest, WordAndLongAccessesAreSplitIntoBytes)
{
  Run(PROBE, TICKS_PER_SECOND / 1000);
  const auto& ram = GetState().memory->workRAM;
  EXPECT_EQ(ram[0x20], 0x12) << "RAM byte 0 in the high half";
  EXPECT_EQ(ram[0x21], 0x34);
  EXPECT_EQ(KonamiGQK056800::ReadHost(4, 0x100000), 0x00DD00BBu) << "only 0x400001 and 0x400003 were written";
}

TEST_F(GQSoundCPUTest, TheResetLineHoldsReleasesAndDropsTheQueue)
{
  TestSupport::LogRecorder log;
  Start(IDLE);
  RunCycles(TICKS_PER_SECOND / 10);
  // Starting at 1 proves that RenderAudio writes zeros even while the section is held in reset.
  s32 left = 1, right = 1;
  KonamiGQSoundCPU::RenderAudio(&left, &right);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 0);
  EXPECT_EQ(GetState().counters.totalCycles, 0u) << "held in reset";
  EXPECT_EQ(GetState().counters.schedulerCallbacks, 0u);

  // The second write repeats the level already set, so it must neither log another release nor
  // count another reset pulse.
  KonamiGQSoundCPU::WriteResetLine(1);
  KonamiGQSoundCPU::WriteResetLine(1);
  EXPECT_EQ(log.CountContaining("reset_line state='released' scheduler_interval_ticks=33868"), 1u);
  EXPECT_EQ(GetState().counters.resetPulses, 2u) << "at start-up and at the first release";
  // Ten milliseconds at 48000 Hz make about 480 frames; the limit of 400 leaves room for the start
  // of the program.
  RunCycles(TICKS_PER_SECOND / 100);
  EXPECT_GT(GetState().queueCount, 400u);

  KonamiGQSoundCPU::WriteResetLine(0);
  EXPECT_EQ(GetState().queueCount, 0u);
  EXPECT_FALSE(GetState().resetReleased);
  // Time passes and a render is requested with the line asserted: no frames may be made, and the
  // empty queue's count must not drop below zero.
  RunCycles(TICKS_PER_SECOND / 100);
  KonamiGQSoundCPU::RenderAudio(&left, &right);
  EXPECT_EQ(GetState().queueCount, 0u);
  EXPECT_EQ(log.CountContaining("reset_line state='asserted'"), 1u);
}

TEST_F(GQSoundCPUTest, SchedulerTicksBecomeCyclesWithoutDrift)
{
  Start(IDLE);
  KonamiGQSoundCPU::WriteResetLine(1);
  // 33868 ticks x 8,000,000 cycles / 33,868,800 ticks gives 7999 whole cycles and a remainder of
  // 27,468,800, which is carried into the next callback.
  RunCycles(PERIOD);
  EXPECT_EQ(Granted(), 7999);
  EXPECT_EQ(GetState().remainder, 27468800u);
  // Dropping the remainders would end at 7,999,000 cycles; carrying them yields the 811 extra
  // ones.
  RunCycles(999 * PERIOD);
  EXPECT_EQ(GetState().counters.schedulerCallbacks, 1000u);
  EXPECT_EQ(Granted(), 7999811);
  EXPECT_EQ(GetState().remainder, 1203200u);

  // A doubled clock rescales the remainder: 27,468,800 of 33,868,800 becomes 54,937,600 of 67,737,600.
  KonamiGQSoundCPU::Shutdown();
  Start(IDLE);
  KonamiGQSoundCPU::WriteResetLine(1);
  RunCycles(PERIOD);
  MachineClock::SetEffectiveRatio({2, 1});
  RunCycles(PERIOD);
  // The second callback adds 33868 x 8,000,000 to the rescaled 54,937,600. Divided by 67,737,600
  // that is 4000 cycles, with 48,537,600 left over.
  EXPECT_EQ(Granted(), 7999 + 4000);
  EXPECT_EQ(GetState().remainder, 48537600u);
  EXPECT_EQ(GetState().lastTicksPerSecond, 2u * TICKS_PER_SECOND);
}

TEST_F(GQSoundCPUTest, TimerRaisesIRQ2OnlyWithItsOutputEnabled)
{
  TestSupport::LogRecorder log;
  // The timer runs for a full second with its output disabled, long enough for some 253 toggles to
  // pile up if they were merely delayed.
  Run(TIMER, TICKS_PER_SECOND);
  EXPECT_EQ(log.CountContaining("K054539_timer_configured chip=1 register_value=0x00 callback_hz=253.333333 "
                                "output_hz=126.666667"),
            1u);
  EXPECT_EQ(GetState().counters.irq2Assertions, 0u) << "register 0x22F bit 5 is clear";
  EXPECT_EQ(GetState().counters.timerToggles, 0u);

  // A host command sets the output enable; the second's worth of toggles is not released at once.
  KonamiGQK056800::WriteHost(0x10000E, 0, 0);
  RunCycles(TICKS_PER_SECOND / 1000);
  EXPECT_EQ(GetState().memory->mirrors[0][0x22F], 0x20);
  EXPECT_LE(GetState().counters.timerToggles, 1u);
  RunCycles(TICKS_PER_SECOND / 10);
  // A tenth of a second at 253.33 callbacks per second is 25.3. The tolerance covers the
  // millisecond run before and the timer's position within its period.
  EXPECT_NEAR(static_cast<double>(GetState().counters.timerToggles), 25.3, 1.5);
  EXPECT_EQ(GetState().counters.irq2Assertions, 1u) << "pending until the program clears it";
  EXPECT_TRUE(GetState().irq2Pending);
  // The program's count of interrupt entries, a 68000 word with its high byte at the lower
  // address.
  const u32 entries = GetState().memory->workRAM[0x13] | (GetState().memory->workRAM[0x12] << 8);
  EXPECT_GT(entries, 1000u) << "level 2 again at every slice after the acknowledge";
}

TEST_F(GQSoundCPUTest, ClearingControlBit0EndsIRQ2)
{
  // With flag 1 the program clears control bit 0 when the interrupt arrives. Assertions, clears
  // and entries all end at one, although the timer has time for about 25 more toggles.
  Run(TIMER, TICKS_PER_SECOND / 10, 1);
  KonamiGQK056800::WriteHost(0x10000E, 0, 0);
  RunCycles(TICKS_PER_SECOND / 10);
  EXPECT_EQ(GetState().counters.irq2Assertions, 1u) << "control bit 0 is now clear";
  EXPECT_EQ(GetState().counters.irq2Clears, 1u);
  EXPECT_FALSE(GetState().irq2Pending);
  EXPECT_EQ(GetState().memory->workRAM[0x13], 1u);
}

TEST_F(GQSoundCPUTest, ResamplingConsumes48000FramesPer44100Calls)
{
  Run(IDLE, TICKS_PER_SECOND / 100); // about 480 frames ahead
  s32 left, right;
  // This first call lies outside the count. Each call advances the phase by 48000 mod 44100 =
  // 3900, and 44100 calls come round to where they began, so the 3900 checked after the loop is
  // what this call leaves.
  KonamiGQSoundCPU::RenderAudio(&left, &right);
  const u64 made = FramesMade();
  const u32 queued = GetState().queueCount;
  // Divides exactly: 33,868,800 / 44,100 = 768 ticks, so the loop covers precisely one second of
  // machine time.
  constexpr u32 TICKS_PER_CALL = TICKS_PER_SECOND / 44100;
  bool phase_in_range = true;
  for (u32 i = 0; i < 44100; i++)
  {
    RunCycles(TICKS_PER_CALL);
    KonamiGQSoundCPU::RenderAudio(&left, &right);
    phase_in_range &= GetState().phase < 44100;
  }
  EXPECT_TRUE(phase_in_range);
  EXPECT_EQ(GetState().phase, 48000u % 44100u);
  // Frames consumed are those made less the growth of the queue. The queue may also shrink; the
  // signed difference then adds to the result.
  const u64 consumed = (FramesMade() - made) - (GetState().queueCount - static_cast<s64>(queued));
  EXPECT_EQ(consumed, 48000u);
}

TEST_F(GQSoundCPUTest, AReplyWriteEndsTheSliceWithCyclesOwed)
{
  Run(REPLIES, PERIOD);
  EXPECT_EQ(GetState().counters.slices, 1u);
  // One interval grants 7999 cycles. More than 7000 still owed shows that the slice stopped soon
  // after it began, at the reply write.
  EXPECT_GT(GetState().owedCycles, 7000);
  RunCycles(PERIOD);
  EXPECT_EQ(GetState().counters.slices, 2u) << "one slice per call while every slice ends early";
}

TEST_F(GQSoundCPUTest, KeyOnBoostRules)
{
  // Chip 1 channel 0 on 0x40 bytes at volume 0, panned centre with no send: its main value is v and
  // only a boost's difference reaches the mix.
  const s32 v = static_cast<s32>(std::nearbyint(std::sqrt(0.5) * VOLUME_0 * 16384));
  const s32 boosted = v * 5157 / 4096;
  struct Case
  {
    u32 start;
    bool from_5826;
    bool flag;
    s32 left;
  };
  // The boost needs both conditions, the start address 0x100000 and a key-on from 0x5826. The
  // first and last rows each miss one.
  const Case cases[] = {
    {0x120000, true, false, 0},
    {0x100000, true, true, (boosted - v) * 255 / 256 * 4},
    {0x100000, false, false, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("start 0x{:06X} from 0x5826: {}", c.start, c.from_5826));
    // Each row needs freshly initialised chips, so the fixture's set-up is repeated inside the
    // loop. The volume steps have to follow it, as they act on the chip initialised there.
    SetUp();
    // A constant 0x40 in every byte makes a steady sample value of 16384, so the last frame does
    // not depend on the playback position.
    std::memset(KonamiGQPCM::GetWindow()->data, 0x40, KonamiGQPCM::SIZE);
    FullVolume();
    Run(BOOST, TICKS_PER_SECOND / 100, c.from_5826 ? 1 : 0, c.start);
    EXPECT_EQ(GetState().boost[1][0], c.flag);
    EXPECT_EQ(LastFrame().left, c.left);
    EXPECT_EQ(LastFrame().right, c.left);
    KonamiGQSoundCPU::Shutdown();
  }
}

TEST_F(GQSoundCPUTest, TheDSPReturnsItsInputsToTheChipsExternalInputs)
{
  std::fill(m_samples.begin() + 0x100, m_samples.begin() + 0x200, 0x40);
  m_samples[0x200] = 0x80; // loops back to 0x100
  FullVolume();
  Run(DSP, TICKS_PER_SECOND / 50);
  // The expected sums below hold only if the program has loaded the DSP and released it from
  // reset.
  ASSERT_EQ(GetState().dsp->m_resetLine, 1);

  // What the chips feed the DSP: chip 0's send of 16384 panned centre, and half of chip 1's
  // level-weighted data-latch value (type 3, d = 8192).
  const s32 send = static_cast<s32>(std::nearbyint(22903.0 / 32767.0 * VOLUME_0 * 16384));
  // Half the product's rounding happens through the bit just below the shift: 17902 x 8192 >> 17
  // is 1118, bit 16 is set, and the result is 1119.
  const s32 q = 17902 * 8192;
  const s32 latch = static_cast<s16>(static_cast<u16>((q >> 17) + ((q >> 16) & 1)));

  // The same program on a DSP of its own copies its inputs.
  const std::vector<u8> image = SoundTestImage();
  auto dsp = std::make_unique<TMS57002>();
  dsp->Reset();
  dsp->SetResetLine(1);
  dsp->SetProgramLoadLine(true);
  // The program occupies 33 bytes at 0x200 of the image and is sent while the load line is raised.
  for (u32 i = 0x200; i < 0x200 + 6 + 4 * 6 + 3; i++)
    dsp->WriteHostData(image[i]);
  dsp->SetProgramLoadLine(false);
  const s32 inputs[4] = {send, send, latch / 2, 0};
  for (u32 i = 0; i < 4; i++)
    dsp->SetSerialInput(i, inputs[i]);
  dsp->Sync();
  // 500 cycles are the budget of one frame, the same figure that FramesMade divides by.
  dsp->Execute(500);
  for (u32 i = 0; i < 4; i++)
    EXPECT_EQ(dsp->GetSerialOutput16(i), inputs[i]) << i;

  // Each chip's main output is its send plus last frame's DSP output at the external-input volume.
  const double send_exact = 22903.0 / 32767.0 * VOLUME_0 * 16384;
  const s32 chip0 = static_cast<s32>(std::nearbyint(send * VOLUME_0 * EXTERNAL_GAIN + send_exact));
  const s32 chip1_left = static_cast<s32>(std::nearbyint((latch / 2) * VOLUME_0 * EXTERNAL_GAIN));
  // Chip 0 gives 4661 and chip 1 gives 351. Their sum of 5012 becomes 4992 after 255/256 in
  // integer arithmetic and 19968 after the factor 4. The right side has chip 0 alone.
  EXPECT_EQ(LastFrame().left, (chip0 + chip1_left) * 255 / 256 * 4);
  EXPECT_EQ(LastFrame().right, chip0 * 255 / 256 * 4);
  EXPECT_GT(GetState().counters.dspSyncs, 900u);
}

TEST_F(GQSoundCPUTest, StateRoundTripAndQueueLimit)
{
  // The mask keeps all these samples below 0x80, the value that ends the sample data and triggers
  // the loop.
  for (u32 i = 0x100; i < 0x200; i++)
    m_samples[i] = static_cast<u8>((i * 13) & 0x7F);
  m_samples[0x200] = 0x80;
  FullVolume();
  Run(DSP, TICKS_PER_SECOND / 50);
  const auto play = [](u32 calls) {
    std::vector<s32> out;
    for (u32 i = 0; i < calls; i++)
    {
      RunCycles(TICKS_PER_SECOND / 44100);
      s32 left, right;
      KonamiGQSoundCPU::RenderAudio(&left, &right);
      out.push_back(left);
      out.push_back(right);
    }
    return out;
  };
  // A hundred calls move the resampler to a phase of 37,200, so the save catches it between two
  // frames.
  play(100);
  const std::vector<u8> state = Save();
  const std::vector<s32> first = play(2000);

  // The reset clears the live section, so equal audio afterwards must come from the loaded state.
  KonamiGQSoundCPU::Reset();
  ASSERT_TRUE(Load(state));
  EXPECT_EQ(Save(), state);
  // The event's timing is the scheduler's to restore; the frames come out the same either way.
  EXPECT_EQ(play(2000), first);

  // A full queue reloads; a count of 4097 is refused.
  RunCycles(TICKS_PER_SECOND / 10);
  // A tenth of a second would make 4800 frames; with nobody rendering, the queue stops at its
  // limit of 4096.
  ASSERT_EQ(GetState().queueCount, KonamiGQSoundCPU::QUEUE_LIMIT);
  std::vector<u8> full = Save();
  EXPECT_TRUE(Load(full));
  const size_t count_at = QueueCountOffset();
  u32 count;
  std::memcpy(&count, full.data() + count_at, sizeof(count));
  // Confirms that the computed offset really points at the queue count; otherwise the refusal
  // below could have another cause.
  EXPECT_EQ(count, KonamiGQSoundCPU::QUEUE_LIMIT);
  count = KonamiGQSoundCPU::QUEUE_LIMIT + 1;
  std::memcpy(full.data() + count_at, &count, sizeof(count));
  EXPECT_FALSE(Load(full));

  KonamiGQSoundCPU::Shutdown();
  EXPECT_FALSE(Load(state)) << "nothing to load into";
}

// Remainders at or past their divisors, or an overrun of a second, are refused by the load; a debt
// larger than the time since the reset granted is refused once the loaded clock is known.
TEST_F(GQSoundCPUTest, TimesTheSchedulerNeverLeavesAreRefused)
{
  Run(DSP, TICKS_PER_SECOND / 50);
  const std::vector<u8> state = Save();
  const size_t count_at = QueueCountOffset();
  u32 count;
  std::memcpy(&count, state.data() + count_at, sizeof(count));
  // The fields after the queue and the two held frames.
  const size_t phase = count_at + 4 + 8 * size_t{count} + 16;
  // Distances of packed fields from the resampler phase. Remainder and clock rate take eight bytes
  // each from 43, so the owed cycles lie at 59 and the DSP cycles at 67.
  const size_t timers = phase + 19;
  const size_t remainder = phase + 43;
  const size_t owed = phase + 59;
  const size_t dsp_cycles = phase + 67;
  u64 rate;
  std::memcpy(&rate, state.data() + remainder + 8, sizeof(rate));
  // Finding the master clock behind the remainder proves the offsets before any byte is altered.
  ASSERT_EQ(rate, TICKS_PER_SECOND);
  struct Case
  {
    const char* what;
    size_t offset;
    u64 value;
    size_t size;
    // Whether DoState accepts the buffer. The next field is the result of CheckLoadedTiming and is
    // looked at only for accepted rows.
    bool loads;
    bool fits_the_clock;
  };
  // The refused values lie just outside their ranges: 500 of 500 DSP cycles, or an overrun one
  // cycle longer than the 8,000,000 of a second. The last row owes 2^40 cycles, about 38 hours,
  // which loads but fails the clock check.
  const Case cases[] = {
    {"DSP cycles of a whole frame", dsp_cycles, KonamiGQSoundCPU::DSP_CYCLES_PER_FRAME, 4, false, false},
    {"a timer toggle", timers, 24000000, 8, false, false},
    {"a remainder of a whole cycle", remainder, TICKS_PER_SECOND, 8, false, false},
    {"an overrun of more than a second", owed, static_cast<u64>(-8000001), 8, false, false},
    {"an overrun of a slice", owed, static_cast<u64>(-100), 8, true, true},
    {"a debt of a second", owed, 8000000, 8, true, true},
    {"a debt of hours", owed, u64{1} << 40, 8, true, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<u8> bad = state;
    std::memcpy(&bad[c.offset], &c.value, c.size);
    ASSERT_EQ(Load(bad), c.loads);
    if (c.loads)
      EXPECT_EQ(KonamiGQSoundCPU::CheckLoadedTiming(), c.fits_the_clock);
    // Every row starts from the good state again, whatever the previous load left behind.
    ASSERT_TRUE(Load(state));
  }
}

} // namespace
