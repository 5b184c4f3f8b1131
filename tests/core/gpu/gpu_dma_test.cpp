/*
 * Drives DMA channel 2 through its registers in both directions: a linked list from RAM into GP0,
 * and a block from GPUREAD into RAM. The GPU's DMA direction, the DPCR enable bit, the address and
 * the block size are set before the CHCR write that starts the transfer.
 */
#include "gpu_fixture.h"

namespace {

constexpr u32 DMA2_MADR = 0x1F8010A0;
constexpr u32 DMA2_BCR = 0x1F8010A4;
constexpr u32 DMA2_CHCR = 0x1F8010A8;
constexpr u32 DPCR = 0x1F8010F0;

TEST_F(GPUTest, DMALinkedListFeedsGP0)
{
  // A node's header holds its word count in the top byte and the next node's address below it;
  // 0xFFFFFF ends the list.
  RAMWord(0x1000) = (1u << 24) | 0x2000;
  RAMWord(0x1004) = 0xE1000005;
  RAMWord(0x2000) = (3u << 24) | 0x00FFFFFF;
  RAMWord(0x2004) = 0xE3000000 | (4u << 10) | 3;
  RAMWord(0x2008) = 0xE4000000 | (200u << 10) | 300;
  RAMWord(0x200C) = 0xE6000001;

  GP1(0x04000002);
  WriteWord(DPCR, ReadWord(DPCR) | (8u << 8));
  WriteWord(DMA2_MADR, 0x1000);
  WriteWord(DMA2_BCR, 0);
  WriteWord(DMA2_CHCR, 0x01000401);
  RunCycles(2000);

  EXPECT_EQ(ReadWord(DMA2_CHCR) & BIT(24), 0u) << "the list ended";
  EXPECT_EQ(g_gpu->GetDrawMode(), 5u);
  EXPECT_EQ(g_gpu->GetDrawingArea().left, 3u);
  EXPECT_EQ(g_gpu->GetDrawingArea().top, 4u);
  EXPECT_EQ(g_gpu->GetDrawingArea().right, 300u);
  EXPECT_EQ(g_gpu->GetDrawingArea().bottom, 200u);
  EXPECT_TRUE(GPUSTAT() & BIT(11));
}

TEST_F(GPUTest, DMABlockReadTakesGPUREADWords)
{
  VRAM(0, 0) = 0x1111;
  VRAM(1, 0) = 0x2222;
  VRAM(2, 0) = 0x3333;
  VRAM(3, 0) = 0x4444;
  // The request covers 4 x 1 pixels of 16 bits, exactly the two words of the single block below;
  // the first pixel of each pair lands in the low half.
  GP0({0xC0000000, 0, (1u << 16) | 4});
  GP1(0x04000003);
  WriteWord(DPCR, ReadWord(DPCR) | (8u << 8));
  WriteWord(DMA2_MADR, 0x3000);
  WriteWord(DMA2_BCR, (1u << 16) | 2);
  WriteWord(DMA2_CHCR, 0x01000200);
  RunCycles(2000);
  EXPECT_EQ(RAMWord(0x3000), 0x22221111u);
  EXPECT_EQ(RAMWord(0x3004), 0x44443333u);
  EXPECT_EQ(g_gpu->GetBlitterState(), GPUBlitterState::Idle);
}

} // namespace
