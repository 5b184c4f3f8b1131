// The Konami GQ set that the end-to-end tests and benchmarks boot, named "cryptklr" (the one set
// whose EEPROM has a factory image). Its firmware is the assembled gq_boot guest program, ROM
// "bios" of the parent "konamigq" in "konamigq.zip"; its sound program the assembled gq_sound
// 68000 program and its sample ROM a looping 16-bit 1 kHz sine at 0x1000, both in "cryptklr.zip";
// its hard disk a CHD written here with the gq_game program in its first blocks. The writers need
// tests/core/arcade/archive_writer.cpp.
#pragma once

#include "support/chd_writer.h"
#include "support/zn_boot_set.h"

#include "common/file_system.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace TestSupport {

inline constexpr u32 GQ_ROM_SIZE = 0x80000;
inline constexpr u32 GQ_DISK_BLOCKS = 64;
inline constexpr u32 GQ_SINE_ADDRESS = 0x1000;
inline constexpr u32 GQ_SINE_WORDS = 48; // one period at 48 kHz: 1 kHz
inline constexpr double GQ_SINE_AMPLITUDE = 16000.0;
inline constexpr double GQ_TONE_HZ = 1000.0;
inline constexpr u32 GQ_VOLUME_STEPS = 128; // gq_game's 0xCA writes to each volume

struct GQSet
{
  ZNSet firmware; // the parent "konamigq" with its "bios" ROM
  ZNSet game;
  std::vector<u8> chd;
};

// A 68000 image in address order as the board's ROM files store it: each word's bytes exchanged.
inline std::vector<u8> SwapWordBytes(std::vector<u8> bytes)
{
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// The arcade tests' gq_sound_test 68000 program (0x80000 bytes, padded with 0xFF) in address order,
// with its mode word at 0x100, its flag word at 0x102 and its start address at 0x104; and the same
// as the board's ROM file.
inline std::vector<u8> GQSoundTestImage(u16 mode = 0, u16 flag = 0, u32 start = 0)
{
  std::vector<u8> image = ReadGuestProgram("gq_sound_test.bin");
  image.resize(GQ_ROM_SIZE, 0xFF);
  const u8 params[] = {static_cast<u8>(mode >> 8),  static_cast<u8>(mode),       static_cast<u8>(flag >> 8),
                       static_cast<u8>(flag),       static_cast<u8>(start >> 24), static_cast<u8>(start >> 16),
                       static_cast<u8>(start >> 8), static_cast<u8>(start)};
  std::copy(std::begin(params), std::end(params), image.begin() + 0x100);
  return image;
}

inline std::vector<u8> GQSoundTestROM(u16 mode = 0, u16 flag = 0, u32 start = 0)
{
  return SwapWordBytes(GQSoundTestImage(mode, flag, start));
}

inline std::vector<u8> MakeGQSampleROM()
{
  std::vector<u8> samples(GQ_ROM_SIZE, 0);
  for (u32 i = 0; i <= GQ_SINE_WORDS; i++)
  {
    const u16 word = (i == GQ_SINE_WORDS) ?
                       0x8000 : // end marker: back to the loop start
                       static_cast<u16>(std::lround(GQ_SINE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * i / GQ_SINE_WORDS)));
    samples[GQ_SINE_ADDRESS + 2 * i] = static_cast<u8>(word);
    samples[GQ_SINE_ADDRESS + 2 * i + 1] = static_cast<u8>(word >> 8);
  }
  return samples;
}

inline GQSet MakeGQBootSet()
{
  GQSet set;
  std::vector<u8> program = ReadGuestProgram("gq_game.bin");
  std::vector<u8> sound = ReadGuestProgram("gq_sound.bin");
  const std::vector<u8> bios = ReadGuestProgram("gq_boot.bin");
  if (program.empty() || program.size() > GQ_DISK_BLOCKS * 512 || sound.empty() || bios.size() != GQ_ROM_SIZE)
    return {};
  program.resize(GQ_DISK_BLOCKS * 512, 0);
  sound.resize(GQ_ROM_SIZE, 0xFF);

  ChdOptions options;
  options.codecs = {ChdTag("zlib"), 0, 0, 0};
  options.hunkbytes = 4096;
  options.unitbytes = 512;
  const ChdImage chd =
    WriteChd(options, program, {ChdMetadata::Text(ChdTag("GDDD"), "CYLS:4,HEADS:1,SECS:16,BPS:512")});
  set.chd = chd.file;

  for (ZNSet* entry : {&set.firmware, &set.game})
  {
    entry->system = "konamigq";
    entry->hardware_profile = "konamigq";
  }
  set.firmware.set_name = "konamigq";
  set.firmware.roms = {{"", "bios.bin", bios}};
  set.firmware.roms[0].role = "bios";

  ZNSet& game = set.game;
  game.set_name = "cryptklr";
  game.game_fields = "parent: konamigq, ";
  game.roms = {{"", "sound.bin", SwapWordBytes(std::move(sound))}, {"", "samples.bin", MakeGQSampleROM()}};
  game.roms[0].role = "sound_program";
  game.roms[1].role = "pcm_samples";
  game.media = {{"harddisk", "chd_hard_disk", "gqdisk", SHA1Digest::DigestToString(chd.sha1)}};
  return set;
}

inline std::string MakeGQDatabase(const GQSet& set)
{
  const std::string firmware = MakeZNGamesSection(set.firmware);
  return "schemaVersion: 1\nsystems:\n  " + set.game.system +
         ": {name: Konami GQ, manufacturer: Konami, hardwareFamily: gq, machineHandler: konami_gq, maxPlayers: 3}\n" +
         firmware + MakeZNGamesSection(set.game).substr(std::string_view("games:\n").size());
}

// Writes "<roms>/konamigq.zip", "<roms>/cryptklr.zip" and the disk "<roms>/cryptklr/gqdisk.chd".
inline bool WriteGQSet(const GQSet& set, const std::string& roms)
{
  for (const ZNSet* entry : {&set.firmware, &set.game})
  {
    std::vector<ArcadeTest::Member> members;
    for (const ZNSetROM& rom : entry->roms)
      members.push_back({rom.name, rom.data});
    if (!ArcadeTest::WriteZip(roms + "/" + entry->set_name + ".zip", members))
      return false;
  }
  const std::string disk_folder = roms + "/" + set.game.set_name;
  const std::string disk = disk_folder + "/" + set.game.media[0].name + ".chd";
  return (FileSystem::DirectoryExists(disk_folder.c_str()) ||
          FileSystem::CreateDirectory(disk_folder.c_str(), false, nullptr)) &&
         FileSystem::WriteBinaryFile(disk.c_str(), set.chd.data(), set.chd.size(), nullptr);
}

} // namespace TestSupport
