// Lays one loaded ROM, or one segment of it, into a board's ROM region: groups
// of bytes, each followed by unwritten bytes, optionally reversed within the
// group (a group of 2 swaps the bytes of a 16-bit word).
#pragma once

#include "core/arcade_database.h"

#include "common/types.h"

#include <string_view>
#include <vector>

class Error;

namespace ArcadeROMLayout
{

struct SegmentTarget
{
  std::string_view board; // starts the messages, e.g. "System 12"
  const std::vector<u8>& data;
  const ArcadeDatabase::ROMEntry& rom;
  std::vector<u8>& region;
  Error* error;
};

// Copies `length` bytes from `source_offset` of the data to `destination` of
// the region; false (with the error) when the source is too short, the group
// size is zero or a group misses the region.
bool CopySegment(const SegmentTarget& target, u32 source_offset, u32 length, u32 destination, u32 group_size, u32 skip,
                 bool reverse);

} // namespace ArcadeROMLayout
