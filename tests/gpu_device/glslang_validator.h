// Runs Debian's glslangValidator on shader text, for the generator and translation tests.
#pragma once

#include "util/gpu_device.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace GPUDeviceTests {

// Runs a shell command: empty when it succeeds (its output with `keep_output`), otherwise the exit status
// and the output.
inline std::string RunCommand(const std::string& command, bool keep_output = false)
{
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  while (pipe && std::fgets(buffer, sizeof(buffer), pipe))
    output += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  if (status != 0)
    return "exit status " + std::to_string(status) + ": " + output;
  return keep_output ? output : std::string();
}

// Writes `source` into `folder` and validates it as `language` (GLSL and GLSL ES by their version line,
// GLSLVK as Vulkan SPIR-V input, HLSL through glslang's HLSL front end). Returns the validator's output
// followed by the source when it refuses the shader, and an empty text when it accepts it.
inline std::string ValidateShader(const std::string& folder, GPUShaderLanguage language, GPUShaderStage stage,
                                  const std::string& source)
{
  const char* stage_name =
    (stage == GPUShaderStage::Vertex) ? "vert" : ((stage == GPUShaderStage::Geometry) ? "geom" : "frag");
  const bool hlsl = (language == GPUShaderLanguage::HLSL);
  const std::string path = folder + "/shader." + (hlsl ? "hlsl" : stage_name);
  std::ofstream(path) << source;

  std::string command = "glslangValidator ";
  if (hlsl)
    command += std::string("-D -V -e main -S ") + stage_name + " -o /dev/null ";
  else if (language == GPUShaderLanguage::GLSLVK)
    command += "-V -o /dev/null ";
  command += "'" + path + "' 2>&1";

  const std::string output = RunCommand(command);
  return output.empty() ? output : (output + "\n" + source);
}

} // namespace GPUDeviceTests
