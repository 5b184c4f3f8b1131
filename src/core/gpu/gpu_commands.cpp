// GP0: the command FIFO, its decoder and the command-tick accounting.
#include "core/gpu/gpu.h"
#include "core/gpu/gpu_texture_replacements.h"
#include "core/interrupt_controller.h"
#include "core/settings.h"
#include "core/timing_event.h"

#include "common/log.h"

#include <algorithm>

// Decodes queued GP0 words into drawing, transfers and register changes, and charges their cost in
// command ticks. ExecuteCommands looks up the top byte of the front word in a 256-entry table
// while the blitter is idle. Handlers return false until their words have arrived, leaving the
// FIFO untouched so they can be called again. VRAM writes and polylines span many words, so they
// switch m_blitter_state and collect data in the shared m_blit_buffer. Accumulated ticks pause
// decoding once they pass the run-ahead limit, and the command event pays them off and resumes it.
LOG_CHANNEL(GPU);

namespace {

// Only the top four bits of each halfword are compared, so 0x50005000 and 0x55555555 both end a
// polyline.
constexpr u32 POLYLINE_TERMINATOR_MASK = 0xF000F000;
constexpr u32 POLYLINE_TERMINATOR = 0x50005000;

// Fixed polygon cost by [quad][shaded * 2 + textured].
constexpr s32 POLYGON_COSTS[2][4] = {{46, 226, 334, 496}, {82, 262, 370, 532}};

} // namespace

const std::array<GPU::CommandHandler, 256> GPU::s_GP0_command_handlers = GPU::BuildCommandHandlerTable();

// Filling with the NOP handler first means codes with no entry below, such as 0x03 or 0xE0, are
// consumed as one word, and the decoder never calls a null handler.
std::array<GPU::CommandHandler, 256> GPU::BuildCommandHandlerTable()
{
  std::array<CommandHandler, 256> table;
  table.fill(&GPU::HandleNOPCommand);
  table[0x01] = &GPU::HandleClearCacheCommand;
  table[0x02] = &GPU::HandleFillVRAMCommand;
  table[0x1F] = &GPU::HandleInterruptRequestCommand;
  for (u32 i = 0x20; i <= 0x3F; i++)
    table[i] = &GPU::HandleRenderPolygonCommand;
  // Bit 3 of the command byte separates the two line forms: 0x40 is a single line, 0x48 a
  // polyline.
  for (u32 i = 0x40; i <= 0x5F; i++)
    table[i] = (i & 0x08) ? &GPU::HandleRenderPolyLineCommand : &GPU::HandleRenderLineCommand;
  for (u32 i = 0x60; i <= 0x7F; i++)
    table[i] = &GPU::HandleRenderRectangleCommand;
  for (u32 i = 0x80; i <= 0x9F; i++)
    table[i] = &GPU::HandleCopyRectangleVRAMToVRAMCommand;
  for (u32 i = 0xA0; i <= 0xBF; i++)
    table[i] = &GPU::HandleCopyRectangleCPUToVRAMCommand;
  for (u32 i = 0xC0; i <= 0xDF; i++)
    table[i] = &GPU::HandleCopyRectangleVRAMToCPUCommand;
  table[0xE1] = &GPU::HandleSetDrawModeCommand;
  table[0xE2] = &GPU::HandleSetTextureWindowCommand;
  table[0xE3] = &GPU::HandleSetDrawingAreaTopLeftCommand;
  table[0xE4] = &GPU::HandleSetDrawingAreaBottomRightCommand;
  table[0xE5] = &GPU::HandleSetDrawingOffsetCommand;
  table[0xE6] = &GPU::HandleSetMaskBitCommand;
  for (u32 i = 0xF0; i <= 0xFE; i++)
    table[i] = &GPU::HandleUnknownGP0Command;
  return table;
}

// --- FIFO ------------------------------------------------------------------------------------------

bool GPU::MakeFIFORoom(u32 word)
{
  // A guest that ignores the ready bits must not overwrite commands not yet decoded.
  ExecuteCommands(true);
  // The forced run can still leave the FIFO full, for instance while a VRAM read is in progress,
  // because decoding stops in that state.
  if (m_fifo_count < FIFO_CAPACITY)
    return true;
  WARNING_LOG("GP0 FIFO full, dropping word {:08X}", word);
  return false;
}

// Handlers call this before popping anything. On false the command word stays at the front, so the
// same handler runs again from the start when more words are there. The count includes the command
// word itself.
bool GPU::NeedWords(u32 count)
{
  if (m_fifo_count >= count)
    return true;
  m_command_words_needed = count;
  return false;
}

// For commands that are finished. Handlers that start a multi-word transfer or a polyline must not
// call it on that path, as it would put the blitter back to Idle and the data words would be
// decoded as commands.
void GPU::EndCommand()
{
  m_command_words_needed = 0;
  m_blitter_state = GPUBlitterState::Idle;
}

void GPU::ExecuteCommands(bool ignore_run_ahead)
{
  // The limit is tested before the first command and after each completed step, never inside one,
  // so a single costly command may overshoot it.
  const auto over_limit = [this, ignore_run_ahead]() {
    return !ignore_run_ahead && m_pending_command_ticks > static_cast<s32>(m_max_run_ahead);
  };
  if (over_limit())
    return;

  while (m_fifo_count > 0)
  {
    switch (m_blitter_state)
    {
      case GPUBlitterState::Idle:
      {
        // FIFO entries are wider than 32 bits, so the mask is needed to keep just the command byte
        // of the low word.
        const u32 command = static_cast<u32>(FIFOPeek() >> 24) & 0xFF;
        if (!(this->*s_GP0_command_handlers[command])())
          return;
        break;
      }

      case GPUBlitterState::ReadingVRAM:
        // Words behind a VRAM read stay queued until the state changes; decoding them now would
        // run later commands in the middle of the transfer.
        return;

      case GPUBlitterState::WritingVRAM:
      {
        // Taking no more than the remaining count leaves a command that follows the pixel data in
        // the FIFO. With 10 words queued and 4 remaining, 4 are stored and the other 6 are decoded
        // after FinishVRAMWrite returns to Idle.
        const u32 count = std::min(m_fifo_count, m_blit_remaining_words);
        for (u32 i = 0; i < count; i++)
          m_blit_buffer.push_back(FIFOPop());
        m_blit_remaining_words -= count;
        if (m_blit_remaining_words == 0)
          FinishVRAMWrite();
        break;
      }

      case GPUBlitterState::DrawingPolyLine:
      default:
        if (!PolylineStep())
          return;
        break;
    }

    if (over_limit())
      return;
  }
}

// Pending ticks count at two per event tick, so the delay is halved and rounded up. 5 pending
// ticks schedule 3; when those elapse CommandTick subtracts 6, and the resulting -1 is clamped to
// 0 here.
void GPU::ScheduleOrStopCommandEvent()
{
  if (m_pending_command_ticks < 1)
  {
    m_pending_command_ticks = 0;
    CommandEvent().Deactivate();
  }
  else
  {
    CommandEvent().Schedule(static_cast<u32>((m_pending_command_ticks + 1) / 2));
  }
}

void GPU::UpdateCommandTickEvent()
{
  // The flag marks that commands are being run. Saving the old value lets a nested call, or the
  // one from CommandTick, leave rescheduling to the outermost caller, which does it once with the
  // final tick count.
  const bool was_running = m_command_event_running;
  m_command_event_running = true;
  ExecuteCommands();
  UpdateDMARequest();
  UpdateReadyBit();
  m_command_event_running = was_running;
  if (!was_running)
    ScheduleOrStopCommandEvent();
}

void GPU::CommandTickEventCallback(void*, u32 ticks, u32)
{
  if (g_gpu)
    g_gpu->CommandTick(ticks);
}

void GPU::CommandTick(u32 ticks)
{
  // The cap keeps the doubled value at or below 0x7FFFFFFE, so it fits in an s32.
  m_pending_command_ticks -= static_cast<s32>(std::min<u32>(ticks, 0x3FFFFFFF) * 2);
  m_command_event_running = true;
  UpdateCommandTickEvent();
  ScheduleOrStopCommandEvent();
  m_command_event_running = false;
}

// --- Handlers --------------------------------------------------------------------------------------

bool GPU::HandleNOPCommand()
{
  FIFOPop();
  EndCommand();
  return true;
}

bool GPU::HandleClearCacheCommand()
{
  FIFOPop();
  // No palette value equals -1, since palettes are 16-bit unsigned, so the next paletted draw must
  // reload the CLUT.
  m_clut_reg = -1;
  m_clut_is_8bit = false;
  texture_page_changed = true;
  AddCommandTicks(1);
  EndCommand();
  return true;
}

bool GPU::HandleFillVRAMCommand()
{
  if (!NeedWords(3))
    return false;

  SynchronizeCRTCIfInterlaced();
  const u32 color = FIFOPop() & 0xFFFFFF;
  const u32 position = FIFOPop();
  const u32 size = FIFOPop();
  const u32 line_mask = g_gpu_layout.LineMask();
  // Fills work in 16-pixel columns: x is rounded down and width up. A width of 1 becomes 16, and
  // 0x3F1 becomes 1024, which is why the mask is 0x7F0 and not 0x3F0. Unlike the copies, a zero
  // size stays zero and fills nothing.
  const u32 x = position & 0x3F0;
  const u32 y = (position >> 16) & line_mask;
  const u32 width = ((size & 0x3FF) + 15) & 0x7F0;
  const u32 height = (size >> 16) & line_mask;

  FlushRender();
  if (width > 0 && height > 0)
    FillVRAM(x, y, width, height, color);
  m_counters.writes++;
  // A 16 by 2 fill costs 2 * (2 + 9) + 46 = 68 ticks; an empty one still costs 46.
  AddCommandTicks(static_cast<s32>(height * ((width >> 3) + 9) + 46));
  EndCommand();
  return true;
}

bool GPU::HandleInterruptRequestCommand()
{
  FIFOPop();
  // The line is raised only when the status bit goes from clear to set; repeated requests before
  // it is cleared change nothing.
  if (!((m_GPUSTAT >> GPUSTATBits::INTERRUPT_REQUEST) & 1))
  {
    m_GPUSTAT |= BIT(GPUSTATBits::INTERRUPT_REQUEST);
    InterruptController::SetLineState(InterruptController::IRQ::GPU, true);
  }
  AddCommandTicks(1);
  EndCommand();
  return true;
}

void GPU::SetPalette(u16 value)
{
  const u16 palette = static_cast<u16>(value & g_gpu_layout.PaletteMask());
  if (palette == m_palette)
    return;
  m_palette = palette;
  texture_page_changed = true;
}

void GPU::UpdateCLUTIfNeeded(u16 draw_mode, u16 palette)
{
  // Bit 8 set means a depth field of 2 or 3, which uses no palette.
  if (draw_mode & 0x100)
    return;
  const bool is_8bit = ((draw_mode >> 7) & 3) == 1;
  // A CLUT loaded for 8-bit use also serves 4-bit draws with the same palette, but not the
  // reverse: a 16-entry load must be repeated with 256 entries.
  if (static_cast<s32>(palette) == m_clut_reg && (!is_8bit || m_clut_is_8bit))
    return;
  AddCommandTicks(is_8bit ? 256 : 16);
  UpdateCLUT(palette, is_8bit);
  m_clut_reg = palette;
  m_clut_is_8bit = is_8bit;
}

bool GPU::HandleRenderPolygonCommand()
{
  const GPURenderCommand rc{static_cast<u32>(FIFOPeek())};
  const u32 vertices = rc.Quad() ? 4 : 3;
  // With shading, the first colour shares the command word, so the count is a plain multiple of
  // the vertices. A flat textured triangle needs 1 + 2 * 3 = 7 words, a shaded textured quad 3 * 4
  // = 12.
  const u32 words = (rc.Shaded() ? 0 : 1) + (rc.Textured() + rc.Shaded() + 1) * vertices;
  if (!NeedWords(words))
    return false;

  SynchronizeCRTCIfInterlaced();
  AddCommandTicks(POLYGON_COSTS[rc.Quad()][rc.Shaded() * 2 + rc.Textured()]);
  if (rc.Textured())
  {
    // The texture page sits in the upper half of the second vertex's texcoord word: index 4 when
    // flat, 5 when a colour word precedes that vertex. The palette is in the first vertex's, at
    // index 2 either way. The draw mode must be merged first, because UpdateCLUTIfNeeded takes the
    // colour depth from it.
    const u16 attribute = static_cast<u16>(FIFOPeek(rc.Shaded() ? 5 : 4) >> 16);
    SetDrawMode(g_gpu_layout.MergePolygonTexturePage(m_draw_mode, attribute));
    SetPalette(static_cast<u16>(FIFOPeek(2) >> 16));
    UpdateCLUTIfNeeded(m_draw_mode, m_palette);
  }

  m_counters.vertices += vertices;
  m_counters.primitives++;
  m_render_command = rc;
  // Only the command word is removed here; its colour and flags live on in m_render_command, and
  // the operands are still queued when DispatchRenderCommand runs.
  FIFOPop();
  DispatchRenderCommand();
  EndCommand();
  return true;
}

bool GPU::HandleRenderLineCommand()
{
  const GPURenderCommand rc{static_cast<u32>(FIFOPeek())};
  if (!NeedWords(rc.Shaded() ? 4 : 3))
    return false;

  SynchronizeCRTCIfInterlaced();
  m_counters.vertices += 2;
  m_counters.primitives++;
  m_render_command = rc;
  FIFOPop();
  DispatchRenderCommand();
  EndCommand();
  return true;
}

// Splits each 64-bit entry into its low word and the address in its high half, keeping both
// vectors the same length and in step.
void GPU::MoveFIFOToPolylineBuffers(u32 count)
{
  for (u32 i = 0; i < count; i++)
  {
    const u64 entry = FIFOPeek();
    FIFOPop();
    m_blit_buffer.push_back(static_cast<u32>(entry));
    m_polyline_addresses.push_back(static_cast<u32>(entry >> 32));
  }
}

bool GPU::HandleRenderPolyLineCommand()
{
  const GPURenderCommand rc{static_cast<u32>(FIFOPeek())};
  // The first two vertices are taken without a terminator test: position, colour, position when
  // shaded, or two positions when flat. The extra word requested is the command itself.
  const u32 first_words = rc.Shaded() ? 3 : 2;
  if (!NeedWords(first_words + 1))
    return false;

  SynchronizeCRTCIfInterlaced();
  AddCommandTicks(16);
  m_render_command = rc;
  FIFOPop();
  m_blit_buffer.clear();
  m_polyline_addresses.clear();
  MoveFIFOToPolylineBuffers(first_words);
  m_blitter_state = GPUBlitterState::DrawingPolyLine;
  return true;
}

// Looks for the terminator in the queued words and draws the whole polyline once it is found.
// Otherwise it stores everything queued and returns false, so the line can arrive in pieces of any
// size.
bool GPU::PolylineStep()
{
  const bool shaded = m_render_command.Shaded();
  const u32 step = shaded ? 2 : 1;
  // In a shaded line the terminator stands where a colour would. The buffer starts with 3 words,
  // so an odd size means a colour comes next and an even one a position, which is skipped. Testing
  // positions too could end the line early on a coordinate that matches the pattern.
  const u32 first = (shaded && (m_blit_buffer.size() % 2) == 0) ? 1 : 0;

  u32 terminator = m_fifo_count;
  for (u32 pos = first; pos < m_fifo_count; pos += step)
  {
    if ((static_cast<u32>(FIFOPeek(pos)) & POLYLINE_TERMINATOR_MASK) == POLYLINE_TERMINATOR)
    {
      terminator = pos;
      break;
    }
  }

  if (terminator == m_fifo_count)
  {
    MoveFIFOToPolylineBuffers(m_fifo_count);
    return false;
  }

  MoveFIFOToPolylineBuffers(terminator);
  FIFOPop();
  m_counters.primitives++;
  DispatchRenderCommand();
  m_blit_buffer.clear();
  m_polyline_addresses.clear();
  EndCommand();
  return true;
}

bool GPU::HandleRenderRectangleCommand()
{
  const GPURenderCommand rc{static_cast<u32>(FIFOPeek())};
  // Size code 0 carries its dimensions in an extra word, so a textured rectangle of that kind
  // needs 4 words.
  const u32 words = 2 + rc.Textured() + (rc.RectangleSize() == 0 ? 1 : 0);
  if (!NeedWords(words))
    return false;

  SynchronizeCRTCIfInterlaced();
  AddCommandTicks(16);
  if (rc.Textured())
  {
    SetPalette(static_cast<u16>(FIFOPeek(2) >> 16));
    UpdateCLUTIfNeeded(m_draw_mode, m_palette);
  }
  m_counters.vertices++;
  m_counters.primitives++;
  m_render_command = rc;
  FIFOPop();
  DispatchRenderCommand();
  EndCommand();
  return true;
}

bool GPU::HandleCopyRectangleVRAMToVRAMCommand()
{
  if (!NeedWords(4))
    return false;

  FIFOPop();
  const u32 src = FIFOPop();
  const u32 dst = FIFOPop();
  const u32 size = FIFOPop();
  const u32 line_mask = g_gpu_layout.LineMask();
  const u32 src_x = src & 0x3FF;
  const u32 src_y = (src >> 16) & line_mask;
  const u32 dst_x = dst & 0x3FF;
  const u32 dst_y = (dst >> 16) & line_mask;
  u32 width = size & 0x3FF;
  u32 height = (size >> 16) & line_mask;
  width = width ? width : VRAM_WIDTH;
  height = height ? height : g_gpu_layout.vram_height;

  // Copying an area onto itself changes nothing unless the set-mask bit (GPUSTAT bit 11) is on,
  // when the pixels written gain the mask bit. The ticks are charged in either case.
  if (src_x != dst_x || src_y != dst_y || ((m_GPUSTAT >> 11) & 1))
  {
    m_counters.copies++;
    FlushRender();
    CopyVRAM(src_x, src_y, dst_x, dst_y, width, height);
  }
  AddCommandTicks(static_cast<s32>(width * height * 2));
  EndCommand();
  return true;
}

bool GPU::HandleCopyRectangleCPUToVRAMCommand()
{
  if (!NeedWords(3))
    return false;

  FIFOPop();
  const u32 position = FIFOPop();
  const u32 size = FIFOPop();
  const u32 line_mask = g_gpu_layout.LineMask();
  const u32 x = position & 0x3FF;
  const u32 y = (position >> 16) & line_mask;
  if (size == 0xFFFFFFFFu)
  {
    Log::WriteFormattedWithFunction("GPU", "HandleCopyRectangleCPUToVRAMCommand", LOGLEVEL::Error,
                                    "Ignoring likely-invalid VRAM write to ({},{})", x, y);
    EndCommand();
    return true;
  }

  u32 width = size & 0x3FF;
  u32 height = (size >> 16) & line_mask;
  width = width ? width : VRAM_WIDTH;
  height = height ? height : g_gpu_layout.vram_height;
  // Rounded up because two pixels share a word: 3 by 3 pixels take 5 words. Zero sizes were
  // replaced by the maximum above, so at least one word is always expected.
  m_blit_remaining_words = (width * height + 1) / 2;
  m_blit_buffer.clear();
  m_blit_buffer.reserve(m_blit_remaining_words);
  m_vram_transfer = {static_cast<u16>(x), static_cast<u16>(y), static_cast<u16>(width), static_cast<u16>(height), 0,
                     0};
  m_command_words_needed = 0;
  m_blitter_state = GPUBlitterState::WritingVRAM;
  return true;
}

// Runs when the last word arrives, and also copes with words still outstanding, in which case just
// the pixels received are written. It ends by resetting the transfer state for the next command.
void GPU::FinishVRAMWrite()
{
  SynchronizeCRTCIfInterlaced();
  FlushRender();

  const u32 x = m_vram_transfer.x;
  const u32 y = m_vram_transfer.y;
  const u32 width = m_vram_transfer.width;
  const u32 height = m_vram_transfer.height;
  const bool set_mask = (m_GPUSTAT >> 11) & 1;
  const bool check_mask = (m_GPUSTAT >> 12) & 1;

  // Two pixels per word; an odd pixel count leaves a spare half in the last word.
  std::vector<u16> pixels(m_blit_buffer.size() * 2);
  for (size_t i = 0; i < m_blit_buffer.size(); i++)
  {
    pixels[i * 2] = static_cast<u16>(m_blit_buffer[i]);
    pixels[i * 2 + 1] = static_cast<u16>(m_blit_buffer[i] >> 16);
  }

  if (width > 0 && height > 0)
  {
    if (m_blit_remaining_words > 0)
    {
      const u32 total = (width * height + 1) / 2;
      // For a 10 by 4 transfer with 8 of 20 words outstanding, 24 pixels arrived: two full rows
      // are written, then 4 pixels of the third. That partial row's y is wrapped, as the rows
      // before it may have reached the bottom of VRAM.
      const u32 received = std::min<u32>(static_cast<u32>(pixels.size()), (total - m_blit_remaining_words) * 2);
      const u32 rows = received / width;
      const u32 last_row = received % width;
      WARNING_LOG("Partial VRAM write - transfer finished with {} of {} words remaining ({} full rows, {} last row)",
                  m_blit_remaining_words, total, rows, last_row);
      if (rows > 0)
        UpdateVRAM(x, y, width, rows, pixels.data(), set_mask, check_mask);
      if (last_row > 0)
        UpdateVRAM(x, (y + rows) % g_gpu_layout.vram_height, last_row, 1, pixels.data() + rows * width, set_mask,
                   check_mask);
    }
    else
    {
      if (g_settings.debugging_dump_cpu_to_vram_copies)
        WriteTransferDump("cpu_to_vram_copy", &m_cpu_to_vram_dump_id, width, height, pixels.data());
      if (TextureReplacements::ShouldDumpVRAMWrite(width, height))
        TextureReplacements::DumpVRAMWrite(width, height, pixels.data());
      UpdateVRAM(x, y, width, height, pixels.data(), set_mask, check_mask);
    }
  }

  m_counters.writes++;
  m_blit_buffer.clear();
  m_polyline_addresses.clear();
  m_blit_remaining_words = 0;
  m_blitter_state = GPUBlitterState::Idle;
  m_vram_transfer = {};
}

bool GPU::HandleCopyRectangleVRAMToCPUCommand()
{
  if (!NeedWords(3))
    return false;

  FIFOPop();
  const u32 position = FIFOPop();
  const u32 size = FIFOPop();
  const u32 line_mask = g_gpu_layout.LineMask();
  const u32 x = position & 0x3FF;
  const u32 y = (position >> 16) & line_mask;
  // Subtracting one before masking turns 0 into the full 1024 and keeps 1024 itself, while 1025
  // wraps to 1. The height follows the same rule with the line mask.
  const u32 width = (((size & 0xFFFF) - 1) & 0x3FF) + 1;
  const u32 height = ((((size >> 16) & 0xFFFF) - 1) & line_mask) + 1;
  m_vram_transfer = {static_cast<u16>(x), static_cast<u16>(y), static_cast<u16>(width), static_cast<u16>(height), 0,
                     0};
  FlushRender();
  ReadVRAM(x, y, width, height);
  if (g_settings.debugging_dump_vram_to_cpu_copies)
  {
    // The dump wraps like the guest's own read and never reads outside VRAM.
    const std::vector<u16> pixels = GetVRAMRectangle(x, y, width, height);
    WriteTransferDump("vram_to_cpu_copy", &m_vram_to_cpu_dump_id, width, height, pixels.data());
  }
  m_counters.reads++;
  m_command_words_needed = 0;
  // EndCommand is not called, so decoding halts at the next pass of ExecuteCommands with the
  // transfer rectangle left in m_vram_transfer.
  m_blitter_state = GPUBlitterState::ReadingVRAM;
  return true;
}

bool GPU::HandleSetDrawModeCommand()
{
  SetDrawMode(static_cast<u16>(FIFOPop()));
  AddCommandTicks(1);
  EndCommand();
  return true;
}

bool GPU::HandleSetTextureWindowCommand()
{
  const u32 value = FIFOPop() & 0xFFFFF;
  if (value != m_texture_window_value)
  {
    // Flushing comes before the fields change, so that primitives already batched are drawn with
    // the old window.
    FlushRender();
    const u32 mask_x = value & 0x1F;
    const u32 mask_y = (value >> 5) & 0x1F;
    const u32 offset_x = (value >> 10) & 0x1F;
    const u32 offset_y = (value >> 15) & 0x1F;
    // Masks and offsets are in units of 8 texels. Mask 1 with offset 1 gives and_x 0xF7 and or_x
    // 8, forcing bit 3 of the coordinate on. Offset bits outside the mask are dropped.
    m_texture_window.and_x = static_cast<u8>(~(mask_x * 8));
    m_texture_window.and_y = static_cast<u8>(~(mask_y * 8));
    m_texture_window.or_x = static_cast<u8>((offset_x & mask_x) * 8);
    m_texture_window.or_y = static_cast<u8>((offset_y & mask_y) * 8);
    m_texture_window_value = value;
    texture_window_changed = true;
  }
  AddCommandTicks(1);
  EndCommand();
  return true;
}

bool GPU::HandleSetDrawingAreaTopLeftCommand()
{
  return SetDrawingAreaCorner(m_drawing_area.left, m_drawing_area.top);
}

bool GPU::HandleSetDrawingAreaBottomRightCommand()
{
  return SetDrawingAreaCorner(m_drawing_area.right, m_drawing_area.bottom);
}

// The references point into m_drawing_area, so the flush must precede the assignments and the
// clamped area must be recomputed after them.
bool GPU::SetDrawingAreaCorner(u32& x_field, u32& y_field)
{
  const u32 word = FIFOPop();
  const u32 x = word & 0x3FF;
  const u32 y = (word >> g_gpu_layout.AreaYShift()) & g_gpu_layout.LineMask();
  if (x != x_field || y != y_field)
  {
    FlushRender();
    x_field = x;
    y_field = y;
    drawing_area_changed = true;
    RecomputeClampedDrawingArea();
  }
  AddCommandTicks(1);
  EndCommand();
  return true;
}

bool GPU::HandleSetDrawingOffsetCommand()
{
  const u32 word = FIFOPop();
  // Shifting up and back sign-extends the 11-bit field: 0x7FF becomes -1 and 0x400 becomes -1024.
  const s32 x = static_cast<s32>(word << 21) >> 21;
  const s32 y = static_cast<s32>((word >> g_gpu_layout.OffsetYShift()) << 21) >> 21;
  if (x != m_drawing_offset_x || y != m_drawing_offset_y)
  {
    FlushRender();
    m_drawing_offset_x = x;
    m_drawing_offset_y = y;
  }
  AddCommandTicks(1);
  EndCommand();
  return true;
}

bool GPU::HandleSetMaskBitCommand()
{
  // The two low bits land on GPUSTAT bits 11 and 12, set-mask and check-mask, which the copy and
  // VRAM write code reads from there.
  const u32 mask = (FIFOPop() & 3) << 11;
  if (g_gpu_layout.IsType1())
    m_type1_raw_draw_mode = static_cast<u16>((m_type1_raw_draw_mode & ~0x1800) | mask);
  if ((m_GPUSTAT & 0x1800) != mask)
  {
    FlushRender();
    m_GPUSTAT = (m_GPUSTAT & ~0x1800u) | mask;
  }
  AddCommandTicks(1);
  EndCommand();
  return true;
}

bool GPU::HandleUnknownGP0Command()
{
  const u32 command = static_cast<u32>(FIFOPeek() >> 24) & 0xFF;
  Log::WriteFormattedWithFunction("GPU", "HandleUnknownGP0Command", LOGLEVEL::Error,
                                  "Unimplemented GP0 command 0x{:02X}", command);
  std::string words;
  for (u32 i = 0; i < m_fifo_count; i++)
    words += fmt::format("{}{:08X}", i ? " " : "", static_cast<u32>(FIFOPeek(i)));
  Log::WriteFormattedWithFunction("GPU", "HandleUnknownGP0Command", LOGLEVEL::Error, "FIFO: {}", words);
  // One word is dropped, so decoding resumes at the following word, whatever it holds.
  FIFOPop();
  EndCommand();
  return true;
}
