// The SPU save-state section: round trips, legacy versions and damaged states.
#include "spu_fixture.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using SPUState = SPUTest;

constexpr u32 VERSION = 73;

std::vector<u8> Save()
{
  // Oversized on purpose, then cut to the position the writer reached, so that comparing two saves
  // also compares their lengths.
  std::vector<u8> buffer(0x90000);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, VERSION);
  EXPECT_TRUE(SPU::DoState(sw));
  buffer.resize(sw.GetPosition());
  return buffer;
}

// Takes the buffer by value because the wrapper needs writable memory; the caller's copy stays
// intact for later comparisons. The position is reported even when the load fails.
bool Load(std::vector<u8> buffer, u32 version = VERSION, u64* consumed = nullptr)
{
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, version);
  const bool result = SPU::DoState(sw);
  if (consumed)
    *consumed = sw.GetPosition();
  return result;
}

// Some live state: a playing voice with sweeping volume, reverb and a FIFO entry.
void MakeBusy()
{
  // One 16-byte ADPCM block. The first halfword holds header 0x00 in its low byte and flags 0x07
  // in its high byte, so the block loops to itself and the voice keeps playing.
  SPUTest::StoreRAM(0x2000, {0x0700, 0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x1357, 0x2468, 0x1111});
  SPUTest::Write(0x1AA, 0xC080);
  SPUTest::Write(0x1A2, 0xE000);
  SPUTest::Write(0x1C4, 0x5000);
  SPUTest::Write(0x184, 0x4000);
  SPUTest::Write(0x180, 0xC010);
  SPUTest::Write(0x182, 0x3FFF);
  SPUTest::Write(0x000, 0x3FFF);
  SPUTest::Write(0x002, 0x8020);
  SPUTest::Write(0x004, 0x0800);
  // Addresses count in units of 8 bytes: 0x0400 * 8 is the block at 0x2000.
  SPUTest::Write(0x006, 0x0400);
  SPUTest::Write(0x008, 0x000F);
  SPUTest::Write(0x00A, 0x1FC0);
  SPUTest::Write(0x188, 1);
  std::vector<s16> frames(40 * 2);
  SPU::GenerateFrames(frames.data(), 40);
  // Adds DMA write mode (0x20) to the control value only after the frames are rendered. No cycles
  // run after the DMA write, so its two halfwords are still queued when the state is saved.
  SPUTest::Write(0x1AA, 0xC0A0);
  const u32 word = 0xBEEF;
  SPU::DMAWrite(&word, 1);
}

TEST_F(SPUState, SaveLoadSaveIsByteIdentical)
{
  MakeBusy();
  const std::vector<u8> first = Save();
  // Wipes the live state, so a field that the load fails to restore shows up as a difference in
  // the second save.
  SPU::Reset();
  ASSERT_TRUE(Load(first));
  EXPECT_EQ(Save(), first);
  EXPECT_EQ(SPU::GetTransferFIFOSize(), 2u);
}

TEST_F(SPUState, SecondReverbRingCopyWins)
{
  MakeBusy();
  std::vector<u8> state = Save();
  // The second copy starts after the first copy's left and right rings of 128 halfwords each: 187
  // + 512 = 699. Changing only that copy makes the two disagree, and the next save shows which one
  // the load kept.
  constexpr size_t INPUT_RINGS = 187;
  constexpr size_t SECOND_LEFT_INPUT = INPUT_RINGS + 2 * 128 * 2;
  state[SECOND_LEFT_INPUT] = 0x34;
  state[SECOND_LEFT_INPUT + 1] = 0x12;
  ASSERT_TRUE(Load(state));
  const std::vector<u8> saved = Save();
  EXPECT_EQ(saved[INPUT_RINGS], 0x34);
  EXPECT_EQ(saved[INPUT_RINGS + 1], 0x12);
}

// Offsets of a version-73 section.
constexpr size_t OFFSET_CARRY = 0;
// Fields are packed without padding: carry 4, clock domain 13, control 2 and two more halfwords
// put this at 4 + 13 + 2 + 4 = 23.
constexpr size_t OFFSET_TRANSFER_ADDRESS = 23;
constexpr size_t OFFSET_CAPTURE_POSITION = 31;
constexpr size_t OFFSET_REVERB_BASE = 109;
constexpr size_t OFFSET_REVERB_CURRENT = 113;
constexpr size_t OFFSET_REVERB_POSITION = 1723;
constexpr size_t OFFSET_VOICE0 = 1727;
// Per voice: address and registers 18, counter 4, two flag bytes, sample history 66, a 4-byte
// field, two 16-byte sweeps, a 12-byte envelope, then 5 bytes that start with the phase. That puts
// the phase at 143 - 5 = 138.
constexpr size_t VOICE_SIZE = 143;
constexpr size_t OFFSET_VOICE0_COUNTER = OFFSET_VOICE0 + 18;
constexpr size_t OFFSET_VOICE0_PHASE = OFFSET_VOICE0 + 138;
constexpr size_t OFFSET_FIFO = OFFSET_VOICE0 + 24 * VOICE_SIZE;

TEST_F(SPUState, DamagedStatesAreRefusedUnchanged)
{
  MakeBusy();
  const std::vector<u8> good = Save();
  // Guards the hand-written offsets: 5159 bytes before the FIFO, its 4-byte count, two queued
  // halfwords and sound RAM. If the layout moved, the rows below would damage other fields than
  // they name.
  ASSERT_EQ(good.size(), OFFSET_FIFO + 4 + 2 * 2 + SPU::RAM_SIZE) << "layout offsets";

  struct Row
  {
    const char* what;
    size_t offset;
    u32 value;
    u32 size;
  };
  // Mostly the first value past a limit: the carry must stay below 768, a block has samples 0 to
  // 27, and the FIFO holds 32 halfwords.
  const Row rows[] = {
    {"carry at the sample length", OFFSET_CARRY, 768, 4},
    {"transfer address past RAM", OFFSET_TRANSFER_ADDRESS, 0x80000, 4},
    {"odd capture position", OFFSET_CAPTURE_POSITION, 0x101, 2},
    {"capture position past the buffer", OFFSET_CAPTURE_POSITION, 0x400, 2},
    {"reverb base past the area", OFFSET_REVERB_BASE, 0x40000, 4},
    {"reverb current past the area", OFFSET_REVERB_CURRENT, 0x40000, 4},
    {"reverb position 64", OFFSET_REVERB_POSITION, 64, 4},
    {"reverb position negative", OFFSET_REVERB_POSITION, 0xFFFFFFFFu, 4},
    {"sample index 28", OFFSET_VOICE0_COUNTER, 28u << 12, 4},
    {"ADSR phase 5", OFFSET_VOICE0_PHASE, 5, 1},
    {"transfer FIFO of 33", OFFSET_FIFO, 33, 4},
  };
  for (const Row& row : rows)
  {
    std::vector<u8> damaged = good;
    std::memcpy(&damaged[row.offset], &row.value, row.size);
    EXPECT_FALSE(Load(damaged)) << row.what;
    // The busy state must survive each refusal, so a load has to check everything before it
    // changes anything. This also lets the next row start from the same state.
    EXPECT_EQ(Save(), good) << row.what << ": nothing changed";
  }

  // Byte 3000 falls inside voice 8, after many fields have already been read successfully.
  std::vector<u8> truncated(good.begin(), good.begin() + 3000);
  EXPECT_FALSE(Load(truncated));
  EXPECT_EQ(Save(), good);
}

// Clock domains the SPU derives from CPU clock ratios load; ones no ratio gives are refused, among them
// one with billions of samples per cycle, which would make the next frame mix for minutes.
TEST_F(SPUState, ClockDomainsOfRatiosLoadOthersAreRefused)
{
  // 1/768 is the lower limit: 768 * 1 / 768 gives exactly one tick per sample.
  for (const MachineClock::Ratio ratio : {MachineClock::Ratio{3, 2}, MachineClock::Ratio{3, 4},
                                          MachineClock::Ratio{881, 588}, MachineClock::Ratio{1, 768}})
  {
    SCOPED_TRACE(testing::Message() << ratio.numerator << "/" << ratio.denominator);
    MachineClock::SetEffectiveRatio(ratio);
    // The SPU must take over the new ratio before the save, or the section would still hold the
    // old clock domain.
    SPU::UpdateCPUClockRatio();
    MakeBusy();
    const std::vector<u8> saved = Save();
    SPU::Reset();
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(Save(), saved);
  }

  MachineClock::SetEffectiveRatio({1, 1});
  SPU::UpdateCPUClockRatio();
  const std::vector<u8> good = Save();
  struct Domain
  {
    const char* what;
    s32 ticks_per_sample;
    u32 numerator;
    u8 rational;
    u32 denominator;
  };
  // Each row breaks the match between the fields. For 3/4 the ticks should be 2304 / 4 = 576, not
  // 768. In the fourth row 512 * 0xF9000000 / 768 is about 2.7 billion samples.
  const Domain refused[] = {
    {"1/1 with 767 ticks per sample", 767, 768, 0, 1},
    {"3/4 with the ticks per sample of 1/1", 768, 3 * 768, 1, 4},
    {"1/769: over one sample per cycle", 1, 768, 1, 769},
    {"2.7 billion samples in 512 cycles", 768, 768, 1, 0xF9000000u},
    {"the same, its ticks per sample rounded up", 1, 768, 1, 0xF9000000u},
  };
  for (const Domain& domain : refused)
  {
    std::vector<u8> damaged = good;
    // The domain follows the 4-byte carry at packed offsets 4, 8, 12 and 13. The last is
    // unaligned, hence memcpy.
    std::memcpy(&damaged[4], &domain.ticks_per_sample, 4);
    std::memcpy(&damaged[8], &domain.numerator, 4);
    damaged[12] = domain.rational;
    std::memcpy(&damaged[13], &domain.denominator, 4);
    EXPECT_FALSE(Load(damaged)) << domain.what;
    EXPECT_EQ(Save(), good) << domain.what << ": nothing changed";
  }
}

// Writes a section the way older versions laid it out.
class LegacyWriter
{
public:
  explicit LegacyWriter(u32 version) : m_version(version) {}

  // Appends the raw bytes without padding. Callers name the type explicitly because it alone fixes
  // the field's width.
  template<typename T>
  void Put(T value)
  {
    const size_t at = m_bytes.size();
    m_bytes.resize(at + sizeof(T));
    std::memcpy(&m_bytes[at], &value, sizeof(T));
  }

  void Zeros(size_t count) { m_bytes.resize(m_bytes.size() + count); }

  // The 12-byte sweep or 8-byte envelope before version 70, the current records after.
  void Sweep(u8 rate, s16 level, bool active)
  {
    // From version 70 a sweep takes 16 bytes and the active flag follows the level; before that it
    // takes 12 and the flag comes first.
    if (m_version >= 70)
    {
      Envelope(rate);
      Put<s16>(level);
      Put<u8>(active);
      Put<u8>(0);
      return;
    }
    Put<s32>(0);
    Put<u8>(rate);
    Put<u8>(0);
    Put<u8>(0);
    Put<u8>(0);
    Put<u8>(active);
    Put<u8>(0);
    Put<s16>(level);
  }

  void Envelope(u8 rate)
  {
    Put<s32>(0);
    // These two halfwords account for the growth from 8 to 12 bytes.
    if (m_version >= 70)
    {
      Put<u16>(0);
      Put<s16>(0);
    }
    Put<u8>(rate);
    Put<u8>(0);
    Put<u8>(0);
    Put<u8>(0);
  }

  std::vector<u8> Build(u8 rate)
  {
    Put<u32>(0); // carry
    if (m_version >= 72)
    {
      Put<s32>(768);
      Put<u32>(768);
      Put<u8>(0);
      Put<u32>(1);
    }
    Put<u16>(0xC000); // control
    Zeros(2 + 2 + 4 + 2 + 2 + 2);
    Put<u16>(0x3FFF);
    Put<u16>(0x3FFF);
    Sweep(0, 0x7FFE, false);
    Sweep(0, 0x7FFE, false);
    Zeros(4 * 2);
    // Eight 4-byte fields, less the last two, which are written separately because the noise level
    // starts at 1.
    Zeros(8 * 4 - 8);
    Put<u32>(1); // noise level
    Put<u32>(0);
    Zeros(4 + 4 + 2 + 2 + 2 + 32 * 2);
    Zeros((2 * 2 * 128 + 2 * 2 * 64) * 2);
    Put<s32>(0);
    for (u32 v = 0; v < SPU::NUM_VOICES; v++)
    {
      Put<u16>(0x400); // current address
      const u16 regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0x400, 0x000F, 0x1FC0, 0x7000, 0x400};
      for (u16 reg : regs)
        Put<u16>(reg);
      Put<u32>(0);
      Put<u8>(0);
      if (m_version >= 47)
        Put<u8>(0);
      Zeros(31 * 2 + 2 * 2);
      Put<s32>(0);
      // The left and right levels differ so that a swapped read would be noticed.
      Sweep(rate, 0x1234, false);
      Sweep(0, 0x2345, false);
      Envelope(rate);
      Put<u8>(v == 0 ? 3 : 0); // voice 0 in sustain
      Put<s16>(0);
      Put<u8>(0);
      Put<u8>(0);
    }
    Put<u32>(0); // FIFO
    Zeros(SPU::RAM_SIZE);
    return m_bytes;
  }

private:
  u32 m_version;
  std::vector<u8> m_bytes;
};

TEST_F(SPUState, LegacyVersionsLoad)
{
  // Each version sits just below a layout change: 69 before the new envelope records, 46 before
  // the extra voice byte, 71 before the stored clock domain.
  for (u32 version : {69u, 46u, 71u})
  {
    SCOPED_TRACE(version);
    SPU::Reset();
    const std::vector<u8> state = LegacyWriter(version).Build(0x7F);
    u64 consumed = 0;
    ASSERT_TRUE(Load(state, version, &consumed));
    // Reading exactly the whole section shows that no field was taken with the wrong width, which
    // would shift all that follow.
    EXPECT_EQ(consumed, state.size());
    EXPECT_EQ(Read(0x202), 0x1234) << "left level";
    EXPECT_EQ(Read(0x200), 0x2345) << "right level";
    EXPECT_EQ(static_cast<s16>(Read(0x1B8)), 0x7FFE);
    EXPECT_EQ(SPU::GetVoicePhase(0), SPU::ADSRPhase::Sustain);
    Frames(16);
    EXPECT_EQ(Read(0x202), 0x1234) << "plays on with the same levels";
    EXPECT_EQ(SPU::GetVoiceADSRVolume(0), 0x7000) << "sustain rate 0x7F holds";
  }

  // A version-71 state takes its clock domain from the running machine.
  MachineClock::SetEffectiveRatio({881, 588});
  // UpdateCPUClockRatio isn't called here, so the load itself must fetch the ratio: 768 * 881 /
  // 588 is 1150.7, rounded up to 1151.
  ASSERT_TRUE(Load(LegacyWriter(71).Build(0x10), 71));
  EXPECT_EQ(SPU::GetClockDomain().cpu_ticks_per_sample, 1151);
  EXPECT_TRUE(SPU::GetClockDomain().rational);
}

TEST_F(SPUState, LegacyRateAbove7FIsRefused)
{
  MakeBusy();
  const std::vector<u8> good = Save();
  // 0x7F loads in the test above, so 0x80 below is the first rate out of range and 0xFF the last.
  EXPECT_FALSE(Load(LegacyWriter(69).Build(0xFF), 69));
  EXPECT_EQ(Save(), good);
  EXPECT_FALSE(Load(LegacyWriter(69).Build(0x80), 69));
  EXPECT_FALSE(Load(Save(), 41)) << "versions before 42";
}

} // namespace
