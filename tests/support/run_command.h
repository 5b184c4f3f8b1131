// Runs a shell command and returns what it wrote to standard output.
#pragma once

#include <cstdio>
#include <string>

inline std::string RunCommand(const std::string& command)
{
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (!pipe)
    return output;
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    output.append(buffer, count);
  pclose(pipe);
  return output;
}
