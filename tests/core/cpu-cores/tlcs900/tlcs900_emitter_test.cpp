// The test programs' instruction emitter: each instruction's bytes, and what the core does with them.
#include "tlcs900_fixture.h"

#include "support/tlcs900_emitter.h"

#include <functional>

namespace TLCS900Test {
namespace {

using namespace TLCS900H;
using Emitter = TestSupport::TLCS900Emitter;

class TLCS900EmitterTest : public Fixture
{
};

// The literal bytes pin the encoding independently of the core, and running them shows that the
// core reads those bytes as the instruction named.
TEST_F(TLCS900EmitterTest, EachInstructionEncodesAndRuns)
{
  struct EmitCase
  {
    const char* name;
    std::function<void(Emitter&)> emit;
    std::vector<u8> bytes;
    // May be null. It runs after the reset, so the registers and memory it sets are still there
    // when the instruction executes.
    std::function<void(Bus&)> before;
    // Called without a null check, so every case must supply one.
    std::function<void(Bus&)> after;
  };
  constexpr u32 DATA = 0x2000;
  // Addresses and immediates are little-endian, so DATA as a 24-bit address is 00 20 00. INC and
  // DEC hold their count in three bits and 8 is written as 0, which makes INC 8,A end in 0x60
  // where a count of 1 ends in 0x61. RETI finds its frame at 0x100: status word 0x8200 first,
  // return address 0x4000 at 0x102.
  const std::vector<EmitCase> cases = {
    {"LD (n),#", [](Emitter& e) { e.StoreIO(0x40, 0x5A); }, {0x08, 0x40, 0x5A}, nullptr,
     [](Bus& b) { EXPECT_EQ(b.Peek(0x40, 1), 0x5Au); }},
    {"LD A,(n)", [](Emitter& e) { e.LoadIO(Emitter::A, 0x42); }, {0xC0, 0x42, 0x21}, [](Bus& b) { b.Poke(0x42, 1, 0x99); },
     [](Bus&) { EXPECT_EQ(Reg(XWA) & 0xFF, 0x99u); }},
    {"LD (n),A", [](Emitter& e) { e.StoreIO(0x42, Emitter::A); }, {0xF0, 0x42, 0x41}, [](Bus&) { Reg(XWA) = 0x66; },
     [](Bus& b) { EXPECT_EQ(b.Peek(0x42, 1), 0x66u); }},
    {"LD W,#", [](Emitter& e) { e.Load(Emitter::W, 0x77); }, {0x20, 0x77}, nullptr,
     [](Bus&) { EXPECT_EQ(Reg(XWA), 0x7700u); }},
    {"LD XDE,#", [](Emitter& e) { e.Load(Emitter::XDE, 0x12345678u); }, {0x42, 0x78, 0x56, 0x34, 0x12}, nullptr,
     [](Bus&) { EXPECT_EQ(Reg(XDE), 0x12345678u); }},
    {"LD A,(nnn)", [](Emitter& e) { e.LoadAbsolute(Emitter::A, DATA); }, {0xC2, 0x00, 0x20, 0x00, 0x21},
     [](Bus& b) { b.Poke(DATA, 1, 0x3C); }, [](Bus&) { EXPECT_EQ(Reg(XWA) & 0xFF, 0x3Cu); }},
    {"LD (nnn),A", [](Emitter& e) { e.StoreAbsolute(DATA, Emitter::A); }, {0xF2, 0x00, 0x20, 0x00, 0x41},
     [](Bus&) { Reg(XWA) = 0x5A; }, [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 1), 0x5Au); }},
    {"LD (nnn),#", [](Emitter& e) { e.StoreAbsolute(DATA, u8{0xA5}); }, {0xF2, 0x00, 0x20, 0x00, 0x00, 0xA5}, nullptr,
     [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 1), 0xA5u); }},
    {"LD A,(XHL)", [](Emitter& e) { e.LoadIndirect(Emitter::A, Emitter::XHL); }, {0x83, 0x21},
     [](Bus& b) { Reg(XHL) = DATA; b.Poke(DATA, 1, 0x77); }, [](Bus&) { EXPECT_EQ(Reg(XWA), 0x77u); }},
    {"LD (XHL),A", [](Emitter& e) { e.StoreIndirect(Emitter::XHL, Emitter::A); }, {0xB3, 0x41},
     [](Bus&) { Reg(XHL) = DATA; Reg(XWA) = 0x99; }, [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 1), 0x99u); }},
    {"AND A,#", [](Emitter& e) { e.And(Emitter::A, 0x0F); }, {0xC9, 0xCC, 0x0F}, [](Bus&) { Reg(XWA) = 0x3C; },
     [](Bus&) { EXPECT_EQ(Reg(XWA), 0x0Cu); }},
    {"OR A,#", [](Emitter& e) { e.Or(Emitter::A, 0x04); }, {0xC9, 0xCE, 0x04}, [](Bus&) { Reg(XWA) = 0x0A; },
     [](Bus&) { EXPECT_EQ(Reg(XWA), 0x0Eu); }},
    {"CP A,#", [](Emitter& e) { e.Compare(Emitter::A, 0x05); }, {0xC9, 0xCF, 0x05}, [](Bus&) { Reg(XWA) = 5; },
     [](Bus&) { EXPECT_EQ(F() & (FLAG_Z | FLAG_N), FLAG_Z | FLAG_N); }},
    {"CP XWA,#", [](Emitter& e) { e.Compare(Emitter::XWA, 0x80000000u); }, {0xE8, 0xCF, 0x00, 0x00, 0x00, 0x80},
     [](Bus&) { Reg(XWA) = 0x80000000u; }, [](Bus&) { EXPECT_TRUE(F() & FLAG_Z); }},
    {"INC 8,A", [](Emitter& e) { e.Increment(Emitter::A, 8); }, {0xC9, 0x60}, [](Bus&) { Reg(XWA) = 0x10; },
     [](Bus&) { EXPECT_EQ(Reg(XWA), 0x18u); }},
    {"INC 1,XHL", [](Emitter& e) { e.Increment(Emitter::XHL, 1); }, {0xEB, 0x61}, [](Bus&) { Reg(XHL) = 0xFFFF; },
     [](Bus&) { EXPECT_EQ(Reg(XHL), 0x10000u); }},
    {"DEC 1,A", [](Emitter& e) { e.Decrement(Emitter::A, 1); }, {0xC9, 0x69}, [](Bus&) { Reg(XWA) = 0x80; },
     [](Bus&) { EXPECT_EQ(Reg(XWA), 0x7Fu); }},
    {"JP nnn", [](Emitter& e) { e.Jump(0xFF3456); }, {0x1B, 0x56, 0x34, 0xFF}, nullptr,
     [](Bus&) { EXPECT_EQ(s_pc, 0xFF3456u); }},
    {"JR T back to itself",
     [](Emitter& e) {
       Emitter::Label self;
       e.Bind(self);
       // The displacement counts from the end of the two-byte branch, so a jump to its own start
       // is -2, or 0xFE.
       e.Branch(Emitter::ALWAYS, self);
     },
     {0x68, 0xFE}, nullptr, [](Bus&) { EXPECT_EQ(s_pc, CODE); }},
    {"JR Z forward, taken",
     [](Emitter& e) {
       Emitter::Label ahead;
       // The label is still unbound here, so the displacement can only be known at Bind: sixteen
       // one-byte NOPs make it 0x10, and the target is CODE + 2 + 0x10.
       e.Branch(Emitter::EQ, ahead);
       for (int i = 0; i < 0x10; i++)
         e.Nop();
       e.Bind(ahead);
     },
     {0x66, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, [](Bus&) { SetF(FLAG_Z); },
     [](Bus&) { EXPECT_EQ(s_pc, CODE + 0x12); }},
    {"JR NZ not taken on Z", [](Emitter& e) { Emitter::Label l; e.Branch(Emitter::NE, l); e.Bind(l); }, {0x6E, 0x00},
     [](Bus&) { SetF(FLAG_Z); }, [](Bus&) { EXPECT_EQ(s_pc, CODE + 2); }},
    {"EI 3", [](Emitter& e) { e.Ei(3); }, {0x06, 0x03}, nullptr, [](Bus&) { EXPECT_EQ(s_status & 0x7000, 0x3000); }},
    {"RETI", [](Emitter& e) { e.Reti(); }, {0x07}, [](Bus& b) { b.Poke(0x100, 2, 0x8200); b.Poke(0x102, 4, 0x4000); },
     [](Bus&) { EXPECT_EQ(s_pc, 0x4000u); }},
    {"HALT", [](Emitter& e) { e.Halt(); }, {0x05}, nullptr, [](Bus&) { EXPECT_EQ(s_halted, 1); }},
  };
  for (const EmitCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Starts at the address where Run loads the bytes, so the emitter's labels and the core's PC
    // share one address range.
    Emitter emitter(CODE);
    c.emit(emitter);
    EXPECT_EQ(emitter.Bytes(), c.bytes);
    // Reset comes before the case's own setup, which it would otherwise wipe, and drops the
    // registers, flags and halt latch left by the previous case.
    SetUp();
    Common(REG_XSP) = 0x100;
    if (c.before)
      c.before(bus);
    // Run executes a single step, so the NOPs after the taken branch are only there for their
    // bytes.
    Run(emitter.Bytes());
    c.after(bus);
  }
}

} // namespace
} // namespace TLCS900Test
