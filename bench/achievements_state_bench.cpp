// System::SaveStateToBuffer of a running console machine (the BIOS shell) with the bench game of 200
// achievements loaded from the fake service, against the same machine with achievements switched
// off: the progress block should not weigh on saves (goal: enabled <= 1.05 x disabled).
#include "achievements_bench_game.h"

#include "core/achievements/achievements_private.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"
#include "common/state_wrapper.h"
#include "common/timer.h"
#include "support/gpu_frames.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace AchievementsBench;

bool PumpUntil(const std::function<bool()>& done)
{
  return TestSupport::PumpUntil(&Achievements::IdleUpdate, done);
}

// The running machine, with achievements on and the bench game loaded; shared by both benchmarks
// (the second switches achievements off first).
class Machine
{
public:
  Machine()
  {
    AddBenchGame(m_server);
    const auto shell = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("system_shell.bin").c_str(), nullptr);
    if (!shell || !FileSystem::WriteBinaryFile(m_bios.File("shell.bin").c_str(), shell->data(), shell->size(), nullptr))
      return;
    EmuFolders::Bios = m_bios.Path();
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    m_settings.SetBoolValue("Cheevos", "Enabled", true);
    m_settings.SetStringValue("Cheevos", "Host", m_server.Host().c_str());
    m_settings.SetStringValue("Cheevos", "Username", "bench");
    m_settings.SetStringValue("Cheevos", "Token", TOKEN);
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    Error error;
    if (!System::ProcessStartup(&error) || !System::CPUThreadInitialize(&error) ||
        !PumpUntil([] { return Achievements::s_state.login_request == nullptr; }) ||
        !System::BootSystem(SystemBootParameters(), &error))
    {
      return;
    }
    TestSupport::GPUFrames::Run(30, TestSupport::GPUFrames::AtEnd::Pause);
    {
      std::unique_lock lock(Achievements::s_state.mutex);
      Achievements::s_state.game_hash = HASH;
      Achievements::StartGameLoad();
    }
    m_ready = PumpUntil([] { return Achievements::s_state.load_game_request == nullptr; }) &&
              Achievements::HasActiveGame();
  }

  ~Machine()
  {
    System::ShutdownSystem(false);
    System::CPUThreadShutdown();
    System::ProcessShutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

  bool IsReady() const { return m_ready; }

private:
  TestSupport::FakeAchievementsServer m_server;
  TestSupport::TempDir m_bios;
  MemorySettingsInterface m_settings;
  bool m_ready = false;
};

Machine& GetMachine()
{
  static Machine machine;
  return machine;
}

// Seconds per save of the enabled run, for the ratio the disabled run reports.
double s_enabled_save_seconds = 0.0;

// Seconds per save.
double SaveStates(benchmark::State& state)
{
  SaveStateBuffer buffer;
  Error error;
  const Timer timer;
  for (auto _ : state)
  {
    if (!System::SaveStateToBuffer(&buffer, &error, 0))
    {
      state.SkipWithError(error.GetDescription().c_str());
      return 0.0;
    }
    benchmark::DoNotOptimize(buffer.state_size);
  }
  state.counters["state_bytes"] = static_cast<double>(buffer.state_size);
  return timer.GetTimeSeconds() / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_SaveStateAchievementsEnabled(benchmark::State& state)
{
  if (!GetMachine().IsReady() || !Achievements::HasActiveGame())
  {
    state.SkipWithError("machine or game not ready");
    return;
  }
  state.counters["progress_bytes"] = static_cast<double>(RCClient::ProgressSize(Achievements::s_state.client));
  s_enabled_save_seconds = SaveStates(state);
}
BENCHMARK(BM_SaveStateAchievementsEnabled)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The achievements block alone, as the save above writes it.
void BM_AchievementsBlock(benchmark::State& state)
{
  if (!GetMachine().IsReady() || !Achievements::HasActiveGame())
  {
    state.SkipWithError("machine or game not ready");
    return;
  }
  std::vector<u8> data(1 << 20);
  for (auto _ : state)
  {
    StateWrapper sw(data.data(), data.size(), StateWrapper::Mode::Write, SAVE_STATE_VERSION);
    if (!Achievements::DoState(sw))
    {
      state.SkipWithError("block not written");
      return;
    }
    benchmark::DoNotOptimize(data.data());
  }
}
BENCHMARK(BM_AchievementsBlock)->Unit(benchmark::kMicrosecond);

void BM_SaveStateAchievementsDisabled(benchmark::State& state)
{
  if (!GetMachine().IsReady())
  {
    state.SkipWithError("machine not ready");
    return;
  }
  Achievements::Shutdown();
  const double seconds = SaveStates(state);
  // A save with achievements active against this one; the goal is at most 1.05.
  if (s_enabled_save_seconds > 0.0 && seconds > 0.0)
    state.counters["enabled_ratio"] = s_enabled_save_seconds / seconds;
}
BENCHMARK(BM_SaveStateAchievementsDisabled)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
