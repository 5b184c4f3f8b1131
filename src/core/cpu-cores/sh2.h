// Hitachi SH-2 interpreter: a big-endian 32-bit RISC core with 16-bit
// instructions and delay slots. It knows nothing of the chip around it: loads
// and stores go to three directly addressed byte windows or to the owner's bus.
#pragma once

#include "common/types.h"

#include <array>
#include <functional>

class StateWrapper;

namespace Vorlax::SH2 {

class CPU
{
public:
  // Values cross the bus in host integer form; any member may be empty (reads give
  // all ones, writes are dropped).
  struct Bus
  {
    std::function<u8(u32)> read8;
    std::function<u16(u32)> read16;
    std::function<u32(u32)> read32;
    std::function<void(u32, u8)> write8;
    std::function<void(u32, u16)> write16;
    std::function<void(u32, u32)> write32;
  };

  // Guest memory in guest order (most significant byte first); null = unused.
  struct Window
  {
    u32 base = 0;
    u32 size = 0;
    u8* data = nullptr;
  };

  static constexpr u32 NUM_WINDOWS = 3;
  static constexpr u32 SR_MASK = 0x3F3;
  static constexpr u32 SR_T = 0x001;
  static constexpr u32 SR_S = 0x002;
  static constexpr u32 SR_I = 0x0F0;
  static constexpr u32 SR_Q = 0x100;
  static constexpr u32 SR_M = 0x200;
  static constexpr u8 VECTOR_ILLEGAL = 4;
  static constexpr u8 VECTOR_SLOT_ILLEGAL = 6;
  static constexpr u32 INTERRUPT_CYCLES = 5;
  static constexpr u32 SLEEP_CYCLES = 1;

  CPU() = default;
  explicit CPU(Bus bus) { Initialize(std::move(bus)); }
  CPU(const CPU&) = delete;
  CPU& operator=(const CPU&) = delete;

  // Takes the bus and clears every register, flag and window.
  void Initialize(Bus bus);

  // One instruction, an accepted interrupt (5 cycles) or a sleeping step (1 cycle).
  u32 Step();
  // Steps (at least once) until `cycle_count` reaches `cycle_limit`, adding each step's cycles to
  // the count, and returns the last step's cycles. During a step the bus sees the count before it
  // and may move the limit; the windows must not change until Run returns.
  u32 Run();
  void Execute(u16 opcode, u32 address, u32& cycles);
  bool CheckInterrupts();

  u8 ReadMemory8(u32 address);
  u16 ReadMemory16(u32 address);
  u32 ReadMemory32(u32 address);
  void WriteMemory8(u32 address, u8 value);
  void WriteMemory16(u32 address, u16 value);
  void WriteMemory32(u32 address, u32 value);

  void EnterException(u8 vector, u32 return_address);
  bool DelayedBranch(u32 target);

  // Saves or loads the register record; the windows and the bus are the owner's.
  bool DoState(StateWrapper& sw);

  u32 GetIMask() const { return (SR & SR_I) >> 4; }

  std::array<Window, NUM_WINDOWS> windows{};

  std::array<u32, 16> R{};
  u32 PC = 0;
  u32 PR = 0;
  u32 GBR = 0;
  u32 VBR = 0;
  u32 MACH = 0;
  u32 MACL = 0;
  u32 SR = 0;
  bool delayed_branch_pending = false;
  u32 delayed_branch_target = 0;
  bool in_delay_slot = false;
  bool sleeping = false;
  bool illegal_logged = false;
  bool interrupt_pending = false;
  u8 interrupt_level = 0;
  u8 interrupt_vector = 0;
  u16 current_opcode = 0;
  u32 current_instruction_address = 0;

  // The owner's clock for Run; not part of the saved state.
  u64 cycle_count = 0;
  u64 cycle_limit = 0;

private:
  template<typename T>
  T ReadMemory(u32 address);
  template<typename T>
  void WriteMemory(u32 address, T value);

  void PushExceptionFrame(u32 return_address);
  void IllegalInstruction(u16 opcode, u32 address);
  bool SlotIllegal(u32 address);

  bool BeginStep(u32& cycles);
  u16 Fetch(u32 address);
  void EndDelaySlot();
  template<bool SINGLE>
  u32 Interpret(u16 opcode, u32 address, u32 cycles);

  void Div1(u32 n, u32 m);
  void MacL(u32 n, u32 m);
  void MacW(u32 n, u32 m);

  void SetT(bool t) { SR = (SR & ~SR_T) | (t ? SR_T : 0u); }
  bool GetT() const { return (SR & SR_T) != 0; }
  u64 GetMAC() const { return (static_cast<u64>(MACH) << 32) | MACL; }
  void SetMAC(u64 value)
  {
    MACH = static_cast<u32>(value >> 32);
    MACL = static_cast<u32>(value);
  }

  Bus m_bus;
};

} // namespace Vorlax::SH2
