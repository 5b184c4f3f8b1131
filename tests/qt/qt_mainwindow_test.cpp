// The main window's form, its wiring and its setting menus, on Qt's offscreen platform.
#include "qt_host_commit.h"
#include "qt_test_support.h"

#include "qt/gamelistwidget.h"
#include "qt/mainwindow.h"
#include "qt/mainwindow_ui.h"
#include "qt/qtemuthread.h"
#include "qt/settingswindow.h"

#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QResource>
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

#include <memory>
#include <variant>

namespace {

enum class Icon
{
  None,
  File,
  Theme,
};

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
  const char* name;
  const char* text = "";
  Icon icon = Icon::None;
  const char* theme = "";
  unsigned state = Plain;
};

class MainWindowTest : public testing::Test
{
protected:
  void SetUp() override
  {
    static const bool registered = QResource::registerResource(QStringLiteral(VORLAX_QT_RCC_PATH));
    ASSERT_TRUE(registered);
    QIcon::setThemeName(QStringLiteral("black"));
    Host::Internal::SetBaseSettingsLayer(&m_settings);
  }

  void TearDown() override
  {
    m_window.reset();
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

  MainWindow& Window()
  {
    if (!m_window)
      m_window = std::make_unique<MainWindow>();
    return *m_window;
  }

  QAction* Action(const char* name) { return Window().findChild<QAction*>(QString::fromLatin1(name)); }
  QMenu* Menu(const char* name) { return Window().findChild<QMenu*>(QString::fromLatin1(name)); }

  static void ExpectRows(const QList<QAction*>& actions, std::initializer_list<Row> rows)
  {
    ASSERT_EQ(static_cast<size_t>(actions.size()), rows.size());
    size_t i = 0;
    for (const Row& row : rows)
    {
      const QAction* action = actions[static_cast<qsizetype>(i++)];
      SCOPED_TRACE(row.name);
      if (std::string_view(row.name) == "-")
      {
        EXPECT_TRUE(action->isSeparator());
        continue;
      }
      const QString name = action->menu() ? action->menu()->objectName() : action->objectName();
      EXPECT_EQ(name, QString::fromLatin1(row.name));
      EXPECT_EQ(action->text(), QString::fromLatin1(row.text));
      EXPECT_EQ(action->isCheckable(), (row.state & Checkable) != 0);
      EXPECT_EQ(action->isChecked(), (row.state & Checked) != 0);
      EXPECT_EQ(action->isEnabled(), (row.state & Disabled) == 0);
      switch (row.icon)
      {
        case Icon::None:
          EXPECT_TRUE(action->icon().isNull());
          break;
        case Icon::File:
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

  MemorySettingsInterface m_settings;
  std::unique_ptr<MainWindow> m_window;
};

TEST_F(MainWindowTest, FormMenusAndToolBar)
{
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
  ExpectRows(Menu("menuSystem")->actions(), {{"actionStartFile", "Start Arcade &Set...", F},
                                             {"-"},
                                             {"actionPowerOff", "Power &Off", F},
                                             {"actionReset", "&Reboot", F},
                                             {"actionPause", "&Pause", F, "", Checkable},
                                             {"-"},
                                             {"actionCheats", "Cheats...", F},
                                             {"actionScreenshot", "&Screenshot", F},
                                             {"-"},
                                             {"actionLoadState", "&Load State", F},
                                             {"actionSaveState", "&Save State", F},
                                             {"-"},
                                             {"actionExit", "E&xit", F}});

  ExpectRows(Menu("menuSettings")->actions(), {{"actionInterfaceSettings", "&Interface", F},
                                               {"actionGameListSettings", "Game List", F},
                                               {"actionFolderSettings", "Folders", F},
                                               {"actionConsoleSettings", "&Machine", F},
                                               {"actionOperatorSettings", "&Operator", F},
                                               {"actionControllerSettings", "&Controls", F},
                                               {"actionHotkeySettings", "&Hotkeys", F},
                                               {"actionGraphicsSettings", "&Graphics", F},
                                               {"actionPostProcessingSettings", "&Post-Processing", F},
                                               {"actionAudioSettings", "Audio", F},
                                               {"actionAdvancedSettings", "Advanced", F},
                                               {"-"},
                                               {"actionAddGameDirectory", "Add Game Directory...", F},
                                               {"actionScanForNewGames", "&Scan For New Games", F},
                                               {"actionRescanAllGames", "&Rescan All Games", F}});

  // No saved state and no UI/ShowToolbar: the tool bar starts hidden although the form checks it.
  ExpectRows(Menu("menu_View")->actions(), {{"actionViewToolbar", "&Toolbar", Icon::None, "", Checkable},
                                            {"actionViewStatusBar", "&Status Bar", Icon::None, "", Checkable | Checked},
                                            {"-"},
                                            {"actionViewGameList", "Game &List", Icon::Theme, "list-check"},
                                            {"actionViewGameGrid", "Game &Grid", Icon::Theme, "function-line"},
                                            {"-"},
                                            {"actionFullscreen", "Fullscreen", F},
                                            {"menuWindowSize", "&Window Size"}});

  ExpectRows(Menu("menu_Tools")->actions(), {{"actionCoverDownloader", "Download Game &Artwork..."},
                                             {"actionMediaCapture", "Media Ca&pture", Icon::None, "", Checkable},
                                             {"-"},
                                             {"actionOpenDataDirectory", "Open Data Directory..."}});

  constexpr unsigned C = Checkable;
  ExpectRows(Menu("menuDebug")->actions(), {{"menuCPUExecutionMode", "Switch CPU Emulation Mode"},
                                            {"menuRenderer", "Switch GPU Renderer"},
                                            {"menuCropMode", "Switch Crop Mode"},
                                            {"actionDisableAllEnhancements", "Disable All Enhancements", {}, "", C},
                                            {"-"},
                                            {"actionCPUDebugger", "CPU D&ebugger"},
                                            {"actionEnableGDBServer", "Enable GDB Server", {}, "", C},
                                            {"-"},
                                            {"actionDumpRAM", "Dump RAM..."},
                                            {"actionDumpVRAM", "Dump VRAM..."},
                                            {"actionDumpSPURAM", "Dump SPU RAM..."},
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
  ASSERT_TRUE(toolbar);
  EXPECT_EQ(toolbar->windowTitle(), QStringLiteral("toolBar"));
  EXPECT_EQ(toolbar->iconSize(), QSize(32, 32));
  EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_EQ(window.toolBarArea(toolbar), Qt::TopToolBarArea);
  ExpectRows(toolbar->actions(), {{"actionStartFile", "Start Arcade &Set...", F},
                                  {"-"},
                                  {"actionPowerOff", "Power &Off", F},
                                  {"actionReset", "&Reboot", F},
                                  {"actionPause", "&Pause", F, "", Checkable},
                                  {"-"},
                                  {"actionLoadState", "&Load State", F},
                                  {"actionSaveState", "&Save State", F},
                                  {"-"},
                                  {"actionCheatsToolbar", "Cheats", F},
                                  {"actionScreenshot", "&Screenshot", F},
                                  {"-"},
                                  {"actionFullscreen", "Fullscreen", F},
                                  {"-"},
                                  {"actionSettings2", "&Settings", F}});
  EXPECT_EQ(Action("actionCheatsToolbar")->icon().cacheKey(), Action("actionCheats")->icon().cacheKey());
  EXPECT_EQ(Action("actionSettings2")->icon().cacheKey(), Action("actionSettings")->icon().cacheKey());
  EXPECT_EQ(Action("actionSettings2")->menuRole(), QAction::PreferencesRole);
  EXPECT_EQ(Action("actionStartFullscreenUI2")->icon().cacheKey(), Action("actionStartFullscreenUI")->icon().cacheKey());

  // Menus kept out of the menu bar, and the actions placed by code.
  const Row hidden_menus[] = {{"menuCheats", "Cheats", Icon::Theme, "cheats-line"},
                              {"menuLoadState", "Load State", Icon::Theme, "folder-open-line"},
                              {"menuSaveState", "Save State", Icon::Theme, "save-3-line"}};
  for (const Row& row : hidden_menus)
  {
    QMenu* menu = Menu(row.name);
    ASSERT_TRUE(menu) << row.name;
    EXPECT_EQ(menu->parent(), Menu("menuSystem"));
    EXPECT_EQ(menu->title(), QString::fromLatin1(row.text));
    EXPECT_EQ(menu->icon().name(), QString::fromLatin1(row.theme));
  }
  const std::pair<const char*, Row> loose[] = {
    {"", {"actionSettings", "&Settings", F}},
    {"", {"actionViewGameProperties", "Game &Properties", F, "", Disabled}},
    {"Resumes the last save state created.", {"actionResumeLastState", "Resume", F}},
    {"", {"actionViewSystemDisplay", "System &Display", Icon::None, "", Disabled}},
    {"", {"actionViewLockToolbar", "Lock Toolbar", Icon::None, "", Checkable}},
    {"", {"actionPowerOffWithoutSaving", "Power Off &Without Saving", Icon::Theme, "close-line"}},
    {"", {"actionStartFullscreenUI", "Start Big Picture Mode", Icon::Theme, "tv-2-line"}},
    {"", {"actionStartFullscreenUI2", "Big Picture", Icon::Theme, "tv-2-line"}},
    {"", {"actionEmulationSettings", "E&mulation", Icon::Theme, "emulation-line"}},
    {"", {"actionAchievementSettings", "Achievements", Icon::Theme, "trophy-line"}},
    {"", {"actionMemoryScanner", "Memory &Scanner"}},
    {"", {"actionGridViewShowTitles", "Show Titles (Grid View)", Icon::None, "", Checkable | Checked}},
    {"", {"actionGridViewZoomIn", "Zoom &In (Grid View)"}},
    {"", {"actionGridViewZoomOut", "Zoom &Out (Grid View)"}},
    {"", {"actionGridViewRefreshCovers", "Refresh &Covers (Grid View)"}},
    {"", {"actionShowGameIcons", "Show Game Icons (List View)", Icon::None, "", Checkable | Checked}},
  };
  for (const auto& [tooltip, row] : loose)
  {
    ExpectRows({Action(row.name)}, {row});
    if (*tooltip)
      EXPECT_EQ(Action(row.name)->toolTip(), QString::fromLatin1(tooltip));
  }
  EXPECT_EQ(Action("actionGridViewZoomIn")->shortcut(), QKeySequence(QStringLiteral("Ctrl++")));
  EXPECT_EQ(Action("actionGridViewZoomOut")->shortcut(), QKeySequence(QStringLiteral("Ctrl+-")));
  EXPECT_TRUE(Action("actionExit")->shortcut().isEmpty());

  ExpectRows(window.settingsToolbarMenu()->actions(),
             {{"actionSettings", "&Settings", F}, {"actionViewGameProperties", "Game &Properties", F, "", Disabled}});
  EXPECT_EQ(window.settingsToolbarMenu()->parent(), toolbar);
}

TEST_F(MainWindowTest, ViewStateSettingsAndStatusWidgets)
{
  struct Case
  {
    std::optional<bool> show_toolbar, show_status_bar, lock_toolbar, debug_menu;
  };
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
    m_window.reset();
    MainWindow& window = Window();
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

    QStringList visible_menus;
    for (QAction* action : window.menuBar()->actions())
    {
      if (action->isVisible())
        visible_menus.append(action->text());
    }
    EXPECT_EQ(visible_menus, c.debug_menu.value_or(false) ?
                               QStringList({"&System", "S&ettings", "&View", "&Tools", "&Debug", "&Help"}) :
                               QStringList({"&System", "S&ettings", "&View", "&Tools", "&Help"}));

    // Created hidden and not yet in the status bar, at their fixed sizes.
    const std::pair<QWidget*, QSize> widgets[] = {{window.statusProgressWidget(), QSize(140, 16)},
                                                  {window.rendererLabel(), QSize(65, 16)},
                                                  {window.resolutionLabel(), QSize(70, 16)},
                                                  {window.fpsLabel(), QSize(85, 16)},
                                                  {window.vpsLabel(), QSize(125, 16)}};
    for (const auto& [widget, size] : widgets)
    {
      EXPECT_EQ(widget->parent(), window.statusBar());
      EXPECT_FALSE(widget->isVisible());
      EXPECT_EQ(widget->minimumSize(), size);
      EXPECT_EQ(widget->maximumSize(), size);
    }
    EXPECT_EQ(window.statusProgressWidget()->maximum(), 100);

    // The game list is page 0 and in front.
    QStackedWidget* stack = window.findChild<QStackedWidget*>(QStringLiteral("mainContainer"));
    EXPECT_EQ(stack->widget(0), window.gameListWidget());
    EXPECT_EQ(stack->currentIndex(), 0);
  }
}

TEST_F(MainWindowTest, OneWindowAtATime)
{
  MainWindow& window = Window();
  EXPECT_EQ(g_main_window, &window);
  m_window.reset();
  EXPECT_EQ(g_main_window, nullptr);
}

TEST_F(MainWindowTest, SlotEntriesInOrder)
{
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
  EXPECT_GE(meta.indexOfSlot("requestShutdown(bool,bool,bool)"), 0);
  EXPECT_GE(meta.indexOfSlot("requestExit()"), 0);
  EXPECT_GE(meta.indexOfSlot("acquireRenderWindow(bool,bool,bool,bool,bool)"), 0);
}

} // namespace
