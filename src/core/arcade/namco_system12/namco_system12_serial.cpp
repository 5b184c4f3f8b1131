// The System 12 I/O CPU's serial side: SCI0 bridging the CPU's bytes to the cabinet's I/O device
// (the Cyber Lead I/O board at the bit rate, the FCA-1 board or the JVS chain at once) with the
// 0xE0/0xD0 framing, SCI1 exchanging whole bytes with the real-time clock chip, and ports A and B.
#include "core/arcade/host_clock.h"
#include "core/arcade/namco_system12/namco_system12_board.h"

#include <algorithm>

namespace NamcoSystem12
{
namespace
{

// Register writes and elapsed CPU states drive two serial channels that share the register image
// and the board's serial state. On channel 0, sent bytes are unescaped into a frame, a complete
// frame goes to the connected device, and its encoded reply is handed back byte by byte as the
// receiver becomes free. The Cyber Lead board spreads both directions over byte times, whereas the
// other devices exchange a byte at once. Channel 1 clocks bits through the clock chip, whose mode
// follows the port pins, so the pins must be updated before a transfer that depends on them.
constexpr u16 REG_SMR0 = 0xFFB0;
constexpr u16 REG_BRR0 = 0xFFB1;
constexpr u16 REG_SCR0 = 0xFFB2;
constexpr u16 REG_TDR0 = 0xFFB3;
constexpr u16 REG_SSR0 = 0xFFB4;
constexpr u16 REG_RDR0 = 0xFFB5;
constexpr u16 REG_SMR1 = 0xFFB8;
constexpr u16 REG_BRR1 = 0xFFB9;
constexpr u16 REG_SCR1 = 0xFFBA;
constexpr u16 REG_TDR1 = 0xFFBB;
constexpr u16 REG_SSR1 = 0xFFBC;
constexpr u16 REG_RDR1 = 0xFFBD;
constexpr u16 REG_PADDR = 0xFFD1;
constexpr u16 REG_PADR = 0xFFD3;
constexpr u16 REG_PBDDR = 0xFFD4;
constexpr u16 REG_PBDR = 0xFFD6;

// SCR bits.
constexpr u8 SCR_TIE = 0x80;
constexpr u8 SCR_RIE = 0x40;
constexpr u8 SCR_TE = 0x20;
constexpr u8 SCR_RE = 0x10;
constexpr u8 SCR_TEIE = 0x04;
constexpr u8 SCR_CKE1 = 0x02;
constexpr u8 SCR_RECEIVE_ONLY = SCR_RE;
// SSR bits.
constexpr u8 SSR_TDRE = 0x80;
constexpr u8 SSR_RDRF = 0x40;
constexpr u8 SSR_ORER = 0x20;
constexpr u8 SSR_ERRORS = 0x38; // ORER, FER, PER
constexpr u8 SSR_RECEIVED = 0x78; // RDRF and the errors
constexpr u8 SSR_TEND = 0x04;
constexpr u8 SSR_MPBT = 0x01;
// Bits a status write cannot clear: TDRE, TEND, MPB and MPBT.
constexpr u8 SSR_KEPT = 0x87;
constexpr u8 SMR_SYNCHRONOUS = 0x80;

constexpr u32 CKE1_BYTE_STATES = 1470;
constexpr u32 ASYNC_BIT_TIMES = 160;
constexpr u32 SYNC_BIT_TIMES = 16;
constexpr u8 FRAME_SYNC = 0xE0;
constexpr u8 FRAME_ESCAPE = 0xD0;
constexpr u32 READ_MODE_LAST_BIT = 55;
constexpr u32 WEEKDAY_END_BIT = 28; // the weekday byte has four bits
constexpr u32 DAY_FIRST_BIT = 32;

// The reference is live: a held alias sees later changes to the register, and writing through it
// skips the side effects of the Write functions.
u8& Reg(BoardState& board, u16 reg)
{
  return board.register_image[reg];
}

void Request(BoardState& board, u32 vector)
{
  RequestH8Interrupt(board.io.interrupts, vector);
}

SerialDevice Device(const BoardState& board)
{
  return board.io.serial_device;
}

bool HasUnreadBytes(const SerialState& serial)
{
  return serial.bridge.reply_position < serial.bridge.reply_length;
}

// A step of the clock select multiplies the time by four. BRR 1 with select 0 gives (2 << 1) * 16
// = 64 states, with select 1 it gives 256.
u32 SynchronousByteTime(u8 brr, u8 smr)
{
  return ((u32{brr} + 1) << (2 * (smr & 3) + 1)) * SYNC_BIT_TIMES;
}

// RDR0 takes the next reply byte; after the last one a pending all-addressed reply clears the
// sense line.
void ReceiveNextByte(BoardState& board)
{
  SerialState& serial = board.serial;
  // Callers have checked HasUnreadBytes; the position is not bounded here.
  Reg(board, REG_RDR0) = serial.bridge.reply[serial.bridge.reply_position++];
  Reg(board, REG_SSR0) |= SSR_RDRF;
  if (Reg(board, REG_SCR0) & SCR_RIE)
    Request(board, H8_VECTOR_RXI0);
  if (!HasUnreadBytes(serial) && serial.all_addressed_pending)
  {
    serial.all_addressed_pending = false;
    serial.jvs_sense = 0;
  }
}

// The sense value starts at 1 with a device and 2 without one, and falls to 0 once an
// all-addressed reply has been read to its end.
u8 SenseAfterReset(const BoardState& board)
{
  return (Device(board) == SerialDevice::None) ? 2 : 1;
}

// Narrower than ResetSerial: the port pins, the receive hold, SCI1 and the clock chip keep their
// state, because this runs in the middle of the CPU's traffic when a device answers with a reset.
void ResetBridge(BoardState& board)
{
  SerialState& serial = board.serial;
  serial.bridge = {};
  ResetSerialDevices(board);
  serial.sci0_receive_busy = false;
  serial.sci0_receive_states_left = 0;
  serial.all_addressed_pending = false;
  serial.ssr0_last_read = 0;
  serial.sci0_transmit_busy = false;
  serial.sci0_transmit_byte = 0xFF;
  serial.jvs_sense = SenseAfterReset(board);
}

void ProcessFrame(BoardState& board)
{
  CyberLead::CabinetIO& bridge = board.serial.bridge;
  HandOverCyberLeadStates(board);
  const std::span<const u8> frame(bridge.frame.data(), bridge.frame_length);
  Arcade::JVS::Response response;
  switch (Device(board))
  {
    case SerialDevice::CyberLead:
      CyberLead::ReadIOBoard(board.cyber_lead, response, frame);
      break;
    case SerialDevice::FCA1:
      response = FCA1::ProcessPacket(board.fca1, frame);
      break;
    case SerialDevice::JVSChain:
      response = board.jvs_chain.ProcessFrame(frame);
      break;
    default:
      break;
  }
  // A reset drops the frame and any reply, so nothing after this may touch the bridge for the old
  // frame.
  if (response.reset)
  {
    ResetBridge(board);
    return;
  }
  bridge.in_frame = false;
  bridge.frame_length = 0;
  // Without an answer, an earlier reply and its pending sense change are left as they were.
  if (response.length == 0)
    return;
  board.serial.all_addressed_pending = response.addressed;
  CyberLead::EncodeCabinetFrame(
    bridge, std::span<const u8>(response.data.data(), std::min<size_t>(response.length, response.data.size())));
  DeliverSerialByte(board);
}

void AdvanceSCI0Transmit(BoardState& board, u32 states)
{
  SerialState& serial = board.serial;
  // The loop lets one long step finish several bytes. With 640 states per byte, one byte shifting
  // and one waiting in TDR0, 1500 states finish both, and the remaining 220 are dropped as the
  // transmitter goes idle.
  while (serial.sci0_transmit_busy && states >= serial.sci0_transmit_states_left)
  {
    states -= serial.sci0_transmit_states_left;
    const u8 scr = Reg(board, REG_SCR0);
    if (scr & SCR_TE)
      SendSerialByte(board, serial.sci0_transmit_byte);
    u8& ssr = Reg(board, REG_SSR0);
    // A clear TDRE means that TDR0 holds a byte not yet taken; it moves to the shifter and frees
    // TDR0 for the CPU.
    if ((scr & SCR_TE) && !(ssr & SSR_TDRE))
    {
      serial.sci0_transmit_byte = Reg(board, REG_TDR0);
      serial.sci0_transmit_states_left = GetSCI0ByteTime(board);
      ssr = static_cast<u8>((ssr | SSR_TDRE) & ~SSR_TEND);
      if (scr & SCR_TIE)
        Request(board, H8_VECTOR_TXI0);
      continue;
    }
    serial.sci0_transmit_busy = false;
    serial.sci0_transmit_byte = 0xFF;
    serial.sci0_transmit_states_left = 0;
    ssr |= SSR_TDRE | SSR_TEND;
    if (scr & SCR_TEIE)
      Request(board, H8_VECTOR_TEI0);
  }
  if (serial.sci0_transmit_busy)
    serial.sci0_transmit_states_left -= states;
}

void AdvanceSCI0Receive(BoardState& board, u32 states)
{
  SerialState& serial = board.serial;
  if (states < serial.sci0_receive_states_left)
  {
    serial.sci0_receive_states_left -= states;
    return;
  }
  // One call delivers at most one byte. The next is timed by DeliverSerialByte after the CPU has
  // cleared RDRF through a status write.
  serial.sci0_receive_busy = false;
  serial.sci0_receive_states_left = 0;
  const u8 scr = Reg(board, REG_SCR0);
  if (serial.receive_hold || !HasUnreadBytes(serial) || !(scr & SCR_RE))
    return;
  // On an overrun the reply position does not advance, so the byte stays queued in the bridge.
  if (Reg(board, REG_SSR0) & SSR_RDRF)
  {
    Reg(board, REG_SSR0) |= SSR_ORER;
    if (scr & SCR_RIE)
      Request(board, H8_VECTOR_ERI0);
    return;
  }
  ReceiveNextByte(board);
}

// One bit clocked into the chip; in read mode it shifts out the next time bit.
void ClockBit(ClockChip& clock, bool input)
{
  if (clock.selected)
  {
    // The command arrives least significant bit first and the data most significant bit first. As
    // ExchangeByte sends the low bit first, the bytes 0x52 and 0x01 store 0x80 in register 5.
    if (clock.bit_count < 8)
      clock.command = static_cast<u8>((clock.command >> 1) | (input ? 0x80 : 0));
    else
      clock.data = static_cast<u8>((clock.data << 1) | (input ? 1 : 0));
    if (++clock.bit_count == 16)
    {
      clock.registers[clock.command >> 4] = clock.data;
      clock.bit_count = 0;
    }
    return;
  }
  if (!clock.read_mode || clock.output_bit > READ_MODE_LAST_BIT)
    return;
  clock.data_output = ((clock.time[clock.output_bit / 8] >> (clock.output_bit & 7)) & 1) != 0;
  // The weekday's high nibble is skipped, bits 28 to 31. After bit 55, the end of the seven time
  // bytes, the output holds its last level.
  if (++clock.output_bit == WEEKDAY_END_BIT)
    clock.output_bit = DAY_FIRST_BIT;
}

// Eight bits least significant first; the bits the chip drives back form the byte received.
u8 ExchangeByte(ClockChip& clock, u8 sent)
{
  u8 received = 0;
  for (u32 bit = 0; bit < 8; bit++)
  {
    ClockBit(clock, ((sent >> bit) & 1) != 0);
    received |= static_cast<u8>((clock.data_output ? 1 : 0) << bit);
  }
  clock.exchange_seen = true;
  return received;
}

// On an overrun the unread byte is kept and the new one is lost. ORER then makes SCI1ReceivesOnly
// false until the CPU clears it.
void StoreSCI1Byte(BoardState& board, u8 byte)
{
  u8& ssr = Reg(board, REG_SSR1);
  if (ssr & SSR_RDRF)
  {
    ssr |= SSR_ORER;
    return;
  }
  Reg(board, REG_RDR1) = byte;
  ssr |= SSR_RDRF;
}

bool SCI1ReceivesOnly(BoardState& board)
{
  return (Reg(board, REG_SMR1) & SMR_SYNCHRONOUS) && (Reg(board, REG_SCR1) & (SCR_TE | SCR_RE)) == SCR_RECEIVE_ONLY &&
         !(Reg(board, REG_SSR1) & SSR_ERRORS);
}

u32 SCI1ByteTime(BoardState& board)
{
  return SynchronousByteTime(Reg(board, REG_BRR1), Reg(board, REG_SMR1));
}

// Adds 6 per ten: 59 becomes 59 + 30 = 89, which is 0x59. Valid for 0 to 99.
u8 ToBCD(int value)
{
  return static_cast<u8>(value + (value / 10) * 6);
}

void SetClockTime(ClockChip& clock, s64 seconds)
{
  // Stored before the conversion, so that a failed one blanks the time but the next whole second
  // tries again from the right base.
  clock.time_base = seconds;
  std::tm local = {};
  if (!Arcade::HostClock::Get().to_local_time(seconds, local))
  {
    clock.time = {};
    return;
  }
  // The order is the one in which the chip shifts the bytes out: seconds first, year last. Sunday
  // is 7 instead of 0, and a tm_year of 105 becomes 0x05.
  clock.time = {ToBCD(local.tm_sec),
                ToBCD(local.tm_min),
                ToBCD(local.tm_hour),
                static_cast<u8>(local.tm_wday == 0 ? 7 : local.tm_wday),
                ToBCD(local.tm_mday),
                ToBCD(local.tm_mon + 1),
                ToBCD(local.tm_year % 100)};
}

} // namespace

// Resets the state of every device kind, whichever one is connected.
void ResetSerialDevices(BoardState& board)
{
  CyberLead::ResetCabinetJVS(board.cyber_lead);
  FCA1::Reset(board.fca1);
  board.em_io.Reset();
  board.em_printer.Reset();
}

void ResetSerial(BoardState& board)
{
  SerialState& serial = board.serial;
  serial = {};
  serial.jvs_sense = SenseAfterReset(board);
  SetClockTime(serial.clock, Arcade::HostClock::SecondsSince1970());
}

u32 GetSCI0ByteTime(const BoardState& board)
{
  const u8 smr = board.register_image[REG_SMR0];
  const bool asynchronous = !(smr & SMR_SYNCHRONOUS);
  // In this mode BRR and the clock select have no effect on the byte time.
  if (asynchronous && (board.register_image[REG_SCR0] & SCR_CKE1))
    return CKE1_BYTE_STATES;
  // BRR 1 with clock select 0 gives 4 clocks, hence 640 states asynchronous or 64 synchronous.
  const u32 clocks = (u32{board.register_image[REG_BRR0]} + 1) << (2 * (smr & 3) + 1);
  return clocks * (asynchronous ? ASYNC_BIT_TIMES : SYNC_BIT_TIMES);
}

void WriteSCI0Control(BoardState& board, u8 value)
{
  SerialState& serial = board.serial;
  // Taken before the register is overwritten. Just the enables that go from 0 to 1 raise an
  // interrupt for a condition already present, so rewriting the same value requests nothing.
  const u8 newly_set = static_cast<u8>(value & ~Reg(board, REG_SCR0));
  Reg(board, REG_SCR0) = value;
  // Disabling a direction abandons the byte in flight. A reply byte is not lost by this, since the
  // reply position moves on delivery and not when the timer starts.
  if (Device(board) == SerialDevice::CyberLead)
  {
    if (!(value & SCR_TE))
    {
      serial.sci0_transmit_busy = false;
      serial.sci0_transmit_states_left = 0;
    }
    if (!(value & SCR_RE))
    {
      serial.sci0_receive_busy = false;
      serial.sci0_receive_states_left = 0;
    }
  }
  const u8 ssr = Reg(board, REG_SSR0);
  if ((newly_set & SCR_TIE) && (ssr & SSR_TDRE))
    Request(board, H8_VECTOR_TXI0);
  if (newly_set & SCR_RIE)
  {
    if (ssr & SSR_RDRF)
      Request(board, H8_VECTOR_RXI0);
    if (ssr & SSR_ERRORS)
      Request(board, H8_VECTOR_ERI0);
  }
  if ((newly_set & SCR_TEIE) && (ssr & SSR_TEND))
    Request(board, H8_VECTOR_TEI0);
  DeliverSerialByte(board);
}

void WriteSCI0Status(BoardState& board, u8 value)
{
  SerialState& serial = board.serial;
  // Copied first, because sending a byte can complete a frame that resets the bridge and zeroes
  // the stored value.
  const u8 last_read = serial.ssr0_last_read;
  const u8 scr = Reg(board, REG_SCR0);
  u8& ssr = Reg(board, REG_SSR0);
  // Clearing TDRE after having read it as 1 is how the CPU announces a new byte in TDR0.
  if ((scr & SCR_TE) && (last_read & SSR_TDRE) && !(value & SSR_TDRE))
  {
    ssr &= static_cast<u8>(~(SSR_TDRE | SSR_TEND));
    if (Device(board) == SerialDevice::CyberLead)
    {
      // An idle transmitter takes the byte at once and TDRE returns. A busy one leaves TDRE clear,
      // and AdvanceSCI0Transmit fetches the byte when the current one ends.
      if (!serial.sci0_transmit_busy)
      {
        serial.sci0_transmit_byte = Reg(board, REG_TDR0);
        serial.sci0_transmit_busy = true;
        serial.sci0_transmit_states_left = GetSCI0ByteTime(board);
        ssr |= SSR_TDRE;
        if (scr & SCR_TIE)
          Request(board, H8_VECTOR_TXI0);
      }
    }
    else
    {
      SendSerialByte(board, Reg(board, REG_TDR0));
      ssr |= SSR_TDRE | SSR_TEND;
      if (scr & SCR_TIE)
        Request(board, H8_VECTOR_TXI0);
    }
  }
  // A flag falls only if it was read as 1 and is written as 0. With 0x40 read and 0x00 written the
  // mask is 0xBF, which clears RDRF alone.
  ssr &= static_cast<u8>(~last_read | value | SSR_KEPT);
  // Forgets cleared flags, so that one raised again must be read again before it can be cleared.
  serial.ssr0_last_read &= ssr;
  DeliverSerialByte(board);
}

// Called after each event that may free the receiver. It does nothing without a device, during the
// hold or with no reply left. For the Cyber Lead board it merely starts the byte timer, and there
// pending error flags block reception as well as RDRF.
void DeliverSerialByte(BoardState& board)
{
  SerialState& serial = board.serial;
  if (Device(board) == SerialDevice::None || serial.receive_hold || !HasUnreadBytes(serial))
    return;
  const u8 scr = Reg(board, REG_SCR0);
  const u8 ssr = Reg(board, REG_SSR0);
  if (Device(board) == SerialDevice::CyberLead)
  {
    if (!serial.sci0_receive_busy && (scr & SCR_RE) && !(ssr & SSR_RECEIVED))
    {
      serial.sci0_receive_busy = true;
      serial.sci0_receive_states_left = GetSCI0ByteTime(board);
    }
    return;
  }
  if ((scr & SCR_RE) && !(ssr & SSR_RDRF))
    ReceiveNextByte(board);
}

// Bytes count only while the receive hold is on, and DeliverSerialByte refuses to work during it.
// The two directions thus exclude each other, and a reply waits until UpdatePortPins sees the hold
// released.
void SendSerialByte(BoardState& board, u8 byte)
{
  CyberLead::CabinetIO& bridge = board.serial.bridge;
  if (Device(board) == SerialDevice::None || !board.serial.receive_hold)
    return;
  // A sync byte restarts the frame even in the middle of one, since a 0xE0 in the contents is sent
  // escaped.
  if (byte == FRAME_SYNC)
  {
    bridge.in_frame = true;
    bridge.escape = false;
    bridge.frame_length = 0;
    return;
  }
  if (!bridge.in_frame)
    return;
  if (bridge.escape)
  {
    bridge.escape = false;
    // The byte after the escape is one less than meant: 0xD0 0xDF stands for 0xE0, and 0xD0 0xCF
    // for 0xD0.
    byte++;
  }
  else if (byte == FRAME_ESCAPE)
  {
    bridge.escape = true;
    return;
  }
  if (bridge.frame_length == bridge.frame.size())
  {
    bridge.in_frame = false;
    bridge.frame_length = 0;
    return;
  }
  bridge.frame[bridge.frame_length++] = byte;
  if (bridge.frame_length < 2)
    return;
  if (bridge.frame[1] == 0xFF)
  {
    bridge.in_frame = false;
    bridge.frame_length = 0;
    return;
  }
  // The second byte counts what follows it, so a value of 3 completes the frame at 5 bytes.
  if (bridge.frame_length == u32{bridge.frame[1]} + 2)
    ProcessFrame(board);
}

void AdvanceSCI0(BoardState& board, u32 states)
{
  if (board.serial.sci0_transmit_busy)
    AdvanceSCI0Transmit(board, states);
  if (board.serial.sci0_receive_busy)
    AdvanceSCI0Receive(board, states);
}

void WriteSCI1Mode(BoardState& board, u8 value)
{
  Reg(board, REG_SMR1) = value;
  if (!(value & SMR_SYNCHRONOUS))
    board.serial.sci1_receive_busy = false;
  // Has no effect while a byte is already being timed, so a new clock select applies from the next
  // byte.
  StartSCI1Receive(board);
}

void WriteSCI1Control(BoardState& board, u8 value)
{
  Reg(board, REG_SCR1) = value;
  if ((value & (SCR_TE | SCR_RE)) != SCR_RECEIVE_ONLY)
    board.serial.sci1_receive_busy = false;
  StartSCI1Receive(board);
}

void WriteSCI1Status(BoardState& board, u8 value)
{
  SerialState& serial = board.serial;
  const u8 last_read = serial.ssr1_last_read;
  u8& ssr = Reg(board, REG_SSR1);
  const bool placed = (Reg(board, REG_SCR1) & SCR_TE) && (last_read & SSR_TDRE) && !(value & SSR_TDRE);
  if (placed)
    ssr &= static_cast<u8>(~(SSR_TDRE | SSR_TEND));
  ssr &= static_cast<u8>(~last_read | value | SSR_KEPT);
  // MPBT is a plain writable bit and follows the written value, unlike the flags.
  ssr = static_cast<u8>((ssr & ~SSR_MPBT) | (value & SSR_MPBT));
  serial.ssr1_last_read &= ssr;
  if (placed && (Reg(board, REG_SMR1) & SMR_SYNCHRONOUS))
  {
    ClockChip& clock = serial.clock;
    const u8 sent = Reg(board, REG_TDR1);
    const bool selected = clock.selected;
    const u8 received = ExchangeByte(clock, sent);
    // While selected for a command the chip drives no time bits, so the CPU receives 0x00.
    if ((Reg(board, REG_SCR1) & SCR_RE) && !(ssr & SSR_ERRORS))
      StoreSCI1Byte(board, selected ? 0x00 : received);
    ssr |= SSR_TDRE | SSR_TEND;
    // The line keeps the last bit sent, which is bit 7 as bits go low first. AdvanceSCI1 repeats
    // this level as input during receive-only bytes.
    clock.data_input = (sent & 0x80) != 0;
  }
  StartSCI1Receive(board);
}

void StartSCI1Receive(BoardState& board)
{
  SerialState& serial = board.serial;
  if (serial.sci1_receive_busy || !SCI1ReceivesOnly(board))
    return;
  serial.sci1_receive_busy = true;
  serial.sci1_receive_states_left = SCI1ByteTime(board);
}

void AdvanceSCI1(BoardState& board, u32 states)
{
  SerialState& serial = board.serial;
  while (serial.sci1_receive_busy && states >= serial.sci1_receive_states_left)
  {
    states -= serial.sci1_receive_states_left;
    StoreSCI1Byte(board, ExchangeByte(serial.clock, serial.clock.data_input ? 0xFF : 0x00));
    // Reception runs on without the CPU until an overrun. If one byte stays unread, the next sets
    // ORER and stops the loop, although its eight bits have already left the chip.
    if (SCI1ReceivesOnly(board))
    {
      serial.sci1_receive_states_left = SCI1ByteTime(board);
      continue;
    }
    serial.sci1_receive_busy = false;
    serial.sci1_receive_states_left = 0;
  }
  if (serial.sci1_receive_busy)
    serial.sci1_receive_states_left -= states;
}

void UpdatePortPins(BoardState& board)
{
  SerialState& serial = board.serial;
  // A pin configured as input reads high: direction 0x01 with data 0x00 gives 0xFE. Bit 7 of port
  // B is not derived here and keeps its value.
  serial.port_a_pins = static_cast<u8>(~Reg(board, REG_PADDR) | Reg(board, REG_PADR));
  serial.port_b_pins = static_cast<u8>(((~Reg(board, REG_PBDDR) | Reg(board, REG_PBDR)) & 0x7F) |
                                       (serial.port_b_pins & 0x80));
  // The old level is needed because a waiting reply starts on the release of the hold.
  const bool was_held = serial.receive_hold;
  serial.receive_hold = (serial.port_b_pins & 0x01) != 0;
  if (was_held && !serial.receive_hold)
    DeliverSerialByte(board);

  ClockChip& clock = serial.clock;
  const bool chip_line = (serial.port_b_pins & 0x20) != 0;
  const bool read_line = (serial.port_a_pins & 0x01) != 0;
  const bool read_mode = chip_line && read_line;
  // The bit position restarts on entering read mode only; repeated updates within it must not
  // disturb a transfer. The command counter below follows the same rule.
  if (read_mode && !clock.read_mode)
    clock.output_bit = 0;
  clock.read_mode = read_mode;
  const bool selected = chip_line && !read_line;
  if (selected && !clock.selected)
    clock.bit_count = 0;
  clock.selected = selected;
}

void AdvanceClockChip(BoardState& board, u32 milliseconds)
{
  ClockChip& clock = board.serial.clock;
  clock.milliseconds += milliseconds;
  if (clock.milliseconds < 1000)
    return;
  // The clock advances by the time passed in rather than rereading the host clock. With 600 ms
  // pending, 1500 more give 2 seconds and leave 100 ms for the next call.
  const s64 seconds = clock.milliseconds / 1000;
  clock.milliseconds %= 1000;
  SetClockTime(clock, clock.time_base + seconds);
}

} // namespace NamcoSystem12
