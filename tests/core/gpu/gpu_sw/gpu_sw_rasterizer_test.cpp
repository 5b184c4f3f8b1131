// Drawer tables on a small VRAM fixture: pipeline, texel fetch, rectangles, triangles, lines.
#include "core/gpu/gpu.h"
#include "core/gpu/gpu_sw_rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace GPU_SW_Rasterizer;

// Left, top, right and bottom, all inclusive.
constexpr DrawingArea FULL_AREA{0, 0, 1023, 511};

// Calls the drawers straight from their tables, with no GPU or command ring, so each test builds
// its own command and looks at g_vram as soon as the call returns.
class RasterizerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Layout, VRAM and CLUT are globals that outlive a test, so each test starts from the default
    // layout and zeroed memory.
    g_gpu_layout = {};
    std::memset(g_vram, 0, sizeof(g_vram));
    g_gpu_clut.fill(0);
  }
  void TearDown() override { g_gpu_layout = {}; }

  static u16& VRAM(u32 x, u32 y) { return g_vram[y * VRAM_WIDTH + x]; }

  static GPUBackendDrawRectangleCommand Rect(s32 x, s32 y, u16 w, u16 h, u32 color, u16 draw_mode = 0,
                                             u16 texcoord = 0, GPUBackendCommandParameters params = {0})
  {
    GPUBackendDrawRectangleCommand cmd{};
    cmd.params = params;
    cmd.draw_mode = draw_mode;
    // This window changes nothing: the AND masks keep all eight bits and the OR values add none.
    cmd.window = {0xFF, 0xFF, 0, 0};
    cmd.x = x;
    cmd.y = y;
    cmd.width = w;
    cmd.height = h;
    cmd.color = color;
    cmd.texcoord = texcoord;
    return cmd;
  }

  static void DrawRect(const GPUBackendDrawRectangleCommand& cmd, bool textured, bool raw, bool semi,
                       const DrawingArea& area = FULL_AREA)
  {
    // The index picks the drawer variant, so the three flags must agree with what the command is
    // meant to draw; the command itself does not hold them.
    RectangleRasterizerTable[RectangleIndex(textured, raw, semi)](area, &cmd);
  }

  // Lists the non-zero pixels row by row from the top left. A pixel drawn as plain black cannot be
  // told from an untouched one, so callers draw in bright colours.
  static std::vector<std::pair<u32, u32>> Written(u32 w, u32 h)
  {
    std::vector<std::pair<u32, u32>> out;
    for (u32 y = 0; y < h; y++)
      for (u32 x = 0; x < w; x++)
        if (VRAM(x, y) != 0)
          out.emplace_back(x, y);
    return out;
  }
};

TEST_F(RasterizerTest, DitherTableRowsAndSaturation)
{
  EXPECT_EQ(s_dither_table[UNDITHERED_ROW][6], 0);
  // Rows are y * 4 + x, so this is the cell for (2, 1). Its offset lifts 6 to at least 8, the
  // first value that gives 1 in five bits; without dithering 6 gives 0.
  EXPECT_EQ(s_dither_table[1 * 4 + 2][6], 1);
  EXPECT_EQ(s_dither_table[0][6], 0);
  for (u32 row = 0; row < 16; row++)
  {
    EXPECT_EQ(s_dither_table[row][0], 0);
    EXPECT_EQ(s_dither_table[row][255], 31);
    // 494 is 31 * 255 / 16 rounded down, a full texel times a full colour, so the table must
    // saturate well past 255.
    EXPECT_EQ(s_dither_table[row][494], 31);
  }
}

TEST_F(RasterizerTest, ModulationOfTexelsByColour)
{
  // 15-bit page at column 64: texels with red 10, green 16, blue 31.
  const u16 texel = 10 | (16 << 5) | (31 << 10);
  VRAM(64, 0) = texel;
  // Page 1 starts at column 64, and 2 in bits 7-8 selects 15-bit texels.
  const u16 mode = 1 | (2 << 7);
  struct Case
  {
    u32 color;
    u16 expected;
  };
  // A channel becomes texel * colour / 128, rounded down and capped at 31. 0x80 therefore leaves
  // the texel as it is; 0xFF turns 10 into 19 and 16 into 31; 0x40 turns 31 into 15.
  const Case cases[] = {
    {0x808080, texel},
    {0xFFFFFF, static_cast<u16>(19 | (31 << 5) | (31 << 10))},
    {0x404040, static_cast<u16>(5 | (8 << 5) | (15 << 10))},
  };
  for (const Case& c : cases)
  {
    DrawRect(Rect(0, 100, 1, 1, c.color, mode), true, false, false);
    EXPECT_EQ(VRAM(0, 100), c.expected) << std::hex << c.color;
    DrawRect(Rect(0, 101, 1, 1, c.color, mode), true, true, false);
    EXPECT_EQ(VRAM(0, 101), texel) << "raw texture ignores the colour";
  }
}

TEST_F(RasterizerTest, TransparentTexelsAndMaskBit)
{
  const u16 mode = 1 | (2 << 7);
  VRAM(64, 0) = 0x0000;
  VRAM(65, 0) = 0x8000;
  VRAM(0, 50) = 0x1234;
  VRAM(1, 50) = 0x1234;
  const GPUBackendCommandParameters set_mask = GPUBackendCommandParameters::Make(false, 0, true, false);
  // Both texels have black colour bits. Only the value 0x0000 is transparent, so 0x8000 is drawn
  // although it looks the same.
  DrawRect(Rect(0, 50, 2, 1, 0x808080, mode, 0, set_mask), true, true, false);
  EXPECT_EQ(VRAM(0, 50), 0x1234) << "texel 0 is never drawn";
  EXPECT_EQ(VRAM(1, 50), 0x8000) << "texel 0x8000 is black";

  // Check mask: a protected pixel stays, an unprotected one loses its old state.
  VRAM(0, 60) = 0x801F;
  VRAM(1, 60) = 0x001F;
  const GPUBackendCommandParameters check = GPUBackendCommandParameters::Make(false, 0, false, true);
  // Pixel 0 has bit 15 set and is protected; pixel 1 has it clear and takes the white, 0x7FFF.
  DrawRect(Rect(0, 60, 2, 1, 0xF8F8F8, 0, 0, check), false, false, false);
  EXPECT_EQ(VRAM(0, 60), 0x801F);
  EXPECT_EQ(VRAM(1, 60), 0x7FFF);
  VRAM(0, 61) = 0x801F;
  DrawRect(Rect(0, 61, 1, 1, 0x000000), false, false, false);
  EXPECT_EQ(VRAM(0, 61), 0x0000) << "without the check the mask bit is replaced";
}

TEST_F(RasterizerTest, BlendModesPerChannel)
{
  const u16 bg = 20 | (2 << 5) | (31 << 10);
  const u32 fg_color = (24 << 3) | ((8 << 3) << 8) | ((31 << 3) << 16); // 24, 8, 31
  // Traced for red, background 20 and foreground 24: mode 0 averages to 22, mode 1 adds to 44 and
  // caps at 31, mode 2 subtracts to -4 and stops at 0, mode 3 adds a quarter, 20 + 6 = 26.
  const u16 expected[4] = {
    static_cast<u16>(22 | (5 << 5) | (31 << 10)),
    static_cast<u16>(31 | (10 << 5) | (31 << 10)),
    static_cast<u16>(0 | (0 << 5) | (0 << 10)),
    static_cast<u16>(26 | (4 << 5) | (31 << 10)),
  };
  for (u32 mode = 0; mode < 4; mode++)
  {
    VRAM(mode, 10) = bg;
    // The blend mode sits in bits 5-6 of the draw mode.
    DrawRect(Rect(static_cast<s32>(mode), 10, 1, 1, fg_color, static_cast<u16>(mode << 5)), false, false, true);
    EXPECT_EQ(VRAM(mode, 10), expected[mode]) << "mode " << mode;
  }

  // Textured: only texels with bit 15 blend.
  VRAM(64, 0) = 0x8000 | 4;
  VRAM(65, 0) = 4;
  VRAM(0, 20) = 10;
  VRAM(1, 20) = 10;
  // Additive blending with raw texels: the first gives 10 + 4 = 14 and keeps its bit 15, the
  // second has bit 15 clear and simply replaces the 10 with 4.
  DrawRect(Rect(0, 20, 2, 1, 0, 1 | (2 << 7) | (1 << 5)), true, true, true);
  EXPECT_EQ(VRAM(0, 20), 0x8000 | 14);
  EXPECT_EQ(VRAM(1, 20), 4);
}

TEST_F(RasterizerTest, TexelFetchLayoutsAndWrap)
{
  // 8-bit page at column 960: u' = 255 reads column (960 + 127) & 1023 = 63.
  VRAM(63, 5) = 0xAB00;
  g_gpu_clut[0xAB] = 0x1111;
  // Two 8-bit texels share a column, so u = 255 is the high byte of column offset 127. The index
  // found there, 0xAB, goes through the CLUT.
  EXPECT_EQ(FetchTexel(15 | (1 << 7), {0xFF, 0xFF, 0, 0}, 255, 5), 0x1111);

  // Tiled 4-bit: page column 512, (0x37, 0x25) → row 35, column 533, nibble 3.
  VRAM(533, 35) = 0x7000;
  g_gpu_clut[7] = 0x2222;
  // Bit 14 selects the tiled layout. Nibble 3 is the top one, so 0x7000 yields index 7.
  EXPECT_EQ(FetchTexel(8 | (1 << 14), {0xFF, 0xFF, 0, 0}, 0x37, 0x25), 0x2222);
  // Tiled 8-bit: (97, 7) → row 3, column 568, high byte.
  VRAM(568, 3) = 0x3300;
  g_gpu_clut[0x33] = 0x3333;
  EXPECT_EQ(FetchTexel(8 | (1 << 7) | (1 << 14), {0xFF, 0xFF, 0, 0}, 97, 7), 0x3333);

  // Texture window.
  VRAM(64 + 0x12, 0x30) = 0x4444;
  // The window computes (u & 0x0F) | 0x10, so 0xF2 becomes 0x12, and (v & 0x0F) | 0x30, so 0xF0
  // becomes 0x30.
  EXPECT_EQ(FetchTexel(1 | (2 << 7), {0x0F, 0x0F, 0x10, 0x30}, 0xF2, 0xF0), 0x4444);
}

TEST_F(RasterizerTest, RectangleFlipsClipAndInterlace)
{
  for (u32 u = 0; u < 256; u++)
    VRAM(64 + u, 0) = static_cast<u16>(u + 1);
  // X flip from u0 = 10 reads 11, 10, 9, ... and wraps from 0 to 255, as the console does;
  // Y flip from v0 = 1 reads rows 1, 0, 255.
  const u16 mode = 1 | (2 << 7) | (1 << 12);
  // Pixel 11 reads u = 0, which holds 1, and pixel 12 wraps to u = 255, which holds 256.
  DrawRect(Rect(0, 30, 14, 1, 0, mode, 10), true, true, false);
  for (u32 j = 0; j < 14; j++)
    EXPECT_EQ(VRAM(j, 30), static_cast<u16>(((11 - j) & 0xFF) + 1)) << j;
  VRAM(64 + 3, 1) = 0x1111;
  VRAM(64 + 3, 255) = 0x2222;
  // The texture coordinate has u = 3 in its low byte and v = 1 in its high byte. The middle pixel
  // is 4 because row 0 still holds u + 1.
  DrawRect(Rect(20, 30, 1, 3, 0, 1 | (2 << 7) | (1 << 13), 3 | (1 << 8)), true, true, false);
  EXPECT_EQ(VRAM(20, 30), 0x1111);
  EXPECT_EQ(VRAM(20, 31), 4);
  EXPECT_EQ(VRAM(20, 32), 0x2222);

  // Partly outside the area: only the inside is written.
  DrawRect(Rect(-2, 98, 6, 6, 0xF8F8F8), false, false, false, {1, 100, 2, 101});
  // 12 is the part of the flipped row 30 within the 12 columns scanned. The clipped rectangle
  // spans columns -2 to 3 and rows 98 to 103, of which the 2 x 2 area lets four pixels through.
  EXPECT_EQ(Written(12, 110).size(), 12u + 4u);

  // Interlaced, active line 1: only even rows.
  const GPUBackendCommandParameters il = GPUBackendCommandParameters::Make(true, 1, false, false);
  // Rows with the same parity as the active line are skipped, here the odd ones.
  DrawRect(Rect(600, 200, 1, 4, 0xF8F8F8, 0, 0, il), false, false, false);
  EXPECT_NE(VRAM(600, 200), 0);
  EXPECT_EQ(VRAM(600, 201), 0);
  EXPECT_NE(VRAM(600, 202), 0);
  EXPECT_EQ(VRAM(600, 203), 0);
}

// Builds an opaque command with draw mode 0 and no window effect. Vertices are x, y, colour and
// texture coordinate, and the list must fit the command's vertex array.
GPUBackendDrawPolygonCommand Polygon(std::initializer_list<PolygonVertex> vertices)
{
  GPUBackendDrawPolygonCommand cmd{};
  cmd.window = {0xFF, 0xFF, 0, 0};
  cmd.num_vertices = static_cast<u16>(vertices.size());
  u32 i = 0;
  for (const PolygonVertex& v : vertices)
    cmd.vertices[i++] = v;
  return cmd;
}

TEST_F(RasterizerTest, TriangleCoverageAndRejects)
{
  // The slanted edge x = y is the right-hand one and is left out, as is the bottom row 4, so rows
  // 1 to 3 hold one, two and three pixels and row 0 none. Adjoining triangles thus do not draw a
  // shared edge twice.
  const GPUBackendDrawPolygonCommand cmd = Polygon({{0, 0, 0xF8F8F8, 0}, {0, 4, 0xF8F8F8, 0}, {4, 4, 0xF8F8F8, 0}});
  TriangleRasterizerTable[0](FULL_AREA, &cmd, &cmd.vertices[0], &cmd.vertices[1], &cmd.vertices[2]);
  std::vector<std::pair<u32, u32>> expected;
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < y; x++)
      expected.emplace_back(x, y);
  EXPECT_EQ(Written(16, 16), expected);

  struct Case
  {
    s32 x1, y1, x2, y2;
    bool drawn;
  };
  // The first four cases straddle the size limits: 1023 wide or 511 high is drawn, one more is
  // dropped whole. The last two have their corners on one line and so no area.
  const Case cases[] = {{1023, 20, 0, 40, true}, {1024, 20, 0, 40, false}, {10, 511, 0, 511, true},
                        {10, 512, 0, 512, false}, {5, 0, 10, 0, false},   {5, 5, 10, 10, false}};
  for (const Case& c : cases)
  {
    std::memset(g_vram, 0, sizeof(g_vram));
    const GPUBackendDrawPolygonCommand t =
      Polygon({{0, 0, 0xF8F8F8, 0}, {c.x1, c.y1, 0xF8F8F8, 0}, {c.x2, c.y2, 0xF8F8F8, 0}});
    TriangleRasterizerTable[0]({0, 0, 1023, 1023}, &t, &t.vertices[0], &t.vertices[1], &t.vertices[2]);
    bool any = false;
    for (u32 i = 0; i < VRAM_SIZE_PIXELS && !any; i++)
      any = g_vram[i] != 0;
    EXPECT_EQ(any, c.drawn) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

// Bit 9 of the draw mode is the dither flag. The end points are passed to the drawer separately,
// so the vertex count is all that is filled in besides.
GPUBackendDrawLineCommand LineCmd(bool dither_mode = false)
{
  GPUBackendDrawLineCommand cmd{};
  cmd.draw_mode = dither_mode ? (1 << 9) : 0;
  cmd.num_vertices = 2;
  return cmd;
}

TEST_F(RasterizerTest, LinePixelLists)
{
  struct Case
  {
    LineVertex p, q;
    std::vector<std::pair<u32, u32>> pixels; // in row order, as Written lists them
  };
  // The minor axis is rounded to the nearest pixel: from (0, 0) to (5, 2) y runs 0, 0.4, 0.8, 1.2,
  // 1.6, 2 and gives rows 0, 0, 1, 1, 2, 2. Both end points are drawn, and a line of no length is
  // one pixel.
  const Case cases[] = {
    {{0, 0, 0xF8F8F8}, {3, 0, 0xF8F8F8}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
    {{0, 0, 0xF8F8F8}, {3, 1, 0xF8F8F8}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
    {{0, 1, 0xF8F8F8}, {3, 0, 0xF8F8F8}, {{2, 0}, {3, 0}, {0, 1}, {1, 1}}},
    {{0, 0, 0xF8F8F8}, {5, 2, 0xF8F8F8}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
    {{2, 2, 0xF8F8F8}, {2, 2, 0xF8F8F8}, {{2, 2}}},
    {{0, 0, 0xF8F8F8}, {1023, 0, 0xF8F8F8}, {}},
    {{0, 0, 0xF8F8F8}, {1024, 0, 0xF8F8F8}, {}},
  };
  for (const Case& c : cases)
  {
    std::memset(g_vram, 0, sizeof(g_vram));
    const GPUBackendDrawLineCommand cmd = LineCmd();
    LineRasterizerTable[0](FULL_AREA, &cmd, &c.p, &c.q);
    // The two long lines have empty pixel lists that are not compared: a length of 1023 must reach
    // its last column, and 1024 must draw nothing.
    if (c.q.x == 1023)
      EXPECT_NE(VRAM(1023, 0), 0);
    else if (c.q.x == 1024)
      EXPECT_EQ(Written(1024, 4).size(), 0u);
    else
      EXPECT_EQ(Written(8, 4), c.pixels) << c.q.x << "," << c.q.y;
  }
}

TEST_F(RasterizerTest, ShadedLinesAndDither)
{
  // Vertical: drawn from the second vertex, which gives the first pixel its colour.
  const LineVertex p{0, 0, 0}, q{0, 3, 0xF8};
  const GPUBackendDrawLineCommand cmd = LineCmd();
  LineRasterizerTable[LineIndex(true, false, false)](FULL_AREA, &cmd, &p, &q);
  EXPECT_EQ(VRAM(0, 3) & 31, 31);
  EXPECT_EQ(VRAM(0, 0) & 31, 0);

  // 0 to 255 over 255 steps reaches 255 at the end point.
  const LineVertex a{0, 10, 0}, b{255, 10, 0xFF};
  LineRasterizerTable[LineIndex(true, false, false)](FULL_AREA, &cmd, &a, &b);
  EXPECT_EQ(VRAM(255, 10) & 31, 31);

  // A flat line with dithering on is dithered: colour 6 at (2, 1) gives 1.
  const GPUBackendDrawLineCommand dithered = LineCmd(true);
  const LineVertex c{0, 1, 6}, d{3, 1, 6};
  LineRasterizerTable[LineIndex(false, false, true)](FULL_AREA, &dithered, &c, &d);
  // The same colour gives 0 one pixel further on, where the dither cell has a smaller offset.
  EXPECT_EQ(VRAM(2, 1), 1);
  EXPECT_EQ(VRAM(3, 1), 0);
}

// Long lines wholly inside the area and the VRAM height run eight steps a group without per-pixel
// tests (x-major or y-major, reading old pixels only to blend or check the mask bit). Drawn again with
// an area that cuts them, they take the general path: the pixels left inside the cut must be the same
// and none outside it may change. A line whose rows pass the VRAM height wraps and never writes past it.
TEST_F(RasterizerTest, LongLinesCutByTheAreaKeepTheirPixels)
{
  struct Case
  {
    LineVertex p, q;
    u8 params;          // mask bits: 4 sets, 8 checks
    u16 blend_mode;     // draw mode bits 5-6
    u32 vram_height;
    DrawingArea whole, cut;
  };
  constexpr DrawingArea FULL_1024{0, 0, 1023, 1023};
  constexpr DrawingArea CUT{60, 50, 260, 300};
  const Case cases[] = {
    {{10, 20, 0x102030}, {300, 140, 0xF0E0D0}, 0, 0, 512, FULL_AREA, CUT},    // x-major, down
    {{40, 400, 0xFF00FF}, {90, 100, 0x00FF00}, 0, 1, 512, FULL_AREA, CUT},    // y-major, up
    {{70, 60, 0x00FFFF}, {95, 293, 0xFF0000}, 8, 2, 512, FULL_AREA, CUT},     // y-major, down; mask checked
    {{250, 120, 0x808080}, {30, 123, 0x404040}, 12, 3, 512, FULL_AREA, CUT},  // almost flat, drawn from q
    {{300, 250, 0x204060}, {60, 10, 0xE0C0A0}, 4, 0, 512, FULL_AREA, CUT},    // 45 degrees, drawn from q
    {{20, 290, 0x0000FF}, {280, 62, 0xFFFFFF}, 8, 1, 512, FULL_AREA, CUT},    // x-major, up; mask checked
    {{100, 600, 0x123456}, {400, 900, 0xFEDCBA}, 8, 0, 1024, FULL_1024, {60, 550, 260, 800}}, // rows past 511, tall VRAM
  };
  // Taken from the array's own size, so the comparison also covers storage beyond a 512-row
  // layout.
  constexpr u32 ROWS = sizeof(g_vram) / sizeof(g_vram[0]) / VRAM_WIDTH;
  // Multiplying by a large odd constant and keeping bits 16-31 gives a noise-like pattern. Bit 15
  // is set in some pixels and clear in others, so the mask check has both kinds to meet, and a
  // blend with the wrong old pixel shows.
  std::vector<u16> background(VRAM_WIDTH * ROWS);
  for (size_t i = 0; i < background.size(); i++)
    background[i] = static_cast<u16>(i * 2654435761u >> 16);

  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << " " << c.q.x << "," << c.q.y);
    g_gpu_layout.vram_height = c.vram_height;
    GPUBackendDrawLineCommand cmd = LineCmd(true);
    cmd.params.bits = c.params;
    cmd.draw_mode |= static_cast<u16>(c.blend_mode << 5);
    // Three flags make eight drawers, each run on every line.
    for (u32 index = 0; index < 8; index++)
    {
      SCOPED_TRACE(index);
      // Both draws must start from the same pixels, since blending and the mask check depend on
      // what is there.
      std::memcpy(g_vram, background.data(), sizeof(g_vram));
      LineRasterizerTable[index](c.whole, &cmd, &c.p, &c.q);
      const std::vector<u16> whole(g_vram, g_vram + VRAM_WIDTH * ROWS);
      std::memcpy(g_vram, background.data(), sizeof(g_vram));
      LineRasterizerTable[index](c.cut, &cmd, &c.p, &c.q);
      u32 changed = 0;
      for (u32 y = 0; y < ROWS; y++)
      {
        for (u32 x = 0; x < VRAM_WIDTH; x++)
        {
          const s32 sx = static_cast<s32>(x), sy = static_cast<s32>(y);
          const bool in_cut = sx >= c.cut.left && sx <= c.cut.right && sy >= c.cut.top && sy <= c.cut.bottom;
          // Inside the cut the uncut drawing is the reference; outside it the untouched background
          // is. Colour steps and rounding must therefore not restart where the line enters the
          // area.
          const u16 expected = in_cut ? whole[y * VRAM_WIDTH + x] : background[y * VRAM_WIDTH + x];
          ASSERT_EQ(VRAM(x, y), expected) << x << "," << y;
          changed += (VRAM(x, y) != background[y * VRAM_WIDTH + x]);
        }
      }
      // Without this, two draws that both wrote nothing would pass.
      EXPECT_GT(changed, 20u);
    }
  }

  g_gpu_layout.vram_height = 512;
  // The line ends on row 700, past the height of 512, so its tail belongs on rows from 0 on; the
  // end point lands on row 188.
  const LineVertex p{100, 400, 0x123456}, q{300, 700, 0xFEDCBA};
  const GPUBackendDrawLineCommand cmd = LineCmd(true);
  for (u32 index = 0; index < 8; index++)
  {
    std::memcpy(g_vram, background.data(), sizeof(g_vram));
    // An area down to row 1023 keeps clipping from hiding the wrap.
    LineRasterizerTable[index]({0, 0, 1023, 1023}, &cmd, &p, &q);
    EXPECT_TRUE(std::equal(background.begin() + 512 * VRAM_WIDTH, background.end(), g_vram + 512 * VRAM_WIDTH))
      << index;
    EXPECT_NE(VRAM(300, 700 - 512), background[(700 - 512) * VRAM_WIDTH + 300]) << index;
  }
}

} // namespace
