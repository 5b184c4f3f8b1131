/*
 * Builds one settings page in code and ties its controls to stored settings. The constructor first
 * creates the widgets through setupUi, then binds each control to a section and key of the
 * dialog's settings interface, and last registers help texts with the dialog. That interface is
 * null for the global window and set for a game's own window, and this choice decides which
 * controls are hidden, disabled or left unbound. Changes of theme and language go further than
 * storing a value: the first is passed on as a signal, the second installs a translator and
 * rebuilds the main window.
 */
#include "qt/interfacesettingswidget.h"
#include "qt/buildinfo.h"
#include "qt/mainwindow.h"
#include "qt/qthost.h"
#include "qt/qttranslations.h"
#include "qt/qtutils.h"
#include "qt/settingswindow.h"
#include "qt/settingwidgetbinder.h"

#include "common/ini_settings_interface.h"

#include <QtCore/QFile>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace SWB = SettingWidgetBinder;

// The order in here matters: widgets exist before they are bound, combo boxes are filled before
// their bind, and the page's own handlers are connected after it. The update controls come last
// because a game's window returns before reaching their binds.
InterfaceSettingsWidget::InterfaceSettingsWidget(SettingsWindow* dialog, QWidget* parent)
  : QWidget(parent), m_dialog(dialog)
{
  // Has to run first: the pointers in m_ui have no initial values, so using one before this call
  // would read an indeterminate pointer.
  setupUi();
  SettingsInterface* sif = dialog->gameSettingsInterface();

  SWB::BindWidgetToBoolSetting(sif, m_ui.inhibitScreensaver, "Main", "InhibitScreensaver", true);
  SWB::BindWidgetToBoolSetting(sif, m_ui.pauseOnFocusLoss, "Main", "PauseOnFocusLoss", false);
  SWB::BindWidgetToBoolSetting(sif, m_ui.pauseOnControllerDisconnection, "Main", "PauseOnControllerDisconnection",
                               false);
  SWB::BindWidgetToBoolSetting(sif, m_ui.pauseOnStart, "Main", "StartPaused", false);
  SWB::BindWidgetToBoolSetting(sif, m_ui.confirmPowerOff, "Main", "ConfirmPowerOff", true);
  SWB::BindWidgetToBoolSetting(sif, m_ui.saveStateOnExit, "Main", "SaveStateOnExit", false);

  // A game's window has no Start Fullscreen choice. The box is hidden and left unbound, so this
  // window neither shows nor stores "StartFullscreen".
  if (sif)
  {
    // Found by the object name that setupUi gives the Game Display grid. Renaming that layout
    // would make this lookup return null, and the calls below would then go through a null
    // pointer.
    QGridLayout* grid = findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    m_ui.startFullscreen->hide();
    grid->removeWidget(m_ui.startFullscreen);
    // Taken out of cell (0, 1) before it is added again at (0, 0), so that the grid holds one item
    // for it and the hidden box leaves no gap at the start of the row.
    grid->removeWidget(m_ui.doubleClickTogglesFullscreen);
    grid->addWidget(m_ui.doubleClickTogglesFullscreen, 0, 0);
  }
  else
  {
    SWB::BindWidgetToBoolSetting(sif, m_ui.startFullscreen, "Main", "StartFullscreen", false);
  }

  SWB::BindWidgetToBoolSetting(sif, m_ui.doubleClickTogglesFullscreen, "Main", "DoubleClickTogglesFullscreen", true);
  SWB::BindWidgetToBoolSetting(sif, m_ui.renderToSeparateWindow, "Main", "RenderToSeparateWindow", false);
  SWB::BindWidgetToBoolSetting(sif, m_ui.hideMainWindow, "Main", "HideMainWindowWhenRunning", false);
  SWB::BindWidgetToBoolSetting(sif, m_ui.disableWindowResizing, "Main", "DisableWindowResize", false);
  SWB::BindWidgetToBoolSetting(sif, m_ui.hideMouseCursor, "Main", "HideCursorInFullscreen", true);
  SWB::BindWidgetToBoolSetting(sif, m_ui.enableDiscordPresence, "Main", "EnableDiscordPresence", false);
  // Hide Main Window depends on this box, so its enabled state is refreshed on each change. The
  // handler reads the check state from the widget itself and ignores the argument.
  SWB::ConnectCheckStateChanged(m_ui.renderToSeparateWindow, this,
                                [this](Qt::CheckState) { onRenderToSeparateWindowChanged(); });

  // The name list ends with a null pointer, which stops the loop. The names are looked up in the
  // "MainWindow" translation context, not in this class's own. The items must be in place before
  // the bind below, which needs entries to select from.
  for (const char* const* name = QtHost::GetThemeDisplayNames(); *name; name++)
    m_ui.theme->addItem(QCoreApplication::translate("MainWindow", *name));
  SWB::BindWidgetToEnumSetting(sif, m_ui.theme, "UI", "Theme", QtHost::GetThemeKeys(), "purplerain");
  // Connected after the bind, so a selection made while binding does not announce a theme change.
  // Qt calls slots in the order they were connected, so a handler the bind attached to this signal
  // runs before themeChanged goes out.
  connect(m_ui.theme, &QComboBox::currentIndexChanged, this, [this]() { emit themeChanged(); });

  // Filled before the bind for the same reason as the themes: the stored language can be selected
  // only if its entry is already there.
  populateLanguageDropdown(m_ui.language);
  SWB::BindWidgetToStringSetting(sif, m_ui.language, "Main", "Language", QtHost::GetDefaultLanguage());
  // Also connected after the bind. Otherwise, selecting the stored language while the page is
  // being built could install a translator and recreate the main window.
  connect(m_ui.language, &QComboBox::currentIndexChanged, this, &InterfaceSettingsWidget::onLanguageChanged);

  // The connection above reacts to later changes only, so the first state is set by hand, once the
  // bind has given the box its value.
  onRenderToSeparateWindowChanged();

  dialog->addWidgetHelp(m_ui.confirmPowerOff, tr("Confirm Power Off"), tr("Checked"),
                        tr("Determines whether a prompt will be displayed to confirm shutting down the emulator/game "
                           "when the hotkey is pressed."));
  // The box is hidden in a game's window, so its help is left out there too.
  if (!sif)
  {
    dialog->addWidgetHelp(m_ui.startFullscreen, tr("Start Fullscreen"), tr("Unchecked"),
                          tr("Automatically switches to fullscreen mode when a game is started."));
  }
  dialog->addWidgetHelp(m_ui.saveStateOnExit, tr("Save State For Resume"), tr("Unchecked"),
                        tr("Saves a resume state when shutting down a supported game. Also sets the initial checkbox "
                           "state in the shutdown confirmation dialog."));
  dialog->addWidgetHelp(m_ui.hideMouseCursor, tr("Hide Cursor In Fullscreen"), tr("Checked"),
                        tr("Hides the mouse pointer/cursor when the emulator is in fullscreen mode."));
  dialog->addWidgetHelp(
    m_ui.inhibitScreensaver, tr("Inhibit Screensaver"), tr("Checked"),
    tr("Prevents the screen saver from activating and the host from sleeping while emulation is running."));
  dialog->addWidgetHelp(m_ui.renderToSeparateWindow, tr("Render To Separate Window"), tr("Checked"),
                        tr("Renders the display of the simulated console to the main window of the application, over "
                           "the game list. If checked, the display will render in a separate window."));
  dialog->addWidgetHelp(m_ui.pauseOnStart, tr("Pause On Start"), tr("Unchecked"),
                        tr("Pauses the emulator when a game is started."));
  dialog->addWidgetHelp(m_ui.pauseOnFocusLoss, tr("Pause On Focus Loss"), tr("Unchecked"),
                        tr("Pauses the emulator when you minimize the window or switch to another application, and "
                           "unpauses when you switch back."));
  dialog->addWidgetHelp(m_ui.pauseOnControllerDisconnection, tr("Pause On Controller Disconnection"),
                        tr("Unchecked"), tr("Pauses the emulator when a controller with bindings is disconnected."));
  dialog->addWidgetHelp(m_ui.enableDiscordPresence, tr("Enable Discord Presence"), tr("Unchecked"),
                        tr("Shows the game you are currently playing as part of your profile in Discord."));
  // Registered ahead of the return below, so the help is there in a game's window as well, where
  // the box itself is disabled.
  dialog->addWidgetHelp(m_ui.autoUpdateEnabled, tr("Enable Automatic Update Check"), tr("Checked"),
                        tr("Automatically checks for updates to the program on startup. Updates can be deferred "
                           "until later or skipped entirely."));

  // The version and commit date as the about box gives them.
  m_ui.autoUpdateCurrentVersion->setText(
    tr("%1 (%2)").arg(QString::fromUtf8(BuildInfo::FULL_VERSION), QString::fromUtf8(BuildInfo::COMMIT_DATE)));

  // Updates concern the whole program and not one game. Here the channel list gets a single
  // placeholder entry, the controls are greyed out, and the return skips the binds, so a game's
  // settings never receive "AutoUpdater" keys from this page.
  if (sif)
  {
    m_ui.autoUpdateTag->addItem(tr("Unavailable"));
    m_ui.autoUpdateEnabled->setEnabled(false);
    m_ui.autoUpdateTag->setEnabled(false);
    m_ui.checkForUpdates->setEnabled(false);
    m_ui.updatesGroup->setEnabled(false);
    return;
  }
  // From here on sif is null, so these binds serve the global window.
  SWB::BindWidgetToBoolSetting(sif, m_ui.autoUpdateEnabled, "AutoUpdater", "CheckAtStartup", true);
  // Channel names are plain literals without tr(), so they read the same in each language. Both
  // are added before the bind that selects one.
  m_ui.autoUpdateTag->addItem(QStringLiteral("latest"));
  m_ui.autoUpdateTag->addItem(QStringLiteral("dev"));
  SWB::BindWidgetToStringSetting(sif, m_ui.autoUpdateTag, "AutoUpdater", "UpdateTag", "dev");
  // The main window pointer is tested at the moment of the click, not when the page is built, so a
  // click without a main window does nothing.
  connect(m_ui.checkForUpdates, &QPushButton::clicked, this, []() {
    if (g_main_window)
      g_main_window->checkForUpdates(true);
  });
}

// Nothing is deleted by hand: the widgets behind m_ui descend from this widget, and Qt deletes
// children along with their parent.
InterfaceSettingsWidget::~InterfaceSettingsWidget() = default;

// Creates the widgets and layouts and assigns each pointer in m_ui, but reads no settings. Except
// for the group boxes, each control has its group box as parent, so disabling a group, as is done
// with the updates, disables what it contains.
void InterfaceSettingsWidget::setupUi()
{
  setObjectName(QStringLiteral("InterfaceSettingsWidget"));
  resize(652, 483);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setObjectName(QStringLiteral("verticalLayout"));
  layout->setContentsMargins(0, 0, 0, 0);

  const auto check_box = [this](QWidget* parent, const char* name, const QString& text) {
    QCheckBox* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
  };
  // Adds the box to the page's vertical layout at once, so the order of the calls below is the
  // order of the groups on screen.
  const auto group = [this, layout](const char* name, const QString& title) {
    QGroupBox* box = new QGroupBox(title, this);
    box->setObjectName(QString::fromLatin1(name));
    layout->addWidget(box);
    return box;
  };
  // Passing the box as parent installs the grid as that box's layout. The object name is more than
  // a label: the constructor searches for "gridLayout".
  const auto grid = [](QGroupBox* box, const char* name) {
    QGridLayout* grid_layout = new QGridLayout(box);
    grid_layout->setObjectName(QString::fromLatin1(name));
    return grid_layout;
  };

  QGroupBox* behaviour = group("groupBox_4", tr("Behaviour"));
  QGridLayout* behaviour_grid = grid(behaviour, "formLayout_4");
  m_ui.confirmPowerOff = check_box(behaviour, "confirmPowerOff", tr("Confirm Power Off"));
  m_ui.pauseOnStart = check_box(behaviour, "pauseOnStart", tr("Pause On Start"));
  m_ui.saveStateOnExit = check_box(behaviour, "saveStateOnExit", tr("Save State For Resume"));
  m_ui.pauseOnControllerDisconnection =
    check_box(behaviour, "pauseOnControllerDisconnection", tr("Pause On Controller Disconnection"));
  m_ui.inhibitScreensaver = check_box(behaviour, "inhibitScreensaver", tr("Inhibit Screensaver"));
  m_ui.enableDiscordPresence = check_box(behaviour, "enableDiscordPresence", tr("Enable Discord Presence"));
  m_ui.pauseOnFocusLoss = check_box(behaviour, "pauseOnFocusLoss", tr("Pause On Focus Loss"));
  behaviour_grid->addWidget(m_ui.confirmPowerOff, 0, 0);
  behaviour_grid->addWidget(m_ui.pauseOnStart, 0, 1);
  behaviour_grid->addWidget(m_ui.saveStateOnExit, 1, 0);
  behaviour_grid->addWidget(m_ui.pauseOnControllerDisconnection, 1, 1);
  behaviour_grid->addWidget(m_ui.inhibitScreensaver, 2, 0);
  behaviour_grid->addWidget(m_ui.enableDiscordPresence, 2, 1);
  behaviour_grid->addWidget(m_ui.pauseOnFocusLoss, 3, 0);

  QGroupBox* display = group("groupBox_2", tr("Game Display"));
  // This name must stay unique among the grids on the page, since the constructor finds the layout
  // by it; the other two are "formLayout_4" and "gridLayout_3".
  QGridLayout* display_grid = grid(display, "gridLayout");
  m_ui.startFullscreen = check_box(display, "startFullscreen", tr("Start Fullscreen"));
  m_ui.doubleClickTogglesFullscreen =
    check_box(display, "doubleClickTogglesFullscreen", tr("Double-Click Toggles Fullscreen"));
  m_ui.renderToSeparateWindow = check_box(display, "renderToSeparateWindow", tr("Render To Separate Window"));
  m_ui.hideMainWindow = check_box(display, "hideMainWindow", tr("Hide Main Window When Running"));
  m_ui.disableWindowResizing = check_box(display, "disableWindowResizing", tr("Disable Window Resizing"));
  m_ui.hideMouseCursor = check_box(display, "hideMouseCursor", tr("Hide Cursor In Fullscreen"));
  // The first row is the one the constructor rearranges for a game's window, so moving either of
  // these two boxes means changing the cell used there as well.
  display_grid->addWidget(m_ui.startFullscreen, 0, 0);
  display_grid->addWidget(m_ui.doubleClickTogglesFullscreen, 0, 1);
  display_grid->addWidget(m_ui.renderToSeparateWindow, 1, 0);
  display_grid->addWidget(m_ui.hideMainWindow, 1, 1);
  display_grid->addWidget(m_ui.disableWindowResizing, 2, 0);
  display_grid->addWidget(m_ui.hideMouseCursor, 2, 1);

  QGroupBox* appearance = group("appearanceGroup", tr("Appearance"));
  QGridLayout* appearance_grid = grid(appearance, "gridLayout_3");
  QLabel* language_label = new QLabel(tr("Language:"), appearance);
  language_label->setObjectName(QStringLiteral("label"));
  m_ui.language = new QComboBox(appearance);
  m_ui.language->setObjectName(QStringLiteral("language"));
  QLabel* theme_label = new QLabel(tr("Theme:"), appearance);
  theme_label->setObjectName(QStringLiteral("label_2"));
  m_ui.theme = new QComboBox(appearance);
  m_ui.theme->setObjectName(QStringLiteral("theme"));
  appearance_grid->addWidget(language_label, 0, 0);
  appearance_grid->addWidget(m_ui.language, 0, 1);
  appearance_grid->addWidget(theme_label, 0, 2);
  appearance_grid->addWidget(m_ui.theme, 0, 3);
  // Columns 1 and 3 hold the combo boxes. Equal stretch shares the spare width between them, while
  // the two labels keep their natural size.
  appearance_grid->setColumnStretch(1, 1);
  appearance_grid->setColumnStretch(3, 1);

  m_ui.updatesGroup = group("updatesGroup", tr("Updates"));
  QFormLayout* updates_form = new QFormLayout(m_ui.updatesGroup);
  updates_form->setObjectName(QStringLiteral("formLayout_2"));
  QLabel* tag_label = new QLabel(tr("Update Channel:"), m_ui.updatesGroup);
  tag_label->setObjectName(QStringLiteral("label_4"));
  m_ui.autoUpdateTag = new QComboBox(m_ui.updatesGroup);
  m_ui.autoUpdateTag->setObjectName(QStringLiteral("autoUpdateTag"));
  updates_form->addRow(tag_label, m_ui.autoUpdateTag);
  QLabel* version_label = new QLabel(tr("Current Version:"), m_ui.updatesGroup);
  version_label->setObjectName(QStringLiteral("label_5"));
  m_ui.autoUpdateCurrentVersion = new QLabel(m_ui.updatesGroup);
  m_ui.autoUpdateCurrentVersion->setObjectName(QStringLiteral("autoUpdateCurrentVersion"));
  updates_form->addRow(version_label, m_ui.autoUpdateCurrentVersion);
  // Made without a parent because addRow hands it to the form layout, which then owns it.
  QHBoxLayout* update_row = new QHBoxLayout();
  update_row->setObjectName(QStringLiteral("horizontalLayout_2"));
  m_ui.autoUpdateEnabled = check_box(m_ui.updatesGroup, "autoUpdateEnabled", tr("Enable Automatic Update Check"));
  m_ui.checkForUpdates = new QPushButton(tr("Check for Updates..."), m_ui.updatesGroup);
  m_ui.checkForUpdates->setObjectName(QStringLiteral("checkForUpdates"));
  update_row->addWidget(m_ui.autoUpdateEnabled);
  // Takes up the space in the middle, so the check box stays at the left and the button at the
  // right edge.
  update_row->addStretch(1);
  update_row->addWidget(m_ui.checkForUpdates);
  updates_form->addRow(update_row);

  // Absorbs the spare height below the last group, so a tall window does not pull the groups
  // apart.
  layout->addStretch(1);
}

// Static and free of page state, so any combo box can be filled with it. Entries are appended, so
// a box that already has items keeps them.
void InterfaceSettingsWidget::populateLanguageDropdown(QComboBox* box)
{
  // Only the languages with a translation: choosing one without would leave the program in English.
  for (const QtHost::Language& language : QtHost::GetAvailableLanguages(QtHost::GetTranslationFolder()))
  {
    QString code = QString::fromLatin1(language.code);
    QString icon_path = QStringLiteral(":/icons/flags/%1.png").arg(code);
    const qsizetype dash = code.lastIndexOf(QLatin1Char('-'));
    // Tries the full code first and then the part after its last dash: for "pt-BR" without a flag
    // of its own, "BR.png" is tried. A code without a dash gives -1 and has no second choice. If
    // neither picture exists, the entry gets an empty icon.
    if (!QFile::exists(icon_path) && dash >= 0)
      icon_path = QStringLiteral(":/icons/flags/%1.png").arg(code.mid(dash + 1));
    box->addItem(QFile::exists(icon_path) ? QIcon(icon_path) : QIcon(), QString::fromUtf8(language.native_name),
                 code);
  }
}

// Hiding the main window is offered only while rendering goes to a separate window. A partially
// checked box does not count as checked, so it disables the option too.
void InterfaceSettingsWidget::onRenderToSeparateWindowChanged()
{
  m_ui.hideMainWindow->setEnabled(m_ui.renderToSeparateWindow->checkState() == Qt::Checked);
}

// The translator is installed before the main window is recreated because tr() yields its text
// when it is called: widgets built earlier would keep the old language. Without a main window,
// only the translator changes.
void InterfaceSettingsWidget::onLanguageChanged()
{
  QtHost::InstallTranslator(QtUtils::GetDialogParent(this));
  if (g_main_window)
    g_main_window->recreate();
}
