/*
 * Checks the exact widths of the integer aliases at compile time, and CountOf on a three-element
 * array.
 */
#include "common/types.h"

#include <gtest/gtest.h>

TEST(Types, WidthsAreExact)
{
  static_assert(sizeof(u8) == 1 && sizeof(u16) == 2 && sizeof(u32) == 4 && sizeof(u64) == 8);
  static_assert(sizeof(s8) == 1 && sizeof(s16) == 2 && sizeof(s32) == 4 && sizeof(s64) == 8);
  constexpr int table[] = {1, 2, 3};
  EXPECT_EQ(CountOf(table), 3u);
}
