// Reads the objdump disassembly written beside each assembled H8/300H program: the
// address, length and text of every instruction, and the address of every label.
#pragma once

#include "support/test_paths.h"

#include "common/types.h"

#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace H8Test {

struct ListedInstruction
{
  u32 address;
  // Length in bytes, summed over the first line and its continuation lines.
  u32 length;
  std::string text;
};

struct Listing
{
  std::vector<ListedInstruction> instructions;
  // A label that appears twice keeps the address read last.
  std::map<std::string, u32> labels;

  u32 Label(const std::string& name) const
  {
    const auto it = labels.find(name);
    // The fallback lies outside the 24-bit address space, so it cannot be mistaken for a real
    // label.
    return (it != labels.end()) ? it->second : 0xFFFFFFFFu;
  }
};

// Lines look like "0000000000000106 <label>:" and "  106:\t38 20       \tmov.b\t...";
// an instruction longer than the byte column continues on lines without text.
inline Listing ReadListing(const std::string& program)
{
  Listing listing;
  std::ifstream file(TestSupport::GuestProgramPath(program + ".lst"));
  std::string line;
  while (std::getline(file, line))
  {
    const size_t label_open = line.find(" <");
    // The size test keeps size() - 2 from wrapping on short lines. Branch operands such as
    // <forms+0x4> lack the closing colon and fall through.
    if (label_open != std::string::npos && line.size() > 2 && line.compare(line.size() - 2, 2, ">:") == 0)
    {
      // The 4 removed characters are the " <" and ">:" around the name.
      listing.labels[line.substr(label_open + 2, line.size() - label_open - 4)] =
        static_cast<u32>(std::stoul(line.substr(0, label_open), nullptr, 16));
      continue;
    }
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos)
      continue;
    const size_t first = line.find_first_not_of(' ');
    // Only hex digits may stand before the colon, which drops other lines with a colon and tab and
    // keeps stoul from throwing on them.
    if (first >= colon || line.find_first_not_of("0123456789abcdef", first) != colon)
      continue;
    const u32 address = static_cast<u32>(std::stoul(line.substr(first, colon - first), nullptr, 16));
    const size_t text_tab = line.find('\t', colon + 2);
    const std::string bytes = line.substr(colon + 2, (text_tab == std::string::npos) ? std::string::npos : text_tab - colon - 2);
    u32 count = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i++)
    {
      if (std::isxdigit(static_cast<unsigned char>(bytes[i])) && std::isxdigit(static_cast<unsigned char>(bytes[i + 1])))
      {
        count++;
        // Steps over the pair's second digit, so "38 20" counts as 2 bytes.
        i++;
      }
    }
    std::string text = (text_tab == std::string::npos) ? std::string() : line.substr(text_tab + 1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
      text.pop_back();
    // Text starts a new instruction. Without it the bytes extend the previous one: 8 bytes
    // followed by 2 give length 10.
    if (!text.empty())
      listing.instructions.push_back({address, count, text});
    else if (!listing.instructions.empty())
      listing.instructions.back().length += count;
  }
  return listing;
}

} // namespace H8Test
