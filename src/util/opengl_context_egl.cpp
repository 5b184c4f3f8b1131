// OpenGL contexts on EGL: a surfaceless Mesa display when the host gives no display connection, the
// X11 platform otherwise. Entry points come through libepoxy.
#include "util/opengl_context_egl.h"
#include "util/shadergen.h"

#include "common/error.h"
#include "common/log.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

// Opens an EGL display, walks a preference-ordered list of GL and GLES versions until the driver
// grants one, and binds that context to a window, a 1x1 pbuffer or no surface at all. Creation
// runs display, config, context, surface, make-current, because each step uses handles that
// earlier steps left in the members. Once the context is current, its version, extensions and
// strings become the global g_gl_caps, which driver-specific rules then adjust. A shared context
// borrows the display of the context that made it and asks for that one's version alone.
LOG_CHANNEL(GL::OpenGLContext);

namespace {

constexpr const char* CREATE_LOG_CHANNEL = "OpenGLContext";

using V = OpenGLContext::Version;
using P = OpenGLContext::Profile;

// Newest first, because Setup keeps the first version the driver grants: a driver that stops at
// 4.1 refuses five entries and succeeds on the sixth.
constexpr std::array<V, 11> s_core_versions = {{{P::Core, 4, 6},
                                                {P::Core, 4, 5},
                                                {P::Core, 4, 4},
                                                {P::Core, 4, 3},
                                                {P::Core, 4, 2},
                                                {P::Core, 4, 1},
                                                {P::Core, 4, 0},
                                                {P::Core, 3, 3},
                                                {P::Core, 3, 2},
                                                {P::Core, 3, 1},
                                                {P::Core, 3, 0}}};
constexpr std::array<V, 3> s_es_versions = {{{P::ES, 3, 2}, {P::ES, 3, 1}, {P::ES, 3, 0}}};

// The 14 is 11 core plus 3 ES entries and must follow the lengths of both lists. A larger sum
// would index past the array, which constant evaluation rejects at compile time; a smaller one
// would compile and leave value-initialised versions at the end for Setup to try.
constexpr std::array<V, 14> JoinVersions(const auto& first, const auto& second)
{
  std::array<V, 14> out = {};
  size_t n = 0;
  for (const V& v : first)
    out[n++] = v;
  for (const V& v : second)
    out[n++] = v;
  return out;
}

constexpr std::array<V, 14> s_default_versions = JoinVersions(s_core_versions, s_es_versions);
constexpr std::array<V, 14> s_gles_versions = JoinVersions(s_es_versions, s_core_versions);

// Call this straight after the failing EGL call: eglGetError reports the calling thread's most
// recent EGL call and resets the code once read. A bad config, for example, reads as
// "eglChooseConfig() failed: 0x3005".
void SetEGLError(Error* error, const char* call)
{
  Error::SetStringFmt(error, "{}() failed: 0x{:04X}", call, static_cast<u32>(eglGetError()));
}

// glGetString gives null on error, which must not reach the string_view constructor, so null
// becomes an empty view. The view points at the driver's own string and copies nothing.
std::string_view GLString(GLenum name)
{
  const char* str = reinterpret_cast<const char*>(glGetString(name));
  return str ? std::string_view(str) : std::string_view();
}

} // namespace

OpenGLContext::OpenGLContext(const WindowInfo& wi) : m_wi(wi)
{
}

OpenGLContext::~OpenGLContext() = default;

// Both lists hold the same 14 versions, so the preference changes only the order and the other API
// stays as a fallback. The spans point at static arrays and never dangle.
std::span<const OpenGLContext::Version> OpenGLContext::GetVersionList(bool prefer_gles)
{
  return prefer_gles ? std::span<const Version>(s_gles_versions) : std::span<const Version>(s_default_versions);
}

// The two patterns differ only in the letter before the release number, and each needs all five
// numbers to match. "OpenGL ES 3.2 v1.r32p1" gives release 32 and returns true, while r31 returns
// false; in the "g" form any release above 0 counts. ES 3.1 and text in another form return false.
bool OpenGLContext::IsNewerMaliDriver(std::string_view gl_version)
{
  const std::string str(gl_version);
  int major = 0, minor = 0, vmajor = 0, release = 0, patch = 0;
  if (std::sscanf(str.c_str(), "OpenGL ES %d.%d v%d.r%dp%d", &major, &minor, &vmajor, &release, &patch) == 5)
    return (major > 2 && minor > 1 && release >= 32);
  if (std::sscanf(str.c_str(), "OpenGL ES %d.%d v%d.g%dp%d", &major, &minor, &vmajor, &release, &patch) == 5)
    return (major > 2 && minor > 1 && release > 0);
  return false;
}

bool OpenGLContext::IsBrokenAdrenoFramebufferFetch(std::string_view gl_version)
{
  const std::string str(gl_version);
  int major = 0, minor = 0, driver = 0;
  return (std::sscanf(str.c_str(), "OpenGL ES %d.%d V@%d", &major, &minor, &driver) == 3 && major > 2 &&
          minor > 1 && driver < 502);
}

// The context must be current on the calling thread, since the version, extension and string
// queries all read the current context.
void OpenGLContext::FillCapabilities(OpenGLCapabilities& caps, bool gles)
{
  // The target is a global that may hold an earlier context's values. Clearing it matters most for
  // use_base_vertex_oes, which is only ever set to true later and would otherwise stay set.
  caps = {};
  // libepoxy packs the version as major * 10 + minor, so 4.6 is 46. Desktop GL and GLES share this
  // scale, 32 being either GL 3.2 or ES 3.2, which is why version tests below are paired with the
  // gles flag.
  const int version = epoxy_gl_version();
  const auto ext = [](const char* name) { return epoxy_has_gl_extension(name); };

  caps.is_gles = gles;
  caps.gl_3_2 = (!gles && version >= 32);
  caps.gl_4_3 = (!gles && version >= 43);
  caps.gles_3_1 = (gles && version >= 31);
  caps.gles_3_2 = (gles && version >= 32);

  caps.ext_shader_framebuffer_fetch = ext("GL_EXT_shader_framebuffer_fetch");
  caps.arm_shader_framebuffer_fetch = ext("GL_ARM_shader_framebuffer_fetch");
  caps.arb_explicit_attrib_location = ext("GL_ARB_explicit_attrib_location");
  caps.arb_explicit_uniform_location = ext("GL_ARB_explicit_uniform_location");
  caps.arb_shading_language_420pack = ext("GL_ARB_shading_language_420pack");
  caps.arb_shader_storage_buffer_object = ext("GL_ARB_shader_storage_buffer_object");
  caps.ext_blend_func_extended = ext("GL_EXT_blend_func_extended");
  caps.arb_blend_func_extended = ext("GL_ARB_blend_func_extended");
  caps.arb_copy_image = (!gles && (version >= 43 || ext("GL_ARB_copy_image")));
  caps.ext_copy_image = ext("GL_EXT_copy_image");
  caps.oes_copy_image = ext("GL_OES_copy_image");
  caps.ext_disjoint_timer_query = ext("GL_EXT_disjoint_timer_query");

  // Entry points, from the version that made them core or the extension that brings them under the
  // same name.
  caps.has_draw_elements_base_vertex =
    gles ? (version >= 32) : (version >= 32 || ext("GL_ARB_draw_elements_base_vertex"));
  caps.has_draw_elements_base_vertex_oes = (gles && ext("GL_OES_draw_elements_base_vertex"));
  caps.has_clear_tex_image = (!gles && (version >= 44 || ext("GL_ARB_clear_texture")));
  caps.has_invalidate_framebuffer = gles ? (version >= 30) : (version >= 43 || ext("GL_ARB_invalidate_subdata"));
  caps.has_invalidate_tex_image = (!gles && (version >= 43 || ext("GL_ARB_invalidate_subdata")));
  caps.has_bind_vertex_buffer = gles ? (version >= 31) : (version >= 43 || ext("GL_ARB_vertex_attrib_binding"));
  caps.has_object_label = gles ? (version >= 32) : (version >= 43 || ext("GL_KHR_debug"));
  const bool core_storage = (!gles && (version >= 44 || ext("GL_ARB_buffer_storage")));
  // Set only when the unsuffixed entry point is absent, so it tells callers which name to use,
  // while has_buffer_storage says that one of the two exists.
  caps.buffer_storage_ext = (!core_storage && ext("GL_EXT_buffer_storage"));
  caps.has_buffer_storage = (core_storage || caps.buffer_storage_ext);
  // No version test is needed for GLES: the lowest ES version requested is 3.0, where texture
  // storage is already core.
  caps.has_texture_storage = (gles || version >= 42 || ext("GL_ARB_texture_storage"));
  caps.has_get_texture_sub_image = (!gles && (version >= 45 || ext("GL_ARB_get_texture_sub_image")));
  caps.has_texture_storage_multisample =
    gles ? (version >= 31) : (version >= 43 || ext("GL_ARB_texture_storage_multisample"));

  caps.vendor = std::string(GLString(GL_VENDOR));
  caps.renderer = std::string(GLString(GL_RENDERER));
  caps.shading_language_version = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
}

// Runs after FillCapabilities, because it matches on the vendor and renderer strings stored there
// and overrides flags the driver advertised. The vendor branches only clear flags; the base-vertex
// choice at the end applies to every driver.
void OpenGLContext::ApplyDriverWorkarounds(OpenGLCapabilities& caps, std::string_view gl_version)
{
  if (caps.vendor.find("ARM") != std::string::npos)
  {
    if (IsNewerMaliDriver(gl_version))
    {
      caps.ext_copy_image = false;
      caps.oes_copy_image = false;
      // The doubled braces are the format string's escape for literal ones, so the log shows
      // {EXT,OES}.
      GENERIC_LOG(CREATE_LOG_CHANNEL, LOGLEVEL::Verbose, "Newer Mali driver detected, disabling GL_{{EXT,OES}}_copy_image.");
    }
    else
    {
      caps.ext_copy_image = false;
      caps.oes_copy_image = false;
      caps.ext_disjoint_timer_query = false;
      GENERIC_LOG(CREATE_LOG_CHANNEL, LOGLEVEL::Verbose,
                  "Older Mali driver detected, disabling GL_{{EXT,OES}}_copy_image, disjoint_timer_query.");
    }
  }
  else if (caps.vendor.find("Qualcomm") != std::string::npos && caps.renderer.find("Adreno") != std::string::npos)
  {
    if (IsBrokenAdrenoFramebufferFetch(gl_version))
    {
      caps.ext_shader_framebuffer_fetch = false;
      caps.arm_shader_framebuffer_fetch = false;
      GENERIC_LOG(CREATE_LOG_CHANNEL, LOGLEVEL::Verbose, "Disabling GL_EXT_shader_framebuffer_fetch on Adreno version {}",
                  gl_version);
    }
    else
    {
      GENERIC_LOG(CREATE_LOG_CHANNEL, LOGLEVEL::Verbose, "Keeping GL_EXT_shader_framebuffer_fetch on Adreno version {}",
                  gl_version);
    }
  }

  // Selects the OES-suffixed entry point when it is the only one. ES 3.1 with the extension has
  // version 31, so the core flag is false and this becomes true; on ES 3.2 the core name exists
  // and it stays false.
  if (!caps.has_draw_elements_base_vertex && caps.has_draw_elements_base_vertex_oes && !caps.gles_3_2)
    caps.use_base_vertex_oes = true;
}

std::unique_ptr<OpenGLContext> OpenGLContext::Create(const WindowInfo& wi, Error* error)
{
  const char* prefer = std::getenv("PREFER_GLES_CONTEXT");
  // Only the exact text "1" counts; "10", "true" or an empty value leaves desktop GL first. The
  // order of the tests keeps the read of prefer[1] within the string.
  const bool prefer_gles = (prefer && prefer[0] == '1' && prefer[1] == '\0');

  auto context = std::make_unique<OpenGLContextEGL>(wi);
  if (!context->Setup(GetVersionList(prefer_gles), error))
    return nullptr;

  const bool gles = context->IsGLES();
  GENERIC_LOG(CREATE_LOG_CHANNEL, LOGLEVEL::Info, "Created an OpenGL{} context", gles ? " ES" : "");

  // libepoxy resolves lazily; a context it cannot read a version from has nothing to load.
  if (epoxy_gl_version() == 0)
  {
    Error::SetStringView(error, gles ? "Failed to load GLES functions" : "Failed to load GL functions");
    return nullptr;
  }

  const std::string_view version = GLString(GL_VERSION);
  GENERIC_LOG(CREATE_LOG_CHANNEL, LOGLEVEL::Info, "GL_VENDOR: {}", GLString(GL_VENDOR));
  GENERIC_LOG(CREATE_LOG_CHANNEL, LOGLEVEL::Info, "GL_RENDERER: {}", GLString(GL_RENDERER));
  GENERIC_LOG(CREATE_LOG_CHANNEL, LOGLEVEL::Info, "GL_VERSION: {}", version);
  GENERIC_LOG(CREATE_LOG_CHANNEL, LOGLEVEL::Info, "GL_SHADING_LANGUAGE_VERSION: {}",
              GLString(GL_SHADING_LANGUAGE_VERSION));

  // Setup has left the context current, which the capability queries depend on. The workarounds
  // must come second, or the fill would overwrite them.
  FillCapabilities(g_gl_caps, gles);
  ApplyDriverWorkarounds(g_gl_caps, version);
  return context;
}

OpenGLContextEGL::OpenGLContextEGL(const WindowInfo& wi) : OpenGLContext(wi)
{
}

// Also cleans up after a failed Setup, so each handle is tested first. The context is released
// before it is destroyed because EGL defers destroying one that is still current. The display goes
// last, as the other calls need it, and only its owner terminates it: that invalidates everything
// on the display, so shared contexts must be destroyed before the context that made them.
OpenGLContextEGL::~OpenGLContextEGL()
{
  if (m_display)
  {
    if (IsCurrent())
      eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context)
      eglDestroyContext(m_display, m_context);
    DestroySurface();
    if (m_owns_display)
      eglTerminate(m_display);
  }
}

bool OpenGLContextEGL::OpenDisplay(Error* error)
{
  // Every surface of this context lives on one display, chosen once: the host's X11 connection when it
  // gives one (even for surfaceless state), else Mesa's surfaceless platform.
  const bool x11 = (m_wi.display_connection != nullptr);
  const EGLenum platform = x11 ? EGL_PLATFORM_X11_KHR : EGL_PLATFORM_SURFACELESS_MESA;
  void* native = x11 ? m_wi.display_connection : EGL_DEFAULT_DISPLAY;
  // These are client extensions, queried without a display because none exists yet. The check has
  // to precede the entry point's first use, since libepoxy aborts the process when it cannot
  // resolve a function.
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base") ||
      !epoxy_has_egl_extension(EGL_NO_DISPLAY, x11 ? "EGL_KHR_platform_x11" : "EGL_MESA_platform_surfaceless"))
  {
    Error::SetStringFmt(error, "EGL platform {} is not supported", x11 ? "X11" : "surfaceless");
    return false;
  }

  // The client extension entry: libepoxy ties the EGL 1.5 one to a display's version, which no display has yet.
  EGLDisplay display = eglGetPlatformDisplayEXT(platform, native, nullptr);
  if (display == EGL_NO_DISPLAY)
  {
    SetEGLError(error, "eglGetPlatformDisplayEXT");
    return false;
  }

  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor))
  {
    SetEGLError(error, "eglInitialize");
    return false;
  }

  // Stored only once initialisation has succeeded, so after a failure above the destructor finds
  // no display and makes no EGL calls.
  m_display = display;
  m_owns_display = true;
  m_supports_surfaceless = epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context");
  DEV_LOG("EGL {}.{} on the {} platform", major, minor, x11 ? "X11" : "surfaceless");
  return true;
}

bool OpenGLContextEGL::ChooseConfig(const Version& version, Error* error)
{
  const EGLint renderable = (version.profile == Profile::ES) ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT;
  // With an X11 connection the config must support windows even if the context starts surfaceless,
  // because ChangeSurface may attach a window later and reuses this config. The pbuffer bit is
  // always asked for, as CreateSurface may fall back to one.
  const EGLint surface_type = m_wi.display_connection ? (EGL_WINDOW_BIT | EGL_PBUFFER_BIT) : EGL_PBUFFER_BIT;
  // The colour sizes are minimums, and only the first match in EGL's sort order is fetched. No
  // depth or stencil is requested for the surface.
  const EGLint attribs[] = {EGL_RENDERABLE_TYPE, renderable, EGL_SURFACE_TYPE, surface_type, EGL_RED_SIZE, 8,
                            EGL_GREEN_SIZE,      8,          EGL_BLUE_SIZE,    8,            EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(m_display, attribs, &config, 1, &count) || count == 0)
  {
    SetEGLError(error, "eglChooseConfig");
    return false;
  }

  m_config = config;
  return true;
}

bool OpenGLContextEGL::CreateContext(const Version& version, void* share_context, Error* error)
{
  const bool es = (version.profile == Profile::ES);
  // The bound API is per-thread state that decides whether eglCreateContext makes a GL or a GLES
  // context, so it is set anew for each version tried.
  if (!eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API))
  {
    SetEGLError(error, "eglBindAPI");
    return false;
  }

  if (!ChooseConfig(version, error))
    return false;

  // At most nine entries are used: four for the version, four for the core profile and the
  // terminator.
  std::array<EGLint, 16> attribs;
  size_t n = 0;
  attribs[n++] = EGL_CONTEXT_MAJOR_VERSION;
  attribs[n++] = static_cast<EGLint>(version.major_version);
  attribs[n++] = EGL_CONTEXT_MINOR_VERSION;
  attribs[n++] = static_cast<EGLint>(version.minor_version);
  if (version.profile == Profile::Core)
  {
    attribs[n++] = EGL_CONTEXT_OPENGL_PROFILE_MASK;
    attribs[n++] = EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT;
    attribs[n++] = EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE;
    attribs[n++] = EGL_TRUE;
  }
  attribs[n++] = EGL_NONE;

  EGLContext context = eglCreateContext(m_display, m_config, share_context ? share_context : EGL_NO_CONTEXT,
                                        attribs.data());
  if (context == EGL_NO_CONTEXT)
  {
    SetEGLError(error, "eglCreateContext");
    return false;
  }

  // The context and its version are recorded only on success, so a refused attempt leaves no
  // context for Setup to destroy before the next one. CreateSharedContext later reuses both.
  m_context = context;
  m_version = version;
  return true;
}

// Uses the config chosen along with the context, so it must follow CreateContext. Returning true
// does not imply a surface: without a window and with surfaceless support, m_surface stays null.
bool OpenGLContextEGL::CreateSurface(Error* error)
{
  if (m_wi.type == WindowInfo::Type::X11)
  {
    // The window handle is the X11 window id.
    EGLNativeWindowType window = reinterpret_cast<EGLNativeWindowType>(m_wi.window_handle);
    m_surface = eglCreateWindowSurface(m_display, m_config, window, nullptr);
    if (m_surface == EGL_NO_SURFACE)
    {
      m_surface = nullptr;
      SetEGLError(error, "eglCreateWindowSurface");
      return false;
    }

    // The size is read back from EGL and replaces whatever size the caller put in the window info.
    EGLint width = 0, height = 0;
    eglQuerySurface(m_display, m_surface, EGL_WIDTH, &width);
    eglQuerySurface(m_display, m_surface, EGL_HEIGHT, &height);
    m_wi.surface_width = static_cast<u32>(width);
    m_wi.surface_height = static_cast<u32>(height);
    m_wi.surface_format = GPUTexture::Format::RGBA8;
    return true;
  }

  if (m_supports_surfaceless)
    return true;

  // Without surfaceless support a context needs some surface to become current, and this 1x1 one
  // serves only that purpose.
  const EGLint attribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  m_surface = eglCreatePbufferSurface(m_display, m_config, attribs);
  if (m_surface == EGL_NO_SURFACE)
  {
    m_surface = nullptr;
    SetEGLError(error, "eglCreatePbufferSurface");
    return false;
  }
  return true;
}

void OpenGLContextEGL::DestroySurface()
{
  if (m_surface)
  {
    eglDestroySurface(m_display, m_surface);
    m_surface = nullptr;
  }
}

// On success the context is current on the calling thread. On failure the object may hold a
// display, context or surface, which the destructor frees.
bool OpenGLContextEGL::Setup(std::span<const Version> versions, Error* error)
{
  if (!OpenDisplay(error))
    return false;

  for (const Version& version : versions)
  {
    // Refusals are expected while walking the list, so they go to a local error and the log. The
    // caller's error is written only when the whole setup fails.
    Error create_error;
    if (!CreateContext(version, nullptr, &create_error))
    {
      DEV_LOG("{} {}.{} refused: {}", (version.profile == Profile::ES) ? "ES" : "Core", version.major_version,
              version.minor_version, create_error.GetDescription());
      continue;
    }

    // Only a refused context moves on to the next version; a surface or make-current failure ends
    // the setup.
    if (!CreateSurface(error))
      return false;
    if (!MakeCurrent())
    {
      SetEGLError(error, "eglMakeCurrent");
      return false;
    }
    return true;
  }

  Error::SetStringView(error, "Failed to create any contexts.");
  return false;
}

void* OpenGLContextEGL::GetProcAddress(const char* name)
{
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

// The old surface is released and destroyed before the new one is created, and the context itself
// survives with its objects. If the new surface cannot be created, the context stays released and
// has no surface, while m_wi already describes the new window. A context that was not current
// before is not made current.
bool OpenGLContextEGL::ChangeSurface(const WindowInfo& new_wi)
{
  const bool was_current = IsCurrent();
  if (was_current)
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  DestroySurface();

  // The display stays the one the context was created on.
  m_wi = new_wi;
  Error error;
  if (!CreateSurface(&error))
  {
    ERROR_LOG("Failed to change surface: {}", error.GetDescription());
    return false;
  }

  if (was_current && !MakeCurrent())
  {
    ERROR_LOG("Failed to make context current again after surface change: 0x{:04X}",
              static_cast<u32>(eglGetError()));
    return false;
  }
  return true;
}

// For a window the arguments are ignored and EGL's own size is stored; without one the requested
// size is simply recorded.
void OpenGLContextEGL::ResizeSurface(u32 new_surface_width, u32 new_surface_height)
{
  if (!m_surface || m_wi.type != WindowInfo::Type::X11)
  {
    m_wi.surface_width = new_surface_width;
    m_wi.surface_height = new_surface_height;
    return;
  }

  EGLint width = 0, height = 0;
  eglQuerySurface(m_display, m_surface, EGL_WIDTH, &width);
  eglQuerySurface(m_display, m_surface, EGL_HEIGHT, &height);
  m_wi.surface_width = static_cast<u32>(width);
  m_wi.surface_height = static_cast<u32>(height);
}

// With no window there is nothing to present, and that counts as success.
bool OpenGLContextEGL::SwapBuffers()
{
  return (m_surface && m_wi.type == WindowInfo::Type::X11) ? (eglSwapBuffers(m_display, m_surface) == EGL_TRUE) :
                                                             true;
}

// EGL tracks the current context per thread, so this answers for the calling thread only.
bool OpenGLContextEGL::IsCurrent() const
{
  return (m_context && eglGetCurrentContext() == m_context);
}

bool OpenGLContextEGL::MakeCurrent()
{
  EGLSurface surface = m_surface ? m_surface : EGL_NO_SURFACE;
  if (!eglMakeCurrent(m_display, surface, surface, m_context))
  {
    ERROR_LOG("eglMakeCurrent() failed: 0x{:04X}", static_cast<u32>(eglGetError()));
    return false;
  }
  return true;
}

bool OpenGLContextEGL::ReleaseCurrent()
{
  return (eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE);
}

bool OpenGLContextEGL::HasAdaptiveSwapInterval() const
{
  // EGL has no tear-control swap interval.
  return false;
}

// Returns false without a surface. EGL applies the interval to the surface of the calling thread's
// current context, so make this context current first.
bool OpenGLContextEGL::SetSwapInterval(s32 interval)
{
  return (m_surface && eglSwapInterval(m_display, interval) == EGL_TRUE);
}

// Asks for exactly this context's version with no fallback list, and shares objects with it
// through m_context. The display is borrowed without setting m_owns_display, so the new context
// must be destroyed before the owner. It is returned without being made current; the thread that
// will use it calls MakeCurrent.
std::unique_ptr<OpenGLContext> OpenGLContextEGL::CreateSharedContext(const WindowInfo& wi, Error* error)
{
  auto context = std::make_unique<OpenGLContextEGL>(wi);
  context->m_display = m_display;
  context->m_supports_surfaceless = m_supports_surfaceless;
  if (!context->CreateContext(m_version, m_context, error) || !context->CreateSurface(error))
    return nullptr;
  return context;
}
