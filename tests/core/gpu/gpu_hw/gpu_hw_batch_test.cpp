// The hardware renderer's batch geometry on the recording device: the vertices a GP0 command leaves in
// the mapped stream (native coordinates at 1x) and the draws a flush issues.
#include "core/gpu/gpu_fixture.h"
#include "core/gpu/gpu_hw/gpu_hw_streams.h"
#include "core/gpu/gpu_hw/gpu_hw_test_settings.h"
#include "support/null_gpu_device.h"

#include "core/gpu/gpu_hw/gpu_hw_test_access.h"

#include "core/gpu/gpu_hw.h"
#include "core/gpu/gpu_sw.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace GPUHWTests;
using NullDevice = TestSupport::NullGPUDevice;

// One block of four vertices: its box and the texture coordinates of its first vertex.
struct Block
{
  float x0, y0, x1, y1;
  u16 u, v;
  bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Block& b)
{
  return os << "(" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ") uv " << b.u << "," << b.v;
}

class GPUHWBatchTest : public GPUTest
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    GPUHWTests::ResetHardwareSettings();
    g_gpu.reset();
    NullDevice::Options options;
    options.features.dual_source_blend = options.features.noperspective_interpolation = true;
    options.features.texture_buffers = options.features.texture_copy_to_self = true;
    g_gpu_device = std::make_unique<NullDevice>(options);
    ASSERT_TRUE(Device().CreateForTest());
    StartRenderer();
  }

  // A new renderer (hardware unless asked otherwise) under the settings as they are now.
  static void StartRenderer(bool hardware = true)
  {
    g_gpu.reset();
    Error error;
    g_gpu = hardware ? CreateHardwareGPU(&error) : CreateSoftwareGPU(&error);
    ASSERT_NE(g_gpu, nullptr) << error.GetDescription();
    g_gpu->Reset(true);
  }

  struct Batch
  {
    std::vector<BatchVertex> vertices;
    std::vector<u16> indices;
  };

  // The stream after a drawing area of (0,0)-(511,255); the calls before it are dropped. No timing
  // events run here: every command executes at once, whatever drawing time it queues.
  static void Run(const Stream& stream)
  {
    Stream setup;
    Append(setup, {0xE3000000u, 0xE403FDFFu, 0xE5000000u});
    Replay(setup);
    if (g_gpu->IsHardwareRenderer())
      Device().TakeCalls();
    for (const Word& w : stream)
    {
      GPU::WriteRegister(w.port, w.value);
      g_gpu->ExecuteCommands(true);
    }
  }

  // Flushes and returns the last batch the device was given (its vertices and indices from the base).
  static Batch LastBatch()
  {
    g_gpu->FlushRender();
    Batch b;
    if (CountDraws() == 0)
      return b;
    b.vertices.resize(Device().GetLastUnmappedVertexCount());
    std::memcpy(b.vertices.data(), Device().GetMappedVertices().data(), b.vertices.size() * sizeof(BatchVertex));
    const std::vector<u16>& indices = Device().GetMappedIndices();
    b.indices.assign(indices.begin(), indices.begin() + Device().GetLastUnmappedIndexCount());
    return b;
  }

  void TearDown() override
  {
    g_gpu.reset();
    g_gpu_device.reset();
    GPUTest::TearDown();
  }

  static NullDevice& Device() { return static_cast<NullDevice&>(*g_gpu_device); }

  static size_t CountDraws()
  {
    return static_cast<size_t>(std::ranges::count_if(
      Device().Calls(), [](const std::string& c) { return c.starts_with("DrawIndexed"); }));
  }

  // Runs the stream, flushes, and returns the blocks of the last batch, four vertices a block.
  static std::vector<Block> Draw(const Stream& stream)
  {
    Run(stream);
    const std::vector<BatchVertex> v = LastBatch().vertices;
    std::vector<Block> blocks;
    for (u32 i = 0; i + 3 < v.size(); i += 4)
    {
      blocks.push_back({std::min({v[i].x, v[i + 1].x, v[i + 2].x, v[i + 3].x}),
                        std::min({v[i].y, v[i + 1].y, v[i + 2].y, v[i + 3].y}),
                        std::max({v[i].x, v[i + 1].x, v[i + 2].x, v[i + 3].x}),
                        std::max({v[i].y, v[i + 1].y, v[i + 2].y, v[i + 3].y}), v[i].u, v[i].v});
    }
    return blocks;
  }
};

Stream Commands(std::initializer_list<u32> gp0)
{
  Stream s;
  Append(s, gp0);
  return s;
}

TEST_F(GPUHWBatchTest, RectanglesAreCutWhereTheTextureWraps)
{
  struct Case
  {
    const char* name;
    Stream stream;
    std::vector<Block> blocks;
  };
  const Case cases[] = {
    // A raw-textured rectangle 300 wide from u = 200: 56 texels up to the wrap, then 244 from u = 0.
    {"wrap", Commands({0xE1000000u, 0x65000000u, 0x000A000Au, 0x000000C8u, 0x0004012Cu}),
     {{10, 10, 66, 14, 200, 0}, {66, 10, 310, 14, 0, 0}}},
    // Flipped in x from u = 10: 11 texels down to 0, then the block from u = 255 (its first vertex one
    // texel to the right).
    {"x flip", Commands({0xE1001000u, 0x65000000u, 0x000A000Au, 0x0000000Au, 0x00040014u}),
     {{10, 10, 21, 14, 11, 0}, {21, 10, 30, 14, 256, 0}}},
    // Wholly right of the drawing area: nothing.
    {"outside", Commands({0x60FFFFFFu, 0x000A0258u, 0x00040010u}), {}},
    // A one-point line covers its pixel.
    {"point line", Commands({0x40FFFFFFu, 0x00050005u, 0x00050005u}), {{5, 5, 6, 6, 0, 0}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Draw(c.stream), c.blocks);
  }
}

TEST_F(GPUHWBatchTest, EachBackgroundMinusForegroundPrimitiveIsItsOwnBatch)
{
  // Semi-transparent flat rectangles after a draw mode of the given blending mode: one, then two that
  // overlap. Subtraction cannot blend two primitives of one batch in one go; addition can.
  const auto draws = [](u32 blending, u32 rectangles) {
    Stream s = Commands({0xE1000000u | (blending << 5)});
    for (u32 i = 0; i < rectangles; i++)
      Append(s, {0x62FFFFFFu, 0x000A000Au + i * 0x00020002u, 0x00100010u});
    Draw(s);
    return CountDraws();
  };
  const size_t subtract_one = draws(2, 1);
  ASSERT_GT(subtract_one, 0u);
  EXPECT_EQ(draws(2, 2), 2 * subtract_one);
  EXPECT_EQ(draws(1, 2), draws(1, 1));
}

TEST_F(GPUHWBatchTest, OversizedTrianglesAreDroppedAndAQuadKeepsItsOtherHalf)
{
  // A vertex 1100 pixels left of the others: the triangle is wider than 1024 and drawn not at all.
  Run(Commands({0x20FFFFFFu, 0x000AFDA8u, 0x000A01F4u, 0x001401F4u}));
  EXPECT_TRUE(LastBatch().indices.empty());

  // The same vertex first in a quad: only the second triangle (vertices 1, 2, 3) is drawn.
  Run(Commands({0x28FFFFFFu, 0x000AFDA8u, 0x000A01F4u, 0x001401F4u, 0x001401FEu}));
  const Batch b = LastBatch();
  ASSERT_EQ(b.indices, (std::vector<u16>{2, 1, 3}));
  ASSERT_EQ(b.vertices.size(), 4u);
  EXPECT_EQ(std::make_pair(b.vertices[1].x, b.vertices[1].y), std::make_pair(500.0f, 10.0f));
  EXPECT_EQ(std::make_pair(b.vertices[3].x, b.vertices[3].y), std::make_pair(510.0f, 20.0f));
}

TEST_F(GPUHWBatchTest, BasicTriangleLineDetectionAtTwiceTheResolution)
{
  g_settings.gpu_resolution_scale = 2;
  g_settings.gpu_line_detect_mode = GPULineDetectMode::BasicTriangles;
  StartRenderer();
  // A one-pixel-wide flat triangle (10,5), (11,5), (11,20) becomes the rectangle 10-11 x 5-20.
  Run(Commands({0x20FFFFFFu, 0x0005000Au, 0x0005000Bu, 0x0014000Bu}));
  const Batch b = LastBatch();
  ASSERT_EQ(b.vertices.size(), 4u);
  std::set<std::pair<float, float>> corners;
  for (const BatchVertex& v : b.vertices)
    corners.insert({v.x, v.y});
  EXPECT_EQ(corners, (std::set<std::pair<float, float>>{{10, 5}, {11, 5}, {10, 20}, {11, 20}}));
  ASSERT_EQ(b.indices.size(), 6u);
  EXPECT_EQ(std::set<u16>(b.indices.begin() + 3, b.indices.end()).count(3), 1u) << "the second triangle uses the new vertex";
}

TEST_F(GPUHWBatchTest, DepthCounterRestartsBeforeItPassesTheRange)
{
  // Mask checking on: each primitive takes the next depth. A triangle needs four vertices of room.
  struct Case
  {
    s32 start;
    size_t draws;
    s32 depth_after;
  };
  for (const Case& c : {Case{65530, 1, 65531}, Case{65531, 2, 2}})
  {
    SCOPED_TRACE(c.start);
    StartRenderer();
    Run(Commands({0xE6000002u, 0x20FFFFFFu, 0x00000000u, 0x00000010u, 0x00100000u}));
    GPU_HWTestAccess access(static_cast<GPU_HW&>(*g_gpu));
    access.SetCurrentDepth(c.start);
    Device().TakeCalls();
    for (const Word& w : Commands({0x20FFFFFFu, 0x00200020u, 0x00200030u, 0x00300020u}))
    {
      GPU::WriteRegister(w.port, w.value);
      g_gpu->ExecuteCommands(true);
    }
    const Batch b = LastBatch();
    EXPECT_EQ(CountDraws(), c.draws) << "a restart flushes the batch before it";
    EXPECT_EQ(access.CurrentDepth(), c.depth_after);
    ASSERT_FALSE(b.vertices.empty());
    EXPECT_FLOAT_EQ(b.vertices.back().z, 1.0f - static_cast<float>(c.depth_after) / 65535.0f);
  }
}

TEST_F(GPUHWBatchTest, SamplingACPUWrittenAreaFlushesAndRefreshesTheReadTextureFirst)
{
  // 15-bit page at (640, 256); 16 x 16 texels written by the CPU at u, v = 100.
  const u32 page = 0x011Au;
  Stream s = GPUHWTests::Write(740, 356, 16, 16, 0x1234);
  // A textured triangle away from the written texels, then one that samples them.
  Append(s, {0x24808080u, 0x00100010u, 0x00000000u, 0x00100020u, (page << 16) | 0x0010u, 0x00200010u, 0x1000u});
  Append(s, {0x24808080u, 0x00400040u, 0x00006464u, 0x00400050u, (page << 16) | 0x6474u, 0x00500040u, 0x7464u});
  Run(s);
  const Batch b = LastBatch();
  const std::vector<std::string> calls = Device().TakeCalls();
  std::vector<size_t> draws, copies;
  for (size_t i = 0; i < calls.size(); i++)
  {
    if (calls[i].starts_with("DrawIndexed"))
      draws.push_back(i);
    else if (calls[i].starts_with("CopyTextureRegion"))
      copies.push_back(i);
  }
  ASSERT_EQ(draws.size(), 2u) << "the second triangle starts a batch of its own";
  EXPECT_TRUE(std::ranges::any_of(copies, [&](size_t c) { return c > draws[0] && c < draws[1]; }))
    << "the read texture is refreshed between the two batches";
  // The new batch holds the second triangle alone, its indices from the new streams' start.
  ASSERT_EQ(b.vertices.size(), 3u);
  EXPECT_EQ(b.vertices[0].x, 64.0f);
  EXPECT_EQ(b.indices, (std::vector<u16>{0, 1, 2}));
}

TEST_F(GPUHWBatchTest, DrawingTimeEqualsTheSoftwareFrontEnds)
{
  struct Case
  {
    const char* name;
    Stream stream;
  };
  const Case cases[] = {
    {"flat triangle past the area", Commands({0x20FFFFFFu, 0x000A000Au, 0x000A0258u, 0x012C000Au})},
    {"semi-transparent Gouraud textured quad",
     Commands({0x3E808080u, 0x00100010u, 0x00000000u, 0x00FF00FFu, 0x00100060u, 0x011A0040u, 0x0000FF00u, 0x00500010u,
               0x4000u, 0x00FF0000u, 0x00500060u, 0x4040u})},
    {"quad with a far first vertex", Commands({0x28FFFFFFu, 0x000AFDA8u, 0x000A01F4u, 0x001401F4u, 0x001401FEu})},
    {"8-bit rectangle across a wrap", Commands({0xE1000080u, 0x64808080u, 0x000A000Au, 0x000000C8u, 0x0014012Cu})},
    {"clipped line", Commands({0x40FFFFFFu, 0x0005FFECu, 0x00280258u})},
    {"Gouraud polyline", Commands({0x58FF0000u, 0x00050005u, 0x0000FF00u, 0x00400050u, 0x000000FFu, 0x00100100u,
                                   0x55555555u})},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    s32 ticks[2];
    for (const bool hardware : {false, true})
    {
      StartRenderer(hardware);
      Run(c.stream);
      ticks[hardware] = g_gpu->GetPendingCommandTicks();
    }
    EXPECT_GT(ticks[0], 0);
    EXPECT_EQ(ticks[1], ticks[0]);
  }
}

} // namespace
