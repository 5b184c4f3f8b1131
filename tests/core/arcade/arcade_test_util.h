// Shared helpers of the arcade tests: a database written to a temporary resources folder.
#pragma once

#include "core/arcade/arcade_database_private.h"
#include "core/arcade/arcade_input_private.h"
#include "core/emu_folders.h"

#include "common/file_system.h"

#include "support/temp_dir.h"

#include <fmt/format.h>

#include <string>

namespace ArcadeTest {

// A minimal valid document; `games` and `extra` are appended as written.
inline std::string MakeDocument(std::string_view games, std::string_view extra = {})
{
  std::string doc = "schemaVersion: 1\n"
                    "systems:\n"
                    "  gnet: {name: G-Net, manufacturer: Taito, hardwareFamily: zn, machineHandler: taito_gnet, "
                    "maxPlayers: 2, supportsNetwork: yes}\n"
                    "  other: {name: Other, manufacturer: Maker, hardwareFamily: zn, machineHandler: Taito_gnet, "
                    "maxPlayers: 2}\n";
  doc.append(extra);
  doc.append("games:\n");
  doc.append(games);
  return doc;
}

// Body of a valid game in flow style, to be completed with more keys.
inline std::string GameFields(std::string_view system = "gnet")
{
  return fmt::format("title: Title, system: {}, manufacturer: Maker, hardwareProfile: p, setFormat: non_merged, "
                     "status: working, year: 1998",
                     system);
}

// Points the resources folder at a temporary folder and loads the database text from it. The input
// layout tables, which point into the database's entries, are forgotten with them.
class DatabaseFixture
{
public:
  DatabaseFixture() : m_saved_resources(EmuFolders::Resources) { Reset(m_dir.Path()); }
  ~DatabaseFixture() { Reset(m_saved_resources); }

  void WriteDatabase(std::string_view text)
  {
    FileSystem::WriteStringToFile(m_dir.File("dedarevo.yaml").c_str(), text, nullptr);
  }

  bool Load(std::string_view text)
  {
    WriteDatabase(text);
    return ArcadeDatabase::LoadDatabase();
  }

  const TestSupport::TempDir& Dir() const { return m_dir; }

private:
  static void Reset(const std::string& resources)
  {
    ArcadeDatabase::Internal::ResetForTest();
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    EmuFolders::Resources = resources;
  }

  TestSupport::TempDir m_dir;
  std::string m_saved_resources;
};

} // namespace ArcadeTest
