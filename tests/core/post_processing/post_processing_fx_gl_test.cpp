// ReShade FX stages drawn by a real OpenGL device (llvmpipe): passes, render targets, image textures and
// samplers, read back and compared with pictures the test computes.
#include "core/post_processing/post_processing_test_folders.h"
#include "support/gl_device.h"
#include "support/log_recorder.h"

#include "core/gpu/gpu.h"
#include "core/post_processing/post_processing.h"
#include "core/post_processing/post_processing_shader_fx.h"

#include "util/gpu_device.h"
#include "util/image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using PostProcessing::ReShadeFXShader;

// Some effect sources below spell these sizes out as literals (Width = 32; Height = 16), so
// changing a constant means changing those too. Both also have to stay within the range in which
// Pattern keeps its channels apart.
constexpr u32 WIDTH = 32;
constexpr u32 HEIGHT = 16;

// Gives each pixel a colour of its own, so a shifted, flipped or mirrored draw shows up. Red falls
// with x, green rises with x, blue rises with y, alpha is full: (1, 1) gives 250, 7, 15, 255. The
// terms are not masked, so x must stay at or below 36 and y at or below 17, or a term spills into
// the next channel.
u32 Pattern(u32 x, u32 y)
{
  return 0xFF000000u | ((y * 15) << 16) | ((x * 7) << 8) | (255 - x * 5);
}

// Channel 0 is the lowest byte, red in RGBA8 order, and 3 is alpha. The cast drops the higher
// bytes left by the shift.
u8 Channel(u32 pixel, u32 c)
{
  return static_cast<u8>(pixel >> (c * 8));
}

// Mirrors how a float is stored in an 8-bit target. The clamp has to come first, since a value
// such as 1.002 would otherwise scale past 255 and wrap in the cast. Halves round up: 0.5 scales
// to 127.5 and becomes 128.
u8 ToUNorm(float value)
{
  return static_cast<u8>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

using Expected = std::function<std::array<float, 4>(u32 x, u32 y)>;

// Runs one effect at a time on a real device. A test calls Load, then Compile for a size, then
// Draw with that same size, and hands the pixels to ExpectPicture. The current effect lives in
// m_shader, so a second Load replaces it, while Compile can be repeated on the loaded one.
class FXStageGLTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Error error;
    ASSERT_TRUE(TestSupport::CreateSurfacelessOpenGLDevice(&error)) << error.GetDescription();
  }
  // GPU objects go before the device that made them. Left to the fixture's destructor, the shader
  // and textures would be released only after the device was gone.
  void TearDown() override
  {
    m_shader.reset();
    m_textures.clear();
    PostProcessing::Shutdown();
    TestSupport::DestroyGPUDevice();
  }

  // The bodies use VS and BackBuffer without declaring them, so they depend on the prelude placed
  // in front.
  static std::string Effect(std::string_view body) { return std::string(PostProcessingTests::FX_PRELUDE) + std::string(body); }

  // Writes the effect among the user's shaders and loads it; null with a test failure when loading fails.
  ReShadeFXShader* Load(std::string_view body)
  {
    // Each Load overwrites the same file, so only the latest body is on disk. The name "effect"
    // given to the shader also appears in the error messages that tests look for.
    PostProcessingTests::ShaderFolders::WriteUser("reshade/Shaders/effect.fx", Effect(body));
    m_shader = std::make_unique<ReShadeFXShader>();
    Error error;
    if (!m_shader->LoadFromFile("effect", Path::Combine(EmuFolders::Shaders, "reshade/Shaders/effect.fx"), false,
                                &error))
    {
      ADD_FAILURE() << error.GetDescription();
      return nullptr;
    }
    return m_shader.get();
  }

  // Compiles for an RGBA8 output of width x height; the log when it fails.
  bool Compile(u32 width, u32 height, std::string* log = nullptr,
               GPUTexture::Format format = GPUTexture::Format::RGBA8)
  {
    // The recorder must exist before compiling starts, so that the messages of both steps below
    // are captured.
    TestSupport::LogRecorder recorder;
    // A failed pipeline compile skips the resize, and its messages are then the last ones
    // recorded.
    const bool ok = m_shader->CompilePipeline(format, width, height, nullptr) &&
                    m_shader->ResizeOutput(format, width, height);
    // Passing a log means the caller judges the outcome, so a failure is not reported here.
    // Without one, a failed compile fails the test and prints the messages.
    if (log)
      *log = fmt::format("{}", fmt::join(recorder.Messages(), "\n"));
    else if (!ok)
      ADD_FAILURE() << fmt::format("{}", fmt::join(recorder.Messages(), "\n"));
    return ok;
  }

  // The fixture keeps ownership, so the returned pointer stays valid until TearDown. Later
  // additions may move the vector's unique_ptrs but not the textures they point to.
  GPUTexture* PatternTexture()
  {
    m_textures.push_back(TestSupport::CreatePatternTexture(WIDTH, HEIGHT, &Pattern));
    return m_textures.back().get();
  }

  // Draws the stage from `input` into a new width x height RGBA8 target and returns its pixels.
  std::vector<u32> Draw(GPUTexture* input, u32 width = WIDTH, u32 height = HEIGHT)
  {
    m_textures.push_back(g_gpu_device->CreateTexture(width, height, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                                     GPUTexture::Format::RGBA8));
    GPUTexture* target = m_textures.back().get();
    const s32 w = static_cast<s32>(width), h = static_cast<s32>(height);
    // The rectangle and every size argument match the target, so the picture covers it fully with
    // no border or scaling.
    EXPECT_TRUE(m_shader->Apply(input, nullptr, target, GPUDisplayRect{0, 0, w, h}, w, h, w, h, width, height));
    return TestSupport::ReadTexturePixels(target);
  }

  // The callback returns unclamped 0 to 1 colours, which are converted to bytes before comparing.
  // The default tolerance of one step absorbs rounding differences between the GPU and ToUNorm.
  // The size assertion leaves only this helper, not the calling test, but it keeps the indexing
  // below in range.
  static void ExpectPicture(const std::vector<u32>& pixels, u32 width, u32 height, const Expected& expected,
                            int tolerance = 1)
  {
    ASSERT_EQ(pixels.size(), width * height);
    u32 mismatches = 0;
    for (u32 y = 0; y < height; y++)
    {
      for (u32 x = 0; x < width; x++)
      {
        const std::array<float, 4> e = expected(x, y);
        for (u32 c = 0; c < 4; c++)
        {
          const int got = Channel(pixels[y * width + x], c);
          // The counter advances only for channels out of tolerance. The first eight are printed
          // in detail and the rest are just counted, so a wholly wrong picture does not flood the
          // output.
          if (std::abs(got - ToUNorm(e[c])) > tolerance && mismatches++ < 8)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << " != " << int(ToUNorm(e[c]));
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }

  // The colour a shader reads from the pattern at this pixel. This holds for draws of WIDTH x
  // HEIGHT, where pixel centres fall on texel centres.
  static std::array<float, 4> Input(u32 x, u32 y)
  {
    const u32 p = Pattern(x, y);
    return {Channel(p, 0) / 255.0f, Channel(p, 1) / 255.0f, Channel(p, 2) / 255.0f, Channel(p, 3) / 255.0f};
  }

  // Declared first, so the folders are set up before SetUp runs and outlive the shader and
  // textures.
  PostProcessingTests::ShaderFolders m_folders;
  std::unique_ptr<ReShadeFXShader> m_shader;
  std::vector<std::unique_ptr<GPUTexture>> m_textures;
};

// A target that a later pass draws starts out black, also when the device hands back a recycled texture that
// held another picture.
TEST_F(FXStageGLTest, TargetsReadBeforeTheyAreDrawnStartOutBlack)
{
  // Has to run before Compile, which creates the effect's targets. The size matches theirs and the
  // fill is opaque blue, so a reused texture that was not cleared would show in the result.
  PostProcessingTests::RecycleFilledTarget(WIDTH, HEIGHT, 0xFFFF0000u);
  ASSERT_NE(Load(PostProcessingTests::FX_FEEDBACK), nullptr);
  ASSERT_TRUE(Compile(WIDTH, HEIGHT));
  ExpectPicture(Draw(PatternTexture()), WIDTH, HEIGHT, [](u32, u32) { return std::array<float, 4>{0, 0, 0, 1}; });
}

TEST_F(FXStageGLTest, OnePassDrawsStraightIntoTheFinalTarget)
{
  ASSERT_TRUE(Load(R"(
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv) * float4(1, 0.5, 0.25, 1); }
technique T { pass P { VertexShader = VS; PixelShader = PS; } }
)"));
  ASSERT_TRUE(Compile(WIDTH, HEIGHT));
  EXPECT_TRUE(m_shader->GetTextures().empty());
  ASSERT_EQ(m_shader->GetPasses().size(), 1u);
  // A lone pass needs no intermediate texture, so its target is the output itself.
  EXPECT_EQ(m_shader->GetPasses()[0].render_targets.items[0], ReShadeFXShader::OutputID);

  // At (1, 1) green 7 halves to 3.5 and blue 15 quarters to 3.75. The tolerance accepts green
  // stored as either 3 or 4.
  ExpectPicture(Draw(PatternTexture()), WIDTH, HEIGHT, [](u32 x, u32 y) {
    const std::array<float, 4> in = Input(x, y);
    return std::array<float, 4>{in[0], in[1] * 0.5f, in[2] * 0.25f, in[3]};
  });
}

TEST_F(FXStageGLTest, PassesWithoutTargetsChainThroughAnAnonymousBackBuffer)
{
  // Two techniques: every technique runs, and COLOR in the later passes is what the earlier one drew.
  ASSERT_TRUE(Load(R"(
float4 Half(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv) * 0.5; }
float4 Lift(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv) + float4(0.25, 0.125, 0, 0.5); }
technique A { pass First { VertexShader = VS; PixelShader = Half; } }
technique B { pass Second { VertexShader = VS; PixelShader = Lift; } }
)"));
  ASSERT_TRUE(Compile(WIDTH, HEIGHT));
  // Only the first pass needs somewhere to draw that the second can read; the second draws to the
  // final target. The empty name marks a texture that the effect did not declare.
  ASSERT_EQ(m_shader->GetTextures().size(), 1u);
  const ReShadeFXShader::Texture& back_buffer = m_shader->GetTextures()[0];
  EXPECT_TRUE(back_buffer.reshade_name.empty());
  EXPECT_EQ(back_buffer.format, GPUTexture::Format::RGBA8);
  ASSERT_TRUE(back_buffer.texture);
  EXPECT_EQ(back_buffer.texture->GetWidth(), WIDTH);
  EXPECT_EQ(back_buffer.texture->GetHeight(), HEIGHT);
  // The second pass must sample that intermediate texture and not the original input.
  EXPECT_EQ(m_shader->GetPasses()[1].samplers.items[0].texture_id, 0);

  ExpectPicture(Draw(PatternTexture()), WIDTH, HEIGHT, [](u32 x, u32 y) {
    std::array<float, 4> v = Input(x, y);
    // At (1, 0) red 250 halves to 125, and adding 0.25 gives 188.75, so 189 is expected. Alpha
    // ends slightly above 1 and is clamped when compared.
    const float add[4] = {0.25f, 0.125f, 0.0f, 0.5f};
    for (u32 c = 0; c < 4; c++)
      v[c] = ToUNorm(v[c] * 0.5f) / 255.0f + add[c]; // the back buffer holds 8 bits
    return v;
  });
}

TEST_F(FXStageGLTest, NamedRenderTargetsKeepTheirFormats)
{
  // R8 rounds to 8 bits; the float targets keep values an 8-bit target could not hold (above 1, exact 1/1024).
  ASSERT_TRUE(Load(R"(
texture NarrowTex { Width = 32; Height = 16; Format = R8; };
texture PairTex { Width = 32; Height = 16; Format = RG16F; };
texture WideTex { Width = 32; Height = 16; Format = RGBA16F; };
texture PlainTex { Width = 32; Height = 16; };
sampler Narrow { Texture = NarrowTex; MinFilter = POINT; MagFilter = POINT; };
sampler Pair { Texture = PairTex; MinFilter = POINT; MagFilter = POINT; };
sampler Wide { Texture = WideTex; MinFilter = POINT; MagFilter = POINT; };
void Write(float4 pos : SV_Position, float2 uv : TEXCOORD, out float4 a : SV_Target0, out float4 b : SV_Target1,
           out float4 c : SV_Target2, out float4 d : SV_Target3) {
  a = float4(0.3, 1, 1, 1); b = float4(3.0, 1.0 / 1024.0, 1, 1); c = float4(0, 0, 2.5, -1.0); d = tex2D(BackBuffer, uv);
}
float4 Combine(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target {
  const float4 wide = tex2D(Wide, uv);
  return float4(tex2D(Narrow, uv).r, tex2D(Pair, uv).r / 4.0, tex2D(Pair, uv).g * 256.0, wide.b / 10.0 - wide.a * 0.5);
}
technique T {
  pass W { VertexShader = VS; PixelShader = Write; RenderTarget0 = NarrowTex; RenderTarget1 = PairTex;
           RenderTarget2 = WideTex; RenderTarget3 = PlainTex; }
  pass C { VertexShader = VS; PixelShader = Combine; }
}
)"));
  ASSERT_TRUE(Compile(WIDTH, HEIGHT));
  const std::vector<ReShadeFXShader::Texture>& textures = m_shader->GetTextures();
  ASSERT_EQ(textures.size(), 4u);
  // Textures are listed in the order the effect declares them. PlainTex names no format and takes
  // RGBA8, the format of the output.
  const GPUTexture::Format formats[] = {GPUTexture::Format::R8, GPUTexture::Format::RG16F,
                                        GPUTexture::Format::RGBA16F, GPUTexture::Format::RGBA8};
  for (u32 i = 0; i < 4; i++)
  {
    EXPECT_EQ(textures[i].format, formats[i]) << i;
    EXPECT_EQ(textures[i].rt_scale, 1.0f);
    ASSERT_TRUE(textures[i].texture);
    EXPECT_EQ(textures[i].texture->GetWidth(), WIDTH);
    EXPECT_EQ(textures[i].texture->GetHeight(), HEIGHT);
  }
  ExpectPicture(Draw(PatternTexture()), WIDTH, HEIGHT, [](u32, u32) {
    // Red is 0.3 after rounding to 8 bits, green is 3.0 / 4, blue is 256 / 1024, and alpha is 2.5
    // / 10 + 1.0 * 0.5. In 8-bit targets 3.0 would clamp to 1 and give 0.25, and 1/1024 would
    // round to 0.
    return std::array<float, 4>{ToUNorm(0.3f) / 255.0f, 0.75f, 0.25f, 0.75f};
  });

  // An unspecified format needs a known output format.
  std::string log;
  // Recompiles the effect that has just drawn. The other three textures state their formats, so
  // PlainTex is the one that fails.
  EXPECT_FALSE(Compile(WIDTH, HEIGHT, &log, GPUTexture::Format::Unknown));
  EXPECT_NE(log.find("Failed to create passes for 'effect': Unsupported texture format 0 for render target "
                     "'PlainTex'."),
            std::string::npos)
    << log;
  // The earlier successful compile does not keep the stage usable after a failed one.
  EXPECT_FALSE(m_shader->IsUsable());
}

TEST_F(FXStageGLTest, ImageTexturesComeFromTheUserThenTheResources)
{
  // 4 x 2 texels, sampled at their centres into a 4 x 2 target.
  const std::vector<u32> user = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu,
                                 0xFF000000u, 0xFF808080u, 0xFF102030u, 0x40C0A080u};
  std::vector<u32> packaged = user;
  // Inverts the colours and keeps alpha, so the two images differ in every texel and the result
  // shows which file was read.
  for (u32& texel : packaged)
    texel ^= 0x00FFFFFFu;
  const std::string user_path = Path::Combine(EmuFolders::Shaders, "reshade/Textures/img.png");
  const std::string resource_path = Path::Combine(EmuFolders::Resources, "shaders/reshade/Textures/img.png");
  ASSERT_TRUE(FileSystem::CreateDirectory(std::string(Path::GetDirectory(user_path)).c_str(), true, nullptr));
  ASSERT_TRUE(FileSystem::CreateDirectory(std::string(Path::GetDirectory(resource_path)).c_str(), true, nullptr));
  ASSERT_TRUE(Image(4, 2, packaged).SaveToFileName(resource_path.c_str()));

  constexpr const char* body = R"(
texture Img < string source = "img.png"; > { Width = 4; Height = 2; };
sampler S { Texture = Img; MinFilter = POINT; MagFilter = POINT; MipFilter = POINT; };
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(S, uv); }
technique T { pass P { VertexShader = VS; PixelShader = PS; } }
)";
  // The order matters: the packaged image is tested while no user file exists, then the user's
  // file is added and must win over it. The effect is loaded again each round.
  for (const std::vector<u32>* expected : std::initializer_list<const std::vector<u32>*>{&packaged, &user})
  {
    if (expected == &user)
      ASSERT_TRUE(Image(4, 2, user).SaveToFileName(user_path.c_str()));
    ASSERT_TRUE(Load(body));
    ASSERT_TRUE(Compile(4, 2));
    ASSERT_EQ(m_shader->GetTextures().size(), 1u);
    EXPECT_EQ(m_shader->GetTextures()[0].rt_scale, 0.0f);
    // Compared exactly, since point sampling at equal size copies texels unchanged. The texels
    // with alpha 0x80 and 0x40 would reveal blending or premultiplying.
    EXPECT_EQ(Draw(PatternTexture(), 4, 2), *expected) << (expected == &user ? "user" : "resources");
  }
}

// Collections written on Windows name their headers and images in any case.
TEST_F(FXStageGLTest, IncludeAndImageNamesMatchTheOneFileIgnoringCase)
{
  const std::vector<u32> layer = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  const std::string textures = Path::Combine(EmuFolders::Shaders, "reshade/Textures");
  ASSERT_TRUE(FileSystem::CreateDirectory(textures.c_str(), true, nullptr));
  ASSERT_TRUE(Image(4, 1, layer).SaveToFileName(Path::Combine(textures, "Layer.png").c_str()));
  // These names are two separate files only on a case-sensitive file system; elsewhere the second
  // save would replace the first.
  ASSERT_TRUE(Image(4, 1, layer).SaveToFileName(Path::Combine(textures, "Twin.png").c_str()));
  ASSERT_TRUE(Image(4, 1, layer).SaveToFileName(Path::Combine(textures, "TWIN.png").c_str()));
  // Two lookups have to ignore case: the effect includes "Reshade.fxh", and the macro defined in
  // that header asks for "layer.png" where the disk has "Layer.png".
  PostProcessingTests::ShaderFolders::WriteUser("reshade/Shaders/ReShade.fxh", "#define LAYER_SOURCE \"layer.png\"\n");

  // The source is inserted as written, so it can be a macro name or a quoted string. Literal
  // braces are doubled for fmt.
  const auto body = [](const char* source) {
    return fmt::format(R"(
#include "Reshade.fxh"
texture Img < source = {}; > {{ Width = 4; Height = 1; }};
sampler S {{ Texture = Img; MinFilter = POINT; MagFilter = POINT; MipFilter = POINT; }};
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target {{ return tex2D(S, uv); }}
technique T {{ pass P {{ VertexShader = VS; PixelShader = PS; }} }}
)", source);
  };
  ASSERT_TRUE(Load(body("LAYER_SOURCE")));
  ASSERT_TRUE(Compile(4, 1));
  EXPECT_EQ(Draw(PatternTexture(), 4, 1), layer);

  // Two files match ignoring case: neither is taken.
  ASSERT_TRUE(Load(body("\"twin.png\"")));
  std::string log;
  // Loading has already succeeded at this point; the missing image is reported only when
  // compiling.
  EXPECT_FALSE(Compile(4, 1, &log));
  EXPECT_NE(log.find("Failed to load image 'twin.png' (from '" + Path::Combine(textures, "twin.png") + "')"),
            std::string::npos)
    << log;
}

TEST_F(FXStageGLTest, PointAndLinearMagnificationOfACheckerboard)
{
  const std::string path = Path::Combine(EmuFolders::Shaders, "reshade/Textures/check.png");
  ASSERT_TRUE(FileSystem::CreateDirectory(std::string(Path::GetDirectory(path)).c_str(), true, nullptr));
  // White lies on the diagonal. In a 16 x 16 target each texel covers 8 x 8 pixels.
  ASSERT_TRUE(Image(2, 2, {0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu}).SaveToFileName(path.c_str()));

  for (const bool linear : {false, true})
  {
    SCOPED_TRACE(linear ? "LINEAR" : "POINT");
    const std::string filter = linear ? "LINEAR" : "POINT";
    ASSERT_TRUE(Load("texture Img < string source = \"check.png\"; > { Width = 2; Height = 2; };\n"
                     "sampler S { Texture = Img; MinFilter = " + filter + "; MagFilter = " + filter + "; };\n" + R"(
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(S, uv); }
technique T { pass P { VertexShader = VS; PixelShader = PS; } }
)"));
    ASSERT_TRUE(Compile(16, 16));
    ExpectPicture(Draw(PatternTexture(), 16, 16), 16, 16, [linear](u32 x, u32 y) {
      float v;
      if (!linear)
      {
        // Pixel centres miss the texel edges, so there are no ties: in row 0, x = 7 is still white
        // and x = 8 is black.
        v = ((x / 8 + y / 8) % 2 == 0) ? 1.0f : 0.0f;
      }
      else
      {
        // Bilinear between the texel centres, clamped at the edges.
        const float tx = std::clamp((x + 0.5f) / 8.0f - 0.5f, 0.0f, 1.0f);
        // Along either axis, pixels 0 to 3 clamp to 0, pixel 7 gives 0.4375, and pixels 12 to 15
        // clamp to 1. At (7, 7) the two white texels add up to 0.5625 squared plus 0.4375 squared,
        // about 0.508. The wider tolerance of 2 allows for filter weights of limited precision.
        const float ty = std::clamp((y + 0.5f) / 8.0f - 0.5f, 0.0f, 1.0f);
        v = (1.0f - tx) * (1.0f - ty) + tx * ty;
      }
      return std::array<float, 4>{v, v, v, 1.0f};
    }, 2);
  }
}

TEST_F(FXStageGLTest, BufferSizeFollowsTheCompiledOutput)
{
  ASSERT_TRUE(Load(R"(
float4 PS(float4 pos : SV_Position) : SV_Target { return float4(BUFFER_WIDTH / 256.0, BUFFER_HEIGHT / 256.0, 0, 1); }
technique T { pass P { VertexShader = VS; PixelShader = PS; } }
)"));
  // One loaded effect is compiled for both sizes, so values kept from the first compile would show
  // in the second. The input stays 32 x 16, which proves that the macros follow the output and not
  // the input.
  for (const auto& [w, h] : {std::pair<u32, u32>{32, 16}, std::pair<u32, u32>{64, 8}})
  {
    ASSERT_TRUE(Compile(w, h));
    ExpectPicture(Draw(PatternTexture(), w, h), w, h, [w, h](u32, u32) {
      return std::array<float, 4>{w / 256.0f, h / 256.0f, 0.0f, 1.0f};
    });
  }
}

TEST_F(FXStageGLTest, LargeUniformBlocksDraw)
{
  // 1,040 bytes: above the Vulkan layer's limit, within OpenGL's.
  ASSERT_TRUE(Load(R"(
uniform float4 big[65];
float4 PS(float4 pos : SV_Position) : SV_Target { return big[64] + float4(0.25, 0.5, 0.75, 1.0); }
technique T { pass P { VertexShader = VS; PixelShader = PS; } }
)"));
  // 65 float4 elements of 16 bytes each. The shader reads the last one, bytes 1024 to 1039, so the
  // block has to be bound to its very end. It has no initializer and must read as zero, leaving
  // just the added constant.
  EXPECT_EQ(m_shader->GetUniformsSize(), 1040u);
  ASSERT_TRUE(Compile(WIDTH, HEIGHT));
  ExpectPicture(Draw(PatternTexture()), WIDTH, HEIGHT,
                [](u32, u32) { return std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}; });
}

} // namespace
