// The shader dialects the generator tests validate in, and the OpenGL capability record that makes
// the generators write each of them.
#pragma once

#include "util/shadergen.h"

#include <ostream>

namespace GPUDeviceTests {

struct ShaderDialect
{
  const char* name;
  RenderAPI api;
  GPUShaderLanguage language;
  const char* glsl_version;
  bool gl_3_2, gl_4_3, gles_3_1, gles_3_2;
};

inline constexpr ShaderDialect SHADER_DIALECTS[] = {
  {"GLSL 330", RenderAPI::OpenGL, GPUShaderLanguage::GLSL, "3.30", true, false, false, false},
  {"GLSL 430", RenderAPI::OpenGL, GPUShaderLanguage::GLSL, "4.60", true, true, false, false},
  {"GLSL ES 300", RenderAPI::OpenGLES, GPUShaderLanguage::GLSLES, "OpenGL ES GLSL ES 3.00", false, false, false,
   false},
  {"GLSL ES 310", RenderAPI::OpenGLES, GPUShaderLanguage::GLSLES, "OpenGL ES GLSL ES 3.10", false, false, true,
   false},
  {"GLSL ES 320", RenderAPI::OpenGLES, GPUShaderLanguage::GLSLES, "OpenGL ES GLSL ES 3.20", false, false, true, true},
  {"Vulkan 450", RenderAPI::Vulkan, GPUShaderLanguage::GLSLVK, nullptr, false, false, false, false},
  {"HLSL", RenderAPI::D3D11, GPUShaderLanguage::HLSL, nullptr, false, false, false, false},
};

// Replaces g_gl_caps with the dialect's versions and nothing else.
inline void SetCapsForDialect(const ShaderDialect& d)
{
  g_gl_caps = {};
  g_gl_caps.is_gles = (d.api == RenderAPI::OpenGLES);
  g_gl_caps.gl_3_2 = d.gl_3_2;
  g_gl_caps.gl_4_3 = d.gl_4_3;
  g_gl_caps.gles_3_1 = d.gles_3_1;
  g_gl_caps.gles_3_2 = d.gles_3_2;
  g_gl_caps.shading_language_version = d.glsl_version;
}

inline void PrintTo(const ShaderDialect& d, std::ostream* os)
{
  *os << d.name;
}

} // namespace GPUDeviceTests
