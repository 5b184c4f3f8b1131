/*
 * Turns accesses to the H8's ports into cabinet signals: buttons and coin switches become
 * active-low pins, and driven bits become published output values. A write to port 6 starts or
 * stops three square waves that a port 5 read returns in bits 4-6, and sets the two outputs that a
 * port 0 read echoes. Nothing here keeps time by itself: coin and feedback phases are worked out
 * from the `now` each caller passes, so `now` must not run backwards.
 */
#include "core/arcade/namco_system10/namco_system10_mgexio_cabinet.h"
#include "core/arcade/arcade_input.h"
#include "core/arcade_output.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <string_view>

namespace NamcoSystem10 {
namespace {

constexpr std::string_view SOURCE = "Namco System 10 MGEXIO";
// Indexed by row, and not in numeric order: row 0 is MGEXIO_OUTPUT10 and row 1 is MGEXIO_OUTPUT9.
constexpr std::string_view HOST_OUTPUT_NAMES[MGEXIOCabinet::HOST_OUTPUT_ROWS] = {
  "MGEXIO_OUTPUT10", "MGEXIO_OUTPUT9", "MGEXIO_OUTPUT12", "MGEXIO_OUTPUT11",
  "MGEXIO_OUTPUT14", "MGEXIO_OUTPUT13", "MGEXIO_OUTPUT15",
};
constexpr std::string_view BUTTON_NAMES[] = {"Button1", "Button2", "Button3", "Button4",
                                             "Button5", "Button6", "Button7"};
constexpr u8 FEEDBACK_BITS[3] = {0x01, 0x02, 0x10}; // port 6 bits driving the three generators
constexpr u8 OUTPUT_ECHO_PORT = 0;
constexpr u8 BUTTON_PORT = 2;
constexpr u8 COIN_PORT = 5;
constexpr u8 OUTPUT_PORT = 6;

void Publish(std::string_view name, bool on)
{
  Arcade::Output::SetValue(name, on ? 1 : 0, SOURCE);
}

// The feedback period (100 ms) and the coin switch phase (25 ms).
u64 FeedbackPeriod(u32 ticks_per_second)
{
  // At least one tick, because a period of 0 would keep the loop in AdvanceFeedback from ending.
  return std::max<u32>(ticks_per_second / 10, 1);
}
u64 CoinPhase(u32 ticks_per_second)
{
  return std::max<u32>(ticks_per_second / 40, 1);
}

} // namespace

u8 MGEXIOCabinet::ReadPort(u8 port, u64 now, u32 ticks_per_second)
{
  switch (port)
  {
    case OUTPUT_ECHO_PORT: return static_cast<u8>((m_output6 ? 0x01 : 0) | (m_output7 ? 0x02 : 0));
    case BUTTON_PORT:
    {
      u8 value = 0xFF;
      for (u32 i = 0; i < std::size(BUTTON_NAMES); i++)
      {
        if (ArcadeInput::IsButtonPressed(0, BUTTON_NAMES[i]))
          value &= static_cast<u8>(~(1u << i));
      }
      return value;
    }
    case COIN_PORT:
    {
      const u8 coins = ReadCoins(now, ticks_per_second);
      AdvanceFeedback(now, ticks_per_second);
      u8 value = static_cast<u8>(0x80 | coins);
      for (u32 i = 0; i < m_feedback.size(); i++)
        value |= static_cast<u8>(m_feedback[i].level ? (0x10 << i) : 0);
      return value;
    }
    default: return 0xFF;
  }
}

// A coin press seen by a read becomes 25 ms on the coin's first switch line, then 25 ms on its second.
u8 MGEXIOCabinet::ReadCoins(u64 now, u32 ticks_per_second)
{
  const u64 phase = CoinPhase(ticks_per_second);
  u8 bits = 0x0F;
  for (u32 coin = 0; coin < 2; coin++)
  {
    const bool pressed = ArcadeInput::IsButtonPressed(coin, "Coin");
    // A new sequence needs a fresh press and no sequence in progress, so a held switch counts
    // once. The start is stored as now + 1 because 0 means none, even when `now` is 0.
    if (pressed && !m_coin_last[coin] && m_coin_start[coin] == 0)
      m_coin_start[coin] = now + 1;
    m_coin_last[coin] = pressed;
    if (m_coin_start[coin] == 0)
      continue;
    // At 40000 ticks per second a phase is 1000 ticks: coin 0 pulls bit 0 low for ticks 0-999 and
    // bit 1 for 1000-1999, and a read at 2000 or later ends the sequence. Coin 1 uses bits 2 and 3
    // the same way.
    const u64 elapsed = now + 1 - m_coin_start[coin];
    if (elapsed < phase)
      bits &= static_cast<u8>(~(1u << (2 * coin)));
    else if (elapsed < 2 * phase)
      bits &= static_cast<u8>(~(2u << (2 * coin)));
    else
      m_coin_start[coin] = 0;
  }
  return bits;
}

void MGEXIOCabinet::WritePort(u8 port, u8 value, u64 now, u32 ticks_per_second)
{
  if (port == OUTPUT_ECHO_PORT)
  {
    m_output8 = (value & 0x40) != 0;
    Publish("MGEXIO_OUTPUT8", m_output8);
    return;
  }
  if (port != OUTPUT_PORT)
    return;
  // Toggles already due must happen under the old on/off state before the new bits replace it.
  AdvanceFeedback(now, ticks_per_second);
  for (u32 i = 0; i < m_feedback.size(); i++)
  {
    Feedback& generator = m_feedback[i];
    const bool set = (value & FEEDBACK_BITS[i]) != 0;
    // A start begins low with the first toggle one period later; writing the bit again while it is
    // on does not disturb the phase.
    if (set && !generator.on)
      generator = {true, false, now + FeedbackPeriod(ticks_per_second)};
    else if (!set)
      generator.on = false;
  }
  m_output2 = (value & 0x04) != 0;
  m_output3 = (value & 0x08) != 0;
  m_output5 = (value & 0x20) != 0;
  // Outputs 6 and 7 are active low: a cleared bit means on.
  m_output6 = (value & 0x40) == 0;
  m_output7 = (value & 0x80) == 0;
  Publish("MGEXIO_OUTPUT2", m_output2);
  Publish("MGEXIO_OUTPUT3", m_output3);
  Publish("MGEXIO_OUTPUT5", m_output5);
  Publish("MGEXIO_OUTPUT6", m_output6);
  Publish("MGEXIO_OUTPUT7", m_output7);
}

void MGEXIOCabinet::WriteHostOutput(u32 row, u16 value)
{
  if (row >= HOST_OUTPUT_ROWS)
    return;
  const bool on = value != 0;
  m_host_outputs = static_cast<u8>(on ? (m_host_outputs | (1u << row)) : (m_host_outputs & ~(1u << row)));
  Publish(HOST_OUTPUT_NAMES[row], on);
}

void MGEXIOCabinet::AdvanceFeedback(u64 now, u32 ticks_per_second)
{
  const u64 period = FeedbackPeriod(ticks_per_second);
  for (Feedback& generator : m_feedback)
  {
    if (generator.on)
    {
      // One pass for each period gone by, so a late call still ends at the right level. With a
      // period of 100 and `next` at 100, a call at 250 toggles twice, leaving the level low and
      // `next` at 300.
      while (now >= generator.next)
      {
        generator.next += period;
        generator.level = !generator.level;
      }
    }
    else if (generator.level && now >= generator.next)
    {
      // Switched off while high: the high phase ends, then it rests low.
      generator.level = false;
      generator.next += period;
    }
  }
}

void MGEXIOCabinet::Reset()
{
  *this = MGEXIOCabinet();
  for (const std::string_view name :
       {"MGEXIO_OUTPUT2", "MGEXIO_OUTPUT3", "MGEXIO_OUTPUT5", "MGEXIO_OUTPUT6", "MGEXIO_OUTPUT7", "MGEXIO_OUTPUT8"})
    Publish(name, false);
  for (const std::string_view name : HOST_OUTPUT_NAMES)
    Publish(name, false);
}

bool MGEXIOCabinet::DoState(StateWrapper& sw)
{
  // The order of these calls is the layout of the saved state.
  for (Feedback& generator : m_feedback)
  {
    sw.Do(&generator.on);
    sw.Do(&generator.level);
    sw.Do(&generator.next);
  }
  sw.Do(&m_coin_start[0]);
  sw.Do(&m_coin_start[1]);
  for (bool* flag : {&m_coin_last[0], &m_coin_last[1], &m_output6, &m_output7, &m_output2, &m_output3, &m_output5,
                     &m_output8})
    sw.Do(flag);
  sw.Do(&m_host_outputs);
  return !sw.HasError();
}

} // namespace NamcoSystem10
