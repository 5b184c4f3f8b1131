// The System 12 I/O CPU (H8/3002): its bootstrap reset, the scheduler slices that run it in step
// with the main CPU, the per-instruction peripheral advance, interrupt entry and the vertical blank.
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/system.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

LOG_CHANNEL(NamcoSystem12);

namespace NamcoSystem12
{
namespace
{

constexpr std::string_view EVENT_NAME = "Namco System 12 H8/3002";
constexpr u32 CYBER_LEAD_SLICE_RATE = 230400;
constexpr u32 SLICE_RATE = 1000;
constexpr u32 MAX_CATCH_UP_MS = 8;
constexpr u32 SHARED_WORD_3002 = 0x3002;

struct RegisterDefault
{
  u16 address;
  u8 value;
};
constexpr std::array<RegisterDefault, 17> REGISTER_DEFAULTS = {{
  {0xFFF2, 0x09}, // SYSCR
  {0xFFC5, 0x00}, // P4DDR
  {0xFFC9, 0x80}, // P6DDR
  {0xFFCD, 0xF0}, // P8DDR
  {0xFFF8, 0x00}, // IPRA
  // SMR, BRR, SCR, TDR, SSR, RDR of SCI0, then of SCI1.
  {0xFFB0, 0x00}, {0xFFB1, 0xFF}, {0xFFB2, 0x00}, {0xFFB3, 0xFF}, {0xFFB4, 0x84}, {0xFFB5, 0x00},
  {0xFFB8, 0x00}, {0xFFB9, 0xFF}, {0xFFBA, 0x00}, {0xFFBB, 0xFF}, {0xFFBC, 0x84}, {0xFFBD, 0x00},
}};

bool IsHeld(const BoardState& board)
{
  return board.content.board_config_feed && !board.warm_boot_resumed && !board.io_cpu_released;
}

// The serial device the cabinet has; the Techno Drive nodes join the JVS chain.
SerialDevice ChooseSerialDevice(BoardState& board)
{
  if (board.cyber_lead_present)
    return SerialDevice::CyberLead;
  if (board.content.set_name == "questff")
    return SerialDevice::FCA1;
  if (board.content.machine_config != "technodr")
    return SerialDevice::None;
  board.em_printer.SetPrintCallback(RenderTechnoDrivePrintPage);
  if (!board.jvs_chain.AddNode(&board.em_io) || !board.jvs_chain.AddNode(&board.em_printer))
  {
    ERROR_LOG("System12 failed to configure Namco JVS device chain");
    return SerialDevice::None;
  }
  return SerialDevice::JVSChain;
}

void ResetRegisterImage(BoardState& board)
{
  board.register_image.fill(0);
  for (const RegisterDefault& reg : REGISTER_DEFAULTS)
    board.register_image[reg.address] = reg.value;
}

void ConnectCore(BoardState& board)
{
  H8Core& core = *board.io_cpu;
  core.callback_user = &board;
  core.read_callback = ReadH8Memory;
  core.write_callback = WriteH8Memory;
  core.Reset();
  core.fetch_window = board.content.sub_rom.data();
  core.fetch_base = 0;
  core.fetch_size = static_cast<u32>(board.content.sub_rom.size());
}

void CreateSchedulerEvent(BoardState& board)
{
  IOCPUState& io = board.io;
  io.scheduler_rate = (io.serial_device == SerialDevice::CyberLead) ? CYBER_LEAD_SLICE_RATE : SLICE_RATE;
  const u32 slice = System::GetTicksPerSecond() / io.scheduler_rate;
  io.slice_ticks = static_cast<s32>(slice < 2 ? 1 : slice);
  board.io_cpu_event = std::make_unique<TimingEvent>(EVENT_NAME, io.slice_ticks, io.slice_ticks,
                                                     H8SchedulerCallback, &board);
  // Its slice at the fastest 32-bit tick rate: the clock may change while the board runs.
  board.io_cpu_event->SetMostTicksAhead(std::max<u32>(std::numeric_limits<u32>::max() / io.scheduler_rate, 1));
  board.io_cpu_event->Schedule(static_cast<u32>(io.slice_ticks));
}

u32 ResetVector(const std::vector<u8>& sub_rom)
{
  if (sub_rom.size() < 4)
    return 0xFFFFFFFFu;
  return (u32{sub_rom[0]} << 24) | (u32{sub_rom[1]} << 16) | (u32{sub_rom[2]} << 8) | sub_rom[3];
}

// The main-CPU ticks a callback may convert: at most 8 ms of them.
u32 CatchUpLimit(const IOCPUState& io)
{
  const u32 slices = (io.scheduler_rate == SLICE_RATE) ? MAX_CATCH_UP_MS
                                                       : std::max<u32>(1, io.scheduler_rate * MAX_CATCH_UP_MS / 1000);
  return static_cast<u32>(std::min<u64>(u64{static_cast<u32>(io.slice_ticks)} * slices, 0xFFFFFFFFu));
}

void AdvanceClock(BoardState& board, u32 ticks)
{
  const u32 ticks_per_second = std::max<u32>(1, System::GetTicksPerSecond());
  IOCPUState& io = board.io;
  const u64 scaled = u64{ticks} * 1000 + io.clock_ms_remainder;
  io.clock_ms_remainder = static_cast<u32>(scaled % ticks_per_second);
  AdvanceClockChip(board, static_cast<u32>(scaled / ticks_per_second));
}

void AddStates(IOCPUState& io, u32 ticks)
{
  const u32 ticks_per_second = std::max<u32>(1, System::GetTicksPerSecond());
  const u64 scaled = u64{ticks} * IO_CPU_CLOCK_HZ + io.state_remainder;
  io.state_remainder = static_cast<u32>(scaled % ticks_per_second);
  io.state_budget += static_cast<s64>(scaled / ticks_per_second);
}

// After a pass of a short branch to itself from ROM: with nothing pending and no converter, watchdog
// or serial transfer running, every further pass only adds the same states until a timer event comes
// or the budget ends, so the passes up to the first of those are counted at once.
void SkipBranchToItself(BoardState& board, u32 states)
{
  const H8Core& core = *board.io_cpu;
  IOCPUState& io = board.io;
  const H8SystemBlock& system = io.system;
  const SerialState& serial = board.serial;
  if (io.state_budget <= 0 || core.sleeping || !core.fetch_window || core.pc - core.fetch_base >= core.fetch_size ||
      io.timers.request_set != 0 || system.requests != 0 || system.converting || (system.wdt_tcsr & H8_TCSR_TME) ||
      system.wdt_tcnt != 0 || system.wdt_prescaler != 0 || serial.sci0_transmit_busy || serial.sci0_receive_busy ||
      serial.sci1_receive_busy)
  {
    return;
  }
  u64 passes = (static_cast<u64>(io.state_budget) + states - 1) / states;
  if (io.timers.tstr & 0x1F)
  {
    if (io.timers.now >= io.timers.next_event)
      return;
    passes = std::min<u64>(passes, (io.timers.next_event - io.timers.now + states - 1) / states);
  }
  AdvanceH8Peripherals(board, static_cast<u32>(passes * states));
}

void RunBudget(BoardState& board)
{
  H8Core& core = *board.io_cpu;
  IOCPUState& io = board.io;
  while (io.state_budget > 0 && core.error_code == H8Core::None)
  {
    io.c352_states_in_instruction = 0;
    const u32 pc = core.pc;
    core.Step();
    if (core.error_code != H8Core::None)
      break;
    const s32 states = static_cast<s32>(core.states);
    AdvanceH8Peripherals(board, states > 0 ? static_cast<u32>(states) : 2);
    // Bcc with the displacement -2, taken: the request that ends the wait is taken before the next pass.
    if (core.pc == pc && (core.ir & 0xF0FFu) == 0x40FEu && states > 0 && io.interrupts.pending == 0) [[unlikely]]
      SkipBranchToItself(board, static_cast<u32>(states));
    if (io.interrupts.pending == 0) [[likely]]
      continue;
    if (const u32 entry = ServiceH8Interrupt(board); entry > 0)
      AdvanceH8Peripherals(board, entry);
  }
}

void ReportFault(BoardState& board, u32 ticks_late)
{
  const H8Core& core = *board.io_cpu;
  if (core.error_code == H8Core::None || board.io.fault_reported)
    return;
  board.io.fault_reported = true;
  const u8* shared = board.SharedRAM() + SHARED_WORD_3002;
  NAMED_FUNCTION_LOG(LOGLEVEL::Error, "H8SchedulerCallback",
                     "System12 H8 bootstrap fault error={} core_line={} pc={:06X} opcode={:04X} er7={:08X} "
                     "shared3002={:04X} scheduler={} late_ticks={}",
                     core.error_code, core.error_line, core.pc & 0xFFFFFFu, core.ir, core.er[7],
                     static_cast<u16>(shared[0] | (shared[1] << 8)), board.io.scheduler_calls, ticks_late);
}

// Steps 1-7 of the advance without collecting interrupts: the clock chain of the vertical-blank
// exception entry, whose states all go to the C352.
void AdvanceClocks(BoardState& board, u32 states)
{
  IOCPUState& io = board.io;
  io.timers.now += states;
  if (io.timers.IsDue()) [[unlikely]]
    AdvanceH8Timers(io.timers, io.timers.now);
  StepH8SystemBlock(io.system, states);
  const SerialState& serial = board.serial;
  if (serial.sci0_transmit_busy || serial.sci0_receive_busy) [[unlikely]]
    AdvanceSCI0(board, states);
  if (serial.sci1_receive_busy) [[unlikely]]
    AdvanceSCI1(board, states);
  if (io.serial_device == SerialDevice::CyberLead)
    io.cyber_lead_owed_states += states;
  io.c352_owed_states += states - std::min(states, io.c352_states_in_instruction);
  io.c352_states_in_instruction = 0;
  io.state_budget -= states;
}

} // namespace

void HandOverCyberLeadStates(BoardState& board)
{
  // The cabinet counts 32-bit ticks; the states owed are handed over at least once a slice.
  for (u64& owed = board.io.cyber_lead_owed_states; owed != 0;)
  {
    const u32 ticks = static_cast<u32>(std::min<u64>(owed, 0xFFFFFFFFu));
    CyberLead::UpdateCabinet(board.cyber_lead, ticks, IO_CPU_CLOCK_HZ);
    owed -= ticks;
  }
}

void MirrorInterruptController(BoardState& board)
{
  const H8InterruptController& ctrl = board.io.interrupts;
  board.register_image[H8_REG_ISCR] = ctrl.iscr;
  board.register_image[H8_REG_IER] = ctrl.ier;
  board.register_image[H8_REG_ISR] = ctrl.isr;
  board.register_image[H8_REG_IPRA] = GetIPRA(ctrl);
  board.register_image[H8_REG_IPRB] = GetIPRB(ctrl);
}

void AdvanceH8Peripherals(BoardState& board, u32 states)
{
  AdvanceClocks(board, states);
  IOCPUState& io = board.io;
  if (io.timers.request_set != 0 || io.system.requests != 0) [[unlikely]]
    CollectH8Requests(io.timers, io.system, io.interrupts);
}

u32 ServiceH8Interrupt(BoardState& board)
{
  if (!board.io_cpu)
    return 0;
  const u32 states = EnterH8Interrupt(*board.io_cpu, board.io.interrupts, board.io.system.syscr);
  if (states > 0)
    board.register_image[H8_REG_ISR] = board.io.interrupts.isr;
  return states;
}

bool IsReachableIOCPUTiming(const BoardState& board, StateWrapper& sw)
{
  // A slice grants at most 8 ms of states and ends with at most its last instruction's overrun below
  // zero, and the cabinet takes its states at every slice's end. A faulted core runs no more: its
  // budget grows unspent.
  constexpr s64 MOST_STATES = s64{IO_CPU_CLOCK_HZ} * MAX_CATCH_UP_MS / 1000;
  const IOCPUState& io = board.io;
  const bool faulted = board.io_cpu && board.io_cpu->error_code != H8Core::None;
  if ((faulted || (io.state_budget <= MOST_STATES && io.state_budget >= -MOST_STATES)) &&
      io.cyber_lead_owed_states <= static_cast<u64>(MOST_STATES))
  {
    return true;
  }
  return sw.Refuse(vorlax_log_channel,
                   fmt::format("System 12 I/O CPU state refused: a budget of {} states and {} owed to the cabinet, "
                               "beyond a slice's {}.",
                               io.state_budget, io.cyber_lead_owed_states, MOST_STATES));
}

void H8SchedulerCallback(void* parameter, u32 ticks, u32 ticks_late)
{
  BoardState& board = *static_cast<BoardState*>(parameter);
  if (!board.active || !board.io_cpu || IsHeld(board))
    return;
  IOCPUState& io = board.io;
  io.scheduler_calls++;
  AdvanceClock(board, ticks);
  AddStates(io, std::min(ticks, CatchUpLimit(io)));
  RunBudget(board);
  if (io.c352_owed_states != 0)
    HandOverC352States(board);
  HandOverCyberLeadStates(board);
  ReportFault(board, ticks_late);
}

void ResetH8(bool full)
{
  BoardState* board_ptr = GetBoard();
  if (!board_ptr || !board_ptr->io_cpu)
    return;
  BoardState& board = *board_ptr;
  HandOverCyberLeadStates(board);
  if (board.io_cpu_event)
    board.io_cpu_event->Deactivate();
  board.io_cpu_event.reset();

  *board.io_cpu = {};
  ResetRegisterImage(board);
  IOCPUState& io = board.io;
  io = {};
  ResetH8Timers(io.timers);
  ResetH8SystemBlock(io.system);
  ResetC352(board);

  board.jvs_chain = {};
  io.serial_device = ChooseSerialDevice(board);
  board.fca1.in_use = (io.serial_device == SerialDevice::FCA1);
  ResetSerialDevices(board);
  ResetSerial(board);
  if (full)
  {
    CyberLead::ResetLEDCPU(board.cyber_lead.led_board.get());
    CyberLead::ClearLEDLink(board.cyber_lead);
  }

  ConnectCore(board);
  CreateSchedulerEvent(board);
  VERBOSE_LOG("System12 H8 bootstrap reset clock_hz={} reset_pc={:06X} scheduler_ticks={} scheduler_hz={} "
              "timing_model='instruction-states' reset_vector={:08X}",
              IO_CPU_CLOCK_HZ, board.io_cpu->pc & 0xFFFFFFu, io.slice_ticks, io.scheduler_rate,
              ResetVector(board.content.sub_rom));
}

void SetVBlank(bool active)
{
  BoardState* board_ptr = GetBoard();
  if (!board_ptr || !board_ptr->active || board_ptr->io.last_vblank == active)
    return;
  BoardState& board = *board_ptr;
  IOCPUState& io = board.io;
  io.last_vblank = active;
  board.serial.port_b_pins = static_cast<u8>((board.serial.port_b_pins & 0x7F) | (active ? 0x80 : 0));
  SetH8IRQInput(io.interrupts, 1, active);
  MirrorInterruptController(board);
  SampleAnalogInputs(board);
  SetH8ADTrigger(io.system, active);
  CollectH8Requests(io.timers, io.system, io.interrupts);

  if (!active && board.io_cpu_event && board.io_cpu_event->IsActive())
    board.io_cpu_event->InvokeEarly(true);
  if (const u32 entry = ServiceH8Interrupt(board); entry > 0)
  {
    io.c352_states_in_instruction = 0;
    AdvanceClocks(board, entry);
    HandOverC352States(board);
    CollectH8Requests(io.timers, io.system, io.interrupts);
  }
}

} // namespace NamcoSystem12
