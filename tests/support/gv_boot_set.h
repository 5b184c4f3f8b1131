// The Konami GV set that the end-to-end tests and benchmarks boot. Its BIOS is the assembled gv_boot
// guest program, member "999a01.7e" of "konamigv.zip"; its disc is a CHD written here: a Mode 2
// data track (behind the usual 150-sector pregap) holding the gv_game program, then CD audio track 2
// with a 1 kHz tone on the left channel and silence on the right. The game's "eeprom" ROM is all
// zeros, so the game's boot count starts at 0. The writers need tests/core/arcade/archive_writer.cpp.
#pragma once

#include "support/chd_writer.h"
#include "support/synthetic_gv_bios.h"
#include "support/zn_boot_set.h"

#include "common/file_system.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace TestSupport {

inline constexpr u32 GV_DATA_SECTORS = 16;
inline constexpr u32 GV_AUDIO_SECTORS = 300; // four seconds
inline constexpr u32 GV_AUDIO_RATE = 44100;
inline constexpr double GV_TONE_HZ = 1000.0;
inline constexpr double GV_TONE_AMPLITUDE = 16000.0;

struct GVSet
{
  ZNSet game; // the database entry and the game's archive
  std::vector<u8> bios;
  std::vector<u8> chd;
};

// Left sample n of audio track 2.
inline s16 GVToneSample(u32 n)
{
  return static_cast<s16>(
    std::lround(GV_TONE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * GV_TONE_HZ * n / GV_AUDIO_RATE)));
}

// The set with `program` as the data of its disc's data track, which holds at least GV_DATA_SECTORS.
inline GVSet MakeGVSetWithDiscData(const std::string& set_name, const std::string& profile,
                                   const std::vector<u8>& program)
{
  GVSet set;
  set.bios = ReadGuestProgram("gv_boot.bin");

  const u32 data_sectors = std::max<u32>(GV_DATA_SECTORS, static_cast<u32>((program.size() + 2047) / 2048));
  const ChdCDLayout layout =
    BuildChdCDLayout({{"MODE2_RAW", "NONE", data_sectors}, {"AUDIO", "NONE", GV_AUDIO_SECTORS}},
                     [&program](u32 track, u32 frame, u8* out) {
                       if (track == 0)
                       {
                         std::fill(out + 1, out + 11, 0xFF); // sync
                         out[15] = 2;                         // mode 2, form 1 data after the subheader
                         for (u32 i = 0; i < 2048 && frame * 2048 + i < program.size(); i++)
                           out[24 + i] = program[frame * 2048 + i];
                         return;
                       }
                       // 588 stereo samples, stored big-endian.
                       for (u32 k = 0; k < 588; k++)
                       {
                         const u16 left = static_cast<u16>(GVToneSample(frame * 588 + k));
                         out[k * 4] = static_cast<u8>(left >> 8);
                         out[k * 4 + 1] = static_cast<u8>(left);
                       }
                     });
  const ChdImage chd = WriteChd(ChdOptions{}, layout.data, layout.metadata);
  set.chd = chd.file;

  ZNSet& game = set.game;
  game.system = "konamigv";
  game.set_name = set_name;
  game.hardware_profile = profile;
  game.roms = {{"", "eeprom.bin", std::vector<u8>(128, 0)}};
  game.roms[0].role = "eeprom";
  game.media = {{"disc", "chd_cdrom", set_name, SHA1Digest::DigestToString(chd.sha1)}};
  return set;
}

// The set's name and hardware profile, and the game program on its disc, may be chosen.
inline GVSet MakeGVBootSet(const std::string& set_name = "gvboot", const std::string& profile = "konamigv_standard",
                           const std::string& game_program = "gv_game.bin")
{
  return MakeGVSetWithDiscData(set_name, profile, ReadGuestProgram(game_program));
}

inline std::string MakeGVDatabase(const GVSet& set)
{
  return "schemaVersion: 1\nsystems:\n  " + set.game.system +
         ": {name: Konami GV, manufacturer: Konami, hardwareFamily: gv, machineHandler: konami_gv}\n" +
         MakeZNGamesSection(set.game);
}

// Writes "<roms>/konamigv.zip", "<roms>/<set>.zip" and the disc "<roms>/<set>/<disc>.chd".
inline bool WriteGVSet(const GVSet& set, const std::string& roms)
{
  const std::vector<ArcadeTest::Member> bios = {{GV_BIOS_MEMBER, set.bios}};
  const std::vector<ArcadeTest::Member> game = {{set.game.roms[0].name, set.game.roms[0].data}};
  if (!ArcadeTest::WriteZip(roms + "/konamigv.zip", bios) ||
      !ArcadeTest::WriteZip(roms + "/" + set.game.set_name + ".zip", game))
  {
    return false;
  }
  const std::string disc_folder = roms + "/" + set.game.set_name;
  const std::string disc = disc_folder + "/" + set.game.media[0].name + ".chd";
  return (FileSystem::DirectoryExists(disc_folder.c_str()) ||
          FileSystem::CreateDirectory(disc_folder.c_str(), false, nullptr)) &&
         FileSystem::WriteBinaryFile(disc.c_str(), set.chd.data(), set.chd.size(), nullptr);
}

} // namespace TestSupport
