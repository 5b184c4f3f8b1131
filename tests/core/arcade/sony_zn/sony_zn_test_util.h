// Helpers of the ZN board tests.
#pragma once

#include <cstdio>
#include <string>

namespace ArcadeTest {

// The first word a hashing tool (md5sum, xxhsum -H2) prints for a file: its 32 hex digits.
inline std::string HashWithTool(const std::string& command, const std::string& path)
{
  const std::string line = command + " '" + path + "'";
  FILE* pipe = popen(line.c_str(), "r");
  char text[33] = {};
  const size_t read = pipe ? fread(text, 1, 32, pipe) : 0;
  if (pipe)
    pclose(pipe);
  return std::string(text, read);
}

} // namespace ArcadeTest
