#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Holds Mesa's driver loaded until the process ends, so the leak checker can name what it keeps.
class DriverPin : public testing::Environment
{
public:
  void SetUp() override { dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE); }
};

[[maybe_unused]] testing::Environment* const s_driver_pin = testing::AddGlobalTestEnvironment(new DriverPin());

} // namespace
