// The fullscreen toolkit's notifications, toasts and dialogs are not part of this program yet: nothing is
// shown, and the interface never initialises (FullscreenUI::Initialize), so callers take their
// no-interface branch first. Weak: the
// achievements tests bring a recording toolkit.
#include "util/imgui_fullscreen.h"

namespace ImGuiFullscreen {

__attribute__((weak)) void OpenConfirmMessageDialog(std::string, std::string, std::function<void(bool)>, std::string, std::string)
{
}

} // namespace ImGuiFullscreen
