/*
 * Shows a window that searches the emulated machine's memory and keeps a list of watched
 * addresses. The widgets feed their settings into m_scan as they change; buttons and a timer start
 * searches and refreshes, which runOnEmuThread carries to the emulation thread while the window
 * waits. Back on the UI thread, the results of m_scan and the entries of m_watch are copied into
 * two tables whose rows match them by position. Signals are blocked while code fills a table,
 * since itemChanged counts as an edit by the user.
 */
#include "qt/memoryscannerwindow.h"

#include "qt/qtdialogs.h"
#include "qt/qtemuthread.h"
#include "qt/qtutils.h"

#include "core/bus.h"
#include "core/system.h"

#include <QtGui/QBrush>
#include <QtGui/QCloseEvent>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>

#include <array>

namespace {

// The unsigned types come first, then the signed ones in the same size order, so the index is
// is_signed * 3 + size. updateWatch computes it that way and addManualWatchAddressClicked takes it
// apart again; reordering the names breaks both. QT_TRANSLATE_NOOP only marks the text, and tr()
// translates it at the point of use.
constexpr std::array<const char*, 6> WATCH_TYPE_NAMES = {
  QT_TRANSLATE_NOOP("MemoryScannerWindow", "Byte"),
  QT_TRANSLATE_NOOP("MemoryScannerWindow", "Halfword"),
  QT_TRANSLATE_NOOP("MemoryScannerWindow", "Word"),
  QT_TRANSLATE_NOOP("MemoryScannerWindow", "Signed Byte"),
  QT_TRANSLATE_NOOP("MemoryScannerWindow", "Signed Halfword"),
  QT_TRANSLATE_NOOP("MemoryScannerWindow", "Signed Word"),
};

// Hex digits for one value, two per byte: size 0 (byte) gives 2, size 1 (halfword) 4 and size 2
// (word) 8.
u8 NibblesForSize(MemoryAccessSize size)
{
  return static_cast<u8>(2u << static_cast<u32>(size));
}

// Pads to eight digits, so 0x400 becomes "0x00000400". ParseAddressText reads this form back to
// the same number.
QString HexAddress(u32 address)
{
  return QStringLiteral("0x%1").arg(address, 8, 16, QChar('0'));
}

// "0x" followed by more text loses its prefix; whatever does not parse gives 0.
u32 ParseAddressText(const QString& text)
{
  bool ok;
  // The length check keeps a lone "0x", as seen while the user is still typing, out of the first
  // branch.
  const u32 value = (text.startsWith(QStringLiteral("0x")) && text.length() > 2) ? text.mid(2).toUInt(&ok, 16) :
                                                                                   text.toUInt(&ok, 16);
  return ok ? value : 0;
}

QTableWidgetItem* NewItem(const QString& text, bool editable)
{
  QTableWidgetItem* item = new QTableWidgetItem(text);
  if (!editable)
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

void SetUpTable(QTableWidget* table, const QStringList& headers)
{
  table->setColumnCount(static_cast<int>(headers.size()));
  table->setHorizontalHeaderLabels(headers);
  table->setAlternatingRowColors(true);
  // Allows one unbroken block of rows, which is why the add and remove handlers can take the first
  // selected range as the whole selection.
  table->setSelectionMode(QAbstractItemView::ContiguousSelection);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setShowGrid(false);
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setHighlightSections(false);
  // Rows are addressed by position (row n is result or entry n), so the tables stay unsorted.
  table->setSortingEnabled(false);
}

} // namespace

// The order matters. connectUi needs the widgets, and the address texts are set after it, so
// textChanged passes them through ParseAddressText into m_scan and both sides agree from the
// start.
MemoryScannerWindow::MemoryScannerWindow() : m_update_timer(this)
{
  createWidgets();
  connectUi();

  m_scan_start_address->setText(HexAddress(m_scan.GetStartAddress()));
  m_scan_end_address->setText(HexAddress(m_scan.GetEndAddress()));

  // A machine that is already running will not announce its start again, so the timer and the
  // widgets are set up here for that case. Otherwise the window opens greyed out and waits for
  // onSystemStarted.
  if (System::IsValid())
  {
    m_update_timer.start(REFRESH_INTERVAL_MS);
    enableUi(true);
  }
  else
  {
    enableUi(false);
  }
}

MemoryScannerWindow::~MemoryScannerWindow() = default;

// Puts the results and the search parameters side by side in the first grid row and the watch list
// across both columns in the second. No signal is connected yet, so the starting indexes chosen
// here run no handler.
void MemoryScannerWindow::createWidgets()
{
  setWindowTitle(tr("Memory Scanner"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/quib.png")));
  resize(833, 610);

  QGridLayout* layout = new QGridLayout(this);

  m_scan_table = new QTableWidget(this);
  m_scan_table->setObjectName(QStringLiteral("scanTable"));
  SetUpTable(m_scan_table, {tr("Address"), tr("Value"), tr("Previous Value")});
  layout->addWidget(m_scan_table, 0, 0);

  QGroupBox* group = new QGroupBox(tr("Search Parameters"), this);
  group->setObjectName(QStringLiteral("groupBox_2"));
  QVBoxLayout* group_layout = new QVBoxLayout(group);
  QFormLayout* form = new QFormLayout();
  group_layout->addLayout(form);

  QHBoxLayout* value_row = new QHBoxLayout();
  m_scan_value = new QLineEdit(group);
  m_scan_value->setObjectName(QStringLiteral("scanValue"));
  m_scan_value_signed = new QComboBox(group);
  m_scan_value_signed->setObjectName(QStringLiteral("scanValueSigned"));
  m_scan_value_signed->addItems({tr("Signed"), tr("Unsigned")});
  // Index 1 is Unsigned. The handler in connectUi takes index 0 as signed, so the order of the two
  // items must stay.
  m_scan_value_signed->setCurrentIndex(1);
  m_scan_value_base = new QComboBox(group);
  m_scan_value_base->setObjectName(QStringLiteral("scanValueBase"));
  m_scan_value_base->addItems({tr("Decimal"), tr("Hex")});
  m_scan_value_base->setCurrentIndex(1);
  value_row->addWidget(m_scan_value);
  value_row->addWidget(m_scan_value_signed);
  value_row->addWidget(m_scan_value_base);
  form->addRow(tr("Value:"), value_row);

  m_scan_size = new QComboBox(group);
  m_scan_size->setObjectName(QStringLiteral("scanSize"));
  // The item order has to match the values of MemoryAccessSize, as the index is cast straight to
  // that type when the user picks one.
  m_scan_size->addItems({tr("Byte (1 byte)"), tr("Halfword (2 bytes)"), tr("Word (4 bytes)")});
  m_scan_size->setCurrentIndex(static_cast<int>(m_scan.GetSize()));
  form->addRow(tr("Data Size:"), m_scan_size);

  m_scan_operator = new QComboBox(group);
  m_scan_operator->setObjectName(QStringLiteral("scanOperator"));
  for (u32 i = 0; i < MemoryScan::OPERATOR_COUNT; i++)
    m_scan_operator->addItem(tr(MemoryScan::GetOperatorLabel(static_cast<MemoryScan::Operator>(i))));
  // The list opens on the operator the search runs with.
  m_scan_operator->setCurrentIndex(static_cast<int>(m_scan.GetOperator()));
  form->addRow(tr("Operator:"), m_scan_operator);

  m_scan_start_address = new QLineEdit(group);
  m_scan_start_address->setObjectName(QStringLiteral("scanStartAddress"));
  form->addRow(tr("Start Address:"), m_scan_start_address);
  m_scan_end_address = new QLineEdit(group);
  m_scan_end_address->setObjectName(QStringLiteral("scanEndAddress"));
  form->addRow(tr("End Address:"), m_scan_end_address);

  m_scan_preset_range = new QComboBox(group);
  m_scan_preset_range->setObjectName(QStringLiteral("scanPresetRange"));
  m_scan_preset_range->addItems({tr("RAM"), tr("Scratchpad"), tr("BIOS")});
  form->addRow(tr("Preset Range:"), m_scan_preset_range);

  m_scan_result_count = new QLabel(QStringLiteral("0"), group);
  m_scan_result_count->setObjectName(QStringLiteral("scanResultCount"));
  form->addRow(tr("Result Count:"), m_scan_result_count);

  QHBoxLayout* search_row = new QHBoxLayout();
  m_scan_new_search = new QPushButton(tr("New Search"), group);
  m_scan_new_search->setObjectName(QStringLiteral("scanNewSearch"));
  m_scan_search_again = new QPushButton(tr("Search Again"), group);
  m_scan_search_again->setObjectName(QStringLiteral("scanSearchAgain"));
  m_scan_search_again->setEnabled(false);
  m_scan_reset_search = new QPushButton(tr("Clear Results"), group);
  m_scan_reset_search->setObjectName(QStringLiteral("scanResetSearch"));
  m_scan_reset_search->setEnabled(false);
  search_row->addWidget(m_scan_new_search);
  search_row->addWidget(m_scan_search_again);
  search_row->addWidget(m_scan_reset_search);
  group_layout->addLayout(search_row);

  m_scan_add_watch = new QPushButton(tr("Add Selected Results To Watch List"), group);
  m_scan_add_watch->setObjectName(QStringLiteral("scanAddWatch"));
  m_scan_add_watch->setEnabled(false);
  group_layout->addWidget(m_scan_add_watch);
  group_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  layout->addWidget(group, 0, 1);

  QVBoxLayout* watch_layout = new QVBoxLayout();
  m_watch_table = new QTableWidget(this);
  m_watch_table->setObjectName(QStringLiteral("watchTable"));
  SetUpTable(m_watch_table, {tr("Description"), tr("Address"), tr("Type"), tr("Value"), tr("Freeze")});
  watch_layout->addWidget(m_watch_table);

  QHBoxLayout* watch_buttons = new QHBoxLayout();
  m_scan_load_watch = new QPushButton(tr("Load Watch"), this);
  m_scan_load_watch->setObjectName(QStringLiteral("scanLoadWatch"));
  m_scan_save_watch = new QPushButton(tr("Save Watch"), this);
  m_scan_save_watch->setObjectName(QStringLiteral("scanSaveWatch"));
  for (QPushButton* button : {m_scan_load_watch, m_scan_save_watch})
  {
    button->setEnabled(false);
    button->setVisible(false);
  }
  m_scan_add_manual_address = new QPushButton(tr("Add Manual Address"), this);
  m_scan_add_manual_address->setObjectName(QStringLiteral("scanAddManualAddress"));
  m_scan_remove_watch = new QPushButton(tr("Remove Selected Entries from Watch List"), this);
  m_scan_remove_watch->setObjectName(QStringLiteral("scanRemoveWatch"));
  m_scan_remove_watch->setEnabled(false);
  m_cheat_engine_address = new QLabel(this);
  m_cheat_engine_address->setObjectName(QStringLiteral("cheatEngineAddress"));
  m_cheat_engine_address->setFrameShape(QFrame::Panel);
  m_cheat_engine_address->setFrameShadow(QFrame::Sunken);
  m_cheat_engine_address->setTextFormat(Qt::PlainText);
  m_cheat_engine_address->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_cheat_engine_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  watch_buttons->addWidget(m_scan_load_watch);
  watch_buttons->addWidget(m_scan_save_watch);
  watch_buttons->addWidget(m_scan_add_manual_address);
  watch_buttons->addWidget(m_scan_remove_watch);
  watch_buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  watch_buttons->addWidget(m_cheat_engine_address);
  watch_layout->addLayout(watch_buttons);
  layout->addLayout(watch_layout, 1, 0, 1, 2);
}

void MemoryScannerWindow::connectUi()
{
  connect(m_scan_value, &QLineEdit::textChanged, this, &MemoryScannerWindow::updateScanValue);
  // A new base changes what the same text means, so it is parsed again: "10" is ten in Decimal and
  // sixteen in Hex.
  connect(m_scan_value_base, &QComboBox::currentIndexChanged, this, &MemoryScannerWindow::updateScanValue);
  // The results were gathered for the old size and would be shown with the new width, so they are
  // dropped before updateResults redraws the table.
  connect(m_scan_size, &QComboBox::currentIndexChanged, this, [this](int index) {
    m_scan.SetSize(static_cast<MemoryAccessSize>(index));
    m_scan.ResetSearch();
    updateResults();
  });
  connect(m_scan_value_signed, &QComboBox::currentIndexChanged, this, [this](int index) {
    m_scan.SetValueSigned(index == 0);
    m_scan.ResetSearch();
    updateResults();
  });
  // The present results stay, so a first search can be narrowed with a different operator by
  // Search Again.
  connect(m_scan_operator, &QComboBox::currentIndexChanged, this,
          [this](int index) { m_scan.SetOperator(static_cast<MemoryScan::Operator>(index)); });
  connect(m_scan_start_address, &QLineEdit::textChanged, this,
          [this](const QString& text) { m_scan.SetStartAddress(ParseAddressText(text)); });
  connect(m_scan_end_address, &QLineEdit::textChanged, this,
          [this](const QString& text) { m_scan.SetEndAddress(ParseAddressText(text)); });
  connect(m_scan_preset_range, &QComboBox::currentIndexChanged, this, [this](int index) {
    static constexpr std::array<std::pair<u32, u32>, 2> fixed = {{{0x1F800000, 0x1F800400}, {0x1FC00000, 0x1FC80000}}};
    // RAM has index 0 and takes its end from the current RAM size. The others sit one lower in the
    // array: index 1 (Scratchpad) reads fixed[0], 0x1F800000 to 0x1F800400, which spans 1024
    // bytes.
    const std::pair<u32, u32> range = (index == 0) ? std::pair<u32, u32>(0, Bus::g_ram_size) : fixed[index - 1];
    // Setting the texts is enough, as their textChanged handlers pass the addresses on to m_scan.
    m_scan_start_address->setText(HexAddress(range.first));
    m_scan_end_address->setText(HexAddress(range.second));
  });
  connect(m_scan_new_search, &QPushButton::clicked, this, [this]() {
    // The old results go first, so if the search cannot run, the table ends up empty instead of
    // showing stale rows.
    m_scan.ResetSearch();
    runOnEmuThread([this]() { m_scan.Search(); });
    updateResults();
  });
  connect(m_scan_search_again, &QPushButton::clicked, this, [this]() {
    runOnEmuThread([this]() { m_scan.SearchAgain(); });
    updateResults();
  });
  connect(m_scan_reset_search, &QPushButton::clicked, this, [this]() {
    m_scan.ResetSearch();
    updateResults();
  });
  connect(m_scan_add_watch, &QPushButton::clicked, this, &MemoryScannerWindow::addToWatchClicked);
  connect(m_scan_add_manual_address, &QPushButton::clicked, this, &MemoryScannerWindow::addManualWatchAddressClicked);
  connect(m_scan_remove_watch, &QPushButton::clicked, this, &MemoryScannerWindow::removeWatchClicked);
  connect(m_scan_table, &QTableWidget::currentItemChanged, this, &MemoryScannerWindow::scanCurrentItemChanged);
  connect(m_watch_table, &QTableWidget::currentItemChanged, this, &MemoryScannerWindow::watchCurrentItemChanged);
  connect(m_scan_table, &QTableWidget::itemChanged, this, &MemoryScannerWindow::scanItemChanged);
  connect(m_watch_table, &QTableWidget::itemChanged, this, &MemoryScannerWindow::watchItemChanged);
  connect(&m_update_timer, &QTimer::timeout, this, &MemoryScannerWindow::updateScanUi);
  if (g_emu_thread)
  {
    connect(g_emu_thread, &EmuThread::systemStarted, this, &MemoryScannerWindow::onSystemStarted);
    connect(g_emu_thread, &EmuThread::systemDestroyed, this, &MemoryScannerWindow::onSystemDestroyed);
  }
}

// Runs the call on the emulation thread and waits for it. Returns false, with nothing run, if
// another call is in flight or there is no thread or no valid machine. True means that the trip
// was made, not that the call ran, since the machine is checked again on the other side.
bool MemoryScannerWindow::runOnEmuThread(const std::function<void()>& call)
{
  if (m_call_in_flight || !g_emu_thread || !System::IsValid())
    return false;

  // Turns away handlers, such as the timer's, that get to run on the UI thread while this call
  // waits.
  m_call_in_flight = true;
  // The machine may have gone by the time the call arrives.
  g_emu_thread->runOnEmuThreadAndWait([&call]() {
    if (System::IsValid())
      call();
  });
  m_call_in_flight = false;
  return true;
}

void MemoryScannerWindow::closeEvent(QCloseEvent* event)
{
  QWidget::closeEvent(event);
  emit closed();
}

// The column widths depend on the table's width, so they are set when the window is shown and
// again in resizeEvent.
void MemoryScannerWindow::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  resizeColumns();
}

void MemoryScannerWindow::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  resizeColumns();
}

void MemoryScannerWindow::resizeColumns()
{
  // One entry per column in header order, three for the results and five for the watch list. A new
  // column needs a new entry here.
  QtUtils::ResizeColumnsForTableView(m_scan_table, {-1, 130, 130});
  QtUtils::ResizeColumnsForTableView(m_watch_table, {-1, 100, 100, 100, 40});
}

// Switches the form between a running and a stopped machine. Buttons that also depend on results
// or a selection are worked out afterwards from the current contents.
void MemoryScannerWindow::enableUi(bool enabled)
{
  for (QWidget* widget : std::initializer_list<QWidget*>{
         m_scan_value, m_scan_value_base, m_scan_value_signed, m_scan_size, m_scan_operator, m_scan_start_address,
         m_scan_end_address, m_scan_preset_range, m_scan_result_count, m_scan_new_search, m_watch_table,
         m_scan_add_manual_address})
  {
    widget->setEnabled(enabled);
  }
  // The RAM's address means something only while a set runs.
  m_cheat_engine_address->setText(
    enabled ? tr("Address of RAM for HxD Usage: 0x%1")
                .arg(static_cast<qulonglong>(reinterpret_cast<uintptr_t>(Bus::g_ram_base)), 16, 16, QChar('0')) :
              tr("The memory scanner needs a running arcade set: start one first."));
  // Results are not cleared when the machine stops, so the count alone does not decide: rows can
  // still be listed while the buttons must be off.
  const bool has_results = m_scan.GetResultCount() > 0;
  m_scan_search_again->setEnabled(enabled && has_results);
  m_scan_reset_search->setEnabled(enabled && has_results);
  m_scan_add_watch->setEnabled(enabled && !m_scan_table->selectedItems().empty());
  m_scan_remove_watch->setEnabled(enabled && !m_watch_table->selectedItems().empty());
}

void MemoryScannerWindow::onSystemStarted()
{
  // The constructor may have started the timer already; starting it again would restart the
  // current interval.
  if (!m_update_timer.isActive())
    m_update_timer.start(REFRESH_INTERVAL_MS);
  enableUi(true);
}

void MemoryScannerWindow::onSystemDestroyed()
{
  if (m_update_timer.isActive())
    m_update_timer.stop();
  enableUi(false);
}

QString MemoryScannerWindow::formatHexAndDecValue(u32 value, u8 nibbles, bool is_signed)
{
  if (is_signed)
  {
    const u32 bits = static_cast<u32>(nibbles) * 4;
    // A byte of -1 held sign-extended is 0xFFFFFFFF. Its 2 nibbles give 8 bits and the mask 0xFF,
    // so the text is "0xff (-1)". For 8 nibbles the shift would be by 32, which is undefined for a
    // 32-bit type, hence the separate case.
    const u32 mask = (bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return QStringLiteral("0x%1 (%2)").arg(value & mask, nibbles, 16, QChar('0')).arg(static_cast<s32>(value));
  }
  return QStringLiteral("0x%1 (%2)").arg(value, nibbles, 16, QChar('0')).arg(value);
}

// Follows the base picked for the search value, and the sign counts only in decimal. A halfword of
// 31 gives "0x001f" in Hex and "31" in Decimal.
QString MemoryScannerWindow::formatResultValue(u32 value) const
{
  if (m_scan_value_base->currentIndex() != 0)
    return QStringLiteral("0x%1").arg(value, NibblesForSize(m_scan.GetSize()), 16, QChar('0'));
  return m_scan.GetValueSigned() ? QString::number(static_cast<s32>(value)) : QString::number(value);
}

void MemoryScannerWindow::updateScanValue()
{
  QString text = m_scan_value->text();
  if (text.startsWith(QStringLiteral("0x")))
    text.remove(0, 2);
  bool ok = false;
  const uint value = text.toUInt(&ok, (m_scan_value_base->currentIndex() == 0) ? 10 : 16);
  // Text that does not parse, such as an empty field, leaves the last good value in m_scan.
  if (ok)
    m_scan.SetValue(value);
}

// Refreshes both lists in one trip to the emulation thread, then updates the tables on the UI
// thread, where widgets have to be touched.
void MemoryScannerWindow::updateScanUi()
{
  // A tick that arrives while a call waits for the emulation thread is skipped.
  if (!runOnEmuThread([this]() {
        m_scan.UpdateResultsValues();
        m_watch.UpdateValues();
      }))
  {
    return;
  }
  updateResultsValues();
  updateWatchValues();
}

// Rebuilds the table for when the set of results has changed. The timer uses updateResultsValues
// instead, which leaves the rows in place.
void MemoryScannerWindow::updateResults()
{
  // Filling cells emits itemChanged, which scanItemChanged would take for an edit and write back
  // to the machine.
  const QSignalBlocker blocker(m_scan_table);
  m_scan_table->setRowCount(0);

  const MemoryScan::ResultVector& results = m_scan.GetResults();
  // The cap limits the rows created, as a broad search can match a great many addresses. Results
  // beyond it stay in m_scan and are counted in the label.
  const int shown = static_cast<int>(std::min<size_t>(results.size(), MAX_DISPLAYED_SCAN_RESULTS));
  m_scan_table->setRowCount(shown);
  for (int row = 0; row < shown; row++)
  {
    const MemoryScan::Result& result = results[static_cast<size_t>(row)];
    m_scan_table->setItem(row, 0, NewItem(HexAddress(result.address), false));
    m_scan_table->setItem(row, 1, NewItem(formatResultValue(result.value), true));
    m_scan_table->setItem(row, 2, NewItem(formatResultValue(result.last_value), false));
  }

  if (results.size() > MAX_DISPLAYED_SCAN_RESULTS)
  {
    m_scan_result_count->setText(
      tr("%1 (only showing first %2)").arg(results.size()).arg(MAX_DISPLAYED_SCAN_RESULTS));
  }
  else
  {
    m_scan_result_count->setText(QString::number(results.size()));
  }

  const bool has_results = !results.empty();
  m_scan_search_again->setEnabled(has_results);
  m_scan_reset_search->setEnabled(has_results);
  // The rebuild drops the selection, and with signals blocked scanCurrentItemChanged does not hear
  // of it, so the button is switched off by hand.
  m_scan_add_watch->setEnabled(false);
}

void MemoryScannerWindow::updateResultsValues()
{
  const QSignalBlocker blocker(m_scan_table);
  const MemoryScan::ResultVector& results = m_scan.GetResults();
  // Because of the cap the table may hold fewer rows than there are results, so the smaller count
  // is used.
  const int shown = std::min(m_scan_table->rowCount(), static_cast<int>(results.size()));
  for (int row = 0; row < shown; row++)
  {
    const MemoryScan::Result& result = results[static_cast<size_t>(row)];
    if (!result.value_changed)
      continue;
    QTableWidgetItem* item = m_scan_table->item(row, 1);
    item->setText(formatResultValue(result.value));
    item->setForeground(QBrush(Qt::red));
  }
}

void MemoryScannerWindow::updateWatch()
{
  // Values are read before the table is built, so that a new entry appears with its current one.
  // If the call is turned down, the table is still rebuilt from the values already held.
  runOnEmuThread([this]() { m_watch.UpdateValues(); });

  const QSignalBlocker blocker(m_watch_table);
  m_watch_table->setRowCount(0);

  const MemoryWatchList::EntryVector& entries = m_watch.GetEntries();
  m_watch_table->setRowCount(static_cast<int>(entries.size()));
  for (int row = 0; row < static_cast<int>(entries.size()); row++)
  {
    const MemoryWatchList::Entry& entry = entries[static_cast<size_t>(row)];
    // A signed halfword gives 1 * 3 + 1 = 4, which is "Signed Halfword".
    const u32 type_index = static_cast<u32>(entry.is_signed) * 3 + static_cast<u32>(entry.size);
    m_watch_table->setItem(row, 0, NewItem(QString::fromStdString(entry.description), true));
    m_watch_table->setItem(row, 1, NewItem(HexAddress(entry.address), false));
    m_watch_table->setItem(row, 2, NewItem(tr(WATCH_TYPE_NAMES[type_index]), false));
    m_watch_table->setItem(
      row, 3, NewItem(formatHexAndDecValue(entry.value, NibblesForSize(entry.size), entry.is_signed), true));
    QTableWidgetItem* freeze = NewItem(QString(), false);
    freeze->setFlags(freeze->flags() | Qt::ItemIsUserCheckable);
    // Giving an item a check state, even Unchecked, is what makes Qt draw the box, so both cases
    // set it.
    freeze->setCheckState(entry.freeze ? Qt::Checked : Qt::Unchecked);
    m_watch_table->setItem(row, 4, freeze);
  }

  m_scan_save_watch->setEnabled(!entries.empty());
  m_scan_remove_watch->setEnabled(false);
}

void MemoryScannerWindow::updateWatchValues()
{
  // Without this, each refreshed value would come back through watchItemChanged as a write to the
  // machine.
  const QSignalBlocker blocker(m_watch_table);
  const MemoryWatchList::EntryVector& entries = m_watch.GetEntries();
  const int rows = std::min(m_watch_table->rowCount(), static_cast<int>(entries.size()));
  const bool hex = (m_scan_value_base->currentIndex() != 0);
  for (int row = 0; row < rows; row++)
  {
    const MemoryWatchList::Entry& entry = entries[static_cast<size_t>(row)];
    if (!entry.changed)
      continue;
    const QString text = hex ? QStringLiteral("0x%1").arg(entry.value, NibblesForSize(entry.size), 16, QChar('0')) :
                               (entry.is_signed ? QString::number(static_cast<s32>(entry.value)) :
                                                  QString::number(entry.value));
    m_watch_table->item(row, 3)->setText(text);
  }
}

void MemoryScannerWindow::scanCurrentItemChanged(QTableWidgetItem* current, QTableWidgetItem* previous)
{
  Q_UNUSED(previous);
  // current is null when the table has no current cell, for instance after it was emptied.
  m_scan_add_watch->setEnabled(current != nullptr);
}

void MemoryScannerWindow::watchCurrentItemChanged(QTableWidgetItem* current, QTableWidgetItem* previous)
{
  Q_UNUSED(previous);
  m_scan_remove_watch->setEnabled(current != nullptr);
}

void MemoryScannerWindow::scanItemChanged(QTableWidgetItem* item)
{
  if (item->column() != 1)
    return;
  const u32 row = static_cast<u32>(item->row());
  if (row >= m_scan.GetResultCount())
    return;

  bool ok = false;
  const u32 value = m_scan.GetValueSigned() ? static_cast<u32>(item->text().toInt(&ok, 10)) :
                                              static_cast<u32>(item->text().toUInt(&ok, 10));
  if (ok)
    runOnEmuThread([this, row, value]() { m_scan.SetResultValue(row, value); });
}

// Turns an edit into a change of the entry with the row's index. A new value makes the trip to the
// emulation thread; the description and the freeze flag are set directly.
void MemoryScannerWindow::watchItemChanged(QTableWidgetItem* item)
{
  const u32 row = static_cast<u32>(item->row());
  if (row >= m_watch.GetEntryCount())
    return;

  switch (item->column())
  {
    case 0:
      m_watch.SetEntryDescription(row, item->text().toStdString());
      break;

    case 3:
    {
      const QString text = item->text();
      bool ok = false;
      u32 value;
      // For a signed entry "-1" is parsed as an int and cast to 0xFFFFFFFF. For an unsigned one an
      // x as second character selects hex, so "0x1f" and "31" both give 31.
      if (m_watch.GetEntry(row).is_signed)
        value = static_cast<u32>(text.toInt(&ok, 10));
      else if (text.length() >= 2 && (text[1] == QChar('x') || text[1] == QChar('X')))
        value = text.mid(2).toUInt(&ok, 16);
      else
        value = text.toUInt(&ok, 10);
      if (ok)
        runOnEmuThread([this, row, value]() { m_watch.SetEntryValue(row, value); });
      break;
    }

    case 4:
      m_watch.SetEntryFreeze(row, item->checkState() == Qt::Checked);
      break;

    default:
      break;
  }
}

// The entry is added on the emulation thread with freeze off, from copies of the arguments. If the
// call is turned down, no entry is added and the caller is not told.
void MemoryScannerWindow::addWatchEntry(const std::string& description, u32 address, MemoryAccessSize size,
                                        bool is_signed)
{
  runOnEmuThread([this, description, address, size, is_signed]() {
    m_watch.AddEntry(description, address, size, is_signed, false);
  });
}

void MemoryScannerWindow::addToWatchClicked()
{
  const QList<QTableWidgetSelectionRange> ranges = m_scan_table->selectedRanges();
  if (ranges.empty())
    return;

  const QTableWidgetSelectionRange range = ranges.front();
  for (int row = range.topRow(); row <= range.bottomRow(); row++)
  {
    if (static_cast<u32>(row) >= m_scan.GetResultCount())
      break;
    const MemoryScan::Result& result = m_scan.GetResult(static_cast<u32>(row));
    addWatchEntry(fmt::format("0x{:08x}", result.address), result.address, m_scan.GetSize(),
                  m_scan.GetValueSigned());
  }
  // Once after the loop is enough, since a rebuild shows all entries and costs a trip to the
  // emulation thread.
  updateWatch();
}

void MemoryScannerWindow::addManualWatchAddressClicked()
{
  const std::optional<unsigned> address =
    QtUtils::PromptForAddress(this, windowTitle(), tr("Enter manual address:"), false);
  if (!address.has_value())
    return;

  QStringList items;
  for (const char* name : WATCH_TYPE_NAMES)
    items.append(tr(name));
  const std::optional<QString> chosen = QtDialogs::GetItem(this, windowTitle(), tr("Select data size:"), items);
  // The position of the chosen text stands for the type, so the six translated names have to
  // differ; with two alike the first would be taken.
  const int index = chosen.has_value() ? static_cast<int>(items.indexOf(chosen.value())) : -1;
  if (index < 0)
    return;

  // Undoes the index: 4 gives 4 % 3 = 1, a halfword, and 4 >= 3 makes it signed.
  const MemoryAccessSize size = static_cast<MemoryAccessSize>(index % 3);
  const bool is_signed = (index >= 3);
  // Rounds down to a multiple of the size by clearing the low bits: 0x1003 becomes 0x1000 for a
  // word and 0x1002 for a halfword, and stays as it is for a byte.
  const u32 aligned = address.value() & ~((1u << static_cast<u32>(size)) - 1u);
  addWatchEntry(fmt::format("0x{:08x}", aligned), aligned, size, is_signed);
  updateWatch();
}

void MemoryScannerWindow::removeWatchClicked()
{
  const QList<QTableWidgetSelectionRange> ranges = m_watch_table->selectedRanges();
  if (ranges.empty())
    return;

  // A copy, so it still holds the selected rows after updateWatch has cleared the table and its
  // selection.
  const QTableWidgetSelectionRange range = ranges.front();
  // Goes from the bottom up, because removing an entry lowers the index of those after it. With
  // rows 1 to 3 selected, 3, 2 and 1 go in turn; the opposite order would hit the wrong entries.
  for (int row = range.bottomRow(); row >= range.topRow(); row--)
  {
    // Skips instead of ending the loop, as the rows still to come have smaller indexes and may be
    // valid.
    if (static_cast<u32>(row) >= m_watch.GetEntryCount())
      continue;
    m_watch.RemoveEntry(static_cast<u32>(row));
    updateWatch();
  }
}
