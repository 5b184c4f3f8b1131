// Disassembly texts and comments, and mnemonics checked against the cross binutils.

#include "support/cpu_harness.h"
#include "support/temp_dir.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_disasm.h"

#include "common/small_string.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TestSupport::CPUHarness;

// Holds owned copies of both outputs for one word, so a result stays valid after the buffers in
// Disassemble are gone.
struct Disassembly
{
  std::string text;
  std::string comment;
};

// The text is built from pc and bits, while the comment also shows live register and memory
// contents, so a test has to set g_state and RAM before calling this.
Disassembly Disassemble(u32 pc, u32 bits)
{
  SmallString text, comment;
  CPU::DisassembleInstruction(&text, pc, bits);
  CPU::DisassembleInstructionComment(&comment, pc, bits);
  // The views point into the two local buffers, so they are copied to strings before those buffers
  // are destroyed.
  return {std::string(text.view()), std::string(comment.view())};
}

// Stores straight into the register array, with no special handling of r0: passing Reg::zero would
// leave it non-zero.
void SetReg(CPU::Reg reg, u32 value)
{
  CPU::g_state.r[static_cast<u8>(reg)] = value;
}

TEST(CPUDisassembler, TextsAndCommentsOfTheWordTable)
{
  CPUHarness harness;
  // The base for the stack cases: lw ra, 20(sp) reads 0x801FFF00 + 0x14 = 0x801FFF14, which is the
  // RAM word written below at 0x001FFF14.
  SetReg(CPU::Reg::sp, 0x801FFF00u);
  SetReg(CPU::Reg::a0, 0x12345678u);
  SetReg(CPU::Reg::a3, 0x00000A07u);
  SetReg(CPU::Reg::ra, 0);
  SetReg(CPU::Reg::v0, 0x80001000u);
  SetReg(CPU::Reg::t0, 0xCAFEF00Du);
  harness.WriteRAMWord(0x001FFF14u, 0x80012345u);
  harness.WriteRAMWord(0x00001008u, 0xDEADBEEFu);
  // Data registers fill indices 0 to 31 and control registers follow, so the ctc2 case, whose
  // register field is 31, shows index 32 + 31 = 63.
  CPU::g_state.gte_regs.r[3] = 0x00001234u;  // v1_z
  CPU::g_state.gte_regs.r[12] = 0x00500060u; // sxy0
  CPU::g_state.gte_regs.r[63] = 0x80000000u; // flag

  struct Case
  {
    u32 word;
    // Needed for relative targets: 0x1000FFFF at 0x8001000C has offset -1, so its target is
    // 0x8001000C + 4 - 4, the branch itself.
    u32 pc;
    const char* text;
    const char* comment;
  };
  // The rows pin the number formats as well as the names: addiu prints its immediate as raw hex
  // (ffe8), andi prints decimal (255), and load and store offsets are signed decimal (-4).
  // Comments show values before execution, which is why lw ra still reports the old ra. Loads add
  // the memory contents in brackets; stores give the address only.
  static constexpr Case cases[] = {
    {0x27BDFFE8, 0x80010000, "addiu sp, sp, ffe8", "sp=0x801FFF00, sp=0x801FFF00"},
    {0x3C048001, 0x80010000, "lui a0, 8001", "a0=0x12345678"},
    {0x30FF00FF, 0x80010000, "andi ra, a3, 255", "ra=0x00000000, a3=0x00000A07"},
    {0x00042080, 0x80010000, "sll a0, a0, 2", "a0=0x12345678, a0=0x12345678"},
    {0x00000000, 0x80010000, "sll zero, zero, 0", "zero=0x00000000, zero=0x00000000"},
    {0x0C004000, 0x80010008, "jal 80010000", ""},
    {0x1000FFFF, 0x8001000C, "beq zero, zero, 8001000c", "zero=0x00000000, zero=0x00000000"},
    {0x04110010, 0x8001003C, "bgezal zero, 80010080", "zero=0x00000000"},
    {0x04100010, 0x8001003C, "bltzal zero, 80010080", "zero=0x00000000"},
    {0x04010010, 0x8001003C, "bgez zero, 80010080", "zero=0x00000000"},
    {0x04000010, 0x8001003C, "bltz zero, 80010080", "zero=0x00000000"},
    {0x8FBF0014, 0x80010000, "lw ra, 20(sp)", "ra=0x00000000, addr=801FFF14[80012345]"},
    {0xAFA4FFFC, 0x80010000, "sw a0, -4(sp)", "a0=0x12345678, addr=801FFEFC"},
    {0xC8430008, 0x80010000, "lwc2 v1_z, 8(v0)", "v1_z=0x00001234, addr=80001008[DEADBEEF]"},
    {0x40086000, 0x80010000, "mfc0 t0, 12", ""},
    {0x48086000, 0x80010000, "mfc2 t0, sxy0", "sxy0=0x00500060"},
    {0x48C8F800, 0x80010000, "ctc2 t0, flag", "t0=0xCAFEF00D, flag=0x80000000"},
    {0x4A486012, 0x80010000, "mvmva sf m=0 v=0 t=3", ""},
    {0x4A180001, 0x80010000, "rtps sf", ""},
    {0x4A400410, 0x80010000, "dpcs lm", ""},
    {0x4A0F0C3A, 0x80010000, "UNKNOWN", ""},
    {0x42000010, 0x80010000, "rfe", ""},
    {0x42000001, 0x80010000, "<cop0 0x00000001>", ""},
    {0x41000000, 0x80010000, "<cop0 0x01000000>", ""},
    {0x46000000, 0x80010000, "<cop1 0x00000000>", "<cop1 0x00000000>"},
    {0x0000000C, 0x80010000, "syscall", ""},
    {0x0000000D, 0x80010000, "break", ""},
    {0xFC000000, 0x80010000, "UNKNOWN", ""},
    {0x0000003F, 0x80010000, "UNKNOWN", ""},
  };

  for (const Case& c : cases)
  {
    const Disassembly d = Disassemble(c.pc, c.word);
    EXPECT_EQ(d.text, c.text) << std::hex << c.word;
    EXPECT_EQ(d.comment, c.comment) << std::hex << c.word;
  }
}

TEST(CPUDisassembler, ByteCommentsPeekMemoryWithoutTouchingIO)
{
  CPUHarness harness;
  // Non-zero bytes are planted here and in RAM because an address that is not read shows as [00],
  // which a real zero would look the same as.
  CPU::g_state.scratchpad[0] = 0x5A;
  harness.WriteRAMWord(0x00000100u, 0x000000A5u);

  struct Case
  {
    // Goes into both a0 and a1. The instruction words use a1 as the address base and a0 as the
    // data register, so the value appears twice in the comment.
    u32 base;
    u32 word;
    const char* comment;
  };
  static constexpr Case cases[] = {
    {0x1F800000, 0x80A40000, "a0=0x1F800000, addr=1F800000[5A]"}, // lb a0, 0(a1): scratchpad via KUSEG
    {0xBF800000, 0x80A40000, "a0=0xBF800000, addr=BF800000[00]"}, // scratchpad is not seen through KSEG1
    {0xFFFE0130, 0x80A40000, "a0=0xFFFE0130, addr=FFFE0130[00]"}, // cache control, never read
    {0xA0000100, 0x90A40000, "a0=0xA0000100, addr=A0000100[A5]"}, // lbu from RAM via KSEG1
    {0x80000100, 0xA0A40000, "a0=0x80000100, addr=80000100"},     // sb shows only the address
  };
  for (const Case& c : cases)
  {
    SetReg(CPU::Reg::a0, c.base);
    SetReg(CPU::Reg::a1, c.base);
    EXPECT_EQ(Disassemble(0x80010000, c.word).comment, c.comment) << std::hex << c.base;
  }
}

// First word of each line of objdump's raw (alias-free) listing, by offset.
std::map<u32, std::string> ObjdumpMnemonics(const std::vector<u32>& words, const std::string& path)
{
  {
    // The inner scope closes the stream, which flushes the file before objdump opens it.
    std::ofstream out(path, std::ios::binary);
    // Words go out in host byte order, which agrees with the -EL option below only on a
    // little-endian host.
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
  }

  // A raw binary has no headers, so the listing starts at offset 0 and word i appears at i * 4.
  // Without no-aliases, objdump would print names such as nop or move, where the disassembler
  // prints the real opcode, for example sll for the zero word.
  const std::string command = std::string(MIPSEL_OBJDUMP) + " -D -b binary -m mips:3000 -EL -M no-aliases " + path;
  std::map<u32, std::string> result;
  FILE* pipe = popen(command.c_str(), "r");
  // An empty map is enough to report the failure, since the caller compares its size with the
  // number of words.
  if (!pipe)
    return result;

  char line[512];
  while (std::fgets(line, sizeof(line), pipe))
  {
    unsigned offset, word;
    char mnemonic[64];
    // Title and section lines do not yield all three fields and are skipped. The width 63 leaves
    // room for the terminator in mnemonic.
    if (std::sscanf(line, " %x: %x %63s", &offset, &word, mnemonic) == 3)
      result[offset] = mnemonic;
  }
  pclose(pipe);
  return result;
}

TEST(CPUDisassembler, MnemonicsMatchTheCrossObjdump)
{
  CPUHarness harness;

  // Every defined primary and SPECIAL opcode, REGIMM forms and coprocessor
  // transfers, each with random register and immediate fields.
  std::mt19937 random(1234);
  std::vector<u32> words;
  // Bits set in fixed_mask keep the value given in fixed; the others are random. With mask
  // 0xFC1F0000, for instance, the opcode and rt are pinned while rs and the immediate vary. The
  // generator's constant seed makes each run test the same words.
  const auto add_variants = [&](u32 fixed, u32 fixed_mask) {
    for (int i = 0; i < 8; i++)
      words.push_back(fixed | (random() & ~fixed_mask));
  };
  for (u32 op : {0x02u, 0x03u, 0x04u, 0x05u, 0x06u, 0x07u, 0x08u, 0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x0Eu, 0x0Fu,
                 0x20u, 0x21u, 0x22u, 0x23u, 0x24u, 0x25u, 0x26u, 0x28u, 0x29u, 0x2Au, 0x2Bu, 0x2Eu, 0x32u, 0x3Au})
  {
    // blez/bgtz take rt = 0, lui rs = 0; the other forms need no constraint.
    const u32 mask = (op == 0x06 || op == 0x07) ? 0xFC1F0000u : ((op == 0x0F) ? 0xFFE00000u : 0xFC000000u);
    add_variants(op << 26, mask);
  }
  for (u32 funct : {0x00u, 0x02u, 0x03u})
    add_variants(funct, 0xFFE0003Fu); // shifts by amount: rs zero
  for (u32 funct : {0x04u, 0x06u, 0x07u, 0x20u, 0x21u, 0x22u, 0x23u, 0x24u, 0x25u, 0x26u, 0x27u, 0x2Au, 0x2Bu})
    add_variants(funct, 0xFC0007FFu); // three-register forms: shamt zero
  for (u32 funct : {0x18u, 0x19u, 0x1Au, 0x1Bu})
    add_variants(funct, 0xFC00FFFFu); // mult/div: rd and shamt zero
  for (u32 funct : {0x10u, 0x12u})
    add_variants(funct, 0xFFFF07FFu); // mfhi/mflo: only rd
  for (u32 funct : {0x11u, 0x13u, 0x08u})
    add_variants(funct, 0xFC1FFFFFu); // mthi/mtlo/jr: only rs
  add_variants(0x00000009u, 0xFC1F07FFu); // jalr rd, rs
  for (u32 rt : {0x00u, 0x01u, 0x10u, 0x11u})
    add_variants(0x04000000u | (rt << 16), 0xFC1F0000u);
  for (u32 selector : {0x0u, 0x2u, 0x4u, 0x6u})
    add_variants(0x48000000u | (selector << 21), 0xFFE007FFu); // mfc2/cfc2/mtc2/ctc2
  for (u32 selector : {0x0u, 0x4u})
    add_variants(0x40000000u | (selector << 21), 0xFFE007FFu); // mfc0/mtc0

  // A folder of its own: another run of this test may be listing its words at the same time.
  const TestSupport::TempDir dir;
  const std::map<u32, std::string> reference = ObjdumpMnemonics(words, dir.File("words.bin"));
  // Has to stop the test here, because the lookup by offset below throws when an entry is absent.
  ASSERT_EQ(reference.size(), words.size()) << "objdump listing incomplete";

  for (size_t i = 0; i < words.size(); i++)
  {
    // One pc serves for all words although objdump counts from 0: branch targets differ, but only
    // the mnemonic is compared.
    const std::string text = Disassemble(0x80010000, words[i]).text;
    // For a text without a space find returns npos, and substr then keeps the whole text.
    const std::string mnemonic = text.substr(0, text.find(' '));
    EXPECT_EQ(mnemonic, reference.at(static_cast<u32>(i * 4))) << std::hex << words[i] << ": " << text;
  }
}

} // namespace
