// The ZN board's SIO0 transport and its input MCU. One timing event carries each byte for its
// whole time on the wire; two one-shot events make the DSR pulses with which the MCU paces its
// reply.
#include "core/arcade/sony_zn/sony_zn_mcu.h"
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_inputs.h"

#include "core/interrupt_controller.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/timing_event.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace SonyZN {
namespace {

// Runs a one-byte-deep serial port against a simulated input MCU. A data write fills the pending
// slot, ScheduleSIO0Transfer moves it to the shift byte once control, mode and baud allow, and
// SIO0TransferEventCallback ends the byte, stores the reply and starts the next pending one. The
// reply comes from NextReplyByte while the MCU is selected, and each byte with more of its frame
// to follow schedules a DSR pulse. All of this works on the installed board's BoardState, where
// one flag mirrors the interrupt line until it is acknowledged.
enum SIO0Register : u32
{
  REG_DATA = 0,
  REG_STATUS = 4,
  REG_MODE = 8,
  REG_CONTROL = 10,
  REG_BAUD = 14,
};

// WriteControl returns before storing a value with CONTROL_RESET, so that bit is never kept there;
// the acknowledge bit is stored with the rest and reads back.
enum ControlBit : u16
{
  CONTROL_TX_ENABLE = 1u << 0,
  CONTROL_DTR = 1u << 1,
  CONTROL_ACKNOWLEDGE = 1u << 4,
  CONTROL_RESET = 1u << 6,
  CONTROL_TX_INTERRUPT = 1u << 10,
  CONTROL_RX_INTERRUPT = 1u << 11,
  CONTROL_DSR_INTERRUPT = 1u << 12,
};

// ReadStatus works these out at each read. While one byte is on the wire and none waits, TX_READY
// is set but TX_DONE is not.
enum StatusBit : u32
{
  STATUS_TX_READY = 1u << 0,
  STATUS_RX_READY = 1u << 1,
  STATUS_TX_DONE = 1u << 2,
  STATUS_DSR = 1u << 7,
  STATUS_INTERRUPT = 1u << 9,
};

// Ticks per byte for each mode factor, per unit of baud reload: eight bits times the reload
// multiplier 1, 16 or 64; factor 0 sends nothing.
constexpr std::array<u64, 4> MODE_FACTORS = {0, 8, 128, 512};

// The bus level while no device drives it.
constexpr u8 IDLE_BUS_BYTE = 0xFF;

// Reply frames: byte 0 carries the frame's tag in its high nibble and the switches in its low one.
constexpr u8 DIGITAL_TAG = 0x10;
constexpr u8 ANALOG_TAG = 0x80;
constexpr u8 TRACKBALL_TAG = 0x60;
constexpr u8 DIGITAL_LENGTH = 2;
constexpr u8 ANALOG_LENGTH = 9;
constexpr u8 TRACKBALL_LENGTH = 7;
constexpr u8 LATCH_ANALOG = 1u << 4;
constexpr u8 LATCH_TRACKBALL = 1u << 5;

bool TransferEnabled(u16 control)
{
  return (control & (CONTROL_TX_ENABLE | CONTROL_DTR)) == (CONTROL_TX_ENABLE | CONTROL_DTR);
}

// The transmit, receive and DSR causes share this one level. A second cause while the line is up
// changes nothing, so one acknowledge clears them all.
void RaiseInterrupt(BoardState& board)
{
  if (board.sioInterruptRaised)
    return;
  board.sioInterruptRaised = true;
  InterruptController::SetLineState(InterruptController::IRQ::SIO0, true);
}

void DeactivateEvent(BoardEvent which)
{
  if (TimingEvent* event = FindBoardEvent(which))
    event->Deactivate();
}

void ScheduleEvent(BoardEvent which, u64 microseconds)
{
  if (TimingEvent* event = FindBoardEvent(which))
    event->Schedule(MicrosecondsToTicks(microseconds));
}

// Both events have to stop: a leftover assert would raise DSR for a byte already past, and a
// leftover release could cut the next pulse short.
void StopDSRPulses(BoardState& board)
{
  DeactivateEvent(BoardEvent::MCUDSRAssert);
  DeactivateEvent(BoardEvent::MCUDSRRelease);
  board.dsrAsserted = false;
}

// Ticks one byte takes, or 0 when the port cannot send.
u32 ByteTicks(const BoardState& board)
{
  // Mode factor 2 with a baud reload of 100 gives 128 x 100 = 12800 ticks. A reload of 0 gives 0,
  // which keeps the byte pending.
  u64 ticks = MODE_FACTORS[board.sioMode & 3] * board.sioBaud;
  const u64 numerator = System::GetCPUClockRatioNumerator();
  const u64 denominator = System::GetCPUClockRatioDenominator();
  // Scales to the changed CPU clock, rounding up: 8 ticks at a ratio of 4/3 become (32 + 2) / 3 =
  // 11.
  if (ticks != 0 && numerator != denominator && denominator != 0)
    ticks = (ticks * numerator + denominator - 1) / denominator;
  return ticks <= static_cast<u64>(std::numeric_limits<s32>::max()) ? static_cast<u32>(ticks) : 0;
}

// Leaves the baud reload, the MCU's selection and its reply position alone; ResetSIO0 clears those
// as well. The event and the in-progress flag go together, since a flag left set would block every
// later transfer.
void ClearTransport(BoardState& board)
{
  DeactivateEvent(BoardEvent::SIO0Transfer);
  board.sioMode = 0;
  board.sioControl = 0;
  board.sioRxByte = 0xFF;
  board.sioTxByte = 0xFF;
  board.sioShiftByte = 0xFF;
  board.sioReceiveReady = false;
  board.sioTransmitPending = false;
  board.sioTransferInProgress = false;
  AcknowledgeSIO0Interrupt(board);
}

void WriteControl(BoardState& board, u16 value)
{
  if (value & CONTROL_ACKNOWLEDGE)
    AcknowledgeSIO0Interrupt(board);

  // A reset discards the rest of the value, so enable bits in the same write are lost.
  if (value & CONTROL_RESET)
  {
    ClearTransport(board);
    return;
  }

  board.sioControl = value;
  if (TransferEnabled(value))
  {
    // A byte written while the port was disabled has been waiting and starts here.
    ScheduleSIO0Transfer();
  }
  else if (board.sioTransferInProgress)
  {
    // The byte on the wire is abandoned. It has already left the pending slot, so enabling the
    // port again does not resend it, and the MCU's reply position has not moved.
    DeactivateEvent(BoardEvent::SIO0Transfer);
    board.sioTransferInProgress = false;
  }
}

// There is one pending slot: a second write before the first byte starts replaces it. On an idle,
// enabled port the byte moves on at once and the slot is free again on return.
void WriteData(BoardState& board, u8 value)
{
  board.sioTxByte = value;
  board.sioTransmitPending = true;
  if (board.sioControl & CONTROL_TX_INTERRUPT)
    RaiseInterrupt(board);
  ScheduleSIO0Transfer();
}

u32 ReadStatus(const BoardState& board)
{
  u32 status = 0;
  if (!board.sioTransmitPending)
    status |= STATUS_TX_READY;
  if (board.sioReceiveReady)
    status |= STATUS_RX_READY;
  if (!board.sioTransmitPending && !board.sioTransferInProgress)
    status |= STATUS_TX_DONE;
  if (board.dsrAsserted && board.mcuSelected)
    status |= STATUS_DSR;
  if (board.sioInterruptRaised)
    status |= STATUS_INTERRUPT;
  return status;
}

// The low nibble of reply byte 0; a 1 bit is a switch that is off.
u8 SwitchNibble(const BoardState& board)
{
  const Settings& settings = g_settings;
  const auto bit = [](bool set, u32 position) { return static_cast<u8>(set ? (1u << position) : 0); };
  const u8 service_off = bit(!settings.arcade_sony_zn_bios_service_mode, 1);
  switch (board.boardType)
  {
    case KIND_VIDEO_SYSTEM:
      // The save switch is not inverted, unlike the other two: with service and test off, the
      // nibble is 0x07 without save and 0x0F with it.
      return 0x01 | bit(!settings.arcade_video_system_zn1_bios_service_mode, 1) |
             bit(!settings.arcade_video_system_zn1_test_mode, 2) | bit(settings.arcade_video_system_zn1_save, 3);
    case KIND_BUST_A_MOVE_2:
    {
      // Clamping keeps the region within bits 2 and 3. Region 2 with service mode off gives 0x08 |
      // 0x02 = 0x0A.
      const u8 region = std::min<u8>(settings.arcade_bust_a_move2_region, 3);
      return service_off | static_cast<u8>(region << 2);
    }
    case KIND_EIGHTING_RAIZING:
    case KIND_TAITO_FX1A:
    case KIND_TAITO_FX1B:
      return 0x05 | service_off | bit(!settings.arcade_sony_zn_game_test_mode, 3);
    default:
      return 0x0D | service_off;
  }
}

// 255 x clamp(value, 0, 1), rounded with halves away from zero; a value that is not a number
// counts as 0.
u8 AxisByte(float value)
{
  // fmax must come first: it returns the 0 when the value is not a number, whereas an inner fmin
  // would return 1. An axis at 0.5 gives 127.5, sent as 128.
  const float clamped = std::fmin(std::fmax(value, 0.0f), 1.0f);
  return static_cast<u8>(std::round(255.0f * clamped));
}

u8 AnalogByte(u8 index)
{
  const InputQueries& queries = GetInputQueries();
  if (index == 1)
  {
    if (!queries.layout_has_axis(0, "Steering"))
      return 0xFF;
    return AxisByte(queries.get_axis_value(0, "Steering"));
  }
  if (index == 2)
  {
    const bool has_accelerator = queries.layout_has_axis(0, "Accelerator");
    const bool has_brake = queries.layout_has_axis(0, "Brake");
    if (!has_accelerator && !has_brake)
      return 0xFF;
    const float accelerator = has_accelerator ? queries.get_axis_value(0, "Accelerator") : 0.0f;
    const float brake = has_brake ? queries.get_axis_value(0, "Brake") : 0.0f;
    // Both pedals share one byte centred on 128: full accelerator gives 255, full brake 0, and
    // both held fully cancel out to 128.
    return AxisByte(0.5f + (accelerator - brake) / 2.0f);
  }
  return 0xFF;
}

// Takes the motion since the previous reply into the six trackball bytes.
void TakeTrackballMotion(BoardState& board)
{
  std::array<u16, 4> motion;
  for (u32 n = 0; n < 4; n++)
  {
    const u16 position = g_trackball_counters.counters[n];
    // The subtraction wraps at 16 bits, so a counter going from 0xFFFE to 0x0003 still gives a
    // motion of 5.
    motion[n] = static_cast<u16>(position - board.mawasundaTrackballPrevious[n]);
    board.mawasundaTrackballPrevious[n] = position;
  }
  // Packs two 12-bit motions into three bytes, the middle one holding both high nibbles: 0x123 and
  // 0x456 become 0x23, 0x41, 0x56. The top four bits of each are dropped.
  const auto pair_bytes = [](u16 first, u16 second, u8* out) {
    out[0] = static_cast<u8>(first);
    out[1] = static_cast<u8>((((second >> 8) & 0x0F) << 4) | ((first >> 8) & 0x0F));
    out[2] = static_cast<u8>(second);
  };
  pair_bytes(motion[0], motion[1], &board.mawasundaTrackballBytes[0]);
  pair_bytes(motion[2], motion[3], &board.mawasundaTrackballBytes[3]);
}

// Analog wins when both latch bits are set. The latch is read again for each byte, so changing it
// inside a frame changes the length from the next byte on.
u8 FrameLength(const BoardState& board)
{
  if (board.selectLatch & LATCH_ANALOG)
    return ANALOG_LENGTH;
  if (board.mawasunda && (board.selectLatch & LATCH_TRACKBALL))
    return TRACKBALL_LENGTH;
  return DIGITAL_LENGTH;
}

u8 ReplyByte(BoardState& board, u8 index, u8 length)
{
  if (index >= length)
    return 0x00;
  const bool analog = length == ANALOG_LENGTH;
  const bool trackball = length == TRACKBALL_LENGTH;
  if (index == 0)
  {
    // The motion is taken once, at byte 0, so the six bytes that follow describe the same moment.
    if (trackball)
      TakeTrackballMotion(board);
    const u8 tag = analog ? ANALOG_TAG : (trackball ? TRACKBALL_TAG : DIGITAL_TAG);
    return tag | SwitchNibble(board);
  }
  if (analog)
    return AnalogByte(index);
  if (trackball)
    return board.mawasundaTrackballBytes[index - 1];
  return 0x00;
}

// The MCU's answer to one byte; the byte the guest sent is not looked at.
u8 NextReplyByte(BoardState& board)
{
  const u8 length = FrameLength(board);
  const u8 index = board.mcuReplyIndex;
  const u8 value = ReplyByte(board, index, length);
  board.mcuReplyIndex = static_cast<u8>(index + 1);
  StopDSRPulses(board);
  // The last byte of a frame gets no pulse: a two-byte digital reply has one after byte 0 and none
  // after byte 1.
  if (board.mcuReplyIndex < length)
    ScheduleEvent(BoardEvent::MCUDSRAssert, DSR_ASSERT_DELAY_US);
  return value;
}

} // namespace

u32 ReadSIO0(u32 offset)
{
  BoardState* board = GetInstalledBoard();
  if (!board)
    return 0xFFFFFFFFu;
  switch (offset)
  {
    case REG_DATA:
    {
      if (!board->sioReceiveReady)
        return 0xFFFFFFFFu;
      // Reading consumes the byte and repeats it in all four lanes, 0x12 reading as 0x12121212. An
      // empty port reads the same as a received 0xFF; STATUS_RX_READY tells them apart.
      board->sioReceiveReady = false;
      return board->sioRxByte * 0x01010101u;
    }
    case REG_STATUS:
      return ReadStatus(*board);
    case REG_MODE:
      return board->sioMode;
    case REG_CONTROL:
      return board->sioControl;
    case REG_BAUD:
      return board->sioBaud;
    default:
      return 0xFFFFFFFFu;
  }
}

void WriteSIO0(u32 offset, u32 value)
{
  BoardState* board = GetInstalledBoard();
  if (!board)
    return;
  switch (offset)
  {
    case REG_DATA:
      WriteData(*board, static_cast<u8>(value));
      break;
    case REG_MODE:
      board->sioMode = static_cast<u16>(value);
      break;
    case REG_CONTROL:
      WriteControl(*board, static_cast<u16>(value));
      break;
    case REG_BAUD:
      // A new reload counts from the next byte to start; one already on the wire keeps its time.
      board->sioBaud = static_cast<u16>(value);
      break;
    default:
      break;
  }
}

void ScheduleSIO0Transfer()
{
  BoardState* board = GetInstalledBoard();
  if (!board || board->sioTransferInProgress || !board->sioTransmitPending || !TransferEnabled(board->sioControl))
    return;
  // Worked out before anything is moved, so a port without a usable rate leaves the byte pending.
  const u32 ticks = ByteTicks(*board);
  if (ticks == 0)
    return;

  board->sioShiftByte = board->sioTxByte;
  board->sioTransmitPending = false;
  board->sioTransferInProgress = true;
  GetBoardEvent(BoardEvent::SIO0Transfer)->SetPeriodAndSchedule(ticks);
}

void SIO0TransferEventCallback(void*, u32, u32)
{
  DeactivateEvent(BoardEvent::SIO0Transfer);
  BoardState* board = GetInstalledBoard();
  if (!board || !board->sioTransferInProgress)
    return;

  // Cleared first, or the ScheduleSIO0Transfer call at the end would refuse to start the next
  // byte.
  board->sioTransferInProgress = false;
  // An unselected MCU does not advance its reply position. An earlier byte the guest has not read
  // is overwritten.
  board->sioRxByte = board->mcuSelected ? NextReplyByte(*board) : IDLE_BUS_BYTE;
  board->sioReceiveReady = true;
  if (board->sioControl & CONTROL_RX_INTERRUPT)
    RaiseInterrupt(*board);
  ScheduleSIO0Transfer();
}

void MCUDSRAssertCallback(void*, u32, u32)
{
  DeactivateEvent(BoardEvent::MCUDSRAssert);
  BoardState* board = GetInstalledBoard();
  if (!board || !board->mcuSelected)
    return;
  const bool was_asserted = board->dsrAsserted;
  board->dsrAsserted = true;
  // The interrupt belongs to the rising edge, so DSR that is already up raises none.
  if (!was_asserted && (board->sioControl & CONTROL_DSR_INTERRUPT))
    RaiseInterrupt(*board);
  ScheduleEvent(BoardEvent::MCUDSRRelease, DSR_PULSE_US);
}

void MCUDSRReleaseCallback(void*, u32, u32)
{
  DeactivateEvent(BoardEvent::MCUDSRRelease);
  BoardState* board = GetInstalledBoard();
  if (board && board->mcuSelected)
    board->dsrAsserted = false;
}

// A byte already on the wire keeps going and ends as the idle 0xFF unless the MCU is selected
// again by then.
void DeselectMCU(BoardState& board)
{
  board.mcuSelected = false;
  board.mcuReplyIndex = 0;
  StopDSRPulses(board);
}

void ResetSIO0(BoardState& board)
{
  ClearTransport(board);
  board.sioBaud = 0;
  DeselectMCU(board);
}

void AcknowledgeSIO0Interrupt(BoardState& board)
{
  if (!board.sioInterruptRaised)
    return;
  board.sioInterruptRaised = false;
  InterruptController::SetLineState(InterruptController::IRQ::SIO0, false);
}

} // namespace SonyZN
