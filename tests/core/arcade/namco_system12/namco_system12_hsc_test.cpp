// The HSC link ring: host window, reset line and interrupt, the wire records against an in-process
// link, a token passed around rings of two to four boards, and a board moving to cabinet 1.
#include "namco_system12_fixture.h"

#include "core/arcade/namco_system12/namco_system12_hsc.h"
#include "core/interrupt_controller.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "support/fake_cabinet_link.h"
#include "support/link_peer.h"
#include "support/log_recorder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{

using Arcade::Namco::System12HSC;

// Host addresses of the shared 64 KiB window and of the reset line registers. STARTER, ROUNDS and
// LAST_HOP are offsets inside the window, through which the test and the token program talk: the
// host writes the first, the program reports in the other two.
constexpr u32 WINDOW = 0x780000;
constexpr u32 RESET_LINE = 0x796000;
constexpr u32 STARTER = 0x0F00;
constexpr u32 ROUNDS = 0x0F10;
constexpr u32 LAST_HOP = 0x0F12;

// One record of a link message. On the wire it is a type byte, the parameter and the data length
// as little-endian halfwords, then the data. The parameter is an offset for window and register
// bytes and a chunk number for board states.
struct Record
{
  u8 type;
  u16 parameter;
  std::vector<u8> data;
};

// Splits a message the ring sent into its records, skipping the kind and sequence bytes. It
// expects complete records; the damaged messages in these tests are fed to the ring and not to
// this parser.
std::vector<Record> Records(const std::vector<u8>& message)
{
  std::vector<Record> records;
  size_t at = 2;
  while (message.size() - at >= 5)
  {
    const u16 parameter = static_cast<u16>(message[at + 1] | (message[at + 2] << 8));
    const u16 length = static_cast<u16>(message[at + 3] | (message[at + 4] << 8));
    // Bytes 01 00 10 02 00 AA BB give type 1, parameter 0x1000 and the data AA BB, and move on by
    // 7.
    records.push_back({message[at], parameter, {message.begin() + at + 5, message.begin() + at + 5 + length}});
    at += 5 + length;
  }
  return records;
}

// Builds the bytes a cabinet would put on the link, the reverse of Records. Kind 1 goes to cabinet
// 1 and kind 2 comes from it; the sequence ties a message to one join.
std::vector<u8> Message(u8 kind, u8 sequence, const std::vector<Record>& records)
{
  std::vector<u8> out = {kind, sequence};
  for (const Record& r : records)
  {
    out.insert(out.end(), {r.type, static_cast<u8>(r.parameter), static_cast<u8>(r.parameter >> 8),
                           static_cast<u8>(r.data.size()), static_cast<u8>(r.data.size() >> 8)});
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return out;
}

class NamcoSystem12HSCTest : public NamcoSystem12Fixture
{
protected:
  // Without a transport the ring has no link and runs its board by itself. Reset leaves that board
  // held, so tests release it through the reset line.
  static std::unique_ptr<System12HSC> MakeRing(std::unique_ptr<Arcade::Link::Transport> transport = nullptr)
  {
    std::unique_ptr<System12HSC> ring = System12HSC::Create(std::move(transport));
    ring->Reset();
    return ring;
  }
  static u32 Millisecond() { return System::GetTicksPerSecond() / 1000; }

  // Copies the token program into the window, then sets the starter halfword. A starter with limit
  // 16 finds 01 10 at 0x0F00, other boards find 00 00. The board is released after this, as it
  // fetches its reset vector from the window.
  static void LoadToken(System12HSC& ring, bool starter, u8 limit)
  {
    std::ifstream file(TestSupport::GuestProgramPath("s12_hsc_token.bin"), std::ios::binary);
    const std::vector<u8> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(program.empty());
    // The host writes big-endian halfwords through its window.
    for (size_t i = 0; i < program.size(); i += 2)
    {
      const u8 low = (i + 1 < program.size()) ? program[i + 1] : 0;
      ring.WriteHost(2, WINDOW + static_cast<u32>(i), static_cast<u32>((program[i] << 8) | low));
    }
    ring.WriteHost(2, WINDOW + STARTER, starter ? (0x0100u | limit) : 0);
  }
  static u16 WindowHalf(System12HSC& ring, u32 offset)
  {
    u32 value = 0;
    EXPECT_TRUE(ring.ReadHost(2, WINDOW + offset, &value));
    return static_cast<u16>(value);
  }
};

TEST_F(NamcoSystem12HSCTest, HostWindowRegistersAndInterrupt)
{
  auto ring = MakeRing();
  ASSERT_TRUE(ring->WriteHost(2, WINDOW, 0x1234));
  EXPECT_EQ(ring->window_ram[0], 0x12);
  EXPECT_EQ(ring->window_ram[1], 0x34);
  u32 value = 0;
  // The window keeps the high byte of a host halfword at the lower address, so a single host byte
  // is found at its address XOR 1: host offset 1 reads window byte 0.
  ASSERT_TRUE(ring->ReadHost(1, WINDOW + 1, &value));
  EXPECT_EQ(value, 0x12u);
  // A word is two halfwords, the low one first: 0xCCDD lands at 0x10 as CC DD, then 0xAABB at
  // 0x12.
  ring->WriteHost(4, WINDOW + 0x10, 0xAABBCCDD);
  EXPECT_EQ(std::vector<u8>(ring->window_ram.begin() + 0x10, ring->window_ram.begin() + 0x14),
            (std::vector<u8>{0xCC, 0xDD, 0xAA, 0xBB}));
  EXPECT_FALSE(ring->ReadHost(4, WINDOW + 0xFFFE, &value)) << "runs past the window";

  EXPECT_FALSE(ring->ReadHost(2, RESET_LINE, &value));
  ASSERT_TRUE(ring->WriteHost(4, RESET_LINE + 4, 0x44332211));
  ASSERT_TRUE(ring->ReadHost(2, RESET_LINE + 6, &value));
  EXPECT_EQ(value, 0x4433u);
  EXPECT_FALSE(ring->WriteHost(2, RESET_LINE + 0x0C, 0));
  EXPECT_FALSE(ring->WriteHost(4, RESET_LINE + 0x0A, 0)) << "not inside one range";

  // The board's words at 0x016014 and 0x017000 reach offsets 0x14 and 0x1000; 0x14-0x15 raise line
  // 10, 0x16-0x17 lower it, as does a host write touching 0x16-0x17.
  System12HSC::Board& board = *ring->local_board;
  board.WriteMemory(0x017001, 0x5A);
  EXPECT_EQ(ring->register_area[0x1000], 0x5A);
  // A one-byte host write lands at its own offset in the register area, without the XOR 1 that the
  // window applies.
  ring->WriteHost(1, RESET_LINE + 0x16, 0x77);
  EXPECT_EQ(ring->register_area[0x16], 0x77) << "no interrupt pending: only stored";
  board.WriteMemory(0x016015, 0x01);
  EXPECT_TRUE(ring->host_interrupt_pending);
  EXPECT_TRUE(InterruptController::GetLineState() & (1u << 10));
  ring->WriteHost(2, RESET_LINE + 0x16, 0);
  EXPECT_FALSE(ring->host_interrupt_pending);
  EXPECT_FALSE(InterruptController::GetLineState() & (1u << 10));
  board.WriteMemory(0x016014, 0x01);
  board.WriteMemory(0x016017, 0x00);
  EXPECT_FALSE(ring->host_interrupt_pending);
}

TEST_F(NamcoSystem12HSCTest, ResetLineWithoutLinkRunsTheLocalBoard)
{
  auto ring = MakeRing();
  EXPECT_TRUE(ring->local_board->IsHeld());
  LoadToken(*ring, true, 10);
  // A 4-byte write covers both reset offsets: the halfword at 0 holds the board, the one at 2
  // releases it, and the release wins.
  ring->WriteHost(4, RESET_LINE, 0);
  EXPECT_FALSE(ring->local_board->IsHeld());
  // The starter sends its token, but a ring of one board delivers to nobody, so the queue drains
  // and no round is counted.
  ring->Run(Millisecond());
  EXPECT_EQ(WindowHalf(*ring, ROUNDS), 0u) << "its token has no ring partner";
  EXPECT_TRUE(ring->local_board->transmit_queue.empty());
  ring->WriteHost(2, RESET_LINE, 0);
  EXPECT_TRUE(ring->local_board->IsHeld());
}

TEST_F(NamcoSystem12HSCTest, RemoteModeRecords)
{
  FakeCabinetLink link;
  link.SetExtraMask(1); // cabinet 1 elsewhere
  auto ring = MakeRing(link.Join(2));
  // With cabinet 1 on the link, cabinet 2 does not run its board itself: the release sends the
  // window there and the local board stays held.
  ring->WriteHost(2, RESET_LINE + 2, 0);
  EXPECT_TRUE(ring->remote_mode);
  EXPECT_TRUE(ring->local_board->IsHeld());
  // The 65,536-byte window goes out as 16 records of 4,096 bytes, three to a message. Five
  // messages carry 15 of them; the sixth carries the last, at offset 61,440, and then the release.
  ASSERT_EQ(link.sent.size(), 6u);
  for (size_t m = 0; m < 6; m++)
  {
    const std::vector<Record> records = Records(link.sent[m].bytes);
    EXPECT_EQ(link.sent[m].destination, 1);
    EXPECT_EQ(link.sent[m].bytes[0], 1);
    EXPECT_EQ(link.sent[m].bytes[1], 1) << "the first join";
    ASSERT_EQ(records.size(), m < 5 ? 3u : 2u);
    for (size_t r = 0; r < records.size(); r++)
    {
      if (m == 5 && r == 1)
      {
        // A type 2 record is the reset line: 0 releases the board, 1 holds it.
        EXPECT_EQ(records[r].type, 2);
        EXPECT_EQ(records[r].data, std::vector<u8>{0});
        continue;
      }
      EXPECT_EQ(records[r].type, 1);
      EXPECT_EQ(records[r].parameter, (m * 3 + r) * 4096);
      EXPECT_EQ(records[r].data.size(), 4096u);
    }
  }

  struct Case
  {
    std::vector<std::pair<u32, u32>> writes; // (size, host offset)
    std::vector<std::pair<u16, size_t>> records; // (window offset, bytes)
  };
  // Writes that continue where the last one ended join its record, so five halfwords make 10
  // bytes. The byte writes at 0x100 and 0x101 land at 0x101 and 0x100, which runs backwards and
  // stays two records. The word at 0x302 continues the halfword at 0x300 and gives 2 + 4 = 6
  // bytes.
  const std::vector<Case> cases = {
    {{{2, 0x100}, {2, 0x102}, {2, 0x104}, {2, 0x106}, {2, 0x108}}, {{0x100, 10}}},
    {{{1, 0x100}, {1, 0x101}}, {{0x101, 1}, {0x100, 1}}},
    {{{2, 0x200}, {2, 0x300}, {4, 0x302}}, {{0x200, 2}, {0x300, 6}}},
  };
  for (const Case& c : cases)
  {
    link.sent.clear();
    for (const auto& [size, offset] : c.writes)
      ring->WriteHost(size, WINDOW + offset, 0x1111);
    ring->Run(Millisecond());
    ASSERT_EQ(link.sent.size(), 1u);
    const std::vector<Record> records = Records(link.sent[0].bytes);
    ASSERT_EQ(records.size(), c.records.size());
    for (size_t r = 0; r < records.size(); r++)
    {
      EXPECT_EQ(records[r].parameter, c.records[r].first);
      EXPECT_EQ(records[r].data.size(), c.records[r].second);
    }
  }

  // Cabinet 1's answers count only with this join's sequence.
  Arcade::Link::Transport& endpoint = *ring->transport;
  auto& fake = static_cast<FakeCabinetLink::Endpoint&>(endpoint);
  // Sequence 0 does not belong to this join, so byte 0x40 stays 0. In the next message type 1
  // writes window bytes and type 3 register bytes; the one at 0x14 also raises the interrupt, as
  // if the board ran here.
  fake.Inject(1, Message(2, 0, {{1, 0x40, {0xAB}}}));
  fake.Inject(1, Message(2, 1, {{1, 0x41, {0xCD}}, {3, 0x14, {0x01}}, {3, 0x1004, {0x09}}}));
  ring->Run(Millisecond());
  EXPECT_EQ(ring->window_ram[0x40], 0);
  EXPECT_EQ(ring->window_ram[0x41], 0xCD);
  EXPECT_EQ(ring->register_area[0x14], 0x01);
  EXPECT_TRUE(ring->host_interrupt_pending);

  // Holding the reset line sends the hold at once.
  link.sent.clear();
  ring->WriteHost(2, RESET_LINE, 0);
  ASSERT_EQ(link.sent.size(), 1u);
  const std::vector<Record> hold = Records(link.sent[0].bytes);
  ASSERT_EQ(hold.size(), 1u);
  EXPECT_EQ(hold[0].type, 2);
  EXPECT_EQ(hold[0].data, std::vector<u8>{1});
}

TEST_F(NamcoSystem12HSCTest, OutgoingRecordErrorsDropTheRest)
{
  FakeCabinetLink link;
  auto endpoint = link.Join(1);
  TestSupport::LogRecorder log;
  System12HSC::Records records;
  records.Append(1, 0, std::vector<u8>(10, 1));
  // Three bytes are too few for the five-byte header. The complete record in front of them is not
  // sent either, and the buffer is emptied.
  records.bytes.insert(records.bytes.end(), {1, 0, 0});
  System12HSC::SendRecords(*endpoint, 1, 1, 0, records);
  EXPECT_TRUE(log.Contains("HSC truncated outgoing record"));
  EXPECT_TRUE(link.sent.empty());
  EXPECT_TRUE(records.bytes.empty());
  records.Append(1, 0, std::vector<u8>(10, 1));
  // The length bytes FA 3F are 0x3FFA = 16,378; with the five header bytes and the message's own
  // two that makes 16,385. The data is really appended below, so the record is refused for its
  // length and not as cut short.
  records.bytes.insert(records.bytes.end(), {1, 0, 0, 0xFA, 0x3F});
  records.bytes.resize(records.bytes.size() + 0x3FFA);
  System12HSC::SendRecords(*endpoint, 1, 1, 0, records);
  EXPECT_TRUE(log.Contains("HSC invalid outgoing record length=16378"));
  EXPECT_TRUE(link.sent.empty());
}

TEST_F(NamcoSystem12HSCTest, CabinetOneChecksWhatComesIn)
{
  FakeCabinetLink link;
  link.SetExtraMask(2); // cabinet 2 elsewhere
  auto ring = MakeRing(link.Join(1));
  TestSupport::LogRecorder log;
  ring->Run(Millisecond());
  ASSERT_EQ(ring->remote_cabinets.size(), 1u);
  EXPECT_TRUE(log.Contains("HSC board for cabinet 2 added to the ring"));
  System12HSC::RemoteCabinet& remote = *ring->remote_cabinets[0];
  auto& fake = static_cast<FakeCabinetLink::Endpoint&>(*ring->transport);

  // Chunk 2 while the buffer holds one chunk empties it; the end record then rejects the state.
  fake.Inject(2, Message(1, 3, {{4, 0, std::vector<u8>(8192, 7)}}));
  ring->Run(Millisecond());
  EXPECT_EQ(remote.state.size(), 8192u);
  // Type 4 records carry a board state in chunks of 8,192 bytes, numbered by the parameter, so
  // chunk 1 would have to come next here.
  fake.Inject(2, Message(1, 3, {{4, 2, std::vector<u8>(100, 7)}}));
  ring->Run(Millisecond());
  EXPECT_TRUE(remote.state.empty());
  fake.Inject(2, Message(1, 3, {{5, 0, {}}}));
  ring->Run(Millisecond());
  EXPECT_TRUE(log.Contains("HSC board state from cabinet 2 was not accepted"));
  EXPECT_TRUE(remote.board->IsHeld());

  // A record running past its message ends the message; short messages and other kinds are ignored.
  std::vector<u8> cut = Message(1, 3, {{1, 0x10, {1, 2, 3}}, {1, 0x20, {4, 5, 6}}});
  // The second record still announces three bytes but has two left. The first one is applied all
  // the same, so 0x10 changes and 0x20 does not.
  cut.pop_back();
  fake.Inject(2, cut);
  // Ignored in turn: a message without a sequence byte, a kind that travels the other way, and a
  // sender that has no board in the ring.
  fake.Inject(2, {1});
  fake.Inject(2, Message(2, 3, {{1, 0x30, {9}}}));
  fake.Inject(3, Message(1, 3, {{1, 0x30, {9}}}));
  ring->Run(Millisecond());
  EXPECT_EQ((*remote.window)[0x10], 1);
  EXPECT_EQ((*remote.window)[0x20], 0);
  EXPECT_EQ((*remote.window)[0x30], 0);

  // The run below takes cabinet 2's entry away, and `remote` with it, so the remaining checks go
  // through the ring and the log.
  link.SetExtraMask(0);
  ring->Run(Millisecond());
  EXPECT_TRUE(ring->remote_cabinets.empty());
  EXPECT_TRUE(log.Contains("HSC board for cabinet 2 removed from the ring"));
}

// Words go local board, remote boards in cabinet order, back to the local board, and follow the
// ring as cabinets come and go; a board outside the ring sends nowhere.
TEST_F(NamcoSystem12HSCTest, RingDeliveryFollowsCabinetsAsTheyComeAndGo)
{
  FakeCabinetLink link;
  auto ring = MakeRing(link.Join(1));
  // Shares the ring's window and owner, and the number 4 with a possible member, yet is not in the
  // ring: the sender has to be recognised by identity and not by its number.
  System12HSC::Board outsider(4, ring->window_ram.data(), ring.get(), &System12HSC::DeliverRingWords);
  struct Step
  {
    u32 mask;                    // cabinets elsewhere
    std::vector<u8> order;       // the ring from the local board, by cabinet
  };
  // Mask bits count from cabinet 1, so 0b1010 is cabinets 2 and 4. The steps take a board from the
  // middle, shrink the ring to the local board and then grow it again.
  const Step steps[] = {{0b1110, {1, 2, 3, 4}}, {0b1010, {1, 2, 4}}, {0b0000, {1}}, {0b0100, {1, 3}}};
  for (const Step& step : steps)
  {
    link.SetExtraMask(step.mask);
    ring->Run(Millisecond());
    std::vector<System12HSC::Board*> boards{ring->local_board.get(), &outsider};
    for (const auto& remote : ring->remote_cabinets)
      boards.push_back(remote->board.get());
    const auto by_cabinet = [&](u8 cabinet) {
      for (System12HSC::Board* board : boards)
      {
        if (board != &outsider && board->cabinet == cabinet)
          return board;
      }
      return static_cast<System12HSC::Board*>(nullptr);
    };
    // A board with its receiver off drops incoming words, which would look like a missed delivery.
    // Boards may be new in each step, so this is set every time.
    for (System12HSC::Board* board : boards)
      board->receiver_enabled = true;
    for (size_t i = 0; i <= step.order.size(); i++)
    {
      System12HSC::Board* const sender = (i < step.order.size()) ? by_cabinet(step.order[i]) : &outsider;
      ASSERT_NE(sender, nullptr);
      for (System12HSC::Board* board : boards)
        board->receive_queue.clear();
      const u16 word = 0x1A5;
      System12HSC::DeliverRingWords(ring.get(), *sender, std::span<const u16>(&word, 1));
      // The next board in order, wrapping around: in {1, 2, 4} cabinet 4 sends to index 3 % 3 = 0,
      // cabinet 1. The outsider, whose turn is the extra last pass, and a board alone in the ring
      // reach nobody.
      System12HSC::Board* const expected =
        (i == step.order.size() || step.order.size() == 1) ? nullptr
                                                           : by_cabinet(step.order[(i + 1) % step.order.size()]);
      for (System12HSC::Board* board : boards)
      {
        EXPECT_EQ(board->receive_queue.size(), board == expected ? 1u : 0u)
          << "mask " << step.mask << " sender " << int{sender->cabinet} << " board " << int{board->cabinet};
      }
    }
  }
}

TEST_F(NamcoSystem12HSCTest, TokenCirclesRingsOfTwoToFourBoards)
{
  constexpr u8 ROUNDS_PER_BOARD = 8;
  for (u8 boards = 2; boards <= 4; boards++)
  {
    FakeCabinetLink link;
    std::vector<std::unique_ptr<System12HSC>> cabinets;
    for (u8 c = 1; c <= boards; c++)
    {
      cabinets.push_back(MakeRing(link.Join(c)));
      // The limit counts hops, not rounds: 8 rounds with three boards need 24.
      LoadToken(*cabinets.back(), c == 1, static_cast<u8>(ROUNDS_PER_BOARD * boards));
    }
    // The other cabinets hand their boards to cabinet 1 first; then cabinet 1 starts the token.
    for (u8 c = 2; c <= boards; c++)
      cabinets[c - 1]->WriteHost(2, RESET_LINE + 2, 0);
    // This run lets cabinet 1 take in the other windows and releases. If the starter went first,
    // its token could reach a board whose receiver is still off and be lost.
    cabinets[0]->Run(Millisecond());
    cabinets[0]->WriteHost(2, RESET_LINE + 2, 0);
    for (u32 ms = 0; ms < 40; ms++)
    {
      for (auto& cabinet : cabinets)
        cabinet->Run(Millisecond());
    }
    EXPECT_EQ(link.bad_sizes, 0u);
    for (u8 c = 1; c <= boards; c++)
    {
      System12HSC& cabinet = *cabinets[c - 1];
      EXPECT_EQ(WindowHalf(cabinet, ROUNDS), ROUNDS_PER_BOARD) << int{boards} << " boards, cabinet " << int{c};
      // Hops count from 0. With three boards the 24 hops end at 23 on cabinet 1, where the token
      // returns; cabinet 2 last saw 7 * 3 + 0 = 21 and cabinet 3 saw 22.
      const u32 last_hop = (c == 1) ? ROUNDS_PER_BOARD * boards - 1 : (ROUNDS_PER_BOARD - 1) * boards + c - 2;
      u32 byte = 0;
      ASSERT_TRUE(cabinet.ReadHost(1, WINDOW + (LAST_HOP ^ 1), &byte));
      EXPECT_EQ(byte, last_hop) << int{boards} << " boards, cabinet " << int{c};
    }
  }
}

// A ring powered on again is a new ring: every board (the remote one on cabinet 1 too) writes the
// state of a new board, and the token goes round the same way again.
TEST_F(NamcoSystem12HSCTest, RingPoweredOnAgainRunsLikeANewRing)
{
  FakeCabinetLink link;
  std::vector<std::unique_ptr<System12HSC>> cabinets;
  cabinets.push_back(MakeRing(link.Join(1)));
  cabinets.push_back(MakeRing(link.Join(2)));
  // Loads, starts and runs the token and returns what must repeat: both windows, then the states
  // of cabinet 1's own board and of the one it runs for cabinet 2. The program is loaded each time
  // because powering on clears the windows.
  const auto run_token = [&]() {
    for (u8 c = 1; c <= 2; c++)
      LoadToken(*cabinets[c - 1], c == 1, 16);
    cabinets[1]->WriteHost(2, RESET_LINE + 2, 0);
    cabinets[0]->Run(Millisecond());
    cabinets[0]->WriteHost(2, RESET_LINE + 2, 0);
    for (u32 ms = 0; ms < 40; ms++)
    {
      for (auto& cabinet : cabinets)
        cabinet->Run(Millisecond());
    }
    std::vector<std::vector<u8>> states;
    for (auto& cabinet : cabinets)
      states.push_back(std::vector<u8>(cabinet->window_ram.begin(), cabinet->window_ram.end()));
    states.push_back(System12HSC::WriteBoardState(*cabinets[0]->local_board));
    states.push_back(System12HSC::WriteBoardState(*cabinets[0]->remote_cabinets.at(0)->board));
    return states;
  };
  const std::vector<std::vector<u8>> first = run_token();
  // Shows that the token really went round, 16 hops over two boards, so that equal results mean
  // something.
  ASSERT_EQ(WindowHalf(*cabinets[1], ROUNDS), 8u);

  // The same rings and link are used again; cabinet 1 keeps its entry for cabinet 2, and the board
  // in it starts over.
  for (auto& cabinet : cabinets)
    cabinet->PowerOn();
  const std::array<u8, System12HSC::WINDOW_SIZE> window = {};
  for (u8 c = 1; c <= 2; c++)
  {
    System12HSC& ring = *cabinets[c - 1];
    EXPECT_TRUE(ring.reset_held && !ring.remote_mode && ring.outgoing.bytes.empty());
    EXPECT_EQ(ring.window_ram, window);
    EXPECT_TRUE(ring.local_board->IsHeld());
    // The new board needs the same cabinet number, as its power-on memory depends on it. The
    // missing owner makes no difference to the written state.
    const System12HSC::Board fresh(c, ring.window_ram.data(), nullptr, &System12HSC::DeliverRingWords);
    EXPECT_EQ(System12HSC::WriteBoardState(*ring.local_board), System12HSC::WriteBoardState(fresh));
  }
  System12HSC::RemoteCabinet& remote = *cabinets[0]->remote_cabinets.at(0);
  const System12HSC::Board fresh(2, remote.window->data(), nullptr, &System12HSC::DeliverRingWords);
  EXPECT_EQ(*remote.window, window);
  EXPECT_EQ(System12HSC::WriteBoardState(*remote.board), System12HSC::WriteBoardState(fresh));

  EXPECT_EQ(run_token(), first);
}

// The boards' data windows and quiet pages change nothing: a four-board ring whose cores go
// through the memory callbacks alone, every store reading first, ends with the same board states
// and window RAMs.
TEST_F(NamcoSystem12HSCTest, DataWindowsAndQuietPagesRunTheRingLikeTheCallbacks)
{
  // One link with its four cabinets. The link is declared first so that it is destroyed after the
  // rings that hold its endpoints. Boards lists the boards that execute, all of them on cabinet 1.
  struct Ring
  {
    FakeCabinetLink link;
    std::vector<std::unique_ptr<System12HSC>> cabinets;
    std::vector<System12HSC::Board*> Boards() const
    {
      std::vector<System12HSC::Board*> boards{cabinets[0]->local_board.get()};
      for (const auto& remote : cabinets[0]->remote_cabinets)
        boards.push_back(remote->board.get());
      return boards;
    }
  };
  Ring windowed, callbacks;
  for (Ring* ring : {&windowed, &callbacks})
  {
    for (u8 c = 1; c <= 4; c++)
    {
      ring->cabinets.push_back(MakeRing(ring->link.Join(c)));
      LoadToken(*ring->cabinets.back(), c == 1, 0);
    }
    for (u8 c = 2; c <= 4; c++)
      ring->cabinets[c - 1]->WriteHost(2, RESET_LINE + 2, 0);
    ring->cabinets[0]->Run(Millisecond());
    ring->cabinets[0]->WriteHost(2, RESET_LINE + 2, 0);
  }
  ASSERT_EQ(callbacks.Boards().size(), 4u);
  // The page tables are taken away after the boards have been released, as a release sets them up
  // again. Both rings have run equally far by now, so they still match.
  for (System12HSC::Board* board : callbacks.Boards())
  {
    board->core->read_pages = board->core->write_pages = nullptr;
    board->core->quiet_read_pages = nullptr;
  }

  for (u32 ms = 0; ms < 20; ms++)
  {
    for (Ring* ring : {&windowed, &callbacks})
    {
      for (auto& cabinet : ring->cabinets)
        cabinet->Run(Millisecond());
    }
  }
  const std::vector<System12HSC::Board*> a = windowed.Boards(), b = callbacks.Boards();
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++)
  {
    // A release during the run would have brought the tables back and turned this into a
    // comparison of two equal setups.
    EXPECT_EQ(b[i]->core->read_pages, nullptr) << "board " << i << " was released again";
    EXPECT_NE(a[i]->core->read_pages, nullptr);
    EXPECT_EQ(System12HSC::WriteBoardState(*a[i]), System12HSC::WriteBoardState(*b[i])) << "board " << i;
    EXPECT_TRUE(std::equal(a[i]->window_ram, a[i]->window_ram + System12HSC::Board::WINDOW_SIZE, b[i]->window_ram))
      << "board " << i;
  }
  // The other cabinets' windows follow their boards' writes through the window hook.
  for (u8 c = 1; c < 4; c++)
    EXPECT_EQ(windowed.cabinets[c]->window_ram, callbacks.cabinets[c]->window_ram) << "cabinet " << int{c + 1};
  // Two idle rings would be equal as well, so the rounds are checked too.
  EXPECT_GT(WindowHalf(*windowed.cabinets[1], ROUNDS), 20u) << "the token went round";
}

TEST_F(NamcoSystem12HSCTest, RunningBoardMovesToCabinetOneAndContinuesIdentically)
{
  // Both rings start as cabinet 2 with no cabinet 1 on their links, so each runs its own board.
  // Cabinet 1 joins one link later; the other ring is the reference whose board never moves.
  FakeCabinetLink link, alone;
  auto moving = MakeRing(link.Join(2));
  auto reference = MakeRing(alone.Join(2));
  for (System12HSC* ring : {moving.get(), reference.get()})
  {
    LoadToken(*ring, false, 0);
    ring->WriteHost(2, RESET_LINE + 2, 0);
    ASSERT_FALSE(ring->local_board->IsHeld());
    ring->Run(Millisecond()); // the program turns its receiver on
    // At 64 states a word the 2,000 words last 128,000 states, long enough for some to be queued
    // at the move; the receive queue has to travel with the board.
    ring->local_board->Receive(std::vector<u16>(2000, 0x120));
  }
  for (u32 ms = 0; ms < 3; ms++)
  {
    moving->Run(Millisecond());
    reference->Run(Millisecond());
  }
  ASSERT_FALSE(reference->local_board->receive_queue.empty()) << "words still queued when the board moves";

  TestSupport::LogRecorder log;
  auto cabinet1 = MakeRing(link.Join(1));
  cabinet1->Run(Millisecond()); // cabinet 2 joins the ring
  // No time passes in this run, which sends the state, or in cabinet 1's next one, which takes it
  // in. Otherwise the board could drift from its reference.
  moving->Run(0);               // and moves
  EXPECT_TRUE(log.Contains("HSC board for cabinet 2 moved to cabinet 1"));
  EXPECT_TRUE(moving->local_board->IsHeld());
  cabinet1->Run(0);
  ASSERT_TRUE(log.Contains("HSC board for cabinet 2 resumed on cabinet 1"));
  System12HSC::Board& moved = *cabinet1->remote_cabinets.at(0)->board;
  System12HSC::Board& stayed = *reference->local_board;

  // Driven slice by slice instead of through the rings, both boards get the same 200 * 256 =
  // 51,200 states.
  for (u32 slice = 0; slice < 200; slice++)
  {
    moved.RunSlice(256);
    stayed.RunSlice(256);
  }
  EXPECT_EQ(moved.core->pc, stayed.core->pc);
  EXPECT_EQ(moved.core->ccr, stayed.core->ccr);
  EXPECT_TRUE(std::equal(std::begin(moved.core->er), std::end(moved.core->er), std::begin(stayed.core->er)));
  EXPECT_EQ(moved.board_ram, stayed.board_ram);
  EXPECT_EQ(moved.ring_buffer, stayed.ring_buffer);
  EXPECT_EQ(moved.ninth_bits, stayed.ninth_bits);
  EXPECT_EQ(moved.onchip, stayed.onchip);
  EXPECT_EQ(moved.receive_queue, stayed.receive_queue);
  EXPECT_EQ(moved.receive_pointer, stayed.receive_pointer);
  EXPECT_EQ(moved.state_balance, stayed.state_balance);
  EXPECT_EQ(System12HSC::WriteBoardState(moved), System12HSC::WriteBoardState(stayed));
  EXPECT_TRUE(std::equal(cabinet1->remote_cabinets[0]->window->begin(), cabinet1->remote_cabinets[0]->window->end(),
                         reference->window_ram.begin()));
}

TEST_F(NamcoSystem12HSCTest, DamagedStatesAreRejectedAndGapsWrittenAsZero)
{
  auto ring = MakeRing();
  LoadToken(*ring, false, 0);
  ring->WriteHost(2, RESET_LINE + 2, 0);
  System12HSC::Board& board = *ring->local_board;
  board.transmit_address = 0x1FFF;
  board.QueueTransmit(3);
  board.core->er[3] = 0x12345678;
  const std::vector<u8> state = System12HSC::WriteBoardState(board);
  ASSERT_EQ(state.size(), 147916u + 4 + 8);
  // Unused bytes between the fields must be zero, because the tests here compare states byte for
  // byte. The job queued above takes the last 8 bytes, with its address at 147916 + 4 and two gap
  // bytes after it.
  for (const size_t gap : {13u, 14u, 15u, 63u, 64u, 65u + 5, 65u + 218, 289u + 29, 289u + 62, 147916u + 4 + 2, 147916u + 4 + 3})
    EXPECT_EQ(state[gap], 0) << "gap at " << gap;

  struct Case
  {
    const char* name;
    size_t offset;
    std::vector<u8> bytes;
    bool holds;
  };
  // The two cases beyond 13 bits or the ring store 00 20, little-endian 0x2000, one above the
  // highest address 0x1FFF. N becomes 256, far more entries than the 12 bytes after it can hold.
  const std::vector<Case> cases = {
    {"wrong magic", 0, {'H', 'S', 'C', '2'}, false},
    {"wrong tag", 4, {0x29}, false},
    {"clear source 5 in channel 2", 65 + 2 * 40 + 32, {5, 0, 0, 0}, false},
    {"prescaler shift 4", 65 + 36, {4}, false},
    {"N beyond the data", 147912, {0, 1, 0, 0}, false},
    {"job address beyond 13 bits", 147916 + 4, {0x00, 0x20}, false},
    {"receive pointer beyond the ring", 147897, {0x00, 0x20}, false},
  };
  for (const Case& c : cases)
  {
    auto target = std::make_unique<System12HSC::Board>(2, ring->window_ram.data(), ring.get(),
                                                       &System12HSC::DeliverRingWords);
    std::vector<u8> damaged = state;
    std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + c.offset);
    // Starts as the opposite of what is expected, so the check fails if the call leaves it alone.
    bool hold = true;
    EXPECT_FALSE(System12HSC::ReadBoardState(*target, damaged, &hold)) << c.name;
    EXPECT_EQ(hold, c.holds) << c.name;
    EXPECT_TRUE(target->IsHeld()) << c.name;
    // The state carries 0x12345678 in ER3, so 0 shows that the damage is found before any of it
    // reaches this register.
    EXPECT_EQ(target->core->er[3], 0u) << c.name << ": nothing applied";
  }
  // Ending early in the fixed part or running on holds the board; a job list cut short is a count
  // that does not fit.
  for (const auto& [size, holds] : std::vector<std::pair<size_t, bool>>{
         {state.size() + 1, true}, {size_t{100}, true}, {state.size() - 1, false}})
  {
    System12HSC::Board target(2, ring->window_ram.data(), ring.get(), &System12HSC::DeliverRingWords);
    std::vector<u8> resized = state;
    resized.resize(size);
    bool hold = !holds;
    EXPECT_FALSE(System12HSC::ReadBoardState(target, resized, &hold)) << size;
    EXPECT_EQ(hold, holds) << size;
  }
  System12HSC::Board target(2, ring->window_ram.data(), ring.get(), &System12HSC::DeliverRingWords);
  bool hold = false;
  ASSERT_TRUE(System12HSC::ReadBoardState(target, state, &hold));
  EXPECT_EQ(target.core->er[3], 0x12345678u);
  EXPECT_EQ(System12HSC::WriteBoardState(target), state);
}

} // namespace

namespace
{

TEST_F(NamcoSystem12HSCTest, KartDuelBoardReachesItsHSCThroughTheExpansionWindow)
{
  Game game;
  game.set_name = "kartduel";
  game.machine_config = "kartduel";
  ASSERT_TRUE(Boot(game));
  ASSERT_TRUE(Board().hsc);
  // Expansion bus accesses reach the ring with the window's byte order intact: 0xBEEF puts BE at
  // byte 0, which a byte read at host offset 1 returns.
  EXPECT_TRUE(NamcoSystem12::WriteEXP1(2, WINDOW, 0xBEEF));
  EXPECT_EQ(Board().hsc->window_ram[0], 0xBE);
  EXPECT_EQ(NamcoSystem12::ReadEXP1(1, WINDOW + 1), 0xBEu);
  EXPECT_EQ(NamcoSystem12::ReadEXP1(2, RESET_LINE), 0xFFFFFFFFu) << "the reset line is write-only";
  EXPECT_TRUE(Board().hsc->timing_event && Board().hsc->timing_event->IsActive());
  NamcoSystem12::Reset();
  EXPECT_EQ(Board().hsc->window_ram[0], 0);
}

} // namespace

#include "core/settings.h"

#include <thread>

namespace
{

// Runs the cabinets' events until `done` holds; the link's thread delivers in between.
template<typename Done>
bool RunUntil(std::vector<std::unique_ptr<System12HSC>>& cabinets, u32 ms, Done&& done)
{
  // `ms` goes to Run as a tick count: with 0 the cabinets are served without emulated time
  // passing. The sleeps alone make 20,000 * 500 microseconds, so at least ten seconds go by before
  // this gives up with false.
  for (u32 round = 0; round < 20000; round++)
  {
    for (auto& cabinet : cabinets)
      cabinet->Run(ms);
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

TEST_F(NamcoSystem12HSCTest, TokenCirclesTwoCabinetsOverTheLoopbackLink)
{
  // Create takes its link settings from g_settings, so both cabinets are made with the same port
  // and different numbers, and the old settings are put back once both exist.
  const Settings saved = g_settings;
  g_settings.system_link_enabled = true;
  g_settings.system_link_port = TestSupport::FreeLoopbackPort();
  g_settings.system_link_server_address = "127.0.0.1";
  std::vector<std::unique_ptr<System12HSC>> cabinets;
  for (u8 c = 1; c <= 2; c++)
  {
    g_settings.system_link_cabinet_id = c;
    cabinets.push_back(System12HSC::Create("namco_system12_hsc/kartduel"));
    ASSERT_TRUE(cabinets.back()->transport);
    cabinets.back()->Reset();
  }
  g_settings = saved;
  // Mask 3 has the bits of cabinets 1 and 2, so cabinet 2 sees the link complete before anything
  // is loaded or released.
  ASSERT_TRUE(RunUntil(cabinets, 0, [&]() { return cabinets[1]->transport->GetConnectedMask() == 3; }));

  constexpr u8 ROUNDS_PER_BOARD = 6;
  LoadToken(*cabinets[0], true, 2 * ROUNDS_PER_BOARD);
  LoadToken(*cabinets[1], false, 0);
  cabinets[1]->WriteHost(2, RESET_LINE + 2, 0);
  EXPECT_TRUE(cabinets[1]->remote_mode);
  // Delivery takes real time here, so the test waits until cabinet 1 runs the other board.
  // Starting the token before that board's receiver is on would lose it.
  ASSERT_TRUE(RunUntil(cabinets, 0, [&]() {
    return !cabinets[0]->remote_cabinets.empty() && cabinets[0]->remote_cabinets[0]->board->IsRunning();
  }));
  const u32 ms = System::GetTicksPerSecond() / 1000;
  cabinets[0]->Run(ms); // cabinet 2's board turns its receiver on
  cabinets[0]->WriteHost(2, RESET_LINE + 2, 0);
  EXPECT_TRUE(RunUntil(cabinets, ms, [&]() {
    return WindowHalf(*cabinets[0], ROUNDS) == ROUNDS_PER_BOARD && WindowHalf(*cabinets[1], ROUNDS) == ROUNDS_PER_BOARD;
  }));
  u32 hop = 0;
  ASSERT_TRUE(cabinets[1]->ReadHost(1, WINDOW + (LAST_HOP ^ 1), &hop));
  // Twelve hops over two boards: cabinet 2 sees the even ones from 0, so its sixth round is hop 5
  // * 2 = 10.
  EXPECT_EQ(hop, (ROUNDS_PER_BOARD - 1) * 2u);
}

} // namespace
