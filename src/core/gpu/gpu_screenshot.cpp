// Screenshots of the presented picture, and the renderer statistics of the performance overlay.
#include "core/gpu/gpu.h"
#include "core/device_debug_window.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/settings.h"

#include "util/gpu_device.h"
#include "util/image.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/small_string.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

// Renders the displayed picture into an offscreen texture, reads it back and writes it to an image
// file, and also turns renderer counters into the overlay and debug window text. A screenshot is
// sized, rendered and downloaded on the calling thread, because those steps use the device.
// Conversion, compression and writing need only the pixel buffer, so they can move to a worker
// thread, which is kept in a list under a mutex. UpdateStatistics() must run before the text
// functions, which print the averages it stored last.
LOG_CHANNEL(GPU);

namespace {

// Screenshots still being compressed and written; each removes itself when done.
std::mutex s_screenshot_threads_mutex;
// Destroying a std::thread that is still joinable ends the process, so JoinScreenshotThreads() has
// to empty this list before static destruction.
std::deque<std::thread> s_screenshot_threads;

// The result serves as a runtime format string, so a translation must keep placeholders that fit
// the arguments passed; fmt throws on a mismatch.
std::string TranslateGPU(std::string_view text)
{
  return std::string(Host::LookupTranslationString("GPU", text));
}

constexpr const char* ICON_WARNING = "\xEF\x81\xB1"; // U+F071

void ShowScreenshotSaved(const std::string& osd_key, std::string_view path)
{
  ImGuiManager::ShowIconOSDMessage(
    osd_key, "\xF0\x9F\x93\xB7",
    fmt::format(fmt::runtime(TranslateGPU("Saved screenshot to '{}'.")), Path::GetFileName(path)), 2.0f);
}

// Told as a failed state save is: what was not written, and why, long enough to read.
void ShowScreenshotFailure(const std::string& osd_key, std::string_view path, const Error& error)
{
  const std::string_view name = Path::GetFileName(path);
  // The reason is shown only if the error was filled in; otherwise the message gives just the file
  // name.
  ImGuiManager::ShowIconOSDMessage(
    osd_key, ICON_WARNING,
    error.IsValid() ?
      fmt::format(fmt::runtime(TranslateGPU("Failed to save screenshot to '{0}':\n{1}")), name, error.GetDescription()) :
      fmt::format(fmt::runtime(TranslateGPU("Failed to save screenshot to '{}'.")), name),
    15.0f);
}

// Arguments are taken by value because this may run on a worker thread after the caller has
// returned. The function owns the open file and ends by either committing or discarding it. On a
// thread nobody receives the return value, so the outcome is told only by the log and the
// on-screen message.
bool CompressAndWriteTextureToFile(u32 width, u32 height, std::string filename, FileSystem::AtomicFile fp, u8 quality,
                                   bool clear_alpha, bool flip_y, std::vector<u32> texture_data,
                                   u32 texture_data_stride, GPUTexture::Format texture_format,
                                   std::string osd_key, bool on_thread)
{
  bool result = false;
  Error error;
  const size_t dot = filename.rfind('.');
  // A missing extension or a failed conversion leaves the error unset, so the on-screen message
  // then has no reason in it.
  if (dot == std::string::npos)
  {
    ERROR_LOG("Unable to determine file extension for '{}'", filename);
  }
  else if (GPUTexture::ConvertTextureDataToRGBA8(width, height, texture_data, texture_data_stride, texture_format))
  {
    // This and the flip treat the data as four-byte pixels, so both must follow the conversion to
    // RGBA8. The alpha left by rendering would make parts of the picture transparent: 0x00123456
    // becomes 0xFF123456.
    if (clear_alpha)
    {
      for (u32& pixel : texture_data)
        pixel |= 0xFF000000u;
    }
    if (flip_y)
      GPUTexture::FlipTextureDataRGBA8(width, height, reinterpret_cast<u8*>(texture_data.data()), texture_data_stride);
    // Image is given no stride, so the rows must be packed with no padding between them, whatever
    // the stride was before conversion.
    Assert(texture_data_stride == sizeof(u32) * width);

    const Image image(width, height, std::move(texture_data));
    // Written under a temporary name: a failed save leaves an older file of that name as it was.
    if (!image.SaveToFile(filename.c_str(), fp.get(), quality))
    {
      ERROR_LOG("Unknown extension in filename '{}' or save error: '{}'", filename, filename.substr(dot + 1));
      error.SetStringView("the image could not be written");
    }
    else if (!FileSystem::CommitAtomicFile(fp, &error))
    {
      ERROR_LOG("Failed to save screenshot to '{}': {}", Path::GetFileName(filename), error.GetDescription());
    }
    else
    {
      result = true;
    }
  }

  // Covers each failure above, including a file whose extension was never found, so no temporary
  // file stays behind.
  if (!result)
    FileSystem::DiscardAtomicFile(fp);

  // An empty key means that the caller asked for no messages.
  if (!osd_key.empty())
  {
    if (result)
      ShowScreenshotSaved(osd_key, filename);
    else
      ShowScreenshotFailure(osd_key, filename, error);
  }

  if (on_thread)
  {
    // Joined elsewhere once taken off the list; a thread that is no longer listed just returns.
    const std::lock_guard lock(s_screenshot_threads_mutex);
    const auto it = std::find_if(s_screenshot_threads.begin(), s_screenshot_threads.end(),
                                 [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
    if (it != s_screenshot_threads.end())
    {
      // Erasing a joinable thread would end the process, and a thread cannot join itself, so it
      // detaches first.
      it->detach();
      s_screenshot_threads.erase(it);
    }
  }
  return result;
}

} // namespace

// Waits for the listed screenshots to be written. Handles are moved out under the lock and joined
// after it is released: a finishing worker takes the same lock to look for itself, so joining
// while holding it would deadlock.
void GPU::JoinScreenshotThreads()
{
  std::deque<std::thread> threads;
  {
    const std::lock_guard lock(s_screenshot_threads_mutex);
    const std::thread::id self = std::this_thread::get_id();
    for (auto it = s_screenshot_threads.begin(); it != s_screenshot_threads.end();)
    {
      // A worker that gets here must not wait for itself. Its entry stays in the list and it
      // removes that when it finishes.
      if (it->get_id() == self)
      {
        ++it;
        continue;
      }
      threads.push_back(std::move(*it));
      it = s_screenshot_threads.erase(it);
    }
  }
  for (std::thread& thread : threads)
    thread.join();
}

// Picks the image size and the rectangles to draw into. Without a device the size starts as 0x0,
// which RenderScreenshotToFile() rejects.
void GPU::CalculateScreenshotSize(DisplayScreenshotMode mode, u32* width, u32* height, GPUDisplayRect* display_rect,
                                  GPUDisplayRect* draw_rect) const
{
  *width = g_gpu_device ? g_gpu_device->GetWindowWidth() : 0;
  *height = g_gpu_device ? g_gpu_device->GetWindowHeight() : 0;
  // The draw rectangle is needed even when the window size is not used, since its proportions give
  // the aspect ratio for internal resolution below.
  CalculateDrawRect(static_cast<s32>(*width), static_cast<s32>(*height), !g_settings.debugging_show_vram,
                    display_rect, draw_rect);

  const GPUDisplayView& view = m_display_view;
  // Screen resolution keeps the window size and its borders, except when VRAM is being shown; that
  // view is saved at its own size. With no picture to show, each mode falls back to the window
  // size.
  if ((mode == DisplayScreenshotMode::ScreenResolution && !g_settings.debugging_show_vram) || !view.texture ||
      view.width <= 0 || view.height <= 0)
  {
    return;
  }

  if (mode == DisplayScreenshotMode::InternalResolution)
  {
    const float draw_width = static_cast<float>(draw_rect->Width());
    const float draw_height = static_cast<float>(draw_rect->Height());
    const float view_width = static_cast<float>(view.width);
    const float view_height = static_cast<float>(view.height);
    if (draw_width > 0.0f && draw_height > 0.0f)
    {
      // One side keeps the native size and the other grows to match the on-screen shape, so no
      // lines or columns are lost. A 640x240 view drawn at 960x720 is wider than its target, so
      // the width stays 640 and the height becomes 640 / 960 * 720 = 480. A 320x240 view drawn at
      // 1280x720 keeps its height, and the width becomes 427.
      if ((view_width / view_height) >= (draw_width / draw_height))
      {
        *width = static_cast<u32>(view.width);
        *height = static_cast<u32>(std::round(view_width / draw_width * draw_height));
      }
      else
      {
        *width = static_cast<u32>(std::round(view_height / draw_height * draw_width));
        *height = static_cast<u32>(view.height);
      }
    }
    else
    {
      *width = static_cast<u32>(view.width);
      *height = static_cast<u32>(view.height);
    }

    const u32 max_size = g_gpu_device ? g_gpu_device->GetMaxTextureSize() : 0;
    // Scales both sides by the same factor to keep the shape. With a limit of 8192, 10000x5000
    // becomes 8192x4096. The height is tested afterwards, on the already reduced value, so both
    // sides end within the limit.
    if (max_size > 0 && *width > max_size)
    {
      *height = static_cast<u32>(static_cast<float>(*height) / (static_cast<float>(*width) / max_size));
      *width = max_size;
    }
    if (max_size > 0 && *height > max_size)
    {
      *width = static_cast<u32>(static_cast<float>(*width) / (static_cast<float>(*height) / max_size));
      *height = max_size;
    }
  }
  else
  {
    *width = static_cast<u32>(view.width);
    *height = static_cast<u32>(view.height);
  }

  *display_rect = {0, 0, static_cast<s32>(*width), static_cast<s32>(*height)};
  *draw_rect = *display_rect;
}

// Draws the display into a temporary render target and copies it into the vector. Stride and
// format are written only on success, while the vector may already have been resized when this
// fails.
bool GPU::RenderScreenshotToBuffer(u32 width, u32 height, const GPUDisplayRect& display_rect,
                                   const GPUDisplayRect& draw_rect, bool postfx, std::vector<u32>* pixels,
                                   u32* stride, GPUTexture::Format* format)
{
  if (!g_gpu_device || width == 0 || height == 0)
    return false;

  // The format follows the window surface, so callers must use the returned format and not assume
  // RGBA8.
  const GPUTexture::Format image_format =
    g_gpu_device->HasSurface() ? g_gpu_device->GetWindowInfo().surface_format : GPUTexture::Format::RGBA8;
  std::unique_ptr<GPUTexture> render_texture =
    g_gpu_device->FetchTexture(width, height, 1, 1, 1, GPUTexture::Type::RenderTarget, image_format);
  if (!render_texture)
    return false;

  // Areas that the picture does not cover, such as borders, come out as opaque black and not as
  // whatever the texture held before.
  g_gpu_device->ClearRenderTarget(render_texture.get(), 0xFF000000u);
  if (!RenderDisplay(render_texture.get(), display_rect, draw_rect, postfx))
  {
    g_gpu_device->RecycleTexture(std::move(render_texture));
    return false;
  }

  const u32 pixel_size = GPUTexture::GetPixelSize(image_format);
  // The vector holds 32-bit words, so each row is rounded up to a multiple of four bytes. Five
  // pixels of two bytes take 10 bytes, giving a stride of 12, or three words; five pixels of four
  // bytes stay at 20.
  const u32 out_stride = (width * pixel_size + 3) & ~3u;
  pixels->resize(static_cast<size_t>(out_stride / sizeof(u32)) * height);

  std::unique_ptr<GPUDownloadTexture> download;
  // With memory import the device can write straight into the vector, which saves a copy. The
  // vector must then not be resized or freed while the download texture exists. If the import
  // fails, an ordinary download texture is tried.
  if (g_gpu_device->GetFeatures().memory_import)
  {
    download = g_gpu_device->CreateDownloadTexture(width, height, image_format, pixels->data(),
                                                   pixels->size() * sizeof(u32), out_stride);
  }
  if (!download)
    download = g_gpu_device->CreateDownloadTexture(width, height, image_format);
  if (!download)
  {
    ERROR_LOG("Failed to create {}x{} download texture", width, height);
    g_gpu_device->RecycleTexture(std::move(render_texture));
    return false;
  }

  download->CopyFromTexture(0, 0, render_texture.get(), 0, 0, width, height, 0, 0, false);
  // The copy may still be pending on the GPU, so it has to finish before the pixels are read.
  if (download->NeedsFlush())
    download->Flush();
  const u8* out_begin = reinterpret_cast<const u8*>(pixels->data());
  // If the map pointer is the vector's own memory, the pixels are already in place and there is
  // nothing to copy.
  if (download->GetMapPointer() != out_begin)
  {
    if (!download->Map(0, 0, width, height))
    {
      ERROR_LOG("Failed to map {}x{} download texture", width, height);
      g_gpu_device->RecycleTexture(std::move(render_texture));
      return false;
    }
    // Rows are copied one by one because the mapped pitch can differ from the output stride. Only
    // the pixel bytes are copied, not the padding.
    const u32 row_bytes = width * pixel_size;
    for (u32 row = 0; row < height; row++)
    {
      std::memcpy(reinterpret_cast<u8*>(pixels->data()) + static_cast<size_t>(row) * out_stride,
                  download->GetMapPointer() + static_cast<size_t>(row) * download->GetMapPitch(), row_bytes);
    }
    download->Unmap();
  }

  RestoreDeviceContext();
  // Released while the vector is still alive and unmoved, as the texture may be using its memory.
  download.reset();
  g_gpu_device->RecycleTexture(std::move(render_texture));
  *stride = out_stride;
  *format = image_format;
  return true;
}

// Returns whether the file was saved or, with compression on a thread, only whether the work was
// started; a later failure to write then shows up just in the log and on screen.
bool GPU::RenderScreenshotToFile(std::string path, DisplayScreenshotMode mode, u8 quality, bool compress_on_thread,
                                 bool show_osd_messages, std::optional<bool> postfx)
{
  u32 width, height;
  GPUDisplayRect display_rect, draw_rect;
  CalculateScreenshotSize(mode, &width, &height, &display_rect, &draw_rect);
  if (width == 0 || height == 0)
    return false;

  std::vector<u32> pixels;
  u32 stride;
  GPUTexture::Format format;
  // Unless the caller decides, post-processing is applied only at screen resolution.
  if (!RenderScreenshotToBuffer(width, height, display_rect, draw_rect,
                                postfx.value_or(mode == DisplayScreenshotMode::ScreenResolution), &pixels, &stride,
                                &format))
  {
    ERROR_LOG("Failed to render {}x{} screenshot", width, height);
    return false;
  }

  Error error;
  // Opened after rendering, so a failed render creates no file, and before any thread starts, so a
  // path that cannot be written is still reported to the caller.
  FileSystem::AtomicFile fp = FileSystem::CreateAtomicFile(path, "wb", &error);
  if (!fp)
  {
    ERROR_LOG("Can't open file '{}': {}", Path::GetFileName(path), error.GetDescription());
    if (show_osd_messages)
      ShowScreenshotFailure(fmt::format("ScreenshotSaver_{}", path), path, error);
    return false;
  }

  const RenderAPI api = g_gpu_device->GetRenderAPI();
  // OpenGL stores the bottom row first, so its downloaded picture is upside down compared with an
  // image file.
  const bool flip_y = (api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES);

  std::string osd_key;
  if (show_osd_messages)
  {
    // Built before the path is moved away below. The worker reports its result under this same
    // key, and different paths get different keys. The long duration covers slow compression.
    osd_key = fmt::format("ScreenshotSaver_{}", path);
    ImGuiManager::ShowIconOSDMessage(
      osd_key, "\xF0\x9F\x93\xB8",
      fmt::format(fmt::runtime(TranslateGPU("Saving screenshot to '{}'.")), Path::GetFileName(path)), 60.0f);
  }

  if (!compress_on_thread)
  {
    return CompressAndWriteTextureToFile(width, height, std::move(path), std::move(fp), quality, true, flip_y,
                                         std::move(pixels), stride, format, std::move(osd_key), false);
  }

  // The list lock is held until the thread is listed, so that it finds itself when it finishes.
  const std::lock_guard lock(s_screenshot_threads_mutex);
  // The thread keeps its own copies of the arguments; the pixels, strings and file handle are
  // moved in, so nothing refers to this function's locals.
  s_screenshot_threads.emplace_back(CompressAndWriteTextureToFile, width, height, std::move(path), std::move(fp),
                                    quality, true, flip_y, std::move(pixels), stride, format, std::move(osd_key),
                                    true);
  return true;
}

// --- Statistics --------------------------------------------------------------------------------------

void GPU::UpdateStatistics(u32 frame_count)
{
  // A frame count of zero is treated as one, which avoids a division by zero.
  const u32 n = std::max(frame_count, 1u);
  // Rounds up, so a counter that is not zero never shows as zero: 10 over 4 frames gives 13 / 4 =
  // 3, and 1 over 60 frames gives 1.
  const auto average = [n](u64 value) { return static_cast<u32>((value + n - 1) / n); };
  const GPUDevice::Statistics& device = GPUDevice::GetStatistics();

  m_statistics.reads = average(m_counters.reads);
  m_statistics.writes = average(m_counters.writes);
  m_statistics.copies = average(m_counters.copies);
  m_statistics.vertices = average(m_counters.vertices);
  m_statistics.primitives = average(m_counters.primitives);
  m_statistics.streamed_bytes = average(device.buffer_streamed);
  m_statistics.draws = average(device.num_draws);
  m_statistics.barriers = average(device.num_barriers);
  m_statistics.render_passes = average(device.num_render_passes);
  m_statistics.downloads = average(device.num_downloads);
  m_statistics.texture_copies = average(device.num_copies);
  m_statistics.uploads = average(device.num_uploads);

  // Both sets of counters restart here, after being read, so the next call averages only what
  // happens from now on.
  m_counters = {};
  GPUDevice::ResetStatistics();
}

const char* GPU::GetRenderAPIShortName(RenderAPI api)
{
  // Indexed by the enum value, so the order must follow RenderAPI. A value beyond the table gives
  // "Unknown".
  static constexpr const char* names[] = {"None", "D3D11", "D3D12", "Vulkan", "OpenGL", "OpenGLES", "Metal"};
  const size_t index = static_cast<size_t>(api);
  return (index < std::size(names)) ? names[index] : "Unknown";
}

void GPU::AppendStatsString(SmallStringBase& str) const
{
  const char* api_name = GetRenderAPIShortName(g_gpu_device ? g_gpu_device->GetRenderAPI() : RenderAPI::None);
  const Statistics& s = m_statistics;
  if (IsHardwareRenderer())
  {
    // The copies and writes here are the emulated GPU's own counters. The device's texture copies
    // are printed by AppendMemoryStatsString() as TC.
    str.append_format("{} HW | {} P | {} DC | {} B | {} RP | {} RB | {} C | {} W", api_name, s.primitives, s.draws,
                      s.barriers, s.render_passes, s.downloads, s.copies, s.writes);
    return;
  }
  str.append_format("{} SW | {} P | {} R | {} C | {} W", api_name, s.primitives, s.reads, s.copies, s.writes);
}

void GPU::AppendMemoryStatsString(SmallStringBase& str) const
{
  // The device does not count the memory its textures use.
  constexpr u64 vram_usage = 0;
  // Sizes round up to the next whole unit, so 1500 streamed bytes show as 2 KB. The byte count is
  // widened to 64 bits first, so adding 1023 cannot wrap.
  str.append_format("{} MB VRAM | {} KB STR | {} TC | {} TU", (vram_usage + 1048575) / 1048576,
                    (static_cast<u64>(m_statistics.streamed_bytes) + 1023) / 1024, m_statistics.texture_copies,
                    m_statistics.uploads);
}

std::string GPU::GetStatsString() const
{
  SmallString str;
  AppendStatsString(str);
  return std::string(str.view());
}

std::string GPU::GetMemoryStatsString() const
{
  SmallString str;
  AppendMemoryStatsString(str);
  return std::string(str.view());
}

// --- Debug window ------------------------------------------------------------------------------------

void GPU::DrawDebugStateWindow()
{
  using DeviceDebugWindow::YesNo;
  // Indexed by the blitter state, so the order must match GPUBlitterState. The assertion below
  // catches a changed number of states, but not a changed order.
  static constexpr const char* BLITTER_STATE_NAMES[] = {"Idle", "Reading VRAM", "Writing VRAM", "Drawing Polyline"};
  static_assert(std::size(BLITTER_STATE_NAMES) == static_cast<size_t>(GPUBlitterState::Count));

  if (!DeviceDebugWindow::Begin("GPU", 450, 550))
  {
    // ImGui needs End() after Begin() even when the window is collapsed and nothing is drawn.
    ImGui::End();
    return;
  }

  DrawRendererStatsWindow();

  // Read once, so all the flags shown come from the same status value.
  const u32 stat = m_GPUSTAT;
  const auto bit = [stat](u32 n) { return ((stat >> n) & 1) != 0; };
  const auto enabled = [](bool value) { return value ? "Enabled" : "Disabled"; };
  if (ImGui::CollapsingHeader("GPU", ImGuiTreeNodeFlags_DefaultOpen))
  {
    ImGui::Text("State: %s", BLITTER_STATE_NAMES[static_cast<u8>(m_blitter_state)]);
    ImGui::Text("Dither: %s", enabled(bit(9)));
    ImGui::Text("Draw To Displayed Field: %s", enabled(bit(10)));
    ImGui::Text("Draw Set Mask Bit: %s", YesNo(bit(11)));
    ImGui::Text("Draw To Masked Pixels: %s", YesNo(bit(12)));
    ImGui::Text("Reverse Flag: %s", YesNo(bit(GPUSTATBits::REVERSE)));
    ImGui::Text("Texture Disable: %s", YesNo(bit(GPUSTATBits::TEXTURE_DISABLE)));
    ImGui::Text("PAL Mode: %s", YesNo(bit(GPUSTATBits::PAL_MODE)));
    ImGui::Text("Interrupt Request: %s", YesNo(bit(GPUSTATBits::INTERRUPT_REQUEST)));
    ImGui::Text("DMA Request: %s", YesNo(bit(GPUSTATBits::DMA_REQUEST)));
  }

  const CRTCState& cs = m_crtc_state;
  if (ImGui::CollapsingHeader("CRTC", ImGuiTreeNodeFlags_DefaultOpen))
  {
    const auto standard = [](bool pal) { return pal ? "PAL" : "NTSC"; };
    // Horizontal positions are in clock ticks, and dividing by this gives the pixel values in
    // parentheses: ticks 608 to 3168 with a divider of 8 show as 76-396. The minimum of one guards
    // against a divider of zero.
    const u32 divider = std::max<u32>(cs.dot_clock_divider, 1);
    const float vertical_frequency = ComputeVerticalFrequency();
    // The first name is the video mode set in the status register and the second is the console's
    // region, so the two can differ, as in "PAL-on-NTSC".
    ImGui::Text("Clock: %s-on-%s", standard(bit(GPUSTATBits::PAL_MODE)), standard(m_console_is_pal));
    // Lines per second are the lines per frame times the frames per second: 263 lines at 60 Hz
    // show as 15.780 KHz.
    ImGui::Text("Horizontal Frequency: %.3f KHz", vertical_frequency * cs.vertical_total / 1000.0f);
    ImGui::Text("Vertical Frequency: %.3f Hz", vertical_frequency);
    ImGui::Text("Dot Clock Divider: %u", static_cast<u32>(cs.dot_clock_divider));
    ImGui::Text("Vertical Interlace: %s (%s field)", YesNo(bit(GPUSTATBits::VERTICAL_INTERLACE)),
                cs.interlaced_field ? "odd" : "even");
    ImGui::Text("Current Scanline: %u (tick %u)", cs.current_scanline, cs.current_tick_in_scanline);
    ImGui::Text("Display Disable: %s", YesNo(bit(GPUSTATBits::DISPLAY_DISABLE)));
    ImGui::Text("Displaying Odd Lines: %s", YesNo(cs.active_line_lsb != 0));
    ImGui::Text("Color Depth: %u-bit", bit(GPUSTATBits::DISPLAY_24BIT) ? 24u : 15u);
    ImGui::Text("Start Offset in VRAM: (%u, %u)", cs.regs.StartX(), cs.regs.StartY());
    ImGui::Text("Display Total: %u (%u) horizontal, %u vertical", static_cast<u32>(cs.horizontal_total),
                cs.horizontal_total / divider, static_cast<u32>(cs.vertical_total));
    const auto range = [divider](const char* label, u32 x1, u32 x2, u32 y1, u32 y2) {
      ImGui::Text("%s: %u-%u (%u-%u), %u-%u", label, x1, x2, x1 / divider, x2 / divider, y1, y2);
    };
    range("Configured Display Range", cs.regs.X1(), cs.regs.X2(), cs.regs.Y1(), cs.regs.Y2());
    range("Output Display Range", cs.horizontal_display_start, cs.horizontal_display_end, cs.vertical_display_start,
          cs.vertical_display_end);
    ImGui::Text("Cropping: %s", Settings::GetDisplayCropModeName(g_settings.display_crop_mode));
    range("Visible Display Range", cs.horizontal_visible_start, cs.horizontal_visible_end, cs.vertical_visible_start,
          cs.vertical_visible_end);
    ImGui::Text("Display Resolution: %ux%u", static_cast<u32>(cs.display_width), static_cast<u32>(cs.display_height));
    ImGui::Text("Display Origin: %u, %u", static_cast<u32>(cs.display_origin_left),
                static_cast<u32>(cs.display_origin_top));
    ImGui::Text("Displayed/Visible VRAM Portion: %ux%u @ (%u, %u)", static_cast<u32>(cs.display_vram_width),
                static_cast<u32>(cs.display_vram_height), static_cast<u32>(cs.display_vram_left),
                static_cast<u32>(cs.display_vram_top));
    // Right and bottom are what remains after the origin and the VRAM portion: a display 320 wide
    // with 300 from VRAM and an origin of 8 leaves 12 on the right.
    ImGui::Text("Padding: Left=%d, Top=%d, Right=%d, Bottom=%d", static_cast<s32>(cs.display_origin_left),
                static_cast<s32>(cs.display_origin_top),
                static_cast<s32>(cs.display_width) - cs.display_vram_width - cs.display_origin_left,
                static_cast<s32>(cs.display_height) - cs.display_vram_height - cs.display_origin_top);
  }

  ImGui::End();
}
