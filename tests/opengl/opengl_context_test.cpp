/*
 * Creates real EGL contexts without a window and checks which version comes back, what the global
 * g_gl_caps then says, and that GL calls work. Creation walks a list of versions, so the tests
 * also look at the order of that list, at the environment variable that prefers ES, and at a list
 * with nothing usable in it. The driver rules need no context: version strings and filled-in
 * capability records go straight to the static functions.
 */
#include "util/opengl_context_egl.h"
#include "util/shadergen.h"

#include "common/error.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
  // Keeps the name pointer as it is, so the name must outlive the object; a string literal does.
  ScopedEnv(const char* name, const char* value) : m_name(name)
  {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv(name))
      m_old = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv()
  {
    // An unset variable and an empty one are different states, so a variable that did not exist is
    // removed again and not set to an empty string.
    if (m_old.has_value())
      setenv(m_name, m_old->c_str(), 1);
    else
      unsetenv(m_name);
  }

private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(OpenGLContext, DesktopContextOnSurfacelessDisplay)
{
  Error error;
  auto context = OpenGLContext::Create(WindowInfo(), &error);
  ASSERT_NE(context, nullptr) << error.GetDescription();
  EXPECT_TRUE(context->IsCurrent());
  // llvmpipe refuses core 4.6 and creates 4.5.
  EXPECT_EQ(context->GetVersion().profile, OpenGLContext::Profile::Core);
  EXPECT_EQ(context->GetVersion().major_version, 4u);
  EXPECT_EQ(context->GetVersion().minor_version, 5u);
  // Creating the context is what fills this global record, so the checks have to come after it.
  EXPECT_FALSE(g_gl_caps.is_gles);
  EXPECT_TRUE(g_gl_caps.gl_4_3);
  EXPECT_TRUE(g_gl_caps.has_draw_elements_base_vertex);
  EXPECT_TRUE(g_gl_caps.has_clear_tex_image);
  EXPECT_FALSE(g_gl_caps.use_base_vertex_oes);
  EXPECT_NE(g_gl_caps.vendor.find("Mesa"), std::string::npos);
  // The GLSL version is 430 although the context is 4.5, so it does not simply follow the context
  // version.
  EXPECT_EQ(ShaderGen::GetGLSLVersion(RenderAPI::OpenGL), 430u);

  // The context draws: a clear reads back through the default framebuffer-less path into a texture.
  GLuint tex = 0, fbo = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  // Clearing and reading an incomplete framebuffer would only raise GL errors, so the test stops
  // here if the attachment was refused.
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  u32 pixel = 0;
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
  // Red, green, blue and alpha arrive as the bytes FF 00 FF FF, which read as a little-endian u32
  // give 0xFFFF00FF.
  EXPECT_EQ(pixel, 0xFFFF00FFu);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &tex);

  // Making a shared context must leave the new one not current. The calls after it show that the
  // first context can change its surface and stay current.
  auto shared = context->CreateSharedContext(WindowInfo(), &error);
  ASSERT_NE(shared, nullptr) << error.GetDescription();
  EXPECT_FALSE(shared->IsCurrent());
  EXPECT_TRUE(context->ChangeSurface(WindowInfo()));
  EXPECT_TRUE(context->IsCurrent());
  // Released last, since GL calls need a current context and the texture and framebuffer above had
  // to be deleted first.
  EXPECT_TRUE(context->ReleaseCurrent());
  EXPECT_FALSE(context->IsCurrent());
}

// The same call as in the desktop test yields ES 3.2 once the variable is set. The variable has to
// be in place before Create and goes back when env leaves scope.
TEST(OpenGLContext, PreferredESContext)
{
  ScopedEnv env("PREFER_GLES_CONTEXT", "1");
  Error error;
  auto context = OpenGLContext::Create(WindowInfo(), &error);
  ASSERT_NE(context, nullptr) << error.GetDescription();
  EXPECT_TRUE(context->IsGLES());
  EXPECT_EQ(context->GetVersion().major_version, 3u);
  EXPECT_EQ(context->GetVersion().minor_version, 2u);
  EXPECT_TRUE(g_gl_caps.is_gles);
  EXPECT_TRUE(g_gl_caps.gles_3_2);
  EXPECT_TRUE(g_gl_caps.has_draw_elements_base_vertex);
  // This is the capability that differs from the desktop context, where clearing a texture
  // directly is available.
  EXPECT_FALSE(g_gl_caps.has_clear_tex_image);
  EXPECT_EQ(ShaderGen::GetGLSLVersion(RenderAPI::OpenGLES), 320u);
}

TEST(OpenGLContext, NoUsableVersionFails)
{
  // No driver offers core 9.9: with nothing else in the list, creation fails.
  const OpenGLContext::Version unusable[] = {{OpenGLContext::Profile::Core, 9, 9}};
  // Built directly, so that Setup can be given the test's own version list.
  OpenGLContextEGL context{WindowInfo()};
  Error error;
  EXPECT_FALSE(context.Setup(unusable, &error));
  EXPECT_EQ(error.GetDescription(), "Failed to create any contexts.");
}

// Both lists hold the same 14 places, 11 for core and 3 for ES, with the preferred profile first.
// Major * 10 + minor makes one number to compare, so 4.6 becomes 46.
TEST(OpenGLContext, VersionListsAreMirrored)
{
  const auto desktop = OpenGLContext::GetVersionList(false);
  const auto gles = OpenGLContext::GetVersionList(true);
  ASSERT_EQ(desktop.size(), 14u);
  ASSERT_EQ(gles.size(), 14u);
  EXPECT_EQ(desktop.front().profile, OpenGLContext::Profile::Core);
  EXPECT_EQ(desktop.front().major_version * 10 + desktop.front().minor_version, 46u);
  // Index 10 is the last core entry, 3.0, and ES starts right behind it at 11.
  EXPECT_EQ(desktop[10].major_version * 10 + desktop[10].minor_version, 30u);
  EXPECT_EQ(desktop[11].profile, OpenGLContext::Profile::ES);
  EXPECT_EQ(gles.front().profile, OpenGLContext::Profile::ES);
  EXPECT_EQ(gles.front().major_version * 10 + gles.front().minor_version, 32u);
  // The three ES entries fill 0 to 2, so core starts at 3, again from 4.6.
  EXPECT_EQ(gles[3].profile, OpenGLContext::Profile::Core);
  EXPECT_EQ(gles[3].major_version * 10 + gles[3].minor_version, 46u);
}

TEST(OpenGLContext, DriverVersionParsers)
{
  EXPECT_TRUE(OpenGLContext::IsNewerMaliDriver("OpenGL ES 3.2 v1.r32p1-00pxl0"));
  EXPECT_FALSE(OpenGLContext::IsNewerMaliDriver("OpenGL ES 3.2 v1.r31p0"));
  EXPECT_FALSE(OpenGLContext::IsNewerMaliDriver("OpenGL ES 3.1 v1.r38p0"));
  EXPECT_TRUE(OpenGLContext::IsNewerMaliDriver("OpenGL ES 3.2 v1.g1p0"));
  EXPECT_FALSE(OpenGLContext::IsNewerMaliDriver("OpenGL ES 3.2 v1.g0p0"));
  EXPECT_FALSE(OpenGLContext::IsNewerMaliDriver("4.5 (Core Profile) Mesa 22.3.6"));

  EXPECT_TRUE(OpenGLContext::IsBrokenAdrenoFramebufferFetch("OpenGL ES 3.2 V@501.0"));
  EXPECT_FALSE(OpenGLContext::IsBrokenAdrenoFramebufferFetch("OpenGL ES 3.2 V@502.0"));
  EXPECT_FALSE(OpenGLContext::IsBrokenAdrenoFramebufferFetch("OpenGL ES 3.1 V@400.0"));
  EXPECT_FALSE(OpenGLContext::IsBrokenAdrenoFramebufferFetch("OpenGL ES 3.2"));
}

// Every vendor rule on an injected record.
TEST(OpenGLContext, DriverWorkaroundsOnInjectedRecords)
{
  // The three flags are what should be left after the workarounds, and copy_image and fb_fetch
  // each stand for two extension flags.
  struct Case
  {
    const char* vendor;
    const char* renderer;
    const char* version;
    bool copy_image, timer_query, fb_fetch;
  };
  // The first two rows part at the timer query: the newer Mali driver keeps it, while both lose
  // copy image. The Adreno rows differ by one driver number and part at framebuffer fetch.
  static constexpr Case cases[] = {
    {"ARM", "Mali-G78", "OpenGL ES 3.2 v1.r32p1", false, true, true},
    {"ARM", "Mali-G78", "OpenGL ES 3.1 v1.r38p0", false, false, true},
    {"Qualcomm", "Adreno (TM) 640", "OpenGL ES 3.2 V@501.0", true, true, false},
    {"Qualcomm", "Adreno (TM) 640", "OpenGL ES 3.2 V@502.0", true, true, true},
    {"Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6", true, true, true},
  };
  for (const Case& c : cases)
  {
    OpenGLCapabilities caps;
    caps.vendor = c.vendor;
    caps.renderer = c.renderer;
    // Every flag under test starts as true, so a false afterwards can only come from a workaround.
    caps.ext_copy_image = caps.oes_copy_image = caps.ext_disjoint_timer_query = true;
    caps.ext_shader_framebuffer_fetch = caps.arm_shader_framebuffer_fetch = true;
    OpenGLContext::ApplyDriverWorkarounds(caps, c.version);
    EXPECT_EQ(caps.ext_copy_image, c.copy_image) << c.version;
    EXPECT_EQ(caps.oes_copy_image, c.copy_image) << c.version;
    EXPECT_EQ(caps.ext_disjoint_timer_query, c.timer_query) << c.version;
    EXPECT_EQ(caps.ext_shader_framebuffer_fetch, c.fb_fetch) << c.version;
    EXPECT_EQ(caps.arm_shader_framebuffer_fetch, c.fb_fetch) << c.version;
  }

  // The OES base-vertex entry stands in for the core one, except on ES 3.2.
  OpenGLCapabilities caps;
  caps.has_draw_elements_base_vertex_oes = true;
  OpenGLContext::ApplyDriverWorkarounds(caps, "OpenGL ES 3.1");
  EXPECT_TRUE(caps.use_base_vertex_oes);
  // A fresh record, so that use_base_vertex_oes from the first call cannot carry over into the
  // second.
  caps = {};
  caps.has_draw_elements_base_vertex_oes = true;
  caps.gles_3_2 = true;
  OpenGLContext::ApplyDriverWorkarounds(caps, "OpenGL ES 3.2");
  EXPECT_FALSE(caps.use_base_vertex_oes);
}

} // namespace
