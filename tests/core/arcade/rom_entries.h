// Database ROM entries and segments as the content loader tests write them.
#pragma once

#include "core/arcade_database.h"

#include <string>

namespace ArcadeTest
{

inline ArcadeDatabase::ROMEntry MakeROM(std::string region, std::string name, u32 size, u32 offset = 0)
{
  ArcadeDatabase::ROMEntry rom;
  rom.region = std::move(region);
  rom.name = std::move(name);
  rom.size = size;
  rom.offset = offset;
  return rom;
}

inline ArcadeDatabase::ROMSegment MakeSegment(u32 source, u32 length, u32 offset, u32 group = 1, u32 skip = 0,
                                              bool reverse = false, std::string operation = "load")
{
  return ArcadeDatabase::ROMSegment{std::move(operation), offset, length, source, group, skip, reverse};
}

} // namespace ArcadeTest
