// One QApplication for the whole run; listing the tests needs none (and no display).
#include "qt_test_support.h"

#include "core/arcade/arcade_core_hooks.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>

#include <dlfcn.h>

#include <string>

// Read by LeakSanitizer at start-up; LSAN_OPTIONS from the environment still adds to it.
extern "C" const char* __lsan_default_options()
{
  return "suppressions=" VORLAX_QT_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

// The settings pages list the capture codecs, which loads FFmpeg; its exit handler unloads it, and
// what the libraries it pulls in allocated when they were loaded would then count as leaks. Pinned
// here, they stay mapped (and that memory reachable) until the process ends.
static void PinFFmpegLibraries()
{
  const std::pair<const char*, int> libraries[] = {
    {"avutil", LIBAVUTIL_VERSION_MAJOR},   {"avcodec", LIBAVCODEC_VERSION_MAJOR},
    {"avformat", LIBAVFORMAT_VERSION_MAJOR}, {"swscale", LIBSWSCALE_VERSION_MAJOR},
    {"swresample", LIBSWRESAMPLE_VERSION_MAJOR}};
  for (const auto& [name, major] : libraries)
    dlopen(("lib" + std::string(name) + ".so." + std::to_string(major)).c_str(), RTLD_LAZY | RTLD_NODELETE);
}

int main(int argc, char** argv)
{
  PinFFmpegLibraries();
  testing::InitGoogleTest(&argc, argv);
  Arcade::InstallCoreHooks();
  if (GTEST_FLAG_GET(list_tests))
    return RUN_ALL_TESTS();

  QApplication app(argc, argv);
  InstallSilentInputSources();
  return RUN_ALL_TESTS();
}
