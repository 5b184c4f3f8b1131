// The controller settings window on Qt's offscreen platform.
// - Clearing a port's 44 binding keys on a game's controls page, one batch and one save of the
//   game file, against removing one key outside a batch with its own save: the batch should cost
//   at most three single removals.
// - Building the standalone window's pages (the global page and the 29-row hotkey page), in ms.
#include "qt/controllersettingswindow.h"

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/input_hooks.h"

#include "common/ini_settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QListWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Fixture
{
  QTemporaryDir dir;
  INISettingsInterface base{dir.filePath(QStringLiteral("settings.ini")).toStdString()};
  INISettingsInterface game{dir.filePath(QStringLiteral("GAME.ini")).toStdString()};

  Fixture()
  {
    InputHooks::InstallCoreHooks();
    EmuFolders::InputProfiles = dir.filePath(QStringLiteral("inputprofiles")).toStdString();
    Host::Internal::SetBaseSettingsLayer(&base);
  }
  ~Fixture()
  {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }
};

void BM_ClearPortInOneBatch(benchmark::State& state)
{
  Fixture fixture;
  ControllerSettingsWindow window(&fixture.game, nullptr, true, nullptr, false);
  window.findChild<QListWidget*>("settingsCategory")->setCurrentRow(0);
  for (auto _ : state)
  {
    for (const char* key : ArcadeInput::GetPortBindingKeys())
      fixture.game.SetStringValue("ArcadeControllerPort1", key, "Keyboard/A");
    window.clearCurrentPortMapping();
  }
  if (fixture.game.ContainsValue("ArcadeControllerPort1", "Button1"))
    state.SkipWithError("the port kept its bindings");
}
BENCHMARK(BM_ClearPortInOneBatch);

void BM_RemoveOneKey(benchmark::State& state)
{
  Fixture fixture;
  ControllerSettingsWindow window(&fixture.game, nullptr, true, nullptr, false);
  for (auto _ : state)
  {
    fixture.game.SetStringValue("ArcadeControllerPort1", "Button1", "Keyboard/A");
    window.removeSetting("ArcadeControllerPort1", "Button1");
  }
}
BENCHMARK(BM_RemoveOneKey);

void BM_CreateWidgetsWithHotkeyPage(benchmark::State& state)
{
  Fixture fixture;
  ControllerSettingsWindow window(nullptr, nullptr, false, nullptr, false);
  for (auto _ : state)
  {
    window.createWidgets();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  if (window.getCategoryRow(ControllerSettingsWindow::Category::HotkeySettings) < 0)
    state.SkipWithError("no hotkey page");
}
BENCHMARK(BM_CreateWidgetsWithHotkeyPage)->Unit(benchmark::kMillisecond);

} // namespace
