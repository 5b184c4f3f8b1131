// Every 16-bit opcode against the disassembler's listing of the same encodings:
// the core treats exactly the listed instructions as legal, charges each the
// cycles of its mnemonic, and refuses the branch class in a delay slot.

#include "sh2_test_machine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace {

using SH2Test::TestMachine;

constexpr u32 CODE = 0x2000;
constexpr u32 ILLEGAL_HANDLER = 0xA000;
constexpr u32 SLOT_HANDLER = 0xB000;
constexpr u32 OTHER_HANDLERS = 0xC000;
constexpr u32 STACK = 0x7000;

// Mnemonic per opcode from the objdump listing; nullopt = ".word" (not an instruction).
std::array<std::optional<std::string>, 0x10000> ReadListing()
{
  std::array<std::optional<std::string>, 0x10000> table;
  std::ifstream file(TestSupport::GuestProgramPath("sh2_opcodes.dis"));
  EXPECT_TRUE(file.good()) << "missing disassembly listing";
  std::string line;
  u32 seen = 0;
  while (std::getline(file, line))
  {
    // "   2a:\t00 15       \tmov.w\tr1,@(r0,r0)"
    std::istringstream fields(line);
    std::string address, hi, lo, mnemonic;
    if (!(fields >> address >> hi >> lo >> mnemonic) || hi.size() != 2 || lo.size() != 2)
      continue;
    const std::string opcode_text = hi + lo;
    char* address_end = nullptr;
    char* opcode_end = nullptr;
    const unsigned long offset = std::strtoul(address.c_str(), &address_end, 16);
    const u32 opcode = static_cast<u32>(std::strtoul(opcode_text.c_str(), &opcode_end, 16));
    if (*address_end != ':' || *opcode_end != '\0' || offset != opcode * 2ul)
      continue;
    seen++;
    if (mnemonic != ".word")
      table[opcode] = mnemonic;
  }
  EXPECT_EQ(seen, 0x10000u);
  return table;
}

u32 ExpectedCycles(const std::string& mnemonic)
{
  static const std::map<std::string, u32> table = {
    {"bra", 2},     {"bsr", 2},     {"braf", 2},    {"bsrf", 2},    {"jmp", 2},     {"jsr", 2},
    {"rts", 2},     {"bf.s", 2}, // T = 0 in the test: BF/S is taken, BT/S is not
    {"mul.l", 2},   {"muls.w", 2},  {"mulu.w", 2},  {"dmuls.l", 2}, {"dmulu.l", 2}, {"mac.l", 3},
    {"mac.w", 3},   {"rte", 4},     {"tas.b", 4},   {"trapa", 8},
  };
  const auto it = table.find(mnemonic);
  return it != table.end() ? it->second : 1;
}

bool IsSlotIllegal(const std::string& mnemonic)
{
  static const std::set<std::string> names = {"bra",   "bsr", "braf", "bsrf", "jmp", "jsr", "rts",
                                              "rte",   "bt",  "bf",   "bt.s", "bf.s", "trapa"};
  return names.count(mnemonic) != 0;
}

class SH2Opcodes : public ::testing::Test
{
protected:
  void SetUp() override
  {
    for (u32 v = 0; v < 256; v++)
      machine.Write32(v * 4, OTHER_HANDLERS + v * 4);
    machine.Write32(4 * Vorlax::SH2::CPU::VECTOR_ILLEGAL, ILLEGAL_HANDLER);
    machine.Write32(4 * Vorlax::SH2::CPU::VECTOR_SLOT_ILLEGAL, SLOT_HANDLER);
  }

  // Fresh registers for each opcode; every address register points into scratch RAM.
  void Prepare(u32 pc)
  {
    Vorlax::SH2::CPU& cpu = machine.cpu;
    for (u32 i = 0; i < 15; i++)
      cpu.R[i] = 0x3000 + i * 0x40;
    cpu.R[15] = STACK;
    cpu.PC = pc;
    cpu.PR = 0x4000;
    cpu.GBR = 0x5000;
    cpu.VBR = 0;
    cpu.SR = 0;
    cpu.MACH = cpu.MACL = 0;
    cpu.sleeping = cpu.delayed_branch_pending = cpu.in_delay_slot = false;
  }

  // True when the last step entered the given handler with the instruction's own address stacked.
  bool Trapped(u32 handler, u32 address) const
  {
    const Vorlax::SH2::CPU& cpu = machine.cpu;
    return cpu.PC == handler && cpu.R[15] == STACK - 8 && machine.Read32(STACK - 8) == address;
  }

  TestMachine machine;
};

TEST_F(SH2Opcodes, DecoderAndCycleCountsMatchTheDisassembler)
{
  const auto listing = ReadListing();
  u32 legal = 0;
  for (u32 opcode = 0; opcode < 0x10000; opcode++)
  {
    Prepare(CODE);
    machine.Write16(CODE, static_cast<u16>(opcode));
    const u32 cycles = machine.cpu.Step();
    const bool trapped = Trapped(ILLEGAL_HANDLER, CODE);
    const auto& mnemonic = listing[opcode];
    if (!mnemonic)
    {
      EXPECT_TRUE(trapped) << std::hex << "opcode " << opcode << " should raise vector 4";
      continue;
    }
    legal++;
    EXPECT_FALSE(trapped) << std::hex << "opcode " << opcode << " (" << *mnemonic << ") is legal";
    EXPECT_EQ(cycles, ExpectedCycles(*mnemonic)) << std::hex << "opcode " << opcode << " (" << *mnemonic << ")";
  }
  EXPECT_GT(legal, 40000u) << "the listing names most encodings";
}

TEST_F(SH2Opcodes, BranchClassInDelaySlotRaisesSlotIllegal)
{
  const auto listing = ReadListing();
  for (u32 opcode = 0; opcode < 0x10000; opcode++)
  {
    const auto& mnemonic = listing[opcode];
    Prepare(CODE);
    machine.Write16(CODE, 0xA7FE); // BRA to 0x3000, never reached when the slot traps
    machine.Write16(CODE + 2, static_cast<u16>(opcode));
    machine.cpu.Step();
    machine.cpu.Step();
    const bool slot_trap = Trapped(SLOT_HANDLER, CODE + 2);
    const bool expect_trap = !mnemonic || IsSlotIllegal(*mnemonic);
    EXPECT_EQ(slot_trap, expect_trap) << std::hex << "opcode " << opcode << " in a delay slot ("
                                      << mnemonic.value_or(".word") << ")";
  }
}

} // namespace
