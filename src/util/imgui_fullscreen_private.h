// What the fullscreen toolkit's own files share: the menu-highlight flags, small helpers over ImGui's
// internal navigation state, and the texture cache.
#pragma once

#include "util/imgui_fullscreen.h"

#include "common/types.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class GPUTexture;
class Image;
struct ImGuiWindow;

namespace ImGuiFullscreen {

// A menu row took the keyboard/gamepad highlight this frame, and in the previous frame; the highlight
// rectangle was drawn this frame. The frame end steps them, Initialize and the focus reset touch them.
extern bool s_row_highlighted;
extern bool s_row_highlighted_last_frame;
extern bool s_highlight_drawn;

// --- Navigation (ImGui's internal state) -----------------------------------------------------------

// ImGui's last navigation input came from the keyboard or from a gamepad.
bool IsKeyboardOrGamepadNavigation();
bool IsGamepadNavigation();
// Keyboard or gamepad navigation is in charge: the navigation highlight is shown and mouse hovering off.
bool IsNavigationInCharge();
// A modal popup is open that the current window is not part of.
bool IsCurrentWindowBlockedByModal();
// Lets this frame's default-focus request of the window take effect, as when it first appears.
void MarkWindowAppearing(ImGuiWindow* window);
// Focuses the window and restarts navigation inside it.
void ForceNavigationStart(ImGuiWindow* window);
// Puts the focus back on the row remembered last in the window or its children; false when none is.
bool RestoreFocusedRow(ImGuiWindow* window);

// --- Texture cache ----------------------------------------------------------------------------------

using TextureRef = std::shared_ptr<GPUTexture>;

// Least-recently-used textures by name: every insertion and hit takes the next stamp, and eviction
// removes the entry with the smallest.
class TextureCache
{
public:
  static constexpr u32 CAPACITY = 128;

  // Null on a miss; a hit refreshes the entry.
  TextureRef* Lookup(std::string_view name);
  // Makes room first, so that the cache never holds more than its capacity after an insertion.
  TextureRef* Insert(std::string name, TextureRef texture);
  // Removes up to `count` least-recently-used entries.
  void Evict(u32 count);
  bool Remove(std::string_view name);
  void Clear();

  u32 GetSize() const { return static_cast<u32>(m_entries.size()); }
  bool Contains(std::string_view name) const { return m_entries.find(name) != m_entries.end(); }

private:
  struct Entry
  {
    TextureRef texture;
    u64 stamp = 0;
  };

  std::map<std::string, Entry, std::less<>> m_entries;
  u64 m_counter = 0;
};

TextureCache& GetTextureCache();

// Reads and decodes one image; nothing (with an error line) on failure. Any thread.
std::optional<Image> LoadTextureImage(std::string_view name);
// A pooled RGBA8 texture holding the image, returned to the pool when its last reference goes.
TextureRef UploadTexture(std::string_view name, const Image& image);

// Start-up of the textures: the placeholder, loaded synchronously (false when it is missing), then the
// loader thread (false, with an error line, when it cannot be made).
bool LoadPlaceholderTexture(const char* path);
bool StartTextureLoader();
// Stops the loader thread (draining its requests), drops the loaded images, releases the placeholder
// and empties the cache.
void ShutdownTextures();
bool IsTextureLoaderRunning();

// The loader thread's queues, for tests: names waiting, images loaded but not uploaded.
u32 GetPendingTextureRequestCount();
u32 GetLoadedTextureCount();

} // namespace ImGuiFullscreen
