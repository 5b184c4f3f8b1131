// The System 12 I/O CPU's memory map: sub ROM, the RAM shared with the main CPU, the C352 window,
// the cabinet input ports and the on-chip registers; and the cabinet inputs it reads.
#include "core/arcade/arcade_input.h"
#include "core/arcade/namco_system12/namco_system12_board.h"

#include <algorithm>
#include <cmath>

namespace NamcoSystem12
{
namespace
{

constexpr u32 SUB_ROM_LAST = 0x07FFFF;
constexpr u32 SHARED_RAM_FIRST = 0x080000;
constexpr u32 SHARED_RAM_LAST = 0x08FFFF;
constexpr u32 C352_WINDOW_FIRST = 0x280000;
constexpr u32 C352_WINDOW_LAST = 0x287FFF;
constexpr u32 INPUT_PORTS_FIRST = 0x300000;
constexpr u32 INPUT_PORTS_LAST = 0x300003;
// Reads of these addresses give 0xFF, and writes are accepted without effect.
constexpr std::array<u32, 4> IGNORED_PORTS = {0x300010, 0x300011, 0x300030, 0x300031};
// The region has no upper bound here: callers keep the low 16 bits of the address, so 0xFFFFC7
// reaches register 0xFFC7.
constexpr u32 ONCHIP_FIRST = 0xFF0000;

constexpr u16 REG_SCR0 = 0xFFB2;
constexpr u16 REG_SSR0 = 0xFFB4;
constexpr u16 REG_RDR0 = 0xFFB5;
constexpr u16 REG_SMR1 = 0xFFB8;
constexpr u16 REG_SCR1 = 0xFFBA;
constexpr u16 REG_SSR1 = 0xFFBC;
constexpr u16 REG_RDR1 = 0xFFBD;
constexpr u16 REG_P4DDR = 0xFFC5;
constexpr u16 REG_P4DR = 0xFFC7;
constexpr u16 REG_P6DDR = 0xFFC9;
constexpr u16 REG_P6DR = 0xFFCB;
constexpr u16 REG_P8DDR = 0xFFCD;
constexpr u16 REG_P7DR = 0xFFCE;
constexpr u16 REG_P8DR = 0xFFCF;
constexpr u16 REG_P9DDR = 0xFFD0;
constexpr u16 REG_PADDR = 0xFFD1;
constexpr u16 REG_P9DR = 0xFFD2;
constexpr u16 REG_PADR = 0xFFD3;
constexpr u16 REG_PBDDR = 0xFFD4;
constexpr u16 REG_PBDR = 0xFFD6;

// Pins of ports 6, 8 and B that are inputs read as these levels.
constexpr u8 PORT6_PINS = 0x7D;
constexpr u8 PORT8_PINS = 0x0F;
constexpr u8 PORTB_PINS = 0x7F;

constexpr float ANALOG_FULL_SCALE = 1023.0f;
constexpr u16 ANALOG_MASK = 0x3FF;

constexpr bool InRange(u32 address, u32 first, u32 last)
{
  return address >= first && address <= last;
}

// Evaluated while compiling, so a lookup costs nothing at run time. A name missing from the table
// reaches the throw, which is no constant expression and stops the build.
consteval u8 Row(std::string_view name)
{
  for (u32 i = 0; i < ArcadeInput::DIGITAL_CONTROL_NAMES.size(); i++)
  {
    if (ArcadeInput::DIGITAL_CONTROL_NAMES[i] == name)
      return static_cast<u8>(i);
  }
  throw "unknown control";
}

// One input byte: each control clears its bit while pressed; all are read under one lock.
class InputByte
{
public:
  // Bits that no control is added for keep their level from base.
  explicit InputByte(u8 base) : m_base(base) {}

  // One bit may be added more than once; pressing any of its controls then clears it. The count is
  // not checked against MAX_CONTROLS, so callers must stay within it.
  void Add(u32 bit, u32 port, u8 row)
  {
    m_queries[m_count] = {port, row};
    m_bits[m_count++] = static_cast<u8>(bit);
  }
  u8 Read() const
  {
    // Bit i of the result answers query i, which is why m_bits uses the same index. With base 0xFF
    // and the controls on bits 7 and 3 pressed, the byte is 0x77.
    const u32 pressed = ArcadeInput::ArePressed(std::span(m_queries.data(), m_count));
    u8 value = m_base;
    for (u32 i = 0; i < m_count; i++)
    {
      if (pressed & (1u << i))
        value &= static_cast<u8>(~(1u << m_bits[i]));
    }
    return value;
  }

private:
  // The longest list is in ReadPlayerInputs, which adds at most 13 entries.
  static constexpr u32 MAX_CONTROLS = 16;
  std::array<ArcadeInput::ButtonQuery, MAX_CONTROLS> m_queries{};
  std::array<u8, MAX_CONTROLS> m_bits{};
  u32 m_count = 0;
  u8 m_base;
};

// Bit 6 of the service byte: the Test switch, or its latch on cabinets that toggle it.
bool ReadTestLow(BoardState& board)
{
  const bool test = ArcadeInput::IsOperatorInputActive("Test");
  bool low = test;
  if (board.test_toggle)
  {
    // The latch flips only on a rise seen between two calls, so holding the switch flips it once.
    // From a latch that is off, test levels 0, 1, 1, 0, 1 give 0, 1, 1, 1, 0.
    if (test && !board.last_test_level)
      board.test_latch = !board.test_latch;
    low = board.test_latch;
  }
  board.last_test_level = test;
  return low;
}

// Reading this byte can change the board, since ReadTestLow moves the Test latch on. The truckk
// form keeps only the coin of port 0 besides Service and Test.
u8 ReadServiceByte(BoardState& board, bool truckk)
{
  InputByte byte(0xFF);
  byte.Add(5, 0, Row("Coin"));
  if (!truckk)
  {
    byte.Add(4, 1, Row("Coin"));
    byte.Add(3, 0, Row("Button7"));
    // Shares bit 3 with Button7, so either control pulls it low.
    if (board.input_machine == InputMachine::Golgo13)
      byte.Add(3, 0, Row("Sensor"));
    byte.Add(2, 1, Row("Button7"));
    byte.Add(1, 0, Row("Button8"));
    byte.Add(0, 1, Row("Button8"));
  }
  u8 value = byte.Read();
  if (ArcadeInput::IsOperatorInputActive("Service"))
    value &= 0x7F;
  if (ReadTestLow(board))
    value &= 0xBF;
  return value;
}

// Buttons 6, 5 and 4 of port 1 sit in bits 7 to 5 and those of port 0 in bits 3 to 1. Bits 4 and 0
// have no control and stay 1.
u8 ReadButtonByte()
{
  InputByte byte(0xFF);
  byte.Add(7, 1, Row("Button6"));
  byte.Add(6, 1, Row("Button5"));
  byte.Add(5, 1, Row("Button4"));
  byte.Add(3, 0, Row("Button6"));
  byte.Add(2, 0, Row("Button5"));
  byte.Add(1, 0, Row("Button4"));
  return byte.Read();
}

u8 ReadTruckkPort(BoardState& board, u32 index)
{
  switch (index)
  {
    case 0:
    {
      // Bit 4 is clear in the base, so it reads 0 whatever is pressed.
      InputByte byte(0xEF);
      byte.Add(1, 0, Row("MusicPrevious"));
      byte.Add(0, 0, Row("MusicNext"));
      return byte.Read();
    }
    case 1:
    {
      InputByte byte(0xFF);
      byte.Add(7, 0, Row("View"));
      byte.Add(6, 0, Row("Horn"));
      byte.Add(4, 0, Row("Enter"));
      byte.Add(3, 0, Row("SelectUp"));
      byte.Add(2, 0, Row("SelectDown"));
      return byte.Read();
    }
    case 2:
      return ReadServiceByte(board, true);
    default:
      return 0xFF;
  }
}

// Adding 0.5 before the cut rounds to the nearest step: 511.5 becomes 512. The value must not be
// negative, and one above 1023 wraps through the mask instead of saturating.
u16 ToAnalog(float value)
{
  return static_cast<u16>(static_cast<u32>(value + 0.5f) & ANALOG_MASK);
}

float Clamped(float value)
{
  return std::clamp(value, 0.0f, 1.0f);
}

float Axis(std::string_view name)
{
  return Clamped(ArcadeInput::GetAxisValue(0, name));
}

// Builds a port's value from its data register, its direction register and the pin levels; the
// registers come from the image, where WriteOnChip put them.
u8 ReadPortData(const BoardState& board, u16 reg)
{
  const auto& image = board.register_image;
  // Takes the bits from dr where ddr is 1 and from pins where it is 0. With pins 0x7D, dr 0x02 and
  // ddr 0x0F the result is 0x72.
  const auto mixed = [&image](u16 dr, u16 ddr, u8 pins) {
    return static_cast<u8>(((pins ^ image[dr]) & image[ddr]) ^ pins);
  };
  switch (reg)
  {
    case REG_P4DR:
      // Input bits read 1 and output bits read the data register: ddr 0xF0 with dr 0x30 gives
      // 0x3F.
      return static_cast<u8>(~image[REG_P4DDR] | image[REG_P4DR]);
    case REG_P6DR:
      // PORT6_PINS has bits 7 and 1 clear, so both are supplied here: bit 7 is constantly 1, and
      // bit 1 as an input follows whether jvs_sense is nonzero.
      return mixed(REG_P6DR, REG_P6DDR, PORT6_PINS) | 0x80 | (board.serial.jvs_sense != 0 ? 0x02 : 0);
    case REG_P7DR:
      return 0xFF;
    case REG_P8DR:
      // As an input, bit 4 is low only while jvs_sense is 2.
      return mixed(REG_P8DR, REG_P8DDR, PORT8_PINS) | 0xE0 | (board.serial.jvs_sense != 2 ? 0x10 : 0);
    case REG_P9DR:
      return static_cast<u8>(~image[REG_P9DDR] | image[REG_P9DR] | 0xC0);
    case REG_PADR:
      return static_cast<u8>(~image[REG_PADDR] | image[REG_PADR]);
    default: // PBDR
      return mixed(REG_PBDR, REG_PBDDR, PORTB_PINS) | (board.io.last_vblank ? 0x80 : 0);
  }
}

// Where an on-chip register of the page 0xFF00-0xFFFF goes; everything below the page, and every
// address not listed, is plain register image.
enum class OnChip : u8
{
  Image,
  InterruptController,
  SystemBlock,
  Direction,
  PortData,
  Timer,
  SerialStatus, // read: also kept as last read
  ADCSR,        // write: the analog inputs are sampled first
  SYSCR,        // write: the image keeps it too
  Serial,       // write: the serial handlers
  PortPins,     // write: stored, then the pins follow
};

// Both tables start zeroed, and zero is Image, so that enumerator must remain first for unlisted
// addresses to fall through to the register image.
struct OnChipRoutes
{
  std::array<OnChip, 256> read{};
  std::array<OnChip, 256> write{};
};

// The index is the low byte of the register address. Reads and writes have separate tables because
// many registers act differently in the two directions.
constexpr OnChipRoutes MakeOnChipRoutes()
{
  OnChipRoutes routes;
  for (u32 low = 0x60; low <= 0x9F; low++)
    routes.read[low] = routes.write[low] = OnChip::Timer;
  for (const u8 low : {0xA8, 0xA9, 0xAA, 0xAB, 0xAD, 0xE9})
    routes.read[low] = routes.write[low] = OnChip::SystemBlock;
  // Only reads are routed here. A write to 0xE0-0xE7 lands in the register image, which a read of
  // those addresses does not consult.
  for (u32 low = 0xE0; low <= 0xE8; low++)
    routes.read[low] = OnChip::SystemBlock;
  routes.read[0xF2] = OnChip::SystemBlock;
  routes.write[0xF2] = OnChip::SYSCR;
  routes.write[0xE8] = OnChip::ADCSR;
  for (const u8 low : {0xF4, 0xF5, 0xF6, 0xF8, 0xF9})
    routes.read[low] = routes.write[low] = OnChip::InterruptController;
  // Direction registers read as 0xFF whatever was written; the written value stays in the image
  // for ReadPortData.
  for (const u8 low : {0xC5, 0xC9, 0xCD, 0xD0, 0xD1, 0xD4})
    routes.read[low] = OnChip::Direction;
  for (const u8 low : {0xC7, 0xCB, 0xCE, 0xCF, 0xD2, 0xD3, 0xD6})
    routes.read[low] = OnChip::PortData;
  for (const u8 low : {0xD1, 0xD3, 0xD4, 0xD6})
    routes.write[low] = OnChip::PortPins;
  routes.read[0xB4] = routes.read[0xBC] = OnChip::SerialStatus;
  for (u32 low = 0xB0; low <= 0xBD; low++)
    routes.write[low] = OnChip::Serial;
  return routes;
}
constexpr OnChipRoutes ON_CHIP_ROUTES = MakeOnChipRoutes();

// 0xFFC7 looks up entry 0xC7, while 0xFEC7 is outside the page and is Image.
OnChip RouteOf(const std::array<OnChip, 256>& routes, u16 reg)
{
  return (reg >= 0xFF00) ? routes[reg & 0xFF] : OnChip::Image;
}

// Not free of side effects: a serial status read also records the value it returned.
u8 ReadOnChip(BoardState& board, u16 reg)
{
  IOCPUState& io = board.io;
  switch (RouteOf(ON_CHIP_ROUTES.read, reg))
  {
    case OnChip::InterruptController:
      return ReadH8InterruptController(io.interrupts, reg);
    case OnChip::SystemBlock:
    {
      // Preset so that a register the system block stores nothing for reads as 0.
      u8 value = 0;
      ReadH8SystemRegister(io.system, reg, value);
      return value;
    }
    case OnChip::Direction:
      return 0xFF;
    case OnChip::PortData:
      return ReadPortData(board, reg);
    case OnChip::Timer:
      return ReadH8Timer(io.timers, reg);
    case OnChip::SerialStatus:
    {
      u8& last_read = (reg == REG_SSR0) ? board.serial.ssr0_last_read : board.serial.ssr1_last_read;
      last_read = board.register_image[reg];
      return last_read;
    }
    default:
      return board.register_image[reg];
  }
}

void WriteSerialRegister(BoardState& board, u16 reg, u8 value)
{
  switch (reg)
  {
    case REG_SCR0:
      WriteSCI0Control(board, value);
      break;
    case REG_SSR0:
      WriteSCI0Status(board, value);
      break;
    case REG_SMR1:
      WriteSCI1Mode(board, value);
      break;
    case REG_SCR1:
      WriteSCI1Control(board, value);
      break;
    case REG_SSR1:
      WriteSCI1Status(board, value);
      break;
    // The receive data registers ignore writes, so received data in the image cannot be
    // overwritten by the program.
    case REG_RDR0:
    case REG_RDR1:
      break;
    default: // SMR0, BRR0, TDR0, BRR1, TDR1, 0xFFB6, 0xFFB7
      board.register_image[reg] = value;
      break;
  }
}

void WriteOnChip(BoardState& board, u16 reg, u8 value)
{
  IOCPUState& io = board.io;
  switch (RouteOf(ON_CHIP_ROUTES.write, reg))
  {
    case OnChip::InterruptController:
      WriteH8InterruptController(io.interrupts, reg, value);
      // Reads come from the controller itself; this keeps the image's copies of ISCR, IER, ISR,
      // IPRA and IPRB in line with it.
      MirrorInterruptController(board);
      break;
    case OnChip::ADCSR:
      // Must precede the write, so that anything the write starts finds the present input levels.
      SampleAnalogInputs(board);
      WriteH8SystemRegister(io.system, reg, value);
      break;
    case OnChip::SystemBlock:
      WriteH8SystemRegister(io.system, reg, value);
      break;
    case OnChip::SYSCR:
      WriteH8SystemRegister(io.system, reg, value);
      board.register_image[reg] = value;
      break;
    case OnChip::Timer:
      WriteH8Timer(io.timers, reg, value);
      break;
    case OnChip::Serial:
      WriteSerialRegister(board, reg, value);
      break;
    case OnChip::PortPins:
      // Stored first so that UpdatePortPins finds the new value in the image.
      board.register_image[reg] = value;
      UpdatePortPins(board);
      break;
    default:
      board.register_image[reg] = value;
      break;
  }
}

} // namespace

// Several blocks below may claim the same bit, in which case any of their controls pulls it low.
u8 ReadPlayerInputs(const BoardState& board, u32 port)
{
  // 0xF3 holds bits 3 and 2 at 0 for port 1 of this cabinet, pressed or not.
  InputByte byte((board.ujlnow_port1 && port == 1) ? 0xF3 : 0xFF);
  byte.Add(7, port, Row("Start"));
  const bool golgo13 = board.input_machine == InputMachine::Golgo13;
  // These share bits 4 to 2 with the buttons or directions added further down.
  if (port == 0 && (golgo13 || board.input_machine == InputMachine::KartDuel))
  {
    byte.Add(3, 0, Row("SelectUp"));
    byte.Add(2, 0, Row("SelectDown"));
    byte.Add(4, 0, Row("Enter"));
  }
  if (port == 0 && golgo13)
    byte.Add(5, 0, Row("Trigger"));
  if (board.gun_interface)
    byte.Add(4, port, Row("Trigger"));
  // This profile puts Button1 to Button4 in bits 3 to 0 and has no directions; the other uses
  // those bits for the directions and moves its three buttons to bits 4 to 6.
  if (board.input_profile_flag)
  {
    byte.Add(3, port, Row("Button1"));
    byte.Add(2, port, Row("Button2"));
    byte.Add(1, port, Row("Button3"));
    byte.Add(0, port, Row("Button4"));
  }
  else
  {
    byte.Add(6, port, Row("Button3"));
    byte.Add(5, port, Row("Button2"));
    byte.Add(4, port, Row("Button1"));
    byte.Add(3, port, Row("Up"));
    byte.Add(2, port, Row("Down"));
    byte.Add(1, port, Row("Left"));
    byte.Add(0, port, Row("Right"));
  }
  return byte.Read();
}

// The player ports are crossed: index 0 reads port 1 and index 1 reads port 0. A read of index 2
// may also flip the Test latch.
u8 ReadInputPort(BoardState& board, u32 index)
{
  if (board.truckk_ports)
    return ReadTruckkPort(board, index);
  switch (index)
  {
    case 0:
      return ReadPlayerInputs(board, 1);
    case 1:
      return ReadPlayerInputs(board, 0);
    case 2:
      return ReadServiceByte(board, false);
    default:
      return ReadButtonByte();
  }
}

// Uses the first gun only. Axis 1 is x, running from 122 to 698, with the centre at 0.5 * 576 +
// 122 = 410. Any other axis is y, inverted, running from 478 at y 0 down to 31 at y 1.
s32 ReadGunPosition(u32 axis)
{
  const ArcadeInput::LightgunState guns = ArcadeInput::GetLightgunState();
  const float value = (axis == 1) ? Clamped(guns.players[0].x) * 576.0f + 122.0f
                                  : (1.0f - Clamped(guns.players[0].y)) * 447.0f + 31.0f;
  return static_cast<s32>(value + 0.5f);
}

// Sets only the channels a cabinet uses; the others, and all of them on an unlisted machine, keep
// their values. Runs before an ADCSR write and also at each vertical blank change.
void SampleAnalogInputs(BoardState& board)
{
  std::array<u16, 8>& an = board.io.system.analog_inputs;
  if (board.truckk_ports)
  {
    an[0] = ToAnalog(Axis("Steering") * ANALOG_FULL_SCALE);
    // Inverted: a released pedal gives 1023 and a fully pressed one 0.
    an[1] = ToAnalog((1.0f - Axis("Brake")) * ANALOG_FULL_SCALE);
    an[2] = ToAnalog((1.0f - Axis("Accelerator")) * ANALOG_FULL_SCALE);
  }
  else if (board.input_machine == InputMachine::Golgo13)
  {
    an[1] = static_cast<u16>(ReadGunPosition(1) & ANALOG_MASK);
    an[2] = static_cast<u16>(ReadGunPosition(2) & ANALOG_MASK);
  }
  else if (board.input_machine == InputMachine::AplaRail)
  {
    // Falls from 919 when released to 139 when fully pressed.
    an[0] = ToAnalog((1.0f - Axis("Accelerator")) * 780.0f + 139.0f);
  }
  else if (board.input_machine == InputMachine::KartDuel)
  {
    an[0] = ToAnalog(Axis("Brake") * 346.0f);
    an[1] = ToAnalog(Axis("Accelerator") * 346.0f);
    // Runs from 224 to 800, with 512 at the middle of the axis.
    an[2] = ToAnalog(Axis("Steering") * 576.0f + 224.0f);
  }
}

// Returns false for an unmapped address and then leaves value unwritten. The user pointer must be
// the BoardState that ConnectCore installed.
bool ReadH8Memory(void* user, u32 address, u8* value)
{
  BoardState& board = *static_cast<BoardState*>(user);
  if (address <= SUB_ROM_LAST)
  {
    *value = board.content.sub_rom[address];
    return true;
  }
  // Flipping address bit 0 swaps the bytes of each 16-bit word, because the H8 is big-endian and
  // this RAM holds words low byte first: address 0x080000 reads byte 1.
  if (InRange(address, SHARED_RAM_FIRST, SHARED_RAM_LAST))
  {
    *value = board.SharedRAM()[(address ^ 1) - SHARED_RAM_FIRST];
    return true;
  }
  if (address >= ONCHIP_FIRST)
  {
    *value = ReadOnChip(board, static_cast<u16>(address));
    return true;
  }
  if (InRange(address, C352_WINDOW_FIRST, C352_WINDOW_LAST))
  {
    // Comes before the register read, so the value belongs to the present moment.
    CatchUpC352(board);
    *value = ReadC352Register(board, address - C352_WINDOW_FIRST);
    return true;
  }
  // With a serial device attached these ports read 0xFF and the controls are not polled.
  if (InRange(address, INPUT_PORTS_FIRST, INPUT_PORTS_LAST))
  {
    *value = (board.io.serial_device != SerialDevice::None) ? 0xFF : ReadInputPort(board, address & 3);
    return true;
  }
  if (std::find(IGNORED_PORTS.begin(), IGNORED_PORTS.end(), address) != IGNORED_PORTS.end())
  {
    *value = 0xFF;
    return true;
  }
  return false;
}

// The sub ROM and the input ports are not listed here, so a write to them returns false.
bool WriteH8Memory(void* user, u32 address, u8 value)
{
  BoardState& board = *static_cast<BoardState*>(user);
  if (InRange(address, SHARED_RAM_FIRST, SHARED_RAM_LAST))
  {
    // Uses the same byte swap as the read, so the H8 gets back what it wrote.
    board.SharedRAM()[(address ^ 1) - SHARED_RAM_FIRST] = value;
    return true;
  }
  if (address >= ONCHIP_FIRST)
  {
    WriteOnChip(board, static_cast<u16>(address), value);
    return true;
  }
  if (InRange(address, C352_WINDOW_FIRST, C352_WINDOW_LAST))
  {
    // Must come before the write, so that time already passed is not run with the new register
    // value.
    CatchUpC352(board);
    WriteC352Register(board, address - C352_WINDOW_FIRST, value);
    return true;
  }
  return std::find(IGNORED_PORTS.begin(), IGNORED_PORTS.end(), address) != IGNORED_PORTS.end();
}

} // namespace NamcoSystem12
