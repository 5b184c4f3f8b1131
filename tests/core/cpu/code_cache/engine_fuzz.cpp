#include "engine_fuzz.h"

#include "support/cpu_engine_checks.h"
#include "support/cpu_harness.h"
#include "support/log_recorder.h"

#include "core/bus.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_disasm.h"

#include "common/small_string.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

namespace EngineFuzz {
namespace {

using TestSupport::CPUHarness;

// Physical layout of a program's image (linked at KSEG0).
constexpr u32 KSEG0 = 0x80000000u;
constexpr u32 KSEG1 = 0xA0000000u;
constexpr u32 VECTOR = 0x0080;
constexpr u32 HALT = 0x0100;
constexpr u32 HANDLER = 0x1000;
constexpr u32 MAIN = 0x2000;
constexpr u32 MAIN_END = 0x6000;
constexpr u32 SUBROUTINES = 0x6000; // SUBROUTINE_COUNT routines, SUBROUTINE_SIZE bytes apart
constexpr u32 SUBROUTINE_COUNT = 8;
constexpr u32 SUBROUTINE_SIZE = 0x40;
constexpr u32 TABLE = 0x7000;    // their addresses
constexpr u32 PATCHED = 0x8000;  // the routine that pieces rewrite, run through KSEG1
constexpr u32 TEMPLATE = 0x9000; // the routine that pieces copy
constexpr u32 TEMPLATE_WORDS = 6;
constexpr u32 COPIES = 0xA000; // fresh RAM for copies, COPY_SIZE bytes apart
constexpr u32 COPY_SIZE = 0x40;
constexpr u32 MAX_COPIES = 64;
constexpr u32 TWICE = COPIES + MAX_COPIES * COPY_SIZE; // the twice-called routines, TWICE_SIZE bytes apart
constexpr u32 TWICE_SIZE = 0x40;
constexpr u32 MAX_TWICE = 32;
constexpr u32 TWICE_AHEAD = 0x20; // the routine's word that the second call rewrites, two lines past its store
constexpr u32 IMAGE_END = TWICE + MAX_TWICE * TWICE_SIZE;
constexpr u32 LOG = 0x30000; // exception count, then CAUSE, EPC, BadVAddr per exception
constexpr u32 MAX_EXCEPTIONS = 32;
constexpr u32 WINDOW = 0x40000; // data window
constexpr u32 WINDOW_SIZE = 0x800;
constexpr u32 TWICE_POINTER = 0x7F8; // in the window: where a twice-called routine stores
constexpr u32 TWICE_DATA = 0x7F4;    // in the window: the first call's store goes here
constexpr u32 IO = 0x1F800000u;
constexpr u32 I_STAT = 0x1070, I_MASK = 0x1074, TIMER2_MODE = 0x1124, TIMER2_TARGET = 0x1128;

// Registers: values, bases, and those the pieces use for themselves.
constexpr u32 DATA_REGS[] = {2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 28, 29, 30};
constexpr u32 TEMP = 3;         // v1
constexpr u32 KSEG1_BASE = 19;  // s3: the window through KSEG1
constexpr u32 RAM_BASE = 20;    // s4: the window
constexpr u32 SCRATCH_BASE = 21; // s5: the scratchpad
constexpr u32 BIOS_BASE = 22;   // s6: the BIOS
constexpr u32 COUNTER = 23;     // s7: loop and copy counter
constexpr u32 T8 = 24, T9 = 25, K0 = 26, K1 = 27, RA = 31;

// The branch of a HazardBranch piece: beq x,y; beq y,x; bne x,y; bne y,x; blez, bgtz, bltz, bgez,
// bltzal and bgezal of x; a jal over the body; a jalr through t9 (no body).
enum : u32
{
  HAZARD_BLTZAL = 8,
  HAZARD_BGEZAL = 9,
  HAZARD_JAL = 10,
  HAZARD_JALR = 11,
};

u32 R(u32 rs, u32 rt, u32 rd, u32 shamt, u32 funct)
{
  return (rs << 21) | (rt << 16) | (rd << 11) | (shamt << 6) | funct;
}
u32 I(u32 op, u32 rs, u32 rt, u32 imm)
{
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
u32 J(u32 op, u32 target)
{
  return (op << 26) | ((target >> 2) & 0x03FFFFFF);
}
u32 Lui(u32 rt, u32 imm) { return I(15, 0, rt, imm); }
u32 Ori(u32 rt, u32 rs, u32 imm) { return I(13, rs, rt, imm); }
u32 Addiu(u32 rt, u32 rs, u32 imm) { return I(9, rs, rt, imm); }
u32 Lw(u32 rt, u32 base, u32 offset) { return I(35, base, rt, offset); }
u32 Sw(u32 rt, u32 base, u32 offset) { return I(43, base, rt, offset); }
u32 Mfc0(u32 rt, u32 rd) { return 0x40000000u | (rt << 16) | (rd << 11); }
u32 Mtc0(u32 rt, u32 rd) { return 0x40800000u | (rt << 16) | (rd << 11); }
u32 Jr(u32 rs) { return R(rs, 0, 0, 0, 8); }
u32 Jalr(u32 rd, u32 rs) { return R(rs, 0, rd, 0, 9); }
constexpr u32 NOP = 0;
constexpr u32 RFE = 0x42000010u;
constexpr u32 CAUSE = 13, EPC = 14, BADVADDR = 8;

void LoadConstant(std::vector<u32>& out, u32 reg, u32 value)
{
  out.push_back(Lui(reg, value >> 16));
  out.push_back(Ori(reg, reg, value & 0xFFFF));
}

class Generator
{
public:
  explicit Generator(u32 seed, u32 generator = FIRST_GENERATOR, bool memory_exceptions = true)
    : m_rng(seed), m_generator(generator), m_memory_exceptions(memory_exceptions)
  {
  }

  u32 Pick(u32 n) { return static_cast<u32>(m_rng() % n); }
  u32 Random() { return static_cast<u32>(m_rng()); }
  u32 Reg() { return DATA_REGS[Pick(std::size(DATA_REGS))]; }
  // The destination: now and then r0.
  u32 Dest() { return (Pick(16) == 0) ? 0 : Reg(); }

  // An instruction that neither branches nor faults by itself (loads and stores are aligned).
  u32 Plain()
  {
    static constexpr u32 ALU_FUNCTS[] = {33, 35, 36, 37, 38, 39, 42, 43, 4, 6, 7};
    static constexpr u32 IMM_OPS[] = {9, 10, 11, 12, 13, 14, 15};
    static constexpr u32 MULDIV_FUNCTS[] = {24, 25, 26, 27};
    static constexpr u32 COP0_READS[] = {3, 5, 7, 8, 9, 11, 12, 13, 14, 15};
    switch (Pick(12))
    {
      case 0:
      case 1:
        return R(Reg(), Reg(), Dest(), 0, ALU_FUNCTS[Pick(std::size(ALU_FUNCTS))]);
      case 2:
        return I(IMM_OPS[Pick(std::size(IMM_OPS))], Reg(), Dest(), Random());
      case 3:
        return R(0, Reg(), Dest(), Pick(32), std::array<u32, 3>{0, 2, 3}[Pick(3)]);
      case 4:
        return R(Reg(), Reg(), 0, 0, MULDIV_FUNCTS[Pick(std::size(MULDIV_FUNCTS))]);
      case 5:
      {
        const u32 funct = 16 + Pick(4); // mfhi mthi mflo mtlo
        return (funct == 16 || funct == 18) ? R(0, 0, Dest(), 0, funct) : R(Reg(), 0, 0, 0, funct);
      }
      case 6:
      case 7:
      {
        // lb, lh, lwl, lw, lbu, lhu, lwr at their alignment, from RAM (also through KSEG1), the
        // scratchpad or the BIOS.
        static constexpr u32 LOADS[] = {32, 33, 34, 35, 36, 37, 38};
        const u32 op = LOADS[Pick(std::size(LOADS))];
        const u32 align = (op == 33 || op == 37) ? 2 : (op == 35) ? 4 : 1;
        const u32 base = std::array<u32, 5>{RAM_BASE, RAM_BASE, KSEG1_BASE, SCRATCH_BASE, BIOS_BASE}[Pick(5)];
        return I(op, base, Dest(), Pick(0x400 / align) * align);
      }
      case 8:
      case 9:
      {
        // sb, sh, swl, sw, swr into RAM (also through KSEG1) or the scratchpad.
        static constexpr u32 STORES[] = {40, 41, 42, 43, 46};
        const u32 op = STORES[Pick(std::size(STORES))];
        const u32 align = (op == 41) ? 2 : (op == 43) ? 4 : 1;
        const u32 base = std::array<u32, 3>{RAM_BASE, KSEG1_BASE, SCRATCH_BASE}[Pick(3)];
        return I(op, base, Reg(), Pick(0x400 / align) * align);
      }
      case 10:
        return Mfc0(Dest(), COP0_READS[Pick(std::size(COP0_READS))]);
      default:
        return R(Reg(), Reg(), Dest(), 0, 33); // addu
    }
  }

  // An instruction that may raise an exception.
  u32 Trapping()
  {
    switch (Pick(6))
    {
      case 0:
        return R(Reg(), Reg(), Dest(), 0, 32); // add
      case 1:
        return R(Reg(), Reg(), Dest(), 0, 34); // sub
      case 2:
        return I(8, Reg(), Dest(), Random()); // addi
      case 3:
      {
        // Compiled code raises address errors only with memory exceptions on.
        if (!m_memory_exceptions)
          return R(Reg(), Reg(), Dest(), 0, 32); // add
        // lh, lw, lhu, sh, sw at an address that may be misaligned
        static constexpr u32 OPS[] = {33, 35, 37, 41, 43};
        const u32 op = OPS[Pick(std::size(OPS))];
        const u32 base = std::array<u32, 3>{RAM_BASE, KSEG1_BASE, SCRATCH_BASE}[Pick(3)];
        return I(op, base, (op >= 40) ? Reg() : Dest(), Pick(0x400));
      }
      case 4:
        return (Pick(0x400) << 6) | 0x0C; // syscall
      default:
        return (Pick(0x400) << 6) | 0x0D; // break
    }
  }

  Piece Simple()
  {
    Piece piece;
    if (Pick(10) == 0)
    {
      piece.kind = Piece::Trap;
      piece.words = {Trapping()};
    }
    else
    {
      piece.words = {Plain()};
    }
    return piece;
  }

  Piece MakeBranch(u32 depth)
  {
    Piece piece;
    piece.kind = Piece::Branch;
    piece.a = Pick(10); // kind of branch
    piece.b = Reg() | (Reg() << 8);
    piece.words = {Plain()};
    const u32 skipped = Pick(4);
    for (u32 i = 0; i < skipped; i++)
      piece.body.push_back((depth == 0 && Pick(4) == 0) ? MakeBranch(depth + 1) : Simple());
    return piece;
  }

  Piece MakeLoop()
  {
    Piece piece;
    piece.kind = Piece::Loop;
    piece.a = 1 + Pick(6); // passes
    piece.words = {Plain()}; // the closing branch's
    const u32 length = 1 + Pick(8);
    for (u32 i = 0; i < length; i++)
      piece.body.push_back(Pick(5) == 0 ? MakeBranch(1) : Simple());
    return piece;
  }

  Piece Top()
  {
    Piece piece;
    switch (Pick(m_generator == FIRST_GENERATOR ? 40 :
                 (m_generator == 2) ? 52 :
                 (m_generator == 3) ? 58 :
                 (m_generator == 4) ? 61 :
                 (m_generator == 5) ? 70 :
                 (m_generator == 6) ? 76 : 79))
    {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        return MakeBranch(0);
      case 5:
      case 6:
        return MakeLoop();
      case 7:
      case 8:
        piece.kind = Piece::TableCall;
        piece.a = Pick(SUBROUTINE_COUNT);
        piece.words = {Plain()}; // the call's
        return piece;
      case 9:
        piece.kind = Piece::CopiedCall;
        piece.a = Pick(4); // 0: the scratchpad, 1: KSEG1, others KSEG0
        return piece;
      case 10:
        piece.kind = Piece::PatchCall;
        piece.a = Pick(4); // the slot
        piece.b = Plain();
        return piece;
      case 11:
      case 50:
      case 51:
        piece.kind = Piece::AheadPatch;
        piece.a = 2 + Pick(4); // pieces ahead
        piece.b = Plain();
        if (m_generator != FIRST_GENERATOR)
          piece.c = Pick(3) | (Pick(2) << 4); // sw, swl or swr; the address known or not
        return piece;
      case 12:
      {
        piece.kind = Piece::Cop0Move;
        static constexpr u32 REGS[] = {3, 5, 9, 11, 12};
        static constexpr u32 SR_VALUES[] = {0, 0x40000000u, 0x10000000u, 0x0000FF00u};
        const u32 reg = REGS[Pick(std::size(REGS))];
        const u32 value = (reg == 12) ? SR_VALUES[Pick(std::size(SR_VALUES))] : Random();
        LoadConstant(piece.words, TEMP, value);
        piece.words.push_back(Mtc0(TEMP, reg));
        piece.words.push_back(Mfc0(Dest(), reg));
        if (Pick(2) == 0)
          piece.words.push_back(NOP);
        return piece;
      }
      case 40:
      case 41:
      case 42:
        return MakeLoadBranch();
      case 43:
      case 44:
        return MakeLinkSlot();
      case 45:
      case 46:
        return MakeLinkAfterLoad();
      case 47:
      case 48:
      case 49:
        return MakeOverflow();
      case 52:
      case 53:
      case 54:
        return MakeTwiceCalled();
      case 55:
      case 56:
      case 57:
        return MakeInterruptRun();
      case 58:
      case 59:
      case 60:
        return MakeCachedInterruptRun();
      case 61:
      case 62:
      case 63:
        return MakeReservedSlot();
      case 64:
      case 65:
      case 66:
        return MakeSoftwareInterruptSlot();
      case 67:
        // Rarer than the others: each arming and clearing moves execution to the debug loop and back.
        return MakeBreakpointLoads();
      case 70:
      case 71:
      case 72:
        return MakeNextWordStore();
      case 73:
      case 74:
      case 75:
        return MakeDmaAhead();
      case 76:
      case 77:
      case 78:
        return MakeSlotStore();
      default:
        return Simple();
    }
  }

  // A store over the instruction right after it: the old word runs, the new one stays in memory.
  Piece MakeNextWordStore()
  {
    Piece piece;
    piece.kind = Piece::NextWordStore;
    piece.a = Pick(4); // sw through a constant address, sw or swr through one no compiler knows, swl
    piece.b = Pick(4); // bit 0: run through KSEG1; bit 1: the store's address through KSEG1
    piece.words = {Plain(), Plain()}; // the old word, the new one
    const u32 after = Pick(4);
    for (u32 i = 0; i < after; i++)
      piece.words.push_back(Plain());
    return piece;
  }

  // A store in a delay slot over the word the branch leads to: the old word runs there, fetched before
  // the store ran.
  Piece MakeSlotStore()
  {
    Piece piece;
    piece.kind = Piece::SlotStore;
    piece.a = Pick(3); // sw, swr, swl
    piece.b = Pick(4); // bit 0: run through KSEG1; bit 1: the store's address through KSEG1
    // The branch: taken, never taken, a jump through a register, or beq of two registers.
    piece.c = Pick(4) | (Reg() << 8) | (Reg() << 16);
    // Untaken, beq's store is over the word after the one that runs next. In cached code that word's
    // line is already in the instruction cache, which only the interpreter keeps: that shape runs
    // uncached.
    if ((piece.c & 0xFF) == 3)
      piece.b |= 1;
    piece.words = {Plain(), Plain(), Plain()}; // the old word, the new one, the word skipped when taken
    const u32 after = Pick(3);
    for (u32 i = 0; i < after; i++)
      piece.words.push_back(Plain());
    return piece;
  }

  // Channel 6 started by the store to its CHCR, over `c` words up to the `a`-th after the kick (through
  // KSEG1), or over the next word alone (in KSEG0, where the words after it are in lines already
  // fetched); `words` follow the kick.
  Piece MakeDmaAhead()
  {
    Piece piece;
    piece.kind = Piece::DmaAhead;
    piece.b = Pick(3) != 0; // through KSEG1
    piece.a = piece.b ? 1 + Pick(8) : 1;
    piece.c = piece.b ? 1 + Pick(4) : 1;
    for (u32 i = 0; i < 8; i++)
      piece.words.push_back(Plain());
    return piece;
  }

  // Timer 2 restarted, a straight run of uncached code, the timer read into a data register.
  Piece MakeColdBoot()
  {
    Piece piece;
    piece.kind = Piece::ColdBoot;
    piece.a = Reg();
    const u32 run = 8 + Pick(120);
    for (u32 i = 0; i < run; i++)
      piece.words.push_back(StraightAlu());
    return piece;
  }

private:
  // A data register other than `other`.
  u32 RegOtherThan(u32 other)
  {
    u32 reg = Reg();
    while (reg == other)
      reg = Reg();
    return reg;
  }

  // lb, lh, lwl, lw, lbu, lhu or lwr into rt at its alignment, from RAM (also through KSEG1), the
  // scratchpad or the BIOS.
  u32 LoadInto(u32 rt)
  {
    static constexpr u32 LOADS[] = {32, 33, 34, 35, 36, 37, 38};
    const u32 op = LOADS[Pick(std::size(LOADS))];
    const u32 align = (op == 33 || op == 37) ? 2 : (op == 35) ? 4 : 1;
    const u32 base = std::array<u32, 4>{RAM_BASE, KSEG1_BASE, SCRATCH_BASE, BIOS_BASE}[Pick(4)];
    const u32 offset = Pick(0x400 / align) * align;
    return I(op, base, rt, offset);
  }

  // A value unknown at compile time: a word of the data window.
  u32 UnknownLoad(u32 rt) { return Lw(rt, RAM_BASE, Pick(0x100) * 4); }

  // A delay slot: a NOP most often, else a register write, a store or anything plain.
  u32 DelaySlot()
  {
    switch (Pick(6))
    {
      case 0:
      case 1:
        return NOP;
      case 2:
        return Ori(Dest(), Reg(), Random());
      case 3:
        return Sw(Reg(), RAM_BASE, Pick(0x100) * 4);
      case 4:
        return R(Reg(), Reg(), Dest(), 0, 33); // addu
      default:
        return Plain();
    }
  }

  void AddBody(Piece& piece)
  {
    const u32 skipped = Pick(4);
    for (u32 i = 0; i < skipped; i++)
      piece.body.push_back(Simple());
  }

  // The body, then r31 copied into a data register (or d, ra, zero): the end state keeps the link's
  // value even where a later call writes r31 again.
  Piece WithBodyAndLinkCopy(Piece piece)
  {
    AddBody(piece);
    piece.tail = {R(RA, 0, Reg(), 0, 37)};
    return piece;
  }

  // A branch of any form right after a load of its operand, whose old value is unknown at compile
  // time: the branch compares the old value. Also at the start of a block whose load the previous
  // block's delay slot left in flight, and a call through a register loaded right before it.
  Piece MakeLoadBranch()
  {
    Piece piece;
    piece.kind = Piece::HazardBranch;
    piece.a = Pick(12);
    if (piece.a == HAZARD_JALR)
    {
      piece.words = {Lui(T8, (KSEG0 | TABLE) >> 16), Ori(T8, T8, TABLE), Lw(T9, T8, Pick(SUBROUTINE_COUNT) * 4), NOP,
                     Lw(T9, T8, Pick(SUBROUTINE_COUNT) * 4), DelaySlot()};
      return piece;
    }
    const u32 x = Reg(), y = RegOtherThan(x);
    piece.b = x | (y << 8);
    piece.words = {UnknownLoad(x), NOP};
    switch (Pick(3))
    {
      case 0: piece.words.push_back(R(x, 0, y, 0, 37)); break; // or y, x, zero: equal operands
      case 1: piece.words.push_back(R(x, 0, y, 0, 39)); break; // nor y, x, zero
      default: piece.words.push_back(NOP); break;
    }
    if (Pick(3) == 0)
      piece.words.push_back(I(Pick(2) ? 4 : 5, 0, 0, 1)); // beq/bne zero, zero, +1: the load ends a block
    piece.words.push_back(LoadInto(x));
    piece.words.push_back(DelaySlot());
    if (piece.a == HAZARD_BLTZAL || piece.a == HAZARD_BGEZAL)
      return WithBodyAndLinkCopy(std::move(piece));
    AddBody(piece);
    return piece;
  }

  // BLTZAL or BGEZAL on a register unknown at compile time, its delay slot reading or writing r31.
  Piece MakeLinkSlot()
  {
    Piece piece;
    piece.kind = Piece::HazardBranch;
    piece.a = Pick(2) ? HAZARD_BLTZAL : HAZARD_BGEZAL;
    const u32 x = Reg();
    piece.b = x;
    piece.words = {UnknownLoad(x), NOP, Plain()};
    u32 slot;
    switch (Pick(12))
    {
      case 0: slot = R(RA, Reg(), Dest(), 0, 33); break;         // addu d, ra, r
      case 1: slot = R(Reg(), RA, Dest(), 0, 33); break;         // addu d, r, ra
      case 2: slot = R(RA, 0, Dest(), 0, 37); break;             // or d, ra, zero
      case 3: slot = R(RA, Reg(), 0, 0, 25); break;              // multu ra, r
      case 4: slot = R(Reg(), RA, 0, 0, 24); break;              // mult r, ra
      case 5: slot = Sw(RA, RAM_BASE, Pick(0x100) * 4); break;
      case 6: slot = R(RA, 0, 0, 0, 17 + 2 * Pick(2)); break;    // mthi/mtlo ra
      case 7: slot = Addiu(RA, RA, Random()); break;
      case 8: slot = Ori(RA, 0, Random()); break;
      case 9: slot = Lw(RA, RAM_BASE, Pick(0x100) * 4); break;
      case 10: slot = R(RA, Reg(), Dest(), 0, 43); break;        // sltu d, ra, r
      default: slot = R(0, RA, Dest(), Pick(32), 0); break;      // sll d, ra, n
    }
    piece.words.push_back(slot);
    return WithBodyAndLinkCopy(std::move(piece));
  }

  // A link-writing branch in the delay slot's shadow of a load of r31 the previous block left in
  // flight: the link wins over the load.
  Piece MakeLinkAfterLoad()
  {
    Piece piece;
    piece.kind = Piece::HazardBranch;
    piece.a = std::array<u32, 3>{HAZARD_BLTZAL, HAZARD_BGEZAL, HAZARD_JAL}[Pick(3)];
    const u32 x = Reg();
    piece.b = x;
    piece.words = {UnknownLoad(x), NOP, I(Pick(2) ? 4 : 5, 0, 0, 1), LoadInto(RA)};
    switch (Pick(4))
    {
      case 0: piece.words.push_back(NOP); break;
      case 1: piece.words.push_back(R(RA, Reg(), Dest(), 0, 33)); break; // addu d, ra, r
      default: piece.words.push_back(Plain()); break;
    }
    return WithBodyAndLinkCopy(std::move(piece));
  }

  // ADD, ADDI or SUB that overflow (or may), on operands known at compile time or loaded.
  Piece MakeOverflow()
  {
    Piece piece;
    piece.kind = Piece::Trap;
    const u32 x = Reg();
    const bool negative = Pick(2) != 0;
    if (Pick(2) == 0)
    {
      piece.words = {Lui(x, negative ? 0x8000 : 0x7FFF), Ori(x, x, negative ? Pick(0x8000) : 0x8000 | Pick(0x8000))};
    }
    else
    {
      // x = 0x7FFF8000 + (the loaded word >> 17), or 0x80000000 + it.
      piece.words = {UnknownLoad(TEMP), Lui(x, negative ? 0x8000 : 0x7FFF), R(0, TEMP, TEMP, 17, 2),
                     R(x, TEMP, x, 0, 37)};
      if (!negative)
        piece.words.push_back(Ori(x, x, 0x8000));
    }
    const u32 d = (Pick(4) == 0) ? x : Dest();
    switch (Pick(4))
    {
      case 0:
        piece.words.push_back(R(x, x, d, 0, 32)); // add d, x, x
        break;
      case 1:
        piece.words.push_back(I(8, x, d, negative ? 0x8000 | Pick(0x4000) : 0x4000 | Pick(0x4000))); // addi
        break;
      case 2:
        piece.words.push_back(R(x, 0, TEMP, 0, 39)); // nor temp, x, zero: of the other sign
        piece.words.push_back(R(x, TEMP, d, 0, 34)); // sub d, x, temp
        break;
      default:
        piece.words.push_back(R(x, Reg(), d, 0, 32)); // add d, x, r
        break;
    }
    return piece;
  }

  // ori d, r, imm: the word a twice-called routine runs, and the one its second call stores over it.
  u32 OriWord() { return Ori(Dest(), Reg(), Random()); }

  Piece MakeTwiceCalled()
  {
    Piece piece;
    piece.kind = Piece::TwiceCalled;
    piece.a = Pick(5);          // sw, swl of the last byte, swr of the first, sb, sh
    piece.b = Pick(4);          // bit 0: called through KSEG1; bit 1: the store's address through KSEG1
    piece.words = {OriWord(), OriWord()};
    return piece;
  }

  // An instruction of fixed timing that neither branches nor touches memory or COP0.
  u32 StraightAlu()
  {
    static constexpr u32 ALU_FUNCTS[] = {33, 35, 36, 37, 38, 39, 42, 43, 4, 6, 7};
    static constexpr u32 IMM_OPS[] = {9, 10, 11, 12, 13, 14, 15};
    switch (Pick(3))
    {
      case 0: return R(Reg(), Reg(), Dest(), 0, ALU_FUNCTS[Pick(std::size(ALU_FUNCTS))]);
      case 1: return I(IMM_OPS[Pick(std::size(IMM_OPS))], Reg(), Dest(), Random());
      default: return R(0, Reg(), Dest(), Pick(32), std::array<u32, 3>{0, 2, 3}[Pick(3)]);
    }
  }

  // Timer 2's interrupt, `b` ticks after it starts: pending while a straight run has interrupts off and
  // then taken right after the MTC0 that opens a short window (a = 0); or due inside a straight run of
  // uncached code with interrupts on (a = 1).
  Piece MakeInterruptRun()
  {
    Piece piece;
    piece.kind = Piece::InterruptRun;
    piece.a = Pick(2);
    if (piece.a == 0)
    {
      piece.b = 8 + Pick(64);
      const u32 run = piece.b + 8 + Pick(8);
      for (u32 i = 0; i < run; i++)
        piece.words.push_back(StraightAlu());
      const u32 window = 1 + Pick(24);
      for (u32 i = 0; i < window; i++)
        piece.tail.push_back(StraightAlu());
    }
    else
    {
      piece.b = 8 + Pick(400);
      const u32 run = 1 + Pick(96);
      for (u32 i = 0; i < run; i++)
        piece.words.push_back(StraightAlu());
    }
    return piece;
  }

  // Timer 2's interrupt due `b` ticks into a straight run of cached code, in the second of two passes
  // (the first, with interrupts off, fills the instruction cache, so that every engine spends the
  // second at the same ticks); the run follows the MTC0 that enables them (a = 0), a timer read
  // (a = 1), or starts a block of its own (a = 2).
  Piece MakeCachedInterruptRun()
  {
    Piece piece;
    piece.kind = Piece::CachedInterruptRun;
    piece.a = Pick(3);
    // Due well before the run's end: the code after the loop was never fetched, and the engines charge
    // its line fill at different points.
    const u32 run = 32 + Pick(224);
    piece.b = 8 + Pick(run - 16);
    for (u32 i = 0; i < run; i++)
      piece.words.push_back(StraightAlu());
    return piece;
  }

  // A branch (a: taken beq, untaken bne, beq of two registers, j) over a body, a reserved word in its
  // delay slot: SPECIAL functions and primary opcodes without an instruction, other fields random.
  Piece MakeReservedSlot()
  {
    static constexpr u32 FUNCTS[] = {0x01, 0x05, 0x0A, 0x0B, 0x0E, 0x0F, 0x14, 0x15, 0x16, 0x17, 0x1C, 0x1D,
                                     0x1E, 0x1F, 0x28, 0x29, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33,
                                     0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    Piece piece;
    piece.kind = Piece::ReservedSlot;
    piece.a = Pick(4);
    piece.b = Reg() | (Reg() << 8);
    const u32 word = (Pick(2) == 0) ? (FUNCTS[Pick(std::size(FUNCTS))] | (Random() & 0x03FFFFC0u)) :
                                      (((0x14 + Pick(12)) << 26) | (Random() & 0x03FFFFFFu));
    piece.words = {word};
    AddBody(piece);
    return piece;
  }

  // SR = IEc | IM0 and CAUSE = IP0, one of them written in the delay slot of a branch (a: j, jal, jr,
  // taken beq, bne of two registers, bgez or bltzal of one) over a body: the interrupt is taken after
  // the slot (b = 0: CAUSE in the slot, 1: SR in the slot), then interrupts are off again.
  Piece MakeSoftwareInterruptSlot()
  {
    Piece piece;
    piece.kind = Piece::SoftwareInterruptSlot;
    piece.a = Pick(6);
    piece.b = Pick(2);
    piece.c = Reg() | (Reg() << 8);
    AddBody(piece);
    return piece;
  }

  // A load (words[0]) whose delay slot arms DCIC, the loaded register read, a plain instruction, a
  // load (words[3]) whose delay slot clears DCIC, the loaded register read, a plain instruction; BPC at
  // one of those eight (a < 8) or where nothing runs; b: a NOP between the first load and the arming.
  Piece MakeBreakpointLoads()
  {
    Piece piece;
    piece.kind = Piece::BreakpointLoads;
    const u32 x = Reg(), y = Reg();
    piece.a = Pick(9);
    piece.b = Pick(3) == 0;
    piece.words = {LoadInto(x), R(x, 0, Dest(), 0, 37), Plain(), LoadInto(y), R(y, 0, Dest(), 0, 33), Plain()};
    return piece;
  }

  std::mt19937 m_rng;
  u32 m_generator;
  bool m_memory_exceptions;
};

// Words of the routines that the pieces call, fixed per seed.
struct Routines
{
  std::vector<std::vector<u32>> subroutines;
  std::vector<u32> patched;
  std::vector<u32> copied;
};

Routines MakeRoutines(const Program& program)
{
  Generator gen(program.seed ^ 0x9E3779B9u, program.generator, program.memory_exceptions);
  Routines r;
  for (u32 i = 0; i < SUBROUTINE_COUNT; i++)
  {
    std::vector<u32> words;
    const u32 length = 1 + gen.Pick(10);
    for (u32 k = 0; k < length; k++)
      words.push_back((gen.Pick(8) == 0) ? gen.Trapping() : gen.Plain());
    words.push_back(Jr(RA));
    words.push_back(gen.Plain());
    r.subroutines.push_back(std::move(words));
  }
  for (u32 k = 0; k < 4; k++)
    r.patched.push_back(gen.Plain());
  r.patched.insert(r.patched.end(), {Jr(RA), NOP});
  for (u32 k = 0; k < TEMPLATE_WORDS - 2; k++)
    r.copied.push_back(gen.Plain());
  r.copied.insert(r.copied.end(), {Jr(RA), NOP});
  return r;
}

// The exception handler: logs CAUSE, EPC and BadVAddr, ends the program after MAX_EXCEPTIONS, and
// resumes after the faulting instruction (after the branch and its delay slot for a fault in a delay
// slot, and at ra for a fetch that failed, which only a call makes).
std::vector<u32> Handler()
{
  std::vector<u32> w = {
    Lui(K0, (KSEG0 | LOG) >> 16),
    Lw(K1, K0, 0),
    NOP,
    Addiu(K1, K1, 1),
    Sw(K1, K0, 0),
    R(0, K1, K1, 4, 0), // sll k1, k1, 4
    R(K1, K0, K1, 0, 33), // addu k1, k1, k0
    Mfc0(K0, CAUSE),
    NOP,
    Sw(K0, K1, 0),
    Mfc0(K0, EPC),
    NOP,
    Sw(K0, K1, 4),
    Mfc0(K0, BADVADDR),
    NOP,
    Sw(K0, K1, 8),
    Lui(K0, (KSEG0 | LOG) >> 16),
    Lw(K0, K0, 0),
    NOP,
    I(11, K0, K0, MAX_EXCEPTIONS), // sltiu k0, k0, MAX
  };
  // beq k0, zero, halt (through a jump): the program ends.
  w.push_back(I(5, K0, 0, 3)); // bne k0, zero, +3
  w.push_back(NOP);
  w.push_back(J(2, KSEG0 | HALT));
  w.push_back(NOP);
  // An interrupt: acknowledged (also a software one), and the interrupted instruction runs on.
  w.insert(w.end(), {
    Mfc0(K0, CAUSE),
    NOP,
    I(12, K0, K0, 0x7C),       // andi k0, k0, 0x7C
    I(5, K0, 0, 8),            // bne k0, zero, past the return to EPC
    NOP,
    Lui(K0, IO >> 16),
    Sw(0, K0, I_STAT),
    Mtc0(0, CAUSE),            // and the software interrupts
    Mfc0(K1, EPC),
    NOP,
    Jr(K1),
    RFE,
  });
  w.insert(w.end(), {
    Mfc0(K0, CAUSE),
    NOP,
    I(12, K0, K0, 0x7C),       // andi k0, k0, 0x7C
    I(14, K0, K0, 6 << 2),     // xori k0, k0, IBE
    I(5, K0, 0, 3),            // bne k0, zero, past the return at ra
    NOP,
    Jr(RA),
    RFE,
    Mfc0(K0, CAUSE),
    Mfc0(K1, EPC),
    I(1, K0, 0, 4),            // bltz k0 (BD), to the return past the branch
    NOP,
    Addiu(K1, K1, 4),
    Jr(K1),
    RFE,
    Addiu(K1, K1, 8),
    Jr(K1),
    RFE,
  });
  return w;
}

class Assembler
{
public:
  Assembler(const Program& program) : m_program(program), m_image(IMAGE_END / 4, 0) {}

  std::vector<u32> Build()
  {
    m_image[0] = J(2, KSEG0 | MAIN);
    m_image[VECTOR / 4] = J(2, KSEG0 | HANDLER);
    m_image[HALT / 4] = 0x1000FFFFu; // b halt
    Place(HANDLER, Handler());

    const Routines routines = MakeRoutines(m_program);
    for (u32 i = 0; i < SUBROUTINE_COUNT; i++)
    {
      Place(SUBROUTINES + i * SUBROUTINE_SIZE, routines.subroutines[i]);
      m_image[(TABLE / 4) + i] = KSEG0 | (SUBROUTINES + i * SUBROUTINE_SIZE);
    }
    Place(PATCHED, routines.patched);
    Place(TEMPLATE, routines.copied);

    m_pc = MAIN;
    Emit(Mtc0(0, 12)); // SR = 0: vectors in RAM, no interrupts
    for (u32 i = 0; i < std::size(DATA_REGS); i++)
    {
      const u32 value = (i < m_program.data_regs_init.size()) ? m_program.data_regs_init[i] : 0;
      Emit(Lui(DATA_REGS[i], value >> 16));
      Emit(Ori(DATA_REGS[i], DATA_REGS[i], value & 0xFFFF));
    }
    Emit(Lui(KSEG1_BASE, (KSEG1 | WINDOW) >> 16));
    Emit(Lui(RAM_BASE, (KSEG0 | WINDOW) >> 16));
    Emit(Lui(SCRATCH_BASE, 0x1F80));
    Emit(Lui(BIOS_BASE, 0xBFC0));

    // Where each top-level piece starts, for the patches that look ahead.
    const std::vector<Piece>& pieces = m_program.pieces;
    std::vector<u32> starts(pieces.size() + 1, 0);
    {
      u32 pc = m_pc;
      for (size_t i = 0; i < pieces.size(); i++)
      {
        starts[i] = pc;
        pc += 4 * Size(pieces[i]);
      }
      starts[pieces.size()] = pc;
    }
    for (size_t i = 0; i < pieces.size(); i++)
    {
      const Piece& piece = pieces[i];
      if (piece.kind == Piece::AheadPatch)
      {
        // Only a single plain instruction is replaced, and only in a line the fetch has not reached.
        const size_t target = i + piece.a;
        const u32 store_pc = m_pc + 4 * (Size(piece) - 1);
        const bool usable = target < pieces.size() && pieces[target].kind == Piece::Plain &&
                            (starts[target] >> 4) >= (store_pc >> 4) + 2;
        EmitAheadPatch(piece, usable ? starts[target] : 0);
        continue;
      }
      EmitPiece(piece);
    }
    Emit(Lui(K1, KSEG0 >> 16));
    Emit(Ori(K1, K1, HALT));
    Emit(Jr(K1));
    Emit(NOP);
    return std::move(m_image);
  }

  // The words of the main code: the set-up, the pieces and the jump to the halt loop.
  u32 MainWords() const
  {
    u32 words = 1 + 2 * static_cast<u32>(std::size(DATA_REGS)) + 4 + 4;
    for (const Piece& piece : m_program.pieces)
      words += Size(piece);
    return words;
  }

  // The words a piece takes.
  u32 Size(const Piece& piece) const
  {
    switch (piece.kind)
    {
      case Piece::Plain:
      case Piece::Trap:
      case Piece::Cop0Move:
        return static_cast<u32>(piece.words.size());
      case Piece::Branch:
        return 2 + BodySize(piece);
      case Piece::Loop:
        return 1 + BodySize(piece) + 3;
      case Piece::TableCall:
        return 2 + 1 + 1 + 2;
      case Piece::CopiedCall:
        return 2 + 2 + 1 + 6 + 2 + 2;
      case Piece::PatchCall:
        return 2 + 2 + 1 + 2;
      case Piece::AheadPatch:
        return UnknownAheadAddress(piece) ? 8 : 5;
      case Piece::HazardBranch:
        return static_cast<u32>(piece.words.size() + 1 + piece.tail.size()) + BodySize(piece);
      case Piece::TwiceCalled:
        return 17 + (CalledThroughKSEG1(piece) ? 0 : 8);
      case Piece::InterruptRun:
        return static_cast<u32>(piece.words.size() + piece.tail.size()) + 14 + ((piece.a != 0) ? 8 : 0);
      case Piece::CachedInterruptRun:
        return static_cast<u32>(piece.words.size()) + 19 + ((piece.a == 1) ? 1 : (piece.a == 2) ? 2 : 0);
      case Piece::ReservedSlot:
        return 2 + BodySize(piece);
      case Piece::SoftwareInterruptSlot:
        return 5 + ((piece.a == 2) ? 2 : 0) + BodySize(piece) + 2;
      case Piece::BreakpointLoads:
        return 7 + static_cast<u32>(piece.words.size()) + 3 + (piece.b ? 1 : 0);
      case Piece::ColdBoot:
        return 4 + 3 + static_cast<u32>(piece.words.size()) + 2 + 4;
      case Piece::NextWordStore:
        return (ThroughKSEG1(piece) ? 8 : 0) + 2 + (UnknownNextWordAddress(piece) ? 3 : 0) + 2 + 1 +
               static_cast<u32>(piece.words.size()) - 1;
      case Piece::DmaAhead:
        return (ThroughKSEG1(piece) ? 8 : 0) + 5 + 3 + 2 + 2 + 1 + static_cast<u32>(piece.words.size());
      case Piece::SlotStore:
        return (ThroughKSEG1(piece) ? 8 : 0) + 2 + 2 + (SlotJumpsThroughRegister(piece) ? 2 : 0) + 2 +
               static_cast<u32>(piece.words.size()) - 1;
    }
    return 0;
  }

private:
  static bool UnknownAheadAddress(const Piece& piece) { return (piece.c & 0x10) != 0; }
  static bool CalledThroughKSEG1(const Piece& piece) { return (piece.b & 1) != 0; }
  static bool ThroughKSEG1(const Piece& piece) { return (piece.b & 1) != 0; }
  static bool UnknownNextWordAddress(const Piece& piece) { return piece.a == 1 || piece.a == 2; }
  static bool SlotJumpsThroughRegister(const Piece& piece) { return (piece.c & 0xFF) == 2; }

  u32 BodySize(const Piece& piece) const
  {
    u32 size = 0;
    for (const Piece& p : piece.body)
      size += Size(p);
    return size;
  }

  void Place(u32 address, const std::vector<u32>& words)
  {
    for (u32 i = 0; i < words.size(); i++)
      m_image[address / 4 + i] = words[i];
  }

  void Emit(u32 word)
  {
    if (m_pc < MAIN_END)
      m_image[m_pc / 4] = word;
    m_pc += 4;
  }

  void EmitPiece(const Piece& piece)
  {
    switch (piece.kind)
    {
      case Piece::Plain:
      case Piece::Trap:
      case Piece::Cop0Move:
        for (u32 word : piece.words)
          Emit(word);
        break;

      case Piece::Branch:
      {
        const u32 skip = 1 + BodySize(piece);
        const u32 rs = piece.b & 0xFF, rt = piece.b >> 8;
        const u32 target = KSEG0 | (m_pc + 4 + skip * 4);
        switch (piece.a)
        {
          case 0: case 1: Emit(I(4, rs, rt, skip)); break;          // beq
          case 2: Emit(I(5, rs, rt, skip)); break;                  // bne
          case 3: Emit(I(6, rs, 0, skip)); break;                   // blez
          case 4: Emit(I(7, rs, 0, skip)); break;                   // bgtz
          case 5: Emit(I(1, rs, std::array<u32, 4>{0, 1, 16, 17}[rt & 3], skip)); break; // bltz bgez bltzal bgezal
          case 6: Emit(J(3, target)); break;                        // jal
          case 7: Emit(J(2, target)); break;                        // j
          case 8: Emit(I(4, 0, 0, skip)); break;                    // b
          default: Emit(I(5, rs, rs, skip)); break;                 // never taken
        }
        Emit(piece.words[0]);
        for (const Piece& p : piece.body)
          EmitPiece(p);
        break;
      }

      case Piece::Loop:
      {
        Emit(Ori(COUNTER, 0, piece.a));
        const u32 top = m_pc;
        for (const Piece& p : piece.body)
          EmitPiece(p);
        Emit(Addiu(COUNTER, COUNTER, 0xFFFF));
        const s32 offset = (static_cast<s32>(top) - static_cast<s32>(m_pc + 4)) / 4;
        Emit(I(5, COUNTER, 0, static_cast<u32>(offset))); // bne s7, zero, top
        Emit(piece.words[0]);
        break;
      }

      case Piece::TableCall:
        Emit(Lui(T8, (KSEG0 | TABLE) >> 16));
        Emit(Ori(T8, T8, TABLE));
        Emit(Lw(T9, T8, piece.a * 4));
        Emit(NOP);
        Emit(Jalr(RA, T9));
        Emit(piece.words[0]);
        break;

      case Piece::CopiedCall:
      {
        u32 destination;
        if (piece.a == 0)
          destination = 0x1F800000u | ((m_copies % 16) * COPY_SIZE);
        else
          destination = ((piece.a == 1) ? KSEG1 : KSEG0) | (COPIES + (m_copies % MAX_COPIES) * COPY_SIZE);
        m_copies++;
        Emit(Lui(T8, (KSEG0 | TEMPLATE) >> 16));
        Emit(Ori(T8, T8, TEMPLATE));
        Emit(Lui(T9, destination >> 16));
        Emit(Ori(T9, T9, destination & 0xFFFF));
        Emit(Ori(COUNTER, 0, TEMPLATE_WORDS));
        Emit(Lw(TEMP, T8, 0));
        Emit(Addiu(T8, T8, 4));
        Emit(Sw(TEMP, T9, 0));
        Emit(Addiu(COUNTER, COUNTER, 0xFFFF));
        Emit(I(5, COUNTER, 0, static_cast<u32>(-5))); // bne s7, zero, the lw
        Emit(Addiu(T9, T9, 4));
        Emit(Lui(T9, destination >> 16));
        Emit(Ori(T9, T9, destination & 0xFFFF));
        Emit(Jalr(RA, T9));
        Emit(NOP);
        break;
      }

      case Piece::PatchCall:
        Emit(Lui(T8, (KSEG1 | PATCHED) >> 16));
        Emit(Ori(T8, T8, PATCHED));
        Emit(Lui(TEMP, piece.b >> 16));
        Emit(Ori(TEMP, TEMP, piece.b & 0xFFFF));
        Emit(Sw(TEMP, T8, piece.a * 4));
        Emit(Jalr(RA, T8));
        Emit(NOP);
        break;

      case Piece::AheadPatch:
        break;

      case Piece::TwiceCalled:
        EmitTwiceCalled(piece);
        break;

      case Piece::InterruptRun:
        EmitInterruptRun(piece);
        break;

      case Piece::CachedInterruptRun:
        EmitCachedInterruptRun(piece);
        break;

      case Piece::ReservedSlot:
        EmitReservedSlot(piece);
        break;

      case Piece::SoftwareInterruptSlot:
        EmitSoftwareInterruptSlot(piece);
        break;

      case Piece::BreakpointLoads:
        EmitBreakpointLoads(piece);
        break;

      case Piece::ColdBoot:
        EmitColdBoot(piece);
        break;

      case Piece::NextWordStore:
        EmitNextWordStore(piece);
        break;

      case Piece::DmaAhead:
        EmitDmaAhead(piece);
        break;

      case Piece::SlotStore:
        EmitSlotStore(piece);
        break;

      case Piece::HazardBranch:
      {
        for (size_t k = 0; k + 1 < piece.words.size(); k++)
          Emit(piece.words[k]);
        const u32 skip = 1 + BodySize(piece);
        const u32 x = piece.b & 0xFF, y = (piece.b >> 8) & 0xFF;
        switch (piece.a)
        {
          case 0: Emit(I(4, x, y, skip)); break;
          case 1: Emit(I(4, y, x, skip)); break;
          case 2: Emit(I(5, x, y, skip)); break;
          case 3: Emit(I(5, y, x, skip)); break;
          case 4: Emit(I(6, x, 0, skip)); break;
          case 5: Emit(I(7, x, 0, skip)); break;
          case 6: Emit(I(1, x, 0, skip)); break;
          case 7: Emit(I(1, x, 1, skip)); break;
          case HAZARD_BLTZAL: Emit(I(1, x, 16, skip)); break;
          case HAZARD_BGEZAL: Emit(I(1, x, 17, skip)); break;
          case HAZARD_JAL: Emit(J(3, KSEG0 | (m_pc + 4 + skip * 4))); break;
          default: Emit(Jalr(RA, T9)); break;
        }
        Emit(piece.words.back());
        for (const Piece& p : piece.body)
          EmitPiece(p);
        for (const u32 word : piece.tail)
          Emit(word);
        break;
      }
    }
  }

  // The word replaced by SW, by SWL of its last byte or SWR of its first (both whole words); through
  // a constant address, or one the compilers cannot guess (a word LWL loads, turned into 0 by sltu).
  void EmitAheadPatch(const Piece& piece, u32 target)
  {
    const bool unknown = UnknownAheadAddress(piece);
    if (unknown)
      Emit(I(34, RAM_BASE, T9, 0x103)); // lwl t9, 0x103(s4): the whole word
    Emit(Lui(TEMP, piece.b >> 16));
    Emit(Ori(TEMP, TEMP, piece.b & 0xFFFF));
    // Without a usable target the store goes to the data window.
    const u32 address = target ? (KSEG0 | target) : (KSEG0 | (WINDOW + 0x7FC));
    Emit(Lui(T8, address >> 16));
    if (unknown)
      Emit(R(T9, 0, T9, 0, 43)); // sltu t9, t9, zero
    Emit(Ori(T8, T8, address & 0xFFFF));
    if (unknown)
      Emit(R(T8, T9, T8, 0, 33)); // addu t8, t8, t9
    switch (piece.c & 0xF)
    {
      case 1: Emit(I(42, T8, TEMP, 3)); break; // swl
      case 2: Emit(I(46, T8, TEMP, 0)); break; // swr
      default: Emit(Sw(TEMP, T8, 0)); break;
    }
  }

  void EmitConstant(u32 reg, u32 value)
  {
    Emit(Lui(reg, value >> 16));
    Emit(Ori(reg, reg, value & 0xFFFF));
  }

  // The routine loads where to store from the window, so no compiler can know it; its block holds the
  // word ahead. Between the calls an isolated store drops that word's cache line, as a program that
  // rewrites code must, unless the routine runs uncached.
  void EmitTwiceCalled(const Piece& piece)
  {
    const u32 routine = TWICE + (m_twice++ % MAX_TWICE) * TWICE_SIZE;
    u32 store;
    switch (piece.a)
    {
      case 1: store = I(42, T9, TEMP, 3); break; // swl
      case 2: store = I(46, T9, TEMP, 0); break; // swr
      case 3: store = I(40, T9, TEMP, 0); break; // sb: the immediate's low byte
      case 4: store = I(41, T9, TEMP, 0); break; // sh: the immediate
      default: store = Sw(TEMP, T9, 0); break;
    }
    std::vector<u32> words = {Lw(T9, RAM_BASE, TWICE_POINTER), NOP, NOP, store};
    words.resize(TWICE_AHEAD / 4, NOP);
    words.insert(words.end(), {piece.words[0], Jr(RA), NOP});
    Place(routine, words);

    const u32 call = (CalledThroughKSEG1(piece) ? KSEG1 : KSEG0) | routine;
    const u32 ahead = ((piece.b & 2) ? KSEG1 : KSEG0) | (routine + TWICE_AHEAD);
    EmitConstant(TEMP, piece.words[1]);
    Emit(Lui(T8, (KSEG0 | WINDOW) >> 16));
    EmitConstant(T9, KSEG0 | (WINDOW + TWICE_DATA));
    Emit(Sw(T9, T8, TWICE_POINTER));
    EmitConstant(T9, call);
    Emit(Jalr(RA, T9));
    Emit(NOP);
    EmitConstant(T9, ahead);
    Emit(Sw(T9, T8, TWICE_POINTER));
    if (!CalledThroughKSEG1(piece))
    {
      Emit(Lui(T9, 1));
      Emit(Mtc0(T9, 12));
      Emit(NOP);
      EmitConstant(T9, KSEG0 | (routine + TWICE_AHEAD));
      Emit(Sw(0, T9, 0));
      Emit(Mtc0(0, 12));
      Emit(NOP);
    }
    EmitConstant(T9, call);
    Emit(Jalr(RA, T9));
    Emit(NOP);
  }

  // Timer 2 from the system clock, reset and one interrupt at its target, unmasked; afterwards it is
  // stopped and its interrupt acknowledged, taken or not, so that nothing is left pending.
  // Timer 2 restarted to raise its interrupt once, `target` ticks on, unmasked with I_STAT cleared.
  // Leaves the I/O base in t8.
  void EmitTimer2Start(u32 target)
  {
    Emit(Lui(T8, IO >> 16));
    Emit(Ori(T9, 0, 0x40));
    Emit(Sw(T9, T8, I_MASK));
    Emit(Sw(0, T8, I_STAT));
    Emit(Ori(T9, 0, target));
    Emit(Sw(T9, T8, TIMER2_TARGET));
    Emit(Ori(T9, 0, 0x18));
    Emit(Sw(T9, T8, TIMER2_MODE));
  }

  void EmitInterruptRun(const Piece& piece)
  {
    const bool uncached = (piece.a != 0);
    if (uncached)
    {
      EmitConstant(T9, KSEG1 | (m_pc + 16));
      Emit(Jr(T9));
      Emit(NOP);
    }
    EmitTimer2Start(piece.b);
    if (uncached)
    {
      Emit(Ori(T9, 0, 0x401));
      Emit(Mtc0(T9, 12));
    }
    for (const u32 word : piece.words)
      Emit(word);
    if (!uncached)
    {
      Emit(Ori(T9, 0, 0x401));
      Emit(Mtc0(T9, 12));
    }
    for (const u32 word : piece.tail)
      Emit(word);
    Emit(Mtc0(0, 12));
    Emit(NOP);
    Emit(Sw(0, T8, TIMER2_MODE));
    Emit(Sw(0, T8, I_STAT));
    if (uncached)
    {
      EmitConstant(T9, KSEG0 | (m_pc + 16));
      Emit(Jr(T9));
      Emit(NOP);
    }
  }

  void EmitCachedInterruptRun(const Piece& piece)
  {
    Emit(Ori(COUNTER, 0, 2));
    Emit(Ori(TEMP, 0, 0));
    const u32 loop = m_pc;
    EmitTimer2Start(piece.b);
    Emit(Mtc0(TEMP, 12));
    if (piece.a == 1)
      Emit(Lw(T9, T8, TIMER2_MODE - 4));
    if (piece.a == 2)
    {
      Emit(J(2, KSEG0 | (m_pc + 8)));
      Emit(NOP);
    }
    for (const u32 word : piece.words)
      Emit(word);
    Emit(Ori(TEMP, 0, 0x401));
    Emit(Addiu(COUNTER, COUNTER, 0xFFFF));
    Emit(I(5, COUNTER, 0, (loop - (m_pc + 4)) / 4)); // bne counter, zero, loop
    Emit(NOP);
    Emit(Mtc0(0, 12));
    Emit(NOP);
    Emit(Sw(0, T8, TIMER2_MODE));
    Emit(Sw(0, T8, I_STAT));
  }

  void EmitReservedSlot(const Piece& piece)
  {
    const u32 skip = 1 + BodySize(piece);
    const u32 x = piece.b & 0xFF, y = (piece.b >> 8) & 0xFF;
    switch (piece.a)
    {
      case 0: Emit(I(4, 0, 0, skip)); break; // beq zero, zero
      case 1: Emit(I(5, 0, 0, skip)); break; // bne zero, zero
      case 2: Emit(I(4, x, y, skip)); break;
      default: Emit(J(2, KSEG0 | (m_pc + 4 + skip * 4))); break;
    }
    Emit(piece.words[0]);
    for (const Piece& p : piece.body)
      EmitPiece(p);
  }

  void EmitSoftwareInterruptSlot(const Piece& piece)
  {
    const bool sr_in_slot = (piece.b != 0);
    Emit(Ori(T8, 0, 0x100)); // CAUSE: software interrupt 0
    Emit(Ori(T9, 0, 0x101)); // SR: IEc and its mask
    Emit(sr_in_slot ? Mtc0(T8, CAUSE) : Mtc0(T9, 12));
    const u32 skip = 1 + BodySize(piece);
    const u32 target = KSEG0 | (m_pc + ((piece.a == 2) ? 8 : 0) + 8 + BodySize(piece) * 4);
    const u32 x = piece.c & 0xFF, y = (piece.c >> 8) & 0xFF;
    switch (piece.a)
    {
      case 0: Emit(J(2, target)); break;
      case 1: Emit(J(3, target)); break;
      case 2:
        EmitConstant(TEMP, target);
        Emit(Jr(TEMP));
        break;
      case 3: Emit(I(4, 0, 0, skip)); break;
      case 4: Emit(I(5, x, y, skip)); break;
      default: Emit(I(1, x, (y & 1) ? 1 : 16, skip)); break; // bgez, bltzal
    }
    Emit(sr_in_slot ? Mtc0(T9, 12) : Mtc0(T8, CAUSE));
    for (const Piece& p : piece.body)
      EmitPiece(p);
    Emit(Mtc0(0, 12));
    Emit(Mtc0(0, CAUSE));
  }

  void EmitBreakpointLoads(const Piece& piece)
  {
    // The eight words from the first load on, with the arming and the clearing MTC0s.
    const u32 first = m_pc + 7 * 4;
    const u32 arm = first + 4 + (piece.b ? 4 : 0);
    const u32 offsets[] = {first, arm, arm + 4, arm + 8, arm + 12, arm + 16, arm + 20, arm + 24};
    const u32 bpc = KSEG0 | ((piece.a < 8) ? offsets[piece.a] : (HALT + 0x80));
    EmitConstant(T8, bpc);
    Emit(Mtc0(T8, 3));           // BPC
    Emit(Addiu(T9, 0, 0xFFFF));
    Emit(Mtc0(T9, 11));          // BPCM
    Emit(Lui(T9, 0x8180));
    Emit(NOP);
    Emit(piece.words[0]);
    if (piece.b)
      Emit(NOP);
    Emit(Mtc0(T9, 7));           // DCIC: execution breakpoints on
    Emit(piece.words[1]);
    Emit(piece.words[2]);
    Emit(piece.words[3]);
    Emit(Mtc0(0, 7));            // off again
    Emit(piece.words[4]);
    Emit(piece.words[5]);
    Emit(Mtc0(0, 3));
  }

  void EmitColdBoot(const Piece& piece)
  {
    EmitConstant(T9, KSEG1 | (m_pc + 16));
    Emit(Jr(T9));
    Emit(NOP);
    Emit(Lui(T8, IO >> 16));
    Emit(Sw(0, T8, TIMER2_MODE)); // counts the system clock from 0
    Emit(NOP);
    for (const u32 word : piece.words)
      Emit(word);
    Emit(Lw(piece.a, T8, TIMER2_MODE - 4)); // the count
    Emit(NOP);
    EmitConstant(T9, KSEG0 | (m_pc + 16));
    Emit(Jr(T9));
    Emit(NOP);
  }

  // Into the KSEG1 mirror of the code that follows, and back to KSEG0 after it.
  void EmitEnterKSEG1()
  {
    EmitConstant(T9, KSEG1 | (m_pc + 16));
    Emit(Jr(T9));
    Emit(NOP);
  }
  void EmitLeaveKSEG1()
  {
    EmitConstant(T9, KSEG0 | (m_pc + 16));
    Emit(Jr(T9));
    Emit(NOP);
  }

  void EmitNextWordStore(const Piece& piece)
  {
    const bool kseg1 = ThroughKSEG1(piece);
    const bool unknown = UnknownNextWordAddress(piece);
    if (kseg1)
      EmitEnterKSEG1();
    EmitConstant(TEMP, piece.words[1]);
    const u32 store_pc = m_pc + 4 * (2 + (unknown ? 3 : 0));
    const u32 address = ((piece.b & 2) ? KSEG1 : KSEG0) | ((store_pc + 4) & 0x1FFFFFFFu);
    if (unknown)
      Emit(I(34, RAM_BASE, T9, 0x103)); // lwl t9, 0x103(s4): the whole word
    Emit(Lui(T8, address >> 16));
    if (unknown)
      Emit(R(T9, 0, T9, 0, 43)); // sltu t9, t9, zero
    Emit(Ori(T8, T8, address & 0xFFFF));
    if (unknown)
      Emit(R(T8, T9, T8, 0, 33)); // addu t8, t8, t9
    switch (piece.a)
    {
      case 2: Emit(I(46, T8, TEMP, 0)); break; // swr of the first byte: the whole word
      case 3: Emit(I(42, T8, TEMP, 3)); break; // swl of the last byte: the whole word
      default: Emit(Sw(TEMP, T8, 0)); break;
    }
    Emit(piece.words[0]);
    for (size_t i = 2; i < piece.words.size(); i++)
      Emit(piece.words[i]);
    if (kseg1)
      EmitLeaveKSEG1();
  }

  // The branch, its slot's store, then the word skipped when taken and the outcome's old word (the
  // other way round when never taken): a taken branch leads two words past the slot.
  void EmitSlotStore(const Piece& piece)
  {
    const bool kseg1 = ThroughKSEG1(piece);
    const u32 branch = piece.c & 0xFF;
    if (kseg1)
      EmitEnterKSEG1();
    EmitConstant(TEMP, piece.words[1]);
    const u32 branch_pc = m_pc + 4 * (2 + (SlotJumpsThroughRegister(piece) ? 2 : 0));
    const u32 outcome = (branch_pc + ((branch == 1) ? 8 : 12)) & 0x1FFFFFFFu;
    const u32 address = ((piece.b & 2) ? KSEG1 : KSEG0) | outcome;
    Emit(Lui(T8, address >> 16));
    Emit(Ori(T8, T8, address & 0xFFFF));
    if (SlotJumpsThroughRegister(piece))
      EmitConstant(T9, (kseg1 ? KSEG1 : KSEG0) | outcome);
    switch (branch)
    {
      case 0: Emit(I(4, 0, 0, 2)); break;                                       // b
      case 1: Emit(I(5, 0, 0, 2)); break;                                       // never taken
      case 2: Emit(Jr(T9)); break;                                              // jr
      default: Emit(I(4, (piece.c >> 8) & 0xFF, (piece.c >> 16) & 0xFF, 2)); break; // beq
    }
    switch (piece.a)
    {
      case 1: Emit(I(46, T8, TEMP, 0)); break; // swr of the first byte: the whole word
      case 2: Emit(I(42, T8, TEMP, 3)); break; // swl of the last byte: the whole word
      default: Emit(Sw(TEMP, T8, 0)); break;
    }
    if (branch == 1)
    {
      Emit(piece.words[0]);
      Emit(piece.words[2]);
    }
    else
    {
      Emit(piece.words[2]);
      Emit(piece.words[0]);
    }
    for (size_t i = 3; i < piece.words.size(); i++)
      Emit(piece.words[i]);
    if (kseg1)
      EmitLeaveKSEG1();
  }

  // Each word written holds the address of the one below it, the lowest 0x00FFFFFF (a reserved
  // instruction): as instructions, SPECIAL ones of r0 by the address's low bits. The count is cut where
  // one would be JR r0.
  void EmitDmaAhead(const Piece& piece)
  {
    const bool kseg1 = ThroughKSEG1(piece);
    if (kseg1)
      EmitEnterKSEG1();
    Emit(Lui(T8, IO >> 16));
    Emit(Lw(T9, T8, 0x10F0)); // DPCR: channel 6 on
    Emit(Lui(TEMP, 0x0800));
    Emit(R(T9, TEMP, T9, 0, 37)); // or t9, t9, v1
    Emit(Sw(T9, T8, 0x10F0));
    const u32 kick = m_pc + 4 * (3 + 2 + 2);
    const u32 madr = (kick + 4 * piece.a) & 0x1FFFFFFFu;
    u32 count = 1;
    for (u32 n = 2; n <= std::min(piece.c, piece.a); n++)
    {
      if (((madr - 4 * (n - 2)) & 0x3F) == 0x0C)
        break;
      count = n;
    }
    EmitConstant(T9, madr);
    Emit(Sw(T9, T8, 0x10E0)); // MADR
    Emit(Ori(T9, 0, count));
    Emit(Sw(T9, T8, 0x10E4)); // BCR
    EmitConstant(T9, 0x11000002u);
    Emit(Sw(T9, T8, 0x10E8)); // CHCR: started
    for (const u32 word : piece.words)
      Emit(word);
    if (kseg1)
      EmitLeaveKSEG1();
  }

  const Program& m_program;
  std::vector<u32> m_image;
  u32 m_pc = 0;
  u32 m_copies = 0;
  u32 m_twice = 0;
};

void AppendMemory(std::vector<u8>& out, const u8* data, size_t size)
{
  out.insert(out.end(), data, data + size);
}

constexpr const char* COP0_NAMES[] = {"SR", "CAUSE", "EPC", "BadVAddr", "BPC", "BDA", "BDAM", "BPCM", "DCIC"};

std::string DescribeOffset(size_t offset)
{
  struct Area
  {
    const char* name;
    u32 start, size;
  };
  const Area areas[] = {{"code", 0, IMAGE_END}, {"exception log", LOG, 0x400}, {"data window", WINDOW, WINDOW_SIZE},
                        {"scratchpad", 0x1F800000u, 0x400}};
  size_t base = 0;
  for (const Area& area : areas)
  {
    if (offset < base + area.size)
      return fmt::format("{} at 0x{:08X}", area.name, area.start + (offset - base));
    base += area.size;
  }
  return "memory";
}

// Reserved words end the blocks before them: the engines run them uncached, which is no give-up.
bool HasReservedWords(const std::vector<Piece>& pieces)
{
  return std::any_of(pieces.begin(), pieces.end(),
                     [](const Piece& p) {
                       return p.kind == Piece::ReservedSlot || p.kind == Piece::DmaAhead || HasReservedWords(p.body);
                     });
}

void CollectPieces(std::vector<Piece>& pieces, std::vector<std::vector<Piece>*>& lists)
{
  lists.push_back(&pieces);
  for (Piece& p : pieces)
  {
    if (!p.body.empty())
      CollectPieces(p.body, lists);
  }
}

} // namespace

Program Generate(u32 seed, u32 generator)
{
  // The settings change only from one run of BATCH seeds to the next: a change remakes the
  // recompilers' stubs and refills the code tables.
  const u32 settings = (seed / BATCH) * 2654435761u;
  // The first generator's programs ran with memory exceptions on; from the second on, a third run
  // without them, the default.
  const bool memory_exceptions = (generator == FIRST_GENERATOR) || ((settings >> 24) % 3) != 0;
  Generator gen(seed, generator, memory_exceptions);
  Program program;
  program.seed = seed;
  program.generator = generator;
  program.memory_exceptions = memory_exceptions;
  for (size_t i = 0; i < std::size(DATA_REGS); i++)
  {
    // Small, large, near overflow, or any value.
    switch (gen.Pick(4))
    {
      case 0: program.data_regs_init.push_back(gen.Pick(64)); break;
      case 1: program.data_regs_init.push_back(0x7FFFFFF0u + gen.Pick(32)); break;
      case 2: program.data_regs_init.push_back(0u - gen.Pick(64)); break;
      default: program.data_regs_init.push_back(gen.Random()); break;
    }
  }
  program.fastmem = std::array<CPUFastmemMode, 3>{CPUFastmemMode::MMap, CPUFastmemMode::LUT,
                                                  CPUFastmemMode::Disabled}[(settings >> 8) % 3];
  program.block_linking = ((settings >> 16) & 3) != 0;
  const u32 count = 20 + gen.Pick(100);
  // From the fifth generator on, one program in four starts with a timed uncached run.
  if (generator >= 5 && gen.Pick(4) == 0)
    program.pieces.push_back(gen.MakeColdBoot());
  for (u32 i = 0; i < count; i++)
    program.pieces.push_back(gen.Top());
  // From the fourth generator on, the main code keeps to its area: the pieces past it are dropped.
  while (generator >= 4 && Assembler(program).MainWords() > (MAIN_END - MAIN) / 4)
    program.pieces.pop_back();
  return program;
}

std::vector<u32> Layout(const Program& program)
{
  return Assembler(program).Build();
}

std::string Disassemble(const Program& program)
{
  const std::vector<u32> image = Layout(program);
  std::string out;
  const auto list = [&image, &out](u32 start, u32 end, u32 last_word) {
    for (u32 address = start; address < end; address += 4)
    {
      const u32 word = image[address / 4];
      SmallString line;
      CPU::DisassembleInstruction(&line, KSEG0 | address, word);
      out += fmt::format("{:08X}  {:08X}  {}\n", KSEG0 | address, word, line.view());
      if (word == last_word)
      {
        if (last_word == Jr(RA) && address + 4 < end)
        {
          CPU::DisassembleInstruction(&line, KSEG0 | (address + 4), image[address / 4 + 1]);
          out += fmt::format("{:08X}  {:08X}  {}\n", KSEG0 | (address + 4), image[address / 4 + 1], line.view());
        }
        break;
      }
    }
  };
  list(MAIN, MAIN_END, Jr(K1));
  // The routines it may call.
  for (u32 i = 0; i < SUBROUTINE_COUNT; i++)
  {
    out += fmt::format("table entry {}:\n", i);
    list(SUBROUTINES + i * SUBROUTINE_SIZE, SUBROUTINES + (i + 1) * SUBROUTINE_SIZE, Jr(RA));
  }
  out += "patched routine (run through KSEG1):\n";
  list(PATCHED, PATCHED + 0x40, Jr(RA));
  out += "copied routine:\n";
  list(TEMPLATE, TEMPLATE + 0x40, Jr(RA));
  return out;
}

EndState Run(CPUExecutionMode mode, const Program& program)
{
  EndState end;
  const TestSupport::LogRecorder log;
  CPUHarness::KeepCodeCacheTables();
  {
    // Set before the machine is made, which builds the stubs and views with them. They stay set: a
    // change of them between runs would remake the stubs and refill the code tables every time.
    g_settings.cpu_recompiler_block_linking = program.block_linking;
    g_settings.cpu_recompiler_memory_exceptions = program.memory_exceptions;
    g_settings.cpu_fastmem_mode = program.fastmem;
    CPUHarness harness(mode);
    TestSupport::ResetCPUTestDevices();

    const std::vector<u32> image = Layout(program);
    std::memcpy(Bus::g_ram_base, image.data(), image.size() * sizeof(u32));
    for (u32 offset = 0; offset < WINDOW_SIZE; offset += 4)
      harness.WriteRAMWord(WINDOW + offset, offset * 0x01010101u ^ 0xA5C3E187u);
    for (u32 offset = 0; offset < 0x400; offset += 4)
    {
      const u32 value = offset * 0x00020001u ^ 0x5A3C0F96u;
      std::memcpy(&CPU::g_state.scratchpad[offset], &value, sizeof(value));
    }
    CPU::SetPC(KSEG0);
    CPU::g_state.pending_ticks = 0;

    const auto in_halt_loop = [] {
      return CPU::g_state.pc >= (KSEG0 | HALT) && CPU::g_state.pc <= (KSEG0 | HALT) + 4;
    };
    for (u32 slice = 0; slice < 100 && !in_halt_loop(); slice++)
      harness.RunFor(4000);
    end.halted = in_halt_loop();

    const CPU::State& st = CPU::g_state;
    end.regs.assign(st.r, st.r + CPU::NUM_SAVED_REGS);
    end.cop0 = {st.SR, st.CAUSE, st.EPC, st.BadVAddr, st.BPC, st.BDA, st.BDAM, st.BPCM, st.DCIC};
    AppendMemory(end.memory, Bus::g_unprotected_ram_base, IMAGE_END);
    AppendMemory(end.memory, Bus::g_unprotected_ram_base + LOG, 0x400);
    AppendMemory(end.memory, Bus::g_unprotected_ram_base + WINDOW, WINDOW_SIZE);
    AppendMemory(end.memory, st.scratchpad, 0x400);

  }
  if (mode != CPUExecutionMode::Interpreter && !HasReservedWords(program.pieces))
  {
    for (const std::string& message : log.Messages())
    {
      if (TestSupport::IsCodeCacheGiveUp(message))
        end.give_ups.push_back(message);
    }
  }
  return end;
}

std::optional<std::string> Difference(const EndState& expected, const EndState& actual)
{
  if (!expected.halted)
    return "the interpreter did not reach the halt loop";
  if (!actual.halted)
    return "did not reach the halt loop";
  for (size_t i = 0; i < expected.regs.size(); i++)
  {
    if (actual.regs[i] != expected.regs[i])
    {
      const std::string name = (i == 32) ? "HI" : (i == 33) ? "LO" : fmt::format("r{}", i);
      return fmt::format("{} is 0x{:08X}, the interpreter's 0x{:08X}", name, actual.regs[i], expected.regs[i]);
    }
  }
  for (size_t i = 0; i < expected.cop0.size(); i++)
  {
    if (actual.cop0[i] != expected.cop0[i])
      return fmt::format("{} is 0x{:08X}, the interpreter's 0x{:08X}", COP0_NAMES[i], actual.cop0[i], expected.cop0[i]);
  }
  for (size_t offset = 0; offset + 4 <= expected.memory.size(); offset += 4)
  {
    u32 e, a;
    std::memcpy(&e, &expected.memory[offset], 4);
    std::memcpy(&a, &actual.memory[offset], 4);
    if (e != a)
      return fmt::format("{} is 0x{:08X}, the interpreter's 0x{:08X}", DescribeOffset(offset), a, e);
  }
  if (!actual.give_ups.empty())
    return fmt::format("gave up a block: {}", actual.give_ups.front());
  return std::nullopt;
}

std::vector<std::optional<std::string>> FindDifferences(const std::vector<Program>& programs)
{
  // Engine by engine: each change of engine remakes the stubs and refills the code tables.
  std::vector<EndState> expected;
  for (const Program& program : programs)
    expected.push_back(Run(CPUExecutionMode::Interpreter, program));
  std::vector<std::optional<std::string>> differences(programs.size());
  for (const CPUExecutionMode mode :
       {CPUExecutionMode::CachedInterpreter, CPUExecutionMode::Recompiler, CPUExecutionMode::NewRec})
  {
    for (size_t i = 0; i < programs.size(); i++)
    {
      if (differences[i])
        continue;
      if (const std::optional<std::string> difference = Difference(expected[i], Run(mode, programs[i])))
        differences[i] = fmt::format("{}: {}", TestSupport::EngineName(mode), *difference);
    }
  }
  return differences;
}

std::optional<std::string> FindDifference(const Program& program)
{
  const EndState expected = Run(CPUExecutionMode::Interpreter, program);
  for (const CPUExecutionMode mode :
       {CPUExecutionMode::CachedInterpreter, CPUExecutionMode::Recompiler, CPUExecutionMode::NewRec})
  {
    if (const std::optional<std::string> difference = Difference(expected, Run(mode, program)))
      return fmt::format("{}: {}", TestSupport::EngineName(mode), *difference);
  }
  return std::nullopt;
}

Program Shorten(const Program& program)
{
  Program best = program;
  bool shortened = true;
  while (shortened)
  {
    shortened = false;
    std::vector<std::vector<Piece>*> lists;
    CollectPieces(best.pieces, lists);
    for (size_t l = 0; l < lists.size() && !shortened; l++)
    {
      for (size_t i = lists[l]->size(); i-- > 0 && !shortened;)
      {
        // Without the piece, then with a branch or loop replaced by its body.
        for (u32 attempt = 0; attempt < 2 && !shortened; attempt++)
        {
          Program candidate = best;
          std::vector<std::vector<Piece>*> candidate_lists;
          CollectPieces(candidate.pieces, candidate_lists);
          std::vector<Piece>& list = *candidate_lists[l];
          if (attempt == 0)
          {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
          }
          else
          {
            if (list[i].body.empty())
              continue;
            std::vector<Piece> body = std::move(list[i].body);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), body.begin(), body.end());
          }
          if (FindDifference(candidate))
          {
            best = std::move(candidate);
            shortened = true;
          }
        }
      }
    }
  }
  return best;
}

} // namespace EngineFuzz
