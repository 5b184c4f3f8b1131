// The synthetic Namco System 12 sets of the end-to-end tests: the program ROM (run from the BIOS
// window) is an assembled guest program, the sub ROM the I/O CPU's program (by default a reset
// vector to 4 and a branch to itself there); banked ROM and, by default, C352 ROM are small fillers.
#pragma once

#include "support/zn_boot_set.h"

#include "common/sha1_digest.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace TestSupport {

inline ZNSet MakeSystem12Set(const std::string& program, std::vector<u8> sub_rom = {0x00, 0x00, 0x00, 0x04, 0x40, 0xFE},
                             const std::string& set_name = "s12test", const std::string& hardware_profile = "coh716",
                             std::vector<u8> c352_rom = std::vector<u8>(16, 0xC0))
{
  ZNSet set;
  set.system = "s12";
  set.machine_handler = "namco_system12";
  set.bios_profile = "s12bios";
  set.bios.assign(0x80000, 0);
  set.regions = {{"maincpu:rom", 0x400000, std::nullopt}};
  set.set_name = set_name;
  set.hardware_profile = hardware_profile;
  set.roms = {{"maincpu:rom", "prg.bin", ReadGuestProgram(program)},
              {"bankedroms", "bank.bin", std::vector<u8>(16, 0xB0)},
              {"sub", "sub.bin", std::move(sub_rom)},
              {"c352", "wave.bin", std::move(c352_rom)}};
  return set;
}

// The game set: s12_boot's program (boots, feeds, warm-boots, then draws and commands the sound)
// and s12_sound's I/O CPU program, which plays this sine of 32 signed bytes at 0x5CE2 and front
// volume 0x80.
inline constexpr s32 S12_SINE_AMPLITUDE = 100;
inline constexpr double S12_TONE_HZ = 0x5CE2 * 88200.0 / 65536.0 / 32.0;
inline constexpr u32 S12_FRONT_VOLUME = 0x80;
inline constexpr u32 S12_FRAME_COUNT = 0xF0000; // RAM offset of the game's frame count

inline std::vector<u8> MakeSystem12Sine()
{
  std::vector<u8> sine(32);
  for (u32 i = 0; i < sine.size(); i++)
    sine[i] = static_cast<u8>(static_cast<s8>(std::lround(S12_SINE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * i / 32.0))));
  return sine;
}

inline ZNSet MakeSystem12GameSet()
{
  return MakeSystem12Set("s12_boot.bin", ReadGuestProgram("s12_sound.bin"), "s12test", "coh716", MakeSystem12Sine());
}

// The game set with the CD-XA board fitted ("machineConfig: cdxa_pcb") and its CD-ROM, a CHD of
// `sectors` MODE1 sectors, each holding its own number.
inline ZNSet MakeSystem12CDXAGameSet(u32 sectors = 32)
{
  ZNSet set = MakeSystem12GameSet();
  set.game_fields = "properties: {machineConfig: cdxa_pcb}, ";
  const ChdImage cd = MakeMode1CDChd(NumberedSectors(sectors, 2048));
  set.media = {{"cdxa_pcb:ata:0:cdrom_001", "chd_cdrom", "cdxadisc", SHA1Digest::DigestToString(cd.sha1), cd.file}};
  return set;
}

} // namespace TestSupport
