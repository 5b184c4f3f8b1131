// Category-2 transfers and mode changes, category-3 control words of the TMS57002.

#include "tms57002_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace Tms;

constexpr u32 OUT_SHIFT(u32 s) { return s << 11; }
// Rounding mode at bit 15 of ST1. Modes 0 to 4 give distinct behaviour; 5 to 7 fit the field but
// act as 0.
constexpr u32 ROUND(u32 r) { return r << 15; }
constexpr u32 SAT = TMS57002::ST1_MACC_SATURATE;
constexpr u32 ACC7 = TMS57002::ST1_ACC_SHIFT7;
constexpr u32 BANK1 = TMS57002::ST1_DATA_BANK;

// MACC as the first instruction after the sync reads it.
auto WithMacc(s64 macc)
{
  // Captures macc by value, because the lambda runs after WithMacc has returned. Only the stage is
  // set, which is enough when the first word does the reading.
  return [macc](TMS57002& dsp) { dsp.m_maccStage = macc; };
}

// Checks one MACC store per row, both the stored word and whether it raised the MACC overflow
// flag.
TEST(Tms57002Cat2, MaccOutputStores)
{
  struct Case
  {
    u32 field; // 3: D, 5: C, 6/7: D high/low word, 34: SO2
    u32 st1;
    s64 macc;
    // Unsigned, so the 24-bit data words, 32-bit coefficients and serial words can share one
    // comparison.
    u32 stored;
    bool overflow;
  };
  // Each hex digit differs, so a wrong shift is visible. A D store takes bits 24-47 (0x123456) and
  // a C store bits 16-47 (0x12345678). Output shift 1 multiplies by 4, giving 0x48d159e26af0 and
  // thus 0x48d159.
  const s64 M = 0x123456789abc;
  // Round 1 adds 0x8000: 0x7fffffffffff becomes 0x800000007fff, which overflows and stores
  // 0x800000, or 0x7fffff when saturating. Field 6 puts bits 32-47 in the top 16 bits of D and
  // field 7 takes bits 8-31, so 0x7fff12345678 splits into 0x7fff00 and 0x123456. Saturation
  // precedes the split: 2^47 becomes 0x7fffffffffff, giving 0x7fff00 and 0xffffff.
  const Case cases[] = {
    {3, 0, M, 0x123456, false},
    {3, ROUND(4), M, 0x123400, false},
    {3, OUT_SHIFT(1), M, 0x48d159, false},
    {3, OUT_SHIFT(2), M, 0x234567, true},
    {3, OUT_SHIFT(3), M, 0x001234, false},
    {3, ROUND(6), M, 0x123456, false}, // round modes 5-7 act as 0
    {5, 0, M, 0x12345678, false},
    {5, ROUND(1), M, 0x12345679, false},
    {5, ROUND(2), M, 0x12345600, false},
    {5, ROUND(3), M, 0x12345678, false},
    {5, ROUND(4), M, 0x12340000, false},
    {34, OUT_SHIFT(1), M, 0x48d159, false},
    {3, ROUND(1), 0x7fffffffffff, 0x800000, true},
    {3, ROUND(1) | SAT, 0x7fffffffffff, 0x7fffff, true},
    {5, ROUND(1), 0x7fffffffffff, 0x80000000, true},
    {5, ROUND(1) | SAT, 0x7fffffffffff, 0x7fffffff, true},
    {3, OUT_SHIFT(1) | SAT, -(s64{1} << 50), 0x7fffff, true},
    {6, OUT_SHIFT(1) | SAT, -(s64{1} << 50), 0x800000, true},
    {6, 0, 0x7fff12345678, 0x7fff00, false},
    {7, 0, 0x7fff12345678, 0x123456, false},
    {6, OUT_SHIFT(3) | SAT, s64{1} << 51, 0, false},
    {7, OUT_SHIFT(3) | SAT, s64{1} << 51, 0, false},
    {6, SAT, s64{1} << 47, 0x7fff00, true},
    {7, SAT, s64{1} << 47, 0xffffff, true},
    {7, SAT, -(s64{1} << 48), 0, true},
    {7, 0, -(s64{1} << 48), 0, true},
  };
  for (const Case& c : cases)
  {
    auto dsp = MakeDsp();
    // The direct address belongs to either C or D. Field 5 writes a coefficient and needs the C
    // form; field 34 writes a serial output, so the address plays no part in its result.
    const u32 addr = (c.field == 5) ? A_CDIR : A_DDIR;
    RunWords(*dsp, c.st1, {Word(0, c.field, addr, 5)}, WithMacc(c.macc));
    const u32 stored = (c.field == 5)    ? static_cast<u32>(dsp->m_coef[5])
                       : (c.field == 34) ? dsp->m_serialOut[2]
                                         : static_cast<u32>(dsp->m_data0[5]);
    // std::hex stays in force for the rest of the stream, so a failing row prints macc in hex too.
    EXPECT_EQ(stored, c.stored) << "field " << c.field << " st1 " << std::hex << c.st1 << " macc " << c.macc;
    EXPECT_EQ((dsp->m_st1 & TMS57002::ST1_MACC_OVERFLOW) != 0, c.overflow) << "field " << c.field;
  }
}

// With ACC7 the transfers see ACC << 7: 0x01ffffff becomes 0xffffff80. D takes bits 8-31 of that,
// C all 32 bits, and CA and ID bits 24-31, so CA gets 0xff instead of 0x01.
TEST(Tms57002Cat2, AccTransfers)
{
  struct Case
  {
    u32 field;
    u32 st1;
    u32 expected;
  };
  const Case cases[] = {
    {2, 0, 0x01ffff},  {2, ACC7, 0xffffff}, {1, 0, 0x01ffffff}, {1, ACC7, 0xffffff80},
    {8, 0, 0x01},      {8, ACC7, 0xff},     {9, 0, 0x01},       {9, ACC7, 0xff},
  };
  for (const Case& c : cases)
  {
    auto dsp = MakeDsp();
    const u32 addr = (c.field == 1) ? A_CDIR : A_DDIR;
    RunWords(*dsp, c.st1, {Word(0, c.field, addr, 6)}, [](TMS57002& d) { d.m_acc = 0x01ffffff; });
    const u32 got = (c.field == 1)   ? static_cast<u32>(dsp->m_coef[6])
                    : (c.field == 2) ? static_cast<u32>(dsp->m_data0[6])
                    : (c.field == 8) ? dsp->m_ca
                                     : dsp->m_id;
    EXPECT_EQ(got, c.expected) << c.field << " " << c.st1;
    // The shift applies to the transferred copy; ACC itself must keep its value.
    EXPECT_EQ(dsp->m_acc, 0x01ffffff);
  }
}

TEST(Tms57002Cat2, DataAddressesWrapIntoTheirMemory)
{
  auto dsp = MakeDsp();
  // 250 + 10 = 260 wraps to address 4 of bank 0. ACC bits 8-31 are stored, hence 0x123456.
  RunWords(*dsp, 0, {Word(0, 2, A_DDIR, 10)}, [](TMS57002& d) {
    d.m_ba0 = 250;
    d.m_acc = 0x12345600;
  });
  EXPECT_EQ(dsp->m_data0[4], 0x123456);

  dsp = MakeDsp();
  // The same store through BA1 wraps at 32 words: 30 + 5 lands on 3.
  RunWords(*dsp, BANK1, {Word(0, 2, A_DDIR, 5)}, [](TMS57002& d) {
    d.m_ba1 = 30;
    d.m_acc = 0x12345600;
  });
  EXPECT_EQ(dsp->m_data1[3], 0x123456);
}

TEST(Tms57002Cat2, RegisterCopiesAndSerialOutputs)
{
  // Five stores step ID from 0 to 5, and field 14 in between must not step it. The inputs hold
  // 0x100 to 0x400, so a word from the wrong source shows up in D.
  auto dsp = MakeDsp();
  RunWords(*dsp, 0,
           {
             Word(0, 15, A_DID_INC), // D(ID++) <- XRD
             Word(0, 16, A_DID_INC), // D(ID++) <- SI0
             Word(0, 17, A_DID_INC),
             Word(0, 18, A_DID_INC),
             Word(0, 19, A_DID_INC),
             Word(0, 14, A_DID_INC), // no effect, no step
             Word(0, 32), Word(0, 33), Word(0, 35),
           },
           [](TMS57002& d) {
             d.m_xrd = 0xabcdef;
             for (u32 i = 0; i < 4; i++)
               d.m_serialIn[i] = 0x100 * (i + 1);
             // Stage and MACC both get the value because the serial outputs run several words in,
             // when the preset stage value has been replaced by what MACC holds.
             d.m_maccStage = s64{0x12345678} << 16;
             d.m_macc = s64{0x12345678} << 16;
           });
  EXPECT_EQ(dsp->m_data0[0], 0xabcdef);
  EXPECT_EQ(dsp->m_data0[1], 0x100);
  EXPECT_EQ(dsp->m_data0[4], 0x400);
  EXPECT_EQ(dsp->m_id, 5);
  EXPECT_EQ(dsp->m_serialOut[0], 0x123456u);
  EXPECT_EQ(dsp->m_serialOut[1], 0x123456u);
  // No word here writes output 2, so it has to stay 0 between its written neighbours.
  EXPECT_EQ(dsp->m_serialOut[2], 0u);
  EXPECT_EQ(dsp->m_serialOut[3], 0x123456u);
}

TEST(Tms57002Cat2, TransferFeedsTheCategory1OpOfTheSameWord)
{
  // D[5] <- MACC output, then ACC <- (D[5] << 8) + C(CA).
  auto dsp = MakeDsp();
  // The transfer puts bits 24-47 of the MACC output, 0x123, in D[5]; the addition then gives
  // 0x12300 + 1. With the order reversed the addition would use the old D[5].
  RunWords(*dsp, 0, {Word(7, 3, A_DDIR, 5)}, [](TMS57002& d) {
    d.m_maccStage = s64{0x000123} << 24;
    d.m_coef[0] = 1;
  });
  EXPECT_EQ(dsp->m_acc, 0x12301);

  // CA <- ACC bits 24-31, then ACC <- C(CA++) + ACC: the new CA is read and stepped.
  dsp = MakeDsp();
  // CA becomes 7, the read finds C[7] = 0x10, and the post-increment leaves 8. Reading through the
  // old CA would fetch another coefficient and leave a different address.
  RunWords(*dsp, 0, {Word(4, 8, A_CCA_INC)}, [](TMS57002& d) {
    d.m_acc = 0x07000000;
    d.m_coef[7] = 0x10;
  });
  EXPECT_EQ(dsp->m_acc, 0x07000010);
  EXPECT_EQ(dsp->m_ca, 8);
}

// Follows one coefficient through the host bytes: handed over, held while the host is still
// reading, then replaced by a queued update.
TEST(Tms57002Cat2, HostReadHandsOneCoefficientToTheHost)
{
  auto dsp = MakeDsp();
  // Mode 2 turns 0x1234 into 0x12340000, sent with the highest byte first.
  RunWords(*dsp, 2 << 18, {Word(0, 49, A_CDIR, 3)}, [](TMS57002& d) { d.m_coef[3] = 0x1234; });
  EXPECT_EQ(dsp->m_hostBytes[0], 0x12);
  EXPECT_EQ(dsp->m_hostBytes[1], 0x34);
  EXPECT_EQ(dsp->m_hostBytes[2], 0x00);
  EXPECT_EQ(dsp->m_hostBytes[3], 0x00);
  EXPECT_EQ(dsp->m_hostIndex, 0);
  EXPECT_TRUE(dsp->IsHostDataReady());
  EXPECT_EQ(dsp->ReadHostData(), std::optional<u8>(0x12));

  // A value the host has not finished reading blocks the next one, queue and all.
  dsp->m_coef[3] = 0x5555;
  // An update for the same coefficient is queued as well, so the next run can show that a blocked
  // hand-over leaves coefficient memory and the queue untouched.
  dsp->m_updateAddress = 3;
  dsp->m_updateQueue[0] = 0xcafe0001;
  dsp->m_updateQueue[1] = 0xcafe0002;
  dsp->m_updateWrite = 2;
  RunPeriod(*dsp);
  EXPECT_EQ(dsp->m_hostIndex, 1);
  EXPECT_EQ(dsp->m_hostBytes[0], 0x12);
  EXPECT_EQ(dsp->m_coef[3], 0x5555);
  EXPECT_EQ(dsp->m_updateRead, 0);

  // Reads the three remaining bytes. The fourth byte of a value drops the ready flag, which lets
  // the next run hand over a new one.
  for (u32 i = 0; i < 3; i++)
    dsp->ReadHostData();
  EXPECT_FALSE(dsp->IsHostDataReady());
  RunPeriod(*dsp);
  EXPECT_EQ(dsp->m_hostBytes[0], 0xca); // first queued value, unshaped
  EXPECT_EQ(dsp->m_hostBytes[3], 0x01);
  EXPECT_EQ(static_cast<u32>(dsp->m_coef[3]), 0xcafe0001u);
  EXPECT_EQ(dsp->m_updateRead, 1);
  // One of the two queued values was taken, so the update is still in progress.
  EXPECT_EQ(dsp->m_status & TMS57002::STATUS_UPDATING, TMS57002::STATUS_UPDATING);
}

TEST(Tms57002Cat2, ClearMaccOverflowActsWhenRun)
{
  auto dsp = MakeDsp();
  // The store of 2^47 raises the flag first; without it the check would pass even if the clear did
  // nothing.
  RunWords(*dsp, 0, {Word(0, 3, A_DDIR), Word(0, 58)}, WithMacc(s64{1} << 47));
  EXPECT_EQ(dsp->m_st1 & TMS57002::ST1_MACC_OVERFLOW, 0u);
}

TEST(Tms57002Cat3, ConditionsReadAccAsSigned)
{
  struct Case
  {
    s32 acc;
    // Expectation for the conditional CA load, which unlike the strictly positive branch also acts
    // on zero.
    bool positive, negative, nonZero, notNegative;
  };
  const Case cases[] = {
    {0, false, false, false, true},
    {5, true, false, true, true},
    {-5, false, true, true, false},
    {INT32_MIN, false, true, true, false},
  };
  struct Branch
  {
    u32 word;
    // Pointer to the column of Case that says whether this branch is taken, so one loop serves
    // three conditions.
    bool Case::*taken;
  };
  const Branch branches[] = {{Bgz(20), &Case::positive}, {Blz(20), &Case::negative}, {Bnz(20), &Case::nonZero}};
  for (const Case& c : cases)
  {
    for (const Branch& b : branches)
    {
      auto dsp = MakeDsp();
      RunWords(*dsp, 0, {b.word}, [&](TMS57002& d) { d.m_acc = c.acc; });
      // A taken branch leaves the PC at its target 20, an untaken one at the following word, 1.
      // INT32_MIN would count as positive in an unsigned comparison.
      EXPECT_EQ(dsp->m_pc, (c.*b.taken) ? 20 : 1) << c.acc << " " << std::hex << b.word;
    }
    auto dsp = MakeDsp();
    // Loads CA with 0x33 if ACC is at least 0; otherwise CA keeps the 0 that the sync gave it.
    RunWords(*dsp, 0, {Cat3(8, 0x33)}, [&](TMS57002& d) { d.m_acc = c.acc; });
    EXPECT_EQ(dsp->m_ca, c.notNegative ? 0x33 : 0) << c.acc;
  }
}

TEST(Tms57002Cat3, BranchOnOverflowClearsTheFlag)
{
  for (bool overflow : {false, true})
  {
    auto dsp = MakeDsp();
    // Set after the sync, which clears the overflow flags itself.
    RunWords(*dsp, 0, {Bov(9)}, [&](TMS57002& d) { d.m_st1 |= overflow ? TMS57002::ST1_ACC_OVERFLOW : 0; });
    EXPECT_EQ(dsp->m_pc, overflow ? 9 : 1);
    EXPECT_EQ(dsp->m_st1 & TMS57002::ST1_ACC_OVERFLOW, 0u);
  }
}

TEST(Tms57002Cat3, LoadsAndUnconditionalBranch)
{
  auto dsp = MakeDsp();
  // NOPs fill the gaps, so a branch that lands wrongly would not meet the idle word at once.
  std::vector<u32> program(40, NOP);
  program[0] = LdCa(0x80);
  program[1] = LdId(0x81);
  program[2] = Bra(30);
  // If the branch fell through, CA would end as 1 and not 0x80.
  program[3] = LdCa(1); // never reached
  program[30] = IDLE;
  LoadProgram(*dsp, 0, 0, program);
  RunPeriod(*dsp);
  EXPECT_EQ(dsp->m_ca, 0x80);
  EXPECT_EQ(dsp->m_id, 0x81);
  // The idle word at 30 still advances the PC before execution stops.
  EXPECT_EQ(dsp->m_pc, 31);
}

} // namespace
