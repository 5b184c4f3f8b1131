// Checks shared by both recompilers' x86-64 back ends.

#include "core/cpu/cpu_recompiler_x64.h"

#include "common/log.h"

LOG_CHANNEL(CPU::Recompiler);

namespace CPU::X64 {

bool CheckBlockEncoding(Xbyak::CodeGenerator& near_code, Xbyak::CodeGenerator& far_code, u32 block_pc)
{
  // An unbound label only shows as an error here.
  near_code.ready();
  far_code.ready();
  const int error = Xbyak::GetError();
  if (error == 0)
    return true;

  ERROR_LOG("Failed to emit host code for block {:08X}: {}", block_pc, Xbyak::ConvertErrorToString(error));
  near_code.reset();
  far_code.reset();
  near_code.setDefaultJmpNEAR(true);
  far_code.setDefaultJmpNEAR(true);
  Xbyak::ClearError();
  return false;
}

} // namespace CPU::X64
