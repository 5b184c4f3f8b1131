/*
 * Tests the path from generated Vulkan GLSL to SPIR-V through shaderc, and from there to GLSL,
 * GLSL ES or HLSL through SPIRV-Cross. Compile and Translate run the two halves, and command-line
 * tools judge the output, so the real libraries and tools must be installed. Other tests load a
 * fake shaderc module to see which options reach it, or name libraries that are absent to check
 * the error texts and the retry. The library names are state shared by the whole process, which is
 * why the fixture resets them after each test.
 */
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "glslang_validator.h"

#include "util/shadergen.h"

#include "core/gpu/gpu_shadergen_display.h"

#include "core/emu_folders.h"

#include "common/error.h"
#include "common/file_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// The names the fixture puts back after each test; a test that swaps only one library passes the
// other list unchanged.
const std::vector<std::string> SHADERC_NAMES = {"libshaderc.so.1", "libshaderc.so"};
const std::vector<std::string> SPIRV_CROSS_NAMES = {"libspirv-cross-c-shared.so.0", "libspirv-cross-c-shared.so"};

class ShaderTranslationTest : public ::testing::Test
{
protected:
  // Runs even when an ASSERT has ended the test early, so a fake or absent library name cannot
  // leak into the next test.
  void TearDown() override { GPUDevice::SetTranslationLibraryNames(SHADERC_NAMES, SPIRV_CROSS_NAMES); }

  DynamicHeapArray<u8> Compile(GPUShaderStage stage, const std::string& source, Error* error = nullptr)
  {
    DynamicHeapArray<u8> spv;
    Error local_error;
    // The caller's Error is optional, but the failure message below needs one to print, so a local
    // object fills in.
    Error* const err = error ? error : &local_error;
    // ASSERT needs a function returning void, so a failure is only recorded here and the caller
    // still gets spv, perhaps empty. Translate works the same way.
    EXPECT_TRUE(
      m_dev.CompileGLSLShaderToVulkanSpv(stage, GPUShaderLanguage::GLSLVK, source, "main", true, false, &spv, err))
      << err->GetDescription();
    return spv;
  }

  // The version is written the way the target language counts it: 330 for GLSL 3.30, 310 for GLSL
  // ES 3.10, 50 for HLSL shader model 5.0.
  std::string Translate(const DynamicHeapArray<u8>& spv, GPUShaderLanguage language, u32 version)
  {
    std::string text;
    Error error;
    EXPECT_TRUE(GPUDevice::TranslateVulkanSpvToLanguage(spv.cspan(), language, version, &text, &error))
      << error.GetDescription();
    return text;
  }

  // spirv-val's verdict on a Vulkan binary: empty when accepted.
  std::string ValidateSpv(const DynamicHeapArray<u8>& spv)
  {
    // Disassemble uses the same file name, so each call overwrites the binary of the one before.
    const std::string path = m_dir.File("shader.spv");
    EXPECT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), spv.data(), spv.size(), nullptr));
    // The tool is silent on success, and 2>&1 brings its complaints into the returned text, so
    // comparing with an empty string is the whole check.
    return GPUDeviceTests::RunCommand("spirv-val --target-env vulkan1.0 '" + path + "' 2>&1");
  }

  // The SPIR-V disassembly of a binary.
  std::string Disassemble(const DynamicHeapArray<u8>& spv)
  {
    const std::string path = m_dir.File("shader.spv");
    EXPECT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), spv.data(), spv.size(), nullptr));
    return GPUDeviceTests::RunCommand("spirv-dis '" + path + "' 2>&1", true);
  }

  // glslangValidator's verdict on a translated shader: empty when accepted.
  std::string Validate(GPUShaderStage stage, const std::string& text, bool hlsl)
  {
    // GLSL ES text is passed as GLSL too; only HLSL is told apart.
    return GPUDeviceTests::ValidateShader(m_dir.Path(), hlsl ? GPUShaderLanguage::HLSL : GPUShaderLanguage::GLSL,
                                          stage, text);
  }

  TestSupport::TempDir m_dir;
  // Never created as a device in these tests: compiling and transpiling work without that. Tests
  // that depend on the debug setting create a device of their own.
  TestSupport::NullGPUDevice m_dev;
};

TEST_F(ShaderTranslationTest, EveryGeneratedVulkanShaderCompilesToValidSpirv)
{
  const GPUDisplayShaderGen gen(RenderAPI::Vulkan, GPUShaderLanguage::GLSLVK, true, false);
  // A generator method is covered only if it has a row here, paired with the stage its source is
  // written for.
  const std::pair<GPUShaderStage, std::string> shaders[] = {
    {GPUShaderStage::Vertex, gen.GenerateScreenQuadVertexShader()},
    {GPUShaderStage::Fragment, gen.GenerateCopyFragmentShader()},
    {GPUShaderStage::Vertex, gen.GenerateImGuiVertexShader()},
    {GPUShaderStage::Fragment, gen.GenerateImGuiFragmentShader()},
    {GPUShaderStage::Vertex, gen.GenerateDisplayVertexShader()},
    {GPUShaderStage::Vertex, gen.GenerateDisplayVertexShaderAlt()},
    {GPUShaderStage::Fragment, gen.GenerateDisplayFragmentShader(false)},
    {GPUShaderStage::Fragment, gen.GenerateDisplayFragmentShader(true)},
    {GPUShaderStage::Fragment, gen.GenerateDisplaySharpBilinearFragmentShader()},
    {GPUShaderStage::Fragment, gen.GenerateDisplaySGSRFragmentShader()},
    {GPUShaderStage::Fragment, gen.GenerateDisplayNISFragmentShader()},
    {GPUShaderStage::Fragment, gen.GenerateFSR1EASUFragmentShader()},
    {GPUShaderStage::Fragment, gen.GenerateFSR1RCASFragmentShader()},
    {GPUShaderStage::Fragment, gen.GenerateDeinterlaceExtractFragmentShader()},
    {GPUShaderStage::Fragment, gen.GenerateDeinterlaceWeaveFragmentShader()},
    {GPUShaderStage::Fragment, gen.GenerateDeinterlaceBlendFragmentShader()},
    {GPUShaderStage::Fragment, gen.GenerateDeinterlaceAdaptiveFragmentShader()},
    {GPUShaderStage::Fragment, gen.GenerateChromaSmoothingFragmentShader()},
    {GPUShaderStage::Fragment, gen.GenerateGainFragmentShader()},
  };
  for (size_t i = 0; i < std::size(shaders); i++)
  {
    // The rows have no names, so a failure is traced by its position in the table, counted from 0.
    SCOPED_TRACE(i);
    const auto& [stage, source] = shaders[i];
    // Optimised as the Vulkan device compiles them, and unoptimised as the debug device does.
    for (const bool optimize : {true, false})
    {
      DynamicHeapArray<u8> spv;
      Error error;
      // A compile failure ends the test, because there would be no binary to validate; a
      // validation failure lets the remaining shaders run.
      ASSERT_TRUE(
        m_dev.CompileGLSLShaderToVulkanSpv(stage, GPUShaderLanguage::GLSLVK, source, "main", optimize, false, &spv,
                                           &error))
        << error.GetDescription() << "\n" << source;
      EXPECT_EQ(ValidateSpv(spv), "") << source;
    }
  }
}

TEST_F(ShaderTranslationTest, OnlyADebugDeviceAsksForDebugInformation)
{
  // One source and the same flags serve both passes, so a difference in the output can only come
  // from the device's debug setting.
  const std::string source = ShaderGen(RenderAPI::Vulkan, GPUShaderLanguage::GLSLVK, false, false)
                               .GenerateCopyFragmentShader();
  TestSupport::SetRenderWindow(WindowInfo{});
  for (const bool debug_device : {false, true})
  {
    SCOPED_TRACE(debug_device);
    TestSupport::NullGPUDevice dev;
    ASSERT_TRUE(dev.CreateForTest("", debug_device));
    DynamicHeapArray<u8> spv;
    Error error;
    ASSERT_TRUE(dev.CompileGLSLShaderToVulkanSpv(GPUShaderStage::Fragment, GPUShaderLanguage::GLSLVK, source, "main",
                                                 false, true, &spv, &error))
      << error.GetDescription();
    const std::string text = Disassemble(spv);
    // Debug information carries the input's name and line numbers.
    EXPECT_EQ(text.find("OpString \"source\"") != std::string::npos, debug_device) << text;
    EXPECT_EQ(text.find("OpLine ") != std::string::npos, debug_device) << text;
    dev.Destroy();
  }
}

TEST_F(ShaderTranslationTest, GeneratedShadersSurviveTheRoundTrip)
{
  // Written for Vulkan with a uniform block (not push constants), as the OpenGL and Direct3D back ends see them.
  const ShaderGen gen(RenderAPI::D3D11, GPUShaderLanguage::GLSLVK, false, false);
  const std::pair<GPUShaderStage, std::string> shaders[] = {
    {GPUShaderStage::Vertex, gen.GenerateScreenQuadVertexShader()},
    {GPUShaderStage::Fragment, gen.GenerateCopyFragmentShader()},
    {GPUShaderStage::Vertex, gen.GenerateImGuiVertexShader()},
    {GPUShaderStage::Fragment, gen.GenerateImGuiFragmentShader()},
  };
  struct Target
  {
    GPUShaderLanguage language;
    u32 version;
  };
  // Four shaders times six targets give 24 translations, each checked by the validator.
  static constexpr Target targets[] = {{GPUShaderLanguage::GLSL, 330},   {GPUShaderLanguage::GLSL, 430},
                                       {GPUShaderLanguage::GLSLES, 300}, {GPUShaderLanguage::GLSLES, 310},
                                       {GPUShaderLanguage::GLSLES, 320}, {GPUShaderLanguage::HLSL, 50}};
  for (const auto& [stage, source] : shaders)
  {
    // Compiled once per shader, since every target is translated from the same binary.
    const DynamicHeapArray<u8> spv = Compile(stage, source);
    // A SPIR-V header is five 32-bit words, or 20 bytes, so a longer binary holds instructions as
    // well. Compile does not stop the test on failure; this line does.
    ASSERT_GT(spv.size(), 20u);
    for (const Target& t : targets)
    {
      SCOPED_TRACE(fmt::format("{} {}", GetShaderLanguageName(t.language), t.version));
      const std::string text = Translate(spv, t.language, t.version);
      EXPECT_EQ(Validate(stage, text, t.language == GPUShaderLanguage::HLSL), "");
    }
  }
}

TEST_F(ShaderTranslationTest, BindingQualifiersFollowThe420PackRule)
{
  const ShaderGen gen(RenderAPI::D3D11, GPUShaderLanguage::GLSLVK, false, false);
  const DynamicHeapArray<u8> spv = Compile(GPUShaderStage::Fragment, gen.GenerateCopyFragmentShader());
  struct Case
  {
    GPUShaderLanguage language;
    u32 version;
    bool bindings;
  };
  // The pairs sit on both sides of the limit: layout(binding) became core in GLSL ES 3.10 and GLSL
  // 4.20. In 300 and 410 output the qualifier must be left out, or a compiler for that version
  // could reject the shader.
  static constexpr Case cases[] = {{GPUShaderLanguage::GLSLES, 300, false},
                                   {GPUShaderLanguage::GLSLES, 310, true},
                                   {GPUShaderLanguage::GLSL, 410, false},
                                   {GPUShaderLanguage::GLSL, 420, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.version);
    const std::string text = Translate(spv, c.language, c.version);
    EXPECT_EQ(text.find("binding = ") != std::string::npos, c.bindings) << text;
  }
}

TEST_F(ShaderTranslationTest, HLSLRegistersOnlyForWhatTheShaderUses)
{
  const ShaderGen gen(RenderAPI::D3D11, GPUShaderLanguage::GLSLVK, false, false);
  const std::string plain =
    Translate(Compile(GPUShaderStage::Vertex, gen.GenerateScreenQuadVertexShader()), GPUShaderLanguage::HLSL, 50);
  // The screen quad shader binds no resources, so not even an empty register declaration may
  // appear.
  EXPECT_EQ(plain.find("register("), std::string::npos) << plain;

  const std::string copy =
    Translate(Compile(GPUShaderStage::Fragment, gen.GenerateCopyFragmentShader()), GPUShaderLanguage::HLSL, 50);
  // In HLSL b registers hold constant buffers, t registers textures and s registers samplers. A
  // combined GLSL sampler has to be split, so it takes a t and an s register with the same number.
  EXPECT_NE(copy.find("register(b0)"), std::string::npos) << copy;
  EXPECT_NE(copy.find("register(t0)"), std::string::npos) << copy;
  EXPECT_NE(copy.find("register(s0)"), std::string::npos) << copy;
}

TEST_F(ShaderTranslationTest, OnlyVulkanGLSLIsTranspiled)
{
  // The language is refused whatever the source says: this one-line shader never gets as far as
  // being compiled.
  for (const GPUShaderLanguage language : {GPUShaderLanguage::GLSL, GPUShaderLanguage::HLSL, GPUShaderLanguage::SPV})
  {
    Error error;
    EXPECT_EQ(m_dev.TranspileAndCreateShaderFromSource(GPUShaderStage::Fragment, language, "void main() {}", "main",
                                                       GPUShaderLanguage::GLSLES, 300, nullptr, &error),
              nullptr);
    EXPECT_EQ(error.GetDescription(),
              std::string("Unsupported source language for transpile: ") + GetShaderLanguageName(language));
  }

  Error error;
  DynamicHeapArray<u8> spv;
  // The input is a good binary, so the error can only concern the target. The temporary that
  // Compile returns lives until the full expression ends, which keeps the span into it valid
  // during the call. No text is expected, so the output pointer is null.
  EXPECT_FALSE(GPUDevice::TranslateVulkanSpvToLanguage(
    Compile(GPUShaderStage::Vertex,
               ShaderGen(RenderAPI::Vulkan, GPUShaderLanguage::GLSLVK, false, false).GenerateScreenQuadVertexShader())
      .cspan(),
    GPUShaderLanguage::SPV, 0, nullptr, &error));
  EXPECT_EQ(error.GetDescription(), "Unsupported target language SPV.");
}

TEST_F(ShaderTranslationTest, TranspiledShaderReachesTheBackEnd)
{
  const ShaderGen gen(RenderAPI::D3D11, GPUShaderLanguage::GLSLVK, false, false);
  Error error;
  EXPECT_NE(m_dev.TranspileAndCreateShaderFromSource(GPUShaderStage::Fragment, GPUShaderLanguage::GLSLVK,
                                                     gen.GenerateImGuiFragmentShader(), "main",
                                                     GPUShaderLanguage::GLSL, 430, nullptr, &error),
            nullptr)
    << error.GetDescription();
  // The back end is handed GLSL, the target language, and not the GLSLVK that went in. Comparing
  // the whole list also shows that nothing else was called.
  EXPECT_EQ(m_dev.TakeCalls(), (std::vector<std::string>{"CreateShaderFromSource(Fragment, GLSL, main)"}));
}

TEST_F(ShaderTranslationTest, CompilesThroughTheShadercModule)
{
  // The fake module returns a line of text in place of SPIR-V, listing the options it was called
  // with.
  GPUDevice::SetTranslationLibraryNames({FAKE_SHADERC_PATH}, SPIRV_CROSS_NAMES);
  struct Case
  {
    GPUShaderStage stage;
    const char* entry;
    bool optimize;
    bool debug_device;
    const char* expected;
  };
  // The kind numbers are shaderc's own: vertex 0, fragment 1, compute 2, geometry 3. opt is 2 with
  // optimize set and 0 without, and debug follows debug_device, although the flag after optimize
  // is true in every case.
  static constexpr Case cases[] = {
    {GPUShaderStage::Fragment, "main", true, false, "kind=1 entry=main opt=2 debug=0 env=0"},
    {GPUShaderStage::Vertex, "vs", false, false, "kind=0 entry=vs opt=0 debug=0 env=0"},
    {GPUShaderStage::Geometry, "main", true, false, "kind=3 entry=main opt=2 debug=0 env=0"},
    {GPUShaderStage::Compute, "main", true, true, "kind=2 entry=main opt=2 debug=1 env=0"},
  };
  TestSupport::SetRenderWindow(WindowInfo{});
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.expected);
    TestSupport::NullGPUDevice dev;
    ASSERT_TRUE(dev.CreateForTest("", c.debug_device));
    DynamicHeapArray<u8> spv;
    Error error;
    ASSERT_TRUE(dev.CompileGLSLShaderToVulkanSpv(c.stage, GPUShaderLanguage::GLSLVK, "void main() {}", c.entry,
                                                 c.optimize, true, &spv, &error))
      << error.GetDescription();
    // The bytes are read as text with an explicit length, so no terminating zero is needed.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(spv.data()), spv.size()), c.expected);
    dev.Destroy();
  }

  TestSupport::LogRecorder log;
  DynamicHeapArray<u8> spv;
  // The source "warn" makes the fake module succeed with a warning. The caller passes no Error
  // here, so the log is where the warning must show up.
  EXPECT_TRUE(m_dev.CompileGLSLShaderToVulkanSpv(GPUShaderStage::Vertex, GPUShaderLanguage::GLSLVK, "warn", "main",
                                                 true, false, &spv, nullptr));
  EXPECT_TRUE(log.Contains("Shader compiled with warnings:\nsource:1: warning: something odd"));
}

TEST_F(ShaderTranslationTest, CompileErrorsAreReportedAndDumped)
{
  GPUDevice::SetTranslationLibraryNames({FAKE_SHADERC_PATH}, SPIRV_CROSS_NAMES);
  // EmuFolders::Dumps is global. It is put back right after the call, before the results are
  // checked, and the check in between is an EXPECT, so the restoring line is always reached.
  const std::string saved = EmuFolders::Dumps;
  EmuFolders::Dumps = m_dir.Path();
  TestSupport::LogRecorder log;
  DynamicHeapArray<u8> spv;
  Error error;
  const std::string source = "#version 450 core\nvoid main() { error = 1; }\n";
  EXPECT_FALSE(m_dev.CompileGLSLShaderToVulkanSpv(GPUShaderStage::Fragment, GPUShaderLanguage::GLSLVK, source, "main",
                                                  false, false, &spv, &error));
  EmuFolders::Dumps = saved;
  const std::string expected =
    "Failed to compile shader to SPIR-V: compilation_error\nsource:1: error: 'error' : undeclared identifier";
  EXPECT_EQ(error.GetDescription(), expected);
  EXPECT_TRUE(log.Contains(expected));
  // The dump holds the full source followed by the compiler's messages; the "Failed to compile"
  // prefix and the status appear only in the error and the log.
  EXPECT_EQ(FileSystem::ReadFileToString(m_dir.File("bad_shader_1.txt").c_str(), nullptr),
            source + "\n\n**** ERRORS ****\nsource:1: error: 'error' : undeclared identifier");
}

TEST_F(ShaderTranslationTest, WithoutTheSupportModuleDebiansShadercFailsUntilTheModuleAppears)
{
  // A process that has never loaded shaderc: once loaded, glslang's unique symbols keep it resident.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in the child process. It returns a bool, so it can use only EXPECT; HasFailure gathers
  // the results at the end.
  const auto check = [this]() {
    const std::string source =
      ShaderGen(RenderAPI::Vulkan, GPUShaderLanguage::GLSLVK, false, false).GenerateScreenQuadVertexShader();
    // Nothing exists at this path yet, so the first compile has to do without the support module.
    // The copy made further down puts the module there.
    const std::string module = m_dir.File(GPUDevice::SHADERC_SUPPORT_MODULE_NAME);
    GPUDevice::SetTranslationLibraryNames(SHADERC_NAMES, SPIRV_CROSS_NAMES, {module});

    DynamicHeapArray<u8> spv;
    Error error;
    EXPECT_FALSE(m_dev.CompileGLSLShaderToVulkanSpv(GPUShaderStage::Vertex, GPUShaderLanguage::GLSLVK, source,
                                                    "main", true, false, &spv, &error));
    // Debian 12's libshaderc alone: glslang and the SPIR-V Tools timer are missing.
    EXPECT_TRUE(error.GetDescription().starts_with("Failed to load shaderc: Loading libshaderc.so.1 failed: "))
      << error.GetDescription();
    EXPECT_NE(error.GetDescription().find("undefined symbol"), std::string::npos) << error.GetDescription();

    const std::vector<std::string> defaults = GPUDevice::GetDefaultShadercSupportNames();
    EXPECT_EQ(defaults.size(), 1u);
    EXPECT_TRUE(FileSystem::CopyFilePath(defaults[0].c_str(), module.c_str(), true));
    // Same process, same names: only the file is new. Success shows that the earlier failure to
    // load was not remembered.
    EXPECT_TRUE(m_dev.CompileGLSLShaderToVulkanSpv(GPUShaderStage::Vertex, GPUShaderLanguage::GLSLVK, source, "main",
                                                   true, false, &spv, &error))
      << error.GetDescription();
    EXPECT_EQ(ValidateSpv(spv), "");
    return !::testing::Test::HasFailure();
  };
  // The threadsafe style starts the test binary anew for the child instead of only forking, so no
  // library loaded by an earlier test is carried over. The exit code is all the parent sees: 0
  // when every check passed.
  EXPECT_EXIT(std::_Exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(ShaderTranslationTest, MissingLibrariesFailAndAreRetried)
{
  const std::string source =
    ShaderGen(RenderAPI::Vulkan, GPUShaderLanguage::GLSLVK, false, false).GenerateScreenQuadVertexShader();

  GPUDevice::SetTranslationLibraryNames({"libvorlax-no-such-shaderc.so"}, {"libvorlax-no-such-spirv-cross.so"});
  DynamicHeapArray<u8> spv;
  Error error;
  EXPECT_FALSE(m_dev.CompileGLSLShaderToVulkanSpv(GPUShaderStage::Vertex, GPUShaderLanguage::GLSLVK, source, "main",
                                                  true, false, &spv, &error));
  EXPECT_TRUE(error.GetDescription().starts_with("Failed to load shaderc: ")) << error.GetDescription();

  // A module without the entry points is refused too, and unloaded again.
  GPUDevice::SetTranslationLibraryNames({"libz.so.1"}, SPIRV_CROSS_NAMES);
  EXPECT_FALSE(m_dev.CompileGLSLShaderToVulkanSpv(GPUShaderStage::Vertex, GPUShaderLanguage::GLSLVK, source, "main",
                                                  true, false, &spv, &error));
  // zlib loads without trouble, so the refusal comes from looking up the first function. The exact
  // match also shows that the text from the previous failure was replaced.
  EXPECT_EQ(error.GetDescription(), "Failed to find function shaderc_compiler_initialize");

  // A module that appears later is found by the next call.
  const std::string late_module = m_dir.File("libshaderc-late.so");
  // The same path is used before and after the copy, so the file appearing is the only change
  // between the two calls.
  GPUDevice::SetTranslationLibraryNames({late_module}, SPIRV_CROSS_NAMES);
  EXPECT_FALSE(m_dev.CompileGLSLShaderToVulkanSpv(GPUShaderStage::Vertex, GPUShaderLanguage::GLSLVK, source, "main",
                                                  true, false, &spv, &error));
  EXPECT_TRUE(error.GetDescription().starts_with("Failed to load shaderc: ")) << error.GetDescription();
  ASSERT_TRUE(FileSystem::CopyFilePath(FAKE_SHADERC_PATH, late_module.c_str(), true));
  EXPECT_TRUE(m_dev.CompileGLSLShaderToVulkanSpv(GPUShaderStage::Vertex, GPUShaderLanguage::GLSLVK, source, "main",
                                                 true, false, &spv, &error))
    << error.GetDescription();

  // shaderc is real again, because a good binary is needed to reach the second half; only
  // SPIRV-Cross is absent.
  GPUDevice::SetTranslationLibraryNames(SHADERC_NAMES, {"libvorlax-no-such-spirv-cross.so"});
  const DynamicHeapArray<u8> good = Compile(GPUShaderStage::Vertex, source);
  std::string text;
  EXPECT_FALSE(GPUDevice::TranslateVulkanSpvToLanguage(good.cspan(), GPUShaderLanguage::GLSL, 430, &text, &error));
  EXPECT_TRUE(error.GetDescription().starts_with("Failed to load spirv-cross: ")) << error.GetDescription();

  // The next call tries again and finds the library.
  GPUDevice::SetTranslationLibraryNames(SHADERC_NAMES, SPIRV_CROSS_NAMES);
  // Reuses the binary from the failed attempt, so the restored library name alone makes the
  // difference.
  EXPECT_FALSE(Translate(good, GPUShaderLanguage::GLSL, 430).empty());
}

} // namespace
