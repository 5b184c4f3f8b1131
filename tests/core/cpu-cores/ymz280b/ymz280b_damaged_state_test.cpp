/*
 * Plays eight voices into mid-sample, saves the chip, then loads 300 randomly altered copies of
 * that save into fresh chips. A copy that loads has to get through more playing and both read
 * ports.
 */
#include "core/cpu-cores/ymz280b.h"
#include "core/cpu-cores/zsg2_ymz280b_ymf271_state.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Random damage to a state taken in mid-play: the load refuses it, or the chip plays on cleanly
// (the sanitizers catch any overflow or out-of-range read).
TEST(YMZ280BDamagedState, RandomDamageIsRefusedOrPlaysOn)
{
  auto make = [] {
    YMZ280B chip;
    chip.SetSampleROM(std::vector<u8>(0x400, 0x3D));
    chip.SetClock(16934400, 88200);
    chip.Reset();
    return chip;
  };
  YMZ280B chip = make();
  chip.WriteRegister(0xFF, 0xD0);
  chip.WriteRegister(0xFE, 0xFF);
  // The two address bytes put each end at nibble 0x7E0, byte 0x3F0 of the 0x400-byte ROM. Modes
  // cycle through ADPCM, 8-bit and 16-bit PCM by v % 3. The key goes last, once the rest is set.
  for (u8 v = 0; v < 8; v++)
  {
    chip.WriteRegister(static_cast<u8>(0x63 + 4 * v), 0xF0);
    chip.WriteRegister(static_cast<u8>(0x43 + 4 * v), 0x03);
    chip.WriteRegister(static_cast<u8>(4 * v), static_cast<u8>(0x30 * v));
    chip.WriteRegister(static_cast<u8>(4 * v + 2), 0xC0);
    chip.WriteRegister(static_cast<u8>(4 * v + 3), v);
    chip.WriteRegister(static_cast<u8>(4 * v + 1), static_cast<u8>(0x80 | (((v % 3) + 1) << 5)));
  }
  chip.GenerateSamples(5000, 1000000);
  const std::vector<u8> good = SoundChipState::Save(chip, 11 + 8 * 59 + 36);

  std::mt19937 rng(280);
  u32 loaded = 0;
  for (u32 trial = 0; trial < 300; trial++)
  {
    YMZ280B victim = make();
    if (!SoundChipState::Load(victim, SoundChipState::Damage(good, 11, 6, rng)))
      continue;
    loaded++;
    victim.GenerateSamples(20000, 1000000);
    victim.ReadStatus();
    victim.ReadData();
  }
  // Without this, a loader that refused everything would pass without playing a sample.
  EXPECT_GT(loaded, 0u);
}

} // namespace
