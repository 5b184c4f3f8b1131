// Test-only replacements for the updater's build values and its process start.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Error;

namespace AutoUpdaterTesting {

// No value restores the build's own release-service address or signing key.
void SetReleaseServiceURL(std::optional<std::string> url);
void SetPublicKey(std::optional<std::string> public_key_hex);

// Starts `program` with `argv` (argv[0] is the program) in `working_directory` without waiting; false
// with a reason when it cannot. An empty one restores posix_spawn.
using Starter = std::function<bool(const std::string& program, const std::vector<std::string>& argv,
                                   const std::string& working_directory, Error* error)>;
void SetStarter(Starter starter);

} // namespace AutoUpdaterTesting
