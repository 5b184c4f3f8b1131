#include "util/fx/fx_codegen_glsl.h"

#include "common/error.h"

namespace FX {

GLSLGenerator::GLSLGenerator(const Options& options) : m_options(options)
{
}

GLSLGenerator::~GLSLGenerator() = default;

bool GLSLGenerator::Generate(const Tree& tree, const Module& module, Error* error)
{
  (void)error;
  m_tree = &tree;
  m_module = module;
  return true;
}

std::string GLSLGenerator::GetEntryPointCode(u32 pass_index, EntryPointStage stage, Error* error) const
{
  (void)pass_index;
  (void)stage;
  Error::SetStringView(error, "GLSL code generation is not available.");
  return {};
}

} // namespace FX
