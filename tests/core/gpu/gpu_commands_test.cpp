/*
 * Feeds raw GP0 and GP1 words to the GPU and checks how commands are gathered, paid for in ticks
 * and carried out. Words wait in the FIFO of g_gpu until their command is complete and neither
 * pending ticks nor a VRAM read hold the decoder. Results are read back from the renders and text
 * log in m_gpu, from the pixels in VRAM and from the state of g_gpu. Tests that loop over cases
 * reuse one GPU, so they clear what the case before left or compare counter differences.
 */
#include "gpu_fixture.h"

#include "core/cpu/cpu_core.h"

#include "support/log_recorder.h"

namespace {

TEST_F(GPUTest, CommandsWaitForTheirLastWord)
{
  // Shaded textured quad: 12 words.
  const u32 quad[12] = {0x3C000000, 0, 0x00010000, 0, 0, 0x00000000, 0, 0, 0, 0, 0, 0};
  for (u32 i = 0; i < 11; i++)
    GP0(quad[i]);
  EXPECT_TRUE(m_gpu->renders.empty());
  EXPECT_EQ(g_gpu->GetFIFOCount(), 11u);
  EXPECT_TRUE(GPUSTAT() & BIT(28)) << "11 of 12 words: ready for more";
  GP0(quad[11]);
  ASSERT_EQ(m_gpu->renders.size(), 1u);
  // The command word is not among the recorded words, so 12 sent give 11.
  EXPECT_EQ(m_gpu->renders[0].words.size(), 11u);
  EXPECT_EQ(g_gpu->GetFIFOCount(), 0u);
}

TEST_F(GPUTest, FillRoundsAndWraps)
{
  struct Case
  {
    u32 position, size;
    u32 first_x, covered;
  };
  // The width rounds up to a multiple of 16 and the start rounds down to one: 1 becomes 16, 0x3FF
  // becomes 1024, and a start of 0x3FF becomes 0x3F0.
  static constexpr Case cases[] = {
    {0x00000000, 0x00010001, 0, 16},
    {0x00000000, 0x000103FF, 0, 1024},
    {0x000003FF, 0x00010001, 0x3F0, 16},
  };
  for (const Case& c : cases)
  {
    // Each fill is one row high at y 0, so clearing that row keeps an earlier case out of the
    // count.
    std::fill_n(g_vram, VRAM_WIDTH, u16(0));
    GP0({0x020000F8, c.position, c.size});
    Drain();
    u32 covered = 0;
    for (u32 x = 0; x < VRAM_WIDTH; x++)
      covered += (VRAM(x, 0) == 0x1F);
    EXPECT_EQ(covered, c.covered) << std::hex << c.size;
    EXPECT_EQ(VRAM(c.first_x, 0), 0x1F);
  }
}

TEST_F(GPUTest, CopyCostsEvenWhenNotPerformed)
{
  struct Case
  {
    u32 src, dst, size;
    s32 cost;
    bool copied;
  };
  // The cost is two ticks a pixel. A size of 0 means 1024 x 512, giving 1048576; 2 x 2 gives 8,
  // charged even though source and destination coincide and nothing is copied.
  static constexpr Case cases[] = {
    {0, 0x10, 0, 1048576, true},
    {5, 5, 0x00020002, 8, false},
  };
  for (const Case& c : cases)
  {
    GP1(0x01000000);
    const u32 copies = g_gpu->GetCounters().copies;
    g_settings.gpu_max_run_ahead = 0x7FFFFFFF;
    GP0({0x80000000, c.src, c.dst, c.size});
    EXPECT_EQ(g_gpu->GetPendingCommandTicks(), c.cost);
    EXPECT_EQ(g_gpu->GetCounters().copies - copies, c.copied ? 1u : 0u);
  }
}

TEST_F(GPUTest, PendingTicksHoldCommandsBackUntilPaid)
{
  GP0({0x80000000, 0, 0x10, 0x00100010}); // 512 ticks, above the run-ahead of 128
  // A draw mode word serves as the probe: GetDrawMode shows whether it is still queued or has been
  // decoded.
  GP0(0xE1000001);
  EXPECT_EQ(g_gpu->GetFIFOCount(), 1u);
  EXPECT_FALSE(GPUSTAT() & BIT(26));
  RunCycles(200);
  EXPECT_EQ(g_gpu->GetFIFOCount(), 1u) << "the copy's ticks are paid in one go";
  RunCycles(100);
  EXPECT_EQ(g_gpu->GetFIFOCount(), 0u);
  EXPECT_EQ(g_gpu->GetDrawMode(), 1u);
  EXPECT_TRUE(GPUSTAT() & BIT(26));
}

TEST_F(GPUTest, PolylineTerminatorOnlyAtVertexOrColourPositions)
{
  struct Case
  {
    std::vector<u32> words;
    size_t gathered;
  };
  // The count leaves out the command word and the terminator, so the first case sends four words
  // and keeps two. Both 0x55555555 and 0x50005000 match the terminator pattern, which looks only
  // at the top four bits of each half.
  const Case cases[] = {
    {{0x48000000, 0x00000000, 0x00100010, 0x55555555}, 2},
    // Shaded: 0x55555555 in a vertex position is a vertex; the terminator is found at a colour position.
    {{0x58000000, 0x00000000, 0x00FF0000, 0x55555555, 0x50005000}, 3},
    {{0x58000000, 0x00000000, 0x00FF0000, 0x00010001, 0x0000FF00, 0x55555555, 0x50005000}, 5},
  };
  for (const Case& c : cases)
  {
    m_gpu->renders.clear();
    for (u32 w : c.words)
      GP0(w);
    ASSERT_EQ(m_gpu->renders.size(), 1u) << std::hex << c.words[0];
    EXPECT_EQ(m_gpu->renders[0].words.size(), c.gathered);
    EXPECT_EQ(g_gpu->GetBlitterState(), GPUBlitterState::Idle);
  }
}

TEST_F(GPUTest, PartialVRAMWriteKeepsTheReceivedRows)
{
  GP0({0xA0000000, (2u << 16) | 4, (3u << 16) | 3}); // 3x3 at (4,2): 5 words
  GP0({0x00020001, 0x00040003, 0x00060005});         // 6 pixels: two full rows
  EXPECT_EQ(g_gpu->GetBlitterState(), GPUBlitterState::WritingVRAM);
  // Only 3 of the 5 words came, so the reset ends the transfer early. Pixels 1 to 6 fill rows 2
  // and 3, and row 4 stays untouched.
  GP1(0x01000000);
  EXPECT_EQ(g_gpu->GetBlitterState(), GPUBlitterState::Idle);
  EXPECT_EQ(VRAM(4, 2), 1);
  EXPECT_EQ(VRAM(6, 3), 6);
  EXPECT_EQ(VRAM(4, 4), 0);
}

TEST_F(GPUTest, VRAMWriteAppliesMaskBitsAndWraps)
{
  VRAM(0, 0) = 0x8000;
  // Bit 0 sets the mask bit on written pixels, turning 0x11 into 0x8011; bit 1 protects pixels
  // that have it, so 0x22, wrapped round to x 0, is refused.
  GP0(0xE6000003);
  GP0({0xA0000000, 1023, (1u << 16) | 2, 0x00220011});
  EXPECT_EQ(VRAM(1023, 0), 0x8011);
  EXPECT_EQ(VRAM(0, 0), 0x8000) << "masked";
}

TEST_F(GPUTest, InvalidVRAMWriteSizeDropsTheCommand)
{
  // The trailing draw mode word must be decoded as a command; a transfer still waiting for data
  // would take it as pixels.
  GP0({0xA0000000, 0, 0xFFFFFFFF, 0xE1000002});
  EXPECT_EQ(g_gpu->GetBlitterState(), GPUBlitterState::Idle);
  EXPECT_EQ(g_gpu->GetDrawMode(), 2u);
}

TEST_F(GPUTest, VRAMReadOfSizeZeroCoversAllOfVRAM)
{
  GP0({0xC0000000, 0, 0});
  EXPECT_EQ(m_gpu->log.back(), "ReadVRAM 0 0 1024 512");
}

TEST_F(GPUTest, TextureWindowRepeatFlushesOnce)
{
  // Mask 1 and offset 3 count in units of 8 texels: and_x clears bit 3, giving 0xF7, and or_x
  // keeps only the offset bits under the mask, (3 & 1) * 8 = 8.
  GP0({0xE2000000 | (3u << 10) | 1, 0xE2000000 | (3u << 10) | 1});
  EXPECT_EQ(m_gpu->CountLog("FlushRender"), 1u);
  const GPUTextureWindow& tw = g_gpu->GetTextureWindow();
  EXPECT_EQ(tw.and_x, 0xF7);
  EXPECT_EQ(tw.or_x, 8);
  EXPECT_EQ(tw.and_y, 0xFF);
}

TEST_F(GPUTest, TexturedPrimitivesLoadTheCLUTOnlyWhenItChanges)
{
  // Flat textured triangle, 8-bit page (mode 1), palette 0x1234.
  const u32 tri[] = {0x24000000, 0, 0x12340000, 0, 0x00800000, 0, 0};
  for (u32 w : tri)
    GP0(w);
  for (u32 w : tri)
    GP0(w);
  EXPECT_EQ(m_gpu->CountLog("UpdateCLUT 1234 8"), 1u);
  Drain();
  EXPECT_EQ(g_gpu->GetCLUTRegister(), 0x1234);
  GP0(0x01000000);
  Drain();
  EXPECT_EQ(g_gpu->GetCLUTRegister(), -1);
  // A rectangle carries a palette but no texture page, so the 8-bit mode set by the triangles
  // still applies.
  GP0({0x64000000, 0, 0x12340000, 0x00100010});
  Drain();
  EXPECT_EQ(m_gpu->CountLog("UpdateCLUT 1234 8"), 2u);
}

TEST_F(GPUTest, FullFIFODecodesBeforeDroppingWords)
{
  GP1(0x04000000);
  g_settings.gpu_max_run_ahead = 0;
  GP0({0x80000000, 0, 0x10, 0x00100010}); // leaves ticks pending, so decoding stops
  for (u32 i = 0; i < GPU::FIFO_CAPACITY; i++)
    g_gpu->PushGP0(0xE1000000 | (i & 0xFF), 0xFFFFFFFF);
  ASSERT_EQ(g_gpu->GetFIFOCount(), GPU::FIFO_CAPACITY);
  g_gpu->PushGP0(0xE1000077, 0xFFFFFFFF);
  g_gpu->ExecuteCommands(true);
  // The loop's last word ends in FF, so 0x77 can only come from the extra word.
  EXPECT_EQ(g_gpu->GetDrawMode(), 0x77u) << "the last word was queued, not dropped";
}

// While a VRAM read holds the decoder nothing can make room: the word beyond a full FIFO is dropped
// with a warning, and the queued ones decode once the guest has read the pixels.
TEST_F(GPUTest, FullFIFODropsTheWordWhenNothingCanDecode)
{
  GP1(0x04000000);
  GP0({0xC0000000, 0, 0x00020002}); // 2 x 2 pixels: two words to read
  ASSERT_EQ(g_gpu->GetBlitterState(), GPUBlitterState::ReadingVRAM);
  for (u32 i = 0; i < GPU::FIFO_CAPACITY; i++)
    g_gpu->PushGP0(0xE1000000 | (i & 0xFF), 0xFFFFFFFF);
  ASSERT_EQ(g_gpu->GetFIFOCount(), GPU::FIFO_CAPACITY);

  TestSupport::LogRecorder log;
  g_gpu->PushGP0(0xE1000077, 0xFFFFFFFF);
  EXPECT_TRUE(log.Contains("GP0 FIFO full, dropping word E1000077"));
  EXPECT_EQ(g_gpu->GetFIFOCount(), GPU::FIFO_CAPACITY);

  GPUREAD();
  GPUREAD();
  ASSERT_EQ(g_gpu->GetBlitterState(), GPUBlitterState::Idle);
  g_gpu->ExecuteCommands(true);
  EXPECT_EQ(g_gpu->GetFIFOCount(), 0u);
  EXPECT_EQ(g_gpu->GetDrawMode(), 0xFFu) << "the last queued word, not the dropped one";
}

} // namespace
