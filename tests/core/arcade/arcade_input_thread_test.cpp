/*
 * Runs the input code from several real threads at once and checks what the callers see. One test
 * races the first query of the control layouts, with the database written but not yet loaded. The
 * other calls the registered callbacks on one thread while the main thread queries the same port.
 * An atomic orders the threads in both tests, and they are joined before the final checks.
 */
#include "arcade_input_test_util.h"

#include <atomic>
#include <thread>

using namespace ArcadeInput;
using ArcadeTest::ArcadeInputTest;

namespace {

TEST_F(ArcadeInputTest, ThreeThreadsShareTheFirstLayoutBuild)
{
  ArcadeTest::DatabaseFixture db;
  db.WriteDatabase(ArcadeTest::MakeLayoutDatabase());

  std::atomic<int> ready{0};
  const LayoutInfo* found[3] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; i++)
  {
    threads.emplace_back([&, i] {
      // A spin barrier: no thread looks up a layout until three have arrived, so the first build
      // is contended.
      ready++;
      while (ready.load() < 3)
      {
      }
      // "sfex2" is entry 0 of the table, so equal pointers mean that both kinds of lookup ended in
      // one shared table.
      found[i] = (i == 1) ? &GetControlLayouts()[0] : FindControlLayout("sfex2");
    });
  }
  for (std::thread& t : threads)
    t.join();
  ASSERT_NE(found[0], nullptr);
  EXPECT_EQ(found[0], found[1]);
  EXPECT_EQ(found[0], found[2]);
  EXPECT_EQ(GetControlLayouts().size(), 6u);
}

// The input thread presses and releases while the emulation thread reads: every read sees a
// whole callback, never half of one.
TEST_F(ArcadeInputTest, CallbacksAndQueriesFromTwoThreads)
{
  ArcadeTest::DatabaseFixture db;
  ASSERT_TRUE(db.Load(ArcadeTest::MakeLayoutDatabase()));
  m_si.SetStringValue("ArcadeControllerPort1", "Type", "driving");
  m_si.SetBoolValue("ArcadeControllerPort1", "UseButtonsAsAxis", true);
  m_si.SetStringList("ArcadeControllerPort1", "SteeringLeft", {"Key/L"});
  m_si.SetStringList("ArcadeControllerPort1", "Coin", {"Key/C"});
  m_si.SetStringList("ArcadeControllerPort1", "Accelerator", {"Pad/+Axis1"});
  Register(m_si);

  std::atomic<bool> done{false};
  std::thread input([&] {
    for (int i = 0; i < 2000; i++)
    {
      ArcadeTest::Press("Key/C");
      ArcadeTest::Press("Key/L");
      ArcadeTest::Send("Pad/+Axis1", static_cast<float>(i % 2));
      ArcadeTest::Release("Key/L");
      ArcadeTest::Release("Key/C");
    }
    done = true;
  });
  int reads = 0;
  // The second condition guarantees one pass even if the input thread has already finished.
  while (!done.load() || reads == 0)
  {
    const float steering = GetAxisValue(0, "Steering");
    // 0.5 is the centre and 0 is full left; no right binding exists, so 1 cannot occur.
    EXPECT_TRUE(steering == 0.0f || steering == 0.5f) << steering;
    const float pedal = GetAxisValue(0, "Accelerator");
    EXPECT_TRUE(pedal == 0.0f || pedal == 1.0f) << pedal;
    IsButtonPressed(0, "Coin");
    GetLightgunState();
    reads++;
  }
  input.join();
  EXPECT_FALSE(IsButtonPressed(0, "Coin"));
  EXPECT_FLOAT_EQ(GetAxisValue(0, "Steering"), 0.5f);
}

} // namespace
