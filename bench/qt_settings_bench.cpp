// The settings framework on Qt's offscreen platform.
// - A 200-step drag of a per-game slider on a 200-key game file against 200 plain saves of the
//   same file: the binder should add almost nothing to the save it must do.
// - The same drag in the global window: in memory, plus one deferred save.
// - Opening and closing a database game's properties window against building and destroying the
//   same pages directly: the window's own work (file load, arcade-input set-up, fit) stays small.
// - Building the global window against building its four general pages (interface, game list,
//   folders, advanced) and four empty placeholders into a container: the window with
//   placeholders costs the window less the pages plus the placeholders, at most a third of the
//   real window's time.
// - Building the audio page with the real driver and device enumeration against the same page
//   with chosen lists: enumeration runs on the UI thread, at most five times the page's own work.
// - The setup wizard's BIOS gate on a folder of 200 files of other sizes against listing that
//   folder: only sizes are read for files that cannot be a BIOS image (at most twice the listing).
#include "qt/settingswindow.h"
#include "qt/setupwizarddialog.h"
#include "qt/settingwidgetbinder.h"

#include "../tests/core/arcade/arcade_test_util.h"
#include "../tests/qt/qt_audio_enumeration.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade/arcade_input_private.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"

#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <optional>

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

// A data folder with a base settings file and a database of one game with two ports.
class WindowSetup
{
public:
  WindowSetup() : m_saved_game_settings(EmuFolders::GameSettings)
  {
    QResource::registerResource(QStringLiteral(VORLAX_QT_RCC_PATH));
    Arcade::InstallCoreHooks();
    EmuFolders::GameSettings = m_dir.filePath(QStringLiteral("gamesettings")).toStdString();
    FileSystem::CreateDirectory(EmuFolders::GameSettings.c_str(), false, nullptr);
    m_base = std::make_unique<INISettingsInterface>(m_dir.filePath(QStringLiteral("settings.ini")).toStdString());
    Host::Internal::SetBaseSettingsLayer(m_base.get());
    const std::string layouts =
      "controlLayouts:\n"
      "  gun: {displayName: G, controllerType: lightgun, bindings: [{key: Trigger, displayName: T}]}\n";
    const std::string games = "  benchgame: {" + ArcadeTest::GameFields() +
                              ", controls: {ports: [{type: lightgun, layout: gun}, {type: lightgun, layout: gun}]}}\n";
    // The layout tables point into the database: built again from this one.
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    m_db.Load(ArcadeTest::MakeDocument(games, layouts));
  }
  ~WindowSetup()
  {
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::GameSettings = m_saved_game_settings;
  }

private:
  QTemporaryDir m_dir;
  std::string m_saved_game_settings;
  std::unique_ptr<INISettingsInterface> m_base;
  ArcadeTest::DatabaseFixture m_db;
};

void BM_OpenAndCloseGameWindow(benchmark::State& state)
{
  const WindowSetup setup;
  for (auto _ : state)
  {
    for (int i = 0; i < 20; i++)
    {
      SettingsWindow::openGamePropertiesDialog("/roms/benchgame.zip", "benchgame");
      QCoreApplication::processEvents();
      SettingsWindow::closeGamePropertiesDialogs();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}
BENCHMARK(BM_OpenAndCloseGameWindow)->Unit(benchmark::kMillisecond);

// The pages of that window, built into a plain container that is shown and destroyed.
void BM_BuildGamePagesDirectly(benchmark::State& state)
{
  const WindowSetup setup;
  SettingsWindow dialog;
  std::unique_ptr<INISettingsInterface> game = System::LoadGameSettingsInterface("benchgame", nullptr);
  const ArcadeInput::GamePortDefaults* layout = ArcadeInput::FindGamePortDefaults("benchgame");
  for (auto _ : state)
  {
    for (int i = 0; i < 20; i++)
    {
      QWidget container;
      QVBoxLayout* box = new QVBoxLayout(&container);
      box->addWidget(new GameSummaryWidget("/roms/benchgame.zip", "benchgame", &dialog, &container));
      box->addWidget(new InterfaceSettingsWidget(&dialog, &container));
      box->addWidget(new ConsoleSettingsWidget(&dialog, &container));
      box->addWidget(new QWidget(&container));
      box->addWidget(new ControllerSettingsWindow(game.get(), &container, true, layout, false));
      box->addWidget(new GraphicsSettingsWidget(&dialog, &container));
      box->addWidget(new PostProcessingSettingsWidget(&dialog, &container));
      box->addWidget(new AudioSettingsWidget(&dialog, &container));
      container.show();
      QCoreApplication::processEvents();
    }
  }
}
BENCHMARK(BM_BuildGamePagesDirectly)->Unit(benchmark::kMillisecond);

void BM_BuildGlobalWindow(benchmark::State& state)
{
  const WindowSetup setup;
  for (auto _ : state)
  {
    for (int i = 0; i < 20; i++)
    {
      SettingsWindow window;
      QCoreApplication::processEvents();
    }
  }
}
BENCHMARK(BM_BuildGlobalWindow)->Unit(benchmark::kMillisecond);

// range(0): 1 builds the four general pages, 0 four empty widgets in their place.
void BM_BuildGeneralPages(benchmark::State& state)
{
  const WindowSetup setup;
  SettingsWindow dialog;
  const bool real = state.range(0) != 0;
  for (auto _ : state)
  {
    for (int i = 0; i < 20; i++)
    {
      QWidget container;
      QVBoxLayout* box = new QVBoxLayout(&container);
      if (real)
      {
        box->addWidget(new InterfaceSettingsWidget(&dialog, &container));
        box->addWidget(new GameListSettingsWidget(&dialog, &container));
        box->addWidget(new FolderSettingsWidget(&dialog, &container));
        box->addWidget(new AdvancedSettingsWidget(&dialog, &container));
      }
      else
      {
        for (int page = 0; page < 4; page++)
          box->addWidget(new QWidget(&container));
      }
      QCoreApplication::processEvents();
    }
  }
}
BENCHMARK(BM_BuildGeneralPages)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// range(0): 1 lists cubeb's own drivers and devices, 0 a fixed pair of lists.
void BM_BuildAudioPage(benchmark::State& state)
{
  const WindowSetup setup;
  SettingsWindow dialog;
  std::optional<FakeAudioEnumeration> fake;
  if (state.range(0) == 0)
  {
    fake.emplace();
    fake->SetDrivers({{"", "Default"}, {"pulse", "pulse"}, {"alsa", "alsa"}});
    fake->SetDevices("", {{"", "Default", 441}, {"dev1", "Speakers", 882}});
  }
  for (auto _ : state)
  {
    for (int i = 0; i < 20; i++)
    {
      QWidget container;
      QVBoxLayout* box = new QVBoxLayout(&container);
      box->addWidget(new AudioSettingsWidget(&dialog, &container));
      QCoreApplication::processEvents();
    }
  }
}
BENCHMARK(BM_BuildAudioPage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// 200 files, none of a BIOS image's size.
struct OtherFilesFolder
{
  QTemporaryDir dir;
  std::string path = dir.path().toStdString();

  OtherFilesFolder()
  {
    const std::string data(3000, 'x');
    for (int i = 0; i < 200; i++)
      FileSystem::WriteStringToFile(fmt::format("{}/file{:03}.bin", path, i).c_str(), data.substr(0, 100 + i * 10),
                                    nullptr);
  }
};

void BM_WizardBIOSGate(benchmark::State& state)
{
  const OtherFilesFolder folder;
  for (auto _ : state)
    benchmark::DoNotOptimize(SetupWizardDialog::folderHoldsBIOS(folder.path));
}
BENCHMARK(BM_WizardBIOSGate)->Unit(benchmark::kMicrosecond);

void BM_ListFolder(benchmark::State& state)
{
  const OtherFilesFolder folder;
  for (auto _ : state)
  {
    std::vector<FileSystem::FindResult> files;
    FileSystem::FindFiles(folder.path.c_str(), "*", FileSystem::FindFlags::Files | FileSystem::FindFlags::HiddenFiles,
                          &files);
    benchmark::DoNotOptimize(files.data());
  }
}
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMicrosecond);

} // namespace
