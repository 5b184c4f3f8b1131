// Fixtures for the disc image tests: sectors whose bytes name where they came from.
#pragma once

#include "common/types.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace CDTest {

// Bytes 0-3 hold the tag (little-endian), the rest a pattern derived from it.
inline void FillTagged(u8* out, u32 tag, u32 size)
{
  for (u32 i = 0; i < size; i++)
    out[i] = static_cast<u8>((tag * 7u + i * 13u) >> 1);
  // This runs after the pattern because it overwrites its first bytes. The test against size lets
  // buffers shorter than four bytes take a partial tag.
  for (u32 i = 0; i < 4 && i < size; i++)
    out[i] = static_cast<u8>(tag >> (8 * i));
}

// Needs at least four readable bytes. The casts come before the shifts so that a high top byte is
// not shifted into the sign bit of an int.
inline u32 ReadTag(const u8* data)
{
  return static_cast<u32>(data[0]) | (static_cast<u32>(data[1]) << 8) | (static_cast<u32>(data[2]) << 16) |
         (static_cast<u32>(data[3]) << 24);
}

inline bool IsTagged(const u8* data, u32 tag, u32 size)
{
  std::vector<u8> expected(size);
  FillTagged(expected.data(), tag, size);
  return std::memcmp(expected.data(), data, size) == 0;
}

// `count` sectors of `size` bytes tagged first_tag, first_tag + 1, ...
inline std::vector<u8> TaggedSectors(u32 first_tag, u32 count, u32 size)
{
  // Widening before the multiplication keeps a large count times size from wrapping at 32 bits.
  std::vector<u8> data(static_cast<size_t>(count) * size);
  for (u32 i = 0; i < count; i++)
    FillTagged(&data[static_cast<size_t>(i) * size], first_tag + i, size);
  return data;
}

inline void WriteFile(const std::string& path, const void* data, size_t size)
{
  // Mode "wb" drops the previous contents, which tests rely on when they write one name again and
  // again.
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (size > 0)
    std::fwrite(data, 1, size, fp);
  std::fclose(fp);
}

inline void WriteFile(const std::string& path, const std::vector<u8>& data)
{
  WriteFile(path, data.data(), data.size());
}

inline void WriteText(const std::string& path, const std::string& text)
{
  WriteFile(path, text.data(), text.size());
}

inline std::vector<u8> ReadFile(const std::string& path)
{
  std::vector<u8> data;
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  // A missing file gives the same empty vector as an empty one, so callers cannot tell the two
  // apart.
  if (!fp)
    return data;
  u8 buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), fp)) > 0)
    data.insert(data.end(), buffer, buffer + n);
  std::fclose(fp);
  return data;
}

} // namespace CDTest
