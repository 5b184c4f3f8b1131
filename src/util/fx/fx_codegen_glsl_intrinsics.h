// GLSL texts of the effect language's intrinsic functions, by name.
#pragma once

#include <string_view>

namespace FX {

// In a text, $0..$3 are the arguments, $R the result type, $I the int type of the first argument's size and
// $Y "-" when derivatives along Y change sign (the vertex Y is not flipped), $C and $F "Coarse" and "Fine"
// with Vulkan semantics (desktop GLSL 4.30 has only the plain derivatives). A helper names a generated
// function the text calls, made for the first argument's type.
struct IntrinsicCode
{
  const char* name;
  const char* code;
  const char* scalar_code = nullptr; // when the first argument is a scalar, if it differs
  const char* helper = nullptr;
};

inline constexpr IntrinsicCode INTRINSIC_CODES[] = {
  {"abs", "abs($0)"},
  {"acos", "acos($0)"},
  {"all", "all($0)", "($0)"},
  {"any", "any($0)", "($0)"},
  {"asin", "asin($0)"},
  {"asint", "floatBitsToInt($0)"},
  {"asuint", "floatBitsToUint($0)"},
  {"atan", "atan($0)"},
  {"atan2", "atan($0, $1)"},
  {"ceil", "ceil($0)"},
  {"clamp", "clamp($0, $1, $2)"},
  {"cos", "cos($0)"},
  {"cosh", "cosh($0)"},
  {"countbits", "$R(bitCount($0))"},
  {"cross", "cross($0, $1)"},
  {"ddx", "dFdx($0)"},
  {"ddy", "($YdFdy($0))"},
  {"ddx_coarse", "dFdx$C($0)"},
  {"ddx_fine", "dFdx$F($0)"},
  {"ddy_coarse", "($YdFdy$C($0))"},
  {"ddy_fine", "($YdFdy$F($0))"},
  {"degrees", "degrees($0)"},
  {"determinant", "determinant($0)"},
  {"distance", "distance($0, $1)"},
  {"dot", "dot($0, $1)"},
  {"exp", "exp($0)"},
  {"exp2", "exp2($0)"},
  {"f16tof32", "vx_f16tof32($0)", nullptr, "vx_f16tof32"},
  {"f32tof16", "vx_f32tof16($0)", nullptr, "vx_f32tof16"},
  {"faceforward", "faceforward($0, $1, $2)"},
  {"firstbithigh", "$R(findMSB($0))"},
  {"firstbitlow", "$R(findLSB($0))"},
  {"floor", "floor($0)"},
  {"fmod", "vx_fmod($0, $1)", nullptr, "vx_fmod"},
  {"frac", "fract($0)"},
  {"frexp", "vx_frexp($0, $1)", nullptr, "vx_frexp"},
  {"fwidth", "fwidth($0)"},
  {"isinf", "isinf($0)"},
  {"isnan", "isnan($0)"},
  {"ldexp", "ldexp($0, $I($1))"},
  {"length", "length($0)"},
  {"lerp", "mix($0, $1, $2)"},
  {"log", "log($0)"},
  {"log10", "(log2($0) * 0.30102999566)"},
  {"log2", "log2($0)"},
  {"mad", "($0 * $1 + $2)"},
  {"max", "max($0, $1)"},
  {"min", "min($0, $1)"},
  {"modf", "modf($0, $1)"},
  {"normalize", "normalize($0)"},
  {"pow", "pow($0, $1)"},
  {"radians", "radians($0)"},
  {"rcp", "(1.0 / $0)"},
  {"reflect", "reflect($0, $1)"},
  {"refract", "refract($0, $1, $2)"},
  {"reversebits", "bitfieldReverse($0)"},
  {"round", "roundEven($0)"},
  {"rsqrt", "inversesqrt($0)"},
  {"saturate", "clamp($0, 0.0, 1.0)"},
  {"sign", "$R(sign($0))"},
  {"sin", "sin($0)"},
  {"sincos", "($1 = sin($0), $2 = cos($0))"},
  {"sinh", "sinh($0)"},
  {"smoothstep", "smoothstep($0, $1, $2)"},
  {"sqrt", "sqrt($0)"},
  {"step", "step($0, $1)"},
  {"tan", "tan($0)"},
  {"tanh", "tanh($0)"},
  {"transpose", "transpose($0)"},
  {"trunc", "trunc($0)"},
  {"tex1D", "texture($0, $1)"},
  {"tex1Dlod", "textureLod($0, $1.x, $1.w)"},
  {"tex1Dfetch", "texelFetch($0, $1, 0)"},
  {"tex1Dsize", "textureSize($0, 0)"},
  {"tex1Dgrad", "textureGrad($0, $1, $2, $3)"},
  {"tex2Dbias", "texture($0, $1.xy, $1.w)"},
  {"tex2DgatherR", "textureGather($0, $1, 0)"},
  {"tex2DgatherG", "textureGather($0, $1, 1)"},
  {"tex2DgatherB", "textureGather($0, $1, 2)"},
  {"tex2DgatherA", "textureGather($0, $1, 3)"},
  {"tex2Dgrad", "textureGrad($0, $1, $2, $3)"},
  {"tex2Doffset", "textureOffset($0, $1, $2)"},
  {"tex2Dlodoffset", "textureLodOffset($0, $1.xy, $1.w, $2)"},
  {"tex3D", "texture($0, $1)"},
  {"tex3Dlod", "textureLod($0, $1.xyz, $1.w)"},
  {"tex3Dfetch", "texelFetch($0, $1, 0)"},
  {"tex3Dsize", "textureSize($0, 0)"},
  {"tex3Dgrad", "textureGrad($0, $1, $2, $3)"},
  {"barrier", "barrier()"},
  {"memoryBarrier", "memoryBarrier()"},
  {"groupMemoryBarrier", "groupMemoryBarrier()"},
  {"atomicAdd", "atomicAdd($0, $1)"},
};

// Intrinsics whose text depends on the number of arguments or their types.
struct IntrinsicOverloadCode
{
  const char* name;
  unsigned arguments;
  const char* code;
};

inline constexpr IntrinsicOverloadCode INTRINSIC_OVERLOAD_CODES[] = {
  {"tex2D", 2, "texture($0, $1)"},
  {"tex2D", 3, "textureOffset($0, $1, $2)"},
  {"tex2Dfetch", 2, "texelFetch($0, $1, 0)"},
  {"tex2Dfetch", 3, "texelFetch($0, $1, $2)"},
  {"tex2Dgather", 3, "textureGather($0, $1, $2)"},
  {"tex2Dlod", 2, "textureLod($0, $1.xy, $1.w)"},
  {"tex2Dlod", 3, "textureLodOffset($0, $1.xy, $1.w, $2)"},
  {"tex2Dsize", 1, "textureSize($0, 0)"},
  {"tex2Dsize", 2, "textureSize($0, $1)"},
};

// GLSL takes only constant texel offsets. An offset that varies moves the coordinates instead, by texels
// of the level sampled (of level 0 where the hardware picks the level, which the unmoved coordinates'
// derivatives still decide, as with an offset).
inline constexpr IntrinsicOverloadCode VARYING_OFFSET_CODES[] = {
  {"tex2D", 3, "textureGrad($0, $1 + vec2($2) / vec2(textureSize($0, 0)), dFdx($1), dFdy($1))"},
  {"tex2Doffset", 3, "textureGrad($0, $1 + vec2($2) / vec2(textureSize($0, 0)), dFdx($1), dFdy($1))"},
  {"tex2Dlod", 3, "textureLod($0, $1.xy + vec2($2) / vec2(textureSize($0, clamp(int($1.w), 0, 15))), $1.w)"},
  {"tex2Dlodoffset", 3,
   "textureLod($0, $1.xy + vec2($2) / vec2(textureSize($0, clamp(int($1.w), 0, 15))), $1.w)"},
};

inline const IntrinsicCode* FindIntrinsicCode(std::string_view name)
{
  for (const IntrinsicCode& c : INTRINSIC_CODES)
  {
    if (name == c.name)
      return &c;
  }
  return nullptr;
}

template<size_t N>
inline const char* FindIntrinsicOverloadCode(const IntrinsicOverloadCode (&codes)[N], std::string_view name,
                                             unsigned arguments)
{
  for (const IntrinsicOverloadCode& c : codes)
  {
    if (name == c.name && arguments == c.arguments)
      return c.code;
  }
  return nullptr;
}

} // namespace FX
