/*
 * Builds the source text of the shaders that draw into, fill, write, copy, read back and
 * downsample an upscaled VRAM texture. Each generator collects text in its own string stream:
 * header, defines for the variant, shared constants, uniforms, textures, helper functions, entry
 * point, then a body whose #if blocks test those defines. The order is part of the contract,
 * because shader code can use only what stands above it. The settings stored at construction are
 * baked into the text as literals. Vertex and fragment generators for batches must be called with
 * matching flags, since the varyings they declare depend on them.
 */
#include "core/gpu/gpu_hw_shadergen.h"

#include <fmt/format.h>

namespace {

// Writes 1 or 0 instead of true or false, so the name can be tested with a plain #if. The two
// overloads need an argument that is exactly bool or u32: a plain int converts equally well to
// both, and the call would be ambiguous.
void Define(std::stringstream& ss, const char* name, bool value)
{
  ss << "#define " << name << " " << (value ? 1 : 0) << "\n";
}

// The number is written in decimal without a suffix, so #if can compare it. In shader expressions
// it is a signed literal, and bodies that need unsigned arithmetic wrap it in uint().
void Define(std::stringstream& ss, const char* name, u32 value)
{
  ss << "#define " << name << " " << value << "\n";
}

// The wrapped rectangle test and the offset of a pixel from the rectangle's start, both per axis.
constexpr const char* WRAPPED_RECT_FUNCTIONS = R"(
bool OutsideWrappedRect(uint2 d, uint2 start, uint2 end)
{
  return ((d.x < start.x && d.x >= end.x) || (d.y < start.y && d.y >= end.y));
}

uint2 OffsetFromStart(uint2 d, uint2 start, uint2 size)
{
  return uint2((d.x >= start.x) ? (d.x - start.x) : (size.x - start.x + d.x),
               (d.y >= start.y) ? (d.y - start.y) : (size.y - start.y + d.y));
}
)";

} // namespace

// These values end up as constants or defines in the generated text, so a changed setting takes
// effect only in shaders generated by an object built with it. The resolution scale is used as a
// divisor and must be at least 1. A multisample count of 1 means no multisampling. The VRAM height
// must be a power of two, because the shaders wrap coordinates with height minus one as a bit
// mask.
GPU_HW_ShaderGen::GPU_HW_ShaderGen(RenderAPI render_api, GPUShaderLanguage language, bool supports_dual_source_blend,
                                   bool supports_framebuffer_fetch, u32 resolution_scale, u32 multisamples,
                                   u32 vram_height, bool per_sample_shading, bool true_color, bool scaled_dithering,
                                   bool write_mask_as_depth, bool disable_color_perspective, bool debanding)
  : ShaderGen(render_api, language, supports_dual_source_blend, supports_framebuffer_fetch),
    m_resolution_scale(resolution_scale), m_multisamples(multisamples), m_vram_height(vram_height),
    m_per_sample_shading(per_sample_shading), m_true_color(true_color), m_scaled_dithering(scaled_dithering),
    m_write_mask_as_depth(write_mask_as_depth), m_disable_color_perspective(disable_color_perspective),
    m_debanding(debanding)
{
}

GPU_HW_ShaderGen::~GPU_HW_ShaderGen() = default;

// Has to follow the header and precede any helper that uses the VRAM constants or the 16-bit
// conversions. It writes declarations and functions at global scope, so it cannot be called once a
// body has been opened.
void GPU_HW_ShaderGen::WriteCommonPrelude(std::stringstream& ss) const
{
  // A define next to the MULTISAMPLES constant below, because the preprocessor can test a define
  // but not a shader constant.
  Define(ss, "MULTISAMPLING", m_multisamples > 1);
  ss << "CONSTANT uint RESOLUTION_SCALE = " << m_resolution_scale << "u;\n";
  ss << "CONSTANT uint2 VRAM_BASE_SIZE = uint2(1024u, " << m_vram_height << "u);\n";
  // Works as a wrap mask only for power-of-two sizes. With a height of 512 the mask is 511, and
  // row 520 wraps to 520 & 511 = 8.
  ss << "CONSTANT uint2 VRAM_BASE_MASK = VRAM_BASE_SIZE - uint2(1u, 1u);\n";
  // The size in upscaled pixels: at scale 4 with a height of 512 it is 4096 x 2048. Shaders differ
  // in which unit their coordinates use, so check for a division or multiplication by
  // RESOLUTION_SCALE before mixing the BASE constants with this one.
  ss << "CONSTANT uint2 VRAM_SIZE = VRAM_BASE_SIZE * RESOLUTION_SCALE;\n";
  ss << "CONSTANT uint MULTISAMPLES = " << m_multisamples << "u;\n";
  ss << "CONSTANT bool PER_SAMPLE_SHADING = " << (m_per_sample_shading ? "true" : "false") << ";\n";
  // Rounding makes the two conversions exact inverses even through an 8-bit channel: 17 becomes
  // 17/31, is stored as 140/255, and 140/255 * 31 = 17.02 rounds back to 17. Truncation would lose
  // a step whenever the stored value fell slightly low. Any alpha above zero sets bit 15, so an
  // averaged pixel counts as masked as soon as one of its contributors was.
  ss << R"(
uint RGBA8ToRGBA5551(float4 v)
{
  uint r = uint(roundEven(v.r * 31.0));
  uint g = uint(roundEven(v.g * 31.0));
  uint b = uint(roundEven(v.b * 31.0));
  uint a = (v.a != 0.0) ? 1u : 0u;
  return r | (g << 5) | (b << 10) | (a << 15);
}

float4 RGBA5551ToRGBA8(uint v)
{
  uint r = v & 31u;
  uint g = (v >> 5) & 31u;
  uint b = (v >> 10) & 31u;
  uint a = (v >> 15) & 1u;
  return float4(float(r) / 31.0, float(g) / 31.0, float(b) / 31.0, float(a));
}

)";
}

// Kept in one place so that the downsample vertex shader and the fragment passes that share its
// uniforms declare the same block. The vertex shader reads the UV bounds, the blur also clamps to
// them, and the adaptive pass reads the reciprocal resolution and the mip level.
void GPU_HW_ShaderGen::WriteDownsampleUniforms(std::stringstream& ss) const
{
  WriteUniformBufferDeclaration(ss, {"float2 u_uv_min", "float2 u_uv_max", "float2 u_rcp_resolution", "float u_lod"},
                                true);
}

// Both batch stages declare this same block, although the vertex body reads none of its members.
// The order of the members decides their place in the block, so whatever fills the buffer has to
// change together with this list.
void GPU_HW_ShaderGen::WriteBatchUniformBuffer(std::stringstream& ss) const
{
  WriteUniformBufferDeclaration(ss,
                                {"uint2 u_texture_window_and", "uint2 u_texture_window_or", "float u_src_alpha_factor",
                                 "float u_dst_alpha_factor", "uint u_interlaced_displayed_field",
                                 "bool u_set_mask_while_drawing", "uint u_interlaced_line_band"},
                                false);
}

// The fragment shader it is paired with must be generated with the same textured, palette and UV
// limit choices. These decide which varyings exist, their order and the width of v_texpage, and
// the two stages do not fit together if they differ.
std::string GPU_HW_ShaderGen::GenerateBatchVertexShader(bool textured, bool palette, bool uv_limits,
                                                        bool force_round_texcoords, bool pgxp_depth) const
{
  std::stringstream ss;
  WriteHeader(ss);
  Define(ss, "TEXTURED", textured);
  Define(ss, "PALETTE", palette);
  Define(ss, "UV_LIMITS", uv_limits);
  Define(ss, "FORCE_ROUND_TEXCOORDS", force_round_texcoords);
  Define(ss, "PGXP_DEPTH", pgxp_depth);
  WriteCommonPrelude(ss);
  WriteBatchUniformBuffer(ss);

  const bool msaa = (m_multisamples > 1);
  // The first two components are the page origin, with bit 31 of y carrying the interleave flag.
  // For a_texpage = 0x1A the low four bits give x = 10 * 64 = 640 and bit 4 gives y = 256.
  // Paletted batches need two more for the start of the palette, taken from the upper half of
  // a_texpage: bits 16 to 21 times 16 for x, and bits 22 to 31 for y.
  const char* texpage = palette ? "uint4 v_texpage" : "uint2 v_texpage";
  // Untextured comes first, so a UV limit request without a texture declares no extra attribute or
  // varying. That agrees with the body, where the limits are handled inside the TEXTURED block.
  if (!textured)
  {
    DeclareVertexEntryPoint(ss, {"float4 a_pos", "float4 a_col0"}, 1, 0, {}, false, {}, msaa, m_per_sample_shading,
                            m_disable_color_perspective);
  }
  else if (uv_limits)
  {
    // The limits arrive as fractions and are multiplied by 255 in the body to get texel numbers.
    // For direct textures they are then scaled like the coordinates: at scale 4 a limit pair of 10
    // and 10 becomes 40 and 43, which covers the four upscaled texels of texel 10.
    DeclareVertexEntryPoint(ss, {"float4 a_pos", "float4 a_col0", "uint a_texcoord", "uint a_texpage",
                                 "float4 a_uv_limits"},
                            1, 1, {{"nointerpolation", texpage}, {"nointerpolation", "float4 v_uv_limits"}}, false, {},
                            msaa, m_per_sample_shading, m_disable_color_perspective);
  }
  else
  {
    DeclareVertexEntryPoint(ss, {"float4 a_pos", "float4 a_col0", "uint a_texcoord", "uint a_texpage"}, 1, 1,
                            {{"nointerpolation", texpage}}, false, {}, msaa, m_per_sample_shading,
                            m_disable_color_perspective);
  }

  // Maps VRAM positions to clip space: x from 0 to 1024 becomes -1 to 1, and y runs from 1 down to
  // -1 before the flip that OpenGL and Vulkan get. Position is multiplied by w at the end because
  // the hardware divides by it again. The screen position is therefore unchanged, while a w other
  // than 1 makes the interpolation of colours and texture coordinates perspective correct. OpenGL
  // expects depth from -1 to 1, hence its extra remapping of z.
  ss << R"({
  // At 1x the pixel centre offset is applied here; upscaled coordinates are adjusted before upload.
  float offset = (RESOLUTION_SCALE == 1u) ? 0.5 : 0.0;
  float pos_x = ((a_pos.x + offset) / 512.0) - 1.0;
  float pos_y = ((a_pos.y + offset) / -(float(VRAM_BASE_SIZE.y) * 0.5)) + 1.0;
#if PGXP_DEPTH
  float pos_z = a_pos.w;
#else
  float pos_z = a_pos.z;
#endif
  float pos_w = a_pos.w;
#if API_OPENGL || API_OPENGL_ES
  pos_z = (pos_z * 2.0) - 1.0;
#endif
#if API_OPENGL || API_OPENGL_ES || API_VULKAN
  pos_y = -pos_y;
#endif
  v_pos = float4(pos_x * pos_w, pos_y * pos_w, pos_z * pos_w, pos_w);
  v_col0 = a_col0;

#if TEXTURED
  // Signed: a flipped block ends one texel before its last (at -1 for a block that reaches 0).
  v_tex0 = float2(float(int(a_texcoord << 16) >> 16), float(int(a_texcoord) >> 16));
#if !PALETTE
  // Direct textures are sampled in upscaled space.
  v_tex0 *= float(RESOLUTION_SCALE);
#endif
  v_texpage.x = (a_texpage & 15u) * 64u;
  v_texpage.y = ((((a_texpage >> 4) & 1u) | (((a_texpage >> 15) & 1u) << 1)) * 256u) |
                (((a_texpage >> 14) & 1u) << 31);
#if PALETTE
  v_texpage.z = ((a_texpage >> 16) & 63u) * 16u;
  v_texpage.w = (a_texpage >> 22) & 1023u;
#endif
#if UV_LIMITS
  v_uv_limits = a_uv_limits * 255.0;
#if FORCE_ROUND_TEXCOORDS && PALETTE
  v_uv_limits.zw += float2(0.5, 0.5);
#elif !PALETTE
  // Keep every upscaled texel of one-texel-high effects.
  v_uv_limits *= float(RESOLUTION_SCALE);
  v_uv_limits.zw += float2(float(RESOLUTION_SCALE - 1u), float(RESOLUTION_SCALE - 1u));
#endif
#endif
#endif
}
)";
  // The stream is not used afterwards, so it is passed as an rvalue, which lets a C++20 library
  // hand over the buffer instead of copying it.
  return std::move(ss).str();
}

// Writes one version of FilteredSampleFromVRAM, with the same signature for each filter. It must
// be written after SampleFromVRAM, ClampUV and TRANSPARENT_PIXEL_COLOR, which the taps use. The
// transparent colour is all zero, so it darkens a weighted sum, and dividing by the coverage
// undoes that: half a texel of red 1.0 and half a transparent one give 0.5 at coverage 0.5, which
// becomes 1.0 again. The division is skipped at zero coverage.
void GPU_HW_ShaderGen::WriteBatchTextureFilter(std::stringstream& ss, GPUTextureFilter filter) const
{
  // For these filters the coverage is snapped to 0 or 1, so texture edges are smoothed in shape
  // but never partly blended with the background. The cut at 0.5 agrees with the fragment body,
  // which discards below 0.5.
  Define(ss, "BINALPHA",
         filter == GPUTextureFilter::BilinearBinAlpha || filter == GPUTextureFilter::JINC2BinAlpha ||
           filter == GPUTextureFilter::xBRBinAlpha);

  // Every tap: the texel at the clamped coordinates, with its coverage (0 for the transparent colour).
  ss << R"(
float4 FilterTap(uint4 texpage, float2 coords, float4 uv_limits, out float coverage)
{
  float4 texel = SampleFromVRAM(texpage, ClampUV(max(coords, float2(0.0, 0.0)), uv_limits));
  coverage = VECTOR_EQ(texel, TRANSPARENT_PIXEL_COLOR) ? 0.0 : 1.0;
  return texel;
}

void FinishFilter(inout float4 texcol, inout float ialpha)
{
  if (ialpha > 0.0)
    texcol.rgb /= ialpha;
#if BINALPHA
  ialpha = (ialpha >= 0.5) ? 1.0 : 0.0;
#endif
}
)";

  // The last branch has no test of its own and takes every filter that is neither bilinear nor
  // JINC2. Nearest would land there too, and the caller avoids that by calling this method only
  // when filtering is on.
  if (filter == GPUTextureFilter::Bilinear || filter == GPUTextureFilter::BilinearBinAlpha)
  {
    // Mixes the texel under the coordinate with its neighbours on the nearer side. For x = 10.75
    // the distance from the centre is 0.25, so the taps are at 10.75 and 11.75 with weights 0.75
    // and 0.25. Exactly at a centre sign() returns 0, both taps read the same texel and the weight
    // of the second is 0.
    ss << R"(
void FilteredSampleFromVRAM(uint4 texpage, float2 coords, float4 uv_limits, out float4 texcol, out float ialpha)
{
  float2 t = frac(coords) - float2(0.5, 0.5);
  float2 s = sign(t);
  float2 w = abs(t);
  float a00, a10, a01, a11;
  float4 s00 = FilterTap(texpage, coords, uv_limits, a00);
  float4 s10 = FilterTap(texpage, coords + float2(s.x, 0.0), uv_limits, a10);
  float4 s01 = FilterTap(texpage, coords + float2(0.0, s.y), uv_limits, a01);
  float4 s11 = FilterTap(texpage, coords + s, uv_limits, a11);
  texcol = lerp(lerp(s00, s10, w.x), lerp(s01, s11, w.x), w.y);
  ialpha = lerp(lerp(a00, a10, w.x), lerp(a01, a11, w.x), w.y);
  FinishFilter(texcol, ialpha);
}
)";
  }
  else if (filter == GPUTextureFilter::JINC2 || filter == GPUTextureFilter::JINC2BinAlpha)
  {
    // Sums 4 x 4 taps from one texel before to two texels after the base: for x = 10.75 the base
    // is 10.5 and the taps lie at 9.5, 10.5, 11.5 and 12.5. The weight at distance 0 is a special
    // case because the formula would divide zero by zero. Weights turn negative between distances
    // of about 1.22 and 2.27, so the sum can overshoot the range of its inputs, which is why the
    // result is pulled back towards the inner four taps. Dividing by the weight sum keeps flat
    // areas unchanged.
    ss << R"(
#define JINC2_WINDOW_SINC 0.44
#define JINC2_SINC 0.82
#define JINC2_AR_STRENGTH 0.8
CONSTANT float JINC2_WA = 1.382300768;
CONSTANT float JINC2_WB = 2.576105976;

// Windowed sinc of the distance from the sampling point; wa * wb at the point itself.
float Jinc2Weight(float x)
{
  return (x == 0.0) ? (JINC2_WA * JINC2_WB) : ((sin(x * JINC2_WA) * sin(x * JINC2_WB)) / (x * x));
}

void FilteredSampleFromVRAM(uint4 texpage, float2 coords, float4 uv_limits, out float4 texcol, out float ialpha)
{
  float2 base = floor(coords - float2(0.5, 0.5)) + float2(0.5, 0.5);
  float2 f = coords - base;
  float4 sum = float4(0.0, 0.0, 0.0, 0.0);
  float coverage_sum = 0.0;
  float weight_sum = 0.0;
  float4 min_col = float4(1.0, 1.0, 1.0, 1.0);
  float4 max_col = float4(0.0, 0.0, 0.0, 0.0);
  float min_cov = 1.0;
  float max_cov = 0.0;
  FOR_UNROLL (int y = -1; y <= 2; y++)
  {
    FOR_UNROLL (int x = -1; x <= 2; x++)
    {
      float2 offset = float2(float(x), float(y));
      float tap_coverage;
      float4 tap = FilterTap(texpage, base + offset, uv_limits, tap_coverage);
      float weight = Jinc2Weight(length(offset - f));
      sum += tap * weight;
      coverage_sum += tap_coverage * weight;
      weight_sum += weight;
      if (x >= 0 && x <= 1 && y >= 0 && y <= 1)
      {
        min_col = min(min_col, tap);
        max_col = max(max_col, tap);
        min_cov = min(min_cov, tap_coverage);
        max_cov = max(max_cov, tap_coverage);
      }
    }
  }
  float4 col = sum / weight_sum;
  float cov = coverage_sum / weight_sum;
  // Anti-ringing: pull the result towards the range of the four nearest taps.
  texcol = lerp(col, clamp(col, min_col, max_col), JINC2_AR_STRENGTH);
  ialpha = lerp(cov, clamp(cov, min_cov, max_cov), JINC2_AR_STRENGTH);
  FinishFilter(texcol, ialpha);
}
)";
  }
  else
  {
    // Corner blending: each corner of the centre texel is blended with its nearer neighbour when the
    // 4 x 4 block around that corner shows an edge running across it.
    ss << R"(
#define XBR_SCALE float2(8.0, 8.0)
#define LUMINANCE_WEIGHT 1.0
#define EQUAL_COLOR_TOLERANCE 0.1176470588235294
#define STEEP_DIRECTION_THRESHOLD 2.2
#define DOMINANT_DIRECTION_THRESHOLD 3.6
#define BLEND_NONE 0
#define BLEND_NORMAL 1
#define BLEND_DOMINANT 2

float ColorDistance(float4 a, float4 b)
{
  float3 d = a.rgb - b.rgb;
  float y = dot(d, float3(0.2627, 0.6780, 0.0593));
  float cb = 0.5 * (d.b - y) / (1.0 - 0.0593);
  float cr = 0.5 * (d.r - y) / (1.0 - 0.2627);
  float da = 0.5 * abs(a.a - b.a);
  return sqrt((LUMINANCE_WEIGHT * y) * (LUMINANCE_WEIGHT * y) + cb * cb + cr * cr) + da;
}

bool ColorsEqual(float4 a, float4 b)
{
  return ColorDistance(a, b) < EQUAL_COLOR_TOLERANCE;
}

// The 4 x 4 block around the corner between f (the centre), g (beside it), j (below it) and k
// (diagonal), rows b c / e f g h / i j k l / n o, decides how that corner of f is blended.
int CornerBlend(float4 b, float4 c, float4 e, float4 f, float4 g, float4 h, float4 i, float4 j, float4 k,
                float4 l, float4 n, float4 o)
{
  if ((ColorsEqual(f, g) && ColorsEqual(j, k)) || (ColorsEqual(f, j) && ColorsEqual(g, k)))
    return BLEND_NONE;
  float jg = ColorDistance(i, f) + ColorDistance(f, c) + ColorDistance(n, k) + ColorDistance(k, h) +
             4.0 * ColorDistance(j, g);
  float fk = ColorDistance(e, j) + ColorDistance(j, o) + ColorDistance(b, g) + ColorDistance(g, l) +
             4.0 * ColorDistance(f, k);
  if (jg >= fk || ColorsEqual(f, g) || ColorsEqual(f, j))
    return BLEND_NONE;
  return (DOMINANT_DIRECTION_THRESHOLD * jg < fk) ? BLEND_DOMINANT : BLEND_NORMAL;
}

// Blends the corner towards +x/+y of a texel, with `p` the position inside the texel (0 to 1 on each
// axis, mirrored so that the corner is at (1, 1)). `side` is the neighbour along x, `below` along y,
// `far_side` and `far_below` the texels beyond them used to tell shallow from steep lines.
void BlendCorner(int blend, float2 p, float4 centre, float4 side, float4 below, float4 far_side, float4 far_below,
                 float4 diagonal, inout float4 result, inout float coverage, float c_side, float c_below)
{
  if (blend == BLEND_NONE)
    return;
  float d_side = ColorDistance(centre, side);
  float d_below = ColorDistance(centre, below);
  float4 blend_col = (d_side <= d_below) ? side : below;
  float blend_cov = (d_side <= d_below) ? c_side : c_below;
  bool shallow = (STEEP_DIRECTION_THRESHOLD * ColorDistance(side, far_below) <= ColorDistance(below, far_side)) &&
                 !ColorsEqual(centre, far_below);
  bool steep = (STEEP_DIRECTION_THRESHOLD * ColorDistance(below, far_side) <= ColorDistance(side, far_below)) &&
               !ColorsEqual(centre, far_side);
  // Signed distance of p from the blend line: positive on the corner's side.
  float dist;
  if (blend == BLEND_DOMINANT && shallow && steep)
    dist = (p.x + p.y - 1.0) * 0.7071068;
  else if (blend == BLEND_DOMINANT && shallow)
    dist = (p.x + 2.0 * p.y - 2.5) * 0.4472136;
  else if (blend == BLEND_DOMINANT && steep)
    dist = (2.0 * p.x + p.y - 2.5) * 0.4472136;
  else
    dist = (p.x + p.y - 1.5) * 0.7071068;
  float amount = smoothstep(-0.5 / XBR_SCALE.x, 0.5 / XBR_SCALE.x, dist);
  result = lerp(result, blend_col, amount);
  coverage = lerp(coverage, blend_cov, amount);
}

void FilteredSampleFromVRAM(uint4 texpage, float2 coords, float4 uv_limits, out float4 texcol, out float ialpha)
{
  float2 centre = floor(coords) + float2(0.5, 0.5);
  float2 p = frac(coords);
  // 3 x 3 neighbourhood a b c / d e f / g h i, and the outer taps beyond each edge.
  float ca, cb, cc, cd, ce, cf, cg, ch, ci;
  float4 a = FilterTap(texpage, centre + float2(-1.0, -1.0), uv_limits, ca);
  float4 b = FilterTap(texpage, centre + float2(0.0, -1.0), uv_limits, cb);
  float4 c = FilterTap(texpage, centre + float2(1.0, -1.0), uv_limits, cc);
  float4 d = FilterTap(texpage, centre + float2(-1.0, 0.0), uv_limits, cd);
  float4 e = FilterTap(texpage, centre, uv_limits, ce);
  float4 f = FilterTap(texpage, centre + float2(1.0, 0.0), uv_limits, cf);
  float4 g = FilterTap(texpage, centre + float2(-1.0, 1.0), uv_limits, cg);
  float4 h = FilterTap(texpage, centre + float2(0.0, 1.0), uv_limits, ch);
  float4 i = FilterTap(texpage, centre + float2(1.0, 1.0), uv_limits, ci);
  float unused;
  float4 a1 = FilterTap(texpage, centre + float2(-1.0, -2.0), uv_limits, unused);
  float4 b1 = FilterTap(texpage, centre + float2(0.0, -2.0), uv_limits, unused);
  float4 c1 = FilterTap(texpage, centre + float2(1.0, -2.0), uv_limits, unused);
  float4 a0 = FilterTap(texpage, centre + float2(-2.0, -1.0), uv_limits, unused);
  float4 d0 = FilterTap(texpage, centre + float2(-2.0, 0.0), uv_limits, unused);
  float4 g0 = FilterTap(texpage, centre + float2(-2.0, 1.0), uv_limits, unused);
  float4 c4 = FilterTap(texpage, centre + float2(2.0, -1.0), uv_limits, unused);
  float4 f4 = FilterTap(texpage, centre + float2(2.0, 0.0), uv_limits, unused);
  float4 i4 = FilterTap(texpage, centre + float2(2.0, 1.0), uv_limits, unused);
  float4 g5 = FilterTap(texpage, centre + float2(-1.0, 2.0), uv_limits, unused);
  float4 h5 = FilterTap(texpage, centre + float2(0.0, 2.0), uv_limits, unused);
  float4 i5 = FilterTap(texpage, centre + float2(1.0, 2.0), uv_limits, unused);

  // The colour carries its coverage in alpha during the blends; the texel's own alpha goes alongside.
  float4 result = e;
  float coverage = ce;
  // Bottom right, bottom left, top right, top left: the block of each corner mirrored into place.
  BlendCorner(CornerBlend(b, c, d, e, f, f4, g, h, i, i4, h5, i5), p, e, f, h, f4, h5, i, result, coverage, cf, ch);
  BlendCorner(CornerBlend(b, a, f, e, d, d0, i, h, g, g0, h5, g5), float2(1.0 - p.x, p.y), e, d, h, d0, h5, g,
              result, coverage, cd, ch);
  BlendCorner(CornerBlend(h, i, d, e, f, f4, a, b, c, c4, b1, c1), float2(p.x, 1.0 - p.y), e, f, b, f4, b1, c,
              result, coverage, cf, cb);
  BlendCorner(CornerBlend(h, g, f, e, d, d0, c, b, a, a0, b1, a1), float2(1.0 - p.x, 1.0 - p.y), e, d, b, d0, b1, a,
              result, coverage, cd, cb);
  texcol = result;
  ialpha = coverage;
  FinishFilter(texcol, ialpha);
}
)";
  }
}

// The generated body rejects pixels of the displayed field, fetches the texel, multiplies it by
// the vertex colour, dithers or truncates, and then either blends in the shader or prepares a
// premultiplied colour for the fixed-function blender. ROV output exists only inside the
// shader-blending path, so use_rov needs render_mode to be ShaderBlend: otherwise the body would
// write o_col0 although no colour target is declared.
std::string GPU_HW_ShaderGen::GenerateBatchFragmentShader(BatchRenderMode render_mode, GPUTransparencyMode transparency,
                                                          BatchTextureMode texture_mode,
                                                          GPUTextureFilter texture_filter, bool uv_limits,
                                                          bool force_round_texcoords, bool dithering,
                                                          bool interlacing, bool check_mask, bool use_rov,
                                                          bool use_rov_depth, bool rov_depth_test) const
{
  const bool textured = (texture_mode != BatchTextureMode::Disabled);
  // Any other enabled mode reads colours directly from VRAM, with coordinates in upscaled space
  // rather than in texels.
  const bool palette =
    (texture_mode == BatchTextureMode::Palette4Bit || texture_mode == BatchTextureMode::Palette8Bit);
  const bool shader_blending = (render_mode == BatchRenderMode::ShaderBlend);
  // A second colour output gives the blender a destination factor per pixel, needed when filtered
  // edges have partial coverage or when opaque and semi-transparent texels share a draw. Shader
  // blending and ROV compute the mix themselves and need none. The pipeline's blend state has to
  // be chosen by the same condition.
  const bool use_dual_source =
    (m_supports_dual_source_blend && !use_rov && !shader_blending &&
     (texture_filter != GPUTextureFilter::Nearest || render_mode == BatchRenderMode::TransparentAndOpaque ||
      render_mode == BatchRenderMode::OnlyTransparent));
  // Guards only the writing of the filter functions. The TEXTURE_FILTERING define below follows
  // the filter setting alone, so it can be 1 for an untextured batch. The call to the filter
  // stands inside the TEXTURED block, so no undefined function is referenced.
  const bool filtering = (textured && texture_filter != GPUTextureFilter::Nearest);

  std::stringstream ss;
  WriteHeader(ss, use_rov);
  // This is 1 for shader blending as well. There each pixel still decides by its own
  // semi-transparency, and an opaque texel replaces the blended result with the foreground colour.
  Define(ss, "TRANSPARENCY", render_mode != BatchRenderMode::TransparencyDisabled);
  // With this mode and the next, a textured batch can be drawn in two passes: one discards
  // semi-transparent texels, the other discards opaque ones. Untextured pixels count as
  // semi-transparent and are discarded by neither.
  Define(ss, "TRANSPARENCY_ONLY_OPAQUE", render_mode == BatchRenderMode::OnlyOpaque);
  Define(ss, "TRANSPARENCY_ONLY_TRANSPARENT", render_mode == BatchRenderMode::OnlyTransparent);
  // The body compares this with literal numbers, so the enum values are part of the contract: 0
  // averages, 1 adds, 2 subtracts, 3 adds a quarter of the foreground, and anything else keeps the
  // foreground. Without true colour the sum is made in 5-bit steps and floored: background 31 and
  // foreground 10 in mode 0 give 20.5, which becomes 20.
  Define(ss, "TRANSPARENCY_MODE", static_cast<u32>(transparency));
  Define(ss, "SHADER_BLENDING", shader_blending);
  // The body looks at this only when it blends in the shader, where it can read the destination
  // alpha. On the other path the define changes nothing, and the mask test has to come from
  // elsewhere, such as a depth test.
  Define(ss, "CHECK_MASK_BIT", check_mask);
  Define(ss, "TEXTURED", textured);
  Define(ss, "PALETTE", palette);
  Define(ss, "PALETTE_4_BIT", texture_mode == BatchTextureMode::Palette4Bit);
  Define(ss, "PALETTE_8_BIT", texture_mode == BatchTextureMode::Palette8Bit);
  Define(ss, "DITHERING", dithering);
  // Scaled dithering steps through the matrix once per output pixel. Otherwise the position is
  // first divided by the scale, so that a whole native pixel shares one offset: at scale 4, column
  // 9 uses cell 9 / 4 = 2.
  Define(ss, "DITHERING_SCALED", m_scaled_dithering);
  Define(ss, "DEBANDING", m_debanding && m_true_color);
  Define(ss, "INTERLACING", interlacing);
  // Decides the range of icolor after modulation: 0 to 255 with true colour, 0 to 31 without,
  // which is why the body divides by 255 or by 31. A vertex colour of 128 is neutral: (255 * 128)
  // >> 7 = 255, and (31 * 128) >> 4 = 248, which >> 3 turns back into 31. Brighter vertex colours
  // can exceed the range, so each path clamps, either in the dither function or with min().
  Define(ss, "TRUE_COLOR", m_true_color);
  Define(ss, "TEXTURE_FILTERING", texture_filter != GPUTextureFilter::Nearest);
  Define(ss, "UV_LIMITS", uv_limits);
  // Loading the background, testing and storing must stay between the region markers, which order
  // overlapping pixels. Inside the region a failed test sets a flag instead of using discard, so
  // control reaches the closing marker on either outcome.
  Define(ss, "USE_ROV", use_rov);
  Define(ss, "USE_ROV_DEPTH", use_rov_depth);
  // The test loads rov_depth, and that image is declared only with use_rov_depth, so this flag
  // must not be set without the other.
  Define(ss, "ROV_DEPTH_TEST", rov_depth_test);
  // Taken from the same variable as the number of targets further down, so o_col1 is written
  // exactly when it is declared. For an opaque filtered pixel it holds 1 - ialpha: a coverage of
  // 0.75 keeps a quarter of the background.
  Define(ss, "USE_DUAL_SOURCE", use_dual_source);
  // Depth then doubles as a copy of the mask bit: a pixel without the bit writes 0, one with it
  // writes its own z. The fill, write and copy shaders also write depth under this define, so that
  // it keeps following the alpha channel.
  Define(ss, "WRITE_MASK_AS_DEPTH", m_write_mask_as_depth);
  Define(ss, "FORCE_ROUND_TEXCOORDS", force_round_texcoords);
  // Needed beside RESOLUTION_SCALE because the sampling functions choose their code with #if,
  // which cannot read a shader constant.
  Define(ss, "UPSCALED", m_resolution_scale > 1);
  WriteCommonPrelude(ss);
  WriteBatchUniformBuffer(ss);
  // Declared for untextured batches too, because the text of SampleFromVRAM is written in every
  // variant and refers to it.
  DeclareTexture(ss, "samp0", 0);
  // These images replace the render target: with ROV no colour output is declared and the body
  // stores the result itself.
  if (use_rov)
  {
    DeclareImage(ss, "rov_color", 0);
    if (use_rov_depth)
      DeclareImage(ss, "rov_depth", 1, true);
  }

  // GLSL needs an array constructor, while HLSL takes a braced initialiser list. The closing text
  // after the loop has to match the opening chosen here.
  if (m_glsl)
    ss << "CONSTANT int[16] s_dither_values = int[16]( ";
  else
    ss << "CONSTANT int s_dither_values[] = {";
  // Indexed as row * 4 + column, with offsets in 8-bit colour steps that decide which way the
  // following >> 3 falls. For a value of 102, cells with an offset of 2 or 3 reach 104 and give
  // 13, and the other cells give 12. The sum is made in signed integers because a dark value can
  // drop below zero before the clamp.
  static constexpr int DITHER_MATRIX[16] = {-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2};
  for (u32 i = 0; i < 16; i++)
    ss << (i > 0 ? ", " : "") << DITHER_MATRIX[i];
  ss << (m_glsl ? " );\n" : "};\n");

  // In SampleFromVRAM a 4-bit page packs four texels into one VRAM pixel: x = 13 reads pixel 3 and
  // shifts by 4 bits. An 8-bit page packs two, so 13 reads pixel 6 and shifts by 8. Indices are
  // read from the first upscaled pixel of each native one. Direct texels keep their fraction: at
  // scale 4, coordinate 42.5 is texel 10.625, so only 10 passes through the window and the page
  // offset, and page 640 yields upscaled column floor(650.625 * 4) = 2602.
  ss << R"(
uint3 ApplyDithering(uint2 coord, uint3 icol)
{
#if DITHERING_SCALED
  uint2 fc = coord & uint2(3u, 3u);
#else
  uint2 fc = (coord / uint2(RESOLUTION_SCALE, RESOLUTION_SCALE)) & uint2(3u, 3u);
#endif
  int offset = s_dither_values[fc.y * 4u + fc.x];
#if !TRUE_COLOR
  return uint3(clamp((int3(icol) + int3(offset, offset, offset)) >> 3, 0, 31));
#else
  return uint3(clamp(int3(icol) + int3(offset, offset, offset), 0, 255));
#endif
}

CONSTANT float4 TRANSPARENT_PIXEL_COLOR = float4(0.0, 0.0, 0.0, 0.0);

uint2 ApplyTextureWindow(uint2 coords)
{
  return (coords & u_texture_window_and) | u_texture_window_or;
}

uint2 FloatToIntegerCoords(float2 coords)
{
#if !UPSCALED || FORCE_ROUND_TEXCOORDS
  return uint2(int2(roundEven(coords)));
#else
  return uint2(int2(floor(coords)));
#endif
}

float4 SampleFromVRAM(uint4 texpage, float2 coords)
{
  uint base_y = texpage.y & VRAM_BASE_MASK.y;
  bool interleaved = ((texpage.y & 0x80000000u) != 0u);
#if PALETTE
  uint2 icoord = ApplyTextureWindow(FloatToIntegerCoords(coords));
  uint2 vicoord;
#if PALETTE_4_BIT
  uint subpixel = icoord.x & 3u;
  if (interleaved)
  {
    vicoord = uint2(texpage.x + ((icoord.x >> 2) & ~0x3Cu) + ((icoord.y << 2) & 0x3Cu),
                    base_y + (icoord.y & ~0x0Fu) + ((icoord.x >> 4) & 0x0Fu));
  }
  else
  {
    vicoord = uint2(texpage.x + (icoord.x / 4u), base_y + icoord.y);
  }
#else
  uint subpixel = icoord.x & 1u;
  if (interleaved)
  {
    vicoord = uint2(texpage.x + ((icoord.x >> 1) & ~0x78u) + ((icoord.x << 2) & 0x40u) + ((icoord.y << 3) & 0x38u),
                    base_y + (icoord.y & ~0x07u) + ((icoord.x >> 5) & 0x07u));
  }
  else
  {
    vicoord = uint2(texpage.x + (icoord.x / 2u), base_y + icoord.y);
  }
#endif
  vicoord = vicoord & VRAM_BASE_MASK;
  uint palette_value = RGBA8ToRGBA5551(LOAD_TEXTURE(samp0, int2(vicoord * RESOLUTION_SCALE), 0));
#if PALETTE_4_BIT
  uint palette_index = (palette_value >> (subpixel * 4u)) & 0x0Fu;
#else
  uint palette_index = (palette_value >> (subpixel * 8u)) & 0xFFu;
#endif
  uint2 palette_coord = uint2((texpage.z + palette_index) & VRAM_BASE_MASK.x, texpage.w & VRAM_BASE_MASK.y);
  return LOAD_TEXTURE(samp0, int2(palette_coord * RESOLUTION_SCALE), 0);
#elif !UPSCALED
  uint2 direct = (uint2(texpage.x, base_y) + ApplyTextureWindow(FloatToIntegerCoords(coords))) & VRAM_BASE_MASK;
  return LOAD_TEXTURE(samp0, int2(direct), 0);
#else
  // The whole-texel part goes through the window and the page, the fraction stays upscaled.
  float2 n = coords / float(RESOLUTION_SCALE);
  uint2 direct = (uint2(texpage.x, base_y) + ApplyTextureWindow(uint2(int2(floor(n))))) & VRAM_BASE_MASK;
  float2 upscaled = (float2(direct) + frac(n)) * float(RESOLUTION_SCALE);
  return LOAD_TEXTURE(samp0, int2(floor(upscaled)), 0);
#endif
}

float3 ApplyDebanding(float2 frag_coord)
{
#if DEBANDING
  float v = dot(float2(171.0, 231.0), frag_coord);
  float3 d = frac(float3(v, v, v) / float3(103.0, 71.0, 97.0));
  return (d - float3(0.5, 0.5, 0.5)) / 255.0;
#else
  return float3(0.0, 0.0, 0.0);
#endif
}

float2 ClampUV(float2 coords, float4 uv_limits)
{
#if UV_LIMITS
  return clamp(coords, uv_limits.xy, uv_limits.zw);
#else
  return coords;
#endif
}
)";

  // Placed after the block above, whose sampling and clamping functions the filter calls, and
  // before the entry point, which calls the filter.
  if (filtering)
    WriteBatchTextureFilter(ss, texture_filter);

  const bool msaa = (m_multisamples > 1);
  // With ROV there is nothing for the output merger to write. Otherwise the count has to agree
  // with use_dual_source, because the body assigns o_col1 under the matching define.
  const u32 num_targets = use_rov ? 0 : (use_dual_source ? 2 : 1);
  // Shader blending without ROV reads the current pixel through LAST_FRAG_COLOR, so the entry
  // point has to be declared with that access.
  const bool feedback = (shader_blending && !use_rov);
  // Must be the same choice as in the batch vertex shader. The body widens the two-component form
  // to uint4, so the sampling functions have a single signature.
  const char* texpage = palette ? "uint4 v_texpage" : "uint2 v_texpage";
  const auto declare = [&](std::initializer_list<ExtraVarying> extras) {
    DeclareFragmentEntryPoint(ss, 1, textured ? 1 : 0, extras, true, num_targets, use_dual_source,
                              m_write_mask_as_depth, msaa, m_per_sample_shading, false, m_disable_color_perspective,
                              feedback, use_rov);
  };
  // The extra varyings follow the order used by the vertex shader, v_texpage before v_uv_limits.
  // As there, limits are ignored for an untextured batch.
  if (!textured)
    declare({});
  else if (uv_limits)
    declare({{"nointerpolation", texpage}, {"nointerpolation", "float4 v_uv_limits"}});
  else
    declare({{"nointerpolation", texpage}});

  // Coverage below 0.5 is discarded before anything else uses it, so the later divisions by ialpha
  // never meet zero. In the fixed-function path the colour is multiplied by the coverage and, for
  // semi-transparent pixels, by the source factor, so the blender has to add it without a further
  // source factor. Without true colour the product is floored in 5-bit steps before the division
  // by 31, as the blender would otherwise receive fractions of a step. Alpha carries the mask bit,
  // not an opacity.
  ss << R"({
  uint3 vertcol = uint3(roundEven(v_col0.rgb * 255.0 + ApplyDebanding(v_pos.xy)));
  uint2 fragpos = uint2(v_pos.xy);

#if INTERLACING
  uint field_line = (u_interlaced_line_band == 1u) ? fragpos.y : (fragpos.y / RESOLUTION_SCALE);
  if ((field_line & 1u) == u_interlaced_displayed_field)
    discard;
#endif

  bool semitransparent;
  uint3 icolor;
  float ialpha;
  float oalpha;

#if TEXTURED
#if PALETTE
  uint4 texpage = v_texpage;
#else
  uint4 texpage = uint4(v_texpage, 0u, 0u);
#endif
#if UV_LIMITS
  float4 uv_limits = v_uv_limits;
#else
  float4 uv_limits = float4(0.0, 0.0, 0.0, 0.0);
#endif
  float4 texcol;
#if TEXTURE_FILTERING
  FilteredSampleFromVRAM(texpage, v_tex0, uv_limits, texcol, ialpha);
  if (ialpha < 0.5)
    discard;
#else
  texcol = SampleFromVRAM(texpage, ClampUV(v_tex0, uv_limits));
  if (VECTOR_EQ(texcol, TRANSPARENT_PIXEL_COLOR))
    discard;
  ialpha = 1.0;
#endif
  semitransparent = (texcol.a >= 0.5);
#if !TRUE_COLOR
  icolor = uint3(roundEven(texcol.rgb * 255.0)) >> 3;
  icolor = (icolor * vertcol) >> 4;
#if DITHERING
  icolor = ApplyDithering(fragpos, icolor);
#else
  icolor = min(icolor >> 3, uint3(31u, 31u, 31u));
#endif
#else
  icolor = uint3(roundEven(texcol.rgb * 255.0 + ApplyDebanding(v_pos.xy)));
  icolor = (icolor * vertcol) >> 7;
#if DITHERING
  icolor = ApplyDithering(fragpos, icolor);
#else
  icolor = min(icolor, uint3(255u, 255u, 255u));
#endif
#endif
  oalpha = (u_set_mask_while_drawing || semitransparent) ? 1.0 : 0.0;
#else
  semitransparent = true;
  icolor = vertcol;
  ialpha = 1.0;
#if DITHERING
  icolor = ApplyDithering(fragpos, icolor);
#elif !TRUE_COLOR
  icolor = icolor >> 3;
#endif
  oalpha = u_set_mask_while_drawing ? 1.0 : 0.0;
#endif

#if SHADER_BLENDING
#if USE_ROV
  BEGIN_ROV_REGION;
  float4 bg_col = ROV_LOAD(rov_color, fragpos);
  bool discarded = false;
#if ROV_DEPTH_TEST
  discarded = (v_pos.z > ROV_LOAD(rov_depth, fragpos).r);
#endif
#if CHECK_MASK_BIT
  discarded = discarded || (bg_col.a != 0.0);
#endif
#else
  float4 bg_col = LAST_FRAG_COLOR;
#if CHECK_MASK_BIT
  if (bg_col.a != 0.0)
    discard;
#endif
#endif

  float4 fg_col = float4(float3(icolor), oalpha);
#if TRUE_COLOR
  fg_col.rgb /= 255.0;
#elif TRANSPARENCY
  bg_col.rgb = roundEven(bg_col.rgb * 31.0);
#endif
#if TEXTURE_FILTERING
#if TRANSPARENCY_MODE == 0 || TRANSPARENCY_MODE == 3
  bg_col.rgb /= ialpha;
#endif
  fg_col.rgb *= ialpha;
#endif

  float4 o_color;
  o_color.a = fg_col.a;
#if TRANSPARENCY_MODE == 0
  o_color.rgb = (bg_col.rgb * 0.5) + (fg_col.rgb * 0.5);
#elif TRANSPARENCY_MODE == 1
  o_color.rgb = bg_col.rgb + fg_col.rgb;
#elif TRANSPARENCY_MODE == 2
  o_color.rgb = bg_col.rgb - fg_col.rgb;
#elif TRANSPARENCY_MODE == 3
  o_color.rgb = bg_col.rgb + (fg_col.rgb * 0.25);
#else
  o_color.rgb = fg_col.rgb;
#endif
#if !TRUE_COLOR && TRANSPARENCY
  o_color.rgb = floor(o_color.rgb);
#endif
#if TRANSPARENCY
  if (!semitransparent)
    o_color = fg_col;
#endif
#if !TRUE_COLOR
  o_color.rgb /= 31.0;
#endif

#if USE_ROV
  if (!discarded)
  {
    ROV_STORE(rov_color, fragpos, o_color);
#if USE_ROV_DEPTH
    ROV_STORE(rov_depth, fragpos, float4(v_pos.z, 0.0, 0.0, 0.0));
#endif
  }
  END_ROV_REGION;
#else
  o_col0 = o_color;
#endif
#if WRITE_MASK_AS_DEPTH
  o_depth = oalpha * v_pos.z;
#endif

#else
#if TRANSPARENCY && TEXTURED
#if TRANSPARENCY_ONLY_OPAQUE
  if (semitransparent)
    discard;
#elif TRANSPARENCY_ONLY_TRANSPARENT
  if (!semitransparent)
    discard;
#endif
#endif
  float premultiply = ialpha;
#if TRANSPARENCY
  if (semitransparent)
    premultiply *= u_src_alpha_factor;
#endif
#if TRUE_COLOR
  o_col0 = float4((float3(icolor) * premultiply) / 255.0, oalpha);
#else
  // The alpha is applied before the 16-bit truncation so that no extra precision reaches the blender.
  o_col0 = float4(floor(float3(icolor) * premultiply) / 31.0, oalpha);
#endif
#if USE_DUAL_SOURCE
#if TRANSPARENCY
  o_col1 = float4(0.0, 0.0, 0.0, semitransparent ? (u_dst_alpha_factor / ialpha) : (1.0 - ialpha));
#else
  o_col1 = float4(0.0, 0.0, 0.0, 1.0 - ialpha);
#endif
#endif
#if WRITE_MASK_AS_DEPTH
  o_depth = oalpha * v_pos.z;
#endif
#endif
}
)";
  return std::move(ss).str();
}

// Turns each triangle into three separate line strips, 0-1, 1-2 and 2-0, which makes the six
// vertices declared as the maximum. One strip would need a repeated first vertex to close the
// outline. Only the position is passed on, which fits the wireframe fragment shader, declared
// without colour or texture inputs.
std::string GPU_HW_ShaderGen::GenerateWireframeGeometryShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  WriteCommonPrelude(ss);
  if (m_glsl)
  {
    ss << R"(layout(triangles) in;
layout(line_strip, max_vertices = 6) out;

void main()
{
  gl_Position = gl_in[0].gl_Position;
  EmitVertex();
  gl_Position = gl_in[1].gl_Position;
  EmitVertex();
  EndPrimitive();
  gl_Position = gl_in[1].gl_Position;
  EmitVertex();
  gl_Position = gl_in[2].gl_Position;
  EmitVertex();
  EndPrimitive();
  gl_Position = gl_in[2].gl_Position;
  EmitVertex();
  gl_Position = gl_in[0].gl_Position;
  EmitVertex();
  EndPrimitive();
}
)";
  }
  else
  {
    ss << R"(struct GSInput
{
  float4 col0 : COLOR0;
  float4 pos : SV_Position;
};

struct GSOutput
{
  float4 pos : SV_Position;
};

GSOutput MakeOutput(GSInput v)
{
  GSOutput o;
  o.pos = v.pos;
  return o;
}

[maxvertexcount(6)]
void main(triangle GSInput input[3], inout LineStream<GSOutput> output)
{
  output.Append(MakeOutput(input[0]));
  output.Append(MakeOutput(input[1]));
  output.RestartStrip();
  output.Append(MakeOutput(input[1]));
  output.Append(MakeOutput(input[2]));
  output.RestartStrip();
  output.Append(MakeOutput(input[2]));
  output.Append(MakeOutput(input[0]));
  output.RestartStrip();
}
)";
  }
  return std::move(ss).str();
}

// Draws each line in one fixed colour. The alpha of 0.5 makes the lines translucent only if the
// pipeline blends by source alpha.
std::string GPU_HW_ShaderGen::GenerateWireframeFragmentShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  WriteCommonPrelude(ss);
  DeclareFragmentEntryPoint(ss, 0, 0);
  ss << "{\n  o_col0 = float4(1.0, 1.0, 1.0, 0.5);\n}\n";
  return std::move(ss).str();
}

// The pixel position is compared without dividing by the scale, so the rectangle uniforms are in
// upscaled pixels here, unlike those of the VRAM write shader.
std::string GPU_HW_ShaderGen::GenerateVRAMFillFragmentShader(bool wrapped, bool interlaced) const
{
  std::stringstream ss;
  WriteHeader(ss);
  Define(ss, "WRITE_MASK_AS_DEPTH", m_write_mask_as_depth);
  Define(ss, "WRAPPED", wrapped);
  Define(ss, "INTERLACED", interlaced);
  WriteCommonPrelude(ss);
  WriteUniformBufferDeclaration(ss,
                                {"uint2 u_dst_coords", "uint2 u_end_coords", "float4 u_fill_color",
                                 "uint u_interlaced_displayed_field", "uint u_interlaced_line_band"},
                                true);
  // The rectangle test matters only on an axis that wraps, where end is smaller than start: with
  // start 1000 and end 24, column 500 is outside while 1010 and 10 are inside. If start is not
  // above end, no value can be both below start and at or past end, so nothing is rejected and the
  // drawn geometry has to set the bounds.
  ss << WRAPPED_RECT_FUNCTIONS;
  // The pixel position is requested under the same condition as the #if in the body that reads it.
  // A further use of v_pos has to widen both.
  DeclareFragmentEntryPoint(ss, 0, 1, {}, wrapped || interlaced, 1, false, m_write_mask_as_depth);
  ss << R"({
#if INTERLACED || WRAPPED
  uint2 dst_coords = uint2(v_pos.xy);
#endif
#if INTERLACED
  uint field_line = (u_interlaced_line_band == 1u) ? dst_coords.y : (dst_coords.y / RESOLUTION_SCALE);
  if ((field_line & 1u) == u_interlaced_displayed_field)
    discard;
#endif
#if WRAPPED
  if (OutsideWrappedRect(dst_coords, u_dst_coords, u_end_coords))
    discard;
#endif
  o_col0 = u_fill_color;
#if WRITE_MASK_AS_DEPTH
  o_depth = u_fill_color.a;
#endif
}
)";
  return std::move(ss).str();
}

// Converts 16-bit source pixels to the VRAM colour format. Position is divided by the scale first,
// so the uniforms are in native pixels and every upscaled pixel inside a native one receives the
// same value.
std::string GPU_HW_ShaderGen::GenerateVRAMWriteFragmentShader(bool check_mask, bool use_buffer, bool use_ssbo) const
{
  std::stringstream ss;
  WriteHeader(ss);
  Define(ss, "WRITE_MASK_AS_DEPTH", m_write_mask_as_depth);
  Define(ss, "CHECK_MASK_BIT", check_mask);
  Define(ss, "USE_BUFFER", use_buffer);
  WriteCommonPrelude(ss);
  WriteUniformBufferDeclaration(ss,
                                {"uint2 u_base_coords", "uint2 u_end_coords", "uint2 u_size", "uint2 u_vram_size",
                                 "uint u_buffer_base_offset", "uint u_mask_or_bits", "float u_depth_value"},
                                true);

  // Storage buffers are written only in the GLSL form. An HLSL build that asks for one takes the
  // texture buffer branch instead, and both supply GET_VALUE, so the body does not depend on the
  // choice.
  if (use_buffer && use_ssbo && m_glsl)
  {
    ss << "layout(std430";
    // The binding has to match the pipeline layout of each API. If none of the branches applies,
    // the block is left without a number in the shader text.
    if (IsVulkan())
      ss << ", set = 0, binding = 0";
    else if (IsMetal())
      ss << ", set = 0, binding = 1";
    else if (UseGLSLBindingLayout())
      ss << ", binding = 0";
    ss << ") readonly restrict buffer SSBO {\n  uint ssbo_data[];\n};\n\n";
    // The upper half of an odd word's value is ignored by the conversion.
    ss << "#define GET_VALUE(buffer_offset) (ssbo_data[(buffer_offset) / 2u] >> (((buffer_offset) % 2u) * 16u))\n\n";
  }
  else if (use_buffer)
  {
    // Here one element is one 16-bit pixel, so the offset is used directly, whereas the storage
    // buffer packs two pixels in a word: offset 5 reads word 2 and shifts by 16.
    DeclareTextureBuffer(ss, "samp0", 0, true, true);
    ss << "#define GET_VALUE(buffer_offset) (LOAD_TEXTURE_BUFFER(samp0, int(buffer_offset)).r)\n\n";
  }
  else
  {
    // The texture path addresses the source by column and row, so the buffer offset has no effect
    // here. The body ORs the loaded value with an integer, so the texture must hold unsigned
    // integers rather than normalised colours.
    DeclareTexture(ss, "samp0", 0, false, true, true);
  }
  // A separate texture is needed because the shader tests the old alpha of the very pixels it is
  // drawing over.
  if (check_mask)
    DeclareTexture(ss, "samp1", 1);

  ss << WRAPPED_RECT_FUNCTIONS;
  DeclareFragmentEntryPoint(ss, 0, 1, {}, true, 1, false, m_write_mask_as_depth);
  // OffsetFromStart also handles a wrapped rectangle: with start 1020 in a VRAM 1024 wide, column
  // 2 is 1024 - 1020 + 2 = 6 pixels in. In row 3 of a transfer 8 pixels wide that is element 3 * 8
  // + 6 = 30, counted from the base offset. The mask bits are ORed in before the conversion, so a
  // forced bit 15 reaches both the alpha and the depth output.
  ss << R"({
#if CHECK_MASK_BIT
  // The read texture holds the mask bits as they were before this transfer.
  if (LOAD_TEXTURE(samp1, int2(v_pos.xy), 0).a == 1.0)
    discard;
#endif
  uint2 coords = uint2(v_pos.xy) / uint2(RESOLUTION_SCALE, RESOLUTION_SCALE);
  if (OutsideWrappedRect(coords, u_base_coords, u_end_coords))
    discard;
  uint2 offset = OffsetFromStart(coords, u_base_coords, u_vram_size);
#if USE_BUFFER
  uint value = GET_VALUE(u_buffer_base_offset + (offset.y * u_size.x) + offset.x) | u_mask_or_bits;
#else
  uint value = LOAD_TEXTURE(samp0, int2(offset), 0).r | u_mask_or_bits;
#endif
  o_col0 = RGBA5551ToRGBA8(value);
#if WRITE_MASK_AS_DEPTH
  o_depth = (o_col0.a == 1.0) ? u_depth_value : 0.0;
#endif
}
)";
  return std::move(ss).str();
}

// Works on upscaled pixels throughout, so a copy keeps the extra detail instead of repeating
// native pixels. All the coordinate and size uniforms must therefore be scaled.
std::string GPU_HW_ShaderGen::GenerateVRAMCopyFragmentShader(bool check_mask) const
{
  std::stringstream ss;
  WriteHeader(ss);
  Define(ss, "WRITE_MASK_AS_DEPTH", m_write_mask_as_depth);
  Define(ss, "CHECK_MASK_BIT", check_mask);
  Define(ss, "MSAA_COPY", false);
  WriteCommonPrelude(ss);
  WriteUniformBufferDeclaration(ss,
                                {"uint2 u_src_coords", "uint2 u_dst_coords", "uint2 u_end_coords", "uint2 u_size",
                                 "uint2 u_vram_size", "bool u_set_mask_bit", "float u_depth_value"},
                                true);
  DeclareTexture(ss, "samp0", 0);
  // The body reads samp1 only under CHECK_MASK_BIT, which is set from the same flag. Destination
  // pixels whose alpha is exactly 1 are left untouched.
  if (check_mask)
    DeclareTexture(ss, "samp1", 1);
  ss << WRAPPED_RECT_FUNCTIONS;
  DeclareFragmentEntryPoint(ss, 0, 1, {}, true, 1, false, m_write_mask_as_depth);
  // The source position wraps separately from the destination: source column 4090 plus an offset
  // of 10 in a VRAM 4096 wide reads column 4. Forcing the mask bit changes only the alpha, and the
  // colour is copied as it is.
  ss << R"({
  uint2 dst_coords = uint2(v_pos.xy);
  if (OutsideWrappedRect(dst_coords, u_dst_coords, u_end_coords))
    discard;
#if CHECK_MASK_BIT
  if (LOAD_TEXTURE(samp1, int2(dst_coords), 0).a == 1.0)
    discard;
#endif
  uint2 src_coords = (u_src_coords + OffsetFromStart(dst_coords, u_dst_coords, u_vram_size)) % u_vram_size;
  float4 color = LOAD_TEXTURE(samp0, int2(src_coords), 0);
  o_col0 = float4(color.rgb, u_set_mask_bit ? 1.0 : color.a);
#if WRITE_MASK_AS_DEPTH
  o_depth = u_set_mask_bit ? 1.0 : ((o_col0.a == 1.0) ? u_depth_value : 0.0);
#endif
}
)";
  return std::move(ss).str();
}

// Gives the callers LoadVRAM, and LoadDepth on request, so their bodies need not care about
// multisampling. The textures must already be declared under the names samp0 and samp1, with the
// same multisampled setting as passed here.
void GPU_HW_ShaderGen::WriteVRAMLoad(std::stringstream& ss, bool multisampled, bool with_depth) const
{
  // Multisampled VRAM reads average every sample of the pixel.
  const auto write_load = [&](const char* type, const char* name, const char* texture, const char* swizzle) {
    ss << type << " " << name << "(int2 coords)\n{\n";
    if (multisampled)
    {
      // Sample 0 starts the sum and the loop continues at 1, so no zero value is needed for either
      // return type. Alpha is averaged as well: one masked sample of four gives 0.25.
      ss << "  " << type << " value = LOAD_TEXTURE_MS(" << texture << ", coords, 0u)" << swizzle << ";\n";
      ss << "  FOR_UNROLL (uint sample_index = 1u; sample_index < MULTISAMPLES; sample_index++)\n";
      ss << "    value += LOAD_TEXTURE_MS(" << texture << ", coords, sample_index)" << swizzle << ";\n";
      ss << "  return value / float(MULTISAMPLES);\n";
    }
    else
    {
      ss << "  return LOAD_TEXTURE(" << texture << ", coords, 0)" << swizzle << ";\n";
    }
    ss << "}\n\n";
  };
  write_load("float4", "LoadVRAM", "samp0", "");
  // Written only on request, because the function names samp1, which a shader without a depth
  // texture does not declare.
  if (with_depth)
    write_load("float", "LoadDepth", "samp1", ".r");
}

// Produces native 16-bit pixels packed in pairs into four 8-bit channels, so the target needs half
// as many columns as the region has pixels.
std::string GPU_HW_ShaderGen::GenerateVRAMReadbackFragmentShader() const
{
  const bool msaa = (m_multisamples > 1);
  std::stringstream ss;
  WriteHeader(ss);
  WriteCommonPrelude(ss);
  WriteUniformBufferDeclaration(ss, {"uint2 u_base_coords", "uint2 u_size"}, true);
  DeclareTexture(ss, "samp0", 0, msaa);
  WriteVRAMLoad(ss, msaa, false);
  // At scale 1 the pixel is converted directly. At higher scales the whole block is averaged
  // before the conversion to 5 bits, which rounds once instead of once per pixel. Because any
  // alpha above zero sets bit 15, a single masked pixel in the block marks the native pixel as
  // masked.
  ss << R"(// One 16-bit pixel, box-filtered over its upscaled block.
uint SampleVRAM(uint2 coords)
{
  if (RESOLUTION_SCALE == 1u)
    return RGBA8ToRGBA5551(LoadVRAM(int2(coords)));

  float4 value = float4(0.0, 0.0, 0.0, 0.0);
  uint2 base = coords * RESOLUTION_SCALE;
  FOR_LOOP (uint y = 0u; y < RESOLUTION_SCALE; y++)
  {
    FOR_LOOP (uint x = 0u; x < RESOLUTION_SCALE; x++)
      value += LoadVRAM(int2(base + uint2(x, y)));
  }
  return RGBA8ToRGBA5551(value / float(RESOLUTION_SCALE * RESOLUTION_SCALE));
}

)";
  DeclareFragmentEntryPoint(ss, 0, 1, {}, true);
  // Output column 5 reads VRAM columns 10 and 11 relative to the base. The low byte of each value
  // goes first: 0x8421 is written as 0x21, then 0x84. Dividing by 255 makes an 8-bit normalised
  // target store exactly these bytes.
  ss << R"({
  // Two VRAM pixels per texel, in VRAM byte order.
  uint2 sample_coords = uint2(uint(v_pos.x) * 2u, uint(v_pos.y)) + u_base_coords;
  uint left = SampleVRAM(sample_coords);
  uint right = SampleVRAM(sample_coords + uint2(1u, 0u));
  o_col0 = float4(float(left & 0xFFu), float((left >> 8) & 0xFFu), float(right & 0xFFu),
                  float((right >> 8) & 0xFFu)) / 255.0;
}
)";
  return std::move(ss).str();
}

// Rebuilds the depth buffer from the alpha channel, for the case where depth stands in for the
// mask bit. It writes no colour.
std::string GPU_HW_ShaderGen::GenerateMaskToDepthFragmentShader() const
{
  const bool msaa = (m_multisamples > 1);
  std::stringstream ss;
  WriteHeader(ss);
  WriteCommonPrelude(ss);
  DeclareTexture(ss, "samp0", 0, msaa);
  // The sample index is requested under the same condition that sets MULTISAMPLING. Reading by
  // that index copies each sample's own mask, whereas an average would give depths that belong to
  // no sample.
  DeclareFragmentEntryPoint(ss, 0, 1, {}, true, 0, false, true, false, false, msaa);
  ss << R"({
#if MULTISAMPLING
  o_depth = LOAD_TEXTURE_MS(samp0, int2(v_pos.xy), f_sample_index).a;
#else
  o_depth = LOAD_TEXTURE(samp0, int2(v_pos.xy), 0).a;
#endif
}
)";
  return std::move(ss).str();
}

// Copies the visible part of VRAM to a display texture, either as stored colours or by
// reassembling 24-bit pixels. Alpha is set to 1 in both cases, so the mask bit does not reach the
// display.
std::string GPU_HW_ShaderGen::GenerateDisplayExtractFragmentShader(bool color_24bit, bool depth_buffer) const
{
  const bool msaa = (m_multisamples > 1);
  std::stringstream ss;
  WriteHeader(ss);
  Define(ss, "COLOR_24BIT", color_24bit);
  Define(ss, "DEPTH_BUFFER", depth_buffer);
  Define(ss, "MULTISAMPLED", msaa);
  WriteCommonPrelude(ss);
  WriteUniformBufferDeclaration(ss,
                                {"uint2 u_vram_offset", "uint2 u_vram_size", "uint u_skip_x", "uint u_line_skip",
                                 "uint u_line_band"},
                                true);
  DeclareTexture(ss, "samp0", 0, msaa);
  if (depth_buffer)
    DeclareTexture(ss, "samp1", 1, msaa);
  // Follows the texture declarations because the loaders refer to them, and takes the same two
  // flags so that LoadDepth exists exactly when the body calls it.
  WriteVRAMLoad(ss, msaa, depth_buffer);
  DeclareFragmentEntryPoint(ss, 0, 1, {}, true, depth_buffer ? 2 : 1);
  ss << R"({
  uint2 icoords = uint2(v_pos.xy);
  uint row = icoords.y << u_line_skip;
  if (u_line_skip != 0u && u_line_band != 1u)
  {
    // Whole VRAM lines are skipped at a higher resolution scale.
    row = (((icoords.y / RESOLUTION_SCALE) << u_line_skip) * RESOLUTION_SCALE) + (icoords.y % RESOLUTION_SCALE);
  }
  uint2 i = uint2(icoords.x + u_skip_x, row);
  uint2 wrapped = (i + u_vram_offset) % u_vram_size;
#if COLOR_24BIT
  // Three bytes per pixel across 16-bit VRAM pixels, read in native units.
  uint2 v = u_vram_offset + uint2((i.x * 3u) / 2u, i.y);
  uint s0 = RGBA8ToRGBA5551(LoadVRAM(int2((v % VRAM_BASE_SIZE) * RESOLUTION_SCALE)));
  uint s1 = RGBA8ToRGBA5551(LoadVRAM(int2(((v + uint2(1u, 0u)) % VRAM_BASE_SIZE) * RESOLUTION_SCALE)));
  uint p = ((s1 << 16) | s0) >> ((i.x & 1u) * 8u);
  o_col0 = float4(float(p & 0xFFu) / 255.0, float((p >> 8) & 0xFFu) / 255.0, float((p >> 16) & 0xFFu) / 255.0, 1.0);
#else
  o_col0 = float4(LoadVRAM(int2(wrapped)).rgb, 1.0);
#endif
#if DEPTH_BUFFER
  o_col1 = float4(LoadDepth(int2(wrapped)), 0.0, 0.0, 0.0);
#endif
}
)";
  return std::move(ss).str();
}

// Covers the target with one triangle and no vertex buffer. Vertex ids 0, 1 and 2 give t = (0,0),
// (2,0) and (0,2), placed at (-1,1), (3,1) and (-1,-3) before the flip. The visible part has t
// from 0 to 1, so the texture coordinates run exactly from u_uv_min to u_uv_max.
std::string GPU_HW_ShaderGen::GenerateDownsampleVertexShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  WriteDownsampleUniforms(ss);
  DeclareVertexEntryPoint(ss, {}, 0, 1, {}, true);
  ss << R"({
  float2 t = float2(float((v_id << 1) & 2u), float(v_id & 2u));
  v_tex0 = u_uv_min + ((u_uv_max - u_uv_min) * t);
  v_pos = float4((t * float2(2.0, -2.0)) + float2(-1.0, 1.0), 0.0, 1.0);
#if API_OPENGL || API_OPENGL_ES || API_VULKAN
  v_pos.y = -v_pos.y;
#endif
}
)";
  return std::move(ss).str();
}

// Each pass averages four texels of the chosen mip level and keeps a measure of flatness in alpha.
// Later passes multiply by the mean alpha of the level they read, so an edge found at a fine level
// still lowers the value at coarser ones. The first pass must not do this, because its input alpha
// is not a flatness value.
std::string GPU_HW_ShaderGen::GenerateAdaptiveDownsamplePassFragmentShader(bool first_pass) const
{
  std::stringstream ss;
  WriteHeader(ss);
  Define(ss, "FIRST_PASS", first_pass);
  WriteCommonPrelude(ss);
  WriteDownsampleUniforms(ss);
  DeclareTexture(ss, "samp0", 0);
  // Four equal colours give a distance of 0 and a result of 1. A summed squared distance of 0.001
  // already gives log2(2) = 1 and so 0, and saturate keeps stronger edges at 0.
  ss << R"(
// The average of four colours and how flat they are: 1 for flat areas, falling towards 0 at edges.
float4 GetBias(float3 c00, float3 c01, float3 c10, float3 c11)
{
  float3 avg = (c00 + c01 + c10 + c11) * 0.25;
  float3 d00 = c00 - avg;
  float3 d01 = c01 - avg;
  float3 d10 = c10 - avg;
  float3 d11 = c11 - avg;
  float dist = dot(d00, d00) + dot(d01, d01) + dot(d10, d10) + dot(d11, d11);
  return float4(avg, saturate(1.0 - log2((1000.0 * dist) + 1.0)));
}

)";
  DeclareFragmentEntryPoint(ss, 0, 1);
  ss << R"({
  float2 uv = v_tex0 - (u_rcp_resolution * 0.25);
  float4 c00 = SAMPLE_TEXTURE_LEVEL_OFFSET(samp0, uv, u_lod, int2(0, 0));
  float4 c01 = SAMPLE_TEXTURE_LEVEL_OFFSET(samp0, uv, u_lod, int2(0, 1));
  float4 c10 = SAMPLE_TEXTURE_LEVEL_OFFSET(samp0, uv, u_lod, int2(1, 0));
  float4 c11 = SAMPLE_TEXTURE_LEVEL_OFFSET(samp0, uv, u_lod, int2(1, 1));
  float4 bias = GetBias(c00.rgb, c01.rgb, c10.rgb, c11.rgb);
#if !FIRST_PASS
  bias.a *= (c00.a + c01.a + c10.a + c11.a) * 0.25;
#endif
  o_col0 = bias;
}
)";
  return std::move(ss).str();
}

// Smooths the flatness values so that neighbouring pixels do not jump between mip levels. It reads
// alpha, where the adaptive passes leave the value, and writes it to all four channels.
std::string GPU_HW_ShaderGen::GenerateDownsampleBlurFragmentShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  WriteCommonPrelude(ss);
  WriteDownsampleUniforms(ss);
  DeclareTexture(ss, "samp0", 0);
  // The clamp keeps taps at the border inside the displayed area, so texels beyond it cannot
  // influence the result.
  ss << R"(
float BlurTap(float2 uv, float x, float y)
{
  float2 coords = clamp(uv + (float2(x, y) * u_rcp_resolution), u_uv_min, u_uv_max);
  return SAMPLE_TEXTURE_LEVEL(samp0, coords, 0.0).a;
}

)";
  DeclareFragmentEntryPoint(ss, 0, 1);
  // The weights add up to 1 (0.25 + 4 * 0.125 + 4 * 0.0625), so a uniform area keeps its value.
  ss << R"({
  float bias = BlurTap(v_tex0, 0.0, 0.0) * 0.25;
  bias += (BlurTap(v_tex0, -1.0, 0.0) + BlurTap(v_tex0, 1.0, 0.0) + BlurTap(v_tex0, 0.0, -1.0) +
           BlurTap(v_tex0, 0.0, 1.0)) * 0.125;
  bias += (BlurTap(v_tex0, -1.0, -1.0) + BlurTap(v_tex0, 1.0, -1.0) + BlurTap(v_tex0, -1.0, 1.0) +
           BlurTap(v_tex0, 1.0, 1.0)) * 0.0625;
  o_col0 = float4(bias, bias, bias, bias);
}
)";
  return std::move(ss).str();
}

// Picks a mip level per pixel from the blurred flatness in samp1. Edges with a value of 0 use the
// full-resolution level, and flat areas use a coarser one.
std::string GPU_HW_ShaderGen::GenerateDownsampleCompositeFragmentShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  WriteCommonPrelude(ss);
  DeclareTexture(ss, "samp0", 0);
  DeclareTexture(ss, "samp1", 1);
  DeclareFragmentEntryPoint(ss, 0, 1);
  // At scale 4 a value of 1 selects level 3 and a value of 0.5 asks for level 1.5, so samp0 needs
  // its mip chain filled before this pass.
  ss << R"({
  float bias = SAMPLE_TEXTURE(samp1, v_tex0).r;
  float mip = float(RESOLUTION_SCALE - 1u) * bias;
  o_col0 = float4(SAMPLE_TEXTURE_LEVEL(samp0, v_tex0, mip).rgb, 1.0);
}
)";
  return std::move(ss).str();
}

// Each output pixel is the plain average of a factor by factor block. The factor must be at least
// 1, since the sum is divided by its square.
std::string GPU_HW_ShaderGen::GenerateBoxDownsampleFragmentShader(u32 factor) const
{
  std::stringstream ss;
  WriteHeader(ss);
  Define(ss, "FACTOR", factor);
  WriteCommonPrelude(ss);
  WriteUniformBufferDeclaration(ss, {"uint2 u_base_coords"}, true);
  DeclareTexture(ss, "samp0", 0);
  DeclareFragmentEntryPoint(ss, 0, 1, {}, true);
  // With a factor of 4, output pixel (3, 2) starts at (12, 8) from the base and averages 16
  // texels. The base is in source texels and is not multiplied by the factor. Exact loads are
  // used, so sampler filtering has no part in the result.
  ss << R"({
  uint2 base = u_base_coords + (uint2(v_pos.xy) * uint2(FACTOR, FACTOR));
  float3 color = float3(0.0, 0.0, 0.0);
  FOR_LOOP (uint y = 0u; y < uint(FACTOR); y++)
  {
    FOR_LOOP (uint x = 0u; x < uint(FACTOR); x++)
      color += LOAD_TEXTURE(samp0, int2(base + uint2(x, y)), 0).rgb;
  }
  o_col0 = float4(color / float(FACTOR * FACTOR), 1.0);
}
)";
  return std::move(ss).str();
}
