// Awards and leaderboard entries the service has not acknowledged, kept in a small file of the data
// folder: a program that ends (or is ended) before the reply sends them again at its next start.
#include "core/achievements/achievements_private.h"
#include "core/emu_folders.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <algorithm>
#include <charconv>
#include <utility>

// Turns the client's unacknowledged submissions into tab-separated text and back.
// LoadPendingSubmissions registers SavePendingSubmissions as the client's change handler, then
// reads the file and hands the parsed submissions to the client. From then on the client's own
// list is the source: a reported change rewrites the file from the whole list, or deletes it when
// nothing is left to store. Formatting and parsing apply the same name and hash tests, so a line
// that is written can also be read back.
LOG_CHANNEL(Achievements);

namespace Achievements {
namespace {

constexpr std::string_view AWARD = "award";
constexpr std::string_view ENTRY = "entry";
constexpr size_t FIELD_COUNT = 5;
constexpr size_t HASH_LENGTH = 32;

// Fields are separated by tabs, so a user name holds no tab, line break or other control character.
bool IsStorableName(std::string_view name)
{
  // The cast to unsigned char matters for UTF-8 names: where char is signed, bytes from 0x80 up
  // would be negative, count as below 0x20 and get the name refused.
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

bool IsHash(std::string_view hash)
{
  // Lower-case hex digits alone pass; a hash in upper case is refused.
  return hash.size() == HASH_LENGTH && std::all_of(hash.begin(), hash.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

template<typename T>
bool ParseNumber(std::string_view text, T* value)
{
  // The whole text must be one number that fits T: "12x", " 12", "+12" and an overflowing value
  // fail. A partial match such as "12x" has already stored 12 in `value`, so callers must not use
  // it after false.
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// One line: kind, user, id, the award's mode (0 or 1) or the entry's score, game hash.
bool ParseLine(std::string_view line, RCClient::PendingSubmission* submission)
{
  std::string_view fields[FIELD_COUNT];
  size_t count = 0;
  for (;;)
  {
    const size_t tab = line.find('\t');
    // Tested before the store below, so a sixth field ends the parse instead of being written past
    // the array.
    if (count == FIELD_COUNT)
      return false;
    // For the last field `tab` is npos, and substr then takes the rest of the line. Two adjacent
    // tabs give an empty field, which counts too.
    fields[count++] = line.substr(0, tab);
    if (tab == std::string_view::npos)
      break;
    line.remove_prefix(tab + 1);
  }
  if (count != FIELD_COUNT || !IsStorableName(fields[1]) || !IsHash(fields[4]) ||
      !ParseNumber(fields[2], &submission->id))
  {
    return false;
  }

  submission->username = fields[1];
  submission->game_hash = fields[4];
  if (fields[0] == AWARD)
  {
    // Stays unset until ParseNumber succeeds; the || below keeps it from being read before that.
    u32 hardcore;
    if (!ParseNumber(fields[3], &hardcore) || hardcore > 1)
      return false;
    submission->kind = RCClient::PendingSubmission::Kind::Award;
    submission->score = 0;
    submission->hardcore = hardcore != 0;
    return true;
  }
  if (fields[0] == ENTRY)
  {
    // An entry's line has no mode field, because its fourth field is the score, so the mode is
    // fixed to hardcore here.
    submission->kind = RCClient::PendingSubmission::Kind::LeaderboardEntry;
    submission->hardcore = true;
    return ParseNumber(fields[3], &submission->score);
  }
  return false;
}

} // namespace

std::string GetPendingSubmissionsPath()
{
  return EmuFolders::DataRoot.empty() ? std::string() :
                                        Path::Combine(EmuFolders::DataRoot, PENDING_SUBMISSIONS_FILE_NAME);
}

std::string FormatPendingSubmissions(const std::vector<RCClient::PendingSubmission>& submissions)
{
  std::string text;
  for (const RCClient::PendingSubmission& s : submissions)
  {
    // A tab or line break in a name would shift the fields or split the line on reading, so the
    // submission is dropped from the file while the others are still written.
    if (!IsStorableName(s.username) || !IsHash(s.game_hash))
    {
      WARNING_LOG("Not keeping submission {} of '{}' across runs: its user name or game hash cannot be stored.",
                  s.id, s.username);
      continue;
    }
    const bool award = s.kind == RCClient::PendingSubmission::Kind::Award;
    // A hardcore award with id 12 gives "award", the user, 12, 1 and the hash; an entry has its
    // score in place of the 1.
    fmt::format_to(std::back_inserter(text), "{}\t{}\t{}\t{}\t{}\n", award ? AWARD : ENTRY, s.username, s.id,
                   award ? static_cast<s32>(s.hardcore) : s.score, s.game_hash);
  }
  return text;
}

bool ParsePendingSubmissions(std::string_view text, std::vector<RCClient::PendingSubmission>* submissions,
                             Error* error)
{
  bool result = true;
  u32 line_number = 0;
  while (!text.empty())
  {
    const size_t eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    text = (eol == std::string_view::npos) ? std::string_view() : text.substr(eol + 1);
    // Empty lines are counted before they are skipped, so the reported number matches the line in
    // a text editor.
    line_number++;
    if (line.empty())
      continue;

    RCClient::PendingSubmission submission = {};
    if (ParseLine(line, &submission))
    {
      submissions->push_back(std::move(submission));
    }
    else if (result)
    {
      Error::SetStringView(error, fmt::format("Line {} is damaged.", line_number));
      result = false;
    }
  }
  return result;
}

void LoadPendingSubmissions(RCClient::Client* client)
{
  const std::string path = GetPendingSubmissionsPath();
  if (path.empty())
  {
    // Static, so the warning appears once per run however often a client is set up.
    static bool s_told = false;
    if (!std::exchange(s_told, true))
      WARNING_LOG("No data folder: achievement submissions are not kept across runs.");
    return;
  }
  // Registered before the file is looked for: without a file yet, the first new submission must
  // still create one.
  RCClient::SetSubmissionsChangedHandler(client, &SavePendingSubmissions);
  if (!FileSystem::FileExists(path.c_str()))
    return;

  Error error;
  const std::optional<std::string> text = FileSystem::ReadFileToString(path.c_str(), &error);
  if (!text.has_value())
  {
    ERROR_LOG("Failed to read pending achievement submissions from '{}': {}", path, error.GetDescription());
    return;
  }
  std::vector<RCClient::PendingSubmission> submissions;
  // Damage is no reason to stop: the readable lines before and after it are in `submissions` and
  // are restored below.
  if (!ParsePendingSubmissions(*text, &submissions, &error))
    WARNING_LOG("Skipping damaged lines of '{}': {}", path, error.GetDescription());
  if (submissions.empty())
    return;
  INFO_LOG("{} achievement submissions of an earlier session are sent again.", submissions.size());
  RCClient::RestorePendingSubmissions(client, std::move(submissions));
}

void SavePendingSubmissions(RCClient::Client* client)
{
  const std::string path = GetPendingSubmissionsPath();
  const std::string text = FormatPendingSubmissions(RCClient::GetPendingSubmissions(client));
  Error error;
  // Also reached when submissions remain but none of them can be stored.
  if (text.empty())
  {
    if (FileSystem::FileExists(path.c_str()) && !FileSystem::DeleteFile(path.c_str(), &error))
      ERROR_LOG("Failed to delete '{}': {}", path, error.GetDescription());
    return;
  }
  if (!FileSystem::WriteAtomicFile(path, text.data(), text.size(), &error))
    ERROR_LOG("Failed to save pending achievement submissions to '{}': {}", path, error.GetDescription());
}

} // namespace Achievements
