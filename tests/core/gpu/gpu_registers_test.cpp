/*
 * Checks the GPU's register interface by writing command words through the fixture's GP0 and GP1
 * helpers and comparing what becomes visible: GPUSTAT, GPUREAD, VRAM, the DMA request and the
 * interrupt line. Several tests also replace g_gpu_layout under a live GPU to see the same word
 * decoded for another hardware type. Statements within a test depend on order, because modes,
 * latches and layout carry over from one write to the next.
 */
#include "gpu_fixture.h"

#include "core/dma.h"
#include "core/interrupt_controller.h"

namespace {

TEST_F(GPUTest, GPUSTATAfterResetFollowsTheConsoleStandard)
{
  EXPECT_EQ(GPUSTAT(), 0x14802000u);
  // The two expected values differ by 0x100000, which is bit 20, the PAL flag.
  CreateGPU(true);
  EXPECT_EQ(GPUSTAT(), 0x14902000u);
}

TEST_F(GPUTest, WithoutAGPURegistersFloatHigh)
{
  g_gpu.reset();
  EXPECT_EQ(GPUSTAT(), 0xFFFFFFFFu);
  // Has no expectation of its own: it only has to return when there is no GPU to receive it.
  GP1(0x08000001);
  u32 words[2] = {};
  GPU::DMARead(words, 2);
  EXPECT_EQ(words[0], 0xFFFFFFFFu);
}

TEST_F(GPUTest, DisplayModeMovesItsBitsAndRecomputesOnlyOnChange)
{
  GP1(0x08000080 | 0x40); // reverse and 368-pixel mode
  // The mask covers bit 14 and bits 16 to 22. Command bit 7 lands in bit 14 and bit 6 in bit 16,
  // giving 0x4000 + 0x10000 = 0x14000.
  EXPECT_EQ(GPUSTAT() & 0x7F4000u, 0x14000u);
  // Zero serves as a marker: a recomputation replaces it, so a value that is still zero means none
  // took place.
  s_frame_rate = 0.0f;
  GP1(0x0800003F);
  // Command bits 0 to 5 move to bits 17 to 22, so 0x3F becomes 0x7E0000.
  EXPECT_EQ(GPUSTAT() & 0x7F4000u, 0x7E0000u);
  EXPECT_NE(s_frame_rate, 0.0f);
  s_frame_rate = 0.0f;
  GP1(0x0800003F);
  EXPECT_EQ(s_frame_rate, 0.0f) << "an unchanged mode recomputes nothing";
}

TEST_F(GPUTest, DisplayStartDecodesPerHardwareType)
{
  struct Case
  {
    GPUHardwareType type;
    u32 height;
    u32 value;
    u32 stored;
  };
  static constexpr Case cases[] = {
    {GPUHardwareType::Standard, 512, 0x00000401, 0x400},
    {GPUHardwareType::Type2, 512, 0x00000401, 0x401},
    {GPUHardwareType::Type2, 1024, 0x000FFC03, 0xFFC03},
    {GPUHardwareType::Type1, 1024, 0x00123005, (0x123u << 10) | 5},
  };
  for (const Case& c : cases)
  {
    g_gpu_layout = {c.type, c.height};
    GP1(0x05000000 | c.value);
    EXPECT_EQ(g_gpu->GetCRTCState().regs.display_address_start, c.stored) << std::hex << c.value;
  }
}

TEST_F(GPUTest, DrawModeDecodesPerHardwareType)
{
  GP0(0xE1002FFF);
  EXPECT_EQ(g_gpu->GetDrawMode(), 0x27FF) << "bit 11 needs GP1 09";
  GP1(0x09000001);
  GP0(0xE1002FFF);
  EXPECT_EQ(g_gpu->GetDrawMode(), 0x2FFF);
  // Draw mode bits 0 to 10 appear in place, while bit 11 shows up as bit 15, hence 0x87FF.
  EXPECT_EQ(GPUSTAT() & 0x87FFu, 0x87FFu);

  g_gpu_layout = {GPUHardwareType::Type2, 1024};
  GP0(0xE1003A00);
  // Bit 11 of the command comes back as bit 15, so 0x3A00 is stored as 0x3200 with 0x8000 added.
  EXPECT_EQ(g_gpu->GetDrawMode(), 0x3200 | 0x8000);

  g_gpu_layout = {GPUHardwareType::Type1, 1024};
  GP0(0xE1002000 | (1 << 6) | (1 << 5) | 3);
  // Bits 5, 6 and 13 go in and bits 4, 14 and 15 come out, while the low value 3 stays in place.
  EXPECT_EQ(g_gpu->GetDrawMode(), 0x4000 | 0x8000 | 0x10 | 3);
  GP0(0xE6000003);
  // GPUSTAT shows bits 5 and 6 where the command had them, not where the stored draw mode keeps
  // them. The two mask bits add 0x1800, and the final mask removes 0x2000, leaving 0x1863.
  EXPECT_EQ(GPUSTAT() & 0x1FFFu, (0x2000u | 0x60 | 3 | 0x1800) & 0x1FFF);
}

TEST_F(GPUTest, GetGPUInfoAnswersByIndex)
{
  // Loads the texture window, both drawing area corners and the drawing offset, which the queries
  // below read back without their command bytes.
  GP0({0xE2012345, 0xE3001403, 0xE4076C05, 0xE5000000 | (0x7FFu << 11) | 0x001});
  struct Case
  {
    u32 index;
    u32 expected;
  };
  static constexpr Case cases[] = {{2, 0x12345}, {3, 0x1403}, {4, 0x76C05 & 0xFFFFF}, {5, (0x7FFu << 11) | 1}};
  for (const Case& c : cases)
  {
    GP1(0x10000000 | c.index);
    EXPECT_EQ(GPUREAD(), c.expected) << c.index;
  }
  GP1(0x10000007);
  EXPECT_EQ(GPUREAD(), (0x7FFu << 11) | 1) << "index 7 leaves GPUREAD on a standard GPU";
  g_gpu_layout = {GPUHardwareType::Type2, 512};
  GP1(0x10000007);
  EXPECT_EQ(GPUREAD(), 2u);
  GP1(0x1000000D);
  EXPECT_EQ(GPUREAD(), 2u);
  GP1(0x10000008);
  EXPECT_EQ(GPUREAD(), 0u);
}

TEST_F(GPUTest, DMADirectionDrivesTheChannelRequest)
{
  GP1(0x04000002);
  EXPECT_TRUE(GPUSTAT() & BIT(25));
  EXPECT_TRUE(DMA::GetRequest(DMA::Channel::GPU));
  GP1(0x04000003);
  EXPECT_FALSE(GPUSTAT() & BIT(25)) << "nothing to send";
  EXPECT_FALSE(DMA::GetRequest(DMA::Channel::GPU));
  GP1(0x04000000);
  EXPECT_FALSE(DMA::GetRequest(DMA::Channel::GPU));
}

TEST_F(GPUTest, InterruptRequestRaisesOneEdgeUntilAcknowledged)
{
  // Offset 4 is the interrupt mask register; all sources are enabled so that the GPU's request can
  // get through.
  InterruptController::WriteRegister(4, 0xFFFF);
  // The second request arrives while bit 24 is already set.
  GP0({0x1F000000, 0x1F000000});
  EXPECT_TRUE(GPUSTAT() & BIT(24));
  EXPECT_EQ(InterruptController::GetLineState() & BIT(1), BIT(1));
  GP1(0x02000000);
  EXPECT_FALSE(GPUSTAT() & BIT(24));
  EXPECT_EQ(InterruptController::GetLineState() & BIT(1), 0u);
}

TEST_F(GPUTest, GPUREADOfThreeByOneReturnsTwoPixelsThenOne)
{
  VRAM(1023, 5) = 0x1111;
  VRAM(0, 5) = 0x2222;
  VRAM(1, 5) = 0x3333;
  // Starts at column 1023, so the three pixels come from columns 1023, 0 and 1, with the first in
  // the low half of the first word.
  GP0({0xC0000000, (5u << 16) | 1023, (1u << 16) | 3});
  EXPECT_EQ(g_gpu->GetBlitterState(), GPUBlitterState::ReadingVRAM);
  EXPECT_TRUE(GPUSTAT() & BIT(27));
  EXPECT_EQ(GPUREAD(), 0x22221111u) << "columns wrap at 1024";
  EXPECT_EQ(GPUREAD(), 0x00003333u);
  EXPECT_EQ(g_gpu->GetBlitterState(), GPUBlitterState::Idle);
  EXPECT_EQ(GPUREAD(), 0x00003333u) << "the latch stays";
}

TEST_F(GPUTest, OverlappingCopyMovesBlocksOf128)
{
  // Column x holds x + 1, so after a copy one column to the right an unspoiled target column x
  // holds exactly x.
  for (u32 x = 0; x < 201; x++)
    VRAM(x, 0) = static_cast<u16>(x + 1);
  GP0({0x80000000, 0, 1, (1u << 16) | 200});
  for (u32 x = 1; x <= 128; x++)
    ASSERT_EQ(VRAM(x, 0), x) << "the first block is read before it is written: " << x;
  // The second block reads source 128 after the first block wrote it; the rest is still the original.
  EXPECT_EQ(VRAM(129, 0), 128u);
  for (u32 x = 130; x <= 200; x++)
    ASSERT_EQ(VRAM(x, 0), x) << x;
}

TEST_F(GPUTest, CopyUnderMaskRules)
{
  VRAM(10, 0) = 0x0001;
  VRAM(20, 0) = 0x8000;
  VRAM(21, 0) = 0x0000;
  VRAM(11, 0) = 0x0002;
  // Affects the copy in two ways: targets with bit 15 set are skipped, and written pixels get bit
  // 15. Pixel 20 therefore keeps 0x8000, and pixel 21 receives 0x0002 | 0x8000.
  GP0(0xE6000003); // set and check mask
  GP0({0x80000000, 10, 20, (1u << 16) | 2});
  EXPECT_EQ(VRAM(20, 0), 0x8000) << "a masked target stays";
  EXPECT_EQ(VRAM(21, 0), 0x8002);
}

} // namespace
