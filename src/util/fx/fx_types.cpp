/*
 * Spells effect-language types as text and measures numeric types by the std140 rules. The two
 * layout functions look at the shape alone (rows, cols, array length), so bool and min16
 * components count four bytes like the others.
 */
#include "util/fx/fx_types.h"

namespace FX {

namespace {

const char* BaseText(BaseType base)
{
  switch (base)
  {
    case BaseType::Void:
      return "void";
    case BaseType::Bool:
      return "bool";
    case BaseType::Int:
      return "int";
    case BaseType::Uint:
      return "uint";
    case BaseType::Float:
      return "float";
    case BaseType::Min16Int:
      return "min16int";
    case BaseType::Min16Uint:
      return "min16uint";
    case BaseType::Min16Float:
      return "min16float";
    case BaseType::String:
      return "string";
    case BaseType::Struct:
      return "struct";
    case BaseType::Texture1D:
      return "texture1D";
    case BaseType::Texture2D:
      return "texture2D";
    case BaseType::Texture3D:
      return "texture3D";
    case BaseType::Sampler1D:
      return "sampler1D";
    case BaseType::Sampler2D:
      return "sampler2D";
    case BaseType::Sampler3D:
      return "sampler3D";
    case BaseType::Storage1D:
      return "storage1D";
    case BaseType::Storage2D:
      return "storage2D";
    case BaseType::Storage3D:
      return "storage3D";
  }
  return "?";
}

} // namespace

std::string TypeText(const Type& type, const std::string& struct_name)
{
  // A struct with no name given falls back to the word "struct".
  std::string text = (type.IsStruct() && !struct_name.empty()) ? struct_name : BaseText(type.base);
  if (type.IsNumeric())
  {
    if (type.cols > 1)
      text += std::to_string(type.rows) + "x" + std::to_string(type.cols);
    else if (type.rows > 1)
      text += std::to_string(type.rows);
  }
  if (type.array_length > 0)
    text += "[" + std::to_string(type.array_length) + "]";
  else if (type.array_length < 0)
    text += "[]";
  return text;
}

u32 Std140Alignment(const Type& type)
{
  // Three-component vectors align like four, to 16, although they hold 12 bytes.
  if (type.IsArray() || type.cols > 1 || type.rows > 2)
    return 16;
  return type.rows == 2 ? 8 : 4;
}

u32 Std140Size(const Type& type)
{
  // A matrix takes 16 bytes per column whatever its rows: 3 rows by 4 cols gives 64.
  const u32 element = type.cols > 1 ? 16u * type.cols : 4u * type.rows;
  if (!type.IsArray())
    return element;
  // Rounds up to the next 16: float[4] has 4-byte elements, a stride of 16 and 64 bytes in all. An
  // unsized array counts as 0.
  const u32 stride = (element + 15u) & ~15u;
  return stride * static_cast<u32>(type.array_length > 0 ? type.array_length : 0);
}

} // namespace FX
