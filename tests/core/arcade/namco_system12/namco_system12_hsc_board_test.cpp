// An HSC board on its own: link registers, the ring link controller, the DMAC, the on-chip timer
// and its interrupt, fault reports and the power-on content.
#include "namco_system12_fixture.h"

#include "core/arcade/namco_system12/namco_system12_hsc.h"
#include "core/arcade/namco_system12/namco_system12_hsc_board.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

namespace
{

using Arcade::Namco::System12HSCBoard;

class NamcoSystem12HSCBoardTest : public NamcoSystem12Fixture
{
protected:
  // Takes the words a board sends and discards them, for tests that look at the board's own
  // registers and memory.
  static void DropWords(void*, System12HSCBoard&, std::span<const u16>) {}

  // The board is given the address of the fixture's window, so a program loaded after this call is
  // still the one it runs, and what its DMAC writes shows up in m_window.
  std::unique_ptr<System12HSCBoard> MakeBoard(u8 cabinet = 1)
  {
    return std::make_unique<System12HSCBoard>(cabinet, m_window.data(), nullptr, &DropWords);
  }
  // A reset vector, then `code` at 0x100.
  void LoadProgram(std::initializer_list<u8> code, u32 reset_pc = 0x100)
  {
    // This wipes whatever was placed in the window before, so interrupt vectors and handlers have
    // to be copied in after the call.
    m_window.fill(0);
    for (u32 i = 0; i < 4; i++)
      m_window[i] = static_cast<u8>(reset_pc >> (24 - 8 * i));
    std::copy(code.begin(), code.end(), m_window.begin() + 0x100);
  }
  static u16 B2(System12HSCBoard& board)
  {
    return static_cast<u16>((board.ReadMemory(0x410004) << 8) | board.ReadMemory(0x410005));
  }

  std::array<u8, System12HSCBoard::WINDOW_SIZE> m_window = {};
};

TEST_F(NamcoSystem12HSCBoardTest, PowerOnContentIsTheCabinetsXorshiftSequence)
{
  for (u8 cabinet : {1, 3})
  {
    auto board = MakeBoard(cabinet);
    // The seed is cut to 32 bits: cabinet 1 gives 2 * 0x9E3779B9 = 0x13C6EF372, so its sequence
    // starts from 0x3C6EF372.
    u32 x = static_cast<u32>((cabinet + 1u) * 0x9E3779B9u);
    std::vector<u8> expected;
    // One sequence fills both memories: the first 0x2000 bytes go to the ring buffer and the next
    // 512 to the on-chip RAM at 0xFD10-0xFF0F. The byte below that RAM stays 0, which shows where
    // the fill begins.
    for (u32 i = 0; i < 0x2000 + 512; i++)
    {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      expected.push_back(static_cast<u8>(x));
    }
    EXPECT_TRUE(std::equal(board->ring_buffer.begin(), board->ring_buffer.end(), expected.begin()));
    EXPECT_TRUE(std::equal(board->onchip.begin() + 0xFD10, board->onchip.begin() + 0xFF10, expected.begin() + 0x2000));
    EXPECT_EQ(board->onchip[0xFD0F], 0);
    EXPECT_TRUE(board->IsHeld());
  }
}

TEST_F(NamcoSystem12HSCBoardTest, TransmitQueueAndAddressRegisters)
{
  auto board = MakeBoard();
  board->WriteMemory(0x410007, 0x12);
  board->WriteMemory(0x410006, 0x34);
  EXPECT_EQ(board->transmit_address, 0x1234);
  EXPECT_EQ(board->ReadMemory(0x410006), 0x34);
  EXPECT_EQ(board->ReadMemory(0x410007), 0x12);

  struct Case
  {
    std::vector<std::pair<u32, u8>> writes;
    u16 b2;
    size_t jobs;
  };
  // The high byte of B2 reads as the words still to be sent, held at 255: two jobs of 200 make 400
  // and read as 0xFF. A count of 0 queues no job, and a write to the low byte has no effect.
  const std::vector<Case> cases = {
    {{{0x410004, 0x00}}, 0x0000, 0},
    {{{0x410005, 0x07}}, 0x0000, 0},
    {{{0x410004, 0xFF}}, 0xFF00, 1},
    {{{0x410004, 200}, {0x410004, 200}}, 0xFF00, 2},
    {{{0x410004, 3}}, 0x0300, 1},
  };
  for (const Case& c : cases)
  {
    board->transmit_queue.clear();
    for (const auto& [address, value] : c.writes)
      board->WriteMemory(address, value);
    EXPECT_EQ(B2(*board), c.b2);
    ASSERT_EQ(board->transmit_queue.size(), c.jobs);
    if (c.jobs)
    {
      EXPECT_EQ(board->transmit_queue.front().address, 0x1234);
    }
  }

  // 64 states per word; the words carry the ninth bit of A1 at the time the byte was written.
  std::vector<u16> sent;
  auto sender = std::make_unique<System12HSCBoard>(1, m_window.data(), &sent,
                                                   [](void* owner, System12HSCBoard&, std::span<const u16> words) {
                                                     auto& out = *static_cast<std::vector<u16>*>(owner);
                                                     out.insert(out.end(), words.begin(), words.end());
                                                   });
  sender->WriteMemory(0x200010, 0x11);
  // Sets the ninth bit for bytes stored from here on: 0x11 was written before it and goes out as
  // 0x011, 0x22 after it and goes out as 0x122.
  sender->WriteMemory(0x400002, 0x02);
  sender->WriteMemory(0x200011, 0x22);
  sender->WriteMemory(0x410006, 0x10);
  sender->WriteMemory(0x410004, 2);
  // The first word takes 64 of these 100 states. The other 36 are kept, so 28 more complete the
  // second word.
  sender->AdvancePeripherals(100);
  EXPECT_EQ(sent, (std::vector<u16>{0x011}));
  sender->AdvancePeripherals(28);
  EXPECT_EQ(sent, (std::vector<u16>{0x011, 0x122}));
  EXPECT_TRUE(sender->transmit_queue.empty());
}

TEST_F(NamcoSystem12HSCBoardTest, EndOfFrameLatchesThePointerAndRaisesIRQ0Once)
{
  auto board = MakeBoard();
  board->Receive(std::vector<u16>{0x055});
  EXPECT_TRUE(board->receive_queue.empty()) << "receiver off";
  board->WriteMemory(0x400006, 0x10);
  board->WriteMemory(0x400007, 0x00);
  ASSERT_TRUE(board->receiver_enabled);
  board->interrupts.iscr = 1;
  board->interrupts.ier = 1;
  board->Receive(std::vector<u16>{0x041, 0x142, 0x043});
  // 128 states take in two words at 64 each. The second, 0x142, carries the ninth bit, so the
  // pointer is latched at 0x12, one past its byte; 0x043 is still queued.
  board->AdvancePeripherals(128);
  EXPECT_EQ(board->ring_buffer[0x10], 0x41);
  EXPECT_EQ(board->ring_buffer[0x11], 0x42);
  EXPECT_EQ(board->ninth_bits[0x11], 1);
  EXPECT_EQ(board->latched_receive_pointer, 0x12);
  EXPECT_EQ(board->ReadMemory(0x400006), 0x12);
  EXPECT_EQ(board->ReadMemory(0x400007), 0x00);
  EXPECT_EQ(board->interrupts.pending, 1ull << 12);
  EXPECT_EQ(board->interrupts.isr, 1);

  // Clearing the IRQ0 flag withdraws the request, so a bit pending after the next word could come
  // from that word alone.
  board->WriteInternal(0xFFF6, 0x00);
  board->AdvancePeripherals(64);
  EXPECT_EQ(board->ring_buffer[0x12], 0x43);
  EXPECT_EQ(board->latched_receive_pointer, 0x12);
  EXPECT_EQ(board->interrupts.pending, 0u) << "a word without the ninth bit ends no frame";
}

TEST_F(NamcoSystem12HSCBoardTest, DMACBurstCopiesAndChargesFourStatesPerUnit)
{
  auto board = MakeBoard();
  for (u32 i = 0; i < board->board_ram.size(); i++)
    board->board_ram[i] = static_cast<u8>(i * 13 + 5);
  // Channel 0: 0x010000 upwards to 0x000000 upwards, count 0 (65536 bytes), end interrupt.
  for (const auto& [address, value] : std::vector<std::pair<u32, u8>>{
         {0xFFFF21, 0x01}, {0xFFFF22, 0x00}, {0xFFFF23, 0x00}, {0xFFFF24, 0}, {0xFFFF25, 0},
         {0xFFFF29, 0}, {0xFFFF2A, 0}, {0xFFFF2B, 0}, {0xFFFF2F, 0x90}})
  {
    board->WriteMemory(address, value);
  }
  EXPECT_EQ(board->extra_states, 0u);
  // Setting the top bit of the control byte runs the whole burst inside this write. A count of 0
  // means 65,536 bytes, and at 4 states each that charges 262,144. The bit reads back as 0
  // afterwards, so 0x9E becomes 0x1E.
  board->WriteMemory(0xFFFF27, 0x9E);
  EXPECT_TRUE(std::equal(m_window.begin(), m_window.end(), board->board_ram.begin()));
  EXPECT_EQ(board->extra_states, 262'144u);
  EXPECT_EQ(board->ReadMemory(0xFFFF27), 0x1E);
  EXPECT_EQ(board->ReadMemory(0xFFFF21), 0x02) << "source at 0x020000";
  EXPECT_EQ(board->ReadMemory(0xFFFF2A), 0x00);
  EXPECT_EQ(board->ReadMemory(0xFFFF29), 0x01) << "destination at 0x010000";
  // A peripheral update of 0 states is enough to raise the end interrupt.
  board->AdvancePeripherals(0);
  EXPECT_EQ(board->interrupts.pending, 1ull << 44);
}

// Channel 0 matches GRA every 1,000 states; its handler counts in R1L. The board brings the timer
// forward every 128 states, a timer register read at once, and a moved board carries the running
// channel in its records.
TEST_F(NamcoSystem12HSCBoardTest, TimerInterruptsRunOnTheH8Models)
{
  LoadProgram({0x06, 0x7F,              // andc #0x7F, ccr
               0x40, 0xFE});            // bra $
  // The handler must clear IMFA before it returns, otherwise the same match would interrupt again
  // after rte and the count would run away.
  const u8 handler[] = {0xF8, 0xFE,     // mov.b #0xFE, r0l
                        0x38, 0x67,     // mov.b r0l, @0xFF67:8 (TSR0: IMFA cleared)
                        0x0A, 0x09,     // inc.b r1l
                        0x56, 0x70};    // rte
  std::copy(std::begin(handler), std::end(handler), m_window.begin() + 0x200);
  // Vector 24 lies at byte 96, and its third byte, 0x02, makes the big-endian address 0x000200.
  m_window[24 * 4 + 2] = 0x02; // IMIA0 at 0x000200
  auto board = MakeBoard();
  board->SetHeld(false);
  board->WriteInternal(0xFF64, 0x20); // TCR0: cleared by GRA, clock φ
  // With GRA at 999 the counter runs from 0 to 999, one match per 1,000 states.
  board->WriteInternal(0xFF6A, 999 >> 8);
  board->WriteInternal(0xFF6B, 999 & 0xFF);
  board->WriteInternal(0xFF66, 0x01); // TIER0: IMIEA
  board->WriteInternal(0xFF60, 0xE1); // TSTR: channel 0 runs

  // The two calls stop at 972 and 1,099 states: past the match at 1,000, but one state short of
  // another batch of 128.
  board->AdvancePeripherals(1100 - 128);
  board->AdvancePeripherals(127);
  EXPECT_EQ(board->interrupts.pending, 0u) << "the match waits for the next batch";
  EXPECT_EQ(board->ReadInternal(0xFF67) & 1, 1) << "a read brings the channel forward";
  board->AdvancePeripherals(1);
  EXPECT_EQ(board->interrupts.pending, 1ull << 24);
  // Request and flag are cleared by hand so that the handler's count starts with the run below.
  // The counter is 100 states in, so the 10,240 states hold matches at 900, 1,900 and on to 9,900,
  // which makes ten.
  board->interrupts.pending = 0;
  board->WriteInternal(0xFF67, 0xFE);

  const auto run = [](System12HSCBoard& b, u32 slices) {
    for (u32 i = 0; i < slices; i++)
      b.RunSlice(256);
  };
  run(*board, 40); // 10,240 states: matches at every 1,000
  EXPECT_EQ(board->core->er[1] & 0xFF, 10u);

  // The second board gets its own copy of the window because both boards run on afterwards and
  // must not see each other's writes.
  std::array<u8, System12HSCBoard::WINDOW_SIZE> window = m_window;
  System12HSCBoard moved(1, window.data(), nullptr, &DropWords);
  bool hold = false;
  ASSERT_TRUE(Arcade::Namco::System12HSC::ReadBoardState(moved, Arcade::Namco::System12HSC::WriteBoardState(*board), &hold));
  run(*board, 40);
  run(moved, 40);
  EXPECT_EQ(board->core->er[1] & 0xFF, 20u);
  EXPECT_EQ(Arcade::Namco::System12HSC::WriteBoardState(moved), Arcade::Namco::System12HSC::WriteBoardState(*board));
}

TEST_F(NamcoSystem12HSCBoardTest, OneReportPerReleaseForFaultsAndUnsupportedDMACModes)
{
  TestSupport::LogRecorder log;
  auto board = MakeBoard(2);
  const auto unsupported_mode = [&board]() {
    board->WriteMemory(0xFFFF2F, 0x80);
    board->WriteMemory(0xFFFF27, 0x85);
  };
  // This works although the board already exists: the reset vector is read when the board is
  // released.
  LoadProgram({}, 0x101); // an odd program counter faults
  board->SetHeld(false);
  board->SetHeld(false);
  EXPECT_EQ(log.CountContaining("HSC board 2 H8/3002 released from reset pc=000101"), 1u);
  board->RunSlice(256);
  board->RunSlice(256);
  EXPECT_EQ(log.CountContaining("HSC board 2 H8/3002 fault error="), 1u);
  EXPECT_EQ(log.CountContaining("pc=000101 opcode="), 1u);
  unsupported_mode();
  EXPECT_TRUE(board->unsupported_dmac_mode);
  EXPECT_EQ(log.CountContaining("unsupported DMAC mode"), 0u) << "the fault's report stands for both";

  // Holding and releasing the board allows one new report, which the first unsupported mode uses
  // up.
  board->SetHeld(true);
  board->SetHeld(false);
  unsupported_mode();
  unsupported_mode();
  EXPECT_EQ(log.CountContaining("HSC board 2 programmed an unsupported DMAC mode at pc="), 1u);
  EXPECT_EQ(m_window[0x200], 0) << "nothing transferred";
}

} // namespace
