// Analog Devices ADSP-2181 DSP interpreter: 16K x 24-bit program memory, 16K x 16-bit
// data memory, the ALU, MAC and shifter, two DAGs with circular buffers, the program
// sequencer with its four stacks, and the interrupt controller. BDMA, the external
// overlays, the programmable flags and the serial ports belong to the owning board,
// which reaches the core through the hooks below.
//
// Execute runs each program word through a handler chosen once when the word is first
// run (the decode cache); every write to program memory sends its word back to be
// chosen again. ExecuteUncached decodes every word as it runs and is the reference the
// cache is checked against.
#pragma once

#include "common/types.h"

#include <memory>

class ADSP2181
{
public:
  static constexpr u32 PM_WORDS = 0x4000;
  static constexpr u32 DM_WORDS = 0x4000;
  static constexpr u32 PC_STACK_DEPTH = 16;
  static constexpr u32 LOOP_STACK_DEPTH = 4;
  static constexpr u32 COUNT_STACK_DEPTH = 4;
  static constexpr u32 STATUS_STACK_DEPTH = 4;
  static constexpr u32 STATE_VERSION = 1;

  // IMASK / pending bit of each interrupt; a higher bit has the higher priority.
  static constexpr u16 INT_IRQ2 = 1u << 9;
  static constexpr u16 INT_IRQL1 = 1u << 8;
  static constexpr u16 INT_IRQL0 = 1u << 7;
  static constexpr u16 INT_SPORT0_TX = 1u << 6;
  static constexpr u16 INT_SPORT0_RX = 1u << 5;
  static constexpr u16 INT_IRQE = 1u << 4;
  static constexpr u16 INT_BDMA = 1u << 3;
  static constexpr u16 INT_SPORT1_TX = 1u << 2;
  static constexpr u16 INT_SPORT1_RX = 1u << 1;
  static constexpr u16 INT_TIMER = 1u << 0;

  // ASTAT bits.
  static constexpr u16 AZ = 0x01;
  static constexpr u16 AN = 0x02;
  static constexpr u16 AV = 0x04;
  static constexpr u16 AC = 0x08;
  static constexpr u16 AS = 0x10;
  static constexpr u16 AQ = 0x20;
  static constexpr u16 MV = 0x40;
  static constexpr u16 SS = 0x80;

  // MSTAT bits.
  static constexpr u16 MSTAT_SEC_REG = 0x01;
  static constexpr u16 MSTAT_BIT_REV = 0x02;
  static constexpr u16 MSTAT_AV_LATCH = 0x04;
  static constexpr u16 MSTAT_AR_SAT = 0x08;
  static constexpr u16 MSTAT_M_MODE = 0x10;
  static constexpr u16 MSTAT_TIMER = 0x20;
  static constexpr u16 MSTAT_GO_MODE = 0x40;

  // SSTAT bits (read-only register).
  static constexpr u16 SSTAT_PC_EMPTY = 0x01;
  static constexpr u16 SSTAT_PC_OVERFLOW = 0x02;
  static constexpr u16 SSTAT_COUNT_EMPTY = 0x04;
  static constexpr u16 SSTAT_COUNT_OVERFLOW = 0x08;
  static constexpr u16 SSTAT_STATUS_EMPTY = 0x10;
  static constexpr u16 SSTAT_STATUS_OVERFLOW = 0x20;
  static constexpr u16 SSTAT_LOOP_EMPTY = 0x40;
  static constexpr u16 SSTAT_LOOP_OVERFLOW = 0x80;

  // ICNTL bits.
  static constexpr u16 ICNTL_IRQ0_EDGE = 0x01;
  static constexpr u16 ICNTL_IRQ1_EDGE = 0x02;
  static constexpr u16 ICNTL_IRQ2_EDGE = 0x04;
  static constexpr u16 ICNTL_NESTING = 0x10;

  // Computation registers in the order of the data-register field (REG0), then the
  // ones that field cannot name. ZERO always reads 0.
  enum DataReg : u8
  {
    AX0, AX1, MX0, MX1, AY0, AY1, MY0, MY1, SI, SE, AR, MR0, MR1, MR2, SR0, SR1,
    AF, MF, SB, ZERO, NUM_DATA_REGS
  };

  // Board hooks. dm_read and dm_write see data-memory 0x0000-0x1FFF while DMOVLAY is
  // not 0 and the control registers at 0x3FE0-0x3FFF; a write that reaches dm_write is
  // not stored by the core. pm_overlay_read serves program-memory reads of
  // 0x2000-0x3FFF while PMOVLAY is not 0; interrupt_ack is told each vector taken.
  struct Hooks
  {
    void* user = nullptr;
    void (*sport_tx_written)(void* user, u32 port) = nullptr;
    u16 (*dm_read)(void* user, u16 address, u16 value) = nullptr;
    void (*dm_write)(void* user, u16 address, u16 value) = nullptr;
    u16 (*io_read)(void* user, u16 port, u16 value) = nullptr;
    void (*io_write)(void* user, u16 port, u16 value) = nullptr;
    u32 (*pm_overlay_read)(void* user, u16 address) = nullptr;
    u32 (*interrupt_ack)(void* user, u16 vector) = nullptr;
  };

  // Moves size bytes to or from data; false aborts the transfer.
  using TransferCallback = bool (*)(void* user, void* data, u32 size);

  // Returns none when the core's memory cannot be had.
  static std::unique_ptr<ADSP2181> Create();
  ~ADSP2181();

  static const char* GetName();
  static const char* GetRevision();

  void SetHooks(const Hooks& hooks) { m_hooks = hooks; }

  // Registers, stacks and interrupt state to their reset values; memories, hooks
  // and the cycle counter are kept.
  void Reset();

  // Runs until the budget is spent, a hook sets it to 0 or the core idles; returns
  // the cycles run (one per instruction).
  u32 Execute(s32 budget);
  u32 ExecuteUncached(s32 budget);
  void EndTimeslice()
  {
    m_cycles = GetCycleCounter();
    m_slice = m_budget = 0;
  }
  // Counts the instruction a hook is called from as not yet run.
  u64 GetCycleCounter() const { return m_cycles + static_cast<u64>(static_cast<s64>(m_slice) - m_budget); }
  bool IsIdle() const { return m_s.idle != 0; }

  // Interrupt lines: a rising edge sets the pending flag; a level-sensitive IRQ2
  // also clears it when the line falls. CheckInterrupts re-evaluates delivery.
  void SetIRQ2Line(bool high);
  void SetBDMALine(bool high);
  bool IsIRQ2Pending() const { return (m_s.pending & INT_IRQ2) != 0; }
  bool IsBDMAPending() const { return (m_s.pending & INT_BDMA) != 0; }
  void CheckInterrupts();

  u16 GetI(u32 index) const { return m_s.i[index & 7]; }
  void SetI(u32 index, u16 value) { m_s.i[index & 7] = value & 0x3FFF; }
  s16 GetM(u32 index) const { return m_s.m[index & 7]; }
  void SetM(u32 index, s16 value) { m_s.m[index & 7] = SignExtend14(static_cast<u16>(value)); }
  u16 GetL(u32 index) const { return m_s.l[index & 7]; }
  void SetL(u32 index, u16 value) { m_s.l[index & 7] = value & 0x3FFF; }
  u16 GetBase(u32 index) const { return m_s.base[index & 7]; }
  void SetBase(u32 index, u16 value) { m_s.base[index & 7] = value & 0x3FFF; }
  // Mask that turns an address into its circular buffer's base for register index.
  u16 GetBaseMask(u32 index) const;
  u16 GetDMOVLAY() const { return m_s.dmovlay; }
  void SetDMOVLAY(u16 value) { m_s.dmovlay = value & 0x3FFF; }

  const u32* GetProgramMemory() const { return m_s.pm; }
  void WriteProgramMemory(u16 address, u32 word);
  u16* GetDataMemory() { return m_s.dm; }

  // Register access for debuggers and tests.
  u16 GetPC() const { return m_s.pc; }
  void SetPC(u16 pc) { m_s.pc = pc & 0x3FFF; }
  u16 GetDataReg(DataReg reg) const { return m_s.r[reg]; }
  void SetDataReg(DataReg reg, u16 value);
  u16 GetASTAT() const { return m_s.astat; }
  u16 GetMSTAT() const { return m_s.mstat; }
  u16 GetSSTAT() const;
  u16 GetIMASK() const { return m_s.imask; }
  u16 GetCNTR() const { return m_s.cntr; }
  // MR as a sign-extended 40-bit value.
  s64 GetMR() const
  {
    const u64 raw = (static_cast<u64>(m_s.r[MR2] & 0xFF) << 32) | (static_cast<u64>(m_s.r[MR1]) << 16) | m_s.r[MR0];
    return static_cast<s64>(raw << 24) >> 24;
  }

  // Saves or loads the whole core; a load that fails leaves the core unchanged.
  bool DoState(bool loading, TransferCallback transfer, void* user);

  // Register group access as the instructions see it (group 0-3, index 0-15).
  u16 ReadReg(u32 group, u32 index);
  void WriteReg(u32 group, u32 index, u16 value);

private:
  struct Decoded;
  struct Fast;
  using Handler = void (*)(ADSP2181& core, const Decoded& d);

  // One program word as the decode cache keeps it: its handler and the operand fields
  // the handler reads, already taken out of the word.
  struct Decoded
  {
    Handler run;
    u8 arg[8];
  };

  struct State
  {
    u32 pm[PM_WORDS];
    u16 dm[DM_WORDS];
    u16 r[NUM_DATA_REGS]; // the active register set
    u16 alt[NUM_DATA_REGS]; // the other set
    u16 i[8];
    s16 m[8];
    u16 l[8];
    u16 base[8];
    u16 pc;
    u16 cntr;
    u16 astat;
    u16 mstat;
    u16 imask;
    u16 icntl;
    u16 pending;
    u16 px;
    u16 rx[2];
    u16 tx[2];
    u16 pmovlay;
    u16 dmovlay;
    u16 stack_overflow; // SSTAT overflow bits, sticky until reset
    u8 idle;
    u8 ints_enabled;
    u8 irq2_line;
    u8 bdma_line;
    u8 flag_out; // FLAG_OUT, FL0, FL1, FL2 in bits 0-3
    u8 pc_sp;
    u8 loop_sp;
    u8 count_sp;
    u8 status_sp;
    u16 pc_stack[PC_STACK_DEPTH];
    u16 loop_stack[LOOP_STACK_DEPTH]; // end addresses
    u8 loop_term[LOOP_STACK_DEPTH]; // their termination codes
    u16 count_stack[COUNT_STACK_DEPTH];
    u16 status_stack[STATUS_STACK_DEPTH][3]; // ASTAT, MSTAT, IMASK
  };

  template<typename F>
  static bool VisitState(State& s, u64& cycles, F&& field);
  static bool ValidateState(const State& s);

  static constexpr s16 SignExtend14(u16 v) { return static_cast<s16>(static_cast<u16>(v << 2)) >> 2; }

  ADSP2181() = default;

  template<bool CACHED>
  u32 Run(s32 budget);
  void ExecuteOp(u32 op);
  void InvalidateDecoded(u16 address);
  void InvalidateAllDecoded();
  void Unbuilt(u32 op);

  // Memories as the instructions see them.
  u16 ReadDM(u16 address);
  void WriteDM(u16 address, u16 value);
  u32 ReadPM(u16 address);
  void WritePM(u16 address, u32 value);
  // DAG is 1 or 2 when the caller knows which generator i belongs to, 0 when it does not.
  template<u32 DAG = 0>
  u16 DagAddress(u32 i, u32 m);

  // Data-register access by the 4-bit REG0 field.
  u16 ReadData(u32 index) const { return m_s.r[index]; }
  void WriteData(u32 index, u16 value);

  void SetMSTAT(u16 value);
  void WriteCNTR(u16 value, bool push);
  void UpdateBase(u32 index) { m_s.base[index] = m_s.i[index] & GetBaseMask(index); }

  bool Condition(u32 cond);
  // amf 0 does nothing, 1-15 are MAC and 16-31 ALU functions; x and y are data-register indexes.
  void Compute(u32 amf, u32 x, u32 y, bool z);
  void Alu(u32 amf, u16 x, u16 y, bool to_af);
  void Mac(u32 amf, u16 x, u16 y, bool to_mf);
  // Stores a 40-bit MAC result in MR and sets MV.
  void SetMRResult(s64 result);
  void SaturateMR(); // SAT MR: only after an overflow
  void StartLoop(u16 end, u32 term); // DO end UNTIL term
  void AluMac(u32 amf, u32 xop, u32 yop, bool z);
  void Shift(u32 sf, u16 x, s32 count);
  void DivS(u16 x, u16 y);
  void DivQ(u16 x);

  void PushPC(u16 pc);
  u16 PopPC();
  void PushLoop(u16 end, u8 term);
  void PopLoop();
  void PushCount(u16 value);
  void PopCount();
  void PushStatus();
  void PopStatus();
  void LoopEnd();
  void UpdateLoopEnd();
  void TakeInterrupt();
  u16 PendingMask() const;

  State m_s;
  Hooks m_hooks;
  u64 m_cycles = 0; // cycles run before the current slice
  s32 m_slice = 0; // budget the current slice started with
  s32 m_budget = 0;
  s32 m_loop_end = -1; // end address of the innermost loop, -1 with no loop active
  bool m_interrupt_ready = false;
  bool m_unbuilt_logged = false;
  Decoded m_decoded[PM_WORDS];
};
