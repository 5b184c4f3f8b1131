// The System 12 CD-XA board: an SH7014 running a program the main CPU uploads through a host
// window, an ATAPI CD-ROM drive on the SH7014's external bus, and a serial audio path through a
// four-channel attenuator into the console mix.
#pragma once

#include "core/cpu-cores/sh7014.h"

#include "common/types.h"

#include <array>
#include <memory>
#include <string>

class CDImage;
class Error;
class StateWrapper;
class TimingEvent;

namespace Arcade::Namco
{

class System12CDXA
{
public:
  static constexpr u32 RING_FRAMES = 4096;
  static constexpr u32 START_FRAMES = 2048;
  static constexpr u32 RESAMPLE_DENOMINATOR = 176'400;
  static constexpr u32 SERIAL_BYTE_RATE = 9450;
  static constexpr u32 SERIAL_CYCLES_PER_BYTE = 98;
  static constexpr u32 DATA_BUFFER_SIZE = 65536;
  static constexpr u32 PACKET_SIZE = 12;
  static constexpr u32 IDENTIFY_WORDS = 256;
  static constexpr u32 UNITY_GAIN = 65536;

  struct Frame
  {
    s16 left;
    s16 right;
  };

  enum TransferState : u8
  {
    TRANSFER_IDLE = 0,
    TRANSFER_IDENTIFY = 1,
    TRANSFER_PACKET = 2,
    TRANSFER_DATA_IN = 3,
  };

  // A board with its bus handlers and callbacks installed, reset, with no image.
  static std::unique_ptr<System12CDXA> Initialize();
  // The board runtime's 1 ms event; `RunSH7014` is its callback.
  static std::unique_ptr<TimingEvent> CreateSH7014Event(System12CDXA& board, s32 period);
  static void RunSH7014(void* parameter, u32 ticks, u32 ticks_late);

  System12CDXA(const System12CDXA&) = delete;
  System12CDXA& operator=(const System12CDXA&) = delete;
  ~System12CDXA();

  void Reset();
  // An empty path releases the image.
  bool AttachCDROM(const std::string& path, Error* error);
  // A host write at `offset` from 0x1F000000; true when the board took it.
  bool WriteHost(u32 size, u32 offset, u32 value);
  // The SH-2 memory the host window shows: the program area while the program loads, else the
  // work RAM; big-endian 16-bit words.
  bool IsProgramLoadMode() const { return !shared_ram_mode; }
  const u8* GetWindowMemory(u32* size) const;

  // One 44,100 Hz output sample.
  void RenderAudio(s32* left, s32* right);
  bool DoState(StateWrapper& sw);

  // Steps the SH-2 for `budget` cycles, bringing the peripherals up to date only when their
  // next event is due.
  void RunCycles(u32 budget);

  // The drive as the SH-2 sees it.
  void ExecuteATACommand(u32 address, u16 value);
  void ExecutePacketCommand();
  u16 ReadDataRegister();
  void BeginDataIn(const u8* bytes, u32 count);

  // The SH7014's serial transmitter and port B.
  void OnSerialByte(u8 byte);
  void OnPortBOutput(u32 pins);

  // Board record, in its order.
  SH7014 sh7014;
  std::unique_ptr<CDImage> cd_image;
  bool running = false;
  bool shared_ram_mode = false;
  bool drive_enabled = false;
  bool host_flag = false;
  bool host_interrupt_pending = false;
  u16 host_word_a = 0;
  u16 host_word_b = 0;
  u16 mailbox_word = 0;
  std::array<u16, 4> attenuator_levels = {};
  std::array<u32, 4> attenuator_gains = {};
  u8 attenuator_select = 0;
  u8 attenuator_level = 0;
  bool attenuator_phase = false;
  u16 sample_assembly = 0;
  u8 byte_phase = 0;
  bool channel_phase = true;
  s16 left_latch = 0;
  bool mute = false;
  std::array<Frame, RING_FRAMES> ring = {};
  u64 read_index = 0;
  u64 write_index = 0;
  u64 count = 0;
  bool playing = false;
  Frame current_frame = {};
  Frame next_frame = {};
  u64 phase = 0;
  u64 serial_byte_count = 0;
  u8 transfer_state = TRANSFER_IDLE;
  u8 error = 0;
  u8 features = 0;
  u8 sector_count = 0;
  u8 byte_count_low = 0;
  u8 byte_count_high = 0;
  u8 drive_select = 0;
  u8 status = 0;
  u8 reserved = 0;
  bool unit_attention = false;
  u8 sense_key = 0;
  u8 asc = 0;
  u8 ascq = 0;
  std::array<u16, IDENTIFY_WORDS> identify = {};
  u64 identify_index = 0;
  std::array<u8, PACKET_SIZE> packet = {};
  u64 packet_length = 0;
  std::array<u8, DATA_BUFFER_SIZE> data = {};
  u64 data_length = 0;
  u64 data_position = 0;

private:
  System12CDXA() = default;

  // The SH-2 external bus (every address the SH7014 does not handle itself).
  Vorlax::SH2::CPU::Bus MakeSH2ExternalBus();
  u16 ReadExternal16(u32 address);
  void WriteExternal16(u32 address, u16 value);
  void WriteExternal8(u32 address, u8 value);

  void ResetDrive();
  void ResetAudio();
  void SetSerialTiming();
  void StartSH7014();
  void WriteWindow(u32 size, u32 offset, u32 value);
  void WriteAttenuator(u32 offset);
  void RaiseHostInterrupt();
  void AcknowledgeHostInterrupt();

  void EndTransfer();
  void CompleteGood();
  void CompleteCheckCondition();
  void Abort();
  void RequestSense();
  void ReadTOC();
  void ReadCD();
};

} // namespace Arcade::Namco
