// Address generators: post-modify, circular wrap against the buffer base, bit-reverse.

#include "adsp2181_test_util.h"

#include <vector>

namespace Dsp {
namespace {

struct DagCase
{
  const char* name;
  u32 reg; // I/M/L register number 0-7
  u16 i;
  s16 m;
  u16 l;
  bool bit_reverse;
  std::vector<u16> addresses;
};

const DagCase DAG_CASES[] = {
  {"linear", 0, 0x100, 1, 0, false, {0x100, 0x101, 0x102}},
  {"circular wraps past the end", 1, 0x102, 2, 5, false, {0x102, 0x104, 0x101, 0x103, 0x100, 0x102}},
  {"circular wraps below the base", 2, 0x100, -1, 4, false, {0x100, 0x103, 0x102, 0x101, 0x100}},
  {"DAG2 circular", 5, 0x203, 1, 4, false, {0x203, 0x200, 0x201}},
  {"length one stays put", 3, 0x155, 1, 1, false, {0x155, 0x155}},
  {"DAG1 bit-reverses its output", 0, 0x0001, 1, 0, true, {0x2000, 0x1000, 0x3000}},
  {"DAG2 ignores bit-reverse", 4, 0x0001, 1, 0, true, {0x0001, 0x0002}},
};

TEST_F(CoreTest, DagPostModifyAndCircularWrap)
{
  u16* dm = core->GetDataMemory();
  for (u16 n = 0; n < 0x3FE0; n++)
    dm[n] = n; // a read returns its own address

  for (const DagCase& c : DAG_CASES)
  {
    core->Reset();
    const u32 group = DagGroup(c.reg);
    Run({SetMode(M_BIT_REV, c.bit_reverse), LoadReg(group, LReg(c.reg), c.l), LoadReg(group, IReg(c.reg), c.i),
         LoadReg(group, MReg(c.reg), static_cast<u16>(c.m))});
    Load({DmRead(R::AX0, c.reg, c.reg)}, 4);
    for (u16 expected : c.addresses)
    {
      core->SetPC(4);
      core->Execute(1);
      EXPECT_EQ(core->GetDataReg(R::AX0), expected) << c.name;
    }
  }
}

TEST_F(CoreTest, DagBaseFollowsIAndLWrites)
{
  // L = 10 rounds up to a 16-word base; writing I or L recomputes it.
  Run({LoadReg(G_DAG1, LReg(0), 10), LoadReg(G_DAG1, IReg(0), 0x125)});
  EXPECT_EQ(core->GetBaseMask(0), 0x3FF0);
  EXPECT_EQ(core->GetBase(0), 0x120);

  // A board that moves I itself sets the base from the mask.
  core->SetI(0, 0x139);
  core->SetBase(0, 0x139 & core->GetBaseMask(0));
  Load({Modify(0, 0), LoadReg(G_DAG1, MReg(0), 3)});
  core->SetPC(1);
  core->Execute(1);
  core->SetPC(0);
  core->Execute(1);
  EXPECT_EQ(core->GetI(0), 0x132); // 0x13C wraps to 0x13C - 10
}

TEST_F(CoreTest, ImmediateStoreAndDualReads)
{
  core->WriteProgramMemory(0x300, 0x123456);
  Run({LoadReg(G_DAG1, IReg(1), 0x2000), LoadReg(G_DAG1, MReg(1), 1), LoadReg(G_DAG2, IReg(6), 0x300),
       DmStoreImm(1, 1, 0xBEEF), LoadReg(G_DAG1, IReg(1), 0x2000),
       // AR = AX0 + AY0 uses the old values while both loads land.
       LoadData(R::AX0, 2), LoadData(R::AY0, 3), DualRead(ALU_ADD, 0, 0, 0, 1, 1, 0, 6, 4)});
  EXPECT_EQ(core->GetDataReg(R::AR), 5);
  EXPECT_EQ(core->GetDataReg(R::AX0), 0xBEEF);
  EXPECT_EQ(core->GetDataReg(R::AY0), 0x1234);
  EXPECT_EQ(core->ReadReg(G_MISC, PX), 0x56);
  EXPECT_EQ(core->GetI(1), 0x2001);

  // A PM write takes its low byte from PX.
  Run({LoadReg(G_DAG2, IReg(7), 0x301), LoadData(R::AX1, 0xCAFE), PmWrite(R::AX1, 7, 4)});
  EXPECT_EQ(core->GetProgramMemory()[0x301], 0xCAFE56u);
}

} // namespace
} // namespace Dsp
