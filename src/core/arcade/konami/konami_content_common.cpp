/*
 * Ties the arcade database to the CHD files of the Konami games. FindBoardGames picks the rows
 * that GameTable keeps, FindCHDPath turns a set into a path, and the two checks then test that
 * path for existence and for its SHA-1. The checks report through the caller's Error and leave the
 * file untouched.
 */
#include "core/arcade/konami/konami_content_common.h"
#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/sha1_digest.h"

#include <strings.h>

LOG_CHANNEL(Konami);

namespace Konami {

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
  // The sizes are compared first, so the bounded compare reads neither view past its end; views
  // need no terminating zero.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<GameMedia> FindBoardGames(std::string_view machine_handler, std::string_view role, const char* function,
                                      const char* missing_message)
{
  std::vector<GameMedia> games;
  if (!ArcadeDatabase::LoadDatabase())
    return games;
  for (const ArcadeDatabase::GameEntry& game : ArcadeDatabase::GetAllGames())
  {
    const ArcadeDatabase::SystemEntry* system = ArcadeDatabase::GetSystem(game.system);
    if (!system || system->machineHandler != machine_handler)
      continue;
    const ArcadeDatabase::MediaEntry* media = ArcadeDatabase::FindGameMedia(game, role);
    if (!media)
    {
      // The message is a run-time format string, so it needs a placeholder that accepts the set
      // name. The game is skipped and the scan goes on.
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, fmt::runtime(missing_message), game.id);
      continue;
    }
    games.push_back({&game, media});
  }
  return games;
}

std::string MakeCHDFileName(std::string_view media_name)
{
  // A trailing dot counts as no extension even after an earlier dot: "disc" gives "disc.chd",
  // "disc.img" stays, "a.b." gives "a.b..chd".
  if (media_name.find('.') == std::string_view::npos || media_name.ends_with('.'))
    return std::string(media_name) + ".chd";
  return std::string(media_name);
}

std::string FindCHDPath(std::string_view content_path, std::string_view set_name, std::string_view role,
                        std::string_view media_name)
{
  // Once the database has both game and media, its answer is final: media_name is not tried as a
  // fallback.
  if (const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGame(set_name))
  {
    if (const ArcadeDatabase::MediaEntry* media = ArcadeDatabase::FindGameMedia(*game, role))
      return ArcadeDatabase::FindMediaCHDPath(content_path, *game, *media);
  }
  return ArcadeDatabase::FindFileInGameDirectories(content_path, set_name, {}, MakeCHDFileName(media_name));
}

bool CheckCHDExists(std::string_view board, std::string_view set_name, const std::string& path, Error* error)
{
  if (FileSystem::FileExists(path.c_str()))
    return true;
  Error::SetStringFmt(error, "Konami {} CHD for '{}' was not found:\n{}", board, set_name, path);
  return false;
}

bool CheckCHDSHA1(std::string_view board, const std::string& path, std::string_view expected, Error* error)
{
  std::array<u8, SHA1Digest::DIGEST_SIZE> sha1;
  if (!CDImage::ReadCHDHeaderSHA1(path.c_str(), &sha1, error))
    return false;
  if (EqualIgnoringCase(SHA1Digest::DigestToString(sha1), expected))
    return true;
  Error::SetStringFmt(error, "Konami {} CHD '{}' SHA-1 mismatch.", board, path);
  return false;
}

} // namespace Konami
