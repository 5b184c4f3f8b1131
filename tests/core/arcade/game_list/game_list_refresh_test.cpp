// The folder scan and the refresh: what is listed, in which order, grouped by set.
#include "game_list_fixture.h"

#include "support/log_recorder.h"

#include <algorithm>
#include <set>
#include <utime.h>

using namespace GameListTest;

namespace {

// The files of a folder in the order the file system lists them, kept when `keep` names them.
std::vector<std::string> ListedOrder(const std::string& folder, const std::set<std::string>& keep)
{
  std::vector<FileSystem::FindResult> files;
  FileSystem::FindFiles(folder.c_str(), "*", FileSystem::FindFlags::Files | FileSystem::FindFlags::HiddenFiles, &files);
  std::vector<std::string> paths;
  for (const FileSystem::FindResult& file : files)
  {
    if (keep.contains(std::string(Path::GetFileName(file.file_name))))
      paths.push_back(file.file_name);
  }
  return paths;
}

class GameListRefreshTest : public GameListFixture
{
protected:
  // The database with G-Net disks that match no file.
  void LoadDatabase() { ASSERT_TRUE(m_db.Load(MakeDatabase(std::string(40, 'a'), std::string(40, 'b')))); }
};

} // namespace

TEST_F(GameListRefreshTest, MixedTreeIsListedOnceWithClonesHiddenAndOneGNetEntry)
{
  std::string disk_sha1, clone_disk_sha1;
  const std::string disk = WriteDisk("roms/c/sub/disk.CHD", 60, &disk_sha1);
  const std::string clone_disk = WriteDisk("roms/c/gnetclone.chd", 61, &clone_disk_sha1);
  ASSERT_TRUE(m_db.Load(MakeDatabase(disk_sha1, clone_disk_sha1)));

  const std::string a = MakeFolder("roms/a");
  const std::string b = MakeFolder("roms/b");
  for (const char* name : {"parent.zip", "clone.zip", "cloneofclone.zip", "orphan.zip", "oddparent.zip",
                           "oddclone.zip", "broken.zip", "unknown.zip", "GAME.ZIP"})
  {
    WriteZip(fmt::format("roms/a/{}", name));
  }
  WriteFile("roms/a/game.7z");
  WriteFile("roms/a/game.zip.bak");
  WriteFile("roms/a/chd");
  const std::string gnet_zip = WriteZip("roms/b/gnetgame.zip");
  // The tree's root again, recursively: every file of a, b and c is reached a second time.
  SetFolders({a, b}, {m_root.File("roms/c"), m_root.File("roms")});

  TestSupport::LogRecorder log;
  RecordingProgress progress;
  GameList::Refresh(false, false, &progress);

  // Folder a in its listing order, then the G-Net set at its archive's place but with the CHD.
  std::vector<std::string> expected =
    ListedOrder(a, {"parent.zip", "cloneofclone.zip", "orphan.zip", "oddparent.zip", "oddclone.zip", "GAME.ZIP",
                    "game.7z"});
  expected.push_back(disk);
  EXPECT_EQ(ListedPaths(), expected);

  const std::vector<GameList::Entry> entries = Entries();
  const GameList::Entry* parent = Find(entries, "parent");
  ASSERT_NE(parent, nullptr);
  FileSystem::StatData sd;
  ASSERT_TRUE(FileSystem::StatFile(parent->path.c_str(), &sd));
  EXPECT_EQ(parent->title, "Parent Game");
  EXPECT_EQ(parent->system_name, "Sony ZN-1");
  EXPECT_EQ(parent->genre, "Fighter");
  EXPECT_EQ(parent->publisher, "Maker");
  EXPECT_EQ(parent->developer, "Studio");
  EXPECT_EQ(parent->release_date, 852076800); // 1997-01-01 00:00 UTC
  EXPECT_EQ(parent->modified_time, sd.modification_time);
  EXPECT_EQ(parent->min_players, 1);
  EXPECT_EQ(parent->max_players, 2);
  // The size is the set's bytes on disk; the uncompressed size is not measured.
  EXPECT_EQ(parent->size, sd.size);
  EXPECT_EQ(parent->raw_size, 0u);
  // The G-Net entry is its disk image, counted once.
  FileSystem::StatData disk_sd;
  ASSERT_TRUE(FileSystem::StatFile(disk.c_str(), &disk_sd));
  EXPECT_EQ(Find(entries, "gnetgame")->size, disk_sd.size);
  EXPECT_EQ(Find(entries, "game")->release_date, 0);

  // The hidden G-Net clone keeps its file for the context menu; the parent names the CHD.
  EXPECT_EQ(GameList::GetGNetPathForSerial("gnetclone"), clone_disk);
  EXPECT_EQ(GameList::GetGNetPathForSerial("gnetgame"), disk);
  EXPECT_EQ(GameList::GetGNetPathForSerial("parent"), "");

  // Recursive folders record every file for the media lookups.
  EXPECT_EQ(ArcadeDatabase::LookupMediaFile("sub", "disk.chd"), disk);

  // A file of no game (a BIOS archive, a disk image) is a debug line, not one a user reads at each scan.
  EXPECT_FALSE(log.Contains("ArcadeDatabase.GameList ignored_unknown_archive archive='unknown.zip'"));
  EXPECT_TRUE(log.Contains("ArcadeDatabase.GameList ignored_not_working set='broken' archive='broken.zip'"));
  EXPECT_TRUE(log.Contains("ArcadeDatabase.GameList added_archive canonical_set='parent' title='Parent Game' "
                           "system='Sony ZN-1'"));
  EXPECT_TRUE(log.Contains("Scanning " + a));
  EXPECT_TRUE(log.Contains("Scanning " + m_root.File("roms") + " (recursively)"));
  EXPECT_TRUE(log.Contains(fmt::format("Scanning '{}/parent.zip'...", a)));
  EXPECT_EQ(log.CountContaining("game.zip.bak"), 0u);
  EXPECT_EQ(log.CountContaining("/chd'"), 0u);
  EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), fmt::format("Scanning directory '{}'...", b)),
            progress.texts.end());
  EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), "Scanning 'parent.zip'..."), progress.texts.end());
  EXPECT_TRUE(GameList::IsGameListLoaded());
}

TEST_F(GameListRefreshTest, ASetsSizeCountsTheMediaImageBesideItsArchive)
{
  // The disk's digest is not the image's, so the image is no entry of its own; it is found by name.
  ASSERT_TRUE(m_db.Load(MakeDatabase(std::string(40, 'a'), std::string(40, 'b')) +
                        "  withdisk: {title: With Disk, manufacturer: Maker, hardwareProfile: p, setFormat: "
                        "non_merged, status: working, year: 1998, system: zn1, media: [{role: "
                        "pccard:ata:0:hdd_001, type: chd_hard_disk, name: disk, sha1: " +
                        std::string(40, 'c') + "}]}\n"));
  const std::string folder = MakeFolder("roms/d");
  const std::string zip = WriteZip("roms/d/withdisk.zip");
  std::string sha1;
  const std::string image = WriteDisk("roms/d/disk.chd", 40, &sha1);
  SetFolders({folder});

  GameList::Refresh(false, false, nullptr);

  FileSystem::StatData zip_sd, image_sd;
  ASSERT_TRUE(FileSystem::StatFile(zip.c_str(), &zip_sd));
  ASSERT_TRUE(FileSystem::StatFile(image.c_str(), &image_sd));
  const std::vector<GameList::Entry> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, zip_sd.size + image_sd.size);
}

// A G-Net card set as it is shipped: the firmware archive and the set's folder with its card image, in a
// folder added without its subfolders. The set's folder is looked into; another folder is not.
TEST_F(GameListRefreshTest, ACardSetsFolderInAPlainFolderIsListed)
{
  std::string disk_sha1, clone_disk_sha1;
  const std::string disk = WriteDisk("roms/p/gnetgame/card.chd", 60, &disk_sha1);
  const std::string stray = WriteDisk("roms/p/cards/clone.chd", 61, &clone_disk_sha1);
  ASSERT_TRUE(m_db.Load(MakeDatabase(disk_sha1, clone_disk_sha1)));
  WriteZip("roms/p/firmware.zip");
  WriteZip("roms/p/lonely.zip");
  SetFolders({m_root.File("roms/p")});

  GameList::Refresh(false, false, nullptr);

  const std::vector<GameList::Entry> entries = Entries();
  ASSERT_NE(Find(entries, "gnetgame"), nullptr);
  EXPECT_EQ(Find(entries, "gnetgame")->path, disk);
  EXPECT_EQ(GameList::GetGNetPathForSerial("gnetgame"), disk);
  EXPECT_NE(Find(entries, "lonely"), nullptr);
  EXPECT_EQ(Find(entries, "gnetclone"), nullptr);
  EXPECT_EQ(entries.size(), 2u);

  // The next refresh takes the card from the cache at the same place.
  GameList::Refresh(false, false, nullptr);
  EXPECT_EQ(ListedPaths(), (std::vector<std::string>{Find(entries, "lonely")->path, disk}));
}

TEST_F(GameListRefreshTest, ExcludedPrefixesAndRepeatedGNetArchives)
{
  LoadDatabase();
  const std::string a = MakeFolder("roms/a");
  const std::string b = MakeFolder("roms/b");
  WriteZip("roms/a/parent.zip");
  WriteZip("roms/a/clone.zip");
  WriteZip("roms/a/lonely.zip");
  const std::string first_gnet = WriteZip("roms/a/gnetgame.zip");
  WriteZip("roms/b/gnetgame.7z");
  // Prefixes compare byte for byte: the upper-case one excludes nothing, and an empty entry (a blank
  // line of a hand-edited list) would be a prefix of every path, so it excludes nothing either.
  SetFolders({a, b}, {}, {a + "/par", a + "/LONELY", ""});

  GameList::Refresh(false, false, nullptr);

  // Without its parent the clone shows; two archives of one G-Net set give the first.
  EXPECT_EQ(ListedPaths(), ListedOrder(a, {"clone.zip", "lonely.zip", "gnetgame.zip"}));
  EXPECT_EQ(GameList::GetGNetPathForSerial("gnetgame"), first_gnet);
}

TEST_F(GameListRefreshTest, CancellingInTheSecondOfFiveFoldersStopsThere)
{
  LoadDatabase();
  const char* const sets[5][2] = {{"parent", "lonely"},
                                  {"game", "oddparent"},
                                  {"orphan", nullptr},
                                  {"cloneofclone", nullptr},
                                  {"oddclone", nullptr}};
  std::vector<std::string> folders;
  for (int i = 0; i < 5; i++)
  {
    folders.push_back(MakeFolder(fmt::format("roms/f{}", i + 1)));
    for (const char* set : sets[i])
    {
      if (set)
        WriteZip(fmt::format("roms/f{}/{}.zip", i + 1, set));
    }
  }
  SetFolders({folders[0], folders[1], folders[2]}, {folders[3], folders[4]});

  // The first file of folder 2 is being scanned when the user cancels.
  RecordingProgress progress;
  progress.cancel_when = [](std::string_view text) {
    return text == "Scanning 'game.zip'..." || text == "Scanning 'oddparent.zip'...";
  };
  GameList::Refresh(false, false, &progress);

  std::vector<std::string> serials;
  for (const GameList::Entry& entry : Entries())
    serials.push_back(entry.serial);
  ASSERT_EQ(serials.size(), 3u);
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.begin() + 2), (std::set<std::string>{"parent", "lonely"}));
  EXPECT_TRUE(serials[2] == "game" || serials[2] == "oddparent") << serials[2];
  for (const int skipped : {2, 3, 4})
  {
    EXPECT_EQ(std::count(progress.texts.begin(), progress.texts.end(),
                         fmt::format("Scanning directory '{}'...", folders[skipped])),
              0);
  }
}

TEST_F(GameListRefreshTest, OnlyCachedListsCurrentRecordsAndNothingAfterARebuild)
{
  LoadDatabase();
  const std::string a = MakeFolder("roms/a");
  WriteZip("roms/a/parent.zip");
  const std::string lonely = WriteZip("roms/a/lonely.zip");
  SetFolders({a});
  GameList::Refresh(false, false, nullptr);
  ASSERT_EQ(Entries().size(), 2u);

  // A file whose modification time moved on has no current record.
  const utimbuf times = {1000000000, 1000000000};
  ASSERT_EQ(utime(lonely.c_str(), &times), 0);
  TestSupport::LogRecorder log;
  GameList::Refresh(false, true, nullptr);
  EXPECT_EQ(ListedPaths(), std::vector<std::string>{a + "/parent.zip"});
  EXPECT_EQ(log.CountContaining("Scanning '"), 0u); // nothing was identified

  GameList::Refresh(true, true, nullptr);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(GameListRefreshTest, WithoutFoldersTheCacheAndPlayTimesAreStillOpened)
{
  LoadDatabase();
  GameList::Refresh(false, false, nullptr);

  EXPECT_TRUE(Entries().empty());
  FileSystem::StatData cache, played;
  ASSERT_TRUE(FileSystem::StatFile(CachePath().c_str(), &cache));
  EXPECT_EQ(cache.size, 12 + 40); // the header with the database's hash
  // The play times are only read: their file is made by the first play that is recorded.
  EXPECT_FALSE(FileSystem::StatFile(PlayedTimePath().c_str(), &played));
  EXPECT_TRUE(GameList::IsGameListLoaded());
}
