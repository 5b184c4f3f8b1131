// H8/300H condition-code and system instructions.

#include "core/cpu-cores/h8_300h.h"
#include "core/cpu-cores/h8_300h_private.h"

namespace H8 {


void OpNop(H8Core&)
{
}

void OpSleep(H8Core& core)
{
  core.sleeping = 1;
}

void OpStcReg(H8Core& core)
{
  SetR8(core, core.ir & 0xF, core.ccr);
}

void OpLdcReg(H8Core& core)
{
  core.ccr = GetR8(core, core.ir & 0xF);
}

void OpOrc(H8Core& core)
{
  core.ccr |= static_cast<u8>(core.ir);
}

void OpXorc(H8Core& core)
{
  core.ccr ^= static_cast<u8>(core.ir);
}

void OpAndc(H8Core& core)
{
  core.ccr &= static_cast<u8>(core.ir);
}

void OpLdcImm(H8Core& core)
{
  core.ccr = static_cast<u8>(core.ir);
}

// 01 40 69: LDC @ERs,CCR and STC CCR,@ERd. The store writes without reading first.
void OpLdcStcMemory(H8Core& core)
{
  core.FetchWord();
  if ((core.ir >> 8) != 0x69)
  {
    H8_FAIL(core, Unimplemented);
    return;
  }
  const u32 address = core.er[(core.ir >> 4) & 7];
  if (core.ir & 0x80)
    core.WriteMemory8(address, core.ccr);
  else
    core.ccr = core.ReadMemory8(address);
}

} // namespace H8
