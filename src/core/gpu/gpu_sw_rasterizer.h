// The software rasterizer: drawers specialised by primitive features, in three tables indexed by
// those features. Every drawer writes g_vram directly and reads the CLUT cache g_gpu_clut.
#pragma once

#include "core/gpu/gpu_backend.h"

#include "common/types.h"

#include <array>

namespace GPU_SW_Rasterizer {

// Inclusive drawing area of the back end.
struct DrawingArea
{
  s32 left, top, right, bottom;
};

using PolygonVertex = GPUBackendDrawPolygonCommand::Vertex;
using LineVertex = GPUBackendDrawLineCommand::Vertex;

using DrawRectangleFunction = void (*)(const DrawingArea& area, const GPUBackendDrawRectangleCommand* cmd);
using DrawTriangleFunction = void (*)(const DrawingArea& area, const GPUBackendDrawPolygonCommand* cmd,
                                      const PolygonVertex* v0, const PolygonVertex* v1, const PolygonVertex* v2);
using DrawLineFunction = void (*)(const DrawingArea& area, const GPUBackendDrawLineCommand* cmd, const LineVertex* p0,
                                  const LineVertex* p1);

// Index: textured, raw_texture, semi_transparent (most significant first).
extern const std::array<DrawRectangleFunction, 8> RectangleRasterizerTable;
// Index: shaded, textured, raw_texture, semi_transparent, dithered.
extern const std::array<DrawTriangleFunction, 32> TriangleRasterizerTable;
// Index: shaded, semi_transparent, dithered.
extern const std::array<DrawLineFunction, 8> LineRasterizerTable;

// Row (y & 3) * 4 + (x & 3): entry i is (i + dither) >> 3 clamped to 0..31. Row 11 is undithered.
using DitherTable = std::array<std::array<u8, 512>, 16>;
extern const DitherTable s_dither_table;
inline constexpr u32 UNDITHERED_ROW = 11;

// The texel at (u, v) after the texture window, 0x0000 meaning transparent.
u16 FetchTexel(u16 draw_mode, const GPUTextureWindow& window, u8 u, u8 v);

inline constexpr u32 RectangleIndex(bool textured, bool raw_texture, bool semi_transparent)
{
  return (u32(textured) << 2) | (u32(raw_texture) << 1) | u32(semi_transparent);
}
inline constexpr u32 TriangleIndex(bool shaded, bool textured, bool raw_texture, bool semi_transparent, bool dithered)
{
  return (u32(shaded) << 4) | (u32(textured) << 3) | (u32(raw_texture) << 2) | (u32(semi_transparent) << 1) |
         u32(dithered);
}
inline constexpr u32 LineIndex(bool shaded, bool semi_transparent, bool dithered)
{
  return (u32(shaded) << 2) | (u32(semi_transparent) << 1) | u32(dithered);
}

} // namespace GPU_SW_Rasterizer
