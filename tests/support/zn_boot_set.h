// The Video System ZN-1 set that the end-to-end tests boot: its BIOS, fixed ROM and first 4 MiB of
// banked ROM are the assembled zn_boot, zn_fixed_rom and zn_banked_rom guest programs.
#pragma once

#include "support/test_paths.h"
#include "support/zn_synthetic_set.h"

#include "common/file_system.h"

#include <string>
#include <vector>

namespace TestSupport {

inline std::vector<u8> ReadGuestProgram(const std::string& file_name)
{
  const auto data = FileSystem::ReadBinaryFile(GuestProgramPath(file_name).c_str(), nullptr);
  return data.has_value() ? std::vector<u8>(data->data(), data->data() + data->size()) : std::vector<u8>();
}

inline ZNSet MakeZNBootSet()
{
  ZNSet set;
  set.machine_handler = "video_system_zn1";
  set.bios_profile = "coh1002v";
  set.bios = ReadGuestProgram("zn_boot.bin");
  set.regions = {{"maincpu:rom", 0x80000, std::nullopt}, {"fixedroms", 0x280000, 0xFF}, {"bankedroms", 0x1800000, 0xFF}};
  set.set_name = "sncwgltd"; // a set the Video System handler accepts
  set.hardware_profile = "coh1002v";
  set.roms = {{"fixedroms", "fixed.bin", ReadGuestProgram("zn_fixed_rom.bin")},
              {"bankedroms", "banked.bin", ReadGuestProgram("zn_banked_rom.bin")}};
  return set;
}

} // namespace TestSupport
