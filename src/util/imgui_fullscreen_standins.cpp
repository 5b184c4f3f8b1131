// The fullscreen toolkit is not part of this program yet: nothing is shown, and the interface never
// initialises (FullscreenUI::Initialize), so callers take their no-interface branch first.
#include "util/imgui_fullscreen.h"

namespace ImGuiFullscreen {

void AddNotification(std::string, float, std::string, std::string, std::string)
{
}

void ShowToast(std::string, std::string, float)
{
}

void OpenConfirmMessageDialog(std::string, std::string, std::function<void(bool)>, std::string, std::string)
{
}

void InvalidateCachedTexture(std::string_view)
{
}

} // namespace ImGuiFullscreen
