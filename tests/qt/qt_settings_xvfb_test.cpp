// Runs on a real X server (Xvfb, 1280 x 1024): the settings windows open for real, fit the
// screen, and draw their category icons, help text and pages; the standalone controller window
// draws its hotkey headings and the LED dialog its stored colours.
#include "qt_screen_grab.h"
#include "qt_settings_window_fixture.h"
#include "qt_test_support.h"

#include "qt/achievementlogindialog.h"
#include "qt/controllerglobalsettingswidget.h"
#include "qt/graphicssettingswidget.h"
#include "qt/controllersettingswindow.h"
#include "qt/hotkeysettingswidget.h"
#include "qt/postprocessingsettingswidget.h"
#include "qt/reshadepackagemanagerdialog.h"

#include "core/input_hooks.h"

#include "common/path.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include <algorithm>

namespace {

using SettingsWindowOnX11 = SettingsWindowFixture;

using QtTestSupport::CountDrawnPixels;
using QtTestSupport::GrabWindow;

// Puts the shaders folder back when the test ends.
struct ShadersFolder
{
  // Copied when the object is built, so a test declares one before it assigns its own folder;
  // being a local, it also restores the path when a failed ASSERT returns early.
  std::string saved = EmuFolders::Shaders;
  ~ShadersFolder() { EmuFolders::Shaders = saved; }
};

// The texts of the shown page that its scroll area cuts: a check box or label reaching past the
// visible width, or a check box narrower than its text.
std::vector<std::string> CutTexts(SettingsWindow* window)
{
  std::vector<std::string> cut;
  QScrollArea* scroll = qobject_cast<QScrollArea*>(window->pageContainer()->currentWidget());
  if (!scroll || !scroll->widget())
    return cut;
  const int visible_width = scroll->viewport()->width();
  const auto check = [&](QWidget* widget, const QString& text) {
    if (!widget->isVisibleTo(scroll) || text.isEmpty())
      return;
    // The right edge in viewport coordinates: a label 490 wide starting at x 20 ends at 510, which
    // is past a viewport of 500 and gets reported. Height is not looked at, since a page may
    // scroll vertically.
    const int right = widget->mapTo(scroll->viewport(), QPoint(widget->width(), 0)).x();
    if (right > visible_width || widget->width() < widget->minimumSizeHint().width())
      cut.push_back(text.toStdString());
  };
  for (QCheckBox* box : scroll->widget()->findChildren<QCheckBox*>())
    check(box, box->text());
  for (QLabel* label : scroll->widget()->findChildren<QLabel*>())
    check(label, label->text());
  // A category list inside the page (the controls) shows its longest entry whole.
  for (QListWidget* list : scroll->widget()->findChildren<QListWidget*>())
  {
    // sizeHintForColumn(0) is the width the widest entry wants. An entry has no widget of its own,
    // so the list's object name is reported in its place.
    if (list->isVisibleTo(scroll) && list->count() > 0 && list->viewport()->width() < list->sizeHintForColumn(0))
      cut.push_back(list->objectName().toStdString());
  }
  return cut;
}

// Shows the window, lets its fit run, and checks what a person would see of it.
void CheckWindowOnScreen(SettingsWindow* window)
{
  window->show();
  // A failed ASSERT returns from this helper alone, so the calling test goes on; the macro also
  // needs a function that returns void.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::qWait(200);

  const QRect available = window->screen()->availableGeometry();
  // frameGeometry includes the window manager's title bar and borders, while availableGeometry
  // leaves out panels, so the decorated window has to lie within the usable part of the screen.
  EXPECT_TRUE(available.contains(window->frameGeometry())) << window->frameGeometry().x() << ","
                                                           << window->frameGeometry().y();
  EXPECT_GE(window->width(), 780);
  EXPECT_LE(window->width(), 920);

  QListWidget* list = window->categoryList();
  for (int row = 0; row < list->count(); row++)
  {
    SCOPED_TRACE(list->item(row)->text().toStdString());
    // The row is made current first, so the grab, the help text and the page belong to it; the
    // wait lets the repaint happen before the pixels are read.
    window->setCategoryRow(row);
    QTest::qWait(50);
    const QImage image = GrabWindow(window);

    // The row's 32-pixel icon band, left of its text.
    const QRect item = list->visualItemRect(list->item(row));
    const QRect band(item.left(), item.top(), 40, item.height());
    const QPalette& palette = list->palette();
    // Pixels that match none of the given colours count as drawn. The three colours cover a plain
    // row, the selected row and an alternate one. With a row 40 high the band holds 1600 pixels,
    // of which a 32 x 32 icon can fill 1024, so a partly transparent icon can still pass 400.
    EXPECT_GT(CountDrawnPixels(image, list->viewport(), band,
                               {palette.color(QPalette::Base), palette.color(QPalette::Highlight),
                                palette.color(QPalette::AlternateBase)}),
              400);

    // The general pages and the audio page draw their controls over the page area.
    const QString title = list->item(row)->text();
    if (title == "Interface" || title == "Game List" || title == "Folders" || title == "Advanced" ||
        title == "Audio")
    {
      QWidget* page = window->pageContainer();
      EXPECT_GT(CountDrawnPixels(image, page, page->rect(), {page->palette().color(QPalette::Window)}), 2000);
    }

    QTextEdit* help = window->helpText();
    EXPECT_GT(CountDrawnPixels(image, help->viewport(), help->viewport()->rect(),
                               {help->palette().color(QPalette::Base)}),
              50);
    // Comparing with an empty vector, rather than testing empty(), makes a failure print the texts
    // that are cut.
    EXPECT_EQ(CutTexts(window), std::vector<std::string>());
  }
}

TEST_F(SettingsWindowOnX11, GlobalWindowFitsTheScreenAndDrawsItsCategories)
{
  SettingsWindow window;
  CheckWindowOnScreen(&window);
}

TEST_F(SettingsWindowOnX11, GameWindowFitsTheScreenAndDrawsItsCategories)
{
  SettingsWindow* window = OpenGame("linkgame");
  ASSERT_NE(window, nullptr);
  CheckWindowOnScreen(window);
}

// Two GLSL stages stored: the selected second row is painted in the highlight colour and the
// stage's option editor is drawn below the list.
TEST_F(SettingsWindowOnX11, PostProcessingPageDrawsTheSelectedStageAndItsEditor)
{
  const ShadersFolder shaders_folder;
  EmuFolders::Shaders = m_dir.File("data/shaders");
  ASSERT_TRUE(FileSystem::CreateDirectory(EmuFolders::Shaders.c_str(), true, nullptr));
  for (const char* name : {"first", "second"})
  {
    const std::string text = std::string("/*\n[configuration]\n[OptionRangeFloat]\nGUIName = Strength\n"
                                         "OptionName = Strength\nMinValue = 0.0\nMaxValue = 1.0\nStepAmount = 0.1\n"
                                         "DefaultValue = 0.5\n[/configuration]\n*/\nvoid main() { SetOutput(Sample()); }\n");
    ASSERT_TRUE(FileSystem::WriteStringToFile(Path::Combine(EmuFolders::Shaders, std::string(name) + ".glsl").c_str(),
                                              text, nullptr));
  }
  m_base->SetUIntValue("PostProcessing", "StageCount", 2);
  // Stage sections count from 1 and list rows from 0, so row 1, selected below, is Stage2 with the
  // shader named second.
  m_base->SetStringValue("PostProcessing/Stage1", "ShaderName", "first");
  m_base->SetStringValue("PostProcessing/Stage2", "ShaderName", "second");

  {
    SettingsWindow window;
    window.setCategory("Post-Processing");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PostProcessingSettingsWidget* page = window.findChild<PostProcessingSettingsWidget*>();
    ASSERT_NE(page, nullptr);
    PostProcessingChainConfigWidget* chain = page->displayChain();
    QListWidget* list = chain->findChild<QListWidget*>(QStringLiteral("stages"));
    ASSERT_NE(list, nullptr);
    // A focused list in an active window is painted with the Active colours. Whether the window
    // becomes active depends on the window manager, so the count below accepts the Inactive
    // highlight too.
    list->setFocus();
    list->setCurrentRow(1);
    QTest::qWait(200);
    const QImage image = GrabWindow(&window);

    const QPalette& palette = list->palette();
    const auto highlighted = [&](int row) {
      const QRect item = list->visualItemRect(list->item(row));
      // CountDrawnPixels leaves out the highlight colours, so the row's area minus its result is
      // the highlighted part. For a 200 x 20 row with 600 pixels of text and other colours, 4000 -
      // 600 gives 3400.
      const int drawn = CountDrawnPixels(image, list->viewport(), item,
                                         {palette.color(QPalette::Active, QPalette::Highlight),
                                          palette.color(QPalette::Inactive, QPalette::Highlight)});
      return item.width() * item.height() - drawn;
    };
    const QRect second = list->visualItemRect(list->item(1));
    // For such a 4000 pixel row the selected one needs more than 2000 highlighted pixels and the
    // other fewer than 400. Checking row 0 as well rules out a highlight spread over the whole
    // list.
    EXPECT_GT(highlighted(1), second.width() * second.height() / 2);
    EXPECT_LT(highlighted(0), second.width() * second.height() / 10);

    ASSERT_NE(chain->optionEditor(), nullptr);
    QWidget* editor = chain->optionEditor();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_GT(CountDrawnPixels(image, editor, editor->rect(), {editor->palette().color(QPalette::Window)}), 300);
  }
}

// The page's "Effect Packages..." button opens the package manager, which lists a loopback catalog
// with its first row highlighted and a summary in its status label.
TEST_F(SettingsWindowOnX11, PackageManagerOpensFromThePostProcessingPageWithItsRows)
{
  const ShadersFolder shaders_folder;
  EmuFolders::Shaders = m_dir.File("data/shaders");
  LoopbackHTTPServer server;
  // The route is in place before the dialog can ask for it. The package addresses use the reserved
  // .invalid domain, which does not resolve, so the test needs no outside host.
  server.SetRoute("/EffectPackages.ini", {200,
                                          "[a]\nPackageName=Alpha\nDownloadUrl=https://example.invalid/a.zip\n"
                                          "[b]\nPackageName=Beta\nDownloadUrl=https://example.invalid/b.zip\n",
                                          {}});
  m_base->SetStringValue("ShaderPackages", "CatalogURL", server.URL("/EffectPackages.ini").c_str());

  SettingsWindow window;
  window.setCategory("Post-Processing");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QPushButton* button = window.findChild<QPushButton*>(QStringLiteral("effectPackages"));
  ASSERT_NE(button, nullptr);

  // Filled in by the timer callback while the dialog is open. If it never opens they stay zero,
  // and both the row count and the 0 > 0 comparisons at the end fail.
  int rows = 0, highlight = 0, row_area = 0, status_drawn = 0;
  QElapsedTimer waited;
  waited.start();
  QTimer poll;
  // click() does not return while the modal dialog runs, so the dialog is examined from a timer
  // that its nested event loop keeps serving. The connection therefore has to exist before the
  // click.
  QObject::connect(&poll, &QTimer::timeout, [&]() {
    ReShadePackageManagerDialog* dialog = qobject_cast<ReShadePackageManagerDialog*>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    QTreeWidget* list = dialog->findChild<QTreeWidget*>(QStringLiteral("packageList"));
    QLabel* status = dialog->findChild<QLabel*>(QStringLiteral("statusLabel"));
    // The callback keeps returning until there are two rows. After 20 seconds, counted from before
    // the click, it goes on with what is there, so the dialog still gets closed and the row check
    // fails instead of the test hanging.
    if (list->topLevelItemCount() < 2 && waited.elapsed() < 20000)
      return;
    // Stopped before the qWait below, which runs the event loop and would otherwise let the timer
    // enter this callback again.
    poll.stop();
    rows = list->topLevelItemCount();
    if (rows > 0)
    {
      list->setFocus();
      QTest::qWait(200);
      const QImage image = GrabWindow(dialog);
      const QRect item = list->visualItemRect(list->topLevelItem(0));
      const QPalette& palette = list->palette();
      row_area = item.width() * item.height();
      highlight = row_area - CountDrawnPixels(image, list->viewport(), item,
                                              {palette.color(QPalette::Active, QPalette::Highlight),
                                               palette.color(QPalette::Inactive, QPalette::Highlight)});
      status_drawn = CountDrawnPixels(image, status, status->rect(), {status->palette().color(QPalette::Window)});
    }
    dialog->reject();
  });
  poll.start(50);
  button->click();

  EXPECT_EQ(rows, 2);
  EXPECT_GT(highlight, row_area / 2);
  EXPECT_GT(status_drawn, 50);
}

TEST_F(SettingsWindowOnX11, ControllerWindowDrawsHotkeyHeadingsAndLEDColours)
{
  InputHooks::InstallCoreHooks();
  Host::Internal::GetBaseSettingsLayer()->SetStringValue("SDLExtra", "Player0LED", "3366CC");
  ControllerSettingsWindow window(nullptr, nullptr, false, nullptr, false);
  window.setCategory(ControllerSettingsWindow::Category::HotkeySettings);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  HotkeySettingsWidget* page = window.findChild<HotkeySettingsWidget*>();
  ASSERT_NE(page, nullptr);
  QScrollArea* scroll = page->findChild<QScrollArea*>();
  std::vector<QLabel*> headings;
  for (QLabel* label : page->findChildren<QLabel*>())
  {
    if (label->font().pointSize() == HotkeySettingsWidget::HEADING_POINT_SIZE)
      headings.push_back(label);
  }
  ASSERT_EQ(headings.size(), 5u); // General, System, Graphics, Audio, Save States
  // Starts at -1 so that a first heading at y 0 passes. Each later heading must lie lower than the
  // one before, which ties the order of the child list to the order on screen.
  int last_y = -1;
  for (QLabel* heading : headings)
  {
    SCOPED_TRACE(heading->text().toStdString());
    EXPECT_GT(heading->y(), last_y);
    last_y = heading->y();
    // A heading below the visible part of the page would be missing from the grab, so it is
    // scrolled into view and repainted first.
    scroll->ensureWidgetVisible(heading);
    QTest::qWait(50);
    const QImage image = GrabWindow(&window);
    const QRect text_area = heading->contentsRect();
    const QRect in_window(heading->mapTo(&window, text_area.topLeft()), text_area.size());
    int dark = 0;
    // The bottom and right of a QRect are inclusive, hence <=. The bounds test comes first in the
    // condition, as pixelColor must not be asked for a point outside the image; such points count
    // as not dark.
    for (int y = in_window.top(); y <= in_window.bottom(); y++)
    {
      for (int x = in_window.left(); x <= in_window.right(); x++)
        dark += image.rect().contains(x, y) && image.pixelColor(x, y).lightness() < 96;
    }
    EXPECT_GT(dark, 30);
  }

  ControllerLEDSettingsDialog dialog(&window, &window);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Away from the colour buttons, so none is drawn with the focus tint.
  dialog.findChild<QCheckBox*>("enableSDLPS5PlayerLED")->setFocus();
  QTest::qWait(100);
  ColorPickerButton* button = dialog.findChild<ColorPickerButton*>("SDL0LED");
  const QImage image = GrabWindow(&dialog);
  // The style shades the fill from top to bottom: the centre has the stored colour's hue.
  const QColor centre = image.pixelColor(button->mapTo(&dialog, button->rect().center()));
  const QColor stored(0x33, 0x66, 0xcc);
  // The stored 51, 102, 204 has the hue 240 - 60 * 51 / 153 = 220 degrees and the HSL saturation
  // 153 of 255. Hues from 216 to 224 pass, and a greyish fill fails on saturation. Lightness is
  // not compared, because the shading changes it.
  EXPECT_NEAR(centre.hslHue(), stored.hslHue(), 4) << centre.name().toStdString();
  EXPECT_GT(centre.hslSaturation(), 128) << centre.name().toStdString();
}

// Pixels of `area` in `widget`'s coordinates whose colour in the grab is exactly `colour`.
int CountPixelsOf(const QImage& image, const QWidget* widget, const QRect& area, const QColor& colour)
{
  // CountDrawnPixels counts what differs from the given colour, so the remainder of the area
  // matches it: 1950 differing pixels in a 100 x 20 area leave 50.
  return area.width() * area.height() - CountDrawnPixels(image, widget, area, {colour});
}

TEST_F(SettingsWindowOnX11, GraphicsPageDrawsItsTabs)
{
  m_base->SetStringValue("GPU", "Renderer", "Software");
  // The software renderer's device is Vulkan first; a machine without Vulkan adapters has none to choose.
  GraphicsSettingsWidget::setAdapterListSource([](RenderAPI) { return GPUDevice::AdapterInfoList(); });
  // Locals are destroyed in reverse order, so the window below goes first and the adapter source
  // is reset after it, also when an ASSERT ends the test early.
  struct RestoreAdapters
  {
    ~RestoreAdapters() { GraphicsSettingsWidget::setAdapterListSource(nullptr); }
  } restore_adapters;
  SettingsWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.setCategory("Graphics");
  QTest::qWait(200);
  QTabWidget* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
  ASSERT_NE(tabs, nullptr);
  QImage image = GrabWindow(&window);

  QWidget* rendering = tabs->widget(0);
  EXPECT_GT(CountDrawnPixels(image, rendering, rendering->rect(), {rendering->palette().color(QPalette::Window)}),
            2000);
  // The disabled "Texture Replacements" label is drawn in the disabled text colour, the enabled
  // "Advanced" label is not.
  QTabBar* bar = tabs->tabBar();
  const QColor disabled = bar->palette().color(QPalette::Disabled, QPalette::WindowText);
  EXPECT_EQ(tabs->tabText(5), "Texture Replacements");
  EXPECT_FALSE(tabs->isTabEnabled(5));
  // (An enabled label's antialiased edge may pass through that colour now and then.)
  const int disabled_label = CountPixelsOf(image, bar, bar->tabRect(5), disabled);
  const int enabled_label = CountPixelsOf(image, bar, bar->tabRect(1), disabled);
  // The factor allows for stray matches and the constant covers the case of none: 2 in the enabled
  // label demand more than 13 in the disabled one, and 0 still demand more than 5, so a blank tab
  // cannot pass.
  EXPECT_GT(disabled_label, 4 * enabled_label + 5) << disabled_label << " " << enabled_label;

  // Without an adapter to choose, and with threaded rendering the software renderer's own switch, the
  // adapter box's text is drawn grey beside the renderer box's dark text, and "Threaded
  // Rendering" dark beside the disabled hardware-only switch below it.
  const auto dark_pixels = [&](const QWidget* widget) {
    // The widget's rectangle in window coordinates, which also index the grab. Points outside the
    // image are skipped, so a widget out of view could count zero; that is why the threaded switch
    // is scrolled into view before it is measured.
    const QRect area(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); y++)
    {
      for (int x = area.left(); x <= area.right(); x++)
        dark += image.rect().contains(x, y) && image.pixelColor(x, y).lightness() < 64;
    }
    return dark;
  };
  QWidget* adapter = window.findChild<QWidget*>(QStringLiteral("adapter"));
  QWidget* renderer = window.findChild<QWidget*>(QStringLiteral("renderer"));
  ASSERT_TRUE(adapter && renderer);
  EXPECT_FALSE(adapter->isEnabled());
  const int adapter_dark = dark_pixels(adapter);
  const int renderer_dark = dark_pixels(renderer);
  EXPECT_GT(renderer_dark, 4 * adapter_dark + 20) << renderer_dark << " " << adapter_dark;

  tabs->setCurrentIndex(1);
  QWidget* threaded = window.findChild<QWidget*>(QStringLiteral("gpuThread"));
  QWidget* rounded = window.findChild<QWidget*>(QStringLiteral("forceRoundedTexcoords"));
  ASSERT_TRUE(threaded && rounded);
  EXPECT_TRUE(threaded->isEnabled());
  QScrollArea* advanced = qobject_cast<QScrollArea*>(window.pageContainer()->currentWidget());
  ASSERT_NE(advanced, nullptr);
  advanced->ensureWidgetVisible(threaded);
  QTest::qWait(50);
  // dark_pixels captures image by reference, so assigning the new grab is enough for it to measure
  // this tab. Without the assignment both counts would still come from the first one.
  image = GrabWindow(&window);
  const int threaded_dark = dark_pixels(threaded);
  const int rounded_dark = dark_pixels(rounded);
  EXPECT_GT(threaded_dark, 4 * rounded_dark + 20) << threaded_dark << " " << rounded_dark;

  tabs->setCurrentIndex(4);
  QScrollArea* scroll = qobject_cast<QScrollArea*>(window.pageContainer()->currentWidget());
  ASSERT_NE(scroll, nullptr);
  for (const char* name : {"captureContainer", "videoCaptureCodec", "audioCaptureCodec"})
  {
    QComboBox* box = window.findChild<QComboBox*>(QLatin1String(name));
    ASSERT_NE(box, nullptr) << name;
    // Each box is scrolled into view and grabbed anew, as the earlier picture may not contain it.
    // Both the button and the window colour count as background, so a box without text or outline
    // would stay near zero.
    scroll->ensureWidgetVisible(box);
    QTest::qWait(50);
    image = GrabWindow(&window);
    EXPECT_FALSE(box->currentText().isEmpty()) << name;
    EXPECT_GT(CountDrawnPixels(image, box, box->rect(),
                               {box->palette().color(QPalette::Button), box->palette().color(QPalette::Window)}),
              100)
      << name;
  }
}

// A Cyber Lead game's machine configuration page: its rows drawn with their labels, and the
// monitor row listing the X server's outputs by name.
TEST_F(SettingsWindowOnX11, CyberLeadMachineConfigurationPageDrawsItsRows)
{
  ArcadeDatabase::Internal::ResetForTest();
  ArcadeInput::Internal::ResetLayoutTablesForTest();
  ASSERT_TRUE(m_db.Load(ArcadeTest::MakeDocument(
    "  clgame: {" + ArcadeTest::GameFields() + ", properties: {ioBoard: cyberlead, cyberLeadLed: upload}}\n")));
  // The output's name depends on the X server, so it is asked for rather than written down. It
  // goes into the game's settings file before OpenGame, and the monitor row is expected to show
  // it.
  const QString output = QGuiApplication::primaryScreen()->name();
  ASSERT_FALSE(output.isEmpty());
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    GameFile("clgame").c_str(),
    "[ArcadeMachine]\nNamcoSystem12CyberLeadLEDMonitor = " + output.toStdString() + "\n", nullptr));

  SettingsWindow* window = OpenGame("clgame");
  ASSERT_NE(window, nullptr);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->setCategory("Operator");
  QTest::qWait(200);
  const QImage image = GrabWindow(window);

  QWidget* page = Child<QWidget>(window, "machineConfiguration");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->isVisible());
  EXPECT_GT(CountDrawnPixels(image, page, page->rect(), {page->palette().color(QPalette::Window)}), 2000);
  QStringList labels;
  for (const QLabel* label : page->findChildren<QLabel*>())
  {
    // Row captions end in a colon; other labels are passed over. The captions gathered here are
    // compared with the expected ones afterwards, because this loop alone would also pass on a
    // page without any.
    if (!label->text().endsWith(QLatin1Char(':')))
      continue;
    labels.push_back(label->text());
    EXPECT_TRUE(label->isVisible()) << label->text().toStdString();
    EXPECT_GT(CountDrawnPixels(image, label, label->rect(), {label->palette().color(QPalette::Window)}), 20)
      << label->text().toStdString();
  }
  for (const char* expected : {"Enable LED Hardware Emulation:", "LED Display Mode:", "LED Display Size:",
                               "LED Color:", "LED Mode A:", "LED Mode B:", "LED Display Monitor:",
                               "Separate Window:"})
  {
    EXPECT_TRUE(labels.contains(QString::fromLatin1(expected))) << expected;
  }

  const QComboBox* monitor = Child<QComboBox>(page, "NamcoSystem12CyberLeadLEDMonitor");
  // The text numbers screens from 1: a primary screen at index 0 of screens() reads "Monitor 1 - "
  // followed by its name.
  EXPECT_EQ(monitor->currentText(), QStringLiteral("Monitor %1 - %2")
                                      .arg(QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen()) + 1)
                                      .arg(output));
}

// The whole instruction text of the login dialog is laid out above the form, inside the dialog.
void CheckLoginDialogShowsItsText(QDialog* dialog)
{
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  const QLabel* text = Child<QLabel>(dialog, "instructionText");
  const QLineEdit* user = Child<QLineEdit>(dialog, "userName");
  const QWidget* buttons = Child<QWidget>(dialog, "buttonBox");
  ASSERT_TRUE(text && user && buttons);
  EXPECT_TRUE(text->text().contains(QStringLiteral("an access token will be generated and used instead.")));
  // heightForWidth gives the height the wrapped text needs at the label's present width; a shorter
  // label would lose its last lines.
  EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->height();
  EXPECT_LE(text->geometry().bottom(), user->geometry().top());
  EXPECT_LE(buttons->geometry().bottom(), dialog->height());
  // Both callers expect the same width, so the longer text of a refused token has to make the
  // dialog taller, not wider.
  EXPECT_EQ(dialog->width(), 410);
}

// Login... on the Achievements page opens the login dialog; both of its texts fit.
TEST_F(SettingsWindowOnX11, LoginDialogFromTheAchievementsPageShowsItsWholeText)
{
  SettingsWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QListWidget* list = window.categoryList();
  const QList<QListWidgetItem*> items = list->findItems(QStringLiteral("Achievements"), Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  // visualItemRect gives viewport coordinates, and a row outside the viewport could not be clicked
  // there. The click goes to the viewport because that child widget receives a list's mouse
  // events.
  list->scrollToItem(items[0]);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items[0]).center());
  ASSERT_EQ(window.currentCategory(), QStringLiteral("Achievements"));
  QPushButton* login = Child<QPushButton>(&window, "loginButton");
  ASSERT_NE(login, nullptr);
  ASSERT_EQ(login->text(), QStringLiteral("Login..."));

  // The dialog runs modally inside the click: it is checked and closed with Escape from there.
  bool checked = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    AchievementLoginDialog* dialog = qobject_cast<AchievementLoginDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible())
      return;
    // Stopped first: the check waits for exposure by running events, which could enter this
    // callback a second time.
    poll.stop();
    CheckLoginDialogShowsItsText(dialog);
    // Reached even when an ASSERT inside the helper fails, so Escape is still sent and the click
    // can return.
    checked = true;
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  poll.start(50);
  // Returns once Escape has closed the dialog. If none was opened, checked is still false on the
  // next line.
  QTest::mouseClick(login, Qt::LeftButton);
  EXPECT_TRUE(checked);

  // The longer text of a refused token.
  AchievementLoginDialog refused(&window, Achievements::LoginRequestReason::TokenInvalid);
  refused.show();
  CheckLoginDialogShowsItsText(&refused);
  EXPECT_TRUE(Child<QLabel>(&refused, "instructionText")->text().contains(QStringLiteral("no longer valid")));
}

TEST_F(SettingsWindowOnX11, LightgunPortPageDrawsTheDisabledSindenWidth)
{
  InputHooks::InstallCoreHooks();
  ControllerSettingsWindow window(Game("[ArcadeControllerPort1]\nType = lightgun\n"), nullptr, false, nullptr, false);
  QListWidget* categories = window.findChild<QListWidget*>("settingsCategory");
  categories->setCurrentRow(1);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The search starts from the page now shown in the container, so tabs belonging to another
  // category are not picked up.
  QTabWidget* tabs = window.findChild<QStackedWidget*>("settingsContainer")->currentWidget()->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  tabs->setCurrentIndex(1);
  QSpinBox* width = nullptr;
  QSpinBox* sensitivity = nullptr;
  // The spin boxes are told apart without object names: the one with the pixel suffix is the
  // width, and the first of the others serves as its enabled counterpart.
  for (QSpinBox* box : tabs->widget(1)->findChildren<QSpinBox*>())
  {
    if (box->suffix() == " px")
      width = box;
    else if (!sensitivity)
      sensitivity = box;
  }
  ASSERT_NE(width, nullptr);
  ASSERT_NE(sensitivity, nullptr);
  EXPECT_FALSE(width->isEnabled());
  QTest::qWait(100);
  const QImage image = GrabWindow(&window);
  // The darkest pixel of each box's text field: the enabled text is drawn in the active text
  // colour, the width's in the lighter disabled one.
  const auto darkest = [&image, &window](QSpinBox* box) {
    // Only the inner line edit is scanned, since the arrows and frame of the spin box could be
    // darker than its text.
    const QLineEdit* edit = box->findChild<QLineEdit*>();
    int lightness = 255;
    const QRect area(edit->mapTo(&window, QPoint(0, 0)), edit->size());
    for (int y = area.top(); y <= area.bottom(); y++)
    {
      for (int x = area.left(); x <= area.right(); x++)
        lightness = std::min(lightness, image.pixelColor(x, y).lightness());
    }
    return lightness;
  };
  const int disabled = width->palette().color(QPalette::Disabled, QPalette::Text).lightness();
  const int enabled = sensitivity->palette().color(QPalette::Active, QPalette::Text).lightness();
  // A disabled text lightness of 160, say, accepts a darkest pixel from 136 to 184. The margin is
  // there because thin antialiased strokes may not reach the full text colour.
  EXPECT_NEAR(darkest(width), disabled, 24);
  EXPECT_NEAR(darkest(sensitivity), enabled, 24);
}

} // namespace
