// The arcade database's YAML reader on arbitrary text: each top-level entry through the per-entry
// parse, then the whole text as the database file through the load (schema, tables, duplicate ids
// and validation). A database that loads must find each of its games and systems again by id and
// by its archive.
#include "core/arcade/arcade_database_private.h"

#include "core/emu_folders.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include "support/temp_dir.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

void ParseEntries(std::string_view text)
{
  YamlTree tree;
  YamlTree::ParseError error;
  if (!tree.Parse(text, &error))
    return;
  const YamlNode root = tree.GetRoot();
  for (size_t i = 0; i < root.GetNumChildren(); i++)
  {
    const YamlNode entry = root.GetChild(i);
    ArcadeDatabase::SystemEntry system;
    ArcadeDatabase::Internal::ParseSystem(root.GetChildKey(i), entry, system);
    ArcadeDatabase::ControlLayout layout;
    ArcadeDatabase::Internal::ParseControlLayout(root.GetChildKey(i), entry, layout);
    ArcadeDatabase::GameEntry game;
    ArcadeDatabase::Internal::ParseGame(root.GetChildKey(i), entry, game);
  }
}

void LoadDocument(std::string_view text)
{
  static const auto folder = std::make_unique<TestSupport::TempDir>();
  EmuFolders::Resources = folder->Path();
  if (!FileSystem::WriteStringToFile(folder->File("dedarevo.yaml").c_str(), text, nullptr))
    std::abort();
  ArcadeDatabase::Internal::ResetForTest();
  if (!ArcadeDatabase::LoadDatabase())
    return;
  for (const ArcadeDatabase::GameEntry& game : ArcadeDatabase::GetAllGames())
  {
    if (ArcadeDatabase::GetGame(game.id) != &game || ArcadeDatabase::GetGameForSetName(game.id) != &game ||
        !ArcadeDatabase::GetSystem(game.system) ||
        (ArcadeDatabase::IsArchivePath(game.archive) && ArcadeDatabase::GetGameForArchivePath(game.archive) != &game))
    {
      std::abort();
    }
    for (const ArcadeDatabase::MediaEntry& media : game.media)
      ArcadeDatabase::GetMediaFileName(media);
  }
  for (const ArcadeDatabase::SystemEntry& system : ArcadeDatabase::GetAllSystems())
  {
    if (ArcadeDatabase::GetSystem(system.id) != &system || ArcadeDatabase::GetSystemForId(system.id) != &system)
      std::abort();
  }
  std::vector<ArcadeDatabase::GameName> names;
  if (!ArcadeDatabase::ListGames(&names) || names.size() != ArcadeDatabase::GetGameCount())
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  ArcadeDatabase::InstallCoreLookups();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseEntries(text);
  LoadDocument(text);
  return 0;
}
