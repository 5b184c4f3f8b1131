// "gamelist.cache": its bytes, its rebuilds and a second instance holding it.
#include "game_list_fixture.h"

#include "core/arcade/arcade_database.h"

#include "support/file_lock_holder.h"
#include "support/file_size_limit.h"
#include "support/log_recorder.h"

#include <fmt/format.h>

#include <utime.h>

using namespace GameListTest;

namespace {

// Little-endian encodings of the cache's fields.
void Put32(std::string& out, u32 value)
{
  for (int i = 0; i < 4; i++)
    out += static_cast<char>(value >> (8 * i));
}
void Put64(std::string& out, u64 value)
{
  for (int i = 0; i < 8; i++)
    out += static_cast<char>(value >> (8 * i));
}
void PutString(std::string& out, std::string_view text)
{
  Put32(out, static_cast<u32>(text.size()));
  out += text;
}

std::string Header(u32 magic, u32 version, std::string_view hash)
{
  std::string out;
  Put32(out, magic);
  Put32(out, version);
  PutString(out, hash);
  return out;
}

// `size`: what the scan measured, 0 in records written before it measured.
std::string Record(std::string_view path, std::string_view title, s64 modified_time, s64 size = 0)
{
  std::string out;
  for (const std::string_view text : {path, std::string_view("parent"), title, std::string_view("Sony ZN-1"),
                                      std::string_view("Fighter"), std::string_view("Maker"),
                                      std::string_view("Studio")})
  {
    PutString(out, text);
  }
  Put64(out, static_cast<u64>(size));
  Put64(out, 0); // raw size
  Put64(out, static_cast<u64>(modified_time));
  Put64(out, 852076800); // 1997-01-01
  out += '\1';
  out += '\2';
  return out;
}

std::string ReadFile(const std::string& path)
{
  return FileSystem::ReadFileToString(path.c_str(), nullptr).value_or("");
}

class GameListCacheTest : public GameListFixture
{
protected:
  void SetUp() override
  {
    GameListFixture::SetUp();
    ASSERT_TRUE(m_db.Load(MakeDatabase(std::string(40, 'a'), std::string(40, 'b'))));
    m_folder = MakeFolder("roms");
    m_parent = WriteZip("roms/parent.zip");
    FileSystem::StatData sd;
    ASSERT_TRUE(FileSystem::StatFile(m_parent.c_str(), &sd));
    m_mtime = sd.modification_time;
    m_size = sd.size;
    SetFolders({m_folder});
  }

  std::string Golden() const
  {
    return Header(0x45434C48, 42, ArcadeDatabase::GetContentHash()) +
           Record(m_parent, "Parent Game", m_mtime, m_size);
  }

  std::string m_folder;
  std::string m_parent;
  s64 m_mtime = 0;
  s64 m_size = 0;
};

} // namespace

TEST_F(GameListCacheTest, HeaderAndRecordBytesHoldTheDatabaseTitle)
{
  const std::string ini = fmt::format("[{}]\nTitle = My Own Title\n", m_parent);
  WriteFile("data/custom_properties.ini", ini);

  GameList::Refresh(false, false, nullptr);

  ASSERT_EQ(ArcadeDatabase::GetContentHash().size(), 40u);
  EXPECT_EQ(ReadFile(CachePath()), Golden());
  EXPECT_EQ(ReadFile(CachePath()).substr(0, 4), "HLCE");
  const std::vector<GameList::Entry> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, "My Own Title");
  EXPECT_TRUE(entries[0].has_custom_title);
  // The set's size is its archive's bytes (it has no media).
  EXPECT_GT(m_size, 0);
  EXPECT_EQ(entries[0].size, m_size);
}

TEST_F(GameListCacheTest, DamagedCachesAreRebuiltWithTheirMessage)
{
  const std::string hash = ArcadeDatabase::GetContentHash();
  const std::string header = Header(0x45434C48, 42, hash);
  const std::string record = Record(m_parent, "Parent Game", m_mtime);
  std::string length_past_end = header + record;
  length_past_end.replace(header.size(), 4, "\xFF\xFF\x00\x00", 4);
  struct Case
  {
    const char* name;
    std::string bytes;
    const char* message; // null: only the rebuild's own line
    LOGLEVEL level;
  };
  const Case cases[] = {
    {"empty", "", nullptr, LOGLEVEL::Warning},
    {"version 41", Header(0x45434C48, 41, hash) + record, "Game list cache is corrupted", LOGLEVEL::Warning},
    {"swapped magic", Header(0x484C4345, 42, hash) + record, "Game list cache is corrupted", LOGLEVEL::Warning},
    {"short header", header.substr(0, 6), "Game list cache is corrupted", LOGLEVEL::Warning},
    {"hash cut short", header.substr(0, 30), "Game list cache header is corrupted", LOGLEVEL::Warning},
    {"record cut short", header + record.substr(0, record.size() - 1), "Game list cache entry is corrupted",
     LOGLEVEL::Warning},
    {"length past the end", length_past_end, "Game list cache entry is corrupted", LOGLEVEL::Warning},
    {"changed database", Header(0x45434C48, 42, std::string(40, 'F')) + record,
     "Arcade database changed; rebuilding game list cache.", LOGLEVEL::Info},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    GameList::Internal::ResetForTest();
    WriteFile("cache/gamelist.cache", c.bytes);

    TestSupport::LogRecorder log;
    GameList::Refresh(false, false, nullptr);

    EXPECT_EQ(ReadFile(CachePath()), Golden());
    // The file was identified again.
    EXPECT_TRUE(log.Contains(fmt::format("Scanning '{}'...", m_parent)));
    bool rebuilt = false, reported = !c.message;
    for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
    {
      if (entry.channel != "GameList")
        continue;
      rebuilt |= entry.message == "Initializing game list cache." && entry.level == LOGLEVEL::Warning &&
                 entry.function == "LoadOrInitializeCache";
      reported |= c.message && entry.message == c.message && entry.level == c.level;
    }
    EXPECT_TRUE(rebuilt);
    EXPECT_TRUE(reported);
  }
}

TEST_F(GameListCacheTest, LaterRecordOfAPathWinsAndRecordsOfDeletedFilesStay)
{
  const std::string gone = m_folder + "/lonely.zip";
  const std::string cache = Header(0x45434C48, 42, ArcadeDatabase::GetContentHash()) +
                            Record(m_parent, "First", m_mtime) + Record(gone, "Gone", m_mtime) +
                            Record(m_parent, "Second", m_mtime);
  WriteFile("cache/gamelist.cache", cache);

  TestSupport::LogRecorder log;
  GameList::Refresh(false, false, nullptr);

  const std::vector<GameList::Entry> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, "Second");
  // A record written before sizes were measured gets the size, the file stays as it is.
  EXPECT_EQ(entries[0].size, m_size);
  EXPECT_EQ(log.CountContaining("Scanning '"), 0u);
  EXPECT_EQ(log.CountContaining("Initializing game list cache."), 0u);
  EXPECT_EQ(ReadFile(CachePath()), cache);

  // A newer copy of the file is identified again and appended; a full rescan writes a fresh file.
  const utimbuf times = {m_mtime + 10, m_mtime + 10};
  ASSERT_EQ(utime(m_parent.c_str(), &times), 0);
  GameList::Refresh(false, false, nullptr);
  EXPECT_EQ(ReadFile(CachePath()), cache + Record(m_parent, "Parent Game", m_mtime + 10, m_size));
  GameList::Refresh(true, false, nullptr);
  EXPECT_EQ(ReadFile(CachePath()), Header(0x45434C48, 42, ArcadeDatabase::GetContentHash()) +
                                      Record(m_parent, "Parent Game", m_mtime + 10, m_size));
}

TEST_F(GameListCacheTest, ACacheWrittenWithoutADatabaseHasAnEmptyHash)
{
  ArcadeDatabase::Internal::ResetForTest();
  ASSERT_FALSE(m_db.Load("schemaVersion: 1\nsystems: [\n"));
  GameList::Refresh(false, false, nullptr);
  EXPECT_EQ(ReadFile(CachePath()), Header(0x45434C48, 42, ""));

  TestSupport::LogRecorder log;
  GameList::Refresh(false, false, nullptr);
  EXPECT_EQ(log.CountContaining("Initializing game list cache."), 0u);
  EXPECT_TRUE(Entries().empty());
}

// A header that cannot be written (the disk is full) leaves the refresh without a cache file.
TEST_F(GameListCacheTest, AHeaderThatCannotBeWrittenLeavesTheRefreshWithoutACache)
{
  TestSupport::LogRecorder log;
  {
    const TestSupport::ScopedFileSizeLimit limit(8);
    GameList::Refresh(false, false, nullptr);
  }
  EXPECT_EQ(log.CountContaining("Failed to write game list cache header: fflush() failed: "), 1u);
  EXPECT_EQ(log.CountContaining("Failed to write entry"), 0u);
  EXPECT_EQ(Entries().size(), 1u);
  EXPECT_LE(ReadFile(CachePath()).size(), 8u);

  // The next refresh rebuilds it.
  GameList::Refresh(false, false, nullptr);
  EXPECT_EQ(ReadFile(CachePath()), Golden());
}

// A second instance holds the cache and the played times: the refresh waits the bounded time, then
// runs without either, and the list is still built.
TEST_F(GameListCacheTest, FilesHeldByAnotherProcessAreGivenUpAfterTheBoundedWait)
{
  GameList::Refresh(false, false, nullptr);
  GameList::Internal::ResetForTest();

  TestSupport::LogRecorder log;
  {
    const TestSupport::FileLockHolder other({CachePath(), PlayedTimePath()});
    ASSERT_TRUE(other.IsHolding());
    GameList::Refresh(false, false, nullptr);
  }

  const std::string in_use = fmt::format("'{}' is in use by another process (waited ", CachePath());
  bool cache_error = false, played_error = false;
  for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
  {
    cache_error |= entry.level == LOGLEVEL::Error && entry.function == "Refresh" &&
                   entry.message.starts_with("Failed to open game list cache: " + in_use);
    played_error |= entry.level == LOGLEVEL::Error && entry.function == "LoadPlayedTimeMap" &&
                    entry.message.starts_with("Failed to open 'playtime.dat' for load: ");
  }
  EXPECT_TRUE(cache_error);
  EXPECT_TRUE(played_error);
  // Without the cache the file was identified again, and the held cache is as the first refresh left it.
  EXPECT_TRUE(log.Contains(fmt::format("Scanning '{}'...", m_parent)));
  EXPECT_EQ(Entries().size(), 1u);
  EXPECT_EQ(ReadFile(CachePath()), Golden());
}

namespace {

// A configured folder that is not there (an unplugged disk) is named in the log and by
// GetMissingFolders; the folders that are there are listed as before.
TEST_F(GameListCacheTest, AMissingFolderIsNamedAndTheOthersAreListed)
{
  const std::string gone = m_root.File("unplugged/roms");
  SetFolders({gone, m_folder});
  TestSupport::LogRecorder log;
  GameList::Refresh(false, false, nullptr);
  EXPECT_EQ(log.CountContaining(fmt::format("Game folder '{}' is missing: nothing is listed from it.", gone)), 1u);
  EXPECT_EQ(ListedPaths(), std::vector<std::string>{m_parent});
  EXPECT_EQ(GameList::GetMissingFolders(), std::vector<std::string>{gone});
}

} // namespace
