// Runs the leak check once the tests are done, while libraries loaded at run time are still loaded:
// unloading the FFmpeg libraries at exit leaves their own caches unreachable, which is no leak of ours.
// Include it in a test executable that loads them.
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace TestSupport {

class LeakCheckBeforeUnload : public ::testing::Environment
{
public:
  void TearDown() override
  {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
  }
};

inline ::testing::Environment* const s_leak_check_before_unload =
  ::testing::AddGlobalTestEnvironment(new LeakCheckBeforeUnload);

} // namespace TestSupport
