/*
 * Makes a uniquely named directory with mkdtemp and deletes its tree on destruction; a failed
 * creation is reported as a test failure and leaves the path empty.
 */
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

namespace TestSupport {

TempDir::TempDir()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "vorlax-test-XXXXXX").string();
  if (mkdtemp(pattern.data()))
    m_path = pattern;
  else
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
}

TempDir::~TempDir()
{
  if (m_path.empty())
    return;
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

} // namespace TestSupport
