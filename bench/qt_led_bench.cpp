// The cabinet LED window at 960 x 160: a paint after the panel changed (every dot rendered) against
// a paint of the cached picture; and building the Load State menu of a set with its 20 slot files
// and 50 arcade saves. Runs on Qt's offscreen platform.
#include "qt/cyberleadledwindow.h"
#include "qt/savestatemenus.h"

#include "core/emu_folders.h"
#include "core/imgui_manager.h"
#include "support/led_panel_publisher.h"

#include "common/file_system.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

void PublishDots()
{
  TestSupport::PublishLEDFrame(true, [](u32 row, u32 column) {
    return static_cast<u8>(((row * ImGuiManager::CyberLeadLEDSnapshot::COLUMNS + column) * 7) & 3);
  });
}

CyberLeadLEDWindow* CreatePanel()
{
  PublishDots();
  CyberLeadLEDWindow* window = nullptr;
  CyberLeadLEDWindow::CreateOrUpdate(&window, {3, "", false}, nullptr, QIcon());
  window->resize(960, 160);
  return window;
}

// The window paints every pixel (its picture is opaque): no clearing between paints.
void PaintOnce(CyberLeadLEDWindow* window, QImage* target)
{
  window->render(target);
}

void BM_LEDPaintChanged(benchmark::State& state)
{
  CyberLeadLEDWindow* window = CreatePanel();
  QImage target(960, 160, QImage::Format_RGB32);
  for (auto _ : state)
  {
    PublishDots();
    PaintOnce(window, &target);
  }
  CyberLeadLEDWindow::Destroy(&window);
  QCoreApplication::processEvents();
}
BENCHMARK(BM_LEDPaintChanged)->Unit(benchmark::kMillisecond);

void BM_LEDPaintCached(benchmark::State& state)
{
  CyberLeadLEDWindow* window = CreatePanel();
  QImage target(960, 160, QImage::Format_RGB32);
  PaintOnce(window, &target);
  for (auto _ : state)
    PaintOnce(window, &target);
  CyberLeadLEDWindow::Destroy(&window);
  QCoreApplication::processEvents();
}
BENCHMARK(BM_LEDPaintCached)->Unit(benchmark::kMillisecond);

void BM_LoadStateMenuWithArcadeSaves(benchmark::State& state)
{
  QTemporaryDir dir;
  EmuFolders::SaveStates = dir.path().toStdString();
  for (int slot = 1; slot <= 10; slot++)
  {
    for (const std::string& name : {fmt::format("sfex_{}.sav", slot), fmt::format("savestate_{}.sav", slot)})
      FileSystem::WriteStringToFile((EmuFolders::SaveStates + "/" + name).c_str(), "state", nullptr);
  }

  SaveStateMenus::Context context;
  context.system_valid = true;
  context.save_states_supported = true;
  context.database_game = true;
  for (int i = 0; i < 50; i++)
  {
    ArcadeSaveState::SaveEntry& entry = context.arcade_saves.emplace_back();
    entry.path = fmt::format("{}/sfex_named_{}.sav", EmuFolders::SaveStates, i);
    entry.metadata.timestamp = 1700000000 + i;
    entry.metadata.slot = (i < 10) ? -1 : 0;
    entry.metadata.name = fmt::format("Save {}", i);
    entry.duplicate = i < 10;
  }

  QMenu menu;
  for (auto _ : state)
    SaveStateMenus::PopulateLoadStateMenu(&menu, QStringLiteral("sfex"), context);
}
BENCHMARK(BM_LoadStateMenuWithArcadeSaves)->Unit(benchmark::kMillisecond);

} // namespace
