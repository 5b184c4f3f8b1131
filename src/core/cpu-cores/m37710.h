// M37710 interpreter, configured as the M37702 of the C76 sub-CPU: 512 bytes of internal RAM,
// a 16 KiB internal ROM, the special-function register block below 0x80 (ports, A-D converter,
// two serial ports, timers, interrupt control) and a 24-bit external bus reached through callbacks. Instructions run from one handler page per register-width
// mode, switched as a set whenever the m or x flag changes.
#pragma once

#include "common/types.h"

#include <array>
#include <functional>

class StateWrapper;
class M37710Ops;

class M37710
{
public:
  using Handler = void (*)(M37710& cpu);
  using Page = std::array<Handler, 256>;
  using RegisterRead = u32 (*)(M37710& cpu, u32 index);
  using RegisterWrite = void (*)(M37710& cpu, u32 index, u32 value);
  using InstructionLoop = s32 (*)(M37710& cpu, s32 budget);

  using Read8Callback = std::function<u8(u32 address)>;
  using Write8Callback = std::function<void(u32 address, u8 value)>;
  using Read16Callback = std::function<u16(u32 address)>;
  using Write16Callback = std::function<void(u32 address, u16 value)>;
  using PortReadCallback = std::function<u8()>;
  using PortWriteCallback = std::function<void(u8 value)>;
  using ADCallback = std::function<u16()>;
  using SerialObserver = std::function<void(u32 port, bool write, u8 reg, u16 value)>;

  static constexpr u32 NUM_PORTS = 11;
  static constexpr u32 NUM_AD_CHANNELS = 8;
  static constexpr u32 NUM_TIMERS = 8;
  static constexpr u32 NUM_INTERRUPT_CONTROLS = 25;
  static constexpr u32 NUM_SAVED_INTERRUPT_CONTROLS = 20;
  static constexpr u32 INTERNAL_RAM_START = 0x80;
  static constexpr u32 INTERNAL_RAM_SIZE = 512;
  static constexpr u32 INTERNAL_ROM_START = 0xC000;
  static constexpr u32 INTERNAL_ROM_SIZE = 16384;

  // Exception vectors; interrupt source n has its vector at SOURCE_VECTOR_BASE + 2n.
  static constexpr u32 SOURCE_VECTOR_BASE = 0xFFCE;
  static constexpr u32 BRK_VECTOR = 0xFFFA;
  static constexpr u32 DIVIDE_VECTOR = 0xFFFC;
  static constexpr u32 RESET_VECTOR = 0xFFFE;
  static constexpr u32 SOURCE_AD = 4;
  static constexpr u32 SOURCE_SERIAL1_RECEIVE = 6;
  static constexpr u32 SOURCE_SERIAL0_RECEIVE = 8;
  static constexpr u32 SOURCE_TIMER_A0 = 16; // timer i (A0-A4, B0-B2) is source 16 - i
  static constexpr u32 SOURCE_INT2 = 17;
  static constexpr u32 SOURCE_INT1 = 18;
  static constexpr u32 SOURCE_INT0 = 19;
  static constexpr u32 SFR_END = 0x80;

  // Flag word values as they stand in PS.
  static constexpr u32 FLAG_M = 0x20;
  static constexpr u32 FLAG_X = 0x10;
  static constexpr u32 FLAG_D = 0x08;
  static constexpr u32 FLAG_I = 0x04;

  static constexpr u32 STOP_WAIT = 1;
  static constexpr u32 STOP_STOP = 2;

  // Register indexes of GetRegister and the set-register entries.
  enum RegisterIndex : u32
  {
    REG_PC = 1,
    REG_S = 2,
    REG_PS = 3,
    REG_A = 4,
    REG_B = 5,
    REG_X = 6,
    REG_Y = 7,
    REG_PG = 8,
    REG_DT = 9,
    REG_DPR = 10,
    REG_IRQ_INPUT = 13,
    REG_INSTRUCTION_ADDRESS = 0x1000,
  };

  // Modes by index (m | x) >> 4.
  enum Mode : u32
  {
    MODE_M0X0 = 0,
    MODE_M0X1 = 1,
    MODE_M1X0 = 2,
    MODE_M1X1 = 3,
    NUM_MODES = 4,
  };

  // The special-function registers, in their save order.
  struct OnChipRegisters
  {
    std::array<u8, NUM_PORTS> port_latch{};
    std::array<u8, NUM_PORTS> port_direction{};
    u8 ad_control = 0;
    u8 ad_sweep = 0;
    std::array<u16, NUM_AD_CHANNELS> ad_result{};
    s64 ad_countdown = 0;
    std::array<u8, 2> serial_mode{};
    std::array<u8, 2> serial_baud{};
    std::array<u8, 2> serial_control0{};
    std::array<u8, 2> serial_control1{};
    std::array<u16, 2> serial_receive{};
    u8 count_start = 0;
    u8 one_shot_start = 0;
    u8 up_down = 0;
    std::array<u16, NUM_TIMERS> timer{};
    std::array<u8, NUM_TIMERS> timer_mode{};
    std::array<s64, NUM_TIMERS> timer_period{};
    std::array<s64, NUM_TIMERS> timer_countdown{};
    std::array<u32, 8> reserved_timer{};
    u8 processor_mode = 0;
    u8 watchdog_frequency = 0;
    u8 reserved_a = 0;
    u8 reserved_b = 0;
    u16 reserved_c = 0;
    std::array<u32, 16> reserved_d{};
    std::array<u8, NUM_INTERRUPT_CONTROLS> interrupt_control{};
  };

  // The register file. Flags are unpacked: N and V are bit 7 of their words, Z is set when
  // its word is zero, C is bit 8 of its word, m, x, D and I hold their PS bit values.
  struct Registers
  {
    u32 a = 0;
    u32 a_high = 0;
    u32 b = 0;
    u32 b_high = 0;
    u32 x = 0;
    u32 y = 0;
    u32 x_high = 0;
    u32 y_high = 0;
    u32 s = 0;
    u32 pc = 0;
    u32 instruction_address = 0;
    u32 pg = 0; // bank << 16
    u32 dt = 0; // bank << 16
    u32 dpr = 0;
    u32 reserved0 = 0;
    u32 flag_m = 0;
    u32 flag_x = 0;
    u32 flag_n = 0;
    u32 flag_v = 0;
    u32 flag_d = 0;
    u32 flag_i = 0;
    u32 flag_z = 0;
    u32 flag_c = 0;
    u32 irq_request = 0;
    u32 ipl = 0;
    u32 opcode = 0;
    u32 rmw_source = 0;
    u32 rmw_result = 0;
    u32 reserved1 = 0;
    u32 reserved2 = 0;
    u32 reserved3 = 0; // cleared by reset
    s32 cycle_counter = 0;
    u32 fetched_operand = 0;
    u32 effective_address = 0;
    u32 stop_state = 0;
  };

  // The six entries chosen by the mode.
  struct ModeTableSet
  {
    const Page* main_page;
    const Page* page42;
    const Page* page89;
    RegisterRead get_register;
    RegisterWrite set_register;
    InstructionLoop execute;
  };

  M37710();

  // Every callback empty, every state field zero, no internal ROM, the M0X0 table set.
  void Initialize();

  void SetMemoryCallbacks(Read8Callback read8, Write8Callback write8, Read16Callback read16,
                          Write16Callback write16);
  void SetPortCallbacks(u32 port, PortReadCallback read, PortWriteCallback write);
  void SetADCallback(u32 channel, ADCallback reader);
  void SetSerialObserver(SerialObserver observer);

  // The board copies the internal ROM in and marks it present; Run does nothing before.
  std::array<u8, INTERNAL_ROM_SIZE>& InternalROM() { return m_internal_rom; }
  void SetInternalROMPresent(bool present) { m_internal_rom_present = present; }

  ALWAYS_INLINE u8 Read8(u32 address)
  {
    address &= 0xFFFFFF;
    if (address - INTERNAL_ROM_START < INTERNAL_ROM_SIZE)
      return m_internal_rom[address - INTERNAL_ROM_START];
    if (address - INTERNAL_RAM_START < INTERNAL_RAM_SIZE)
      return m_internal_ram[address - INTERNAL_RAM_START];
    if (address < SFR_END)
      return ReadRegister8(address);
    return ReadExternal8(address);
  }
  ALWAYS_INLINE u16 Read16(u32 address)
  {
    address &= 0xFFFFFF;
    if (address - INTERNAL_ROM_START < INTERNAL_ROM_SIZE - 1)
    {
      const u32 offset = address - INTERNAL_ROM_START;
      return static_cast<u16>(m_internal_rom[offset] | (m_internal_rom[offset + 1] << 8));
    }
    if (address - INTERNAL_RAM_START < INTERNAL_RAM_SIZE - 1)
    {
      const u32 offset = address - INTERNAL_RAM_START;
      return static_cast<u16>(m_internal_ram[offset] | (m_internal_ram[offset + 1] << 8));
    }
    return Read16Slow(address);
  }
  ALWAYS_INLINE void Write8(u32 address, u8 value)
  {
    address &= 0xFFFFFF;
    if (address - INTERNAL_RAM_START < INTERNAL_RAM_SIZE)
      m_internal_ram[address - INTERNAL_RAM_START] = value;
    else if (address < SFR_END)
      WriteRegister8(address, value);
    else
      WriteExternal8(address, value);
  }
  ALWAYS_INLINE void Write16(u32 address, u16 value)
  {
    address &= 0xFFFFFF;
    if (address - INTERNAL_RAM_START < INTERNAL_RAM_SIZE - 1)
    {
      const u32 offset = address - INTERNAL_RAM_START;
      m_internal_ram[offset] = static_cast<u8>(value);
      m_internal_ram[offset + 1] = static_cast<u8>(value >> 8);
      return;
    }
    Write16Slow(address, value);
  }

  void UpdateIRQ();
  void TakeException(u32 vector);
  // Sets or clears a source's bit in the request word and bit 3 of its control register; a raised
  // request is taken at the next UpdateIRQ.
  void RequestInterrupt(u32 source);
  void WithdrawInterrupt(u32 source);
  void Reset();

  // Runs slices until the budget is spent; returns the cycles run, which may exceed the
  // budget by the last instruction's overrun.
  s32 Run(s32 budget);

  bool DoState(StateWrapper& sw);

  // Register access by index through the current table set.
  u32 GetRegister(u32 index) { return m_tables->get_register(*this, index); }
  void SetRegister(u32 index, u32 value) { m_tables->set_register(*this, index, value); }

  // Entries of the table set.
  static s32 ExecuteInstructions(M37710& cpu, s32 budget);
  static u32 GetRegister(M37710& cpu, u32 index);
  static void SetRegisterM0X0(M37710& cpu, u32 index, u32 value);
  static void SetRegisterM0X1(M37710& cpu, u32 index, u32 value);
  static void SetRegisterM1X0(M37710& cpu, u32 index, u32 value);
  static void SetRegisterM1X1(M37710& cpu, u32 index, u32 value);

  // The handler of every empty slot of the prefix pages.
  static void OpUnimplemented(M37710& cpu);

  // The constant table set of a mode, and the one in use.
  static const ModeTableSet& GetModeTableSet(u32 mode);
  const ModeTableSet& GetCurrentTableSet() const { return *m_tables; }

  // PS low byte from the flag words (IPL is separate).
  u8 GetPS() const;

  Registers& GetRegisters() { return m_regs; }
  const Registers& GetRegisters() const { return m_regs; }
  OnChipRegisters& GetOnChipRegisters() { return m_sfr; }
  std::array<u8, INTERNAL_RAM_SIZE>& InternalRAM() { return m_internal_ram; }

private:
  friend class M37710Ops;

  u8 ReadExternal8(u32 address);
  u8 ReadRegister8(u32 address);
  void WriteRegister8(u32 address, u8 value);
  u8 ReadPort(u32 port);
  void WritePort(u32 port, u8 value);
  u16 ReadReceiveBuffer(u32 port, u32 address, bool word);
  void WriteSerial(u32 port, u32 address, u8 value);
  void WriteADControl(u8 value);
  void WriteCountStart(u8 value);
  void StartTimer(u32 timer);
  void WriteInterruptControl(u32 address, u8 value);
  void AdvanceTimers(s32 cycles);
  void AdvanceAD(s32 cycles);
  u16 Read16Slow(u32 address);
  void WriteExternal8(u32 address, u8 value);
  void Write16Slow(u32 address, u16 value);
  void EnterException(u32 vector);
  void SetCommonRegister(u32 index, u32 value);
  s32 ShortenSlice(s32 slice) const;
  void ResetOnChipRegisters();
  void DoOnChipState(StateWrapper& sw);

  std::array<PortReadCallback, NUM_PORTS> m_port_read;
  std::array<PortWriteCallback, NUM_PORTS> m_port_write;
  std::array<ADCallback, NUM_AD_CHANNELS> m_ad_input;
  SerialObserver m_serial_observer;
  Read8Callback m_read8;
  Write8Callback m_write8;
  Read16Callback m_read16;
  Write16Callback m_write16;

  std::array<u8, INTERNAL_RAM_SIZE> m_internal_ram{};
  std::array<u8, INTERNAL_ROM_SIZE> m_internal_rom{};
  bool m_internal_rom_present = false;

  Registers m_regs;
  OnChipRegisters m_sfr;
  const ModeTableSet* m_tables = nullptr;
};
