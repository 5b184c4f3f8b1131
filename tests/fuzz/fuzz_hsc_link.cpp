// The System 12 HSC link's input from other cabinets: messages to cabinet 1 (window, reset line and
// migrating-state records from cabinet 2), messages from cabinet 1 to a cabinet in remote mode, and
// a migrating board state read on its own. The first byte picks the case; messages are led by a
// 16-bit little-endian size. With VORLAX_FUZZ_SEED_DIR set, the protocol tests' messages and a
// valid board state are written there first.
#include "core/arcade/namco_system12/namco_system12_hsc.h"

#include "common/log.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Arcade::Namco::System12HSC;

// A link of one cabinet whose peers exist only in the mask; messages come from the input.
class InputLink final : public Arcade::Link::Transport
{
public:
  InputLink(u8 cabinet, u32 mask) : m_cabinet(cabinet), m_mask(mask) {}
  u8 GetCabinetID() const override { return m_cabinet; }
  u32 GetConnectedMask() const override { return m_mask; }
  void Send(u8, std::span<const u8> message) override
  {
    if (message.empty() || message.size() > MAX_MESSAGE_SIZE)
      std::abort();
  }
  bool Receive(u8* source, std::vector<u8>* message) override
  {
    if (queue.empty())
      return false;
    *source = m_cabinet == 1 ? 2 : 1;
    *message = std::move(queue.front());
    queue.pop_front();
    return true;
  }
  std::deque<std::vector<u8>> queue;

private:
  u8 m_cabinet;
  u32 m_mask;
};

enum Case : u8
{
  TO_CABINET_1,
  FROM_CABINET_1,
  BOARD_STATE,
  CASE_COUNT,
};

std::vector<u8> Record(u8 type, u16 parameter, const std::vector<u8>& data)
{
  std::vector<u8> out = {type, static_cast<u8>(parameter), static_cast<u8>(parameter >> 8),
                         static_cast<u8>(data.size()), static_cast<u8>(data.size() >> 8)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

void WriteSeed(const std::string& path, u8 which, const std::vector<std::vector<u8>>& messages)
{
  std::vector<u8> seed = {which};
  for (const std::vector<u8>& message : messages)
  {
    seed.push_back(static_cast<u8>(message.size()));
    seed.push_back(static_cast<u8>(message.size() >> 8));
    seed.insert(seed.end(), message.begin(), message.end());
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(seed.data()), seed.size());
}

void WriteSeeds(const std::string& folder)
{
  const auto message = [](u8 kind, u8 sequence, std::initializer_list<std::vector<u8>> records) {
    std::vector<u8> out = {kind, sequence};
    for (const std::vector<u8>& r : records)
      out.insert(out.end(), r.begin(), r.end());
    return out;
  };
  WriteSeed(folder + "/window_and_release", TO_CABINET_1,
            {message(1, 1, {Record(1, 0x0000, std::vector<u8>(64, 0x11)), Record(1, 0x0100, {1, 2, 3, 4, 5})}),
             message(1, 1, {Record(2, 0, {0})}), message(1, 1, {Record(2, 0, {1})})});
  WriteSeed(folder + "/state_chunks", TO_CABINET_1,
            {message(1, 3, {Record(4, 0, std::vector<u8>(8192, 7))}), message(1, 3, {Record(4, 2, {1, 2})}),
             message(1, 3, {Record(5, 0, {})})});
  WriteSeed(folder + "/from_cabinet_1", FROM_CABINET_1,
            {message(2, 1, {Record(1, 0x41, {0xCD}), Record(3, 0x14, {1}), Record(3, 0x16, {0})}),
             message(2, 0, {Record(1, 0x40, {0xAB})})});

  std::array<u8, System12HSC::WINDOW_SIZE> window = {};
  System12HSC::Board board(2, window.data(), nullptr, [](void*, System12HSC::Board&, std::span<const u16>) {});
  board.SetHeld(false);
  board.Receive(std::vector<u16>{0x101});
  board.QueueTransmit(5);
  std::vector<u8> state = {BOARD_STATE};
  const std::vector<u8> bytes = System12HSC::WriteBoardState(board);
  state.insert(state.end(), bytes.begin(), bytes.end());
  std::ofstream(folder + "/board_state", std::ios::binary).write(reinterpret_cast<const char*>(state.data()),
                                                                  state.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

// The rings and the board are built once; each input starts from their power-on reset, which costs
// far less than building the boards' memories anew.
struct Rings
{
  InputLink* links[2];
  std::unique_ptr<System12HSC> rings[2]; // cabinet 1, cabinet 2
  std::array<u8, System12HSC::WINDOW_SIZE> window = {};
  System12HSC::Board board{2, window.data(), nullptr, [](void*, System12HSC::Board&, std::span<const u16>) {}};

  Rings()
  {
    for (u8 i = 0; i < 2; i++)
    {
      auto link = std::make_unique<InputLink>(static_cast<u8>(i + 1), 0b11);
      links[i] = link.get();
      rings[i] = System12HSC::Create(std::move(link));
    }
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || data[0] >= CASE_COUNT)
    return 0;
  const std::span<const u8> input(data + 1, size - 1);
  static Rings* const s = new Rings();

  if (data[0] == BOARD_STATE)
  {
    System12HSC::Board& board = s->board;
    board.PowerOn();
    s->window.fill(0);
    bool hold = false;
    if (System12HSC::ReadBoardState(board, input, &hold))
    {
      for (u32 slice = 0; slice < 8; slice++)
        board.RunSlice(256);
    }
    return 0;
  }

  const bool to_cabinet_1 = (data[0] == TO_CABINET_1);
  InputLink& queue = *s->links[to_cabinet_1 ? 0 : 1];
  System12HSC* const ring = s->rings[to_cabinet_1 ? 0 : 1].get();
  queue.queue.clear();
  ring->PowerOn();
  if (!to_cabinet_1)
    ring->SetResetLine(false); // remote mode, first join
  ring->Run(0);
  // The boards run a short while after each of the first messages; the ones after those are
  // still read, with no time between them, so that long inputs cost no more than short ones.
  constexpr u32 RUN_MESSAGES = 1024;
  size_t at = 0;
  for (u32 message = 0; input.size() - at >= 2; message++)
  {
    const size_t length = std::min<size_t>(input[at] | (input[at + 1] << 8), input.size() - at - 2);
    queue.queue.emplace_back(input.begin() + at + 2, input.begin() + at + 2 + length);
    at += 2 + length;
    ring->Run(message < RUN_MESSAGES ? 64 : 0);
  }
  return 0;
}
