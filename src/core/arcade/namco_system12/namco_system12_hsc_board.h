// One HSC link board: an H8/3002 running from the host's window RAM, 64 KB of board RAM, an 8 KB
// ring buffer with a ninth bit per byte, the ring link controller that passes 9-bit words to the
// next board of the ring, and the H8/3002's DMA controller.
#pragma once

#include "core/arcade/namco_system12/namco_system12_hsc_onchip.h"
#include "core/cpu-cores/h8_300h.h"

#include "common/types.h"

#include <array>
#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace Arcade::Namco
{

class System12HSCBoard
{
public:
  static constexpr u32 WINDOW_SIZE = 0x10000;
  static constexpr u32 BOARD_RAM_SIZE = 0x10000;
  static constexpr u32 RING_SIZE = 0x2000;
  static constexpr u32 ONCHIP_SIZE = 0x10000;
  static constexpr u32 STATES_PER_WORD = 64;
  static constexpr u32 WORD_BATCH = 64;
  static constexpr u32 MAX_SLICE = 256;

  // (owner, sending board, words)
  using RingDelivery = void (*)(void* owner, System12HSCBoard& sender, std::span<const u16> words);
  // (context, address or register offset, byte)
  using ByteHook = void (*)(void* context, u32 address, u8 value);

  struct TransmitJob
  {
    u16 address;
    u32 remaining;
  };

  System12HSCBoard(u8 cabinet, u8* window_ram, void* owner, RingDelivery delivery);
  System12HSCBoard(const System12HSCBoard&) = delete;
  System12HSCBoard& operator=(const System12HSCBoard&) = delete;

  // Back to the content the board powers on with, held; the owner's hooks and the ring's next
  // board stay.
  void PowerOn();
  void SetHeld(bool hold);
  void ReleaseFromReset();
  // Runs up to `states` states (at most 256), carrying the balance.
  void RunSlice(u32 states);

  u8 ReadMemory(u32 address);
  void WriteMemory(u32 address, u8 value);
  u8 ReadInternal(u32 address);
  void WriteInternal(u32 address, u8 value);
  void AdvancePeripherals(u32 states);
  void QueueTransmit(u32 words);
  // Words from the previous board of the ring; kept only while the receiver is enabled.
  void Receive(std::span<const u16> words);

  bool IsHeld() const { return held; }
  bool IsRunning() const { return !held && core->error_code == H8Core::None; }

  // Board record, in its order.
  u8 cabinet;
  u8* window_ram;
  void* owner;
  RingDelivery ring_delivery;
  ByteHook window_write_hook = nullptr;
  void* window_write_context = nullptr;
  ByteHook register_hook = nullptr;
  void* register_context = nullptr;
  std::unique_ptr<H8Core> core;
  H8InterruptState interrupts = {};
  HSCOnChipPeripherals peripherals;
  std::array<u8, 32> dmac = {};
  u32 dmac_end_flags = 0;
  bool unsupported_dmac_mode = false;
  std::array<u8, BOARD_RAM_SIZE> board_ram = {};
  std::array<u8, RING_SIZE> ring_buffer = {};
  std::array<u8, RING_SIZE> ninth_bits = {};
  std::array<u8, ONCHIP_SIZE> onchip = {};
  bool held = true;
  bool fault_reported = false;
  s64 state_balance = 0;
  u32 extra_states = 0;
  u32 timer_states_pending = 0;
  std::array<u16, 4> link_a = {};
  std::array<u16, 8> link_b = {};
  std::array<u16, 4> link_c = {};
  u16 receive_pointer = 0;
  u16 latched_receive_pointer = 0;
  u16 transmit_address = 0;
  bool receiver_enabled = false;
  u32 receive_states = 0;
  std::deque<u16> receive_queue;
  std::deque<TransmitJob> transmit_queue;
  u32 transmit_states = 0;

  // The core's data windows over the plain RAMs, built at each release from reset (the hooks
  // are set before): window RAM (writes only without a window hook), board RAM (writes not in
  // the register word pages) and the ring buffer (reads only: writes set the ninth bit). Reads of
  // those RAMs and of the link registers have no effect: stores there skip their read.
  std::array<u8*, H8Core::NUM_PAGES> read_pages = {};
  std::array<u8*, H8Core::NUM_PAGES> write_pages = {};
  std::array<u8, H8Core::NUM_PAGES> quiet_read_pages = {};
  // The next board of the ring, kept by the ring that owns the board (null: words go nowhere).
  System12HSCBoard* ring_next = nullptr;

private:
  static bool CoreRead(void* user, u32 address, u8* value);
  static bool CoreWrite(void* user, u32 address, u8 value);

  u8 ReadLinkRegister(u32 address) const;
  void WriteLinkRegister(u32 address, u8 value);
  void WriteDMAC(u32 address, u8 value);
  void RunDMAChannel(u32 channel);
  void Transmit();
  void ReceiveWords();
  void ServiceInterrupt();
  void ReportFault(u32 pc);
  void MapDataWindows();
  void ClearRunState();
  void FillPowerOnContent();
};

} // namespace Arcade::Namco
