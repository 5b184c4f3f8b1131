// Line drawers: a 32.32 digital differential analyser, both end points drawn.
#include "core/gpu_sw_rasterizer.h"
#include "core/gpu_sw_rasterizer_pixel.h"

#include <cstdlib>

namespace GPU_SW_Rasterizer {

namespace {

template<bool shaded, bool semi_transparent, bool dithered>
void DrawLine(const DrawingArea& area, const GPUBackendDrawLineCommand* cmd, const LineVertex* p, const LineVertex* q)
{
  const s32 dx = q->x - p->x;
  const s32 dy = q->y - p->y;
  if (std::abs(dx) >= 1024 || std::abs(dy) >= 512)
    return;

  // The longer axis sets the number of steps, and k steps give k + 1 pixels. From (0, 0) to (6,
  // 3), k is 6, x moves by 1 and y by 0.5, and seven pixels are visited.
  const s32 k = std::max(std::abs(dx), std::abs(dy));
  const LineVertex* start = p;
  const LineVertex* end = p;
  if (k > 0)
  {
    // Lines run from left to right. With equal x the start is q, and a single point keeps p for
    // both ends, with no division by k.
    start = (p->x < q->x) ? p : q;
    end = (p->x < q->x) ? q : p;
  }
  const s64 step_x = k ? MakeStep(end->x - start->x, k) : 0;
  const s64 step_y = k ? MakeStep(end->y - start->y, k) : 0;
  // Starts near the pixel centre so that the shift by 32 rounds to nearest. x gets slightly less
  // than a half, so an exact .5 goes down. For y it depends on direction: 3.5 becomes 4 when y
  // rises or stays level, and 3 when it falls.
  s64 x = static_cast<s64>(start->x) * (s64(1) << 32) + 0x7FFFFC00ll;
  s64 y = static_cast<s64>(start->y) * (s64(1) << 32) + (step_y >= 0 ? 0x80000000ll : 0x7FFFFC00ll);

  u32 acc[3], step[3] = {0, 0, 0};
  for (u32 i = 0; i < 3; i++)
  {
    const s32 sc = static_cast<s32>((start->color >> (8 * i)) & 0xFF);
    const s32 ec = static_cast<s32>((end->color >> (8 * i)) & 0xFF);
    // Colours carry 12 fraction bits and start half a unit up. From 0 to 255 over 100 steps, the
    // step is 1044480 / 100 = 10444, and the last value, 1046448 >> 12, is 255. Negative steps
    // wrap in u32 and still add up correctly.
    acc[i] = static_cast<u32>(sc) * 4096 + 2048;
    if (shaded && k > 0)
      step[i] = static_cast<u32>(((ec - sc) * 4096) / k);
  }

  const PixelState s = PixelState::From(cmd);
  s32 i = 0;
#if defined(GPU_SW_RASTERIZER_SIMD)
  // Eight steps at a time: the major axis moves one pixel per step, so no pixel of the line repeats and
  // reading the eight old values before writing any of them is exact.
  const auto ramp = [&](u32 c) {
    return _mm_setr_epi32(static_cast<s32>(acc[c]), static_cast<s32>(acc[c] + step[c]),
                          static_cast<s32>(acc[c] + 2 * step[c]), static_cast<s32>(acc[c] + 3 * step[c]));
  };
  __m128i ramps[3] = {ramp(0), ramp(1), ramp(2)};
  const __m128i byte_mask = _mm_set1_epi32(0xFF);
  // Both ends inside the drawing area (x and y are monotonic): every pixel is, and none wraps.
  const auto inside_area = [&](s64 ex, s64 ey) {
    return (ex >> 32) >= area.left && (ex >> 32) <= area.right && (ey >> 32) >= area.top && (ey >> 32) <= area.bottom;
  };
  // Step k is the last pixel, so the second test uses exactly its position. Interlaced drawing is
  // left out because its rows need SkipRow.
  const bool inside = !s.interlaced && inside_area(x, y) && inside_area(x + k * step_x, y + k * step_y);
  // Eight steps; `all_inside` (the whole line inside the area, no interlaced rows) drops the per-lane
  // wrap and visibility tests, every lane being shown, and places the eight pixels in vector lanes:
  // x and y stay non-negative there, so the pixel is the high half of each 32.32 position.
  static_assert(VRAM_WIDTH == 1024);
  __m128i xs[4], ys[4]; // positions of lanes (0, 1), (2, 3), (4, 5), (6, 7)
  for (u32 j = 0; j < 4; j++)
  {
    xs[j] = _mm_set_epi64x(x + (2 * j + 1) * step_x, x + 2 * j * step_x);
    ys[j] = _mm_set_epi64x(y + (2 * j + 1) * step_y, y + 2 * j * step_y);
  }
  const __m128i x_step8 = _mm_set1_epi64x(8 * step_x);
  const __m128i y_step8 = _mm_set1_epi64x(8 * step_y);
  const __m128i line_mask = _mm_set1_epi32(static_cast<s32>(s.line_mask));
  // Picks 32-bit elements 1 and 3 of each input, the integer parts of four 32.32 positions, in
  // lane order.
  const auto high_halves = [](__m128i a, __m128i b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  };
  const auto place_inside = [&](u32* offsets) __attribute__((always_inline)) {
    const __m128i px_lo = high_halves(xs[0], xs[1]);
    const __m128i px_hi = high_halves(xs[2], xs[3]);
    const __m128i row_lo = _mm_and_si128(high_halves(ys[0], ys[1]), line_mask);
    const __m128i row_hi = _mm_and_si128(high_halves(ys[2], ys[3]), line_mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(offsets), _mm_add_epi32(_mm_slli_epi32(row_lo, 10), px_lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(offsets + 4), _mm_add_epi32(_mm_slli_epi32(row_hi, 10), px_hi));
    for (u32 j = 0; j < 4; j++)
    {
      xs[j] = _mm_add_epi64(xs[j], x_step8);
      ys[j] = _mm_add_epi64(ys[j], y_step8);
    }
    // The scalar position moves along with the vectors, because the loop after the blocks
    // continues from it.
    x += 8 * step_x;
    y += 8 * step_y;
    if constexpr (!dithered)
      return _mm_setzero_si128();
    // DITHER_MATRIX[row & 3][x & 3] is B[row & 1][x & 1] + ((x ^ (row & 2)) >> 1 & 1), with
    // B = {{-4, 0}, {2, -2}} = 4 (x & 1) - 4, plus 6 - 8 (x & 1) on odd rows.
    const __m128i px = _mm_packs_epi32(px_lo, px_hi);
    const __m128i row = _mm_packs_epi32(row_lo, row_hi);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i x1 = _mm_and_si128(px, one);
    // Negating 0 or 1 gives a mask of no bits or all bits, which adds the second term on odd rows
    // only. Row 1, x 1 gives 0 - 2 = -2 with half 0; row 2, x 0 gives -4 with half 1, so -3.
    const __m128i odd_row = _mm_sub_epi16(_mm_setzero_si128(), _mm_and_si128(row, one));
    const __m128i base = _mm_add_epi16(_mm_sub_epi16(_mm_slli_epi16(x1, 2), _mm_set1_epi16(4)),
                                       _mm_and_si128(odd_row, _mm_sub_epi16(_mm_set1_epi16(6), _mm_slli_epi16(x1, 3))));
    const __m128i half =
      _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(px, _mm_and_si128(row, _mm_set1_epi16(2))), 1), one);
    return _mm_add_epi16(base, half);
  };
  const auto step8 = [&]<bool all_inside>() __attribute__((always_inline)) {
    u32 offsets[8];
    u32 visible = 0;
    u32 lane = 0;
    const auto place = [&]() __attribute__((always_inline)) {
      const s32 px = static_cast<s32>(x >> 32);
      const s32 py = static_cast<s32>(y >> 32);
      x += step_x;
      y += step_y;
      const s32 wx = all_inside ? px : Wrap11(px);
      const s32 wy = all_inside ? py : Wrap11(py);
      const u32 row = static_cast<u32>(wy) & s.line_mask;
      const bool shown = all_inside || (!s.SkipRow(static_cast<u32>(py)) && wx >= area.left && wx <= area.right &&
                                        wy >= area.top && wy <= area.bottom);
      // A hidden lane points at offset 0, which keeps the gather's read inside VRAM. Its visible
      // bit stays clear, so nothing is stored there.
      offsets[lane] = shown ? row * VRAM_WIDTH + static_cast<u32>(wx) : 0;
      visible |= u32(shown) << lane;
      lane++;
      return dithered ? DITHER_MATRIX[row & 3][static_cast<u32>(wx) & 3] : 0;
    };
    __m128i dither;
    if constexpr (all_inside)
      dither = place_inside(offsets);
    else
      dither = GatherLanes(place);
    // place has already moved x and y, but the colours must still advance eight steps, or later
    // pixels would get the wrong shade.
    if (!all_inside && visible == 0)
    {
      if constexpr (shaded)
      {
        for (u32 c = 0; c < 3; c++)
        {
          acc[c] += 8 * step[c];
          ramps[c] = _mm_add_epi32(ramps[c], _mm_set1_epi32(static_cast<s32>(8 * step[c])));
        }
      }
      return;
    }
    // Reset because place counted lane up to 8; the gather below reuses it to go through the
    // offsets again.
    lane = 0;
    const __m128i bg = GatherLanes([&]() __attribute__((always_inline)) { return g_vram[offsets[lane++]]; });
    __m128i channel[3];
    for (u32 c = 0; c < 3; c++)
    {
      const __m128i four = _mm_set1_epi32(static_cast<s32>(4 * step[c]));
      const __m128i hi = _mm_add_epi32(ramps[c], four);
      // The mask keeps eight bits, as the u8 casts of the scalar loop do, and the pack then cannot
      // saturate.
      channel[c] = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(ramps[c], 12), byte_mask),
                                   _mm_and_si128(_mm_srli_epi32(hi, 12), byte_mask));
      if constexpr (shaded)
      {
        ramps[c] = _mm_add_epi32(hi, four);
        acc[c] += 8 * step[c];
      }
    }
    alignas(16) u16 out[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(out),
                    ShadeLanes<false, false, semi_transparent>(s, bg, channel[0], channel[1], channel[2],
                                                               _mm_setzero_si128(), dither));
    if constexpr (all_inside)
    {
      for (u32 l = 0; l < 8; l++)
        g_vram[offsets[l]] = out[l];
    }
    else
    {
      // Clears the lowest set bit each round: 10110 in binary stores lanes 1, 2 and 4.
      for (; visible != 0; visible &= visible - 1)
      {
        const u32 l = static_cast<u32>(__builtin_ctz(visible));
        g_vram[offsets[l]] = out[l];
      }
    }
  };
  // Chosen once per line. Blocks run only while eight of the k + 1 pixels remain: with k = 19
  // there are 20 pixels, two blocks and four left for the scalar loop.
  if (inside)
  {
    for (; i + 8 <= k + 1; i += 8)
      step8.template operator()<true>();
  }
  else
  {
    for (; i + 8 <= k + 1; i += 8)
      step8.template operator()<false>();
  }
#endif
  // Draws what the blocks left, or the whole line without SIMD. It depends on i, x, y and acc
  // having advanced together.
  for (; i <= k; i++)
  {
    const s32 px = static_cast<s32>(x >> 32);
    const s32 py = static_cast<s32>(y >> 32);
    // A pixel that is skipped or clipped still takes its steps below, so the rest of the line
    // keeps its place and colour.
    if (!s.SkipRow(static_cast<u32>(py)))
    {
      const s32 wx = Wrap11(px);
      const s32 wy = Wrap11(py);
      if (wx >= area.left && wx <= area.right && wy >= area.top && wy <= area.bottom)
      {
        // The mask applies after the area test, so clipping uses the wrapped row while storage and
        // dithering use the masked one.
        const u32 row = static_cast<u32>(wy) & s.line_mask;
        const u32 dither_row = dithered ? ((row & 3) * 4 + (static_cast<u32>(wx) & 3)) : UNDITHERED_ROW;
        ShadePixel<false, false, semi_transparent>(s, static_cast<u32>(wx), row, static_cast<u8>(acc[0] >> 12),
                                                   static_cast<u8>(acc[1] >> 12), static_cast<u8>(acc[2] >> 12), 0, 0,
                                                   dither_row);
      }
    }
    x += step_x;
    y += step_y;
    if constexpr (shaded)
    {
      for (u32 c = 0; c < 3; c++)
        acc[c] += step[c];
    }
  }
}

// Bit 2 is shading, bit 1 semi-transparency and bit 0 dithering: index 5 is a shaded, opaque,
// dithered line.
template<u32 index>
constexpr DrawLineFunction LineEntry()
{
  return &DrawLine<((index >> 2) & 1) != 0, ((index >> 1) & 1) != 0, (index & 1) != 0>;
}

template<u32... I>
constexpr std::array<DrawLineFunction, sizeof...(I)> BuildLineTable(std::integer_sequence<u32, I...>)
{
  return {LineEntry<I>()...};
}

} // namespace

const std::array<DrawLineFunction, 8> LineRasterizerTable = BuildLineTable(std::make_integer_sequence<u32, 8>());

} // namespace GPU_SW_Rasterizer
