// What the harness sets on its host before a run.
#pragma once

#include <string>

namespace HeadlessHost {

// The file read in place of the "dedarevo.yaml" resource; empty reads the resource.
void SetDatabaseFile(std::string path);

// Whether a boot makes a graphics device (surfaceless, rendering offscreen); by default the machine runs without one.
void SetCanCreateRenderWindow(bool can_create);

} // namespace HeadlessHost
