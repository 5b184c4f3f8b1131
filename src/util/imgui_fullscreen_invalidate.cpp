// Alone in its file, so that a test can bring its own definition in its place at link time.
#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"

namespace ImGuiFullscreen {

// The entry's texture goes back to the pool as an evicted one does; the next lookup loads the file again.
void InvalidateCachedTexture(std::string_view path)
{
  GetTextureCache().Remove(path);
}

} // namespace ImGuiFullscreen
