/*
 * Builds and runs the settings window, which edits either the global settings or the settings file
 * of one game; a null m_game_settings is what marks the global kind. Construction goes through
 * setupUi, addPages and finishUi in that order, and one row number ties together the category
 * list, the page stack and the help texts. Pages read and write values through the accessors near
 * the end, which go to the game's file when there is one and to the base settings otherwise. Bulk
 * changes edit the game's settings directly, save once and then rebuild the pages so that they
 * show the new values. Sizing is deferred to the event loop and measures all pages together.
 */
#include "qt/settingswindow.h"
#include "qt/achievementsettingswidget.h"
#include "qt/qtdialogs.h"
#include "qt/qtemuthread.h"
#include "qt/qthost_services.h"
#include "qt/settingwidgetbinder.h"

#include "core/arcade/arcade_database.h"
#include "core/arcade_database.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// Shared by the static open and close functions and the destructor with no lock, so it belongs to
// the GUI thread like the widgets it points to. The pointers do not own the windows.
struct State
{
  // The open game windows, in opening order.
  std::vector<SettingsWindow*> game_windows;
};
State s_state;

// Limits in pixels for fitSize. The minimum yields to a narrow screen, and the maximum applies
// only when a screen is known.
constexpr int MIN_FIT_WIDTH = 780;
constexpr int MAX_FIT_WIDTH = 920;
constexpr int SCREEN_EDGE_GAP = 8;

// The set name is tried first and the archive path only when the name is unknown, so the result's
// id may differ from the name passed in. Null when neither is in the database.
const ArcadeDatabase::GameEntry* FindGame(const std::string& set_name, const std::string& path)
{
  const ArcadeDatabase::GameEntry* entry = ArcadeDatabase::GetGame(set_name);
  return entry ? entry : ArcadeDatabase::GetGameForArchivePath(path);
}

// Ports count from 0 in code and from 1 in the file: port 0 is stored under
// "ArcadeControllerPort1".
std::string PortSectionName(u32 port)
{
  return "ArcadeControllerPort" + std::to_string(port + 1);
}

// What arcade-input initialisation may write: the profile keys and the port sections, each
// section's pairs sorted, so that a value deleted and stored again compares equal.
std::vector<SettingsInterface::KeyValueList> ArcadeInputState(const SettingsInterface& game)
{
  std::vector<SettingsInterface::KeyValueList> state;
  // The profile section comes first, then the ports in index order, so two results can be compared
  // directly with each section facing its counterpart.
  state.push_back(game.GetKeyValueList("ArcadeProfiles"));
  for (u32 port = 0; port < ArcadeInput::NUM_PORTS; port++)
    state.push_back(game.GetKeyValueList(PortSectionName(port).c_str()));
  for (SettingsInterface::KeyValueList& section : state)
    std::sort(section.begin(), section.end());
  return state;
}

} // namespace

// The global window: m_game_settings stays null, and every later choice between global and
// per-game behaviour tests that pointer.
SettingsWindow::SettingsWindow() : QWidget(nullptr)
{
  setupUi();
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  addPages();
  finishUi();
  scheduleFitToContents();
}

SettingsWindow::SettingsWindow(const std::string& path, std::unique_ptr<INISettingsInterface> game_settings,
                               std::string set_name)
  : QWidget(nullptr), m_game_settings(std::move(game_settings)), m_set_name(std::move(set_name))
{
  // Must run before addPages, which picks its set of pages by m_has_arcade_entry and looks up the
  // port defaults and the system link by m_set_name. A clone or renamed archive found by its path
  // takes the database's own name here.
  if (const ArcadeDatabase::GameEntry* entry = FindGame(m_set_name, path))
  {
    m_set_name = entry->id;
    m_has_arcade_entry = true;
  }

  setupUi();
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Added ahead of addPages so that it takes row 0, the row rebuildPages leaves in place.
  addPage(new GameSummaryWidget(path, m_set_name, this, m_ui.settingsContainer), tr("Summary"),
          QStringLiteral(":/icons/vorlax/summary.png"),
          tr("<strong>Summary</strong><hr>This page shows information and per-game settings for the selected arcade "
             "set."));
  addPages();
  finishUi();
}

SettingsWindow::~SettingsWindow()
{
  // The global window was never put in the list, so a failed search is normal here.
  const auto it = std::find(s_state.game_windows.begin(), s_state.game_windows.end(), this);
  if (it != s_state.game_windows.end())
    s_state.game_windows.erase(it);
}

// Allows one window per settings file. The name is resolved before the path is built, so two names
// that lead to the same database entry also lead to the same window.
void SettingsWindow::openGamePropertiesDialog(const std::string& path, const std::string& set_name)
{
  const ArcadeDatabase::GameEntry* entry = FindGame(set_name, path);
  const std::string name = entry ? entry->id : set_name;
  const std::string settings_path = System::GetGameSettingsPath(name);
  for (SettingsWindow* window : s_state.game_windows)
  {
    // Dereferenced without a check because a window enters this list only after its settings have
    // loaded.
    if (window->m_game_settings->GetPath() == settings_path)
    {
      window->show();
      window->raise();
      window->activateWindow();
      window->setFocus(Qt::OtherFocusReason);
      return;
    }
  }

  Error error;
  std::unique_ptr<INISettingsInterface> game_settings = System::LoadGameSettingsInterface(name, &error);
  // Nothing has been created yet at this point, so a failed load leaves the list unchanged and
  // only reports the error.
  if (!game_settings)
  {
    Host::ReportErrorAsync(tr("Game Settings Error").toStdString(), error.GetDescription());
    return;
  }

  // The window has no parent and no owner; it deletes itself after closing, see closeEvent.
  SettingsWindow* window = new SettingsWindow(path, std::move(game_settings), name);
  if (window->m_has_arcade_entry)
    window->setWindowTitle(tr("%1 - Game Properties").arg(window->windowTitle()));
  window->scheduleFitToContents();
  s_state.game_windows.push_back(window);
  window->show();
}

void SettingsWindow::closeGamePropertiesDialogs()
{
  // Each window leaves the list when it is destroyed.
  const std::vector<SettingsWindow*> windows = s_state.game_windows;
  for (SettingsWindow* window : windows)
  {
    // closeEvent already calls deleteLater for a game window. Calling it twice does no harm, since
    // Qt destroys the object once and drops the remaining requests.
    window->close();
    window->deleteLater();
  }
}

// --- Form --------------------------------------------------------------------------------------

void SettingsWindow::setupUi()
{
  if (objectName().isEmpty())
    setObjectName(QStringLiteral("SettingsWindow"));
  // Holds only until the first fitToContents.
  resize(800, 600);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setWindowIcon(QIcon(QStringLiteral(":/icons/quib.png")));
  setWindowTitle(tr("Vorlax Settings"));

  // Row 0 has the category list beside the pages, row 1 the help panel and row 2 the footer, both
  // across the two columns. fitToContents adds up the same arrangement, so a new row or column has
  // to be counted there too.
  m_ui.gridLayout = new QGridLayout(this);
  m_ui.gridLayout->setObjectName(QStringLiteral("gridLayout"));

  m_ui.settingsCategory = new QListWidget(this);
  m_ui.settingsCategory->setObjectName(QStringLiteral("settingsCategory"));
  // Equal minimum and maximum fix the width at 150, which fitToContents adds to the width of the
  // pages.
  m_ui.settingsCategory->setMinimumWidth(150);
  m_ui.settingsCategory->setMaximumWidth(150);
  m_ui.settingsCategory->setIconSize(QSize(32, 32));
  m_ui.gridLayout->addWidget(m_ui.settingsCategory, 0, 0);

  m_ui.settingsContainer = new QStackedWidget(this);
  m_ui.settingsContainer->setObjectName(QStringLiteral("settingsContainer"));
  m_ui.settingsContainer->setMinimumWidth(500);
  m_ui.gridLayout->addWidget(m_ui.settingsContainer, 0, 1);

  m_ui.helpText = new QTextEdit(this);
  m_ui.helpText->setObjectName(QStringLiteral("helpText"));
  m_ui.helpText->setReadOnly(true);
  // Fixed at 100 pixels, so a long help text scrolls instead of pushing the pages up; see
  // scrollHelpText.
  m_ui.helpText->setMinimumHeight(100);
  m_ui.helpText->setMaximumHeight(100);
  m_ui.gridLayout->addWidget(m_ui.helpText, 1, 0, 1, 2);

  m_ui.footerLayout = new QHBoxLayout();
  m_ui.footerLayout->setObjectName(QStringLiteral("footerLayout"));
  // All the buttons are made for both kinds of window, and finishUi then removes those that do not
  // apply.
  const auto add_button = [this](const char* name, const QString& text) {
    QPushButton* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    m_ui.footerLayout->addWidget(button);
    return button;
  };
  m_ui.restoreDefaults = add_button("restoreDefaults", tr("Restore Defaults"));
  m_ui.copyGlobalSettings = add_button("copyGlobalSettings", tr("Copy Global Settings"));
  m_ui.clearGameSettings = add_button("clearGameSettings", tr("Clear Settings"));
  m_ui.clearControlMapping = add_button("clearControlMapping", tr("Clear Mapping"));
  // Takes up the spare width, which keeps Close at the right edge and the other buttons at the
  // left.
  m_ui.footerLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_ui.close = add_button("close", tr("Close"));
  m_ui.gridLayout->addLayout(m_ui.footerLayout, 2, 0, 1, 2);
}

void SettingsWindow::addPages()
{
  // Runs from the constructors and again from rebuildPages. The order of the addPage calls is the
  // order of the rows. A game with a database entry gets its own set of pages and leaves early;
  // the global window and games without an entry share the rest.
  QStackedWidget* container = m_ui.settingsContainer;
  m_interface_settings = new InterfaceSettingsWidget(this, container);
  addPage(m_interface_settings, tr("Interface"), QStringLiteral(":/icons/vorlax/interface.png"),
          tr("<strong>Interface Settings</strong><hr>These options control how the emulator looks and behaves.<br><br>"
             "Mouse over an option for additional information, and Shift+Wheel to scroll this panel."));

  const QString machine_icon = QStringLiteral(":/icons/vorlax/machine.png");
  const QString operator_icon = QStringLiteral(":/icons/vorlax/operator.png");
  const QString controls_icon = QStringLiteral(":/icons/vorlax/controls.png");
  const QString graphics_icon = QStringLiteral(":/icons/vorlax/graphics.png");
  const QString post_processing_icon = QStringLiteral(":/icons/vorlax/postprocessing.png");
  const QString audio_icon = QStringLiteral(":/icons/vorlax/audio.png");
  const QString graphics_help =
    tr("<strong>Graphics Settings</strong><hr>Vorlax defaults prioritize accurate arcade display geometry, stable "
       "physical aspect ratio, original rendering behavior, and broad compatibility. Visual enhancements can be "
       "enabled globally or overridden for individual games.");

  if (m_game_settings && m_has_arcade_entry)
  {
    m_console_settings = new ConsoleSettingsWidget(this, container);
    addPage(m_console_settings, tr("Machine"), machine_icon,
            tr("<strong>Machine Settings</strong><hr>These options determine the configuration of the simulated "
               "arcade machine."));
    addPage(addMachineConfigurationPage(), tr("Operator"), operator_icon,
            tr("<strong>Operator Settings</strong><hr>Configure game-specific physical DIP switches and cabinet "
               "options where supported."));

    // Read just before the page is added, so the count is the row the page will get: with Summary,
    // Interface, Machine and Operator on rows 0 to 3 it is 4. Adding a page between here and the
    // Controls page would make it point at the wrong row.
    m_controls_row = m_ui.settingsCategory->count();
    QWidget* controls = new QWidget(container);
    QVBoxLayout* controls_layout = new QVBoxLayout(controls);
    // Has to come before the controller page is built, since it puts the port sections the page
    // works on into m_game_settings. It may save the file. The result is null for a set without
    // port defaults.
    const ArcadeInput::GamePortDefaults* layout = initializeArcadeInput();
    m_game_controller_settings = new ControllerSettingsWindow(m_game_settings.get(), controls, true, layout, false);
    controls_layout->addWidget(m_game_controller_settings);
    addPage(controls, tr("Controls"), controls_icon,
            tr("<strong>Controls</strong><hr>Configure input mappings for this game."));

    const ArcadeDatabase::GameEntry* entry = ArcadeDatabase::GetGame(m_set_name);
    // This page is optional, so the rows after it shift: Graphics is row 5 without it and row 6
    // with it. Code that needs a certain page should go by title or pointer, not by a fixed
    // number.
    if (entry && entry->supportsSystemLink)
    {
      addPage(new SystemLinkSettingsWidget(this, container), tr("System Link"),
              QStringLiteral(":/icons/vorlax/systemlink.png"),
              tr("<strong>System Link Settings</strong><hr>Configure network transport and cabinet ID for this game's "
                 "linked cabinet hardware. Additional hardware-specific link options remain controlled by the game's "
                 "service/operator settings."));
    }

    m_graphics_settings = new GraphicsSettingsWidget(this, container);
    addPage(m_graphics_settings, tr("Graphics"), graphics_icon, graphics_help);
    m_post_processing_settings = new PostProcessingSettingsWidget(this, container);
    addPage(m_post_processing_settings, tr("Post-Processing"), post_processing_icon,
            tr("<strong>Post-Processing Settings</strong><hr>Post processing alters the displayed image with filters."));
    m_audio_settings = new AudioSettingsWidget(this, container);
    addPage(m_audio_settings, tr("Audio"), audio_icon,
            tr("<strong>Audio Settings</strong><hr>These options control per-game audio output."));
    return;
  }

  // False here means a game without a database entry, which gets Interface, Machine, Graphics,
  // Post-Processing and Audio after its Summary.
  const bool global = !m_game_settings;
  if (global)
  {
    m_game_list_settings = new GameListSettingsWidget(this, container);
    addPage(m_game_list_settings, tr("Game List"), QStringLiteral(":/icons/vorlax/gamelist.png"),
            tr("<strong>Game List Settings</strong><hr>The list above shows Vorlax content directories. Recognized "
               "game archives populate the game list, and the same directories are searched for supporting media. "
               "Directories can be added, removed, and switched to recursive/non-recursive game scanning."));
    m_folder_settings = new FolderSettingsWidget(this, container);
    addPage(m_folder_settings, tr("Folders"), QStringLiteral(":/icons/vorlax/addgamedirectory.png"),
            tr("<strong>Folder Settings</strong><hr>These options control where Vorlax will save runtime data files."));
  }

  // The global machine page also holds the base settings' system link keys.
  QWidget* machine = new QWidget(container);
  QVBoxLayout* machine_layout = new QVBoxLayout(machine);
  // The nested settings widgets are placed flush with the page, without a second border from this
  // wrapper.
  machine_layout->setContentsMargins(0, 0, 0, 0);
  m_console_settings = new ConsoleSettingsWidget(this, machine);
  machine_layout->addWidget(m_console_settings);
  if (global)
  {
    m_system_link_settings = new SystemLinkSettingsWidget(this, machine);
    machine_layout->addWidget(m_system_link_settings);
  }
  addPage(machine, tr("Machine"), machine_icon,
          tr("<strong>Machine Settings</strong><hr>These options determine the configuration of the emulated "
             "machine.<br><br>Mouse over an option for additional information, and Shift+Wheel to scroll this panel."));

  if (global)
  {
    m_operator_settings = new OperatorSettingsWidget(this, container);
    addPage(m_operator_settings, tr("Operator"), operator_icon,
            tr("<strong>Operator Settings</strong><hr>Configure cabinet operator controls, lamp and LED outputs, and "
               "BIOS file storage.<br><br>Test and Service bindings are global and are not stored in game profiles."));
    // No settings interface is passed, as this page serves the global settings.
    // setControlsCategory reaches it through the member, which stays null in game windows.
    m_global_controller_settings = new ControllerSettingsWindow(nullptr, container, false, nullptr, true);
    addPage(m_global_controller_settings, tr("Controls"), controls_icon,
            tr("<strong>Controls</strong><hr>Configure global input sources and hotkeys."));
  }

  m_graphics_settings = new GraphicsSettingsWidget(this, container);
  addPage(m_graphics_settings, tr("Graphics"), graphics_icon, graphics_help);
  m_post_processing_settings = new PostProcessingSettingsWidget(this, container);
  addPage(m_post_processing_settings, tr("Post-Processing"), post_processing_icon,
          tr("<strong>Post-Processing Settings</strong><hr>Post processing allows you to alter the appearance of the "
             "image displayed on the screen with various filters. Shaders will be executed in sequence."));
  m_audio_settings = new AudioSettingsWidget(this, container);
  addPage(m_audio_settings, tr("Audio"), audio_icon,
          tr("<strong>Audio Settings</strong><hr>These options control the audio output of the machine. Mouse over an "
             "option for additional information."));

  if (global)
  {
    addPage(new AchievementSettingsWidget(this, container), tr("Achievements"), QStringLiteral(":/icons/vorlax/achievements.png"),
            tr("<strong>Achievement Settings</strong><hr>These options control RetroAchievements. Mouse over an option "
               "for additional information."));
    m_advanced_settings = new AdvancedSettingsWidget(this, container);
    addPage(m_advanced_settings, tr("Advanced"), QStringLiteral(":/icons/vorlax/advanced.png"),
            tr("<strong>Advanced Settings</strong><hr>These options control logging and internal behavior of the "
               "emulator. Mouse over an option for additional information, and Shift+Wheel to scroll this panel."));
    // Joins two pages built in this same pass, so the graphics page must exist by now. Qt drops
    // the connection when rebuildPages deletes either page, and the next pass makes it again.
    connect(m_advanced_settings, &AdvancedSettingsWidget::onShowDebugOptionsChanged, m_graphics_settings,
            &GraphicsSettingsWidget::onShowDebugSettingsChanged);
  }
}

void SettingsWindow::addPage(QWidget* page, QString title, QString icon, QString help)
{
  // The next free row, used for the list item, the stack index and the help text alike. All three
  // must be added together, or selecting a category would show another one's page or help.
  const int row = m_ui.settingsCategory->count();
  // The help texts sit in an array of MAX_CATEGORIES entries, and the last line of this function
  // writes to it by row.
  AssertMsg(row < MAX_CATEGORIES, "Too many settings categories");

  QListWidgetItem* item = new QListWidgetItem(title);
  // A name starting with ":/" is a file in the Qt resources; other names are looked up in the icon
  // theme.
  if (!icon.isEmpty())
    item->setIcon(icon.startsWith(QStringLiteral(":/")) ? QIcon(icon) : QIcon::fromTheme(icon));
  m_ui.settingsCategory->addItem(item);

  QScrollArea* scroll = new QScrollArea(m_ui.settingsContainer);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // A page wider than the view is cut off rather than scrolled sideways, which is why
  // fitToContents reserves the width of the vertical bar.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  // The scroll area takes ownership of the page, so deleting the stack's entry deletes the page as
  // well.
  scroll->setWidget(page);
  m_ui.settingsContainer->addWidget(scroll);

  m_category_help_text[static_cast<size_t>(row)] = std::move(help);
}

void SettingsWindow::finishUi()
{
  // Takes the member pointer by reference and clears it. The null checks before the connections
  // below depend on that, as deleteLater leaves the object alive until the event loop runs.
  const auto remove_button = [this](QPushButton*& button) {
    m_ui.footerLayout->removeWidget(button);
    button->hide();
    button->deleteLater();
    button = nullptr;
  };
  if (m_game_settings)
  {
    remove_button(m_ui.restoreDefaults);
  }
  else
  {
    remove_button(m_ui.copyGlobalSettings);
    remove_button(m_ui.clearGameSettings);
  }

  m_ui.settingsCategory->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  // The row is set before currentRowChanged is connected, so the slot does not run for it; the
  // page and its help text are therefore set by hand.
  m_ui.settingsCategory->setCurrentRow(0);
  m_ui.settingsContainer->setCurrentIndex(0);
  m_ui.helpText->setText(m_category_help_text[0]);

  connect(m_ui.settingsCategory, &QListWidget::currentRowChanged, this, &SettingsWindow::onCategoryCurrentRowChanged);
  connect(m_ui.close, &QPushButton::clicked, this, &QWidget::close);
  if (m_ui.restoreDefaults)
    connect(m_ui.restoreDefaults, &QPushButton::clicked, this, &SettingsWindow::onRestoreDefaultsClicked);
  if (m_ui.copyGlobalSettings)
    connect(m_ui.copyGlobalSettings, &QPushButton::clicked, this, &SettingsWindow::onCopyGlobalSettingsClicked);
  if (m_ui.clearGameSettings)
    connect(m_ui.clearGameSettings, &QPushButton::clicked, this, &SettingsWindow::onClearSettingsClicked);
  // Stays hidden until onCategoryCurrentRowChanged finds the Controls page of a game window
  // selected.
  m_ui.clearControlMapping->hide();
  connect(m_ui.clearControlMapping, &QPushButton::clicked, this, &SettingsWindow::onClearControlMappingClicked);
}

void SettingsWindow::rebuildPages()
{
  // Cleared before any row goes, because taking items out can change the current row and run
  // onCategoryCurrentRowChanged in the middle of the loop. With the pointer null, that slot keeps
  // the mapping button hidden.
  m_game_controller_settings = nullptr;
  m_controls_row = -1;
  m_ui.clearControlMapping->hide();

  // A game window keeps its Summary page.
  const int first_row = m_game_settings ? 1 : 0;
  // Goes from the last row to the first, so that the rows still to be removed keep their numbers
  // and the list and the stack stay in step.
  for (int row = m_ui.settingsCategory->count() - 1; row >= first_row; row--)
  {
    // takeItem hands the item over to the caller, and removeWidget below likewise leaves the
    // widget alive, so both are deleted here. The deletion is immediate: called from a signal of
    // one of these pages, this function would return into a deleted widget.
    delete m_ui.settingsCategory->takeItem(row);
    QWidget* page = m_ui.settingsContainer->widget(row);
    m_ui.settingsContainer->removeWidget(page);
    delete page;
  }
  // addPages sets only the pointers of the pages it builds for this kind of window; the others
  // must not keep pointing at deleted pages.
  m_interface_settings = nullptr;
  m_operator_settings = nullptr;
  m_console_settings = nullptr;
  m_system_link_settings = nullptr;
  m_game_list_settings = nullptr;
  m_graphics_settings = nullptr;
  m_post_processing_settings = nullptr;
  m_audio_settings = nullptr;
  m_folder_settings = nullptr;
  m_advanced_settings = nullptr;
  m_global_controller_settings = nullptr;
  m_cyber_lead = {};

  addPages();
  scheduleFitToContents();
}

// Makes the game's own port sections the source of its arcade input. A file not yet marked that
// way is filled from its named input profile or, failing that, from the base settings; a marked
// one keeps its values and has its controller types brought in line with the database. Returns the
// port defaults of the set, or null if it has none.
const ArcadeInput::GamePortDefaults* SettingsWindow::initializeArcadeInput()
{
  // Worked out on a copy with no file: the window's file is touched, and saved, only when the
  // result differs from what it holds (every build of the page runs this).
  INISettingsInterface game{std::string()};
  game.CopyFrom(*m_game_settings);
  // Exact set-name match: the port table keys are the database's own names.
  const ArcadeInput::GamePortDefaults* layout = ArcadeInput::FindGamePortDefaults(m_set_name);
  // A missing key reads as false, so a new or cleared file takes the filling path below.
  const bool own_inputs = game.GetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", false);
  const std::string profile_name = game.GetStringValue("ArcadeProfiles", "InputProfileName", "");

  // The base settings are shared with other threads, so the lock is held for the whole copy.
  // Without a base layer nothing is copied.
  const auto copy_from_base = [&game, layout]() {
    const auto lock = Host::GetSettingsLock();
    if (const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
      ArcadeInput::LoadPortConfig(game, *base, layout);
  };

  bool ports_configured = false;
  // Runs only for a file that is already marked, and stops at the first port that has either key;
  // one configured port is enough.
  for (u32 port = 0; own_inputs && port < ArcadeInput::NUM_PORTS && !ports_configured; port++)
  {
    const std::string section = PortSectionName(port);
    ports_configured = game.ContainsValue(section.c_str(), "Type") || game.ContainsValue(section.c_str(), "Layout");
  }

  if (!own_inputs)
  {
    bool from_profile = false;
    // The name comes from the settings file, so it is checked before a path is made from it.
    if (!profile_name.empty() && System::IsSafeInputProfileName(profile_name))
    {
      const std::string profile_path = System::GetInputProfilePath(profile_name);
      INISettingsInterface profile(profile_path);
      // A rejected name, a missing file and a failed load all leave from_profile false and end in
      // the copy from the base settings.
      if (FileSystem::FileExists(profile_path.c_str()) && profile.Load())
      {
        ArcadeInput::LoadPortConfig(game, profile, layout);
        from_profile = true;
      }
    }
    if (!from_profile)
      copy_from_base();
  }
  else if (ports_configured)
  {
    // Only the controller type and layout are overwritten with the set's defaults; the other keys
    // of the port sections stay as they are. Without defaults the loop does not run.
    for (u32 port = 0; layout && port < ArcadeInput::NUM_PORTS; port++)
    {
      const std::string section = PortSectionName(port);
      const ArcadeInput::PortDefault& defaults = layout->ports[port];
      game.SetStringValue(section.c_str(), "Type",
                          std::string(ArcadeInput::GetControllerTypeSettingName(defaults.controller_type)).c_str());
      game.SetStringValue(section.c_str(), "Layout", std::string(defaults.layout).c_str());
    }
  }
  else
  {
    // The file is marked but no port holds a type or layout, so it is filled like a new one.
    copy_from_base();
  }

  // The profile's values now live in the game's own sections, so its name is dropped. With the
  // flag set below, the next build of the page takes the branch for marked files and does not read
  // the profile again.
  game.DeleteValue("ArcadeProfiles", "InputProfileName");
  game.SetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", true);
  game.SetBoolValue("ArcadeProfiles", "GameSettingsInitialized", true);
  // Compares only the profile section and the port sections. A step added above that writes
  // elsewhere would not cause a save by itself, so ArcadeInputState would need that section too.
  if (ArcadeInputState(game) != ArcadeInputState(*m_game_settings))
  {
    m_game_settings->CopyFrom(game);
    saveAndReloadGameSettings();
  }
  return layout;
}

// --- Category selection and help ---------------------------------------------------------------

QString SettingsWindow::currentCategory() const
{
  // Nothing may be selected, in which case the name is empty.
  const QListWidgetItem* item = m_ui.settingsCategory->currentItem();
  return item ? item->text() : QString();
}

// Expects the untranslated title exactly as given to tr() in addPages, such as "Post-Processing".
// It is translated in the same "SettingsWindow" context and compared with the visible text.
// Without a match, for instance a page this window does not have, the selection stays.
void SettingsWindow::setCategory(const char* category)
{
  const QString text = QCoreApplication::translate("SettingsWindow", category);
  for (int row = 0; row < m_ui.settingsCategory->count(); row++)
  {
    if (m_ui.settingsCategory->item(row)->text() == text)
    {
      m_ui.settingsCategory->setCurrentRow(row);
      return;
    }
  }
}

void SettingsWindow::setCategoryRow(int index)
{
  m_ui.settingsCategory->setCurrentRow(index);
}

// Switches the section inside the global controls page but does not bring that page to the front;
// that takes setCategory. Does nothing in a window without the page.
void SettingsWindow::setControlsCategory(ControllerSettingsWindow::Category category)
{
  if (m_global_controller_settings)
    m_global_controller_settings->setCategory(category);
}

void SettingsWindow::onCategoryCurrentRowChanged(int row)
{
  m_ui.settingsContainer->setCurrentIndex(row);
  // The row is -1 when the list has no current item, as can happen while rebuildPages empties it,
  // and must not be used as an index then.
  if (row >= 0 && row < MAX_CATEGORIES)
    m_ui.helpText->setText(m_category_help_text[static_cast<size_t>(row)]);
  // Both parts are needed: with no selection and no Controls page, row and m_controls_row are both
  // -1 and equal, and only the null pointer keeps the button hidden.
  m_ui.clearControlMapping->setVisible(row == m_controls_row && m_game_controller_settings);
  scheduleFitToContents();
}

void SettingsWindow::addWidgetHelp(QObject* widget, QString title, QString recommended_value, QString text)
{
  // Keyed by the object's address, so a second call for the same widget replaces its text. The
  // strings are put into the HTML as they are, which lets callers use markup but also means a
  // literal "<" has to be escaped by them.
  m_widget_help_text_map[widget] =
    QStringLiteral("<table width='100%' cellpadding='0' cellspacing='0'><tr><td><strong>") + title +
    QStringLiteral("</strong></td><td align='right'><strong>") + tr("Recommended Value") +
    QStringLiteral(": </strong>") + recommended_value + QStringLiteral("</td></table><hr>") + text;
  // eventFilter then sees the widget's enter, leave and wheel events.
  widget->installEventFilter(this);
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::Wheel)
  {
    // Consumed only when the help panel takes it, which needs Shift; a plain wheel turn goes on to
    // the widget.
    if (scrollHelpText(static_cast<QWheelEvent*>(event)))
      return true;
  }
  else if (event->type() == QEvent::Enter)
  {
    const auto it = m_widget_help_text_map.find(watched);
    if (it != m_widget_help_text_map.end())
    {
      m_current_help_widget = watched;
      m_ui.helpText->setText(it->second);
    }
  }
  else if (event->type() == QEvent::Leave)
  {
    // Brings back the help of the category only if a widget's text is showing, so leaving a widget
    // that never set one changes nothing.
    if (m_current_help_widget)
    {
      m_current_help_widget = nullptr;
      const int row = m_ui.settingsCategory->currentRow();
      if (row >= 0 && row < MAX_CATEGORIES)
        m_ui.helpText->setText(m_category_help_text[static_cast<size_t>(row)]);
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Gives Shift+Wheel the same effect over parts of the window that have no event filter.
void SettingsWindow::wheelEvent(QWheelEvent* event)
{
  if (!scrollHelpText(event))
    QWidget::wheelEvent(event);
}

// Returns true when the event was meant for the help panel, even if the panel is already at its
// end, so that the widget below does not react to it as well.
bool SettingsWindow::scrollHelpText(QWheelEvent* event)
{
  if (!(event->modifiers() & Qt::ShiftModifier))
    return false;
  QScrollBar* bar = m_ui.helpText->verticalScrollBar();
  if (!bar)
    return false;
  // Touchpads report pixels, which are used directly. A mouse wheel reports angles, and one usual
  // notch of 120 gives 120 / 20 = 6. From position 10, one notch up leads to 4 and the next to 0,
  // held there by the max; Qt limits the other end.
  const int step = !event->pixelDelta().isNull() ? event->pixelDelta().y() : (event->angleDelta().y() / 20);
  bar->setSliderPosition(std::max(0, bar->sliderPosition() - step));
  return true;
}

// deleteLater is used since close() is still running on this object. The game's settings interface
// goes with the window, so opening the game again loads its file afresh.
void SettingsWindow::closeEvent(QCloseEvent* event)
{
  // The global window only hides; a game window goes once closed.
  if (m_game_settings)
    deleteLater();
  QWidget::closeEvent(event);
}

// Repeated on each show, because the frame's real size is known only once the window is on screen,
// and the screen may have changed since.
void SettingsWindow::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  scheduleFitToContents();
}

// --- Size --------------------------------------------------------------------------------------

QSize SettingsWindow::fitSize(const QSize& contents, const std::optional<QRect>& available, const QSize& decorations)
{
  // Example: contents of 1000x900, an available area of 1264x704 and decorations of 2x30. The
  // width is min(1000, 920) = 920 and the height min(900, 704 - 30) = 674, so the result is
  // 920x674 and tall pages scroll.
  const int width = std::max(contents.width(), MIN_FIT_WIDTH);
  if (!available.has_value())
    return QSize(width, contents.height());
  // The screen wins over MIN_FIT_WIDTH: with 600 pixels available and no decorations, the result
  // is 600 wide. The max keeps the size positive when the decorations exceed the area.
  const int max_width = std::max(1, std::min(MAX_FIT_WIDTH, available->width() - decorations.width()));
  const int max_height = std::max(1, available->height() - decorations.height());
  return QSize(std::min(width, max_width), std::min(contents.height(), max_height));
}

void SettingsWindow::scheduleFitToContents()
{
  // A zero timer runs once control is back in the event loop, after the pages and their layouts
  // are complete. With this window as its context, the call is dropped if the window is destroyed
  // first.
  QTimer::singleShot(0, this, &SettingsWindow::fitToContents);
}

void SettingsWindow::fitToContents()
{
  if (!layout())
    return;
  // Applies pending layout changes first, as the widths and heights read below would otherwise be
  // out of date.
  layout()->activate();

  // Starts as an invalid size of -1x-1, so the first page always replaces it. All pages are
  // measured, not just the visible one, so that switching categories does not by itself make the
  // window jump in size.
  QSize pages;
  for (int i = 0; i < m_ui.settingsContainer->count(); i++)
  {
    QWidget* page = m_ui.settingsContainer->widget(i);
    // The page inside is measured, because a scroll area limits its own size hint and would hide
    // how large the page wants to be.
    if (QScrollArea* scroll = qobject_cast<QScrollArea*>(page))
      page = scroll->widget();
    if (!page)
      continue;
    if (page->layout())
      page->layout()->activate();
    pages = pages.expandedTo(page->sizeHint()).expandedTo(page->minimumSizeHint());
  }

  const QMargins margins = m_ui.gridLayout->contentsMargins();
  // Qt may report -1 for a spacing that is not uniform, which would shrink the sum.
  const int h_spacing = std::max(0, m_ui.gridLayout->horizontalSpacing());
  const int v_spacing = std::max(0, m_ui.gridLayout->verticalSpacing());
  // A page taller than the window gets a vertical scroll bar, whose width the page must not lose.
  const int scroll_bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  // Example for the width: a page of 600, a scroll bar of 16, a spacing of 6, margins of 9 and 9
  // and the list's 150 make 790, just above the minimum of 780. The height has two spacings for
  // the three rows of the grid.
  const QSize contents(
    pages.width() + scroll_bar + h_spacing + margins.left() + margins.right() + m_ui.settingsCategory->width(),
    std::max(pages.height(), m_ui.settingsCategory->sizeHint().height()) + 2 * v_spacing +
      m_ui.footerLayout->sizeHint().height() + margins.top() + margins.bottom() + m_ui.helpText->height());

  // No screen is found when the centre of the window lies outside all of them, for instance after
  // a monitor was unplugged; the window's own screen and then the primary one are used instead.
  QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
  if (!screen)
    screen = this->screen();
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen)
  {
    resize(fitSize(contents, std::nullopt, QSize()));
    return;
  }

  const QRect available =
    screen->availableGeometry().adjusted(SCREEN_EDGE_GAP, SCREEN_EDGE_GAP, -SCREEN_EDGE_GAP, -SCREEN_EDGE_GAP);
  // The window manager's frame, which resize() does not include but the screen has to hold. It is
  // zero while the window has no frame yet.
  const QSize decorations = (frameSize() - size()).expandedTo(QSize(0, 0));
  resize(fitSize(contents, available, decorations));

  // Read again after the resize, which may have pushed the right or bottom edge off the screen. On
  // each axis the left or top edge is checked first, so that the title bar's start stays
  // reachable. Example: a right edge at 1290 with 1271 available moves the window 19 to the left.
  const QRect frame = frameGeometry();
  QPoint position = frame.topLeft();
  if (frame.left() < available.left())
    position.rx() += available.left() - frame.left();
  else if (frame.right() > available.right())
    position.rx() -= frame.right() - available.right();
  if (frame.top() < available.top())
    position.ry() += available.top() - frame.top();
  else if (frame.bottom() > available.bottom())
    position.ry() -= frame.bottom() - available.bottom();
  // move() places the frame's corner, the same point as frame.topLeft(), so the two can be
  // compared.
  if (position != frame.topLeft())
    move(position);
}

// --- Accessors ---------------------------------------------------------------------------------

bool SettingsWindow::getEffectiveBoolValue(const char* section, const char* key, bool default_value) const
{
  // The value that applies to this window: the game's own if its file has the key, then the base
  // setting, then the default. The int and string versions follow the same order.
  if (m_game_settings)
  {
    if (const std::optional<bool> value = m_game_settings->GetOptionalBoolValue(section, key))
      return *value;
  }
  return SettingWidgetBinder::Internal::ReadBaseBool(section, key).value_or(default_value);
}

int SettingsWindow::getEffectiveIntValue(const char* section, const char* key, int default_value) const
{
  if (m_game_settings)
  {
    if (const std::optional<int> value = m_game_settings->GetOptionalIntValue(section, key))
      return *value;
  }
  return SettingWidgetBinder::Internal::ReadBaseInt(section, key).value_or(default_value);
}

std::string SettingsWindow::getEffectiveStringValue(const char* section, const char* key,
                                                    const char* default_value) const
{
  if (m_game_settings)
  {
    if (std::optional<std::string> value = m_game_settings->GetOptionalStringValue(section, key))
      return std::move(*value);
  }
  return Host::GetBaseStringSettingValue(section, key, default_value);
}

std::optional<bool> SettingsWindow::getOptionalBoolValue(const char* section, const char* key,
                                                         std::optional<bool> default_value) const
{
  // Unlike the effective getters, a game window does not fall back to the base settings here. An
  // empty result means that the game does not override the key.
  if (m_game_settings)
  {
    const std::optional<bool> value = m_game_settings->GetOptionalBoolValue(section, key);
    return value.has_value() ? value : default_value;
  }
  // The global window always yields a value: with neither a stored value nor a default it is
  // false, and 0 or an empty string in the two functions below.
  return Host::GetBaseBoolSettingValue(section, key, default_value.value_or(false));
}

std::optional<int> SettingsWindow::getOptionalIntValue(const char* section, const char* key,
                                                       std::optional<int> default_value) const
{
  if (m_game_settings)
  {
    const std::optional<int> value = m_game_settings->GetOptionalIntValue(section, key);
    return value.has_value() ? value : default_value;
  }
  return Host::GetBaseIntSettingValue(section, key, default_value.value_or(0));
}

std::optional<std::string> SettingsWindow::getOptionalStringValue(const char* section, const char* key,
                                                                  std::optional<const char*> default_value) const
{
  if (m_game_settings)
  {
    if (std::optional<std::string> value = m_game_settings->GetOptionalStringValue(section, key))
      return value;
    // Converted by hand, as the default is a C string; an absent default stays absent instead of
    // turning into an empty string.
    return default_value.has_value() ? std::optional<std::string>(*default_value) : std::nullopt;
  }
  return Host::GetBaseStringSettingValue(section, key, default_value.value_or(""));
}

bool SettingsWindow::containsSettingValue(const char* section, const char* key) const
{
  // Looks at the game's file alone, so a key set only in the base settings counts as absent in a
  // game window.
  if (m_game_settings)
    return m_game_settings->ContainsValue(section, key);
  const auto lock = Host::GetSettingsLock();
  const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  return base && base->ContainsValue(section, key);
}

void SettingsWindow::writeSetting(const char* section, const char* key,
                                  const std::function<void(SettingsInterface&)>& write)
{
  // No value: the write is a delete.
  const auto write_or_delete = [&](SettingsInterface& si) {
    if (write)
      write(si);
    else
      si.DeleteValue(section, key);
  };
  // All the setters end up here. A game window changes its own interface and saves and reloads at
  // once, so many changes in a row are better made on m_game_settings directly with one save at
  // the end.
  if (m_game_settings)
  {
    write_or_delete(*m_game_settings);
    saveAndReloadGameSettings();
    return;
  }
  SettingWidgetBinder::Internal::StoreGlobal(write_or_delete);
}

void SettingsWindow::setBoolSettingValue(const char* section, const char* key, std::optional<bool> value)
{
  // An empty value passes an empty function, which writeSetting turns into a delete. The lambda
  // refers to this call's arguments, so it has to run before the call returns. The other setters
  // work alike.
  writeSetting(section, key,
               value.has_value() ? [&](SettingsInterface& si) { si.SetBoolValue(section, key, *value); }
                                 : std::function<void(SettingsInterface&)>());
}

void SettingsWindow::setIntSettingValue(const char* section, const char* key, std::optional<int> value)
{
  writeSetting(section, key,
               value.has_value() ? [&](SettingsInterface& si) { si.SetIntValue(section, key, *value); }
                                 : std::function<void(SettingsInterface&)>());
}

void SettingsWindow::setFloatSettingValue(const char* section, const char* key, std::optional<float> value)
{
  writeSetting(section, key,
               value.has_value() ? [&](SettingsInterface& si) { si.SetFloatValue(section, key, *value); }
                                 : std::function<void(SettingsInterface&)>());
}

void SettingsWindow::setStringSettingValue(const char* section, const char* key, std::optional<const char*> value)
{
  writeSetting(section, key,
               value.has_value() ? [&](SettingsInterface& si) { si.SetStringValue(section, key, *value); }
                                 : std::function<void(SettingsInterface&)>());
}

void SettingsWindow::removeSettingValue(const char* section, const char* key)
{
  // The empty braces make an empty function, hence a delete. In a game window, the effective
  // getters then return the base value again.
  writeSetting(section, key, {});
}

void SettingsWindow::saveAndReloadGameSettings()
{
  AssertMsg(m_game_settings, "Game settings are saved only in a game window");
  SettingWidgetBinder::Internal::SaveAndReloadGame(m_game_settings.get());
}

// --- Footer actions ----------------------------------------------------------------------------

void SettingsWindow::onRestoreDefaultsClicked()
{
  // This button exists only in the global window, as finishUi removes it from game windows.
  if (QtDialogs::Question(this, tr("Confirm Restore Defaults"),
                          tr("Are you sure you want to restore the default settings? Any preferences will be lost."),
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
  {
    return;
  }
  if (g_emu_thread)
    g_emu_thread->setDefaultSettings(true, false);
}

void SettingsWindow::onCopyGlobalSettingsClicked()
{
  if (!m_game_settings ||
      QtDialogs::Question(this, tr("Vorlax Settings"),
                          tr("The configuration for this game will be replaced by the current global settings.\n\nAny "
                             "current setting values will be overwritten.\n\nDo you want to continue?"),
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
  {
    return;
  }

  {
    // The inner block limits the lock to the copy. The message box further down waits for the
    // user, and other threads needing the settings would wait with it if the lock were still held.
    const auto lock = Host::GetSettingsLock();
    if (const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
    {
      // The values pass through a Settings object rather than CopyFrom, so only what Settings
      // itself loads and saves reaches the game's file.
      Settings settings;
      settings.Load(*base);
      settings.Save(*m_game_settings, true);
    }
  }
  saveAndReloadGameSettings();
  // The pages took their values when they were built, so they are made anew after the save. For a
  // game with a database entry this runs initializeArcadeInput again, which may save the file once
  // more.
  rebuildPages();
  QtDialogs::Information(this, tr("Vorlax Settings"), tr("Per-game configuration copied from global settings."));
}

void SettingsWindow::onClearSettingsClicked()
{
  if (!m_game_settings ||
      QtDialogs::Question(this, tr("Vorlax Settings"),
                          tr("The configuration for this game will be cleared.\n\nAny current setting values will be "
                             "lost.\n\nDo you want to continue?"),
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
  {
    return;
  }

  // The confirmation comes first because the save that follows writes the cleared settings to disk
  // at once.
  Settings::Clear(*m_game_settings);
  saveAndReloadGameSettings();
  rebuildPages();
  QtDialogs::Information(this, tr("Vorlax Settings"), tr("Per-game configuration cleared."));
}

void SettingsWindow::onClearControlMappingClicked()
{
  // Clears the port currently shown on the game's controls page; the pointer is null when the
  // window has no such page.
  if (m_game_controller_settings)
    m_game_controller_settings->clearCurrentPortMapping();
}
