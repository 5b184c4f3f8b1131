// Family Bowl's trackball fields shared between an input thread and the emulation thread: deltas
// arrive at 1 kHz through the input code while ticks run and states are saved, and every throw
// comes out as exactly one report of the whole motion. Also built under ThreadSanitizer.
#include "core/arcade/namco_system11/namco_system11_family_bowl_fixture.h"

#include "core/arcade/arcade_input_private.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class FamilyBowlThreadTest : public FamilyBowlFixture
{
};

TEST_F(FamilyBowlThreadTest, DeltasFromTheInputThreadGiveOneWholeReportPerThrow)
{
  constexpr u32 THROWS = 3;
  // The first delta is a throw's worth (80 up), the other 99 (+1, -3): 377 up, 99 to the right.
  constexpr u32 DELTAS = 100;
  Handshake();
  std::vector<u8> state(1 << 20);
  std::vector<std::vector<u8>> reports;

  for (u32 n = 0; n < THROWS; n++)
  {
    // While the motion comes in the game does not allow the throw yet, and a measured throw of 80
    // up or more is kept until it does: nothing is reported or dropped before the input thread is
    // done, whatever the timing.
    s_words = THROW_SCREEN;
    Command(0xA0);
    std::atomic<bool> done = false;
    std::thread input([&done] {
      for (u32 i = 0; i < DELTAS; i++)
      {
        {
          std::lock_guard lock(ArcadeInput::g_input_state.mutex);
          ArcadeInput::ForwardTrackballMotion(0, i == 0 ? 0 : 1, i == 0 ? -80 : -3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      done = true;
    });
    std::vector<u8> bytes;
    while (!done)
    {
      NamcoSystem11::StepFamilyBowl();
      if (const std::optional<u8> b = Receive())
        bytes.push_back(*b);
      StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
      ASSERT_TRUE(NamcoSystem11::DoState(sw));
      std::this_thread::yield();
    }
    input.join();
    EXPECT_TRUE(bytes.empty()) << n;
    EXPECT_EQ(Board().throw_dy, -377) << n;
    EXPECT_EQ(Board().throw_dx, 99) << n;

    s_words = THROW_ALLOWED;
    for (const FamilyBowlFixture::Byte& b : Ticks(80))
      bytes.push_back(b.value);
    reports.push_back(bytes);
  }
  for (const std::vector<u8>& report : reports)
  {
    ASSERT_EQ(report.size(), 11u);
    EXPECT_EQ(report, reports[0]);
  }
  // 377 up gives a transit of 318 ticks; one delta lost or doubled would change it.
  EXPECT_EQ(reports[0][0], 0xC2); // 4 x 99 to the right is more than 377 up
  EXPECT_EQ(Board().roll_samples, THROWS * DELTAS);
}

} // namespace
