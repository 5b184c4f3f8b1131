// The Cyber Lead section of the System 10 and System 12 save states, and the board's serial bridge.
// The field order is shared by both board families: one function per record, nothing reordered.
#include "core/arcade/cyber_lead/cabinet.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <fmt/format.h>

#include <limits>

LOG_CHANNEL(NamcoSystem12);

namespace CyberLead {
namespace {

// A second of the LED CPU's clocks: more than the board's clocks ever lie apart.
constexpr u64 SECOND_OF_CLOCKS = LED_CPU_CLOCK_HZ;

// The clocks the LED CPU runs on after a load: a call grants the clocks up to the next link event and
// ends at most an instruction's states below zero (a faulted core runs no more), the peripherals catch
// up at the next display event, at most a frame away, and the timer's prescaler stays below the largest
// prescale. Anything farther would run the board (or its timer) for as long at the first call.
bool IsReachableLEDTiming(const LEDBoard& board, StateWrapper& sw)
{
  constexpr s64 MOST_BUDGET = static_cast<s64>(SECOND_OF_CLOCKS);
  constexpr u64 LARGEST_PRESCALE = 1024;
  const char* fault = nullptr;
  if (board.core.error_code == H8Core::None && (board.clock_budget > MOST_BUDGET || board.clock_budget < -MOST_BUDGET))
    fault = "a clock budget beyond a second";
  else if (board.next_frame <= board.display_clock || board.next_frame - board.display_clock > LED_FRAME_CLOCKS)
    fault = "a next frame not within a frame of its display clock";
  else if (board.next_peripheral_event > LED_FRAME_CLOCKS || board.pending_peripheral_clocks > LED_FRAME_CLOCKS)
    fault = "peripheral clocks beyond a frame";
  else if (board.timer_prescaler >= LARGEST_PRESCALE)
    fault = "a timer prescaler of a whole prescale";
  if (!fault)
    return true;
  return sw.Refuse(vorlax_log_channel,
                   fmt::format("Cyber Lead LED state refused: {} (budget {}, display clock {}, next frame {}, "
                               "peripheral clocks {} of {}, prescaler {}).",
                               fault, board.clock_budget, board.display_clock, board.next_frame,
                               board.pending_peripheral_clocks, board.next_peripheral_event, board.timer_prescaler));
}

void DoFrame(LEDFrame& frame, StateWrapper& sw)
{
  sw.DoBytes(frame.pixels.data(), frame.pixels.size());
  sw.DoArray(frame.level_counts.data(), frame.level_counts.size());
  sw.Do(&frame.generation);
  sw.Do(&frame.start);
  sw.Do(&frame.scroll_column);
  sw.Do(&frame.scroll_row);
  sw.Do(&frame.valid);
}

void DoRegisters(LEDPeripherals& r, StateWrapper& sw)
{
  sw.DoBytes(r.port_direction.data(), r.port_direction.size());
  sw.DoBytes(r.port_data.data(), r.port_data.size());
  for (u8* reg : {&r.reg_ffc2, &r.reg_ffc3, &r.system_control, &r.reg_ffc5, &r.irq_sense, &r.irq_enable, &r.reg_fff1,
                  &r.timer_control, &r.timer_status, &r.compare_a, &r.compare_b, &r.counter})
  {
    sw.Do(reg);
  }
  sw.Do(&r.timer_clock_select);
  sw.DoBytes(r.spare_serial.data(), r.spare_serial.size());
  for (u8* reg : {&r.serial_mode, &r.bit_rate, &r.serial_control, &r.transmit_data, &r.serial_status, &r.status_as_read,
                  &r.receive_data})
  {
    sw.Do(reg);
  }
  sw.Do(&r.receiving);
  sw.Do(&r.receive_timer);
  sw.Do(&r.transmitting);
  sw.Do(&r.shift_byte);
  sw.Do(&r.transmit_timer);
  sw.Do(&r.pending);
  sw.Do(&r.pending_byte);
}

} // namespace

bool LinkFrame::DoState(StateWrapper& sw)
{
  sw.Do(&address);
  sw.DoBytes(raw.data(), raw.size());
  sw.Do(&raw_length);
  sw.DoBytes(wire.data(), wire.size());
  sw.Do(&wire_length);
  sw.Do(&checksum);
  sw.Do(&frame_count);
  sw.Do(&valid);
  return !sw.HasError() && (!sw.IsReading() || (raw_length <= RAW_SIZE && wire_length <= WIRE_SIZE));
}

bool DoLEDState(LEDBoard& board, StateWrapper& sw)
{
  if (!sw.DoMarker("CyberLeadLED"))
    return false;
  bool present = board.present;
  sw.Do(&present);
  if (sw.HasError() || present != board.present)
    return false;
  if (!present)
    return true;

  sw.DoBytes(board.display_ram.data(), board.display_ram.size());
  sw.DoBytes(board.latches.data(), board.latches.size());
  sw.DoBytes(board.latch_pair.data(), board.latch_pair.size());
  sw.DoBytes(board.work_ram.data(), board.work_ram.size());
  sw.DoBytes(board.receive_queue.data(), board.receive_queue.size());
  sw.Do(&board.receive_read);
  sw.Do(&board.receive_write);
  sw.Do(&board.receive_count);
  sw.DoBytes(board.reply_ring.data(), board.reply_ring.size());
  sw.Do(&board.reply_read);
  sw.Do(&board.reply_count);
  if (!board.core.DoState(sw))
    return false;
  DoFrame(board.frame, sw);
  sw.Do(&board.last_pc);
  sw.Do(&board.clock_budget);
  for (u64* value : {&board.pending_peripheral_clocks, &board.next_peripheral_event, &board.clock_remainder,
                     &board.display_clock, &board.next_frame, &board.vblank_end})
  {
    sw.Do(value);
  }
  sw.Do(&board.vblank_level);
  sw.Do(&board.vblank_latch);
  sw.Do(&board.timer_prescaler);
  sw.Do(&board.bank_offset);
  sw.Do(&board.flash_state);
  sw.Do(&board.page_byte_count);
  sw.Do(&board.page_mode);
  sw.Do(&board.flash_change_count);
  sw.Do(&board.pending_interrupts);
  DoRegisters(board.regs, sw);
  if (sw.HasError())
    return false;
  if (sw.IsReading())
  {
    if (static_cast<u8>(board.flash_state) > static_cast<u8>(FlashState::Program) ||
        board.reply_count > LED_QUEUE_SIZE || board.reply_read >= LED_QUEUE_SIZE ||
        board.receive_count > LED_QUEUE_SIZE || board.receive_write >= LED_QUEUE_SIZE ||
        board.receive_read >= LED_QUEUE_SIZE)
    {
      return false;
    }
    if (!IsReachableLEDTiming(board, sw))
      return false;
    SetLEDFetchWindow(board);
  }
  return true;
}

bool DoState(CabinetState& cabinet, StateWrapper& sw)
{
  if (!sw.DoMarker("CyberLead"))
    return false;
  CabinetFields& c = cabinet;
  sw.Do(&c.jvs_address);
  sw.DoArray(c.coin_counters.data(), c.coin_counters.size());
  sw.DoArray(c.coins_used.data(), c.coins_used.size());
  sw.DoBytes(c.coin_inputs.data(), c.coin_inputs.size());
  sw.Do(&c.link_state);
  sw.Do(&c.link_phase);
  sw.Do(&c.link_time);
  sw.Do(&c.next_link_event);
  sw.Do(&c.clock_remainder);
  sw.Do(&c.command_count);
  sw.Do(&c.command_count_at_send);
  sw.Do(&c.poll_count);
  sw.Do(&c.retry_count);
  sw.Do(&c.setup_countdown);
  sw.Do(&c.select_reply);
  sw.Do(&c.sequence_id);
  sw.Do(&c.block_acknowledged);
  sw.Do(&c.repeat_count);
  sw.DoBytes(c.poll_data.data(), c.poll_data.size());
  sw.DoBytes(c.select_data.data(), c.select_data.size());
  sw.DoBytes(c.block.data(), c.block.size());
  sw.DoBytes(c.receive_buffer.data(), c.receive_buffer.size());
  sw.Do(&c.receive_length);
  sw.Do(&c.receive_state);
  sw.Do(&c.receive_remaining);
  sw.Do(&c.receive_previous);
  sw.Do(&c.frame_received);
  sw.Do(&c.led_board_answered);
  sw.Do(&c.store_acknowledged);
  sw.Do(&c.flash_change_stamp);
  sw.Do(&c.flash_changed);
  sw.Do(&c.finish_acknowledged);
  sw.Do(&c.store_count);
  sw.Do(&c.finish_request_count);
  sw.Do(&c.enable_acknowledged);
  if (sw.HasError())
    return false;
  if (sw.IsReading() && (static_cast<u8>(c.link_state) > static_cast<u8>(LinkState::Finish) || c.link_phase > 2 ||
                         c.receive_length > c.receive_buffer.size()))
  {
    return false;
  }
  // The link runs up to its next event and steps there: one behind its time is never reached, one far
  // ahead holds the link, and a remainder of more than a tick rate owes whole clocks.
  if (sw.IsReading() && (c.next_link_event < c.link_time || c.next_link_event - c.link_time > SECOND_OF_CLOCKS ||
                         c.clock_remainder > std::numeric_limits<u32>::max()))
  {
    return sw.Refuse(vorlax_log_channel,
                     fmt::format("Cyber Lead cabinet state refused: its link at clock {} has its next event at {} "
                                 "and a remainder of {}.",
                                 c.link_time, c.next_link_event, c.clock_remainder));
  }
  if (!c.link_frame.DoState(sw))
    return false;
  return cabinet.led_board && DoLEDState(*cabinet.led_board, sw);
}

bool DoCabinetIOState(CabinetIO& io, StateWrapper& sw)
{
  sw.Do(&io.in_frame);
  sw.Do(&io.escape);
  sw.DoBytes(io.frame.data(), io.frame.size());
  sw.Do(&io.frame_length);
  sw.DoBytes(io.reply.data(), io.reply.size());
  sw.Do(&io.reply_position);
  sw.Do(&io.reply_length);
  return !sw.HasError() && io.frame_length <= CabinetIO::FRAME_SIZE && io.reply_length <= CabinetIO::REPLY_SIZE &&
         io.reply_position <= io.reply_length;
}

} // namespace CyberLead
