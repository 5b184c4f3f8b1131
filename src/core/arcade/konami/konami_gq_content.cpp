/*
 * Prepares the boot content of a GQ game. It finds the game's row in a table filled from the
 * arcade database, loads the two sound ROMs by role, then derives the path of the disk image and
 * checks it. The steps run in order, and the first failure ends them with an empty result.
 */
#include "core/arcade/konami/konami_gq_content.h"
#include "core/arcade/konami/konami_content_common.h"
#include "core/arcade/arcade_database.h"
#include "core/arcade/arcade_rom_loader.h"

#include "common/error.h"
#include "common/log.h"

#include <vector>

LOG_CHANNEL(Konami);

namespace Konami {
namespace {

constexpr std::string_view DISK_ROLE = "harddisk";

GameTable<GQGameDefinition, &GQGameDefinition::canonicalSet> s_games;

} // namespace

std::span<const GQGameDefinition> GetGQGameDefinitions()
{
  return s_games.Rows();
}

void ResetGQGameDefinitionsForTest()
{
  s_games.Reset();
}

std::optional<KonamiGQContent> EnsureGQGameDefinitionsInitialized(std::string_view content_path,
                                                                  const ArcadeDatabase::GameEntry& game,
                                                                  Error* error)
{
  // Has to come before Find, which searches the rows this call fills; the same rows are what
  // GetGQGameDefinitions hands out.
  s_games.FillOnce("konami_gq", DISK_ROLE, "EnsureGQGameDefinitionsInitialized",
                   "Konami GQ database entry '{}' is missing its hard-disk manifest.");
  const GQGameDefinition* definition = s_games.Find("GQ", game.id, error);
  if (!definition)
    return std::nullopt;

  VERBOSE_LOG("KonamiGQ.Content opening_archive canonical_set='{}' archive_anchor='{}'", definition->canonicalSet,
              content_path);
  KonamiGQContent content;
  content.definition = definition;
  content.set_name = definition->canonicalSet;
  // The || stops at the first ROM that fails, so pcm_samples is not tried once sound_program has
  // failed, and the half-filled content is dropped with the return.
  if (!ArcadeROMLoader::LoadROMByRole(content_path, game, "sound_program", content.sound_program, error) ||
      !ArcadeROMLoader::LoadROMByRole(content_path, game, "pcm_samples", content.pcm_samples, error))
    return std::nullopt;

  content.chd_path = FindCHDPath(content_path, definition->canonicalSet, DISK_ROLE, definition->diskName);
  content.chd_sha1 = definition->diskSha1;
  VERBOSE_LOG("KonamiGQ.Content expected_chd canonical_set='{}' disk_basename='{}' candidate_path='{}'",
              definition->canonicalSet, definition->diskName, content.chd_path);
  // The hash is checked only for a path that passed the existence check.
  if (!CheckCHDExists("GQ", definition->canonicalSet, content.chd_path, error) ||
      !CheckCHDSHA1("GQ", content.chd_path, definition->diskSha1, error))
    return std::nullopt;

  VERBOSE_LOG("KonamiGQ.Content preflight_complete canonical_set='{}' chd_sha1='{}'", definition->canonicalSet,
              definition->diskSha1);
  return content;
}

} // namespace Konami
