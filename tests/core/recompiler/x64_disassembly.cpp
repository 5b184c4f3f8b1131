/*
 * Turns machine code into lines of Intel-syntax text and formats the operands that tests look for
 * in them. The helpers must spell numbers exactly as the disassembler does, since the tests
 * compare plain text.
 */
#include "x64_disassembly.h"

#include <Zydis/Zydis.h>

#include <fmt/format.h>

namespace RecompilerTest {

std::vector<std::string> Disassemble(const void* code, size_t size)
{
  std::vector<std::string> lines;
  const u8* bytes = static_cast<const u8*>(code);
  size_t offset = 0;
  while (offset < size)
  {
    ZydisDisassembledInstruction instruction;
    // The bytes' own address is passed as the runtime address, so relative targets are printed as
    // absolute ones.
    if (!ZYAN_SUCCESS(ZydisDisassembleIntel(ZYDIS_MACHINE_MODE_LONG_64, reinterpret_cast<u64>(bytes + offset),
                                            bytes + offset, size - offset, &instruction)))
    {
      // An undecodable instruction has no known length, so the listing stops here.
      lines.emplace_back("(bad)");
      break;
    }
    lines.emplace_back(instruction.text);
    offset += instruction.info.length;
  }
  return lines;
}

std::string Target(const void* address)
{
  return fmt::format("0x{:016X}", reinterpret_cast<u64>(address));
}

std::string Imm(u64 value)
{
  return fmt::format("0x{:02X}", value);
}

std::string StateField(u64 offset)
{
  return (offset == 0) ? std::string("[rbp]") : fmt::format("[rbp+0x{:02X}]", offset);
}

std::string RipOperand(const void* address)
{
  return fmt::format("[{}]", Target(address));
}

} // namespace RecompilerTest
