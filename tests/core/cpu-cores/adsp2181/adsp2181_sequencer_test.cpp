// Program flow: conditions, CALL/RTS, DO UNTIL and the stacks, interrupts and IDLE.

#include "adsp2181_test_util.h"

namespace Dsp {
namespace {

using Core = ADSP2181;

// Runs short hand-encoded programs and works out where control went from what they leave behind: a
// register loaded on one path only, the PC, the stack bits in SSTAT or the cycles Execute returns.
// Handlers and subroutines go to fixed addresses with Load, then Run, SetPC or the reset PC of 0
// starts the main program. Execute's argument is a budget that IDLE cuts short, so an exact count
// also checks the path. The interrupt tests arrange the line or IFC and the mask, then step a few
// instructions. Tests that cover several setups on one core call Reset between them.
TEST_F(CoreTest, ConditionsDecideJumps)
{
  struct Case
  {
    u16 astat;
    u32 cond;
    bool taken;
  };
  constexpr Case cases[] = {
    {Core::AZ, EQ, true},        {Core::AZ, NE, false},         {0, GT, true},
    {Core::AZ, GT, false},       {Core::AN, GT, false},         {Core::AN | Core::AV, GT, true},
    {Core::AN, LT, true},        {Core::AN | Core::AV, LT, false}, {Core::AV, LT, true},
    {Core::AZ, LE, true},        {0, GE, true},                 {Core::AV, AV, true},
    {0, NOT_AV, true},           {Core::AC, AC, true},          {Core::AC, NOT_AC, false},
    {Core::AS, NEG, true},       {Core::AS, POS, false},        {Core::MV, MV, true},
    {Core::MV, NOT_MV, false},   {0xFF, ALWAYS, true},
  };
  for (const Case& c : cases)
  {
    core->Reset();
    Load({Idle(), LoadData(R::AX0, 2), Idle()}, 0x10);
    // The third instruction is a load on either path: a taken jump reaches 0x11 and sets AX0 to 2,
    // an untaken one falls through and sets it to 1.
    Run({LoadReg(G_MISC, ASTAT, c.astat), Jump(0x11, c.cond), LoadData(R::AX0, 1)});
    EXPECT_EQ(core->GetDataReg(R::AX0), c.taken ? 2 : 1) << "astat " << c.astat << " cond " << c.cond;
  }
}

TEST_F(CoreTest, NestedCallsReturnThroughPcStack)
{
  Load({LoadData(R::AX0, 1), Call(0x20), Rts()}, 0x10);
  Load({LoadData(R::AY0, 2), LoadReg(G_DAG2, IReg(4), 0x30), JumpI(4)}, 0x20);
  Load({Rts(NE), Rts()}, 0x30); // AZ clear after reset: the first returns
  Load({Call(0x10), LoadData(R::AX1, 0x55), Idle()});

  // The ten are CALL, load AX0, CALL, load AY0, load I4, JUMP (I4), RTS NE back to 0x12, RTS back
  // to 1, load AX1 and IDLE. The RTS at 0x31 would run only if the conditional one fell through.
  EXPECT_EQ(core->Execute(100), 10u);
  EXPECT_TRUE(core->IsIdle());
  EXPECT_EQ(core->GetCycleCounter(), 10u);
  EXPECT_EQ(core->GetDataReg(R::AX0), 1);
  EXPECT_EQ(core->GetDataReg(R::AY0), 2);
  EXPECT_EQ(core->GetDataReg(R::AX1), 0x55);
  EXPECT_EQ(core->GetSSTAT() & Core::SSTAT_PC_EMPTY, Core::SSTAT_PC_EMPTY);

  // An idle core spends nothing until an interrupt arrives.
  EXPECT_EQ(core->Execute(100), 0u);
  EXPECT_EQ(core->GetCycleCounter(), 10u);
}

// Each loop needs an end address of its own: the add at 0x0A closes the innermost, and the three
// NOPs at 0x0B to 0x0D close one outer loop each. CNTR is reloaded just before each DO, so an
// inner loop gets its full count on every outer pass.
TEST_F(CoreTest, DoLoopsNestToTheStackLimit)
{
  // Four loops of 2, 3, 4 and 5 passes around AR += 1.
  Load({LoadData(R::AY0, 1), LoadData(R::AR, 0), LoadReg(G_MISC, CNTR, 2), Do(0x0D, CE), LoadReg(G_MISC, CNTR, 3),
        Do(0x0C, CE), LoadReg(G_MISC, CNTR, 4), Do(0x0B, CE), LoadReg(G_MISC, CNTR, 5), Do(0x0A, CE),
        AluMac(ALU_ADD, 2, 0), Nop(), Nop(), Nop(), Idle()});
  core->Execute(100000);
  EXPECT_TRUE(core->IsIdle());
  EXPECT_EQ(core->GetDataReg(R::AR), 2 * 3 * 4 * 5);
  EXPECT_EQ(core->GetSSTAT(), Core::SSTAT_PC_EMPTY | Core::SSTAT_COUNT_EMPTY | Core::SSTAT_STATUS_EMPTY |
                                  Core::SSTAT_LOOP_EMPTY);
  EXPECT_EQ(core->GetCNTR(), 0);

  // A fifth level overflows the loop stack, flagged in SSTAT.
  core->Reset();
  // The end addresses lie far beyond the four DOs, so no loop closes and all four entries stay on
  // the stack.
  Run({Do(0x20, FOREVER), Do(0x1F, FOREVER), Do(0x1E, FOREVER), Do(0x1D, FOREVER)});
  EXPECT_EQ(core->GetSSTAT() & (Core::SSTAT_LOOP_OVERFLOW | Core::SSTAT_LOOP_EMPTY), 0);
  // Run left the PC at 4, so the fifth DO is placed there and a single step executes it on top of
  // the four open loops.
  Load({Do(0x1C, FOREVER)}, 4);
  core->Execute(1);
  EXPECT_EQ(core->GetSSTAT() & Core::SSTAT_LOOP_OVERFLOW, Core::SSTAT_LOOP_OVERFLOW);
}

// Testing NOT_CE also counts CNTR down, so the jump alone makes a loop: nine taken jumps and one
// that falls through give ten adds into an AR that starts at 0.
TEST_F(CoreTest, CounterLoopWithoutDo)
{
  Run({LoadData(R::AY0, 1), LoadReg(G_MISC, CNTR, 10)});
  Load({AluMac(ALU_ADD, 2, 0), Jump(2, NOT_CE), Idle()}, 2);
  core->Execute(1000);
  EXPECT_EQ(core->GetDataReg(R::AR), 10);
}

TEST_F(CoreTest, IdleWakesOnIrq2AtTheExactCycle)
{
  Load({LoadData(R::AX0, 0x77), Rti()}, 0x04);
  Load({LoadReg(G_MISC, ICNTL, Core::ICNTL_IRQ2_EDGE), LoadReg(G_MISC, IMASK, Core::INT_IRQ2), Jump(0x40)});
  Load({Idle(), LoadData(R::AY1, 7), Idle()}, 0x40);

  EXPECT_EQ(core->Execute(100), 4u);
  EXPECT_TRUE(core->IsIdle());
  EXPECT_EQ(core->Execute(100), 0u);

  core->SetIRQ2Line(true);
  EXPECT_TRUE(core->IsIRQ2Pending());
  core->CheckInterrupts();
  // The one cycle is already the handler's load at 0x04, which leaves the PC at 5: waking and
  // vectoring add no cycles of their own.
  EXPECT_EQ(core->Execute(1), 1u);
  EXPECT_FALSE(core->IsIdle());
  EXPECT_FALSE(core->IsIRQ2Pending());
  EXPECT_EQ(core->GetCycleCounter(), 5u);
  EXPECT_EQ(core->GetDataReg(R::AX0), 0x77);
  EXPECT_EQ(core->GetPC(), 0x05);

  // RTI resumes after the IDLE and restores IMASK.
  EXPECT_EQ(core->Execute(100), 3u);
  // The three cycles are the RTI, the load at 0x41 and the second IDLE.
  EXPECT_EQ(core->GetDataReg(R::AY1), 7);
  EXPECT_EQ(core->GetIMASK(), Core::INT_IRQ2);
}

// The handler adds AY0 = 1 to AR, so AR counts the services while the main program spins at 0x30.
// The setup program must stay within four words, or it would overwrite the handler at 0x04.
TEST_F(CoreTest, Irq2EdgeVersusLevel)
{
  struct Case
  {
    const char* name;
    bool edge;
    bool line_stays_high;
    bool enabled;
    u16 services; // 2 means "more than once"
  };
  constexpr Case cases[] = {
    {"level pulse while masked is lost", false, false, true, 0},
    {"edge pulse while masked is kept", true, false, true, 1},
    {"level held high is serviced again after RTI", false, true, true, 2},
    {"edge held high is serviced once", true, true, true, 1},
    {"disabled interrupts wait", true, true, false, 0},
  };
  for (const Case& c : cases)
  {
    core->Reset();
    Load({AluMac(ALU_ADD, 2, 0), Rti()}, 0x04);
    Load({Nop(), Jump(0x30)}, 0x30);
    Run({LoadData(R::AY0, 1), LoadData(R::AR, 0), SetMode(M_INTS, c.enabled)});
    core->WriteReg(G_MISC, ICNTL, c.edge ? Core::ICNTL_IRQ2_EDGE : 0);
    core->SetPC(0x30);
    // IMASK does not yet enable IRQ2, so the line rises while masked. An edge is latched here and
    // outlasts the line dropping; a level counts only while it is held.
    core->SetIRQ2Line(true);
    core->CheckInterrupts();
    core->Execute(10);
    if (!c.line_stays_high)
      core->SetIRQ2Line(false);
    // Unmasking has to be enough to start a pending service, as CheckInterrupts is not called
    // again.
    core->WriteReg(G_MISC, IMASK, Core::INT_IRQ2);
    core->Execute(20);
    const u16 services = core->GetDataReg(R::AR);
    if (c.services == 2)
      EXPECT_GT(services, 1) << c.name;
    else
      EXPECT_EQ(services, c.services) << c.name;
  }
}

TEST_F(CoreTest, InterruptPriorityAndNesting)
{
  // IRQ2 at 0x04 and BDMA at 0x1C each note their entry in a register.
  Load({LoadData(R::AX0, 2), Rti()}, 0x04);
  Load({LoadData(R::AX1, 3), Nop(), Rti()}, 0x1C);
  Load({Nop(), Jump(0x30)}, 0x30);

  // The handlers are loaded once, outside this loop, so the second pass depends on Reset keeping
  // program memory.
  for (const bool nesting : {false, true})
  {
    core->Reset();
    core->WriteReg(G_MISC, ICNTL, Core::ICNTL_IRQ2_EDGE | (nesting ? Core::ICNTL_NESTING : 0));
    core->WriteReg(G_MISC, IMASK, Core::INT_IRQ2 | Core::INT_BDMA);
    core->SetPC(0x30);

    // Both pending: IRQ2 goes first.
    core->SetBDMALine(true);
    core->SetIRQ2Line(true);
    core->CheckInterrupts();
    core->Execute(1);
    EXPECT_EQ(core->GetPC(), 0x05);
    core->Execute(1); // RTI
    core->Execute(1);
    EXPECT_EQ(core->GetPC(), 0x1D);
    // Entering a service masks everything without nesting; with it, the higher-priority IRQ2 stays
    // enabled.
    EXPECT_EQ(core->GetIMASK(), nesting ? Core::INT_IRQ2 : 0);

    // IRQ2 arriving inside the BDMA service gets in only with nesting.
    core->SetIRQ2Line(false);
    // IRQ2 is edge sensitive here, so the line has to fall before raising it can request a second
    // service. Without nesting the step runs the NOP at 0x1D instead and ends at 0x1E.
    core->SetIRQ2Line(true);
    core->CheckInterrupts();
    core->Execute(1);
    EXPECT_EQ(core->GetPC(), nesting ? 0x05 : 0x1E) << nesting;
  }
}

TEST_F(CoreTest, IfcForcesAndClearsInterrupts)
{
  Load({LoadData(R::AX0, 9), Rti()}, 0x1C);
  Load({Nop(), Jump(0x30)}, 0x30);
  core->SetPC(0x30);
  core->WriteReg(G_MISC, IFC, 0x0800); // force BDMA
  EXPECT_TRUE(core->IsBDMAPending());
  core->WriteReg(G_MISC, IFC, 0x0008); // and clear it again
  EXPECT_FALSE(core->IsBDMAPending());
  core->WriteReg(G_MISC, IMASK, Core::INT_BDMA);
  // Four steps around the spin loop with BDMA unmasked would show a request that had survived the
  // clear.
  core->Execute(4);
  EXPECT_EQ(core->GetDataReg(R::AX0), 0);

  // BDMA is now unmasked, so the same forced request is serviced on the very next step, with no
  // line raised.
  core->WriteReg(G_MISC, IFC, 0x0800);
  core->Execute(1);
  EXPECT_EQ(core->GetDataReg(R::AX0), 9);
}

// ASTAT and MSTAT are both changed after the push, so the pop has to bring back the two together.
// MSTAT is compared whole: no other mode bit may be set.
TEST_F(CoreTest, StatusStackSavesModes)
{
  Run({LoadReg(G_MISC, ASTAT, Core::AC), SetMode(M_AR_SAT, true), PushSts(), LoadReg(G_MISC, ASTAT, 0),
       SetMode(M_AR_SAT, false), PopSts()});
  EXPECT_EQ(core->GetASTAT(), Core::AC);
  EXPECT_EQ(core->GetMSTAT(), Core::MSTAT_AR_SAT);
  EXPECT_EQ(core->GetSSTAT() & Core::SSTAT_STATUS_EMPTY, Core::SSTAT_STATUS_EMPTY);
}

} // namespace
} // namespace Dsp
