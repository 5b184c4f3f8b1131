// The arcade database is not part of this build yet: no file names an arcade game.
#include "core/arcade_database.h"

#include "common/path.h"

#include <string>
#include <strings.h>

namespace ArcadeDatabase {
bool IsArchivePath(std::string_view path)
{
  const std::string_view extension = Path::GetExtension(path);
  return strcasecmp(std::string(extension).c_str(), "zip") == 0 ||
         strcasecmp(std::string(extension).c_str(), "7z") == 0;
}
const GameEntry* GetGameForPath(std::string_view)
{
  return nullptr;
}
const GameEntry* GetGameForArchivePath(std::string_view)
{
  return nullptr;
}
const GameEntry* GetGameForCHDPath(std::string_view)
{
  return nullptr;
}
} // namespace ArcadeDatabase
