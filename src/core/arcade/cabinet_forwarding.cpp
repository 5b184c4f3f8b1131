/*
 * Carries host input from the shared port states into the records that individual boards read.
 * Switches become active-low bits in per-player words, gun positions are copied under the record's
 * mutex, and trackball motion goes to the first board that claims it. Each entry point first tests
 * which board runs, GQ before GV for switches and guns, and does nothing for boards without such a
 * record. Switch words are rebuilt from the current port state, so repeating a sync is harmless.
 */
#include "core/arcade/arcade_input_private.h"
#include "core/arcade/cabinet_latches.h"

namespace Konami {
GQCabinetState g_gq_cabinet;
GVCabinetState g_gv_cabinet;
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

// Active low: a pressed input clears its bit. Only the input layer writes the words.
void SetSwitch(std::atomic<u32>& word, u32 bit, bool pressed)
{
  // Pressing bit 3 of 0xFFFFFFFF gives 0xFFFFFFF7. The load and store are two steps, so concurrent
  // writers could lose each other's bits.
  const u32 old = word.load(std::memory_order_relaxed);
  word.store(pressed ? (old & ~(1u << bit)) : (old | (1u << bit)), std::memory_order_relaxed);
}

// Coin of player 1 is port 1 or 3, of player 2 port 2 or 4.
bool IsCoinHeld(u32 player)
{
  return g_input_state.ports[player].IsHeld(ROW_COIN) || g_input_state.ports[player + 2].IsHeld(ROW_COIN);
}

// Stricter than the `active` test used for operator and gun input: the game must also read its
// controls from this record.
bool IsGVControlLatchRunning()
{
  const Konami::GVCabinetState& gv = Konami::g_gv_cabinet;
  return gv.active.load(std::memory_order_relaxed) && (gv.controlLatch.load(std::memory_order_relaxed) & 1);
}

void SyncGQ(u32 index, const PortState& port)
{
  Konami::GQCabinetState& gq = Konami::g_gq_cabinet;
  // Coins are refreshed before the controller check below, so a coin on any port type, or on port
  // 4, still arrives. The third word's coin bit stays released.
  SetSwitch(gq.inputWords[0], 0, IsCoinHeld(0));
  SetSwitch(gq.inputWords[1], 0, IsCoinHeld(1));
  SetSwitch(gq.inputWords[2], 0, false);
  if (!port.IsType(ControllerType::Lightgun) || index >= 3)
    return;

  std::atomic<u32>& word = gq.inputWords[index];
  const bool trigger = port.IsHeld(ROW_TRIGGER);
  // An offscreen shot becomes a reload: with the trigger held off screen, bit 3 reads released and
  // bit 4 pressed. Without offscreen_reload it stays a plain trigger pull.
  const bool offscreen_shot = trigger && port.offscreen_reload && port.gun_offscreen;
  SetSwitch(word, 1, port.IsHeld(ROW_START));
  SetSwitch(word, 3, trigger && !offscreen_shot);
  SetSwitch(word, 4, port.IsHeld(ROW_RELOAD) || offscreen_shot);
}

// The index selects one of four words without a check, so it must be 0-3.
void SyncGV(u32 index, const PortState& port)
{
  Konami::GVCabinetState& gv = Konami::g_gv_cabinet;
  std::atomic<u32>& word = gv.inputWords[index];
  if (port.layout == "weddingr")
  {
    // This layout has its own button order, for example button 1 on bit 2 and button 3 on bit 0,
    // and sets no direction or start bits.
    constexpr std::pair<u8, u32> WEDDING_RING_BUTTONS[] = {
      {ROW_BUTTON1, 2}, {ROW_BUTTON2, 3}, {ROW_BUTTON3, 0}, {ROW_BUTTON4, 1}};
    for (const auto& [row, bit] : WEDDING_RING_BUTTONS)
      SetSwitch(word, bit, port.IsHeld(row));
  }
  else
  {
    // The row number doubles as the bit number, so the direction rows must keep the values 0-3
    // that the board expects.
    for (u8 row = ROW_LEFT; row <= ROW_DOWN; row++)
      SetSwitch(word, row, IsDirectionActive(port, row));
    for (u8 row = ROW_BUTTON1; row <= ROW_BUTTON3; row++)
      SetSwitch(word, 4 + (row - ROW_BUTTON1), port.IsHeld(row));
    SetSwitch(word, (index < 2) ? 9 : 7, port.IsHeld(ROW_START));
  }
  SetSwitch(gv.inputWords[0], 10, IsCoinHeld(0));
  SetSwitch(gv.inputWords[1], 10, IsCoinHeld(1));

  if (!port.IsType(ControllerType::Lightgun) || index >= 2)
    return;
  const bool reload = port.IsHeld(ROW_RELOAD);
  const bool trigger = port.IsHeld(ROW_TRIGGER);
  std::lock_guard lock(gv.gunMutex);
  // With offscreen_reload, the reload button alone sets both trigger and reload, as does a trigger
  // pull off screen. Without it the reload button has no effect.
  gv.gunTrigger[index] = (trigger || (port.offscreen_reload && reload)) ? 1 : 0;
  if (port.offscreen_reload)
    gv.gunReload[index] = (reload || (trigger && port.gun_offscreen)) ? 1 : 0;
  else
    gv.gunReload[index] = 0;
}

} // namespace

bool IsGQGunCabinetRunning()
{
  const Konami::GQCabinetState& gq = Konami::g_gq_cabinet;
  return gq.active.load(std::memory_order_relaxed) && (gq.gunCabinet.load(std::memory_order_relaxed) & 1);
}

void SyncBoardCabinetInputs(u32 port)
{
  const PortState& state = g_input_state.ports[port];
  // A port without a controller leaves the words as they were.
  if (state.controller_type == 0)
    return;
  if (IsGQGunCabinetRunning())
    SyncGQ(port, state);
  else if (IsGVControlLatchRunning())
    SyncGV(port, state);
}

// On GQ, service goes to all three players' words and test to its own flag. On GV both are bits of
// player 1's word. Other controls are ignored.
void ForwardOperatorInput(OperatorControl control, bool pressed)
{
  if (IsGQGunCabinetRunning())
  {
    Konami::GQCabinetState& gq = Konami::g_gq_cabinet;
    if (control == OperatorControl::Service)
    {
      for (std::atomic<u32>& word : gq.inputWords)
        SetSwitch(word, 5, pressed);
    }
    else if (control == OperatorControl::Test)
    {
      gq.testSwitch.store(pressed, std::memory_order_relaxed);
    }
  }
  else if (Konami::g_gv_cabinet.active.load(std::memory_order_relaxed))
  {
    std::atomic<u32>& word = Konami::g_gv_cabinet.inputWords[0];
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
    Konami::GQCabinetState& gq = Konami::g_gq_cabinet;
    // Held over both stores so that a reader taking the mutex never pairs a new X with an old Y.
    std::lock_guard lock(gq.gunMutex);
    gq.gunX[port] = state.gun_x;
    gq.gunY[port] = state.gun_y;
  }
  else if (Konami::g_gv_cabinet.active.load(std::memory_order_relaxed) && port < 2)
  {
    Konami::GVCabinetState& gv = Konami::g_gv_cabinet;
    std::lock_guard lock(gv.gunMutex);
    gv.gunX[port] = state.gun_x;
    gv.gunY[port] = state.gun_y;
    gv.gunOffscreen[port] = state.gun_offscreen ? 1 : 0;
  }
}

void ForwardTrackballMotion(u32 port, s32 dx, s32 dy)
{
  SonyZN::TrackballCounters& zn = SonyZN::g_trackball_counters;
  // G-Net uses horizontal motion only. For the second port a dx of 100 becomes -19300 / 256 = -75,
  // and a counter at 10 wraps to 65471; the wrap is harmless because the MCU reports differences.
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
  // Needs no test here, as the GV service ignores the call unless its board runs.
  Konami::AddTrackballDelta(port, dx, dy);
}

void StepHeartLevel(bool increase)
{
  Konami::GVCabinetState& gv = Konami::g_gv_cabinet;
  if (!gv.active.load(std::memory_order_relaxed) || gv.heartSensor.load(std::memory_order_relaxed) != 1)
    return;
  const u32 level = gv.heartLevel.load(std::memory_order_relaxed);
  // Returning at either end of 0-7 also leaves the changed flag alone, so it is raised only for a
  // real step.
  if (increase ? (level >= 7) : (level == 0))
    return;
  gv.heartLevel.store(increase ? level + 1 : level - 1, std::memory_order_relaxed);
  // Stored last with release order: a board that sees the flag through an acquire load also sees
  // the new level.
  gv.heartLevelChanged.store(true, std::memory_order_release);
}

} // namespace ArcadeInput
