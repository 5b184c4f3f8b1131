// "playtime.dat" and the texts of play times (TZ=UTC, C locale).
#include "game_list_fixture.h"

#include "support/log_recorder.h"

using namespace GameListTest;

namespace {

std::string Line(std::string_view serial, u64 total, s64 last_played)
{
  return fmt::format("{:<32} {:<20} {:<20}\n", serial, total, last_played);
}

class GameListPlayedTimeTest : public GameListFixture
{
protected:
  // Two listed entries of one set and one of another, as a refresh would leave them.
  void SetUp() override
  {
    GameListFixture::SetUp();
    const auto lock = GameList::LockEntries();
    for (const char* serial : {"parent", "other", "parent"})
    {
      GameList::Entry entry;
      entry.serial = serial;
      // The count of entries so far goes into the path (parent-0, other-1, parent-2), so the two
      // entries of one set share a serial but not a path.
      entry.path = fmt::format("/roms/{}-{}.zip", serial, GameList::Internal::GetState().entries.size());
      GameList::Internal::GetState().entries.push_back(entry);
    }
  }

  std::string ReadPlayedTime() const
  {
    // The fallback keeps an absent file apart from an empty one, which reads as "".
    return FileSystem::ReadFileToString(PlayedTimePath().c_str(), nullptr).value_or("<missing>");
  }
  void WritePlayedTime(std::string_view text) { WriteFile("data/playtime.dat", text); }

  // The pairs are (last played, total), the reverse of the column order in the file.
  static std::vector<std::pair<s64, u64>> Figures()
  {
    std::vector<std::pair<s64, u64>> figures;
    for (const GameList::Entry& entry : Entries())
      figures.emplace_back(entry.last_played_time, entry.total_played_time);
    return figures;
  }
};

} // namespace

TEST_F(GameListPlayedTimeTest, FirstPlayAppendsAndLaterPlaysUpdateInPlace)
{
  TestSupport::LogRecorder log;
  GameList::AddPlayedTimeForSerial("parent", 1000, 60);
  EXPECT_EQ(ReadPlayedTime(), Line("parent", 60, 1000));
  EXPECT_EQ(Line("parent", 60, 1000).size(), 75u);

  GameList::AddPlayedTimeForSerial("other", 1500, 5);
  GameList::AddPlayedTimeForSerial("parent", 2000, 30);
  // The second play adds 60 + 30 and replaces the time, while the line of "other" behind it stays
  // as it was.
  EXPECT_EQ(ReadPlayedTime(), Line("parent", 90, 2000) + Line("other", 5, 1500));
  EXPECT_TRUE(log.Contains("Add 30 seconds play time to parent -> now 90"));
  EXPECT_EQ(Figures(), (std::vector<std::pair<s64, u64>>{{2000, 90}, {1500, 5}, {2000, 90}}));
  EXPECT_EQ(GameList::GetCachedPlayedTimeForSerial("parent"), 90u);
  EXPECT_EQ(GameList::GetCachedPlayedTimeForSerial("missing"), 0u);

  // An empty serial must leave the file alone; a line with a blank serial would not parse again.
  GameList::AddPlayedTimeForSerial("", 3000, 10);
  EXPECT_EQ(ReadPlayedTime(), Line("parent", 90, 2000) + Line("other", 5, 1500));
}

TEST_F(GameListPlayedTimeTest, MalformedAndDuplicateLines)
{
  std::string crlf = Line("parent", 50, 900);
  crlf.insert(crlf.size() - 1, "\r");
  // A line longer than the 256-byte buffer whose last piece would read as a valid line on its own.
  const std::string long_line = std::string(255, 'z') + Line("other", 7, 700);
  // With its terminator a 256-byte buffer holds 255 characters, exactly the z's, so the next piece
  // read is the whole "other" line. It has to be dropped as the rest of a long line.
  WritePlayedTime(crlf + long_line + Line("dup", 10, 100) + Line("dup", 20, 200));

  TestSupport::LogRecorder log;
  const GameList::PlayedTimeMap map = GameList::Internal::LoadPlayedTimeMap(PlayedTimePath());
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("dup").total_played_time, 10u);
  EXPECT_EQ(map.at("dup").last_played_time, 100);
  EXPECT_TRUE(log.Contains("Duplicate entry: 'dup'"));
  EXPECT_TRUE(log.Contains(fmt::format("Malformed line: '{}'", crlf)));

  // The set of the CRLF line gets a second, valid line; a duplicate's first line is the one updated.
  GameList::AddPlayedTimeForSerial("parent", 1000, 60);
  GameList::AddPlayedTimeForSerial("dup", 300, 1);
  // The unreadable "parent" line is no match, so a new one is appended with 60 rather than 50 +
  // 60. For "dup" the first line becomes 10 + 1 and the second keeps its 20.
  EXPECT_EQ(ReadPlayedTime(), crlf + long_line + Line("dup", 11, 300) + Line("dup", 20, 200) + Line("parent", 60, 1000));
}

TEST_F(GameListPlayedTimeTest, LinesParseOnlyInTheirColumns)
{
  struct Case
  {
    std::string line;
    bool valid;
    u64 total = 0;
    s64 last_played = 0;
  };
  std::string no_digits = Line("set", 1, 2);
  // Index 33 is the first digit of the total, so no number can start there.
  no_digits.replace(33, 1, "x");
  // The replacements at 33 and 34 keep the length at 75, so those lines are judged by their digits
  // alone. Dropping the first character instead shortens the line to 74 and shifts the columns.
  const Case cases[] = {
    {Line("set", 12, 34), true, 12, 34},
    {Line("set", 18446744073709551615ull, 34), true, 18446744073709551615ull, 34},
    {Line("", 1, 2), false},
    {no_digits, false},
    {Line("set", 1, 2).replace(33, 20, "99999999999999999999"), false}, // beyond 2^64 - 1
    {Line("set", 1, 2).replace(34, 3, "abc"), true, 1, 2},              // the digits before a letter count
    {Line("set", 1, 2).substr(1), false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.line);
    std::string serial;
    GameList::PlayedTimeEntry entry;
    ASSERT_EQ(GameList::Internal::ParsePlayedTimeLine(c.line, &serial, &entry), c.valid);
    if (!c.valid)
      continue;
    EXPECT_EQ(serial, "set");
    EXPECT_EQ(entry.total_played_time, c.total);
    EXPECT_EQ(entry.last_played_time, c.last_played);
  }
}

TEST_F(GameListPlayedTimeTest, ResetWritesZerosAndNeverAppends)
{
  GameList::ClearPlayedTimeForSerial("parent");
  // Empty text, not "<missing>": the file exists after the reset but has gained no line.
  EXPECT_EQ(ReadPlayedTime(), "");

  WritePlayedTime(Line("parent", 500, 900));
  GameList::AddPlayedTimeForSerial("other", 10, 10);
  GameList::ClearPlayedTimeForSerial("parent");
  EXPECT_EQ(ReadPlayedTime(), Line("parent", 0, 0) + Line("other", 10, 10));
  EXPECT_EQ(Figures(), (std::vector<std::pair<s64, u64>>{{0, 0}, {10, 10}, {0, 0}}));
}

TEST_F(GameListPlayedTimeTest, AnUnopenableFileStillUpdatesTheEntries)
{
  // A folder in the file's place makes opening fail for the update and for the load alike.
  MakeFolder("data/playtime.dat");
  TestSupport::LogRecorder log;
  GameList::AddPlayedTimeForSerial("parent", 1000, 60);
  EXPECT_EQ(GameList::GetCachedPlayedTimeForSerial("parent"), 60u);
  EXPECT_EQ(log.CountContaining("Failed to open 'playtime.dat' for update: "), 1u);
  EXPECT_TRUE(GameList::Internal::LoadPlayedTimeMap(PlayedTimePath()).empty());
  EXPECT_EQ(log.CountContaining("Failed to open 'playtime.dat' for load: "), 1u);
}

TEST(GameListFormatting, TimespansInTheShortAndLongForms)
{
  struct Case
  {
    s64 seconds;
    const char* short_form;
    const char* long_form;
  };
  // The short form drops the seconds from 100 hours on: 359999 seconds still show them, 360000 do
  // not. The long form gives whole hours, or whole minutes below one hour, both rounded down.
  const Case cases[] = {
    {0, "None", "0 minutes"},          {59, "59s", "0 minutes"},        {61, "1m 1s", "1 minutes"},
    {3600, "1h 0m 0s", "1 hours"},     {3599 + 3600 * 99, "99h 59m 59s", "99 hours"},
    {360000, "100h 0m", "100 hours"},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(GameList::FormatTimespan(c.seconds, false), c.short_form) << c.seconds;
    EXPECT_EQ(GameList::FormatTimespan(c.seconds, true), c.long_form) << c.seconds;
  }

  // The front end's plural translator gets the context, the source text and the count.
  Host::SetPluralTranslator([](std::string_view context, std::string_view msg, std::string_view, int count) {
    return fmt::format("{}|{}|{}", context, msg, count);
  });
  EXPECT_EQ(GameList::FormatTimespan(7200, true), "GameList|%n hours|2");
  EXPECT_EQ(GameList::FormatTimespan(120, true), "GameList|%n minutes|2");
  // The translator outlives the test, so leaving it set would change the texts that later tests
  // see.
  Host::SetPluralTranslator(nullptr);
}

TEST(GameListFormatting, TimestampsAroundAYearEnd)
{
  const s64 new_year = 1704067200; // 2024-01-01 00:00 UTC
  // Ten past midnight, so 23:58 is only twelve minutes back and still "Yesterday": calendar days
  // are compared, not spans of 24 hours.
  const s64 now = new_year + 600;
  struct Case
  {
    s64 time;
    const char* text;
  };
  // The last row is the same day and month one year earlier, which must not pass for "Today".
  const Case cases[] = {
    {0, "Never"},
    {new_year + 300, "Today"},
    {new_year - 120, "Yesterday"},            // 31 December, 23:58
    {new_year - 86400 - 60, "12/30/23"},      // 30 December: the C locale's date
    {new_year - 365 * 86400, "01/01/23"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GameList::Internal::FormatTimestamp(c.time, now), c.text) << c.time;
}
