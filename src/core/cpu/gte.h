// Geometry transformation engine (coprocessor 2): register transfers, command execution and the
// aspect correction of the projection.
#pragma once

#include "core/cpu/gte_types.h"

namespace GTE {

extern Config g_config;

// Transfers by register number: data registers 0-31, control registers 32-63.
u32 ReadRegister(u32 index);
void WriteRegister(u32 index, u32 value);

// Runs one command for the interpreter and records when it completes in the CPU's GTE completion tick.
void ExecuteInstruction(u32 instruction);

// Compiled code calls the command handler itself and accounts for its cycles.
using InstructionImpl = void (*)(u32 instruction);
InstructionImpl GetInstructionImpl(u32 instruction, u32* cycles);

// Recomputes g_config from the widescreen and display aspect-ratio settings.
void UpdateAspectRatio();

} // namespace GTE
