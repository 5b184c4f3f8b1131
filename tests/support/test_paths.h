#pragma once

#include <string>

namespace TestSupport {

// Folder of the hardware reference data; VORLAX_TESTDATA_DIR in the
// environment overrides the configured location.
std::string TestDataPath(const std::string& relative);

// Folder where the build puts assembled guest programs.
std::string GuestProgramPath(const std::string& file_name);

} // namespace TestSupport
