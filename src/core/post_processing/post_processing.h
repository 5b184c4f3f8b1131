// Post-processing chains applied to the display: their settings, the shader catalogue and the lookup
// of a shader name.
#pragma once

#include "core/post_processing/post_processing_shader.h"

#include "util/gpu_device.h"

#include "common/small_string.h"
#include "common/types.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class Error;
class ProgressCallback;
class SettingsInterface;
struct GPUDisplayRect;

namespace PostProcessing {

// An ordered list of stages applied to a picture, with the two render targets the stages draw into
// between them. Emulation thread only.
class Chain
{
public:
  explicit Chain(const char* section);
  ~Chain();

  const char* GetSection() const { return m_section; }
  bool IsEnabled() const { return m_enabled; }
  // Whether the renderer applies the chain.
  bool IsActive() const { return m_enabled && !m_stages.empty(); }
  bool WantsDepthBuffer() const { return m_wants_depth_buffer; }
  bool NeedsDepthBuffer() const { return m_needs_depth_buffer; }
  u32 GetStageCount() const { return static_cast<u32>(m_stages.size()); }
  const Shader* GetStage(u32 index) const { return m_stages[index].get(); }
  GPUTexture::Format GetTargetFormat() const { return m_target_format; }
  u32 GetTargetWidth() const { return m_target_width; }
  u32 GetTargetHeight() const { return m_target_height; }
  GPUTexture* GetInputTexture() const { return m_input_texture.get(); }
  GPUTexture* GetOutputTexture() const { return m_output_texture.get(); }

  // Loads the chain from the settings; the chain has no stages before.
  void LoadStages();
  // Brings the chain in line with the settings, keeping the stages whose shader did not change. The
  // lock is released while shaders load and is held again on return.
  void UpdateSettings(std::unique_lock<std::mutex>& settings_lock);
  // Makes the textures and compiled stages match the target; at once when nothing changed.
  bool CheckTargets(GPUTexture::Format format, u32 width, u32 height, ProgressCallback* progress = nullptr);
  // Flips the chain on or off for this run, without writing the settings.
  void Toggle();
  // Shows why the chain did not load and drops its stages.
  void ReportLoadFailure(Error& error);
  void ClearStages();

  // Runs the stages from `input` to `final_target` (null: the swap chain), the intermediate results
  // alternating between the chain's textures; false when a stage fails. The stages see every picture with
  // its top row first in memory, as `input` holds it, and `rect` counted from the top. A final target that
  // holds its rows bottom up (OpenGL's swap chain and the textures drawn for it) gets the last stage's
  // picture copied upside down, with `rect` at the mirrored place.
  bool Apply(GPUTexture* input, GPUTexture* input_depth, GPUTexture* final_target, const GPUDisplayRect& rect,
             s32 orig_width, s32 orig_height, s32 native_width, s32 native_height, bool final_target_bottom_up);

private:
  SettingsInterface& GetSettingsLayer() const;
  bool IsEnabledIn(const SettingsInterface& si) const;
  // The stage's shader name; without one the chain's load failure is reported.
  bool GetStageName(const SettingsInterface& si, u32 index, std::string* name);
  // Reads and parses a stage's shader with the settings lock released; a failure is reported.
  std::unique_ptr<Shader> LoadStage(std::unique_lock<std::mutex>& settings_lock, const std::string& name,
                                    ProgressCallback& progress);
  bool AnyStageUsesDepthBuffer() const;
  void SetWantsDepthBuffer(bool wants);
  // Returns both textures to the pool; the target becomes unknown.
  void ReleaseTextures();
  // Copies `source` (a chain texture) upside down over the whole final target; false when it cannot.
  bool CopyFlipped(GPUTexture* source, GPUTexture* final_target);

  const char* m_section;
  GPUTexture::Format m_target_format = GPUTexture::Format::Unknown;
  u32 m_target_width = 0;
  u32 m_target_height = 0;
  bool m_enabled = false;
  bool m_wants_depth_buffer = false;
  bool m_needs_depth_buffer = false;
  std::vector<std::unique_ptr<Shader>> m_stages;
  std::unique_ptr<GPUTexture> m_input_texture;
  std::unique_ptr<GPUTexture> m_output_texture;
  // The upside-down copies into the final target, made on first use for the target format: all channels
  // into a texture, colour only into the swap chain (which keeps the opaque alpha of its clear).
  std::unique_ptr<GPUPipeline> m_flip_pipelines[2];
};

// The chain on the final display image (section "PostProcessing") and the one on the renderer's
// image before scaling (section "InternalPostProcessing").
extern Chain DisplayChain;
extern Chain InternalChain;

// Loads the display and internal chains and starts the shaders' clock.
void Initialize();
// Destroys both chains and the shared samplers and texture.
void Shutdown();
// Reloads both chains from disk; false (nothing reloaded) when neither has a stage.
bool ReloadShaders();
// Re-applies the post-processing settings to both chains.
void UpdateSettings();

// A pipeline of one triangle over the viewport into one colour target, without blending, depth or culling;
// `write_mask` holds the written channels (bit 0 red to bit 3 alpha).
GPUPipeline::GraphicsConfig MakeFullScreenPipelineConfig(GPUPipeline::Layout layout, GPUTexture::Format format,
                                                         GPUShader* vertex_shader, GPUShader* fragment_shader,
                                                         u8 write_mask);

// The shared sampler of a configuration; null (remembered) when the device refuses it.
GPUSampler* GetSampler(const GPUSampler::Config& config);
// A 1x1 texture of zeros, for stages that sample a depth buffer the chain does not have.
GPUTexture* GetDummyTexture();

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
// The clock's current value and the value at which the shaders' clock started.
u64 GetClockValue();
u64 GetStartTime();
} // namespace Internal

// Editing of a chain in the settings; callers hold the settings lock.
namespace Config {
TinyString GetStageConfigSection(const char* section, u32 index);
// The stages the chain's settings really hold: those before the first stage section without a
// "ShaderName", never more than "StageCount". Walks over a chain go by this, so that a damaged count
// makes nothing loop or allocate beyond what the file holds.
u32 GetStageCount(const SettingsInterface& si, const char* section);
// Empties the stage sections the file holds below "StageCount" (when it is present) and writes
// "StageCount" = 0.
void ClearStages(SettingsInterface& si, const char* section);
// Whether the chain of `si` is switched on: its own "Enabled", or the base settings' when a game's file
// leaves the key out (`base` null or `si` itself for the base settings).
bool IsEnabled(const SettingsInterface& si, const SettingsInterface* base, const char* section);
std::vector<ShaderOption> GetStageOptions(const SettingsInterface& si, const char* section, u32 index);
bool AddStage(SettingsInterface& si, const char* section, const std::string& shader_name, Error* error);
void RemoveStage(SettingsInterface& si, const char* section, u32 index);
void MoveStageUp(SettingsInterface& si, const char* section, u32 index);
void MoveStageDown(SettingsInterface& si, const char* section, u32 index);
void SwapStages(SettingsInterface& si, const char* section, u32 lhs_index, u32 rhs_index);
void SetStageOption(SettingsInterface& si, const char* section, u32 index, const ShaderOption& option);
} // namespace Config

} // namespace PostProcessing
