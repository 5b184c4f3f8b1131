// The ReShade FX stage: loading and its checks, include lookup and predefined macros, the options built
// from uniforms and the uniform values filled every frame.
#include "core/post_processing/post_processing_test_folders.h"
#include "support/allocation_counter.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "core/gpu/gpu.h"
#include "core/post_processing/post_processing.h"
#include "core/post_processing/post_processing_shader_fx.h"

#include "util/input_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <unistd.h>

namespace {

using PostProcessing::ReShadeFXShader;
using PostProcessing::ShaderOption;
using SourceType = ReShadeFXShader::SourceOptionType;

// The vertex shader needs no vertex buffer: ids 0, 1 and 2 give uv (0,0), (0,2) and (2,0), hence
// positions (-1,1), (-1,-3) and (3,1). That one triangle covers the whole clip square, and uv runs
// from 0 to 1 across the visible part.
constexpr const char* SHADERS = R"(
void VS(in uint id : SV_VertexID, out float4 pos : SV_Position, out float2 uv : TEXCOORD) {
  uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
  pos = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return float4(uv, 0, 1); }
)";

// Kept apart from SHADERS so that a test can put its own technique after the same two shaders, or
// add this one behind another technique.
constexpr const char* TECHNIQUE = "technique T { pass P { VertexShader = VS; PixelShader = PS; } }\n";

// Puts the body ahead of the shaders, so its includes, macros and uniforms are seen first. The
// result has a drawable pass whatever the body holds, so a failed load points at the body.
std::string Effect(std::string_view body)
{
  return std::string(body) + "\n" + SHADERS + TECHNIQUE;
}

// The pointer leads into the shader's own option list, so it must not outlive the shader or a
// reload of it. Null means that no option has that uniform name; the label shown to the user is
// not looked at.
const ShaderOption* FindOption(const ReShadeFXShader& shader, std::string_view name)
{
  for (const ShaderOption& option : shader.GetOptions())
  {
    if (option.name == name)
      return &option;
  }
  return nullptr;
}

class FXStageTest : public ::testing::Test
{
protected:
  // Loads for the options only, as the settings pages do.
  bool Load(ReShadeFXShader& shader, const std::string& code, Error* error = nullptr,
            const std::string& filename = "effect.fx")
  {
    // The `true` asks for the options only. The device tests call LoadFromString themselves with
    // false, since that kind of load takes its buffer size from the window surface.
    return shader.LoadFromString("effect", filename, code, true, error);
  }

  // gtest builds a new fixture object for each test, so the folders are set up anew too and one
  // test's effects do not turn up in the next one's lookup.
  PostProcessingTests::ShaderFolders m_folders;
};

// Covers the checks made on the finished module: at least one pass in the file, no compute pass,
// and no more than four render targets in a pass. A refused effect must also report itself as not
// usable.
TEST_F(FXStageTest, LoadRefusesWhatCannotBeDrawn)
{
  std::string targets;
  // Declares Tex0 to Tex7, enough for a pass that fills eight targets. The doubled braces are
  // fmt's way of writing a single one.
  for (u32 i = 0; i < 8; i++)
    targets += fmt::format("texture Tex{} {{ Width = 4; Height = 4; }};\n", i);
  // Splices extra states into the one pass of an otherwise valid effect, so that the states alone
  // decide whether it loads. The texture declarations come first because the states refer to them
  // by name.
  auto pass_with = [&targets](std::string_view states) {
    return targets + SHADERS + "technique T { pass P { VertexShader = VS; PixelShader = PS; " + std::string(states) +
           " } }\n";
  };
  const std::string four = "RenderTarget0 = Tex0; RenderTarget1 = Tex1; RenderTarget2 = Tex2; RenderTarget3 = Tex3;";
  const std::string five = four + " RenderTarget4 = Tex4;";
  const std::string eight = five + " RenderTarget5 = Tex5; RenderTarget6 = Tex6; RenderTarget7 = Tex7;";

  struct Case
  {
    // The limit goes by the number of targets bound, not by the highest index: RenderTarget5 on
    // its own is one target and loads, while RenderTarget0 to RenderTarget4 are five and are
    // refused. Likewise a technique without passes is accepted as long as another one in the file
    // has a pass.
    std::string code;
    const char* error; // empty: loads
  };
  const Case cases[] = {
    {std::string(SHADERS) + TECHNIQUE + "#if 1\n#endif", ""},
    {"technique A { } technique B { }", "No passes defined in file."},
    {std::string(SHADERS) + "technique A { }\n" + TECHNIQUE, ""},
    {pass_with(four), ""},
    {pass_with(five), "Too many render targets (5) in pass 'P', only 4 are supported."},
    {pass_with(eight), "Too many render targets (8) in pass 'P', only 4 are supported."},
    {pass_with("RenderTarget5 = Tex5;"), ""},
    {std::string("void CS(uint3 id : SV_DispatchThreadID) { }\ntechnique T { pass C { ComputeShader = CS; } }"),
     "Compute pass 'C' is not supported by Vorlax post-processing."},
  };
  for (const Case& c : cases)
  {
    // A new shader and a new error for each case, so neither a usable state nor a message can
    // carry over from the case before.
    ReShadeFXShader shader;
    Error error;
    const bool loaded = Load(shader, c.code, &error);
    EXPECT_EQ(loaded, c.error[0] == '\0') << c.code << "\n" << error.GetDescription();
    EXPECT_EQ(shader.IsUsable(), loaded);
    if (!loaded)
    {
      EXPECT_EQ(error.GetDescription(), c.error) << c.code;
    }
  }
}

TEST_F(FXStageTest, CompilerFailuresNameTheirStep)
{
  // One shader and one error object go through three failing loads in a row, so a failed load must
  // leave the shader fit for another try and must replace the earlier message.
  ReShadeFXShader shader;
  Error error;
  EXPECT_FALSE(Load(shader, "#error stop here\n", &error));
  EXPECT_TRUE(error.GetDescription().starts_with("Failed to preprocess: ")) << error.GetDescription();
  EXPECT_NE(error.GetDescription().find("stop here"), std::string::npos);

  // The first reason on the refusal's first line.
  EXPECT_FALSE(Load(shader, "float x = ;\n", &error));
  // If the message has no line break, find() returns npos and substr() takes the whole text, so a
  // message of one line is checked in the same way.
  const std::string first_line = error.GetDescription().substr(0, error.GetDescription().find('\n'));
  EXPECT_TRUE(first_line.starts_with("Failed to parse: ")) << error.GetDescription();
  EXPECT_NE(first_line.find("error X"), std::string::npos) << error.GetDescription();

  // The recorder has to exist before the load, as the path of the unreadable file is looked for in
  // the log, while the error object is only required to say something.
  TestSupport::LogRecorder log;
  const std::string missing = Path::Combine(EmuFolders::Shaders, "missing.fx");
  EXPECT_FALSE(shader.LoadFromFile("missing", missing, true, &error));
  EXPECT_FALSE(error.GetDescription().empty());
  EXPECT_TRUE(log.Contains(fmt::format("Failed to read '{}'.", missing)));
}

// Checks the slot limits on hand-made modules. Slots count from zero, so with eight of them 7 is
// the last one accepted and 8 the first one refused.
TEST(FXStagePassTest, BindingSlotsAndStorage)
{
  // Built directly: the bindings are the code generator's.
  auto module_with = [](FX::PassInfo pass) {
    // Wraps the pass in a single technique, the smallest module CheckPasses can walk. The pass is
    // taken by value and moved in, so the case table keeps its own copy.
    FX::Module module;
    module.techniques.push_back(FX::TechniqueInfo{"T", {}, {std::move(pass)}});
    return module;
  };
  auto pass = [](std::vector<FX::Binding> textures, std::vector<FX::Binding> samplers,
                 std::vector<FX::Binding> storages, std::string cs = {}) {
    // The vertex and pixel entry points are filled in for the compute case as well, so it is the
    // compute entry point alone that marks a pass as compute.
    FX::PassInfo p;
    p.name = "P";
    p.vs_entry_point = "VS";
    p.ps_entry_point = "PS";
    p.cs_entry_point = std::move(cs);
    p.texture_bindings = std::move(textures);
    p.sampler_bindings = std::move(samplers);
    p.storage_bindings = std::move(storages);
    return p;
  };
  struct Case
  {
    // The second number of a binding is the one held against the limit: {0, 8} fails as a texture
    // and {1, 8} as a sampler. The last case has both a storage binding and a compute entry point
    // and expects the compute message, which fixes the order of those two checks.
    FX::PassInfo pass;
    const char* error;
  };
  const Case cases[] = {
    {pass({{0, 7}}, {{0, 7}}, {}), ""},
    {pass({{0, 8}}, {{0, 0}}, {}), "Texture binding 8 in pass 'P' exceeds Vorlax's 8 texture slots."},
    {pass({{0, 0}}, {{1, 8}}, {}), "Sampler binding 8 in pass 'P' exceeds Vorlax's 8 sampler slots."},
    {pass({}, {}, {{0, 0}}), "Storage/UAV bindings in pass 'P' are not supported by Vorlax post-processing."},
    {pass({}, {}, {{0, 0}}, "CS"), "Compute pass 'P' is not supported by Vorlax post-processing."},
  };
  for (const Case& c : cases)
  {
    Error error;
    EXPECT_EQ(ReShadeFXShader::CheckPasses(module_with(c.pass), &error), c.error[0] == '\0') << c.error;
    // Compared for the accepted case too, so a check that passes must leave the error untouched.
    EXPECT_EQ(error.GetDescription(), c.error);
  }
}

// The search order is tested by elimination: the same header lies in four folders, each copy
// defining another number, and the copy found is deleted before the next lookup.
TEST_F(FXStageTest, IncludeDirectoriesInOrder)
{
  TestSupport::TempDir dir;
  const std::string own = dir.File("fx");
  const std::string extra = dir.File("extra");
  const std::string user = Path::Combine(EmuFolders::Shaders, "reshade/Shaders");
  const std::string resources = Path::Combine(EmuFolders::Resources, "shaders/reshade/Shaders");
  // Listed in the order in which they are expected to be searched: the effect's own folder, the
  // directory set on the shader, the user's folder and then the packaged one. The loops below rely
  // on this order.
  const std::string folders[] = {own, extra, user, resources};
  for (u32 i = 0; i < 4; i++)
  {
    // The folders are nested and may not exist yet, hence the recursive creation. A failure here
    // has to stop the test, since a header that was not written would look like a wrong search
    // order.
    ASSERT_TRUE(FileSystem::CreateDirectory(folders[i].c_str(), true, nullptr));
    ASSERT_TRUE(FileSystem::WriteStringToFile(Path::Combine(folders[i], "inc.fxh").c_str(),
                                              fmt::format("#define WHERE {}\n", i + 1), nullptr));
  }

  // Angled includes skip the including file's own folder, so only the include directories are searched.
  const std::string code = Effect("#include <inc.fxh>\nuniform int where = WHERE;");
  // Loads the effect under the given file name and returns the number of the folder whose header
  // was used, read back as the default value of a uniform. It returns 0 when the option is absent,
  // which no folder has as its number.
  auto where = [&](const std::string& filename) {
    ReShadeFXShader shader;
    // Has to be set before the load, because the includes are resolved while the effect is being
    // preprocessed.
    shader.SetIncludeDirectory(extra);
    Error error;
    EXPECT_TRUE(Load(shader, code, &error, filename)) << error.GetDescription();
    const ShaderOption* option = FindOption(shader, "where");
    return option ? option->default_value.int_value[0] : 0;
  };

  const std::string effect_path = Path::Combine(own, "a.fx");
  for (u32 i = 0; i < 4; i++)
  {
    // In the first turn the effect's own folder answers with 1. Its header is then deleted, so the
    // next turn falls through to the extra folder and gives 2, and so on up to 4.
    EXPECT_EQ(where(effect_path), static_cast<s32>(i + 1));
    ASSERT_TRUE(FileSystem::DeleteFile(Path::Combine(folders[i], "inc.fxh").c_str(), nullptr));
  }

  // A bare file name has no folder of its own: the working directory is not searched.
  ASSERT_TRUE(FileSystem::WriteStringToFile(Path::Combine(own, "inc.fxh").c_str(), "#define WHERE 1\n", nullptr));
  // The loop above has deleted the four headers, so only two are put back. An answer of 1 would
  // mean the working directory was searched; 3 means the user's folder was reached.
  ASSERT_TRUE(FileSystem::WriteStringToFile(Path::Combine(user, "inc.fxh").c_str(), "#define WHERE 3\n", nullptr));
  char cwd[4096];
  // Without the old directory there would be no way back, so the test stops before it changes
  // anything.
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(own.c_str()), 0);
  // The result is kept and compared only after the directory has been restored. The working
  // directory belongs to the whole process, so leaving it changed would affect the tests that run
  // later.
  const s32 bare = where("a.fx");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(bare, 3);
}

TEST_F(FXStageTest, AbsoluteIncludesAreNotLookedUpInTheResources)
{
  // Were the absolute name joined to the resources folder, it would be found there.
  const std::string absolute = "/vorlax-no-such-folder/probe.fxh";
  // Guards the premise: if this file existed on the machine, the load below would succeed for a
  // reason that has nothing to do with the resources folder.
  ASSERT_FALSE(FileSystem::FileExists(absolute.c_str()));
  const std::string in_resources = Path::Combine(EmuFolders::Resources, "vorlax-no-such-folder/probe.fxh");
  ASSERT_TRUE(FileSystem::CreateDirectory(std::string(Path::GetDirectory(in_resources)).c_str(), true, nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile(in_resources.c_str(), "#define PROBE 1\n", nullptr));

  ReShadeFXShader shader;
  Error error;
  EXPECT_FALSE(Load(shader, Effect("#include \"" + absolute + "\""), &error));
  EXPECT_NE(error.GetDescription().find("could not find include file"), std::string::npos) << error.GetDescription();

  // The same file named relative to the resources is found through them.
  EXPECT_TRUE(Load(shader, Effect("#include \"vorlax-no-such-folder/probe.fxh\""), &error)) << error.GetDescription();
}

// What an effect sees of its buffer and renderer, as option defaults.
constexpr const char* MACRO_PROBE = R"(
#if __RESHADE__ != 50901 || BUFFER_COLOR_BIT_DEPTH != 32 || RESHADE_DEPTH_INPUT_IS_REVERSED != 0
#error unexpected macros
#endif
uniform int width = BUFFER_WIDTH;
uniform int height = BUFFER_HEIGHT;
uniform int renderer = __RENDERER__;
uniform float rcp_width = BUFFER_RCP_WIDTH;
uniform float rcp_height = BUFFER_RCP_HEIGHT;
uniform float far_plane = RESHADE_DEPTH_LINEARIZATION_FAR_PLANE;
)";

// The order of the members matters, because ReadMacros fills them by position.
struct MacroView
{
  s32 width, height, renderer;
  float rcp_width, rcp_height, far_plane;
};

// Macros cannot be read from outside, so MACRO_PROBE copies them into uniforms and they are read
// back as option defaults. The lookups are dereferenced unchecked: the shader must have been
// loaded with MACRO_PROBE and the load must have succeeded.
MacroView ReadMacros(const ReShadeFXShader& shader)
{
  auto i = [&](const char* name) { return FindOption(shader, name)->default_value.int_value[0]; };
  auto f = [&](const char* name) { return FindOption(shader, name)->default_value.float_value[0]; };
  return {i("width"), i("height"), i("renderer"), f("rcp_width"), f("rcp_height"), f("far_plane")};
}

class FXStageDeviceTest : public FXStageTest
{
protected:
  // Tests may destroy and release the device themselves, hence the check. The clock goes back
  // before the start time is reset, so the new start time is not taken from a test's frozen clock.
  void TearDown() override
  {
    if (g_gpu_device)
      g_gpu_device->Destroy();
    g_gpu_device.reset();
    PostProcessing::Internal::SetClockSource(nullptr);
    PostProcessing::ResetStartTime();
  }

  // Ownership goes to g_gpu_device; the returned pointer is only a view of it and is dead once the
  // global is reset or replaced. The window size set here is what a chain's load sees as its
  // buffer size.
  TestSupport::NullGPUDevice* MakeDevice(RenderAPI api, bool debug = false, u32 uniform_limit = 0)
  {
    TestSupport::NullGPUDevice::Options options;
    options.render_api = api;
    options.max_uniform_buffer_size = uniform_limit;
    auto device = std::make_unique<TestSupport::NullGPUDevice>(options);
    // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot stand in a function that returns one.
    EXPECT_TRUE(device->CreateForTest({}, debug));
    WindowInfo wi;
    wi.surface_width = 1920;
    wi.surface_height = 1080;
    device->SetWindowInfo(wi);
    g_gpu_device = std::move(device);
    return static_cast<TestSupport::NullGPUDevice*>(g_gpu_device.get());
  }
};

TEST_F(FXStageDeviceTest, PredefinedMacrosFollowTheBufferAndTheDevice)
{
  // The same source is loaded under every condition below, so a difference in the values comes
  // from the device and the kind of load alone.
  const std::string code = Effect(MACRO_PROBE);
  {
    ReShadeFXShader shader;
    ASSERT_TRUE(Load(shader, code));
    const MacroView m = ReadMacros(shader);
    EXPECT_EQ(m.width, 3840);
    EXPECT_EQ(m.height, 2160);
    EXPECT_EQ(m.renderer, 0x0B000);
    // Compared exactly: the reciprocal that reaches the effect must be the same float as the
    // division done here, not merely close to it.
    EXPECT_EQ(m.rcp_width, 1.0f / 3840.0f);
    EXPECT_EQ(m.rcp_height, 1.0f / 2160.0f);
    EXPECT_EQ(m.far_plane, 1000.0f);
  }

  MakeDevice(RenderAPI::Vulkan);
  {
    // A chain's load sees the window surface.
    ReShadeFXShader shader;
    Error error;
    // The false makes this a chain's load, so the size is that of the 1920 x 1080 window from
    // MakeDevice and not the fixed 3840 x 2160.
    ASSERT_TRUE(shader.LoadFromString("effect", "effect.fx", code, false, &error)) << error.GetDescription();
    const MacroView m = ReadMacros(shader);
    EXPECT_EQ(m.width, 1920);
    EXPECT_EQ(m.height, 1080);
    EXPECT_EQ(m.renderer, 0x14300);
    EXPECT_EQ(m.rcp_width, 1.0f / 1920.0f);
    EXPECT_EQ(m.rcp_height, 1.0f / 1080.0f);
  }
  {
    // A minimised window has no size: the load takes the fixed buffer rather than divide by zero.
    static_cast<TestSupport::NullGPUDevice*>(g_gpu_device.get())->SetWindowInfo(WindowInfo{});
    ReShadeFXShader shader;
    Error error;
    ASSERT_TRUE(shader.LoadFromString("effect", "effect.fx", code, false, &error)) << error.GetDescription();
    EXPECT_EQ(ReadMacros(shader).width, 3840);
    EXPECT_EQ(ReadMacros(shader).rcp_height, 1.0f / 2160.0f);
  }
  {
    // An options-only load keeps the fixed buffer but learns the renderer the device layer recorded.
    ReShadeFXShader shader;
    ASSERT_TRUE(Load(shader, code));
    EXPECT_EQ(ReadMacros(shader).width, 3840);
    EXPECT_EQ(ReadMacros(shader).renderer, 0x14300);
  }

  // Only destroyed, not released: g_gpu_device still points to the object, yet the renderer seen
  // by an options-only load must already have gone back to the value used without a device.
  g_gpu_device->Destroy();
  {
    ReShadeFXShader shader;
    ASSERT_TRUE(Load(shader, code));
    EXPECT_EQ(ReadMacros(shader).renderer, 0x0B000);
  }
  g_gpu_device.reset();

  // Without a device a chain's load cannot size the buffer.
  ReShadeFXShader shader;
  Error error;
  // The options-only load above manages without a device because its buffer size is fixed. This
  // one has no window to ask, so it must fail with a message and not fall back.
  EXPECT_FALSE(shader.LoadFromString("effect", "effect.fx", code, false, &error));
  EXPECT_FALSE(error.GetDescription().empty());
}

// Calls CreateModule directly, since the code generator it hands out is where the chosen options
// can be read.
TEST_F(FXStageDeviceTest, CodeGeneratorFollowsTheRenderAPI)
{
  struct Case
  {
    RenderAPI api;
    bool debug;
    bool vulkan_semantics;
    bool flip_vertex_y;
  };
  // None: no device. The device stand-in is a Vulkan device only.
  const Case cases[] = {
    {RenderAPI::None, false, true, true},
    {RenderAPI::Vulkan, true, true, true},
    {RenderAPI::Vulkan, false, true, true},
  };
  for (const Case& c : cases)
  {
    if (c.api != RenderAPI::None)
      MakeDevice(c.api, c.debug);
    // Declared inside the loop so that the module and the generator of one device are gone before
    // the next case sets up another.
    ReShadeFXShader shader;
    FX::Module module;
    std::unique_ptr<ReShadeFXShader::CodeGenerator> generator;
    Error error;
    ASSERT_TRUE(shader.CreateModule(640, 480, &module, &generator, Effect(""), &error)) << error.GetDescription();
    ASSERT_TRUE(generator);
    // A reference into the generator, valid only while the unique_ptr above holds it.
    const FX::GLSLGenerator::Options& options = generator->generator.GetOptions();
    EXPECT_EQ(options.vulkan_semantics, c.vulkan_semantics) << GetRenderAPIName(c.api);
    EXPECT_EQ(options.flip_vertex_y, c.flip_vertex_y) << GetRenderAPIName(c.api);
    EXPECT_EQ(options.debug_info, c.debug) << GetRenderAPIName(c.api);
    EXPECT_EQ(module.techniques.size(), 1u);
    if (!g_gpu_device)
      continue;
    // Each case takes its own device down, so the next one starts from the same point as the case
    // without a device.
    g_gpu_device->Destroy();
    g_gpu_device.reset();
  }
}

// One effect carries many uniforms, each for one rule on how annotations become bounds, steps,
// labels and choices. Warnings are part of the result, so the recorder starts before the load.
TEST_F(FXStageTest, OptionsFromUniforms)
{
  TestSupport::LogRecorder log;
  ReShadeFXShader shader;
  Error error;
  // In a raw string the backslashes reach the effect's own parser as they are written. In \0 and
  // \t it is therefore the FX front end that turns them into characters, not the C++ compiler.
  ASSERT_TRUE(Load(shader, Effect(R"(
uniform float fstep < float ui_min = 0.0; float ui_max = 10.0; > = 1.5;
uniform int istep < int ui_min = 0; int ui_max = 10; >;
uniform int iwide < int ui_min = 0; int ui_max = 1000; >;
uniform int imax < int ui_min = 2; int ui_step = 3; >;
uniform int inone;
uniform float fnone;
uniform int mode < string ui_type = "combo"; string ui_items = "Off\0On\0\0Auto\0"; int ui_max = 1; >;
uniform float2 vec < string ui_type = "slider"; > = float2(0.25, 0.5);
uniform int header < string ui_type = "radio"; string ui_text = "Only words"; string ui_label = " \t"; >;
uniform bool shown < bool hidden = false; string ui_label = "Shown"; string ui_tooltip = "Tip"; >;
uniform bool secret < bool hidden = true; string ui_label = "Secret"; >;
uniform float empty_source < string source = ""; > = 0.5;
uniform int istr < string ui_min = "BUFFER_WIDTH"; string ui_max = "12px"; string ui_step = "px"; >;
uniform float fstr < string ui_min = "BUFFER_HEIGHT"; string ui_max = "2.5e1x"; string ui_step = "inf"; >;
uniform int fromfloat < float ui_min = -2.75; float ui_max = 3.5; >;
uniform float fromint < int ui_min = 2; int ui_max = 7; >;
uniform bool flag < string ui_min = "1"; >;
uniform int ihuge < int ui_min = 5; int ui_step = 2147483647; >;
uniform int isat < float ui_min = -1e20; float ui_max = 1e20; >;
uniform float2 Layer_Pos < ui_min = 0.0; ui_max = 1.0; ui_step = 1.0 / 200.0; > = float2(0.5, 0.5);
uniform int3 icube < ui_min = -2; ui_max = 2; >;
uniform float3 tint < ui_type = "color"; ui_min = 0.0; ui_max = float3(1.0, 2.0, 3.0); > = float3(1.0, 1.0, 1.0);
)"),
                   &error))
    << error.GetDescription();

  struct StepCase
  {
    const char* name;
    ShaderOption::Type type;
    // Floats hold the integer cases as well, which is exact for numbers as small as 3840 or 1000.
    // Bounds near the limits of s32 would be rounded, so those are checked on their own below.
    float min, max, step; // Int options compare as integers
  };
  // Without ui_step the step is a hundredth of the range: 10 / 100 = 0.1 for fstep, 1000 / 100 =
  // 10 for iwide, and 1 for istep, where the integer division gives 0. With a step but no ui_max,
  // imax ends a hundred steps above its minimum: 2 + 100 * 3 = 302. Text is read as far as it is a
  // number, so "12px" is 12, while "px" and "inf" give a step of 1000.
  const StepCase steps[] = {
    {"fstep", ShaderOption::Type::Float, 0.0f, 10.0f, 0.1f},
    {"istep", ShaderOption::Type::Int, 0, 10, 1},
    {"iwide", ShaderOption::Type::Int, 0, 1000, 10},
    {"imax", ShaderOption::Type::Int, 2, 302, 3},
    {"inone", ShaderOption::Type::Int, 0, 0, 1},
    {"fnone", ShaderOption::Type::Float, 0.0f, 0.0f, 0.0f},
    {"mode", ShaderOption::Type::Int, 0, 2, 1},
    {"istr", ShaderOption::Type::Int, 3840, 12, 1000},
    {"fstr", ShaderOption::Type::Float, 2160.0f, 25.0f, 1000.0f},
    {"fromfloat", ShaderOption::Type::Int, -2, 3, 1},
    {"fromint", ShaderOption::Type::Float, 2.0f, 7.0f, 0.05f},
  };
  for (const StepCase& c : steps)
  {
    // Checked before use, so a name that yields no option is reported as such and does not crash
    // the test.
    const ShaderOption* o = FindOption(shader, c.name);
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(o->type, c.type) << c.name;
    if (c.type == ShaderOption::Type::Int)
    {
      EXPECT_EQ(o->min_value.int_value[0], static_cast<s32>(c.min)) << c.name;
      EXPECT_EQ(o->max_value.int_value[0], static_cast<s32>(c.max)) << c.name;
      EXPECT_EQ(o->step_value.int_value[0], static_cast<s32>(c.step)) << c.name;
    }
    else
    {
      // The bounds are compared exactly as they are taken over, but the step may come out of a
      // division such as (7 - 2) / 100 and is allowed a few units of rounding.
      EXPECT_EQ(o->min_value.float_value[0], c.min) << c.name;
      EXPECT_EQ(o->max_value.float_value[0], c.max) << c.name;
      EXPECT_FLOAT_EQ(o->step_value.float_value[0], c.step) << c.name;
    }
  }

  // Integer bounds saturate instead of overflowing.
  EXPECT_EQ(FindOption(shader, "ihuge")->max_value.int_value[0], std::numeric_limits<s32>::max());
  EXPECT_EQ(FindOption(shader, "isat")->min_value.int_value[0], std::numeric_limits<s32>::min());
  EXPECT_EQ(FindOption(shader, "isat")->max_value.int_value[0], std::numeric_limits<s32>::max());
  // The range between the two saturated bounds is 4294967295, which itself does not fit into s32.
  // A hundredth of it is 42949672, so the subtraction has to be done in a wider type.
  EXPECT_EQ(FindOption(shader, "isat")->step_value.int_value[0], 42949672);

  const ShaderOption* fstep = FindOption(shader, "fstep");
  EXPECT_EQ(fstep->default_value.float_value[0], 1.5f);
  // The current value starts as a copy of the default. With no ui_label given, the name shown is
  // that of the uniform.
  EXPECT_EQ(fstep->value.float_value[0], 1.5f);
  EXPECT_EQ(fstep->ui_name, "fstep");
  EXPECT_EQ(fstep->vector_size, 1u);
  // The doubled \0 in ui_items encloses an item without text, which is dropped. The three that
  // remain also set the maximum to index 2, overriding the ui_max of 1 in the annotation.
  EXPECT_EQ(FindOption(shader, "mode")->choice_options, (std::vector<std::string>{"Off", "On", "Auto"}));

  // Scalar bounds and steps apply to every component of a vector; vector bounds keep their components.
  const ShaderOption* pos = FindOption(shader, "Layer_Pos");
  ASSERT_NE(pos, nullptr);
  EXPECT_FALSE(pos->is_color);
  for (u32 i = 0; i < 2; i++)
  {
    EXPECT_EQ(pos->min_value.float_value[i], 0.0f) << i;
    EXPECT_EQ(pos->max_value.float_value[i], 1.0f) << i;
    // The annotation is the expression 1.0 / 200.0, so constant expressions are evaluated before
    // the bounds are read.
    EXPECT_FLOAT_EQ(pos->step_value.float_value[i], 0.005f) << i;
    EXPECT_EQ(pos->value.float_value[i], 0.5f) << i;
  }
  const ShaderOption* icube = FindOption(shader, "icube");
  for (u32 i = 0; i < 3; i++)
  {
    EXPECT_EQ(icube->min_value.int_value[i], -2) << i;
    EXPECT_EQ(icube->max_value.int_value[i], 2) << i;
  }
  const ShaderOption* tint = FindOption(shader, "tint");
  EXPECT_TRUE(tint->is_color);
  EXPECT_EQ(tint->min_value.float_value[2], 0.0f);
  // The maximum is given as a float3, so component 1 is 2 and component 2 is 3. The minimum is a
  // scalar and counts for the three of them.
  EXPECT_EQ(tint->max_value.float_value[1], 2.0f);
  EXPECT_EQ(tint->max_value.float_value[2], 3.0f);
  // A colour is expected to be a vector, so it must not raise the warning about vectors that the
  // slider on 'vec' gets below.
  EXPECT_FALSE(log.Contains("Uniform 'tint' has UI type"));

  const ShaderOption* vec = FindOption(shader, "vec");
  EXPECT_EQ(vec->vector_size, 2u);
  // Two components of four bytes each.
  EXPECT_EQ(vec->buffer_size, 8u);
  EXPECT_EQ(vec->default_value.float_value[1], 0.5f);
  EXPECT_TRUE(log.Contains("Uniform 'vec' has UI type of 'slider' but is vector not scalar (2), ignoring"));

  // A radio entry with nothing but text is a caption for the settings page and makes no option.
  // The hidden uniform 'secret', by contrast, stays in the list, because its value still has to be
  // written to the buffer.
  EXPECT_EQ(FindOption(shader, "header"), nullptr);
  EXPECT_EQ(FindOption(shader, "shown")->ui_name, "Shown");
  EXPECT_EQ(FindOption(shader, "shown")->tooltip, "Tip");
  EXPECT_EQ(FindOption(shader, "shown")->type, ShaderOption::Type::Bool);
  EXPECT_EQ(FindOption(shader, "secret")->ui_name, "");
  EXPECT_EQ(FindOption(shader, "empty_source")->default_value.float_value[0], 0.5f);
  EXPECT_TRUE(shader.GetSourceOptions().empty());
  // A string cannot be turned into a bound for a bool. It costs only a warning: the annotation is
  // passed over and the effect still loads.
  EXPECT_TRUE(log.Contains("Unhandled string value for 'flag' (annotation type: string, uniform type bool)"));
  EXPECT_TRUE(log.Contains(fmt::format("effect.fx: {} options", shader.GetOptions().size())));
}

// The settings page shows options in list order, so a2 has to move up next to a1 and b2 next to
// b1. Within a category the declared order stays as it was.
TEST_F(FXStageTest, OptionsOfOneCategoryStayTogether)
{
  ReShadeFXShader shader;
  ASSERT_TRUE(Load(shader, Effect(R"(
uniform float a1 < string ui_category = "A"; >;
uniform float b1 < string ui_category = "B"; >;
uniform float a2 < string ui_category = "A"; >;
uniform float n1;
uniform float b2 < string ui_category = "B"; >;
uniform float n2;
)")));
  std::vector<std::string> names;
  for (const ShaderOption& option : shader.GetOptions())
    names.push_back(option.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "a2", "b1", "b2", "n1", "n2"}));
  EXPECT_EQ(shader.GetOptions()[0].category, "A");
}

// A single uniform that cannot be filled refuses the whole effect. Most cases give a known source
// the wrong type or number of components; the last two carry no source and fail because an option
// cannot hold them, such as the 16 components of a float4x4.
TEST_F(FXStageTest, UniformsThatCannotBeOptionsOrSources)
{
  struct Case
  {
    const char* uniform;
    const char* error;
  };
  const Case cases[] = {
    {"uniform int t < string source = \"timer\"; >;", "Unexpected type 'int' for timer source in uniform 't'"},
    {"uniform float2 t < string source = \"framecount\"; >;",
     "Unexpected type 'float2' for timer source in uniform 't'"},
    {"uniform float t < string source = \"date\"; >;", "Unknown source 'date' in uniform 't'"},
    {"uniform float2 r < string source = \"random\"; >;",
     "Unexpected type 'float2' (2 components) for random source in uniform 'r'"},
    {"uniform float p < string source = \"pingpong\"; >;",
     "Unexpected type 'float' for pingpong source in uniform 'p'"},
    {"uniform int2 m < string source = \"mousepoint\"; >;",
     "Unexpected type 'int2' for mousepoint source in uniform 'm'"},
    {"uniform float3 v < string source = \"viewportsize\"; >;",
     "Unexpected type 'float3' for viewportsize source in uniform 'v'"},
    {"uniform int u < string source = \"upscale_multiplier\"; >;",
     "Unexpected type 'int' for upscale_multiplier source in uniform 'u'"},
    {"uniform float4x4 m;", "Unhandled vector size 16 (m)"},
    {"uniform min16float h;", "Unhandled uniform type 7 (h)"},
  };
  for (const Case& c : cases)
  {
    ReShadeFXShader shader;
    Error error;
    EXPECT_FALSE(Load(shader, Effect(c.uniform), &error)) << c.uniform;
    EXPECT_EQ(error.GetDescription(), c.error);
  }
}

// The same annotation leads to different sources depending on the type of the uniform:
// "framecount" is FrameCount on an int and FrameCountF on a float, so the value can later be
// written without looking at the type again.
TEST_F(FXStageTest, SourcesChosenByAnnotationAndInitialValue)
{
  TestSupport::LogRecorder log;
  ReShadeFXShader shader;
  Error error;
  ASSERT_TRUE(Load(shader, Effect(R"(
uniform float timer < string source = "timer"; >;
uniform int frames < string source = "framecount"; >;
uniform float framesf < string source = "framecount"; >;
uniform uint rnd < string source = "random"; >;
uniform float rndf < string source = "random"; >;
uniform float width < string source = "bufferwidth"; >;
uniform int2 height < string source = "bufferheight"; >;
uniform bool button < string source = "mousebutton"; >;
uniform float2 pp < string source = "pingpong"; float min = -1.0; int max = 2; float smoothing = 0.25;
                    float2 step = float2(0.5, 3); > = float2(0.5, 1);
)"),
                   &error))
    << error.GetDescription();

  const std::vector<ReShadeFXShader::SourceOption>& sources = shader.GetSourceOptions();
  // In declaration order, which is the order the sources are kept in. "mousebutton" becomes Zero
  // and is only logged, unlike an unknown name such as "date", which refuses the effect.
  const SourceType expected[] = {SourceType::Timer,        SourceType::FrameCount, SourceType::FrameCountF,
                                 SourceType::Random,       SourceType::RandomF,    SourceType::BufferWidthF,
                                 SourceType::BufferHeight, SourceType::Zero,       SourceType::PingPong};
  // Stops here on a different count, because the loop indexes the sources by the length of the
  // expected table.
  ASSERT_EQ(sources.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); i++)
    EXPECT_EQ(sources[i].source, expected[i]) << i;
  EXPECT_TRUE(shader.GetOptions().empty());
  EXPECT_TRUE(log.Contains("Ignoring mousebutton source in uniform 'button', not supported."));
  EXPECT_TRUE(log.Contains(fmt::format("Add source based option {} at offset {} (frames)",
                                       static_cast<u32>(SourceType::FrameCount), sources[1].offset)));

  // The annotations of pp mix float, int and float2, and all of them end up as floats. Its initial
  // value is kept as the state: 0.5 is the position and 1 the direction.
  const ReShadeFXShader::SourceOption& pp = sources.back();
  EXPECT_EQ(pp.min, -1.0f);
  EXPECT_EQ(pp.max, 2.0f);
  EXPECT_EQ(pp.smoothing, 0.25f);
  EXPECT_EQ(pp.step[0], 0.5f);
  EXPECT_EQ(pp.step[1], 3.0f);
  EXPECT_EQ(pp.value.float_value[0], 0.5f);
  EXPECT_EQ(pp.value.float_value[1], 1.0f);
  // Defaults without annotations: min 0, max 1, step (0, 1).
  EXPECT_EQ(sources[0].min, 0.0f);
  EXPECT_EQ(sources[0].max, 1.0f);
  EXPECT_EQ(sources[0].step[1], 1.0f);

  // An initial value spelled BUFFER_WIDTH or BUFFER_HEIGHT (as the front end records it) is a size source.
  FX::Module module;
  auto uniform = [](const char* name, FX::BaseType base, const char* initializer) {
    FX::UniformInfo u;
    u.name = name;
    u.type = FX::Type::Scalar(base);
    u.size = 4;
    u.has_initializer_value = true;
    // The value is 0 in each of the three uniforms, so only the text can tell the size sources
    // from the ordinary option "OTHER".
    u.initializer_value = {0};
    u.initializer_text = initializer;
    return u;
  };
  module.uniforms = {uniform("w", FX::BaseType::Float, "BUFFER_WIDTH"),
                     uniform("h", FX::BaseType::Int, "BUFFER_HEIGHT"), uniform("o", FX::BaseType::Float, "OTHER")};
  // No front end lays these uniforms out, so the offsets are set here: four bytes apart, within a
  // buffer rounded up to 16.
  module.uniforms[1].offset = 4;
  module.uniforms[2].offset = 8;
  module.total_uniform_size = 16;
  ReShadeFXShader built;
  ASSERT_TRUE(built.CreateOptions(module, nullptr));
  ASSERT_EQ(built.GetSourceOptions().size(), 2u);
  EXPECT_EQ(built.GetSourceOptions()[0].source, SourceType::BufferWidthF);
  EXPECT_EQ(built.GetSourceOptions()[1].source, SourceType::BufferHeight);
  EXPECT_EQ(built.GetSourceOptions()[1].offset, 4u);
  ASSERT_EQ(built.GetOptions().size(), 1u);
  EXPECT_EQ(built.GetUniformsSize(), 16u);
}

// A global, because the clock source is a plain function pointer and cannot carry any state of its
// own.
u64 s_fake_now = 0;
// Time stands still until a test moves s_fake_now, which makes timer and frame time values exact.
u64 FakeClock()
{
  return s_fake_now;
}

constexpr u64 MS = 1000000; // clock ticks are nanoseconds

class FXStageUniformTest : public FXStageDeviceTest
{
protected:
  // The clock must be in place before the start time is reset, so that both come from the same
  // clock. Starting at 1000 ms and not at 0 shows that the timer subtracts the start: 5 ms later
  // it must read 5, not 1005.
  void SetUp() override
  {
    s_fake_now = 1000 * MS;
    PostProcessing::Internal::SetClockSource(&FakeClock);
    PostProcessing::ResetStartTime();
    m_device = MakeDevice(RenderAPI::Vulkan);
  }

  // Runs one frame, which fills the uniform buffer even though nothing is drawn. 960 x 720 is what
  // the internal size sources report and 1280 x 960 the buffer size; the native size is left to
  // the caller so that it can be zero.
  void Apply(ReShadeFXShader& shader, GPUTexture* depth, const GPUDisplayRect& rect, s32 native_width = 320,
             s32 native_height = 240)
  {
    // Without a compiled pipeline there are no passes to draw; the frame still counts.
    EXPECT_TRUE(shader.Apply(nullptr, depth, nullptr, rect, 960, 720, native_width, native_height, 1280, 960));
  }

  // Reads a value at a byte offset of the uniforms last written. The bytes lie in a u8 vector, so
  // they are copied into a T and not read through a cast pointer.
  template<typename T>
  T At(u32 offset) const
  {
    const std::vector<u8>& bytes = m_device->GetLastUniforms();
    EXPECT_LE(offset + sizeof(T), bytes.size());
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
  }

  // Not owned: g_gpu_device holds the device, and TearDown leaves this pointer dead.
  TestSupport::NullGPUDevice* m_device = nullptr;
};

TEST_F(FXStageUniformTest, SourcesAndOptionsWrittenEveryFrame)
{
  // Pairs first, so that the std140 offsets are plain: pairs at 8 * i, then scalars at 56 + 4 * j.
  ReShadeFXShader shader;
  Error error;
  ASSERT_TRUE(Load(shader, Effect(R"(
uniform float2 vo < string source = "viewportoffset"; >;
uniform float2 vs < string source = "viewportsize"; >;
uniform float2 ips < string source = "internal_pixel_size"; >;
uniform float2 nnp < string source = "normalized_native_pixel_size"; >;
uniform float2 bvr < string source = "buffer_to_viewport_ratio"; >;
uniform float2 mp < string source = "mousepoint"; >;
uniform float2 opt2 = float2(0.25, -4.0);
uniform float timer < string source = "timer"; >;
uniform float frametime < string source = "frametime"; >;
uniform int frames < string source = "framecount"; >;
uniform float framesf < string source = "framecount"; >;
uniform bool depth < string source = "has_depth"; >;
uniform int overlay < string source = "overlay_active"; >;
uniform uint bw < string source = "bufferwidth"; >;
uniform float bhf < string source = "bufferheight"; >;
uniform int iw < string source = "internalwidth"; >;
uniform float nhf < string source = "nativeheight"; >;
uniform float up < string source = "upscale_multiplier"; >;
uniform float vx < string source = "viewportx"; >;
uniform int rnd < string source = "random"; >;
uniform float rndf < string source = "random"; >;
uniform int opt = 7;
)"),
                   &error))
    << error.GetDescription();
  // Seven pairs take 56 bytes and fifteen scalars 60, together 116, which is rounded up to the
  // next multiple of 16. If this fails, the offsets used below are wrong as well.
  ASSERT_EQ(shader.GetUniformsSize(), 128u);

  std::unique_ptr<GPUTexture> depth_texture =
    m_device->CreateTexture(4, 4, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::R32F);
  // Goes through the input manager, because the mouse source reads the pointer from there and not
  // from an argument of Apply.
  InputManager::UpdatePointerAbsolutePosition(0, 123.5f, 45.25f);
  constexpr u32 S = 56; // first scalar
  // The edges are left, top, right and bottom, so the viewport is 640 x 480 at (10, 20).
  const GPUDisplayRect rect{10, 20, 650, 500};

  s_fake_now += 5 * MS;
  Apply(shader, depth_texture.get(), rect);
  // Seeded like the shader's own generator, so it yields the same sequence. The order of the
  // checks below matters: 'rnd' takes the first number and 'rndf' the second, as they are
  // declared.
  std::mt19937 reference(0x1337);
  const struct
  {
    // The expected values are written in the order the divisions are made, since they are compared
    // exactly. At offset 24 the viewport is first divided by the native size, 640 / 320 = 2, and
    // then by the buffer, 2 / 1280. At 32 the buffer is divided by the viewport, 1280 / 640 = 2.
    u32 offset;
    float x, y;
  } pairs[] = {
    {0, 10.0f, 20.0f},
    {8, 640.0f, 480.0f},
    {16, 640.0f / 960.0f, 480.0f / 720.0f},
    {24, 640.0f / 320.0f / 1280.0f, 480.0f / 240.0f / 960.0f},
    {32, 2.0f, 2.0f},
    {40, 123.5f, 45.25f},
    {48, 0.25f, -4.0f},
  };
  for (const auto& p : pairs)
  {
    EXPECT_EQ(At<float>(p.offset), p.x) << p.offset;
    EXPECT_EQ(At<float>(p.offset + 4), p.y) << p.offset;
  }
  EXPECT_EQ(At<float>(S + 0), 5.0f);  // timer, ms
  EXPECT_EQ(At<float>(S + 4), 5.0f);  // frametime, ms
  EXPECT_EQ(At<u32>(S + 8), 1u);
  EXPECT_EQ(At<float>(S + 12), 1.0f);
  // A bool takes four bytes in the buffer, so it is read as a whole integer that must be exactly
  // 1.
  EXPECT_EQ(At<s32>(S + 16), 1);
  EXPECT_EQ(At<u32>(S + 20), 0u);
  EXPECT_EQ(At<u32>(S + 24), 1280u);
  EXPECT_EQ(At<float>(S + 28), 960.0f);
  EXPECT_EQ(At<s32>(S + 32), 960);
  EXPECT_EQ(At<float>(S + 36), 240.0f);
  // The internal width over the native width, 960 / 320.
  EXPECT_EQ(At<float>(S + 40), 3.0f);
  EXPECT_EQ(At<float>(S + 44), 10.0f);
  // The remainder keeps the number between 0 and 32766.
  EXPECT_EQ(At<u32>(S + 48), reference() % 32767u);
  // Scaled by 2^-32 in double and only then rounded to float, because a float cannot hold all 32
  // bits of the number drawn.
  EXPECT_EQ(At<float>(S + 52), static_cast<float>(static_cast<double>(reference()) * 0x1p-32));
  EXPECT_EQ(At<s32>(S + 56), 7);

  // The timer goes on from the start, 5 + 2 = 7 ms, while the frame time covers only the 2 ms
  // since the last frame. With no depth texture passed, has_depth falls back to 0.
  s_fake_now += 2 * MS;
  Apply(shader, nullptr, rect);
  EXPECT_EQ(At<float>(S + 0), 7.0f);
  EXPECT_EQ(At<float>(S + 4), 2.0f);
  EXPECT_EQ(At<u32>(S + 8), 2u);
  EXPECT_EQ(At<float>(S + 12), 2.0f);
  EXPECT_EQ(At<s32>(S + 16), 0);

  // Zero divisors give what the float division gives.
  Apply(shader, nullptr, GPUDisplayRect{0, 0, 0, 0}, 0, 0);
  EXPECT_TRUE(std::isinf(At<float>(S + 40)));    // 960 / 0
  EXPECT_TRUE(std::isnan(At<float>(24)));        // 0 / 0 / 1280
  EXPECT_TRUE(std::isinf(At<float>(32)));        // 1280 / 0
  EXPECT_EQ(At<float>(16), 0.0f);                // 0 / 960
  // Three frames, three maps: the whole buffer is written through one map per frame.
  EXPECT_EQ(m_device->GetUniformMapCount(), 3u);
}

// The first component is the position and the second the direction. The maximum step of 0 rules
// out a random part, so the path can be foretold.
TEST_F(FXStageUniformTest, PingPongTurnsAtItsBounds)
{
  ReShadeFXShader shader;
  ASSERT_TRUE(Load(shader, Effect("uniform float2 pp < string source = \"pingpong\"; float min = 0.0; float max = 1.0; "
                                  "float2 step = float2(0.5, 0); float smoothing = 0.0; > = float2(0, 1);")));
  const GPUDisplayRect rect{0, 0, 640, 480};
  // From (0, 1) the value climbs by 0.5 to 1.0, where the direction turns to -1 in the same frame.
  // It then falls to 0.0, turns back to 1 and climbs again.
  const float expected[][2] = {{0.5f, 1.0f}, {1.0f, -1.0f}, {0.5f, -1.0f}, {0.0f, 1.0f}, {0.5f, 1.0f}};
  for (const auto& e : expected)
  {
    // A full second passes per frame, so the value moves by the whole step of 0.5.
    s_fake_now += 1000 * MS;
    Apply(shader, nullptr, rect);
    EXPECT_EQ(At<float>(0), e[0]);
    EXPECT_EQ(At<float>(4), e[1]);
  }
}

TEST_F(FXStageUniformTest, OptionsFillTheirWholeSlot)
{
  // A matrix option's columns are padded to 16 bytes each: past its four components it is zero.
  ReShadeFXShader shader;
  Error error;
  ASSERT_TRUE(Load(shader, Effect("uniform float2x2 m = float2x2(1, 2, 3, 4);"), &error)) << error.GetDescription();
  ASSERT_EQ(shader.GetOptions().size(), 1u);
  const ShaderOption& m = shader.GetOptions()[0];
  // Keeps the test meaningful: were the slot no larger than the value, the loop over the padding
  // would check nothing.
  ASSERT_GT(m.buffer_size, sizeof(ShaderOption::ValueVector));

  // Fills the buffer with a pattern beforehand, so zeros found in the padding must have been
  // written by the frame and were not there already.
  std::memset(m_device->MapUniformBuffer(shader.GetUniformsSize()), 0xAB, shader.GetUniformsSize());
  Apply(shader, nullptr, GPUDisplayRect{0, 0, 640, 480});
  EXPECT_EQ(0, std::memcmp(m_device->GetLastUniforms().data() + m.buffer_offset, &m.value, sizeof(m.value)));
  for (u32 i = sizeof(m.value); i < m.buffer_size; i++)
    EXPECT_EQ(m_device->GetLastUniforms()[m.buffer_offset + i], 0u) << i;
}

// The effect holds a vector option, a scalar option and several kinds of source, so the frames
// counted below go through different ways of writing a value.
TEST_F(FXStageUniformTest, FramesAllocateNothing)
{
  ReShadeFXShader shader;
  ASSERT_TRUE(Load(shader, Effect(R"(
uniform float4 colour < string ui_category = "A"; > = float4(1, 2, 3, 4);
uniform int count = 3;
uniform float timer < string source = "timer"; >;
uniform float rnd < string source = "random"; >;
uniform float2 pp < string source = "pingpong"; float2 step = float2(0.5, 2); > = float2(0, 1);
uniform float2 mouse < string source = "mousepoint"; >;
uniform float2 ratio < string source = "buffer_to_viewport_ratio"; >;
)")));
  const GPUDisplayRect rect{0, 0, 640, 480};
  Apply(shader, nullptr, rect); // the stand-in device sizes its uniform space once
  // Recording a call stores text, which would itself allocate and be counted against the shader.
  m_device->GetOptions().record_calls = false;
  // The counter is global, so nothing but the frames may run between this reading and the
  // comparison.
  const u64 before = TestSupport::g_allocation_count.load();
  for (u32 i = 0; i < 8; i++)
  {
    s_fake_now += 16 * MS;
    Apply(shader, nullptr, rect);
  }
  EXPECT_EQ(TestSupport::g_allocation_count.load(), before);
}

// An effect without uniforms has a buffer size of 0, and a frame must then skip the map and not
// ask the device for zero bytes.
TEST_F(FXStageUniformTest, NoUniformsNoMap)
{
  ReShadeFXShader shader;
  ASSERT_TRUE(Load(shader, Effect("")));
  EXPECT_EQ(shader.GetUniformsSize(), 0u);
  Apply(shader, nullptr, GPUDisplayRect{0, 0, 640, 480});
  EXPECT_EQ(m_device->GetUniformMapCount(), 0u);
}

// The four names cover the lookup: one with both kinds of shader in the user's folder, one effect
// that is only packaged, and one whose effect is refused while its GLSL shader is good.
TEST_F(FXStageTest, ShaderLookupAndSettingsPagesUseTheStage)
{
  const std::string code = Effect("uniform float gain < string ui_label = \"Gain\"; > = 0.5;");
  m_folders.WriteUser("reshade/Shaders/both.fx", code);
  m_folders.WriteUser("both.glsl", "void main() { SetOutput(Sample()); }\n");
  m_folders.WriteResource("reshade/Shaders/packaged.fx", code);
  // A technique without passes is refused at load, which is what makes the lookup go on to
  // broken.glsl.
  m_folders.WriteUser("reshade/Shaders/broken.fx", "technique T { }\n");
  m_folders.WriteUser("broken.glsl", "void main() { SetOutput(Sample()); }\n");

  std::unique_ptr<PostProcessing::Shader> both = PostProcessing::TryLoadingShader("both", true, nullptr);
  // dynamic_cast on a null pointer gives null, so this check covers a failed load as well as a
  // shader of the wrong kind. The effect must win over both.glsl.
  ASSERT_NE(dynamic_cast<ReShadeFXShader*>(both.get()), nullptr);
  EXPECT_EQ(static_cast<ReShadeFXShader*>(both.get())->GetFilename(),
            Path::Combine(EmuFolders::Shaders, "reshade/Shaders/both.fx"));

  std::unique_ptr<PostProcessing::Shader> packaged = PostProcessing::TryLoadingShader("packaged", true, nullptr);
  ASSERT_NE(dynamic_cast<ReShadeFXShader*>(packaged.get()), nullptr);
  // A packaged effect is named relative to the resources folder, while one from the user's folder
  // keeps its full path.
  EXPECT_EQ(static_cast<ReShadeFXShader*>(packaged.get())->GetFilename(), "shaders/reshade/Shaders/packaged.fx");

  // An effect that does not load gives way to the GLSL shader of that name.
  Error error;
  std::unique_ptr<PostProcessing::Shader> broken = PostProcessing::TryLoadingShader("broken", true, &error);
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(dynamic_cast<ReShadeFXShader*>(broken.get()), nullptr);

  MemorySettingsInterface si;
  // The settings count stages from 1 and GetStageOptions from 0, so Stage1 is index 0.
  si.SetStringValue("PostProcessing/Stage1", "ShaderName", "packaged");
  // Stored under the uniform's name, gain, not under its label, Gain. The saved 0.75 must replace
  // the default of 0.5.
  si.SetStringValue("PostProcessing/Stage1", "gain", "0.75");
  const std::vector<ShaderOption> options = PostProcessing::Config::GetStageOptions(si, "PostProcessing", 0);
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].ui_name, "Gain");
  EXPECT_EQ(options[0].value.float_value[0], 0.75f);
}

// Textures, passes and drawing on the recording device: what is bound, requested and refused.
class FXStageDrawTest : public FXStageDeviceTest
{
protected:
  void SetUp() override { m_device = MakeDevice(RenderAPI::Vulkan); }
  // The order matters: the shader and the textures are device objects, and Shutdown lets go of the
  // shared ones, such as cached samplers. That has to happen while the device still exists, so the
  // base class, which destroys it, comes last.
  void TearDown() override
  {
    m_shader.reset();
    m_input.reset();
    m_target.reset();
    PostProcessing::Shutdown();
    FXStageDeviceTest::TearDown();
  }

  // The vertex shader, a COLOR sampler "BackBuffer" and `body`, loaded from the user's shaders folder.
  bool Load(std::string_view body, Error* error = nullptr)
  {
    // Each call overwrites the same file, so a test can load one effect after another under one
    // name.
    m_folders.WriteUser("reshade/Shaders/effect.fx", std::string(PostProcessingTests::FX_PRELUDE) + std::string(body));
    // A new object, so nothing from an effect loaded earlier in the test is left over.
    m_shader = std::make_unique<ReShadeFXShader>();
    return m_shader->LoadFromFile("effect", Path::Combine(EmuFolders::Shaders, "reshade/Shaders/effect.fx"), false,
                                  error);
  }
  // Compiles and sizes for 64 x 32; the log lines in `log`.
  bool Compile(std::vector<std::string>* log = nullptr, u32 width = 64, u32 height = 32)
  {
    // Lives only for the two calls below, so the log holds nothing from the load before.
    TestSupport::LogRecorder recorder;
    // The targets are sized only if the pipelines were made; after a failed compile ResizeOutput
    // is not reached.
    const bool ok = m_shader->CompilePipeline(GPUTexture::Format::RGBA8, width, height, nullptr) &&
                    m_shader->ResizeOutput(GPUTexture::Format::RGBA8, width, height);
    if (log)
      *log = recorder.Messages();
    return ok;
  }
  bool Apply(GPUTexture* depth, bool to_window = false)
  {
    // Made on the first call and kept, so that later frames create no textures of their own. The
    // tests that count allocations depend on this.
    if (!m_input)
    {
      m_input = g_gpu_device->CreateTexture(64, 32, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
      m_target =
        g_gpu_device->CreateTexture(64, 32, 1, 1, 1, GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8);
    }
    // A null target stands for the window itself.
    return m_shader->Apply(m_input.get(), depth, to_window ? nullptr : m_target.get(), GPUDisplayRect{0, 0, 64, 32},
                           64, 32, 64, 32, 64, 32);
  }


  TestSupport::NullGPUDevice* m_device = nullptr;
  std::unique_ptr<ReShadeFXShader> m_shader;
  std::unique_ptr<GPUTexture> m_input;
  std::unique_ptr<GPUTexture> m_target;
};

// A texture cannot be read while it is being drawn to, so the pass Feed must see null in the slot
// of A. The pass Show, which draws elsewhere, must get the real texture there.
TEST_F(FXStageDrawTest, APassReadingItsOwnTargetGetsNullThereAndEverySlotIsClearedAfter)
{
  ASSERT_TRUE(Load(R"(
texture ATex { Width = 64; Height = 32; Format = RGBA16F; };
sampler A { Texture = ATex; };
float4 Feed(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(A, uv) + tex2D(BackBuffer, uv); }
float4 Show(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(A, uv); }
technique T {
  pass Feed { VertexShader = VS; PixelShader = Feed; RenderTarget = ATex; }
  pass Show { VertexShader = VS; PixelShader = Show; }
}
)"));
  ASSERT_TRUE(Compile());
  const std::vector<ReShadeFXShader::Pass>& passes = m_shader->GetPasses();
  ASSERT_EQ(passes.size(), 2u);
  // Feed samples both A and BackBuffer. If one of them were left out, the comparison of the slots
  // below would prove less than it seems to.
  ASSERT_EQ(passes[0].samplers.size(), 2u);
  // ATex is the only texture the stage owns here, so it is entry 0; the back buffer is not in this
  // list.
  GPUTexture* a = m_shader->GetTextures()[0].texture.get();
  ASSERT_NE(a, nullptr);

  ASSERT_TRUE(Apply(nullptr));
  const std::vector<TestSupport::NullGPUDevice::SlotTextures>& draws = m_device->GetTexturesAtDraws();
  ASSERT_EQ(draws.size(), 2u);
  for (u32 d = 0; d < 2; d++)
  {
    for (u32 slot = 0; slot < 8; slot++)
    {
      // Null is the expected value for a slot no sampler uses and also for A in draw 0. In draw 0
      // only the BackBuffer slot holds the input; in draw 1 the one sampler is A and holds the
      // texture.
      GPUTexture* expected = nullptr;
      for (const ReShadeFXShader::Sampler& s : passes[d].samplers)
      {
        if (s.slot == slot && d == 1)
          expected = a;
        else if (s.slot == slot && s.texture_id == ReShadeFXShader::InputColorID)
          expected = m_input.get();
      }
      EXPECT_EQ(draws[d][slot], expected) << "draw " << d << " slot " << slot;
    }
  }
  // Anything still bound after the frame could clash with a later use of the same texture as a
  // target, so the slots must be empty.
  for (GPUTexture* bound : m_device->GetBoundTextures())
    EXPECT_EQ(bound, nullptr);

  // Later frames allocate nothing (the device records nothing either).
  m_device->GetOptions().record_calls = false;
  // One more frame before counting, so that whatever is set up once is already in place.
  ASSERT_TRUE(Apply(nullptr));
  const u64 before = TestSupport::g_allocation_count.load();
  for (u32 i = 0; i < 4; i++)
    ASSERT_TRUE(Apply(nullptr));
  EXPECT_EQ(TestSupport::g_allocation_count.load(), before);
}

TEST_F(FXStageDrawTest, SamplerStatesFollowTheFilterAndAddressTables)
{
  struct Case
  {
    const char* states;
    // Worked out for the first case: 2 for the filter bits, then 8, 32 and 128 for the three edge
    // modes, together 170, so the call is CreateSampler(0xAA). Anisotropic filtering sets none of
    // the filter bits, and a sampler without states is linear on all three with edge addressing.
    u64 key;
  };
  // Filter bits min, mag, mip; address fields U at bit 3, V at 5, W at 7 (0 repeat, 1 edge, 2 border, 3 mirror).
  const Case cases[] = {
    {"MinFilter = POINT; MagFilter = LINEAR; MipFilter = POINT;", 0b010 | (1 << 3) | (1 << 5) | (1 << 7)},
    {"MinFilter = LINEAR; MagFilter = POINT; MipFilter = LINEAR;", 0b101 | (1 << 3) | (1 << 5) | (1 << 7)},
    {"MinFilter = POINT; MagFilter = POINT; MipFilter = POINT; AddressU = WRAP; AddressV = MIRROR; AddressW = BORDER;",
     0b000 | (0 << 3) | (3 << 5) | (2 << 7)},
    {"MinFilter = ANISOTROPIC; MagFilter = ANISOTROPIC; MipFilter = ANISOTROPIC;", 0b000 | (1 << 3) | (1 << 5) | (1 << 7)},
    {"", 0b111 | (1 << 3) | (1 << 5) | (1 << 7)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.states);
    ASSERT_TRUE(Load(std::string("sampler S { Texture = BackBufferTex; ") + c.states + R"( };
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(S, uv); }
technique T { pass P { VertexShader = VS; PixelShader = PS; } }
)"));
    // Samplers are shared through a cache. Without emptying it, a state already met in an earlier
    // case would cause no CreateSampler call, and the test would find none.
    PostProcessing::Shutdown(); // the sampler cache
    // Discards what the earlier steps recorded, so the calls taken below come from this compile
    // alone.
    m_device->TakeCalls();
    ASSERT_TRUE(Compile());
    std::vector<std::string> samplers;
    for (const std::string& call : m_device->TakeCalls())
    {
      if (call.starts_with("CreateSampler("))
        samplers.push_back(call);
    }
    // Exactly one call is expected, so a second sampler made for the same pass would fail the test
    // too.
    EXPECT_EQ(samplers, std::vector<std::string>{fmt::format("CreateSampler(0x{:X})", c.key)});
  }
}

TEST_F(FXStageDrawTest, DepthTexturesUseTheDummyWithoutADepthBuffer)
{
  ASSERT_TRUE(Load(R"(
texture DepthTex : DEPTH;
sampler Depth { Texture = DepthTex; };
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(Depth, uv); }
technique T { pass P { VertexShader = VS; PixelShader = PS; } }
)"));
  // Whether depth is needed is known only once the passes have been built, so the answer changes
  // from false to true across the compile.
  EXPECT_FALSE(m_shader->UsesDepthBuffer());
  ASSERT_TRUE(Compile());
  EXPECT_TRUE(m_shader->UsesDepthBuffer());
  EXPECT_TRUE(m_shader->GetTextures().empty()); // semantic textures are not the stage's

  ASSERT_TRUE(Apply(nullptr));
  ASSERT_EQ(m_device->GetTexturesAtDraws().size(), 1u);
  // The slot must hold a real texture even when no depth buffer is passed, so the shared dummy
  // takes its place.
  EXPECT_EQ(m_device->GetTexturesAtDraws()[0][0], PostProcessing::GetDummyTexture());
  std::unique_ptr<GPUTexture> depth =
    g_gpu_device->CreateTexture(64, 32, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::R32F);
  ASSERT_TRUE(Apply(depth.get()));
  // The device keeps the record of both frames, so the second frame's draw is entry 1.
  EXPECT_EQ(m_device->GetTexturesAtDraws()[1][0], depth.get());
}

TEST_F(FXStageDrawTest, WindowTargetBeginsThePresentationAndStopsWhenItCannot)
{
  ASSERT_TRUE(Load(R"(
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv); }
technique T { pass A { VertexShader = VS; PixelShader = PS; } pass B { VertexShader = VS; PixelShader = PS; } }
)"));
  ASSERT_TRUE(Compile());
  // Drops the calls made by the compile, leaving only those of the frame to be counted.
  m_device->TakeCalls();
  // The surfaceless device cannot present: the first pass is drawn, the last one is not.
  EXPECT_FALSE(Apply(nullptr, true));
  const std::vector<std::string> calls = m_device->TakeCalls();
  // Pass A goes to a texture of the stage and is drawn. Pass B goes to the window, where the
  // presentation cannot begin, so Apply returns false before its draw. The 3 is the vertex count
  // of the full-screen triangle.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Draw(3,0)"), 1);
}

TEST_F(FXStageDrawTest, RenderTargetsFollowTheOutputSizeDownToOnePixel)
{
  ASSERT_TRUE(Load(R"(
texture ATex { Width = 64; Height = 32; Format = R8; };
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv); }
technique T { pass A { VertexShader = VS; PixelShader = PS; RenderTarget = ATex; } pass B { VertexShader = VS; PixelShader = PS; } }
)"));
  // The effect declares its target as 64 x 32, but the size that counts is that of the output,
  // here 40 x 20.
  ASSERT_TRUE(Compile(nullptr, 40, 20));
  ASSERT_EQ(m_shader->GetTextures().size(), 1u);
  EXPECT_EQ(m_shader->GetTextures()[0].texture->GetWidth(), 40u);
  EXPECT_EQ(m_shader->GetTextures()[0].texture->GetHeight(), 20u);
  // An output of 0 x 0 must still give textures of at least 1 x 1, since a texture without any
  // size cannot be created. The shader stays usable, so a later resize can bring it back.
  ASSERT_TRUE(m_shader->ResizeOutput(GPUTexture::Format::RGBA8, 0, 0));
  EXPECT_EQ(m_shader->GetTextures()[0].texture->GetWidth(), 1u);
  EXPECT_EQ(m_shader->GetTextures()[0].texture->GetHeight(), 1u);
  EXPECT_TRUE(m_shader->IsUsable());
}

// Checks the generated GLSL text itself: the uniform block has to be in set 0 and the samplers in
// set 1, matching the pipeline layout checked at the end.
TEST_F(FXStageDrawTest, VulkanShadersGetTheirDescriptorSets)
{
  ASSERT_TRUE(Load(R"(
uniform float gain = 0.5;
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv) * gain; }
technique T { pass P { VertexShader = VS; PixelShader = PS; } }
)"));
  ASSERT_TRUE(Compile());
  const auto& record = TestSupport::NullGPUDevice::GetPipelineRecord(*m_shader->GetPasses()[0].pipeline);
  const std::string& fs = *record.fragment_source;
  EXPECT_NE(fs.find("layout(std140, column_major, set = 0, binding = 0) uniform _Globals"), std::string::npos) << fs;
  EXPECT_NE(fs.find("layout(set = 1, binding = 0) uniform sampler2D"), std::string::npos) << fs;
  // A binding without a set would fall into set 0 by default, where the uniform block already is.
  EXPECT_EQ(fs.find("layout(binding"), std::string::npos) << fs;
  EXPECT_EQ(record.config.layout, GPUPipeline::Layout::MultiTextureAndUBO);
}

TEST_F(FXStageDrawTest, CompilationFailuresNameTheirCause)
{
  // The device from SetUp has no small uniform limit, so it is replaced by one limited to 1024
  // bytes. m_device has to be set again, because the old pointer goes with the old device.
  g_gpu_device->Destroy();
  m_device = MakeDevice(RenderAPI::Vulkan, false, 1024);
  struct Case
  {
    // The array of 65 float4 takes 65 * 16 = 1040 bytes, just over the limit. A texture that names
    // an image is loaded even if no pass samples it, so its absence is an error; one without a
    // source is an error only in the case where a pass samples it.
    const char* body;
    const char* message;
  };
  constexpr const char* PS =
    "float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv); }\n";
  const Case cases[] = {
    {"uniform float4 big[65];\nfloat4 Big(float4 pos : SV_Position) : SV_Target { return big[64]; }\n"
     "technique T { pass P { VertexShader = VS; PixelShader = Big; } }\n",
     "Uniform buffer of 1040 bytes in 'effect' exceeds the 1024 byte limit."},
    {"technique T { pass P { VertexShader = VS; PixelShader = PS; PrimitiveTopology = LINESTRIP; } }\n",
     "Failed to create passes for 'effect': Unsupported primitive topology in pass 'P'."},
    {"texture Img < string source = \"missing.png\"; > { Width = 4; Height = 2; };\nsampler S { Texture = Img; };\n"
     "technique T { pass P { VertexShader = VS; PixelShader = PS; } }\n",
     "Failed to create passes for 'effect': Failed to load image 'missing.png' (from '{user}/reshade/Textures/"
     "missing.png')"},
    {"texture Img { Width = 4; Height = 2; };\nsampler S { Texture = Img; };\n"
     "float4 PS2(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(S, uv); }\n"
     "technique T { pass P { VertexShader = VS; PixelShader = PS2; } }\n",
     "Failed to create passes for 'effect': Non-render target texture 'Img' is missing source."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.body);
    Error error;
    // These effects are well formed and must load. The failures belong to the compile step, where
    // sizes, images and pipelines are first dealt with, and so they are looked for in the log.
    ASSERT_TRUE(Load(std::string(PS) + c.body, &error)) << error.GetDescription();
    std::vector<std::string> log;
    EXPECT_FALSE(Compile(&log));
    EXPECT_FALSE(m_shader->IsUsable());
    std::string expected = c.message;
    // The user's folder is known only at run time, so the table holds a placeholder. The 6 is the
    // length of "{user}".
    if (const size_t at = expected.find("{user}"); at != std::string::npos)
      expected.replace(at, 6, EmuFolders::Shaders);
    // Searches for the text inside the lines, as the log may put something before or after it. On
    // failure the whole log is printed.
    EXPECT_NE(std::find_if(log.begin(), log.end(), [&](const std::string& line) { return line.find(expected) != std::string::npos; }),
              log.end())
      << fmt::format("{}", fmt::join(log, "\n"));
  }
}

// A header declares textures that other effects render into; an effect that samples none of them draws.
TEST_F(FXStageDrawTest, TexturesWithoutSourceThatNothingSamplesAreLeftOut)
{
  ASSERT_TRUE(Load(R"(
texture Shared { Width = 4; Height = 2; };
sampler SharedSampler { Texture = Shared; };
texture Target { Width = 4; Height = 2; };
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv); }
technique T { pass A { VertexShader = VS; PixelShader = PS; RenderTarget = Target; } pass B { VertexShader = VS; PixelShader = PS; } }
)"));
  ASSERT_TRUE(Compile());
  // Shared has a sampler, but no pass uses it, so it is left out and does not fail the compile.
  // Target has no source either, but it is kept because pass A draws into it.
  ASSERT_EQ(m_shader->GetTextures().size(), 1u);
  EXPECT_EQ(m_shader->GetTextures()[0].reshade_name, "Target");
}

} // namespace
