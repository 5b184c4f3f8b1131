// The graphics page on Qt's offscreen platform: a renderer switch on the global page (the adapter
// list fetched again; adapters, fullscreen modes, resolutions and multi-sampling rebuilt and bound
// again) against one toggle of a check box bound to the base layer (the write and the queued
// commit). Goal: the switch costs at most ten toggles.
#include "qt/graphicssettingswidget.h"
#include "qt/settingswindow.h"
#include "qt/settingwidgetbinder.h"

#include "core/core_types.h"
#include "core/host.h"

#include "common/ini_settings_interface.h"

#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

GPUDevice::AdapterInfoList TwoAdapters(RenderAPI api)
{
  const char* prefix = (api == RenderAPI::Vulkan) ? "Vulkan" : "GL";
  GPUDevice::AdapterInfoList list;
  for (const char* card : {" Card", " Second Card"})
    list.push_back({std::string(prefix) + card, {"640 x 480 @ 60 hz", "1920 x 1080 @ 60 hz"}, 16384, 8, true});
  return list;
}

// A base layer in a temporary folder for the page to read and write, the program's icons and
// the fake adapters.
class BaseLayer
{
public:
  BaseLayer()
    : m_base(std::make_unique<INISettingsInterface>(m_dir.filePath(QStringLiteral("settings.ini")).toStdString()))
  {
    QResource::registerResource(QStringLiteral(VORLAX_QT_RCC_PATH));
    Host::Internal::SetBaseSettingsLayer(m_base.get());
    GraphicsSettingsWidget::setAdapterListSource(&TwoAdapters);
  }
  ~BaseLayer()
  {
    GraphicsSettingsWidget::setAdapterListSource(nullptr);
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

private:
  QTemporaryDir m_dir;
  std::unique_ptr<INISettingsInterface> m_base;
};

void BM_GraphicsRendererSwitch(benchmark::State& state)
{
  const BaseLayer base;
  SettingsWindow dialog;
  GraphicsSettingsWidget page(&dialog, nullptr);
  QComboBox* renderer = page.findChild<QComboBox*>(QStringLiteral("renderer"));
  int switches = 0;
  for (auto _ : state)
    renderer->setCurrentIndex((switches++ % 2) ? static_cast<int>(GPURenderer::Vulkan)
                                               : static_cast<int>(GPURenderer::OpenGL));
}
BENCHMARK(BM_GraphicsRendererSwitch)->Unit(benchmark::kMicrosecond);

void BM_BoundCheckBoxToggle(benchmark::State& state)
{
  const BaseLayer base;
  QCheckBox box;
  SettingWidgetBinder::BindWidgetToBoolSetting(nullptr, &box, "GPU", "TrueColor", false);
  for (auto _ : state)
    box.toggle();
}
BENCHMARK(BM_BoundCheckBoxToggle)->Unit(benchmark::kMicrosecond);

} // namespace
