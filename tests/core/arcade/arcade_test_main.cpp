// The arcade tests run with the arcade library's hooks in the system core, as the programs do.
#include "core/arcade/arcade_core_hooks.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  Arcade::InstallCoreHooks();
  return RUN_ALL_TESTS();
}
