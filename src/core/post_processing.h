// Post-processing chains applied to the display.
#pragma once

namespace PostProcessing {

// Loads the display and internal chains and starts the shaders' clock.
void Initialize();
// Destroys both chains and their device resources.
void Shutdown();
// Reloads both chains' shaders; re-applies the post-processing settings to both chains.
void ReloadShaders();
void UpdateSettings();

} // namespace PostProcessing
