// GLSL stages drawn by a real OpenGL device (llvmpipe): the picture follows the uniform table.
#include "core/gpu/gpu_fixture.h"
#include "core/gpu_display/display_test_settings.h"
#include "core/post_processing/post_processing_gain_stage.h"
#include "core/post_processing/post_processing_test_folders.h"
#include "support/gl_device.h"
#include "support/log_recorder.h"

#include "core/gpu.h"
#include "core/host.h"
#include "core/post_processing.h"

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

u32 Pattern(u32 x, u32 y)
{
  return 0xFF000000u | (200u << 16) | ((y * 5) << 8) | (x * 4);
}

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
    m_textures.clear();
    TestSupport::DestroyGPUDevice();
  }

  GPUTexture* PatternTexture()
  {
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
  ASSERT_TRUE(stage);
  {
    TestSupport::LogRecorder log;
    ASSERT_TRUE(stage->CompilePipeline(GPUTexture::Format::RGBA8, WIDTH, HEIGHT, nullptr))
      << fmt::format("{}", fmt::join(log.Messages(), "\n"));
  }
  ASSERT_TRUE(stage->ResizeOutput(GPUTexture::Format::RGBA8, WIDTH, HEIGHT));

  GPUTexture* input = PatternTexture();
  GPUTexture* target = Target();
  ASSERT_TRUE(stage->Apply(input, nullptr, target, GPUDisplayRect{0, 0, WIDTH, HEIGHT}, WIDTH, HEIGHT, WIDTH,
                           HEIGHT, WIDTH, HEIGHT));
  const std::vector<u32> pixels = TestSupport::ReadTexturePixels(target);
  ASSERT_EQ(pixels.size(), WIDTH * HEIGHT);

  std::vector<u32> pattern;
  for (u32 y = 0; y < HEIGHT; y++)
    for (u32 x = 0; x < WIDTH; x++)
      pattern.push_back(Pattern(x, y));
  const std::vector<u32> expected = PostProcessingTests::GainStagePicture(pattern, WIDTH, HEIGHT, 0.5f, 0, 0, WIDTH,
                                                                          HEIGHT);
  u32 mismatches = 0;
  for (u32 i = 0; i < pixels.size(); i++)
  {
    for (u32 c = 0; c < 32; c += 8)
    {
      const int got = static_cast<int>((pixels[i] >> c) & 0xFF);
      const int want = static_cast<int>((expected[i] >> c) & 0xFF);
      if (std::abs(got - want) > 1 && mismatches++ < 8)
        ADD_FAILURE() << "pixel " << i << " channel " << c / 8 << ": " << got << " != " << want;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// Chains applied by the display renderer to a known picture: each result pixel is computed from the
// plain display draw of the same picture, stage by stage, with the 8-bit rounding of the intermediate
// targets.
class PostProcessingDisplayGLTest : public GPUTest
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    GPUDisplayTests::ResetDisplaySettings();
    g_gpu.reset();
    Error error;
    ASSERT_TRUE(TestSupport::CreateSurfacelessOpenGLDevice(&error)) << error.GetDescription();
    CreateGPU(false);
    ASSERT_TRUE(g_gpu->CompileDisplayPipelines(true, false, false, &error)) << error.GetDescription();
    Host::Internal::SetBaseSettingsLayer(&m_base);

    using PostProcessingTests::ShaderFolders;
    ShaderFolders::WriteUser("red.glsl", "void main() { SetOutput(Sample() + float4(0.25, 0.0, 0.0, 0.0)); }\n");
    ShaderFolders::WriteUser("swap.glsl", "void main() { SetOutput(Sample().bgra); }\n");
    ShaderFolders::WriteUser("half.glsl", "void main() { SetOutput(Sample() * 0.5); }\n");
  }

  void TearDown() override
  {
    PostProcessing::Shutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    g_gpu.reset();
    m_textures.clear();
    TestSupport::DestroyGPUDevice();
    GPUTest::TearDown();
  }

  void Configure(const char* section, std::initializer_list<const char*> stages)
  {
    m_base.SetBoolValue(section, "Enabled", true);
    m_base.SetUIntValue(section, "StageCount", static_cast<u32>(stages.size()));
    u32 index = 0;
    for (const char* name : stages)
      m_base.SetStringValue(PostProcessing::Config::GetStageConfigSection(section, index++).c_str(), "ShaderName",
                            name);
  }

  GPUTexture* Keep(std::unique_ptr<GPUTexture> texture)
  {
    m_textures.push_back(std::move(texture));
    return m_textures.back().get();
  }

  // Draws the pattern as the display (postfx as asked) into a new target and reads it back.
  std::vector<u32> Render(bool postfx, u32 width = WIDTH, u32 height = HEIGHT)
  {
    GPUTexture* source = Keep(TestSupport::CreatePatternTexture(width, height, &Pattern));
    GPUTexture* target = Keep(g_gpu_device->CreateTexture(width, height, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                                          GPUTexture::Format::RGBA8));
    g_gpu->SetDisplayTexture(source, nullptr, 0, 0, width, height);
    const GPUDisplayRect rect = {0, 0, static_cast<s32>(width), static_cast<s32>(height)};
    EXPECT_TRUE(g_gpu->RenderDisplay(target, rect, rect, postfx));
    g_gpu->ClearDisplayTexture();
    return TestSupport::ReadTexturePixels(target);
  }

  using Transform = std::function<u32(u32)>;
  static void ExpectTransformed(const std::vector<u32>& plain, const std::vector<u32>& processed, const Transform& f)
  {
    ASSERT_EQ(plain.size(), processed.size());
    u32 mismatches = 0;
    for (size_t i = 0; i < plain.size(); i++)
    {
      const u32 expected = f(plain[i]);
      for (u32 c = 0; c < 4; c++)
      {
        const int want = static_cast<int>((expected >> (c * 8)) & 0xFF);
        const int got = static_cast<int>((processed[i] >> (c * 8)) & 0xFF);
        if (std::abs(want - got) > 1 && mismatches++ < 8)
          ADD_FAILURE() << fmt::format("pixel {} channel {}: {} != {} ({:08X} from {:08X})", i, c, got, want,
                                       processed[i], plain[i]);
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }

  static u32 Channel(u32 pixel, u32 c) { return (pixel >> (c * 8)) & 0xFF; }
  static u32 Pack(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }
  static u32 AddRed(u32 p)
  {
    return Pack(std::min(255u, Channel(p, 0) + 64), Channel(p, 1), Channel(p, 2), Channel(p, 3));
  }
  static u32 Swap(u32 p) { return Pack(Channel(p, 2), Channel(p, 1), Channel(p, 0), Channel(p, 3)); }
  static u32 Half(u32 p)
  {
    const auto h = [](u32 v) { return static_cast<u32>(std::lround(v * 0.5)); };
    return Pack(h(Channel(p, 0)), h(Channel(p, 1)), h(Channel(p, 2)), h(Channel(p, 3)));
  }

  MemorySettingsInterface m_base;
  PostProcessingTests::ShaderFolders m_folders;
  std::vector<std::unique_ptr<GPUTexture>> m_textures;
};

TEST_F(PostProcessingDisplayGLTest, DisplayChainRunsItsStagesInOrder)
{
  const std::vector<u32> plain = Render(true);
  Configure("PostProcessing", {"red", "swap", "half"});
  PostProcessing::Initialize();
  ASSERT_TRUE(PostProcessing::DisplayChain.IsActive());

  ExpectTransformed(plain, Render(true), [](u32 p) { return Half(Swap(AddRed(p))); });
  // A draw that asks for no post-processing (a plain screenshot) gets the plain picture.
  ExpectTransformed(plain, Render(false), [](u32 p) { return p; });

  // Toggled off, the chain is not applied.
  PostProcessing::DisplayChain.Toggle();
  ExpectTransformed(plain, Render(true), [](u32 p) { return p; });
}

TEST_F(PostProcessingDisplayGLTest, InternalChainResultReplacesTheDisplayTexture)
{
  const std::vector<u32> plain = Render(false);
  Configure("InternalPostProcessing", {"swap", "red"});
  PostProcessing::Initialize();
  ASSERT_TRUE(PostProcessing::InternalChain.IsActive());
  ExpectTransformed(plain, Render(false), [](u32 p) { return AddRed(Swap(p)); });

  // Three stages end in the chain's output texture as well; the display pass after them draws opaque.
  Configure("InternalPostProcessing", {"swap", "red", "half"});
  PostProcessing::UpdateSettings();
  ExpectTransformed(plain, Render(false), [](u32 p) { return Half(AddRed(Swap(p))) | 0xFF000000u; });
  EXPECT_EQ(PostProcessing::InternalChain.GetTargetWidth(), WIDTH);

  // Both chains, the internal one first; the display pass between them draws opaque.
  Configure("PostProcessing", {"half"});
  PostProcessing::UpdateSettings();
  ExpectTransformed(plain, Render(true), [](u32 p) { return Half(Half(AddRed(Swap(p))) | 0xFF000000u); });
}


TEST_F(PostProcessingDisplayGLTest, ReShadeFXStageAfterAGLSLStage)
{
  // Two passes through the effect's back buffer: swap, then halve.
  PostProcessingTests::ShaderFolders::WriteUser("reshade/Shaders/swaphalf.fx", std::string(PostProcessingTests::FX_PRELUDE) + R"(
float4 Swap(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv).bgra; }
float4 Halve(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv) * 0.5; }
technique T { pass S { VertexShader = VS; PixelShader = Swap; } pass H { VertexShader = VS; PixelShader = Halve; } }
)");
  const std::vector<u32> plain = Render(true);
  Configure("PostProcessing", {"red", "swaphalf"});
  PostProcessing::Initialize();
  ASSERT_TRUE(PostProcessing::DisplayChain.IsActive());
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

  for (const auto& [w, h] : {std::pair<u32, u32>{WIDTH, HEIGHT}, std::pair<u32, u32>{32, 24}})
  {
    TestSupport::LogRecorder log;
    const std::vector<u32> plain = Render(false, w, h);
    const std::vector<u32> first = Render(true, w, h);
    const std::vector<u32> second = Render(true, w, h);
    EXPECT_EQ(log.CountContaining("Pass Size binding"), 1u) << w << "x" << h; // one compilation per size
    EXPECT_EQ(first, second);
    const u32 r = static_cast<u32>(std::lround(w / 256.0 * 255.0)), g = static_cast<u32>(std::lround(h / 256.0 * 255.0));
    ExpectTransformed(plain, first, [r, g](u32 p) { return Pack(r, g, Channel(p, 2), 255); });
  }
}

} // namespace
