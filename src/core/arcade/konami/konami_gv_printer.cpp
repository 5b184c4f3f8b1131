// The Tokimeki unit: the player sensor's beat line and serial value, the printer's pulse-width
// packet line, the busy line, the screen capture and the page saved as a PNG file.
#include "core/arcade/konami/konami_gv_cabinet.h"
#include "core/arcade/konami/konami_gv.h"

#include "core/emu_folders.h"
#include "core/gpu/gpu.h"
#include "core/imgui_manager.h"
#include "core/timing_event.h"

#include "util/gpu_device.h"
#include "util/gpu_texture.h"
#include "util/image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fmt/format.h>

LOG_CHANNEL(Konami);

namespace Konami {
namespace {

// Widths are counted in ticks of the global counter. The range for a one is half open, and a pulse
// of 44,808 to 71,999 ticks still counts as a zero bit, not as a restart.
constexpr u64 PULSE_RESTART = 72000;
constexpr u64 ONE_FIRST = 32000, ONE_END = 44808;
constexpr u8 PACKET_TRAILER = 0xF9;
constexpr u32 BUSY_FRAMES = 60;
constexpr u32 CAPTURE_WIDTH = 640, CAPTURE_HEIGHT = 480;
constexpr u32 PAGE_WIDTH = 800, PAGE_HEIGHT = 600;
// 640 x 480 x 4 gives 1,228,800 bytes; the page is counted in pixels instead, 800 x 600 = 480,000,
// because it is a vector of u32. ComposePage and SavePage compare the vectors' sizes with these
// exact values before indexing them.
constexpr u32 CAPTURE_BYTES = CAPTURE_WIDTH * CAPTURE_HEIGHT * 4;
constexpr u32 PAGE_PIXELS = PAGE_WIDTH * PAGE_HEIGHT;
constexpr u32 STICKER_CAPACITY = 16;
constexpr u32 STICKER_WIDTH = 154, STICKER_HEIGHT = 106;
constexpr float FAILURE_SECONDS = 15.0f, SAVED_SECONDS = 5.0f;
constexpr const char* SAVE_FAILED = "Tokimeki printer failed to save page.";

u64 SystemMilliseconds()
{
  return static_cast<u64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
}

// SavePage takes the time for its file name through this pointer, so a test can fix the name with
// SetTokimekiClockForTest.
u64 (*s_clock)() = &SystemMilliseconds;

bool IsStickerSet(std::string_view set)
{
  return set == "tmoshspa" || set == "tmoshsp";
}

u32 BeatInterval(u32 bpm)
{
  // This is 3600 / bpm rounded up, the number of StepPrinterFrame calls between two beats: 70
  // gives 3669 / 70 = 52 and 105 gives 35. A bpm of zero would divide by zero.
  return (bpm + 3599) / bpm;
}

// Takes the six bytes as one command and trailer pair sent three times, and drops the packet
// unless the three copies agree. Accepted commands just set flags or reset the printer; the slow
// work of capturing and saving waits for StepPrinterFrame.
void EvaluatePacket(GVBoardState& board)
{
  GVPrinterState& p = board.printer;
  const u8* b = p.packetBytes;
  if (b[0] != b[2] || b[0] != b[4] || b[1] != b[3] || b[1] != b[5])
  {
    DEV_LOG("KonamiGV.TokimekiPrinter rejected_mismatched_packet canonical_set='{}'", board.canonicalSet);
    return;
  }
  if (b[1] != PACKET_TRAILER)
  {
    DEV_LOG("KonamiGV.TokimekiPrinter rejected_invalid_packet_byte canonical_set='{}' byte={:02X}",
            board.canonicalSet, b[1]);
    return;
  }
  switch (b[0])
  {
    // These commands are accepted without effect; listing them keeps them out of the unknown
    // command log.
    case 11:
    case 98:
    case 99:
    case 100:
    case 101:
    case 102:
    case 103:
      return;
    case 16:
      DEV_LOG("KonamiGV.TokimekiPrinter memory_in canonical_set='{}'", board.canonicalSet);
      // Several capture commands before the next StepPrinterFrame merge into one capture, since
      // this is a flag and not a count.
      p.captureRequested = true;
      return;
    case 17:
      VERBOSE_LOG("KonamiGV.TokimekiPrinter print canonical_set='{}'", board.canonicalSet);
      // The busy line rises at once, so a status read right after the packet already sees it,
      // while the page is written at the next frame step.
      p.printing = true;
      p.printBusyFrames = BUSY_FRAMES;
      p.printRequested = true;
      return;
    case 23:
      DEV_LOG("KonamiGV.TokimekiPrinter source_reset canonical_set='{}'", board.canonicalSet);
      ResetPrinter(board);
      return;
    default:
      DEV_LOG("KonamiGV.TokimekiPrinter unknown_command canonical_set='{}' command={:02X}", board.canonicalSet, b[0]);
      return;
  }
}

// Bit 0: a bit per pulse, 1 for a width of 32,000-44,807 ticks; 72,000 or more restarts the byte.
void StepPacketLine(GVBoardState& board, bool level)
{
  GVPrinterState& p = board.printer;
  const u64 now = TimingEvents::GetGlobalTickCounter();
  // A rising edge stores the start time and a falling edge measures the width. A write that leaves
  // bit 0 unchanged does neither, so writes meant for the serial bits don't disturb a pulse in
  // progress.
  if (level && !p.packetLineLevel)
    p.packetPulseStart = now;
  else if (!level && p.packetLineLevel)
  {
    const u64 width = now - p.packetPulseStart;
    if (width >= PULSE_RESTART)
    {
      // Bytes already completed are kept, as packetByteCount does not change; the byte in progress
      // starts over at its lowest bit.
      p.packetBitIndex = 0;
    }
    else if (p.packetByteCount <= 5)
    {
      u8& byte = p.packetBytes[p.packetByteCount];
      // Bits are ORed in below, so the byte must be cleared at its first bit or it would keep ones
      // from an earlier packet or from an abandoned attempt.
      if (p.packetBitIndex == 0)
        byte = 0;
      const bool one = width >= ONE_FIRST && width < ONE_END;
      // Bits arrive lowest first: a 40,000 tick pulse at index 3 adds 0x08, while one of 20,000
      // ticks adds nothing.
      byte |= static_cast<u8>((one ? 1 : 0) << p.packetBitIndex);
      p.packetBitIndex++;
      // Bytes 0, 2 and 4 carry a 7-bit command and bytes 1, 3 and 5 an 8-bit trailer, so a whole
      // packet is 3 x 7 + 3 x 8 = 45 pulses.
      const u8 bits = (p.packetByteCount % 2 == 0) ? 7 : 8;
      if (p.packetBitIndex == bits)
      {
        p.packetByteCount++;
        p.packetBitIndex = 0;
      }
    }
    if (p.packetByteCount == 6)
    {
      // The packet is evaluated on the falling edge of its last bit. The counters are cleared
      // afterwards whether it was accepted or not, so the next pulse begins a new packet.
      EvaluatePacket(board);
      p.packetBitIndex = 0;
      p.packetByteCount = 0;
    }
  }
  p.packetLineLevel = level;
}

// Bit 1 resets the interface; bit 5 clocks bit 4 in, 5 command bits first, then the value out.
void StepSerial(GVPrinterState& p, u32 value)
{
  // Reset takes precedence over the clock. A write with bits 1 and 5 both set clocks nothing, yet
  // it still records the clock level below, so the clock must fall and rise again before the next
  // bit counts.
  if (value & 2)
  {
    p.statusShift = 0;
    p.statusCommand = 0;
    p.statusCommandBits = 0;
    p.statusClockCount = 0;
  }
  else if ((value & 0x20) && !p.statusClockLevel)
  {
    const u8 c = p.statusClockCount;
    if (c <= 4)
    {
      // The command comes highest bit first: 1, 1, 0, 1, 0 on bit 4 builds 0x1A. Any other command
      // loads zero, and the value then reads as zeros.
      p.statusCommandBits |= static_cast<u8>(((value >> 4) & 1) << (4 - c));
      if (c == 4)
      {
        p.statusCommand = p.statusCommandBits;
        p.statusShift = (p.statusCommand == 0x1A) ? p.sensorValue : 0;
      }
    }
    else if (c >= 6)
    {
      // The sixth clock leaves the value in place; shifting begins with the seventh.
      // ReadPrinterStatus looks at bit 8, so a value of 0x80 becomes 0x100 there and its top bit
      // is the first one read.
      p.statusShift = static_cast<u16>(p.statusShift << 1);
    }
    p.statusClockCount++;
  }
  p.statusClockLevel = (value & 0x20) != 0;
}

// Writes the capture buffer only after each step has succeeded, so a failure leaves the previous
// image whole.
bool CaptureScreen(GVBoardState& board)
{
  if (!g_gpu || !g_gpu_device)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ProcessTokimekiPrinterFrame",
                       "KonamiGV.TokimekiPrinter capture_failed_no_gpu canonical_set='{}'", board.canonicalSet);
    return false;
  }
  GPUDisplayRect display_rect, draw_rect;
  g_gpu->CalculateDrawRect(CAPTURE_WIDTH, CAPTURE_HEIGHT, true, &display_rect, &draw_rect);
  std::vector<u32> pixels;
  u32 stride = 0;
  GPUTexture::Format format;
  // The stride is tested after the conversion because the rows are copied below as one block,
  // which is right only when they have no padding.
  if (!g_gpu->RenderScreenshotToBuffer(CAPTURE_WIDTH, CAPTURE_HEIGHT, display_rect, draw_rect, true, &pixels, &stride,
                                       &format) ||
      !GPUTexture::ConvertTextureDataToRGBA8(CAPTURE_WIDTH, CAPTURE_HEIGHT, pixels, stride, format) ||
      stride != CAPTURE_WIDTH * 4)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ProcessTokimekiPrinterFrame",
                       "KonamiGV.TokimekiPrinter capture_failed canonical_set='{}'", board.canonicalSet);
    return false;
  }
  const RenderAPI api = g_gpu_device->GetRenderAPI();
  // OpenGL hands back rows from the bottom up, whereas the page is composed from the top down.
  if (api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES)
    GPUTexture::FlipTextureDataRGBA8(CAPTURE_WIDTH, CAPTURE_HEIGHT, reinterpret_cast<u8*>(pixels.data()), stride);
  board.printerImages.capture.resize(CAPTURE_BYTES);
  std::memcpy(board.printerImages.capture.data(), pixels.data(), CAPTURE_BYTES);
  DEV_LOG("KonamiGV.TokimekiPrinter captured_frame canonical_set='{}' width={} height={}", board.canonicalSet,
          CAPTURE_WIDTH, CAPTURE_HEIGHT);
  return true;
}

u32 CapturePixel(const std::vector<u8>& capture, u32 x, u32 y)
{
  u32 pixel;
  // The capture is a byte vector, so memcpy reads the pixel without breaking alignment or aliasing
  // rules. The caller must keep x and y inside the capture.
  std::memcpy(&pixel, &capture[(y * CAPTURE_WIDTH + x) * 4], sizeof(pixel));
  return pixel;
}

// Puts the capture on the page in one of two layouts. Outside sticker mode each composition
// replaces the page; in sticker mode the images add up, one cell per call, until ResetPrinter
// starts over.
void ComposePage(GVBoardState& board)
{
  GVPrinterState& p = board.printer;
  const std::vector<u8>& capture = board.printerImages.capture;
  std::vector<u32>& page = board.printerImages.page;
  // The capture is empty after a reset until a capture succeeds, so a failed first capture ends
  // here instead of reading out of bounds.
  if (capture.size() != CAPTURE_BYTES || page.size() != PAGE_PIXELS)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "CopyTokimekiPrinterCaptureToPage",
                       "KonamiGV.TokimekiPrinter cannot_compose_invalid_capture_or_page canonical_set='{}'",
                       board.canonicalSet);
    return;
  }
  if (!p.stickerMode)
  {
    board.printerImages.pageDrawn = true;
    std::fill(page.begin(), page.end(), 0xFFFFFFFFu);
    // The image is centred: (800 - 640) / 2 = 80 columns and (600 - 480) / 2 = 60 rows of white on
    // each side.
    for (u32 y = 0; y < CAPTURE_HEIGHT; y++)
      std::memcpy(&page[(60 + y) * PAGE_WIDTH + 80], &capture[y * CAPTURE_WIDTH * 4], CAPTURE_WIDTH * 4);
    DEV_LOG("KonamiGV.TokimekiPrinter stored_centered_page_image canonical_set='{}'", board.canonicalSet);
    return;
  }
  if (p.stickerCount >= STICKER_CAPACITY)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "CopyTokimekiPrinterCaptureToPage",
                       "KonamiGV.TokimekiPrinter ignored_sticker_beyond_page_capacity canonical_set='{}'",
                       board.canonicalSet);
    return;
  }
  board.printerImages.pageDrawn = true;
  const u32 k = p.stickerCount;
  // Cells fill four to a row, 160 x 111 pixels apart. The seventh image, k = 6, goes to left 401,
  // top 191; the last one ends at column 715 and row 519, inside the page.
  const u32 left = 81 + 160 * (k % 4), top = 80 + 111 * (k / 4);
  for (u32 py = 0; py < STICKER_HEIGHT; py++)
  {
    for (u32 px = 0; px < STICKER_WIDTH; px++)
      page[(top + py) * PAGE_WIDTH + left + px] = CapturePixel(capture, 1 + px * 310 / 77, 40 + 4 * py);
  }
  p.stickerCount++;
  DEV_LOG("KonamiGV.TokimekiPrinter stored_sticker_image canonical_set='{}' image={} capacity={}", board.canonicalSet,
          p.stickerCount, STICKER_CAPACITY);
}

bool CreateFolder(const std::string& path, Error* error)
{
  return FileSystem::DirectoryExists(path.c_str()) || FileSystem::CreateDirectory(path.c_str(), false, error);
}

// Writes the page as it stands and does not clear it, so a second print without a new capture
// saves the same image again.
void SavePage(GVBoardState& board)
{
  const std::vector<u32>& pixels = board.printerImages.page;
  if (pixels.size() != PAGE_PIXELS)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "SaveTokimekiPrinterPage",
                       "KonamiGV.TokimekiPrinter cannot_save_invalid_page canonical_set='{}'", board.canonicalSet);
    ImGuiManager::ShowKeyedOSDMessage({}, SAVE_FAILED, FAILURE_SECONDS);
    return;
  }
  const std::string prints = Path::Combine(EmuFolders::DataRoot, "prints");
  const std::string folder = Path::Combine(prints, board.canonicalSet);
  Error error;
  // The outer folder is made first because the set's folder lies inside it.
  if (!CreateFolder(prints, &error) || !CreateFolder(folder, &error))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "SaveTokimekiPrinterPage",
                       "KonamiGV.TokimekiPrinter failed_to_create_print_directory canonical_set='{}' path='{}' "
                       "error='{}'",
                       board.canonicalSet, folder, error.GetDescription());
    ImGuiManager::ShowKeyedOSDMessage({}, "Tokimeki printer failed to create output directory.", FAILURE_SECONDS);
    return;
  }
  const std::string base = fmt::format("{}_{}", board.canonicalSet, s_clock());
  std::string path = Path::Combine(folder, fmt::format("{}.png", base));
  // Two prints in the same millisecond share a base name; the suffix _1, _2 and so on is raised
  // until the name is free, so an existing print is not overwritten.
  for (u32 n = 1; FileSystem::FileExists(path.c_str()); n++)
    path = Path::Combine(folder, fmt::format("{}_{}.png", base, n));

  const Image page(PAGE_WIDTH, PAGE_HEIGHT, pixels);
  if (!page.SaveToFileName(path.c_str(), 85))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "SaveTokimekiPrinterPage",
                       "KonamiGV.TokimekiPrinter failed_to_save_page canonical_set='{}' path='{}'", board.canonicalSet,
                       path);
    ImGuiManager::ShowKeyedOSDMessage({}, SAVE_FAILED, FAILURE_SECONDS);
    return;
  }
  INFO_LOG("KonamiGV.TokimekiPrinter saved_page canonical_set='{}' path='{}'", board.canonicalSet, path);
  ImGuiManager::ShowKeyedOSDMessage({}, fmt::format("Tokimeki print saved: {}", path), SAVED_SECONDS);
}

} // namespace

// Returns the whole printer state to its defaults except tokimekiPresent, which has to be carried
// across the assignment. The image buffers are left to ResetPrinter.
void ResetPrinterFields(GVBoardState& board)
{
  GVPrinterState& p = board.printer;
  const bool present = p.tokimekiPresent;
  p = GVPrinterState{};
  p.tokimekiPresent = present;
  if (board.canonicalSet == "tmoshs")
    p.printerIdWord = 0xF073;
  else if (board.canonicalSet == "tmoshspa" || board.canonicalSet == "tmoshsp")
    p.printerIdWord = 0xF0BA;
  // A level change still waiting in the shared cabinet would otherwise be applied to the fresh
  // state by the next ApplyHeartLevel.
  g_gv_cabinet.heartLevel.store(0, std::memory_order_relaxed);
  g_gv_cabinet.heartLevelChanged.store(false, std::memory_order_relaxed);
}

void ResetTokimekiPrinterState()
{
  if (g_gv_board)
    ResetPrinter(*g_gv_board);
}

// Drops pending requests, the capture and the stickers. The packet line, serial link, heart beat
// and busy countdown keep running, so the game can send this reset in the middle of them.
void ResetPrinter(GVBoardState& board)
{
  GVPrinterState& p = board.printer;
  p.captureRequested = false;
  board.printerImages.capture.clear();
  p.stickerMode = IsStickerSet(board.canonicalSet);
  p.stickerCount = 0;
  // Every state load resets the printer: the blank page is made again only after a composition drew
  // on it, instead of 1.9 MB written at each load.
  GVPrinterImages& images = board.printerImages;
  if (images.pageDrawn || images.page.size() != PAGE_PIXELS)
    images.page.assign(PAGE_PIXELS, 0xFFFFFFFFu);
  images.pageDrawn = false;
  p.printRequested = false;
  board.deferredLogged = {};
}

void ApplyHeartLevel(GVBoardState& board)
{
  // The exchange consumes the flag, so a change is applied once. Its acquire order keeps the
  // relaxed load of the level from moving ahead of it.
  if (!g_gv_cabinet.heartLevelChanged.exchange(false, std::memory_order_acquire))
    return;
  GVPrinterState& p = board.printer;
  p.heartLevel = g_gv_cabinet.heartLevel.load(std::memory_order_relaxed);
  // Level 3 gives 85 bpm and a sensor value of 3 * 96 / 7 + 32 = 73. The beat restarts with the
  // line high and a full interval of 43 frames.
  p.heartRateBpm = 70 + 5 * p.heartLevel;
  p.sensorValue = static_cast<u8>(p.heartLevel * 96 / 7 + 32);
  p.heartBeatLine = true;
  p.framesToNextBeat = BeatInterval(p.heartRateBpm);
  p.beatLowFrames = 0;
}

void WritePrinterLines(GVBoardState& board, u32 value)
{
  ApplyHeartLevel(board);
  StepPacketLine(board, (value & 1) != 0);
  StepSerial(board.printer, value);
}

u32 ReadPrinterStatus(GVBoardState& board)
{
  ApplyHeartLevel(board);
  const GVPrinterState& p = board.printer;
  const bool serial_bit = p.statusCommand != 0 && ((p.statusShift >> 8) & 1);
  return (p.heartBeatLine ? 0x04u : 0u) | (serial_bit ? 0x08u : 0u) | (p.printing ? 0x40u : 0u);
}

void StepPrinterFrame(GVBoardState& board)
{
  ApplyHeartLevel(board);
  GVPrinterState& p = board.printer;
  if (p.captureRequested)
  {
    // Capture comes before printing, so when both were requested since the last step the saved
    // page includes the new image.
    p.captureRequested = false;
    // A failed capture leaves the last one, which the composition takes or refuses.
    CaptureScreen(board);
    ComposePage(board);
  }
  if (p.printRequested)
  {
    p.printRequested = false;
    SavePage(board);
  }
  // The low time is counted down before a new beat can start, so a beat begun in this call keeps
  // the line low for four full steps.
  if (p.beatLowFrames > 0 && --p.beatLowFrames == 0)
    p.heartBeatLine = true;
  // Testing for zero first avoids wrapping the unsigned counter and makes a beat start at once
  // when no interval has been set.
  if (p.framesToNextBeat == 0 || --p.framesToNextBeat == 0)
  {
    p.heartBeatLine = false;
    p.beatLowFrames = 4;
    p.framesToNextBeat = BeatInterval(p.heartRateBpm);
  }
  if (p.printBusyFrames > 0 && --p.printBusyFrames == 0)
    p.printing = false;
}

void SetTokimekiClockForTest(u64 (*clock)())
{
  // A null clock restores the system time.
  s_clock = clock ? clock : &SystemMilliseconds;
}

} // namespace Konami
