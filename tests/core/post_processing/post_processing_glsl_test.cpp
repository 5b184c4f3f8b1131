// The GLSL stage's configuration grammar, the generated shaders and the uniform buffer it fills.
#include "core/post_processing/post_processing_test_folders.h"
#include "gpu_device/glslang_validator.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "core/gpu/gpu.h"
#include "core/post_processing/post_processing_shader_glsl.h"

#include "util/shadergen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using PostProcessing::GLSLShader;
using PostProcessing::ShaderOption;

// Wraps option lines in the comment block that the stage's parser looks for and appends a minimal
// main. `lines` must end with a newline, because the end marker is appended directly and would
// otherwise become part of the last value.
std::string Configuration(std::string_view lines)
{
  return "/*\n[configuration]\n" + std::string(lines) + "[/configuration]\n*/\nvoid main() { SetOutput(Sample()); }\n";
}

TEST(PostProcessingGLSLTest, ConfigKeyValueSplits)
{
  struct Case
  {
    const char* line;
    const char* key;
    const char* value;
  };
  // Spaces, tabs and a trailing carriage return are trimmed around key and value, while the space
  // inside "Two words" stays. A line with no '=', no key or no value counts as no pair at all, so
  // "OptionName =" yields an empty key too.
  const Case cases[] = {
    {"OptionName=FOO", "OptionName", "FOO"},
    {"  GUIName =  Two words  ", "GUIName", "Two words"},
    {"\tMinValue\t=\t0.5\r", "MinValue", "0.5"},
    {"OptionName =", "", ""},
    {"OptionName =   ", "", ""},
    {"= 5", "", ""},
    {"OptionName FOO", "", ""},
    {"OptionName", "", ""},
    {"", "", ""},
  };
  for (const Case& c : cases)
  {
    // Both views start as "unset" so that a rejected line passes only if the parser clears them;
    // leaving them untouched would fail the comparison.
    std::string_view key = "unset", value = "unset";
    GLSLShader::ParseConfigKeyValue(c.line, &key, &value);
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

TEST(PostProcessingGLSLTest, ConfigurationGrammar)
{
  GLSLShader shader;
  TestSupport::LogRecorder log;
  // The block mixes valid options with lines that must be refused: an unknown section type, an
  // unknown key, an empty name and an option that never gets a name. The first line ends in a
  // carriage return and newline, the others in a newline alone, and both must be accepted.
  shader.LoadFromString("grammar", Configuration("[OptionRangeFloat]\r\n"
                                                 "GUIName = Strength\n"
                                                 "OptionName = STRENGTH\n"
                                                 "MinValue = 0.0\n"
                                                 "MaxValue = 1.0\n"
                                                 "StepAmount = 0.05\n"
                                                 "DefaultValue = 0.5\n"
                                                 "\n"
                                                 "[OptionRangeFloat]\n"
                                                 "OptionName = SMALLEST\n"
                                                 "DefaultValue = 1.0, 2.0\n"
                                                 "MinValue = 0.0\n"
                                                 "[OptionBool]\n"
                                                 "OptionName = FLAG\n"
                                                 "DefaultValue = true\n"
                                                 "[OptionRangeInt]\n"
                                                 "OptionName = IGNORED\n"
                                                 "DefaultValue = 1\n"
                                                 "[OptionRangeInteger]\n"
                                                 "OptionName = COUNT\n"
                                                 "DependentOption = FLAG\n"
                                                 "Default = 3\n"
                                                 "DefaultValue = 3, 4, 5\n"
                                                 "OptionName =\n"
                                                 "[OptionRangeFloat]\n"
                                                 "GUIName = No name\n"
                                                 "DefaultValue = 1\n"));
  EXPECT_TRUE(shader.IsUsable());
  EXPECT_FALSE(shader.UsesDepthBuffer());
  // An unknown section is logged and its lines are dropped. They must not reach the option before
  // it, which is why FLAG is checked below to have kept its own name.
  EXPECT_TRUE(log.Contains("Invalid option type: '[OptionRangeInt]'"));
  // An unknown key costs only its own line: COUNT still takes the DefaultValue that follows it.
  EXPECT_TRUE(log.Contains("Invalid option key: 'Default = 3'"));

  const std::vector<ShaderOption>& options = shader.GetOptions();
  // Six sections are opened and four options remain: the one of unknown type and the last one,
  // which has only a GUIName, are left out.
  ASSERT_EQ(options.size(), 4u);
  EXPECT_EQ(options[0].name, "STRENGTH");
  EXPECT_EQ(options[0].ui_name, "Strength");
  EXPECT_EQ(options[0].type, ShaderOption::Type::Float);
  EXPECT_EQ(options[0].vector_size, 1u);
  EXPECT_EQ(options[0].value.float_value[0], 0.5f);
  EXPECT_EQ(options[0].max_value.float_value[0], 1.0f);
  EXPECT_EQ(options[0].step_value.float_value[0], 0.05f);

  EXPECT_EQ(options[1].name, "SMALLEST");
  // Without a GUIName the option's own name is shown.
  EXPECT_EQ(options[1].ui_name, "SMALLEST");
  // Two defaults but only one minimum give a vector size of 1. The second default is still stored,
  // as the next check shows, so the size and not the stored values says how many components count.
  EXPECT_EQ(options[1].vector_size, 1u);
  EXPECT_EQ(options[1].value.float_value[1], 2.0f);

  EXPECT_EQ(options[2].name, "FLAG");
  EXPECT_EQ(options[2].type, ShaderOption::Type::Bool);
  EXPECT_EQ(options[2].vector_size, 1u);
  // Booleans are kept in the integer member, with "true" read as 1.
  EXPECT_EQ(options[2].value.int_value[0], 1);

  // The later "OptionName =" is not a valid pair, so it does not erase the name given before it.
  EXPECT_EQ(options[3].name, "COUNT");
  EXPECT_EQ(options[3].type, ShaderOption::Type::Int);
  EXPECT_EQ(options[3].dependent_option, "FLAG");
  // Only DefaultValue is given here, with three components; the absent minimum, maximum and step
  // do not reduce the size.
  EXPECT_EQ(options[3].vector_size, 3u);
  EXPECT_EQ(options[3].value.int_value[2], 5);
  for (const ShaderOption& option : options)
  {
    EXPECT_TRUE(option.category.empty() && option.tooltip.empty() && option.choice_options.empty());
    // Parsing alone leaves the place in the uniform buffer at zero.
    EXPECT_EQ(option.buffer_offset + option.buffer_size, 0u);
  }

  // Without both markers there is no block; an end marker before the start one runs to the end.
  shader.LoadFromString("none", "[configuration]\n[OptionBool]\nOptionName = A\nDefaultValue = 1\n");
  // The same object is loaded again, so the empty list also shows that the four options of the
  // first load are gone.
  EXPECT_TRUE(shader.GetOptions().empty());
  shader.LoadFromString("reversed",
                        "[/configuration]\n[configuration]\n[OptionBool]\nOptionName = A\nDefaultValue = 1\n");
  ASSERT_EQ(shader.GetOptions().size(), 1u);
  EXPECT_EQ(shader.GetOptions()[0].name, "A");
}

// Cuts the uniform block out of generated source, from its layout line through the closing "};"
// and the blank line after it, or returns an empty string if either end is missing. The 4 is the
// length of that terminator. A failed first search gives npos, and searching from there finds
// nothing, so no separate check is needed before the second search.
std::string UniformBlock(const std::string& source)
{
  const size_t start = source.find("layout(std140, set = 0, binding = 0) uniform UBOBlock\n");
  const size_t end = source.find("};\n\n", start);
  return (start == std::string::npos || end == std::string::npos) ? std::string() :
                                                                     source.substr(start, end + 4 - start);
}

// The members every stage gets, in buffer order. One float4, eleven float2 and two floats make 16
// + 88 + 8 = 112 bytes without gaps under std140, so the first option begins on a 16-byte
// boundary. The size and offset of 112 used by the tests below follow from this list and change
// with it.
constexpr const char* FIXED_BLOCK = "layout(std140, set = 0, binding = 0) uniform UBOBlock\n"
                                    "{\n"
                                    "  float4 u_src_rect;\n"
                                    "  float2 u_src_size;\n"
                                    "  float2 u_window_size;\n"
                                    "  float2 u_rcp_window_size;\n"
                                    "  float2 u_viewport_size;\n"
                                    "  float2 u_window_to_viewport_ratio;\n"
                                    "  float2 u_internal_size;\n"
                                    "  float2 u_internal_pixel_size;\n"
                                    "  float2 u_norm_internal_pixel_size;\n"
                                    "  float2 u_native_size;\n"
                                    "  float2 u_native_pixel_size;\n"
                                    "  float2 u_norm_native_pixel_size;\n"
                                    "  float u_upscale_multiplier;\n"
                                    "  float u_time;\n"
                                    "\n";

TEST(PostProcessingGLSLTest, UniformBlockTextAndGeneratedShadersCompile)
{
  GLSLShader shader;
  // The four options cover one, three and four components and all three types. GLSL checks a
  // function's body even if nothing calls it, so unused() puts the helpers and the options through
  // the validator.
  shader.LoadFromString("block", Configuration("[OptionRangeFloat]\nOptionName = STRENGTH\nDefaultValue = 0.5\n"
                                               "[OptionRangeInteger]\nOptionName = OFFSETS\nDefaultValue = 1,2,3\n"
                                               "[OptionBool]\nOptionName = FLAG\nDefaultValue = false\n"
                                               "[OptionRangeFloat]\nOptionName = TINT\nDefaultValue = 1,1,1,1\n") +
                                 "// uses every helper\n"
                                 "void unused() { float2 a = GetFragCoord() + GetCoordinates() + GetWindowSize() +\n"
                                 "  GetInvWindowSize() + GetViewportSize() + GetWindowToViewportRatio() +\n"
                                 "  GetInternalSize() + GetInternalPixelSize() + GetInvInternalPixelSize() +\n"
                                 "  GetNativeSize() + GetNativePixelSize() + GetInvNativePixelSize() +\n"
                                 "  GetResolution() +\n"
                                 "  GetInvResolution() + GetOriginalSize() + GetPaddedOriginalSize() +\n"
                                 "  GetWindowResolution(); float4 b = SampleLocation(a) + SampleOffset(ivec2(1, 0)) *\n"
                                 "  GetUpscaleMultiplier() * GetTime(); if (OptionEnabled(FLAG)) SetOutput(b * TINT *\n"
                                 "  GetOption(STRENGTH) * float(OFFSETS.y)); }\n");
  ASSERT_EQ(shader.GetOptions().size(), 4u);
  // Each option takes a full 16-byte slot whatever its size: 112 + 64 = 176 bytes here.
  EXPECT_EQ(shader.GetUniformsSize(), 112u + 4 * 16);

  const ShaderGen shadergen(RenderAPI::Vulkan, GPUShaderLanguage::GLSLVK, false, false);
  const std::string vs = shader.GenerateVertexShader(shadergen);
  const std::string fs = shader.GenerateFragmentShader(shadergen);
  // Each option is filled up to four components with padding of its own type: three after a float,
  // one after an int3, none after a float4. Without it, std140 would pack scalars together and
  // they would no longer match the slots the buffer is written in. The padding numbers run on
  // across options, so no name repeats within the block.
  const std::string expected = std::string(FIXED_BLOCK) +
                               "  float STRENGTH;\n"
                               "  float u_ubo_pad0;\n"
                               "  float u_ubo_pad1;\n"
                               "  float u_ubo_pad2;\n"
                               "  int3 OFFSETS;\n"
                               "  int u_ubo_pad3;\n"
                               "  int FLAG;\n"
                               "  int u_ubo_pad4;\n"
                               "  int u_ubo_pad5;\n"
                               "  int u_ubo_pad6;\n"
                               "  float4 TINT;\n"
                               "};\n\n";
  // Both stages must declare the block identically, since they share one set and binding.
  EXPECT_EQ(UniformBlock(vs), expected);
  EXPECT_EQ(UniformBlock(fs), expected);
  // The texture goes into the layout's texture set: on the block's binding the Vulkan driver cannot build the pipeline.
  for (const std::string* source : {&vs, &fs})
    EXPECT_NE(source->find("layout(set = 1, binding = 0) uniform sampler2D samp0;\n"), std::string::npos) << *source;

  TestSupport::TempDir dir;
  EXPECT_EQ(GPUDeviceTests::ValidateShader(dir.Path(), GPUShaderLanguage::GLSLVK, GPUShaderStage::Vertex, vs), "");
  EXPECT_EQ(GPUDeviceTests::ValidateShader(dir.Path(), GPUShaderLanguage::GLSLVK, GPUShaderStage::Fragment, fs), "");

  // A stage without options declares the fixed members only, and still compiles.
  GLSLShader plain;
  plain.LoadFromString("plain", "void main() { SetOutput(Sample()); }\n");
  const std::string plain_fs = plain.GenerateFragmentShader(shadergen);
  EXPECT_EQ(UniformBlock(plain_fs), std::string(FIXED_BLOCK) + "};\n\n");
  EXPECT_EQ(
    GPUDeviceTests::ValidateShader(dir.Path(), GPUShaderLanguage::GLSLVK, GPUShaderStage::Fragment, plain_fs), "");
}

// Builds a configuration of `count` scalar options, OPT0 with default 1, OPT1 with default 2 and
// so on. The defaults are distinct and not zero, so a value in the wrong slot or one never written
// shows up.
std::string FloatOptions(u32 count)
{
  std::string lines;
  for (u32 i = 0; i < count; i++)
    lines += fmt::format("[OptionRangeFloat]\nOptionName = OPT{}\nDefaultValue = {}\n", i, i + 1);
  return Configuration(lines);
}

// Runs stages on a device that records its calls instead of drawing. The device sits in the global
// g_gpu_device, so it is released after each test; a test's own shaders and textures are locals
// and are gone by then.
class PostProcessingGLSLDeviceTest : public ::testing::Test
{
protected:
  void TearDown() override { g_gpu_device.reset(); }

  // Replaces the global device and returns a typed pointer to it, which the global still owns. A
  // limit of 0 does not refuse the blocks compiled in the tests that pass it.
  TestSupport::NullGPUDevice* MakeDevice(u32 uniform_limit)
  {
    TestSupport::NullGPUDevice::Options options;
    options.max_uniform_buffer_size = uniform_limit;
    g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>(options);
    return static_cast<TestSupport::NullGPUDevice*>(g_gpu_device.get());
  }
};

TEST_F(PostProcessingGLSLDeviceTest, ApplyFillsTheUniformTable)
{
  // The target, internal and native sizes are all different, so a uniform computed from the wrong
  // one gets a different number.
  TestSupport::NullGPUDevice* device = MakeDevice(0);
  GLSLShader shader;
  shader.LoadFromString("five", FloatOptions(5));
  ASSERT_EQ(shader.GetOptions().size(), 5u);
  ASSERT_TRUE(shader.CompilePipeline(GPUTexture::Format::RGBA8, 640, 480, nullptr));

  std::unique_ptr<GPUTexture> input =
    device->CreateTexture(320, 240, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
  std::unique_ptr<GPUTexture> target =
    device->CreateTexture(640, 480, 1, 1, 1, GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8);
  // Drops the calls recorded while compiling and creating textures, so that the list read later
  // holds only what Apply does.
  device->TakeCalls();
  ASSERT_TRUE(shader.Apply(input.get(), nullptr, target.get(), GPUDisplayRect{0, 0, 640, 480}, 960, 720, 320, 240,
                           640, 480));

  const std::vector<u8>& bytes = device->GetLastUniforms();
  // 112 fixed bytes plus five slots of 16. This must hold before the copies below, which read up
  // to the last byte.
  ASSERT_EQ(bytes.size(), 192u);
  float u[28];
  std::memcpy(u, bytes.data(), sizeof(u));
  // EXPECT_EQ compares floats exactly, so the quotients are written as successive divisions: 640 /
  // 960 / 640 can differ in its last bit from 1 / 960. The upscale multiplier is internal over
  // native width, 960 / 320 = 3, and the native pixel size is 640 / 320 = 2. u_time is left out
  // because it has no fixed value.
  const float expected[27] = {0.0f,          0.0f,          639.0f / 640.0f, 479.0f / 480.0f, // u_src_rect
                              1.0f,          1.0f,                                            // u_src_size
                              640.0f,        480.0f,                                          // u_window_size
                              1.0f / 640.0f, 1.0f / 480.0f,                                   // u_rcp_window_size
                              640.0f,        480.0f,                                          // u_viewport_size
                              1.0f,          1.0f,          // u_window_to_viewport_ratio
                              960.0f,        720.0f,        // u_internal_size
                              640.0f / 960.0f, 480.0f / 720.0f, // u_internal_pixel_size
                              640.0f / 960.0f / 640.0f, 480.0f / 720.0f / 480.0f, // u_norm_internal_pixel_size
                              320.0f,        240.0f,        // u_native_size
                              2.0f,          2.0f,          // u_native_pixel_size
                              2.0f / 640.0f, 2.0f / 480.0f, // u_norm_native_pixel_size
                              3.0f};                        // u_upscale_multiplier
  for (u32 i = 0; i < 27; i++)
    EXPECT_EQ(u[i], expected[i]) << "float " << i;
  EXPECT_GE(u[27], 0.0f); // u_time
  for (u32 i = 0; i < 5; i++)
  {
    float option[4];
    // Option i lies at 112 + 16 * i: OPT2 is at byte 144 and holds 3. The other three floats of
    // the slot are padding and must be zero.
    std::memcpy(option, bytes.data() + 112 + 16 * i, sizeof(option));
    EXPECT_EQ(option[0], static_cast<float>(i + 1));
    EXPECT_EQ(option[1] + option[2] + option[3], 0.0f);
  }

  const std::vector<std::string> calls = device->TakeCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderTargets(1)"), calls.end());
  const auto draw =
    std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("Draw("); });
  ASSERT_NE(draw, calls.end());
  // Three vertices starting at vertex 0: the stage is drawn as a single triangle.
  EXPECT_EQ(*draw, "Draw(3,0)");
}

TEST_F(PostProcessingGLSLDeviceTest, PipelineForTheTargetFormatAndOneBorderSampler)
{
  TestSupport::NullGPUDevice* device = MakeDevice(0);
  GLSLShader shader;
  shader.LoadFromString("one", FloatOptions(1));
  // Compiling twice for different formats shows what is rebuilt and what is kept: shaders and
  // pipeline are made again for the new format, the sampler is not.
  ASSERT_TRUE(shader.CompilePipeline(GPUTexture::Format::BGRA8, 64, 48, nullptr));
  ASSERT_TRUE(shader.CompilePipeline(GPUTexture::Format::RGBA8, 64, 48, nullptr));

  // Nearest filtering, opaque black border in U and V, edge in W; made once for the stage.
  std::vector<std::string> calls = device->TakeCalls();
  // Only creation calls are compared, each cut at its first comma to drop the remaining arguments.
  // A call without a comma stays whole, because substr takes npos as "to the end".
  std::erase_if(calls, [](const std::string& c) { return !c.starts_with("Create"); });
  for (std::string& call : calls)
    call = call.substr(0, call.find(','));
  EXPECT_EQ(calls, (std::vector<std::string>{"CreateShaderFromSource(Vertex", "CreateShaderFromSource(Fragment",
                                             "CreatePipeline(BGRA8)", "CreateSampler(0xFF000000000000D0)",
                                             "CreateShaderFromSource(Vertex", "CreateShaderFromSource(Fragment",
                                             "CreatePipeline(RGBA8)"}));

  // The setting is changed on the live device after two successful compilations, so the stage must
  // report the new failure even though it already has a working pipeline.
  device->GetOptions().fail_shader_compile = true;
  EXPECT_FALSE(shader.CompilePipeline(GPUTexture::Format::RGBA8, 64, 48, nullptr));
}

TEST_F(PostProcessingGLSLDeviceTest, UniformLimitRefusesLargerBlocks)
{
  MakeDevice(1024);
  GLSLShader fits;
  // 112 + 57 * 16 is exactly 1024, so a block that just fills the limit is accepted. One more
  // option makes 1040 and is refused, with the stage's name in the message.
  fits.LoadFromString("fits", FloatOptions(57));
  EXPECT_EQ(fits.GetUniformsSize(), 1024u);
  EXPECT_TRUE(fits.CompilePipeline(GPUTexture::Format::RGBA8, 64, 48, nullptr));

  TestSupport::LogRecorder log;
  GLSLShader too_big;
  too_big.LoadFromString("too_big", FloatOptions(58));
  EXPECT_FALSE(too_big.CompilePipeline(GPUTexture::Format::RGBA8, 64, 48, nullptr));
  EXPECT_TRUE(log.Contains("Uniform buffer of 1040 bytes in 'too_big' exceeds the 1024 byte limit."));
}

} // namespace
