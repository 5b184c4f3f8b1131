// Shaders that turn the display texture into the picture on screen: the display vertex shaders, the
// scaling filters, deinterlacing, 24-bit chroma smoothing and colour gain.
#pragma once

#include "util/shadergen.h"

#include <string>

class GPUDisplayShaderGen : public ShaderGen
{
public:
  GPUDisplayShaderGen(RenderAPI render_api, GPUShaderLanguage language, bool supports_dual_source_blend,
                      bool supports_framebuffer_fetch);
  ~GPUDisplayShaderGen();

  // Full-screen triangle over the source rectangle; y flipped on Vulkan only.
  std::string GenerateDisplayVertexShader() const;
  // As above, y flipped on OpenGL, OpenGL ES and Vulkan (for passes that render into a texture).
  std::string GenerateDisplayVertexShaderAlt() const;

  std::string GenerateDisplayFragmentShader(bool clamp_uv) const;
  std::string GenerateDisplaySharpBilinearFragmentShader() const;
  std::string GenerateDisplaySGSRFragmentShader() const;
  std::string GenerateDisplayNISFragmentShader() const;
  std::string GenerateFSR1EASUFragmentShader() const;
  std::string GenerateFSR1RCASFragmentShader() const;

  std::string GenerateDeinterlaceExtractFragmentShader() const;
  std::string GenerateDeinterlaceWeaveFragmentShader() const;
  std::string GenerateDeinterlaceBlendFragmentShader() const;
  std::string GenerateDeinterlaceAdaptiveFragmentShader() const;
  std::string GenerateChromaSmoothingFragmentShader() const;
  std::string GenerateGainFragmentShader() const;

private:
  // Header, the display uniform block, samp0 and ClampUV.
  void WriteDisplayPrologue(std::stringstream& ss) const;
  std::string GenerateDisplayVertexShader(bool flip_on_opengl) const;
};

// The uniform blocks of the shaders above, as the presentation fills them (std140 / cbuffer layout).
namespace GPUDisplayUniforms {

struct Display
{
  float src_rect[4];
  float src_size[4];
  float clamp_rect[4];
  float params[4];
  float rotation_matrix[2][2];
};
static_assert(sizeof(Display) == 80);

struct DeinterlaceExtract
{
  u32 src_offset[2];
  u32 line_skip;
  u32 line_band;
};

struct DeinterlaceWeave
{
  u32 src_offset[2];
  u32 render_field;
  u32 line_skip;
};

struct DeinterlaceAdaptive
{
  u32 current_field;
  u32 height;
};

struct ChromaSmoothing
{
  u32 sample_offset[2];
  u32 clamp_size[2];
};

struct Gain
{
  u32 sample_offset[2];
  u32 pad[2];
  float gain[4];
};
static_assert(sizeof(Gain) == 32);

} // namespace GPUDisplayUniforms
