// Namco System 10 content: the MEM(M) and MEM(N) cartridge images and the CD-ROM image path, read
// from the set's archives and checked before the board is built.
#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/namco_system10/namco_system10.h"
#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/sha1_digest.h"
#include <algorithm>
#include <array>

LOG_CHANNEL(NamcoSystem10);

namespace NamcoSystem10 {
namespace {

// LoadMemMContent() takes only this profile, and LoadMemNContent() turns it away before searching
// its own profiles, so a set can pass through just one of the two loaders.
constexpr std::string_view MEM_M_PROFILE = "ns10_mrdrilr2";
constexpr std::array<std::string_view, 3> MEM_M_SETS = {"mrdrilr2", "mrdrilr2j", "mrdrilr2u"};
// 8 MiB and 32 MiB. The flash entry must have exactly the first size, while a data entry may cover
// any range that fits within the second.
constexpr u32 MEM_M_FLASH_SIZE = 0x800000;
constexpr u32 MEM_M_DATA_SIZE = 0x2000000;
constexpr u8 MEM_M_PROFILE_ID = 1;
constexpr std::string_view MEM_M_FLASH_TEXT =
  "Mr. Driller 2 requires one 8 MiB MEM(M) program flash ROM in region 'nand'.";

// Both sizes are whole numbers of 0x210-byte pages: 0x1080000 / 0x210 = 0x8000 pages and 0x2100000
// / 0x210 = 0x10000 pages. An image with only 0x200 bytes for each page, 0x1000000 in all, is
// therefore refused.
constexpr u32 NAND_SMALL_SIZE = 0x1080000;
constexpr u32 NAND_LARGE_SIZE = 0x2100000;
constexpr size_t NAND_SLOTS = 16;

bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}

// Folds only the letters A to Z, so the result does not depend on the locale. Texts of different
// length are unequal.
bool EqualNoCase(std::string_view a, std::string_view b)
{
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

// True when the file's bytes can be used in their stored order. LoadDirectROM() applies nothing
// but the offset, so an entry that needs interleaving, skipping, swapping or segments has to fail
// here instead of loading scrambled.
bool HasPlainLayout(const ArcadeDatabase::ROMEntry& rom)
{
  return rom.interleave == 1 && rom.groupSize == 1 && rom.skip == 0 && !rom.wordSwap && rom.segments.empty();
}

// The slot a "nandN" or "nandNN" region names; none for other regions and slots above 15.
std::optional<size_t> GetNANDSlot(std::string_view region)
{
  // The length test comes first because it guards region[4]: the plain "nand" region of MEM(M) has
  // four characters and is turned away before that index is read.
  if ((region.size() != 5 && region.size() != 6) || !region.starts_with("nand") || !IsDigit(region[4]))
    return std::nullopt;
  size_t slot = static_cast<size_t>(region[4] - '0');
  if (region.size() == 6 && IsDigit(region[5]))
    slot = slot * 10 + static_cast<size_t>(region[5] - '0');
  // For "nand12" the slot is 1, then 1 * 10 + 2 = 12. "nand16" gives 16 and is refused, which
  // keeps the result a valid index into an array of NAND_SLOTS entries.
  if (slot >= NAND_SLOTS)
    return std::nullopt;
  return slot;
}

// The CD-ROM image of the set's first "ata_0_cdrom" medium, its header checked against the database.
bool FindCDROMImage(std::string_view content_path, const ArcadeDatabase::GameEntry& game, std::string* path,
                    Error* error)
{
  const auto it = std::find_if(game.media.begin(), game.media.end(), [](const ArcadeDatabase::MediaEntry& media) {
    return EqualNoCase(media.role, "ata_0_cdrom");
  });
  // A set without this medium is no error: the result is true and *path keeps the value the caller
  // gave it.
  if (it == game.media.end())
    return true;

  std::string found = ArcadeDatabase::FindMediaCHDPath(content_path, game, *it);
  if (found.empty() || !FileSystem::FileExists(found.c_str()))
  {
    Error::SetStringFmt(error, "Namco System 10 CD-ROM CHD for '{}' was not found:\n{}", game.id, found);
    return false;
  }
  std::array<u8, 20> sha1;
  if (!CDImage::ReadCHDHeaderSHA1(found.c_str(), &sha1, error))
    return false;
  // The digest is compared as hex text, whose letters may differ in case from the database. *path
  // is written only after a match, so a failure leaves it unchanged.
  if (!EqualNoCase(SHA1Digest::DigestToString(sha1), it->sha1))
  {
    Error::SetStringFmt(error, "Namco System 10 CD-ROM CHD '{}' SHA-1 mismatch.", found);
    return false;
  }
  *path = std::move(found);
  return true;
}

} // namespace

// Places one ROM at its offset in target and leaves the other bytes alone, so several entries can
// fill one image in turn. The caller must give target its final size first.
bool LoadDirectROM(std::string_view content_path, const ArcadeDatabase::GameEntry& game,
                   const ArcadeDatabase::ROMEntry& rom, std::span<u8> target, Error* error)
{
  // The offset is tested before the subtraction, which would wrap to a huge value for an offset
  // past the end. In a target of 0x800000 bytes, offset 0x600000 leaves room for 0x200000 bytes.
  if (!HasPlainLayout(rom) || rom.offset > target.size() || rom.size > target.size() - rom.offset)
  {
    Error::SetStringFmt(error, "System 10 ROM '{}' uses an unsupported layout for direct MEM(M) loading.", rom.name);
    return false;
  }
  std::vector<u8> data;
  if (!ArcadeROMLoader::LoadROMForGame(content_path, game, rom, data, error))
    return false;
  // The reader checks the size against the database, so the bytes fit where the layout check said.
  std::copy_n(data.begin(), std::min<size_t>(data.size(), target.size() - rom.offset), target.begin() + rom.offset);
  return true;
}

std::optional<Arcade::Namco::System10MEMMContent> LoadMemMContent(std::string_view content_path,
                                                                 const ArcadeDatabase::GameEntry& game, Error* error)
{
  if (game.hardwareProfile != MEM_M_PROFILE)
  {
    Error::SetStringFmt(error, "System 10 MEM(M) loader requires profile 'ns10_mrdrilr2'; requested '{}'.",
                        game.hardwareProfile);
    return std::nullopt;
  }
  if (std::find(MEM_M_SETS.begin(), MEM_M_SETS.end(), game.id) == MEM_M_SETS.end())
  {
    Error::SetStringFmt(error, "System 10 MEM(M) bring-up does not recognize set '{}'.", game.id);
    return std::nullopt;
  }

  // The entries are sorted and checked before the first ROM is loaded, so an incomplete set fails
  // early. Regions other than "nand" and "data" are passed over.
  const ArcadeDatabase::ROMEntry* flash_rom = nullptr;
  std::vector<const ArcadeDatabase::ROMEntry*> data_roms;
  for (const ArcadeDatabase::ROMEntry& rom : game.roms)
  {
    if (rom.region == "nand")
    {
      if (flash_rom)
      {
        Error::SetStringView(error, "Mr. Driller 2 database entry contains more than one MEM(M) program flash ROM.");
        return std::nullopt;
      }
      flash_rom = &rom;
    }
    else if (rom.region == "data")
    {
      data_roms.push_back(&rom);
    }
  }
  if (!flash_rom || flash_rom->offset != 0 || flash_rom->size != MEM_M_FLASH_SIZE)
  {
    Error::SetStringView(error, MEM_M_FLASH_TEXT);
    return std::nullopt;
  }
  if (data_roms.empty())
  {
    Error::SetStringView(error, "Mr. Driller 2 requires MEM(M) mask-ROM data in region 'data'.");
    return std::nullopt;
  }

  Arcade::Namco::System10MEMMContent content;
  content.set_name = game.id;
  content.profile_id = MEM_M_PROFILE_ID;
  // Both images start as 0xFF, the value of erased flash, so a range that no data ROM covers reads
  // as 0xFF.
  content.program_flash.assign(MEM_M_FLASH_SIZE, 0xFF);
  content.mask_data.assign(MEM_M_DATA_SIZE, 0xFF);
  if (!LoadDirectROM(content_path, game, *flash_rom, content.program_flash, error))
    return std::nullopt;
  for (const ArcadeDatabase::ROMEntry* rom : data_roms)
  {
    if (!LoadDirectROM(content_path, game, *rom, content.mask_data, error))
      return std::nullopt;
  }

  INFO_LOG("Loaded Namco System 10 Mr. Driller 2 MEM(M) set='{}' flash={} bytes data={} bytes.", content.set_name,
           content.program_flash.size(), content.mask_data.size());
  return content;
}

std::optional<Arcade::Namco::System10MEMNContent> LoadMemNContent(std::string_view content_path,
                                                                 const ArcadeDatabase::GameEntry& game, Error* error)
{
  const std::string& profile_name = game.hardwareProfile;
  const MemNProfile* profile = (profile_name.empty() || profile_name == MEM_M_PROFILE) ?
                                 nullptr :
                                 FindMemNProfile(profile_name);
  if (!profile)
  {
    Error::SetStringFmt(error, "System 10 MEM(N) loader has no supported profile '{}'.", profile_name);
    return std::nullopt;
  }

  // Entries are filed by slot number, so the database may list them in any order. An empty slot
  // stays null, which the gap check below relies on.
  std::array<const ArcadeDatabase::ROMEntry*, NAND_SLOTS> slots = {};
  size_t nand_count = 0;
  const ArcadeDatabase::ROMEntry* pdrive_rom = nullptr;
  for (const ArcadeDatabase::ROMEntry& rom : game.roms)
  {
    if (const std::optional<size_t> slot = GetNANDSlot(rom.region))
    {
      if (slots[*slot])
      {
        Error::SetStringFmt(error, "System 10 MEM(N) profile '{}' defines duplicate region '{}'.", profile_name,
                            rom.region);
        return std::nullopt;
      }
      slots[*slot] = &rom;
      nand_count++;
    }
    else if (rom.region == "pdrivecpu")
    {
      pdrive_rom = &rom;
    }
  }
  if (nand_count < 2 || !slots[0] || !slots[1])
  {
    Error::SetStringFmt(error, "System 10 MEM(N) profile '{}' requires sequential raw NAND regions beginning at "
                               "nand0/nand1.",
                        profile_name);
    return std::nullopt;
  }
  // Duplicates are already excluded, so finding the first nand_count slots filled proves that
  // there is no gap. With nand0, nand1 and nand3 the count is 3 and slot 2 is null, which is
  // reported as nand2 missing.
  for (size_t j = 0; j < nand_count; j++)
  {
    if (!slots[j])
    {
      Error::SetStringFmt(error, "System 10 MEM(N) profile '{}' is missing nand{} before its final NAND region.",
                          profile_name, j);
      return std::nullopt;
    }
  }

  Arcade::Namco::System10MEMNContent content;
  content.set_name = game.id;
  // Only the pointer is kept, so the profile must outlive the content.
  content.profile = profile;
  content.nand_images.resize(nand_count);
  for (size_t j = 0; j < nand_count; j++)
  {
    const ArcadeDatabase::ROMEntry& rom = *slots[j];
    // Each NAND is loaded into a vector of its own and no offset is applied on this path, hence
    // the demand for offset 0.
    if ((rom.size != NAND_SMALL_SIZE && rom.size != NAND_LARGE_SIZE) || rom.offset != 0 || !HasPlainLayout(rom))
    {
      Error::SetStringFmt(error,
                          "System 10 raw NAND '{}' uses a database layout that would alter the dumped 0x210-byte "
                          "page image.",
                          rom.name);
      return std::nullopt;
    }
    if (!ArcadeROMLoader::LoadROMForGame(content_path, game, rom, content.nand_images[j], error))
      return std::nullopt;
  }

  if (pdrive_rom)
  {
    // The buffer is exactly as large as the entry, so the range check in LoadDirectROM() passes
    // only for offset 0.
    content.pdrive_program.assign(pdrive_rom->size, 0);
    if (!LoadDirectROM(content_path, game, *pdrive_rom, content.pdrive_program, error))
      return std::nullopt;
  }

  if (!FindCDROMImage(content_path, game, &content.cdrom_path, error))
    return std::nullopt;

  VERBOSE_LOG("Loaded Namco System 10 MEM(N) profile='{}' raw NANDs from '{}': count={}.", profile_name,
              content_path, content.nand_images.size());
  return content;
}

} // namespace NamcoSystem10
