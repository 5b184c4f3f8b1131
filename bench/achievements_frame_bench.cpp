// One emulated frame of the achievements module with a loaded game of 200 achievements (1,000
// conditions over main RAM), the game loaded from the fake service over loopback:
// Achievements::FrameUpdate (lock, downloader poll, client frame, rich presence check) against
// RCClient::DoFrame alone on the same client.
#include "achievements_bench_game.h"

#include "core/achievements/achievements_private.h"
#include "core/bus.h"
#include "core/host.h"
#include "core/settings.h"

#include "common/memory_settings_interface.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

using namespace AchievementsBench;

bool PumpUntil(const std::function<bool()>& done)
{
  return TestSupport::PumpUntil(&Achievements::IdleUpdate, done);
}

// A module with the bench game loaded; undone when the benchmark ends.
class LoadedModule
{
public:
  LoadedModule() : m_ram(Bus::RAM_2MB_SIZE + 16)
  {
    AddBenchGame(m_server);
    m_settings.SetStringValue("Cheevos", "Host", m_server.Host().c_str());
    m_settings.SetStringValue("Cheevos", "Username", "bench");
    m_settings.SetStringValue("Cheevos", "Token", TOKEN);
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    m_saved_ram = Bus::g_unprotected_ram_base;
    Bus::g_unprotected_ram_base = m_ram.data();
    g_settings.achievements_enabled = true;
    if (!Achievements::Initialize() || !PumpUntil([] { return Achievements::s_state.login_request == nullptr; }))
      return;
    std::unique_lock lock(Achievements::s_state.mutex);
    Achievements::s_state.game_hash = HASH;
    Achievements::StartGameLoad();
    lock.unlock();
    m_loaded = PumpUntil([] { return Achievements::s_state.load_game_request == nullptr; }) &&
               Achievements::HasActiveGame();
  }

  ~LoadedModule()
  {
    Achievements::Shutdown();
    g_settings.achievements_enabled = false;
    Bus::g_unprotected_ram_base = m_saved_ram;
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

  bool IsLoaded() const { return m_loaded; }

private:
  TestSupport::FakeAchievementsServer m_server;
  MemorySettingsInterface m_settings;
  std::vector<u8> m_ram;
  u8* m_saved_ram = nullptr;
  bool m_loaded = false;
};

void BM_ModuleFrameUpdate(benchmark::State& state)
{
  LoadedModule module;
  if (!module.IsLoaded())
  {
    state.SkipWithError("game did not load");
    return;
  }
  for (auto _ : state)
    Achievements::FrameUpdate();
}
BENCHMARK(BM_ModuleFrameUpdate);

void BM_ClientDoFrame(benchmark::State& state)
{
  LoadedModule module;
  if (!module.IsLoaded())
  {
    state.SkipWithError("game did not load");
    return;
  }
  for (auto _ : state)
    RCClient::DoFrame(Achievements::s_state.client);
}
BENCHMARK(BM_ClientDoFrame);

} // namespace

BENCHMARK_MAIN();
