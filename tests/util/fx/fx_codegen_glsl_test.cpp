#include "util/fx/fx_codegen_glsl.h"
#include "util/fx/fx_parser.h"
#include "util/fx/fx_preprocessor.h"
#include "fx_kitchen_sink.h"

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

struct Effect
{
  FX::Parser parser;
  std::unique_ptr<GLSLGenerator> generator;
  std::string errors;
};

std::unique_ptr<Effect> Build(const std::string& source, GLSLGenerator::Options options = {})
{
  auto effect = std::make_unique<Effect>();
  FX::Preprocessor pp;
  pp.AddMacroDefinition("BUFFER_WIDTH", "1920");
  pp.AddMacroDefinition("BUFFER_HEIGHT", "1080");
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
    effect->generator.reset();
  }
  return effect;
}

// The stage's rewrite for Vulkan: uniforms in descriptor set 0, textures in set 1.
std::string PlaceInSets(std::string code)
{
  const std::string block = "layout(std140, column_major, binding = 0) uniform _Globals";
  for (size_t p = code.find(block); p != std::string::npos; p = code.find(block, p + 1))
    code.replace(p, block.size(), "layout(std140, column_major, set = 0, binding = 0) uniform _Globals");
  for (size_t p = code.find("layout(binding = "); p != std::string::npos; p = code.find("layout(binding = ", p + 1))
    code.insert(p + 7, "set = 1, ");
  return code;
}

// glslangValidator's verdict on one shader: empty when it compiles, else its messages.
std::string Validate(const std::string& code, EntryPointStage stage, bool vulkan)
{
  TestSupport::TempDir dir;
  const char* ext = stage == EntryPointStage::Vertex ? "vert" : stage == EntryPointStage::Pixel ? "frag" : "comp";
  const std::string input = dir.File(std::string("shader.") + ext);
  const std::string output = dir.File("log.txt");
  EXPECT_TRUE(FileSystem::WriteStringToFile(input.c_str(), vulkan ? PlaceInSets(code) : code, nullptr));
  std::vector<std::string> args{GLSLANG_VALIDATOR};
  if (vulkan)
    args.insert(args.end(), {"-V", "--target-env", "vulkan1.1", "-o", dir.File("shader.spv")});
  args.push_back(input);
  const int rc = TestSupport::WaitForExit(TestSupport::SpawnWithOutput(args, output), 60);
  return rc == 0 ? std::string() : FileSystem::ReadFileToString(output.c_str(), nullptr).value_or("?") + "\n" + code;
}

constexpr const char* FULLSCREEN_VS = R"(
void VS(in uint id : SV_VertexID, out float4 pos : SV_Position, out float2 uv : TEXCOORD) {
  uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
  pos = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}
)";


TEST(FXGLSLGenerator, KitchenSinkValidatesInBothDialectsAndFlips)
{
  struct Shader
  {
    u32 pass;
    EntryPointStage stage;
  };
  static constexpr Shader shaders[] = {
    {0, EntryPointStage::Vertex}, {0, EntryPointStage::Pixel}, {1, EntryPointStage::Compute}};
  for (const bool vulkan : {true, false})
  {
    for (const bool flip : {true, false})
    {
      const GLSLGenerator::Options options{.vulkan_semantics = vulkan, .flip_vertex_y = flip, .debug_info = flip};
      const auto effect = Build(FX::Test::KITCHEN_SINK, options);
      ASSERT_TRUE(effect->generator) << effect->errors;
      for (const Shader& s : shaders)
      {
        Error error;
        const std::string code = effect->generator->GetEntryPointCode(s.pass, s.stage, &error);
        ASSERT_FALSE(code.empty()) << error.GetDescription();
        EXPECT_EQ(code.rfind(vulkan ? "#version 450\n" : "#version 430\n", 0), 0u);
        EXPECT_EQ(Validate(code, s.stage, vulkan), "") << "vulkan " << vulkan << " flip " << flip;
        if (s.stage == EntryPointStage::Vertex)
        {
          EXPECT_EQ(code.find("gl_Position.y = -gl_Position.y;") != std::string::npos, flip);
        }
      }
    }
  }
}

} // namespace
