// A guest program reads a sector through the registers and DMA.
#include "cdrom_test_disc.h"

#include "support/cpu_harness.h"

#include "core/cdrom/cdrom.h"
#include "core/core_types.h"
#include "core/machine_clock.h"
#include "core/settings.h"

#include <gtest/gtest.h>

namespace {

TEST(CDROMGuest, SetlocReadNDMAPause)
{
  TestSupport::CPUHarness harness;
  MachineClock::SetEffectiveRatio({1, 1});
  g_settings.cdrom_readahead_sectors = 0;
  g_settings.cdrom_read_speedup = 1;
  g_settings.cdrom_seek_speedup = 1;
  CDROM::Reset();
  CDROM::InsertMedia(std::make_unique<TestDisc>(600), ConsoleRegion::NTSC_U);
  ASSERT_TRUE(harness.LoadProgram("cdrom_read"));
  // The program starts at once: its ReadN seeks while the motor is still spinning up.
  harness.RunUntilHalt(80'000'000);
  ASSERT_TRUE(harness.Halted());

  const std::vector<u32> expected = {
    3, 1, 0x10, // Setloc: the shell opened by the insertion, motor not on yet
    3, 1, 0x10, // ReadN acknowledged before the spin-up ends
    1, 1, 0x32, // first sector: reading, motor on
    3, 1, 0x32, // Pause acknowledged
    2, 1, 0x12, // Pause complete
    166,        // user data of the DMA'd sector carries its LBA
    0x02160200, // header: 00:02:16, mode 2
  };
  const std::vector<u32> results = harness.ReadResults(static_cast<u32>(expected.size()));
  EXPECT_EQ(results, expected);
  CDROM::Shutdown();
}

} // namespace
