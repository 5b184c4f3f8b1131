// The graphics page in both window kinds, with fake adapter lists and a synthetic database whose
// "monitorgame" records a monitor crop and offset.
#include "qt_settings_window_fixture.h"
#include "qt_test_support.h"

#include "qt/advancedsettingswidget.h"
#include "qt/graphicssettingswidget.h"

#include "core/arcade/arcade_database_private.h"
#include "core/settings.h"
#include "core/system.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <QtTest/QSignalSpy>

#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace {

std::map<RenderAPI, GPUDevice::AdapterInfoList> s_fake_adapters;
std::vector<RenderAPI> s_fetches;

GPUDevice::AdapterInfoList FakeAdapters(RenderAPI api)
{
  s_fetches.push_back(api);
  const auto it = s_fake_adapters.find(api);
  return (it != s_fake_adapters.end()) ? it->second : GPUDevice::AdapterInfoList();
}

GPUDevice::AdapterInfo Adapter(const char* name, u32 max_texture_size = 16384, u32 max_multisamples = 8,
                               std::vector<std::string> modes = {})
{
  return GPUDevice::AdapterInfo{name, std::move(modes), max_texture_size, max_multisamples, true};
}

// Counts the saves of one file of a folder: every save creates a temporary file and renames it
// onto the file, and the kernel queues each event while the call runs. The creations between
// the renames keep two renames from merging into one queued event.
class SaveCounter
{
public:
  SaveCounter(const std::string& folder, std::string name)
    : m_fd(inotify_init1(IN_NONBLOCK)), m_name(std::move(name))
  {
    EXPECT_GE(inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
  }
  ~SaveCounter() { close(m_fd); }

  int Count()
  {
    alignas(inotify_event) char buffer[4096];
    for (;;)
    {
      const ssize_t size = read(m_fd, buffer, sizeof(buffer));
      if (size <= 0)
        return m_count;
      for (ssize_t offset = 0; offset < size;)
      {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && m_name == event->name)
          m_count++;
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

private:
  int m_fd;
  std::string m_name;
  int m_count = 0;
};

template<typename T>
T* Child(const QObject* parent, const char* name)
{
  T* child = parent->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

QStringList Items(const QComboBox* combo)
{
  QStringList items;
  for (int i = 0; i < combo->count(); i++)
    items.push_back(combo->itemText(i));
  return items;
}

GraphicsSettingsWidget* Page(const SettingsWindow* window)
{
  GraphicsSettingsWidget* page = window->findChild<GraphicsSettingsWidget*>();
  EXPECT_NE(page, nullptr);
  return page;
}

class GraphicsPage : public SettingsWindowFixture
{
protected:
  void SetUp() override
  {
    SettingsWindowFixture::SetUp();
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    ArcadeDatabase::Internal::ResetForTest();
    const std::string games =
      "  plaingame: {" + ArcadeTest::GameFields() + "}\n" + "  monitorgame: {" + ArcadeTest::GameFields() +
      ", display: {monitorCropTop: 10, monitorCropBottom: 8, monitorOffsetX: -4}}\n";
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeDocument(games, "controlLayouts: {}\n")));
    s_fetches.clear();
    s_fake_adapters = {{RenderAPI::D3D11, {Adapter("D3D11 Card")}},
                       {RenderAPI::D3D12, {Adapter("D3D12 Card")}},
                       {RenderAPI::Vulkan, {Adapter("Vulkan Card", 8192, 4, {"640 x 480 @ 60 hz"})}},
                       {RenderAPI::OpenGL, {Adapter("GL Card")}}};
    GraphicsSettingsWidget::setAdapterListSource(&FakeAdapters);
  }

  void TearDown() override
  {
    GraphicsSettingsWidget::setAdapterListSource(nullptr);
    SettingsWindowFixture::TearDown();
  }

  static QString HelpOf(SettingsWindow* window, QWidget* widget)
  {
    window->setCategory("Graphics");
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(widget, &enter);
    return window->helpText()->toPlainText();
  }
};

// Each rule slot is connected after the binding of the value it reads.
TEST_F(GraphicsPage, RulesReadTheValueJustWritten)
{
  m_base->SetIntValue("Display", "CustomAspectRatioNumerator", 16);
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  QComboBox* aspect = Child<QComboBox>(page, "displayAspectRatio");
  const std::vector<QWidget*> custom = {Child<QWidget>(page, "customAspectRatioNumerator"),
                                        Child<QWidget>(page, "customAspectRatioSeparator"),
                                        Child<QWidget>(page, "customAspectRatioDenominator")};
  const auto custom_shown = [&]() {
    int shown = 0;
    for (QWidget* widget : custom)
      shown += widget->isVisibleTo(page) ? 1 : 0;
    return shown;
  };
  EXPECT_EQ(custom_shown(), 0);
  aspect->setCurrentIndex(aspect->findText("Custom"));
  EXPECT_EQ(BaseValue("Display", "AspectRatio"), "Custom");
  EXPECT_EQ(custom_shown(), 3);
  aspect->setCurrentIndex(aspect->findText("16:9"));
  EXPECT_EQ(custom_shown(), 0);
  EXPECT_EQ(BaseValue("Display", "CustomAspectRatioNumerator"), "16");

  QComboBox* mode = Child<QComboBox>(page, "gpuDownsampleMode");
  QHBoxLayout* row = Child<QHBoxLayout>(page, "gpuDownsampleLayout");
  QSpinBox* scale = Child<QSpinBox>(page, "gpuDownsampleScale");
  EXPECT_EQ(row->count(), 1);
  mode->setCurrentIndex(1);
  EXPECT_EQ(BaseValue("GPU", "DownsampleMode"), "Box");
  EXPECT_EQ(row->count(), 2);
  EXPECT_EQ(row->indexOf(scale), 1);
  EXPECT_TRUE(scale->isVisibleTo(page));
  QMetaObject::invokeMethod(page, "onDownsampleModeChanged");
  EXPECT_EQ(row->count(), 2);
  mode->setCurrentIndex(2);
  EXPECT_EQ(row->count(), 1);
  EXPECT_FALSE(scale->isVisibleTo(page));
}

TEST_F(GraphicsPage, StoredDownsampleNamesIgnoreCase)
{
  const struct
  {
    const char* stored;
    int index;
    int row_items;
  } cases[] = {{"box", 1, 2}, {"ADAPTIVE", 2, 1}, {"nonsense", 0, 1}};
  for (const auto& c : cases)
  {
    m_base->SetStringValue("GPU", "DownsampleMode", c.stored);
    SettingsWindow window;
    GraphicsSettingsWidget* page = Page(&window);
    EXPECT_EQ(Child<QComboBox>(page, "gpuDownsampleMode")->currentIndex(), c.index) << c.stored;
    EXPECT_EQ(Child<QHBoxLayout>(page, "gpuDownsampleLayout")->count(), c.row_items) << c.stored;
  }
}

// The renderer decides the hardware-only widgets; the API the core creates for it decides the
// adapter list and the API-only switches.
TEST_F(GraphicsPage, RendererRules)
{
  for (const char* stored : {"Automatic", "D3D11", "D3D12", "vulkan", "OpenGL", "Software", "bogus"})
  {
    SCOPED_TRACE(stored);
    m_base->SetStringValue("GPU", "Renderer", stored);
    const GPURenderer renderer = Settings::ParseRendererName(stored).value_or(GPURenderer::Automatic);
    const RenderAPI api = System::GetRenderAPIForRenderer(renderer);
    const bool hardware = renderer != GPURenderer::Software;
    s_fetches.clear();
    SettingsWindow window;
    GraphicsSettingsWidget* page = Page(&window);
    EXPECT_EQ(Child<QComboBox>(page, "renderer")->currentIndex(), static_cast<int>(renderer));
    EXPECT_EQ(s_fetches, std::vector<RenderAPI>{api});

    for (const char* name : {"resolutionScale", "textureFiltering", "gpuDownsampleMode", "gpuDownsampleScale",
                             "trueColor", "pgxpEnable", "msaaMode", "gpuLineDetectMode", "gpuWireframeMode"})
      EXPECT_EQ(Child<QWidget>(page, name)->isEnabled(), hardware) << name;
    EXPECT_TRUE(Child<QWidget>(page, "spriteTextureFiltering")->isEnabled());
    EXPECT_EQ(Child<QTabWidget>(page, "tabs")->isTabEnabled(5), hardware);
    EXPECT_EQ(Child<QWidget>(page, "blitSwapChain")->isEnabled(), api == RenderAPI::D3D11);
    EXPECT_EQ(Child<QWidget>(page, "threadedPresentation")->isEnabled(), api == RenderAPI::Vulkan);
    EXPECT_EQ(Child<QWidget>(page, "exclusiveFullscreenControl")->isEnabled(), api == RenderAPI::Vulkan);

    // Defaults (scale 1, no true colour): of the rendering check boxes the software renderer
    // leaves only threaded rendering on; a hardware renderer turns that one off and leaves the
    // others to their own rules, which keep accurate blending and read-backs on.
    QGridLayout* grid = Child<QGridLayout>(page, "gridLayout_5");
    QStringList enabled;
    for (int i = 0; i < grid->count(); i++)
    {
      if (QWidget* box = grid->itemAt(i)->widget(); box->isEnabled())
        enabled.push_back(box->objectName());
    }
    const QStringList expected =
      hardware ? QStringList{"accurateBlending", "useSoftwareRendererForReadbacks"} : QStringList{"gpuThread"};
    EXPECT_EQ(enabled, expected);

    QStringList adapters = {"(Default)"};
    for (const GPUDevice::AdapterInfo& info : s_fake_adapters[api])
      adapters.push_back(QString::fromStdString(info.name));
    EXPECT_EQ(Items(Child<QComboBox>(page, "adapter")), adapters);
  }
}

TEST_F(GraphicsPage, SwitchingTheRendererRefetchesOnlyForAnotherRenderer)
{
  m_base->SetStringValue("GPU", "Renderer", "OpenGL");
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  QComboBox* renderer = Child<QComboBox>(page, "renderer");
  QComboBox* adapter = Child<QComboBox>(page, "adapter");
  EXPECT_EQ(Items(adapter), (QStringList{"(Default)", "GL Card"}));
  s_fetches.clear();

  renderer->setCurrentIndex(static_cast<int>(GPURenderer::Vulkan));
  EXPECT_EQ(BaseValue("GPU", "Renderer"), "Vulkan");
  EXPECT_EQ(s_fetches, std::vector<RenderAPI>{RenderAPI::Vulkan});
  EXPECT_EQ(Items(adapter), (QStringList{"(Default)", "Vulkan Card"}));
  EXPECT_EQ(Items(Child<QComboBox>(page, "fullscreenMode")), (QStringList{"Borderless Fullscreen", "640 x 480 @ 60 hz"}));
  EXPECT_TRUE(Child<QWidget>(page, "fullscreenMode")->isEnabled());

  // Choosing an adapter re-runs the rules without a fetch; the rebuilt box is bound again.
  adapter->setCurrentIndex(1);
  EXPECT_EQ(BaseValue("GPU", "Adapter"), "Vulkan Card");
  EXPECT_EQ(adapter->currentIndex(), 1);
  EXPECT_EQ(s_fetches.size(), 1u);
  adapter->setCurrentIndex(0);
  EXPECT_EQ(BaseValue("GPU", "Adapter"), std::nullopt);

  // An adapter named in the settings that the list lacks gives no modes and the default limits.
  renderer->setCurrentIndex(static_cast<int>(GPURenderer::D3D12));
  EXPECT_EQ(s_fetches, (std::vector<RenderAPI>{RenderAPI::Vulkan, RenderAPI::D3D12}));
  EXPECT_EQ(Items(adapter), (QStringList{"(Default)", "D3D12 Card"}));
}

TEST_F(GraphicsPage, ResolutionListFollowsTheAdapter)
{
  const struct
  {
    GPUDevice::AdapterInfoList adapters;
    int items;
  } cases[] = {{{Adapter("A", 8192)}, 9}, {{Adapter("B", 16384)}, 17}, {{}, 17}, {{Adapter("C", 512)}, 2}};
  for (const auto& c : cases)
  {
    s_fake_adapters[RenderAPI::OpenGL] = c.adapters;
    m_base->SetStringValue("GPU", "Renderer", "OpenGL");
    m_base->SetIntValue("GPU", "ResolutionScale", 1);
    SettingsWindow window;
    QComboBox* scale = Child<QComboBox>(Page(&window), "resolutionScale");
    const QStringList items = Items(scale);
    ASSERT_EQ(items.size(), c.items);
    EXPECT_EQ(scale->currentIndex(), 1);
    EXPECT_EQ(items[0], "Automatic (Based on Window Size)");
    EXPECT_EQ(items[1], "1x Native (Default)");
    if (c.items < 9)
      continue;
    EXPECT_EQ(items[2], "2x Native");
    EXPECT_EQ(items[3], "3x Native (for 720p)");
    EXPECT_EQ(items[5], "5x Native (for 1080p)");
    EXPECT_EQ(items[6], "6x Native (for 1440p)");
    EXPECT_EQ(items[8], "8x Native");
    if (c.items > 9)
    {
      EXPECT_EQ(items[9], "9x Native (for 4K)");
      EXPECT_EQ(items[16], "16x Native");
    }
  }
}

TEST_F(GraphicsPage, ResolutionAndTrueColorRules)
{
  m_base->SetStringValue("GPU", "Renderer", "OpenGL");
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  const struct
  {
    int scale;
    int filter;
    bool true_color;
    bool rounded, dithering, debanding, blending;
  } cases[] = {
    {1, 0, false, false, false, false, true}, {2, 0, false, true, true, false, true},
    {2, 1, false, false, true, false, true},  {0, 0, false, false, true, false, true},
    {4, 0, true, true, false, true, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.scale << " " << c.filter << " " << c.true_color);
    Child<QComboBox>(page, "resolutionScale")->setCurrentIndex(c.scale);
    Child<QComboBox>(page, "textureFiltering")->setCurrentIndex(c.filter);
    Child<QCheckBox>(page, "trueColor")->setChecked(c.true_color);
    if (c.scale != 1)
      EXPECT_EQ(BaseValue("GPU", "ResolutionScale"), std::to_string(c.scale));
    EXPECT_EQ(Child<QWidget>(page, "forceRoundedTexcoords")->isEnabled(), c.rounded);
    EXPECT_EQ(Child<QWidget>(page, "scaledDithering")->isEnabled(), c.dithering);
    EXPECT_EQ(Child<QWidget>(page, "debanding")->isEnabled(), c.debanding);
    EXPECT_EQ(Child<QWidget>(page, "accurateBlending")->isEnabled(), c.blending);
  }
}

TEST_F(GraphicsPage, DebugTabFollowsTheDebugMenu)
{
  {
    SettingsWindow window;
    QTabWidget* tabs = Child<QTabWidget>(Page(&window), "tabs");
    EXPECT_EQ(tabs->count(), 7);
    EXPECT_EQ(tabs->widget(6)->objectName(), "debugTab");
    EXPECT_FALSE(tabs->isTabVisible(6));
    QCheckBox* menu = Child<QCheckBox>(window.findChild<AdvancedSettingsWidget*>(), "showDebugMenu");
    menu->click();
    EXPECT_TRUE(tabs->isTabVisible(6));
    menu->click();
    EXPECT_FALSE(tabs->isTabVisible(6));
  }
  for (const bool shown : {false, true})
  {
    if (shown)
      m_base->SetBoolValue("Main", "ShowDebugMenu", true);
    SettingsWindow* game = OpenGame("plaingame");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(Child<QTabWidget>(Page(game), "tabs")->isTabVisible(6), shown);
    SettingsWindow::closeGamePropertiesDialogs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Item 0 of every combo box of a game window removes the game's key; the rules then read the
// global value.
TEST_F(GraphicsPage, GameWindowUseGlobalSettingRemovesTheKey)
{
  m_base->SetStringValue("GPU", "Renderer", "Software");
  m_base->SetStringValue("GPU", "DownsampleMode", "Box");
  m_base->SetStringValue("Display", "AspectRatio", "Custom");
  ASSERT_TRUE(FileSystem::WriteStringToFile(GameFile("plaingame").c_str(),
                                            "[Main]\nKeep = true\n"
                                            "[GPU]\nRenderer = Vulkan\nTextureFilter = Bilinear\n"
                                            "SpriteTextureFilter = xBR\nDownsampleMode = Adaptive\n"
                                            "ResolutionScale = 2\n"
                                            "[Display]\nAspectRatio = 4:3\nDeinterlacingMode = Blend\n"
                                            "CropMode = None\nScaling = NIS\n",
                                            nullptr));
  SettingsWindow* window = OpenGame("plaingame");
  ASSERT_NE(window, nullptr);
  GraphicsSettingsWidget* page = Page(window);
  EXPECT_TRUE(Child<QWidget>(page, "resolutionScale")->isEnabled());
  EXPECT_FALSE(Child<QWidget>(page, "customAspectRatioNumerator")->isVisibleTo(page));
  EXPECT_FALSE(Child<QWidget>(page, "gpuDownsampleScale")->isVisibleTo(page));
  EXPECT_EQ(Child<QComboBox>(page, "resolutionScale")->currentIndex(), 3);

  const struct
  {
    const char* widget;
    const char* section;
    const char* key;
  } combos[] = {
    {"renderer", "GPU", "Renderer"},
    {"textureFiltering", "GPU", "TextureFilter"},
    {"spriteTextureFiltering", "GPU", "SpriteTextureFilter"},
    {"gpuDownsampleMode", "GPU", "DownsampleMode"},
    {"resolutionScale", "GPU", "ResolutionScale"},
    {"displayAspectRatio", "Display", "AspectRatio"},
    {"displayDeinterlacing", "Display", "DeinterlacingMode"},
    {"displayCropMode", "Display", "CropMode"},
    {"displayScaling", "Display", "Scaling"},
  };
  for (const auto& c : combos)
  {
    QComboBox* combo = Child<QComboBox>(page, c.widget);
    EXPECT_TRUE(combo->itemText(0).startsWith("Use Global Setting [")) << c.widget;
    EXPECT_TRUE(FileValue(GameFile("plaingame"), c.section, c.key).has_value()) << c.widget;
    combo->setCurrentIndex(0);
    EXPECT_EQ(FileValue(GameFile("plaingame"), c.section, c.key), std::nullopt) << c.widget;
  }
  EXPECT_EQ(Child<QComboBox>(page, "renderer")->itemText(0), "Use Global Setting [Software]");
  EXPECT_FALSE(Child<QWidget>(page, "resolutionScale")->isEnabled());
  EXPECT_TRUE(Child<QWidget>(page, "customAspectRatioNumerator")->isVisibleTo(page));
  EXPECT_TRUE(Child<QWidget>(page, "gpuDownsampleScale")->isVisibleTo(page));
}

TEST_F(GraphicsPage, ArcadeMonitorGroupEditsAndRestoresTheDatabaseTrims)
{
  // The database refuses crops above 64; the page still shows whatever an entry holds.
  const_cast<ArcadeDatabase::GameEntry*>(ArcadeDatabase::GetGame("monitorgame"))->display.monitorCropTop = 80;
  const std::string file = GameFile("monitorgame");
  ASSERT_TRUE(FileSystem::WriteStringToFile(file.c_str(), "[Display]\nArcadeMonitorOffsetX = -100\n", nullptr));
  SettingsWindow* window = OpenGame("monitorgame", "/roms/monitorgame.zip");
  ASSERT_NE(window, nullptr);
  GraphicsSettingsWidget* page = Page(window);
  QVBoxLayout* tab = Child<QVBoxLayout>(page, "verticalLayout_4");
  ASSERT_EQ(tab->count(), 3);
  QGroupBox* group = qobject_cast<QGroupBox*>(tab->itemAt(1)->widget());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "Arcade Monitor Adjustment");
  const QList<QSpinBox*> boxes = group->findChildren<QSpinBox*>();
  ASSERT_EQ(boxes.size(), 3);
  QSpinBox* top = boxes[0];
  QSpinBox* bottom = boxes[1];
  QSpinBox* offset = boxes[2];
  QPushButton* restore = group->findChild<QPushButton*>();
  EXPECT_EQ(top->value(), 64);
  EXPECT_EQ(bottom->value(), 8);
  EXPECT_EQ(offset->value(), -64);
  EXPECT_EQ(offset->minimum(), -64);
  EXPECT_TRUE(HelpOf(window, top).contains("DedareVO: 80"));
  EXPECT_EQ(FileValue(file, "Display", "ArcadeMonitorCropTop"), std::nullopt);
  EXPECT_EQ(FileValue(file, "Display", "ArcadeMonitorOffsetX"), "-100");
  EXPECT_TRUE(restore->isEnabled());

  bottom->setValue(9);
  EXPECT_EQ(FileValue(file, "Display", "ArcadeMonitorCropBottom"), "9");
  bottom->setValue(8);
  EXPECT_EQ(FileValue(file, "Display", "ArcadeMonitorCropBottom"), std::nullopt);
  EXPECT_TRUE(restore->isEnabled());
  offset->setValue(-4);
  EXPECT_EQ(FileValue(file, "Display", "ArcadeMonitorOffsetX"), std::nullopt);
  EXPECT_FALSE(restore->isEnabled());

  SaveCounter saves(EmuFolders::GameSettings, "monitorgame.ini");
  top->setValue(20);
  offset->setValue(30);
  EXPECT_EQ(saves.Count(), 2);
  EXPECT_TRUE(restore->isEnabled());
  QSignalSpy top_changes(top, &QSpinBox::valueChanged);
  QSignalSpy offset_changes(offset, &QSpinBox::valueChanged);
  restore->click();
  EXPECT_EQ(saves.Count(), 3);
  EXPECT_EQ(top_changes.count() + offset_changes.count(), 0);
  for (const char* key : {"ArcadeMonitorCropTop", "ArcadeMonitorCropBottom", "ArcadeMonitorOffsetX"})
    EXPECT_EQ(FileValue(file, "Display", key), std::nullopt) << key;
  EXPECT_EQ(top->value(), 64);
  EXPECT_EQ(bottom->value(), 8);
  EXPECT_EQ(offset->value(), -4);
  EXPECT_FALSE(restore->isEnabled());
}

TEST_F(GraphicsPage, NoMonitorGroupOutsideADatabaseGame)
{
  {
    SettingsWindow window;
    EXPECT_EQ(Child<QVBoxLayout>(Page(&window), "verticalLayout_4")->count(), 2);
  }
  SettingsWindow* window = OpenGame("unknowngame", "/roms/unknowngame.zip");
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->hasArcadeEntry());
  EXPECT_EQ(Child<QVBoxLayout>(Page(window), "verticalLayout_4")->count(), 2);
}

TEST_F(GraphicsPage, RenderingHelpUsesTheEnumerationNames)
{
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  const struct
  {
    const char* widget;
    const char* expected;
  } cases[] = {
    {"renderer", "Recommended Value: Automatic"},
    {"displayCropMode", "Recommended Value: Only Overscan Area"},
    {"displayScaling", "Scaling"},
    {"forceNTSCTimings", "must remain disabled unless explicitly required"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(HelpOf(&window, Child<QWidget>(page, c.widget)).contains(c.expected)) << c.widget;
  EXPECT_EQ(Child<QComboBox>(page, "displayCropMode")->currentIndex(), 1);
  EXPECT_EQ(Child<QComboBox>(page, "displayScaling")->currentText(), "Bilinear (Smooth)");
}

// The real adapter list of the API the core gives OpenGL (empty until an OpenGL adapter list
// exists) is what the page shows.
TEST_F(GraphicsPage, RealAdapterListFillsTheAdapterBox)
{
  GraphicsSettingsWidget::setAdapterListSource(nullptr);
  m_base->SetStringValue("GPU", "Renderer", "OpenGL");
  SettingsWindow window;
  QComboBox* adapter = Child<QComboBox>(Page(&window), "adapter");
  QStringList expected = {"(Default)"};
  for (const GPUDevice::AdapterInfo& info : GPUDevice::GetAdapterListForAPI(RenderAPI::OpenGL))
    expected.push_back(QString::fromStdString(info.name));
  EXPECT_EQ(Items(adapter), expected);
  EXPECT_EQ(adapter->isEnabled(), expected.size() > 1);
}

} // namespace
