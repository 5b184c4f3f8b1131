// Types of the effect language: scalars, vectors, matrices, arrays, structs and the resource objects,
// with their texts and their std140 layout in the uniform buffer.
#pragma once

#include "common/types.h"

#include <string>

namespace FX {

enum class BaseType : u8
{
  Void,
  Bool,
  Int,
  Uint,
  Float,
  Min16Int,
  Min16Uint,
  Min16Float,
  String,
  Struct,
  Texture1D,
  Texture2D,
  Texture3D,
  Sampler1D,
  Sampler2D,
  Sampler3D,
  Storage1D,
  Storage2D,
  Storage3D,
};

enum Qualifier : u32
{
  QualExtern = 1u << 0,
  QualStatic = 1u << 1,
  QualUniform = 1u << 2,
  QualConst = 1u << 3,
  QualIn = 1u << 4,
  QualOut = 1u << 5,
  QualInOut = QualIn | QualOut,
  QualPrecise = 1u << 6,
  QualGroupShared = 1u << 7,
  QualNoInterpolation = 1u << 8,
  QualLinear = 1u << 9,
  QualNoPerspective = 1u << 10,
  QualCentroid = 1u << 11,
};

struct Type
{
  static constexpr s32 UNSIZED = -1;

  BaseType base = BaseType::Void;
  u8 rows = 0; // 1 for scalars; the component count of vectors
  u8 cols = 0; // 1 for scalars and vectors
  u32 qualifiers = 0;
  s32 array_length = 0;   // 0 for no array, UNSIZED before the initializer gave the length
  u32 struct_index = 0;   // into Tree::structs when base is Struct
  BaseType element = BaseType::Float; // element base of a texture, sampler or storage
  u8 element_rows = 4;

  static constexpr Type Scalar(BaseType b) { return Type{b, 1, 1}; }
  static constexpr Type Vector(BaseType b, u8 n) { return Type{b, n, 1}; }
  static constexpr Type Matrix(BaseType b, u8 r, u8 c) { return Type{b, r, c}; }

  bool IsVoid() const { return base == BaseType::Void; }
  bool IsBoolean() const { return base == BaseType::Bool; }
  bool IsIntegral() const
  {
    return base == BaseType::Bool || base == BaseType::Int || base == BaseType::Uint || base == BaseType::Min16Int ||
           base == BaseType::Min16Uint;
  }
  bool IsFloating() const { return base == BaseType::Float || base == BaseType::Min16Float; }
  bool IsSigned() const { return base == BaseType::Int || base == BaseType::Min16Int || IsFloating(); }
  bool IsNumeric() const { return IsIntegral() || IsFloating(); }
  bool IsScalar() const { return IsNumeric() && rows == 1 && cols == 1 && !IsArray(); }
  bool IsVector() const { return IsNumeric() && rows > 1 && cols == 1 && !IsArray(); }
  bool IsMatrix() const { return IsNumeric() && cols > 1 && !IsArray(); }
  bool IsArray() const { return array_length != 0; }
  bool IsStruct() const { return base == BaseType::Struct; }
  bool IsString() const { return base == BaseType::String; }
  bool IsTexture() const { return base >= BaseType::Texture1D && base <= BaseType::Texture3D; }
  bool IsSampler() const { return base >= BaseType::Sampler1D && base <= BaseType::Sampler3D; }
  bool IsStorage() const { return base >= BaseType::Storage1D && base <= BaseType::Storage3D; }
  bool IsObject() const { return IsTexture() || IsSampler() || IsStorage(); }
  u32 Components() const { return static_cast<u32>(rows) * cols; }
  bool Has(u32 q) const { return (qualifiers & q) == q; }

  // Same type, qualifiers aside.
  bool SameAs(const Type& other) const
  {
    return base == other.base && rows == other.rows && cols == other.cols && array_length == other.array_length &&
           (base != BaseType::Struct || struct_index == other.struct_index);
  }
  Type ElementType() const
  {
    Type t = *this;
    t.array_length = 0;
    return t;
  }
  // The 32-bit base of a min16 type; others unchanged.
  static BaseType Full(BaseType b)
  {
    switch (b)
    {
      case BaseType::Min16Int:
        return BaseType::Int;
      case BaseType::Min16Uint:
        return BaseType::Uint;
      case BaseType::Min16Float:
        return BaseType::Float;
      default:
        return b;
    }
  }
};

// "float", "int2", "float4x4", "min16float", "float[4]", "sampler2D"...; structs by their name when given.
std::string TypeText(const Type& type, const std::string& struct_name = {});

// std140 layout of a uniform of this (numeric) type: base alignment and size in bytes. Matrices are stored
// column-major, every column padded to 16 bytes; array elements are padded to 16.
u32 Std140Alignment(const Type& type);
u32 Std140Size(const Type& type);

} // namespace FX
