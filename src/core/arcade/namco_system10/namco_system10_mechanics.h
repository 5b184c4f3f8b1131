// The moving parts and serial peers of the System 10 cabinets, as the daughterboards see them: the
// punch detector behind the "Punch" control, the punch target lowered by a solenoid, the punching bag
// driven by the P-DRIVE's step motor, and the trackball and display board's packets. Times are system
// ticks (`now`, at `ticks_per_second`) except the bag's, which are P-DRIVE board times.
#pragma once

#include "common/types.h"

#include <array>
#include <optional>

class StateWrapper;

namespace NamcoSystem10 {

// A burst of presses of player 1's "Punch" control.
struct PunchDetector
{
  u64 first = 0; // ticks of the burst's first and last press
  u64 last = 0;
  u32 count = 0;
  bool previous = false; // the control at the previous look

  bool DoState(StateWrapper& sw);
};

// A punch at the end of a burst: 0 for a single press, else the presses per second less 3 over 13.13.
// Presses count only while `armed`.
std::optional<float> DetectPunch(PunchDetector& detector, bool pressed, bool armed, u64 now, u32 ticks_per_second);

// The punch cabinet's target: a pad the solenoid lowers and a punch knocks back up. Height 1 is up.
struct PunchTarget
{
  enum State : u8
  {
    UP = 0,
    LOWERING = 1,
    DOWN = 2,
    RISING = 3,
  };

  u8 state = UP;
  float level = 1.0f; // height at the start of the movement
  u64 start = 0;
  u64 duration = 1;
  u8 drive = 0; // the solenoid

  float Height(u64 now) const;
  // The MEM(IO) output's solenoid bit.
  void SetDrive(u8 bit, u64 now, u32 ticks_per_second);
  // Bits 1-4 of the base-board input word.
  u8 ReadSensors(u64 now, u32 ticks_per_second);
  // The base-board input read's step: a punch on a lowered target raises it.
  void Step(PunchDetector& detector, bool punch_pressed, u64 now, u32 ticks_per_second);

  bool DoState(StateWrapper& sw);

private:
  void Settle(u64 now);
  void StartLowering(u64 now, u32 ticks_per_second);
  void SettleAndLower(u64 now, u32 ticks_per_second);
};

// The punching bag on the P-DRIVE's step motor: 0-6000 steps, 6000 at the top.
struct PunchingBagModel
{
  static constexpr double BOARD_CLOCK = 14745600.0;

  double position = 3000.0;
  double rate = 0.0; // steps per second
  u64 reference = 0; // board time of the last update
  double impulse = 0.0; // the fall's rate after a punch; 0: none

  double PositionAt(u64 time) const;
  // PA4-PA7: the two position windows, active low.
  u8 ReadSensors(u64 time) const;
  // The end switches: bit 0 at the top, bit 1 at the bottom, active low.
  u8 ReadPort7(u64 time) const;
  void SetPulseFrequency(double steps_per_second, u64 time);
  // The board time just after the bag next crosses a window's edge; all ones for never.
  u64 NextCrossing(u64 time) const;
  // At rest at the top, a punch can land.
  bool IsArmed() const;
  void Punch(float strength, u64 time);

  bool DoState(StateWrapper& sw);
};

// Packets of the trackball and display board: ten bytes with their sum last.
struct TrackballLink
{
  static constexpr u32 PACKET_SIZE = 10;

  std::array<u8, PACKET_SIZE> buffer = {};
  u32 length = 0;

  // A whole packet with a good sum; a bad one drops its first byte.
  std::optional<std::array<u8, PACKET_SIZE>> Receive(u8 value);
  // The answer to a packet: 0xA0, X and -Y of ports 0-3 (their low bytes), the sum.
  static std::array<u8, PACKET_SIZE> Answer(const std::array<s32, 8>& xy);
};

} // namespace NamcoSystem10
