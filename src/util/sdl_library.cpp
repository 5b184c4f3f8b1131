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

OnDemandLibrary s_library("SDL2", SDL2_LIBRARY_FILENAMES, &Resolve);

} // namespace

const SDLFunctions& g_sdl = s_functions;

bool SDLLibrary::Load(Error* error)
{
  return s_library.Load(error);
}
