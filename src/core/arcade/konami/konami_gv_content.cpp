/*
 * Checks and gathers what a GV game needs to boot. EnsureGVGameDefinitionsInitialized fills the
 * game table on first use, finds the game, loads its default EEPROM from the archive and then
 * checks the disc. It stops at the first failure and returns nothing, so a returned record has
 * passed all of these checks. GetGVGameDefinitions shows the same table but does not fill it.
 */
#include "core/arcade/konami/konami_gv_content.h"
#include "core/arcade/konami/konami_content_common.h"
#include "core/arcade/arcade_database.h"
#include "core/arcade/arcade_rom_loader.h"
#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "common/log.h"

#include <vector>

LOG_CHANNEL(Konami);

namespace Konami {
namespace {

constexpr u32 EEPROM_SIZE = 128;

GameTable<GVGameDefinition, &GVGameDefinition::setName> s_games;

// Runs from cheap to costly: the file exists, it opens as a disc image, its SHA-1 matches the
// database.
bool CheckDisc(const GVGameDefinition& definition, const std::string& path, Error* error)
{
  if (!CheckCHDExists("GV", definition.setName, path, error))
    return false;
  VERBOSE_LOG("KonamiGV.Content validating_chd canonical_set='{}' path='{}'", definition.setName, path);
  // The image is closed again at once; this only proves that it can be opened.
  if (!CDImage::Open(path.c_str(), false, error))
    return false;
  return CheckCHDSHA1("GV", path, definition.discSHA1, error);
}

} // namespace

std::span<const GVGameDefinition> GetGVGameDefinitions()
{
  return s_games.Rows();
}

void ResetGVGameDefinitionsForTest()
{
  s_games.Reset();
}

std::optional<KonamiGVContent> EnsureGVGameDefinitionsInitialized(std::string_view content_path,
                                                                  const ArcadeDatabase::GameEntry& game,
                                                                  Error* error)
{
  s_games.FillOnce("konami_gv", "disc", "EnsureGVGameDefinitionsInitialized",
                   "Konami GV database entry '{}' is missing its disc manifest.");
  const GVGameDefinition* definition = s_games.Find("GV", game.id, error);
  if (!definition)
    return std::nullopt;

  VERBOSE_LOG("KonamiGV.Content opening_archive canonical_set='{}' archive_anchor='{}'", definition->setName,
              content_path);
  std::vector<u8> eeprom;
  if (!ArcadeROMLoader::LoadROMByRole(content_path, game, "eeprom", eeprom, error))
    return std::nullopt;
  // The copy into content.eeprom has no bound of its own and relies on this exact size.
  if (eeprom.size() != EEPROM_SIZE)
  {
    Error::SetStringFmt(error, "Konami GV EEPROM for '{}' has size {}, expected {} bytes.", definition->setName,
                        eeprom.size(), EEPROM_SIZE);
    return std::nullopt;
  }
  VERBOSE_LOG("KonamiGV.Content eeprom_validated canonical_set='{}' size={}", definition->setName, eeprom.size());

  KonamiGVContent content;
  content.definition = definition;
  content.set_name = definition->setName;
  std::copy(eeprom.begin(), eeprom.end(), content.eeprom.begin());
  // The path is only a candidate until CheckDisc has accepted it.
  content.chd_path = FindCHDPath(content_path, definition->setName, "disc", definition->discName);
  content.chd_sha1 = definition->discSHA1;
  VERBOSE_LOG("KonamiGV.Content expected_chd canonical_set='{}' disk_basename='{}' candidate_path='{}'",
              definition->setName, definition->discName, content.chd_path);
  if (!CheckDisc(*definition, content.chd_path, error))
    return std::nullopt;

  VERBOSE_LOG("KonamiGV.Content preflight_complete canonical_set='{}' chd_sha1='{}'", definition->setName,
              definition->discSHA1);
  return content;
}

} // namespace Konami
