// How blending and the mask bit are emulated on the device, and every pipeline the renderer draws with.
#include "core/gpu/gpu_hw.h"
#include "core/imgui_manager.h"
#include "core/settings.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"

#include <chrono>
#include <memory>

// Chooses how transparency and mask testing are done on the device in use, then builds the
// pipelines for batches, VRAM transfers, display extraction and downsampling. CompilePipelines
// settles those choices first and stores them in members and in m_batch_builder; the batch helpers
// read them from there. Batch pipelines share one table with seven indices. They are built all at
// once or, given a set of keys, for that set alone, with others built by FindOrBuildBatchPipeline
// at their first draw. Both routes take their state from SetBatchPipelineConfig and their shader
// source from GenerateBatchFragmentShader, so a key gets the same pipeline either way.
LOG_CHANNEL(GPU_HW);

namespace {

using BlendFunc = GPUPipeline::BlendFunc;
using BlendOp = GPUPipeline::BlendOp;
using BlendState = GPUPipeline::BlendState;
using DepthFunc = GPUPipeline::DepthFunc;
using DepthState = GPUPipeline::DepthState;
using Format = GPUTexture::Format;

// The write mask sits in four bits from bit 24 of the packed state and every other bit stays zero,
// which leaves blending disabled. For example 0x7 becomes 0x07000000: colour is written and alpha
// is left alone. Argument bits above the low four are dropped.
constexpr BlendState BlendOff(u32 write_mask = 0xF)
{
  return BlendState{static_cast<u64>(write_mask & 0xF) << 24};
}

const BlendState BLEND_OFF = BlendOff();
// For pipelines whose shader stores colour through an image, and for the one that has only depth
// to write.
const BlendState BLEND_OFF_NO_WRITES = BlendOff(0);
const BlendState BLEND_OFF_RGB = BlendOff(0x7);
// Colour becomes source * a + target * (1 - a). The 0x7 mask keeps target alpha unwritten, so the
// alpha factors here have no effect.
const BlendState BLEND_OVERLAY = BlendState::Make(true, BlendFunc::SrcAlpha, BlendFunc::One, BlendFunc::InvSrcAlpha,
                                                  BlendFunc::Zero, BlendOp::Add, BlendOp::Add, 0x7);

// The shader's second output gives the target's weight per pixel: result = source + target *
// alpha1. An alpha1 of 0 replaces the pixel, 1 adds to it and 0.5 halves the target first, so one
// draw can mix opaque and transparent pixels. ReverseSubtract turns this into target * alpha1 -
// source. Alpha is taken from the source.
BlendState DualSourceBlend(BlendOp op)
{
  return BlendState::Make(true, BlendFunc::One, BlendFunc::One, BlendFunc::SrcAlpha1, BlendFunc::Zero, op, BlendOp::Add,
                          0xF);
}

// Stands in for dual-source blending when the target counts half. The constant 0x80 is 128 / 255,
// about 0.502, so a target value of 200 contributes roughly 100.4. The constant's alpha byte is 0,
// so target alpha adds nothing and the source alpha is stored.
BlendState HalfBlend(BlendOp op)
{
  return BlendState::Make(true, BlendFunc::One, BlendFunc::One, BlendFunc::ConstantColor, BlendFunc::ConstantColor, op,
                          BlendOp::Add, 0xF, 0x00808080u);
}

// Keeps the target at full weight. Nothing here scales the source, so any fraction of it has to be
// applied before the value leaves the shader.
BlendState AdditiveBlend(BlendOp op)
{
  return BlendState::Make(true, BlendFunc::One, BlendFunc::One, BlendFunc::One, BlendFunc::Zero, op, BlendOp::Add, 0xF);
}

// The batch vertex, attribute by attribute; untextured pipelines take the first two, textured ones
// four, with UV limits all five.
const std::array<GPUPipeline::VertexAttribute, 5> BATCH_ATTRIBUTES = {
  GPUPipeline::VertexAttribute::Make(0, GPUPipeline::VertexAttribute::Semantic::Position, 0,
                                     GPUPipeline::VertexAttribute::Type::Float, 4, offsetof(BatchVertex, x)),
  GPUPipeline::VertexAttribute::Make(1, GPUPipeline::VertexAttribute::Semantic::Color, 0,
                                     GPUPipeline::VertexAttribute::Type::UNorm8, 4, offsetof(BatchVertex, color)),
  GPUPipeline::VertexAttribute::Make(2, GPUPipeline::VertexAttribute::Semantic::TexCoord, 0,
                                     GPUPipeline::VertexAttribute::Type::UInt32, 1, offsetof(BatchVertex, u)),
  GPUPipeline::VertexAttribute::Make(3, GPUPipeline::VertexAttribute::Semantic::TexCoord, 1,
                                     GPUPipeline::VertexAttribute::Type::UInt32, 1, offsetof(BatchVertex, texpage)),
  GPUPipeline::VertexAttribute::Make(4, GPUPipeline::VertexAttribute::Semantic::TexCoord, 2,
                                     GPUPipeline::VertexAttribute::Type::UNorm8, 4, offsetof(BatchVertex, uv_limits)),
};

// Sprite modes repeat the ordinary ones from SpriteStart on, so subtracting it gives the mode that
// tells how texels are fetched: SpriteStart + 1 becomes 1, while a plain 1 stays 1.
BatchTextureMode BaseTextureMode(u32 texture_mode)
{
  return static_cast<BatchTextureMode>(texture_mode >= static_cast<u32>(BatchTextureMode::SpriteStart) ?
                                         (texture_mode - static_cast<u32>(BatchTextureMode::SpriteStart)) :
                                         texture_mode);
}

const char* YesNo(bool value)
{
  return value ? "YES" : "NO";
}

// Linear in both directions, clamped, LOD range 0 to 15; `linear_mip` selects the mip filter.
GPUSampler::Config DownsampleSamplerConfig(bool linear_mip)
{
  return GPUSampler::Config{GPUSampler::GetLinearConfig().key | (linear_mip ? 0x4u : 0u) | (15u << 18)};
}

// A steady clock never steps back, which the unsigned time differences in Increment depend on.
u64 SteadyClockNs()
{
  return static_cast<u64>(
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Returned by reference so that SetProgressClock can replace it. The local static is set up on
// first use, which avoids any dependence on the order in which globals are initialised.
PipelineCompileProgress::Clock& ProgressClock()
{
  static PipelineCompileProgress::Clock s_clock = SteadyClockNs;
  return s_clock;
}

} // namespace

// The start time is read through m_clock, not through the parameter, which has been moved from by
// then. Members are initialised in declaration order, so m_clock has to stay declared before
// m_start_time.
PipelineCompileProgress::PipelineCompileProgress(std::string_view title, u32 total, Clock clock)
  : m_title(title), m_total(total), m_clock(std::move(clock)), m_start_time(m_clock())
{
}

void PipelineCompileProgress::Increment(u32 count)
{
  // Counted before the time check, so steps that draw nothing still show up in the next update.
  m_count += count;
  const u64 now = m_clock();
  // Nothing is drawn until START_DELAY_NS has passed, so a quick compile shows no loading screen.
  // After that, draws are at least UPDATE_INTERVAL_NS apart; m_updated lets the first through, as
  // there is no earlier draw to measure from. A clock that ran backwards would wrap these unsigned
  // differences to huge values and defeat both limits.
  if (now - m_start_time < START_DELAY_NS || (m_updated && now - m_last_update_time < UPDATE_INTERVAL_NS))
    return;
  ImGuiManager::RenderLoadingScreen(m_title, 0, static_cast<int>(m_total), static_cast<int>(m_count));
  m_last_update_time = now;
  m_updated = true;
}

// An empty clock restores the steady one. A progress object holds its own clock, so a change
// applies from the next CompilePipelines on.
void GPU_HW::SetProgressClock(PipelineCompileProgress::Clock clock)
{
  ProgressClock() = clock ? std::move(clock) : PipelineCompileProgress::Clock(SteadyClockNs);
}

// Flattens the seven keys as digits of a mixed-radix number, in the same order as the indices of
// m_batch_pipelines. With all else 0, texture mode 1, interlacing 1 and check mask 1 give 1 * 8 +
// 2 + 1 = 11. Each key must stay below its radix, or it spills into the next digit and names
// another pipeline. A changed order or mode count changes the meaning of every stored index.
u32 GPU_HW::BatchPipelineIndex(u32 pass, u32 transparency, u32 render_mode, u32 texture_mode, u32 dithering,
                               u32 interlacing, u32 check_mask)
{
  return (((((pass * NUM_TRANSPARENCY_MODES + transparency) * NUM_RENDER_MODES + render_mode) * NUM_TEXTURE_MODES +
            texture_mode) *
             2 +
           dithering) *
            2 +
          interlacing) *
           2 +
         check_mask;
}

// Tells which render modes the current strategy never draws with. OnlyOpaque and OnlyTransparent
// split a batch into two draws, which is not wanted when the shader can fetch the target or is
// preferred for blending. With ROV depth there is no fixed-function depth test, so only
// ShaderBlend remains. That last test needs the builder, so loops that rely on it must come after
// the builder is created.
bool GPU_HW::SkipsBatchRenderMode(BatchRenderMode render_mode) const
{
  const bool two_pass = (render_mode == BatchRenderMode::OnlyOpaque || render_mode == BatchRenderMode::OnlyTransparent);
  return (render_mode == BatchRenderMode::ShaderBlend && !m_allow_shader_blend) ||
         (two_pass && (m_supports_framebuffer_fetch || m_prefer_shader_blend)) ||
         (m_batch_builder && m_batch_builder->needs_rov_depth && render_mode != BatchRenderMode::ShaderBlend);
}

GPUTextureFilter GPU_HW::BatchTextureModeFilter(u32 texture_mode) const
{
  return (texture_mode >= static_cast<u32>(BatchTextureMode::SpriteStart)) ? m_sprite_texture_filtering :
                                                                             m_texture_filtering;
}

// Anything but nearest filtering reads neighbouring texels and needs the limits to stay inside the
// primitive's texture area. The vertex shader, the fragment shader and the attribute count all ask
// here; if one of them decided for itself, the shader inputs and the vertex layout could disagree.
// The builder must exist.
bool GPU_HW::WantsUVLimits(GPUTextureFilter filter) const
{
  return (m_batch_builder->pgxp_uv_limits || filter != GPUTextureFilter::Nearest);
}

// Check mask comes before dithering and interlacing here, unlike in BatchPipelineIndex and the
// pipeline table. All of these are plain u32, so swapped arguments would compile without
// complaint.
std::string GPU_HW::GenerateBatchFragmentShader(u32 set, u32 render_mode, u32 transparency, u32 texture_mode,
                                                u32 check_mask, u32 dithering, u32 interlacing) const
{
  const BatchPipelineBuilder& builder = *m_batch_builder;
  const BatchRenderMode rm = static_cast<BatchRenderMode>(render_mode);
  const bool shader_blend = (rm == BatchRenderMode::ShaderBlend);
  const GPUTextureFilter filter = BatchTextureModeFilter(texture_mode);
  const bool sprite = (texture_mode >= static_cast<u32>(BatchTextureMode::SpriteStart));
  // Sprites never get rounded texture coordinates, matching their vertex shaders. A nonzero set
  // asks for the depth test inside the shader, which matters only with ROV depth.
  return builder.shadergen.GenerateBatchFragmentShader(
    rm, static_cast<GPUTransparencyMode>(transparency), BaseTextureMode(texture_mode), filter, WantsUVLimits(filter),
    sprite ? false : builder.force_round_texcoords, dithering != 0, interlacing != 0, check_mask != 0,
    m_use_rov_for_shader_blend && shader_blend, builder.needs_rov_depth, set != 0);
}

// Fills in just the fields that depend on the key: formats, pass flags, vertex layout, blend and
// depth. It sets each of them on every call, so one config can be reused across keys with nothing
// left over from the last. Shaders, sample count and the other shared fields are the caller's to
// set.
void GPU_HW::SetBatchPipelineConfig(GPUPipeline::GraphicsConfig* config, u32 pass, u32 transparency, u32 render_mode,
                                    u32 texture_mode, u32 check_mask) const
{
  const BatchPipelineBuilder& builder = *m_batch_builder;
  const GPUTransparencyMode tm = static_cast<GPUTransparencyMode>(transparency);
  const BatchRenderMode rm = static_cast<BatchRenderMode>(render_mode);
  const bool shader_blend = (rm == BatchRenderMode::ShaderBlend);
  const bool rov_pipeline = (shader_blend && m_use_rov_for_shader_blend);
  // An ROV pipeline reaches its targets as images, so slot 0 names no render target format. PGXP
  // depth held in an ROV is an R32F texture in slot 1, and there is then no depth attachment.
  config->color_formats = {rov_pipeline ? Format::Unknown : Format::RGBA8,
                           builder.needs_rov_depth ? Format::R32F : Format::Unknown, Format::Unknown, Format::Unknown};
  config->depth_format = builder.needs_rov_depth ? Format::Unknown : builder.batch_depth_format;
  config->render_pass_flags =
    rov_pipeline ? static_cast<u8>(GPUPipeline::BindRenderTargetsAsImages) : builder.batch_render_pass_flags;

  const BatchTextureMode btm = BaseTextureMode(texture_mode);
  const bool textured = (btm != BatchTextureMode::Disabled);
  const GPUTextureFilter filter = BatchTextureModeFilter(texture_mode);
  // Four attributes stop before uv_limits, and two stop before the texture coordinates. The stride
  // stays that of the whole vertex, since every batch shares one vertex format.
  const u32 attributes = textured ? (WantsUVLimits(filter) ? 5 : 4) : 2;
  config->input_layout.vertex_attributes = std::span(BATCH_ATTRIBUTES.data(), attributes);
  config->input_layout.vertex_stride = sizeof(BatchVertex);

  // With an ROV the shader stores the colour itself, so fixed-function writes are off. Fixed
  // blending serves transparent draws and also textured opaque ones under a blended filter, whose
  // edge texels are partly see-through. Any other ShaderBlend pipeline lands in the last case: the
  // shader has already mixed in the target, and blending again would count it twice.
  if (rov_pipeline)
  {
    config->blend = BLEND_OFF_NO_WRITES;
  }
  else if (!shader_blend &&
           (((rm == BatchRenderMode::TransparentAndOpaque || rm == BatchRenderMode::OnlyTransparent) &&
             tm != GPUTransparencyMode::Disabled) ||
            (textured && IsBlendedTextureFiltering(filter))))
  {
    // An OnlyOpaque draw of a subtractive batch can still blend because of its texture filter. It
    // has to use Add, or its opaque texels would be subtracted from the target.
    const BlendOp op = (tm == GPUTransparencyMode::BackgroundMinusForeground &&
                        (rm == BatchRenderMode::TransparentAndOpaque || rm == BatchRenderMode::OnlyTransparent)) ?
                         BlendOp::ReverseSubtract :
                         BlendOp::Add;
    config->blend = m_supports_dual_source_blend ?
                      DualSourceBlend(op) :
                      ((tm == GPUTransparencyMode::HalfBackgroundPlusHalfForeground) ? HalfBlend(op) : AdditiveBlend(op));
  }
  else
  {
    config->blend = BLEND_OFF;
  }

  // With PGXP depth, pass 0 ignores depth and pass 1 tests it. Only pipelines with transparency
  // Disabled write it there, so a transparent surface can be hidden by nearer ones but hides
  // nothing itself. Otherwise the real depth buffer carries the mask bit: every pipeline writes
  // it, and check_mask merely switches the GreaterEqual test on.
  if (!builder.needs_real_depth_buffer)
    config->depth = DepthState::Make(DepthFunc::Always, false);
  else if (m_pgxp_depth_buffer)
    config->depth = DepthState::Make(pass ? DepthFunc::LessEqual : DepthFunc::Always,
                                     pass && tm == GPUTransparencyMode::Disabled);
  else
    config->depth = DepthState::Make(check_mask ? DepthFunc::GreaterEqual : DepthFunc::Always, true);
}

// Null has two meanings, told apart by the error: left untouched, the key is not one these
// settings draw with; set, a shader or pipeline could not be created.
GPUPipeline* GPU_HW::FindOrBuildBatchPipeline(u32 pass, u32 transparency, u32 render_mode, u32 texture_mode,
                                              u32 dithering, u32 interlacing, u32 check_mask, Error* error)
{
  std::unique_ptr<GPUPipeline>& slot =
    m_batch_pipelines[pass][transparency][render_mode][texture_mode][dithering][interlacing][check_mask];
  // A filled slot is returned as it stands, without a look at the settings, so slots made under
  // other settings must be cleared before keys are looked up again.
  if (slot || !m_batch_builder)
    return slot.get();
  const BatchPipelineBuilder& builder = *m_batch_builder;
  const BatchRenderMode rm = static_cast<BatchRenderMode>(render_mode);
  // Pass 1 exists only with a PGXP depth buffer, and sprite modes only when sprites are allowed.
  if ((pass && !m_pgxp_depth_buffer) || texture_mode >= builder.active_texture_modes || SkipsBatchRenderMode(rm))
    return nullptr;

  const bool shader_blend = (rm == BatchRenderMode::ShaderBlend);
  // A real depth buffer is tested through the depth state, so both passes then use the same
  // shader. Only ROV depth needs a separate one for pass 1.
  const u32 set = (pass && builder.needs_rov_depth) ? 1u : 0u;
  // Outside ShaderBlend, transparency and mask checking are left to pipeline state, so the shader
  // is generated as Disabled with check mask 0. The full build compiles its shaders by the same
  // rule.
  const std::unique_ptr<GPUShader> fs = g_gpu_device->CreateShader(
    GPUShaderStage::Fragment, builder.language,
    GenerateBatchFragmentShader(set, render_mode,
                                shader_blend ? transparency : static_cast<u32>(GPUTransparencyMode::Disabled),
                                texture_mode, shader_blend ? check_mask : 0, dithering, interlacing),
    error, "main");
  if (!fs)
    return nullptr;

  const BatchTextureMode btm = BaseTextureMode(texture_mode);
  const bool textured = (btm != BatchTextureMode::Disabled);
  const bool palette = (btm == BatchTextureMode::Palette4Bit || btm == BatchTextureMode::Palette8Bit);
  const bool sprite = (texture_mode >= static_cast<u32>(BatchTextureMode::SpriteStart));
  GPUPipeline::GraphicsConfig config = builder.base_config;
  SetBatchPipelineConfig(&config, pass, transparency, render_mode, texture_mode, check_mask);
  config.vertex_shader = builder.vertex_shaders[textured ? 1 : 0][palette ? 1 : 0][sprite ? 1 : 0].get();
  config.fragment_shader = fs.get();
  // A failed creation leaves the slot empty, so the next draw with this key tries again.
  slot = g_gpu_device->CreatePipeline(config, error);
  return slot.get();
}

GPUPipeline* GPU_HW::GetBatchPipelineForDraw(u32 pass, u32 transparency, u32 render_mode, u32 texture_mode,
                                             u32 dithering, u32 interlacing, u32 check_mask)
{
  // Recorded before the lookup, so a key counts as drawn even when its pipeline cannot be built.
  // The set can later serve as batch_keep.
  m_batch_pipelines_drawn.set(
    BatchPipelineIndex(pass, transparency, render_mode, texture_mode, dithering, interlacing, check_mask));
  Error error;
  GPUPipeline* pipeline =
    FindOrBuildBatchPipeline(pass, transparency, render_mode, texture_mode, dithering, interlacing, check_mask, &error);
  // Reported once, because a failing key would otherwise log on every draw. The caller has to cope
  // with null each time, logged or not.
  if (!pipeline && !m_batch_build_failure_reported)
  {
    m_batch_build_failure_reported = true;
    ERROR_LOG("No batch pipeline to draw with ({}); such batches are not drawn: {}",
              BatchPipelineIndex(pass, transparency, render_mode, texture_mode, dithering, interlacing, check_mask),
              error.IsValid() ? error.GetDescription() : std::string("not one of these settings"));
  }
  return pipeline;
}

// Stops and returns false at the first shader, pipeline or sampler that cannot be created;
// whatever was built until then stays in its members. A null batch_keep builds every batch
// pipeline the settings allow, which takes longer now but leaves none of them to be built during a
// draw.
bool GPU_HW::CompilePipelines(Error* error, const BatchPipelineSet* batch_keep)
{
  const GPUDevice::Features& features = g_gpu_device->GetFeatures();
  const bool fbfetch = features.framebuffer_fetch;
  const bool feedback = features.feedback_loops;
  const bool rov = features.raster_order_views;
  // True color switches accurate blending off, whatever its own setting says.
  const bool accurate = (g_settings.gpu_accurate_blending && !g_settings.gpu_true_color);
  const bool blended_filter =
    IsBlendedTextureFiltering(m_texture_filtering) || IsBlendedTextureFiltering(m_sprite_texture_filtering);

  // 1. Blending strategy.
  m_allow_shader_blend =
    fbfetch || ((feedback || rov) && (m_pgxp_depth_buffer || accurate || (!m_supports_dual_source_blend && blended_filter)));
  // Allowed means that batches may use the ShaderBlend mode. Preferred also drops the two-pass
  // modes. Framebuffer fetch is enough to allow it; feedback loops or ROVs allow it only when PGXP
  // depth, accurate blending or a blended filter without dual-source blending calls for it.
  m_prefer_shader_blend = (m_allow_shader_blend && accurate);
  // Take a device with feedback loops and ROVs but no framebuffer fetch, and PGXP depth on. With
  // accurate blending off, shader blending is allowed but not preferred, so it runs on feedback
  // loops. With accurate blending on, it is preferred and ROVs are used.
  m_use_rov_for_shader_blend = (m_allow_shader_blend && !fbfetch && rov && (m_prefer_shader_blend || !feedback));
  // The depth buffer can hold the mask bit only while PGXP does not need it. With framebuffer
  // fetch, or with shader blending preferred, the shader can check the mask against the stored
  // pixel itself.
  m_write_mask_as_depth = (!m_pgxp_depth_buffer && !fbfetch && !m_prefer_shader_blend);
  // ROV blending and multisampling exclude each other, so the sample count must be settled before
  // this function runs.
  Assert(!m_use_rov_for_shader_blend || !IsUsingMultisampling());

  // 2. Depth.
  const bool needs_depth_buffer = (m_pgxp_depth_buffer || m_write_mask_as_depth);
  // Depth kept in an ROV needs a colour format, hence R32F in place of D32F.
  const Format depth_buffer_format =
    m_pgxp_depth_buffer ? (m_use_rov_for_shader_blend ? Format::R32F : Format::D32F) : Format::D16;
  // In the PGXP example with accurate blending on, this is true, needs_real_depth_buffer is false
  // and batch_depth_format is Unknown. With it off, the three are false, true and D32F.
  const bool needs_rov_depth = (m_pgxp_depth_buffer && m_use_rov_for_shader_blend);
  const bool needs_real_depth_buffer = (needs_depth_buffer && !needs_rov_depth);
  const bool needs_feedback_loop = (feedback && !m_use_rov_for_shader_blend && m_allow_shader_blend);
  const Format batch_depth_format = needs_real_depth_buffer ? depth_buffer_format : Format::Unknown;
  const u8 batch_render_pass_flags =
    needs_feedback_loop ? GPUPipeline::ColorFeedbackLoop : GPUPipeline::NoRenderPassFlags;

  // 3. What was decided.
  INFO_LOG("Shader blending allowed: {}", YesNo(m_allow_shader_blend));
  INFO_LOG("Shader blending preferred: {}", YesNo(m_prefer_shader_blend));
  INFO_LOG("Use ROV for shader blending: {}", YesNo(m_use_rov_for_shader_blend));
  INFO_LOG("Write mask as depth: {}", YesNo(m_write_mask_as_depth));
  INFO_LOG("Depth buffer is {}needed in {}.", needs_depth_buffer ? "" : "NOT ",
           GPUTexture::GetFormatName(depth_buffer_format));
  INFO_LOG("Using ROV depth: {}", YesNo(needs_rov_depth));
  INFO_LOG("Using real depth buffer: {}", YesNo(needs_real_depth_buffer));
  INFO_LOG("Using feedback loops: {}", YesNo(needs_feedback_loop));

  // 4. Shader options.
  const bool per_sample_shading = (features.per_sample_shading && g_settings.gpu_per_sample_shading);
  // Rounding applies only to upscaled rendering with nearest filtering.
  const bool force_round_texcoords =
    (m_resolution_scale > 1 && m_texture_filtering == GPUTextureFilter::Nearest && g_settings.gpu_force_round_texcoords);
  const bool scaled_dithering = (g_settings.gpu_scaled_dithering && m_resolution_scale > 1);
  const bool debanding = (g_settings.gpu_true_color && g_settings.gpu_debanding);
  // Only where the device can interpolate without perspective (never in GLSL ES, which has no qualifier for it).
  const bool disable_color_perspective =
    (features.noperspective_interpolation && g_settings.gpu_pgxp_enable && g_settings.gpu_pgxp_texture_correction &&
     !g_settings.gpu_pgxp_color_correction);
  const RenderAPI render_api = g_gpu_device->GetRenderAPI();
  const GPUShaderLanguage language = GPUDevice::GetShaderLanguageForAPI(render_api);
  // The generator takes the blending and mask decisions as arguments, so it can be created only
  // after steps 1 and 2.
  const GPU_HW_ShaderGen shadergen(render_api, language, m_supports_dual_source_blend, m_supports_framebuffer_fetch,
                                   m_resolution_scale, m_multisamples, g_gpu_layout.vram_height, per_sample_shading,
                                   m_true_color, scaled_dithering, m_write_mask_as_depth, disable_color_perspective,
                                   debanding);

  // 5. Progress.
  const u32 active_texture_modes = m_allow_sprite_mode ? NUM_TEXTURE_MODES : NUM_NON_SPRITE_TEXTURE_MODES;
  const u32 batch_steps =
    (active_texture_modes * 360 * (needs_rov_depth ? 2 : 1)) + ((m_pgxp_depth_buffer ? 50 : 25) * active_texture_modes * 8);
  const u32 total = (batch_keep ? static_cast<u32>(batch_keep->count()) : batch_steps) +
                    (m_wireframe_mode != GPUWireframeMode::Disabled ? 1 : 0) + (m_allow_sprite_mode ? 2 : 0) + 16 +
                    (m_write_mask_as_depth ? 1 : 0) + (m_downsample_mode != GPUDownsampleMode::Disabled ? 1 : 0);
  PipelineCompileProgress progress("Compiling Pipelines", total, ProgressClock());

  const auto compile = [&](GPUShaderStage stage, const std::string& source) {
    return g_gpu_device->CreateShader(stage, language, source, error, "main");
  };

  // What the batch pipelines are built from, now and at a first draw.
  GPUPipeline::GraphicsConfig plconfig = {};
  plconfig.layout = GPUPipeline::Layout::SingleTextureAndUBO;
  plconfig.primitive = GPUPipeline::Primitive::Triangles;
  plconfig.rasterization = GPUPipeline::RasterizationState::Make(GPUPipeline::CullMode::None);
  plconfig.samples = m_multisamples;
  plconfig.per_sample_shading = per_sample_shading;
  plconfig.geometry_shader = nullptr;
  // Created before any batch shader, because WantsUVLimits and the other helpers read it. At this
  // point plconfig holds only what all batch pipelines have in common. The PGXP setting is stored
  // too, so a pipeline built at a later draw agrees with these vertex shaders even if g_settings
  // has changed since.
  m_batch_builder.reset(new BatchPipelineBuilder{shadergen, language, plconfig, {}, force_round_texcoords,
                                                 g_settings.gpu_pgxp_enable, needs_rov_depth, needs_real_depth_buffer, batch_depth_format,
                                                 batch_render_pass_flags, active_texture_modes});
  BatchPipelineBuilder& builder = *m_batch_builder;

  // 6. Batch vertex shaders [textured][palette][sprite].
  auto& batch_vertex_shaders = builder.vertex_shaders;
  batch_vertex_shaders[0][0][0] = compile(
    GPUShaderStage::Vertex, shadergen.GenerateBatchVertexShader(false, false, WantsUVLimits(m_texture_filtering),
                                                                force_round_texcoords, m_pgxp_depth_buffer));
  if (!batch_vertex_shaders[0][0][0])
    return false;
  progress.Increment();
  for (u32 palette = 0; palette < 2; palette++)
  {
    for (u32 sprite = 0; sprite < 2; sprite++)
    {
      // Sprites may differ in their UV limits as well. With PGXP off, nearest sprite filtering and
      // another filter for textures, sprite shaders are built without limits while the ordinary
      // textured ones have them.
      const GPUTextureFilter filter = sprite ? m_sprite_texture_filtering : m_texture_filtering;
      batch_vertex_shaders[1][palette][sprite] =
        compile(GPUShaderStage::Vertex,
                shadergen.GenerateBatchVertexShader(true, palette != 0, WantsUVLimits(filter),
                                                    sprite ? false : force_round_texcoords, m_pgxp_depth_buffer));
      if (!batch_vertex_shaders[1][palette][sprite])
        return false;
      progress.Increment();
    }
  }

  if (batch_keep)
  {
    // Only the pipelines drawn with before are built now; the others wait for their first draw.
    for (u32 pass = 0; pass < 2; pass++)
      for (u32 transparency = 0; transparency < NUM_TRANSPARENCY_MODES; transparency++)
        for (u32 render_mode = 0; render_mode < NUM_RENDER_MODES; render_mode++)
          for (u32 texture_mode = 0; texture_mode < NUM_TEXTURE_MODES; texture_mode++)
            for (u32 dithering = 0; dithering < 2; dithering++)
              for (u32 interlacing = 0; interlacing < 2; interlacing++)
                for (u32 check_mask = 0; check_mask < 2; check_mask++)
                {
                  // The set holds only flattened indices, so the loops run through all keys and
                  // flatten each one instead of decoding.
                  if (!batch_keep->test(
                        BatchPipelineIndex(pass, transparency, render_mode, texture_mode, dithering, interlacing, check_mask)))
                    continue;
                  // A key these settings no longer draw with stays empty.
                  Error build_error;
                  // The error is new for each key, so a valid one can only come from this build.
                  if (!FindOrBuildBatchPipeline(pass, transparency, render_mode, texture_mode, dithering, interlacing,
                                                check_mask, &build_error) &&
                      build_error.IsValid())
                  {
                    Error::SetStringView(error, build_error.GetDescription());
                    return false;
                  }
                  progress.Increment();
                }
  }
  else
  {
    // 7. Batch fragment shaders [ROV depth test][render mode][transparency][texture mode][check mask][dither][interlace].
    using FragmentShaderSet =
      std::array<std::array<std::array<std::array<std::array<std::array<std::unique_ptr<GPUShader>, 2>, 2>, 2>,
                                       NUM_TEXTURE_MODES>,
                            NUM_TRANSPARENCY_MODES>,
                 NUM_RENDER_MODES>;
    // Allocated on the heap for its size: eight pointers for every texture mode, transparency
    // mode, render mode and set. It is needed only until the pipelines below exist.
    auto batch_fragment_shaders = std::make_unique<std::array<FragmentShaderSet, 2>>();
    for (u32 set = 0; set < (needs_rov_depth ? 2u : 1u); set++)
    {
      for (u32 render_mode = 0; render_mode < NUM_RENDER_MODES; render_mode++)
      {
        const BatchRenderMode rm = static_cast<BatchRenderMode>(render_mode);
        const bool shader_blend = (rm == BatchRenderMode::ShaderBlend);
        for (u32 transparency = 0; transparency < NUM_TRANSPARENCY_MODES; transparency++)
        {
          const GPUTransparencyMode tm = static_cast<GPUTransparencyMode>(transparency);
          // Outside ShaderBlend the transparency mode changes only the blend state, so a single
          // shader, stored under Disabled, serves all of them.
          if ((!shader_blend && tm != GPUTransparencyMode::Disabled) || SkipsBatchRenderMode(rm))
          {
            // Skipped shaders still move the bar: 2 check mask * 2 dithering * 2 interlacing = 8
            // for each texture mode.
            progress.Increment(active_texture_modes * 8);
            continue;
          }

          for (u32 texture_mode = 0; texture_mode < active_texture_modes; texture_mode++)
          {
            for (u32 check_mask = 0; check_mask < 2; check_mask++)
            {
              // Without shader blending the mask check is not part of the shader, so the check
              // mask 0 variant serves both; the step of 4 covers the dithering and interlacing
              // variants left out.
              if (check_mask && !shader_blend)
              {
                progress.Increment(4);
                continue;
              }
              for (u32 dithering = 0; dithering < 2; dithering++)
              {
                for (u32 interlacing = 0; interlacing < 2; interlacing++)
                {
                  auto& shader = (*batch_fragment_shaders)[set][render_mode][transparency][texture_mode][check_mask]
                                                          [dithering][interlacing];
                  shader = compile(GPUShaderStage::Fragment,
                                   GenerateBatchFragmentShader(set, render_mode, transparency, texture_mode, check_mask,
                                                               dithering, interlacing));
                  if (!shader)
                    return false;
                  progress.Increment();
                }
              }
            }
          }
        }
      }
    }

    // 8. Batch pipelines; pass 1 tests the PGXP depth buffer.
    for (u32 pass = 0; pass < (m_pgxp_depth_buffer ? 2u : 1u); pass++)
    {
      const u32 set = (pass && needs_rov_depth) ? 1u : 0u;
      for (u32 transparency = 0; transparency < NUM_TRANSPARENCY_MODES; transparency++)
      {
        for (u32 render_mode = 0; render_mode < NUM_RENDER_MODES; render_mode++)
        {
          const BatchRenderMode rm = static_cast<BatchRenderMode>(render_mode);
          const bool shader_blend = (rm == BatchRenderMode::ShaderBlend);
          if (SkipsBatchRenderMode(rm))
          {
            progress.Increment(active_texture_modes * 8);
            continue;
          }
          for (u32 texture_mode = 0; texture_mode < active_texture_modes; texture_mode++)
          {
            const BatchTextureMode btm = BaseTextureMode(texture_mode);
            const bool textured = (btm != BatchTextureMode::Disabled);
            const bool palette = (btm == BatchTextureMode::Palette4Bit || btm == BatchTextureMode::Palette8Bit);
            const bool sprite = (texture_mode >= static_cast<u32>(BatchTextureMode::SpriteStart));
            for (u32 dithering = 0; dithering < 2; dithering++)
            {
              for (u32 interlacing = 0; interlacing < 2; interlacing++)
              {
                for (u32 check_mask = 0; check_mask < 2; check_mask++)
                {
                  SetBatchPipelineConfig(&plconfig, pass, transparency, render_mode, texture_mode, check_mask);
                  plconfig.vertex_shader = batch_vertex_shaders[textured ? 1 : 0][palette ? 1 : 0][sprite ? 1 : 0].get();
                  // Must follow the rule the shaders were stored by: outside ShaderBlend only the
                  // Disabled entry, index 4, with check mask 0 is filled. Any other index would
                  // find a null shader, which the assert below catches.
                  plconfig.fragment_shader =
                    (*batch_fragment_shaders)[set][render_mode][shader_blend ? transparency : 4][texture_mode]
                                             [shader_blend ? check_mask : 0][dithering][interlacing]
                                               .get();
                  Assert(plconfig.vertex_shader && plconfig.fragment_shader);
                  std::unique_ptr<GPUPipeline> pipeline = g_gpu_device->CreatePipeline(plconfig, error);
                  if (!pipeline)
                    return false;
                  m_batch_pipelines[pass][transparency][render_mode][texture_mode][dithering][interlacing][check_mask] =
                    std::move(pipeline);
                  progress.Increment();
                }
              }
            }
          }
        }
      }
    }
  }

  // 9. Wireframe.
  if (m_wireframe_mode != GPUWireframeMode::Disabled)
  {
    const std::unique_ptr<GPUShader> gs = compile(GPUShaderStage::Geometry, shadergen.GenerateWireframeGeometryShader());
    const std::unique_ptr<GPUShader> fs = gs ? compile(GPUShaderStage::Fragment,
                                                       shadergen.GenerateWireframeFragmentShader()) :
                                               nullptr;
    if (!gs || !fs)
      return false;

    // Set in full here, because plconfig holds the last batch key's state after a full build but
    // has no layout or targets yet when batch_keep was given. Position and colour are all that the
    // untextured vertex shader below is fed.
    plconfig.input_layout.vertex_attributes = std::span(BATCH_ATTRIBUTES.data(), 2);
    plconfig.input_layout.vertex_stride = sizeof(BatchVertex);
    // Lines are drawn over everything and leave depth as it was.
    plconfig.depth = DepthState::Make(DepthFunc::Always, false);
    plconfig.blend = (m_wireframe_mode == GPUWireframeMode::OverlayWireframe) ? BLEND_OVERLAY : BLEND_OFF_RGB;
    plconfig.color_formats = {Format::RGBA8, Format::Unknown, Format::Unknown, Format::Unknown};
    plconfig.depth_format = batch_depth_format;
    plconfig.render_pass_flags = batch_render_pass_flags;
    plconfig.vertex_shader = batch_vertex_shaders[0][0][0].get();
    plconfig.geometry_shader = gs.get();
    plconfig.fragment_shader = fs.get();
    if (!(m_wireframe_pipeline = g_gpu_device->CreatePipeline(plconfig, error)))
      return false;
    // The geometry shader is freed at the end of this block, and utility_config is copied from
    // plconfig further down, so the pointer must not remain.
    plconfig.geometry_shader = nullptr;
    progress.Increment();
  }

  // 10. The utility passes' vertex shader.
  const std::unique_ptr<GPUShader> screen_quad_vs =
    compile(GPUShaderStage::Vertex, shadergen.GenerateScreenQuadVertexShader(1.0f));
  if (!screen_quad_vs)
    return false;
  progress.Increment();

  // 11. Utility passes.
  plconfig.layout = GPUPipeline::Layout::SingleTextureAndPushConstants;
  // These passes have no vertex attributes; the quad's vertex shader works without a vertex
  // buffer.
  plconfig.input_layout = {};
  plconfig.blend = BLEND_OFF;
  // The configs copied from here on hold this raw pointer, so screen_quad_vs has to live until the
  // last of them is used.
  plconfig.vertex_shader = screen_quad_vs.get();
  // Formats, sample count and pass flags follow the batch targets, since these passes draw into
  // the same VRAM textures.
  plconfig.color_formats = {Format::RGBA8, needs_rov_depth ? Format::R32F : Format::Unknown, Format::Unknown,
                            Format::Unknown};
  plconfig.depth_format = batch_depth_format;
  plconfig.samples = m_multisamples;
  plconfig.per_sample_shading = false;
  plconfig.render_pass_flags = batch_render_pass_flags;
  // Depth is never tested here but is written wherever a real depth buffer exists, so that it
  // follows the new VRAM contents.
  plconfig.depth = DepthState::Make(DepthFunc::Always, needs_real_depth_buffer);
  const GPUPipeline::GraphicsConfig utility_config = plconfig;

  // Builds a pipeline from `config` with a new fragment shader; counted unless told otherwise.
  const auto build = [&](std::unique_ptr<GPUPipeline>* slot, GPUPipeline::GraphicsConfig config, GPUShader* fs,
                         bool counted = true) {
    // The config is passed by value, so the short-lived shader pointer stays out of the caller's
    // copy.
    config.fragment_shader = fs;
    if (!(*slot = g_gpu_device->CreatePipeline(config, error)))
      return false;
    if (counted)
      progress.Increment();
    return true;
  };
  const auto build_with_source = [&](std::unique_ptr<GPUPipeline>* slot, const GPUPipeline::GraphicsConfig& config,
                                     const std::string& source, bool counted = true) {
    // The shader is released on return, once the pipeline has been created. A failed compile ends
    // the expression before build runs, leaving the slot alone.
    const std::unique_ptr<GPUShader> fs = compile(GPUShaderStage::Fragment, source);
    return fs && build(slot, config, fs.get(), counted);
  };

  for (u32 wrapped = 0; wrapped < 2; wrapped++)
  {
    for (u32 interlaced = 0; interlaced < 2; interlaced++)
    {
      if (!build_with_source(&m_vram_fill_pipelines[wrapped][interlaced], utility_config,
                             shadergen.GenerateVRAMFillFragmentShader(wrapped != 0, interlaced != 0)))
        return false;
    }
  }

  {
    const std::unique_ptr<GPUShader> copy_fs =
      compile(GPUShaderStage::Fragment, shadergen.GenerateVRAMCopyFragmentShader(false));
    if (!copy_fs || !build(&m_vram_copy_pipelines[0], utility_config, copy_fs.get()))
      return false;
    GPUPipeline::GraphicsConfig config = utility_config;
    // Entry 1 respects the mask bit. When depth holds the mask, the same shader does with a depth
    // test in front of it. Otherwise the shader has to read the target's old pixels as a second
    // texture, hence the other variant and layout.
    if (m_write_mask_as_depth)
    {
      config.depth = DepthState::Make(DepthFunc::GreaterEqual, true);
      if (!build(&m_vram_copy_pipelines[1], config, copy_fs.get()))
        return false;
    }
    else
    {
      config.layout = GPUPipeline::Layout::MultiTextureAndPushConstants;
      if (!build_with_source(&m_vram_copy_pipelines[1], config, shadergen.GenerateVRAMCopyFragmentShader(true)))
        return false;
    }
  }

  {
    // Uploaded pixels come from a texture buffer where the device has them, otherwise from a
    // texture.
    const bool use_buffer = features.texture_buffers;
    GPUPipeline::GraphicsConfig config = utility_config;
    if (use_buffer)
      config.layout = GPUPipeline::Layout::SingleTextureBufferAndPushConstants;
    const std::unique_ptr<GPUShader> write_fs = compile(
      GPUShaderStage::Fragment,
      shadergen.GenerateVRAMWriteFragmentShader(false, use_buffer, features.texture_buffers_emulated_with_ssbo));
    if (!write_fs || !build(&m_vram_write_pipelines[0], config, write_fs.get()))
      return false;
    if (m_write_mask_as_depth)
    {
      config.depth = DepthState::Make(DepthFunc::GreaterEqual, true);
      if (!build(&m_vram_write_pipelines[1], config, write_fs.get()))
        return false;
    }
    else
    {
      // This layout binds textures only, so the masked variant reads its pixels from a texture
      // even where entry 0 uses a buffer. Code that draws with entry 1 must therefore choose its
      // upload path by m_write_mask_as_depth as well, not just by texture buffer support.
      config.layout = GPUPipeline::Layout::MultiTextureAndPushConstants;
      if (!build_with_source(&m_vram_write_pipelines[1], config,
                             shadergen.GenerateVRAMWriteFragmentShader(true, false, false)))
        return false;
    }
  }

  {
    GPUPipeline::GraphicsConfig config = utility_config;
    // Replacement images change colour only; stored depth is kept.
    config.depth = DepthState::Make(DepthFunc::Always, false);
    if (!build_with_source(&m_vram_write_replacement_pipeline, config, shadergen.GenerateCopyFragmentShader()))
      return false;
  }

  if (m_write_mask_as_depth)
  {
    // Rebuilds the depth buffer from the mask bits already in VRAM. There is no colour target, and
    // each covered pixel's depth is overwritten without a test.
    GPUPipeline::GraphicsConfig config = utility_config;
    config.color_formats = {};
    config.blend = BLEND_OFF_NO_WRITES;
    config.depth_format = depth_buffer_format;
    config.depth = DepthState::Make(DepthFunc::Always, true);
    if (!build_with_source(&m_mask_to_depth_pipeline, config, shadergen.GenerateMaskToDepthFragmentShader()))
      return false;
  }

  // Read-back and extraction write single-sampled targets of their own.
  GPUPipeline::GraphicsConfig plain_config = utility_config;
  plain_config.color_formats = {Format::RGBA8, Format::Unknown, Format::Unknown, Format::Unknown};
  plain_config.depth_format = Format::Unknown;
  plain_config.samples = 1;
  plain_config.render_pass_flags = GPUPipeline::NoRenderPassFlags;
  plain_config.depth = DepthState::Make(DepthFunc::Always, false);
  if (!build_with_source(&m_vram_readback_pipeline, plain_config, shadergen.GenerateVRAMReadbackFragmentShader()))
    return false;
  for (u32 color_24bit = 0; color_24bit < 2; color_24bit++)
  {
    if (!build_with_source(&m_display_extract_pipelines[color_24bit], plain_config,
                           shadergen.GenerateDisplayExtractFragmentShader(color_24bit != 0, false)))
      return false;
  }

  if (m_pgxp_depth_buffer)
  {
    // Extracts colour and depth together, reading two textures and writing depth to a second R32F
    // target. It is built for the case that is not 24-bit only.
    GPUPipeline::GraphicsConfig config = plain_config;
    config.color_formats[1] = Format::R32F;
    config.layout = GPUPipeline::Layout::MultiTextureAndPushConstants;
    if (!build_with_source(&m_display_extract_depth_pipeline, config,
                           shadergen.GenerateDisplayExtractFragmentShader(false, true)))
      return false;

    config = utility_config;
    config.color_formats = {Format::R32F, Format::Unknown, Format::Unknown, Format::Unknown};
    if (!build_with_source(&m_depth_copy_pipeline, config, shadergen.GenerateCopyFragmentShader(), false))
      return false;
  }

  // 12. Downsampling.
  GPUPipeline::GraphicsConfig downsample_config = plain_config;
  if (m_downsample_mode == GPUDownsampleMode::Box)
  {
    // Integer division, so the box scale has to divide the resolution scale evenly. A resolution
    // scale of 6 with a box scale of 2 averages blocks of 3 by 3.
    const u32 factor = m_resolution_scale / GetBoxDownsampleScale(m_resolution_scale);
    if (!build_with_source(&m_downsample_first_pass_pipeline, downsample_config,
                           shadergen.GenerateBoxDownsampleFragmentShader(factor)))
      return false;
  }
  else if (m_downsample_mode == GPUDownsampleMode::Adaptive)
  {
    // Adaptive mode has its own vertex shader, which must outlive every pipeline built in this
    // block. None of those is counted singly, as the total allows one step for downsampling in
    // either mode.
    const std::unique_ptr<GPUShader> vs =
      compile(GPUShaderStage::Vertex, shadergen.GenerateDownsampleVertexShader());
    if (!vs)
      return false;
    downsample_config.vertex_shader = vs.get();
    if (!build_with_source(&m_downsample_first_pass_pipeline, downsample_config,
                           shadergen.GenerateAdaptiveDownsamplePassFragmentShader(true), false) ||
        !build_with_source(&m_downsample_mid_pass_pipeline, downsample_config,
                           shadergen.GenerateAdaptiveDownsamplePassFragmentShader(false), false))
    {
      return false;
    }

    // The blur works on a single weight per pixel, so its target has one channel.
    GPUPipeline::GraphicsConfig blur_config = downsample_config;
    blur_config.color_formats[0] = Format::R8;
    if (!build_with_source(&m_downsample_blur_pipeline, blur_config, shadergen.GenerateDownsampleBlurFragmentShader(),
                           false))
      return false;

    // The composite pass reads more than one texture, so it needs the multi-texture layout.
    GPUPipeline::GraphicsConfig composite_config = downsample_config;
    composite_config.layout = GPUPipeline::Layout::MultiTextureAndPushConstants;
    if (!build_with_source(&m_downsample_composite_pipeline, composite_config,
                           shadergen.GenerateDownsampleCompositeFragmentShader(), false))
      return false;

    // CreateSampler is given no error to fill in, so the message is set here. The two samplers
    // differ in the mip filter alone: the composite one also blends between mip levels.
    if (!(m_downsample_lod_sampler = g_gpu_device->CreateSampler(DownsampleSamplerConfig(false))))
    {
      Error::SetStringView(error, "Failed to create downsample LOD sampler.");
      return false;
    }
    if (!(m_downsample_composite_sampler = g_gpu_device->CreateSampler(DownsampleSamplerConfig(true))))
    {
      Error::SetStringView(error, "Failed to create downsample composite sampler.");
      return false;
    }
    progress.Increment();
  }

  return true;
}
