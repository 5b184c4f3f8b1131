/*
 * Builds a game's summary page: a grid of details from the arcade database, an editable title and
 * the bezel settings of that game. The constructor creates the widgets, settles the set name,
 * fills every row and only then connects the handlers. Title edits go to the game list and are
 * read back from it, after which the window title and the main window's list are refreshed. Bezel
 * edits are written to the dialog's game settings and end in one commit step that informs the main
 * window, then saves and reloads. Handlers that set fields from code block the fields' signals, so
 * that filling a field does not count as an edit.
 */
#include "qt/gamesummarywidget.h"
#include "qt/gamelistmodel.h"
#include "qt/gamelistwidget.h"
#include "qt/mainwindow.h"
#include "qt/qtdialogs.h"
#include "qt/qtutils.h"
#include "qt/settingswindow.h"

#include "core/arcade/arcade_input.h"
#include "core/arcade/game_list.h"
#include "core/arcade/arcade_database.h"
#include "core/arcade_database.h"

#include "common/ini_settings_interface.h"

#include <QtCore/QDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

#include <utility>
#include <vector>

namespace {

// The untranslated label of a port's controls; empty for none.
QString ControllerLabel(const ArcadeInput::PortDefault& port)
{
  // Only the arcade type looks at the joystick mode: 1 and 2 get their own text, and any other
  // value falls back to plain "Arcade".
  switch (static_cast<ArcadeDatabase::ControllerType>(port.controller_type))
  {
    case ArcadeDatabase::ControllerType::Arcade:
      if (port.joystick_mode == 1)
        return QStringLiteral("Arcade / 4-Way");
      if (port.joystick_mode == 2)
        return QStringLiteral("Arcade / 8-Way");
      return QStringLiteral("Arcade");
    case ArcadeDatabase::ControllerType::Trackball:
      return QStringLiteral("Trackball");
    case ArcadeDatabase::ControllerType::Lightgun:
      return QStringLiteral("Lightgun");
    case ArcadeDatabase::ControllerType::Driving:
      return QStringLiteral("Driving / Racing");
    case ArcadeDatabase::ControllerType::Tokimeki:
      return QStringLiteral("Tokimeki");
    case ArcadeDatabase::ControllerType::Mahjong:
      return QStringLiteral("Mahjong");
    // A type without a case gives an empty label, which GetControllersText takes as a port to
    // leave out.
    default:
      return {};
  }
}

// Shows the row's label and field only when the field has text.
void ShowRowWithText(QLineEdit* field, const QString& text)
{
  // The field must be a direct item of its parent's grid, because its row is looked up there to
  // find the label in column 0. A field inside a nested layout, such as the title, has no position
  // of its own in the grid.
  field->setText(text);
  const bool shown = !text.isEmpty();
  field->setVisible(shown);
  if (QGridLayout* grid = qobject_cast<QGridLayout*>(field->parentWidget()->layout()))
  {
    const int index = grid->indexOf(field);
    int row, column, row_span, column_span;
    grid->getItemPosition(index, &row, &column, &row_span, &column_span);
    if (QLayoutItem* label = grid->itemAtPosition(row, 0); label && label->widget())
      label->widget()->setVisible(shown);
  }
}

} // namespace

// The set name is tried first and the archive path second. If neither is known to the database,
// the name passed in stays, the database rows are hidden and the title may fall back to that name.
GameSummaryWidget::GameSummaryWidget(const std::string& path, const std::string& set_name, SettingsWindow* dialog,
                                     QWidget* parent)
  : QWidget(parent), m_dialog(dialog), m_path(path), m_set_name(set_name)
{
  setupUi();

  const ArcadeDatabase::GameEntry* found = ArcadeDatabase::GetGame(set_name);
  if (!found)
    found = ArcadeDatabase::GetGameForArchivePath(path);
  // From here on the database's own id is used for the lookups, the set name row and the bezel
  // calls, even when the game was found by its path.
  if (found)
    m_set_name = found->id;
  const ArcadeDatabase::GameEntry* entry = ArcadeDatabase::GetGame(m_set_name);
  m_ui.path->setText(QString::fromStdString(m_path));
  m_ui.serial->setText(QString::fromStdString(m_set_name));

  ShowRowWithText(m_ui.region, entry ? QString::fromStdString(entry->region) : QString());
  ShowRowWithText(m_ui.genre, entry ? QString::fromStdString(entry->genre) : QString());
  ShowRowWithText(m_ui.developer, entry ? QString::fromStdString(entry->manufacturer) : QString());
  ShowRowWithText(m_ui.releaseInfo,
                  entry ? GetReleaseInfoText(entry->year, entry->minPlayers, entry->maxPlayers) : QString());
  ShowRowWithText(m_ui.controllers, GetControllersText(m_set_name));

  // The title has to be filled before updateWindowTitle, which reads it back from the field.
  refreshTitle();
  loadBezelSettings();
  updateWindowTitle();

  // Connected after the first fill, so that loading the stored values cannot run a handler that
  // saves them again.
  connect(m_ui.bezelEnabled, &QCheckBox::toggled, this, &GameSummaryWidget::onBezelEnabledChanged);
  connect(m_ui.bezelBrowse, &QPushButton::clicked, this, &GameSummaryWidget::onBezelBrowseClicked);
  connect(m_ui.bezelClear, &QPushButton::clicked, this, &GameSummaryWidget::onBezelClearClicked);
  connect(m_ui.bezelPath, &QLineEdit::editingFinished, this, &GameSummaryWidget::onBezelPathEditingFinished);
  connect(m_ui.title, &QLineEdit::editingFinished, this, &GameSummaryWidget::onTitleEdited);
  connect(m_ui.restoreTitle, &QPushButton::clicked, this, &GameSummaryWidget::onRestoreTitleClicked);
}

GameSummaryWidget::~GameSummaryWidget() = default;

// Creates every widget that m_ui points to, so it must run before anything else touches m_ui.
// Labels go in column 0 and fields in column 1, which ShowRowWithText relies on.
void GameSummaryWidget::setupUi()
{
  resize(692, 420);
  QGridLayout* grid = new QGridLayout(this);
  grid->setObjectName(QStringLiteral("gridLayout"));
  grid->setContentsMargins(0, 0, 0, 0);
  // Hands the object back with its own type, so that creating, naming and storing it fit in one
  // expression.
  const auto named = [](auto* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
  };
  const auto read_only = [this, &named](const char* name) {
    QLineEdit* edit = named(new QLineEdit(this), name);
    edit->setReadOnly(true);
    return edit;
  };
  const auto label = [this, grid, &named](int row, const char* name, const QString& text) {
    grid->addWidget(named(new QLabel(text, this), name), row, 0);
  };

  label(0, "label_4", tr("Set Path:"));
  m_ui.path = read_only("path");
  grid->addWidget(m_ui.path, 0, 1);

  label(1, "label_2", tr("Title:"));
  QHBoxLayout* title_layout = named(new QHBoxLayout(), "titleLayout");
  m_ui.title = named(new QLineEdit(this), "title");
  m_ui.title->setPlaceholderText(tr("Clear the line to restore the original title..."));
  m_ui.restoreTitle = named(new QPushButton(tr("Restore"), this), "restoreTitle");
  // Stays off until refreshTitle finds a custom title for this path.
  m_ui.restoreTitle->setEnabled(false);
  title_layout->addWidget(m_ui.title);
  title_layout->addWidget(m_ui.restoreTitle);
  grid->addLayout(title_layout, 1, 1);

  // These three arrays are read in parallel by index, so an added row needs an entry at the same
  // place in each. Index 0, for example, puts the "Set Name:" label and the m_ui.serial field
  // named "serial" in grid row 2.
  const std::pair<int, std::pair<const char*, QString>> rows[] = {
    {2, {"label", tr("Set Name:")}},     {3, {"label_3", tr("Region:")}},        {4, {"label_11", tr("Genre:")}},
    {5, {"label_12", tr("Manufacturer:")}}, {6, {"label_14", tr("Release Info:")}}, {7, {"label_15", tr("Controllers:")}}};
  QLineEdit** fields[] = {&m_ui.serial, &m_ui.region, &m_ui.genre, &m_ui.developer, &m_ui.releaseInfo,
                          &m_ui.controllers};
  const char* field_names[] = {"serial", "region", "genre", "developer", "releaseInfo", "controllers"};
  for (size_t i = 0; i < std::size(rows); i++)
  {
    label(rows[i].first, rows[i].second.first, rows[i].second.second);
    *fields[i] = read_only(field_names[i]);
    grid->addWidget(*fields[i], rows[i].first, 1);
  }

  label(8, "labelBezelEnabled", tr("Bezel:"));
  m_ui.bezelEnabled = named(new QCheckBox(tr("Enable bezel"), this), "bezelEnabled");
  grid->addWidget(m_ui.bezelEnabled, 8, 1);

  label(9, "labelBezelPath", tr("Bezel Image:"));
  QHBoxLayout* bezel_layout = named(new QHBoxLayout(), "bezelPathLayout");
  m_ui.bezelPath = named(new QLineEdit(this), "bezelPath");
  m_ui.bezelPath->setPlaceholderText(tr("Select or enter a bezel image path..."));
  m_ui.bezelBrowse = named(new QPushButton(tr("Browse..."), this), "bezelBrowse");
  m_ui.bezelClear = named(new QPushButton(tr("Clear"), this), "bezelClear");
  bezel_layout->addWidget(m_ui.bezelPath, 1);
  bezel_layout->addWidget(m_ui.bezelBrowse);
  bezel_layout->addWidget(m_ui.bezelClear);
  grid->addLayout(bezel_layout, 9, 1);

  // The expanding spacer spans both columns under the last row and takes the spare height, which
  // keeps the rows together at the top.
  grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 10, 0, 1, 2);
}

// A zero year or a zero maximum leaves its part out, and both zero give an empty text, which hides
// the row. For example, 1992 with 1 and 4 players gives "1992, 1-4 players", while 0 with 2 and 2
// gives "2 players".
QString GameSummaryWidget::GetReleaseInfoText(unsigned year, unsigned min_players, unsigned max_players)
{
  QStringList parts;
  if (year != 0)
    parts.push_back(QString::number(year));
  if (max_players != 0)
  {
    if (min_players != max_players)
      parts.push_back(tr("%1-%2 players").arg(min_players).arg(max_players));
    else if (max_players == 1)
      parts.push_back(tr("1 player"));
    else
      parts.push_back(tr("%1 players").arg(max_players));
  }
  return parts.join(QStringLiteral(", "));
}

// Counts equal labels over the game's ports. Two 8-way ports and a trackball give "2 x Arcade /
// 8-Way, Trackball". A game without a record gives an empty text.
QString GameSummaryWidget::GetControllersText(const std::string& set_name)
{
  ArcadeInput::GetControlLayouts();
  const ArcadeInput::GamePortDefaults* record = ArcadeInput::FindGamePortDefaults(set_name);
  if (!record)
    return {};
  // A vector searched in turn rather than a map, so the labels keep the order in which the ports
  // first name them.
  std::vector<std::pair<QString, int>> counts;
  for (const ArcadeInput::PortDefault& port : record->ports)
  {
    const QString label = ControllerLabel(port);
    if (label.isEmpty())
      continue;
    const auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == label; });
    if (it != counts.end())
      it->second++;
    else
      counts.emplace_back(label, 1);
  }
  QStringList parts;
  for (const auto& [label, count] : counts)
    parts.push_back((count == 1) ? label : QStringLiteral("%1 x %2").arg(count).arg(label));
  return parts.join(QStringLiteral(", "));
}

// Picks the title in this order: the custom title of the list entry with this path, the database
// title, the set name. A listed title that is not custom is passed over.
void GameSummaryWidget::refreshTitle()
{
  const ArcadeDatabase::GameEntry* entry = ArcadeDatabase::GetGame(m_set_name);
  // Held to the end of the function, since the entry found below belongs to the list and its title
  // is still read after the loop.
  const auto lock = GameList::LockEntries();
  // Matched byte for byte: two archives whose names differ only in case are two games here.
  const GameList::Entry* listed = nullptr;
  for (u32 i = 0; i < GameList::GetEntryCount() && !listed; i++)
  {
    const GameList::Entry* candidate = GameList::GetEntryByIndex(i);
    if (candidate->path == m_path)
      listed = candidate;
  }
  const bool custom = listed && listed->has_custom_title;
  const QSignalBlocker blocker(m_ui.title);
  if (custom)
    m_ui.title->setText(QString::fromStdString(listed->title));
  else if (entry)
    m_ui.title->setText(QString::fromStdString(entry->title));
  else
    m_ui.title->setText(QString::fromStdString(m_set_name));
  // There is something to restore only while the list holds a custom title.
  m_ui.restoreTitle->setEnabled(custom);
}

// Fills both bezel fields from the settings. A missing value shows as unchecked or empty. It also
// serves to put the stored path back when an entered image could not be imported.
void GameSummaryWidget::loadBezelSettings()
{
  const std::optional<bool> enabled = m_dialog->getOptionalBoolValue("Display", "BezelEnabled", std::nullopt);
  const std::optional<std::string> path = m_dialog->getOptionalStringValue("Display", "BezelPath", std::nullopt);
  // Once the handlers are connected, a changed check box would otherwise run onBezelEnabledChanged
  // and save settings that were only being shown.
  const QSignalBlocker box_blocker(m_ui.bezelEnabled);
  const QSignalBlocker path_blocker(m_ui.bezelPath);
  m_ui.bezelEnabled->setChecked(enabled.value_or(false));
  m_ui.bezelPath->setText(path.has_value() ? QString::fromStdString(*path) : QString());
  m_ui.bezelPath->setModified(false);
}

// Takes both parts from the fields, so it has to follow any change to the title field.
void GameSummaryWidget::updateWindowTitle()
{
  m_dialog->setWindowTitle(tr("%1 [%2]").arg(m_ui.title->text()).arg(m_ui.serial->text()));
}

void GameSummaryWidget::refreshGameListModel()
{
  if (g_main_window && g_main_window->gameListWidget())
    g_main_window->gameListWidget()->getModel()->refreshModel();
}

void GameSummaryWidget::onTitleEdited()
{
  // editingFinished comes on Return and again when the field loses focus, even with nothing typed.
  // Text set from code clears the modified flag, so only a real edit gets past this point and is
  // saved once.
  if (!m_ui.title->isModified())
    return;
  const QString text = m_ui.title->text();
  m_ui.restoreTitle->setEnabled(!text.isEmpty());
  GameList::SaveCustomTitleForPath(m_path, text.toStdString());
  // The order matters: the title is read back from the list after the save, the window title then
  // copies the field, and the main window's model is refreshed last.
  refreshTitle();
  updateWindowTitle();
  refreshGameListModel();
  m_ui.title->setModified(false);
}

void GameSummaryWidget::onRestoreTitleClicked()
{
  m_ui.restoreTitle->setEnabled(false);
  // An empty title is also what a cleared line saves through onTitleEdited, so both ways of
  // restoring end in the same call.
  GameList::SaveCustomTitleForPath(m_path, {});
  refreshTitle();
  updateWindowTitle();
  refreshGameListModel();
}

// The last step of each bezel change. Callers must have put their values in the game settings
// interface already, since this saves and reloads them. The flag tells the main window whether
// this game's bezel is to show.
void GameSummaryWidget::commitBezel(bool shown)
{
  if (g_main_window)
    g_main_window->updateRunningGameBezel(m_set_name, shown);
  m_dialog->saveAndReloadGameSettings();
}

void GameSummaryWidget::onBezelEnabledChanged(bool checked)
{
  m_dialog->gameSettingsInterface()->SetBoolValue("Display", "BezelEnabled", checked);
  // A ticked box without an image is stored as enabled, but the main window is told to show
  // nothing. A path of blanks counts as no image.
  commitBezel(checked && !m_ui.bezelPath->text().trimmed().isEmpty());
}

void GameSummaryWidget::onBezelBrowseClicked()
{
  const QString chosen = QDir::toNativeSeparators(
    QtDialogs::GetOpenFileName(this, tr("Select Bezel Image"), m_ui.bezelPath->text(),
                               tr("All Bezel Image Types (*.png *.webp *.jpg *.jpeg *.bmp)")));
  // An empty choice, or no main window to import the image, leaves settings and fields as they
  // were.
  if (chosen.isEmpty() || !g_main_window)
    return;
  const std::optional<QString> stored =
    g_main_window->importBezelImageForGame(QtUtils::GetDialogParent(this), m_set_name, chosen);
  if (!stored.has_value())
    return;

  INISettingsInterface* sif = m_dialog->gameSettingsInterface();
  // What is stored is the path the import returned, not the one chosen. Picking an image also
  // turns the bezel on.
  sif->SetStringValue("Display", "BezelPath", stored->toUtf8().constData());
  sif->SetBoolValue("Display", "BezelEnabled", true);
  {
    // Without the blocker, ticking the box would run onBezelEnabledChanged while the path field
    // still holds the old text, and commit a second time.
    const QSignalBlocker box_blocker(m_ui.bezelEnabled);
    const QSignalBlocker path_blocker(m_ui.bezelPath);
    m_ui.bezelEnabled->setChecked(true);
    m_ui.bezelPath->setText(*stored);
    m_ui.bezelPath->setModified(false);
  }
  commitBezel(true);
}

// Removes both values from the game's settings instead of storing "off" and an empty path. An
// emptied path line ends up here too.
void GameSummaryWidget::onBezelClearClicked()
{
  INISettingsInterface* sif = m_dialog->gameSettingsInterface();
  sif->DeleteValue("Display", "BezelEnabled");
  sif->DeleteValue("Display", "BezelPath");
  {
    // The blocker keeps the deletion intact: unticking the box would otherwise run
    // onBezelEnabledChanged, which writes BezelEnabled back as false.
    const QSignalBlocker box_blocker(m_ui.bezelEnabled);
    const QSignalBlocker path_blocker(m_ui.bezelPath);
    m_ui.bezelEnabled->setChecked(false);
    m_ui.bezelPath->clear();
    m_ui.bezelPath->setModified(false);
  }
  commitBezel(false);
}

void GameSummaryWidget::onBezelPathEditingFinished()
{
  // Leaving the field without typing must not import the same image again.
  if (!m_ui.bezelPath->isModified())
    return;
  const QString text = m_ui.bezelPath->text().trimmed();
  if (text.isEmpty())
  {
    onBezelClearClicked();
    return;
  }
  const std::optional<QString> stored =
    g_main_window ? g_main_window->importBezelImageForGame(QtUtils::GetDialogParent(this), m_set_name, text) :
                    std::nullopt;
  // With no main window or a failed import, the typed text is dropped and the fields go back to
  // the stored settings.
  if (!stored.has_value())
  {
    loadBezelSettings();
    return;
  }
  m_dialog->gameSettingsInterface()->SetStringValue("Display", "BezelPath", stored->toUtf8().constData());
  {
    const QSignalBlocker path_blocker(m_ui.bezelPath);
    m_ui.bezelPath->setText(*stored);
    m_ui.bezelPath->setModified(false);
  }
  // Unlike Browse, a typed path leaves the enabled setting alone, so with the box unticked the
  // image is stored but not shown.
  commitBezel(m_ui.bezelEnabled->isChecked() && !m_ui.bezelPath->text().trimmed().isEmpty());
}
