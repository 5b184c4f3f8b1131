// The overlays drawn over the display.
#include "core/imgui_overlays.h"
#include "core/arcade_output.h"
#include "core/cdrom/cdrom.h"
#include "core/cpu/cpu_core.h"
#include "core/cyber_lead.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/dma.h"
#include "core/gpu/gpu.h"
#include "core/imgui_manager.h"
#include "core/mdec.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/system.h"
#include "core/system_hooks.h"
#include "core/timers.h"

#include "util/gpu_device.h"
#include "util/imgui_manager.h"
#include "util/media_capture.h"

#include "common/small_string.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <string>

// --- Performance overlay ----------------------------------------------------------------------------

void ImGuiManager::FormatTimeShare(SmallStringBase& str, double usage, double time)
{
  // With one decimal these values would print as "100.0%", so they get the shorter form, while
  // 99.94 still prints "99.9%". Anything above 100 reads "100%" too, and the time in brackets is
  // left as measured.
  if (usage >= 99.95)
    str.append_format("100% ({:.2f}ms)", time);
  else
    str.append_format("{:.1f}% ({:.2f}ms)", usage, time);
}

namespace {

// IM_COL32 takes red, green, blue, alpha. The shadow's alpha of 100 out of 255 lets the picture
// show through, and the other three are opaque.
constexpr ImU32 OVERLAY_TEXT_COLOR = IM_COL32(255, 255, 255, 255);
constexpr ImU32 OVERLAY_SHADOW_COLOR = IM_COL32(0, 0, 0, 100);
constexpr ImU32 OVERLAY_SLOW_COLOR = IM_COL32(255, 100, 100, 255);
constexpr ImU32 OVERLAY_FAST_COLOR = IM_COL32(100, 255, 100, 255);

constexpr const char* ICON_PAUSE = "\xE2\x8F\xB8";        // U+23F8
constexpr const char* ICON_FAST_FORWARD = "\xE2\x8F\xA9"; // U+23E9
constexpr const char* ICON_REWIND = "\xE2\x8F\xAA";       // U+23EA

// The right-aligned column of the performance overlay, top down.
struct OverlayColumn
{
  // The global UI scale; sizes that are not stored here are multiplied by it where they are used.
  float scale;
  // How far right and down the dark copy of a text sits, in pixels.
  float shadow_offset;
  // Distance from the right edge of the display, and also the starting value of y.
  float margin;
  float spacing;
  // Top of the next item. Whatever is drawn in the column moves it down, so the order of the calls
  // is the order on screen.
  float y;

  // Draws one right-aligned line at y and moves y below it. An empty text draws nothing, yet ImGui
  // measures it as one line high, so y still advances and later lines keep their place.
  void Line(ImFont* font, const SmallStringBase& text, ImU32 color)
  {
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.length());
    const float x = ImGui::GetIO().DisplaySize.x - margin - size.x;
    if (!text.empty())
    {
      ImDrawList* dl = ImGui::GetBackgroundDrawList();
      // The shadow goes in first because a draw list paints in the order of its calls; the other
      // way round it would darken the text.
      dl->AddText(font, font->FontSize, ImVec2(x + shadow_offset, y + shadow_offset), OVERLAY_SHADOW_COLOR,
                  text.c_str(), text.c_str() + text.length());
      dl->AddText(font, font->FontSize, ImVec2(x, y), color, text.c_str(), text.c_str() + text.length());
    }
    y += size.y + spacing;
  }
};

// "CPU: " on the plain recompiler, else the tags of what differs from it.
void AppendCPUPrefix(SmallStringBase& text)
{
  // Asked separately from the execution mode setting, because the interpreter can be the one
  // running whatever the setting names. It then takes precedence over the mode tags below.
  const bool interpreting = CPU::IsInterpreterActive();
  if (!g_settings.cpu_overclock_active && !g_settings.cpu_recompiler_memory_exceptions &&
      !g_settings.cpu_recompiler_icache && !interpreting &&
      g_settings.cpu_execution_mode == CPUExecutionMode::Recompiler)
  {
    text.append("CPU: ");
    return;
  }

  text.append("CPU[");
  // Tracks whether a slash is needed before the next tag. An overclock of 3/2 with the instruction
  // cache option on gives "CPU[150/IC]: ".
  bool first = true;
  const auto tag = [&text, &first](std::string_view t) {
    if (!first)
      text.append('/');
    text.append(t);
    first = false;
  };
  if (g_settings.cpu_overclock_active)
  {
    SmallString percent;
    // Whole percent, rounded down by the integer division: 4/3 gives 400 / 3 = 133. The
    // denominator must not be zero.
    percent.format("{}", (g_settings.cpu_overclock_numerator * 100u) / g_settings.cpu_overclock_denominator);
    tag(percent.view());
  }
  if (interpreting)
    tag("I");
  else if (g_settings.cpu_execution_mode == CPUExecutionMode::NewRec)
    tag("NR");
  else if (g_settings.cpu_execution_mode == CPUExecutionMode::CachedInterpreter)
    tag("CI");
  else
  {
    // Reached just for the recompiler mode without an active interpreter, so these two options
    // leave no tag in the other modes, even when they are switched on.
    if (g_settings.cpu_recompiler_icache)
      tag("IC");
    if (g_settings.cpu_recompiler_memory_exceptions)
      tag("ME");
  }
  text.append("]: ");
}

// Adds the text lines the settings ask for, from the top, and leaves column.y below the last one
// for the frame time graph and the recording box. One string serves all the lines: format and
// assign replace its content, while the append calls need a clear first.
void DrawStatisticsColumn(OverlayColumn& column, System::State state)
{
  const System::PacingInfo& pacing = System::GetPacingInfo();
  const bool fast_forward = pacing.fast_forward_enabled || pacing.turbo_enabled;
  const bool paused = (state == System::State::Paused);
  // The status indicators count here just when there is an icon to show for being paused or fast,
  // so a normally running machine with nothing else enabled leaves at once.
  const bool enter =
    g_settings.display_show_fps || g_settings.display_show_speed || g_settings.display_show_gpu_stats ||
    g_settings.display_show_resolution || g_settings.display_show_cpu_usage ||
    (g_settings.display_show_status_indicators && (paused || fast_forward));
  if (!enter)
    return;

  ImFont* const fixed_font = ImGuiManager::GetFixedFont();
  ImFont* const text_font = ImGuiManager::GetTextFont();
  SmallString text;

  // The figures belong to a running machine. When paused, this branch is skipped and at most the
  // pause icon is drawn.
  if (state == System::State::Running)
  {
    const float speed = pacing.speed;
    if (g_settings.display_show_fps)
      text.append_format("G: {:.2f} | V: {:.2f}", pacing.fps, pacing.vps);
    if (g_settings.display_show_speed)
    {
      // Shares the line with the frame rates and adds the separator only if they are there: "G:
      // 60.00 | V: 59.94 | 100% (100%)", or just "100% (100%)".
      text.append_format("{}{}%", text.empty() ? "" : " | ", static_cast<u32>(std::round(speed)));
      // The target is a fraction, 1.0 being full speed, while the measured speed is already in
      // percent. A target of zero or below means that there is no limit.
      if (pacing.target_speed <= 0.0f)
        text.append(" (Max)");
      else
        text.append_format(" ({:.0f}%)", pacing.target_speed * 100.0f);
    }
    if (!text.empty())
    {
      // Compares the unrounded speed, so 94.6 prints as "95%" but is already in the slow colour.
      // Exactly 95 and exactly 105 count as normal.
      const ImU32 color = (speed < 95.0f) ? OVERLAY_SLOW_COLOR : ((speed > 105.0f) ? OVERLAY_FAST_COLOR : OVERLAY_TEXT_COLOR);
      column.Line(fixed_font, text, color);
    }

    if (g_settings.display_show_gpu_stats && g_gpu)
    {
      // The stats functions append, so the text of the line before has to go first.
      text.clear();
      g_gpu->AppendStatsString(text);
      column.Line(fixed_font, text, OVERLAY_TEXT_COLOR);
      text.clear();
      g_gpu->AppendMemoryStatsString(text);
      column.Line(fixed_font, text, OVERLAY_TEXT_COLOR);
    }

    if (g_settings.display_show_resolution && g_gpu)
    {
      const auto [width, height] = g_gpu->GetEffectiveDisplayResolution(true);
      // GPUSTAT bit 22 is vertical interlace.
      const bool interlaced = (g_gpu->GetGPUSTAT() & (1u << 22)) != 0;
      text.format("{}x{} {} {}", width, height, SystemHooks::IsPALVideoStandard() ? "PAL" : "NTSC",
                  interlaced ? "Interlaced" : "Progressive");
      column.Line(fixed_font, text, OVERLAY_TEXT_COLOR);
    }

    if (g_settings.display_show_latency_stats)
    {
      text.clear();
      System::FormatLatencyStats(text);
      column.Line(fixed_font, text, OVERLAY_TEXT_COLOR);
    }

    if (g_settings.display_show_cpu_usage)
    {
      text.format("{:.2f}ms | {:.2f}ms | {:.2f}ms", pacing.minimum_frame_time, pacing.average_frame_time,
                  pacing.maximum_frame_time);
      column.Line(fixed_font, text, OVERLAY_TEXT_COLOR);

      // The prefix and the time share are both appended, which is why the frame time text is
      // cleared here rather than overwritten.
      text.clear();
      AppendCPUPrefix(text);
      ImGuiManager::FormatTimeShare(text, pacing.cpu_thread_usage, pacing.cpu_thread_time);
      column.Line(fixed_font, text, OVERLAY_TEXT_COLOR);

      // The software backend's line appears only while there is a backend thread to measure.
      if (g_gpu && g_gpu->GetBackendThread())
      {
        text.assign("SW: ");
        ImGuiManager::FormatTimeShare(text, pacing.gpu_thread_usage, pacing.gpu_thread_time);
        column.Line(fixed_font, text, OVERLAY_TEXT_COLOR);
      }

      // The encoder's load is shown only while a capture exists.
      if (const MediaCapture* capture = SystemHooks::GetMediaCapture())
      {
        text.assign("CAP: ");
        ImGuiManager::FormatTimeShare(text, capture->GetEncoderThreadUsage(), capture->GetEncoderThreadTime());
        column.Line(fixed_font, text, OVERLAY_TEXT_COLOR);
      }
    }

    // Without timing enabled on the device there is no measurement to show, so the setting alone
    // is not enough.
    if (g_settings.display_show_gpu_usage && g_gpu_device && g_gpu_device->IsGPUTimingEnabled())
    {
      text.assign("GPU: ");
      ImGuiManager::FormatTimeShare(text, pacing.gpu_usage, pacing.gpu_average_time);
      column.Line(fixed_font, text, OVERLAY_TEXT_COLOR);
    }

    if (g_settings.display_show_status_indicators)
    {
      // Rewinding wins over fast forward when both are on. With neither, the empty text still
      // takes up a line, so the graph and the recording box do not jump when an icon comes or
      // goes.
      if (System::IsRewinding())
        text.assign(ICON_REWIND);
      else if (fast_forward)
        text.assign(ICON_FAST_FORWARD);
      else
        text.clear();
      column.Line(text_font, text, OVERLAY_TEXT_COLOR);
    }
  }
  else if (paused && g_settings.display_show_status_indicators && !FullscreenUI::HasActiveWindow())
  {
    // The pause icon does not move what follows down.
    text.assign(ICON_PAUSE);
    const float y = column.y;
    column.Line(text_font, text, OVERLAY_TEXT_COLOR);
    column.y = y;
  }
}

// The last 150 frame times, oldest first, with a range of at least 4 ms.
void DrawFrameTimeGraph(OverlayColumn& column)
{
  // Draws the graph as a borderless ImGui window under the text lines, writes the upper and lower
  // limit of the scale over it, and moves column.y below it.
  const float scale = column.scale;
  const ImVec2 size(200.0f * scale, 50.0f * scale);
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  // Set anew each frame with ImGuiCond_Always, so the window follows the text lines above it and
  // changes of the display size.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x - column.margin - size.x, column.y), ImGuiCond_Always,
                          ImVec2(0.0f, 0.0f));
  // Three colours and five style variables are pushed from here on. The two pop calls at the end
  // must use the same counts, or the style leaks into windows drawn later.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.0f, 0.0f, 0.0f, 0.25f));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_PlotLines, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  if (ImGui::Begin("##frame_times", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs))
  {
    // Popped inside the same block, so the font stack stays balanced when Begin returns false.
    ImGui::PushFont(ImGuiManager::GetFixedFont());
    const System::PacingInfo& pacing = System::GetPacingInfo();
    const auto& history = pacing.frame_time_history;
    float min = *std::min_element(history.begin(), history.end());
    float max = *std::max_element(history.begin(), history.end());
    // A nearly flat history is widened to whole milliseconds so that tiny jitter does not fill the
    // graph. With 16.6 to 16.8 the lower limit becomes 16 - 2 = 14 and the upper 16 + 1 + 2 = 19.
    // The lower limit never goes below zero.
    if ((max - min) < 4.0f)
    {
      min = std::max(0.0f, min - std::fmod(min, 1.0f) - 2.0f);
      max = max - std::fmod(max, 1.0f) + 1.0f + 2.0f;
    }
    ImGui::PlotLines(
      "##frame_times",
      [](void* data, int idx) -> float {
        // The history is a ring whose position marks the oldest entry. With 150 entries and
        // position 10, index 0 reads slot 10 and index 149 reads slot 159 % 150 = 9, the newest.
        // PlotLines wants a plain void pointer, hence the const_cast below; the data is only read.
        const System::PacingInfo& p = *static_cast<const System::PacingInfo*>(data);
        return p.frame_time_history[(static_cast<u32>(idx) + p.frame_time_history_pos) % System::FRAME_TIME_HISTORY_SIZE];
      },
      const_cast<System::PacingInfo*>(&pacing), static_cast<int>(System::FRAME_TIME_HISTORY_SIZE), 0, nullptr, min,
      max, size);

    // The labels go to the window's own draw list after the plot, so they lie on top of the line.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const ImVec2 wpos = ImGui::GetWindowPos();
    SmallString label;
    // Writes one limit at the right edge, in the top or the bottom corner. The bottom label is
    // raised by the font height to stay inside the graph.
    const auto draw_label = [&](float value, bool top) {
      label.format("{:.1f} ms", value);
      const ImVec2 tsize = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, label.c_str(), label.c_str() + label.length());
      const ImVec2 pos(wpos.x + size.x - tsize.x - column.spacing, top ? wpos.y : (wpos.y + size.y - font->FontSize));
      dl->AddText(font, font->FontSize, ImVec2(pos.x + column.shadow_offset, pos.y + column.shadow_offset),
                  OVERLAY_SHADOW_COLOR, label.c_str(), label.c_str() + label.length());
      dl->AddText(font, font->FontSize, pos, OVERLAY_TEXT_COLOR, label.c_str(), label.c_str() + label.length());
    };
    draw_label(max, true);
    draw_label(min, false);
    ImGui::PopFont();
  }
  // ImGui requires End for each Begin, even one that returned false, so this stays outside the
  // block.
  ImGui::End();
  ImGui::PopStyleVar(5);
  ImGui::PopStyleColor(3);
  // Advances even when Begin drew nothing, so what follows keeps its place.
  column.y += column.spacing + size.y;
}

// Draws a rounded box with the recording icon and the elapsed time at the column's current
// position. The column is const here: the box does not move it.
void DrawRecordingIndicator(const OverlayColumn& column, const MediaCapture& capture)
{
  constexpr const char* ICON_RECORDING = "\xE2\x8D\x89"; // U+2349
  const float p = 5.0f * column.scale;
  const s64 elapsed = capture.GetElapsedTime();
  SmallString text;
  // Elapsed seconds as hours, minutes and seconds: 3725 gives 01:02:05. The leading space is the
  // gap between the icon and the digits, since the text is placed directly after the icon.
  text.format(" {:02d}:{:02d}:{:02d}", elapsed / 3600, (elapsed % 3600) / 60, elapsed % 60);

  ImFont* font = ImGuiManager::GetTextFont();
  const ImVec2 icon_size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, ICON_RECORDING);
  const ImVec2 text_size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.length());
  const float box_width = icon_size.x + column.shadow_offset + text_size.x + 2.0f * p;
  // The icon's width stands in for its height, which treats it as a square; the larger of that and
  // the text height sets the box.
  const float box_height = 2.0f * p + std::max(icon_size.x, text_size.y);
  const ImVec2 box_pos(ImGui::GetIO().DisplaySize.x - column.margin - box_width, column.y);

  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  const float d = column.shadow_offset;
  // Drawn before the icon and the text so that it lies behind them. The padding p doubles as the
  // corner radius.
  dl->AddRectFilled(box_pos, ImVec2(box_pos.x + box_width, box_pos.y + box_height), IM_COL32(0, 0, 0, 64), p);
  const ImVec2 icon_pos(box_pos.x + p, box_pos.y + p);
  dl->AddText(font, font->FontSize, ImVec2(icon_pos.x + d, icon_pos.y + d), OVERLAY_SHADOW_COLOR, ICON_RECORDING);
  dl->AddText(font, font->FontSize, icon_pos, IM_COL32(255, 0, 0, 255), ICON_RECORDING);
  const ImVec2 text_pos(box_pos.x + p + icon_size.x, box_pos.y + p);
  dl->AddText(font, font->FontSize, ImVec2(text_pos.x + d, text_pos.y + d), OVERLAY_SHADOW_COLOR, text.c_str(),
              text.c_str() + text.length());
  dl->AddText(font, font->FontSize, text_pos, OVERLAY_TEXT_COLOR, text.c_str(), text.c_str() + text.length());
}

// MAME cheats' text output, placed by row over everything else.
void DrawCheatOutput(float scale, const std::vector<System::MAMECheatOutputLine>& lines)
{
  // Works in two passes: the first assigns each line to a display row, the second draws the rows
  // that ended up with one. This way a replaced line is never drawn underneath its successor.
  ImFont* font = ImGuiManager::GetFixedFont();
  // Rounded up to a whole pixel, so that row k starts at exactly k times this height without
  // blurring.
  const float line_height = std::ceil(font->FontSize + scale);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // At least one row, even on a display lower than a line, because the clamp below needs a valid
  // range.
  const s32 rows = std::max(1, static_cast<s32>(std::floor(display.y / line_height)));

  // One pointer per display row; a later line in a row replaces the earlier one.
  constexpr s32 MAX_ROWS = 512;
  // Points into the caller's vector, which therefore has to stay alive and unchanged until the
  // drawing is done.
  std::array<const System::MAMECheatOutputLine*, MAX_ROWS> slots = {};
  const s32 used_rows = std::min(rows, MAX_ROWS);
  s32 running = 0;
  for (const System::MAMECheatOutputLine& line : lines)
  {
    // Rows count from 1 at the top and from -1 at the bottom. Zero continues from the line before,
    // in its direction: 3, 0, 0 gives rows 3, 4, 5, and -1, 0 gives -1, -2, going up. A leading
    // zero gives row 1.
    const s32 row = (line.line != 0) ? line.line : ((running >= 0) ? (running + 1) : (running - 1));
    running = row;
    // Turns the row into an index from zero. With 40 rows, row 1 is slot 0 and row -1 is slot 39;
    // rows beyond either end are held at the first or last slot.
    const s32 slot = std::clamp((row > 0) ? (row - 1) : (rows + row), 0, used_rows - 1);
    slots[static_cast<size_t>(slot)] = &line;
  }

  // The foreground list is painted after the ImGui windows, unlike the background list that the
  // other parts of this overlay use.
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const float d = std::max(1.0f, std::ceil(scale));
  for (s32 k = 0; k < used_rows; k++)
  {
    const System::MAMECheatOutputLine* line = slots[static_cast<size_t>(k)];
    // An empty line still took its slot in the first pass, so it blanks an earlier line for the
    // same row.
    if (!line || line->text.empty())
      continue;
    const char* begin = line->text.c_str();
    const char* end = begin + line->text.size();
    const float width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, begin, end).x;
    float x;
    // Alignment 2 is right, 1 is centred, and any other value is left.
    if (line->alignment == 2)
      x = display.x - std::ceil(4.0f * scale) - width;
    else if (line->alignment == 1)
      x = (display.x - width) * 0.5f;
    else
      x = std::ceil(4.0f * scale);
    // A text wider than the display would start off screen when centred or right-aligned; it
    // starts at the left edge instead and runs out on the right.
    x = std::max(0.0f, x);
    const float y = static_cast<float>(k) * line_height;
    dl->AddText(font, font->FontSize, ImVec2(x + d, y + d), IM_COL32(0, 0, 0, 255), begin, end);
    dl->AddText(font, font->FontSize, ImVec2(x, y), OVERLAY_TEXT_COLOR, begin, end);
  }
}

// Builds a single line of short tags and draws it in the bottom right corner, independent of the
// column above. The video standard, render API and renderer kind are always there; the remaining
// tags appear only for settings that depart from the plain value tested.
void DrawEnhancementsSummary(float scale)
{
  const Settings& s = g_settings;
  StackString<512> text;
  const char* standard;
  // Arcade timing has no console region, so it is named after the standard that it derives from.
  if (SystemHooks::IsArcadeVideoTiming())
    standard = SystemHooks::IsPALVideoStandard() ? "PAL-derived" : "NTSC-derived";
  else
    standard = Settings::GetConsoleRegionName(System::GetRegion());
  text.append_format("{} {}-{}", standard, GPU::GetRenderAPIShortName(g_gpu_device ? g_gpu_device->GetRenderAPI() : RenderAPI::None),
                     (g_gpu && g_gpu->IsHardwareRenderer()) ? "HW" : "SW");
  // Save frequency first, then the number of slots.
  if (s.rewind_enable)
    text.append_format(" RW={}/{}", s.rewind_save_frequency, s.rewind_save_slots);
  if (s.runahead_frames != 0)
    text.append_format(" RA={}", s.runahead_frames);
  if (s.cpu_overclock_active)
    text.append_format(" CPU={}%", (s.cpu_overclock_numerator * 100u) / s.cpu_overclock_denominator);
  if (s.enable_8mb_ram)
    text.append(" 8MB");
  if (s.cdrom_read_speedup != 1)
    text.append_format(" CDR={}x", s.cdrom_read_speedup);
  if (s.cdrom_seek_speedup != 1)
    text.append_format(" CDS={}x", s.cdrom_seek_speedup);
  if (s.gpu_resolution_scale != 1)
    text.append_format(" IR={}x", s.gpu_resolution_scale);
  if (s.gpu_multisamples != 1)
    text.append_format(" {}x{}", s.gpu_multisamples, s.gpu_per_sample_shading ? "SSAA" : "MSAA");
  if (s.gpu_true_color && s.gpu_debanding)
    text.append(" TrueColDeband");
  else if (s.gpu_true_color)
    text.append(" TrueCol");
  if (s.gpu_disable_interlacing)
    text.append(" ForceProg");
  if (s.gpu_force_ntsc_timings && SystemHooks::IsPALVideoStandard())
    text.append(" PAL60");
  // Sprites can have their own filter. One name is printed if both agree, otherwise the general
  // filter comes first and the sprite filter after the slash.
  if (s.gpu_texture_filter != GPUTextureFilter::Nearest)
  {
    if (s.gpu_sprite_texture_filter == s.gpu_texture_filter)
      text.append_format(" {}", Settings::GetTextureFilterName(s.gpu_texture_filter));
    else
      text.append_format(" {}/{}", Settings::GetTextureFilterName(s.gpu_texture_filter),
                         Settings::GetTextureFilterName(s.gpu_sprite_texture_filter));
  }
  // The tag is left out for 4:3 and for the game's native ratio, even with the option switched on.
  if (s.gpu_widescreen_hack && s.display_aspect_ratio != DisplayAspectRatio::AutoGameNative &&
      s.display_aspect_ratio != DisplayAspectRatio::R4_3)
    text.append(" WSHack");
  if (s.gpu_line_detect_mode != GPULineDetectMode::Disabled)
    text.append_format(" LD={}", Settings::GetLineDetectModeName(s.gpu_line_detect_mode));
  // The PGXP options are appended without a space and read as one tag, such as " PGXP/Cull/Tex".
  // They are not looked at while PGXP itself is off.
  if (s.gpu_pgxp_enable)
  {
    text.append(" PGXP");
    if (s.gpu_pgxp_culling)
      text.append("/Cull");
    if (s.gpu_pgxp_texture_correction)
      text.append("/Tex");
    if (s.gpu_pgxp_color_correction)
      text.append("/Col");
    if (s.gpu_pgxp_vertex_cache)
      text.append("/VC");
    if (s.gpu_pgxp_cpu)
      text.append("/CPU");
    if (s.gpu_pgxp_depth_buffer)
      text.append("/Depth");
  }

  ImFont* font = ImGuiManager::GetFixedFont();
  const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.length());
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The text is complete by now, so its measured width can be taken off the right edge; a longer
  // list grows to the left.
  const ImVec2 pos(display.x - 10.0f * scale - size.x, display.y - 10.0f * scale - font->FontSize);
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  dl->AddText(font, font->FontSize, ImVec2(pos.x + scale, pos.y + scale), OVERLAY_SHADOW_COLOR, text.c_str(),
              text.c_str() + text.length());
  dl->AddText(font, font->FontSize, pos, OVERLAY_TEXT_COLOR, text.c_str(), text.c_str() + text.length());
}

} // namespace

void ImGuiManager::RenderPerformanceOverlay()
{
  // Read once, so all the parts of this frame's overlay agree on whether the machine is paused.
  const System::State state = System::GetState();
  if (state == System::State::Shutdown)
    return;

  const float scale = ImGuiManager::GetGlobalScale();
  // The values follow the field order of OverlayColumn. Rounding up gives whole pixels: a scale of
  // 1.25 makes the shadow 2, the margin 13 and the spacing 7.
  OverlayColumn column = {scale, std::ceil(scale), std::ceil(10.0f * scale), std::ceil(5.0f * scale), 0.0f};
  column.y = column.margin;
  // Must come before the graph and the recording box, because each of them starts at the y the
  // previous one left behind.
  DrawStatisticsColumn(column, state);

  const bool paused = (state == System::State::Paused);
  if (g_settings.display_show_frame_times && !paused)
    DrawFrameTimeGraph(column);

  // Hidden under an open fullscreen window, which the text lines above do not check.
  if (const MediaCapture* capture = SystemHooks::GetMediaCapture(); capture && !FullscreenUI::HasActiveWindow())
    DrawRecordingIndicator(column, *capture);

  // Builds its lines each frame: the one allocation of this overlay.
  if (const std::vector<System::MAMECheatOutputLine> lines = System::GetMAMECheatOutputLines(); !lines.empty())
    DrawCheatOutput(scale, lines);

  if (g_settings.display_show_enhancements && !paused)
    DrawEnhancementsSummary(scale);
}

// --- Device debug windows ---------------------------------------------------------------------------

void ImGuiManager::RenderDeviceDebugWindows()
{
  // Not while a machine is being built or torn down.
  const System::State state = System::GetState();
  if (state != System::State::Running && state != System::State::Paused)
    return;

  // The GPU is reached through a pointer, which can be null. The other windows are plain function
  // calls, gated by their setting alone.
  if (g_settings.debugging_show_gpu_state && g_gpu)
    g_gpu->DrawDebugStateWindow();
  if (g_settings.debugging_show_cdrom_state)
    CDROM::DrawDebugWindow();
  if (g_settings.debugging_show_timers_state)
    Timers::DrawDebugStateWindow();
  if (g_settings.debugging_show_spu_state)
    SPU::DrawDebugStateWindow();
  if (g_settings.debugging_show_mdec_state)
    MDEC::DrawDebugStateWindow();
  if (g_settings.debugging_show_dma_state)
    DMA::DrawDebugStateWindow();
  if (g_settings.debugging_show_arcade_outputs)
    Arcade::Output::DrawDebugWindow();
}

// --- Cyber Lead LED panel ---------------------------------------------------------------------------

namespace ImGuiManager {
namespace {

// Brightness levels 0-3 of each palette, RGB.
constexpr u32 LED_PALETTES[9][4] = {
  {0x141008, 0x604008, 0xD08008, 0xFFD240}, // Amber
  {0x140505, 0x600808, 0xD0140C, 0xFF4030}, // Red
  {0x140A04, 0x602804, 0xD05808, 0xFFA020}, // Orange
  {0x141204, 0x605004, 0xD0B008, 0xFFF040}, // Yellow
  {0x041206, 0x08500C, 0x10B018, 0x40FF50}, // Green
  {0x041012, 0x084850, 0x10A0B0, 0x40F0FF}, // Cyan
  {0x040614, 0x081460, 0x1030D0, 0x4070FF}, // Blue
  {0x0C0514, 0x340C60, 0x7818D0, 0xC850FF}, // Violet
  {0x0C0C0C, 0x484848, 0xB0B0B0, 0xFFFFFF}, // White
};

// Converts 0xRRGGBB to ImGui's packed colour with full opacity. Going through IM_COL32 keeps the
// result right for whichever byte order ImGui is built with: 0xFFD240 is passed on as 0xFF, 0xD2,
// 0x40.
constexpr ImU32 ToImGuiColor(u32 rgb)
{
  return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 0xFF);
}

// Shared with the desktop LED window.
std::mutex s_cyberlead_led_snapshot_lock;
// Read and written only while the lock above is held.
CyberLeadLEDSnapshot s_cyberlead_led_snapshot;
// Raised with each stored snapshot. A reader can poll it and take the lock only when the number
// has changed.
std::atomic<u64> s_cyberlead_led_snapshot_sequence{0};

// What was published last, and the running game's cabinet support; emulation thread only.
struct LEDPublisherState
{
  // Together with the next two fields, describes the snapshot that was last published, so that an
  // unchanged picture can be skipped.
  std::string last_serial;
  u64 last_generation = 0;
  bool last_active = false;
  // False until the cabinet support has been asked for once. Until then the cached answer means
  // nothing, even if the serials happen to compare equal.
  bool support_cached = false;
  std::string cached_serial;
  bool cached_supported = false;
};
LEDPublisherState s_led_publisher;

// The number is raised while the lock is still held. A reader who sees the new number and then
// takes the lock therefore gets this snapshot or a later one, never the one before.
void StoreSnapshot(const CyberLeadLEDSnapshot& snapshot)
{
  std::unique_lock lock(s_cyberlead_led_snapshot_lock);
  s_cyberlead_led_snapshot = snapshot;
  s_cyberlead_led_snapshot_sequence.fetch_add(1, std::memory_order_release);
}

// Copies the board's current frame into the shared snapshot when it differs from the last one.
// Once the panel is switched off, inactive or unsupported, it publishes one empty snapshot so that
// readers stop showing the old picture.
void PublishCyberLeadLEDSnapshot()
{
  LEDPublisherState& p = s_led_publisher;
  const CyberLead::PanelSource& source = CyberLead::GetPanelSource();
  if (CyberLead::IsLEDBoardActive() && g_settings.arcade_namco_system12_cyber_lead_led_mode != 0)
  {
    const std::string& serial = System::GetGameSerial();
    // The support callback is asked once per serial rather than each frame; a change of game asks
    // again.
    if (!p.support_cached || serial != p.cached_serial)
    {
      p.cached_serial = serial;
      // A missing callback counts as not supported.
      p.cached_supported = source.cabinet_support && source.cabinet_support(serial) != 0;
      p.support_cached = true;
    }
    if (p.cached_supported)
    {
      const CyberLead::LEDFrame* frame = source.displayed_frame ? source.displayed_frame() : nullptr;
      const bool valid = frame && frame->valid;
      // Nothing new to tell: same game, same generation, and the last snapshot held a picture.
      // Without the test of last_active, a picture that returns with its old generation would stay
      // hidden after an empty snapshot.
      if (p.last_active && valid && frame->generation == p.last_generation && serial == p.last_serial)
        return;

      // Without a valid frame a zero snapshot goes out every frame.
      CyberLeadLEDSnapshot snapshot;
      if (valid)
      {
        snapshot.levels = frame->pixels;
        snapshot.level_counts = frame->level_counts;
        snapshot.start = frame->start;
        snapshot.scroll_x = frame->scroll_column;
        snapshot.scroll_y = frame->scroll_row;
        snapshot.generation = frame->generation;
        snapshot.active = true;
      }
      p.last_serial = serial;
      // Taken from the snapshot, not from the frame, so an invalid frame records 0 and false and
      // the next valid one is sure to be published.
      p.last_generation = snapshot.generation;
      p.last_active = snapshot.active;
      StoreSnapshot(snapshot);
      return;
    }
  }

  // Clearing the flag makes this happen once; later calls find it false and leave the sequence
  // number alone.
  if (p.last_active)
  {
    p.last_active = false;
    StoreSnapshot(CyberLeadLEDSnapshot());
  }
}

// The panel in the strip the presentation left above or below the game.
void DrawAttachedCyberLeadLEDPanel()
{
  // Modes 1 and 2 place the panel beside the game. Any other value draws nothing here, though
  // publishing goes on for every mode except 0.
  const u8 mode = g_settings.arcade_namco_system12_cyber_lead_led_mode;
  if ((mode != 1 && mode != 2) || !HasContext())
    return;

  // Copied out under the lock and drawn after its release, so the desktop window's thread does not
  // wait while the dots are drawn.
  CyberLeadLEDSnapshot snapshot;
  {
    std::unique_lock lock(s_cyberlead_led_snapshot_lock);
    if (!s_cyberlead_led_snapshot.active)
      return;
    snapshot = s_cyberlead_led_snapshot;
  }

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  GPUDisplayRect rect;
  // The size tests come first so that the rectangle is never calculated for an empty display. A
  // false result means that there is no strip to draw in.
  if (display.x <= 0.0f || display.y <= 0.0f || !g_gpu ||
      !g_gpu->CalculateCyberLeadPanelRect(static_cast<s32>(display.x), static_cast<s32>(display.y), true, &rect))
  {
    return;
  }

  const s32 left = rect.left, top = rect.top;
  DrawCyberLeadLEDPanel(ImGui::GetBackgroundDrawList(), left, top, rect.right, rect.bottom, snapshot,
                        g_settings.arcade_namco_system12_cyber_lead_led_color);

  // The board's counters, left of the panel when there is room.
  ImFont* const font = GetTextFont();
  // Needs more than ten font sizes free on the left: a font of 20 pixels asks for a panel starting
  // beyond 200. The pointer test has to stay ahead of the use of the font's size.
  if (!g_settings.debugging_show_arcade_outputs || !font || static_cast<float>(left) <= 10.0f * font->FontSize)
    return;
  const float margin = std::max(2.0f, std::ceil(4.0f * GetGlobalScale()));
  const float size = font->FontSize;
  ImDrawList* const fg = ImGui::GetForegroundDrawList();
  fg->AddText(font, size, ImVec2(margin, static_cast<float>(top) + margin), ToImGuiColor(0xFFD060), "CYBER LEAD LED");
  char text[96];
  // Level 0 is an unlit dot, so the sum starts at level 1.
  const u32 lit = snapshot.level_counts[1] + snapshot.level_counts[2] + snapshot.level_counts[3];
  // format_to_n writes at most the size of the buffer and adds no terminating zero. The end
  // pointer it returns must therefore go along to AddText.
  const auto end = fmt::format_to_n(text, sizeof(text), "gen={} start={:04X}\nscroll={},{} lit={}", snapshot.generation,
                                    snapshot.start, snapshot.scroll_x, snapshot.scroll_y, lit)
                     .out;
  fg->AddText(font, size, ImVec2(margin, static_cast<float>(top) + margin + size + 2.0f), IM_COL32(0xFF, 0xFF, 0xFF, 0xFF),
              text, end);
}

} // namespace

// The gap is about 12 percent of a cell, at least one pixel. A 960 x 160 panel has cells of 10,
// and 1.2 rounds to 1; cells of 20 give 2.
s32 GetCyberLeadLEDDotGap(s32 width, s32 height)
{
  // The shorter side of a cell counts, so one gap serves both directions. A panel smaller than its
  // grid is treated as having cells of one pixel.
  const s32 cell = std::max<s32>(1, std::min<s32>(height / CyberLeadLEDSnapshot::ROWS, width / CyberLeadLEDSnapshot::COLUMNS));
  // The cap leaves at least one pixel of the dot for cells of two or more; for a cell of one the
  // gap is still 1, and GetCyberLeadLEDDot keeps the dot visible.
  return std::min(std::max(1, static_cast<s32>(std::lround(cell * 0.12))), std::max(1, cell - 1));
}

CyberLeadLEDDot GetCyberLeadLEDDot(s32 left, s32 top, s32 width, s32 height, s32 gap, u32 row, u32 column)
{
  // Signed copies of the unsigned constants. With the originals, the divisions below would be done
  // unsigned.
  constexpr s32 ROWS = CyberLeadLEDSnapshot::ROWS, COLUMNS = CyberLeadLEDSnapshot::COLUMNS;
  const s32 r = static_cast<s32>(row), c = static_cast<s32>(column);
  CyberLeadLEDDot dot;
  // Each edge is computed from the whole height instead of adding up a rounded cell size, so the
  // remainder is spread over the panel. At height 100, row 0 spans 0 to 6 and row 3 spans 18 to
  // 25, before the gap, and the last row ends exactly at 100.
  dot.top = top + r * height / ROWS;
  // When the gap would use up the whole cell, the dot keeps one pixel.
  dot.bottom = std::max(dot.top + 1, top + (r + 1) * height / ROWS - gap);
  dot.left = left + c * width / COLUMNS;
  dot.right = std::max(dot.left + 1, left + (c + 1) * width / COLUMNS - gap);
  return dot;
}

void DrawCyberLeadLEDPanel(ImDrawList* list, s32 left, s32 top, s32 right, s32 bottom,
                           const CyberLeadLEDSnapshot& snapshot, u8 color_index)
{
  // The dots sit on whole pixels: their 1-pixel corners need no anti-aliased fringe, which would
  // double the vertices of 1536 shapes.
  const ImDrawListFlags flags = list->Flags;
  // Clears just this flag; the list belongs to the caller and its other flags stay as they are.
  list->Flags &= ~ImDrawListFlags_AntiAliasedFill;
  list->AddRectFilled(ImVec2(static_cast<float>(left), static_cast<float>(top)),
                      ImVec2(static_cast<float>(right), static_cast<float>(bottom)), IM_COL32(0, 0, 0, 0xFF));
  const s32 width = right - left, height = bottom - top;
  const s32 gap = GetCyberLeadLEDDotGap(width, height);
  const u32(&palette)[4] = LED_PALETTES[std::min<u8>(color_index, 8)];
  // Converted once here instead of for each dot.
  const ImU32 colors[4] = {ToImGuiColor(palette[0]), ToImGuiColor(palette[1]), ToImGuiColor(palette[2]),
                           ToImGuiColor(palette[3])};
  for (u32 r = 0; r < CyberLeadLEDSnapshot::ROWS; r++)
  {
    for (u32 c = 0; c < CyberLeadLEDSnapshot::COLUMNS; c++)
    {
      const CyberLeadLEDDot dot = GetCyberLeadLEDDot(left, top, width, height, gap, r, c);
      // A fifth of the dot's shorter side, at most one pixel: a dot of 3 pixels gets 0.6, one of 5
      // or more gets 1.
      const float rounding =
        std::min(1.0f, 0.2f * static_cast<float>(std::min(dot.right - dot.left, dot.bottom - dot.top)));
      // Levels are stored row by row, so row 2, column 5 is at 2 * 96 + 5 = 197.
      list->AddRectFilled(ImVec2(static_cast<float>(dot.left), static_cast<float>(dot.top)),
                          ImVec2(static_cast<float>(dot.right), static_cast<float>(dot.bottom)),
                          colors[snapshot.levels[r * CyberLeadLEDSnapshot::COLUMNS + c] & 3], rounding);
    }
  }
  // Other drawing shares this list, so the flags go back to what they were.
  list->Flags = flags;
}

CyberLeadLEDSnapshot GetCyberLeadLEDSnapshot()
{
  // The return value is copied before the lock is released, so the caller never gets a
  // half-written picture.
  std::unique_lock lock(s_cyberlead_led_snapshot_lock);
  return s_cyberlead_led_snapshot;
}

u64 GetCyberLeadLEDSnapshotSequence()
{
  // Pairs with the release in StoreSnapshot. The number only tells that something changed: by the
  // time the snapshot is fetched it may already be a newer one.
  return s_cyberlead_led_snapshot_sequence.load(std::memory_order_acquire);
}

u32 GetCyberLeadLEDColor(u8 color_index, u8 level)
{
  return LED_PALETTES[std::min<u8>(color_index, 8)][level & 3];
}

void RenderCyberLeadLEDWindow()
{
  if (System::GetState() == System::State::Shutdown)
    return;
  // Publishing comes first because the attached panel is drawn from the published snapshot;
  // reversed, it would lag a frame behind.
  PublishCyberLeadLEDSnapshot();
  DrawAttachedCyberLeadLEDPanel();
}

} // namespace ImGuiManager
