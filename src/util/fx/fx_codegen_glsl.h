// GLSL code generation for a checked effect: one vertex and one fragment shader per pass, in Vulkan GLSL
// (compiled to SPIR-V by the device layer) or desktop GLSL, with per-pass texture and sampler slots.
#pragma once

#include "util/fx/fx_ast.h"
#include "util/fx/fx_module.h"

#include <string>

class Error;

namespace FX {

enum class EntryPointStage : u8
{
  Vertex,
  Pixel,
  Compute,
};

class GLSLGenerator
{
public:
  struct Options
  {
    bool vulkan_semantics = true; // "#version 450" and Vulkan GLSL; otherwise "#version 430" desktop GLSL
    bool flip_vertex_y = true;    // vertex entry points negate gl_Position.y
    bool debug_info = false;      // #line directives to the effect's source lines
  };

  explicit GLSLGenerator(const Options& options);
  ~GLSLGenerator();

  const Options& GetOptions() const { return m_options; }

  // Takes a successful parse's tree and module; assigns every pass's texture, sampler and storage bindings.
  bool Generate(const Tree& tree, const Module& module, Error* error);

  // The module with the bindings filled in.
  const Module& GetModule() const { return m_module; }

  // Complete shader text for one pass (numbered across techniques in order) and stage; empty on failure.
  std::string GetEntryPointCode(u32 pass_index, EntryPointStage stage, Error* error) const;

private:
  Options m_options;
  const Tree* m_tree = nullptr;
  Module m_module;
};

} // namespace FX
