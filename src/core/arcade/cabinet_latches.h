// Cabinet latches of the boards that keep their own copy of the cabinet inputs: the arcade input
// callbacks write them the moment a host input changes, the boards read them from their registers.
// Lock order: the arcade input mutex, then a latch's mutex.
#pragma once

#include "common/types.h"

#include <array>
#include <mutex>

namespace Konami {

struct GQCabinetLatch
{
  u8 active = 0;      // the GQ board runs
  u8 gun_cabinet = 0; // bit 0: the running game uses the three-gun cabinet
  // Active low: bit 0 coin, 1 start, 3 trigger, 4 reload, 5 service.
  std::array<u32, 3> player_switches = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  u64 wide_field = 0;
  u16 narrow_field = 0;
  u8 test = 0; // 1 while Test is pressed

  std::mutex input_mutex; // guards the gun positions
  std::array<float, 3> gun_x = {0.5f, 0.5f, 0.5f};
  std::array<float, 3> gun_y = {0.5f, 0.5f, 0.5f};
};

struct GVCabinetLatch
{
  u8 active = 0;        // the GV board runs
  u8 control_latch = 0; // bit 0: the running game reads its controls from this latch
  u8 heart_sensor = 0;  // 1: the running game has the heart sensor
  // Active low: bits 0-3 directions, 4-6 buttons, 9 (players 1, 2) or 7 (3, 4) start, 10 coin,
  // 11 service and 12 test on player 1.
  std::array<u32, 4> player_switches = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

  std::mutex input_mutex; // guards the guns
  std::array<float, 2> gun_x = {0.5f, 0.5f};
  std::array<float, 2> gun_y = {0.5f, 0.5f};
  std::array<u8, 2> trigger = {};
  std::array<u8, 2> out_of_range = {};
  std::array<u8, 2> offscreen_shot = {};

  struct HeartSensor
  {
    u32 level = 0; // 0 to 7
    u32 beats_per_minute = 0;
    u32 frames_per_beat = 0;
    u32 beat_phase = 0;
    u8 sensor_value = 0;
    u8 changed = 0;
  };
  HeartSensor heart;
};

extern GQCabinetLatch g_gq_cabinet_latch;
extern GVCabinetLatch g_gv_cabinet_latch;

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
