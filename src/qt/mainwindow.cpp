#include "qt/mainwindow.h"
#include "qt/aboutdialog.h"
#include "qt/buildinfo.h"
#include "qt/displaywidget.h"
#include "qt/gamelistwidget.h"
#include "qt/mainwindow_ui.h"
#include "qt/qtdialogs.h"
#include "qt/qtemuthread.h"
#include "qt/qthost.h"
#include "qt/qtutils.h"
#include "qt/renderwindow_x11.h"
#include "qt/savestatemenus.h"
#include "qt/settingswindow.h"

#include "core/achievements/achievements.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/input_manager.h"

#include "common/assert.h"
#include "common/log.h"
#include "common/settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QSocketNotifier>
#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

#include <libudev.h>

#include <algorithm>
#include <array>
#include <initializer_list>

LOG_CHANNEL(MainWindow);

MainWindow* g_main_window = nullptr;

bool MainWindow::s_machine_exists = false;
bool MainWindow::s_machine_paused = false;
bool MainWindow::s_big_picture_shown = false;
QString MainWindow::s_current_game_path;
QString MainWindow::s_current_game_serial;
QString MainWindow::s_current_game_title;
QIcon MainWindow::s_current_game_icon;

namespace {

// Help addresses come from the build; an empty one disables its action.
using BuildInfo::REPOSITORY_URL;
using BuildInfo::SUPPORT_URL;

bool GetBaseBool(const char* section, const char* key, bool default_value)
{
  const auto lock = Host::GetSettingsLock();
  const SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
  return sif ? sif->GetBoolValue(section, key, default_value) : default_value;
}

void SetBaseBool(const char* section, const char* key, bool value)
{
  const auto lock = Host::GetSettingsLock();
  if (SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
    sif->SetBoolValue(section, key, value);
}

void SetBaseString(const char* section, const char* key, const char* value)
{
  const auto lock = Host::GetSettingsLock();
  if (SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
    sif->SetStringValue(section, key, value);
}

// Calls an emulation-thread request of another window's Part by name (no arguments or one
// QString), so that it is wired the same way whether or not the thread offers it yet.
void InvokeEmuThreadRequest(const char* slot, const QString* argument = nullptr)
{
  if (!g_emu_thread)
    return;
  const QByteArray signature = QByteArray(slot) + (argument ? "(QString)" : "()");
  if (g_emu_thread->metaObject()->indexOfMethod(signature.constData()) < 0)
  {
    WARNING_LOG("The emulation thread has no request '{}' yet.", slot);
    return;
  }
  if (argument)
    QMetaObject::invokeMethod(g_emu_thread, slot, Qt::QueuedConnection, Q_ARG(QString, *argument));
  else
    QMetaObject::invokeMethod(g_emu_thread, slot, Qt::QueuedConnection);
}

// The system core asks for a window showing the display at a size (emulation thread); the main
// window answers over the blocking connection of the resize signal.
void RequestResizeHostDisplay(s32 width, s32 height)
{
  if (g_emu_thread && g_emu_thread->isCurrentThread())
    emit g_emu_thread->onResizeRenderWindowRequested(width, height);
  else if (g_main_window)
    QMetaObject::invokeMethod(g_main_window, "displayResizeRequested", Qt::QueuedConnection, Q_ARG(int, width),
                              Q_ARG(int, height));
}

// One settings enumeration shown as a debug submenu.
struct SettingMenu
{
  const char* section;
  const char* key;
  const char* context;
  std::span<const char* const> names;
  std::span<const char* const> display_names;
  // The values the menu lists (all when null).
  bool (*offered)(size_t index) = nullptr;
};

constexpr std::array s_cpu_mode_names = {"Interpreter", "CachedInterpreter", "Recompiler", "NewRec"};
constexpr std::array s_cpu_mode_display_names = {
  QT_TRANSLATE_NOOP("CPUExecutionMode", "Interpreter (Slowest)"),
  QT_TRANSLATE_NOOP("CPUExecutionMode", "Cached Interpreter (Faster)"),
  QT_TRANSLATE_NOOP("CPUExecutionMode", "Recompiler (Fastest)"),
  QT_TRANSLATE_NOOP("CPUExecutionMode", "New Recompiler (Experimental)")};
constexpr std::array s_renderer_names = {"Automatic", "D3D11", "D3D12", "Vulkan", "OpenGL", "Software"};
constexpr std::array s_renderer_display_names = {
  QT_TRANSLATE_NOOP("GPURenderer", "Automatic"), QT_TRANSLATE_NOOP("GPURenderer", "Direct3D 11"),
  QT_TRANSLATE_NOOP("GPURenderer", "Direct3D 12"), QT_TRANSLATE_NOOP("GPURenderer", "Vulkan"),
  QT_TRANSLATE_NOOP("GPURenderer", "OpenGL"),     QT_TRANSLATE_NOOP("GPURenderer", "Software")};
constexpr std::array s_crop_mode_names = {"None", "Overscan", "Borders"};
constexpr std::array s_crop_mode_display_names = {QT_TRANSLATE_NOOP("DisplayCropMode", "None"),
                                                  QT_TRANSLATE_NOOP("DisplayCropMode", "Only Overscan Area"),
                                                  QT_TRANSLATE_NOOP("DisplayCropMode", "All Borders")};
static_assert(s_cpu_mode_names.size() == static_cast<size_t>(CPUExecutionMode::Count));
static_assert(s_renderer_names.size() == static_cast<size_t>(GPURenderer::Count));
static_assert(s_crop_mode_names.size() == static_cast<size_t>(DisplayCropMode::Count));

const SettingMenu s_cpu_mode_menu = {"CPU", "ExecutionMode", "CPUExecutionMode", s_cpu_mode_names,
                                     s_cpu_mode_display_names};
const SettingMenu s_renderer_menu = {
  "GPU", "Renderer", "GPURenderer", s_renderer_names, s_renderer_display_names,
  [](size_t index) { return System::IsRendererAvailable(static_cast<GPURenderer>(index)); }};
const SettingMenu s_crop_mode_menu = {"Display", "CropMode", "DisplayCropMode", s_crop_mode_names,
                                      s_crop_mode_display_names};

QString TranslateDisplayName(const SettingMenu& menu, size_t index)
{
  const std::string_view text = Host::LookupTranslationString(menu.context, menu.display_names[index]);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Checks the entry of the stored value; an unknown value leaves every mark as it was.
void MarkStoredValue(QMenu* qmenu, const SettingMenu& menu)
{
  std::string value;
  {
    const auto lock = Host::GetSettingsLock();
    if (const SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
      value = sif->GetStringValue(menu.section, menu.key, "");
  }

  size_t index = 0;
  while (index < menu.names.size() && QString::fromLatin1(menu.names[index]).compare(
                                        QString::fromStdString(value), Qt::CaseInsensitive) != 0)
  {
    index++;
  }
  if (index == menu.names.size())
    return;

  const QString text = TranslateDisplayName(menu, index);
  for (QObject* child : qmenu->children())
  {
    if (QAction* action = qobject_cast<QAction*>(child); action && action != qmenu->menuAction())
      action->setChecked(action->text() == text);
  }
}

void FillSettingMenu(QMenu* qmenu, const SettingMenu& menu)
{
  for (size_t i = 0; i < menu.names.size(); i++)
  {
    if (menu.offered && !menu.offered(i))
      continue;
    QAction* action = qmenu->addAction(TranslateDisplayName(menu, i));
    action->setCheckable(true);
    QObject::connect(action, &QAction::triggered, action, [qmenu, &menu, i]() {
      SetBaseString(menu.section, menu.key, menu.names[i]);
      Host::CommitBaseSettingChanges();
      if (g_emu_thread)
        g_emu_thread->applySettings(false);
      MarkStoredValue(qmenu, menu);
    });
  }
  MarkStoredValue(qmenu, menu);
}

void BindActionToBoolSetting(QAction* action, const char* section, const char* key)
{
  action->setChecked(GetBaseBool(section, key, false));
  QObject::connect(action, &QAction::toggled, action,
                   [action, section = std::string(section), key = std::string(key)]() {
                     SetBaseBool(section.c_str(), key.c_str(), action->isChecked());
                     Host::CommitBaseSettingChanges();
                     if (g_emu_thread)
                       g_emu_thread->applySettings(false);
                   });
}

} // namespace

// The device-change registration: udev's "input" subsystem, read when its socket turns readable.
struct MainWindow::DeviceMonitor
{
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  QSocketNotifier* notifier = nullptr;

  ~DeviceMonitor()
  {
    delete notifier;
    if (monitor)
      udev_monitor_unref(monitor);
    if (context)
      udev_unref(context);
  }
};

MainWindow::MainWindow() : m_ui(std::make_unique<Ui::MainWindow>())
{
  AssertMsg(!g_main_window, "!g_main_window");
  g_main_window = this;

  m_ui->setupUi(this);
  setupAdditionalUi();
  connectSignals();
  restoreStateFromConfig();
  switchToGameListView();
  updateWindowTitle();
  registerDeviceChangeMonitor();
}

MainWindow::~MainWindow()
{
  AssertMsg(!m_display_widget, "!m_display_widget");
  AssertMsg(!m_debugger_window, "!m_debugger_window");
  cancelGameListRefresh();
  if (g_main_window == this)
  {
    g_main_window = nullptr;
    Host::SetResizeHostDisplayHandler(nullptr);
  }
  m_device_monitor.reset();
}

void MainWindow::setupAdditionalUi()
{
  const bool status_bar_visible = GetBaseBool("UI", "ShowStatusBar", true);
  m_ui->actionViewStatusBar->setChecked(status_bar_visible);
  m_ui->statusBar->setVisible(status_bar_visible);

  const bool toolbar_visible = GetBaseBool("UI", "ShowToolbar", false);
  m_ui->actionViewToolbar->setChecked(toolbar_visible);
  m_ui->toolBar->setVisible(toolbar_visible);

  const bool toolbars_locked = GetBaseBool("UI", "LockToolbar", false);
  m_ui->actionViewLockToolbar->setChecked(toolbars_locked);
  m_ui->toolBar->setMovable(!toolbars_locked);
  m_ui->toolBar->setContextMenuPolicy(Qt::PreventContextMenu);

  m_game_list_widget = new GameListWidget(m_ui->mainContainer);
  m_game_list_widget->initialize();
  m_ui->actionGridViewShowTitles->setChecked(m_game_list_widget->getModel()->getShowCoverTitles());
  m_ui->actionShowGameIcons->setChecked(m_game_list_widget->getModel()->getShowGameIcons());
  m_ui->mainContainer->addWidget(m_game_list_widget);

  m_status_progress_widget = new QProgressBar(m_ui->statusBar);
  m_status_progress_widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  m_status_progress_widget->setFixedSize(140, 16);
  m_status_progress_widget->setMinimum(0);
  m_status_progress_widget->setMaximum(100);
  m_status_progress_widget->hide();

  // Each label is at least as wide as the widest text it shows (in the current language and font), so
  // that none is cut: fast forward without a limit reaches five-digit frame rates and six-digit speeds.
  const auto make_label = [this](int width, std::initializer_list<QString> widest_texts) {
    QLabel* label = new QLabel(m_ui->statusBar);
    const QFontMetrics metrics = label->fontMetrics();
    for (const QString& text : widest_texts)
      width = std::max(width, metrics.horizontalAdvance(text) + 2 * label->margin() + metrics.averageCharWidth());
    label->setFixedSize(width, std::max(16, metrics.height()));
    label->hide();
    return label;
  };
  const auto counter = [](const char* text) { return QCoreApplication::translate("EmuThread", text); };
  m_status_renderer =
    make_label(65, {QStringLiteral("OpenGLES"), QCoreApplication::translate("GPURenderer", "Software")});
  m_status_resolution = make_label(70, {counter("Scale: %1x").arg(16)});
  m_status_fps = make_label(85, {counter("Game: %1 FPS").arg(88888)});
  m_status_vps = make_label(125, {counter("Video: %1 FPS (%2%)").arg(88888).arg(888888)});

  m_settings_toolbar_menu = new QMenu(m_ui->toolBar);
  m_settings_toolbar_menu->addAction(m_ui->actionSettings);
  m_settings_toolbar_menu->addAction(m_ui->actionViewGameProperties);

  updateDebugMenuVisibility();
  fillSettingMenus();
}

void MainWindow::fillSettingMenus()
{
  FillSettingMenu(m_ui->menuCPUExecutionMode, s_cpu_mode_menu);
  FillSettingMenu(m_ui->menuRenderer, s_renderer_menu);
  FillSettingMenu(m_ui->menuCropMode, s_crop_mode_menu);

  for (int scale = 1; scale <= 10; scale++)
  {
    QAction* action = m_ui->menuWindowSize->addAction(tr("%1x Scale").arg(scale));
    connect(action, &QAction::triggered, action, [scale]() {
      if (g_emu_thread)
        g_emu_thread->requestDisplaySize(static_cast<float>(scale));
    });
  }
}

void MainWindow::updateDebugMenuCPUExecutionMode()
{
  MarkStoredValue(m_ui->menuCPUExecutionMode, s_cpu_mode_menu);
}

void MainWindow::updateDebugMenuGPURenderer()
{
  MarkStoredValue(m_ui->menuRenderer, s_renderer_menu);
}

void MainWindow::updateDebugMenuCropMode()
{
  MarkStoredValue(m_ui->menuCropMode, s_crop_mode_menu);
}

void MainWindow::updateDebugMenuVisibility()
{
  m_ui->menuDebug->menuAction()->setVisible(GetBaseBool("Main", "ShowDebugMenu", false));
  m_ui->actionCheats->setVisible(true);
  m_ui->actionCheatsToolbar->setVisible(true);
  m_ui->menuCheats->menuAction()->setVisible(true);
}

SettingsWindow* MainWindow::getSettingsWindow()
{
  if (!m_settings_window)
  {
    SettingsWindow* window = new SettingsWindow();
    m_settings_window = window;
    // A window deleted later must not forget the one that replaced it.
    connect(window, &QObject::destroyed, this, [this, window]() {
      if (m_settings_window == window)
        m_settings_window = nullptr;
    });
    connect(window->getInterfaceSettingsWidget(), &InterfaceSettingsWidget::themeChanged, this,
            &MainWindow::onThemeChanged);
  }
  return m_settings_window;
}

void MainWindow::onThemeChanged()
{
  // The native Windows style draws its own frames: switching to or from it rebuilds the window.
  const auto is_windows_style = []() { return QApplication::style()->name() == QStringLiteral("windowsvista"); };
  const bool was_windows_style = is_windows_style();
  QtHost::UpdateApplicationTheme();
  if (m_game_list_widget)
    m_game_list_widget->getModel()->refreshModel();
  if (was_windows_style != is_windows_style())
    recreate();
}

void MainWindow::showSettingsWindow()
{
  QtUtils::ShowOrRaiseWindow(getSettingsWindow());
}

void MainWindow::showSettingsWindowCategory(const char* category)
{
  showSettingsWindow();
  getSettingsWindow()->setCategory(category);
}

void MainWindow::openControllerSettingsCategory(int category)
{
  showSettingsWindowCategory("Controls");
  if (ControllerSettingsWindow* controls = getSettingsWindow()->getControllerSettingsWindow())
    controls->setCategory(static_cast<ControllerSettingsWindow::Category>(category));
}

void MainWindow::dumpMemory(const QString& filter, const char* slot)
{
  const QString filename = QtDialogs::GetSaveFileName(this, tr("Destination File"), QString(), filter);
  if (filename.isEmpty())
    return;
  const QString native = QDir::toNativeSeparators(filename);
  InvokeEmuThreadRequest(slot, &native);
}

void MainWindow::onLoadOrSaveStateTriggered(QMenu* menu)
{
  if ((System::IsRunning() || System::IsPaused()) && System::AreSaveStatesSupported())
  {
    menu->popup(QCursor::pos());
    return;
  }
  SaveStateMenus::ShowSaveStatesNotAvailable(this);
}

void MainWindow::connectSignals()
{
  updateEmulationActions(false, false, Achievements::IsHardcoreModeActive());

  connect(qApp, &QGuiApplication::applicationStateChanged, this, &MainWindow::onApplicationStateChanged);

  Ui::MainWindow& ui = *m_ui;
  connect(ui.actionStartFile, &QAction::triggered, this, &MainWindow::onStartFileActionTriggered);
  connect(ui.actionResumeLastState, &QAction::triggered, this, [this]() {
    std::string entry_path;
    const std::string state = s_machine_exists ? std::string() : getResumeStatePathForSelectedGame(&entry_path);
    if (!state.empty())
      bootGame(entry_path, state);
    else
      updateResumeLastStateAction();
  });
  connect(ui.menuLoadState, &QMenu::aboutToShow, this, &MainWindow::onLoadStateMenuAboutToShow);
  connect(ui.menuSaveState, &QMenu::aboutToShow, this, &MainWindow::onSaveStateMenuAboutToShow);
  connect(ui.menuCheats, &QMenu::aboutToShow, this, &MainWindow::onCheatsMenuAboutToShow);
  connect(ui.actionCheats, &QAction::triggered, this, &MainWindow::onCheatsActionTriggered);
  connect(ui.actionCheatsToolbar, &QAction::triggered, this, &MainWindow::onCheatsActionTriggered);
  connect(ui.actionStartFullscreenUI, &QAction::triggered, this, &MainWindow::onStartFullscreenUITriggered);
  connect(ui.actionStartFullscreenUI2, &QAction::triggered, this, &MainWindow::onStartFullscreenUITriggered);
  connect(ui.actionAddGameDirectory, &QAction::triggered, this,
          [this]() { getSettingsWindow()->getGameListSettingsWidget()->addSearchDirectory(this); });
  connect(ui.actionPowerOff, &QAction::triggered, this,
          [this]() { requestShutdown(true, true, g_settings.save_state_on_exit); });
  connect(ui.actionPowerOffWithoutSaving, &QAction::triggered, this, [this]() { requestShutdown(false, false, false); });
  connect(ui.actionReset, &QAction::triggered, this, []() {
    if (g_emu_thread)
      g_emu_thread->resetSystem();
  });
  connect(ui.actionPause, &QAction::toggled, this, [](bool active) {
    if (g_emu_thread)
      g_emu_thread->setSystemPaused(active, false);
  });
  connect(ui.actionScreenshot, &QAction::triggered, this, []() { InvokeEmuThreadRequest("saveScreenshot"); });
  connect(ui.actionScanForNewGames, &QAction::triggered, this, [this]() { m_game_list_widget->refresh(false); });
  connect(ui.actionRescanAllGames, &QAction::triggered, this, [this]() { m_game_list_widget->refresh(true); });
  connect(ui.actionLoadState, &QAction::triggered, this, [this]() { onLoadOrSaveStateTriggered(m_ui->menuLoadState); });
  connect(ui.actionSaveState, &QAction::triggered, this, [this]() { onLoadOrSaveStateTriggered(m_ui->menuSaveState); });
  connect(ui.actionExit, &QAction::triggered, this, &MainWindow::close);
  connect(ui.actionFullscreen, &QAction::triggered, this, [this]() {
    // Without a set there is no picture to fill the screen with: say so instead of doing nothing.
    if (!s_machine_exists && !m_display_widget)
    {
      statusBar()->showMessage(tr("Fullscreen shows a running arcade set: start one first."), 10000);
      return;
    }
    if (g_emu_thread)
      g_emu_thread->toggleFullscreen();
  });
  connect(ui.actionSettings, &QAction::triggered, this, [this]() { showSettingsWindow(); });
  connect(ui.actionSettings2, &QAction::triggered, this, &MainWindow::onSettingsTriggeredFromToolbar);

  static constexpr std::pair<QAction* Ui::MainWindow::*, const char*> category_actions[] = {
    {&Ui::MainWindow::actionInterfaceSettings, QT_TRANSLATE_NOOP("SettingsWindow", "Interface")},
    {&Ui::MainWindow::actionOperatorSettings, QT_TRANSLATE_NOOP("SettingsWindow", "Operator")},
    {&Ui::MainWindow::actionConsoleSettings, QT_TRANSLATE_NOOP("SettingsWindow", "Machine")},
    // The CPU emulation and frame pacing settings are on the machine page.
    {&Ui::MainWindow::actionEmulationSettings, QT_TRANSLATE_NOOP("SettingsWindow", "Machine")},
    {&Ui::MainWindow::actionGameListSettings, QT_TRANSLATE_NOOP("SettingsWindow", "Game List")},
    {&Ui::MainWindow::actionGraphicsSettings, QT_TRANSLATE_NOOP("SettingsWindow", "Graphics")},
    {&Ui::MainWindow::actionPostProcessingSettings, QT_TRANSLATE_NOOP("SettingsWindow", "Post-Processing")},
    {&Ui::MainWindow::actionAudioSettings, QT_TRANSLATE_NOOP("SettingsWindow", "Audio")},
    {&Ui::MainWindow::actionAchievementSettings, QT_TRANSLATE_NOOP("SettingsWindow", "Achievements")},
    {&Ui::MainWindow::actionFolderSettings, QT_TRANSLATE_NOOP("SettingsWindow", "Folders")},
    {&Ui::MainWindow::actionAdvancedSettings, QT_TRANSLATE_NOOP("SettingsWindow", "Advanced")},
  };
  for (const auto& [member, category] : category_actions)
  {
    connect(ui.*member, &QAction::triggered, this, [this, category = category]() { showSettingsWindowCategory(category); });
  }
  connect(ui.actionHotkeySettings, &QAction::triggered, this, [this]() {
    openControllerSettingsCategory(static_cast<int>(ControllerSettingsWindow::Category::HotkeySettings));
  });
  connect(ui.actionControllerSettings, &QAction::triggered, this, [this]() {
    openControllerSettingsCategory(static_cast<int>(ControllerSettingsWindow::Category::GlobalSettings));
  });

  connect(ui.actionViewToolbar, &QAction::toggled, this, &MainWindow::onViewToolbarActionToggled);
  connect(ui.actionViewLockToolbar, &QAction::toggled, this, &MainWindow::onViewLockToolbarActionToggled);
  connect(ui.actionViewStatusBar, &QAction::toggled, this, &MainWindow::onViewStatusBarActionToggled);
  connect(ui.actionViewGameList, &QAction::triggered, this, &MainWindow::onViewGameListActionTriggered);
  connect(ui.actionViewGameGrid, &QAction::triggered, this, &MainWindow::onViewGameGridActionTriggered);
  connect(ui.actionViewSystemDisplay, &QAction::triggered, this, &MainWindow::onViewSystemDisplayTriggered);
  connect(ui.actionViewGameProperties, &QAction::triggered, this, &MainWindow::onViewGamePropertiesActionTriggered);
  connect(ui.actionGitHubRepository, &QAction::triggered, this, &MainWindow::onGitHubRepositoryActionTriggered);
  connect(ui.actionIssueTracker, &QAction::triggered, this, &MainWindow::onIssueTrackerActionTriggered);
  connect(ui.actionDiscordServer, &QAction::triggered, this, &MainWindow::onDiscordServerActionTriggered);
  ui.actionGitHubRepository->setEnabled(REPOSITORY_URL[0] != '\0');
  ui.actionIssueTracker->setEnabled(REPOSITORY_URL[0] != '\0');
  ui.actionDiscordServer->setEnabled(SUPPORT_URL[0] != '\0');
  connect(ui.actionViewThirdPartyNotices, &QAction::triggered, this,
          [this]() { AboutDialog::showThirdPartyNotices(this); });
  connect(ui.actionAboutQt, &QAction::triggered, qApp, &QApplication::aboutQt);
  connect(ui.actionAbout, &QAction::triggered, this, &MainWindow::onAboutActionTriggered);
  connect(ui.actionCheckForUpdates, &QAction::triggered, this, &MainWindow::onCheckForUpdatesActionTriggered);
  connect(ui.actionMemoryScanner, &QAction::triggered, this, &MainWindow::onToolsMemoryScannerTriggered);
  connect(ui.actionCoverDownloader, &QAction::triggered, this, &MainWindow::onToolsCoverDownloaderTriggered);
  connect(ui.actionMediaCapture, &QAction::toggled, this, &MainWindow::onToolsMediaCaptureToggled);
  connect(ui.actionCPUDebugger, &QAction::triggered, this, &MainWindow::openCPUDebugger);
  connect(ui.actionOpenDataDirectory, &QAction::triggered, this, &MainWindow::onToolsOpenDataDirectoryTriggered);
  connect(ui.actionShowGameIcons, &QAction::triggered, m_game_list_widget, &GameListWidget::setShowGameIcons);
  connect(ui.actionGridViewShowTitles, &QAction::triggered, m_game_list_widget, &GameListWidget::setShowCoverTitles);
  connect(ui.actionGridViewZoomIn, &QAction::triggered, this, [this]() {
    if (m_ui->mainContainer->currentIndex() == 0)
      m_game_list_widget->gridZoomIn();
  });
  connect(ui.actionGridViewZoomOut, &QAction::triggered, this, [this]() {
    if (m_ui->mainContainer->currentIndex() == 0)
      m_game_list_widget->gridZoomOut();
  });
  connect(ui.actionGridViewRefreshCovers, &QAction::triggered, m_game_list_widget,
          &GameListWidget::refreshGridCovers);
  connect(ui.actionDumpRAM, &QAction::triggered, this,
          [this]() { dumpMemory(tr("Binary Files (*.bin)"), "dumpRAM"); });
  connect(ui.actionDumpVRAM, &QAction::triggered, this,
          [this]() { dumpMemory(tr("Binary Files (*.bin);;PNG Images (*.png)"), "dumpVRAM"); });
  connect(ui.actionDumpSPURAM, &QAction::triggered, this,
          [this]() { dumpMemory(tr("Binary Files (*.bin)"), "dumpSPURAM"); });

  if (EmuThread* thread = g_emu_thread)
  {
    connect(thread, &EmuThread::settingsResetToDefault, this, &MainWindow::onSettingsResetToDefault,
            Qt::QueuedConnection);
    connect(thread, &EmuThread::errorReported, this, &MainWindow::reportError, Qt::BlockingQueuedConnection);
    connect(thread, &EmuThread::messageConfirmed, this, &MainWindow::confirmMessage, Qt::BlockingQueuedConnection);
    connect(thread, &EmuThread::statusMessage, this, &MainWindow::onStatusMessage);
    connect(thread, &EmuThread::onAcquireRenderWindowRequested, this, &MainWindow::acquireRenderWindow,
            Qt::BlockingQueuedConnection);
    connect(thread, &EmuThread::onReleaseRenderWindowRequested, this, &MainWindow::releaseRenderWindow);
    connect(thread, &EmuThread::onResizeRenderWindowRequested, this, &MainWindow::displayResizeRequested,
            Qt::BlockingQueuedConnection);
    Host::SetResizeHostDisplayHandler(&RequestResizeHostDisplay);
    connect(thread, &EmuThread::focusDisplayWidgetRequested, this, &MainWindow::focusDisplayWidget);
    connect(thread, &EmuThread::systemStarting, this, &MainWindow::onSystemStarting);
    connect(thread, &EmuThread::systemStarted, this, &MainWindow::onSystemStarted);
    connect(thread, &EmuThread::systemDestroyed, this, &MainWindow::onSystemDestroyed);
    connect(thread, &EmuThread::systemPaused, this, &MainWindow::onSystemPaused);
    connect(thread, &EmuThread::systemResumed, this, &MainWindow::onSystemResumed);
    connect(thread, &EmuThread::runningGameChanged, this, &MainWindow::onRunningGameChanged);
    connect(thread, &EmuThread::mediaCaptureStarted, this, &MainWindow::onMediaCaptureStarted);
    connect(thread, &EmuThread::mediaCaptureStopped, this, &MainWindow::onMediaCaptureStopped);
    connect(thread, &EmuThread::mouseModeRequested, this, &MainWindow::onMouseModeRequested);
    connect(thread, &EmuThread::fullscreenUIStateChange, this, &MainWindow::onFullscreenUIStateChange);
    connect(thread, &EmuThread::onCoverDownloaderOpenRequested, this, &MainWindow::onToolsCoverDownloaderTriggered);

    // Signals of requests the emulation thread may not offer yet, connected by name when it does.
    static constexpr std::pair<const char*, const char*> by_name[] = {
      {SIGNAL(achievementsLoginRequested(Achievements::LoginRequestReason)),
       SLOT(onAchievementsLoginRequested(Achievements::LoginRequestReason))},
      {SIGNAL(achievementsChallengeModeChanged(bool)), SLOT(onAchievementsChallengeModeChanged(bool))},
    };
    for (const auto& [signal, slot] : by_name)
    {
      if (thread->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signal + 1).constData()) >= 0)
        connect(thread, signal, this, slot);
    }
  }

  connect(m_game_list_widget, &GameListWidget::refreshProgress, this, &MainWindow::onGameListRefreshProgress);
  connect(m_game_list_widget, &GameListWidget::refreshComplete, this, &MainWindow::onGameListRefreshComplete);
  connect(m_game_list_widget, &GameListWidget::selectionChanged, this, &MainWindow::onGameListSelectionChanged,
          Qt::QueuedConnection);
  connect(m_game_list_widget, &GameListWidget::entryActivated, this, &MainWindow::onGameListEntryActivated,
          Qt::QueuedConnection);
  connect(m_game_list_widget, &GameListWidget::entryContextMenuRequested, this,
          &MainWindow::onGameListEntryContextMenuRequested, Qt::QueuedConnection);
  connect(m_game_list_widget, &GameListWidget::addGameDirectoryRequested, this,
          [this]() { getSettingsWindow()->getGameListSettingsWidget()->addSearchDirectory(this); });

  BindActionToBoolSetting(ui.actionEnableGDBServer, "Debug", "EnableGDBServer");
  BindActionToBoolSetting(ui.actionDisableAllEnhancements, "Main", "DisableAllEnhancements");
  BindActionToBoolSetting(ui.actionDebugDumpCPUtoVRAMCopies, "Debug", "DumpCPUToVRAMCopies");
  BindActionToBoolSetting(ui.actionDebugDumpVRAMtoCPUCopies, "Debug", "DumpVRAMToCPUCopies");
  BindActionToBoolSetting(ui.actionDebugShowVRAM, "Debug", "ShowVRAM");
  BindActionToBoolSetting(ui.actionDebugShowGPUState, "Debug", "ShowGPUState");
  BindActionToBoolSetting(ui.actionDebugShowCDROMState, "Debug", "ShowCDROMState");
  BindActionToBoolSetting(ui.actionDebugShowSPUState, "Debug", "ShowSPUState");
  BindActionToBoolSetting(ui.actionDebugShowTimersState, "Debug", "ShowTimersState");
  BindActionToBoolSetting(ui.actionDebugShowMDECState, "Debug", "ShowMDECState");
  BindActionToBoolSetting(ui.actionDebugShowDMAState, "Debug", "ShowDMAState");
  BindActionToBoolSetting(ui.actionDebugShowArcadeOutputs, "Debug", "ShowArcadeOutputs");
}

void MainWindow::restoreStateFromConfig()
{
  std::string geometry, state;
  {
    const auto lock = Host::GetSettingsLock();
    if (const SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
    {
      geometry = sif->GetStringValue("UI", "MainWindowGeometry", "");
      state = sif->GetStringValue("UI", "MainWindowState", "");
    }
  }
  if (const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(geometry)); !bytes.isEmpty())
    restoreGeometry(bytes);
  if (const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(state)); !bytes.isEmpty())
  {
    restoreState(bytes);
    // The restored state decides the bars' visibility; the view actions follow it.
    QSignalBlocker toolbar_blocker(m_ui->actionViewToolbar);
    m_ui->actionViewToolbar->setChecked(!m_ui->toolBar->isHidden());
    QSignalBlocker status_blocker(m_ui->actionViewStatusBar);
    m_ui->actionViewStatusBar->setChecked(!m_ui->statusBar->isHidden());
  }
}

void MainWindow::registerDeviceChangeMonitor()
{
  auto monitor = std::make_unique<DeviceMonitor>();
  monitor->context = udev_new();
  if (!monitor->context)
    return;
  monitor->monitor = udev_monitor_new_from_netlink(monitor->context, "udev");
  if (!monitor->monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor->monitor, "input", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor->monitor) < 0)
  {
    WARNING_LOG("Device change notifications are not available.");
    return;
  }
  const int fd = udev_monitor_get_fd(monitor->monitor);
  if (fd < 0)
    return;
  monitor->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  connect(monitor->notifier, &QSocketNotifier::activated, this, &MainWindow::onDeviceChangeNotified);
  m_device_monitor = std::move(monitor);
}

void MainWindow::onDeviceChangeNotified()
{
  // Drain the burst of events, then reload once.
  bool any = false;
  while (udev_device* device = udev_monitor_receive_device(m_device_monitor->monitor))
  {
    udev_device_unref(device);
    any = true;
  }
  if (any)
    InvokeEmuThreadRequest("reloadInputDevices");
}

void MainWindow::cancelGameListRefresh()
{
  if (!m_game_list_widget || !m_game_list_widget->hasRefreshThread())
    return;
  m_game_list_widget->cancelRefresh();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  AssertMsg(!m_game_list_widget->hasRefreshThread(), "Game list thread should be unreferenced by now");
}

void MainWindow::reportError(const QString& title, const QString& message)
{
  QtDialogs::Critical(isVisible() ? this : nullptr, title, message);
}

bool MainWindow::confirmMessage(const QString& title, const QString& message)
{
  const SystemLock lock = pauseAndLockSystem();
  QWidget* parent = lock.dialog_parent ? lock.dialog_parent : (isVisible() ? this : nullptr);
  const bool result = (QtDialogs::Question(parent, title, message) == QMessageBox::Yes);
  undoSystemLock(lock);
  return result;
}

void MainWindow::onGitHubRepositoryActionTriggered()
{
  QtUtils::OpenURLFromString(this, REPOSITORY_URL);
}

void MainWindow::onIssueTrackerActionTriggered()
{
  QtUtils::OpenURLFromString(this, (std::string(REPOSITORY_URL) + "/issues").c_str());
}

void MainWindow::onDiscordServerActionTriggered()
{
  QtUtils::OpenURLFromString(this, SUPPORT_URL);
}
