/*
 * Creates a unique directory under TMPDIR, or under /tmp if that is unset or empty, and removes
 * its tree on destruction.
 */
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace TestSupport {

TempFolder::TempFolder()
{
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string((base && *base) ? base : "/tmp") + "/vorlax-test-XXXXXX";
  if (mkdtemp(pattern.data()))
    m_path = pattern;
  else
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
}

TempFolder::~TempFolder()
{
  if (m_path.empty())
    return;
  // With an error_code, a failed removal is reported through ec instead of as a filesystem
  // exception leaving the destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::string TempFolder::Path(std::string_view relative) const
{
  return m_path + "/" + std::string(relative);
}

} // namespace TestSupport
