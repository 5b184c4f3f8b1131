// Replays the GTE results recorded on a real console: every register written through the transfer
// rules, one command, every register read back.
#include "gte_test_util.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct HardwareCase
{
  std::string label;                 // section command and case number, for messages
  std::optional<u32> instruction;    // none: the transfer-only section
  std::array<u32, GTE::NUM_REGISTERS> input{};
  std::array<u32, GTE::NUM_REGISTERS> expected{};
};

std::vector<HardwareCase> LoadCases(std::ifstream& file)
{
  std::vector<HardwareCase> cases;
  std::string line;
  std::string section;
  while (std::getline(file, line))
  {
    unsigned index, value, opcode, sf, lm, tx, vx, mx, number;
    char name[32];
    if (line.rfind("----", 0) == 0 && std::sscanf(line.c_str(), "%*[-] GTE 0x%x %31s", &opcode, name) == 2)
    {
      section = name;
    }
    else if (std::sscanf(line.c_str(), "Test %u", &number) == 1)
    {
      cases.push_back({section + " test " + std::to_string(number), std::nullopt, {}, {}});
    }
    else if (cases.empty())
    {
      continue;
    }
    else if (std::sscanf(line.c_str(), "> r[%u] = 0x%x", &index, &value) == 2 && index < GTE::NUM_REGISTERS)
    {
      cases.back().input[index] = value;
    }
    else if (std::sscanf(line.c_str(), "< r[%u] = 0x%x", &index, &value) == 2 && index < GTE::NUM_REGISTERS)
    {
      cases.back().expected[index] = value;
    }
    else if (std::sscanf(line.c_str(), "GTE 0x%x %31s (sf=%u, lm=%u, tx=%u, vx=%u, mx=%u)", &opcode, name, &sf, &lm,
                         &tx, &vx, &mx) == 7)
    {
      cases.back().instruction = GTETest::Command(opcode, sf, lm, tx, vx, mx);
    }
  }
  return cases;
}

TEST(GTEHardware, EveryRecordedCaseMatches)
{
  const std::string path = TestSupport::TestDataPath("ps1-hw/gte/gte-hw-vectors.log");
  std::ifstream file(path);
  ASSERT_TRUE(file.is_open()) << "cannot open " << path;
  const std::vector<HardwareCase> cases = LoadCases(file);
  // 22 commands and the transfer-only section, 25 cases each: guards against a parser that skips cases.
  ASSERT_EQ(cases.size(), 575u);

  for (const HardwareCase& c : cases)
  {
    for (u32 i = 0; i < GTE::NUM_REGISTERS; i++)
      GTE::WriteRegister(i, c.input[i]);
    if (c.instruction)
      GTE::ExecuteInstruction(*c.instruction);

    std::string mismatches;
    for (u32 i = 0; i < GTE::NUM_REGISTERS; i++)
    {
      const u32 actual = GTE::ReadRegister(i);
      if (actual != c.expected[i])
      {
        char text[96];
        std::snprintf(text, sizeof(text), " %s=%08X (want %08X)", GTE::REGISTER_NAMES[i], actual, c.expected[i]);
        mismatches += text;
      }
    }
    EXPECT_TRUE(mismatches.empty()) << c.label << ":" << mismatches;
  }
}

} // namespace
