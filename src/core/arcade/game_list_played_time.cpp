// "playtime.dat": one fixed-width line per set, rewritten in place, and the texts of play times.
#include "core/arcade/game_list_private.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <limits>
#include <sys/types.h>

// Keeps each set's total and last played time in a text file and copies them onto the list
// entries. A play session goes through AddPlayedTimeForSerial, which has
// Internal::UpdatePlayedTimeFile rewrite or append one line and then puts the returned values on
// the entries under the entry lock. A load goes the other way: Internal::LoadPlayedTimeMap parses
// the file into a map, from which ApplyPlayedTime fills single entries. Both directions share
// LineReader and the line parser, so they agree on which lines count. The last functions turn
// times into display text.
LOG_CHANNEL(GameList);

namespace GameList {
namespace {

constexpr size_t SERIAL_WIDTH = 32;
// Twenty columns hold the largest u64, 18446744073709551615, so a total cannot push the next
// column out of place.
constexpr size_t NUMBER_WIDTH = 20;
// Set name, space, total, space, last played time, line feed.
constexpr size_t LINE_LENGTH = SERIAL_WIDTH + 1 + NUMBER_WIDTH + 1 + NUMBER_WIDTH + 1;
// The columns work out to 33 for the total and 54 for the last played time, in a line of 75 bytes
// with its line feed.
constexpr size_t TOTAL_COLUMN = SERIAL_WIDTH + 1;
constexpr size_t LAST_PLAYED_COLUMN = TOTAL_COLUMN + NUMBER_WIDTH + 1;
constexpr size_t LINE_BUFFER_SIZE = 256;

// The widths are minimums and cut nothing off: the result has LINE_LENGTH bytes only while the
// name fits its 32 columns. Rewriting in place depends on that, since a longer line would run into
// the next one.
std::string FormatLine(std::string_view serial, u64 total, s64 last_played)
{
  return fmt::format("{:<{}} {:<{}} {:<{}}\n", serial, SERIAL_WIDTH, total, NUMBER_WIDTH, last_played, NUMBER_WIDTH);
}

std::string_view Trim(std::string_view text)
{
  // The cast to unsigned char is required, because std::isspace is undefined for negative values
  // and char may be signed.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Decimal digits from the start of the text, up to the first other character.
bool ParseLeadingUnsigned(std::string_view text, u64* value)
{
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())))
    return false;
  u64 result = 0;
  for (const char ch : text)
  {
    if (!std::isdigit(static_cast<unsigned char>(ch)))
      break;
    const u64 digit = static_cast<u64>(ch - '0');
    // Tests for overflow before multiplying, as the product itself would wrap unnoticed. With
    // 1844674407370955161 read so far, a next digit of 5 still fits and a 6 is refused.
    if (result > (std::numeric_limits<u64>::max() - digit) / 10)
      return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

// Reads the file in pieces of at most 255 bytes; the later pieces of a longer line are never taken
// for a line of their own.
class LineReader
{
public:
  explicit LineReader(std::FILE* fp) : m_fp(fp) {}

  // False at the end of the file. `starts_line` is false for a piece that continues a longer line.
  bool Next(std::string_view* piece, bool* starts_line)
  {
    // fgets keeps the line feed, which is how the next call knows whether a new line begins. The
    // view handed out points into m_buffer and is overwritten by the next call.
    if (!std::fgets(m_buffer, sizeof(m_buffer), m_fp))
      return false;
    *piece = std::string_view(m_buffer);
    *starts_line = m_at_line_start;
    // A piece can be empty if the file holds a zero byte, so back() must not be called before this
    // test.
    m_at_line_start = !piece->empty() && piece->back() == '\n';
    return true;
  }

private:
  std::FILE* m_fp;
  char m_buffer[LINE_BUFFER_SIZE];
  bool m_at_line_start = true;
};

bool ParsePiece(std::string_view piece, bool starts_line, std::string* serial, PlayedTimeEntry* entry)
{
  if (!starts_line)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ParsePlayedTimeLine", "Malformed line: '{}'", piece);
    return false;
  }
  return Internal::ParsePlayedTimeLine(piece, serial, entry);
}

bool WriteAt(std::FILE* fp, s64 position, int whence, std::string_view text)
{
  // The seek is also what allows a write after fgets on the same stream; C requires a
  // repositioning between reading and writing. A negative position is a failed ftello. The flush
  // makes a write error show up here and not at the close, where the result is ignored.
  return position >= 0 && fseeko(fp, position, whence) == 0 &&
         std::fwrite(text.data(), 1, text.size(), fp) == text.size() && std::fflush(fp) == 0;
}

std::string GetPlayedTimePath()
{
  return Internal::GetDataFilePath(Internal::PLAYED_TIME_FILE_NAME);
}

void SetPlayedTimeOfEntries(std::string_view serial, const PlayedTimeEntry& played)
{
  // Goes through the whole list without stopping at a match, since several entries may carry the
  // same set name.
  const auto lock = LockEntries();
  for (Entry& entry : Internal::GetState().entries)
  {
    if (entry.serial == serial)
    {
      entry.last_played_time = played.last_played_time;
      entry.total_played_time = played.total_played_time;
    }
  }
}

} // namespace

bool Internal::ParsePlayedTimeLine(std::string_view line, std::string* serial, PlayedTimeEntry* entry)
{
  u64 total = 0, last_played = 0;
  // A line of the wrong length gets an empty name, and the test below then stops before its substr
  // calls. On a short line those would start past the end and throw.
  const std::string_view name = (line.size() == LINE_LENGTH) ? Trim(line.substr(0, SERIAL_WIDTH)) : std::string_view();
  if (name.empty() || !ParseLeadingUnsigned(Trim(line.substr(TOTAL_COLUMN, NUMBER_WIDTH)), &total) ||
      !ParseLeadingUnsigned(Trim(line.substr(LAST_PLAYED_COLUMN, NUMBER_WIDTH)), &last_played))
  {
    WARNING_LOG("Malformed line: '{}'", line);
    return false;
  }
  *serial = name;
  // The outputs are written only once all three columns have parsed, so a malformed line leaves
  // the caller's values alone.
  entry->total_played_time = total;
  entry->last_played_time = static_cast<s64>(last_played);
  return true;
}

PlayedTimeMap Internal::LoadPlayedTimeMap(const std::string& path)
{
  // Opened for reading only: a read-only data folder still shows its play times. No file yet is no
  // play time yet.
  Error error;
  Internal::ManagedFile fp(FileSystem::OpenExistingSharedCFile(path.c_str(), 0, &error));
  if (!fp)
  {
    // Only a file that exists but cannot be opened is worth an error; a missing one is the normal
    // state before the first play.
    if (FileSystem::EntryExists(path.c_str()))
      ERROR_LOG("Failed to open '{}' for load: {}", Path::GetFileName(path), error.GetDescription());
    return {};
  }

  PlayedTimeMap map;
  LineReader reader(fp.get());
  std::string_view piece;
  bool starts_line;
  while (reader.Next(&piece, &starts_line))
  {
    std::string serial;
    PlayedTimeEntry entry;
    if (!ParsePiece(piece, starts_line, &serial, &entry))
      continue;
    // The first line of a set wins, matching UpdatePlayedTimeFile, which rewrites the first line
    // it finds. Otherwise a load could show an old total from a later duplicate.
    if (map.contains(serial))
    {
      WARNING_LOG("Duplicate entry: '{}'", serial);
      continue;
    }
    map.emplace(std::move(serial), entry);
  }
  return map;
}

PlayedTimeEntry Internal::UpdatePlayedTimeFile(const std::string& path, std::string_view serial, s64 last_time,
                                               u64 add_seconds)
{
  const PlayedTimeEntry unchanged{last_time, add_seconds};
  Error error;
  Internal::ManagedFile fp(FileSystem::OpenExistingOrCreateCFile(path.c_str(), 0, &error));
  if (!fp)
  {
    ERROR_LOG("Failed to open '{}' for update: {}", Path::GetFileName(path), error.GetDescription());
    return unchanged;
  }

  LineReader reader(fp.get());
  for (;;)
  {
    // Taken before the read, so that it is the offset of the line's first byte, where the
    // replacement has to go.
    const s64 position = ftello(fp.get());
    std::string_view piece;
    bool starts_line;
    if (!reader.Next(&piece, &starts_line))
      break;
    std::string line_serial;
    PlayedTimeEntry line_entry;
    if (!ParsePiece(piece, starts_line, &line_serial, &line_entry) || line_serial != serial)
      continue;

    // A last_time of 0 means reset and drops the stored total. Otherwise time is added: a line
    // with 3600 seconds and 120 more becomes 3720.
    const PlayedTimeEntry updated{last_time, (last_time != 0) ? line_entry.total_played_time + add_seconds : 0};
    if (!WriteAt(fp.get(), position, SEEK_SET, FormatLine(serial, updated.total_played_time, updated.last_played_time)))
      ERROR_LOG("Failed to update '{}'.", path);
    return updated;
  }

  // A reset of a set that was never played writes nothing.
  if (last_time == 0)
    return PlayedTimeEntry{0, add_seconds};
  if (!WriteAt(fp.get(), 0, SEEK_END, FormatLine(serial, add_seconds, last_time)))
    ERROR_LOG("Failed to write '{}'.", path);
  return unchanged;
}

void AddPlayedTimeForSerial(std::string_view serial, s64 last_time, u64 seconds)
{
  if (serial.empty())
    return;
  // The file is updated first, because the total for the entries comes from its line; the entry
  // lock is taken only afterwards, inside SetPlayedTimeOfEntries.
  const PlayedTimeEntry played = Internal::UpdatePlayedTimeFile(GetPlayedTimePath(), serial, last_time, seconds);
  VERBOSE_LOG("Add {} seconds play time to {} -> now {}", static_cast<u32>(seconds), serial,
              static_cast<u32>(played.total_played_time));
  SetPlayedTimeOfEntries(serial, played);
}

void ClearPlayedTimeForSerial(std::string_view serial)
{
  if (serial.empty())
    return;
  Internal::UpdatePlayedTimeFile(GetPlayedTimePath(), serial, 0, 0);
  SetPlayedTimeOfEntries(serial, PlayedTimeEntry{});
}

u64 GetCachedPlayedTimeForSerial(std::string_view serial)
{
  if (serial.empty())
    return 0;
  const auto lock = LockEntries();
  for (const Entry& entry : Internal::GetState().entries)
  {
    // The first match will do, as SetPlayedTimeOfEntries gives every entry of a set the same
    // values.
    if (entry.serial == serial)
      return entry.total_played_time;
  }
  return 0;
}

void ApplyPlayedTime(Entry* entry, const PlayedTimeMap& played_time_map)
{
  // A set without a line in the file keeps whatever its entry already holds.
  const auto it = played_time_map.find(entry->serial);
  if (it == played_time_map.end())
    return;
  entry->last_played_time = it->second.last_played_time;
  entry->total_played_time = it->second.total_played_time;
}

std::string Internal::FormatTimestamp(s64 timestamp, s64 now)
{
  if (timestamp == 0)
    return Host::TranslateToString("GameList", "Never");

  const std::time_t now_time = static_cast<std::time_t>(now);
  const std::time_t then_time = static_cast<std::time_t>(timestamp);
  std::tm today, then;
  // The reentrant localtime_r fills separate structures; plain localtime may reuse one static
  // result for both days.
  if (!localtime_r(&now_time, &today) || !localtime_r(&then_time, &then))
    return {};
  if (then.tm_year == today.tm_year && then.tm_yday == today.tm_yday)
    return Host::TranslateToString("GameList", "Today");

  // The day before today, across a month or year end.
  std::tm yesterday = today;
  // On the 1st this gives day 0, which mktime normalizes to the last day of the month before, and
  // it sets tm_year and tm_yday to match. The -1 in tm_isdst lets it work out daylight saving for
  // that day itself.
  yesterday.tm_mday--;
  yesterday.tm_isdst = -1;
  if (std::mktime(&yesterday) != static_cast<std::time_t>(-1) && then.tm_year == yesterday.tm_year &&
      then.tm_yday == yesterday.tm_yday)
  {
    return Host::TranslateToString("GameList", "Yesterday");
  }

  char buffer[128];
  // strftime returns 0 if the date does not fit, which gives an empty string.
  const size_t length = std::strftime(buffer, sizeof(buffer), "%x", &then);
  return std::string(buffer, length);
}

std::string FormatTimestamp(s64 timestamp)
{
  return Internal::FormatTimestamp(timestamp, static_cast<s64>(std::time(nullptr)));
}

std::string FormatTimespan(s64 seconds, bool long_format)
{
  // 3725 seconds split into 1 hour, 2 minutes and 5 seconds, shown as "1h 2m 5s". From 100 hours,
  // or 360000 seconds, the seconds are dropped.
  const s64 hours = seconds / 3600;
  const s64 minutes = (seconds % 3600) / 60;
  const s64 secs = seconds % 60;
  if (long_format)
  {
    // The long form names one unit and cuts off the rest: 5400 seconds count as 1 hour, 59 seconds
    // as 0 minutes.
    return (hours != 0) ? Host::TranslatePluralToString("GameList", "%n hours", "", static_cast<int>(hours)) :
                          Host::TranslatePluralToString("GameList", "%n minutes", "", static_cast<int>(minutes));
  }
  if (hours >= 100)
    return Internal::TranslateFormat("{}h {}m", hours, minutes);
  if (hours >= 1)
    return Internal::TranslateFormat("{}h {}m {}s", hours, minutes, secs);
  if (hours == 0 && minutes != 0)
    return Internal::TranslateFormat("{}m {}s", minutes, secs);
  if (hours == 0 && secs != 0)
    return Internal::TranslateFormat("{}s", secs);
  // Reached for zero, and for negative times of an hour or more, whose hour count fails every test
  // above.
  return Host::TranslateToString("GameList", "None");
}

} // namespace GameList
