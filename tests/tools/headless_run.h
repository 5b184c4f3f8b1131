// Runs the headless harness as a separate process, as a developer would, and reads the pictures it
// writes with Pillow.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <utility>

namespace HeadlessTest {

struct RunResult
{
  int exit_code;
  std::string output;
};

// A shell command line, with its exit code and its output.
inline RunResult RunCommand(const std::string& command)
{
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  RunResult result{-1, {}};
  if (!pipe)
    return result;

  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    result.output.append(buffer, count);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// True when the harness printed the guest's TTY line.
inline bool HasTTYLine(const std::string& output, const std::string& line)
{
  return output.find("I/TTY: \033[1;34m" + line + "\033[0m\n") != std::string::npos;
}

inline RunResult RunHarness(const std::string& arguments)
{
  return RunCommand(std::string(VORLAX_HEADLESS_PATH) + " " + arguments + " 2>&1");
}

// Pillow's view of an image file: its size and the RGBA pixels at the points, as one printed line.
inline std::string DescribeImage(const std::string& path, std::initializer_list<std::pair<int, int>> points)
{
  std::string pixels;
  for (const auto& [x, y] : points)
    pixels += ", im.getpixel((" + std::to_string(x) + ", " + std::to_string(y) + "))";
  const std::string command = std::string(PYTHON3) + " -c \"from PIL import Image; im = Image.open('" + path +
                              "').convert('RGBA'); print(im.size" + pixels + ")\"";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return {};
  char line[256] = {};
  const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
  pclose(pipe);
  return read ? std::string(line) : std::string();
}

// Pillow's comparison of two image files of the same size: the largest difference of any channel of any pixel, or
// -1 when the sizes differ or a file cannot be read.
inline int LargestImageDifference(const std::string& a, const std::string& b)
{
  const std::string command = std::string(PYTHON3) +
                              " -c \"from PIL import Image, ImageChops; a = Image.open('" + a +
                              "').convert('RGBA'); b = Image.open('" + b +
                              "').convert('RGBA'); print(max(hi for lo, hi in "
                              "ImageChops.difference(a, b).getextrema()) if a.size == b.size else -1)\"";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return -1;
  char line[64] = {};
  const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
  pclose(pipe);
  return read ? std::atoi(line) : -1;
}

} // namespace HeadlessTest
