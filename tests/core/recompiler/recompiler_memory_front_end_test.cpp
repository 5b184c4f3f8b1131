// The memory front ends' choice between a direct access through a host pointer and the slow path,
// for constant and register addresses.

#include "recompiler_fixture.h"
#include "x64_disassembly.h"

#include "core/bus.h"
#include "core/cpu_core.h"
#include "core/cpu_core_private.h"
#include "core/settings.h"

#include <fmt/format.h>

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
  // Target pads the address to sixteen digits, the form a RIP-relative operand has in the listing.
  // An immediate is printed without padding, so both spellings are looked for.
  const std::string rip = Target(address);
  const std::string imm = fmt::format("0x{:X}", reinterpret_cast<u64>(address));
  for (const std::string& line : lines)
  {
    // An unpadded immediate has to end its line: 0x7F00 is also the start of 0x7F0010, and a plain
    // search would accept that other address. The padded form has the full width of a 64-bit
    // address, so it may stand anywhere in the line.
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
    // The whole line has to match, so a call through a register or a memory operand does not count
    // as a call of the routine.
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
  // 0x80010000 and 0xA0010000 both name physical 0x10000, so they have to yield the same host
  // pointer. 0xBF800010 differs from 0x1F800010 only in its segment, yet has to take the slow
  // path.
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
    // A store returns from the lambda before this is filled in, so its row compares 0 with 0 and
    // says nothing about pending cycles.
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
    // This tells word stores, byte loads and word loads apart, which covers the rows with a null
    // pointer above. A slow row of another size needs its own routine here.
    const void* routine = c.store ? reinterpret_cast<const void*>(&CPU::WriteMemoryWordUnchecked) :
                                    (c.size == RegSize_8 ? reinterpret_cast<const void*>(&CPU::ReadMemoryByteUnchecked) :
                                                           reinterpret_cast<const void*>(&CPU::ReadMemoryWordUnchecked));
    EXPECT_TRUE(Calls(lines, routine));
  }
}

TEST_F(RecompilerMemoryFrontEnds, RegisterAddressesTakeTheSlowPath)
{
  const CPU::CodeCache::InstructionInfo info = {};
  for (const bool memory_exceptions : {false, true})
  {
    SCOPED_TRACE(memory_exceptions);
    // The setting decides which routine the generated code calls, so it has to be in place before
    // Listing runs. The expectations read just the finished text, so it can be put back before
    // them.
    g_settings.cpu_recompiler_memory_exceptions = memory_exceptions;
    const Lines lines = Listing([&info](CodeGenerator& cg) {
      const Value address = Value::FromHostReg(&cg.GetRegisterCache(), CPU::X64::R12, RegSize_32);
      // Without a constant address the region is unknown while generating, so both settings have
      // to end in a call.
      const Value result = cg.EmitLoadGuestMemory(0, info, address, std::nullopt, RegSize_16);
      EXPECT_EQ(result.size, RegSize_16);
    });
    g_settings.cpu_recompiler_memory_exceptions = false;
    const void* routine = memory_exceptions ? reinterpret_cast<const void*>(&CPU::ReadMemoryHalfWordChecked) :
                                              reinterpret_cast<const void*>(&CPU::ReadMemoryHalfWordUnchecked);
    EXPECT_TRUE(Calls(lines, routine));
    // js jumps when the sign flag is set, so a negative result of the checked routine is the
    // failure. Comparing with the setting also proves that the unchecked variant has no such exit
    // at its end.
    EXPECT_EQ(lines.back() == "js <far>", memory_exceptions) << "a failed checked read leaves through far code";
  }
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
  // The table above expects a direct access for this same address while the flag is clear, so the
  // flag alone makes the difference.
  EXPECT_FALSE(Mentions(lines, Bus::g_bios_base + 0x100));
  EXPECT_TRUE(Calls(lines, reinterpret_cast<const void*>(&CPU::ReadMemoryWordUnchecked)));
}

} // namespace
