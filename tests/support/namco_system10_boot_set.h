// The Namco System 10 MEM(N) set that the end-to-end tests and the machine benchmark boot: two erased
// small NAND chips, the first carrying the assembled ns10_boot cartridge program in the pages the
// boot window shows, in the window's byte order (each 16-bit word high byte first).
#pragma once

#include "support/zn_boot_set.h"

#include "common/sha1_digest.h"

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

inline constexpr u32 NS10_BOOT_SECOND_PAGE = 0x120;
inline constexpr u32 NS10_BOOT_SECOND_PAGES_START = 0x20000; // boot-window bytes held by the pages from 0x120
inline constexpr u32 NS10_BOOT_WINDOW_END = 0x200000;        // where the I/O board rows begin

// Lays bytes into the first chip image where the boot window shows them from an even `offset`, in
// one of the window's two runs of pages; false when they do not fit there.
inline bool LayBootWindow(std::vector<u8>& image, u32 offset, std::vector<u8> bytes)
{
  const bool first = offset < NS10_BOOT_FIRST_PAGES_END;
  const u32 end = first ? NS10_BOOT_FIRST_PAGES_END : NS10_BOOT_WINDOW_END;
  if (bytes.empty() || (offset & 1) || (!first && offset < NS10_BOOT_SECOND_PAGES_START) || bytes.size() > end - offset)
    return false;
  bytes.resize((bytes.size() + 1) & ~size_t{1}, 0);
  const u32 first_page = first ? NS10_BOOT_FIRST_PAGE : NS10_BOOT_SECOND_PAGE;
  const u32 base = first ? 0 : NS10_BOOT_SECOND_PAGES_START;
  for (u32 i = 0; i < bytes.size(); i += 2)
  {
    const u32 at = offset + i - base;
    u8* word = &image[(first_page + at / 512) * NS10_NAND_PAGE_SIZE + (at & 0x1FF)];
    word[0] = bytes[i + 1];
    word[1] = bytes[i];
  }
  return true;
}

// Lays a program into the first chip image from boot-window offset 0.
inline bool LayBootProgram(std::vector<u8>& image, std::vector<u8> program)
{
  return LayBootWindow(image, 0, std::move(program));
}

// A MEM(N) set of the profile with the first chip's image, an erased second chip and the database
// properties given.
inline ZNSet MakeNS10Set(std::string set_name, std::string profile, std::string game_fields, std::vector<u8> chip0)
{
  ZNSet set;
  set.system = "s10";
  set.system_name = "System 10";
  set.system_manufacturer = "Namco";
  set.hardware_family = "s10";
  set.machine_handler = "namco_system10";
  set.set_name = std::move(set_name);
  set.hardware_profile = std::move(profile);
  set.game_fields = std::move(game_fields);
  set.roms = {{"nand0", "chip0.bin", std::move(chip0)}, {"nand1", "chip1.bin", std::vector<u8>(NS10_NAND_SIZE, 0xFF)}};
  return set;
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
  // A MEM(N) profile without a cabinet I/O board, and a cabinet profile with an active-high row, so
  // that the base-board input word reads 0xF7FFFFFF at rest.
  return MakeNS10Set("konotako", "ns10_konotako", "properties: {inputProfile: g13jnr}, ", std::move(chip0));
}

// "kd2001", a MEM(N) set whose profile fits the EXIO board (with its microcontroller) and whose P-DRIVE
// board runs the assembled ns10_pdrive program, with an ATAPI CD-ROM of `sectors` MODE1 sectors, each
// holding its own number; its cartridge program is ns10_boot's in the given mode.
inline ZNSet MakeNS10PDriveSet(NS10BootMode mode, u32 sectors = 32)
{
  ZNSet set = MakeNS10BootSet(mode);
  const std::vector<u8> pdrive = ReadGuestProgram("ns10_pdrive.bin");
  if (set.roms.empty() || pdrive.empty())
    return {};
  set.set_name = "kd2001";
  set.hardware_profile = "ns10_kd2001";
  set.game_fields = "properties: {inputProfile: kd2001}, ";
  set.roms.push_back({"pdrivecpu", "pdrive.bin", pdrive});
  const ChdImage cd = MakeMode1CDChd(NumberedSectors(sectors, 2048));
  set.media = {{"ata_0_cdrom", "chd_cdrom", "kd2001cd", SHA1Digest::DigestToString(cd.sha1), cd.file}};
  return set;
}

} // namespace TestSupport
