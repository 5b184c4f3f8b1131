// R3000A instruction disassembler: assembler text and a comment with the
// current values of the registers and memory the instruction names.
#pragma once

#include "common/types.h"

class SmallStringBase;

namespace CPU {

// Writes the assembler text of `bits`, fetched from `pc`, into the empty `dest`.
void DisassembleInstruction(SmallStringBase* dest, u32 pc, u32 bits);

// Writes the comment of `bits` into the empty `dest`; leaves it empty when there is nothing to show.
void DisassembleInstructionComment(SmallStringBase* dest, u32 pc, u32 bits);

// Expansion of a template: `$` starts a placeholder (register, immediate, target, memory operand).
void FormatInstruction(SmallStringBase* dest, u32 bits, u32 pc, const char* format);
void FormatComment(SmallStringBase* dest, u32 bits, const char* format);

} // namespace CPU
