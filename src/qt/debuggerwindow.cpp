/*
 * Runs the CPU debugger's window: it shows a paused machine and turns the user's actions into
 * steps, breakpoints and memory lookups. The emulation thread's pause and resume signals drive it,
 * enabling the views and refreshing them from the CPU state, which the UI thread reads directly
 * while the machine stands still. Breakpoints are changed by functions posted to the emulation
 * thread, and results that the window shows come back through PostToDebugger with a copy of the
 * list. Continuing and stepping take a register snapshot before the machine is let go, so that the
 * next pause can mark what changed. Closing cuts the signals and clears the breakpoints.
 */
#include "qt/debuggerwindow.h"

#include "qt/debuggermodels.h"
#include "qt/mainwindow.h"
#include "qt/memoryviewwidget.h"
#include "qt/qtdialogs.h"
#include "qt/qtemuthread.h"
#include "qt/qthost.h"
#include "qt/qtthreadhandoff.h"
#include "qt/qtutils.h"

#include "core/system.h"

#include "common/assert.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QFontDatabase>
#include <QtGui/QIcon>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

constexpr u32 STEP_OUT_SEARCH_INSTRUCTIONS = 1000;

QFont DebuggerFont()
{
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  font.setFixedPitch(true);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

// A column wide enough for `text` in the view's font, with the item's text margins on both sides.
int TextColumnWidth(const QAbstractItemView* view, const QString& text)
{
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  return view->fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

// Runs on the emulation thread; queued.
void PostToEmuThread(std::function<void()> func)
{
  // The caller may have returned by the time this runs, so a function passed here must own what it
  // uses; the lambdas in this file capture addresses and types by value.
  QtThreadHandOff::PostCall(g_emu_thread, "runOnEmuThread", std::move(func));
}

// Runs on the emulation thread and waits for it.
void RunOnEmuThreadBlocking(std::function<void()> func)
{
  // Waiting is what allows a caller to capture a local by reference and read it afterwards, as the
  // step actions do. Calling this from the emulation thread itself would deadlock, because a
  // blocking connection waits for the very thread that has to run the function.
  QtThreadHandOff::PostCall(g_emu_thread, "runOnEmuThread", std::move(func), Qt::BlockingQueuedConnection);
}

QString Hex8(u32 value)
{
  // Padded with zeros to eight lowercase digits, without a prefix: 0x1F80 gives 00001f80.
  return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

} // namespace

DebuggerWindow::DebuggerWindow()
{
  // The order matters: the connections and models need the widgets, createModels measures text in
  // the fonts that setupAdditionalUi sets, and setUIEnabled decides on the memory view from the
  // region chosen just before it.
  setupUi();
  setupAdditionalUi();
  connectSignals();
  createModels();
  setMemoryViewRegion(Bus::MemoryRegion::RAM);
  setUIEnabled(MainWindow::s_machine_paused, MainWindow::s_machine_exists);
  // Opened on a paused machine, the window shows its state at once; on a running one, the registers
  // say so until it pauses.
  if (MainWindow::s_machine_exists && MainWindow::s_machine_paused)
    refreshAll();
}

DebuggerWindow::~DebuggerWindow() = default;

void DebuggerWindow::setupUi()
{
  setObjectName(QStringLiteral("DebuggerWindow"));
  resize(1270, 800);
  setWindowTitle(tr("CPU Debugger"));
  setDockNestingEnabled(true);
  // A placeholder: setupAdditionalUi takes it out again, which leaves the whole window to the
  // docks.
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralwidget"));
  setCentralWidget(central);

  // The actions belong to the window, and most are shared by menu and toolbar, so enabling or
  // checking one changes both places. An empty tip or key and a null icon are skipped.
  const auto make_action = [this](const char* name, const QString& text, const QString& tip, const QKeySequence& key,
                                  const char* icon) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    action->setText(text);
    if (!tip.isEmpty())
      action->setToolTip(tip);
    if (!key.isEmpty())
      action->setShortcut(key);
    if (icon)
      action->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
    return action;
  };
  m_pause = make_action("actionPause", tr("&Pause/Continue"), tr("Pause/Continue"), QKeySequence(Qt::Key_F5),
                        "pause-line");
  // Checked means paused. The state is set from two sides, by the user and by the pause and resume
  // handlers, and only the user's change may send a request to the machine.
  m_pause->setCheckable(true);
  m_step_into = make_action("actionStepInto", tr("&Step Into"), tr("Step Into"), QKeySequence(Qt::Key_F11),
                            "debug-step-into-line");
  m_step_over = make_action("actionStepOver", tr("Step &Over"), tr("Step Over"), QKeySequence(Qt::Key_F10),
                            "debug-step-over-line");
  m_step_out = make_action("actionStepOut", tr("Step O&ut"), tr("Step Out"), QKeySequence(Qt::CTRL | Qt::Key_F11),
                           "debug-step-out-line");
  m_run_to_cursor = make_action("actionRunToCursor", tr("&Run To Cursor"), tr("Run To Cursor"),
                                QKeySequence(Qt::CTRL | Qt::Key_F10), "debugger-go-to-cursor");
  m_toggle_breakpoint = make_action("actionToggleBreakpoint", tr("Toggle &Breakpoint"), tr("Toggle Breakpoint"),
                                    QKeySequence(Qt::Key_F9), "debug-toggle-breakpoint");
  m_add_breakpoint = make_action("actionAddBreakpoint", tr("&Add Breakpoint"), tr("Add Breakpoint"),
                                 QKeySequence(Qt::CTRL | Qt::Key_F9), "add-line");
  m_clear_breakpoints = make_action("actionClearBreakpoints", tr("&Clear Breakpoints"), tr("Clear Breakpoints"),
                                    QKeySequence(Qt::CTRL | Qt::Key_Delete), "debugger-clear-breakpoint");
  m_go_to_pc = make_action("actionGoToPC", tr("&Go To PC"), tr("Go To PC"), QKeySequence(Qt::CTRL | Qt::Key_P),
                           "debugger-go-to-pc");
  m_go_to_address = make_action("actionGoToAddress", tr("Go To &Address"), tr("Go To Address"),
                                QKeySequence(Qt::CTRL | Qt::Key_G), "debugger-go-to-address");
  m_dump_address = make_action("actionDumpAddress", tr("&Dump Address"), QString(), QKeySequence(Qt::CTRL | Qt::Key_D),
                               "debugger-dump-address");
  m_trace = make_action("actionTrace", tr("&Trace"), tr("Trace"), QKeySequence(Qt::CTRL | Qt::Key_T),
                        "debug-trace-line");
  m_close = make_action("actionClose", tr("&Close"), QString(), QKeySequence(), nullptr);

  QMenu* debug_menu = menuBar()->addMenu(tr("&Debug"));
  debug_menu->setObjectName(QStringLiteral("menu_Debugger"));
  debug_menu->addAction(m_pause);
  debug_menu->addAction(m_run_to_cursor);
  debug_menu->addSeparator();
  debug_menu->addAction(m_go_to_pc);
  debug_menu->addAction(m_go_to_address);
  debug_menu->addAction(m_dump_address);
  debug_menu->addSeparator();
  debug_menu->addAction(m_trace);
  debug_menu->addSeparator();
  debug_menu->addAction(m_step_into);
  debug_menu->addAction(m_step_over);
  debug_menu->addAction(m_step_out);
  debug_menu->addSeparator();
  debug_menu->addAction(m_close);
  QMenu* bp_menu = menuBar()->addMenu(tr("Breakpoints"));
  bp_menu->setObjectName(QStringLiteral("menuBreakpoints"));
  bp_menu->addAction(m_add_breakpoint);
  bp_menu->addAction(m_toggle_breakpoint);
  bp_menu->addAction(m_clear_breakpoints);

  QToolBar* toolbar = new QToolBar(tr("toolBar"), this);
  toolbar->setObjectName(QStringLiteral("toolBar"));
  addToolBar(Qt::TopToolBarArea, toolbar);
  toolbar->addAction(m_pause);
  toolbar->addAction(m_run_to_cursor);
  toolbar->addSeparator();
  toolbar->addAction(m_go_to_pc);
  toolbar->addAction(m_go_to_address);
  toolbar->addAction(m_dump_address);
  toolbar->addSeparator();
  toolbar->addAction(m_add_breakpoint);
  toolbar->addAction(m_toggle_breakpoint);
  toolbar->addAction(m_clear_breakpoints);
  toolbar->addSeparator();
  toolbar->addAction(m_step_into);
  toolbar->addAction(m_step_over);
  toolbar->addAction(m_step_out);
  toolbar->addSeparator();
  toolbar->addAction(m_trace);

  const auto make_dock = [this](const char* name, const QString& title, Qt::DockWidgetArea area, QWidget* contents) {
    auto* dock = new QDockWidget(title, this);
    dock->setObjectName(QString::fromLatin1(name));
    dock->setWidget(contents);
    addDockWidget(area, dock);
    return dock;
  };
  const auto make_tree = [this](const char* name) {
    auto* view = new QTreeView(this);
    view->setObjectName(QString::fromLatin1(name));
    view->setRootIsDecorated(false);
    // One line of the fixed font per row: without this every changed row is measured again.
    view->setUniformRowHeights(true);
    return view;
  };

  m_code_view = make_tree("codeView");
  m_code_view->setHeaderHidden(true);
  make_dock("dockWidget_2", tr("Disassembly"), Qt::TopDockWidgetArea, m_code_view);
  m_register_view = make_tree("registerView");
  m_register_view->setMaximumWidth(220);
  make_dock("dockWidget_3", tr("Registers"), Qt::TopDockWidgetArea, m_register_view);

  auto* memory_contents = new QWidget(this);
  memory_contents->setObjectName(QStringLiteral("dockWidgetContents_3"));
  auto* memory_layout = new QVBoxLayout(memory_contents);
  m_memory_view = new MemoryViewWidget(memory_contents);
  m_memory_view->setObjectName(QStringLiteral("memoryView"));
  memory_layout->addWidget(m_memory_view);
  auto* region_row = new QHBoxLayout();
  // The four buttons get the same parent, which is what makes them exclude one another;
  // setMemoryViewRegion has to suspend that to change the choice from code.
  const auto make_radio = [memory_contents, region_row](const char* name, const QString& text) {
    auto* radio = new QRadioButton(text, memory_contents);
    radio->setObjectName(QString::fromLatin1(name));
    region_row->addWidget(radio);
    return radio;
  };
  m_region_ram = make_radio("memoryRegionRAM", tr("RAM"));
  m_region_ram->setChecked(true);
  m_region_scratchpad = make_radio("memoryRegionScratchpad", tr("Scratchpad"));
  m_region_exp1 = make_radio("memoryRegionEXP1", tr("EXP1"));
  m_region_bios = make_radio("memoryRegionBIOS", tr("BIOS"));
  region_row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  memory_layout->addLayout(region_row);
  auto* search_row = new QHBoxLayout();
  m_search_string = new QLineEdit(memory_contents);
  m_search_string->setObjectName(QStringLiteral("memorySearchString"));
  m_search_button = new QPushButton(tr("Search"), memory_contents);
  m_search_button->setObjectName(QStringLiteral("memorySearch"));
  search_row->addWidget(m_search_string);
  search_row->addWidget(m_search_button);
  memory_layout->addLayout(search_row);
  QDockWidget* memory_dock = make_dock("dockWidget", tr("Memory"), Qt::BottomDockWidgetArea, memory_contents);
  // Leaves out the closable feature, so this dock can be moved and floated but not closed.
  memory_dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  QSizePolicy memory_policy = memory_dock->sizePolicy();
  memory_policy.setHorizontalStretch(1);
  memory_dock->setSizePolicy(memory_policy);

  m_breakpoints = new QTreeWidget(this);
  m_breakpoints->setObjectName(QStringLiteral("breakpointsWidget"));
  m_breakpoints->setColumnCount(4);
  m_breakpoints->setHeaderLabels({tr("#"), tr("Address"), tr("Type"), tr("Hit Count")});
  m_breakpoints->setSelectionMode(QAbstractItemView::SingleSelection);
  m_breakpoints->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_breakpoints->setSortingEnabled(true);
  m_breakpoints->header()->setMinimumSectionSize(20);
  m_breakpoints->setRootIsDecorated(false);
  m_breakpoints->setMaximumWidth(290);
  make_dock("dockWidget_5", tr("Breakpoints"), Qt::BottomDockWidgetArea, m_breakpoints);

  m_stack_view = make_tree("stackView");
  m_stack_view->setMaximumWidth(220);
  make_dock("dockWidget_4", tr("Stack"), Qt::BottomDockWidgetArea, m_stack_view);

  QStatusBar* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("statusbar"));
  setStatusBar(status);
}

void DebuggerWindow::setupAdditionalUi()
{
  setWindowIcon(QtHost::GetAppIcon());
  const QFont font = DebuggerFont();
  m_code_view->setFont(font);
  m_register_view->setFont(font);
  m_stack_view->setFont(font);
  m_memory_view->setViewFont(font);
  // Without this policy the two views would not emit customContextMenuRequested, which
  // connectSignals hooks up for both.
  m_code_view->setContextMenuPolicy(Qt::CustomContextMenu);
  m_breakpoints->setContextMenuPolicy(Qt::CustomContextMenu);
  // takeCentralWidget hands ownership to the caller, so the widget has to be deleted here.
  delete takeCentralWidget();
}

void DebuggerWindow::connectSignals()
{
  connect(g_emu_thread, &EmuThread::systemPaused, this, &DebuggerWindow::onSystemPaused);
  connect(g_emu_thread, &EmuThread::systemResumed, this, &DebuggerWindow::onSystemResumed);
  connect(g_emu_thread, &EmuThread::systemStarted, this, &DebuggerWindow::onSystemStarted);
  connect(g_emu_thread, &EmuThread::systemDestroyed, this, &DebuggerWindow::onSystemDestroyed);
  connect(g_emu_thread, &EmuThread::debuggerMessageReported, this, &DebuggerWindow::onDebuggerMessageReported);

  // Unlike triggered, toggled also fires when code changes the check state, so a setChecked on
  // this action needs a signal blocker around it.
  connect(m_pause, &QAction::toggled, this, &DebuggerWindow::onPauseActionToggled);
  connect(m_run_to_cursor, &QAction::triggered, this, &DebuggerWindow::onRunToCursorTriggered);
  connect(m_go_to_pc, &QAction::triggered, this, &DebuggerWindow::onGoToPCTriggered);
  connect(m_go_to_address, &QAction::triggered, this, &DebuggerWindow::onGoToAddressTriggered);
  connect(m_dump_address, &QAction::triggered, this, &DebuggerWindow::onDumpAddressTriggered);
  connect(m_trace, &QAction::triggered, this, &DebuggerWindow::onTraceTriggered);
  connect(m_step_into, &QAction::triggered, this, &DebuggerWindow::onStepIntoActionTriggered);
  connect(m_step_over, &QAction::triggered, this, &DebuggerWindow::onStepOverActionTriggered);
  connect(m_step_out, &QAction::triggered, this, &DebuggerWindow::onStepOutActionTriggered);
  connect(m_add_breakpoint, &QAction::triggered, this, &DebuggerWindow::onAddBreakpointTriggered);
  connect(m_toggle_breakpoint, &QAction::triggered, this, &DebuggerWindow::onToggleBreakpointTriggered);
  connect(m_clear_breakpoints, &QAction::triggered, this, &DebuggerWindow::onClearBreakpointsTriggered);
  connect(m_close, &QAction::triggered, this, &DebuggerWindow::close);

  connect(m_code_view, &QTreeView::activated, this, &DebuggerWindow::onCodeViewItemActivated);
  connect(m_code_view, &QTreeView::customContextMenuRequested, this, &DebuggerWindow::onCodeViewContextMenuRequested);
  connect(m_breakpoints, &QTreeWidget::customContextMenuRequested, this,
          &DebuggerWindow::onBreakpointListContextMenuRequested);

  // clicked is not emitted by setChecked, so the changes that setMemoryViewRegion makes to these
  // buttons do not come back through here.
  connect(m_region_ram, &QRadioButton::clicked, this, [this]() { setMemoryViewRegion(Bus::MemoryRegion::RAM); });
  connect(m_region_exp1, &QRadioButton::clicked, this, [this]() { setMemoryViewRegion(Bus::MemoryRegion::EXP1); });
  connect(m_region_scratchpad, &QRadioButton::clicked, this,
          [this]() { setMemoryViewRegion(Bus::MemoryRegion::Scratchpad); });
  connect(m_region_bios, &QRadioButton::clicked, this, [this]() { setMemoryViewRegion(Bus::MemoryRegion::BIOS); });

  connect(m_search_button, &QPushButton::clicked, this, &DebuggerWindow::onMemorySearchTriggered);
  connect(m_search_string, &QLineEdit::textChanged, this, &DebuggerWindow::onMemorySearchStringChanged);
}

void DebuggerWindow::createModels()
{
  m_code_model = new DebuggerCodeModel(this);
  // The header has no columns until the model is set, and a width given to a missing column is
  // dropped, so the model comes first.
  m_code_view->setModel(m_code_model);
  // The address and bytes columns fit their widest texts in the view's font.
  const int address_width = std::max(80, TextColumnWidth(m_code_view, QStringLiteral("0xFFFFFFFF")));
  const int bytes_width = std::max(80, TextColumnWidth(m_code_view, QStringLiteral("FFFFFFFF")));
  m_code_view->setColumnWidth(0, 40);
  m_code_view->setColumnWidth(1, address_width);
  m_code_view->setColumnWidth(2, bytes_width);
  m_code_view->setColumnWidth(3, 250);
  // What the other four columns leave of the view's present width. With the two measured columns
  // at their minimum of 80, those four take 450 pixels.
  m_code_view->setColumnWidth(4, m_code_view->width() - (40 + address_width + bytes_width + 250));

  m_registers_model = new DebuggerRegistersModel(this);
  m_register_view->setModel(m_registers_model);

  m_stack_model = new DebuggerStackModel(this);
  m_stack_view->setModel(m_stack_model);

  m_breakpoints->setColumnWidth(0, 50);
  m_breakpoints->setColumnWidth(1, std::max(80, TextColumnWidth(m_breakpoints, QStringLiteral("0xFFFFFFFF"))));
  m_breakpoints->setColumnWidth(2, 50);
  m_breakpoints->setColumnWidth(3, 40);
}

void DebuggerWindow::setUIEnabled(bool enabled, bool allow_pause)
{
  // The pause action has a flag of its own because it must work while the machine runs, when the
  // rest is off. The signal handlers use three pairs: false and true while running, true and true
  // when paused, false and false without a machine.
  m_pause->setEnabled(allow_pause);
  for (QWidget* widget : {static_cast<QWidget*>(m_code_view), static_cast<QWidget*>(m_register_view),
                          static_cast<QWidget*>(m_stack_view), static_cast<QWidget*>(m_region_ram), static_cast<QWidget*>(m_region_scratchpad),
                          static_cast<QWidget*>(m_region_exp1), static_cast<QWidget*>(m_region_bios)})
  {
    widget->setEnabled(enabled);
  }
  // Has to follow the loop, since it asks whether the code view is enabled.
  updateMemoryViewEnabled();
  for (QAction* action : {m_run_to_cursor, m_add_breakpoint, m_toggle_breakpoint, m_clear_breakpoints,
                          m_dump_address, m_step_into, m_step_over, m_step_out, m_go_to_address, m_go_to_pc, m_trace})
  {
    action->setEnabled(enabled);
  }
}

void DebuggerWindow::updateMemoryViewEnabled()
{
  // A region without host memory (EXP1) stays disabled and blank.
  m_memory_view->setEnabled(m_code_view->isEnabled() && Bus::GetMemoryRegionPointer(m_active_memory_region));
}

void DebuggerWindow::onSystemStarted()
{
  setUIEnabled(false, true);
}

void DebuggerWindow::onSystemDestroyed()
{
  setUIEnabled(false, false);
}

void DebuggerWindow::onSystemPaused()
{
  setUIEnabled(true, true);
  refreshAll();
  // Without the blocker, checking the action would call onPauseActionToggled and request a pause
  // that has already happened.
  const QSignalBlocker blocker(m_pause);
  m_pause->setChecked(true);
}

void DebuggerWindow::onSystemResumed()
{
  // A single step pauses again within one instruction. When it already has, its systemPaused is
  // queued behind this signal and keeps the window as it is; disabling everything only to enable it
  // again would re-lay out every tool button and view of the window on each step.
  if (System::IsPaused())
    return;
  setUIEnabled(false, true);
  // Unblocked, unchecking would run onPauseActionToggled, which would take another snapshot and
  // send a resume request to a machine that already runs.
  const QSignalBlocker blocker(m_pause);
  m_pause->setChecked(false);
}

void DebuggerWindow::onDebuggerMessageReported(const QString& message)
{
  // A timeout of 0 keeps the text until another message replaces it or it is cleared.
  statusBar()->showMessage(message, 0);
}

void DebuggerWindow::refreshAll()
{
  // Needs a paused machine. The copies made by these two calls are what the register and stack
  // views go on showing until the next refresh.
  m_registers_model->updateValues();
  m_stack_model->updateValues();
  // The memory view was given the region's host pointer in setMemoryViewRegion, so only a repaint
  // is requested here.
  m_memory_view->viewport()->update();
  m_code_model->setProgramCounter(CPU::g_state.pc);
  scrollToPC();
}

void DebuggerWindow::scrollToPC()
{
  scrollToCodeAddress(CPU::g_state.pc);
}

void DebuggerWindow::scrollToCodeAddress(u32 address)
{
  m_code_model->moveWindowToAddress(address);
  // Lets pending work, such as the view's layout after a model reset, finish before the scroll.
  // User input stays queued, but queued signals may be handled inside this call and move the
  // window, so the row is computed after it.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const int row = m_code_model->rowForAddress(address);
  // An address below the window fails the upper check, because the unsigned difference wraps to a
  // large row. With a window start of 0x8000C000, address 0x80000000 gives row 0x3FFFD000.
  if (row >= 0 && row < m_code_model->rowCount())
    m_code_view->scrollTo(m_code_model->index(row, 0), QAbstractItemView::EnsureVisible);
}

void DebuggerWindow::onPauseActionToggled(bool paused)
{
  // On continuing, the registers shown now become the reference for the next pause, and the views
  // are disabled at once without waiting for systemResumed. A pause changes nothing here; the
  // views are enabled when systemPaused arrives.
  if (!paused)
  {
    m_registers_model->snapshotValues();
    setUIEnabled(false, true);
  }
  g_emu_thread->setSystemPaused(paused, false);
}

// A step leaves the actions enabled while its one instruction runs (onSystemResumed), so a second
// press, from key repeat for instance, can arrive before the machine has paused again: it is dropped.
void DebuggerWindow::onStepIntoActionTriggered()
{
  if (!System::IsPaused())
    return;
  // The snapshot has to precede the step: once the CPU has moved on and the pause has refreshed
  // the values, the old ones are gone.
  m_registers_model->snapshotValues();
  g_emu_thread->singleStepCPU();
}

void DebuggerWindow::onStepOverActionTriggered()
{
  if (!System::IsPaused())
    return;
  bool added = false;
  // The answer decides what happens next, hence the blocking call. When no breakpoint could be
  // set, stepping over falls back to a single step, which takes its own snapshot.
  RunOnEmuThreadBlocking([&added]() { added = CPU::AddStepOverBreakpoint(); });
  if (!added)
  {
    onStepIntoActionTriggered();
    return;
  }
  m_registers_model->snapshotValues();
  g_emu_thread->setSystemPaused(false, false);
}

void DebuggerWindow::onStepOutActionTriggered()
{
  if (!System::IsPaused())
    return;
  bool added = false;
  // Unlike stepping over, this has no fallback: resuming without the breakpoint would let the
  // machine run on with no stop at the end of the function, so it stays paused and the user is
  // told.
  RunOnEmuThreadBlocking([&added]() { added = CPU::AddStepOutBreakpoint(STEP_OUT_SEARCH_INSTRUCTIONS); });
  if (!added)
  {
    QtDialogs::Critical(this, tr("Debugger"), tr("Failed to add step-out breakpoint, are you in a valid function?"));
    return;
  }
  m_registers_model->snapshotValues();
  g_emu_thread->setSystemPaused(false, false);
}

std::optional<u32> DebuggerWindow::selectedCodeAddress() const
{
  const QModelIndexList selected = m_code_view->selectionModel()->selectedIndexes();
  if (selected.isEmpty())
    return std::nullopt;
  // A selected row contributes one index per column, all with the same row, so the first will do.
  return m_code_model->addressForRow(selected.first().row());
}

void DebuggerWindow::runToAddress(u32 address)
{
  // Breakpoint and resume travel in one function, so the machine cannot start before the
  // breakpoint has been requested. The first flag is true here, whereas the breakpoints a user
  // adds pass false.
  PostToEmuThread([address]() {
    CPU::AddBreakpoint(CPU::BreakpointType::Execute, address, true, true);
    System::PauseSystem(false);
  });
}

void DebuggerWindow::onRunToCursorTriggered()
{
  const std::optional<u32> address = selectedCodeAddress();
  if (!address.has_value())
  {
    QtDialogs::Critical(this, windowTitle(), tr("No address selected."));
    return;
  }
  runToAddress(address.value());
}

void DebuggerWindow::onGoToPCTriggered()
{
  scrollToPC();
}

void DebuggerWindow::onGoToAddressTriggered()
{
  const std::optional<unsigned> address =
    QtUtils::PromptForAddress(this, windowTitle(), tr("Enter code address:"), true);
  if (address.has_value())
    scrollToCodeAddress(address.value());
}

void DebuggerWindow::onDumpAddressTriggered()
{
  const std::optional<unsigned> address =
    QtUtils::PromptForAddress(this, windowTitle(), tr("Enter memory address:"), false);
  if (address.has_value())
    scrollToMemoryAddress(address.value());
}

bool DebuggerWindow::scrollToMemoryAddress(u32 address)
{
  // Regions are looked up by physical address, while the code view and the registers supply
  // virtual ones.
  const u32 physical = CPU::VirtualAddressToPhysical(address);
  const std::optional<Bus::MemoryRegion> region = Bus::GetMemoryRegionForAddress(physical);
  if (!region.has_value())
    return false;
  setMemoryViewRegion(region.value());
  const u32 start = Bus::GetMemoryRegionStart(region.value());
  const u32 size = Bus::GetMemoryRegionEnd(region.value()) - start;
  if (size != 0)
  {
    const u32 offset = std::min(size - 1, physical - start);
    m_memory_view->verticalScrollBar()->setValue(static_cast<int>(offset / 16));
    m_memory_view->horizontalScrollBar()->setValue(0);
  }
  return true;
}

std::optional<u32> DebuggerWindow::GetLoadStoreAddress(u32 instruction, u32 base)
{
  // The low 16 bits are a signed offset. With a base of 0x80010000, 0xFFF8 means -8 and gives
  // 0x8000FFF8; without the sign extension the result would be 0x10000 too high.
  const u32 target = base + static_cast<u32>(static_cast<s32>(static_cast<s16>(instruction & 0xFFFF)));
  switch (instruction >> 26)
  {
    case 0x20: // lb
    case 0x21: // lh
    case 0x23: // lw
    case 0x24: // lbu
    case 0x25: // lhu
    case 0x28: // sb
    case 0x29: // sh
    case 0x2B: // sw
    case 0x32: // lwc2
    case 0x3A: // swc2
      return target;
    case 0x22: // lwl
    case 0x26: // lwr
    case 0x2A: // swl
    case 0x2E: // swr
      // These four transfer part of the aligned word around the address, so the start of that word
      // is returned: 0x80010003 gives 0x80010000.
      return target & ~3u;
    default:
      return std::nullopt;
  }
}

bool DebuggerWindow::followLoadStoreAddress(u32 address)
{
  u32 instruction;
  if (!CPU::SafeReadInstruction(address, &instruction))
    return false;
  // Bits 21 to 25 name the base register. 0x8FBF0014 has opcode 0x23, register 29 and offset 0x14,
  // so with 0x801FFF00 in that register it leads to 0x801FFF14. The register is read as it stands
  // now, which is exact for the instruction at the program counter; for another row, code that
  // runs in between may still change it.
  const std::optional<u32> target = GetLoadStoreAddress(instruction, CPU::g_state.r[(instruction >> 21) & 31]);
  if (!target.has_value())
    return false;
  // The result is ignored: true from this method tells that the instruction is a load or store,
  // not that its address lies in a region.
  scrollToMemoryAddress(target.value());
  return true;
}

void DebuggerWindow::onCodeViewItemActivated(QModelIndex index)
{
  if (!index.isValid() || index.column() > 4)
    return;
  const u32 address = m_code_model->addressForRow(index.row());
  // The column picks the action: address and bytes open the memory view at the instruction itself,
  // the comment follows its load or store, and the remaining two, marker and instruction text,
  // toggle a breakpoint.
  switch (index.column())
  {
    case 1:
    case 2:
      scrollToMemoryAddress(address);
      break;
    case 4:
      followLoadStoreAddress(address);
      break;
    default:
      toggleBreakpoint(address);
      break;
  }
}

void DebuggerWindow::onCodeViewContextMenuRequested(const QPoint& pt)
{
  const QModelIndex index = m_code_view->indexAt(pt);
  if (!index.isValid())
    return;
  // Taken once and captured by value in the entries below, so they keep to the clicked instruction
  // even if the code window moves while the menu is open.
  const u32 address = m_code_model->addressForRow(index.row());
  QMenu menu;
  // The disabled first entry serves as the menu's caption.
  menu.addAction(QStringLiteral("0x%1").arg(Hex8(address)))->setEnabled(false);
  menu.addSeparator();
  connect(menu.addAction(QIcon::fromTheme(QStringLiteral("debug-toggle-breakpoint")), tr("Toggle &Breakpoint")),
          &QAction::triggered, this, [this, address]() { toggleBreakpoint(address); });
  connect(menu.addAction(QIcon::fromTheme(QStringLiteral("debugger-go-to-cursor")), tr("&Run To Cursor")),
          &QAction::triggered, this, [this, address]() { runToAddress(address); });
  menu.addSeparator();
  connect(menu.addAction(QIcon::fromTheme(QStringLiteral("debugger-go-to-address")), tr("View in &Dump")),
          &QAction::triggered, this, [this, address]() { scrollToMemoryAddress(address); });
  connect(menu.addAction(QIcon::fromTheme(QStringLiteral("debug-trace-line")), tr("&Follow Load/Store")),
          &QAction::triggered, this, [this, address]() { followLoadStoreAddress(address); });
  menu.exec(m_code_view->mapToGlobal(pt));
}

// Brings an answer from the emulation thread back to the UI thread. The target window is looked up
// only when the call runs there, so a function passed in works on the pointer it is handed and
// must not capture a window of its own.
void DebuggerWindow::PostToDebugger(std::function<void(DebuggerWindow*)> func)
{
  if (!g_main_window)
    return;
  QtThreadHandOff::PostCall(g_main_window, "runOnUIThread", [func = std::move(func)]() {
    // The window may have been closed while the answer was on its way.
    if (auto* window = g_main_window ? qobject_cast<DebuggerWindow*>(g_main_window->debuggerWindow()) : nullptr)
      func(window);
  });
}

void DebuggerWindow::toggleBreakpoint(u32 address)
{
  PostToEmuThread([address]() {
    // Whether to add or remove is decided on the emulation thread from the CPU's own breakpoints,
    // not from the marks on screen. Two quick toggles are thus handled one after the other, the
    // second seeing what the first has done.
    const bool present = CPU::IsBreakpointSet(CPU::BreakpointType::Execute, address);
    const bool done = present ? CPU::RemoveBreakpoint(CPU::BreakpointType::Execute, address) :
                                CPU::AddBreakpoint(CPU::BreakpointType::Execute, address, false, true);
    if (!done)
      return;
    // The list is copied here, on the thread that changes it, and travels with the answer, so the
    // UI thread does not read it while it may be changing. A failed change posts nothing and
    // leaves the display as it is.
    PostToDebugger([address, added = !present, bps = CPU::GetBreakpointList(false)](DebuggerWindow* window) {
      window->m_code_model->setBreakpointMark(address, added);
      window->refreshBreakpointList(bps);
    });
  });
}

void DebuggerWindow::addBreakpoint(CPU::BreakpointType type, u32 address)
{
  PostToEmuThread([type, address]() {
    const bool added = CPU::AddBreakpoint(type, address, false, true);
    PostToDebugger([type, address, added, bps = CPU::GetBreakpointList(false)](DebuggerWindow* window) {
      // Reported from the posted answer because widgets may be used only on the UI thread. Marks
      // and list stay as they were.
      if (!added)
      {
        QtDialogs::Critical(window, window->windowTitle(),
                            tr("Failed to add breakpoint. A breakpoint may already exist at this address."));
        return;
      }
      // The code view marks execution breakpoints only; those for reads and writes appear just in
      // the list.
      if (type == CPU::BreakpointType::Execute)
        window->m_code_model->setBreakpointMark(address, true);
      window->refreshBreakpointList(bps);
    });
  });
}

void DebuggerWindow::removeBreakpoint(CPU::BreakpointType type, u32 address)
{
  PostToEmuThread([type, address]() {
    const bool removed = CPU::RemoveBreakpoint(type, address);
    PostToDebugger([type, address, removed, bps = CPU::GetBreakpointList(false)](DebuggerWindow* window) {
      if (!removed)
      {
        QtDialogs::Critical(window, window->windowTitle(), tr("Failed to remove breakpoint. This breakpoint may not exist."));
        return;
      }
      // Removing a read or write breakpoint must not take away an execution mark at the same
      // address.
      if (type == CPU::BreakpointType::Execute)
        window->m_code_model->setBreakpointMark(address, false);
      window->refreshBreakpointList(bps);
    });
  });
}

void DebuggerWindow::onAddBreakpointTriggered()
{
  DebuggerAddBreakpointDialog dialog(this);
  // Accepted comes only after okClicked has stored a parsed address, so the getters hold the
  // user's input here; cancelling changes nothing.
  if (dialog.exec() == QDialog::Accepted)
    addBreakpoint(dialog.getType(), dialog.getAddress());
}

void DebuggerWindow::onToggleBreakpointTriggered()
{
  // Without a selection this does nothing, where running to the cursor shows an error.
  if (const std::optional<u32> address = selectedCodeAddress(); address.has_value())
    toggleBreakpoint(address.value());
}

void DebuggerWindow::onClearBreakpointsTriggered()
{
  // Marks and list are emptied at once and not through PostToDebugger as in the other breakpoint
  // actions, since no answer comes back from the clearing.
  m_code_model->clearBreakpointMarks();
  m_breakpoints->clear();
  PostToEmuThread(&CPU::ClearBreakpoints);
}

void DebuggerWindow::onBreakpointListContextMenuRequested()
{
  const QList<QTreeWidgetItem*> selected = m_breakpoints->selectedItems();
  if (selected.size() != 1)
    return;
  const QTreeWidgetItem* item = selected.first();
  // Type and address are read from the user data that refreshBreakpointList stores, not from the
  // displayed texts. They are copied because an answer arriving while the menu is open may rebuild
  // the list and delete the item.
  const auto type = static_cast<CPU::BreakpointType>(item->data(2, Qt::UserRole).toUInt());
  const u32 address = item->data(1, Qt::UserRole).toUInt();
  QMenu menu(this);
  connect(menu.addAction(tr("&Remove")), &QAction::triggered, this,
          [this, type, address]() { removeBreakpoint(type, address); });
  menu.exec(QCursor::pos());
}

void DebuggerWindow::refreshBreakpointList(const CPU::BreakpointArray& bps)
{
  // The list is rebuilt from scratch. This deletes the old items and with them the selection, so
  // no item pointer may be kept across a call.
  m_breakpoints->clear();
  for (const CPU::Breakpoint& bp : bps)
  {
    auto* item = new QTreeWidgetItem();
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, bp.enabled ? Qt::Checked : Qt::Unchecked);
    item->setText(0, QString::number(bp.number));
    // toUpper also changes the prefix, so the first two characters are put back: 0x8001abcd
    // becomes 0X8001ABCD and then 0x8001ABCD.
    item->setText(1, QStringLiteral("0x%1").arg(bp.address, 8, 16, QLatin1Char('0')).toUpper().replace(0, 2, QStringLiteral("0x")));
    item->setText(2, QString::fromUtf8(CPU::GetBreakpointTypeName(bp.type)));
    item->setText(3, QString::number(bp.hit_count));
    item->setData(0, Qt::UserRole, bp.number);
    item->setData(1, Qt::UserRole, bp.address);
    item->setData(2, Qt::UserRole, static_cast<u32>(bp.type));
    m_breakpoints->addTopLevelItem(item);
  }
}

void DebuggerWindow::setMemoryViewRegion(Bus::MemoryRegion region)
{
  // Memory lookups and searches call this every time, so a target in the region already shown
  // leaves the data and the buttons untouched.
  if (m_active_memory_region == region)
    return;
  m_active_memory_region = region;
  const u32 start = Bus::GetMemoryRegionStart(region);
  const u32 end = Bus::GetMemoryRegionEnd(region);
  m_memory_view->setData(start, Bus::GetMemoryRegionPointer(region), end - start);
  // Looks at m_active_memory_region, so it has to come after the assignment above.
  updateMemoryViewEnabled();

  const std::pair<QRadioButton*, Bus::MemoryRegion> buttons[] = {{m_region_ram, Bus::MemoryRegion::RAM},
                                                                 {m_region_exp1, Bus::MemoryRegion::EXP1},
                                                                 {m_region_scratchpad, Bus::MemoryRegion::Scratchpad},
                                                                 {m_region_bios, Bus::MemoryRegion::BIOS}};
  // Exclusive buttons cannot all be unchecked while one of them is checked.
  for (const auto& [button, button_region] : buttons)
  {
    const QSignalBlocker blocker(button);
    button->setAutoExclusive(false);
    button->setChecked(region == button_region);
  }
  // Exclusivity returns in a second pass, once all four states are final; from then on a click
  // unchecks the other buttons again.
  for (const auto& [button, button_region] : buttons)
    button->setAutoExclusive(true);
  m_memory_view->viewport()->update();
}

std::optional<DebuggerWindow::SearchPattern> DebuggerWindow::ParseSearchPattern(const QString& text)
{
  SearchPattern result;
  // Digits fill each byte from its high half. The text 8? 01 gives the pattern bytes 80 01 with
  // the mask bytes F0 FF: a question mark leaves its half of the mask at 0.
  bool high_nibble = true;
  for (const QChar ch : text)
  {
    // Blanks are skipped without touching the nibble state, so 1 2 means the one byte 12 and not
    // two bytes.
    if (ch == QLatin1Char(' '))
      continue;
    u8 value;
    u8 mask;
    if (ch == QLatin1Char('?'))
    {
      value = 0;
      mask = 0;
    }
    else if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
    {
      value = static_cast<u8>(ch.unicode() - '0');
      mask = 0xF;
    }
    else if (ch >= QLatin1Char('a') && ch <= QLatin1Char('f'))
    {
      value = static_cast<u8>(ch.unicode() - 'a' + 10);
      mask = 0xF;
    }
    else if (ch >= QLatin1Char('A') && ch <= QLatin1Char('F'))
    {
      value = static_cast<u8>(ch.unicode() - 'A' + 10);
      mask = 0xF;
    }
    else
    {
      return std::nullopt;
    }
    if (high_nibble)
    {
      // The byte begins with its low half masked out. An odd digit at the end leaves it that way,
      // so a lone 8 becomes pattern 80 with mask F0. Adding to both arrays together keeps them the
      // same length, as the search is given just one.
      result.pattern.push_back(static_cast<u8>(value << 4));
      result.mask.push_back(static_cast<u8>(mask << 4));
    }
    else
    {
      result.pattern.back() |= value;
      result.mask.back() |= mask;
    }
    high_nibble = !high_nibble;
  }
  // The text held nothing but blanks, so there is no byte to search for.
  if (result.pattern.empty())
    return std::nullopt;
  return result;
}

void DebuggerWindow::onMemorySearchTriggered()
{
  // Comes first, so that a search which ends early or finds nothing does not leave the previous
  // match highlighted.
  m_memory_view->clearHighlightRange();
  // Guest memory is read here, so only while the machine stands still.
  if (!m_code_view->isEnabled())
    return;
  const QString text = m_search_string->text();
  if (text.isEmpty())
    return;
  const std::optional<SearchPattern> pattern = ParseSearchPattern(text);
  if (!pattern.has_value())
  {
    QtDialogs::Critical(this, windowTitle(), tr("Invalid search pattern. It should contain hex digits or question marks."));
    return;
  }
  const u32 length = static_cast<u32>(pattern->pattern.size());
  // Continues behind the last match, or starts at 0 after the text was edited.
  std::optional<u32> found =
    Bus::SearchMemory(m_next_memory_search_address, pattern->pattern.data(), pattern->mask.data(), length);
  bool wrapped = false;
  if (!found.has_value())
  {
    // The second pass starts over from 0. If the first one already did, this repeats it on
    // unchanged memory, so a fresh search without a match ends in not found and does not claim to
    // have wrapped.
    found = Bus::SearchMemory(0, pattern->pattern.data(), pattern->mask.data(), length);
    if (!found.has_value())
    {
      statusBar()->showMessage(tr("Pattern not found."));
      return;
    }
    wrapped = true;
  }
  // One byte on and not one pattern length, so overlapping matches are found too: after a hit at
  // 0x1000 the next search starts at 0x1001.
  m_next_memory_search_address = found.value() + 1;
  // Scrolling comes first because it may switch the region, and the highlight is counted from the
  // start of the region shown. A match at 0x1F800010 in a region starting at 0x1F800000 is
  // highlighted from offset 0x10.
  if (scrollToMemoryAddress(found.value()))
  {
    const u64 offset = found.value() - Bus::GetMemoryRegionStart(m_active_memory_region);
    m_memory_view->setHighlightRange(offset, offset + length);
  }
  statusBar()->showMessage(wrapped ? tr("Pattern found at 0x%1 (passed the end of memory).").arg(Hex8(found.value())) :
                                     tr("Pattern found at 0x%1.").arg(Hex8(found.value())));
}

void DebuggerWindow::onMemorySearchStringChanged()
{
  // A position left over from another pattern would skip earlier matches, so an edit makes the
  // next search start at the bottom of memory.
  m_next_memory_search_address = 0;
}

void DebuggerWindow::onTraceTriggered()
{
  // Goes by the CPU's own flag, so the window keeps no trace state that could disagree with it.
  if (CPU::IsExecutionTraceEnabled())
  {
    PostToEmuThread(&CPU::StopExecutionTrace);
    QtDialogs::Critical(this, windowTitle(), tr("Trace logging to cpu_log.txt stopped."));
    return;
  }
  QtDialogs::Critical(
    this, windowTitle(),
    tr("Trace logging started to cpu_log.txt.\nThis file can be several gigabytes, so be aware of SSD wear."));
  PostToEmuThread(&CPU::StartExecutionTrace);
}

void DebuggerWindow::closeEvent(QCloseEvent* event)
{
  // Removes every connection from the emulation thread to this window in one call, so later pauses
  // and resumes no longer reach a closed window.
  disconnect(g_emu_thread, nullptr, this, nullptr);
  // The breakpoints would otherwise outlive the list they are managed from and go on stopping the
  // machine. The posted function holds nothing of the window, so it may run after the window is
  // gone.
  PostToEmuThread(&CPU::ClearBreakpoints);
  QMainWindow::closeEvent(event);
  // Emitted last, so that a receiver which disposes of the window does not take it away from code
  // still to run here.
  emit closed();
}
