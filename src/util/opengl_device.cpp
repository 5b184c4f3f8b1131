/*
 * Runs the GPU device interface on OpenGL and OpenGL ES: it creates the context, works out which
 * features the driver can be given, streams vertex, index and uniform data, binds targets and
 * textures, draws, and presents. CreateDevice must succeed before GL work starts, and
 * DestroyDevice has to run before the destructor, while the context still exists. Clears and
 * invalidations are lazy: they wait as a state on the texture and are carried out when it is
 * bound, sampled or copied, or at once if it is a current target. Cached state in the m_last_* and
 * m_current_* members mirrors GL so that repeated binds can be skipped, so code that changes GL
 * directly must restore it or update the cache. The scissor test normally stays on, and full
 * clears and blits switch it off for their duration.
 */
#include "util/opengl_device.h"
#include "util/opengl_context_egl.h"
#include "util/opengl_stream_buffer.h"
#include "util/opengl_texture.h"
#include "util/shadergen.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"

#include <epoxy/gl.h>
#include <xxhash.h>

#include <fmt/format.h>

#include <cstring>

LOG_CHANNEL(OpenGLDevice);

// Set once a context exists and cleared again when the version check fails or in DestroyDevice, so
// it is non-null only while a context is held.
OpenGLDevice* OpenGLDevice::s_instance = nullptr;

namespace {

// Red sits in the lowest byte and alpha in the highest, so 0xFF0000FF unpacks to {1, 0, 0, 1},
// opaque red.
std::array<float, 4> UnpackColor(u32 color)
{
  return {static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
          static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>(color >> 24) / 255.0f};
}

// GL applies the scissor rectangle to glClearBuffer calls and to the draw side of a blit, so code
// that must reach the whole target turns the test off first. The rectangle itself is kept, which
// leaves m_last_scissor valid once EnableScissor is called.
void DisableScissor()
{
  glDisable(GL_SCISSOR_TEST);
}

void EnableScissor()
{
  glEnable(GL_SCISSOR_TEST);
}

std::string_view GLString(GLenum name)
{
  // glGetString returns null on an error, and a string_view must not be built from a null pointer,
  // so that case becomes an empty view.
  const char* str = reinterpret_cast<const char*>(glGetString(name));
  return str ? std::string_view(str) : std::string_view();
}

// Attaches level/layer of a texture to one attachment of the framebuffer bound at `fb_target`.
void AttachTexture(GLenum fb_target, GLenum attachment, const OpenGLTexture* tex, u32 level, u32 layer)
{
  // A null texture gives name 0, which detaches whatever the attachment point held.
  const GLuint id = tex ? tex->GetGLId() : 0;
  // The layer matters only for array textures. One with a single layer goes through its own target
  // instead, which also covers multisampled textures.
  if (tex && tex->GetLayers() > 1)
    glFramebufferTextureLayer(fb_target, attachment, id, level, layer);
  else
    glFramebufferTexture2D(fb_target, attachment, tex ? tex->GetGLTarget() : GL_TEXTURE_2D, id, level);
}

GLenum AttachmentFor(const OpenGLTexture* tex)
{
  return GPUTexture::IsDepthFormat(tex->GetFormat()) ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0;
}

} // namespace

// --- Driver facts and features ----------------------------------------------------------------

OpenGLDriverFacts OpenGLDriverFacts::Query()
{
  const auto ext = [](const char* name) { return epoxy_has_gl_extension(name); };

  // Needs a current context and a filled g_gl_caps, since it mixes values from that record with
  // direct queries. It only gathers facts; CheckFeatures makes the decisions.
  OpenGLDriverFacts f;
  f.gles = g_gl_caps.is_gles;
  // epoxy encodes the version as ten times the major number plus the minor one, so 3.1 reads as 31
  // and 4.3 as 43. The comparisons below and in CheckFeatures use that form.
  f.version = static_cast<u32>(epoxy_gl_version());
  f.vendor = g_gl_caps.vendor;
  f.renderer = g_gl_caps.renderer;
  f.arb_buffer_storage = ext("GL_ARB_buffer_storage");
  f.ext_buffer_storage = ext("GL_EXT_buffer_storage");
  f.arb_blend_func_extended = g_gl_caps.arb_blend_func_extended;
  f.ext_blend_func_extended = g_gl_caps.ext_blend_func_extended;
  f.arm_shader_framebuffer_fetch = g_gl_caps.arm_shader_framebuffer_fetch;
  f.ext_shader_framebuffer_fetch = g_gl_caps.ext_shader_framebuffer_fetch;
  f.arb_shader_storage_buffer_object = g_gl_caps.arb_shader_storage_buffer_object;
  f.arb_sample_shading = ext("GL_ARB_sample_shading");
  f.ext_disjoint_timer_query = g_gl_caps.ext_disjoint_timer_query;
  // The EXT query entry points come with the extension itself.
  f.has_disjoint_query_entry_points = f.ext_disjoint_timer_query;
  f.arb_get_program_binary = ext("GL_ARB_get_program_binary");

  // A failed glGetIntegerv leaves its output untouched, so the preset -1 survives and tells
  // CheckFeatures that the driver gave no answer.
  GLint value = -1;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
  f.max_texture_size = value;
  value = -1;
  glGetIntegerv(GL_MAX_SAMPLES, &value);
  f.max_samples = value;

  // The limits from here on are asked for only where the version or an extension defines them;
  // elsewhere the enum would raise a GL error and the field keeps its default.
  if (!f.gles || f.ext_blend_func_extended)
    glGetIntegerv(GL_MAX_DUAL_SOURCE_DRAW_BUFFERS, &f.max_dual_source_draw_buffers);
  if (f.gles ? (f.version >= 32) : (f.version >= 31))
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &f.max_texture_buffer_size);
  if ((f.gles && f.version >= 31) || (!f.gles && f.version >= 43) || f.arb_shader_storage_buffer_object)
  {
    glGetIntegerv(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS, &f.max_fragment_storage_blocks);
    GLint64 size = 0;
    glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &size);
    f.max_storage_block_size = size;
  }
  if (f.arb_get_program_binary || f.gles)
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &f.num_program_binary_formats);
  // Drops an error one of the queries may have raised, so that a later glGetError check does not
  // blame its own call for it.
  glGetError();
  return f;
}

// Makes no GL calls: the result follows from the facts and the disabled mask alone. The order
// counts in places, as the storage buffer fallback looks at the final verdict on texture buffers,
// and several features depend on the vendor flags set first.
OpenGLFeatureResult OpenGLDevice::CheckFeatures(const OpenGLDriverFacts& f, FeatureMask disabled_features)
{
  const auto has = [](const std::string& str, const char* what) { return str.find(what) != std::string::npos; };
  const bool gl = !f.gles;
  const auto gl_at_least = [&](u32 v) { return gl && f.version >= v; };
  const auto gles_at_least = [&](u32 v) { return f.gles && f.version >= v; };

  // The tests form one else-if chain, so at most one vendor flag ends up set. An unknown vendor
  // sets none and gets no vendor-specific exclusions.
  bool vendor_amd = false, vendor_nvidia = false, vendor_intel = false, vendor_arm = false, vendor_qualcomm = false,
       vendor_powervr = false;
  if (has(f.vendor, "Advanced Micro Devices") || has(f.vendor, "ATI Technologies Inc.") || has(f.vendor, "ATI"))
  {
    INFO_LOG("AMD GPU detected.");
    vendor_amd = true;
  }
  else if (has(f.vendor, "NVIDIA Corporation"))
  {
    INFO_LOG("NVIDIA GPU detected.");
    vendor_nvidia = true;
  }
  else if (has(f.vendor, "Intel"))
  {
    INFO_LOG("Intel GPU detected.");
    vendor_intel = true;
  }
  else if (has(f.vendor, "ARM"))
  {
    INFO_LOG("ARM GPU detected.");
    vendor_arm = true;
  }
  else if (has(f.vendor, "Qualcomm"))
  {
    INFO_LOG("Qualcomm GPU detected.");
    vendor_qualcomm = true;
  }
  else if (has(f.vendor, "Imagination Technologies") || has(f.renderer, "PowerVR"))
  {
    INFO_LOG("PowerVR GPU detected.");
    vendor_powervr = true;
  }
  static_cast<void>(vendor_nvidia);
  // Groups the three mobile vendors, for which PBO uploads and per-sample shading are turned off
  // and unused textures are preferred further down.
  const bool mobile = (vendor_qualcomm || vendor_arm || vendor_powervr);

  OpenGLFeatureResult r;
  // Persistent buffer storage is core from GL 4.4 and otherwise comes from the ARB or EXT
  // extension. Without it PBOs are off; mobile GPUs have them off either way, which is why the
  // warning below leaves them out.
  const bool has_buffer_storage = (f.arb_buffer_storage || gl_at_least(44) || f.ext_buffer_storage);
  r.disable_pbo = (mobile || !has_buffer_storage);
  if (!has_buffer_storage && !mobile)
    WARNING_LOG("Not using PBOs for texture uploads because buffer_storage is unavailable.");

  // Both limits are clamped from below. A size of -1 (no answer) becomes 1024, 512 is raised to
  // 1024 and 16384 stays as it is; the sample count never drops under 1. The sign is tested before
  // the cast because -1 as a u32 would win the max.
  r.max_texture_size = std::max<u32>(f.max_texture_size < 0 ? 1024u : static_cast<u32>(f.max_texture_size), 1024u);
  r.max_multisamples = std::max<u32>(f.max_samples < 0 ? 1u : static_cast<u32>(f.max_samples), 1u);
  DEV_LOG("GL_MAX_TEXTURE_SIZE: {}", r.max_texture_size);
  DEV_LOG("GL_MAX_SAMPLES: {}", r.max_multisamples);

  GPUDevice::Features& ft = r.features;
  // Needs both a way to write the second source colour (an extension, or GL 3.3) and at least one
  // draw buffer that accepts it. Having the extension alone is not enough if the driver reports a
  // limit of 0.
  ft.dual_source_blend =
    !(disabled_features & FEATURE_MASK_DUAL_SOURCE_BLEND) && f.max_dual_source_draw_buffers >= 1 &&
    (f.arb_blend_func_extended || gl_at_least(33) || f.ext_blend_func_extended);
  // Either mask bit turns this off: disabling feedback loops also disables framebuffer fetch.
  ft.framebuffer_fetch = !(disabled_features & (FEATURE_MASK_FEEDBACK_LOOPS | FEATURE_MASK_FRAMEBUFFER_FETCH)) &&
                         (f.arm_shader_framebuffer_fetch || f.ext_shader_framebuffer_fetch);

  const bool texture_buffers_allowed = !(disabled_features & FEATURE_MASK_TEXTURE_BUFFERS);
  ft.texture_buffers = texture_buffers_allowed && (gles_at_least(32) || gl_at_least(31));
  // ANGLE loses native texture buffers whatever version it reports, but can still get the storage
  // buffer path below.
  if (ft.texture_buffers && has(f.renderer, "ANGLE"))
    ft.texture_buffers = false;
  if (ft.texture_buffers)
  {
    // Counted in elements. A driver reporting 65536 fails the test and goes on to the storage
    // buffer check, while one reporting exactly 2097152 passes.
    static constexpr s32 MIN_TEXEL_BUFFER_ELEMENTS = 2097152;
    DEV_LOG("GL_MAX_TEXTURE_BUFFER_SIZE: {}", f.max_texture_buffer_size);
    if (f.max_texture_buffer_size < MIN_TEXEL_BUFFER_ELEMENTS)
    {
      WARNING_LOG("GL_MAX_TEXTURE_BUFFER_SIZE ({}) is below required minimum ({}), not using texture buffers.",
                  f.max_texture_buffer_size, MIN_TEXEL_BUFFER_ELEMENTS);
      ft.texture_buffers = false;
    }
  }
  // Reached when native texture buffers are missing, too small or ruled out, but not when the
  // caller disabled them: the mask bit blocks the emulation as well.
  if (texture_buffers_allowed && !ft.texture_buffers)
  {
    s32 blocks = 0;
    s64 block_size = 0;
    // The same version and extension condition under which Query reads these two limits. If it
    // does not hold, both stay 0 and the test below fails.
    if (gl_at_least(43) || gles_at_least(31) || f.arb_shader_storage_buffer_object)
    {
      blocks = f.max_fragment_storage_blocks;
      block_size = f.max_storage_block_size;
      DEV_LOG("GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS: {}", blocks);
      DEV_LOG("GL_MAX_SHADER_STORAGE_BLOCK_SIZE: {}", block_size);
    }
    if (blocks > 0 && block_size >= 1048576)
    {
      INFO_LOG("Using shader storage buffers for VRAM writes.");
      // With emulation both flags are set: texture_buffers says that the feature can be used, and
      // the second flag makes CreateTextureBuffer and SetTextureBuffer work with a storage buffer
      // instead of a buffer texture.
      ft.texture_buffers = true;
      ft.texture_buffers_emulated_with_ssbo = true;
    }
    else
    {
      WARNING_LOG("Both texture buffers and SSBOs are not supported. Performance will suffer.");
    }
  }

  ft.per_sample_shading =
    (gles_at_least(32) || gl_at_least(40) || f.arb_sample_shading) && !vendor_amd && !vendor_intel && !mobile;
  // GLSL has the noperspective qualifier on desktop GL, but core GLSL ES does not.
  ft.noperspective_interpolation = gl;
  ft.texture_copy_to_self = !vendor_arm && !(disabled_features & FEATURE_MASK_TEXTURE_COPY_TO_SELF);
  ft.feedback_loops = false;
  ft.geometry_shaders = !(disabled_features & FEATURE_MASK_GEOMETRY_SHADERS) && (gles_at_least(32) || gl_at_least(32));
  ft.partial_msaa_resolve = true;
  ft.memory_import = true;
  ft.explicit_present = false;
  ft.shader_cache = false;
  ft.raster_order_views = false;
  // Elapsed-time queries are taken as present on desktop GL. On ES they need the disjoint timer
  // extension, whose glBeginQueryEXT family the timing code below calls.
  ft.gpu_timing = gl || (f.ext_disjoint_timer_query && f.has_disjoint_query_entry_points);

  if (f.arb_get_program_binary || f.gles)
  {
    DEV_LOG("{} program binary formats supported by driver", f.num_program_binary_formats);
    // A driver can expose the program binary calls and still list zero formats. Nothing could be
    // saved then, so the cache is left off.
    ft.pipeline_cache = (f.num_program_binary_formats > 0);
  }
  if (!ft.pipeline_cache)
  {
    WARNING_LOG("Your GL driver does not support program binaries. Hopefully it has a built-in cache, otherwise "
                "startup will be slow due to compiling shaders.");
  }

  ft.prefer_unused_textures = (mobile || f.gles);

  if (vendor_intel)
  {
    WARNING_LOG("Disabling async downloads with PBOs due to it being broken on Intel drivers.");
    r.disable_async_download = true;
  }

  return r;
}

// --- Creation and tear-down -------------------------------------------------------------------

OpenGLDevice::OpenGLDevice() = default;

// DestroyDevice must have run by now. The asserts catch a device dropped with a live context or an
// open pipeline cache file, neither of which is released here.
OpenGLDevice::~OpenGLDevice()
{
  AssertMsg(!m_gl_context, "!m_gl_context");
  AssertMsg(!m_pipeline_disk_cache_file, "!m_pipeline_disk_cache_file");
  // Framebuffers went with the context in DestroyDevice: GL cannot be called without one.
  if (s_instance == this)
    s_instance = nullptr;
}

// Without a context this answers OpenGL, so the result tells the two APIs apart only after
// CreateDevice.
RenderAPI OpenGLDevice::GetRenderAPI() const
{
  return (m_gl_context && m_gl_context->IsGLES()) ? RenderAPI::OpenGLES : RenderAPI::OpenGL;
}

bool OpenGLDevice::HasSurface() const
{
  return !m_window_info.IsSurfaceless();
}

// The adapter, presentation thread and exclusive fullscreen arguments have no effect here. Work
// goes in a fixed order: context, version check, first black frame, debug output, feature
// decisions and then the buffers, whose setup depends on m_disable_pbo from the feature step.
bool OpenGLDevice::CreateDevice(std::string_view adapter, bool threaded_presentation,
                                std::optional<bool> exclusive_fullscreen_control, FeatureMask disabled_features,
                                Error* error)
{
  static_cast<void>(adapter);
  static_cast<void>(threaded_presentation);
  static_cast<void>(exclusive_fullscreen_control);

  m_gl_context = OpenGLContext::Create(m_window_info, error);
  if (!m_gl_context)
  {
    ERROR_LOG("Failed to create any GL context");
    return false;
  }
  s_instance = this;

  // The context may have settled on other surface details than those asked for, so its copy of the
  // window info replaces the device's.
  m_window_info = m_gl_context->GetWindowInfo();
  // GL only gets a swap interval of 0 or 1. Mailbox is folded into FIFO, since SetSwapInterval
  // would otherwise treat it as unsynchronised.
  if (m_vsync_mode == GPUVSyncMode::Mailbox)
    m_vsync_mode = GPUVSyncMode::FIFO;

  const u32 version = static_cast<u32>(epoxy_gl_version());
  // ES needs 3.1. Desktop GL needs 3.1 too, but an older version passes if it has uniform buffers
  // as an extension, because PushUniformBuffer and UnmapUniformBuffer rely on them.
  const bool version_ok = m_gl_context->IsGLES() ? (version >= 31) :
                                                   (version >= 31 || epoxy_has_gl_extension("GL_ARB_uniform_buffer_object"));
  if (!version_ok)
  {
    Host::ReportErrorAsync(Host::LookupTranslationString("GPUDevice", "Error"),
                           Host::LookupTranslationString("GPUDevice",
                                                         "OpenGL renderer unavailable, your driver or hardware is not "
                                                         "recent enough. OpenGL 3.1 or OpenGL ES 3.1 is required."));
    m_gl_context.reset();
    s_instance = nullptr;
    return false;
  }

  if (HasSurface())
  {
    SetSwapInterval();
    ClearWindowAndSwap();
  }

  if (m_debug_device && epoxy_has_gl_extension("GL_KHR_debug"))
  {
    // Captures nothing, so it converts to the plain function pointer GL takes. High and medium
    // severities become errors and warnings, low ones are logged as information, and notifications
    // fall into the default case and are dropped.
    const auto callback = [](GLenum, GLenum, GLuint, GLenum severity, GLsizei, const GLchar* message,
                             const void*) {
      switch (severity)
      {
        case GL_DEBUG_SEVERITY_HIGH_KHR:
          NAMED_FUNCTION_LOG(LOGLEVEL::Error, "GLDebugCallback", "{}", message);
          break;
        case GL_DEBUG_SEVERITY_MEDIUM_KHR:
          NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "GLDebugCallback", "{}", message);
          break;
        case GL_DEBUG_SEVERITY_LOW_KHR:
          INFO_LOG("{}", message);
          break;
        default:
          break;
      }
    };
    if (m_gl_context->IsGLES())
      glDebugMessageCallbackKHR(callback, nullptr);
    else
      glDebugMessageCallback(callback, nullptr);
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output makes the driver run the callback inside the GL call that caused the
    // message, on the same thread, so a breakpoint in it shows the offending call on the stack.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  }
  else
  {
    // Debug names are dropped everywhere.
    g_gl_caps.has_object_label = false;
  }

  // Has to come before CreateBuffers and before textures are made, as both depend on the limits
  // and PBO flags copied here.
  const OpenGLFeatureResult features = CheckFeatures(OpenGLDriverFacts::Query(), disabled_features);
  m_features = features.features;
  m_max_texture_size = features.max_texture_size;
  m_max_multisamples = features.max_multisamples;
  m_disable_pbo = features.disable_pbo;
  m_disable_async_download = features.disable_async_download;

  if (!CreateBuffers())
    return false;

  // From here on the scissor test is expected to be on. The helpers that turn it off turn it on
  // again without asking what it was before.
  EnableScissor();
  return true;
}

// Stops at the first failure and leaves what was already made in the members. DestroyBuffers can
// release such a partial set, since it tests the framebuffer names and resetting a null pointer
// does nothing.
bool OpenGLDevice::CreateBuffers()
{
  if (!(m_vertex_buffer = OpenGLStreamBuffer::Create(GL_ARRAY_BUFFER, VERTEX_BUFFER_SIZE)) ||
      !(m_index_buffer = OpenGLStreamBuffer::Create(GL_ELEMENT_ARRAY_BUFFER, INDEX_BUFFER_SIZE)) ||
      !(m_uniform_buffer = OpenGLStreamBuffer::Create(GL_UNIFORM_BUFFER, UNIFORM_BUFFER_SIZE)))
  {
    ERROR_LOG("Failed to create one or more device buffers.");
    return false;
  }

  GLint align = 1;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
  // The driver's smallest step between uniform block offsets, kept at 1 or more. Map receives it
  // as the alignment, and glBindBufferRange rejects an offset that is not a multiple of it.
  m_uniform_buffer_alignment = static_cast<u32>(std::max(align, 1));

  if (!m_disable_pbo)
  {
    m_texture_stream_buffer = OpenGLStreamBuffer::Create(GL_PIXEL_UNPACK_BUFFER, TEXTURE_STREAM_BUFFER_SIZE);
    if (!m_texture_stream_buffer)
    {
      ERROR_LOG("Failed to create texture stream buffer");
      return false;
    }
    // While a buffer is bound here, GL reads the data pointer of a texture upload as an offset
    // into that buffer. The binding is cleared so that uploads from ordinary memory work.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  // Hands over a raw pointer, null when PBOs are off. The device keeps ownership, so
  // DestroyBuffers takes the pointer back before it frees the buffer.
  OpenGLTexture::SetUploadStream(m_texture_stream_buffer.get());

  // Discards an older error so that the check after glGenFramebuffers reports only on that call.
  glGetError();
  GLuint fbos[2] = {};
  glGenFramebuffers(2, fbos);
  if (const GLenum err = glGetError(); err != GL_NO_ERROR)
  {
    ERROR_LOG("Failed to create framebuffers: {}", err);
    return false;
  }
  // Two scratch framebuffers kept apart from the cached ones. Copies and resolves attach their
  // source to the read one and their destination to the write one, and CommitPendingClear borrows
  // the write one.
  m_read_fbo = fbos[0];
  m_write_fbo = fbos[1];
  return true;
}

void OpenGLDevice::DestroyBuffers()
{
  if (m_write_fbo != 0)
    glDeleteFramebuffers(1, &m_write_fbo);
  if (m_read_fbo != 0)
    glDeleteFramebuffers(1, &m_read_fbo);
  m_write_fbo = 0;
  m_read_fbo = 0;
  // Must precede the reset below, or the texture code would hold a pointer to a freed stream
  // buffer.
  OpenGLTexture::SetUploadStream(nullptr);
  m_texture_stream_buffer.reset();
  m_uniform_buffer.reset();
  m_index_buffer.reset();
  m_vertex_buffer.reset();
}

// Does nothing without a context, so a second call is harmless. The deletions are GL calls and
// need the context current, which is why it is released and destroyed only after them.
void OpenGLDevice::DestroyDevice()
{
  if (!m_gl_context)
    return;

  ClosePipelineCache();
  for (const auto& [key, fbo] : m_framebuffer_cache)
    glDeleteFramebuffers(1, &fbo);
  m_framebuffer_cache.clear();
  DestroyTimestampQueries();
  DestroyBuffers();

  m_gl_context->ReleaseCurrent();
  m_gl_context.reset();
  s_instance = nullptr;
}

// Only FIFO waits for vertical sync; the other modes get interval 0. The window framebuffer is
// bound during the call, and the earlier draw binding is read from GL and put back, so the method
// can run in the middle of a frame.
void OpenGLDevice::SetSwapInterval()
{
  const s32 interval = (m_vsync_mode == GPUVSyncMode::FIFO) ? 1 : 0;
  GLint current_fbo = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &current_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (!m_gl_context->SetSwapInterval(interval))
    WARNING_LOG("Failed to set swap interval to {}", interval);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(current_fbo));
}

// Puts back the write mask of the last blend state after a clear has opened all channels. Bits 0
// to 3 stand for red, green, blue and alpha, so a mask of 0x7 writes colour and leaves alpha
// alone.
void OpenGLDevice::RestoreColorMask()
{
  const u32 mask = m_last_blend_state.write_mask();
  glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
}

// Shows one opaque black frame on a new surface, whose contents are undefined until something is
// drawn. The colour mask also limits glClearBufferfv, so it is opened along with the scissor, and
// both are restored with the draw framebuffer afterwards.
void OpenGLDevice::ClearWindowAndSwap()
{
  static constexpr float clear_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  DisableScissor();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearBufferfv(GL_COLOR, 0, clear_color);
  RestoreColorMask();
  EnableScissor();
  m_gl_context->SwapBuffers();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_current_fbo);
}

// Switches the context to drawing without a window but keeps the context and its objects. Once the
// type is Surfaceless, HasSurface returns false, so resizing and swap interval changes are skipped
// and BeginPresent takes its no-window path.
void OpenGLDevice::DestroySurface()
{
  if (!m_gl_context)
    return;

  m_window_info.type = WindowInfo::Type::Surfaceless;
  m_window_info.window_handle = nullptr;
  m_window_info.surface_width = 0;
  m_window_info.surface_height = 0;
  m_window_info.surface_scale = 1.0f;
  m_window_info.surface_refresh_rate = 0.0f;
  if (!m_gl_context->ChangeSurface(m_window_info))
    ERROR_LOG("Failed to switch to surfaceless");
}

bool OpenGLDevice::UpdateWindow()
{
  Assert(m_gl_context);
  // The old surface goes before the new window is requested. If none is provided, the method
  // returns false and the device stays surfaceless.
  DestroySurface();

  std::optional<WindowInfo> new_wi = Host::AcquireRenderWindow(false);
  if (!new_wi.has_value())
    return false;

  GENERIC_LOG("GPUDevice", LOGLEVEL::Info, "Render window is {}x{}.", new_wi->surface_width, new_wi->surface_height);
  m_window_info = new_wi.value();
  if (!m_gl_context->ChangeSurface(m_window_info))
  {
    ERROR_LOG("Failed to change surface");
    return false;
  }

  m_window_info = m_gl_context->GetWindowInfo();
  if (HasSurface())
  {
    // The swap interval belongs to the surface rather than the device, so it is applied again
    // after each change of window.
    SetSwapInterval();
    ClearWindowAndSwap();
  }
  return true;
}

void OpenGLDevice::ResizeWindow(u32 new_window_width, u32 new_window_height, float new_window_scale)
{
  if (!HasSurface())
    return;

  // Stored before the size comparison, so a change of scale alone still takes effect although the
  // surface is not resized.
  m_window_info.surface_scale = new_window_scale;
  if (m_window_info.surface_width == new_window_width && m_window_info.surface_height == new_window_height)
    return;

  m_gl_context->ResizeSurface(new_window_width, new_window_height);
  m_window_info = m_gl_context->GetWindowInfo();
  // The copy from the context has just overwritten the scale, and ResizeSurface was given only a
  // width and a height, so the new scale is written once more.
  m_window_info.surface_scale = new_window_scale;
}

std::string OpenGLDevice::GetDriverInfo() const
{
  return fmt::format("OpenGL Context:\n{}\n{} {}\nGLSL: {}", GLString(GL_VERSION), GLString(GL_VENDOR),
                     GLString(GL_RENDERER), GLString(GL_SHADING_LANGUAGE_VERSION));
}

void OpenGLDevice::FlushCommands()
{
  glFlush();
}

bool OpenGLDevice::SupportsTextureFormat(GPUTexture::Format format) const
{
  // A zero internal format in the mapping marks a format that this API cannot hold. The answer can
  // differ between GL and ES.
  return std::get<0>(OpenGLTexture::GetPixelFormatMapping(format, g_gl_caps.is_gles)) != 0;
}

void OpenGLDevice::SetVSyncMode(GPUVSyncMode mode, bool allow_present_throttle)
{
  m_allow_present_throttle = allow_present_throttle;
  // Folded before the comparison, so asking for Mailbox while FIFO is active changes nothing. The
  // throttle flag is stored first and is updated even then.
  if (mode == GPUVSyncMode::Mailbox)
    mode = GPUVSyncMode::FIFO;
  if (m_vsync_mode == mode)
    return;

  m_vsync_mode = mode;
  if (HasSurface())
    SetSwapInterval();
}

// --- Resources ---------------------------------------------------------------------------------

std::unique_ptr<GPUTexture> OpenGLDevice::CreateTexture(u32 width, u32 height, u32 layers, u32 levels, u32 samples,
                                                        GPUTexture::Type type, GPUTexture::Format format,
                                                        const void* data, u32 data_stride)
{
  return OpenGLTexture::Create(width, height, layers, levels, samples, type, format, data, data_stride);
}

std::unique_ptr<GPUSampler> OpenGLDevice::CreateSampler(const GPUSampler::Config& config)
{
  return OpenGLSampler::Create(config);
}

std::unique_ptr<GPUTextureBuffer> OpenGLDevice::CreateTextureBuffer(GPUTextureBuffer::Format format,
                                                                    u32 size_in_elements)
{
  return OpenGLTextureBuffer::Create(format, size_in_elements, m_features.texture_buffers_emulated_with_ssbo);
}

std::unique_ptr<GPUDownloadTexture> OpenGLDevice::CreateDownloadTexture(u32 width, u32 height,
                                                                        GPUTexture::Format format, void* memory,
                                                                        size_t memory_size, u32 memory_stride)
{
  // The last argument allows readback through a PBO. It is false if PBOs are off altogether or if
  // only asynchronous downloads were ruled out, as CheckFeatures does for Intel.
  return OpenGLDownloadTexture::Create(width, height, format, memory, memory_size, memory_stride,
                                       !m_disable_pbo && !m_disable_async_download);
}

std::unique_ptr<GPUDownloadTexture> OpenGLDevice::CreateDownloadTexture(u32 width, u32 height,
                                                                        GPUTexture::Format format)
{
  return CreateDownloadTexture(width, height, format, nullptr, 0, 0);
}

// --- Pending clears ----------------------------------------------------------------------------

void OpenGLDevice::ClearDepthAttachment(float depth)
{
  // Clears the depth of whatever draw framebuffer is bound, so the caller has to bind the right
  // one first. GL ignores a depth clear while depth writes are masked; the mask is therefore
  // forced on and set back to GL_FALSE only if the cached depth state had it off.
  DisableScissor();
  const bool force_write = !m_last_depth_state.depth_write();
  if (force_write)
    glDepthMask(GL_TRUE);
  glClearBufferfv(GL_DEPTH, 0, &depth);
  if (force_write)
    glDepthMask(GL_FALSE);
  EnableScissor();
}

// Expects the texture to be colour attachment `index` of the bound draw framebuffer. The
// invalidate names the attachment and the clear names the draw buffer; both reach the same image
// because CreateFramebuffer maps draw buffer i to attachment i.
void OpenGLDevice::CommitAttachmentClear(u32 index, OpenGLTexture* tex)
{
  if (tex->GetState() == GPUTexture::State::Invalidated)
  {
    // Invalidated contents may be anything, so without driver support it is enough to mark the
    // texture Dirty below.
    if (g_gl_caps.has_invalidate_framebuffer)
    {
      const GLenum attachment = GL_COLOR_ATTACHMENT0 + index;
      glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, 1, &attachment);
    }
  }
  else if (tex->GetState() == GPUTexture::State::Cleared)
  {
    const std::array<float, 4> color = UnpackColor(tex->GetClearColor());
    DisableScissor();
    // The mask is opened only if the last blend state hides a channel. A clear under a mask of
    // 0x7, for instance, would leave the old alpha in place.
    const bool force_mask = (m_last_blend_state.write_mask() != 0xF);
    if (force_mask)
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, static_cast<GLint>(index), color.data());
    if (force_mask)
      RestoreColorMask();
    EnableScissor();
  }
  // Dirty means that the contents are real and no clear is pending. Without this the next
  // SetRenderTargets would clear again and wipe what was drawn.
  tex->SetState(GPUTexture::State::Dirty);
}

// The depth counterpart of CommitAttachmentClear, also working on the bound draw framebuffer.
// Textures that are already Dirty pass through unchanged.
void OpenGLDevice::CommitDepthClear(OpenGLTexture* tex)
{
  if (tex->GetState() == GPUTexture::State::Cleared)
  {
    ClearDepthAttachment(tex->GetClearDepth());
  }
  else if (tex->GetState() == GPUTexture::State::Invalidated && g_gl_caps.has_invalidate_framebuffer)
  {
    const GLenum attachment = GL_DEPTH_ATTACHMENT;
    glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, 1, &attachment);
  }
  tex->SetState(GPUTexture::State::Dirty);
}

// Carries out a waiting clear or invalidation for a texture that need not be attached anywhere,
// before it is sampled or copied. The direct texture calls come first as they touch no bindings;
// the scratch framebuffer is the fallback.
void OpenGLDevice::CommitPendingClear(OpenGLTexture* tex)
{
  const GPUTexture::State state = tex->GetState();
  if (state == GPUTexture::State::Dirty)
    return;
  tex->SetState(GPUTexture::State::Dirty);

  const bool depth = GPUTexture::IsDepthFormat(tex->GetFormat());
  if (state == GPUTexture::State::Cleared && g_gl_caps.has_clear_tex_image)
  {
    if (depth)
    {
      const float value = tex->GetClearDepth();
      glClearTexImage(tex->GetGLId(), 0, GL_DEPTH_COMPONENT, GL_FLOAT, &value);
    }
    else
    {
      const std::array<float, 4> color = UnpackColor(tex->GetClearColor());
      glClearTexImage(tex->GetGLId(), 0, GL_RGBA, GL_FLOAT, color.data());
    }
    return;
  }
  if (state == GPUTexture::State::Invalidated)
  {
    if (g_gl_caps.has_invalidate_tex_image)
    {
      glInvalidateTexImage(tex->GetGLId(), 0);
      return;
    }
    // With neither way to invalidate there is nothing to tell the driver, and the state is already
    // Dirty.
    if (!g_gl_caps.has_invalidate_framebuffer)
      return;
  }

  // Through the write framebuffer, outside the bound one.
  const GLenum attachment = AttachmentFor(tex);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_write_fbo);
  AttachTexture(GL_DRAW_FRAMEBUFFER, attachment, tex, 0, 0);
  if (state == GPUTexture::State::Invalidated)
  {
    glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, 1, &attachment);
  }
  else if (depth)
  {
    ClearDepthAttachment(tex->GetClearDepth());
  }
  else
  {
    const std::array<float, 4> color = UnpackColor(tex->GetClearColor());
    DisableScissor();
    const bool force_mask = (m_last_blend_state.write_mask() != 0xF);
    if (force_mask)
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, 0, color.data());
    if (force_mask)
      RestoreColorMask();
    EnableScissor();
  }
  // The scratch framebuffer is shared with copies and resolves. A depth texture left on it would
  // still be attached during a later colour operation, so the point is emptied before the current
  // framebuffer returns.
  AttachTexture(GL_DRAW_FRAMEBUFFER, attachment, nullptr, 0, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_current_fbo);
}

// A bound target is cleared at once, because the draw calls do not look for pending clears. For an
// unbound one the clear waits until it is bound, sampled or copied.
void OpenGLDevice::ClearRenderTarget(GPUTexture* t, u32 c)
{
  GPUDevice::ClearRenderTarget(t, c);
  for (u32 i = 0; i < m_num_current_render_targets; i++)
  {
    if (m_current_render_targets[i] == t)
    {
      CommitAttachmentClear(i, m_current_render_targets[i]);
      break;
    }
  }
}

void OpenGLDevice::ClearDepth(GPUTexture* t, float d)
{
  GPUDevice::ClearDepth(t, d);
  if (m_current_depth_target == t)
  {
    // Uses the value passed in and marks the texture Dirty, so SetRenderTargets does not clear it
    // a second time.
    ClearDepthAttachment(d);
    t->SetState(GPUTexture::State::Dirty);
  }
}

void OpenGLDevice::InvalidateRenderTarget(GPUTexture* t)
{
  GPUDevice::InvalidateRenderTarget(t);
  // A bound colour target goes through CommitAttachmentClear, which handles the Invalidated state
  // too. Depth is done in place, and unbound textures keep the state for later.
  if (t->IsRenderTarget())
  {
    for (u32 i = 0; i < m_num_current_render_targets; i++)
    {
      if (m_current_render_targets[i] == t)
      {
        CommitAttachmentClear(i, m_current_render_targets[i]);
        return;
      }
    }
  }
  else if (m_current_depth_target == t)
  {
    if (g_gl_caps.has_invalidate_framebuffer)
    {
      const GLenum attachment = GL_DEPTH_ATTACHMENT;
      glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, 1, &attachment);
    }
    t->SetState(GPUTexture::State::Dirty);
  }
}

// --- Framebuffers ------------------------------------------------------------------------------

bool OpenGLDevice::FramebufferKey::operator==(const FramebufferKey& rhs) const
{
  // Compares raw bytes, as the hash below does, so unused target slots have to be zero.
  // SetRenderTargets starts from an empty key for that reason; a stray pointer in slot 1 would
  // make two equal one-target keys differ.
  return std::memcmp(this, &rhs, sizeof(*this)) == 0;
}

size_t OpenGLDevice::FramebufferKeyHash::operator()(const FramebufferKey& key) const
{
  return static_cast<size_t>(XXH3_64bits(&key, sizeof(key)));
}

// Returns 0 on failure, which is unambiguous because GL never generates that name. Only level 0
// and layer 0 of each texture are attached.
u32 OpenGLDevice::CreateFramebuffer(const FramebufferKey& key)
{
  // Clears a stale error first, so the check after the attachments covers this framebuffer alone.
  glGetError();
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);

  std::array<GLenum, MAX_RENDER_TARGETS> buffers = {};
  for (u32 i = 0; i < key.num_rts; i++)
  {
    AttachTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, static_cast<OpenGLTexture*>(key.rts[i]), 0, 0);
    buffers[i] = GL_COLOR_ATTACHMENT0 + i;
  }
  if (key.ds)
    AttachTexture(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, static_cast<OpenGLTexture*>(key.ds), 0, 0);
  // Sends shader output i to colour attachment i. With no colour targets the count is 0, which
  // disables colour output and gives a depth-only framebuffer.
  glDrawBuffers(static_cast<GLsizei>(key.num_rts), buffers.data());

  // One variable carries either a GL error or an incomplete status, so both end in the same log
  // line and the same clean-up.
  GLenum err = glGetError();
  if (err == GL_NO_ERROR)
  {
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
      err = status;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_current_fbo);
  if (err != GL_NO_ERROR)
  {
    ERROR_LOG("Failed to create GL framebuffer: {}", err);
    glDeleteFramebuffers(1, &fbo);
    return 0;
  }
  return fbo;
}

u32 OpenGLDevice::LookupFramebuffer(const FramebufferKey& key)
{
  if (const auto it = m_framebuffer_cache.find(key); it != m_framebuffer_cache.end())
    return it->second;

  const u32 fbo = CreateFramebuffer(key);
  // Failures are not cached, so the next request for the same targets tries again. The key holds
  // plain texture pointers; UnbindTexture removes the entry before such a pointer can go stale.
  if (fbo != 0)
    m_framebuffer_cache.emplace(key, fbo);
  return fbo;
}

void OpenGLDevice::SetRenderTargets(GPUTexture* const* rts, u32 num_rts, GPUTexture* ds,
                                    GPUPipeline::RenderPassFlag flags)
{
  static_cast<void>(flags);
  DebugAssert(num_rts <= MAX_RENDER_TARGETS);

  bool changed = (m_num_current_render_targets != num_rts || m_current_depth_target != ds);
  bool needs_rt_clear = false;
  // Runs over all slots, not just the first `num_rts`, so targets left from a larger set are
  // nulled. Going from two targets to one, slot 1 becomes null and counts as a change.
  for (u32 i = 0; i < MAX_RENDER_TARGETS; i++)
  {
    OpenGLTexture* const rt = (i < num_rts) ? static_cast<OpenGLTexture*>(rts[i]) : nullptr;
    changed |= (m_current_render_targets[i] != rt);
    m_current_render_targets[i] = rt;
    needs_rt_clear |= (rt && rt->GetState() != GPUTexture::State::Dirty);
  }
  m_num_current_render_targets = num_rts;
  m_current_depth_target = static_cast<OpenGLTexture*>(ds);
  const bool needs_ds_clear = (ds && ds->GetState() != GPUTexture::State::Dirty);

  if (changed)
  {
    // With neither colour nor depth targets the name stays 0, which selects the window
    // framebuffer.
    GLuint fbo = 0;
    if (num_rts > 0 || ds)
    {
      FramebufferKey key = {};
      for (u32 i = 0; i < num_rts; i++)
        key.rts[i] = rts[i];
      key.ds = ds;
      key.num_rts = num_rts;
      fbo = LookupFramebuffer(key);
      if (fbo == 0)
      {
        ERROR_LOG("Failed to get FBO for {} render targets", num_rts);
        // Forgets the targets, so `changed` is true again the next time these textures are set and
        // the lookup is retried.
        m_current_fbo = 0;
        m_current_render_targets = {};
        m_num_current_render_targets = 0;
        m_current_depth_target = nullptr;
        return;
      }
    }

    s_stats.num_render_passes++;
    m_current_fbo = fbo;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  }

  // Pending clears come after the bind because the commit helpers act on the bound framebuffer.
  // They run even if the set did not change, since a texture can have gained a new state in
  // between.
  if (needs_rt_clear)
  {
    for (u32 i = 0; i < num_rts; i++)
    {
      if (m_current_render_targets[i]->GetState() != GPUTexture::State::Dirty)
        CommitAttachmentClear(i, m_current_render_targets[i]);
    }
  }
  if (needs_ds_clear)
    CommitDepthClear(m_current_depth_target);
}

// Returns to the device's draw framebuffer after the scratch ones were in use. Binding
// GL_FRAMEBUFFER sets both the read and the draw side, so one call is enough when the current
// framebuffer is 0.
void OpenGLDevice::RestoreFramebufferBindings()
{
  if (m_current_fbo != 0)
  {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_current_fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  else
  {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
}

void OpenGLDevice::CopyTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32 dst_layer, u32 dst_level,
                                     GPUTexture* src, u32 src_x, u32 src_y, u32 src_layer, u32 src_level, u32 width,
                                     u32 height)
{
  OpenGLTexture* const D = static_cast<OpenGLTexture*>(dst);
  OpenGLTexture* const S = static_cast<OpenGLTexture*>(src);
  // Both textures need real contents first. A clear still waiting on the source would leave the
  // copy reading old pixels, and one waiting on the destination would later erase the copied
  // region.
  CommitPendingClear(D);
  CommitPendingClear(S);
  s_stats.num_copies++;

  // Each texture is named with its own target: an array layer or a multisampled texture cannot be
  // reached as GL_TEXTURE_2D.
  if (g_gl_caps.arb_copy_image)
  {
    glCopyImageSubData(S->GetGLId(), S->GetGLTarget(), src_level, src_x, src_y, src_layer, D->GetGLId(),
                       D->GetGLTarget(), dst_level, dst_x, dst_y, dst_layer, width, height, 1);
    return;
  }
  if (g_gl_caps.ext_copy_image)
  {
    glCopyImageSubDataEXT(S->GetGLId(), S->GetGLTarget(), src_level, src_x, src_y, src_layer, D->GetGLId(),
                          D->GetGLTarget(), dst_level, dst_x, dst_y, dst_layer, width, height, 1);
    return;
  }
  if (g_gl_caps.oes_copy_image)
  {
    glCopyImageSubDataOES(S->GetGLId(), S->GetGLTarget(), src_level, src_x, src_y, src_layer, D->GetGLId(),
                          D->GetGLTarget(), dst_level, dst_x, dst_y, dst_layer, width, height, 1);
    return;
  }

  // Depth formats go through depth attachments and the depth (and stencil) bits: a colour blit copies nothing.
  const GLenum attachment = OpenGLTexture::GetCopyAttachment(D->GetFormat());
  // The blit mask must match the attachment: colour, depth alone, or depth with stencil.
  const GLbitfield mask = (attachment == GL_COLOR_ATTACHMENT0) ? GL_COLOR_BUFFER_BIT :
                          (attachment == GL_DEPTH_ATTACHMENT)  ? GL_DEPTH_BUFFER_BIT :
                                                                 (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_read_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_write_fbo);
  AttachTexture(GL_READ_FRAMEBUFFER, attachment, S, src_level, src_layer);
  AttachTexture(GL_DRAW_FRAMEBUFFER, attachment, D, dst_level, dst_layer);
  DisableScissor();
  // Blit rectangles are given as corners with the far edge excluded, so x = 16 and width = 32
  // cover 16 to 48. GL accepts only GL_NEAREST for depth and stencil blits.
  glBlitFramebuffer(src_x, src_y, src_x + width, src_y + height, dst_x, dst_y, dst_x + width, dst_y + height, mask,
                    GL_NEAREST);
  EnableScissor();
  // Left attached, a depth-stencil texture would keep its stencil half in the next depth-only copy.
  AttachTexture(GL_READ_FRAMEBUFFER, attachment, nullptr, 0, 0);
  AttachTexture(GL_DRAW_FRAMEBUFFER, attachment, nullptr, 0, 0);
  RestoreFramebufferBindings();
}

// Blitting from a multisampled read framebuffer to a single-sampled one makes GL resolve the
// samples. The source is read at level 0, layer 0, and only colour is handled.
void OpenGLDevice::ResolveTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32 dst_layer, u32 dst_level,
                                        GPUTexture* src, u32 src_x, u32 src_y, u32 width, u32 height)
{
  OpenGLTexture* const D = static_cast<OpenGLTexture*>(dst);
  OpenGLTexture* const S = static_cast<OpenGLTexture*>(src);
  // Measured against the chosen level: for a 1024x512 texture, level 1 is 512x256, so a resolve of
  // that size counts as whole.
  const bool whole_level = (width == D->GetMipWidth(dst_level) && height == D->GetMipHeight(dst_level));

  CommitPendingClear(S);
  // A clear waiting on the destination is worth doing only if part of the level survives the
  // resolve.
  if (!whole_level)
    CommitPendingClear(D);

  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_read_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_write_fbo);
  AttachTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, D, dst_level, dst_layer);
  AttachTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, S, 0, 0);

  if (whole_level)
  {
    // Drops a pending clear that was not carried out, which would otherwise wipe the resolved
    // image at the next bind. The invalidate must stay ahead of the blit, as it declares the old
    // contents unwanted.
    D->SetState(GPUTexture::State::Dirty);
    if (g_gl_caps.has_invalidate_framebuffer)
    {
      const GLenum attachment = GL_COLOR_ATTACHMENT0;
      glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, 1, &attachment);
    }
  }

  s_stats.num_copies++;
  DisableScissor();
  glBlitFramebuffer(src_x, src_y, src_x + width, src_y + height, dst_x, dst_y, dst_x + width, dst_y + height,
                    GL_COLOR_BUFFER_BIT, GL_LINEAR);
  EnableScissor();
  RestoreFramebufferBindings();
}

// --- Unbinding on destruction ------------------------------------------------------------------

void OpenGLDevice::UnbindTextureId(u32 id)
{
  // GL may hand out a deleted texture's name again. If texture 7 is destroyed and a new one is
  // also named 7, a leftover 7 in the cache would make SetTextureSampler skip a bind that is
  // needed.
  for (u32 i = 0; i < MAX_TEXTURE_SAMPLERS; i++)
  {
    if (m_last_samplers[i].first != id)
      continue;
    m_last_samplers[i].first = 0;
    if (m_last_texture_unit != i)
    {
      glActiveTexture(GL_TEXTURE0 + i);
      m_last_texture_unit = i;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
}

void OpenGLDevice::UnbindSamplerId(u32 id)
{
  // Sampler names can be reused in the same way as texture names. glBindSampler takes the unit as
  // an argument, so the active texture unit is left alone.
  for (u32 i = 0; i < MAX_TEXTURE_SAMPLERS; i++)
  {
    if (m_last_samplers[i].second != id)
      continue;
    m_last_samplers[i].second = 0;
    glBindSampler(i, 0);
  }
}

void OpenGLDevice::UnbindStorageBuffer(u32 buffer_id)
{
  // Keeps m_last_ssbo from matching a new buffer that receives the same name, which would make
  // SetTextureBuffer skip its bind.
  if (m_last_ssbo != buffer_id)
    return;
  m_last_ssbo = 0;
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
}

// Removes each reference the device holds to a texture: sampler slots, current targets and cached
// framebuffers. The cache is keyed by pointer, so a new texture at the same address could
// otherwise find a framebuffer built for the old one.
void OpenGLDevice::UnbindTexture(OpenGLTexture* tex)
{
  UnbindTextureId(tex->GetGLId());

  const auto forget_framebuffers = [this](auto uses) {
    for (auto it = m_framebuffer_cache.begin(); it != m_framebuffer_cache.end();)
    {
      if (uses(it->first))
      {
        glDeleteFramebuffers(1, &it->second);
        // erase returns the next valid iterator, so the loop advances by hand only when it keeps
        // an entry.
        it = m_framebuffer_cache.erase(it);
      }
      else
      {
        ++it;
      }
    }
  };

  if (tex->GetType() == GPUTexture::Type::DepthStencil)
  {
    if (m_current_depth_target == tex)
    {
      WARNING_LOG("Unbinding current DS");
      // Unbinds before the framebuffers are deleted, or m_current_fbo would name a deleted object.
      // The current colour targets are dropped along with the depth target.
      SetRenderTargets(nullptr, 0, nullptr);
    }
    forget_framebuffers([tex](const FramebufferKey& key) { return key.ds == tex; });
  }
  else if (tex->IsRenderTarget())
  {
    for (u32 i = 0; i < m_num_current_render_targets; i++)
    {
      if (m_current_render_targets[i] == tex)
      {
        DEBUG_LOG("Unbinding current RT");
        // All colour targets go, not just this one, while the depth target stays bound. That may
        // look up or create a depth-only framebuffer.
        SetRenderTargets(nullptr, 0, m_current_depth_target);
        break;
      }
    }
    forget_framebuffers([tex](const FramebufferKey& key) {
      return std::find(std::begin(key.rts), std::end(key.rts), tex) != std::end(key.rts);
    });
  }
}

// --- Streamed data -----------------------------------------------------------------------------

void OpenGLDevice::MapVertexBufferSlow(u32 vertex_size, u32 vertex_count, void** map_ptr, u32* map_space,
                                       u32* map_base_vertex)
{
  // The vertex size doubles as the alignment, so the base vertex handed back counts whole vertices
  // and can go straight into a draw call.
  const auto res = m_vertex_buffer->Map(vertex_size, vertex_size * vertex_count);
  *map_ptr = res.pointer;
  *map_space = res.space_aligned;
  *map_base_vertex = res.index_aligned;
}

void OpenGLDevice::UnmapVertexBufferSlow(u32 vertex_size, u32 vertex_count)
{
  // Takes the count really written, which may be smaller than the one mapped: 100 vertices of 20
  // bytes commit 2000 bytes.
  const u32 size = vertex_size * vertex_count;
  s_stats.buffer_streamed += size;
  m_vertex_buffer->Unmap(size);
}

void OpenGLDevice::MapIndexBuffer(u32 index_count, u16** map_ptr, u32* map_space, u32* map_base_index)
{
  // The base index is in 16-bit indices, not bytes; DrawIndexed multiplies it by 2 to get the byte
  // offset.
  const auto res = m_index_buffer->Map(sizeof(u16), sizeof(u16) * index_count);
  *map_ptr = static_cast<u16*>(res.pointer);
  *map_space = res.space_aligned;
  *map_base_index = res.index_aligned;
}

void OpenGLDevice::UnmapIndexBuffer(u32 used_index_count)
{
  const u32 size = sizeof(u16) * used_index_count;
  s_stats.buffer_streamed += size;
  m_index_buffer->Unmap(size);
}

void OpenGLDevice::PushUniformBuffer(const void* data, u32 data_size)
{
  // Each push takes a fresh aligned range. With an alignment of 256, a block following one of 80
  // bytes cannot start at 80 and goes to 256 at the earliest.
  const auto res = m_uniform_buffer->Map(m_uniform_buffer_alignment, data_size);
  std::memcpy(res.pointer, data, data_size);
  UnmapUniformBuffer(data_size);
}

// For callers that fill the block in place. UnmapUniformBuffer must follow, since only it commits
// the data and binds the range.
void* OpenGLDevice::MapUniformBuffer(u32 size)
{
  return m_uniform_buffer->Map(m_uniform_buffer_alignment, size).pointer;
}

void OpenGLDevice::UnmapUniformBuffer(u32 size)
{
  const u32 offset = m_uniform_buffer->Unmap(size);
  s_stats.buffer_streamed += size;
  // Binds just the new block to uniform binding point 0, so the next draws read this data.
  glBindBufferRange(GL_UNIFORM_BUFFER, 0, m_uniform_buffer->GetGLBufferId(), offset, size);
}

// --- Bindings and draws ------------------------------------------------------------------------

void OpenGLDevice::SetTextureSampler(u32 slot, GPUTexture* texture, GPUSampler* sampler)
{
  DebugAssert(slot < MAX_TEXTURE_SAMPLERS);
  auto& unit = m_last_samplers[slot];

  GLuint tid = 0;
  GLenum target = GL_TEXTURE_2D;
  if (texture)
  {
    OpenGLTexture* const T = static_cast<OpenGLTexture*>(texture);
    // Done before the cache test, because a texture that is already bound to this slot may have
    // gained a pending clear since. A null texture skips this and binds name 0.
    CommitPendingClear(T);
    tid = T->GetGLId();
    target = T->GetGLTarget();
  }
  if (unit.first != tid)
  {
    unit.first = tid;
    // glBindTexture acts on the active unit, so the unit is switched first, and only if it is not
    // already the right one.
    if (m_last_texture_unit != slot)
    {
      glActiveTexture(GL_TEXTURE0 + slot);
      m_last_texture_unit = slot;
    }
    glBindTexture(target, tid);
  }

  // A sampler object overrides the texture's own filtering and wrapping. It is cached separately,
  // so changing only the sampler does not rebind the texture.
  const GLuint sid = sampler ? static_cast<OpenGLSampler*>(sampler)->GetGLId() : 0;
  if (unit.second != sid)
  {
    unit.second = sid;
    glBindSampler(slot, sid);
  }
}

void OpenGLDevice::SetTextureBuffer(u32 slot, GPUTextureBuffer* buffer)
{
  OpenGLTextureBuffer* const B = static_cast<OpenGLTextureBuffer*>(buffer);
  // In emulated mode the data is bound as a storage buffer and no texture unit is touched, so
  // m_last_ssbo does the caching instead of the sampler slots.
  if (m_features.texture_buffers_emulated_with_ssbo)
  {
    const GLuint id = B->GetBuffer()->GetGLBufferId();
    if (m_last_ssbo != id)
    {
      m_last_ssbo = id;
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, slot, id);
    }
    return;
  }

  const GLuint tid = B->GetTextureId();
  if (m_last_samplers[slot].first != tid)
  {
    // Buffer textures share the slot cache with ordinary textures. GL draws both from one set of
    // names, so an equal id means the same object.
    m_last_samplers[slot].first = tid;
    if (m_last_texture_unit != slot)
    {
      glActiveTexture(GL_TEXTURE0 + slot);
      m_last_texture_unit = slot;
    }
    glBindTexture(GL_TEXTURE_BUFFER, tid);
  }
}

void OpenGLDevice::SetViewport(s32 left, s32 top, s32 right, s32 bottom)
{
  // Takes edges, while GL wants an origin and a size: left 10 and right 330 give a width of 320.
  // Code that calls glViewport itself must also write m_last_viewport, as BeginPresent does.
  const std::array<s32, 4> rc = {left, top, right, bottom};
  if (m_last_viewport == rc)
    return;
  m_last_viewport = rc;
  glViewport(left, top, right - left, bottom - top);
}

void OpenGLDevice::SetScissor(s32 left, s32 top, s32 right, s32 bottom)
{
  // Caches the rectangle only. Whether the test is on is a separate GL state, handled by
  // EnableScissor and DisableScissor.
  const std::array<s32, 4> rc = {left, top, right, bottom};
  if (m_last_scissor == rc)
    return;
  m_last_scissor = rc;
  glScissor(left, top, right - left, bottom - top);
}

// Stands in for base-vertex draws by moving the start of the vertex data in the bound vertex
// array. The offsets stay there after the draw, so each draw that relies on this method has to
// call it again.
void OpenGLDevice::BindVertexBufferForBaseVertex(u32 base_vertex)
{
  if (!m_last_vao)
    return;

  const OpenGLPipeline::VertexArrayCacheKey& key = m_last_vao->first;
  const GLuint buffer = m_vertex_buffer->GetGLBufferId();
  const u32 stride = key.vertex_attribute_stride;
  // Without separate vertex bindings (before GL 4.3 / ES 3.1) the attribute pointers are specified again.
  if (!g_gl_caps.has_bind_vertex_buffer)
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
  for (u32 i = 0; i < key.num_vertex_attributes; i++)
  {
    const GPUPipeline::VertexAttribute va{key.vertex_attributes[i]};
    // Each attribute uses its own binding index, so its offset inside the vertex is folded into
    // the start: base vertex 100, stride 20 and offset 8 give 2008. The widening cast keeps the
    // product from overflowing 32 bits on 64-bit targets.
    const uintptr_t offset = static_cast<uintptr_t>(base_vertex) * stride + va.offset();
    if (g_gl_caps.has_bind_vertex_buffer)
      glBindVertexBuffer(i, buffer, static_cast<GLintptr>(offset), stride);
    else
      SpecifyVertexAttribute(i, key.vertex_attributes[i], stride, offset);
  }
}

void OpenGLDevice::Draw(u32 vertex_count, u32 base_vertex)
{
  s_stats.num_draws++;
  const GLenum topology = m_current_pipeline->GetTopology();
  // The condition is the same as the last branch in DrawIndexed. On such drivers an earlier draw
  // may have left the attribute offsets at another base vertex, and passing `base_vertex` as the
  // first vertex would add to it: offsets set for 100 plus a first vertex of 100 would read from
  // 200.
  if (!g_gl_caps.has_draw_elements_base_vertex && !g_gl_caps.use_base_vertex_oes)
  {
    BindVertexBufferForBaseVertex(base_vertex);
    glDrawArrays(topology, 0, vertex_count);
    return;
  }
  glDrawArrays(topology, base_vertex, vertex_count);
}

void OpenGLDevice::DrawIndexed(u32 index_count, u32 base_index, u32 base_vertex)
{
  s_stats.num_draws++;
  const GLenum topology = m_current_pipeline->GetTopology();
  // With an index buffer bound, GL takes this pointer as a byte offset into it; base index 6
  // becomes offset 12.
  const void* indices = reinterpret_cast<const void*>(static_cast<uintptr_t>(base_index) * sizeof(u16));
  if (g_gl_caps.has_draw_elements_base_vertex)
  {
    glDrawElementsBaseVertex(topology, index_count, GL_UNSIGNED_SHORT, indices, base_vertex);
  }
  else if (g_gl_caps.use_base_vertex_oes)
  {
    glDrawElementsBaseVertexOES(topology, index_count, GL_UNSIGNED_SHORT, indices, base_vertex);
  }
  else
  {
    BindVertexBufferForBaseVertex(base_vertex);
    glDrawElements(topology, index_count, GL_UNSIGNED_SHORT, indices);
  }
}

// Must not be called on this device. CheckFeatures sets feedback_loops to false, and a call ends
// in a panic.
void OpenGLDevice::DrawIndexedWithBarrier(u32 index_count, u32 base_index, u32 base_vertex, DrawBarrier type)
{
  static_cast<void>(index_count);
  static_cast<void>(base_index);
  static_cast<void>(base_vertex);
  static_cast<void>(type);
  Panic("Barriers are not supported");
}

// --- Presentation and timing -------------------------------------------------------------------

bool OpenGLDevice::BeginPresent(bool skip_present, u32 clear_color)
{
  // A false return means that no frame was set up. In this case nothing is flushed or trimmed
  // either.
  if (skip_present)
    return false;

  if (!HasSurface())
  {
    // No swap will follow to push the queued commands out, so they are flushed here. The texture
    // pool is trimmed here too, as EndPresent does that only for presented frames.
    glFlush();
    TrimTexturePool();
    return false;
  }

  // Each byte becomes its own value, undivided; callers pass 0xFF000000 for opaque black.
  const float clear[4] = {static_cast<float>(clear_color & 0xFF), static_cast<float>((clear_color >> 8) & 0xFF),
                          static_cast<float>((clear_color >> 16) & 0xFF), static_cast<float>(clear_color >> 24)};
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  DisableScissor();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearBufferfv(GL_COLOR, 0, clear);
  RestoreColorMask();
  EnableScissor();

  // The window is now bound behind the cache's back. Clearing the target state makes the next
  // SetRenderTargets see a change and bind its framebuffer, even for the targets used just before.
  m_current_fbo = 0;
  m_num_current_render_targets = 0;
  m_current_render_targets = {};
  m_current_depth_target = nullptr;

  const s32 width = static_cast<s32>(m_window_info.surface_width);
  const s32 height = static_cast<s32>(m_window_info.surface_height);
  // The viewport and scissor caches are written together with the direct GL calls, so a later
  // request for the full window is correctly skipped.
  m_last_viewport = {0, 0, width, height};
  m_last_scissor = {0, 0, width, height};
  glViewport(0, 0, width, height);
  glScissor(0, 0, width, height);
  return true;
}

void OpenGLDevice::EndPresent(bool explicit_present)
{
  static_cast<void>(explicit_present);

  // Collects finished results before the current query is closed. The query ended below is
  // therefore first looked at in a later frame.
  if (m_gpu_timing_enabled)
    PopTimestampQuery();

  // The query is ended before the swap and a new one begins after it, so a measurement covers the
  // work between two swaps and not the swap call itself.
  if (m_timestamp_query_started)
  {
    if (g_gl_caps.is_gles)
      glEndQueryEXT(GL_TIME_ELAPSED_EXT);
    else
      glEndQuery(GL_TIME_ELAPSED);
    // The queries form a ring. Read and write positions are equal both when it is empty and when
    // it is full, and the waiting count tells the two apart.
    m_write_timestamp_query = (m_write_timestamp_query + 1) % NUM_TIMESTAMP_QUERIES;
    m_timestamp_query_started = false;
    m_waiting_timestamp_queries++;
  }

  m_gl_context->SwapBuffers();

  if (m_gpu_timing_enabled)
    KickTimestampQuery();

  TrimTexturePool();
}

void OpenGLDevice::SubmitPresent()
{
  Panic("Not supported by this API.");
}

void OpenGLDevice::PopTimestampQuery()
{
  const bool gles = g_gl_caps.is_gles;
  if (gles)
  {
    // A disjoint event, such as a clock change, makes the results unreliable, so all pending ones
    // are thrown away and the ring starts over.
    GLint disjoint = 0;
    glGetIntegerv(GL_GPU_DISJOINT_EXT, &disjoint);
    if (disjoint)
    {
      VERBOSE_LOG("GPU timing disjoint, resetting.");
      // An active query has to be ended even though its result is dropped, because GL refuses to
      // begin another one on the same target.
      if (m_timestamp_query_started)
        glEndQueryEXT(GL_TIME_ELAPSED_EXT);
      m_read_timestamp_query = 0;
      m_write_timestamp_query = 0;
      m_waiting_timestamp_queries = 0;
      m_timestamp_query_started = false;
      return;
    }
  }

  while (m_waiting_timestamp_queries > 0)
  {
    const GLuint query = m_timestamp_queries[m_read_timestamp_query];
    GLint available = 0;
    if (gles)
      glGetQueryObjectivEXT(query, GL_QUERY_RESULT_AVAILABLE_EXT, &available);
    else
      glGetQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
    // Results are taken oldest first, and the loop stops at the first one that is not ready.
    // Asking for its value would stall the CPU until the GPU got there.
    if (!available)
      break;

    GLuint64 result = 0;
    if (gles)
      glGetQueryObjectui64vEXT(query, GL_QUERY_RESULT_EXT, &result);
    else
      glGetQueryObjectui64v(query, GL_QUERY_RESULT, &result);
    // GL reports nanoseconds and the total is kept in milliseconds: 16,600,000 becomes 16.6. The
    // division is done in double to keep precision before the value is narrowed.
    m_accumulated_gpu_time += static_cast<float>(static_cast<double>(result) / 1000000.0);
    m_read_timestamp_query = (m_read_timestamp_query + 1) % NUM_TIMESTAMP_QUERIES;
    m_waiting_timestamp_queries--;
  }
}

void OpenGLDevice::KickTimestampQuery()
{
  // If every query still waits for its result, this frame goes untimed, since starting one again
  // would lose a result that has not been read.
  if (m_timestamp_query_started || m_waiting_timestamp_queries >= NUM_TIMESTAMP_QUERIES)
    return;

  const GLuint query = m_timestamp_queries[m_write_timestamp_query];
  if (g_gl_caps.is_gles)
    glBeginQueryEXT(GL_TIME_ELAPSED_EXT, query);
  else
    glBeginQuery(GL_TIME_ELAPSED, query);
  m_timestamp_query_started = true;
}

void OpenGLDevice::CreateTimestampQueries()
{
  if (g_gl_caps.is_gles)
    glGenQueriesEXT(NUM_TIMESTAMP_QUERIES, m_timestamp_queries.data());
  else
    glGenQueries(NUM_TIMESTAMP_QUERIES, m_timestamp_queries.data());
  // Starts measuring at once, so the frame in which timing is switched on is already counted, at
  // least in part.
  KickTimestampQuery();
}

void OpenGLDevice::DestroyTimestampQueries()
{
  // A zero first name means that no queries exist, so DestroyDevice can call this whether or not
  // timing was ever enabled.
  if (m_timestamp_queries[0] == 0)
    return;

  const bool gles = g_gl_caps.is_gles;
  if (m_timestamp_query_started)
  {
    if (gles)
      glEndQueryEXT(GL_TIME_ELAPSED_EXT);
    else
      glEndQuery(GL_TIME_ELAPSED);
  }
  if (gles)
    glDeleteQueriesEXT(NUM_TIMESTAMP_QUERIES, m_timestamp_queries.data());
  else
    glDeleteQueries(NUM_TIMESTAMP_QUERIES, m_timestamp_queries.data());
  m_timestamp_queries = {};
  m_read_timestamp_query = 0;
  m_write_timestamp_query = 0;
  m_waiting_timestamp_queries = 0;
  m_timestamp_query_started = false;
}

// Returns whether the device is in the requested state. The equality test comes first, so
// switching off what is already off succeeds even without timer support, and a refused request
// leaves the flag as it was.
bool OpenGLDevice::SetGPUTimingEnabled(bool enabled)
{
  if (m_gpu_timing_enabled == enabled)
    return true;
  if (!m_features.gpu_timing)
    return false;

  m_gpu_timing_enabled = enabled;
  if (enabled)
    CreateTimestampQueries();
  else
    DestroyTimestampQueries();
  return true;
}

// Gives the milliseconds gathered since the last call, summed over all queries read in that time.
// Results still waiting on the GPU turn up in a later call.
float OpenGLDevice::GetAndResetAccumulatedGPUTime()
{
  const float value = m_accumulated_gpu_time;
  m_accumulated_gpu_time = 0.0f;
  return value;
}
