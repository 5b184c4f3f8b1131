// Presentation of the display texture: deinterlacing, chroma smoothing, fitting the picture into the
// window and drawing it through the graphics device with the configured scaling filter.
#include "core/board_hooks.h"
#include "core/gpu/gpu.h"
#include "core/cyber_lead.h"
#include "core/gpu/gpu_shadergen_display.h"
#include "core/post_processing/post_processing.h"
#include "core/settings.h"
#include "core/system_hooks.h"

#include "util/gpu_device.h"
#include "util/imgui_manager.h"
#include "util/media_capture.h"

#include "common/error.h"
#include "common/log.h"
#include "common/timer.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

// Turns the emulated console's current picture into window output, and into frames for media
// capture, through fullscreen-triangle passes on g_gpu_device. m_display_view holds the picture
// between steps: SetDisplayTexture fills it, Deinterlace and ApplyChromaSmoothing replace it with
// their own result, and RenderDisplay works on a copy of it. CompileDisplayPipelines must have
// built the matching pipelines from the current settings before those steps run. PresentDisplay
// fits the picture with CalculateDrawRect and hands the rectangles to RenderDisplay, which applies
// internal post-processing, gain, crop and shift, then scales through DrawDisplayPass and runs the
// display chain last. SendDisplayToMediaCapture takes the same route into a texture instead of the
// window.
LOG_CHANNEL(GPU);

namespace {

// Pipelines and the textures they draw into must agree on format, so both the offscreen pipelines
// and EnsureRenderTarget take it from here.
constexpr GPUTexture::Format INTERMEDIATE_FORMAT = GPUTexture::Format::RGBA8;

bool IsIntegerScaling(DisplayScalingMode mode)
{
  return mode == DisplayScalingMode::NearestInteger || mode == DisplayScalingMode::BilinearInteger;
}

bool IsRotated90(DisplayRotation rotation)
{
  return rotation == DisplayRotation::Rotate90 || rotation == DisplayRotation::Rotate270;
}

bool IsOpenGLAPI(RenderAPI api)
{
  return api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES;
}

// Rows of the output rotation (cos a, -sin a), (sin a, cos a).
void MakeRotationMatrix(u32 rotation, float out[2][2])
{
  // Index 1 is 270 degrees and index 3 is 90 degrees. For rotation 1, cos is about 0 and sin about
  // -1, so the rows come out as (0, 1) and (-1, 0).
  static constexpr float angles[] = {0.0f, 3.0f * std::numbers::pi_v<float> / 2.0f, std::numbers::pi_v<float>,
                                     std::numbers::pi_v<float> / 2.0f};
  if (rotation == 0)
  {
    out[0][0] = 1.0f;
    out[0][1] = 0.0f;
    out[1][0] = 0.0f;
    out[1][1] = 1.0f;
    return;
  }
  const float a = angles[rotation & 3];
  out[0][0] = std::cos(a);
  out[0][1] = -std::sin(a);
  out[1][0] = std::sin(a);
  out[1][1] = std::cos(a);
}

// Makes *tex a render target of the size, creating or replacing it; keeps its contents when asked.
bool EnsureRenderTarget(std::unique_ptr<GPUTexture>* tex, u32 width, u32 height, bool preserve)
{
  // A texture of the right size is kept with its old contents whether or not preserve is set, so
  // callers that don't preserve must overwrite the whole target.
  if (*tex && (*tex)->GetWidth() == width && (*tex)->GetHeight() == height)
    return true;
  // Contents that need not survive go back to the device's pool before the new size is requested;
  // with preserve set, ResizeTexture needs the old texture to carry its pixels over.
  if (!preserve && *tex)
    g_gpu_device->RecycleTexture(std::move(*tex));
  return g_gpu_device->ResizeTexture(tex, width, height, GPUTexture::Type::RenderTarget, INTERMEDIATE_FORMAT,
                                     preserve);
}

void RecycleIfAny(std::unique_ptr<GPUTexture>* tex)
{
  if (!*tex)
    return;
  // After the device is gone there is no pool to return to, so the texture is simply freed.
  if (g_gpu_device)
    g_gpu_device->RecycleTexture(std::move(*tex));
  else
    tex->reset();
}

// Light guns aim at the picture: publish where it lies (as the arcade monitor shows it, moved and with
// its cut rows outside) and the border's thickness, as fractions of the window. The arcade input takes
// its own lock around the update.
float LightgunBorderThickness(const BoardHooks::Lightguns::State& state, const GPUDisplayRect& draw)
{
  if (!state.border_enabled)
    return 0.0f;
  // The size is in window pixels: 0 still gives a 1-pixel border, and the cap is a quarter of the
  // picture's shorter side. For a 960x720 picture, a size of 200 becomes 180, so opposite strips
  // never meet.
  return (state.border_size == 0) ? 1.0f :
                                    std::min(0.25f * static_cast<float>(std::min(draw.Width(), draw.Height())),
                                             static_cast<float>(state.border_size));
}

// Window width and height must be above zero, because the edges are divided by them;
// PresentDisplay checks that before calling. The horizontal shift and the row cuts follow those
// RenderDisplay applies to the picture, so a change there needs the same change here.
void PublishLightgunArea(const BoardHooks::Lightguns& guns, float border, const GPUDisplayRect& draw,
                         s32 window_width, s32 window_height, u32 shown_width, u32 shown_height)
{
  if (!guns.set_display_area)
    return;

  float left = static_cast<float>(draw.left), right = static_cast<float>(draw.right);
  float top = static_cast<float>(draw.top), bottom = static_cast<float>(draw.bottom);
  if (SystemHooks::IsArcadeVideoTiming() && g_settings.display_crop_mode == DisplayCropMode::Overscan)
  {
    if (shown_width > 0)
    {
      // The offset counts pixels of the shown area and is scaled to the window: a 1280-pixel
      // picture of a 640-pixel area with offset 4 moves by 8.
      const float shift =
        std::round((right - left) * g_settings.display_arcade_monitor_offset_x / static_cast<float>(shown_width));
      left += shift;
      right += shift;
    }
    // Cuts that leave no row would stretch the picture without end: keep it as drawn.
    const u32 c1 = std::min<u32>(g_settings.display_arcade_monitor_crop_top, shown_height - 1);
    const u32 c2 = std::min<u32>(g_settings.display_arcade_monitor_crop_bottom, shown_height - 1);
    // With a shown height of 0 the unsigned subtractions above wrap around, and this test discards
    // their result. The strict comparison also leaves a divisor of at least 1 below.
    if (shown_height > 0 && c1 + c2 < shown_height)
    {
      const float e = static_cast<float>(shown_height);
      // The remaining rows are stretched over the drawn height, so the uncut picture is taller
      // than what is visible. For 720 pixels, 240 rows and cuts of 8 and 8, it is 720 * 240 / 224,
      // about 771.4, running from about 25.7 above the picture to 25.7 below it.
      const float height = (bottom - top) * e / static_cast<float>(shown_height - c1 - c2);
      top -= static_cast<float>(c1) * height / e;
      bottom = top + height;
    }
  }

  const float w = static_cast<float>(window_width), h = static_cast<float>(window_height);
  // The border is divided by each dimension separately, since one pixel thickness is a different
  // fraction per axis: 10 pixels in a 1280x720 window give about 0.0078 across and 0.0139 down.
  guns.set_display_area(left / w, top / h, right / w, bottom / h, border / w, border / h);
}

// Where each gun's crosshair last moved and when: one that stays still for 3 s is hidden.
struct CrosshairMotion
{
  // Starting at -1 makes even a first position at pixel 0 differ by a full pixel, so it counts as
  // motion and moved_time gets a real time.
  float x = -1.0f, y = -1.0f;
  u64 moved_time = 0;
};
// Kept from frame to frame and indexed by player. This array and GUN_COLORS must have at least as
// many entries as state.players, which sets the loop's bound.
CrosshairMotion s_crosshair_motion[3];

// The light-gun border (white strips inside the picture) and the guns' crosshairs, into the open
// ImGui frame over the game.
void DrawLightgunOverlays(const BoardHooks::Lightguns::State& state, float border, const GPUDisplayRect& draw)
{
  if (!ImGuiManager::HasContext())
    return;
  const float left = static_cast<float>(draw.left), top = static_cast<float>(draw.top);
  const float right = static_cast<float>(draw.right), bottom = static_cast<float>(draw.bottom);
  if (border > 0.0f)
  {
    // ImGui draws the background list behind its windows and the foreground list in front, so
    // menus cover the border while the crosshairs stay on top of them. The strips overlap in the
    // corners, which doesn't show because they are opaque.
    ImDrawList* const bg = ImGui::GetBackgroundDrawList();
    const ImU32 white = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
    bg->AddRectFilled(ImVec2(left, top), ImVec2(right, top + border), white);
    bg->AddRectFilled(ImVec2(left, bottom - border), ImVec2(right, bottom), white);
    bg->AddRectFilled(ImVec2(left, top), ImVec2(left + border, bottom), white);
    bg->AddRectFilled(ImVec2(right - border, top), ImVec2(right, bottom), white);
  }

  // With ImGui's default packing the top byte is alpha, then blue, green and red: red, cyan and
  // yellow for players 1 to 3.
  static constexpr ImU32 GUN_COLORS[] = {0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu};
  static constexpr float IDLE_SECONDS = 3.0f;
  static constexpr float CROSSHAIR_RADIUS = 10.0f;
  static constexpr float CROSSHAIR_HALF_LINE = 12.0f;
  const u64 now = ImGuiManager::GetCurrentTime();
  ImDrawList* const fg = ImGui::GetForegroundDrawList();
  for (u32 p = 0; p < std::size(state.players); p++)
  {
    const BoardHooks::Lightguns::Player& gun = state.players[p];
    if (!gun.is_lightgun || !gun.crosshair_enabled)
      continue;
    // Set before the texture lookup further down, which asks for the image through this player's
    // cursor slot.
    ImGuiManager::SetPlayerCursorImage(p, gun.crosshair_image_path);

    // Gun positions are fractions of the drawn picture, not of the window: 0.5 in a picture from
    // 160 to 1120 gives x = 640. Values outside 0 to 1 stick to the picture's edge.
    const float x = left + std::clamp(gun.x, 0.0f, 1.0f) * (right - left);
    const float y = top + std::clamp(gun.y, 0.0f, 1.0f) * (bottom - top);
    CrosshairMotion& motion = s_crosshair_motion[p];
    // The comparison is with the last recorded position, not with the previous frame, so slow
    // drift adds up: at 0.3 pixels a frame, the fourth frame counts as motion. Sensor jitter below
    // a pixel doesn't keep an idle crosshair visible.
    if (std::abs(x - motion.x) >= 1.0f || std::abs(y - motion.y) >= 1.0f)
      motion = {x, y, now};
    // Tested after the motion update, so a hidden crosshair is still tracked and returns in the
    // same frame in which it moves.
    if (gun.offscreen || Timer::ConvertValueToSeconds(now - motion.moved_time) >= IDLE_SECONDS)
      continue;

    if (!gun.crosshair_image_path.empty())
    {
      // A scale of 0 hides a crosshair that has an image; the drawn crosshair below takes no
      // notice of the scale.
      if (gun.crosshair_scale == 0)
        continue;
      // When the image has no texture, control falls through to the drawn crosshair, so a bad path
      // doesn't leave the player without one.
      if (GPUTexture* image = ImGuiManager::GetSoftwareCursorTexture(ImGuiManager::FIRST_PLAYER_CURSOR + p))
      {
        // The scale is a percentage, and half of the scaled size goes to either side of the aim
        // point: a 64-pixel image at 150 reaches 48 pixels each way.
        const float factor = static_cast<float>(gun.crosshair_scale) / 100.0f;
        const float hw = static_cast<float>(image->GetWidth()) * factor * 0.5f;
        const float hh = static_cast<float>(image->GetHeight()) * factor * 0.5f;
        fg->AddImage(image, ImVec2(x - hw, y - hh), ImVec2(x + hw, y + hh));
        continue;
      }
    }
    const auto draw_crosshair = [&](ImU32 color, float thickness) {
      fg->AddCircle(ImVec2(x, y), CROSSHAIR_RADIUS, color, 32, thickness);
      fg->AddLine(ImVec2(x - CROSSHAIR_HALF_LINE, y), ImVec2(x + CROSSHAIR_HALF_LINE, y), color, thickness);
      fg->AddLine(ImVec2(x, y - CROSSHAIR_HALF_LINE), ImVec2(x, y + CROSSHAIR_HALF_LINE), color, thickness);
    };
    // The thick black shape goes first and the thin coloured one over it, which leaves a 1.5-pixel
    // dark outline on both sides that shows on bright scenes.
    draw_crosshair(IM_COL32(0, 0, 0, 0xFF), 5.0f);
    draw_crosshair(GUN_COLORS[p], 2.0f);
  }
}

// Overwrites the whole target with one triangle whose corners come from the vertex shader, so no
// vertex buffer is bound. Callers bind the source textures first and call MakeReadyForSampling on
// the target afterwards, before reading it. A uniforms_size of 0 is for shaders without constants,
// such as the Blend pass.
void DrawFullTarget(GPUTexture* target, GPUPipeline* pipeline, const void* uniforms, u32 uniforms_size)
{
  g_gpu_device->SetRenderTargets(&target, 1, nullptr);
  g_gpu_device->SetPipeline(pipeline);
  if (uniforms_size > 0)
    g_gpu_device->PushUniformBuffer(uniforms, uniforms_size);
  const s32 w = static_cast<s32>(target->GetWidth());
  const s32 h = static_cast<s32>(target->GetHeight());
  g_gpu_device->SetViewport(0, 0, w, h);
  g_gpu_device->SetScissor(0, 0, w, h);
  g_gpu_device->Draw(3, 0);
  // Marks the target as holding drawn content, so that an earlier cleared or invalidated state is
  // no longer taken for its contents.
  target->SetState(GPUTexture::State::Dirty);
}

std::unique_ptr<GPUShader> CompileShader(GPUShaderStage stage, const GPUDisplayShaderGen& shadergen,
                                         const std::string& source, Error* error)
{
  return g_gpu_device->CreateShader(stage, shadergen.GetLanguage(), source, error);
}

} // namespace

// --- Pipelines ----------------------------------------------------------------------------------------

bool GPU::CompileDisplayPipelines(bool display, bool deinterlace, bool chroma_smoothing, Error* error)
{
  // Without a device there is nothing to build, and that counts as success.
  if (!g_gpu_device)
    return true;

  const RenderAPI api = g_gpu_device->GetRenderAPI();
  const GPUDevice::Features& features = g_gpu_device->GetFeatures();
  const GPUDisplayShaderGen shadergen(api, GPUDevice::GetShaderLanguageForAPI(api), features.dual_source_blend,
                                      features.framebuffer_fetch);

  // One configuration is shared by the builds below: the build lambda captures it by reference and
  // uses whatever it holds at that moment. Colour format and layout therefore have to be set
  // before each call that needs different ones, and they stay set for the calls after it.
  GPUPipeline::GraphicsConfig plconfig;
  plconfig.layout = GPUPipeline::Layout::SingleTextureAndPushConstants;
  plconfig.primitive = GPUPipeline::Primitive::Triangles;
  plconfig.input_layout = {};
  plconfig.rasterization = GPUPipeline::RasterizationState::Make(GPUPipeline::CullMode::None);
  plconfig.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
  plconfig.blend = GPUPipeline::BlendState::Make(false, GPUPipeline::BlendFunc::One, GPUPipeline::BlendFunc::One,
                                                 GPUPipeline::BlendFunc::Zero, GPUPipeline::BlendFunc::Zero,
                                                 GPUPipeline::BlendOp::Add, GPUPipeline::BlendOp::Add, 0xF);
  plconfig.color_formats[0] = INTERMEDIATE_FORMAT;
  plconfig.depth_format = GPUTexture::Format::Unknown;
  plconfig.samples = 1;

  // The fragment shader lives just until CreatePipeline returns, while the vertex shader belongs
  // to the caller and can serve several builds. A null vertex shader is caught here, which is why
  // callers pass theirs on unchecked.
  const auto build = [&](std::unique_ptr<GPUPipeline>* out, GPUShader* vs, const std::string& fs_source) {
    std::unique_ptr<GPUShader> fs = CompileShader(GPUShaderStage::Fragment, shadergen, fs_source, error);
    if (!vs || !fs)
      return false;
    plconfig.vertex_shader = vs;
    plconfig.fragment_shader = fs.get();
    *out = g_gpu_device->CreatePipeline(plconfig, error);
    return static_cast<bool>(*out);
  };

  std::unique_ptr<GPUShader> quad_vs;
  if (display || deinterlace || chroma_smoothing)
    quad_vs = CompileShader(GPUShaderStage::Vertex, shadergen, shadergen.GenerateScreenQuadVertexShader(), error);

  if (display)
  {
    const DisplayScalingMode scaling = g_settings.display_scaling;
    const bool fsr = (scaling == DisplayScalingMode::FSR1);
    std::unique_ptr<GPUShader> display_vs = CompileShader(
      GPUShaderStage::Vertex, shadergen,
      fsr ? shadergen.GenerateDisplayVertexShaderAlt() : shadergen.GenerateDisplayVertexShader(), error);

    std::string fs_source;
    switch (scaling)
    {
      // Integer modes share the shader of their plain counterparts; the whole-number scale comes
      // from CalculateDrawRect, and RenderDisplay picks the linear or nearest sampler.
      case DisplayScalingMode::BilinearSmooth:
      case DisplayScalingMode::BilinearInteger:
        fs_source = shadergen.GenerateDisplayFragmentShader(true);
        break;
      case DisplayScalingMode::BilinearSharp:
        fs_source = shadergen.GenerateDisplaySharpBilinearFragmentShader();
        break;
      case DisplayScalingMode::SGSR1:
        fs_source = shadergen.GenerateDisplaySGSRFragmentShader();
        break;
      case DisplayScalingMode::NIS:
        fs_source = shadergen.GenerateDisplayNISFragmentShader();
        break;
      case DisplayScalingMode::FSR1:
        fs_source = shadergen.GenerateFSR1EASUFragmentShader();
        break;
      case DisplayScalingMode::Nearest:
      case DisplayScalingMode::NearestInteger:
      default:
        fs_source = shadergen.GenerateDisplayFragmentShader(false);
        break;
    }

    // These pipelines draw into the window, so they need the surface's format. The display chain
    // is asked for targets in the output format and the FSR1 intermediate takes its target's
    // format, so the same pipelines fit there too.
    plconfig.color_formats[0] =
      g_gpu_device->HasSurface() ? g_gpu_device->GetWindowInfo().surface_format : INTERMEDIATE_FORMAT;
    if (!build(&m_display_pipeline, display_vs.get(), fs_source))
      return false;

    // Exists just while FSR1 is the selected mode, because leaving that mode must not keep a
    // pipeline of the old setup.
    m_display_upscale_pipeline.reset();
    if (fsr)
    {
      // The first FSR1 pass uses the alternative vertex shader; the second one places and rotates
      // the picture in the output as the other modes do, so it takes the ordinary one.
      std::unique_ptr<GPUShader> plain_vs =
        CompileShader(GPUShaderStage::Vertex, shadergen, shadergen.GenerateDisplayVertexShader(), error);
      if (!build(&m_display_upscale_pipeline, plain_vs.get(), shadergen.GenerateFSR1RCASFragmentShader()))
        return false;
    }

    // The gain pass draws into an offscreen texture, not into the window, so the surface format
    // set above has to be undone.
    plconfig.color_formats[0] = INTERMEDIATE_FORMAT;
    if (!build(&m_display_gain_pipeline, quad_vs.get(), shadergen.GenerateGainFragmentShader()))
      return false;
  }

  plconfig.color_formats[0] = INTERMEDIATE_FORMAT;
  if (deinterlace)
  {
    plconfig.layout = GPUPipeline::Layout::SingleTextureAndPushConstants;
    // Built whatever the mode is: Blend, Adaptive and Disabled all go through
    // DeinterlaceExtractField, which needs it when lines are skipped or formats differ.
    if (!build(&m_deinterlace_extract_pipeline, quad_vs.get(), shadergen.GenerateDeinterlaceExtractFragmentShader()))
      return false;

    // Dropped before the choice, so that Disabled ends up with no pipeline instead of the one from
    // the previous mode.
    m_deinterlace_pipeline.reset();
    switch (g_settings.display_deinterlacing_mode)
    {
      case DisplayDeinterlacingMode::Weave:
        if (!build(&m_deinterlace_pipeline, quad_vs.get(), shadergen.GenerateDeinterlaceWeaveFragmentShader()))
          return false;
        break;
      case DisplayDeinterlacingMode::Blend:
        // Blend samples two fields and Adaptive four, so they need the layout with several
        // textures. Weave reads just the current field, because the other one is already in its
        // target.
        plconfig.layout = GPUPipeline::Layout::MultiTextureAndPushConstants;
        if (!build(&m_deinterlace_pipeline, quad_vs.get(), shadergen.GenerateDeinterlaceBlendFragmentShader()))
          return false;
        break;
      case DisplayDeinterlacingMode::Adaptive:
        plconfig.layout = GPUPipeline::Layout::MultiTextureAndPushConstants;
        if (!build(&m_deinterlace_pipeline, quad_vs.get(), shadergen.GenerateDeinterlaceAdaptiveFragmentShader()))
          return false;
        break;
      case DisplayDeinterlacingMode::Disabled:
      default:
        break;
    }
  }

  if (chroma_smoothing)
  {
    // With the setting off, the pipeline stays null and the texture is given back.
    m_chroma_smoothing_pipeline.reset();
    RecycleIfAny(&m_chroma_smoothing_texture);
    if (g_settings.gpu_24bit_chroma_smoothing)
    {
      // Blend and Adaptive leave the multi-texture layout in the shared configuration, so it is
      // set back for this one-texture pass.
      plconfig.layout = GPUPipeline::Layout::SingleTextureAndPushConstants;
      if (!build(&m_chroma_smoothing_pipeline, quad_vs.get(), shadergen.GenerateChromaSmoothingFragmentShader()))
        return false;
    }
  }

  return true;
}

void GPU::DestroyDisplayResources()
{
  // The view may point at one of the textures released below, so it is emptied first.
  ClearDisplayTexture();
  for (std::unique_ptr<GPUTexture>& tex : m_deinterlace_buffers)
    RecycleIfAny(&tex);
  RecycleIfAny(&m_deinterlace_texture);
  RecycleIfAny(&m_chroma_smoothing_texture);
  m_display_pipeline.reset();
  m_display_upscale_pipeline.reset();
  m_display_gain_pipeline.reset();
  m_deinterlace_extract_pipeline.reset();
  m_deinterlace_pipeline.reset();
  m_chroma_smoothing_pipeline.reset();
}

// --- Display texture, deinterlacing, chroma smoothing ---------------------------------------------------

void GPU::SetDisplayTexture(GPUTexture* texture, GPUTexture* depth, s32 view_x, s32 view_y, s32 view_width,
                            s32 view_height)
{
  // The view does not own its textures: whoever frees or recycles one of them has to clear or
  // replace the view before the next presentation.
  m_display_view = {texture, depth, view_x, view_y, view_width, view_height};
}

void GPU::ClearDisplayTexture()
{
  m_display_view = {};
}

// Also forgets the picture, since after Deinterlace the view points into these textures. Old
// fields are gone afterwards, so the next ones start again at buffer 0.
void GPU::DestroyDeinterlaceTextures()
{
  for (std::unique_ptr<GPUTexture>& tex : m_deinterlace_buffers)
    RecycleIfAny(&tex);
  RecycleIfAny(&m_deinterlace_texture);
  ClearDisplayTexture();
  m_current_deinterlace_buffer = 0;
}

bool GPU::DeinterlaceExtractField(u32 slot, GPUTexture* src, u32 x, u32 y, u32 width, u32 height, u32 line_skip,
                                  u32 line_band)
{
  // The mask keeps the slot within the four buffers.
  std::unique_ptr<GPUTexture>& dst = m_deinterlace_buffers[slot & 3];
  if (!EnsureRenderTarget(&dst, width, height, false))
    return false;

  src->MakeReadyForSampling();
  // A plain region copy works when no lines are skipped and both formats match; otherwise the
  // shader picks the lines and converts the format.
  if (line_skip != 0 || src->GetFormat() != dst->GetFormat())
  {
    if (!m_deinterlace_extract_pipeline)
      return false;
    // A band of 0 rows would divide by zero in the shader: one row per field line.
    const GPUDisplayUniforms::DeinterlaceExtract uniforms = {{x, y}, line_skip, std::max(line_band, 1u)};
    g_gpu_device->SetTextureSampler(0, src, g_gpu_device->GetNearestSampler());
    DrawFullTarget(dst.get(), m_deinterlace_extract_pipeline.get(), &uniforms, sizeof(uniforms));
  }
  else
  {
    // Either way the field ends up at the buffer's origin, so code that reads it needs no view
    // offset.
    g_gpu_device->CopyTextureRegion(dst.get(), 0, 0, 0, 0, src, x, y, 0, 0, width, height);
  }
  dst->MakeReadyForSampling();
  return true;
}

bool GPU::Deinterlace(u32 field, u32 line_skip, u32 line_band)
{
  // A copy, because SetDisplayTexture and the fail path overwrite m_display_view while its old
  // values are still needed.
  const GPUDisplayView view = m_display_view;
  // Having no picture is not an error: there is nothing to process, and the view stays as it is.
  if (!view.texture || view.width <= 0 || view.height <= 0 || !g_gpu_device)
    return true;

  const u32 x = static_cast<u32>(view.x), y = static_cast<u32>(view.y);
  const u32 w = static_cast<u32>(view.width), h = static_cast<u32>(view.height);
  // A failed step empties the view, so RenderDisplay shows no picture instead of an unprocessed
  // field.
  const auto fail = [this]() {
    ClearDisplayTexture();
    return false;
  };

  switch (g_settings.display_deinterlacing_mode)
  {
    case DisplayDeinterlacingMode::Weave:
    {
      // The other field's rows keep the previous frame's content.
      if (!m_deinterlace_pipeline || !EnsureRenderTarget(&m_deinterlace_texture, w, h * 2, true))
        return fail();
      view.texture->MakeReadyForSampling();
      // The target has twice the field's height, 480 rows for a 240-row view, and the parity of
      // the field is passed on to the shader. Because the target outlives the frame, two
      // successive fields make up a full picture.
      const GPUDisplayUniforms::DeinterlaceWeave uniforms = {{x, y}, field & 1, line_skip};
      g_gpu_device->SetTextureSampler(0, view.texture, g_gpu_device->GetNearestSampler());
      DrawFullTarget(m_deinterlace_texture.get(), m_deinterlace_pipeline.get(), &uniforms, sizeof(uniforms));
      m_deinterlace_texture->MakeReadyForSampling();
      // The result starts at 0,0 in its own texture, so the old view offset is dropped; the depth
      // texture is handed on unchanged.
      SetDisplayTexture(m_deinterlace_texture.get(), view.depth, 0, 0, static_cast<s32>(w), static_cast<s32>(h * 2));
      return true;
    }

    case DisplayDeinterlacingMode::Blend:
    {
      // Fields alternate between two buffers, and the partner is found as slot ^ 1. That also
      // holds when Adaptive left the index at 2 or 3, as those two then take turns. The index
      // advances before anything can fail.
      const u32 slot = m_current_deinterlace_buffer;
      m_current_deinterlace_buffer ^= 1;
      if (!m_deinterlace_pipeline || !DeinterlaceExtractField(slot, view.texture, x, y, w, h, line_skip, line_band) ||
          !EnsureRenderTarget(&m_deinterlace_texture, w, h, false))
      {
        return fail();
      }
      GPUTexture* current = m_deinterlace_buffers[slot].get();
      GPUTexture* other = m_deinterlace_buffers[slot ^ 1].get();
      // Until the other field exists at this size, the current one stands in for it.
      if (!other || other->GetWidth() != w || other->GetHeight() != h)
        other = current;
      g_gpu_device->SetTextureSampler(0, current, g_gpu_device->GetNearestSampler());
      g_gpu_device->SetTextureSampler(1, other, g_gpu_device->GetNearestSampler());
      // Blend mixes two fields of the same size, so the result keeps the field's height, unlike
      // Weave and Adaptive, which double it.
      DrawFullTarget(m_deinterlace_texture.get(), m_deinterlace_pipeline.get(), nullptr, 0);
      m_deinterlace_texture->MakeReadyForSampling();
      SetDisplayTexture(m_deinterlace_texture.get(), view.depth, 0, 0, static_cast<s32>(w), static_cast<s32>(h));
      return true;
    }

    case DisplayDeinterlacingMode::Adaptive:
    {
      // The four buffers form a ring that keeps the current field and the three before it.
      const u32 slot = m_current_deinterlace_buffer;
      m_current_deinterlace_buffer = (m_current_deinterlace_buffer + 1) & 3;
      if (!m_deinterlace_pipeline || !DeinterlaceExtractField(slot, view.texture, x, y, w, h, line_skip, line_band) ||
          !EnsureRenderTarget(&m_deinterlace_texture, w, h * 2, false))
      {
        return fail();
      }
      GPUTexture* current = m_deinterlace_buffers[slot].get();
      // Ordered from the newest field to the oldest. For slot 1 this gives 1, 0, 3, 2: the current
      // field, then one, two and three fields back. For slot 0, the unsigned 0 - 1 masked with 3
      // wraps to buffer 3.
      const u32 slots[4] = {slot, (slot - 1) & 3, slot ^ 2, (slot + 1) & 3};
      for (u32 i = 0; i < 4; i++)
      {
        GPUTexture* tex = m_deinterlace_buffers[slots[i]].get();
        // Until the ring has filled, or after a size change, the current field takes the place of
        // missing or differently sized ones, so all four samplers have a texture of equal size.
        if (!tex || tex->GetWidth() != w || tex->GetHeight() != h)
          tex = current;
        g_gpu_device->SetTextureSampler(i, tex, g_gpu_device->GetNearestSampler());
      }
      const GPUDisplayUniforms::DeinterlaceAdaptive uniforms = {field & 1, h * 2};
      DrawFullTarget(m_deinterlace_texture.get(), m_deinterlace_pipeline.get(), &uniforms, sizeof(uniforms));
      m_deinterlace_texture->MakeReadyForSampling();
      SetDisplayTexture(m_deinterlace_texture.get(), view.depth, 0, 0, static_cast<s32>(w), static_cast<s32>(h * 2));
      return true;
    }

    case DisplayDeinterlacingMode::Disabled:
    default:
    {
      // With no lines to skip, the picture is already complete and the view can stay on the source
      // texture. Otherwise the wanted lines are gathered into buffer 0 and shown at field height.
      if (line_skip == 0)
        return true;
      if (!DeinterlaceExtractField(0, view.texture, x, y, w, h, line_skip, line_band))
        return fail();
      SetDisplayTexture(m_deinterlace_buffers[0].get(), view.depth, 0, 0, static_cast<s32>(w), static_cast<s32>(h));
      return true;
    }
  }
}

// Meant to be called while the smoothing setting is on: without its pipeline, as with an empty
// view, the display texture is cleared and the result is false. On success the view moves to the
// smoothed copy at 0,0 with unchanged size.
bool GPU::ApplyChromaSmoothing()
{
  const GPUDisplayView view = m_display_view;
  if (!view.texture || view.width <= 0 || view.height <= 0 || !g_gpu_device || !m_chroma_smoothing_pipeline ||
      !EnsureRenderTarget(&m_chroma_smoothing_texture, static_cast<u32>(view.width), static_cast<u32>(view.height),
                          false))
  {
    ClearDisplayTexture();
    return false;
  }

  view.texture->MakeReadyForSampling();
  // The second pair is the last column and row inside the view, not its size: 640x480 gives 639
  // and 479.
  const GPUDisplayUniforms::ChromaSmoothing uniforms = {
    {static_cast<u32>(view.x), static_cast<u32>(view.y)},
    {static_cast<u32>(view.width - 1), static_cast<u32>(view.height - 1)}};
  g_gpu_device->SetTextureSampler(0, view.texture, g_gpu_device->GetNearestSampler());
  DrawFullTarget(m_chroma_smoothing_texture.get(), m_chroma_smoothing_pipeline.get(), &uniforms, sizeof(uniforms));
  m_chroma_smoothing_texture->MakeReadyForSampling();
  SetDisplayTexture(m_chroma_smoothing_texture.get(), view.depth, 0, 0, view.width, view.height);
  return true;
}

// --- Fitting the picture -------------------------------------------------------------------------------

float GPU::GetDisplayAspectRatio() const
{
  const CRTCState& cs = m_crtc_state;
  // The order of these early returns sets the precedence: the video memory view beats everything,
  // then forced 4:3 for 24-bit pictures beats the chosen ratio, and arcade timing affects just the
  // automatic choice.
  if (g_settings.debugging_show_vram)
    return static_cast<float>(VRAM_WIDTH) / static_cast<float>(g_gpu_layout.vram_height);
  if (g_settings.display_force_4_3_for_24bit && ((m_GPUSTAT >> GPUSTATBits::DISPLAY_24BIT) & 1))
    return 4.0f / 3.0f;
  if (g_settings.display_aspect_ratio == DisplayAspectRatio::AutoGameNative && SystemHooks::IsArcadeVideoTiming())
    return 4.0f / 3.0f;

  float ratio = 4.0f / 3.0f;
  switch (g_settings.display_aspect_ratio)
  {
    case DisplayAspectRatio::AutoGameNative:
    {
      // An empty or reversed visible range keeps the 4:3 default, which avoids a zero divisor or a
      // negative size.
      if (cs.horizontal_visible_end > cs.horizontal_visible_start && cs.vertical_visible_end > cs.vertical_visible_start)
      {
        const bool pal = (m_GPUSTAT >> GPUSTATBits::PAL_MODE) & 1;
        const float w = pal ? 2795.0f : 2800.0f;
        const float h = pal ? 288.0f : 240.0f;
        // A visible range as large as w by h gives exactly 4:3, and a smaller range changes the
        // ratio in proportion: 2560 of 2800 across with all 240 lines gives 0.914 * 4/3, about
        // 1.22.
        ratio = ((static_cast<float>(cs.horizontal_visible_end - cs.horizontal_visible_start) / w) /
                 (static_cast<float>(cs.vertical_visible_end - cs.vertical_visible_start) / h)) *
                (4.0f / 3.0f);
      }
      break;
    }
    case DisplayAspectRatio::StretchToFill:
      // The -1 is a marker that the check at the end turns into 4:3.
      ratio = (g_gpu_device && g_gpu_device->GetWindowHeight() > 0) ?
                (static_cast<float>(g_gpu_device->GetWindowWidth()) /
                 static_cast<float>(g_gpu_device->GetWindowHeight())) :
                -1.0f;
      break;
    case DisplayAspectRatio::Custom:
      ratio = static_cast<float>(g_settings.display_aspect_ratio_custom_numerator) /
              static_cast<float>(g_settings.display_aspect_ratio_custom_denominator);
      break;
    case DisplayAspectRatio::R4_3:
      ratio = 4.0f / 3.0f;
      break;
    case DisplayAspectRatio::R16_9:
      ratio = 16.0f / 9.0f;
      break;
    case DisplayAspectRatio::R19_9:
      ratio = 19.0f / 9.0f;
      break;
    case DisplayAspectRatio::R20_9:
      ratio = 20.0f / 9.0f;
      break;
    case DisplayAspectRatio::PAR1_1:
      // Using the size itself as the ratio makes CalculateDrawRect's x_scale come out as 1, so
      // pixels stay square.
      ratio = (cs.display_width != 0 && cs.display_height != 0) ?
                (static_cast<float>(cs.display_width) / static_cast<float>(cs.display_height)) :
                (4.0f / 3.0f);
      break;
    default:
      break;
  }

  // Without a device, or with a zero denominator, the ratio would be negative or not finite.
  return (std::isfinite(ratio) && ratio > 0.0f) ? ratio : (4.0f / 3.0f);
}

void GPU::CalculateDrawRect(s32 window_width, s32 window_height, bool apply_aspect_ratio,
                            GPUDisplayRect* display_rect, GPUDisplayRect* draw_rect) const
{
  const CRTCState& cs = m_crtc_state;
  const bool show_vram = g_settings.debugging_show_vram;
  // The display is the whole screen area including blank borders, while origin and shown describe
  // the picture inside it. display_rect comes from the first and draw_rect from the second, with
  // the same scale and margins.
  float display_width = static_cast<float>(show_vram ? VRAM_WIDTH : cs.display_width);
  float display_height = static_cast<float>(show_vram ? g_gpu_layout.vram_height : cs.display_height);
  float origin_left = show_vram ? 0.0f : static_cast<float>(cs.display_origin_left);
  float origin_top = show_vram ? 0.0f : static_cast<float>(cs.display_origin_top);
  float shown_width = static_cast<float>(show_vram ? VRAM_WIDTH : cs.display_vram_width);
  float shown_height = static_cast<float>(show_vram ? g_gpu_layout.vram_height : cs.display_vram_height);

  // No picture, or no window to fit it into: nothing to place.
  if (display_width <= 0.0f || display_height <= 0.0f || window_width <= 0 || window_height <= 0)
  {
    *display_rect = {};
    *draw_rect = {};
    return;
  }

  // Factor that corrects the pixel shape: 256x240 has a ratio of 1.067, so 4:3 needs 1.25. The
  // width then becomes 320, or with vertical stretching the height becomes 192, which is the same
  // shape. Without correction the pixels stay square.
  const float x_scale = apply_aspect_ratio ? (GetDisplayAspectRatio() / (display_width / display_height)) : 1.0f;
  if (g_settings.display_stretch_vertically)
  {
    display_height /= x_scale;
    origin_top /= x_scale;
    shown_height /= x_scale;
  }
  else
  {
    display_width *= x_scale;
    origin_left *= x_scale;
    shown_width *= x_scale;
  }

  // Swapped after the aspect correction, which applies to the unrotated picture, and before the
  // fit, which has to see the shape as it appears in the window.
  if (IsRotated90(g_settings.display_rotation))
  {
    std::swap(display_width, display_height);
    std::swap(origin_left, origin_top);
    std::swap(shown_width, shown_height);
  }

  const float ww = static_cast<float>(window_width);
  const float wh = static_cast<float>(window_height);
  const bool integer = IsIntegerScaling(g_settings.display_scaling);
  // Places the picture along the axis with spare room. Negative space, which whole-number scaling
  // can cause, gives a margin of 0, so the picture then starts at the window's edge.
  const auto aligned = [](float space) {
    switch (g_settings.display_alignment)
    {
      case DisplayAlignment::Center:
        return std::max(0.0f, space / 2.0f);
      case DisplayAlignment::RightOrBottom:
        return std::max(0.0f, space);
      case DisplayAlignment::LeftOrTop:
      default:
        return 0.0f;
    }
  };

  float scale, left_margin, top_margin;
  // When the window is relatively narrower than the display, the width limits the scale. A
  // 1280x1024 window (1.25) and a 320x240 display (1.33) give scale 4, a height of 960 and a
  // centred top margin of 32.
  if ((ww / wh) <= (display_width / display_height))
  {
    scale = ww / display_width;
    if (integer)
    {
      // At least 1: a window smaller than the display shows a cut-off picture, where flooring
      // alone would shrink it to nothing.
      scale = std::max(1.0f, std::floor(scale));
      // Whole-number scaling leaves room on the limiting axis as well. That room is always split
      // evenly; the alignment setting governs just the other axis.
      left_margin = std::max(0.0f, (ww - display_width * scale) / 2.0f);
    }
    else
    {
      left_margin = 0.0f;
    }
    top_margin = aligned(wh - display_height * scale);
  }
  else
  {
    scale = wh / display_height;
    if (integer)
    {
      // In a 1920x1080 window, a 320x240 display could grow 4.5 times and gets 4: the picture is
      // 1280x960 with margins of 320 and 60 when centred.
      scale = std::max(1.0f, std::floor(scale));
      top_margin = std::max(0.0f, (wh - display_height * scale) / 2.0f);
    }
    else
    {
      top_margin = 0.0f;
    }
    left_margin = aligned(ww - display_width * scale);
  }

  draw_rect->left = static_cast<s32>(origin_left * scale + left_margin);
  draw_rect->top = static_cast<s32>(origin_top * scale + top_margin);
  // The size is truncated by itself and added to the truncated corner, so the picture's width and
  // height don't vary with its position.
  draw_rect->right = draw_rect->left + static_cast<s32>(shown_width * scale);
  draw_rect->bottom = draw_rect->top + static_cast<s32>(shown_height * scale);
  *display_rect = {static_cast<s32>(left_margin), static_cast<s32>(top_margin),
                   static_cast<s32>(display_width * scale + left_margin),
                   static_cast<s32>(display_height * scale + top_margin)};
}

// Finds the place for the LED panel above or below the picture. It returns false, leaving
// panel_rect untouched, when the board has no such panel, it is inactive, its position is neither
// 1 nor 2, or the window can't hold 96x16 pixels and at least one row of picture.
bool GPU::CalculateCyberLeadPanelRect(s32 window_width, s32 window_height, bool apply_aspect_ratio,
                                      GPUDisplayRect* panel_rect) const
{
  const BoardHooks::NamcoSystem12* board = BoardHooks::g_installed.namco_system12;
  const u8 position = g_settings.arcade_namco_system12_cyber_lead_led_mode;
  if (!board || board->cyber_lead_cabinet_support == 0 || !CyberLead::IsLEDBoardActive() ||
      (position != 1 && position != 2) || window_width <= 95 ||
      window_height <= 16)
  {
    return false;
  }

  const u8 size = g_settings.arcade_namco_system12_cyber_lead_led_size;
  // Share of the picture's width: sizes 0 and 1 mean 50, size 2 means 75 and larger values mean
  // 100.
  const s32 percent = (size <= 1) ? 50 : ((size == 2) ? 75 : 100);
  // Lays out the picture in the height the panel leaves over and derives the panel's width from
  // the result. The picture's rectangle is returned through draw for the final placement.
  const auto panel_width = [&](s32 panel_height, GPUDisplayRect* draw) {
    GPUDisplayRect display;
    CalculateDrawRect(window_width, window_height - panel_height, apply_aspect_ratio, &display, draw);
    const s32 d = draw->Width();
    const s32 w = (d * percent + 50) / 100;
    // Where the rounded width would fall below 96 it is held at 96. With 50 percent, 190 pixels
    // give 9500 and hit the minimum, while 191 give 9550, which rounds to 96 anyway.
    if (d * percent < 9550)
      return 96;
    return std::min(w, window_width);
  };

  // Panel and picture depend on each other: a taller panel leaves a smaller picture, which in turn
  // asks for a narrower and lower panel. The loop repeats until the height settles, with a limit
  // in case it swings between values. For a 4:3 picture at 50 percent in a 1280x720 window, the
  // heights run 1, 80, 72 and stay at 72.
  s32 height = 1;
  GPUDisplayRect draw;
  for (u32 i = 0; i < 16; i++)
  {
    const s32 w = panel_width(height, &draw);
    // Keeps the 96:16 shape with the height rounded up: a width of 640 gives 107. The limit below
    // leaves the picture at least one row of the window.
    s32 new_height = (w * 16 + 95) / 96;
    if (w < 91)
      new_height = 16;
    else if (new_height >= window_height)
      new_height = window_height - 1;
    if (new_height == height)
      break;
    height = new_height;
  }

  // If the loop ran out of rounds, height is newer than the last layout, so width and picture are
  // worked out once more for the final height.
  const s32 w = panel_width(height, &draw);
  // Centred on the picture rather than on the window, so the panel follows the picture's
  // alignment.
  panel_rect->left = draw.left + (draw.Width() - w) / 2;
  panel_rect->top = (position == 1) ? 0 : (window_height - height);
  panel_rect->right = panel_rect->left + w;
  panel_rect->bottom = panel_rect->top + height;
  return true;
}

// --- Drawing -----------------------------------------------------------------------------------------

bool GPU::PresentDisplay()
{
  // Drawing that is still queued has to reach the display texture before it is shown.
  FlushRender();
  if (!g_gpu_device)
    return false;

  const s32 window_width = static_cast<s32>(g_gpu_device->GetWindowWidth());
  const s32 window_height = static_cast<s32>(g_gpu_device->GetWindowHeight());
  GPUDisplayRect panel;
  // The panel's height is taken off the window before the picture is fitted, so the two don't
  // overlap.
  const bool has_panel = CalculateCyberLeadPanelRect(window_width, window_height, true, &panel);

  GPUDisplayRect display_rect, draw_rect;
  CalculateDrawRect(window_width, has_panel ? (window_height - panel.Height()) : window_height, true, &display_rect,
                    &draw_rect);
  // The picture was fitted as if the window began below the panel. With the panel on top it has to
  // move down by the panel's height; with the panel at the bottom it is already in place.
  if (has_panel && panel.top == 0)
  {
    display_rect.top += panel.Height();
    display_rect.bottom += panel.Height();
    draw_rect.top += panel.Height();
    draw_rect.bottom += panel.Height();
  }

  const BoardHooks::Lightguns* guns = BoardHooks::g_installed.lightguns;
  if (guns && window_width > 0 && window_height > 0)
  {
    // A hook without get_state yields a default state, and the aiming area is published all the
    // same.
    const BoardHooks::Lightguns::State state = guns->get_state ? guns->get_state() : BoardHooks::Lightguns::State();
    // One thickness goes to both the published area and the overlay, so the border the input
    // reckons with is the one on screen.
    const float border = LightgunBorderThickness(state, draw_rect);
    PublishLightgunArea(*guns, border, draw_rect, window_width, window_height, m_crtc_state.display_vram_width,
                        m_crtc_state.display_vram_height);
    DrawLightgunOverlays(state, border, draw_rect);
  }
  // The null target stands for the window. The display chain is skipped while video memory is
  // shown.
  return RenderDisplay(nullptr, display_rect, draw_rect, !g_settings.debugging_show_vram);
}

// Draws the source view into rect of the target, or of the window when target is null. False comes
// back just when the window can't begin a present; with a real target the result is true.
bool GPU::DrawDisplayPass(GPUTexture* target, const GPUDisplayView& source, GPUPipeline* pipeline,
                          const GPUDisplayRect& rect, const float params[4], u32 rotation, bool linear, bool flip_y)
{
  // A pending clear of the target stays pending: the device applies it when its pass begins.
  if (target)
    g_gpu_device->SetRenderTargets(&target, 1, nullptr);
  else if (!g_gpu_device->BeginPresent(false, 0xFF000000u))
  {
    return false;
  }

  // Checked after the target has been opened, so a frame without a picture still goes through as
  // an empty one and the caller can finish it normally.
  if (!source.texture || source.width <= 0 || source.height <= 0 || !pipeline)
    return true;

  const float tw = static_cast<float>(source.texture->GetWidth());
  const float th = static_cast<float>(source.texture->GetHeight());
  const float vx = static_cast<float>(source.x), vy = static_cast<float>(source.y);
  const float vw = static_cast<float>(source.width), vh = static_cast<float>(source.height);
  GPUDisplayUniforms::Display uniforms = {};
  uniforms.src_rect[0] = vx / tw;
  uniforms.src_rect[1] = vy / th;
  uniforms.src_rect[2] = vw / tw;
  uniforms.src_rect[3] = vh / th;
  uniforms.src_size[0] = tw;
  uniforms.src_size[1] = th;
  uniforms.src_size[2] = 1.0f / tw;
  uniforms.src_size[3] = 1.0f / th;
  // Centres of the outermost texels in the view. Coordinates held between them keep linear
  // filtering from mixing in texels beside the view: 320 columns from x = 0 in a 1024-wide texture
  // give 0.5/1024 and 319.5/1024.
  uniforms.clamp_rect[0] = (vx + 0.5f) / tw;
  uniforms.clamp_rect[1] = (vy + 0.5f) / th;
  uniforms.clamp_rect[2] = (vx + vw - 0.5f) / tw;
  uniforms.clamp_rect[3] = (vy + vh - 0.5f) / th;
  std::copy_n(params, 4, uniforms.params);
  MakeRotationMatrix(rotation, uniforms.rotation_matrix);
  if (flip_y)
  {
    // Turned over after the rotation: the picture's top row lands in the target's first row in memory.
    uniforms.rotation_matrix[1][0] = -uniforms.rotation_matrix[1][0];
    // Negating the second row mirrors the vertical result whatever the rotation; without rotation
    // the matrix becomes (1, 0), (0, -1).
    uniforms.rotation_matrix[1][1] = -uniforms.rotation_matrix[1][1];
  }

  source.texture->MakeReadyForSampling();
  g_gpu_device->SetPipeline(pipeline);
  g_gpu_device->SetTextureSampler(0, source.texture,
                                  linear ? g_gpu_device->GetLinearSampler() : g_gpu_device->GetNearestSampler());
  g_gpu_device->PushUniformBuffer(&uniforms, sizeof(uniforms));
  // The triangle spans the viewport, so rect alone places and scales the picture, and whatever
  // lies outside keeps the target's clear colour.
  g_gpu_device->SetViewport(rect.left, rect.top, rect.right, rect.bottom);
  g_gpu_device->SetScissor(rect.left, rect.top, rect.right, rect.bottom);
  g_gpu_device->Draw(3, 0);
  return true;
}

bool GPU::RenderDisplay(GPUTexture* target, const GPUDisplayRect& display_rect, const GPUDisplayRect& draw_rect,
                        bool postfx)
{
  (void)display_rect;
  if (!g_gpu_device)
    return false;

  // Gain, crop and post-processing change this copy. m_display_view stays as it was, so presenting
  // the same picture twice doesn't crop or dim it twice.
  GPUDisplayView source = m_display_view;
  const bool has_source = source.texture && source.width > 0 && source.height > 0;
  if (source.texture)
    source.texture->MakeReadyForSampling();
  // Runs before gain and crop, so the internal stages get the display texture with its full rows
  // and original colours.
  if (has_source && PostProcessing::InternalChain.IsActive())
    ApplyInternalPostProcessing(&source);

  // System 12 display gain.
  std::unique_ptr<GPUTexture> gain_texture;
  const BoardHooks::NamcoSystem12* board = BoardHooks::g_installed.namco_system12;
  // 255 in all three channels means unchanged colours, and the extra pass is then left out. A
  // value of 128 multiplies its channel by about 0.5.
  if (has_source && m_display_gain_pipeline && board && board->display_gain &&
      (board->display_gain[0] != 255 || board->display_gain[1] != 255 || board->display_gain[2] != 255))
  {
    gain_texture = g_gpu_device->FetchTexture(static_cast<u32>(source.width), static_cast<u32>(source.height), 1, 1,
                                              1, GPUTexture::Type::RenderTarget, INTERMEDIATE_FORMAT);
    // If no texture is available, the picture is shown without the gain rather than not at all.
    if (gain_texture)
    {
      const GPUDisplayUniforms::Gain uniforms = {
        {static_cast<u32>(source.x), static_cast<u32>(source.y)},
        {0, 0},
        {board->display_gain[0] / 255.0f, board->display_gain[1] / 255.0f, board->display_gain[2] / 255.0f, 1.0f}};
      g_gpu_device->SetTextureSampler(0, source.texture, g_gpu_device->GetNearestSampler());
      DrawFullTarget(gain_texture.get(), m_display_gain_pipeline.get(), &uniforms, sizeof(uniforms));
      gain_texture->MakeReadyForSampling();
      // The gain texture holds just the view, so the source now begins at 0,0.
      source = {gain_texture.get(), source.depth, 0, 0, source.width, source.height};
    }
  }

  // Arcade monitors hide rows at the top and bottom of the shown area.
  const bool arcade_crop = SystemHooks::IsArcadeVideoTiming() && g_settings.display_crop_mode == DisplayCropMode::Overscan &&
                           !g_settings.debugging_show_vram;
  const s32 shown_height = static_cast<s32>(m_crtc_state.display_vram_height);
  const s32 shown_width = static_cast<s32>(m_crtc_state.display_vram_width);
  if (has_source && arcade_crop && shown_height > 0)
  {
    // The top cut is limited first and the bottom cut gets what is left, so at least one row
    // remains.
    const s32 c1 = std::min<s32>(shown_height - 1, g_settings.display_arcade_monitor_crop_top);
    const s32 c2 = std::min<s32>(shown_height - c1 - 1, g_settings.display_arcade_monitor_crop_bottom);
    const float vh = static_cast<float>(source.height);
    // The cuts count rows of the shown area and are scaled to the texture's resolution. With 240
    // shown rows, a 480-row source and cuts of 8 and 8, offset is 16 and total is 32, leaving 448
    // rows from row 16 on. The rectangle keeps its size, so these rows are stretched over it.
    const s32 offset = static_cast<s32>(std::round(static_cast<float>(c1) * vh / static_cast<float>(shown_height)));
    const s32 total = offset + static_cast<s32>(std::round(vh / static_cast<float>(shown_height) * c2));
    // Rounding can make the scaled cuts reach the full height; the picture then stays uncut.
    if (total < source.height)
    {
      source.y += offset;
      source.height -= total;
    }
  }

  GPUDisplayRect rect = draw_rect;
  if (arcade_crop && g_settings.display_arcade_monitor_offset_x != 0 && shown_width > 0)
  {
    // The same scaling as in PublishLightgunArea, so the aiming area moves along with the picture.
    const s32 shift = static_cast<s32>(std::round(static_cast<float>(rect.Width()) *
                                                  g_settings.display_arcade_monitor_offset_x /
                                                  static_cast<float>(shown_width)));
    rect.left += shift;
    rect.right += shift;
  }

  // With the display chain, the picture is drawn into the chain's input as into the output, and the
  // stages draw it into the output.
  const GPUTexture::Format output_format =
    target ? target->GetFormat() :
             (g_gpu_device->HasSurface() ? g_gpu_device->GetWindowInfo().surface_format : GPUTexture::Format::Unknown);
  const u32 output_width = target ? target->GetWidth() : g_gpu_device->GetWindowWidth();
  const u32 output_height = target ? target->GetHeight() : g_gpu_device->GetWindowHeight();
  PostProcessing::Chain& chain = PostProcessing::DisplayChain;
  // When CheckTargets refuses, the picture is drawn straight into the output without the stages.
  const bool display_chain = postfx && chain.IsActive() && output_format != GPUTexture::Format::Unknown &&
                             output_width > 0 && output_height > 0 &&
                             chain.CheckTargets(output_format, output_width, output_height);
  // Remembers the real output, because target is redirected to the chain's input below.
  GPUTexture* const final_target = target;
  // OpenGL's targets hold their rows bottom up; the chain's textures hold the picture top row first, as on
  // every other API, so that every stage sees the same rows, and the chain turns it over at the end.
  const bool bottom_up = IsOpenGLAPI(g_gpu_device->GetRenderAPI());
  const bool flip_display = bottom_up && display_chain;
  if (bottom_up && !display_chain)
  {
    const s32 target_height = static_cast<s32>(output_height);
    // Measured from the bottom edge instead of the top: rows 0 to 600 of a 720-row output become
    // 120 to 720.
    rect.top = target_height - draw_rect.bottom;
    rect.bottom = target_height - draw_rect.top;
  }
  if (display_chain)
  {
    // A display pass over the whole input leaves nothing of the clear.
    target = chain.GetInputTexture();
    // Any doubt about full coverage, such as a missing pipeline, leads to a clear, since
    // invalidated contents must not be shown. The clear also provides the black bars around a
    // smaller picture.
    const bool covered = has_source && m_display_pipeline &&
                         (g_settings.display_scaling != DisplayScalingMode::FSR1 || m_display_upscale_pipeline) &&
                         rect.Covers(target->GetWidth(), target->GetHeight());
    if (covered)
      g_gpu_device->InvalidateRenderTarget(target);
    else
      g_gpu_device->ClearRenderTarget(target, 0xFF000000u);
  }

  const u32 rotation = static_cast<u32>(g_settings.display_rotation);
  const DisplayScalingMode scaling = g_settings.display_scaling;
  float params[4] = {};
  bool result;
  // FSR1 without a picture takes the single-pass path too, which still opens the output and gives
  // an empty frame.
  if (scaling != DisplayScalingMode::FSR1 || !has_source)
  {
    const bool linear = scaling != DisplayScalingMode::Nearest && scaling != DisplayScalingMode::NearestInteger;
    if (scaling == DisplayScalingMode::BilinearSharp && has_source)
    {
      // Whole-number enlargement per axis, at least 1. A 1000-pixel rectangle for 320 columns
      // gives sx = 3 and params[2] = 0.5 - 0.5/3, about 0.333; a factor of 1 gives 0.
      const float sx = std::max(1.0f, std::floor(static_cast<float>(rect.Width()) / static_cast<float>(source.width)));
      const float sy =
        std::max(1.0f, std::floor(static_cast<float>(rect.Height()) / static_cast<float>(source.height)));
      params[0] = sx;
      params[1] = sy;
      params[2] = 0.5f - 0.5f / sx;
      params[3] = 0.5f - 0.5f / sy;
    }
    else if (scaling == DisplayScalingMode::SGSR1 || scaling == DisplayScalingMode::NIS)
    {
      params[0] = static_cast<float>(source.x);
      params[1] = static_cast<float>(source.y);
      params[2] = static_cast<float>(source.width);
      params[3] = static_cast<float>(source.height);
    }
    result = DrawDisplayPass(target, source, m_display_pipeline.get(), rect, params, rotation, linear, flip_display);
  }
  else
  {
    // The first pass scales to the final size, and a texture needs at least one pixel each way.
    u32 iw = static_cast<u32>(std::max(rect.Width(), 1));
    u32 ih = static_cast<u32>(std::max(rect.Height(), 1));
    // The first pass draws unrotated, so for a quarter turn its size is the rectangle's with the
    // sides swapped: 600x800 on screen needs an 800x600 texture.
    if (IsRotated90(g_settings.display_rotation))
      std::swap(iw, ih);
    // m_display_pipeline was built for the output's format, and it draws into this texture as
    // well.
    const GPUTexture::Format format =
      target ? target->GetFormat() :
               (g_gpu_device->HasSurface() ? g_gpu_device->GetWindowInfo().surface_format : INTERMEDIATE_FORMAT);
    std::unique_ptr<GPUTexture> intermediate =
      g_gpu_device->FetchTexture(iw, ih, 1, 1, 1, GPUTexture::Type::RenderTarget, format);
    if (!intermediate)
    {
      ERROR_LOG("Failed to create {}x{} FSR1 intermediate texture.", iw, ih);
      // No present has begun at this point, so false tells the caller that this frame did not go
      // out.
      result = false;
    }
    else
    {
      params[0] = static_cast<float>(source.x);
      params[1] = static_cast<float>(source.y);
      params[2] = static_cast<float>(iw);
      params[3] = static_cast<float>(ih);
      const GPUDisplayRect full = {0, 0, static_cast<s32>(iw), static_cast<s32>(ih)};
      // Rotation and flip are left to the second pass; applying them here too would turn the
      // picture twice. The result can be ignored, as a pass with a real target returns true.
      DrawDisplayPass(intermediate.get(), source, m_display_pipeline.get(), full, params, 0, false, false);
      intermediate->MakeReadyForSampling();

      const float no_params[4] = {};
      const GPUDisplayView pass2 = {intermediate.get(), nullptr, 0, 0, static_cast<s32>(iw), static_cast<s32>(ih)};
      // The window's present begins inside this call, after the offscreen pass is finished.
      result = DrawDisplayPass(target, pass2, m_display_upscale_pipeline.get(), rect, no_params, rotation, false,
                               flip_display);
      g_gpu_device->RecycleTexture(std::move(intermediate));
    }
  }

  // The source view points at this texture, so it can't be handed back before the draws above have
  // been issued.
  if (gain_texture)
    g_gpu_device->RecycleTexture(std::move(gain_texture));

  // With the chain active, a false result means the FSR1 intermediate is missing: its input holds
  // no picture, and the stages must not show it.
  if (display_chain && result)
  {
    target->MakeReadyForSampling();
    // The stages see the picture at the renderer's resolution: the native size scaled as the display
    // texture's view is to the shown area of video memory.
    const s32 native_width = m_crtc_state.display_width;
    const s32 native_height = m_crtc_state.display_height;
    s32 internal_width = native_width, internal_height = native_height;
    if (m_display_view.texture && m_crtc_state.display_vram_width > 0 && m_crtc_state.display_vram_height > 0)
    {
      // Rounded up. It uses m_display_view instead of source, whose height the arcade crop may
      // have reduced: a native width of 320, a view of 640 and a shown width of 320 give 640.
      internal_width = (native_width * m_display_view.width + m_crtc_state.display_vram_width - 1) /
                       m_crtc_state.display_vram_width;
      internal_height = (native_height * m_display_view.height + m_crtc_state.display_vram_height - 1) /
                        m_crtc_state.display_vram_height;
    }
    result = chain.Apply(target, nullptr, final_target, rect, internal_width, internal_height, native_width,
                         native_height, bottom_up);
  }
  return result;
}

// Texture and output have the same size, so the view's offset and size remain valid and just the
// texture pointer changes. The chain keeps ownership of its output texture. If its targets or a
// stage fail, source stays untouched and the unprocessed picture is shown.
void GPU::ApplyInternalPostProcessing(GPUDisplayView* source)
{
  // The whole display texture goes through the stages; the result replaces it when every stage drew.
  PostProcessing::Chain& chain = PostProcessing::InternalChain;
  GPUTexture* texture = source->texture;
  const u32 width = texture->GetWidth(), height = texture->GetHeight();
  if (!chain.CheckTargets(GPUTexture::Format::RGBA8, width, height))
    return;

  const GPUDisplayRect rect = {0, 0, static_cast<s32>(width), static_cast<s32>(height)};
  if (chain.Apply(texture, source->depth, chain.GetOutputTexture(), rect, static_cast<s32>(width),
                  static_cast<s32>(height), m_crtc_state.display_width, m_crtc_state.display_height, false))
  {
    source->texture = chain.GetOutputTexture();
    source->texture->MakeReadyForSampling();
  }
}

bool GPU::SendDisplayToMediaCapture(MediaCapture* capture)
{
  GPUTexture* target = capture->GetRenderTexture();
  if (!g_gpu || !target)
    return false;

  const DisplayScreenshotMode mode = g_settings.display_screenshot_mode;
  GPUDisplayRect display_rect, draw_rect;
  // The capture texture takes the window's place in the fit. UncorrectedInternalResolution
  // switches off the aspect correction, so pixels stay square. LED panel space and gun overlays
  // are handled in PresentDisplay and have no part here.
  g_gpu->CalculateDrawRect(target->GetWidth(), target->GetHeight(),
                           mode != DisplayScreenshotMode::UncorrectedInternalResolution, &display_rect, &draw_rect);

  // Captures reuse their texture and the picture may not fill it, so the clear keeps earlier
  // content out of the bars. It remains pending until the pass begins.
  g_gpu_device->ClearRenderTarget(target, 0xFF000000u);
  // InternalResolution leaves out the display chain; the other modes include it when it is active.
  if (!g_gpu->RenderDisplay(target, display_rect, draw_rect, mode != DisplayScreenshotMode::InternalResolution))
    return false;
  return capture->DeliverVideoFrame(target);
}
