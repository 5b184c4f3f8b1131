// VRAM fills, CPU writes and VRAM copies on the device, and the read texture that batches sample from.
#include "core/gpu/gpu_backend.h"
#include "core/gpu/gpu_hw.h"
#include "core/gpu/gpu_sw.h"
#include "core/gpu/gpu_texture_replacements.h"
#include "core/settings.h"

#include "util/gpu_device.h"
#include "util/image.h"

#include "common/log.h"

#include <algorithm>
#include <cstring>

// Carries out fills, CPU writes and copies on the upscaled VRAM texture, and keeps a second,
// single-sampled read texture that shaders can sample. Each operation is first queued on the
// software renderer if there is one, then turned into a bounding rectangle and drawn or copied on
// the device. Changed areas collect in two dirty rectangles, one for drawing and one for writes,
// and the read texture is refreshed from them only when something needs to read them. So code that
// samples the read texture has to refresh it first, and must mark its own destination only after
// that refresh. Passes that change device state end with RestoreDeviceContext.
LOG_CHANNEL(GPU_HW);

namespace {

// Turns a rectangle in VRAM pixels into one in texels of the upscaled textures. Dirty rectangles
// and transfer bounds stay in VRAM pixels and are scaled only at the device call.
GPU_HW::Rect Scaled(const GPU_HW::Rect& r, s32 scale)
{
  return {r.left * scale, r.top * scale, r.right * scale, r.bottom * scale};
}

} // namespace

// Gives one rectangle that covers a transfer, even one that wraps round an edge of VRAM. An axis
// that wraps is widened to its full range, so the result may cover more than is touched but never
// less. With a VRAM width of 1024, x = 1000 and width = 100 give 0 to 1024, while x = 924 and
// width = 100 fit exactly and stay 924 to 1024.
GPU_HW::Rect GPU_HW::GetTransferBounds(u32 x, u32 y, u32 width, u32 height)
{
  const u32 vram_height = g_gpu_layout.vram_height;
  const u32 x0 = x % VRAM_WIDTH;
  const u32 y0 = y % vram_height;
  Rect r;
  // The start has already been reduced modulo the VRAM size, so only the far end can cross the
  // edge.
  if (x0 + width > VRAM_WIDTH)
    r.left = 0, r.right = static_cast<s32>(VRAM_WIDTH);
  else
    r.left = static_cast<s32>(x0), r.right = static_cast<s32>(x0 + width);
  if (y0 + height > vram_height)
    r.top = 0, r.bottom = static_cast<s32>(vram_height);
  else
    r.top = static_cast<s32>(y0), r.bottom = static_cast<s32>(y0 + height);
  return r;
}

// Maps the depth counter to the 0 to 1 range in reverse: counter 0 gives 1.0 and 65535 gives 0.0.
// Each increment lowers the depth by 1/65535, so later operations lie nearer.
float GPU_HW::GetCurrentNormalizedVertexDepth() const
{
  return 1.0f - (static_cast<float>(m_current_depth) / 65535.0f);
}

// Sets texture_page_changed when the area touches the texture page or the palette now in use. Once
// the flag is set there is nothing more to find out, and untextured batches do not sample VRAM, so
// both cases return early.
void GPU_HW::CheckForTexturePageOverlap(const Rect& rect)
{
  if (texture_page_changed || m_batch.texture_mode == BatchTextureMode::Disabled)
    return;

  const u16 mode = GetDrawMode();
  // Page width in VRAM pixels by texture mode: a 256-texel row takes 64 pixels at 4 bits, 128 at 8
  // bits and 256 at 16 bits. For example, mode 0x105 has column 5 and depth 2, so the page runs
  // from x = 320 to 576 and from y = 0 to 256.
  static constexpr s32 PAGE_WIDTHS[4] = {64, 128, 256, 256};
  const s32 page_x = (mode & 15) * 64;
  const s32 page_y = ((mode >> 4) & 1) * 256 + ((mode >> 15) & 1) * 512;
  const Rect page = {page_x, page_y, page_x + PAGE_WIDTHS[(mode >> 7) & 3], page_y + 256};
  bool overlap = page.Intersects(rect);
  // Bit 8 marks the direct colour modes, which have no palette. For the others the palette row
  // counts too, since a change there alters the texels as much as a change in the page.
  if (!overlap && !(mode & 0x100))
  {
    // The low six bits give x in steps of 16 pixels and the rest give the row. A value of 67 is x
    // = 48, y = 1, with 16 entries at 4 bits or 256 at 8 bits.
    const u16 clut = GetPalette();
    const s32 clut_x = (clut & 63) * 16;
    const s32 clut_y = clut >> 6;
    const Rect clut_rect = {clut_x, clut_y, clut_x + ((mode & 0x80) ? 256 : 16), clut_y + 1};
    overlap = clut_rect.Intersects(rect);
  }
  if (overlap)
    texture_page_changed = true;
}

void GPU_HW::AddWrittenRectangle(const Rect& rect)
{
  // The test below uses the whole union, not just the new rectangle, because a refresh copies the
  // union as one block.
  m_vram_dirty_write_rect = m_vram_dirty_write_rect.Union(rect);
  CheckForTexturePageOverlap(m_vram_dirty_write_rect);
}

// Brings the read texture up to date for the drawn area, the written area or both, then empties
// the rectangles it has handled. The VRAM texture itself is not changed.
void GPU_HW::UpdateVRAMReadTexture(bool drawn, bool written)
{
  // Takes the rectangle by reference, so emptying it at the end resets the member. An empty
  // rectangle is skipped without any device call.
  const auto copy = [this](Rect& rect, u32 dirty_bit) {
    if (rect.IsEmpty())
      return;
    const Rect scaled = Scaled(rect, m_resolution_scale);
    const u32 width = static_cast<u32>(scaled.right - scaled.left);
    const u32 height = static_cast<u32>(scaled.bottom - scaled.top);
    if (IsUsingMultisampling())
    {
      // Without partial resolves the whole texture is resolved, even if only a small rectangle is
      // dirty.
      if (g_gpu_device->GetFeatures().partial_msaa_resolve)
      {
        g_gpu_device->ResolveTextureRegion(m_vram_read_texture.get(), scaled.left, scaled.top, 0, 0,
                                           m_vram_texture.get(), scaled.left, scaled.top, width, height);
      }
      else
      {
        g_gpu_device->ResolveTextureRegion(m_vram_read_texture.get(), 0, 0, 0, 0, m_vram_texture.get(), 0, 0,
                                           m_vram_texture->GetWidth(), m_vram_texture->GetHeight());
      }
    }
    else
    {
      g_gpu_device->CopyTextureRegion(m_vram_read_texture.get(), scaled.left, scaled.top, 0, 0, m_vram_texture.get(),
                                      scaled.left, scaled.top, 0, 0, width, height);
    }
    rect = Rect::Empty();
    m_texpage_dirty &= static_cast<u8>(~dirty_bit);
  };

  // Overlapping rectangles are merged so that the shared area is copied once. The write rectangle
  // and its dirty bit are cleared here, because the copy for the draw rectangle now covers both.
  if (drawn && written && m_vram_dirty_draw_rect.Intersects(m_vram_dirty_write_rect))
  {
    m_vram_dirty_draw_rect = m_vram_dirty_draw_rect.Union(m_vram_dirty_write_rect);
    m_vram_dirty_write_rect = Rect::Empty();
    m_texpage_dirty &= static_cast<u8>(~2u);
    written = false;
  }
  if (drawn)
    copy(m_vram_dirty_draw_rect, 1);
  if (written)
    copy(m_vram_dirty_write_rect, 2);
  // Done even when both copies were skipped, so on return the read texture can be bound for
  // sampling.
  m_vram_read_texture->MakeReadyForSampling();
}

void GPU_HW::RestoreTargetsAfterROV()
{
  if (!m_rov_active)
    return;
  // The flag is cleared first, so SetVRAMRenderTargets already sees the ROV state as off. The
  // draws in these passes need the ordinary render targets.
  m_rov_active = false;
  SetVRAMRenderTargets();
}

void GPU_HW::FillVRAM(u32 x, u32 y, u32 width, u32 height, u32 color)
{
  // The software renderer gets the command before the check for lost device objects, so its VRAM
  // stays current even when the hardware path has to give up. The other operations keep the same
  // order.
  if (m_sw_renderer)
    m_sw_renderer->PushFillVRAM(x, y, width, height, color, MakeMaskParameters());
  if (m_device_objects_lost)
    return;

  const u32 vram_height = g_gpu_layout.vram_height;
  const Rect bounds = GetTransferBounds(x, y, width, height);
  AddDrawnRectangle(bounds);
  RestoreTargetsAfterROV();

  const bool wrapped = (x + width > VRAM_WIDTH || y + height > vram_height);
  const bool interlaced = IsInterlacedRenderingEnabled();
  g_gpu_device->SetPipeline(m_vram_fill_pipelines[wrapped][interlaced].get());
  const Rect scaled = Scaled(bounds, m_resolution_scale);
  g_gpu_device->SetViewportAndScissor(scaled.left, scaled.top, scaled.right, scaled.bottom);

  u8 rgba[4];
  if (m_true_color)
  {
    rgba[0] = static_cast<u8>(color), rgba[1] = static_cast<u8>(color >> 8), rgba[2] = static_cast<u8>(color >> 16);
  }
  else
  {
    // Without true colour each channel keeps its top five bits and is expanded again through the
    // table, so the fill holds only colours that 16-bit VRAM can store. A channel of 0x87 becomes
    // index 16.
    for (u32 i = 0; i < 3; i++)
      rgba[i] = VRAM_CHANNEL_TO_8BIT[(color >> (i * 8 + 3)) & 31];
  }
  // Bit 24 of the colour becomes alpha, which holds the mask bit in the VRAM texture.
  rgba[3] = (color & 0x1000000u) ? 255 : 0;

  const u32 scale = m_resolution_scale;
  // Start and end are reduced modulo the VRAM size before scaling. A fill from x = 1000 with width
  // 100 ends at 76 when VRAM is 1024 wide, so an end below the start means that the area wraps.
  const GPUHWPushConstants::VRAMFill uniforms = {
    {(x % VRAM_WIDTH) * scale, (y % vram_height) * scale},
    {((x + width) % VRAM_WIDTH) * scale, ((y + height) % vram_height) * scale},
    {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f},
    // The displayed lines' parity as the GPU core and the software renderer count it.
    GetCRTCState().active_line_lsb,
    (g_settings.display_deinterlacing_mode == DisplayDeinterlacingMode::Blend) ? scale : 1u};
  g_gpu_device->PushUniformBuffer(&uniforms, sizeof(uniforms));
  g_gpu_device->Draw(3, 0);
  RestoreDeviceContext();
}

// Writes CPU pixels to VRAM. A write with mask checking depends on the old contents and goes
// straight to the pixel upload; without it, a replacement image is tried first.
void GPU_HW::UpdateVRAM(u32 x, u32 y, u32 width, u32 height, const void* data, bool set_mask, bool check_mask)
{
  if (m_sw_renderer)
    m_sw_renderer->PushUpdateVRAM(x, y, width, height, data, MakeGPUBackendParameters(*this, set_mask, check_mask));
  if (m_device_objects_lost)
    return;

  const Rect bounds = GetTransferBounds(x, y, width, height);
  if (check_mask)
  {
    // When the mask is not kept in the depth buffer, the shader tests it in the read texture, so
    // the destination must be current there.
    if (!m_write_mask_as_depth)
    {
      const bool drawn = bounds.Intersects(m_vram_dirty_draw_rect);
      const bool written = bounds.Intersects(m_vram_dirty_write_rect);
      // Queued primitives already count in the draw rectangle but have not reached the texture
      // yet. They are flushed first, or the refresh would copy the area without them and then mark
      // it as up to date.
      if (drawn && m_batch_index_count != 0)
        FlushRender();
      if (drawn || written)
        UpdateVRAMReadTexture(drawn, written);
    }
    // Marked only after the refresh above. Marked earlier, this area would be cleared from the
    // dirty rectangle before the new pixels were drawn.
    AddWrittenRectangle(bounds);
    // Raised before the draw, so this write gets a depth of its own, one step nearer than what was
    // drawn before it.
    m_current_depth++;
    UpdateVRAMOnGPU(x, y, width, height, data, width * sizeof(u16), set_mask, check_mask, bounds);
    return;
  }

  AddWrittenRectangle(bounds);
  const std::optional<std::string> replacement =
    TextureReplacements::GetVRAMReplacement(TextureReplacements::HashVRAMWrite(width, height, data));
  if (replacement)
  {
    // If the image cannot be loaded or drawn, control falls through to the normal upload, so the
    // game's own pixels still arrive.
    const Image* image = TextureReplacements::LoadTexture(*replacement);
    if (image && BlitVRAMReplacementTexture(*image, x, y, width, height))
      return;
  }
  UpdateVRAMOnGPU(x, y, width, height, data, width * sizeof(u16), set_mask, check_mask, bounds);
}

// Draws a replacement image over the target area with linear filtering. Returns false if no
// texture could be filled, and in that case nothing has been drawn.
bool GPU_HW::BlitVRAMReplacementTexture(const Image& image, u32 x, u32 y, u32 width, u32 height)
{
  const u32 image_width = image.GetWidth();
  const u32 image_height = image.GetHeight();
  const void* pixels = image.GetPixels().data();
  const u32 pitch = image_width * sizeof(u32);
  // The kept texture is reused if the image fits inside it, unless the device prefers textures not
  // yet in use.
  if (m_vram_replacement_texture && m_vram_replacement_texture->GetWidth() >= image_width &&
      m_vram_replacement_texture->GetHeight() >= image_height && !g_gpu_device->GetFeatures().prefer_unused_textures)
  {
    if (!m_vram_replacement_texture->Update(0, 0, image_width, image_height, pixels, pitch))
    {
      ERROR_LOG("Update {}x{} texture failed.", width * m_resolution_scale, height * m_resolution_scale);
      return false;
    }
  }
  else
  {
    if (m_vram_replacement_texture)
      g_gpu_device->RecycleTexture(std::move(m_vram_replacement_texture));
    m_vram_replacement_texture = g_gpu_device->FetchTexture(image_width, image_height, 1, 1, 1,
                                                            GPUTexture::Type::DynamicTexture,
                                                            GPUTexture::Format::RGBA8, pixels, pitch);
    if (!m_vram_replacement_texture)
      return false;
  }

  RestoreTargetsAfterROV();
  g_gpu_device->SetTextureSampler(0, m_vram_replacement_texture.get(), g_gpu_device->GetLinearSampler());
  g_gpu_device->SetPipeline(m_vram_write_replacement_pipeline.get());
  const s32 scale = m_resolution_scale;
  g_gpu_device->SetViewportAndScissor(static_cast<s32>(x) * scale, static_cast<s32>(y) * scale,
                                      static_cast<s32>(x + width) * scale, static_cast<s32>(y + height) * scale);
  // The image may fill only the top left part of a larger reused texture, so the source rectangle
  // stops at the image's edge. An image 512 wide in a texture 1024 wide uses u from 0 to 0.5.
  const float src_rect[4] = {
    0.0f, 0.0f, static_cast<float>(image_width) / static_cast<float>(m_vram_replacement_texture->GetWidth()),
    static_cast<float>(image_height) / static_cast<float>(m_vram_replacement_texture->GetHeight())};
  g_gpu_device->PushUniformBuffer(src_rect, sizeof(src_rect));
  g_gpu_device->Draw(3, 0);
  RestoreDeviceContext();
  return true;
}

// Uploads the pixels through the stream buffer or a temporary R16U texture and draws them into the
// bounds. The shader gets the unwrapped start, end and size, while the scissor limits the draw to
// the bounds.
void GPU_HW::UpdateVRAMOnGPU(u32 x, u32 y, u32 width, u32 height, const void* data, u32 data_pitch, bool set_mask,
                             bool check_mask, const Rect& bounds)
{
  RestoreTargetsAfterROV();
  const bool shader_check_mask = (check_mask && !m_write_mask_as_depth);
  const u32 vram_height = g_gpu_layout.vram_height;
  const u32 row_bytes = width * sizeof(u16);

  std::unique_ptr<GPUTexture> upload_texture;
  u32 buffer_base = 0;
  // A mask check in the shader needs the read texture in slot 1, and only the texture path binds
  // it, so such writes do not use the buffer.
  if (m_vram_upload_buffer && !shader_check_mask)
  {
    const u32 elements = width * height;
    u8* map = static_cast<u8*>(m_vram_upload_buffer->Map(elements));
    // Read after Map, as mapping can move the position. The shader adds this offset to find the
    // first pixel of this upload.
    buffer_base = m_vram_upload_buffer->GetCurrentPosition();
    // Rows must lie without gaps in the buffer, since the shader is told the width but no pitch.
    // Source rows with padding are therefore copied one at a time.
    if (data_pitch == row_bytes)
    {
      std::memcpy(map, data, static_cast<size_t>(row_bytes) * height);
    }
    else
    {
      for (u32 row = 0; row < height; row++)
        std::memcpy(map + row * row_bytes, static_cast<const u8*>(data) + row * data_pitch, row_bytes);
    }
    m_vram_upload_buffer->Unmap(elements);
  }
  else
  {
    upload_texture = g_gpu_device->FetchTexture(width, height, 1, 1, 1, GPUTexture::Type::Texture,
                                                GPUTexture::Format::R16U, data, data_pitch);
    if (!upload_texture)
    {
      ERROR_LOG("Failed to get {}x{} upload texture. Things are gonna break.", width, height);
      return;
    }
  }

  // These coordinates are in VRAM pixels, unlike the fill and copy constants, which are scaled.
  // The mask setting becomes 0x8000 or 0, to be combined with each 16-bit pixel.
  const GPUHWPushConstants::VRAMWrite uniforms = {{x % VRAM_WIDTH, y % vram_height},
                                                  {(x + width) % VRAM_WIDTH, (y + height) % vram_height},
                                                  {width, height},
                                                  {VRAM_WIDTH, vram_height},
                                                  buffer_base,
                                                  static_cast<u32>(set_mask) << 15,
                                                  GetCurrentNormalizedVertexDepth()};
  const Rect scaled = Scaled(bounds, m_resolution_scale);
  g_gpu_device->SetScissor(scaled.left, scaled.top, scaled.right, scaled.bottom);
  g_gpu_device->SetPipeline(m_vram_write_pipelines[check_mask].get());
  if (upload_texture)
  {
    g_gpu_device->SetTextureSampler(0, upload_texture.get(), g_gpu_device->GetNearestSampler());
    if (shader_check_mask)
      g_gpu_device->SetTextureSampler(1, m_vram_read_texture.get(), g_gpu_device->GetNearestSampler());
  }
  else
  {
    g_gpu_device->SetTextureBuffer(0, m_vram_upload_buffer.get());
  }
  g_gpu_device->PushUniformBuffer(&uniforms, sizeof(uniforms));
  g_gpu_device->Draw(3, 0);
  if (upload_texture)
    g_gpu_device->RecycleTexture(std::move(upload_texture));
  RestoreDeviceContext();
}

// Picks one of three ways: small ordered draws when source and destination bounds overlap, one
// draw when wrapping, mask handling or multisampling is involved, and a plain texture copy for the
// rest.
void GPU_HW::CopyVRAM(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height)
{
  if (m_sw_renderer)
    m_sw_renderer->PushCopyVRAM(src_x, src_y, dst_x, dst_y, width, height, MakeMaskParameters());
  if (m_device_objects_lost)
    return;

  const u32 vram_height = g_gpu_layout.vram_height;
  const bool set_mask = (GetGPUSTAT() >> 11) & 1;
  const bool check_mask = (GetGPUSTAT() >> 12) & 1;
  // A copy that ends exactly at the edge does not wrap. Starts are reduced first, so x = 1024
  // counts as 0 when VRAM is 1024 wide.
  const auto wraps = [vram_height, width, height](u32 x, u32 y) {
    return ((x % VRAM_WIDTH) + width > VRAM_WIDTH || (y % vram_height) + height > vram_height);
  };
  const bool use_shader = (set_mask || check_mask || wraps(src_x, src_y) || wraps(dst_x, dst_y));
  const Rect src_bounds = GetTransferBounds(src_x, src_y, width, height);
  const Rect dst_bounds = GetTransferBounds(dst_x, dst_y, width, height);
  // Tested on the widened bounds, so a wrapping copy may count as overlapping when its pixels do
  // not. That costs speed but not correctness.
  const bool overlap = src_bounds.Intersects(dst_bounds);
  const bool shader_check_mask = (check_mask && !m_write_mask_as_depth);
  // With a mask check in the shader the destination is read too, through the same read texture, so
  // its dirty state counts as well.
  const bool src_in_draw = src_bounds.Intersects(m_vram_dirty_draw_rect) ||
                           (shader_check_mask && dst_bounds.Intersects(m_vram_dirty_draw_rect));
  const bool src_in_write = src_bounds.Intersects(m_vram_dirty_write_rect) ||
                            (shader_check_mask && dst_bounds.Intersects(m_vram_dirty_write_rect));
  const s32 scale = m_resolution_scale;

  // One shader draw of a (piece of a) copy, coordinates in VRAM pixels.
  const auto draw_copy = [&](u32 sx, u32 sy, u32 dx, u32 dy, u32 w, u32 h, const Rect& piece_dst) {
    const u32 s = m_resolution_scale;
    const GPUHWPushConstants::VRAMCopy uniforms = {{(sx % VRAM_WIDTH) * s, (sy % vram_height) * s},
                                                   {(dx % VRAM_WIDTH) * s, (dy % vram_height) * s},
                                                   {((dx + w) % VRAM_WIDTH) * s, ((dy + h) % vram_height) * s},
                                                   {w * s, h * s},
                                                   {VRAM_WIDTH * s, vram_height * s},
                                                   set_mask,
                                                   GetCurrentNormalizedVertexDepth()};
    const Rect scaled = Scaled(piece_dst, scale);
    g_gpu_device->SetViewportAndScissor(scaled.left, scaled.top, scaled.right, scaled.bottom);
    g_gpu_device->SetPipeline(m_vram_copy_pipelines[check_mask].get());
    g_gpu_device->SetTextureSampler(0, m_vram_read_texture.get(), g_gpu_device->GetNearestSampler());
    if (shader_check_mask)
      g_gpu_device->SetTextureSampler(1, m_vram_read_texture.get(), g_gpu_device->GetNearestSampler());
    g_gpu_device->PushUniformBuffer(&uniforms, sizeof(uniforms));
    g_gpu_device->Draw(3, 0);
  };

  if (overlap)
  {
    // Row by row in pieces of 128 pixels, each piece reading what the pieces before it wrote.
    RestoreTargetsAfterROV();
    constexpr u32 PIECE = 128;
    for (u32 row = 0; row < height; row++)
    {
      for (u32 col = 0; col < width; col += PIECE)
      {
        // The last piece of a row takes what is left: a width of 300 gives pieces of 128, 128 and
        // 44.
        const u32 w = std::min(PIECE, width - col);
        const Rect piece_src = GetTransferBounds(src_x + col, src_y + row, w, 1);
        const Rect piece_dst = GetTransferBounds(dst_x + col, dst_y + row, w, 1);
        const bool drawn = piece_src.Intersects(m_vram_dirty_draw_rect) ||
                           (shader_check_mask && piece_dst.Intersects(m_vram_dirty_draw_rect));
        const bool written = piece_src.Intersects(m_vram_dirty_write_rect) ||
                             (shader_check_mask && piece_dst.Intersects(m_vram_dirty_write_rect));
        // Earlier pieces have marked their destinations as drawn, so a piece whose source touches
        // them refreshes the read texture here. This is how later pieces see the pixels already
        // copied.
        if (drawn || written)
          UpdateVRAMReadTexture(drawn, written);
        draw_copy(src_x + col, src_y + row, dst_x + col, dst_y + row, w, 1, piece_dst);
        AddDrawnRectangle(piece_dst);
      }
    }
    // Raised once after all pieces, so they share one depth and whatever follows lies nearer.
    if (check_mask && !m_pgxp_depth_buffer)
      m_current_depth++;
    RestoreDeviceContext();
    return;
  }

  if (use_shader || IsUsingMultisampling())
  {
    // The refresh comes before the destination is marked. In the reverse order it would clear the
    // destination from the dirty rectangle while the read texture still held the old pixels.
    if (src_in_draw || src_in_write)
      UpdateVRAMReadTexture(src_in_draw, src_in_write);
    AddDrawnRectangle(dst_bounds);
    RestoreTargetsAfterROV();
    draw_copy(src_x, src_y, dst_x, dst_y, width, height, dst_bounds);
    RestoreDeviceContext();
    if (check_mask && !m_pgxp_depth_buffer)
      m_current_depth++;
    return;
  }

  // A plain texel copy.
  GPUTexture* source = m_vram_texture.get();
  // If the device cannot copy within one texture, the read texture serves as the source and must
  // be current for the source area. Otherwise VRAM is copied onto itself, which is possible
  // because the two areas do not overlap here.
  const bool from_read_texture = !g_gpu_device->GetFeatures().texture_copy_to_self;
  if (from_read_texture)
  {
    source = m_vram_read_texture.get();
    if (src_in_draw || src_in_write)
      UpdateVRAMReadTexture(src_in_draw, src_in_write);
  }

  // The copy joins the kind of dirty area its source came from. The flags were taken before any
  // refresh, so they still hold even if the rectangles have just been emptied.
  if (src_in_draw)
  {
    AddDrawnRectangle(dst_bounds);
  }
  else if (src_in_write)
  {
    // Also runs the texture page check, as for a CPU write.
    AddWrittenRectangle(dst_bounds);
  }
  else if (m_vram_dirty_draw_rect.IsEmpty() || m_vram_dirty_write_rect.IsEmpty())
  {
    AddDrawnRectangle(dst_bounds);
  }
  else
  {
    // The rectangle whose centre is nearer joins; the draw rectangle on a tie.
    const auto centre_distance = [&dst_bounds](const Rect& r) {
      const s64 dx = (r.left + (r.right - r.left) / 2) - (dst_bounds.left + (dst_bounds.right - dst_bounds.left) / 2);
      const s64 dy = (r.top + (r.bottom - r.top) / 2) - (dst_bounds.top + (dst_bounds.bottom - dst_bounds.top) / 2);
      return dx * dx + dy * dy;
    };
    // Joining the nearer rectangle tends to keep both small, which means less to copy at the next
    // refresh and fewer false overlaps.
    if (centre_distance(m_vram_dirty_write_rect) < centre_distance(m_vram_dirty_draw_rect))
      AddWrittenRectangle(dst_bounds);
    else
      AddDrawnRectangle(dst_bounds);
  }

  g_gpu_device->CopyTextureRegion(m_vram_texture.get(), dst_x * scale, dst_y * scale, 0, 0, source, src_x * scale,
                                  src_y * scale, 0, 0, width * scale, height * scale);
  // The read texture was just used as a copy source, so it is made ready for sampling again.
  if (from_read_texture)
    m_vram_read_texture->MakeReadyForSampling();
}

// Only the software renderer is told to reload its palette. On the hardware path palette changes
// are noticed through the palette row test in CheckForTexturePageOverlap.
void GPU_HW::UpdateCLUT(u16 palette_reg, bool clut_is_8bit)
{
  if (m_sw_renderer)
    m_sw_renderer->PushUpdateCLUT(palette_reg, clut_is_8bit, MakeMaskParameters());
}
