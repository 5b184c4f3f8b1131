// Post-processing chains applied to the display: their settings, the shader catalogue and the lookup
// of a shader name.
#pragma once

#include "core/post_processing_shader.h"

#include "common/small_string.h"
#include "common/types.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class Error;
class SettingsInterface;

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

inline constexpr const char* DISPLAY_CHAIN_SECTION = "PostProcessing";
inline constexpr const char* INTERNAL_CHAIN_SECTION = "InternalPostProcessing";

// (display name, shader name) of every shader the user can pick, sorted by display name.
std::vector<std::pair<std::string, std::string>> GetShaderList();

// The stage for a shader name, from the user's folder first, then the resources; null when none loads.
std::unique_ptr<Shader> TryLoadingShader(const std::string& shader_name, bool only_config, Error* error);

// Seconds since the shaders' clock started, for the stages' time uniforms.
float GetShaderTime();
// Restarts the shaders' clock.
void ResetStartTime();

namespace Internal {
// The clock the shaders' time is read from (host counter ticks); null restores the host counter.
using ClockSource = u64 (*)();
void SetClockSource(ClockSource source);
} // namespace Internal

// Editing of a chain in the settings; callers hold the settings lock.
namespace Config {
TinyString GetStageConfigSection(const char* section, u32 index);
std::vector<ShaderOption> GetStageOptions(const SettingsInterface& si, const char* section, u32 index);
bool AddStage(SettingsInterface& si, const char* section, const std::string& shader_name, Error* error);
void RemoveStage(SettingsInterface& si, const char* section, u32 index);
void MoveStageUp(SettingsInterface& si, const char* section, u32 index);
void MoveStageDown(SettingsInterface& si, const char* section, u32 index);
void SwapStages(SettingsInterface& si, const char* section, u32 lhs_index, u32 rhs_index);
void SetStageOption(SettingsInterface& si, const char* section, u32 index, const ShaderOption& option);
} // namespace Config

} // namespace PostProcessing
