// Cabinet latches of the boards that keep their own copy of the cabinet inputs: the arcade input
// callbacks write them the moment a host input changes, the boards read them from their registers.
// Lock order: the arcade input mutex, then a latch's mutex.
#pragma once

#include "common/types.h"

#include <array>
#include <atomic>
#include <mutex>

namespace Konami {

// The GQ cabinet: switch words, test switch and gun positions written by the input layer, output
// latches written by the game; the board's registers read it. One record per process, so the input
// thread never reaches into the board's own record.
struct GQCabinetState
{
  std::atomic<u8> active{0};     // the GQ board runs
  std::atomic<u8> gunCabinet{0}; // bit 0: the running game uses the three-gun cabinet
  // Players 1-3, active low: bit 0 coin, 1 start, 3 trigger, 4 reload, 5 service; bits 0-7 read.
  std::array<std::atomic<u32>, 3> inputWords{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::array<std::atomic<u32>, 2> outputLatch{};
  // The latch was written since install, reset or state load.
  std::array<std::atomic<bool>, 2> outputLatchWritten{};
  std::atomic<bool> testSwitch{false};

  std::mutex gunMutex; // guards the gun positions, 0..1 across and down the screen
  std::array<float, 3> gunX = {0.5f, 0.5f, 0.5f};
  std::array<float, 3> gunY = {0.5f, 0.5f, 0.5f};
};

// The GV cabinet as the input layer feeds it: switch words, light guns, trackball motion and the
// Tokimeki sensor level. The board's registers read it.
struct GVCabinetState
{
  std::atomic<u8> active{0};       // the GV board runs
  std::atomic<u8> controlLatch{0}; // bit 0: the running game reads its controls from this record
  std::atomic<u8> heartSensor{0};  // 1: the running game has the Tokimeki sensor
  // Players 1-4, active low: bits 0-3 directions, 4-6 buttons, 9 (players 1, 2) or 7 (3, 4) start,
  // 10 coin, 11 service and 12 test on player 1.
  std::array<std::atomic<u32>, 4> inputWords{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

  std::mutex gunMutex; // guards the gun fields
  std::array<float, 2> gunX = {0.5f, 0.5f};
  std::array<float, 2> gunY = {0.5f, 0.5f};
  std::array<u8, 2> gunTrigger = {};
  std::array<u8, 2> gunOffscreen = {};
  std::array<u8, 2> gunReload = {};

  std::mutex trackballMutex; // guards the trackball fields
  std::array<double, 2> trackballAccumX = {};
  std::array<double, 2> trackballAccumY = {};
  std::array<u16, 2> trackballLatchX = {};
  std::array<u16, 2> trackballLatchY = {};
  std::array<u32, 4> trackballReserved = {};
  bool trackballResetLatched = false;
  float trackballScale = 1.0f;

  // The sensor level 0-7; the board takes a change over at its next access or frame.
  std::atomic<u32> heartLevel{0};
  std::atomic<bool> heartLevelChanged{false};
};

extern GQCabinetState g_gq_cabinet;
extern GVCabinetState g_gv_cabinet;

// Switch words released, output latches and their written flags 0, test switch off, guns centred.
void ResetGQCabinetState();
// GV board services: both do nothing unless the GV board runs.
void ResetTrackballState();
void AddTrackballDelta(u32 player, s32 dx, s32 dy);

} // namespace Konami

namespace SonyZN {

struct TrackballCounters
{
  u8 running = 0;    // 1 while a ZN board runs
  u8 board_kind = 0; // 2: G-Net
  u8 trackball = 0;  // 1 when the running game reads the MCU trackball counters
  // Reported by the MCU as differences since its previous reply; players 1 and 2 first.
  std::array<u16, 4> counters = {};
};

extern TrackballCounters g_trackball_counters;

} // namespace SonyZN

namespace NamcoSystem11 {

struct TrackballFlags
{
  u8 running = 0;   // 1 while the System 11 board runs
  u8 trackball = 0; // bit 0: the running game has a trackball
};

extern TrackballFlags g_trackball_flags;

// Adds player 1's motion to the board's trackball under its own mutex; ignored otherwise.
int AddTrackballDelta(u32 player, s32 dx, s32 dy);

} // namespace NamcoSystem11
