// The hardware renderer's batch geometry on the recording device: the vertices a GP0 command leaves in
// the mapped stream (native coordinates at 1x) and the draws a flush issues.
#include "core/gpu/gpu_fixture.h"
#include "core/gpu_hw/gpu_hw_streams.h"
#include "core/gpu_hw/gpu_hw_test_settings.h"
#include "support/null_gpu_device.h"

#include "core/gpu_hw.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
    Error error;
    g_gpu = CreateHardwareGPU(&error);
    ASSERT_NE(g_gpu, nullptr) << error.GetDescription();
    g_gpu->Reset(true);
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

  // Replays the stream after a drawing area of (0,0)-(511,255), flushes, and returns the blocks drawn.
  static std::vector<Block> Draw(const Stream& stream)
  {
    Stream setup;
    Append(setup, {0xE3000000u, 0xE403FDFFu, 0xE5000000u});
    Replay(setup);
    Device().TakeCalls();
    // No timing events run here: every command executes at once, whatever drawing time it queues.
    for (const Word& w : stream)
    {
      GPU::WriteRegister(w.port, w.value);
      g_gpu->ExecuteCommands(true);
    }
    g_gpu->FlushRender();
    std::vector<Block> blocks;
    if (CountDraws() == 0)
      return blocks;
    // The last batch's vertices, four a block.
    const u32 count = Device().GetLastUnmappedVertexCount();
    std::vector<BatchVertex> v(count);
    std::memcpy(v.data(), Device().GetMappedVertices().data(), count * sizeof(BatchVertex));
    for (u32 i = 0; i + 3 < count; i += 4)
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

} // namespace
