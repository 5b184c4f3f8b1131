// VRAM dumps: raw and PNG files, the 5-to-8-bit expansion seen by an outside decoder, and a failed
// write that must leave the older file in place.
#include "support/run_command.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"
#include "support/test_gpu.h"

#include "core/gpu/gpu.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// An unreadable file gives an empty string, which the callers' comparisons then reject.
std::string ReadFile(const std::string& path)
{
  return FileSystem::ReadFileToString(path.c_str(), nullptr).value_or(std::string());
}

// The first `count` pixels of row `row` as Pillow decodes them: "RRGGBBAA" each, after the mode and size.
std::string DecodeRow(const std::string& path, u32 row, u32 count)
{
  // The script may use single quotes only, because the shell command wraps it in double quotes.
  // The mode is printed before the conversion to RGBA, so the first line tells what the file
  // itself holds.
  const std::string script = "from PIL import Image; im = Image.open('" + path +
                             "'); print(im.mode, im.size[0], im.size[1]); im = im.convert('RGBA'); "
                             "print(' '.join('%02x%02x%02x%02x' % im.getpixel((x, " +
                             std::to_string(row) + ")) for x in range(" + std::to_string(count) + ")))";
  return RunCommand(std::string(PYTHON3) + " -c \"" + script + "\"");
}

// The layout and g_vram are globals that outlive a test, so SetUp resets the layout and TearDown
// zeroes the memory. The fill pattern relies on the product wrapping at 32 bits; the shift and the
// cast keep its bits 7 to 22.
class VRAMDumpTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    g_gpu_layout = {};
    // Every pixel value differs along a row and between rows.
    for (u32 i = 0; i < VRAM_SIZE_PIXELS; i++)
      g_vram[i] = static_cast<u16>(i * 2654435761u >> 7);
  }
  void TearDown() override { std::fill(std::begin(g_vram), std::end(g_vram), u16(0)); }

  TestSupport::TestGPU m_gpu;
  TestSupport::TempDir m_folder;
};

TEST_F(VRAMDumpTest, RawDumpsHoldTheUsedRowsWhateverTheExtensionCase)
{
  for (const char* name : {"vram.bin", "VRAM.BIN", "mixed.Bin"})
  {
    const std::string path = m_folder.File(name);
    ASSERT_TRUE(m_gpu.DumpVRAMToFile(path.c_str())) << name;
    const std::string bytes = ReadFile(path);
    // This is 1024 * 512 pixels of two bytes. The size is asserted first because memcmp looks at
    // bytes.size() bytes only, so an empty or short file could otherwise match.
    ASSERT_EQ(bytes.size(), 1048576u) << name;
    EXPECT_EQ(std::memcmp(bytes.data(), g_vram, bytes.size()), 0) << name;
  }
  // The back end is synced over the whole used VRAM first.
  EXPECT_EQ(m_gpu.log.front(), "ReadVRAM 0 0 1024 512");

  TestSupport::LogRecorder log;
  const std::string text = m_folder.File("vram.TXT");
  EXPECT_FALSE(m_gpu.DumpVRAMToFile(text.c_str()));
  EXPECT_FALSE(FileSystem::FileExists(text.c_str()));
  EXPECT_TRUE(log.Contains("Unknown extension: '" + text + "'"));
}

TEST_F(VRAMDumpTest, ImagesExpandChannelsToNearestAndTakeAlphaFromBit15UnlessRemoved)
{
  // Row 0: red, green and blue ramps 0..31 (each channel walks its own bit range); row 1 the alpha cases.
  constexpr u32 WIDTH = 96;
  constexpr u32 STRIDE = 200; // bytes, wider than the row
  // A row is 96 * 2 = 192 bytes, so 8 bytes of 0xEE padding follow it. A writer that ignored the
  // stride would take them for pixels and shift row 1.
  std::vector<u8> block(STRIDE * 2, 0xEE);
  const auto put = [&](u32 x, u32 y, u16 pixel) { std::memcpy(&block[y * STRIDE + x * 2], &pixel, 2); };
  for (u32 c = 0; c < 32; c++)
  {
    put(c, 0, static_cast<u16>(c));
    put(32 + c, 0, static_cast<u16>(c << 5));
    put(64 + c, 0, static_cast<u16>(c << 10));
  }
  // Odd columns are white with bit 15 clear and even ones black with it set, so alpha cannot be
  // mistaken for a copy of the colour.
  for (u32 x = 0; x < WIDTH; x++)
    put(x, 1, (x & 1) ? 0x7FFF : 0x8000);

  const std::string with_alpha = m_folder.File("alpha.png");
  const std::string opaque = m_folder.File("opaque.PNG");
  ASSERT_TRUE(GPU::WriteVRAMImage(with_alpha.c_str(), WIDTH, 2, STRIDE, block.data(), false));
  ASSERT_TRUE(GPU::WriteVRAMImage(opaque.c_str(), WIDTH, 2, STRIDE, block.data(), true));

  // round(c * 255 / 31) for c = 0..31.
  constexpr u8 EXPANDED[32] = {0,   8,   16,  25,  33,  41,  49,  58,  66,  74,  82,  90,  99,  107, 115, 123,
                               132, 140, 148, 156, 165, 173, 181, 189, 197, 206, 214, 222, 230, 239, 247, 255};
  std::string ramp;
  for (u32 channel = 0; channel < 3; channel++)
  {
    for (u32 c = 0; c < 32; c++)
    {
      u8 rgb[3] = {0, 0, 0};
      // For c = 3 the exact value is 765 / 31 = 24.7, so 25 is expected; repeating the top bits,
      // (3 << 3) | (3 >> 2), would give 24.
      rgb[channel] = EXPANDED[c];
      char text[16];
      std::snprintf(text, sizeof(text), "%s%02x%02x%02x%s", ramp.empty() ? "" : " ", rgb[0], rgb[1], rgb[2],
                    "ff");
      ramp += text;
    }
  }
  // The ramp pixels have bit 15 clear, so it is the opaque file that shows them with alpha ff.
  EXPECT_EQ(DecodeRow(opaque, 0, WIDTH), "RGBA 96 2\n" + ramp + "\n");

  std::string alpha_row, opaque_row;
  for (u32 x = 0; x < WIDTH; x++)
  {
    alpha_row += std::string(x ? " " : "") + ((x & 1) ? "ffffff00" : "000000ff");
    opaque_row += std::string(x ? " " : "") + ((x & 1) ? "ffffffff" : "000000ff");
  }
  EXPECT_EQ(DecodeRow(with_alpha, 1, WIDTH), "RGBA 96 2\n" + alpha_row + "\n");
  EXPECT_EQ(DecodeRow(opaque, 1, WIDTH), "RGBA 96 2\n" + opaque_row + "\n");
}

TEST_F(VRAMDumpTest, PngDumpIsTheWholeUsedVRAMOpaque)
{
  const std::string path = m_folder.File("vram.png");
  ASSERT_TRUE(m_gpu.DumpVRAMToFile(path.c_str()));
  // Reading the last row catches a dump that stops early or steps through the rows wrongly.
  const std::string decoded = DecodeRow(path, 511, 4);
  std::string expected = "RGBA 1024 512\n";
  for (u32 x = 0; x < 4; x++)
  {
    char text[16];
    const u32 rgba = VRAMPixelToRGBA8(g_vram[511 * VRAM_WIDTH + x], true);
    std::snprintf(text, sizeof(text), "%s%02x%02x%02x%02x", x ? " " : "", rgba & 0xFF, (rgba >> 8) & 0xFF,
                  (rgba >> 16) & 0xFF, rgba >> 24);
    expected += text;
  }
  EXPECT_EQ(decoded, expected + "\n");
}

TEST_F(VRAMDumpTest, AFailedWriteReturnsFalseAndKeepsTheOlderFile)
{
  // A file-size limit makes the write fail with EFBIG; with SIGXFSZ ignored the process lives on to see it.
  for (const char* name : {"old.bin", "old.png"})
  {
    const std::string path = m_folder.File(name);
    ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), "older dump", nullptr));

    // Resource limits and signal settings belong to a process, so only the child gets them and the
    // test runner can still write its files.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
      std::signal(SIGXFSZ, SIG_IGN);
      // The raw dump needs 1048576 bytes, far more than 4096, so its write breaks off partway.
      const rlimit limit = {4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      // _exit skips destructors and exit handlers, so the child does not tear down the fixture it
      // shares with the parent. The status is inverted: 0 means that the dump returned false.
      _exit(m_gpu.DumpVRAMToFile(path.c_str()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so that case is ruled out first.
    ASSERT_TRUE(WIFEXITED(status)) << name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << name << ": the dump reported success";
    EXPECT_EQ(ReadFile(path), "older dump") << name;

    std::vector<FileSystem::FindResult> files;
    FileSystem::FindFiles(m_folder.Path().c_str(), "*", FileSystem::FindFlags::Files | FileSystem::FindFlags::HiddenFiles, &files);
    EXPECT_EQ(files.size(), 1u) << name << ": a temporary file was left behind";
    // The next pass again expects exactly one file in the folder.
    FileSystem::DeleteFile(path.c_str(), nullptr);
  }
}

} // namespace
