/*
 * Turns cue sheet text into a list of tracks, one line at a time. Parse feeds each line to
 * ParseLine, which picks a handler by the first word; the handlers keep their state in
 * m_current_file and m_current_track. A track stays pending there until the next TRACK line or the
 * end of input, when CompleteLastTrack checks it and moves it to m_tracks. Lengths come last,
 * since a track's end is known only from the track after it. The first error ends the parse, with
 * SetError's false passed up to the caller.
 */
#include "core/cdrom/cue_parser.h"

#include "common/error.h"
#include "common/log.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <strings.h>

LOG_CHANNEL(CueParser);

namespace CueParser {

namespace {

constexpr u32 LINE_BUFFER_SIZE = 1024;
constexpr u32 MAX_TRACK_NUMBER = 99;
constexpr u32 MAX_INDEX_NUMBER = 99;

// Walks the tokens of one line.
class Tokenizer
{
public:
  explicit Tokenizer(const char* line) : m_pos(line) {}

  // An empty view means the token is missing.
  std::string_view Next()
  {
    while (*m_pos != '\0' && std::isspace(static_cast<unsigned char>(*m_pos)))
      m_pos++;
    if (*m_pos == '\0')
      return {};

    // A quoted token may hold spaces, as in FILE "My Disc.bin" BINARY, and the quotes are not part
    // of it. An empty pair of quotes gives an empty view, which callers treat as missing.
    if (*m_pos == '"')
    {
      const char* start = ++m_pos;
      while (*m_pos != '\0' && *m_pos != '"')
        m_pos++;
      // Without a closing quote the scan has reached the end of the line, so this token and those
      // after it come back empty.
      if (*m_pos != '"')
        return {};
      const std::string_view token(start, static_cast<size_t>(m_pos - start));
      m_pos++;
      return token;
    }

    const char* start = m_pos;
    while (*m_pos != '\0' && !std::isspace(static_cast<unsigned char>(*m_pos)))
      m_pos++;
    return std::string_view(start, static_cast<size_t>(m_pos - start));
  }

private:
  const char* m_pos;
};

// Reads an optional minus sign and the leading digits and ignores what follows them, so "07" gives
// 7 and "12x" gives 12. No digits, or a result outside s32, gives nullopt.
std::optional<s32> ParseNumber(std::string_view token)
{
  size_t pos = 0;
  const bool negative = (!token.empty() && token[0] == '-');
  if (negative)
    pos++;
  s64 value = 0;
  const size_t digits_start = pos;
  while (pos < token.size() && token[pos] >= '0' && token[pos] <= '9')
  {
    value = value * 10 + (token[pos] - '0');
    // Testing after each digit keeps long input from overflowing the s64. The bound is one above
    // INT_MAX so that -2147483648 gets through; the check after the loop refuses the positive
    // value.
    if (value > static_cast<s64>(INT_MAX) + 1)
      return std::nullopt;
    pos++;
  }
  if (pos == digits_start)
    return std::nullopt;
  value = negative ? -value : value;
  if (value > INT_MAX || value < INT_MIN)
    return std::nullopt;
  return static_cast<s32>(value);
}

std::optional<CDImage::TrackMode> ParseTrackMode(std::string_view token)
{
  static constexpr std::pair<const char*, CDImage::TrackMode> modes[] = {
    {"AUDIO", CDImage::TrackMode::Audio},           {"MODE1/2048", CDImage::TrackMode::Mode1},
    {"MODE1/2352", CDImage::TrackMode::Mode1Raw},   {"MODE2/2336", CDImage::TrackMode::Mode2},
    {"MODE2/2048", CDImage::TrackMode::Mode2Form1}, {"MODE2/2324", CDImage::TrackMode::Mode2Form2},
    {"MODE2/2332", CDImage::TrackMode::Mode2FormMix}, {"MODE2/2352", CDImage::TrackMode::Mode2Raw},
  };
  for (const auto& [name, mode] : modes)
  {
    if (TokenMatches(token, name))
      return mode;
  }
  return std::nullopt;
}

} // namespace

// The size test stops a prefix such as "IND" from matching "INDEX", and keeps strncasecmp inside
// both views, which need not be null-terminated.
bool TokenMatches(std::string_view token, std::string_view keyword)
{
  return token.size() == keyword.size() && strncasecmp(token.data(), keyword.data(), token.size()) == 0;
}

// Reads three colon-separated numbers into minute, second and frame: "04:31:20" gives 4, 31 and
// 20. Both colons and at least one digit in each part are required; text after the third number is
// not looked at.
std::optional<Position> ParseMSF(std::string_view token)
{
  static constexpr u32 limits[3] = {INT_MAX, 60, 75};
  u32 values[3] = {};
  size_t pos = 0;
  for (u32 part = 0; part < 3; part++)
  {
    while (pos < token.size() && static_cast<s8>(token[pos]) <= '/')
      pos++;
    if (pos == token.size() || token[pos] < '0' || token[pos] > '9')
      return std::nullopt;

    u64 value = 0;
    while (pos < token.size() && token[pos] >= '0' && token[pos] <= '9')
    {
      value = value * 10 + static_cast<u32>(token[pos] - '0');
      if (value > limits[part])
        return std::nullopt;
      pos++;
    }
    values[part] = static_cast<u32>(value);

    if (part < 2)
    {
      while (pos < token.size() && std::isspace(static_cast<unsigned char>(token[pos])))
        pos++;
      if (pos == token.size() || token[pos] != ':')
        return std::nullopt;
      pos++;
    }
  }

  return Position{static_cast<u8>(values[0]), static_cast<u8>(values[1]), static_cast<u8>(values[2])};
}

// The pointer leads into indices, so adding an index can invalidate it. An absent number gives
// nullptr, which HandleIndexCommand relies on to detect duplicates.
const Position* Track::GetIndex(u32 index_number) const
{
  for (const TrackIndex& index : indices)
  {
    if (index.number == index_number)
      return &index.position;
  }
  return nullptr;
}

const Track* File::GetTrack(u32 number) const
{
  for (const Track& track : m_tracks)
  {
    if (track.number == number)
      return &track;
  }
  return nullptr;
}

// Returns false in every case, so a handler can report and fail in one return statement. Messages
// longer than 511 characters are cut by vsnprintf.
bool File::SetError(u32 line_number, Error* error, const char* format, ...)
{
  char message[512];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);

  ERROR_LOG("Cue parse error at line {}: {}", line_number, message);
  Error::SetStringFmt(error, "Cue parse error at line {}: {}", line_number, message);
  return false;
}

bool File::Parse(std::FILE* fp, Error* error)
{
  char line[LINE_BUFFER_SIZE];
  u32 line_number = 1;
  while (std::fgets(line, sizeof(line), fp))
  {
    if (!ParseLine(line, line_number, error))
      return false;
    line_number++;
  }

  // The last track has no TRACK line after it to complete it, so that happens here. It must come
  // before SetTrackLengths, which looks only at m_tracks.
  return CompleteLastTrack(line_number, error) && SetTrackLengths(line_number, error);
}

bool File::ParseLine(const char* line, u32 line_number, Error* error)
{
  static constexpr const char* ignored_commands[] = {
    "CATALOG", "CDTEXTFILE", "ISRC",  "TRACK_ISRC", "TITLE",     "PERFORMER", "SONGWRITER", "COMPOSER",
    "ARRANGER", "MESSAGE",   "DISC_ID", "GENRE",    "TOC_INFO1", "TOC_INFO2", "UPC_EAN",    "SIZE_INFO"};

  // The handlers get the whole line, not this tokenizer, so each one skips the command word again
  // with its first Next call.
  Tokenizer tokens(line);
  const std::string_view command = tokens.Next();
  if (command.empty() || TokenMatches(command, "REM"))
    return true;
  if (TokenMatches(command, "FILE"))
    return HandleFileCommand(line, line_number, error);
  if (TokenMatches(command, "TRACK"))
    return HandleTrackCommand(line, line_number, error);
  if (TokenMatches(command, "INDEX"))
    return HandleIndexCommand(line, line_number, error);
  if (TokenMatches(command, "PREGAP"))
    return HandlePregapCommand(line, line_number, error);
  if (TokenMatches(command, "FLAGS"))
    return HandleFlagCommand(line, line_number, error);
  if (TokenMatches(command, "POSTGAP"))
  {
    WARNING_LOG("Ignoring '{}' command", command);
    return true;
  }
  for (const char* ignored : ignored_commands)
  {
    if (TokenMatches(command, ignored))
      return true;
  }

  return SetError(line_number, error, "Invalid command '%.*s'", static_cast<int>(command.size()), command.data());
}

bool File::HandleFileCommand(const char* line, u32 line_number, Error* error)
{
  Tokenizer tokens(line);
  tokens.Next();
  const std::string_view filename = tokens.Next();
  const std::string_view mode = tokens.Next();
  if (filename.empty())
    return SetError(line_number, error, "Missing filename");
  if (!TokenMatches(mode, "BINARY"))
    return SetError(line_number, error, "Only BINARY modes are supported");

  // Tracks copy this name when they are declared, so a new FILE line affects later TRACK lines
  // only.
  m_current_file = std::string(filename);
  return true;
}

bool File::HandleTrackCommand(const char* line, u32 line_number, Error* error)
{
  // Must run before m_current_track is overwritten below, or the pending track would be lost
  // unchecked.
  if (!CompleteLastTrack(line_number, error))
    return false;

  Tokenizer tokens(line);
  tokens.Next();
  const std::string_view number_token = tokens.Next();
  const std::string_view mode_token = tokens.Next();

  if (!m_current_file.has_value())
    return SetError(line_number, error, "Starting a track declaration without a file set");
  if (number_token.empty())
    return SetError(line_number, error, "Missing track number");

  const std::optional<s32> number = ParseNumber(number_token);
  if (!number.has_value() || *number < 1 || *number > static_cast<s32>(MAX_TRACK_NUMBER))
    return SetError(line_number, error, "Invalid track number %d", number.value_or(0));

  const std::optional<CDImage::TrackMode> mode = ParseTrackMode(mode_token);
  if (!mode.has_value())
  {
    return SetError(line_number, error, "Invalid mode: '%.*s'", static_cast<int>(mode_token.size()),
                    mode_token.data());
  }

  // Initialised by position, so the order must match the fields of Track. CompleteLastTrack fills
  // in start later, and SetTrackLengths the length.
  m_current_track = Track{static_cast<u32>(*number), 0, *m_current_file, {}, *mode, {}, std::nullopt, std::nullopt};
  return true;
}

bool File::HandleIndexCommand(const char* line, u32 line_number, Error* error)
{
  if (!m_current_track.has_value())
    return SetError(line_number, error, "Setting index without track");

  Tokenizer tokens(line);
  tokens.Next();
  const std::string_view number_token = tokens.Next();
  const std::string_view position_token = tokens.Next();
  if (number_token.empty())
    return SetError(line_number, error, "Missing index number");

  const std::optional<s32> number = ParseNumber(number_token);
  if (!number.has_value() || *number < 0 || *number > static_cast<s32>(MAX_INDEX_NUMBER))
    return SetError(line_number, error, "Invalid index number %d", number.value_or(-1));
  if (m_current_track->GetIndex(static_cast<u32>(*number)))
    return SetError(line_number, error, "Duplicate index %d", *number);
  if (position_token.empty())
    return SetError(line_number, error, "Missing index location");

  const std::optional<Position> position = ParseMSF(position_token);
  if (!position.has_value())
  {
    return SetError(line_number, error, "Invalid index location '%.*s'", static_cast<int>(position_token.size()),
                    position_token.data());
  }

  m_current_track->indices.push_back(TrackIndex{static_cast<u32>(*number), *position});
  return true;
}

bool File::HandlePregapCommand(const char* line, u32 line_number, Error* error)
{
  if (!m_current_track.has_value())
    return SetError(line_number, error, "Setting pregap without track");
  if (m_current_track->generated_pregap.has_value())
    return SetError(line_number, error, "Pregap already specified for track %u", m_current_track->number);

  Tokenizer tokens(line);
  tokens.Next();
  const std::string_view position_token = tokens.Next();
  if (position_token.empty())
    return SetError(line_number, error, "Missing pregap location");

  const std::optional<Position> position = ParseMSF(position_token);
  if (!position.has_value())
  {
    return SetError(line_number, error, "Invalid pregap location '%.*s'", static_cast<int>(position_token.size()),
                    position_token.data());
  }

  m_current_track->generated_pregap = *position;
  return true;
}

bool File::HandleFlagCommand(const char* line, u32 line_number, Error* error)
{
  if (!m_current_track.has_value())
    return SetError(line_number, error, "Flags command outside of track");

  static constexpr std::pair<const char*, TrackFlag> flags[] = {
    {"PRE", PreEmphasis}, {"DCP", CopyPermitted}, {"4CH", FourChannelAudio}, {"SCMS", SerialCopyManagement}};

  Tokenizer tokens(line);
  tokens.Next();
  // Flags add up: "FLAGS DCP PRE" gives 2 | 1 = 3. An unknown word only causes a warning, and the
  // rest of the line still counts.
  for (std::string_view token = tokens.Next(); !token.empty(); token = tokens.Next())
  {
    bool known = false;
    for (const auto& [name, flag] : flags)
    {
      if (TokenMatches(token, name))
      {
        m_current_track->flags |= flag;
        known = true;
        break;
      }
    }
    if (!known)
      WARNING_LOG("Unknown track flag '{}'", token);
  }
  return true;
}

bool File::CompleteLastTrack(u32 line_number, Error* error)
{
  if (!m_current_track.has_value())
    return true;

  Track& track = *m_current_track;
  const Position* index1 = track.GetIndex(1);
  if (!index1)
    return SetError(line_number, error, "Track %u is missing index 1", track.number);

  // Compares each index with the one numbered just below it, whatever order the lines came in.
  // Equal positions pass, and a gap in the numbers is not checked.
  for (const TrackIndex& index : track.indices)
  {
    if (index.number == 0)
      continue;
    const Position* previous = track.GetIndex(index.number - 1);
    if (previous && previous->ToLBA() > index.position.ToLBA())
    {
      return SetError(line_number, error, "Index %u is after index %u in track %u", index.number - 1, index.number,
                      track.number);
    }
  }

  // Index 0 already marks a pregap held in the file, so it takes precedence over a PREGAP line.
  if (track.GetIndex(0) && track.generated_pregap.has_value())
  {
    WARNING_LOG("Zero pregap and index 0 specified in track {}, ignoring zero pregap", track.number);
    track.generated_pregap.reset();
  }

  // The start is index 1, so a pregap in the file lies before it. The copy is made before the move
  // because index1 points into the track.
  track.start = *index1;
  m_tracks.push_back(std::move(track));
  // A moved-from optional still holds a value, so without the reset the emptied track would be
  // completed again.
  m_current_track.reset();
  return true;
}

// Sets the length of the track before each one, found by number and not by place in the list. It
// needs m_tracks to be complete, since adding a track could invalidate the pointers used here.
bool File::SetTrackLengths(u32 line_number, Error* error)
{
  for (const Track& track : m_tracks)
  {
    if (track.number <= 1)
      continue;

    Track* previous = const_cast<Track*>(GetTrack(track.number - 1));
    // Positions count from the start of their own file, so they can be compared only within one.
    if (!previous || previous->file != track.file)
      continue;

    if (previous->start.ToLBA() > track.start.ToLBA())
    {
      return SetError(line_number, error, "Track %u start greater than track %u start", previous->number,
                      track.number);
    }

    const Position* index0 = track.GetIndex(0);
    // The previous track ends at this one's index 0, or at index 1 without it, which
    // CompleteLastTrack guarantees to exist. With a start at LBA 1000 and the next index 0 at
    // 5850, the length is 4850 sectors.
    const u32 end = (index0 ? *index0 : *track.GetIndex(1)).ToLBA();
    // An index 0 before the previous track's start would give that track a negative length.
    if (end < previous->start.ToLBA())
    {
      return SetError(line_number, error, "Index 0 of track %u is before the start of track %u", track.number,
                      previous->number);
    }
    previous->length = Position::FromLBA(end - previous->start.ToLBA());
  }

  return true;
}

} // namespace CueParser
