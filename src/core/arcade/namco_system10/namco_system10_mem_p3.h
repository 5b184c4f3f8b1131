// The MEM(P3) board of the Namco System 10: a TMP95C061 with 8 MiB of RAM that the host fills with
// its program and compressed music, feeding an LC82310 MP3 decoder whose output joins the sound mix.
#pragma once

#include "core/cpu-cores/tmp95c061.h"

#include "util/mp3_decoder.h"

#include "common/types.h"

#include <array>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class StateWrapper;
class TimingEvent;

namespace NamcoSystem10 {

// The MP3 decoder chip: an input FIFO, one decoded frame played out at 44.1 kHz by repeating or
// skipping source samples, and the serial interface that sets its volumes.
class LC82310
{
public:
  static constexpr u32 FIFO_SIZE = 4096;
  static constexpr u32 MAX_PAIRS = MP3::MAX_SAMPLES_PER_CHANNEL;
  static constexpr u32 OUTPUT_RATE = 44100;
  static constexpr u32 VOLUME_STEPS = 77;
  static constexpr u8 LEFT_VOLUME_ADDRESS = 0x13;
  static constexpr u8 RIGHT_VOLUME_ADDRESS = 0x15;

  // Entry i is the gain of volume byte i: 1.0 at 0, 0.0 from 76 on.
  static const std::array<float, VOLUME_STEPS> VolumeTable;

  LC82310();

  // The sub-CPU's side.
  void PushByte(u8 value);
  bool IsFIFOFull() const { return m_fifo_count >= FIFO_SIZE; }
  // The one-shot flag set by each decoded frame: true once, clearing it.
  bool TakeFrameDecoded();
  // Port 4 of the sub-CPU: bit 3 select (active low), bit 2 clock, bit 1 data in.
  void WriteSerial(u8 value);
  bool GetDataOut() const { return m_data_out; }

  // No previous frame, nothing buffered; the rate, volumes and serial interface stay.
  void ResetDecoder();
  // Back to power-on volumes and serial interface, then ResetDecoder; the rate stays.
  void Reset();

  // Decodes the next frame from the FIFO; false when none is ready.
  bool DecodeFrame();
  // One stereo sample for the 44.1 kHz mix; silence when no frame is ready.
  std::pair<s32, s32> RenderSample();

  std::span<const u8> GetFIFO() const { return {m_fifo.data(), m_fifo_count}; }
  bool IsSynchronised() const { return m_synchronised; }
  float GetLeftVolume() const { return m_left_volume; }
  float GetRightVolume() const { return m_right_volume; }

  bool DoState(StateWrapper& sw);

private:
  bool Synchronise();
  void DropOldest(u32 count);

  MP3::Decoder m_decoder;
  std::array<u8, FIFO_SIZE> m_fifo = {};
  u32 m_fifo_count = 0;
  bool m_synchronised = false;
  bool m_frame_decoded = false;
  std::array<s16, MP3::MAX_OUTPUT_SAMPLES> m_pcm = {};
  u32 m_pairs_available = 0;
  u32 m_read_position = 0;
  u32 m_sample_rate = OUTPUT_RATE;
  u32 m_accumulator = 0;
  float m_left_volume = 0.0f;
  float m_right_volume = 0.0f;
  // Serial control interface.
  bool m_select = true;
  bool m_clock = false;
  bool m_data_in = false;
  bool m_data_out = false;
  bool m_address_received = false;
  u8 m_address = 0;
  u8 m_input_shift = 0;
  u32 m_bit_count = 0;
  u8 m_output_shift = 0;
};

class MemP3Board
{
public:
  using AnalogSource = u16 (*)(u32 channel); // 10-bit value of an analog channel

  static constexpr u32 RAM_SIZE = 0x800000;
  static constexpr u32 SUB_CPU_CLOCK = 50745600;
  static constexpr u32 RAM_BASE = 0x800000; // in the sub-CPU's address space

  // A board with cleared RAM and its sub-CPU held in reset until the host starts it.
  static std::unique_ptr<MemP3Board> Initialize(AnalogSource analog);
  ~MemP3Board();

  void Reset();

  // The host's side at EXP1 0x300000-0x30000F (registers) and 0x320000-0x33FFFF (the banked
  // 128 KiB RAM window): 16-bit values, a byte read taking the lane of offset bit 0; false for an
  // offset that is not the board's.
  bool ReadHost(u32 size, u32 offset, u32* value) const;
  bool WriteHost(u32 size, u32 offset, u32 value);

  // The run event's work for `ticks` elapsed system ticks.
  void RunSlice(u32 ticks);

  std::pair<s32, s32> RenderSample() { return m_decoder.RenderSample(); }

  TMP95C061& GetSubCPU() const { return *m_cpu; }
  LC82310& GetDecoder() { return m_decoder; }
  TimingEvent* GetEvent() const { return m_event.get(); }
  bool IsBusy() const { return m_busy; }

  bool DoState(StateWrapper& sw);

private:
  explicit MemP3Board(AnalogSource analog);

  static u8 ReadSubCPU(void* user, u32 address);
  static void WriteSubCPU(void* user, u32 address, u8 value);
  static u8 ReadPort(void* user, u32 port);
  static void WritePort(void* user, u32 port, u8 value);
  static u16 ReadAnalog(void* user, u32 channel);
  u16 ReadRegister(u32 reg) const;
  void WriteRegister(u32 address, u8 value);
  void Start();
  void HostCommand();
  void SetInt5Line(bool level);

  AnalogSource m_analog;
  std::unique_ptr<TMP95C061> m_cpu;
  LC82310 m_decoder;
  std::unique_ptr<TimingEvent> m_event;
  u64 m_cycle_remainder = 0;
  std::vector<u8> m_ram;
  u16 m_bank = 0;
  bool m_busy = false;
  u16 m_latch_a = 0;
  u16 m_latch_b = 0xFFFF;
  u16 m_latch_c = 0;
  u8 m_port4 = 0;
  u8 m_port7 = 0;
  bool m_decoder_enable = false;
};

} // namespace NamcoSystem10
