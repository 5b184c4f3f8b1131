// The System 12 board's save state: the board section, the I/O CPU with its peripherals, serial
// side and C352, the JVS side, and the CD-XA tail.
#include "core/arcade/namco_system12/namco_system12_board.h"

#include "common/state_wrapper.h"

namespace NamcoSystem12
{
namespace
{

// The same calls run for saving and loading, so the order of the fields is the format: adding,
// moving or resizing one changes how every later field is read.
bool DoBoardSection(StateWrapper& sw, BoardState& board)
{
  if (!sw.DoMarker("S12Board"))
    return false;
  sw.DoBytes(board.shared_memory.data(), board.shared_memory.size());
  sw.Do(&board.gun_output_latch);
  sw.Do(&board.gun_outputs_sent);
  sw.Do(&board.bank_register);
  sw.Do(&board.dma_source_offset);
  sw.Do(&board.dma_transfer_count);
  sw.Do(&board.boot_reset_requested);
  sw.Do(&board.warm_boot_resumed);
  sw.Do(&board.io_cpu_released);
  sw.DoArray(board.feed_header.data(), board.feed_header.size());
  sw.Do(&board.feed_bulk_count);
  sw.Do(&board.feed_finalize_position);
  sw.Do(&board.feed_finalize_phase);
  sw.Do(&board.boot_reset_count);
  sw.Do(&board.test_latch);
  sw.Do(&board.last_test_level);
  return !sw.HasError();
}

// Returns nothing because the wrapper keeps the error; DoH8Section tests it after the last plain
// field.
void DoSerialMembers(StateWrapper& sw, SerialState& serial)
{
  sw.Do(&serial.all_addressed_pending);
  sw.Do(&serial.ssr0_last_read);
  sw.Do(&serial.sci0_transmit_busy);
  sw.Do(&serial.sci0_transmit_byte);
  sw.Do(&serial.sci0_transmit_states_left);
  sw.Do(&serial.sci0_receive_busy);
  sw.Do(&serial.sci0_receive_states_left);
  sw.Do(&serial.ssr1_last_read);
  sw.Do(&serial.sci1_receive_busy);
  sw.Do(&serial.sci1_receive_states_left);
  sw.Do(&serial.port_a_pins);
  sw.Do(&serial.port_b_pins);
  // The clock chip's mid-transfer fields are kept as well as its registers, so a state taken
  // partway through a command resumes at the same bit.
  ClockChip& clock = serial.clock;
  sw.Do(&clock.selected);
  sw.Do(&clock.exchange_seen);
  sw.Do(&clock.data_input);
  sw.Do(&clock.command);
  sw.Do(&clock.data);
  sw.Do(&clock.bit_count);
  sw.DoBytes(clock.registers.data(), clock.registers.size());
  sw.Do(&clock.read_mode);
  sw.Do(&clock.reserved);
  sw.Do(&clock.data_output);
  sw.Do(&clock.output_bit);
  sw.DoBytes(clock.time.data(), clock.time.size());
  sw.Do(&clock.time_base);
  sw.Do(&clock.milliseconds);
}

bool DoH8Section(StateWrapper& sw, BoardState& board)
{
  // The marker is tested before the CPU state, so a stream that is out of step stops here with the
  // CPU untouched.
  if (!sw.DoMarker("S12H8") || !board.io_cpu->DoState(sw))
    return false;
  IOCPUState& io = board.io;
  sw.Do(&io.slice_ticks);
  sw.Do(&io.scheduler_rate);
  sw.Do(&io.state_budget);
  sw.Do(&io.state_remainder);
  sw.Do(&io.clock_ms_remainder);
  sw.DoBytes(board.register_image.data(), board.register_image.size());
  sw.Do(&board.serial.jvs_sense);
  sw.Do(&board.serial.receive_hold);
  sw.Do(&io.cyber_lead_owed_states);
  DoSerialMembers(sw, board.serial);
  sw.Do(&io.last_vblank);
  sw.Do(&io.c352_states_in_instruction);
  sw.Do(&io.c352_owed_states);
  // A loaded timing has to pass the reachability check before the timers, interrupts and sound
  // chip are restored. Saving skips that check, and a failed read is refused first so that
  // half-read values are not judged.
  if (sw.HasError() || (sw.IsReading() && !IsReachableIOCPUTiming(board, sw)))
    return false;
  // The sound chip's state is handed the owed states, so that field has to be restored above
  // before this call.
  return DoH8TimersState(io.timers, sw) && DoH8SystemBlockState(io.system, sw) && io.interrupts.DoState(sw) &&
         DoC352State(board.c352, io.c352_owed_states, sw);
}

bool DoJVSSection(StateWrapper& sw, BoardState& board)
{
  // The chain stops at the first part that fails, and its order is part of the format too.
  return sw.DoMarker("S12JVS") && CyberLead::DoCabinetIOState(board.serial.bridge, sw) &&
         FCA1::DoState(board.fca1, sw) && board.em_io.DoState(sw) && board.em_printer.DoState(sw) &&
         CyberLead::DoState(board.cyber_lead, sw);
}

} // namespace

bool DoState(StateWrapper& sw)
{
  BoardState* board = GetBoard();
  // The HSC ring keeps no state of its own: a board with it cannot be saved.
  if (!board || !board->active || !board->io_cpu || !board->io_cpu_event || board->hsc)
    return false;
  // While loading, each section writes straight into the live board, so a false result from a
  // later section leaves the earlier ones already replaced.
  return DoBoardSection(sw, *board) && DoH8Section(sw, *board) && DoJVSSection(sw, *board) &&
         DoCDXAState(*board, sw) && !sw.HasError();
}

} // namespace NamcoSystem12
