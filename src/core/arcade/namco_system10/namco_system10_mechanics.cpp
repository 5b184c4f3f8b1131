#include "core/arcade/namco_system10/namco_system10_mechanics.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace NamcoSystem10 {
namespace {

constexpr u64 NEVER = ~u64{0};
constexpr float PRESS_GAP_MS = 30.0f;
constexpr float BURST_WAIT_MS = 333.33334f;
constexpr u32 FULL_BURST = 7;
constexpr float LOWERING_MS = 400.0f;
constexpr float RELEASE_RISE_MS = 300.0f;
constexpr double BAG_TOP = 6000.0;
constexpr double BAG_FALL_LIMIT = 300.0;
constexpr double BAG_THRESHOLDS[] = {5900.0, 5960.0, 5785.0, 5860.0};

// A duration of `ms` milliseconds in ticks, in single precision as the cabinet's timing is.
u64 Milliseconds(float ms, u32 ticks_per_second)
{
  return std::max<u64>(1, static_cast<u64>(static_cast<float>(ticks_per_second) * ms / 1000.0f));
}

} // namespace

std::optional<float> DetectPunch(PunchDetector& d, bool pressed, bool armed, u64 now, u32 ticks_per_second)
{
  if (pressed && armed && !d.previous)
  {
    // Presses closer than 30 ms are switch bounce.
    if (d.count == 0 || now - d.last >= Milliseconds(PRESS_GAP_MS, ticks_per_second))
    {
      if (d.count == 0)
        d.first = now;
      d.last = now;
      d.count++;
    }
  }
  d.previous = pressed;
  if (d.count == 0)
    return std::nullopt;
  if (!armed)
  {
    d = PunchDetector{.previous = pressed};
    return std::nullopt;
  }
  if (d.count <= FULL_BURST && now - d.last < Milliseconds(BURST_WAIT_MS, ticks_per_second))
    return std::nullopt;
  float strength = 0.0f;
  if (d.count > 1)
  {
    const float rate = static_cast<float>(d.count - 1) * static_cast<float>(ticks_per_second) /
                       static_cast<float>(d.last - d.first);
    strength = std::max(0.0f, (rate - 3.0f) / 13.129999f);
  }
  d = PunchDetector{.previous = pressed};
  return strength;
}

bool PunchDetector::DoState(StateWrapper& sw)
{
  sw.Do(&first);
  sw.Do(&last);
  sw.Do(&count);
  return !sw.HasError();
}

float PunchTarget::Height(u64 now) const
{
  const float f = std::min(1.0f, static_cast<float>(now - start) / static_cast<float>(duration));
  switch (state)
  {
    case LOWERING: return level * (1.0f - f);
    case DOWN: return 0.0f;
    case RISING: return level + (1.0f - level) * f;
    default: return 1.0f;
  }
}

void PunchTarget::Settle(u64 now)
{
  if (now - start < duration)
    return;
  if (state == LOWERING)
    state = DOWN;
  else if (state == RISING)
    state = UP;
}

void PunchTarget::StartLowering(u64 now, u32 ticks_per_second)
{
  state = LOWERING;
  level = 1.0f;
  start = now;
  duration = Milliseconds(LOWERING_MS, ticks_per_second);
}

void PunchTarget::SettleAndLower(u64 now, u32 ticks_per_second)
{
  Settle(now);
  if (state == UP && drive)
    StartLowering(now, ticks_per_second);
}

void PunchTarget::SetDrive(u8 bit, u64 now, u32 ticks_per_second)
{
  Settle(now);
  if (state == UP)
  {
    if (!drive)
    {
      drive = bit;
      if (drive)
        StartLowering(now, ticks_per_second);
      return;
    }
    StartLowering(now, ticks_per_second);
  }
  drive = bit;
  if (state == LOWERING && !drive)
  {
    // Released on the way down: it springs back from where it is.
    const float height = Height(now);
    state = RISING;
    level = height;
    start = now;
    duration = Milliseconds((1.0f - height) * RELEASE_RISE_MS, ticks_per_second);
    return;
  }
  if ((state == LOWERING || state == RISING) && now - start >= duration)
    SettleAndLower(now, ticks_per_second);
}

u8 PunchTarget::ReadSensors(u64 now, u32 ticks_per_second)
{
  SettleAndLower(now, ticks_per_second);
  const float h = Height(now);
  return static_cast<u8>((h >= 0.95f ? 0x02 : 0x10) + (h < 0.05f ? 0x08 : 0) + ((h >= 0.4f && h < 0.6f) ? 0x04 : 0));
}

void PunchTarget::Step(PunchDetector& detector, bool punch_pressed, u64 now, u32 ticks_per_second)
{
  SettleAndLower(now, ticks_per_second);
  const std::optional<float> punch = DetectPunch(detector, punch_pressed, state == DOWN, now, ticks_per_second);
  if (!punch)
    return;
  SettleAndLower(now, ticks_per_second);
  if (state != DOWN)
    return;
  state = RISING;
  level = 0.0f;
  start = now;
  duration = Milliseconds(1.0f / (std::max(0.0f, *punch) * 0.013126153f + 0.004115226f), ticks_per_second);
}

bool PunchTarget::DoState(StateWrapper& sw)
{
  sw.Do(&state);
  sw.Do(&level);
  sw.Do(&start);
  sw.Do(&duration);
  bool driven = drive != 0;
  sw.Do(&driven);
  drive = driven ? 1 : 0;
  return !sw.HasError() && state <= RISING;
}

double PunchingBagModel::PositionAt(u64 time) const
{
  const double dt = static_cast<double>(time > reference ? time - reference : 0) / BOARD_CLOCK;
  const double moved = (impulse != 0.0) ? position - std::min(BAG_FALL_LIMIT, impulse * dt) : position + rate * dt;
  return std::clamp(moved, 0.0, BAG_TOP);
}

u8 PunchingBagModel::ReadSensors(u64 time) const
{
  const double p = PositionAt(time);
  u8 value = 0x0F;
  if (p >= 5900.0 && p <= 5960.0)
    value &= ~0x08;
  if (p >= 5785.0 && p <= 5860.0)
    value &= ~0x04;
  return value;
}

u8 PunchingBagModel::ReadPort7(u64 time) const
{
  const double p = PositionAt(time);
  u8 value = 0xFF;
  if (p >= 5980.0)
    value &= ~0x01;
  if (p <= 20.0)
    value &= ~0x02;
  return value;
}

void PunchingBagModel::SetPulseFrequency(double steps_per_second, u64 time)
{
  position = PositionAt(time);
  reference = time;
  rate = steps_per_second;
  impulse = 0.0;
}

u64 PunchingBagModel::NextCrossing(u64 time) const
{
  const double elapsed = static_cast<double>(time > reference ? time - reference : 0) / BOARD_CLOCK;
  std::optional<double> next;
  for (const double threshold : BAG_THRESHOLDS)
  {
    double candidate;
    if (impulse != 0.0)
    {
      const double drop = position - threshold;
      if (drop < 0.0 || drop > BAG_FALL_LIMIT)
        continue;
      candidate = drop / impulse;
    }
    else if (rate != 0.0)
    {
      candidate = (threshold - position) / rate;
    }
    else
    {
      continue;
    }
    if (candidate > elapsed && (!next || candidate < *next))
      next = candidate;
  }
  return next ? reference + static_cast<u64>(std::ceil(*next * BOARD_CLOCK)) + 1 : NEVER;
}

bool PunchingBagModel::IsArmed() const
{
  return rate == 0.0 && impulse == 0.0 && position >= 5980.0;
}

void PunchingBagModel::Punch(float strength, u64 time)
{
  position = PositionAt(time);
  reference = time;
  impulse = static_cast<double>(std::max(0.0f, strength)) * 4351.0 + 220.0;
}

bool PunchingBagModel::DoState(StateWrapper& sw)
{
  sw.Do(&position);
  sw.Do(&rate);
  sw.Do(&reference);
  sw.Do(&impulse);
  return !sw.HasError();
}

std::optional<std::array<u8, TrackballLink::PACKET_SIZE>> TrackballLink::Receive(u8 value)
{
  if (length >= PACKET_SIZE)
  {
    // A full buffer only comes from a state: its first byte goes as a bad packet's would.
    std::copy(buffer.begin() + 1, buffer.end(), buffer.begin());
    length = PACKET_SIZE - 1;
  }
  buffer[length++] = value;
  if (length < PACKET_SIZE)
    return std::nullopt;
  if (static_cast<u8>(std::accumulate(buffer.begin(), buffer.end() - 1, 0u)) != buffer[PACKET_SIZE - 1])
  {
    std::copy(buffer.begin() + 1, buffer.end(), buffer.begin());
    length = PACKET_SIZE - 1;
    return std::nullopt;
  }
  length = 0;
  return buffer;
}

std::array<u8, TrackballLink::PACKET_SIZE> TrackballLink::Answer(const std::array<s32, 8>& xy)
{
  std::array<u8, PACKET_SIZE> answer = {0xA0};
  for (u32 port = 0; port < 4; port++)
  {
    answer[1 + 2 * port] = static_cast<u8>(xy[2 * port]);
    answer[2 + 2 * port] = static_cast<u8>(-xy[2 * port + 1]);
  }
  answer[PACKET_SIZE - 1] = static_cast<u8>(std::accumulate(answer.begin(), answer.end() - 1, 0u));
  return answer;
}

} // namespace NamcoSystem10
