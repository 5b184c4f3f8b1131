// The toolkit's dialogs are not in this build yet: none is ever open, and a message dialog is only
// logged. Weak: the toolkit's own dialogs replace these once they are linked in.
#include "util/imgui_fullscreen.h"

#include "common/log.h"

LOG_CHANNEL(FullscreenUI);

namespace ImGuiFullscreen {

__attribute__((weak)) bool IsChoiceDialogOpen()
{
  return false;
}

__attribute__((weak)) bool IsFileSelectorOpen()
{
  return false;
}

__attribute__((weak)) void OpenInfoMessageDialog(std::string title, std::string message, InfoMessageDialogCallback,
                                                 std::string)
{
  ERROR_LOG("{}: {}", title, message);
}

} // namespace ImGuiFullscreen
