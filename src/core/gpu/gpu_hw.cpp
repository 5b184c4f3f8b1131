// The hardware renderer's life: settings in force and their fallbacks, the framebuffer objects,
// device state, VRAM read-back, save states, reset and the software renderer for read-backs.
#include "core/gpu/gpu_backend.h"
#include "core/gpu/gpu_hw.h"
#include "core/gpu/gpu_sw.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/post_processing/post_processing.h"
#include "core/settings.h"

#include "util/gpu_device.h"
#include "common/state_wrapper.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Keeps the renderer's settings, pipelines and textures in step with one another, and moves VRAM
// between the GPU texture and its CPU copy, g_vram. Initialize and UpdateSettings share one path:
// CalculateResolutionScale picks a scale, SetSettingsState copies the wishes into members,
// CheckSettings lowers what the device cannot do, and pipelines and buffers are then built from
// the result. To get VRAM back, pending draws are flushed first, then ReadVRAM converts the
// texture into g_vram, or waits for the software renderer when one is running. Passes that bind
// their own targets put the drawing state back before they return, because batches rely on it.
LOG_CHANNEL(GPU_HW);

namespace {

// The icon font's paint brush and the warning sign.
constexpr const char* ICON_PAINT_BRUSH = "\xef\x87\xbc";
constexpr const char* ICON_WARNING = "\xe2\x9a\xa0";

// The text itself is the lookup key within the GPU_HW context, so changing an English message here
// also changes the key its translations are found by.
std::string_view TranslateHW(std::string_view text)
{
  return Host::LookupTranslationString("GPU_HW", text);
}

template<typename... Args>
std::string FormatHW(std::string_view text, Args&&... args)
{
  // The translated text is known only at run time, so fmt cannot check it while compiling. A
  // translation has to keep placeholders that fit the arguments passed here.
  return fmt::format(fmt::runtime(TranslateHW(text)), std::forward<Args>(args)...);
}

// This and the four predicates below turn raw settings into what the renderer wants.
// UpdateSettings compares their results with the state in force, so a rule changed here also
// changes when pipelines and buffers are rebuilt.
bool PGXPDepthWanted(const Settings& s)
{
  return (s.gpu_pgxp_enable && s.gpu_pgxp_depth_buffer);
}

// True colour wins over accurate blending: with both switched on this is false, and toggling true
// colour can therefore change the blending mode and force new buffers.
bool AccurateBlendingWanted(const Settings& s)
{
  return (s.gpu_accurate_blending && !s.gpu_true_color);
}

// The colour correction setting is the opposite of what is tested: perspective on colours is to be
// disabled when textures are corrected but colours are not.
bool DisableColorPerspectiveWanted(const Settings& s)
{
  return (s.gpu_pgxp_enable && s.gpu_pgxp_texture_correction && !s.gpu_pgxp_color_correction);
}

// PGXP or any filter other than nearest can sample outside a primitive's own texels, so one of
// these is enough to ask for clamping, even if the two filters differ.
bool ClampUVsWanted(const Settings& s)
{
  return (s.gpu_pgxp_enable || s.gpu_texture_filter != GPUTextureFilter::Nearest ||
          s.gpu_sprite_texture_filter != GPUTextureFilter::Nearest);
}

// Sprites need shaders of their own when their filter differs from the polygon filter, or when
// coordinates are rounded above native scale. With equal filters at 1x the rounding setting has no
// effect here.
bool SpriteModeWanted(const Settings& s, u32 resolution_scale)
{
  return (s.gpu_sprite_texture_filter != s.gpu_texture_filter ||
          (resolution_scale >= 2 && s.gpu_force_round_texcoords));
}

} // namespace

u32 GetEffectiveDownsampleScale(const Settings& settings)
{
  // A setting of 0 becomes 1, which keeps the modulo in GetBoxDownsampleScale from dividing by
  // zero.
  return std::max<u32>(settings.gpu_downsample_scale, 1);
}

GPU_HW::GPU_HW() = default;

// Also runs for an object whose Initialize failed halfway, so pointers may still be null here. The
// software renderer's thread is stopped before its object goes, since it must not run on freed
// state.
GPU_HW::~GPU_HW()
{
  if (m_sw_renderer)
  {
    m_sw_renderer->StopGPUThread();
    m_sw_renderer.reset();
  }
  DestroyBatchPipelines(1);
  DestroyBatchPipelines(0);
  DestroyPipelines();
  m_batch_builder.reset();

  // Framebuffer objects, newest first; the VRAM target itself is destroyed rather than pooled.
  m_vram_upload_buffer.reset();
  // Recycling needs a living device to own the pool; without one the textures are left to their
  // own destructors.
  if (g_gpu_device)
  {
    for (std::unique_ptr<GPUTexture>* tex : {&m_downsample_texture, &m_display_extract_depth_texture,
                                             &m_display_extract_texture, &m_vram_replacement_texture,
                                             &m_vram_readback_texture, &m_vram_read_texture,
                                             &m_vram_depth_copy_texture, &m_vram_depth_texture})
    {
      if (*tex)
        g_gpu_device->RecycleTexture(std::move(*tex));
    }
  }
  m_vram_readback_download_texture.reset();
  m_vram_texture.reset();
  ClearDisplayTexture();
}

// The argument is the first index of the pipeline table, 0 without depth buffer and 1 with it.
// Both halves have to be destroyed to empty the table, as the callers here do.
void GPU_HW::DestroyBatchPipelines(u32 use_depth_buffer)
{
  for (auto& transparency : m_batch_pipelines[use_depth_buffer])
    for (auto& render_mode : transparency)
      for (auto& texture_mode : render_mode)
        for (auto& dithering : texture_mode)
          for (auto& interlacing : dithering)
            for (auto& pipeline : interlacing)
              pipeline.reset();
}

// Covers the pipelines outside the batch table, together with the downsampling samplers.
// UpdateSettings calls it after VRAM has been read back, because ReadVRAM draws with
// m_vram_readback_pipeline.
void GPU_HW::DestroyPipelines()
{
  m_downsample_composite_sampler.reset();
  m_downsample_lod_sampler.reset();
  m_downsample_composite_pipeline.reset();
  m_downsample_blur_pipeline.reset();
  m_downsample_mid_pass_pipeline.reset();
  m_downsample_first_pass_pipeline.reset();
  m_depth_copy_pipeline.reset();
  m_display_extract_depth_pipeline.reset();
  for (auto& pipeline : m_display_extract_pipelines)
    pipeline.reset();
  m_vram_write_replacement_pipeline.reset();
  m_mask_to_depth_pipeline.reset();
  m_vram_readback_pipeline.reset();
  for (auto& pipeline : m_vram_copy_pipelines)
    pipeline.reset();
  for (auto& pipeline : m_vram_write_pipelines)
    pipeline.reset();
  for (auto& wrapped : m_vram_fill_pipelines)
    for (auto& pipeline : wrapped)
      pipeline.reset();
  m_wireframe_pipeline.reset();
}

// Returns a scale of at least 1 that fits the device's texture limit. It reads settings, window
// and display state afresh and changes no member, so callers can compare the result with
// m_resolution_scale to detect a change.
u32 GPU_HW::CalculateResolutionScale() const
{
  // VRAM's width sets the limit: with VRAM_WIDTH at 1024, a device that allows textures of 16384
  // gives at most 16x. The lower bound of 1 covers a device with a smaller limit than VRAM itself.
  const u32 max_scale = std::max<u32>(g_gpu_device->GetMaxTextureSize() / VRAM_WIDTH, 1);
  u32 scale;
  if (g_settings.gpu_resolution_scale != 0)
  {
    scale = std::min<u32>(g_settings.gpu_resolution_scale, max_scale);
  }
  else
  {
    const u32 display_height = GetCRTCState().display_height;
    // The display height can be 0, which would break the division below, so the usual 288 lines
    // for PAL or 240 otherwise stand in for it.
    const u32 console_height = (display_height != 0) ? display_height : (IsConsolePAL() ? 288 : 240);
    const u32 window_height = g_gpu_device->GetWindowHeight();
    float aspect = 1.0f;
    if (g_settings.gpu_widescreen_hack && window_height > 0)
    {
      // A widescreen window shows a stretched picture, so the height is multiplied by how much
      // wider than 4:3 the window is. The lower bound of 1 keeps a narrow window from reducing the
      // scale.
      aspect = std::max(static_cast<float>(g_gpu_device->GetWindowWidth()) / static_cast<float>(window_height) /
                          1.3333334f,
                        1.0f);
    }
    // Rounded up so that the picture is not rendered smaller than the window: 1080 window lines
    // over 240 console lines is 4.5, which becomes 5x. A window height of 0 gives 0, raised to 1
    // further down.
    const u32 preferred =
      static_cast<u32>(std::ceil(static_cast<float>(window_height) * aspect / static_cast<float>(console_height)));
    VERBOSE_LOG("Height = {}, preferred scale = {}", window_height, preferred);
    scale = std::max<u32>(std::min(preferred, max_scale), 1);
  }

  // Adaptive downsampling halves the image level by level, so it needs a power of two; a power of
  // two has one bit set, which makes scale & (scale - 1) zero.
  if (g_settings.gpu_downsample_mode == GPUDownsampleMode::Adaptive && scale > 1 && (scale & (scale - 1)) != 0)
  {
    u32 new_scale = 1;
    // Ends on the largest power of two below the scale: for 6 it goes 1, 2, 4 and stops because 8
    // is not below 6.
    while (new_scale * 2 < scale)
      new_scale *= 2;
    WARNING_LOG("Resolution scale {}x not supported for adaptive downsampling, using {}x", scale, new_scale);
    // Shown on screen for a scale the user chose. An automatic scale can change with the window,
    // so that case is just logged.
    if (g_settings.gpu_resolution_scale != 0)
    {
      ImGuiManager::ShowIconOSDMessage(
        "ResolutionNotPow2", ICON_PAINT_BRUSH,
        FormatHW("Resolution scale {0}x not supported for adaptive downsampling, using {1}x.", scale, new_scale),
        10.0f);
    }
    scale = new_scale;
  }
  return scale;
}

// Copies the wishes without judging most of them. CheckSettings must follow, since it lowers these
// members where the device falls short, and each call here undoes the lowering done before.
void GPU_HW::SetSettingsState(u32 resolution_scale, u32 multisamples)
{
  m_resolution_scale = static_cast<u8>(resolution_scale);
  m_multisamples = static_cast<u8>(multisamples);
  m_texture_filtering = g_settings.gpu_texture_filter;
  m_sprite_texture_filtering = g_settings.gpu_sprite_texture_filter;
  // Line detection and downsampling have nothing to work on at native resolution, so they are off
  // at 1x whatever the settings say.
  m_line_detect_mode = (resolution_scale >= 2) ? g_settings.gpu_line_detect_mode : GPULineDetectMode::Disabled;
  m_downsample_mode = (resolution_scale == 1) ? GPUDownsampleMode::Disabled : g_settings.gpu_downsample_mode;
  m_wireframe_mode = g_settings.gpu_wireframe_mode;
  m_true_color = g_settings.gpu_true_color;
  m_pgxp_depth_buffer = PGXPDepthWanted(g_settings);
  m_clamp_uvs = ClampUVsWanted(g_settings);
  m_compute_uv_range = m_clamp_uvs;
  m_allow_sprite_mode = SpriteModeWanted(g_settings, resolution_scale);
  const GPUDevice::Features& features = g_gpu_device->GetFeatures();
  m_supports_dual_source_blend = features.dual_source_blend;
  m_supports_framebuffer_fetch = features.framebuffer_fetch;
}

// Finds the largest divisor of the resolution scale that does not exceed the wanted downsample
// scale. For 8x with a wanted 3, the search starts at 3, finds a remainder of 2, and settles on 2.
// It ends at 1 at the latest, as long as the resolution scale is not 0.
u32 GPU_HW::GetBoxDownsampleScale(u32 resolution_scale) const
{
  u32 scale = std::min(GetEffectiveDownsampleScale(g_settings), resolution_scale);
  while ((resolution_scale % scale) != 0)
    scale--;
  return scale;
}

// Compares the members just set with the device's features, tells the user about each fallback and
// stores it in the member. Pipelines and buffers are created afterwards, so they are built from
// values that passed through here.
void GPU_HW::CheckSettings()
{
  const GPUDevice::Features& features = g_gpu_device->GetFeatures();

  if (m_multisamples == g_settings.gpu_multisamples)
  {
    ImGuiManager::HideKeyedOSDMessage("MSAAUnsupported");
  }
  else
  {
    ImGuiManager::ShowIconOSDMessage("MSAAUnsupported", ICON_WARNING,
                                     FormatHW("{}x MSAA is not supported, using {}x instead.",
                                              g_settings.gpu_multisamples, m_multisamples),
                                     20.0f);
  }

  if (g_settings.gpu_per_sample_shading && !features.per_sample_shading)
  {
    ImGuiManager::ShowIconOSDMessage("SSAAUnsupported", ICON_WARNING,
                                     TranslateHW("SSAA is not supported, using MSAA instead."), 15.0f);
  }

  // Blended filters need the source alpha apart from the output colour, which takes dual-source
  // blending or a shader that can read the target. With neither, both filters fall back to
  // nearest.
  if (!features.dual_source_blend && !features.framebuffer_fetch &&
      (IsBlendedTextureFiltering(m_texture_filtering) || IsBlendedTextureFiltering(m_sprite_texture_filtering)))
  {
    ImGuiManager::ShowIconOSDMessage(
      "TextureFilterUnsupported", ICON_WARNING,
      FormatHW("Texture filter '{}/{}' is not supported with the current renderer.",
               Settings::GetTextureFilterDisplayName(m_texture_filtering),
               Settings::GetTextureFilterName(m_sprite_texture_filtering)),
      15.0f);
    m_texture_filtering = GPUTextureFilter::Nearest;
    m_sprite_texture_filtering = GPUTextureFilter::Nearest;
    // Both filters are equal now, so the first reason in SpriteModeWanted is gone and just the
    // rounding one is left to test.
    m_allow_sprite_mode = (g_settings.gpu_force_round_texcoords && m_resolution_scale >= 2);
  }

  const std::string_view msaa_rov_text = TranslateHW("Multisample anti-aliasing is not supported when using ROV blending.");
  // Blending in the shader has to read the pixel already in VRAM. Framebuffer fetch, feedback
  // loops and rasterizer order views are the three ways to do so, and having one of them is enough
  // to avoid the first message.
  if (AccurateBlendingWanted(g_settings))
  {
    if (!m_supports_framebuffer_fetch && !features.feedback_loops && !features.raster_order_views)
    {
      ImGuiManager::ShowIconOSDMessage(
        "AccurateBlendingUnsupported", ICON_WARNING,
        TranslateHW("Accurate blending is not supported by your current GPU.\nIt requires framebuffer fetch, "
                    "feedback loops, or rasterizer order views."),
        10.0f);
    }
    else if (!features.framebuffer_fetch && m_multisamples > 1 && features.raster_order_views)
    {
      ImGuiManager::ShowIconOSDMessage("AccurateBlendingUnsupported", ICON_WARNING, msaa_rov_text, 10.0f);
      // The sample count is lowered instead of giving up accurate blending. This has to happen
      // before CreateBuffers, which takes the sample count of its textures from this member.
      m_multisamples = 1;
    }
  }
  else if (!features.framebuffer_fetch && m_multisamples > 1 && m_pgxp_depth_buffer && features.raster_order_views &&
           !features.feedback_loops)
  {
    ImGuiManager::ShowIconOSDMessage("AccurateBlendingUnsupported", ICON_WARNING, msaa_rov_text, 10.0f);
    m_multisamples = 1;
  }

  if (!features.framebuffer_fetch && !features.feedback_loops && m_pgxp_depth_buffer && !features.raster_order_views)
  {
    ImGuiManager::ShowIconOSDMessage(
      "AccurateBlendingUnsupported", ICON_WARNING,
      TranslateHW("PGXP depth buffer is not supported by your current GPU or renderer.\nIt requires framebuffer "
                  "fetch, feedback loops, or rasterizer order views."),
      10.0f);
    m_pgxp_depth_buffer = false;
  }

  // Logged without a fallback: the picture is still drawn, with perspective applied to its
  // colours.
  if (!features.noperspective_interpolation && DisableColorPerspectiveWanted(g_settings))
    WARNING_LOG("Disable color perspective not supported, but should be used.");

  if (!features.geometry_shaders && m_wireframe_mode != GPUWireframeMode::Disabled)
  {
    ImGuiManager::ShowIconOSDMessage(
      "GeometryShadersUnsupported", ICON_WARNING,
      TranslateHW("Geometry shaders are not supported by your GPU, and are required for wireframe rendering."),
      20.0f);
    m_wireframe_mode = GPUWireframeMode::Disabled;
  }

  if (m_downsample_mode == GPUDownsampleMode::Box)
  {
    // Worked out from the current settings and not taken from the setting directly, because the
    // setting is 0 for an automatic scale and would be no use as a dividend.
    const u32 resolution_scale = CalculateResolutionScale();
    const u32 box_scale = GetBoxDownsampleScale(resolution_scale);
    if (box_scale != g_settings.gpu_downsample_scale)
    {
      ImGuiManager::ShowIconOSDMessage(
        "BoxDownsampleUnsupported", ICON_PAINT_BRUSH,
        FormatHW("Resolution scale {0}x is not divisible by downsample scale {1}x, using {2}x instead.",
                 resolution_scale, g_settings.gpu_downsample_scale, box_scale),
        10.0f);
    }
    else
    {
      // Also when the box scale is the resolution scale itself: the picture then passes unchanged.
      ImGuiManager::HideKeyedOSDMessage("BoxDownsampleUnsupported");
    }
    if (box_scale == g_settings.gpu_resolution_scale)
      m_downsample_mode = GPUDownsampleMode::Disabled;
  }
}

// Reports the state in force, so it has to run after CheckSettings and UpdateSoftwareRenderer;
// earlier it would show values that are about to be lowered.
void GPU_HW::PrintSettingsToLog() const
{
  const GPUDevice::Features& features = g_gpu_device->GetFeatures();
  INFO_LOG("Resolution Scale: {} ({}x{}), maximum {}", m_resolution_scale, VRAM_WIDTH * m_resolution_scale,
           g_gpu_layout.vram_height * m_resolution_scale, g_gpu_device->GetMaxTextureSize() / VRAM_WIDTH);
  INFO_LOG("Multisampling: {}x{}", m_multisamples,
           (g_settings.gpu_per_sample_shading && features.per_sample_shading) ? " (per sample shading)" : "");
  INFO_LOG("Dithering: {}{}", m_true_color ? "Disabled" : "Enabled",
           (m_true_color && g_settings.gpu_debanding) ?
             " (Debanding)" :
             ((!m_true_color && g_settings.gpu_scaled_dithering) ? " (Scaled)" : ""));
  INFO_LOG("Force round texture coordinates: {}",
           (g_settings.gpu_force_round_texcoords && m_resolution_scale > 1) ? "Enabled" : "Disabled");
  INFO_LOG("Texture Filtering: {}/{}", Settings::GetTextureFilterDisplayName(m_texture_filtering),
           Settings::GetTextureFilterDisplayName(m_sprite_texture_filtering));
  INFO_LOG("Dual-source blending: {}", m_supports_dual_source_blend ? "Supported" : "Not supported");
  INFO_LOG("Clamping UVs: {}", m_clamp_uvs ? "YES" : "NO");
  INFO_LOG("Depth buffer: {}", m_pgxp_depth_buffer ? "YES" : "NO");
  INFO_LOG("Downsampling: {}", Settings::GetDownsampleModeDisplayName(m_downsample_mode));
  INFO_LOG("Wireframe rendering: {}", Settings::GetGPUWireframeModeDisplayName(m_wireframe_mode));
  INFO_LOG("Line detection: {}", Settings::GetLineDetectModeDisplayName(m_line_detect_mode));
  INFO_LOG("Using software renderer for readbacks: {}", m_sw_renderer ? "YES" : "NO");
  INFO_LOG("Separate sprite shaders: {}", m_allow_sprite_mode ? "YES" : "NO");
}

// The meaning of the result depends on the mode: a scale for box, a number of mip levels for
// adaptive, and 0 when downsampling is off. For box at 8x with a divisor of 2 it is 8 / 2 = 4, the
// scale that remains afterwards.
u32 GPU_HW::CalculateDownsampleScaleOrLevels() const
{
  if (m_downsample_mode == GPUDownsampleMode::Box)
    return m_resolution_scale / GetBoxDownsampleScale(m_resolution_scale);
  if (m_downsample_mode != GPUDownsampleMode::Adaptive)
    return 0;
  u32 levels = 0;
  // Counts the widths from the scaled VRAM width down to the first below 2048. With VRAM_WIDTH at
  // 1024, 4x gives 4096, 2048 and 1024, so 3 levels.
  for (u32 v = m_resolution_scale * VRAM_WIDTH;; v /= 2)
  {
    levels++;
    if (v < 2048)
      break;
  }
  return levels;
}

// Has to run after a change of mode or scale, and after CheckSettings has had its say on the mode.
// The old texture goes back to the pool because its size or level count may no longer fit.
void GPU_HW::ResetDownsampling()
{
  m_downsample_scale_or_levels = CalculateDownsampleScaleOrLevels();
  if (m_downsample_texture)
    g_gpu_device->RecycleTexture(std::move(m_downsample_texture));
}

// The order matters: settings are settled before pipelines and buffers are made from them, and the
// drawing state is bound last, since RestoreDeviceContext does nothing without a VRAM texture. On
// failure the object is left half built for its destructor to clear.
bool GPU_HW::Initialize(Error* error)
{
  if (!GPU::Initialize(error))
    return false;

  SetSettingsState(CalculateResolutionScale(),
                   std::min<u32>(g_gpu_device->GetMaxMultisamples(), std::max<u8>(g_settings.gpu_multisamples, 1)));
  CheckSettings();
  // No VRAM is copied because there are no textures yet to read from.
  UpdateSoftwareRenderer(false);
  PrintSettingsToLog();

  Error compile_error;
  if (!CompilePipelines(&compile_error))
  {
    ERROR_LOG("Failed to compile pipelines: {}", compile_error.GetDescription());
    Error::SetStringView(error, compile_error.GetDescription());
    return false;
  }

  if (!CreateBuffers())
  {
    ERROR_LOG("Failed to create framebuffer");
    Error::SetStringView(error, "Failed to create framebuffer");
    return false;
  }

  ResetDownsampling();
  RestoreDeviceContext();
  return true;
}

// Works in phases: compare the wishes with the state in force, save VRAM, drop what is outdated,
// adopt the new state, then rebuild and upload. False means that device objects are missing and
// the renderer cannot go on drawing.
bool GPU_HW::UpdateSettings(const Settings& old_settings)
{
  GPU::UpdateSettings(old_settings);

  const GPUDevice::Features& features = g_gpu_device->GetFeatures();
  const u32 resolution_scale = CalculateResolutionScale();
  const u32 multisamples =
    std::min<u32>(g_gpu_device->GetMaxMultisamples(), std::max<u8>(g_settings.gpu_multisamples, 1));
  const Settings& s = g_settings;
  const Settings& o = old_settings;

  bool recompile = false;
  bool recreate = false;
  // A new scale changes both the size of the textures and the shaders. The members still hold the
  // old state here, which is why the unscaled display size is fetched and multiplied by the new
  // scale for the message.
  if (resolution_scale != m_resolution_scale)
  {
    const auto [width, height] = GetEffectiveDisplayResolution(false);
    ImGuiManager::ShowIconOSDMessage(
      "ResolutionScaleChanged", ICON_PAINT_BRUSH,
      FormatHW("Resolution scale set to {0}x (display {1}x{2}, VRAM {3}x{4})", resolution_scale,
               width * resolution_scale, height * resolution_scale, VRAM_WIDTH * resolution_scale,
               g_gpu_layout.vram_height * resolution_scale),
      5.0f);
    recompile = recreate = true;
  }
  else if (multisamples != m_multisamples)
  {
    recompile = recreate = true;
  }
  else
  {
    const bool accurate_changed = (AccurateBlendingWanted(s) != AccurateBlendingWanted(o));
    const bool pgxp_depth_changed = (PGXPDepthWanted(s) != m_pgxp_depth_buffer);
    // Blending mode and PGXP depth decide the type and format of the VRAM textures, so shaders
    // alone are not enough for these two.
    recreate = (accurate_changed || pgxp_depth_changed);
    // Lists what is compiled into the shaders. Options without effect at native scale are compared
    // just above it, which avoids a needless rebuild at 1x.
    recompile =
      accurate_changed || s.gpu_true_color != m_true_color || s.gpu_debanding != o.gpu_debanding ||
      s.gpu_per_sample_shading != o.gpu_per_sample_shading ||
      (resolution_scale > 1 &&
       (s.gpu_scaled_dithering != o.gpu_scaled_dithering ||
        (s.gpu_texture_filter == GPUTextureFilter::Nearest && s.gpu_force_round_texcoords != o.gpu_force_round_texcoords))) ||
      s.gpu_texture_filter != m_texture_filtering || s.gpu_sprite_texture_filter != m_sprite_texture_filtering ||
      ClampUVsWanted(s) != m_clamp_uvs ||
      (resolution_scale >= 2 &&
       (s.gpu_downsample_mode != o.gpu_downsample_mode ||
        (m_downsample_mode == GPUDownsampleMode::Box && s.gpu_downsample_scale != o.gpu_downsample_scale))) ||
      (features.geometry_shaders && s.gpu_wireframe_mode != o.gpu_wireframe_mode) || pgxp_depth_changed ||
      (features.noperspective_interpolation && DisableColorPerspectiveWanted(s) != DisableColorPerspectiveWanted(o)) ||
      SpriteModeWanted(s, resolution_scale) != m_allow_sprite_mode;
  }

  if (multisamples != m_multisamples || s.gpu_per_sample_shading != o.gpu_per_sample_shading)
  {
    ImGuiManager::ShowIconOSDMessage(
      "MultisamplingChanged", ICON_PAINT_BRUSH,
      (s.gpu_per_sample_shading && features.per_sample_shading) ?
        FormatHW("Multisample anti-aliasing set to {}x (SSAA).", multisamples) :
        FormatHW("Multisample anti-aliasing set to {}x.", multisamples),
      5.0f);
  }

  // Whatever happens to the device objects, VRAM is current in g_vram from here on.
  if (recreate || recompile)
  {
    // The readback needs the old textures and pipelines, so it comes before any are destroyed.
    // Batches still waiting are flushed first, or their pixels would be missing from g_vram.
    RestoreDeviceContext();
    FlushRender();
    ReadVRAM(0, 0, VRAM_WIDTH, g_gpu_layout.vram_height);
  }
  if (recreate)
    DestroyBuffers();

  const bool old_pgxp_depth_buffer = m_pgxp_depth_buffer;
  SetSettingsState(resolution_scale, multisamples);
  // The batch in progress may carry a mode that the new state no longer allows, and it would then
  // ask for a sprite pipeline.
  if (!m_allow_sprite_mode)
    m_batch.sprite_mode = false;
  if (m_pgxp_depth_buffer != old_pgxp_depth_buffer)
  {
    m_batch.use_depth_buffer = false;
    m_depth_was_copied = false;
  }

  CheckSettings();
  // If a software renderer has to be created after the buffers were dropped, the ReadVRAM inside
  // finds no texture and returns, so g_vram keeps the pixels saved above.
  UpdateSoftwareRenderer(true);
  PrintSettingsToLog();

  if (recompile)
  {
    // The batch pipelines drawn with so far are built again at once, the others at their first draw.
    const BatchPipelineSet drawn = m_batch_pipelines_drawn;
    DestroyBatchPipelines(1);
    DestroyBatchPipelines(0);
    DestroyPipelines();
    m_batch_build_failure_reported = false;
    Error error;
    if (!CompilePipelines(&error, &drawn))
    {
      ERROR_LOG("Failed to recompile pipelines: {}", error.GetDescription());
      // From here on the GPU has no usable VRAM. The flag makes DoState skip its readback, so a
      // save state is written from the copy already held in g_vram.
      m_device_objects_lost = true;
      return false;
    }
  }

  if (recreate)
  {
    // DestroyBuffers has just put the old textures in the pool. Emptying it and flushing before
    // the new allocation keeps two sets of large textures from taking up GPU memory together.
    g_gpu_device->PurgeTexturePool();
    g_gpu_device->FlushCommands();
    if (!CreateBuffers())
    {
      ERROR_LOG("Failed to recreate buffers.");
      m_device_objects_lost = true;
      return false;
    }
    ResetDownsampling();
    RestoreDeviceContext();
    // The new texture has undefined contents until the saved VRAM is uploaded. The depth buffer is
    // derived from that texture, so it comes next, and the display, cleared by DestroyBuffers, is
    // rebuilt last.
    UpdateVRAMOnGPU(0, 0, VRAM_WIDTH, g_gpu_layout.vram_height, g_vram, VRAM_WIDTH * sizeof(u16), false, false,
                    Rect{0, 0, static_cast<s32>(VRAM_WIDTH), static_cast<s32>(g_gpu_layout.vram_height)});
    if (m_write_mask_as_depth)
      UpdateDepthBufferFromMaskBit();
    UpdateDisplay();
  }
  else if (m_pgxp_depth_buffer != old_pgxp_depth_buffer && m_vram_depth_texture)
  {
    if (m_pgxp_depth_buffer)
    {
      ClearDepthTexture();
      m_last_depth_z = 1.0f;
    }
    else if (m_write_mask_as_depth)
    {
      UpdateDepthBufferFromMaskBit();
    }
  }

  // A downsampling change may leave the buffers as they are, so it is handled apart from
  // recreation. Running the reset twice does no harm, as it just recalculates the value.
  if (s.gpu_downsample_mode != o.gpu_downsample_mode ||
      (s.gpu_downsample_mode == GPUDownsampleMode::Box && s.gpu_downsample_scale != o.gpu_downsample_scale))
  {
    ResetDownsampling();
  }
  return true;
}

// Lets an automatic scale follow the window or display height. The current settings are passed as
// the old ones too, so just the differences from the state in force, such as the scale, cause
// work.
void GPU_HW::UpdateResolutionScale()
{
  if (CalculateResolutionScale() != m_resolution_scale)
    UpdateSettings(g_settings);
}

// Measures the part of the display that is read from VRAM, whereas the full resolution below uses
// the whole display size, which can include borders.
std::tuple<u32, u32> GPU_HW::GetEffectiveDisplayResolution(bool scaled) const
{
  const u32 scale = scaled ? m_resolution_scale : 1u;
  return {GetCRTCState().display_vram_width * scale, GetCRTCState().display_vram_height * scale};
}

std::tuple<u32, u32> GPU_HW::GetFullDisplayResolution(bool scaled) const
{
  const u32 scale = scaled ? m_resolution_scale : 1u;
  return {GetCRTCState().display_width * scale, GetCRTCState().display_height * scale};
}

// Null unless the software renderer is running, so callers have to test the result.
Threading::Thread* GPU_HW::GetBackendThread() const
{
  return m_sw_renderer ? m_sw_renderer->GetThread() : nullptr;
}

void GPU_HW::OnDisplayStartChanged()
{
  // A new frame is about to be shown, so the next ClearDepthBuffer may copy the depth again.
  m_depth_was_copied = false;
}

// Sizes and formats come from members, so the settings must be settled first. After a failure the
// textures made so far stay in place, and the DestroyBuffers at the top of the next call removes
// them.
bool GPU_HW::CreateBuffers()
{
  DestroyBuffers();

  const u32 width = VRAM_WIDTH * m_resolution_scale;
  const u32 height = g_gpu_layout.vram_height * m_resolution_scale;
  const u8 samples = m_multisamples;
  const GPUTexture::Type target_type =
    m_use_rov_for_shader_blend ? GPUTexture::Type::RWTexture : GPUTexture::Type::RenderTarget;
  const bool metal_msaa = (g_gpu_device->GetRenderAPI() == RenderAPI::Metal && IsUsingMultisampling());

  if (!(m_vram_texture = g_gpu_device->FetchTexture(width, height, 1, 1, samples, target_type, GPUTexture::Format::RGBA8)))
    return false;
  if (m_pgxp_depth_buffer || m_write_mask_as_depth)
  {
    // With rasterizer order views the shader writes PGXP depth itself, which takes a colour format
    // in a writable texture. Otherwise a true depth format is used: 32 bits for PGXP depth, 16 for
    // the mask bit.
    const bool rov_depth = (m_pgxp_depth_buffer && m_use_rov_for_shader_blend);
    const GPUTexture::Format format = m_pgxp_depth_buffer ?
                                        (rov_depth ? GPUTexture::Format::R32F : GPUTexture::Format::D32F) :
                                        GPUTexture::Format::D16;
    if (!(m_vram_depth_texture = g_gpu_device->FetchTexture(
            width, height, 1, 1, samples, rov_depth ? GPUTexture::Type::RWTexture : GPUTexture::Type::DepthStencil,
            format)))
      return false;
  }
  if (m_pgxp_depth_buffer &&
      !(m_vram_depth_copy_texture = g_gpu_device->FetchTexture(width, height, 1, 1, samples,
                                                               GPUTexture::Type::RenderTarget, GPUTexture::Format::R32F)))
    return false;
  if (!(m_vram_read_texture =
          g_gpu_device->FetchTexture(width, height, 1, 1, 1, metal_msaa ? GPUTexture::Type::RWTexture :
                                                                          GPUTexture::Type::Texture,
                                     GPUTexture::Format::RGBA8)))
    return false;
  // Half as wide as VRAM because one RGBA8 texel of 4 bytes carries two 16-bit pixels: 1024 pixels
  // fit in 512 texels.
  if (!(m_vram_readback_texture = g_gpu_device->FetchTexture(VRAM_WIDTH / 2, g_gpu_layout.vram_height, 1, 1, 1,
                                                             GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8)))
    return false;

  if (g_gpu_device->GetFeatures().memory_import)
  {
    // Importing lets the GPU write straight into g_vram and saves a copy. If it fails, the log
    // notes it and the ordinary download texture below is used instead.
    DEV_LOG("Trying to import guest VRAM buffer for downloads...");
    m_vram_readback_download_texture = g_gpu_device->CreateDownloadTexture(
      m_vram_readback_texture->GetWidth(), m_vram_readback_texture->GetHeight(), GPUTexture::Format::RGBA8, g_vram,
      g_gpu_layout.VRAMBytes(), VRAM_WIDTH * sizeof(u16));
    if (!m_vram_readback_download_texture)
      ERROR_LOG("Failed to create imported readback buffer");
  }
  if (!m_vram_readback_download_texture)
  {
    m_vram_readback_download_texture = g_gpu_device->CreateDownloadTexture(
      m_vram_readback_texture->GetWidth(), m_vram_readback_texture->GetHeight(), GPUTexture::Format::RGBA8);
    if (!m_vram_readback_download_texture)
    {
      ERROR_LOG("Failed to create readback download texture");
      return false;
    }
  }

  if (g_gpu_device->GetFeatures().texture_buffers &&
      !(m_vram_upload_buffer =
          g_gpu_device->CreateTextureBuffer(GPUTextureBuffer::Format::R16UI, VRAM_UPLOAD_BUFFER_ELEMENTS)))
    return false;

  INFO_LOG("Created HW framebuffer of {}x{}", width, height);
  SetVRAMRenderTargets();
  // The read texture is as empty as the rest, so all of VRAM counts as drawn over and has to be
  // copied to it before it is sampled.
  m_vram_dirty_draw_rect = VRAMRect();
  texture_page_changed = true;
  return true;
}

// Drops the mapped batch along with the textures, so callers that still need queued draws have to
// flush them first. Null textures are passed over, which makes a second call harmless.
void GPU_HW::DestroyBuffers()
{
  ClearDisplayTexture();
  DiscardBatchStreams();
  m_vram_upload_buffer.reset();
  m_vram_readback_download_texture.reset();
  for (std::unique_ptr<GPUTexture>* tex :
       {&m_downsample_texture, &m_display_extract_depth_texture, &m_display_extract_texture, &m_vram_read_texture,
        &m_vram_depth_copy_texture, &m_vram_depth_texture, &m_vram_texture, &m_vram_readback_texture})
  {
    if (*tex)
      g_gpu_device->RecycleTexture(std::move(*tex));
  }
}

GPU_HW::Rect GPU_HW::VRAMRect()
{
  return {0, 0, static_cast<s32>(VRAM_WIDTH), static_cast<s32>(g_gpu_layout.vram_height)};
}

// Order views bind colour and depth as images when m_rov_active is set, so depth is a second
// target there. In the other mode depth goes in the usual slot, and the feedback flag lets shaders
// read the colour target they are drawing to.
void GPU_HW::SetVRAMRenderTargets()
{
  if (m_use_rov_for_shader_blend)
  {
    GPUTexture* targets[2] = {m_vram_texture.get(), m_vram_depth_texture.get()};
    g_gpu_device->SetRenderTargets(targets, m_vram_depth_texture ? 2 : 1, nullptr,
                                   m_rov_active ? GPUPipeline::BindRenderTargetsAsImages :
                                                  GPUPipeline::NoRenderPassFlags);
  }
  else
  {
    GPUTexture* target = m_vram_texture.get();
    g_gpu_device->SetRenderTargets(&target, target ? 1 : 0, m_vram_depth_texture.get(),
                                   m_allow_shader_blend ? GPUPipeline::ColorFeedbackLoop :
                                                          GPUPipeline::NoRenderPassFlags);
  }
}

void GPU_HW::SetScissorToDrawingArea()
{
  const GPUClampedDrawingArea& area = GetClampedDrawingArea();
  const s32 scale = m_resolution_scale;
  g_gpu_device->SetScissor(area.left * scale, area.top * scale, area.right * scale, area.bottom * scale);
}

// Call this after a pass that changed targets, viewport or textures. It does not bind a pipeline,
// and it does nothing while the VRAM texture is missing.
void GPU_HW::RestoreDeviceContext()
{
  if (!m_vram_texture)
    return;
  g_gpu_device->SetTextureSampler(0, m_vram_read_texture.get(), g_gpu_device->GetNearestSampler());
  SetVRAMRenderTargets();
  g_gpu_device->SetViewport(0, 0, m_vram_texture->GetWidth(), m_vram_texture->GetHeight());
  SetScissorToDrawingArea();
  // Another pass may have pushed its own uniforms over those of the batch, so they have to be
  // uploaded again.
  m_batch_ubo_dirty = true;
}

// Brings at least the given rectangle of g_vram up to date. It does not flush the pending batch
// itself, so callers do that beforehand. The area read can be larger than asked for, because of
// wrapping and pixel pairs.
void GPU_HW::ReadVRAM(u32 x, u32 y, u32 width, u32 height)
{
  if (m_sw_renderer)
  {
    // The software renderer draws into g_vram itself, so waiting for it to finish its queue is
    // enough.
    m_sw_renderer->Sync(false);
    return;
  }
  if (!m_vram_texture)
    return;

  const u32 vram_height = g_gpu_layout.vram_height;
  u32 left = 0, top = 0, right = VRAM_WIDTH, bottom = vram_height;
  if (!(x == 0 && y == 0 && width == VRAM_WIDTH && height == vram_height))
  {
    left = x % VRAM_WIDTH;
    top = y % vram_height;
    right = left + width;
    bottom = top + height;
    // VRAM wraps around at its edges. Instead of two reads, a rectangle that crosses an edge is
    // widened to the full span: x = 1020 with width 8 ends at 1028, beyond 1024, so columns 0 to
    // 1024 are read.
    if (right > VRAM_WIDTH)
    {
      left = 0;
      right = VRAM_WIDTH;
    }
    if (bottom > vram_height)
    {
      top = 0;
      bottom = vram_height;
    }
  }
  // Two pixels share a texel, so both edges move outward to even columns: 5 to 7 becomes 4 to 8,
  // which is 2 texels.
  left &= ~1u;
  right = (right + 1) & ~1u;
  const u32 read_width = right - left;
  const u32 read_height = bottom - top;
  if (read_width == 0 || read_height == 0)
    return;

  GPUTexture* target = m_vram_readback_texture.get();
  g_gpu_device->SetRenderTargets(&target, 1, nullptr);
  g_gpu_device->SetPipeline(m_vram_readback_pipeline.get());
  g_gpu_device->SetTextureSampler(0, m_vram_texture.get(), g_gpu_device->GetNearestSampler());
  g_gpu_device->SetViewport(0, 0, read_width / 2, read_height);
  g_gpu_device->SetScissor(0, 0, read_width / 2, read_height);
  const GPUHWPushConstants::VRAMReadback uniforms = {{left, top}, {read_width, read_height}};
  g_gpu_device->PushUniformBuffer(&uniforms, sizeof(uniforms));
  g_gpu_device->Draw(3, 0);

  GPUDownloadTexture* download = m_vram_readback_download_texture.get();
  if (download->IsImported())
  {
    // The target is g_vram itself, so the data goes to its final position, with the column halved
    // into texels. The flush makes sure the GPU has finished before the caller reads the memory.
    download->CopyFromTexture(left / 2, top, target, 0, 0, read_width / 2, read_height, 0, 0, false);
    download->Flush();
  }
  else
  {
    // Here the data lands in the corner of a separate buffer, and the position within VRAM is
    // applied when copying to g_vram below.
    download->CopyFromTexture(0, 0, target, 0, 0, read_width / 2, read_height, 0, 0, true);
    if (download->NeedsFlush())
      download->Flush();
    if (download->Map(0, 0, read_width / 2, read_height))
    {
      const u8* src = download->GetMapPointer();
      const u32 src_pitch = download->GetMapPitch();
      u8* dst = reinterpret_cast<u8*>(&g_vram[top * VRAM_WIDTH + left]);
      constexpr u32 dst_pitch = VRAM_WIDTH * sizeof(u16);
      // Whole rows with equal pitch lie end to end in both buffers, so one copy will do. Otherwise
      // the pixels beside the rectangle must be left alone, which takes a copy per row.
      if (src_pitch == dst_pitch && read_width == VRAM_WIDTH)
      {
        std::memcpy(dst, src, static_cast<size_t>(dst_pitch) * read_height);
      }
      else
      {
        for (u32 row = 0; row < read_height; row++)
          std::memcpy(dst + row * dst_pitch, src + row * src_pitch, read_width * sizeof(u16));
      }
      download->Unmap();
    }
  }
  RestoreDeviceContext();
}

// PGXP depth used with order views is held in a colour format, so it is cleared with a colour; a
// real depth buffer is cleared to the far value, 1.
void GPU_HW::ClearDepthTexture()
{
  if (m_use_rov_for_shader_blend)
    g_gpu_device->ClearRenderTarget(m_vram_depth_texture.get(), 0x000000FFu);
  else
    g_gpu_device->ClearDepth(m_vram_depth_texture.get(), 1.0f);
}

// Meant for the PGXP depth buffer during drawing. It binds other targets for the copy, so a batch
// has to be flushed before this is called.
void GPU_HW::ClearDepthBuffer()
{
  // The depth as it was before its first clear after a buffer swap, for the internal chain.
  if (!m_depth_was_copied)
  {
    if (PostProcessing::InternalChain.NeedsDepthBuffer() &&
        m_vram_depth_copy_texture)
    {
      g_gpu_device->InvalidateRenderTarget(m_vram_depth_copy_texture.get());
      GPUTexture* target = m_vram_depth_copy_texture.get();
      g_gpu_device->SetRenderTargets(&target, 1, nullptr);
      g_gpu_device->SetViewportAndScissor(0, 0, target->GetWidth(), target->GetHeight());
      g_gpu_device->SetTextureSampler(0, m_vram_depth_texture.get(), g_gpu_device->GetNearestSampler());
      g_gpu_device->SetPipeline(m_depth_copy_pipeline.get());
      const float uniforms[4] = {0.0f, 0.0f, 1.0f, 1.0f};
      g_gpu_device->PushUniformBuffer(uniforms, sizeof(uniforms));
      g_gpu_device->Draw(3, 0);
      RestoreDeviceContext();
    }
    // Set even if no copy was needed, so that later clears before the next display change leave
    // the first copy alone.
    m_depth_was_copied = true;
  }
  ClearDepthTexture();
  // The buffer now holds the far value, and the last depth seen has to start from there too.
  m_last_depth_z = 1.0f;
}

// Derives depth from the VRAM texture as it is now, so it must follow any upload or copy into that
// texture. Calling it first would leave depth describing the old pixels.
void GPU_HW::UpdateDepthBufferFromMaskBit()
{
  g_gpu_device->SetViewport(0, 0, m_vram_texture->GetWidth(), m_vram_texture->GetHeight());
  g_gpu_device->InvalidateRenderTarget(m_vram_depth_texture.get());
  // The VRAM texture is sampled in this pass, so it must not be bound as a target as well; depth
  // is the one target until SetVRAMRenderTargets puts the normal set back.
  g_gpu_device->SetRenderTargets(nullptr, 0, m_vram_depth_texture.get());
  g_gpu_device->SetPipeline(m_mask_to_depth_pipeline.get());
  g_gpu_device->SetTextureSampler(0, m_vram_texture.get(), g_gpu_device->GetNearestSampler());
  g_gpu_device->Draw(3, 0);
  g_gpu_device->SetTextureSampler(0, m_vram_read_texture.get(), g_gpu_device->GetNearestSampler());
  SetVRAMRenderTargets();
  SetScissorToDrawingArea();
}

// Rebuilds the palette cache from g_vram, which must have been read back beforehand. A negative
// register means that no palette has been loaded, and the cache is left alone.
void GPU_HW::RefillCLUTFromVRAM()
{
  const s32 reg = GetCLUTRegister();
  if (reg < 0)
    return;
  const u32 x = (static_cast<u32>(reg) & 0x3F) * 16;
  const u32 y = (static_cast<u32>(reg) >> 6) & g_gpu_layout.LineMask();
  const u32 count = IsCLUT8Bit() ? 256 : 16;
  for (u32 i = 0; i < count; i++)
    g_gpu_clut[i] = g_vram[y * VRAM_WIDTH + ((x + i) % VRAM_WIDTH)];
}

// Saves or loads in two ways. Without a host texture VRAM travels through g_vram; with one it
// stays on the GPU as a texture copy, which avoids the slow readback.
bool GPU_HW::DoState(StateWrapper& sw, GPUTexture** host_texture, bool update_display, Error* error)
{
  if (m_sw_renderer)
  {
    m_sw_renderer->Sync(true);
  }
  else if (sw.IsWriting() && !host_texture && !m_device_objects_lost)
  {
    // g_vram has to be current before the base class runs. The palette cache is filled last
    // because it is taken from the pixels just read.
    FlushRender();
    ReadVRAM(0, 0, VRAM_WIDTH, g_gpu_layout.vram_height);
    RefillCLUTFromVRAM();
  }

  if (!GPU::DoState(sw, host_texture, update_display, error))
    return false;

  if (host_texture && m_vram_texture)
  {
    GPUTexture* tex = *host_texture;
    const bool matches = tex && tex->GetWidth() == m_vram_texture->GetWidth() &&
                         tex->GetHeight() == m_vram_texture->GetHeight() &&
                         tex->GetSamples() == m_vram_texture->GetSamples();
    if (sw.IsWriting())
    {
      if (!matches)
      {
        // The caller owns the texture through a raw pointer, so a texture of the wrong size is
        // deleted here and the new one is released to it. If the allocation fails the caller's
        // pointer is null, not dangling.
        delete tex;
        *host_texture = tex = g_gpu_device->FetchTexture(m_vram_texture->GetWidth(), m_vram_texture->GetHeight(), 1, 1,
                                                         m_vram_texture->GetSamples(),
                                                         IsUsingMultisampling() ? GPUTexture::Type::RenderTarget :
                                                                                  GPUTexture::Type::Texture,
                                                         GPUTexture::Format::RGBA8)
                                  .release();
        if (!tex)
          return false;
      }
      g_gpu_device->CopyTextureRegion(tex, 0, 0, 0, 0, m_vram_texture.get(), 0, 0, 0, 0, tex->GetWidth(),
                                      tex->GetHeight());
    }
    else
    {
      // A texture copy cannot convert size or sample count, so a state taken at another scale is
      // refused. A null texture ends up here as well.
      if (!matches)
      {
        Error::SetStringView(error, "The saved VRAM texture does not match the renderer's.");
        return false;
      }
      g_gpu_device->CopyTextureRegion(m_vram_texture.get(), 0, 0, 0, 0, tex, 0, 0, 0, 0, tex->GetWidth(),
                                      tex->GetHeight());
    }
  }
  else if (sw.IsReading() && m_vram_texture)
  {
    // The base class has loaded g_vram, and the GPU's texture has to be replaced with it.
    UpdateVRAMOnGPU(0, 0, VRAM_WIDTH, g_gpu_layout.vram_height, g_vram, VRAM_WIDTH * sizeof(u16), false, false,
                    VRAMRect());
  }

  if (sw.IsReading())
  {
    // Whatever was tracked belonged to the old contents. All of VRAM is marked as drawn so that
    // the read texture is refreshed before it is next sampled.
    m_vram_dirty_write_rect = Rect::Empty();
    m_vram_dirty_draw_rect = VRAMRect();
    texture_page_changed = true;
    DEV_LOG("Resetting batch vertex depth");
    if (m_write_mask_as_depth && m_vram_depth_texture)
      UpdateDepthBufferFromMaskBit();
    m_current_depth = 1;
  }
  return true;
}

// The unfinished batch is thrown away, not drawn, because its result would belong to the state
// before the reset. Without clear_vram the textures keep their contents.
void GPU_HW::Reset(bool clear_vram)
{
  DiscardBatchStreams();
  GPU::Reset(clear_vram);
  if (m_sw_renderer)
    m_sw_renderer->Reset();

  m_batch = {BatchTextureMode::Disabled, GPUTransparencyMode::Disabled, false, false, false, false, false, false};
  m_batch_ubo_data = {};
  m_batch_ubo_data.u_interlaced_line_band = 1;
  m_batch_ubo_dirty = true;
  m_current_depth = 1;

  if (clear_vram && m_vram_texture)
  {
    g_gpu_device->ClearRenderTarget(m_vram_texture.get(), 0);
    if (m_vram_depth_texture)
    {
      if (m_use_rov_for_shader_blend)
        g_gpu_device->ClearRenderTarget(m_vram_depth_texture.get(), 0x000000FFu);
      else
        g_gpu_device->ClearDepth(m_vram_depth_texture.get(), m_pgxp_depth_buffer ? 1.0f : 0.0f);
    }
    m_vram_dirty_draw_rect = Rect::Empty();
    m_vram_dirty_write_rect = Rect::Empty();
    m_last_depth_z = 1.0f;
  }
}

void GPU_HW::UpdateSoftwareRenderer(bool copy_vram)
{
  const bool wanted = g_settings.gpu_use_software_renderer_for_readbacks;
  // Does nothing if the renderer already matches the setting, so it can be called on every
  // settings change.
  if (wanted == static_cast<bool>(m_sw_renderer))
    return;

  if (!wanted)
  {
    m_sw_renderer->StopGPUThread();
    m_sw_renderer.reset();
    return;
  }

  if (copy_vram)
  {
    FlushRender();
    // Must happen before the new object is assigned: with m_sw_renderer set, ReadVRAM would just
    // wait for it and not fetch the GPU's pixels, and the new renderer would start from outdated
    // VRAM.
    ReadVRAM(0, 0, VRAM_WIDTH, g_gpu_layout.vram_height);
  }
  m_sw_renderer = std::make_unique<GPU_SW_Backend>();
  m_sw_renderer->Initialize(true);
  if (copy_vram)
  {
    // A new renderer has not seen earlier commands, so the drawing area and palette are sent to it
    // now. Otherwise it would draw with its initial state until the game happened to set them
    // again.
    m_sw_renderer->PushSetDrawingArea(GetDrawingArea(), GetClampedDrawingArea(), MakeMaskParameters());
    if (GetCLUTRegister() >= 0)
      m_sw_renderer->PushUpdateCLUT(static_cast<u16>(GetCLUTRegister()), IsCLUT8Bit(), MakeMaskParameters());
  }
}

GPUBackendCommandParameters GPU_HW::MakeMaskParameters() const
{
  // Bits 11 and 12 of the PlayStation's GPUSTAT register hold the mask settings: set the mask bit
  // when drawing, and check it before drawing.
  return MakeGPUBackendParameters(*this, (GetGPUSTAT() >> 11) & 1, (GetGPUSTAT() >> 12) & 1);
}

// Drops queued vertices and indices without drawing them. The buffers are unmapped with 0 used
// elements, and zero space left over forces the next batch to map them again.
void GPU_HW::DiscardBatchStreams()
{
  if (m_batch_vertex_ptr)
  {
    g_gpu_device->UnmapVertexBuffer(sizeof(BatchVertex), 0);
    g_gpu_device->UnmapIndexBuffer(0);
  }
  m_batch_vertex_ptr = nullptr;
  m_batch_index_ptr = nullptr;
  m_batch_base_vertex = m_batch_base_index = 0;
  m_batch_vertex_count = m_batch_index_count = 0;
  m_batch_vertex_space = m_batch_index_space = 0;
}

// Fills a two-column table in which a cell ends with NextColumn; leaving one out would shift all
// the rows that follow.
void GPU_HW::DrawRendererStatsWindow()
{
  if (!ImGui::CollapsingHeader("Renderer Statistics", ImGuiTreeNodeFlags_DefaultOpen))
    return;

  // Static, so the lambda below can use both colours without capturing them.
  static const ImVec4 WHITE(1.0f, 1.0f, 1.0f, 1.0f);
  static const ImVec4 GREY(0.4f, 0.4f, 0.4f, 1.0f);
  const auto state = [](bool active) { return active ? WHITE : GREY; };
  const auto row = [](const char* label) {
    ImGui::TextUnformatted(label);
    ImGui::NextColumn();
  };
  const auto enabled = [&](const char* label, bool active) {
    row(label);
    ImGui::TextColored(state(active), active ? "Enabled" : "Disabled");
    ImGui::NextColumn();
  };

  const Settings& s = g_settings;
  const u32 scale = m_resolution_scale;
  ImGui::Columns(2, nullptr, true);
  ImGui::SetColumnWidth(0, 200.0f * ImGuiManager::GetGlobalScale());

  row("Resolution Scale:");
  ImGui::Text("%u (VRAM %ux%u)", scale, VRAM_WIDTH * scale, g_gpu_layout.vram_height * scale);
  ImGui::NextColumn();

  row("Effective Display Resolution:");
  const auto [width, height] = GetEffectiveDisplayResolution(true);
  ImGui::Text("%ux%u", width, height);
  ImGui::NextColumn();

  // Members show what is in force after fallbacks, while rows that use the settings show what was
  // asked for. The two can differ on a device that lacks a feature.
  enabled("True Color:", m_true_color);
  enabled("Debanding:", s.gpu_true_color && s.gpu_debanding);
  enabled("Scaled Dithering:", scale > 1 && s.gpu_scaled_dithering);

  row("Texture Filtering:");
  ImGui::TextColored(state(m_texture_filtering != GPUTextureFilter::Nearest), "%s",
                     Settings::GetTextureFilterDisplayName(m_texture_filtering));
  ImGui::NextColumn();

  row("PGXP:");
  const bool pgxp = s.gpu_pgxp_enable;
  ImGui::TextColored(state(pgxp), "Geom");
  ImGui::SameLine();
  ImGui::TextColored(state(pgxp && s.gpu_pgxp_culling), "Cull");
  ImGui::SameLine();
  ImGui::TextColored(state(pgxp && s.gpu_pgxp_texture_correction), "Tex");
  ImGui::SameLine();
  ImGui::TextColored(state(pgxp && s.gpu_pgxp_vertex_cache), "Cache");
  ImGui::NextColumn();

  // Back to one column, or whatever is drawn next in this window would continue in the table.
  ImGui::Columns(1);
}

bool GPU::CreateRunningHardwareGPU(Error* error)
{
  // The old GPU goes first: its events and back-end thread must not outlive the new one's start.
  g_gpu.reset();
  g_gpu = CreateHardwareGPU(error);
  // On failure g_gpu is left null and the old GPU is already gone, so the caller has to start
  // another one. The error argument may be null, hence the test before its text is read.
  if (!g_gpu)
    ERROR_LOG("Hardware renderer: {}", error ? error->GetDescription() : std::string());
  return static_cast<bool>(g_gpu);
}

// A failed Initialize returns null, and the destructor then releases whatever had been created up
// to that point.
std::unique_ptr<GPU> CreateHardwareGPU(Error* error)
{
  std::unique_ptr<GPU_HW> gpu = std::make_unique<GPU_HW>();
  if (!gpu->Initialize(error))
    return nullptr;
  return gpu;
}
