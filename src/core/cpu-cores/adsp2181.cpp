// ADSP-2181 life cycle, registers, stacks, interrupts and save state.

#include "core/cpu-cores/adsp2181.h"

#include "common/log.h"

#include <bit>
#include <cstring>
#include <new>
#include <utility>

// Keeps the processor's registers, stacks and interrupt state in m_s and holds the rules for
// changing them. Register writes go through WriteReg or SetDataReg, which cut values to the
// register's width and carry out side effects such as bank swaps and stack pushes. m_loop_end and
// m_interrupt_ready are caches derived from m_s, recomputed by UpdateLoopEnd and CheckInterrupts.
// DoState replaces m_s as a whole once the loaded copy has been checked, and then rebuilds both
// caches.
LOG_CHANNEL(ADSP2181);

namespace {

constexpr u32 STATE_MAGIC = 0x31383132; // "2181"

// IFC bits 15-8 force and bits 7-0 clear these interrupts, in this order.
constexpr u16 IFC_ORDER[8] = {ADSP2181::INT_TIMER,     ADSP2181::INT_SPORT1_RX, ADSP2181::INT_SPORT1_TX,
                              ADSP2181::INT_BDMA,      ADSP2181::INT_IRQE,      ADSP2181::INT_SPORT0_RX,
                              ADSP2181::INT_SPORT0_TX, ADSP2181::INT_IRQ2};

// Ten interrupts, bits 0 to 9; TakeInterrupt serves the highest ready bit first.
constexpr u16 IMASK_BITS = 0x3FF;

u16 SignExtend8(u16 v)
{
  return static_cast<u16>(static_cast<s16>(static_cast<s8>(v & 0xFF)));
}

u16 SignExtend5(u16 v)
{
  // The left shift puts bit 4 into the sign position and the arithmetic shift back copies it down:
  // 0x10 becomes 0x8000 and then 0xFFF0, which is -16.
  return static_cast<u16>(static_cast<s16>(static_cast<u16>(v << 11)) >> 11);
}

} // namespace

std::unique_ptr<ADSP2181> ADSP2181::Create()
{
  std::unique_ptr<ADSP2181> core(new (std::nothrow) ADSP2181());
  if (!core)
    return {};
  // Program and data memory are cleared here; Reset leaves both alone, so a reset core keeps its
  // loaded program.
  std::memset(&core->m_s, 0, sizeof(core->m_s));
  core->InvalidateAllDecoded();
  core->Reset();
  return core;
}

ADSP2181::~ADSP2181() = default;

const char* ADSP2181::GetName()
{
  return "Vorlax ADSP-2181 interpreter";
}

const char* ADSP2181::GetRevision()
{
  return "1";
}

void ADSP2181::Reset()
{
  std::memset(m_s.r, 0, sizeof(m_s.r));
  std::memset(m_s.alt, 0, sizeof(m_s.alt));
  std::memset(m_s.i, 0, sizeof(m_s.i));
  std::memset(m_s.m, 0, sizeof(m_s.m));
  std::memset(m_s.l, 0, sizeof(m_s.l));
  std::memset(m_s.base, 0, sizeof(m_s.base));
  m_s.pc = 0;
  m_s.cntr = 0;
  m_s.astat = 0;
  m_s.mstat = 0;
  m_s.imask = 0;
  m_s.icntl = 0;
  m_s.pending = 0;
  m_s.px = 0;
  m_s.rx[0] = m_s.rx[1] = 0;
  m_s.tx[0] = m_s.tx[1] = 0;
  m_s.pmovlay = 0;
  m_s.dmovlay = 0;
  m_s.stack_overflow = 0;
  m_s.idle = 0;
  m_s.ints_enabled = 1;
  m_s.irq2_line = 0;
  m_s.bdma_line = 0;
  m_s.flag_out = 0;
  m_s.pc_sp = m_s.loop_sp = m_s.count_sp = m_s.status_sp = 0;
  std::memset(m_s.pc_stack, 0, sizeof(m_s.pc_stack));
  std::memset(m_s.loop_stack, 0, sizeof(m_s.loop_stack));
  std::memset(m_s.loop_term, 0, sizeof(m_s.loop_term));
  std::memset(m_s.count_stack, 0, sizeof(m_s.count_stack));
  std::memset(m_s.status_stack, 0, sizeof(m_s.status_stack));
  m_s.r[SB] = SignExtend5(0x10); // block exponent starts at -16
  m_s.alt[SB] = m_s.r[SB];
  EndTimeslice();
  // These two caches are set directly: with an empty loop stack and a zero mask, UpdateLoopEnd and
  // CheckInterrupts would give the same values.
  m_loop_end = -1;
  m_interrupt_ready = false;
}

void ADSP2181::WriteProgramMemory(u16 address, u32 word)
{
  // Addresses wrap at 16K words and words keep 24 bits. The decoded form must be dropped with the
  // write, or the old instruction could still run.
  address &= 0x3FFF;
  m_s.pm[address] = word & 0xFFFFFF;
  InvalidateDecoded(address);
}

void ADSP2181::WritePM(u16 address, u32 value)
{
  // The external PM overlay is the board's and this board has none.
  if (address >= 0x2000 && m_s.pmovlay != 0)
    return;
  WriteProgramMemory(address, value);
}

u16 ADSP2181::GetBaseMask(u32 index) const
{
  const u16 length = m_s.l[index & 7];
  if (length <= 1)
    return 0x3FFF;
  // Clears the address bits that a buffer of this length spans, rounded up to a power of two:
  // length 5 gives 8 and the mask 0x3FF8. Lengths 0 and 1 keep the whole address.
  return static_cast<u16>(~(std::bit_ceil(static_cast<u32>(length)) - 1) & 0x3FFF);
}

// Writes to ZERO are dropped, which keeps it 0 as ValidateState demands. Registers below AF share
// WriteData's side effects with WriteReg.
void ADSP2181::SetDataReg(DataReg reg, u16 value)
{
  if (reg < AF)
    WriteData(reg, value);
  else if (reg == SB)
    m_s.r[SB] = SignExtend5(value);
  else if (reg != ZERO)
    m_s.r[reg] = value;
}

// A write to MR1 replaces MR2 with its sign, so code restoring both must write MR1 first.
void ADSP2181::WriteData(u32 index, u16 value)
{
  switch (index)
  {
    case SE:
    case MR2:
      m_s.r[index] = SignExtend8(value);
      break;
    case MR1:
      // Loading MR1 sign-extends into MR2.
      m_s.r[MR1] = value;
      m_s.r[MR2] = (value & 0x8000) ? 0xFFFF : 0;
      break;
    default:
      m_s.r[index] = value;
      break;
  }
}

// Empty bits come from the stack pointers at the moment of reading, while overflow bits are
// collected in stack_overflow and outlast later pops.
u16 ADSP2181::GetSSTAT() const
{
  u16 value = m_s.stack_overflow;
  if (m_s.pc_sp == 0)
    value |= SSTAT_PC_EMPTY;
  if (m_s.count_sp == 0)
    value |= SSTAT_COUNT_EMPTY;
  if (m_s.status_sp == 0)
    value |= SSTAT_STATUS_EMPTY;
  if (m_s.loop_sp == 0)
    value |= SSTAT_LOOP_EMPTY;
  return value;
}

void ADSP2181::SetMSTAT(u16 value)
{
  value &= 0x7F;
  // Only a change of the bank bit swaps, so r is the selected bank and alt the other; writing
  // mstat directly would break that pairing.
  if ((value ^ m_s.mstat) & MSTAT_SEC_REG)
  {
    for (u32 n = 0; n < NUM_DATA_REGS; n++)
      std::swap(m_s.r[n], m_s.alt[n]);
  }
  m_s.mstat = value;
}

void ADSP2181::WriteCNTR(u16 value, bool push)
{
  // The old count is saved before it is replaced, so PopCount can bring back the outer loop's
  // count.
  if (push)
    PushCount(m_s.cntr);
  m_s.cntr = value & 0x3FFF;
}

u16 ADSP2181::ReadReg(u32 group, u32 index)
{
  index &= 15;
  switch (group & 3)
  {
    case 0:
      return ReadData(index);

    case 1:
    case 2:
    {
      const u32 dag = (group == 2) ? 4 : 0;
      if (index < 4)
        return m_s.i[dag + index];
      if (index < 8)
        return static_cast<u16>(m_s.m[dag + index - 4]);
      if (index < 12)
        return m_s.l[dag + index - 8];
      if (group == 1 && index == 14)
        return m_s.pmovlay;
      if (group == 1 && index == 15)
        return m_s.dmovlay;
      return 0;
    }

    default:
      switch (index)
      {
        case 0:
          return m_s.astat;
        case 1:
          return m_s.mstat;
        case 2:
          return GetSSTAT();
        case 3:
          return m_s.imask;
        case 4:
          return m_s.icntl;
        case 5:
          return m_s.cntr;
        case 6:
          return m_s.r[SB];
        case 7:
          return m_s.px;
        case 8:
          return m_s.rx[0];
        case 9:
          return m_s.tx[0];
        case 10:
          return m_s.rx[1];
        case 11:
          return m_s.tx[1];
        default:
          return 0; // IFC and OWRCNTR are write-only
      }
  }
}

void ADSP2181::WriteReg(u32 group, u32 index, u16 value)
{
  index &= 15;
  switch (group & 3)
  {
    case 0:
      WriteData(index, value);
      return;

    case 1:
    case 2:
    {
      const u32 dag = (group == 2) ? 4 : 0;
      if (index < 4)
      {
        m_s.i[dag + index] = value & 0x3FFF;
        UpdateBase(dag + index);
      }
      else if (index < 8)
      {
        m_s.m[dag + index - 4] = SignExtend14(value);
      }
      else if (index < 12)
      {
        m_s.l[dag + index - 8] = value & 0x3FFF;
        UpdateBase(dag + index - 8);
      }
      else if (group == 1 && index == 14)
      {
        m_s.pmovlay = value & 0x3FFF;
      }
      else if (group == 1 && index == 15)
      {
        m_s.dmovlay = value & 0x3FFF;
      }
      return;
    }

    default:
      switch (index)
      {
        case 0:
          m_s.astat = value & 0xFF;
          return;
        case 1:
          SetMSTAT(value);
          return;
        case 3:
          m_s.imask = value & IMASK_BITS;
          CheckInterrupts();
          return;
        case 4:
          m_s.icntl = value & 0x1F;
          // In level mode IRQ2 counts only while its line is high, so a request latched earlier is
          // dropped when the line is already low.
          if (!(m_s.icntl & ICNTL_IRQ2_EDGE) && !m_s.irq2_line)
            m_s.pending &= ~INT_IRQ2;
          CheckInterrupts();
          return;
        case 5:
          WriteCNTR(value, true);
          return;
        case 6:
          m_s.r[SB] = SignExtend5(value);
          return;
        case 7:
          m_s.px = value & 0xFF;
          return;
        case 8:
          m_s.rx[0] = value;
          return;
        case 9:
        case 11:
        {
          const u32 port = (index == 9) ? 0 : 1;
          // Stored before the hook is called, so the hook finds the new word in tx.
          m_s.tx[port] = value;
          if (m_hooks.sport_tx_written)
            m_hooks.sport_tx_written(m_hooks.user, port);
          return;
        }
        case 10:
          m_s.rx[1] = value;
          return;
        case 12:
          // Force is applied before clear, so clear wins when both are set: 0x0100 makes the timer
          // pending, 0x0101 leaves it not pending.
          for (u32 n = 0; n < 8; n++)
          {
            if (value & (0x100u << n))
              m_s.pending |= IFC_ORDER[n];
            if (value & (1u << n))
              m_s.pending &= ~IFC_ORDER[n];
          }
          CheckInterrupts();
          return;
        case 13:
          WriteCNTR(value, false);
          return;
        default:
          return; // SSTAT and the reserved slots ignore writes
      }
  }
}

// A push onto a full stack only sets the overflow flag; the address is lost and the next PopPC
// returns an older one.
void ADSP2181::PushPC(u16 pc)
{
  if (m_s.pc_sp == PC_STACK_DEPTH)
  {
    m_s.stack_overflow |= SSTAT_PC_OVERFLOW;
    return;
  }
  m_s.pc_stack[m_s.pc_sp++] = pc & 0x3FFF;
}

u16 ADSP2181::PopPC()
{
  // An empty stack yields its bottom slot and stays empty, so the index never goes below zero.
  if (m_s.pc_sp == 0)
    return m_s.pc_stack[0];
  return m_s.pc_stack[--m_s.pc_sp];
}

void ADSP2181::PushLoop(u16 end, u8 term)
{
  if (m_s.loop_sp == LOOP_STACK_DEPTH)
  {
    m_s.stack_overflow |= SSTAT_LOOP_OVERFLOW;
    return;
  }
  m_s.loop_stack[m_s.loop_sp] = end & 0x3FFF;
  m_s.loop_term[m_s.loop_sp] = term & 15;
  m_s.loop_sp++;
  UpdateLoopEnd();
}

void ADSP2181::PopLoop()
{
  if (m_s.loop_sp != 0)
    m_s.loop_sp--;
  UpdateLoopEnd();
}

void ADSP2181::UpdateLoopEnd()
{
  // -1 stands for no loop; it cannot equal a 14-bit program address.
  m_loop_end = (m_s.loop_sp == 0) ? -1 : m_s.loop_stack[m_s.loop_sp - 1];
}

void ADSP2181::PushCount(u16 value)
{
  if (m_s.count_sp == COUNT_STACK_DEPTH)
  {
    m_s.stack_overflow |= SSTAT_COUNT_OVERFLOW;
    return;
  }
  m_s.count_stack[m_s.count_sp++] = value;
}

void ADSP2181::PopCount()
{
  if (m_s.count_sp != 0)
    m_s.cntr = m_s.count_stack[--m_s.count_sp];
}

void ADSP2181::PushStatus()
{
  if (m_s.status_sp == STATUS_STACK_DEPTH)
  {
    m_s.stack_overflow |= SSTAT_STATUS_OVERFLOW;
    return;
  }
  u16* entry = m_s.status_stack[m_s.status_sp++];
  entry[0] = m_s.astat;
  entry[1] = m_s.mstat;
  entry[2] = m_s.imask;
}

void ADSP2181::PopStatus()
{
  if (m_s.status_sp == 0)
    return;
  const u16* entry = m_s.status_stack[--m_s.status_sp];
  m_s.astat = entry[0];
  // Goes through SetMSTAT so that a handler which switched register banks gives the interrupted
  // bank back.
  SetMSTAT(entry[1]);
  m_s.imask = entry[2];
  CheckInterrupts();
}

// A level-sensitive IRQ2 is added from the line itself, so it stays pending after TakeInterrupt
// clears the latch for as long as the line is high.
u16 ADSP2181::PendingMask() const
{
  u16 pending = m_s.pending;
  if (m_s.irq2_line && !(m_s.icntl & ICNTL_IRQ2_EDGE))
    pending |= INT_IRQ2;
  return pending;
}

void ADSP2181::CheckInterrupts()
{
  m_interrupt_ready = m_s.ints_enabled && (PendingMask() & m_s.imask) != 0;
}

void ADSP2181::SetIRQ2Line(bool high)
{
  // Only a rising line latches a request; holding it high adds none. When it falls, level mode
  // withdraws the request, while edge mode keeps it until it is taken or cleared.
  if (high && !m_s.irq2_line)
    m_s.pending |= INT_IRQ2;
  else if (!high && !(m_s.icntl & ICNTL_IRQ2_EDGE))
    m_s.pending &= ~INT_IRQ2;
  m_s.irq2_line = high;
}

void ADSP2181::SetBDMALine(bool high)
{
  if (high && !m_s.bdma_line)
    m_s.pending |= INT_BDMA;
  m_s.bdma_line = high;
}

void ADSP2181::TakeInterrupt()
{
  const u16 ready = PendingMask() & m_s.imask;
  // The cached flag may be out of date, so the condition is tested again and the flag corrected.
  if (!m_s.ints_enabled || ready == 0)
  {
    m_interrupt_ready = false;
    return;
  }

  // IRQ2 (bit 9) has vector 0x0004, each lower bit the next vector up.
  const u32 bit = 31 - std::countl_zero(static_cast<u32>(ready));
  const u16 mask = static_cast<u16>(1u << bit);
  const u16 vector = static_cast<u16>((10 - bit) * 4);

  // Return address and status are saved before pc and imask change, so they hold the interrupted
  // values. With nesting, taking bit 4 clears mask bits 0 to 4 and leaves 5 to 9 as they were; its
  // vector is (10 - 4) * 4 = 24, or 0x18.
  PushPC(m_s.pc);
  PushStatus();
  m_s.pending &= ~mask;
  // Without nesting every interrupt waits for RTI; with it only higher ones get in.
  if (m_s.icntl & ICNTL_NESTING)
    m_s.imask &= ~((mask << 1) - 1);
  else
    m_s.imask = 0;
  m_s.pc = vector;
  m_s.idle = 0;
  if (m_hooks.interrupt_ack)
    m_hooks.interrupt_ack(m_hooks.user, vector);
  CheckInterrupts();
}

template<typename F>
bool ADSP2181::VisitState(State& s, u64& cycles, F&& field)
{
  // The order and sizes here are the saved format for both directions, so changing them needs a
  // new STATE_VERSION. The chain stops at the first transfer that fails.
  return field(s.pm, sizeof(s.pm)) && field(s.dm, sizeof(s.dm)) && field(s.r, sizeof(s.r)) &&
         field(s.alt, sizeof(s.alt)) && field(s.i, sizeof(s.i)) && field(s.m, sizeof(s.m)) &&
         field(s.l, sizeof(s.l)) && field(s.base, sizeof(s.base)) && field(&s.pc, sizeof(s.pc)) &&
         field(&s.cntr, sizeof(s.cntr)) && field(&s.astat, sizeof(s.astat)) && field(&s.mstat, sizeof(s.mstat)) &&
         field(&s.imask, sizeof(s.imask)) && field(&s.icntl, sizeof(s.icntl)) &&
         field(&s.pending, sizeof(s.pending)) && field(&s.px, sizeof(s.px)) && field(s.rx, sizeof(s.rx)) &&
         field(s.tx, sizeof(s.tx)) && field(&s.pmovlay, sizeof(s.pmovlay)) &&
         field(&s.dmovlay, sizeof(s.dmovlay)) && field(&s.stack_overflow, sizeof(s.stack_overflow)) &&
         field(&s.idle, 1) && field(&s.ints_enabled, 1) && field(&s.irq2_line, 1) && field(&s.bdma_line, 1) &&
         field(&s.flag_out, 1) && field(&s.pc_sp, 1) && field(s.pc_stack, sizeof(s.pc_stack)) &&
         field(&s.loop_sp, 1) && field(s.loop_stack, sizeof(s.loop_stack)) &&
         field(s.loop_term, sizeof(s.loop_term)) && field(&s.count_sp, 1) &&
         field(s.count_stack, sizeof(s.count_stack)) && field(&s.status_sp, 1) &&
         field(s.status_stack, sizeof(s.status_stack)) && field(&cycles, sizeof(cycles));
}

bool ADSP2181::ValidateState(const State& s)
{
  // A pointer equal to its depth is a full stack and allowed; beyond it, the next pop would index
  // past the array.
  if (s.pc_sp > PC_STACK_DEPTH || s.loop_sp > LOOP_STACK_DEPTH || s.count_sp > COUNT_STACK_DEPTH ||
      s.status_sp > STATUS_STACK_DEPTH)
  {
    return false;
  }
  if (s.pc > 0x3FFF || s.cntr > 0x3FFF || s.imask > IMASK_BITS || s.pending > IMASK_BITS || s.mstat > 0x7F ||
      s.astat > 0xFF || s.icntl > 0x1F || s.px > 0xFF || s.pmovlay > 0x3FFF || s.dmovlay > 0x3FFF || s.flag_out > 0xF)
  {
    return false;
  }
  for (u32 n = 0; n < 8; n++)
  {
    if (s.i[n] > 0x3FFF || s.l[n] > 0x3FFF || s.base[n] > 0x3FFF)
      return false;
  }
  for (u32 n = 0; n < LOOP_STACK_DEPTH; n++)
  {
    if (s.loop_stack[n] > 0x3FFF || s.loop_term[n] > 15)
      return false;
  }
  for (u32 n = 0; n < PC_STACK_DEPTH; n++)
  {
    if (s.pc_stack[n] > 0x3FFF)
      return false;
  }
  return s.idle <= 1 && s.ints_enabled <= 1 && s.irq2_line <= 1 && s.bdma_line <= 1 && s.r[ZERO] == 0 &&
         s.alt[ZERO] == 0;
}

bool ADSP2181::DoState(bool loading, TransferCallback transfer, void* user)
{
  u32 header[2] = {STATE_MAGIC, STATE_VERSION};
  // When loading, the transfer overwrites the expected header with the stored one, which is
  // compared further down.
  if (!transfer(user, header, sizeof(header)))
    return false;

  if (!loading)
  {
    u64 cycles = GetCycleCounter();
    return VisitState(m_s, cycles, [&](void* data, u32 size) { return transfer(user, data, size); });
  }

  if (header[0] != STATE_MAGIC || header[1] != STATE_VERSION)
  {
    WARNING_LOG("ADSP-2181 state has magic 0x{:08X} version {}; expected version {}.", header[0], header[1],
                STATE_VERSION);
    return false;
  }

  // Loading fills a separate State, so a failed or refused load leaves the running core unchanged.
  std::unique_ptr<State> loaded(new (std::nothrow) State);
  if (!loaded)
    return false;
  u64 cycles = 0;
  if (!VisitState(*loaded, cycles, [&](void* data, u32 size) { return transfer(user, data, size); }))
    return false;
  if (!ValidateState(*loaded))
  {
    WARNING_LOG("ADSP-2181 state refused: a stack depth or register is out of range.");
    return false;
  }

  for (u32 n = 0; n < PM_WORDS; n++)
    loaded->pm[n] &= 0xFFFFFF;
  // From here the load cannot fail. Decoded instructions, the loop end and the interrupt flag
  // still belong to the old state, so they are renewed after m_s is replaced.
  m_s = *loaded;
  InvalidateAllDecoded();
  m_cycles = cycles;
  m_slice = m_budget = 0;
  UpdateLoopEnd();
  CheckInterrupts();
  return true;
}
