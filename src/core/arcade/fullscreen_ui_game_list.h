// The fullscreen interface's screens that read the game list, installed into the core's hook table.
#pragma once

namespace FullscreenUI {

// Makes the core's fullscreen interface draw the screens of this layer.
void InstallArcadeScreens();

} // namespace FullscreenUI
