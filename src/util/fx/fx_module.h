// The record an effect compiles into: its textures, samplers, storages, uniforms and techniques, as the
// post-processing stage reads them.
#pragma once

#include "util/fx/fx_types.h"

#include <array>
#include <string>
#include <vector>

namespace FX {

// Up to 16 components of a numeric value (as 32-bit words read by the type's base) or a string.
struct Constant
{
  union Word
  {
    u32 as_uint;
    s32 as_int;
    float as_float;
  };
  std::array<Word, 16> words{};
  std::string string_data;
  std::vector<Constant> elements; // of an array or struct
};

struct Annotation
{
  Type type;
  std::string name;
  Constant value;
};

enum class TextureFormat : u32
{
  Unknown,
  R8,
  R16,
  R16F,
  R32I,
  R32U,
  R32F,
  RG8,
  RG16,
  RG16F,
  RG32F,
  RGBA8,
  RGBA16,
  RGBA16F,
  RGBA32F,
  RGB10A2,
};

// D3D11 filter numbering: min linear 0x10, mag linear 0x04, mip linear 0x01; anisotropic 0x55.
enum class FilterMode : u32
{
  MinMagMipPoint = 0x00,
  MinMagPointMipLinear = 0x01,
  MinPointMagLinearMipPoint = 0x04,
  MinPointMagMipLinear = 0x05,
  MinLinearMagMipPoint = 0x10,
  MinLinearMagPointMipLinear = 0x11,
  MinMagLinearMipPoint = 0x14,
  MinMagMipLinear = 0x15,
  Anisotropic = 0x55,
};

enum class AddressMode : u32
{
  Wrap = 1,
  Mirror = 2,
  Clamp = 3,
  Border = 4,
};

enum class BlendFactor : u32
{
  Zero,
  One,
  SourceColor,
  OneMinusSourceColor,
  DestColor,
  OneMinusDestColor,
  SourceAlpha,
  OneMinusSourceAlpha,
  DestAlpha,
  OneMinusDestAlpha,
};

enum class BlendOp : u32
{
  Add = 1,
  Subtract,
  ReverseSubtract,
  Min,
  Max,
};

enum class PrimitiveTopology : u32
{
  PointList = 1,
  LineList,
  LineStrip,
  TriangleList,
  TriangleStrip,
};

struct TextureInfo
{
  std::string name;
  std::string unique_name; // namespace-qualified: "Ns::Name"
  std::string semantic;
  std::vector<Annotation> annotations;
  bool render_target = false;
  TextureFormat format = TextureFormat::Unknown;
  u32 width = 1;
  u32 height = 1;
  u32 depth = 1;
  u32 levels = 1;
};

struct SamplerInfo
{
  std::string name;
  std::string unique_name;
  std::string texture_name; // the unique name of its texture
  std::vector<Annotation> annotations;
  FilterMode filter = FilterMode::MinMagMipLinear;
  AddressMode address_u = AddressMode::Clamp;
  AddressMode address_v = AddressMode::Clamp;
  AddressMode address_w = AddressMode::Clamp;
  float min_lod = -3.402823466e+38f;
  float max_lod = 3.402823466e+38f;
  float lod_bias = 0.0f;
  bool srgb = false;
};

struct StorageInfo
{
  std::string name;
  std::string unique_name;
  std::string texture_name;
  u32 level = 0;
};

struct UniformInfo
{
  std::string name;
  Type type;
  u32 size = 0;
  u32 offset = 0;
  std::vector<Annotation> annotations;
  bool has_initializer_value = false;
  std::vector<u32> initializer_value; // one 32-bit word per component, packed, array elements in order
  std::string initializer_text;       // the initializer's spelling when it was one identifier
};

// A binding of a module sampler (or storage) at a slot; filled by the code generator.
struct Binding
{
  u32 index = 0;
  u32 slot = 0;
};

struct PassInfo
{
  std::string name;
  std::array<std::string, 8> render_target_names;
  std::string vs_entry_point;
  std::string ps_entry_point;
  std::string cs_entry_point;
  bool clear_render_targets = false;
  bool srgb_write_enable = false;
  bool blend_enable = false;
  BlendFactor src_blend = BlendFactor::One;
  BlendFactor dest_blend = BlendFactor::Zero;
  BlendOp blend_op = BlendOp::Add;
  BlendFactor src_blend_alpha = BlendFactor::One;
  BlendFactor dest_blend_alpha = BlendFactor::Zero;
  BlendOp blend_op_alpha = BlendOp::Add;
  u8 color_write_mask = 0xF;
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  u32 num_vertices = 3;
  std::vector<Binding> texture_bindings;
  std::vector<Binding> sampler_bindings;
  std::vector<Binding> storage_bindings;
};

struct TechniqueInfo
{
  std::string name;
  std::vector<Annotation> annotations;
  std::vector<PassInfo> passes;
};

struct Module
{
  std::vector<TextureInfo> textures;
  std::vector<SamplerInfo> samplers;
  std::vector<StorageInfo> storages;
  std::vector<UniformInfo> uniforms;
  u32 total_uniform_size = 0; // rounded up to 16
  std::vector<TechniqueInfo> techniques;
};

} // namespace FX
