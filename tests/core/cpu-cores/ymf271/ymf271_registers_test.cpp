/*
 * Drives the chip through its ports and checks what the writes leave behind: pitch values, the
 * slots a write reaches, envelope starts, timer flags, ROM reads, warnings and saved states.
 * Table-driven tests of register effects reset the chip before each row, so no row inherits
 * values. Results come from slot fields, the status and read ports, or saved states compared byte
 * by byte. Update moves time on in board cycles, with CLOCK as the board rate where one cycle
 * should equal one chip clock.
 */
#include "ymf271_support.h"

#include "common/log.h"
#include "support/log_recorder.h"

#include <random>
#include <set>

using namespace YMF271Test;

namespace {

class YMF271Registers : public ::testing::Test
{
protected:
  void SetUp() override { chip.Initialize(std::vector<u8>(0x100, 0x5A), CLOCK); }
  YMF271 chip;
};

TEST(YMF271Tables, LogSineAndExponentFollowTheirFormulas)
{
  YMF271 chip;
  chip.Initialize({}, CLOCK);
  EXPECT_EQ(chip.GetSampleRate(), 44100u);
  for (u32 i = 0; i < 256; i++)
  {
    EXPECT_EQ(chip.GetLogSine(i), LogSineFormula(i)) << i;
    EXPECT_EQ(chip.GetExponent(i), ExponentFormula(i)) << i;
  }
  // Fixed numbers back up the formula helpers, so an error shared by helper and chip would still
  // show. Both tables fall with the index: log-sine from 2137 to 0, exponent from 2042 to 1024.
  EXPECT_EQ(chip.GetLogSine(0), 2137);
  EXPECT_EQ(chip.GetLogSine(1), 1731);
  EXPECT_EQ(chip.GetLogSine(2), 1543);
  EXPECT_EQ(chip.GetLogSine(3), 1419);
  EXPECT_EQ(chip.GetLogSine(255), 0);
  EXPECT_EQ(chip.GetExponent(0), 2042);
  EXPECT_EQ(chip.GetExponent(1), 2037);
  EXPECT_EQ(chip.GetExponent(255), 1024);
}

TEST_F(YMF271Registers, KeycodeAndStepRows)
{
  struct Row
  {
    const char* name;
    u32 slot;
    u8 waveform, fnum_high, fnum_low, mul_detune, pcm_reg9;
    // Note plus 4 x block, so F 0x800 (note 1) in block 3 gives 13. A negative block counts as 0
    // in the FM form, while the PCM form adds source note and source block and keeps 5 bits: 3 + 3
    // + 28 + 28 = 62 becomes 30.
    u8 keycode;
    // F with bit 11 set, shifted by 5 + block: block 3 shifts left by 8, block -8 right by 3, and
    // F 0x780 counts as 0xF80. Detune then adds or subtracts units of 64, multiple 0 halves, and
    // FS shifts the PCM result right. A result below zero becomes 0: 0x800 >> 3 is 256, less than
    // detune -3 takes away at keycode 28.
    u32 step;
  };
  // FM form: keycode from the 12-bit F-number and a non-negative block. PCM form (slot 4k,
  // waveform 7): F & 0x7FF, the source note and block, and block & 7.
  const Row rows[] = {
    {"fm block 3", 1, 0, 0x38, 0x00, 0x01, 0, 1 + 12, 0x800u << 8},
    {"fm note 3, block 7", 1, 0, 0x7A, 0x80, 0x01, 0, 3 + 28, 0xA80u << 12},
    {"fm block 15 reads -1", 1, 0, 0xF8, 0x00, 0x01, 0, 1, 0x800u << 4},
    {"fm block 8 reads -8", 2, 0, 0x87, 0x80, 0x01, 0, 1, 0xF80u >> 3},
    {"detune +1", 1, 0, 0x38, 0x00, 0x11, 0, 13, (0x800u << 8) + 2 * 64},
    {"detune -1 (bit 2)", 1, 0, 0x38, 0x00, 0x51, 0, 13, (0x800u << 8) - 2 * 64},
    {"detune -3 at keycode 31", 1, 0, 0x7F, 0xFF, 0x71, 0, 31, (0xFFFu << 12) - 22 * 64},
    {"multiple 0 halves", 1, 0, 0x38, 0x00, 0x00, 0, 13, 0x800u << 7},
    {"multiple 15", 1, 0, 0x38, 0x00, 0x0F, 0, 13, (0x800u << 8) * 15},
    {"pcm note 2, source note 1, source block 2, FS 1", 0, 7, 0x24, 0x00, 0x01, 0x49, 2 + 1 + 8 + 8,
     (0xC00u << 7) >> 1},
    {"pcm block 10 reads -6, keycode takes block & 7", 4, 7, 0xA4, 0x00, 0x01, 0x00, 2 + 8, 0xC00u >> 1},
    {"pcm keycode wraps at 32", 8, 7, 0x77, 0xFF, 0x01, 0xF8, (3 + 3 + 28 + 28) & 31, 0xFFFu << 12},
    {"pcm detune below zero gives 0", 0, 7, 0x80, 0x00, 0x71, 0xE0, 28, 0},
    {"fs 3", 0, 7, 0x20, 0x00, 0x02, 0x03, 8, ((0x800u << 7) * 2) >> 3},
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.name);
    chip.Reset();
    // In sync 3 a write reaches just the addressed slot; groups repeat every 12 slots.
    SetSync(chip, r.slot % 12, 3);
    WriteSlot(chip, r.slot, 11, r.waveform);
    if (r.slot % 4 == 0)
      WritePcm(chip, r.slot, 9, r.pcm_reg9);
    WriteSlot(chip, r.slot, 3, r.mul_detune);
    WriteSlot(chip, r.slot, 10, r.fnum_high);
    // Register 9 comes last because it takes over the high bits that register 10 merely latched.
    WriteSlot(chip, r.slot, 9, r.fnum_low);
    EXPECT_EQ(chip.GetSlot(r.slot).keycode, r.keycode);
    EXPECT_EQ(chip.GetSlot(r.slot).step, r.step);
  }
}

TEST_F(YMF271Registers, FanOutBySyncModeAndBank)
{
  struct Case
  {
    u8 sync;
    u32 bank;
    u32 reg;
    u8 latch_nibble; // group 1 unless a nibble that names no group
    // Bank b of group 1 is slot 1 + 12 x b. A shared register such as 9 written through bank 0
    // reaches all four banks in sync 0, banks 0 and 2 in sync 1, banks 0 to 2 in sync 2 and its
    // own slot in sync 3. In sync 1, bank 1 also carries bank 3. Registers 1 and 4 stay with the
    // addressed slot.
    std::set<u32> slots;
  };
  const Case cases[] = {
    {0, 0, 9, 1, {1, 13, 25, 37}}, {1, 0, 9, 1, {1, 25}},  {2, 0, 9, 1, {1, 13, 25}}, {3, 0, 9, 1, {1}},
    {1, 1, 9, 1, {13, 37}},        {0, 1, 9, 1, {13}},     {2, 1, 0, 1, {13}},        {1, 2, 9, 1, {25}},
    {0, 3, 13, 1, {37}},           {0, 0, 1, 1, {1}},      {1, 1, 4, 1, {13}},        {0, 0, 14, 1, {1, 13, 25, 37}},
    {0, 0, 12, 1, {1, 13, 25, 37}}, {0, 0, 15, 1, {}},     {0, 0, 9, 3, {}},          {0, 1, 9, 7, {}},
    {0, 2, 9, 11, {}},             {0, 3, 9, 15, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "sync " << +c.sync << " bank " << c.bank << " reg " << c.reg << " nibble "
                                    << +c.latch_nibble);
    chip.Reset();
    SetSync(chip, 1, c.sync);
    Sample(chip); // settle the routing so only the write shows
    const std::vector<u8> before = Save(chip);
    chip.WriteRegister(2 * c.bank, static_cast<u8>((c.reg << 4) | c.latch_nibble));
    chip.WriteRegister(2 * c.bank + 1, 0x23);
    const std::vector<u8> after = Save(chip);
    std::set<u32> written;
    for (u32 s = 0; s < 48; s++)
    {
      // A changed record marks the slot as written, so the value 0x23 has to differ from what the
      // reset left in the registers under test.
      if (std::memcmp(&before[MARKER_SIZE + s * SLOT_SIZE], &after[MARKER_SIZE + s * SLOT_SIZE], SLOT_SIZE) != 0)
        written.insert(s);
    }
    EXPECT_EQ(written, c.slots);
  }
}

TEST_F(YMF271Registers, FNumberLatchWaitsForRegisterNine)
{
  SetSync(chip, 0, 0);
  // 0x4A holds block 4 and the top F-number bits 0xA; slots 0, 12, 24 and 36 keep their zeros
  // until register 9 supplies the low byte.
  WriteFm(chip, 0, 0, 10, 0x4A);
  for (u32 s : {0u, 12u, 24u, 36u})
  {
    EXPECT_EQ(chip.GetSlot(s).fnum, 0);
    EXPECT_EQ(chip.GetSlot(s).block, 0);
    EXPECT_EQ(chip.GetSlot(s).step, 0u);
  }
  WriteFm(chip, 0, 0, 9, 0x21);
  for (u32 s : {0u, 12u, 24u, 36u})
  {
    EXPECT_EQ(chip.GetSlot(s).fnum, 0xA21);
    EXPECT_EQ(chip.GetSlot(s).block, 4);
  }
  // Through bank 1 only slot 12 changes.
  WriteFm(chip, 1, 0, 10, 0x13);
  WriteFm(chip, 1, 0, 9, 0x00);
  EXPECT_EQ(chip.GetSlot(12).fnum, 0x300);
  EXPECT_EQ(chip.GetSlot(0).fnum, 0xA21);

  // PCM registers: nibbles naming no slot and registers above 9 are ignored.
  WritePcm(chip, 4, 0, 0x11);
  chip.WriteRegister(8, 0x03);
  chip.WriteRegister(9, 0x77);
  chip.WriteRegister(8, 0xA0);
  chip.WriteRegister(9, 0x77);
  EXPECT_EQ(chip.GetSlot(4).pcm_start, 0x11u);
  EXPECT_EQ(chip.GetSlot(0).pcm_start, 0u);
  // Addresses have 23 bits: the loop value 0xFFFFFF loses its top bit and reads back as 0x7FFFFF.
  SetPcmAddresses(chip, 44, 0x7FFFFF, 0x123456, 0xFFFFFF);
  EXPECT_EQ(chip.GetSlot(44).pcm_start, 0x7FFFFFu);
  EXPECT_EQ(chip.GetSlot(44).pcm_end, 0x123456u);
  EXPECT_EQ(chip.GetSlot(44).pcm_loop, 0x7FFFFFu);
}

TEST_F(YMF271Registers, KeyOnJumpsOnlyWhenTheAttackRateReaches63)
{
  struct Case
  {
    u8 reg5; // key scale << 5 | attack rate
    u8 fnum_high;
    s32 level_after;
  };
  // The rate is 2 x attack plus keycode >> (4 - key scale), with nothing added at key scale 0.
  // Attack 31 alone reaches 62, one short of the jump, so keycode 1 at key scale 4 is enough.
  const Case cases[] = {
    {0x1F, 0x70, 0x3FF}, // attack 31, key scale 0: rks 0, rate 62
    {0x9F, 0x08, 0},     // key scale 4, keycode 1: 1 + 62
    {0x3F, 0x38, 0},     // key scale 1, keycode 13: 13 >> 3 + 62
    {0x9E, 0x78, 0},     // attack 30, key scale 4, keycode 29: 29 + 60
    {0x80, 0x78, 0x3FF}, // attack 0 never jumps
  };
  for (u32 i = 0; i < std::size(cases); i++)
  {
    chip.Reset();
    SetSync(chip, 5, 3);
    WriteSlot(chip, 5, 5, cases[i].reg5);
    WriteSlot(chip, 5, 10, cases[i].fnum_high);
    WriteSlot(chip, 5, 9, 0x00);
    // The key-on follows the frequency writes because the attack rate depends on the keycode they
    // set.
    WriteSlot(chip, 5, 0, 0x01);
    EXPECT_EQ(chip.GetSlot(5).env_level, cases[i].level_after) << i;
    EXPECT_EQ(chip.GetSlot(5).env_state, YMF271::ENV_ATTACK);
    EXPECT_TRUE(chip.GetSlot(5).active);
  }
  WriteSlot(chip, 5, 0, 0x00);
  EXPECT_EQ(chip.GetSlot(5).env_state, YMF271::ENV_RELEASE);
  EXPECT_FALSE(chip.GetSlot(5).key_on);
}

TEST_F(YMF271Registers, TimerPeriodsAndControl)
{
  struct Case
  {
    u8 latch_hi, latch_lo, control;
    u16 value;
    u8 flag;
    // Chip clocks: 384 x (1024 - value) for timer A, 6144 x (256 - value) for timer B.
    u64 period;
  };
  const Case cases[] = {
    {16, 17, 0x01, 1023, 1, 384},
    {16, 17, 0x01, 0, 1, 393216},
    {18, 18, 0x02, 255, 2, 6144},
    {18, 18, 0x02, 0, 2, 256 * 6144},
  };
  for (const Case& c : cases)
  {
    chip.Reset();
    if (c.latch_hi == 16)
    {
      WriteTimer(chip, 16, static_cast<u8>(c.value >> 2));
      WriteTimer(chip, 17, static_cast<u8>(c.value & 3));
    }
    else
    {
      WriteTimer(chip, 18, static_cast<u8>(c.value));
    }
    WriteTimer(chip, 19, c.control);
    // Board cycles at the chip clock: one cycle is one chip clock.
    chip.Update(static_cast<u32>(c.period - 1), CLOCK);
    EXPECT_EQ(chip.GetTimerStatus(), 0) << c.period;
    chip.Update(1, CLOCK);
    EXPECT_EQ(chip.GetTimerStatus(), c.flag) << c.period;
  }

  // Edge-triggered start: a second write with bit 0 set does not restart timer A.
  chip.Reset();
  WriteTimer(chip, 16, 0xFF);
  WriteTimer(chip, 17, 0x03);
  WriteTimer(chip, 19, 0x01);
  chip.Update(300, CLOCK);
  WriteTimer(chip, 19, 0x01);
  // 300 + 84 = 384 clocks since the first start. Had the second write restarted the timer, just 84
  // would have passed and the flag would be clear.
  chip.Update(84, CLOCK);
  EXPECT_EQ(chip.GetTimerStatus(), 1);

  // Clearing bit 0 leaves it running; bit 4 clears the flag; port 0 does not.
  WriteTimer(chip, 19, 0x10);
  EXPECT_EQ(chip.GetTimerStatus(), 0);
  chip.Update(384, CLOCK);
  EXPECT_EQ(chip.ReadPort(0), 0x01);
  EXPECT_EQ(chip.ReadPort(0), 0x01);
  WriteTimer(chip, 18, 0xFF);
  WriteTimer(chip, 19, 0x02);
  chip.Update(6144, CLOCK);
  EXPECT_EQ(chip.GetTimerStatus(), 3);
  WriteTimer(chip, 19, 0x20);
  EXPECT_EQ(chip.GetTimerStatus(), 1);
}

TEST_F(YMF271Registers, RandomSlicesSetTheFlagAtTheSameChipClock)
{
  constexpr u32 BOARD = 12000000;
  WriteTimer(chip, 18, 200); // period 56 x 6144 chip clocks
  WriteTimer(chip, 19, 0x02);
  const u64 period = 56 * 6144;
  std::mt19937 rng(7);
  u64 elapsed = 0;
  while (elapsed * CLOCK / BOARD < period + 10)
  {
    const u32 slice = std::uniform_int_distribution<u32>(1, 3000)(rng);
    chip.Update(slice, BOARD);
    elapsed += slice;
    // Both sides go by the total elapsed time. A slice need not convert to whole chip clocks, so
    // dropping the fraction of each one would set the flag late.
    ASSERT_EQ(chip.GetTimerStatus() == 2, elapsed * CLOCK / BOARD >= period) << elapsed;
  }

  YMF271 one_slice;
  one_slice.Initialize({}, CLOCK);
  WriteTimer(one_slice, 18, 200);
  WriteTimer(one_slice, 19, 0x02);
  // Rounds up to the smallest n with n x CLOCK >= period x BOARD, so one cycle less must leave the
  // flag clear.
  const u64 first = (period * BOARD + CLOCK - 1) / CLOCK; // first board cycle reaching the period
  one_slice.Update(static_cast<u32>(first - 1), BOARD);
  EXPECT_EQ(one_slice.GetTimerStatus(), 0);
  one_slice.Update(1, BOARD);
  EXPECT_EQ(one_slice.GetTimerStatus(), 2);
}

TEST_F(YMF271Registers, ReadPortAndEndStatus)
{
  std::vector<u8> rom(0x20);
  for (u32 i = 0; i < rom.size(); i++)
    rom[i] = static_cast<u8>(0xA0 + i);
  chip.Initialize(rom, CLOCK);
  EXPECT_EQ(chip.ReadPort(2), 0xFF); // read mode off
  EXPECT_EQ(chip.ReadPort(5), 0xFF);
  // Registers 20, 21 and 22 take the address from low to high, and bit 7 of 22 turns read mode on.
  // The write to 23 moves 0x1E to 0x1F, hence 0xBF.
  WriteTimer(chip, 20, 0x1E);
  WriteTimer(chip, 21, 0x00);
  WriteTimer(chip, 23, 0); // read mode off: the address moves on
  WriteTimer(chip, 22, 0x80);
  EXPECT_EQ(chip.ReadPort(2), 0xBF);
  EXPECT_EQ(chip.ReadPort(2), 0xFF); // 0x20 lies beyond the ROM
  WriteTimer(chip, 23, 0);           // read mode on: ignored
  WriteTimer(chip, 20, 0x02);
  WriteTimer(chip, 22, 0x80);
  EXPECT_EQ(chip.ReadPort(2), 0xA2);
  EXPECT_EQ(chip.ReadPort(2), 0xA3);
}

TEST_F(YMF271Registers, WarningsAreLoggedOncePerResetEvenWhenFiltered)
{
  const LOGLEVEL saved = Log::GetLogLevel();
  Log::SetLogLevel(LOGLEVEL::Dev);
  {
    TestSupport::LogRecorder log;
    // Bit 7 asks for PFM and the low two bits are the sync mode. The first request in another sync
    // mode is logged; the one for group 5 stays silent.
    SetSync(chip, 4, 0x83); // sync 3: no warning
    SetSync(chip, 4, 0x82);
    SetSync(chip, 5, 0x80);
    WritePcm(chip, 8, 2, 0x80);
    WritePcm(chip, 12, 2, 0x81);
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[0].channel, "YMF271");
    EXPECT_EQ(log.Entries()[0].level, LOGLEVEL::Dev);
    EXPECT_EQ(log.Entries()[0].message,
              "YMF271 PFM mode requested for group 4; external-wave FM is not yet synthesized.");
    EXPECT_EQ(log.Entries()[1].message, "YMF271 alternate-loop requested; currently treated as normal forward loop.");
    EXPECT_TRUE(chip.GetSlot(8).alt_loop);
  }
  {
    chip.Reset();
    TestSupport::LogRecorder log;
    // At Info the messages are filtered, but the requests still use up the one warning per reset,
    // so returning to Dev brings no message.
    Log::SetLogLevel(LOGLEVEL::Info);
    SetSync(chip, 0, 0x80);
    WritePcm(chip, 0, 2, 0x80);
    Log::SetLogLevel(LOGLEVEL::Dev);
    SetSync(chip, 1, 0x81);
    WritePcm(chip, 4, 2, 0x80);
    EXPECT_TRUE(log.Entries().empty());
    chip.Reset();
    SetSync(chip, 11, 0x82);
    EXPECT_TRUE(log.Contains("YMF271 PFM mode requested for group 11; external-wave FM is not yet synthesized."));
  }
  Log::SetLogLevel(saved);
}

TEST_F(YMF271Registers, DamagedStatesAreRefused)
{
  SetSync(chip, 2, 0);
  // Group 2 in sync 0 with register 12 set to 5 gives slot 38 two modulation sources, which the
  // source rows and the check after the loop depend on.
  WriteSlot(chip, 2, 12, 0x05);
  WriteSlot(chip, 2, 0, 0x01);
  Sample(chip);
  const std::vector<u8> good = Save(chip);
  ASSERT_TRUE(Load(chip, good));

  // Each row's bad value is refused, while the largest legal value at the same place loads and
  // saves back unchanged: the refusal is that field's own check, not another's.
  struct Case
  {
    const char* name;
    size_t offset; // within slot 38 (op4 of group 2, two sources), or from CHIP_BASE
    bool chip_level;
    u64 value;
    u64 legal;
    // Bytes copied from the start of the 64-bit value, which relies on a little-endian host. 2^32
    // needs all 8.
    u32 width;
  };
  const Case cases[] = {
    {"block 16", 17, false, 16, 15, 1},
    {"modulation source count 4", 65, false, 4, 3, 1},
    {"counted modulation source 48", 66, false, 48, 47, 1},
    {"feedback destination 48", 70, false, 48, 47, 1},
    {"envelope state 5", 88, false, 5, 4, 1},
    {"keycode 32", 58, false, 32, 31, 1},
    {"PMS 8", 6, false, 8, 7, 1},
    {"AMS 4", 7, false, 4, 3, 1},
    {"LFO waveform 4", 5, false, 4, 3, 1},
    {"multiple 16", 8, false, 16, 15, 1},
    {"detune 8", 9, false, 8, 7, 1},
    {"total level 128", 10, false, 128, 127, 1},
    {"key scale 8", 11, false, 8, 7, 1},
    {"attack rate 32", 12, false, 32, 31, 1},
    {"release rate 16", 15, false, 16, 15, 1},
    {"decay 1 level 16", 16, false, 16, 15, 1},
    {"F-number 0x1000", 19, false, 0x1000, 0xFFF, 2},
    {"feedback level 8", 21, false, 8, 7, 1},
    {"waveform 8", 22, false, 8, 7, 1},
    {"algorithm 16", 24, false, 16, 15, 1},
    {"output level D 16", 28, false, 16, 15, 1},
    {"PCM loop 0x800000", 37, false, 0x800000, 0x7FFFFF, 4},
    {"FS 4", 42, false, 4, 3, 1},
    {"source note 4", 44, false, 4, 3, 1},
    {"source block 8", 45, false, 8, 7, 1},
    {"LFO phase 128", 63, false, 128, 127, 1},
    {"envelope level -1", 89, false, 0xFFFFFFFF, 0, 4},
    {"envelope level 0x400", 89, false, 0x400, 0x3FF, 4},
    {"sync mode 4", 3 * 7, true, 4, 3, 1},
    {"timer A 1024", 36 + 6 + 8 + 8 + 1 + 2 + 1, true, 1024, 1023, 2},
    {"sample remainder 2^32", 36 + 6, true, 0x100000000ull, 0xFFFFFFFF, 8},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const size_t at = c.chip_level ? CHIP_BASE + c.offset : MARKER_SIZE + 38 * SLOT_SIZE + c.offset;
    std::vector<u8> legal = good;
    std::memcpy(&legal[at], &c.legal, c.width);
    ASSERT_TRUE(Load(chip, legal));
    const std::vector<u8> saved = Save(chip);
    EXPECT_TRUE(std::equal(saved.begin() + at, saved.begin() + at + c.width, legal.begin() + at));

    std::vector<u8> bad = good;
    std::memcpy(&bad[at], &c.value, c.width);
    EXPECT_FALSE(Load(chip, bad));
  }

  // A source beyond the count is not looked at; the largest legal values load.
  std::vector<u8> edge = good;
  // The source list starts at offset 66 and its count is 2, so offset 68 is the third entry and
  // 0xEE is not range-checked.
  edge[MARKER_SIZE + 38 * SLOT_SIZE + 68] = 0xEE;
  const u16 timer_a = 1023;
  std::memcpy(&edge[CHIP_BASE + 36 + 6 + 8 + 8 + 1 + 2 + 1], &timer_a, 2);
  const u64 remainder = 0xFFFFFFFF;
  std::memcpy(&edge[CHIP_BASE + 36 + 6], &remainder, 8);
  EXPECT_TRUE(Load(chip, edge));

  std::vector<u8> bad_marker = good;
  bad_marker[4] = 'y';
  EXPECT_FALSE(Load(chip, bad_marker));
  EXPECT_FALSE(Load(chip, std::vector<u8>(good.begin(), good.end() - 1)));
  EXPECT_FALSE(Load(chip, std::vector<u8>(good.begin(), good.begin() + 200)));
}

} // namespace
