// GLSL stages drawn by a real OpenGL device (llvmpipe): the picture follows the uniform table.
#include "core/post_processing/post_processing_display_fixture.h"
#include "core/post_processing/post_processing_gain_stage.h"
#include "core/post_processing/post_processing_test_folders.h"
#include "support/gl_device.h"
#include "support/log_recorder.h"

#include "core/gpu/gpu.h"
#include "core/host.h"
#include "core/post_processing/post_processing.h"

#include "util/gpu_device.h"

#include "common/error.h"
#include "common/layered_settings_interface.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr u32 WIDTH = 64;
constexpr u32 HEIGHT = 48;

// Red is four times the column, green five times the row, blue 200 and alpha full. The largest
// values are 63 * 4 = 252 and 47 * 5 = 235, so each stays inside its byte; from column 64 on, red
// would spill into green, so WIDTH and HEIGHT cannot grow without smaller factors.
u32 Pattern(u32 x, u32 y)
{
  return 0xFF000000u | (200u << 16) | ((y * 5) << 8) | (x * 4);
}

// Draws a single stage directly, without the display chain. The fixture owns the textures, so a
// test works with raw pointers and frees nothing itself.
class PostProcessingGLTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Error error;
    ASSERT_TRUE(TestSupport::CreateSurfacelessOpenGLDevice(&error)) << error.GetDescription();
  }
  void TearDown() override
  {
    // The textures belong to the device and must go while it still exists. GoogleTest also comes
    // here when the ASSERT in SetUp fails, with no textures made.
    m_textures.clear();
    TestSupport::DestroyGPUDevice();
  }

  GPUTexture* PatternTexture()
  {
    // The returned pointer stays valid when a later call grows m_textures: the vector moves its
    // unique_ptrs, not the textures they own.
    m_textures.push_back(TestSupport::CreatePatternTexture(WIDTH, HEIGHT, &Pattern));
    return m_textures.back().get();
  }
  GPUTexture* Target()
  {
    m_textures.push_back(g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                                     GPUTexture::Format::RGBA8));
    return m_textures.back().get();
  }

  PostProcessingTests::ShaderFolders m_folders;
  std::vector<std::unique_ptr<GPUTexture>> m_textures;
};

TEST_F(PostProcessingGLTest, StageFromSettingsDrawsWithItsOptionAndRectangle)
{
  MemorySettingsInterface si;
  std::unique_ptr<PostProcessing::Shader> stage = PostProcessingTests::LoadGainStage(si, 0.5f);
  // LoadGainStage has already reported why it returned null; the test only has to stop before
  // using the pointer.
  ASSERT_TRUE(stage);
  {
    TestSupport::LogRecorder log;
    ASSERT_TRUE(stage->CompilePipeline(GPUTexture::Format::RGBA8, WIDTH, HEIGHT, nullptr))
      << fmt::format("{}", fmt::join(log.Messages(), "\n"));
  }
  ASSERT_TRUE(stage->ResizeOutput(GPUTexture::Format::RGBA8, WIDTH, HEIGHT));

  GPUTexture* input = PatternTexture();
  GPUTexture* target = Target();
  // Rectangle, input and target all have the same size, so each pixel samples the texel under it,
  // which is what GainStagePicture assumes.
  ASSERT_TRUE(stage->Apply(input, nullptr, target, GPUDisplayRect{0, 0, WIDTH, HEIGHT}, WIDTH, HEIGHT, WIDTH,
                           HEIGHT, WIDTH, HEIGHT));
  const std::vector<u32> pixels = TestSupport::ReadTexturePixels(target);
  ASSERT_EQ(pixels.size(), WIDTH * HEIGHT);

  std::vector<u32> pattern;
  for (u32 y = 0; y < HEIGHT; y++)
    for (u32 x = 0; x < WIDTH; x++)
      pattern.push_back(Pattern(x, y));
  // Pixel 0 as an example: red 0 * 0.5 + 63/64 * 0.25 gives 63, green 0 + 48/48 * 0.125 gives 32,
  // blue 200 * 0.5 gives 100, and alpha 0.5 + 0.5 gives 255.
  const std::vector<u32> expected = PostProcessingTests::GainStagePicture(pattern, WIDTH, HEIGHT, 0.5f, 0, 0, WIDTH,
                                                                          HEIGHT);
  u32 mismatches = 0;
  for (u32 i = 0; i < pixels.size(); i++)
  {
    for (u32 c = 0; c < 32; c += 8)
    {
      const int got = static_cast<int>((pixels[i] >> c) & 0xFF);
      const int want = static_cast<int>((expected[i] >> c) & 0xFF);
      // One step of difference is allowed, since the GPU and the CPU may round differently. Larger
      // differences are counted, the first eight are listed, and the check after the loop reports
      // the total.
      if (std::abs(got - want) > 1 && mismatches++ < 8)
        ADD_FAILURE() << "pixel " << i << " channel " << c / 8 << ": " << got << " != " << want;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

class PostProcessingDisplayGLTest : public PostProcessingTests::DisplayChainTest
{
protected:
  // The checks come from the base fixture; this class only chooses the device they run on.
  bool CreateDevice(Error* error) override { return TestSupport::CreateSurfacelessOpenGLDevice(error); }
};

TEST_F(PostProcessingDisplayGLTest, DisplayChainRunsItsStagesInOrder)
{
  CheckDisplayChainRunsItsStagesInOrder();
}

TEST_F(PostProcessingDisplayGLTest, InternalChainResultReplacesTheDisplayTexture)
{
  CheckInternalChainResultReplacesTheDisplayTexture();
}

TEST_F(PostProcessingDisplayGLTest, ARotatedPictureLeavesTheChainAsItIsDrawnWithoutOne)
{
  CheckRotatedPictureThroughTheChain();
}

TEST_F(PostProcessingDisplayGLTest, BordersAroundASmallerDrawRectangleShowTheClearColour)
{
  CheckBordersAroundASmallerDrawRectangle();
}

TEST_F(PostProcessingDisplayGLTest, ShippedShadersDrawWithTheirOptions)
{
  CheckShippedShadersDraw();
}

TEST_F(PostProcessingDisplayGLTest, StagesCountRowsFromTheTop)
{
  CheckStagesCountRowsFromTheTop();
}

TEST_F(PostProcessingDisplayGLTest, ReShadeFXStageAfterAGLSLStage)
{
  // Two passes through the effect's back buffer: swap, then halve.
  PostProcessingTests::ShaderFolders::WriteUser("reshade/Shaders/swaphalf.fx", std::string(PostProcessingTests::FX_PRELUDE) + R"(
float4 Swap(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv).bgra; }
float4 Halve(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv) * 0.5; }
technique T { pass S { VertexShader = VS; PixelShader = Swap; } pass H { VertexShader = VS; PixelShader = Halve; } }
)");
  // Taken before the stages are configured: after Initialize the same call goes through the chain.
  const std::vector<u32> plain = Render(true);
  Configure("PostProcessing", {"red", "swaphalf"});
  PostProcessing::Initialize();
  ASSERT_TRUE(PostProcessing::DisplayChain.IsActive());
  // The innermost function applies first, matching the stage order and then the pass order in the
  // technique.
  ExpectTransformed(plain, Render(true), [](u32 p) { return Half(Swap(AddRed(p))); });
}

TEST_F(PostProcessingDisplayGLTest, ReShadeFXStageRecompilesForANewOutputSize)
{
  PostProcessingTests::ShaderFolders::WriteUser("reshade/Shaders/size.fx", std::string(PostProcessingTests::FX_PRELUDE) + R"(
float4 Size(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target {
  return float4(BUFFER_WIDTH / 256.0, BUFFER_HEIGHT / 256.0, tex2D(BackBuffer, uv).b, 1.0);
}
technique T { pass Size { VertexShader = VS; PixelShader = Size; } }
)");
  Configure("PostProcessing", {"size"});
  PostProcessing::Initialize();
  ASSERT_TRUE(PostProcessing::DisplayChain.IsActive());

  // BUFFER_WIDTH and BUFFER_HEIGHT are fixed when the effect is compiled, so a stage that kept its
  // first compilation would still write 64 and 48 at 32 x 24.
  for (const auto& [w, h] : {std::pair<u32, u32>{WIDTH, HEIGHT}, std::pair<u32, u32>{32, 24}})
  {
    TestSupport::LogRecorder log;
    const std::vector<u32> plain = Render(false, w, h);
    const std::vector<u32> first = Render(true, w, h);
    const std::vector<u32> second = Render(true, w, h);
    EXPECT_EQ(log.CountContaining("Pass Size binding"), 1u) << w << "x" << h; // one compilation per size
    EXPECT_EQ(first, second);
    // At 64 x 48 this gives 63.75 and 47.81, rounded to 64 and 48; at 32 x 24 it gives 32 and 24.
    // Blue must pass through from the back buffer.
    const u32 r = static_cast<u32>(std::lround(w / 256.0 * 255.0)), g = static_cast<u32>(std::lround(h / 256.0 * 255.0));
    ExpectTransformed(plain, first, [r, g](u32 p) { return Pack(r, g, Channel(p, 2), 255); });
  }
}

} // namespace
