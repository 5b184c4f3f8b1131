// Device save-state sections: the first byte picks the device, the rest is its section. An accepted
// state then runs a few thousand cycles (the console's devices on the machine, a sub-CPU or sound
// chip on its own), so a state that loads but makes the next run loop for seconds is caught by
// -timeout. With VORLAX_FUZZ_SEED_DIR set, the sections of a set-up machine are written there first.
#include "support/cpu_harness.h"

#include "core/bus.h"
#include "core/cdrom/cdrom.h"
#include "core/cpu-cores/h8_300h.h"
#include "core/cpu-cores/m68000_core.h"
#include "core/cpu-cores/mn10200.h"
#include "core/cpu-cores/sh7014.h"
#include "core/cpu-cores/tmp95c061.h"
#include "core/cpu-cores/tms57002.h"
#include "core/cpu-cores/ymf271.h"
#include "core/cpu-cores/ymz280b.h"
#include "core/cpu-cores/z80_core.h"
#include "core/cpu-cores/zsg2.h"
#include "core/cpu/cpu_core.h"
#include "core/dma.h"
#include "core/gpu/gpu.h"
#include "core/interrupt_controller.h"
#include "core/machine_clock.h"
#include "core/mdec.h"
#include "core/pad.h"
#include "core/settings.h"
#include "core/sio.h"
#include "core/spu.h"
#include "core/timers.h"
#include "core/timing_event.h"

#include "common/file_system.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr u32 STATE_VERSION = 73;
constexpr u64 RUN_AFTER_LOAD_TICKS = 5000;

constexpr u32 CHIP_RUN_CYCLES = 5000;
constexpr u32 BOARD_CLOCK = 33868800;

struct Section
{
  const char* name;
  bool (*do_state)(StateWrapper& sw);
  void (*reset)();
  void (*run)(); // after an accepted load; the console machine when null
};

void NoReset() {}

TestSupport::CPUHarness& Machine()
{
  static const auto harness = [] {
    auto machine = std::make_unique<TestSupport::CPUHarness>();
    g_settings.audio_backend = AudioBackend::Null;
    GPU::CreateRunningSoftwareGPU(nullptr);
    CDROM::Initialize();
    SPU::Initialize();
    return machine;
  }();
  return *harness;
}

// The sub-CPUs and sound chips of the boards, each alone on a flat memory, made anew for every input.
u8 s_memory[0x1000000];

template<typename Chip>
struct ChipSlot
{
  static inline std::optional<Chip> chip;
};

void ResetTMP95C061()
{
  std::optional<TMP95C061>& chip = ChipSlot<TMP95C061>::chip;
  chip.reset();
  chip.emplace();
  TMP95C061::Config& config = chip->config;
  config.read8 = [](void*, u32 address) { return s_memory[address & 0xFFFFFF]; };
  config.write8 = [](void*, u32 address, u8 value) { s_memory[address & 0xFFFFFF] = value; };
  config.port_read = [](void*, u32) -> u8 { return 0xFF; };
  config.port_write = [](void*, u32, u8) {};
  config.adc_read = [](void*, u32) -> u16 { return 0x200; };
  config.serial_tx = [](void*, u32, u8) {};
  // Reset vector to 0x1000, where zero bytes run as NOPs away from the register window.
  s_memory[0xFFFF00] = 0x00;
  s_memory[0xFFFF01] = 0x10;
  s_memory[0xFFFF02] = 0x00;
  chip->SetReset(false);
  // Every timer running, so the seeds carry states whose timers count.
  chip->state.trun = 0xBF;
}

void ResetYMF271()
{
  ChipSlot<YMF271>::chip.emplace();
  ChipSlot<YMF271>::chip->Initialize(std::vector<u8>(0x800, 0x9C), 16934400);
}

void ResetYMZ280B()
{
  std::optional<YMZ280B>& chip = ChipSlot<YMZ280B>::chip;
  chip.emplace();
  chip->SetSampleROM(std::vector<u8>(0x10000, 0x5A));
  chip->SetClock(16934400, 44100);
  chip->Reset();
}

void ResetZSG2()
{
  static const std::vector<u8> rom(0x1000, 0x3C);
  ChipSlot<ZSG2>::chip.emplace();
  ChipSlot<ZSG2>::chip->Initialize(rom.data(), rom.size());
}

void ResetMN10200()
{
  std::optional<MN10200>& chip = ChipSlot<MN10200>::chip;
  chip.emplace();
  chip->SetPortHandlers([](u32 address) { return s_memory[address & 0xFFFFFF]; },
                        [](u32 address) {
                          return static_cast<u16>(s_memory[address & 0xFFFFFF] |
                                                  (s_memory[(address + 1) & 0xFFFFFF] << 8));
                        },
                        [](u32 address, u8 value) { s_memory[address & 0xFFFFFF] = value; },
                        [](u32 address, u16 value) {
                          s_memory[address & 0xFFFFFF] = static_cast<u8>(value);
                          s_memory[(address + 1) & 0xFFFFFF] = static_cast<u8>(value >> 8);
                        },
                        [](u8) -> u8 { return 0xFF; }, [](u8, u8) {});
}

void ResetTMS57002()
{
  ChipSlot<TMS57002>::chip.emplace();
  ChipSlot<TMS57002>::chip->Reset();
  ChipSlot<TMS57002>::chip->SetResetLine(1);
}

void ResetSH7014()
{
  ChipSlot<Arcade::SH7014>::chip.reset();
  ChipSlot<Arcade::SH7014>::chip.emplace();
}

Z80Core::Context s_z80;

void ResetZ80()
{
  s_z80 = {};
  s_z80.read_memory = [](void*, u16 address) { return s_memory[address]; };
  s_z80.write_memory = [](void*, u16 address, u8 value) { s_memory[address] = value; };
  s_z80.read_port = [](void*, u16) -> u8 { return 0xFF; };
  s_z80.write_port = [](void*, u16, u8) {};
  Z80Core::Reset(&s_z80);
}

void ResetM68000()
{
  M68KCore::InitTables();
  M68KCore::SetCPUType(M68KCore::CPU_TYPE_68000);
  M68KCore::MemoryCallbacks callbacks;
  callbacks.read8 = [](u32 address) -> u32 { return s_memory[address & 0xFFFFFF]; };
  callbacks.write8 = [](u32 address, u32 value) { s_memory[address & 0xFFFFFF] = static_cast<u8>(value); };
  M68KCore::SetMemoryCallbacks(callbacks);
  M68KCore::PulseReset();
}

H8Core s_h8;

void ResetH8()
{
  s_h8 = {};
  s_h8.read_callback = [](void*, u32 address, u8* value) {
    *value = s_memory[address & 0xFFFFFF];
    return true;
  };
  s_h8.write_callback = [](void*, u32 address, u8 value) {
    s_memory[address & 0xFFFFFF] = value;
    return true;
  };
  s_h8.Reset();
  s_h8.fetch_window = s_memory;
  s_h8.fetch_size = sizeof(s_memory);
}

// What a loaded state may make the run after it catch up on: a frame's cycles, enough for the frame to
// end; a second's worth (as much as the loaders allow) reaches nothing more and costs the SPU 50 times
// as long.
u32 MostOwedTicks()
{
  return MachineClock::GetTicksPerSecond() / 50;
}

// A loaded CPU may owe the scheduler up to a second of cycles.
bool CPUState(StateWrapper& sw)
{
  if (!CPU::DoState(sw))
    return false;
  CPU::g_state.pending_ticks = std::min(CPU::g_state.pending_ticks, MostOwedTicks());
  return true;
}

// A loaded schedule may hand an event up to 2^32 cycles at its first run (one saved as run long before
// it is due), which the SPU spends seconds catching up on: the run after such a load is left out when
// an event due within it is owed more than a frame's worth.
bool ScheduleOwesLongCatchUp()
{
  TimingEvent* event = TimingEvents::FindActiveEvent("GPU CRTC Tick");
  if (!event)
    return false;
  while (event->m_prev)
    event = event->m_prev;
  const u64 now = TimingEvents::GetGlobalTickCounter();
  for (; event; event = event->m_next)
  {
    const u64 first_run = std::max(event->GetNextRunTime(), now);
    if (event->GetNextRunTime() <= now + RUN_AFTER_LOAD_TICKS && first_run - event->GetLastRunTime() > MostOwedTicks())
      return true;
  }
  return false;
}

void ResetTiming();

bool TimingState(StateWrapper& sw, bool strict)
{
  return TimingEvents::DoState(sw, strict) && !(sw.IsReading() && ScheduleOwesLongCatchUp());
}

template<typename Chip>
bool ChipState(StateWrapper& sw)
{
  return ChipSlot<Chip>::chip->DoState(sw);
}

const std::array SECTIONS = {
  Section{"cpu", &CPUState, &CPU::Reset, nullptr},
  Section{"timing_strict", [](StateWrapper& sw) { return TimingState(sw, true); }, &ResetTiming, nullptr},
  Section{"timing_lenient", [](StateWrapper& sw) { return TimingState(sw, false); }, &ResetTiming, nullptr},
  Section{"interrupt_controller", &InterruptController::DoState, &InterruptController::Reset, nullptr},
  Section{"timers", &Timers::DoState, &Timers::Reset, nullptr},
  Section{"dma", &DMA::DoState, &DMA::Reset, nullptr},
  Section{"mdec", &MDEC::DoState, &MDEC::Reset, nullptr},
  Section{"sio", &SIO::DoState, &SIO::Reset, nullptr},
  Section{"pad", &Pad::DoState, &NoReset, nullptr},
  Section{"bus", &Bus::DoState, &Bus::Reset, nullptr},
  Section{"gpu", [](StateWrapper& sw) { return GPU::DoRunningState(sw, false); }, &GPU::ResetRunningGPU, nullptr},
  Section{"cdrom", &CDROM::DoState, &CDROM::Reset, nullptr},
  Section{"spu", &SPU::DoState, &SPU::Reset, nullptr},
  Section{"tmp95c061", &ChipState<TMP95C061>, &ResetTMP95C061,
          [] { ChipSlot<TMP95C061>::chip->Execute(CHIP_RUN_CYCLES); }},
  Section{"ymf271", &ChipState<YMF271>, &ResetYMF271,
          [] { ChipSlot<YMF271>::chip->Update(CHIP_RUN_CYCLES * 4, BOARD_CLOCK); }},
  Section{"ymz280b", &ChipState<YMZ280B>, &ResetYMZ280B,
          [] { ChipSlot<YMZ280B>::chip->GenerateSamples(CHIP_RUN_CYCLES * 4, BOARD_CLOCK); }},
  Section{"zsg2", &ChipState<ZSG2>, &ResetZSG2,
          [] {
            s32 outputs[ZSG2::NUM_OUTPUTS];
            for (u32 i = 0; i < 64; i++)
              ChipSlot<ZSG2>::chip->GenerateFrame(outputs);
          }},
  Section{"mn10200", &ChipState<MN10200>, &ResetMN10200, [] { ChipSlot<MN10200>::chip->Execute(CHIP_RUN_CYCLES); }},
  Section{"tms57002", &ChipState<TMS57002>, &ResetTMS57002,
          [] { ChipSlot<TMS57002>::chip->Execute(CHIP_RUN_CYCLES); }},
  Section{"sh7014", &ChipState<Arcade::SH7014>, &ResetSH7014,
          [] {
            Arcade::SH7014& chip = *ChipSlot<Arcade::SH7014>::chip;
            for (u32 i = 0, cycles = 0; i < CHIP_RUN_CYCLES && cycles < CHIP_RUN_CYCLES; i++)
            {
              const u32 step = chip.cpu.Step();
              chip.Run(step);
              cycles += step;
            }
          }},
  Section{"z80", [](StateWrapper& sw) { return Z80Core::DoState(sw, &s_z80); }, &ResetZ80,
          [] {
            // Counted here: the loaded cycle counter may be about to wrap.
            for (u32 spent = 0; spent < CHIP_RUN_CYCLES;)
              spent += Z80Core::Step(&s_z80);
          }},
  Section{"m68000", &M68KCore::DoState, &ResetM68000, [] { M68KCore::Execute(CHIP_RUN_CYCLES); }},
  Section{"h8_300h", [](StateWrapper& sw) { return s_h8.DoState(sw); }, &ResetH8,
          [] {
            for (u32 i = 0; i < CHIP_RUN_CYCLES && s_h8.error_code == H8Core::None; i++)
              s_h8.Step();
          }},
};

// A loaded schedule leaves its times in the devices' events, which only the devices' own resets
// schedule afresh; left in place they would carry over into the next inputs.
void ResetTiming()
{
  TimingEvents::Reset();
  for (const Section& section : SECTIONS)
  {
    if (!section.run && section.reset != &ResetTiming)
      section.reset();
  }
}

void WriteSeeds(const char* folder)
{
  FileSystem::CreateDirectory(folder, true, nullptr);
  for (size_t i = 0; i < SECTIONS.size(); i++)
  {
    if (SECTIONS[i].run)
    {
      SECTIONS[i].reset();
      SECTIONS[i].run();
    }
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
  if (section.run)
    section.reset();
  // A reading wrapper only copies out of its buffer; sections run up to the 2 MB of the bus's RAM.
  StateWrapper sw(const_cast<uint8_t*>(data + 1), size - 1, StateWrapper::Mode::Read, STATE_VERSION);
  if (section.do_state(sw))
  {
    if (section.run)
      section.run();
    else
      Machine().RunFor(RUN_AFTER_LOAD_TICKS);
  }

  if (!section.run)
  {
    section.reset();
    CPU::Reset();
  }
  return 0;
}
