// Cue sheets: the binary files of a disc image and the tracks, indices, flags and pregaps in them.
#pragma once

#include "core/cdrom/cd_image.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Error;

namespace CueParser {

using Position = CDImage::Position;

// Each value is its own bit, so HandleFlagCommand can OR several into Track::flags.
enum TrackFlag : u8
{
  PreEmphasis = 1,
  CopyPermitted = 2,
  FourChannelAudio = 4,
  SerialCopyManagement = 8,
};

struct TrackIndex
{
  u32 number;
  Position position;
};

struct Track
{
  u32 number;
  u8 flags;
  std::string file;
  std::vector<TrackIndex> indices;
  CDImage::TrackMode mode;
  // Copy of index 1, set by CompleteLastTrack.
  Position start;
  // Stays empty when no track with the next number shares this track's file, as for the last
  // track.
  std::optional<Position> length;
  // Position given by a PREGAP line; cleared when the track also has an index 0.
  std::optional<Position> generated_pregap;

  const Position* GetIndex(u32 number) const;
};

bool TokenMatches(std::string_view token, std::string_view keyword);
std::optional<Position> ParseMSF(std::string_view token);

class File
{
public:
  bool Parse(std::FILE* fp, Error* error);
  const Track* GetTrack(u32 number) const;
  const std::vector<Track>& GetTracks() const { return m_tracks; }

private:
  bool ParseLine(const char* line, u32 line_number, Error* error);
  bool HandleFileCommand(const char* line, u32 line_number, Error* error);
  bool HandleTrackCommand(const char* line, u32 line_number, Error* error);
  bool HandleIndexCommand(const char* line, u32 line_number, Error* error);
  bool HandlePregapCommand(const char* line, u32 line_number, Error* error);
  bool HandleFlagCommand(const char* line, u32 line_number, Error* error);
  bool CompleteLastTrack(u32 line_number, Error* error);
  bool SetTrackLengths(u32 line_number, Error* error);
  // The hidden this argument counts as number 1, so the format string is 4 and its arguments start
  // at 5.
  bool SetError(u32 line_number, Error* error, const char* format, ...) __attribute__((format(printf, 4, 5)));

  std::vector<Track> m_tracks;
  std::optional<std::string> m_current_file;
  // The track being read; it enters m_tracks only once CompleteLastTrack has accepted it.
  std::optional<Track> m_current_track;
};

} // namespace CueParser
