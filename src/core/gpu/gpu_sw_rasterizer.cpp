// Pixel pipeline tables, texel fetch and the rectangle drawers.
#include "core/gpu/gpu_sw_rasterizer.h"
#include "core/gpu/gpu_sw_rasterizer_pixel.h"

namespace GPU_SW_Rasterizer {

namespace {

// Draws rectangles into VRAM and supplies the dither table, dither lanes and texel fetch that the
// header declares. RectangleRasterizerTable leads to a DrawRectangle instance, which drops empty
// sizes and picks the colour mode; DrawRectangleRows then clips and walks the rows. A row goes
// through FillRectangleRowBlocks in blocks of eight, or through ShadePixel when SIMD is off or the
// row may overlap its own texture page. Both routes must yield the same pixels, so a change to one
// needs its match in the other.
constexpr DitherTable BuildDitherTable()
{
  DitherTable table{};
  for (u32 row = 0; row < 16; row++)
  {
    // Row 11 reads DITHER_MATRIX[2][3], which is 0; UNDITHERED_ROW depends on that entry staying
    // zero.
    const s32 d = DITHER_MATRIX[row >> 2][row & 3];
    // A modulated channel reaches (31 * 255) >> 4 = 494, so 256 entries would not do. With d = -4,
    // i = 3 gives -1 >> 3 = -1, clamped to 0.
    for (s32 i = 0; i < 512; i++)
      table[row][i] = static_cast<u8>(std::clamp((i + d) >> 3, 0, 31));
  }
  return table;
}

} // namespace

const DitherTable s_dither_table = BuildDitherTable();

#if defined(GPU_SW_RASTERIZER_SIMD)
__m128i DitherLanes(u32 y, u32 x)
{
  alignas(16) s16 lanes[8];
  // The pattern repeats every four columns: y = 0, x = 2 gives -3, 1, -4, 0 twice.
  for (u32 i = 0; i < 8; i++)
    lanes[i] = static_cast<s16>(DITHER_MATRIX[y & 3][(x + i) & 3]);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
}
#endif

u16 FetchTexel(u16 draw_mode, const GPUTextureWindow& window, u8 u, u8 v)
{
  return FetchTexelInline(draw_mode, window, u, v);
}

namespace {

#if defined(GPU_SW_RASTERIZER_SIMD)
// One rectangle row eight pixels at a time; j is the first column's offset from the rectangle's left.
template<bool textured, bool raw_texture, bool semi_transparent, u32 texture_mode>
void FillRectangleRowBlocks(const PixelState& s, u32 y, s32 first, s32 end, u32 j, u8 ur, u8 v, bool flip_x, u8 r,
                            u8 g, u8 b)
{
  const __m128i rv = _mm_set1_epi16(r), gv = _mm_set1_epi16(g), bv = _mm_set1_epi16(b);
  const __m128i dither = _mm_setzero_si128();
  // The console's X flip starts one texel to the right of u0.
  u32 u = flip_x ? (ur + 1u - j) : (ur + j);
  // Adding ~0u steps back by one modulo 2^32, and the cast to u8 at the fetch wraps it: ur = 0
  // flipped reads 1, 0, 255.
  const u32 du = flip_x ? ~0u : 1u;
  u16* row = &g_vram[y * VRAM_WIDTH];
  for (s32 x = first; x < end; x += 8)
  {
    __m128i tv = dither;
    if constexpr (textured)
    {
      // Each call also advances u, so this relies on GatherLanes calling it eight times in lane
      // order.
      const auto fetch = [&]() __attribute__((always_inline)) {
        const u16 texel = FetchTexelMode<texture_mode>(s.draw_mode, s.window, static_cast<u8>(u), v);
        u += du;
        return texel;
      };
      tv = GatherLanes(fetch);
    }
    // A 19-pixel span is filled as 8, 8 and 3; the last block's five surplus texels are fetched
    // but never reach VRAM.
    FillBlock<textured, raw_texture, semi_transparent>(s, row + x, static_cast<u32>(std::min(end - x, 8)), rv, gv, bv,
                                                       tv, dither);
  }
}
#endif

template<bool textured, bool raw_texture, bool semi_transparent, u32 texture_mode>
void DrawRectangleRows(const DrawingArea& area, const GPUBackendDrawRectangleCommand* cmd)
{
  const PixelState s = PixelState::From(cmd);
  const u8 r = static_cast<u8>(cmd->color), g = static_cast<u8>(cmd->color >> 8), b = static_cast<u8>(cmd->color >> 16);
  const u8 ur = static_cast<u8>(cmd->texcoord), vr = static_cast<u8>(cmd->texcoord >> 8);
  const bool flip_x = (cmd->draw_mode >> 12) & 1u;
  const bool flip_y = (cmd->draw_mode >> 13) & 1u;
  // Clipping moves only the start column; texture coordinates still count from cmd->x, so the
  // image does not shift.
  const s32 first_col = std::max(cmd->x, area.left);
  const s32 last_col = std::min(cmd->x + static_cast<s32>(cmd->width) - 1, area.right);

  for (u32 i = 0; i < cmd->height; i++)
  {
    const s32 y = cmd->y + static_cast<s32>(i);
    if (y < area.top)
      continue;
    if (y > area.bottom)
      break;
    // Parity is tested on y before line_mask is applied.
    if (s.SkipRow(static_cast<u32>(y)))
      continue;
    const u32 row = static_cast<u32>(y) & s.line_mask;
    // Unlike the X flip, the Y flip starts at vr itself; v wraps at 256.
    const u8 v = static_cast<u8>(flip_y ? (vr - i) : (vr + i));
#if defined(GPU_SW_RASTERIZER_SIMD)
    // The emptiness test comes first because TextureOverlapsSpan converts end - first to unsigned.
    if (first_col <= last_col &&
        (!textured || !TextureOverlapsSpan(s.draw_mode, s.line_mask, row, first_col, last_col + 1)))
    {
      FillRectangleRowBlocks<textured, raw_texture, semi_transparent, texture_mode>(
        s, row, first_col, last_col + 1, static_cast<u32>(first_col - cmd->x), ur, v, flip_x, r, g, b);
      continue;
    }
#endif
    for (s32 x = first_col; x <= last_col; x++)
    {
      const u32 j = static_cast<u32>(x - cmd->x);
      // The console's X flip starts one texel to the right of u0.
      const u8 u = static_cast<u8>(flip_x ? (ur + 1 - j) : (ur + j));
      ShadePixel<textured, raw_texture, semi_transparent, texture_mode>(s, static_cast<u32>(x), row, r, g, b, u, v,
                                                                        UNDITHERED_ROW);
    }
  }
}

template<bool textured, bool raw_texture, bool semi_transparent>
void DrawRectangle(const DrawingArea& area, const GPUBackendDrawRectangleCommand* cmd)
{
  if (cmd->width == 0 || cmd->height == 0)
    return;

  // The texture colour mode is chosen once per rectangle, not per pixel.
  switch (textured ? TextureMode(cmd->draw_mode) : 0)
  {
    case 0:
      DrawRectangleRows<textured, raw_texture, semi_transparent, 0>(area, cmd);
      break;
    case 1:
      DrawRectangleRows<textured, raw_texture, semi_transparent, 1>(area, cmd);
      break;
    default:
      DrawRectangleRows<textured, raw_texture, semi_transparent, 2>(area, cmd);
      break;
  }
}

template<u32 index>
constexpr DrawRectangleFunction RectangleEntry()
{
  constexpr bool textured = (index >> 2) & 1;
  // Raw texture means nothing without a texture, so indices 2 and 3 reuse the drawers of 0 and 1.
  constexpr bool raw_texture = textured && ((index >> 1) & 1);
  constexpr bool semi_transparent = index & 1;
  return &DrawRectangle<textured, raw_texture, semi_transparent>;
}

template<u32... I>
constexpr std::array<DrawRectangleFunction, sizeof...(I)> BuildRectangleTable(std::integer_sequence<u32, I...>)
{
  return {RectangleEntry<I>()...};
}

} // namespace

// Entry order must match RectangleIndex: 5 (binary 101) is textured, modulated and
// semi-transparent.
const std::array<DrawRectangleFunction, 8> RectangleRasterizerTable =
  BuildRectangleTable(std::make_integer_sequence<u32, 8>());

} // namespace GPU_SW_Rasterizer
