// The post-processing page and the effect-package catalog on Qt's offscreen platform.
// - 2,000 catalog sections parsed by the package catalog parser, against INISettingsInterface
//   loading the same text (a file the page cache holds): the parser should cost no more (ratio <= 1.0).
// - One slider step of a stage option (the option written and the change committed) against one
//   toggle of a bound check box: at most twice the toggle.
// - Both again as a drag and a click meet them: shown, with the events they posted processed
//   (reported beside them).
#include "qt/postprocessingsettingswidget.h"
#include "qt/reshadepackages.h"
#include "qt/settingswindow.h"
#include "qt/settingwidgetbinder.h"

#include "core/host.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QSlider>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>

namespace {

constexpr int CATALOG_SECTIONS = 2000;

const std::string& CatalogText()
{
  static const std::string text = []() {
    std::string result = "; generated catalog\r\n";
    for (int i = 0; i < CATALOG_SECTIONS; i++)
    {
      result += fmt::format("[Package{}]\r\n"
                            "PackageName = Package Number {}\r\n"
                            "PackageDescription = A generated package with a description of ordinary length.\r\n"
                            "InstallPath = .\\reshade-shaders\\Shaders\\Package{}\r\n"
                            "TextureInstallPath = .\\reshade-shaders\\Textures\\Package{}\r\n"
                            "DownloadUrl = https://example.invalid/packages/{}.zip\r\n"
                            "RepositoryUrl = https://example.invalid/packages/{}\r\n"
                            "EffectFiles = First{}.fx, Second{}.fx, Third{}.fx, Denied{}.fx\r\n"
                            "DenyEffectFiles = denied{}.fx\r\n\r\n",
                            i, i, i, i, i, i, i, i, i, i, i);
    }
    return result;
  }();
  return text;
}

void BM_ParseCatalog(benchmark::State& state)
{
  const std::string& text = CatalogText();
  for (auto _ : state)
  {
    std::vector<ReShadePackages::PackageInfo> packages = ReShadePackages::ParseCatalog(text);
    benchmark::DoNotOptimize(packages.data());
  }
  state.SetItemsProcessed(state.iterations() * CATALOG_SECTIONS);
}
BENCHMARK(BM_ParseCatalog)->Unit(benchmark::kMillisecond);


void BM_INISettingsInterfaceLoad(benchmark::State& state)
{
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("EffectPackages.ini")).toStdString();
  FileSystem::WriteStringToFile(path.c_str(), CatalogText(), nullptr);
  for (auto _ : state)
  {
    INISettingsInterface ini(path);
    benchmark::DoNotOptimize(ini.Load());
  }
  state.SetItemsProcessed(state.iterations() * CATALOG_SECTIONS);
}
BENCHMARK(BM_INISettingsInterfaceLoad)->Unit(benchmark::kMillisecond);

// A global settings window over a temp base file whose display chain has one stage.
class PageSetup
{
public:
  PageSetup()
  {
    QResource::registerResource(QStringLiteral(VORLAX_QT_RCC_PATH));
    m_base = std::make_unique<INISettingsInterface>(m_dir.filePath(QStringLiteral("settings.ini")).toStdString());
    m_base->SetUIntValue("PostProcessing", "StageCount", 1);
    m_base->SetStringValue("PostProcessing/Stage1", "ShaderName", "bench");
    Host::Internal::SetBaseSettingsLayer(m_base.get());
    m_window = std::make_unique<SettingsWindow>();
  }
  ~PageSetup()
  {
    m_window.reset();
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

  PostProcessingChainConfigWidget* chain() const
  {
    return m_window->findChild<PostProcessingSettingsWidget*>()->displayChain();
  }
  QWidget* window() const { return m_window.get(); }

private:
  QTemporaryDir m_dir;
  std::unique_ptr<INISettingsInterface> m_base;
  std::unique_ptr<SettingsWindow> m_window;
};

void BM_OptionSliderStep(benchmark::State& state)
{
  const PageSetup setup;
  PostProcessing::ShaderOption option;
  option.name = "Strength";
  option.ui_name = "Strength";
  option.type = PostProcessing::ShaderOption::Type::Float;
  option.vector_size = 1;
  option.max_value.float_value[0] = 1.0f;
  PostProcessingShaderConfigWidget editor(setup.window(), setup.chain(), 0, {option});
  editor.createOptionRows();
  QSlider* slider = qobject_cast<QSlider*>(editor.gridLayout()->itemAtPosition(0, 1)->widget());
  int position = 0;
  for (auto _ : state)
  {
    position = (position + 1) % 100;
    slider->setValue(position + 1);
  }
}
BENCHMARK(BM_OptionSliderStep)->Unit(benchmark::kMicrosecond);

void BM_BoundCheckBoxToggle(benchmark::State& state)
{
  const PageSetup setup;
  QCheckBox box;
  SettingWidgetBinder::BindWidgetToBoolSetting(nullptr, &box, "PostProcessing", "Enabled", false);
  for (auto _ : state)
    box.toggle();
}
BENCHMARK(BM_BoundCheckBoxToggle)->Unit(benchmark::kMicrosecond);

// The step as a drag meets it: an editor of 20 float options shown, and the events the step
// posted processed.
void BM_OptionSliderStepShown(benchmark::State& state)
{
  const PageSetup setup;
  std::vector<PostProcessing::ShaderOption> options;
  for (int i = 0; i < 20; i++)
  {
    PostProcessing::ShaderOption option;
    option.name = fmt::format("Strength{}", i);
    option.ui_name = option.name;
    option.type = PostProcessing::ShaderOption::Type::Float;
    option.vector_size = 1;
    option.max_value.float_value[0] = 1.0f;
    options.push_back(option);
  }
  PostProcessingShaderConfigWidget editor(nullptr, setup.chain(), 0, options);
  editor.createOptionRows();
  editor.resize(600, 800);
  editor.show();
  QCoreApplication::processEvents();
  QSlider* slider = qobject_cast<QSlider*>(editor.gridLayout()->itemAtPosition(0, 1)->widget());
  int position = 0;
  for (auto _ : state)
  {
    position = (position + 1) % 100;
    slider->setValue(position + 1);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_OptionSliderStepShown)->Unit(benchmark::kMicrosecond);

void BM_BoundCheckBoxToggleShown(benchmark::State& state)
{
  const PageSetup setup;
  QCheckBox box;
  SettingWidgetBinder::BindWidgetToBoolSetting(nullptr, &box, "PostProcessing", "Enabled", false);
  box.show();
  QCoreApplication::processEvents();
  for (auto _ : state)
  {
    box.toggle();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_BoundCheckBoxToggleShown)->Unit(benchmark::kMicrosecond);

} // namespace
