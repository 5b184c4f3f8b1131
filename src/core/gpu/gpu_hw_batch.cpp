// Draw batching: GP0 primitives become vertices and indices in the mapped streams, grouped into
// batches by pipeline; texture-page hazards are resolved by refreshing only the dirty rectangles.
#include "core/cpu/cpu_pgxp.h"
#include "core/gpu/gpu_backend.h"
#include "core/gpu/gpu_hw.h"
#include "core/gpu/gpu_sw.h"
#include "core/settings.h"

#include "util/gpu_device.h"

#include "common/log.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// Each GP0 command enters through DispatchRenderCommand, goes to the method for its primitive and
// leaves as vertices and u16 indices in streams mapped from the device. PrepareBatch compares the
// command with the pending batch in m_batch and flushes when the two cannot share a draw;
// FlushRender unmaps the streams, picks pipelines and draws. Several helpers can flush in the
// middle of a command, which resets the stream counters and remaps the pointers, so base vertex
// and output pointers are read after the last such helper has run. When m_sw_renderer exists,
// drawn commands are also queued to it with native coordinates.
LOG_CHANNEL(GPU_HW);

namespace {

// The worst case of DispatchRectangle, which emits one quad per block between texture-coordinate
// wraps. A 1023x511 rectangle starting at u = v = 255 splits into widths 1, 256, 256, 256, 254 and
// heights 1, 256, 254: 5 x 3 = 15 quads, so 60 vertices and 90 indices.
constexpr u32 RECTANGLE_VERTICES = 60;
constexpr u32 RECTANGLE_INDICES = 90;

// Source and destination factors of each semi-transparency mode.
constexpr float ALPHA_FACTORS[4][2] = {{0.5f, 0.5f}, {1.0f, 1.0f}, {1.0f, 1.0f}, {0.25f, 1.0f}};

// A texture-coordinate gradient over a triangle; false when the triangle is degenerate.
struct UVGradient
{
  // Change of u and v per unit of x and y, negative where the texture runs backwards.
  float dudx, dudy, dvdx, dvdy;
};

// Solves the plane through the three texture coordinates by cross products divided by twice the
// signed area, so the winding does not affect the sign. With corners (0,0), (10,0), (0,10) and u =
// 10, 0, 10 the area term is 100, dudx is -100 / 100 = -1 and dudy is 0. On false, `g` is left
// unwritten.
bool ComputeUVGradient(const BatchVertex& v0, const BatchVertex& v1, const BatchVertex& v2, UVGradient* g)
{
  const float area = (v2.x - v1.x) * (v0.y - v2.y) - (v0.x - v2.x) * (v2.y - v1.y);
  if (area == 0.0f)
    return false;
  const s32 u0 = v0.u, u1 = v1.u, u2 = v2.u, t0 = v0.v, t1 = v1.v, t2 = v2.v;
  // The same degeneracy test on the texture side: the three coordinates lie on one line or in one
  // point, as in a polygon of a single colour texel.
  if ((u1 - u0) * (t0 - t2) == (u2 - u0) * (t0 - t1))
    return false;
  g->dudx = (u0 * (v1.y - v2.y) - u2 * (v1.y - v0.y) - u1 * (v0.y - v2.y)) / area;
  g->dudy = ((v2.x - v1.x) * u0 + (v1.x - v0.x) * u2 + (v0.x - v2.x) * u1) / area;
  g->dvdx = (t0 * (v1.y - v2.y) - t2 * (v1.y - v0.y) - t1 * (v0.y - v2.y)) / area;
  g->dvdy = ((v2.x - v1.x) * t0 + (v1.x - v0.x) * t2 + (v0.x - v2.x) * t1) / area;
  return true;
}

// The texture page rectangle of a draw-mode value, and the CLUT rectangle of a CLUT register value.
GPU_HW::Rect TexturePageRect(u16 mode)
{
  // Widths in 16-bit VRAM pixels of a page 256 texels wide: four 4-bit or two 8-bit texels share a
  // pixel. Mode 0x001A gives x = 10 * 64 = 640, y = 256 and depth 0, so the page is 640..704 by
  // 256..512.
  static constexpr s32 WIDTHS[4] = {64, 128, 256, 256};
  const s32 x = (mode & 15) * 64;
  const s32 y = ((mode >> 4) & 1) * 256 + ((mode >> 15) & 1) * 512;
  return {x, y, x + WIDTHS[(mode >> 7) & 3], y + 256};
}

GPU_HW::Rect CLUTRect(u16 clut, bool eight_bit)
{
  // The register holds x in steps of 16 pixels and y in single lines: 0x0041 is x = 16, y = 1, and
  // a 16-entry palette there covers 16..32 on that line.
  const s32 x = (clut & 63) * 16;
  const s32 y = clut >> 6;
  return {x, y, x + (eight_bit ? 256 : 16), y + 1};
}

// Writes base + each offset at `out`; returns the count. (Through a local pointer: a store through the
// mapped stream's u16 pointer could alias the batch counters, which would be reloaded after each.)
template<size_t N>
u16 PutIndices(u16* out, u16 base, const u16 (&offsets)[N])
{
  for (size_t i = 0; i < N; i++)
    out[i] = static_cast<u16>(base + offsets[i]);
  return static_cast<u16>(N);
}

} // namespace

void GPU_HW::FillDrawCommand(GPUBackendDrawCommand* cmd, GPURenderCommand rc) const
{
  const bool interlaced = IsInterlacedRenderingEnabled();
  // GPUSTAT bit 11 sets the mask bit on drawn pixels and bit 12 protects pixels that have it.
  cmd->params = GPUBackendCommandParameters::Make(interlaced, GetCRTCState().active_line_lsb,
                                                  (GetGPUSTAT() >> 11) & 1, (GetGPUSTAT() >> 12) & 1);
  cmd->rc = rc.bits;
  cmd->draw_mode = GetDrawMode();
  cmd->palette = GetPalette();
  cmd->window = GetTextureWindow();
}

// Asks the device for room for at least this many vertices and indices and starts an empty batch
// there. The counters restart at zero because indices are relative to m_batch_base_vertex, which
// the draw call adds. Streams that are still mapped must be flushed first.
void GPU_HW::MapBatchStreams(u32 vertices, u32 indices)
{
  void* vertex_ptr;
  u32 vertex_space, base_vertex;
  g_gpu_device->MapVertexBuffer(sizeof(BatchVertex), vertices, &vertex_ptr, &vertex_space, &base_vertex);
  u16* index_ptr;
  u32 index_space, base_index;
  g_gpu_device->MapIndexBuffer(indices, &index_ptr, &index_space, &base_index);
  m_batch_vertex_ptr = static_cast<BatchVertex*>(vertex_ptr);
  m_batch_index_ptr = index_ptr;
  m_batch_base_vertex = base_vertex;
  m_batch_base_index = base_index;
  // The device may offer more than was asked for. The space is capped because counters and indices
  // are 16 bits wide.
  m_batch_vertex_space = static_cast<u16>(std::min<u32>(vertex_space, 65535));
  m_batch_index_space = static_cast<u16>(std::min<u32>(index_space, 65535));
  m_batch_vertex_count = 0;
  m_batch_index_count = 0;
}

void GPU_HW::MakeVertexBufferSpace(u32 vertices, u32 indices)
{
  FlushRender();
  // The depth counter may not pass 65534, or the z computed in PrepareBatch would reach zero. With
  // 4 vertices asked for, a counter of 65531 gives 65535 and triggers the restart. The flush above
  // comes first so that primitives carrying the old depths are drawn before the depth buffer is
  // rewritten.
  if (static_cast<u32>(m_current_depth) + vertices > 0xFFFE)
  {
    DEV_LOG("Resetting batch vertex depth");
    if (m_write_mask_as_depth && m_vram_depth_texture)
      UpdateDepthBufferFromMaskBit();
    m_current_depth = 1;
  }
  MapBatchStreams(vertices, indices);
}

// Reserves the most that the current command can emit, so the dispatch methods write without
// further checks. It is also called after a flush in the middle of a command and then reserves the
// full amount again, which covers whatever part is still to be written.
void GPU_HW::EnsureVertexBufferSpaceForCurrentCommand()
{
  const GPURenderCommand rc = GetRenderCommand();
  switch (rc.Primitive())
  {
    case 1:
      EnsureVertexBufferSpace(4, 6);
      break;
    case 2:
    {
      if (rc.Polyline())
      {
        const u32 words = static_cast<u32>(GetTransferWordBuffer().size());
        // A shaded polyline stores its first colour in the command word, so n vertices take 2n - 1
        // words: 5 words are 3 vertices. Reserving a quad per vertex covers the n - 1 segments.
        const u32 count = rc.Shaded() ? (words + 1) / 2 : words;
        EnsureVertexBufferSpace(count * 4, count * 6);
      }
      else
      {
        EnsureVertexBufferSpace(8, 12);
      }
      break;
    }
    default:
      EnsureVertexBufferSpace(RECTANGLE_VERTICES, RECTANGLE_INDICES);
      break;
  }
}

void GPU_HW::SetBatchDepthBuffer(bool enabled)
{
  if (m_batch.use_depth_buffer == enabled)
    return;
  // FlushRender reads the flag when it draws, so pending primitives have to go out under the old
  // value. The flush also unmaps the streams, and the caller is about to write to them, hence the
  // new mapping.
  if (m_batch_index_count > 0)
  {
    FlushRender();
    EnsureVertexBufferSpaceForCurrentCommand();
  }
  m_batch.use_depth_buffer = enabled;
}

void GPU_HW::SetBatchSpriteMode(bool enabled)
{
  if (m_batch.sprite_mode == enabled)
    return;
  if (m_batch_index_count > 0)
  {
    FlushRender();
    EnsureVertexBufferSpaceForCurrentCommand();
  }
  m_batch.sprite_mode = enabled;
}

// Runs before a textured primitive once the page, the palette or the VRAM beneath them may have
// changed. A stale palette is refreshed at once, while a stale page is just marked: the refresh
// waits until AddSampledRectangle sees a primitive sample the dirty part. The flag is cleared
// first and can be raised again by AddDrawnRectangle.
void GPU_HW::CheckTexturePageHazards()
{
  texture_page_changed = false;
  const u16 mode = GetDrawMode();
  const u32 depth = (mode >> 7) & 3;
  // Depths 0 and 1 are the 4-bit and 8-bit modes, which look colours up in a palette;
  // direct-colour pages have none to check.
  if (depth < 2)
  {
    const Rect clut = CLUTRect(GetPalette(), depth == 1);
    const bool drawn = clut.Intersects(m_vram_dirty_draw_rect);
    const bool written = clut.Intersects(m_vram_dirty_write_rect);
    if (drawn || written)
    {
      FlushRender();
      UpdateVRAMReadTexture(drawn, written);
    }
  }

  const Rect page = TexturePageRect(mode);
  m_current_texture_page_offset[0] = page.left;
  m_current_texture_page_offset[1] = page.top;
  // Bit 0 marks an overlap with drawn VRAM and bit 1 with written VRAM, so that each kind can be
  // copied separately.
  m_texpage_dirty = static_cast<u8>((page.Intersects(m_vram_dirty_draw_rect) ? 1 : 0) |
                                    (page.Intersects(m_vram_dirty_write_rect) ? 2 : 0));
  if (m_texpage_dirty != 0)
  {
    // The UV range is now needed to find the texels used, even when the settings do not ask for
    // clamped coordinates. The sampled area starts empty because nothing has been tested against
    // the present dirty rectangles.
    m_compute_uv_range = true;
    m_current_uv_rect = Rect::Empty();
  }
  else
  {
    m_compute_uv_range = m_clamp_uvs;
  }
}

// Grows the area sampled from the current page and refreshes the read texture once that area
// touches dirty VRAM. A rectangle inside the known area needs no new test: a later draw over the
// page raises texture_page_changed, and CheckTexturePageHazards then starts again from an empty
// area.
void GPU_HW::AddSampledRectangle(const Rect& sampled)
{
  const Rect grown = m_current_uv_rect.Union(sampled);
  if (grown == m_current_uv_rect)
    return;
  m_current_uv_rect = grown;
  const bool drawn = (m_texpage_dirty & 1) && m_current_uv_rect.Intersects(m_vram_dirty_draw_rect);
  const bool written = (m_texpage_dirty & 2) && m_current_uv_rect.Intersects(m_vram_dirty_write_rect);
  if (!drawn && !written)
    return;
  if (m_batch_index_count > 0)
  {
    // Primitives already batched were meant to sample the texture as it was, so they are drawn
    // before the copy. Callers must not hold a base vertex or stream pointer across this call.
    FlushRender();
    EnsureVertexBufferSpaceForCurrentCommand();
  }
  UpdateVRAMReadTexture(drawn, written);
}

// The VRAM area a range of texture coordinates samples.
GPU_HW::Rect GPU_HW::SampledRect(u32 min_u, u32 min_v, u32 max_u, u32 max_v) const
{
  if (m_texture_window_active)
  {
    const GPUTextureWindow& w = GetTextureWindow();
    min_u = (min_u & w.and_x) | w.or_x;
    max_u = std::max((max_u & w.and_x) | w.or_x, min_u);
    min_v = (min_v & w.and_y) | w.or_y;
    max_v = std::max((max_v & w.and_y) | w.or_y, min_v);
  }
  static constexpr u32 SHIFTS[4] = {2, 1, 0, 0};
  // Converts texels to VRAM pixels: four per pixel at depth 0, two at depth 1. The maxima are
  // inclusive and the rectangle is exclusive, hence the + 1 below. On a 4-bit page at x = 640, u
  // from 10 to 21 gives 640 + 2 = 642 up to 640 + 5 + 1 = 646.
  const u32 shift = SHIFTS[(GetDrawMode() >> 7) & 3];
  const s32 x = m_current_texture_page_offset[0], y = m_current_texture_page_offset[1];
  return {std::clamp(x + static_cast<s32>(min_u >> shift), 0, static_cast<s32>(VRAM_WIDTH)),
          std::clamp(y + static_cast<s32>(min_v), 0, static_cast<s32>(g_gpu_layout.vram_height)),
          std::clamp(x + static_cast<s32>(max_u >> shift) + 1, 0, static_cast<s32>(VRAM_WIDTH)),
          std::clamp(y + static_cast<s32>(max_v) + 1, 0, static_cast<s32>(g_gpu_layout.vram_height))};
}

// Gives the whole polygon one UV box, which every vertex carries, and reports the sampled area
// when the page is dirty. Because that report may flush, the caller runs this before it takes its
// base vertex.
void GPU_HW::ComputePolygonUVLimits(BatchVertex* vertices, u32 count)
{
  u32 min_u = vertices[0].u, max_u = vertices[0].u, min_v = vertices[0].v, max_v = vertices[0].v;
  for (u32 i = 1; i < count; i++)
  {
    min_u = std::min<u32>(min_u, vertices[i].u);
    max_u = std::max<u32>(max_u, vertices[i].u);
    min_v = std::min<u32>(min_v, vertices[i].v);
    max_v = std::max<u32>(max_v, vertices[i].v);
  }
  // A polygon's far edge is exclusive, so u from 0 to 16 samples texels 0 to 15 and the upper
  // limit drops by one. If all vertices share a value there is nothing to drop. The step also
  // brings 256, which a mirrored quad can reach in DispatchPolygon, back to 255 so that it fits
  // its byte.
  const u32 limits = (min_u & 0xFF) | ((min_v & 0xFF) << 8) | (((max_u != min_u) ? max_u - 1 : max_u) & 0xFF) << 16 |
                     (((max_v != min_v) ? max_v - 1 : max_v) & 0xFF) << 24;
  for (u32 i = 0; i < count; i++)
    vertices[i].uv_limits = limits;
  if (m_texpage_dirty != 0)
    AddSampledRectangle(SampledRect(min_u, min_v, max_u, max_v));
}

// Opens or continues a batch for a command. It flushes if the command needs another pipeline,
// reserves stream space and, when the batch is empty, takes over the register state.
// CheckTexturePageHazards has to come before it for textured commands, since that may flush too.
float GPU_HW::PrepareBatch(GPURenderCommand rc, bool textured, bool dithering)
{
  // Texture mode, transparency and dithering of this command.
  const u16 mode = GetDrawMode();
  BatchTextureMode texture_mode = BatchTextureMode::Disabled;
  if (textured)
  {
    const u32 depth = (mode >> 7) & 3;
    // Depth value 3 is drawn like 2, as direct colour.
    texture_mode = static_cast<BatchTextureMode>(depth == 3 ? 2 : depth);
  }
  const GPUTransparencyMode transparency =
    rc.Transparent() ? static_cast<GPUTransparencyMode>((mode >> 5) & 3) : GPUTransparencyMode::Disabled;
  if (m_true_color)
    dithering = false;

  // The last condition holds even when nothing has changed: without shader blending, each
  // subtractive primitive gets a batch of its own. Textured ones are drawn in two passes, and in a
  // shared batch the opaque texels of later primitives would land before the blended texels of
  // earlier ones.
  if (m_batch.texture_mode != texture_mode || m_batch.transparency_mode != transparency ||
      m_batch.dithering != dithering ||
      (transparency == GPUTransparencyMode::BackgroundMinusForeground && !m_allow_shader_blend))
  {
    FlushRender();
  }
  EnsureVertexBufferSpaceForCurrentCommand();

  // The uniform block and the flags hold for a whole batch, so they are changed just while no
  // primitive is waiting. A register change that arrives during a batch therefore takes effect
  // here once that batch has been flushed.
  if (m_batch_index_count == 0)
  {
    const u32 stat = GetGPUSTAT();
    // The factors are refreshed when the batch is headed for the fixed-function blending passes.
    // This test mirrors the shader-blend choice in FlushRender, and the two have to be changed
    // together, or a batch could blend with the factors of an earlier one.
    if (transparency != GPUTransparencyMode::Disabled && !m_rov_active && !m_prefer_shader_blend &&
        (!m_allow_shader_blend ||
         !(((stat >> 12) & 1 && !m_write_mask_as_depth) ||
           transparency == GPUTransparencyMode::BackgroundMinusForeground ||
           (textured && !m_supports_dual_source_blend))))
    {
      const float* factors = ALPHA_FACTORS[static_cast<u32>(transparency)];
      if (m_batch_ubo_data.u_src_alpha_factor != factors[0] || m_batch_ubo_data.u_dst_alpha_factor != factors[1])
      {
        m_batch_ubo_data.u_src_alpha_factor = factors[0];
        m_batch_ubo_data.u_dst_alpha_factor = factors[1];
        m_batch_ubo_dirty = true;
      }
    }

    m_batch.set_mask_while_drawing = (stat >> 11) & 1;
    m_batch.check_mask_before_draw = (stat >> 12) & 1;
    // Compared before it is stored, so that an unchanged value does not cause another upload of
    // the uniform block.
    if (m_batch_ubo_data.u_set_mask_while_drawing != static_cast<u32>(m_batch.set_mask_while_drawing))
    {
      m_batch_ubo_data.u_set_mask_while_drawing = m_batch.set_mask_while_drawing;
      m_batch_ubo_dirty = true;
    }

    m_batch.interlacing = IsInterlacedRenderingEnabled();
    if (m_batch.interlacing)
    {
      const u32 field = GetCRTCState().active_line_lsb;
      const u32 band =
        (g_settings.display_deinterlacing_mode == DisplayDeinterlacingMode::Blend) ? m_resolution_scale : 1u;
      if (m_batch_ubo_data.u_interlaced_displayed_field != field || m_batch_ubo_data.u_interlaced_line_band != band)
      {
        m_batch_ubo_data.u_interlaced_displayed_field = field;
        m_batch_ubo_data.u_interlaced_line_band = band;
        m_batch_ubo_dirty = true;
      }
    }

    m_batch.texture_mode = texture_mode;
    m_batch.transparency_mode = transparency;
    m_batch.dithering = dithering;

    if (texture_window_changed)
    {
      texture_window_changed = false;
      const GPUTextureWindow& w = GetTextureWindow();
      m_batch_ubo_data.u_texture_window_and[0] = w.and_x;
      m_batch_ubo_data.u_texture_window_and[1] = w.and_y;
      m_batch_ubo_data.u_texture_window_or[0] = w.or_x;
      m_batch_ubo_data.u_texture_window_or[1] = w.or_y;
      // An AND of 0xFF with an OR of 0 leaves coordinates as they are, so SampledRect can skip the
      // window arithmetic.
      m_texture_window_active = !(w.and_x == 0xFF && w.and_y == 0xFF && w.or_x == 0 && w.or_y == 0);
      m_batch_ubo_dirty = true;
    }

    if (drawing_area_changed)
    {
      drawing_area_changed = false;
      SetScissorToDrawingArea();
      // A new drawing area starts with fresh PGXP depth if something nearer than 1.0 was recorded.
      // The batch is empty here, so the flush merely releases the streams for the clear, and they
      // are mapped again for the caller.
      if (m_pgxp_depth_buffer && m_last_depth_z < 1.0f)
      {
        FlushRender();
        ClearDepthBuffer();
        EnsureVertexBufferSpaceForCurrentCommand();
      }
      if (m_sw_renderer)
        m_sw_renderer->PushSetDrawingArea(GetDrawingArea(), GetClampedDrawingArea(), MakeMaskParameters());
    }
  }

  // Depth advances per command, and solely while the mask test is on; other commands share the
  // current value. A counter of 1 gives z of about 0.99998 and 65534 gives 1/65535, so later
  // commands get a smaller z that stays above zero.
  if ((GetGPUSTAT() >> 12) & 1)
    m_current_depth++;
  return 1.0f + static_cast<float>(m_current_depth) / -65535.0f;
}

void GPU_HW::DispatchRenderCommand()
{
  // After a failed rebuild of the device objects nothing can be drawn, so the command is dropped
  // before any stream is mapped.
  if (m_device_objects_lost)
    return;
  const GPURenderCommand rc = GetRenderCommand();
  switch (rc.Primitive())
  {
    case 1:
      DispatchPolygon(rc);
      break;
    case 2:
      if (rc.Polyline())
        DispatchPolyline(rc);
      else
        DispatchLine(rc);
      break;
    default:
      DispatchRectangle(rc);
      break;
  }
}

// Pops position, then texture coordinate if textured, then size if variable; that order is the
// command format. The rectangle is cut into blocks so that within each one the 8-bit texture
// coordinates run without a wrap.
void GPU_HW::DispatchRectangle(GPURenderCommand rc)
{
  const bool textured = rc.Textured();
  if (textured && texture_page_changed)
    CheckTexturePageHazards();
  const float depth = PrepareBatch(rc, textured, false);

  // 0x80 in each channel is the neutral factor of texture modulation, so raw textures can use the
  // same pipeline as tinted ones.
  const u32 color = (textured && rc.RawTexture()) ? 0x808080u : rc.Color();
  const u32 pos = FIFOPop();
  // The drawing offset is added before the sign extension, so the sum wraps to 11 bits: 1000 + 100
  // = 1100 becomes -948. Lines and polygons add the offset afterwards.
  const s32 x = SignExtend11((pos & 0xFFFF) + static_cast<u32>(GetDrawingOffsetX()));
  const s32 y = SignExtend11((pos >> 16) + static_cast<u32>(GetDrawingOffsetY()));
  u16 texcoord = 0;
  if (textured)
    texcoord = static_cast<u16>(FIFOPop());
  s32 width, height;
  switch (rc.RectangleSize())
  {
    case 0:
    {
      const u32 size = FIFOPop();
      width = static_cast<s32>(size & 0x3FF);
      height = static_cast<s32>((size >> 16) & 0x1FF);
      break;
    }
    case 1:
      width = height = 1;
      break;
    case 2:
      width = height = 8;
      break;
    default:
      width = height = 16;
      break;
  }

  const GPUClampedDrawingArea& area = GetClampedDrawingArea();
  const Rect clipped = {std::max(x, area.left), std::max(y, area.top), std::min(x + width, area.right),
                        std::min(y + height, area.bottom)};
  // Catches rectangles of zero size as well as those outside the drawing area. By now all the
  // words of the command have been popped, so the FIFO is at the next command.
  if (clipped.IsEmpty())
    return;

  // Done after the clip test so that an invisible rectangle does not split the batch.
  SetBatchDepthBuffer(false);
  SetBatchSpriteMode(m_allow_sprite_mode);

  const u16 mode = GetDrawMode();
  const bool flip_x = textured && ((mode >> 12) & 1);
  const bool flip_y = textured && ((mode >> 13) & 1);
  const u32 texpage = static_cast<u32>(mode) | (static_cast<u32>(GetPalette()) << 16);
  // When upscaled, a host pixel samples between texels, and on a falling coordinate that would
  // land in the texel below. One extra step puts the whole pixel back into the intended texel.
  const s32 flip_offset = (m_resolution_scale >= 2) ? 1 : 0;
  const u32 u_start = textured ? (texcoord & 0xFF) : 0;
  const u32 v_start = textured ? (texcoord >> 8) : 0;

  // Blocks where the texture coordinates wrap at 256.
  s32 block_y = y;
  u32 v = v_start;
  for (s32 remaining_h = height; remaining_h > 0;)
  {
    // A mirrored block runs down to 0 and restarts at 255; a normal one runs up to 255 and
    // restarts at 0. With v = 250 and a height of 16, the normal case gives blocks of 6 and 10
    // lines.
    const s32 block_h = std::min<s32>(flip_y ? static_cast<s32>(v + 1) : static_cast<s32>(256 - v), remaining_h);
    s32 block_x = x;
    u32 u = u_start;
    for (s32 remaining_w = width; remaining_w > 0;)
    {
      const s32 block_w = std::min<s32>(flip_x ? static_cast<s32>(u + 1) : static_cast<s32>(256 - u), remaining_w);
      const Rect block = {block_x, block_y, block_x + block_w, block_y + block_h};
      if (block.Intersects({area.left, area.top, area.right, area.bottom}))
      {
        s32 u0, u1, v0, v1, lu0, lu1, lv0, lv1;
        // The console's X flip starts one texel to the right of u (as the software renderer draws it);
        // a flipped block steps one texel per pixel.
        if (flip_x)
        {
          // At native scale, u = 20 with a block 8 wide runs from 21 down to 13 and samples texels
          // 21 to 14, which are the limits stored. Upscaled, it runs from 22 to 14 under the same
          // limits.
          u0 = static_cast<s32>(u) + 1 + flip_offset;
          u1 = u0 - block_w;
          lu0 = static_cast<s32>(u) + 2 - block_w;
          lu1 = static_cast<s32>(u) + 1;
        }
        else
        {
          u0 = static_cast<s32>(u);
          u1 = static_cast<s32>(u) + block_w;
          lu0 = static_cast<s32>(u);
          lu1 = static_cast<s32>(u) + block_w - 1;
        }
        if (flip_y)
        {
          v0 = static_cast<s32>(v) + flip_offset;
          v1 = v0 - block_h;
          lv0 = static_cast<s32>(v) + 1 - block_h;
          lv1 = static_cast<s32>(v);
        }
        else
        {
          v0 = static_cast<s32>(v);
          v1 = static_cast<s32>(v) + block_h;
          lv0 = static_cast<s32>(v);
          lv1 = static_cast<s32>(v) + block_h - 1;
        }
        const u32 limits = static_cast<u32>(lu0 & 0xFF) | (static_cast<u32>(lv0 & 0xFF) << 8) |
                           (static_cast<u32>(lu1 & 0xFF) << 16) | (static_cast<u32>(lv1 & 0xFF) << 24);
        if (textured && m_texpage_dirty != 0)
          AddSampledRectangle(SampledRect(lu0, lv0, lu1, lv1));

        // Read after AddSampledRectangle, which may have flushed the earlier blocks of this
        // rectangle and restarted the count at zero.
        const u16 base = m_batch_vertex_count;
        const float fx0 = static_cast<float>(block_x), fy0 = static_cast<float>(block_y);
        const float fx1 = static_cast<float>(block_x + block_w), fy1 = static_cast<float>(block_y + block_h);
        BatchVertex* out = m_batch_vertex_ptr + base;
        const auto put = [&](u32 i, float px, float py, s32 pu, s32 pv) {
          out[i] = {px, py, depth, 1.0f, color, texpage, static_cast<u16>(pu), static_cast<u16>(pv), limits};
        };
        put(0, fx0, fy0, u0, v0);
        put(1, fx1, fy0, u1, v0);
        put(2, fx0, fy1, u0, v1);
        put(3, fx1, fy1, u1, v1);
        m_batch_vertex_count = static_cast<u16>(base + 4);
        m_batch_index_count += PutIndices(m_batch_index_ptr + m_batch_index_count, base, {0, 1, 2, 2, 1, 3});
      }
      block_x += block_w;
      remaining_w -= block_w;
      u = flip_x ? 255u : 0u;
    }
    block_y += block_h;
    remaining_h -= block_h;
    v = flip_y ? 255u : 0u;
  }

  // Recorded after the vertices are written. If the rectangle covers its own texture page, the
  // flag this raises is handled by the next textured command.
  AddDrawnRectangle(clipped);
  AddCommandTicks(RectangleDrawCost(clipped.right - clipped.left, clipped.bottom - clipped.top, rc));

  if (m_sw_renderer)
  {
    auto* cmd = static_cast<GPUBackendDrawRectangleCommand*>(
      m_sw_renderer->AllocateCommand(GPUBackendCommandType::DrawRectangle, sizeof(GPUBackendDrawRectangleCommand)));
    // The software renderer gets the unsplit rectangle and the command's own colour; raw texturing
    // and flips follow from the command and draw-mode bits passed here.
    FillDrawCommand(cmd, rc);
    cmd->x = x;
    cmd->y = y;
    cmd->width = static_cast<u16>(width);
    cmd->height = static_cast<u16>(height);
    cmd->texcoord = texcoord;
    cmd->color = rc.Color();
    m_sw_renderer->PushCommand(cmd);
  }
}

// Turns a segment into a quad one native pixel thick that includes both end pixels. The thickness
// lies across the longer axis, and the far end is extended by one pixel along it. The caller has
// already reserved the space and clipped the segment.
void GPU_HW::DrawLine(const float* pos, u32 c0, u32 c1, float depth)
{
  const float x0 = pos[0], y0 = pos[1], x1 = pos[2], y1 = pos[3];
  const float dx = x1 - x0, dy = y1 - y0;
  float q[4][2];
  if (dx == 0.0f && dy == 0.0f)
  {
    // A segment of no length becomes a 1x1 square in the first colour, which also avoids dividing
    // by zero below.
    q[0][0] = x0, q[0][1] = y0;
    q[1][0] = x0 + 1.0f, q[1][1] = y0;
    q[2][0] = x1, q[2][1] = y1 + 1.0f;
    q[3][0] = x1 + 1.0f, q[3][1] = y1 + 1.0f;
    c1 = c0;
  }
  else if (std::abs(dx) > std::abs(dy))
  {
    // The slope per pixel keeps the extended end on the line. From (0,0) to (4,2) it is 0.5, and
    // the corners are (0,0), (0,1), (5,2.5), (5,3.5). Drawn the other way, the first end is
    // extended instead and the same shape results.
    const float s = dy / std::abs(dx);
    if (dx > 0.0f)
    {
      q[0][0] = x0, q[0][1] = y0;
      q[1][0] = x0, q[1][1] = y0 + 1.0f;
      q[2][0] = x1 + 1.0f, q[2][1] = y1 + s;
      q[3][0] = x1 + 1.0f, q[3][1] = y1 + s + 1.0f;
    }
    else
    {
      q[0][0] = x0 + 1.0f, q[0][1] = y0 - s;
      q[1][0] = x0 + 1.0f, q[1][1] = y0 - s + 1.0f;
      q[2][0] = x1, q[2][1] = y1;
      q[3][0] = x1, q[3][1] = y1 + 1.0f;
    }
  }
  else
  {
    // The same with the axes exchanged; exact diagonals come here too. From (0,0) to (2,4) the
    // corners are (0,0), (1,0), (2.5,5), (3.5,5).
    const float s = dx / std::abs(dy);
    if (dy > 0.0f)
    {
      q[0][0] = x0, q[0][1] = y0;
      q[1][0] = x0 + 1.0f, q[1][1] = y0;
      q[2][0] = x1 + s, q[2][1] = y1 + 1.0f;
      q[3][0] = x1 + s + 1.0f, q[3][1] = y1 + 1.0f;
    }
    else
    {
      q[0][0] = x0 - s, q[0][1] = y0 + 1.0f;
      q[1][0] = x0 - s + 1.0f, q[1][1] = y0 + 1.0f;
      q[2][0] = x1, q[2][1] = y1;
      q[3][0] = x1 + 1.0f, q[3][1] = y1;
    }
  }

  const u32 texpage = static_cast<u32>(GetDrawMode()) | (static_cast<u32>(GetPalette()) << 16);
  const u16 base = m_batch_vertex_count;
  BatchVertex* out = m_batch_vertex_ptr + base;
  for (u32 i = 0; i < 4; i++)
    out[i] = {q[i][0], q[i][1], depth, 1.0f, (i < 2) ? c0 : c1, texpage, 0, 0, 0};
  m_batch_vertex_count = static_cast<u16>(base + 4);
  m_batch_index_count += PutIndices(m_batch_index_ptr + m_batch_index_count, base, {0, 1, 2, 3, 2, 1});
}

// Works on native coordinates even under PGXP, so timing does not depend on the enhancement. Both
// end pixels belong to the line, hence the + 1: a vertical line has a box of width 1. False means
// that the caller skips this segment.
bool GPU_HW::PrepareLineSegment(s32 x0, s32 y0, s32 x1, s32 y1)
{
  s32 w, h;
  if (!ClipDrawBox(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1, &w, &h))
    return false;
  const GPUClampedDrawingArea& area = GetClampedDrawingArea();
  AddDrawnRectangle({std::max(std::min(x0, x1), area.left), std::max(std::min(y0, y1), area.top),
                     std::min(std::max(x0, x1) + 1, area.right), std::min(std::max(y0, y1) + 1, area.bottom)});
  AddCommandTicks(LineDrawCost(w, h));
  return true;
}

void GPU_HW::DispatchLine(GPURenderCommand rc)
{
  SetBatchDepthBuffer(false);
  const float depth = PrepareBatch(rc, false, (GetGPUSTAT() >> 9) & 1);
  const u32 c0 = rc.Color();
  // Peeked before the pop because the entry is 64 bits wide: the lower half is the vertex word,
  // and the upper half is handed to the PGXP lookup with it.
  const u64 e0 = FIFOPeek();
  FIFOPop();
  const u32 c1 = rc.Shaded() ? (FIFOPop() & 0xFFFFFF) : c0;
  const u64 e1 = FIFOPeek();
  FIFOPop();
  const u32 w0 = static_cast<u32>(e0), w1 = static_cast<u32>(e1);
  const s32 x0 = SignExtend11(w0 & 0x7FF) + GetDrawingOffsetX(), y0 = SignExtend11((w0 >> 16) & 0x7FF) + GetDrawingOffsetY();
  const s32 x1 = SignExtend11(w1 & 0x7FF) + GetDrawingOffsetX(), y1 = SignExtend11((w1 >> 16) & 0x7FF) + GetDrawingOffsetY();
  if (!PrepareLineSegment(x0, y0, x1, y1))
    return;

  float pos[4] = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
  if (g_settings.gpu_pgxp_enable)
  {
    float w;
    CPU::PGXP::GetPreciseVertex(static_cast<u32>(e0 >> 32), w0, x0, y0, GetDrawingOffsetX(), GetDrawingOffsetY(),
                                &pos[0], &pos[1], &w);
    CPU::PGXP::GetPreciseVertex(static_cast<u32>(e1 >> 32), w1, x1, y1, GetDrawingOffsetX(), GetDrawingOffsetY(),
                                &pos[2], &pos[3], &w);
  }
  DrawLine(pos, c0, c1, depth);

  if (m_sw_renderer)
  {
    auto* cmd = static_cast<GPUBackendDrawLineCommand*>(
      m_sw_renderer->AllocateCommand(GPUBackendCommandType::DrawLine, GPUBackendDrawLineCommand::SizeFor(2)));
    FillDrawCommand(cmd, rc);
    // Lines have no texture, so the palette that FillDrawCommand took from the registers is
    // cleared.
    cmd->palette = 0;
    cmd->num_vertices = 2;
    cmd->Vertices()[0] = {x0, y0, c0};
    cmd->Vertices()[1] = {x1, y1, c1};
    m_sw_renderer->PushCommand(cmd);
  }
}

// Reads its vertices from the transfer word buffer instead of the FIFO. The whole strip shares one
// batch and one depth value, and its segments are clipped and charged one by one.
void GPU_HW::DispatchPolyline(GPURenderCommand rc)
{
  SetBatchDepthBuffer(false);
  const float depth = PrepareBatch(rc, false, (GetGPUSTAT() >> 9) & 1);
  const std::vector<u32>& words = GetTransferWordBuffer();
  const std::vector<u32>& addresses = GetPolylineAddressBuffer();
  const bool shaded = rc.Shaded();
  const u32 count = shaded ? (static_cast<u32>(words.size()) + 1) / 2 : static_cast<u32>(words.size());
  // Addresses are looked up by the index of the vertex word, so the two buffers must run in
  // parallel; otherwise native positions are used.
  const bool precise = g_settings.gpu_pgxp_enable && addresses.size() == words.size();

  GPUBackendDrawLineCommand* cmd = nullptr;
  if (m_sw_renderer)
  {
    cmd = static_cast<GPUBackendDrawLineCommand*>(
      m_sw_renderer->AllocateCommand(GPUBackendCommandType::DrawLine, GPUBackendDrawLineCommand::SizeFor(count)));
    FillDrawCommand(cmd, rc);
    cmd->palette = 0;
    cmd->num_vertices = static_cast<u16>(count);
  }

  s32 px = 0, py = 0;
  float ppos[2] = {};
  u32 pcolor = 0;
  u32 index = 0;
  for (u32 i = 0; i < count; i++)
  {
    // Shaded words run vertex, colour, vertex, colour, vertex. The first vertex takes the command
    // colour, and each later one reads its colour before its position.
    const u32 color = (i > 0 && shaded) ? (words[index++] & 0xFFFFFF) : rc.Color();
    const u32 word_index = index++;
    const u32 word = words[word_index];
    const s32 x = SignExtend11(word & 0x7FF) + GetDrawingOffsetX();
    const s32 y = SignExtend11((word >> 16) & 0x7FF) + GetDrawingOffsetY();
    float pos[2] = {static_cast<float>(x), static_cast<float>(y)};
    if (precise)
    {
      float w;
      CPU::PGXP::GetPreciseVertex(addresses[word_index], word, x, y, GetDrawingOffsetX(), GetDrawingOffsetY(), &pos[0],
                                  &pos[1], &w);
    }
    if (cmd)
      cmd->Vertices()[i] = {x, y, color};
    // A rejected segment leaves a gap; the next one still starts at this vertex because the
    // previous position is updated either way.
    if (i > 0 && PrepareLineSegment(px, py, x, y))
    {
      const float segment[4] = {ppos[0], ppos[1], pos[0], pos[1]};
      DrawLine(segment, pcolor, color, depth);
    }
    px = x, py = y, ppos[0] = pos[0], ppos[1] = pos[1], pcolor = color;
  }
  if (cmd)
    m_sw_renderer->PushCommand(cmd);
}

// Clips the box of the positions as they will be drawn, fractions included. The + 1 after
// truncation covers the pixel that holds the largest coordinate: a maximum of 10.5 gives an
// exclusive edge of 11.
inline bool GPU_HW::ClipTriangle(const BatchVertex& a, const BatchVertex& b, const BatchVertex& c, Rect* clipped) const
{
  const float min_x = std::min({a.x, b.x, c.x}), max_x = std::max({a.x, b.x, c.x});
  const float min_y = std::min({a.y, b.y, c.y}), max_y = std::max({a.y, b.y, c.y});
  const GPUClampedDrawingArea& area = GetClampedDrawingArea();
  *clipped = {std::max(static_cast<s32>(min_x), area.left), std::max(static_cast<s32>(min_y), area.top),
              std::min(static_cast<s32>(max_x) + 1, area.right), std::min(static_cast<s32>(max_y) + 1, area.bottom)};
  return !clipped->IsEmpty();
}

// Gathers the vertices locally, decides on depth, sprite mode, clipping and UV limits, and writes
// to the streams last, since those decisions may flush. Native positions are kept beside the
// vertices for the size limits and the timing, which PGXP must not alter.
void GPU_HW::DispatchPolygon(GPURenderCommand rc)
{
  const bool textured = rc.Textured();
  if (textured && texture_page_changed)
    CheckTexturePageHazards();
  // Flat untextured and raw textured polygons are not dithered, whatever the register says.
  const bool dithering = ((GetGPUSTAT() >> 9) & 1) && (rc.Shaded() || (textured && !rc.RawTexture()));
  const float depth = PrepareBatch(rc, textured, dithering);

  const u32 count = rc.Quad() ? 4 : 3;
  const u32 texpage = static_cast<u32>(GetDrawMode()) | (static_cast<u32>(GetPalette()) << 16);
  const u32 base_color = (textured && rc.RawTexture()) ? 0x808080u : rc.Color();
  BatchVertex v[4];
  s32 native[4][2];
  bool all_precise = true;
  GPUBackendDrawPolygonCommand* cmd = nullptr;
  if (m_sw_renderer)
  {
    cmd = static_cast<GPUBackendDrawPolygonCommand*>(
      m_sw_renderer->AllocateCommand(GPUBackendCommandType::DrawPolygon, sizeof(GPUBackendDrawPolygonCommand)));
    FillDrawCommand(cmd, rc);
    cmd->num_vertices = static_cast<u16>(count);
  }
  // Read once: the FIFO calls between could otherwise make them be loaded again for every vertex.
  const s32 offset_x = GetDrawingOffsetX(), offset_y = GetDrawingOffsetY();
  const bool pgxp = g_settings.gpu_pgxp_enable;
  const bool shaded = rc.Shaded(), raw = textured && rc.RawTexture();
  for (u32 i = 0; i < count; i++)
  {
    // The colour word is popped even when a raw texture ignores it, because it still sits between
    // the vertices in the FIFO.
    const u32 color = (i > 0 && shaded) ? (FIFOPop() & 0xFFFFFF) : rc.Color();
    const u64 entry = FIFOPeek();
    FIFOPop();
    const u32 word = static_cast<u32>(entry);
    const s32 x = SignExtend11(word & 0x7FF) + offset_x;
    const s32 y = SignExtend11((word >> 16) & 0x7FF) + offset_y;
    const u16 texcoord = textured ? static_cast<u16>(FIFOPop()) : 0;
    native[i][0] = x;
    native[i][1] = y;
    v[i] = {static_cast<float>(x), static_cast<float>(y), depth, 1.0f, raw ? base_color : color, texpage,
            static_cast<u16>(texcoord & 0xFF), static_cast<u16>(texcoord >> 8), BatchVertex::NO_UV_LIMITS};
    if (pgxp)
    {
      // The call is made for every vertex, also after one has failed, and may replace x, y and w.
      // A single imprecise vertex makes the polygon's w values unusable as a set.
      all_precise &= CPU::PGXP::GetPreciseVertex(static_cast<u32>(entry >> 32), word, x, y, offset_x, offset_y,
                                                 &v[i].x, &v[i].y, &v[i].w);
    }
    if (cmd)
      cmd->vertices[i] = {x, y, color, texcoord};
  }

  // Depth from PGXP, or plain positions.
  const bool valid_w = g_settings.gpu_pgxp_enable && all_precise &&
                       (g_settings.gpu_pgxp_texture_correction || m_pgxp_depth_buffer);
  if (!valid_w)
  {
    SetBatchDepthBuffer(false);
    // Without PGXP the vertices already hold w = 1 and the native positions.
    if (g_settings.gpu_pgxp_enable)
    {
      for (u32 i = 0; i < count; i++)
      {
        // Mixing precise and substitute w values would distort the texture, so all go back to 1.
        // Precise x and y are kept unless the setting asks for native positions for such polygons.
        v[i].w = 1.0f;
        if (g_settings.gpu_pgxp_disable_2d)
        {
          v[i].x = static_cast<float>(native[i][0]);
          v[i].y = static_cast<float>(native[i][1]);
        }
      }
    }
  }
  else if (m_pgxp_depth_buffer)
  {
    SetBatchDepthBuffer(true);
    float sum = 0.0f;
    for (u32 i = 0; i < count; i++)
      sum += v[i].w;
    const float z = std::min(1.0f, sum / static_cast<float>(count));
    // The polygon's mean w, capped at 1, stands for its depth. A jump away from the viewer by the
    // threshold or more since the last polygon is taken as the start of a new layer, and old
    // depths must not hide it. Pending polygons are drawn before the clear so that they are tested
    // against the old depths.
    if (z - m_last_depth_z >= g_settings.gpu_pgxp_depth_clear_threshold)
    {
      FlushRender();
      ClearDepthBuffer();
      EnsureVertexBufferSpaceForCurrentCommand();
    }
    m_last_depth_z = z;
  }

  bool flat = true;
  // Equal w at every vertex means no perspective, which the texture adjustments and line detection
  // below rely on.
  for (u32 i = 1; i < count; i++)
    flat &= (v[i].w == v[0].w);

  if (textured && flat && count == 4 && m_resolution_scale >= 2)
  {
    if (m_line_detect_mode == GPULineDetectMode::Quads)
    {
      const float min_y = std::min({v[0].y, v[1].y, v[2].y, v[3].y});
      const float max_y = std::max({v[0].y, v[1].y, v[2].y, v[3].y});
      // A quad one native pixel high covers several host rows when upscaled. Giving all corners
      // the same v makes those rows sample one texture line.
      if (max_y - min_y == 1.0f)
        v[1].v = v[2].v = v[3].v = v[0].v;
    }
    UVGradient g;
    if (ComputeUVGradient(v[0], v[1], v[2], &g))
    {
      // Mirrored quads get the same extra texel as flipped rectangles. With u = 10 - x, the native
      // pixel at x = 0 spans u from 10 to 9, so upscaled samples fall into texel 9; after the
      // shift it spans 11 to 10 and they fall into texel 10. The v test below does this for the
      // other axis.
      if ((g.dudx < 0.0f && g.dudy == 0.0f) || (g.dudy < 0.0f && g.dudx == 0.0f))
        for (u32 i = 0; i < count; i++)
          v[i].u++;
      if ((g.dvdy == 0.0f && g.dvdx < 0.0f) || (g.dvdx == 0.0f && g.dvdy < 0.0f))
        for (u32 i = 0; i < count; i++)
          v[i].v++;
      // Sprite mode needs a texture aligned with the screen axes: u must not change with y, nor v
      // with x.
      if (m_allow_sprite_mode)
        SetBatchSpriteMode(g.dvdx == 0.0f && g.dudy == 0.0f);
    }
  }
  else if (textured && m_allow_sprite_mode)
  {
    UVGradient g;
    if (g_settings.gpu_pgxp_enable && flat)
      SetBatchSpriteMode(true);
    else if (ComputeUVGradient(v[0], v[1], v[2], &g))
      SetBatchSpriteMode(g.dvdx == 0.0f && g.dudy == 0.0f);
  }

  // The mirror follows the software renderer's own rules.
  s32 unused_ticks;
  // A command that is culled is not queued. The time is charged below for each kept triangle, so
  // the culler's own count goes unused.
  if (cmd && CullBackendPolygon(*this, cmd, &unused_ticks))
    m_sw_renderer->PushCommand(cmd);

  // A triangle's box from the native positions: the size limits are tested on it, and while the
  // vertices hold the native positions (no PGXP, no wrap retry) it is also the box clipped.
  struct Box
  {
    s32 min_x, min_y, max_x, max_y;
  };
  const auto native_box = [&native](u32 a, u32 b, u32 c) {
    return Box{std::min({native[a][0], native[b][0], native[c][0]}), std::min({native[a][1], native[b][1], native[c][1]}),
               std::max({native[a][0], native[b][0], native[c][0]}), std::max({native[a][1], native[b][1], native[c][1]})};
  };
  // Both ends count, so x from 0 to 1023 is 1024 wide and passes, while 0 to 1024 is rejected.
  const auto box_too_large = [](const Box& b) { return (b.max_x - b.min_x + 1 > 1024 || b.max_y - b.min_y + 1 > 512); };
  bool native_positions = !g_settings.gpu_pgxp_enable;
  const auto clip = [&](const Box& b, u32 i0, u32 i1, u32 i2, Rect* clipped) {
    if (!native_positions)
      return ClipTriangle(v[i0], v[i1], v[i2], clipped);
    const GPUClampedDrawingArea& area = GetClampedDrawingArea();
    *clipped = {std::max(b.min_x, area.left), std::max(b.min_y, area.top), std::min(b.max_x + 1, area.right),
                std::min(b.max_y + 1, area.bottom)};
    return !clipped->IsEmpty();
  };

  // First triangle, with the one retry of positions wrapped to 11 bits.
  const auto too_large = [](const BatchVertex& a, const BatchVertex& b, const BatchVertex& c) {
    const float w = std::max({a.x, b.x, c.x}) - std::min({a.x, b.x, c.x}) + 1.0f;
    const float h = std::max({a.y, b.y, c.y}) - std::min({a.y, b.y, c.y}) + 1.0f;
    return (w > 1024.0f || h > 512.0f);
  };
  Rect clipped;
  bool first_kept = false;
  if (const Box box = native_box(0, 1, 2); !box_too_large(box))
  {
    first_kept = clip(box, 0, 1, 2, &clipped);
    if (!first_kept)
    {
      // Adding the drawing offset can push a polygon outside the 11-bit range, where the console's
      // coordinates would wrap round into view. Copies are tried first, so a failed retry leaves
      // the vertices untouched.
      BatchVertex wrapped[4];
      for (u32 i = 0; i < count; i++)
      {
        wrapped[i] = v[i];
        for (float* c : {&wrapped[i].x, &wrapped[i].y})
        {
          // Wraps the whole part and keeps the fraction from PGXP: 1100.5 becomes -948 + 0.5 =
          // -947.5.
          const float whole = std::floor(*c);
          *c = static_cast<float>(SignExtend11(static_cast<u32>(static_cast<s32>(whole)) & 0x7FF)) + (*c - whole);
        }
      }
      if (!too_large(wrapped[0], wrapped[1], wrapped[2]) && ClipTriangle(wrapped[0], wrapped[1], wrapped[2], &clipped))
      {
        std::copy_n(wrapped, count, v);
        // The vertices no longer match the native box, so the second triangle is clipped by its
        // actual positions.
        native_positions = false;
        first_kept = true;
      }
    }
  }

  Rect clipped2;
  bool second_kept = false;
  if (count == 4)
  {
    // A quad is the triangles 0-1-2 and 1-2-3. Each is accepted or rejected alone, so one half can
    // be drawn without the other.
    const Box box = native_box(1, 2, 3);
    second_kept = !box_too_large(box) && clip(box, 1, 2, 3, &clipped2);
  }
  if (!first_kept && !second_kept)
    return;

  // The UV range may flush the batch (and map new streams), so it comes before the first index.
  if (textured && m_compute_uv_range)
    ComputePolygonUVLimits(v, count);

  const auto charge = [&](u32 a, u32 b, u32 c) {
    AddCommandTicks(
      TriangleDrawCost(native[a][0], native[a][1], native[b][0], native[b][1], native[c][0], native[c][1], rc));
  };
  // Taken now that no helper before the writes can flush any more.
  const u16 base = m_batch_vertex_count;
  bool emitted_extra_vertex = false;
  if (first_kept)
  {
    AddDrawnRectangle(clipped);
    charge(0, 1, 2);
    if (count == 3 && flat && m_line_detect_mode != GPULineDetectMode::Disabled &&
        m_line_detect_mode != GPULineDetectMode::Quads)
    {
      // Expansion may change texture coordinates in `v` and fill its fourth entry; both reach the
      // stream through the copy at the end. If it declines, the plain triangle is emitted.
      emitted_extra_vertex = ExpandLineTriangle(v, base);
    }
    if (!emitted_extra_vertex)
      m_batch_index_count += PutIndices(m_batch_index_ptr + m_batch_index_count, base, {0, 1, 2});
  }
  if (second_kept)
  {
    AddDrawnRectangle(clipped2);
    charge(1, 2, 3);
    // Starting at 2 and then 1 walks the shared edge the opposite way, which keeps the winding of
    // the first triangle.
    m_batch_index_count += PutIndices(m_batch_index_ptr + m_batch_index_count, base, {2, 1, 3});
  }

  // All four (the space holds them): a copy of fixed size.
  std::memcpy(m_batch_vertex_ptr + m_batch_vertex_count, v, sizeof(v));
  // For a plain triangle the copied fourth entry is not counted and no index refers to it; the
  // next primitive overwrites it.
  m_batch_vertex_count = static_cast<u16>(m_batch_vertex_count + count + (emitted_extra_vertex ? 1 : 0));
}

// Looks for a right-angled triangle one pixel thin and completes it to a rectangle with a second
// triangle, so that upscaling does not thin it to a wedge. It returns false before changing
// anything when the shape does not fit.
bool GPU_HW::ExpandLineTriangle(BatchVertex* v, u16 base)
{
  // The fourth vertex goes after the three of the triangle.
  BatchVertex d;
  u32 x_index, m_index;
  if (m_line_detect_mode == GPULineDetectMode::BasicTriangles)
  {
    // This mode finds the thin side by its equal texture coordinates, the third entry being the
    // far vertex. With a = (10,0), b = (11,0), c = (10,50), c shares x with a, so the new vertex
    // is c moved to x = 11, and the second triangle is b, c and (11,50).
    static constexpr u32 PAIRS[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
    const u32* pair = nullptr;
    for (const auto& p : PAIRS)
    {
      if (v[p[0]].u == v[p[1]].u && v[p[0]].v == v[p[1]].v)
      {
        pair = p;
        break;
      }
    }
    if (!pair)
      return false;
    const BatchVertex &a = v[pair[0]], &b = v[pair[1]], &c = v[pair[2]];
    m_index = pair[2];
    if (a.y == b.y && std::abs(a.x - b.x) == 1.0f)
    {
      if (b.x == c.x)
        d = c, d.x = a.x, x_index = pair[0];
      else if (a.x == c.x)
        d = c, d.x = b.x, x_index = pair[1];
      else
        return false;
    }
    else if (a.x == b.x && std::abs(a.y - b.y) == 1.0f)
    {
      if (b.y == c.y)
        d = c, d.y = a.y, x_index = pair[0];
      else if (a.y == c.y)
        d = c, d.y = b.y, x_index = pair[1];
      else
        return false;
    }
    else
    {
      return false;
    }
  }
  else
  {
    // This mode starts from two vertices in the same column, whatever their texture coordinates,
    // and accepts a triangle one pixel wide or one pixel high.
    static constexpr u32 PAIRS[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
    const u32* pair = nullptr;
    for (const auto& p : PAIRS)
    {
      if (v[p[0]].x == v[p[1]].x)
      {
        pair = p;
        break;
      }
    }
    if (!pair)
      return false;
    const u32 p = pair[0], q = pair[1], r = pair[2];
    const float dx = std::abs(v[p].x - v[r].x);
    const float dy = std::abs(v[p].y - v[q].y);
    if (dx != 1.0f && dy != 1.0f)
      return false;
    u32 s;
    if (v[p].y == v[r].y)
      s = p;
    else if (v[q].y == v[r].y)
      s = q;
    else
      return false;
    // `s` is the right-angled corner, sharing x with `t` and y with `r`. The neighbour one pixel
    // from `s` takes its texture coordinates, so the texture does not vary across the line. With s
    // = (10,0), t = (10,50), r = (11,0), `r` takes the coordinates of `s` and the new vertex is
    // `t` moved to (11,50).
    const u32 t = (s == p) ? q : p;
    const u32 n = (dy == 1.0f) ? t : r;
    const u32 m = (dx == 1.0f) ? t : r;
    v[n].u = v[s].u;
    v[n].v = v[s].v;
    d = v[m];
    d.x = (dx == 1.0f) ? v[n].x : v[r].x;
    if (dy == 1.0f)
      d.y = v[t].y, x_index = t;
    else
      d.y = v[m].y, x_index = r;
    m_index = m;
  }

  // Needed besides the store below: the caller's copy writes all four entries and would replace
  // that vertex with an unset one.
  v[3] = d;
  m_batch_index_count += PutIndices(m_batch_index_ptr + m_batch_index_count, base,
                                    {0, 1, 2, static_cast<u16>(x_index), static_cast<u16>(m_index), 3});
  // The caller appends three vertices and counts the fourth.
  m_batch_vertex_ptr[m_batch_vertex_count + 3] = d;
  return true;
}

// Ends the batch: releases the streams, uploads changed uniforms and draws with pipelines chosen
// from m_batch. With nothing mapped it does nothing; with streams mapped but no indices it just
// releases them. Afterwards there is no stream, and EnsureVertexBufferSpace maps a new one because
// the pointer is null.
void GPU_HW::FlushRender()
{
  if (!m_batch_vertex_ptr)
    return;
  // Copied because the members are reset before the draw calls use the counts. The base vertex and
  // base index keep their values until the next mapping.
  const u32 vertex_count = m_batch_vertex_count;
  const u32 index_count = m_batch_index_count;
  g_gpu_device->UnmapVertexBuffer(sizeof(BatchVertex), vertex_count);
  g_gpu_device->UnmapIndexBuffer(index_count);
  m_batch_vertex_ptr = nullptr;
  m_batch_index_ptr = nullptr;
  m_batch_vertex_count = m_batch_index_count = 0;
  m_batch_vertex_space = m_batch_index_space = 0;
  if (index_count == 0)
    return;

  if (m_batch_ubo_dirty)
  {
    void* map = g_gpu_device->MapUniformBuffer(sizeof(m_batch_ubo_data));
    std::memcpy(map, &m_batch_ubo_data, sizeof(m_batch_ubo_data));
    g_gpu_device->UnmapUniformBuffer(sizeof(m_batch_ubo_data));
    m_batch_ubo_dirty = false;
  }

  if (m_wireframe_mode != GPUWireframeMode::OnlyWireframe)
  {
    const bool textured = (m_batch.texture_mode != BatchTextureMode::Disabled);
    const bool semi = (m_batch.transparency_mode != GPUTransparencyMode::Disabled);
    // Sprite variants lie four places after the normal texture modes. Untextured batches ignore
    // the sprite flag, which may be left over from an earlier primitive.
    const u32 texture_index = static_cast<u32>(m_batch.texture_mode) + ((m_batch.sprite_mode && textured) ? 4 : 0);
    const bool blended_filter =
      IsBlendedTextureFiltering(m_texture_filtering) || IsBlendedTextureFiltering(m_sprite_texture_filtering);
    // Blending moves into the shader where fixed blending falls short: a mask test not held in the
    // depth buffer, subtractive blending, or texels that need their own blend factor on a device
    // without dual-source output. The last case also applies to opaque batches under a blending
    // texture filter.
    bool shader_blend =
      m_allow_shader_blend &&
      ((m_batch.check_mask_before_draw && !m_write_mask_as_depth) ||
       (semi && (m_prefer_shader_blend || m_batch.transparency_mode == GPUTransparencyMode::BackgroundMinusForeground ||
                 (textured && !m_supports_dual_source_blend))) ||
       (!semi && textured && !m_supports_dual_source_blend && blended_filter));
    // Once ROV targets are bound, later batches stay on this path even if they could use fixed
    // blending, which spares a change of targets between them.
    shader_blend |= m_rov_active || (m_use_rov_for_shader_blend && m_pgxp_depth_buffer);

    // A pipeline is built at its first draw when a settings change left it for then.
    const auto pipeline = [&](BatchRenderMode rm) {
      return GetBatchPipelineForDraw(m_batch.use_depth_buffer, static_cast<u32>(m_batch.transparency_mode),
                                     static_cast<u32>(rm), texture_index, m_batch.dithering, m_batch.interlacing,
                                     m_batch.check_mask_before_draw);
    };

    if (!shader_blend)
    {
      // Semi-transparency applies per texel, so a textured batch holds opaque and blended pixels.
      // If one pass cannot treat both, the same indices are drawn twice, opaque texels first.
      const bool two_pass =
        textured && semi &&
        (!m_supports_dual_source_blend || m_batch.transparency_mode == GPUTransparencyMode::BackgroundMinusForeground);
      GPUPipeline* const first =
        pipeline(two_pass ? BatchRenderMode::OnlyOpaque :
                            (semi ? BatchRenderMode::TransparentAndOpaque : BatchRenderMode::TransparencyDisabled));
      GPUPipeline* const second = two_pass ? pipeline(BatchRenderMode::OnlyTransparent) : nullptr;
      // With one of two pipelines missing the batch is skipped whole, so opaque texels do not
      // appear without their blended part.
      if (first && (!two_pass || second))
      {
        g_gpu_device->SetPipeline(first);
        g_gpu_device->DrawIndexed(index_count, m_batch_base_index, m_batch_base_vertex);
        if (two_pass)
        {
          g_gpu_device->SetPipeline(second);
          g_gpu_device->DrawIndexed(index_count, m_batch_base_index, m_batch_base_vertex);
        }
      }
    }
    else if (GPUPipeline* const blend_pipeline = pipeline(BatchRenderMode::ShaderBlend); blend_pipeline)
    {
      g_gpu_device->SetPipeline(blend_pipeline);
      // There are three ways for the shader to see the pixel beneath: ROV targets, bound at the
      // first such batch; framebuffer fetch, which needs no barrier; or a draw with barriers, so
      // that overlapping primitives read finished results.
      if (m_use_rov_for_shader_blend)
      {
        if (!m_rov_active)
        {
          m_rov_active = true;
          SetVRAMRenderTargets();
        }
        g_gpu_device->DrawIndexed(index_count, m_batch_base_index, m_batch_base_vertex);
      }
      else if (m_supports_framebuffer_fetch)
      {
        g_gpu_device->DrawIndexed(index_count, m_batch_base_index, m_batch_base_vertex);
      }
      else
      {
        g_gpu_device->DrawIndexedWithBarrier(index_count, m_batch_base_index, m_batch_base_vertex,
                                             GPUDevice::DrawBarrier::Full);
      }
    }
  }

  if (m_wireframe_mode != GPUWireframeMode::Disabled && m_wireframe_pipeline)
  {
    // The wireframe goes to the ordinary render targets. The flag is cleared before the targets
    // are bound again, and the next ROV batch sets it once more.
    if (m_rov_active)
    {
      m_rov_active = false;
      SetVRAMRenderTargets();
    }
    g_gpu_device->SetPipeline(m_wireframe_pipeline.get());
    g_gpu_device->DrawIndexed(index_count, m_batch_base_index, m_batch_base_vertex);
  }
}
