// The arcade database's YAML reader and per-entry parse on arbitrary text.
#include "core/arcade/arcade_database_private.h"

#include "common/log.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Log::SetLogLevel(LOGLEVEL::None);
  YamlTree tree;
  YamlTree::ParseError error;
  if (!tree.Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error))
    return 0;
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
  return 0;
}
