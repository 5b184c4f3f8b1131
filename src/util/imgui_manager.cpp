/*
 * Runs the program's single Dear ImGui context: it builds the font atlas, feeds queued input into
 * frames, and draws the messages, bezel, software cursors and loading screen. Initialize loads the
 * fonts, creates the context and leaves a frame open; BeginFrame closes any open frame, applies a
 * pending scale change and the queued input, then opens the next; RenderDrawData hands the
 * finished frame to the device. Shared state lives in s_state: input and posted messages arrive
 * under locks, a few atomics answer questions from other threads, and the rest belongs to the
 * thread that runs the frames. The atlas must not change inside an open frame, so scale changes
 * wait for BeginFrame, and font reloads close the frame first and open a new one afterwards.
 */
#include "util/imgui_manager.h"
#include "util/gpu_device.h"
#include "util/image.h"
#include "util/imgui_font_check.h"
#include "util/imgui_fullscreen.h"
#include "util/input_manager.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/timer.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>
#include <unordered_map>

LOG_CHANNEL(ImGuiManager);

// The draw data is handed to the device as it is.
static_assert(sizeof(ImDrawVert) == GPUDevice::ImGuiDrawList::VERTEX_SIZE);
// RenderDrawData passes ImGui's index buffer on without converting it, so the index type has to be
// 16 bits wide.
static_assert(sizeof(ImDrawIdx) == sizeof(u16));
static_assert(sizeof(ImWchar) == sizeof(u16), "Debian's Dear ImGui is built with 16-bit ImWchar");

namespace ImGuiManager {
namespace {

// Resource names of the fonts.
struct FontFiles
{
  static constexpr const char* TEXT = "fonts/Roboto-Regular.ttf";
  static constexpr const char* FIXED = "fonts/RobotoMono-Medium.ttf";
  static constexpr const char* BRANDING = "fonts/exo2/Exo2-Bold.ttf";
  static constexpr const char* ICONS = "fonts/fa-solid-900.ttf";
  static constexpr const char* PROMPTS = "fonts/promptfont.otf";
};

constexpr float TEXT_FONT_SIZE = 18.0f;
constexpr float FIXED_FONT_SIZE = 15.0f;
constexpr float MEDIUM_FONT_SIZE = 16.0f;
constexpr float LARGE_FONT_SIZE = 26.0f;
// The smallest size of the button prompts: below it the labels on their key caps cannot be read.
constexpr float MIN_PROMPT_FONT_SIZE = 16.0f;

// Applies separately to the posted and the active queue; a full queue loses its oldest message.
constexpr size_t MAX_OSD_MESSAGES = 512;
constexpr float OSD_FADE_IN_TIME = 0.1f;
constexpr float OSD_FADE_OUT_TIME = 0.4f;
// Seconds after which a moving box is snapped to its target. The slide halves the remaining
// distance 16 times a second, so by then 2^-8, or 1/256, of the way is left and the snap is hardly
// visible.
constexpr float OSD_MOVE_TIME = 0.5f;

// The icon glyphs of the icon font (inclusive pairs): the sorted table, then the speakers that stand
// in for wide icons below, then the hashtag and unlock glyphs.
constexpr u32 ICON_RANGES[] = {
  0xE06F, 0xE06F, 0xE086, 0xE086, 0xF002, 0xF002, 0xF005, 0xF005, 0xF007, 0xF007, 0xF00C, 0xF00E, 0xF011, 0xF011,
  0xF013, 0xF013, 0xF017, 0xF017, 0xF019, 0xF019, 0xF01C, 0xF01C, 0xF021, 0xF021, 0xF023, 0xF023, 0xF025, 0xF025,
  0xF02C, 0xF02C, 0xF02E, 0xF02E, 0xF030, 0xF030, 0xF03A, 0xF03A, 0xF03D, 0xF03D, 0xF04A, 0xF04C, 0xF050, 0xF050,
  0xF05A, 0xF05B, 0xF05E, 0xF05E, 0xF062, 0xF063, 0xF067, 0xF067, 0xF071, 0xF071, 0xF075, 0xF075, 0xF077, 0xF078,
  0xF07B, 0xF07C, 0xF084, 0xF085, 0xF091, 0xF091, 0xF0A0, 0xF0A0, 0xF0AC, 0xF0AD, 0xF0C5, 0xF0C5, 0xF0C7, 0xF0C9,
  0xF0CB, 0xF0CB, 0xF0D0, 0xF0D0, 0xF0DC, 0xF0DC, 0xF0E2, 0xF0E2, 0xF0E7, 0xF0E7, 0xF0EB, 0xF0EB, 0xF0F1, 0xF0F1,
  0xF0F3, 0xF0F3, 0xF0FE, 0xF0FE, 0xF108, 0xF108, 0xF110, 0xF110, 0xF119, 0xF119, 0xF11B, 0xF11C, 0xF133, 0xF133,
  0xF140, 0xF140, 0xF144, 0xF144, 0xF14A, 0xF14A, 0xF15B, 0xF15B, 0xF15D, 0xF15D, 0xF191, 0xF192, 0xF1AB, 0xF1AB,
  0xF1AD, 0xF1AD, 0xF1DD, 0xF1DE, 0xF1E6, 0xF1E6, 0xF1EB, 0xF1EB, 0xF1F8, 0xF1F8, 0xF1FC, 0xF1FC, 0xF240, 0xF240,
  0xF242, 0xF242, 0xF245, 0xF245, 0xF26C, 0xF26C, 0xF279, 0xF279, 0xF2D0, 0xF2D0, 0xF2DB, 0xF2DB, 0xF2F2, 0xF2F2,
  0xF337, 0xF338, 0xF362, 0xF362, 0xF3FD, 0xF3FD, 0xF410, 0xF410, 0xF466, 0xF466, 0xF4CE, 0xF4CE, 0xF500, 0xF500,
  0xF51F, 0xF51F, 0xF538, 0xF538, 0xF545, 0xF545, 0xF547, 0xF548, 0xF57A, 0xF57A, 0xF5A2, 0xF5A2, 0xF5AA, 0xF5AA,
  0xF5E7, 0xF5E7, 0xF65D, 0xF65E, 0xF6CF, 0xF6CF, 0xF6FF, 0xF6FF, 0xF70C, 0xF70C, 0xF794, 0xF794, 0xF7A0, 0xF7A0,
  0xF7C2, 0xF7C2, 0xF807, 0xF807, 0xF815, 0xF815, 0xF818, 0xF818, 0xF84C, 0xF84C, 0xF853, 0xF853, 0xF8CC, 0xF8CC,
  0xF027, 0xF028, 0xF6A9, 0xF6A9,
  0xF292, 0xF292, 0xF09C, 0xF09C,
};

// The button prompts. U+1F52B cannot be held.
constexpr u32 PROMPT_RANGES[] = {
  0x2196, 0x2199, 0x219E, 0x21A1, 0x21B0, 0x21B3, 0x21BA, 0x21C3, 0x21C7, 0x21CA, 0x21D0, 0x21D4, 0x21DC, 0x21DD,
  0x21E0, 0x21E3, 0x21ED, 0x21EE, 0x21F7, 0x21F8, 0x21FA, 0x21FB, 0x227A, 0x227F, 0x2284, 0x2284, 0x2349, 0x2349,
  0x235E, 0x235E, 0x2360, 0x2361, 0x2364, 0x2366, 0x23B2, 0x23B4, 0x23CE, 0x23CE, 0x23F4, 0x23F7, 0x2427, 0x243A,
  0x243C, 0x243E, 0x2460, 0x246B, 0x24F5, 0x24FD, 0x24FF, 0x24FF, 0x2717, 0x2717, 0x278A, 0x278E, 0x27FC, 0x27FC,
  0xE001, 0xE001, 0xFF21, 0xFF3A, 0x1F52B, 0x1F52B,
};

// Code points of the program's texts that no merged font draws, shown as Font Awesome icons: the emoji
// (there is no colour emoji font) and the recording mark, which the prompt font lacks. Those 16 bits can
// hold point at the icon's glyph; the wider ones are replaced in the text before drawing.
constexpr std::pair<u16, u16> SUBSTITUTE_ICON_MAP[] = {
  {0x2139, 0xF05A}, // information
  {0x23E9, 0xF050}, // fast forward
  {0x23EA, 0xF04A}, // rewind
  {0x23F8, 0xF04C}, // pause
  {0x26A0, 0xF071}, // warning
  {0x2349, 0xF192}, // recording: a dot in a circle
};

// Icons above U+FFFF in the program's texts, and the Font Awesome icons drawn in their place.
constexpr std::pair<u32, u32> WIDE_ICON_MAP[] = {
  {0x1F4BE, 0xF0C7}, // floppy disk: save
  {0x1F4C2, 0xF07C}, // open folder
  {0x1F4F7, 0xF030}, // camera
  {0x1F4F8, 0xF030}, // camera with flash
  {0x1F507, 0xF6A9}, // muted speaker
  {0x1F509, 0xF027}, // speaker, one wave
  {0x1F50A, 0xF028}, // speaker, three waves
  {0x1F50D, 0xF002}, // magnifying glass
};

// Code points of the text font when the host names none.
const std::vector<u32> DEFAULT_TEXT_RANGES = {0x20, 0xFF, 0x2014, 0x2014, 0, 0};

// One input event waiting for the next frame. Which fields count depends on the type: index and
// down for keys and buttons, x and y for the wheel and the position, character for text; the
// others are filled with zero or false.
struct QueuedInput
{
  enum class Type : u8
  {
    Key,
    MouseButton,
    MouseWheel,
    MousePosition,
    Text,
  };
  Type type;
  bool down;
  u16 index; // key or mouse button
  float x, y;
  u32 character;
};

// One cursor image with its place and size. The path, scale and colour outlive the texture, so
// that ReloadSoftwareCursorTextures can load it again for a new context.
struct SoftwareCursor
{
  std::string image_path; // empty: no cursor
  std::unique_ptr<GPUTexture> texture;
  u32 color = 0; // RGB, alpha 0xFF
  float scale = 0.0f;
  // Half of the size on screen, already scaled and rounded by UpdateSoftwareCursorTexture. A zero
  // here keeps RenderSoftwareCursors from drawing the cursor even though its texture exists.
  float half_width = 0.0f;
  float half_height = 0.0f;
};

struct State
{
  // Time.
  std::atomic<TimeSource> time_source{nullptr};
  u64 last_frame_time = 0;

  // Fonts.
  std::string font_path;
  std::vector<u32> font_glyph_ranges;
  std::vector<u32> emoji_glyph_ranges;
  // Kept here and not in a local, because the atlas stores the pointer to the ranges and reads
  // through it when it is built.
  std::vector<u16> text_ranges16; // font_glyph_ranges as ImGui holds them
  std::vector<u16> icon_ranges16;
  std::vector<u16> prompt_ranges16;
  // The font files' bytes. The atlas points into them without owning them, and several fonts are
  // built from the same bytes, so they must stay in place as long as the atlas can be built from
  // them. An empty value makes LoadFontData read the file again.
  std::optional<HeapByteArray> text_font_data;
  std::optional<HeapByteArray> fixed_font_data;
  std::optional<HeapByteArray> branding_font_data;
  std::optional<HeapByteArray> icon_font_data;
  std::optional<HeapByteArray> prompt_font_data;
  bool emoji_warning_logged = false;
  ImFont* text_font = nullptr;
  ImFont* fixed_font = nullptr;
  ImFont* medium_font = nullptr;
  ImFont* large_font = nullptr;
  ImFont* branding_font = nullptr;
  ImFont* osd_font = nullptr; // the text font while the message scale is the global scale

  // Scale.
  float osd_prescale = 1.0f;
  float global_scale = 1.0f;
  float osd_message_scale = 1.0f;
  // Set by SetOSDScale and OnDisplayResized, consumed by BeginFrame, where no frame is open and
  // the atlas may be rebuilt. Several changes within one frame cost one rebuild.
  bool scale_dirty = false;

  // Whether the context exists, for other threads (the input layer asks).
  std::atomic_bool has_context{false};
  // Copies of ImGui's capture flags, refreshed by BeginFrame after NewFrame has worked them out.
  // Other threads read these instead of the ImGui context, which has no locking of its own.
  std::atomic_bool wants_keyboard{false};
  std::atomic_bool wants_mouse{false};
  std::atomic_bool wants_text_input{false};

  // Keys the screens asked about in the open frame, and those of the frame before, which a key event
  // between the two frames belongs to.
  std::bitset<static_cast<size_t>(Key::Count)> keys_asked;
  // One bit per key packed into 64-bit words, with the word count rounded up. Atomic words let a
  // key event be checked on another thread while PublishKeysAsked writes.
  std::array<std::atomic<u64>, (static_cast<size_t>(Key::Count) + 63) / 64> keys_asked_last_frame{};

  // Host key code -> key, emulation thread.
  std::unordered_map<u32, Key> host_key_map;

  // Software cursors and the bezel, emulation thread.
  std::array<SoftwareCursor, NUM_SOFTWARE_CURSORS> software_cursors;
  std::string bezel_path;
  std::unique_ptr<GPUTexture> bezel_texture;
  bool bezel_load_failed = false;

  // Input, queued from any thread.
  std::mutex input_lock;
  std::vector<QueuedInput> input_queue;
  // After each flush it trades places with input_queue, so both vectors keep their capacity and
  // steady input needs no new memory.
  std::vector<QueuedInput> input_deferred; // scratch of the flush

  // What RenderDrawData hands the device, kept so that steady frames allocate nothing.
  GPUDevice::ImGuiDrawData draw_data;

  // Messages.
  std::atomic_bool show_osd_messages{true};
  std::mutex osd_messages_lock;
  // Filled by any thread under osd_messages_lock and emptied by TakeOverPostedMessages.
  std::deque<OSDMessage> osd_posted_messages;
  // The messages on screen, oldest first, which is also their order from top to bottom.
  // RenderOSDMessages changes this list without the lock, so it belongs to the rendering thread.
  std::deque<OSDMessage> osd_active_messages;
  std::atomic<OverlayPostedHandler> overlay_posted_handler{nullptr};
};
// Lives as long as the program. Shutdown clears what depends on the context or the device, while
// font data, paths and scales stay for the next Initialize.
State s_state;

// Declared ahead because Shutdown and Initialize call them before their definitions further down.
void DestroyOverlayTextures();
void ReloadSoftwareCursorTextures();

u64 DefaultTime()
{
  return Timer::GetCurrentValue();
}

// Both values are ticks as Timer counts them. The difference is unsigned, so then must not be
// later than now.
float SecondsSince(u64 now, u64 then)
{
  return static_cast<float>(Timer::ConvertValueToSeconds(now - then));
}

// --- Fonts ------------------------------------------------------------------------------------------

// A font is looked at before it takes the place of the one in use; a refused one is dropped with its
// reason logged.
bool CheckLoadedFont(std::optional<HeapByteArray>* blob, std::string_view name, const u16* ranges)
{
  if (!blob->has_value())
    return false;
  // The font is tested at the base text size against the ranges it is meant to serve; a null
  // ranges pointer means none were named. Success leaves the blob untouched.
  Error error;
  if (CheckFontData(std::span<const u8>((*blob)->data(), (*blob)->size()), TEXT_FONT_SIZE, ranges, &error))
    return true;
  ERROR_LOG("Font '{}' refused: {}", name, error.GetDescription());
  // Emptying the blob lets callers tell a refused font from a usable one by has_value alone, and
  // makes the next load read the file again.
  blob->reset();
  return false;
}

// Fills the blob once: data that is already there counts as loaded and is not read or checked
// again. So a reload reads just the blobs that were reset or that failed before.
bool LoadResource(std::optional<HeapByteArray>* blob, const char* name, bool allow_override,
                  const std::vector<u16>& ranges = {})
{
  if (blob->has_value())
    return true;
  const u16* checked_ranges = ranges.empty() ? nullptr : ranges.data();
  *blob = Host::ReadResourceFile(name, allow_override);
  if (CheckLoadedFont(blob, name, checked_ranges))
    return true;
  // A user's copy that is refused gives way to the program's own.
  if (!allow_override)
    return false;
  *blob = Host::ReadResourceFile(name, false);
  return CheckLoadedFont(blob, name, checked_ranges);
}

// Reads whichever font data is missing and returns false when a required font cannot be had. Text,
// fixed, icon and prompt fonts are required; the branding font is not, since CreateFontAtlas puts
// the large font in its place. Needs icon_ranges16 and prompt_ranges16 filled beforehand, because
// the two glyph fonts are checked against them.
bool LoadFontData()
{
  if (!s_state.text_font_data.has_value())
  {
    const std::vector<u16> ranges = ToImGuiGlyphRanges(s_state.font_glyph_ranges);
    if (s_state.font_path.empty())
    {
      LoadResource(&s_state.text_font_data, FontFiles::TEXT, true, ranges);
    }
    else
    {
      Error error;
      // A font named by path is read straight from the file system. If that fails or the font is
      // refused, this returns false and does not try the resource font; ReloadFontDataIfActive
      // decides on that fallback.
      s_state.text_font_data = FileSystem::ReadBinaryFile(s_state.font_path.c_str(), &error);
      if (!s_state.text_font_data.has_value())
        ERROR_LOG("Failed to read font '{}': {}", s_state.font_path, error.GetDescription());
      else
        CheckLoadedFont(&s_state.text_font_data, s_state.font_path, ranges.empty() ? nullptr : ranges.data());
    }
    if (!s_state.text_font_data.has_value())
      return false;
  }

  if (!LoadResource(&s_state.fixed_font_data, FontFiles::FIXED, false))
    return false;
  if (!LoadResource(&s_state.branding_font_data, FontFiles::BRANDING, false))
  {
    Log::WriteFormattedWithFunction(vorlax_log_channel, "ImGuiManager::LoadFontData", LOGLEVEL::Warning,
                                    "Failed to load bundled Exo 2 branding font; using the default fullscreen font.");
  }
  if (!LoadResource(&s_state.icon_font_data, FontFiles::ICONS, false, s_state.icon_ranges16) ||
      !LoadResource(&s_state.prompt_font_data, FontFiles::PROMPTS, false, s_state.prompt_ranges16))
  {
    return false;
  }
  return true;
}

ImFontConfig MakeFontConfig()
{
  ImFontConfig cfg;
  // The bytes belong to s_state and serve several fonts and later rebuilds. With the default
  // setting the atlas would free them itself, which would be wrong for memory it did not allocate.
  cfg.FontDataOwnedByAtlas = false;
  cfg.OversampleH = 2;
  cfg.OversampleV = 1;
  return cfg;
}

// Adds a font of its own to the atlas, which fonts merged afterwards join. A null ranges pointer
// gives ImGui's default range. The returned font belongs to the atlas and is null on failure.
ImFont* AddFont(HeapByteArray& data, float size, const ImWchar* ranges)
{
  ImFontConfig cfg = MakeFontConfig();
  return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data.data(), static_cast<int>(data.size()), size, &cfg, ranges);
}

// Adds the icon and prompt glyphs to the font added last, because ImGui's merge mode joins the
// previous font in the atlas. It therefore has to follow the AddFont call of the font it
// completes, with no other font added in between.
bool MergeIconFonts(float size)
{
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const auto merge = [atlas](HeapByteArray& data, float font_size, float cell, const std::vector<u16>& ranges) {
    ImFontConfig cfg = MakeFontConfig();
    cfg.MergeMode = true;
    cfg.PixelSnapH = true;
    // Equal minimum and maximum advances give each merged glyph the same cell width, so that icons
    // line up in columns whatever their own widths are.
    cfg.GlyphMinAdvanceX = cell;
    cfg.GlyphMaxAdvanceX = cell;
    return atlas->AddFontFromMemoryTTF(data.data(), static_cast<int>(data.size()), font_size, &cfg,
                                       reinterpret_cast<const ImWchar*>(ranges.data())) != nullptr;
  };
  // Small fonts get their prompts larger than their text, in a cell as much wider.
  const float prompt_size = std::max(size * 1.2f, MIN_PROMPT_FONT_SIZE);
  // For a 10 pixel font, 10 * 1.2 = 12 is raised to 16, and the cell becomes max(10, ceil(16 /
  // 1.2)) = 14 pixels wide. The ordinary icons of the same font are 7.5 pixels high in a 10 pixel
  // cell.
  const float prompt_cell = std::max(size, std::ceil(prompt_size / 1.2f));
  return merge(*s_state.icon_font_data, size * 0.75f, size, s_state.icon_ranges16) &&
         merge(*s_state.prompt_font_data, prompt_size, prompt_cell, s_state.prompt_ranges16);
}

ImFont* AddBrandingFont(float size)
{
  return AddFont(*s_state.branding_font_data, std::max(size, 0.0f), nullptr);
}

// Rebuilds the whole atlas from the loaded font data at the current scales, with the medium, large
// and branding fonts if fullscreen_fonts is set. Call it with no frame open and follow it with
// UpdateFontTexture, since the device's texture still holds the old glyphs. ImFont pointers taken
// earlier are invalid afterwards. Returns false if a font cannot be added or the build fails.
bool CreateFontAtlas(bool fullscreen_fonts)
{
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // Drops the old fonts along with their glyphs and input data; the font pointers in s_state are
  // assigned anew below.
  atlas->Clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // Hinted only vertically: full hinting moves stems and rounds advances glyph by glyph, which at the
  // small sizes of a small display leaves uneven gaps between letters.
  atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;

  // Has to be refreshed before a font is added, because the fonts take a pointer into this vector.
  // An empty result becomes a null pointer and thus ImGui's default range.
  s_state.text_ranges16 = ToImGuiGlyphRanges(s_state.font_glyph_ranges);
  const ImWchar* text_ranges =
    s_state.text_ranges16.empty() ? nullptr : reinterpret_cast<const ImWchar*>(s_state.text_ranges16.data());

  bool ok = true;
  s_state.text_font = AddFont(*s_state.text_font_data, std::ceil(TEXT_FONT_SIZE * s_state.global_scale), text_ranges);
  // Once ok is false, the && chains skip the remaining fonts, and the build below is not
  // attempted.
  ok = ok && s_state.text_font && MergeIconFonts(std::ceil(TEXT_FONT_SIZE * s_state.global_scale));
  s_state.fixed_font =
    ok ? AddFont(*s_state.fixed_font_data, std::ceil(FIXED_FONT_SIZE * s_state.global_scale), nullptr) : nullptr;
  ok = ok && s_state.fixed_font;

  // Cleared first, so that an atlas without the fullscreen fonts leaves no pointers to the old
  // ones; HasFullscreenFonts reads these pointers as the sign that the fonts exist.
  s_state.medium_font = s_state.large_font = s_state.branding_font = nullptr;
  if (ok && fullscreen_fonts)
  {
    // The layout scale has to be current at this point, which is why callers update it before they
    // build the atlas.
    const float medium_size = std::ceil(MEDIUM_FONT_SIZE * ImGuiFullscreen::g_layout_scale);
    const float large_size = std::ceil(LARGE_FONT_SIZE * ImGuiFullscreen::g_layout_scale);
    s_state.medium_font = AddFont(*s_state.text_font_data, medium_size, text_ranges);
    ok = s_state.medium_font && MergeIconFonts(medium_size);
    s_state.large_font = ok ? AddFont(*s_state.text_font_data, large_size, text_ranges) : nullptr;
    ok = ok && s_state.large_font && MergeIconFonts(large_size);
    if (ok)
    {
      s_state.branding_font = s_state.branding_font_data.has_value() ? AddBrandingFont(large_size) : nullptr;
      // A missing branding font is not an error: headings then use the large font, and the pointer
      // is usable whenever the large font is.
      if (!s_state.branding_font)
        s_state.branding_font = s_state.large_font;
    }
  }
  // The fullscreen toolkit holds its own copies of the pointers, which need renewing after each
  // rebuild, also when they become null.
  ImGuiFullscreen::g_medium_font = s_state.medium_font;
  ImGuiFullscreen::g_large_font = s_state.large_font;

  s_state.osd_font = s_state.text_font;
  // A separate message font is added just when the two scales differ; otherwise a second copy of
  // the same glyphs would fill the atlas. With a global scale of 1 and a message scale of 1.5 it
  // is ceil(18 * 1.5) = 27 pixels high.
  if (ok && s_state.osd_message_scale != s_state.global_scale)
  {
    const float osd_size = std::ceil(TEXT_FONT_SIZE * s_state.osd_message_scale);
    s_state.osd_font = AddFont(*s_state.text_font_data, osd_size, text_ranges);
    ok = s_state.osd_font && MergeIconFonts(osd_size);
  }
  if (!ok || !atlas->Build())
    return false;
  // Remapping needs the glyph tables, so it comes after Build. The fixed and branding fonts are
  // left out because no icon font was merged into them. The message font may be the text font
  // itself, in which case the same mapping is simply entered twice.
  for (ImFont* font : {s_state.text_font, s_state.medium_font, s_state.large_font, s_state.osd_font})
  {
    for (const auto& [code_point, icon] : SUBSTITUTE_ICON_MAP)
    {
      if (font)
        font->AddRemapChar(code_point, icon);
    }
  }
  return true;
}

// Copies the built atlas to a device texture and stores that texture as the atlas's ID, which then
// reaches RenderDrawData through each draw command's TextureId. Returns false without a device or
// when the upload fails.
bool UpdateFontTexture()
{
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  unsigned char* pixels;
  int width, height;
  atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  GPUTexture* texture = nullptr;
  if (!g_gpu_device || !g_gpu_device->UpdateImGuiFontTexture({reinterpret_cast<const u32*>(pixels),
                                                              static_cast<u32>(width), static_cast<u32>(height),
                                                              &texture}))
  {
    return false;
  }
  atlas->SetTexID(texture);
  return true;
}

// Tells whether the current atlas includes the fullscreen fonts. Rebuilds pass the answer on to
// CreateFontAtlas, so that a change of scale or language keeps them.
bool HasFullscreenFonts()
{
  return s_state.medium_font && s_state.large_font;
}

// Closes the open frame before the atlas changes or a frame is opened.
void EndOpenFrame()
{
  // ImGui locks the atlas between NewFrame and the end of the frame, and opening a second frame
  // inside an open one is an error too. With no frame open this does nothing, so callers need not
  // check.
  if (GImGui->WithinFrameScope)
    ImGui::EndFrame();
}

[[noreturn]] void FontPanic(const char* message, const char* function)
{
  ReportPanic(message, function, __FILE_NAME__, __LINE__);
}

// A language's own font (outside the resources) that cannot be read or built gives way to the resource
// font with the default ranges; the program's own fonts failing is fatal.
bool FallBackToResourceTextFont(const char* what)
{
  // With an empty path the resource font was already in use and nothing is left to fall back to.
  // As the path is cleared below, a second failure ends here, and the caller cannot retry for
  // ever.
  if (s_state.font_path.empty())
    return false;
  ERROR_LOG("{} with the font '{}'; using {} instead.", what, s_state.font_path, FontFiles::TEXT);
  s_state.font_path.clear();
  s_state.font_glyph_ranges = DEFAULT_TEXT_RANGES;
  // Without this, LoadFontData would take the failed font's bytes as already loaded.
  s_state.text_font_data.reset();
  return true;
}

// Sets sizes and colours from scratch for the current global scale. Call it again whenever the
// scale changes.
void SetStyle()
{
  ImGuiStyle& style = ImGui::GetStyle();
  // Starts from the defaults each time, because ScaleAllSizes multiplies the values it finds:
  // applying 1.5 twice to the same style would give 2.25.
  style = ImGuiStyle();
  style.WindowMinSize = ImVec2(1.0f, 1.0f);

  ImVec4* colors = style.Colors;
  colors[ImGuiCol_Text] = ImVec4(0.95f, 0.96f, 0.98f, 1.00f);
  colors[ImGuiCol_TextDisabled] = ImVec4(0.36f, 0.42f, 0.47f, 1.00f);
  colors[ImGuiCol_WindowBg] = ImVec4(0.11f, 0.15f, 0.17f, 1.00f);
  colors[ImGuiCol_ChildBg] = ImVec4(0.15f, 0.18f, 0.22f, 1.00f);
  colors[ImGuiCol_PopupBg] = ImVec4(0.08f, 0.08f, 0.08f, 0.94f);
  colors[ImGuiCol_Border] = ImVec4(0.08f, 0.10f, 0.12f, 1.00f);
  colors[ImGuiCol_BorderShadow] = ImVec4(0.00f, 0.00f, 0.00f, 0.00f);
  colors[ImGuiCol_FrameBg] = ImVec4(0.20f, 0.25f, 0.29f, 1.00f);
  colors[ImGuiCol_FrameBgHovered] = ImVec4(0.12f, 0.20f, 0.28f, 1.00f);
  colors[ImGuiCol_FrameBgActive] = ImVec4(0.09f, 0.12f, 0.14f, 1.00f);
  colors[ImGuiCol_TitleBg] = ImVec4(0.09f, 0.12f, 0.14f, 0.65f);
  colors[ImGuiCol_TitleBgActive] = ImVec4(0.08f, 0.10f, 0.12f, 1.00f);
  colors[ImGuiCol_TitleBgCollapsed] = ImVec4(0.00f, 0.00f, 0.00f, 0.51f);
  colors[ImGuiCol_MenuBarBg] = ImVec4(0.15f, 0.18f, 0.22f, 1.00f);
  colors[ImGuiCol_ScrollbarBg] = ImVec4(0.02f, 0.02f, 0.02f, 0.39f);
  colors[ImGuiCol_ScrollbarGrab] = ImVec4(0.20f, 0.25f, 0.29f, 1.00f);
  colors[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0.18f, 0.22f, 0.25f, 1.00f);
  colors[ImGuiCol_ScrollbarGrabActive] = ImVec4(0.09f, 0.21f, 0.31f, 1.00f);
  colors[ImGuiCol_CheckMark] = ImVec4(0.28f, 0.56f, 1.00f, 1.00f);
  colors[ImGuiCol_SliderGrab] = ImVec4(0.28f, 0.56f, 1.00f, 1.00f);
  colors[ImGuiCol_SliderGrabActive] = ImVec4(0.37f, 0.61f, 1.00f, 1.00f);
  colors[ImGuiCol_Button] = ImVec4(0.20f, 0.25f, 0.29f, 1.00f);
  colors[ImGuiCol_ButtonHovered] = ImVec4(0.33f, 0.38f, 0.46f, 1.00f);
  colors[ImGuiCol_ButtonActive] = ImVec4(0.27f, 0.32f, 0.38f, 1.00f);
  colors[ImGuiCol_Header] = ImVec4(0.20f, 0.25f, 0.29f, 0.55f);
  colors[ImGuiCol_HeaderHovered] = ImVec4(0.33f, 0.38f, 0.46f, 1.00f);
  colors[ImGuiCol_HeaderActive] = ImVec4(0.27f, 0.32f, 0.38f, 1.00f);
  colors[ImGuiCol_Separator] = ImVec4(0.20f, 0.25f, 0.29f, 1.00f);
  colors[ImGuiCol_SeparatorHovered] = ImVec4(0.33f, 0.38f, 0.46f, 1.00f);
  colors[ImGuiCol_SeparatorActive] = ImVec4(0.27f, 0.32f, 0.38f, 1.00f);
  colors[ImGuiCol_ResizeGrip] = ImVec4(0.26f, 0.59f, 0.98f, 0.25f);
  colors[ImGuiCol_ResizeGripHovered] = ImVec4(0.33f, 0.38f, 0.46f, 1.00f);
  colors[ImGuiCol_ResizeGripActive] = ImVec4(0.27f, 0.32f, 0.38f, 1.00f);
  colors[ImGuiCol_Tab] = ImVec4(0.11f, 0.15f, 0.17f, 1.00f);
  colors[ImGuiCol_TabHovered] = ImVec4(0.33f, 0.38f, 0.46f, 1.00f);
  // Dear ImGui 1.86's names of the selected and dimmed tabs.
  colors[ImGuiCol_TabActive] = ImVec4(0.27f, 0.32f, 0.38f, 1.00f);
  colors[ImGuiCol_TabUnfocused] = ImVec4(0.11f, 0.15f, 0.17f, 1.00f);
  colors[ImGuiCol_TabUnfocusedActive] = ImVec4(0.11f, 0.15f, 0.17f, 1.00f);
  colors[ImGuiCol_PlotLines] = ImVec4(0.61f, 0.61f, 0.61f, 1.00f);
  colors[ImGuiCol_PlotLinesHovered] = ImVec4(1.00f, 0.43f, 0.35f, 1.00f);
  colors[ImGuiCol_PlotHistogram] = ImVec4(0.90f, 0.70f, 0.00f, 1.00f);
  colors[ImGuiCol_PlotHistogramHovered] = ImVec4(1.00f, 0.60f, 0.00f, 1.00f);
  colors[ImGuiCol_TextSelectedBg] = ImVec4(0.26f, 0.59f, 0.98f, 0.35f);
  colors[ImGuiCol_DragDropTarget] = ImVec4(1.00f, 1.00f, 0.00f, 0.90f);
  colors[ImGuiCol_NavHighlight] = ImVec4(0.26f, 0.59f, 0.98f, 1.00f);
  colors[ImGuiCol_NavWindowingHighlight] = ImVec4(1.00f, 1.00f, 1.00f, 0.70f);
  colors[ImGuiCol_NavWindowingDimBg] = ImVec4(0.80f, 0.80f, 0.80f, 0.20f);
  colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0.80f, 0.80f, 0.80f, 0.35f);

  style.ScaleAllSizes(s_state.global_scale);
}

// The window's scale times the user's, but at least 1: a window scale of 1.5 with a user scale of
// 0.5 gives 0.75, which becomes 1. Without a device the window scale counts as 1.
float ComputeGlobalScale()
{
  const float window_scale = g_gpu_device ? g_gpu_device->GetWindowScale() : 1.0f;
  return std::max(1.0f, window_scale * s_state.osd_prescale);
}

// On-screen messages grow with the display from 1280 x 720 on, as the fullscreen interface does, with
// the user's OSD scale on top; never smaller than the other overlays.
float ComputeOSDMessageScale(float global_scale)
{
  const float layout_scale = ImGuiFullscreen::ComputeLayoutScale(ImGui::GetIO().DisplaySize);
  // With a user scale of 1.5, a window scale of 1 and a layout scale of 2, the global scale is 1.5
  // and the messages get max(1.5, 1.5 * 2) = 3. On a small display with a layout scale of 0.5 the
  // inner maximum makes it 1, and the result is 1.5.
  return std::max(global_scale, s_state.osd_prescale * std::max(1.0f, layout_scale));
}

// Recomputes the scales and rebuilds style, atlas and texture if one of them changed. Runs with no
// frame open; BeginFrame calls it between ending the old frame and starting the new one. Failure
// is fatal, because the old atlas is gone by then.
void UpdateScale()
{
  const float new_scale = ComputeGlobalScale();
  const float new_message_scale = ComputeOSDMessageScale(new_scale);
  bool layout_changed = false;
  // The layout scale is updated before the comparison, since the medium and large fonts may need
  // new sizes even when the other two scales stay the same.
  if (HasFullscreenFonts())
    layout_changed = ImGuiFullscreen::UpdateLayoutScale();
  if (new_scale == s_state.global_scale && new_message_scale == s_state.osd_message_scale && !layout_changed)
    return;

  s_state.global_scale = new_scale;
  s_state.osd_message_scale = new_message_scale;
  SetStyle();
  if (!CreateFontAtlas(HasFullscreenFonts()))
    FontPanic("Failed to create ImGui font text", "ImGuiManager::UpdateScale");
  if (!UpdateFontTexture())
    FontPanic("Failed to recreate font texture after scale+resize", "ImGuiManager::UpdateScale");
}

// --- Input ------------------------------------------------------------------------------------------

// Where each key lives in io.KeysDown: its own value.
constexpr int KeyIndex(Key key)
{
  return static_cast<int>(key);
}
static_assert(static_cast<int>(Key::Count) <= IM_ARRAYSIZE(ImGuiIO::KeysDown));

// Tells ImGui where to find its own keys in io.KeysDown, which is indexed by Key. Without it,
// keyboard navigation and the editing shortcuts of text fields would not see their keys.
void SetKeyMap(ImGuiIO& io)
{
  static constexpr std::pair<ImGuiKey_, Key> map[] = {
    {ImGuiKey_Tab, Key::Tab},           {ImGuiKey_LeftArrow, Key::LeftArrow}, {ImGuiKey_RightArrow, Key::RightArrow},
    {ImGuiKey_UpArrow, Key::UpArrow},   {ImGuiKey_DownArrow, Key::DownArrow}, {ImGuiKey_PageUp, Key::PageUp},
    {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home},           {ImGuiKey_End, Key::End},
    {ImGuiKey_Insert, Key::Insert},     {ImGuiKey_Delete, Key::Delete},       {ImGuiKey_Backspace, Key::Backspace},
    {ImGuiKey_Space, Key::Space},       {ImGuiKey_Enter, Key::Enter},         {ImGuiKey_Escape, Key::Escape},
    {ImGuiKey_KeyPadEnter, Key::KeypadEnter},
    {ImGuiKey_A, Key::A},               {ImGuiKey_C, Key::C},                 {ImGuiKey_V, Key::V},
    {ImGuiKey_X, Key::X},               {ImGuiKey_Y, Key::Y},                 {ImGuiKey_Z, Key::Z},
  };
  static_assert(std::size(map) == ImGuiKey_COUNT, "every ImGui key is mapped");
  for (const auto& [imgui_key, key] : map)
    io.KeyMap[imgui_key] = KeyIndex(key);
}

// ImGui takes the modifiers from these flags and not from KeysDown. They are derived from the key
// states after each flush, with left and right keys counting alike.
void UpdateModifiers(ImGuiIO& io)
{
  const auto down = [&io](Key a, Key b) { return io.KeysDown[KeyIndex(a)] || io.KeysDown[KeyIndex(b)]; };
  io.KeyCtrl = down(Key::LeftCtrl, Key::RightCtrl);
  io.KeyShift = down(Key::LeftShift, Key::RightShift);
  io.KeyAlt = down(Key::LeftAlt, Key::RightAlt);
  io.KeySuper = down(Key::LeftSuper, Key::RightSuper);
}

bool EnterDown(const ImGuiIO& io)
{
  return io.KeysDown[KeyIndex(Key::Enter)] || io.KeysDown[KeyIndex(Key::KeypadEnter)];
}

// Dear ImGui 1.86 reads the controller only from io.NavInputs, which it clears at every frame end.
void FillNavInputs(ImGuiIO& io)
{
  // Runs after FlushInput, whose key states it reads, and before NewFrame, which uses the values.
  // The shoulder buttons appear twice: they change the focused window and also slow down or speed
  // up the adjusting of a value.
  static constexpr std::pair<ImGuiNavInput_, Key> map[] = {
    {ImGuiNavInput_Activate, Key::GamepadFaceDown}, {ImGuiNavInput_Cancel, Key::GamepadFaceRight},
    {ImGuiNavInput_Input, Key::GamepadFaceUp},       {ImGuiNavInput_Menu, Key::GamepadFaceLeft},
    {ImGuiNavInput_DpadLeft, Key::GamepadDpadLeft},  {ImGuiNavInput_DpadRight, Key::GamepadDpadRight},
    {ImGuiNavInput_DpadUp, Key::GamepadDpadUp},      {ImGuiNavInput_DpadDown, Key::GamepadDpadDown},
    {ImGuiNavInput_FocusPrev, Key::GamepadL1},       {ImGuiNavInput_FocusNext, Key::GamepadR1},
    {ImGuiNavInput_TweakSlow, Key::GamepadL1},       {ImGuiNavInput_TweakFast, Key::GamepadR1},
  };
  for (const auto& [nav, key] : map)
    io.NavInputs[nav] = io.KeysDown[KeyIndex(key)] ? 1.0f : 0.0f;
  // Dear ImGui 1.86 activates with Space only (Enter starts text input); Enter activates as well, as it
  // does from 1.89 on and as the legends say.
  if (EnterDown(io))
    io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

// An activation by Enter counts as keyboard navigation, which the legends and text fields rely on; Dear
// ImGui 1.86 takes any activation it did not map itself for a gamepad's.
void KeepEnterOnKeyboard(const ImGuiIO& io)
{
  // Runs after NewFrame, which picks the input source. If the controller's bottom face button is
  // held as well, ImGui's choice stands.
  if (EnterDown(io) && !io.KeysDown[KeyIndex(Key::GamepadFaceDown)])
    GImGui->NavInputSource = ImGuiInputSource_Keyboard;
}

// The keys of ImGui's own keyboard navigation: they belong to the interface whenever it wants the
// keyboard. Any other key only while a text field is active or a screen asked for it in the frame
// before; otherwise it still reaches the bindings (a hotkey the interface does not use).
bool IsNavigationKey(Key key)
{
  switch (key)
  {
    case Key::Tab:
    case Key::LeftArrow:
    case Key::RightArrow:
    case Key::UpArrow:
    case Key::DownArrow:
    case Key::PageUp:
    case Key::PageDown:
    case Key::Home:
    case Key::End:
    case Key::Space:
    case Key::Enter:
    case Key::KeypadEnter:
    case Key::Escape:
      return true;
    default:
      return false;
  }
}

// Records that a screen cares about this key, whatever its state. The range check is needed
// because bitset::set throws on an index outside the set.
void NoteKeyAsked(Key key)
{
  if (key > Key::None && key < Key::Count)
    s_state.keys_asked.set(static_cast<size_t>(key));
}

// At each frame start: the keys the last frame asked about become the claimed ones.
void PublishKeysAsked()
{
  // Packs the bits into 64-bit words: the key with value 70 goes to word 70 / 64 = 1, bit 70 % 64
  // = 6. The second loop condition ends the last word early when the key count is not a multiple
  // of 64.
  for (size_t word = 0; word < s_state.keys_asked_last_frame.size(); word++)
  {
    u64 bits = 0;
    for (size_t bit = 0; bit < 64 && word * 64 + bit < s_state.keys_asked.size(); bit++)
      bits |= s_state.keys_asked.test(word * 64 + bit) ? (u64{1} << bit) : 0;
    s_state.keys_asked_last_frame[word].store(bits, std::memory_order_relaxed);
  }
  // Starts the new frame's record empty, so a key stays claimed only while a screen keeps asking
  // for it frame after frame.
  s_state.keys_asked.reset();
}

// Reads the bit that PublishKeysAsked stored, and may run on another thread. The key must be below
// Key::Count, as the index is not checked; the keys passed in come from the host key table.
bool WasKeyAskedLastFrame(Key key)
{
  const size_t index = static_cast<size_t>(key);
  return (s_state.keys_asked_last_frame[index / 64].load(std::memory_order_relaxed) >> (index % 64)) & 1;
}

// The render window's keys by name, in order; a later row for the same host code wins.
struct HostKeyRow
{
  Key key;
  const char* name;
  // Tried when the host does not know the first name, for hosts that do not tell the left modifier
  // from the right one; null if there is none.
  const char* alternative;
};
constexpr HostKeyRow HOST_KEY_TABLE[] = {
  {Key::LeftArrow, "Left", nullptr}, {Key::RightArrow, "Right", nullptr}, {Key::UpArrow, "Up", nullptr},
  {Key::DownArrow, "Down", nullptr}, {Key::PageUp, "PageUp", nullptr}, {Key::PageDown, "PageDown", nullptr},
  {Key::Home, "Home", nullptr}, {Key::End, "End", nullptr}, {Key::Insert, "Insert", nullptr},
  {Key::Delete, "Delete", nullptr}, {Key::Backspace, "Backspace", nullptr}, {Key::Space, "Space", nullptr},
  {Key::Enter, "Return", nullptr}, {Key::Escape, "Escape", nullptr},
  {Key::LeftCtrl, "LeftCtrl", "Ctrl"}, {Key::LeftShift, "LeftShift", "Shift"}, {Key::LeftAlt, "LeftAlt", "Alt"},
  {Key::LeftSuper, "LeftSuper", "Super"}, {Key::RightCtrl, "RightCtrl", nullptr},
  {Key::RightShift, "RightShift", nullptr}, {Key::RightAlt, "RightAlt", nullptr},
  {Key::RightSuper, "RightSuper", nullptr}, {Key::Menu, "Menu", nullptr},
  {Key::Num0, "0", nullptr}, {Key::Num1, "1", nullptr}, {Key::Num2, "2", nullptr}, {Key::Num3, "3", nullptr},
  {Key::Num4, "4", nullptr}, {Key::Num5, "5", nullptr}, {Key::Num6, "6", nullptr}, {Key::Num7, "7", nullptr},
  {Key::Num8, "8", nullptr}, {Key::Num9, "9", nullptr},
  {Key::A, "A", nullptr}, {Key::B, "B", nullptr}, {Key::C, "C", nullptr}, {Key::D, "D", nullptr},
  {Key::E, "E", nullptr}, {Key::F, "F", nullptr}, {Key::G, "G", nullptr}, {Key::H, "H", nullptr},
  {Key::I, "I", nullptr}, {Key::J, "J", nullptr}, {Key::K, "K", nullptr}, {Key::L, "L", nullptr},
  {Key::M, "M", nullptr}, {Key::N, "N", nullptr}, {Key::O, "O", nullptr}, {Key::P, "P", nullptr},
  {Key::Q, "Q", nullptr}, {Key::R, "R", nullptr}, {Key::S, "S", nullptr}, {Key::T, "T", nullptr},
  {Key::U, "U", nullptr}, {Key::V, "V", nullptr}, {Key::W, "W", nullptr}, {Key::X, "X", nullptr},
  {Key::Y, "Y", nullptr}, {Key::Z, "Z", nullptr},
  {Key::F1, "F1", nullptr}, {Key::F2, "F2", nullptr}, {Key::F3, "F3", nullptr}, {Key::F4, "F4", nullptr},
  {Key::F5, "F5", nullptr}, {Key::F6, "F6", nullptr}, {Key::F7, "F7", nullptr}, {Key::F8, "F8", nullptr},
  {Key::F9, "F9", nullptr}, {Key::F10, "F10", nullptr}, {Key::F11, "F11", nullptr}, {Key::F12, "F12", nullptr},
  {Key::Apostrophe, "Apostrophe", nullptr}, {Key::Comma, "Comma", nullptr}, {Key::Minus, "Minus", nullptr},
  {Key::Period, "Period", nullptr}, {Key::Slash, "Slash", nullptr}, {Key::Semicolon, "Semicolon", nullptr},
  {Key::Equal, "Equal", nullptr}, {Key::LeftBracket, "BracketLeft", nullptr},
  {Key::Backslash, "Backslash", nullptr}, {Key::RightBracket, "BracketRight", nullptr},
  {Key::GraveAccent, "QuoteLeft", nullptr},
  {Key::CapsLock, "CapsLock", nullptr}, {Key::ScrollLock, "ScrollLock", nullptr}, {Key::NumLock, "NumLock", nullptr},
  {Key::PrintScreen, "PrintScreen", nullptr}, {Key::Pause, "Pause", nullptr},
  {Key::Keypad0, "Keypad0", nullptr}, {Key::Keypad1, "Keypad1", nullptr}, {Key::Keypad2, "Keypad2", nullptr},
  {Key::Keypad3, "Keypad3", nullptr}, {Key::Keypad4, "Keypad4", nullptr}, {Key::Keypad5, "Keypad5", nullptr},
  {Key::Keypad6, "Keypad6", nullptr}, {Key::Keypad7, "Keypad7", nullptr}, {Key::Keypad8, "Keypad8", nullptr},
  {Key::Keypad9, "Keypad9", nullptr},
  {Key::KeypadDecimal, "KeypadPeriod", nullptr}, {Key::KeypadDivide, "KeypadDivide", nullptr},
  {Key::KeypadMultiply, "KeypadMultiply", nullptr}, {Key::KeypadSubtract, "KeypadMinus", nullptr},
  {Key::KeypadAdd, "KeypadPlus", nullptr}, {Key::KeypadEnter, "KeypadReturn", nullptr},
  {Key::KeypadEqual, "KeypadEqual", nullptr},
};
static_assert(std::size(HOST_KEY_TABLE) == 104);

// A table name as the host names the key: the host calls the control key "Control" and reports keypad
// keys as "Numpad" with the key's own name (the keypad flag added by its lookup).
std::optional<u32> ResolveHostKeyName(std::string_view name)
{
  // Without a host lookup no name resolves, and the key map stays empty.
  const auto lookup = InputManager::GetHooks().convert_key_string_to_code;
  if (!lookup)
    return std::nullopt;
  if (name == "Ctrl")
    return lookup("Control");

  static constexpr std::string_view KEYPAD = "Keypad";
  if (!name.starts_with(KEYPAD))
    return lookup(name);
  static constexpr std::pair<std::string_view, std::string_view> KEYPAD_NAMES[] = {
    {"Period", "Period"}, {"Divide", "Slash"}, {"Multiply", "Asterisk"}, {"Minus", "Minus"},
    {"Plus", "Plus"},     {"Return", "Enter"}, {"Equal", "Equal"},
  };
  std::string_view key = name.substr(KEYPAD.size());
  for (const auto& [table_name, host_name] : KEYPAD_NAMES)
  {
    if (key == table_name)
    {
      key = host_name;
      break;
    }
  }
  // Examples: "KeypadReturn" is looked up as "NumpadEnter" and "KeypadMultiply" as
  // "NumpadAsterisk", while "Keypad7" has no row of its own and becomes "Numpad7".
  return lookup(fmt::format("Numpad{}", key));
}

// Callable from any thread. It takes input_lock itself, so it must not be called with that lock
// held.
void QueueInput(const QueuedInput& input)
{
  std::unique_lock lock(s_state.input_lock);
  s_state.input_queue.push_back(input);
}

// Applies the queued input. A key or button changes at most once per frame, so that a press and its
// release between two frames are seen as a press in one frame and a release in the next; without
// `trickle` every event is applied at once.
void FlushInput(ImGuiIO& io, bool trickle = true)
{
  std::unique_lock lock(s_state.input_lock);
  // The five extra bits stand for ImGui's mouse buttons. Button 2 has the bit Key::Count + 2, so
  // keys and buttons never share one.
  std::bitset<static_cast<size_t>(Key::Count) + 5> changed; // keys, then mouse buttons
  s_state.input_deferred.clear();
  for (const QueuedInput& input : s_state.input_queue)
  {
    switch (input.type)
    {
      case QueuedInput::Type::Key:
      case QueuedInput::Type::MouseButton:
      {
        const size_t bit = (input.type == QueuedInput::Type::Key) ? input.index : (static_cast<size_t>(Key::Count) + input.index);
        // Once a key has changed in this flush, its later events wait too, which keeps them in
        // order. Press, release, press between two frames takes three frames to play out. Events
        // of other keys, the mouse position and text are not held back.
        if (trickle && changed[bit])
        {
          s_state.input_deferred.push_back(input);
          break;
        }
        bool& state = (input.type == QueuedInput::Type::Key) ? io.KeysDown[input.index] : io.MouseDown[input.index];
        // An event that repeats the present state does not count as a change, so a repeated press
        // does not delay the release that follows it.
        if (state != input.down)
        {
          state = input.down;
          changed[bit] = true;
        }
      }
      break;
      case QueuedInput::Type::MouseWheel:
        // Wheel steps add up, so several events between two frames scroll by their sum, while of
        // several mouse positions the last one wins.
        io.MouseWheelH += input.x;
        io.MouseWheel += input.y;
        break;
      case QueuedInput::Type::MousePosition:
        io.MousePos = ImVec2(input.x, input.y);
        break;
      case QueuedInput::Type::Text:
        io.AddInputCharacter(input.character);
        break;
    }
  }
  // The deferred events become the start of the queue, ahead of whatever arrives later. The
  // processed events move to the scratch vector, which the next flush clears.
  s_state.input_queue.swap(s_state.input_deferred);
  UpdateModifiers(io);
}

// --- Messages ---------------------------------------------------------------------------------------

void TakeOverPostedMessages(u64 now)
{
  // Moves the posted messages to the active list under the lock. A message with a key replaces the
  // text of the active message with the same key; one without a key gets a box of its own.
  std::unique_lock lock(s_state.osd_messages_lock);
  while (!s_state.osd_posted_messages.empty())
  {
    OSDMessage& posted = s_state.osd_posted_messages.front();
    const auto shown = posted.key.empty() ? s_state.osd_active_messages.end() :
                                            std::find_if(s_state.osd_active_messages.begin(),
                                                         s_state.osd_active_messages.end(),
                                                         [&posted](const OSDMessage& m) { return m.key == posted.key; });
    if (shown != s_state.osd_active_messages.end())
    {
      // The box stays where it is, past its fade-in, and its new duration starts now.
      shown->text = std::move(posted.text);
      MapWideIconsForDrawing(&shown->text);
      shown->duration = posted.duration;
      const u64 fade_in = Timer::ConvertSecondsToValue(OSD_FADE_IN_TIME);
      // The new start is at most the fade-in time ago. A box shown for 5 s is treated as 0.1 s old
      // and stays opaque; one shown for 0.04 s keeps its start time and finishes its fade-in.
      shown->start_time = now - std::min(fade_in, now - shown->start_time);
    }
    else
    {
      MapWideIconsForDrawing(&posted.text);
      s_state.osd_active_messages.push_back(std::move(posted));
    }
    // Comes after the last use of posted, which refers to this element.
    s_state.osd_posted_messages.pop_front();
    if (s_state.osd_active_messages.size() > MAX_OSD_MESSAGES)
      s_state.osd_active_messages.pop_front();
  }
}

// Handles code points up to U+FFFF, in one to three bytes; the icons it is called for all lie in
// that range. U+F0C7 becomes EF 83 87.
void AppendUTF8(std::string* out, u32 cp)
{
  if (cp < 0x80)
  {
    out->push_back(static_cast<char>(cp));
  }
  else if (cp < 0x800)
  {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  else
  {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

} // namespace

// --- Time -------------------------------------------------------------------------------------------

void SetTimeSource(TimeSource source)
{
  // Null restores the default clock. A source must count in Timer's ticks, because SecondsSince
  // converts its values with Timer.
  s_state.time_source.store(source, std::memory_order_release);
}

u64 GetCurrentTime()
{
  const TimeSource source = s_state.time_source.load(std::memory_order_acquire);
  return source ? source() : DefaultTime();
}

// --- Context ----------------------------------------------------------------------------------------

bool Initialize(float osd_scale, bool show_osd_messages, Error* error)
{
  // The ranges are converted once, ahead of LoadFontData, which checks the icon and prompt fonts
  // against them.
  if (s_state.icon_ranges16.empty())
  {
    s_state.icon_ranges16 = ToImGuiGlyphRanges(ICON_RANGES);
    s_state.prompt_ranges16 = ToImGuiGlyphRanges(PROMPT_RANGES);
  }
  if (!LoadFontData())
  {
    Error::SetStringView(error, "Failed to load font data");
    return false;
  }
  if (!s_state.emoji_warning_logged)
  {
    // Dear ImGui 1.86 can neither hook an SVG renderer nor draw FreeType's colour bitmaps.
    DEBUG_LOG("No colour emoji font: emoji are drawn as icons of the icon font.");
    s_state.emoji_warning_logged = true;
  }

  s_state.osd_prescale = osd_scale;
  s_state.global_scale = ComputeGlobalScale();
  s_state.scale_dirty = false;
  s_state.show_osd_messages.store(show_osd_messages, std::memory_order_relaxed);

  BuildHostKeyMap();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Keeps ImGui from reading and writing its settings file.
  io.IniFilename = nullptr;
  // The vertex offset flag allows a draw list more vertices than 16-bit indices can reach, because
  // each command then brings its own offset; RenderDrawData passes that offset to the device.
  io.BackendFlags |= ImGuiBackendFlags_HasGamepad | ImGuiBackendFlags_RendererHasVtxOffset;
  io.KeyRepeatDelay = 0.5f;
  io.ConfigFlags |=
    ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad | ImGuiConfigFlags_NoMouseCursorChange;
  SetKeyMap(io);

  const float width = g_gpu_device ? static_cast<float>(g_gpu_device->GetWindowWidth()) : 0.0f;
  const float height = g_gpu_device ? static_cast<float>(g_gpu_device->GetWindowHeight()) : 0.0f;
  io.DisplaySize = ImVec2(width, height);
  io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
  // Has to follow the assignment of DisplaySize, from which the message scale is computed, and
  // precede the atlas, which sizes the message font by it.
  s_state.osd_message_scale = ComputeOSDMessageScale(s_state.global_scale);

  SetStyle();
  if (!CreateFontAtlas(false) || !UpdateFontTexture())
  {
    Error::SetStringView(error, "Failed to create ImGui font text");
    ImGui::DestroyContext();
    // These pointed into the atlas that went with the context.
    s_state.text_font = s_state.fixed_font = s_state.osd_font = nullptr;
    return false;
  }
  // The pixels are on the device now, so the copy in memory can go.
  io.Fonts->ClearTexData();
  // Set after the context is complete, with release order, so that a thread that sees it true also
  // sees the finished setup.
  s_state.has_context.store(true, std::memory_order_release);

  {
    std::unique_lock lock(s_state.input_lock);
    // Drops input that arrived while there was no context; it would otherwise show up as key
    // presses in the first frame.
    s_state.input_queue.clear();
  }
  // Set right before the first frame, so that its delta does not include the time spent loading.
  s_state.last_frame_time = GetCurrentTime();
  // Paths set before this context existed, or kept through a shutdown, get their textures here.
  ReloadSoftwareCursorTextures();
  BeginFrame();
  return true;
}

// Releases the context and what depends on it, and leaves the settings for a later Initialize.
// Also works without a context, as after a failed start.
void Shutdown()
{
  DestroyOverlayTextures();
  // Cleared before the context is destroyed, so that HasContext does not report a context that is
  // being taken down.
  s_state.has_context.store(false, std::memory_order_release);
  if (ImGui::GetCurrentContext())
    ImGui::DestroyContext();
  s_state.text_font = s_state.fixed_font = s_state.medium_font = s_state.large_font = s_state.branding_font = nullptr;
  s_state.osd_font = nullptr;
  ImGuiFullscreen::g_medium_font = nullptr;
  ImGuiFullscreen::g_large_font = nullptr;
  // These lists refer to vertex and index memory that belonged to the context.
  s_state.draw_data.lists.clear();
  s_state.wants_keyboard.store(false, std::memory_order_relaxed);
  s_state.wants_mouse.store(false, std::memory_order_relaxed);
  s_state.wants_text_input.store(false, std::memory_order_relaxed);
  s_state.keys_asked.reset();
  // Publishing the emptied set clears the keys claimed by the last frame, so no key event is kept
  // from the bindings on behalf of a screen that is gone.
  PublishKeysAsked();
}

bool HasContext()
{
  return s_state.has_context.load(std::memory_order_acquire);
}

// Starts a new frame and drops an open one that was not rendered. Needs a context. The order
// matters: the scale changes while the atlas is unlocked, input is applied before NewFrame reads
// it, and the capture flags are copied after NewFrame has computed them.
void BeginFrame()
{
  EndOpenFrame();
  ImGuiIO& io = ImGui::GetIO();
  const u64 now = GetCurrentTime();
  // ImGui needs time to pass between frames.
  io.DeltaTime = std::max(SecondsSince(now, s_state.last_frame_time), 1.0e-6f);
  s_state.last_frame_time = now;

  if (s_state.scale_dirty)
  {
    // Cleared before the update, so that the rebuild happens once per request.
    s_state.scale_dirty = false;
    UpdateScale();
  }

  FlushInput(io);
  FillNavInputs(io);
  ImGui::NewFrame();
  KeepEnterOnKeyboard(io);
  // The implicit window of every frame never takes navigation input (read access: a written one is
  // drawn).
  ImGui::GetCurrentWindowRead()->Flags |= ImGuiWindowFlags_NoNavInputs;

  s_state.wants_keyboard.store(io.WantCaptureKeyboard, std::memory_order_relaxed);
  s_state.wants_mouse.store(io.WantCaptureMouse, std::memory_order_relaxed);
  s_state.wants_text_input.store(io.WantTextInput, std::memory_order_relaxed);
  PublishKeysAsked();
}

// Ends the frame and passes its draw lists to the device without copying vertices or indices. The
// spans point into ImGui's buffers, so the device has to be done with them before the next frame
// starts. No frame is open afterwards.
void RenderDrawData(GPUDevice& device)
{
  ImGui::Render();
  const ImDrawData* data = ImGui::GetDrawData();
  GPUDevice::ImGuiDrawData& out = s_state.draw_data;
  const size_t count = data ? static_cast<size_t>(data->CmdListsCount) : 0;
  // Lists that stay keep the capacity of their command vectors, which clear() below does not give
  // up either.
  out.lists.resize(count);
  out.target_width = data ? static_cast<u32>(data->DisplaySize.x) : 0;
  out.target_height = data ? static_cast<u32>(data->DisplaySize.y) : 0;
  const ImVec2 origin = data ? data->DisplayPos : ImVec2();
  for (size_t i = 0; i < count; i++)
  {
    const ImDrawList* list = data->CmdLists[i];
    GPUDevice::ImGuiDrawList& dl = out.lists[i];
    dl.vertices = {reinterpret_cast<const u8*>(list->VtxBuffer.Data), static_cast<size_t>(list->VtxBuffer.size_in_bytes())};
    dl.indices = {list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size)};
    dl.commands.clear();
    for (const ImDrawCmd& cmd : list->CmdBuffer)
    {
      // Commands with a callback carry no geometry for the device and are left out.
      if (cmd.UserCallback)
        continue;
      // ImGui gives clip rectangles in its own display coordinates; subtracting the display's
      // origin makes them relative to the target's top left corner.
      dl.commands.push_back({{cmd.ClipRect.x - origin.x, cmd.ClipRect.y - origin.y, cmd.ClipRect.z - origin.x,
                              cmd.ClipRect.w - origin.y},
                             static_cast<GPUTexture*>(cmd.TextureId),
                             cmd.VtxOffset,
                             cmd.IdxOffset,
                             cmd.ElemCount});
    }
  }
  device.RenderImGui(out);
}

// --- Fonts ------------------------------------------------------------------------------------------

std::vector<u16> ToImGuiGlyphRanges(std::span<const u32> pairs)
{
  // Turns 32-bit pairs into ImGui's zero-terminated 16-bit form: {0x20, 0xFF, 0x2014, 0x2014, 0,
  // 0} becomes {0x20, 0xFF, 0x2014, 0x2014, 0}. A zero at the start of a pair ends the input, and
  // a single value at the end without a partner is ignored.
  std::vector<u16> out;
  out.reserve(pairs.size() + 2);
  for (size_t i = 0; i + 1 < pairs.size(); i += 2)
  {
    const u32 first = pairs[i];
    const u32 last = pairs[i + 1];
    if (first == 0)
      break;
    // A pair that starts above 0xFFFF cannot be expressed and is dropped, as is a reversed one. A
    // pair that merely ends above it is cut: 0xFFF0 to 0x1FFFF becomes 0xFFF0 to 0xFFFF.
    if (first > 0xFFFF || last < first)
      continue;
    out.push_back(static_cast<u16>(first));
    out.push_back(static_cast<u16>(std::min<u32>(last, 0xFFFF)));
  }
  // Left empty without a terminator, which callers test for and turn into a null pointer.
  if (out.empty())
    return out;
  out.push_back(0);
  return out;
}

// Chooses the text font file and its code points; an empty path means the resource font. The
// ranges are brought into one form before the comparison below: {0x20, 0x7F, 0, 0} becomes {0x20,
// 0x7F, 0x2014, 0x2014, 0, 0}. So the same request made twice causes no reload.
void SetFontGlyphRanges(std::string font_path, std::vector<u32> glyph_ranges)
{
  if (glyph_ranges.empty())
  {
    glyph_ranges = DEFAULT_TEXT_RANGES;
  }
  else
  {
    bool has_em_dash = false;
    for (size_t i = 0; i + 1 < glyph_ranges.size() && glyph_ranges[i] != 0; i += 2)
      has_em_dash |= (glyph_ranges[i] <= 0x2014 && 0x2014 <= glyph_ranges[i + 1]);
    // The old terminator has to go before the dash is added, as a pair behind a zero would not be
    // read.
    while (!glyph_ranges.empty() && glyph_ranges.back() == 0)
      glyph_ranges.pop_back();
    if (!has_em_dash)
      glyph_ranges.insert(glyph_ranges.end(), {0x2014, 0x2014});
    glyph_ranges.insert(glyph_ranges.end(), {0, 0});
  }

  if (font_path == s_state.font_path && glyph_ranges == s_state.font_glyph_ranges)
    return;

  s_state.font_path = std::move(font_path);
  s_state.font_glyph_ranges = std::move(glyph_ranges);
  // Makes LoadFontData read the new file. Without a context the reload below does nothing, and the
  // next Initialize loads the font.
  s_state.text_font_data.reset();
  ReloadFontDataIfActive();
}

void SetDynamicGlyphRanges(std::vector<u32> glyph_ranges)
{
  // The built-in emoji list that follows the caller's code points.
  static constexpr u32 DEFAULT_EMOJI_RANGES[] = {0x2139,  0x2139,  0x23E9,  0x23EA,  0x23F8,  0x23F8,
                                                 0x26A0,  0x26A0,  0x1F4BE, 0x1F4BE, 0x1F4C2, 0x1F4C2,
                                                 0x1F4F7, 0x1F4F8, 0x1F507, 0x1F507, 0x1F509, 0x1F50A,
                                                 0x1F50D, 0x1F50D, 0x1F513, 0x1F513};
  if (glyph_ranges.empty())
  {
    if (!s_state.emoji_glyph_ranges.empty())
    {
      s_state.emoji_glyph_ranges.clear();
      ReloadFontDataIfActive();
    }
    return;
  }

  const size_t input_size = glyph_ranges.size();
  glyph_ranges.insert(glyph_ranges.end(), std::begin(DEFAULT_EMOJI_RANGES), std::end(DEFAULT_EMOJI_RANGES));
  glyph_ranges.insert(glyph_ranges.end(), {0, 0});
  // The built-in part is the same each time, so equal sizes and an equal caller's part mean equal
  // lists. The size is compared first, which keeps std::equal inside the stored vector.
  const bool changed = s_state.emoji_glyph_ranges.size() != glyph_ranges.size() ||
                       !std::equal(glyph_ranges.begin(), glyph_ranges.begin() + input_size,
                                   s_state.emoji_glyph_ranges.begin());
  s_state.emoji_glyph_ranges = std::move(glyph_ranges);
  if (changed)
    ReloadFontDataIfActive();
}

const std::vector<u32>& GetFontGlyphRanges()
{
  return s_state.font_glyph_ranges;
}

const std::vector<u32>& GetDynamicGlyphRanges()
{
  return s_state.emoji_glyph_ranges;
}

// Loads missing font data and rebuilds the atlas while a context exists. The open frame is
// discarded and a new one is open on return, so whatever was drawn in it before the call is lost.
void ReloadFontDataIfActive()
{
  if (!HasContext())
    return;

  static constexpr const char* FUNCTION = "ImGuiManager::ReloadFontDataIfActive";
  EndOpenFrame();
  // The second load runs only if the fallback changed something; if the resource font was already
  // in use, the failure is final.
  if (!LoadFontData() && !(FallBackToResourceTextFont("Failed to load font data") && LoadFontData()))
    FontPanic("Failed to load font data", FUNCTION);
  if (!CreateFontAtlas(HasFullscreenFonts()))
  {
    const bool fullscreen = HasFullscreenFonts();
    if (!FallBackToResourceTextFont("Failed to create ImGui font text") || !LoadFontData() ||
        !CreateFontAtlas(fullscreen))
    {
      FontPanic("Failed to create ImGui font text", FUNCTION);
    }
  }
  if (!UpdateFontTexture())
    FontPanic("Failed to recreate font texture after scale+resize", FUNCTION);
  BeginFrame();
}

// Adds the larger fonts when a fullscreen screen first needs them, so a session without one does
// not pay for them. Returns whether they are available. When it has to build them, the open frame
// is replaced by a new one.
bool AddFullscreenFontsIfMissing()
{
  if (HasFullscreenFonts())
  {
    // The toolkit forgets them when it shuts down; a restarted toolkit gets them back.
    ImGuiFullscreen::g_medium_font = s_state.medium_font;
    ImGuiFullscreen::g_large_font = s_state.large_font;
    return true;
  }
  if (!HasContext())
    return false;

  EndOpenFrame();
  // The font sizes depend on the layout scale, which UpdateScale leaves alone as long as these
  // fonts are missing.
  ImGuiFullscreen::UpdateLayoutScale();
  if (!CreateFontAtlas(true))
  {
    Log::WriteFormattedWithFunction(vorlax_log_channel, "ImGuiManager::AddFullscreenFontsIfMissing", LOGLEVEL::Error,
                                    "Failed to lazily allocate fullscreen fonts.");
    // The failed attempt has already cleared the atlas, so the basic fonts are built again to keep
    // the other overlays usable.
    CreateFontAtlas(false);
  }
  UpdateFontTexture();
  BeginFrame();
  return HasFullscreenFonts();
}

// --- Bezel and software cursors ---------------------------------------------------------------------

namespace {

// Decodes an image file, its extension naming the format.
bool LoadImageFile(const std::string& path, Image* image)
{
  std::FILE* fp = FileSystem::OpenCFile(path.c_str(), "rb", nullptr);
  if (!fp)
    return false;
  const bool loaded = image->LoadFromFile(path.c_str(), fp);
  std::fclose(fp);
  return loaded;
}

// Needs a device, which callers check first. The last argument is the length of a row: four bytes
// per pixel, so 400 for an image 100 pixels wide. Null means the upload failed.
std::unique_ptr<GPUTexture> UploadImage(const Image& image)
{
  return g_gpu_device->FetchTexture(image.GetWidth(), image.GetHeight(), 1, 1, 1, GPUTexture::Type::Texture,
                                    GPUTexture::Format::RGBA8, image.GetPixels().data(), image.GetWidth() * 4);
}

// Gives the texture back to the device for reuse, or destroys it if the device is gone. Either way
// the pointer is null afterwards.
void DestroyTexture(std::unique_ptr<GPUTexture>& texture)
{
  if (texture && g_gpu_device)
    g_gpu_device->RecycleTexture(std::move(texture));
  texture.reset();
}

constexpr const char* BEZEL_MESSAGE_KEY = "BezelLoadError";

void ClearBezel()
{
  s_state.bezel_path.clear();
  DestroyTexture(s_state.bezel_texture);
  s_state.bezel_load_failed = false;
  HideKeyedOSDMessage(BEZEL_MESSAGE_KEY);
}

// Releases what the device holds; paths, scales and colours stay for the next device.
void DestroyOverlayTextures()
{
  for (SoftwareCursor& cursor : s_state.software_cursors)
    DestroyTexture(cursor.texture);
  DestroyTexture(s_state.bezel_texture);
  s_state.bezel_load_failed = false;
}

void ReloadSoftwareCursorTextures()
{
  for (u32 i = 0; i < NUM_SOFTWARE_CURSORS; i++)
  {
    if (!s_state.software_cursors[i].image_path.empty())
      UpdateSoftwareCursorTexture(i);
  }
}

} // namespace

// Loads the bezel if needed and draws it behind everything else in the current frame, stretched
// over the whole display. Since the draw list lasts one frame, it has to be called in each frame
// that shows the bezel; the file is read again only after a change of path or a release of the
// texture.
void LoadBezelOverlayTexture(bool enabled, std::string_view path)
{
  static constexpr const char* FUNCTION = "ImGuiManager::LoadBezelOverlayTexture";
  if (!enabled || path.empty())
  {
    // Clears only when there is something to clear, so frames with the bezel turned off do no
    // work.
    if (!s_state.bezel_path.empty() || s_state.bezel_texture)
      ClearBezel();
    return;
  }

  if (path != s_state.bezel_path)
  {
    s_state.bezel_path = path;
    DestroyTexture(s_state.bezel_texture);
    s_state.bezel_load_failed = false;
  }

  if (!s_state.bezel_texture)
  {
    // A failed image is not tried again in each frame. The flag falls when the path changes, the
    // bezel is cleared or the overlay textures are released.
    if (s_state.bezel_load_failed || !g_gpu_device)
      return;
    Image image;
    if (!LoadImageFile(s_state.bezel_path, &image))
    {
      Log::WriteFormattedWithFunction(vorlax_log_channel, FUNCTION, LOGLEVEL::Error, "Failed to load bezel image '{}'",
                                      s_state.bezel_path);
      ShowKeyedOSDMessage(BEZEL_MESSAGE_KEY, fmt::format("Failed to load bezel image: {}", s_state.bezel_path), 15.0f);
      s_state.bezel_load_failed = true;
      return;
    }
    s_state.bezel_texture = UploadImage(image);
    if (!s_state.bezel_texture)
    {
      Log::WriteFormattedWithFunction(vorlax_log_channel, FUNCTION, LOGLEVEL::Error,
                                      "Failed to upload {}x{} bezel image '{}'", image.GetWidth(), image.GetHeight(),
                                      s_state.bezel_path);
      ShowKeyedOSDMessage(BEZEL_MESSAGE_KEY, fmt::format("Failed to upload bezel image: {}", s_state.bezel_path),
                          15.0f);
      s_state.bezel_load_failed = true;
      return;
    }
    s_state.bezel_load_failed = false;
    HideKeyedOSDMessage(BEZEL_MESSAGE_KEY);
  }

  if (!HasContext())
    return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::GetBackgroundDrawList()->AddImage(s_state.bezel_texture.get(), ImVec2(0.0f, 0.0f), display);
}

void SetSoftwareCursor(u32 index, std::string image_path, float scale, u32 color)
{
  if (index >= NUM_SOFTWARE_CURSORS)
    return;
  SoftwareCursor& cursor = s_state.software_cursors[index];
  // The colour takes effect without a reload, because it is applied when drawing; that is why it
  // is stored ahead of the early return. The upper byte is forced to 0xFF whatever the caller
  // passes.
  cursor.color = color | 0xFF000000u;
  if (image_path == cursor.image_path && scale == cursor.scale)
    return;

  // Compared before the path is moved into the cursor, as both sides would no longer be meaningful
  // after that.
  const bool presence_changed = cursor.image_path.empty() != image_path.empty();
  cursor.image_path = std::move(image_path);
  cursor.scale = scale;
  if (g_gpu_device)
    UpdateSoftwareCursorTexture(index);
  // The mouse mode depends on whether a pointer has a cursor image, so swapping one image for
  // another does not touch it, and the players' crosshairs never do.
  if (index < FIRST_PLAYER_CURSOR && presence_changed)
    InputManager::UpdateRelativeMouseMode();
}

void SetPlayerCursorImage(u32 player, std::string image_path)
{
  // Checked before the addition, so a huge player number cannot wrap round to a valid index.
  if (player >= NUM_SOFTWARE_CURSORS - FIRST_PLAYER_CURSOR)
    return;
  const u32 color = image_path.empty() ? 0u : 0xFFFFFFu;
  // Scale 0: never drawn as a cursor, the presentation draws the crosshair from the texture.
  SetSoftwareCursor(FIRST_PLAYER_CURSOR + player, std::move(image_path), 0.0f, color);
}

GPUTexture* GetSoftwareCursorTexture(u32 index)
{
  // The cursor keeps ownership. The pointer is null without an image and goes stale when the
  // cursor's texture is updated or released.
  return (index < NUM_SOFTWARE_CURSORS) ? s_state.software_cursors[index].texture.get() : nullptr;
}

bool HasSoftwareCursorImage()
{
  // Asks for the path of the first cursor and not for its texture, so the answer is the same
  // before the texture is loaded.
  return !s_state.software_cursors[0].image_path.empty();
}

void UpdateSoftwareCursorTexture(u32 index)
{
  static constexpr const char* FUNCTION = "ImGuiManager::UpdateSoftwareCursorTexture";
  if (index >= NUM_SOFTWARE_CURSORS)
    return;
  SoftwareCursor& cursor = s_state.software_cursors[index];
  if (cursor.image_path.empty())
  {
    DestroyTexture(cursor.texture);
    return;
  }

  Image image;
  if (!LoadImageFile(cursor.image_path, &image))
  {
    Log::WriteFormattedWithFunction(vorlax_log_channel, FUNCTION, LOGLEVEL::Error,
                                    "Failed to load software cursor {} image '{}'", index, cursor.image_path);
    return;
  }
  DestroyTexture(cursor.texture);
  if (!g_gpu_device || !(cursor.texture = UploadImage(image)))
  {
    Log::WriteFormattedWithFunction(vorlax_log_channel, FUNCTION, LOGLEVEL::Error,
                                    "Failed to upload {}x{} software cursor {} image '{}'", image.GetWidth(),
                                    image.GetHeight(), index, cursor.image_path);
    return;
  }
  const float scale = cursor.scale * GetGlobalScale();
  // The full size is rounded up before halving, so the drawn width is a whole number of pixels: a
  // 33 pixel image at scale 1.5 is 49.5, rounded to 50, so half is 25. A scale of 0 gives 0.
  cursor.half_width = std::ceil(static_cast<float>(image.GetWidth()) * scale) * 0.5f;
  cursor.half_height = std::ceil(static_cast<float>(image.GetHeight()) * scale) * 0.5f;
}

void RenderSoftwareCursors()
{
  if (!HasContext())
    return;
  // Stops before the player cursors, which have no pointer position to be drawn at here.
  const u32 count = std::min(InputManager::GetPointerCount(), FIRST_PLAYER_CURSOR);
  ImDrawList* const dl = ImGui::GetForegroundDrawList();
  for (u32 i = 0; i < count; i++)
  {
    const SoftwareCursor& cursor = s_state.software_cursors[i];
    if (!cursor.texture || cursor.half_width <= 0.0f || cursor.half_height <= 0.0f)
      continue;
    // The image is centred on the pointer, extending by half its size to each side.
    const auto [x, y] = InputManager::GetPointerAbsolutePosition(i);
    const u32 rgb = cursor.color;
    dl->AddImage(cursor.texture.get(), ImVec2(x - cursor.half_width, y - cursor.half_height),
                 ImVec2(x + cursor.half_width, y + cursor.half_height), ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f),
                 IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 0xFF));
  }
}

// --- Loading screen ---------------------------------------------------------------------------------

void RenderLoadingScreen(std::string_view message, int progress_min, int progress_max, int progress_value)
{
  if (!g_gpu_device || !HasContext())
  {
    INFO_LOG("{}: {}/{}", message, progress_value, progress_max);
    return;
  }

  const float scale = GetGlobalScale();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const auto scaled = [scale](float size) { return std::ceil(size * scale); };

  // Whatever the caller drew is dropped.
  EndOpenFrame();
  ImGui::NewFrame();

  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                     ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;

  const float logo_size = scaled(260.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  // Pushed before Begin, which reads the padding and border of the window it opens; PopStyleVar(2)
  // below undoes both.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::SetNextWindowSize(ImVec2(logo_size, logo_size), ImGuiCond_Always);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f - scaled(50.0f)), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  if (ImGui::Begin("LoadingScreenLogo", nullptr, flags))
  {
    if (GPUTexture* logo = ImGuiFullscreen::GetCachedTexture("images/quib.png"))
    {
      const float aspect = static_cast<float>(logo->GetWidth()) / static_cast<float>(logo->GetHeight());
      // Fits the logo into a square and keeps its proportions. For a 200 x 100 image and a square
      // of 260 the aspect is 2, the size 260 x 130, and the offset below centres it with 65 pixels
      // above.
      const ImVec2 size = (aspect < 1.0f) ? ImVec2(logo_size * aspect, logo_size) : ImVec2(logo_size, logo_size / aspect);
      const ImVec2 offset = (aspect < 1.0f) ? ImVec2((logo_size - aspect * logo_size) * 0.5f, 0.0f) :
                                              ImVec2(0.0f, (logo_size - logo_size / aspect) * 0.5f);
      // A 2.5 s pulse between transparent and opaque.
      constexpr double PULSE_PERIOD = 2.5;
      const double t = std::fmod(Timer::ConvertValueToSeconds(GetCurrentTime()), PULSE_PERIOD);
      // The cosine runs once per period: opaque at t = 0, transparent at 1.25 s and opaque again
      // at 2.5 s.
      const float opacity = 0.5f + 0.5f * static_cast<float>(std::cos(2.0 * std::numbers::pi * t / PULSE_PERIOD));
      ImGui::SetCursorPos(offset);
      ImGui::Image(logo, size, ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), ImVec4(1.0f, 1.0f, 1.0f, opacity));
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(2);

  const float padding = scaled(18.0f);
  const float width = scaled(400.0f);
  // An empty or reversed range means that the length of the job is unknown: the box is then lower
  // and shows the centred message alone.
  const bool has_bar = progress_max > progress_min;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding, padding));
  ImGui::SetNextWindowSize(ImVec2(width, has_bar ? scaled(90.0f) : scaled(55.0f)), ImGuiCond_Always);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f + scaled(100.0f)), ImGuiCond_Always,
                          ImVec2(0.5f, 0.0f));
  if (ImGui::Begin("LoadingScreen", nullptr, flags & ~ImGuiWindowFlags_NoBackground))
  {
    if (has_bar)
    {
      ImGui::TextUnformatted(message.data(), message.data() + message.size());
      char count[32];
      // Writes at most 31 characters and returns the end of the output, which leaves room for the
      // terminator in the 32 byte buffer.
      const auto end = fmt::format_to_n(count, sizeof(count) - 1, "{}/{}", progress_value, progress_max).out;
      *end = '\0';
      ImGui::SameLine();
      // Places the counter so that its right edge ends at the padding, on the same line as the
      // message.
      ImGui::SetCursorPosX(width - padding - std::ceil(ImGui::CalcTextSize(count, end).x));
      ImGui::TextUnformatted(count, end);
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5.0f);
      ImGui::ProgressBar(static_cast<float>(progress_value) / static_cast<float>(progress_max - progress_min),
                         ImVec2(-1.0f, 0.0f), "");
      INFO_LOG("{}: {}", message, count);
    }
    else
    {
      const char* const end = message.data() + message.size();
      ImGui::SetCursorPosX((width - std::ceil(ImGui::CalcTextSize(message.data(), end).x)) * 0.5f);
      ImGui::TextUnformatted(message.data(), end);
      INFO_LOG("{}", message);
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(2);

  // Presented here: the job keeps the emulation thread from presenting normal frames.
  if (g_gpu_device->BeginPresent(false, 0xFF000000u))
  {
    // Ends the ImGui frame itself through ImGui::Render, so EndFrame is needed just in the other
    // branch.
    RenderDrawData(*g_gpu_device);
    g_gpu_device->EndPresent(false);
  }
  else
  {
    ImGui::EndFrame();
  }
  // The caller goes on drawing after this returns and expects an open frame.
  ImGui::NewFrame();
}

// --- Scale ------------------------------------------------------------------------------------------

void SetOSDScale(float osd_scale)
{
  if (osd_scale == s_state.osd_prescale)
    return;
  s_state.osd_prescale = osd_scale;
  // The rebuild waits for the next BeginFrame, because the current frame may hold text laid out
  // with the old fonts.
  s_state.scale_dirty = true;
}

void OnDisplayResized()
{
  if (!g_gpu_device || !HasContext())
    return;
  // The display size changes at once, the scales and fonts with the next BeginFrame.
  ImGui::GetIO().DisplaySize =
    ImVec2(static_cast<float>(g_gpu_device->GetWindowWidth()), static_cast<float>(g_gpu_device->GetWindowHeight()));
  s_state.scale_dirty = true;
}

float GetGlobalScale()
{
  return s_state.global_scale;
}

ImFont* GetTextFont()
{
  // Null before Initialize and after Shutdown. Like the other font getters, it should be asked
  // anew in each frame, since a rebuild of the atlas replaces the fonts.
  return s_state.text_font;
}

ImFont* GetFixedFont()
{
  return s_state.fixed_font;
}

ImFont* GetMediumFont()
{
  return s_state.medium_font;
}

ImFont* GetLargeFont()
{
  return s_state.large_font;
}

ImFont* GetBrandingFont()
{
  return s_state.branding_font;
}

float GetOSDMessageScale()
{
  return s_state.osd_message_scale;
}

ImFont* GetOSDFont()
{
  return s_state.osd_font;
}

bool WantsKeyboardInput()
{
  return s_state.wants_keyboard.load(std::memory_order_relaxed);
}

bool WantsMouseInput()
{
  return s_state.wants_mouse.load(std::memory_order_relaxed);
}

// --- Input ------------------------------------------------------------------------------------------

void AddKeyEvent(Key key, bool down)
{
  // FlushInput uses the value as an array index without a check, so invalid keys are stopped here.
  if (key == Key::None || key >= Key::Count)
    return;
  QueueInput({QueuedInput::Type::Key, down, static_cast<u16>(key), 0.0f, 0.0f, 0});
}

// Feeds a controller control in as a key, from where FillNavInputs turns it into navigation.
// Returns false for controls without a counterpart, which are not queued.
bool AddGamepadEvent(StandardPadControl control, bool pressed)
{
  static constexpr std::pair<StandardPadControl, Key> map[] = {
    {StandardPadControl::DPadUp, Key::GamepadDpadUp},       {StandardPadControl::DPadRight, Key::GamepadDpadRight},
    {StandardPadControl::DPadLeft, Key::GamepadDpadLeft},   {StandardPadControl::DPadDown, Key::GamepadDpadDown},
    {StandardPadControl::FaceTop, Key::GamepadFaceUp},      {StandardPadControl::FaceRight, Key::GamepadFaceRight},
    {StandardPadControl::FaceBottom, Key::GamepadFaceDown}, {StandardPadControl::FaceLeft, Key::GamepadFaceLeft},
    {StandardPadControl::Back, Key::GamepadBack},           {StandardPadControl::Start, Key::GamepadStart},
    {StandardPadControl::LeftShoulder, Key::GamepadL1},     {StandardPadControl::RightShoulder, Key::GamepadR1},
    {StandardPadControl::LeftTrigger, Key::GamepadL2},      {StandardPadControl::RightTrigger, Key::GamepadR2},
    {StandardPadControl::LeftStickClick, Key::GamepadL3},   {StandardPadControl::RightStickClick, Key::GamepadR3},
  };
  for (const auto& [pad, key] : map)
  {
    if (pad == control)
    {
      AddKeyEvent(key, pressed);
      return true;
    }
  }
  return false;
}

void AddMouseButtonEvent(u32 button, bool down)
{
  // The button is later an index into io.MouseDown and into the change bits of FlushInput, so it
  // is limited here.
  if (button >= IM_ARRAYSIZE(ImGuiIO::MouseDown))
    return;
  QueueInput({QueuedInput::Type::MouseButton, down, static_cast<u16>(button), 0.0f, 0.0f, 0});
}

void AddMouseWheelEvent(float x, float y)
{
  QueueInput({QueuedInput::Type::MouseWheel, false, 0, x, y, 0});
}

void AddMousePositionEvent(float x, float y)
{
  QueueInput({QueuedInput::Type::MousePosition, false, 0, x, y, 0});
}

void AddTextInput(std::string_view utf8)
{
  // Text typed while the interface does not want the keyboard is dropped here, or it would turn up
  // in the next text field.
  if (!HasContext() || !WantsKeyboardInput())
    return;
  // Locked once for the whole text, so events of other threads cannot land between its characters.
  // The events are pushed directly because QueueInput would take the same lock again.
  std::unique_lock lock(s_state.input_lock);
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end)
  {
    unsigned int c;
    const int length = ImTextCharFromUtf8(&c, p, end);
    if (length <= 0)
      break;
    p += length;
    s_state.input_queue.push_back({QueuedInput::Type::Text, false, 0, 0.0f, 0.0f, c});
  }
}

void ApplyQueuedInputAtOnce()
{
  // Applies the whole queue in one go and defers nothing; a press followed by its release leaves
  // the key up, without a frame seeing it down.
  if (HasContext())
    FlushInput(ImGui::GetIO(), false);
}

// Asks the host for the code of each named key and stores the reverse mapping; names the host does
// not know are left out. Run by Initialize.
void BuildHostKeyMap()
{
  s_state.host_key_map.clear();
  for (const HostKeyRow& row : HOST_KEY_TABLE)
  {
    std::optional<u32> code = ResolveHostKeyName(row.name);
    if (!code.has_value() && row.alternative)
      code = ResolveHostKeyName(row.alternative);
    if (code.has_value())
      s_state.host_key_map[code.value()] = row.key;
  }
}

bool ProcessHostKeyEvent(InputBindingKey key, float value)
{
  if (!HasContext())
    return false;
  const auto it = s_state.host_key_map.find(key.code);
  if (it == s_state.host_key_map.end())
    return false;
  // Queued whether or not the interface claims the key, so ImGui's key states also follow keys
  // that go to the bindings.
  AddKeyEvent(it->second, value != 0.0f);
  // True means that the interface claims the key. With a menu open, an arrow key gives true; F5
  // gives true only if a text field is active or a screen asked for F5 in the last frame.
  return WantsKeyboardInput() && (s_state.wants_text_input.load(std::memory_order_relaxed) ||
                                  IsNavigationKey(it->second) || WasKeyAskedLastFrame(it->second));
}

bool IsKeyPressed(Key key, bool repeat)
{
  // Noted even when the key is up: the question itself claims the key, so that its next press
  // already belongs to the screen.
  NoteKeyAsked(key);
  return HasContext() && ImGui::IsKeyPressed(KeyIndex(key), repeat);
}

bool IsKeyDown(Key key)
{
  NoteKeyAsked(key);
  return HasContext() && ImGui::IsKeyDown(KeyIndex(key));
}

bool IsKeyReleased(Key key)
{
  NoteKeyAsked(key);
  return HasContext() && ImGui::IsKeyReleased(KeyIndex(key));
}

// --- Messages ---------------------------------------------------------------------------------------

bool Internal::AreOSDMessagesEnabled()
{
  return s_state.show_osd_messages.load(std::memory_order_relaxed);
}

void Internal::PostOSDMessage(OSDMessage message)
{
  std::unique_lock lock(s_state.osd_messages_lock);
  // Without frames nothing takes the posted messages over: keep the newest.
  if (s_state.osd_posted_messages.size() == MAX_OSD_MESSAGES)
    s_state.osd_posted_messages.pop_front();
  s_state.osd_posted_messages.push_back(std::move(message));
  // Released before the handler runs, because the mutex is not recursive: a handler that posts a
  // message or calls HasLiveOverlays would otherwise wait for itself.
  lock.unlock();
  NotifyOverlayPosted();
}

void Internal::NotifyOverlayPosted()
{
  if (const OverlayPostedHandler handler = s_state.overlay_posted_handler.load(std::memory_order_acquire))
    handler();
}

void SetOverlayPostedHandler(OverlayPostedHandler handler)
{
  s_state.overlay_posted_handler.store(handler, std::memory_order_release);
}

// Tells whether a message or notification still needs frames to be drawn. The active list is read
// without a lock, so this belongs on the thread that renders the messages; the posted list is
// checked under its lock.
bool HasLiveOverlays()
{
  if (!s_state.osd_active_messages.empty() || ImGuiFullscreen::HasLiveNotifications())
    return true;
  std::unique_lock lock(s_state.osd_messages_lock);
  return !s_state.osd_posted_messages.empty();
}

void SetOSDMessagesEnabled(bool enabled)
{
  if (s_state.show_osd_messages.load(std::memory_order_relaxed) == enabled)
    return;
  // The flag changes before the lists are emptied, so that a poster who checks it from then on
  // adds nothing behind the clearing.
  s_state.show_osd_messages.store(enabled, std::memory_order_relaxed);
  if (enabled)
    return;
  {
    std::unique_lock lock(s_state.osd_messages_lock);
    s_state.osd_posted_messages.clear();
  }
  // Outside the lock, which guards the posted messages; this list belongs to the rendering thread.
  s_state.osd_active_messages.clear();
}

void MapWideIconsForDrawing(std::string* text)
{
  size_t pos = 0;
  // 0xF0 is the first byte of the four-byte UTF-8 sequences that start at U+10000, and it cannot
  // occur inside a shorter sequence.
  while ((pos = text->find('\xF0', pos)) != std::string::npos)
  {
    // A sequence cut off at the end of the text is left as it is, which also keeps the reads below
    // inside the string.
    if (pos + 4 > text->size())
      break;
    const u8* b = reinterpret_cast<const u8*>(text->data()) + pos;
    // Puts the payload bits together: F0 9F 92 BE gives 0x1F000 + 0x480 + 0x3E = 0x1F4BE, the
    // floppy disk.
    const u32 cp = ((b[0] & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) | (b[3] & 0x3Fu);
    const auto it = std::find_if(std::begin(WIDE_ICON_MAP), std::end(WIDE_ICON_MAP),
                                 [cp](const auto& entry) { return entry.first == cp; });
    if (it == std::end(WIDE_ICON_MAP))
    {
      pos += 4;
      continue;
    }
    std::string replacement;
    AppendUTF8(&replacement, it->second);
    text->replace(pos, 4, replacement);
    // Goes on behind the replacement, which is shorter than the four bytes it took over.
    pos += replacement.size();
  }
}

// Draws the active messages from top to bottom and removes the expired ones. Posted messages are
// taken over even when nothing can be drawn, so the posted queue keeps emptying as long as this is
// called. Needs an open frame if there is a context.
void RenderOSDMessages()
{
  const u64 now = GetCurrentTime();
  TakeOverPostedMessages(now);
  // Below the heading bar of the fullscreen screen shown in this frame, if any.
  const float heading_bottom = ImGuiFullscreen::TakeHeadingBottom();
  if (s_state.osd_active_messages.empty() || !HasContext())
    return;

  const float scale = s_state.osd_message_scale;
  const float spacing = std::ceil(6.0f * scale);
  const float margin = std::ceil(12.0f * scale);
  const float padding = std::ceil(10.0f * scale);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The width at which text wraps, leaving margin and padding free on both sides: at scale 1 on a
  // display 1280 wide it is 1280 - 2 * (12 + 10) = 1236.
  const float max_width = display.x - 2.0f * (margin + padding);
  ImFont* const font = s_state.osd_font ? s_state.osd_font : ImGui::GetFont();
  const float font_size = font->FontSize;
  ImDrawList* const dl = ImGui::GetForegroundDrawList();

  // Where the next box belongs once nothing moves. It advances by the height of each box drawn, so
  // when one expires the boxes below get a smaller target and slide up.
  float y_target = heading_bottom + margin;
  auto it = s_state.osd_active_messages.begin();
  while (it != s_state.osd_active_messages.end())
  {
    OSDMessage& msg = *it;
    const float age = SecondsSince(now, msg.start_time);
    if (age >= msg.duration)
    {
      it = s_state.osd_active_messages.erase(it);
      continue;
    }

    float opacity;
    if (age < OSD_FADE_IN_TIME)
      opacity = age / OSD_FADE_IN_TIME;
    else if (age > msg.duration - OSD_FADE_OUT_TIME)
      opacity = std::min(1.0f, (msg.duration - age) / OSD_FADE_OUT_TIME);
    else
      opacity = 1.0f;
    const u32 alpha = static_cast<u32>(opacity * 255.0f);

    const auto slide = [&msg, now]() {
      const float t = SecondsSince(now, msg.move_start_time);
      // Approaches the target quickly at first and then ever more slowly. From 100 to 50 after
      // 0.125 s, 2^-2 = 0.25 of the way is left, so y is 62.5, floored to 62.
      return std::floor(msg.last_y - (msg.last_y - msg.target_y) * (1.0f - std::pow(2.0f, -16.0f * t)));
    };
    float y;
    if (msg.target_y != y_target)
    {
      // A negative last_y marks a box that has not been placed yet, which appears at its target
      // without sliding. Otherwise the new slide starts from where the box is now. The position
      // has to be computed before the fields below change, since slide() reads them.
      y = (msg.last_y < 0.0f) ? y_target : slide();
      msg.last_y = y;
      msg.move_start_time = now;
      msg.target_y = y_target;
    }
    else if (msg.last_y != msg.target_y)
    {
      if (SecondsSince(now, msg.move_start_time) >= OSD_MOVE_TIME)
      {
        // From here on both positions are equal, and the box rests until its target changes.
        msg.last_y = msg.target_y;
        msg.move_start_time = now;
        y = msg.target_y;
      }
      else
      {
        y = slide();
      }
    }
    else
    {
      y = msg.last_y;
    }

    if (y >= display.y)
      break;

    const char* text_begin = msg.text.data();
    const char* text_end = text_begin + msg.text.size();
    // Measured with the same wrap width that AddText gets below, so the box fits the wrapped text.
    const ImVec2 text_size = font->CalcTextSizeA(font_size, FLT_MAX, max_width, text_begin, text_end);
    const ImVec2 box_min(margin, y);
    const ImVec2 box_max(margin + text_size.x + 2.0f * padding, y + text_size.y + 2.0f * padding);
    dl->AddRectFilled(box_min, box_max, IM_COL32(0x21, 0x21, 0x21, alpha), spacing);
    dl->AddRect(box_min, box_max, IM_COL32(0x48, 0x48, 0x48, alpha), spacing, 0, 1.0f);
    if (alpha != 0 && !msg.text.empty())
    {
      const ImVec4 clip(box_min.x + padding, box_min.y + padding, box_max.x - padding, box_max.y - padding);
      const ImVec4 list_clip = dl->_ClipRectStack.back();
      const ImVec4 clipped(std::max(clip.x, list_clip.x), std::max(clip.y, list_clip.y), std::min(clip.z, list_clip.z),
                           std::min(clip.w, list_clip.w));
      dl->AddText(font, font_size, ImVec2(margin + padding, y + padding), IM_COL32(0xFF, 0xFF, 0xFF, alpha),
                  text_begin, text_end, max_width, &clipped);
    }
    y_target += (box_max.y - box_min.y) + spacing;
    ++it;
  }
}

} // namespace ImGuiManager
