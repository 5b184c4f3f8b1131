// OpenGL shaders, compiled on first use, and program linking.
#pragma once

#include "util/gpu_device.h"
#include "util/gpu_shader_cache.h"

#include "common/types.h"

#include <memory>
#include <string>
#include <string_view>

class Error;

class OpenGLShader final : public GPUShader
{
public:
  OpenGLShader(GPUShaderStage stage, const GPUShaderCache::CacheIndexKey& key, std::string source);
  ~OpenGLShader() override;

  // GLSL source in the context's flavour with entry point "main"; nothing is compiled yet.
  static std::unique_ptr<OpenGLShader> Create(GPUShaderStage stage, GPUShaderLanguage language,
                                              std::string_view source, std::string_view entry_point, Error* error);

  // Compiles on the first call; later calls give the first result.
  bool Compile(Error* error);

  u32 GetGLId() const { return m_id; }
  const std::string& GetSource() const { return m_source; }
  const GPUShaderCache::CacheIndexKey& GetKey() const { return m_key; }
  void SetDebugName(std::string_view name) override;

private:
  GPUShaderCache::CacheIndexKey m_key;
  std::string m_source;
  u32 m_id = 0;
  bool m_compile_tried = false;
  bool m_compiled = false;
};

namespace OpenGLPrograms {

// Links the shaders into a program; 0 with the reason in `error`. Without explicit locations the
// attributes and outputs are bound by name.
// `retrievable` asks the driver to keep the binary for the program cache file.
u32 CompileProgram(OpenGLShader* vertex, OpenGLShader* geometry, OpenGLShader* fragment,
                   const GPUPipeline::InputLayout& layout, bool dual_source_blend, Error* error,
                   bool retrievable = false);

// Attribute, output and uniform locations are written in the shaders (no binding by name needed).
bool HasExplicitLocations();

// The attribute name a shader without explicit locations declares for a vertex attribute.
std::string AttributeName(GPUPipeline::VertexAttribute::Semantic semantic, u32 semantic_index);

} // namespace OpenGLPrograms
