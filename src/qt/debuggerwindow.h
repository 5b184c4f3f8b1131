// The CPU debugger: code, registers, stack, memory and breakpoints of the guest CPU in docks, with
// pause, stepping, breakpoints, memory search and the instruction trace. Every change to the CPU
// core runs on the emulation thread; the views read the CPU here only while the machine is paused.
#pragma once

#include "core/bus.h"
#include "core/cpu/cpu_core.h"

#include "common/types.h"

#include <QtCore/QModelIndex>
#include <QtWidgets/QMainWindow>

#include <optional>
#include <vector>

class DebuggerCodeModel;
class DebuggerRegistersModel;
class DebuggerStackModel;
class MemoryViewWidget;
class QAction;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;
class QTreeWidget;

class DebuggerWindow final : public QMainWindow
{
  Q_OBJECT

public:
  DebuggerWindow();
  ~DebuggerWindow() override;

  // A search text as bytes and per-nibble masks; no value when it is empty or holds anything other
  // than hex digits, "?" and spaces.
  struct SearchPattern
  {
    std::vector<u8> pattern;
    std::vector<u8> mask;
  };
  static std::optional<SearchPattern> ParseSearchPattern(const QString& text);

  // The address a load or store instruction word accesses with the base register's value, or no
  // value for any other instruction.
  static std::optional<u32> GetLoadStoreAddress(u32 instruction, u32 base);

Q_SIGNALS:
  void closed();

public Q_SLOTS:
  void onSystemStarted();
  void onSystemDestroyed();
  void onSystemPaused();
  void onSystemResumed();
  void onDebuggerMessageReported(const QString& message);

  void refreshAll();
  void scrollToPC();

  void onPauseActionToggled(bool paused);
  void onRunToCursorTriggered();
  void onGoToPCTriggered();
  void onGoToAddressTriggered();
  void onDumpAddressTriggered();
  void onTraceTriggered();
  void onAddBreakpointTriggered();
  void onToggleBreakpointTriggered();
  void onClearBreakpointsTriggered();
  void onBreakpointListContextMenuRequested();
  void onStepIntoActionTriggered();
  void onStepOverActionTriggered();
  void onStepOutActionTriggered();
  void onCodeViewItemActivated(QModelIndex index);
  void onCodeViewContextMenuRequested(const QPoint& pt);
  void onMemorySearchTriggered();
  void onMemorySearchStringChanged();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void setupUi();
  void setupAdditionalUi();
  void connectSignals();
  void createModels();
  void setMemoryViewRegion(Bus::MemoryRegion region);
  void setUIEnabled(bool enabled, bool allow_pause);
  void updateMemoryViewEnabled();
  void refreshBreakpointList(const CPU::BreakpointArray& bps);
  void scrollToCodeAddress(u32 address);
  bool scrollToMemoryAddress(u32 address);
  bool followLoadStoreAddress(u32 address);
  void runToAddress(u32 address);
  void toggleBreakpoint(u32 address);
  void addBreakpoint(CPU::BreakpointType type, u32 address);
  void removeBreakpoint(CPU::BreakpointType type, u32 address);
  // The first selected row's address in the code view.
  std::optional<u32> selectedCodeAddress() const;

  // Runs a result on the UI thread against this window as it is found then; dropped when the window
  // was closed meanwhile.
  static void PostToDebugger(std::function<void(DebuggerWindow*)> func);

  QTreeView* m_code_view;
  QTreeView* m_register_view;
  QTreeView* m_stack_view;
  MemoryViewWidget* m_memory_view;
  QRadioButton* m_region_ram;
  QRadioButton* m_region_scratchpad;
  QRadioButton* m_region_exp1;
  QRadioButton* m_region_bios;
  QLineEdit* m_search_string;
  QPushButton* m_search_button;
  QTreeWidget* m_breakpoints;

  QAction* m_pause;
  QAction* m_step_into;
  QAction* m_step_over;
  QAction* m_step_out;
  QAction* m_run_to_cursor;
  QAction* m_toggle_breakpoint;
  QAction* m_add_breakpoint;
  QAction* m_clear_breakpoints;
  QAction* m_go_to_pc;
  QAction* m_go_to_address;
  QAction* m_dump_address;
  QAction* m_trace;
  QAction* m_close;

  DebuggerCodeModel* m_code_model = nullptr;
  DebuggerRegistersModel* m_registers_model = nullptr;
  DebuggerStackModel* m_stack_model = nullptr;

  Bus::MemoryRegion m_active_memory_region = Bus::MemoryRegion::Count;
  u32 m_next_memory_search_address = 0;
};
