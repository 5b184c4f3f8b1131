// One QApplication for the whole run; listing the tests needs none (and no display).
#include "qt_test_support.h"

#include "core/arcade/arcade_core_hooks.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <dlfcn.h>

// Read by LeakSanitizer at start-up; LSAN_OPTIONS from the environment still adds to it.
extern "C" const char* __lsan_default_options()
{
  return "suppressions=" VORLAX_QT_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  Arcade::InstallCoreHooks();
  if (GTEST_FLAG_GET(list_tests))
    return RUN_ALL_TESTS();

  // Mesa's software Vulkan driver keeps an allocation until exit, and the loader unloads it after every
  // adapter enumeration, which would leave LeakSanitizer a stack it cannot name. Kept loaded, its frames
  // match the suppression file.
  dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);

  QApplication app(argc, argv);
  InstallSilentInputSources();
  return RUN_ALL_TESTS();
}
