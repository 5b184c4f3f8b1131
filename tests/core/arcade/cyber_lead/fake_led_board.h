// A scripted stand-in for the LED board's firmware: it takes the I/O board's frames out of the
// board's receive queue and answers each through the reply ring as the real firmware would.
#pragma once

#include "core/arcade/cyber_lead/cabinet.h"

#include <functional>
#include <vector>

namespace CyberLeadTest {

class FakeLEDBoard
{
public:
  // The board counts as present, its C77 stopped so that only this script answers.
  explicit FakeLEDBoard(CyberLead::CabinetState& cabinet) : m_cabinet(cabinet)
  {
    CyberLead::LEDBoard& board = *cabinet.led_board;
    board.present = true;
    board.core.error_code = H8Core::InvalidInstruction;
  }

  // The value byte answered to a command (0x71, sub); the store confirmation also changes the flash.
  std::function<u8(u8 sub)> value_for = [](u8 sub) { return (sub == 0x02 || sub == 0x05 || sub == 0x06 || sub == 0x07) ? 1 : 0; };
  std::vector<u8> subs_seen;

  void Serve()
  {
    CyberLead::LEDBoard& board = *m_cabinet.led_board;
    while (board.receive_count != 0)
    {
      const u8 byte = board.receive_queue[board.receive_read];
      board.receive_read = (board.receive_read + 1) % CyberLead::LED_QUEUE_SIZE;
      board.receive_count--;
      Take(byte);
    }
  }

private:
  void Take(u8 byte)
  {
    if (byte == 0xE0)
    {
      m_raw.clear();
      m_escape = false;
      return;
    }
    if (byte == 0xD0)
    {
      m_escape = true;
      return;
    }
    m_raw.push_back(m_escape ? static_cast<u8>(byte + 1) : byte);
    m_escape = false;
    if (m_raw.size() >= 2 && m_raw.size() == m_raw[1] + 2u)
      Answer();
  }

  void Answer()
  {
    const u8 sub = m_raw[3];
    subs_seen.push_back(sub);
    if (sub == 0x07)
      m_cabinet.led_board->flash_change_count += 64;
    // The reply is a frame from address 0: status 1, report 1 and the value.
    CyberLead::LinkFrame reply;
    reply.address = 0x00;
    const u8 data[] = {0x01, 0x01, value_for(sub)};
    reply.Encode(data);
    CyberLead::LEDBoard& board = *m_cabinet.led_board;
    for (u32 i = 0; i < reply.wire_length; i++)
    {
      board.reply_ring[(board.reply_read + board.reply_count) % CyberLead::LED_QUEUE_SIZE] = reply.wire[i];
      board.reply_count++;
    }
    m_raw.clear();
  }

  CyberLead::CabinetState& m_cabinet;
  std::vector<u8> m_raw;
  bool m_escape = false;
};

} // namespace CyberLeadTest
