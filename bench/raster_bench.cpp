// Software rasterizer speed. "pixels" is the drawn pixels per second; "x_model" is the emulated
// time the GPU's cost model charges for the same work (command ticks at 67.7376 MHz) per second of
// drawing: the goal is 10 or more for every kind on one core. The replay benchmark runs a hardware
// test program's recorded frames through the software GPU; "x_realtime" is frames per second / 59.94.

#include "core/gpu/gpu.h"
#include "core/gpu/gpu_sw.h"
#include "core/gpu/gpu_sw_rasterizer.h"
#include "core/settings.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace GPU_SW_Rasterizer;

constexpr double COMMAND_TICKS_PER_SECOND = 67737600.0;
// The corners are inclusive, so this is all 1024 x 512 pixels of VRAM and none of the shapes below
// is clipped.
constexpr DrawingArea FULL_AREA = {0, 0, 1023, 511};
constexpr u32 SIZE = 256;

// The order matters: SetUpDraw subtracts 1 to get the hardware colour mode, so Bits4, Bits8 and
// Bits15 become 0, 1 and 2.
enum class Texture : u32
{
  None,
  Bits4,
  Bits8,
  Bits15,
};

// One drawing variant. The constants further down fill it by position, so a reordered bool would
// silently change what they measure.
struct Kind
{
  Texture texture;
  bool raw;
  bool semi_transparent;
  bool shaded;
};

// Random VRAM (so texels are rarely transparent) and a CLUT; texture page at (512, 0).
void PrepareVRAM()
{
  std::mt19937 random(42);
  // The low bit is forced on so that no 15-bit texel or CLUT entry is 0, the value the console
  // skips as transparent. Skipped pixels would make drawing look faster than it is.
  for (u16& pixel : g_vram)
    pixel = static_cast<u16>(random() | 1);
  for (u16& entry : g_gpu_clut)
    entry = static_cast<u16>(random() | 1);
  g_gpu_layout = {};
}

// A template because the polygon, rectangle and line commands are set up through the same fields.
template<typename Command>
void SetUpDraw(Command& cmd, const Kind& kind)
{
  cmd.window = {0xFF, 0xFF, 0, 0};
  // An untextured kind also gets mode 0, the same as Bits4; the textured bit in rc tells them
  // apart.
  const u32 colour_mode = kind.texture == Texture::None ? 0 : static_cast<u32>(kind.texture) - 1;
  // The 8 is the page's X base in steps of 64 pixels, which gives 512. The colour mode starts at
  // bit 7 and the blend mode at bit 5, so TEX15_SEMI becomes 8 + 256 + 32 = 0x128.
  cmd.draw_mode = static_cast<u16>(8 | (colour_mode << 7) | (kind.semi_transparent ? (1u << 5) : 0));
  // The bits sit where a GP0 draw command word has them: TEX4_RAW gives 0x05000000.
  cmd.rc = (kind.raw ? (1u << 24) : 0) | (kind.semi_transparent ? (1u << 25) : 0) |
           (kind.texture != Texture::None ? (1u << 26) : 0) | (kind.shaded ? (1u << 28) : 0);
}

// Both arguments are totals over all iterations, as kIsRate divides them by the elapsed time. For
// example, 67,737,600 ticks drawn in 0.1 s give an x_model of 10.
void Report(benchmark::State& state, double pixels, double model_ticks)
{
  state.counters["pixels"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
  state.counters["x_model"] = benchmark::Counter(model_ticks / COMMAND_TICKS_PER_SECOND, benchmark::Counter::kIsRate);
}

// A right triangle of SIZE x SIZE: cost |area|, doubled when textured, +half when blended.
void BM_Triangle(benchmark::State& state, Kind kind)
{
  PrepareVRAM();
  GPUBackendDrawPolygonCommand cmd{};
  SetUpDraw(cmd, kind);
  cmd.num_vertices = 3;
  const s32 s = static_cast<s32>(SIZE);
  // The last value packs the texture coordinate, u in the low byte and v in the high one, so the
  // corners span the 256 x 256 texels. Colour 0x80 per channel leaves a modulated texel unchanged.
  cmd.vertices[0] = {0, 0, 0x808080, 0x0000};
  cmd.vertices[1] = {s, 0, kind.shaded ? 0x00FF00u : 0x808080u, 0x00FF};
  cmd.vertices[2] = {0, s, kind.shaded ? 0xFF0000u : 0x808080u, 0xFF00};
  // Dithering goes with colours that are computed: shading, or a texture modulated by the vertex
  // colour. Flat and raw textured triangles do without.
  const bool dithered = kind.shaded || (kind.texture != Texture::None && !kind.raw);
  // The function is looked up once, outside the loop, so the table access is not timed.
  const DrawTriangleFunction draw =
    TriangleRasterizerTable[TriangleIndex(kind.shaded, kind.texture != Texture::None, kind.raw,
                                          kind.semi_transparent, dithered)];

  // 256 x 256 / 2 is 32,768 ticks for a flat triangle and 65,536 for a textured one. Blending a
  // flat one adds 16,384.5, as the sum is done in doubles and not rounded.
  double area = SIZE * SIZE / 2.0;
  double cost = kind.texture != Texture::None ? 2 * area : area;
  if (kind.semi_transparent)
    cost += (cost + 1) / 2;
  for (auto _ : state)
    draw(FULL_AREA, &cmd, &cmd.vertices[0], &cmd.vertices[1], &cmd.vertices[2]);
  // The pixel figure is the geometric area, not a count of pixels written.
  Report(state, area * static_cast<double>(state.iterations()), cost * static_cast<double>(state.iterations()));
}

// A SIZE x SIZE rectangle with the front end's per-line cost.
void BM_Rectangle(benchmark::State& state, Kind kind)
{
  PrepareVRAM();
  GPUBackendDrawRectangleCommand cmd{};
  SetUpDraw(cmd, kind);
  cmd.x = 0;
  cmd.y = 0;
  cmd.width = SIZE;
  cmd.height = SIZE;
  cmd.color = 0x808080;
  // The rectangle table has no index for shading or dithering, so a shaded kind could not be told
  // from a flat one here.
  const DrawRectangleFunction draw =
    RectangleRasterizerTable[RectangleIndex(kind.texture != Texture::None, kind.raw, kind.semi_transparent)];

  const u32 w = SIZE;
  // Ticks for one line of w pixels, 256 when untextured. The cases below give 512 for 4-bit, 512 +
  // 256 = 768 for 8-bit and 256 + 1024 = 1280 for 15-bit texels. The branches for w below 32 apply
  // only if SIZE is made smaller.
  u32 per_line = w;
  switch (kind.texture)
  {
    case Texture::Bits4:
      per_line = 2 * w;
      break;
    case Texture::Bits8:
      per_line = (w < 32) ? 2 * w : ((2 * w) & ~7u) + w;
      break;
    case Texture::Bits15:
      per_line = (w < 32) ? 2 * w : w + 4 * (w & ~1u);
      break;
    case Texture::None:
      break;
  }
  // Blending adds half a tick per pixel, rounded up: 128 here, so TEX15_SEMI costs 1280 + 128 =
  // 1408 a line.
  if (kind.semi_transparent)
    per_line += (w + 1) / 2;

  for (auto _ : state)
    draw(FULL_AREA, &cmd);
  const double iterations = static_cast<double>(state.iterations());
  Report(state, double(SIZE) * SIZE * iterations, double(per_line) * SIZE * iterations);
}

// A diagonal line SIZE long: cost max(width, height).
void BM_Line(benchmark::State& state, Kind kind)
{
  PrepareVRAM();
  // The vertices follow the command in the same block, so it is built by placement new in storage
  // sized for two of them. The vector owns the memory and must outlive the pointer.
  std::vector<u8> storage(GPUBackendDrawLineCommand::SizeFor(2));
  GPUBackendDrawLineCommand* cmd = new (storage.data()) GPUBackendDrawLineCommand();
  SetUpDraw(*cmd, kind);
  cmd->num_vertices = 2;
  cmd->Vertices()[0] = {10, 10, 0x808080};
  // From (10, 10) to (266, 138): 256 across and 128 down, so x is the longer axis.
  cmd->Vertices()[1] = {10 + static_cast<s32>(SIZE), 10 + static_cast<s32>(SIZE) / 2,
                        kind.shaded ? 0xFF00FFu : 0x808080u};
  // Shading is passed twice because it also brings dithering, as in BM_Triangle; a line has no
  // texture that could ask for it.
  const DrawLineFunction draw = LineRasterizerTable[LineIndex(kind.shaded, kind.semi_transparent, kind.shaded)];
  for (auto _ : state)
    draw(FULL_AREA, cmd, &cmd->Vertices()[0], &cmd->Vertices()[1]);
  // Both end points are drawn, which makes 257 pixels. The model charges one tick for each, so the
  // same number serves for both counters.
  const double pixels = static_cast<double>(SIZE + 1) * static_cast<double>(state.iterations());
  Report(state, pixels, pixels);
}

// The triangle recording: 64 frames of Gouraud triangles, replayed through the software GPU inline.
void BM_ReplayTriangleRecording(benchmark::State& state)
{
  std::ifstream stream(TestSupport::TestDataPath("ps1-hw/gpu/triangle/gp0.txt"));
  std::vector<std::pair<u32, u32>> words; // register offset, value
  u32 frames = 0;
  std::string line;
  while (std::getline(stream, line))
  {
    if (line.starts_with("# frame"))
      frames++;
    // 12 is the shortest line that holds a 4-character prefix and 8 hex digits; shorter lines and
    // comments carry no register write.
    if (line.size() < 12 || line[0] == '#')
      continue;
    // The third character picks the register: "GP0 E1000000" becomes offset 0x00 with value
    // 0xE1000000, and a digit other than 0 there selects offset 0x04.
    words.emplace_back(line[2] == '0' ? 0x00 : 0x04, static_cast<u32>(std::stoul(line.substr(4, 8), nullptr, 16)));
  }
  // A file that can't be opened ends up here too, since the read loop then never runs.
  if (words.empty() || frames == 0)
  {
    state.SkipWithError("recording not found");
    return;
  }

  // Set before the GPU is created, so that the drawing happens on the thread being timed.
  g_settings.gpu_use_thread = false;
  g_settings.gpu_max_run_ahead = INT_MAX;
  g_gpu_layout = {};
  g_gpu = CreateSoftwareGPU(nullptr);
  g_gpu->Reset(true);
  for (auto _ : state)
  {
    for (const auto& [offset, value] : words)
      GPU::WriteRegister(offset, value);
    // Waits for outstanding drawing inside the timed loop, so a pass can't end with work left
    // over. The cast holds because CreateSoftwareGPU made the object.
    static_cast<GPU_SW*>(g_gpu.get())->GetBackend().Sync(true);
  }
  g_gpu.reset();
  // 64 frames are about 1.07 s of console time, so a pass that takes 0.1 s reports roughly 10.7.
  state.counters["x_realtime"] =
    benchmark::Counter(static_cast<double>(frames) / 59.94 * static_cast<double>(state.iterations()),
                       benchmark::Counter::kIsRate);
}

// The values are texture, raw, semi-transparent and shaded, in that order.
constexpr Kind FLAT = {Texture::None, false, false, false};
constexpr Kind GOURAUD = {Texture::None, false, false, true};
constexpr Kind SEMI = {Texture::None, false, true, false};
constexpr Kind TEX4 = {Texture::Bits4, false, false, false};
constexpr Kind TEX8 = {Texture::Bits8, false, false, false};
constexpr Kind TEX15 = {Texture::Bits15, false, false, false};
constexpr Kind TEX4_RAW = {Texture::Bits4, true, false, false};
constexpr Kind TEX8_RAW = {Texture::Bits8, true, false, false};
constexpr Kind TEX15_RAW = {Texture::Bits15, true, false, false};
constexpr Kind TEX15_SEMI = {Texture::Bits15, false, true, false};

} // namespace

BENCHMARK_CAPTURE(BM_Triangle, flat, FLAT);
BENCHMARK_CAPTURE(BM_Triangle, gouraud, GOURAUD);
BENCHMARK_CAPTURE(BM_Triangle, semi_transparent, SEMI);
BENCHMARK_CAPTURE(BM_Triangle, textured4, TEX4);
BENCHMARK_CAPTURE(BM_Triangle, textured8, TEX8);
BENCHMARK_CAPTURE(BM_Triangle, textured15, TEX15);
BENCHMARK_CAPTURE(BM_Triangle, textured4_raw, TEX4_RAW);
BENCHMARK_CAPTURE(BM_Triangle, textured8_raw, TEX8_RAW);
BENCHMARK_CAPTURE(BM_Triangle, textured15_raw, TEX15_RAW);
BENCHMARK_CAPTURE(BM_Triangle, textured15_semi_transparent, TEX15_SEMI);
// No Gouraud entry here, as rectangles have one colour; the lines below likewise have no textured
// entries.
BENCHMARK_CAPTURE(BM_Rectangle, flat, FLAT);
BENCHMARK_CAPTURE(BM_Rectangle, semi_transparent, SEMI);
BENCHMARK_CAPTURE(BM_Rectangle, textured4, TEX4);
BENCHMARK_CAPTURE(BM_Rectangle, textured8, TEX8);
BENCHMARK_CAPTURE(BM_Rectangle, textured15, TEX15);
BENCHMARK_CAPTURE(BM_Rectangle, textured4_raw, TEX4_RAW);
BENCHMARK_CAPTURE(BM_Rectangle, textured8_raw, TEX8_RAW);
BENCHMARK_CAPTURE(BM_Rectangle, textured15_raw, TEX15_RAW);
BENCHMARK_CAPTURE(BM_Rectangle, textured15_semi_transparent, TEX15_SEMI);
BENCHMARK_CAPTURE(BM_Line, flat, FLAT);
BENCHMARK_CAPTURE(BM_Line, gouraud, GOURAUD);
BENCHMARK_CAPTURE(BM_Line, semi_transparent, SEMI);
BENCHMARK(BM_ReplayTriangleRecording)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
