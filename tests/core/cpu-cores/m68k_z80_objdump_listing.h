// Reads the instruction lengths out of an `objdump -d` listing: one entry per
// instruction, continuation lines (bytes without a mnemonic) added to the previous one.
#pragma once

#include "common/types.h"

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

namespace TestSupport {

struct ListedInstruction
{
  u32 address;
  u32 length;
};

inline std::vector<ListedInstruction> ReadObjdumpListing(const std::string& path)
{
  std::vector<ListedInstruction> listed;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line))
  {
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos || line.compare(0, 1, " ") != 0)
      continue;
    const size_t bytes_end = line.find('\t', colon + 2);
    u32 digits = 0;
    for (size_t i = colon + 2; i < std::min(bytes_end, line.size()); i++)
      digits += std::isxdigit(static_cast<unsigned char>(line[i])) ? 1 : 0;
    if (bytes_end == std::string::npos && !listed.empty())
      listed.back().length += digits / 2;
    else
      listed.push_back({static_cast<u32>(std::stoul(line.substr(0, colon), nullptr, 16)), digits / 2});
  }
  return listed;
}

} // namespace TestSupport
