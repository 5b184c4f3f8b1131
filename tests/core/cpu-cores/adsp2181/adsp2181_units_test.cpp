// ALU, MAC, shifter and divide results and flags, from tables computed by hand.

#include "adsp2181_test_util.h"

namespace Dsp {
namespace {

using Core = ADSP2181;

// Checks the computation units by loading operands through real instructions, executing the
// operation and reading back its result and status flags. The ALU, MAC and shifter tables feed one
// loop each, which resets the core, builds a program from the row and compares the outcome, so
// rows do not depend on their order. The later tests trace longer sequences: exponent detection,
// division, the register-set switch and multifunction instructions. Values are raw register bits;
// whether a product is read as fractional or integer depends on the mode the row selects.
constexpr u16 F_AZ = Core::AZ, F_AN = Core::AN, F_AV = Core::AV, F_AC = Core::AC, F_AS = Core::AS;

struct AluCase
{
  const char* name;
  u32 amf;
  u16 x;
  u16 y;
  // Loaded just before the operation, for rows that consume the carry or must keep or clear an
  // earlier flag.
  u16 astat_in;
  u32 mode; // 0, or an MSTAT mode field to enable first
  bool to_af;
  u16 result;
  // Compared with the whole of ASTAT, so any flag not listed must be clear.
  u16 flags;
};

// AC after a subtraction means no borrow: 5 - 7 leaves it clear, 7 - 5 sets it, and a subtract
// with carry clear takes one more, 5 - 3 - 1 = 1. In the saturating rows AN describes the
// saturated word: 0x7FFF + 1 ends as 0x7FFF with AN clear, while the same sum sent to AF stays
// 0x8000 with AN set.
constexpr AluCase ALU_CASES[] = {
  {"add overflows to negative", ALU_ADD, 0x7FFF, 0x0001, 0, 0, false, 0x8000, F_AN | F_AV},
  {"add carries out to zero", ALU_ADD, 0xFFFF, 0x0001, 0, 0, false, 0x0000, F_AZ | F_AC},
  {"subtract borrows", ALU_SUB, 0x0005, 0x0007, 0, 0, false, 0xFFFE, F_AN},
  {"subtract without borrow sets carry", ALU_SUB, 0x0007, 0x0005, 0, 0, false, 0x0002, F_AC},
  {"add with carry in", ALU_ADD_C, 0x0001, 0x0002, F_AC, 0, false, 0x0004, 0},
  {"subtract with carry clear takes one more", ALU_SUB_C, 0x0005, 0x0003, 0, 0, false, 0x0001, F_AC},
  {"Y minus X", ALU_RSUB, 0x0003, 0x0005, 0, 0, false, 0x0002, F_AC},
  {"abs of most negative overflows", ALU_ABS, 0x8000, 0, 0, 0, false, 0x8000, F_AN | F_AV | F_AS},
  {"abs of negative sets AS", ALU_ABS, 0xFFFB, 0, 0, 0, false, 0x0005, F_AS},
  {"negate Y", ALU_NEG_Y, 0, 0x0001, 0, 0, false, 0xFFFF, F_AN},
  {"decrement zero", ALU_DEC_Y, 0, 0x0000, 0, 0, false, 0xFFFF, F_AN},
  {"and", ALU_AND, 0xF0F0, 0x0FF0, F_AC, 0, false, 0x00F0, 0},
  {"xor of equals is zero", ALU_XOR, 0x1234, 0x1234, 0, 0, false, 0x0000, F_AZ},
  {"not Y", ALU_NOT_Y, 0, 0x00FF, 0, 0, false, 0xFF00, F_AN},
  {"saturates positive into AR", ALU_ADD, 0x7FFF, 0x0001, 0, M_AR_SAT, false, 0x7FFF, F_AV},
  {"saturates negative into AR", ALU_ADD, 0x8000, 0xFFFF, 0, M_AR_SAT, false, 0x8000, F_AN | F_AV | F_AC},
  {"AF is never saturated", ALU_ADD, 0x7FFF, 0x0001, 0, M_AR_SAT, true, 0x8000, F_AN | F_AV},
  {"latched AV survives", ALU_ADD, 0x0001, 0x0001, F_AV, M_AV_LATCH, false, 0x0002, F_AV},
  {"unlatched AV clears", ALU_ADD, 0x0001, 0x0001, F_AV, 0, false, 0x0002, 0},
};

TEST_F(CoreTest, AluResultsAndFlags)
{
  for (const AluCase& c : ALU_CASES)
  {
    core->Reset();
    // A row without a mode gets a NOP in its place, so the program has five instructions either
    // way.
    Run({c.mode ? SetMode(static_cast<Mode>(c.mode), true) : Nop(), LoadData(R::AX0, c.x), LoadData(R::AY0, c.y),
         LoadReg(G_MISC, ASTAT, c.astat_in), AluMac(c.amf, 0, 0, c.to_af)});
    EXPECT_EQ(core->GetDataReg(c.to_af ? R::AF : R::AR), c.result) << c.name;
    EXPECT_EQ(core->GetASTAT(), c.flags) << c.name;
  }
}

// Bit 3 cleared from 0x0F0F gives 0x0F07. The PASS to AF must not disturb that AR, which moves to
// AX1, the X operand of the OR, and becomes 0x8F07. This result is not zero, so EQ fails and the
// final PASS of zero is skipped.
TEST_F(CoreTest, AluConstantsAndConditions)
{
  // AR = AX0 AND NOT bit 3, AR = AR OR bit 15; an untaken condition leaves AR alone.
  Run({LoadData(R::AX0, 0x0F0F), AluConst(ALU_AND, 0, 3, true), AluMac(ALU_PASS_Y, 0, 0, true), Move(R::AX1, R::AR),
       AluConst(ALU_OR, 1, 15, false), AluMac(ALU_PASS_Y, 0, Y_ZERO, false, EQ)});
  EXPECT_EQ(core->GetDataReg(R::AR), 0x8F07);
}

struct MacCase
{
  const char* name;
  u32 amf;
  u16 x;
  u16 y;
  // Start value of the accumulator, split over MR2, MR1 and MR0.
  s64 mr_in;
  bool integer;
  bool to_mf;
  s64 mr;
  // Checked only when to_mf is set; the other rows leave it 0.
  u16 mf;
  // Set when the result does not fit in 32 signed bits, so the positive 0xFFFE0001 counts as an
  // overflow.
  bool mv;
};

// Fractional mode doubles the product: 0x4000 x 0x4000 is 0x10000000 and is stored as 0x20000000.
// Rounding adds 0x8000 and, on an exact tie, makes MR1 even: 0x8000 becomes 0, while 0x18000
// becomes 0x20000. The low word is not cleared, so 0x18001 gives 0x20001.
constexpr MacCase MAC_CASES[] = {
  {"fractional -1 x -1 overflows 32 bits", MAC_SS, 0x8000, 0x8000, 0, false, false, 0x80000000, 0, true},
  {"fractional half squared", MAC_SS, 0x4000, 0x4000, 0, false, false, 0x20000000, 0, false},
  {"integer signed", MAC_SS, 0xFFFF, 0x0003, 0, true, false, -3, 0, false},
  {"integer unsigned", MAC_UU, 0xFFFF, 0xFFFF, 0, true, false, 0xFFFE0001, 0, true},
  {"integer signed x unsigned", MAC_SU, 0xFFFF, 0xFFFF, 0, true, false, -65535, 0, false},
  {"integer unsigned x signed", MAC_US, 0xFFFF, 0xFFFF, 0, true, false, -65535, 0, false},
  {"accumulate", MAC_ADD_SS, 0x0100, 0x0100, 0x10000, false, false, 0x30000, 0, false},
  {"accumulate unsigned", MAC_ADD_UU, 0x8000, 0x0002, 1, true, false, 0x10001, 0, false},
  {"subtract", MAC_SUB_SS, 10, 20, 100, true, false, -100, 0, false},
  {"rounding a tie to even goes down", MAC_RND, 0x4000, 0x0001, 0, false, false, 0, 0, false},
  {"rounding a tie to even goes up", MAC_ADD_RND, 0x0000, 0x0000, 0x18000, false, false, 0x20000, 0, false},
  {"rounding above half", MAC_ADD_RND, 0x0000, 0x0000, 0x18001, false, false, 0x20001, 0, false},
  {"subtract rounded", MAC_SUB_RND, 0x0001, 0x0001, 0x10000, true, false, 0x17FFF, 0, false},
  {"to MF keeps MR", MAC_SS, 0x4000, 0x4000, 5, false, true, 5, 0x2000, false},
};

TEST_F(CoreTest, MacResultsAndOverflow)
{
  for (const MacCase& c : MAC_CASES)
  {
    core->Reset();
    const u64 mr = static_cast<u64>(c.mr_in);
    // MR2 is loaded after MR1 because a write to MR1 sign-extends into MR2 and would replace a
    // value loaded earlier.
    Run({SetMode(M_M_MODE, c.integer), LoadData(R::MX0, c.x), LoadData(R::MY0, c.y),
         LoadData(R::MR1, static_cast<u16>(mr >> 16)), LoadData(R::MR2, static_cast<u16>(mr >> 32)),
         LoadData(R::MR0, static_cast<u16>(mr)), AluMac(c.amf, 0, 0, c.to_mf)});
    EXPECT_EQ(core->GetMR(), c.mr) << c.name;
    if (c.to_mf)
    {
      EXPECT_EQ(core->GetDataReg(R::MF), c.mf) << c.name;
    }
    EXPECT_EQ((core->GetASTAT() & Core::MV) != 0, c.mv) << c.name;
  }
}

TEST_F(CoreTest, SaturateMrOnlyAfterOverflow)
{
  struct Case
  {
    u16 mr2;
    u16 mr1;
    s64 expected;
  };
  // The sign in MR2 picks the limit: 0x00 with MR1 = 0x8000 is positive and goes to the largest
  // 32-bit value, 0xFF is negative and goes to the smallest.
  constexpr Case cases[] = {
    {0x0000, 0x8000, 0x7FFFFFFF},   // 2^31 overflowed upwards
    {0x00FF, 0x0000, -0x80000000LL}, // -2^32 overflowed downwards
    {0x0000, 0x1234, 0x12340000},   // fits: unchanged
  };
  for (const Case& c : cases)
  {
    core->Reset();
    // MR = MR + 0 sets MV from MR as loaded.
    Run({LoadData(R::MR1, c.mr1), LoadData(R::MR2, c.mr2), AluMac(MAC_ADD_SS, 0, Y_ZERO), SatMr()});
    EXPECT_EQ(core->GetMR(), c.expected);
  }
}

struct ShiftCase
{
  const char* name;
  u32 sf;
  u16 si;
  // Positive counts shift left and negative ones right, except for NORM, which negates SE: -3
  // shifts left by three.
  s8 count; // immediate, or SE when by_se
  bool by_se;
  // Survives only in the OR forms; a plain shift replaces all of SR, as the shift by 32 shows by
  // clearing 0x12345678.
  u32 sr_in;
  u32 sr;
};

// HI forms place SI in the upper half of the 32-bit field and LO forms in the lower half before
// shifting. ASHIFT LO extends the sign first: 0x8001 becomes 0xFFFF8001, and four places left give
// 0xFFF80010.
constexpr ShiftCase SHIFT_CASES[] = {
  {"ashift hi right fills sign", ASHIFT_HI, 0x8000, -4, false, 0, 0xF8000000},
  {"ashift lo left", ASHIFT_LO, 0x8001, 4, false, 0, 0xFFF80010},
  {"ashift lo beyond width", ASHIFT_LO, 0x8000, -40, false, 0, 0xFFFFFFFF},
  {"lshift hi right fills zero", LSHIFT_HI, 0x8000, -4, false, 0, 0x08000000},
  {"lshift lo left", LSHIFT_LO, 0x0FFF, 20, false, 0, 0xFFF00000},
  {"lshift lo by 32 clears", LSHIFT_LO, 0xFFFF, 32, false, 0x12345678, 0},
  {"lshift hi ors into SR", LSHIFT_HI_OR, 0x1234, 0, false, 0x0000FFFF, 0x1234FFFF},
  {"ashift lo ors into SR", ASHIFT_LO_OR, 0x00AB, 0, false, 0x12340000, 0x123400AB},
  {"ashift hi by SE", ASHIFT_HI, 0x1234, -8, true, 0, 0x00123400},
  {"norm hi by SE", NORM_HI, 0x0FFF, -3, true, 0, 0x7FF80000},
  {"norm lo by SE", NORM_LO, 0x0FFF, -3, true, 0, 0x00007FF8},
};

TEST_F(CoreTest, ShifterResults)
{
  for (const ShiftCase& c : SHIFT_CASES)
  {
    core->Reset();
    // SE is loaded in both forms, and the cast from the signed count extends its sign, so -4
    // arrives as 0xFFFC.
    Run({LoadData(R::SI, c.si), LoadData(R::SE, static_cast<u16>(c.count)), LoadData(R::SR0, c.sr_in & 0xFFFF),
         LoadData(R::SR1, static_cast<u16>(c.sr_in >> 16)), c.by_se ? ShiftSe(c.sf, 0) : ShiftImm(c.sf, 0, c.count)});
    const u32 sr = (u32{core->GetDataReg(R::SR1)} << 16) | core->GetDataReg(R::SR0);
    EXPECT_EQ(sr, c.sr) << c.name;
  }
}

TEST_F(CoreTest, ExponentDetection)
{
  struct Case
  {
    const char* name;
    std::initializer_list<u32> program;
    // Minus the number of redundant sign bits: 0x0FFF has four leading zeros, one of them the
    // sign, hence -3.
    s16 se;
    bool ss;
  };
  // The LO step carries on only when HI found nothing but sign bits and left -15: four more
  // leading zeros in 0x0FFF then give -19. The +1 from HIX makes a later NORM shift right by one,
  // back from the overflow.
  const Case cases[] = {
    {"positive", {LoadData(R::SI, 0x0FFF), ShiftSe(EXP_HI, 0)}, -3, false},
    {"negative", {LoadData(R::SI, 0xFFF0), ShiftSe(EXP_HI, 0)}, -11, true},
    {"zero", {LoadData(R::SI, 0x0000), ShiftSe(EXP_HI, 0)}, -15, false},
    {"double word continues into LO",
     {LoadData(R::SI, 0x0000), ShiftSe(EXP_HI, 0), LoadData(R::SI, 0x0FFF), ShiftSe(EXP_LO, 0)},
     -19,
     false},
    {"LO leaves SE when HI had significant bits",
     {LoadData(R::SI, 0x00FF), ShiftSe(EXP_HI, 0), LoadData(R::SI, 0x0000), ShiftSe(EXP_LO, 0)},
     -7,
     false},
    {"HIX after overflow shifts right once",
     {LoadReg(G_MISC, ASTAT, F_AV | F_AC), LoadData(R::SI, 0x7FFF), ShiftSe(EXP_HIX, 0)},
     1,
     true},
  };
  for (const Case& c : cases)
  {
    core->Reset();
    Run(c.program);
    EXPECT_EQ(static_cast<s16>(core->GetDataReg(R::SE)), c.se) << c.name;
    EXPECT_EQ((core->GetASTAT() & Core::SS) != 0, c.ss) << c.name;
  }

  // EXPADJ keeps the largest exponent of a block in SB, starting from -16.
  core->Reset();
  // The two words have exponents -3 and -14, so the second must not lower SB.
  Run({LoadData(R::SI, 0x0FFF), ShiftSe(EXPADJ, 0), LoadData(R::SI, 0x0001), ShiftSe(EXPADJ, 0)});
  EXPECT_EQ(static_cast<s16>(core->GetDataReg(R::SB)), -3);
  // There is no Reset before this run: SB still holds -3, and the exponent 0 of 0x7FFF has to
  // raise it.
  Run({LoadData(R::SI, 0x7FFF), ShiftSe(EXPADJ, 0)});
  EXPECT_EQ(static_cast<s16>(core->GetDataReg(R::SB)), 0);
}

TEST_F(CoreTest, DivideByPrimitives)
{
  // Signed fractional 0.125 / 0.5: DIVS then fifteen DIVQ leave 0.25 in AY0.
  Load({LoadData(R::AY1, 0x1000), LoadData(R::AY0, 0x0000), LoadData(R::AX0, 0x4000), Divs(0, 1)});
  // Words 4 to 18 hold the fifteen DIVQ, so with the four before them 19 instructions finish the
  // division. Each shifts one quotient bit into AY0 as the low dividend word moves out.
  for (u16 n = 4; n < 19; n++)
    Load({Divq(0)}, n);
  core->Execute(19);
  EXPECT_EQ(core->GetDataReg(R::AY0), 0x2000);

  // Unsigned integer: the dividend goes in shifted left once, sixteen DIVQ.
  core->Reset();
  // The PASS copies AY1 = 0 into AF, which holds the upper half of the dividend and then the
  // partial remainder. With no DIVS to produce a first bit, sixteen DIVQ are needed, and AY0 ends
  // as 142.
  Load({LoadData(R::AY0, 2 * 1000), LoadData(R::AX0, 7), LoadData(R::AY1, 0), AluMac(ALU_PASS_Y, 0, 1, true)});
  for (u16 n = 4; n < 20; n++)
    Load({Divq(0)}, n);
  core->Execute(20);
  EXPECT_EQ(core->GetDataReg(R::AY0), 1000 / 7);
}

// I0 carries the secondary AX0 out, as the address registers do not switch with the mode. Reading
// 0x1111 at the end shows that the load of 0x2222 went to the other copy.
TEST_F(CoreTest, SecondaryRegisterSetSwapsComputationRegisters)
{
  Run({LoadData(R::AX0, 0x1111), SetMode(M_SEC_REG, true), LoadData(R::AX0, 0x2222), RegMove(G_DAG1, IReg(0), G_DATA, R::AX0),
       SetMode(M_SEC_REG, false)});
  EXPECT_EQ(core->GetDataReg(R::AX0), 0x1111);
  EXPECT_EQ(core->GetI(0), 0x2222 & 0x3FFF);
}

TEST_F(CoreTest, MultifunctionTransfersUseValuesFromBeforeTheOperation)
{
  u16* dm = core->GetDataMemory();
  dm[0x401] = 0x0BAD;
  // AR starts as 0x0111, which the first store must write even though the same instruction makes
  // AR 5. The second adds the old AY0 = 3 for 8 while fetching 0x0BAD, and the third copies that 8
  // before adding 0x0BAD. The shifter pair repeats this with SR1 and SR0; SE is 0 after reset, so
  // SI is placed unshifted.
  Run({LoadReg(G_DAG1, IReg(2), 0x400), LoadReg(G_DAG1, MReg(2), 1), LoadData(R::AX0, 2), LoadData(R::AY0, 3),
       LoadData(R::AR, 0x0111),
       AluMacDm(ALU_ADD, 0, 0, true, R::AR, 2, 2),      // AR = AX0 + AY0, DM(I2, M2) = AR
       AluMacDm(ALU_ADD, 2, 0, false, R::AY0, 2, 2),    // AR = AR + AY0, AY0 = DM(I2, M2)
       AluMacMove(ALU_ADD, 2, 0, R::AX1, R::AR),        // AR = AR + AY0, AX1 = AR
       LoadData(R::SI, 0x00F0), LoadData(R::SR1, 0x0222),
       0x130000 | (ASHIFT_HI << 11) | 0x8000 | (R::SR1 << 4) | (2 << 2) | 2, // SR = ASHIFT SI (HI), DM(I6, M6) = SR1
       0x100000 | (LSHIFT_LO << 11) | (R::MX1 << 4) | R::SR0});              // SR = LSHIFT SI (LO), MX1 = SR0
  EXPECT_EQ(dm[0x400], 0x0111);
  EXPECT_EQ(core->GetDataReg(R::AY0), 0x0BAD);
  EXPECT_EQ(core->GetDataReg(R::AX1), 0x0008);           // AR after the second op: 5 + 3
  EXPECT_EQ(core->GetDataReg(R::AR), 0x0008 + 0x0BAD);
  EXPECT_EQ(dm[0], 0x0222); // I6 and M6 are 0 after reset
  EXPECT_EQ(core->GetDataReg(R::MX1), 0x0000);           // SR0 of the ASHIFT HI result
  EXPECT_EQ(core->GetDataReg(R::SR0), 0x00F0);
}

TEST_F(CoreTest, ModifyRegisterMovesAndFlagInJump)
{
  Run({LoadReg(G_DAG2, IReg(5), 0x3FFE), LoadReg(G_DAG2, MReg(5), 3), Modify(5, 5),
       RegMove(G_DAG1, IReg(3), G_DAG2, IReg(5)), RegMove(G_MISC, PX, G_DAG1, IReg(3)),
       0x030000 | (0x123u << 4), // IF NOT FLAG_IN JUMP 0x123
       Nop()});
  // 0x3FFE + 3 is 0x4001, which wraps to 1 in the 14-bit index register.
  EXPECT_EQ(core->GetI(5), 0x0001);
  EXPECT_EQ(core->GetI(3), 0x0001);
  EXPECT_EQ(core->ReadReg(G_MISC, PX), 0x01);
  // The jump is the sixth of seven counted instructions, so the last step runs the word at 0x123,
  // not the listed NOP, and ends one past it. A jump not taken would leave the PC at 7.
  EXPECT_EQ(core->GetPC(), 0x124);
}

} // namespace
} // namespace Dsp
