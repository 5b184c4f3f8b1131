// JVS I/O: the chain of I/O nodes behind a main board's JVS line and the Namco EM nodes on it.
// Frames arrive with the sync byte and escapes already removed.
#pragma once

#include "common/types.h"

#include <array>
#include <functional>
#include <span>
#include <vector>

class StateWrapper;

namespace Arcade::JVS {

static constexpr u32 RESPONSE_SIZE = 256;
static constexpr u8 BROADCAST_ADDRESS = 0xFF;
static constexpr u8 UNASSIGNED_ADDRESS = 0xFF;

// One reply: data[0] is the packet status, then per command a report byte and its data.
struct Response
{
  std::array<u8, RESPONSE_SIZE> data{};
  u32 length = 0; // 0: no reply
  bool reset = false;
  bool addressed = false; // no node on the chain still lacks an address
};

class Node
{
public:
  virtual ~Node() = default;
  virtual void Reset() = 0;
  // Gets the whole frame, address and length bytes included; fills data and length only.
  virtual Response ProcessPacket(std::span<const u8> frame) = 0;

  u8 GetAddress() const { return m_address; }
  void SetAddress(u8 address) { m_address = address; }

protected:
  u8 m_address = UNASSIGNED_ADDRESS;
};

// Up to eight nodes in chain order; the chain does not own them.
class DeviceChain
{
public:
  static constexpr u32 MAX_NODES = 8;

  // False when the chain is full.
  bool AddNode(Node* node);
  u32 GetNodeCount() const { return m_count; }

  Response ProcessFrame(std::span<const u8> frame);

private:
  std::array<Node*, MAX_NODES> m_nodes{};
  u32 m_count = 0;
};

// Namco EM I/O1-02: the Techno Drive steering, pedals, switches and coins.
class NamcoEMIO102 final : public Node
{
public:
  void Reset() override;
  Response ProcessPacket(std::span<const u8> frame) override;

  bool DoState(StateWrapper& sw);

  u16 GetCoinCounter(u32 slot) const { return m_coin_counters[slot]; }
  const std::array<u8, 3>& GetOutputs() const { return m_outputs; }

private:
  std::array<u16, 2> m_coin_counters{};
  std::array<u8, 2> m_previous_coin{};
  std::array<u8, 3> m_outputs{};
  u8 m_test_latch = 0;
  u8 m_previous_test = 0;
};

// Namco EM Pri1-01: the Techno Drive printer.
class NamcoEMPri101 final : public Node
{
public:
  static constexpr u32 PRINT_BUFFER_LIMIT = 0x400000;
  using PrintCallback = std::function<void(std::span<const u8>)>;

  void Reset() override;
  Response ProcessPacket(std::span<const u8> frame) override;

  bool DoState(StateWrapper& sw);

  void SetPrintCallback(PrintCallback callback) { m_print_callback = std::move(callback); }
  const std::vector<u8>& GetPrintBuffer() const { return m_print_buffer; }

private:
  PrintCallback m_print_callback;
  std::vector<u8> m_print_buffer;
};

} // namespace Arcade::JVS
