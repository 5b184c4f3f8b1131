/*
 * Emulates the register, timing and display-area side of the console GPU, with VRAM as one global
 * pixel array. Bus and DMA calls enter through static functions that act on g_gpu and cope with it
 * being null. GP0 words are queued for the command event, while GP1 writes act at once. The CRTC
 * event advances the beam, feeds the root counters, raises vblank and reschedules itself. Code
 * that changes timing state first runs that event early, so that elapsed time is counted under the
 * old values.
 */
#include "core/gpu/gpu.h"
#include "core/board_hooks.h"
#include "core/host.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/machine_clock.h"
#include "core/settings.h"
#include "core/system_hooks.h"
#include "core/timers.h"
#include "core/timing_event.h"

#include "util/gpu_device.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"
#include "common/threading.h"

#include <algorithm>
#include <atomic>
#include <cstring>

LOG_CHANNEL(GPU);

alignas(4096) u16 g_vram[VRAM_SIZE_PIXELS];
std::array<u16, 256> g_gpu_clut;
GPUHardwareLayout g_gpu_layout;
std::unique_ptr<GPU> g_gpu;

namespace {

constexpr u32 GPUSTAT_RESET_VALUE = 0x14802000;
constexpr u32 MAX_TRANSFER_WORDS = (VRAM_SIZE_PIXELS + 1) / 2;
// A polyline's words can outgrow a VRAM transfer; a saved buffer beyond this is damaged.
constexpr u32 MAX_SAVED_WORD_BUFFER = 0x100000;

struct VideoConstants
{
  u16 horizontal_total;
  u16 vertical_total;
  u16 active_start; // hblank end
  u16 active_end;   // hblank start
  u16 visible_top;
  u16 visible_bottom;
};
constexpr VideoConstants NTSC_CONSTANTS = {3413, 263, 488, 3288, 16, 256};
constexpr VideoConstants PAL_CONSTANTS = {3406, 314, 487, 3282, 20, 308};

// Both tables are indexed by GetResolutionIndex. Entries 4 to 7 are the modes with HRES2 set: they
// share the divider 7, but the arcade table still gives them different widths.
constexpr std::array<u16, 8> DOT_CLOCK_DIVIDERS = {10, 8, 5, 4, 7, 7, 7, 7};
constexpr std::array<u16, 8> ARCADE_NOMINAL_WIDTHS = {256, 320, 512, 640, 368, 384, 512, 640};

ALWAYS_INLINE bool GetBit(u32 value, u32 bit)
{
  return (value >> bit) & 1;
}

ALWAYS_INLINE void SetBit(u32& value, u32 bit, bool state)
{
  value = (value & ~BIT(bit)) | (static_cast<u32>(state) << bit);
}

// HRES2 adds 4 to the two-bit width field at bits 17 and 18, which gives an index from 0 to 7.
u32 GetResolutionIndex(u32 gpustat)
{
  return (GetBit(gpustat, GPUSTATBits::HRES2) ? 4 : 0) + ((gpustat >> 17) & 3);
}

// Both bits 19 and 22 must be set; interlace alone, with 240 lines, does not count.
bool Is480LineInterlaced(u32 gpustat)
{
  return (gpustat & 0x480000) == 0x480000;
}

// Rounds up, and multiplies in 64 bits so that the product cannot overflow. For example 10 * 3 / 4
// = 7.5 becomes (30 + 3) / 4 = 8.
u32 CeilScale(u32 value, u32 numerator, u32 denominator)
{
  return static_cast<u32>((static_cast<u64>(value) * numerator + denominator - 1) / denominator);
}

// Drops the low three bits of each 8-bit channel and leaves bit 15, the mask bit, clear. For
// example 0xFF8040 gives red 8, green 16 and blue 31, packed as 0x7E08.
u16 ColorToPixel(u32 color)
{
  const u32 r = (color & 0xFF) >> 3;
  const u32 g = ((color >> 8) & 0xFF) >> 3;
  const u32 b = ((color >> 16) & 0xFF) >> 3;
  return static_cast<u16>(r | (g << 5) | (b << 10));
}

// Counter distance to the next interrupt it can raise: the target when below it, else overflow.
u32 TimerDistanceToIRQ(u32 timer)
{
  // The result is at least 1 on each path, so a caller can use it as a wait. With a target of 100
  // and the counter at 40 it is 60; with the counter already at 0xFFFF it is 1.
  const u32 mode = Timers::GetMode(timer);
  const u32 counter = Timers::GetCounter(timer);
  const u32 target = Timers::GetTarget(timer);
  if ((mode & BIT(4)) && counter < target)
    return target - counter;
  // Showing the target with reset at target: it wraps, then counts up to it again.
  if ((mode & BIT(4)) && (mode & BIT(3)) && counter == target && target != 0)
    return target + 1;
  return (0xFFFF > counter) ? (0xFFFF - counter) : 1;
}

bool TimerCanInterrupt(u32 timer)
{
  return (Timers::GetMode(timer) & (BIT(4) | BIT(5))) != 0;
}

bool TimerInSyncMode(u32 timer)
{
  return (Timers::GetMode(timer) & BIT(0)) != 0;
}

} // namespace

// Both events exist from program start, inactive, with period and interval 1.
TimingEvent& GPU::CRTCEvent()
{
  static TimingEvent event("GPU CRTC Tick", 1, 1, &GPU::CRTCTickEventCallback, nullptr);
  return event;
}

TimingEvent& GPU::CommandEvent()
{
  static TimingEvent event("GPU Command Tick", 1, 1, &GPU::CommandTickEventCallback, nullptr);
  return event;
}

// --- Layout ----------------------------------------------------------------------------------------

u16 GPUHardwareLayout::DecodeDrawMode(u16 value, bool texture_disable_allowed) const
{
  // Brings each board's bit order to one internal layout, so later code can test the same bits. On
  // Type1, bit 5 moves to 4, bits 7-10 to 5-8, bit 13 to 14 and bit 6 to 15: 0x00A0 becomes
  // 0x0030. On Type2, bit 11 moves to 15 only when VRAM is taller than 512 lines.
  switch (type)
  {
    case GPUHardwareType::Type1:
      return static_cast<u16>((value & 0xF) | (((value >> 5) & 1) << 4) | (((value >> 7) & 0xF) << 5) |
                              (((value >> 13) & 1) << 14) | (((value >> 6) & 1) << 15));
    case GPUHardwareType::Type2:
      return static_cast<u16>((value & 0x37FF) | ((vram_height > 512) ? (((value >> 11) & 1) << 15) : 0));
    case GPUHardwareType::Standard:
    default:
      // Bits 12 and 13 flip textured rectangles; the console honours both.
      return static_cast<u16>(value & (0x37FF | (texture_disable_allowed ? 0x800 : 0)));
  }
}

u16 GPUHardwareLayout::MergePolygonTexturePage(u16 draw_mode, u16 attribute) const
{
  // A polygon's attribute replaces only part of the draw mode. On the standard GPU bits 0-8 and 11
  // come from the attribute, while bits 9, 10 and 12-15 keep what the draw mode set. Type2 keeps
  // only bit 10, and Type1 keeps nothing.
  switch (type)
  {
    case GPUHardwareType::Type1:
      return attribute;
    case GPUHardwareType::Type2:
      return static_cast<u16>((draw_mode & 0x0400) | (attribute & 0x3BFF));
    case GPUHardwareType::Standard:
    default:
      return static_cast<u16>((draw_mode & 0xF600) | (attribute & 0x09FF));
  }
}

u32 GPUHardwareLayout::DecodeDisplayStart(u32 value) const
{
  // The result holds X in the low ten bits and Y from bit 10, whatever the board's own packing. A
  // Type1 value of 0xF0000 has Y = 240 at bit 12 and becomes 0x3C000. The standard GPU already
  // uses this packing, but its lowest X bit is dropped.
  switch (type)
  {
    case GPUHardwareType::Type1:
      return (value & 0x3FF) | (((value >> 12) & 0x3FF) << 10);
    case GPUHardwareType::Type2:
      return (value & 0x3FF) | (((value >> 10) & LineMask()) << 10);
    case GPUHardwareType::Standard:
    default:
      return value & 0x7FFFE;
  }
}

// --- Static entry points ---------------------------------------------------------------------------

u32 GPU::ReadRegister(u32 offset)
{
  if (!g_gpu)
    return 0xFFFFFFFFu;

  switch (offset)
  {
    case 0x00:
      return g_gpu->ReadGPUREAD();
    case 0x04:
      return g_gpu->ReadGPUSTAT();
    default:
      ERROR_LOG("Unhandled register read: {:02X}", offset);
      return 0xFFFFFFFFu;
  }
}

void GPU::WriteRegister(u32 offset, u32 value)
{
  if (!g_gpu)
    return;

  switch (offset)
  {
    case 0x00:
      // The address half of CPU_WRITE_ADDRESS tags the word as written by the CPU, where DMAWrite
      // passes the word's RAM address.
      g_gpu->PushGP0(value, static_cast<u32>(CPU_WRITE_ADDRESS >> 32));
      g_gpu->UpdateCommandTickEvent();
      return;
    case 0x04:
      g_gpu->WriteGP1(value);
      return;
    default:
      ERROR_LOG("Unhandled register write: {:02X} <- {:08X}", offset, value);
      return;
  }
}

void GPU::SynchronizeCRTC(bool force)
{
  // The running flag prevents re-entry: CRTCTick calls into the timers while the scanline position
  // is only partly updated, and a nested tick would work from that half-finished state.
  if (!g_gpu || g_gpu->m_crtc_event_running)
    return;
  if (force || g_gpu->IsCRTCScanlineEnded())
    CRTCEvent().InvokeEarly(force);
}

void GPU::RescheduleCRTC()
{
  // UpdateCRTCTickEvent derives the due time from timer modes, counters and targets, so it goes
  // stale when those change. The time is worked out from the position the last CRTCTick stored.
  // During a tick nothing is needed here, as the tick reschedules at its end.
  if (g_gpu && !g_gpu->m_crtc_event_running && CRTCEvent().IsActive())
    g_gpu->UpdateCRTCTickEvent();
}

void GPU::DMAWrite(const u32* words, u32 word_count, u32 first_address, s32 address_step)
{
  if (!g_gpu)
    return;

  u32 address = first_address;
  for (u32 i = 0; i < word_count; i++)
  {
    g_gpu->PushGP0(words[i], address);
    // The unsigned conversion makes a negative step wrap correctly: -4 becomes 0xFFFFFFFC, and
    // 0x1000 plus that is 0xFFC. The command event is updated once after the whole block, not for
    // each word.
    address += static_cast<u32>(address_step);
  }
  g_gpu->UpdateCommandTickEvent();
}

void GPU::DMARead(u32* words, u32 word_count)
{
  if (!g_gpu)
  {
    Log::WriteWithFunction("GPU", "DMARead", LOGLEVEL::Error, "Invalid DMA direction from GPU DMA read");
    std::fill_n(words, word_count, 0xFFFFFFFFu);
    return;
  }

  // During a VRAM read each word consumes two more pixels. Once the rectangle is finished, or when
  // none is active, the remaining words repeat the latch.
  for (u32 i = 0; i < word_count; i++)
    words[i] = g_gpu->ReadGPUREAD();
}

void GPU::ResetRunningGPU()
{
  if (g_gpu)
    g_gpu->Reset(true);
}

void GPU::DestroyRunningGPU()
{
  g_gpu.reset();
}

bool GPU::DoRunningState(StateWrapper& sw, bool update_display)
{
  return g_gpu && g_gpu->DoState(sw, nullptr, update_display);
}

bool GPU::HasRunningGPU()
{
  return static_cast<bool>(g_gpu);
}

void GPU::FlushRunningRender()
{
  if (g_gpu)
    g_gpu->FlushRender();
}

void GPU::RestoreRunningDeviceContext()
{
  if (g_gpu)
    g_gpu->RestoreDeviceContext();
}

bool GPU::PresentRunningDisplay()
{
  return g_gpu && g_gpu->PresentDisplay();
}

bool GPU::IsRunningHardwareRenderer()
{
  return g_gpu && g_gpu->IsHardwareRenderer();
}

GPU::DisplaySize GPU::GetRunningDisplaySize()
{
  if (!g_gpu)
    return {};
  const CRTCState& crtc = g_gpu->GetCRTCState();
  return {crtc.display_width, crtc.display_height, g_gpu->GetDisplayAspectRatio()};
}

bool GPU::RenderRunningScreenshotToFile(std::string path, DisplayScreenshotMode mode, u8 quality,
                                        bool compress_on_thread, bool show_osd_message)
{
  return g_gpu && g_gpu->RenderScreenshotToFile(std::move(path), mode, quality, compress_on_thread, show_osd_message);
}

bool GPU::UpdateRunningGPUSettings(const Settings& old_settings)
{
  // Having no GPU counts as success, since there is nothing to update; DoRunningState, by
  // contrast, reports failure in that case.
  return !g_gpu || g_gpu->UpdateSettings(old_settings);
}

void GPU::ResetRunningStatistics()
{
  if (g_gpu)
    g_gpu->m_counters = {};
  GPUDevice::ResetStatistics();
}

void GPU::UpdateRunningStatistics(u32 frame_count)
{
  if (g_gpu)
    g_gpu->UpdateStatistics(frame_count);
}

u64 GPU::GetRunningBackendThreadTimeNs()
{
  const Threading::Thread* thread = g_gpu ? g_gpu->GetBackendThread() : nullptr;
  return thread ? thread->GetCPUTimeNs() : 0;
}

// --- Life cycle ------------------------------------------------------------------------------------

GPU::GPU() : m_fifo(std::make_unique<u64[]>(FIFO_CAPACITY))
{
  // The counter is shared by every GPU made in the process, so a replacement gets a new number
  // even if it lands at the same memory address.
  static std::atomic<u64> s_created{0};
  m_creation_number = ++s_created;
}

GPU::~GPU()
{
  // The events are function statics that outlive this object, so they are stopped first.
  // Screenshot threads are joined before the display resources go away.
  CRTCEvent().Deactivate();
  CommandEvent().Deactivate();
  JoinScreenshotThreads();
  DestroyDisplayResources();
  if (g_gpu_device)
    g_gpu_device->SetGPUTimingEnabled(false);
}

bool GPU::Initialize(Error*)
{
  m_force_progressive_scan = g_settings.gpu_disable_interlacing;
  m_force_ntsc_timings = g_settings.gpu_force_ntsc_timings;
  // The event is activated and the video standard stored before UpdateCRTCConfig, which reads the
  // standard to pick the clock and then schedules the event.
  CRTCEvent().Activate();
  m_fifo_size = static_cast<u32>(std::clamp<s32>(g_settings.gpu_fifo_size, 0, FIFO_CAPACITY));
  m_max_run_ahead = static_cast<u32>(std::max<s32>(g_settings.gpu_max_run_ahead, 0));
  m_console_is_pal = SystemHooks::IsPALVideoStandard();
  UpdateCRTCConfig();

  Error pipeline_error;
  if (!CompileDisplayPipelines(true, true, g_settings.gpu_24bit_chroma_smoothing, &pipeline_error))
  {
    ERROR_LOG("Display pipelines: {}", pipeline_error.GetDescription());
    Host::ReportErrorAsync("Error", "Failed to compile base GPU pipelines.");
    return false;
  }
  if (g_gpu_device)
    g_gpu_device->SetGPUTimingEnabled(g_settings.display_show_gpu_usage);
  return true;
}

void GPU::Reset(bool clear_vram)
{
  // The whole status word has to be set before SoftReset, which keeps some of its bits instead of
  // writing all of them.
  m_GPUSTAT = GPUSTAT_RESET_VALUE;
  m_texture_disable_allowed = false;
  CRTCState& cs = m_crtc_state;
  cs.fractional_ticks = 0;
  cs.current_tick_in_scanline = 0;
  cs.current_scanline = 0;
  cs.fractional_dot_ticks = 0;
  cs.in_hblank = false;
  cs.in_vblank = false;
  cs.interlaced_field = 0;
  cs.interlaced_display_field = 0;
  m_GPUREAD_latch = 0;
  m_gpu_info_register = 0;

  if (clear_vram)
  {
    std::memset(g_vram, 0, sizeof(g_vram));
    g_gpu_clut.fill(0);
  }

  // Going idle here makes SoftReset skip FinishVRAMWrite, so a half-received upload is dropped and
  // cannot write into VRAM that was just cleared.
  m_blitter_state = GPUBlitterState::Idle;
  CRTCEvent().Deactivate();
  CommandEvent().Deactivate();

  SoftReset();
  UpdateDisplay();
}

// Throws away queued words and partly received data without drawing any of it. A caller that wants
// a partial VRAM upload to land must call FinishVRAMWrite first, as SoftReset and GP1 command 0x01
// do, because the buffer it needs is cleared here.
void GPU::ClearCommandState()
{
  m_blitter_state = GPUBlitterState::Idle;
  m_command_words_needed = 0;
  m_pending_command_ticks = 0;
  m_fifo_read = m_fifo_write = m_fifo_count = 0;
  m_vram_transfer = {};
  m_blit_buffer.clear();
  m_polyline_addresses.clear();
  m_blit_remaining_words = 0;
}

void GPU::SoftReset()
{
  FlushRender();
  if (m_blitter_state == GPUBlitterState::WritingVRAM)
    FinishVRAMWrite();

  m_type1_raw_draw_mode = 0;
  // Keeps bits 13, 24-28 and 31, turns the display off and sets the PAL bit from the console's
  // standard. The DMA direction in bits 29 and 30 becomes 0. Starting from the reset value, the
  // result is 0x14802000 on NTSC and 0x14902000 on PAL.
  m_GPUSTAT = (m_GPUSTAT & 0x9F002000u) | 0x800000u | (m_console_is_pal ? 0x100000u : 0u);
  m_drawing_area = {};
  m_drawing_offset_x = m_drawing_offset_y = 0;
  drawing_area_changed = true;
  RecomputeClampedDrawingArea();

  m_crtc_state.regs.display_address_start = 0;
  // The two 12-bit halves are 0x260 and 0xC60, that is 608 and 3168, the same limits as the NTSC
  // overscan crop in UpdateConsoleDisplayArea.
  m_crtc_state.regs.horizontal_display_range = 0x00C60260;
  m_crtc_state.regs.vertical_display_range = 0x3FC10;

  ClearCommandState();

  m_texture_window_value = 0xFFFFFFFFu;
  texture_page_changed |= (m_draw_mode != 0) || (m_palette != 0);
  m_draw_mode = 0;
  m_palette = 0;
  m_GPUSTAT &= ~0x87FFu;
  FlushRender();
  m_texture_window_value = 0;
  m_texture_window = {0xFF, 0xFF, 0, 0};
  texture_window_changed = true;
  m_clut_reg = -1;
  m_clut_is_8bit = false;

  // These run last because they derive request, timing and ready bits from the fields cleared
  // above.
  UpdateDMARequest();
  UpdateCRTCConfig();
  ScheduleOrStopCommandEvent();
  UpdateReadyBit();
}

void GPU::RestoreDeviceContext()
{
}

bool GPU::UpdateSettings(const Settings& old_settings)
{
  // Drawing already queued has to finish under the old settings before any of them change.
  FlushRender();
  m_force_progressive_scan = g_settings.gpu_disable_interlacing;
  m_fifo_size = static_cast<u32>(std::clamp<s32>(g_settings.gpu_fifo_size, 0, FIFO_CAPACITY));
  m_max_run_ahead = static_cast<u32>(std::max<s32>(g_settings.gpu_max_run_ahead, 0));

  const bool pal = SystemHooks::IsPALVideoStandard();
  if (m_force_ntsc_timings != g_settings.gpu_force_ntsc_timings || m_console_is_pal != pal)
  {
    m_force_ntsc_timings = g_settings.gpu_force_ntsc_timings;
    m_console_is_pal = pal;
    UpdateCRTCConfig();
  }
  // Runs on every settings change, since the crop mode and the border offsets are read there and
  // are not compared with their old values here.
  UpdateCRTCDisplayParameters();

  const bool scaling_changed = g_settings.display_scaling != old_settings.display_scaling;
  const bool deinterlace_changed = g_settings.display_deinterlacing_mode != old_settings.display_deinterlacing_mode;
  const bool chroma_changed = g_settings.gpu_24bit_chroma_smoothing != old_settings.gpu_24bit_chroma_smoothing;
  if (scaling_changed || deinterlace_changed || chroma_changed)
  {
    // The old fields are dropped before the pipelines for the new mode are built. A compile
    // failure here is fatal, whereas in Initialize it is reported and returned.
    if (deinterlace_changed)
      DestroyDeinterlaceTextures();
    if (!CompileDisplayPipelines(scaling_changed, deinterlace_changed, chroma_changed))
      Panic("Failed to compile display pipeline on settings change.");
  }
  if (g_gpu_device)
    g_gpu_device->SetGPUTimingEnabled(g_settings.display_show_gpu_usage);
  return true;
}

void GPU::UpdateResolutionScale()
{
}

std::tuple<u32, u32> GPU::GetEffectiveDisplayResolution(bool) const
{
  return {m_crtc_state.display_vram_width, m_crtc_state.display_vram_height};
}

std::tuple<u32, u32> GPU::GetFullDisplayResolution(bool) const
{
  return {m_crtc_state.display_width, m_crtc_state.display_height};
}

void GPU::DrawRendererStatsWindow()
{
}

void GPU::OnDisplayStartChanged()
{
}

// --- Registers -------------------------------------------------------------------------------------

bool GPU::ClipDrawBox(s32 min_x, s32 min_y, s32 max_x, s32 max_y, s32* width, s32* height) const
{
  // A box wider than 1024 or taller than 512 is rejected whole, not clipped; exactly 1024 by 512
  // still passes. The maxima are exclusive, so a box from -10 to 50 in an area from 0 to 320
  // yields a width of 50. When the result is false the outputs are left untouched.
  if (max_x - min_x > 1024 || max_y - min_y > 512)
    return false;
  const GPUClampedDrawingArea& area = m_clamped_drawing_area;
  const s32 left = std::max(min_x, area.left), right = std::min(max_x, area.right);
  const s32 top = std::max(min_y, area.top), bottom = std::min(max_y, area.bottom);
  if (right <= left || bottom <= top)
    return false;
  *width = right - left;
  *height = bottom - top;
  return true;
}

s32 GPU::TriangleDrawCost(s32 x0, s32 y0, s32 x1, s32 y1, s32 x2, s32 y2, GPURenderCommand rc) const
{
  const GPUClampedDrawingArea& area = m_clamped_drawing_area;
  // Vertices are pulled inside the drawing area, so parts far outside cost little. The inner max
  // keeps the upper bound from falling below the lower one for an empty area, which std::clamp
  // does not allow.
  const auto cx = [&](s32 x) { return static_cast<s64>(std::clamp(x, area.left, std::max(area.left, area.right - 1))); };
  const auto cy = [&](s32 y) { return static_cast<s64>(std::clamp(y, area.top, std::max(area.top, area.bottom - 1))); };
  const s64 ax = cx(x0), ay = cy(y0), bx = cx(x1), by = cy(y1), qx = cx(x2), qy = cy(y2);
  // The cross product is twice the signed area, so half its magnitude approximates the pixel
  // count. A right triangle with legs of 100 and 50 gives 5000 / 2 = 2500 ticks. Textured that
  // becomes 14000, with transparency or mask checking 21000, and 10500 when only one field is
  // drawn.
  const s64 t = (bx - ax) * (qy - ay) - (qx - ax) * (by - ay);
  s64 cost = std::abs(t / 2);
  // A textured pixel takes 5.6 ticks on the console: a 320x240 textured quad takes about 100 lines.
  if (rc.Textured())
    cost = cost * 28 / 5;
  if (rc.Transparent() || ((m_GPUSTAT >> 12) & 1))
    cost += (cost + 1) / 2;
  if (IsDrawCostInterlaced())
    cost /= 2;
  return static_cast<s32>(cost);
}

s32 GPU::RectangleDrawCost(s32 w, s32 h, GPURenderCommand rc) const
{
  // Works out the cost of one row, then multiplies by the rows drawn. For a textured rectangle 40
  // wide, texture mode 0 costs 80 a row, mode 1 costs 80 + 40 = 120, and the others 40 + 160 =
  // 200. Transparency or mask checking adds half the width, so mode 1 becomes 140. Below 32 pixels
  // the three modes cost the same.
  s32 per_line = w;
  if (rc.Textured())
  {
    switch ((m_draw_mode >> 7) & 3)
    {
      case 0:
        per_line = 2 * w;
        break;
      case 1:
        per_line = (w < 32) ? 2 * w : (((2 * w) & ~7) + w);
        break;
      default:
        per_line = (w < 32) ? 2 * w : (w + 4 * (w & ~1));
        break;
    }
  }
  if (rc.Transparent() || ((m_GPUSTAT >> 12) & 1))
    per_line += (w + 1) / 2;
  return per_line * LineDrawCost(0, h);
}

s32 GPU::LineDrawCost(s32 w, s32 h) const
{
  // A line costs its longer side. While only one field is drawn half the rows count, but at least
  // one, so a flat line is never free. RectangleDrawCost passes a width of 0 to get just this row
  // count.
  const s32 lines = IsDrawCostInterlaced() ? ((h >= 2) ? h / 2 : 1) : h;
  return std::max(w, lines);
}

bool GPU::IsInterlacedRenderingEnabled() const
{
  // Needs 480 lines and interlace on, and bit 10 of the draw mode clear. With bit 10 set, both
  // fields may be drawn, and forced progressive scan has the same effect.
  return (m_GPUSTAT & 0x480400u) == 0x480000u && !m_force_progressive_scan;
}

u32 GPU::ReadGPUSTAT()
{
  // The field and line bits come from CRTCTick, so a line that has already ended is processed
  // before the status is returned.
  if (IsCRTCScanlineEnded() && !m_crtc_event_running)
    CRTCEvent().InvokeEarly(false);

  // Pending drawing is brought up to date only after at least half of its time has passed, so a
  // loop polling the status does not run the event on each read. With 1000 ticks pending, a read
  // after 499 ticks leaves it alone and one after 500 runs it.
  TimingEvent& command_event = CommandEvent();
  if (m_pending_command_ticks > 0 && command_event.IsActive() && !m_command_event_running &&
      static_cast<s64>(command_event.GetTicksSinceLastExecution()) * 2 >= m_pending_command_ticks)
  {
    command_event.InvokeEarly(false);
  }

  // This board reports its field through different bits, so they are put into a copy; the stored
  // status keeps the values that CRTCTick maintains.
  if (g_gpu_layout.IsType2() && GetBit(m_GPUSTAT, GPUSTATBits::VERTICAL_INTERLACE))
  {
    const bool interlaced_480 = Is480LineInterlaced(m_GPUSTAT);
    const u8 field = interlaced_480 ? m_crtc_state.interlaced_display_field : m_crtc_state.interlaced_field;
    u32 value = m_GPUSTAT;
    SetBit(value, GPUSTATBits::INTERLACE_FIELD, field & 1);
    if (!interlaced_480)
      SetBit(value, GPUSTATBits::DISPLAY_LINE_ODD, field & 1);
    return value;
  }

  // The low 13 bits return the draw mode as the game wrote it, because the stored status holds the
  // rearranged layout from DecodeDrawMode.
  if (g_gpu_layout.IsType1())
    return (m_GPUSTAT & ~0x1FFFu) | m_type1_raw_draw_mode;

  return m_GPUSTAT;
}

u32 GPU::ReadGPUREAD()
{
  if (m_blitter_state != GPUBlitterState::ReadingVRAM)
    return m_GPUREAD_latch;

  // Packs two pixels into a word, the first in the low half, wrapping at the VRAM edges. A 3x1
  // rectangle takes two reads: the second holds the last pixel with zero above it. The break is
  // needed then, because the transfer has just been cleared and a further pass would read from
  // position 0,0.
  u32 value = 0;
  for (u32 half = 0; half < 2; half++)
  {
    const u32 x = (m_vram_transfer.x + m_vram_transfer.col) & 0x3FF;
    const u32 y = (m_vram_transfer.y + m_vram_transfer.row) % g_gpu_layout.vram_height;
    value |= static_cast<u32>(g_vram[y * VRAM_WIDTH + x]) << (half * 16);

    if (++m_vram_transfer.col == m_vram_transfer.width)
    {
      m_vram_transfer.col = 0;
      if (++m_vram_transfer.row == m_vram_transfer.height)
      {
        m_blitter_state = GPUBlitterState::Idle;
        m_vram_transfer = {};
        UpdateCommandTickEvent();
        break;
      }
    }
  }

  m_GPUREAD_latch = value;
  return value;
}

void GPU::WriteGP1(u32 value)
{
  // Only six bits of the command byte count, so 0x40 acts as 0x00. The commands that affect timing
  // run the events early before they change anything.
  const u32 command = (value >> 24) & 0x3F;
  const u32 param = value & 0xFFFFFF;
  switch (command)
  {
    case 0x00:
      CommandEvent().InvokeEarly(false);
      CRTCEvent().InvokeEarly(false);
      SoftReset();
      break;

    case 0x01:
      // Unlike command 0x00, this clears only the command side: drawing state and display
      // registers survive. Data already received for a VRAM upload is written before the buffers
      // are dropped.
      CommandEvent().InvokeEarly(false);
      CRTCEvent().InvokeEarly(false);
      if (m_blitter_state == GPUBlitterState::WritingVRAM)
        FinishVRAMWrite();
      ClearCommandState();
      CommandEvent().Deactivate();
      UpdateDMARequest();
      UpdateReadyBit();
      break;

    case 0x02:
      SetBit(m_GPUSTAT, GPUSTATBits::INTERRUPT_REQUEST, false);
      InterruptController::SetLineState(InterruptController::IRQ::GPU, false);
      break;

    case 0x03:
      CRTCEvent().InvokeEarly(false);
      // A field of the last interlaced picture must not be blended into the next one.
      if ((param & 1) && !((m_GPUSTAT >> GPUSTATBits::DISPLAY_DISABLE) & 1) &&
          ((m_GPUSTAT >> GPUSTATBits::VERTICAL_INTERLACE) & 1) && !m_force_progressive_scan)
      {
        DestroyDeinterlaceTextures();
      }
      SetBit(m_GPUSTAT, GPUSTATBits::DISPLAY_DISABLE, param & 1);
      break;

    case 0x04:
      if (((m_GPUSTAT >> 29) & 3) != (param & 3))
      {
        m_GPUSTAT = (m_GPUSTAT & ~(3u << 29)) | ((param & 3) << 29);
        UpdateDMARequest();
      }
      break;

    case 0x05:
    {
      const u32 start = g_gpu_layout.DecodeDisplayStart(param);
      // Counted on every write, even if the address stays the same; the display work below is done
      // only for a real change.
      SystemHooks::IncrementInternalFrameNumber();
      if (start != m_crtc_state.regs.display_address_start)
      {
        CRTCEvent().InvokeEarly(false);
        m_crtc_state.regs.display_address_start = start;
        UpdateCRTCDisplayParameters();
        OnDisplayStartChanged();
      }
      break;
    }

    case 0x06:
      if (param != m_crtc_state.regs.horizontal_display_range)
      {
        CRTCEvent().InvokeEarly(false);
        m_crtc_state.regs.horizontal_display_range = param;
        UpdateCRTCConfig();
      }
      break;

    case 0x07:
      if ((value & 0xFFFFF) != m_crtc_state.regs.vertical_display_range)
      {
        CRTCEvent().InvokeEarly(false);
        m_crtc_state.regs.vertical_display_range = value & 0xFFFFF;
        UpdateCRTCConfig();
      }
      break;

    case 0x08:
    {
      // Bits 14 and 16-22 are replaced: parameter bits 0-5 go to 17-22, bit 6 to 16 and bit 7 to
      // 14. For example 0x27 sets 0x4E0000, which is resolution index 3 (divider 4) with 480
      // interlaced lines.
      const u32 new_value = (m_GPUSTAT & 0xFF80BFFFu) | ((param & 0x3F) << 17) | (((param >> 6) & 1) << 16) |
                            (((param >> 7) & 1) << 14);
      if (((param >> 5) & 1) && !((m_GPUSTAT >> GPUSTATBits::VERTICAL_INTERLACE) & 1) && !m_force_progressive_scan)
        DestroyDeinterlaceTextures();
      // Rewriting the current mode must not disturb the timing, so it ends before any event is
      // run.
      if (new_value == m_GPUSTAT)
        break;
      CommandEvent().InvokeEarly(false);
      CRTCEvent().InvokeEarly(false);
      m_GPUSTAT = new_value;
      UpdateCRTCConfig();
      break;
    }

    case 0x09:
      // Takes effect at the next SetDrawMode, where DecodeDrawMode drops bit 11 on the standard
      // GPU unless this is set. The current draw mode is not changed.
      m_texture_disable_allowed = (param & 1) != 0;
      break;

    case 0x0D:
      m_gpu_info_register = 0;
      break;

    default:
      if (command >= 0x10 && command <= 0x1F)
        HandleGetGPUInfoCommand(value);
      else
        Log::WriteFormattedWithFunction("GPU", "WriteGP1", LOGLEVEL::Error, "Unimplemented GP1 command 0x{:02X}",
                                        command);
      break;
  }
}

void GPU::HandleGetGPUInfoCommand(u32 value)
{
  // The answer goes into the latch and is returned by the next GPUREAD outside a VRAM read.
  // Indices without an answer leave the old latch in place. Offsets are returned as 11-bit two's
  // complement, so -1 reads as 0x7FF, and the position of Y depends on the board's layout.
  const u32 index = value & 0xF;
  switch (index)
  {
    case 0x00:
    case 0x01:
    case 0x06:
      break;
    case 0x02:
      m_GPUREAD_latch = m_texture_window_value;
      break;
    case 0x03:
      m_GPUREAD_latch = (m_drawing_area.left & 0x3FF) | ((m_drawing_area.top & 0x3FF) << g_gpu_layout.AreaYShift());
      break;
    case 0x04:
      m_GPUREAD_latch =
        (m_drawing_area.right & 0x3FF) | ((m_drawing_area.bottom & 0x3FF) << g_gpu_layout.AreaYShift());
      break;
    case 0x05:
      m_GPUREAD_latch = (static_cast<u32>(m_drawing_offset_x) & 0x7FF) |
                        ((static_cast<u32>(m_drawing_offset_y) & 0x7FF) << g_gpu_layout.OffsetYShift());
      break;
    case 0x07:
      if (const u32 version = g_gpu_layout.GPUInfoVersion(); version != 0)
        m_GPUREAD_latch = version;
      break;
    case 0x08:
      m_GPUREAD_latch = m_gpu_info_register;
      break;
    default:
      WARNING_LOG("Unhandled GetGPUInfo(0x{:02X})", index);
      break;
  }
}

void GPU::UpdateDMARequest()
{
  bool ready_to_send = false;
  bool ready_to_receive = false;
  switch (m_blitter_state)
  {
    case GPUBlitterState::ReadingVRAM:
      ready_to_send = true;
      ready_to_receive = (m_fifo_count == 0);
      break;
    case GPUBlitterState::WritingVRAM:
    case GPUBlitterState::DrawingPolyLine:
      ready_to_receive = (m_fifo_count < m_fifo_size);
      break;
    case GPUBlitterState::Idle:
    default:
      // While idle, words are accepted until the command at the front is complete. If it needs 4
      // words, 2 queued words leave the GPU ready and 4 make it not ready; an empty FIFO is ready
      // too.
      ready_to_receive = (m_fifo_count < m_command_words_needed) || (m_fifo_count == 0);
      break;
  }
  SetBit(m_GPUSTAT, GPUSTATBits::READY_TO_SEND_VRAM, ready_to_send);
  SetBit(m_GPUSTAT, GPUSTATBits::READY_TO_RECEIVE_DMA, ready_to_receive);

  bool request = false;
  switch ((m_GPUSTAT >> 29) & 3)
  {
    case 1:
      // FIFO mode: the request means the FIFO is not full, whatever the command in it needs.
      request = (m_fifo_count < m_fifo_size);
      break;
    case 2:
      request = ready_to_receive;
      break;
    case 3:
      request = ready_to_send;
      break;
    default:
      break;
  }
  SetBit(m_GPUSTAT, GPUSTATBits::DMA_REQUEST, request);
  // The DMA controller is told only about changes. The new value is stored before the call, so if
  // the controller moves data at once and comes back here, the comparison is already correct.
  if (request != m_last_dma_request)
  {
    m_last_dma_request = request;
    DMA::SetRequest(DMA::Channel::GPU, request);
  }
}

void GPU::UpdateReadyBit()
{
  // Ready for a new command means that nothing is queued, no transfer or polyline is open and no
  // drawing time is left to pay.
  SetBit(m_GPUSTAT, GPUSTATBits::READY_TO_RECEIVE_COMMAND,
         m_fifo_count == 0 && m_blitter_state == GPUBlitterState::Idle && m_pending_command_ticks < 1);
}

void GPU::SetDrawMode(u16 value)
{
  const u16 new_mode = g_gpu_layout.DecodeDrawMode(value, m_texture_disable_allowed);
  // Stored before the early return: bits 4, 11 and 12 are not decoded on this board, so the raw
  // value can change while the decoded mode stays the same.
  if (g_gpu_layout.IsType1())
    m_type1_raw_draw_mode = static_cast<u16>(value & 0x1FFF);
  if (new_mode == m_draw_mode)
    return;

  // Bits 0-4 and 12-15 mark the texture page as changed. Bit 10 decides whether both fields are
  // drawn, so queued drawing is flushed before the status word takes the new value.
  texture_page_changed |= ((m_draw_mode ^ new_mode) & 0xF01F) != 0;
  if ((m_draw_mode ^ new_mode) & 0x400)
    FlushRender();

  m_draw_mode = new_mode;
  // Bit 11 of the mode appears as bit 15 of the status, so a mode of 0x0805 sets the status bits
  // 0x8005.
  m_GPUSTAT = (m_GPUSTAT & ~0x87FFu) | (new_mode & 0x7FF) | (((new_mode >> 11) & 1u) << 15);
}

void GPU::RecomputeClampedDrawingArea()
{
  const GPUDrawingArea& a = m_drawing_area;
  const u32 height = g_gpu_layout.vram_height;
  // The registers hold inclusive edges and the clamped area exclusive ones, so 0 to 319 becomes 0
  // to 320. An inverted area becomes all zeros, which ClipDrawBox rejects for every box.
  if (a.right < a.left || a.bottom < a.top)
  {
    m_clamped_drawing_area = {};
    return;
  }
  m_clamped_drawing_area.left = static_cast<s32>(std::min(a.left, VRAM_WIDTH - 1));
  m_clamped_drawing_area.top = static_cast<s32>(std::min({a.top, height - 1, a.bottom}));
  m_clamped_drawing_area.right = static_cast<s32>(std::min(a.right + 1, VRAM_WIDTH));
  m_clamped_drawing_area.bottom = static_cast<s32>(std::min(a.bottom + 1, height));
}

// --- CPU-side VRAM operations ----------------------------------------------------------------------

void GPU::FillVRAM(u32 x, u32 y, u32 width, u32 height, u32 color)
{
  // While one field is on display its rows must be left alone, so the beam is brought up to date
  // first; otherwise active_line_lsb could name the wrong field.
  const bool interlaced = IsInterlacedRenderingEnabled();
  if (interlaced)
    SynchronizeCRTCIfInterlaced();
  FillVRAMRows(x, y, width, height, ColorToPixel(color), interlaced, m_crtc_state.active_line_lsb);
}

void GPU::FillVRAMRows(u32 x, u32 y, u32 width, u32 height, u16 pixel, bool interlaced, u32 active_line_lsb)
{
  const u32 vram_height = g_gpu_layout.vram_height;
  for (u32 row = 0; row < height; row++)
  {
    const u32 dst_y = (y + row) % vram_height;
    // Skips the rows of the displayed field. With active_line_lsb 0, only odd VRAM rows are
    // filled. The parity is taken after the vertical wrap, and the mask bit is not consulted.
    if (interlaced && (dst_y & 1) == active_line_lsb)
      continue;
    u16* line = &g_vram[dst_y * VRAM_WIDTH];
    if (x + width <= VRAM_WIDTH)
    {
      std::fill_n(line + x, width, pixel);
      continue;
    }
    for (u32 col = 0; col < width; col++)
      line[(x + col) & 0x3FF] = pixel;
  }
}

void GPU::WriteVRAMRows(u32 x, u32 y, u32 width, u32 height, const u16* pixels, bool set_mask, bool check_mask)
{
  // Source rows are packed with no gap between them. A row that touches no mask bits and fits
  // before the right edge is copied in one go; otherwise each pixel is wrapped and tested. At x =
  // 1020 with a width of 8, columns 1020-1023 are written and then 0-3.
  const u16 or_mask = set_mask ? 0x8000 : 0;
  const u32 vram_height = g_gpu_layout.vram_height;
  for (u32 row = 0; row < height; row++)
  {
    u16* line = &g_vram[((y + row) % vram_height) * VRAM_WIDTH];
    const u16* src = pixels + row * width;
    if (!set_mask && !check_mask && x + width <= VRAM_WIDTH)
    {
      std::copy_n(src, width, line + x);
      continue;
    }
    for (u32 col = 0; col < width; col++)
    {
      u16& dst = line[(x + col) & 0x3FF];
      if (check_mask && (dst & 0x8000))
        continue;
      dst = src[col] | or_mask;
    }
  }
}

void GPU::UpdateVRAM(u32 x, u32 y, u32 width, u32 height, const void* data, bool set_mask, bool check_mask)
{
  WriteVRAMRows(x, y, width, height, static_cast<const u16*>(data), set_mask, check_mask);
}

void GPU::CopyVRAM(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height)
{
  CopyVRAMRows(src_x, src_y, dst_x, dst_y, width, height, GetBit(m_GPUSTAT, 11), GetBit(m_GPUSTAT, 12));
}

void GPU::CopyVRAMRows(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height, bool set_mask,
                       bool check_mask)
{
  // Each run of up to 128 pixels is read completely before it is written, which decides the result
  // of overlapping copies. Copying 200 pixels one column to the right, the first run writes column
  // 128, and the second then reads that new value as its first source pixel. Changing the block
  // size would change such copies.
  static constexpr u32 BLOCK = 128;
  const u32 vram_height = g_gpu_layout.vram_height;
  std::array<u16, BLOCK> block;
  for (u32 row = 0; row < height; row++)
  {
    const u16* src_line = &g_vram[((src_y + row) % vram_height) * VRAM_WIDTH];
    const u32 dst_row = (dst_y + row) % vram_height;
    for (u32 col = 0; col < width; col += BLOCK)
    {
      const u32 count = std::min(BLOCK, width - col);
      for (u32 i = 0; i < count; i++)
        block[i] = src_line[(src_x + col + i) & 0x3FF];
      WriteVRAMRows((dst_x + col) & 0x3FF, dst_row, count, 1, block.data(), set_mask, check_mask);
    }
  }
}

std::vector<u16> GPU::GetVRAMRectangle(u32 x, u32 y, u32 width, u32 height)
{
  std::vector<u16> pixels(static_cast<size_t>(width) * height);
  for (u32 row = 0; row < height; row++)
  {
    const u16* line = &g_vram[((y + row) % g_gpu_layout.vram_height) * VRAM_WIDTH];
    for (u32 col = 0; col < width; col++)
      pixels[static_cast<size_t>(row) * width + col] = line[(x + col) & 0x3FF];
  }
  return pixels;
}

// --- Save states -----------------------------------------------------------------------------------

bool GPU::DoState(StateWrapper& sw, GPUTexture** host_texture, bool update_display, Error* error)
{
  FlushRender();
  if (sw.IsReading())
  {
    // The stream or the host texture brings all of VRAM, so it is not cleared first; older streams lack the CLUT.
    Reset(false);
    if (!host_texture)
      g_gpu_clut.fill(0);
  }

  // A failed load ends in a full reset, so the machine does not go on with half-read registers.
  if (!DoStateFields(sw, error))
  {
    if (sw.IsReading())
      Reset(true);
    return false;
  }

  if (!host_texture)
  {
    if (!sw.DoMarker("GPU-VRAM"))
    {
      Error::SetStringView(error, "The GPU-VRAM section of the save state is missing.");
      if (sw.IsReading())
        Reset(true);
      return false;
    }
    sw.DoBytes(g_vram, g_gpu_layout.VRAMBytes());
  }
  if (sw.HasError())
  {
    Error::SetStringView(error, "The GPU section of the save state is truncated.");
    return false;
  }

  if (sw.IsReading())
  {
    if (g_gpu_layout.IsType1())
    {
      // The raw Type1 mode is not in the stream, so it is rebuilt by undoing DecodeDrawMode: a
      // decoded 0x0030 gives back 0x00A0.
      m_type1_raw_draw_mode =
        static_cast<u16>((m_draw_mode & 0xF) | (((m_draw_mode >> 4) & 1) << 5) | (((m_draw_mode >> 15) & 1) << 6) |
                         (((m_draw_mode >> 5) & 0xF) << 7) | (m_GPUSTAT & 0x1800));
    }
    else
    {
      m_type1_raw_draw_mode = 0;
    }
    texture_page_changed = texture_window_changed = drawing_area_changed = true;
    RecomputeClampedDrawingArea();
    // Stored as the opposite of the saved bit, so that a recomputed request equal to the saved one
    // still counts as a change and reaches the DMA controller.
    m_last_dma_request = !GetBit(m_GPUSTAT, GPUSTATBits::DMA_REQUEST);
    UpdateDMARequest();
    UpdateCRTCConfig();
    if (update_display)
      UpdateDisplay();
    ScheduleOrStopCommandEvent();
  }
  return true;
}

bool GPU::DoStateFields(StateWrapper& sw, Error* error)
{
  // The order and size of these fields are the save format, so they cannot be rearranged without
  // breaking existing states. Version checks handle the differences: 16 extra bytes before 62, the
  // dot remainder from 46 on, and the CLUT from 64 on. The function may return false with fields
  // partly loaded; DoState then resets.
  const u32 version = sw.GetVersion();
  sw.Do(&m_GPUSTAT);
  sw.Do(&m_draw_mode);
  sw.Do(&m_palette);
  sw.Do(&m_texture_window_value);
  if (sw.IsReading() && version < 62)
  {
    u8 skipped[16];
    sw.DoBytes(skipped, sizeof(skipped));
  }
  sw.Do(&m_texture_window.and_x);
  sw.Do(&m_texture_window.and_y);
  sw.Do(&m_texture_window.or_x);
  sw.Do(&m_texture_window.or_y);
  sw.DoBytes(m_reserved_state_bytes, sizeof(m_reserved_state_bytes));
  sw.Do(&m_drawing_area.left);
  sw.Do(&m_drawing_area.top);
  sw.Do(&m_drawing_area.right);
  sw.Do(&m_drawing_area.bottom);
  sw.Do(&m_drawing_offset_x);
  sw.Do(&m_drawing_offset_y);
  sw.Do(&m_drawing_offset_x);
  sw.Do(&m_console_is_pal);
  sw.Do(&m_texture_disable_allowed);

  CRTCState& cs = m_crtc_state;
  sw.Do(&cs.regs.display_address_start);
  sw.Do(&cs.regs.horizontal_display_range);
  sw.Do(&cs.regs.vertical_display_range);
  for (u16* field : {&cs.dot_clock_divider, &cs.display_width, &cs.display_height, &cs.display_origin_left,
                     &cs.display_origin_top, &cs.display_vram_left, &cs.display_vram_top, &cs.display_vram_width,
                     &cs.display_vram_height, &cs.horizontal_total, &cs.horizontal_visible_start,
                     &cs.horizontal_visible_end, &cs.horizontal_display_start, &cs.horizontal_display_end,
                     &cs.vertical_total, &cs.vertical_visible_start, &cs.vertical_visible_end,
                     &cs.vertical_display_start, &cs.vertical_display_end})
  {
    sw.Do(field);
  }
  sw.Do(&cs.fractional_ticks);
  sw.Do(&cs.current_tick_in_scanline);
  sw.Do(&cs.current_scanline);
  if (version > 45)
    sw.Do(&cs.fractional_dot_ticks);
  sw.Do(&cs.in_hblank);
  sw.Do(&cs.in_vblank);
  sw.Do(&cs.interlaced_field);
  sw.Do(&cs.interlaced_display_field);
  sw.Do(&cs.active_line_lsb);

  u8 blitter_state = static_cast<u8>(m_blitter_state);
  sw.Do(&blitter_state);
  sw.Do(&m_pending_command_ticks);
  sw.Do(&m_command_words_needed);
  sw.Do(&m_GPUREAD_latch);
  if (version >= 64)
  {
    sw.Do(&m_clut_reg);
    sw.Do(&m_clut_is_8bit);
    sw.DoArray(g_gpu_clut.data(), g_gpu_clut.size());
  }
  else if (sw.IsReading())
  {
    m_clut_reg = -1;
    m_clut_is_8bit = false;
  }

  sw.Do(&m_vram_transfer.x);
  sw.Do(&m_vram_transfer.y);
  sw.Do(&m_vram_transfer.width);
  sw.Do(&m_vram_transfer.height);
  sw.Do(&m_vram_transfer.col);
  sw.Do(&m_vram_transfer.row);

  u32 fifo_count = m_fifo_count;
  sw.Do(&fifo_count);
  if (sw.IsReading())
  {
    // Checked before any entry is read, since the count drives writes into a fixed array. Loaded
    // entries start at index 0, and a completely full FIFO makes the write index wrap to 0 as
    // well.
    if (fifo_count > FIFO_CAPACITY)
    {
      Error::SetStringFmt(error, "The saved GPU FIFO holds {} words, more than its {} entries.", fifo_count,
                          FIFO_CAPACITY);
      return false;
    }
    m_fifo_read = 0;
    m_fifo_write = fifo_count % FIFO_CAPACITY;
    m_fifo_count = fifo_count;
    for (u32 i = 0; i < fifo_count; i++)
      sw.Do(&m_fifo[i]);
  }
  else
  {
    for (u32 i = 0; i < fifo_count; i++)
    {
      u64 entry = FIFOPeek(i);
      sw.Do(&entry);
    }
  }

  u32 buffer_count = static_cast<u32>(m_blit_buffer.size());
  sw.Do(&buffer_count);
  if (sw.IsReading() && buffer_count > MAX_SAVED_WORD_BUFFER)
  {
    Error::SetStringFmt(error, "The saved GPU transfer buffer holds {} words, more than {}.", buffer_count,
                        MAX_SAVED_WORD_BUFFER);
    return false;
  }
  // After a read error the count means nothing, so the buffer is left empty.
  if (sw.IsReading())
    m_blit_buffer.resize(sw.HasError() ? 0 : buffer_count);
  sw.DoArray(m_blit_buffer.data(), m_blit_buffer.size());

  u32 render_command = m_render_command.bits;
  sw.Do(&m_blit_remaining_words);
  sw.Do(&render_command);
  sw.Do(&m_max_run_ahead);
  sw.Do(&m_fifo_size);
  m_render_command.bits = render_command;

  if (sw.HasError())
  {
    Error::SetStringView(error, "The GPU section of the save state is truncated.");
    return false;
  }
  if (!sw.IsReading())
    return true;

  // The number is checked before it becomes an enum value that other code switches on.
  if (blitter_state >= static_cast<u8>(GPUBlitterState::Count))
  {
    Error::SetStringFmt(error, "The saved GPU blitter state {} is out of range.", blitter_state);
    return false;
  }
  m_blitter_state = static_cast<GPUBlitterState>(blitter_state);
  if (m_blitter_state == GPUBlitterState::WritingVRAM)
  {
    const u32 width = m_vram_transfer.width;
    const u32 height = m_vram_transfer.height;
    // Two pixels fit in a word, rounded up, and the words received plus those remaining must equal
    // the total. A 3x3 upload needs (9 + 1) / 2 = 5 words, so with 2 remaining the buffer must
    // hold 3. A mismatch would let a later finish read beyond the data.
    const u32 total = (width * height + 1) / 2;
    if (width == 0 || width > VRAM_WIDTH || height == 0 || height > g_gpu_layout.vram_height ||
        total > MAX_TRANSFER_WORDS || m_blit_remaining_words > total ||
        m_blit_buffer.size() != total - m_blit_remaining_words)
    {
      Error::SetStringFmt(error,
                          "The saved GPU VRAM write is inconsistent ({}x{} pixels, {} words received, {} remaining).",
                          width, height, m_blit_buffer.size(), m_blit_remaining_words);
      return false;
    }
  }
  m_fifo_size = std::min<u32>(m_fifo_size, FIFO_CAPACITY);
  // Word addresses are not saved, so each buffered word is marked as written by the CPU; the list
  // must stay as long as the buffer.
  m_polyline_addresses.assign(m_blit_buffer.size(), static_cast<u32>(CPU_WRITE_ADDRESS >> 32));
  return true;
}

// --- Display timing --------------------------------------------------------------------------------

void GPU::CRTCTickEventCallback(void*, u32 ticks, u32)
{
  // The event is static and can exist without a GPU, hence the test.
  if (g_gpu)
    g_gpu->CRTCTick(ticks);
}

bool GPU::IsCRTCScanlineEnded() const
{
  const CRTCState& cs = m_crtc_state;
  const u64 clock = m_console_is_pal ? PAL_GPU_CLOCK_PER_75 : NTSC_GPU_CLOCK_PER_75;
  // Does the same conversion as CRTCTick, including the carried remainder, but stores nothing, so
  // it is cheap enough for each status read.
  const u64 gpu_ticks = (static_cast<u64>(CRTCEvent().GetTicksSinceLastExecution()) * clock + cs.fractional_ticks) /
                        CPU_CLOCK_PER_75;
  return gpu_ticks + cs.current_tick_in_scanline >= cs.horizontal_total;
}

void GPU::SynchronizeCRTCIfInterlaced()
{
  if (IsInterlacedRenderingEnabled())
    SynchronizeCRTC(false);
}

void GPU::UpdateCRTCConfig()
{
  CRTCState& cs = m_crtc_state;
  const bool pal = GetBit(m_GPUSTAT, GPUSTATBits::PAL_MODE);
  const VideoConstants& vc = pal ? PAL_CONSTANTS : NTSC_CONSTANTS;
  const u16 divider = DOT_CLOCK_DIVIDERS[GetResolutionIndex(m_GPUSTAT)];
  cs.dot_clock_divider = divider;
  u32 horizontal_total = vc.horizontal_total;
  u32 vertical_total = vc.vertical_total;
  u32 active_start = vc.active_start;
  u32 active_end = vc.active_end;

  // Display edges are limited to the line and rounded down to a whole dot. An X1 of 608 stays 608
  // with divider 8, but becomes 600 with divider 10.
  u32 hs = std::min(cs.regs.X1(), horizontal_total) / divider * divider;
  u32 he = std::min(cs.regs.X2(), horizontal_total) / divider * divider;
  u32 vs = std::min(cs.regs.Y1(), vertical_total);
  u32 ve = std::min(cs.regs.Y2(), vertical_total);

  // Squeezes a PAL picture into an NTSC frame. Starts round down and ends round up, so the range
  // does not lose a line: 35 becomes 29 and 291 becomes 244. The beam position is wrapped because
  // the old one may lie beyond the shorter frame.
  if (pal && m_force_ntsc_timings)
  {
    hs = hs * NTSC_CONSTANTS.horizontal_total / PAL_CONSTANTS.horizontal_total;
    he = CeilScale(he, NTSC_CONSTANTS.horizontal_total, PAL_CONSTANTS.horizontal_total);
    vs = vs * NTSC_CONSTANTS.vertical_total / PAL_CONSTANTS.vertical_total;
    ve = CeilScale(ve, NTSC_CONSTANTS.vertical_total, PAL_CONSTANTS.vertical_total);
    horizontal_total = NTSC_CONSTANTS.horizontal_total;
    vertical_total = NTSC_CONSTANTS.vertical_total;
    cs.current_scanline %= vertical_total;
    cs.current_tick_in_scanline %= horizontal_total;
  }

  const u32 n = MachineClock::GetRatioNumerator();
  const u32 d = MachineClock::GetRatioDenominator();
  // Scales only horizontal positions to the machine's clock ratio; the number of lines in a frame
  // stays the same.
  if (n != d)
  {
    hs = CeilScale(hs, n, d);
    he = CeilScale(he, n, d);
    active_start = CeilScale(active_start, n, d);
    active_end = CeilScale(active_end, n, d);
    horizontal_total = CeilScale(horizontal_total, n, d);
  }

  cs.horizontal_total = static_cast<u16>(horizontal_total);
  cs.vertical_total = static_cast<u16>(vertical_total);
  cs.horizontal_active_start = static_cast<u16>(active_start);
  cs.horizontal_active_end = static_cast<u16>(active_end);
  cs.horizontal_display_start = static_cast<u16>(hs);
  cs.horizontal_display_end = static_cast<u16>(he);
  cs.vertical_display_start = static_cast<u16>(vs);
  cs.vertical_display_end = static_cast<u16>(ve);

  // Wrapping comes after the new totals are known, as a mode change in mid-frame can leave the
  // beam past the new end.
  cs.current_tick_in_scanline %= horizontal_total;
  cs.in_hblank = cs.current_tick_in_scanline >= active_end || cs.current_tick_in_scanline < active_start;
  cs.current_scanline %= vertical_total;

  // Must follow the stored totals, which ComputeVerticalFrequency divides by.
  SystemHooks::SetVideoFrameRate(ComputeVerticalFrequency());

  // The tick event is scheduled at most to the display end of the next frame: two frames' lines, in
  // CPU ticks rounded up (UpdateCRTCTickEvent).
  const u64 clock = m_console_is_pal ? PAL_GPU_CLOCK_PER_75 : NTSC_GPU_CLOCK_PER_75;
  const u64 most_gpu_ticks = u64{2} * vertical_total * horizontal_total;
  CRTCEvent().SetMostTicksAhead((most_gpu_ticks * CPU_CLOCK_PER_75) / clock + 2);

  UpdateCRTCDisplayParameters();
  UpdateCRTCTickEvent();
}

float GPU::ComputeVerticalFrequency() const
{
  const u64 clock = m_console_is_pal ? PAL_GPU_CLOCK_PER_75 : NTSC_GPU_CLOCK_PER_75;
  const u64 gpu_clock = clock * MachineClock::GetTicksPerSecond() / CPU_CLOCK_PER_75;
  return static_cast<float>(static_cast<double>(gpu_clock) /
                            (static_cast<double>(m_crtc_state.vertical_total) * m_crtc_state.horizontal_total));
}

void GPU::UpdateCRTCDisplayParameters()
{
  // The first shift applies to lines skipped in VRAM, the second to the height shown. With 240
  // lines and interlace on, the height doubles to 480 but skipped lines do not; forced progressive
  // scan leaves both alone in that mode.
  const u32 line_shift = Is480LineInterlaced(m_GPUSTAT) ? 1 : 0;
  const u32 height_shift = m_force_progressive_scan ? line_shift : GetBit(m_GPUSTAT, GPUSTATBits::VERTICAL_INTERLACE);
  if (SystemHooks::IsArcadeVideoTiming())
    UpdateArcadeDisplayArea(height_shift, line_shift);
  else
    UpdateConsoleDisplayArea(height_shift, line_shift);
}

void GPU::UpdateConsoleDisplayArea(u32 height_shift, u32 line_shift)
{
  CRTCState& cs = m_crtc_state;
  const bool pal = GetBit(m_GPUSTAT, GPUSTATBits::PAL_MODE);
  const VideoConstants& vc = pal ? PAL_CONSTANTS : NTSC_CONSTANTS;
  const s32 divider = cs.dot_clock_divider;
  const s32 hs = static_cast<s32>(std::min<u32>(cs.regs.X1(), vc.horizontal_total)) / divider * divider;
  const s32 he = static_cast<s32>(std::min<u32>(cs.regs.X2(), vc.horizontal_total)) / divider * divider;
  const s32 vs = static_cast<s32>(std::min<u32>(cs.regs.Y1(), vc.vertical_total));
  const s32 ve = static_cast<s32>(std::min<u32>(cs.regs.Y2(), vc.vertical_total));

  // The visible window comes from the crop mode and the display window from the registers; the
  // rest of the function intersects the two. Borders uses the registers themselves, Overscan fixed
  // limits plus the user's offsets, and None the whole active picture. The clamps below keep start
  // before end, whatever offsets the user chose.
  s32 hvs, hve, vvs, vve;
  switch (g_settings.display_crop_mode)
  {
    case DisplayCropMode::Borders:
      hvs = hs;
      hve = he;
      vvs = vs;
      vve = ve;
      break;
    case DisplayCropMode::Overscan:
      hvs = std::max(0, g_settings.display_active_start_offset + (pal ? 628 : 608));
      hve = std::max(hvs, g_settings.display_active_end_offset + (pal ? 3188 : 3168));
      vvs = std::max(0, g_settings.display_line_start_offset + (pal ? 30 : 24));
      vve = std::max(vvs, g_settings.display_line_end_offset + (pal ? 298 : 248));
      break;
    case DisplayCropMode::None:
    default:
      hvs = vc.active_start;
      hve = vc.active_end;
      vvs = vc.visible_top;
      vve = vc.visible_bottom;
      break;
  }
  hvs = std::clamp<s32>(hvs, vc.active_start, vc.active_end);
  hve = std::clamp<s32>(hve, hvs, vc.active_end);
  vvs = std::clamp<s32>(vvs, vc.visible_top, vc.visible_bottom);
  vve = std::clamp<s32>(vve, vvs, vc.visible_bottom);
  cs.horizontal_visible_start = static_cast<u16>(hvs);
  cs.horizontal_visible_end = static_cast<u16>(hve);
  cs.vertical_visible_start = static_cast<u16>(vvs);
  cs.vertical_visible_end = static_cast<u16>(vve);

  const s32 display_width = (hve - hvs) / divider;
  cs.display_width = static_cast<u16>(display_width);
  cs.display_height = static_cast<u16>((vve - vvs) << height_shift);

  // The width is rounded to a multiple of four: 318 becomes 320 and 321 also becomes 320. A width
  // of one is treated apart, since the formula would make it 0. With edges 608 and 3168 and
  // divider 8 it is 320.
  s32 configured_width = (he < hs) ? 0 : (he - hs) / divider;
  configured_width = (configured_width == 1) ? 4 : ((configured_width + 2) & ~3);

  s32 skip = 0;
  // If the picture starts before the visible window, its hidden columns are skipped in VRAM; if it
  // starts later, a left border remains. With divider 8, a start at 568 against a window at 608
  // skips 5 columns, and a start at 608 against 488 leaves a border of 15.
  if (hs < hvs)
  {
    skip = (hvs - hs) / divider;
    cs.display_origin_left = 0;
    cs.display_vram_left = static_cast<u16>((cs.regs.StartX() + skip) & 0x3FF);
  }
  else
  {
    cs.display_origin_left = static_cast<u16>((hs - hvs) / divider);
    cs.display_vram_left = static_cast<u16>(cs.regs.StartX() & 0x3FF);
  }
  cs.display_vram_width =
    static_cast<u16>(std::max(0, std::min(display_width - cs.display_origin_left, configured_width - skip)));

  // The same choice vertically. Starting 6 lines too early skips 6 VRAM rows, or 12 with 480
  // interlaced lines, as each scanline of a field covers two rows.
  if (vs < vvs)
  {
    cs.display_vram_top =
      static_cast<u16>((cs.regs.StartY() + (static_cast<u32>(vvs - vs) << line_shift)) % g_gpu_layout.vram_height);
    cs.display_origin_top = 0;
  }
  else
  {
    cs.display_vram_top = static_cast<u16>(cs.regs.StartY());
    cs.display_origin_top = static_cast<u16>((vs - vvs) << line_shift);
  }
  cs.display_vram_height = static_cast<u16>(std::max(0, std::min(vve, ve) - std::max(vvs, vs)) << height_shift);
}

void GPU::UpdateArcadeDisplayArea(u32 height_shift, u32 line_shift)
{
  CRTCState& cs = m_crtc_state;
  const bool pal = GetBit(m_GPUSTAT, GPUSTATBits::PAL_MODE);
  const bool lines_480 = GetBit(m_GPUSTAT, GPUSTATBits::VERTICAL_RESOLUTION);
  // Arcade pictures are fitted to a fixed nominal size, with 2560 ticks spanning the nominal
  // width, in place of the dot divider used for consoles.
  const s32 nominal_width = ARCADE_NOMINAL_WIDTHS[GetResolutionIndex(m_GPUSTAT)];
  s32 nominal_height = pal ? (lines_480 ? 512 : 256) : (lines_480 ? 480 : 240);
  if (height_shift == 1 && !lines_480)
    nominal_height *= 2;

  const u32 vram_height = g_gpu_layout.vram_height;
  u32 vram_left = cs.regs.StartX();
  u32 vram_top = cs.regs.StartY();
  const s32 x1 = static_cast<s32>(cs.regs.X1());
  const s32 x2 = static_cast<s32>(cs.regs.X2());
  // The offset is kept multiplied by the width, so fractions of a pixel truncate to 0. At a width
  // of 640, an NTSC X1 of 600 gives -8 * 640 = -5120, or two pixels left of the picture: the VRAM
  // start moves by 2 and two fewer pixels are shown.
  const s32 offset = (x1 - 608 - 30 * (pal ? 1 : 0)) * nominal_width;
  s32 pixels = std::max(0, x2 - x1) * nominal_width / 2560;
  s32 left = offset / 2560;
  // A picture that already fills the nominal width would lose its right edge if moved, so on this
  // board it is drawn from the left instead.
  if (NamcoSystem12::IsActive() && offset >= 2560 && pixels >= nominal_width)
    left = 0;
  if (offset <= -2560)
  {
    const s32 taken = std::min(pixels, -left);
    vram_left += static_cast<u32>(taken);
    pixels -= taken;
    left = 0;
  }

  const s32 y1 = static_cast<s32>(cs.regs.Y1());
  const s32 y2 = static_cast<s32>(cs.regs.Y2());
  s32 lines = std::max(0, y2 - y1);
  s32 top = y1 - (16 + 19 * (pal ? 1 : 0));
  if (top < 0)
  {
    const s32 taken = std::min(lines, -top);
    vram_top = (vram_top + (static_cast<u32>(taken) << line_shift)) % vram_height;
    lines -= taken;
    top = 0;
  }
  top <<= line_shift;

  const s32 shown_width = (left >= nominal_width) ? 0 : std::min(nominal_width - left, pixels);
  const s32 shown_height = (top >= nominal_height) ? 0 : std::min(nominal_height - top, lines << height_shift);
  cs.display_vram_width = static_cast<u16>(shown_width);
  cs.display_vram_height = static_cast<u16>(shown_height);
  // Without cropping the full nominal frame is shown and the picture is placed inside it;
  // otherwise the frame shrinks to the picture and both origins are 0.
  if (g_settings.display_crop_mode == DisplayCropMode::None)
  {
    cs.display_width = static_cast<u16>(nominal_width);
    cs.display_height = static_cast<u16>(nominal_height);
    cs.display_origin_left = static_cast<u16>(left);
    cs.display_origin_top = static_cast<u16>(top);
  }
  else
  {
    cs.display_width = static_cast<u16>(shown_width);
    cs.display_height = static_cast<u16>(shown_height);
    cs.display_origin_left = 0;
    cs.display_origin_top = 0;
  }
  cs.display_vram_left = static_cast<u16>(vram_left & 0x3FF);
  cs.display_vram_top = static_cast<u16>(vram_top % vram_height);
}

void GPU::UpdateCRTCTickEvent()
{
  const CRTCState& cs = m_crtc_state;
  const u32 scanline = cs.current_scanline;
  const u32 vde = cs.vertical_display_end;
  u32 lines;
  if (scanline < vde)
    lines = vde - scanline;
  else
    lines = cs.vertical_total - scanline + (TimerInSyncMode(1) ? cs.vertical_display_start : vde);

  // Timer 1 counts hblanks, so its next interrupt may come before the display ends.
  if (Timers::IsExternalCountingEnabled(1) && TimerCanInterrupt(1))
    lines = std::min(lines, TimerDistanceToIRQ(1));

  const u32 tick = cs.current_tick_in_scanline;
  s64 ticks = static_cast<s64>(lines) * cs.horizontal_total - tick;
  if (Timers::IsExternalCountingEnabled(0) && TimerCanInterrupt(0))
  {
    const s64 dot_ticks =
      static_cast<s64>(TimerDistanceToIRQ(0)) * cs.dot_clock_divider - static_cast<s64>(cs.fractional_dot_ticks);
    ticks = std::min(ticks, std::max<s64>(dot_ticks, 0));
  }
  // In sync mode timer 0 depends on the hblank gate, so the event has to stop at each edge of the
  // active part of the line.
  if (TimerInSyncMode(0))
  {
    s64 to_edge;
    if (tick < cs.horizontal_active_start)
      to_edge = cs.horizontal_active_start - tick;
    else if (tick < cs.horizontal_active_end)
      to_edge = cs.horizontal_active_end - tick;
    else
      to_edge = static_cast<s64>(cs.horizontal_total) - tick + cs.horizontal_active_start;
    ticks = std::min(ticks, to_edge);
  }
  ticks = std::max<s64>(ticks, 1);

  const u64 clock = m_console_is_pal ? PAL_GPU_CLOCK_PER_75 : NTSC_GPU_CLOCK_PER_75;
  // Rounded up so that the event does not fire short of its GPU tick; the wait is at least one
  // tick.
  const u64 cpu_ticks = (static_cast<u64>(ticks) * CPU_CLOCK_PER_75 + cs.fractional_ticks + clock - 1) / clock;
  CRTCEvent().Schedule(static_cast<u32>(std::clamp<u64>(cpu_ticks, 1, 0x7FFFFFFF)));
}

void GPU::SetVBlank(bool state)
{
  // Timer gate, interrupt line and board hook change together, and the flag is what CRTCTick
  // compares with to detect the next edge.
  Timers::SetGate(1, state);
  InterruptController::SetLineState(InterruptController::IRQ::VBLANK, state);
  if (const BoardHooks::NamcoSystem12* s12 = BoardHooks::g_installed.namco_system12; s12 && s12->set_vblank)
    s12->set_vblank(state);
  m_crtc_state.in_vblank = state;
}

void GPU::CRTCTick(u32 ticks)
{
  m_crtc_event_running = true;
  CRTCState& cs = m_crtc_state;
  const u64 clock = m_console_is_pal ? PAL_GPU_CLOCK_PER_75 : NTSC_GPU_CLOCK_PER_75;
  // The remainder of the clock conversion is carried to the next tick, so repeated short runs do
  // not drift.
  const u64 g = static_cast<u64>(ticks) * clock + cs.fractional_ticks;
  cs.fractional_ticks = static_cast<u32>(g % CPU_CLOCK_PER_75);
  const u64 gpu_ticks = g / CPU_CLOCK_PER_75;
  const u64 old_tick = cs.current_tick_in_scanline;
  const u64 new_tick = old_tick + gpu_ticks;

  if (Timers::IsExternalCountingEnabled(0))
  {
    // Partial dots are carried as well: 21 ticks with 3 left over and divider 8 make exactly 3
    // dots.
    const u64 dot_ticks = gpu_ticks + cs.fractional_dot_ticks;
    const u64 dots = dot_ticks / cs.dot_clock_divider;
    cs.fractional_dot_ticks = static_cast<u32>(dot_ticks % cs.dot_clock_divider);
    if (dots > 0)
      Timers::AddTicks(0, static_cast<u32>(dots));
  }

  const u64 hblank_start = cs.horizontal_active_end;
  const auto update_hblank = [&cs]() {
    cs.in_hblank =
      cs.current_tick_in_scanline >= cs.horizontal_active_end || cs.current_tick_in_scanline < cs.horizontal_active_start;
    Timers::SetGate(0, cs.in_hblank);
  };

  // Within one scanline only hblank can change, so frame and field handling is skipped. Timer 1
  // advances if this step crossed the start of hblank.
  if (new_tick < cs.horizontal_total)
  {
    cs.current_tick_in_scanline = static_cast<u32>(new_tick);
    update_hblank();
    if (Timers::IsExternalCountingEnabled(1) && old_tick < hblank_start && new_tick >= hblank_start)
      Timers::AddTicks(1, 1);
    UpdateCRTCTickEvent();
    m_crtc_event_running = false;
    return;
  }

  cs.current_tick_in_scanline = static_cast<u32>(new_tick % cs.horizontal_total);
  update_hblank();
  u64 lines = new_tick / cs.horizontal_total;
  if (Timers::IsExternalCountingEnabled(1))
  {
    // Counts how often hblank began. From tick 100, two line ends and a stop at 3300 (hblank
    // starts at 3288) give 2 + 1 = 3. From tick 3300, one line end and a stop at 50 give 1 - 1 =
    // 0, as that hblank was already counted.
    const u64 hblanks = lines + (cs.current_tick_in_scanline >= hblank_start ? 1 : 0) - (old_tick >= hblank_start ? 1 : 0);
    if (hblanks > 0)
      Timers::AddTicks(1, static_cast<u32>(hblanks));
  }

  bool frame_done = false;
  while (lines > 0)
  {
    const u32 prev_scanline = cs.current_scanline;
    // Steps never pass the end of a frame, so a long run still handles vblank and the field change
    // for each frame.
    const u32 chunk = static_cast<u32>(std::min<u64>(lines, cs.vertical_total - prev_scanline));
    lines -= chunk;
    cs.current_scanline = prev_scanline + chunk;

    if (prev_scanline < cs.vertical_display_start && cs.current_scanline >= cs.vertical_display_end && cs.in_vblank)
      SetVBlank(false);

    const bool new_vblank =
      cs.current_scanline >= cs.vertical_display_end || cs.current_scanline < cs.vertical_display_start;
    if (new_vblank != cs.in_vblank)
    {
      if (new_vblank)
      {
        // Queued drawing is finished and the display updated before vblank is raised, so the
        // picture shows VRAM as it was when the frame ended.
        FlushRender();
        UpdateDisplay();
        cs.interlaced_display_field = Is480LineInterlaced(m_GPUSTAT) ? (cs.interlaced_field ^ 1) : 0;
        frame_done = true;
      }
      SetVBlank(new_vblank);
    }

    if (cs.current_scanline >= cs.vertical_total)
    {
      cs.current_scanline = 0;
      if (GetBit(m_GPUSTAT, GPUSTATBits::VERTICAL_INTERLACE))
      {
        // The status bit takes the field that is ending, so it must be set before the field flips.
        SetBit(m_GPUSTAT, GPUSTATBits::INTERLACE_FIELD, cs.interlaced_field == 1);
        cs.interlaced_field ^= 1;
      }
      else
      {
        cs.interlaced_field = 0;
        SetBit(m_GPUSTAT, GPUSTATBits::INTERLACE_FIELD, false);
      }
    }
  }

  const u32 start_y = cs.regs.StartY();
  if (Is480LineInterlaced(m_GPUSTAT))
  {
    // Field and start row together give the parity of the VRAM rows on display: an odd start row
    // with field 1 gives 0. FillVRAM relies on this value.
    cs.active_line_lsb = static_cast<u8>((cs.interlaced_display_field != 0) ^ (start_y & 1));
    SetBit(m_GPUSTAT, GPUSTATBits::DISPLAY_LINE_ODD, (start_y + (cs.in_vblank ? 0 : cs.interlaced_display_field)) & 1);
  }
  else
  {
    cs.active_line_lsb = 0;
    SetBit(m_GPUSTAT, GPUSTATBits::DISPLAY_LINE_ODD, (start_y + cs.current_scanline) & 1);
  }

  // The event is rescheduled and the flag cleared before the frame is announced, so a hook that
  // reads GPU timing finds a consistent state.
  UpdateCRTCTickEvent();
  m_crtc_event_running = false;
  if (frame_done)
  {
    if (SystemHooks::g_installed.frame_done)
      SystemHooks::g_installed.frame_done();
    else
      TimingEvents::SetFrameDone();
  }
}
