// Control, stack and mode instructions in M0X0: branches, jumps, calls and returns, pushes
// and pulls, PSH and PUL, block moves, the PS instructions, BRK, WIT and STP.
#include "m37710_machine.h"

using namespace M37710Test;

namespace {

// Steps short programs through the instructions that change control flow, the stack or the
// processor mode, checking cycles, registers and stack bytes. Most tests start a program, set S to
// this address, preset registers and then step. A push stores at S and then lowers it, so the
// first byte pushed lies at this address and later ones below it. Flags are held as separate
// words, and the helper below tells which mode's opcode table is active. Interrupt tests also set
// up a vector and a control register before running.
constexpr u32 STACK_TOP = 0x01FF;

// Compares the active main opcode page with the one registered for the mode, which shows that the
// dispatch tables changed and not just the flag words.
bool RunsPageOf(const M37710& cpu, u32 mode)
{
  return cpu.GetCurrentTableSet().main_page == M37710::GetModeTableSet(mode).main_page;
}

} // namespace

TEST(M37710Control, BranchesChargeTwoOrThreeAndWrapInTheirBank)
{
  struct Case
  {
    const char* form;
    // The words are not plain booleans: N and V are given as 0x80 and C as 0x100, while Z is
    // inverted, so 0 means Z is set and a nonzero word such as 0x1234 means it is clear.
    u32 n, v, z, c; // flag words
    bool taken;
  };
  const Case cases[] = {
    {"BPL r", 0x00, 0, 1, 0, true},    {"BPL r", 0x80, 0, 1, 0, false}, {"BMI r", 0x80, 0, 1, 0, true},
    {"BVC r", 0, 0x80, 1, 0, false},   {"BVS r", 0, 0x80, 1, 0, true},  {"BCC r", 0, 0, 1, 0x100, false},
    {"BCS r", 0, 0, 1, 0x100, true},   {"BNE r", 0, 0, 0, 0, false},    {"BEQ r", 0, 0, 0, 0, true},
    {"BNE r", 0, 0, 0x1234, 0, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.form << " taken " << c.taken);
    Machine m;
    // 0xF0 is -16, counted from the end of the two-byte instruction: 0x1002 - 0x10 = 0x0FF2.
    m.Start(Program().Ins(c.form, {0xF0}));
    M37710::Registers& r = m.Regs();
    r.flag_n = c.n;
    r.flag_v = c.v;
    r.flag_z = c.z;
    r.flag_c = c.c;
    EXPECT_EQ(m.Step(), c.taken ? 3 : 2);
    EXPECT_EQ(r.pc, c.taken ? 0x0FF2u : 0x1002u);
  }

  Machine m;
  // 0xFFF2 + 0x20 = 0x10012 loses its carry, leaving 0x0012 in bank 2.
  m.Start(Program().Ins("BRA r", {0x20}), 0x02FFF0);
  EXPECT_EQ(m.Step(), 3);
  EXPECT_EQ(m.Regs().pc, 0x0012u);
  EXPECT_EQ(m.Regs().pg, 0x020000u);

  // The long form has three bytes, so the base is 0x1003 and the target 0x9003.
  m.Start(Program().Ins("BRA rl", {0x8000}), 0x001000);
  EXPECT_EQ(m.Step(), 4);
  EXPECT_EQ(m.Regs().pc, 0x9003u);
}

TEST(M37710Control, CallsPushTheNextAddressAndReturnsUseItAsItIs)
{
  Machine m;
  m.Start(Program().Ins("JSR a", {0x3000}));
  m.Load(0x3000, Program().Ins("RTS"));
  M37710::Registers& r = m.Regs();
  r.s = STACK_TOP;
  EXPECT_EQ(m.Step(), 5);
  EXPECT_EQ(r.pc, 0x3000u);
  // The pushed word is 0x1003, the address after the three-byte JSR, high byte first. RTS must
  // therefore not add 1 to it.
  EXPECT_EQ(m.Peek(STACK_TOP), 0x10);
  EXPECT_EQ(m.Peek(STACK_TOP - 1), 0x03);
  EXPECT_EQ(r.s, STACK_TOP - 2);
  EXPECT_EQ(m.Step(), 6);
  EXPECT_EQ(r.pc, 0x1003u);
  EXPECT_EQ(r.s, STACK_TOP);

  // JSR al pushes the bank first; RTL takes it back, RTS leaves it on the stack.
  m.Start(Program().Ins("JSR al", {0x054000}).Ins("JSR al", {0x054010}));
  m.Load(0x054000, Program().Ins("RTL"));
  m.Load(0x054010, Program().Ins("RTS"));
  r.s = STACK_TOP;
  EXPECT_EQ(m.Step(), 8);
  EXPECT_EQ(r.pg, 0x050000u);
  EXPECT_EQ(r.pc, 0x4000u);
  EXPECT_EQ(m.Peek(STACK_TOP), 0x00);
  // The bank byte went in first, so the return word 0x1004 sits in the two bytes below it.
  EXPECT_EQ(m.Peek16(STACK_TOP - 2), 0x1004);
  EXPECT_EQ(m.Step(), 6);
  EXPECT_EQ(r.pg, 0u);
  EXPECT_EQ(r.pc, 0x1004u);
  EXPECT_EQ(r.s, STACK_TOP);
  m.Step();
  m.Step();
  // RTS pulled the word 0x1008 but no bank, so execution stays in bank 5 and S ends one byte short
  // of the top.
  EXPECT_EQ(r.pg, 0x050000u);
  EXPECT_EQ(r.pc, 0x1008u);
  EXPECT_EQ(r.s, STACK_TOP - 1);
}

TEST(M37710Control, JumpsReadTheirTargets)
{
  struct Case
  {
    const char* form;
    u32 operand;
    s32 cycles;
    u32 pg, pc;
  };
  const Case cases[] = {
    {"JMP a", 0x2345, 3, 0x010000, 0x2345},
    {"JMP al", 0x064321, 4, 0x060000, 0x4321},
    {"JMP (a)", 0x0300, 5, 0x010000, 0x7654},       // pointer in bank 0
    {"JMP (a,X)", 0x0300, 5, 0x010000, 0x1357},     // pointer in the program bank
    {"JMP [a]", 0x0305, 6, 0x090000, 0xABCD},       // odd pointer: byte, then word
    {"JSR (a,X)", 0x0300, 7, 0x010000, 0x1357},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.form);
    Machine m;
    // Running in bank 1 separates the two pointer rules: bank 0 and the program bank hold
    // different targets, so a read from the wrong bank gives the wrong PC.
    m.Start(Program().Ins(c.form, {c.operand}), 0x011000);
    m.Poke16(0x000300, 0x7654);
    // Offset 0x0300 plus X = 2, in bank 1.
    m.Poke16(0x010302, 0x1357);
    m.Poke24(0x000305, 0x09ABCD);
    M37710::Registers& r = m.Regs();
    r.x = 2;
    r.s = STACK_TOP;
    EXPECT_EQ(m.Step(), c.cycles);
    EXPECT_EQ(r.pg, c.pg);
    EXPECT_EQ(r.pc, c.pc);
  }

  // JSR (a,X) reads its target before pushing.
  Machine m;
  m.Start(Program().Ins("JSR (a,X)", {0x01FE}));
  M37710::Registers& r = m.Regs();
  r.s = STACK_TOP;
  // The pointer occupies the two bytes that the return address will overwrite. Pushing first would
  // make the jump read back 0x1003 instead of 0x4444.
  m.Poke16(0x01FE, 0x4444);
  m.Step();
  EXPECT_EQ(r.pc, 0x4444u);
  EXPECT_EQ(m.Peek16(STACK_TOP - 1), 0x1003);
}

TEST(M37710Control, PushesAndPullsMoveWordsLittleEndian)
{
  Machine m;
  m.Start(Program()
            .Ins("PHA").Ins("PHX").Ins("PHY").Ins("PHD").Ins("PHG").Ins("PHT")
            .Ins("PLT").Ins("PLA").Ins("PLD").Ins("PLY").Ins("PLX")
            .Ins("PEA #", {0x1234}).Ins("PEI (d)", {0x10}).Ins("PER rl", {0x0100}));
  M37710::Registers& r = m.Regs();
  r.s = STACK_TOP;
  r.a = 0x1111;
  r.x = 0x2222;
  r.y = 0x8333;
  r.dpr = 0x0401;
  r.dt = 0x800000;
  for (s32 expected : {4, 4, 4, 4, 3, 3})
    EXPECT_EQ(m.Step(), expected);
  // Four words and two single bytes, PG and DT, make ten.
  EXPECT_EQ(r.s, STACK_TOP - 10);
  EXPECT_EQ(m.Peek16(STACK_TOP - 1), 0x1111);
  EXPECT_EQ(m.Peek(STACK_TOP - 8), 0x00); // PG
  EXPECT_EQ(m.Peek(STACK_TOP - 9), 0x80); // DT

  // Cleared so that the value checked next can only come from the stack.
  r.dt = 0;
  EXPECT_EQ(m.Step(), 4); // PLT
  EXPECT_EQ(r.dt, 0x800000u);
  EXPECT_TRUE(FlagN(r));
  EXPECT_EQ(m.Step(), 5); // PLA takes the PG byte and the DPR low byte
  // The program has no pull for PG, so from here each pull is one byte out of step with the
  // pushes: A gets 0x00 from PG and 0x01 from the low byte of DPR.
  EXPECT_EQ(r.a, 0x0100u);
  EXPECT_EQ(m.Step(), 5); // PLD
  EXPECT_EQ(r.dpr, 0x3304u);
  EXPECT_EQ(m.Step(), 5); // PLY
  EXPECT_EQ(r.y, 0x2283u);
  // The low byte 0x83 has its top bit set, so a clear N shows that the flag follows bit 15 of the
  // pulled word.
  EXPECT_FALSE(FlagN(r));
  EXPECT_EQ(m.Step(), 5); // PLX
  EXPECT_EQ(r.x, 0x1122u);
  EXPECT_EQ(r.s, STACK_TOP - 1);

  EXPECT_EQ(m.Step(), 5); // PEA
  EXPECT_EQ(m.Peek16(r.s + 1), 0x1234);
  // Replaces the 0x3304 left by PLD, so that the operand 0x10 points at 0x0410.
  r.dpr = 0x0400;
  m.Poke16(0x0410, 0xFEED);
  EXPECT_EQ(m.Step(), 6); // PEI
  EXPECT_EQ(m.Peek16(r.s + 1), 0xFEED);
  // Taken before the step because PER adds its offset to the address after its own three bytes.
  const u32 per_end = r.pc + 3;
  EXPECT_EQ(m.Step(), 6); // PER
  EXPECT_EQ(m.Peek16(r.s + 1), (per_end + 0x100) & 0xFFFF);
}

TEST(M37710Control, PHPAndPLPCarryIPLAndSwitchTheMode)
{
  Machine m;
  m.Start(Program().Ins("PHP").Ins("PLP").Ins("PLP"));
  M37710::Registers& r = m.Regs();
  r.s = STACK_TOP;
  r.ipl = 5;
  r.flag_c = 0x100;
  // A nonzero word means Z is clear, which leaves C as the one bit expected in the pushed PS,
  // 0x01.
  r.flag_z = 1;
  r.flag_i = 0;
  EXPECT_EQ(m.Step(), 3);
  EXPECT_EQ(m.Peek(STACK_TOP), 5);
  EXPECT_EQ(m.Peek(STACK_TOP - 1), 0x01);

  r.ipl = 0;
  r.flag_c = 0;
  EXPECT_EQ(m.Step(), 4);
  EXPECT_EQ(r.ipl, 5u);
  EXPECT_TRUE(FlagC(r));

  // A pulled PS with x set moves the high bytes of X and Y into their held words.
  r.x = 0x12FF;
  r.y = 0x3456;
  // PS lies at the lower address and is pulled first; the IPL byte follows above it.
  m.Poke(STACK_TOP, 0x10);
  m.Poke(STACK_TOP + 1, 0x02);
  r.s = STACK_TOP - 1;
  EXPECT_EQ(m.Step(), 4);
  EXPECT_EQ(r.x, 0xFFu);
  // The high byte keeps its place in the held word: 0x12FF splits into 0xFF and 0x1200.
  EXPECT_EQ(r.x_high, 0x1200u);
  EXPECT_EQ(r.y, 0x56u);
  EXPECT_EQ(r.y_high, 0x3400u);
  EXPECT_EQ(r.ipl, 2u);
  EXPECT_TRUE(RunsPageOf(m.cpu, M37710::MODE_M0X1));
}

TEST(M37710Control, RTIReturnsToTheBankOfItsFrame)
{
  Machine m;
  m.Start(Program().Ins("RTI"));
  M37710::Registers& r = m.Regs();
  // Frame as an interrupt pushes it: PG, PC high, PC low, IPL, PS.
  const u8 frame[] = {0x03, 0x45, 0x67, 0x04, 0x83};
  // Laid downwards from the top, as pushes would leave it, so S must start five bytes lower.
  for (u32 i = 0; i < 5; i++)
    m.Poke(STACK_TOP - i, frame[i]);
  r.s = STACK_TOP - 5;
  EXPECT_EQ(m.Step(), 8);
  EXPECT_EQ(r.pg, 0x030000u);
  EXPECT_EQ(r.pc, 0x4567u);
  EXPECT_EQ(r.ipl, 4u);
  EXPECT_EQ(m.cpu.GetPS(), 0x83);
  EXPECT_EQ(r.s, STACK_TOP);
}

TEST(M37710Control, PSHAndPULFollowTheirMaskOrderAndCosts)
{
  struct Case
  {
    u32 mask;
    u32 bytes;
    s32 cycles;
  };
  // In these rows the cost is 12 cycles plus one per byte pushed. Mask 0x81 selects A and PS, and
  // PS brings the IPL byte along: 4 bytes, 16 cycles. Mask 0xFF gives 14 bytes and 26 cycles.
  for (const Case& c : {Case{0x81, 4, 16}, Case{0xFF, 14, 26}, Case{0x00, 0, 12}, Case{0x60, 2, 14}})
  {
    SCOPED_TRACE(c.mask);
    Machine m;
    m.Start(Program().Ins("PSH #", {c.mask}));
    M37710::Registers& r = m.Regs();
    r.s = STACK_TOP;
    r.a = 0xA1A2;
    r.ipl = 6;
    EXPECT_EQ(m.Step(), c.cycles);
    EXPECT_EQ(STACK_TOP - r.s, c.bytes);
    if (c.mask == 0x81)
    {
      // A goes in first and PS last, with the IPL byte just above PS.
      EXPECT_EQ(m.Peek(STACK_TOP), 0xA1);
      EXPECT_EQ(m.Peek(STACK_TOP - 1), 0xA2);
      EXPECT_EQ(m.Peek(STACK_TOP - 2), 6);
      EXPECT_EQ(m.Peek(STACK_TOP - 3), m.cpu.GetPS());
    }
  }

  // PUL #0xFF after PSH #0xFF: PUL never pulls PG, so from DT on every register takes the
  // byte pushed just before its own, and the last byte of A stays on the stack.
  Machine m;
  m.Start(Program().Ins("PSH #", {0xFF}).Ins("PUL #", {0xFF}));
  M37710::Registers& r = m.Regs();
  r.s = STACK_TOP;
  r.a = 0x1A1B;
  r.b = 0x2A2B;
  r.x = 0x3A3B;
  r.y = 0x4A4B;
  r.dpr = 0x5A5B;
  r.dt = 0x660000;
  r.ipl = 3;
  r.flag_c = 0x100;
  m.Step();
  // Cleared so that the checks on IPL and C prove they were pulled.
  r.ipl = 0;
  r.flag_c = 0;
  EXPECT_EQ(m.Step(), 36);
  EXPECT_EQ(STACK_TOP - r.s, 1u);
  EXPECT_EQ(r.ipl, 3u);
  EXPECT_TRUE(FlagC(r));
  EXPECT_EQ(r.dt, 0x000000u);
  // DT has taken the PG byte 0x00, so DPR gets the DT byte 0x66 as its low half and 0x5B, its own
  // old low byte, as its high half. The registers below shift in the same way.
  EXPECT_EQ(r.dpr, 0x5B66u);
  EXPECT_EQ(r.y, 0x4B5Au);
  EXPECT_EQ(r.x, 0x3B4Au);
  EXPECT_EQ(r.b, 0x2B3Au);
  EXPECT_EQ(r.a, 0x1B2Au);
}

TEST(M37710Control, PULWidthsFollowThePulledPSAndItTakesPendingInterrupts)
{
  // The pulled PS has m set: A takes one byte into its low byte.
  Machine m;
  m.Start(Program().Ins("PUL #", {0x81}));
  M37710::Registers& r = m.Regs();
  // From the lowest address up: PS, IPL, the byte meant for A, and 0x99, which must stay unread.
  // PS is pulled before A, so its m bit already sets the width of A's pull.
  const u8 stack[] = {0x24, 0x00, 0x77, 0x99};
  for (u32 i = 0; i < 4; i++)
    m.Poke(STACK_TOP - 3 + i, stack[i]);
  r.s = STACK_TOP - 4;
  r.a = 0x1234;
  EXPECT_EQ(m.Step(), 20);
  EXPECT_EQ(r.flag_m, M37710::FLAG_M);
  EXPECT_EQ(r.a, 0x77u);
  EXPECT_EQ(r.a_high, 0x1200u);
  EXPECT_EQ(r.s, STACK_TOP - 1);

  // PUL #0x40 pulls nothing and still takes a pending interrupt.
  m.Start(Program().Ins("PUL #", {0x40}));
  // The source number ties three things together: word 16 of the vector table, bit 16 of the
  // request word and entry 16 of the control registers.
  m.Poke16(M37710::SOURCE_VECTOR_BASE + 2 * 16, 0xC800);
  r.s = STACK_TOP;
  r.flag_i = 0;
  r.irq_request = 1u << 16;
  m.cpu.GetOnChipRegisters().interrupt_control[16] = 0x0B;
  // One step covers both the 14 cycles of PUL and the 13 of the interrupt entry.
  EXPECT_EQ(m.Step(), 14 + 13);
  EXPECT_EQ(r.pc, 0xC800u);
  EXPECT_EQ(r.ipl, 3u);
  EXPECT_EQ(r.irq_request, 0u);
}

TEST(M37710Control, BlockMovesMoveOneBytePerExecution)
{
  Machine m;
  m.Start(Program().Ins("MVN b,b", {0x02, 0x01}));
  M37710::Registers& r = m.Regs();
  // A is the byte count itself, so 0 moves nothing; DT still takes the destination bank, which is
  // the first operand.
  r.a = 0;
  r.x = 0x1000;
  r.y = 0x2000;
  EXPECT_EQ(m.Step(), 7);
  EXPECT_EQ(r.a, 0u);
  EXPECT_EQ(r.x, 0x1000u);
  EXPECT_EQ(r.dt, 0x020000u);
  EXPECT_EQ(r.pc, 0x1003u);

  m.Start(Program().Ins("MVN b,b", {0x02, 0x01}));
  for (u32 i = 0; i < 3; i++)
    m.Poke(0x011000 + i, static_cast<u8>(0xA0 + i));
  r.a = 3;
  r.x = 0x1000;
  r.y = 0x2000;
  // Three bytes at 7 cycles each use up exactly 21, and the PC moves past the instruction only
  // once the count has run out.
  EXPECT_EQ(M37710::ExecuteInstructions(m.cpu, 21), 21);
  // A finished move leaves 0xFFFF in the count, unlike the zero-length move above, which left 0.
  EXPECT_EQ(r.a, 0xFFFFu);
  EXPECT_EQ(r.x, 0x1003u);
  EXPECT_EQ(r.y, 0x2003u);
  EXPECT_EQ(r.pc, 0x1003u);
  for (u32 i = 0; i < 3; i++)
    EXPECT_EQ(m.Peek(0x022000 + i), 0xA0 + i);

  m.Start(Program().Ins("MVP b,b", {0x00, 0x03}));
  m.Poke(0x030000, 0x5A);
  r.a = 1;
  r.x = r.y = 0;
  EXPECT_EQ(m.Step(), 7);
  EXPECT_EQ(m.Peek(0x000000), 0x5A);
  // MVP steps both pointers down, so 0 wraps to 0xFFFF.
  EXPECT_EQ(r.x, 0xFFFFu);
  EXPECT_EQ(r.y, 0xFFFFu);
  EXPECT_EQ(r.a, 0xFFFFu);
}

TEST(M37710Control, PSInstructionsSwitchTheModeTables)
{
  Machine m;
  m.Start(Program().Ins("SEP #", {0x20}));
  M37710::Registers& r = m.Regs();
  r.a = 0x1234;
  EXPECT_EQ(m.Step(), 3);
  EXPECT_EQ(r.a, 0x34u);
  EXPECT_EQ(r.a_high, 0x1200u);
  EXPECT_TRUE(RunsPageOf(m.cpu, M37710::MODE_M1X0)); // the next opcode's page

  m.Start(Program().Ins("SEP #", {0x10}).Ins("CLP #", {0x0B}).Ins("SEM").Ins("CLM"));
  r.x = 0x12FF;
  r.flag_i = 0;
  EXPECT_EQ(m.Step(), 3);
  EXPECT_EQ(r.x, 0xFFu);
  EXPECT_EQ(r.x_high, 0x1200u);
  EXPECT_TRUE(RunsPageOf(m.cpu, M37710::MODE_M0X1));

  // CLP needs something to clear: its mask 0x0B covers D, Z and C, and a zero flag_z word means Z
  // is set.
  r.flag_d = M37710::FLAG_D;
  r.flag_c = 0x100;
  r.flag_z = 0;
  EXPECT_EQ(m.Step(), 3); // CLP clears D, Z and C
  EXPECT_EQ(r.flag_d, 0u);
  EXPECT_FALSE(FlagC(r));
  EXPECT_FALSE(FlagZ(r));

  m.Start(Program().Ins("SEM").Ins("CLM"));
  r.a = 0xABCD;
  r.b = 0x1234;
  EXPECT_EQ(m.Step(), 3);
  // The m flag governs both accumulators, so B is split as well as A.
  EXPECT_EQ(r.b_high, 0x1200u);
  EXPECT_TRUE(RunsPageOf(m.cpu, M37710::MODE_M1X0));
  m.Start(Program().Ins("CLM"));
  r.a = 0xABCD;
  EXPECT_EQ(m.Step(), 3);
  EXPECT_EQ(r.a, 0xABCDu);
  EXPECT_TRUE(RunsPageOf(m.cpu, M37710::MODE_M0X0));
}

TEST(M37710Control, BRKReportsAndEntersItsVector)
{
  Machine m;
  m.Start(Program().Ins("BRK").Byte(0xEE), 0x012000);
  m.Poke16(M37710::BRK_VECTOR, 0xC123);
  M37710::Registers& r = m.Regs();
  r.s = STACK_TOP;
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.Step(), 15);
  // The reported PC already lies past the byte after the opcode, and the same address, 0x012002,
  // is pushed below.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error M37710: BRK at PC=012002\n");
  EXPECT_EQ(r.pc, 0xC123u);
  EXPECT_EQ(r.pg, 0u);
  EXPECT_EQ(r.flag_i, M37710::FLAG_I);
  EXPECT_EQ(m.Peek(STACK_TOP), 0x01);
  EXPECT_EQ(m.Peek(STACK_TOP - 1), 0x20);
  EXPECT_EQ(m.Peek(STACK_TOP - 2), 0x02);
}

TEST(M37710Control, WITAndSTPHoldUntilAnInterruptOrReset)
{
  Machine m;
  m.Start(Program().Ins("CLI").Ins("WIT").Ins("INX").Ins("STP").Ins("INX"), 0xC000);
  m.Poke16(M37710::SOURCE_VECTOR_BASE + 2 * M37710::SOURCE_INT0, 0xC100);
  // The handler does nothing but return, so a change in X can only come from the main program.
  m.Load(0xC100, Program().Ins("RTI"));
  M37710::Registers& r = m.Regs();
  r.s = STACK_TOP;
  m.cpu.GetOnChipRegisters().interrupt_control[M37710::SOURCE_INT0] = 0x01;

  EXPECT_EQ(m.cpu.Run(4), 4); // CLI, then WIT ends the slice
  EXPECT_EQ(r.stop_state, M37710::STOP_WAIT);
  // While waiting, the core uses up whatever budget it is given without moving the PC, so callers
  // still see time pass.
  for (const s32 budget : {1, 50, 1000})
    EXPECT_EQ(m.cpu.Run(budget), budget);
  EXPECT_EQ(r.pc, 0xC002u);
  EXPECT_EQ(M37710::ExecuteInstructions(m.cpu, 33), 33);

  m.cpu.SetRegister(M37710::REG_IRQ_INPUT, 1);
  m.cpu.Run(8 + 2); // the interrupt, its RTI and INX
  EXPECT_EQ(r.stop_state, 0u);
  EXPECT_EQ(r.x, 1u);

  m.cpu.Run(1);
  EXPECT_EQ(r.stop_state, M37710::STOP_STOP);
  m.cpu.SetRegister(M37710::REG_IRQ_INPUT, 1);
  // The interrupt that ended WIT does not end STP: the full budget is spent and X stays at 1.
  EXPECT_EQ(m.cpu.Run(100), 100);
  EXPECT_EQ(r.stop_state, M37710::STOP_STOP);
  EXPECT_EQ(r.x, 1u);
  m.cpu.Reset();
  EXPECT_EQ(r.stop_state, 0u);
}

TEST(M37710Control, SlotTwoIsNOPAndPrefixesLeadToTheirPages)
{
  Machine m;
  m.Start(Program().Ins("NOP*").Byte(0x42).Byte(0x42).Byte(0x89).Byte(0x89).Ins("NOP"));
  M37710::Registers& r = m.Regs();
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(r.pc, 0x1001u);

  // A prefix byte is an empty slot of either page: each reports itself as a two-byte
  // instruction, 2 cycles after 0x42 and none after 0x89.
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(r.pc, 0x1003u);
  EXPECT_EQ(r.opcode, 0x42u);
  // The 0x89 pair costs nothing, so the budget of 1 is still open and the NOP runs too, which
  // gives 2 cycles and a PC of 0x1006.
  EXPECT_EQ(M37710::ExecuteInstructions(m.cpu, 1), 2); // 0x89 0x89, then NOP
  EXPECT_EQ(r.pc, 0x1006u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error M37710: UNIMPLEMENTED OPCODE!  K=0 PC=1001\n"
                                                    "error M37710: UNIMPLEMENTED OPCODE!  K=0 PC=1003\n");
}
