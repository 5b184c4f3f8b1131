// Precision tracking of the geometry pipeline (PGXP): the precise value beside every register and
// RAM word, the vertex cache, and the lookup the hardware renderer calls.
#pragma once

#include "common/types.h"
#include "core/cpu/cpu_types.h"

namespace CPU::PGXP {

enum : u32
{
  FLAG_VALID_X = 1u << 0,
  FLAG_VALID_Y = 1u << 1,
  FLAG_VALID_Z = 1u << 2,
  FLAG_VALID_XY = FLAG_VALID_X | FLAG_VALID_Y,
  FLAG_VALID_ALL = FLAG_VALID_X | FLAG_VALID_Y | FLAG_VALID_Z,
  FLAG_LOW_HALF_Z = 1u << 16,
  FLAG_HIGH_HALF_Z = 1u << 17,
  FLAG_COMPUTED = 1u << 31,
};

constexpr u32 MEMORY_RECORDS = 0x400100;
constexpr u32 SCRATCHPAD_FIRST_RECORD = 0x400000;
constexpr u32 VERTEX_CACHE_RECORDS = 0x400000;

// Prepares the records, the PGXP memory and the vertex cache. When the PGXP memory cannot be
// allocated it reports the failure and switches PGXP off in the live settings.
void Initialize();
// Frees the PGXP memory and vertex cache and clears the register records.
void Shutdown();
// Clears every precise value without freeing anything.
void Reset();

// The PGXP memory record of a guest address, or null when it has none.
PreciseValue* GetMemoryIndex(u32 address);

// The record's flags after the value check; a record whose value differs has its flags cleared.
u32 Validate(PreciseValue& record, u32 value);

// The precise position of a vertex word that came from `address`. Always writes the outputs;
// returns whether out_w is a usable depth.
bool GetPreciseVertex(u32 address, u32 value, s32 x, s32 y, s32 offset_x, s32 offset_y, float* out_x,
                      float* out_y, float* out_w);

// GTE side: a projected screen point. Shifts the SXY records like the FIFO and stores the point.
void PushProjectedVertex(float x, float y, float z, u32 sxy2, s32 sx, s32 sy);

// Tests only: make the next allocations fail.
void SetAllocationFailureForTest(bool fail);

} // namespace CPU::PGXP

namespace CPU::PGXP {

// Loads, stores and coprocessor transfers, called with the instruction word and its integer values.
void TrackLW(u32 instr, u32 address, u32 value);
void TrackLWL(u32 instr, u32 address, u32 value);
void TrackLWR(u32 instr, u32 address, u32 value);
void TrackLH(u32 instr, u32 address, u32 value);
void TrackLHU(u32 instr, u32 address, u32 value);
void TrackLB(u32 instr);
void TrackSW(u32 instr, u32 address, u32 value);
void TrackSWL(u32 instr, u32 address, u32 value);
void TrackSWR(u32 instr, u32 address, u32 value);
void TrackSH(u32 instr, u32 address, u32 value);
void TrackSB(u32 instr, u32 address);
void TrackLWC2(u32 instr, u32 address, u32 value);
void TrackSWC2(u32 instr, u32 address, u32 value);
void TrackMFC2(u32 instr, u32 value);
void TrackMTC2(u32 instr, u32 value);
void TrackMFC0(u32 instr, u32 value);
void TrackMTC0(u32 instr, u32 new_value, u32 value);
// registers = destination * 256 + source, both register-record indices (32 hi, 33 lo).
void TrackMove(u32 registers, u32 value);

// The winding of the three precise screen points, in single precision.
float PreciseNCLIP();

} // namespace CPU::PGXP

namespace CPU::PGXP {

// Integer arithmetic in CPU mode, called with the operands as they were before the instruction.
void TrackADDI(u32 instr, u32 rs_value);
void TrackANDI(u32 instr, u32 rs_value);
void TrackORI(u32 instr, u32 rs_value);
void TrackXORI(u32 instr, u32 rs_value);
void TrackSLTI(u32 instr, u32 rs_value);
void TrackSLTIU(u32 instr, u32 rs_value);
void TrackLUI(u32 instr);
void TrackADD(u32 instr, u32 rs_value, u32 rt_value);
void TrackSUB(u32 instr, u32 rs_value, u32 rt_value);
void TrackAND(u32 instr, u32 rs_value, u32 rt_value);
void TrackOR(u32 instr, u32 rs_value, u32 rt_value);
void TrackXOR(u32 instr, u32 rs_value, u32 rt_value);
void TrackNOR(u32 instr, u32 rs_value, u32 rt_value);
void TrackSLT(u32 instr, u32 rs_value, u32 rt_value);
void TrackSLTU(u32 instr, u32 rs_value, u32 rt_value);
void TrackMULT(u32 instr, u32 rs_value, u32 rt_value);
void TrackMULTU(u32 instr, u32 rs_value, u32 rt_value);
void TrackDIV(u32 instr, u32 rs_value, u32 rt_value);
void TrackDIVU(u32 instr, u32 rs_value, u32 rt_value);
void TrackSLL(u32 instr, u32 rt_value);
void TrackSRL(u32 instr, u32 rt_value);
void TrackSRA(u32 instr, u32 rt_value);
void TrackSLLV(u32 instr, u32 rt_value, u32 rs_value);
void TrackSRLV(u32 instr, u32 rt_value, u32 rs_value);
void TrackSRAV(u32 instr, u32 rt_value, u32 rs_value);

// Wraps a value to a signed 16-bit half keeping 16 bits of fraction; non-finite or huge gives 0.
float Wrap16(double v);

} // namespace CPU::PGXP
