// Console GPU: VRAM, GPUSTAT/GPUREAD, the GP0 FIFO and GP1, display timing. The renderers derive
// from GPU; the bus, DMA channel 2 and the root counters reach the running one through the
// static entry points, which behave as "no GPU present" while none exists.
#pragma once

#include "core/core_types.h"
#include "util/gpu_texture.h"

#include "common/types.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class SmallStringBase;
enum class RenderAPI : u8;

class Error;
class MediaCapture;
class StateWrapper;
class GPUPipeline;
class TimingEvent;
struct Settings;
namespace Threading {
class Thread;
}

inline constexpr u32 VRAM_WIDTH = 1024;
inline constexpr u32 MAX_VRAM_HEIGHT = 1024;
inline constexpr u32 VRAM_SIZE_PIXELS = VRAM_WIDTH * MAX_VRAM_HEIGHT;

// 1024 x 1024 pixels; the first VRAM-height rows are used. Page-aligned, so that a device can download
// into it directly.
alignas(4096) extern u16 g_vram[VRAM_SIZE_PIXELS];
// The back end's CLUT cache.
extern std::array<u16, 256> g_gpu_clut;

enum class GPUHardwareType : u8
{
  Standard,
  Type1,
  Type2,
};

// The machine's GPU variant and VRAM size, and every decode that differs by variant.
struct GPUHardwareLayout
{
  GPUHardwareType type = GPUHardwareType::Standard;
  u32 vram_height = 512;

  u32 LineMask() const { return vram_height - 1; }
  u32 VRAMBytes() const { return vram_height * VRAM_WIDTH * 2; }
  bool IsType1() const { return type == GPUHardwareType::Type1; }
  bool IsType2() const { return type == GPUHardwareType::Type2; }

  // Draw mode register from a GP0 E1 / texture page value.
  u16 DecodeDrawMode(u16 value, bool texture_disable_allowed) const;
  // Texture page attribute of a textured polygon merged into the current draw mode.
  u16 MergePolygonTexturePage(u16 draw_mode, u16 attribute) const;
  u16 PaletteMask() const { return (IsType1() || (IsType2() && vram_height > 512)) ? 0xFFFF : 0x7FFF; }
  // Shift of Y in the drawing-area words (GP0 E3/E4, GetGPUInfo 3/4).
  u32 AreaYShift() const { return IsType1() ? 12 : 10; }
  // Shift of Y in the drawing-offset word (GP0 E5, GetGPUInfo 5).
  u32 OffsetYShift() const { return IsType1() ? 12 : 11; }
  // GP1 05 value to the stored display start (X bits 0-9, Y from bit 10).
  u32 DecodeDisplayStart(u32 value) const;
  // GetGPUInfo 7: the version answer, or 0 when GPUREAD stays unchanged.
  u32 GPUInfoVersion() const { return IsType2() ? 2 : (IsType1() ? 1 : 0); }
};

extern GPUHardwareLayout g_gpu_layout;

// A 5-bit VRAM channel widened to 8 bits, rounded to nearest: (c * 255 + 15) / 31.
inline constexpr std::array<u8, 32> VRAM_CHANNEL_TO_8BIT = [] {
  std::array<u8, 32> table{};
  for (u32 c = 0; c < 32; c++)
    table[c] = static_cast<u8>((c * 255 + 15) / 31);
  return table;
}();

// A VRAM pixel as RGBA8 (red in the lowest byte); alpha from bit 15 unless forced opaque.
constexpr u32 VRAMPixelToRGBA8(u16 pixel, bool opaque)
{
  const u32 alpha = (opaque || (pixel & 0x8000)) ? 0xFFu : 0u;
  return static_cast<u32>(VRAM_CHANNEL_TO_8BIT[pixel & 31]) |
         (static_cast<u32>(VRAM_CHANNEL_TO_8BIT[(pixel >> 5) & 31]) << 8) |
         (static_cast<u32>(VRAM_CHANNEL_TO_8BIT[(pixel >> 10) & 31]) << 16) | (alpha << 24);
}

// An 11-bit signed coordinate field.
constexpr s32 SignExtend11(u32 value)
{
  return static_cast<s32>(value << 21) >> 21;
}

// The renderer of the running system; null while none exists.
class GPU;
extern std::unique_ptr<GPU> g_gpu;

namespace GPUSTATBits {
inline constexpr u32 INTERLACE_FIELD = 13;
inline constexpr u32 REVERSE = 14;
inline constexpr u32 TEXTURE_DISABLE = 15;
inline constexpr u32 HRES2 = 16;
inline constexpr u32 VERTICAL_RESOLUTION = 19;
inline constexpr u32 PAL_MODE = 20;
inline constexpr u32 DISPLAY_24BIT = 21;
inline constexpr u32 VERTICAL_INTERLACE = 22;
inline constexpr u32 DISPLAY_DISABLE = 23;
inline constexpr u32 INTERRUPT_REQUEST = 24;
inline constexpr u32 DMA_REQUEST = 25;
inline constexpr u32 READY_TO_RECEIVE_COMMAND = 26;
inline constexpr u32 READY_TO_SEND_VRAM = 27;
inline constexpr u32 READY_TO_RECEIVE_DMA = 28;
inline constexpr u32 DISPLAY_LINE_ODD = 31;
} // namespace GPUSTATBits

struct GPUTextureWindow
{
  u8 and_x;
  u8 and_y;
  u8 or_x;
  u8 or_y;
};

struct GPUDrawingArea
{
  u32 left, top, right, bottom;
};

// Right and bottom exclusive; all zero for an empty area.
struct GPUClampedDrawingArea
{
  s32 left, top, right, bottom;
};

enum class GPUBlitterState : u8
{
  Idle,
  ReadingVRAM,
  WritingVRAM,
  DrawingPolyLine,
  Count
};

// The first word of commands 20-7F.
struct GPURenderCommand
{
  u32 bits;

  u32 Color() const { return bits & 0xFFFFFF; }
  bool RawTexture() const { return (bits >> 24) & 1; }
  bool Transparent() const { return (bits >> 25) & 1; }
  bool Textured() const { return (bits >> 26) & 1; }
  bool Quad() const { return (bits >> 27) & 1; }
  bool Polyline() const { return (bits >> 27) & 1; }
  u32 RectangleSize() const { return (bits >> 27) & 3; }
  bool Shaded() const { return (bits >> 28) & 1; }
  u32 Primitive() const { return bits >> 29; }
};

// A rectangle in window or texture pixels; right and bottom exclusive.
struct GPUDisplayRect
{
  s32 left, top, right, bottom;

  s32 Width() const { return right - left; }
  s32 Height() const { return bottom - top; }
  // Whether every pixel of a width x height target lies inside.
  bool Covers(u32 width, u32 height) const
  {
    return left <= 0 && top <= 0 && right >= static_cast<s32>(width) && bottom >= static_cast<s32>(height);
  }
  bool operator==(const GPUDisplayRect&) const = default;
};

// What the presentation draws: a texture and the view inside it. Nothing is drawn without a texture.
struct GPUDisplayView
{
  GPUTexture* texture;
  GPUTexture* depth;
  s32 x, y, width, height;
};

class GPU
{
public:
  static constexpr u32 FIFO_CAPACITY = 4096;
  static constexpr u64 CPU_WRITE_ADDRESS = 0xFFFFFFFF00000000ull;
  static constexpr u32 NTSC_GPU_CLOCK_PER_75 = 715909;
  static constexpr u32 PAL_GPU_CLOCK_PER_75 = 709379;
  static constexpr u32 CPU_CLOCK_PER_75 = 451584;

  struct CRTCState
  {
    struct Regs
    {
      u32 display_address_start;
      u32 horizontal_display_range;
      u32 vertical_display_range;

      u32 X1() const { return horizontal_display_range & 0xFFF; }
      u32 X2() const { return (horizontal_display_range >> 12) & 0xFFF; }
      u32 Y1() const { return vertical_display_range & 0x3FF; }
      u32 Y2() const { return (vertical_display_range >> 10) & 0x3FF; }
      u32 StartX() const { return display_address_start & 0x3FF; }
      u32 StartY() const { return display_address_start >> 10; }
    } regs;

    u16 dot_clock_divider;
    u16 display_width;
    u16 display_height;
    u16 display_origin_left;
    u16 display_origin_top;
    u16 display_vram_left;
    u16 display_vram_top;
    u16 display_vram_width;
    u16 display_vram_height;
    u16 horizontal_total;
    u16 horizontal_visible_start;
    u16 horizontal_visible_end;
    u16 horizontal_display_start;
    u16 horizontal_display_end;
    u16 vertical_total;
    u16 vertical_visible_start;
    u16 vertical_visible_end;
    u16 vertical_display_start;
    u16 vertical_display_end;
    u16 horizontal_active_start; // hblank end
    u16 horizontal_active_end;   // hblank start

    u32 fractional_ticks;
    u32 current_tick_in_scanline;
    u32 current_scanline;
    u32 fractional_dot_ticks;

    bool in_hblank;
    bool in_vblank;
    u8 interlaced_field;
    u8 interlaced_display_field;
    u8 active_line_lsb;
  };

  struct Counters
  {
    u32 reads, writes, copies, vertices, primitives;
  };

  GPU();
  virtual ~GPU();

  // Which GPU of this process this is, counted from 1: tells a recreated GPU from the one before it.
  u64 GetCreationNumber() const { return m_creation_number; }

  GPU(const GPU&) = delete;
  GPU& operator=(const GPU&) = delete;

  virtual Threading::Thread* GetBackendThread() const = 0;
  virtual bool IsHardwareRenderer() const = 0;
  virtual bool Initialize(Error* error);
  virtual void Reset(bool clear_vram);
  // A state refused as damaged fills error and leaves the GPU reset.
  virtual bool DoState(StateWrapper& sw, GPUTexture** host_texture, bool update_display, Error* error = nullptr);
  virtual void RestoreDeviceContext();
  // False when the renderer cannot go on with the new settings (the system core then replaces it).
  virtual bool UpdateSettings(const Settings& old_settings);
  virtual void UpdateResolutionScale();
  virtual std::tuple<u32, u32> GetEffectiveDisplayResolution(bool scaled = true) const;
  virtual std::tuple<u32, u32> GetFullDisplayResolution(bool scaled = true) const;
  virtual void FlushRender() = 0;
  virtual void ReadVRAM(u32 x, u32 y, u32 width, u32 height) = 0;
  virtual void FillVRAM(u32 x, u32 y, u32 width, u32 height, u32 color);
  virtual void UpdateVRAM(u32 x, u32 y, u32 width, u32 height, const void* data, bool set_mask, bool check_mask);
  virtual void CopyVRAM(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height);
  virtual void DispatchRenderCommand() = 0;
  virtual void UpdateCLUT(u16 palette_reg, bool clut_is_8bit) = 0;
  virtual void UpdateDisplay() = 0;
  virtual void DrawRendererStatsWindow();
  virtual void OnDisplayStartChanged();

  // --- Presentation of the display texture ---
  // Builds the pipeline groups asked for; false (with error) when a shader or pipeline cannot be built.
  // Without a graphics device there is nothing to build.
  bool CompileDisplayPipelines(bool display, bool deinterlace, bool chroma_smoothing, Error* error = nullptr);
  const GPUDisplayView& GetDisplayView() const { return m_display_view; }
  void SetDisplayTexture(GPUTexture* texture, GPUTexture* depth, s32 view_x, s32 view_y, s32 view_width,
                         s32 view_height);
  void ClearDisplayTexture();
  // Turns the display texture holding one field into a full-height picture.
  bool Deinterlace(u32 field, u32 line_skip, u32 line_band);
  bool DeinterlaceExtractField(u32 slot, GPUTexture* src, u32 x, u32 y, u32 width, u32 height, u32 line_skip,
                               u32 line_band);
  bool ApplyChromaSmoothing();
  void DestroyDeinterlaceTextures();
  float GetDisplayAspectRatio() const;
  void CalculateDrawRect(s32 window_width, s32 window_height, bool apply_aspect_ratio, GPUDisplayRect* display_rect,
                         GPUDisplayRect* draw_rect) const;
  bool CalculateCyberLeadPanelRect(s32 window_width, s32 window_height, bool apply_aspect_ratio,
                                   GPUDisplayRect* panel_rect) const;
  bool PresentDisplay();
  bool RenderDisplay(GPUTexture* target, const GPUDisplayRect& display_rect, const GPUDisplayRect& draw_rect,
                     bool postfx);

  // --- Screenshots and statistics ---
  void CalculateScreenshotSize(DisplayScreenshotMode mode, u32* width, u32* height, GPUDisplayRect* display_rect,
                               GPUDisplayRect* draw_rect) const;
  bool RenderScreenshotToBuffer(u32 width, u32 height, const GPUDisplayRect& display_rect,
                                const GPUDisplayRect& draw_rect, bool postfx, std::vector<u32>* pixels, u32* stride,
                                GPUTexture::Format* format);
  // Written through a temporary file beside the path, which replaces the path only once complete. The display
  // chain draws into screen-resolution screenshots unless postfx says otherwise.
  bool RenderScreenshotToFile(std::string path, DisplayScreenshotMode mode, u8 quality, bool compress_on_thread,
                              bool show_osd_messages, std::optional<bool> postfx = std::nullopt);
  // Per-frame averages over the last frame_count frames; zeroes the counters.
  void UpdateStatistics(u32 frame_count);
  std::string GetStatsString() const;
  std::string GetMemoryStatsString() const;
  // The same texts appended to `str`, for callers that format every frame.
  void AppendStatsString(SmallStringBase& str) const;
  void AppendMemoryStatsString(SmallStringBase& str) const;
  // "None", "D3D11", "D3D12", "Vulkan", "OpenGL", "OpenGLES", "Metal"; "Unknown" past those.
  static const char* GetRenderAPIShortName(RenderAPI api);
  // The "GPU" debug window: the renderer's statistics, then the GPU and CRTC state.
  void DrawDebugStateWindow();
  // Waits for the screenshot threads still writing, except the calling one.
  static void JoinScreenshotThreads();

  struct Statistics
  {
    u32 reads, writes, copies, vertices, primitives;
    u32 streamed_bytes, draws, barriers, render_passes, downloads, texture_copies, uploads;
  };
  const Statistics& GetStatistics() const { return m_statistics; }

  // I/O entry points for the running GPU (g_gpu).
  static u32 ReadRegister(u32 offset);
  static void WriteRegister(u32 offset, u32 value);
  // Runs the "GPU CRTC Tick" event early, always when forced, else only when the scanline has ended.
  static void SynchronizeCRTC(bool force);
  // Schedules the display timing's next event again, after a timer mode write changed what it waits for.
  static void RescheduleCRTC();
  static void DMAWrite(const u32* words, u32 word_count, u32 first_address, s32 address_step);
  static void DMARead(u32* words, u32 word_count);
  // The system core's reset (VRAM cleared) and teardown of the running GPU.
  static void ResetRunningGPU();
  static void DestroyRunningGPU();
  // The run loop's calls on the running GPU; without one nothing is flushed, shown or written.
  static bool HasRunningGPU();
  static void FlushRunningRender();
  static void RestoreRunningDeviceContext();
  static bool PresentRunningDisplay();
  static bool IsRunningHardwareRenderer();
  struct DisplaySize
  {
    u32 width;
    u32 height;
    float aspect_ratio;
  };
  static DisplaySize GetRunningDisplaySize();
  static bool RenderRunningScreenshotToFile(std::string path, DisplayScreenshotMode mode, u8 quality,
                                            bool compress_on_thread, bool show_osd_message);
  // False when the running renderer could not take the settings and has to be replaced.
  static bool UpdateRunningGPUSettings(const Settings& old_settings);
  // Statistics of the running GPU and the device: cleared, or averaged over the last frames.
  static void ResetRunningStatistics();
  static void UpdateRunningStatistics(u32 frame_count);
  // CPU time of the running GPU's back-end thread in nanoseconds; 0 without one.
  static u64 GetRunningBackendThreadTimeNs();
  // Draws the running GPU's displayed frame into the capture's texture and hands it over; false when
  // there is nothing to draw with or the capture could not take it.
  static bool SendDisplayToMediaCapture(MediaCapture* capture);
  // Replaces the running GPU with a new software GPU; false, with the reason, when it fails.
  static bool CreateRunningSoftwareGPU(Error* error);
  // Replaces the running GPU with a new hardware renderer on the current device; false, with the reason
  // (logged), when it cannot start, and then no GPU runs.
  static bool CreateRunningHardwareGPU(Error* error);
  // The running GPU's state section without host texture; false without a GPU.
  static bool DoRunningState(StateWrapper& sw, bool update_display);

  // Register operations of this GPU.
  u32 ReadGPUSTAT();
  u32 ReadGPUREAD();
  void WriteGP1(u32 value);
  // One word into the FIFO; the high half is the RAM address, or CPU_WRITE_ADDRESS >> 32 for the CPU.
  void PushGP0(u32 word, u32 address_high)
  {
    if (m_fifo_count == FIFO_CAPACITY && !MakeFIFORoom(word))
      return;
    m_fifo[m_fifo_write] = (static_cast<u64>(address_high) << 32) | word;
    m_fifo_write = (m_fifo_write + 1) % FIFO_CAPACITY;
    m_fifo_count++;
  }

  void SoftReset();
  void UpdateDMARequest();
  void SetDrawMode(u16 value);
  void UpdateCommandTickEvent();
  void ExecuteCommands(bool ignore_run_ahead = false);
  void FinishVRAMWrite();
  void UpdateCRTCConfig();
  void UpdateCRTCDisplayParameters();
  void UpdateCRTCTickEvent();
  bool IsCRTCScanlineEnded() const;

  // VRAM operations on wrapped rectangles, shared with the renderers' back ends.
  static void FillVRAMRows(u32 x, u32 y, u32 width, u32 height, u16 pixel, bool interlaced, u32 active_line_lsb);
  static void WriteVRAMRows(u32 x, u32 y, u32 width, u32 height, const u16* pixels, bool set_mask, bool check_mask);
  static void CopyVRAMRows(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height, bool set_mask,
                           bool check_mask);

  // Copies the wrapped VRAM rectangle row by row (for the debug dumps).
  static std::vector<u16> GetVRAMRectangle(u32 x, u32 y, u32 width, u32 height);

  // Writes the used VRAM to a ".png" image (opaque) or a ".bin" file (rows of little-endian pixels),
  // chosen by the extension without regard to case. An older file stays unless the write completes.
  bool DumpVRAMToFile(const char* filename);
  // 16-bit pixels (stride in bytes) as an image, format by extension; alpha from bit 15 unless removed.
  static bool WriteVRAMImage(const char* filename, u32 width, u32 height, u32 stride, const void* pixels,
                             bool remove_alpha);
  // A debug dump of a transfer's pixels, "{kind}_{id}.png" in the dumps folder; id counts up.
  static void WriteTransferDump(const char* kind, u32* id, u32 width, u32 height, const u16* pixels);

  bool IsInterlacedRenderingEnabled() const;

  // Drawing time in command ticks, the same for every renderer. Interlaced drawing (480-line interlace
  // without drawing to the displayed field) costs half, whatever the force-progressive setting says.
  bool IsDrawCostInterlaced() const { return (m_GPUSTAT & 0x480400u) == 0x480000u; }
  // A triangle from its native positions, clamped into the drawing area.
  s32 TriangleDrawCost(s32 x0, s32 y0, s32 x1, s32 y1, s32 x2, s32 y2, GPURenderCommand rc) const;
  // A rectangle of its clipped width and height.
  s32 RectangleDrawCost(s32 width, s32 height, GPURenderCommand rc) const;
  // A line segment of its clipped width and height; with width 0 the line count of a box of that height.
  s32 LineDrawCost(s32 width, s32 height) const;
  // A bounding box (right and bottom exclusive) within the size limits and meeting the clamped drawing
  // area: its clipped width and height, or false.
  bool ClipDrawBox(s32 min_x, s32 min_y, s32 max_x, s32 max_y, s32* width, s32* height) const;
  float ComputeVerticalFrequency() const;

  // State views for the renderers and tests.
  u32 GetGPUSTAT() const { return m_GPUSTAT; }
  u16 GetDrawMode() const { return m_draw_mode; }
  u16 GetPalette() const { return m_palette; }
  u32 GetTextureWindowValue() const { return m_texture_window_value; }
  const GPUTextureWindow& GetTextureWindow() const { return m_texture_window; }
  const GPUDrawingArea& GetDrawingArea() const { return m_drawing_area; }
  const GPUClampedDrawingArea& GetClampedDrawingArea() const { return m_clamped_drawing_area; }
  s32 GetDrawingOffsetX() const { return m_drawing_offset_x; }
  s32 GetDrawingOffsetY() const { return m_drawing_offset_y; }
  const CRTCState& GetCRTCState() const { return m_crtc_state; }
  GPUBlitterState GetBlitterState() const { return m_blitter_state; }
  s32 GetPendingCommandTicks() const { return m_pending_command_ticks; }
  u32 GetFIFOCount() const { return m_fifo_count; }
  GPURenderCommand GetRenderCommand() const { return m_render_command; }
  const Counters& GetCounters() const { return m_counters; }
  s32 GetCLUTRegister() const { return m_clut_reg; }
  bool IsCLUT8Bit() const { return m_clut_is_8bit; }
  bool IsConsolePAL() const { return m_console_is_pal; }
  void SetConsolePAL(bool pal) { m_console_is_pal = pal; }

  // The renderer's part of the FIFO: the command's parameter words follow the read index.
  u64 FIFOPeek(u32 index = 0) const { return m_fifo[(m_fifo_read + index) % FIFO_CAPACITY]; }
  u32 FIFOPop()
  {
    const u32 word = static_cast<u32>(m_fifo[m_fifo_read]);
    m_fifo_read = (m_fifo_read + 1) % FIFO_CAPACITY;
    m_fifo_count--;
    return word;
  }
  const std::vector<u32>& GetTransferWordBuffer() const { return m_blit_buffer; }
  const std::vector<u32>& GetPolylineAddressBuffer() const { return m_polyline_addresses; }
  void AddCommandTicks(s32 ticks) { m_pending_command_ticks += ticks; }

  bool texture_page_changed = false;
  bool texture_window_changed = false;
  bool drawing_area_changed = false;

  static void CRTCTickEventCallback(void* param, u32 ticks, u32 ticks_late);
  static void CommandTickEventCallback(void* param, u32 ticks, u32 ticks_late);
  static TimingEvent& CRTCEvent();
  static TimingEvent& CommandEvent();

private:
  using CommandHandler = bool (GPU::*)();
  // Decodes what it can of a full FIFO; false (the word dropped and logged) when it stays full.
  bool MakeFIFORoom(u32 word);
  static const std::array<CommandHandler, 256> s_GP0_command_handlers;

  void CRTCTick(u32 ticks);
  void CommandTick(u32 ticks);
  void SynchronizeCRTCIfInterlaced();
  void ClearCommandState();
  void ScheduleOrStopCommandEvent();
  void UpdateCLUTIfNeeded(u16 draw_mode, u16 palette);
  void SetPalette(u16 value);
  void RecomputeClampedDrawingArea();
  void UpdateReadyBit();
  void HandleGetGPUInfoCommand(u32 value);
  bool PolylineStep();
  void MoveFIFOToPolylineBuffers(u32 count);
  void UpdateConsoleDisplayArea(u32 height_shift, u32 line_shift);
  void UpdateArcadeDisplayArea(u32 height_shift, u32 line_shift);
  void SetVBlank(bool state);
  bool DoStateFields(StateWrapper& sw, Error* error);

  bool HandleNOPCommand();
  bool HandleClearCacheCommand();
  bool HandleFillVRAMCommand();
  bool HandleInterruptRequestCommand();
  bool HandleRenderPolygonCommand();
  bool HandleRenderLineCommand();
  bool HandleRenderPolyLineCommand();
  bool HandleRenderRectangleCommand();
  bool HandleCopyRectangleVRAMToVRAMCommand();
  bool HandleCopyRectangleCPUToVRAMCommand();
  bool HandleCopyRectangleVRAMToCPUCommand();
  bool HandleSetDrawModeCommand();
  bool HandleSetTextureWindowCommand();
  bool HandleSetDrawingAreaTopLeftCommand();
  bool HandleSetDrawingAreaBottomRightCommand();
  bool SetDrawingAreaCorner(u32& x_field, u32& y_field);
  bool HandleSetDrawingOffsetCommand();
  bool HandleSetMaskBitCommand();
  bool HandleUnknownGP0Command();
  static std::array<CommandHandler, 256> BuildCommandHandlerTable();
  // False (with words needed set) while fewer than count words are queued.
  bool NeedWords(u32 count);
  void EndCommand();

  u32 m_GPUSTAT = 0;
  u16 m_draw_mode = 0;
  u16 m_type1_raw_draw_mode = 0;
  u16 m_palette = 0;
  u32 m_texture_window_value = 0;
  GPUTextureWindow m_texture_window{0xFF, 0xFF, 0, 0};
  u8 m_reserved_state_bytes[2] = {};
  GPUDrawingArea m_drawing_area{};
  GPUClampedDrawingArea m_clamped_drawing_area{};
  s32 m_drawing_offset_x = 0;
  s32 m_drawing_offset_y = 0;
  bool m_texture_disable_allowed = false;
  s32 m_clut_reg = -1;
  bool m_clut_is_8bit = false;

  bool m_force_progressive_scan = false;
  bool m_force_ntsc_timings = false;
  bool m_console_is_pal = false;
  u32 m_fifo_size = 16;
  u32 m_max_run_ahead = 128;

  CRTCState m_crtc_state{};

  std::unique_ptr<u64[]> m_fifo;
  u64 m_creation_number = 0;
  u32 m_fifo_read = 0;
  u32 m_fifo_write = 0;
  u32 m_fifo_count = 0;

  GPUBlitterState m_blitter_state = GPUBlitterState::Idle;
  u32 m_command_words_needed = 0;
  s32 m_pending_command_ticks = 0;
  bool m_command_event_running = false;
  bool m_crtc_event_running = false;
  bool m_last_dma_request = false;
  u32 m_GPUREAD_latch = 0;
  u32 m_gpu_info_register = 0;
  GPURenderCommand m_render_command{0};
  struct
  {
    u16 x, y, width, height, col, row;
  } m_vram_transfer{};
  std::vector<u32> m_blit_buffer;
  std::vector<u32> m_polyline_addresses;
  u32 m_blit_remaining_words = 0;

  Counters m_counters{};
  Statistics m_statistics{};

  // Presentation.
  void DestroyDisplayResources();
  // `flip_y` turns the picture over in the target (OpenGL: top row first in memory, as the chains want it).
  bool DrawDisplayPass(GPUTexture* target, const GPUDisplayView& source, GPUPipeline* pipeline,
                       const GPUDisplayRect& rect, const float params[4], u32 rotation, bool linear, bool flip_y);
  // Runs the internal chain on the display texture; *source shows the result when it succeeded.
  void ApplyInternalPostProcessing(GPUDisplayView* source);

  GPUDisplayView m_display_view{};
  std::unique_ptr<GPUPipeline> m_display_pipeline;
  std::unique_ptr<GPUPipeline> m_display_upscale_pipeline;
  std::unique_ptr<GPUPipeline> m_display_gain_pipeline;
  std::unique_ptr<GPUPipeline> m_deinterlace_extract_pipeline;
  std::unique_ptr<GPUPipeline> m_deinterlace_pipeline;
  std::unique_ptr<GPUPipeline> m_chroma_smoothing_pipeline;
  std::array<std::unique_ptr<GPUTexture>, 4> m_deinterlace_buffers;
  std::unique_ptr<GPUTexture> m_deinterlace_texture;
  std::unique_ptr<GPUTexture> m_chroma_smoothing_texture;
  u32 m_current_deinterlace_buffer = 0;

  u32 m_cpu_to_vram_dump_id = 0;
  u32 m_vram_to_cpu_dump_id = 0;
};
