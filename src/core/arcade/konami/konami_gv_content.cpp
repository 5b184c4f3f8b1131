#include "core/arcade/konami/konami_gv_content.h"
#include "core/arcade/arcade_database.h"
#include "core/arcade/arcade_rom_loader.h"
#include "core/cd_image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/sha1_digest.h"

#include <strings.h>

#include <vector>

LOG_CHANNEL(Konami);

namespace Konami {
namespace {

constexpr u32 EEPROM_SIZE = 128;

struct State
{
  std::vector<GVGameDefinition> games;
  bool fill_attempted = false;
} s_state;

// Same length and the same letters, ASCII case ignored.
bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void FillGameTable()
{
  if (s_state.fill_attempted)
    return;
  // A failed load leaves the table empty for the rest of the process.
  s_state.fill_attempted = true;
  if (!ArcadeDatabase::LoadDatabase())
    return;

  for (const ArcadeDatabase::GameEntry& game : ArcadeDatabase::GetAllGames())
  {
    const ArcadeDatabase::SystemEntry* system = ArcadeDatabase::GetSystem(game.system);
    if (!system || system->machineHandler != "konami_gv")
      continue;
    const ArcadeDatabase::MediaEntry* disc = ArcadeDatabase::FindGameMedia(game, "disc");
    if (!disc)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "EnsureGVGameDefinitionsInitialized",
                         "Konami GV database entry '{}' is missing its disc manifest.", game.id);
      continue;
    }
    s_state.games.push_back({game.id, game.title, game.hardwareProfile, disc->name, disc->sha1});
  }
}

const GVGameDefinition* FindDefinition(std::string_view set_name)
{
  for (const GVGameDefinition& definition : s_state.games)
  {
    if (EqualIgnoringCase(definition.setName, set_name))
      return &definition;
  }
  return nullptr;
}

std::string FindDiscPath(std::string_view content_path, const GVGameDefinition& definition)
{
  if (const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGame(definition.setName))
  {
    if (const ArcadeDatabase::MediaEntry* media = ArcadeDatabase::FindGameMedia(*game, "disc"))
      return ArcadeDatabase::FindMediaCHDPath(content_path, *game, *media);
  }
  return ArcadeDatabase::FindFileInGameDirectories(content_path, definition.setName, {},
                                                   MakeGVDiscFileName(definition.discName));
}

bool CheckDisc(const GVGameDefinition& definition, const std::string& path, Error* error)
{
  if (!FileSystem::FileExists(path.c_str()))
  {
    Error::SetStringFmt(error, "Konami GV CHD for '{}' was not found:\n{}", definition.setName, path);
    return false;
  }

  VERBOSE_LOG("KonamiGV.Content validating_chd canonical_set='{}' path='{}'", definition.setName, path);
  if (!CDImage::Open(path.c_str(), false, error))
    return false;
  std::array<u8, SHA1Digest::DIGEST_SIZE> sha1;
  if (!CDImage::ReadCHDHeaderSHA1(path.c_str(), &sha1, error))
    return false;
  if (!EqualIgnoringCase(SHA1Digest::DigestToString(sha1), definition.discSHA1))
  {
    Error::SetStringFmt(error, "Konami GV CHD '{}' SHA-1 mismatch.", path);
    return false;
  }
  return true;
}

} // namespace

std::string MakeGVDiscFileName(std::string_view disc_name)
{
  if (disc_name.find('.') == std::string_view::npos || disc_name.ends_with('.'))
    return std::string(disc_name) + ".chd";
  return std::string(disc_name);
}

std::span<const GVGameDefinition> GetGVGameDefinitions()
{
  return s_state.games;
}

void ResetGVGameDefinitionsForTest()
{
  s_state = {};
}

std::optional<KonamiGVContent> EnsureGVGameDefinitionsInitialized(std::string_view content_path,
                                                                  const ArcadeDatabase::GameEntry& game,
                                                                  Error* error)
{
  FillGameTable();
  const GVGameDefinition* definition = FindDefinition(game.id);
  if (!definition)
  {
    Error::SetStringFmt(error, "Konami GV game '{}' is not a recognized GV set.", game.id);
    return std::nullopt;
  }

  VERBOSE_LOG("KonamiGV.Content opening_archive canonical_set='{}' archive_anchor='{}'", definition->setName,
              content_path);
  std::vector<u8> eeprom;
  if (!ArcadeROMLoader::LoadROMByRole(content_path, game, "eeprom", eeprom, error))
    return std::nullopt;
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
  content.chd_path = FindDiscPath(content_path, *definition);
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
