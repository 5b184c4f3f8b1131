/*
 * Builds test file paths by plain string joining, without checking that the file exists.
 */
#include "test_paths.h"

#include <cstdlib>

namespace TestSupport {

std::string TestDataPath(const std::string& relative)
{
  const char* env = std::getenv("VORLAX_TESTDATA_DIR");
  // A variable set to an empty string counts as unset.
  const std::string base = (env && *env) ? env : VORLAX_TESTDATA_DIR;
  return base + "/" + relative;
}

std::string GuestProgramPath(const std::string& file_name)
{
  return std::string(VORLAX_GUEST_DIR) + "/" + file_name;
}

} // namespace TestSupport
