// Register views, operand decoders, dispatch and the processor context.
#include "tlcs900_fixture.h"

#include "common/state_wrapper.h"

#include <array>

namespace TLCS900Test {
namespace {

using namespace TLCS900H;

class TLCS900Decode : public Fixture
{
};

TEST_F(TLCS900Decode, RegisterCodesReachTheirViews)
{
  s_bankRegs[1][1] = 0x44332211;
  s_bank = 0;
  // Code 0xD5 is byte 1 of XBC in the previous bank. Bank 0 has no previous bank, so the write
  // lands in byte 1 of the scratch register and 0xAB reads back as 0xAB00.
  SetCode<u8>(0xD5, 0xAB);
  EXPECT_EQ(s_scratchReg, 0xAB00u) << "0xD5 in bank 0 is the scratch register";
  s_bank = 2;
  EXPECT_EQ(GetCode<u8>(0xD5), 0x22) << "0xD5 in bank 2 is byte 1 of bank 1's XBC";
  SetCode<u8>(0xD5, 0x99);
  EXPECT_EQ(s_bankRegs[1][1], 0x44339911u);

  // 0x45 and 0x80 lie past the four banks that codes 0x00 to 0x3F cover, so they share the scratch
  // register: the byte written at offset 1 shows up in the long view as 0x5C00.
  s_scratchReg = 0;
  SetCode<u8>(0x45, 0x5C);
  EXPECT_EQ(GetCode<u32>(0x80), 0x5C00u);

  // Word view of code c starts at byte c & 2, c & 1 ignored.
  s_bankRegs[0][2] = 0x87654321;
  EXPECT_EQ(GetCode<u16>(0x0B), 0x8765);
  EXPECT_EQ(GetCode<u16>(0x08), 0x4321);
  SetCode<u16>(0x0A, 0xBEEF);
  EXPECT_EQ(s_bankRegs[0][2], 0xBEEF4321u);
  EXPECT_EQ(GetCode<u8>(0x0B), 0xBE);

  // Current bank, previous bank and the common registers.
  s_bank = 3;
  // With bank 3 current, 0xEC is its XHL, 0xD3 is XWA of bank 2 and 0xF9 is byte 1 of XIZ. The
  // long view ignores the low two bits of the code.
  s_bankRegs[3][3] = 0x12345678;
  s_bankRegs[2][0] = 0xCAFEF00D;
  s_commonRegs[REG_XIZ] = 0x00ABCDEF;
  EXPECT_EQ(GetCode<u32>(0xEC), 0x12345678u);
  EXPECT_EQ(GetCode<u32>(0xD3), 0xCAFEF00Du);
  EXPECT_EQ(GetCode<u8>(0xF9), 0xCD);
  EXPECT_EQ(GetCode<u32>(0x3C), s_bankRegs[3][3]);

  // Byte fields: W, A, B, C, D, E, H, L.
  s_bankRegs[3][0] = 0x0000BBAA;
  EXPECT_EQ(GetField<u8>(0), 0xBB);
  EXPECT_EQ(GetField<u8>(1), 0xAA);
  EXPECT_EQ(GetField<u16>(6), 0xCDEF);
}

struct DecodeCase
{
  const char* name;
  std::vector<u8> code;
  u32 expectedEa;
  u32 length;
  // Added on top of the 12 states seeded below, so (r32+r8) must return 20.
  s32 addrStates;
};

// Each decoder followed by an undefined second byte: only the decoder's work is visible.
TEST_F(TLCS900Decode, DecodersComputeAddressLengthAndStates)
{
  // XSP is 0x100 after the reset. Displacements and index registers are sign-extended: 0x200 +
  // 0x8000 gives 0xFFFF8200, and A = 0x80 takes 0x200 down to 0x180. The PC-relative base is the
  // address after the displacement, CODE + 4, so -2 gives CODE + 2.
  const std::vector<DecodeCase> cases = {
    {"(XHL)", {0x83, 0x00}, 0x00200300, 2, 0},
    {"(XIX+d8) negative", {0x8C, 0xFE, 0x00}, 0x00000FFE, 3, 2},
    {"(XSP+d8)", {0xBF, 0x04, 0x01}, 0x00000104, 3, 2},
    {"(n)", {0xC0, 0x42, 0x00}, 0x42, 3, 2},
    {"(nn)", {0xD1, 0x34, 0x12, 0x00}, 0x1234, 4, 2},
    {"(nnn)", {0xE2, 0x56, 0x34, 0x12, 0x00}, 0x123456, 5, 3},
    {"(r32) code E8 = XDE", {0xC3, 0xE8, 0x00}, 0x00000200, 3, 5},
    {"(r32+d16)", {0xC3, 0xE9, 0x00, 0x80, 0x00}, 0xFFFF8200, 5, 5},
    {"(r32) mode&3=2 fetches nothing", {0xC3, 0xEA, 0x00}, 0x00000200, 3, 5},
    {"(r32+r8) sign-extended", {0xC3, 0x03, 0xE8, 0xE0, 0x00}, 0x00000180, 5, 8},
    {"(r32+r16) sign-extended", {0xC3, 0x07, 0xE8, 0xE0, 0x00}, 0x00000200u - 0x7F80u, 5, 8},
    {"PC-relative", {0xC3, 0x13, 0xFE, 0xFF, 0x00}, CODE + 2, 5, 8},
  };
  for (const DecodeCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    SetUp();
    Reg(XWA) = 0x8080;
    Reg(XDE) = 0x200;
    Reg(XHL) = 0x200300;
    Common(REG_XIX) = 0x1000;
    s_cycles = 12;
    EXPECT_EQ(Run(c.code), static_cast<u32>(12 + c.addrStates)) << "undefined op keeps the previous states";
    EXPECT_EQ(s_effectiveAddress, c.expectedEa);
    EXPECT_EQ(s_pc, CODE + c.length);
  }
}

TEST_F(TLCS900Decode, AutoIncrementAndDecrementModes)
{
  struct AutoCase
  {
    std::vector<u8> code;
    u32 ea;
    u32 regAfter;
  };
  // The low two bits of the second byte pick the step, 1, 2 or 4, whatever size the prefix has.
  // Decrement moves the register before it is used as the address, increment after, so (XDE+)
  // yields 0x200 and leaves 0x204.
  const AutoCase cases[] = {
    {{0xC4, 0xE8, 0x00}, 0x1FF, 0x1FF},  // (-XDE) byte step
    {{0xC4, 0xE9, 0x00}, 0x1FE, 0x1FE},  // (-XDE) word step
    {{0xC4, 0xEA, 0x00}, 0x1FC, 0x1FC},  // (-XDE) long step
    {{0xC5, 0xEA, 0x00}, 0x200, 0x204},  // (XDE+) long step
    {{0xC4, 0xEB, 0x00}, 0x777, 0x200},  // step 3: nothing changes, EA kept
    {{0xC5, 0xEB, 0x00}, 0x777, 0x200},
  };
  for (const AutoCase& c : cases)
  {
    SetUp();
    Reg(XDE) = 0x200;
    // A marker that none of these modes computes from 0x200, so a kept address can be told from a
    // new one.
    s_effectiveAddress = 0x777;
    s_cycles = 0;
    EXPECT_EQ(Run(c.code), 3u);
    EXPECT_EQ(s_effectiveAddress, c.ea);
    EXPECT_EQ(Reg(XDE), c.regAfter);
  }
}

TEST_F(TLCS900Decode, RegisterPrefixesSetTheRegisterCode)
{
  s_cycles = 0;
  // No SetUp between these runs: each one sees the register code and operand size the one before
  // left, which the last size check depends on.
  Run({0xC7, 0xD5, 0x00});
  EXPECT_TRUE(s_haveRegCode);
  EXPECT_EQ(s_regCode, 0xD5);
  EXPECT_EQ(s_operandSize, 0u);
  Run({0xC9, 0x00});
  EXPECT_EQ(s_regCode, 0xE0) << "0xC9 names A";
  Run({0xDD, 0x00});
  EXPECT_EQ(s_regCode, 0xF4);
  EXPECT_EQ(s_operandSize, 1u);
  Run({0xE8, 0x00});
  EXPECT_EQ(s_regCode, 0xE0);
  EXPECT_EQ(s_operandSize, 2u);
  // The destination prefix keeps the size the previous instruction left.
  Run({0xB0, 0x01});
  EXPECT_EQ(s_operandSize, 2u);
  EXPECT_EQ(s_pc, CODE + 2);
}

// Toshiba's manual sends undefined codes to the vector at 0xFFFF08; this core runs them as
// nothing at all, charged the previous instruction's states.
TEST_F(TLCS900Decode, UndefinedFirstBytesChangeNothing)
{
  for (u8 op : {u8(0x1F), u8(0x50), u8(0x57), u8(0xC6), u8(0xD6), u8(0xE6), u8(0xF6)})
  {
    SCOPED_TRACE(op);
    SetUp();
    Reg(XWA) = 0x1234;
    SetF(0x55);
    s_cycles = 12;
    EXPECT_EQ(Run({op}), 12u);
    EXPECT_EQ(s_pc, CODE + 1);
    EXPECT_EQ(Reg(XWA), 0x1234u);
    EXPECT_EQ(F(), 0x55);
    EXPECT_EQ(bus.trace.size(), 1u) << "only the opcode fetch";
  }
  s_cycles = 0;
  EXPECT_EQ(Run({0x1F}), 1u) << "a step costs at least one state";

  // After a real 12-state instruction (RETI).
  SetUp();
  // RETI pops the status word, then the return address, from the reset stack at 0x100. Its 12
  // states are what the undefined 0x50 is charged next.
  bus.Poke(0x100, 2, 0xF800);
  bus.Poke(0x102, 4, CODE);
  EXPECT_EQ(Run({0x07}), 12u);
  EXPECT_EQ(Run({0x50}), 12u);
}

TEST_F(TLCS900Decode, ConditionCodes)
{
  // cc 0-7 against flags; 8-15 are the inverses.
  struct CondCase
  {
    u8 flags;
    std::array<bool, 8> holds;
  };
  // S alone makes the signed less-than code 1 true, but S with V cancels out and leaves only codes
  // 4 (V) and 5 (S). Code 0 never holds here, so code 8 always does.
  const CondCase cases[] = {
    {0x00, {false, false, false, false, false, false, false, false}},
    {FLAG_S, {false, true, true, false, false, true, false, false}},
    {FLAG_S | FLAG_V, {false, false, false, false, true, true, false, false}},
    {FLAG_Z, {false, false, true, true, false, false, true, false}},
    {FLAG_C, {false, false, false, true, false, false, false, true}},
  };
  for (const CondCase& c : cases)
  {
    SetF(c.flags);
    for (u32 cc = 0; cc < 8; cc++)
    {
      EXPECT_EQ(TestCondition(cc), c.holds[cc]) << "flags " << int(c.flags) << " cc " << cc;
      EXPECT_EQ(TestCondition(cc + 8), !c.holds[cc]);
    }
  }
}

std::vector<u8> SaveContext()
{
  std::vector<u8> buffer(CONTEXT_SIZE + 8);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  WriteContext(sw);
  EXPECT_EQ(sw.GetPosition(), CONTEXT_SIZE);
  buffer.resize(CONTEXT_SIZE);
  return buffer;
}

// Returns whether the core accepted the context. The buffer's own size bounds the reader, so
// passing a shorter vector tests truncation.
bool LoadContext(std::vector<u8> buffer)
{
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  return ReadContext(sw);
}

TEST_F(TLCS900Decode, ContextRoundTripsInItsOrder)
{
  s_pc = 0x01ABCDEF;
  s_status = 0x2345;
  s_altFlags = 0x67;
  for (u32 b = 0; b < 4; b++)
    for (u32 r = 0; r < 4; r++)
      s_bankRegs[b][r] = 0x1000 * b + r;
  s_commonRegs[REG_XSP] = 0x4444;
  s_scratchReg = 0x5555;
  s_bank = 3;
  s_halted = 1;
  s_effectiveAddress = 0x666;
  s_operandSize = 2;
  s_opcode = 0xC8;
  s_opcode2 = 0x89;
  s_regField = 1;
  s_haveRegCode = 1;
  s_regCode = 0xE4;
  // The charge of an LDIR with BC = 0, 10 + 14 x 65536, which needs more than 16 bits.
  s_cycles = 917514;
  s_addrCycles = 8;
  const std::vector<u8> saved = SaveContext();
  EXPECT_EQ(saved[0], 0xEF);
  EXPECT_EQ(saved[3], 0x01);
  EXPECT_EQ(saved[4], 0x45);
  EXPECT_EQ(saved[6], 0x67);
  // The 16 bank registers start at offset 7, four bytes apiece, so bank 1 register 1 is entry 5
  // and its low byte is 0x01 from 0x1001.
  EXPECT_EQ(saved[7 + 4 * 5], 0x01) << "bank 1 XBC";
  EXPECT_EQ(saved[87], 0x55) << "scratch register";
  EXPECT_EQ(saved[91], 3) << "bank";
  EXPECT_EQ(saved[92], 1) << "halt latch";
  EXPECT_EQ(saved[101], 0xC8);
  EXPECT_EQ(saved[105], 0xE4);

  Reset(0);
  s_cycles = 0;
  ASSERT_TRUE(LoadContext(saved));
  EXPECT_EQ(s_pc, 0x01ABCDEFu);
  EXPECT_EQ(s_bank, 3);
  EXPECT_EQ(s_cycles, 917514);
  EXPECT_EQ(SaveContext(), saved);
}

TEST_F(TLCS900Decode, DamagedContextLeavesTheCoreUnchanged)
{
  s_bank = 1;
  std::vector<u8> good = SaveContext();
  // Changed after the good save, so a rejected load that had already stored the registers would
  // bring back the old XWA and fail the last comparison.
  Reg(XWA) = 0x77;
  const std::vector<u8> before = SaveContext();

  std::vector<u8> bank4 = good;
  bank4[91] = 4;
  EXPECT_FALSE(LoadContext(bank4));
  std::vector<u8> size3 = good;
  // The operand size is 0, 1 or 2, for byte, word and long.
  size3[97] = 3;
  EXPECT_FALSE(LoadContext(size3));
  std::vector<u8> shortBuffer(good.begin(), good.end() - 1);
  EXPECT_FALSE(LoadContext(shortBuffer));
  EXPECT_EQ(SaveContext(), before);
}

} // namespace
} // namespace TLCS900Test
