// Programs a test runs beside itself (a debugger, the headless harness), with their output in a file.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace TestSupport {

// Starts args[0] with stdin from /dev/null and stdout and stderr into `output_path`; -1 when it
// cannot be started.
pid_t SpawnWithOutput(std::vector<std::string> args, const std::string& output_path);

// Waits up to `seconds` for the process to end, killing it after that; its exit code, or -1 when it
// was killed or did not exit normally.
int WaitForExit(pid_t pid, int seconds);

} // namespace TestSupport
