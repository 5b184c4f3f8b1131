// The synthetic Namco System 12 set of the end-to-end tests: its program ROM (run from the BIOS
// window) is an assembled guest program, its sub ROM the I/O CPU's program (by default a reset
// vector to 4 and a branch to itself there); the banked and C352 ROMs are small fillers.
#pragma once

#include "support/zn_boot_set.h"

#include <string>
#include <vector>

namespace TestSupport {

inline ZNSet MakeSystem12Set(const std::string& program, std::vector<u8> sub_rom = {0x00, 0x00, 0x00, 0x04, 0x40, 0xFE},
                             const std::string& set_name = "s12test", const std::string& hardware_profile = "coh716")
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
              {"c352", "wave.bin", std::vector<u8>(16, 0xC0)}};
  return set;
}

} // namespace TestSupport
