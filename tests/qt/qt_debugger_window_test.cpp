// The CPU debugger window over a guest booted on the emulation thread: pausing and stepping,
// breakpoints and their answers, following loads and stores, the memory search, the trace, and
// closing the window while an answer is on its way.
#include "qt/debuggermodels.h"
#include "qt/debuggerwindow.h"
#include "qt/mainwindow.h"
#include "qt/memoryviewwidget.h"
#include "qt/qtemuthread.h"
#include "qt_demo_bios.h"
#include "qt_test_support.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <semaphore>
#include <unistd.h>

namespace {

// Addresses in qt_debugger_guest.s.
constexpr u32 SUBROUTINE = 0xBFC00020;
constexpr u32 SUB_LWL = SUBROUTINE + 8;
constexpr u32 SUB_RETURN = SUBROUTINE + 28;
constexpr u32 MAIN_JAL = 0xBFC00048;
constexpr u32 MAIN_ADDIU = MAIN_JAL + 8;
constexpr u32 DATA = 0x80010040;
constexpr u32 COPIED_WORD = (DATA + 20) & 0x1FFFFFFF; // the subroutine's copy of the turn's low byte
constexpr u32 TURNS_WORD = (DATA + 24) & 0x1FFFFFFF;

QString Hex(u32 value)
{
  return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0')).toUpper().replace(0, 2, QStringLiteral("0x"));
}

u32 RAMWord(u32 physical)
{
  u32 value;
  std::memcpy(&value, Bus::g_ram_base + physical, sizeof(value));
  return value;
}

void RunOnEmuThreadAndWait(std::function<void()> func)
{
  QMetaObject::invokeMethod(g_emu_thread, "runOnEmuThread", Qt::BlockingQueuedConnection,
                            Q_ARG(std::function<void()>, std::move(func)));
}

class DebuggerWindowTest : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    ASSERT_TRUE(QResource::registerResource(QStringLiteral(VORLAX_QT_RCC_PATH)));
    s_settings = new MemorySettingsInterface();
    Error error;
    ASSERT_TRUE(StartDemoProcess(*s_settings, VORLAX_DEBUGGER_BIOS, &error)) << error.GetDescription();
    EmuThread::start(false);
    s_dialogs = new DialogQueue(); // this machine may have no audio device
    s_main = new MainWindow();
    QSignalSpy started(g_emu_thread, &EmuThread::systemStarted);
    g_emu_thread->bootSystem(std::make_shared<SystemBootParameters>());
    ASSERT_TRUE(WaitFor([&]() { return started.count() > 0; }));
    delete s_dialogs;
    s_dialogs = nullptr;
  }

  static void TearDownTestSuite()
  {
    EmuThread::stop();
    delete s_main;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    System::ProcessShutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    delete s_settings;
  }

  void SetUp() override
  {
    // Each case starts paused, with the subroutine's turns under way.
    g_emu_thread->setSystemPaused(true, true);
    ASSERT_TRUE(WaitFor([]() { return MainWindow::s_machine_paused; }));
    QMetaObject::invokeMethod(s_main, "openCPUDebugger", Qt::DirectConnection);
    m_window = qobject_cast<DebuggerWindow*>(s_main->debuggerWindow());
    ASSERT_NE(m_window, nullptr);
    m_code_view = m_window->findChild<QTreeView*>(QStringLiteral("codeView"));
    m_code_model = qobject_cast<DebuggerCodeModel*>(m_code_view->model());
    m_breakpoints = m_window->findChild<QTreeWidget*>(QStringLiteral("breakpointsWidget"));
    m_memory_view = m_window->findChild<MemoryViewWidget*>(QStringLiteral("memoryView"));
    countPauses();
    pauseAgain();
  }

  void TearDown() override
  {
    if (m_window)
      m_window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RunOnEmuThreadAndWait([]() {});
    QCoreApplication::processEvents();
  }

  // Resumes and pauses again, so that the window refreshes.
  void pauseAgain()
  {
    const int before = m_pauses;
    g_emu_thread->setSystemPaused(false, true);
    g_emu_thread->setSystemPaused(true, true);
    ASSERT_TRUE(WaitFor([&]() { return m_pauses > before; }));
  }

  // Pauses the window has handled: counted on the UI thread after the window's own slot.
  void countPauses()
  {
    QObject::connect(g_emu_thread, &EmuThread::systemPaused, m_window, [this]() { m_pauses++; });
  }

  QAction* action(const char* name) { return m_window->findChild<QAction*>(QString::fromLatin1(name)); }
  QString status() const { return m_window->statusBar()->currentMessage(); }

  void selectAddress(u32 address)
  {
    m_code_model->moveWindowToAddress(address);
    m_code_view->setCurrentIndex(m_code_model->index(m_code_model->rowForAddress(address), 0));
  }

  // Triggers an action that resumes the machine and waits for the pause that ends it.
  void triggerAndWaitForPause(const char* name)
  {
    const int before = m_pauses;
    action(name)->trigger();
    ASSERT_TRUE(WaitFor([&]() { return m_pauses > before; })) << name;
  }

  void runTo(u32 address)
  {
    selectAddress(address);
    triggerAndWaitForPause("actionRunToCursor");
    ASSERT_EQ(CPU::g_state.pc, address);
  }

  bool isPCRow(u32 address) const
  {
    return m_code_model->data(m_code_model->index(m_code_model->rowForAddress(address), 0), Qt::BackgroundRole) ==
           QVariant(QColor(100, 100, 0));
  }

  QVariant marker(u32 address) const
  {
    return m_code_model->data(m_code_model->index(m_code_model->rowForAddress(address), 0), Qt::DecorationRole);
  }

  static inline MemorySettingsInterface* s_settings = nullptr;
  static inline DialogQueue* s_dialogs = nullptr;
  static inline MainWindow* s_main = nullptr;
  DebuggerWindow* m_window = nullptr;
  QTreeView* m_code_view = nullptr;
  DebuggerCodeModel* m_code_model = nullptr;
  QTreeWidget* m_breakpoints = nullptr;
  MemoryViewWidget* m_memory_view = nullptr;
  int m_pauses = 0;
};

TEST_F(DebuggerWindowTest, PausesStepsAndMarksChangedRegisters)
{
  EXPECT_TRUE(action("actionPause")->isChecked());
  EXPECT_TRUE(action("actionStepInto")->isEnabled());

  // Run to the call: an auto-clear breakpoint that adds no list row.
  runTo(MAIN_JAL);
  EXPECT_EQ(status(), QStringLiteral("Stopped execution at %1.").arg(Hex(MAIN_JAL)));
  EXPECT_EQ(m_breakpoints->topLevelItemCount(), 0);
  EXPECT_TRUE(isPCRow(MAIN_JAL));

  // Step Over the call: the subroutine ran (it copies this turn's byte) and the pc is behind the delay slot.
  const u32 s0 = CPU::g_state.r[16];
  triggerAndWaitForPause("actionStepOver");
  EXPECT_EQ(CPU::g_state.pc, MAIN_ADDIU);
  EXPECT_EQ(RAMWord(COPIED_WORD), static_cast<u32>(static_cast<s8>(s0)));
  EXPECT_TRUE(isPCRow(MAIN_ADDIU));
  EXPECT_FALSE(isPCRow(MAIN_JAL));

  // Step Over on a non-call steps one instruction; the register it changed is red.
  triggerAndWaitForPause("actionStepOver");
  EXPECT_EQ(CPU::g_state.pc, MAIN_ADDIU + 4);
  EXPECT_EQ(CPU::g_state.r[16], s0 + 1);
  EXPECT_TRUE(status().startsWith(QStringLiteral("Stepped to 0x"))) << status().toStdString();
  auto* registers = m_window->findChild<QTreeView*>(QStringLiteral("registerView"))->model();
  QStringList changed;
  for (int row = 0; row < registers->rowCount(); row++)
  {
    if (registers->data(registers->index(row, 1), Qt::ForegroundRole) == QVariant(QColor(255, 50, 50)))
      changed.append(registers->data(registers->index(row, 0)).toString());
  }
  EXPECT_EQ(changed, QStringList({QStringLiteral("s0"), QStringLiteral("pc")}));

  // Step Into: one instruction, its text in the status bar and the PC row moved.
  const u32 before = CPU::g_state.pc;
  triggerAndWaitForPause("actionStepInto");
  EXPECT_NE(CPU::g_state.pc, before);
  EXPECT_TRUE(isPCRow(CPU::g_state.pc));
  EXPECT_TRUE(status().startsWith(QStringLiteral("Stepped to 0x")));

  // Step Out of the main loop finds no return within 1000 instructions.
  {
    DialogQueue dialogs;
    action("actionStepOut")->trigger();
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0], QStringLiteral("Failed to add step-out breakpoint, are you in a valid function?"));
    EXPECT_EQ(dialogs.Requests()[0].title, QStringLiteral("Debugger"));
  }

  // Inside the subroutine Step Out stops at the return.
  runTo(SUB_LWL);
  triggerAndWaitForPause("actionStepOut");
  EXPECT_EQ(CPU::g_state.pc, SUB_RETURN);
}

TEST_F(DebuggerWindowTest, AResumeTheMachineHasLeftBehindKeepsThePausedWindow)
{
  // A step that has already paused again when its resume is handled: the pause follows, nothing changes.
  m_window->onSystemResumed();
  EXPECT_TRUE(action("actionStepInto")->isEnabled());
  EXPECT_TRUE(m_code_view->isEnabled());
  EXPECT_TRUE(action("actionPause")->isChecked());

  // A machine that keeps running disables the window until its next pause.
  g_emu_thread->setSystemPaused(false, true);
  ASSERT_TRUE(WaitFor([&]() { return !action("actionStepInto")->isEnabled(); }));
  EXPECT_FALSE(m_code_view->isEnabled());
  EXPECT_FALSE(action("actionPause")->isChecked());
  EXPECT_TRUE(action("actionPause")->isEnabled());
  pauseAgain();
  EXPECT_TRUE(action("actionStepInto")->isEnabled());
  EXPECT_TRUE(action("actionPause")->isChecked());
}

TEST_F(DebuggerWindowTest, StepsPressedBeforeTheMachinePausesAgainAreDropped)
{
  // The machine runs and the window has not heard of it yet: its step actions are still enabled, as
  // they are while a step's instruction runs. Each press is dropped; the machine keeps running.
  g_emu_thread->setSystemPaused(false, true);
  for (const char* name : {"actionStepInto", "actionStepOver", "actionStepOut"})
  {
    ASSERT_TRUE(action(name)->isEnabled()) << name;
    action(name)->trigger();
  }
  ASSERT_TRUE(WaitFor([&]() { return !action("actionStepInto")->isEnabled(); }));
  EXPECT_FALSE(System::IsPaused());
  pauseAgain();
  EXPECT_TRUE(action("actionStepInto")->isEnabled());
}

TEST_F(DebuggerWindowTest, BreakpointsThroughTheWindow)
{
  // F9 on a row adds an execute breakpoint: marker, background, a numbered row with no hits.
  selectAddress(MAIN_ADDIU);
  action("actionToggleBreakpoint")->trigger();
  ASSERT_TRUE(WaitFor([&]() { return m_breakpoints->topLevelItemCount() == 1; }));
  const QTreeWidgetItem* item = m_breakpoints->topLevelItem(0);
  EXPECT_EQ(item->text(1), Hex(MAIN_ADDIU));
  EXPECT_EQ(item->text(2), QStringLiteral("Execute"));
  EXPECT_EQ(item->text(3), QStringLiteral("0"));
  EXPECT_EQ(item->checkState(0), Qt::Checked);
  EXPECT_TRUE(marker(MAIN_ADDIU).isValid());
  EXPECT_EQ(m_code_model->data(m_code_model->index(m_code_model->rowForAddress(MAIN_ADDIU), 1), Qt::BackgroundRole),
            QVariant(QColor(171, 97, 107)));
  EXPECT_EQ(status(), QStringLiteral("Added breakpoint at %1.").arg(Hex(MAIN_ADDIU)));

  // Resuming runs into it: the machine pauses there and the views refresh.
  {
    const int before = m_pauses;
    action("actionPause")->setChecked(false);
    ASSERT_TRUE(WaitFor([&]() { return m_pauses > before; }));
    EXPECT_EQ(CPU::g_state.pc, MAIN_ADDIU);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Hit Execute breakpoint"))) << status().toStdString();
  }

  // Again: removed from the core, the row and the list.
  selectAddress(MAIN_ADDIU);
  action("actionToggleBreakpoint")->trigger();
  ASSERT_TRUE(WaitFor([&]() { return m_breakpoints->topLevelItemCount() == 0; }));
  EXPECT_TRUE(isPCRow(MAIN_ADDIU)) << "the breakpoint background gave way to the pc's";
  EXPECT_FALSE(marker(MAIN_JAL).isValid());

  // A Read breakpoint from the dialog marks no row; the same one again is refused.
  const auto add_read = [&]() {
    QTimer::singleShot(0, [&]() {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      dialog->findChild<QLineEdit*>()->setText(QStringLiteral("0x%1").arg(SUB_LWL, 8, 16, QLatin1Char('0')));
      for (QRadioButton* radio : dialog->findChildren<QRadioButton*>())
      {
        if (radio->text().contains(QStringLiteral("Read")))
          radio->setChecked(true);
      }
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    action("actionAddBreakpoint")->trigger();
  };
  add_read();
  ASSERT_TRUE(WaitFor([&]() { return m_breakpoints->topLevelItemCount() == 1; }));
  EXPECT_EQ(m_breakpoints->topLevelItem(0)->text(2), QStringLiteral("Read"));
  EXPECT_FALSE(marker(SUB_LWL).isValid());
  {
    DialogQueue dialogs;
    add_read();
    ASSERT_TRUE(WaitFor([&]() { return !dialogs.Messages().empty(); }));
    EXPECT_EQ(dialogs.Messages()[0],
              QStringLiteral("Failed to add breakpoint. A breakpoint may already exist at this address."));
  }

  // "&Remove" of a breakpoint that is already gone from the core.
  RunOnEmuThreadAndWait([]() { CPU::RemoveBreakpoint(CPU::BreakpointType::Read, SUB_LWL); });
  {
    DialogQueue dialogs;
    m_breakpoints->setCurrentItem(m_breakpoints->topLevelItem(0));
    QTimer::singleShot(0, []() {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      ASSERT_EQ(menu->actions().size(), 1);
      EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("&Remove"));
      menu->actions()[0]->trigger();
      menu->close();
    });
    emit m_breakpoints->customContextMenuRequested(QPoint(1, 1));
    ASSERT_TRUE(WaitFor([&]() { return !dialogs.Messages().empty(); }));
    EXPECT_EQ(dialogs.Messages()[0], QStringLiteral("Failed to remove breakpoint. This breakpoint may not exist."));
  }

  // Clear Breakpoints empties the marks and the list at once.
  selectAddress(MAIN_JAL);
  action("actionToggleBreakpoint")->trigger();
  ASSERT_TRUE(WaitFor([&]() { return marker(MAIN_JAL).isValid(); }));
  action("actionClearBreakpoints")->trigger();
  EXPECT_EQ(m_breakpoints->topLevelItemCount(), 0);
  EXPECT_FALSE(marker(MAIN_JAL).isValid());
}

TEST(DebuggerLoadStore, TargetAddresses)
{
  // Instruction words with rs = a0 (4): opcode << 26 | rs << 21 | rt << 16 | offset.
  const auto word = [](u32 opcode, u16 offset) { return (opcode << 26) | (4u << 21) | (8u << 16) | offset; };
  const struct
  {
    u32 instruction;
    u32 base;
    std::optional<u32> target;
  } cases[] = {
    {word(0x20, 0x0003), 0x80010040, 0x80010043},  // lb
    {word(0x23, 0xFFFC), 0x80010040, 0x8001003C},  // lw, negative offset
    {word(0x22, 0x000B), 0x80010040, 0x80010048},  // lwl, low bits cleared
    {word(0x26, 0x0009), 0x80010040, 0x80010048},  // lwr
    {word(0x2A, 0x0002), 0x80010040, 0x80010040},  // swl
    {word(0x2E, 0x000D), 0x80010040, 0x8001004C},  // swr
    {word(0x32, 0x0010), 0x80010040, 0x80010050},  // lwc2
    {word(0x3A, 0x0010), 0x80010040, 0x80010050},  // swc2
    {word(0x2B, 0x0000), 0xFFFFFFFC, 0xFFFFFFFC},  // sw
    {word(0x09, 0x0001), 0x80010040, std::nullopt}, // addiu
    {0x03E00008, 0x80010040, std::nullopt},         // jr ra
  };
  for (const auto& c : cases)
    EXPECT_EQ(DebuggerWindow::GetLoadStoreAddress(c.instruction, c.base), c.target) << std::hex << c.instruction;
}

TEST_F(DebuggerWindowTest, CommentCellFollowsLoadsAndStores)
{
  runTo(SUB_LWL);
  ASSERT_EQ(CPU::g_state.r[4], DATA);
  QScrollBar* rows = m_memory_view->verticalScrollBar();
  rows->setValue(0);
  // lwl 11(a0): the aligned word's row in RAM.
  m_code_model->moveWindowToAddress(SUB_LWL);
  emit m_code_view->activated(m_code_model->index(m_code_model->rowForAddress(SUB_LWL), 4));
  EXPECT_EQ(rows->value(), static_cast<int>((DATA + 8) & 0x1FFFFFFF) / 16);
  EXPECT_TRUE(m_window->findChild<QRadioButton*>(QStringLiteral("memoryRegionRAM"))->isChecked());
  // A non-memory instruction leaves the view alone.
  rows->setValue(3);
  emit m_code_view->activated(m_code_model->index(m_code_model->rowForAddress(MAIN_ADDIU), 4));
  EXPECT_EQ(rows->value(), 3);
  // The Address cell of a BIOS row shows the BIOS.
  emit m_code_view->activated(m_code_model->index(m_code_model->rowForAddress(MAIN_ADDIU), 1));
  EXPECT_TRUE(m_window->findChild<QRadioButton*>(QStringLiteral("memoryRegionBIOS"))->isChecked());
  EXPECT_EQ(rows->value(), static_cast<int>(MAIN_ADDIU & 0x7FFFF) / 16);

  // Go To Address aligns a code address to its word; Dump Address shows the region and row.
  DialogQueue dialogs;
  dialogs.PushText(QStringLiteral("0x80000123"));
  action("actionGoToAddress")->trigger();
  EXPECT_LE(m_code_model->windowStart(), 0x80000120u);
  EXPECT_GT(m_code_model->windowEnd(), 0x80000120u);
  dialogs.PushText(QStringLiteral("1f800150"));
  action("actionDumpAddress")->trigger();
  EXPECT_TRUE(m_window->findChild<QRadioButton*>(QStringLiteral("memoryRegionScratchpad"))->isChecked());
  EXPECT_EQ(rows->value(), 0x150 / 16);
  // An address outside every region leaves the view as it was.
  dialogs.PushText(QStringLiteral("1f801000"));
  action("actionDumpAddress")->trigger();
  EXPECT_TRUE(m_window->findChild<QRadioButton*>(QStringLiteral("memoryRegionScratchpad"))->isChecked());
  EXPECT_EQ(rows->value(), 0x150 / 16);
  // Go To PC brings the pc's row back.
  action("actionGoToPC")->trigger();
  EXPECT_TRUE(isPCRow(SUB_LWL));
}

TEST(DebuggerSearchPattern, Parse)
{
  using Bytes = std::vector<u8>;
  const struct
  {
    const char* text;
    bool valid;
    Bytes pattern;
    Bytes mask;
  } cases[] = {
    {"12 ?4", true, {0x12, 0x04}, {0xFF, 0x0F}},
    {"123", true, {0x12, 0x30}, {0xFF, 0xF0}},
    {"aB cD", true, {0xAB, 0xCD}, {0xFF, 0xFF}},
    {"??", true, {0x00}, {0x00}},
    {"12 zz", false, {}, {}},
    {"0x12", false, {}, {}},
    {"   ", false, {}, {}},
    {"", false, {}, {}},
  };
  for (const auto& c : cases)
  {
    const auto parsed = DebuggerWindow::ParseSearchPattern(QString::fromLatin1(c.text));
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (parsed)
    {
      EXPECT_EQ(parsed->pattern, c.pattern) << c.text;
      EXPECT_EQ(parsed->mask, c.mask) << c.text;
    }
  }
}

TEST_F(DebuggerWindowTest, MemorySearchWrapsAndRestarts)
{
  // Two matches of "5A A5 ?3 C3" in RAM (written while the machine is paused).
  const u8 first[] = {0x5A, 0xA5, 0x13, 0xC3};
  const u8 second[] = {0x5A, 0xA5, 0xF3, 0xC3};
  std::memcpy(Bus::g_ram_base + 0x100000, first, sizeof(first));
  std::memcpy(Bus::g_ram_base + 0x100100, second, sizeof(second));
  auto* text = m_window->findChild<QLineEdit*>(QStringLiteral("memorySearchString"));
  auto* search = m_window->findChild<QPushButton*>(QStringLiteral("memorySearch"));
  text->setText(QStringLiteral("5A A5 ?3 C3"));
  search->click();
  EXPECT_EQ(status(), QStringLiteral("Pattern found at 0x00100000."));
  EXPECT_EQ(m_memory_view->verticalScrollBar()->value(), 0x100000 / 16);
  search->click();
  EXPECT_EQ(status(), QStringLiteral("Pattern found at 0x00100100."));
  search->click();
  EXPECT_EQ(status(), QStringLiteral("Pattern found at 0x00100000 (passed the end of memory)."));
  search->click();
  text->setText(QStringLiteral("5A A5 ?3 C3 "));
  search->click();
  EXPECT_EQ(status(), QStringLiteral("Pattern found at 0x00100000.")) << "edited text restarts at 0";

  text->setText(QStringLiteral("5A A5 ?3 C4 E7 19"));
  search->click();
  EXPECT_EQ(status(), QStringLiteral("Pattern not found."));

  for (const char* bad : {"12 zz", "   "})
  {
    DialogQueue dialogs;
    text->setText(QString::fromLatin1(bad));
    search->click();
    ASSERT_EQ(dialogs.Messages().size(), 1u) << bad;
    EXPECT_EQ(dialogs.Messages()[0], QStringLiteral("Invalid search pattern. It should contain hex digits or question marks."));
  }
  std::memset(Bus::g_ram_base + 0x100000, 0, 0x104);

  // EXP1 has no host memory: an empty, disabled view.
  m_window->findChild<QRadioButton*>(QStringLiteral("memoryRegionEXP1"))->click();
  EXPECT_FALSE(m_memory_view->isEnabled());
  m_window->findChild<QRadioButton*>(QStringLiteral("memoryRegionRAM"))->click();
  EXPECT_TRUE(m_memory_view->isEnabled());
}

TEST_F(DebuggerWindowTest, TraceWritesTheLogInTheWorkingFolder)
{
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(folder.path().toLocal8Bit().constData()), 0);
  {
    DialogQueue dialogs;
    action("actionTrace")->trigger();
    RunOnEmuThreadAndWait([]() {});
    EXPECT_TRUE(CPU::IsExecutionTraceEnabled());
    // A few hundred instructions: some turns of the loop.
    const u32 turns = CPU::g_state.r[16];
    g_emu_thread->setSystemPaused(false, true);
    ASSERT_TRUE(WaitFor([&]() { return RAMWord(TURNS_WORD) > turns + 40; }));
    const int pauses = m_pauses;
    g_emu_thread->setSystemPaused(true, true);
    ASSERT_TRUE(WaitFor([&]() { return m_pauses > pauses; }));
    action("actionTrace")->trigger();
    RunOnEmuThreadAndWait([]() {});
    EXPECT_FALSE(CPU::IsExecutionTraceEnabled());
    ASSERT_EQ(dialogs.Messages().size(), 2u);
    EXPECT_EQ(dialogs.Messages()[0], QStringLiteral("Trace logging started to cpu_log.txt.\nThis file can be several "
                                                    "gigabytes, so be aware of SSD wear."));
    EXPECT_EQ(dialogs.Messages()[1], QStringLiteral("Trace logging to cpu_log.txt stopped."));
  }
  const std::optional<std::string> log = FileSystem::ReadFileToString(folder.filePath(QStringLiteral("cpu_log.txt")).toLocal8Bit().constData(), nullptr);
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_TRUE(log.has_value());
  EXPECT_GT(std::count(log->begin(), log->end(), '\n'), 200);
}

TEST_F(DebuggerWindowTest, ClosingWithAnAnswerInFlightDropsItAndClearsBreakpoints)
{
  // Hold the emulation thread so the toggle's answer comes back after the window has gone.
  std::binary_semaphore release(0);
  g_emu_thread->runOnEmuThread([&release]() { release.acquire(); });
  selectAddress(MAIN_ADDIU);
  DialogQueue dialogs;
  action("actionToggleBreakpoint")->trigger();
  m_window->close();
  m_window = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(s_main->debuggerWindow(), nullptr);
  release.release();
  RunOnEmuThreadAndWait([]() {});
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialogs.Messages().empty());
  bool empty = false;
  RunOnEmuThreadAndWait([&empty]() { empty = CPU::GetBreakpointList(true).empty(); });
  EXPECT_TRUE(empty) << "closing cleared the core's breakpoints after the toggle";
}

// Each address column is as wide as the style needs to show a full address unelided.
TEST_F(DebuggerWindowTest, AddressColumnsFitAFullAddress)
{
  const auto needed_width = [](QAbstractItemView* view) {
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    option.text = QStringLiteral("0xFFFFFFFF");
    option.features |= QStyleOptionViewItem::HasDisplay;
    return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).width();
  };
  EXPECT_GE(m_code_view->columnWidth(1), needed_width(m_code_view));
  EXPECT_GE(m_breakpoints->columnWidth(1), needed_width(m_breakpoints));
}

// The registers and the stack keep the last pause's state while the machine runs; a window opened on
// a running machine says so, one opened on a paused machine shows its state at once.
TEST_F(DebuggerWindowTest, WhileRunningTheLastStateStaysOrTheWindowSaysRunning)
{
  const auto pc_text = [this]() {
    QAbstractItemModel* registers = m_window->findChild<QTreeView*>(QStringLiteral("registerView"))->model();
    for (int row = 0; row < registers->rowCount(); row++)
    {
      if (registers->data(registers->index(row, 0)).toString() == QStringLiteral("pc"))
        return registers->data(registers->index(row, 1)).toString();
    }
    return QString();
  };
  const auto stack_rows = [this]() {
    return m_window->findChild<QTreeView*>(QStringLiteral("stackView"))->model()->rowCount();
  };
  const auto reopen = [this]() {
    m_window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QMetaObject::invokeMethod(s_main, "openCPUDebugger", Qt::DirectConnection);
    m_window = qobject_cast<DebuggerWindow*>(s_main->debuggerWindow());
    countPauses();
  };

  const QString paused_pc = Hex(CPU::g_state.pc);
  EXPECT_EQ(pc_text(), paused_pc);
  g_emu_thread->setSystemPaused(false, true);
  ASSERT_TRUE(WaitFor([&]() { return !action("actionStepInto")->isEnabled(); }));
  EXPECT_EQ(pc_text(), paused_pc);
  EXPECT_EQ(stack_rows(), 256);

  reopen();
  ASSERT_NE(m_window, nullptr);
  EXPECT_EQ(pc_text(), QStringLiteral("Running"));
  EXPECT_EQ(stack_rows(), 0);
  const int before = m_pauses;
  g_emu_thread->setSystemPaused(true, true);
  ASSERT_TRUE(WaitFor([&]() { return m_pauses > before; }));
  EXPECT_EQ(pc_text(), Hex(CPU::g_state.pc));
  EXPECT_EQ(stack_rows(), 256);

  reopen();
  ASSERT_NE(m_window, nullptr);
  EXPECT_EQ(pc_text(), Hex(CPU::g_state.pc));
  EXPECT_EQ(stack_rows(), 256);
}

} // namespace
