/*
 * Turns a block of x86-64 machine code into text, one line per instruction, and builds operand
 * strings in the same spelling, so an expected listing can be compared by plain string equality.
 * The decoder advances by each instruction's length, and the formatter's digits and brackets must
 * agree with what the operand builders produce.
 */
#include "x64_disassembly.h"

#include <Zydis/Zydis.h>

#include <fmt/format.h>

namespace RecompilerTest {

std::vector<std::string> Disassemble(const void* code, size_t size)
{
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
  // Memory operands always show their width, so a wrong one is seen.
  ZydisFormatter formatter;
  ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE);

  std::vector<std::string> lines;
  const u8* bytes = static_cast<const u8*>(code);
  size_t offset = 0;
  while (offset < size)
  {
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    char text[256];
    // Passing the remaining size keeps the decoder from reading past the end, so an instruction
    // cut off there counts as undecodable.
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, bytes + offset, size - offset, &instruction, operands)) ||
        !ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter, &instruction, operands,
                                                      instruction.operand_count_visible, text, sizeof(text),
                                                      reinterpret_cast<u64>(bytes + offset), nullptr)))
    {
      lines.emplace_back("(bad)");
      break;
    }
    lines.emplace_back(text);
    offset += instruction.length;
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
  // The formatter leaves out a zero displacement, so offset 0 gives [rbp], while offset 8 gives
  // [rbp+0x08].
  return (offset == 0) ? std::string("[rbp]") : fmt::format("[rbp+0x{:02X}]", offset);
}

std::string RipOperand(const void* address)
{
  return fmt::format("[{}]", Target(address));
}

} // namespace RecompilerTest
