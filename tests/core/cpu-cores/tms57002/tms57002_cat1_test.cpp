// Category-1 instructions of the TMS57002: ACC arithmetic and logic, data minus MACC
// output, multiplier, MACC loads and shifts, external transfer starts.

#include "tms57002_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace Tms;

constexpr u32 ACC_SAT = TMS57002::ST1_ACC_SATURATE;
constexpr u32 MACC_SAT = TMS57002::ST1_MACC_SATURATE;
constexpr u32 ACC7 = TMS57002::ST1_ACC_SHIFT7;
constexpr u32 DATA7 = TMS57002::ST1_DATA_SHIFT7;
constexpr u32 AOV = TMS57002::ST1_ACC_OVERFLOW;
constexpr u32 MOV = TMS57002::ST1_MACC_OVERFLOW;
// The field starts at bit 11 of ST1 and the argument is not masked, so keep it within 0 to 3: a 4
// would set bit 13 instead.
constexpr u32 OUT_SHIFT(u32 s) { return s << 11; }
constexpr u32 PRE_SHIFT(u32 s) { return s << 7; }

// Selects which register a row's expected value is compared with. LAST_COEF exists because a
// multiply also leaves its A operand in m_lastCoef, which one row checks apart from the product.
enum Result
{
  ACC,
  MACC,
  LAST_COEF,
};

// One word with both operands at address 5 (C through CA, D through ID), D in data
// memory 0 and C in coefficient memory.
struct Case
{
  const char* what;
  // Goes into Word() as its first argument. The second stays 0 for these rows, so no category-2
  // transfer disturbs the operands.
  u32 field;
  u32 st1;
  s32 acc;
  // Written to m_maccStage, the value the first instruction reads as MACC output. Rows that use
  // the output (fields 5, 11 and 12) set this one.
  s64 maccDelayed;
  // The register that accumulating multiplies, loads and shifts work on. "C x ACC load" starts it
  // at 99 and expects plain 512, which shows that the old content is dropped and not added to.
  s64 macc;
  // A full 32 bits wide, so that rows can put rubbish above the 24-bit word: 0xff000001 must load
  // like 0x000001 and give 0x100.
  u32 d;
  u32 c;
  Result result;
  // Signed 64 bits, compared after sign extension. A hex literal such as 0x80000001 is unsigned
  // and would widen to a positive number that no s32 result equals, hence the s32 casts in the
  // rows.
  s64 expected;
  // Compared as a pair, so 0 also asserts that neither flag was raised.
  u32 flags; // accOverflow and maccOverflow afterwards
};

// ACC rows align D by 8 bits and MACC by 16: 0x7fffff << 8 plus 0x1000000 >> 16 is 0x7fffff00 +
// 0x100, one past the top, so ACC wraps to INT32_MIN with AOV. An unsaturated MACC output enters
// the sum wider than 32 bits: 2^47 becomes +2^31, which overflows in D + MACC but gives exactly
// -2^31 in D - MACC, so there only MOV is set. Output shifts 1, 2 and 3 mean left 2, left 4 and
// right 8, so 2^45, 2^43 and 2^55 each land on 2^47.
const Case CASES[] = {
  {"abs of -2^31 overflows", 1, 0, INT32_MIN, 0, 0, 0, 0, ACC, INT32_MIN, AOV},
  {"abs never saturates", 1, ACC_SAT, INT32_MIN, 0, 0, 0, 0, ACC, INT32_MIN, AOV},
  {"abs shifted", 1, ACC7, 0x00ffffff, 0, 0, 0, 0, ACC, 0x7fffff80, 0},
  {"abs shifted wraps", 1, ACC7, 0x01000000, 0, 0, 0, 0, ACC, INT32_MIN, AOV},
  {"abs negative", 1, 0, -7, 0, 0, 0, 0, ACC, 7, 0},
  {"neg", 2, 0, -5, 0, 0, 0, 0, ACC, 5, 0},
  {"neg overflow saturated", 2, ACC_SAT, INT32_MIN, 0, 0, 0, 0, ACC, 0x7fffffff, AOV},
  {"neg overflow wraps", 2, 0, INT32_MIN, 0, 0, 0, 0, ACC, INT32_MIN, AOV},
  {"D<<8 of 0x800000", 3, 0, 0, 0, 0, 0x800000, 0, ACC, INT32_MIN, 0},
  {"D<<8 drops bits 24-31", 3, 0, 0, 0, 0, 0xff800000, 0, ACC, INT32_MIN, 0},
  {"D + ACC overflow", 3, 0, 0x7fffff00, 0, 0, 1, 0, ACC, INT32_MIN, AOV},
  {"D + ACC saturated", 3, ACC_SAT, 0x7fffff00, 0, 0, 1, 0, ACC, 0x7fffffff, AOV},
  {"D + ACC ignores dataShift7", 3, DATA7, 0, 0, 0, 0x800000, 0, ACC, INT32_MIN, 0},
  {"C + ACC<<7 loses the top bits", 4, ACC7, 0x02000000, 0, 0, 0, 3, ACC, 3, 0},
  {"D + MACC 2^47", 5, 0, 0, s64{1} << 47, 0, 0, 0, ACC, INT32_MIN, AOV | MOV},
  {"D + MACC 2^47 acc saturated", 5, ACC_SAT, 0, s64{1} << 47, 0, 0, 0, ACC, 0x7fffffff, AOV | MOV},
  {"D + MACC 2^47 macc saturated", 5, MACC_SAT, 0, s64{1} << 47, 0, 0, 0, ACC, 0x7fffffff, MOV},
  {"D + MACC -2^47-1 saturated", 5, MACC_SAT, 0, -(s64{1} << 47) - 1, 0, 0, 0, ACC, INT32_MIN, MOV},
  {"D + MACC sum overflows", 5, 0, 0, 0x1000000, 0, 0x7fffff, 0, ACC, INT32_MIN, AOV},
  {"D + MACC dataShift7", 5, DATA7, 0, 0, 0, 0x800000, 0, ACC, static_cast<s32>(0xc0000000), 0},
  {"D + MACC shift 1 window", 5, OUT_SHIFT(1), 0, s64{1} << 45, 0, 0, 0, ACC, INT32_MIN, AOV | MOV},
  {"D + MACC shift 1 fits", 5, OUT_SHIFT(1), 0, s64{1} << 44, 0, 0, 0, ACC, 0x40000000, 0},
  {"D + MACC shift 3 window", 5, OUT_SHIFT(3), 0, s64{1} << 55, 0, 0, 0, ACC, INT32_MIN, AOV | MOV},
  {"D + MACC shift 3 fits", 5, OUT_SHIFT(3), 0, s64{1} << 50, 0, 0, 0, ACC, 0x04000000, 0},
  {"D + MACC sat round 2", 5, MACC_SAT | (2 << 15), 0, s64{1} << 47, 0, 0, 0, ACC, 0x7fffffff, MOV},
  {"D - MACC max", 11, 0, 0, s64{0x7fffffff} << 16, 0, 0, 0, ACC, static_cast<s32>(0x80000001), 0},
  {"D - MACC overflow", 11, 0, 0, 0x10000, 0, 0x800000, 0, ACC, 0x7fffffff, AOV},
  {"D - MACC overflow saturated", 11, ACC_SAT, 0, 0x10000, 0, 0x800000, 0, ACC, INT32_MIN, AOV},
  {"D - MACC dirty word", 11, 0, 0, 0, 0, 0xff000001, 0, ACC, 0x100, 0},
  {"D - MACC dirty word shift7", 11, DATA7, 0, 0, 0, 0xff000001, 0, ACC, 0x80, 0},
  {"D - MACC 2^47", 11, 0, 0, s64{1} << 47, 0, 0, 0, ACC, INT32_MIN, MOV},
  {"D - MACC 2^47 saturated", 11, MACC_SAT, 0, s64{1} << 47, 0, 0, 0, ACC, static_cast<s32>(0x80000001), MOV},
  {"D - MACC -2^47-1 saturated", 11, MACC_SAT, 0, -(s64{1} << 47) - 1, 0, 0, 0, ACC, INT32_MIN, AOV | MOV},
  {"D - MACC -2^47-1 both saturated", 11, MACC_SAT | ACC_SAT, 0, -(s64{1} << 47) - 1, 0, 0, 0, ACC, 0x7fffffff,
   AOV | MOV},
  {"D - MACC round 1 overflow", 11, 1 << 15, 0, (s64{1} << 47) - 0x8000, 0, 0, 0, ACC, INT32_MIN, MOV},
  {"D - MACC shift 2 window", 11, OUT_SHIFT(2), 0, s64{1} << 43, 0, 0, 0, ACC, INT32_MIN, MOV},
  {"D - MACC shift 3 fits", 11, OUT_SHIFT(3), 0, s64{1} << 50, 0, 0, 0, ACC, static_cast<s32>(0xfc000000), 0},
  {"D - MACC round 7 is round 0", 11, 7 << 15, 0, 0x8000, 0, 0, 0, ACC, 0, 0},
  {"C - MACC", 12, 0, 0, s64{5} << 16, 0, 0, 7, ACC, 2, 0},
  {"D<<8 - C", 13, 0, 0, 0, 0, 0x800000, 1, ACC, 0x7fffffff, AOV},
  {"load D", 17, 0, 0, 0, 0, 0x800000, 0, ACC, INT32_MIN, 0},
  {"load D shift7", 17, DATA7, 0, 0, 0, 0x800000, 0, ACC, static_cast<s32>(0xc0000000), 0},
  {"load D 1", 17, 0, 0, 0, 0, 1, 0, ACC, 0x100, 0},
  {"load D 1 shift7", 17, DATA7, 0, 0, 0, 1, 0, ACC, 0x80, 0},
  {"load C coefMode 2", 18, 2 << 18, 0, 0, 0, 0, 0x12345678, ACC, 0x56780000, 0},
  {"load C coefMode 1", 18, 1 << 18, 0, 0, 0, 0, 0x12345678, ACC, 0x12340000, 0},
  {"ACC and D", 20, 0, -1, 0, 0, 0x123456, 0, ACC, 0x12345600, 0},
  {"ACC or D", 23, 0, 0xff, 0, 0, 0x123456, 0, ACC, 0x123456ff, 0},
  {"C and D", 22, 0, 0, 0, 0, 0xffffff, 0x0f0f0f0f, ACC, 0x0f0f0f00, 0},
  {"C or D shift7", 25, DATA7, 0, 0, 0, 0x000001, 0x1, ACC, 0x81, 0},
  {"ACC and C", 21, 0, 0x0ff0, 0, 0, 0, 0xff00, ACC, 0x0f00, 0},
  {"ACC or C", 24, 0, 0x0ff0, 0, 0, 0, 0xff00, ACC, 0xfff0, 0},
  {"C x D signed", 33, 0, 0, 0, 0, 0xffffff, 1, MACC, -1, 0},
  {"C x D unsigned", 40, 0, 0, 0, 0, 0xffffff, 1, MACC, 131071, 0},
  {"C x ACC >> 15", 38, 0, 256, 0, 0, 0, 65536, MACC, 512, 0},
  {"C x ACC >> 14", 46, 0, 256, 0, 0, 0, 65536, MACC, 1024, 0},
  {"C x ACC load", 34, 0, 256, 0, 99, 0, 65536, MACC, 512, 0},
  {"ACC<<7 x D keeps A", 37, ACC7, 0x01000000, 0, 0, 1, 0, LAST_COEF, INT32_MIN, 0},
  {"ACC<<7 x D", 37, ACC7, 0x01000000, 0, 0, 1, 0, MACC, -(s64{1} << 24), 0},
  {"ACC x D unsigned", 42, 0, 128, 0, 10, 0xffffff, 0, MACC, 10 + 0xffffff, 0},
  {"pre-shift 3", 36, PRE_SHIFT(3), 0, 0, -65536, 0, 0, MACC, -1, 0},
  {"pre-shift 1", 36, PRE_SHIFT(1), 0, 0, 3, 0x80, 0x100, MACC, 12 + 0x100, 0},
  {"pre-shift 2 unsigned", 41, PRE_SHIFT(2), 0, 0, 3, 0x80, 0x100, MACC, 48 + 0x100, 0},
  {"MAC wraps silently", 36, PRE_SHIFT(2), 0, 0, INT64_MAX, 0, 0, MACC, -16, 0},
  {"load MACC from D", 49, 0, 0, 0, 0, 0x800000, 0, MACC, -(s64{1} << 47), 0},
  {"MACC low from D", 50, 0, 0, 0, -1, 0x800000, 0, MACC, -8388608, 0},
  {"load MACC from C -1", 51, 0, 0, 0, 0, 0, 0xffffffff, MACC, -65536, 0},
  {"load MACC from C max", 51, 0, 0, 0, 0, 0, 0x7fffffff, MACC, (s64{1} << 47) - 65536, 0},
  {"shift left -1", 52, 0, 0, 0, -1, 0, 0, MACC, (s64{1} << 52) - 2, 0},
  {"shift left 2^51", 52, 0, 0, 0, s64{1} << 51, 0, 0, MACC, s64{1} << 51, 0},
  {"shift right -2", 53, 0, 0, 0, -2, 0, 0, MACC, (s64{1} << 52) - 1, 0},
  {"shift right 2^51", 53, 0, 0, 0, s64{1} << 51, 0, 0, MACC, (s64{1} << 51) + (s64{1} << 50), 0},
};

// Runs each row on a fresh device, so flags and pipeline values from one row cannot leak into the
// next.
TEST(Tms57002Cat1, Vectors)
{
  for (const Case& c : CASES)
  {
    auto dsp = MakeDsp();
    // ST1 is passed separately from the lambda because it carries the modes under test:
    // saturation, shifts, rounding and coefficient format.
    RunWords(*dsp, c.st1, {Word(c.field, 0, A_B10, 0)}, [&](TMS57002& d) {
      // Sync() zeroes CA and ID, so these pointers have to be set after it. Both use 5 because the
      // operands are stored at that address below.
      d.m_ca = d.m_id = 5;
      d.m_acc = c.acc;
      // Stage and register get separate values, so a row can tell an instruction that reads the
      // delayed output from one that works on MACC itself.
      d.m_maccStage = c.maccDelayed;
      d.m_macc = c.macc;
      d.m_data0[5] = static_cast<s32>(c.d);
      d.m_coef[5] = static_cast<s32>(c.c);
    });
    // The cast gives the saved operand a sign before it widens to s64; without a sign the pattern
    // 0x80000000 would not equal INT32_MIN.
    const s64 got = c.result == ACC ? dsp->m_acc : c.result == MACC ? dsp->m_macc : static_cast<s32>(dsp->m_lastCoef);
    EXPECT_EQ(got, c.expected) << c.what;
    // Masked to the two overflow bits, since the mode bits of the row are still set in ST1.
    EXPECT_EQ(dsp->m_st1 & (AOV | MOV), c.flags) << c.what;
  }
}

TEST(Tms57002Cat1, OperandsComeFromTheRightWords)
{
  // Bit 10 clear, bits 7 and 9 set: C through CA and D through ID, both stepping.
  auto dsp = MakeDsp();
  // Field 7 adds D << 8 to C: (2 << 8) + 1 = 0x201. The unequal weights reveal swapped operands,
  // which would give 0x102.
  RunWords(*dsp, 0, {Word(7, 0, A_CCA_DID_INC)}, [](TMS57002& d) {
    // The last address, so the step after the read must wrap CA to 0, while ID goes from 3 to 4.
    d.m_ca = 255;
    d.m_id = 3;
    d.m_coef[255] = 1;
    d.m_data0[3] = 2;
  });
  EXPECT_EQ(dsp->m_acc, 0x201);
  EXPECT_EQ(dsp->m_ca, 0);
  EXPECT_EQ(dsp->m_id, 4);

  // Data bases wrap in their memory.
  dsp = MakeDsp();
  // Base 0xf0 plus offset 0x20 is 0x110, which wraps to 0x10 in the 256 words of bank 0.
  RunWords(*dsp, 0, {Word(17, 0, A_DDIR, 0x20)}, [](TMS57002& d) {
    d.m_ba0 = 0xf0;
    d.m_data0[0x10] = 0x42;
  });
  EXPECT_EQ(dsp->m_acc, 0x4200);
  dsp = MakeDsp();
  // Bank 1 has 32 words: 30 + 5 = 35 wraps to 3. Wrapping at 256 here would read outside the bank.
  RunWords(*dsp, TMS57002::ST1_DATA_BANK, {Word(17, 0, A_DDIR, 5)}, [](TMS57002& d) {
    d.m_ba1 = 30;
    d.m_data1[3] = 0x42;
  });
  EXPECT_EQ(dsp->m_acc, 0x4200);
}

TEST(Tms57002Cat1, UpdateQueueFeedsCoefficientReads)
{
  // Two queued values for address 5: a load at 5 takes the first, an OR at 9 the second.
  auto dsp = MakeDsp();
  // Coefficient mode 2 moves the low half of a coefficient to the top. The third word reads
  // 0x00002222 back from memory and so ends with 0x22220000.
  RunWords(*dsp, 2 << 18,
           {
             Word(18, 0, A_CDIR, 5), // LAC C[5]
             Word(24, 0, A_CDIR, 9), // OR C[9]
             Word(18, 0, A_CDIR, 9), // LAC C[9], now reshaped
           },
           [](TMS57002& d) {
             // The address matches the first read only; once the update has started, the second
             // value goes to address 9 although this still names 5.
             d.m_updateAddress = 5;
             d.m_updateQueue[0] = 0x11110000;
             d.m_updateQueue[1] = 0x00002222;
             // Write index 2 against read index 0 means two values are pending.
             d.m_updateWrite = 2;
             d.m_coef[9] = 0x5;
           });
  // Both stores hold the raw queued words, not the mode 2 form, and the 0x5 preset at address 9 is
  // gone.
  EXPECT_EQ(dsp->m_coef[5], 0x11110000);
  EXPECT_EQ(dsp->m_coef[9], 0x00002222);
  EXPECT_EQ(dsp->m_acc, 0x22220000);
  EXPECT_TRUE(dsp->IsUpdateQueueEmpty());
  EXPECT_EQ(dsp->m_status & TMS57002::STATUS_UPDATING, 0u);
}

TEST(Tms57002Cat1, ExternalStartIsIgnoredWhileATransferRuns)
{
  // A write is already marked as running, so the start must leave XOA at 77 and not raise the read
  // flag.
  auto dsp = MakeDsp();
  RunWords(*dsp, 0, {Word(57, 0, A_CDIR, 5)}, [](TMS57002& d) {
    d.m_status |= TMS57002::STATUS_EXT_WRITE;
    d.m_extAddress = 1;
    d.m_xoa = 77;
    // The pending update targets the very coefficient the instruction names. A refused start must
    // not consume it, so the read index has to stay at 0.
    d.m_updateAddress = 5;
    d.m_updateWrite = 1;
  });
  EXPECT_EQ(dsp->m_xoa, 77u);
  EXPECT_EQ(dsp->m_updateRead, 0);
  EXPECT_EQ(dsp->m_status & TMS57002::STATUS_EXT_READ, 0u);
}

TEST(Tms57002Cat1, MaccLoadsAreSeenOneInstructionLaterProductsTwo)
{
  // The load puts 0x100 << 16 in MACC. The next word already subtracts its output, 0x1000000 >>
  // 16, from C[6], which is 0: the result is -0x100.
  auto dsp = MakeDsp();
  RunWords(*dsp, 0,
           {
             Word(51, 0, A_CDIR, 5), // LMC C[5]: MACC <- C x 65536
             Word(12, 0, A_CDIR, 6), // ACC <- C[6] - MACC output: sees the load
           },
           [](TMS57002& d) { d.m_coef[5] = 0x100; });
  EXPECT_EQ(dsp->m_acc, -0x100);

  // The product is 0x1000000 x 0x80 >> 7 = 0x1000000, again 0x100 at the output. The third word's
  // transfer runs before its own ACC operation and so records in D the ACC left by the second
  // word. Had that word seen the product, ACC bits 8-31 would have stored 0xffffff.
  dsp = MakeDsp();
  RunWords(*dsp, 0,
           {
             Word(33, 0, A_CDIR, 5), // MPY C[5] x D(ID): 0x100 x 0x80 >> 7
             Word(12, 0, A_CDIR, 6), // still the old MACC
             Word(12, 2 /* D<-ACC */, A_CDIR, 6),
             Word(12, 0, A_CDIR, 6), // the product
           },
           [](TMS57002& d) {
             d.m_coef[5] = 0x100 << 16;
             d.m_data0[0] = 0x80;
           });
  EXPECT_EQ(dsp->m_data0[0], 0); // the second word's ACC was 0: the product was not yet visible
  EXPECT_EQ(dsp->m_acc, -0x100);
}

} // namespace
