// Intel-syntax listings of emitted x86-64 code, decoded by Zydis.
#pragma once

#include "common/types.h"

#include <string>
#include <vector>

namespace RecompilerTest {

// One line per instruction, decoded at the code's own address (so branch and RIP-relative
// targets show as absolute addresses). An undecodable byte ends the listing with "(bad)".
std::vector<std::string> Disassemble(const void* code, size_t size);

// Operands as they appear in a listing: absolute targets in 16 digits, immediates and displacements in
// at least two, upper-case hexadecimal.
std::string Target(const void* address);
std::string Imm(u64 value);
// A CPU-state field addressed off RBP, and an absolute RIP-relative operand.
std::string StateField(u64 offset);
std::string RipOperand(const void* address);

} // namespace RecompilerTest
