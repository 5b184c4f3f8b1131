// The graphics page in both window kinds, with fake adapter lists and a synthetic database whose
// "monitorgame" records a monitor crop and offset.
#include "qt_settings_window_fixture.h"
#include "qt_test_support.h"

#include "qt/advancedsettingswidget.h"
#include "qt/combolistmodel.h"
#include "qt/graphicssettingswidget.h"

#include "core/arcade/arcade_database_private.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/media_capture.h"
#include "util/media_capture/capture_fixture.h"

#include "support/run_command.h"
#include "support/test_paths.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QTranslator>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

// The lists that FakeAdapters hands out, by API. SetUp refills the map for each test; a test that
// wants other limits or modes replaces an entry before it builds the window or switches to that
// API, since the page fetches a list at those moments. An API without an entry yields an empty
// list.
std::map<RenderAPI, GPUDevice::AdapterInfoList> s_fake_adapters;
// The APIs asked for, in call order and with repeats. Tests clear it just before the step they
// examine and then compare the whole vector, so a surplus fetch fails as surely as a missing one.
std::vector<RenderAPI> s_fetches;

GPUDevice::AdapterInfoList FakeAdapters(RenderAPI api)
{
  // Recorded before the lookup, so a request for an API that has no entry still counts as a fetch.
  // The lookup uses find rather than the index operator, which would add an empty entry to the
  // map.
  s_fetches.push_back(api);
  const auto it = s_fake_adapters.find(api);
  return (it != s_fake_adapters.end()) ? it->second : GPUDevice::AdapterInfoList();
}

// The defaults stand for a roomy card: the page offers one scale per 1024 texels of texture size,
// so 16384 gives 16x, and 8 samples give the full multisample list. Without modes the fullscreen
// box holds just "Borderless Fullscreen".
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
  // The counter sees just what happens after its construction, so build it right before the saves
  // to be counted. IN_NONBLOCK lets Count() drain the queue and come back; with a blocking
  // descriptor its last read would hang the test.
  SaveCounter(const std::string& folder, std::string name)
    : m_fd(inotify_init1(IN_NONBLOCK)), m_name(std::move(name))
  {
    // The folder must exist by now. A failed inotify_init1 shows up here as well, because adding a
    // watch to descriptor -1 also returns -1.
    EXPECT_GE(inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
  }
  ~SaveCounter() { close(m_fd); }

  // Drains the queued events and returns the total since construction, not since the previous
  // call: after two saves it returns 2, and after one more save it returns 3.
  int Count()
  {
    // The records are read in place through an inotify_event pointer, so the buffer needs that
    // type's alignment. It must also be large enough for one record with the longest file name,
    // otherwise read fails and the count would stop early.
    alignas(inotify_event) char buffer[4096];
    for (;;)
    {
      // With an empty queue the non-blocking read returns -1, and that is the normal way out of
      // the loop. One read can return several records, hence the inner loop.
      const ssize_t size = read(m_fd, buffer, sizeof(buffer));
      if (size <= 0)
        return m_count;
      for (ssize_t offset = 0; offset < size;)
      {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        // A rename yields a "moved from" event with the temporary name and a "moved to" event with
        // the final one; counting the second alone gives one per save. An event on the folder
        // itself carries no name and has len 0, so len is tested before the name is read.
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && m_name == event->name)
          m_count++;
        // Records vary in length: the fixed part is followed by len bytes, which include the
        // padding after the name. Stepping by sizeof alone would land in the middle of a name.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

private:
  int m_fd;
  std::string m_name;
  int m_count = 0;
};

// The texts in row order. Rows that are hidden or disabled are included, because the loop goes by
// the model's count; ItemOffered is the helper that tells whether a row can be chosen.
QStringList Items(const QComboBox* combo)
{
  QStringList items;
  for (int i = 0; i < combo->count(); i++)
    items.push_back(combo->itemText(i));
  return items;
}

GraphicsSettingsWidget* Page(const SettingsWindow* window)
{
  // Searches the window's children by type. A missing page is reported with EXPECT and not ASSERT,
  // since ASSERT cannot be used in a function that returns a value.
  GraphicsSettingsWidget* page = window->findChild<GraphicsSettingsWidget*>();
  EXPECT_NE(page, nullptr);
  return page;
}

// Builds on the settings window fixture by adding the arcade database and the fake adapter source.
// Tests put values into m_base or write a game file first and construct the window afterwards,
// because the page reads its stored values while it is being built.
class GraphicsPage : public SettingsWindowFixture
{
protected:
  void SetUp() override
  {
    SettingsWindowFixture::SetUp();
    // Both tables are process-wide, so what an earlier test loaded, or changed in an entry, must
    // go before this test's document is loaded.
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    ArcadeDatabase::Internal::ResetForTest();
    // Two games with the same required fields. Only "monitorgame" has a display block, so the
    // defaults its monitor spin boxes show can be told from plain zeros: crop top 10, crop bottom
    // 8 and offset -4.
    const std::string games =
      "  plaingame: {" + ArcadeTest::GameFields() + "}\n" + "  monitorgame: {" + ArcadeTest::GameFields() +
      ", display: {monitorCropTop: 10, monitorCropBottom: 8, monitorOffsetX: -4}}\n";
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeDocument(games, "controlLayouts: {}\n")));
    s_fetches.clear();
    // The card names differ so that a box shows which API's list it holds. Vulkan also has smaller
    // limits and the only fullscreen mode, so a switch to or from it changes the scale,
    // multisample and mode lists too.
    s_fake_adapters = {{RenderAPI::D3D11, {Adapter("D3D11 Card")}},
                       {RenderAPI::D3D12, {Adapter("D3D12 Card")}},
                       {RenderAPI::Vulkan, {Adapter("Vulkan Card", 8192, 4, {"640 x 480 @ 60 hz"})}},
                       {RenderAPI::OpenGL, {Adapter("GL Card")}}};
    // Must be installed before a window is made: constructing the page already performs the first
    // fetch, as RendererRules checks.
    GraphicsSettingsWidget::setAdapterListSource(&FakeAdapters);
  }

  void TearDown() override
  {
    // A null source puts the page back on the device layer's own list, so the static function
    // pointer does not carry this fixture's fake into tests that follow.
    GraphicsSettingsWidget::setAdapterListSource(nullptr);
    SettingsWindowFixture::TearDown();
  }

  static QString HelpOf(SettingsWindow* window, QWidget* widget)
  {
    // Selects the page's category, then imitates the pointer entering the widget. sendEvent
    // delivers the event before it returns, so the help text can be read at once; the plain text
    // drops the markup, which lets tests look for bare phrases.
    window->setCategory("Graphics");
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(widget, &enter);
    return window->helpText()->toPlainText();
  }
};

// Each rule slot is connected after the binding of the value it reads.
TEST_F(GraphicsPage, RulesReadTheValueJustWritten)
{
  // Stored before the window opens. The numerator is checked again after the custom fields have
  // been shown and hidden, which shows that hiding them leaves the key alone.
  m_base->SetIntValue("Display", "CustomAspectRatioNumerator", 16);
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  QComboBox* aspect = Child<QComboBox>(page, "displayAspectRatio");
  const std::vector<QWidget*> custom = {Child<QWidget>(page, "customAspectRatioNumerator"),
                                        Child<QWidget>(page, "customAspectRatioSeparator"),
                                        Child<QWidget>(page, "customAspectRatioDenominator")};
  const auto custom_shown = [&]() {
    int shown = 0;
    // The window is never shown, so isVisible would be false throughout; isVisibleTo asks whether
    // the widget would appear if the page did. A count of 3 or 0 means that the three widgets
    // moved together, while 1 or 2 would mean that the rule missed one.
    for (QWidget* widget : custom)
      shown += widget->isVisibleTo(page) ? 1 : 0;
    return shown;
  };
  EXPECT_EQ(custom_shown(), 0);
  // The change is handled before setCurrentIndex returns. If the visibility slot ran ahead of the
  // binding it would still read the old ratio, and the three fields would stay hidden although
  // "Custom" had been stored.
  aspect->setCurrentIndex(aspect->findText("Custom"));
  EXPECT_EQ(BaseValue("Display", "AspectRatio"), "Custom");
  EXPECT_EQ(custom_shown(), 3);
  aspect->setCurrentIndex(aspect->findText("16:9"));
  EXPECT_EQ(custom_shown(), 0);
  EXPECT_EQ(BaseValue("Display", "CustomAspectRatioNumerator"), "16");

  QComboBox* mode = Child<QComboBox>(page, "gpuDownsampleMode");
  QHBoxLayout* row = Child<QHBoxLayout>(page, "gpuDownsampleLayout");
  QSpinBox* scale = Child<QSpinBox>(page, "gpuDownsampleScale");
  // The row starts with the mode box alone. "Box" puts the scale spin box beside it as item 1, and
  // another mode takes it out of the layout again, so the item count goes from 1 to 2 and back to
  // 1.
  EXPECT_EQ(row->count(), 1);
  mode->setCurrentIndex(1);
  EXPECT_EQ(BaseValue("GPU", "DownsampleMode"), "Box");
  EXPECT_EQ(row->count(), 2);
  EXPECT_EQ(row->indexOf(scale), 1);
  EXPECT_TRUE(scale->isVisibleTo(page));
  // Runs the slot a second time with "Box" still stored: the row must stay at two items, so the
  // slot may not assume that the mode has just changed. The slot is looked up by name at run time,
  // so a rename must be repeated in this string.
  QMetaObject::invokeMethod(page, "onDownsampleModeChanged");
  EXPECT_EQ(row->count(), 2);
  mode->setCurrentIndex(2);
  EXPECT_EQ(row->count(), 1);
  EXPECT_FALSE(scale->isVisibleTo(page));
}

// The name is read twice, by the combo box binding and by the rule that fills the row, and both
// have to accept any case. "box" therefore selects item 1 and gives a row of two items, while an
// unknown name falls to item 0 with the mode box alone.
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
// adapter list and the API-only switches. The same in the global window and in a game's window
// whose game file names the renderer; PGXP is on in the base layer, so its tab follows the renderer.
// A stored renderer this build cannot create is shown, and followed, as Automatic, which runs instead.
TEST_F(GraphicsPage, RendererRules)
{
  m_base->SetBoolValue("GPU", "PGXPEnable", true);
  for (const bool game : {false, true})
  {
    // The list holds a lower-case name, names this build may be unable to create and one that does
    // not parse, so the shown value and the value in effect can differ from the stored text.
    for (const char* stored : {"Automatic", "D3D11", "D3D12", "vulkan", "OpenGL", "Software", "bogus"})
    {
      SCOPED_TRACE(testing::Message() << stored << (game ? " game" : " global"));
      // The expectations are worked out from the renderer that will run, not from the stored name.
      // "bogus" does not parse and becomes Automatic; a renderer the build cannot create parses
      // but is replaced by Automatic in GetRendererThatRuns.
      const GPURenderer renderer =
        System::GetRendererThatRuns(Settings::ParseRendererName(stored).value_or(GPURenderer::Automatic));
      const RenderAPI api = System::GetRenderAPIForRenderer(renderer);
      const bool hardware = renderer != GPURenderer::Software;
      // Holds the global window for one iteration and destroys it at the end. It is built in
      // place, since a widget cannot be copied or moved. A game's window is not owned here;
      // closeGamePropertiesDialogs gets rid of it.
      std::optional<SettingsWindow> global;
      SettingsWindow* window = nullptr;
      // Cleared before the window is built, so that the later comparison counts the fetches made
      // by the construction itself.
      s_fetches.clear();
      if (game)
      {
        SettingsWindow::closeGamePropertiesDialogs();
        // The closed dialogs are deleted through a posted event. No event loop runs in the test,
        // so the event is delivered by hand, and the previous dialog is gone before its file is
        // rewritten and the game is opened again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(FileSystem::WriteStringToFile(GameFile("plaingame").c_str(),
                                                  std::string("[GPU]\nRenderer = ") + stored + "\n", nullptr));
        window = OpenGame("plaingame");
        ASSERT_NE(window, nullptr);
      }
      else
      {
        m_base->SetStringValue("GPU", "Renderer", stored);
        window = &global.emplace();
      }
      GraphicsSettingsWidget* page = Page(window);
      QComboBox* renderer_box = Child<QComboBox>(page, "renderer");
      // An unknown name in a game's file shows no renderer of its own.
      const bool parsed = Settings::ParseRendererName(stored).has_value();
      // In a game's window row 0 is "Use Global Setting", so a renderer sits one row lower than
      // its enum value. A stored name that parses but cannot run here gives Automatic, 0 + 1 = row
      // 1; "bogus" counts as no override and gives row 0.
      const int index = game ? (parsed ? static_cast<int>(renderer) + 1 : 0) : static_cast<int>(renderer);
      EXPECT_EQ(renderer_box->currentIndex(), index);
      // Exactly one fetch for the whole construction. Although several lists and rules depend on
      // the adapter, they have to share its result.
      EXPECT_EQ(s_fetches, std::vector<RenderAPI>{api});

      for (const char* name :
           {"resolutionScaleLabel", "resolutionScale", "msaaModeLabel", "msaaMode", "textureFilteringLabel",
            "textureFiltering", "gpuDownsampleLabel", "gpuDownsampleMode", "gpuDownsampleScale", "trueColor",
            "pgxpEnable", "gpuLineDetectModeLabel", "gpuLineDetectMode", "gpuWireframeModeLabel", "gpuWireframeMode",
            "useSoftwareRendererForReadbacks", "accurateBlending", "pgxpTab", "pgxpGeometryTolerance", "pgxpCulling",
            "pgxpTextureCorrection", "pgxpColorCorrection", "pgxpDepthBuffer"})
        EXPECT_EQ(Child<QWidget>(page, name)->isEnabled(), hardware) << name;
      // Scale 1 without true colour: the rounding, dithering and debanding rules keep these off.
      for (const char* name : {"forceRoundedTexcoords", "scaledDithering", "debanding", "pgxpDepthClearThreshold"})
        EXPECT_FALSE(Child<QWidget>(page, name)->isEnabled()) << name;
      // Sprite filtering is not among the hardware-only widgets; it stays enabled with the
      // software renderer too.
      EXPECT_TRUE(Child<QWidget>(page, "spriteTextureFiltering")->isEnabled());
      QTabWidget* tabs = Child<QTabWidget>(page, "tabs");
      // Tabs are addressed by position, so inserting a tab means adjusting these numbers. Tab 2 is
      // the PGXP tab, which also needs PGXPEnable; that key is set at the top of the test, which
      // leaves the renderer to decide.
      EXPECT_EQ(tabs->isTabEnabled(5), hardware);
      EXPECT_EQ(tabs->isTabEnabled(2), hardware);
      EXPECT_EQ(Child<QWidget>(page, "gpuThread")->isEnabled(), !hardware);
      EXPECT_EQ(Child<QWidget>(page, "blitSwapChain")->isEnabled(), api == RenderAPI::D3D11);
      EXPECT_EQ(Child<QWidget>(page, "threadedPresentation")->isEnabled(), api == RenderAPI::Vulkan);
      // The label and its control follow different rules: the label is enabled for three APIs, the
      // control for Vulkan alone. With a Direct3D API the label would be enabled beside a disabled
      // control.
      EXPECT_EQ(Child<QWidget>(page, "exclusiveFullscreenLabel")->isEnabled(),
                api == RenderAPI::D3D11 || api == RenderAPI::D3D12 || api == RenderAPI::Vulkan);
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
      // The comparison is ordered by the grid's item order, so moving a check box within the
      // layout changes the expected list even when the rules stay the same.
      const QStringList expected =
        hardware ? QStringList{"accurateBlending", "useSoftwareRendererForReadbacks"} : QStringList{"gpuThread"};
      EXPECT_EQ(enabled, expected);

      QStringList adapters = {"(Default)"};
      for (const GPUDevice::AdapterInfo& info : s_fake_adapters[api])
        adapters.push_back(QString::fromStdString(info.name));
      QComboBox* adapter = Child<QComboBox>(page, "adapter");
      // A game's window has the global row on top. Its text is taken from the box itself, so this
      // test fixes the position of that row and the adapters after it, but not its wording.
      if (game)
        adapters.insert(0, adapter->itemText(0));
      EXPECT_EQ(Items(adapter), adapters);
    }
  }
}

// OpenGL's fake card has no modes and Vulkan's has one, so the switch has to refill the adapter
// box and the mode box from one new fetch. The log is cleared after construction and then left to
// grow, which lets later steps check the total.
TEST_F(GraphicsPage, SwitchingTheRendererRefetchesOnlyForAnotherApi)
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
  EXPECT_EQ(Items(Child<QComboBox>(page, "fullscreenMode")),
            (QStringList{"Borderless Fullscreen", "640 x 480 @ 60 hz"}));
  EXPECT_TRUE(Child<QWidget>(page, "fullscreenMode")->isEnabled());

  // Choosing an adapter re-runs the rules without a fetch; the rebuilt box is bound again.
  adapter->setCurrentIndex(1);
  EXPECT_EQ(BaseValue("GPU", "Adapter"), "Vulkan Card");
  EXPECT_EQ(adapter->currentIndex(), 1);
  // Still the single Vulkan fetch from the renderer switch. Choosing an adapter works on the list
  // already held, and "(Default)" removes the key instead of storing a text.
  EXPECT_EQ(s_fetches.size(), 1u);
  adapter->setCurrentIndex(0);
  EXPECT_EQ(BaseValue("GPU", "Adapter"), std::nullopt);

  // An adapter named in the settings that the list lacks gives no modes and the default limits.
  renderer->setCurrentIndex(static_cast<int>(GPURenderer::OpenGL));
  EXPECT_EQ(s_fetches, (std::vector<RenderAPI>{RenderAPI::Vulkan, RenderAPI::OpenGL}));
  EXPECT_EQ(Items(adapter), (QStringList{"(Default)", "GL Card"}));
}

// The row count is one for "Automatic" plus the largest scale, which is the texture limit divided
// by 1024 and at least 1. So 8192 gives 8 + 1 = 9 rows, 16384 gives 17, and 512 divides to 0, is
// raised to 1 and gives 2. Without an adapter the limit is 16x, again 17 rows.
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
    // The 512 case has just the two rows already compared; the checks below would index past its
    // end.
    if (c.items < 9)
      continue;
    EXPECT_EQ(items[2], "2x Native");
    EXPECT_EQ(items[3], "3x Native (for 720p)");
    EXPECT_EQ(items[5], "5x Native (for 1080p)");
    EXPECT_EQ(items[6], "6x Native (for 1440p)");
    EXPECT_EQ(items[8], "8x Native");
    // The 8192 list ends at row 8, "8x Native". Rows 9 to 16 exist only in the 17-row lists.
    if (c.items > 9)
    {
      EXPECT_EQ(items[9], "9x Native (for 4K)");
      EXPECT_EQ(items[16], "16x Native");
    }
  }
}

// Stored values the settings do not take (outside their range, or names this build does not know) show as the
// defaults that are in use, and opening the page leaves their text in the file.
TEST_F(GraphicsPage, ValuesTheSettingsDoNotTakeShowTheDefaultInUse)
{
  const std::pair<const char*, const char*> stored[] = {
    {"GPU/Renderer", "Metal"},   {"GPU/ResolutionScale", "999"}, {"GPU/Multisamples", "-4"},
    {"GPU/TextureFilter", "Blurry"}, {"Display/AspectRatio", "7:banana"}, {"Display/OSDScale", "1500"},
  };
  for (const auto& [name, text] : stored)
  {
    // The table joins section and key with a slash, and the text is cut at the first one:
    // "GPU/ResolutionScale" becomes section "GPU" and key "ResolutionScale".
    const std::string key(name);
    m_base->SetStringValue(key.substr(0, key.find('/')).c_str(), key.substr(key.find('/') + 1).c_str(), text);
  }
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  EXPECT_EQ(Child<QComboBox>(page, "renderer")->currentIndex(), 0);
  EXPECT_EQ(Child<QComboBox>(page, "resolutionScale")->currentText(), "1x Native (Default)");
  EXPECT_EQ(Child<QComboBox>(page, "msaaMode")->currentText(), "Disabled");
  EXPECT_EQ(Child<QComboBox>(page, "textureFiltering")->currentIndex(), 0);
  EXPECT_EQ(Child<QComboBox>(page, "displayAspectRatio")->currentIndex(), 0);
  EXPECT_EQ(Child<QSpinBox>(page, "osdScale")->value(), 100);
  // Read back after the page has been built. The boxes now show defaults such as 1x and 100, so a
  // binding that wrote what it shows would have replaced "999" or "1500" here.
  for (const auto& [name, text] : stored)
  {
    const std::string key(name);
    EXPECT_EQ(BaseValue(key.substr(0, key.find('/')).c_str(), key.substr(key.find('/') + 1).c_str()), text) << name;
  }
}

// In these cases rounding needs a fixed scale above 1 and filter item 0, dithering needs any scale
// but 1 with true colour off, debanding follows true colour, and accurate blending is its
// opposite. Scale 0 is "Automatic": it turns dithering on but leaves rounding off.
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
  // One window serves all cases, so each starts from the state the previous one left and the rules
  // are tested on live changes. In the global window the row number equals the scale, with row 0
  // for "Automatic".
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.scale << " " << c.filter << " " << c.true_color);
    Child<QComboBox>(page, "resolutionScale")->setCurrentIndex(c.scale);
    Child<QComboBox>(page, "textureFiltering")->setCurrentIndex(c.filter);
    Child<QCheckBox>(page, "trueColor")->setChecked(c.true_color);
    // The first case selects row 1, which is already current. No change is signalled and nothing
    // is written, so there is no stored text to compare for scale 1.
    if (c.scale != 1)
    {
      EXPECT_EQ(BaseValue("GPU", "ResolutionScale"), std::to_string(c.scale));
    }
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
    // The check box is on another page of the same window. The tab has to react while the window
    // is open, so the two pages are linked and the graphics page does not merely read the setting
    // when it is built.
    QCheckBox* menu = Child<QCheckBox>(window.findChild<AdvancedSettingsWidget*>(), "showDebugMenu");
    menu->click();
    EXPECT_TRUE(tabs->isTabVisible(6));
    menu->click();
    EXPECT_FALSE(tabs->isTabVisible(6));
  }
  // The order matters: the first pass runs with the menu off, as the second click above left it,
  // and the second pass stores true before it opens a new dialog. A game's window takes the state
  // from the base layer.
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
  // The game's values differ from the global ones, so each rule has a visible result before and
  // after the keys go. "Keep" is bound to none of the combo boxes below, so the file still holds a
  // key after the loop has removed the others.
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
  // The game's Vulkan outweighs the global Software, and its 4:3 and Adaptive hide the fields that
  // the global Custom and Box would show.
  EXPECT_TRUE(Child<QWidget>(page, "resolutionScale")->isEnabled());
  EXPECT_FALSE(Child<QWidget>(page, "customAspectRatioNumerator")->isVisibleTo(page));
  EXPECT_FALSE(Child<QWidget>(page, "gpuDownsampleScale")->isVisibleTo(page));
  // Scale 2 is row 3 here: row 0 is the global setting, row 1 "Automatic", row 2 1x and row 3 2x.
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
  // The renderer comes first, so the global Software is in effect for the remaining rows and
  // hardware-only boxes are disabled. setCurrentIndex works on a disabled box all the same, and
  // its key must still be removed.
  for (const auto& c : combos)
  {
    QComboBox* combo = Child<QComboBox>(page, c.widget);
    EXPECT_TRUE(combo->itemText(0).startsWith("Use Global Setting [")) << c.widget;
    // Makes sure that the key was there, so that its absence after the change is the work of the
    // combo box and not of a misspelt name in the table.
    EXPECT_TRUE(FileValue(GameFile("plaingame"), c.section, c.key).has_value()) << c.widget;
    combo->setCurrentIndex(0);
    EXPECT_EQ(FileValue(GameFile("plaingame"), c.section, c.key), std::nullopt) << c.widget;
  }
  EXPECT_EQ(Child<QComboBox>(page, "renderer")->itemText(0), "Use Global Setting [Software]");
  // With the overrides gone the same rules read the base layer: Software disables the scale,
  // Custom shows the ratio fields and Box shows the downsample scale. The dialog was not reopened
  // in between.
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
  // The tab normally holds two items; a game with a database entry gets the monitor group inserted
  // between them at index 1.
  ASSERT_EQ(tab->count(), 3);
  QGroupBox* group = qobject_cast<QGroupBox*>(tab->itemAt(1)->widget());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "Arcade Monitor Adjustment");
  // The boxes are told apart by the order in which they became children of the group: top, bottom,
  // offset. Creating them in another order would swap the meaning of the checks below.
  const QList<QSpinBox*> boxes = group->findChildren<QSpinBox*>();
  ASSERT_EQ(boxes.size(), 3);
  QSpinBox* top = boxes[0];
  QSpinBox* bottom = boxes[1];
  QSpinBox* offset = boxes[2];
  QPushButton* restore = group->findChild<QPushButton*>();
  // The box stops at 64 although the entry says 80, and the stored offset of -100 is shown as -64.
  // Only the display is limited: the help text gives the entry's 80, and the file keeps -100 with
  // no key added for the crop.
  EXPECT_EQ(top->value(), 64);
  EXPECT_EQ(bottom->value(), 8);
  EXPECT_EQ(offset->value(), -64);
  EXPECT_EQ(offset->minimum(), -64);
  EXPECT_TRUE(HelpOf(window, top).contains("DedareVO: 80"));
  EXPECT_EQ(FileValue(file, "Display", "ArcadeMonitorCropTop"), std::nullopt);
  EXPECT_EQ(FileValue(file, "Display", "ArcadeMonitorOffsetX"), "-100");
  // The button is enabled while the file holds at least one of the three monitor keys; here that
  // is the stored offset.
  EXPECT_TRUE(restore->isEnabled());

  bottom->setValue(9);
  EXPECT_EQ(FileValue(file, "Display", "ArcadeMonitorCropBottom"), "9");
  // Choosing the database's own value again removes the key rather than storing an 8, so the file
  // keeps real differences alone. The button stays enabled because of the offset key, and goes off
  // when the offset returns to -4.
  bottom->setValue(8);
  EXPECT_EQ(FileValue(file, "Display", "ArcadeMonitorCropBottom"), std::nullopt);
  EXPECT_TRUE(restore->isEnabled());
  offset->setValue(-4);
  EXPECT_EQ(FileValue(file, "Display", "ArcadeMonitorOffsetX"), std::nullopt);
  EXPECT_FALSE(restore->isEnabled());

  // Created after the earlier edits, so it starts from zero. The two edits that follow are saved
  // one by one, which gives 2.
  SaveCounter saves(EmuFolders::GameSettings, "monitorgame.ini");
  top->setValue(20);
  offset->setValue(30);
  EXPECT_EQ(saves.Count(), 2);
  EXPECT_TRUE(restore->isEnabled());
  // Connected after the edits, so the spies hear just what the button causes.
  QSignalSpy top_changes(top, &QSpinBox::valueChanged);
  QSignalSpy offset_changes(offset, &QSpinBox::valueChanged);
  restore->click();
  // One more save for removing two stored keys, so the button works in a single step. The boxes go
  // back to the database values without emitting valueChanged; a signal would run the normal edit
  // path and save again for each box.
  EXPECT_EQ(saves.Count(), 3);
  EXPECT_EQ(top_changes.count() + offset_changes.count(), 0);
  for (const char* key : {"ArcadeMonitorCropTop", "ArcadeMonitorCropBottom", "ArcadeMonitorOffsetX"})
    EXPECT_EQ(FileValue(file, "Display", key), std::nullopt) << key;
  EXPECT_EQ(top->value(), 64);
  EXPECT_EQ(bottom->value(), 8);
  EXPECT_EQ(offset->value(), -4);
  EXPECT_FALSE(restore->isEnabled());
}

// The group needs an entry in the database. The global window has no game, and "unknowngame" is
// not in the document that SetUp loads, so in both cases the tab keeps its two ordinary items.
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

TEST_F(GraphicsPage, HelpTexts)
{
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  // Each text needs to be only a part of the help shown. The line break after 300 pins the end of
  // the number, so that 300.00 or 3000 would not match.
  const struct
  {
    const char* widget;
    const char* expected;
  } cases[] = {
    {"renderer", "Recommended Value: Automatic"},
    {"displayCropMode", "Recommended Value: Only Overscan Area"},
    {"displayScaling", "Scaling"},
    {"forceNTSCTimings", "must remain disabled unless explicitly required"},
    {"displayRotation", "Recommended Value: No Rotation"},
    {"pgxpDepthClearThreshold", "Recommended Value: 300\n"},
    {"screenshotQuality", "Recommended Value: 85%"},
    {"audioCaptureBitrate", "Recommended Value: 160 kbps"},
    {"showStatusIndicators", "in its \"normal\" state"},
    {"videoCaptureArguments", "For example: \"crf = 21 : preset = veryfast\""},
    {"disableRasterOrderViews", "drivers. Only for developer use."},
    {"threadedPresentation", "Recommended Value: Unchecked"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(HelpOf(&window, Child<QWidget>(page, c.widget)).contains(c.expected)) << c.widget;
  // The defaults in effect must agree with the recommendations in the help: row 1 is the crop mode
  // named above.
  EXPECT_EQ(Child<QComboBox>(page, "displayCropMode")->currentIndex(), 1);
  EXPECT_EQ(Child<QComboBox>(page, "displayScaling")->currentText(), "Bilinear (Smooth)");
}

// The real adapter list of the API the core gives OpenGL (empty until an OpenGL adapter list
// exists) is what the page shows.
TEST_F(GraphicsPage, RealAdapterListFillsTheAdapterBox)
{
  // Undoes the fake that SetUp installed, before the window is built. The expected names come from
  // the same device call, so the test holds on a machine with or without OpenGL adapters.
  GraphicsSettingsWidget::setAdapterListSource(nullptr);
  m_base->SetStringValue("GPU", "Renderer", "OpenGL");
  SettingsWindow window;
  QComboBox* adapter = Child<QComboBox>(Page(&window), "adapter");
  QStringList expected = {"(Default)"};
  for (const GPUDevice::AdapterInfo& info : GPUDevice::GetAdapterListForAPI(RenderAPI::OpenGL))
    expected.push_back(QString::fromStdString(info.name));
  EXPECT_EQ(Items(adapter), expected);
  // A lone "(Default)" offers no choice, so the box is enabled only when at least one adapter
  // follows it.
  EXPECT_EQ(adapter->isEnabled(), expected.size() > 1);
}

} // namespace

namespace {

// The tab needs a hardware renderer and PGXPEnable together. Colour correction also needs texture
// correction, and the depth threshold also needs the depth buffer. The first two rows have both
// inner switches on and yet expect nothing enabled; the last two have one inner switch each.
TEST_F(GraphicsPage, PGXPRules)
{
  const struct
  {
    const char* renderer;
    bool enable, texture_correction, depth_buffer;
    bool tab, color_correction, depth_threshold;
  } cases[] = {
    {"OpenGL", false, true, true, false, false, false}, {"Software", true, true, true, false, false, false},
    {"OpenGL", true, true, false, true, true, false},   {"Vulkan", true, false, true, true, false, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.renderer << " " << c.enable << c.texture_correction << c.depth_buffer);
    m_base->SetStringValue("GPU", "Renderer", c.renderer);
    m_base->SetBoolValue("GPU", "PGXPEnable", c.enable);
    m_base->SetBoolValue("GPU", "PGXPTextureCorrection", c.texture_correction);
    m_base->SetBoolValue("GPU", "PGXPDepthBuffer", c.depth_buffer);
    SettingsWindow window;
    GraphicsSettingsWidget* page = Page(&window);
    QTabWidget* tabs = Child<QTabWidget>(page, "tabs");
    EXPECT_EQ(tabs->widget(2)->objectName(), "pgxpTab");
    // The rules disable the tab but never hide it in these cases; hiding is used for the debug
    // tab.
    EXPECT_TRUE(tabs->isTabVisible(2));
    EXPECT_EQ(tabs->isTabEnabled(2), c.tab);
    for (const char* name : {"pgxpGeometryTolerance", "pgxpCulling", "pgxpTextureCorrection", "pgxpCPU",
                             "pgxpVertexCache", "pgxpPreserveProjPrecision", "pgxpDepthBuffer"})
      EXPECT_EQ(Child<QWidget>(page, name)->isEnabled(), c.tab) << name;
    EXPECT_EQ(Child<QWidget>(page, "pgxpColorCorrection")->isEnabled(), c.color_correction);
    EXPECT_EQ(Child<QWidget>(page, "pgxpDepthClearThreshold")->isEnabled(), c.depth_threshold);
    EXPECT_EQ(Child<QWidget>(page, "pgxpDepthClearThresholdLabel")->isEnabled(), c.depth_threshold);
  }
}

TEST_F(GraphicsPage, PGXPSwitchesTakeEffectAtOnce)
{
  // PGXPEnable is not stored, so the tab starts disabled and the clicks below have to change it in
  // the open window. Colour correction is stored as true, to follow what happens to a value whose
  // box gets disabled.
  m_base->SetStringValue("GPU", "Renderer", "OpenGL");
  m_base->SetBoolValue("GPU", "PGXPColorCorrection", true);
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  QTabWidget* tabs = Child<QTabWidget>(page, "tabs");
  EXPECT_FALSE(tabs->isTabEnabled(2));
  Child<QCheckBox>(page, "pgxpEnable")->click();
  EXPECT_TRUE(tabs->isTabEnabled(2));
  QCheckBox* color = Child<QCheckBox>(page, "pgxpColorCorrection");
  EXPECT_TRUE(color->isEnabled());
  Child<QCheckBox>(page, "pgxpTextureCorrection")->click();
  EXPECT_EQ(BaseValue("GPU", "PGXPTextureCorrection"), "false");
  EXPECT_FALSE(color->isEnabled());
  // Disabling colour correction neither unchecks it nor rewrites its key, so the user's choice is
  // back when texture correction is switched on again.
  EXPECT_TRUE(color->isChecked());
  EXPECT_EQ(BaseValue("GPU", "PGXPColorCorrection"), "true");
  Child<QCheckBox>(page, "pgxpDepthBuffer")->click();
  EXPECT_TRUE(Child<QWidget>(page, "pgxpDepthClearThreshold")->isEnabled());

  QDoubleSpinBox* tolerance = Child<QDoubleSpinBox>(page, "pgxpGeometryTolerance");
  // The default of -1 is shown with two decimals and the unit. One step adds 0.25, so the stored
  // text becomes "-0.75", without the unit.
  EXPECT_EQ(tolerance->text(), "-1.00px");
  tolerance->stepUp();
  EXPECT_EQ(BaseValue("GPU", "PGXPTolerance"), "-0.75");
  EXPECT_EQ(Child<QDoubleSpinBox>(page, "pgxpDepthClearThreshold")->value(), 300.0);
}

// Every check box's key and default, and the keys its change writes.
TEST_F(GraphicsPage, CheckBoxesBindTheirKeys)
{
  // These settings and the scale of 2 switch on most of the rules that would otherwise disable
  // boxes in the table. The boxes still disabled are covered by the note in the loop.
  m_base->SetStringValue("GPU", "Renderer", "Vulkan");
  m_base->SetBoolValue("GPU", "PGXPEnable", true);
  m_base->SetBoolValue("TextureReplacements", "EnableVRAMWriteReplacements", true);
  m_base->SetBoolValue("TextureReplacements", "DumpVRAMWrites", true);
  m_base->SetIntValue("GPU", "ResolutionScale", 2);
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  // Widget names and keys do not always match, as "showInput" with "ShowInputs" and "showSettings"
  // with "ShowEnhancements". A key with a typing error would go unnoticed in the page itself, so
  // the section, the key and the default are spelled out here.
  const struct
  {
    const char* widget;
    const char* section;
    const char* key;
    bool default_value;
  } cases[] = {
    {"showOSDMessages", "Display", "ShowOSDMessages", true},
    {"showFPS", "Display", "ShowFPS", false},
    {"showSpeed", "Display", "ShowSpeed", false},
    {"showResolution", "Display", "ShowResolution", false},
    {"showCPU", "Display", "ShowCPU", false},
    {"showGPU", "Display", "ShowGPU", false},
    {"showInput", "Display", "ShowInputs", false},
    {"showGPUStatistics", "Display", "ShowGPUStatistics", false},
    {"showLatencyStatistics", "Display", "ShowLatencyStatistics", false},
    {"showStatusIndicators", "Display", "ShowStatusIndicators", true},
    {"showFrameTimes", "Display", "ShowFrameTimes", false},
    {"showSettings", "Display", "ShowEnhancements", false},
    {"gpuThread", "GPU", "UseThread", true},
    {"threadedPresentation", "GPU", "ThreadedPresentation", false},
    {"disableMailboxPresentation", "Display", "DisableMailboxPresentation", false},
    {"stretchDisplayVertically", "Display", "StretchVertically", false},
    {"blitSwapChain", "Display", "UseBlitSwapChain", false},
    {"scaledDithering", "GPU", "ScaledDithering", true},
    {"useSoftwareRendererForReadbacks", "GPU", "UseSoftwareRendererForReadbacks", false},
    {"forceRoundedTexcoords", "GPU", "ForceRoundTextureCoordinates", false},
    {"accurateBlending", "GPU", "AccurateBlending", false},
    {"pgxpCulling", "GPU", "PGXPCulling", true},
    {"pgxpPreserveProjPrecision", "GPU", "PGXPPreserveProjFP", false},
    {"pgxpCPU", "GPU", "PGXPCPU", false},
    {"pgxpVertexCache", "GPU", "PGXPVertexCache", false},
    {"pgxpDisableOn2DPolygons", "GPU", "PGXPDisableOn2DPolygons", false},
    {"widescreenHack", "GPU", "WidescreenHack", false},
    {"force43For24Bit", "Display", "Force4_3For24Bit", false},
    {"chromaSmoothingFor24Bit", "GPU", "ChromaSmoothing24Bit", false},
    {"disableInterlacing", "GPU", "DisableInterlacing", false},
    {"forceNTSCTimings", "GPU", "ForceNTSCTimings", false},
    {"preloadTextureReplacements", "TextureReplacements", "PreloadTextures", false},
    {"useOldMDECRoutines", "Hacks", "UseOldMDECRoutines", false},
    {"setVRAMWriteAlphaChannel", "TextureReplacements", "DumpVRAMWriteForceAlphaChannel", true},
    {"useDebugDevice", "GPU", "UseDebugDevice", false},
    {"disableShaderCache", "GPU", "DisableShaderCache", false},
    {"disableDualSource", "GPU", "DisableDualSourceBlend", false},
    {"disableFramebufferFetch", "GPU", "DisableFramebufferFetch", false},
    {"disableTextureBuffers", "GPU", "DisableTextureBuffers", false},
    {"disableTextureCopyToSelf", "GPU", "DisableTextureCopyToSelf", false},
    {"disableMemoryImport", "GPU", "DisableMemoryImport", false},
    {"disableRasterOrderViews", "GPU", "DisableRasterOrderViews", false},
    {"enableVideoCaptureArguments", "MediaCapture", "VideoCodecUseArgs", false},
    {"enableAudioCaptureArguments", "MediaCapture", "AudioCodecUseArgs", false},
  };
  for (const auto& c : cases)
  {
    QCheckBox* box = Child<QCheckBox>(page, c.widget);
    // The default is checked before the box is toggled. Toggling to the opposite value guarantees
    // a change signal and therefore a write: a default of true must give the text "false".
    EXPECT_EQ(box->isChecked(), c.default_value) << c.widget;
    // Some are disabled with this renderer; the binding writes all the same.
    box->setChecked(!c.default_value);
    EXPECT_EQ(BaseValue(c.section, c.key), c.default_value ? "false" : "true") << c.widget;
  }
  QSpinBox* scale = Child<QSpinBox>(page, "osdScale");
  EXPECT_EQ(scale->value(), 100);
  scale->setValue(150);
  EXPECT_EQ(BaseValue("Display", "OSDScale"), "150");
  EXPECT_EQ(Child<QSpinBox>(page, "screenshotQuality")->value(), 85);
}

TEST_F(GraphicsPage, CaptureListsComeFromTheCatalog)
{
  // Stored before the page opens, to see how a codec that no list contains is shown and whether
  // its key survives.
  m_base->SetStringValue("MediaCapture", "VideoCodec", "nosuch");
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  QComboBox* backend = Child<QComboBox>(page, "mediaCaptureBackend");
  QComboBox* container = Child<QComboBox>(page, "captureContainer");
  QComboBox* video = Child<QComboBox>(page, "videoCaptureCodec");
  QComboBox* audio = Child<QComboBox>(page, "audioCaptureCodec");
  EXPECT_EQ(Items(backend), (QStringList{"Media Foundation", "FFmpeg"}));
  EXPECT_EQ(backend->currentIndex(), 1);

  // Compares the boxes with the capture catalog for one back end. The codec lists also depend on
  // the container, so the container currently selected is passed on, and the + 1 is the "Default"
  // row that comes before the catalog's codecs.
  const auto expect_lists = [&](MediaCaptureBackend which) {
    const MediaCapture::ContainerList containers = MediaCapture::GetContainerList(which);
    // Ends the lambda if the counts differ, because the loop below indexes the catalog's list with
    // the box's row numbers.
    ASSERT_EQ(container->count(), static_cast<int>(containers.size()));
    for (int i = 0; i < container->count(); i++)
    {
      EXPECT_EQ(container->itemText(i).toStdString(), containers[i].second + " (" + containers[i].first + ")");
      EXPECT_EQ(container->itemData(i).toString().toStdString(), containers[i].first);
    }
    const std::string current = container->currentData().toString().toStdString();
    EXPECT_EQ(video->count(), static_cast<int>(MediaCapture::GetVideoCodecList(which, current.c_str()).size()) + 1);
    EXPECT_EQ(audio->count(), static_cast<int>(MediaCapture::GetAudioCodecList(which, current.c_str()).size()) + 1);
    EXPECT_EQ(video->itemText(0), "Default");
    EXPECT_EQ(audio->itemText(0), "Default");
  };
  expect_lists(MediaCaptureBackend::FFmpeg);
  EXPECT_EQ(container->count(), 6);
  EXPECT_EQ(container->currentData().toString(), "mp4");
  // Row 0 is "Default", so a codec from the catalog must be at row 1 or later; findData returns -1
  // when it is absent.
  EXPECT_GE(video->findData(QStringLiteral("libx264")), 1);
  // A codec the list lacks is shown as the binder shows any unmatched text, and left stored.
  EXPECT_EQ(video->currentIndex(), 0);
  EXPECT_EQ(BaseValue("MediaCapture", "VideoCodec"), "nosuch");

  // The container changes first, since it refills the codec box; the row of "ffv1" is looked up in
  // the refilled list afterwards.
  container->setCurrentIndex(container->findData(QStringLiteral("mkv")));
  EXPECT_EQ(BaseValue("MediaCapture", "Container"), "mkv");
  expect_lists(MediaCaptureBackend::FFmpeg);
  video->setCurrentIndex(video->findData(QStringLiteral("ffv1")));
  EXPECT_EQ(BaseValue("MediaCapture", "VideoCodec"), "ffv1");

  backend->setCurrentIndex(0);
  EXPECT_EQ(BaseValue("MediaCapture", "Backend"), "MediaFoundation");
  EXPECT_EQ(container->count(), 4);
  expect_lists(MediaCaptureBackend::MediaFoundation);
  backend->setCurrentIndex(1);
  EXPECT_EQ(container->count(), 6);
  // The earlier choice is selected again after the trip through Media Foundation's shorter list,
  // so refilling the boxes for another back end did not replace the stored container.
  EXPECT_EQ(container->currentData().toString(), "mkv");
}

TEST_F(GraphicsPage, CaptureBackendNamesKeepTheirCase)
{
  m_base->SetStringValue("MediaCapture", "Backend", "ffmpeg");
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  EXPECT_EQ(Child<QComboBox>(page, "mediaCaptureBackend")->currentIndex(), 1);
  EXPECT_EQ(Child<QComboBox>(page, "captureContainer")->count(),
            static_cast<int>(MediaCapture::GetContainerList(MediaCaptureBackend::MediaFoundation).size()));
  EXPECT_EQ(BaseValue("MediaCapture", "Backend"), "ffmpeg");
}

TEST_F(GraphicsPage, CaptureEnableRules)
{
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  QCheckBox* video = Child<QCheckBox>(page, "enableVideoCapture");
  QCheckBox* automatic = Child<QCheckBox>(page, "videoCaptureResolutionAuto");
  QCheckBox* audio = Child<QCheckBox>(page, "enableAudioCapture");
  // The size fields depend on two switches: video capture on and automatic resolution off. Both
  // hold by default, so the fields start enabled.
  const auto size_enabled = [&]() {
    return Child<QWidget>(page, "videoCaptureWidth")->isEnabled() && Child<QWidget>(page, "xLabel")->isEnabled() &&
           Child<QWidget>(page, "videoCaptureHeight")->isEnabled();
  };
  EXPECT_TRUE(size_enabled());
  video->click();
  EXPECT_FALSE(size_enabled());
  for (const char* name : {"videoCaptureCodec", "videoCaptureBitrate", "videoCaptureResolutionAuto",
                           "enableVideoCaptureArguments", "videoCaptureArguments"})
    EXPECT_FALSE(Child<QWidget>(page, name)->isEnabled()) << name;
  video->click();
  EXPECT_TRUE(size_enabled());
  automatic->click();
  EXPECT_FALSE(size_enabled());
  // Off and on again with automatic resolution still checked. Switching video capture on must ask
  // the second rule as well, not simply enable what it disabled before.
  video->click();
  video->click();
  EXPECT_FALSE(size_enabled());
  automatic->click();
  EXPECT_TRUE(size_enabled());

  // The audio group has one switch and no inner rule, so these widgets go off and come back
  // together.
  const char* audio_widgets[] = {"audioCaptureCodecLabel", "audioCaptureCodec", "audioCaptureBitrateLabel",
                                 "audioCaptureBitrate", "enableAudioCaptureArguments", "audioCaptureArguments"};
  audio->click();
  for (const char* name : audio_widgets)
    EXPECT_FALSE(Child<QWidget>(page, name)->isEnabled()) << name;
  audio->click();
  for (const char* name : audio_widgets)
    EXPECT_TRUE(Child<QWidget>(page, name)->isEnabled()) << name;

  // The "Extra Arguments" boxes decide only whether a capture uses the text.
  Child<QCheckBox>(page, "enableVideoCaptureArguments")->click();
  Child<QCheckBox>(page, "enableAudioCaptureArguments")->click();
  EXPECT_TRUE(Child<QWidget>(page, "videoCaptureArguments")->isEnabled());
  EXPECT_TRUE(Child<QWidget>(page, "audioCaptureArguments")->isEnabled());
}

// Each encoder has its own argument key.
TEST_F(GraphicsPage, VideoArgumentsHaveTheirOwnKey)
{
  m_base->SetStringValue("MediaCapture", "AudioCodecArgs", "compression_level=4");
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  QLineEdit* video = Child<QLineEdit>(page, "videoCaptureArguments");
  QLineEdit* audio = Child<QLineEdit>(page, "audioCaptureArguments");
  EXPECT_EQ(video->text(), "");
  EXPECT_EQ(audio->text(), "compression_level=4");
  video->setText(QStringLiteral("pixel_format=yuv444p"));
  EXPECT_EQ(BaseValue("MediaCapture", "VideoCodecArgs"), "pixel_format=yuv444p");
  EXPECT_EQ(BaseValue("MediaCapture", "AudioCodecArgs"), "compression_level=4");
  EXPECT_EQ(audio->text(), "compression_level=4");

  // A second window reads the texts from the settings and not from the first window's line edits,
  // which shows that each argument text was stored under its own key.
  SettingsWindow reopened;
  EXPECT_EQ(Child<QLineEdit>(Page(&reopened), "videoCaptureArguments")->text(), "pixel_format=yuv444p");
  EXPECT_EQ(Child<QLineEdit>(Page(&reopened), "audioCaptureArguments")->text(), "compression_level=4");
}

TEST_F(GraphicsPage, TextureReplacementAndDebugTabs)
{
  // Preloading is stored as true while replacements are off: the box must be disabled yet checked,
  // and enabling replacements has to leave the stored value alone.
  m_base->SetBoolValue("TextureReplacements", "PreloadTextures", true);
  m_base->SetBoolValue("GPU", "UseDebugDevice", true);
  m_base->SetBoolValue("Main", "ShowDebugMenu", false);
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  QCheckBox* preload = Child<QCheckBox>(page, "preloadTextureReplacements");
  EXPECT_FALSE(preload->isEnabled());
  EXPECT_TRUE(preload->isChecked());
  Child<QCheckBox>(page, "vramWriteReplacement")->click();
  EXPECT_TRUE(preload->isEnabled());
  EXPECT_EQ(BaseValue("TextureReplacements", "PreloadTextures"), "true");

  QSpinBox* width = Child<QSpinBox>(page, "minDumpedVRAMWriteWidth");
  QSpinBox* height = Child<QSpinBox>(page, "minDumpedVRAMWriteHeight");
  EXPECT_FALSE(width->isEnabled());
  Child<QCheckBox>(page, "vramWriteDumping")->click();
  EXPECT_TRUE(width->isEnabled() && height->isEnabled());
  EXPECT_TRUE(Child<QWidget>(page, "setVRAMWriteAlphaChannel")->isEnabled());
  width->setValue(1024);
  // Both boxes get 1024, but the height box stops at 512 and stores that. The limits differ, 1024
  // for the width and 512 for the height.
  height->setValue(1024);
  EXPECT_EQ(BaseValue("TextureReplacements", "DumpVRAMWriteWidthThreshold"), "1024");
  EXPECT_EQ(BaseValue("TextureReplacements", "DumpVRAMWriteHeightThreshold"), "512");

  // Hiding the debug tab does not reset what is on it: the debug device stays checked and stored.
  EXPECT_FALSE(Child<QTabWidget>(page, "tabs")->isTabVisible(6));
  EXPECT_TRUE(Child<QCheckBox>(page, "useDebugDevice")->isChecked());
  EXPECT_EQ(BaseValue("GPU", "UseDebugDevice"), "true");
}

TEST_F(GraphicsPage, MultisampleModesFollowTheAdapter)
{
  s_fake_adapters[RenderAPI::Vulkan] = {Adapter("Vulkan Card", 16384, 4)};
  m_base->SetStringValue("GPU", "Renderer", "Vulkan");
  m_base->SetIntValue("GPU", "Multisamples", 4);
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  QComboBox* msaa = Child<QComboBox>(page, "msaaMode");
  // "Disabled" comes first, then the MSAA modes in powers of two up to the adapter's limit, then
  // the same counts as SSAA. A limit of 4 gives 1 + 2 + 2 = 5 rows, and 4 stored samples without
  // per-sample shading are row 2.
  EXPECT_EQ(Items(msaa), (QStringList{"Disabled", "2x MSAA", "4x MSAA", "2x SSAA", "4x SSAA"}));
  EXPECT_EQ(msaa->currentIndex(), 2);
  // One row stands for two keys. Row 4 is 4x SSAA, so the count stays 4 and per-sample shading
  // becomes true; "Disabled" writes one sample and false instead of removing the keys.
  msaa->setCurrentIndex(4);
  EXPECT_EQ(BaseValue("GPU", "Multisamples"), "4");
  EXPECT_EQ(BaseValue("GPU", "PerSampleShading"), "true");
  msaa->setCurrentIndex(0);
  EXPECT_EQ(BaseValue("GPU", "Multisamples"), "1");
  EXPECT_EQ(BaseValue("GPU", "PerSampleShading"), "false");

  // Without adapter information the list goes up to 8 samples.
  Child<QComboBox>(page, "renderer")->setCurrentIndex(static_cast<int>(GPURenderer::D3D12));
  // The list now held by the page is not affected; the emptied map counts at the next fetch, which
  // the switch to OpenGL causes. The result is 1 + 3 + 3 = 7 rows.
  s_fake_adapters.clear();
  Child<QComboBox>(page, "renderer")->setCurrentIndex(static_cast<int>(GPURenderer::OpenGL));
  EXPECT_EQ(msaa->count(), 7);
  EXPECT_EQ(msaa->itemText(6), "8x SSAA");

  SettingsWindow* game = OpenGame("plaingame");
  ASSERT_NE(game, nullptr);
  QComboBox* game_msaa = Child<QComboBox>(Page(game), "msaaMode");
  EXPECT_EQ(game_msaa->itemText(0), "Use Global Setting");
  EXPECT_EQ(game_msaa->currentIndex(), 0);
  // Row 2 is 2x MSAA here, after the global row and "Disabled". Going back to row 0 must remove
  // both keys, because a leftover PerSampleShading would still override the global one.
  game_msaa->setCurrentIndex(2);
  EXPECT_EQ(FileValue(GameFile("plaingame"), "GPU", "Multisamples"), "2");
  game_msaa->setCurrentIndex(0);
  EXPECT_EQ(FileValue(GameFile("plaingame"), "GPU", "Multisamples"), std::nullopt);
  EXPECT_EQ(FileValue(GameFile("plaingame"), "GPU", "PerSampleShading"), std::nullopt);
}

} // namespace

namespace {

// The page's capture choices, saved, drive a capture of a running machine (the headless harness on
// the surfaceless OpenGL device).
TEST_F(GraphicsPage, CaptureChoicesReachARealCapture)
{
  {
    // The page and its window are gone before the capture starts; what follows can depend only on
    // what they stored.
    SettingsWindow window;
    GraphicsSettingsWidget* page = Page(&window);
    ASSERT_EQ(Child<QComboBox>(page, "mediaCaptureBackend")->currentText(), "FFmpeg");
    QComboBox* container = Child<QComboBox>(page, "captureContainer");
    container->setCurrentIndex(container->findData(QStringLiteral("mkv")));
    QComboBox* codec = Child<QComboBox>(page, "videoCaptureCodec");
    codec->setCurrentIndex(codec->findData(QStringLiteral("ffv1")));
    // The argument text alone has no effect on a capture; this switch makes the capture use it.
    Child<QCheckBox>(page, "enableVideoCaptureArguments")->setChecked(true);
    Child<QLineEdit>(page, "videoCaptureArguments")->setText(QStringLiteral("pixel_format=yuv444p"));
    Child<QSpinBox>(page, "videoCaptureWidth")->setValue(320);
    Child<QSpinBox>(page, "videoCaptureHeight")->setValue(240);
  }
  // The capture runs in another process, which reads the settings from the file, so the layer must
  // be on disk before the command starts.
  ASSERT_TRUE(m_base->Save(nullptr));
  const std::string videos = m_dir.File("videos");
  ASSERT_TRUE(FileSystem::CreateDirectory(videos.c_str(), false, nullptr));
  // llvmpipe's threads are more than the leak checker can follow at exit.
  const std::string output =
    RunCommand("LSAN_OPTIONS=detect_leaks=0 " + std::string(VORLAX_HEADLESS_PATH) + " --bios " +
               TestSupport::GuestProgramPath("headless_draw_sound.bin") + " --seconds 1 --settings " + BasePath() +
               " --capture " + videos + " 2>&1");
  const std::vector<std::string> files = [&]() {
    std::vector<std::string> names;
    std::vector<FileSystem::FindResult> results;
    FileSystem::FindFiles(videos.c_str(), "*", FileSystem::Files, &results);
    for (const FileSystem::FindResult& result : results)
      names.push_back(result.file_name);
    return names;
  }();
  // Exactly one file is expected. The program's output is attached to the message because a
  // failure in the other process is visible nowhere else.
  ASSERT_EQ(files.size(), 1u) << output;
  EXPECT_TRUE(files[0].ends_with(".mkv")) << files[0];
  const std::vector<CaptureFixture::Stream> streams = CaptureFixture::Probe(files[0]);
  const CaptureFixture::Stream* video = CaptureFixture::FindStream(streams, "video");
  ASSERT_NE(video, nullptr) << output;
  // The codec and the pixel format come from the recorded stream itself. The container, codec and
  // argument text therefore made the whole way from the boxes through the file to the encoder.
  EXPECT_EQ(video->at("codec_name"), "ffv1");
  EXPECT_EQ(video->at("pix_fmt"), "yuv444p");
}

} // namespace

#include "qt_host_commit.h"

#include <QtGui/QStandardItemModel>

namespace {

// Offered: listed in the drop-down and reachable.
bool ItemOffered(const QComboBox* combo, int index)
{
  // A row can be withheld in two places, as a disabled item in the model and as a hidden row in
  // the drop-down view, and both are asked. A box whose model or view is of another type, or an
  // index without an item, counts as not offered.
  const QStandardItemModel* model = qobject_cast<const QStandardItemModel*>(combo->model());
  const QListView* view = qobject_cast<const QListView*>(combo->view());
  return model && model->item(index) && model->item(index)->isEnabled() && view && !view->isRowHidden(index);
}

// Items without a back end in this build are not offered in either window kind; a stored capture back
// end of that kind still shows, a stored renderer shows as Automatic, which runs in its place. The files
// keep their values.
TEST_F(GraphicsPage, ItemsWithoutABackEndAreNotOffered)
{
  m_base->SetStringValue("GPU", "Renderer", "D3D11");
  m_base->SetStringValue("MediaCapture", "Backend", "MediaFoundation");
  SettingsWindow window;
  SettingsWindow* game = OpenGame("plaingame");
  ASSERT_NE(game, nullptr);
  // The second value is the row of the first real item: 0 on the global page and 1 in a game's
  // dialog, where the global row comes first. Enum value v is then row first + v.
  for (const auto& [page, first] : {std::pair{Page(&window), 0}, std::pair{Page(game), 1}})
  {
    QComboBox* renderer = Child<QComboBox>(page, "renderer");
    QComboBox* backend = Child<QComboBox>(page, "mediaCaptureBackend");
    for (int value = 0; value < static_cast<int>(GPURenderer::Count); value++)
    {
      const bool direct3d = value == static_cast<int>(GPURenderer::D3D11) || value == static_cast<int>(GPURenderer::D3D12);
      EXPECT_EQ(ItemOffered(renderer, first + value), !direct3d) << value;
    }
    // Media Foundation is the first back end and FFmpeg the next. Not being offered does not keep
    // the stored Media Foundation from being shown as the current text below.
    EXPECT_FALSE(ItemOffered(backend, first));
    EXPECT_TRUE(ItemOffered(backend, first + 1));
    if (first == 0)
    {
      EXPECT_EQ(renderer->currentText(), "Automatic");
      EXPECT_EQ(backend->currentText(), "Media Foundation");
    }
    else
    {
      EXPECT_EQ(renderer->currentIndex(), 0);
      // The text in brackets names the renderer that will run, not the stored "D3D11".
      EXPECT_EQ(renderer->itemText(0), "Use Global Setting [Automatic]");
    }
  }
  EXPECT_EQ(BaseValue("GPU", "Renderer"), "D3D11");

  // A game's own Direct3D renderer likewise.
  SettingsWindow::closeGamePropertiesDialogs();
  // Without an event loop the closed dialog would linger; it has to be gone before the game's file
  // is replaced and the game opened again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(FileSystem::WriteStringToFile(GameFile("plaingame").c_str(), "[GPU]\nRenderer = D3D12\n", nullptr));
  SettingsWindow* d3d = OpenGame("plaingame");
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(Child<QComboBox>(Page(d3d), "renderer")->currentText(), "Automatic");
  EXPECT_EQ(FileValue(GameFile("plaingame"), "GPU", "Renderer"), "D3D12");
}

// The adapter list belongs to an API: renderers of one API share one fetch, and an API without
// adapters leaves the Part's empty state.
TEST_F(GraphicsPage, AdapterListIsFetchedPerApi)
{
  m_base->SetStringValue("GPU", "Renderer", "OpenGL");
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  QComboBox* renderer = Child<QComboBox>(page, "renderer");
  s_fetches.clear();
  for (const GPURenderer other : {GPURenderer::Automatic, GPURenderer::Software})
  {
    renderer->setCurrentIndex(static_cast<int>(other));
    const RenderAPI api = System::GetRenderAPIForRenderer(other);
    // Whether Automatic or Software needs a fetch depends on the API the core gives it: sharing
    // OpenGL's API means no fetch, any other API means at least one. The test thus holds for
    // either mapping.
    EXPECT_EQ(s_fetches.empty(), api == RenderAPI::OpenGL) << static_cast<int>(other);
    renderer->setCurrentIndex(static_cast<int>(GPURenderer::OpenGL));
    // Going back to OpenGL may itself cause a fetch, which must not be counted for the next
    // renderer.
    s_fetches.clear();
  }

  s_fake_adapters[RenderAPI::OpenGL] = {};
  // Starting from OpenGL, each of the four steps changes the API and must fetch once. An earlier
  // list is not reused, and an empty answer does not lead to repeated requests.
  for (const GPURenderer step : {GPURenderer::Vulkan, GPURenderer::OpenGL, GPURenderer::Vulkan, GPURenderer::OpenGL})
    renderer->setCurrentIndex(static_cast<int>(step));
  EXPECT_EQ(s_fetches, (std::vector<RenderAPI>{RenderAPI::Vulkan, RenderAPI::OpenGL, RenderAPI::Vulkan,
                                               RenderAPI::OpenGL}));
  QComboBox* adapter = Child<QComboBox>(page, "adapter");
  QComboBox* modes = Child<QComboBox>(page, "fullscreenMode");
  EXPECT_EQ(Items(adapter), QStringList{"(Default)"});
  EXPECT_FALSE(adapter->isEnabled());
  EXPECT_EQ(Items(modes), QStringList{"Borderless Fullscreen"});
  EXPECT_FALSE(modes->isEnabled());
  // Without an adapter the limits are 16x and 8 samples: "Automatic" plus 16 scales gives 17 rows,
  // and the multisample list ends with 8x SSAA.
  EXPECT_EQ(Child<QComboBox>(page, "resolutionScale")->count(), 17);
  EXPECT_EQ(Items(Child<QComboBox>(page, "msaaMode")).back(), "8x SSAA");
  for (const char* name : {"exclusiveFullscreenLabel", "exclusiveFullscreenControl", "threadedPresentation",
                           "blitSwapChain"})
    EXPECT_FALSE(Child<QWidget>(page, name)->isEnabled()) << name;
}

// Rebuilt lists are bound once however often they were rebuilt: one change, one write and one
// commit (each commit queues one apply).
TEST_F(GraphicsPage, RebuiltListsKeepOneBinding)
{
  s_fake_adapters[RenderAPI::Vulkan] = {Adapter("Vulkan Card", 16384, 8, {"640 x 480 @ 60 hz"}),
                                        Adapter("Second Card", 16384, 8)};
  m_base->SetStringValue("GPU", "Renderer", "Vulkan");
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  QComboBox* renderer = Child<QComboBox>(page, "renderer");
  // Ten switches, each of which refills the lists. If a refill connected its box again, the one
  // change made below would lead to several commits instead of one.
  for (int i = 0; i < 5; i++)
  {
    renderer->setCurrentIndex(static_cast<int>(GPURenderer::OpenGL));
    renderer->setCurrentIndex(static_cast<int>(GPURenderer::Vulkan));
  }

  // Taken right before the change, so the difference belongs to that change alone. The value is
  // read again before each of the later steps.
  u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  Child<QComboBox>(page, "resolutionScale")->setCurrentIndex(4);
  EXPECT_EQ(BaseValue("GPU", "ResolutionScale"), "4");
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);

  // One refresh of the renderer rules: the mode list is emptied once.
  QComboBox* modes = Child<QComboBox>(page, "fullscreenMode");
  // Going from "Vulkan Card" with one mode to "Second Card" with none removes a row, so each
  // refresh that empties the list would show up in this spy.
  QSignalSpy refreshes(modes->model(), &QAbstractItemModel::rowsAboutToBeRemoved);
  commits = QtTestSupport::GetBaseSettingCommitCount();
  Child<QComboBox>(page, "adapter")->setCurrentIndex(2);
  EXPECT_EQ(BaseValue("GPU", "Adapter"), "Second Card");
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);
  EXPECT_EQ(refreshes.count(), 1);
  EXPECT_EQ(Items(modes), QStringList{"Borderless Fullscreen"});

  QComboBox* backend = Child<QComboBox>(page, "mediaCaptureBackend");
  for (int i = 0; i < 5; i++)
  {
    backend->setCurrentIndex(0);
    backend->setCurrentIndex(1);
  }
  QComboBox* container = Child<QComboBox>(page, "captureContainer");
  const int mkv = container->findData(QStringLiteral("mkv"));
  // A missing "mkv" has to stop the test here: row -1 would clear the selection instead of
  // choosing a container.
  ASSERT_GE(mkv, 0);
  commits = QtTestSupport::GetBaseSettingCommitCount();
  container->setCurrentIndex(mkv);
  EXPECT_EQ(BaseValue("MediaCapture", "Container"), "mkv");
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);
}

// A stored adapter the list lacks gives no capabilities; "(Default)" is no key on the global page
// and an empty override in a game's dialog.
TEST_F(GraphicsPage, StoredAdapterMissingFromTheList)
{
  s_fake_adapters[RenderAPI::Vulkan] = {Adapter("Vulkan Card", 2048, 2, {"640 x 480 @ 60 hz"})};
  m_base->SetStringValue("GPU", "Renderer", "Vulkan");
  m_base->SetStringValue("GPU", "Adapter", "Gone Card");
  {
    SettingsWindow window;
    GraphicsSettingsWidget* page = Page(&window);
    QComboBox* modes = Child<QComboBox>(page, "fullscreenMode");
    EXPECT_EQ(Items(modes), QStringList{"Borderless Fullscreen"});
    EXPECT_FALSE(modes->isEnabled());
    // The listed card would allow just 2x and 2 samples. The missing card must not borrow those
    // limits, so the lists have the 17 and 7 rows used when nothing is known.
    EXPECT_EQ(Child<QComboBox>(page, "resolutionScale")->count(), 17);
    EXPECT_EQ(Child<QComboBox>(page, "msaaMode")->count(), 7);
    QComboBox* adapter = Child<QComboBox>(page, "adapter");
    EXPECT_TRUE(adapter->isEnabled());
    adapter->setCurrentIndex(1);
    // With the listed card chosen the limit is 2048 / 1024 = 2, which gives "Automatic", 1x and
    // 2x.
    EXPECT_EQ(Child<QComboBox>(page, "resolutionScale")->count(), 3);
    adapter->setCurrentIndex(0);
    EXPECT_EQ(BaseValue("GPU", "Adapter"), std::nullopt);
  }
  m_base->SetStringValue("GPU", "Adapter", "Vulkan Card");
  SettingsWindow* game = OpenGame("plaingame");
  ASSERT_NE(game, nullptr);
  QComboBox* adapter = Child<QComboBox>(Page(game), "adapter");
  EXPECT_EQ(adapter->currentIndex(), 0);
  // Row 1 is "(Default)", after the global row. It has to store an empty text, since removing the
  // key would let the global "Vulkan Card" through again.
  adapter->setCurrentIndex(1);
  EXPECT_EQ(FileValue(GameFile("plaingame"), "GPU", "Adapter"), "");
}

TEST_F(GraphicsPage, MultisampleListLimits)
{
  s_fake_adapters[RenderAPI::Vulkan] = {Adapter("Vulkan Card", 16384, 1)};
  m_base->SetStringValue("GPU", "Renderer", "Vulkan");
  // 16 samples are not offered by any adapter here: the selection stays where the list put it.
  m_base->SetIntValue("GPU", "Multisamples", 16);
  {
    SettingsWindow window;
    QComboBox* msaa = Child<QComboBox>(Page(&window), "msaaMode");
    // A limit of one sample leaves neither MSAA nor SSAA rows. The game's list below is the same
    // with the global row in front.
    EXPECT_EQ(Items(msaa), QStringList{"Disabled"});
    EXPECT_EQ(msaa->currentIndex(), 0);
  }
  SettingsWindow* game = OpenGame("plaingame");
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(Items(Child<QComboBox>(Page(game), "msaaMode")), (QStringList{"Use Global Setting", "Disabled"}));
  SettingsWindow::closeGamePropertiesDialogs();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  s_fake_adapters[RenderAPI::Vulkan] = {Adapter("Vulkan Card", 16384, 8)};
  SettingsWindow window;
  QComboBox* msaa = Child<QComboBox>(Page(&window), "msaaMode");
  EXPECT_EQ(Items(msaa),
            (QStringList{"Disabled", "2x MSAA", "4x MSAA", "8x MSAA", "2x SSAA", "4x SSAA", "8x SSAA"}));
  // Even with the limit raised to 8, no row matches the stored 16, so the first row stays
  // selected.
  EXPECT_EQ(msaa->currentIndex(), 0);
  bool ok = false;
  // Row 5 is 4x SSAA. Its data differs from the plain count 4 in the top bit, which keeps it apart
  // from the 4x MSAA row; the value needs an unsigned read.
  EXPECT_EQ(msaa->itemData(5).toUInt(&ok), 0x80000004u);
  EXPECT_TRUE(ok);
}

// The texture-filter bindings parse stored names without case; an unknown name selects item 0 and
// counts as nearest for the rounding switch.
TEST_F(GraphicsPage, TextureFilterBinding)
{
  m_base->SetStringValue("GPU", "Renderer", "Vulkan");
  // A scale above 1 with true colour off leaves the filter alone to decide on the rounding switch.
  m_base->SetIntValue("GPU", "ResolutionScale", 2);
  const struct
  {
    const char* stored;
    int index;
    bool rounded;
  } cases[] = {{"bilinear", 1, false}, {"XBR", 5, false}, {"sharpest", 0, true}};
  for (const auto& c : cases)
  {
    m_base->SetStringValue("GPU", "TextureFilter", c.stored);
    SettingsWindow window;
    GraphicsSettingsWidget* page = Page(&window);
    EXPECT_EQ(Child<QComboBox>(page, "textureFiltering")->currentIndex(), c.index) << c.stored;
    EXPECT_EQ(Child<QWidget>(page, "forceRoundedTexcoords")->isEnabled(), c.rounded) << c.stored;
  }

  ASSERT_TRUE(FileSystem::WriteStringToFile(GameFile("plaingame").c_str(),
                                            "[GPU]\nTextureFilter = jinc2\nSpriteTextureFilter = nothing\n", nullptr));
  SettingsWindow* game = OpenGame("plaingame");
  ASSERT_NE(game, nullptr);
  GraphicsSettingsWidget* page = Page(game);
  QComboBox* filter = Child<QComboBox>(page, "textureFiltering");
  QComboBox* sprite = Child<QComboBox>(page, "spriteTextureFiltering");
  // Row 4 because of the global row on top. The unknown sprite name counts as no override at all,
  // so that box shows the global row, which names the default filter.
  EXPECT_EQ(filter->currentIndex(), 4);
  EXPECT_EQ(sprite->currentIndex(), 0);
  EXPECT_EQ(sprite->itemText(0), "Use Global Setting [Nearest-Neighbor]");
  filter->setCurrentIndex(2);
  EXPECT_EQ(FileValue(GameFile("plaingame"), "GPU", "TextureFilter"), "Bilinear");
  // The rows follow the enum moved down by one: row 2 is Bilinear, row 7 the filter after xBR. The
  // stored text is the name of the filter and not its row.
  sprite->setCurrentIndex(7);
  EXPECT_EQ(FileValue(GameFile("plaingame"), "GPU", "SpriteTextureFilter"), "xBRBinAlpha");
  filter->setCurrentIndex(0);
  EXPECT_EQ(FileValue(GameFile("plaingame"), "GPU", "TextureFilter"), std::nullopt);
}

// A refilled list that no longer offers the stored choice shows its first item, as a list filled
// from empty does, not whichever row was current; nothing is written for it. In a game's dialog a
// refill leaves one "Use Global Setting" row.
TEST_F(GraphicsPage, RefilledListWithoutTheStoredChoiceShowsItsFirstItem)
{
  // The cards differ in modes, texture limit and samples, so changing from one to the other has to
  // refill three lists, and the stored mode and sample count fit the first card alone.
  s_fake_adapters[RenderAPI::Vulkan] = {
    Adapter("Big Card", 16384, 8, {"640 x 480 @ 60 hz", "1920 x 1080 @ 60 hz"}),
    Adapter("Small Card", 2048, 2, {"800 x 600 @ 60 hz"})};
  m_base->SetStringValue("GPU", "Renderer", "Vulkan");
  m_base->SetStringValue("GPU", "Adapter", "Big Card");
  m_base->SetStringValue("GPU", "FullscreenMode", "1920 x 1080 @ 60 hz");
  m_base->SetIntValue("GPU", "Multisamples", 8);
  m_base->SetBoolValue("GPU", "PerSampleShading", true);
  {
    SettingsWindow window;
    GraphicsSettingsWidget* page = Page(&window);
    QComboBox* modes = Child<QComboBox>(page, "fullscreenMode");
    QComboBox* msaa = Child<QComboBox>(page, "msaaMode");
    EXPECT_EQ(modes->currentText(), "1920 x 1080 @ 60 hz");
    EXPECT_EQ(msaa->currentText(), "8x SSAA");
    // Row 2 is the small card. Before the change the sample box stood on its last row, 8x SSAA,
    // and the new list has three rows, so the selection must be set to row 0 on purpose.
    Child<QComboBox>(page, "adapter")->setCurrentIndex(2);
    EXPECT_EQ(Items(modes), (QStringList{"Borderless Fullscreen", "800 x 600 @ 60 hz"}));
    EXPECT_EQ(modes->currentIndex(), 0);
    EXPECT_EQ(Items(msaa), (QStringList{"Disabled", "2x MSAA", "2x SSAA"}));
    EXPECT_EQ(msaa->currentIndex(), 0);
    // The boxes now show their first rows, but the stored choices remain, so they apply again when
    // the big card is chosen.
    EXPECT_EQ(BaseValue("GPU", "FullscreenMode"), "1920 x 1080 @ 60 hz");
    EXPECT_EQ(BaseValue("GPU", "Multisamples"), "8");
    EXPECT_EQ(BaseValue("GPU", "PerSampleShading"), "true");
  }

  // Put back because the block above stored the small card in the base layer.
  m_base->SetStringValue("GPU", "Adapter", "Big Card");
  SettingsWindow* game = OpenGame("plaingame");
  ASSERT_NE(game, nullptr);
  GraphicsSettingsWidget* page = Page(game);
  // Row 3: the global row, "(Default)", the big card, then the small one. With a limit of 2x the
  // scale list has three rows plus a single global row; a refill that added that row each time
  // would show it twice.
  Child<QComboBox>(page, "adapter")->setCurrentIndex(3);
  EXPECT_EQ(FileValue(GameFile("plaingame"), "GPU", "Adapter"), "Small Card");
  const QStringList scales = Items(Child<QComboBox>(page, "resolutionScale"));
  EXPECT_EQ(scales, (QStringList{"Use Global Setting [1x Native (Default)]", "Automatic (Based on Window Size)",
                                 "1x Native (Default)", "2x Native"}));
}

// The rebuilt lists' model keeps its views consistent (checked by Qt's model tester) and tells
// them only what a refill changes; the box's own insertItem, removeItem and clear work on it.
TEST(ComboListModel, RefillsReportOnlyWhatChanged)
{
  QComboBox combo;
  ComboListModel* model = new ComboListModel(&combo);
  combo.setModel(model);
  // Checks the model after each change and ends the program at the first inconsistency, so it must
  // be attached before the first refill.
  QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  // Each row is applied on top of the one before. First three rows arrive in one insertion; the
  // same list again reports nothing; then the data of "b" goes from 2 to 3 and "c" is removed;
  // last "a" becomes "x", "b" stays and "d" is added, so one change and one insertion.
  const struct
  {
    ComboListModel::Items items;
    QStringList texts;
    int changes;
    int removals;
    int insertions;
  } cases[] = {
    {{{"a", QString("a")}, {"b", QVariant::fromValue<quint32>(2u)}, {"c", QVariant()}}, {"a", "b", "c"}, 0, 0, 1},
    {{{"a", QString("a")}, {"b", QVariant::fromValue<quint32>(2u)}, {"c", QVariant()}}, {"a", "b", "c"}, 0, 0, 0},
    {{{"a", QString("a")}, {"b", QVariant::fromValue<quint32>(3u)}}, {"a", "b"}, 1, 1, 0},
    {{{"x", QString()}, {"b", QVariant::fromValue<quint32>(3u)}, {"d", QString("d")}}, {"x", "b", "d"}, 1, 0, 1},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.texts.join(',').toStdString());
    // The spies are emptied so that the counts below cover this refill alone.
    for (QSignalSpy* spy : {&changed, &removed, &inserted})
      spy->clear();
    model->replaceItems(c.items);
    EXPECT_EQ(Items(&combo), c.texts);
    for (int row = 0; row < combo.count(); row++)
      EXPECT_EQ(combo.itemData(row), c.items[static_cast<size_t>(row)].data) << row;
    EXPECT_EQ(changed.count(), c.changes);
    EXPECT_EQ(removed.count(), c.removals);
    EXPECT_EQ(inserted.count(), c.insertions);
  }

  // From here on the box's own functions change the model. A row inserted without data must report
  // an invalid variant, and "e" is found at row 4 after the global row, "x", "b" and "d".
  combo.insertItem(0, QStringLiteral("Use Global Setting"));
  EXPECT_EQ(Items(&combo), (QStringList{"Use Global Setting", "x", "b", "d"}));
  EXPECT_FALSE(combo.itemData(0).isValid());
  combo.addItem(QStringLiteral("e"), QStringLiteral("e"));
  EXPECT_EQ(combo.findData(QStringLiteral("e")), 4);
  combo.removeItem(1);
  EXPECT_EQ(Items(&combo), (QStringList{"Use Global Setting", "b", "d", "e"}));
  combo.clear();
  EXPECT_EQ(combo.count(), 0);
}

// Translates the page's own texts to upper case.
class UpperCaseTranslator final : public QTranslator
{
public:
  // A QTranslator with no file loaded counts as empty, and installing an empty one sends no
  // language change event.
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override
  {
    // Texts of other contexts get a null string, which makes Qt go on to the next translator or to
    // the source text. The comparison is with the context name, so it depends on the page's class
    // name.
    return (std::strcmp(context, "GraphicsSettingsWidget") == 0) ? QString::fromUtf8(source).toUpper() : QString();
  }
};

// The rebuilt lists' own texts are made once per language: a language change reaches the next
// rebuild.
TEST_F(GraphicsPage, RebuiltListsFollowTheLanguage)
{
  m_base->SetStringValue("GPU", "Renderer", "Vulkan");
  SettingsWindow window;
  GraphicsSettingsWidget* page = Page(&window);
  QComboBox* renderer = Child<QComboBox>(page, "renderer");
  QComboBox* adapter = Child<QComboBox>(page, "adapter");
  QComboBox* scales = Child<QComboBox>(page, "resolutionScale");
  QComboBox* msaa = Child<QComboBox>(page, "msaaMode");
  // One text from each rebuilt list and, for the scales, one with and one without the note on the
  // screen height, as they are put together differently.
  const auto texts = [&] {
    return QStringList{adapter->itemText(0), scales->itemText(2), scales->itemText(3), msaa->itemText(1)};
  };
  EXPECT_EQ(texts(), (QStringList{"(Default)", "2x Native", "3x Native (for 720p)", "2x MSAA"}));
  UpperCaseTranslator translator;
  QCoreApplication::installTranslator(&translator);
  // The event loop does not run here, so events posted by the change of translator are delivered
  // by hand before the rebuild.
  QCoreApplication::sendPostedEvents();
  // The switch of API rebuilds the lists; their texts are compared after it and not right after
  // the translator was installed.
  renderer->setCurrentIndex(static_cast<int>(GPURenderer::OpenGL));
  EXPECT_EQ(texts(), (QStringList{"(DEFAULT)", "2X NATIVE", "3X NATIVE (FOR 720P)", "2X MSAA"}));
  // The translator is a local object and has to be taken out while it still exists. The next
  // switch of the renderer must bring back the source texts, so the upper-case ones may not be
  // kept.
  QCoreApplication::removeTranslator(&translator);
  QCoreApplication::sendPostedEvents();
  renderer->setCurrentIndex(static_cast<int>(GPURenderer::Vulkan));
  EXPECT_EQ(texts(), (QStringList{"(Default)", "2x Native", "3x Native (for 720p)", "2x MSAA"}));
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The device layer's list; the Vulkan driver it loads and unloads keeps allocations of its own.
GPUDevice::AdapterInfoList RealAdapters(RenderAPI api)
{
#if defined(__SANITIZE_ADDRESS__)
  // Allocations made while this object lives are left out of the leak report. It goes out of scope
  // with the function, so leaks elsewhere in the test are still found.
  const __lsan::ScopedDisabler driver_allocations;
#endif
  return GPUDevice::GetAdapterListForAPI(api);
}

// The device layer's real lists: lavapipe's device for Vulkan, named and with its own texture
// limit; "Automatic" shows the list of the API the core gives it; with no Vulkan driver to load,
// Vulkan has the empty state.
TEST_F(GraphicsPage, RealVulkanAdaptersAndTheAutomaticApi)
{
  GraphicsSettingsWidget::setAdapterListSource(&RealAdapters);
  const char* saved = getenv("VK_ICD_FILENAMES");
  // Copied at once, because setenv below may invalidate the pointer that getenv returned.
  // Afterwards the pointer serves only to tell whether the variable was set at all.
  const std::string saved_icds = saved ? saved : "";
  for (const char* icds : {"/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", "/nonexistent/no_icd.json"})
  {
    SCOPED_TRACE(icds);
    // Set before the list is fetched, since the Vulkan loader reads the variable to find its
    // drivers. The second path does not exist, so Vulkan then has no adapter to offer.
    setenv("VK_ICD_FILENAMES", icds, 1);
    for (const GPURenderer renderer : {GPURenderer::Vulkan, GPURenderer::Automatic})
    {
      const RenderAPI api = System::GetRenderAPIForRenderer(renderer);
      const GPUDevice::AdapterInfoList real = RealAdapters(api);
      // The second character tells the two paths apart, 'u' from "/usr" and 'n' from
      // "/nonexistent". A device is demanded only with the real driver file and only when the
      // renderer leads to Vulkan.
      if (api == RenderAPI::Vulkan && icds[1] == 'u')
      {
        ASSERT_FALSE(real.empty());
        EXPECT_NE(real.front().name.find("llvmpipe"), std::string::npos) << real.front().name;
      }
      m_base->SetStringValue("GPU", "Renderer", Settings::GetRendererName(renderer));
      SettingsWindow window;
      GraphicsSettingsWidget* page = Page(&window);
      QStringList expected = {"(Default)"};
      for (const GPUDevice::AdapterInfo& info : real)
        expected.push_back(QString::fromStdString(info.name));
      QComboBox* adapter = Child<QComboBox>(page, "adapter");
      EXPECT_EQ(Items(adapter), expected);
      EXPECT_EQ(adapter->isEnabled(), !real.empty());
      // The same sum as for the fake cards: one scale per 1024 texels and at least 1, or 16
      // without an adapter, plus the "Automatic" row. The first adapter counts because no adapter
      // is stored.
      const u32 largest = real.empty() ? 16u : std::max(real.front().max_texture_size / 1024, 1u);
      EXPECT_EQ(Child<QComboBox>(page, "resolutionScale")->count(), static_cast<int>(largest) + 1);
      EXPECT_EQ(Child<QWidget>(page, "fullscreenMode")->isEnabled(),
                !real.empty() && !real.front().fullscreen_modes.empty());
    }
  }
  // The variable belongs to the whole process, so later tests would otherwise see the path that
  // does not exist. If it was not set before, it is removed rather than set to an empty text.
  if (saved)
    setenv("VK_ICD_FILENAMES", saved_icds.c_str(), 1);
  else
    unsetenv("VK_ICD_FILENAMES");
}

} // namespace
