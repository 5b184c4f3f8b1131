// The Namco System 10 MEM(N) set that the end-to-end tests and the machine benchmark boot: two erased
// small NAND chips, the first carrying the assembled ns10_boot cartridge program in the pages the
// boot window shows, in the window's byte order (each 16-bit word high byte first).
#pragma once

#include "support/zn_boot_set.h"

#include <cstring>
#include <string>
#include <vector>

namespace TestSupport {

inline constexpr u32 NS10_NAND_PAGE_SIZE = 528;
inline constexpr u32 NS10_NAND_SIZE = 0x1080000;
inline constexpr u32 NS10_BOOT_FIRST_PAGE = 0x40;
inline constexpr u32 NS10_BOOT_FIRST_PAGES_END = 0x1C000; // boot-window bytes held by the pages from 0x40
inline constexpr u32 NS10_MODE_OFFSET = 8;                // the program's mode word

// What the program does (see ns10_boot.s).
enum class NS10BootMode : u32
{
  Boot = 0,
  WatchdogArmedOnce = 1,
  WatchdogWrittenEvery119Frames = 2,
  LoopInCartridge = 3,
  LoopInRAM = 4,
};

// Lays a program into the first chip image from boot-window offset 0; false when it does not fit.
inline bool LayBootProgram(std::vector<u8>& image, std::vector<u8> program)
{
  if (program.empty() || program.size() > NS10_BOOT_FIRST_PAGES_END)
    return false;
  program.resize((program.size() + 1) & ~size_t{1}, 0);
  for (u32 offset = 0; offset < program.size(); offset += 2)
  {
    u8* word = &image[(NS10_BOOT_FIRST_PAGE + offset / 512) * NS10_NAND_PAGE_SIZE + (offset & 0x1FF)];
    word[0] = program[offset + 1];
    word[1] = program[offset];
  }
  return true;
}

// An empty set when the program is missing.
inline ZNSet MakeNS10BootSet(NS10BootMode mode = NS10BootMode::Boot)
{
  std::vector<u8> program = ReadGuestProgram("ns10_boot.bin");
  if (program.size() < NS10_MODE_OFFSET + 4)
    return {};
  const u32 mode_word = static_cast<u32>(mode);
  std::memcpy(&program[NS10_MODE_OFFSET], &mode_word, sizeof(mode_word));
  std::vector<u8> chip0(NS10_NAND_SIZE, 0xFF);
  if (!LayBootProgram(chip0, std::move(program)))
    return {};

  ZNSet set;
  set.system = "s10";
  set.system_name = "System 10";
  set.system_manufacturer = "Namco";
  set.hardware_family = "s10";
  set.machine_handler = "namco_system10";
  set.set_name = "konotako"; // a MEM(N) profile without a cabinet I/O board
  set.hardware_profile = "ns10_konotako";
  // A cabinet profile with an active-high row, so that the base-board input word reads 0xF7FFFFFF at rest.
  set.game_fields = "properties: {inputProfile: g13jnr}, ";
  set.roms = {{"nand0", "chip0.bin", std::move(chip0)}, {"nand1", "chip1.bin", std::vector<u8>(NS10_NAND_SIZE, 0xFF)}};
  return set;
}

} // namespace TestSupport
