// The Controls page of the fullscreen settings window, drawn for the core through its hook table.
// Emulation thread, with the settings lock held.
#pragma once

namespace FullscreenUI {

void DrawControlsPage();

} // namespace FullscreenUI
