// The front end of the effect compiler: parses preprocessed effect text, checks it into a typed tree and
// fills the effect module.
#pragma once

#include "util/fx/fx_ast.h"
#include "util/fx/fx_module.h"

#include <string>
#include <span>
#include <string_view>

namespace FX {

class Parser
{
public:
  static constexpr u32 MAX_NESTING = 256;
  static constexpr s32 MAX_ARRAY_LENGTH = 65536;
  static constexpr u32 MAX_TEXTURE_SIZE = 16384;
  static constexpr u32 MAX_ERRORS = 100;

  // Parses the preprocessor's output (with its #line markers). False when any error was reported.
  bool Parse(std::string_view source, const std::string& file_name = "unknown");

  // "{file}({line}, {column}): error X{code}: {message}" lines, warnings ("warning X{code}") among them.
  const std::string& Errors() const { return m_errors; }
  const Module& GetModule() const { return m_module; }
  const Tree& GetTree() const { return m_tree; }

private:
  Module m_module;
  Tree m_tree;
  std::string m_errors;
};

// One signature of the intrinsic table; its parameters and result are written as type texts in which "N"
// is a component count shared by all uses (1 to 4), e.g. {"lerp", "floatN", {"floatN", "floatN", "floatN"}}.
struct IntrinsicSignature
{
  const char* name;
  const char* result;
  const char* parameters[4];
};

std::span<const IntrinsicSignature> Intrinsics();

} // namespace FX
