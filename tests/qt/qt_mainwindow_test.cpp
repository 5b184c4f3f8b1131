// The main window's form, its wiring and its setting menus, on Qt's offscreen platform.
#include "qt_host_commit.h"
#include "qt_mainwindow_fixture.h"
#include "qt_test_support.h"

#include "qt/gamelistwidget.h"
#include "qt/mainwindow.h"
#include "qt/mainwindow_ui.h"
#include "qt/qtemuthread.h"
#include "qt/settingswindow.h"
#include "qt/displaywidget.h"

#include "support/null_gpu_device.h"

#include "core/host.h"
#include "core/system.h"

#include "util/gpu_device.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaMethod>
#include <QtCore/QResource>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

#include <set>

#include <memory>
#include <variant>

namespace {

// How an action's icon is expected to have been made, which decides the checks ExpectRows runs:
// None must be a null icon, File must draw a pixmap but carry no theme name, and Theme must report
// the row's theme name and draw a pixmap as well.
enum class Icon
{
  None,
  File,
  Theme,
};

// Each value but Plain is a bit of its own, and the enum is unscoped so that the values can be
// or-ed straight into Row::state. Disabled marks the absence of the usual state, so a row that
// says nothing expects an enabled action. A pause entry, for example, is Checkable | Disabled,
// which is 1 + 4 = 5.
enum State : unsigned
{
  Plain = 0,
  Checkable = 1,
  Checked = 2,
  Disabled = 4,
};

// One row of a menu or tool bar as the form gives it; "-" is a separator, a name starting with
// "menu" a submenu (its title in `text`).
struct Row
{
  // The rows are written positionally, so the order of these fields is part of every table below.
  // A row that needs a state must also spell out the text, the icon and the theme before it, which
  // is why many rows carry an empty theme.
  const char* name;
  const char* text = "";
  Icon icon = Icon::None;
  // Compared where the icon is Icon::Theme; in other rows it is a filler that lets the row go on
  // to its state.
  const char* theme = "";
  unsigned state = Plain;
};

// The tests write m_settings first and then call Window(), which builds the window on first use
// and hands back the same one afterwards. A setting written before that first call is therefore
// what the window starts with.
class MainWindowTest : public MainWindowFixture
{
protected:
  // Compares position by position, so an added, missing or moved entry fails, not just a changed
  // one. The fatal assertion on the count protects the indexing below, but it returns from this
  // helper alone: the calling test goes on with its next table.
  static void ExpectRows(const QList<QAction*>& actions, std::initializer_list<Row> rows)
  {
    ASSERT_EQ(static_cast<size_t>(actions.size()), rows.size());
    size_t i = 0;
    for (const Row& row : rows)
    {
      // The index moves on here, before the separator branch can continue, so actions and rows
      // stay in step after a separator.
      const QAction* action = actions[static_cast<qsizetype>(i++)];
      SCOPED_TRACE(row.name);
      // The string_view makes this a comparison of characters; two const char pointers would be
      // compared by address.
      if (std::string_view(row.name) == "-")
      {
        EXPECT_TRUE(action->isSeparator());
        continue;
      }
      // For a submenu the list holds the menu's own action, while the object name in the table
      // belongs to the QMenu, so the name is read from there. The action's text is the menu's
      // title, which is why text needs no such case.
      const QString name = action->menu() ? action->menu()->objectName() : action->objectName();
      EXPECT_EQ(name, QString::fromLatin1(row.name));
      // Texts are compared with their ampersands, so a mnemonic that moves to another letter fails
      // the row too.
      EXPECT_EQ(action->text(), QString::fromLatin1(row.text));
      // The three flags are checked in both directions: a row without Checked fails on an action
      // that is checked, just as a row with it fails on one that is not.
      EXPECT_EQ(action->isCheckable(), (row.state & Checkable) != 0);
      EXPECT_EQ(action->isChecked(), (row.state & Checked) != 0);
      EXPECT_EQ(action->isEnabled(), (row.state & Disabled) == 0);
      switch (row.icon)
      {
        case Icon::None:
          EXPECT_TRUE(action->icon().isNull());
          break;
        case Icon::File:
          // Rendering a pixmap asks more than a non-null icon does: the picture has to load and
          // draw. The empty name then tells a file icon from one looked up in the icon theme.
          EXPECT_FALSE(action->icon().pixmap(16, 16).isNull());
          EXPECT_TRUE(action->icon().name().isEmpty());
          break;
        case Icon::Theme:
          EXPECT_EQ(action->icon().name(), QString::fromLatin1(row.theme));
          EXPECT_FALSE(action->icon().pixmap(16, 16).isNull());
          break;
      }
    }
  }

};

// The colours an icon draws at toolbar size: a blank or flat placeholder draws one at most.
std::set<QRgb> DrawnColours(const QIcon& icon)
{
  // A null icon yields an image without rows, so the loops do nothing and the set comes back
  // empty, which fails a minimum count instead of crashing.
  const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y++)
  {
    for (int x = 0; x < image.width(); x++)
    {
      // Fully transparent pixels are left out because their colour cannot be seen. Alpha is part
      // of a QRgb, so a half transparent edge pixel counts as a colour apart from the solid one: a
      // black shape with two shades of soft edge gives three.
      if (qAlpha(image.pixel(x, y)) != 0)
        colours.insert(image.pixel(x, y));
    }
  }
  return colours;
}

// Every icon the window shows is a drawing, and the toolbar's are told apart by their pixels.
TEST_F(MainWindowTest, IconsAreDrawnAndTheToolbarsDiffer)
{
  MainWindow& window = Window();
  EXPECT_GE(DrawnColours(window.windowIcon()).size(), 3u);
  // The search is recursive, so it also covers actions owned by menus and tool bars. Separators
  // and plain text entries have null icons and drop out at the next check.
  for (QAction* action : window.findChildren<QAction*>())
  {
    if (action->icon().isNull())
      continue;
    SCOPED_TRACE(action->objectName().toStdString());
    EXPECT_GE(DrawnColours(action->icon()).size(), 3u);
  }

  // Equal images collapse into one element of the set, so the sizes differ as soon as two buttons
  // look alike: ten icons with one repeated picture give nine images against a count of ten.
  std::set<QByteArray> toolbar_images;
  size_t toolbar_icons = 0;
  for (QAction* action : window.ui().toolBar->actions())
  {
    if (action->isSeparator())
      continue;
    const QImage image = action->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    // The byte array has to copy the pixels, because the image is gone at the end of this pass. At
    // four bytes a pixel the rows have no padding, so the bytes compared are pixels and nothing
    // else.
    toolbar_images.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    toolbar_icons++;
  }
  EXPECT_EQ(toolbar_images.size(), toolbar_icons);

  // Both icon themes draw each theme icon, in their own colours.
  const QString theme = QIcon::themeName();
  // Filled once for each theme even if its colour check fails, since that check is not fatal; both
  // elements are therefore there for the comparison at the end.
  std::vector<QImage> by_theme;
  for (const char* name : {"black", "white"})
  {
    // The theme name is global to the process, so it has to be set before the icon is looked up,
    // and the name saved above is put back after the loop. Otherwise later tests would look up
    // their icons in the white theme.
    QIcon::setThemeName(QString::fromLatin1(name));
    const QIcon icon = QIcon::fromTheme(QStringLiteral("list-check"));
    EXPECT_GE(DrawnColours(icon).size(), 3u) << name;
    by_theme.push_back(icon.pixmap(32, 32).toImage());
  }
  QIcon::setThemeName(theme);
  EXPECT_NE(by_theme[0], by_theme[1]);
}

TEST_F(MainWindowTest, FormMenusAndToolBar)
{
  // Has to be stored before the window is built. Qt treats an action that is not visible as
  // disabled, so the Debug row of the menu bar, which expects an enabled entry, needs its menu
  // shown.
  m_settings.SetBoolValue("Main", "ShowDebugMenu", true);
  MainWindow& window = Window();
  EXPECT_EQ(window.objectName(), QStringLiteral("MainWindow"));
  EXPECT_TRUE(window.acceptDrops());
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Vorlax"));
  EXPECT_EQ(window.centralWidget()->objectName(), QStringLiteral("mainContainer"));
  EXPECT_TRUE(qobject_cast<QStackedWidget*>(window.centralWidget()));

  ExpectRows(window.menuBar()->actions(), {{"menuSystem", "&System"},
                                           {"menuSettings", "S&ettings"},
                                           {"menu_View", "&View"},
                                           {"menu_Tools", "&Tools"},
                                           {"menuDebug", "&Debug"},
                                           {"menuHelp", "&Help"}});

  constexpr Icon F = Icon::File;
  // These are the states of a window with no machine running and no state to resume, hence the
  // many disabled entries. The same action can appear in the tool bar table further down, and its
  // state must then agree in both.
  ExpectRows(Menu("menuSystem")->actions(), {{"actionStartFile", "Start Arcade &Set...", F},
                                             {"actionResumeLastState", "Resume", F, "", Disabled},
                                             {"-"},
                                             {"actionPowerOff", "Power &Off", F, "", Disabled},
                                             {"actionPowerOffWithoutSaving", "Power Off &Without Saving",
                                              Icon::Theme, "close-line", Disabled},
                                             {"actionReset", "&Reboot", F, "", Disabled},
                                             {"actionPause", "&Pause", F, "", Checkable | Disabled},
                                             {"-"},
                                             {"actionCheats", "Cheats...", F, "", Disabled},
                                             {"actionScreenshot", "&Screenshot", F, "", Disabled},
                                             {"-"},
                                             {"actionLoadState", "&Load State", F, "", Disabled},
                                             {"actionSaveState", "&Save State", F, "", Disabled},
                                             {"-"},
                                             {"actionExit", "E&xit", F}});

  ExpectRows(Menu("menuSettings")->actions(), {{"actionInterfaceSettings", "&Interface", F},
                                               {"actionGameListSettings", "Game List", F},
                                               {"actionFolderSettings", "Folders", F},
                                               {"actionConsoleSettings", "&Machine", F},
                                               {"actionEmulationSettings", "E&mulation", Icon::Theme, "emulation-line"},
                                               {"actionOperatorSettings", "&Operator", F},
                                               {"actionControllerSettings", "&Controls", F},
                                               {"actionHotkeySettings", "&Hotkeys", F},
                                               {"actionGraphicsSettings", "&Graphics", F},
                                               {"actionPostProcessingSettings", "&Post-Processing", F},
                                               {"actionAudioSettings", "Audio", F},
                                               {"actionAchievementSettings", "Achievements", Icon::Theme, "trophy-line"},
                                               {"actionAdvancedSettings", "Advanced", F},
                                               {"-"},
                                               {"actionAddGameDirectory", "Add Game Directory...", F},
                                               {"actionScanForNewGames", "&Scan For New Games", F},
                                               {"actionRescanAllGames", "&Rescan All Games", F}});

  // No saved state and no UI/ShowToolbar: the tool bar starts hidden although the form checks it.
  ExpectRows(Menu("menu_View")->actions(),
             {{"actionViewToolbar", "&Toolbar", Icon::None, "", Checkable},
              {"actionViewLockToolbar", "Lock Toolbar", Icon::None, "", Checkable},
              {"actionViewStatusBar", "&Status Bar", Icon::None, "", Checkable | Checked},
              {"-"},
              {"actionViewGameList", "Game &List", Icon::Theme, "list-check"},
              {"actionViewGameGrid", "Game &Grid", Icon::Theme, "function-line"},
              {"actionViewSystemDisplay", "System &Display", Icon::None, "", Disabled},
              {"-"},
              {"actionFullscreen", "Fullscreen", F},
              {"menuWindowSize", "&Window Size", Icon::None, "", Disabled},
              {"actionStartFullscreenUI", "Start Big Picture Mode", Icon::Theme, "tv-2-line"},
              {"-"},
              {"actionGridViewShowTitles", "Show Titles (Grid View)", Icon::None, "", Checkable | Checked},
              {"actionGridViewZoomIn", "Zoom &In (Grid View)"},
              {"actionGridViewZoomOut", "Zoom &Out (Grid View)"},
              {"actionGridViewRefreshCovers", "Refresh &Covers (Grid View)"},
              {"actionShowGameIcons", "Show Game Icons (List View)", Icon::None, "", Checkable | Checked}});

  ExpectRows(Menu("menu_Tools")->actions(), {{"actionCoverDownloader", "Download Game &Artwork..."},
                                             {"actionMediaCapture", "Media Ca&pture", Icon::None, "", Checkable},
                                             {"actionMemoryScanner", "Memory &Scanner"},
                                             {"-"},
                                             {"actionOpenDataDirectory", "Open Data Directory..."}});

  constexpr unsigned C = Checkable;
  // The empty braces in the icon place value-initialise it to Icon::None, the enumerator with
  // value zero. They leave room on the line for the state.
  ExpectRows(Menu("menuDebug")->actions(), {{"menuCPUExecutionMode", "Switch CPU Emulation Mode"},
                                            {"menuRenderer", "Switch GPU Renderer"},
                                            {"menuCropMode", "Switch Crop Mode"},
                                            {"actionDisableAllEnhancements", "Disable All Enhancements", {}, "", C},
                                            {"-"},
                                            {"actionCPUDebugger", "CPU D&ebugger"},
                                            {"actionEnableGDBServer", "Enable GDB Server", {}, "", C},
                                            {"-"},
                                            {"actionDumpRAM", "Dump RAM...", Icon::None, "", Disabled},
                                            {"actionDumpVRAM", "Dump VRAM...", Icon::None, "", Disabled},
                                            {"actionDumpSPURAM", "Dump SPU RAM...", Icon::None, "", Disabled},
                                            {"-"},
                                            {"actionDebugDumpCPUtoVRAMCopies", "Dump CPU to VRAM Copies", {}, "", C},
                                            {"actionDebugDumpVRAMtoCPUCopies", "Dump VRAM to CPU Copies", {}, "", C},
                                            {"-"},
                                            {"actionDebugShowVRAM", "Show VRAM", {}, "", C},
                                            {"actionDebugShowGPUState", "Show GPU State", {}, "", C},
                                            {"actionDebugShowCDROMState", "Show CD-ROM State", {}, "", C},
                                            {"actionDebugShowSPUState", "Show SPU State", {}, "", C},
                                            {"actionDebugShowTimersState", "Show Timers State", {}, "", C},
                                            {"actionDebugShowMDECState", "Show MDEC State", {}, "", C},
                                            {"actionDebugShowDMAState", "Show DMA State", {}, "", C},
                                            {"actionDebugShowArcadeOutputs", "Show Arcade Outputs", {}, "", C}});
  // The lookup by name would find these menus under any parent, so the ownership is checked
  // separately: as children of the Debug menu they are destroyed along with it.
  for (const char* submenu : {"menuCPUExecutionMode", "menuRenderer", "menuCropMode"})
    EXPECT_EQ(Menu(submenu)->parent(), Menu("menuDebug")) << submenu;

  // No help addresses in this build: the three link entries are disabled.
  ExpectRows(Menu("menuHelp")->actions(),
             {{"actionGitHubRepository", "&GitHub Repository...", F, "", Disabled},
              {"actionIssueTracker", "&Issue Tracker...", F, "", Disabled},
              {"actionDiscordServer", "&Support...", F, "", Disabled},
              {"-"},
              {"actionCheckForUpdates", "Check for &Updates...", Icon::Theme, "download-2-line"},
              {"-"},
              {"actionAbout", "&About Vorlax...", F},
              {"actionAboutQt", "About &Qt...", F},
              {"actionViewThirdPartyNotices", "View Third-Party Notices..."}});

  QToolBar* toolbar = window.findChild<QToolBar*>(QStringLiteral("toolBar"));
  // Fatal, because the lines below go through the pointer.
  ASSERT_TRUE(toolbar);
  EXPECT_EQ(toolbar->windowTitle(), QStringLiteral("toolBar"));
  EXPECT_EQ(toolbar->iconSize(), QSize(32, 32));
  EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_EQ(window.toolBarArea(toolbar), Qt::TopToolBarArea);
  // Most entries are the same QAction objects as in the menus. The ones for cheats, Big Picture
  // and settings are actions of their own with their own names and texts, so only their icons are
  // tied to the menu's, which the checks after this table cover.
  ExpectRows(toolbar->actions(), {{"actionStartFile", "Start Arcade &Set...", F},
                                  {"-"},
                                  {"actionResumeLastState", "Resume", F, "", Disabled},
                                  {"actionReset", "&Reboot", F, "", Disabled},
                                  {"actionPause", "&Pause", F, "", Checkable | Disabled},
                                  {"-"},
                                  {"actionLoadState", "&Load State", F, "", Disabled},
                                  {"actionSaveState", "&Save State", F, "", Disabled},
                                  {"-"},
                                  {"actionCheatsToolbar", "Cheats", F, "", Disabled},
                                  {"actionScreenshot", "&Screenshot", F, "", Disabled},
                                  {"-"},
                                  {"actionFullscreen", "Fullscreen", F},
                                  {"actionStartFullscreenUI2", "Big Picture", Icon::Theme, "tv-2-line"},
                                  {"-"},
                                  {"actionSettings2", "&Settings", F}});
  // Equal cache keys mean that both actions hold copies of one QIcon. Loading the same picture
  // twice would look the same but give two keys.
  EXPECT_EQ(Action("actionCheatsToolbar")->icon().cacheKey(), Action("actionCheats")->icon().cacheKey());
  EXPECT_EQ(Action("actionSettings2")->icon().cacheKey(), Action("actionSettings")->icon().cacheKey());
  // On macOS this role makes Qt move the entry to the place for preferences in the application
  // menu, whatever its text says.
  EXPECT_EQ(Action("actionSettings2")->menuRole(), QAction::PreferencesRole);
  EXPECT_EQ(Action("actionStartFullscreenUI2")->icon().cacheKey(), Action("actionStartFullscreenUI")->icon().cacheKey());

  // Menus kept out of the menu bar, and the actions only the settings tool-bar menu holds.
  const Row hidden_menus[] = {{"menuCheats", "Cheats", Icon::Theme, "cheats-line"},
                              {"menuLoadState", "Load State", Icon::Theme, "folder-open-line"},
                              {"menuSaveState", "Save State", Icon::Theme, "save-3-line"}};
  // These menus are children of the System menu, yet its table above has no entry for them.
  // Ownership and placement are separate in Qt: a menu shows up in another one through its action
  // being added, not through its parent.
  for (const Row& row : hidden_menus)
  {
    QMenu* menu = Menu(row.name);
    ASSERT_TRUE(menu) << row.name;
    EXPECT_EQ(menu->parent(), Menu("menuSystem"));
    EXPECT_EQ(menu->title(), QString::fromLatin1(row.text));
    EXPECT_EQ(menu->icon().name(), QString::fromLatin1(row.theme));
  }
  // Wraps a single action and a single row as lists of one, so that actions outside the menu bar's
  // tables get the same checks as the rest.
  for (const Row& row : {Row{"actionSettings", "&Settings", F}, Row{"actionViewGameProperties", "Game &Properties", F, "", Disabled}})
    ExpectRows({Action(row.name)}, {row});
  // Greyed without a resume state, it says why.
  EXPECT_EQ(Action("actionResumeLastState")->toolTip(),
            QStringLiteral("Resumes the last save state created.\nThere is no resume state: Power Off with \"Save "
                           "State For Resume\" checked keeps one."));
  EXPECT_EQ(Action("actionGridViewZoomIn")->shortcut(), QKeySequence(QStringLiteral("Ctrl++")));
  EXPECT_EQ(Action("actionGridViewZoomOut")->shortcut(), QKeySequence(QStringLiteral("Ctrl+-")));
  EXPECT_TRUE(Action("actionExit")->shortcut().isEmpty());

  ExpectRows(window.settingsToolbarMenu()->actions(),
             {{"actionSettings", "&Settings", F}, {"actionViewGameProperties", "Game &Properties", F, "", Disabled}});
  // Owned by the tool bar, so it is destroyed with the bar that opens it.
  EXPECT_EQ(window.settingsToolbarMenu()->parent(), toolbar);
}

// Every action of the form is somewhere a user reaches it: in a menu of the menu bar (or a submenu),
// on the tool bar, or in the menu the tool bar's settings button opens. Resume stands on the tool bar
// only while no machine runs, and Power Off only while one does: both are in the System menu.
TEST_F(MainWindowTest, EveryActionIsInAMenuOrOnTheToolBar)
{
  MainWindow& window = Window();
  std::set<const QAction*> reachable;
  std::vector<const QWidget*> containers = {window.menuBar(), window.findChild<QToolBar*>(QStringLiteral("toolBar")),
                                            window.settingsToolbarMenu()};
  // A worklist walk: each container taken off the list marks its actions as reached and adds the
  // submenus behind them. The menu bar, for instance, brings in its six menus, and the Debug menu
  // then brings in its three submenus.
  while (!containers.empty())
  {
    const QWidget* container = containers.back();
    containers.pop_back();
    for (const QAction* action : container->actions())
    {
      // The insertion reports whether the action is new, so a menu that can be reached along two
      // ways is opened once. This also ends the walk if menus were ever to contain each other.
      if (reachable.insert(action).second && action->menu())
        containers.push_back(action->menu());
    }
  }

  QStringList unplaced;
  // Limited to the actions the window owns directly. Actions created inside a menu or widget are
  // owned there and are not part of this check, and separators have nothing to reach.
  for (const QAction* action : window.findChildren<QAction*>(Qt::FindDirectChildrenOnly))
  {
    if (!action->isSeparator() && !reachable.contains(action))
      unplaced.append(action->objectName());
  }
  EXPECT_EQ(unplaced, QStringList());
}

TEST_F(MainWindowTest, ViewStateSettingsAndStatusWidgets)
{
  // An empty optional means that the key is not stored and the window's own default applies. The
  // first field decides for the whole row whether anything is stored, and the other three are then
  // dereferenced, so a case must fill in all four or none.
  struct Case
  {
    std::optional<bool> show_toolbar, show_status_bar, lock_toolbar, debug_menu;
  };
  // The second case is the opposite of every default: tool bar shown instead of hidden, status bar
  // hidden instead of shown, tool bar locked, Debug menu visible. A window that ignored one of the
  // keys would pass the first case and fail here.
  const Case cases[] = {{}, {true, false, true, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.show_toolbar.has_value());
    m_settings.Clear();
    if (c.show_toolbar)
    {
      m_settings.SetBoolValue("UI", "ShowToolbar", *c.show_toolbar);
      m_settings.SetBoolValue("UI", "ShowStatusBar", *c.show_status_bar);
      m_settings.SetBoolValue("UI", "LockToolbar", *c.lock_toolbar);
      m_settings.SetBoolValue("Main", "ShowDebugMenu", *c.debug_menu);
    }
    // The old window has to go, or Window() would hand it back with the view state of the previous
    // case. By now the new settings are in place for the one built next.
    m_window.reset();
    MainWindow& window = Window();
    // Needed for the visibility checks: a child widget reports itself as not visible for as long
    // as its window is hidden.
    window.show();

    const bool toolbar = c.show_toolbar.value_or(false);
    const bool status_bar = c.show_status_bar.value_or(true);
    const bool locked = c.lock_toolbar.value_or(false);
    QToolBar* bar = window.findChild<QToolBar*>(QStringLiteral("toolBar"));
    EXPECT_EQ(bar->isVisible(), toolbar);
    EXPECT_EQ(Action("actionViewToolbar")->isChecked(), toolbar);
    EXPECT_EQ(window.statusBar()->isVisible(), status_bar);
    EXPECT_EQ(Action("actionViewStatusBar")->isChecked(), status_bar);
    EXPECT_EQ(bar->isMovable(), !locked);
    EXPECT_EQ(Action("actionViewLockToolbar")->isChecked(), locked);
    EXPECT_EQ(bar->contextMenuPolicy(), Qt::PreventContextMenu);

    // The Debug menu is hidden, not removed, so its action stays in the menu bar and has to be
    // filtered by visibility here.
    QStringList visible_menus;
    for (QAction* action : window.menuBar()->actions())
    {
      if (action->isVisible())
        visible_menus.append(action->text());
    }
    EXPECT_EQ(visible_menus, c.debug_menu.value_or(false) ?
                               QStringList({"&System", "S&ettings", "&View", "&Tools", "&Debug", "&Help"}) :
                               QStringList({"&System", "S&ettings", "&View", "&Tools", "&Help"}));

    // Created hidden and not yet in the status bar, at fixed sizes: the counters at least their usual
    // sizes and wide enough for their largest texts.
    struct StatusWidget
    {
      // A row with an empty widest text stands for a widget without text, whose size must match
      // exactly. The labels depend on the font, so for them the size is a lower bound.
      QWidget* widget;
      QSize least;
      QString widest;
    };
    const StatusWidget widgets[] = {{window.statusProgressWidget(), QSize(140, 16), {}},
                                    {window.rendererLabel(), QSize(65, 16), QStringLiteral("OpenGLES")},
                                    {window.resolutionLabel(), QSize(70, 16), QStringLiteral("Scale: 16x")},
                                    {window.fpsLabel(), QSize(85, 16), QStringLiteral("Game: 10596 FPS")},
                                    {window.vpsLabel(), QSize(125, 16), QStringLiteral("Video: 10596 FPS (177150%)")}};
    for (const StatusWidget& status : widgets)
    {
      QWidget* widget = status.widget;
      EXPECT_EQ(widget->parent(), window.statusBar());
      EXPECT_FALSE(widget->isVisible());
      // Equal minimum and maximum sizes are what a fixed size looks like from outside, so the
      // minimum can stand for the real size in the checks that follow.
      EXPECT_EQ(widget->minimumSize(), widget->maximumSize());
      EXPECT_GE(widget->minimumWidth(), status.least.width());
      EXPECT_GE(widget->minimumHeight(), status.least.height());
      if (status.widest.isEmpty())
      {
        EXPECT_EQ(widget->minimumSize(), status.least);
        continue;
      }
      // The cast holds because each row with a widest text is one of the four labels. The text is
      // measured with the label's own font: if "Scale: 16x" took 74 pixels, a label at its least
      // width of 70 would fail.
      const QLabel* label = static_cast<const QLabel*>(widget);
      EXPECT_LE(label->fontMetrics().horizontalAdvance(status.widest), widget->minimumWidth())
        << status.widest.toStdString();
    }
    EXPECT_EQ(window.statusProgressWidget()->maximum(), 100);

    // The game list is page 0 and in front.
    QStackedWidget* stack = window.findChild<QStackedWidget*>(QStringLiteral("mainContainer"));
    EXPECT_EQ(stack->widget(0), window.gameListWidget());
    EXPECT_EQ(stack->currentIndex(), 0);
  }
}

// The global must follow the window's lifetime in both directions. If it kept its value after the
// reset, code that tests it for null would go on to use a destroyed object.
TEST_F(MainWindowTest, OneWindowAtATime)
{
  MainWindow& window = Window();
  EXPECT_EQ(g_main_window, &window);
  m_window.reset();
  EXPECT_EQ(g_main_window, nullptr);
}

TEST_F(MainWindowTest, SlotEntriesInOrder)
{
  // The slots in the order of their meta-object index, with repeats. For every defaulted argument
  // moc adds an entry with one argument less: requestShutdown takes three bools with defaults and
  // so appears four times, requestExit has one and appears twice. Adding, removing or moving a
  // slot means changing this list.
  const char* const expected[] = {
    "updateDebugMenuVisibility", "refreshGameList", "refreshGameListModel", "cancelGameListRefresh",
    "runOnUIThread", "requestShutdown", "requestShutdown", "requestShutdown", "requestShutdown", "requestExit",
    "requestExit", "checkForSettingChanges", "getWindowInfo", "checkForUpdates", "recreate", "getNativeWindowId",
    "reportError", "confirmMessage", "onStatusMessage", "acquireRenderWindow", "displayResizeRequested",
    "releaseRenderWindow", "focusDisplayWidget", "onMouseModeRequested", "onSettingsResetToDefault",
    "onSystemStarting", "onSystemStarted", "onSystemDestroyed", "onSystemPaused", "onSystemResumed",
    "onRunningGameChanged", "onMediaCaptureStarted", "onMediaCaptureStopped", "onAchievementsLoginRequested",
    "onAchievementsChallengeModeChanged", "onApplicationStateChanged", "onStartFileActionTriggered",
    "onLoadStateMenuAboutToShow", "onSaveStateMenuAboutToShow", "onCheatsActionTriggered",
    "onCheatsMenuAboutToShow", "onStartFullscreenUITriggered", "onFullscreenUIStateChange",
    "onViewToolbarActionToggled", "onViewLockToolbarActionToggled", "onViewStatusBarActionToggled",
    "onViewGameListActionTriggered", "onViewGameGridActionTriggered", "onViewSystemDisplayTriggered",
    "onViewGamePropertiesActionTriggered", "onGitHubRepositoryActionTriggered", "onIssueTrackerActionTriggered",
    "onDiscordServerActionTriggered", "onAboutActionTriggered", "onCheckForUpdatesActionTriggered",
    "onToolsMemoryScannerTriggered", "onToolsCoverDownloaderTriggered", "onToolsMediaCaptureToggled",
    "onToolsOpenDataDirectoryTriggered", "onSettingsTriggeredFromToolbar", "onGameListRefreshComplete",
    "onGameListRefreshProgress", "onGameListSelectionChanged", "onGameListEntryActivated",
    "onGameListEntryContextMenuRequested", "onUpdateCheckComplete", "openCheatManager", "openCPUDebugger"};

  const QMetaObject& meta = MainWindow::staticMetaObject;
  QStringList names;
  // Starting at the offset skips the methods inherited from the Qt base classes. Invokable methods
  // that are not slots pass through without being recorded, while a signal of the window's own
  // fails the test.
  for (int i = meta.methodOffset(); i < meta.methodCount(); i++)
  {
    const QMetaMethod method = meta.method(i);
    EXPECT_NE(method.methodType(), QMetaMethod::Signal) << method.methodSignature().toStdString();
    if (method.methodType() == QMetaMethod::Slot)
      names.append(QString::fromLatin1(method.name()));
  }
  QStringList want;
  for (const char* name : expected)
    want.append(QString::fromLatin1(name));
  EXPECT_EQ(names, want);

  // The argument-less entries of the defaulted slots come last.
  EXPECT_GE(meta.indexOfSlot("requestShutdown()"), 0);
  // The signature has to be in Qt's normalised form, without spaces, or the lookup gives -1. The
  // five bools of acquireRenderWindow matter to the tests below, which call it by name with
  // exactly these argument types.
  EXPECT_GE(meta.indexOfSlot("requestShutdown(bool,bool,bool)"), 0);
  EXPECT_GE(meta.indexOfSlot("requestExit()"), 0);
  EXPECT_GE(meta.indexOfSlot("acquireRenderWindow(bool,bool,bool,bool,bool)"), 0);
}

TEST_F(MainWindowTest, SettingsActionsOpenTheirCategory)
{
  MainWindow& window = Window();
  // Several entries lead to one category: the machine and emulation entries both open Machine, and
  // hotkeys and controls both open Controls. Hotkeys come before controls so that the last step of
  // the loop leaves the controller page on its controls part.
  const std::pair<const char*, const char*> rows[] = {
    {"actionInterfaceSettings", "Interface"}, {"actionOperatorSettings", "Operator"},
    {"actionConsoleSettings", "Machine"},     {"actionEmulationSettings", "Machine"},
    {"actionGameListSettings", "Game List"},  {"actionGraphicsSettings", "Graphics"},
    {"actionPostProcessingSettings", "Post-Processing"}, {"actionAudioSettings", "Audio"},
    {"actionAchievementSettings", "Achievements"}, {"actionFolderSettings", "Folders"},
    {"actionAdvancedSettings", "Advanced"},   {"actionHotkeySettings", "Controls"},
    {"actionControllerSettings", "Controls"},
  };
  for (const auto& [action, category] : rows)
  {
    SCOPED_TRACE(action);
    // The handler runs inside this call, so the settings window can be checked on the next line.
    // One window serves all the rows, each of which has to switch the category the row before has
    // left.
    Action(action)->trigger();
    SettingsWindow* settings = window.getSettingsWindow();
    EXPECT_TRUE(settings->isVisible());
    // Every entry names its page.
    EXPECT_EQ(settings->currentCategory(), QString::fromLatin1(category));
  }
  // Hotkeys and controls share a page, on different categories of the controller settings.
  ControllerSettingsWindow* controller = window.getSettingsWindow()->getControllerSettingsWindow();
  QListWidget* controls = controller->findChild<QListWidget*>("settingsCategory");
  // The loop ended on the controls, so this step has to move the selection away and the next one
  // has to bring it back to row 0. In the other order the first check could pass without any
  // change.
  Action("actionHotkeySettings")->trigger();
  EXPECT_EQ(controls->currentRow(), controller->getCategoryRow(ControllerSettingsWindow::Category::HotkeySettings));
  EXPECT_EQ(controls->currentItem()->text(), "Hotkeys");
  Action("actionControllerSettings")->trigger();
  EXPECT_EQ(controls->currentRow(), 0);
  delete window.getSettingsWindow();
}

TEST_F(MainWindowTest, ActionsWithDialogs)
{
  MainWindow& window = Window();
  window.show();
  // Without a machine these actions are disabled; their handlers still answer when triggered.
  for (const char* name : {"actionLoadState", "actionSaveState", "actionDumpRAM", "actionDumpVRAM", "actionDumpSPURAM"})
    Action(name)->setEnabled(true);

  {
    SCOPED_TRACE("save states without a machine");
    DialogQueue dialogs;
    // Qt ignores trigger() on an action that was explicitly disabled, so without the loop above
    // neither call would reach its handler and the queue would record nothing.
    Action("actionLoadState")->trigger();
    Action("actionSaveState")->trigger();
    ASSERT_EQ(dialogs.Requests().size(), 2u);
    for (const QtDialogs::Request& request : dialogs.Requests())
    {
      EXPECT_EQ(request.kind, QtDialogs::Kind::Information);
      EXPECT_EQ(request.title, QStringLiteral("Save States Not Available"));
      EXPECT_EQ(request.text, QStringLiteral("Save states are not yet implemented for this arcade system and are "
                                             "currently under investigation."));
    }
    EXPECT_FALSE(Menu("menuLoadState")->isVisible());
  }

  {
    SCOPED_TRACE("fullscreen without a set");
    // A fresh window leaves this action enabled, as the View menu's table shows, so its handler
    // must cope with having nothing to show. The answer goes to the status bar, and no dialog is
    // queued for it.
    Action("actionFullscreen")->trigger();
    EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("Fullscreen shows a running arcade set: start one first."));
  }

  {
    SCOPED_TRACE("cancelled dumps");
    DialogQueue dialogs;
    const std::pair<const char*, const char*> dumps[] = {
      {"actionDumpRAM", "Binary Files (*.bin)"},
      {"actionDumpVRAM", "Binary Files (*.bin);;PNG Images (*.png)"},
      {"actionDumpSPURAM", "Binary Files (*.bin)"}};
    for (const auto& [action, filter] : dumps)
    {
      // An empty text stands for a cancelled file dialog. It has to be queued before the trigger,
      // because the dialog is asked for and answered inside that call.
      dialogs.PushText(std::nullopt);
      Action(action)->trigger();
      ASSERT_FALSE(dialogs.Requests().empty());
      EXPECT_EQ(dialogs.Requests().back().kind, QtDialogs::Kind::SaveFileName);
      EXPECT_EQ(dialogs.Requests().back().title, QStringLiteral("Destination File"));
      EXPECT_EQ(dialogs.Requests().back().filter, QString::fromLatin1(filter));
    }
    // One request for each of the three dumps: after a cancel no further dialog, such as an error
    // message, may follow.
    EXPECT_EQ(dialogs.Requests().size(), 3u);
  }

  {
    SCOPED_TRACE("add game directory");
    DialogQueue dialogs;
    // Four rounds of answers, used up in order. The first folder is answered with Yes and lands in
    // RecursivePaths, the second with No and lands in Paths, the third with Cancel and is stored
    // in neither list. The last round cancels the folder dialog itself.
    dialogs.PushText(QStringLiteral("/games/deep"));
    dialogs.PushButton(QMessageBox::Yes);
    dialogs.PushText(QStringLiteral("/games/flat"));
    dialogs.PushButton(QMessageBox::No);
    dialogs.PushText(QStringLiteral("/games/never"));
    dialogs.PushButton(QMessageBox::Cancel);
    dialogs.PushText(std::nullopt);
    for (int i = 0; i < 4; i++)
      Action("actionAddGameDirectory")->trigger();
    EXPECT_EQ(m_settings.GetStringList("GameList", "RecursivePaths"), std::vector<std::string>{"/games/deep"});
    EXPECT_EQ(m_settings.GetStringList("GameList", "Paths"), std::vector<std::string>{"/games/flat"});
    // Three rounds ask for a folder and then put a question, and the fourth stops at the folder: 2
    // + 2 + 2 + 1 = 7. An eighth request would mean that the question came up without a folder.
    EXPECT_EQ(dialogs.Requests().size(), 7u);
    // The settings window was created for its page but not shown.
    EXPECT_FALSE(window.getSettingsWindow()->isVisible());
    delete window.getSettingsWindow();
  }

  {
    SCOPED_TRACE("third-party notices");
    // The notices are a modal dialog of the main window's, closed here as soon as it runs.
    QWidget* notices_parent = nullptr;
    // Has to be scheduled before the trigger, which does not return while the modal dialog runs;
    // the timer fires in the dialog's own event loop. The parent is noted before the close, and if
    // no dialog is up the pointer stays null and the check below fails.
    QTimer::singleShot(0, [&notices_parent]() {
      if (QWidget* notices = QApplication::activeModalWidget())
      {
        notices_parent = notices->parentWidget();
        notices->close();
      }
    });
    Action("actionViewThirdPartyNotices")->trigger();
    EXPECT_EQ(notices_parent, &window);
  }

  // The window was shown at the start of the test, so its being hidden now is the work of this
  // action.
  Action("actionExit")->trigger();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, GameListActions)
{
  MainWindow& window = Window();
  // Both options start out checked, so one trigger turns them off. Reading them back with a
  // default of true makes a value that was not stored fail the check.
  Action("actionGridViewShowTitles")->trigger();
  EXPECT_FALSE(m_settings.GetBoolValue("UI", "GameListShowCoverTitles", true));
  Action("actionShowGameIcons")->trigger();
  EXPECT_FALSE(m_settings.GetBoolValue("UI", "GameListShowGameIcons", true));

  const float scale = window.gameListWidget()->getModel()->getCoverScale();
  Action("actionGridViewZoomIn")->trigger();
  // A missing value reads as 0, which cannot exceed the scale in use, so this also proves that the
  // new scale was stored.
  EXPECT_GT(m_settings.GetFloatValue("UI", "GameListCoverArtScale", 0.0f), scale);

  // With the display in front the zoom actions do nothing.
  QMetaObject::invokeMethod(&window, "acquireRenderWindow", Qt::DirectConnection, Q_ARG(bool, false),
                            Q_ARG(bool, false), Q_ARG(bool, true), Q_ARG(bool, false), Q_ARG(bool, true));
  // Fatal, because without a display in front the zoom check below would not test the case it is
  // meant for.
  ASSERT_TRUE(window.displayWidget());
  const float zoomed = m_settings.GetFloatValue("UI", "GameListCoverArtScale", 0.0f);
  Action("actionGridViewZoomOut")->trigger();
  // An exact comparison of floats is right here: the stored value must not be written at all, so
  // there is no rounding to allow for.
  EXPECT_EQ(m_settings.GetFloatValue("UI", "GameListCoverArtScale", 0.0f), zoomed);
  QMetaObject::invokeMethod(&window, "releaseRenderWindow", Qt::DirectConnection);
}

// Gives all the checked entries in menu order, so a comparison with a list of one proves both that
// the entry is checked and that no other is.
QStringList CheckedEntries(QMenu* menu)
{
  QStringList checked;
  for (QAction* action : menu->actions())
  {
    if (action->isChecked())
      checked.append(action->text());
  }
  return checked;
}

TEST_F(MainWindowTest, SettingMenus)
{
  // Three ways a stored name can meet its menu: one in lower case that still matches, one that no
  // renderer entry has, which leaves that menu without a mark, and one whose stored name, Borders,
  // differs from the shown text, All Borders.
  m_settings.SetStringValue("CPU", "ExecutionMode", "recompiler");
  m_settings.SetStringValue("GPU", "Renderer", "Glide");
  m_settings.SetStringValue("Display", "CropMode", "Borders");
  MainWindow& window = Window();

  QMenu* cpu = Menu("menuCPUExecutionMode");
  QStringList texts;
  for (QAction* action : cpu->actions())
    texts.append(action->text());
  EXPECT_EQ(texts, QStringList({"Interpreter (Slowest)", "Cached Interpreter (Faster)", "Recompiler (Fastest)",
                                "New Recompiler (Experimental)"}));
  EXPECT_EQ(CheckedEntries(cpu), QStringList({"Recompiler (Fastest)"}));
  EXPECT_EQ(CheckedEntries(Menu("menuRenderer")), QStringList());
  EXPECT_EQ(CheckedEntries(Menu("menuCropMode")), QStringList({"All Borders"}));

  // A choice stores its settings name, commits and checks it alone; choosing it again does the same.
  // Only the renderers this build can create.
  QMenu* renderer = Menu("menuRenderer");
  QStringList renderers;
  for (QAction* action : renderer->actions())
    renderers.append(action->text());
  EXPECT_EQ(renderers, QStringList({"Automatic", "Vulkan", "OpenGL", "Software"}));
  QAction* opengl = renderer->actions()[2];
  ASSERT_EQ(opengl->text(), QStringLiteral("OpenGL"));
  // The second pass triggers an entry that is already checked. A checkable action can switch
  // itself off that way, so the entry must still be marked afterwards, and the setting is
  // committed once more. The counter is read anew in each pass, so each trigger has to add exactly
  // one commit.
  for (int i = 0; i < 2; i++)
  {
    const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
    opengl->trigger();
    EXPECT_EQ(m_settings.GetStringValue("GPU", "Renderer", ""), "OpenGL");
    EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);
    EXPECT_EQ(CheckedEntries(renderer), QStringList({"OpenGL"}));
  }

  // A value changed behind the menu's back is marked on request; an unknown one changes nothing.
  m_settings.SetStringValue("CPU", "ExecutionMode", "INTERPRETER");
  window.updateDebugMenuCPUExecutionMode();
  EXPECT_EQ(CheckedEntries(cpu), QStringList({"Interpreter (Slowest)"}));
  m_settings.SetStringValue("CPU", "ExecutionMode", "");
  window.updateDebugMenuCPUExecutionMode();
  EXPECT_EQ(CheckedEntries(cpu), QStringList({"Interpreter (Slowest)"}));

  QMenu* sizes = Menu("menuWindowSize");
  // Fatal, so that the loop does not index past the end. The texts count from one: index 0 reads
  // 1x Scale and index 9 reads 10x Scale.
  ASSERT_EQ(sizes->actions().size(), 10);
  for (int i = 0; i < 10; i++)
  {
    EXPECT_EQ(sizes->actions()[i]->text(), QStringLiteral("%1x Scale").arg(i + 1));
    EXPECT_FALSE(sizes->actions()[i]->isCheckable());
  }
}

TEST_F(MainWindowTest, BoolSettingActions)
{
  // One of the bound keys starts out true, so the loop covers both directions: this action begins
  // checked and is switched off, while the keys that are not stored begin unchecked and are
  // switched on.
  m_settings.SetBoolValue("Debug", "ShowDMAState", true);
  // Called for its effect: the window has to exist, with the setting above already stored, before
  // its actions can be looked up.
  Window();
  const std::tuple<const char*, const char*, const char*> bound[] = {
    {"actionEnableGDBServer", "Debug", "EnableGDBServer"},
    {"actionDisableAllEnhancements", "Main", "DisableAllEnhancements"},
    {"actionDebugDumpCPUtoVRAMCopies", "Debug", "DumpCPUToVRAMCopies"},
    {"actionDebugDumpVRAMtoCPUCopies", "Debug", "DumpVRAMToCPUCopies"},
    {"actionDebugShowVRAM", "Debug", "ShowVRAM"},
    {"actionDebugShowGPUState", "Debug", "ShowGPUState"},
    {"actionDebugShowCDROMState", "Debug", "ShowCDROMState"},
    {"actionDebugShowSPUState", "Debug", "ShowSPUState"},
    {"actionDebugShowTimersState", "Debug", "ShowTimersState"},
    {"actionDebugShowMDECState", "Debug", "ShowMDECState"},
    {"actionDebugShowDMAState", "Debug", "ShowDMAState"},
    {"actionDebugShowArcadeOutputs", "Debug", "ShowArcadeOutputs"},
  };
  for (const auto& [name, section, key] : bound)
  {
    SCOPED_TRACE(name);
    QAction* action = Action(name);
    const bool stored = m_settings.GetBoolValue(section, key, false);
    EXPECT_EQ(action->isChecked(), stored);
    const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
    action->toggle();
    EXPECT_TRUE(m_settings.ContainsValue(section, key));
    // The old value is passed as the default, so a key that was not written would read as
    // unchanged and fail. For ShowDMAState the stored true has to come back as false.
    EXPECT_EQ(m_settings.GetBoolValue(section, key, stored), !stored);
    EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);
  }
}

// Both functions are static and need no window or running thread, so this is a plain test without
// the fixture.
TEST(MainWindowCounters, ResolutionScaleAndRendererNames)
{
  struct Case
  {
    u32 sw, sh, nw, nh, scale;
  };
  // 640x480 against 320x240 gives 2. With one of the last two sizes zero the other still decides,
  // with both zero the result is 1, and 100x100 against 320x240 gives 1 and not 0. In the last
  // case 1000 / 333 is just above 3 and 720 / 240 is 3, so the scale is 3 and is not rounded up to
  // 4.
  const Case cases[] = {{640, 480, 320, 240, 2}, {320, 240, 320, 240, 1}, {640, 480, 0, 240, 2},
                        {640, 480, 0, 0, 1},     {100, 100, 320, 240, 1}, {1000, 720, 333, 240, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(EmuThread::GetResolutionScaleForDisplay(c.sw, c.sh, c.nw, c.nh), c.scale) << c.sw << "x" << c.sh;

  EXPECT_EQ(EmuThread::GetRenderAPIDisplayName(RenderAPI::OpenGL, true), QStringLiteral("OpenGL"));
  EXPECT_EQ(EmuThread::GetRenderAPIDisplayName(RenderAPI::Metal, true), QStringLiteral("Metal"));
  // The cast makes a value the name lookup does not know, which must give a text and not fail. In
  // the next check the false flag outweighs the API: OpenGL is passed, yet the name is Software.
  EXPECT_EQ(EmuThread::GetRenderAPIDisplayName(static_cast<RenderAPI>(7), true), QStringLiteral("Unknown"));
  EXPECT_EQ(EmuThread::GetRenderAPIDisplayName(RenderAPI::OpenGL, false), QStringLiteral("Software"));
}

TEST_F(MainWindowTest, CountersWriteLabelsOnlyOnChange)
{
  QtHost::RegisterMetaTypes();
  Error error;
  // The order of the start matters: the system first, then the emulation thread, then the window.
  // The end of the test takes them down the other way round.
  ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
  EmuThread::start(false);
  MainWindow& window = Window();
  QLabel* labels[] = {window.rendererLabel(), window.resolutionLabel(), window.fpsLabel(), window.vpsLabel()};
  // Label updates arrive as queued events, so pending events are processed before the texts are
  // read; without that the labels would still show the old texts. The lambda uses the labels of
  // the current window and must not be called once that window is reset.
  const auto texts = [&labels]() {
    QCoreApplication::processEvents();
    QStringList list;
    for (QLabel* label : labels)
      list.append(label->text());
    return list;
  };

  // 640x480 over 320x240 shows as 2x, 59.94 is rounded to 60, and 99.6 becomes 100%.
  g_emu_thread->updatePerformanceCounters(RenderAPI::OpenGL, true, 640, 480, 320, 240, 59.94f, 60.0f, 99.6f);
  EXPECT_EQ(texts(), QStringList({"OpenGL", "Scale: 2x", "Game: 60 FPS", "Video: 60 FPS (100%)"}));

  // Nothing changed: no label is written.
  for (QLabel* label : labels)
    label->setText(QStringLiteral("kept"));
  // The same numbers as in the first update. The marker text is what makes a needless write
  // visible: rewriting a label with an equal text could not be seen otherwise.
  g_emu_thread->updatePerformanceCounters(RenderAPI::OpenGL, true, 640, 480, 320, 240, 59.94f, 60.0f, 99.6f);
  EXPECT_EQ(texts(), QStringList({"kept", "kept", "kept", "kept"}));

  // A new speed rewrites the whole video label; a NaN rate counts as a change every time.
  g_emu_thread->updatePerformanceCounters(RenderAPI::OpenGL, true, 640, 480, 320, 240, 59.94f, 60.0f, 50.0f);
  EXPECT_EQ(texts(), QStringList({"kept", "kept", "kept", "Video: 60 FPS (50%)"}));
  // NaN is not equal to itself, so comparing it with the remembered rate reports a change even
  // when that was NaN too. The second pass of the loop covers this case.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 2; i++)
  {
    window.fpsLabel()->setText(QStringLiteral("kept"));
    g_emu_thread->updatePerformanceCounters(RenderAPI::OpenGL, true, 640, 480, 320, 240, nan, 60.0f, 50.0f);
    EXPECT_NE(texts()[2], QStringLiteral("kept"));
  }

  // The reset's empty texts arrive after the texts of an earlier update; the next update writes all four.
  g_emu_thread->updatePerformanceCounters(RenderAPI::Vulkan, false, 320, 240, 320, 240, 30.0f, 30.0f, 100.0f);
  g_emu_thread->resetPerformanceCounters();
  EXPECT_EQ(texts(), QStringList({"", "", "", ""}));
  // These are the numbers of the update just before the reset. That all four labels are written
  // again shows that the reset forgets the remembered values and does not merely clear the texts.
  g_emu_thread->updatePerformanceCounters(RenderAPI::Vulkan, false, 320, 240, 320, 240, 30.0f, 30.0f, 100.0f);
  EXPECT_EQ(texts(), QStringList({"Software", "Scale: 1x", "Game: 30 FPS", "Video: 30 FPS (100%)"}));

  // The window goes while the emulation thread still exists, and the system is shut down once that
  // thread has stopped.
  m_window.reset();
  EmuThread::stop();
  System::ProcessShutdown();
}

// Adds a null GPU device to the fixture, so that display widgets can be created, switched and
// released without a real renderer.
class RenderWindowTest : public MainWindowTest
{
protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>();
  }

  void TearDown() override
  {
    // A test may have released the render window already, as ModeChanges does, so the slot must
    // put up with a second call. A test that stopped halfway is cleaned up here too.
    if (m_window)
      QMetaObject::invokeMethod(m_window.get(), "releaseRenderWindow", Qt::DirectConnection);
    // Carries out pending deleteLater() calls now, while the device and the window still exist. No
    // event loop runs between here and the end of the test that would do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_gpu_device.reset();
    MainWindowTest::TearDown();
  }

  // Calls the slot by name and at once, on this thread, and builds the window if there is none
  // yet. The argument types, their number and the return type have to match the slot's signature;
  // if they do not, the call reports failure, which the expectation catches. An empty result means
  // that no render window was obtained.
  std::optional<WindowInfo> Acquire(bool recreate, bool fullscreen, bool render_to_main, bool surfaceless,
                                    bool use_main_window_pos = false)
  {
    std::optional<WindowInfo> wi;
    EXPECT_TRUE(QMetaObject::invokeMethod(&Window(), "acquireRenderWindow", Qt::DirectConnection,
                                          Q_RETURN_ARG(std::optional<WindowInfo>, wi), Q_ARG(bool, recreate),
                                          Q_ARG(bool, fullscreen), Q_ARG(bool, render_to_main),
                                          Q_ARG(bool, surfaceless), Q_ARG(bool, use_main_window_pos)));
    return wi;
  }
};

TEST_F(RenderWindowTest, ModeChanges)
{
  MainWindow& window = Window();
  window.show();
  QStackedWidget* stack = window.findChild<QStackedWidget*>(QStringLiteral("mainContainer"));

  ASSERT_TRUE(Acquire(false, false, true, false).has_value());
  DisplayWidget* embedded = window.displayWidget();
  ASSERT_TRUE(embedded);
  // The game list keeps page 0, so the embedded display is added behind it and then brought to the
  // front.
  EXPECT_EQ(stack->indexOf(embedded), 1);
  EXPECT_EQ(stack->currentIndex(), 1);
  EXPECT_TRUE(Action("actionViewSystemDisplay")->isEnabled());
  EXPECT_TRUE(Action("actionFullscreen")->isEnabled());

  // The same mode twice keeps the widget.
  ASSERT_TRUE(Acquire(false, false, true, false).has_value());
  EXPECT_EQ(window.displayWidget(), embedded);

  // Embedded to separate recreates it; without a saved geometry it opens at 640x480.
  ASSERT_TRUE(Acquire(false, false, false, false).has_value());
  DisplayWidget* separate = window.displayWidget();
  ASSERT_TRUE(separate);
  EXPECT_NE(separate, embedded);
  // Having left the main container, the display is a top-level window of its own, and the
  // container falls back to the game list.
  EXPECT_TRUE(separate->isWindow());
  EXPECT_EQ(separate->size(), QSize(640, 480));
  EXPECT_EQ(stack->currentIndex(), 0);
  EXPECT_FALSE(Action("actionViewSystemDisplay")->isEnabled());

  // Separate and fullscreen switch without recreating; the windowed geometry is saved on the way.
  ASSERT_TRUE(Acquire(false, true, false, false).has_value());
  EXPECT_EQ(window.displayWidget(), separate);
  EXPECT_TRUE(separate->isFullScreen());
  EXPECT_FALSE(m_settings.GetStringValue("UI", "DisplayWindowGeometry", "").empty());
  ASSERT_TRUE(Acquire(false, false, false, false).has_value());
  EXPECT_EQ(window.displayWidget(), separate);
  EXPECT_FALSE(separate->isFullScreen());

  // Surfaceless: no widget, the render window still counts as acquired, scale 1.0.
  const std::optional<WindowInfo> surfaceless = Acquire(false, false, false, true);
  ASSERT_TRUE(surfaceless.has_value());
  EXPECT_EQ(surfaceless->type, WindowInfo::Type::Surfaceless);
  EXPECT_EQ(surfaceless->surface_scale, 1.0f);
  EXPECT_EQ(surfaceless->surface_width, 0u);
  EXPECT_EQ(window.displayWidget(), nullptr);
  // The two queries part here: a render window exists although there is no widget. Code that needs
  // the widget has to test the pointer and not this flag.
  EXPECT_TRUE(window.displayWidgetExists());
  EXPECT_EQ(Acquire(false, false, false, true)->type, WindowInfo::Type::Surfaceless);

  QMetaObject::invokeMethod(&window, "releaseRenderWindow", Qt::DirectConnection);
  EXPECT_FALSE(window.displayWidgetExists());
  EXPECT_EQ(stack->currentIndex(), 0);
  EXPECT_FALSE(Action("actionFullscreen")->isEnabled());
}

TEST_F(RenderWindowTest, CursorAndWindowStateRules)
{
  MainWindow& window = Window();
  window.show();
  ASSERT_TRUE(Acquire(false, true, false, false).has_value());
  DisplayWidget* display = window.displayWidget();
  ASSERT_TRUE(display && display->isFullScreen());

  // Relative mouse and the hidden cursor apply only while a machine runs unpaused.
  QMetaObject::invokeMethod(&window, "onMouseModeRequested", Qt::DirectConnection, Q_ARG(bool, true),
                            Q_ARG(bool, false));
  // The request has no effect yet but is remembered: once a machine runs, the cursor update below
  // applies it without a second request.
  EXPECT_FALSE(display->isRelativeMode());
  EXPECT_FALSE(display->isCursorHidden());
  // Set directly in place of starting a machine. These members are static and outlive the window,
  // so the test has to put them back before it ends, or the next one would start with a machine
  // that seems to run.
  MainWindow::s_machine_exists = true;
  window.updateDisplayWidgetCursor();
  EXPECT_TRUE(display->isRelativeMode());
  EXPECT_TRUE(display->isCursorHidden());
  MainWindow::s_machine_paused = true;
  window.updateDisplayWidgetCursor();
  EXPECT_FALSE(display->isRelativeMode());
  EXPECT_FALSE(display->isCursorHidden());
  MainWindow::s_machine_paused = false;
  // The machine runs unpaused again at this point, so the setting is the one thing left that can
  // keep the cursor visible.
  m_settings.SetBoolValue("Main", "HideCursorInFullscreen", false);
  window.updateDisplayWidgetCursor();
  EXPECT_FALSE(display->isCursorHidden());
  display->updateRelativeMode(false);

  // A separate display hides the main window only when asked to; with no machine and no
  // display the main window always shows.
  m_settings.SetBoolValue("Main", "HideMainWindowWhenRunning", true);
  // The argument decides between following the setting, with false, and showing the window in
  // spite of it, with true, as the next pair of lines checks.
  window.updateWindowState(false);
  EXPECT_FALSE(window.isVisible());
  window.updateWindowState(true);
  EXPECT_TRUE(window.isVisible());
  m_settings.SetBoolValue("Main", "HideMainWindowWhenRunning", false);
  MainWindow::s_machine_exists = false;
  QMetaObject::invokeMethod(&window, "releaseRenderWindow", Qt::DirectConnection);
  window.updateWindowState(false);
  EXPECT_TRUE(window.isVisible());
}

TEST_F(RenderWindowTest, SizesAndLocks)
{
  // 1280x720 physical pixels at ratio 1.5; the bezel lock derives the width from the height.
  EXPECT_EQ(MainWindow::GetLogicalDisplaySize(1280, 720, 1.5, false), QSize(853, 480));
  EXPECT_EQ(MainWindow::GetLogicalDisplaySize(1280, 720, 1.5, true), QSize(853, 480));
  EXPECT_EQ(MainWindow::GetLogicalDisplaySize(640, 480, 1.0, true), QSize(853, 480));
  EXPECT_EQ(MainWindow::GetLogicalDisplaySize(0, 0, 1.0, false), QSize(1, 1));

  // The frame is added to the height times 16 / 9, rounded to the nearest: 16 + 853 = 869, and a
  // height of 1 gives 1.78, so 2. A height of 0 still counts as one pixel of width, hence 10 + 1 =
  // 11.
  const std::tuple<int, int, int> fits[] = {{0, 480, 853}, {16, 480, 869}, {0, 1, 2}, {10, 0, 11}};
  for (const auto& [frame, height, width] : fits)
    EXPECT_EQ(MainWindow::GetBezelFitWidth(frame, height), width) << frame << "," << height;

  // No machine: the modal lock has nothing to pause or take out of fullscreen.
  const MainWindow::SystemLock lock = Window().pauseAndLockSystem();
  EXPECT_TRUE(lock.was_paused);
  EXPECT_FALSE(lock.was_fullscreen);
  EXPECT_EQ(lock.dialog_parent, nullptr);
}

TEST_F(RenderWindowTest, BezelFitAndResizeRequests)
{
  MainWindow& window = Window();
  window.resize(800, 655);
  window.show();
  ASSERT_TRUE(Acquire(false, false, true, false).has_value());
  // Lets the layout settle before the frame is measured; the display's width is not final until
  // then.
  QCoreApplication::processEvents();
  DisplayWidget* display = window.displayWidget();
  // The part of the window's width that does not belong to the display. It is the same before and
  // after a resize, so both width checks below build on it.
  const int frame_width = window.width() - display->width();

  // The lock only follows the running game.
  MainWindow::s_machine_exists = true;
  // The bezel update carries a serial and is dropped unless it matches this one, so an answer that
  // arrives for another game cannot lock the window.
  MainWindow::s_current_game_serial = QStringLiteral("GAME");
  window.updateRunningGameBezel("OTHER", true);
  EXPECT_FALSE(window.isBezelActive());
  window.updateRunningGameBezel("GAME", true);
  EXPECT_TRUE(window.isBezelActive());
  EXPECT_TRUE(display->isFixed16x9());

  window.fitWindowToBezelAspect();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.width(), MainWindow::GetBezelFitWidth(frame_width, display->height()));

  // With the lock on, the height of the request is kept and its width is not: 480 * 16 / 9 gives
  // 853 in place of 640.
  QMetaObject::invokeMethod(&window, "displayResizeRequested", Qt::DirectConnection, Q_ARG(int, 640),
                            Q_ARG(int, 480));
  QCoreApplication::processEvents();
  EXPECT_EQ(display->height(), 480);
  EXPECT_EQ(window.width(), frame_width + 853);

  // The lock is taken off while the serial still matches, since the call would be ignored once the
  // serial is cleared. The static members are then put back for the next test.
  window.updateRunningGameBezel("GAME", false);
  MainWindow::s_machine_exists = false;
  MainWindow::s_current_game_serial.clear();
}

} // namespace
