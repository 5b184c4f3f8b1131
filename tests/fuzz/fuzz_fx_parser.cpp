// The effect front end on raw text (as if preprocessed, #line markers included): it must never crash, and
// a failure must come with a positioned error.
#include "util/fx/fx_parser.h"

#include <cstdint>
#include <string_view>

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
    if (uniform.offset % 4 != 0 || uniform.offset + uniform.size > parser.GetModule().total_uniform_size)
      __builtin_trap();
  }
  return 0;
}
