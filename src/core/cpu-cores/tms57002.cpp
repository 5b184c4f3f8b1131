// TMS57002 device: host port, load and reset lines, sync, serial words and save state.

#include "core/cpu-cores/tms57002.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>

namespace {

// Connects the device to its board: host bytes go to the status words, program, coefficients or
// update queue, depending on which load lines are high. A program load begins with the rising edge
// of its line, which rewinds the byte and word counters. Once that line is low, Sync restarts the
// program at word 0 and clears the idle bit that a reset sets, so that Execute can run. A program
// load, a reset and a restored state each empty the decoded-code cache, whose chains were built
// from the earlier words and modes.
constexpr u32 LOAD_TARGET_SHIFT = 3;
constexpr u32 LOAD_TARGET_ST0 = 0;
constexpr u32 LOAD_TARGET_ST1 = 1;
constexpr u32 LOAD_TARGET_PROGRAM = 2;

// Status bits from loadTarget to updating; a reset clears them.
constexpr u32 STATUS_RESET_MASK = 0x7f8;
// Bit 4 and bits 14 upwards survive a reset, so the external word, bus and size settings stay.
constexpr u32 ST0_RESET_KEEP = ~u32{0x3fef};
// Clears every ST1 bit the class names, modes and overflow flags alike.
constexpr u32 ST1_RESET_KEEP = 0xffe06610;

// The first byte ends up highest: 0x12, 0x34, 0x56 gives 0x123456.
u32 BigEndian(const u8* bytes, u32 count)
{
  u32 value = 0;
  for (u32 i = 0; i < count; i++)
    value = (value << 8) | bytes[i];
  return value;
}

} // namespace

TMS57002::TMS57002()
{
  // The fields have no initialisers, so this sets them. It needs a class without virtual functions
  // or members that have constructors of their own.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  m_status = STATUS_IDLE;
  // Zero is a valid table index, so the zeroed links must become -1 before the first lookup.
  ClearCache();
}

// Op and entry indices obtained earlier mean nothing after this, because both tables fill again
// from 0.
void TMS57002::ClearCache()
{
  m_cacheEntryCount = 0;
  m_opCount = 0;
  for (s16& head : m_cacheHeads)
    head = -1;
  for (CacheEntry& entry : m_cacheEntries)
    entry = CacheEntry{0, -1, -1};
  for (DecodedOp& op : m_ops)
    op = DecodedOp{0, -1, 0};
}

// Memories, program and MACC keep their contents, and so do the load line levels, which lie
// outside the status mask.
void TMS57002::ResetControl()
{
  m_status = (m_status & ~STATUS_RESET_MASK) | STATUS_IDLE;
  m_pc = 0;
  m_hostIndex = 0;
  // Equal indices empty the queue, so updates not yet fetched are lost.
  m_updateWrite = 0;
  m_updateRead = 0;
  m_ca = 0;
  m_id = 0;
  m_ba0 = 0;
  m_ba1 = 0;
  m_rptc = 0;
  m_rptcPending = 0;
  m_updateAddress = 0;
  m_st0 &= ST0_RESET_KEEP;
  m_st1 &= ST1_RESET_KEEP;
  m_xoa = 0;
  m_xba = 0;
  std::memset(m_serialIn, 0, sizeof(m_serialIn));
  std::memset(m_serialOut, 0, sizeof(m_serialOut));
  ClearCache();
}

void TMS57002::Reset()
{
  ResetControl();
  std::memset(m_extMemory, 0, sizeof(m_extMemory));
  m_undefinedSeen = 0;
  m_statCycles = 0;
  m_statSyncs = 0;
  m_statExtReads = 0;
  m_statExtWrites = 0;
}

void TMS57002::SetResetLine(u8 level)
{
  // Only a change counts. The constructor leaves the level at 0, so a first call with 0 does
  // nothing.
  if (level == m_resetLine)
    return;
  m_resetLine = level;
  if (level == 0)
    ResetControl();
}

bool TMS57002::SetLoadLine(u32 bit, bool asserted)
{
  // Worked out before the next line overwrites the bit, which is the only record of the old level.
  const bool rising = asserted && !(m_status & bit);
  m_status = asserted ? (m_status | bit) : (m_status & ~bit);
  return rising;
}

void TMS57002::SetProgramLoadLine(bool asserted)
{
  if (!SetLoadLine(STATUS_PROGRAM_LOAD, asserted))
    return;

  m_hostIndex = 0;
  m_pc = 0;
  m_ca = 0;
  m_status &= ~STATUS_LOAD_TARGET;
  // The program about to arrive replaces what the cache decoded.
  ClearCache();
}

void TMS57002::SetCoefficientLoadLine(bool asserted)
{
  // m_ca is not rewound here, so direct coefficient loading goes on from where that counter
  // stands.
  if (SetLoadLine(STATUS_COEF_LOAD, asserted))
    m_hostIndex = 0;
}

void TMS57002::WriteHostData(u8 byte)
{
  switch (m_status & (STATUS_PROGRAM_LOAD | STATUS_COEF_LOAD))
  {
    case 0:
      // With both lines low the byte is dropped, together with any partly received word.
      m_hostIndex = 0;
      m_status &= ~STATUS_COEF_VALUE_PHASE;
      return;

    case STATUS_PROGRAM_LOAD:
    {
      m_hostBytes[m_hostIndex++] = byte;
      if (m_hostIndex < 3)
        return;
      m_hostIndex = 0;
      const u32 word = BigEndian(m_hostBytes, 3);
      // The target moves from ST0 to ST1 to program and stays there: of nine bytes, three set ST0,
      // three ST1 and three m_program[0].
      const u32 target = (m_status & STATUS_LOAD_TARGET) >> LOAD_TARGET_SHIFT;
      const auto setTarget = [this](u32 t) {
        m_status = (m_status & ~STATUS_LOAD_TARGET) | (t << LOAD_TARGET_SHIFT);
      };
      if (target == LOAD_TARGET_ST0)
      {
        m_st0 = word;
        setTarget(LOAD_TARGET_ST1);
      }
      else if (target == LOAD_TARGET_ST1)
      {
        m_st1 = word;
        setTarget(LOAD_TARGET_PROGRAM);
      }
      else if (target == LOAD_TARGET_PROGRAM)
      {
        m_program[m_pc++] = word;
      }
      return;
    }

    case STATUS_COEF_LOAD:
    {
      if (!(m_status & STATUS_COEF_VALUE_PHASE))
      {
        m_updateAddress = byte;
        // Value bytes must start at slot 0, and the previous update left the index at 1.
        m_hostIndex = 0;
        m_status |= STATUS_COEF_VALUE_PHASE;
        return;
      }
      m_hostBytes[m_hostIndex++] = byte;
      if (m_hostIndex < 4)
        return;
      m_status &= ~STATUS_COEF_VALUE_PHASE;
      m_updateQueue[m_updateWrite] = BigEndian(m_hostBytes, 4);
      m_updateWrite = (m_updateWrite + 1) % UPDATE_QUEUE_SIZE;
      m_hostIndex = 1;
      return;
    }

    default:
      // Both lines are high: every four bytes go straight into coefficient memory, bypassing the
      // queue.
      m_hostBytes[m_hostIndex++] = byte;
      if (m_hostIndex < 4)
        return;
      m_coef[m_ca++] = static_cast<s32>(BigEndian(m_hostBytes, 4));
      m_hostIndex = 0;
      return;
  }
}

// Each call hands out one byte, and the fourth clears the ready bit. Bytes and index are shared
// with WriteHostData, so a write in between can disturb the read.
std::optional<u8> TMS57002::ReadHostData()
{
  if (!(m_status & STATUS_HOST_DATA_READY))
    return std::nullopt;

  const u8 byte = m_hostBytes[m_hostIndex];
  if (m_hostIndex == 3)
  {
    m_hostIndex = 0;
    m_status &= ~STATUS_HOST_DATA_READY;
  }
  else
  {
    m_hostIndex++;
  }
  return byte;
}

void TMS57002::SetSerialInput(u32 index, s32 sample)
{
  // A 16-bit sample fills the upper two bytes of the 24-bit word: 0x1234 becomes 0x123400 and -1
  // becomes 0xffff00.
  const u32 shift = (m_st0 & ST0_SERIAL_IN16) ? 8 : 0;
  m_serialIn[index & 3] = (static_cast<u32>(sample) << shift) & 0xffffff;
}

s16 TMS57002::GetSerialOutput16(u32 index) const
{
  return static_cast<s16>(static_cast<u16>(m_serialOut[index & 3] >> 8));
}

void TMS57002::Sync()
{
  m_statSyncs++;
  // During a program load m_pc is the loader's write position, so it must not be rewound here.
  if (m_status & STATUS_PROGRAM_LOAD)
    return;

  m_syncFlag = 1;
  m_pc = 0;
  m_ca = 0;
  m_id = 0;
  if (!(m_st0 & ST0_HOLD_BASES))
  {
    m_ba0--;
    m_ba1++;
  }
  // Wraps at 19 bits: 0 is followed by 0x7ffff.
  m_xba = (m_xba - 1) & 0x7ffff;
  // StoreAcc and MaccOutput only set these flags, so they gather over one sample.
  m_st1 &= ~(ST1_ACC_OVERFLOW | ST1_MACC_OVERFLOW);
  m_status &= ~(STATUS_IDLE | STATUS_PROGRAM_LOAD);
}

// The order of the calls is the layout of the save. When reading, the checks come after the fields
// are filled, so a false result leaves the device already changed.
bool TMS57002::DoState(StateWrapper& sw)
{
  sw.Do(&m_macc);
  sw.Do(&m_maccDelayed);
  sw.Do(&m_maccStage);
  sw.DoArray(m_coef, COEF_SIZE);
  sw.DoArray(m_data0, DATA0_SIZE);
  sw.DoArray(m_data1, DATA1_SIZE);
  sw.DoArray(m_serialIn, 4);
  sw.DoArray(m_serialOut, 4);
  for (u32* value : {&m_st0, &m_st1, &m_status})
    sw.Do(value);
  sw.Do(&m_acc);
  for (u32* value : {&m_xoa, &m_xba, &m_xwr, &m_xrd, &m_xrdAssembly, &m_lastCoef})
    sw.Do(value);
  for (u8* value : {&m_pc, &m_reserved, &m_ca, &m_id, &m_ba0, &m_ba1, &m_rptc, &m_rptcPending, &m_updateAddress})
    sw.Do(value);
  sw.Do(&m_extAddress);
  sw.DoBytes(m_hostBytes, sizeof(m_hostBytes));
  sw.Do(&m_hostIndex);
  sw.Do(&m_syncFlag);
  sw.DoArray(m_updateQueue, UPDATE_QUEUE_SIZE);
  sw.Do(&m_updateWrite);
  sw.Do(&m_updateRead);
  sw.DoArray(m_program, PROGRAM_SIZE);
  sw.DoArray(m_extMemory, EXT_MEMORY_SIZE);
  sw.Do(&m_cyclesLeft);
  bool resetLine = (m_resetLine != 0);
  sw.DoBool(&resetLine);

  if (sw.IsWriting())
    return !sw.HasError();

  m_resetLine = resetLine ? 1 : 0;
  // These values index m_hostBytes and the update queue, so they must lie inside those arrays.
  if (sw.HasError() || m_hostIndex > 3 || m_updateWrite >= UPDATE_QUEUE_SIZE || m_updateRead >= UPDATE_QUEUE_SIZE)
    return false;
  // Program words are loaded three bytes at a time: a wider one is damaged (and would index past
  // the decode tables).
  if (std::any_of(std::begin(m_program), std::end(m_program), [](u32 word) { return word > 0xFFFFFFu; }))
    return false;

  ClearCache();
  return true;
}
