// Reads the length-prefixed records of the game-list cache file.
#pragma once

#include "common/types.h"

#include <cstdio>
#include <string>

struct BinaryFileReader
{
  std::FILE* fp = nullptr;
  u64 size = 0; // bytes in the file
  bool good = true;
};

// A u32 little-endian length and that many bytes. A failed read clears `good`, and every read
// after that fails at once; a length past the end of the file is a failed read.
bool ReadCacheString(BinaryFileReader& reader, std::string& value);
