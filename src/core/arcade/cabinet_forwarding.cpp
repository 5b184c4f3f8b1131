#include "core/arcade/arcade_input_private.h"
#include "core/arcade/cabinet_latches.h"

namespace Konami {
GQCabinetLatch g_gq_cabinet_latch;
GVCabinetLatch g_gv_cabinet_latch;
} // namespace Konami

namespace SonyZN {
TrackballCounters g_trackball_counters;
} // namespace SonyZN

namespace NamcoSystem11 {
TrackballFlags g_trackball_flags;
} // namespace NamcoSystem11

namespace ArcadeInput {
namespace {

using ArcadeDatabase::ControllerType;

// Active low: a pressed input clears its bit.
void SetSwitch(u32& word, u32 bit, bool pressed)
{
  if (pressed)
    word &= ~(1u << bit);
  else
    word |= (1u << bit);
}

// Coin of player 1 is port 1 or 3, of player 2 port 2 or 4.
bool IsCoinHeld(u32 player)
{
  return g_input_state.ports[player].IsHeld(ROW_COIN) || g_input_state.ports[player + 2].IsHeld(ROW_COIN);
}

bool IsGVControlLatchRunning()
{
  const Konami::GVCabinetLatch& gv = Konami::g_gv_cabinet_latch;
  return gv.active && (gv.control_latch & 1);
}

void SyncGQ(u32 index, const PortState& port)
{
  Konami::GQCabinetLatch& gq = Konami::g_gq_cabinet_latch;
  SetSwitch(gq.player_switches[0], 0, IsCoinHeld(0));
  SetSwitch(gq.player_switches[1], 0, IsCoinHeld(1));
  gq.player_switches[2] |= 1u;
  if (!port.IsType(ControllerType::Lightgun) || index >= 3)
    return;

  u32& word = gq.player_switches[index];
  const bool trigger = port.IsHeld(ROW_TRIGGER);
  const bool offscreen_shot = trigger && port.offscreen_reload && port.gun_offscreen;
  SetSwitch(word, 1, port.IsHeld(ROW_START));
  SetSwitch(word, 3, trigger && !offscreen_shot);
  SetSwitch(word, 4, port.IsHeld(ROW_RELOAD) || offscreen_shot);
}

void SyncGV(u32 index, const PortState& port)
{
  Konami::GVCabinetLatch& gv = Konami::g_gv_cabinet_latch;
  u32& word = gv.player_switches[index];
  if (port.layout == "weddingr")
  {
    constexpr std::pair<u8, u32> WEDDING_RING_BUTTONS[] = {
      {ROW_BUTTON1, 2}, {ROW_BUTTON2, 3}, {ROW_BUTTON3, 0}, {ROW_BUTTON4, 1}};
    for (const auto& [row, bit] : WEDDING_RING_BUTTONS)
      SetSwitch(word, bit, port.IsHeld(row));
  }
  else
  {
    for (u8 row = ROW_LEFT; row <= ROW_DOWN; row++)
      SetSwitch(word, row, IsDirectionActive(port, row));
    for (u8 row = ROW_BUTTON1; row <= ROW_BUTTON3; row++)
      SetSwitch(word, 4 + (row - ROW_BUTTON1), port.IsHeld(row));
    SetSwitch(word, (index < 2) ? 9 : 7, port.IsHeld(ROW_START));
  }
  SetSwitch(gv.player_switches[0], 10, IsCoinHeld(0));
  SetSwitch(gv.player_switches[1], 10, IsCoinHeld(1));

  if (!port.IsType(ControllerType::Lightgun) || index >= 2)
    return;
  const bool reload = port.IsHeld(ROW_RELOAD);
  const bool trigger = port.IsHeld(ROW_TRIGGER);
  std::lock_guard lock(gv.input_mutex);
  gv.trigger[index] = (trigger || (port.offscreen_reload && reload)) ? 1 : 0;
  if (port.offscreen_reload)
    gv.offscreen_shot[index] = (reload || (trigger && port.gun_offscreen)) ? 1 : 0;
  else
    gv.offscreen_shot[index] = 0;
}

} // namespace

bool IsGQGunCabinetRunning()
{
  const Konami::GQCabinetLatch& gq = Konami::g_gq_cabinet_latch;
  return gq.active && (gq.gun_cabinet & 1);
}

void ResetGQCabinetLatch()
{
  Konami::GQCabinetLatch& gq = Konami::g_gq_cabinet_latch;
  gq.player_switches.fill(0xFFFFFFFFu);
  gq.wide_field = 0;
  gq.narrow_field = 0;
  gq.test = 0;
  std::lock_guard lock(gq.input_mutex);
  gq.gun_x.fill(0.5f);
  gq.gun_y.fill(0.5f);
}

void SyncBoardCabinetInputs(u32 port)
{
  const PortState& state = g_input_state.ports[port];
  if (state.controller_type == 0)
    return;
  if (IsGQGunCabinetRunning())
    SyncGQ(port, state);
  else if (IsGVControlLatchRunning())
    SyncGV(port, state);
}

void ForwardOperatorInput(OperatorControl control, bool pressed)
{
  if (IsGQGunCabinetRunning())
  {
    Konami::GQCabinetLatch& gq = Konami::g_gq_cabinet_latch;
    if (control == OperatorControl::Service)
    {
      for (u32& word : gq.player_switches)
        SetSwitch(word, 5, pressed);
    }
    else if (control == OperatorControl::Test)
    {
      gq.test = pressed ? 1 : 0;
    }
  }
  else if (Konami::g_gv_cabinet_latch.active)
  {
    u32& word = Konami::g_gv_cabinet_latch.player_switches[0];
    if (control == OperatorControl::Service)
      SetSwitch(word, 11, pressed);
    else if (control == OperatorControl::Test)
      SetSwitch(word, 12, pressed);
  }
}

void ForwardGunPosition(u32 port)
{
  const PortState& state = g_input_state.ports[port];
  if (IsGQGunCabinetRunning())
  {
    if (port >= 3)
      return;
    Konami::GQCabinetLatch& gq = Konami::g_gq_cabinet_latch;
    std::lock_guard lock(gq.input_mutex);
    gq.gun_x[port] = state.gun_x;
    gq.gun_y[port] = state.gun_y;
  }
  else if (Konami::g_gv_cabinet_latch.active && port < 2)
  {
    Konami::GVCabinetLatch& gv = Konami::g_gv_cabinet_latch;
    std::lock_guard lock(gv.input_mutex);
    gv.gun_x[port] = state.gun_x;
    gv.gun_y[port] = state.gun_y;
    gv.out_of_range[port] = 0;
  }
}

void ForwardTrackballMotion(u32 port, s32 dx, s32 dy)
{
  SonyZN::TrackballCounters& zn = SonyZN::g_trackball_counters;
  if (zn.running && zn.board_kind == 2 && zn.trackball)
  {
    // The second player's MCU counter runs the other way at its own scale.
    if (dx != 0)
      zn.counters[port] = static_cast<u16>(zn.counters[port] + ((port == 0) ? dx : (dx * -193) / 256));
    return;
  }
  const NamcoSystem11::TrackballFlags& s11 = NamcoSystem11::g_trackball_flags;
  if (s11.running && (s11.trackball & 1))
  {
    NamcoSystem11::AddTrackballDelta(port, dx, dy);
    return;
  }
  Konami::AddTrackballDelta(port, dx, dy);
}

void StepHeartLevel(bool increase)
{
  Konami::GVCabinetLatch& gv = Konami::g_gv_cabinet_latch;
  if (!gv.active || gv.heart_sensor != 1)
    return;

  Konami::GVCabinetLatch::HeartSensor& heart = gv.heart;
  if (increase ? (heart.level >= 7) : (heart.level == 0))
    return;
  heart.level = increase ? heart.level + 1 : heart.level - 1;
  heart.beats_per_minute = 70 + 5 * heart.level;
  heart.frames_per_beat = (3669 + 5 * heart.level) / heart.beats_per_minute;
  heart.sensor_value = static_cast<u8>(32 + (96 * heart.level) / 7);
  heart.beat_phase = 0;
  heart.changed = 1;
}

} // namespace ArcadeInput
