#include "util/fx/fx_lexer.h"
#include "util/fx/fx_parser.h"
#include "util/fx/fx_preprocessor.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

// An effect of 20,000 lines in 20 include files, each defining 10 of the 200 macros it and later files use,
// in the shape of real effects: uniforms, helper functions and pixel shaders full of macro calls.
struct GeneratedEffect
{
  std::map<std::string, std::string> files;
  std::string main;

  GeneratedEffect()
  {
    main = "texture BackBufferTex : COLOR;\nsampler BackBuffer { Texture = BackBufferTex; };\n";
    for (int f = 0; f < 20; f++)
    {
      std::string text = "#pragma once\n";
      for (int m = 0; m < 10; m++)
      {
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
        const int id = f * 10 + 1 + (fn % 5) * 2;
        text += "float4 PS_" + std::to_string(f) + "_" + std::to_string(fn) +
                "(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target\n{\n";
        text += "  float4 color = tex2D(BackBuffer, uv); // sample\n";
        text += "  color.rgb = MIX_" + std::to_string(id) + "(color.rgb, float3(0.5, 0.25, 0.125));\n";
        text += "#if BUFFER_WIDTH > 1280\n  color.a = SCALE_" + std::to_string(id - 1) + " * 2.0;\n#else\n";
        text += "  color.a = 1.0;\n#endif\n  return color;\n}\n";
        line += 10;
      }
      files["lib/part" + std::to_string(f) + ".fxh"] = std::move(text);
      main += "#include \"part" + std::to_string(f) + ".fxh\"\n";
    }
  }
};

const GeneratedEffect& Effect()
{
  static const GeneratedEffect effect;
  return effect;
}

void BM_LexEffect(benchmark::State& state)
{
  const GeneratedEffect& effect = Effect();
  size_t tokens = 0;
  for (auto _ : state)
  {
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
  const GeneratedEffect& effect = Effect();
  for (auto _ : state)
  {
    FX::Preprocessor pp;
    pp.SetFileExistsHook([&](const std::string& path) { return effect.files.contains(path); });
    pp.SetReadFileHook([&](const std::string& path) { return std::optional<std::string>(effect.files.at(path)); });
    pp.AddIncludePath("lib");
    pp.AddMacroDefinition("BUFFER_WIDTH", "1920");
    pp.AddMacroDefinition("BUFFER_RCP_WIDTH", "0.00052083336");
    if (!pp.AppendString(effect.main, "main.fx"))
      state.SkipWithError(pp.Errors().c_str());
    benchmark::DoNotOptimize(pp.Output().data());
  }
}
BENCHMARK(BM_PreprocessEffect)->Unit(benchmark::kMillisecond);

// Parse and check of the preprocessed effect; the goal is at most three times BM_PreprocessEffect.
void BM_ParseEffect(benchmark::State& state)
{
  const GeneratedEffect& effect = Effect();
  FX::Preprocessor pp;
  pp.SetFileExistsHook([&](const std::string& path) { return effect.files.contains(path); });
  pp.SetReadFileHook([&](const std::string& path) { return std::optional<std::string>(effect.files.at(path)); });
  pp.AddIncludePath("lib");
  pp.AddMacroDefinition("BUFFER_WIDTH", "1920");
  pp.AddMacroDefinition("BUFFER_RCP_WIDTH", "0.00052083336");
  if (!pp.AppendString(effect.main, "main.fx"))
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

} // namespace

BENCHMARK_MAIN();
