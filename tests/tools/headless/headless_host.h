// What the harness sets on its host before a run.
#pragma once

#include <string>

namespace HeadlessHost {

// The file read in place of the "dedarevo.yaml" resource; empty reads the resource.
void SetDatabaseFile(std::string path);

} // namespace HeadlessHost
