// Generated shaders drawn on the surfaceless OpenGL device (llvmpipe) and on Vulkan (lavapipe): each result
// pixel of an RGBA32F target is compared with the value the effect language defines, computed here with the
// C++ library.
#include "util/fx/fx_codegen_glsl.h"
#include "util/fx/fx_parser.h"
#include "util/fx/fx_preprocessor.h"
#include "util/gpu_device.h"
#include "util/shadergen.h"

#include "common/error.h"

#include "support/gl_device.h"
#include "support/vulkan_test_device.h"

#include "fx_test_effects.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using FX::EntryPointStage;


// Distance in units in the last place; exact integers and equal values give 0.
u32 Ulps(float a, float b)
{
  // Equality is tested first so that +0 and -0 count as the same value. A NaN never compares
  // equal, not even to another NaN, so it falls through to the largest distance and fails any
  // allowance in the tables.
  if (a == b)
    return 0;
  if (std::isnan(a) || std::isnan(b))
    return ~0u;
  // Maps the sign-and-magnitude bits of a float to integers that rise with its value. -1.0f has
  // the bits of -1082130432 and becomes -2147483648 + 1082130432 = -1065353216, the mirror image
  // of 1.0f at 1065353216. The smallest values on either side of zero map to -1 and 1, two units
  // apart.
  auto ordered = [](float f) {
    const s32 i = std::bit_cast<s32>(f);
    return i < 0 ? static_cast<s64>(INT32_MIN) - i : static_cast<s64>(i);
  };
  // The difference needs 64 bits: between the two infinities it is 4278190080, which a signed
  // 32-bit integer cannot hold.
  const s64 d = ordered(a) - ordered(b);
  return static_cast<u32>(std::min<s64>(d < 0 ? -d : d, 0xFFFFFFFF));
}

// Parameter: Vulkan (lavapipe) rather than OpenGL.
class FXGLSLExecutionTest : public testing::TestWithParam<bool>
{
protected:
  bool IsVulkan() const { return GetParam(); }

  // Leaves m_device pointing at a device owned elsewhere: by g_gpu_device for OpenGL, by m_vulkan
  // for Vulkan. A failed assertion or a skip here keeps the test body from running, so the tests
  // use m_device without checking it, while TearDown still runs.
  void SetUp() override
  {
    Error error;
    if (!IsVulkan())
    {
      ASSERT_TRUE(TestSupport::CreateSurfacelessOpenGLDevice(&error)) << error.GetDescription();
      m_device = g_gpu_device.get();
      return;
    }
    if (!std::filesystem::exists(TestSupport::LAVAPIPE_ICD))
      GTEST_SKIP() << "lavapipe is not installed";
    // The Vulkan loader reads this variable when it looks for drivers, so it has to be set before
    // the device is created. The last argument replaces a value already present in the
    // environment.
    setenv("VK_ICD_FILENAMES", TestSupport::LAVAPIPE_ICD, 1);
    m_vulkan = std::make_unique<TestSupport::VulkanTestDevice>();
    ASSERT_TRUE(m_vulkan->CreateForTest(false, GPUDevice::FeatureMask(0), &error)) << error.GetDescription();
    m_device = m_vulkan.get();
  }
  void TearDown() override
  {
    // m_vulkan is null in the OpenGL runs and after a skip, so the device is shut down only where
    // it exists, and before its owner is reset.
    if (m_vulkan)
      m_vulkan->DestroyForTest();
    m_vulkan.reset();
    TestSupport::DestroyGPUDevice();
  }

  // Draws the first pass into a width x height RGBA32F target and returns its pixels in memory order (row 0
  // first), four floats each.
  std::vector<float> Run(const std::string& effect, u32 width, const std::vector<u8>& uniforms = {},
                         GPUTexture* texture = nullptr, u32 height = 1, bool flip = true)
  {
    // The ASSERT macros need a function returning void, so problems here are recorded with EXPECT
    // and an empty vector is returned where going on is impossible. Callers therefore assert the
    // number of floats before they index the result.
    FX::Preprocessor pp;
    EXPECT_TRUE(pp.AppendString(effect, "exec.fx")) << pp.Errors();
    FX::Parser parser;
    EXPECT_TRUE(parser.Parse(pp.Output(), "exec.fx")) << parser.Errors();
    FX::GLSLGenerator generator({.vulkan_semantics = IsVulkan(), .flip_vertex_y = flip});
    Error error;
    EXPECT_TRUE(generator.Generate(parser.GetTree(), parser.GetModule(), &error)) << error.GetDescription();

    std::unique_ptr<GPUShader> shaders[2];
    const EntryPointStage stages[2] = {EntryPointStage::Vertex, EntryPointStage::Pixel};
    for (int i = 0; i < 2; i++)
    {
      // Only pass 0 is drawn, so an effect under test puts the shaders it wants to run in its
      // first pass.
      std::string code = generator.GetEntryPointCode(0, stages[i], &error);
      EXPECT_FALSE(code.empty()) << error.GetDescription();
      // The stage's own version line replaces the generator's on OpenGL.
      if (IsVulkan())
        code = FX::Test::PlaceInSets(std::move(code));
      else
        code = std::string(ShaderGen::GetGLSLVersionString(RenderAPI::OpenGL,
                                                            ShaderGen::GetGLSLVersion(RenderAPI::OpenGL))) +
               "\n" + code.substr(code.find('\n') + 1);
      shaders[i] = m_device->CreateShader(i == 0 ? GPUShaderStage::Vertex : GPUShaderStage::Fragment,
                                          IsVulkan() ? GPUShaderLanguage::GLSLVK : GPUShaderLanguage::GLSL, code,
                                          &error);
      EXPECT_NE(shaders[i], nullptr) << error.GetDescription() << "\n" << code;
      // Without both shaders no pipeline can be built; the generated code has already gone into
      // the failure message.
      if (!shaders[i])
        return {};
    }

    GPUPipeline::GraphicsConfig config;
    config.layout = GPUPipeline::Layout::MultiTextureAndUBO;
    config.primitive = GPUPipeline::Primitive::Triangles;
    // Flipping y in the vertex shader reverses the winding of the triangle, so culling has to be
    // off for both flip settings to draw. Depth testing and blending are neutral as well, which
    // lets the pixel shader's output reach the target unchanged.
    config.rasterization = GPUPipeline::RasterizationState::Make(GPUPipeline::CullMode::None);
    config.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
    config.blend = GPUPipeline::BlendState::Make(false, GPUPipeline::BlendFunc::One, GPUPipeline::BlendFunc::Zero,
                                                 GPUPipeline::BlendFunc::One, GPUPipeline::BlendFunc::Zero,
                                                 GPUPipeline::BlendOp::Add, GPUPipeline::BlendOp::Add, 0xF);
    config.vertex_shader = shaders[0].get();
    config.fragment_shader = shaders[1].get();
    config.color_formats[0] = GPUTexture::Format::RGBA32F;
    const std::unique_ptr<GPUPipeline> pipeline = m_device->CreatePipeline(config, &error);
    EXPECT_NE(pipeline, nullptr) << error.GetDescription();
    // A 32-bit float target keeps the shader's result as it is, with no rounding or clamping to a
    // narrower format. The comparisons in units in the last place depend on that.
    auto target = m_device->CreateTexture(width, height, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                              GPUTexture::Format::RGBA32F);
    EXPECT_NE(target, nullptr);
    if (!pipeline || !target)
      return {};

    // Point sampling over every level.
    const std::unique_ptr<GPUSampler> sampler =
      m_device->CreateSampler(GPUSampler::Config{GPUSampler::GetNearestConfig().key | (15ull << 18)});
    GPUTexture* rt = target.get();
    m_device->SetRenderTargets(&rt, 1, nullptr);
    m_device->SetPipeline(pipeline.get());
    m_device->SetViewportAndScissor(0, 0, static_cast<s32>(width), static_cast<s32>(height));
    // Slot 0 is enough because the effects drawn with a texture declare a single sampler, and
    // slots are counted from 0.
    if (texture)
      m_device->SetTextureSampler(0, texture, sampler.get());
    if (!uniforms.empty())
    {
      // As the stage fills it: the uniform block's buffer, mapped.
      const u32 size = static_cast<u32>(uniforms.size());
      std::memcpy(m_device->MapUniformBuffer(size), uniforms.data(), size);
      m_device->UnmapUniformBuffer(size);
    }
    // The pipeline is given no vertex input, so the three vertices get their positions from the
    // effect's vertex shader alone. Target, pipeline, viewport, texture and uniforms must all be
    // set by now.
    m_device->Draw(3, 0);

    auto download = m_device->CreateDownloadTexture(width, height, GPUTexture::Format::RGBA32F);
    EXPECT_NE(download, nullptr);
    if (!download)
      return {};
    download->CopyFromTexture(0, 0, rt, 0, 0, width, height, 0, 0);
    download->Flush();
    std::vector<float> pixels(width * height * 4);
    // Rows are copied one at a time because the mapped rows may be further apart than the pixels
    // need. A target 10 pixels wide takes 160 bytes per row in the result, whatever the map's
    // pitch is.
    for (u32 y = 0; y < height; y++)
    {
      std::memcpy(&pixels[y * width * 4], download->GetMapPointer() + y * download->GetMapPitch(),
                  width * 4 * sizeof(float));
    }
    return pixels;
  }

  // Not owned; valid from a successful SetUp until TearDown.
  GPUDevice* m_device = nullptr;
  // Set only in the Vulkan runs.
  std::unique_ptr<TestSupport::VulkanTestDevice> m_vulkan;
};

// Writes one uniform's components at its module offset, a matrix column by column as it is stored.
struct UniformWriter
{
  // Held by reference, so the parser that owns the module must outlive the writer.
  const FX::Module& module;
  std::vector<u8> data;

  // The buffer has the size of the whole block and starts as zeros, so a uniform that is never set
  // reads as 0.
  explicit UniformWriter(const FX::Module& m) : module(m), data(m.total_uniform_size) {}
  // The list must hold rows x cols values of a 4-byte type, since components lie 4 bytes apart and
  // the count is not checked. Matrix columns start 16 bytes apart: row 2, column 1 of a float3x3
  // comes from values[2 * 3 + 1] = values[7] and goes to u.offset + 16 + 8. Vectors have one
  // column and are packed, so component r is at r * 4.
  template<typename T>
  void Set(const char* name, std::initializer_list<T> row_major)
  {
    for (const FX::UniformInfo& u : module.uniforms)
    {
      if (u.name != name)
        continue;
      const T* values = row_major.begin();
      for (u32 r = 0; r < u.type.rows; r++)
      {
        for (u32 c = 0; c < u.type.cols; c++)
        {
          const u32 offset = u.offset + (u.type.cols > 1 ? c * 16 + r * 4 : r * 4);
          std::memcpy(&data[offset], &values[r * u.type.cols + c], sizeof(T));
        }
      }
      return;
    }
    // An unknown name fails the test and leaves the buffer as it was.
    ADD_FAILURE() << "no uniform " << name;
  }
};

TEST_P(FXGLSLExecutionTest, IntrinsicsAndOperatorsKeepTheirEffectLanguageMeaning)
{
  // Inputs come from uniforms so that the front end cannot fold them.
  const std::string effect = std::string(FX::Test::FULLSCREEN_VS) + R"(
uniform float4 A; uniform int4 I; uniform float3x3 M; uniform float3 V; uniform bool B;
float4 Result(int c)
{
  switch (c)
  {
    case 0: return float4(fmod(A.x, A.y), frac(A.z), I.x / I.y, I.x % I.y);
    case 1: return float4(mul(M, V), 0);
    case 2: return float4(mul(V, M), 0);
    case 3: return float4(smoothstep(0.0, 1.0, A.w), saturate(A.x), saturate(-A.x), lerp(A.x, A.y, 0.25));
    case 4: return float4(I.z / I.w, I.z % I.w, round(A.y + 0.5), sign(A.x));
    case 5: return float4(M[0], M._m21);
    case 6: return float4(A.x, exp2(A.w), sqrt(A.y), rsqrt(A.y));
    case 7: return float4(sin(A.w), cos(A.w), log2(A.y + A.w), pow(A.y, A.w));
    case 8: return float4(B ? 1 : 2, any(V > 2.5), all(V > 0.5), (V < 2.5).y);
    case 9: return atan2(A.y, A.x);
  }
  return 0;
}
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return Result(int(pos.x)); }
technique T { pass { VertexShader = VS; PixelShader = PS; } }
)";
  // The signs are chosen to tell similar functions apart. fmod(-5.5, 2) truncates and gives -1.5,
  // where GLSL's mod would give 0.5; frac(-0.25) is 0.75 because floor gives -1; -7 / 2 is -3 with
  // remainder -1.
  const float a[4] = {-5.5f, 2.0f, -0.25f, 0.3f};
  const int i[4] = {-7, 2, 7, -2};
  const float m[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
  const float v[3] = {1, 2, 3};

  // The effect is parsed here only to learn the uniform offsets. Run parses the same text again,
  // so both see the same layout.
  FX::Preprocessor pp;
  ASSERT_TRUE(pp.AppendString(effect, "exec.fx"));
  FX::Parser parser;
  ASSERT_TRUE(parser.Parse(pp.Output())) << parser.Errors();
  UniformWriter uniforms(parser.GetModule());
  uniforms.Set<float>("A", {a[0], a[1], a[2], a[3]});
  uniforms.Set<s32>("I", {i[0], i[1], i[2], i[3]});
  uniforms.Set<float>("M", {m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]});
  uniforms.Set<float>("V", {v[0], v[1], v[2]});
  // The bool is written as a 32-bit integer, since that is how it is stored in the block.
  uniforms.Set<u32>("B", {1u});

  // The matrix is not symmetric, so swapped operands show: M times v is (14, 32, 53) and v times M
  // is (30, 36, 45). These are whole numbers that floats hold exactly, hence the allowance of 0.
  auto mv = [&](int r) { return m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2]; };
  auto vm = [&](int c) { return v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c]; };
  const float t = a[3];
  struct Case
  {
    const char* what;
    float expected[4];
    u32 ulps; // allowed distance; 0 for exact results
  };
  // The order must match the case labels in the effect's switch, because the entry index is the x
  // coordinate of the pixel that computes it. Pixel centres lie at x + 0.5, which int() cuts back
  // to x.
  const Case cases[] = {
    {"fmod, frac, int / and %", {std::fmod(a[0], a[1]), a[2] - std::floor(a[2]), -3.0f, -1.0f}, 0},
    {"mul(M, v)", {mv(0), mv(1), mv(2), 0.0f}, 0},
    {"mul(v, M)", {vm(0), vm(1), vm(2), 0.0f}, 0},
    {"smoothstep, saturate, lerp", {t * t * (3 - 2 * t), 0.0f, 1.0f, a[0] + (a[1] - a[0]) * 0.25f}, 1},
    {"int / and % of other signs, round half to even, sign", {-3.0f, 1.0f, 2.0f, -1.0f}, 0},
    {"matrix row and element", {1.0f, 2.0f, 3.0f, 8.0f}, 0},
    {"exp2, sqrt, rsqrt", {a[0], std::exp2(t), std::sqrt(a[1]), 1.0f / std::sqrt(a[1])}, 2},
    {"sin, cos, log2, pow", {std::sin(t), std::cos(t), std::log2(a[1] + t), std::pow(a[1], t)}, 2},
    {"bool uniform, any, all, vector compare", {1.0f, 1.0f, 1.0f, 1.0f}, 0},
    // llvmpipe's atan is 5 units off here; GLSL promises far less.
    {"atan2(y, x)", {std::atan2(a[1], a[0]), std::atan2(a[1], a[0]), std::atan2(a[1], a[0]), std::atan2(a[1], a[0])},
     8},
  };
  // One pixel per table entry: ten cases give a target of 10 x 1 and 40 floats.
  const std::vector<float> pixels = Run(effect, std::size(cases), uniforms.data);
  ASSERT_EQ(pixels.size(), std::size(cases) * 4);
  for (size_t c = 0; c < std::size(cases); c++)
  {
    for (int k = 0; k < 4; k++)
    {
      EXPECT_LE(Ulps(pixels[c * 4 + k], cases[c].expected[k]), cases[c].ulps)
        << cases[c].what << " component " << k << ": " << pixels[c * 4 + k] << " vs " << cases[c].expected[k];
    }
  }
}

TEST_P(FXGLSLExecutionTest, TextureCallsReadTheTexelsTheyName)
{
  // A 4 x 4 texture whose red is x + 10 y at level 0 and 100 + x + 10 y at level 1.
  std::vector<float> level0(4 * 4 * 4), level1(2 * 2 * 4);
  for (u32 y = 0; y < 4; y++)
  {
    for (u32 x = 0; x < 4; x++)
      level0[(y * 4 + x) * 4] = static_cast<float>(x + 10 * y), level0[(y * 4 + x) * 4 + 3] = 1.0f;
  }
  // Alpha stays 0 at this level but is 1 at level 0, so the last component of a result also tells
  // which level was read.
  for (u32 y = 0; y < 2; y++)
  {
    for (u32 x = 0; x < 2; x++)
      level1[(y * 2 + x) * 4] = static_cast<float>(100 + x + 10 * y);
  }
  auto texture = m_device->CreateTexture(4, 4, 1, 2, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA32F);
  ASSERT_NE(texture, nullptr);
  // The pitch is in bytes: four texels of 16 bytes make a row of 64.
  ASSERT_TRUE(texture->Update(0, 0, 4, 4, level0.data(), 4 * 16, 0, 0));
  ASSERT_TRUE(texture->Update(0, 0, 2, 2, level1.data(), 2 * 16, 0, 1));

  const std::string effect = std::string(FX::Test::FULLSCREEN_VS) + R"(
texture Tex { Width = 4; Height = 4; Format = RGBA32F; MipLevels = 2; };
sampler S { Texture = Tex; MinFilter = POINT; MagFilter = POINT; MipFilter = POINT; };
static const int2 Offsets[2] = { int2(1, 0), int2(0, 2) };
// The offset varies inside the function: GLSL would refuse it as a texel offset.
float4 Shifted(float2 uv, int2 offset) { return tex2Doffset(S, uv, offset); }
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
  const int k = int(pos.x) - 10;
  switch (int(pos.x))
  {
    case 7: return tex2Doffset(S, float2(0.375, 0.625), int2(1, 1) * 2 - int2(1, 3));
    case 8: return tex2Dlodoffset(S, float4(0.25, 0.25, 0, 1), Offsets[0]);
    case 9: return Shifted(float2(0.625, 0.375), int2(-1, 1));
    case 10: return tex2Dlodoffset(S, float4(0.25, 0.25, 0, 1), int2(0, k + 1));
    case 11: return tex2D(S, float2(0.125, 0.125), int2(k * 3, k)) + tex2Dlod(S, float4(0.125, 0.125, 0, 0), int2(k, k));
    case 0: return tex2Dfetch(S, int2(1, 2));
    case 1: return tex2Dfetch(S, int2(1, 0), 1);
    case 2: return tex2Dlod(S, float4(0.75, 0.25, 0, 1));
    case 3: return float4(tex2Dsize(S), tex2Dsize(S, 1));
    case 4: return tex2Dgather(S, float2(0.5, 0.5), 0);
    case 5: return tex2DgatherR(S, float2(0.25, 0.75));
    case 6: return tex2D(S, float2(0.875, 0.125));
  }
  return 0;
}
technique T { pass { VertexShader = VS; PixelShader = PS; } }
)";
  // Gathers return the texels at (x0, y1), (x1, y1), (x1, y0), (x0, y0) around the sample point.
  const float expected[][4] = {{21, 0, 0, 1}, {101, 0, 0, 0}, {101, 0, 0, 0}, {4, 4, 2, 2},
                               {21, 22, 12, 11}, {30, 31, 21, 20}, {3, 0, 0, 1},
                               // constant offsets, then offsets that vary
                               {12, 0, 0, 1}, {101, 0, 0, 0}, {21, 0, 0, 1}, {110, 0, 0, 0}, {24, 0, 0, 2}};
  // Two entries traced: case 7 samples texel (1, 2), its offset folds to (1, -1), and texel (2, 1)
  // holds 2 + 10 = 12. Case 11 has k = 1 and adds texels (3, 1) and (1, 1), so red is 13 + 11 = 24
  // and alpha 1 + 1 = 2.
  const std::vector<float> pixels = Run(effect, std::size(expected), {}, texture.get());
  ASSERT_EQ(pixels.size(), std::size(expected) * 4);
  for (size_t c = 0; c < std::size(expected); c++)
  {
    // Exact comparison works because point sampling does not blend and the small whole numbers are
    // exact in a float.
    for (int k = 0; k < 4; k++)
      EXPECT_EQ(pixels[c * 4 + k], expected[c][k]) << "case " << c << " component " << k;
  }
}

// ddx and ddy follow the effect's screen axes (x right, y down) with or without the flip; with it, the
// first row in memory is the top of the effect's screen.
TEST_P(FXGLSLExecutionTest, DerivativesFollowTheEffectsScreenAxes)
{
  const std::string effect = std::string(FX::Test::FULLSCREEN_VS) + R"(
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
  return float4(sign(ddx(uv.x)), sign(ddy(uv.y)), uv.y, pos.y);
}
technique T { pass { VertexShader = VS; PixelShader = PS; } }
)";
  for (const bool flip : {true, false})
  {
    SCOPED_TRACE(flip ? "flipped" : "not flipped");
    // Only the signs of the derivatives are returned, which makes the expected value 1 whatever
    // the size of the target.
    const std::vector<float> pixels = Run(effect, 4, {}, nullptr, 4, flip);
    ASSERT_EQ(pixels.size(), 4u * 4u * 4u);
    for (u32 p = 0; p < 16; p++)
    {
      EXPECT_EQ(pixels[p * 4], 1.0f) << "pixel " << p;
      EXPECT_EQ(pixels[p * 4 + 1], 1.0f) << "pixel " << p;
    }
    // Row order is checked only with the flip, as only then is row 0 in memory known to be the top
    // of the effect's screen.
    if (flip)
    {
      EXPECT_EQ(pixels[1], 1.0f);
      EXPECT_FLOAT_EQ(pixels[2], 0.125f); // uv.y at the first row's centre
      EXPECT_FLOAT_EQ(pixels[3], 0.5f);   // SV_Position.y of that row
    }
  }
}

// A pass names its pixel shader by a name it shares with a helper that takes the sampler to read, declared first.
TEST_P(FXGLSLExecutionTest, APassRunsTheOverloadThatCanBeAnEntryPoint)
{
  const float texels[4 * 4] = {1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 1, 4, 0, 0, 1};
  auto texture = m_device->CreateTexture(4, 1, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA32F);
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(texture->Update(0, 0, 4, 1, texels, 4 * 16, 0, 0));
  // The inner call passes a sampler, a coordinate and a strength, so it resolves to the helper,
  // while the pass has to pick the other overload. The alpha of 0.5 can come only from that entry
  // point, since the texture's own alpha is 1.
  const std::string effect = std::string(FX::Test::FULLSCREEN_VS) + R"(
texture Tex { Width = 4; Height = 1; Format = RGBA32F; };
sampler S { Texture = Tex; MinFilter = POINT; MagFilter = POINT; MipFilter = POINT; };
float3 Glammor(sampler2D Sample, float2 uv, float strength) { return tex2D(Sample, uv).rgb * strength; }
float4 Glammor(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return float4(Glammor(S, uv, 2.0), 0.5); }
technique T { pass { VertexShader = VS; PixelShader = Glammor; } }
)";
  const std::vector<float> pixels = Run(effect, 4, {}, texture.get());
  ASSERT_EQ(pixels.size(), 4u * 4u);
  for (u32 x = 0; x < 4; x++)
  {
    // Pixel x reads texel x, whose red is x + 1, and the helper doubles it: the last pixel gives 2
    // * 4 = 8.
    EXPECT_EQ(pixels[x * 4], 2.0f * static_cast<float>(x + 1)) << "pixel " << x;
    EXPECT_EQ(pixels[x * 4 + 3], 0.5f) << "pixel " << x;
  }
}

// Each test runs twice, and the name function makes the runs appear as OpenGL and Vulkan instead
// of by index.
INSTANTIATE_TEST_SUITE_P(Devices, FXGLSLExecutionTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Vulkan" : "OpenGL"; });

} // namespace
