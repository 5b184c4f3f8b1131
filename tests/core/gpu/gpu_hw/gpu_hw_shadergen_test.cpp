/*
 * Runs GPU_HW_ShaderGen over a table of option sets and checks the generated source with the
 * external validator. The parameterised test receives one dialect, walks the table from Shaders(),
 * and skips rows whose mask lacks that dialect's bit. For the rest, MakeGen prepares the
 * capabilities and builds a generator, the row's closure turns it into source text, and
 * ValidateShader compiles that text for the row's stage. The state shared along this path is the
 * global g_gl_caps, which has to be set before the generator is constructed and is reset when the
 * test ends.
 */
#include "support/temp_dir.h"

#include "gpu_device/glslang_validator.h"
#include "gpu_device/shader_dialects.h"

#include "core/gpu/gpu_hw_shadergen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A bit's position must equal the index of its dialect in SHADER_DIALECTS, because DialectBitOf
// shifts 1 by that index. Reordering one without the other would run rows in the wrong dialects
// without any compile error.
enum DialectBit : u32
{
  GL330 = 1u << 0,
  GL430 = 1u << 1,
  ES300 = 1u << 2,
  ES310 = 1u << 3,
  ES320 = 1u << 4,
  VK450 = 1u << 5,
  HLSL = 1u << 6,
  // The union of the seven bits above, 0 to 6. A further table entry at index 7 would get bit
  // 0x80, and rows marked ALL would be skipped for it until this value grows too.
  ALL = 0x7F,
  GLSL_ONLY = GL330 | GL430 | ES300 | ES310 | ES320 | VK450,
};

using GPUDeviceTests::ShaderDialect;

// The bit of an entry of SHADER_DIALECTS (a copy of it), in the table's order.
u32 DialectBitOf(const ShaderDialect& d)
{
  // The search compares names because the parameter is a copy, so its address says nothing about
  // its position in the table.
  u32 index = 0;
  // The loop has no bound of its own: the name must be in the table, and table names must be
  // unique for the index to be right.
  while (std::strcmp(GPUDeviceTests::SHADER_DIALECTS[index].name, d.name) != 0)
    index++;
  // For example, the entry at index 2 gives 1 << 2 = 4, the value of ES300.
  return 1u << index;
}

// The generator's construction options.
struct Options
{
  // The option sets below use designated initialisers, which have to follow the declaration order
  // here, so moving a field can break them. A field left out keeps the default given here: native
  // scale, one sample, 512 lines and no extras.
  u32 scale = 1;
  u32 multisamples = 1;
  u32 vram_height = 512;
  bool per_sample = false;
  bool true_color = false;
  bool scaled_dithering = false;
  bool mask_as_depth = false;
  bool no_color_perspective = false;
  bool debanding = false;
  bool dual_source = false;
  // Used twice by MakeGen: as a constructor argument and as the framebuffer-fetch flag in
  // g_gl_caps.
  bool fbfetch = false;
};

using Generator = std::function<std::string(const GPU_HW_ShaderGen&)>;

// One row of the table. It holds no generator, only the options to build one and a closure to call
// on it, so the same row can be run for several dialects.
struct Shader
{
  const char* name;
  // A mask of DialectBit values. A clear bit means that the row is skipped for the dialect, not
  // that validation is expected to fail there.
  u32 dialects;
  Options options;
  // Passed to the validator separately from the source, so it must agree with the kind of shader
  // that the closure generates.
  GPUShaderStage stage;
  Generator generate;
};

constexpr GPUShaderStage V = GPUShaderStage::Vertex;
constexpr GPUShaderStage F = GPUShaderStage::Fragment;
constexpr GPUShaderStage G = GPUShaderStage::Geometry;

// Per-sample interpolation and multisampled textures need GLSL 4.00 / ES 3.10 and up; no
// perspective control exists in GLSL ES.
constexpr u32 MSAA_DIALECTS = GL430 | ES310 | ES320 | VK450 | HLSL;
// ES310 is missing here although the mask above has it: multisampled textures exist in ES 3.10,
// but per-sample interpolation and gl_SampleID are core only from ES 3.20.
constexpr u32 PER_SAMPLE_DIALECTS = GL430 | ES320 | VK450 | HLSL;
constexpr u32 NOPERSPECTIVE_DIALECTS = GL330 | GL430 | VK450 | HLSL;
// Reading the target: the input attachment on Vulkan (this glslang knows no framebuffer-fetch extension;
// the OpenGL device tests compile those shaders for real).
constexpr u32 FBFETCH_DIALECTS = VK450;
// The HLSL bit depends on the test renaming the rasterizer-ordered type before validation.
constexpr u32 ROV_DIALECTS = VK450 | HLSL;
// Dual-source blending needs a fragment output with a blend index, which is core in GLSL 3.30 but
// only an extension in GLSL ES.
constexpr u32 DUAL_SOURCE_DIALECTS = GL330 | GL430 | VK450 | HLSL;
// Geometry shaders are core in desktop GLSL well before 3.30, but in GLSL ES only from 3.20, hence
// neither ES300 nor ES310.
constexpr u32 GEOMETRY_DIALECTS = GL330 | GL430 | ES320 | VK450 | HLSL;
// Buffer textures follow the same split: core in desktop GLSL before 3.30, and in GLSL ES from
// 3.20.
constexpr u32 TEXEL_BUFFER_DIALECTS = GL330 | GL430 | ES320 | VK450 | HLSL;
// Storage buffers came with GLSL 4.30 and ES 3.10, which rules out GL330 and ES300.
constexpr u32 SSBO_DIALECTS = GL430 | ES310 | ES320 | VK450;

// Batch shaders with these options are limited to PER_SAMPLE_DIALECTS. The 4x box downsample uses
// the same options in ALL dialects, so its source has to stay free of per-sample syntax to
// validate in GLSL 3.30.
const Options SCALE4_MSAA4{.scale = 4, .multisamples = 4, .vram_height = 1024, .per_sample = true,
                           .scaled_dithering = true, .mask_as_depth = true};
const Options SCALE2_TRUE_COLOR{.scale = 2, .true_color = true, .debanding = true};
const Options DUAL_SOURCE{.dual_source = true};
const Options FBFETCH{.fbfetch = true};
const Options MASK_AS_DEPTH{.mask_as_depth = true};
const Options NO_PERSPECTIVE{.scale = 2, .no_color_perspective = true};
const Options MSAA4{.multisamples = 4};
const Options SCALE2{.scale = 2};
const Options VRAM1024{.vram_height = 1024};

using RM = BatchRenderMode;
using TM = GPUTransparencyMode;
using TX = BatchTextureMode;
using TF = GPUTextureFilter;

// Builds a fragment-stage row for one combination of batch parameters. The three ROV flags default
// to false, so rows for ordinary render targets end with the mask check.
Shader Batch(const char* name, u32 dialects, Options options, RM rm, TM tm, TX tx, TF tf, bool uv_limits,
             bool force_round, bool dithering, bool interlacing, bool check_mask, bool rov = false,
             bool rov_depth = false, bool rov_depth_test = false)
{
  // The closure captures by value because it is called long after this function has returned and
  // its parameters are gone.
  return {name, dialects, options, F, [=](const GPU_HW_ShaderGen& g) {
            return g.GenerateBatchFragmentShader(rm, tm, tx, tf, uv_limits, force_round, dithering, interlacing,
                                                 check_mask, rov, rov_depth, rov_depth_test);
          }};
}

// Builds a fresh table on each call. The rows pick combinations that reach the different branches
// rather than the full product of modes, which would make far too many validator runs; a new
// generator option is therefore untested until a row sets it.
std::vector<Shader> Shaders()
{
  using GEN = const GPU_HW_ShaderGen&;
  // In the Batch rows, the five booleans after the filter are UV limits, forced rounding,
  // dithering, interlacing and mask check, and ROV rows add ROV, depth and depth test. "ROV depth
  // written" thus ends in true, true, true, false: mask check, ROV and depth on, depth test off.
  // The dialect mask has to fit both the options and the shader kind, as with a multisampled
  // readback, which cannot be marked ALL.
  return {
    // Batch vertex shaders: untextured, palette, direct, with and without limits, force-round, PGXP depth.
    {"vs untextured", ALL, {}, V, [](GEN g) { return g.GenerateBatchVertexShader(false, false, false, false, false); }},
    {"vs palette limits round pgxp", ALL, {}, V,
     [](GEN g) { return g.GenerateBatchVertexShader(true, true, true, true, true); }},
    {"vs direct limits 4x msaa ssaa", PER_SAMPLE_DIALECTS, SCALE4_MSAA4, V,
     [](GEN g) { return g.GenerateBatchVertexShader(true, false, true, false, false); }},
    {"vs palette no limits", ALL, SCALE2, V,
     [](GEN g) { return g.GenerateBatchVertexShader(true, true, false, false, true); }},
    {"vs no colour perspective", NOPERSPECTIVE_DIALECTS, NO_PERSPECTIVE, V,
     [](GEN g) { return g.GenerateBatchVertexShader(true, false, true, false, false); }},

    // Batch fragment shaders: every render mode, transparency mode, texture mode and filter at least once.
    Batch("untextured opaque", ALL, {}, RM::TransparencyDisabled, TM::Disabled, TX::Disabled, TF::Nearest, false,
          false, false, false, false),
    Batch("untextured dithered interlaced", ALL, VRAM1024, RM::TransparentAndOpaque, TM::Disabled, TX::Disabled,
          TF::Nearest, false, false, true, true, false),
    Batch("4-bit dual source dithered", DUAL_SOURCE_DIALECTS, DUAL_SOURCE, RM::TransparentAndOpaque, TM::Disabled,
          TX::Palette4Bit, TF::Nearest, false, false, true, true, false),
    Batch("8-bit only opaque bilinear", ALL, {}, RM::OnlyOpaque, TM::Disabled, TX::Palette8Bit, TF::Bilinear, true,
          false, false, false, false),
    Batch("direct only transparent bin-alpha 4x", PER_SAMPLE_DIALECTS, SCALE4_MSAA4, RM::OnlyTransparent,
          TM::Disabled, TX::Direct16Bit, TF::BilinearBinAlpha, true, false, true, false, false),
    Batch("direct JINC2 true colour", ALL, SCALE2_TRUE_COLOR, RM::TransparencyDisabled, TM::Disabled,
          TX::Direct16Bit, TF::JINC2, true, false, true, false, false),
    Batch("4-bit JINC2 bin-alpha dual source", DUAL_SOURCE_DIALECTS, DUAL_SOURCE, RM::TransparentAndOpaque,
          TM::Disabled, TX::Palette4Bit, TF::JINC2BinAlpha, true, false, false, false, false),
    Batch("8-bit xBR", ALL, {}, RM::TransparencyDisabled, TM::Disabled, TX::Palette8Bit, TF::xBR, true, false, false,
          false, false),
    Batch("direct xBR bin-alpha true colour", ALL, SCALE2_TRUE_COLOR, RM::OnlyOpaque, TM::Disabled, TX::Direct16Bit,
          TF::xBRBinAlpha, false, false, false, false, false),
    Batch("filter without limits", ALL, {}, RM::TransparencyDisabled, TM::Disabled, TX::Palette4Bit, TF::Bilinear,
          false, false, false, false, false),
    Batch("direct force-round 2x", ALL, SCALE2, RM::TransparencyDisabled, TM::Disabled, TX::Direct16Bit,
          TF::Nearest, true, true, false, false, false),
    Batch("8-bit force-round no perspective", NOPERSPECTIVE_DIALECTS, NO_PERSPECTIVE, RM::TransparentAndOpaque,
          TM::Disabled, TX::Palette8Bit, TF::Nearest, true, true, true, false, false),
    Batch("mask as depth", ALL, MASK_AS_DEPTH, RM::TransparentAndOpaque, TM::Disabled, TX::Palette4Bit, TF::Nearest,
          false, false, false, false, false),
    Batch("shader blend half fbfetch bilinear", FBFETCH_DIALECTS, FBFETCH, RM::ShaderBlend,
          TM::HalfBackgroundPlusHalfForeground, TX::Palette4Bit, TF::Bilinear, true, false, true, false, false),
    Batch("shader blend add fbfetch check mask", FBFETCH_DIALECTS, FBFETCH, RM::ShaderBlend,
          TM::BackgroundPlusForeground, TX::Direct16Bit, TF::Nearest, false, false, false, false, true),
    Batch("shader blend subtract fbfetch", FBFETCH_DIALECTS, FBFETCH, RM::ShaderBlend, TM::BackgroundMinusForeground,
          TX::Disabled, TF::Nearest, false, false, true, true, true),
    Batch("shader blend quarter true colour", VK450, SCALE2_TRUE_COLOR, RM::ShaderBlend,
          TM::BackgroundPlusQuarterForeground, TX::Palette8Bit, TF::JINC2, true, false, false, false, false),
    Batch("shader blend opaque fbfetch", FBFETCH_DIALECTS, FBFETCH, RM::ShaderBlend, TM::Disabled, TX::Palette8Bit,
          TF::Nearest, false, false, false, false, true),
    Batch("ROV without depth", ROV_DIALECTS, MASK_AS_DEPTH, RM::ShaderBlend, TM::HalfBackgroundPlusHalfForeground,
          TX::Palette4Bit, TF::Nearest, false, false, true, false, true, true, false, false),
    Batch("ROV depth written", ROV_DIALECTS, {}, RM::ShaderBlend, TM::BackgroundMinusForeground, TX::Direct16Bit,
          TF::xBR, true, false, false, false, true, true, true, false),
    Batch("ROV depth tested", ROV_DIALECTS, {}, RM::ShaderBlend, TM::Disabled, TX::Disabled, TF::Nearest, false,
          false, false, true, false, true, true, true),

    {"wireframe geometry", GEOMETRY_DIALECTS, {}, G, [](GEN g) { return g.GenerateWireframeGeometryShader(); }},
    {"wireframe fragment", ALL, {}, F, [](GEN g) { return g.GenerateWireframeFragmentShader(); }},

    // Utility passes with their options.
    {"fill", ALL, {}, F, [](GEN g) { return g.GenerateVRAMFillFragmentShader(false, false); }},
    {"fill wrapped", ALL, {}, F, [](GEN g) { return g.GenerateVRAMFillFragmentShader(true, false); }},
    {"fill interlaced", ALL, SCALE2, F, [](GEN g) { return g.GenerateVRAMFillFragmentShader(false, true); }},
    {"fill wrapped interlaced mask depth", ALL, MASK_AS_DEPTH, F,
     [](GEN g) { return g.GenerateVRAMFillFragmentShader(true, true); }},
    {"write texture", ALL, {}, F, [](GEN g) { return g.GenerateVRAMWriteFragmentShader(false, false, false); }},
    {"write texture check mask 4x", ALL, SCALE2, F,
     [](GEN g) { return g.GenerateVRAMWriteFragmentShader(true, false, false); }},
    {"write texel buffer", TEXEL_BUFFER_DIALECTS, {}, F,
     [](GEN g) { return g.GenerateVRAMWriteFragmentShader(false, true, false); }},
    {"write texel buffer mask depth", TEXEL_BUFFER_DIALECTS, MASK_AS_DEPTH, F,
     [](GEN g) { return g.GenerateVRAMWriteFragmentShader(false, true, false); }},
    {"write storage buffer", SSBO_DIALECTS, {}, F,
     [](GEN g) { return g.GenerateVRAMWriteFragmentShader(false, true, true); }},
    {"copy", ALL, {}, F, [](GEN g) { return g.GenerateVRAMCopyFragmentShader(false); }},
    {"copy check mask", ALL, {}, F, [](GEN g) { return g.GenerateVRAMCopyFragmentShader(true); }},
    {"copy mask depth", ALL, MASK_AS_DEPTH, F, [](GEN g) { return g.GenerateVRAMCopyFragmentShader(false); }},
    {"readback 1x", ALL, {}, F, [](GEN g) { return g.GenerateVRAMReadbackFragmentShader(); }},
    {"readback 2x", ALL, SCALE2, F, [](GEN g) { return g.GenerateVRAMReadbackFragmentShader(); }},
    {"readback msaa", MSAA_DIALECTS, MSAA4, F, [](GEN g) { return g.GenerateVRAMReadbackFragmentShader(); }},
    {"mask to depth", ALL, {}, F, [](GEN g) { return g.GenerateMaskToDepthFragmentShader(); }},
    {"mask to depth msaa", PER_SAMPLE_DIALECTS, MSAA4, F, [](GEN g) { return g.GenerateMaskToDepthFragmentShader(); }},
    {"extract 15-bit", ALL, {}, F, [](GEN g) { return g.GenerateDisplayExtractFragmentShader(false, false); }},
    {"extract 24-bit", ALL, SCALE2, F, [](GEN g) { return g.GenerateDisplayExtractFragmentShader(true, false); }},
    {"extract depth", ALL, {}, F, [](GEN g) { return g.GenerateDisplayExtractFragmentShader(false, true); }},
    {"extract 24-bit depth msaa", MSAA_DIALECTS, MSAA4, F,
     [](GEN g) { return g.GenerateDisplayExtractFragmentShader(true, true); }},
    {"downsample vertex", ALL, {}, V, [](GEN g) { return g.GenerateDownsampleVertexShader(); }},
    {"adaptive first pass", ALL, SCALE2, F, [](GEN g) { return g.GenerateAdaptiveDownsamplePassFragmentShader(true); }},
    {"adaptive mid pass", ALL, SCALE2, F, [](GEN g) { return g.GenerateAdaptiveDownsamplePassFragmentShader(false); }},
    {"downsample blur", ALL, SCALE2, F, [](GEN g) { return g.GenerateDownsampleBlurFragmentShader(); }},
    {"downsample composite", ALL, SCALE2, F, [](GEN g) { return g.GenerateDownsampleCompositeFragmentShader(); }},
    {"box downsample 2", ALL, SCALE2, F, [](GEN g) { return g.GenerateBoxDownsampleFragmentShader(2); }},
    {"box downsample 4", ALL, SCALE4_MSAA4, F, [](GEN g) { return g.GenerateBoxDownsampleFragmentShader(4); }},
  };
}

// Prepares the global capabilities and then constructs the generator for one row. Since the
// capabilities are global, the source should be generated before MakeGen is called for another
// row.
GPU_HW_ShaderGen MakeGen(const ShaderDialect& d, const Options& o)
{
  // Comes first so that the dialect's own capabilities cannot replace the fetch flag set next.
  GPUDeviceTests::SetCapsForDialect(d);
  // Assigned for false as well as true, so a row using framebuffer fetch does not leave the flag
  // on for the row after it.
  g_gl_caps.ext_shader_framebuffer_fetch = o.fbfetch;
  // Many neighbouring arguments are plain bools or integers. A swapped pair would still compile
  // and would quietly test another option than the row names, so check the order against the
  // constructor when changing it.
  return GPU_HW_ShaderGen(d.api, d.language, o.dual_source, o.fbfetch, o.scale, o.multisamples, o.vram_height,
                          o.per_sample, o.true_color, o.scaled_dithering, o.mask_as_depth, o.no_color_perspective,
                          o.debanding);
}

// One test per dialect, so the validator runs in parallel under CTest.
class GPUHWShaderGenTest : public testing::TestWithParam<ShaderDialect>
{
protected:
  // g_gl_caps outlives the fixture; without the reset, later tests in the same process would start
  // with the capabilities of the last row that ran.
  void TearDown() override { g_gl_caps = {}; }
  // The working directory handed to the validator. As a fixture member it lives for the whole test
  // and is shared by the shaders of one dialect, which are validated one after another.
  TestSupport::TempDir m_dir;
};

// Covers all rows for one dialect in a single test. A bad shader is reported without ending the
// loop, so one run lists every failing row.
TEST_P(GPUHWShaderGenTest, EveryShaderValidates)
{
  const ShaderDialect& d = GetParam();
  // The temporary vector lives until the loop ends, so the references to its rows stay valid.
  for (const Shader& shader : Shaders())
  {
    // For example, the wireframe geometry row has the mask 1 + 2 + 16 + 32 + 64 = 115. ES310 is 8,
    // and 115 & 8 is 0, so that dialect skips it.
    if (!(shader.dialects & DialectBitOf(d)))
      continue;
    // The expectation below is the same for all rows, so this trace is what tells which shader
    // failed.
    SCOPED_TRACE(shader.name);
    // Options are fixed at construction, so a generator cannot be reused for a row with other
    // options.
    const GPU_HW_ShaderGen gen = MakeGen(d, shader.options);
    // Not const, because the rename below edits it in place. That loop searches from the start
    // each time and ends because the replacement does not contain the name being sought.
    std::string source = shader.generate(gen);
    // glslang's HLSL front end knows no rasterizer-ordered types; RWTexture2D is accessed the same way.
    for (size_t pos; (pos = source.find("RasterizerOrderedTexture2D")) != std::string::npos;)
      source.replace(pos, std::strlen("RasterizerOrderedTexture2D"), "RWTexture2D");
    // Comparing the returned text rather than a flag makes gtest print the validator's message on
    // failure.
    EXPECT_EQ(GPUDeviceTests::ValidateShader(m_dir.Path(), d.language, shader.stage, source), "");
  }
}

// ValuesIn copies the table's entries into the parameter list, and the tests receive those copies.
INSTANTIATE_TEST_SUITE_P(Dialects, GPUHWShaderGenTest, testing::ValuesIn(GPUDeviceTests::SHADER_DIALECTS),
                         [](const testing::TestParamInfo<ShaderDialect>& info) {
                           // A std::string copy, since the table's name is a C string that must
                           // not be edited.
                           std::string name = info.param.name;
                           // gtest rejects spaces in parameter names, so they become underscores.
                           // Nothing else is mapped: a name with a dot would be refused, and two
                           // names that become equal would clash.
                           for (char& c : name)
                             c = (c == ' ') ? '_' : c;
                           return name;
                         });

} // namespace
