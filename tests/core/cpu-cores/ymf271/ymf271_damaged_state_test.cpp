#include "ymf271_support.h"

#include <random>

using namespace YMF271Test;

namespace {

// Random damage to a state taken in mid-play: the load refuses it, or the chip plays on cleanly
// (the sanitizers catch any overflow or out-of-range read).
TEST(YMF271DamagedState, RandomDamageIsRefusedOrPlaysOn)
{
  YMF271 chip;
  chip.Initialize(std::vector<u8>(0x800, 0x9C), CLOCK);
  for (u32 g = 0; g < 12; g++)
  {
    SetSync(chip, g, static_cast<u8>(g & 3));
    WriteFm(chip, 0, g, 12, static_cast<u8>(g));
    WriteFm(chip, 0, g, 10, 0x2C);
    WriteFm(chip, 0, g, 9, 0x10);
    WriteFm(chip, 0, g, 2, 0xDB);
    WriteFm(chip, 0, g, 1, 0xF3);
    WriteFm(chip, 0, g, 11, static_cast<u8>(0xF0 | (g % 8)));
    WriteFm(chip, 0, g, 0, 0x01);
  }
  SetPcmAddresses(chip, 0, 0x10, 0x400, 0x20);
  for (u32 i = 0; i < 200; i++)
    Sample(chip);
  const std::vector<u8> good = Save(chip);

  std::mt19937 rng(271);
  u32 loaded = 0;
  for (u32 trial = 0; trial < 400; trial++)
  {
    YMF271 victim;
    victim.Initialize(std::vector<u8>(0x800, 0x9C), CLOCK);
    if (!Load(victim, SoundChipState::Damage(good, MARKER_SIZE, 2, rng)))
      continue;
    loaded++;
    victim.Update(20000, 1000000);
  }
  EXPECT_GT(loaded, 0u);
}

} // namespace
