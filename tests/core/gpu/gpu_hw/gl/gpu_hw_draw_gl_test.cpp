// Drawing at 1x on llvmpipe against the software renderer and the console captures: each pixel is
// exact, one 5-bit step off in some channel (the device blends in 8-bit units), near an edge of a
// polygon or line of the stream (rasterisation rules differ there), or other.
#include "core/gpu/gpu_hw/gl/gpu_hw_gl_fixture.h"
#include "core/gpu/gpu_hw/gpu_hw_streams.h"
#include "core/gpu/gpu_hw/gpu_hw_test_access.h"

#include "core/gpu/gpu_hw.h"
#include "core/gpu/gpu_sw.h"
#include "core/settings.h"
#include "support/test_paths.h"

#include "util/image.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace GPUHWTests;

struct Segment
{
  float x0, y0, x1, y1;
};

// The edges of the stream's polygons and lines, after the drawing offset. A polygon's vertices are pixel
// corners; a line is one pixel thick below and right of its vertices, so its segment is taken through
// the pixel centres.
std::vector<Segment> PrimitiveEdges(const Stream& stream)
{
  std::vector<Segment> edges;
  s32 offset_x = 0, offset_y = 0;
  for (size_t i = 0; i < stream.size(); i++)
  {
    if (stream[i].port != 0)
      continue;
    const u32 w = stream[i].value;
    const u32 op = w >> 24;
    if (op == 0xE5)
    {
      offset_x = SignExtend11(w & 0x7FF);
      offset_y = SignExtend11((w >> 11) & 0x7FF);
      continue;
    }
    const u32 primitive = op >> 5;
    if (primitive != 1 && primitive != 2)
      continue;
    const bool shaded = (op >> 4) & 1;
    const bool textured = (primitive == 1) && ((op >> 2) & 1);
    const bool polyline = (primitive == 2) && ((op >> 3) & 1);
    const u32 count = (primitive == 1) ? (((op >> 3) & 1) ? 4 : 3) : (polyline ? 64 : 2);
    std::vector<std::pair<float, float>> points;
    size_t j = i + 1;
    for (u32 n = 0; n < count && j < stream.size(); n++)
    {
      // A polyline ends with a terminator where the next vertex's first word would be.
      if (polyline && n > 0 && (stream[j].value & 0xF000F000u) == 0x50005000u)
      {
        j++;
        break;
      }
      if (n > 0 && shaded)
        j++;
      if (j >= stream.size())
        break;
      const u32 pos = stream[j++].value;
      points.push_back({static_cast<float>(SignExtend11(pos & 0x7FF) + offset_x),
                        static_cast<float>(SignExtend11((pos >> 16) & 0x7FF) + offset_y)});
      if (textured)
        j++;
    }
    const float centre = (primitive == 2) ? 0.5f : 0.0f;
    const auto add = [&](size_t a, size_t b) {
      if (a < points.size() && b < points.size())
        edges.push_back({points[a].first + centre, points[a].second + centre, points[b].first + centre,
                         points[b].second + centre});
    };
    if (primitive == 1)
    {
      add(0, 1), add(1, 2), add(2, 0);
      if (count == 4)
        add(1, 3), add(3, 2);
    }
    else
    {
      for (size_t k = 1; k < points.size(); k++)
        add(k - 1, k);
    }
    i = j - 1;
  }
  return edges;
}

// The last segments of lines' two 4-point Gouraud polylines take a colour from memory the program never
// set (as in the software renderer's capture test): those pixels are not compared.
bool IsMaskedLinesPixel(u32 x, u32 y)
{
  for (const u32 start_x : {150u, 210u})
  {
    if (y >= 140 && y <= 172 && x >= start_x && x <= start_x + 32 && (x - start_x) == (y - 140))
      return true;
  }
  return false;
}

bool NearEdge(const std::vector<Segment>& edges, u32 x, u32 y)
{
  const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
  for (const Segment& s : edges)
  {
    const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const float len2 = dx * dx + dy * dy;
    const float t = (len2 > 0.0f) ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    const float ex = s.x0 + t * dx - px, ey = s.y0 + t * dy - py;
    if (ex * ex + ey * ey <= 1.5f * 1.5f)
      return true;
  }
  return false;
}

struct Classes
{
  u32 exact = 0, one_step = 0, edge = 0, other = 0;
  u32 first_other = 0;
};

// `expected` is 15-bit colour with the mask bit; with `compare_mask` false only the colour counts.
Classes Classify(const std::vector<u16>& expected, const std::vector<Segment>& edges, bool compare_mask)
{
  Classes c;
  for (u32 i = 0; i < VRAM_PIXELS; i++)
  {
    const u16 a = g_vram[i], b = expected[i];
    const u16 mask = compare_mask ? 0xFFFF : 0x7FFF;
    if ((a & mask) == (b & mask))
    {
      c.exact++;
      continue;
    }
    bool near = ((a ^ b) & 0x8000) == 0 || !compare_mask;
    for (u32 shift = 0; shift < 15 && near; shift += 5)
      near = std::abs(static_cast<int>((a >> shift) & 31) - static_cast<int>((b >> shift) & 31)) <= 1;
    if (near)
      c.one_step++;
    else if (NearEdge(edges, i % VRAM_WIDTH, i / VRAM_WIDTH))
      c.edge++;
    else if (c.other++ == 0)
      c.first_other = i;
  }
  return c;
}

class GPUHWDrawTest : public GPUHWDeviceTest
{
protected:
  void SetUp() override
  {
    GPUHWDeviceTest::SetUp();
    g_settings.gpu_max_run_ahead = 0x7FFFFFFF;
    g_settings.gpu_use_thread = false;
  }

  static void StartRenderer(bool hardware)
  {
    Error error;
    g_gpu = hardware ? CreateHardwareGPU(&error) : CreateSoftwareGPU(&error);
    ASSERT_NE(g_gpu, nullptr) << error.GetDescription();
    g_gpu->Reset(true);
  }

  static void ReadBack()
  {
    g_gpu->FlushRender();
    g_gpu->ReadVRAM(0, 0, VRAM_WIDTH, 512);
  }
};

Stream ReadRecordedStream(const std::string& path)
{
  Stream s;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line))
  {
    if (line.size() < 12 || line[0] == '#')
      continue;
    s.push_back({static_cast<u8>(line[2] == '0' ? 0 : 4), static_cast<u32>(std::stoul(line.substr(4, 8), nullptr, 16))});
  }
  return s;
}

// The eleven console captures: the software renderer matches each pixel for pixel, so the capture
// stands for its result.
TEST_P(GPUHWDrawTest, ConsoleCapturesAtNativeResolution)
{
  // The console draws clut-cache's second sprites with the CLUT it cached before the program rewrote the
  // CLUT's VRAM; batches read palettes from VRAM as they draw, so those pixels take the new colours.
  struct Capture
  {
    const char* name;
    u32 other;
  };
  for (const Capture& capture_case :
       {Capture{"clipping", 0}, Capture{"clut-cache", 739}, Capture{"lines", 0}, Capture{"quad", 0},
        Capture{"rectangles", 0}, Capture{"texture-flip", 0}, Capture{"texture-overflow", 0},
        Capture{"transparency", 0}, Capture{"triangle", 0}, Capture{"uv-interpolation", 0},
        Capture{"vram-to-vram-overlap", 0}})
  {
    const char* name = capture_case.name;
    SCOPED_TRACE(name);
    const std::string folder = TestSupport::TestDataPath(std::string("ps1-hw/gpu/") + name + "/");
    const Stream stream = ReadRecordedStream(folder + "gp0.txt");
    ASSERT_FALSE(stream.empty());
    const std::optional<DynamicHeapArray<u8>> png = FileSystem::ReadBinaryFile((folder + "vram.png").c_str(), nullptr);
    Image image;
    ASSERT_TRUE(png.has_value() && image.LoadFromBuffer("vram.png", png->data(), png->size()));
    ASSERT_EQ(image.GetWidth(), 1024u);
    std::vector<u16> capture(VRAM_PIXELS);
    for (u32 i = 0; i < VRAM_PIXELS; i++)
    {
      const u32 p = image.GetPixels()[i];
      capture[i] = static_cast<u16>(((p >> 3) & 31) | (((p >> 11) & 31) << 5) | (((p >> 19) & 31) << 10));
    }

    StartRenderer(true);
    Replay(stream);
    ReadBack();
    if (std::string(name) == "lines")
    {
      for (u32 i = 0; i < VRAM_PIXELS; i++)
      {
        if (IsMaskedLinesPixel(i % VRAM_WIDTH, i / VRAM_WIDTH))
          capture[i] = g_vram[i] & 0x7FFF;
      }
    }
    const Classes c = Classify(capture, PrimitiveEdges(stream), false);
    std::printf("%s: %u of 524288 pixels match (exact %u, one step %u, edge %u, other %u)\n", name, c.exact, c.exact,
                c.one_step, c.edge, c.other);
    EXPECT_EQ(c.other, capture_case.other)
      << "first at (" << c.first_other % VRAM_WIDTH << ", " << c.first_other / VRAM_WIDTH << ")";
  }
}

// Streams at 1x against the software renderer, each held to the rule of its loosest primitive: opaque
// rectangles every bit; semi-transparent rectangles one 5-bit step per channel (the mask bit exact);
// polygons and lines the same, and anything within one pixel of their edges.
TEST_P(GPUHWDrawTest, StreamsMatchTheSoftwareRendererAtNativeResolution)
{
  enum class Rule
  {
    Exact,
    OneStep,
    Edges,
  };
  // A full drawing area, 64 x 64 texels at (512, 0), a 256-entry CLUT at (0, 480), a grey background.
  const Stream prefix = Join({{{0, 0xE3000000u}, {0, 0xE407FFFFu}, {0, 0xE5000000u}},
                              GPUHWTests::Write(512, 0, 64, 64, 0x2345), GPUHWTests::Write(0, 480, 256, 1, 0x4321),
                              Fill(0x00606060u, 0, 0, 320, 256)});
  const auto s = [](std::initializer_list<u32> words) {
    Stream out;
    Append(out, words);
    return out;
  };
  const u32 clut = (480u << 6) << 16;
  // A known difference is held as a count: the quad's second triangle, not a parallelogram's,
  // interpolates its texture coordinates in floats and lands on the neighbouring texel where the software
  // renderer's fixed-point steps do not. (The flipped rectangle's block from v = 16 ends at v = -1.)
  struct Case
  {
    const char* name;
    Stream stream;
    Rule rule;
    u32 other = 0;
  };
  const Case cases[] = {
    {"flat rectangles", s({0x60123456u, 0x000A000Au, 0x00140028u, 0x7000FF00u, 0x00300030u}), Rule::Exact},
    {"4-bit raw", s({0xE1000008u, 0x65000000u, 0x00100040u, clut | 0x0000u, 0x00200020u}), Rule::Exact},
    {"8-bit modulated", s({0xE1000088u, 0x64406080u, 0x00100070u, clut | 0x0804u, 0x00200030u}), Rule::Exact},
    {"15-bit raw, dithering on", s({0xE1000308u, 0x65000000u, 0x001000A0u, 0x0000u, 0x00300030u}), Rule::Exact},
    {"texture window", s({0xE2000000u | 0x1u | (0x1u << 5) | (0x2u << 10), 0xE1000108u, 0x65000000u, 0x001000E0u,
                          0x0000u, 0x00200020u}),
     Rule::Exact},
    {"x and y flips", s({0xE1003108u, 0x65000000u, 0x00500010u, 0x1010u, 0x00180020u}), Rule::Exact},
    {"set and check mask", s({0xE6000001u, 0x60FF0000u, 0x00500050u, 0x00100010u, 0xE6000002u, 0x6000FF00u,
                              0x00580058u, 0x00100010u}),
     Rule::Exact},
    {"four blend modes",
     s({0xE1000008u, 0x62F08040u, 0x00800010u, 0x00100010u, 0xE1000028u, 0x62F08040u, 0x00800030u, 0x00100010u,
        0xE1000048u, 0x62F08040u, 0x00800050u, 0x00100010u, 0xE1000068u, 0x62F08040u, 0x00800070u, 0x00100010u,
        0xE1000108u, 0x67000000u, 0x00800090u, 0x0000u, 0x00100010u}),
     Rule::OneStep},
    {"flat and Gouraud triangles, dithered",
     s({0xE1000200u, 0x20FF8000u, 0x00A00010u, 0x00A00060u, 0x00E00030u, 0x3000FF00u, 0x00A00080u, 0x00FF0000u,
        0x00A000D0u, 0x000000FFu, 0x00F000A0u}),
     Rule::Edges},
    {"textured quad", s({0xE1000000u, 0x2C808080u, 0x00A00100u, clut | 0x0000u, 0x00A00140u, 0x00080040u,
                         0x00E00100u, 0x4000u, 0x00E80148u, 0x4040u}),
     Rule::Edges, 215},
    {"lines and a polyline", s({0x50FF0000u, 0x00C00010u, 0x000000FFu, 0x00F80070u, 0x40FFFFFFu, 0x00C00080u,
                                0x00C000F0u, 0x48FFFF00u, 0x00100180u, 0x00400190u, 0x002001F0u, 0x55555555u}),
     Rule::Edges},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const Stream stream = Join({prefix, c.stream});
    StartRenderer(false);
    Replay(stream);
    ReadBack();
    const std::vector<u16> expected(g_vram, g_vram + VRAM_PIXELS);
    StartRenderer(true);
    Replay(stream);
    ReadBack();
    // The edges of the case's own primitives (the prefix's transfer words would be read as commands).
    const Classes k = Classify(expected, (c.rule == Rule::Edges) ? PrimitiveEdges(c.stream) : std::vector<Segment>{}, true);
    std::printf("%s / %s: exact %u, one step %u, edge %u, other %u\n", GetParam().name, c.name, k.exact, k.one_step,
                k.edge, k.other);
    EXPECT_EQ(k.other, c.other) << "first at (" << k.first_other % VRAM_WIDTH << ", " << k.first_other / VRAM_WIDTH
                                << ")";
    if (c.rule == Rule::Exact)
    {
      EXPECT_EQ(k.exact, VRAM_PIXELS - c.other);
    }
    if (c.rule != Rule::Edges)
    {
      EXPECT_EQ(k.edge, 0u);
    }
  }
}

// At 2x and 4x: a flat rectangle covers scale times its native box in the VRAM target and a one-pixel
// line is scale pixels thick; the box-filtered read-back of rectangle and transfer streams still equals
// the software renderer's VRAM, and a triangle stream's differs only near its edges.
TEST_P(GPUHWDrawTest, UpscaledGeometryAndReadBack)
{
  if (std::string(GetParam().name) != "GL" && std::string(GetParam().name) != "Vulkan")
    GTEST_SKIP() << "the geometry does not depend on the blending strategy";
  const Stream shapes = Join({Fill(0, 0, 0, 512, 256),
                              {{0, 0xE3000000u}, {0, 0xE403FDFFu}, {0, 0xE5000000u}},
                              // Red rectangle at (10, 20), 30 x 12; green line from (40, 100) to (80, 100).
                              {{0, 0x600000FFu}, {0, 0x0014000Au}, {0, 0x000C001Eu}},
                              {{0, 0x4000FF00u}, {0, 0x00640028u}, {0, 0x00640050u}}});
  const Stream rectangles =
    Join({{{0, 0xE3000000u}, {0, 0xE407FFFFu}, {0, 0xE5000000u}, {0, 0xE1000000u}},
          {{0, 0x60123456u}, {0, 0x00100010u}, {0, 0x00200040u}},
          {{0, 0x62808080u}, {0, 0x00180020u}, {0, 0x00100010u}}, GPUHWTests::Write(300, 40, 16, 8, 0x0F0F),
          Copy(0, 0, 400, 200, 64, 32)});
  const Stream triangles =
    Join({{{0, 0xE3000000u}, {0, 0xE407FFFFu}, {0, 0xE5000000u}},
          {{0, 0x30FF0000u}, {0, 0x00100010u}, {0, 0x0000FF00u}, {0, 0x00200090u}, {0, 0x000000FFu}, {0, 0x00700030u}}});

  for (const u32 scale : {2u, 4u})
  {
    SCOPED_TRACE(scale);
    g_settings.gpu_resolution_scale = static_cast<u8>(scale);

    StartRenderer(true);
    Replay(shapes);
    g_gpu->FlushRender();
    GPUTexture* target = GPU_HWTestAccess(static_cast<GPU_HW&>(*g_gpu)).VRAMTexture();
    ASSERT_EQ(target->GetWidth(), VRAM_WIDTH * scale);
    const std::vector<u32> pixels = ReadTexture(target);
    const auto at = [&](u32 x, u32 y) { return pixels[y * target->GetWidth() + x] & 0xFFFFFFu; };
    u32 red = 0, red_outside = 0;
    for (u32 y = 0; y < 64 * scale; y++)
    {
      for (u32 x = 0; x < 64 * scale; x++)
      {
        const bool inside = x >= 10 * scale && x < 40 * scale && y >= 20 * scale && y < 32 * scale;
        const bool is_red = at(x, y) == 0x0000FFu;
        red += inside && is_red;
        red_outside += !inside && is_red;
      }
    }
    EXPECT_EQ(red, 30 * 12 * scale * scale);
    EXPECT_EQ(red_outside, 0u);
    u32 thickness = 0;
    for (u32 y = 96 * scale; y < 104 * scale; y++)
      thickness += at(60 * scale, y) == 0x00FF00u;
    EXPECT_EQ(thickness, scale);

    for (const auto& [stream, edges_allowed] : {std::pair{&rectangles, false}, std::pair{&triangles, true}})
    {
      StartRenderer(false);
      Replay(*stream);
      ReadBack();
      const std::vector<u16> expected(g_vram, g_vram + VRAM_PIXELS);
      StartRenderer(true);
      Replay(*stream);
      ReadBack();
      const Classes c = Classify(expected, edges_allowed ? PrimitiveEdges(*stream) : std::vector<Segment>{}, true);
      EXPECT_EQ(c.exact + (edges_allowed ? c.one_step + c.edge : 0), VRAM_PIXELS)
        << "one step " << c.one_step << ", edge " << c.edge << ", other " << c.other << " first at ("
        << c.first_other % VRAM_WIDTH << ", " << c.first_other / VRAM_WIDTH << ")";
    }
  }
}

// After a scale step, the pipelines drawn with before it (built again at once) and those first drawn with
// after it (built then) draw what a renderer started at the new scale draws.
TEST_P(GPUHWDrawTest, AfterAScaleStepTheRendererDrawsAsOneStartedAtThatScale)
{
  if (std::string(GetParam().name) != "GL" && std::string(GetParam().name) != "Vulkan")
    GTEST_SKIP() << "the pipelines built at a step do not depend on the blending strategy";
  const Stream before = Join({Fill(0, 0, 0, 512, 256),
                              {{0, 0xE3000000u}, {0, 0xE403FDFFu}, {0, 0xE5000000u}},
                              {{0, 0x600000FFu}, {0, 0x0014000Au}, {0, 0x000C001Eu}}});
  // A red rectangle again, a green line, a semi-transparent rectangle over both and a Gouraud triangle.
  const Stream after = Join({{{0, 0x600000FFu}, {0, 0x0040000Au}, {0, 0x000C001Eu}},
                             {{0, 0x4000FF00u}, {0, 0x00640028u}, {0, 0x00640050u}},
                             {{0, 0x62808080u}, {0, 0x00100008u}, {0, 0x00600040u}},
                             {{0, 0x30FF0000u}, {0, 0x00800010u}, {0, 0x0000FF00u}, {0, 0x00A00090u},
                              {0, 0x000000FFu}, {0, 0x00F00030u}}});
  const auto pixels = []() {
    g_gpu->FlushRender();
    return ReadTexture(GPU_HWTestAccess(static_cast<GPU_HW&>(*g_gpu)).VRAMTexture());
  };

  g_settings.gpu_resolution_scale = 2;
  StartRenderer(true);
  Replay(before);
  Replay(after);
  const std::vector<u32> expected = pixels();

  g_settings.gpu_resolution_scale = 1;
  StartRenderer(true);
  Replay(before);
  g_gpu->FlushRender();
  const Settings old = g_settings;
  g_settings.gpu_resolution_scale = 2;
  ASSERT_TRUE(g_gpu->UpdateSettings(old));
  Replay(after);
  const std::vector<u32> stepped = pixels();
  ASSERT_EQ(stepped.size(), expected.size());
  size_t differing = 0;
  for (size_t i = 0; i < expected.size(); i++)
    differing += (stepped[i] != expected[i]);
  EXPECT_EQ(differing, 0u);
}

// Writes take no part in the drawing streams' differences, so the R16U-texture row is left out.
INSTANTIATE_TEST_SUITE_P(Devices, GPUHWDrawTest,
                         testing::ValuesIn(DeviceFactories({"GL", "GLES", "GL_no_dual_source",
                                                            "GL_no_framebuffer_fetch", "Vulkan"})),
                         FactoryName);

} // namespace
