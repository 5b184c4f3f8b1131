// GLSL code generation for a checked effect: one vertex and one fragment shader per pass, in Vulkan GLSL
// (compiled to SPIR-V by the device layer) or desktop GLSL, with per-pass texture and sampler slots.
#pragma once

#include "util/fx/fx_ast.h"
#include "util/fx/fx_module.h"

#include <string>
#include <vector>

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
  class StageWriter;

  // Entry points and binding slots of one pass; slots are indexed by module sampler or storage, -1 unused.
  struct PassEntries
  {
    s32 vertex = -1;
    s32 pixel = -1;
    s32 compute = -1;
    std::vector<s32> sampler_slots;
    std::vector<s32> storage_slots;
  };

  Options m_options;
  const Tree* m_tree = nullptr;
  Module m_module;
  std::vector<PassEntries> m_passes;
  std::vector<std::string> m_variable_names; // GLSL names by Tree::variables index
  std::vector<std::string> m_function_names;
  std::vector<std::string> m_struct_names;
  std::vector<std::vector<std::string>> m_member_names;
};

} // namespace FX
