/*
 * Builds the source text of the shaders that put a finished frame on screen: scaling and
 * sharpening passes, deinterlacing, chroma smoothing and gain. Each generator fills a local string
 * stream in the order the shading language needs (header, uniforms, textures, helper functions,
 * entry point, body) and returns the string, so no state passes from one call to the next. The
 * scaling and sharpening shaders share one uniform block and prologue and locate their input
 * through v_tex0, while the later passes declare what they need themselves and address texels by
 * v_pos. Uniform names, order and types are a contract with the code that uploads them, and
 * u_params carries different values depending on the shader.
 */
#include "core/gpu/gpu_shadergen_display.h"
#include "core/gpu/gpu_display_nis_coefficients.h"

#include <fmt/format.h>

#include <span>

namespace {

// Used by both the vertex and the fragment generators, so the two stages agree on one layout. Four
// float4 values take 64 bytes and the two float2 rows follow at 64 and 72, 80 bytes in all;
// reordering a member shifts the ones after it and breaks the uploaded data.
void WriteDisplayUniforms(const ShaderGen& gen, std::stringstream& ss)
{
  gen.WriteUniformBufferDeclaration(ss,
                                    {"float4 u_src_rect", "float4 u_src_size", "float4 u_clamp_rect",
                                     "float4 u_params", "float2 u_rotation_matrix0", "float2 u_rotation_matrix1"},
                                    true);
}

// Emits a constant array with one row of text per TAP_COUNT values. The element count is written
// from the span itself, so declaration and contents can't disagree.
void WriteFloatArray(std::stringstream& ss, const char* name, std::span<const float> values)
{
  ss << "CONSTANT float " << name << "[" << values.size() << "] = BEGIN_ARRAY(float, " << values.size() << ")\n";
  for (size_t i = 0; i < values.size(); i++)
  {
    // Fixed notation keeps a decimal point in each literal, so 1 is written as 1.000000 and stays
    // a float. Anything beyond six decimals is rounded away. The last value gets no comma.
    ss << fmt::format("{:.6f}", values[i]) << ((i + 1 < values.size()) ? "," : "");
    ss << (((i % GPUDisplayNIS::TAP_COUNT) == (GPUDisplayNIS::TAP_COUNT - 1)) ? "\n" : " ");
  }
  ss << "END_ARRAY;\n\n";
}

} // namespace

GPUDisplayShaderGen::GPUDisplayShaderGen(RenderAPI render_api, GPUShaderLanguage language,
                                         bool supports_dual_source_blend, bool supports_framebuffer_fetch)
  : ShaderGen(render_api, language, supports_dual_source_blend, supports_framebuffer_fetch)
{
}

GPUDisplayShaderGen::~GPUDisplayShaderGen() = default;

// Common start of the fragment shaders that use the display uniforms. It has to run before a
// generator adds helpers or an entry point, because those refer to samp0, ClampUV and the
// uniforms.
void GPUDisplayShaderGen::WriteDisplayPrologue(std::stringstream& ss) const
{
  WriteHeader(ss);
  WriteDisplayUniforms(*this, ss);
  DeclareTexture(ss, "samp0", 0);
  // Must follow the uniform block, since the function reads u_clamp_rect: xy is the lowest and zw
  // the highest coordinate allowed, not an origin and a size.
  ss << "float2 ClampUV(float2 uv) { return clamp(uv, u_clamp_rect.xy, u_clamp_rect.zw); }\n\n";
}

// Draws without vertex attributes: the position is derived from v_id alone. The flag only changes
// which preprocessor condition is written into the text, so the choice of API is made when the
// shader is preprocessed.
std::string GPUDisplayShaderGen::GenerateDisplayVertexShader(bool flip_on_opengl) const
{
  std::stringstream ss;
  WriteHeader(ss);
  WriteDisplayUniforms(*this, ss);
  DeclareVertexEntryPoint(ss, {}, 0, 1, {}, true);
  ss << "{\n";
  // Ids 0, 1 and 2 give pos (0,0), (2,0) and (0,2), which become clip positions (-1,1), (3,1) and
  // (-1,-3). That single triangle covers the whole viewport, and the visible part spans pos 0 to
  // 1, so v_tex0 runs exactly across u_src_rect.
  ss << "  float2 pos = float2(float((v_id << 1) & 2u), float(v_id & 2u));\n";
  ss << "  v_tex0 = u_src_rect.xy + pos * u_src_rect.zw;\n";
  ss << "  v_pos = float4(pos * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);\n";
  // The rotation is stored as two rows, one dot product each. Both are computed from the unrotated
  // v_pos before it is overwritten; assigning x first would feed a changed x into y. Texture
  // coordinates are left alone, so the picture turns with the geometry.
  ss << "  float2 rotated = float2(dot(u_rotation_matrix0, v_pos.xy), dot(u_rotation_matrix1, v_pos.xy));\n";
  ss << "  v_pos.xy = rotated;\n";
  // The flip comes after the rotation, so it mirrors the final image vertically. Done earlier, it
  // would reverse the apparent direction of a 90 degree turn.
  ss << (flip_on_opengl ? "  #if API_OPENGL || API_OPENGL_ES || API_VULKAN\n" : "  #if API_VULKAN\n");
  ss << "    v_pos.y = -v_pos.y;\n";
  ss << "  #endif\n";
  ss << "}\n";
  // Calling str() on an rvalue stream lets C++20 move the buffer out instead of copying it. The
  // stream must not be read afterwards.
  return std::move(ss).str();
}

std::string GPUDisplayShaderGen::GenerateDisplayVertexShader() const
{
  return GenerateDisplayVertexShader(false);
}

std::string GPUDisplayShaderGen::GenerateDisplayVertexShaderAlt() const
{
  // Also flips on OpenGL and OpenGL ES, where the default variant flips on Vulkan only.
  return GenerateDisplayVertexShader(true);
}

std::string GPUDisplayShaderGen::GenerateDisplayFragmentShader(bool clamp_uv) const
{
  std::stringstream ss;
  WriteDisplayPrologue(ss);
  DeclareFragmentEntryPoint(ss, 0, 1);
  ss << "{\n";
  // Clamping stops the filter coordinate from leaving u_clamp_rect, which matters when the picture
  // fills only part of the texture. Alpha is then forced to 1, so whatever the source stores there
  // never reaches the output.
  ss << (clamp_uv ? "  float4 color = SAMPLE_TEXTURE(samp0, ClampUV(v_tex0));\n"
                  : "  float4 color = SAMPLE_TEXTURE(samp0, v_tex0);\n");
  ss << "  o_col0 = float4(color.rgb, 1.0);\n";
  ss << "}\n";
  return std::move(ss).str();
}

std::string GPUDisplayShaderGen::GenerateDisplaySharpBilinearFragmentShader() const
{
  std::stringstream ss;
  WriteDisplayPrologue(ss);
  DeclareFragmentEntryPoint(ss, 0, 1);
  // Bends the coordinate so that most of a texel samples its exact centre and only a narrow band
  // at its borders blends. With scale 4 and region_range 0.375, a fraction of 0.5 stays at 0.5,
  // while 0.9 is 0.4 from the centre, exceeds the region by 0.025 and becomes 0.6. The blend
  // itself comes from the sampler, so this needs linear filtering. Here u_params holds scale in xy
  // and the region in zw.
  ss << R"({
  float2 scale = u_params.xy;
  float2 region_range = u_params.zw;
  float2 texel = v_tex0 * u_src_size.xy;
  float2 texel_floored = floor(texel);
  float2 s = frac(texel);
  float2 center_dist = s - 0.5;
  float2 f = (center_dist - clamp(center_dist, -region_range, region_range)) * scale + 0.5;
  float2 mod_texel = texel_floored + f;
  o_col0 = float4(SAMPLE_TEXTURE(samp0, ClampUV(mod_texel * u_src_size.zw)).rgb, 1.0);
}
)";
  return std::move(ss).str();
}

std::string GPUDisplayShaderGen::GenerateDisplaySGSRFragmentShader() const
{
  std::stringstream ss;
  WriteDisplayPrologue(ss);
  // SGSRLoadG treats u_params as first texel and size, so first 8 and size 320 clamp x to 8..327.
  // SGSRFastLanczos2 takes a squared distance and equals (x-1)(x-4)^3: 64 at the centre, zero at 1
  // and 4. The weights aren't normalized, hence SGSRWeight returns the weight and the weighted
  // value together for a later division. It also shortens distance along one axis: a tap close to
  // the mean loses that component entirely, a strong outlier keeps 70 percent of it.
  ss << R"(#define SGSR_EDGE_THRESHOLD (8.0 / 255.0)
#define SGSR_EDGE_SHARPNESS 2.0

float SGSRLoadG(int2 base, int2 offset)
{
  int2 min_coord = int2(u_params.xy);
  int2 max_coord = min_coord + int2(u_params.zw) - int2(1, 1);
  return LOAD_TEXTURE(samp0, clamp(base + offset, min_coord, max_coord), 0).g;
}

float SGSRFastLanczos2(float x)
{
  float wa = x - 4.0;
  float wb = x * wa - wa;
  wa *= wa;
  return wb * wa;
}

float2 SGSRWeight(float dx, float dy, float c, float stddev, float2 dir)
{
  float e = dx * dir.y + dy * dir.x;
  float x = dx * dx + dy * dy + e * e * (clamp(c * c * stddev, 0.0, 1.0) * 0.7 - 1.0);
  float w = SGSRFastLanczos2(x);
  return float2(w, w * c);
}

)";
  DeclareFragmentEntryPoint(ss, 0, 1);
  // Green stands in for luma throughout. Greens of 100, 102 and 101 out of 255 give an edge_vote
  // of 4/255, below the threshold, so flat areas keep the plain filtered sample and skip eight
  // further loads. Otherwise the taps are centred on the mean of the middle four, and the small
  // constant under the square root keeps dir finite when there is no gradient. The result is held
  // within the middle four's range and the change to 23/255, then added equally to all channels so
  // their differences survive.
  ss << R"({
  float4 pix = SAMPLE_TEXTURE_LEVEL(samp0, ClampUV(v_tex0), 0.0);
  float2 img = v_tex0 * u_src_size.xy + float2(-0.5, 0.5);
  float2 img_floor = floor(img);
  int2 base = int2(img_floor);
  float2 pl = img - img_floor;
  float4 lft = float4(SGSRLoadG(base, int2(-1, 1)), SGSRLoadG(base, int2(0, 1)), SGSRLoadG(base, int2(0, 0)),
                      SGSRLoadG(base, int2(-1, 0)));
  float edge_vote = abs(lft.z - lft.y) + abs(pix.g - lft.y) + abs(pix.g - lft.z);
  if (edge_vote > SGSR_EDGE_THRESHOLD)
  {
    float4 rgt = float4(SGSRLoadG(base, int2(1, 1)), SGSRLoadG(base, int2(2, 1)), SGSRLoadG(base, int2(2, 0)),
                        SGSRLoadG(base, int2(1, 0)));
    float4 ud = float4(SGSRLoadG(base, int2(0, -1)), SGSRLoadG(base, int2(1, -1)), SGSRLoadG(base, int2(1, 2)),
                       SGSRLoadG(base, int2(0, 2)));
    float mean = (lft.y + lft.z + rgt.x + rgt.w) * 0.25;
    lft -= float4(mean, mean, mean, mean);
    rgt -= float4(mean, mean, mean, mean);
    ud -= float4(mean, mean, mean, mean);
    float pix_g = pix.g - mean;

    float sum = abs(lft.x) + abs(lft.y) + abs(lft.z) + abs(lft.w) + abs(rgt.x) + abs(rgt.y) + abs(rgt.z) +
                abs(rgt.w) + abs(ud.x) + abs(ud.y) + abs(ud.z) + abs(ud.w);
    float stddev = 10.14185 / sum;
    stddev *= stddev;

    float a = rgt.x - lft.z;
    float b = rgt.w - lft.y;
    float2 d = float2(a + b, a - b);
    float2 dir = d / sqrt(dot(d, d) + 3.075740e-05);

    float2 acc = SGSRWeight(pl.x, pl.y + 1.0, ud.x, stddev, dir);
    acc += SGSRWeight(pl.x - 1.0, pl.y + 1.0, ud.y, stddev, dir);
    acc += SGSRWeight(pl.x - 1.0, pl.y - 2.0, ud.z, stddev, dir);
    acc += SGSRWeight(pl.x, pl.y - 2.0, ud.w, stddev, dir);
    acc += SGSRWeight(pl.x + 1.0, pl.y - 1.0, lft.x, stddev, dir);
    acc += SGSRWeight(pl.x, pl.y - 1.0, lft.y, stddev, dir);
    acc += SGSRWeight(pl.x, pl.y, lft.z, stddev, dir);
    acc += SGSRWeight(pl.x + 1.0, pl.y, lft.w, stddev, dir);
    acc += SGSRWeight(pl.x - 1.0, pl.y - 1.0, rgt.x, stddev, dir);
    acc += SGSRWeight(pl.x - 2.0, pl.y - 1.0, rgt.y, stddev, dir);
    acc += SGSRWeight(pl.x - 2.0, pl.y, rgt.z, stddev, dir);
    acc += SGSRWeight(pl.x - 1.0, pl.y, rgt.w, stddev, dir);

    float final_y = acc.y / acc.x;
    float max_y = max(max(lft.y, lft.z), max(rgt.x, rgt.w));
    float min_y = min(min(lft.y, lft.z), min(rgt.x, rgt.w));
    float delta_y = clamp(SGSR_EDGE_SHARPNESS * final_y, min_y, max_y) - pix_g;
    delta_y = clamp(delta_y, -23.0 / 255.0, 23.0 / 255.0);
    pix.rgb = saturate(pix.rgb + float3(delta_y, delta_y, delta_y));
  }
  o_col0 = float4(pix.rgb, 1.0);
}
)";
  return std::move(ss).str();
}

// Directional scaler that works on luma only: it detects edges around the sample, filters along
// the matching directions, and finally shifts the ordinary filtered colour by the luma difference.
std::string GPUDisplayShaderGen::GenerateDisplayNISFragmentShader() const
{
  std::stringstream ss;
  WriteDisplayPrologue(ss);
  // The shader indexes both tables as phase * 6 + tap with phases 0 to 63, so the highest index is
  // 63 * 6 + 5 = 383. Each table must hold at least 384 values in rows of six; a different
  // TAP_COUNT would also need changes in the shader text.
  WriteFloatArray(ss, "NIS_SCALE_COEF", GPUDisplayNIS::SCALE_COEF);
  WriteFloatArray(ss, "NIS_USM_COEF", GPUDisplayNIS::USM_COEF);
  // NISEdgeMap returns weights for four edge directions over a 3 x 3 window, summing to 1 when an
  // edge is found and 0 otherwise. NISEvaluate adds a sharpening term to the filtered luma y. That
  // term weakens as y rises: at 0.45 its strength is 1.6 and its limit 0.225, at 0.9 they are 0.4
  // and 0.126. It also fades with uneven local contrast, from full at a range ratio of 2 to none
  // at 10. NISPhase caps at 63 so a fraction of 1.0 can't index past the tables.
  ss << R"(#define NIS_DETECT_RATIO (2.0 * 1127.0 / 1024.0)
#define NIS_DETECT_THRESHOLD (64.0 / 1024.0)
#define NIS_EPSILON (1.0 / 255.0)
#define NIS_MIN_CONTRAST_RATIO 2.0
#define NIS_RATIO_NORM (1.0 / 8.0)
#define NIS_SHARP_START_Y 0.45
#define NIS_SHARP_SCALE_Y (1.0 / 0.45)
#define NIS_SHARP_STRENGTH_MIN 0.4
#define NIS_SHARP_STRENGTH_SCALE 1.2
#define NIS_SHARP_LIMIT_MIN 0.14
#define NIS_SHARP_LIMIT_SCALE 0.36

// The 6 x 6 luma block, row * 6 + column.
GLOBAL float P[36];

float NISLuma(float3 rgb)
{
  return dot(rgb, float3(0.2126, 0.7152, 0.0722));
}

int NISPhase(float f)
{
  return min(int(f * 64.0), 63);
}

float4 NISEdgeMap(int r, int c)
{
  int a = r * 6 + c;
  float A0 = P[a], A1 = P[a + 1], A2 = P[a + 2];
  float B0 = P[a + 6], B2 = P[a + 8];
  float C0 = P[a + 12], C1 = P[a + 13], C2 = P[a + 14];
  float g0 = abs(A0 + A1 + A2 - C0 - C1 - C2);
  float g45 = abs(B0 + A0 + A1 - B2 - C2 - C1);
  float g90 = abs(A0 + B0 + C0 - A2 - B2 - C2);
  float g135 = abs(B0 + C0 + C1 - A1 - A2 - B2);
  float max_0_90 = max(g0, g90);
  float min_0_90 = min(g0, g90);
  float max_45_135 = max(g45, g135);
  float min_45_135 = min(g45, g135);
  if (max_0_90 + max_45_135 == 0.0)
    return float4(0.0, 0.0, 0.0, 0.0);

  bool counts_0_90 = (max_0_90 > min_0_90 * NIS_DETECT_RATIO) && (max_0_90 > NIS_DETECT_THRESHOLD) &&
                     (max_0_90 > min_45_135);
  bool counts_45_135 = (max_45_135 > min_45_135 * NIS_DETECT_RATIO) && (max_45_135 > NIS_DETECT_THRESHOLD) &&
                       (max_45_135 > min_0_90);
  float e_0_90 = 0.0;
  float e_45_135 = 0.0;
  if (counts_0_90 && counts_45_135)
  {
    e_0_90 = min(max_0_90 / (max_0_90 + max_45_135), 1.0);
    e_45_135 = 1.0 - e_0_90;
  }
  else if (counts_0_90)
  {
    e_0_90 = 1.0;
  }
  else if (counts_45_135)
  {
    e_45_135 = 1.0;
  }

  float4 w = float4(0.0, 0.0, 0.0, 0.0);
  if (counts_0_90)
  {
    if (g0 >= g90)
      w.x = e_0_90;
    else
      w.y = e_0_90;
  }
  if (counts_45_135)
  {
    if (g45 >= g135)
      w.z = e_45_135;
    else
      w.w = e_45_135;
  }
  return w;
}

float NISFilter(float L0, float L1, float L2, float L3, float L4, float L5, int phase)
{
  int o = phase * 6;
  return NIS_SCALE_COEF[o] * L0 + NIS_SCALE_COEF[o + 1] * L1 + NIS_SCALE_COEF[o + 2] * L2 +
         NIS_SCALE_COEF[o + 3] * L3 + NIS_SCALE_COEF[o + 4] * L4 + NIS_SCALE_COEF[o + 5] * L5;
}

float NISEvaluate(float L0, float L1, float L2, float L3, float L4, float L5, int phase)
{
  int o = phase * 6;
  float y = NISFilter(L0, L1, L2, L3, L4, L5, phase);
  float u = NIS_USM_COEF[o] * L0 + NIS_USM_COEF[o + 1] * L1 + NIS_USM_COEF[o + 2] * L2 + NIS_USM_COEF[o + 3] * L3 +
            NIS_USM_COEF[o + 4] * L4 + NIS_USM_COEF[o + 5] * L5;
  float s = 1.0 - saturate((y - NIS_SHARP_START_Y) * NIS_SHARP_SCALE_Y);
  float limit = (s * NIS_SHARP_LIMIT_SCALE + NIS_SHARP_LIMIT_MIN) * y;
  u = clamp(u * (s * NIS_SHARP_STRENGTH_SCALE + NIS_SHARP_STRENGTH_MIN), -limit, limit);

  float a_first = (phase <= 32) ? L0 : L3;
  float b_first = (phase <= 32) ? L2 : L5;
  float range_a = max(max(L1, L2), a_first) - min(min(L1, L2), a_first);
  float range_b = max(max(L3, L4), b_first) - min(min(L3, L4), b_first);
  float ratio = max(range_a, range_b) / (min(range_a, range_b) + NIS_EPSILON);
  u *= 1.0 - saturate((ratio - NIS_MIN_CONTRAST_RATIO) * NIS_RATIO_NORM);
  return y + u;
}

// A diagonal line of seven values T0..T6: six of them starting at T0, or at T1 when q reaches 1.
float NISEvaluateDiagonal(float T0, float T1, float T2, float T3, float T4, float T5, float T6, float q)
{
  if (q >= 1.0)
    return NISEvaluate(T1, T2, T3, T4, T5, T6, NISPhase(q - 1.0));
  return NISEvaluate(T0, T1, T2, T3, T4, T5, NISPhase(q));
}

)";
  DeclareFragmentEntryPoint(ss, 0, 1);
  // P has to be filled before the first NISEdgeMap call, which reads it as a global. The block
  // starts two texels before base, so base itself is P[14], and the four edge maps are centred on
  // P[14], P[15], P[20] and P[21]. Their blended weights sum to at most 1, and base_weight gives
  // the remainder to the plain separable filter. For the diagonals, T0 to T6 lie half a diagonal
  // step apart and q runs from 0 to 2, which is why a seventh value is needed.
  ss << R"({
  float2 src = v_tex0 * u_src_size.xy - 0.5;
  float2 src_floor = floor(src);
  int2 base = int2(src_floor);
  float2 f = src - src_floor;
  int phase_x = NISPhase(f.x);
  int phase_y = NISPhase(f.y);

  int2 min_coord = int2(u_params.xy);
  int2 max_coord = min_coord + int2(u_params.zw) - int2(1, 1);
  for (int y = 0; y < 6; y++)
  {
    for (int x = 0; x < 6; x++)
    {
      int2 pos = clamp(base + int2(x - 2, y - 2), min_coord, max_coord);
      P[y * 6 + x] = NISLuma(LOAD_TEXTURE(samp0, pos, 0).rgb);
    }
  }

  float4 w = lerp(lerp(NISEdgeMap(1, 1), NISEdgeMap(1, 2), f.x), lerp(NISEdgeMap(2, 1), NISEdgeMap(2, 2), f.x), f.y);
  float base_weight = 1.0 - (w.x + w.y + w.z + w.w);

  float col[6];
  for (int i = 0; i < 6; i++)
    col[i] = NISFilter(P[i], P[6 + i], P[12 + i], P[18 + i], P[24 + i], P[30 + i], phase_y);
  float luma = base_weight * NISFilter(col[0], col[1], col[2], col[3], col[4], col[5], phase_x);

  if (w.x > 0.0)
  {
    luma += w.x * NISEvaluate(lerp(P[2], P[3], f.x), lerp(P[8], P[9], f.x), lerp(P[14], P[15], f.x),
                              lerp(P[20], P[21], f.x), lerp(P[26], P[27], f.x), lerp(P[32], P[33], f.x), phase_y);
  }
  if (w.y > 0.0)
  {
    luma += w.y * NISEvaluate(lerp(P[12], P[18], f.y), lerp(P[13], P[19], f.y), lerp(P[14], P[20], f.y),
                              lerp(P[15], P[21], f.y), lerp(P[16], P[22], f.y), lerp(P[17], P[23], f.y), phase_x);
  }
  if (w.z > 0.0)
  {
    float t = 0.5 + 0.5 * (f.x - f.y);
    float T1 = lerp(P[13], P[8], t);
    float T3 = lerp(P[20], P[15], t);
    float T5 = lerp(P[27], P[22], t);
    t -= 0.5;
    float4 q4 = (t >= 0.0) ? float4(P[2], P[9], P[16], P[23]) : float4(P[12], P[19], P[26], P[33]);
    float at = abs(t);
    float T0 = lerp(P[7], q4.x, at);
    float T2 = lerp(P[14], q4.y, at);
    float T4 = lerp(P[21], q4.z, at);
    float T6 = lerp(P[28], q4.w, at);
    luma += w.z * NISEvaluateDiagonal(T0, T1, T2, T3, T4, T5, T6, f.x + f.y);
  }
  if (w.w > 0.0)
  {
    float t = 0.5 * (f.x + f.y);
    float T1 = lerp(P[19], P[26], t);
    float T3 = lerp(P[14], P[21], t);
    float T5 = lerp(P[9], P[16], t);
    t -= 0.5;
    float4 q4 = (t >= 0.0) ? float4(P[32], P[27], P[22], P[17]) : float4(P[18], P[13], P[8], P[3]);
    float at = abs(t);
    float T0 = lerp(P[25], q4.x, at);
    float T2 = lerp(P[20], q4.y, at);
    float T4 = lerp(P[15], q4.z, at);
    float T6 = lerp(P[10], q4.w, at);
    luma += w.w * NISEvaluateDiagonal(T0, T1, T2, T3, T4, T5, T6, 1.0 + (f.x - f.y));
  }

  float3 color = SAMPLE_TEXTURE(samp0, ClampUV(v_tex0)).rgb;
  float delta = luma - NISLuma(color);
  o_col0 = float4(color + float3(delta, delta, delta), 1.0);
}
)";
  return std::move(ss).str();
}

// Edge-adaptive upscaling with 12 taps. In this shader u_params holds the first source texel in xy
// and the output size in zw; the source size is derived from u_src_rect instead.
std::string GPUDisplayShaderGen::GenerateFSR1EASUFragmentShader() const
{
  std::stringstream ss;
  WriteDisplayPrologue(ss);
  // EASUSet accumulates gradient and edge strength for one of the four central texels. A steady
  // ramp scores 1 per axis, a thin line with equal neighbours scores 0, and the 1e-6 floor avoids
  // dividing by zero in flat areas. EASUTap rotates the offset into the edge direction, stretches
  // it and weights the colour. Capping d2 at clp, which is 1 / lob, makes wa zero there, so
  // distant taps add nothing rather than gaining weight again.
  ss << R"(GLOBAL int2 easu_min;
GLOBAL int2 easu_max;

float3 EASULoad(int2 base, int2 offset)
{
  return LOAD_TEXTURE(samp0, clamp(base + offset, easu_min, easu_max), 0).rgb;
}

float EASULuma(float3 c)
{
  return c.b * 0.5 + (c.r * 0.5 + c.g);
}

void EASUSet(inout float2 dir, inout float len, float w, float lu, float ll, float lc, float lr, float ld)
{
  float dx = lr - ll;
  dir.x += dx * w;
  float lx = saturate(abs(dx) / max(max(abs(lr - lc), abs(lc - ll)), 1e-6));
  len += lx * lx * w;
  float dy = ld - lu;
  dir.y += dy * w;
  float ly = saturate(abs(dy) / max(max(abs(ld - lc), abs(lc - lu)), 1e-6));
  len += ly * ly * w;
}

void EASUTap(inout float3 acc_c, inout float acc_w, float2 off, float2 dir, float2 len2, float lob, float clp,
             float3 c)
{
  float2 v = float2(off.x * dir.x + off.y * dir.y, -off.x * dir.y + off.y * dir.x) * len2;
  float d2 = min(dot(v, v), clp);
  float wb = (2.0 / 5.0) * d2 - 1.0;
  float wa = lob * d2 - 1.0;
  wb *= wb;
  wa *= wa;
  wb = (25.0 / 16.0) * wb - (25.0 / 16.0 - 1.0);
  float w = wb * wa;
  acc_c += c * w;
  acc_w += w;
}

)";
  DeclareFragmentEntryPoint(ss, 0, 1);
  // easu_min and easu_max must be set before any EASULoad. The output pixel is recovered from
  // v_tex0, so rotation and flipping don't matter. At scale 0.25 and src_min 0, output pixel 2
  // maps to 0.5 + 0.125 - 0.5 = 0.125: texel 0, fraction 0.125. A near-zero gradient falls back to
  // direction (1,0) instead of being normalized. As len goes from 0 to 1, lob goes from 0.5 to
  // 0.21, widening the support. The final clamp to the four nearest texels removes ringing.
  ss << R"({
  float2 src_min = u_params.xy;
  float2 out_size = u_params.zw;
  float2 src_size = round(u_src_rect.zw * u_src_size.xy);
  easu_min = int2(src_min);
  easu_max = easu_min + int2(src_size) - int2(1, 1);
  float2 local_uv = (v_tex0 - u_src_rect.xy) / u_src_rect.zw;
  int2 ip = clamp(int2(local_uv * out_size), int2(0, 0), int2(out_size) - int2(1, 1));
  float2 scale = src_size / out_size;
  float2 pp = float2(ip) * scale + (0.5 * scale - 0.5) + src_min;
  float2 pp_floor = floor(pp);
  int2 base = int2(pp_floor);
  pp -= pp_floor;

  float3 b = EASULoad(base, int2(0, -1));
  float3 c = EASULoad(base, int2(1, -1));
  float3 e = EASULoad(base, int2(-1, 0));
  float3 f = EASULoad(base, int2(0, 0));
  float3 g = EASULoad(base, int2(1, 0));
  float3 h = EASULoad(base, int2(2, 0));
  float3 i = EASULoad(base, int2(-1, 1));
  float3 j = EASULoad(base, int2(0, 1));
  float3 k = EASULoad(base, int2(1, 1));
  float3 l = EASULoad(base, int2(2, 1));
  float3 n = EASULoad(base, int2(0, 2));
  float3 o = EASULoad(base, int2(1, 2));

  float bL = EASULuma(b), cL = EASULuma(c), eL = EASULuma(e), fL = EASULuma(f), gL = EASULuma(g), hL = EASULuma(h);
  float iL = EASULuma(i), jL = EASULuma(j), kL = EASULuma(k), lL = EASULuma(l), nL = EASULuma(n), oL = EASULuma(o);

  float2 dir = float2(0.0, 0.0);
  float len = 0.0;
  EASUSet(dir, len, (1.0 - pp.x) * (1.0 - pp.y), bL, eL, fL, gL, jL);
  EASUSet(dir, len, pp.x * (1.0 - pp.y), cL, fL, gL, hL, kL);
  EASUSet(dir, len, (1.0 - pp.x) * pp.y, fL, iL, jL, kL, nL);
  EASUSet(dir, len, pp.x * pp.y, gL, jL, kL, lL, oL);

  float dir_r = dot(dir, dir);
  if (dir_r < (1.0 / 32768.0))
    dir = float2(1.0, 0.0);
  else
    dir = dir / sqrt(dir_r);
  len = len * 0.5;
  len *= len;
  float stretch = dot(dir, dir) / max(max(abs(dir.x), abs(dir.y)), 1e-6);
  float2 len2 = float2(1.0 + (stretch - 1.0) * len, 1.0 - 0.5 * len);
  float lob = 0.5 + ((1.0 / 4.0 - 0.04) - 0.5) * len;
  float clp = 1.0 / lob;

  float3 acc_c = float3(0.0, 0.0, 0.0);
  float acc_w = 0.0;
  EASUTap(acc_c, acc_w, float2(0.0, -1.0) - pp, dir, len2, lob, clp, b);
  EASUTap(acc_c, acc_w, float2(1.0, -1.0) - pp, dir, len2, lob, clp, c);
  EASUTap(acc_c, acc_w, float2(-1.0, 1.0) - pp, dir, len2, lob, clp, i);
  EASUTap(acc_c, acc_w, float2(0.0, 1.0) - pp, dir, len2, lob, clp, j);
  EASUTap(acc_c, acc_w, float2(0.0, 0.0) - pp, dir, len2, lob, clp, f);
  EASUTap(acc_c, acc_w, float2(-1.0, 0.0) - pp, dir, len2, lob, clp, e);
  EASUTap(acc_c, acc_w, float2(1.0, 1.0) - pp, dir, len2, lob, clp, k);
  EASUTap(acc_c, acc_w, float2(2.0, 1.0) - pp, dir, len2, lob, clp, l);
  EASUTap(acc_c, acc_w, float2(2.0, 0.0) - pp, dir, len2, lob, clp, h);
  EASUTap(acc_c, acc_w, float2(1.0, 0.0) - pp, dir, len2, lob, clp, g);
  EASUTap(acc_c, acc_w, float2(1.0, 2.0) - pp, dir, len2, lob, clp, o);
  EASUTap(acc_c, acc_w, float2(0.0, 2.0) - pp, dir, len2, lob, clp, n);

  float3 min4 = min(min(f, g), min(j, k));
  float3 max4 = max(max(f, g), max(j, k));
  o_col0 = float4(clamp(acc_c / max(acc_w, 1e-6), min4, max4), 1.0);
}
)";
  return std::move(ss).str();
}

// Sharpens at one output pixel per input texel with a five-tap cross. Neighbours are clamped
// against the whole texture from u_src_size, and u_params is not read.
std::string GPUDisplayShaderGen::GenerateFSR1RCASFragmentShader() const
{
  std::stringstream ss;
  WriteDisplayPrologue(ss);
  ss << R"(#define FSR1_RCAS_LIMIT (0.25 - (1.0 / 16.0))
#define FSR1_RCAS_SHARPNESS 0.8408964153

)";
  DeclareFragmentEntryPoint(ss, 0, 1);
  // The lobe is the negative neighbour weight, limited so that no channel leaves 0..1, and the
  // channel allowing the least decides for all. With e at 0.5 and all neighbours at 0.4, the
  // limits are -0.25 and -0.208; the cap gives -0.1875, sharpness about -0.158, and the output is
  // about 0.671. A black neighbour makes the lobe 0, which leaves the pixel unchanged. The cap
  // also keeps the divisor 4 * lobe + 1 above 0.36.
  ss << R"({
  int2 size = int2(u_src_size.xy);
  int2 max_coord = size - int2(1, 1);
  int2 p = clamp(int2(v_tex0 * u_src_size.xy), int2(0, 0), max_coord);
  float3 e = LOAD_TEXTURE(samp0, p, 0).rgb;
  float3 b = LOAD_TEXTURE(samp0, clamp(p + int2(0, -1), int2(0, 0), max_coord), 0).rgb;
  float3 d = LOAD_TEXTURE(samp0, clamp(p + int2(-1, 0), int2(0, 0), max_coord), 0).rgb;
  float3 f = LOAD_TEXTURE(samp0, clamp(p + int2(1, 0), int2(0, 0), max_coord), 0).rgb;
  float3 h = LOAD_TEXTURE(samp0, clamp(p + int2(0, 1), int2(0, 0), max_coord), 0).rgb;
  float3 mn4 = min(min(b, d), min(f, h));
  float3 mx4 = max(max(b, d), max(f, h));
  float3 hit_min = min(mn4, e) / max(4.0 * mx4, float3(1e-6, 1e-6, 1e-6));
  float3 hit_max = (float3(1.0, 1.0, 1.0) - max(mx4, e)) / min(4.0 * mn4 - float3(4.0, 4.0, 4.0),
                                                               float3(-1e-6, -1e-6, -1e-6));
  float3 lobe_rgb = max(-hit_min, hit_max);
  float lobe = max(-FSR1_RCAS_LIMIT, min(max(lobe_rgb.r, max(lobe_rgb.g, lobe_rgb.b)), 0.0)) * FSR1_RCAS_SHARPNESS;
  o_col0 = float4((lobe * (b + d + f + h) + e) / (4.0 * lobe + 1.0), 1.0);
}
)";
  return std::move(ss).str();
}

std::string GPUDisplayShaderGen::GenerateDeinterlaceExtractFragmentShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  WriteUniformBufferDeclaration(ss, {"uint2 u_src_offset", "uint u_line_skip", "uint u_line_band"}, true);
  DeclareTexture(ss, "samp0", 0);
  DeclareFragmentEntryPoint(ss, 0, 1, {}, true);
  // Packs one field into consecutive rows. With u_line_skip 1 and u_line_band 2, rows are taken in
  // pairs: outputs 0, 1, 2, 3 read source rows 0, 1, 4, 5. Band 1 reduces to the plain shift.
  // u_line_band must not be 0 when lines are skipped, because it is a divisor.
  ss << R"({
  uint2 tcoord = uint2(v_pos.xy);
  uint src_row = tcoord.y << u_line_skip;
  if (u_line_skip != 0u && u_line_band != 1u)
    src_row = (((tcoord.y / u_line_band) << u_line_skip) * u_line_band) + (tcoord.y % u_line_band);
  o_col0 = LOAD_TEXTURE(samp0, int2(u_src_offset + uint2(tcoord.x, src_row)), 0);
}
)";
  return std::move(ss).str();
}

std::string GPUDisplayShaderGen::GenerateDeinterlaceWeaveFragmentShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  WriteUniformBufferDeclaration(ss, {"uint2 u_src_offset", "uint u_render_field", "uint u_line_skip"}, true);
  DeclareTexture(ss, "samp0", 0);
  DeclareFragmentEntryPoint(ss, 0, 1, {}, true);
  ss << R"({
  uint2 tcoord = uint2(v_pos.xy);
  if ((tcoord.y & 1u) != u_render_field)
    discard;
  uint2 fcoord = uint2(tcoord.x, (tcoord.y / 2u) << u_line_skip);
  o_col0 = LOAD_TEXTURE(samp0, int2(u_src_offset + fcoord), 0);
}
)";
  return std::move(ss).str();
}

std::string GPUDisplayShaderGen::GenerateDeinterlaceBlendFragmentShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  DeclareTexture(ss, "samp0", 0);
  DeclareTexture(ss, "samp1", 1);
  DeclareFragmentEntryPoint(ss, 0, 1, {}, true);
  // Averages two textures texel for texel, alpha included. Both are read at the same coordinate,
  // with no offset or clamping.
  ss << R"({
  int2 tcoord = int2(v_pos.xy);
  o_col0 = (LOAD_TEXTURE(samp0, tcoord, 0) + LOAD_TEXTURE(samp1, tcoord, 0)) * 0.5;
}
)";
  return std::move(ss).str();
}

std::string GPUDisplayShaderGen::GenerateDeinterlaceAdaptiveFragmentShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  WriteUniformBufferDeclaration(ss, {"uint u_current_field", "uint u_height"}, true);
  DeclareTexture(ss, "samp0", 0);
  DeclareTexture(ss, "samp1", 1);
  DeclareTexture(ss, "samp2", 2);
  DeclareTexture(ss, "samp3", 3);
  // Returns a positive value only when some channel differs by more than 0.08; smaller
  // differences, such as slight noise, come out negative or zero and count as still.
  ss << R"(#define SENSITIVITY 0.08

float AdaptiveMotion(float3 a, float3 b)
{
  float3 d = abs(a - b) - float3(SENSITIVITY, SENSITIVITY, SENSITIVITY);
  return max(d.r, max(d.g, d.b));
}

)";
  DeclareFragmentEntryPoint(ss, 0, 1, {}, true);
  ss << R"({
  int2 tcoord = int2(v_pos.xy);
  int2 fcoord = int2(tcoord.x, tcoord.y >> 1);
  // Field lines above and below stay inside the field.
  int last_line = max(int(u_height / 2u) - 1, 0);
  int2 above = int2(fcoord.x, max(fcoord.y - 1, 0));
  int2 below = int2(fcoord.x, min(fcoord.y + 1, last_line));

  float3 cur = LOAD_TEXTURE(samp0, fcoord, 0).rgb;
  float3 hn = LOAD_TEXTURE(samp0, above, 0).rgb;
  float3 ln = LOAD_TEXTURE(samp0, below, 0).rgb;
  float3 cn = LOAD_TEXTURE(samp1, fcoord, 0).rgb;
  float3 ho = LOAD_TEXTURE(samp2, above, 0).rgb;
  float3 lo = LOAD_TEXTURE(samp2, below, 0).rgb;
  float3 co = LOAD_TEXTURE(samp3, fcoord, 0).rgb;
  float motion = max(AdaptiveMotion(hn, ho), max(AdaptiveMotion(cn, co), AdaptiveMotion(ln, lo)));

  float3 result;
  if ((uint(tcoord.y) & 1u) == u_current_field)
    result = cur;
  else if (tcoord.y > 0 && uint(tcoord.y) < u_height && motion > 0.0)
    result = (hn + ln) * 0.5;
  else
    result = cn;
  o_col0 = float4(result, 1.0);
}
)";
  return std::move(ss).str();
}

std::string GPUDisplayShaderGen::GenerateChromaSmoothingFragmentShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  WriteUniformBufferDeclaration(ss, {"uint2 u_sample_offset", "uint2 u_clamp_size"}, true);
  DeclareTexture(ss, "samp0", 0);
  // hi is inclusive, so u_clamp_size is the offset of the last texel: 319 for a view 320 wide.
  // ChromaBox averages a 2 x 2 block, repeating the last row or column at the far edge; it expects
  // p to lie within lo..hi already.
  ss << R"(float3 RGBToYUV(float3 rgb)
{
  return float3(dot(rgb, float3(0.299, 0.587, 0.114)), dot(rgb, float3(-0.14713, -0.28886, 0.436)),
                dot(rgb, float3(0.615, -0.51499, -0.10001)));
}

float3 YUVToRGB(float3 yuv)
{
  return float3(yuv.x + 1.13983 * yuv.z, yuv.x - 0.39465 * yuv.y - 0.58060 * yuv.z, yuv.x + 2.03211 * yuv.y);
}

// The view's texels are offset .. offset + clamp size.
float3 ChromaBox(int2 p, int2 lo, int2 hi)
{
  int2 p1 = min(p + int2(1, 1), hi);
  float3 s = LOAD_TEXTURE(samp0, clamp(p, lo, hi), 0).rgb + LOAD_TEXTURE(samp0, int2(p1.x, p.y), 0).rgb +
             LOAD_TEXTURE(samp0, int2(p.x, p1.y), 0).rgb + LOAD_TEXTURE(samp0, p1, 0).rgb;
  return s * 0.25;
}

)";
  DeclareFragmentEntryPoint(ss, 0, 1, {}, true);
  // Blends the averages of four neighbouring 2 x 2 blocks and keeps only their chroma; luma comes
  // from the pixel itself, so detail stays sharp. The grid is aligned to lo rather than to the
  // texture. Pixel 5 of the view gives low 4, high 6 and coeff 0.25, as it lies a quarter of the
  // way from block centre 4.5 to 6.5; pixel 6 gives coeff 0.75 with the same blocks.
  ss << R"({
  int2 lo = int2(u_sample_offset);
  int2 hi = lo + int2(u_clamp_size);
  int2 i = int2(v_pos.xy) + lo;
  int2 b = i - int2(1, 1);
  int2 low = max(lo + ((b - lo) & int2(~1, ~1)), lo);
  int2 high = min(low + int2(2, 2), hi);
  float2 coeff = float2((b - lo) & int2(1, 1)) * 0.5 + float2(0.25, 0.25);
  float3 s = lerp(lerp(ChromaBox(low, lo, hi), ChromaBox(int2(high.x, low.y), lo, hi), coeff.x),
                  lerp(ChromaBox(int2(low.x, high.y), lo, hi), ChromaBox(high, lo, hi), coeff.x), coeff.y);
  float y = RGBToYUV(LOAD_TEXTURE(samp0, i, 0).rgb).x;
  float3 yuv = RGBToYUV(s);
  o_col0 = float4(YUVToRGB(float3(y, yuv.y, yuv.z)), 1.0);
}
)";
  return std::move(ss).str();
}

std::string GPUDisplayShaderGen::GenerateGainFragmentShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  // u_pad fills the first 16 bytes so that u_gain starts on a float4 boundary. Uploaded data needs
  // the same gap.
  WriteUniformBufferDeclaration(ss, {"uint2 u_sample_offset", "uint2 u_pad", "float4 u_gain"}, true);
  DeclareTexture(ss, "samp0", 0);
  DeclareFragmentEntryPoint(ss, 0, 1, {}, true);
  // Scales each colour channel separately and ignores u_gain.a, since alpha is written as 1. The
  // product isn't clamped here, so a gain above 1 can exceed the range of the target format.
  ss << R"({
  int2 tcoord = int2(v_pos.xy) + int2(u_sample_offset);
  o_col0 = float4(LOAD_TEXTURE(samp0, tcoord, 0).rgb * u_gain.rgb, 1.0);
}
)";
  return std::move(ss).str();
}
