/*
 * Holds no checks of its own: passing means the test binary was built, linked and started.
 */
#include "common/types.h"

#include <gtest/gtest.h>

TEST(CoreLibrary, Links)
{
  SUCCEED();
}
