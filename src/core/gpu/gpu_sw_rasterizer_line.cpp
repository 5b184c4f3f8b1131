// Line drawers: a 32.32 digital differential analyser, both end points drawn.
#include "core/gpu/gpu_sw_rasterizer.h"
#include "core/gpu/gpu_sw_rasterizer_pixel.h"

#include <cstdlib>

namespace GPU_SW_Rasterizer {

namespace {

#if defined(GPU_SW_RASTERIZER_SIMD)
// The high halves of the 64-bit lanes of a and b, as four 32-bit lanes.
ALWAYS_INLINE __m128i HighHalves(__m128i a, __m128i b)
{
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

// The first 8 * groups steps of a line wholly inside the drawing area and the VRAM height, not
// interlaced: no pixel wraps or is hidden. The major axis moves exactly one pixel per step (x right when
// x_major, else y up or down), so no pixel repeats and reading eight old values before writing any of
// them is exact; its part of each pixel's address is a base that moves by eight pixels or rows per
// group plus a fixed offset per lane. The minor axis's pixels are the high halves of 32.32 positions
// (non-negative here). The old pixels are read only to blend them or to check their mask bit.
template<bool shaded, bool semi_transparent, bool dithered, bool x_major, bool check_mask>
NEVER_INLINE void DrawInsideGroups(const PixelState s, s64 x, s64 y, s64 step_x, s64 step_y, const u32 (&acc)[3],
                                   const u32 (&step)[3], s32 groups)
{
  // s is a copy, so the compiler knows that no VRAM store changes it.
  constexpr bool read_old = semi_transparent || check_mask;
  static_assert(VRAM_WIDTH == 1024);
  const s32 major_step = x_major ? 1 : (step_y >= 0 ? 1 : -1);
  const s32 major_first = static_cast<s32>((x_major ? x : y) >> 32);
  const s64 minor = x_major ? y : x;
  const s64 minor_step = x_major ? step_y : step_x;
  u16* base = g_vram + (x_major ? major_first : major_first * static_cast<s32>(VRAM_WIDTH));
  const ptrdiff_t base_step = x_major ? 8 : 8 * major_step * static_cast<s32>(VRAM_WIDTH);
  const s32 lane_step = x_major ? 1 : major_step * static_cast<s32>(VRAM_WIDTH);
  const __m128i lane_lo = _mm_setr_epi32(0, lane_step, 2 * lane_step, 3 * lane_step);
  const __m128i lane_hi = _mm_add_epi32(lane_lo, _mm_set1_epi32(4 * lane_step));
  // Lanes (0, 1) and (2, 3); lanes 4 to 7 are four steps on.
  __m128i minors[2] = {_mm_set_epi64x(minor + minor_step, minor),
                       _mm_set_epi64x(minor + 3 * minor_step, minor + 2 * minor_step)};
  const __m128i minor_step4 = _mm_set1_epi64x(4 * minor_step);
  const __m128i minor_step8 = _mm_set1_epi64x(8 * minor_step);

  // DITHER_MATRIX[row & 3][x & 3] = B[row & 1][x & 1] + ((x ^ (row & 2)) >> 1 & 1), with B = {{-4, 0},
  // {2, -2}}. The major axis advances by eight, so its part of each lane's dither is fixed: for x_major,
  // base(x) = 4 (x & 1) - 4 plus odd(x) = 6 - 8 (x & 1) on odd rows, and half(x) = x >> 1 & 1 flipped
  // by row & 2; otherwise base(row) = -4 or 2 plus (x & 1) times slope(row) = 4 or -4, and the flip.
  alignas(16) s16 fixed[3][8];
  for (s32 l = 0; l < 8; l++)
  {
    const u32 m = static_cast<u32>(major_first + l * major_step) & 3u;
    const bool odd = (m & 1) != 0;
    fixed[0][l] = static_cast<s16>(x_major ? 4 * s32(m & 1) - 4 : (odd ? 2 : -4));
    fixed[1][l] = static_cast<s16>(x_major ? 6 - 8 * s32(m & 1) : (odd ? -4 : 4));
    fixed[2][l] = static_cast<s16>(m >> 1);
  }
  const __m128i dither_base = _mm_load_si128(reinterpret_cast<const __m128i*>(fixed[0]));
  const __m128i dither_slope = _mm_load_si128(reinterpret_cast<const __m128i*>(fixed[1]));
  const __m128i dither_flip = _mm_load_si128(reinterpret_cast<const __m128i*>(fixed[2]));
  const __m128i one = _mm_set1_epi16(1);

  // Colour ramps (32-bit lanes, 8.12) of lanes 0 to 3; a flat line's channels are constant.
  __m128i ramps[3], ramp_step4[3], ramp_step8[3], channel[3];
  for (u32 c = 0; c < 3; c++)
  {
    if constexpr (shaded)
    {
      ramps[c] = _mm_setr_epi32(static_cast<s32>(acc[c]), static_cast<s32>(acc[c] + step[c]),
                                static_cast<s32>(acc[c] + 2 * step[c]), static_cast<s32>(acc[c] + 3 * step[c]));
      ramp_step4[c] = _mm_set1_epi32(static_cast<s32>(4 * step[c]));
      ramp_step8[c] = _mm_set1_epi32(static_cast<s32>(8 * step[c]));
    }
    else
    {
      channel[c] = _mm_set1_epi16(static_cast<s16>((acc[c] >> 12) & 0xFF));
    }
  }

  for (s32 g = 0; g < groups; g++, base += base_step)
  {
    const __m128i minor_lo = HighHalves(minors[0], minors[1]);
    const __m128i minor_hi =
      HighHalves(_mm_add_epi64(minors[0], minor_step4), _mm_add_epi64(minors[1], minor_step4));
    minors[0] = _mm_add_epi64(minors[0], minor_step8);
    minors[1] = _mm_add_epi64(minors[1], minor_step8);
    // Offsets from base: the row's or the column's part and the lane's.
    const __m128i off_lo = _mm_add_epi32(x_major ? _mm_slli_epi32(minor_lo, 10) : minor_lo, lane_lo);
    const __m128i off_hi = _mm_add_epi32(x_major ? _mm_slli_epi32(minor_hi, 10) : minor_hi, lane_hi);
    // Offsets of lanes (0, 1), (2, 3), (4, 5), (6, 7), low lane in the low half.
    const s64 offsets[4] = {_mm_cvtsi128_si64(off_lo), _mm_cvtsi128_si64(_mm_unpackhi_epi64(off_lo, off_lo)),
                            _mm_cvtsi128_si64(off_hi), _mm_cvtsi128_si64(_mm_unpackhi_epi64(off_hi, off_hi))};
    const auto pixel = [&](u32 l) __attribute__((always_inline)) -> u16& {
      return base[(l & 1) ? (offsets[l / 2] >> 32) : static_cast<s32>(offsets[l / 2])];
    };

    __m128i dither = _mm_setzero_si128();
    if constexpr (dithered)
    {
      // The minor axis's part: x_major, odd(x) on odd rows and the flip by row & 2; else the flip by
      // the row's part and the slope of x & 1.
      const __m128i m = _mm_packs_epi32(minor_lo, minor_hi);
      if constexpr (x_major)
      {
        const __m128i odd_row = _mm_srai_epi16(_mm_slli_epi16(m, 15), 15);
        const __m128i half = _mm_xor_si128(dither_flip, _mm_and_si128(_mm_srli_epi16(m, 1), one));
        dither = _mm_add_epi16(_mm_add_epi16(dither_base, _mm_and_si128(odd_row, dither_slope)), half);
      }
      else
      {
        const __m128i half = _mm_and_si128(_mm_xor_si128(_mm_srli_epi16(m, 1), dither_flip), one);
        dither = _mm_add_epi16(_mm_add_epi16(dither_base, _mm_mullo_epi16(_mm_and_si128(m, one), dither_slope)),
                               half);
      }
    }
    if constexpr (shaded)
    {
      // Every lane's colour lies between the end points' (0..255): no mask needed before packing.
      for (u32 c = 0; c < 3; c++)
      {
        channel[c] = _mm_packs_epi32(_mm_srli_epi32(ramps[c], 12),
                                     _mm_srli_epi32(_mm_add_epi32(ramps[c], ramp_step4[c]), 12));
        ramps[c] = _mm_add_epi32(ramps[c], ramp_step8[c]);
      }
    }
    __m128i bg = _mm_setzero_si128();
    if constexpr (read_old)
    {
      u32 lane = 0;
      bg = GatherLanes([&]() __attribute__((always_inline)) { return pixel(lane++); });
    }
    const __m128i out = ShadeLanes<false, false, semi_transparent, check_mask>(s, bg, channel[0], channel[1],
                                                                               channel[2], _mm_setzero_si128(), dither);
    pixel(0) = static_cast<u16>(_mm_extract_epi16(out, 0));
    pixel(1) = static_cast<u16>(_mm_extract_epi16(out, 1));
    pixel(2) = static_cast<u16>(_mm_extract_epi16(out, 2));
    pixel(3) = static_cast<u16>(_mm_extract_epi16(out, 3));
    pixel(4) = static_cast<u16>(_mm_extract_epi16(out, 4));
    pixel(5) = static_cast<u16>(_mm_extract_epi16(out, 5));
    pixel(6) = static_cast<u16>(_mm_extract_epi16(out, 6));
    pixel(7) = static_cast<u16>(_mm_extract_epi16(out, 7));
  }
}
#endif

template<bool shaded, bool semi_transparent, bool dithered>
void DrawLine(const DrawingArea& area, const GPUBackendDrawLineCommand* cmd, const LineVertex* p, const LineVertex* q)
{
  const s32 dx = q->x - p->x;
  const s32 dy = q->y - p->y;
  if (std::abs(dx) >= 1024 || std::abs(dy) >= 512)
    return;

  const s32 k = std::max(std::abs(dx), std::abs(dy));
  const LineVertex* start = p;
  const LineVertex* end = p;
  if (k > 0)
  {
    start = (p->x < q->x) ? p : q;
    end = (p->x < q->x) ? q : p;
  }
  const s64 step_x = k ? MakeStep(end->x - start->x, k) : 0;
  const s64 step_y = k ? MakeStep(end->y - start->y, k) : 0;
  s64 x = static_cast<s64>(start->x) * (s64(1) << 32) + 0x7FFFFC00ll;
  s64 y = static_cast<s64>(start->y) * (s64(1) << 32) + (step_y >= 0 ? 0x80000000ll : 0x7FFFFC00ll);

  u32 acc[3], step[3] = {0, 0, 0};
  for (u32 i = 0; i < 3; i++)
  {
    const s32 sc = static_cast<s32>((start->color >> (8 * i)) & 0xFF);
    const s32 ec = static_cast<s32>((end->color >> (8 * i)) & 0xFF);
    acc[i] = static_cast<u32>(sc) * 4096 + 2048;
    if (shaded && k > 0)
      step[i] = static_cast<u32>(((ec - sc) * 4096) / k);
  }

  const PixelState s = PixelState::From(cmd);
  s32 i = 0;
#if defined(GPU_SW_RASTERIZER_SIMD)
  // Eight steps at a time: the major axis moves one pixel per step, so no pixel of the line repeats and
  // reading the eight old values before writing any of them is exact.
  // Both ends inside the drawing area and the VRAM height (x and y are monotonic): every pixel is, and
  // none wraps.
  const s32 bottom = std::min(area.bottom, static_cast<s32>(s.line_mask));
  const auto inside_area = [&](s64 ex, s64 ey) {
    return (ex >> 32) >= area.left && (ex >> 32) <= area.right && (ey >> 32) >= area.top && (ey >> 32) <= bottom;
  };
  if (!s.interlaced && inside_area(x, y) && inside_area(x + k * step_x, y + k * step_y))
  {
    const s32 groups = (k + 1) / 8;
    const bool x_major = std::abs(dx) >= std::abs(dy);
    const auto draw = [&]<bool major_x, bool check_mask>() {
      DrawInsideGroups<shaded, semi_transparent, dithered, major_x, check_mask>(s, x, y, step_x, step_y, acc, step,
                                                                                groups);
    };
    if (groups > 0 && x_major)
      s.mask_and ? draw.template operator()<true, true>() : draw.template operator()<true, false>();
    else if (groups > 0)
      s.mask_and ? draw.template operator()<false, true>() : draw.template operator()<false, false>();
    i = 8 * groups;
    x += i * step_x;
    y += i * step_y;
    if constexpr (shaded)
    {
      for (u32 c = 0; c < 3; c++)
        acc[c] += static_cast<u32>(i) * step[c];
    }
  }
  else
  {
    const auto ramp = [&](u32 c) {
      return _mm_setr_epi32(static_cast<s32>(acc[c]), static_cast<s32>(acc[c] + step[c]),
                            static_cast<s32>(acc[c] + 2 * step[c]), static_cast<s32>(acc[c] + 3 * step[c]));
    };
    __m128i ramps[3] = {ramp(0), ramp(1), ramp(2)};
    const __m128i byte_mask = _mm_set1_epi32(0xFF);
    // Eight steps with the per-lane wrap and visibility tests.
    const auto step8 = [&]() __attribute__((always_inline)) {
      u32 offsets[8];
      u32 visible = 0;
      u32 lane = 0;
      const auto place = [&]() __attribute__((always_inline)) {
        const s32 px = static_cast<s32>(x >> 32);
        const s32 py = static_cast<s32>(y >> 32);
        x += step_x;
        y += step_y;
        const s32 wx = Wrap11(px);
        const s32 wy = Wrap11(py);
        const u32 row = static_cast<u32>(wy) & s.line_mask;
        const bool shown =
          !s.SkipRow(static_cast<u32>(py)) && wx >= area.left && wx <= area.right && wy >= area.top && wy <= area.bottom;
        offsets[lane] = shown ? row * VRAM_WIDTH + static_cast<u32>(wx) : 0;
        visible |= u32(shown) << lane;
        lane++;
        return dithered ? DITHER_MATRIX[row & 3][static_cast<u32>(wx) & 3] : 0;
      };
      const __m128i dither = GatherLanes(place);
      if (visible == 0)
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
      lane = 0;
      const __m128i bg = GatherLanes([&]() __attribute__((always_inline)) { return g_vram[offsets[lane++]]; });
      __m128i channel[3];
      for (u32 c = 0; c < 3; c++)
      {
        const __m128i four = _mm_set1_epi32(static_cast<s32>(4 * step[c]));
        const __m128i hi = _mm_add_epi32(ramps[c], four);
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
      for (; visible != 0; visible &= visible - 1)
      {
        const u32 l = static_cast<u32>(__builtin_ctz(visible));
        g_vram[offsets[l]] = out[l];
      }
    };
    for (; i + 8 <= k + 1; i += 8)
      step8();
  }
#endif
  for (; i <= k; i++)
  {
    const s32 px = static_cast<s32>(x >> 32);
    const s32 py = static_cast<s32>(y >> 32);
    if (!s.SkipRow(static_cast<u32>(py)))
    {
      const s32 wx = Wrap11(px);
      const s32 wy = Wrap11(py);
      if (wx >= area.left && wx <= area.right && wy >= area.top && wy <= area.bottom)
      {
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
