// The decoder emits the documented decoded-op id for every field under every mode
// combination that the id folds in, and the documented CA/ID steps in the end op.

#include "tms57002_test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace Tms;

// Weights of the selectors added to a row's first id; 0 = not a selector of the row.
struct Weights
{
  // Each weight is the distance between the ids of two neighbouring values of that selector, so an
  // id is a mixed-radix number added to the row's first id. Designated initializers must follow
  // this declaration order, which is not the order of significance: D_DB_ACC gives accShift7 the
  // weight 4 but dataBank 2.
  u32 cInd = 0, dInd = 0, dataShift7 = 0, accShift7 = 0, dataBank = 0, outShift = 0, round = 0, sat = 0,
      preShift = 0;
};

// Tells which argument of Word() carries the row's field: the first for CAT1, the second for PRE.
// A PRE op precedes the category-1 op in the chain.
enum Cat
{
  CAT1,
  PRE,
};

struct Row
{
  Cat cat;
  u32 field;
  u32 first;
  Weights w;
};

// The documented id table (category 1 and category-2 transfers).
const Weights ACC{.accShift7 = 1};
const Weights C{.cInd = 1};
const Weights C_ACC{.cInd = 1, .accShift7 = 2};
const Weights D_DB{.dInd = 1, .dataBank = 2};
const Weights D_DB_ACC{.dInd = 1, .accShift7 = 4, .dataBank = 2};
const Weights C_D_DB{.cInd = 1, .dInd = 2, .dataBank = 4};
const Weights D_DS_DB{.dInd = 1, .dataShift7 = 2, .dataBank = 4};
const Weights C_D_DS_DB{.cInd = 1, .dInd = 2, .dataShift7 = 4, .dataBank = 8};
// The widest layout has 2 x 2 x 2 x 4 x 5 x 2 = 320 ids, so field 5 covers 20 to 339 and field 6
// starts at 340. Rounding counts five values here, not eight, hence the sat weight of 32 x 5 =
// 160.
const Weights F5{.dInd = 1, .dataShift7 = 2, .dataBank = 4, .outShift = 8, .round = 32, .sat = 160};
const Weights F6{.cInd = 1, .outShift = 2, .round = 8, .sat = 40};
const Weights F36{.cInd = 1, .dInd = 2, .dataBank = 4, .preShift = 8};
const Weights F37{.dInd = 1, .accShift7 = 4, .dataBank = 2, .preShift = 8};
const Weights F38{.cInd = 1, .accShift7 = 2, .preShift = 4};
const Weights P3{.dInd = 1, .dataBank = 2, .outShift = 4, .round = 16, .sat = 80};
const Weights P6{.dInd = 1, .dataBank = 2, .outShift = 4, .sat = 16};
const Weights SO{.outShift = 1, .round = 4, .sat = 20};

// Each row starts where the one before it ends, from 4 up to 1614. Ids 0 to 3 are the end ops and
// 1615 is the first id after the table, so widening one row moves the first id of all later rows.
const Row ROWS[] = {
  {CAT1, 1, 4, ACC},       {CAT1, 2, 6, ACC},        {CAT1, 3, 8, D_DB_ACC},  {CAT1, 4, 16, C_ACC},
  {CAT1, 5, 20, F5},       {CAT1, 6, 340, F6},       {CAT1, 7, 420, C_D_DB},  {CAT1, 9, 428, D_DB_ACC},
  {CAT1, 10, 436, C_ACC},  {CAT1, 11, 440, F5},      {CAT1, 12, 760, F6},     {CAT1, 13, 840, C_D_DB},
  {CAT1, 17, 848, D_DS_DB}, {CAT1, 18, 856, C},      {CAT1, 20, 858, D_DS_DB}, {CAT1, 21, 866, C},
  {CAT1, 22, 868, C_D_DS_DB}, {CAT1, 23, 884, D_DS_DB}, {CAT1, 24, 892, C},   {CAT1, 25, 894, C_D_DS_DB},
  {CAT1, 33, 910, C_D_DB}, {CAT1, 34, 918, C_ACC},   {CAT1, 36, 922, F36},    {CAT1, 37, 954, F37},
  {CAT1, 38, 986, F38},    {CAT1, 40, 1002, C_D_DB}, {CAT1, 41, 1010, F36},   {CAT1, 42, 1042, F37},
  {CAT1, 46, 1074, F38},   {CAT1, 49, 1090, D_DB},   {CAT1, 50, 1094, D_DB},  {CAT1, 51, 1098, C},
  {CAT1, 52, 1100, {}},    {CAT1, 53, 1101, {}},     {CAT1, 56, 1102, C_D_DB}, {CAT1, 57, 1110, C},
  {PRE, 1, 1112, C_ACC},   {PRE, 2, 1116, D_DB_ACC}, {PRE, 3, 1124, P3},      {PRE, 5, 1284, F6},
  {PRE, 6, 1364, P6},      {PRE, 7, 1396, P6},       {PRE, 8, 1428, ACC},     {PRE, 9, 1430, ACC},
  {PRE, 14, 1432, {}},     {PRE, 15, 1433, D_DB},    {PRE, 16, 1437, D_DB},   {PRE, 17, 1441, D_DB},
  {PRE, 18, 1445, D_DB},   {PRE, 19, 1449, D_DB},    {PRE, 32, 1453, SO},     {PRE, 33, 1493, SO},
  {PRE, 34, 1533, SO},     {PRE, 35, 1573, SO},      {PRE, 49, 1613, C},
};

// The order matters: the id test fills this struct by position.
struct Modes
{
  u32 dataShift7, accShift7, dataBank, outShift, roundMode, sat, preShift;
};

// Mode bits are masked out of the noise first because the wanted modes are ORed in; a leftover bit
// would select another id.
u32 St1Of(const Modes& m, u32 noise)
{
  // Bits outside the modes must not change the id.
  const u32 st1 = noise & ~(TMS57002::ST1_DATA_SHIFT7 | TMS57002::ST1_ACC_SHIFT7 | TMS57002::ST1_DATA_BANK |
                            TMS57002::ST1_MACC_OUT_SHIFT | TMS57002::ST1_ROUND_MODE | TMS57002::ST1_MACC_SATURATE |
                            TMS57002::ST1_MACC_PRE_SHIFT);
  return st1 | (m.dataShift7 << 1) | (m.accShift7 << 2) | (m.dataBank << 20) | (m.outShift << 11) |
         (m.roundMode << 15) | (m.sat << 5) | (m.preShift << 7);
}

// Decodes `word` as the second word of a run (after a NOP that is the only word run)
// and returns its chain.
std::vector<u32> Decode(TMS57002& dsp, u32 word, u32 st1)
{
  // With the cache emptied, the NOP's op lands at index 0, which the return statement relies on. A
  // chain kept from an earlier call could also be found again under the same PC and ST1 key,
  // although the word has changed.
  dsp.ClearCache();
  dsp.m_program[0] = NOP;
  dsp.m_program[1] = word;
  // The idle word ends the decode run, so nothing beyond these three words is decoded.
  dsp.m_program[2] = IDLE;
  dsp.m_st1 = st1;
  dsp.m_pc = 0;
  // Sync is not called here, so this is what takes the DSP out of the idle state it has after a
  // reset.
  dsp.m_status = 0;
  dsp.m_rptc = 0;
  // One cycle executes just the NOP, but the whole run is decoded. The word under test thus gets
  // its chain, and ST1 any change made by the decoder, without being executed.
  dsp.Execute(1);
  // A NOP decodes to a lone end op, whose link leads to the first op of the next word.
  return ChainFrom(dsp, dsp.m_ops[0].next);
}

// Addressing forms: bits 7-10 and what they make of C and D.
struct Form
{
  u32 bits;
  // The steps are what the form asks for; they reach the end op only in rows that use the operand
  // concerned.
  bool cInd, dInd, caStep, idStep;
};
const Form FORMS[] = {
  {A_DDIR, true, false, false, false},  {A_CDIR, false, true, false, false},
  {A_CCA_DID_INC, true, true, true, true}, {A_B10, true, true, false, false},
  {A_B10_CCA_INC | A_B10_DID_INC, true, true, true, true}, {A_DID_INC, true, true, false, true},
};

TEST(Tms57002Ids, EveryFamilyDecodesToItsDocumentedIds)
{
  auto dsp = MakeDsp();
  std::mt19937 rng(57002);
  for (const Row& row : ROWS)
  {
    const Weights& w = row.w;
    // A selector without a weight gets a single pass with value 0, which keeps the number of
    // combinations down.
    const auto range = [](u32 weight, u32 n) { return weight ? n : 1u; };
    for (u32 ds = 0; ds < range(w.dataShift7, 2); ds++)
    for (u32 as = 0; as < range(w.accShift7, 2); as++)
    for (u32 db = 0; db < range(w.dataBank, 2); db++)
    for (u32 os = 0; os < range(w.outShift, 4); os++)
    for (u32 rm = 0; rm < range(w.round, 8); rm++)
    for (u32 sat = 0; sat < range(w.sat, 2); sat++)
    for (u32 pre = 0; pre < range(w.preShift, 4); pre++)
    for (const Form& form : FORMS)
    {
      const u32 st1 = St1Of({ds, as, db, os, rm, sat, pre}, rng() & 0xffffff);
      const u32 word = (row.cat == CAT1) ? Word(row.field, 0, form.bits, rng() & 0x7f) : Word(0, row.field, form.bits, rng() & 0x7f);
      // Round modes 5 to 7 share the ids of mode 0.
      const u32 round = rm < 5 ? rm : 0;
      // For field 5 with D indirect, ds = 1, db = 0, os = 2, rm = 3 and sat = 1 this gives 20 + 1
      // + 2 + 16 + 96 + 160 = 295.
      const u32 id = row.first + w.cInd * form.cInd + w.dInd * form.dInd + w.dataShift7 * ds + w.accShift7 * as +
                     w.dataBank * db + w.outShift * os + w.round * round + w.sat * sat + w.preShift * pre;
      // The end op's id is itself the step mask: 1 steps CA, 2 steps ID, 3 both. Field 1 uses
      // neither C nor D, so it ends in 0 under every form.
      const u32 end = (w.cInd && form.caStep ? 1 : 0) + (w.dInd && form.idStep ? 2 : 0);
      ASSERT_EQ(Decode(*dsp, word, st1), (std::vector<u32>{id, end}))
        << "field " << row.field << " st1 " << std::hex << st1 << " word " << word;
    }
  }
  EXPECT_EQ(dsp->m_undefinedSeen, 0);
}

TEST(Tms57002Ids, EveryOtherFieldIsUndefined)
{
  // Category-1 fields stop at 62, because 63 in the top six bits (0xfc0000) marks a category-3
  // word.
  std::vector<bool> cat1Defined(63), cat2Defined(128);
  for (const Row& row : ROWS)
    (row.cat == CAT1 ? cat1Defined : cat2Defined)[row.field] = true;
  // These category-2 fields are defined but absent from ROWS: their ids, 1615 to 1645, do not vary
  // with the modes or the addressing.
  for (u32 field : {58, 60, 61, 64, 65, 68, 69, 72, 73, 74, 75, 80, 81, 84, 85, 88, 89, 90, 91, 96, 97, 98, 99, 104,
                    105, 106, 107, 108, 109, 110, 111})
    cat2Defined[field] = true;

  auto dsp = MakeDsp();
  for (u32 field = 1; field < 128; field++)
  {
    const bool cat1 = field < 63;
    if ((cat1 && cat1Defined[field]) || (!cat1 && cat2Defined[field]))
      continue;
    // Reset for each word, so that the 1 expected below comes from this word alone.
    dsp->m_undefinedSeen = 0;
    const u32 word = cat1 ? Word(field, 0, A_DID_INC) : Word(0, field, A_DID_INC);
    EXPECT_EQ(Decode(*dsp, word, 0), (std::vector<u32>{0})) << field;
    EXPECT_EQ(dsp->m_undefinedSeen, 1) << field;
    // Numbers below 63 exist in both categories, so one that is undefined in both is decoded a
    // second time as a category-2 field.
    if (cat1 && !cat2Defined[field])
    {
      dsp->m_undefinedSeen = 0;
      EXPECT_EQ(Decode(*dsp, Word(0, field, A_DID_INC), 0), (std::vector<u32>{0})) << field;
      EXPECT_EQ(dsp->m_undefinedSeen, 1) << field;
    }
  }
}

// The ids show which modes applied. In the last case 17 is 16 + 1 for C indirect with accShift7
// still clear; had the mode op taken effect first, it would be 19.
TEST(Tms57002Ids, PreCategory1AndPostOpsChainInOrderWithMergedSteps)
{
  auto dsp = MakeDsp();
  // D(ID++) <- SI0 with ACC += D(ID++): one ID step.
  EXPECT_EQ(Decode(*dsp, Word(3, 16, A_DID_INC), 0), (std::vector<u32>{1438, 9, 2}));
  // C(CA++) <- ACC with D direct: the category-1 D is direct, the transfer's C steps CA.
  EXPECT_EQ(Decode(*dsp, Word(3, 1, A_CCA_INC | A_DDIR), 0), (std::vector<u32>{1113, 8, 1}));
  // ACC += C(CA++) then set accShift7: category-1 op before the mode op.
  EXPECT_EQ(Decode(*dsp, Word(4, 81, A_CCA_INC), 0), (std::vector<u32>{17, 1627, 1}));
}

TEST(Tms57002Ids, ModeWordsChangeSt1WhileDecoding)
{
  struct Case
  {
    u32 field;
    u32 id;
    u32 mask;
    u32 value;
  };
  const Case cases[] = {
    {58, 1615, TMS57002::ST1_MACC_OVERFLOW, TMS57002::ST1_MACC_OVERFLOW}, // acts only when run
    {60, 1616, TMS57002::ST1_ACC_SATURATE, 0},         {61, 1617, TMS57002::ST1_ACC_SATURATE, 8},
    {64, 1618, TMS57002::ST1_MACC_SATURATE, 0},        {65, 1619, TMS57002::ST1_MACC_SATURATE, 0x20},
    {68, 1620, TMS57002::ST1_DATA_BANK, 0},            {69, 1621, TMS57002::ST1_DATA_BANK, 0x100000},
    {72, 1622, TMS57002::ST1_COEF_MODE, 0},            {75, 1625, TMS57002::ST1_COEF_MODE, 0xc0000},
    {73, 1623, TMS57002::ST1_COEF_MODE, 0x40000},      {80, 1626, TMS57002::ST1_ACC_SHIFT7, 0},
    {81, 1627, TMS57002::ST1_ACC_SHIFT7, 4},           {84, 1628, TMS57002::ST1_DATA_SHIFT7, 0},
    {85, 1629, TMS57002::ST1_DATA_SHIFT7, 2},          {88, 1630, TMS57002::ST1_MACC_PRE_SHIFT, 0},
    {91, 1633, TMS57002::ST1_MACC_PRE_SHIFT, 0x180},   {96, 1634, TMS57002::ST1_MACC_OUT_SHIFT, 0},
    {98, 1636, TMS57002::ST1_MACC_OUT_SHIFT, 0x1000},  {104, 1638, TMS57002::ST1_ROUND_MODE, 0},
    {107, 1641, TMS57002::ST1_ROUND_MODE, 0x18000},    {111, 1645, TMS57002::ST1_ROUND_MODE, 0x38000},
  };
  auto dsp = MakeDsp();
  // Starting from all zeros and all ones makes both the setting and the clearing of bits visible,
  // and shows that the bits outside the mask survive.
  for (u32 start : {0u, 0xffffffu})
  {
    for (const Case& c : cases)
    {
      EXPECT_EQ(Decode(*dsp, Word(0, c.field, A_DID_INC), start), (std::vector<u32>{c.id, 0})) << c.field;
      // Field 58 leaves its bit as it was, since its op is decoded but never executed here. Field
      // 111 stores round mode 7 unchanged in ST1, even though ids treat modes 5 to 7 as 0.
      const u32 expected = (c.field == 58) ? (start & c.mask) : c.value;
      EXPECT_EQ(dsp->m_st1 & c.mask, expected) << c.field;
      EXPECT_EQ(dsp->m_st1 & ~c.mask, start & ~c.mask) << c.field;
    }
  }
}

TEST(Tms57002Ids, Category3WordsIgnoreBits8To10AndNeverStep)
{
  // A 0 means that no op precedes the end op. That is legal for k = 0, while 5, 6, 7, 13 and 14
  // must also be reported as undefined.
  const u32 ids[16] = {0, 1646, 1647, 1648, 1649, 0, 0, 0, 1650, 1651, 1652, 1653, 1654, 0, 0, 1655};
  auto dsp = MakeDsp();
  for (u32 k = 0; k < 16; k++)
  {
    // In other words these bits belong to the addressing form and can request CA or ID steps; here
    // the end op must stay 0 with them set.
    for (u32 bits : {0u, 0x700u})
    {
      dsp->m_undefinedSeen = 0;
      const std::vector<u32> expected = ids[k] ? std::vector<u32>{ids[k], 0} : std::vector<u32>{0};
      EXPECT_EQ(Decode(*dsp, Cat3(k, 0x55) | bits, 0), expected) << k;
      const bool undefined = (ids[k] == 0 && k != 0);
      EXPECT_EQ(dsp->m_undefinedSeen, undefined ? 1 : 0) << k;
    }
  }
}

} // namespace
