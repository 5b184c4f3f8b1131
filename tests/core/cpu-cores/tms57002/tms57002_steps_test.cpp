// Shared steps of the TMS57002 instructions: coefficient fetch with host updates,
// ACC store, MACC output conversion, product and external address.

#include "tms57002_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace Tms;

TEST(Tms57002Steps, StoreAccFlagsAndSaturates)
{
  struct Case
  {
    s64 sum;
    bool saturate;
    u32 acc;
    bool overflow;
  };
  // The two 32-bit limits themselves raise no flag; one step beyond them does. Without saturation
  // the low 32 bits remain, so -0x80000001 turns into 0x7fffffff.
  const Case cases[] = {
    {0x7fffffff, false, 0x7fffffff, false},  {-0x80000000ll, true, 0x80000000, false},
    {0x80000000, false, 0x80000000, true},   {0x80000000, true, 0x7fffffff, true},
    {-0x80000001ll, true, 0x80000000, true}, {-0x80000001ll, false, 0x7fffffff, true},
    {0x123456789ll, false, 0x23456789, true},
  };
  for (const Case& c : cases)
  {
    // A new chip for each case keeps an overflow flag from leaking into the next one.
    TMS57002 dsp;
    dsp.m_st1 = c.saturate ? TMS57002::ST1_ACC_SATURATE : 0;
    dsp.StoreAcc(c.sum);
    EXPECT_EQ(static_cast<u32>(dsp.m_acc), c.acc) << c.sum;
    EXPECT_EQ((dsp.m_st1 & TMS57002::ST1_ACC_OVERFLOW) != 0, c.overflow) << c.sum;
  }
}

TEST(Tms57002Steps, MaccOutputShiftsRoundsAndSaturates)
{
  struct Case
  {
    s64 macc;
    u32 shift, rounding;
    bool saturate;
    s64 output;
    bool overflow;
  };
  // Halves round upwards: with rounding 1, -0x8000 + 0x8000 gives 0, while -0x8001 + 0x8000 leaves
  // -1, which stays -1 after the final shift. With rounding 2, 0x17fffff + 0x800000 is 0x1ffffff;
  // clearing the low 24 bits leaves 0x1000000, so the output is 0x100.
  const Case cases[] = {
    {0x7fffffff8000, 0, 1, false, 0x80000000, true}, // rounding carries into bit 47
    {0x7fffffff8000, 0, 1, true, 0x7fffffff, true},
    {0x800000000000, 0, 0, false, 0x80000000, true},
    {0x800000000000, 3, 0, false, 0x800000, false},
    {-0x800000000001, 0, 0, true, -0x80000000ll, true},
    {0x8000, 0, 1, false, 1, false},
    {0x7fff, 0, 1, false, 0, false},
    {-0x8000, 0, 1, false, 0, false},
    {-0x8001, 0, 1, false, -1, false},
    {0x7fffff, 0, 2, false, 0, false},
    {0x800000, 0, 2, false, 0x100, false},
    {0x17fffff, 0, 2, false, 0x100, false},
    {0x1800000, 0, 2, false, 0x200, false},
    {0x1ffff, 0, 3, false, 0, false},
    {0x20000, 0, 3, false, 4, false},
    {0x7fffffff, 0, 4, false, 0, false},
    {0x80000000, 0, 4, false, 0x10000, false},
    {0x123456789abc, 0, 4, false, 0x12340000, false}, // low 16 bits of O cleared
    {s64{1} << 45, 1, 0, false, 0x80000000, true},    // shift windows
    {s64{1} << 44, 1, 0, false, 0x40000000, false},
    {s64{1} << 43, 2, 0, false, 0x80000000, true},
    {s64{1} << 55, 3, 0, false, 0x80000000, true},
    {s64{1} << 50, 3, 0, false, 0x04000000, false},
    {s64{1} << 47, 0, 2, true, 0x7fffffff, true},     // the limit is not masked by rounding 2
    {-(s64{1} << 50), 1, 0, true, 0x7fffffff, true},  // direction from bit 51 after the shift
  };
  for (const Case& c : cases)
  {
    TMS57002 dsp;
    dsp.m_maccDelayed = c.macc;
    dsp.m_macc = 99; // not what the output reads
    EXPECT_EQ(dsp.MaccOutput(c.shift, c.rounding, c.saturate), c.output)
      << std::hex << c.macc << " s" << c.shift << " r" << c.rounding << " sat" << c.saturate;
    EXPECT_EQ((dsp.m_st1 & TMS57002::ST1_MACC_OVERFLOW) != 0, c.overflow) << std::hex << c.macc;
  }
}

TEST(Tms57002Steps, ProductSignExtendsTheDataWord)
{
  struct Case
  {
    u32 c, d;
    s64 p;
  };
  // Both factors are signed, the coefficient over 32 bits and the data word over 24. In the last
  // case -0x80 times 0x7fffff, shifted right by 7, gives -0x7fffff.
  const Case cases[] = {
    {0x40000000, 0x800000, -0x400000000000ll},
    {1, 0xffffff, -1},          // -1 >> 7 stays -1
    {0x80, 0x000100, 0x100},
    {0xffffff80, 0x7fffff, -0x7fffff},
  };
  for (const Case& c : cases)
  {
    TMS57002 dsp;
    EXPECT_EQ(dsp.Product(c.c, c.d), c.p) << std::hex << c.c << " " << c.d;
    EXPECT_EQ(dsp.m_lastCoef, c.c);
  }
}

TEST(Tms57002Steps, FetchCoefDrainsTheQueueThenReshapesByCoefMode)
{
  // One chip serves the whole test, and each step relies on the queue and memory the earlier ones
  // left, so the order of the calls matters.
  TMS57002 dsp;
  dsp.m_coef[5] = 0x12345678;
  dsp.m_coef[9] = 0x12345678;
  dsp.m_st1 = 2 << 18; // coefMode 2
  EXPECT_EQ(dsp.FetchCoef(5), 0x56780000u);
  dsp.m_st1 = 1 << 18;
  EXPECT_EQ(dsp.FetchCoef(5), 0x12340000u);
  // Mode 3 leaves the word as it is.
  dsp.m_st1 = 3 << 18;
  EXPECT_EQ(dsp.FetchCoef(5), 0x12345678u);

  // An empty queue starts nothing.
  dsp.m_updateAddress = 5;
  dsp.m_st1 = 2 << 18;
  EXPECT_EQ(dsp.FetchCoef(5), 0x56780000u);
  EXPECT_EQ(dsp.m_status & TMS57002::STATUS_UPDATING, 0u);

  dsp.m_updateQueue[0] = 0xaaaa0001;
  dsp.m_updateQueue[1] = 0xbbbb0002;
  dsp.m_updateWrite = 2;
  // Entries are waiting, but address 9 is not the update address, so memory is read and reshaped
  // by mode 2 as usual.
  EXPECT_EQ(dsp.FetchCoef(9), 0x56780000u); // not the update address: nothing starts
  EXPECT_EQ(dsp.FetchCoef(5), 0xaaaa0001u); // queued values are not reshaped
  EXPECT_EQ(static_cast<u32>(dsp.m_coef[5]), 0xaaaa0001u);
  EXPECT_EQ(dsp.m_status & TMS57002::STATUS_UPDATING, TMS57002::STATUS_UPDATING);
  EXPECT_EQ(dsp.FetchCoef(9), 0xbbbb0002u); // any address takes the next one
  EXPECT_EQ(static_cast<u32>(dsp.m_coef[9]), 0xbbbb0002u);
  EXPECT_EQ(dsp.m_status & TMS57002::STATUS_UPDATING, 0u);
  // The queue has run dry, so the same word now comes from memory and is reshaped: the low half of
  // 0xbbbb0002 moves to the top.
  EXPECT_EQ(dsp.FetchCoef(9), 0x00020000u);
  EXPECT_TRUE(dsp.IsUpdateQueueEmpty());
}

TEST(Tms57002Steps, ExtAddressScalesAndMasks)
{
  struct Case
  {
    u32 st0, xoa, xba, address;
  };
  // The offset and base add up to 5 in the first four cases, and the two ST0 flags scale that by
  // 4, 8, 2 and 4. Bits 16 and 17 of ST0 select the mask; with both set the expected address is 0.
  // The fifth case sums to 0x80000, which has no bits left under the 0xffff mask.
  const Case cases[] = {
    {TMS57002::ST0_EXT_WORD24 | TMS57002::ST0_EXT_BYTE_BUS, 3, 2, 20},
    {TMS57002::ST0_EXT_WORD24, 3, 2, 40},
    {TMS57002::ST0_EXT_BYTE_BUS, 3, 2, 10},
    {0, 3, 2, 20},
    {TMS57002::ST0_EXT_BYTE_BUS, 0x7ffff, 1, 0},                // 0xffff mask
    {TMS57002::ST0_EXT_BYTE_BUS | 0x10000, 0x1ffff, 0, 0x3fffe}, // 0x3ffff mask
    {TMS57002::ST0_EXT_BYTE_BUS | 0x20000, 0x7ffff, 0, 0xffffe}, // 0xfffff mask
    {TMS57002::ST0_EXT_WORD24 | 0x30000, 0x1234, 0x55, 0},
  };
  for (const Case& c : cases)
  {
    // These literal results matter because the reference test calls ExtAddress() itself and would
    // agree with a wrong address.
    TMS57002 dsp;
    dsp.m_st0 = c.st0;
    dsp.m_xoa = c.xoa;
    dsp.m_xba = c.xba;
    EXPECT_EQ(dsp.ExtAddress(), c.address) << std::hex << c.st0;
  }
}

} // namespace
