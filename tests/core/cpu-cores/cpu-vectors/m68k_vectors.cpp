/*
 * Runs one 68000 test case and describes the first difference, or returns an empty string. The
 * case's registers, RAM bytes and prefetch words are loaded in that order, the core executes, and
 * registers, RAM and cycle count are compared with the expected state. The core and the 16 MB
 * memory are static and shared by successive cases, so the addresses a case lists are set back to
 * zero after the comparison.
 */
#include "cpu_vectors.h"

#include "core/cpu-cores/m68000_core.h"
#include "core/cpu-cores/m68k_test_bus.h"

#include <array>
#include <vector>

namespace CPUVectors {

namespace {

using M68KCore::Register;

// The whole 24-bit bus as RAM.
std::array<u8, 0x1000000> s_memory;
using Bus = TestSupport::M68KTestBus<s_memory, 0xFFFFFF>;

struct Field
{
  const char* name;
  Register reg;
};

// SR goes first so that the stack pointers land in the right slots.
constexpr std::array<Field, 20> s_fields = {{
  {"sr", Register::SR},   {"d0", Register::D0},   {"d1", Register::D1}, {"d2", Register::D2},
  {"d3", Register::D3},   {"d4", Register::D4},   {"d5", Register::D5}, {"d6", Register::D6},
  {"d7", Register::D7},   {"a0", Register::A0},   {"a1", Register::A1}, {"a2", Register::A2},
  {"a3", Register::A3},   {"a4", Register::A4},   {"a5", Register::A5}, {"a6", Register::A6},
  {"usp", Register::USP}, {"ssp", Register::SSP}, {"pc", Register::PC}, {"ppc", Register::PPC},
}};

} // namespace

std::string RunM68KCase(const JsonValue& test_case)
{
  const JsonValue* initial = test_case.Find("initial");
  const JsonValue* final_state = test_case.Find("final");
  if (!initial || !final_state)
    return "malformed case";

  Bus::Install();
  for (const Field& field : s_fields)
  {
    unsigned long long value;
    // A register the case does not list is not written here, and below it is not compared either.
    if (GetNumber(*initial, field.name, &value))
      M68KCore::SetRegister(field.reg, static_cast<u32>(value));
  }
  std::vector<u32> touched;
  if (!ForEachRamByte(*initial, [&touched](u32 address, u8 value) {
        Bus::Write8(address, value);
        touched.push_back(address);
        return true;
      }))
    return "malformed initial ram";
  // The first words of the instruction, when the case lists them apart from its RAM.
  if (const JsonValue* prefetch = initial->Find("prefetch"))
  {
    // The PC was set by the register loop above, so this must come after it. Two words at PC
    // 0x1000 fill 0x1000 to 0x1003, and both byte addresses of each word are noted for the
    // cleanup.
    u32 address = M68KCore::GetPC();
    for (const JsonValue& word : prefetch->items)
    {
      Bus::Write16(address, static_cast<u32>(word.number));
      touched.push_back(address);
      touched.push_back(address + 1);
      address += 2;
    }
  }

  const s32 used = M68KCore::Execute(1);

  std::string failure;
  for (const Field& field : s_fields)
  {
    unsigned long long expected;
    if (GetNumber(*final_state, field.name, &expected) && M68KCore::GetRegister(field.reg) != expected)
    {
      failure = Mismatch(field.name, expected, M68KCore::GetRegister(field.reg));
      break;
    }
  }
  // The walk can return false for two reasons: the callback stopped it at a wrong byte, in which
  // case `failure` is already set, or the list itself could not be read. The second test of
  // `failure` tells them apart, so that a mismatch is not overwritten by "malformed final ram".
  if (failure.empty() && !ForEachRamByte(*final_state, [&failure](u32 address, u8 value) {
        if (Bus::Read8(address) != value)
          failure = Mismatch("ram[" + std::to_string(address) + "]", value, Bus::Read8(address));
        return failure.empty();
      }) && failure.empty())
  {
    failure = "malformed final ram";
  }
  unsigned long long expected_cycles = 0;
  const JsonValue* cycles = test_case.Find("cycles");
  // The count can come from a "length" number, from the number of entries in a "cycles" array, or
  // from a "cycles" number; where both names are present, "cycles" wins. A case with neither has
  // its timing left unchecked.
  if (failure.empty() && (GetNumber(test_case, "length", &expected_cycles) || cycles))
  {
    if (cycles && cycles->kind == JsonValue::Kind::Array)
      expected_cycles = cycles->items.size();
    else if (cycles)
      GetNumber(test_case, "cycles", &expected_cycles);
    if (static_cast<unsigned long long>(used) != expected_cycles)
      failure = Mismatch("cycles", expected_cycles, static_cast<unsigned long long>(used));
  }

  // Leave the bus clean for the next case.
  for (u32 address : touched)
    Bus::Write8(address, 0);
  // The final list can name addresses the instruction wrote that were not in the initial one. This
  // also runs after a failure, so that one failing case does not spoil the memory of the next.
  ForEachRamByte(*final_state, [](u32 address, u8) {
    Bus::Write8(address, 0);
    return true;
  });
  M68KCore::SetMemoryCallbacks({});
  return failure;
}

} // namespace CPUVectors
