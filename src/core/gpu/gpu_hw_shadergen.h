// Shaders of the hardware renderer: the batch shaders that draw primitives into the upscaled VRAM
// target, the wireframe overlay, and the full-screen utility passes (fill, write, copy, read-back,
// mask to depth, display extraction, downsampling). Options are define lines ahead of fixed text.
#pragma once

#include "core/core_types.h"
#include "util/shadergen.h"

#include "common/types.h"

#include <string>

enum class BatchRenderMode : u8
{
  TransparencyDisabled,
  TransparentAndOpaque,
  OnlyOpaque,
  OnlyTransparent,
  ShaderBlend,
  MaxCount
};

enum class BatchTextureMode : u8
{
  Palette4Bit,
  Palette8Bit,
  Direct16Bit,
  Disabled,
  SpritePalette4Bit,
  SpritePalette8Bit,
  SpriteDirect16Bit,
  MaxCount,
  SpriteStart = SpritePalette4Bit,
};

enum class GPUTransparencyMode : u8
{
  HalfBackgroundPlusHalfForeground,
  BackgroundPlusForeground,
  BackgroundMinusForeground,
  BackgroundPlusQuarterForeground,
  Disabled,
  MaxCount
};

// The odd filters blend edges with the background.
constexpr bool IsBlendedTextureFiltering(GPUTextureFilter filter)
{
  return (static_cast<u8>(filter) & 1u) != 0;
}

class GPU_HW_ShaderGen : public ShaderGen
{
public:
  GPU_HW_ShaderGen(RenderAPI render_api, GPUShaderLanguage language, bool supports_dual_source_blend,
                   bool supports_framebuffer_fetch, u32 resolution_scale, u32 multisamples, u32 vram_height,
                   bool per_sample_shading, bool true_color, bool scaled_dithering, bool write_mask_as_depth,
                   bool disable_color_perspective, bool debanding);
  ~GPU_HW_ShaderGen();

  std::string GenerateBatchVertexShader(bool textured, bool palette, bool uv_limits, bool force_round_texcoords,
                                        bool pgxp_depth) const;
  // `texture_mode` without the sprite distinction (Palette4Bit to Disabled).
  std::string GenerateBatchFragmentShader(BatchRenderMode render_mode, GPUTransparencyMode transparency,
                                          BatchTextureMode texture_mode, GPUTextureFilter texture_filter,
                                          bool uv_limits, bool force_round_texcoords, bool dithering,
                                          bool interlacing, bool check_mask, bool use_rov, bool use_rov_depth,
                                          bool rov_depth_test) const;
  std::string GenerateWireframeGeometryShader() const;
  std::string GenerateWireframeFragmentShader() const;

  std::string GenerateVRAMFillFragmentShader(bool wrapped, bool interlaced) const;
  // From an R16U texture, or with `use_buffer` from a texel buffer (`use_ssbo`: a storage buffer, GLSL only).
  std::string GenerateVRAMWriteFragmentShader(bool check_mask, bool use_buffer, bool use_ssbo) const;
  std::string GenerateVRAMCopyFragmentShader(bool check_mask) const;
  std::string GenerateVRAMReadbackFragmentShader() const;
  std::string GenerateMaskToDepthFragmentShader() const;
  std::string GenerateDisplayExtractFragmentShader(bool color_24bit, bool depth_buffer) const;

  std::string GenerateDownsampleVertexShader() const;
  std::string GenerateAdaptiveDownsamplePassFragmentShader(bool first_pass) const;
  std::string GenerateDownsampleBlurFragmentShader() const;
  std::string GenerateDownsampleCompositeFragmentShader() const;
  std::string GenerateBoxDownsampleFragmentShader(u32 factor) const;

private:
  void WriteCommonPrelude(std::stringstream& ss) const;
  void WriteBatchUniformBuffer(std::stringstream& ss) const;
  void WriteDownsampleUniforms(std::stringstream& ss) const;
  void WriteBatchTextureFilter(std::stringstream& ss, GPUTextureFilter filter) const;
  void WriteVRAMLoad(std::stringstream& ss, bool multisampled, bool with_depth) const;

  u32 m_resolution_scale;
  u32 m_multisamples;
  u32 m_vram_height;
  bool m_per_sample_shading;
  bool m_true_color;
  bool m_scaled_dithering;
  bool m_write_mask_as_depth;
  bool m_disable_color_perspective;
  bool m_debanding;
};

// The push constants of the utility passes, as the renderer fills them (std140 / cbuffer layout).
namespace GPUHWPushConstants {

struct VRAMFill
{
  u32 dst_coords[2];
  u32 end_coords[2];
  float fill_color[4];
  u32 interlaced_displayed_field;
  u32 interlaced_line_band;
};
static_assert(sizeof(VRAMFill) == 40);

struct VRAMWrite
{
  u32 base_coords[2];
  u32 end_coords[2];
  u32 size[2];
  u32 vram_size[2];
  u32 buffer_base_offset;
  u32 mask_or_bits;
  float depth_value;
};
static_assert(sizeof(VRAMWrite) == 44);

struct VRAMCopy
{
  u32 src_coords[2];
  u32 dst_coords[2];
  u32 end_coords[2];
  u32 size[2];
  u32 vram_size[2];
  u32 set_mask_bit;
  float depth_value;
};
static_assert(sizeof(VRAMCopy) == 48);

struct VRAMReadback
{
  u32 base_coords[2];
  u32 size[2];
};

struct DisplayExtract
{
  u32 vram_offset[2];
  u32 vram_size[2];
  u32 skip_x;
  u32 line_skip;
  u32 line_band;
};
static_assert(sizeof(DisplayExtract) == 28);

struct Downsample
{
  float uv_min[2];
  float uv_max[2];
  float rcp_resolution[2];
  float lod;
};
static_assert(sizeof(Downsample) == 28);

struct BoxDownsample
{
  u32 base_coords[2];
};

} // namespace GPUHWPushConstants
