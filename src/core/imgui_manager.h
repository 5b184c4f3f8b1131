// On-screen messages.
#pragma once

#include "common/types.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ImGuiManager {

// The interface scale: multiplies the sizes of windows and overlays.
float GetGlobalScale();
// Takes a new interface scale; the fonts are rebuilt for it before the next frame.
void SetGlobalScale(float scale);
// Turning the messages off empties the pending and the shown queues.
void SetOSDMessagesEnabled(bool enabled);

// Draws the device debug windows the settings ask for, while a machine exists.
void RenderDeviceDebugWindows();

// Logs "OSD [key]: text" and shows the message, replacing a shown one with the same key.
void ShowKeyedOSDMessage(std::string_view key, std::string_view message, float duration_seconds);
void ShowIconOSDMessage(std::string_view key, const char* icon, std::string_view message, float duration_seconds);
// Removes the message with this key, if one is shown.
void HideKeyedOSDMessage(std::string_view key);

// Draws and presents the loading screen with a message and progress.
void RenderLoadingScreen(std::string_view message, int progress_min, int progress_max, int progress_value);

// Until the overlay draws them, the messages and loading screens asked for are kept (the latest 64 of
// each, oldest first); taking them empties the record.
struct OSDMessageRecord
{
  std::string key;
  std::string icon; // empty for messages without one
  std::string message;
  float duration_seconds;
};
std::vector<OSDMessageRecord> TakeOSDMessageRecords();
struct LoadingScreenRecord
{
  std::string message;
  int progress_min;
  int progress_max;
  int progress_value;
};
std::vector<LoadingScreenRecord> TakeLoadingScreenRecords();

// The Cyber Lead cabinet's LED panel as the overlay last published it: 16 rows of 96 dots from
// the top left, the dot's level (0-3) in the low two bits. The counter grows on every publish and
// every clear and may be read without the lock.
struct CyberLeadLEDSnapshot
{
  static constexpr u32 ROWS = 16;
  static constexpr u32 COLUMNS = 96;

  std::mutex lock;
  bool valid = false;
  std::array<u8, ROWS * COLUMNS> dots = {};
  std::atomic<u64> change_counter{0};
};
CyberLeadLEDSnapshot& GetCyberLeadLEDSnapshot();

// The fullscreen font and its glyph set: inclusive code-point pairs ending with 0, 0. Reloads the
// fonts. Emulation thread.
void SetFontGlyphRanges(std::string font_path, std::vector<u32> glyph_ranges);

} // namespace ImGuiManager
