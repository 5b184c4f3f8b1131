// The EXIO cabinet I/O board of the Namco System 10. Kind 1 carries a TMP95C061 that runs a program
// the host uploads into the 20 KiB RAM both share; kind 2 has only the host-side inputs and outputs.
// What the inputs read and the outputs drive is the cabinet's wiring, given as callbacks.
#pragma once

#include "core/cpu-cores/tmp95c061.h"

#include "common/types.h"

#include <array>
#include <memory>

class StateWrapper;
class TimingEvent;

namespace NamcoSystem10 {

class EXIOBoard
{
public:
  // Every callback may be absent; each receives the context first.
  struct Callbacks
  {
    void* context = nullptr;
    u16 (*read_analog)(void* context, u32 channel) = nullptr; // 10 bits used
    u32 (*read_gun)(void* context, u32 index) = nullptr;
    u32 (*read_inputs)(void* context, u32 bank) = nullptr;
    void (*transmit_serial)(void* context, u32 channel, u8 value) = nullptr;
    u16 (*read_sense)(void* context, u32 channel) = nullptr; // 10 bits used
    void (*write_outputs)(void* context, u16 value) = nullptr;
  };

  static constexpr u8 KIND_MCU = 1;
  static constexpr u8 KIND_NO_MCU = 2;
  static constexpr u32 MCU_CLOCK = 22118400;
  static constexpr u32 INTERNAL_RAM_START = 0x100;
  static constexpr u32 INTERNAL_RAM_SIZE = 0x3000 - INTERNAL_RAM_START;
  static constexpr u32 SHARED_RAM_SIZE = 0x5000;

  // A board of kind 1 or 2, cleared and with its microcontroller held in reset.
  static std::unique_ptr<EXIOBoard> Initialize(u8 kind, const Callbacks& callbacks);
  ~EXIOBoard();

  // Clears the RAMs and registers and holds the microcontroller in reset.
  void Reset();

  // 16-bit registers at their offset in the board's 1 MiB window; false for an offset that is not
  // the board's.
  bool ReadHost(u32 offset, u16* value) const;
  bool WriteHost(u32 offset, u16 value);

  // The run event's work for `ticks` elapsed system ticks.
  void RunSlice(u32 ticks);

  u8 GetKind() const { return m_kind; }
  // Null for kind 2.
  TMP95C061* GetMCU() const { return m_mcu.get(); }
  TimingEvent* GetEvent() const { return m_event.get(); }

  bool DoState(StateWrapper& sw);

private:
  EXIOBoard(u8 kind, const Callbacks& callbacks);

  static u8 ReadMCU(void* user, u32 address);
  static void WriteMCU(void* user, u32 address, u8 value);
  static void WritePort(void* user, u32 port, u8 value);
  static u16 ReadAnalog(void* user, u32 channel);
  static void TransmitSerial(void* user, u32 channel, u8 value);
  u8* MCUByte(u32 address);
  void WriteControl(u16 value);

  u8 m_kind;
  Callbacks m_callbacks;
  std::unique_ptr<TMP95C061> m_mcu;
  std::unique_ptr<TimingEvent> m_event;
  u64 m_cycle_remainder = 0;
  std::array<u8, INTERNAL_RAM_SIZE> m_internal_ram = {};
  std::array<u8, SHARED_RAM_SIZE> m_shared_ram = {};
  u16 m_control = 0; // bit 0: the microcontroller runs
  u16 m_mode = 0;
  bool m_port5_flag = false;
  u8 m_analog_select = 0;
};

} // namespace NamcoSystem10
