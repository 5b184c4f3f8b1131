// The cabinet records under ThreadSanitizer: an input thread writes switch words, gun positions and
// trackball motion while the emulation thread reads the GQ and GV registers and latches.
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/konami/konami_gq_board.h"
#include "core/arcade/konami/konami_gq_cabinet.h"
#include "core/arcade/konami/konami_gv_cabinet.h"
#include "core/arcade/konami/konami_gv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// The proof comes from ThreadSanitizer's report; the expectations at the end only show that the
// loop did its reads.
TEST(KonamiCabinetThreads, InputWritesRaceNoRegisterRead)
{
  Konami::g_gq_board.emplace();
  Konami::g_gq_board->canonicalSet = "cryptklr";
  Konami::g_gq_board->dispatchActive = true;
  Konami::GVBoardState& gv = Konami::g_gv_board.emplace();
  gv.canonicalSet = "kdeadeye";
  gv.dispatchActive = true;
  // Both records are filled and reset before the thread starts, so their plain fields need no
  // lock: starting a thread makes earlier writes visible to it.
  Konami::ResetGQCabinetState();
  Konami::ResetGVCabinetState(gv);

  constexpr u32 ROUNDS = 20000;
  std::atomic<bool> done{false};
  std::thread input([&done] {
    for (u32 i = 0; i < ROUNDS; i++)
    {
      // Relaxed order is enough because each word stands alone and no other data depends on it.
      // The gun fields are plain values and need gunMutex instead.
      Konami::g_gq_cabinet.inputWords[i % 3].store(~(i & 0xFF), std::memory_order_relaxed);
      Konami::g_gv_cabinet.inputWords[i % 4].store(~i, std::memory_order_relaxed);
      Konami::g_gq_cabinet.testSwitch.store((i & 1) != 0, std::memory_order_relaxed);
      {
        std::lock_guard lock(Konami::g_gq_cabinet.gunMutex);
        Konami::g_gq_cabinet.gunX[i % 3] = static_cast<float>(i % 100) / 100.0f;
      }
      {
        std::lock_guard lock(Konami::g_gv_cabinet.gunMutex);
        Konami::g_gv_cabinet.gunY[i % 2] = static_cast<float>(i % 50) / 50.0f;
        Konami::g_gv_cabinet.gunTrigger[i % 2] = static_cast<u8>(i & 1);
      }
      Konami::AddTrackballDelta(0, 3, -2);
    }
    done = true;
  });

  u32 reads = 0;
  u32 sum = 0;
  // Runs until both sides have done their rounds: a quick reader goes on until the writer is done,
  // and after a quick writer the reads still reach 20000.
  while (!done || reads < ROUNDS)
  {
    sum += Konami::ReadGQEXP1(4, 0x230000) + Konami::ReadGQEXP1(4, 0x230004) + Konami::ReadGQEXP1(2, 0x200000);
    sum += Konami::ReadGVPlayerInputs(4, 0x100000) + Konami::ReadGVControls(2, 0x680090) +
           Konami::ReadGVControls(2, 0x6800C0);
    reads++;
  }
  // The thread has to end before the boards are reset, or an input call could run while a record
  // is being destroyed.
  input.join();
  EXPECT_GT(reads, 0u);
  EXPECT_NE(sum, 0u);
  Konami::g_gq_board.reset();
  Konami::g_gv_board.reset();
}

} // namespace
