// Random but valid R3000A programs run in the four CPU engines: the interpreter is the reference, the
// cached interpreter, the first recompiler and NewRec must end in its state. A program is a list of
// pieces (an instruction, a branch over some, a loop, a call through a table, a copied routine, a
// patched instruction...) laid out into guest words, so that a program that shows a difference can
// be shortened piece by piece.
#pragma once

#include "core/core_types.h"
#include "core/settings.h"

#include <optional>
#include <string>
#include <vector>

namespace EngineFuzz {

// One piece of a program: `kind` and its random choices; the words come from Layout.
struct Piece
{
  enum Kind : u8
  {
    Plain,        // one ALU, shift, multiply/divide, HI/LO, load or store instruction, or COP0 move
    Trap,         // an overflowing add, a misaligned access, syscall or break
    Branch,       // a forward branch or jal over the pieces in `body`, its delay slot the first
    Loop,         // `count` passes over `body`, closed by a backward branch
    TableCall,    // a call through the function-pointer table
    CopiedCall,   // a routine copied to fresh RAM or the scratchpad, then called
    PatchCall,    // an instruction of the patch routine rewritten, then the routine called uncached
    AheadPatch,   // a store of a new instruction into this code a few pieces ahead
    Cop0Move,     // a write of a breakpoint register or SR and its read back
    // From the second generator on:
    HazardBranch, // `words` (the last its delay slot) around a branch over `body`, then `tail`: loads
                  // right before the branch read its operands or r31, link reads in the slot
    // From the third generator on:
    TwiceCalled,  // a routine of its own called twice: its store through a loaded pointer goes to
                  // the data window first, then over the routine's own word ahead
    InterruptRun, // timer 2's interrupt pending across an MTC0 window, or due in an uncached run
    // From the fourth generator on:
    CachedInterruptRun, // timer 2's interrupt due inside a long straight run of cached code
    // From the fifth generator on:
    ReservedSlot,          // a branch, taken or not, with a reserved word in its delay slot over `body`
    SoftwareInterruptSlot, // an MTC0 of SR or CAUSE in a branch's delay slot makes a software
                           // interrupt pending, taken after the slot
    BreakpointLoads,       // a COP0 execution breakpoint armed in a load's delay slot and cleared in
                           // another's, BPC at one of the instructions between or nowhere
    ColdBoot,              // the program's start: timer 2 restarted and read after a straight run
                           // of uncached code, the instruction cache still cold
    // From the sixth generator on:
    NextWordStore, // a store of a new instruction over the very next one, fetched before it ran
    DmaAhead,      // an ordering-table DMA started by its CHCR store, over the code right after it
    // From the seventh generator on:
    SlotStore, // a store in a branch's delay slot of a new instruction over the branch's outcome
  };
  Kind kind = Plain;
  std::vector<u32> words;   // the instruction words of Plain/Trap/Cop0Move; choices of the others
  std::vector<Piece> body;  // Branch, Loop and HazardBranch
  std::vector<u32> tail;    // HazardBranch: the words after its body
  u32 a = 0, b = 0;         // kind-specific choices
  u32 c = 0;                // AheadPatch of the second generator: the store's form and address
};

struct Program
{
  u32 seed = 0;
  u32 generator = 0;
  std::vector<Piece> pieces;
  std::vector<u32> data_regs_init; // initial values of the data registers
  CPUFastmemMode fastmem = CPUFastmemMode::MMap;
  bool block_linking = true;
  bool memory_exceptions = true;
};

// Generators: a seed makes the same program in the same generator for good. The first makes the
// seeds of the campaigns before the second; the second adds branches right after loads of their
// operands, link reads and writes in delay slots, links after a load of r31 the previous block left
// in flight, overflows of known and unknown operands, stores over code ahead by SWL and SWR and
// through addresses unknown at compile time, and runs with memory exceptions off as well.
// The third adds routines run twice whose store rewrites their own code ahead the second time only,
// and timer interrupts around MTC0 windows and in straight uncached runs; the fourth timer interrupts
// due inside long straight runs of cached code; the fifth reserved words and software interrupts in
// delay slots, COP0 execution breakpoints around loads and timed uncached runs at a cold start; the
// sixth stores over the next instruction and DMA transfers over the code after their kick; the
// seventh stores in delay slots over the branch's outcome. A campaign picks a later one through
// VORLAX_ENGINE_FUZZ_GENERATOR; the default stays the fifth, whose programs run about four times
// faster.
inline constexpr u32 FIRST_GENERATOR = 1;
inline constexpr u32 GENERATOR = 5;
inline constexpr u32 LATEST_GENERATOR = 7;

// The seed's program.
Program Generate(u32 seed, u32 generator = GENERATOR);

// The program's guest image: words at physical address 0, up to the end of the highest area used.
std::vector<u32> Layout(const Program& program);

// A listing of the main code, one instruction a line.
std::string Disassemble(const Program& program);

// The end state of one engine.
struct EndState
{
  std::vector<u32> regs; // r0-r31, HI, LO
  std::vector<u32> cop0; // SR, CAUSE, EPC, BadVAddr, BPC, BDA, BDAM, BPCM, DCIC
  std::vector<u8> memory; // the areas a program writes: code, exception log, data window, scratchpad
  bool halted = false;
  std::vector<std::string> give_ups; // code-cache messages of blocks not kept
};

EndState Run(CPUExecutionMode mode, const Program& program);

// The first difference of `actual` from `expected`, or none.
std::optional<std::string> Difference(const EndState& expected, const EndState& actual);

// Runs the program in every engine: the first engine that differs from the interpreter and how.
std::optional<std::string> FindDifference(const Program& program);
// The same for many programs, run engine by engine (much faster than one by one).
std::vector<std::optional<std::string>> FindDifferences(const std::vector<Program>& programs);

// Seeds that share their settings (fastmem mode, block linking): runs of them need no new stubs.
inline constexpr u32 BATCH = 64;

// The smallest program found, by dropping and flattening pieces, that still shows a difference.
Program Shorten(const Program& program);

} // namespace EngineFuzz
