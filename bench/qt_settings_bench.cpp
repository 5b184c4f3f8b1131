// The settings framework on Qt's offscreen platform.
// - A 200-step drag of a per-game slider on a 200-key game file against 200 plain saves of the
//   same file: the binder should add almost nothing to the save it must do.
// - The same drag in the global window: in memory, plus one deferred save.
// - Opening and closing a database game's properties window against building and destroying the
//   same pages directly: the window's own work (file load, arcade-input set-up, fit) stays small.
// - A Cyber Lead game's window (all its pages) against the window of an archive the database
//   does not know: at most twice its time; the first control-layout lookup is reported apart.
// - Building the global window against building its four general pages (interface, game list,
//   folders, advanced) and four empty placeholders into a container: the window with
//   placeholders costs the window less the pages plus the placeholders, at most a third of the
//   real window's time.
// - Building the audio page with the real driver and device enumeration against the same page
//   with chosen lists: enumeration runs on the UI thread, at most five times the page's own work.
// - The graphics page (all tabs, fake adapters) against the same widget tree without bindings,
//   lists and help: at most twice its time. Switching its renderer between two APIs (the adapter
//   list fetched again, every list rebuilt) against a plain combo index change: reported.
// - Refilling the capture container and codec lists on a back-end switch (the real catalog, its
//   libraries already loaded) against refilling the same boxes with as many fixed strings: at
//   most three times; the first catalog call, which loads the libraries, is reported apart.
// - The setup wizard's BIOS gate on a folder of 200 files of other sizes against listing that
//   folder: only sizes are read for files that cannot be a BIOS image (at most twice the listing).
#include "qt/graphicssettingswidget.h"
#include "qt/settingswindow.h"
#include "qt/setupwizarddialog.h"
#include "qt/settingwidgetbinder.h"

#include "../tests/core/arcade/arcade_test_util.h"
#include "../tests/qt/qt_audio_enumeration.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade/arcade_input.h"
#include "core/arcade/arcade_input_private.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "util/media_capture.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"

#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <memory>
#include <optional>

namespace {

constexpr int DRAG_STEPS = 200;

// Before any page is built: the one call that loads the FFmpeg libraries.
void BM_FirstCaptureCatalogCall(benchmark::State& state)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, "mp4"));
}
BENCHMARK(BM_FirstCaptureCatalogCall)->Iterations(1)->Unit(benchmark::kMillisecond);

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
    const std::string ports = ", controls: {ports: [{type: lightgun, layout: gun}, {type: lightgun, layout: gun}]}";
    const std::string games = "  benchgame: {" + ArcadeTest::GameFields() + ports + "}\n" +
                              "  benchcyberlead: {" + ArcadeTest::GameFields() + ports +
                              ", supportsSystemLink: true, properties: {ioBoard: cyberlead, cyberLeadLed: upload}}\n";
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

// The first call builds the layout tables from the database; later windows reuse them.
void BM_FirstControlLayoutsCall(benchmark::State& state)
{
  const WindowSetup setup;
  for (auto _ : state)
    benchmark::DoNotOptimize(ArcadeInput::GetControlLayouts().size());
}
BENCHMARK(BM_FirstControlLayoutsCall)->Iterations(1)->Unit(benchmark::kMicrosecond);

// A Cyber Lead game's window (summary, machine, machine configuration and system link pages
// among the rest), arg 1, against the window of an archive the database does not know, arg 0.
void BM_BuildGameWindowByEntry(benchmark::State& state)
{
  const WindowSetup setup;
  const bool known = state.range(0) != 0;
  const char* set_name = known ? "benchcyberlead" : "notindatabase";
  const std::string path = std::string("/roms/") + set_name + ".zip";
  ArcadeInput::GetControlLayouts();
  for (auto _ : state)
  {
    for (int i = 0; i < 20; i++)
    {
      SettingsWindow::openGamePropertiesDialog(path, set_name);
      QCoreApplication::processEvents();
      SettingsWindow::closeGamePropertiesDialogs();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}
BENCHMARK(BM_BuildGameWindowByEntry)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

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

GPUDevice::AdapterInfoList BenchAdapters(RenderAPI api)
{
  GPUDevice::AdapterInfoList list;
  list.push_back({std::string(api == RenderAPI::Vulkan ? "Vulkan Card" : "GL Card"),
                  {"640 x 480 @ 60 hz", "1920 x 1080 @ 60 hz"}, 16384, 8, true});
  return list;
}

// range(0): 1 the page, 0 its widget tree alone, 2 the page with the Media Foundation back end
// stored (whose fixed lists show what the FFmpeg codec walk costs the page).
void BM_BuildGraphicsPage(benchmark::State& state)
{
  const WindowSetup setup;
  GraphicsSettingsWidget::setAdapterListSource(&BenchAdapters);
  if (state.range(0) == 2)
    Host::SetBaseStringSettingValue("MediaCapture", "Backend", "MediaFoundation");
  SettingsWindow dialog;
  const bool real = state.range(0) != 0;
  for (auto _ : state)
  {
    for (int i = 0; i < 20; i++)
    {
      if (real)
      {
        GraphicsSettingsWidget page(&dialog, nullptr);
      }
      else
      {
        QWidget form;
        GraphicsSettingsUi ui;
        ui.setupUi(&form);
      }
    }
  }
  GraphicsSettingsWidget::setAdapterListSource(nullptr);
}
BENCHMARK(BM_BuildGraphicsPage)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// range(0): 1 the page's renderer box between Vulkan and OpenGL, 0 a plain box of six items.
void BM_SwitchRenderer(benchmark::State& state)
{
  const WindowSetup setup;
  GraphicsSettingsWidget::setAdapterListSource(&BenchAdapters);
  SettingsWindow dialog;
  GraphicsSettingsWidget page(&dialog, nullptr);
  QComboBox plain;
  for (int i = 0; i < 6; i++)
    plain.addItem(QString::number(i));
  QComboBox* renderer = (state.range(0) != 0) ? page.findChild<QComboBox*>(QStringLiteral("renderer")) : &plain;
  int switches = 0;
  for (auto _ : state)
    renderer->setCurrentIndex((switches++ % 2) ? 3 : 4);
  GraphicsSettingsWidget::setAdapterListSource(nullptr);
}
BENCHMARK(BM_SwitchRenderer)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// range(0): 1 the page's back-end box between its two back ends, 0 the same three boxes refilled
// with as many fixed strings as each back end lists.
void BM_SwitchCaptureBackend(benchmark::State& state)
{
  const WindowSetup setup;
  SettingsWindow dialog;
  GraphicsSettingsWidget page(&dialog, nullptr);
  QComboBox* backend = page.findChild<QComboBox*>(QStringLiteral("mediaCaptureBackend"));
  QComboBox* boxes[] = {page.findChild<QComboBox*>(QStringLiteral("captureContainer")),
                        page.findChild<QComboBox*>(QStringLiteral("videoCaptureCodec")),
                        page.findChild<QComboBox*>(QStringLiteral("audioCaptureCodec"))};
  // The item counts of each back end's lists, as the page fills them.
  std::array<std::array<int, 3>, 2> counts;
  for (int which = 0; which < 2; which++)
  {
    backend->setCurrentIndex(which);
    for (int box = 0; box < 3; box++)
      counts[which][box] = boxes[box]->count();
  }
  const QString text = QStringLiteral("Fixed Item (fixed)");
  const bool real = state.range(0) != 0;
  int switches = 0;
  for (auto _ : state)
  {
    const int which = switches++ % 2;
    if (real)
    {
      backend->setCurrentIndex(which);
      continue;
    }
    for (int box = 0; box < 3; box++)
    {
      boxes[box]->clear();
      for (int item = 0; item < counts[which][box]; item++)
        boxes[box]->addItem(text, text);
    }
  }
}
BENCHMARK(BM_SwitchCaptureBackend)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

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
