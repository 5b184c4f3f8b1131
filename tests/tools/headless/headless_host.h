// What the harness sets on its host before a run.
#pragma once

#include "common/types.h"

#include <string>

namespace HeadlessHost {

// The file read in place of the "dedarevo.yaml" resource; empty reads the resource.
void SetDatabaseFile(std::string path);

// Whether a boot makes a graphics device (surfaceless, rendering offscreen); by default the machine runs without one.
void SetCanCreateRenderWindow(bool can_create);
// The size of that device's offscreen window.
inline constexpr u32 SURFACE_WIDTH = 640;
inline constexpr u32 SURFACE_HEIGHT = 480;

} // namespace HeadlessHost
