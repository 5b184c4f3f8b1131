/*
 * Turns small effect sources into GLSL and checks the generated text, the binding and uniform
 * tables and the error messages, without drawing anything. Build takes a source through
 * preprocessor, parser and generator and keeps the first error; PixelCode adds the step of asking
 * for the first pass's pixel shader. Validate hands the text to glslangValidator, in its Vulkan or
 * its OpenGL form, so a test can look for a fragment and also know that the whole shader compiles.
 * Some mistakes stop Build, others appear only when the code of an entry point is requested, and
 * the error tests rely on that difference.
 */
#include "util/fx/fx_codegen_glsl.h"
#include "util/fx/fx_parser.h"
#include "util/fx/fx_preprocessor.h"
#include "fx_test_effects.h"

#include "common/error.h"
#include "common/file_system.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using FX::EntryPointStage;
using FX::GLSLGenerator;

// Keeps the parser together with the generator that was given its tree and module, because entry
// points are requested after Build has returned. Members are destroyed in reverse order, so the
// generator goes before the parser.
struct Effect
{
  FX::Parser parser;
  // Null unless all steps succeeded; tests check this before anything else.
  std::unique_ptr<GLSLGenerator> generator;
  // Messages of the step that failed, empty on success.
  std::string errors;
};

// Stops at the first step that fails and never returns null: the caller tells success from failure
// by the generator member.
std::unique_ptr<Effect> Build(const std::string& source, GLSLGenerator::Options options = {})
{
  auto effect = std::make_unique<Effect>();
  FX::Preprocessor pp;
  // The macros must be defined before the source is appended, since they are expanded while it is
  // read.
  pp.AddMacroDefinition("BUFFER_WIDTH", "1920");
  pp.AddMacroDefinition("BUFFER_HEIGHT", "1080");
  // The name given here comes back at the front of the messages, which is why the expected texts
  // begin with test.fx.
  if (!pp.AppendString(source, "test.fx"))
  {
    effect->errors = pp.Errors();
    return effect;
  }
  if (!effect->parser.Parse(pp.Output(), "test.fx"))
  {
    effect->errors = effect->parser.Errors();
    return effect;
  }
  effect->generator = std::make_unique<GLSLGenerator>(options);
  Error error;
  if (!effect->generator->Generate(effect->parser.GetTree(), effect->parser.GetModule(), &error))
  {
    effect->errors = error.GetDescription();
    // Dropping the generator after a failed Generate keeps the rule that a non-null generator is
    // ready for use.
    effect->generator.reset();
  }
  return effect;
}

// The pixel shader of the first pass; empty, with a test failure, when the effect does not build.
std::string PixelCode(const std::string& source, GLSLGenerator::Options options = {})
{
  const auto effect = Build(source, options);
  if (!effect->generator)
  {
    ADD_FAILURE() << effect->errors;
    return {};
  }
  Error error;
  std::string code = effect->generator->GetEntryPointCode(0, EntryPointStage::Pixel, &error);
  // An empty string is how the generator reports failure; the reason is in error.
  if (code.empty())
    ADD_FAILURE() << error.GetDescription();
  return code;
}

// glslangValidator's verdict on one shader: empty when it compiles, else its messages.
std::string Validate(const std::string& code, EntryPointStage stage, bool vulkan)
{
  TestSupport::TempDir dir;
  // glslangValidator chooses the shader stage from the file extension.
  const char* ext = stage == EntryPointStage::Vertex ? "vert" : stage == EntryPointStage::Pixel ? "frag" : "comp";
  const std::string input = dir.File(std::string("shader.") + ext);
  const std::string output = dir.File("log.txt");
  EXPECT_TRUE(FileSystem::WriteStringToFile(input.c_str(), vulkan ? FX::Test::PlaceInSets(code) : code, nullptr));
  std::vector<std::string> args{GLSLANG_VALIDATOR};
  // With -V the tool also compiles to SPIR-V under Vulkan rules and writes the module to the given
  // file, which lies in the temporary directory. Without it the shader is checked as OpenGL GLSL.
  if (vulkan)
    args.insert(args.end(), {"-V", "--target-env", "vulkan1.1", "-o", dir.File("shader.spv")});
  args.push_back(input);
  const int rc = TestSupport::WaitForExit(TestSupport::SpawnWithOutput(args, output), 60);
  // The code follows the messages so that a failed comparison with the empty string prints the
  // shader they refer to. A log that cannot be read becomes a question mark, so the failure is
  // still reported.
  return rc == 0 ? std::string() : FileSystem::ReadFileToString(output.c_str(), nullptr).value_or("?") + "\n" + code;
}



TEST(FXGLSLGenerator, KitchenSinkValidatesInBothDialectsAndFlips)
{
  struct Shader
  {
    u32 pass;
    EntryPointStage stage;
  };
  // The kinds must match what the passes contain: passes 0 and 2 draw, pass 1 is a compute pass.
  static constexpr Shader shaders[] = {
    {0, EntryPointStage::Vertex}, {0, EntryPointStage::Pixel}, {1, EntryPointStage::Compute},
    {2, EntryPointStage::Pixel}};
  for (const bool vulkan : {true, false})
  {
    for (const bool flip : {true, false})
    {
      // Debug info follows the flip flag, so it is tried both on and off in each dialect without a
      // third loop.
      const GLSLGenerator::Options options{.vulkan_semantics = vulkan, .flip_vertex_y = flip, .debug_info = flip};
      const auto effect = Build(FX::Test::KITCHEN_SINK, options);
      ASSERT_TRUE(effect->generator) << effect->errors;
      for (const Shader& s : shaders)
      {
        Error error;
        const std::string code = effect->generator->GetEntryPointCode(s.pass, s.stage, &error);
        ASSERT_FALSE(code.empty()) << error.GetDescription();
        // rfind with position 0 can match only at the start of the string, so this tests that the
        // version line comes first.
        EXPECT_EQ(code.rfind(vulkan ? "#version 450\n" : "#version 430\n", 0), 0u);
        EXPECT_EQ(Validate(code, s.stage, vulkan), "") << "vulkan " << vulkan << " flip " << flip;
        if (s.stage == EntryPointStage::Vertex)
        {
          // The line has to be there with the flip and absent without it; comparing the two
          // booleans covers both directions.
          EXPECT_EQ(code.find("gl_Position.y = -gl_Position.y;") != std::string::npos, flip);
        }
      }
    }
  }
}

TEST(FXGLSLGenerator, PassesGetSlotsForTheSamplersTheyReachInDeclarationOrder)
{
  // The first pass reaches C only through the function ReadC, so the generator has to follow calls
  // to find it. The samplers have module indices A = 0, B = 1 and C = 2.
  const std::string source = std::string(FX::Test::FULLSCREEN_VS) + R"(
texture TA; texture TB; texture TC { Format = R32U; };
sampler A { Texture = TA; }; sampler B { Texture = TB; }; sampler2D<uint> C { Texture = TC; };
storage SA { Texture = TA; };
float4 ReadC(float2 uv) { return tex2D(C, uv); }
float4 PS1(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return ReadC(uv) + tex2D(A, uv); }
float4 PS2(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(B, uv) * tex2Dsize(A).x; }
void CS(uint3 id : SV_DispatchThreadID) { tex2Dstore(SA, int2(id.xy), tex2Dlod(B, float4(0, 0, 0, 0))); }
technique T { pass P1 { VertexShader = VS; PixelShader = PS1; } pass P2 { VertexShader = VS; PixelShader = PS2; } }
technique U { pass P3 { ComputeShader = CS; } }
)";
  const auto effect = Build(source);
  ASSERT_TRUE(effect->generator) << effect->errors;
  const FX::Module& module = effect->generator->GetModule();
  // Slots are counted afresh in each pass and skip the samplers it does not reach: C has index 2
  // but slot 1 in the first pass, and B moves from slot 1 in the second to slot 0 in the compute
  // pass. Storages are counted separately, so SA also has slot 0 there.
  struct Expected
  {
    std::vector<std::pair<u32, u32>> samplers; // {module sampler index, slot}
    std::vector<std::pair<u32, u32>> storages;
  };
  // tex2Dsize names A in pass 2, so A has a slot there as well.
  const Expected expected[] = {{{{0, 0}, {2, 1}}, {}}, {{{0, 0}, {1, 1}}, {}}, {{{1, 0}}, {{0, 0}}}};
  // Listed in the order of the pass index that GetEntryPointCode takes, which runs on from one
  // technique to the next.
  const std::vector<FX::PassInfo> passes = {module.techniques[0].passes[0], module.techniques[0].passes[1],
                                            module.techniques[1].passes[0]};
  auto pairs = [](const std::vector<FX::Binding>& bindings) {
    std::vector<std::pair<u32, u32>> out;
    for (const FX::Binding& b : bindings)
      out.emplace_back(b.index, b.slot);
    return out;
  };
  for (size_t i = 0; i < std::size(expected); i++)
  {
    EXPECT_EQ(pairs(passes[i].texture_bindings), expected[i].samplers) << "pass " << i;
    // Textures and samplers are bound in pairs here, so both lists are held against the same
    // table.
    EXPECT_EQ(pairs(passes[i].sampler_bindings), expected[i].samplers) << "pass " << i;
    EXPECT_EQ(pairs(passes[i].storage_bindings), expected[i].storages) << "pass " << i;
  }

  Error error;
  const std::string ps1 = effect->generator->GetEntryPointCode(0, EntryPointStage::Pixel, &error);
  // The binding numbers in the text have to equal the slots in the pass tables. C is declared as
  // usampler2D because its sampler returns uint.
  EXPECT_NE(ps1.find("layout(binding = 0) uniform sampler2D A;\nlayout(binding = 1) uniform usampler2D C;\n"),
            std::string::npos)
    << ps1;
  const std::string vs1 = effect->generator->GetEntryPointCode(0, EntryPointStage::Vertex, &error);
  // Declarations are made per stage: the vertex shader of this pass reads no texture, so it
  // declares none even though the pass has two bindings.
  EXPECT_EQ(vs1.find("sampler2D"), std::string::npos) << vs1;
  const std::string ps2 = effect->generator->GetEntryPointCode(1, EntryPointStage::Pixel, &error);
  EXPECT_NE(ps2.find("layout(binding = 1) uniform sampler2D B;"), std::string::npos) << ps2;
  for (const bool vulkan : {true, false})
  {
    const auto e = Build(source, {.vulkan_semantics = vulkan});
    ASSERT_TRUE(e->generator) << e->errors;
    EXPECT_EQ(Validate(e->generator->GetEntryPointCode(0, EntryPointStage::Pixel, &error), EntryPointStage::Pixel,
                       vulkan),
              "");
  }
}

TEST(FXGLSLGenerator, UniformBlockHoldsTheModuleOffsets)
{
  const std::string source = std::string(FX::Test::FULLSCREEN_VS) + R"(
uniform bool Enabled; uniform float3 Tint; uniform float4x4 View; uniform float2 Taps[3]; uniform float Last;
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
  float4 p = mul(View, float4(Tint, 1));
  return Enabled ? p + Taps[2].xyxy + Last : 0;
}
technique T { pass { VertexShader = VS; PixelShader = PS; } }
)";
  const auto effect = Build(source);
  ASSERT_TRUE(effect->generator) << effect->errors;
  Error error;
  const std::string code = effect->generator->GetEntryPointCode(0, EntryPointStage::Pixel, &error);
  // The offsets follow from sizes and alignment: Tint needs a multiple of 16 and so leaves a gap
  // after the 4-byte Enabled, View takes 64 bytes from 32 to 96, and each element of Taps fills 16
  // bytes, so Last begins at 96 + 3 * 16 = 144.
  EXPECT_NE(code.find("layout(std140, column_major, binding = 0) uniform _Globals {\n"
                      "  layout(offset = 0) uint Enabled;\n"
                      "  layout(offset = 16) vec3 Tint;\n"
                      "  layout(row_major, offset = 32) mat4 View;\n"
                      "  layout(offset = 96) vec2 Taps[3];\n"
                      "  layout(offset = 144) float Last;\n"
                      "};\n"),
            std::string::npos)
    << code;
  const FX::Module& module = effect->generator->GetModule();
  ASSERT_EQ(module.uniforms.size(), 5u);
  // The module must report the same offsets as the shader text, because code that fills the buffer
  // goes by the module.
  EXPECT_EQ(module.uniforms[3].offset, 96u);
  EXPECT_EQ(module.uniforms[4].offset, 144u);
  // The block stores a bool as uint, so a read has to convert it back.
  EXPECT_NE(code.find("(bool(Enabled) ?"), std::string::npos) << code;
  EXPECT_EQ(Validate(code, EntryPointStage::Pixel, true), "");
  const auto gl = Build(source, {.vulkan_semantics = false});
  ASSERT_TRUE(gl->generator) << gl->errors;
  EXPECT_EQ(Validate(gl->generator->GetEntryPointCode(0, EntryPointStage::Pixel, &error), EntryPointStage::Pixel,
                     false),
            "");
}

// Every intrinsic, each overload form once, in a pixel shader; the effect is checked to compile in both
// dialects, which catches a mapping to a GLSL function that does not exist or takes other arguments.
TEST(FXGLSLGenerator, EveryIntrinsicCompilesInBothDialects)
{
  // Results are summed into acc and t, which together make up the return value, so each call
  // contributes to the output. The sums have no meaning of their own; only compilation is checked.
  const std::string source = std::string(FX::Test::FULLSCREEN_VS) + R"(
texture T1 { Width = 4; }; texture1D L1 { Width = 4; }; texture3D V1 { Width = 4; Height = 4; Depth = 4; };
sampler S { Texture = T1; }; sampler1D S1 { Texture = L1; }; sampler3D S3 { Texture = V1; };
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
  float3 v = float3(uv, 0.5); float x = uv.x; int i = int(pos.x); uint u = uint(pos.y);
  float3x3 m = float3x3(1, 2, 3, 4, 5, 6, 7, 8, 10); float3x4 r = 1;
  float3 acc = abs(v) + acos(v) + asin(v) + atan(v) + atan2(v, v) + ceil(v) + clamp(v, 0, 1) + cos(v) + cosh(v);
  acc += cross(v, v) + ddx(v) + ddy(v) + ddx_coarse(v) + ddx_fine(v) + ddy_coarse(v) + ddy_fine(v) + degrees(v);
  acc += determinant(m) + distance(v, v) + dot(v, v) + exp(v) + exp2(v) + f16tof32(u) + faceforward(v, v, v);
  acc += floor(v) + fmod(v, 0.3) + frac(v) + fwidth(v) + ldexp(v, v) + length(v) + lerp(v, v, 0.5) + log(v);
  acc += log10(v) + log2(v) + mad(v, v, v) + max(v, v) + min(v, v) + mul(m, v) + mul(v, m) + mul(x, v);
  acc += mul(r, float4(v, 1)) + mul(v, r).xyz + mul(m, m)[0] + normalize(v) + pow(v, v) + radians(v) + rcp(v);
  acc += reflect(v, v) + refract(v, v, 0.5) + round(v) + rsqrt(v) + saturate(v) + sign(v) + sin(v) + sinh(v);
  acc += smoothstep(0, 1, v) + sqrt(v) + step(0.5, v) + tan(v) + tanh(v) + transpose(m)[1] + trunc(v);
  float3 e, ip, sn, cs; acc += frexp(v, e) + e + modf(v, ip) + ip; sincos(v, sn, cs); acc += sn + cs;
  acc += all(v > 0) + any(v < 0) + all(x > 0) + isinf(v) + isnan(v) + asfloat(asint(v)) + asfloat(asuint(v));
  acc += countbits(u) + firstbithigh(u) + firstbitlow(u) + reversebits(u) + f32tof16(x) + abs(i) + sign(i);
  acc += clamp(i, 0, 3) + clamp(u, 0u, 3u) + max(i, 2) + min(u, 2u) + dot(int2(i, 1), int2(1, 2));
  float4 t = tex2D(S, uv) + tex2D(S, uv, int2(1, 0)) + tex2Dlod(S, float4(uv, 0, 1)) + tex2Dbias(S, float4(uv, 0, 1));
  t += tex2Dlod(S, float4(uv, 0, 1), int2(0, 1)) + tex2Doffset(S, uv, int2(-1, 0)) + tex2Dfetch(S, int2(1, 1));
  t += tex2Dfetch(S, int2(1, 1), 0) + tex2Dgather(S, uv, 1) + tex2DgatherR(S, uv) + tex2DgatherG(S, uv);
  t += tex2DgatherB(S, uv) + tex2DgatherA(S, uv) + tex2Dgrad(S, uv, ddx(uv), ddy(uv)) + tex2Dsize(S).x;
  t += tex2Dsize(S, 0).y + tex1D(S1, x) + tex1Dlod(S1, float4(x, 0, 0, 0)) + tex1Dfetch(S1, 1) + tex1Dsize(S1);
  t += tex1Dgrad(S1, x, 0.1, 0.1) + tex3D(S3, v) + tex3Dlod(S3, float4(v, 0)) + tex3Dfetch(S3, int3(0, 1, 2));
  t += tex3Dsize(S3).z + tex3Dgrad(S3, v, v, v) + tex2Dlodoffset(S, float4(uv, 0, 1), int2(1, 1));
  t += tex2Doffset(S, uv, int2(i, 0)) + tex2Dlodoffset(S, float4(uv, 0, 1), int2(0, i)) + tex2D(S, uv, int2(i, i));
  return t + float4(acc, 1);
}
technique T { pass { VertexShader = VS; PixelShader = PS; } }
)";
  for (const bool vulkan : {true, false})
  {
    for (const bool flip : {true, false})
    {
      // The flip is varied as well because ddy has to follow the effect's downward axis under both
      // settings.
      const std::string code = PixelCode(source, {.vulkan_semantics = vulkan, .flip_vertex_y = flip});
      ASSERT_FALSE(code.empty());
      EXPECT_EQ(Validate(code, EntryPointStage::Pixel, vulkan), "") << "vulkan " << vulkan;
    }
  }
}

// GLSL takes only constant texel offsets: what folds to a constant stays an offset, the rest moves the coordinates.
TEST(FXGLSLGenerator, TexelOffsetsFoldOrMoveTheCoordinates)
{
  // One offset expression, the declarations it needs, and whether it should fold to a constant.
  struct Case
  {
    const char* declarations;
    const char* offset;
    bool constant;
  };
  // int2(1, -1) * 2 folds to (2, -2) and Os[1] + 1 to (1, 2). The last entry uses the same array,
  // but its index depends on the pixel, so a constant array alone is not enough to fold.
  static constexpr Case cases[] = {
    {"", "int2(1, -1) * 2", true},
    {"static const int2 O = int2(1, 0);", "O", true},
    {"static const int2 Os[2] = { int2(1, 0), int2(0, 1) };", "Os[1] + 1", true},
    {"uniform int U;", "int2(U, 0)", false},
    {"static const int2 Os[2] = { int2(1, 0), int2(0, 1) };", "Os[int(pos.x) & 1]", false},
  };
  for (const Case& c : cases)
  {
    const std::string source = std::string(FX::Test::FULLSCREEN_VS) + "texture T1 { Width = 4; }; sampler S { Texture = T1; };\n" +
                               c.declarations + R"(
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
  return tex2Doffset(S, uv, )" + c.offset + ") + tex2Dlodoffset(S, float4(uv, 0, 0), " + c.offset + R"();
}
technique T { pass { VertexShader = VS; PixelShader = PS; } }
)";
    const std::string code = PixelCode(source);
    ASSERT_FALSE(code.empty());
    // Both sides are booleans, so a varying offset also fails the test if an offset call is still
    // generated. The two lookups are checked separately because they map to different GLSL
    // functions.
    EXPECT_EQ(code.find("textureOffset(") != std::string::npos, c.constant) << c.offset << "\n" << code;
    EXPECT_EQ(code.find("textureLodOffset(") != std::string::npos, c.constant) << c.offset << "\n" << code;
    EXPECT_EQ(Validate(code, EntryPointStage::Pixel, false), "") << c.offset;
  }
}

// Effect names that GLSL reserves, that two namespaces flatten to, or that the generator's own names use.
TEST(FXGLSLGenerator, NamesAreRenamedWhereGLSLWouldRefuseOrConfuseThem)
{
  // A::B_C and A_B::C would both flatten to A_B_C. mix and fract are GLSL built-ins, and lerp
  // needs the real mix, so the effect's own function must not hide it. output, sample and active
  // are reserved words, as are names that start with gl_ or contain two underscores; vx_p0 and
  // vx_result are the kind the generator makes up itself.
  const std::string source = std::string(FX::Test::FULLSCREEN_VS) + R"(
namespace A { float B_C(float x) { return x; } }
namespace A_B { float C(float x) { return x * 2; } }
float mix(float x) { return x + 1; }
static float fract = 0.5;
struct output { float4 sample; };
uniform float active = 1; uniform float Plain;
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
  float main = A::B_C(1) + A_B::C(2) + mix(3), vx_p0 = 1, vx_result = 2;
  float gl_Value = 3, a__b = 4, mix2 = lerp(1, 2, 0.5);
  output o; o.sample = main + fract + active + Plain + vx_p0 + vx_result + gl_Value + a__b + mix2;
  return o.sample;
}
technique T { pass { VertexShader = VS; PixelShader = PS; } }
)";
  for (const bool vulkan : {true, false})
  {
    const auto effect = Build(source, {.vulkan_semantics = vulkan});
    ASSERT_TRUE(effect->generator) << effect->errors;
    Error error;
    const std::string code = effect->generator->GetEntryPointCode(0, EntryPointStage::Pixel, &error);
    ASSERT_FALSE(code.empty()) << error.GetDescription();
    EXPECT_EQ(Validate(code, EntryPointStage::Pixel, vulkan), "");
    // Legal uniform names stay as declared: the stage and the effect's readers know them by these.
    EXPECT_NE(code.find(") float Plain;"), std::string::npos) << code;
  }
}

TEST(FXGLSLGenerator, APixelShadersReturnWithoutASemanticIsItsColour)
{
  static constexpr const char* EFFECT = R"(
float4 Glow(float4 pos : SV_Position, float2 uv : TEXCOORD)
{
  return float4(uv, 0.25, 1.0);
}
technique T { pass { VertexShader = VS; PixelShader = Glow; } }
)";
  for (const bool vulkan : {true, false})
  {
    const std::string code = PixelCode(std::string(FX::Test::FULLSCREEN_VS) + EFFECT, {.vulkan_semantics = vulkan});
    ASSERT_FALSE(code.empty());
    // The colour gets output location 0, just as if the function had been marked SV_Target.
    EXPECT_NE(code.find("layout(location = 0) out vec4 vx_target0;"), std::string::npos) << code;
    EXPECT_EQ(Validate(code, EntryPointStage::Pixel, vulkan), "");
  }

  // A vertex shader's plain return value has no such meaning.
  const auto effect = Build(std::string(FX::Test::FULLSCREEN_VS) + EFFECT +
                            "float4 Place(uint id : SV_VertexID) { return 0; }\n"
                            "technique U { pass { VertexShader = Place; PixelShader = Glow; } }\n");
  // Building succeeds although Place cannot be a vertex shader; the error appears only when its
  // code is requested.
  ASSERT_TRUE(effect->generator) << effect->errors;
  Error error;
  // Index 1 is the single pass of technique U, because pass indices continue across techniques.
  EXPECT_EQ(effect->generator->GetEntryPointCode(1, EntryPointStage::Vertex, &error), "");
  // Line numbers in the expected messages count from the start of the joined source, so adding or
  // removing a line in FULLSCREEN_VS shifts them all.
  EXPECT_EQ(error.GetDescription(), "test.fx(12, 8): entry point 'Place' returns a value without a semantic");
}

TEST(FXGLSLGenerator, UnsupportedConstructsNameTheConstructAndPosition)
{
  struct Case
  {
    const char* body;
    const char* message;
  };
  static constexpr Case cases[] = {
    {"int2x2 m = 1; return m[0].xxyy;",
     "test.fx(9, 10): integer and boolean matrices ('int2x2') are not supported in GLSL code"},
    {"float2x2 m = 1; m._m00_m11 = 2; return m[0].xyxy;",
     "test.fx(9, 30): assigning several matrix components at once is not supported in GLSL code"},
    {"return Later(pos);", "test.fx(6, 8): function 'Later' is declared but never defined"},
  };
  for (const Case& c : cases)
  {
    const auto effect = Build(std::string(FX::Test::FULLSCREEN_VS) + "float4 Later(float4 p);\n"
                              "float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target\n{\n  " +
                              c.body + "\n}\ntechnique T { pass { VertexShader = VS; PixelShader = PS; } }\n");
    // These effects parse and generate; the unsupported construct is met only while the entry
    // point's code is written.
    ASSERT_TRUE(effect->generator) << effect->errors;
    Error error;
    EXPECT_EQ(effect->generator->GetEntryPointCode(0, EntryPointStage::Pixel, &error), "");
    EXPECT_EQ(error.GetDescription(), c.message);
  }
  const auto effect =
    Build(std::string(FX::Test::FULLSCREEN_VS) + "technique T { pass { VertexShader = VS; PixelShader = VS; } }");
  ASSERT_TRUE(effect->generator) << effect->errors;
  Error error;
  // The source has a single pass, so index 3 is out of range. It has to give an error and an empty
  // string like any other failure.
  EXPECT_EQ(effect->generator->GetEntryPointCode(3, EntryPointStage::Pixel, &error), "");
  EXPECT_EQ(error.GetDescription(), "Pass 3 does not exist.");

  // An entry point that is only declared is named with its declaration's place.
  const auto undefined = Build(std::string(FX::Test::FULLSCREEN_VS) +
                               "float4 PS(float4 pos : SV_Position) : SV_Target;\n"
                               "technique T { pass P { VertexShader = VS; PixelShader = PS; } }");
  // Unlike a called function without a body, a missing entry point already makes Generate fail, so
  // there is no generator to ask.
  EXPECT_FALSE(undefined->generator);
  EXPECT_EQ(undefined->errors, "test.fx(6, 8): entry point 'PS' of pass 'P' is declared but never defined");
}

TEST(FXGLSLGenerator, PassEntryPointsSkipOverloadsThatTakeSamplers)
{
  // The helper that takes the sampler is declared first under the pass's entry point name.
  const std::string helper = R"(
texture TB; sampler B { Texture = TB; };
float3 Glammor(sampler2D Sample, float2 uv, float strength) { return tex2D(Sample, uv).rgb * strength; }
)";
  const std::string technique = "technique T { pass P { VertexShader = VS; PixelShader = Glammor; } }\n";
  const std::string source = std::string(FX::Test::FULLSCREEN_VS) + helper + R"(
float4 Glammor(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return float4(Glammor(B, uv, 0.5), 1.0); }
)" + technique;
  for (const bool vulkan : {true, false})
  {
    const std::string code = PixelCode(source, {.vulkan_semantics = vulkan});
    ASSERT_FALSE(code.empty());
    // Two arguments, the position and the coordinate, show that the entry point overload was
    // called; the helper would need three.
    EXPECT_NE(code.find("Glammor(vx_p0, vx_p1)"), std::string::npos) << code;
    EXPECT_EQ(Validate(code, EntryPointStage::Pixel, vulkan), "") << "vulkan " << vulkan;
  }

  // A name whose only definition takes a sampler cannot run as a shader.
  const auto effect = Build(std::string(FX::Test::FULLSCREEN_VS) + helper + technique);
  // With no other overload to choose, Generate refuses the effect, and the message points at the
  // helper's name.
  EXPECT_FALSE(effect->generator);
  EXPECT_EQ(effect->errors, "test.fx(8, 8): entry point 'Glammor' of pass 'P' takes a sampler or storage, which no "
                            "shader stage can");
}

} // namespace
