// Damaged save-state sections: every device must refuse them cleanly (no sanitizer report, no
// runaway scheduler) and stay able to reset and load a good state afterwards.
#include "peripheral_fixture.h"
#include "support/cpu_harness.h"
#include "support/log_recorder.h"

#include "core/pad.h"
#include "core/sio.h"
#include "core/system.h"
#include "core/timers.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using TestSupport::LogRecorder;

constexpr u32 STATE_VERSION = 73;

// Emulated cycles run after a damaged state was accepted, and the wall time they may take.
constexpr u32 RUN_AFTER_LOAD_CYCLES = 20'000;
constexpr auto MAX_CASE_TIME = std::chrono::milliseconds(500);

// Sections longer than this (bus memory) get every length near both ends, where the fields other
// than bulk memory live, an even sample in between, fewer corruptions and no sweep over every byte.
constexpr size_t ALL_TRUNCATIONS_LIMIT = 8192;
constexpr size_t TRUNCATION_EDGE = 96;
constexpr size_t TRUNCATION_SAMPLES = 32;
constexpr u32 RANDOM_CORRUPTIONS = 300;
constexpr u32 LONG_SECTION_CORRUPTIONS = 100;

struct Section
{
  const char* name;
  bool (*do_state)(StateWrapper& sw);
  void (*reset)();
  // Drives the device from an accepted state beyond what the scheduler alone reaches.
  void (*exercise)();
  // Puts the device into the state to save, after the common work.
  void (*prepare)();
};

void NoExercise() {}

// The interpreter, for running from a loaded CPU state.
std::unique_ptr<TestSupport::CPUHarness> s_harness;
constexpr u64 CPU_EXERCISE_TICKS = 500;

void ExerciseCPU()
{
  EXPECT_GE(s_harness->RunFor(CPU_EXERCISE_TICKS), CPU_EXERCISE_TICKS);
}

// Word reads from every region with its own access time, which the CPU is charged for.
void ExerciseBus()
{
  for (const u32 address : {0x1F000000u, 0x1F802000u, 0x1FC00000u, 0x1F801800u, 0x1F801C00u, 0x00000100u})
  {
    for (const Bus::MemoryAccessSize size :
         {Bus::MemoryAccessSize::Byte, Bus::MemoryAccessSize::HalfWord, Bus::MemoryAccessSize::Word})
    {
      Bus::GetReadHandler(Bus::GetMemoryHandlers(false), size, address)(address);
    }
  }
}

void ExerciseInterruptController()
{
  for (u32 line = 0; line < 11; line++)
  {
    InterruptController::SetLineState(static_cast<InterruptController::IRQ>(line), true);
    InterruptController::SetLineState(static_cast<InterruptController::IRQ>(line), false);
  }
  InterruptController::ReadRegister(0);
  InterruptController::WriteRegister(0, 0);
}

void ExerciseTimers()
{
  for (u32 timer = 0; timer < Timers::NUM_TIMERS; timer++)
  {
    for (u32 reg = 0; reg < 0xC; reg += 4)
      Timers::ReadRegister(timer * 0x10 + reg);
    Timers::SetGate(timer, true);
    if (Timers::IsExternalCountingEnabled(timer))
      Timers::AddTicks(timer, 1000);
    Timers::SetGate(timer, false);
  }
}

void ExerciseDMA()
{
  for (u32 offset = 0; offset < 0x80; offset += 4)
    DMA::ReadRegister(offset);
  for (u32 channel = 0; channel < DMA::NUM_CHANNELS; channel++)
  {
    DMA::SetRequest(static_cast<DMA::Channel>(channel), true);
    DMA::SetRequest(static_cast<DMA::Channel>(channel), false);
  }
}

// Feeds both command and coefficient-like words and drains the output, with both decoder routines.
void ExerciseMDEC()
{
  for (const bool old_routines : {false, true})
  {
    g_settings.use_old_mdec_routines = old_routines;
    // Large coefficients with no gaps first, so the block in progress keeps its cursor.
    for (u32 i = 0; i < 8; i++)
      MDEC::WriteRegister(0, 0x01FF0200u);
    for (u32 i = 0; i < 96; i++)
    {
      MDEC::WriteRegister(0, 0x0401FC3Fu * (i + 1) ^ (i << 26));
      MDEC::ReadRegister(4);
    }
    for (u32 i = 0; i < 64; i++)
      MDEC::ReadRegister(0);
  }
  g_settings.use_old_mdec_routines = false;
}

void ExerciseSIO()
{
  for (u32 offset = 0; offset < 0x10; offset += 2)
    SIO::ReadRegister(offset);
}

void NoPreparation() {}

// A quantization table upload that has received only some of its data.
void StartMDECTableUpload()
{
  MDEC::Reset();
  MDEC::WriteRegister(0, 0x40000001u);
  for (u32 i = 0; i < 5; i++)
    MDEC::WriteRegister(0, 0x01020304u * (i + 1));
}

const Section SECTIONS[] = {
  {"CPU", &CPU::DoState, &CPU::Reset, &ExerciseCPU, &NoPreparation},
  {"TimingEventsStrict", [](StateWrapper& sw) { return TimingEvents::DoState(sw, true); }, &TimingEvents::Reset,
   &NoExercise, &NoPreparation},
  {"TimingEventsLenient", [](StateWrapper& sw) { return TimingEvents::DoState(sw, false); }, &TimingEvents::Reset,
   &NoExercise, &NoPreparation},
  {"Bus", &Bus::DoState, &Bus::Reset, &ExerciseBus, &NoPreparation},
  {"InterruptController", &InterruptController::DoState, &InterruptController::Reset, &ExerciseInterruptController,
   &NoPreparation},
  {"Timers", &Timers::DoState, &Timers::Reset, &ExerciseTimers, &NoPreparation},
  {"DMA", &DMA::DoState, &DMA::Reset, &ExerciseDMA, &NoPreparation},
  {"MDEC", &MDEC::DoState, &MDEC::Reset, &ExerciseMDEC, &NoPreparation},
  {"MDECTableUpload", &MDEC::DoState, &MDEC::Reset, &ExerciseMDEC, &StartMDECTableUpload},
  {"SIO", &SIO::DoState, &SIO::Reset, &ExerciseSIO, &NoPreparation},
  {"Pad", &Pad::DoState, [] {}, &NoExercise, &NoPreparation},
};

struct DamagedState
{
  std::string what;
  std::vector<u8> data;
};

std::vector<DamagedState> MakeDamagedStates(const std::vector<u8>& good)
{
  std::vector<DamagedState> cases;
  const size_t size = good.size();

  std::vector<size_t> lengths;
  if (size <= ALL_TRUNCATIONS_LIMIT)
  {
    for (size_t len = 0; len < size; len++)
      lengths.push_back(len);
  }
  else
  {
    for (size_t len = 0; len < TRUNCATION_EDGE; len++)
      lengths.push_back(len);
    for (size_t i = 0; i < TRUNCATION_SAMPLES; i++)
      lengths.push_back(TRUNCATION_EDGE + (size - 2 * TRUNCATION_EDGE) * i / TRUNCATION_SAMPLES);
    for (size_t len = size - TRUNCATION_EDGE; len < size; len++)
      lengths.push_back(len);
  }
  for (size_t len : lengths)
    cases.push_back({"truncated to " + std::to_string(len), std::vector<u8>(good.begin(), good.begin() + len)});

  // Offsets favour both ends of long sections.
  std::mt19937 rng(12345);
  const auto pick_offset = [&](size_t width) {
    const size_t span = size - width + 1;
    const size_t edge = std::min<size_t>(span, TRUNCATION_EDGE);
    switch (rng() % 3)
    {
      case 0:
        return static_cast<size_t>(rng() % edge);
      case 1:
        return span - 1 - static_cast<size_t>(rng() % edge);
      default:
        return static_cast<size_t>(rng() % span);
    }
  };
  const u32 corruptions = (size <= ALL_TRUNCATIONS_LIMIT) ? RANDOM_CORRUPTIONS : LONG_SECTION_CORRUPTIONS;
  for (u32 i = 0; i < corruptions && size > 0; i++)
  {
    DamagedState c{{}, good};
    if (i % 2 == 0 || size < sizeof(u32))
    {
      const size_t at = pick_offset(1);
      c.data[at] ^= static_cast<u8>(1 + rng() % 255);
      c.what = "byte at " + std::to_string(at);
    }
    else
    {
      const size_t at = pick_offset(sizeof(u32));
      static constexpr u32 SPECIAL_WORDS[] = {0u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu};
      const u32 word = (rng() % 2) ? static_cast<u32>(rng()) : SPECIAL_WORDS[rng() % std::size(SPECIAL_WORDS)];
      std::memcpy(&c.data[at], &word, sizeof(word));
      c.what = "word at " + std::to_string(at);
    }
    cases.push_back(std::move(c));
  }

  // Short sections also get every byte set to a small and to a large value in turn.
  if (size <= ALL_TRUNCATIONS_LIMIT)
  {
    for (size_t at = 0; at < size; at++)
    {
      for (const u8 value : {u8{0x01}, u8{0xFF}})
      {
        DamagedState c{"byte " + std::to_string(value) + " at " + std::to_string(at), good};
        c.data[at] = value;
        cases.push_back(std::move(c));
      }
    }
  }

  cases.push_back({"all 0xFF", std::vector<u8>(size, 0xFF)});
  cases.push_back({"all 0x00", std::vector<u8>(size, 0x00)});
  return cases;
}

class SaveStateRobustnessTest : public PeripheralTest, public ::testing::WithParamInterface<Section>
{
protected:
  void SetUp() override
  {
    PeripheralTest::SetUp();
    System::SetCPUClockRatio(1, 1);
    s_harness = std::make_unique<TestSupport::CPUHarness>();
    Timers::Reset();
    SIO::Reset();
    Log::SetLogLevel(LOGLEVEL::Error);
  }

  void TearDown() override
  {
    Timers::Shutdown();
    s_harness.reset();
    PeripheralTest::TearDown();
  }

  // A machine with work in flight: counting timers with interrupts, a half-fed decoder command,
  // serial registers written and some cycles run.
  static void StartWork()
  {
    Timers::WriteRegister(0x08, 300);
    Timers::WriteRegister(0x04, (1u << 3) | (1u << 4) | (1u << 6));
    Timers::WriteRegister(0x24, (1u << 9) | (1u << 5));
    InterruptController::WriteRegister(4, 0x7FF);
    SIO::WriteRegister(0x8, 0x4D);
    SIO::WriteRegister(0xE, 0x88);
    // Both quantization tables, a decode command for 256 words, then a DC (scale 5) and three AC
    // coefficients of the first block.
    MDEC::WriteRegister(0, 0x40000001u);
    for (u32 i = 0; i < 32; i++)
      MDEC::WriteRegister(0, 0x7F7F7F7Fu);
    MDEC::WriteRegister(0, 0x30000100u);
    MDEC::WriteRegister(0, 0x00051410u);
    MDEC::WriteRegister(0, 0x00030002u);
    DMA::WriteRegister(0x70, 0x07654321u);
    for (u32 i = 0; i < 64; i++)
      RAMWord(i * 4) = 0x9E3779B9u * (i + 1);
    RunCycles(5000);
  }

  static std::vector<u8> Save(const Section& section, size_t capacity = 4u << 20)
  {
    std::vector<u8> data(capacity);
    StateWrapper sw(data.data(), data.size(), StateWrapper::Mode::Write, STATE_VERSION);
    EXPECT_TRUE(section.do_state(sw)) << section.name;
    data.resize(sw.GetPosition());
    return data;
  }

  static bool Load(const Section& section, std::vector<u8>& data, bool* wrapper_error)
  {
    StateWrapper sw(data.data(), data.size(), StateWrapper::Mode::Read, STATE_VERSION);
    const bool ok = section.do_state(sw);
    *wrapper_error = sw.HasError();
    return ok;
  }
};

TEST_P(SaveStateRobustnessTest, DamagedStateFailsCleanlyAndAGoodStateLoadsBack)
{
  const Section& section = GetParam();
  StartWork();
  section.prepare();
  std::vector<u8> good = Save(section);
  ASSERT_FALSE(good.empty());
  ASSERT_FALSE(HasFailure());

  for (DamagedState& damaged : MakeDamagedStates(good))
  {
    SCOPED_TRACE(damaged.what);
    const auto start = std::chrono::steady_clock::now();
    {
      LogRecorder log;
      bool wrapper_error = false;
      if (Load(section, damaged.data, &wrapper_error))
      {
        EXPECT_FALSE(wrapper_error);
        RunCycles(RUN_AFTER_LOAD_CYCLES);
        section.exercise();
        RunCycles(RUN_AFTER_LOAD_CYCLES);
      }
      else
      {
        const bool logged = std::any_of(log.Entries().begin(), log.Entries().end(),
                                        [](const LogRecorder::Entry& e) { return e.level == LOGLEVEL::Error; });
        EXPECT_TRUE(wrapper_error || logged) << "load failed without a reason";
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, MAX_CASE_TIME);

    section.reset();
    std::vector<u8> again = good;
    bool wrapper_error = false;
    ASSERT_TRUE(Load(section, again, &wrapper_error));
    ASSERT_EQ(Save(section, good.size() + 1), good);
  }
}

INSTANTIATE_TEST_SUITE_P(Sections, SaveStateRobustnessTest, ::testing::ValuesIn(SECTIONS),
                         [](const ::testing::TestParamInfo<Section>& info) { return std::string(info.param.name); });

} // namespace
