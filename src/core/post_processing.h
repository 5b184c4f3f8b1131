// Post-processing chains applied to the display.
#pragma once

#include "common/types.h"

namespace PostProcessing {

// Loads the display and internal chains and starts the shaders' clock.
void Initialize();
// Destroys both chains and their device resources.
void Shutdown();
// Reloads both chains' shaders; re-applies the post-processing settings to both chains.
void ReloadShaders();
void UpdateSettings();

// The chain applied to the renderer's internal image (settings section "InternalPostProcessing").
namespace InternalChain {
bool IsEnabled();
u32 GetStageCount();
// Whether any stage reads the depth buffer.
bool WantsDepthBuffer();
} // namespace InternalChain

} // namespace PostProcessing
