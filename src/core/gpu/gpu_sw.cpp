/*
 * Draws the console's primitives on the CPU and turns the shown part of VRAM into a host texture.
 * A GP0 draw enters at DispatchRenderCommand, which takes its parameters from the FIFO or the
 * transfer buffer, packs them with a snapshot of the register state and queues the record; the
 * back end later replays it through the rasterizer tables. VRAM and the palette cache are globals
 * shared by both halves, so front-end code that touches VRAM directly must call Sync on the back
 * end first. UpdateDisplay does that for each frame, then converts pixels with CopyOut and hands
 * the result to the smoothing and deinterlacing passes.
 */
#include "core/gpu/gpu_sw.h"
#include "core/settings.h"

#include "util/gpu_device.h"

#include "common/log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

LOG_CHANNEL(GPU_SW);

namespace {

// Room for 1024 x 1024 pixels at four bytes each. CopyOut relies on this bound when it falls back
// to the buffer, so a larger picture or a wider pixel format needs a larger value here.
constexpr u32 STAGING_BUFFER_SIZE = 4 * 1024 * 1024;

} // namespace

// --- Back end ---------------------------------------------------------------------------------------

GPU_SW_Backend::GPU_SW_Backend() = default;

GPU_SW_Backend::~GPU_SW_Backend()
{
  // The thread has to stop while this is still a GPU_SW_Backend: once this body ends, virtual
  // calls no longer reach the overrides of this class.
  StopGPUThread();
}

void GPU_SW_Backend::FillVRAM(u32 x, u32 y, u32 width, u32 height, u32 color, GPUBackendCommandParameters params)
{
  // Keeps the top five bits of each 8-bit channel and moves bit 24 to bit 15. Example: 0xFF8040
  // has red 0x40, green 0x80 and blue 0xFF, which become 8, 16 and 31, giving 0x7E08.
  const u16 pixel = static_cast<u16>(((color >> 3) & 0x1F) | (((color >> 11) & 0x1F) << 5) |
                                     (((color >> 19) & 0x1F) << 10) | (((color >> 24) & 1) << 15));
  GPU::FillVRAMRows(x, y, width, height, pixel, params.InterlacedRendering(), params.ActiveLineLSB());
}

void GPU_SW_Backend::UpdateVRAM(u32 x, u32 y, u32 width, u32 height, const void* data,
                                GPUBackendCommandParameters params)
{
  GPU::WriteVRAMRows(x, y, width, height, static_cast<const u16*>(data), params.SetMaskWhileDrawing(),
                     params.CheckMaskBeforeDraw());
}

void GPU_SW_Backend::CopyVRAM(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height,
                              GPUBackendCommandParameters params)
{
  GPU::CopyVRAMRows(src_x, src_y, dst_x, dst_y, width, height, params.SetMaskWhileDrawing(),
                    params.CheckMaskBeforeDraw());
}

void GPU_SW_Backend::DrawPolygon(const GPUBackendDrawPolygonCommand* cmd)
{
  const GPURenderCommand rc{cmd->rc};
  // Draw mode bit 9 asks for dithering, but it takes effect only where colours are computed:
  // shaded polygons, or textured ones that are blended with a colour. Flat untextured and
  // raw-texture polygons ignore the bit.
  const bool dithered =
    ((cmd->draw_mode >> 9) & 1) && (rc.Shaded() || (rc.Textured() && !rc.RawTexture()));
  const GPU_SW_Rasterizer::DrawTriangleFunction draw = GPU_SW_Rasterizer::TriangleRasterizerTable
    [GPU_SW_Rasterizer::TriangleIndex(rc.Shaded(), rc.Textured(), rc.RawTexture(), rc.Transparent(), dithered)];
  draw(m_drawing_area, cmd, &cmd->vertices[0], &cmd->vertices[1], &cmd->vertices[2]);
  // A quad is two triangles sharing the edge between vertices 1 and 2; the second is passed as 2,
  // 1, 3.
  if (rc.Quad())
    draw(m_drawing_area, cmd, &cmd->vertices[2], &cmd->vertices[1], &cmd->vertices[3]);
}

void GPU_SW_Backend::DrawRectangle(const GPUBackendDrawRectangleCommand* cmd)
{
  const GPURenderCommand rc{cmd->rc};
  GPU_SW_Rasterizer::RectangleRasterizerTable[GPU_SW_Rasterizer::RectangleIndex(rc.Textured(), rc.RawTexture(),
                                                                                rc.Transparent())](m_drawing_area,
                                                                                                   cmd);
}

void GPU_SW_Backend::DrawLine(const GPUBackendDrawLineCommand* cmd)
{
  const GPURenderCommand rc{cmd->rc};
  // Unlike polygons, lines take the dither bit as it is, whether shaded or not.
  const GPU_SW_Rasterizer::DrawLineFunction draw = GPU_SW_Rasterizer::LineRasterizerTable
    [GPU_SW_Rasterizer::LineIndex(rc.Shaded(), rc.Transparent(), (cmd->draw_mode >> 9) & 1)];
  const GPUBackendDrawLineCommand::Vertex* vertices = cmd->Vertices();
  // Each vertex after the first closes one segment, so n vertices draw n - 1 segments and a single
  // line is simply the case of two.
  for (u32 i = 1; i < cmd->num_vertices; i++)
    draw(m_drawing_area, cmd, &vertices[i - 1], &vertices[i]);
}

// Empty because this back end batches nothing: the draw methods call the rasterizer directly.
void GPU_SW_Backend::FlushRender()
{
}

// The area applies to the draws that run after it, so its place among the queued records matters.
// The clamped area is not used here; the rasterizer receives the unclamped one.
void GPU_SW_Backend::SetDrawingArea(const GPUDrawingArea& area, const GPUClampedDrawingArea&)
{
  m_drawing_area = {static_cast<s32>(area.left), static_cast<s32>(area.top), static_cast<s32>(area.right),
                    static_cast<s32>(area.bottom)};
}

// Copies a palette from VRAM into the shared cache. The register holds the row in bits 6 to 15 and
// the column, in steps of 16 pixels, in bits 0 to 5: 0x0042 means row 1, column 32.
void GPU_SW_Backend::UpdateCLUT(u16 reg, bool clut_is_8bit)
{
  const u32 row = (reg >> 6) & 0x3FF;
  const u32 column = (reg & 0x3F) * 16;
  const u16* line = &g_vram[row * VRAM_WIDTH];
  if (!clut_is_8bit)
  {
    // No wrap is needed for 16 entries: the last possible column is 63 * 16 = 1008, which ends
    // exactly at the row's edge.
    std::copy_n(line + column, 16, g_gpu_clut.begin());
    return;
  }
  // A 256-entry palette can run past the right edge and goes on at the start of the same row. From
  // column 1008, 16 entries come from the end and 240 from the start; up to column 768 the second
  // copy has length zero.
  const u32 first = std::min(256u, VRAM_WIDTH - column);
  std::copy_n(line + column, first, g_gpu_clut.begin());
  std::copy_n(line, 256 - first, g_gpu_clut.begin() + first);
}

// --- Front end --------------------------------------------------------------------------------------

GPU_SW::GPU_SW()
  : m_staging_buffer(new u8[STAGING_BUFFER_SIZE]), m_backend(std::make_unique<GPU_SW_Backend>())
{
}

GPU_SW::~GPU_SW()
{
  // The display view refers to m_display_texture by raw pointer, so it is cleared before the
  // texture is given back to the device.
  ClearDisplayTexture();
  if (m_display_texture && g_gpu_device)
    g_gpu_device->RecycleTexture(std::move(m_display_texture));
  m_backend->StopGPUThread();
  m_backend.reset();
}

std::unique_ptr<GPU> CreateSoftwareGPU(Error* error)
{
  auto gpu = std::make_unique<GPU_SW>();
  if (!gpu->Initialize(error))
    return {};
  return gpu;
}

bool GPU::CreateRunningSoftwareGPU(Error* error)
{
  // The old GPU goes first: its events and back-end thread must not outlive the new one's start.
  g_gpu.reset();
  // As the old GPU is already gone, a failed start leaves g_gpu null rather than falling back to
  // the previous one.
  g_gpu = CreateSoftwareGPU(error);
  return static_cast<bool>(g_gpu);
}

Threading::Thread* GPU_SW::GetBackendThread() const
{
  return m_backend->GetThread();
}

bool GPU_SW::Initialize(Error* error)
{
  if (!GPU::Initialize(error))
    return false;
  m_backend->Initialize(false);
  ChooseDisplayFormats();
  return true;
}

// Picks one texture format for 15-bit output and one for 24-bit output. Without a device the
// defaults from the member initialisers stay.
void GPU_SW::ChooseDisplayFormats()
{
  if (!g_gpu_device)
    return;
  using Format = GPUTexture::Format;
  // Takes the first format in the list that the device supports; if it supports none, the output
  // keeps its earlier value.
  const auto first_supported = [](std::initializer_list<Format> formats, Format& out) {
    for (Format format : formats)
    {
      if (g_gpu_device->SupportsTextureFormat(format))
      {
        out = format;
        return;
      }
    }
  };
  // Two-byte formats come first for 15-bit pixels since they hold five bits per channel in half
  // the space. The 24-bit list starts with the four-byte formats, because the two-byte ones drop
  // low colour bits.
  first_supported({Format::RGB565, Format::RGB5551, Format::RGBA8, Format::BGRA8}, m_16bit_display_format);
  first_supported({Format::RGBA8, Format::BGRA8, Format::RGB565, Format::RGB5551}, m_24bit_display_format);
}

void GPU_SW::SetShownTexture(GPUTexture* texture, u32 width, u32 height)
{
  if (texture)
    SetDisplayTexture(texture, nullptr, 0, 0, static_cast<s32>(width), static_cast<s32>(height));
  else
    ClearDisplayTexture();
}

// Returns the current texture when size and format both match, otherwise replaces it. This object
// keeps ownership, and the pointer is good only until the next call with a different size or
// format.
GPUTexture* GPU_SW::GetDisplayTexture(u32 width, u32 height, GPUTexture::Format format)
{
  if (m_display_texture && m_display_texture->GetWidth() == width && m_display_texture->GetHeight() == height &&
      m_display_texture->GetFormat() == format)
    return m_display_texture.get();

  // The view may still point to the texture about to be recycled. Clearing it here also means that
  // every null return leaves nothing shown, which UpdateDisplay depends on when CopyOut fails.
  SetShownTexture(nullptr, 0, 0);
  if (!g_gpu_device)
    return nullptr;
  if (m_display_texture)
    g_gpu_device->RecycleTexture(std::move(m_display_texture));
  m_display_texture =
    g_gpu_device->FetchTexture(width, height, 1, 1, 1, GPUTexture::Type::DynamicTexture, format, nullptr, 0);
  if (!m_display_texture)
    ERROR_LOG("Failed to create {}x{} {} texture", width, height, GPUTexture::GetFormatName(format));
  return m_display_texture.get();
}

namespace {

void ConvertRow15(const u16* line, u32 src_x, u32 width, GPUTexture::Format format, u8* out)
{
  for (u32 i = 0; i < width; i++)
  {
    // The column wraps at 1024 within the same line, so an area that crosses the right edge
    // continues at column 0 and not on the next line.
    const u16 p = line[(src_x + i) & 0x3FF];
    const u32 r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    switch (format)
    {
      case GPUTexture::Format::RGBA8:
        // Five bits are widened by a shift alone, so full intensity 31 becomes 248.
        out[i * 4 + 0] = static_cast<u8>(r << 3);
        out[i * 4 + 1] = static_cast<u8>(g << 3);
        out[i * 4 + 2] = static_cast<u8>(b << 3);
        out[i * 4 + 3] = (p & 0x8000) ? 255 : 0;
        break;
      case GPUTexture::Format::BGRA8:
        out[i * 4 + 0] = static_cast<u8>(b << 3);
        out[i * 4 + 1] = static_cast<u8>(g << 3);
        out[i * 4 + 2] = static_cast<u8>(r << 3);
        out[i * 4 + 3] = 255;
        break;
      case GPUTexture::Format::RGB565:
      {
        // VRAM keeps red in the low bits, while this format has it at the top. Green has six bits
        // here, so it moves up one more place and its lowest bit stays zero: 31 is stored as 62.
        const u16 v = static_cast<u16>((r << 11) | (g << 6) | b);
        std::memcpy(out + i * 2, &v, 2);
        break;
      }
      default:
      {
        const u16 v = static_cast<u16>((r << 10) | (g << 5) | b);
        std::memcpy(out + i * 2, &v, 2);
        break;
      }
    }
  }
}

// Unpacks three-byte pixels that lie across 16-bit VRAM words. src_x counts VRAM words but skip_x
// counts 24-bit pixels, hence the factors 2 and 3 in the byte offset.
void ConvertRow24(const u16* line, u32 src_x, u32 skip_x, u32 width, GPUTexture::Format format, u8* out)
{
  // Even offsets are the low byte of a word and odd ones the high byte. Wrapping is by word within
  // the line, as in ConvertRow15.
  const auto byte_at = [line](u32 offset) {
    const u16 halfword = line[(offset >> 1) & 0x3FF];
    return static_cast<u32>((offset & 1) ? (halfword >> 8) : (halfword & 0xFF));
  };
  for (u32 i = 0; i < width; i++)
  {
    // With src_x and skip_x zero, pixel 1 starts at byte 3: red is the high byte of word 1, and
    // green and blue are the low and high bytes of word 2.
    const u32 o = 2 * src_x + 3 * (skip_x + i);
    const u32 r = byte_at(o), g = byte_at(o + 1), b = byte_at(o + 2);
    switch (format)
    {
      case GPUTexture::Format::RGBA8:
        out[i * 4 + 0] = static_cast<u8>(r);
        out[i * 4 + 1] = static_cast<u8>(g);
        out[i * 4 + 2] = static_cast<u8>(b);
        out[i * 4 + 3] = 255;
        break;
      case GPUTexture::Format::BGRA8:
        out[i * 4 + 0] = static_cast<u8>(b);
        out[i * 4 + 1] = static_cast<u8>(g);
        out[i * 4 + 2] = static_cast<u8>(r);
        out[i * 4 + 3] = 255;
        break;
      case GPUTexture::Format::RGB565:
      {
        const u16 v = static_cast<u16>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        std::memcpy(out + i * 2, &v, 2);
        break;
      }
      default:
      {
        const u16 v = static_cast<u16>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        std::memcpy(out + i * 2, &v, 2);
        break;
      }
    }
  }
}

} // namespace

// Converts straight into the mapped texture when Map succeeds, otherwise into the staging buffer
// followed by an upload. It doesn't change what is shown on success; the caller does that with
// SetShownTexture.
bool GPU_SW::CopyOut(u32 src_x, u32 src_y, u32 skip_x, u32 width, u32 height, u32 line_shift, bool is_24bit)
{
  const GPUTexture::Format format = is_24bit ? m_24bit_display_format : m_16bit_display_format;
  GPUTexture* texture = GetDisplayTexture(width, height, format);
  if (!texture)
    return false;

  const bool wide = format == GPUTexture::Format::RGBA8 || format == GPUTexture::Format::BGRA8;
  void* map = nullptr;
  u32 pitch = 0;
  const bool mapped = texture->Map(&map, &pitch, 0, 0, width, height, 0, 0);
  u8* out = static_cast<u8*>(map);
  if (!mapped)
  {
    out = m_staging_buffer.get();
    // Rows in the staging buffer must be spaced by the same pitch that Update is given below. For
    // a mapped texture the device chooses the pitch, which may exceed the row's own size.
    pitch = wide ? width * 4 : (is_24bit ? ((width * 2 + 3) & ~3u) : width * 2);
  }

  const u32 vram_height = g_gpu_layout.vram_height;
  for (u32 row = 0; row < height; row++)
  {
    const u16* line = &g_vram[((src_y + (row << line_shift)) % vram_height) * VRAM_WIDTH];
    u8* dst = out + static_cast<size_t>(row) * pitch;
    if (is_24bit)
      ConvertRow24(line, src_x, skip_x, width, format, dst);
    else
      ConvertRow15(line, src_x, width, format, dst);
  }

  if (mapped)
    texture->Unmap();
  else
    texture->Update(0, 0, width, height, m_staging_buffer.get(), pitch, 0, 0);
  return true;
}

void GPU_SW::Reset(bool clear_vram)
{
  // Records still in the ring must not land on the cleared VRAM.
  m_backend->Sync(true);
  GPU::Reset(clear_vram);
  // SetDrawingArea below is called directly and not through the ring, so the back end must be idle
  // when its drawing area is overwritten.
  m_backend->Sync(true);
  m_backend->SetDrawingArea(GPUDrawingArea{}, GPUClampedDrawingArea{});
}

bool GPU_SW::DoState(StateWrapper& sw, GPUTexture**, bool update_display, Error* error)
{
  // Pending records must reach VRAM before it is saved, and must not land on top of VRAM that has
  // just been loaded. There is no host-side texture to save, so null is passed on.
  m_backend->Sync(true);
  return GPU::DoState(sw, nullptr, update_display, error);
}

bool GPU_SW::UpdateSettings(const Settings& old_settings)
{
  GPU::UpdateSettings(old_settings);
  m_backend->UpdateSettings();
  return true;
}

// The back end draws into g_vram itself, so there is nothing to copy back; waiting for the queue
// is enough, whatever the area.
void GPU_SW::ReadVRAM(u32, u32, u32, u32)
{
  m_backend->Sync(false);
}

// Takes the mask flags from status bits 11 and 12. UpdateVRAM bypasses this because its caller
// supplies the flags.
GPUBackendCommandParameters GPU_SW::MakeParameters() const
{
  const u32 stat = GetGPUSTAT();
  return MakeGPUBackendParameters(*this, (stat >> 11) & 1, (stat >> 12) & 1);
}

void GPU_SW::FillVRAM(u32 x, u32 y, u32 width, u32 height, u32 color)
{
  // The fill record carries the interlace state and active line parity, so the CRTC is brought up
  // to date before MakeParameters captures them.
  if (IsInterlacedRenderingEnabled())
    GPU::SynchronizeCRTC(false);
  m_backend->PushFillVRAM(x, y, width, height, color, MakeParameters());
}

void GPU_SW::UpdateVRAM(u32 x, u32 y, u32 width, u32 height, const void* data, bool set_mask, bool check_mask)
{
  m_backend->PushUpdateVRAM(x, y, width, height, data, MakeGPUBackendParameters(*this, set_mask, check_mask));
}

void GPU_SW::CopyVRAM(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height)
{
  m_backend->PushCopyVRAM(src_x, src_y, dst_x, dst_y, width, height, MakeParameters());
}

// Queued rather than read here, so the palette is loaded after the earlier draws and transfers
// that may have written it.
void GPU_SW::UpdateCLUT(u16 palette_reg, bool clut_is_8bit)
{
  m_backend->PushUpdateCLUT(palette_reg, clut_is_8bit, MakeParameters());
}

void GPU_SW::UpdateDisplay()
{
  // CopyOut reads g_vram on this thread, so all queued drawing has to be finished first.
  m_backend->Sync(true);

  const u32 vram_height = g_gpu_layout.vram_height;
  if (g_settings.debugging_show_vram)
  {
    // The debug view shows the whole of VRAM as 15-bit pixels, even while the display is in 24-bit
    // mode.
    if (CopyOut(0, 0, 0, VRAM_WIDTH, vram_height, 0, false))
      SetShownTexture(m_display_texture.get(), VRAM_WIDTH, vram_height);
    return;
  }

  const u32 stat = GetGPUSTAT();
  const CRTCState& cs = GetCRTCState();
  if (((stat >> GPUSTATBits::DISPLAY_DISABLE) & 1) || cs.display_vram_width == 0 || cs.display_vram_height == 0)
  {
    SetShownTexture(nullptr, 0, 0);
    return;
  }

  const bool progressive = !((stat >> GPUSTATBits::VERTICAL_INTERLACE) & 1) || g_settings.gpu_disable_interlacing;
  const bool is_24bit = (stat >> GPUSTATBits::DISPLAY_24BIT) & 1;
  const bool is_480 = (stat >> GPUSTATBits::VERTICAL_RESOLUTION) & 1;
  const u32 src_y = cs.display_vram_top + ((!progressive && is_480) ? cs.interlaced_field : 0);
  // A 24-bit pixel need not begin on a word boundary, so unpacking starts at the display start
  // register and skips whole pixels up to the visible left edge. This needs display_vram_left to
  // be no less than StartX, as the difference is unsigned.
  const u32 src_x = is_24bit ? cs.regs.StartX() : cs.display_vram_left;
  const u32 skip_x = is_24bit ? (cs.display_vram_left - src_x) : 0;
  const u32 width = cs.display_vram_width;
  const u32 height = progressive ? cs.display_vram_height : (cs.display_vram_height / 2u);
  const u32 shift = progressive ? 0 : (is_480 ? 1 : 0);
  if (!CopyOut(src_x, src_y, skip_x, width, height, shift, is_24bit))
    return;

  SetShownTexture(m_display_texture.get(), width, height);
  // Smoothing comes before deinterlacing. If it fails on interlaced output the method ends here
  // without Deinterlace; progressive output has no further step either way.
  if (is_24bit && g_settings.gpu_24bit_chroma_smoothing && !ApplyChromaSmoothing() && !progressive)
    return;
  if (!progressive)
    Deinterlace(cs.interlaced_field, 0, 1);
}

// Copies the register state into the record, since the back end may run it after the registers
// have changed. Callers set their own fields afterwards and may replace the palette.
void GPU_SW::SetupDrawCommand(GPUBackendDrawCommand* cmd) const
{
  cmd->params = MakeParameters();
  cmd->draw_mode = GetDrawMode();
  cmd->rc = GetRenderCommand().bits;
  cmd->palette = GetPalette();
  cmd->window = GetTextureWindow();
}

void GPU_SW::DispatchRenderCommand()
{
  // An area change is sent only when a draw follows, and through the ring, so draws queued earlier
  // still use the old area.
  if (drawing_area_changed)
  {
    m_backend->PushSetDrawingArea(GetDrawingArea(), GetClampedDrawingArea(), MakeParameters());
    drawing_area_changed = false;
  }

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

// Pops position, then texture word, then size, each only if the command has it; this order is the
// FIFO layout and must not change.
void GPU_SW::DispatchRectangle(GPURenderCommand rc)
{
  auto* cmd = static_cast<GPUBackendDrawRectangleCommand*>(
    m_backend->AllocateCommand(GPUBackendCommandType::DrawRectangle, sizeof(GPUBackendDrawRectangleCommand)));
  SetupDrawCommand(cmd);
  cmd->color = rc.Color();
  const u32 pos = FIFOPop();
  // The offset is added before sign extension, so the sum wraps at 11 bits: 1000 plus offset 100
  // becomes -948. Lines and polygons extend first and add afterwards, which gives 1100.
  cmd->x = SignExtend11((pos & 0xFFFF) + static_cast<u32>(GetDrawingOffsetX()));
  cmd->y = SignExtend11((pos >> 16) + static_cast<u32>(GetDrawingOffsetY()));
  if (rc.Textured())
  {
    const u32 word = FIFOPop();
    // The upper half of this word is the rectangle's own palette and replaces the one set by
    // SetupDrawCommand.
    cmd->texcoord = static_cast<u16>(word);
    cmd->palette = static_cast<u16>(word >> 16);
  }
  else
  {
    cmd->texcoord = 0;
    cmd->palette = 0;
  }
  switch (rc.RectangleSize())
  {
    case 0:
    {
      const u32 size = FIFOPop();
      // Sizes are cut to 10 and 9 bits. A zero width or height is caught by the empty-area test
      // below.
      cmd->width = static_cast<u16>(size & 0x3FF);
      cmd->height = static_cast<u16>((size >> 16) & 0x1FF);
      break;
    }
    case 1:
      cmd->width = cmd->height = 1;
      break;
    case 2:
      cmd->width = cmd->height = 8;
      break;
    default:
      cmd->width = cmd->height = 16;
      break;
  }

  const GPUClampedDrawingArea& area = GetClampedDrawingArea();
  // Right and bottom are exclusive. A 16-pixel rectangle at x = -4 with the area's left at 0 is
  // charged for 12 columns.
  const s32 left = std::max(cmd->x, area.left), right = std::min(cmd->x + s32(cmd->width), area.right);
  const s32 top = std::max(cmd->y, area.top), bottom = std::min(cmd->y + s32(cmd->height), area.bottom);
  // Every parameter has been popped by now, so leaving without a push drops the draw but keeps the
  // FIFO in step.
  if (right <= left || bottom <= top)
    return; // abandoned
  // Drawing time is charged here from the clipped size, so emulated timing doesn't depend on how
  // fast the back end runs.
  AddCommandTicks(RectangleDrawCost(right - left, bottom - top, rc));
  m_backend->PushCommand(cmd);
}

void GPU_SW::DispatchLine(GPURenderCommand rc)
{
  auto* cmd = static_cast<GPUBackendDrawLineCommand*>(
    m_backend->AllocateCommand(GPUBackendCommandType::DrawLine, GPUBackendDrawLineCommand::SizeFor(2)));
  SetupDrawCommand(cmd);
  cmd->palette = 0;
  cmd->num_vertices = 2;
  GPUBackendDrawLineCommand::Vertex* v = cmd->Vertices();
  const auto position = [this](GPUBackendDrawLineCommand::Vertex& out, u32 word) {
    out.x = SignExtend11(word & 0x7FF) + GetDrawingOffsetX();
    out.y = SignExtend11((word >> 16) & 0x7FF) + GetDrawingOffsetY();
  };
  // The first colour is part of the command word; only a shaded line has a second colour word, and
  // it comes before the second position.
  v[0].color = rc.Color();
  position(v[0], FIFOPop());
  v[1].color = rc.Shaded() ? (FIFOPop() & 0xFFFFFF) : rc.Color();
  position(v[1], FIFOPop());

  s32 w, h;
  // Adding 1 turns the inclusive end points into an exclusive box: x from 10 to 20 is 11 pixels
  // wide.
  if (!ClipDrawBox(std::min(v[0].x, v[1].x), std::min(v[0].y, v[1].y), std::max(v[0].x, v[1].x) + 1,
                   std::max(v[0].y, v[1].y) + 1, &w, &h))
    return; // abandoned
  AddCommandTicks(LineDrawCost(w, h));
  m_backend->PushCommand(cmd);
}

void GPU_SW::DispatchPolyline(GPURenderCommand rc)
{
  const std::vector<u32>& words = GetTransferWordBuffer();
  const u32 shaded = rc.Shaded() ? 1 : 0;
  // A shaded polyline has a colour word before each position except the first, so three vertices
  // take 5 words and (5 + 1) >> 1 = 3. Unshaded, the count is the number of words.
  const u32 count = (static_cast<u32>(words.size()) + shaded) >> shaded;
  auto* cmd = static_cast<GPUBackendDrawLineCommand*>(
    m_backend->AllocateCommand(GPUBackendCommandType::DrawLine, GPUBackendDrawLineCommand::SizeFor(count)));
  SetupDrawCommand(cmd);
  cmd->palette = 0;
  cmd->num_vertices = static_cast<u16>(count);
  GPUBackendDrawLineCommand::Vertex* v = cmd->Vertices();
  u32 index = 0;
  for (u32 i = 0; i < count; i++)
  {
    v[i].color = (i > 0 && shaded) ? (words[index++] & 0xFFFFFF) : rc.Color();
    const u32 word = words[index++];
    v[i].x = SignExtend11(word & 0x7FF) + GetDrawingOffsetX();
    v[i].y = SignExtend11((word >> 16) & 0x7FF) + GetDrawingOffsetY();
    if (i == 0)
      continue;
    s32 w, h;
    // Time is added per segment, and a segment that ClipDrawBox rejects costs nothing. The record
    // is still pushed whole, unlike a single line, which is dropped when rejected.
    if (ClipDrawBox(std::min(v[i - 1].x, v[i].x), std::min(v[i - 1].y, v[i].y), std::max(v[i - 1].x, v[i].x) + 1,
                    std::max(v[i - 1].y, v[i].y) + 1, &w, &h))
      AddCommandTicks(LineDrawCost(w, h));
  }
  m_backend->PushCommand(cmd);
}

void GPU_SW::DispatchPolygon(GPURenderCommand rc)
{
  auto* cmd = static_cast<GPUBackendDrawPolygonCommand*>(
    m_backend->AllocateCommand(GPUBackendCommandType::DrawPolygon, sizeof(GPUBackendDrawPolygonCommand)));
  SetupDrawCommand(cmd);
  const u32 count = rc.Quad() ? 4 : 3;
  cmd->num_vertices = static_cast<u16>(count);
  for (u32 i = 0; i < count; i++)
  {
    GPUBackendDrawPolygonCommand::Vertex& v = cmd->vertices[i];
    // Words come per vertex as colour, position, texture coordinate, with the first colour taken
    // from the command word.
    v.color = (i > 0 && rc.Shaded()) ? (FIFOPop() & 0xFFFFFF) : rc.Color();
    const u32 pos = FIFOPop();
    v.x = SignExtend11(pos & 0x7FF) + GetDrawingOffsetX();
    v.y = SignExtend11((pos >> 16) & 0x7FF) + GetDrawingOffsetY();
    // Only the low half is kept; the polygon's palette is the one SetupDrawCommand copied from the
    // current state.
    v.texcoord = rc.Textured() ? static_cast<u16>(FIFOPop()) : 0;
  }

  s32 ticks = 0;
  // A rejected polygon is neither charged nor queued. The check runs after the loop so that all
  // its words have left the FIFO.
  if (CullBackendPolygon(*this, cmd, &ticks))
  {
    AddCommandTicks(ticks);
    m_backend->PushCommand(cmd);
  }
}
