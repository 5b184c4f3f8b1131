#include "core/cpu-cores/zsg2.h"
#include "core/cpu-cores/zsg2_ymz280b_ymf271_state.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Any bytes after a good marker load (the chip has no range checks of its own); playing on from
// them must stay within the sanitizers' rules.
TEST(ZSG2DamagedState, RandomDamagePlaysOnCleanly)
{
  std::vector<u8> rom(0x1000);
  for (size_t i = 0; i < rom.size(); i++)
    rom[i] = static_cast<u8>(i * 91 + 7);
  ZSG2 chip;
  ASSERT_TRUE(chip.Initialize(rom.data(), rom.size()));
  for (u32 ch = 0; ch < 48; ch++)
  {
    chip.WriteChannelRegister(ch, 4, static_cast<u16>(0x1000 * (ch % 16)));
    chip.WriteChannelRegister(ch, 6, 0x300);
    chip.WriteChannelRegister(ch, 8, 0x8000);
    chip.WriteChannelRegister(ch, 15, 0x1F28);
  }
  for (u32 reg = 0; reg < 3; reg++)
    chip.KeyOnOff(reg, 0xFFFF);
  s32 out[4];
  for (u32 i = 0; i < 100; i++)
    chip.GenerateFrame(out);
  const std::vector<u8> good = SoundChipState::Save(chip, 8 + 64 + 48 * 100 + 8);

  std::mt19937 rng(2);
  for (u32 trial = 0; trial < 200; trial++)
  {
    ZSG2 victim;
    ASSERT_TRUE(victim.Initialize(rom.data(), rom.size()));
    ASSERT_TRUE(SoundChipState::Load(victim, SoundChipState::Damage(good, 8, 40, rng)));
    for (u32 i = 0; i < 64; i++)
    {
      victim.GenerateFrame(out);
      for (s32 v : out)
        ASSERT_TRUE(v >= -32768 && v <= 32767);
    }
  }
}

} // namespace
