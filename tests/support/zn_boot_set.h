// The synthetic ZN sets that the end-to-end tests boot. The Video System ZN-1 set: its BIOS, fixed
// ROM and first 4 MiB of banked ROM are the assembled zn_boot, zn_fixed_rom and zn_banked_rom guest
// programs.
#pragma once

#include "support/acclaim_rax_rom.h"
#include "support/test_paths.h"
#include "support/zn_sound_samples.h"
#include "support/zn_media.h"
#include "support/zn_synthetic_set.h"
#include "support/zn_zoom_tone.h"

#include "common/file_system.h"

#include <string>
#include <utility>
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

// A 68000 program as its even and odd bytes, each loaded every second byte from its offset.
inline void AddInterleavedProgram(ZNSet& set, const std::string& region, std::vector<u8> program, size_t size)
{
  program.resize(size, 0xFF);
  std::vector<u8> even, odd;
  for (size_t i = 0; i < program.size(); i += 2)
  {
    even.push_back(program[i]);
    odd.push_back(program[i + 1]);
  }
  set.roms.push_back({region, "sound.even", std::move(even), 0, 2, 1});
  set.roms.push_back({region, "sound.odd", std::move(odd), 1, 2, 1});
}

// A sample ROM as two halves "ymz.0" and "ymz.1".
inline void AddYMZ280BHalves(ZNSet& set, const std::vector<u8>& samples)
{
  const size_t half = samples.size() / 2;
  set.roms.push_back({"ymz280b", "ymz.0", std::vector<u8>(samples.begin(), samples.begin() + half), 0});
  set.roms.push_back({"ymz280b", "ymz.1", std::vector<u8>(samples.begin() + half, samples.end()),
                      static_cast<u32>(half)});
}

// The Atlus ZN-1 set "hvnsgate" with a 68000 sound program and YMZ280B samples: its BIOS is the given
// guest program, its 68000 program the assembled `sound_program` (256 KiB, padded with 0xFF, split
// into its even and odd bytes) and its 8 MiB sample ROM `samples` (two halves).
inline ZNSet MakeZNAtlusSet(const std::string& bios_program, const std::string& sound_program,
                            const std::vector<u8>& samples)
{
  constexpr size_t PROGRAM_SIZE = 0x40000;
  ZNSet set;
  set.machine_handler = "atlus_zn1";
  set.bios_profile = "coh1001l";
  set.bios = ReadGuestProgram(bios_program);
  set.regions = {{"maincpu:rom", 0x80000, std::nullopt}, {"bankedroms", 0x2000000, 0xFF}, {"audiocpu", 0x40000, 0xFF}};
  set.set_name = "hvnsgate";
  set.hardware_profile = "coh1001l";

  std::vector<u8> program = ReadGuestProgram(sound_program);
  if (program.empty() || program.size() > PROGRAM_SIZE || samples.size() % 2 != 0)
    return {};
  for (u32 i = 0; i < 7; i++)
    set.roms.push_back({"bankedroms", "bank" + std::to_string(i), std::vector<u8>(16, static_cast<u8>(i)), i * 16});
  AddInterleavedProgram(set, "audiocpu", std::move(program), PROGRAM_SIZE);
  AddYMZ280BHalves(set, samples);
  return set;
}

// The Eighting/Raizing set "beastrzr": its BIOS is the given guest program, its 68000 program the
// assembled `sound_program` (512 KiB) and its YMF271 sample ROM `samples` (4 MiB).
inline ZNSet MakeZNEightingSet(const std::string& bios_program, const std::string& sound_program,
                               std::vector<u8> samples)
{
  ZNSet set;
  set.machine_handler = "eighting_raizing_zn1";
  set.bios_profile = "coh1002e";
  set.bios = ReadGuestProgram(bios_program);
  set.regions = {{"maincpu:rom", 0x80000, std::nullopt},
                 {"bankedroms", 0x1800000, 0xFF},
                 {"audiocpu", 0x80000, 0xFF},
                 {"ymf", 0x400000, 0xFF}};
  set.set_name = "beastrzr";
  set.hardware_profile = "coh1002e";
  std::vector<u8> program = ReadGuestProgram(sound_program);
  if (set.bios.empty() || program.empty() || program.size() > 0x80000)
    return {};
  for (u32 i = 0; i < 6; i++)
    set.roms.push_back({"bankedroms", "er" + std::to_string(i), std::vector<u8>(16, static_cast<u8>(i)), i * 16});
  AddInterleavedProgram(set, "audiocpu", std::move(program), 0x80000);
  set.roms.push_back({"ymf", "ymf.0", std::move(samples)});
  return set;
}

// The Tecmo TPS set "cbaj" with its CBAJ sound board: its BIOS is the given guest program, its Z80
// program the assembled `sound_program` (256 KiB) and its 8 MiB YMZ280B sample ROM `samples` (two
// halves).
inline ZNSet MakeZNTecmoCBAJSet(const std::string& bios_program, const std::string& sound_program,
                                const std::vector<u8>& samples)
{
  ZNSet set;
  set.machine_handler = "tecmo_tps";
  set.bios_profile = "coh1002m";
  set.bios = ReadGuestProgram(bios_program);
  set.regions = {{"maincpu:rom", 0x80000, std::nullopt}, {"bankedroms", 72 * 0x100000, 0xFF}};
  set.set_name = "cbaj";
  set.hardware_profile = "cbaj";
  std::vector<u8> z80 = ReadGuestProgram(sound_program);
  if (set.bios.empty() || z80.empty() || z80.size() > 0x40000 || samples.size() != 0x800000)
    return {};
  z80.resize(0x40000, 0xFF);
  set.roms = {{"bankedroms", "bank0.bin", std::vector<u8>(16)}, {"audiocpu", "z80.bin", std::move(z80)}};
  AddYMZ280BHalves(set, samples);
  return set;
}

// A Taito FX-1 set on the COH-1000T firmware with its 16 MiB banked window; no ROMs yet.
inline ZNSet MakeTaitoFX1Set(const std::string& bios_program, const std::string& set_name,
                             const std::string& hardware_profile)
{
  ZNSet set;
  set.machine_handler = "taito_fx1";
  set.bios_profile = "coh1000t";
  set.bios = ReadGuestProgram(bios_program);
  set.regions = {{"maincpu:rom", 0x80000, std::nullopt}, {"bankedroms", 0x1000000, 0xFF}};
  set.set_name = set_name;
  set.hardware_profile = hardware_profile;
  return set;
}

// The Taito FX-1B set "raystorm": its BIOS is the given guest program, its ZOOM board's MN10200
// program and ZSG-2 samples (padded to 4 MiB) those of the ZOOM tone fixture.
inline ZNSet MakeZNFX1BSet(const std::string& bios_program)
{
  ZNSet set = MakeTaitoFX1Set(bios_program, "raystorm", "coh1000tb");
  if (set.bios.empty())
    return {};
  std::vector<u8> samples = ZoomTone::SineSampleROM();
  samples.resize(0x400000, 0);
  set.roms = {{"taito_zoom:mn10200", "mn.bin", ZoomTone::Program()},
              {"taito_zoom:zsg2", "zsg.bin", std::move(samples)},
              {"bankedroms", "bank0.bin", std::vector<u8>(16)}};
  return set;
}

// The Taito FX-1A set "psyforce": its BIOS is the given guest program, its sound Z80 program the
// assembled `sound_program` (128 KiB, padded with 0xFF), its ADPCM-A samples 2 MiB of silence.
inline ZNSet MakeZNFX1ASet(const std::string& bios_program, const std::string& sound_program)
{
  ZNSet set = MakeTaitoFX1Set(bios_program, "psyforce", "coh1000ta");
  std::vector<u8> z80 = ReadGuestProgram(sound_program);
  if (set.bios.empty() || z80.empty() || z80.size() > 0x20000)
    return {};
  z80.resize(0x20000, 0xFF);
  set.roms = {{"audiocpu", "z80.bin", std::move(z80)},
              {"ym2610b:adpcma", "pcm.bin", std::vector<u8>(0x200000)},
              {"bankedroms", "bank0.bin", std::vector<u8>(16)}};
  return set;
}

// "ts2", a Capcom ZN-1 set on COH-1000C whose BIOS is the zn_qsound_command guest (it sends the
// QSound board command 1 and idles). With `qsound` its sockets hold the zn_qsound Z80 program and
// two sample ROMs, one in bank 0 and one in bank 1, holding the tones' sines (QSoundSampleROM),
// stored with the bytes of each word exchanged as the board's ROMs are; without, they are empty.
inline ZNSet MakeZNCapcomSet(bool qsound)
{
  constexpr u32 KiB = 1024;
  ZNSet set;
  set.machine_handler = "capcom_zn1";
  set.bios_profile = "coh1000c";
  set.bios = ReadGuestProgram("zn_qsound_command.bin");
  set.bios_variant = "j";
  set.regions = {{"maincpu:rom", 512 * KiB, std::nullopt},
                 {"countryrom", 512 * KiB, 0xFF},
                 {"bankedroms", 36 * 1024 * KiB, 0xFF},
                 {"audiocpu", 256 * KiB, 0xFF},
                 {"qsound", 4 * 1024 * KiB, 0xFF}};
  set.set_name = "ts2";
  set.hardware_profile = "coh1000c";
  set.roms = {{"countryrom", "country.bin", std::vector<u8>(512 * KiB, 0x11)},
              {"bankedroms", "bank0.bin", std::vector<u8>(64 * KiB, 0x22)}};
  if (!qsound)
    return set;
  set.roms.push_back({"audiocpu", "z80.bin", ReadGuestProgram("zn_qsound.bin")});
  const std::vector<u8> samples = QSoundSampleROM(72 * KiB);
  for (const u32 bank : {0u, QSOUND_SECOND_BANK})
  {
    const auto start = samples.begin() + bank * 64 * KiB;
    std::vector<u8> data(start, start + 8 * KiB);
    for (size_t i = 0; i < data.size(); i += 2)
      std::swap(data[i], data[i + 1]);
    ZNSetROM sample_rom{"qsound", "qs" + std::to_string(bank) + ".bin", std::move(data), bank * 64 * KiB};
    sample_rom.interleave = 2;
    sample_rom.group_size = 2;
    sample_rom.word_swap = true;
    set.roms.push_back(std::move(sample_rom));
  }
  return set;
}

// "nbajamex", an Acclaim ZN-1 set with the RAX sound board whose BIOS is the zn_rax_command guest
// (it turns the SPU on, sends the RAX latch command 1 and idles) and whose RAX ROM is the tone ROM.
inline ZNSet MakeZNAcclaimRAXSet()
{
  ZNSet set;
  set.machine_handler = "acclaim_zn1";
  set.bios_profile = "coh1000a";
  set.bios = ReadGuestProgram("zn_rax_command.bin");
  set.regions = {{"maincpu:rom", 0x80000, std::nullopt}};
  set.set_name = "nbajamex";
  set.hardware_profile = "nbajamex";
  set.roms = {{"bankedroms", "bank0.bin", std::vector<u8>(16, 0x5A)}, {"rax", "rax.bin", MakeRAXToneROM()}};
  return set;
}

// "primrag2", the Time Warner set with its ATA hard disk: its BIOS the given guest program, four
// small program ROMs (byte-interleaved pairs), an erased AT28C16 image and a hard-disk CHD of
// `blocks` sectors, each holding its own number.
inline ZNSet MakeZNTimeWarnerSet(const std::string& bios_program, u32 blocks = 64)
{
  ZNSet set;
  set.machine_handler = "time_warner_zn1";
  set.bios_profile = "coh1000w";
  set.bios = ReadGuestProgram(bios_program);
  set.regions = {{"maincpu:rom", 0x80000, std::nullopt}, {"roms", 0x200000, 0xFF}, {"at28c16", 0x800, 0xFF}};
  set.set_name = "primrag2";
  set.hardware_profile = "coh1000w";
  if (set.bios.empty())
    return {};
  for (u32 i = 0; i < 4; i++)
    set.roms.push_back({"roms", "tw" + std::to_string(i), std::vector<u8>(16, static_cast<u8>(0x70 + i)),
                        (i / 2) * 0x100000 + (i % 2), 2, 1});
  set.roms.push_back({"at28c16", "at28c16.bin", std::vector<u8>(0x800, 0xFF)});
  const ChdImage chd = MakeHardDiskChd(NumberedSectors(blocks, 512));
  set.media = {{"ata:0:hdd_001", "chd_hard_disk", "twdisk", SHA1Digest::DigestToString(chd.sha1), chd.file}};
  return set;
}

// The Taito G-Net set "gnetset" on the COH-3002T board: its BIOS the given guest program, its U30 seed
// starting with "U30!" and its F35 installer EPROM with "F35!"; its PC Card "gnetcard" goes beside the
// set (WriteZNGNetCard).
inline ZNSet MakeZNGNetSet(const std::string& bios_program)
{
  ZNSet set;
  set.machine_handler = "taito_gnet";
  set.bios_profile = "coh3002t";
  set.bios = ReadGuestProgram(bios_program);
  set.regions = {{"maincpu:rom", 0x80000, std::nullopt}, {"firm", 0x200000, 0xFF}, {"eprom", 0x100000, 0xFF}};
  std::vector<u8> u30(0x200000, 0xFF);
  std::vector<u8> f35(0x100000, 0xFF);
  std::copy_n("U30!", 4, u30.begin());
  std::copy_n("F35!", 4, f35.begin());
  set.firmware_roms = {{"firm", "u30.bin", std::move(u30)}, {"eprom", "f35.bin", std::move(f35)}};
  set.set_name = "gnetset";
  set.hardware_profile = "coh3002t";
  set.roms = {{"", "gnet.bin", std::vector<u8>(16, 0x6E)}};
  set.media = {{"pccard:ata:0:hdd_001", "chd_hard_disk", "gnetcard"}};
  return set;
}

// The Tecmo TPS set "glpracr2l" with its GR2 link board: its BIOS the given guest program, its link
// CPU ROM the assembled `link_program` (256 KiB, padded with 0xFF).
inline ZNSet MakeZNTecmoGR2Set(const std::string& bios_program, const std::string& link_program)
{
  ZNSet set;
  set.machine_handler = "tecmo_tps";
  set.bios_profile = "coh1002m";
  set.bios = ReadGuestProgram(bios_program);
  set.regions = {{"maincpu:rom", 0x80000, std::nullopt}, {"bankedroms", 72 * 0x100000, 0xFF}};
  set.set_name = "glpracr2l";
  set.hardware_profile = "coh1002ml";
  std::vector<u8> z80 = ReadGuestProgram(link_program);
  if (set.bios.empty() || z80.empty() || z80.size() > 0x40000)
    return {};
  z80.resize(0x40000, 0xFF);
  set.roms = {{"bankedroms", "bank0.bin", std::vector<u8>(16)}, {"linkcpu", "link.bin", std::move(z80)}};
  return set;
}

// Where the installer card keeps the flash contents: the ZOOM tone program for U27 from LBA 0, the
// sine samples for the first wave chip from LBA 1024.
inline constexpr u32 GNET_CARD_WAVE_LBA = 1024;
inline constexpr u32 GNET_CARD_BLOCKS = 1100;

// The G-Net set's installer card (CIS maker 0x0045) in "<roms_dir>/<set>/gnetcard.chd"; with another
// maker a game card, which leaves JP1 off.
inline bool WriteZNGNetCard(const std::string& roms_dir, const std::string& set_name, u16 cis_maker = 0x0045)
{
  std::vector<u8> disk(size_t{GNET_CARD_BLOCKS} * 512, 0);
  const std::vector<u8> program = ZoomTone::Program();
  const std::vector<u8> samples = ZoomTone::SineSampleROM();
  std::copy(program.begin(), program.end(), disk.begin());
  std::copy(samples.begin(), samples.end(), disk.begin() + size_t{GNET_CARD_WAVE_LBA} * 512);
  const ChdImage card = MakeHardDiskChd(disk, {{ChdTag("CIS "), 0, MakeGNetCIS(cis_maker)},
                                               {ChdTag("IDNT"), 0, MakeIdentify(GNET_CARD_BLOCKS)}});
  const std::string folder = roms_dir + "/" + set_name;
  return FileSystem::CreateDirectory(folder.c_str(), true, nullptr) && WriteBytes(folder + "/gnetcard.chd", card.file);
}

// The Bust a Move 2 CD-ROM set "bam2a": its BIOS the given guest program, twelve banked ROMs filling the
// 44 MiB window, its CD-ROM "bam2cd" beside the set (WriteZNBAM2CD).
inline ZNSet MakeZNBAM2Set(const std::string& bios_program)
{
  ZNSet set;
  set.machine_handler = "eighting_raizing_zn1";
  set.bios_profile = "coh1002e";
  set.bios = ReadGuestProgram(bios_program);
  set.regions = {{"maincpu:rom", 0x80000, std::nullopt}, {"bankedroms", 0x2C00000, 0xFF}};
  set.set_name = "bam2a";
  set.hardware_profile = "bam2cdrom";
  for (u32 i = 0; i < 11; i++)
    set.roms.push_back({"bankedroms", "bam" + std::to_string(i), std::vector<u8>(16, static_cast<u8>(i)), i * 16});
  set.roms.push_back({"bankedroms", "bamlast", std::vector<u8>(16, 0x2C), 0x2C00000 - 16});
  if (set.bios.empty())
    return {};
  set.media = {{"ata:0:cdrom_001", "chd_cdrom", "bam2cd"}};
  return set;
}

// Track 1 of the harness CD-ROM: three seconds of file 0's samples; the other files are short.
inline constexpr u32 BAM2_TRACK1_BYTES = 3 * 44100 * 4;

// The set's CD-ROM in "<roms_dir>/<set>/bam2cd.chd", its volume made in `scratch`.
inline bool WriteZNBAM2CD(const std::string& scratch, const std::string& roms_dir, const std::string& set_name)
{
  std::vector<u32> sizes(27, 4096);
  sizes[0] = BAM2_TRACK1_BYTES;
  const std::vector<u8> iso = MakeISO9660(scratch, MakeBAM2Files(true, sizes), BAM2_VOLUME_LABEL);
  const std::string folder = roms_dir + "/" + set_name;
  return !iso.empty() && FileSystem::CreateDirectory(folder.c_str(), true, nullptr) &&
         WriteBytes(folder + "/bam2cd.chd", MakeMode1CDChd(iso).file);
}

} // namespace TestSupport
