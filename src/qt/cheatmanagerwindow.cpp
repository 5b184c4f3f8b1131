/*
 * Shows the running game's cheats and passes the user's commands to the emulation thread. A
 * refresh asks that thread for the list, which comes back as plain rows through the main window
 * and rebuilds the tree. What the buttons may do is stored in each tree item, so a selection
 * change needs no call to the other thread. A command waits for the emulation thread to carry it
 * out and then asks for a new list, so the states shown come from the cheat engine and are not
 * predicted here.
 */
#include "qt/cheatmanagerwindow.h"

#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"
#include "qt/qtthreadhandoff.h"
#include "qt/qtutils.h"

#include "core/achievements/achievements.h"
#include "core/cheats/mame_cheats.h"
#include "core/system.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QIcon>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTreeWidget>

#include <array>

// One cheat as the emulation thread reported it.
struct CheatManagerWindow::Row
{
  // The cheat's number in the engine's list, sent back with a command. It is kept apart from the
  // tree row so that commands do not depend on the row's position.
  int index;
  System::MAMECheatKind kind;
  QString description;
  QString comment;
  QString value_text;
  QString error_text; // only for a cheat that is not supported
  bool supported;
  bool can_activate;
  bool can_select_previous;
  bool can_select_next;
};

namespace {

// By MAMECheatKind.
constexpr std::array<const char*, 6> KIND_LABELS = {
  "",
  QT_TRANSLATE_NOOP("CheatManagerWindow", "One Shot"),
  QT_TRANSLATE_NOOP("CheatManagerWindow", "On / Off"),
  QT_TRANSLATE_NOOP("CheatManagerWindow", "Value"),
  QT_TRANSLATE_NOOP("CheatManagerWindow", "Choice"),
  QT_TRANSLATE_NOOP("CheatManagerWindow", "One Shot Value"),
};

// What an empty list says: where cheat files go and which names are read, when there is a game to
// look them up for (none in hardcore mode).
QString EmptyListText(const System::MAMECheatFiles& files)
{
  // An empty folder stands for "nowhere to look", which is what the caller passes in hardcore
  // mode, so no advice on adding files is given.
  if (files.folder.empty())
    return CheatManagerWindow::tr("No cheats are available for this arcade set.");
  // The three names go into one arg call, which replaces all markers in a single pass. With
  // chained calls, a folder path containing "%3" would itself be taken as a marker.
  QString text = CheatManagerWindow::tr("No cheats were found for this arcade set.\n\nTo add cheats, put %1 in the "
                                        "cheats folder, %2, or add it to %3 in that folder.")
                   .arg(QString::fromStdString(files.set_file), QString::fromStdString(files.folder),
                        QString::fromStdString(files.archive_file));
  // Only a set with a parent has this name, so the extra sentence is left out for the others.
  if (!files.parent_file.empty())
  {
    text += QLatin1Char(' ') + CheatManagerWindow::tr("The parent set's %1 is read when the set has none of its own.")
                                 .arg(QString::fromStdString(files.parent_file));
  }
  return text;
}

// Reads back the number that fillCheatList stored in column 0; the item must not be null.
System::MAMECheatKind ItemKind(const QTreeWidgetItem* item)
{
  return static_cast<System::MAMECheatKind>(item->data(0, CheatManagerWindow::KindRole).toInt());
}

} // namespace

CheatManagerWindow::CheatManagerWindow()
{
  setWindowTitle(tr("Cheat Manager"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/quib.png")));
  resize(817, 462);

  QGridLayout* layout = new QGridLayout(this);
  m_cheat_list = new QTreeWidget(this);
  m_cheat_list->setObjectName(QStringLiteral("cheatList"));
  m_cheat_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_cheat_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_cheat_list->setRootIsDecorated(false);
  m_cheat_list->setHeaderLabels({tr("Name"), tr("Type"), tr("State / Value")});
  layout->addWidget(m_cheat_list, 0, 0);

  m_cheat_comment = new QLabel(this);
  m_cheat_comment->setObjectName(QStringLiteral("cheatComment"));
  m_cheat_comment->setMinimumHeight(40);
  m_cheat_comment->setWordWrap(true);
  m_cheat_comment->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_cheat_comment, 1, 0);

  QHBoxLayout* buttons = new QHBoxLayout();
  m_previous = new QPushButton(tr("Previous"), this);
  m_previous->setObjectName(QStringLiteral("cheatListPrevious"));
  m_next = new QPushButton(tr("Next"), this);
  m_next->setObjectName(QStringLiteral("cheatListNext"));
  m_activate = new QPushButton(tr("Activate"), this);
  m_activate->setObjectName(QStringLiteral("cheatListActivate"));
  for (QPushButton* button : {m_previous, m_next, m_activate})
  {
    // Nothing is selected yet; the first list to arrive decides which buttons are enabled.
    button->setEnabled(false);
    buttons->addWidget(button);
  }
  buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  layout->addLayout(buttons, 2, 0);

  // Both signals are needed because the current item and the selection can change separately:
  // deselecting a row with Ctrl+click leaves it current. The slot ignores its arguments and reads
  // the selection, so running twice does no harm.
  connect(m_cheat_list, &QTreeWidget::currentItemChanged, this, &CheatManagerWindow::cheatListCurrentItemChanged);
  connect(m_cheat_list, &QTreeWidget::itemSelectionChanged, this,
          [this]() { cheatListCurrentItemChanged(nullptr, nullptr); });
  connect(m_cheat_list, &QTreeWidget::itemActivated, this, &CheatManagerWindow::cheatListItemActivated);
  connect(m_previous, &QPushButton::clicked, this, &CheatManagerWindow::previousStateClicked);
  connect(m_next, &QPushButton::clicked, this, &CheatManagerWindow::nextStateClicked);
  connect(m_activate, &QPushButton::clicked, this, &CheatManagerWindow::activateClicked);
  if (g_emu_thread)
    connect(g_emu_thread, &EmuThread::runningGameChanged, this, &CheatManagerWindow::updateCheatList);

  // The window may open with a game already running, when no runningGameChanged signal would come
  // to fill it.
  updateCheatList();
}

CheatManagerWindow::~CheatManagerWindow() = default;

void CheatManagerWindow::closeEvent(QCloseEvent* event)
{
  QWidget::closeEvent(event);
  emit closed();
}

void CheatManagerWindow::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  resizeColumns();
}

void CheatManagerWindow::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  resizeColumns();
}

void CheatManagerWindow::resizeColumns()
{
  QtUtils::ResizeColumnsForTreeView(m_cheat_list, {-1, 140, 160});
}

// Returns the engine's number for the selected cheat, or -1 when no row is selected or the row
// holds no number.
int CheatManagerWindow::getSelectedCheatIndex() const
{
  const QList<QTreeWidgetItem*> selected = m_cheat_list->selectedItems();
  if (selected.empty())
    return -1;
  bool ok = false;
  const int index = selected.front()->data(0, IndexRole).toInt(&ok);
  return ok ? index : -1;
}

// Starts a refresh and returns at once; the tree keeps its old rows, disabled, until the reply
// replaces them.
void CheatManagerWindow::updateCheatList()
{
  // Sent along with the request and back with the reply, because refilling destroys the items and
  // the selection with them.
  const int selected_index = getSelectedCheatIndex();
  // No command can be given from rows that may be out of date while the request is under way.
  m_cheat_list->setEnabled(false);
  for (QPushButton* button : {m_previous, m_next, m_activate})
    button->setEnabled(false);
  m_cheat_comment->clear();

  if (!g_emu_thread)
    return;
  // The request carries no window: the reply goes to the window the main window holds then.
  g_emu_thread->runOnEmuThread([selected_index]() {
    // This part runs on the emulation thread, where the cheat list is read. Everything is copied
    // into Qt strings here, so the reply holds no reference to engine data that could change
    // before the UI thread runs it.
    std::vector<Row> rows;
    for (const System::MAMECheatListEntry& entry : System::GetMAMECheatList())
    {
      rows.push_back(Row{static_cast<int>(entry.index), entry.kind, QString::fromStdString(entry.description),
                         QString::fromStdString(entry.comment), QString::fromStdString(entry.value_text),
                         entry.supported ? QString() : QString::fromStdString(entry.error_text), entry.supported,
                         entry.can_activate, entry.can_select_previous, entry.can_select_next});
    }
    // The file names are looked up only for an empty list. Hardcore mode gets a default value
    // without a folder, which selects the short message.
    const QString empty_text = rows.empty() ? EmptyListText(Achievements::IsHardcoreModeActive() ?
                                                              System::MAMECheatFiles() :
                                                              System::GetMAMECheatFiles()) :
                                              QString();
    if (!g_main_window)
      return;
    // The reply owns its rows, since this function has returned by the time it runs on the UI
    // thread.
    const std::function<void()> reply = [rows = std::move(rows), selected_index, empty_text]() {
      receiveCheatList(rows, selected_index, empty_text);
    };
    QtThreadHandOff::PostCall(g_main_window, "runOnUIThread", reply);
  });
}

void CheatManagerWindow::receiveCheatList(const std::vector<Row>& rows, int selected_index, const QString& empty_text)
{
  // Checked again on the UI thread, because the game may have stopped while the reply was queued.
  // A late list is then dropped, as it is when the cheat window has been closed and the cast gives
  // null.
  if (!System::IsValid() || !g_main_window)
    return;
  if (CheatManagerWindow* window = qobject_cast<CheatManagerWindow*>(g_main_window->cheatManagerWindow()))
    window->fillCheatList(rows, selected_index, empty_text);
}

void CheatManagerWindow::fillCheatList(const std::vector<Row>& rows, int selected_index, const QString& empty_text)
{
  // Clearing the tree and setting the current item would each run the selection slot on a
  // half-built list. Signals stay blocked to the end of the function, and the slot is called once
  // by hand instead.
  const QSignalBlocker blocker(m_cheat_list);
  m_cheat_list->clear();

  QTreeWidgetItem* selected_item = nullptr;
  for (const Row& row : rows)
  {
    QTreeWidgetItem* item = new QTreeWidgetItem(m_cheat_list);
    item->setText(0, row.description);
    // The kind is used directly as an index into the label table, so a new kind needs its label
    // there, in the same position as in the enum.
    item->setText(1, tr(KIND_LABELS[static_cast<size_t>(row.kind)]));
    item->setText(2, row.value_text);
    item->setData(0, IndexRole, row.index);
    item->setData(0, KindRole, static_cast<int>(row.kind));
    item->setData(0, CanActivateRole, row.can_activate);
    item->setData(0, HasPreviousRole, row.can_select_previous);
    item->setData(0, HasNextRole, row.can_select_next);
    item->setData(0, CommentRole, row.comment);
    item->setData(0, UnsupportedReasonRole, row.error_text);
    // Needs the item to be in the tree already, which its constructor saw to. A text row spans the
    // columns and keeps its flags even when it is not supported; other unsupported rows can be
    // neither selected nor activated.
    if (row.kind == System::MAMECheatKind::Text)
      item->setFirstColumnSpanned(true);
    else if (!row.supported)
      item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    // Compared by cheat number, since the old items are gone. With no earlier selection the number
    // is -1 and the first row becomes current below.
    if (selected_index >= 0 && row.index == selected_index)
      selected_item = item;
  }

  m_cheat_list->setEnabled(!rows.empty());
  if (rows.empty())
    m_cheat_comment->setText(empty_text);
  else
    m_cheat_list->setCurrentItem(selected_item ? selected_item : m_cheat_list->topLevelItem(0));

  resizeColumns();
  // For an empty list the slot finds no selection and returns before it touches the comment label,
  // so the text set above stays.
  cheatListCurrentItemChanged(m_cheat_list->currentItem(), nullptr);
}

// Brings the buttons and the comment into line with the selected row, or disables the buttons when
// there is none.
void CheatManagerWindow::cheatListCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
  Q_UNUSED(current);
  Q_UNUSED(previous);
  const QList<QTreeWidgetItem*> selected = m_cheat_list->selectedItems();
  const QTreeWidgetItem* item = selected.empty() ? nullptr : selected.front();

  m_activate->setEnabled(item && item->data(0, CanActivateRole).toBool());
  m_previous->setEnabled(item && item->data(0, HasPreviousRole).toBool());
  m_next->setEnabled(item && item->data(0, HasNextRole).toBool());

  // The captions are reset first because the row selected before may have been of a kind that
  // renamed them.
  m_previous->setText(tr("Previous"));
  m_next->setText(tr("Next"));
  m_activate->setText(tr("Activate"));
  if (!item)
    return;

  // An on/off cheat uses the same two step commands as a list of values: the previous state is off
  // and the next one is on.
  const System::MAMECheatKind kind = ItemKind(item);
  if (kind == System::MAMECheatKind::OneShotValue)
  {
    m_activate->setText(tr("Apply"));
  }
  else if (kind == System::MAMECheatKind::OnOff)
  {
    m_previous->setText(tr("Off"));
    m_next->setText(tr("On"));
  }

  // The reason is filled in only for unsupported cheats and then takes the place of the cheat's
  // own comment.
  const QString reason = item->data(0, UnsupportedReasonRole).toString();
  m_cheat_comment->setText(reason.isEmpty() ? item->data(0, CommentRole).toString() :
                                              tr("Unsupported: %1").arg(reason));
}

// A double click or Enter does the most likely thing for the row: fire it, else step forward, else
// switch an on/off cheat back. So a cheat that is off has a next state and goes on, while one that
// is on has only a previous state and goes off. Other kinds stop at their last state instead of
// stepping back.
void CheatManagerWindow::cheatListItemActivated(QTreeWidgetItem* item)
{
  if (!item)
    return;

  const System::MAMECheatKind kind = ItemKind(item);
  if (kind == System::MAMECheatKind::OneShot || kind == System::MAMECheatKind::OneShotValue ||
      item->data(0, CanActivateRole).toBool())
    activateClicked();
  else if (item->data(0, HasNextRole).toBool())
    nextStateClicked();
  else if (kind == System::MAMECheatKind::OnOff && item->data(0, HasPreviousRole).toBool())
    previousStateClicked();
}

void CheatManagerWindow::previousStateClicked()
{
  runCommand(Command::Previous);
}

void CheatManagerWindow::nextStateClicked()
{
  runCommand(Command::Next);
}

void CheatManagerWindow::activateClicked()
{
  runCommand(Command::Activate);
}

// Runs one command on the selected cheat. It blocks the UI thread until the emulation thread is
// done, so that the refresh at the end reads the state after the command.
void CheatManagerWindow::runCommand(Command command)
{
  const int index = getSelectedCheatIndex();
  // The -1 for no selection must be caught before the cast to unsigned below, which would make it
  // 4294967295.
  if (index < 0 || !g_emu_thread)
    return;

  g_emu_thread->runOnEmuThreadAndWait([command, index]() {
    const u32 cheat = static_cast<u32>(index);
    if (command == Command::Activate)
    {
      System::ActivateMAMECheat(cheat);
      return;
    }
    // The step commands reach into the runtime's entries directly, so the conditions are tested
    // here: a runtime exists, hardcore mode is off and the number is within the current entries,
    // which may have changed since the list was sent.
    MAMECheats::Runtime* runtime = System::GetMAMECheatRuntime();
    if (!runtime || Achievements::IsHardcoreModeActive() || cheat >= runtime->m_entries.size())
      return;
    if (command == Command::Previous)
      MAMECheats::SelectPreviousState(*runtime->m_entries[cheat]);
    else
      MAMECheats::SelectNextState(*runtime->m_entries[cheat]);
  });
  // Also done when the command was refused, which brings an outdated list up to date.
  updateCheatList();
}
