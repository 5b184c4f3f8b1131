// The MDEC against decodes recorded on a real console: the same tables and run-length data
// go in through the data register, and the words read back must be the recorded ones.

#include "peripheral_fixture.h"
#include "support/test_paths.h"

#include <fmt/format.h>

#include <fstream>
#include <deque>
#include <iterator>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace {

// A missing recording fails the test with the file's name; the test then sees no data.
std::ifstream OpenRecording(const std::string& relative, std::ios::openmode mode)
{
  const std::string path = TestSupport::TestDataPath("ps1-hw/mdec/" + relative);
  std::ifstream file(path, mode);
  if (!file.is_open())
    ADD_FAILURE() << "missing test data file " << path;
  return file;
}

std::vector<u8> LoadFile(const std::string& relative)
{
  std::ifstream file = OpenRecording(relative, std::ios::in | std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::string> LoadLines(const std::string& relative)
{
  std::ifstream file = OpenRecording(relative, std::ios::in);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);)
    lines.push_back(line);
  return lines;
}

std::vector<u32> ToWords(const std::vector<u8>& bytes)
{
  std::vector<u32> words(bytes.size() / 4);
  if (!words.empty())
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

bool IsHexDigit(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The bytes of the hex dump lines of a log ("  1c: 41 34 33 11").
std::vector<u8> ParseHexDump(const std::vector<std::string>& lines)
{
  std::vector<u8> bytes;
  for (const std::string& line : lines)
  {
    const size_t colon = line.find(':');
    const size_t first = line.find_first_not_of(' ');
    if (colon == std::string::npos || first == colon ||
        !std::all_of(line.begin() + first, line.begin() + colon, IsHexDigit))
      continue;
    for (size_t i = colon + 1; i + 3 <= line.size() && line[i] == ' ' && IsHexDigit(line[i + 1]); i += 3)
      bytes.push_back(static_cast<u8>(std::stoul(line.substr(i + 1, 2), nullptr, 16)));
  }
  return bytes;
}

// The hexadecimal word after `prefix` when the line starts with it.
std::optional<u32> ParseWordAfter(const std::string& line, std::string_view prefix)
{
  if (line.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  return static_cast<u32>(std::stoul(line.substr(prefix.size(), 8), nullptr, 16));
}

constexpr u32 DATA = 0;
constexpr u32 CONTROL = 4;
constexpr u32 COMMAND_DECODE = 1u << 29;
constexpr u32 COMMAND_SET_IQTAB_COLOUR = (2u << 29) | 1;
constexpr u32 COMMAND_SET_SCALE = 3u << 29;

u32 DecodeCommand(u32 depth, u32 word_count)
{
  return COMMAND_DECODE | (depth << 27) | word_count;
}

class MDECHardwareTest : public PeripheralTest
{
protected:
  void SetUp() override
  {
    PeripheralTest::SetUp();
    const std::vector<u32> quant = ToWords(LoadFile("quant.bin"));
    const std::vector<u32> idct = ToWords(LoadFile("idct.bin"));
    ASSERT_EQ(quant.size(), 32u);
    ASSERT_EQ(idct.size(), 32u);

    MDEC::WriteRegister(CONTROL, 0x80000000);
    WriteWords({COMMAND_SET_IQTAB_COLOUR});
    WriteWords(quant);
    WriteWords({COMMAND_SET_SCALE});
    WriteWords(idct);
    MDEC::WriteRegister(CONTROL, 0x60000000);
  }

  static void WriteWords(const std::vector<u32>& words)
  {
    for (u32 word : words)
      MDEC::WriteRegister(DATA, word);
  }

  static std::vector<u32> ReadWords(u32 word_count)
  {
    std::vector<u32> words;
    for (u32 i = 0; i < word_count; i++)
      words.push_back(MDEC::ReadRegister(DATA));
    return words;
  }

  static bool HasOutput() { return (MDEC::ReadRegister(CONTROL) & 0x80000000) == 0; }
};

TEST_F(MDECHardwareTest, MonochromeBlockIn4BitModeMatchesConsole)
{
  const std::vector<u32> data = ToWords(LoadFile("4bit-heart.mdec"));
  const std::vector<u8> expected = ParseHexDump(LoadLines("4bit-psx.log"));
  ASSERT_FALSE(data.empty());
  ASSERT_EQ(expected.size(), 32u);

  WriteWords({DecodeCommand(0, static_cast<u32>(data.size()))});
  WriteWords(data);
  const std::vector<u32> output = ReadWords(8);
  EXPECT_EQ(std::memcmp(output.data(), expected.data(), expected.size()), 0);
  EXPECT_EQ(MDEC::ReadRegister(CONTROL) & 0xA0000000, 0x80000000u) << "idle with the output drained";
}

TEST_F(MDECHardwareTest, MonochromeBlockIn8BitModeMatchesConsole)
{
  const std::vector<u32> data = ToWords(LoadFile("8bit-heart.mdec"));
  const std::vector<u32> expected = ToWords(ParseHexDump(LoadLines("8bit-psx.log")));
  ASSERT_FALSE(data.empty());
  ASSERT_EQ(expected.size(), 16u);

  WriteWords({DecodeCommand(1, static_cast<u32>(data.size()))});
  WriteWords(data);
  EXPECT_EQ(ReadWords(16), expected);
}

// The program writes one word at a time and reads the status after each step, switching to
// reading output while the input FIFO is full. The console streams each 8x8 block as soon as
// it can, this decoder each half macroblock (eight rows) once Y2 or Y4 is in, so the statuses
// agree where the console's rules show: the current block stays at Cr while the first blocks
// come in, the first half goes out about the 33rd word, the input FIFO reports full after the
// 96th, and once the command has ended the data-in request is off with DMA-in enabled.
TEST_F(MDECHardwareTest, StepByStepColourDecodeMatchesConsole)
{
  const std::vector<std::string> lines = LoadLines("step-by-step-log-psx.log");
  ASSERT_FALSE(lines.empty());
  const std::vector<u32> data = ToWords(LoadFile("step-by-step-log-symbols.mdec"));
  ASSERT_FALSE(data.empty());
  constexpr u32 DEPTH_15BIT = 3;
  WriteWords({DecodeCommand(DEPTH_15BIT, static_cast<u32>(data.size()))});

  std::deque<u32> expected_reads;
  u32 writes = 0, reads = 0, statuses = 0;
  u32 last_status = 0;
  std::optional<u32> first_output, first_full, recorded_first_full;
  auto read_available = [&]() {
    while (!expected_reads.empty() && HasOutput())
    {
      const u32 word = MDEC::ReadRegister(DATA);
      EXPECT_EQ(word, expected_reads.front()) << fmt::format("read {}", reads);
      expected_reads.pop_front();
      reads++;
    }
  };

  for (const std::string& line : lines)
  {
    if (const std::optional<u32> word = ParseWordAfter(line, "MDEC_DATA <- 0x"))
    {
      ASSERT_LT(writes, data.size());
      ASSERT_EQ(*word, data[writes]) << "log and data file disagree";
      MDEC::WriteRegister(DATA, *word);
      writes++;
    }
    else if (const std::optional<u32> expected = ParseWordAfter(line, "MDEC_DATA -> 0x"))
    {
      expected_reads.push_back(*expected);
    }
    else if (const std::optional<u32> recorded = ParseWordAfter(line, "==== MDEC_STATUS: 0x"))
    {
      last_status = *recorded;
      const u32 status = MDEC::ReadRegister(CONTROL);
      EXPECT_EQ(status & 0x07800000, last_status & 0x07800000) << "output format, status " << statuses;
      if (!first_output && !(status & 0x80000000))
        first_output = statuses;
      if (!first_output)
        EXPECT_EQ(status & 0x70000, 4u << 16) << "current block before the first output, status " << statuses;
      if (!first_full && (status & 0x40000000))
      {
        first_full = statuses;
        EXPECT_EQ(status, last_status) << "the first full input FIFO";
      }
      if (!recorded_first_full && (last_status & 0x40000000))
        recorded_first_full = statuses;
      statuses++;
    }
    // The program prints between steps: plenty of time for a pending copy-out.
    RunCycles(4000);
    read_available();
  }

  EXPECT_EQ(writes, data.size());
  EXPECT_TRUE(expected_reads.empty()) << expected_reads.size() << " words never came out";
  EXPECT_EQ(reads, 512u);
  // The first half macroblock one word after the console's first output; the input FIFO full
  // after the same word as the console's.
  EXPECT_EQ(first_output, std::optional<u32>(33));
  EXPECT_EQ(recorded_first_full, std::optional<u32>(96));
  EXPECT_EQ(first_full, recorded_first_full);
  // Idle, drained, 15-bit, and no data-in request although DMA-in is enabled.
  EXPECT_EQ(last_status, 0x8604FFFFu);
  EXPECT_EQ(MDEC::ReadRegister(CONTROL), last_status);
}

} // namespace
