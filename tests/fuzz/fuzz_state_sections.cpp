// Device save-state sections: the first byte picks the device, the rest is its section. An accepted
// state then runs a few thousand cycles, so a state that loads but hangs the scheduler is caught by
// -timeout. With VORLAX_FUZZ_SEED_DIR set, the sections of a set-up machine are written there first.
#include "support/cpu_harness.h"

#include "core/bus.h"
#include "core/cpu_core.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/mdec.h"
#include "core/pad.h"
#include "core/sio.h"
#include "core/timers.h"
#include "core/timing_event.h"

#include "common/file_system.h"
#include "common/state_wrapper.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr u32 STATE_VERSION = 73;
constexpr u64 RUN_AFTER_LOAD_TICKS = 5000;

struct Section
{
  const char* name;
  bool (*do_state)(StateWrapper& sw);
  void (*reset)();
};

void NoReset() {}

const std::array SECTIONS = {
  Section{"cpu", &CPU::DoState, &CPU::Reset},
  Section{"timing_strict", [](StateWrapper& sw) { return TimingEvents::DoState(sw, true); }, &TimingEvents::Reset},
  Section{"timing_lenient", [](StateWrapper& sw) { return TimingEvents::DoState(sw, false); },
          &TimingEvents::Reset},
  Section{"interrupt_controller", &InterruptController::DoState, &InterruptController::Reset},
  Section{"timers", &Timers::DoState, &Timers::Reset},
  Section{"dma", &DMA::DoState, &DMA::Reset},
  Section{"mdec", &MDEC::DoState, &MDEC::Reset},
  Section{"sio", &SIO::DoState, &SIO::Reset},
  Section{"pad", &Pad::DoState, &NoReset},
};

TestSupport::CPUHarness& Machine()
{
  static const auto harness = std::make_unique<TestSupport::CPUHarness>();
  return *harness;
}

void WriteSeeds(const char* folder)
{
  FileSystem::CreateDirectory(folder, true, nullptr);
  for (size_t i = 0; i < SECTIONS.size(); i++)
  {
    std::vector<u8> buffer(4 * 1024 * 1024);
    buffer[0] = static_cast<u8>(i);
    StateWrapper sw(buffer.data() + 1, buffer.size() - 1, StateWrapper::Mode::Write, STATE_VERSION);
    if (!SECTIONS[i].do_state(sw))
      continue;
    const std::string path = std::string(folder) + "/" + SECTIONS[i].name;
    FileSystem::WriteBinaryFile(path.c_str(), buffer.data(), sw.GetPosition() + 1, nullptr);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Machine();
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || data[0] >= SECTIONS.size())
    return 0;

  const Section& section = SECTIONS[data[0]];
  std::vector<u8> copy(data + 1, data + size);
  StateWrapper sw(copy.data(), copy.size(), StateWrapper::Mode::Read, STATE_VERSION);
  if (section.do_state(sw))
    Machine().RunFor(RUN_AFTER_LOAD_TICKS);

  section.reset();
  CPU::Reset();
  return 0;
}
