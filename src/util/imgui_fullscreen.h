// The fullscreen toolkit: controller-friendly screens drawn with Dear ImGui on the emulation thread.
// Lengths are in units of a 1280 x 720 screen; images come through a texture cache fed by a loader
// thread. Everything here runs on the emulation thread unless noted.
#pragma once

#include "common/small_string.h"
#include "common/types.h"

#include <imgui.h>

#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

class GPUTexture;
class Image;

namespace ImGuiFullscreen {

// --- Layout ---------------------------------------------------------------------------------------

static constexpr float LAYOUT_SCREEN_WIDTH = 1280.0f;
static constexpr float LAYOUT_SCREEN_HEIGHT = 720.0f;
static constexpr float LAYOUT_LARGE_FONT_SIZE = 26.0f;
static constexpr float LAYOUT_MEDIUM_FONT_SIZE = 16.0f;
// The footer bar at the bottom of the screen.
static constexpr float LAYOUT_FOOTER_HEIGHT = 36.0f;

// Pixels per layout unit, its reciprocal, and the left margin in pixels of the 1280-unit area on
// displays wider than 16:9.
extern float g_layout_scale;
extern float g_layout_scale_reciprocal;
extern float g_layout_offset_x;
// The fonts of 26 and 16 layout units, owned by the ImGui manager (null while they do not exist).
extern ImFont* g_large_font;
extern ImFont* g_medium_font;

// Recomputes the layout values from ImGui's display size; true when the scale changed.
bool UpdateLayoutScale();

// Layout units to pixels, rounded up; each component of a pair on its own.
inline float LayoutScale(float v)
{
  return std::ceil(v * g_layout_scale);
}
inline ImVec2 LayoutScale(const ImVec2& v)
{
  return ImVec2(std::ceil(v.x * g_layout_scale), std::ceil(v.y * g_layout_scale));
}
inline ImVec2 LayoutScale(float x, float y)
{
  return ImVec2(std::ceil(x * g_layout_scale), std::ceil(y * g_layout_scale));
}

// --- Theme ----------------------------------------------------------------------------------------

extern ImVec4 ColorBackground;
extern ImVec4 ColorBackgroundText;
extern ImVec4 ColorBackgroundLine;
extern ImVec4 ColorBackgroundHighlight;
extern ImVec4 ColorPopupBackground;
extern ImVec4 ColorDisabled;
extern ImVec4 ColorPrimary;
extern ImVec4 ColorPrimaryLight;
extern ImVec4 ColorPrimaryDark;
extern ImVec4 ColorPrimaryText;
extern ImVec4 ColorSecondary;
extern ImVec4 ColorSecondaryStrong;
extern ImVec4 ColorSecondaryText;
// Which of the two colour sets is active.
extern bool g_light_theme;

// Writes g_light_theme and the thirteen colours.
void SetTheme(bool light);

// --- Start-up and frames --------------------------------------------------------------------------

// Loads the placeholder image and starts the texture loader thread; false (with an error line) when
// either fails or the toolkit is already running. Shutdown() afterwards either way.
bool Initialize(const char* placeholder_image_path);
// Stops the loader thread and clears the toolkit's state; safe after a failed Initialize().
void Shutdown();

// Opens a fullscreen frame by pushing the base style; EndLayout() pops it and ends the frame.
void BeginLayout();
void EndLayout();

// --- Keyboard and gamepad focus -------------------------------------------------------------------

enum class FocusResetType : u8
{
  None = 0,
  PopupOpened = 1,    // a dialog was opened
  PopupClosed = 2,    // a dialog was closed
  ViewChanged = 3,    // the screen or main window changed
  ContentChanged = 4, // the same window shows new content
};

// Makes the next window to apply it restart keyboard and gamepad navigation; also forgets a pressed
// close key, so that a button still held does not close the next menu.
void QueueResetFocus(FocusResetType type);
FocusResetType GetQueuedFocusResetType();
// Called right after a window began: consumes a pending reset for it, unless a modal it does not
// belong to is open. True when one was applied and the last navigation input was a key or a pad.
bool ApplyPendingFocusReset();

// Escape (on its release) or the gamepad's cancel button (on its press): true for every caller in
// that frame.
bool WantsToCloseMenu();
// The end of a fullscreen frame: a close seen by this frame is not seen by the next.
void ResetCloseMenuIfNeeded();

// --- Colours, columns and windows -----------------------------------------------------------------

// Five colour overrides for widgets on primary surfaces; the pop never removes more than the stack holds.
void PushPrimaryColors();
void PopPrimaryColors();

// A window hosting side-by-side columns, from `pos_y` to the bottom of the display (less the
// footer when `footer` is set). EndColumns() is called whatever BeginColumns() returned.
bool BeginColumns(const char* title, float pos_y, bool expand_to_screen_width, bool footer);
void EndColumns();
// One column from `start_x` to `end_x` layout units; negative values count from the right edge and an
// end of 0 is the right edge. EndColumn() is called whatever BeginColumn() returned.
bool BeginColumn(float start_x, float end_x, const char* name, const ImVec4& background);
void EndColumn();

// A borderless screen window at a position and size in pixels; rounding and padding in layout units.
// EndFullscreenWindow() is called whatever BeginFullscreenWindow() returned.
bool BeginFullscreenWindow(const ImVec2& position, const ImVec2& size, const char* name,
                           const ImVec4& background, float rounding = 0.0f, const ImVec2& padding = ImVec2(),
                           ImGuiWindowFlags flags = 0);
void EndFullscreenWindow();

// --- Footer ---------------------------------------------------------------------------------------

// The legend of the current frame, drawn and emptied by the frame end.
extern SmallString g_footer_text;

// An icon (may be empty) and its translated action text.
using FooterItem = std::pair<const char*, std::string_view>;
// "icon action", items separated by four blanks.
void FormatFooterText(SmallStringBase& dest, std::span<const FooterItem> items);
void SetFooterText(std::span<const FooterItem> items);
void SetFooterText(std::string_view text);

// --- Textures -------------------------------------------------------------------------------------

// A name is an absolute file path or a name in the resources folder ("images/placeholder.png"); the
// same string is the cache key.

// Reads, decodes and uploads one image, uncached; the placeholder (empty before start-up) on failure.
std::shared_ptr<GPUTexture> LoadTexture(std::string_view name);
// The cached texture of `name`, loaded now on a miss (the placeholder when that fails). Stays valid
// while its entry is cached.
GPUTexture* GetCachedTexture(std::string_view name);
// The cached texture of `name`; on a miss the placeholder, while the loader thread reads the image.
GPUTexture* GetCachedTextureAsync(std::string_view name);
// Uploads every image the loader thread finished since the last call; once per fullscreen frame.
void UploadPendingTextures();
// Drops least-recently-used entries while the cache holds more than its capacity; after the upload.
void TrimTextureCache();
// Drops the cached texture of `path`, so that the next use loads it afresh.
void InvalidateCachedTexture(std::string_view path);

// A sampled RGBA8 texture holding the image; null (with an error line) when the device refuses it.
std::unique_ptr<GPUTexture> CreateTextureFromImage(const Image& image);

// --- Notifications, toasts and dialogs ------------------------------------------------------------

// Adds a notification or, when one with `key` exists, updates it and restarts its timer.
void AddNotification(std::string key, float duration, std::string title, std::string text, std::string image_path);
// Shows a toast, replacing the current one; the title may be empty.
void ShowToast(std::string title, std::string message, float duration);
// Opens the yes/no dialog; `callback` receives the answer once.
void OpenConfirmMessageDialog(std::string title, std::string message, std::function<void(bool)> callback,
                              std::string yes_text, std::string no_text);

} // namespace ImGuiFullscreen
