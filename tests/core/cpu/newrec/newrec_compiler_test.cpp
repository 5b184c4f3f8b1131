// The NewRec compiler base against the recording back end: dispatch, host register allocation with
// the load delay, the instruction template with its folding, and speculation.
#include "recording_compiler.h"

#include "support/log_recorder.h"
#include "support/test_paths.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/settings.h"

#include "common/file_system.h"

#include "fmt/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace NewRecTest {
namespace {

using namespace CPU;
using namespace CPU::NewRec;

// Encoders.
constexpr u32 R(u32 funct, u32 rs, u32 rt, u32 rd, u32 sa = 0)
{
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr u32 I(u32 op, u32 rs, u32 rt, u32 imm)
{
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr u32 ADDU(u32 rd, u32 rs, u32 rt)
{
  return R(0x21, rs, rt, rd);
}
constexpr u32 ADD(u32 rd, u32 rs, u32 rt)
{
  return R(0x20, rs, rt, rd);
}
constexpr u32 ORI(u32 rt, u32 rs, u32 imm)
{
  return I(0x0D, rs, rt, imm);
}
constexpr u32 ADDIU(u32 rt, u32 rs, u32 imm)
{
  return I(0x09, rs, rt, imm);
}
constexpr u32 LUI(u32 rt, u32 imm)
{
  return I(0x0F, 0, rt, imm);
}
constexpr u32 BEQ(u32 rs, u32 rt, u32 off)
{
  return I(0x04, rs, rt, off);
}
constexpr u32 SW(u32 rt, u32 rs, u32 imm)
{
  return I(0x2B, rs, rt, imm);
}
constexpr u32 JR(u32 rs)
{
  return R(0x08, rs, 0, 0);
}
constexpr u32 MTC0(u32 rt, u32 rd)
{
  return 0x40800000u | (rt << 16) | (rd << 11);
}
constexpr u32 MFC0(u32 rt, u32 rd)
{
  return 0x40000000u | (rt << 16) | (rd << 11);
}
constexpr u32 RFE = 0x42000010u;
constexpr u32 NOP = 0;

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

class NewRecCompilerTest : public ::testing::Test
{
protected:
  NewRecCompilerTest() : m_saved(g_settings), m_saved_state(g_state)
  {
    g_settings.cpu_recompiler_memory_exceptions = false;
    g_settings.gpu_pgxp_enable = false;
    g_settings.gpu_pgxp_cpu = false;
    g_settings.bios_tty_logging = false;
  }
  ~NewRecCompilerTest() override
  {
    g_settings = m_saved;
    g_state = m_saved_state;
  }

  // Compiles the words as one block at pc and returns the recorded lines.
  const std::vector<std::string>& Compile(const std::vector<u32>& words, u32 pc = 0x80010000)
  {
    m_block = MakeBlock(pc, words);
    rc.Compile(m_block.get());
    return rc.lines;
  }

  // Block prologue only; the test drives the allocator itself.
  void Start(const std::vector<u32>& words)
  {
    m_block = MakeBlock(0x80010000, words);
    rc.Start(m_block.get());
  }

  Settings m_saved;
  State m_saved_state;
  RecordingCompiler rc;
  BlockPtr m_block;
};

// --- Operand word ------------------------------------------------------------------------------

TEST(NewRecOperandsTest, FieldsSitWhereTheBackEndDecodesThem)
{
  std::mt19937 rng(96);
  for (int i = 0; i < 500; i++)
  {
    const u32 f[] = {u32(rng() & 1),  u32(rng() & 1),  u32(rng() & 1),  u32(rng() & 1),  u32(rng() & 1),  u32(rng() & 1),  u32(rng() & 1),
                     u32(rng() & 1),  u32(rng() & 1),  u32(rng() & 31), u32(rng() & 31), u32(rng() & 31), u32(rng() & 31), u32(rng() & 1),
                     u32(rng() & 31), u32(rng() & 31), u32(rng() & 31)};
    CompileOperands cf = CompileOperands::FromBits(0);
    cf.s_const = f[0];
    cf.t_const = f[1];
    cf.lo_const = f[2];
    cf.hi_const = f[3];
    cf.d_in_host = f[4];
    cf.s_in_host = f[5];
    cf.t_in_host = f[6];
    cf.lo_in_host = f[7];
    cf.hi_in_host = f[8];
    cf.host_d = f[9];
    cf.host_s = f[10];
    cf.host_t = f[11];
    cf.host_lo = f[12];
    cf.delay_slot_hoisted = f[13];
    cf.host_hi = f[14];
    cf.guest_s = f[15];
    cf.guest_t = f[16];
    const u64 expected = u64(f[0]) | u64(f[1]) << 1 | u64(f[2]) << 2 | u64(f[3]) << 3 | u64(f[4]) << 4 |
                         u64(f[5]) << 5 | u64(f[6]) << 6 | u64(f[7]) << 7 | u64(f[8]) << 8 | u64(f[9]) << 9 |
                         u64(f[10]) << 14 | u64(f[11]) << 19 | u64(f[12]) << 24 | u64(f[13]) << 29 |
                         u64(f[14]) << 32 | u64(f[15]) << 37 | u64(f[16]) << 42;
    ASSERT_EQ(cf.Bits(), expected);
    ASSERT_EQ(CompileOperands::FromBits(expected).Bits(), expected);
  }
}

// --- Dispatch ----------------------------------------------------------------------------------

TEST_F(NewRecCompilerTest, DispatchTableReachesTheOperationAndHook)
{
  g_settings.gpu_pgxp_enable = true;
  g_settings.gpu_pgxp_cpu = true;
  struct Case
  {
    u32 word;
    const char* op;   // prefix of the back-end line
    const char* hook; // PGXP hook called before it (after it for the overflow trap), or null
  };
  const Case cases[] = {
    {R(0x00, 0, 5, 6, 3), "sll d=", "TrackSLL"},   {R(0x02, 0, 5, 6, 3), "srl d=", "TrackSRL"},
    {R(0x03, 0, 5, 6, 3), "sra d=", "TrackSRA"},   {R(0x04, 4, 5, 6), "sllv d=", "TrackSLLV"},
    {R(0x06, 4, 5, 6), "srlv d=", "TrackSRLV"},    {R(0x07, 4, 5, 6), "srav d=", "TrackSRAV"},
    {R(0x18, 4, 5, 0), "mult ", "TrackMULT"},      {R(0x19, 4, 5, 0), "multu ", "TrackMULTU"},
    {R(0x1A, 4, 5, 0), "div ", "TrackDIV"},        {R(0x1B, 4, 5, 0), "divu ", "TrackDIVU"},
    {ADD(6, 4, 5), "add d=", "TrackADD"},          {ADDU(6, 4, 5), "addu d=", "TrackADD"},
    {R(0x22, 4, 5, 6), "sub d=", "TrackSUB"},      {R(0x23, 4, 5, 6), "subu d=", "TrackSUB"},
    {R(0x24, 4, 5, 6), "and d=", "TrackAND"},      {R(0x25, 4, 5, 6), "or d=", "TrackOR"},
    {R(0x26, 4, 5, 6), "xor d=", "TrackXOR"},      {R(0x27, 4, 5, 6), "nor d=", "TrackNOR"},
    {R(0x2A, 4, 5, 6), "slt d=", "TrackSLT"},      {R(0x2B, 4, 5, 6), "sltu d=", "TrackSLTU"},
    {I(0x08, 4, 6, 7), "addi ", "TrackADDI"},      {I(0x09, 4, 6, 7), "addiu ", "TrackADDI"},
    {I(0x0A, 4, 6, 7), "slti ", "TrackSLTI"},      {I(0x0B, 4, 6, 7), "sltiu ", "TrackSLTIU"},
    {I(0x0C, 4, 6, 7), "andi ", "TrackANDI"},      {I(0x0D, 4, 6, 7), "ori ", "TrackORI"},
    {I(0x0E, 4, 6, 7), "xori ", "TrackXORI"},      {JR(4), "jr s=r4@", nullptr},
    {R(0x09, 4, 0, 31), "jalr s=r4@", nullptr},    {BEQ(4, 5, 2), "bxx 0 ", nullptr},
    {I(0x05, 4, 5, 2), "bxx 1 ", nullptr},         {I(0x06, 4, 0, 2), "bxx 5 ", nullptr},
    {I(0x07, 4, 0, 2), "bxx 2 ", nullptr},         {I(0x01, 4, 0, 2), "bxx 4 ", nullptr},
    {I(0x01, 4, 1, 2), "bxx 3 ", nullptr},         {I(0x01, 4, 16, 2), "bxx 4 ", nullptr},
    {I(0x01, 4, 17, 2), "bxx 3 ", nullptr},        {0x42000010, "rfe", nullptr},
    {0x40856000, "mtc0 t=r5@", nullptr},       {0x4A000001, "cop2", nullptr},
    {0x48053000, "mfc2", nullptr},                 {0x48C53000, "mtc2 t=r5@", nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("{:08X}", c.word));
    const auto& lines = Compile({NOP, c.word, NOP, NOP});
    const auto op = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.rfind(c.op, 0) == 0; });
    ASSERT_NE(op, lines.end());
    if (c.hook)
    {
      const std::string call = fmt::format("call_regs {} {:X}", c.hook, c.word);
      const auto is_call = [&](const std::string& l) { return l.rfind(call, 0) == 0; };
      // An instruction that can trap is tracked once it did not.
      const bool traps = c.word == ADD(6, 4, 5) || c.word == R(0x22, 4, 5, 6) || c.word == I(0x08, 4, 6, 7);
      EXPECT_TRUE(traps ? std::any_of(op, lines.end(), is_call) : std::any_of(lines.begin(), op, is_call));
    }
    else
      EXPECT_FALSE(HasPrefix(lines, "call_regs"));
    EXPECT_FALSE(HasPrefix(lines, "fallback"));
  }
}

// The load template: a known base gives the constant address; fastmem only for RAM the mode maps, with
// memory exceptions off and the cache not isolated; a guessed base steers fastmem without an address.
TEST_F(NewRecCompilerTest, LoadTemplateDecidesFastmemAndTheConstantAddress)
{
  const CPUFastmemMode saved_mode = Bus::g_fastmem_mode;
  const u32 saved_size = Bus::g_ram_size, saved_end = Bus::g_ram_mirror_end;
  Bus::g_ram_size = Bus::RAM_2MB_SIZE;
  Bus::g_ram_mirror_end = Bus::RAM_8MB_SIZE;
  g_settings.cpu_execution_mode = CPUExecutionMode::NewRec;
  struct Case
  {
    const char* name;
    CPUFastmemMode mode;
    bool memory_exceptions;
    u32 sr;
    std::vector<u32> words;
    const char* load; // the recorded line's tail
  };
  constexpr u32 LW = 0x23, LB = 0x20, LHU = 0x25;
  g_state.r[6] = 0x80001000u;
  g_state.r[7] = 0x1F801070u;
  const Case cases[] = {
    {"known KSEG0 RAM base", CPUFastmemMode::MMap, false, 0, {LUI(4, 0x8001), I(LW, 4, 5, 0x10)},
     "size=2 sign=0 fastmem=1 addr=80010010"},
    {"known I/O base", CPUFastmemMode::MMap, false, 0, {LUI(4, 0x1F80), I(LB, 4, 5, 0x1000)},
     "size=0 sign=1 fastmem=0 addr=1F801000"},
    {"a RAM mirror MMap does not map", CPUFastmemMode::MMap, false, 0, {LUI(4, 0x8060), I(LHU, 4, 5, 2)},
     "size=1 sign=0 fastmem=0 addr=80600002"},
    {"a RAM mirror through the LUT", CPUFastmemMode::LUT, false, 0, {LUI(4, 0x8060), I(LHU, 4, 5, 2)},
     "size=1 sign=0 fastmem=1 addr=80600002"},
    {"fastmem off", CPUFastmemMode::Disabled, false, 0, {LUI(4, 0x8001), I(LW, 4, 5, 0x10)},
     "size=2 sign=0 fastmem=0 addr=80010010"},
    {"memory exceptions", CPUFastmemMode::MMap, true, 0, {LUI(4, 0x8001), I(LW, 4, 5, 0x10)},
     "size=2 sign=0 fastmem=0 addr=80010010"},
    {"cache isolated", CPUFastmemMode::MMap, false, 0x10000, {LUI(4, 0x8001), I(LW, 4, 5, 0x10)},
     "size=2 sign=0 fastmem=0 addr=80010010"},
    // The SR guess gains what an MTC0 of a known value sets, and RFE leaves the isolation bit.
    {"an MTC0 isolating the cache", CPUFastmemMode::MMap, false, 0,
     {LUI(8, 1), MTC0(8, 12), LUI(4, 0x8001), I(LW, 4, 5, 0x10)}, "size=2 sign=0 fastmem=0 addr=80010010"},
    {"an MTC0 isolating the cache, then RFE", CPUFastmemMode::MMap, false, 0,
     {LUI(8, 1), MTC0(8, 12), RFE, LUI(4, 0x8001), I(LW, 4, 5, 0x10)}, "size=2 sign=0 fastmem=0 addr=80010010"},
    {"an MTC0 leaving the cache in use", CPUFastmemMode::MMap, false, 0,
     {LUI(8, 0x4000), MTC0(8, 12), LUI(4, 0x8001), I(LW, 4, 5, 0x10)}, "size=2 sign=0 fastmem=1 addr=80010010"},
    {"guessed RAM base", CPUFastmemMode::MMap, false, 0, {I(LW, 6, 5, 4)}, "size=2 sign=0 fastmem=1 addr=-"},
    {"guessed I/O base", CPUFastmemMode::MMap, false, 0, {I(LW, 7, 5, 4)}, "size=2 sign=0 fastmem=0 addr=-"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Bus::g_fastmem_mode = c.mode;
    g_settings.cpu_fastmem_mode = c.mode;
    g_settings.cpu_recompiler_memory_exceptions = c.memory_exceptions;
    g_state.SR = c.sr;
    rc.lines.clear();
    std::vector<u32> words = c.words;
    words.insert(words.end(), {NOP, NOP});
    const auto& lines = Compile(words);
    const auto load = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("load", 0) == 0; });
    ASSERT_NE(load, lines.end());
    EXPECT_TRUE(load->ends_with(c.load)) << *load;
  }
  Bus::g_fastmem_mode = saved_mode;
  Bus::g_ram_size = saved_size;
  Bus::g_ram_mirror_end = saved_end;
}

// A store known (or guessed) to write into its own block ends the block after it, through KSEG1 and
// through another RAM mirror too; SWL, a delay slot, an address past the block or above KSEG1 do not.
TEST_F(NewRecCompilerTest, StoresIntoTheirOwnBlockCutIt)
{
  const u32 saved_size = Bus::g_ram_size, saved_mask = Bus::g_ram_address_mask, saved_end = Bus::g_ram_mirror_end;
  Bus::g_ram_size = Bus::RAM_2MB_SIZE;
  Bus::g_ram_address_mask = Bus::RAM_2MB_SIZE - 1;
  Bus::g_ram_mirror_end = Bus::RAM_8MB_SIZE;
  constexpr u32 SWL = 0x2A;
  g_state.r[6] = 0x80010000u;
  struct Case
  {
    const char* name;
    std::vector<u32> words; // a block at 0x80010000, five words
    const char* phys;       // the warning's address, or null: no cut
  };
  const Case cases[] = {
    {"KSEG0", {LUI(4, 0x8001), SW(5, 4, 0x0C), ADDU(6, 7, 8), ADDU(9, 10, 11), NOP}, "0001000C"},
    {"KSEG1", {LUI(4, 0xA001), SW(5, 4, 0x0C), ADDU(6, 7, 8), ADDU(9, 10, 11), NOP}, "0001000C"},
    {"the mirror at 2 MiB", {LUI(4, 0x8021), SW(5, 4, 0x0C), ADDU(6, 7, 8), ADDU(9, 10, 11), NOP}, "0021000C"},
    {"a guessed base", {NOP, SW(5, 6, 0x0C), ADDU(6, 7, 8), ADDU(9, 10, 11), NOP}, "0001000C"},
    {"past the block", {LUI(4, 0x8001), SW(5, 4, 0x14), ADDU(6, 7, 8), ADDU(9, 10, 11), NOP}, nullptr},
    {"KSEG2", {LUI(4, 0xC001), SW(5, 4, 0x0C), ADDU(6, 7, 8), ADDU(9, 10, 11), NOP}, nullptr},
    {"swl", {LUI(4, 0x8001), I(SWL, 4, 5, 0x0C), ADDU(6, 7, 8), ADDU(9, 10, 11), NOP}, "0001000C"},
    {"a delay slot", {LUI(4, 0x8001), BEQ(0, 0, 2), SW(5, 4, 0x0C), NOP, NOP}, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const TestSupport::LogRecorder log;
    rc.lines.clear();
    Compile(c.words);
    const std::string warning =
      c.phys ? fmt::format("Instruction 80010004 speculatively writes to {} inside block 80010000-80010014. "
                           "Truncating block.",
                           c.phys) :
               std::string("speculatively writes");
    EXPECT_EQ(log.CountContaining(warning), c.phys ? 1u : 0u);
    EXPECT_EQ(m_block->size, c.phys ? 2u : 5u);
    // The cut block ends by running the next word as it was fetched before the store.
    if (c.phys)
    {
      EXPECT_EQ(rc.lines.back(), "fetched_word_exit");
      EXPECT_EQ(rc.lines.end()[-3], "read_fetched_word");
    }
  }
  Bus::g_ram_size = saved_size;
  Bus::g_ram_address_mask = saved_mask;
  Bus::g_ram_mirror_end = saved_end;
}

// MFC0 reads its register's state word into rt's next load-delay value; a register without one is
// reported and read by the interpreter.
TEST_F(NewRecCompilerTest, Mfc0ReadsTheStateWordOrRunsTheInterpreter)
{
  const TestSupport::LogRecorder log;
  const auto& lines = Compile({NOP, MFC0(8, 12), NOP, NOP});
  EXPECT_FALSE(HasPrefix(lines, "fallback"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("load h") && l.ends_with(" SR"); }));

  Compile({NOP, MFC0(8, 4), NOP, NOP});
  EXPECT_TRUE(Has(rc.lines, "fallback 80010004"));
  const auto& entries = log.Entries();
  const auto error = std::find_if(entries.begin(), entries.end(), [](const TestSupport::LogRecorder::Entry& e) {
    return e.message == "Read from unknown cop0 reg 4";
  });
  ASSERT_NE(error, entries.end());
  EXPECT_EQ(error->level, LOGLEVEL::Error);
  EXPECT_EQ(error->channel, "NewRec::Compiler");
  EXPECT_EQ(error->function, "Compile_mfc0");

  // With CPU tracking the record takes the word read, also for r0.
  g_settings.gpu_pgxp_enable = true;
  g_settings.gpu_pgxp_cpu = true;
  for (const u32 rt : {8u, 0u})
  {
    const auto& tracked = Compile({NOP, MFC0(rt, 12), NOP, NOP});
    EXPECT_FALSE(HasPrefix(tracked, "fallback")) << rt;
    EXPECT_TRUE(HasPrefix(tracked, fmt::format("call_regs ? {:X} none none", MFC0(rt, 12)))) << rt;
  }
}

TEST_F(NewRecCompilerTest, PgxpHooksGetTheOperandsInTheirOwnOrder)
{
  g_settings.gpu_pgxp_enable = true;
  g_settings.gpu_pgxp_cpu = true;
  struct Case
  {
    u32 word;
    const char* call;
  };
  const Case cases[] = {
    {R(0x04, 4, 5, 6), "call_regs TrackSLLV 853004 r5 r4"},
    {R(0x07, 4, 5, 6), "call_regs TrackSRAV 853007 r5 r4"},
    {R(0x23, 4, 5, 6), "call_regs TrackSUB 853023 r4 r5"},
    {R(0x00, 0, 5, 6, 3), "call_regs TrackSLL 530C0 r5 none"},
    {I(0x0D, 4, 6, 7), "call_regs TrackORI 34860007 r4 none"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(Has(Compile({NOP, c.word, NOP}), c.call)) << c.call;
}

TEST_F(NewRecCompilerTest, SyscallBreakAndUnhandledFormsExitOrFallBack)
{
  EXPECT_EQ(Compile({NOP, R(0x0C, 0, 0, 0), NOP}).back(), "exception 8");
  EXPECT_EQ(Compile({NOP, R(0x0D, 0, 0, 0), NOP}).back(), "exception 9");

  // Reserved opcode mid-block: the block is cut after it and exits to its pc + 4.
  Compile({ADDU(1, 2, 3), I(0x14, 0, 0, 0), ADDU(4, 5, 6), NOP});
  EXPECT_EQ(m_block->size, 2u);
  EXPECT_TRUE(m_block->Infos()[1].is_last);
  EXPECT_TRUE(Has(rc.lines, "fallback 80010004"));
  EXPECT_EQ(rc.lines.back(), "end_block 80010008 event");
  EXPECT_EQ(std::count_if(rc.lines.begin(), rc.lines.end(), [](const std::string& l) { return l.rfind("addu", 0) == 0; }), 1);

  // Unhandled coprocessor 0 form, COP1, COP3 and the coprocessor loads and stores: the interpreter
  // runs them (and raises coprocessor-unusable) and compilation goes on.
  for (const u32 word : {0x40200000u, 0x44000000u, 0x4C000000u, I(0x31, 4, 5, 0), I(0x39, 4, 5, 0),
                         I(0x30, 4, 5, 0), I(0x3B, 4, 5, 0)})
  {
    SCOPED_TRACE(fmt::format("{:08X}", word));
    Compile({NOP, word, ADDU(4, 5, 6), NOP});
    EXPECT_EQ(m_block->size, 4u);
    EXPECT_TRUE(Has(rc.lines, "fallback 80010004"));
    EXPECT_TRUE(HasPrefix(rc.lines, "addu d="));
    EXPECT_EQ(rc.lines.back(), "end_block 80010010 event");
  }
}

TEST_F(NewRecCompilerTest, JumpsLinkAndTakeTheDelaySlotsUpperBits)
{
  Compile({NOP, (3u << 26) | 0x100, NOP});
  EXPECT_EQ(rc.lines.back(), "end_block 80000400 event");
  EXPECT_TRUE(rc.IsConstant(31) && rc.IsConstantDirty(31));
  EXPECT_EQ(rc.GetConstant(31), 0x80010004u + 8);
  EXPECT_EQ(rc.GetSpeculativeState().regs[31], 0x80010004u + 8);

  // J in the last word of a 256 MiB segment: the delay slot is in the next one.
  Compile({(2u << 26) | 0x40, NOP}, 0x8FFFFFFC);
  EXPECT_EQ(rc.lines.back(), "end_block 90000100 event");
}

TEST_F(NewRecCompilerTest, EventCheckOnlyForBranchesOutsideDelaySlots)
{
  Compile({NOP, BEQ(4, 5, 4), JR(6)});
  EXPECT_EQ(std::count(rc.lines.begin(), rc.lines.end(), "event_check"), 1);
  const auto check = std::find(rc.lines.begin(), rc.lines.end(), "event_check");
  const auto branch = std::find_if(rc.lines.begin(), rc.lines.end(), [](const std::string& l) { return l.rfind("bxx 0", 0) == 0; });
  EXPECT_LT(check, branch);
  EXPECT_TRUE(HasPrefix(rc.lines, "jr "));
}

TEST_F(NewRecCompilerTest, TtyHooksOnlyAtTheCallVectorsWithTheSetting)
{
  g_settings.bios_tty_logging = true;
  EXPECT_TRUE(Has(Compile({NOP}, 0xA0), "call TTYHookA0 -1 -1 -1"));
  EXPECT_TRUE(Has(Compile({NOP}, 0xB0), "call TTYHookB0 -1 -1 -1"));
  EXPECT_FALSE(HasPrefix(Compile({NOP}, 0xC0), "call "));
  g_settings.bios_tty_logging = false;
  EXPECT_FALSE(HasPrefix(Compile({NOP}, 0xA0), "call "));
}

TEST_F(NewRecCompilerTest, NopOnlyBlockIsPrologueAndExit)
{
  const std::vector<std::string> expected = {"fetch_timing", "flush 200", "end_block 80010004 event"};
  EXPECT_EQ(Compile({NOP}), expected);
}

// --- Host register allocation ------------------------------------------------------------------

TEST_F(NewRecCompilerTest, DeadRegisterIsEvictedBeforeALiveOne)
{
  // Only two host registers. r9 is read again later, r2 is dead after the first instruction.
  for (const bool dead_first : {true, false})
  {
    SCOPED_TRACE(dead_first);
    const u32 dead = dead_first ? 2 : 9, live = dead_first ? 9 : 2;
    rc = RecordingCompiler({{0, 1}, {}});
    Start({ADDU(0, dead, live), NOP, ADDU(7, live, live)});
    rc.AdvanceLoadDelay();
    const u32 hd = rc.AllocateHostReg(HostRegState::Loaded, HostRegRole::GuestReg, dead);
    const u32 hl = rc.AllocateHostReg(HostRegState::Loaded, HostRegRole::GuestReg, live);
    rc.UnpinHostRegs();
    rc.Step();
    rc.RankHostRegs();
    EXPECT_EQ(rc.GetFreeHostReg(0), hd);
    EXPECT_EQ(rc.GetHostRegSlot(hl).guest_reg, live);
  }
}

TEST_F(NewRecCompilerTest, CalleeSavedRequestMovesALiveValueToAFreeCallerSavedHome)
{
  rc = RecordingCompiler({{0}, {3}});
  Start({ADDU(0, 5, 5), ADDU(6, 5, 5)});
  rc.AdvanceLoadDelay();
  const u32 h = rc.AllocateHostReg(HostRegState::Loaded | HostRegState::Dirty | HostRegState::Preserved,
                                   HostRegRole::GuestReg, 5);
  ASSERT_EQ(h, 3u);
  rc.UnpinHostRegs();
  rc.RankHostRegs();
  rc.lines.clear();
  EXPECT_EQ(rc.GetFreeHostReg(HostRegState::Preserved), 3u);
  EXPECT_EQ(rc.lines, std::vector<std::string>{"copy h0 h3"});
  EXPECT_EQ(rc.GetHostRegSlot(0).guest_reg, 5u);
  EXPECT_TRUE(rc.GetHostRegSlot(0).state & HostRegState::Dirty);
  EXPECT_FALSE(rc.GetHostRegSlot(0).state & HostRegState::Preserved);
  EXPECT_TRUE(rc.GetHostRegSlot(3).state & HostRegState::Preserved);
  EXPECT_FALSE(rc.GetHostRegSlot(3).state & HostRegState::Busy);
}

TEST_F(NewRecCompilerTest, WriteCancelsAPendingLoadAndASecondLoadReplacesTheFirst)
{
  // The load into r1 (as the load template will issue it), then ADDU r1, r2, r3.
  Start({NOP, ADDU(1, 2, 3), NOP, NOP});
  rc.AdvanceLoadDelay();
  rc.AllocateHostReg(HostRegState::Dirty, HostRegRole::NextLoadDelayValue, 1);
  rc.UnpinHostRegs();
  rc.AdvanceLoadDelay();
  ASSERT_EQ(rc.GetLoadDelayRegister(), 1u);
  rc.Step();
  rc.CompileInstruction();
  rc.Step();
  rc.CompileInstruction();
  EXPECT_EQ(rc.GetLoadDelayRegister(), NO_GUEST_REG);
  u32 holders = 0;
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
  {
    const HostRegSlot& slot = rc.GetHostRegSlot(i);
    if ((slot.state & HostRegState::Busy) && slot.guest_reg == 1)
    {
      holders++;
      EXPECT_EQ(slot.role, HostRegRole::GuestReg);
    }
  }
  EXPECT_EQ(holders, 1u);
  EXPECT_TRUE(HasPrefix(rc.lines, "addu d="));

  // Two loads into r1 in a row: the second's value is the one that lands.
  Start({NOP, NOP, NOP, NOP});
  rc.AdvanceLoadDelay();
  rc.AllocateHostReg(HostRegState::Dirty, HostRegRole::NextLoadDelayValue, 1);
  rc.UnpinHostRegs();
  rc.AdvanceLoadDelay();
  const u32 second = rc.AllocateHostReg(HostRegState::Dirty, HostRegRole::NextLoadDelayValue, 1);
  rc.UnpinHostRegs();
  rc.AdvanceLoadDelay();
  rc.AdvanceLoadDelay();
  EXPECT_EQ(rc.GetHostRegSlot(second).role, HostRegRole::GuestReg);
  EXPECT_EQ(rc.GetHostRegSlot(second).guest_reg, 1u);
  u32 busy = 0;
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
    busy += (rc.GetHostRegSlot(i).state & HostRegState::Busy) ? 1 : 0;
  EXPECT_EQ(busy, 1u);
}

TEST_F(NewRecCompilerTest, KnownConstantReadIntoARegisterMovesTheDirtyMark)
{
  Start({NOP, NOP});
  rc.AdvanceLoadDelay();
  rc.SetGuestConstant(5, 0x1234);
  rc.lines.clear();
  const u32 h = rc.AllocateHostReg(HostRegState::Loaded, HostRegRole::GuestReg, 5);
  EXPECT_TRUE(rc.IsConstant(5));
  EXPECT_FALSE(rc.IsConstantDirty(5));
  EXPECT_TRUE(rc.GetHostRegSlot(h).state & HostRegState::Dirty);
  rc.Flush(FlushFlag::GuestRegs);
  const std::vector<std::string> expected = {fmt::format("load_const h{} 1234", h), "flush 1",
                                             fmt::format("store h{} r5", h)};
  EXPECT_EQ(rc.lines, expected);
}

TEST_F(NewRecCompilerTest, DroppingGuestRegistersStoresDirtyConstantsButNeverR0)
{
  Start({NOP});
  rc.AdvanceLoadDelay();
  rc.SetGuestConstant(1, 7);
  rc.SetGuestConstant(GUEST_HI, 9);
  rc.lines.clear();
  rc.Flush(FlushFlag::DropGuestRegs);
  const std::vector<std::string> expected = {"flush 2", "store_const 7 r1", "store_const 9 hi"};
  EXPECT_EQ(rc.lines, expected);
  EXPECT_FALSE(rc.IsConstant(1));
  EXPECT_TRUE(rc.IsConstant(0));
}

TEST_F(NewRecCompilerTest, LoadDelayFromStateIsAppliedOnceAfterTheFirstInstruction)
{
  Compile({ADDU(1, 2, 3), ADDU(4, 5, 6), ADDU(7, 8, 9)});
  EXPECT_EQ(std::count(rc.lines.begin(), rc.lines.end(), "flush 200"), 1);
  // A fall-back leaves a load in the state again.
  Compile({ADDU(1, 2, 3), 0x40200000u, ADDU(7, 8, 9)});
  EXPECT_EQ(std::count(rc.lines.begin(), rc.lines.end(), "flush 200"), 2);
}

TEST_F(NewRecCompilerTest, SavedStateComesBackWhole)
{
  Start({NOP, ADDU(1, 2, 3), NOP});
  rc.AdvanceLoadDelay();
  rc.SetGuestConstant(4, 44);
  const u32 h = rc.AllocateHostReg(HostRegState::Loaded, HostRegRole::GuestReg, 2);
  rc.AllocateHostReg(HostRegState::Dirty, HostRegRole::NextLoadDelayValue, 6);
  const HostRegSlot before = rc.GetHostRegSlot(h);
  rc.PushHostState();
  rc.Step();
  rc.CompileInstruction();
  rc.Flush(FlushFlag::DropGuestRegs | FlushFlag::FreeAll);
  rc.PopHostState();
  EXPECT_EQ(rc.GetHostStateCount(), 0u);
  EXPECT_EQ(rc.GetCurrentPC(), 0x80010000u);
  EXPECT_EQ(rc.GetConstant(4), 44u);
  EXPECT_TRUE(rc.IsConstantDirty(4));
  EXPECT_EQ(rc.GetHostRegSlot(h).guest_reg, before.guest_reg);
  EXPECT_EQ(rc.GetHostRegSlot(h).state, before.state);
  EXPECT_EQ(rc.GetNextLoadDelayRegister(), 6u);
}

TEST_F(NewRecCompilerTest, MorePinsThanRegistersIsReported)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
    {
      rc = RecordingCompiler({{0, 1}, {}});
      Start({NOP});
      rc.AllocateHostReg(HostRegState::Loaded, HostRegRole::GuestReg, 1);
      rc.AllocateHostReg(HostRegState::Loaded, HostRegRole::GuestReg, 2);
      rc.AllocateHostReg(HostRegState::Loaded, HostRegRole::GuestReg, 3);
    },
    "Register allocation failed.");
}

// --- Templates and folding ---------------------------------------------------------------------

TEST_F(NewRecCompilerTest, WritesToR0AndMovesEmitNoArithmetic)
{
  // No code at all for these (beyond the prologue and exit).
  for (const u32 word : {ADDU(0, 1, 2), ORI(0, 1, 5)})
    EXPECT_EQ(Compile({NOP, word}).size(), 3u) << fmt::format("{:08X}", word);

  // ADD r0, memory exceptions on or off, adds into a temporary for its overflow check and stores nothing.
  for (const bool memory_exceptions : {false, true})
  {
    g_settings.cpu_recompiler_memory_exceptions = memory_exceptions;
    Compile({NOP, ADD(0, 1, 2)});
    EXPECT_TRUE(HasPrefix(rc.lines, "add d=h"));
    EXPECT_FALSE(HasPrefix(rc.lines, "store"));
  }
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
    EXPECT_NE(rc.GetHostRegSlot(i).guest_reg, 0u);
  g_settings.cpu_recompiler_memory_exceptions = false;

  struct Move
  {
    u32 word;
    bool is_move;
  };
  const Move moves[] = {{ADDU(3, 4, 0), true}, {ADDU(3, 0, 4), true},   {R(0x23, 0, 4, 3), false},
                        {ORI(5, 6, 0), true},  {ADDIU(5, 6, 0), true}, {I(0x0C, 6, 5, 0), false}};
  for (const Move& m : moves)
  {
    SCOPED_TRACE(fmt::format("{:08X}", m.word));
    Compile({NOP, m.word, NOP});
    const bool arithmetic = std::any_of(rc.lines.begin(), rc.lines.end(), [](const std::string& l) {
      return l.rfind("addu", 0) == 0 || l.rfind("subu", 0) == 0 || l.rfind("ori", 0) == 0 ||
             l.rfind("addiu", 0) == 0 || l.rfind("andi", 0) == 0;
    });
    EXPECT_EQ(arithmetic, !m.is_move);
  }
}

TEST_F(NewRecCompilerTest, ConstantsFoldWithoutCode)
{
  Compile({LUI(1, 0x1234), ORI(1, 1, 0x5678), NOP});
  EXPECT_TRUE(rc.IsConstant(1));
  EXPECT_EQ(rc.GetConstant(1), 0x12345678u);
  const std::vector<std::string> expected = {"fetch_timing", "flush 200", "end_block 8001000C event"};
  EXPECT_EQ(rc.lines, expected);

  // Commutative: the constant goes to t, where the back end can take an immediate.
  Compile({LUI(2, 1), ADDU(1, 2, 3), NOP});
  EXPECT_TRUE(HasPrefix(rc.lines, "addu d=h")) << rc.lines[2];
  EXPECT_TRUE(std::any_of(rc.lines.begin(), rc.lines.end(), [](const std::string& l) {
    return l.rfind("addu", 0) == 0 && l.find("s=r3@") != std::string::npos && l.find("t=r2#") != std::string::npos;
  }));
}

TEST_F(NewRecCompilerTest, DivisionFoldsAsTheCpuDivides)
{
  struct Case
  {
    u32 funct, s, t, lo, hi;
  };
  const Case cases[] = {
    {0x1A, static_cast<u32>(-5), 0, 1, static_cast<u32>(-5)},
    {0x1A, 5, 0, 0xFFFFFFFF, 5},
    {0x1A, 0x80000000, 0xFFFFFFFF, 0x80000000, 0},
    {0x1A, static_cast<u32>(-7), 2, static_cast<u32>(-3), static_cast<u32>(-1)},
    {0x1B, 7, 0, 0xFFFFFFFF, 7},
    {0x1B, 0xFFFFFFF9, 2, 0x7FFFFFFC, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("{:X} {:X} {:X}", c.funct, c.s, c.t));
    Compile({LUI(4, c.s >> 16), ORI(4, 4, c.s & 0xFFFF), LUI(5, c.t >> 16), ORI(5, 5, c.t & 0xFFFF),
             R(c.funct, 4, 5, 0), NOP});
    EXPECT_EQ(rc.GetConstant(GUEST_LO), c.lo);
    EXPECT_EQ(rc.GetConstant(GUEST_HI), c.hi);
    EXPECT_FALSE(HasPrefix(rc.lines, "div ") || HasPrefix(rc.lines, "divu "));
  }
}

TEST_F(NewRecCompilerTest, FoldedOverflowTrapsWithAndWithoutMemoryExceptions)
{
  // r4 = 0x7FFFFFFF, then ADD r6, r4, r4 / ADDI r6, r4, 1 / SUB r6, r5, r4 with r5 = 0x80000000.
  const std::vector<u32> prologue = {LUI(4, 0x7FFF), ORI(4, 4, 0xFFFF), LUI(5, 0x8000)};
  for (const u32 word : {ADD(6, 4, 4), I(0x08, 4, 6, 1), R(0x22, 5, 4, 6)})
  {
    SCOPED_TRACE(fmt::format("{:08X}", word));
    std::vector<u32> words = prologue;
    words.push_back(word);
    words.push_back(NOP);

    for (const bool memory_exceptions : {false, true})
    {
      g_settings.cpu_recompiler_memory_exceptions = memory_exceptions;
      Compile(words);
      EXPECT_EQ(rc.lines.back(), "exception 12");
      EXPECT_FALSE(rc.IsConstant(6));
    }
  }
}

TEST_F(NewRecCompilerTest, KnownMisalignedJumpTargetRaisesTheAddressErrorAtTheTarget)
{
  for (const bool memory_exceptions : {false, true})
  {
    g_settings.cpu_recompiler_memory_exceptions = memory_exceptions;
    Compile({LUI(4, 0x8001), ORI(4, 4, 0x0102), JR(4), ADDU(7, 8, 9)});
    EXPECT_TRUE(Has(rc.lines, "store_const 80010102 BadVAddr"));
    EXPECT_EQ(rc.lines.back(), "exception 4 at 80010102");
    EXPECT_FALSE(HasPrefix(rc.lines, "addu"));

    Compile({LUI(4, 0x8001), ORI(4, 4, 0x0102), R(0x09, 4, 0, 5), NOP});
    EXPECT_EQ(rc.GetConstant(5), 0x80010008u + 8);
    EXPECT_EQ(rc.lines.back(), "exception 4 at 80010102");
  }
  Compile({LUI(4, 0x8001), ORI(4, 4, 0x0100), JR(4), NOP});
  EXPECT_EQ(rc.lines.back(), "end_block 80010100 event");
}

TEST_F(NewRecCompilerTest, DelaySlotHoistingDecision)
{
  struct Case
  {
    const char* what;
    std::vector<u32> words;
    bool hoisted;
  };
  const Case cases[] = {
    {"slot writes the compared register", {NOP, BEQ(2, 3, 4), ADDIU(2, 2, 1)}, false},
    {"slot writes another register", {NOP, BEQ(2, 3, 4), ADDIU(5, 2, 1)}, true},
    {"store in the slot, which can fault", {NOP, BEQ(2, 3, 4), SW(2, 29, 0)}, false},
    {"branch is the first instruction", {BEQ(2, 3, 4), SW(2, 29, 0)}, false},
    {"nop slot", {NOP, BEQ(2, 3, 4), NOP}, true},
    // The previous block may have left a load of an operand in flight: the branch compares the old value.
    {"nop slot of a block's first branch", {BEQ(2, 3, 4), NOP}, false},
    {"syscall slot", {NOP, BEQ(2, 3, 4), R(0x0C, 0, 0, 0)}, false},
    {"add slot, which can overflow", {NOP, BEQ(2, 3, 4), ADD(5, 6, 7)}, false},
    // The link is written before the slot runs.
    {"bgezal with a slot reading r31", {NOP, I(0x01, 2, 17, 4), ADDU(9, 31, 0)}, false},
    {"bltzal with a slot writing r31", {NOP, I(0x01, 2, 16, 4), ADDIU(31, 0, 5)}, false},
    {"bgezal with a slot of other registers", {NOP, I(0x01, 2, 17, 4), ADDU(9, 5, 6)}, true},
    {"bgez with a slot reading r31", {NOP, I(0x01, 2, 1, 4), ADDU(9, 31, 0)}, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Compile(c.words);
    EXPECT_TRUE(std::any_of(rc.lines.begin(), rc.lines.end(), [&](const std::string& l) {
      return l.rfind("bxx", 0) == 0 && (l.find("hoisted") != std::string::npos) == c.hoisted;
    }));
  }

  // A load delay still in the state or pending into an operand keeps the slot after the branch.
  Start({NOP, BEQ(2, 3, 4), ADDIU(5, 2, 1)});
  rc.AdvanceLoadDelay();
  rc.m_load_delay_in_state = true;
  rc.Step();
  EXPECT_FALSE(rc.TryHoistDelaySlot(2, 3));

  Start({NOP, BEQ(2, 3, 4), ADDIU(5, 2, 1)});
  rc.AdvanceLoadDelay();
  rc.AllocateHostReg(HostRegState::Dirty, HostRegRole::NextLoadDelayValue, 3);
  rc.UnpinHostRegs();
  rc.AdvanceLoadDelay();
  rc.Step();
  EXPECT_FALSE(rc.TryHoistDelaySlot(2, 3));
  EXPECT_TRUE(rc.TryHoistDelaySlot(2, 4));

  // Not even a NOP goes ahead of a branch whose operand is still being loaded.
  Start({NOP, BEQ(2, 3, 4), NOP});
  rc.AdvanceLoadDelay();
  rc.AllocateHostReg(HostRegState::Dirty, HostRegRole::NextLoadDelayValue, 3);
  rc.UnpinHostRegs();
  rc.AdvanceLoadDelay();
  rc.Step();
  EXPECT_FALSE(rc.TryHoistDelaySlot(2, 3));
}

TEST_F(NewRecCompilerTest, GteStallWaitsOnTheStateOnceThenCountsCycles)
{
  Compile({NOP, 0x4A000001, 0x4A000001, NOP});
  EXPECT_EQ(std::count(rc.lines.begin(), rc.lines.end(), "flush 800"), 1);
  EXPECT_EQ(rc.GetCycles(), 4);
}

TEST_F(NewRecCompilerTest, HiLoMoves)
{
  Compile({NOP, R(0x11, 0, 0, 0), R(0x10, 0, 0, 0), NOP});
  EXPECT_TRUE(rc.IsConstant(GUEST_HI));
  EXPECT_EQ(rc.GetConstant(GUEST_HI), 0u);
  EXPECT_EQ(std::count(rc.lines.begin(), rc.lines.end(), "muldiv_stall"), 1);
  const std::vector<std::string> expected = {"fetch_timing", "flush 200", "muldiv_stall", "end_block 80010010 event"};
  EXPECT_EQ(rc.lines, expected);
}

// --- Speculation -------------------------------------------------------------------------------

TEST_F(NewRecCompilerTest, SpeculationFollowsEachInstructionKind)
{
  struct Case
  {
    const char* what;
    u32 word;
    u32 reg;
    std::optional<u32> value;
  };
  // Before each: r4 = 6, r5 = 3 guessed from the state; r7 unknown.
  const Case cases[] = {
    {"addu", ADDU(6, 4, 5), 6, 9u},
    {"unknown input", ADDU(6, 4, 7), 6, std::nullopt},
    {"sll", R(0x00, 0, 5, 6, 2), 6, 12u},
    {"srav", R(0x07, 5, 4, 6), 6, 0u},
    {"slt", R(0x2A, 5, 4, 6), 6, 1u},
    {"ori", ORI(6, 4, 0x10), 6, 0x16u},
    {"lui", LUI(6, 0x8000), 6, 0x80000000u},
    {"mult lo", R(0x18, 4, 5, 0), GUEST_LO, 18u},
    {"divu hi", R(0x1B, 4, 5, 0), GUEST_HI, 0u},
    {"mthi", R(0x11, 4, 0, 0), GUEST_HI, 6u},
    {"jal link", (3u << 26), 31, 0x80010004u + 8},
    {"jalr link", R(0x09, 4, 0, 6), 6, 0x80010004u + 8},
    {"mfc2", 0x48063000, 6, std::nullopt},
    {"lwl", I(0x22, 4, 6, 0), 6, std::nullopt},
    {"write to r0 keeps r0", ADDU(0, 4, 5), 0, 0u},
    {"fall-back with cut forgets", I(0x14, 0, 0, 0), 4, std::nullopt},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    g_state.r[4] = 6;
    g_state.r[5] = 3;
    Start({NOP, c.word, NOP, NOP});
    rc.AdvanceLoadDelay();
    rc.Step();
    const_cast<SpeculativeState&>(rc.GetSpeculativeState()).regs[7].reset();
    rc.CompileInstruction();
    EXPECT_EQ(rc.GetSpeculativeState().regs[c.reg], c.value);
  }
}

// Guessed memory: a byte load reads what a byte store before it guessed there (extended by the
// load's sign), a word one byte lower reads the scratchpad as it is, a word past its end and one an
// SWL made unpredictable are no guess.
TEST_F(NewRecCompilerTest, SpeculativeLoadsSeeTheGuessedStores)
{
  constexpr u32 LB = 0x20, LBU = 0x24, LW = 0x23, SB = 0x28, SWL = 0x2A;
  g_state.r[4] = 0x1F800010u;
  g_state.r[5] = 0x1F0u;
  const u8 bytes[] = {0x01, 0x02, 0x03, 0x04};
  std::memcpy(&g_state.scratchpad[0xF], bytes, sizeof(bytes));
  struct Step
  {
    u32 word;
    u32 reg;
    std::optional<u32> value;
  };
  const Step steps[] = {
    {I(SB, 4, 5, 0), 5, 0x1F0u},
    {I(LB, 4, 6, 0), 6, 0xFFFFFFF0u},
    {I(LBU, 4, 7, 0), 7, 0xF0u},
    {I(LW, 4, 8, 0xFFFF), 8, 0x04030201u},
    {I(LW, 4, 9, 0x3EE), 9, std::nullopt},
    {I(SWL, 4, 5, 0x2), 5, 0x1F0u},
    {I(LW, 4, 10, 0), 10, std::nullopt},
  };
  std::vector<u32> words;
  for (const Step& step : steps)
    words.push_back(step.word);
  words.push_back(NOP);
  Start(words);
  for (const Step& step : steps)
  {
    SCOPED_TRACE(fmt::format("{:08X}", step.word));
    rc.CompileInstruction();
    EXPECT_EQ(rc.GetSpeculativeState().regs[step.reg], step.value);
    rc.Step();
  }
}

// --- Whole programs ----------------------------------------------------------------------------

TEST_F(NewRecCompilerTest, CompilesEveryBlockOfTheGuestPrograms)
{
  const char* programs[] = {"console_io_quirks", "cpu_alu",        "cpu_cop0",        "cpu_delay",
                            "cpu_exceptions",    "cpu_fetch_io",   "cpu_interrupts",  "cpu_isolated_cache",
                            "cpu_loadstore",     "cpu_timing",     "cpu_workout",     "gte_projection"};
  for (const bool memory_exceptions : {false, true})
  {
    g_settings.cpu_recompiler_memory_exceptions = memory_exceptions;
    for (const char* program : programs)
    {
      SCOPED_TRACE(program);
      const auto data = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath(std::string(program) + ".bin").c_str(), nullptr);
      ASSERT_TRUE(data.has_value());
      std::vector<u32> words(data->size() / 4);
      std::memcpy(words.data(), data->data(), words.size() * 4);
      std::vector<BlockPtr> blocks = SplitIntoBlocks(0x80000000u, words);
      for (BlockPtr& block : blocks)
      {
        SCOPED_TRACE(fmt::format("block at {:08X}", block->pc));
        rc.Compile(block.get());
        ASSERT_TRUE(rc.IsBlockEnded());
        EXPECT_EQ(rc.GetHostStateCount(), 0u);
        EXPECT_EQ(rc.GetNextLoadDelayRegister(), NO_GUEST_REG);
        for (u32 h = 0; h < NUM_HOST_REGS; h++)
          EXPECT_FALSE(rc.GetHostRegSlot(h).state & HostRegState::Pinned);
      }
      EXPECT_GT(blocks.size(), 0u);
    }
  }
}

} // namespace
} // namespace NewRecTest
