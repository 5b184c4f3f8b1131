/*
 * Times the stages of the effect compiler one by one on a large generated effect: lexing,
 * preprocessing, parsing, GLSL generation and the compile to SPIR-V. The effect and its parsed
 * form are function-local statics, built on first use and then shared, and a stage's input is
 * prepared before its timed loop. The lexer benchmark reads the raw include files, while parsing
 * starts from the preprocessed text and the last two stages from the parsed tree. Since the stages
 * work on the same effect, their times can be compared directly.
 */
#include "support/null_gpu_device.h"

#include "util/fx/fx_codegen_glsl.h"
#include "util/fx/fx_lexer.h"
#include "util/fx/fx_parser.h"
#include "util/fx/fx_preprocessor.h"

#include "common/error.h"

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// An effect of 20,000 lines in 20 include files, each defining 10 of the 200 macros it and later files use,
// in the shape of real effects: uniforms, helper functions and pixel shaders full of macro calls; a technique
// draws the first pixel shader of every file in a pass of its own.
struct GeneratedEffect
{
  std::map<std::string, std::string> files;
  std::string main;

  // The texture and sampler go into the main text first, since the functions in the includes
  // sample BackBuffer; the vertex shader and the technique follow the includes.
  GeneratedEffect()
  {
    main = "texture BackBufferTex : COLOR;\nsampler BackBuffer { Texture = BackBufferTex; };\n";
    for (int f = 0; f < 20; f++)
    {
      std::string text = "#pragma once\n";
      for (int m = 0; m < 10; m++)
      {
        // Even ids define a SCALE macro and odd ids a MIX macro that expands the SCALE just before
        // it. File 3 holds ids 30 to 39, where MIX_31 uses SCALE_30, so a MIX call needs nested
        // expansion.
        const int id = f * 10 + m;
        if (m % 2 == 0)
          text += "#define SCALE_" + std::to_string(id) + " (BUFFER_RCP_WIDTH * " + std::to_string(id + 1) + ".0)\n";
        else
          text += "#define MIX_" + std::to_string(id) + "(a, b) lerp((a), (b), SCALE_" + std::to_string(id - 1) +
                  ")\n";
      }
      int line = 11;
      for (int fn = 0; line < 1000; fn++)
      {
        // Adding 1 plus an even number keeps the id odd, so it names a MIX macro, and id - 1 its
        // SCALE. For f = 2, fn = 3 the id is 27: MIX_27 and SCALE_26.
        const int id = f * 10 + 1 + (fn % 5) * 2;
        text += "float4 PS_" + std::to_string(f) + "_" + std::to_string(fn) +
                "(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target\n{\n";
        text += "  float4 color = tex2D(BackBuffer, uv); // sample\n";
        text += "  color.rgb = MIX_" + std::to_string(id) + "(color.rgb, float3(0.5, 0.25, 0.125));\n";
        // PreprocessEffect defines BUFFER_WIDTH as 1920, so this branch is kept and the #else part
        // is skipped, which gives the preprocessor conditionals to evaluate in each function.
        text += "#if BUFFER_WIDTH > 1280\n  color.a = SCALE_" + std::to_string(id - 1) + " * 2.0;\n#else\n";
        text += "  color.a = 1.0;\n#endif\n  return color;\n}\n";
        line += 10;
      }
      // Stored under "lib/" but included by bare name, so the files are found only through the
      // include path that PreprocessEffect adds.
      files["lib/part" + std::to_string(f) + ".fxh"] = std::move(text);
      main += "#include \"part" + std::to_string(f) + ".fxh\"\n";
    }
    // One triangle covers the screen: ids 0, 1 and 2 give the positions (-1, 1), (-1, -3) and (3,
    // 1), with uv running from 0 to 1 across the visible part.
    main += "void VS(in uint id : SV_VertexID, out float4 pos : SV_Position, out float2 uv : TEXCOORD)\n{\n"
            "  uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);\n"
            "  pos = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);\n}\ntechnique Large\n{\n";
    for (int f = 0; f < 20; f++)
      main += "  pass { VertexShader = VS; PixelShader = PS_" + std::to_string(f) + "_0; }\n";
    main += "}\n";
  }
};

const GeneratedEffect& Effect()
{
  static const GeneratedEffect effect;
  return effect;
}

// Runs the preprocessor over the effect, its files served from memory.
bool PreprocessEffect(FX::Preprocessor& pp)
{
  const GeneratedEffect& effect = Effect();
  pp.SetFileExistsHook([&](const std::string& path) { return effect.files.contains(path); });
  // at() throws for an unknown path, so this hook may be asked only for paths that the exists hook
  // accepted. Both refer to the static effect, which outlives the preprocessor.
  pp.SetReadFileHook([&](const std::string& path) { return std::optional<std::string>(effect.files.at(path)); });
  pp.AddIncludePath("lib");
  pp.AddMacroDefinition("BUFFER_WIDTH", "1920");
  // This is 1 / 1920, and has to change together with BUFFER_WIDTH above.
  pp.AddMacroDefinition("BUFFER_RCP_WIDTH", "0.00052083336");
  return pp.AppendString(effect.main, "main.fx");
}

void BM_LexEffect(benchmark::State& state)
{
  const GeneratedEffect& effect = Effect();
  size_t tokens = 0;
  for (auto _ : state)
  {
    // Reset each time, so the counter reports the tokens of one pass over the files and not a
    // total over the iterations.
    tokens = 0;
    for (const auto& [name, text] : effect.files)
    {
      FX::Lexer lexer(text, &name, true);
      for (FX::Token token = lexer.Next(); token.kind != FX::TokenKind::EndOfFile; token = lexer.Next())
        tokens++;
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_LexEffect)->Unit(benchmark::kMillisecond);

void BM_PreprocessEffect(benchmark::State& state)
{
  // Generates the text before the clock starts; the call inside PreprocessEffect then just returns
  // it.
  Effect();
  for (auto _ : state)
  {
    // A new preprocessor each time, so that no macros, errors or output carry over from the last
    // iteration.
    FX::Preprocessor pp;
    if (!PreprocessEffect(pp))
      state.SkipWithError(pp.Errors().c_str());
    benchmark::DoNotOptimize(pp.Output().data());
  }
}
BENCHMARK(BM_PreprocessEffect)->Unit(benchmark::kMillisecond);

// Parse and check of the preprocessed effect; the goal is at most three times BM_PreprocessEffect.
void BM_ParseEffect(benchmark::State& state)
{
  FX::Preprocessor pp;
  if (!PreprocessEffect(pp))
    state.SkipWithError(pp.Errors().c_str());
  for (auto _ : state)
  {
    FX::Parser parser;
    if (!parser.Parse(pp.Output()))
    {
      state.SkipWithError(parser.Errors().c_str());
      break;
    }
    benchmark::DoNotOptimize(parser.GetTree().functions.data());
  }
}
BENCHMARK(BM_ParseEffect)->Unit(benchmark::kMillisecond);

// The preprocessed effect, parsed.
struct ParsedEffect
{
  FX::Parser parser;
  bool ok = false;

  ParsedEffect()
  {
    FX::Preprocessor pp;
    // The parser runs only if preprocessing succeeded. Users have to check `ok` before they read
    // the tree.
    ok = PreprocessEffect(pp) && parser.Parse(pp.Output());
  }
};

const ParsedEffect& Parsed()
{
  static const ParsedEffect parsed;
  return parsed;
}

// Both shaders of every pass in Vulkan GLSL; appended to `shaders` when given.
bool GenerateAll(std::vector<std::string>* shaders)
{
  FX::GLSLGenerator generator({});
  if (!generator.Generate(Parsed().parser.GetTree(), Parsed().parser.GetModule(), nullptr))
    return false;
  const u32 passes = static_cast<u32>(generator.GetModule().techniques.at(0).passes.size());
  for (u32 pass = 0; pass < passes; pass++)
  {
    // Vertex before pixel puts vertex shaders at even indices of `shaders` and pixel shaders at
    // odd ones; BM_CompileGeneratedShaders picks the stage by that parity.
    for (const FX::EntryPointStage stage : {FX::EntryPointStage::Vertex, FX::EntryPointStage::Pixel})
    {
      std::string code = generator.GetEntryPointCode(pass, stage, nullptr);
      if (code.empty())
        return false;
      benchmark::DoNotOptimize(code.data());
      if (shaders)
        shaders->push_back(std::move(code));
    }
  }
  return true;
}

// GLSL generation for every pass; the goal is at most a quarter of BM_CompileGeneratedShaders.
void BM_GenerateGLSL(benchmark::State& state)
{
  // The first use of Parsed() preprocesses and parses the effect, here still outside the timed
  // loop.
  if (!Parsed().ok)
  {
    state.SkipWithError("the effect does not parse");
    return;
  }
  for (auto _ : state)
  {
    if (!GenerateAll(nullptr))
    {
      state.SkipWithError("code generation failed");
      break;
    }
  }
}
BENCHMARK(BM_GenerateGLSL)->Unit(benchmark::kMillisecond);

// The same shaders compiled to SPIR-V by shaderc, as the Vulkan device does.
void BM_CompileGeneratedShaders(benchmark::State& state)
{
  std::vector<std::string> shaders;
  if (!Parsed().ok || !GenerateAll(&shaders))
  {
    state.SkipWithError("code generation failed");
    return;
  }
  TestSupport::NullGPUDevice device;
  DynamicHeapArray<u8> spv;
  for (auto _ : state)
  {
    // One iteration compiles the whole set of 40, the same amount of work that an iteration of
    // BM_GenerateGLSL generates.
    for (size_t i = 0; i < shaders.size(); i++)
    {
      Error error;
      if (!device.CompileGLSLShaderToVulkanSpv(i % 2 ? GPUShaderStage::Fragment : GPUShaderStage::Vertex,
                                               GPUShaderLanguage::GLSLVK, shaders[i], "main", true, false, &spv,
                                               &error))
      {
        state.SkipWithError(("shaderc: " + error.GetDescription()).c_str());
        return;
      }
      benchmark::DoNotOptimize(spv.data());
    }
  }
}
BENCHMARK(BM_CompileGeneratedShaders)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
