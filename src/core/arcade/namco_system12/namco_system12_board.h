// The running Namco System 12 board: one record built from the content at boot, reset with the
// machine and released at shutdown, and the entry points its files share.
#pragma once

#include "core/arcade/cyber_lead/cabinet.h"
#include "core/arcade/h8_3002_peripherals.h"
#include "core/arcade/jvs.h"
#include "core/arcade/namco_system12/namco_system12.h"
#include "core/arcade/namco_system12/namco_system12_daughterboards.h"
#include "core/arcade/namco_system12/namco_system12_fca1.h"
#include "core/cpu-cores/c352.h"
#include "core/cpu-cores/h8_300h.h"
#include "core/timing_event.h"

#include <array>
#include <memory>
#include <span>
#include <string>

namespace NamcoSystem12
{

inline constexpr u32 PROGRAM_ROM_SIZE = 0x400000;
inline constexpr u32 SUB_ROM_SIZE = 0x80000;
inline constexpr u32 C352_ROM_SIZE = 0x1000000;
inline constexpr u32 BANK_SIZE = 0x200000;
inline constexpr u32 BIOS_COPY_SIZE = 0x80000;
inline constexpr u32 SHARED_RAM_SIZE = 0x10000;
inline constexpr u32 REGISTER_BLOCK_SIZE = 8;
inline constexpr u32 AT28C16_CELLS = 2048;
inline constexpr u32 AT28C16_FILE_SIZE = 2080;
inline constexpr u32 SERVICE_PULSE_MS = 600;
inline constexpr u32 IO_CPU_CLOCK_HZ = 16934400;
inline constexpr u32 REGISTER_IMAGE_SIZE = 0x10000;

// The I/O CPU's serial device: what its SCI0 link reaches.
enum class SerialDevice : u8
{
  None = 0,
  CyberLead = 1,
  FCA1 = 2,
  JVSChain = 3,
};

// The I/O CPU's clocking, its on-chip peripherals and the states it owes the devices it clocks;
// ResetH8 sets every member.
struct IOCPUState
{
  s32 slice_ticks = 1;
  u32 scheduler_rate = 0;
  s64 state_budget = 0; // negative after an overrun, which the next slice pays back
  u32 state_remainder = 0;
  u32 clock_ms_remainder = 0;
  u64 scheduler_calls = 0;
  SerialDevice serial_device = SerialDevice::None;
  u64 cyber_lead_owed_states = 0;
  u32 c352_states_in_instruction = 0; // the running instruction's share already handed to the C352
  u64 c352_owed_states = 0;
  bool last_vblank = false;
  bool fault_reported = false;
  H8Timers timers = {};
  H8SystemBlock system = {};
  H8InterruptController interrupts = {};
};

// The serial real-time clock on SCI1: a command register file and the time it shifts out.
struct ClockChip
{
  bool selected = false;
  bool exchange_seen = true;
  bool data_input = false; // the last bit sent on SCI1
  u8 command = 0;
  u8 data = 0;
  u8 bit_count = 0;
  std::array<u8, 16> registers = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  bool read_mode = false;
  u8 reserved = 0;
  bool data_output = false;
  u8 output_bit = 0;
  std::array<u8, 7> time = {}; // BCD second, minute, hour, weekday, day, month, year
  s64 time_base = 0;           // host seconds since 1970
  u32 milliseconds = 0;
};

// The I/O CPU's two serial channels, its ports A and B and the clock chip.
struct SerialState
{
  u8 jvs_sense = 2; // 2 no device, 1 nodes not all addressed, 0 all addressed
  bool receive_hold = false; // port B pin 0: the CPU drives the link
  CyberLead::CabinetIO bridge;
  bool all_addressed_pending = false;
  u8 ssr0_last_read = 0;
  bool sci0_transmit_busy = false;
  u8 sci0_transmit_byte = 0xFF;
  u32 sci0_transmit_states_left = 0;
  bool sci0_receive_busy = false;
  u32 sci0_receive_states_left = 0;
  u8 ssr1_last_read = 0;
  bool sci1_receive_busy = false;
  u32 sci1_receive_states_left = 0;
  u8 port_a_pins = 0;
  u8 port_b_pins = 0x50; // bit 7: vertical blank
  ClockChip clock;
};

// The C352 as the I/O CPU clocks it: one chip sample per 192 states, made lazily into a ring the
// SPU's mix hook drains two at a time.
struct C352FrontEnd
{
  static constexpr u32 STATES_PER_SAMPLE = 192;
  static constexpr u32 RING_SIZE = 16384;
  static constexpr u32 PRIMING_SAMPLES = 176;

  C352 chip;
  std::span<const u8> rom; // the content's C352 ROM, taken at every clock hand-over
  u64 clock = 0;           // I/O CPU states not yet turned into samples
  std::array<std::array<s16, 2>, RING_SIZE> ring = {};
  u64 read_index = 0;
  u64 write_index = 0;
  u64 count = 0;
  bool primed = false;
};

// The machine configurations whose controls the I/O CPU reads in their own way.
enum class InputMachine : u8
{
  Other,
  Golgo13,
  KartDuel,
  AplaRail,
};

struct BoardState
{
  LoadedContent content;
  // The shared RAM followed by the register block at EXP1 0x1BFF08-0x1BFF0F, cleared as one.
  std::array<u8, SHARED_RAM_SIZE + REGISTER_BLOCK_SIZE> shared_memory = {};
  std::unique_ptr<Arcade::Namco::System12HSC> hsc;
  bool gun_interface = false;
  u8 gun_output_latch = 0;
  bool gun_outputs_sent = false;
  u32 bank_register = 0;
  u32 dma_source_offset = 0;
  u64 dma_transfer_count = 0;
  std::unique_ptr<Arcade::Namco::System12CDXA> cdxa;
  std::unique_ptr<TimingEvent> cdxa_event;
  s32 cdxa_slice_period = 1;
  u32 cdxa_slice_remainder = 0;
  u64 cdxa_slice_count = 0;
  std::unique_ptr<H8Core> io_cpu;
  std::unique_ptr<TimingEvent> io_cpu_event;
  IOCPUState io;
  std::array<u8, REGISTER_IMAGE_SIZE> register_image = {}; // on-chip registers by their low 16 bits
  SerialState serial;
  Arcade::JVS::DeviceChain jvs_chain;
  Arcade::JVS::NamcoEMIO102 em_io;
  Arcade::JVS::NamcoEMPri101 em_printer;
  FCA1::State fca1;
  C352FrontEnd c352;
  CyberLead::CabinetState cyber_lead;
  bool cyber_lead_present = false;
  bool cyber_lead_led_enabled = false;
  bool input_profile_flag = false;
  // The input wiring, taken from the content strings at boot rather than on every port read.
  InputMachine input_machine = InputMachine::Other;
  bool truckk_ports = false;
  bool ujlnow_port1 = false;
  bool test_toggle = false;
  bool test_latch = false;
  bool last_test_level = false;
  std::string at28c16_folder;
  std::string at28c16_path;
  Arcade::NVRAMPersistenceState at28c16_record;
  bool at28c16_dirty = false;
  bool boot_reset_requested = false;
  bool warm_boot_resumed = false;
  bool io_cpu_released = false;
  std::array<u16, 4> feed_header = {};
  u32 feed_bulk_count = 0;
  u32 feed_finalize_position = 0;
  bool feed_finalize_phase = false;
  u64 boot_reset_count = 0;
  bool active = false;
  std::array<u8, AT28C16_FILE_SIZE> at28c16 = {};

  u8* SharedRAM() { return shared_memory.data(); }
  u8* RegisterBlock() { return shared_memory.data() + SHARED_RAM_SIZE; }
};

// What the board fits, patches and seeds for a set, each decided by exact comparison of one content
// string; the CD-XA board is the content's own predicate.
enum class Decision : u8
{
  HSCLinkRing,
  GunInterface,
  TestToggle,
  InputProfileFlag,
  PointBlank2Patch,
  TruckkWorkaround,
  KartDuelImage,
  TechnoDriveImage,
  TruckkInputPorts,
  UjlNowInputPort1,
};
enum class Field : u8
{
  SetName,
  MachineConfig,
  StateClass,
  InputProfile,
};
struct DecisionRule
{
  Decision decision;
  Field field;
  std::array<std::string_view, 4> values;
};
bool Decides(const LoadedContent& content, Decision decision);

// The running board; null while none is active.
extern BoardState* g_board;
inline BoardState* GetBoard()
{
  return g_board;
}

// The game's "machineConfig" property, else its hardware profile.
std::string GetMachineConfig(const ArcadeDatabase::GameEntry& game);

// Opens the board's AT28C16 file, or creates it with the set's default image; fills the board's
// folder, path, contents and file record.
bool LoadEEPROM(BoardState& board, Error* error);
// Writes the AT28C16 file when it changed, unless a save state is being loaded.
void SaveEEPROM(BoardState& board);

// Main-CPU side.
u32 ReadEXP1(u32 width, u32 offset);
bool WriteEXP1(u32 width, u32 offset, u32 value);
void WriteAT28C16(u32 width, u32 offset, u32 value);
void CheckBootResetRequest();
void DMARead(u32* words, u32 word_count);

// The CD-XA board's output sample for the SPU mix, and its tail of the board's save state.
void RenderCDXAAudio(s32* left, s32* right);
bool DoCDXAState(BoardState& board, StateWrapper& sw);

// The I/O CPU: full also resets the Cyber Lead LED CPU; and the GPU's vertical blank.
void ResetH8(bool full);
void SetVBlank(bool active);
// A loaded I/O CPU whose budget, or whose states owed to the cabinet, lie beyond a slice's 8 ms of
// states either way (the budget of a faulted core excepted) is refused with its reason.
bool IsReachableIOCPUTiming(const BoardState& board, StateWrapper& sw);
void H8SchedulerCallback(void* parameter, u32 ticks, u32 ticks_late);
// Offers the highest-priority pending interrupt to the core; the states of the exception entry.
u32 ServiceH8Interrupt(BoardState& board);
// Everything on the I/O CPU clock, after every instruction and exception entry.
void AdvanceH8Peripherals(BoardState& board, u32 states);
// ISCR, IER, ISR, IPRA and IPRB into the register image.
void MirrorInterruptController(BoardState& board);

// The I/O CPU's memory map; user is the board.
bool ReadH8Memory(void* user, u32 address, u8* value);
bool WriteH8Memory(void* user, u32 address, u8 value);
// Cabinet inputs, all active low.
u8 ReadInputPort(BoardState& board, u32 index);
u8 ReadPlayerInputs(const BoardState& board, u32 port);
void SampleAnalogInputs(BoardState& board);
s32 ReadGunPosition(u32 axis);

// Serial channels, ports and clock chip.
void ResetSerial(BoardState& board);
// The cabinet devices' own resets: the Cyber Lead I/O board's JVS reset, the FCA-1 and the chain.
void ResetSerialDevices(BoardState& board);
void HandOverCyberLeadStates(BoardState& board);
u32 GetSCI0ByteTime(const BoardState& board);
void DeliverSerialByte(BoardState& board);
void SendSerialByte(BoardState& board, u8 byte);
void StartSCI1Receive(BoardState& board);
void WriteSCI0Control(BoardState& board, u8 value);
void WriteSCI0Status(BoardState& board, u8 value);
void WriteSCI1Mode(BoardState& board, u8 value);
void WriteSCI1Control(BoardState& board, u8 value);
void WriteSCI1Status(BoardState& board, u8 value);
void UpdatePortPins(BoardState& board);
void AdvanceSCI0(BoardState& board, u32 states);
void AdvanceSCI1(BoardState& board, u32 states);
void AdvanceClockChip(BoardState& board, u32 milliseconds);

// The C352 on the I/O CPU clock: window offsets 0x000-0x7FFF.
void ResetC352(BoardState& board);
// Owed states and the running instruction's share so far go to the chip's clock, which makes
// the samples they cover.
void CatchUpC352(BoardState& board);
void HandOverC352States(BoardState& board);
u8 ReadC352Register(BoardState& board, u32 offset);
void WriteC352Register(BoardState& board, u32 offset, u8 value);
// The SPU's mix hook: the average of the next two chip samples, silence until 176 are buffered.
void RenderAudio(s32* left, s32* right);
// A loaded chip that owes, with the `owed_states` the I/O CPU has not handed over, more than a second
// of I/O CPU states is refused with its reason.
bool DoC352State(C352FrontEnd& c352, u64 owed_states, StateWrapper& sw);

// Techno Drive printer: one finished print job.
void RenderTechnoDrivePrintPage(std::span<const u8> job);

} // namespace NamcoSystem12
