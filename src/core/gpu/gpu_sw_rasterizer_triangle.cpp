// Triangle drawers: sorted vertices, 32.32 edges, 8.24 attribute planes, walked as two halves
// starting from the anchor vertex.
#include "core/gpu/gpu_sw_rasterizer.h"
#include "core/gpu/gpu_sw_rasterizer_pixel.h"

#include <cstdlib>
#include <utility>

namespace GPU_SW_Rasterizer {

namespace {

// Just under one pixel in 32.32. Added before the shift by 32, it rounds an edge up to a whole
// pixel: 5.25 gives 6, while exactly 5 stays 5. Fractions below 0x800 / 2^32 also stay down, so a
// tiny rounding error in a step does not move the edge.
constexpr s64 EDGE_BIAS = 0xFFFFF800ll;

// Signed 8.24 change of each attribute per pixel in x and per row in y. The sums are done in u32
// and wrap; only the top byte is used in the end.
struct Gradients
{
  s32 dudx, dudy, dvdx, dvdy, drdx, drdy, dgdx, dgdy, dbdx, dbdy;
};

// Each attribute's 8.24 value extrapolated to x = 0, y = 0. It may wrap far outside 0 to 255;
// adding the gradients back for a covered pixel undoes the wrap.
struct Bases
{
  u32 u, v, r, g, b;
};

#if defined(GPU_SW_RASTERIZER_SIMD)
// The span eight pixels at a time; the last block goes through a scratch copy.
template<bool shaded, bool textured, bool raw_texture, bool semi_transparent, bool dithered, u32 texture_mode>
ALWAYS_INLINE void FillSpanBlocks(const PixelState& s, u32 y, s32 first, s32 end, u32 u, u32 v, u32 r, u32 g, u32 b,
                           const Gradients& grad)
{
  // One vector serves the whole span, because the pattern repeats every four pixels and blocks are
  // eight apart.
  const __m128i dither = dithered ? DitherLanes(y, static_cast<u32>(first)) : _mm_setzero_si128();
  const auto ramp = [](u32 start, s32 step) {
    const u32 st = static_cast<u32>(step);
    return _mm_setr_epi32(static_cast<s32>(start), static_cast<s32>(start + st), static_cast<s32>(start + 2 * st),
                          static_cast<s32>(start + 3 * st));
  };
  __m128i r0 = ramp(r, grad.drdx), g0 = ramp(g, grad.dgdx), b0 = ramp(b, grad.dbdx);
  const __m128i r4 = _mm_set1_epi32(static_cast<s32>(4u * static_cast<u32>(grad.drdx)));
  const __m128i g4 = _mm_set1_epi32(static_cast<s32>(4u * static_cast<u32>(grad.dgdx)));
  const __m128i b4 = _mm_set1_epi32(static_cast<s32>(4u * static_cast<u32>(grad.dbdx)));
  // After the shift each lane is 0 to 255, so the signed saturating pack cannot change it.
  const auto top_bytes = [](__m128i lo, __m128i hi) {
    return _mm_packs_epi32(_mm_srli_epi32(lo, 24), _mm_srli_epi32(hi, 24));
  };
  const __m128i flat_r = _mm_set1_epi16(static_cast<s16>(r >> 24));
  const __m128i flat_g = _mm_set1_epi16(static_cast<s16>(g >> 24));
  const __m128i flat_b = _mm_set1_epi16(static_cast<s16>(b >> 24));

  u16* row = &g_vram[y * VRAM_WIDTH];
  for (s32 x = first; x < end; x += 8)
  {
    const u32 count = static_cast<u32>(std::min(end - x, 8));
    __m128i tv = _mm_setzero_si128();
    if constexpr (textured)
    {
      // All eight lanes are fetched (reads stay inside VRAM); lanes past the span are never stored.
      const auto fetch = [&]() __attribute__((always_inline)) {
        const u16 texel = FetchTexelMode<texture_mode>(s.draw_mode, s.window, static_cast<u8>(u >> 24),
                                                       static_cast<u8>(v >> 24));
        u += static_cast<u32>(grad.dudx);
        v += static_cast<u32>(grad.dvdx);
        return texel;
      };
      // fetch advances u and v on each call, so the lanes hold consecutive texels only when the
      // calls run in lane order.
      tv = GatherLanes(fetch);
    }
    __m128i rv = flat_r, gv = flat_g, bv = flat_b;
    if constexpr (shaded)
    {
      const __m128i r1 = _mm_add_epi32(r0, r4), g1 = _mm_add_epi32(g0, g4), b1 = _mm_add_epi32(b0, b4);
      rv = top_bytes(r0, r1);
      gv = top_bytes(g0, g1);
      bv = top_bytes(b0, b1);
      r0 = _mm_add_epi32(r1, r4);
      g0 = _mm_add_epi32(g1, g4);
      b0 = _mm_add_epi32(b1, b4);
    }
    FillBlock<textured, raw_texture, semi_transparent>(s, row + x, count, rv, gv, bv, tv, dither);
  }
}
#endif

template<bool shaded, bool textured, bool raw_texture, bool semi_transparent, bool dithered, u32 texture_mode>
void FillTriangleSpan(const PixelState& s_in, const DrawingArea& area, u32 y, s32 x_left, s32 x_right, const Bases& base,
                      const Gradients& grad)
{
  // A local copy: VRAM stores cannot alias it, so the draw mode and window stay in registers.
  const PixelState s = s_in;
  if (s.SkipRow(y))
    return;

  // Only the left end is wrapped; the right end follows from the length. With area.left 0, a span
  // from -3 to 5 has length 8, loses 3 and covers pixels 0 to 4, and x0 moves to 0 with it.
  const s32 xs = Wrap11(x_left);
  s32 length = x_right - x_left;
  s32 x0 = x_left;
  if (xs < area.left)
  {
    length -= area.left - xs;
    x0 += area.left - xs;
  }
  const s32 first = std::max(area.left, xs);
  const s32 end = std::min(first + length, area.right + 1);
  if (end <= first)
    return;

  // x0 is the unwrapped position because the planes are built from unwrapped vertex x. A negative
  // x0 works, as the u32 products wrap modulo 2^32.
  const u32 ux = static_cast<u32>(x0);
  u32 u = base.u + ux * static_cast<u32>(grad.dudx) + y * static_cast<u32>(grad.dudy);
  u32 v = base.v + ux * static_cast<u32>(grad.dvdx) + y * static_cast<u32>(grad.dvdy);
  u32 r = base.r + ux * static_cast<u32>(grad.drdx) + y * static_cast<u32>(grad.drdy);
  u32 g = base.g + ux * static_cast<u32>(grad.dgdx) + y * static_cast<u32>(grad.dgdy);
  u32 b = base.b + ux * static_cast<u32>(grad.dbdx) + y * static_cast<u32>(grad.dbdy);

#if defined(GPU_SW_RASTERIZER_SIMD)
  // A block reads eight texels before it stores a pixel. Where the texture shares VRAM with the
  // span, an earlier store may feed a later fetch, so such spans take the pixel-by-pixel loop
  // below.
  if (!textured || !TextureOverlapsSpan(s.draw_mode, s.line_mask, y, first, end))
  {
    FillSpanBlocks<shaded, textured, raw_texture, semi_transparent, dithered, texture_mode>(s, y, first, end, u, v, r,
                                                                                           g, b, grad);
    return;
  }
#endif

  for (s32 x = first; x < end; x++)
  {
    const u32 dither_row = dithered ? ((y & 3) * 4 + (static_cast<u32>(x) & 3)) : UNDITHERED_ROW;
    ShadePixel<textured, raw_texture, semi_transparent, texture_mode>(s, static_cast<u32>(x), y, static_cast<u8>(r >> 24),
                                                        static_cast<u8>(g >> 24), static_cast<u8>(b >> 24),
                                                        static_cast<u8>(u >> 24), static_cast<u8>(v >> 24), dither_row);
    if constexpr (textured)
    {
      u += static_cast<u32>(grad.dudx);
      v += static_cast<u32>(grad.dvdx);
    }
    if constexpr (shaded)
    {
      r += static_cast<u32>(grad.drdx);
      g += static_cast<u32>(grad.dgdx);
      b += static_cast<u32>(grad.dbdx);
    }
  }
}

// 8.24 gradient with 12 significant fraction bits.
inline s32 Gradient(s64 numerator, s64 d)
{
  // For 1 / 3 the quotient is 4096 / 3 = 1365, shifted to 5591040, about 0.33325 in 8.24. Division
  // truncates toward zero, and d must not be zero.
  const s64 q = (numerator * 4096) / d;
  return static_cast<s32>(static_cast<u32>(q) << 12);
}

template<bool shaded, bool textured, bool raw_texture, bool semi_transparent, bool dithered>
void DrawTriangle(const DrawingArea& area, const GPUBackendDrawPolygonCommand* cmd, const PolygonVertex* a,
                  const PolygonVertex* b, const PolygonVertex* c)
{
  // The leftmost vertex, chosen before the sort because ties depend on the order of submission: x
  // values 4, 4, 9 pick b, but 4, 9, 4 pick a. The pointer still names the same vertex after the
  // swaps.
  const PolygonVertex* anchor;
  if (b->x <= a->x)
    anchor = (c->x <= b->x) ? c : b;
  else
    anchor = (c->x < a->x) ? c : a;

  if (c->y < b->y)
    std::swap(b, c);
  if (b->y < a->y)
    std::swap(a, b);
  if (c->y < b->y)
    std::swap(b, c);
  const PolygonVertex* T = a;
  const PolygonVertex* M = b;
  const PolygonVertex* B = c;

  // Zero height would also mean a zero divisor for the long edge. After the sort, B->y - T->y is
  // the largest height, so one test covers all three edges.
  if (B->y == T->y || std::abs(B->x - T->x) > 1023 || std::abs(B->x - M->x) > 1023 || std::abs(M->x - T->x) > 1023 ||
      B->y - T->y > 511)
    return;

  const s32 h1 = M->y - T->y;
  const s32 h2 = B->y - M->y;
  const s64 long_step = MakeStep(B->x - T->x, B->y - T->y);
  // An empty half keeps step 0, so MakeStep is not given a height of zero; walk draws no row for
  // it.
  const s64 upper_step = h1 ? MakeStep(M->x - T->x, h1) : 0;
  const s64 lower_step = h2 ? MakeStep(B->x - M->x, h2) : 0;
  // The long edge T-B is on the left when M lies to its right. For T (0, 0), M (10, 5), B (0, 10)
  // the upper step is 2 pixels per row against 0, so it is. A flat top has no upper step and
  // compares x instead.
  const bool long_left = (h1 == 0) ? (M->x > T->x) : (upper_step > long_step);

  // Twice the signed area: 5 * 10 - 5 * -10 = 100 for the triangle above. Zero means the vertices
  // are collinear, and Gradient could not divide by it.
  const s64 d = static_cast<s64>(h2) * (M->x - T->x) - static_cast<s64>(h1) * (B->x - M->x);
  if (d == 0)
    return;

  Gradients grad{};
  Bases base{};
  // Solves the plane through three attribute values, then moves the anchor's value back to the
  // origin. With values 0, 10, 0 at T, M, B of the same triangle, ddx is (10 * 5 + 10 * 5) / 100 =
  // 1 and ddy is 0. The final 0x800000 is half a unit, so taking the top byte rounds to nearest.
  // Truncated gradients are exact at the anchor and drift away from it.
  const auto plane = [&](s32 at, s32 am, s32 ab, s32 anchor_value, s32& ddx, s32& ddy, u32& out_base) {
    ddx = Gradient(static_cast<s64>(am - at) * h2 - static_cast<s64>(ab - am) * h1, d);
    ddy = Gradient(static_cast<s64>(ab - am) * (M->x - T->x) - static_cast<s64>(am - at) * (B->x - M->x), d);
    out_base = (static_cast<u32>(anchor_value) << 24) - static_cast<u32>(anchor->x) * static_cast<u32>(ddx) -
               static_cast<u32>(anchor->y) * static_cast<u32>(ddy) + 0x800000u;
  };
  const auto channel = [](const PolygonVertex* v, u32 shift) { return static_cast<s32>((v->color >> shift) & 0xFF); };
  if constexpr (textured)
  {
    const auto tu = [](const PolygonVertex* v) { return static_cast<s32>(v->texcoord & 0xFF); };
    const auto tv = [](const PolygonVertex* v) { return static_cast<s32>(v->texcoord >> 8); };
    plane(tu(T), tu(M), tu(B), tu(anchor), grad.dudx, grad.dudy, base.u);
    plane(tv(T), tv(M), tv(B), tv(anchor), grad.dvdx, grad.dvdy, base.v);
  }
  if constexpr (shaded)
  {
    plane(channel(T, 0), channel(M, 0), channel(B, 0), channel(anchor, 0), grad.drdx, grad.drdy, base.r);
    plane(channel(T, 8), channel(M, 8), channel(B, 8), channel(anchor, 8), grad.dgdx, grad.dgdy, base.g);
    plane(channel(T, 16), channel(M, 16), channel(B, 16), channel(anchor, 16), grad.dbdx, grad.dbdy, base.b);
  }
  else
  {
    // The gradients stay zero here, so every span gets the anchor's colour unchanged.
    base.r = (static_cast<u32>(channel(anchor, 0)) << 24) + 0x800000u;
    base.g = (static_cast<u32>(channel(anchor, 8)) << 24) + 0x800000u;
    base.b = (static_cast<u32>(channel(anchor, 16)) << 24) + 0x800000u;
  }

  const PixelState s = PixelState::From(cmd);
  // The texture colour mode is chosen once per triangle, not per pixel.
  using SpanFunction = void (*)(const PixelState&, const DrawingArea&, u32, s32, s32, const Bases&, const Gradients&);
  constexpr SpanFunction SPANS[3] = {&FillTriangleSpan<shaded, textured, raw_texture, semi_transparent, dithered, 0>,
                                     &FillTriangleSpan<shaded, textured, raw_texture, semi_transparent, dithered, 1>,
                                     &FillTriangleSpan<shaded, textured, raw_texture, semi_transparent, dithered, 2>};
  const SpanFunction fill_span = SPANS[textured ? TextureMode(cmd->draw_mode) : 0];
  const auto vertex_edge = [](const PolygonVertex* v) { return static_cast<s64>(v->x) * (s64(1) << 32) + EDGE_BIAS; };
  // Computed from T by multiplication, so both halves see the same long edge whichever row they
  // start from.
  const auto long_edge_at = [&](s32 row) {
    return static_cast<s64>(row - T->y) * long_step + static_cast<s64>(T->x) * (s64(1) << 32) + EDGE_BIAS;
  };

  // Walks one half in either direction over the same rows: 10 to 13 draws 10, 11, 12, and 13 to 10
  // draws 12, 11, 10. The upward walk steps back before its first row, as the edges given belong
  // to the undrawn start row. Equal ends draw nothing.
  const auto walk = [&](s32 start, s32 end, s64 short_x, s64 short_step) {
    s64 long_x = long_edge_at(start);
    s64 left = long_left ? long_x : short_x;
    s64 right = long_left ? short_x : long_x;
    const s64 left_step = long_left ? long_step : short_step;
    const s64 right_step = long_left ? short_step : long_step;
    if (start < end)
    {
      for (s32 row = start; row < end; row++)
      {
        const s32 y = Wrap11(row);
        if (y > area.bottom)
          break;
        if (y >= area.top)
          fill_span(
            s, area, static_cast<u32>(y) & s.line_mask, static_cast<s32>(left >> 32), static_cast<s32>(right >> 32),
            base, grad);
        left += left_step;
        right += right_step;
      }
    }
    else if (end < start)
    {
      left -= left_step;
      right -= right_step;
      for (s32 row = start - 1; row >= end; row--)
      {
        const s32 y = Wrap11(row);
        if (y < area.top)
          break;
        if (y <= area.bottom)
          fill_span(
            s, area, static_cast<u32>(y) & s.line_mask, static_cast<s32>(left >> 32), static_cast<s32>(right >> 32),
            base, grad);
        left -= left_step;
        right -= right_step;
      }
    }
  };

  const auto upper = [&]() {
    if (anchor == T)
      walk(T->y, M->y, vertex_edge(T), upper_step);
    else
      walk(M->y, T->y, vertex_edge(M), upper_step);
  };
  const auto lower = [&]() {
    if (anchor == B)
      walk(B->y, M->y, vertex_edge(B), lower_step);
    else
      walk(M->y, B->y, vertex_edge(M), lower_step);
  };
  // Rows go outward from the anchor: down from T, up from B, or from M down through the lower half
  // and then up through the upper. The order shows when a triangle samples VRAM that it also
  // writes.
  if (anchor == T)
  {
    upper();
    lower();
  }
  else
  {
    lower();
    upper();
  }
}

// Index 21 (binary 10101) is shaded, untextured, with the raw bit, opaque and with the dither bit:
// raw_texture ends up false for lack of a texture, and dithering is off.
template<u32 index>
constexpr DrawTriangleFunction TriangleEntry()
{
  constexpr bool shaded = (index >> 4) & 1;
  constexpr bool textured = (index >> 3) & 1;
  constexpr bool raw_bit = (index >> 2) & 1;
  constexpr bool semi_transparent = (index >> 1) & 1;
  // The raw-texture bit turns dithering off, even for untextured triangles.
  constexpr bool dithered = (index & 1) && !raw_bit;
  return &DrawTriangle<shaded, textured, textured && raw_bit, semi_transparent, dithered>;
}

template<u32... I>
constexpr std::array<DrawTriangleFunction, sizeof...(I)> BuildTriangleTable(std::integer_sequence<u32, I...>)
{
  return {TriangleEntry<I>()...};
}

} // namespace

const std::array<DrawTriangleFunction, 32> TriangleRasterizerTable =
  BuildTriangleTable(std::make_integer_sequence<u32, 32>());

} // namespace GPU_SW_Rasterizer
