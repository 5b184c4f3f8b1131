// The memory front ends' choice between a direct access through a host pointer and the slow path,
// for constant and register addresses.

#include "recompiler_fixture.h"
#include "x64_disassembly.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_core_private.h"
#include "core/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace RecompilerTest;
using namespace CPU::Recompiler;
using Lines = std::vector<std::string>;

class RecompilerMemoryFrontEnds : public RecompilerFixture
{
};

// The address as a RIP-relative operand or as an immediate loaded into a scratch.
bool Mentions(const Lines& lines, const void* address)
{
  const std::string rip = Target(address);
  const std::string imm = fmt::format("0x{:X}", reinterpret_cast<u64>(address));
  for (const std::string& line : lines)
  {
    if (line.find(rip) != std::string::npos ||
        (line.find(imm) != std::string::npos && line.find(imm) + imm.size() == line.size()))
      return true;
  }
  return false;
}

bool Calls(const Lines& lines, const void* routine)
{
  for (const std::string& line : lines)
  {
    if (line == "call " + Target(routine))
      return true;
  }
  return false;
}

struct Access
{
  const char* name;
  u32 address;
  bool store;
  RegSize size;
  const void* direct; // the host pointer of a direct access, or null for the slow path
  u32 cycles;         // charged at compile time by a direct load
};

TEST_F(RecompilerMemoryFrontEnds, ConstantAddressesChooseTheirPath)
{
  const u32 bios_word_time = Bus::g_bios_access_time[2];
  const Access cases[] = {
    {"RAM word through KSEG0", 0x80010000, false, RegSize_32, Bus::g_ram_base + 0x10000, 6},
    {"the same word through KSEG1", 0xA0010000, false, RegSize_32, Bus::g_ram_base + 0x10000, 6},
    {"scratchpad byte", 0x1F800010, false, RegSize_8, &CPU::g_state.scratchpad[0x10], 0},
    {"scratchpad through KSEG1 is no scratchpad", 0xBF800010, false, RegSize_8, nullptr, 0},
    {"BIOS word", 0xBFC00100, false, RegSize_32, Bus::g_bios_base + 0x100, bios_word_time},
    {"KSEG2", 0xFFFE0130, false, RegSize_32, nullptr, 0},
    {"I/O register", 0x1F801070, false, RegSize_32, nullptr, 0},
    {"RAM store", 0x80010000, true, RegSize_16, Bus::g_ram_base + 0x10000, 0},
    {"BIOS store", 0xBFC00100, true, RegSize_32, nullptr, 0},
  };
  const CPU::CodeCache::InstructionInfo info = {};
  for (const Access& c : cases)
  {
    SCOPED_TRACE(c.name);
    u32 cycles = 0;
    const Lines lines = Listing([&c, &info, &cycles](CodeGenerator& cg) {
      const Value address = Value::FromConstantU32(c.address);
      if (c.store)
      {
        cg.EmitStoreGuestMemory(0, info, address, c.address, c.size, Value::FromConstantU32(0x1234));
        return;
      }
      const Value result = cg.EmitLoadGuestMemory(0, info, address, c.address, c.size);
      EXPECT_EQ(result.size, c.size);
      cycles = cg.GetPendingCycles();
    });
    if (c.direct)
    {
      EXPECT_TRUE(Mentions(lines, c.direct));
      EXPECT_LE(lines.size(), 2u) << "one access through the pointer";
      EXPECT_EQ(cycles, c.cycles);
      continue;
    }
    const void* routine = c.store ? reinterpret_cast<const void*>(&CPU::WriteMemoryWordUnchecked) :
                                    (c.size == RegSize_8 ? reinterpret_cast<const void*>(&CPU::ReadMemoryByteUnchecked) :
                                                           reinterpret_cast<const void*>(&CPU::ReadMemoryWordUnchecked));
    EXPECT_TRUE(Calls(lines, routine));
  }
}

std::string Join(const Lines& lines)
{
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

size_t Find(const Lines& lines, const std::string& line)
{
  return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// A register address: one host access through the fastmem base after the scratchpad test, or the
// memory routine's call when fastmem is off or memory exceptions are on.
TEST_F(RecompilerMemoryFrontEnds, RegisterAddressesGoThroughFastmemOrTheMemoryRoutines)
{
  struct Case
  {
    CPUFastmemMode fastmem;
    bool memory_exceptions;
  };
  const Case cases[] = {{CPUFastmemMode::Disabled, false}, {CPUFastmemMode::MMap, false}, {CPUFastmemMode::LUT, false},
                        {CPUFastmemMode::MMap, true},      {CPUFastmemMode::LUT, true}};
  const CPU::CodeCache::InstructionInfo info = {};
  const std::string pending_ticks = StateField(offsetof(CPU::State, pending_ticks));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.fastmem) << ", exceptions " << c.memory_exceptions);
    g_settings.cpu_recompiler_memory_exceptions = c.memory_exceptions;
    Bus::UpdateFastmemViews(c.fastmem);
    for (const bool store : {false, true})
    {
      SCOPED_TRACE(store ? "store" : "load");
      const Lines lines = Listing([&info, store](CodeGenerator& cg) {
        // As in a block with memory accesses: the base reserved, the operands' registers in use.
        RegisterCache& regs = cg.GetRegisterCache();
        regs.ReserveHostReg(CPU::X64::FASTMEM_REGISTER);
        regs.AllocateSpecificHostReg(CPU::X64::R12);
        regs.AllocateSpecificHostReg(CPU::X64::R13);
        const Value address = Value::FromHostReg(&cg.GetRegisterCache(), CPU::X64::R12, RegSize_32);
        if (store)
        {
          cg.EmitStoreGuestMemory(0, info, address, std::nullopt, RegSize_32,
                                  Value::FromHostReg(&cg.GetRegisterCache(), CPU::X64::R13, RegSize_32));
          return;
        }
        const Value result = cg.EmitLoadGuestMemory(0, info, address, std::nullopt, RegSize_16);
        EXPECT_EQ(result.size, RegSize_16);
      });
      const bool fastmem = (c.fastmem != CPUFastmemMode::Disabled && !c.memory_exceptions);
      if (!fastmem)
      {
        const void* routine =
          store ? (c.memory_exceptions ? reinterpret_cast<const void*>(&CPU::WriteMemoryWordChecked) :
                                         reinterpret_cast<const void*>(&CPU::WriteMemoryWordUnchecked)) :
                  (c.memory_exceptions ? reinterpret_cast<const void*>(&CPU::ReadMemoryHalfWordChecked) :
                                         reinterpret_cast<const void*>(&CPU::ReadMemoryHalfWordUnchecked));
        EXPECT_TRUE(Calls(lines, routine)) << Join(lines);
        EXPECT_EQ(lines.back() == (store ? "jnz <far>" : "js <far>"), c.memory_exceptions)
          << "a failed checked access leaves through far code\n" << Join(lines);
        continue;
      }

      // The scratchpad (bit 31 ignored) jumps to the slow path, which no access there ever leaves.
      ASSERT_GE(lines.size(), 4u);
      EXPECT_TRUE(lines[1].starts_with("and ") && lines[1].ends_with(", 0x7FFFFC00")) << Join(lines);
      EXPECT_TRUE(lines[2].starts_with("cmp ") && lines[2].ends_with(", 0x1F800000"));
      EXPECT_EQ(lines[3], "jz <far>") << "straight to the slow path";
      const std::string base = (c.fastmem == CPUFastmemMode::LUT) ? "rcx" : "rbx";
      const std::string access = store ? "mov dword ptr [" + base + "+r12*1], r13d" : "word ptr [" + base + "+r12*1]";
      const auto at = std::find_if(lines.begin(), lines.end(),
                                   [&access](const std::string& l) { return l.find(access) != std::string::npos; });
      ASSERT_NE(at, lines.end()) << Join(lines);
      const size_t index = static_cast<size_t>(at - lines.begin());
      if (c.fastmem == CPUFastmemMode::LUT)
      {
        ASSERT_GE(index, 3u);
        EXPECT_EQ(lines[index - 3], "mov ecx, r12d");
        EXPECT_EQ(lines[index - 2], "shr rcx, 0x0C");
        EXPECT_EQ(lines[index - 1], "mov rcx, qword ptr [rbx+rcx*8]");
      }
      // The access is padded to the 5 bytes of a jump (the 4-byte store by one NOP); a load's RAM read
      // time is counted when compiling, not added to the state here.
      size_t after = index + 1;
      while (after < lines.size() && lines[after] == "nop")
        after++;
      if (store)
        EXPECT_EQ(after, index + 2) << Join(lines);
      for (const std::string& line : lines)
        EXPECT_EQ(line.find(pending_ticks), std::string::npos) << Join(lines);
      EXPECT_EQ(after, lines.size()) << "the fast path falls through\n" << Join(lines);
      for (const std::string& line : lines)
        EXPECT_EQ(line.find("call"), std::string::npos) << "the memory routine's call is in far code";
    }
  }
  g_settings.cpu_recompiler_memory_exceptions = false;
  Bus::UpdateFastmemViews(g_settings.cpu_fastmem_mode);
}

// A Namco System 10 board answers BIOS reads from its boot window: no read there is direct.
TEST_F(RecompilerMemoryFrontEnds, BIOSReadsAreNeverDirectWhileTheBoardForbidsIt)
{
  Bus::g_no_direct_bios_access = true;
  const CPU::CodeCache::InstructionInfo info = {};
  const Lines lines = Listing([&info](CodeGenerator& cg) {
    const Value result = cg.EmitLoadGuestMemory(0, info, Value::FromConstantU32(0xBFC00100), 0xBFC00100u, RegSize_32);
  });
  Bus::g_no_direct_bios_access = false;
  EXPECT_FALSE(Mentions(lines, Bus::g_bios_base + 0x100));
  EXPECT_TRUE(Calls(lines, reinterpret_cast<const void*>(&CPU::ReadMemoryWordUnchecked)));
}

} // namespace
