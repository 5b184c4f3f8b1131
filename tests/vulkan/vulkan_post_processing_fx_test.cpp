// A ReShade FX stage drawn by the Vulkan device on lavapipe with the validation layer on: the shaders get their
// descriptor sets, passes run through render targets, and the uniform block stays within the device's limit.
#include "vulkan_fixture.h"

#include "core/post_processing/post_processing_test_folders.h"
#include "support/gl_device.h"
#include "support/null_gpu_device.h"

#include "core/gpu/gpu.h"
#include "core/post_processing/post_processing.h"
#include "core/post_processing/post_processing_shader_fx.h"

#include "util/gpu_device.h"

#include "common/error.h"
#include "common/path.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

namespace {

using PostProcessing::ReShadeFXShader;

// Compiles small effect sources into a ReShade FX stage on a real Vulkan device and compares the
// pixels it draws, or the refusal to compile, with values worked out by hand. A test calls Load,
// which writes the source to a file and parses it, then CompilePipeline and ResizeOutput for the
// target size, and last DrawPattern, which renders the stage and reads the result back. The
// fixture keeps the shader and the textures until TearDown, where the validation messages gathered
// over the whole test are checked.
constexpr u32 WIDTH = 16;
constexpr u32 HEIGHT = 8;

// Packs red in the lowest byte and alpha in the highest; Pattern(2, 1) gives red 235, green 30,
// blue 30, so 0xFF1E1EEB. Nothing is masked, so each term has to stay within 255: this holds up to
// a width of 18 and a height of 9, and beyond that channels spill into their neighbours.
u32 Pattern(u32 x, u32 y)
{
  return 0xFF000000u | ((y * 30) << 16) | ((x * 15) << 8) | (255 - x * 10);
}

class VulkanFXStageTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    VULKAN_TEST_NEEDS_LAVAPIPE();
    TestSupport::SetRenderWindow(WindowInfo{});
    g_gpu_device = GPUDevice::CreateDeviceForAPI(RenderAPI::Vulkan);
    Error error;
    ASSERT_TRUE(g_gpu_device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, true, GPUVSyncMode::Disabled, false,
                                     false, std::nullopt, GPUDevice::FeatureMask(0), &error))
      << error.GetDescription();
  }
  void TearDown() override
  {
    // The shader and textures go before the device, since as fixture members they would otherwise
    // be destroyed only after it. The log is read last so that it also covers errors raised while
    // these objects are released.
    m_shader.reset();
    m_textures.clear();
    PostProcessing::Shutdown();
    TestSupport::DestroyGPUDevice();
    EXPECT_EQ(VulkanTests::ValidationErrors(m_log), std::vector<std::string>());
  }

  bool Load(std::string_view body)
  {
    // The body is appended to a shared prelude, so test sources can use names such as VS and
    // BackBuffer without declaring them.
    PostProcessingTests::ShaderFolders::WriteUser("reshade/Shaders/effect.fx", std::string(PostProcessingTests::FX_PRELUDE) + std::string(body));
    m_shader = std::make_unique<ReShadeFXShader>();
    Error error;
    const bool ok = m_shader->LoadFromFile("effect", Path::Combine(EmuFolders::Shaders, "reshade/Shaders/effect.fx"),
                                           false, &error);
    EXPECT_TRUE(ok) << error.GetDescription();
    return ok;
  }

  // Draws the compiled stage from the pattern into a new RGBA8 target and returns the target's pixels.
  std::vector<u32> DrawPattern()
  {
    // Both textures stay in m_textures until TearDown. The raw pointers survive the second
    // push_back because a growing vector moves the unique_ptrs, not the textures they own.
    m_textures.push_back(TestSupport::CreatePatternTexture(WIDTH, HEIGHT, &Pattern));
    GPUTexture* input = m_textures.back().get();
    m_textures.push_back(g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                                     GPUTexture::Format::RGBA8));
    GPUTexture* target = m_textures.back().get();
    const GPUDisplayRect rect{0, 0, static_cast<s32>(WIDTH), static_cast<s32>(HEIGHT)};
    EXPECT_TRUE(m_shader->Apply(input, nullptr, target, rect, WIDTH, HEIGHT, WIDTH, HEIGHT, WIDTH, HEIGHT));
    return TestSupport::ReadTexturePixels(target);
  }

  TestSupport::LogRecorder m_log;
  PostProcessingTests::ShaderFolders m_folders;
  std::unique_ptr<ReShadeFXShader> m_shader;
  std::vector<std::unique_ptr<GPUTexture>> m_textures;
};

TEST_F(VulkanFXStageTest, PassesThroughATargetAndTheBackBufferDrawTheComputedPicture)
{
  // Pass A stores four times the colour in a float target, where values above 1 survive; an 8-bit
  // target would clamp them and pass B's 0.25 could not bring them back. Pass B also swaps red and
  // blue, and pass C reads B's result through BackBuffer.
  ASSERT_TRUE(Load(R"(
uniform float gain = 0.5;
texture WideTex { Width = 16; Height = 8; Format = RGBA16F; };
sampler Wide { Texture = WideTex; MinFilter = POINT; MagFilter = POINT; };
float4 Scale(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv) * float4(4, 4, 4, 1); }
float4 Swap(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return (tex2D(Wide, uv) * 0.25).bgra; }
float4 Halve(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv) * gain; }
technique T {
  pass A { VertexShader = VS; PixelShader = Scale; RenderTarget = WideTex; }
  pass B { VertexShader = VS; PixelShader = Swap; }
  pass C { VertexShader = VS; PixelShader = Halve; }
}
)"));
  {
    TestSupport::LogRecorder log;
    ASSERT_TRUE(m_shader->CompilePipeline(GPUTexture::Format::RGBA8, WIDTH, HEIGHT, nullptr))
      << fmt::format("{}", fmt::join(log.Messages(), "\n"));
  }
  ASSERT_TRUE(m_shader->ResizeOutput(GPUTexture::Format::RGBA8, WIDTH, HEIGHT));

  const std::vector<u32> out = DrawPattern();
  ASSERT_EQ(out.size(), WIDTH * HEIGHT);

  u32 mismatches = 0;
  for (u32 y = 0; y < HEIGHT; y++)
  {
    for (u32 x = 0; x < WIDTH; x++)
    {
      // The 16-bit float target keeps 4x the input; the back buffer holds the swapped value (alpha 0.25) in
      // 8 bits; the last pass halves it.
      const u32 in = Pattern(x, y);
      // Listed in output order after the red and blue swap. For pixel (2, 1) this is {30, 30, 235,
      // 64}, so the last pass should give {15, 15, 118, 32}.
      const u32 back_buffer[4] = {(in >> 16) & 0xFF, (in >> 8) & 0xFF, in & 0xFF, 64};
      for (u32 c = 0; c < 4; c++)
      {
        const int want = static_cast<int>(std::lround(back_buffer[c] * 0.5));
        const int got = static_cast<int>((out[y * WIDTH + x] >> (c * 8)) & 0xFF);
        // One step of difference is allowed for rounding in the 8-bit writes. The counter rises
        // only for real mismatches, and just the first eight are printed; the total is checked
        // after the loops.
        if (std::abs(got - want) > 1 && mismatches++ < 8)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << " != " << want;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// A target that a later pass draws starts out black, also when the pool hands back a texture that held another
// picture (a new image's memory may hold one as well).
TEST_F(VulkanFXStageTest, TargetsReadBeforeTheyAreDrawnStartOutBlack)
{
  // The filled texture has the stage's size and is left behind before the stage creates its
  // targets, so contents that were not cleared would show up as blue instead of black.
  PostProcessingTests::RecycleFilledTarget(WIDTH, HEIGHT, 0xFFFF0000u);
  ASSERT_TRUE(Load(PostProcessingTests::FX_FEEDBACK));
  ASSERT_TRUE(m_shader->CompilePipeline(GPUTexture::Format::RGBA8, WIDTH, HEIGHT, nullptr));
  ASSERT_TRUE(m_shader->ResizeOutput(GPUTexture::Format::RGBA8, WIDTH, HEIGHT));
  EXPECT_EQ(DrawPattern(), std::vector<u32>(WIDTH * HEIGHT, 0xFF000000u));
}

TEST_F(VulkanFXStageTest, UniformBlocksAboveTheDeviceLimitAreRefused)
{
  // Each float4 takes 16 bytes, so 65 of them make 1040, one element more than the 1024 bytes
  // checked at the end. The pixel shader reads the last element, big[64].
  ASSERT_TRUE(Load(R"(
uniform float4 big[65];
float4 PS(float4 pos : SV_Position) : SV_Target { return big[64]; }
technique T { pass P { VertexShader = VS; PixelShader = PS; } }
)"));
  TestSupport::LogRecorder log;
  EXPECT_FALSE(m_shader->CompilePipeline(GPUTexture::Format::RGBA8, WIDTH, HEIGHT, nullptr));
  EXPECT_TRUE(log.Contains(fmt::format("Uniform buffer of 1040 bytes in 'effect' exceeds the {} byte limit.",
                                       g_gpu_device->GetMaxUniformBufferSize())))
    << fmt::format("{}", fmt::join(log.Messages(), "\n"));
  EXPECT_EQ(g_gpu_device->GetMaxUniformBufferSize(), 1024u);
}

} // namespace
