// A refresh thread against readers on the UI thread and play-time updates from the emulation thread.
#include "game_list_fixture.h"

#include <atomic>
#include <thread>

using namespace GameListTest;

namespace {

using GameListThreadTest = GameListFixture;

} // namespace

TEST_F(GameListThreadTest, RefreshesRunBesideReadersAndPlayTimeUpdates)
{
  std::string disk_sha1, clone_sha1;
  WriteDisk("roms/b/gnetgame.chd", 60, &disk_sha1);
  ASSERT_TRUE(m_db.Load(MakeDatabase(disk_sha1, std::string(40, 'b'))));
  const std::string a = MakeFolder("roms/a");
  for (const char* set : {"parent", "clone", "lonely", "orphan", "game", "oddparent", "oddclone"})
    WriteZip(fmt::format("roms/a/{}.zip", set));
  WriteZip("roms/b/gnetgame.zip");
  SetFolders({a}, {m_root.File("roms/b")});
  Log::SetLogLevel(LOGLEVEL::Warning);

  constexpr int REFRESHES = 8;
  std::atomic<bool> done{false};
  std::thread refresh([&done] {
    for (int i = 0; i < REFRESHES; i++)
      GameList::Refresh(i == 3, false, nullptr);
    done.store(true);
  });
  std::thread emulation([&done] {
    // At least one update, however soon the refreshes end: the checks below read it back.
    s64 time = 1000;
    do
    {
      GameList::AddPlayedTimeForSerial("parent", time++, 1);
      if (GameList::GetCustomTitleForPath("/nowhere").size() != 0)
        ADD_FAILURE() << "a title for an unlisted path";
    } while (!done.load());
  });

  // The UI thread reads under the lock, as the views do.
  size_t reads = 0;
  while (!done.load())
  {
    const auto lock = GameList::LockEntries();
    for (u32 i = 0; i < GameList::GetEntryCount(); i++)
    {
      const GameList::Entry* entry = GameList::GetEntryByIndex(i);
      reads += entry->serial.size() + GameList::FormatTimespan(static_cast<s64>(entry->total_played_time), false).size();
    }
    reads += GameList::GetGNetPathForSerial("gnetgame").size();
  }
  refresh.join();
  emulation.join();
  static_cast<void>(reads);

  // Both clones of listed parents hidden, the G-Net set once. An update that lands between a refresh's load of the file and
  // its scan of the set is only in the file, so the entry may lag behind it.
  const std::vector<GameList::Entry> entries = Entries();
  EXPECT_EQ(entries.size(), 6u);
  EXPECT_EQ(Find(entries, "clone"), nullptr);
  EXPECT_EQ(Find(entries, "orphan"), nullptr);
  const GameList::PlayedTimeMap map = GameList::Internal::LoadPlayedTimeMap(PlayedTimePath());
  ASSERT_TRUE(map.contains("parent"));
  EXPECT_GE(map.at("parent").total_played_time, Find(entries, "parent")->total_played_time);
  EXPECT_EQ(GameList::GetCachedPlayedTimeForSerial("parent"), Find(entries, "parent")->total_played_time);
}
