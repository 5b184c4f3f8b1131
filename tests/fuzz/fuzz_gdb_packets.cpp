// GDB remote-protocol packets against a machine with RAM, BIOS and a reset CPU.
#include "support/cpu_harness.h"

#include "core/cpu/cpu_core.h"
#include "core/cpu/gdb_server_private.h"
#include "core/system.h"

#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const auto harness = std::make_unique<TestSupport::CPUHarness>();
  System::SetState(System::State::Paused);
  CPU::ClearBreakpoints();
  GDBServer::ProcessPacket(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
