// The one Dear ImGui context of the program: fonts, scale and style, the input it is fed, the frame
// that is always open between two presentations, and the on-screen messages drawn into it.
// Emulation thread unless noted.
#pragma once

#include "util/input_types.h"

#include "common/heap_array.h"
#include "common/types.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Error;
class GPUDevice;
class GPUTexture;
struct ImFont;

namespace Host {
// Provided by the front end (core/host.h declares the same): a resource file read whole.
std::optional<HeapByteArray> ReadResourceFile(std::string_view filename, bool allow_override);
} // namespace Host

namespace ImGuiManager {

// Every time of the manager and the toolkit, ImGui's delta time included, in Timer ticks.
// A null source restores the high-resolution timer.
using TimeSource = u64 (*)();
void SetTimeSource(TimeSource source);
u64 GetCurrentTime();

// Creates the context on g_gpu_device with `osd_scale` (OSDScale / 100): fonts, style, font texture,
// and opens the first frame. On failure nothing is left behind and `error` says why.
bool Initialize(float osd_scale, bool show_osd_messages, Error* error);
// Destroys the context; font data, glyph ranges and messages survive for the next Initialize.
void Shutdown();
// Any thread.
bool HasContext();

// Opens the next frame (ending the open one if it was not rendered): delta time, a pending scale
// rebuild, the queued input.
void BeginFrame();
// Ends the open frame and draws it into the render target bound on `device`.
void RenderDrawData(GPUDevice& device);

// The text font and the code points it needs, as inclusive pairs (a 0, 0 pair ends them); an empty
// path is the resource font. Reloads the fonts when either changed.
void SetFontGlyphRanges(std::string font_path, std::vector<u32> glyph_ranges);
// Extra code points of the emoji font, in the same form; empty clears them.
void SetDynamicGlyphRanges(std::vector<u32> glyph_ranges);
const std::vector<u32>& GetFontGlyphRanges();
const std::vector<u32>& GetDynamicGlyphRanges();
void ReloadFontDataIfActive();
// Builds the fullscreen interface's fonts on first use; true when they exist.
bool AddFullscreenFontsIfMissing();

// Inclusive u32 code-point pairs as ImGui's 16-bit ranges, zero-terminated: pairs above U+FFFF are
// dropped and a pair crossing it ends at U+FFFF.
std::vector<u16> ToImGuiGlyphRanges(std::span<const u32> pairs);

// The bezel: an image stretched over the whole window behind every ImGui window, in front of the game.
// Called once per presented frame; loads the image when the path changes, and after a failure (shown
// as "BezelLoadError" for 15 s) tries again only after a new path, off and on, or a new device.
void LoadBezelOverlayTexture(bool enabled, std::string_view path);

// Software cursors: slots 0-7 follow host pointers 0-7, slots 8-10 hold the crosshair images of
// light-gun players 0-2 (drawn by the display presentation). Slots keep their path, scale and colour
// (RGB) across devices; Shutdown drops their textures and Initialize reloads them.
constexpr u32 NUM_SOFTWARE_CURSORS = 11;
constexpr u32 FIRST_PLAYER_CURSOR = 8;
void SetSoftwareCursor(u32 index, std::string image_path, float scale, u32 color);
// Players above 2 are ignored.
void SetPlayerCursorImage(u32 player, std::string image_path);
GPUTexture* GetSoftwareCursorTexture(u32 index);
void UpdateSoftwareCursorTexture(u32 index);
// Whether pointer slot 0 has an image (the input layer then hides the system cursor).
bool HasSoftwareCursorImage();
// The pointer slots with a texture, at their pointers, while a machine runs.
void RenderSoftwareCursors();

// Throws away the open frame, draws the mascot and a status box (with a bar when progress_max >
// progress_min; -1 three times for a status line only), presents it and opens the next frame. Without
// a device or context only logs the status. Emulation thread, outside the caller's own presentation.
void RenderLoadingScreen(std::string_view message, int progress_min, int progress_max, int progress_value);

// The user's on-screen-display scale (OSDScale / 100); the fonts follow at the next frame.
void SetOSDScale(float osd_scale);
// The device accepted a changed or resized window.
void OnDisplayResized();

// max(1, window surface scale x OSD scale).
float GetGlobalScale();
ImFont* GetTextFont();
ImFont* GetFixedFont();
ImFont* GetMediumFont();
ImFont* GetLargeFont();
ImFont* GetBrandingFont();
// The scale of the on-screen messages' boxes and font: the global scale, or more on a display larger
// than the fullscreen interface's 1280 x 720.
float GetOSDMessageScale();
ImFont* GetOSDFont();
// ImGui's want-capture flags of the open frame; any thread.
bool WantsKeyboardInput();
bool WantsMouseInput();

// The keys screens ask about. Events are queued from any thread and applied at the next frame,
// at most one transition of a key per frame.
enum class Key : u16
{
  None,
  Tab, LeftArrow, RightArrow, UpArrow, DownArrow, PageUp, PageDown, Home, End, Insert, Delete,
  Backspace, Space, Enter, Escape, KeypadEnter,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  LeftCtrl, LeftShift, LeftAlt, LeftSuper, RightCtrl, RightShift, RightAlt, RightSuper,
  GamepadStart, GamepadBack,
  GamepadFaceLeft, GamepadFaceRight, GamepadFaceUp, GamepadFaceDown,
  GamepadDpadLeft, GamepadDpadRight, GamepadDpadUp, GamepadDpadDown,
  GamepadL1, GamepadR1, GamepadL2, GamepadR2, GamepadL3, GamepadR3,
  // Host keys that only typed text or a screen's own check use.
  Menu, Apostrophe, Comma, Minus, Period, Slash, Semicolon, Equal, LeftBracket, Backslash, RightBracket,
  GraveAccent, CapsLock, ScrollLock, NumLock, PrintScreen, Pause,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadDecimal, KeypadDivide, KeypadMultiply, KeypadSubtract, KeypadAdd, KeypadEqual,
  Count
};
void AddKeyEvent(Key key, bool down);
// A controller button; false for controls the interface does not use.
bool AddGamepadEvent(StandardPadControl control, bool pressed);
void AddMouseButtonEvent(u32 button, bool down);
void AddMouseWheelEvent(float x, float y);
void AddMousePositionEvent(float x, float y);
// Typed text; dropped unless a window wants the keyboard.
void AddTextInput(std::string_view utf8);
// Applies every queued event now, each key and button ending in its last queued state (no change
// is held back for the next frame): the frame that follows sees the input the user already gave.
void ApplyQueuedInputAtOnce();

// Keys of the render window: the host key code (the data of a keyboard InputBindingKey) mapped to a
// key through the host's key names, rebuilt at each Initialize. ProcessHostKeyEvent queues the key
// and returns whether ImGui wants the keyboard (the key is then withheld from the bindings); keys
// without a mapping are neither forwarded nor claimed.
void BuildHostKeyMap();
bool ProcessHostKeyEvent(InputBindingKey key, float value);
bool IsKeyPressed(Key key, bool repeat = true);
bool IsKeyDown(Key key);
bool IsKeyReleased(Key key);

// On-screen messages, posted from any thread: logged at Info level, and shown when enabled. A
// message with the key of a shown one replaces it in place.
void ShowKeyedOSDMessage(std::string_view key, std::string_view message, float duration_seconds);
void ShowOSDMessage(std::string_view message, float duration_seconds);
void ShowIconOSDMessage(std::string_view key, const char* icon, std::string_view message, float duration_seconds);
// Withdraws the message with this key, if one is shown.
void HideKeyedOSDMessage(std::string_view key);
// Turning the messages off empties the posted and the shown queues.
void SetOSDMessagesEnabled(bool enabled);
// Takes over the posted messages and draws the shown ones, top left.
void RenderOSDMessages();

// Whether something drawn over the picture still changes: an on-screen message posted or shown, or a
// notification or toast of the fullscreen toolkit. A host that presents only on demand (a paused
// machine) keeps presenting while it does, so that they fade in and out; the frame that drops the
// last one is presented too.
bool HasLiveOverlays();
// Called on the posting thread when a message, notification or toast is posted, for such a host to
// wake its loop. Any thread; null for none.
using OverlayPostedHandler = void (*)();
void SetOverlayPostedHandler(OverlayPostedHandler handler);

// Replaces the icons above U+FFFF that the program's texts use by their Font Awesome equivalents,
// which the atlas can hold.
void MapWideIconsForDrawing(std::string* text);

struct OSDMessage
{
  std::string key;
  std::string text;
  u64 start_time;
  u64 move_start_time;
  float duration;
  float target_y;
  float last_y;
};

namespace Internal {
// What the posting functions hand over; any thread.
bool AreOSDMessagesEnabled();
void PostOSDMessage(OSDMessage message);
void NotifyOverlayPosted();
} // namespace Internal

} // namespace ImGuiManager
