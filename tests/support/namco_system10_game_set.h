// The synthetic Namco System 10 game of the end-to-end tests and the game benchmark: a MEM(N) set of
// the profile "ns10_nicetsuk" (the MEM(P3) MP3 board, no cabinet I/O board) whose cartridge program
// (tests/tools/ns10_game.s) uploads the MP3 board's feeder and a song, then draws every frame. The
// same program and upload list also make a console BIOS image.
#pragma once

#include "support/mem_p3_feeder.h"
#include "support/namco_system10_boot_set.h"

#include <cstring>
#include <map>
#include <span>
#include <vector>

namespace TestSupport {

inline constexpr u32 NS10_GAME_UPLOADS_OFFSET = 0x20000; // boot-window offset of the upload list
inline constexpr u32 NS10_GAME_UPLOADS_WORD = 8;         // the program's word that points at it
inline constexpr u32 NS10_GAME_BIOS_SIZE = 0x80000;

// The board RAM writes of the feeder and the song as the program's upload list: each run of
// consecutive halfwords a record of its RAM offset, its byte count and its bytes, padded to 4; a
// count of 0 ends it.
inline std::vector<u8> MakeNS10GameUploads(std::span<const u8> song, u8 left_volume, u8 right_volume)
{
  std::map<u32, u16> halfwords;
  u32 bank = 0;
  MemP3Feeder::UploadSong(
    [&](u32, u32 offset, u32 value) {
      if (offset == 0x30000C)
        bank = value;
      else
        halfwords[(bank << 17) | (offset & 0x1FFFE)] = static_cast<u16>(value);
    },
    song, left_volume, right_volume);
  std::vector<u8> list;
  const auto put32 = [&list](u32 value) {
    for (u32 i = 0; i < 4; i++)
      list.push_back(static_cast<u8>(value >> (8 * i)));
  };
  for (auto it = halfwords.begin(); it != halfwords.end();)
  {
    const u32 start = it->first;
    std::vector<u8> bytes;
    for (u32 next = start; it != halfwords.end() && it->first == next; ++it, next += 2)
    {
      bytes.push_back(static_cast<u8>(it->second));
      bytes.push_back(static_cast<u8>(it->second >> 8));
    }
    put32(start);
    put32(static_cast<u32>(bytes.size()));
    list.insert(list.end(), bytes.begin(), bytes.end());
    list.resize((list.size() + 3) & ~size_t{3}, 0);
  }
  put32(0);
  put32(0);
  return list;
}

// The program with its upload list's offset; empty when the program is missing.
inline std::vector<u8> NS10GameProgram()
{
  std::vector<u8> program = ReadGuestProgram("ns10_game.bin");
  if (program.size() < NS10_GAME_UPLOADS_WORD + 4)
    return {};
  std::memcpy(&program[NS10_GAME_UPLOADS_WORD], &NS10_GAME_UPLOADS_OFFSET, sizeof(u32));
  return program;
}

// An empty set when the program is missing or the song does not fit.
inline ZNSet MakeNS10GameSet(std::span<const u8> song, u8 left_volume, u8 right_volume)
{
  std::vector<u8> chip0(NS10_NAND_SIZE, 0xFF);
  if (!LayBootWindow(chip0, 0, NS10GameProgram()) ||
      !LayBootWindow(chip0, NS10_GAME_UPLOADS_OFFSET, MakeNS10GameUploads(song, left_volume, right_volume)))
    return {};
  return MakeNS10Set("nicetsuk", "ns10_nicetsuk", "properties: {inputProfile: nicetsuk}, ", std::move(chip0));
}

// The program and its upload list at the same offsets in a 512 KiB console BIOS image; empty when
// either is missing or too large.
inline std::vector<u8> MakeNS10GameConsoleBIOS(std::span<const u8> song, u8 left_volume, u8 right_volume)
{
  std::vector<u8> bios = NS10GameProgram();
  const std::vector<u8> uploads = MakeNS10GameUploads(song, left_volume, right_volume);
  if (bios.empty() || bios.size() > NS10_GAME_UPLOADS_OFFSET || NS10_GAME_UPLOADS_OFFSET + uploads.size() > NS10_GAME_BIOS_SIZE)
    return {};
  bios.resize(NS10_GAME_BIOS_SIZE, 0);
  std::memcpy(&bios[NS10_GAME_UPLOADS_OFFSET], uploads.data(), uploads.size());
  return bios;
}

} // namespace TestSupport
