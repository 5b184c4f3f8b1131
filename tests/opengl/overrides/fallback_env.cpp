// Cuts the desktop context down to GL 3.3 without buffer storage, copy-image, clear-texture,
// invalidation, texture read-back or explicit uniform locations, before any context reads the
// environment: every fallback path of the device runs for real.
#include <cstdlib>

namespace {

struct FallbackEnvironment
{
  FallbackEnvironment()
  {
    setenv("MESA_GL_VERSION_OVERRIDE", "3.3", 1);
    setenv("MESA_EXTENSION_OVERRIDE",
           "-GL_ARB_buffer_storage -GL_ARB_copy_image -GL_ARB_clear_texture -GL_ARB_invalidate_subdata "
           "-GL_ARB_get_texture_sub_image -GL_ARB_explicit_uniform_location -GL_ARB_shading_language_420pack",
           1);
  }
};
const FallbackEnvironment s_environment;

} // namespace
