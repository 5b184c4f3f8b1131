/*
 * Builds the main window's form in code. setupUi creates the actions first, then the central
 * stack, the menus and the bars, then places the actions and ends by calling retranslateUi for the
 * visible text. Small helpers give actions and menus their parent, object name and icon, while
 * text is left to retranslateUi so that it can be set again on its own. No signal is connected
 * here, so what an action does is decided by the code that uses the form.
 */
#include "qt/mainwindow_ui.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QIcon>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

namespace {

// Wraps one image as an icon. The paths used below begin with ":/", Qt's resource system, so the
// images come from the program's resources and not from a folder on disk.
QIcon FileIcon(const char* path)
{
  QIcon icon;
  icon.addFile(QString::fromLatin1(path), QSize(), QIcon::Normal, QIcon::Off);
  return icon;
}

// Looks the name up in the current icon theme instead of naming a file, so the picture can follow
// the theme. A name the theme lacks gives a null icon, which NewAction and NewMenu then leave
// unset.
QIcon ThemeIcon(const char* name)
{
  return QIcon::fromTheme(QString::fromLatin1(name));
}

// The window becomes the parent, so Qt deletes the action along with it. The action has no text
// yet and shows up nowhere until setupUi adds it to a menu or toolbar.
QAction* NewAction(QMainWindow* window, const char* name, const QIcon& icon = QIcon())
{
  QAction* action = new QAction(window);
  // Callers pass the member's own name, so an action can be found at run time with findChild under
  // the name used in the code. Renaming one without the other breaks that link.
  action->setObjectName(QString::fromLatin1(name));
  if (!icon.isNull())
    action->setIcon(icon);
  return action;
}

// Makes an on/off action. It takes no icon, so a checkable action with a picture, like
// actionPause, is made with NewAction and then set checkable.
QAction* NewCheckable(QMainWindow* window, const char* name, bool checked = false)
{
  QAction* action = NewAction(window, name);
  action->setCheckable(true);
  // This emits toggled when checked is true, but a fresh action has no connections, so the
  // starting state triggers nothing.
  action->setChecked(checked);
  return action;
}

// The parent only settles ownership. A menu becomes visible once its menuAction() is added to the
// menu bar or to another menu, which setupUi does separately.
QMenu* NewMenu(QWidget* parent, const char* name, const QIcon& icon = QIcon())
{
  QMenu* menu = new QMenu(parent);
  menu->setObjectName(QString::fromLatin1(name));
  if (!icon.isNull())
    menu->setIcon(icon);
  return menu;
}

} // namespace

// Meant to run once per window, before any member is used, as it overwrites the pointers with
// newly created objects. The steps build on each other: menus and toolbar can be filled only when
// the actions exist, and texts can be set only when all of them exist.
void Ui::MainWindow::setupUi(QMainWindow* window)
{
  if (window->objectName().isEmpty())
    window->setObjectName(QStringLiteral("MainWindow"));
  window->resize(800, 655);
  // Without this the window gets no drag and drop events. Reacting to a drop is up to the window's
  // own event handlers.
  window->setAcceptDrops(true);
  window->setWindowIcon(FileIcon(":/icons/quib.png"));
#ifdef Q_OS_MACOS
  window->setUnifiedTitleAndToolBarOnMac(true);
#endif

  // Actions come first because the menus and the toolbar refer to them by pointer. Their order
  // here is not visible to the user; the addAction calls further down decide what appears where.
  actionStartFile = NewAction(window, "actionStartFile", FileIcon(":/icons/vorlax/startarcadeset.png"));
  actionResumeLastState = NewAction(window, "actionResumeLastState", FileIcon(":/icons/vorlax/play.png"));
  actionPowerOff = NewAction(window, "actionPowerOff", FileIcon(":/icons/vorlax/poweroff.png"));
  actionPowerOffWithoutSaving = NewAction(window, "actionPowerOffWithoutSaving", ThemeIcon("close-line"));
  actionReset = NewAction(window, "actionReset", FileIcon(":/icons/vorlax/reset.png"));
  actionPause = NewAction(window, "actionPause", FileIcon(":/icons/vorlax/pause.png"));
  // Pausing is a state and not a one-shot command, so the action must be checkable. It also needs
  // an icon, which NewCheckable does not take. It starts unchecked, Qt's default.
  actionPause->setCheckable(true);
  // One icon serves two actions. They are separate because the texts differ: the menu shows
  // "Cheats..." and the toolbar the shorter "Cheats". Code that enables, disables or connects one
  // has to do the same for the other. The two big picture actions below are split in the same way.
  const QIcon cheats_icon = FileIcon(":/icons/vorlax/cheats.png");
  actionCheats = NewAction(window, "actionCheats", cheats_icon);
  actionCheatsToolbar = NewAction(window, "actionCheatsToolbar", cheats_icon);
  actionScreenshot = NewAction(window, "actionScreenshot", FileIcon(":/icons/vorlax/screenshot.png"));
  actionLoadState = NewAction(window, "actionLoadState", FileIcon(":/icons/vorlax/loadstate.png"));
  actionSaveState = NewAction(window, "actionSaveState", FileIcon(":/icons/vorlax/savestate.png"));
  actionExit = NewAction(window, "actionExit", FileIcon(":/icons/vorlax/exit.png"));
  const QIcon big_picture_icon = ThemeIcon("tv-2-line");
  actionStartFullscreenUI = NewAction(window, "actionStartFullscreenUI", big_picture_icon);
  actionStartFullscreenUI2 = NewAction(window, "actionStartFullscreenUI2", big_picture_icon);

  const QIcon settings_icon = FileIcon(":/icons/vorlax/settings.png");
  actionSettings = NewAction(window, "actionSettings", settings_icon);
  // On macOS Qt moves a menu-bar action with this role into the application menu, where users look
  // for preferences; on other platforms it changes nothing. Stating the role also keeps Qt from
  // guessing one from the text.
  actionSettings->setMenuRole(QAction::PreferencesRole);
  actionSettings2 = NewAction(window, "actionSettings2", settings_icon);
  actionSettings2->setMenuRole(QAction::PreferencesRole);
  actionInterfaceSettings = NewAction(window, "actionInterfaceSettings", FileIcon(":/icons/vorlax/interface.png"));
  actionGameListSettings = NewAction(window, "actionGameListSettings", FileIcon(":/icons/vorlax/gamelist.png"));
  actionFolderSettings = NewAction(window, "actionFolderSettings", FileIcon(":/icons/vorlax/addgamedirectory.png"));
  actionConsoleSettings = NewAction(window, "actionConsoleSettings", FileIcon(":/icons/vorlax/machine.png"));
  actionOperatorSettings = NewAction(window, "actionOperatorSettings", FileIcon(":/icons/vorlax/operator.png"));
  actionEmulationSettings = NewAction(window, "actionEmulationSettings", ThemeIcon("emulation-line"));
  actionControllerSettings = NewAction(window, "actionControllerSettings", FileIcon(":/icons/vorlax/controls.png"));
  actionHotkeySettings = NewAction(window, "actionHotkeySettings", FileIcon(":/icons/vorlax/hotkeys.png"));
  actionGraphicsSettings = NewAction(window, "actionGraphicsSettings", FileIcon(":/icons/vorlax/graphics.png"));
  actionPostProcessingSettings =
    NewAction(window, "actionPostProcessingSettings", FileIcon(":/icons/vorlax/postprocessing.png"));
  actionAudioSettings = NewAction(window, "actionAudioSettings", FileIcon(":/icons/vorlax/audio.png"));
  actionAchievementSettings = NewAction(window, "actionAchievementSettings", ThemeIcon("trophy-line"));
  actionAdvancedSettings = NewAction(window, "actionAdvancedSettings", FileIcon(":/icons/vorlax/advanced.png"));
  actionAddGameDirectory = NewAction(window, "actionAddGameDirectory", FileIcon(":/icons/vorlax/folders.png"));
  actionScanForNewGames = NewAction(window, "actionScanForNewGames", FileIcon(":/icons/vorlax/scanfornewgames.png"));
  actionRescanAllGames = NewAction(window, "actionRescanAllGames", FileIcon(":/icons/vorlax/rescanallgames.png"));

  // These starting marks agree with how Qt creates the bars: visible, and the toolbar movable.
  // They are only marks, so code that hides or locks a bar has to act on the bar itself and keep
  // the mark in step.
  actionViewToolbar = NewCheckable(window, "actionViewToolbar", true);
  actionViewLockToolbar = NewCheckable(window, "actionViewLockToolbar", false);
  actionViewStatusBar = NewCheckable(window, "actionViewStatusBar", true);
  actionViewGameList = NewAction(window, "actionViewGameList", ThemeIcon("list-check"));
  actionViewGameGrid = NewAction(window, "actionViewGameGrid", ThemeIcon("function-line"));
  actionViewSystemDisplay = NewAction(window, "actionViewSystemDisplay");
  // Starts greyed out, and nothing in setupUi enables it, so the window has to do that when the
  // command applies. The same goes for actionViewGameProperties below.
  actionViewSystemDisplay->setEnabled(false);
  actionViewGameProperties = NewAction(window, "actionViewGameProperties", FileIcon(":/icons/vorlax/gameproperties.png"));
  actionViewGameProperties->setEnabled(false);
  actionFullscreen = NewAction(window, "actionFullscreen", FileIcon(":/icons/vorlax/fullscreen.png"));
  actionGridViewShowTitles = NewCheckable(window, "actionGridViewShowTitles", true);
  actionGridViewZoomIn = NewAction(window, "actionGridViewZoomIn");
  actionGridViewZoomOut = NewAction(window, "actionGridViewZoomOut");
  actionGridViewRefreshCovers = NewAction(window, "actionGridViewRefreshCovers");
  actionShowGameIcons = NewCheckable(window, "actionShowGameIcons", true);

  actionCoverDownloader = NewAction(window, "actionCoverDownloader");
  actionMediaCapture = NewCheckable(window, "actionMediaCapture");
  actionOpenDataDirectory = NewAction(window, "actionOpenDataDirectory");
  actionMemoryScanner = NewAction(window, "actionMemoryScanner");

  // The marks in this block start off through NewCheckable's default argument. Dumping RAM, VRAM
  // or SPU RAM is a one-shot command and hence a plain action, whereas the copy dumps and the Show
  // entries stay on until unchecked.
  actionDisableAllEnhancements = NewCheckable(window, "actionDisableAllEnhancements");
  actionCPUDebugger = NewAction(window, "actionCPUDebugger");
  actionEnableGDBServer = NewCheckable(window, "actionEnableGDBServer");
  actionDumpRAM = NewAction(window, "actionDumpRAM");
  actionDumpVRAM = NewAction(window, "actionDumpVRAM");
  actionDumpSPURAM = NewAction(window, "actionDumpSPURAM");
  actionDebugDumpCPUtoVRAMCopies = NewCheckable(window, "actionDebugDumpCPUtoVRAMCopies");
  actionDebugDumpVRAMtoCPUCopies = NewCheckable(window, "actionDebugDumpVRAMtoCPUCopies");
  actionDebugShowVRAM = NewCheckable(window, "actionDebugShowVRAM");
  actionDebugShowGPUState = NewCheckable(window, "actionDebugShowGPUState");
  actionDebugShowCDROMState = NewCheckable(window, "actionDebugShowCDROMState");
  actionDebugShowSPUState = NewCheckable(window, "actionDebugShowSPUState");
  actionDebugShowTimersState = NewCheckable(window, "actionDebugShowTimersState");
  actionDebugShowMDECState = NewCheckable(window, "actionDebugShowMDECState");
  actionDebugShowDMAState = NewCheckable(window, "actionDebugShowDMAState");
  actionDebugShowArcadeOutputs = NewCheckable(window, "actionDebugShowArcadeOutputs");

  actionGitHubRepository = NewAction(window, "actionGitHubRepository", FileIcon(":/icons/github.png"));
  actionIssueTracker = NewAction(window, "actionIssueTracker", FileIcon(":/icons/IssueTracker.png"));
  actionDiscordServer = NewAction(window, "actionDiscordServer", FileIcon(":/icons/discord.png"));
  actionCheckForUpdates = NewAction(window, "actionCheckForUpdates", ThemeIcon("download-2-line"));
  actionAbout = NewAction(window, "actionAbout", FileIcon(":/icons/quib_64.png"));
  actionAboutQt = NewAction(window, "actionAboutQt", FileIcon(":/icons/QT.png"));
  actionViewThirdPartyNotices = NewAction(window, "actionViewThirdPartyNotices");

  // The stack shows one page at a time and is still empty, so its pages have to be added after
  // setupUi. As the central widget it fills the area between the bars.
  mainContainer = new QStackedWidget(window);
  mainContainer->setObjectName(QStringLiteral("mainContainer"));
  window->setCentralWidget(mainContainer);

  menuBar = new QMenuBar(window);
  menuBar->setObjectName(QStringLiteral("menuBar"));
  menuBar->setGeometry(QRect(0, 0, 800, 33));

  // The parents form the ownership tree: the window owns the menu bar, the bar owns the top menus,
  // and those own their submenus.
  menuSystem = NewMenu(menuBar, "menuSystem");
  // menuSystem is the parent of these three for lifetime only. The entries that the System menu
  // receives below are actionCheats, actionLoadState and actionSaveState.
  menuCheats = NewMenu(menuSystem, "menuCheats", ThemeIcon("cheats-line"));
  menuLoadState = NewMenu(menuSystem, "menuLoadState", ThemeIcon("folder-open-line"));
  menuSaveState = NewMenu(menuSystem, "menuSaveState", ThemeIcon("save-3-line"));
  menuSettings = NewMenu(menuBar, "menuSettings");
  menu_View = NewMenu(menuBar, "menu_View");
  menuWindowSize = NewMenu(menu_View, "menuWindowSize");
  menu_Tools = NewMenu(menuBar, "menu_Tools");
  menuDebug = NewMenu(menuBar, "menuDebug");
  menuCPUExecutionMode = NewMenu(menuDebug, "menuCPUExecutionMode");
  menuRenderer = NewMenu(menuDebug, "menuRenderer");
  menuCropMode = NewMenu(menuDebug, "menuCropMode");
  menuHelp = NewMenu(menuBar, "menuHelp");
  window->setMenuBar(menuBar);

  toolBar = new QToolBar(window);
  // QMainWindow::saveState identifies toolbars by object name, so with another string here a
  // layout stored earlier no longer finds this toolbar.
  toolBar->setObjectName(QStringLiteral("toolBar"));
  toolBar->setIconSize(QSize(32, 32));
  // With the label under each icon, a long text widens its button, so actions placed on the
  // toolbar need short labels.
  toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  window->addToolBar(Qt::TopToolBarArea, toolBar);

  statusBar = new QStatusBar(window);
  statusBar->setObjectName(QStringLiteral("statusBar"));
  window->setStatusBar(statusBar);

  // The order in the bar follows these calls: System, Settings, View, Tools, Debug, Help.
  menuBar->addAction(menuSystem->menuAction());
  menuBar->addAction(menuSettings->menuAction());
  menuBar->addAction(menu_View->menuAction());
  menuBar->addAction(menu_Tools->menuAction());
  menuBar->addAction(menuDebug->menuAction());
  menuBar->addAction(menuHelp->menuAction());

  // Entries appear from top to bottom in call order, so a new entry goes where its addAction call
  // stands. The separators mark the groups.
  menuSystem->addAction(actionStartFile);
  menuSystem->addAction(actionResumeLastState);
  menuSystem->addSeparator();
  menuSystem->addAction(actionPowerOff);
  menuSystem->addAction(actionPowerOffWithoutSaving);
  menuSystem->addAction(actionReset);
  menuSystem->addAction(actionPause);
  menuSystem->addSeparator();
  menuSystem->addAction(actionCheats);
  menuSystem->addAction(actionScreenshot);
  menuSystem->addSeparator();
  menuSystem->addAction(actionLoadState);
  menuSystem->addAction(actionSaveState);
  menuSystem->addSeparator();
  menuSystem->addAction(actionExit);

  // This differs from the creation order: Emulation stands before Operator although it was created
  // after it. Moving a creation line above therefore changes nothing in the menu.
  menuSettings->addAction(actionInterfaceSettings);
  menuSettings->addAction(actionGameListSettings);
  menuSettings->addAction(actionFolderSettings);
  menuSettings->addAction(actionConsoleSettings);
  menuSettings->addAction(actionEmulationSettings);
  menuSettings->addAction(actionOperatorSettings);
  menuSettings->addAction(actionControllerSettings);
  menuSettings->addAction(actionHotkeySettings);
  menuSettings->addAction(actionGraphicsSettings);
  menuSettings->addAction(actionPostProcessingSettings);
  menuSettings->addAction(actionAudioSettings);
  menuSettings->addAction(actionAchievementSettings);
  menuSettings->addAction(actionAdvancedSettings);
  menuSettings->addSeparator();
  menuSettings->addAction(actionAddGameDirectory);
  menuSettings->addAction(actionScanForNewGames);
  menuSettings->addAction(actionRescanAllGames);

  menu_View->addAction(actionViewToolbar);
  menu_View->addAction(actionViewLockToolbar);
  menu_View->addAction(actionViewStatusBar);
  menu_View->addSeparator();
  menu_View->addAction(actionViewGameList);
  menu_View->addAction(actionViewGameGrid);
  menu_View->addAction(actionViewSystemDisplay);
  menu_View->addSeparator();
  menu_View->addAction(actionFullscreen);
  // A submenu enters its parent through menuAction(), which is an ordinary action, so it can stand
  // between commands, as here after Fullscreen.
  menu_View->addAction(menuWindowSize->menuAction());
  menu_View->addAction(actionStartFullscreenUI);
  menu_View->addSeparator();
  menu_View->addAction(actionGridViewShowTitles);
  menu_View->addAction(actionGridViewZoomIn);
  menu_View->addAction(actionGridViewZoomOut);
  menu_View->addAction(actionGridViewRefreshCovers);
  menu_View->addAction(actionShowGameIcons);

  menu_Tools->addAction(actionCoverDownloader);
  menu_Tools->addAction(actionMediaCapture);
  menu_Tools->addAction(actionMemoryScanner);
  menu_Tools->addSeparator();
  menu_Tools->addAction(actionOpenDataDirectory);

  menuDebug->addAction(menuCPUExecutionMode->menuAction());
  menuDebug->addAction(menuRenderer->menuAction());
  menuDebug->addAction(menuCropMode->menuAction());
  menuDebug->addAction(actionDisableAllEnhancements);
  menuDebug->addSeparator();
  menuDebug->addAction(actionCPUDebugger);
  menuDebug->addAction(actionEnableGDBServer);
  menuDebug->addSeparator();
  menuDebug->addAction(actionDumpRAM);
  menuDebug->addAction(actionDumpVRAM);
  menuDebug->addAction(actionDumpSPURAM);
  menuDebug->addSeparator();
  menuDebug->addAction(actionDebugDumpCPUtoVRAMCopies);
  menuDebug->addAction(actionDebugDumpVRAMtoCPUCopies);
  menuDebug->addSeparator();
  menuDebug->addAction(actionDebugShowVRAM);
  menuDebug->addAction(actionDebugShowGPUState);
  menuDebug->addAction(actionDebugShowCDROMState);
  menuDebug->addAction(actionDebugShowSPUState);
  menuDebug->addAction(actionDebugShowTimersState);
  menuDebug->addAction(actionDebugShowMDECState);
  menuDebug->addAction(actionDebugShowDMAState);
  menuDebug->addAction(actionDebugShowArcadeOutputs);

  menuHelp->addAction(actionGitHubRepository);
  menuHelp->addAction(actionIssueTracker);
  menuHelp->addAction(actionDiscordServer);
  menuHelp->addSeparator();
  menuHelp->addAction(actionCheckForUpdates);
  menuHelp->addSeparator();
  menuHelp->addAction(actionAbout);
  menuHelp->addAction(actionAboutQt);
  menuHelp->addAction(actionViewThirdPartyNotices);

  // Where one label fits both places, the toolbar uses the same QAction object as the menu.
  // Checking or disabling actionPause, for example, shows in the System menu and on the toolbar at
  // once.
  toolBar->addAction(actionStartFile);
  toolBar->addSeparator();
  toolBar->addAction(actionPowerOff);
  toolBar->addAction(actionReset);
  toolBar->addAction(actionPause);
  toolBar->addSeparator();
  toolBar->addAction(actionLoadState);
  toolBar->addAction(actionSaveState);
  toolBar->addSeparator();
  // One of three toolbar variants, with actionStartFullscreenUI2 and actionSettings2. They are
  // added to no menu in this form and do not follow their counterparts' state by themselves.
  toolBar->addAction(actionCheatsToolbar);
  toolBar->addAction(actionScreenshot);
  toolBar->addSeparator();
  toolBar->addAction(actionFullscreen);
  toolBar->addAction(actionStartFullscreenUI2);
  toolBar->addSeparator();
  toolBar->addAction(actionSettings2);

  // Has to come last, because retranslateUi dereferences the actions, the menus and the toolbar.
  // Before this call they have no visible text.
  retranslateUi(window);
}

// Sets the texts from the translators installed at the moment. It creates nothing, so it can be
// called again after a language change, and it leaves icons, check marks and enabled states alone.
// Each lookup uses the context "MainWindow" and the English text as its key, so an edited English
// string no longer matches its existing translations.
void Ui::MainWindow::retranslateUi(QMainWindow* window)
{
  window->setWindowTitle(QCoreApplication::translate("MainWindow", "Vorlax"));

  // An ampersand marks the mnemonic letter and is not shown: this reads "Start Arcade Set..." with
  // S as its key. A translation can mark another letter, and a literal ampersand would have to be
  // doubled.
  actionStartFile->setText(QCoreApplication::translate("MainWindow", "Start Arcade &Set..."));
  actionResumeLastState->setText(QCoreApplication::translate("MainWindow", "Resume"));
  // The one action with a tooltip of its own. For the others Qt derives the tooltip from the text.
  actionResumeLastState->setToolTip(QCoreApplication::translate("MainWindow", "Resumes the last save state created."));
  actionPowerOff->setText(QCoreApplication::translate("MainWindow", "Power &Off"));
  actionPowerOffWithoutSaving->setText(QCoreApplication::translate("MainWindow", "Power Off &Without Saving"));
  // The shown word differs from the member name here. actionConsoleSettings ("Machine") and
  // actionDiscordServer ("Support...") differ in the same way, so what the user calls an entry may
  // not lead to its member by search.
  actionReset->setText(QCoreApplication::translate("MainWindow", "&Reboot"));
  actionPause->setText(QCoreApplication::translate("MainWindow", "&Pause"));
  actionCheats->setText(QCoreApplication::translate("MainWindow", "Cheats..."));
  actionCheatsToolbar->setText(QCoreApplication::translate("MainWindow", "Cheats"));
  actionScreenshot->setText(QCoreApplication::translate("MainWindow", "&Screenshot"));
  actionLoadState->setText(QCoreApplication::translate("MainWindow", "&Load State"));
  actionSaveState->setText(QCoreApplication::translate("MainWindow", "&Save State"));
  actionExit->setText(QCoreApplication::translate("MainWindow", "E&xit"));
  actionStartFullscreenUI->setText(QCoreApplication::translate("MainWindow", "Start Big Picture Mode"));
  actionStartFullscreenUI2->setText(QCoreApplication::translate("MainWindow", "Big Picture"));

  actionSettings->setText(QCoreApplication::translate("MainWindow", "&Settings"));
  actionSettings2->setText(QCoreApplication::translate("MainWindow", "&Settings"));
  actionInterfaceSettings->setText(QCoreApplication::translate("MainWindow", "&Interface"));
  actionGameListSettings->setText(QCoreApplication::translate("MainWindow", "Game List"));
  actionFolderSettings->setText(QCoreApplication::translate("MainWindow", "Folders"));
  actionConsoleSettings->setText(QCoreApplication::translate("MainWindow", "&Machine"));
  actionOperatorSettings->setText(QCoreApplication::translate("MainWindow", "&Operator"));
  actionEmulationSettings->setText(QCoreApplication::translate("MainWindow", "E&mulation"));
  actionControllerSettings->setText(QCoreApplication::translate("MainWindow", "&Controls"));
  actionHotkeySettings->setText(QCoreApplication::translate("MainWindow", "&Hotkeys"));
  actionGraphicsSettings->setText(QCoreApplication::translate("MainWindow", "&Graphics"));
  actionPostProcessingSettings->setText(QCoreApplication::translate("MainWindow", "&Post-Processing"));
  actionAudioSettings->setText(QCoreApplication::translate("MainWindow", "Audio"));
  actionAchievementSettings->setText(QCoreApplication::translate("MainWindow", "Achievements"));
  actionAdvancedSettings->setText(QCoreApplication::translate("MainWindow", "Advanced"));
  actionAddGameDirectory->setText(QCoreApplication::translate("MainWindow", "Add Game Directory..."));
  actionScanForNewGames->setText(QCoreApplication::translate("MainWindow", "&Scan For New Games"));
  actionRescanAllGames->setText(QCoreApplication::translate("MainWindow", "&Rescan All Games"));

  actionViewToolbar->setText(QCoreApplication::translate("MainWindow", "&Toolbar"));
  actionViewLockToolbar->setText(QCoreApplication::translate("MainWindow", "Lock Toolbar"));
  actionViewStatusBar->setText(QCoreApplication::translate("MainWindow", "&Status Bar"));
  actionViewGameList->setText(QCoreApplication::translate("MainWindow", "Game &List"));
  actionViewGameGrid->setText(QCoreApplication::translate("MainWindow", "Game &Grid"));
  actionViewSystemDisplay->setText(QCoreApplication::translate("MainWindow", "System &Display"));
  actionViewGameProperties->setText(QCoreApplication::translate("MainWindow", "Game &Properties"));
  actionFullscreen->setText(QCoreApplication::translate("MainWindow", "Fullscreen"));
  actionGridViewShowTitles->setText(QCoreApplication::translate("MainWindow", "Show Titles (Grid View)"));
  actionGridViewZoomIn->setText(QCoreApplication::translate("MainWindow", "Zoom &In (Grid View)"));
  // In "Ctrl++" the first plus joins and the second is the key itself. The key text is translated
  // too, so a language can use another key. Each call of retranslateUi sets the shortcut anew and
  // replaces one assigned elsewhere.
  actionGridViewZoomIn->setShortcut(QKeySequence(QCoreApplication::translate("MainWindow", "Ctrl++")));
  actionGridViewZoomOut->setText(QCoreApplication::translate("MainWindow", "Zoom &Out (Grid View)"));
  actionGridViewZoomOut->setShortcut(QKeySequence(QCoreApplication::translate("MainWindow", "Ctrl+-")));
  actionGridViewRefreshCovers->setText(QCoreApplication::translate("MainWindow", "Refresh &Covers (Grid View)"));
  actionShowGameIcons->setText(QCoreApplication::translate("MainWindow", "Show Game Icons (List View)"));

  actionCoverDownloader->setText(QCoreApplication::translate("MainWindow", "Download Game &Artwork..."));
  actionMediaCapture->setText(QCoreApplication::translate("MainWindow", "Media Ca&pture"));
  actionOpenDataDirectory->setText(QCoreApplication::translate("MainWindow", "Open Data Directory..."));
  actionMemoryScanner->setText(QCoreApplication::translate("MainWindow", "Memory &Scanner"));

  actionDisableAllEnhancements->setText(QCoreApplication::translate("MainWindow", "Disable All Enhancements"));
  actionCPUDebugger->setText(QCoreApplication::translate("MainWindow", "CPU D&ebugger"));
  actionEnableGDBServer->setText(QCoreApplication::translate("MainWindow", "Enable GDB Server"));
  actionDumpRAM->setText(QCoreApplication::translate("MainWindow", "Dump RAM..."));
  actionDumpVRAM->setText(QCoreApplication::translate("MainWindow", "Dump VRAM..."));
  actionDumpSPURAM->setText(QCoreApplication::translate("MainWindow", "Dump SPU RAM..."));
  actionDebugDumpCPUtoVRAMCopies->setText(QCoreApplication::translate("MainWindow", "Dump CPU to VRAM Copies"));
  actionDebugDumpVRAMtoCPUCopies->setText(QCoreApplication::translate("MainWindow", "Dump VRAM to CPU Copies"));
  actionDebugShowVRAM->setText(QCoreApplication::translate("MainWindow", "Show VRAM"));
  actionDebugShowGPUState->setText(QCoreApplication::translate("MainWindow", "Show GPU State"));
  actionDebugShowCDROMState->setText(QCoreApplication::translate("MainWindow", "Show CD-ROM State"));
  actionDebugShowSPUState->setText(QCoreApplication::translate("MainWindow", "Show SPU State"));
  actionDebugShowTimersState->setText(QCoreApplication::translate("MainWindow", "Show Timers State"));
  actionDebugShowMDECState->setText(QCoreApplication::translate("MainWindow", "Show MDEC State"));
  actionDebugShowDMAState->setText(QCoreApplication::translate("MainWindow", "Show DMA State"));
  actionDebugShowArcadeOutputs->setText(QCoreApplication::translate("MainWindow", "Show Arcade Outputs"));

  actionGitHubRepository->setText(QCoreApplication::translate("MainWindow", "&GitHub Repository..."));
  actionIssueTracker->setText(QCoreApplication::translate("MainWindow", "&Issue Tracker..."));
  actionDiscordServer->setText(QCoreApplication::translate("MainWindow", "&Support..."));
  actionCheckForUpdates->setText(QCoreApplication::translate("MainWindow", "Check for &Updates..."));
  actionAbout->setText(QCoreApplication::translate("MainWindow", "&About Vorlax..."));
  actionAboutQt->setText(QCoreApplication::translate("MainWindow", "About &Qt..."));
  actionViewThirdPartyNotices->setText(QCoreApplication::translate("MainWindow", "View Third-Party Notices..."));

  // A menu's title is also the text of its menuAction(), so this call labels the entry in the menu
  // bar. The letters S, E, V, T, D and H are taken by the six top menus; a new one needs a letter
  // of its own to keep Alt access unambiguous.
  menuSystem->setTitle(QCoreApplication::translate("MainWindow", "&System"));
  menuCheats->setTitle(QCoreApplication::translate("MainWindow", "Cheats"));
  menuLoadState->setTitle(QCoreApplication::translate("MainWindow", "Load State"));
  menuSaveState->setTitle(QCoreApplication::translate("MainWindow", "Save State"));
  menuSettings->setTitle(QCoreApplication::translate("MainWindow", "S&ettings"));
  menu_View->setTitle(QCoreApplication::translate("MainWindow", "&View"));
  menuWindowSize->setTitle(QCoreApplication::translate("MainWindow", "&Window Size"));
  menu_Tools->setTitle(QCoreApplication::translate("MainWindow", "&Tools"));
  menuDebug->setTitle(QCoreApplication::translate("MainWindow", "&Debug"));
  menuCPUExecutionMode->setTitle(QCoreApplication::translate("MainWindow", "Switch CPU Emulation Mode"));
  menuRenderer->setTitle(QCoreApplication::translate("MainWindow", "Switch GPU Renderer"));
  menuCropMode->setTitle(QCoreApplication::translate("MainWindow", "Switch Crop Mode"));
  menuHelp->setTitle(QCoreApplication::translate("MainWindow", "&Help"));
  // Not drawn on the docked toolbar. Qt uses it where the toolbar is listed by name, such as the
  // window's context menu for showing and hiding bars.
  toolBar->setWindowTitle(QCoreApplication::translate("MainWindow", "toolBar"));
}
