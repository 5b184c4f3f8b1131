// Precise values through integer arithmetic (CPU mode).
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_pgxp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using CPU::PGXP::PreciseValue;
constexpr u32 VXY = CPU::PGXP::FLAG_VALID_XY;
constexpr u32 VZ = CPU::PGXP::FLAG_VALID_Z;
constexpr u32 COMPUTED = CPU::PGXP::FLAG_COMPUTED;

constexpr u32 I(u32 rs, u32 rt, u32 rd = 0, u32 sa = 0)
{
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6);
}
constexpr u32 Imm(u32 rs, u32 rt, u32 imm)
{
  return (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}

PreciseValue& R(u32 n)
{
  return CPU::g_state.pgxp_regs[n];
}

class PGXPArithmeticTest : public ::testing::Test
{
protected:
  void SetUp() override { std::memset(CPU::g_state.pgxp_regs, 0, sizeof(CPU::g_state.pgxp_regs)); }
};

struct Expect
{
  float x, y;
  u32 value;
  u32 flags;
};

void Check(const PreciseValue& r, const Expect& e)
{
  EXPECT_FLOAT_EQ(r.x, e.x);
  EXPECT_FLOAT_EQ(r.y, e.y);
  EXPECT_EQ(r.value, e.value) << std::hex << r.value;
  EXPECT_EQ(r.flags, e.flags) << std::hex << r.flags;
}

TEST_F(PGXPArithmeticTest, Immediates)
{
  // ADDIU rt, r0, -5: an exact constant.
  CPU::PGXP::TrackADDI(Imm(0, 5, 0xFFFB), 0);
  Check(R(5), {-5.0f, -1.0f, 0xFFFFFFFBu, VXY | COMPUTED});
  // ADDIU 1 on x = -1.0, y = 2.0 (0x0002FFFF) carries into the high half.
  R(6) = {-1.0f, 2.0f, 0.0f, 0x0002FFFFu, VXY};
  CPU::PGXP::TrackADDI(Imm(6, 7, 1), 0x0002FFFFu);
  Check(R(7), {0.0f, 3.0f, 0x00030000u, VXY | COMPUTED});

  // ANDI 0xFFFF keeps a fractional low half; 0xFF gives the exact masked integer.
  R(6) = {100.5f, 3.0f, 10.0f, 0x00030064u, VXY | VZ};
  CPU::PGXP::TrackANDI(Imm(6, 7, 0xFFFF), 0x00030064u);
  Check(R(7), {100.5f, 0.0f, 0x64u, VXY | VZ | COMPUTED});
  CPU::PGXP::TrackANDI(Imm(6, 7, 0xFF), 0x00030064u);
  Check(R(7), {100.0f, 0.0f, 0x64u, VXY | VZ | COMPUTED});

  // ORI and XORI with 0 are moves; otherwise the low half becomes exact.
  CPU::PGXP::TrackORI(Imm(6, 7, 0), 0x00030064u);
  Check(R(7), {100.5f, 3.0f, 0x00030064u, VXY | VZ});
  CPU::PGXP::TrackXORI(Imm(6, 7, 0), 0x00030064u);
  Check(R(7), {100.5f, 3.0f, 0x00030064u, VXY | VZ});
  CPU::PGXP::TrackORI(Imm(6, 7, 0x1), 0x00030064u);
  Check(R(7), {101.0f, 3.0f, 0x00030065u, VXY | VZ | COMPUTED});

  // SLTI on a precise 4.75 whose integer is 5, against 5.
  R(6) = {4.75f, 0.0f, 0.0f, 5u, VXY};
  CPU::PGXP::TrackSLTI(Imm(6, 7, 5), 5u);
  Check(R(7), {1.0f, 0.0f, 0u, VXY | COMPUTED});
  // SLTIU 0xFFFF compares with 4294967295.
  R(6) = {-2.0f, -1.0f, 0.0f, 0xFFFFFFFEu, VXY};
  CPU::PGXP::TrackSLTIU(Imm(6, 7, 0xFFFF), 0xFFFFFFFEu);
  Check(R(7), {1.0f, 0.0f, 1u, VXY | COMPUTED});

  CPU::PGXP::TrackLUI(Imm(0, 8, 0x8001));
  Check(R(8), {0.0f, -32767.0f, 0x80010000u, VXY});
}

TEST_F(PGXPArithmeticTest, AddSubtractAndLogic)
{
  // ADDU rd, rs, r0 copies rs and takes r0's depth when rs has none.
  R(0) = {0.0f, 0.0f, 55.0f, 0u, VZ};
  R(6) = {1.5f, 2.0f, 0.0f, 0x00020001u, VXY};
  CPU::PGXP::TrackADD(I(6, 0, 7), 0x00020001u, 0);
  Check(R(7), {1.5f, 2.0f, 0x00020001u, VXY | VZ});
  EXPECT_FLOAT_EQ(R(7).z, 55.0f);
  // SUBU rd, r0, rt does not copy: it negates.
  CPU::PGXP::TrackSUB(I(0, 6, 7), 0, 0x00020001u);
  EXPECT_FLOAT_EQ(R(7).x, -1.5f);
  EXPECT_FLOAT_EQ(R(7).y, -3.0f);
  EXPECT_EQ(R(7).value, 0xFFFDFFFFu);
  // A precise sum with a carry.
  R(8) = {65535.5f - 65536.0f, 0.0f, 0.0f, 0x0000FFFFu, VXY};
  R(9) = {2.25f, 0.0f, 0.0f, 2u, VXY};
  CPU::PGXP::TrackADD(I(8, 9, 10), 0x0000FFFFu, 2u);
  Check(R(10), {1.75f, 1.0f, 0x00010001u, VXY | COMPUTED});

  // OR of a precise Y half with a precise X half keeps both.
  R(11) = {0.0f, 50.25f, 0.0f, 0x00320000u, VXY};
  R(12) = {100.5f, 0.0f, 0.0f, 0x00000064u, VXY};
  CPU::PGXP::TrackOR(I(11, 12, 13), 0x00320000u, 0x64u);
  Check(R(13), {100.5f, 50.25f, 0x00320064u, VXY | COMPUTED});
  CPU::PGXP::TrackAND(I(11, 12, 13), 0x00320000u, 0x64u);
  Check(R(13), {0.0f, 0.0f, 0u, VXY | COMPUTED});
}

TEST_F(PGXPArithmeticTest, MultiplyAndDivide)
{
  R(6) = {2.5f, 0.0f, 0.0f, 2u, VXY};
  R(7) = {3.0f, 0.0f, 0.0f, 3u, VXY};
  CPU::PGXP::TrackMULT(I(6, 7), 2u, 3u);
  Check(R(33), {7.5f, 0.0f, 6u, VXY | COMPUTED});
  Check(R(32), {0.0f, 0.0f, 0u, VXY | COMPUTED});

  struct Case
  {
    const char* name;
    bool is_signed;
    u32 a, b;
    Expect lo;
    u32 hi_value;
  };
  const Case cases[] = {
    {"DIV 5 / 0", true, 5u, 0u, {-1.0f, -1.0f, 0xFFFFFFFFu, VXY | COMPUTED}, 5u},
    {"DIV -5 / 0", true, 0xFFFFFFFBu, 0u, {1.0f, 0.0f, 1u, VXY | COMPUTED}, 0xFFFFFFFBu},
    {"DIVU -5 / 0", false, 0xFFFFFFFBu, 0u, {-1.0f, -1.0f, 0xFFFFFFFFu, VXY | COMPUTED}, 0xFFFFFFFBu},
    {"DIV min / -1", true, 0x80000000u, 0xFFFFFFFFu, {0.0f, -32768.0f, 0x80000000u, VXY | COMPUTED}, 0u},
    {"DIV 7 / 2", true, 7u, 2u, {3.5f, 0.0f, 3u, VXY | COMPUTED}, 1u},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    R(6) = {static_cast<float>(static_cast<s16>(c.a)), static_cast<float>(static_cast<s32>(c.a) >> 16), 0.0f, c.a, VXY};
    R(7) = {static_cast<float>(static_cast<s16>(c.b)), static_cast<float>(static_cast<s32>(c.b) >> 16), 0.0f, c.b, VXY};
    (c.is_signed ? CPU::PGXP::TrackDIV : CPU::PGXP::TrackDIVU)(I(6, 7), c.a, c.b);
    Check(R(33), c.lo);
    EXPECT_EQ(R(32).value, c.hi_value);
  }
}

TEST_F(PGXPArithmeticTest, Shifts)
{
  // SLL by 16 moves x into y; ValidX follows ValidY.
  R(6) = {100.5f, 3.0f, 0.0f, 0x00030064u, VXY};
  CPU::PGXP::TrackSLL(I(0, 6, 7, 16), 0x00030064u);
  Check(R(7), {0.0f, 100.5f, 0x00640000u, VXY | COMPUTED});
  CPU::PGXP::TrackSLL(I(0, 6, 7, 1), 0x00030064u);
  Check(R(7), {201.0f, 6.0f, 0x000600C8u, VXY | COMPUTED});

  // SRA by 4 without depth is exact; SRAV by 4 takes the float path; with depth SRA does too.
  R(6) = {16.5f, 2.0f, 0.0f, 0x00020010u, VXY};
  CPU::PGXP::TrackSRA(I(0, 6, 7, 4), 0x00020010u);
  Check(R(7), {8193.0f, 0.0f, 0x00002001u, VXY | COMPUTED});
  CPU::PGXP::TrackSRAV(I(0, 6, 7), 0x00020010u, 4);
  EXPECT_FLOAT_EQ(R(7).x, 8193.03125f);
  R(6).flags |= VZ;
  CPU::PGXP::TrackSRA(I(0, 6, 7, 4), 0x00020010u);
  EXPECT_FLOAT_EQ(R(7).x, 8193.03125f);

  // SRL by 16 takes the high half into the low one.
  R(6) = {5.0f, -2.0f, 0.0f, 0xFFFE0005u, VXY};
  CPU::PGXP::TrackSRL(I(0, 6, 7, 16), 0xFFFE0005u);
  Check(R(7), {-2.0f, 0.0f, 0x0000FFFEu, VXY | COMPUTED});
  R(6) = {-1.0f, 2.0f, 0.0f, 0x0002FFFFu, VXY};
  CPU::PGXP::TrackSRL(I(0, 6, 7, 16), 0x0002FFFFu);
  EXPECT_FLOAT_EQ(R(7).x, 2.0f);
}

TEST(PGXPWrap16, WrapsAndGuardsConversions)
{
  EXPECT_FLOAT_EQ(CPU::PGXP::Wrap16(32768.5), -32767.5f);
  EXPECT_FLOAT_EQ(CPU::PGXP::Wrap16(-3.25), -3.25f);
  EXPECT_EQ(CPU::PGXP::Wrap16(NAN), 0.0f);
  EXPECT_EQ(CPU::PGXP::Wrap16(INFINITY), 0.0f);
  EXPECT_EQ(CPU::PGXP::Wrap16(1e300), 0.0f);
}

// Records that hold exact integers give halves equal to the integer halves of the result.
TEST_F(PGXPArithmeticTest, ExactOperandsGiveTheIntegerHalves)
{
  std::mt19937 rng(18);
  const auto exact = [](u32 v) {
    return PreciseValue{static_cast<float>(static_cast<s16>(v & 0xFFFFu)), static_cast<float>(static_cast<s32>(v) >> 16),
                        0.0f, v, VXY};
  };
  for (int i = 0; i < 2000; i++)
  {
    const u32 a = rng(), b = rng();
    R(6) = exact(a);
    R(7) = exact(b);
    struct Op
    {
      void (*hook)(u32, u32, u32);
      u32 result;
    };
    const Op ops[] = {{CPU::PGXP::TrackADD, a + b}, {CPU::PGXP::TrackSUB, a - b}, {CPU::PGXP::TrackAND, a & b},
                      {CPU::PGXP::TrackOR, a | b},  {CPU::PGXP::TrackXOR, a ^ b}, {CPU::PGXP::TrackNOR, ~(a | b)}};
    for (const Op& op : ops)
    {
      op.hook(I(6, 7, 8), a, b);
      ASSERT_EQ(R(8).value, op.result);
      ASSERT_FLOAT_EQ(R(8).x, static_cast<float>(static_cast<s16>(op.result & 0xFFFFu))) << std::hex << a << " " << b;
      ASSERT_FLOAT_EQ(R(8).y, static_cast<float>(static_cast<s32>(op.result) >> 16)) << std::hex << a << " " << b;
    }
    const u32 sa = rng() % 32;
    CPU::PGXP::TrackSLL(I(0, 6, 8, sa), a);
    ASSERT_FLOAT_EQ(R(8).x, static_cast<float>(static_cast<s16>((a << sa) & 0xFFFFu))) << std::hex << a << " " << sa;
    ASSERT_FLOAT_EQ(R(8).y, static_cast<float>(static_cast<s32>(a << sa) >> 16)) << std::hex << a << " " << sa;
  }
}

} // namespace
