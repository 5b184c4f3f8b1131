/*
 * Generates shader text for a list of graphics contexts and judges it in two ways: by handing
 * whole shaders to a validator, and by looking for exact pieces in the text. The generator depends
 * on the global g_gl_caps, so a target's capabilities have to be installed before a generator is
 * built for it, which the fixture does in one step. Tests that write their own shader follow the
 * order header, uniform block, textures, entry point, body, all into one stream. Several tests
 * fetch a target by its position in the shared list, so that list's order is part of what they
 * rely on.
 */
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "glslang_validator.h"

#include "util/shadergen.h"

#include <gtest/gtest.h>

#include <cstring>


namespace {

// A context the generator may be asked to write for.
struct Target
{
  const char* name;
  RenderAPI api;
  GPUShaderLanguage language;
  OpenGLCapabilities caps;
};

// Builds desktop or ES capabilities from a version string and flags. The flags are independent of
// the string: "4.60 NVIDIA" comes with gl_4_3 set by the caller, not parsed from the text.
OpenGLCapabilities GLCaps(const char* version, bool gl_3_2, bool gl_4_3, bool gles_3_1 = false, bool gles_3_2 = false)
{
  OpenGLCapabilities caps;
  // The first letter decides: "OpenGL ES GLSL ES 3.00" starts with 'O' and is ES, while desktop
  // strings such as "3.30" start with a digit.
  caps.is_gles = (version[0] == 'O');
  caps.gl_3_2 = gl_3_2;
  caps.gl_4_3 = gl_4_3;
  caps.gles_3_1 = gles_3_1;
  caps.gles_3_2 = gles_3_2;
  caps.shading_language_version = version;
  return caps;
}

// Tests index into this list: 0 is GLSL 330, 2 GLSL 430, 5 GLSL ES 320, 6 Vulkan and 7 HLSL. Add
// new targets at the end, or those tests will silently run against another context.
std::vector<Target> Targets()
{
  // The same version as the plain 330 entry, but with three extension flags set. The prologue test
  // expects one #extension line for each of them.
  OpenGLCapabilities gl330_420pack = GLCaps("3.30", true, false);
  gl330_420pack.arb_explicit_attrib_location = true;
  gl330_420pack.arb_explicit_uniform_location = true;
  gl330_420pack.arb_shading_language_420pack = true;
  return {
    {"GLSL 330", RenderAPI::OpenGL, GPUShaderLanguage::GLSL, GLCaps("3.30 NVIDIA via Cg compiler", true, false)},
    {"GLSL 330 + 420pack", RenderAPI::OpenGL, GPUShaderLanguage::GLSL, gl330_420pack},
    {"GLSL 430", RenderAPI::OpenGL, GPUShaderLanguage::GLSL, GLCaps("4.60 NVIDIA", true, true)},
    {"GLSL ES 300", RenderAPI::OpenGLES, GPUShaderLanguage::GLSLES, GLCaps("OpenGL ES GLSL ES 3.00", false, false)},
    {"GLSL ES 310", RenderAPI::OpenGLES, GPUShaderLanguage::GLSLES,
     GLCaps("OpenGL ES GLSL ES 3.10", false, false, true)},
    {"GLSL ES 320", RenderAPI::OpenGLES, GPUShaderLanguage::GLSLES,
     GLCaps("OpenGL ES GLSL ES 3.20", false, false, true, true)},
    {"Vulkan 450", RenderAPI::Vulkan, GPUShaderLanguage::GLSLVK, {}},
    {"HLSL", RenderAPI::D3D11, GPUShaderLanguage::HLSL, {}},
  };
}

class ShaderGenTest : public ::testing::Test
{
protected:
  // The capabilities are global and outlive the fixture, so they are cleared to keep one test's
  // context out of the next.
  void TearDown() override { g_gl_caps = {}; }

  // Installs the target's capabilities first and constructs the generator second. They stay
  // installed after the return and a later call replaces them, so finish with one generator before
  // making the next.
  ShaderGen MakeGen(const Target& target, bool dual_source = false, bool fbfetch = false)
  {
    g_gl_caps = target.caps;
    return ShaderGen(target.api, target.language, dual_source, fbfetch);
  }

  // Returns an empty string when the source is accepted, otherwise something to show in the
  // failure. Just the language is passed on, so a GLSL version has to come from the #version line
  // in the source itself.
  std::string Validate(const Target& target, GPUShaderStage stage, const std::string& source)
  {
    return GPUDeviceTests::ValidateShader(m_dir.Path(), target.language, stage, source);
  }

  TestSupport::TempDir m_dir;
};

TEST_F(ShaderGenTest, EveryShaderValidates)
{
  for (const Target& target : Targets())
  {
    SCOPED_TRACE(target.name);
    const ShaderGen gen = MakeGen(target);
    // The validator does refuse what is wrong.
    EXPECT_NE(Validate(target, GPUShaderStage::Fragment, gen.GenerateCopyFragmentShader() + "syntax error"), "");
    EXPECT_EQ(Validate(target, GPUShaderStage::Vertex, gen.GenerateScreenQuadVertexShader(0.5f)), "");
    EXPECT_EQ(Validate(target, GPUShaderStage::Fragment, gen.GenerateCopyFragmentShader()), "");
    EXPECT_EQ(Validate(target, GPUShaderStage::Vertex, gen.GenerateImGuiVertexShader()), "");
    EXPECT_EQ(Validate(target, GPUShaderStage::Fragment, gen.GenerateImGuiFragmentShader()), "");

    // The rest of the vocabulary: multisampled and integer textures, extra varyings, sampling qualifiers,
    // depth output, several targets.
    std::stringstream vs;
    // The header comes first because #version must precede other GLSL code, and because it defines
    // the type names, such as float2, that the declarations and bodies below are written in.
    gen.WriteHeader(vs);
    gen.WriteUniformBufferDeclaration(vs, {"float4 u_scale"}, false);
    // Asks for one colour and two texture coordinate outputs plus the extra v_flags. The body
    // below writes all of them as v_col0, v_tex0, v_tex1 and v_flags, and reads the vertex index
    // as v_id.
    gen.DeclareVertexEntryPoint(vs, {"float2 a_pos", "float4 a_col0"}, 1, 2, {{"nointerpolation", "uint v_flags"}},
                                true, "", true, false, false);
    // The entry point declaration stops before the function body, so the text continues with the
    // opening brace.
    vs << "{\n  v_col0 = a_col0 * u_scale;\n  v_tex0 = a_pos;\n  v_tex1 = float2(float(v_id), 0.0);\n"
          "  v_flags = v_id;\n  v_pos = float4(a_pos, 0.0, 1.0);\n}\n";
    EXPECT_EQ(Validate(target, GPUShaderStage::Vertex, vs.str()), "");

    // GLSL ES gained multisampled samplers in 3.10. The ES 300 target therefore skips samp2, while
    // ES 320 keeps it because its gles_3_1 flag is set as well.
    const bool has_ms = (target.language != GPUShaderLanguage::GLSLES || target.caps.gles_3_1);
    std::stringstream fs;
    gen.WriteHeader(fs);
    gen.WriteUniformBufferDeclaration(fs, {"float4 u_scale"}, false);
    gen.DeclareTexture(fs, "samp0", 0);
    // An unsigned integer texture, which is why the body receives its texel as uint4.
    gen.DeclareTexture(fs, "samp1", 1, false, true, true);
    if (has_ms)
      gen.DeclareTexture(fs, "samp2", 2, true);
    // Two colour outputs, the depth output and the fragment position are requested here, matching
    // o_col0, o_col1, o_depth and v_pos in the body.
    gen.DeclareFragmentEntryPoint(fs, 1, 2, {{"nointerpolation", "uint v_flags"}}, true, 2, false, true, true, false,
                                  false, false, false, false);
    // The integer texel is converted with float4() explicitly, since GLSL ES does not convert
    // integer vectors to float vectors implicitly.
    fs << "{\n  uint4 texel = LOAD_TEXTURE(samp1, int2(v_pos.xy), 0);\n"
          "  o_col0 = saturate(v_col0 * SAMPLE_TEXTURE(samp0, v_tex0) + float4(texel) * u_scale);\n";
    // Must use the same condition as the declaration of samp2, or the ES 300 shader would name an
    // undeclared sampler.
    if (has_ms)
      fs << "  o_col0 += LOAD_TEXTURE_MS(samp2, int2(v_tex1), 0u);\n";
    fs << "  o_col1 = float4(frac(v_tex1), lerp(0.0, 1.0, float(v_flags)), 1.0);\n  o_depth = 0.5;\n}\n";
    EXPECT_EQ(Validate(target, GPUShaderStage::Fragment, fs.str()), "");
  }
}

TEST_F(ShaderGenTest, SameInputsGiveTheSameText)
{
  for (const Target& target : Targets())
  {
    // Both texts come from freshly built generators, so anything that varies between two
    // constructions or calls would show up as a difference.
    const std::string a = MakeGen(target).GenerateImGuiVertexShader();
    const std::string b = MakeGen(target).GenerateImGuiVertexShader();
    EXPECT_EQ(a, b) << target.name;
  }
}

TEST_F(ShaderGenTest, Prologues)
{
  const std::vector<Target> targets = Targets();
  struct Case
  {
    // An index into Targets(), not a version or an API value.
    size_t target;
    const char* starts_with;
  };
  // Each entry gives just the start of the header. Entry 0 also shows that no #extension line
  // appears without the extension flags, and entry 2 that a "4.60" context is written as #version
  // 430. GLSL for Vulkan defines float2 as vec2, while HLSL does the reverse.
  static constexpr Case cases[] = {
    {0, "#version 330\n\n#define API_OPENGL 1\n#define API_OPENGL_ES 0\n"},
    {1,
     "#version 330\n\n#extension GL_ARB_explicit_attrib_location : require\n"
     "#extension GL_ARB_explicit_uniform_location : require\n#extension GL_ARB_shading_language_420pack : require\n"},
    {2, "#version 430\n\n#define API_OPENGL 1\n"},
    {3, "#version 300 es\n\n#define API_OPENGL 0\n#define API_OPENGL_ES 1\n"},
    {6, "#version 450 core\n\n#define API_OPENGL 0\n#define API_OPENGL_ES 0\n#define API_D3D11 0\n#define API_D3D12 0\n"
        "#define API_VULKAN 1\n#define API_METAL 0\n#define GLSL 1\n#define float2 vec2\n"},
    {7, "#define API_OPENGL 0\n#define API_OPENGL_ES 0\n#define API_D3D11 1\n#define API_D3D12 0\n#define API_VULKAN 0\n"
        "#define API_METAL 0\n#define HLSL 1\n#define vec2 float2\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(targets[c.target].name);
    std::stringstream ss;
    MakeGen(targets[c.target]).WriteHeader(ss);
    // If the header is shorter than the expected text, substr returns all of it and the comparison
    // fails normally instead of reading past the end.
    EXPECT_EQ(ss.str().substr(0, std::strlen(c.starts_with)), c.starts_with);
  }

  // ES precision lines follow the context's version.
  std::stringstream es32;
  MakeGen(targets[5]).WriteHeader(es32);
  EXPECT_NE(es32.str().find("precision highp sampler2DMS;\nprecision highp usamplerBuffer;\n"), std::string::npos);
}

TEST_F(ShaderGenTest, GLSLVersionClamps)
{
  struct Case
  {
    RenderAPI api;
    const char* version;
    u32 expected;
  };
  // Desktop versions stop at 430, so "4.60" and "5.00" both give 430, and ES stops at 320, so
  // "3.30" gives 320. Lower values such as "1.50" pass through as 150. Text without a usable
  // version gives 300 on ES and 400 on desktop.
  static constexpr Case cases[] = {
    {RenderAPI::OpenGL, "4.60 NVIDIA", 430},        {RenderAPI::OpenGL, "4.30", 430},
    {RenderAPI::OpenGL, "1.50", 150},               {RenderAPI::OpenGL, "5.00", 430},
    {RenderAPI::OpenGLES, "OpenGL ES GLSL ES 3.00", 300}, {RenderAPI::OpenGLES, "OpenGL ES GLSL ES 3.20", 320},
    {RenderAPI::OpenGLES, "OpenGL ES GLSL ES 3.30", 320}, {RenderAPI::OpenGLES, "junk", 300},
    {RenderAPI::OpenGL, "version 4", 400},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.version);
    g_gl_caps = {};
    g_gl_caps.shading_language_version = c.version;
    EXPECT_EQ(ShaderGen::GetGLSLVersion(c.api), c.expected);
  }

  TestSupport::LogRecorder log;
  // The loop has already parsed this string once; it is parsed again so that the recorder, created
  // after the loop, sees the message.
  g_gl_caps.shading_language_version = "version 4";
  ShaderGen::GetGLSLVersion(RenderAPI::OpenGL);
  EXPECT_TRUE(log.Contains("Invalid GLSL version string: 'version 4' ('4')"));
  EXPECT_EQ(ShaderGen::GetGLSLVersionString(RenderAPI::OpenGLES, 300), "#version 300 es");
  // GLSL ES 1.00 is declared without the "es" suffix that 3.00 and later need.
  EXPECT_EQ(ShaderGen::GetGLSLVersionString(RenderAPI::OpenGLES, 100), "#version 100");
}

TEST_F(ShaderGenTest, ATIDriversGetNoInterfaceBlocks)
{
  // A GLSL 430 context would otherwise be recent enough for interface blocks, so the vendor string
  // is the one thing changed here. The shader must lose its VertexData block and still validate.
  Target target = Targets()[2];
  target.caps.vendor = "ATI Technologies Inc.";
  const ShaderGen gen = MakeGen(target);
  EXPECT_FALSE(gen.UseGLSLInterfaceBlocks());
  const std::string vs = gen.GenerateImGuiVertexShader();
  EXPECT_EQ(vs.find("VertexData"), std::string::npos);
  EXPECT_EQ(Validate(target, GPUShaderStage::Vertex, vs), "");
}

TEST_F(ShaderGenTest, VulkanSetsFollowTheUniformBlock)
{
  const Target vulkan = Targets()[6];
  // Push constants take no descriptor set, so textures sit in set 0 and images in set 1. A real
  // uniform buffer occupies set 0 and moves both up by one, to sets 1 and 2.
  for (const bool push_constants : {true, false})
  {
    SCOPED_TRACE(push_constants);
    const ShaderGen gen = MakeGen(vulkan);
    std::stringstream ss;
    gen.WriteHeader(ss, true);
    gen.WriteUniformBufferDeclaration(ss, {"float4 u_a"}, push_constants);
    gen.DeclareTexture(ss, "samp0", 0);
    gen.DeclareTextureBuffer(ss, "buf0", 1, true, true);
    gen.DeclareImage(ss, "rov0", 0);
    gen.DeclareFragmentEntryPoint(ss, 0, 1, {}, true, 0, false, false, false, false, false, false, false, true);
    ss << "{\n  BEGIN_ROV_REGION;\n  ROV_STORE(rov0, v_pos.xy, SAMPLE_TEXTURE(samp0, v_tex0) * u_a + "
          "float4(LOAD_TEXTURE_BUFFER(buf0, 0)));\n  END_ROV_REGION;\n}\n";
    const std::string text = ss.str();
    const char* texture_set = push_constants ? "layout(set = 0, binding = 0) uniform sampler2D samp0;"
                                             : "layout(set = 1, binding = 0) uniform sampler2D samp0;";
    const char* image_set = push_constants ? "layout(set = 1, binding = 0, rgba8) uniform restrict coherent image2D"
                                           : "layout(set = 2, binding = 0, rgba8) uniform restrict coherent image2D";
    EXPECT_NE(text.find(texture_set), std::string::npos);
    EXPECT_NE(text.find(image_set), std::string::npos);
    EXPECT_EQ(Validate(vulkan, GPUShaderStage::Fragment, text), "");
  }
}

TEST_F(ShaderGenTest, DualSourceOutputsShareLocationZero)
{
  // Both targets are copied into locals because the cases below keep pointers to them, and the
  // vectors they come from are temporaries.
  const Target gl430 = Targets()[2];
  const Target gl330 = Targets()[0];
  struct Case
  {
    const Target* target;
    bool supported;
    const char* outputs;
  };
  // With support, both outputs share location 0 and differ by index. Without it, the entry point
  // still asks for dual source but gets ordinary locations 0 and 1. Plain GLSL 330 has no explicit
  // location extension here, so its outputs carry no layout at all.
  const Case cases[] = {
    {&gl430, true, "layout(location = 0, index = 0) out float4 o_col0;\nlayout(location = 0, index = 1) out float4 o_col1;"},
    {&gl430, false, "layout(location = 0) out float4 o_col0;\nlayout(location = 1) out float4 o_col1;"},
    {&gl330, true, "out float4 o_col0;\nout float4 o_col1;"},
  };
  for (const Case& c : cases)
  {
    std::stringstream ss;
    const ShaderGen gen = MakeGen(*c.target, c.supported);
    gen.WriteHeader(ss);
    gen.DeclareFragmentEntryPoint(ss, 0, 0, {}, false, 2, true);
    ss << "{\n  o_col0 = float4(1.0, 0.0, 0.0, 1.0);\n  o_col1 = float4(0.5);\n}\n";
    EXPECT_NE(ss.str().find(c.outputs), std::string::npos) << ss.str();
    // No inputs: no input block.
    EXPECT_EQ(ss.str().find("in VertexData"), std::string::npos);
    EXPECT_EQ(Validate(*c.target, GPUShaderStage::Fragment, ss.str()), "");
  }
}

TEST_F(ShaderGenTest, FramebufferFetch)
{
  Target es = Targets()[5];
  // The ES path needs the extension flag in the capabilities as well as the generator's
  // framebuffer fetch argument. Its output becomes inout, and LAST_FRAG_COLOR is simply another
  // name for it.
  es.caps.ext_shader_framebuffer_fetch = true;
  std::stringstream ss;
  const ShaderGen gen = MakeGen(es, false, true);
  gen.WriteHeader(ss);
  gen.DeclareFragmentEntryPoint(ss, 0, 0, {}, false, 1, false, false, false, false, false, false, true);
  EXPECT_NE(ss.str().find("#extension GL_EXT_shader_framebuffer_fetch : require\n"), std::string::npos);
  EXPECT_NE(ss.str().find("#define LAST_FRAG_COLOR o_col0\nlayout(location = 0) inout float4 o_col0;"),
            std::string::npos);

  const Target vulkan = Targets()[6];
  std::stringstream vk;
  // Built without the framebuffer fetch argument, yet the body may read LAST_FRAG_COLOR because
  // the entry point's last argument requests it. The ES checks are finished by now, as this call
  // replaces the global capabilities.
  const ShaderGen vk_gen = MakeGen(vulkan);
  vk_gen.WriteHeader(vk);
  vk_gen.DeclareFragmentEntryPoint(vk, 0, 0, {}, false, 1, false, false, false, false, false, false, true);
  vk << "{\n  o_col0 = LAST_FRAG_COLOR * 0.5;\n}\n";
  EXPECT_EQ(Validate(vulkan, GPUShaderStage::Fragment, vk.str()), "");
}

} // namespace
