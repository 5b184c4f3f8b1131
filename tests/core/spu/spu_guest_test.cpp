// A guest program DMAs an ADPCM sample into sound RAM and plays it with the IRQ on its loop block.
#include "support/cpu_harness.h"

#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/machine_clock.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/spu_private.h"

#include <gtest/gtest.h>

namespace {

TEST(SPUGuest, DMASampleAndLoopBlockIRQ)
{
  TestSupport::CPUHarness harness;
  MachineClock::SetEffectiveRatio({1, 1});
  InterruptController::Reset();
  DMA::Reset();
  g_settings.audio_backend = AudioBackend::Null;
  SPU::Initialize();
  SPU::SetOutputStreamForTest(nullptr);

  ASSERT_TRUE(harness.LoadProgram("spu_adpcm_irq"));
  harness.RunUntilHalt(2'000'000);
  ASSERT_TRUE(harness.Halted());

  const std::vector<u32> r = harness.ReadResults(5);
  EXPECT_TRUE(r[0] & 0x200) << "I_STAT bit 9";
  EXPECT_TRUE(r[1] & 0x40) << "SPU status IRQ flag";
  EXPECT_EQ(r[1] & 0x3F, 0u) << "status mirrors control bits 0-5";
  EXPECT_EQ(r[2] & 2, 0u) << "ENDX still clear when the loop block is fetched";
  EXPECT_EQ(r[3], 2u) << "ENDX of voice 1 after the loop end";
  EXPECT_EQ(r[4] & 0x400, 0u) << "no transfer busy";

  // The sample landed in sound RAM, and voice 1's output is in its capture buffer.
  const auto ram = SPU::GetRAM();
  EXPECT_EQ(ram[0x1000], 0x00);
  EXPECT_EQ(ram[0x1001], 0x04);
  EXPECT_EQ(ram[0x1011], 0x03);
  bool voice1_captured = false;
  for (u32 offset = 0x800; offset < 0xC00; offset += 2)
    voice1_captured |= (ram[offset] | ram[offset + 1]) != 0;
  EXPECT_TRUE(voice1_captured);
  EXPECT_NE(SPU::GetVoicePhase(1), SPU::ADSRPhase::Off) << "the repeat flag keeps the voice playing";

  SPU::Shutdown();
}

} // namespace
