// The per-pixel pipeline shared by every drawer: texel, modulation and dither, blend, mask bit.
#pragma once

#include "core/gpu/gpu_sw_rasterizer.h"

#include "common/types.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace GPU_SW_Rasterizer {

// Dither offset at (y & 3, x & 3).
inline constexpr s32 DITHER_MATRIX[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

// What a drawer reads once per primitive.
struct PixelState
{
  u16 draw_mode;
  GPUTextureWindow window;
  u16 mask_and; // 0x8000 when the destination's mask bit protects it
  u16 mask_or;  // 0x8000 when drawing sets the mask bit
  u32 blend_mode;
  u32 line_mask;
  bool interlaced;
  u32 active_line_lsb;

  static PixelState From(const GPUBackendDrawCommand* cmd)
  {
    PixelState s;
    s.draw_mode = cmd->draw_mode;
    s.window = cmd->window;
    s.mask_and = cmd->params.CheckMaskBeforeDraw() ? 0x8000 : 0;
    s.mask_or = cmd->params.SetMaskWhileDrawing() ? 0x8000 : 0;
    s.blend_mode = (cmd->draw_mode >> 5) & 3;
    s.line_mask = g_gpu_layout.LineMask();
    s.interlaced = cmd->params.InterlacedRendering();
    s.active_line_lsb = cmd->params.ActiveLineLSB();
    return s;
  }

  // Rows of the parity being displayed are not drawn while interlaced rendering is on.
  bool SkipRow(u32 y) const { return interlaced && (y & 1) == active_line_lsb; }
};

// The texel for one texture colour mode (0: 4-bit CLUT, 1: 8-bit CLUT, 2: 15-bit), inlined into the
// drawers, which pick the mode once per primitive.
template<u32 mode>
ALWAYS_INLINE u16 FetchTexelMode(u16 draw_mode, const GPUTextureWindow& window, u8 u, u8 v)
{
  const u32 uw = (u & window.and_x) | window.or_x;
  const u32 vw = (v & window.and_y) | window.or_y;
  const u32 page_x = (draw_mode & 0xFu) * 64;
  const u32 page_y = ((draw_mode >> 4) & 1u) * 256 + ((draw_mode >> 15) & 1u) * 512;
  const u32 mask = g_gpu_layout.LineMask();
  if constexpr (mode == 0)
  {
    u32 row, col;
    if ((draw_mode >> 14) & 1u)
    {
      row = (page_y | (vw & 0xF0) | (uw >> 4)) & mask;
      col = page_x + (((vw & 15) << 2) | ((uw >> 2) & 3));
    }
    else
    {
      row = (page_y | vw) & mask;
      col = page_x + (uw >> 2);
    }
    const u16 halfword = g_vram[row * VRAM_WIDTH + (col & 0x3FF)];
    return g_gpu_clut[(halfword >> (4 * (uw & 3))) & 15];
  }
  else if constexpr (mode == 1)
  {
    u32 row, col;
    if ((draw_mode >> 14) & 1u)
    {
      row = (page_y | (vw & 0xF8) | (uw >> 5)) & mask;
      col = (page_x + (((uw & 0x10) << 2) | ((vw & 7) << 3) | ((uw >> 1) & 7))) & 0x3FF;
    }
    else
    {
      row = (page_y | vw) & mask;
      col = (page_x + (uw >> 1)) & 0x3FF;
    }
    const u16 halfword = g_vram[row * VRAM_WIDTH + col];
    return g_gpu_clut[(halfword >> (8 * (uw & 1))) & 255];
  }
  else
  {
    return g_vram[((page_y | vw) & mask) * VRAM_WIDTH + ((page_x + uw) & 0x3FF)];
  }
}

// The draw mode's texture colour mode as a FetchTexelMode argument (modes 2 and 3 are both 15-bit).
inline constexpr u32 TextureMode(u16 draw_mode)
{
  return std::min<u32>((draw_mode >> 7) & 3u, 2);
}

inline u16 FetchTexelInline(u16 draw_mode, const GPUTextureWindow& window, u8 u, u8 v)
{
  switch (TextureMode(draw_mode))
  {
    case 0:
      return FetchTexelMode<0>(draw_mode, window, u, v);
    case 1:
      return FetchTexelMode<1>(draw_mode, window, u, v);
    default:
      return FetchTexelMode<2>(draw_mode, window, u, v);
  }
}

// Sign-extended low 11 bits.
inline constexpr s32 Wrap11(s32 value)
{
  return static_cast<s32>(static_cast<u32>(value) << 21) >> 21;
}

inline u16 BlendPixel(u16 bg, u16 fg, u32 mode)
{
  const s32 br = bg & 31, bgc = (bg >> 5) & 31, bb = (bg >> 10) & 31;
  const s32 fr = fg & 31, fgc = (fg >> 5) & 31, fb = (fg >> 10) & 31;
  s32 r, g, b;
  switch (mode)
  {
    case 0:
      r = (br + fr) >> 1;
      g = (bgc + fgc) >> 1;
      b = (bb + fb) >> 1;
      break;
    case 1:
      r = std::min(br + fr, 31);
      g = std::min(bgc + fgc, 31);
      b = std::min(bb + fb, 31);
      break;
    case 2:
      r = std::max(br - fr, 0);
      g = std::max(bgc - fgc, 0);
      b = std::max(bb - fb, 0);
      break;
    default:
      r = std::min(br + (fr >> 2), 31);
      g = std::min(bgc + (fgc >> 2), 31);
      b = std::min(bb + (fb >> 2), 31);
      break;
  }
  return static_cast<u16>(r | (g << 5) | (b << 10) | (fg & 0x8000));
}

// Steps 3 to 8 of the pipeline at column x of VRAM row y (already masked).
template<bool textured, bool raw_texture, bool semi_transparent, u32 texture_mode = 0>
inline void ShadePixel(const PixelState& s, u32 x, u32 y, u8 r, u8 g, u8 b, u8 u, u8 v, u32 dither_row)
{
  u16 color;
  if constexpr (textured)
  {
    const u16 texel = FetchTexelMode<texture_mode>(s.draw_mode, s.window, u, v);
    if (texel == 0)
      return;
    if constexpr (raw_texture)
    {
      color = texel;
    }
    else
    {
      const u8* d = s_dither_table[dither_row].data();
      color = static_cast<u16>(d[((texel & 31u) * r) >> 4] | (d[(((texel >> 5) & 31u) * g) >> 4] << 5) |
                               (d[(((texel >> 10) & 31u) * b) >> 4] << 10) | (texel & 0x8000));
    }
  }
  else
  {
    const u8* d = s_dither_table[dither_row].data();
    color = static_cast<u16>(d[r] | (d[g] << 5) | (d[b] << 10));
  }

  u16& dst = g_vram[y * VRAM_WIDTH + x];
  const u16 bg = dst;
  if constexpr (semi_transparent)
  {
    if (!textured || (color & 0x8000))
      color = BlendPixel(bg, color, s.blend_mode);
  }
  if (bg & s.mask_and)
    return;
  dst = color | s.mask_or;
}

#if defined(__SSE2__)
#define GPU_SW_RASTERIZER_SIMD 1

// Dither offsets of a row as 16-bit lanes for eight pixels from column x.
__m128i DitherLanes(u32 y, u32 x);

// Whether texels of the page could come from VRAM row y between columns first and end: the pixel loop
// then runs one pixel at a time, so each fetch sees the pixels drawn before it.
inline bool TextureOverlapsSpan(u16 draw_mode, u32 line_mask, u32 y, s32 first, s32 end)
{
  const u32 page_x = (draw_mode & 0xFu) * 64;
  const u32 page_y = ((draw_mode >> 4) & 1u) * 256 + ((draw_mode >> 15) & 1u) * 512;
  if (((y - page_y) & line_mask) >= 256 && ((y - page_y) & 1023u) >= 256)
    return false;
  const u32 span = static_cast<u32>(end - first);
  return ((static_cast<u32>(first) - page_x) & 1023u) < 256 || ((page_x - static_cast<u32>(first)) & 1023u) < span;
}

// Eight 16-bit lanes from eight calls of fetch, in lane order, kept in a register (a stack array
// costs a store-forwarding stall per block).
template<typename Fetch>
ALWAYS_INLINE __m128i GatherLanes(Fetch&& fetch)
{
  __m128i lanes = _mm_cvtsi32_si128(fetch());
  lanes = _mm_insert_epi16(lanes, fetch(), 1);
  lanes = _mm_insert_epi16(lanes, fetch(), 2);
  lanes = _mm_insert_epi16(lanes, fetch(), 3);
  lanes = _mm_insert_epi16(lanes, fetch(), 4);
  lanes = _mm_insert_epi16(lanes, fetch(), 5);
  lanes = _mm_insert_epi16(lanes, fetch(), 6);
  return _mm_insert_epi16(lanes, fetch(), 7);
}

// Steps 3 to 8 for eight pixels over their old values bg, all lanes at once. r, g, b: 16-bit lanes
// 0..255; texels: the fetched texels (textured only); dither: 16-bit offsets (zero when undithered).
// Without check_mask (untextured, mask_and clear) no lane is kept.
template<bool textured, bool raw_texture, bool semi_transparent, bool check_mask = true>
ALWAYS_INLINE __m128i ShadeLanes(const PixelState& s, __m128i bg, __m128i r, __m128i g, __m128i b, __m128i texels,
                                 __m128i dither)
{
  const __m128i c31 = _mm_set1_epi16(31);
  const __m128i zero = _mm_setzero_si128();
  const auto quantise = [&](__m128i value) {
    return _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(_mm_add_epi16(value, dither), 3), zero), c31);
  };
  __m128i cr, cg, cb, top = zero;
  if constexpr (textured && raw_texture)
  {
    cr = _mm_and_si128(texels, c31);
    cg = _mm_and_si128(_mm_srli_epi16(texels, 5), c31);
    cb = _mm_and_si128(_mm_srli_epi16(texels, 10), c31);
    top = _mm_and_si128(texels, _mm_set1_epi16(static_cast<s16>(0x8000)));
  }
  else if constexpr (textured)
  {
    cr = quantise(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(texels, c31), r), 4));
    cg = quantise(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(texels, 5), c31), g), 4));
    cb = quantise(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(texels, 10), c31), b), 4));
    top = _mm_and_si128(texels, _mm_set1_epi16(static_cast<s16>(0x8000)));
  }
  else
  {
    cr = quantise(r);
    cg = quantise(g);
    cb = quantise(b);
  }

  if constexpr (semi_transparent)
  {
    const __m128i br = _mm_and_si128(bg, c31);
    const __m128i bgc = _mm_and_si128(_mm_srli_epi16(bg, 5), c31);
    const __m128i bb = _mm_and_si128(_mm_srli_epi16(bg, 10), c31);
    __m128i nr, ng, nb;
    switch (s.blend_mode)
    {
      case 0:
        nr = _mm_srli_epi16(_mm_add_epi16(br, cr), 1);
        ng = _mm_srli_epi16(_mm_add_epi16(bgc, cg), 1);
        nb = _mm_srli_epi16(_mm_add_epi16(bb, cb), 1);
        break;
      case 1:
        nr = _mm_min_epi16(_mm_add_epi16(br, cr), c31);
        ng = _mm_min_epi16(_mm_add_epi16(bgc, cg), c31);
        nb = _mm_min_epi16(_mm_add_epi16(bb, cb), c31);
        break;
      case 2:
        nr = _mm_subs_epu16(br, cr);
        ng = _mm_subs_epu16(bgc, cg);
        nb = _mm_subs_epu16(bb, cb);
        break;
      default:
        nr = _mm_min_epi16(_mm_add_epi16(br, _mm_srli_epi16(cr, 2)), c31);
        ng = _mm_min_epi16(_mm_add_epi16(bgc, _mm_srli_epi16(cg, 2)), c31);
        nb = _mm_min_epi16(_mm_add_epi16(bb, _mm_srli_epi16(cb, 2)), c31);
        break;
    }
    if constexpr (textured)
    {
      // Only texels with the top bit set are blended.
      const __m128i blend = _mm_srai_epi16(top, 15);
      cr = _mm_or_si128(_mm_and_si128(blend, nr), _mm_andnot_si128(blend, cr));
      cg = _mm_or_si128(_mm_and_si128(blend, ng), _mm_andnot_si128(blend, cg));
      cb = _mm_or_si128(_mm_and_si128(blend, nb), _mm_andnot_si128(blend, cb));
    }
    else
    {
      cr = nr;
      cg = ng;
      cb = nb;
    }
  }
  const __m128i color = _mm_or_si128(_mm_or_si128(_mm_or_si128(cr, _mm_slli_epi16(cg, 5)), _mm_slli_epi16(cb, 10)),
                                     _mm_or_si128(top, _mm_set1_epi16(static_cast<s16>(s.mask_or))));

  if constexpr (!check_mask)
  {
    static_assert(!textured);
    return color;
  }
  // Lanes kept: a protected destination, or a transparent texel.
  __m128i keep = _mm_cmpeq_epi16(_mm_and_si128(bg, _mm_set1_epi16(static_cast<s16>(s.mask_and))),
                                 _mm_set1_epi16(static_cast<s16>(0x8000)));
  if constexpr (textured)
    keep = _mm_or_si128(keep, _mm_cmpeq_epi16(texels, zero));
  return _mm_or_si128(_mm_and_si128(keep, bg), _mm_andnot_si128(keep, color));
}

// ShadeLanes on the eight pixels at dst.
template<bool textured, bool raw_texture, bool semi_transparent>
ALWAYS_INLINE void ShadeBlock8(const PixelState& s, u16* dst, __m128i r, __m128i g, __m128i b, __m128i texels,
                               __m128i dither)
{
  const __m128i bg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   ShadeLanes<textured, raw_texture, semi_transparent>(s, bg, r, g, b, texels, dither));
}

// ShadeBlock8 for the count (1..8) pixels at dst; a short block goes through a scratch copy.
template<bool textured, bool raw_texture, bool semi_transparent>
ALWAYS_INLINE void FillBlock(const PixelState& s, u16* dst, u32 count, __m128i r, __m128i g, __m128i b, __m128i texels,
                      __m128i dither)
{
  if (count == 8)
  {
    ShadeBlock8<textured, raw_texture, semi_transparent>(s, dst, r, g, b, texels, dither);
    return;
  }
  alignas(16) u16 scratch[8] = {};
  std::memcpy(scratch, dst, count * sizeof(u16));
  ShadeBlock8<textured, raw_texture, semi_transparent>(s, scratch, r, g, b, texels, dither);
  std::memcpy(dst, scratch, count * sizeof(u16));
}
#endif

// Ceiling-magnitude 32.32 step of delta over count rows (count > 0).
inline s64 MakeStep(s32 delta, s32 count)
{
  s64 num = static_cast<s64>(delta) * (s64(1) << 32);
  if (delta > 0)
    num += count - 1;
  else if (delta < 0)
    num -= count - 1;
  return num / count;
}

} // namespace GPU_SW_Rasterizer
