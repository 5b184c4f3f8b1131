// The System 10 cabinet I/O wiring: which daughterboard a set has, the callbacks that connect the
// boards to the arcade inputs and outputs and to each other, the cabinet models behind them, and the
// Cyber Lead cabinet's serial framing on the EXIO board.
#include "core/arcade/arcade_input.h"
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade_output.h"
#include "core/arcade/cyber_lead/cabinet.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/path.h"

#include <algorithm>
#include <array>
#include <limits>

namespace NamcoSystem10 {
namespace {

constexpr std::string_view EXIO_SOURCE = "Namco System 10 EXIO";
constexpr std::string_view PDRIVE_SOURCE = "Namco System 10 P-DRIVE";
constexpr std::string_view TRACKBALL_SOURCE = "NFL Classic Football I/O PCB";
// Largest 10-bit reading; the axis code scales by the same 1023.
constexpr u32 ANALOG_FULL_SCALE = 0x3FF;
constexpr u16 ANALOG_MID_SCALE = 0x200;
constexpr u16 SENSE_OPEN = 1023;
constexpr u16 SENSE_CABINET_WAITING = 512;
constexpr u32 TRACKBALL_CHANNEL = 0;
constexpr u32 LINK_CHANNEL = 1;
constexpr u8 FRAME_START = 0xE0;
// Marks that the next byte was sent one lower than its real value, so that 0xE0 and 0xD0 can occur
// inside a frame: 0xD0 0xDF stands for 0xE0, and 0xD0 0xCF for 0xD0.
constexpr u8 FRAME_ESCAPE = 0xD0;
constexpr u8 TRACKBALL_DISPLAY_PACKET = 0xB1;
constexpr u32 PUNCH_SENSOR_BITS = 0x0000701E;
constexpr double BAG_START_POSITION = 3000.0;
constexpr u32 CABINET_UPDATES_PER_SECOND = 1000;

// Indexed directly by EXIOBoard::GetKind(), so a new EXIO kind needs an entry here as well.
constexpr u8 EXIO_ID[3] = {0, 0x30, 0x32}; // by EXIO kind
constexpr u8 MGEXIO_ID = 0x33;

// The P-DRIVE's output bits that light lamps.
struct PDriveLamp
{
  // A bit number to shift by, not a mask.
  u16 bit;
  std::string_view name;
};
constexpr PDriveLamp PDRIVE_LAMPS[] = {
  {5, "Left_lamp"}, {4, "Right_lamp"}, {13, "Upper_lamp1"}, {14, "Upper_lamp2"}, {15, "Upper_lamp3"},
};

// Lives outside RuntimeState, so destroying the runtime does not remove it; FreeCabinetIOEvent()
// does.
std::unique_ptr<TimingEvent> s_cabinet_event;

u64 Now()
{
  return TimingEvents::GetGlobalTickCounter();
}

u32 TicksPerSecond()
{
  // At least 1, so that the result can be used as a divisor.
  return std::max<u32>(System::GetTicksPerSecond(), 1);
}

// --- EXIO -------------------------------------------------------------------------------------------

u16 ReadEXIOAnalog(void*, u32 channel)
{
  const RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return 0;
  static constexpr std::string_view BUTTONS[] = {"Button1", "Button2", "Button3", "Button4"};
  static constexpr std::string_view AXES[] = {"LeftStickX", "LeftStickY", "RightStickX", "RightStickY"};
  // Four channels per player: channel 6 is port 1, index 2.
  const u32 port = channel / 4;
  const u32 index = channel % 4;
  switch (runtime->input_profile ? runtime->input_profile->analog_mode : 0)
  {
    // Buttons stand in for the analog inputs here, so a channel reads either nothing or full
    // scale.
    case 2: return ArcadeInput::IsButtonPressed(port, BUTTONS[index]) ? ANALOG_FULL_SCALE : 0;
    case 1:
    {
      float v = std::clamp(ArcadeInput::GetAxisValue(port, AXES[index]), 0.0f, 1.0f);
      // LeftStickY and RightStickX run the other way. An axis value of 0.25 becomes 0.75 and reads
      // 767; without the flip it would read 256.
      if (index == 1 || index == 2)
        v = 1.0f - v;
      return static_cast<u16>(v * 1023.0f + 0.5f);
    }
    // A missing profile counts as mode 0 and rests at the centre, as does any mode not handled
    // above.
    default: return ANALOG_MID_SCALE;
  }
}

// Even indexes are a player's X and odd ones the same player's Y, so index 3 is the second
// player's Y.
u32 ReadEXIOGun(void*, u32 index)
{
  const bool y = (index & 1) != 0;
  const ArcadeInput::LightgunState guns = ArcadeInput::GetLightgunState();
  // The range test must come first: it keeps index / 2 within the three players before the array
  // is read. An offscreen gun reads X 0 and Y 240, and 240 is one more than any Y computed below.
  if (index > 5 || guns.players[index / 2].offscreen)
    return y ? 240 : 0;
  const auto& player = guns.players[index / 2];
  const float position = std::clamp(y ? player.y : player.x, 0.0f, 1.0f);
  // Rounds to the nearest step: a position of 0.5 gives 160 for X and 120 for Y.
  return static_cast<u32>(position * (y ? 239.0f : 319.0f) + 0.5f);
}

u32 ReadEXIOInputs(void*, u32 bank)
{
  const RuntimeState* runtime = GetRuntime();
  // All ones is the answer when there is nothing to read, which includes any bank other than 0.
  if (!runtime || bank != 0 || !runtime->input_profile)
    return 0xFFFFFFFFu;
  return ComposeInputRows(runtime->input_profile->exio_inputs);
}

// Bytes for one of the EXIO microcontroller's receivers; none while it is held in reset.
bool CanReceiveOnEXIO(const RuntimeState& runtime)
{
  return runtime.exio && runtime.exio->GetMCU() && !runtime.exio->GetMCU()->IsInReset();
}

void ReceiveTrackballByte(RuntimeState& runtime, u8 value)
{
  // Bytes arrive one at a time; runtime.trackball collects them and yields a packet only once one
  // is complete.
  const std::optional<std::array<u8, TrackballLink::PACKET_SIZE>> packet = runtime.trackball.Receive(value);
  if (!packet)
    return;
  const std::array<u8, TrackballLink::PACKET_SIZE>& p = *packet;
  if (p[0] == TRACKBALL_DISPLAY_PACKET)
  {
    static constexpr std::string_view LAMPS[] = {"P1_Switch_lamp",    "P2_Switch_lamp",    "P3_Switch_lamp",
                                                 "P4_Switch_lamp",    "P1_Trackball_lamp", "P2_Trackball_lamp",
                                                 "P3_Trackball_lamp", "P4_Trackball_lamp"};
    Arcade::Output::SetValue("digit0", p[1], TRACKBALL_SOURCE);
    Arcade::Output::SetValue("digit1", p[2], TRACKBALL_SOURCE);
    // Bit n of the fourth byte drives LAMPS[n]: 0x21 lights P1_Switch_lamp and P2_Trackball_lamp
    // and turns the other six off.
    for (u32 bit = 0; bit < std::size(LAMPS); bit++)
      Arcade::Output::SetValue(LAMPS[bit], (p[3] >> bit) & 1, TRACKBALL_SOURCE);
  }
  // Every complete packet is answered with the current counters, whether or not it was a display
  // packet.
  const std::array<u8, TrackballLink::PACKET_SIZE> answer = TrackballLink::Answer(ArcadeInput::GetTrackballCounters());
  for (const u8 byte : answer)
  {
    // Tested again for each byte; once the microcontroller cannot receive, the rest of the answer
    // is dropped.
    if (!CanReceiveOnEXIO(runtime))
      return;
    runtime.exio->GetMCU()->ReceiveSerialByte(TRACKBALL_CHANNEL, byte);
  }
}

// A framed request to the Cyber Lead cabinet's I/O board and its framed reply.
void ReceiveCyberLeadByte(RuntimeState& runtime, u8 value)
{
  // Each call brings a single byte, so the progress of a frame is kept in cyber_lead_io between
  // calls.
  CyberLead::CabinetIO& io = runtime.cyber_lead_io;
  const auto abandon = [&io] {
    io.in_frame = false;
    io.escape = false;
    io.frame_length = 0;
  };
  // Tested before everything else: a start byte begins a new frame even in the middle of another
  // or after an escape, which lets the receiver recover from a broken frame.
  if (value == FRAME_START)
  {
    io.in_frame = true;
    io.escape = false;
    io.frame_length = 0;
    return;
  }
  if (!io.in_frame)
    return;
  if (value == FRAME_ESCAPE)
  {
    io.escape = true;
    return;
  }
  // Must stay ahead of the store below, which would otherwise write past the end of io.frame.
  if (io.frame_length >= CyberLead::CabinetIO::FRAME_SIZE)
  {
    abandon();
    return;
  }
  io.frame[io.frame_length++] = io.escape ? static_cast<u8>(value + 1) : value;
  io.escape = false;
  // The length is in the second byte, so nothing can be decided before it is there.
  if (io.frame_length < 2)
    return;
  if (io.frame[1] == 0xFF)
  {
    abandon();
    return;
  }
  // The length byte counts what follows it: with a value of 3 the frame is complete at 5 bytes.
  if (io.frame_length != io.frame[1] + 2u)
    return;

  Arcade::JVS::Response response;
  // Copied first because abandon() clears the count. The frame's bytes stay in io.frame and are
  // still valid for the call below.
  const u32 length = io.frame_length;
  abandon();
  CyberLead::ReadIOBoard(runtime.cabinet, response, std::span<const u8>(io.frame.data(), length));
  if (response.reset)
    runtime.cyber_lead_ready = false;
  // Comes after the reset test, so a frame that both resets and addresses the board leaves it
  // ready. ReadEXIOSense() reports this flag to the EXIO board.
  if (response.addressed)
    runtime.cyber_lead_ready = true;
  if (response.length == 0)
    return;
  CyberLead::EncodeCabinetFrame(io, std::span<const u8>(response.data.data(), response.length));
  // The position advances even when a byte cannot be delivered, so bytes sent during a reset are
  // lost rather than kept for later.
  for (; io.reply_position < io.reply_length; io.reply_position++)
  {
    if (CanReceiveOnEXIO(runtime))
      runtime.exio->GetMCU()->ReceiveSerialByte(LINK_CHANNEL, io.reply[io.reply_position]);
  }
}

void TransmitEXIOSerial(void*, u32 channel, u8 value)
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return;
  // The link channel has one device at its far end. The P-DRIVE takes precedence, and
  // ChooseIOBoard() does not select the Cyber Lead cabinet when a P-DRIVE is present.
  if (channel == LINK_CHANNEL)
  {
    if (runtime->pdrive)
      runtime->pdrive->ReceiveSerial(value);
    else if (runtime->cyber_lead_present)
      ReceiveCyberLeadByte(*runtime, value);
  }
  else if (channel == TRACKBALL_CHANNEL && runtime->input_profile && runtime->input_profile->trackball_link)
  {
    ReceiveTrackballByte(*runtime, value);
  }
}

// The level tells the EXIO board what is on its link: 0 for a P-DRIVE or a Cyber Lead cabinet that
// has been addressed, 512 for a cabinet still waiting for that, and 1023 for an open line.
u16 ReadEXIOSense(void*, u32)
{
  const RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return SENSE_OPEN;
  if (runtime->pdrive)
    return 0;
  if (runtime->cyber_lead_present)
    return runtime->cyber_lead_ready ? 0 : SENSE_CABINET_WAITING;
  return SENSE_OPEN;
}

void WriteEXIOOutputs(void*, u16 value)
{
  const RuntimeState* runtime = GetRuntime();
  if (!runtime || !runtime->input_profile)
    return;
  for (const OutputRow& row : runtime->input_profile->exio_outputs)
    Arcade::Output::SetValue(row.name, (value >> row.bit) & 1, EXIO_SOURCE);
}

// --- P-DRIVE ----------------------------------------------------------------------------------------

u8 ReadPDriveSensors(void*, u64 time)
{
  const RuntimeState* runtime = GetRuntime();
  return runtime ? runtime->punching_bag.ReadSensors(time) : u8{0x0F};
}

u64 GetNextPDriveSensorChange(void*, u64 time)
{
  const RuntimeState* runtime = GetRuntime();
  // The largest time value means that no sensor change is coming.
  return runtime ? runtime->punching_bag.NextCrossing(time) : ~u64{0};
}

u8 ReadPDrivePort7(void*, u64 time)
{
  const RuntimeState* runtime = GetRuntime();
  return runtime ? runtime->punching_bag.ReadPort7(time) : u8{0xFF};
}

void SetPDrivePulseFrequency(void*, double hz, u64 time)
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return;
  runtime->punching_bag.SetPulseFrequency(hz, time);
  // The bag moves another way now: the crossing the board waits for may have changed.
  if (runtime->pdrive)
    runtime->pdrive->RequestSensorPoll();
}

void SetPDriveOutputs(void*, u16 word)
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return;
  // Only lamps whose bit differs from the last word are published. Going from 0x0010 to 0x0030
  // changes bit 5 alone, so just Left_lamp is set.
  const u16 changed = static_cast<u16>(word ^ runtime->pdrive_outputs);
  for (const PDriveLamp& lamp : PDRIVE_LAMPS)
  {
    if ((changed >> lamp.bit) & 1)
      Arcade::Output::SetValue(lamp.name, (word >> lamp.bit) & 1, PDRIVE_SOURCE);
  }
  runtime->pdrive_outputs = word;
}

void SendPDriveSerial(void*, u8 value)
{
  const RuntimeState* runtime = GetRuntime();
  // Reaches the EXIO microcontroller on the same channel whose outgoing bytes TransmitEXIOSerial()
  // hands to the P-DRIVE; bytes are dropped while it is in reset.
  if (runtime && CanReceiveOnEXIO(*runtime))
    runtime->exio->GetMCU()->ReceiveSerialByte(LINK_CHANNEL, value);
}

// --- MGEXIO -----------------------------------------------------------------------------------------

u8 ReadMGEXIOPort(void*, u8 port)
{
  RuntimeState* runtime = GetRuntime();
  return runtime ? runtime->mgexio_cabinet.ReadPort(port, Now(), TicksPerSecond()) : u8{0xFF};
}

void WriteMGEXIOPort(void*, u8 port, u8 value)
{
  if (RuntimeState* runtime = GetRuntime())
    runtime->mgexio_cabinet.WritePort(port, value, Now(), TicksPerSecond());
}

void WriteMGEXIOOutput(void*, u32 row, u16 value)
{
  if (RuntimeState* runtime = GetRuntime())
    runtime->mgexio_cabinet.WriteHostOutput(row, value);
}

// --- Boards ----------------------------------------------------------------------------------------

void UpdateCabinet(void*, u32 ticks, u32)
{
  RuntimeState* runtime = GetRuntime();
  if (runtime && runtime->cyber_lead_present && ticks > 0)
    CyberLead::UpdateCabinet(runtime->cabinet, ticks, TicksPerSecond());
}

void CreateMGEXIO(RuntimeState& runtime)
{
  runtime.mgexio = MGEXIOBoard::Initialize(GetMGEXIOCallbacks());
  runtime.mgexio_cabinet.Reset();
  // Loaded only when the board is created; ResetCabinet() resets the board and its cabinet without
  // loading the backup again.
  LoadMGEXIOBackup(runtime);
  runtime.mgexio->Reset();
}

// Expects cyber_lead_present to be set already, since the LED hardware and its event depend on it.
void CreateEXIO(RuntimeState& runtime, u8 kind, bool led_hardware)
{
  runtime.cyber_lead_io = {};
  runtime.cabinet.four_button_layout = runtime.input_profile && runtime.input_profile->name == "squizchs";
  runtime.cyber_lead_ready = false;
  runtime.cyber_lead_hardware = runtime.cyber_lead_present && led_hardware;
  if (runtime.cyber_lead_hardware)
  {
    runtime.cabinet.led_flash_path = Path::Combine(GetSetFolder(runtime), "cl1-leda.ic5");
    CyberLead::InitializeLEDFlash(runtime.cabinet, CyberLead::LoadFactoryLEDFirmware(),
                                  runtime.cabinet.led_flash_path);
    CyberLead::PublishCabinet(&runtime.cabinet);
    // One update per millisecond of emulated time: 50,000,000 ticks per second give a period of
    // 50,000. The minimum of 1 keeps the period from being zero at very low rates.
    const u32 period = std::max<u32>(TicksPerSecond() / CABINET_UPDATES_PER_SECOND, 1);
    s_cabinet_event = std::make_unique<TimingEvent>("Namco System 10 cabinet I/O", static_cast<s32>(period),
                                                    static_cast<s32>(period), UpdateCabinet, nullptr);
    // Its period at the fastest 32-bit tick rate: the clock may change while the cabinet runs.
    s_cabinet_event->SetMostTicksAhead(std::max<u32>(std::numeric_limits<u32>::max() / CABINET_UPDATES_PER_SECOND, 1));
    s_cabinet_event->Schedule(period);
  }
  runtime.exio = EXIOBoard::Initialize(kind, GetEXIOCallbacks());

  // Dropped even if the set has no P-DRIVE program, because the link and sense callbacks go by
  // whether this pointer is set.
  runtime.pdrive.reset();
  if (!runtime.pdrive_program.empty())
  {
    // Set up before the board is created, as the board's callbacks read this model. Every member
    // not named here returns to its default.
    runtime.punching_bag = {.position = BAG_START_POSITION};
    runtime.pdrive = PDriveBoard::Initialize(runtime.pdrive_program, GetPDriveCallbacks());
  }
}

} // namespace

EXIOBoard::Callbacks GetEXIOCallbacks()
{
  // The null first member is the context pointer handed to each callback; the callbacks ignore it
  // and look the runtime up with GetRuntime(), so they also cope with there being none.
  return {nullptr, ReadEXIOAnalog, ReadEXIOGun, ReadEXIOInputs, TransmitEXIOSerial, ReadEXIOSense, WriteEXIOOutputs};
}

PDriveHostInterface GetPDriveCallbacks()
{
  return {nullptr,         ReadPDriveSensors, GetNextPDriveSensorChange, ReadPDrivePort7, SetPDrivePulseFrequency,
          SetPDriveOutputs, SendPDriveSerial};
}

MGEXIOHostInterface GetMGEXIOCallbacks()
{
  return {nullptr, ReadMGEXIOPort, WriteMGEXIOPort, WriteMGEXIOOutput};
}

// Depends on its arguments alone. A cabinet_support of 1 asks for the Cyber Lead cabinet outright,
// while 2 asks for it only with the LED hardware enabled.
IOBoardChoice ChooseIOBoard(u8 profile_kind, u8 cabinet_support, bool led_hardware, bool has_pdrive)
{
  IOBoardChoice choice;
  choice.cyber_lead = cabinet_support == 1 || (cabinet_support == 2 && led_hardware);
  // The cabinet needs an EXIO with a microcontroller to talk to, so a profile that names no board
  // gets one. A board named by the profile is kept.
  choice.kind = (choice.cyber_lead && profile_kind == 0) ? EXIOBoard::KIND_MCU : profile_kind;
  const bool exio = choice.kind == EXIOBoard::KIND_MCU || choice.kind == EXIOBoard::KIND_NO_MCU;
  // A kind that is neither an EXIO nor the MGEXIO is treated as no board.
  if (choice.kind != MGEXIO_BOARD_KIND && !exio)
    choice.kind = 0;
  // The cabinet is given up where it cannot be connected: without an EXIO, on an EXIO with no
  // microcontroller, or where a P-DRIVE occupies the link. The chosen kind stays as it is.
  if (!exio || choice.kind == EXIOBoard::KIND_NO_MCU || has_pdrive)
    choice.cyber_lead = false;
  return choice;
}

void CreateIOBoards()
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return;
  // Both are released before the choice, so at most one of them exists afterwards.
  runtime->exio.reset();
  runtime->mgexio.reset();
  const bool led_hardware = g_settings.arcade_namco_system12_cyber_lead_led_hardware_enabled;
  const IOBoardChoice choice =
    ChooseIOBoard(runtime->memn_profile ? runtime->memn_profile->io_board_kind : 0,
                  CyberLead::GetCabinetSupport(runtime->set_name), led_hardware, !runtime->pdrive_program.empty());
  // Must precede CreateEXIO(), which reads it.
  runtime->cyber_lead_present = choice.cyber_lead;
  if (choice.kind == MGEXIO_BOARD_KIND)
    CreateMGEXIO(*runtime);
  else if (choice.kind != 0)
    CreateEXIO(*runtime, choice.kind, led_hardware);
}

void FreeCabinetIOEvent()
{
  s_cabinet_event.reset();
}

// Null unless a Cyber Lead cabinet with LED hardware has been created; the caller does not own the
// result.
TimingEvent* GetCabinetIOEvent()
{
  return s_cabinet_event.get();
}

u8 GetIOBoardID(const RuntimeState& runtime)
{
  if (runtime.exio)
    return EXIO_ID[runtime.exio->GetKind()];
  return runtime.mgexio ? MGEXIO_ID : NO_IO_BOARD_ID;
}

// Returns the boards, the punch detection and the serial links to their starting state, so a
// half-received packet or frame is forgotten. The punching bag's position and the Cyber Lead
// cabinet's own state are not touched.
void ResetCabinet(RuntimeState& runtime)
{
  if (runtime.exio)
    runtime.exio->Reset();
  if (runtime.pdrive)
    runtime.pdrive->Reset();
  if (runtime.mgexio)
  {
    runtime.mgexio->Reset();
    runtime.mgexio_cabinet.Reset();
  }
  runtime.punch_target = {};
  runtime.punch_detector = {};
  runtime.trackball = {};
  runtime.cyber_lead_io = {};
}

void SetPunchSolenoid(RuntimeState& runtime, u8 bit)
{
  if (runtime.input_profile && runtime.input_profile->cabinet_kind == PUNCH_TARGET_CABINET)
    runtime.punch_target.SetDrive(bit, Now(), TicksPerSecond());
}

// Advances the punch models and returns the input word with their sensors merged in. Only the
// punch target changes the word; the punching bag is read through the P-DRIVE's callbacks instead.
u32 StepCabinetSensors(RuntimeState& runtime, u32 word)
{
  const u8 kind = runtime.input_profile ? runtime.input_profile->cabinet_kind : 0;
  const bool punch = ArcadeInput::IsButtonPressed(0, "Punch");
  if (kind == PUNCH_TARGET_CABINET)
  {
    runtime.punch_target.Step(runtime.punch_detector, punch, Now(), TicksPerSecond());
    // Clears bits 1 to 4 and 12 to 14, then fills them from the model; the other bits pass
    // through. The step above comes first so that a punch shows in the same reading.
    return (word & ~PUNCH_SENSOR_BITS) | runtime.punch_target.ReadSensors(Now(), TicksPerSecond());
  }
  if (kind == PUNCHING_BAG_CABINET && runtime.pdrive)
  {
    // Two clocks are in use: the bag moves in the P-DRIVE's board time, while the punch detector
    // is timed in global ticks. They must not be mixed.
    const u64 time = runtime.pdrive->GetCurrentBoardTime();
    PunchingBagModel& bag = runtime.punching_bag;
    if (const std::optional<float> strength = DetectPunch(runtime.punch_detector, punch, bag.IsArmed(), Now(),
                                                          TicksPerSecond()))
    {
      bag.Punch(*strength, time);
      // The punch alters the bag's motion, so the sensor change the board was waiting for may no
      // longer be right.
      runtime.pdrive->RequestSensorPoll();
    }
  }
  return word;
}

} // namespace NamcoSystem10
