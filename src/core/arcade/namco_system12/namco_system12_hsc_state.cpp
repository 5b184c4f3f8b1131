// A board's complete state as it moves from its own cabinet to cabinet 1. The layout is fixed by
// the peers' offsets; it is written and read field by field (alignment gaps written as zero), and
// every length, count, pointer and record is checked before the board is touched.
#include "core/arcade/namco_system12/namco_system12_hsc.h"

#include <algorithm>
#include <cstring>

namespace Arcade::Namco
{
namespace
{

// DecodeState checks these four bytes and the tag before all else. A mismatch in either is
// Invalid, while a state too short to hold them is Short.
constexpr u8 MAGIC[4] = {'H', 'S', 'C', '1'};
constexpr u32 TAG = 0x048E1028;
// Highest address accepted for a queued transmit job and for the receive pointer.
constexpr u32 RING_MASK = 0x1FFF;
// A balance beyond a slice, or below what one instruction with a whole DMA block can take, never
// comes from a running board.
constexpr s64 MIN_BALANCE = -(s64{1} << 20);
// Both limits are inclusive: a balance of 256 passes and 257 is Invalid.
constexpr s64 MAX_BALANCE = 256;

// Appends values in host byte order and adds no padding of its own, so each alignment gap of the
// layout has to be written with Zeros.
class Writer
{
public:
  // The argument's type decides how many bytes go out, so the casts at the call sites are part of
  // the format.
  template<typename T>
  void Value(T value)
  {
    u8 bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    m_out.insert(m_out.end(), bytes, bytes + sizeof(T));
  }
  void Bytes(std::span<const u8> bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }
  void Zeros(size_t count) { m_out.insert(m_out.end(), count, 0); }
  // Moves the buffer out, so this is the last call on a Writer.
  std::vector<u8> Take() { return std::move(m_out); }

private:
  std::vector<u8> m_out;
};

// A bounds-checked cursor over the input. A read that does not fit fails and leaves the position
// where it was.
class Reader
{
public:
  explicit Reader(std::span<const u8> in) : m_in(in) {}

  template<typename T>
  bool Value(T* value)
  {
    // m_at never passes the end, so this subtraction cannot wrap, whereas m_at plus a huge count
    // could.
    if (m_in.size() - m_at < sizeof(T))
      return false;
    std::memcpy(value, &m_in[m_at], sizeof(T));
    m_at += sizeof(T);
    return true;
  }
  const u8* Bytes(size_t count)
  {
    if (m_in.size() - m_at < count)
      return nullptr;
    const u8* p = &m_in[m_at];
    m_at += count;
    return p;
  }
  size_t Left() const { return m_in.size() - m_at; }

private:
  std::span<const u8> m_in;
  size_t m_at = 0;
};

// Every field of the state, read and checked before any reaches the board.
struct DecodedState
{
  u32 pc;
  u8 ccr;
  std::array<u32, 8> er;
  u8 sleeping;
  H8InterruptState interrupts;
  // These block pointers lead into the input span and own nothing, so the input must outlive the
  // struct. After a Short result some of them may never have been set.
  const u8* timers;
  const u8* system;
  const u8* dmac;
  u32 dmac_end_flags;
  const u8* board_ram;
  const u8* ring;
  const u8* ninth;
  const u8* onchip;
  s64 balance;
  u32 timer_states_pending;
  std::array<u16, 4> a;
  std::array<u16, 8> b;
  std::array<u16, 4> c;
  u16 receive_pointer, latched_receive_pointer, transmit_address;
  u8 receiver_enabled;
  u32 receive_states, transmit_states;
  std::vector<u16> words;
  std::vector<System12HSCBoard::TransmitJob> jobs;
};

enum class Decode
{
  Ok,
  Short,   // ran out, or bytes left over: the board is held
  Invalid, // a field outside its range: the board is left as it was
};

// Stops at the first value that does not fit. Elements read before that stay changed, which does
// no harm while the target is a DecodedState.
template<size_t N>
bool Array(Reader& in, std::array<u16, N>& out)
{
  for (u16& v : out)
  {
    if (!in.Value(&v))
      return false;
  }
  return true;
}

// Takes the fields in exactly the order and widths that WriteBoardState writes, so the two must
// change together.
Decode DecodeState(std::span<const u8> state, DecodedState& d)
{
  Reader in(state);
  const u8* magic = in.Bytes(4);
  u32 tag = 0;
  if (!magic || !in.Value(&tag))
    return Decode::Short;
  if (std::memcmp(magic, MAGIC, 4) != 0 || tag != TAG)
    return Decode::Invalid;
  const u8* gap;
  // Magic 4, tag 4, pc 4 and ccr 1 make 13 bytes; the three gap bytes bring er to offset 16. Their
  // contents are ignored.
  if (!in.Value(&d.pc) || !in.Value(&d.ccr) || !(gap = in.Bytes(3)))
    return Decode::Short;
  for (u32& r : d.er)
  {
    if (!in.Value(&r))
      return Decode::Short;
  }
  u8 ipra = 0, iprb = 0;
  if (!in.Value(&d.sleeping) || !in.Value(&d.interrupts.pending) || !in.Value(&d.interrupts.irq_levels) ||
      !in.Value(&d.interrupts.ier) || !in.Value(&d.interrupts.isr) || !in.Value(&d.interrupts.iscr) ||
      !in.Value(&ipra) || !in.Value(&iprb) || !in.Bytes(2))
  {
    return Decode::Short;
  }
  // IPRA is the low byte: ipra 0x12 and iprb 0x34 give 0x3412.
  d.interrupts.ipr = static_cast<u16>(ipra | (iprb << 8));
  // The operands run left to right and stop at the first failure, so their order is the layout
  // itself.
  if (!(d.timers = in.Bytes(HSCOnChipPeripherals::TIMER_RECORD_SIZE)) ||
      !(d.system = in.Bytes(HSCOnChipPeripherals::SYSTEM_RECORD_SIZE)) || !(d.dmac = in.Bytes(32)) ||
      !in.Value(&d.dmac_end_flags) || !(d.board_ram = in.Bytes(System12HSCBoard::BOARD_RAM_SIZE)) ||
      !(d.ring = in.Bytes(System12HSCBoard::RING_SIZE)) || !(d.ninth = in.Bytes(System12HSCBoard::RING_SIZE)) ||
      !(d.onchip = in.Bytes(System12HSCBoard::ONCHIP_SIZE)) || !in.Value(&d.balance) ||
      !in.Value(&d.timer_states_pending) || !Array(in, d.a) || !Array(in, d.b) || !Array(in, d.c) ||
      !in.Value(&d.receive_pointer) || !in.Value(&d.latched_receive_pointer) || !in.Value(&d.transmit_address) ||
      !in.Value(&d.receiver_enabled) || !in.Value(&d.receive_states) || !in.Value(&d.transmit_states))
  {
    return Decode::Short;
  }
  u32 count = 0;
  if (!in.Value(&count))
    return Decode::Short;
  // Dividing what is left avoids the overflow that count * 2 could have, and bounds the resize by
  // the bytes present. With 10 bytes left, 5 words pass and 6 are Invalid. The reads in the loop
  // below therefore cannot run out.
  if (count > in.Left() / 2)
    return Decode::Invalid;
  d.words.resize(count);
  for (u16& word : d.words)
    in.Value(&word);
  if (!in.Value(&count))
    return Decode::Short;
  // A job takes eight bytes: its address, a two-byte gap and the remaining count. With 20 bytes
  // left, two jobs pass and three are Invalid.
  if (count > in.Left() / 8)
    return Decode::Invalid;
  d.jobs.resize(count);
  for (System12HSCBoard::TransmitJob& job : d.jobs)
  {
    in.Value(&job.address);
    in.Bytes(2);
    in.Value(&job.remaining);
    if (job.address > RING_MASK)
      return Decode::Invalid;
  }
  // Tested before the pointer and balance ranges, so a state with both leftover bytes and a bad
  // balance is Short, not Invalid.
  if (in.Left() != 0)
    return Decode::Short;
  if (d.receive_pointer > RING_MASK || d.balance < MIN_BALANCE || d.balance > MAX_BALANCE)
    return Decode::Invalid;
  return Decode::Ok;
}

} // namespace

// The board must have its core, which is dereferenced without a test.
std::vector<u8> System12HSC::WriteBoardState(const Board& board)
{
  Writer out;
  out.Bytes(MAGIC);
  out.Value(TAG);
  const H8Core& core = *board.core;
  out.Value(core.pc & 0xFFFFFFu);
  out.Value(core.ccr);
  out.Zeros(3);
  for (const u32 r : core.er)
    out.Value(r);
  out.Value(core.sleeping);
  out.Value(board.interrupts.pending);
  out.Value(board.interrupts.irq_levels);
  out.Value(board.interrupts.ier);
  out.Value(board.interrupts.isr);
  out.Value(board.interrupts.iscr);
  // The low byte, IPRA, goes first; DecodeState joins the two again.
  out.Value(static_cast<u8>(board.interrupts.ipr));
  out.Value(static_cast<u8>(board.interrupts.ipr >> 8));
  out.Zeros(2);
  std::array<u8, HSCOnChipPeripherals::TIMER_RECORD_SIZE> timers;
  std::array<u8, HSCOnChipPeripherals::SYSTEM_RECORD_SIZE> system;
  // WriteRecords zeroes both blocks before it fills in its fields, so the uninitialised arrays
  // leave no stray bytes in the state.
  board.peripherals.WriteRecords(timers, system);
  out.Bytes(timers);
  out.Bytes(system);
  out.Bytes(board.dmac);
  out.Value(board.dmac_end_flags);
  out.Bytes(board.board_ram);
  out.Bytes(board.ring_buffer);
  out.Bytes(board.ninth_bits);
  out.Bytes(board.onchip);
  out.Value(board.state_balance);
  out.Value(board.timer_states_pending);
  for (const std::span<const u16> regs : {std::span<const u16>(board.link_a), std::span<const u16>(board.link_b),
                                          std::span<const u16>(board.link_c)})
  {
    for (const u16 v : regs)
      out.Value(v);
  }
  out.Value(board.receive_pointer);
  out.Value(board.latched_receive_pointer);
  out.Value(board.transmit_address);
  out.Value(static_cast<u8>(board.receiver_enabled));
  out.Value(board.receive_states);
  out.Value(board.transmit_states);
  // Cast so that the count takes four bytes whatever the width of size_t.
  out.Value(static_cast<u32>(board.receive_queue.size()));
  for (const u16 word : board.receive_queue)
    out.Value(word);
  out.Value(static_cast<u32>(board.transmit_queue.size()));
  for (const Board::TransmitJob& job : board.transmit_queue)
  {
    out.Value(job.address);
    out.Zeros(2);
    out.Value(job.remaining);
  }
  return out.Take();
}

// Returns true once the whole state is stored. On false the board is unchanged, and hold tells the
// two failures apart: true for Short, false for an invalid field or record.
bool System12HSC::ReadBoardState(Board& board, std::span<const u8> state, bool* hold)
{
  DecodedState d;
  const Decode decoded = DecodeState(state, d);
  *hold = (decoded == Decode::Short);
  // The records load into a local object, so a refused record leaves the board's own peripherals
  // alone.
  HSCOnChipPeripherals peripherals;
  // The Decode test has to come first, because the record pointers are only certain to be set
  // after Ok.
  if (decoded != Decode::Ok ||
      !peripherals.ReadRecords(std::span<const u8, HSCOnChipPeripherals::TIMER_RECORD_SIZE>(
                                 d.timers, HSCOnChipPeripherals::TIMER_RECORD_SIZE),
                               std::span<const u8, HSCOnChipPeripherals::SYSTEM_RECORD_SIZE>(
                                 d.system, HSCOnChipPeripherals::SYSTEM_RECORD_SIZE)))
  {
    return false;
  }

  // Called before the fields are stored, so any of them it changes still ends with the decoded
  // value.
  board.ReleaseFromReset();
  H8Core& core = *board.core;
  core.pc = d.pc & 0xFFFFFFu;
  core.ccr = d.ccr;
  std::copy(d.er.begin(), d.er.end(), core.er);
  core.sleeping = d.sleeping ? 1 : 0;
  board.interrupts = d.interrupts;
  board.peripherals = peripherals;
  // The length comes from the board's array, so dmac must stay at the 32 bytes DecodeState took
  // from the input.
  std::memcpy(board.dmac.data(), d.dmac, board.dmac.size());
  board.dmac_end_flags = d.dmac_end_flags;
  std::memcpy(board.board_ram.data(), d.board_ram, board.board_ram.size());
  std::memcpy(board.ring_buffer.data(), d.ring, board.ring_buffer.size());
  // Only bit 0 of each stored byte counts: 0xFF becomes 1 and 0x02 becomes 0.
  for (u32 i = 0; i < Board::RING_SIZE; i++)
    board.ninth_bits[i] = d.ninth[i] & 1;
  std::memcpy(board.onchip.data(), d.onchip, board.onchip.size());
  board.state_balance = d.balance;
  board.timer_states_pending = d.timer_states_pending;
  board.link_a = d.a;
  board.link_b = d.b;
  board.link_c = d.c;
  board.receive_pointer = d.receive_pointer;
  board.latched_receive_pointer = d.latched_receive_pointer;
  board.transmit_address = d.transmit_address;
  board.receiver_enabled = d.receiver_enabled != 0;
  board.receive_states = d.receive_states;
  board.transmit_states = d.transmit_states;
  // assign replaces what the queues held, so no word or job from before the load remains.
  board.receive_queue.assign(d.words.begin(), d.words.end());
  board.transmit_queue.assign(d.jobs.begin(), d.jobs.end());
  return true;
}

} // namespace Arcade::Namco
