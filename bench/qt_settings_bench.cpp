// The settings framework on Qt's offscreen platform.
// - A 200-step drag of a per-game slider on a 200-key game file against 200 plain saves of the
//   same file: the binder should add almost nothing to the save it must do.
// - The same drag in the global window: in memory, plus one deferred save.
#include "qt/settingwidgetbinder.h"

#include "core/host.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QSlider>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>

namespace {

constexpr int DRAG_STEPS = 200;

struct GameFile
{
  QTemporaryDir dir;
  std::string path = dir.filePath(QStringLiteral("GAME.ini")).toStdString();

  GameFile()
  {
    std::string text;
    for (int section = 0; section < 20; section++)
    {
      text += fmt::format("[Section{}]\n", section);
      for (int key = 0; key < 10; key++)
        text += fmt::format("Key{} = {}\n", key, section * 10 + key);
    }
    FileSystem::WriteStringToFile(path.c_str(), text, nullptr);
  }

  std::unique_ptr<INISettingsInterface> Load() const
  {
    auto ini = std::make_unique<INISettingsInterface>(path);
    ini->Load();
    return ini;
  }
};

// Each iteration drags over positions it did not hold before, so every step stores a change.
void Drag(benchmark::State& state, QSlider* slider)
{
  int base = 0;
  for (auto _ : state)
  {
    base = (base == 0) ? DRAG_STEPS : 0;
    for (int i = 1; i <= DRAG_STEPS; i++)
      slider->setValue(base + i);
  }
  state.SetItemsProcessed(state.iterations() * DRAG_STEPS);
}

void BM_GameSliderDrag(benchmark::State& state)
{
  const GameFile file;
  const std::unique_ptr<INISettingsInterface> ini = file.Load();
  QSlider slider;
  slider.setRange(0, DRAG_STEPS * 2);
  SettingWidgetBinder::BindWidgetToIntSetting(ini.get(), &slider, "Drag", "Value", 0);
  Drag(state, &slider);
}
BENCHMARK(BM_GameSliderDrag)->Unit(benchmark::kMillisecond);

void BM_PlainINISaves(benchmark::State& state)
{
  const GameFile file;
  const std::unique_ptr<INISettingsInterface> ini = file.Load();
  int base = 0;
  for (auto _ : state)
  {
    base = (base == 0) ? DRAG_STEPS : 0;
    for (int i = 1; i <= DRAG_STEPS; i++)
    {
      ini->SetIntValue("Drag", "Value", base + i);
      ini->Save();
    }
  }
  state.SetItemsProcessed(state.iterations() * DRAG_STEPS);
}
BENCHMARK(BM_PlainINISaves)->Unit(benchmark::kMillisecond);

void BM_GlobalSliderDrag(benchmark::State& state)
{
  const GameFile file;
  const std::unique_ptr<INISettingsInterface> base_layer = file.Load();
  Host::Internal::SetBaseSettingsLayer(base_layer.get());
  QSlider slider;
  slider.setRange(0, DRAG_STEPS * 2);
  SettingWidgetBinder::BindWidgetToIntSetting(nullptr, &slider, "Drag", "Value", 0);
  Drag(state, &slider);
  Host::Internal::SetBaseSettingsLayer(nullptr);
}
BENCHMARK(BM_GlobalSliderDrag)->Unit(benchmark::kMicrosecond);

} // namespace
