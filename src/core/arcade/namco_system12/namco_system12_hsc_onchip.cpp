// An HSC board's H8/3002 on-chip peripherals on the shared H8/3002 models, and their records in the
// migrating board state.
#include "core/arcade/namco_system12/namco_system12_hsc_onchip.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Arcade::Namco
{
namespace
{

// Timer and system register accesses are passed to the shared models held in this class, while the
// interrupt state stays with the board and is passed in on each call. Most of the code converts
// between two layouts of the same fields: packed, as StateWrapper handles them, and aligned, as
// the migrating records hold them. The field tables drive one walk that sizes the buffers at
// compile time and copies in either direction at run time. ReadRecords replaces the live models
// only after both records have been accepted.
constexpr u32 TIMER_FIRST = 0xFF60, TIMER_LAST = 0xFF9F;

// A record's fields in save order, as runs of fields of one size. The save state packs them; the
// migrating state sets each at its natural alignment.
struct FieldRun
{
  u32 count;
  u32 size;
};
// One channel packs into 39 bytes but takes 40 aligned: five bytes at 0, five halfwords from 6,
// the 64-bit field at 16, three words from 24 and four bytes from 36. As 40 is a multiple of 8,
// the next channel needs no padding, which matters because the walk adds none between channels.
constexpr std::array<FieldRun, 5> TIMER_CHANNEL_FIELDS = {{{5, 1}, {5, 2}, {1, 8}, {3, 4}, {4, 1}}};
constexpr std::array<FieldRun, 2> TIMER_UNIT_FIELDS = {{{2, 8}, {2, 1}}};
// Packed this is 67 bytes, aligned 72: the 64-bit fields land at 32, 48 and 64, leaving gaps at 29
// to 31 and 62 to 63.
constexpr std::array<FieldRun, 8> SYSTEM_BLOCK_FIELDS = {{{12, 2}, {5, 1}, {1, 8}, {8, 1}, {1, 8}, {4, 1}, {1, 2}, {1, 8}}};

// Packed and aligned offsets walked together over the runs: copy (packed offset, aligned offset,
// size) for every field.
struct FieldWalk
{
  u32 packed = 0;
  u32 aligned = 0;

  // Both offsets carry on from the previous call, so successive calls lay their runs end to end.
  template<size_t N, typename Copy>
  constexpr void Runs(const std::array<FieldRun, N>& runs, Copy&& copy)
  {
    for (const FieldRun& run : runs)
    {
      for (u32 i = 0; i < run.count; i++)
      {
        // Rounds up to a multiple of the field size: after five bytes, a 2-byte field moves from 5
        // to 6.
        aligned = (aligned + run.size - 1) / run.size * run.size;
        copy(packed, aligned, run.size);
        packed += run.size;
        aligned += run.size;
      }
    }
  }
};

template<typename Copy>
constexpr FieldWalk WalkTimerRecord(Copy&& copy)
{
  FieldWalk walk;
  for (u32 n = 0; n < NamcoSystem12::H8Timers::NUM_CHANNELS; n++)
    walk.Runs(TIMER_CHANNEL_FIELDS, copy);
  walk.Runs(TIMER_UNIT_FIELDS, copy);
  return walk;
}

template<typename Copy>
constexpr FieldWalk WalkSystemRecord(Copy&& copy)
{
  FieldWalk walk;
  walk.Runs(SYSTEM_BLOCK_FIELDS, copy);
  return walk;
}

// Walking with a callback that does nothing yields just the final offsets, which become the packed
// buffer sizes and feed the checks below.
constexpr auto NO_COPY = [](u32, u32, u32) {};
constexpr FieldWalk TIMER_WALK = WalkTimerRecord(NO_COPY);
constexpr FieldWalk SYSTEM_WALK = WalkSystemRecord(NO_COPY);
// This catches a change of size. Fields reordered without one still compile, so the tables have to
// be kept in step by hand.
static_assert(sizeof(NamcoSystem12::H8Timers) == HSCOnChipPeripherals::TIMER_RECORD_SIZE &&
                sizeof(NamcoSystem12::H8SystemBlock) == HSCOnChipPeripherals::SYSTEM_RECORD_SIZE &&
                TIMER_WALK.aligned <= HSCOnChipPeripherals::TIMER_RECORD_SIZE &&
                SYSTEM_WALK.aligned <= HSCOnChipPeripherals::SYSTEM_RECORD_SIZE,
              "a record changed: its runs must follow its save-state fields");

} // namespace

void HSCOnChipPeripherals::Reset()
{
  NamcoSystem12::ResetH8Timers(timers);
  NamcoSystem12::ResetH8SystemBlock(system);
}

// The whole timer range counts as handled. On false the caller must ignore the value; the board
// then uses its on-chip image.
bool HSCOnChipPeripherals::Read(u32 address, u8* value)
{
  const u16 reg = static_cast<u16>(address);
  if (reg >= TIMER_FIRST && reg <= TIMER_LAST)
  {
    *value = NamcoSystem12::ReadH8Timer(timers, reg);
    return true;
  }
  return NamcoSystem12::ReadH8SystemRegister(system, reg, *value);
}

bool HSCOnChipPeripherals::Write(u32 address, u8 value)
{
  const u16 reg = static_cast<u16>(address);
  if (reg >= TIMER_FIRST && reg <= TIMER_LAST)
  {
    NamcoSystem12::WriteH8Timer(timers, reg, value);
    return true;
  }
  return NamcoSystem12::WriteH8SystemRegister(system, reg, value);
}

u8 HSCOnChipPeripherals::ReadInterruptController(const H8InterruptState& interrupts, u32 address)
{
  return NamcoSystem12::ReadH8InterruptController(interrupts, static_cast<u16>(address));
}

void HSCOnChipPeripherals::WriteInterruptController(H8InterruptState& interrupts, u32 address, u8 value)
{
  NamcoSystem12::WriteH8InterruptController(interrupts, static_cast<u16>(address), value);
}

void HSCOnChipPeripherals::DeriveIRQPending(H8InterruptState& interrupts)
{
  NamcoSystem12::RecomputeH8IRQPending(interrupts);
}

// The board owns the interrupt state but SYSCR lives in the system block, so it is supplied here.
u32 HSCOnChipPeripherals::EnterInterrupt(H8Core& core, H8InterruptState& interrupts) const
{
  return NamcoSystem12::EnterH8Interrupt(core, interrupts, system.syscr);
}

void HSCOnChipPeripherals::WriteRecords(std::span<u8, TIMER_RECORD_SIZE> timer_record,
                                        std::span<u8, SYSTEM_RECORD_SIZE> system_record) const
{
  std::array<u8, TIMER_WALK.packed> packed_timers;
  std::array<u8, SYSTEM_WALK.packed> packed_system;
  // The state functions take their object by mutable reference because they serve both loading and
  // saving, so this const method gives them copies.
  NamcoSystem12::H8Timers timers_copy = timers;
  NamcoSystem12::H8SystemBlock system_copy = system;
  StateWrapper timer_writer(packed_timers.data(), packed_timers.size(), StateWrapper::Mode::Write, 0);
  StateWrapper system_writer(packed_system.data(), packed_system.size(), StateWrapper::Mode::Write, 0);
  NamcoSystem12::DoH8TimersState(timers_copy, timer_writer);
  NamcoSystem12::DoH8SystemBlockState(system_copy, system_writer);
  // The walk skips the alignment gaps, so clearing first gives equal states equal record bytes.
  std::fill(timer_record.begin(), timer_record.end(), u8{0});
  std::fill(system_record.begin(), system_record.end(), u8{0});
  WalkTimerRecord([&](u32 from, u32 to, u32 size) { std::memcpy(&timer_record[to], &packed_timers[from], size); });
  WalkSystemRecord([&](u32 from, u32 to, u32 size) { std::memcpy(&system_record[to], &packed_system[from], size); });
}

bool HSCOnChipPeripherals::ReadRecords(std::span<const u8, TIMER_RECORD_SIZE> timer_record,
                                       std::span<const u8, SYSTEM_RECORD_SIZE> system_record)
{
  std::array<u8, TIMER_WALK.packed> packed_timers;
  std::array<u8, SYSTEM_WALK.packed> packed_system;
  // The first offset is still the packed one, but here it is the destination.
  WalkTimerRecord([&](u32 to, u32 from, u32 size) { std::memcpy(&packed_timers[to], &timer_record[from], size); });
  WalkSystemRecord([&](u32 to, u32 from, u32 size) { std::memcpy(&packed_system[to], &system_record[from], size); });
  NamcoSystem12::H8Timers timers_read = {};
  NamcoSystem12::H8SystemBlock system_read = {};
  StateWrapper timer_reader(packed_timers.data(), packed_timers.size(), StateWrapper::Mode::Read, 0);
  StateWrapper system_reader(packed_system.data(), packed_system.size(), StateWrapper::Mode::Read, 0);
  // Both readers must also have consumed exactly their packed size, so a mismatch between the
  // tables and the state functions is refused as well.
  if (!NamcoSystem12::DoH8TimersState(timers_read, timer_reader) ||
      !NamcoSystem12::DoH8SystemBlockState(system_read, system_reader) ||
      timer_reader.GetPosition() != packed_timers.size() || system_reader.GetPosition() != packed_system.size())
  {
    return false;
  }
  // Assigned together after both checks, so a refused system record cannot leave new timers beside
  // the old system block.
  timers = timers_read;
  system = system_read;
  return true;
}

} // namespace Arcade::Namco
