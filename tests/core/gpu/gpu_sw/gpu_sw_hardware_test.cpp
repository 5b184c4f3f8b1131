// Command streams recorded from test programs on real consoles, replayed into the software GPU
// (threaded and inline); the VRAM must match the console's capture pixel for pixel.
#include "core/gpu/gpu.h"
#include "core/gpu/gpu_sw.h"
#include "core/gpu/gpu_fixture.h"
#include "core/settings.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One recording, named after its data directory, and the mode it is replayed in.
struct ReplayCase
{
  const char* name;
  bool threaded;
};

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so "clut-cache"
// becomes "clut_cache_threaded" or "clut_cache_inline". The suffix keeps the two runs of a
// recording distinct, as names must be unique.
std::string CaseName(const ::testing::TestParamInfo<ReplayCase>& info)
{
  std::string name = info.param.name;
  for (char& c : name)
    if (c == '-')
      c = '_';
  return name + (info.param.threaded ? "_threaded" : "_inline");
}

class SoftwareGPUHardwareTest : public GPUTest, public ::testing::WithParamInterface<ReplayCase>
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    // A replay waits for the GPU before every word, as the programs did: let it decode at once.
    g_settings.gpu_max_run_ahead = 0x7FFFFFFF;
    // Must be set before the GPU is created below.
    g_settings.gpu_use_thread = GetParam().threaded;
    g_gpu.reset();
    m_gpu = nullptr;
    g_gpu = CreateSoftwareGPU(nullptr);
    ASSERT_TRUE(g_gpu);
    g_gpu->Reset(true);
  }

  static std::string DataPath(const char* name, const char* file)
  {
    return TestSupport::TestDataPath(std::string("ps1-hw/gpu/") + name + "/" + file);
  }
};

// Returns three bytes per pixel, rows from the top without padding. On failure the result is empty
// and width and height keep the caller's values.
std::vector<u8> ReadPNGAsRGB(const std::string& path, u32* width, u32* height)
{
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<u8> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    return {};
  *width = image.width;
  *height = image.height;
  return pixels;
}

// The last segments of lines' two 4-point Gouraud polylines take a colour from memory the program
// never set: their pixels are not compared.
bool IsMaskedLinesPixel(u32 x, u32 y)
{
  // Each masked segment is a 45 degree diagonal of 33 pixels, the first from (150, 140) to (182,
  // 172).
  for (const u32 start_x : {150u, 210u})
  {
    if (y >= 140 && y <= 172 && x >= start_x && x <= start_x + 32 && (x - start_x) == (y - 140))
      return true;
  }
  return false;
}

TEST_P(SoftwareGPUHardwareTest, VRAMMatchesConsoleCapture)
{
  const ReplayCase& c = GetParam();
  std::ifstream stream(DataPath(c.name, "gp0.txt"));
  ASSERT_TRUE(stream.is_open());
  std::string line;
  while (std::getline(stream, line))
  {
    // A usable line has its port digit at index 2 and eight hex digits from index 4, so 12
    // characters is the least that can be parsed: "GP0 E1000123" sends 0xE1000123 to offset 0.
    // Another digit in place of the 0 selects offset 4.
    if (line.size() < 12 || line[0] == '#')
      continue;
    const u32 word = static_cast<u32>(std::stoul(line.substr(4, 8), nullptr, 16));
    GPU::WriteRegister(line[2] == '0' ? 0x00 : 0x04, word);
  }
  // With a thread, drawing may still be under way after the last word, so g_vram is read only
  // after this wait.
  static_cast<GPU_SW*>(g_gpu.get())->GetBackend().Sync(true);

  u32 width = 0, height = 0;
  const std::vector<u8> png = ReadPNGAsRGB(DataPath(c.name, "vram.png"), &width, &height);
  // A capture that failed to load leaves both sizes at 0 and stops here, before the empty vector
  // is indexed.
  ASSERT_EQ(width, 1024u);
  ASSERT_EQ(height, 512u);

  const bool mask_lines = std::string(c.name) == "lines";
  u32 matching = 0, compared = 0;
  u32 first_x = 0, first_y = 0;
  bool reported = false;
  for (u32 y = 0; y < 512; y++)
  {
    for (u32 x = 0; x < 1024; x++)
    {
      const u16 v = g_vram[y * VRAM_WIDTH + x];
      const u8* p = &png[(y * 1024 + x) * 3];
      // Channels widen from five to eight bits by a plain shift, so 31 must appear as 248, not
      // 255. The mask bit has no place in an RGB image and is not compared.
      const bool match = ((v & 31) << 3) == p[0] && (((v >> 5) & 31) << 3) == p[1] && (((v >> 10) & 31) << 3) == p[2];
      if (mask_lines && IsMaskedLinesPixel(x, y))
      {
        // Masked pixels count as matching, so the total required stays 1024 x 512 = 524288 for
        // every recording.
        matching++;
        continue;
      }
      compared++;
      matching += match ? 1 : 0;
      if (!match && !reported)
      {
        reported = true;
        first_x = x;
        first_y = y;
      }
    }
  }
  std::printf("%s: %u of 524288 pixels match\n", c.name, matching);
  EXPECT_EQ(matching, 524288u) << "first mismatch at (" << first_x << ", " << first_y << ")";
}

// Each recording is listed twice, so a failure in the threaded run alone points at the ring or its
// synchronisation rather than at the drawing.
const ReplayCase REPLAY_CASES[] = {
  {"clipping", false},          {"clipping", true},         {"clut-cache", false},
  {"clut-cache", true},         {"lines", false},           {"lines", true},
  {"quad", false},              {"quad", true},             {"rectangles", false},
  {"rectangles", true},         {"texture-flip", false},     {"texture-flip", true},
  {"texture-overflow", false},  {"texture-overflow", true}, {"transparency", false},
  {"transparency", true},       {"triangle", false},        {"triangle", true},
  {"uv-interpolation", false},  {"uv-interpolation", true}, {"vram-to-vram-overlap", false},
  {"vram-to-vram-overlap", true},
};

INSTANTIATE_TEST_SUITE_P(Recordings, SoftwareGPUHardwareTest, ::testing::ValuesIn(REPLAY_CASES), CaseName);

} // namespace
