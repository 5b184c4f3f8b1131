// The game list tests' world: data, cache, covers and icon folders in a temporary tree, a database
// written by the test and a base settings layer naming the game folders.
#pragma once

#include "core/arcade/arcade_test_util.h"
#include "core/arcade/archive_writer.h"
#include "core/arcade/drive_test_util.h"

#include "core/arcade/game_list_private.h"
#include "core/emu_folders.h"
#include "core/host.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"
#include "common/progress_callback.h"
#include "common/string_util.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace GameListTest {

// Three systems (a bootable ZN-1, G-Net and a board without a handler) and the games the tests list.
inline std::string MakeDatabase(const std::string& gnet_disk_sha1, const std::string& gnet_clone_disk_sha1)
{
  // One game of the database. `fields` is raw YAML pasted at the end of the game's line, so it can
  // carry keys that only some games have. The defaults make a short row a working 1998 game.
  struct Game
  {
    std::string_view id;
    std::string fields;
    std::string_view status = "working";
    u16 year = 1998;
    std::string_view title = {}; // "{id} Title" when empty
  };
  // Starts with a comma because it is appended to a row's other fields. The doubled braces are
  // format escapes for single ones.
  const auto disk = [](const std::string& sha1) {
    return fmt::format(", media: [{{role: pccard:ata:0:hdd_001, type: chd_hard_disk, name: disk, sha1: {}}}]", sha1);
  };
  // The rows cover the shapes a list must cope with: a parent chain two steps deep (cloneofclone,
  // clone, parent), a game without a known year, one that does not work, and a pair on a board
  // whose handler does not exist.
  const Game games[] = {
    {"parent", "system: zn1, developer: Studio, genre: Fighter, minPlayers: 1, maxPlayers: 2", "working", 1997,
     "Parent Game"},
    {"clone", "system: zn1, parent: parent"},
    {"cloneofclone", "system: zn1, parent: clone"},
    {"lonely", "system: zn1"},
    {"orphan", "system: zn1, parent: lonely"},
    {"game", "system: zn1", "working", 0},
    {"broken", "system: zn1", "not_working"},
    {"oddparent", "system: odd"},
    {"oddclone", "system: odd, parent: oddparent"},
    {"gnetgame", "system: gnet" + disk(gnet_disk_sha1)},
    {"gnetclone", "system: gnet, parent: gnetgame" + disk(gnet_clone_disk_sha1)},
  };
  // The text ends with "games:", so the lines added by the loop become its children; their
  // two-space indent has to stay.
  std::string doc = "schemaVersion: 1\nsystems:\n"
                    "  zn1: {name: Sony ZN-1, manufacturer: Sony, hardwareFamily: zn, machineHandler: "
                    "video_system_zn1, maxPlayers: 2}\n"
                    "  gnet: {name: Taito G-Net, manufacturer: Taito, hardwareFamily: zn, machineHandler: taito_gnet, "
                    "maxPlayers: 2, supportsNetwork: yes}\n"
                    "  odd: {name: Odd Board, manufacturer: Maker, hardwareFamily: zn, machineHandler: no_such_board, "
                    "maxPlayers: 2}\n"
                    "games:\n";
  for (const Game& game : games)
  {
    // "clone" becomes "clone: {title: clone Title, manufacturer: Maker, hardwareProfile: p,
    // setFormat: non_merged, status: working, year: 1998, system: zn1, parent: parent}".
    doc += fmt::format("  {}: {{title: {}, manufacturer: Maker, hardwareProfile: p, setFormat: non_merged, "
                       "status: {}, year: {}, {}}}\n",
                       game.id, game.title.empty() ? fmt::format("{} Title", game.id) : std::string(game.title),
                       game.status, game.year, game.fields);
  }
  return doc;
}

// A progress callback that keeps every status text and can cancel when a text arrives.
class RecordingProgress : public ProgressCallback
{
public:
  void SetStatusText(std::string_view text) override
  {
    // The text is stored before `cancel_when` is asked, so the one that triggers the cancel is in
    // `texts` too. A later false does not take a cancel back.
    ProgressCallback::SetStatusText(text);
    texts.emplace_back(text);
    if (cancel_when && cancel_when(text))
      m_cancelled = true;
  }
  // Errors are only recorded; the base class does not see them.
  void DisplayError(std::string_view message) override { errors.emplace_back(message); }
  void Cancel() { m_cancelled = true; }

  std::vector<std::string> texts;
  std::vector<std::string> errors;
  // May stay empty, in which case no text cancels.
  std::function<bool(std::string_view text)> cancel_when;
};

// Folders, settings layer, game list and log level are global to the process. `SetUp` saves or
// resets them and `TearDown` puts them back, so a derived class that overrides either must call
// this one.
class GameListFixture : public testing::Test
{
protected:
  void SetUp() override
  {
    // `TearDown` restores by index, so the order here (data, cache, covers, icons) must match it.
    m_saved_folders = {EmuFolders::DataRoot, EmuFolders::Cache, EmuFolders::Covers, EmuFolders::GameIcons};
    EmuFolders::DataRoot = MakeFolder("data");
    EmuFolders::Cache = MakeFolder("cache");
    EmuFolders::Covers = MakeFolder("covers");
    EmuFolders::GameIcons = MakeFolder("icons");
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    // Clears what an earlier test left in the list, once the folders point into this test's tree.
    GameList::Internal::ResetForTest();
    m_level = Log::GetLogLevel();
    // Fixed so that expectations on log lines do not depend on the level the run started with.
    Log::SetLogLevel(LOGLEVEL::Dev);
  }

  void TearDown() override
  {
    Log::SetLogLevel(m_level);
    GameList::Internal::ResetForTest();
    // The layer points at a member of this fixture and must be taken out before the fixture is
    // destroyed.
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::DataRoot = m_saved_folders[0];
    EmuFolders::Cache = m_saved_folders[1];
    EmuFolders::Covers = m_saved_folders[2];
    EmuFolders::GameIcons = m_saved_folders[3];
  }

  // A folder of the tree (created with its parents).
  std::string MakeFolder(const std::string& relative)
  {
    const std::string path = m_root.File(relative);
    FileSystem::CreateDirectory(path.c_str(), true, nullptr);
    return path;
  }

  // A file of the tree with these bytes; its folder is created.
  std::string WriteFile(const std::string& relative, std::string_view bytes = "x")
  {
    const std::string path = m_root.File(relative);
    FileSystem::CreateDirectory(std::string(Path::GetDirectory(path)).c_str(), true, nullptr);
    // A fatal assertion cannot be used in a function that returns a value, so a failed write is
    // reported and the path is returned anyway.
    EXPECT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), bytes.data(), bytes.size(), nullptr)) << path;
    return path;
  }

  // Each zip holds the same 64-byte file, so only the file name tells one set from another.
  std::string WriteZip(const std::string& relative)
  {
    const std::string path = m_root.File(relative);
    FileSystem::CreateDirectory(std::string(Path::GetDirectory(path)).c_str(), true, nullptr);
    EXPECT_TRUE(ArcadeTest::WriteZip(path, {{"prog.bin", ArcadeTest::Bytes(64, 1)}})) << path;
    return path;
  }

  // A hard-disk CHD of the G-Net disk role; its SHA-1 (lower-case hex) goes into the database.
  std::string WriteDisk(const std::string& relative, u32 blocks, std::string* sha1)
  {
    // The hash is known only once the image is built. Tests therefore write the disk first and
    // then pass `*sha1` to `MakeDatabase`; `sha1` must not be null. A different `blocks` value
    // gives a different disk.
    DriveTest::DiskSpec spec;
    spec.blocks = blocks;
    const TestSupport::ChdImage image = DriveTest::MakeDisk(spec);
    *sha1 = StringUtil::EncodeHex(image.sha1.data(), static_cast<s32>(image.sha1.size()));
    return WriteFile(relative, std::string_view(reinterpret_cast<const char*>(image.file.data()), image.file.size()));
  }

  // Writes all three lists each time, so an argument left out empties that list:
  // `SetFolders({folder})` also ends an earlier exclusion.
  void SetFolders(const std::vector<std::string>& paths, const std::vector<std::string>& recursive = {},
                  const std::vector<std::string>& excluded = {})
  {
    const auto lock = Host::GetSettingsLock();
    m_settings.SetStringList("GameList", "Paths", paths);
    m_settings.SetStringList("GameList", "RecursivePaths", recursive);
    m_settings.SetStringList("GameList", "ExcludedPaths", excluded);
  }

  static std::vector<GameList::Entry> Entries()
  {
    // Returns a copy made under the lock; it does not follow later refreshes.
    const auto lock = GameList::LockEntries();
    return GameList::Internal::GetState().entries;
  }

  static std::vector<std::string> ListedPaths()
  {
    std::vector<std::string> paths;
    for (const GameList::Entry& entry : Entries())
      paths.push_back(entry.path);
    return paths;
  }

  // The result points into `entries`, so keep the vector in a variable: with `Entries()` passed
  // directly, the pointer dangles after the statement. The first match wins, and null means the
  // serial is not listed.
  static const GameList::Entry* Find(const std::vector<GameList::Entry>& entries, std::string_view serial)
  {
    for (const GameList::Entry& entry : entries)
    {
      if (entry.serial == serial)
        return &entry;
    }
    return nullptr;
  }

  // Built from the current folders, so it names the test's own file only between `SetUp` and
  // `TearDown`.
  std::string CachePath() const { return Path::Combine(EmuFolders::Cache, "gamelist.cache"); }
  std::string PlayedTimePath() const { return Path::Combine(EmuFolders::DataRoot, "playtime.dat"); }

  TestSupport::TempDir m_root;
  ArcadeTest::DatabaseFixture m_db;
  MemorySettingsInterface m_settings;

private:
  std::vector<std::string> m_saved_folders;
  LOGLEVEL m_level = LOGLEVEL::Info;
};

} // namespace GameListTest
