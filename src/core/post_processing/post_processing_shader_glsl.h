// The GLSL stage: a fragment-shader body written against a few helpers, with an optional
// "[configuration]" block declaring its options, drawn as one full-screen triangle.
#pragma once

#include "core/post_processing/post_processing_shader.h"

#include "util/shadergen.h"

#include <memory>
#include <sstream>

class Error;
class GPUPipeline;
class GPUSampler;

namespace PostProcessing {

class GLSLShader final : public Shader
{
public:
  // The uniform block: 112 bytes of fixed members, then 16 per option.
  static constexpr u32 FIXED_UNIFORM_BYTES = 112;

  GLSLShader();
  ~GLSLShader() override;

  bool IsUsable() const override;
  bool UsesDepthBuffer() const override;
  bool ResizeOutput(GPUTexture::Format format, u32 width, u32 height) override;
  bool CompilePipeline(GPUTexture::Format format, u32 width, u32 height, ProgressCallback* progress,
                       Error* error = nullptr) override;
  bool Apply(GPUTexture* input_color, GPUTexture* input_depth, GPUTexture* final_target,
             const GPUDisplayRect& final_rect, s32 orig_width, s32 orig_height, s32 native_width, s32 native_height,
             u32 target_width, u32 target_height) override;

  bool LoadFromFile(std::string name, const char* filename, Error* error);
  bool LoadFromString(std::string name, std::string code);

  u32 GetUniformsSize() const;
  // The generated sources, for the device and for checking them.
  std::string GenerateVertexShader(const ShaderGen& shadergen) const;
  std::string GenerateFragmentShader(const ShaderGen& shadergen) const;

  // Splits "key = value"; both stay empty when the line does not split.
  static void ParseConfigKeyValue(std::string_view line, std::string_view* key, std::string_view* value);

private:
  bool BuildPipeline(GPUTexture::Format format, Error* error);
  // Parses the configuration block of m_code into m_options.
  void LoadOptions();
  void WriteUniformBuffer(std::stringstream& ss, const ShaderGen& shadergen) const;

  std::string m_code;
  std::unique_ptr<GPUPipeline> m_pipeline;
  std::unique_ptr<GPUSampler> m_sampler;
};

} // namespace PostProcessing
