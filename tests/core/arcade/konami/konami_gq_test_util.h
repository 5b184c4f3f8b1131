// The GQ serial EEPROM driven bit by bit, the Crypt Killer switches at their defaults, and the
// sound section's 68000 test program in the board's ROM format.
#pragma once

#include "core/arcade/konami/konami_gq_eeprom.h"
#include "core/settings.h"

#include "common/types.h"

#include "support/gq_boot_set.h"

#include <initializer_list>
#include <vector>

namespace KonamiGQTest {

inline constexpr u32 DI = 1, CS = 2, CLK = 4, SOUND_RESET_RELEASED = 0x40;
inline constexpr u32 READ = 2, WRITE = 1, ERASE = 3, EXTENDED = 0;
inline constexpr u32 EWDS = 0x00, WRAL = 0x10, ERAL = 0x20, EWEN = 0x30;

inline void SetDefaultSwitches()
{
  g_settings.arcade_crypt_killer_stereo = true;
  g_settings.arcade_crypt_killer_endless_stages = false;
  g_settings.arcade_crypt_killer_mirror = false;
  g_settings.arcade_crypt_killer_woofer = false;
  g_settings.arcade_crypt_killer_three_players = true;
  g_settings.arcade_crypt_killer_common_coin_mechanism = true;
}

// Drives the register through a write function (the device itself or the bus).
template<typename WriteLines>
class BitBang
{
public:
  explicit BitBang(WriteLines write) : m_write(write) {}

  void Lines(u32 value) { m_write(value | m_extra); }
  // One rising clock edge with DI.
  void Clock(u32 di)
  {
    Lines(CS | di);
    Lines(CS | CLK | di);
  }
  void Bits(u32 value, u32 count)
  {
    for (u32 i = count; i-- > 0;)
      Clock((value >> i) & 1);
  }
  // CS falls and rises, then the start bit and the 8 command bits.
  void Command(u32 opcode, u32 address)
  {
    Lines(0);
    Lines(CS);
    Clock(1);
    Bits((opcode << 6) | address, 8);
  }
  void Deselect() { Lines(0); }

  // Bits the register always carries (the sound CPU's reset line).
  u32 m_extra = 0;

private:
  WriteLines m_write;
};

inline auto DeviceBitBang()
{
  return BitBang(&KonamiGQEEPROM::WriteLines);
}

inline constexpr u32 SOUND_ROM_SIZE = TestSupport::GQ_ROM_SIZE;

using TestSupport::SwapWordBytes;
inline std::vector<u8> SoundTestImage(u16 mode = 0, u16 flag = 0, u32 start = 0)
{
  return TestSupport::GQSoundTestImage(mode, flag, start);
}
inline std::vector<u8> SoundTestROM(u16 mode = 0, u16 flag = 0, u32 start = 0)
{
  return TestSupport::GQSoundTestROM(mode, flag, start);
}

} // namespace KonamiGQTest
