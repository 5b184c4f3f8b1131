// Loading "settings.ini" and applying it to the core settings record, as the
// emulation thread does whenever settings change.
#include "core/settings.h"

#include "common/ini_settings_interface.h"
#include "common/layered_settings_interface.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A settings file as a user's looks: every core key, media capture, and a few
// hundred controller and hotkey bindings.
std::string WriteRealisticSettingsFile(const TestSupport::TempDir& dir)
{
  const std::string path = dir.File("settings.ini");
  INISettingsInterface si(path);
  // Defaults go in first, so the pad and hotkey values written below replace any default under the
  // same key.
  System::SetDefaultSettings(si);
  for (int port = 1; port <= 8; port++)
  {
    const std::string section = "Pad" + std::to_string(port);
    si.SetStringValue(section.c_str(), "Type", "AnalogController");
    for (int button = 0; button < 24; button++)
    {
      const std::string key = "Button" + std::to_string(button);
      // Ports count from 1 but device numbers from 0, so port 1 is bound to "SDL-0/Button0". Eight
      // ports of 24 buttons and the 40 hotkeys make 232 bindings.
      const std::string binding = "SDL-" + std::to_string(port - 1) + "/Button" + std::to_string(button);
      si.SetStringValue(section.c_str(), key.c_str(), binding.c_str());
    }
  }
  for (int hotkey = 0; hotkey < 40; hotkey++)
  {
    const std::string key = "Hotkey" + std::to_string(hotkey);
    si.SetStringValue("Hotkeys", key.c_str(), "Keyboard/F1 & Keyboard/Shift");
  }
  si.Save();
  return path;
}

// The folder has to be declared before the path, whose initializer writes into it.
struct Fixture
{
  TestSupport::TempDir dir;
  std::string path = WriteRealisticSettingsFile(dir);
};

// The file is written on the first call and then shared by the benchmarks, which make that call
// outside their timed loops.
Fixture& GetFixture()
{
  static Fixture fixture;
  return fixture;
}

void BM_LoadAndApplySettingsFile(benchmark::State& state)
{
  const std::string& path = GetFixture().path;
  for (auto _ : state)
  {
    // A new interface on each pass makes reading and parsing the file part of the time. The layer
    // refers to it by pointer, so it is declared first and outlives the layered view.
    INISettingsInterface base(path);
    base.Load();
    LayeredSettingsInterface layered;
    layered.SetLayer(LayeredSettingsInterface::LAYER_BASE, &base);
    Settings settings;
    settings.Load(layered);
    benchmark::DoNotOptimize(settings);
  }
}
BENCHMARK(BM_LoadAndApplySettingsFile)->Unit(benchmark::kMicrosecond);

// Parses once before the loop; the difference from BM_LoadAndApplySettingsFile is the cost of
// reading the file.
void BM_ApplyLoadedSettings(benchmark::State& state)
{
  INISettingsInterface base(GetFixture().path);
  base.Load();
  LayeredSettingsInterface layered;
  layered.SetLayer(LayeredSettingsInterface::LAYER_BASE, &base);
  for (auto _ : state)
  {
    Settings settings;
    settings.Load(layered);
    benchmark::DoNotOptimize(settings);
  }
}
BENCHMARK(BM_ApplyLoadedSettings)->Unit(benchmark::kMicrosecond);

void BM_SaveSettingsFile(benchmark::State& state)
{
  INISettingsInterface base(GetFixture().path);
  base.Load();
  // A separate file, so the shared settings.ini stays as the other benchmarks expect it.
  const std::string out_path = GetFixture().dir.File("out.ini");
  for (auto _ : state)
  {
    INISettingsInterface out(out_path);
    // The copy comes before the core settings are saved, so their values win and the bindings are
    // carried along.
    out.CopyFrom(base);
    g_settings.Save(out, false);
    benchmark::DoNotOptimize(out.Save());
  }
}
BENCHMARK(BM_SaveSettingsFile)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
