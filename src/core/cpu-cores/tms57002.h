// TMS57002 audio signal processor: memories, host port, load and reset lines,
// per-sample sync, serial words, decoded-code cache and save state. One flat record
// with every memory inline; the owning sound board drives it.
#pragma once

#include "common/types.h"

#include <optional>

// Holds the whole processor state in one object and runs its program sample by sample. Sync starts
// the program; Execute then looks up the decoded chain for m_pc and the current ST1 modes,
// decoding on a miss, and runs its ops. Coefficient updates queued by WriteHostData reach the
// program through FetchCoef. m_status ties the parts together: it stops Execute while the chip is
// idle or loading, and marks transfers, branches and updates in progress.
class StateWrapper;

class TMS57002
{
public:
  // One step of a decoded instruction chain.
  struct DecodedOp
  {
    u16 id;
    s16 next; // -1: look the PC up again
    u8 operand; // instruction bits 0-7
  };

  // Decoded code for one PC under one set of ST1 modes.
  struct CacheEntry
  {
    // m_st1 masked with CACHE_KEY_MASK.
    u32 key;
    s16 firstOp; // -1 while not decoded
    s16 next; // next entry for the same PC, -1 ends the list
  };

  static constexpr u32 PROGRAM_SIZE = 256;
  static constexpr u32 COEF_SIZE = 256;
  static constexpr u32 DATA0_SIZE = 256;
  static constexpr u32 DATA1_SIZE = 32;
  static constexpr u32 EXT_MEMORY_SIZE = 262144;
  // Equal read and write indices mean empty, so at most 15 updates can wait.
  static constexpr u32 UPDATE_QUEUE_SIZE = 16;
  static constexpr u32 MAX_OPS = 8192;
  static constexpr u32 MAX_CACHE_ENTRIES = 4096;
  // Leaves at least 256 entries free when a decode run starts, one for each program word.
  static constexpr s32 CLEAR_ENTRY_THRESHOLD = 3840;
  // Leaves at least 768 ops free, three for each of the 256 program words.
  static constexpr s32 CLEAR_OP_THRESHOLD = 7424;
  // Leaves out the two overflow flags and ST1_ACC_SATURATE, which StoreAcc tests as it runs. A
  // mode that is folded into the decoded ops has to be in this mask, or a chain built for another
  // mode would be reused.
  static constexpr u32 CACHE_KEY_MASK = 0x1f99a6;
  static constexpr u32 LAST_OP_ID = 1655;
  // Bytes DoState covers, with the reset flag as one: 262144 of external memory, 3072 for m_coef,
  // m_data0 and m_program, and 314 for the other fields.
  static constexpr u32 STATE_SIZE = 265530;

  // ST1 bits.
  static constexpr u32 ST1_ACC_OVERFLOW = 0x000001;
  static constexpr u32 ST1_DATA_SHIFT7 = 0x000002;
  static constexpr u32 ST1_ACC_SHIFT7 = 0x000004;
  static constexpr u32 ST1_ACC_SATURATE = 0x000008;
  static constexpr u32 ST1_MACC_SATURATE = 0x000020;
  static constexpr u32 ST1_MACC_OVERFLOW = 0x000040;
  static constexpr u32 ST1_MACC_PRE_SHIFT = 0x000180;
  static constexpr u32 ST1_MACC_OUT_SHIFT = 0x001800;
  static constexpr u32 ST1_ROUND_MODE = 0x038000;
  static constexpr u32 ST1_COEF_MODE = 0x0c0000;
  static constexpr u32 ST1_DATA_BANK = 0x100000;

  // ST0 bits.
  static constexpr u32 ST0_HOLD_BASES = 0x00001;
  static constexpr u32 ST0_SERIAL_IN16 = 0x00008;
  static constexpr u32 ST0_EXT_WORD24 = 0x04000;
  static constexpr u32 ST0_EXT_BYTE_BUS = 0x08000;
  static constexpr u32 ST0_EXT_SIZE = 0x30000;

  // Internal status bits.
  static constexpr u32 STATUS_PROGRAM_LOAD = 0x001;
  static constexpr u32 STATUS_COEF_LOAD = 0x002;
  // Set from the address byte of an update until its fourth value byte.
  static constexpr u32 STATUS_COEF_VALUE_PHASE = 0x004;
  static constexpr u32 STATUS_LOAD_TARGET = 0x018;
  static constexpr u32 STATUS_IDLE = 0x020;
  static constexpr u32 STATUS_EXT_READ = 0x040;
  static constexpr u32 STATUS_EXT_WRITE = 0x080;
  static constexpr u32 STATUS_BRANCH_TAKEN = 0x100;
  static constexpr u32 STATUS_HOST_DATA_READY = 0x200;
  static constexpr u32 STATUS_UPDATING = 0x400;

  TMS57002();

  void Reset();
  void SetResetLine(u8 level);
  void SetProgramLoadLine(bool asserted);
  void SetCoefficientLoadLine(bool asserted);
  void WriteHostData(u8 byte);
  std::optional<u8> ReadHostData();

  bool IsUpdateQueueEmpty() const { return m_updateWrite == m_updateRead; }
  bool IsHostDataReady() const { return (m_status & STATUS_HOST_DATA_READY) != 0; }
  bool IsPcNonZero() const { return m_pc != 0; }

  void SetSerialInput(u32 index, s32 sample);
  s16 GetSerialOutput16(u32 index) const;

  void Sync();
  // Returns the whole budget even when the program goes idle early; a zero or negative budget runs
  // nothing and returns 0.
  s32 Execute(s32 cycles);

  bool DoState(StateWrapper& sw);

  // Shared steps of the instructions.
  u32 FetchCoef(u8 address);
  void StoreAcc(s64 sum);
  s64 MaccOutput(u32 shift, u32 rounding, bool saturate);
  s64 Product(u32 coef, u32 data);
  u32 ExtAddress() const;

  void ClearCache();

  // The record, in save-state order.
  s64 m_macc;
  // MaccOutput reads this copy, not m_macc; Execute passes the value along through m_maccStage.
  s64 m_maccDelayed;
  s64 m_maccStage;
  s32 m_coef[COEF_SIZE];
  s32 m_data0[DATA0_SIZE];
  s32 m_data1[DATA1_SIZE];
  u32 m_serialIn[4];
  u32 m_serialOut[4];
  u32 m_st0;
  u32 m_st1;
  u32 m_status;
  s32 m_acc;
  u32 m_xoa;
  u32 m_xba;
  u32 m_xwr;
  u32 m_xrd;
  // Read steps build the word here and copy it to m_xrd on the last one, so m_xrd keeps the old
  // word until then.
  u32 m_xrdAssembly;
  u32 m_lastCoef;
  // Eight bits wide, so it wraps within the 256 program words and needs no bounds check.
  u8 m_pc;
  u8 m_reserved;
  u8 m_ca;
  u8 m_id;
  u8 m_ba0;
  u8 m_ba1;
  u8 m_rptc;
  // Becomes m_rptc after the current instruction, so the next one is repeated: a value of 3 makes
  // it run four times.
  u8 m_rptcPending;
  u8 m_updateAddress;
  u32 m_extAddress;
  u8 m_hostBytes[4];
  u8 m_hostIndex;
  u8 m_syncFlag;
  u32 m_updateQueue[UPDATE_QUEUE_SIZE];
  u8 m_updateWrite;
  u8 m_updateRead;
  // First entry for each PC, or -1.
  s16 m_cacheHeads[PROGRAM_SIZE];
  CacheEntry m_cacheEntries[MAX_CACHE_ENTRIES];
  DecodedOp m_ops[MAX_OPS];
  s32 m_cacheEntryCount;
  s32 m_opCount;
  u32 m_program[PROGRAM_SIZE];
  u8 m_extMemory[EXT_MEMORY_SIZE];
  s32 m_cyclesLeft;
  // Decoding an undefined op sets it. Reset clears it, but a low reset line does not.
  s32 m_undefinedSeen;
  u8 m_resetLine;
  u64 m_statCycles;
  u64 m_statSyncs;
  u64 m_statExtReads;
  u64 m_statExtWrites;

private:
  void ResetControl();
  bool SetLoadLine(u32 bit, bool asserted); // true on a rising edge
  void ExternalStep();
  // Returns an index into m_ops, not a cache entry. On a miss it decodes from m_pc, first emptying
  // the cache if a table is past its threshold.
  s32 LookUp();
  // On a miss, previous receives the last entry of the list, or -1 if the list is empty; MakeEntry
  // links the new one there.
  s32 FindEntry(u8 pc, u32 key, s32* previous) const;
  s32 MakeEntry(u8 pc, u32 key, s32 previous);
  s32 DecodeRun(s32 entry);
  void DecodeWord(u32 word, s32* lastOp);
  void EmitOp(u16 id, u8 operand, s32* lastOp);
};

// Shared steps, inlined into the ops that fold their modes in.

ALWAYS_INLINE u32 TMS57002::FetchCoef(u8 address)
{
  // Only a fetch of the announced address starts an update, but then each fetch takes the next
  // queued word, whatever its address, until the queue is empty. With two words queued and
  // m_updateAddress at 0x40, fetching 0x40 and then 0x41 stores one in each.
  if (address == m_updateAddress && m_updateWrite != m_updateRead)
    m_status |= STATUS_UPDATING;

  if (m_status & STATUS_UPDATING)
  {
    // Host updates land in coefficient memory when the program reads them.
    const u32 value = m_updateQueue[m_updateRead];
    m_coef[address] = static_cast<s32>(value);
    m_updateRead = (m_updateRead + 1) % UPDATE_QUEUE_SIZE;
    if (m_updateRead == m_updateWrite)
      m_status &= ~STATUS_UPDATING;
    return value;
  }

  const u32 value = static_cast<u32>(m_coef[address]);
  // For 0x12345678, mode 1 gives 0x12340000 and mode 2 gives 0x56780000.
  switch ((m_st1 & ST1_COEF_MODE) >> 18)
  {
    case 1:
      return value & 0xffff0000u;
    case 2:
      return value << 16;
    default:
      return value;
  }
}

// The flag is raised whether or not the sum is limited: 0x80000000 is stored as 0x7fffffff when
// saturating and otherwise wraps to the most negative value.
ALWAYS_INLINE void TMS57002::StoreAcc(s64 sum)
{
  if (sum > INT32_MAX || sum < INT32_MIN)
  {
    m_st1 |= ST1_ACC_OVERFLOW;
    if (m_st1 & ST1_ACC_SATURATE)
      sum = (sum > 0) ? INT32_MAX : INT32_MIN;
  }
  m_acc = static_cast<s32>(static_cast<u32>(static_cast<u64>(sum)));
}

// Shifts 0 to 2 move the delayed MACC left by 0, 2 or 4 bits, and shift 3 moves it right by 8.
// Rounding must be 0 to 4, as it indexes both tables.
ALWAYS_INLINE s64 TMS57002::MaccOutput(u32 shift, u32 rounding, bool saturate)
{
  static constexpr u64 addend[5] = {0, 0x8000, 0x800000, 0x20000, 0x80000000};
  static constexpr u64 cleared[5] = {0, 0, 0xffffff, 0x3ffff, 0xffffffff};

  // True when bits low..51 of v are all equal.
  constexpr auto fits = [](u64 v, u32 low) {
    const u64 field = (v >> low) & ((u64{1} << (52 - low)) - 1);
    return field == 0 || field == ((u64{1} << (52 - low)) - 1);
  };

  const u64 m = static_cast<u64>(m_maccDelayed);
  u64 r = (shift == 3) ? static_cast<u64>(m_maccDelayed >> 8) : (m << (2 * shift));
  r += addend[rounding];

  bool overflow = !fits(r, 47);
  // A left shift can push bits past bit 51, where the first test no longer sees them. With shift
  // 2, bit 48 moves to bit 52, so the unshifted value is tested from bit 43 up.
  if (shift < 3)
    overflow |= !fits(m, 47 - 2 * shift);
  if (overflow)
    m_st1 |= ST1_MACC_OVERFLOW;

  // Together with the addend this rounds to nearest: with rounding 2, 0x1800000 becomes 0x2000000.
  r &= ~cleared[rounding];
  // The limits are those of a 48-bit signed value, which the final shift turns into the 32-bit
  // limits.
  if (saturate && overflow)
    r = ((r >> 51) & 1) ? 0xffff800000000000ull : 0x7fffffffffffull;
  return static_cast<s64>(r) >> 16;
}

ALWAYS_INLINE s64 TMS57002::Product(u32 coef, u32 data)
{
  m_lastCoef = coef;
  // Data is 24-bit signed, so 0xffffff counts as -1. Coefficient 0x40000000 times data 0x400000
  // gives 2^45, which is 0x20000000 after the shift by 16 in MaccOutput.
  const s64 d = static_cast<s32>((data & 0x800000) ? (data | 0xff000000u) : data);
  return (static_cast<s64>(static_cast<s32>(coef)) * d) >> 7;
}

ALWAYS_INLINE u32 TMS57002::ExtAddress() const
{
  static constexpr u32 masks[4] = {0xffff, 0x3ffff, 0xfffff, 0};
  // Words are spaced by a power of two: a sum of 5 with 24-bit words gives address 20 on the byte
  // bus and 40 otherwise. The low bits stay zero, and ExternalStep counts its position in them.
  u32 address = (m_xoa + m_xba) << ((m_st0 & ST0_EXT_WORD24) ? 2 : 1);
  if (!(m_st0 & ST0_EXT_BYTE_BUS))
    address <<= 1;
  return address & masks[(m_st0 & ST0_EXT_SIZE) >> 16];
}
