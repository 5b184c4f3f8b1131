// Precise values carried by loads, stores and coprocessor transfers.
#include "support/cpu_harness.h"

#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/cpu/gte.h"
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using CPU::PGXP::PreciseValue;
constexpr u32 XYZ = CPU::PGXP::FLAG_VALID_ALL;
constexpr u32 HALVES = CPU::PGXP::FLAG_LOW_HALF_Z | CPU::PGXP::FLAG_HIGH_HALF_Z;

// Instruction words: only the register fields matter to the hooks.
constexpr u32 I(u32 rs, u32 rt, u32 rd = 0)
{
  return (rs << 21) | (rt << 16) | (rd << 11);
}

class PGXPTransferTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    g_settings.gpu_pgxp_enable = true;
    g_settings.gpu_pgxp_vertex_cache = true;
    g_settings.gpu_pgxp_culling = false;
    g_settings.gpu_pgxp_tolerance = -1.0f;
    CPU::PGXP::Initialize();
  }
  void TearDown() override
  {
    CPU::PGXP::Shutdown();
    g_settings.gpu_pgxp_enable = false;
    g_settings.gpu_pgxp_vertex_cache = false;
    g_settings.gpu_pgxp_culling = false;
  }
  static PreciseValue& R(u32 n) { return CPU::g_state.pgxp_regs[n]; }
  static PreciseValue& G(u32 n) { return CPU::g_state.pgxp_gte_regs[n]; }
  static PreciseValue& M(u32 a) { return *CPU::PGXP::GetMemoryIndex(a); }

  TestSupport::CPUHarness m_harness;
};

constexpr u32 A = 0x80001000u;

TEST_F(PGXPTransferTest, WordLoadsAndStores)
{
  const u32 w = 0x00320064u;
  const PreciseValue precise{100.5f, 50.25f, 900.0f, w, XYZ};
  struct Case
  {
    const char* name;
    void (*load)(u32, u32, u32);
    u32 offset;
    bool keeps;
  };
  const Case loads[] = {
    {"LW", &CPU::PGXP::TrackLW, 0, true},   {"LWL 3", &CPU::PGXP::TrackLWL, 3, true},
    {"LWL 1", &CPU::PGXP::TrackLWL, 1, false}, {"LWR 0", &CPU::PGXP::TrackLWR, 0, true},
    {"LWR 2", &CPU::PGXP::TrackLWR, 2, false},
  };
  for (const Case& c : loads)
  {
    SCOPED_TRACE(c.name);
    M(A) = precise;
    R(5) = {};
    c.load(I(0, 5), A + c.offset, c.keeps ? w : 0x12345678u);
    if (c.keeps)
    {
      EXPECT_EQ(R(5).flags, XYZ);
      EXPECT_FLOAT_EQ(R(5).x, 100.5f);
    }
    else
    {
      EXPECT_EQ(R(5).flags, 0u);
      EXPECT_EQ(R(5).value, 0x12345678u) << "the merged value";
    }
  }
  M(A) = precise;
  CPU::PGXP::TrackLW(I(0, 5), A, w + 1);
  EXPECT_EQ(R(5).flags, 0u) << "a changed word loses its precise value";
  EXPECT_EQ(M(A).flags, 0u);

  // SW marks both halves as holding the depth; partial SWL/SWR leave an empty record with the word.
  R(6) = precise;
  CPU::PGXP::TrackSW(I(0, 6), A + 8, w);
  EXPECT_EQ(M(A + 8).flags, XYZ | HALVES);
  CPU::PGXP::TrackSWL(I(0, 6), A + 9, 0xAABBCCDDu);
  EXPECT_EQ(M(A + 8).flags, 0u);
  EXPECT_EQ(M(A + 8).value, 0xAABBCCDDu);
  CPU::PGXP::TrackSWR(I(0, 6), A + 8, w);
  EXPECT_EQ(M(A + 8).flags, XYZ | HALVES);
  CPU::PGXP::TrackSWR(I(0, 6), A + 10, 0x11223344u);
  CPU::PGXP::TrackLW(I(0, 7), A + 8, 0x11223344u);
  EXPECT_EQ(R(7).flags, 0u);

  // Byte accesses never carry a precise value.
  M(A) = precise;
  R(8) = precise;
  CPU::PGXP::TrackLB(I(0, 8));
  EXPECT_EQ(R(8).flags, 0u);
  EXPECT_EQ(R(8).value, 0u);
  CPU::PGXP::TrackSB(I(0, 8), A + 1);
  EXPECT_EQ(M(A).flags, 0u);
}

TEST_F(PGXPTransferTest, HalfwordLoadsAndStores)
{
  const u32 w = 0xFFF60064u; // high half -10, low half 100
  const PreciseValue precise{100.5f, -10.25f, 900.0f, w, XYZ | HALVES};

  M(A) = precise;
  CPU::PGXP::TrackLH(I(0, 5), A + 2, 0xFFFFFFF6u);
  EXPECT_FLOAT_EQ(R(5).x, -10.25f) << "the high half's y becomes x";
  EXPECT_EQ(R(5).y, -1.0f);
  EXPECT_EQ(R(5).flags & XYZ, XYZ);
  EXPECT_EQ(R(5).value, 0xFFFFFFF6u);

  CPU::PGXP::TrackLHU(I(0, 5), A + 2, 0x0000FFF6u);
  EXPECT_EQ(R(5).y, 0.0f);
  EXPECT_TRUE(std::signbit(R(5).y)) << "negative zero for a negative x";
  CPU::PGXP::TrackLHU(I(0, 5), A, 0x64u);
  EXPECT_FALSE(std::signbit(R(5).y));
  EXPECT_FLOAT_EQ(R(5).x, 100.5f);

  // A different halfword clears that half in the memory record for good.
  CPU::PGXP::TrackLH(I(0, 5), A, 0x65u);
  EXPECT_EQ(R(5).flags & (CPU::PGXP::FLAG_VALID_X | CPU::PGXP::FLAG_VALID_Y), 0u);
  EXPECT_EQ(M(A).flags & (CPU::PGXP::FLAG_VALID_X | CPU::PGXP::FLAG_LOW_HALF_Z), 0u);
  EXPECT_NE(M(A).flags & CPU::PGXP::FLAG_VALID_Y, 0u);

  // SH of the low half with another depth drops the high half's depth; LH of the high half then has no depth.
  M(A) = precise;
  R(6) = {7.5f, 0.0f, 500.0f, 0x00000007u, XYZ};
  CPU::PGXP::TrackSH(I(0, 6), A, 0x00000007u);
  EXPECT_EQ(M(A).value, 0xFFF60007u);
  EXPECT_FLOAT_EQ(M(A).x, 7.5f);
  EXPECT_FLOAT_EQ(M(A).z, 500.0f);
  EXPECT_EQ(M(A).flags, XYZ | CPU::PGXP::FLAG_LOW_HALF_Z);
  CPU::PGXP::TrackLH(I(0, 7), A + 2, 0xFFFFFFF6u);
  EXPECT_EQ(R(7).flags & CPU::PGXP::FLAG_VALID_Z, 0u);
  EXPECT_EQ(R(7).flags & CPU::PGXP::FLAG_VALID_XY, CPU::PGXP::FLAG_VALID_XY);

  // The same depth keeps both halves; a store without depth drops its own half.
  M(A) = precise;
  R(6) = {7.5f, 0.0f, 900.0f, 0x00000007u, XYZ};
  CPU::PGXP::TrackSH(I(0, 6), A + 2, 0x00000007u);
  EXPECT_EQ(M(A).flags, XYZ | HALVES);
  EXPECT_EQ(M(A).value, 0x00070064u);
  R(6).flags = CPU::PGXP::FLAG_VALID_X;
  CPU::PGXP::TrackSH(I(0, 6), A + 2, 0x00000007u);
  EXPECT_EQ(M(A).flags, XYZ | CPU::PGXP::FLAG_LOW_HALF_Z);
  CPU::PGXP::TrackSH(I(0, 6), A, 0x00000007u);
  EXPECT_EQ(M(A).flags, CPU::PGXP::FLAG_VALID_XY) << "no half holds a depth";
}

TEST_F(PGXPTransferTest, GTETransfers)
{
  constexpr u32 MTC2 = 0x48800000u, CFC2 = 0x48400000u, MFC2 = 0x48000000u;
  auto mtc2 = [](u32 rt, u32 rd, u32 value, const PreciseValue& record) {
    GTE::WriteRegister(rd, value);
    R(rt) = record;
    CPU::PGXP::TrackMTC2(MTC2 | I(0, rt, rd), value);
  };

  // SXYP shifts the screen records; MFC2 of SXYP reads the SXY2 record.
  G(13) = {1.0f, 2.0f, 3.0f, 0, XYZ};
  G(14) = {4.0f, 5.0f, 6.0f, 0, XYZ};
  mtc2(5, 15, 0x00020001u, {1.5f, 2.5f, 10.0f, 0x00020001u, XYZ});
  EXPECT_FLOAT_EQ(G(12).x, 1.0f);
  EXPECT_FLOAT_EQ(G(13).x, 4.0f);
  EXPECT_FLOAT_EQ(G(14).x, 1.5f);
  EXPECT_EQ(G(14).value, GTE::ReadRegister(14));
  CPU::PGXP::TrackMFC2(MFC2 | I(0, 6, 15), GTE::ReadRegister(15));
  EXPECT_FLOAT_EQ(R(6).x, 1.5f);
  EXPECT_EQ(R(6).flags, XYZ);

  // IRGB clears IR1..IR3 and ORGB; IR2 clears IRGB and ORGB; LZCS clears LZCR.
  for (u32 n : {9u, 10u, 11u, 29u})
    G(n).flags = XYZ;
  mtc2(5, 28, 0x7FFF, {1.0f, 0.0f, 0.0f, 0x7FFF, XYZ});
  for (u32 n : {9u, 10u, 11u, 29u})
    EXPECT_EQ(G(n).flags, 0u) << n;
  EXPECT_EQ(G(9).value, GTE::ReadRegister(9));
  G(28).flags = G(29).flags = XYZ;
  mtc2(5, 10, 0x100, {1.0f, 0.0f, 0.0f, 0x100, XYZ});
  EXPECT_EQ(G(10).flags, XYZ);
  EXPECT_EQ(G(28).flags | G(29).flags, 0u);
  EXPECT_EQ(G(29).value, GTE::ReadRegister(29));
  mtc2(5, 10, 0x12348000u, {1.0f, 0.0f, 0.0f, 0x12348000u, XYZ});
  EXPECT_EQ(G(10).flags, 0u) << "the read-back differs from the written word";
  G(31).flags = XYZ;
  mtc2(5, 30, 0x0F000000u, {1.0f, 0.0f, 0.0f, 0x0F000000u, XYZ});
  EXPECT_EQ(G(31).flags, 0u);
  EXPECT_EQ(G(31).value, GTE::ReadRegister(31));
  G(29) = {9.0f, 9.0f, 9.0f, 1, XYZ};
  mtc2(5, 29, 0x1234u, {1.0f, 0.0f, 0.0f, 0x1234u, XYZ});
  EXPECT_FLOAT_EQ(G(29).x, 9.0f) << "ORGB is read-only";

  // CFC2 of control register 5 uses record 37.
  G(37) = {3.5f, 0.0f, 0.0f, GTE::ReadRegister(37), XYZ};
  CPU::PGXP::TrackMFC2(CFC2 | I(0, 7, 5), GTE::ReadRegister(37));
  EXPECT_FLOAT_EQ(R(7).x, 3.5f);
  EXPECT_EQ(R(7).flags, XYZ);
}

TEST_F(PGXPTransferTest, PreciseNCLIP)
{
  struct Case
  {
    float area; // twice the triangle (0,0) (a,0) (0,1): n = a
    float result;
  };
  const Case cases[] = {{0.5f, 1.5f}, {-0.5f, -1.5f}, {0.1f, 0.1f}, {1.0f, 1.0f}, {0.05f, 0.05f}};
  for (const Case& c : cases)
  {
    G(12) = {0.0f, 0.0f, 1.0f, 0, XYZ};
    G(13) = {c.area, 0.0f, 1.0f, 0, XYZ};
    G(14) = {0.0f, 1.0f, 1.0f, 0, XYZ};
    EXPECT_FLOAT_EQ(CPU::PGXP::PreciseNCLIP(), c.result) << c.area;
  }

  // x0*y1 and x1*y2 each round to cancel exactly; a fused multiply-add of either pair would keep
  // the rounding error of the other product (+-2^-24) in the result.
  G(12) = {1.0f + 0x1p-12f, 0.0f, 1.0f, 0, XYZ};
  G(13) = {-(1.0f + 0x1p-12f) * 0x1p10f, 1.0f + 0x1p-12f, 1.0f, 0, XYZ};
  G(14) = {0.0f, (1.0f + 0x1p-12f) * 0x1p-10f, 1.0f, 0, XYZ};
  EXPECT_EQ(CPU::PGXP::PreciseNCLIP(), -(0x1p-10f + 0x1p-21f));
}

// NCLIP takes the precise winding when culling is on and all three screen records hold; every
// result register a command changes loses its precise value.
TEST_F(PGXPTransferTest, GTECommandRecords)
{
  constexpr u32 NCLIP = 0x0000006u;
  const u32 words[3] = {0x00000000u, 0x00000001u, 0x00010000u}; // (0,0) (1,0) (0,1)
  const float xs[3] = {0.0f, 0.5f, 0.0f};
  const float ys[3] = {0.0f, 0.0f, 1.0f};
  for (u32 i = 0; i < 3; i++)
    GTE::WriteRegister(12 + i, words[i]);
  const auto set_records = [&](u32 flags) {
    for (u32 i = 0; i < 3; i++)
      G(12 + i) = {xs[i], ys[i], 100.0f, words[i], flags};
  };
  G(24) = {1.0f, 1.0f, 1.0f, 0x1234u, XYZ};

  set_records(XYZ);
  GTE::ExecuteInstruction(NCLIP);
  EXPECT_EQ(GTE::ReadRegister(24), 1u) << "integer winding without culling";
  EXPECT_EQ(G(24).value, 1u);
  EXPECT_EQ(G(24).flags, 0u);

  g_settings.gpu_pgxp_culling = true;
  GTE::ExecuteInstruction(NCLIP);
  EXPECT_EQ(GTE::ReadRegister(24), 1u) << "0.5 moves to 1.5";
  EXPECT_EQ(GTE::ReadRegister(63), 0u);
  G(13).x = 0.05f;
  GTE::ExecuteInstruction(NCLIP);
  EXPECT_EQ(GTE::ReadRegister(24), 0u) << "0.05 truncates to 0";
  set_records(CPU::PGXP::FLAG_VALID_XY);
  GTE::ExecuteInstruction(NCLIP);
  EXPECT_EQ(GTE::ReadRegister(24), 1u) << "a record without depth falls back to the integers";
}

// A projected point moved by MFC2 and SW reaches the renderer's lookup with its fraction; a byte
// store over the word takes it away.
TEST_F(PGXPTransferTest, ProjectedVertexThroughGuestCode)
{
  g_settings.gpu_pgxp_vertex_cache = false;
  CPU::PGXP::Initialize();
  ASSERT_TRUE(m_harness.LoadProgram("pgxp_projection"));
  m_harness.RunUntilHalt();
  ASSERT_TRUE(m_harness.Halted());
  const std::vector<u32> words = m_harness.ReadResults(2);
  const u32 word = (50u << 16) | 100u;
  ASSERT_EQ(words[0], word);
  ASSERT_EQ(words[1], word);

  float out[3];
  const u32 results = 0x80000000u | TestSupport::CPUHarness::RESULTS_ADDRESS;
  EXPECT_TRUE(CPU::PGXP::GetPreciseVertex(results, word, 110, 70, 10, 20, &out[0], &out[1], &out[2]));
  EXPECT_FLOAT_EQ(out[0], 110.5f);
  EXPECT_FLOAT_EQ(out[1], 70.25f);
  EXPECT_FLOAT_EQ(out[2], 1000.0f / 65535.0f);

  EXPECT_FALSE(CPU::PGXP::GetPreciseVertex(results + 4, word, 110, 70, 10, 20, &out[0], &out[1], &out[2]));
  EXPECT_FLOAT_EQ(out[0], 110.0f);
  EXPECT_FLOAT_EQ(out[2], 1.0f);
}

} // namespace
