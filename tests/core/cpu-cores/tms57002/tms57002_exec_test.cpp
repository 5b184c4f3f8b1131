// Decoded-code cache, decoder and execution loop of the TMS57002.

#include "tms57002_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Tms;

constexpr u32 IDLE_OP = 1646;

// Ids of the chain decoded for PC under the current ST1, up to and including the first end op.
std::vector<u32> ChainAt(const TMS57002& dsp, u8 pc)
{
  std::vector<u32> ids;
  const u32 key = dsp.m_st1 & TMS57002::CACHE_KEY_MASK;
  s32 entry = dsp.m_cacheHeads[pc];
  while (entry >= 0 && dsp.m_cacheEntries[entry].key != key)
    entry = dsp.m_cacheEntries[entry].next;
  return (entry < 0) ? ids : ChainFrom(dsp, dsp.m_cacheEntries[entry].firstOp);
}

TEST(Tms57002Exec, BudgetAndIdle)
{
  auto dsp = MakeDsp();
  dsp->m_cyclesLeft = 5;
  EXPECT_EQ(dsp->Execute(-3), 0);
  EXPECT_EQ(dsp->m_cyclesLeft, 0);
  EXPECT_EQ(dsp->Execute(0), 0);
  EXPECT_EQ(dsp->m_statCycles, 0u);

  // Idle after reset: the whole budget is counted and nothing runs.
  EXPECT_EQ(dsp->Execute(100), 100);
  EXPECT_EQ(dsp->m_statCycles, 100u);
  EXPECT_EQ(dsp->m_cacheEntryCount, 0);

  // The idle word completes, then the rest of the budget is dropped.
  LoadProgram(*dsp, 0, 0, {NOP, NOP, IDLE, LdCa(7)});
  dsp->Sync();
  EXPECT_EQ(dsp->Execute(50), 50);
  EXPECT_EQ(dsp->m_pc, 3);
  EXPECT_EQ(dsp->m_ca, 0);
  EXPECT_EQ(dsp->m_cyclesLeft, 0);
  EXPECT_EQ(dsp->m_statCycles, 150u);
  EXPECT_EQ(dsp->Execute(50), 50); // halted until the next sync
  EXPECT_EQ(dsp->m_pc, 3);
}

TEST(Tms57002Exec, ZeroProgramDecodesInOneRunAndWraps)
{
  auto dsp = MakeDsp();
  LoadProgram(*dsp, 0, 0, std::vector<u32>(256, NOP));
  dsp->Sync();
  dsp->Execute(1);
  EXPECT_EQ(dsp->m_cacheEntryCount, 256);
  EXPECT_EQ(dsp->m_opCount, 256);
  EXPECT_EQ(dsp->m_pc, 1);
  dsp->Execute(255);
  EXPECT_EQ(dsp->m_pc, 0);
  dsp->Execute(256);
  EXPECT_EQ(dsp->m_pc, 0);
  EXPECT_EQ(dsp->m_opCount, 256); // the chain loops onto itself: nothing decoded again
  EXPECT_EQ(dsp->m_ops[255].next, 0);
}

TEST(Tms57002Exec, RepeatRunsTheNextWordNPlusOneTimes)
{
  struct Case
  {
    u32 count;
    u32 expectedRuns;
  };
  for (const Case& c : {Case{0, 1}, Case{3, 4}, Case{255, 256}})
  {
    auto dsp = MakeDsp();
    LoadProgram(*dsp, 0, 0,
                {
                  Rpt(c.count),
                  Word(0, 16, A_DID_INC), // D(ID++) <- SI0
                  IDLE,
                });
    dsp->m_serialIn[0] = 0x42;
    dsp->Sync();
    // The repeat word and each repetition cost a cycle.
    dsp->Execute(1 + static_cast<s32>(c.expectedRuns));
    EXPECT_EQ(dsp->m_id, static_cast<u8>(c.expectedRuns)) << c.count;
    EXPECT_EQ(dsp->m_pc, 2) << c.count;
    EXPECT_EQ(dsp->m_data0[(255 + c.expectedRuns - 1) & 0xff], 0x42); // BA0 stepped to 255 by the sync
  }
}

TEST(Tms57002Exec, RepetitionsStepTheMaccPipelineAndTransfers)
{
  auto dsp = MakeDsp();
  LoadProgram(*dsp, TMS57002::ST0_EXT_WORD24 | TMS57002::ST0_EXT_BYTE_BUS | TMS57002::ST0_HOLD_BASES, 0,
              {
                Word(51, 0, A_CDIR, 1), // MACC <- C[1] x 65536
                Word(56, 0, A_DDIR, 0), // external write of D[0]
                Rpt(2),
                Word(0, 3, A_DID_INC),  // D(ID++) <- MACC output, three times
                IDLE,
              },
              {0, 0x100});
  dsp->m_data0[0] = 0x123456;
  dsp->Sync();
  dsp->m_xba = 0;
  dsp->Execute(6);
  EXPECT_EQ(dsp->m_data0[0], 0x1); // the load, through the pipeline
  EXPECT_EQ(dsp->m_data0[2], 0x1);
  EXPECT_EQ(dsp->m_statExtWrites, 3u); // RPT and two repetitions each took a step
  EXPECT_EQ(dsp->m_status & TMS57002::STATUS_EXT_WRITE, 0u);
  EXPECT_EQ(dsp->m_extMemory[2], 0x56);
}

TEST(Tms57002Exec, BranchUnderRepeatTakesEffectWhenTheRepeatEnds)
{
  auto dsp = MakeDsp();
  std::vector<u32> program(16, NOP);
  program[0] = Rpt(2);
  program[1] = Bra(10); // B 10
  program[2] = LdCa(2); // skipped
  program[10] = LdId(9);
  program[11] = IDLE;
  LoadProgram(*dsp, 0, 0, program);
  // RPT and three runs of the branch; the target runs only in the fifth cycle.
  dsp->Sync();
  dsp->Execute(4);
  EXPECT_EQ(dsp->m_pc, 10);
  EXPECT_EQ(dsp->m_id, 0);
  EXPECT_EQ(dsp->m_rptc, 0);
  dsp->Sync();
  dsp->Execute(5);
  EXPECT_EQ(dsp->m_id, 9);
  EXPECT_EQ(dsp->m_ca, 0);
}

TEST(Tms57002Exec, ModeWordKeysTheWordsAfterIt)
{
  auto dsp = MakeDsp();
  std::vector<u32> program(12, NOP);
  program[5] = Word(0, 69); // data bank 1
  program[11] = IDLE;
  LoadProgram(*dsp, 0, 0, program);
  dsp->Sync();
  dsp->Execute(1);
  // The whole run is decoded at once: ST1 already holds the new mode.
  EXPECT_TRUE(dsp->m_st1 & TMS57002::ST1_DATA_BANK);
  for (u32 pc = 0; pc < 12; pc++)
  {
    const s32 entry = dsp->m_cacheHeads[pc];
    ASSERT_GE(entry, 0);
    EXPECT_EQ(dsp->m_cacheEntries[entry].key, pc <= 5 ? 0u : TMS57002::ST1_DATA_BANK) << pc;
  }
  EXPECT_EQ(ChainAt(*dsp, 11), (std::vector<u32>{IDLE_OP, 0}));
  EXPECT_EQ(dsp->m_ops[dsp->m_opCount - 1].next, -1); // the run ends at the idle word
}

TEST(Tms57002Exec, ProgramReloadRunsTheNewProgram)
{
  auto dsp = MakeDsp();
  LoadProgram(*dsp, 0, 0, {LdCa(5), IDLE});
  RunPeriod(*dsp);
  EXPECT_EQ(dsp->m_ca, 5);
  LoadProgram(*dsp, 0, 0, {LdCa(9), IDLE});
  RunPeriod(*dsp);
  EXPECT_EQ(dsp->m_ca, 9);
}

TEST(Tms57002Exec, UndefinedFieldsDecodeToNothingButTheEndOp)
{
  struct Case
  {
    u32 word;
    std::vector<u32> ids;
  };
  const Case cases[] = {
    {Cat3(5), {0}},                          // category 3, k = 5
    {0xfc0000 | (1u << 11), {0}},            // category 3 with bit 11 set
    {Word(8, 0, A_DID_INC), {0}},            // category-1 field 8; no op, so no step
    {Word(0, 4, A_DID_INC), {0}},            // undefined category-2 field
    {Word(3, 4, A_DID_INC), {8 + 1, 2}},     // the category-1 op still decodes and steps ID
  };
  for (const Case& c : cases)
  {
    auto dsp = MakeDsp();
    LoadProgram(*dsp, 0, 0, {c.word, IDLE});
    RunPeriod(*dsp);
    EXPECT_EQ(dsp->m_undefinedSeen, 1) << std::hex << c.word;
    EXPECT_EQ(ChainAt(*dsp, 0), c.ids) << std::hex << c.word;
  }
}

TEST(Tms57002Exec, OpIdOutOfRangeStopsTheCall)
{
  auto dsp = MakeDsp();
  LoadProgram(*dsp, 0, 0, {NOP, NOP, IDLE});
  RunPeriod(*dsp);
  dsp->m_ops[1].id = 1656;
  dsp->Sync();
  const u64 cycles = dsp->m_statCycles;
  EXPECT_EQ(dsp->Execute(10), 10);
  EXPECT_EQ(dsp->m_cyclesLeft, 0);
  EXPECT_EQ(dsp->m_undefinedSeen, 1);
  EXPECT_EQ(dsp->m_pc, 1);
  EXPECT_EQ(dsp->m_statCycles, cycles);
}

TEST(Tms57002Exec, DecodeRunStopsBeforeTheTablesOverflow)
{
  auto dsp = MakeDsp();
  std::vector<u32> program(256, NOP);
  program[0] = Word(0, 105); // round mode 1: the second pass needs a new key
  LoadProgram(*dsp, 0, 0, program);
  dsp->Sync();
  // Just under the clearing thresholds: one pass fits, the word after it does not.
  dsp->m_cacheEntryCount = TMS57002::CLEAR_ENTRY_THRESHOLD;
  dsp->m_opCount = TMS57002::CLEAR_OP_THRESHOLD;
  dsp->Execute(1);
  EXPECT_EQ(dsp->m_cacheEntryCount, static_cast<s32>(TMS57002::MAX_CACHE_ENTRIES));
  EXPECT_EQ(dsp->m_opCount, TMS57002::CLEAR_OP_THRESHOLD + 257);
  EXPECT_EQ(dsp->m_ops[dsp->m_opCount - 1].next, -1);

  // Reaching the open end looks PC 0 up again, which clears and redecodes.
  dsp->Execute(256);
  EXPECT_EQ(dsp->m_pc, 1);
  EXPECT_EQ(dsp->m_cacheEntryCount, 256); // one pass under the new key, closed onto itself
}

// External transfer steps: one per instruction, at the positions of the word format.
TEST(Tms57002Exec, ExternalTransferSteps)
{
  struct Case
  {
    u32 st0;
    u32 wordAddress;
    u32 firstStep;
    std::vector<u32> shifts; // position of each step within the word
  };
  const Case cases[] = {
    {TMS57002::ST0_EXT_WORD24 | TMS57002::ST0_EXT_BYTE_BUS, 5, 20, {16, 8, 0}},
    {TMS57002::ST0_EXT_WORD24, 5, 40, {20, 16, 12, 8, 4, 0}},
    {TMS57002::ST0_EXT_BYTE_BUS, 5, 10, {16, 8}},
    {0, 5, 20, {20, 16, 12, 8}},
  };
  for (const Case& c : cases)
  {
    const bool byteBus = (c.st0 & TMS57002::ST0_EXT_BYTE_BUS) != 0;
    const u32 mask = byteBus ? 0xff : 0xf;
    // Write 0xabcdef, then read it back.
    auto dsp = MakeDsp();
    LoadProgram(*dsp, c.st0 | TMS57002::ST0_HOLD_BASES, 0,
                {
                  Word(56, 0, A_DDIR, 3), // XWR <- D[3], XOA <- C(CA)
                  NOP, NOP, NOP, NOP, NOP, NOP,
                  Word(57, 0, A_CDIR, 0), // XOA <- C[0]
                  NOP, NOP, NOP, NOP, NOP, NOP,
                  Word(0, 15, A_DDIR, 4), // D[4] <- XRD
                  IDLE,
                },
                {c.wordAddress});
    dsp->m_data0[3] = 0xabcdef;
    dsp->Sync();
    dsp->m_xba = 0;
    dsp->Execute(1);
    EXPECT_EQ(dsp->m_extAddress, c.firstStep);
    for (u32 i = 0; i < c.shifts.size(); i++)
    {
      EXPECT_EQ(dsp->m_status & TMS57002::STATUS_EXT_WRITE, TMS57002::STATUS_EXT_WRITE);
      dsp->Execute(1);
      EXPECT_EQ(dsp->m_extMemory[c.firstStep + i], (0xabcdef >> c.shifts[i]) & mask) << c.st0 << " " << i;
    }
    EXPECT_EQ(dsp->m_status & TMS57002::STATUS_EXT_WRITE, 0u);
    EXPECT_EQ(dsp->m_extAddress, 0u);
    EXPECT_EQ(dsp->m_statExtWrites, c.shifts.size());

    dsp->Execute(7 - static_cast<s32>(c.shifts.size()) - 1); // up to the read start
    dsp->Execute(1);
    EXPECT_EQ(dsp->m_status & TMS57002::STATUS_EXT_READ, TMS57002::STATUS_EXT_READ);
    dsp->Execute(static_cast<s32>(c.shifts.size()));
    const u32 expected = (c.st0 & TMS57002::ST0_EXT_WORD24) ? 0xabcdef : 0xabcd00;
    EXPECT_EQ(dsp->m_xrd, expected) << c.st0;
    EXPECT_EQ(dsp->m_status & TMS57002::STATUS_EXT_READ, 0u);
    dsp->Execute(20);
    EXPECT_EQ(dsp->m_data0[4], static_cast<s32>(expected));
  }
}

} // namespace
