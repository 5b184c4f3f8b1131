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
#include <vector>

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

// Pixels per layout unit on a display of this size (at least 0.1): the 1280 x 720 area fits it.
float ComputeLayoutScale(const ImVec2& display_size);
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
// close key, so that a button still held does not close the next menu. PopupOpened also remembers the
// focused row (RememberFocusedRow); PopupClosed puts the focus back on the row remembered last in the
// window that applies it, and on its default row when that window has none.
void QueueResetFocus(FocusResetType type);
// Remembers the focused row of a screen as where the focus comes back when the view opened from it
// (a dialog, a page or a list) closes with a PopupClosed reset. Rows inside a popup are not remembered.
void RememberFocusedRow();
FocusResetType GetQueuedFocusResetType();
// Called right after a window began: consumes a pending reset for it, unless a modal it does not
// belong to is open. True when one was applied and the last navigation input was a key or a pad.
bool ApplyPendingFocusReset();

// Escape (on its release) or the gamepad's cancel button (on its press): true in that frame for the
// callers on top only. A window behind an open toolkit dialog or behind a modal popup it is not part of
// never sees it: the dialog or popup takes it.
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

// The bottom edge (pixels) of the heading bar a screen drew at the top of this frame: on-screen
// messages start below it. TakeHeadingBottom returns it, 0 for none, and forgets it for the next frame.
void SetHeadingBottom(float bottom);
float TakeHeadingBottom();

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
// What lookups give while an image is not (or cannot be) loaded; null before start-up.
GPUTexture* GetPlaceholderTexture();
// Uploads every image the loader thread finished since the last call; once per fullscreen frame.
void UploadPendingTextures();
// Drops least-recently-used entries while the cache holds more than its capacity; after the upload.
void TrimTextureCache();
// Drops the cached texture of `path`, so that the next use loads it afresh.
void InvalidateCachedTexture(std::string_view path);
// A file whose download has started: until it ends, a failed load of it is logged as information.
void SetTextureDownloading(std::string_view path, bool downloading);
bool IsTextureDownloading(std::string_view path);

// A sampled RGBA8 texture holding the image; null (with an error line) when the device refuses it.
std::unique_ptr<GPUTexture> CreateTextureFromImage(const Image& image);

// --- Notifications, toasts and dialogs ------------------------------------------------------------

// Adds a notification or, when one with `key` exists, updates it and restarts its timer.
void AddNotification(std::string key, float duration, std::string title, std::string text, std::string image_path);
// Shows a toast, replacing the current one; the title may be empty.
void ShowToast(std::string title, std::string message, float duration);
// A notification is still to be drawn, or the toast has not run its time.
bool HasLiveNotifications();

// Dialogs, one of each kind: the frame end draws the open ones and calls their callbacks.

// Choice list or checklist. A choice calls back with its index, title and checked flag and leaves the
// dialog open; a cancel calls back with (-1, "", false) once and closes it.
using ChoiceDialogOptions = std::vector<std::pair<std::string, bool>>;
using ChoiceDialogCallback = std::function<void(int index, const std::string& title, bool checked)>;
void OpenChoiceDialog(std::string_view title, bool checkable, ChoiceDialogOptions options,
                      ChoiceDialogCallback callback);
void CloseChoiceDialog();
bool IsChoiceDialogOpen();

// File or folder selector. Calls back with the chosen file (or, selecting folders, the current
// directory) and stays open; a cancel calls back with "" and closes it. The empty directory is the
// top level: the root and the home folder.
struct FileSelectorItem
{
  std::string display_name;
  std::string full_path;
  bool is_file;
};
using FileSelectorCallback = std::function<void(const std::string& path)>;
void OpenFileSelector(std::string_view title, bool select_folder, FileSelectorCallback callback,
                      std::vector<std::string> filters, std::string initial_directory);
void CloseFileSelector();
bool IsFileSelectorOpen();
void PopulateFileSelectorItems(std::string directory);
// What the selector lists: its directory (empty at the top level) and entries, the parent entry first.
const std::string& GetFileSelectorDirectory();
const std::vector<FileSelectorItem>& GetFileSelectorItems();

// One line of text. OK calls back once with the text (non-empty unless `allow_empty`); Cancel, or the
// close key, calls nothing. A non-empty `initial_text` replaces the text being edited.
using InputDialogCallback = std::function<void(std::string text)>;
void OpenInputDialog(std::string title, std::string message, std::string caption, std::string ok_button_text,
                     InputDialogCallback callback, std::string initial_text = {}, bool allow_empty = false);
void CloseInputDialog();

// Message box with one button, or a yes/no confirmation; the callback runs once when it is dismissed
// (a confirmation gets true for the yes button only; the close key is its close button, a no). Opening one drops the open one uncalled.
using InfoMessageDialogCallback = std::function<void()>;
using ConfirmMessageDialogCallback = std::function<void(bool confirmed)>;
void OpenInfoMessageDialog(std::string title, std::string message, InfoMessageDialogCallback callback,
                           std::string button_text);
void OpenConfirmMessageDialog(std::string title, std::string message, ConfirmMessageDialogCallback callback,
                              std::string yes_button_text, std::string no_button_text);
void CloseMessageDialog();

// Any of the four dialogs is open: it is drawn over every screen and takes the keys.
bool IsAnyDialogOpen();

} // namespace ImGuiFullscreen

// ===================================================================================================
// Widgets: menu rows, navigation bar and tiles (imgui_fullscreen_widgets.cpp)
// Called between BeginLayout and EndLayout; each returns true in the frame the user activates it, and a
// begin/end pair is always closed. Heights and widths are in layout units, window places in pixels.
// ===================================================================================================

#include <optional>

namespace ImGuiFullscreen {

// Row metrics the callers use: rows with a summary, single-line rows and headings, and the padding.
inline constexpr float LAYOUT_MENU_BUTTON_HEIGHT = 50.0f;
inline constexpr float LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY = 26.0f;
inline constexpr float LAYOUT_MENU_BUTTON_X_PADDING = 15.0f;
inline constexpr float LAYOUT_MENU_BUTTON_Y_PADDING = 10.0f;

// One corner of the menu highlight, sliding from `start` to `target` over `duration` seconds.
struct AnimatedPoint
{
  ImVec2 current{0.0f, 0.0f};
  ImVec2 start{0.0f, 0.0f};
  ImVec2 target{0.0f, 0.0f};
  float elapsed = 0.0f;
  float duration = 1.0f;
};
// The highlight's top-left and bottom-right corners, for the whole run.
extern AnimatedPoint s_highlight_min;
extern AnimatedPoint s_highlight_max;

// A block of rows: pushes the row metrics (padding, no rounding, a one-unit border, rows touching)
// and, with a non-zero alignment, places the block of `num_items` rows vertically in the window.
void BeginMenuButtons(int num_items = 0, float y_align = 0.0f, float x_padding = LAYOUT_MENU_BUTTON_X_PADDING,
                      float y_padding = LAYOUT_MENU_BUTTON_Y_PADDING, float item_height = LAYOUT_MENU_BUTTON_HEIGHT);
void EndMenuButtons();
// Advances the highlight and draws it behind the rows that follow, when a row held it last frame.
void UpdateMenuHighlight();
// Moves the highlight to a focused item's rectangle (pixels) and draws it, once per frame.
void DrawMenuHighlight(const ImVec2& min, const ImVec2& max, ImU32 color, bool border = true, float rounding = 0.0f);
// The hover highlight of a row over another item's rectangle: button-hovered (button-active while
// held) with the pulsing border.
void DrawItemHighlight(const ImVec2& min, const ImVec2& max, bool held);

// The base of every row: a full-width frame at the cursor. `min`/`max` receive the rectangle inside the
// padding. A disabled row is never registered for navigation and never pressed; a row out of view
// is not visible and returns false.
bool MenuButtonFrame(const char* title, bool enabled, float height, bool* visible, bool* hovered, ImVec2* min,
                     ImVec2* max, ImGuiButtonFlags flags = 0, float highlight_alpha = 1.0f);
void MenuHeading(const char* title, bool draw_line = true);
bool MenuHeadingButton(const char* title, const char* value = nullptr, bool enabled = true, bool draw_line = true);
// A single-line row filled with the primary colour while `active`; `right_text` ends at the right edge.
bool ActiveButton(const char* title, const char* right_text, bool active, bool enabled = true,
                  float height = LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY, ImFont* font = g_large_font);
bool MenuButton(const char* title, const char* summary, bool enabled = true, float height = LAYOUT_MENU_BUTTON_HEIGHT,
                ImFont* font = g_large_font, ImFont* summary_font = g_medium_font);
bool MenuButtonWithoutSummary(const char* title, bool enabled = true,
                              float height = LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY, ImFont* font = g_large_font,
                              const ImVec2& text_align = ImVec2(0.0f, 0.0f));
bool MenuButtonWithValue(const char* title, const char* summary, const char* value, bool enabled = true,
                         float height = LAYOUT_MENU_BUTTON_HEIGHT, ImFont* font = g_large_font,
                         ImFont* summary_font = g_medium_font);
// On/off switch: pressed on mouse-down, and `*value` is already flipped when it returns true.
bool ToggleButton(const char* title, const char* summary, bool* value, bool enabled = true,
                  float height = LAYOUT_MENU_BUTTON_HEIGHT, ImFont* font = g_large_font,
                  ImFont* summary_font = g_medium_font);
// Per-game switch: not set (the global setting applies), then on, then off, then not set again.
bool ThreeWayToggleButton(const char* title, const char* summary, std::optional<bool>* value, bool enabled = true,
                          float height = LAYOUT_MENU_BUTTON_HEIGHT, ImFont* font = g_large_font,
                          ImFont* summary_font = g_medium_font);
// A button at window-relative pixels. A negative size fits the text plus the padding. Anchor -1 makes
// x the right edge, -0.5 centres on x, 0.5 centres in the window and 1 measures from its right edge
// (y alike); `out_position` receives the top-left corner. With `repeat`, holding it repeats presses.
bool FloatingButton(const char* text, float x, float y, float width = -1.0f, float height = -1.0f,
                    float anchor_x = 0.0f, float anchor_y = 0.0f, bool enabled = true, ImFont* font = g_large_font,
                    ImVec2* out_position = nullptr, bool repeat = false);

// Navigation bar, inside a screen's heading window: items left to right on one line, reached by the
// mouse only (the screens switch pages through their own keys).
void BeginNavBar(float x_padding = LAYOUT_MENU_BUTTON_X_PADDING, float y_padding = LAYOUT_MENU_BUTTON_Y_PADDING);
void EndNavBar();
void NavTitle(const char* title, float height = LAYOUT_MENU_BUTTON_HEIGHT, ImFont* font = g_large_font);
// Width -1: the text's (or icon's) width.
bool NavButton(const char* title, bool active, bool enabled = true, float width = -1.0f,
               float height = LAYOUT_MENU_BUTTON_HEIGHT, ImFont* font = g_large_font);
// An icon tab; a null texture draws only the highlight.
bool NavTabButton(const char* id, GPUTexture* texture, bool active, bool enabled = true, float width = -1.0f,
                  float height = LAYOUT_MENU_BUTTON_HEIGHT);
// A tab-like text button underlined while active, its active text in `color`; the next one follows on
// the same line with no gap.
bool SelectableMenuButton(const char* title, bool active, bool enabled, float width, float height,
                          const ImVec4& color, ImFont* font);

// A centred row of 250 x 320-unit picture tiles in its own window; EndHorizontalMenu is called
// whatever the begin returned.
bool BeginHorizontalMenu(const char* name, const ImVec2& position, const ImVec2& size, int num_items);
void EndHorizontalMenu();
bool HorizontalMenuItem(GPUTexture* texture, const char* title, const char* description);
// Draws the text wrapped at `width`, each line centred in it, from `pos`; returns the height drawn.
float DrawCentredWrappedText(ImDrawList* draw_list, ImFont* font, const ImVec2& pos, float width, ImU32 color,
                             const char* text, const char* text_end);

// Row recording, for tests of the pages built from these rows: while a recorder is set, every menu row
// called appends what it shows (also a row scrolled out of view). Null stops recording.
enum class MenuRowKind : u8
{
  Heading,
  Button,
  Value,
  Toggle,
  ThreeWayToggle,
  Binding,
};
struct MenuRowRecord
{
  MenuRowKind kind;
  std::string title;
  std::string summary;
  // The value text; "true"/"false" for switches, "" for a per-game switch left to the global setting.
  std::string value;
  bool enabled;
};
void SetMenuRowRecorder(std::vector<MenuRowRecord>* recorder);
// Called by every row function, and by custom rows drawn outside this toolkit.
void RecordMenuRow(MenuRowKind kind, std::string_view title, std::string_view summary, std::string_view value,
                   bool enabled);

// Text with a drop shadow one unit down and right; a transparent `color` draws the shadow only.
void DrawShadowedText(ImDrawList* draw_list, ImFont* font, const ImVec2& pos, ImU32 color, const char* text,
                      const char* text_end = nullptr, float wrap_width = 0.0f);

} // namespace ImGuiFullscreen
