// A synthetic Sony ZN set: the "dedarevo.yaml" text of one system (its firmware archive and ROM
// regions) and one game (its ROM manifest and media), the firmware zip holding a 512 KiB
// "maincpu:rom" BIOS and the game's zip. The writers need tests/core/arcade/archive_writer.cpp.
#pragma once

#include "core/arcade/archive_writer.h"

#include "common/file_system.h"
#include "common/sha1_digest.h"

#include <fmt/format.h>
#include <zlib.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace TestSupport {

struct ZNSetRegion
{
  std::string id;
  u32 size = 0;
  std::optional<u8> erase_value;
};

struct ZNSetROM
{
  std::string region; // none when empty
  std::string name;
  std::vector<u8> data; // its size, CRC-32 and SHA-1 go into the manifest
  u32 offset = 0;
  u32 interleave = 1;
  u32 skip = 0;
  u32 group_size = 1;
  bool word_swap = false;
  std::string role = {}; // "rom<index>" when empty
};

struct ZNSetMedia
{
  std::string role; // e.g. "ata:0:hdd_001"
  std::string type; // e.g. "chd_hard_disk"
  std::string name; // the CHD's file title
  std::string sha1 = std::string(40, '0');
  std::vector<u8> file = {}; // the CHD, written beside the set's archive when not empty
};

struct ZNSet
{
  std::string system = "zn";
  std::string system_name = "Sony ZN";
  std::string system_manufacturer = "Sony";
  std::string hardware_family = "zn";
  std::string machine_handler; // e.g. "video_system_zn1"
  std::string bios_profile;    // the firmware's id; its archive is "<bios_profile>.zip"
  std::vector<u8> bios;        // the 512 KiB "maincpu:rom" image; a system without one when empty
  std::string bios_variant;    // the BIOS ROM's variant, e.g. "j"; none when empty
  std::string bios_role;       // the BIOS ROM's role in place of its "maincpu:rom" region, e.g. "c76_internal"
  std::vector<ZNSetROM> firmware_roms; // more ROMs of the firmware archive (the G-Net U30 and F35)
  std::vector<ZNSetRegion> regions;
  std::string set_name; // the game's archive is "<set_name>.zip"
  std::string hardware_profile;
  std::vector<ZNSetROM> roms;
  std::vector<ZNSetMedia> media;
  std::string system_fields;  // more flow keys of the system, e.g. "maxPlayers: 2, "
  std::string game_fields;    // more flow keys of the game, e.g. "maxPlayers: 2, "
  std::string document_extra; // top-level sections written before "games:"
};

inline std::string ZNHashText(std::span<const u8> data)
{
  return SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(data));
}

inline u32 ZNCrc32(std::span<const u8> data)
{
  return static_cast<u32>(crc32_z(0, data.data(), data.size()));
}

// The "games:" section of the set's database document: the game with its ROMs and media.
inline std::string MakeZNGamesSection(const ZNSet& set)
{
  std::string doc = fmt::format("games:\n  {}: {{title: {}, system: {}, manufacturer: Maker, hardwareProfile: {}, setFormat: "
                                "non_merged, status: working, year: 1998, {}\n    roms: [",
                                set.set_name, set.set_name, set.system, set.hardware_profile, set.game_fields);
  for (size_t i = 0; i < set.roms.size(); i++)
  {
    const ZNSetROM& rom = set.roms[i];
    const std::string role = rom.role.empty() ? fmt::format("rom{}", i) : rom.role;
    const std::string region = rom.region.empty() ? std::string() : fmt::format("region: '{}', ", rom.region);
    doc += fmt::format("{}\n      {{role: {}, {}name: '{}', size: {}, crc32: {:08x}, sha1: {}, offset: {}, interleave: "
                       "{}, skip: {}, groupSize: {}, wordSwap: {}}}",
                       i == 0 ? "" : ",", role, region, rom.name, rom.data.size(), ZNCrc32(rom.data),
                       ZNHashText(rom.data), rom.offset, rom.interleave, rom.skip, rom.group_size,
                       rom.word_swap ? "true" : "false");
  }
  doc += "]";
  if (!set.media.empty())
  {
    doc += ",\n    media: [";
    for (size_t i = 0; i < set.media.size(); i++)
    {
      const ZNSetMedia& media = set.media[i];
      doc += fmt::format("{}{{role: '{}', type: {}, name: '{}', sha1: {}}}", i == 0 ? "" : ", ", media.role, media.type,
                         media.name, media.sha1);
    }
    doc += "]";
  }
  doc += "}\n";
  return doc;
}

// The whole database document of the set.
inline std::string MakeZNDatabase(const ZNSet& set)
{
  std::string regions;
  for (const ZNSetRegion& region : set.regions)
  {
    regions += fmt::format("{}{{id: '{}', endianness: little, size: {}, width: 16", regions.empty() ? "" : ", ",
                           region.id, region.size);
    if (region.erase_value)
      regions += fmt::format(", eraseValue: {}", *region.erase_value);
    regions += "}";
  }
  std::string doc = fmt::format(
    "schemaVersion: 1\nsystems:\n  {}: {{name: {}, manufacturer: {}, hardwareFamily: {}, machineHandler: {}{}",
    set.system, set.system_name, set.system_manufacturer, set.hardware_family, set.machine_handler,
    set.bios.empty() ? "" : ", ");
  doc += set.system_fields;
  if (!set.bios.empty())
  {
    std::string firmware_roms;
    for (const ZNSetROM& rom : set.firmware_roms)
    {
      firmware_roms += fmt::format(", {{name: {}, size: {}, crc32: {:08x}, sha1: {}, region: '{}'}}", rom.name,
                                   rom.data.size(), ZNCrc32(rom.data), ZNHashText(rom.data), rom.region);
    }
    doc += fmt::format("biosProfile: {}, bios: {{archive: {}.zip, romRegions: [{}],\n    roms: [{{name: bios.bin, "
                       "size: {}, crc32: {:08x}, sha1: {}, {}{}}}{}]}}",
                       set.bios_profile, set.bios_profile, regions, set.bios.size(), ZNCrc32(set.bios),
                       ZNHashText(set.bios),
                       set.bios_role.empty() ? std::string("region: 'maincpu:rom'") : "role: " + set.bios_role,
                       set.bios_variant.empty() ? std::string() : fmt::format(", variant: {}", set.bios_variant),
                       firmware_roms);
  }
  doc += "}\n";
  doc += set.document_extra;

  return doc + MakeZNGamesSection(set);
}

// The media files beside the set's archive: "<rom_dir>/<set_name>/<name>.chd".
inline bool WriteZNMediaFiles(const ZNSet& set, const std::string& rom_dir)
{
  const std::string folder = fmt::format("{}/{}", rom_dir, set.set_name);
  for (const ZNSetMedia& media : set.media)
  {
    if (media.file.empty())
      continue;
    const std::string path = fmt::format("{}/{}.chd", folder, media.name);
    if ((!FileSystem::DirectoryExists(folder.c_str()) && !FileSystem::CreateDirectory(folder.c_str(), false, nullptr)) ||
        !FileSystem::WriteBinaryFile(path.c_str(), media.file.data(), media.file.size(), nullptr))
    {
      return false;
    }
  }
  return true;
}

// Writes "<bios_dir>/<bios_profile>.zip" (when the set has a BIOS), "<rom_dir>/<set_name>.zip" and the
// media files the set carries.
inline bool WriteZNArchives(const ZNSet& set, const std::string& bios_dir, const std::string& rom_dir)
{
  std::vector<ArcadeTest::Member> members;
  for (const ZNSetROM& rom : set.roms)
    members.push_back({rom.name, rom.data});
  std::vector<ArcadeTest::Member> firmware = {{"bios.bin", set.bios}};
  for (const ZNSetROM& rom : set.firmware_roms)
    firmware.push_back({rom.name, rom.data});
  return (set.bios.empty() || ArcadeTest::WriteZip(fmt::format("{}/{}.zip", bios_dir, set.bios_profile), firmware)) &&
         ArcadeTest::WriteZip(fmt::format("{}/{}.zip", rom_dir, set.set_name), members) && WriteZNMediaFiles(set, rom_dir);
}

} // namespace TestSupport
