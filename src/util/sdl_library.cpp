#include "util/sdl_library.h"

#include <string>

namespace {

SDLFunctions s_functions;

bool Resolve(const DynamicLibrary& library, Error* error)
{
  SDLFunctions& table = s_functions;
  VORLAX_SDL_FUNCTIONS(DYNAMIC_LIBRARY_LOOK_UP)
  return true;
}

// The runtime package installs the versioned name; the link name comes with the -dev package.
const std::string s_filenames[] = {"libSDL2-2.0.so.0", "libSDL2-2.0.so"};
OnDemandLibrary s_library("SDL2", s_filenames, &Resolve);

} // namespace

const SDLFunctions& g_sdl = s_functions;

bool SDLLibrary::Load(Error* error)
{
  return s_library.Load(error);
}
