// The effect front end on raw text (as if preprocessed, #line markers included), then the GLSL generator on
// what it accepts: neither may crash, and a failure must come with an error text.
#include "util/fx/fx_codegen_glsl.h"
#include "util/fx/fx_parser.h"

#include "common/error.h"

#include <cstdint>
#include <string_view>

// Parses the text and checks the layout of the module's uniforms even when parsing failed, which
// ends the run. Accepted text goes to the generator, whose own module then lists the passes; code
// is requested for three stages of each, and a broken expectation traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  FX::Parser parser;
  const bool ok = parser.Parse(input, "main.fx");
  if (!ok && parser.Errors().find(": error X") == std::string::npos &&
      parser.Errors().find("too many errors") == std::string::npos)
    __builtin_trap();
  for (const FX::UniformInfo& uniform : parser.GetModule().uniforms)
  {
    // An offset of 12 with a size of 8 needs a total of at least 20; an offset of 6 traps.
    if (uniform.offset % 4 != 0 || uniform.offset + uniform.size > parser.GetModule().total_uniform_size)
      __builtin_trap();
  }
  if (!ok)
    return 0;

  FX::GLSLGenerator generator({});
  Error error;
  if (!generator.Generate(parser.GetTree(), parser.GetModule(), &error))
  {
    if (error.GetDescription().empty())
      __builtin_trap();
    return 0;
  }
  // Runs on across techniques: after a first technique of two passes, the next one starts at 2.
  u32 pass = 0;
  for (const FX::TechniqueInfo& technique : generator.GetModule().techniques)
  {
    for (const FX::PassInfo& info : technique.passes)
    {
      for (const FX::EntryPointStage stage :
           {FX::EntryPointStage::Vertex, FX::EntryPointStage::Pixel, FX::EntryPointStage::Compute})
      {
        const bool has_entry = !(stage == FX::EntryPointStage::Vertex  ? info.vs_entry_point :
                                 stage == FX::EntryPointStage::Pixel   ? info.ps_entry_point :
                                                                         info.cs_entry_point)
                                  .empty();
        Error stage_error;
        const std::string code = generator.GetEntryPointCode(pass, stage, &stage_error);
        // Empty code is accepted for a stage without an entry point; with one, it needs an error
        // text.
        if (code.empty() && has_entry && stage_error.GetDescription().empty())
          __builtin_trap();
        if (!code.empty() && code.rfind("#version 450\n", 0) != 0)
          __builtin_trap();
      }
      pass++;
    }
  }
  return 0;
}
