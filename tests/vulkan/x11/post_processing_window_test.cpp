// GLSL post-processing stages on the Vulkan device the device layer makes on an X11 window (lavapipe, validation
// layer on): drawn into the swap chain and into a render target, the pictures computed from the uniform table.

// Before Xlib, whose macros name the option types.
#include "core/post_processing/post_processing.h"
#include "core/post_processing/post_processing_shader_glsl.h"
#include "core/host.h"

#include "core/post_processing/post_processing_gain_stage.h"
#include "support/gl_device.h"
#include "vulkan/x11/vulkan_window_fixture.h"

#include "common/memory_settings_interface.h"

#include <fmt/format.h>

namespace {

using namespace VulkanWindowTests;

using PostProcessingTests::ToUNorm;

// Fixture for stages drawn through g_gpu_device. SetUp makes the device on the base's window. A
// stage, the display chain and the settings layer all have to be let go in TearDown before the
// base destroys the device. Textures go into the base's m_textures, so they share its lifetime
// rules.
class PostProcessingWindowTest : public VulkanWindowTest
{
protected:
  void SetUp() override
  {
    VulkanWindowTest::SetUp();
    // A skip or failed assertion in the base SetUp returns only from that function, so this one
    // has to look before it creates a device. If creation then fails fatally, the body is not run
    // but TearDown still is.
    if (!IsSkipped())
      CreateGlobalDevice(GPUVSyncMode::FIFO);
  }

  void TearDown() override
  {
    // The stage holds objects of g_gpu_device, which the base TearDown destroys, so it has to go
    // first. Left to the member's destructor, it would outlive the device.
    m_stage.reset();
    if (g_gpu)
      g_gpu->ClearDisplayTexture();
    PostProcessing::Shutdown();
    // The host was given the address of m_base, which dies with the fixture, so the pointer is
    // withdrawn here.
    Host::Internal::SetBaseSettingsLayer(nullptr);
    VulkanWindowTest::TearDown();
  }

  // Takes ownership and returns a plain pointer that stays good until the base TearDown clears
  // m_textures. Growth of the vector moves the owners, not the textures.
  GPUTexture* Keep(std::unique_ptr<GPUTexture> texture)
  {
    m_textures.push_back(std::move(texture));
    return m_textures.back().get();
  }

  PostProcessingTests::ShaderFolders m_folders;
  MemorySettingsInterface m_base;
  // A member rather than a local, so that TearDown can release it ahead of the device even when an
  // assertion ends the body early.
  std::unique_ptr<PostProcessing::Shader> m_stage;
};

TEST_F(PostProcessingWindowTest, StageFromSettingsDrawsIntoTheSwapChainAndARenderTarget)
{
  // StageReadsAWholeBlockAtTheLimitAndRefusesALargerOne depends on this same 1024-byte limit.
  EXPECT_EQ(g_gpu_device->GetMaxUniformBufferSize(), 1024u);
  MemorySettingsInterface si;
  m_stage = PostProcessingTests::LoadGainStage(si, 0.5f);
  ASSERT_TRUE(m_stage);

  const std::vector<u32> input = Pattern(WIDTH, HEIGHT, 6);
  GPUTexture* const source = Keep(g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::Texture,
                                                              GPUTexture::Format::RGBA8, input.data(), WIDTH * 4));

  // Into the window (the stage begins the present), over the whole of it: the window has no alpha to show.
  const GPUTexture::Format window_format = g_gpu_device->GetWindowInfo().surface_format;
  // The pipeline is made for one colour format, so the stage is compiled for the window here and
  // again for RGBA8 before it draws into the render target.
  ASSERT_TRUE(m_stage->CompilePipeline(window_format, WIDTH, HEIGHT, nullptr));
  ASSERT_TRUE(m_stage->ResizeOutput(window_format, WIDTH, HEIGHT));
  ASSERT_TRUE(m_stage->Apply(source, nullptr, nullptr, GPUDisplayRect{0, 0, WIDTH, HEIGHT}, WIDTH, HEIGHT, WIDTH,
                             HEIGHT, WIDTH, HEIGHT));
  // Closes the present that Apply began, which puts the picture in the window. The screenshot
  // below would otherwise wait for a frame that never arrives.
  g_gpu_device->EndPresent(false);
  const std::vector<u32> window = PostProcessingTests::GainStagePicture(input, WIDTH, HEIGHT, 0.5f, 0, 0, WIDTH, HEIGHT, 0, true);
  const std::vector<u32> shot = WaitForWindow(window, WIDTH, HEIGHT, 1);
  // The message is built only on failure. Its at(0) throws if the screenshot came back empty,
  // where plain indexing would read past the end.
  EXPECT_TRUE(ChannelsWithin(shot, window, 1)) << fmt::format("{:08X} != {:08X}", shot.at(0), window[0]);

  // Into a render target, in a rectangle inside it: the target is cleared around it.
  ASSERT_TRUE(m_stage->CompilePipeline(GPUTexture::Format::RGBA8, WIDTH, HEIGHT, nullptr));
  GPUTexture* const target = Keep(g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                                              GPUTexture::Format::RGBA8));
  ASSERT_TRUE(m_stage->Apply(source, nullptr, target, GPUDisplayRect{8, 4, 56, 44}, WIDTH, HEIGHT, WIDTH, HEIGHT,
                             WIDTH, HEIGHT));
  const std::vector<u32> held = TestSupport::ReadTexturePixels(target);
  const std::vector<u32> expected = PostProcessingTests::GainStagePicture(input, WIDTH, HEIGHT, 0.5f, 8, 4, 56, 44);
  // Fatal, because the message below indexes pixel 4 * 64 + 8 = 264 in both pictures.
  ASSERT_EQ(held.size(), expected.size());
  EXPECT_TRUE(ChannelsWithin(held, expected, 1))
    << fmt::format("{:08X} != {:08X} at (8, 4)", held[4 * WIDTH + 8], expected[4 * WIDTH + 8]);
}

// The display chain as the program draws a frame: the display pass into the chain's input, its stages in order, the
// last one into the window.
TEST_F(PostProcessingWindowTest, DisplayChainFromSettingsDrawsIntoTheWindow)
{
  using PostProcessingTests::ShaderFolders;
  ShaderFolders::WriteUser("swap.glsl", "void main() { SetOutput(Sample().bgra); }\n");
  ShaderFolders::WriteUser("half.glsl", "void main() { SetOutput(Sample() * 0.5); }\n");
  m_base.SetBoolValue("PostProcessing", "Enabled", true);
  Error error;
  // Stages are named without the .glsl of the files written above, and are added in the order they
  // are to run.
  for (const char* name : {"swap", "half"})
    ASSERT_TRUE(PostProcessing::Config::AddStage(m_base, "PostProcessing", name, &error)) << error.GetDescription();
  Host::Internal::SetBaseSettingsLayer(&m_base);

  // An assertion inside the helper returns only from the helper. This wrapper ends the test too,
  // before g_gpu is used half set up.
  ASSERT_NO_FATAL_FAILURE(CreateDisplayGPU());
  PostProcessing::Initialize();
  ASSERT_TRUE(PostProcessing::DisplayChain.IsActive());

  const std::vector<u32> pattern = Pattern(WIDTH, HEIGHT, 8);
  GPUTexture* const source = Keep(g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::Texture,
                                                              GPUTexture::Format::RGBA8, pattern.data(), WIDTH * 4));
  g_gpu->SetDisplayTexture(source, nullptr, 0, 0, WIDTH, HEIGHT);
  const GPUDisplayRect rect = {0, 0, static_cast<s32>(WIDTH), static_cast<s32>(HEIGHT)};
  const bool drawn = g_gpu->RenderDisplay(nullptr, rect, rect, true);
  if (drawn)
    g_gpu_device->EndPresent(false);
  EXPECT_TRUE(drawn);

  std::vector<u32> expected;
  for (const u32 p : pattern)
  {
    // Swapping and halving are worked out on bytes: the source's blue, at bit 16, lands in red.
    // Pixel (0, 0) of seed 8 has red 56, green 40 and blue 232, so 0xFF1C1474 is expected. An odd
    // value such as 57 gives 28.5, rounded to 29 here; the tolerance of 1 allows the GPU to round
    // it to 28. Alpha stays 0xFF because Screenshot sets it so.
    const auto half = [p](u32 shift) { return static_cast<u32>(std::lround(((p >> shift) & 0xFF) * 0.5)); };
    expected.push_back(0xFF000000u | half(16) | (half(8) << 8) | (half(0) << 16));
  }
  const std::vector<u32> shot = WaitForWindow(expected, WIDTH, HEIGHT, 1);
  EXPECT_TRUE(ChannelsWithin(shot, expected, 1)) << fmt::format("{:08X} != {:08X}", shot.at(0), expected[0]);
}

// Options i / 64: red shows the last option, green the sum of all, blue the middle one.
std::string ManyOptions(u32 count)
{
  // Builds a shader with an options header. Every option enters the sum, so a value read from a
  // wrong place shifts green. The sum is divided by 64 because it would otherwise saturate: for 57
  // options it is 1596 / 64, about 24.9.
  std::string text = "/*\n[configuration]\n";
  std::string sum = "0.0";
  for (u32 i = 0; i < count; i++)
  {
    text += fmt::format("[OptionRangeFloat]\nOptionName = OPT{}\nDefaultValue = {}\n", i, i / 64.0);
    sum += fmt::format(" + OPT{}", i);
  }
  text += "[/configuration]\n*/\n";
  text += fmt::format("void main() {{ SetOutput(float4(OPT{}, ({}) / 64.0, OPT{}, 1.0)); }}\n", count - 1, sum,
                      count / 2);
  return text;
}

TEST_F(PostProcessingWindowTest, StageReadsAWholeBlockAtTheLimitAndRefusesALargerOne)
{
  PostProcessing::GLSLShader fits;
  ASSERT_TRUE(fits.LoadFromString("fits", ManyOptions(57)));
  // Each option takes 16 bytes here: 57 of them are 912, and the other 112 belong to the rest of
  // the block. One more option makes 1040.
  ASSERT_EQ(fits.GetUniformsSize(), 1024u);
  ASSERT_TRUE(fits.CompilePipeline(GPUTexture::Format::RGBA8, WIDTH, HEIGHT, nullptr));
  // The shader never samples its source, so a plain black one will do and the output depends on
  // the options alone.
  const std::vector<u32> input = Solid(WIDTH, HEIGHT, BLACK);
  GPUTexture* const source = Keep(g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::Texture,
                                                              GPUTexture::Format::RGBA8, input.data(), WIDTH * 4));
  GPUTexture* const target = Keep(g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                                              GPUTexture::Format::RGBA8));
  ASSERT_TRUE(fits.Apply(source, nullptr, target, GPUDisplayRect{0, 0, WIDTH, HEIGHT}, WIDTH, HEIGHT, WIDTH, HEIGHT,
                         WIDTH, HEIGHT));
  // 56/64, (0 + ... + 56) / 4096, 28/64.
  const u32 color = 0xFF000000u | ToUNorm(56 / 64.0f) | (ToUNorm(1596 / 4096.0f) << 8) | (ToUNorm(28 / 64.0f) << 16);
  const std::vector<u32> held = TestSupport::ReadTexturePixels(target);
  EXPECT_TRUE(ChannelsWithin(held, Solid(WIDTH, HEIGHT, color), 1))
    << fmt::format("{:08X} != {:08X}", held.at(0), color);

  PostProcessing::GLSLShader too_big;
  // Loading succeeds whatever the size of the block; the limit is checked when the pipeline is
  // compiled.
  ASSERT_TRUE(too_big.LoadFromString("too_big", ManyOptions(58)));
  EXPECT_FALSE(too_big.CompilePipeline(GPUTexture::Format::RGBA8, WIDTH, HEIGHT, nullptr));
  EXPECT_TRUE(m_log.Contains("Uniform buffer of 1040 bytes in 'too_big' exceeds the 1024 byte limit."));
}

} // namespace
