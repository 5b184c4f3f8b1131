// The main window's form: every action, menu and bar, with its object name, text, icon and state.
#pragma once

#include <QtCore/QObject>

// Only pointers to these classes are stored, so forward declarations are enough and including this
// header does not pull in QtWidgets.
class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QStatusBar;
class QToolBar;

namespace Ui {

// The pointers have no initial value and must not be read before setupUi has run. The objects
// belong to the window passed to setupUi, through Qt's parent tree, so this class deletes nothing
// and its pointers dangle once that window is gone.
class MainWindow
{
public:
  QAction* actionStartFile;
  QAction* actionResumeLastState;
  QAction* actionPowerOff;
  QAction* actionPowerOffWithoutSaving;
  QAction* actionReset;
  QAction* actionPause;
  QAction* actionCheats;
  // Toolbar twin of actionCheats with a shorter label; enable and connect both together.
  QAction* actionCheatsToolbar;
  QAction* actionScreenshot;
  QAction* actionLoadState;
  QAction* actionSaveState;
  QAction* actionExit;
  QAction* actionStartFullscreenUI;
  // Toolbar twin of actionStartFullscreenUI, likewise with a shorter label.
  QAction* actionStartFullscreenUI2;

  QAction* actionSettings;
  QAction* actionSettings2;
  QAction* actionInterfaceSettings;
  QAction* actionGameListSettings;
  QAction* actionFolderSettings;
  QAction* actionConsoleSettings;
  QAction* actionOperatorSettings;
  QAction* actionEmulationSettings;
  QAction* actionControllerSettings;
  QAction* actionHotkeySettings;
  QAction* actionGraphicsSettings;
  QAction* actionPostProcessingSettings;
  QAction* actionAudioSettings;
  QAction* actionAchievementSettings;
  QAction* actionAdvancedSettings;
  QAction* actionAddGameDirectory;
  QAction* actionScanForNewGames;
  QAction* actionRescanAllGames;

  QAction* actionViewToolbar;
  QAction* actionViewLockToolbar;
  QAction* actionViewStatusBar;
  QAction* actionViewGameList;
  QAction* actionViewGameGrid;
  // Created disabled, like actionViewGameProperties.
  QAction* actionViewSystemDisplay;
  QAction* actionViewGameProperties;
  QAction* actionFullscreen;
  QAction* actionGridViewShowTitles;
  QAction* actionGridViewZoomIn;
  QAction* actionGridViewZoomOut;
  QAction* actionGridViewRefreshCovers;
  QAction* actionShowGameIcons;

  QAction* actionCoverDownloader;
  QAction* actionMediaCapture;
  QAction* actionOpenDataDirectory;
  QAction* actionMemoryScanner;

  QAction* actionDisableAllEnhancements;
  QAction* actionCPUDebugger;
  QAction* actionEnableGDBServer;
  QAction* actionDumpRAM;
  QAction* actionDumpVRAM;
  QAction* actionDumpSPURAM;
  QAction* actionDebugDumpCPUtoVRAMCopies;
  QAction* actionDebugDumpVRAMtoCPUCopies;
  QAction* actionDebugShowVRAM;
  QAction* actionDebugShowGPUState;
  QAction* actionDebugShowCDROMState;
  QAction* actionDebugShowSPUState;
  QAction* actionDebugShowTimersState;
  QAction* actionDebugShowMDECState;
  QAction* actionDebugShowDMAState;
  QAction* actionDebugShowArcadeOutputs;

  QAction* actionGitHubRepository;
  QAction* actionIssueTracker;
  QAction* actionDiscordServer;
  QAction* actionCheckForUpdates;
  QAction* actionAbout;
  QAction* actionAboutQt;
  QAction* actionViewThirdPartyNotices;

  // Central area of the window; setupUi leaves it without pages.
  QStackedWidget* mainContainer;
  QMenuBar* menuBar;
  QMenu* menuSystem;
  QMenu* menuCheats;
  QMenu* menuLoadState;
  QMenu* menuSaveState;
  QMenu* menuSettings;
  QMenu* menu_View;
  QMenu* menuWindowSize;
  QMenu* menu_Tools;
  QMenu* menuDebug;
  QMenu* menuCPUExecutionMode;
  QMenu* menuRenderer;
  QMenu* menuCropMode;
  QMenu* menuHelp;
  QToolBar* toolBar;
  QStatusBar* statusBar;

  // Call this once, before any other use of the object. It sets the texts as well, through
  // retranslateUi.
  void setupUi(QMainWindow* window);
  // Needs setupUi first. It can be repeated after a language change, as it sets only texts, one
  // tooltip and two shortcuts.
  void retranslateUi(QMainWindow* window);
};

} // namespace Ui
