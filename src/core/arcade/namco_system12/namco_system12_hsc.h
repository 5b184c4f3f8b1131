// The System 12 HSC link ring: the host window of this cabinet's HSC board, its reset line and
// interrupt, and the ring of the boards of up to four cabinets. Every board of a link runs on
// cabinet 1; the other cabinets forward their window writes and reset line there and apply what
// their board writes back. Nothing received from the link is trusted.
#pragma once

#include "core/arcade/cabinet_link.h"
#include "core/arcade/namco_system12/namco_system12_hsc_board.h"

#include "common/types.h"

#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class TimingEvent;

namespace Arcade::Namco
{

class System12HSC
{
public:
  using Board = System12HSCBoard;

  static constexpr u32 WINDOW_SIZE = 0x10000;
  static constexpr u32 REGISTER_AREA_SIZE = 0x1004;
  static constexpr u32 MAX_WINDOW_RECORD = 4096;
  static constexpr u32 STATE_CHUNK = 8192;
  static constexpr u32 MAX_STATE_SIZE = 1'048'576;
  static constexpr u32 MAX_SLICE_MS = 8;

  enum : u8
  {
    KIND_TO_CABINET_1 = 1,
    KIND_FROM_CABINET_1 = 2,
  };
  enum : u8
  {
    RECORD_WINDOW = 1,
    RECORD_RESET_LINE = 2,
    RECORD_REGISTER = 3,
    RECORD_STATE_CHUNK = 4,
    RECORD_STATE_END = 5,
  };

  // Outgoing records and the offset of the final one (-1 when none).
  struct Records
  {
    std::vector<u8> bytes;
    s64 last = -1;

    void Clear()
    {
      bytes.clear();
      last = -1;
    }
    void Append(u8 type, u16 parameter, std::span<const u8> data);
    // Extends the final record when it is a window record of fewer than 4096 bytes ending at
    // `offset`; otherwise starts a one-byte window record.
    void AppendWindowByte(u16 offset, u8 value);
  };

  struct RemoteCabinet
  {
    RemoteCabinet(System12HSC& ring, u8 number);

    u8 cabinet;
    u8 sequence = 0;
    std::unique_ptr<std::array<u8, WINDOW_SIZE>> window;
    std::unique_ptr<Board> board;
    Records outgoing;
    std::vector<u8> state;
    u8 state_sequence = 0;
  };

  // The ring's board, connected to the cabinet link of that name.
  static std::unique_ptr<System12HSC> Create(std::string_view link_name);
  static std::unique_ptr<System12HSC> Create(std::unique_ptr<Link::Transport> transport);
  static void Destroy(std::unique_ptr<System12HSC> ring);
  ~System12HSC();

  void Reset();
  // Back to the ring Create() made, for a ring built once and used many times: every board at its
  // power-on content and held, windows and register area clear, nothing pending to or from the
  // link. The transport stays, and so do the remote cabinets' boards, reset the same way.
  void PowerOn();
  void Shutdown();
  bool ReadHost(u32 size, u32 offset, u32* value);
  bool WriteHost(u32 size, u32 offset, u32 value);
  void SetResetLine(bool held);
  void Run(u32 ticks);

  static void DeliverRingWords(void* owner, Board& sender, std::span<const u16> words);
  static void OnLocalRegisterWrite(void* context, u32 offset, u8 value);
  static void OnRemoteWindowWrite(void* context, u32 address, u8 value);
  static void OnRemoteRegisterWrite(void* context, u32 offset, u8 value);
  // Splits the records into messages of at most 16,384 bytes and sends them; empties the buffer.
  static void SendRecords(Link::Transport& transport, u8 destination, u8 kind, u8 sequence, Records& records);

  // A board's state as it moves between cabinets, and its reading: false rejects the state; a
  // state that ends early or runs on also holds the board (`*hold`).
  static std::vector<u8> WriteBoardState(const Board& board);
  static bool ReadBoardState(Board& board, std::span<const u8> state, bool* hold);

  u8 GetCabinet() const { return local_board->cabinet; }

  // Ring record, in its order.
  std::array<u8, WINDOW_SIZE> window_ram = {};
  std::array<u8, REGISTER_AREA_SIZE> register_area = {};
  std::unique_ptr<Board> local_board;
  std::vector<std::unique_ptr<RemoteCabinet>> remote_cabinets;
  std::unique_ptr<Link::Transport> transport;
  std::unique_ptr<TimingEvent> timing_event;
  u64 state_carry = 0;
  bool reset_held = true;
  bool host_interrupt_pending = false;
  bool remote_mode = false;
  u8 join_counter = 0;
  Records outgoing;

private:
  System12HSC() = default;

  static void RunEvent(void* parameter, u32 ticks, u32 ticks_late);
  void StoreRegister(u32 offset, u8 value);
  void UpdateRemoteCabinets();
  void LinkRing();
  void MigrateToCabinet1();
  void AppendWindow(Records& records) const;
  void HandleMessage(u8 source, std::span<const u8> message);
  void HandleFromCabinet(RemoteCabinet& cabinet, u8 sequence, std::span<const u8> records);
  void HandleFromCabinet1(std::span<const u8> records);
  void AcceptState(RemoteCabinet& cabinet, u8 sequence);
  void RunBoards(u32 states);
  void SendOutgoing();
  RemoteCabinet* FindRemote(u8 cabinet);
};

} // namespace Arcade::Namco
