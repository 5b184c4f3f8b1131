// Family Bowl's ball sensor unit. Its M139 MCU is not run: the model answers the C76's commands on
// serial port 1, turns player 1's trackball into throw reports and roll replies, and follows the
// game's state in main RAM, one step per C76 scheduler tick. The trackball fields are shared with
// the input thread under the board mutex.
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/namco_system11/namco_system11_board.h"
#include "core/cpu/cpu_core.h"

#include "common/log.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

// Plays the part of the sensor unit with small state machines that StepFamilyBowl advances on each
// tick. Commands enter through OnM139Command and are answered at once, while AddTrackballDelta
// adds mouse movement to separate sums for rolls and throws. Once the start handshake is over, the
// game's state words decide when events are sent and when a finished throw may count. A counted
// throw is turned into four timestamps, then into a trajectory, and leaves as a report of one byte
// per tick at most. Bytes go out through SendToC76, which refuses while the receiver is busy, so
// the timed steps try again on a later tick.
LOG_CHANNEL(NamcoSystem11);

namespace NamcoSystem11 {
namespace {

constexpr u32 SERIAL_PORT = 1;
constexpr u8 TRANSMIT_REGISTER = 0x3A;
constexpr u8 RECEIVE_ENABLE = 0x04;
constexpr u8 RECEIVE_COMPLETE = 0x08;

constexpr u8 COMMAND_ARM = 0xA0;
constexpr u8 COMMAND_PING = 0xA7;
constexpr u8 COMMAND_ROLL_POLL = 0xB1;
constexpr u8 COMMAND_SKEW = 0xB3;
constexpr u8 REPLY_PING = 0xD0;
constexpr u8 EVENT = 0xC9;
constexpr u8 ROLL_IDLE = 0x7F;

constexpr u32 HANDSHAKE_DELAY = 250;
constexpr u32 ATTRACT_DELAY = 499;
constexpr u32 THROW_QUIET_TICKS = 50;
// Upward movement is negative, so a throw counts from a vertical sum of -80 or lower.
constexpr s64 THROW_MIN_RISE = 80;
constexpr s64 SUM_LIMIT = s64{1} << 28;

// Where the game keeps the words the model follows.
constexpr std::array<u32, 8> STATE_ADDRESSES = {0x802A1720, 0x802914F0, 0x802EE14C, 0x802917C4,
                                                0x802A16CC, 0x8029C59C, 0x8029C5E4, 0x8029CABC};

// Replaceable through SetFamilyBowlStateReader, so the state words can come from somewhere other
// than emulated RAM.
HalfWordReader s_state_reader = CPU::SafeReadMemoryHalfWord;

s64 Saturate(s64 value)
{
  return std::clamp(value, -SUM_LIMIT, SUM_LIMIT);
}

// W1, W2, W3 and W5 are 0 in every screen the model looks for.
bool InPlay(const FamilyBowlState& w)
{
  return w[1] == 0 && w[2] == 0 && w[3] == 0 && w[5] == 0;
}
bool IsReady(const FamilyBowlState& w)
{
  return InPlay(w) && w[0] == 3 && w[4] == 0x102 && w[6] == 1 && w[7] == 0;
}
bool IsAimScreen(const FamilyBowlState& w)
{
  return InPlay(w) && w[0] == 2 && w[4] == 0x80 && w[6] == 0;
}
bool IsThrowScreen(const FamilyBowlState& w)
{
  return InPlay(w) && w[0] == 2 && w[4] == 0x80 && w[6] == 1 && w[7] == 1;
}
bool IsThrowAllowed(const FamilyBowlState& w, u32 sensor_state)
{
  // With w[4] at 0x80 the throw also needs sensor state 4, which StepGameEvents reaches only after
  // both aim events went out and the throw screen appeared.
  return InPlay(w) && w[0] == 2 && w[6] == 1 && w[7] == 1 && (w[4] == 0x105 || (w[4] == 0x80 && sensor_state == 4));
}

// Into serial port 1's receiver, only when it is enabled and empty.
bool SendToC76(BoardState& board, u8 byte)
{
  M37710& core = *board.c76_core;
  M37710::OnChipRegisters& sfr = core.GetOnChipRegisters();
  u8& control = sfr.serial_control1[SERIAL_PORT];
  // Comparing both bits at once demands enable set and complete clear: 0x04 passes, while 0x0C,
  // with a byte still waiting, and 0x00 are refused.
  if ((control & (RECEIVE_ENABLE | RECEIVE_COMPLETE)) != RECEIVE_ENABLE)
    return false;
  sfr.serial_receive[SERIAL_PORT] = byte;
  control |= RECEIVE_COMPLETE;
  core.RequestInterrupt(M37710::SOURCE_SERIAL1_RECEIVE);
  return true;
}

// Called with the board mutex held.
void Disarm(BoardState& board)
{
  board.throw_armed = false;
  board.throw_dx = board.throw_dy = 0;
  // Marking the present count as seen keeps movement from before this point from starting the
  // quiet timer.
  board.throw_samples_seen = board.throw_samples;
  board.throw_idle = 0;
}

// The next reply to a roll poll; called with the board mutex held.
u8 PollRoll(BoardState& b)
{
  // State 0 measures, 1 sends the first code, 2 is an idle gap and 3 sends the second code. The
  // delays here count polls, not ticks, and movement made during a reply stays in the sums for the
  // next measurement.
  if (b.roll_state == 0)
  {
    if (b.roll_samples != b.roll_samples_seen)
    {
      b.roll_samples_seen = b.roll_samples;
      // A roll ends after two polls in a row without new samples.
      b.roll_delay = 2;
    }
    else if (b.roll_delay > 0 && --b.roll_delay == 0)
    {
      const s64 h = std::abs(b.roll_dy);
      if (h > 19)
      {
        b.roll_reply_a = 0x7D;
        // Sideways movement must exceed a quarter of the vertical. With h = 100, dx = -26 gives
        // 0x77, dx = 25 still gives 0x6F and dx = 26 gives 0x5F.
        b.roll_reply_b = (4 * b.roll_dx < -h) ? 0x77 : (4 * b.roll_dx > h) ? 0x5F : 0x6F;
        b.roll_state = 1;
        b.roll_repeat = 2;
        // The multiplication takes about a tenth of h, so faster rolls get a shorter gap: h = 20
        // waits 28 polls, h = 100 waits 20, and 270 or more waits 4.
        b.roll_delay = (h < 270) ? static_cast<u32>(30 - ((std::min<s64>(h, 300) * 6554) >> 16)) : 4;
      }
      b.roll_dx = b.roll_dy = 0;
    }
    return ROLL_IDLE;
  }

  u8 reply = ROLL_IDLE;
  if (b.roll_state == 1)
    reply = b.roll_reply_a;
  else if (b.roll_state == 3)
    reply = b.roll_reply_b;
  else if (b.roll_state != 2)
    b.roll_state = 0;

  // For h = 100 the polls after the measurement receive 0x7D twice, the idle code 20 times, then
  // the direction code twice.
  if (b.roll_repeat > 0)
    b.roll_repeat--;
  if (b.roll_repeat == 0)
  {
    if (b.roll_state == 1)
    {
      b.roll_repeat = std::max<u32>(b.roll_delay, 1);
      b.roll_delay = 0;
      b.roll_state = 2;
    }
    else if (b.roll_state == 2)
    {
      b.roll_state = 3;
      b.roll_repeat = 2;
    }
    else
    {
      b.roll_state = 0;
    }
  }
  return reply;
}

void HandleCommand(BoardState& board, u8 byte)
{
  // The two bytes after a skew command are data whatever their value, so 0xA0 arriving here is
  // stored and does not arm a throw.
  if (board.m139_data_left > 0)
  {
    board.m139_skew[2 - board.m139_data_left] = static_cast<s8>(byte);
    if (--board.m139_data_left == 0)
    {
      // Only the first completed skew command starts the handshake; later ones just replace the
      // correction values.
      if (board.m139_command == COMMAND_SKEW && board.throw_state == 0)
      {
        board.throw_state = 1;
        board.throw_delay = HANDSHAKE_DELAY;
      }
      board.m139_command = 0;
    }
    return;
  }

  switch (byte)
  {
    case COMMAND_ARM:
    {
      std::lock_guard lock(GetBoardMutex());
      // Arming during a report is ignored. Otherwise Disarm clears the old sums first, so that the
      // new measurement starts from zero.
      if (!board.report_sending)
      {
        Disarm(board);
        board.throw_armed = true;
      }
      break;
    }
    case COMMAND_PING:
      SendToC76(board, REPLY_PING);
      break;
    case COMMAND_ROLL_POLL:
    {
      u8 reply;
      {
        std::lock_guard lock(GetBoardMutex());
        reply = PollRoll(board);
      }
      SendToC76(board, reply);
      break;
    }
    case COMMAND_SKEW:
      board.m139_command = COMMAND_SKEW;
      board.m139_data_left = 2;
      break;
    case 0xA9:
    case 0xB4:
    case 0xB5:
    case 0xB6:
      break;
    default:
      DEV_LOG("Family Bowl M139 HLE: unhandled command 0x{:02X}.", byte);
      break;
  }
}

// Returns true when the game-state events are to run this tick.
bool StepHandshake(BoardState& board)
{
  switch (board.throw_state)
  {
    case 1:
    case 2:
      // The delay was loaded once, so it holds back only the first event. The second follows as
      // soon as the receiver is free again, and its success lets the game events run in the same
      // tick.
      if (board.throw_delay > 0)
      {
        board.throw_delay--;
        return false;
      }
      if (!SendToC76(board, EVENT))
        return false;
      board.throw_state++;
      return board.throw_state == 3;
    case 3:
      return true;
    default:
      return false;
  }
}

void StepGameEvents(BoardState& board)
{
  // If the words can't be read, all three conditions are false, which also lets a finished attract
  // sequence return to its start.
  const std::optional<FamilyBowlState> words = ReadFamilyBowlState();
  const bool ready = words && IsReady(*words);
  const bool aim = words && IsAimScreen(*words) && (*words)[7] == 0;
  const bool throw_screen = words && IsThrowScreen(*words);

  // Two events go out for each arrival at the aim screen. If the first is refused here, the state
  // stays 1 and the next branch sends both, ending in state 3 either way.
  if (aim && (board.sensor_state == 0 || board.sensor_state == 4))
  {
    board.sensor_state = 1;
    if (SendToC76(board, EVENT))
      board.sensor_state = 2;
  }
  else if (board.sensor_state == 1 || board.sensor_state == 2)
  {
    if (SendToC76(board, EVENT))
      board.sensor_state++;
  }
  else if (board.sensor_state == 3 && throw_screen)
  {
    board.sensor_state = 4;
  }

  switch (board.attract_state)
  {
    case 0:
      if (ready)
      {
        board.attract_state = 1;
        board.attract_delay = ATTRACT_DELAY;
      }
      break;
    case 1:
      // The last decrement and the first send can share a tick, so the event goes out 499 ticks
      // after the ready screen was seen, or later if the receiver is full.
      if (board.attract_delay > 0)
        board.attract_delay--;
      if (board.attract_delay == 0 && SendToC76(board, EVENT))
        board.attract_state = 2;
      break;
    case 2:
      if (SendToC76(board, EVENT))
        board.attract_state = 3;
      break;
    default:
      // The sequence can start again only after the ready screen has gone, so one visit produces
      // one pair of events.
      if (!ready)
      {
        board.attract_state = 0;
        board.attract_delay = 0;
      }
      break;
  }
}

// The report of a throw with the measured sums; outside the board mutex.
void BuildReport(BoardState& board, s64 dx, s64 dy)
{
  // StepThrow passes only dy of -80 or lower, so h is at least 80 and the division by 12 * h has a
  // non-zero divisor.
  const s64 h = -dy;
  // Faster throws have shorter transits: h = 400 gives 300, anything up to 200 gives 600, and 800
  // or more gives 150.
  const s64 transit = (h < 801) ? 120000 / std::max<s64>(h, 200) : 150;
  const s64 limit = (transit - 4) >> 2;
  // The limit keeps 4 * skew at least 4 below the transit, so t0 and t1 stay above t2 and t3 as
  // the trajectory calculation demands. With h = 400 and dx = 100 the skew is 6 and the timestamps
  // are 1306, 1294, 1018 and 982.
  const s64 skew = std::clamp(transit * dx / (12 * h), -limit, limit);
  const u32 t0 = static_cast<u32>(transit + skew + 1000);
  const u32 t1 = static_cast<u32>(transit - skew + 1000);
  const u32 t2 = static_cast<u32>(1000 + 3 * skew);
  const u32 t3 = static_cast<u32>(1000 - 3 * skew);
  const std::optional<std::array<s16, 4>> out =
    ComputeThrowTrajectory(t0, t1, t2, t3, board.m139_skew[0], board.m139_skew[1]);
  if (!out)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "C76SchedulerCallback",
                       "Family Bowl trackball sensor model: trajectory calculation rejected dx={} dy={} "
                       "transit_ticks={} skew={} timestamps=[{}, {}, {}, {}].",
                       dx, dy, transit, skew, t0, t1, t2, t3);
    // StepThrow had disarmed the board and cleared the sums, so arming again is enough to measure
    // a fresh throw.
    std::lock_guard lock(GetBoardMutex());
    board.throw_armed = true;
    return;
  }

  const u8 direction = (4 * dx < -h) ? 0xC0 : (4 * dx > h) ? 0xC2 : 0xC1;
  std::array<u8, REPORT_SIZE> report = {direction, 0xC3};
  // Each value is sent high byte first: -2 becomes 0xFF, 0xFE.
  for (u32 i = 0; i < 4; i++)
  {
    report[2 + 2 * i] = static_cast<u8>(static_cast<u16>((*out)[i]) >> 8);
    report[3 + 2 * i] = static_cast<u8>((*out)[i]);
  }
  std::lock_guard lock(GetBoardMutex());
  board.report = report;
  board.report_index = 0;
  board.report_sending = true;
}

void StepThrow(BoardState& board)
{
  if (board.throw_state != 3)
  {
    std::lock_guard lock(GetBoardMutex());
    Disarm(board);
    return;
  }
  // Only this thread changes the armed and sending flags.
  if (!board.throw_armed || board.report_sending)
    return;

  const std::optional<FamilyBowlState> words = ReadFamilyBowlState();
  const bool allowed = words && IsThrowAllowed(*words, board.sensor_state);
  s64 dx = 0, dy = 0;
  bool thrown = false;
  {
    std::lock_guard lock(GetBoardMutex());
    if (board.throw_samples != board.throw_samples_seen)
    {
      board.throw_samples_seen = board.throw_samples;
      // Every new sample restarts the wait, so the throw is judged only after 50 ticks without
      // counted movement.
      board.throw_idle = THROW_QUIET_TICKS;
    }
    else if (board.throw_idle > 0 && --board.throw_idle == 0)
    {
      if (board.throw_dy <= -THROW_MIN_RISE && allowed)
      {
        dx = board.throw_dx;
        dy = board.throw_dy;
        board.throw_armed = false;
        board.throw_dx = board.throw_dy = 0;
        thrown = true;
      }
      else if (board.throw_dy <= -THROW_MIN_RISE)
      {
        // Strong enough, but the game isn't ready for it: the sums are kept and the test is
        // repeated on each following tick until the screen allows the throw or the ball moves
        // again.
        board.throw_idle = 1;
      }
      else
      {
        // Too weak for a throw. The movement is dropped, but the board stays armed.
        board.throw_dx = board.throw_dy = 0;
      }
    }
  }
  // BuildReport locks the board mutex itself, so it has to wait until the block above has released
  // it.
  if (thrown)
    BuildReport(board, dx, dy);
}

void StepReport(BoardState& board)
{
  // The index moves on only after the receiver took the byte, so a busy receiver delays the report
  // without losing part of it.
  if (!board.report_sending || !SendToC76(board, board.report[board.report_index]))
    return;
  std::lock_guard lock(GetBoardMutex());
  if (++board.report_index == REPORT_SIZE)
  {
    board.report_sending = false;
    board.report_index = 0;
  }
}

} // namespace

void OnM139Command(u32 port, bool write, u8 reg, u16 value)
{
  BoardState* board = GetBoard();
  if (!board || !board->c76_core || port != SERIAL_PORT || !write || reg != TRANSMIT_REGISTER)
    return;
  HandleCommand(*board, static_cast<u8>(value));
}

int AddTrackballDelta(u32 port, s32 dx, s32 dy)
{
  BoardState* board = GetBoard();
  if ((dx == 0 && dy == 0) || port != 0 || !board || !board->content.family_bowl)
    return 0;

  std::lock_guard lock(GetBoardMutex());
  board->roll_dx = Saturate(board->roll_dx + dx);
  board->roll_dy = Saturate(board->roll_dy + dy);
  if (board->throw_armed)
  {
    // Upward motion starts the measurement; sideways motion counts once the ball moves up.
    bool counted = true;
    // Vertical movement is added first, so the sideways part of the very first upward sample
    // already counts. Downward movement is never subtracted.
    if (dy < 0)
    {
      board->throw_dy = Saturate(board->throw_dy + dy);
      if (board->throw_dy < 0 && dx != 0)
        board->throw_dx = Saturate(board->throw_dx + dx);
    }
    else if (dx != 0 && board->throw_dy < 0)
    {
      board->throw_dx = Saturate(board->throw_dx + dx);
    }
    else
    {
      counted = false;
    }
    // Uncounted movement leaves the sample number alone and so doesn't prolong the quiet wait in
    // StepThrow.
    if (counted)
      board->throw_samples++;
  }
  board->roll_samples++;
  return 1;
}

std::optional<FamilyBowlState> ReadFamilyBowlState()
{
  FamilyBowlState words;
  for (u32 i = 0; i < STATE_ADDRESSES.size(); i++)
  {
    if (!s_state_reader(STATE_ADDRESSES[i], &words[i]))
      return std::nullopt;
  }
  return words;
}

// Returns the previous reader so that a caller can put it back; a null reader restores the one for
// emulated RAM.
HalfWordReader SetFamilyBowlStateReader(HalfWordReader reader)
{
  return std::exchange(s_state_reader, reader ? reader : CPU::SafeReadMemoryHalfWord);
}

std::optional<std::array<s16, 4>> ComputeThrowTrajectory(u32 a, u32 b, u32 c, u32 d, s8 skew_x, s8 skew_y)
{
  // Both of a and b must be no earlier than c and d, since the differences below are unsigned. A
  // straight throw of 1300, 1300, 1000, 1000 without skew gives {0, 125, 0, 119}.
  if (b < d || b < c || a < d || a < c || a == 0 || b == 0 || c == 0 || d == 0)
    return std::nullopt;
  const u32 l = (b - d) & 0xFFFF;
  const u32 g = (a - c) & 0xFFFF;
  // Both differences are divisors, here and again as the span at the end, so their low 16 bits
  // must not be zero.
  if (l == 0 || g == 0)
    return std::nullopt;

  const auto scale = [](u32 v) { return ((v & 0xFFFF) * 418) >> 10; };
  const u32 y1 = scale(1829 - (a - d) * 1024 / l);
  const u32 x2 = scale((b - c) * 1024 / g - 219);
  const u32 x3 = scale((b - c) * 1024 / l - 219);
  const u32 y4 = scale(1829 - (a - d) * 1024 / g);
  const u32 bv = (((x2 * 172) >> 10) + 140) & 0xFFFF;
  const s16 cv = static_cast<s16>(250 - ((y1 * 172) >> 10));

  // One value outside -30 to 30 switches off the correction on both axes.
  const bool apply = skew_x >= -30 && skew_x <= 30 && skew_y >= -30 && skew_y <= 30;
  const u32 sx = apply ? static_cast<u32>(static_cast<s32>(skew_x)) : 0;
  const u32 sy = apply ? static_cast<u32>(static_cast<s32>(skew_y)) : 0;

  u32 p, q, level, e, span;
  // Chooses which pair of crossing points describes the path. For 1306, 1294, 1018, 982 without
  // skew, cv is 198 and bv is 192, so the first branch runs with span 288 and the result is {0,
  // 125, 28, 120}.
  if (cv > static_cast<s32>(bv))
  {
    p = y1 - sx;
    q = x3 - sy;
    level = static_cast<u32>(static_cast<s32>(cv));
    e = 110 - ((x3 * 172) >> 10);
    span = a - c;
  }
  else
  {
    p = x2 - sx;
    q = y4 - sy;
    level = bv;
    e = (y4 * 172) >> 10;
    span = b - d;
  }

  // The sums above are unsigned and may wrap; reading the low 16 bits as signed recovers negative
  // values before the shift and the divisions.
  const auto s16_of = [](u32 v) { return static_cast<s32>(static_cast<s16>(v)); };
  const s32 divisor = s16_of(span);
  return std::array<s16, 4>{
    static_cast<s16>((p - q) + static_cast<u32>(s16_of(p + q) >> 1) - 328),
    static_cast<s16>((level - e) + static_cast<u32>(s16_of(level + e) >> 1) - 140),
    static_cast<s16>(s16_of(p - q) * 256 / divisor),
    static_cast<s16>(s16_of(level - e) * 256 / divisor),
  };
}

void StepFamilyBowl()
{
  BoardState* board = GetBoard();
  if (!board || !board->c76_core || !board->content.family_bowl)
    return;
  // The order matters within a tick: the throw step uses the handshake and sensor states just
  // updated, and a report built there can send its first byte right away.
  if (StepHandshake(*board))
    StepGameEvents(*board);
  StepThrow(*board);
  StepReport(*board);
}

} // namespace NamcoSystem11
