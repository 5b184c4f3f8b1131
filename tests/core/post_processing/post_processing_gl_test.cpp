// GLSL stages drawn by a real OpenGL device (llvmpipe): the picture follows the uniform table.
#include "core/post_processing/post_processing_test_folders.h"
#include "support/gl_device.h"
#include "support/log_recorder.h"

#include "core/gpu.h"
#include "core/post_processing.h"

#include "util/gpu_device.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr u32 WIDTH = 64;
constexpr u32 HEIGHT = 48;

u32 Pattern(u32 x, u32 y)
{
  return 0xFF000000u | (200u << 16) | ((y * 5) << 8) | (x * 4);
}

u8 ToUNorm(float value)
{
  return static_cast<u8>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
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
    std::vector<u32> pixels(WIDTH * HEIGHT);
    for (u32 y = 0; y < HEIGHT; y++)
      for (u32 x = 0; x < WIDTH; x++)
        pixels[y * WIDTH + x] = Pattern(x, y);
    m_textures.push_back(g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::Texture,
                                                     GPUTexture::Format::RGBA8, pixels.data(), WIDTH * 4));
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
  PostProcessingTests::ShaderFolders::WriteUser(
    "gain.glsl", PostProcessingTests::FloatOptionBlock("GAIN", "1.0") +
                   "void main() { SetOutput(Sample() * GetOption(GAIN) +\n"
                   "  float4(u_src_rect.z * 0.25, u_src_size.y * 0.125, u_src_rect.x, 0.5)); }\n");
  MemorySettingsInterface si;
  Error error;
  ASSERT_TRUE(PostProcessing::Config::AddStage(si, "PostProcessing", "gain", &error)) << error.GetDescription();
  std::vector<PostProcessing::ShaderOption> options = PostProcessing::Config::GetStageOptions(si, "PostProcessing", 0);
  ASSERT_EQ(options.size(), 1u);
  options[0].value.float_value[0] = 0.5f;
  PostProcessing::Config::SetStageOption(si, "PostProcessing", 0, options[0]);

  std::unique_ptr<PostProcessing::Shader> stage = PostProcessing::TryLoadingShader("gain", false, &error);
  ASSERT_TRUE(stage) << error.GetDescription();
  stage->LoadOptions(si, "PostProcessing/Stage1");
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

  // From the uniform table: u_src_rect = (0, 0, 63/64, 47/48), u_src_size = (1, 1).
  const float gain = 0.5f;
  const float src_rect_z = 63.0f / 64.0f;
  u32 mismatches = 0;
  for (u32 y = 0; y < HEIGHT; y++)
  {
    for (u32 x = 0; x < WIDTH; x++)
    {
      const u32 in = Pattern(x, y);
      const u8 expected[4] = {ToUNorm((in & 0xFF) / 255.0f * gain + src_rect_z * 0.25f),
                              ToUNorm(((in >> 8) & 0xFF) / 255.0f * gain + 0.125f),
                              ToUNorm(((in >> 16) & 0xFF) / 255.0f * gain), ToUNorm(gain + 0.5f)};
      const u32 out = pixels[y * WIDTH + x];
      for (u32 c = 0; c < 4; c++)
      {
        const int got = static_cast<int>((out >> (c * 8)) & 0xFF);
        if (std::abs(got - static_cast<int>(expected[c])) > 1 && mismatches++ < 8)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << " != " << int(expected[c]);
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

} // namespace
