/*
 * Checks the sound chip's synthesis sample by sample against expected values that are mostly
 * recomputed here from formulas and rate tables. A test resets or initialises a chip, programs
 * slots through the register ports, keys them on with register 0, then steps one output sample at
 * a time and compares outputs, envelope levels, phases or routing. SetupLone puts a single slot in
 * sync mode 3 so it can be studied by itself, while the layout table drives the grouped-operator
 * tests. Two fixtures own the chip: one for FM, with a zeroed ROM, and one for PCM, which loads
 * sample data on each start. The last test saves a chip in mid-play and requires a restored copy
 * to continue identically.
 */
#include "ymf271_support.h"

#include <algorithm>
#include <string>

using namespace YMF271Test;

namespace {

// Row is rate & 3, column the step number modulo 8. The rows hold 4, 5, 6 and 7 ones, so each row
// raises the average speed by an eighth of a unit per step.
constexpr u8 RATE_PATTERNS_4[4][8] = {
  {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
// Rows are rates 48 to 63, one entry per envelope clock. The last four rows are equal, so rates 60
// to 63 all move 8 units per clock.
constexpr u8 RATE_PATTERNS_HIGH[16][8] = {
  {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2},
  {2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 4, 2, 2, 2, 4}, {2, 4, 2, 4, 2, 4, 2, 4}, {2, 4, 4, 4, 2, 4, 4, 4},
  {4, 4, 4, 4, 4, 4, 4, 4}, {4, 4, 4, 8, 4, 4, 4, 8}, {4, 8, 4, 8, 4, 8, 4, 8}, {4, 8, 8, 8, 4, 8, 8, 8},
  {8, 8, 8, 8, 8, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8}};

// Envelope increment for a rate at envelope counter n.
u32 Increment(u32 rate, u64 n)
{
  // This test must come before the shift is computed: 11 - (rate >> 2) is unsigned and would wrap
  // from rate 48 upwards.
  if (rate >= 48)
    return RATE_PATTERNS_HIGH[rate - 48][n & 7];
  if (rate < 2)
    return 0;
  // Slower rates step only when n is a multiple of 1 << shift. Rate 25 gives shift 5: one step
  // every 32 clocks using row 1, so 5 units per 256 clocks. Rate 47 gives shift 0 and steps on
  // every clock.
  const u32 shift = 11 - (rate >> 2);
  if (n % (u64{1} << shift) != 0)
    return 0;
  // Rates 2 and 3 use row 0 rather than the row their low bits would choose.
  return rate < 4 ? RATE_PATTERNS_4[0][(n >> shift) & 7] : RATE_PATTERNS_4[rate & 3][(n >> shift) & 7];
}

// Register values for one slot, with defaults for a full-level sine. Tests override members with
// designated initialisers, which must follow declaration order, so moving reg8 below reg6 would
// stop the decay test compiling.
struct Voice
{
  u8 waveform = 0;
  u8 tl = 0;
  u8 fnum_high = 0x08; // block 0, F-number 0x8xx: FM keycode 1
  u8 fnum_low = 0x00;
  u8 mul_detune = 0x01;
  u8 reg5 = 0x9F; // attack 31, key scale 4: keycode 1 gives rks 1, so key-on lands at full level
  u8 reg8 = 0x00; // release rate, decay 1 level
  u8 reg6 = 0x00;
  u8 levels = 0x00;
};

// Programs slot s alone through its own bank (sync mode 3 for its group).
void SetupLone(YMF271& chip, u32 slot, const Voice& v)
{
  // The sync mode belongs to the whole group, slot % 12, so the three other slots of that group
  // also leave any grouping.
  SetSync(chip, slot % 12, 3);
  WriteSlot(chip, slot, 11, v.waveform);
  WriteSlot(chip, slot, 4, v.tl);
  WriteSlot(chip, slot, 3, v.mul_detune);
  WriteSlot(chip, slot, 5, v.reg5);
  WriteSlot(chip, slot, 6, v.reg6);
  WriteSlot(chip, slot, 8, v.reg8);
  WriteSlot(chip, slot, 13, v.levels);
  // Register 10 is written before register 9, as in the other pitch writes of these tests. Key-on
  // is left to the caller, so further registers can be set before the slot starts.
  WriteSlot(chip, slot, 10, v.fnum_high);
  WriteSlot(chip, slot, 9, v.fnum_low);
}

class YMF271Synth : public ::testing::Test
{
protected:
  void SetUp() override { chip.Initialize(std::vector<u8>(0x1000, 0), CLOCK); }

  // Steps the chip and keeps the left output of each sample. The right output is not recorded;
  // afterwards the chip still reports the last sample for both sides.
  std::vector<s32> Run(u32 samples)
  {
    std::vector<s32> left;
    for (u32 i = 0; i < samples; i++)
    {
      Sample(chip);
      left.push_back(chip.GetLeftOutput());
    }
    return left;
  }

  YMF271 chip;
};

TEST_F(YMF271Synth, LoneSinePeakHalvesEverySixtyFourUnitsOfAttenuation)
{
  struct Case
  {
    u8 tl;
    s32 peak;
  };
  // Peak 8168 is the first exponent entry, 2042, times 4. Total level 40 is 320 attenuation units,
  // or five halvings: 8168 >> 5 = 255. The minimum must be -255, which shows that the sign is
  // applied after the shift, since -8168 >> 5 would be -256.
  for (const Case& c : {Case{0, 8168}, Case{8, 4084}, Case{16, 2042}, Case{24, 1021}, Case{40, 255}, Case{127, 0}})
  {
    chip.Reset();
    // F = 0x100, block 0: an eighth of a table step per sample, so every entry is visited.
    SetupLone(chip, 7, {.tl = c.tl, .fnum_high = 0x01});
    WriteSlot(chip, 7, 0, 0x01);
    // One turn takes 1024 * 8 = 8192 samples, so 8200 covers both the positive and the negative
    // peak.
    const std::vector<s32> out = Run(8200);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), c.peak) << +c.tl;
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -c.peak) << +c.tl;
    EXPECT_EQ(chip.GetRightOutput(), chip.GetLeftOutput());
  }
}

TEST_F(YMF271Synth, WaveformsOverOneTurn)
{
  // F-number 0x800 at block 0 advances the table index x by exactly one per sample.
  auto level = [](u32 l) { return l > 0xFFF ? 0 : static_cast<s32>((ExponentFormula(l & 0xFF) * 4) >> (l >> 8)); };
  for (u8 wave = 0; wave <= 5; wave++)
  {
    chip.Reset();
    SetupLone(chip, 10, {.waveform = wave});
    WriteSlot(chip, 10, 0, 0x01);
    // The first sample after key-on is x = 0: output is taken before the phase advances, and x
    // runs through one full turn.
    for (u32 x = 0; x < 1024; x++)
    {
      // Only a quarter wave is tabulated, so odd quarters read it backwards: x = 0x100 gives q =
      // 0xFF, the peak, and x = 0x1FF gives 0.
      u32 q = x & 0xFF;
      if (x & 0x100)
        q ^= 0xFF;
      const bool upper = (x & 0x200) != 0;
      s32 expected = 0;
      switch (wave)
      {
        case 0:
        case 1:
          // Waveform 1 doubles the logarithm, which squares the sine's magnitude while the sign
          // still follows the half turn.
          expected = level(LogSineFormula(q) * (wave + 1)) * (upper ? -1 : 1);
          break;
        case 2:
          expected = level(LogSineFormula(q));
          break;
        case 3:
          expected = upper ? 0 : level(LogSineFormula(q));
          break;
        default:
        {
          // Waveforms 4 and 5 run at double speed in the first half turn and are silent in the
          // second. The mirror bit therefore drops to 0x80: x = 0x80 gives q2 = 0xFF. Waveform 4
          // negates the second quarter, waveform 5 keeps it positive.
          u32 q2 = (2 * x) & 0xFF;
          if (x & 0x80)
            q2 ^= 0xFF;
          expected = upper ? 0 : level(LogSineFormula(q2)) * ((wave == 4 && (x & 0x100)) ? -1 : 1);
          break;
        }
      }
      Sample(chip);
      ASSERT_EQ(chip.GetLeftOutput(), expected) << "waveform " << +wave << " x " << x;
    }
  }

  // Waveform 6 is a level set by the phase input: here its own feedback at level 7.
  chip.Reset();
  SetupLone(chip, 10, {.waveform = 0x76});
  WriteSlot(chip, 10, 0, 0x01);
  s64 h1 = 0, h2 = 0;
  for (u32 i = 0; i < 8; i++)
  {
    // Feedback is the sum of the last two outputs, scaled down. The first sample has no history
    // and gives 8168; the next has mod = 1021, masked to 509, and gives 2042 * 40768 >> 11 =
    // 40648.
    const s64 mod = (h1 + h2) >> 3;
    const s32 expected = static_cast<s32>((s64{2042} * (8192 + 64 * (mod & 0x1FF))) >> 11);
    Sample(chip);
    ASSERT_EQ(chip.GetLeftOutput(), expected) << i;
    // The older value must be moved before h1 is overwritten, or both history terms would hold the
    // newest output.
    h2 = h1;
    h1 = expected;
  }
}

TEST_F(YMF271Synth, ZeroCrossingsFollowThePhaseAdvance)
{
  struct Case
  {
    u32 fnum;
    s32 block;
    u32 multiple;
  };
  const Case cases[] = {{0x400, 2, 1}, {0x200, 4, 1}, {0x300, 5, 3}, {0x7FF, -2, 0}, {0x100, 7, 2}, {0xFFF, 0, 15}};
  for (const Case& c : cases)
  {
    chip.Reset();
    // The block is a signed nibble: -2 is stored as 14, so F-number 0x7FF gives the high byte
    // 0xE7.
    const u8 high = static_cast<u8>(((c.block & 15) << 4) | (c.fnum >> 8));
    SetupLone(chip, 20, {.fnum_high = high, .fnum_low = static_cast<u8>(c.fnum), .mul_detune = static_cast<u8>(c.multiple),
                         .reg5 = 0xFF});
    WriteSlot(chip, 20, 0, 0x01);
    // A turn is 2^32 phase units. F-number 0x400 at block 2 advances 0x400 << 13 = 8388608 per
    // sample, about 86.1 Hz. Multiple 0 means one half, not zero.
    const u64 base = (u64{128} * c.fnum << (11 + c.block)) >> 7;
    const u64 inc = c.multiple ? base * c.multiple : base / 2;
    const double hz = static_cast<double>(inc & 0xFFFFFFFF) * SAMPLE_RATE / 4294967296.0;

    const std::vector<s32> out = Run(SAMPLE_RATE);
    // Counting negative to non-negative steps over one second gives the number of completed turns.
    // The unfinished last turn explains the tolerance of one.
    u32 rising = 0;
    for (size_t i = 1; i < out.size(); i++)
      rising += (out[i - 1] < 0 && out[i] >= 0);
    EXPECT_NEAR(rising, hz, 1.0) << std::hex << c.fnum << " block " << std::dec << c.block;
  }
}

TEST_F(YMF271Synth, AttackFromSilenceTakesTenEnvelopeClocksOnEvenSamples)
{
  // Attack 31 with key scale 0 is rate 62: no jump at key-on, and the level halves per clock.
  SetupLone(chip, 0, {.reg5 = 0x1F});
  WriteSlot(chip, 0, 0, 0x01);
  EXPECT_EQ(chip.GetSlot(0).env_level, 0x3FF);
  // Each clock halves the level and rounds down, 1023 to 511 to 255, and so reaches exactly 0 on
  // the tenth clock, after 20 samples.
  const s32 levels[] = {511, 255, 127, 63, 31, 15, 7, 3, 1, 0};
  for (s32 expected : levels)
  {
    const s32 before = chip.GetSlot(0).env_level;
    Sample(chip);
    EXPECT_EQ(chip.GetSlot(0).env_level, before); // odd sample: no envelope clock
    Sample(chip);
    EXPECT_EQ(chip.GetSlot(0).env_level, expected);
  }
  // The clock that reaches level 0 also changes the state; no further clock is spent in attack.
  EXPECT_EQ(chip.GetSlot(0).env_state, YMF271::ENV_DECAY1);
  Run(2);
  EXPECT_EQ(chip.GetSlot(0).env_state, YMF271::ENV_DECAY2); // decay 1 level 0 passes straight on
}

TEST_F(YMF271Synth, DecayOneTargetsAndReleaseRateZero)
{
  struct Case
  {
    u8 reg8; // decay 1 level << 4 | release rate
    s32 level;
  };
  // The target is 32 units per level step, so 0xE gives 448, but level 15 is special and gives 992
  // instead of 480.
  for (const Case& c : {Case{0xF0, 992}, Case{0xE0, 448}, Case{0x10, 32}, Case{0x00, 0}})
  {
    chip.Reset();
    SetupLone(chip, 3, {.reg8 = c.reg8, .reg6 = 0x1F});
    WriteSlot(chip, 3, 0, 0x01);
    // At 8 units per clock the farthest target, 992, takes 124 clocks or 248 samples. The rest of
    // the 600 samples checks that decay 2 holds the level; SetupLone does not write register 7, so
    // that relies on its state after Reset.
    Run(600);
    EXPECT_EQ(chip.GetSlot(3).env_level, c.level) << +c.reg8;
    EXPECT_EQ(chip.GetSlot(3).env_state, YMF271::ENV_DECAY2);
    // Release rate 0 never moves the level, and the slot stays active.
    WriteSlot(chip, 3, 0, 0x00);
    Run(3000);
    EXPECT_EQ(chip.GetSlot(3).env_level, c.level);
    EXPECT_TRUE(chip.GetSlot(3).active);
  }
}

TEST_F(YMF271Synth, ReleaseDurationsFollowTheRatePatterns)
{
  for (u8 rr : {15, 12, 11, 8, 6})
  {
    chip.Reset();
    SetupLone(chip, 9, {.reg8 = rr});
    WriteSlot(chip, 9, 0, 0x01);
    // The count starts at Reset, as the envelope counter does, because the increment patterns
    // depend on absolute clock numbers. After 101 samples the next one is even, so the release
    // begins with clock 51.
    u64 samples = 101;
    Run(static_cast<u32>(samples));
    WriteSlot(chip, 9, 0, 0x00);

    // Envelope clocks fall on even samples, with the counter at half the sample count.
    const u32 rate = std::min(1u + 4u * rr, 63u);
    s64 level = 0;
    u64 expected_end = samples;
    // Replays the release in the model. Release rate 15 is rate 61, 8 units per clock: 128 clocks
    // from clock 51 end at clock 178, which is sample 356.
    while (level < 0x3FF)
    {
      expected_end++;
      if (expected_end % 2 == 0)
        level += Increment(rate, expected_end / 2);
    }

    // The margin of ten samples keeps a slot that never ends from hanging the test; the comparison
    // below then fails instead.
    while (chip.GetSlot(9).active && samples < expected_end + 10)
    {
      Sample(chip);
      samples++;
    }
    EXPECT_EQ(samples, expected_end) << "release rate " << +rr;
    EXPECT_EQ(chip.GetSlot(9).env_state, YMF271::ENV_OFF);
    EXPECT_EQ(chip.GetLeftOutput(), 0);
  }
}

TEST_F(YMF271Synth, LfoRatesTremoloAndVibrato)
{
  // The LFO phase steps once per period: 16 - (f & 15) samples from 0xF0 up, else
  // (32 - (f & 15)) << (14 - (f >> 4)).
  struct Rate
  {
    u8 frequency;
    u32 period;
  };
  for (const Rate& r : {Rate{0xFF, 1}, Rate{0xF0, 16}, Rate{0xE5, 27}, Rate{0xC3, 116}, Rate{0xA0, 512}})
  {
    chip.Reset();
    SetupLone(chip, 1, {});
    WriteSlot(chip, 1, 1, r.frequency);
    WriteSlot(chip, 1, 2, 0x03);
    WriteSlot(chip, 1, 0, 0x01);
    // One sample short of three periods must still show phase 2, and the next sample phase 3,
    // which pins the period exactly. With frequency 0xE5 these are samples 80 and 81.
    Run(3 * r.period - 1);
    EXPECT_EQ(chip.GetSlot(1).lfo_phase, 2) << +r.frequency;
    Run(1);
    EXPECT_EQ(chip.GetSlot(1).lfo_phase, 3) << +r.frequency;
  }

  // Tremolo at LFO phase 0 (the slowest rate keeps it there): every waveform gives 127.
  for (u8 wave : {1, 2, 3})
  {
    for (u32 ams = 1; ams <= 3; ams++)
    {
      chip.Reset();
      SetupLone(chip, 1, {.fnum_high = 0x01});
      WriteSlot(chip, 1, 2, static_cast<u8>(wave | (ams << 6)));
      WriteSlot(chip, 1, 0, 0x01);
      const std::vector<s32> out = Run(8200);
      // Depths 1 to 3 turn the LFO value 127 into 63, 127 or 254 envelope units, four log units
      // each. Depth 2 gives 508: exponent entry 252 is 1032, times 4 and shifted once is 2064.
      const u32 am = ams == 1 ? 63 : ams == 2 ? 127 : 254;
      const s32 peak = static_cast<s32>((ExponentFormula((4 * am) & 0xFF) * 4) >> ((4 * am) >> 8));
      EXPECT_EQ(*std::max_element(out.begin(), out.end()), peak) << +wave << " " << ams;
    }
  }

  // Vibrato with the square LFO at phase 0 (pm = 127) moves the FM phase and the PCM step.
  constexpr s64 P[8] = {0, 2, 3, 4, 6, 12, 24, 48};
  for (u32 pms : {1u, 5u, 7u})
  {
    chip.Reset();
    SetupLone(chip, 1, {.fnum_high = 0x01});
    WriteSlot(chip, 1, 2, static_cast<u8>(2 | (pms << 3)));
    WriteSlot(chip, 1, 0, 0x01);
    Sample(chip);
    const s64 f = 0x100;
    // At depth 1 the offset is 127 * 256 * 2 >> 10 = 63, so the first phase advance is (32768 +
    // 63) * 16 = 525296 instead of 524288.
    const s64 base = 128 * f + ((127 * f * P[pms]) >> 10);
    EXPECT_EQ(chip.GetSlot(1).phase, static_cast<u64>((base << 11) >> 7)) << pms;

    chip.Reset();
    // PCM registers exist only for slots that are multiples of four, hence slot 0 here. Only the
    // phase is checked, so the zeroed ROM does not matter.
    SetupLone(chip, 0, {.waveform = 7, .reg5 = 0xFF});
    WriteSlot(chip, 0, 2, static_cast<u8>(2 | (pms << 3)));
    WriteSlot(chip, 0, 0, 0x01);
    Sample(chip);
    const s64 fp = 0x800;
    // The product loses its low 16 bits before it is added. At depth 1 the step becomes 65536 +
    // 127 = 65663.
    const s64 t = (127 * fp * P[pms] * 64) & ~s64{0xFFFF};
    EXPECT_EQ(chip.GetSlot(0).phase, static_cast<u64>((t + (fp << 23)) >> 18)) << pms;
  }
}

// Routing tables as mixed ops and, per op, the ops feeding it ("" for none).
struct Layout
{
  u8 sync;
  u32 algorithm;
  // Indexed by op - 1, one digit per source op. The order of digits matters, because the test
  // compares them in sequence with the slot's modulator list.
  std::array<const char*, 4> sources;
  const char* outputs;
  // The op whose output is fed back into op 1: 1 is self-feedback, 3 closes a loop around a longer
  // chain.
  u32 feedback_op;
};

// Covers 16 algorithms for sync mode 0, 8 for mode 2 and 4 for mode 1. For example, mode 0
// algorithm 3 has op 3 feeding op 2, and ops 1 and 2 feeding op 4, the only one heard.
const Layout LAYOUTS[] = {
  {0, 0, {"", "3", "1", "2"}, "4", 1},       {0, 1, {"", "3", "1", "2"}, "4", 3},
  {0, 2, {"", "13", "", "2"}, "4", 1},       {0, 3, {"", "3", "", "12"}, "4", 1},
  {0, 4, {"", "", "1", "23"}, "4", 1},       {0, 5, {"", "", "1", "23"}, "4", 3},
  {0, 6, {"", "", "1", "2"}, "34", 1},       {0, 7, {"", "", "1", "2"}, "34", 3},
  {0, 8, {"", "3", "", "2"}, "14", 1},       {0, 9, {"", "", "", "23"}, "14", 1},
  {0, 10, {"", "", "1", ""}, "234", 1},      {0, 11, {"", "", "1", ""}, "234", 3},
  {0, 12, {"", "1", "1", "1"}, "234", 1},    {0, 13, {"", "3", "", ""}, "124", 1},
  {0, 14, {"", "", "1", "2"}, "134", 1},     {0, 15, {"", "", "", ""}, "1234", 1},
  {2, 0, {"", "3", "1", ""}, "2", 1},        {2, 1, {"", "3", "1", ""}, "2", 3},
  {2, 2, {"", "13", "", ""}, "2", 1},        {2, 3, {"", "3", "", ""}, "12", 1},
  {2, 4, {"", "", "1", ""}, "23", 1},        {2, 5, {"", "", "1", ""}, "23", 3},
  {2, 6, {"", "", "", ""}, "123", 1},        {2, 7, {"", "", "1", ""}, "123", 1},
  // Two-operator pairs: op A = op 1, op B = op 3 (slots g and g+24); the second pair mirrors it.
  {1, 0, {"", "", "1", ""}, "3", 1},         {1, 1, {"", "", "1", ""}, "3", 3},
  {1, 2, {"", "", "", ""}, "13", 1},         {1, 3, {"", "", "1", ""}, "13", 1},
};

bool Has(const char* ops, u32 op)
{
  return std::string(ops).find(static_cast<char>('0' + op)) != std::string::npos;
}

TEST_F(YMF271Synth, GroupRoutingFollowsTheAlgorithmTables)
{
  constexpr u32 g = 4;
  for (const Layout& l : LAYOUTS)
  {
    SCOPED_TRACE(testing::Message() << "sync " << +l.sync << " algorithm " << l.algorithm);
    chip.Reset();
    SetSync(chip, g, l.sync);
    WriteSlot(chip, g, 12, static_cast<u8>(l.algorithm));
    WriteSlot(chip, g + 12, 12, static_cast<u8>(l.algorithm)); // the second pair in sync mode 1
    Sample(chip);

    for (u32 op = 1; op <= 4; op++)
    {
      const u32 slot = g + 12 * (op - 1);
      const YMF271::Slot& s = chip.GetSlot(slot);
      if (l.sync == 2 && op == 4)
      {
        // In the three-operator mode op 4 stands apart: it is heard, has no modulators and feeds
        // back into itself.
        EXPECT_TRUE(s.output_enable && s.feedback_receiver && s.mod_count == 0);
        EXPECT_EQ(s.feedback_dest, slot);
        continue;
      }
      // In sync mode 1, op 2 and op 4 are the second pair's A and B.
      const u32 table_op = (l.sync == 1 && (op == 2 || op == 4)) ? op - 1 : op;
      // First slot of the pair or group, against which table ops are resolved. In sync mode 1, op
      // 4 is slot 40 and reads table op 3, whose source "1" is slot 16, not slot 4.
      const u32 first = (l.sync == 1 && (op == 2 || op == 4)) ? g + 12 : g;
      std::vector<u32> sources;
      for (char c : std::string(l.sources[table_op - 1]))
      {
        const u32 src_op = static_cast<u32>(c - '0');
        sources.push_back((l.sync == 1 ? first + 12 * (src_op - 1) : g + 12 * (src_op - 1)));
      }
      std::vector<u32> got(s.mod_sources, s.mod_sources + s.mod_count);
      EXPECT_EQ(got, sources) << "op " << op;
      EXPECT_EQ(s.output_enable, Has(l.outputs, table_op)) << "op " << op;
      EXPECT_EQ(s.feedback_receiver, table_op == 1) << "op " << op;
      // Only the feedback op has a destination, and it is always op 1's slot of the same pair or
      // group.
      EXPECT_EQ(s.feedback_dest, l.feedback_op == table_op ? first : YMF271::NO_SLOT) << "op " << op;
    }
  }
}

TEST_F(YMF271Synth, CarriersWithSilencedModulatorsEqualALoneSlot)
{
  YMF271 lone;
  lone.Initialize({}, CLOCK);

  constexpr u32 g = 6;
  for (const Layout& l : LAYOUTS)
  {
    SCOPED_TRACE(testing::Message() << "sync " << +l.sync << " algorithm " << l.algorithm);
    chip.Reset();
    lone.Reset();
    SetupLone(lone, 0, {.fnum_high = 0x29, .fnum_low = 0x40});
    WriteSlot(lone, 0, 0, 0x01);

    SetSync(chip, g, l.sync);
    std::vector<u32> carriers;
    for (u32 op = 1; op <= 4; op++)
    {
      const u32 slot = g + 12 * (op - 1);
      const bool independent = l.sync == 2 && op == 4;
      const u32 table_op = (l.sync == 1 && (op == 2 || op == 4)) ? op - 1 : op;
      const bool carrier = independent || Has(l.outputs, table_op);
      // A carrier fed by another audible op cannot match a lone slot. In mode 0 algorithm 14, op 3
      // hears op 1, which is also a carrier, and is left out, while op 4 hears only the silenced
      // op 2 and is kept.
      bool clean = true;
      if (!independent)
      {
        for (char c : std::string(l.sources[table_op - 1]))
          clean &= !Has(l.outputs, static_cast<u32>(c - '0'));
      }
      if (carrier && clean)
        carriers.push_back(slot);
      WriteSlot(chip, slot, 11, 0x00);
      // Total level 127 brings even the sine's peak to 0, so a modulator set to it adds nothing to
      // the carrier's phase.
      WriteSlot(chip, slot, 4, carrier ? 0 : 127);
      WriteSlot(chip, slot, 3, 0x01);
      WriteSlot(chip, slot, 5, 0x9F);
      WriteSlot(chip, slot, 12, static_cast<u8>(l.algorithm));
      WriteSlot(chip, slot, 13, 0x00);
      WriteSlot(chip, slot, 10, 0x29);
      WriteSlot(chip, slot, 9, 0x40);
      // No sample runs until all four operators are keyed on, so they start in step with the lone
      // slot.
      WriteSlot(chip, slot, 0, 0x01);
    }
    ASSERT_FALSE(carriers.empty());
    for (u32 i = 0; i < 300; i++)
    {
      Sample(chip);
      Sample(lone);
      s64 mixed = 0;
      // Sums the audible slots over the whole chip, so an op mixed in wrongly, or left out, shows
      // as a difference from the left output.
      for (u32 s = 0; s < 48; s++)
        mixed += chip.GetSlot(s).output_enable ? chip.GetSlot(s).output : 0;
      ASSERT_EQ(chip.GetLeftOutput(), mixed) << i;
      for (u32 slot : carriers)
        ASSERT_EQ(chip.GetSlot(slot).output, lone.GetLeftOutput()) << "slot " << slot << " sample " << i;
    }
    if (l.sync == 0 && l.algorithm == 15)
    {
      EXPECT_EQ(chip.GetLeftOutput(), 4 * lone.GetLeftOutput());
    }
  }
}

TEST_F(YMF271Synth, HigherSlotModulatesOneSampleLate)
{
  // Algorithm 0: op2 (slot g+12) hears op3 (slot g+24), evaluated after it in the same sample.
  constexpr u32 g = 2;
  YMF271 twin;
  twin.Initialize({}, CLOCK);
  // Both chips get identical writes, so any later difference can come only from the extra key-on.
  // Algorithm and pitch go through bank 0 alone and count on the sync fan-out; the other settings
  // are written per bank.
  for (YMF271* c : {&chip, &twin})
  {
    SetSync(*c, g, 0);
    WriteFm(*c, 0, g, 12, 0x00);
    WriteFm(*c, 0, g, 10, 0x18);
    WriteFm(*c, 0, g, 9, 0x00);
    for (u32 bank = 0; bank < 4; bank++)
    {
      WriteFm(*c, bank, g, 5, 0x9F);
      WriteFm(*c, bank, g, 3, 0x01);
      WriteFm(*c, bank, g, 4, 0);
    }
    WriteFm(*c, 1, g, 0, 0x01); // op2 alone
  }
  for (u32 i = 0; i < 50; i++)
  {
    Sample(chip);
    Sample(twin);
  }
  WriteFm(chip, 2, g, 0, 0x01); // op3 keyed on in one chip only
  Sample(chip);
  Sample(twin);
  // Op 2 has already been computed when op 3 sounds for the first time, so it still equals the
  // twin. It hears op 3 on the following sample, and evaluating slots in another order would break
  // this check.
  EXPECT_EQ(chip.GetSlot(g + 12).output, twin.GetSlot(g + 12).output);
  EXPECT_NE(chip.GetSlot(g + 24).output, 0);
  Sample(chip);
  Sample(twin);
  EXPECT_NE(chip.GetSlot(g + 12).output, twin.GetSlot(g + 12).output);
}

class YMF271Pcm : public ::testing::Test
{
protected:
  // Slot 0 plays ROM bytes at one source sample per output sample (F-number 0x800, block 0).
  void Start(std::vector<u8> rom, u32 start, u32 end, u32 loop, u8 reg9, u8 reg11 = 0x07, u8 levels = 0x00)
  {
    // Initialises the chip again on each call, so a test can start several times with different
    // data and no carried-over state.
    chip.Initialize(std::move(rom), CLOCK);
    SetupLone(chip, 0, {.waveform = reg11, .reg5 = 0xFF, .levels = levels});
    SetPcmAddresses(chip, 0, start, end, loop);
    WritePcm(chip, 0, 9, reg9);
    WriteSlot(chip, 0, 10, 0x08);
    WriteSlot(chip, 0, 9, 0x00);
    // 0x10000 is one source sample in 16.16 fixed point. A failed assertion leaves Start only,
    // before key-on, and the calling test goes on.
    ASSERT_EQ(chip.GetSlot(0).step, 0x10000u);
    WriteSlot(chip, 0, 0, 0x01);
  }

  // Applies the full-level gain 2042 / 2048, then drops two bits. The shifts round down, so byte
  // 0x01 (256) gives 63 but byte 0xFF (-256) gives -64.
  static s32 Out(s32 v) { return ((v * 2042) >> 11) >> 2; }

  YMF271 chip;
};

TEST_F(YMF271Pcm, EightBitSamplesLoopAndReportTheEndOncePerKeyOn)
{
  std::vector<u8> rom(0x20, 0);
  const u8 bytes[] = {0x10, 0x7F, 0x80, 0xFF, 0x01, 0xC3, 0x40, 0x22};
  std::copy(std::begin(bytes), std::end(bytes), rom.begin() + 0x10);
  auto s = [&](u32 n) { return static_cast<s32>(static_cast<s8>(bytes[n])) * 256; };

  Start(rom, 0x10, 6, 2, 0x00);
  // End and loop count samples from the start address, and the end is exclusive: samples 0 to 5
  // play, then play resumes at 2.
  const u32 order[] = {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3};
  for (u32 i = 0; i < std::size(order); i++)
  {
    Sample(chip);
    ASSERT_EQ(chip.GetLeftOutput(), Out(s(order[i]))) << i;
    // By the first looped sample the end flag of slot 0 is set, and reading the port clears it, so
    // the second read returns 0.
    if (i == 6)
    {
      EXPECT_EQ(chip.ReadPort(0), 0x08);
      EXPECT_EQ(chip.ReadPort(0), 0x00);
    }
  }
  EXPECT_EQ(chip.ReadPort(0), 0x00); // later wraps do not report again
  // A new key-on arms the end report again.
  WriteSlot(chip, 0, 0, 0x01);
  for (u32 i = 0; i < 7; i++)
    Sample(chip);
  EXPECT_EQ(chip.ReadPort(0), 0x08);

  // A loop point at or past the end jumps straight there on every wrap.
  Start(rom, 0x10, 4, 6, 0x00);
  // With end 4 and loop 6, play lands on sample 6, which is already past the end, so it wraps to 6
  // again each time.
  const u32 past[] = {0, 1, 2, 3, 6, 6, 6};
  for (u32 i = 0; i < std::size(past); i++)
  {
    Sample(chip);
    ASSERT_EQ(chip.GetLeftOutput(), Out(s(past[i]))) << i;
  }
}

TEST_F(YMF271Pcm, TwelveBitSamplesUnpackFromThreeByteGroups)
{
  const std::vector<u8> bytes = {0x12, 0xA5, 0x34, 0x80, 0x0F, 0x7F, 0xFE, 0xDC, 0x01};
  std::vector<u8> rom(0x40, 0);
  std::copy(bytes.begin(), bytes.end(), rom.begin() + 3);
  Start(rom, 3, 6, 0, 0x04);
  for (u32 n = 0; n < 6; n++)
  {
    // Three bytes hold two samples and share the middle byte: its low nibble completes the even
    // sample, its high nibble the odd one. The bytes 0x12 0xA5 0x34 give 0x1250 and 0x34A0.
    const u32 a = (n / 2) * 3;
    const u32 raw = (n % 2 == 0) ? (bytes[a] << 8) | ((bytes[a + 1] & 0x0F) << 4)
                                 : (bytes[a + 2] << 8) | (bytes[a + 1] & 0xF0);
    Sample(chip);
    EXPECT_EQ(chip.GetLeftOutput(), Out(static_cast<s16>(static_cast<u16>(raw)))) << n;
  }
}

TEST_F(YMF271Pcm, AccumulateSaturates)
{
  for (u8 byte : {0x7F, 0x80})
  {
    Start(std::vector<u8>(0x100, byte), 0, 0x80, 0, 0x00, 0x87);
    const s32 step = Out(static_cast<s8>(byte) * 256);
    s32 expected = 0;
    for (u32 i = 0; i < 20; i++)
    {
      // The running sum is clamped on each sample. Byte 0x7F adds 8104, so the second sample would
      // be 16208 and stays at 8191; byte 0x80 adds -8168 and stops at -8192.
      expected = std::clamp(expected + step, -8192, 8191);
      Sample(chip);
      ASSERT_EQ(chip.GetLeftOutput(), expected) << i;
    }
    EXPECT_EQ(expected, byte == 0x7F ? 8191 : -8192);
  }
}

TEST_F(YMF271Pcm, OutputLevelsStepByThreeDecibels)
{
  const s32 o = Out(0x7F * 256);
  struct Case
  {
    u8 level;
    s32 expected;
  };
  // Two level steps halve the output and an odd level first takes three quarters. With o = 8104,
  // levels 1, 2 and 3 give 6078, 4052 and 3039; from 13 up the output is silent.
  const Case cases[] = {{0, o}, {1, (3 * o) >> 2}, {2, o >> 1}, {3, ((3 * o) >> 2) >> 1}, {12, o >> 6},
                        {13, 0}, {14, 0}, {15, 0}};
  for (const Case& c : cases)
  {
    // Left is the high nibble and right the low one. Giving them opposite levels shows a swap of
    // the two sides.
    Start(std::vector<u8>(0x100, 0x7F), 0, 0x80, 0, 0x00, 0x07, static_cast<u8>(c.level << 4 | (15 - c.level)));
    Sample(chip);
    EXPECT_EQ(chip.GetLeftOutput(), c.expected) << +c.level;
    const s32 right_level = 15 - c.level;
    const s32 right = right_level >= 13 ? 0 : (((right_level & 1) ? (3 * o) >> 2 : o) >> (right_level >> 1));
    EXPECT_EQ(chip.GetRightOutput(), right) << +c.level;
  }
}

TEST(YMF271State, RoundTripInMidPlayContinuesIdentically)
{
  std::vector<u8> rom(0x4000);
  for (u32 i = 0; i < rom.size(); i++)
    rom[i] = static_cast<u8>(i * 37 + (i >> 5));
  YMF271 chip;
  chip.Initialize(rom, CLOCK);

  // Four 4-op groups with LFO and feedback, one 2-op group, PCM on group 8 (sync 3).
  for (u32 g = 0; g < 5; g++)
  {
    SetSync(chip, g, g == 4 ? 1 : 0);
    WriteFm(chip, 0, g, 12, static_cast<u8>(g * 3));
    WriteFm(chip, 0, g, 10, static_cast<u8>(0x30 + g));
    WriteFm(chip, 0, g, 9, static_cast<u8>(0x40 * g));
    for (u32 bank = 0; bank < 4; bank++)
    {
      WriteFm(chip, bank, g, 1, static_cast<u8>(0xC0 + 5 * bank + g));
      WriteFm(chip, bank, g, 2, static_cast<u8>(0xC9 + bank));
      WriteFm(chip, bank, g, 3, static_cast<u8>(0x11 * (bank + 1)));
      WriteFm(chip, bank, g, 4, static_cast<u8>(10 * bank));
      WriteFm(chip, bank, g, 5, static_cast<u8>(0x1C + bank));
      WriteFm(chip, bank, g, 6, 0x0C);
      WriteFm(chip, bank, g, 7, 0x05);
      WriteFm(chip, bank, g, 8, 0x57);
      WriteFm(chip, bank, g, 11, static_cast<u8>((bank * 0x20 + g) & 0x77));
    }
    WriteFm(chip, 0, g, 13, 0x13);
    WriteFm(chip, 0, g, 0, 0x01);
  }
  SetSync(chip, 8, 3);
  // Slot 32 is group 8 in bank 2. It is also a multiple of four, as the PCM address registers
  // require.
  WriteSlot(chip, 32, 11, 0x07);
  WriteSlot(chip, 32, 4, 0x05);
  WriteSlot(chip, 32, 5, 0x1F);
  WriteSlot(chip, 32, 2, 0x0A);
  WriteSlot(chip, 32, 1, 0xE5);
  WriteSlot(chip, 32, 13, 0x00);
  SetPcmAddresses(chip, 32, 0x100, 0x900, 0x300);
  WritePcm(chip, 32, 9, 0x05);
  WriteSlot(chip, 32, 10, 0x23);
  WriteSlot(chip, 32, 9, 0x45);
  WriteSlot(chip, 32, 0, 0x01);

  for (u32 i = 0; i < 3000; i++)
    Sample(chip);
  // 777 cycles at 12 MHz are about 2.86 samples, so the state is saved with a partial sample
  // pending.
  chip.Update(777, 12000000);
  const std::vector<u8> state = Save(chip);

  YMF271 restored;
  // The ROM has to be supplied again before loading: the 4580-byte state is smaller than the
  // 16384-byte ROM and does not contain it.
  restored.Initialize(rom, CLOCK);
  ASSERT_TRUE(Load(restored, state));
  bool sounding = false;
  for (u32 i = 0; i < 4000; i++)
  {
    // 271 cycles are just under one sample, so now and then an update yields none. Losing the
    // saved fraction would shift those gaps and make the outputs differ.
    chip.Update(271, 12000000);
    restored.Update(271, 12000000);
    ASSERT_EQ(restored.GetLeftOutput(), chip.GetLeftOutput()) << i;
    ASSERT_EQ(restored.GetRightOutput(), chip.GetRightOutput()) << i;
    sounding |= chip.GetLeftOutput() != 0;
  }
  // Two silent chips would also compare equal, so some output must have been heard. The final
  // comparison of states catches differences that never reached the output.
  EXPECT_TRUE(sounding);
  EXPECT_EQ(Save(restored), Save(chip));
}

} // namespace
