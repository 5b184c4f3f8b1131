// SDL2, loaded when the game-controller source or the SDL audio back end first needs it: the
// program starts without it, and runs without those two when it is missing. Only the header's
// types are used at build time.
#pragma once

#include "common/dynamic_library.h"

#include <SDL.h>

#define VORLAX_SDL_FUNCTIONS(X)                                                                                     \
  X(SDL_CloseAudioDevice)                                                                                           \
  X(SDL_GameControllerClose)                                                                                        \
  X(SDL_GameControllerGetBindForAxis)                                                                               \
  X(SDL_GameControllerGetBindForButton)                                                                             \
  X(SDL_GameControllerGetJoystick)                                                                                  \
  X(SDL_GameControllerGetPlayerIndex)                                                                               \
  X(SDL_GameControllerHasLED)                                                                                       \
  X(SDL_GameControllerName)                                                                                         \
  X(SDL_GameControllerNumMappings)                                                                                  \
  X(SDL_GameControllerOpen)                                                                                         \
  X(SDL_GameControllerRumble)                                                                                       \
  X(SDL_GameControllerSetLED)                                                                                       \
  X(SDL_GetError)                                                                                                   \
  X(SDL_HapticClose)                                                                                                \
  X(SDL_HapticNewEffect)                                                                                            \
  X(SDL_HapticOpenFromJoystick)                                                                                     \
  X(SDL_HapticRumbleInit)                                                                                           \
  X(SDL_HapticRumblePlay)                                                                                           \
  X(SDL_HapticRumbleStop)                                                                                           \
  X(SDL_HapticRumbleSupported)                                                                                      \
  X(SDL_HapticRunEffect)                                                                                            \
  X(SDL_HapticStopEffect)                                                                                           \
  X(SDL_HapticUpdateEffect)                                                                                         \
  X(SDL_InitSubSystem)                                                                                              \
  X(SDL_IsGameController)                                                                                           \
  X(SDL_JoystickClose)                                                                                              \
  X(SDL_JoystickGetPlayerIndex)                                                                                     \
  X(SDL_JoystickInstanceID)                                                                                         \
  X(SDL_JoystickName)                                                                                               \
  X(SDL_JoystickNumAxes)                                                                                            \
  X(SDL_JoystickNumButtons)                                                                                         \
  X(SDL_JoystickNumHats)                                                                                            \
  X(SDL_JoystickOpen)                                                                                               \
  X(SDL_LogSetAllPriority)                                                                                          \
  X(SDL_LogSetOutputFunction)                                                                                       \
  X(SDL_OpenAudioDevice)                                                                                            \
  X(SDL_PauseAudioDevice)                                                                                           \
  X(SDL_PollEvent)                                                                                                  \
  X(SDL_QuitSubSystem)                                                                                              \
  X(SDL_SetHint)

struct SDLFunctions
{
  VORLAX_SDL_FUNCTIONS(DYNAMIC_LIBRARY_POINTER)
};

// Filled by the first successful SDLLibrary::Load() and never changed after it.
extern const SDLFunctions& g_sdl;

namespace SDLLibrary {

// Loads the library once for the whole process (any thread); false with the reason when it
// cannot, then and on every later call.
bool Load(Error* error);

} // namespace SDLLibrary
