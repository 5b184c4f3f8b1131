// The software GPU's front end: culling, the 11-bit wrap retry, drawing costs, the CLUT load.
#include "core/gpu/gpu.h"
#include "core/gpu/gpu_sw.h"
#include "core/gpu/gpu_fixture.h"

#include <gtest/gtest.h>

namespace {

class SoftwareGPUFrontEndTest : public GPUTest
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    g_settings.gpu_max_run_ahead = 0x7FFFFFFF;
    g_settings.gpu_use_thread = false;
    g_gpu.reset();
    m_gpu = nullptr;
    g_gpu = CreateSoftwareGPU(nullptr);
    ASSERT_TRUE(g_gpu);
    g_gpu->Reset(true);
    // Drawing area (0, 0)-(99, 99), offset 0.
    GP0({0xE3000000, 0xE4000000 | (99 << 10) | 99, 0xE5000000});
  }

  GPU_SW& SW() { return *static_cast<GPU_SW*>(g_gpu.get()); }

  // Command ticks a command list adds.
  s32 Cost(std::initializer_list<u32> words)
  {
    const s32 before = g_gpu->GetPendingCommandTicks();
    GP0(words);
    return g_gpu->GetPendingCommandTicks() - before;
  }

  u32 CountDrawn(u32 w, u32 h)
  {
    SW().GetBackend().Sync(true);
    u32 n = 0;
    for (u32 y = 0; y < h; y++)
      for (u32 x = 0; x < w; x++)
        n += VRAM(x, y) != 0;
    return n;
  }
};

TEST_F(SoftwareGPUFrontEndTest, RectangleCullingAndCost)
{
  const s32 outside = Cost({0x60F8F8F8, (200 << 16) | 200, (10 << 16) | 10});
  EXPECT_EQ(CountDrawn(1024, 512), 0u);
  const s32 inside = Cost({0x60F8F8F8, (95 << 16) | 90, (10 << 16) | 10});
  EXPECT_EQ(inside - outside, 10 * 5) << "visible part only: 10 wide, 5 tall";
  EXPECT_EQ(CountDrawn(1024, 512), 50u);
  // Semi-transparent: per line w + (w + 1) / 2.
  const s32 blended = Cost({0x62F8F8F8, (0 << 16) | 0, (4 << 16) | 7});
  EXPECT_EQ(blended - outside, (7 + 4) * 4);
}

TEST_F(SoftwareGPUFrontEndTest, PolygonWrapRetryAndCost)
{
  // Offset -1024: positions near -1024 land near -2048, which wrap to just right of column 0.
  GP0(0xE5000000 | 0x400);
  const auto pos = [](s32 x, s32 y) { return (static_cast<u32>(y & 0x7FF) << 16) | static_cast<u32>(x & 0x7FF); };
  GP0({0x20F8F8F8, pos(-1020, 10), pos(-1000, 10), pos(-1020, 30)});
  SW().GetBackend().Sync(true);
  EXPECT_NE(VRAM(5, 12), 0) << "drawn at the wrapped position";

  // Triangle cost: area |T / 2| = 200 for a 20 x 20 right triangle, untextured, opaque.
  GP0(0xE5000000);
  const s32 outside = Cost({0x20F8F8F8, pos(500, 500), pos(520, 500), pos(500, 520)});
  const s32 inside = Cost({0x20F8F8F8, pos(40, 40), pos(60, 40), pos(40, 60)});
  EXPECT_EQ(inside - outside, 200);
  // Quad whose first triangle is wider than 1024 but whose second is inside: second triangle only.
  std::memset(g_vram, 0, 1024 * 2 * 100);
  const s32 quad_outside = Cost({0x28F8F8F8, pos(500, 500), pos(520, 500), pos(500, 520), pos(520, 520)});
  const s32 quad = Cost({0x28F8F8F8, pos(-1020, 0), pos(20, 0), pos(0, 20), pos(20, 20)});
  EXPECT_EQ(quad - quad_outside, 200);
  EXPECT_NE(VRAM(19, 19), 0);
}

TEST_F(SoftwareGPUFrontEndTest, LineSizeLimits)
{
  GP0({0xE3000000, 0xE4000000 | (511 << 10) | 1023});
  const s32 outside = Cost({0x40F8F8F8, (600 << 16) | 2000, (600 << 16) | 2001});
  const s32 wide = Cost({0x40F8F8F8, (5 << 16) | 0, (5 << 16) | 1023});
  EXPECT_EQ(wide - outside, 1024) << "a 1024-wide box is drawn";
  // 1025 wide: from -1 to 1023.
  const s32 too_wide = Cost({0x40F8F8F8, (6 << 16) | 0x7FF, (6 << 16) | 1023});
  EXPECT_EQ(too_wide, outside);
  EXPECT_EQ(CountDrawn(1024, 8), 1024u);
}

TEST_F(SoftwareGPUFrontEndTest, EightBitCLUTWrapsWithinItsRow)
{
  for (u32 x = 0; x < 1024; x++)
    VRAM(x, 7) = static_cast<u16>(x + 1);
  SW().GetBackend().UpdateCLUT(static_cast<u16>((7 << 6) | (1008 / 16)), true);
  EXPECT_EQ(g_gpu_clut[0], 1009);
  EXPECT_EQ(g_gpu_clut[15], 1024);
  EXPECT_EQ(g_gpu_clut[16], 1);
  EXPECT_EQ(g_gpu_clut[255], 240);
}

} // namespace
