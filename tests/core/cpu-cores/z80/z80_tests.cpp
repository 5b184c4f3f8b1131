/*
 * Runs a Z80 core one Step at a time over 64 KiB of RAM and checks registers, memory and cycle
 * counts against known values. Z80Machine wires the core's callbacks to its own RAM; a test puts
 * code there, sets registers straight in the context and steps. Two tests run program files from
 * disk. The state tests need no machine: they save a filled context, check or alter the bytes, and
 * look at what a refused load leaves behind.
 */
#include "core/cpu-cores/z80_core.h"

#include "common/state_wrapper.h"
#include "core/cpu-cores/m68k_z80_objdump_listing.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// 64 KiB of RAM and a log of port writes behind a reset Z80.
class Z80Machine
{
public:
  Z80Machine()
  {
    // The callbacks find the machine through ctx.user, so a copied machine would still act on the
    // RAM of the first. Reset runs after the wiring and has to leave the callbacks in place.
    ctx.read_memory = [](void* user, u16 address) { return static_cast<Z80Machine*>(user)->ram[address]; };
    ctx.write_memory = [](void* user, u16 address, u8 value) { static_cast<Z80Machine*>(user)->ram[address] = value; };
    ctx.read_port = [](void*, u16 port) { return static_cast<u8>(port); };
    ctx.write_port = [](void* user, u16 port, u8 value) {
      static_cast<Z80Machine*>(user)->port_writes.emplace_back(port, value);
    };
    ctx.user = this;
    Z80Core::Reset(&ctx);
  }

  void Load(const std::vector<u8>& bytes, u16 at = 0) { std::copy(bytes.begin(), bytes.end(), ram.begin() + at); }

  bool LoadProgram(const std::string& name)
  {
    std::ifstream file(TestSupport::GuestProgramPath(name), std::ios::binary);
    std::vector<u8> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An unreadable file yields no bytes, so it fails here just like an empty or oversized one.
    if (bytes.empty() || bytes.size() > ram.size())
      return false;
    Load(bytes);
    return true;
  }

  u16 Peek16(u16 address) const { return static_cast<u16>(ram[address] | (ram[address + 1] << 8)); }

  Z80Core::Context ctx;
  std::array<u8, 0x10000> ram{};
  std::vector<std::pair<u16, u8>> port_writes;
};

TEST(z80Core, ResetGivesThePowerOnRegisters)
{
  Z80Machine m;
  Z80Core::Context& c = m.ctx;
  // The registers set here get values other than their reset values, so one that Reset misses
  // shows up.
  c.bc = c.de = c.hl = c.ix = c.iy = c.memptr = 0x1234;
  c.bc_alt = c.de_alt = c.hl_alt = 0x5678;
  c.a_alt = c.f_alt = c.i = c.r = c.im = c.ei_delay = c.int_data = 0x5A;
  c.status = 0x1F;
  c.pc = 0x4000;
  c.sp = 0x0100;
  Z80Core::Reset(&c);

  EXPECT_EQ(c.pc, 0);
  EXPECT_EQ(c.sp, 0xFFFF);
  EXPECT_EQ(c.a, 0xFF);
  EXPECT_EQ(c.f, 0xFF);
  for (u16 pair : {c.bc, c.de, c.hl, c.ix, c.iy, c.memptr, c.bc_alt, c.de_alt, c.hl_alt})
    EXPECT_EQ(pair, 0);
  for (u8 byte : {c.a_alt, c.f_alt, c.i, c.r, c.im, c.ei_delay, c.int_data, c.status})
    EXPECT_EQ(byte, 0);
  EXPECT_STRNE(Z80Core::GetName(), "");
  EXPECT_STRNE(Z80Core::GetRevision(), "");
}

struct InterruptCase
{
  const char* name;
  u8 mode;
  u8 int_data;
  u16 expected_pc;
  u32 expected_cycles; // the NOP's 4 included
};

TEST(z80Core, MaskableInterruptInEachMode)
{
  // 0xE7 is an RST opcode whose bits 3 to 5 give the target: 0xE7 & 0x38 = 0x20. In IM 2, I = 0x12
  // and data 0x34 form address 0x1234, where the bytes 78 56 give 0x5678.
  static constexpr InterruptCase cases[] = {
    {"IM 0 with RST 38h on the bus", 0, 0xFF, 0x0038, 4 + 11 + 11},
    {"IM 0 with RST 20h on the bus", 0, 0xE7, 0x0020, 4 + 11 + 11},
    {"IM 1", 1, 0x00, 0x0038, 4 + 13},
    {"IM 2 reads its vector at I * 256 + data", 2, 0x34, 0x5678, 4 + 19},
  };
  for (const InterruptCase& tc : cases)
  {
    SCOPED_TRACE(tc.name);
    Z80Machine m;
    m.Load({0x00}, 0x0100);       // NOP
    m.Load({0x78, 0x56}, 0x1234); // IM 2 vector
    m.ctx.pc = 0x0100;
    m.ctx.sp = 0x8000;
    m.ctx.i = 0x12;
    m.ctx.im = tc.mode;
    m.ctx.status = Z80Core::STATUS_IFF1 | Z80Core::STATUS_IFF2;
    Z80Core::SetIntData(&m.ctx, tc.int_data);
    Z80Core::SetIntPending(&m.ctx, true);
    m.ctx.cycles = 100;

    EXPECT_EQ(Z80Core::Step(&m.ctx), tc.expected_cycles);
    EXPECT_EQ(m.ctx.cycles, 100 + tc.expected_cycles);
    EXPECT_EQ(Z80Core::GetPC(&m.ctx), tc.expected_pc);
    EXPECT_EQ(m.ctx.sp, 0x7FFE);
    // Step runs the NOP before it takes the interrupt, so the return address is 0x0101, not
    // 0x0100.
    EXPECT_EQ(m.Peek16(0x7FFE), 0x0101);
    EXPECT_EQ(m.ctx.status, 0) << "IFF1, IFF2 and INT pending all clear";
  }
}

TEST(z80Core, InterruptWaitsForIff1AndForTheInstructionAfterEi)
{
  Z80Machine m;
  m.Load({0xFB, 0x00, 0x00}); // EI; NOP; NOP
  m.ctx.sp = 0x8000;
  m.ctx.im = 1;
  Z80Core::SetIntPending(&m.ctx, true);

  // Copied while IFF1 is still clear from the reset. The copy keeps the user pointer, so it works
  // on the same RAM when put back.
  Z80Core::Context before_ei = m.ctx;
  EXPECT_EQ(Z80Core::Step(&m.ctx), 4u) << "EI itself: still disabled";
  EXPECT_EQ(m.ctx.pc, 1);
  EXPECT_EQ(Z80Core::Step(&m.ctx), 4u + 13u) << "taken after the instruction that follows EI";
  EXPECT_EQ(m.ctx.pc, 0x0038);
  EXPECT_EQ(m.Peek16(0x7FFE), 0x0002);

  // With IFF1 clear the request stays pending.
  m.ctx = before_ei;
  m.ctx.pc = 1;
  EXPECT_EQ(Z80Core::Step(&m.ctx), 4u);
  EXPECT_EQ(m.ctx.pc, 2);
  EXPECT_NE(m.ctx.status & Z80Core::STATUS_INT_PENDING, 0);
}

TEST(z80Core, NmiLeavesHaltAndKeepsIff2)
{
  Z80Machine m;
  m.Load({0x76}, 0x0200); // HALT
  m.ctx.pc = 0x0200;
  m.ctx.sp = 0x8000;
  m.ctx.status = Z80Core::STATUS_IFF1 | Z80Core::STATUS_IFF2;

  EXPECT_EQ(Z80Core::Step(&m.ctx), 4u);
  EXPECT_NE(m.ctx.status & Z80Core::STATUS_HALTED, 0);
  EXPECT_EQ(Z80Core::Step(&m.ctx), 4u) << "halted steps run no instruction";
  EXPECT_EQ(m.ctx.pc, 0x0201);

  Z80Core::SetNmiPending(&m.ctx, true);
  Z80Core::SetIntPending(&m.ctx, true); // the NMI wins
  EXPECT_EQ(Z80Core::Step(&m.ctx), 4u + 11u);
  // The NMI clears IFF1, so the INT stays pending, while IFF2 remembers that interrupts were on.
  // The pushed address lies after the HALT, so a return goes on with the next instruction.
  EXPECT_EQ(m.ctx.pc, 0x0066);
  EXPECT_EQ(m.Peek16(0x7FFE), 0x0201);
  EXPECT_EQ(m.ctx.status, Z80Core::STATUS_IFF2 | Z80Core::STATUS_INT_PENDING);
}

TEST(z80Core, AssembledFlagProgram)
{
  Z80Machine m;
  ASSERT_TRUE(m.LoadProgram("z80_alu.bin"));
  u32 cycles = 0;
  // The bound keeps a program that never halts from hanging the test; the check below then fails.
  for (int i = 0; i < 1000 && !(m.ctx.status & Z80Core::STATUS_HALTED); i++)
    cycles += Z80Core::Step(&m.ctx);
  ASSERT_NE(m.ctx.status & Z80Core::STATUS_HALTED, 0);
  EXPECT_EQ(cycles, 385u);
  EXPECT_EQ(m.ctx.cycles, 385u);

  struct Pushed
  {
    const char* what;
    u8 a;
    u8 f;
  };
  // A and F after each operation, in push order. F includes the undocumented bits 3 and 5: DAA to
  // 0x09 gives 0x0E, which is bit 3 of the result, parity and N.
  static constexpr Pushed expected[] = {
    {"DAA after 19 + 28", 0x47, 0x04}, {"DAA after 99 + 01", 0x00, 0x55}, {"DAA after 10 - 01", 0x09, 0x0E},
    {"RLC 0x81", 0x03, 0x05},          {"RR 0x01 with carry", 0x80, 0x81}, {"SRA 0x80", 0xC0, 0x84},
    {"SLL 0x40", 0x81, 0x84},          {"after LDIR (P/V clear)", 0x81, 0x80},
  };
  u16 at = 0x9000;
  for (const Pushed& p : expected)
  {
    SCOPED_TRACE(p.what);
    // The pairs run down from 0x9000 with F below A, so the first sits at 0x8FFE and the eighth at
    // 0x8FF0.
    at -= 2;
    EXPECT_EQ(m.ram[at + 1], p.a);
    EXPECT_EQ(m.ram[at], p.f);
  }
  EXPECT_EQ(m.ram[0xA000], 0x11);
  EXPECT_EQ(m.ram[0xA001], 0x44) << "RLC (IX+1) wrote memory";
  EXPECT_EQ(m.ram[0xA002], 0x33);
  EXPECT_EQ(m.ram[0xA003], 0x44);
  EXPECT_EQ(m.ctx.bc, 0xA044) << "B from IXH, C the DDCB copy";
  EXPECT_EQ(m.ctx.ix, 0xA05A);
}

TEST(z80Core, InstructionLengthsMatchTheDisassembler)
{
  const auto forms = TestSupport::ReadObjdumpListing(TestSupport::GuestProgramPath("z80_forms.lst"));
  // A listing that parsed to nothing would let the loop below pass without a single check.
  ASSERT_GT(forms.size(), 60u);
  Z80Machine m;
  ASSERT_TRUE(m.LoadProgram("z80_forms.bin"));
  for (const auto& [address, length] : forms)
  {
    // Each form is stepped alone from its listed address and has to fall through to the next one;
    // a taken jump would fail the check. Registers not set here carry over from form to form.
    m.ctx.pc = static_cast<u16>(address);
    m.ctx.sp = 0x8000;
    m.ctx.bc = 0x0102; // keeps the block forms from repeating
    Z80Core::Step(&m.ctx);
    EXPECT_EQ(m.ctx.pc, address + length) << "form at 0x" << std::hex << address;
  }
}

// Saved record of a context with distinct values in every field.
std::vector<u8> SaveState(Z80Core::Context& ctx, size_t size = 64)
{
  std::vector<u8> buffer(size);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(Z80Core::DoState(sw, &ctx));
  // Trims the buffer to what was written; the full record is 40 bytes, so the default 64 leaves
  // room.
  buffer.resize(sw.GetPosition());
  return buffer;
}

// Reads from its own copy of the bytes and returns DoState's result. The context may be partly
// overwritten even when that is false.
bool LoadState(std::vector<u8> buffer, Z80Core::Context* ctx)
{
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  return Z80Core::DoState(sw, ctx);
}

Z80Core::Context FilledContext()
{
  Z80Core::Context c;
  // With the top bit set, a sign-extended counter would show in the upper four bytes of the
  // record.
  c.cycles = 0xFFFFFFFF;
  c.pc = 0x1111;
  c.sp = 0x2222;
  c.ix = 0x3333;
  c.iy = 0x4444;
  c.memptr = 0x5555;
  c.a = 0x01;
  c.bc = 0x0203;
  c.de = 0x0405;
  c.hl = 0x0607;
  c.a_alt = 0x08;
  c.bc_alt = 0x090A;
  c.de_alt = 0x0B0C;
  c.hl_alt = 0x0D0E;
  c.f_alt = 0x0F;
  c.i = 0x10;
  c.r = 0x11;
  c.ei_delay = 1;
  c.im = 2;
  c.int_data = 0xFF;
  c.f = 0xA5;
  c.status = 0x15;
  return c;
}

TEST(z80CoreState, RecordLayout)
{
  Z80Core::Context c = FilledContext();
  const std::vector<u8> saved = SaveState(c);
  const std::vector<u8> expected = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, // cycle counter, zero-extended
    0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, // PC SP IX IY MEMPTR
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, // A B C D E H L
    0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, // A'..L' F' I R
    0x01, 0x02, 0xFF, // EI delay, IM, INT data
    0xA5, 0x15,       // F, status bits 0-4
  };
  EXPECT_EQ(saved, expected);

  Z80Core::Context loaded;
  ASSERT_TRUE(LoadState(saved, &loaded));
  EXPECT_EQ(loaded.cycles, 0xFFFFFFFFu);
  EXPECT_EQ(SaveState(loaded), expected);
}

TEST(z80CoreState, PackedWordChecks)
{
  Z80Core::Context c = FilledContext();
  std::vector<u8> saved = SaveState(c);
  // The last two bytes form one little-endian word: F in bits 0 to 7 and status bits 0 to 4 in
  // bits 8 to 12. The largest legal value is therefore 0x1FFF.
  const size_t packed = saved.size() - 2;

  Z80Core::Context target;
  target.status = 0xE0;
  target.f = 0x42;
  target.cycles = 7;
  saved[packed] = 0x00;
  saved[packed + 1] = 0x20;
  EXPECT_FALSE(LoadState(saved, &target)) << "0x2000 is out of range";
  EXPECT_EQ(target.f, 0x42);
  EXPECT_EQ(target.status, 0xE0);
  EXPECT_EQ(target.cycles, 7u) << "the held-back counter is not applied";

  saved[packed] = 0xFF;
  saved[packed + 1] = 0x1F;
  EXPECT_TRUE(LoadState(saved, &target));
  EXPECT_EQ(target.f, 0xFF);
  EXPECT_EQ(target.status, 0xFF) << "bits 0-4 loaded, bits 5-7 kept";

  target.status = 0xA0;
  saved[packed + 1] = 0x00;
  EXPECT_TRUE(LoadState(saved, &target));
  EXPECT_EQ(target.status, 0xA0);
}

TEST(z80CoreState, TruncatedStateFails)
{
  Z80Core::Context c = FilledContext();
  std::vector<u8> saved = SaveState(c);
  // Eight bytes of counter, five 16-bit registers and three single bytes make 21, so the record
  // breaks off between C and D.
  saved.resize(8 + 2 * 5 + 3); // through A, B and C

  Z80Core::Context target = FilledContext();
  target.cycles = 1234;
  target.f = 0x99;
  target.status = 0x0B;
  EXPECT_FALSE(LoadState(saved, &target));
  EXPECT_EQ(target.pc, 0x1111);
  EXPECT_EQ(target.bc, 0x0203);
  // The target began with DE = 0x0405, so the failed load did write to it. The counter, F and
  // status keep their old values below, but the rest of the context cannot be relied on after a
  // false result.
  EXPECT_EQ(target.de, 0) << "fields reached after the overrun read as 0";
  EXPECT_EQ(target.hl, 0);
  EXPECT_EQ(target.r, 0);
  EXPECT_EQ(target.int_data, 0);
  EXPECT_EQ(target.cycles, 1234u);
  EXPECT_EQ(target.f, 0x99);
  EXPECT_EQ(target.status, 0x0B);
}

} // namespace
