// The window-system side of the OpenGL back end on EGL: the GL or GLES context, its surface, and the
// driver facts the device and the shader generators read from the capability record.
#pragma once

#include "util/gpu_device.h"

#include "common/types.h"

#include <memory>
#include <span>
#include <string_view>

class Error;
struct OpenGLCapabilities;

class OpenGLContext
{
public:
  enum class Profile : u32
  {
    NoProfile = 0,
    Core = 1,
    ES = 2,
  };

  struct Version
  {
    Profile profile;
    u32 major_version;
    u32 minor_version;
  };

  virtual ~OpenGLContext();

  const WindowInfo& GetWindowInfo() const { return m_wi; }
  const Version& GetVersion() const { return m_version; }
  bool IsGLES() const { return (m_version.profile == Profile::ES); }

  virtual void* GetProcAddress(const char* name) = 0;
  virtual bool ChangeSurface(const WindowInfo& new_wi) = 0;
  virtual void ResizeSurface(u32 new_surface_width = 0, u32 new_surface_height = 0) = 0;
  virtual bool SwapBuffers() = 0;
  virtual bool IsCurrent() const = 0;
  virtual bool MakeCurrent() = 0;
  virtual bool ReleaseCurrent() = 0;
  virtual bool HasAdaptiveSwapInterval() const = 0;
  virtual bool SetSwapInterval(s32 interval) = 0;
  virtual std::unique_ptr<OpenGLContext> CreateSharedContext(const WindowInfo& wi, Error* error) = 0;

  // A context current on the calling thread, or null with the reason in `error`.
  static std::unique_ptr<OpenGLContext> Create(const WindowInfo& wi, Error* error);

  // The versions tried, in order; `prefer_gles` puts the ES versions first.
  static std::span<const Version> GetVersionList(bool prefer_gles);

  // Mali: a driver whose GL_VERSION reads as ES 3.2+ with r32 or later (or any g-release) is newer.
  static bool IsNewerMaliDriver(std::string_view gl_version);
  // Adreno: ES 3.2+ drivers below 502 have broken framebuffer fetch.
  static bool IsBrokenAdrenoFramebufferFetch(std::string_view gl_version);

  // Reads the current context's version, extensions and entry points into `caps`.
  static void FillCapabilities(OpenGLCapabilities& caps, bool gles);
  // Clears what the known drivers get wrong, from the vendor, renderer and version strings in `caps`.
  static void ApplyDriverWorkarounds(OpenGLCapabilities& caps, std::string_view gl_version);

protected:
  explicit OpenGLContext(const WindowInfo& wi);

  WindowInfo m_wi;
  Version m_version = {};
};

class OpenGLContextEGL final : public OpenGLContext
{
public:
  explicit OpenGLContextEGL(const WindowInfo& wi);
  ~OpenGLContextEGL() override;

  bool Setup(std::span<const Version> versions, Error* error);

  void* GetProcAddress(const char* name) override;
  bool ChangeSurface(const WindowInfo& new_wi) override;
  void ResizeSurface(u32 new_surface_width = 0, u32 new_surface_height = 0) override;
  bool SwapBuffers() override;
  bool IsCurrent() const override;
  bool MakeCurrent() override;
  bool ReleaseCurrent() override;
  bool HasAdaptiveSwapInterval() const override;
  bool SetSwapInterval(s32 interval) override;
  std::unique_ptr<OpenGLContext> CreateSharedContext(const WindowInfo& wi, Error* error) override;

private:
  bool OpenDisplay(Error* error);
  bool ChooseConfig(const Version& version, Error* error);
  bool CreateContext(const Version& version, void* share_context, Error* error);
  bool CreateSurface(Error* error);
  void DestroySurface();

  void* m_display = nullptr; // EGLDisplay
  void* m_config = nullptr;  // EGLConfig
  void* m_context = nullptr; // EGLContext
  void* m_surface = nullptr; // EGLSurface; null when drawing surfaceless
  bool m_owns_display = false;
  bool m_supports_surfaceless = false;
};
