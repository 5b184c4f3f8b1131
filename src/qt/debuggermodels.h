// What the CPU debugger shows of a paused machine: code around an address, the registers with their
// changes marked and the words around the stack pointer, as item models; and the dialog that asks
// for a breakpoint. All of them read the CPU directly and are only correct while it is stopped; the
// registers and the stack keep what they read at the last pause while the machine runs.
#pragma once

#include "core/bus.h"
#include "core/cpu/cpu_core.h"

#include "common/types.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QAbstractTableModel>
#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>

#include <array>
#include <optional>
#include <vector>

class QLineEdit;
class QRadioButton;

class DebuggerCodeModel final : public QAbstractTableModel
{
  Q_OBJECT

public:
  explicit DebuggerCodeModel(QObject* parent = nullptr);
  ~DebuggerCodeModel() override;

  // Checks the bounds without the two virtual count calls of the base class: views ask for an index
  // per cell.
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Re-places the window around the address; false when it is already inside or has no region.
  bool moveWindowToAddress(u32 address);
  // Repaints the address's row when it lies in the window's region and segment.
  bool notifyAddressChanged(u32 address);
  void setBreakpointMark(u32 address, bool on);
  void clearBreakpointMarks();
  void setProgramCounter(u32 pc);

  int rowForAddress(u32 address) const { return static_cast<int>((address - m_window_start) / 4); }
  u32 addressForRow(int row) const { return m_window_start + static_cast<u32>(row) * 4; }

  u32 windowStart() const { return m_window_start; }
  u32 windowEnd() const { return m_window_end; }

private:
  // No region yet.
  static constexpr u32 NO_REGION = static_cast<u32>(Bus::MemoryRegion::Count);

  // The texts of one row, as formatted for its address and for the word last read there. A view asks
  // for every cell many times (each role, each paint, size hints); the word is still read on each
  // request, so an edited word is formatted afresh.
  struct RowText
  {
    u32 address = 0;
    u32 word = 0;
    bool has_address = false;
    bool has_word = false;
    QString address_text;
    QString bytes_text;
    QString instruction_text;
  };
  // Consecutive words use distinct slots, more than a view shows at once.
  static constexpr u32 ROW_TEXT_SLOTS = 256;

  bool hasBreakpointMark(u32 address) const;
  // True when the address lies in the window's region and segment.
  bool isInWindowRegion(u32 address) const;
  // The address's slot, emptied when it held another address.
  RowText& rowText(u32 address) const;

  u32 m_current_region = NO_REGION;
  u32 m_current_segment = 0;
  u32 m_window_start = 0;
  u32 m_window_end = 0;
  u32 m_last_pc = 0;
  std::vector<u32> m_breakpoints;
  mutable std::vector<RowText> m_row_text;
  QPixmap m_pc_pixmap;
  QPixmap m_breakpoint_pixmap;
};

class DebuggerRegistersModel final : public QAbstractListModel
{
  Q_OBJECT

public:
  explicit DebuggerRegistersModel(QObject* parent = nullptr);
  ~DebuggerRegistersModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Reads the live registers. Until the first read the values say that the machine is running.
  void updateValues();
  // Remembers the values shown, so that the next update marks what changed.
  void snapshotValues();

private:
  using Values = std::array<u32, CPU::NUM_DEBUGGER_REGISTER_LIST_ENTRIES>;

  Values m_values = {};
  Values m_previous_values = {};
  bool m_has_values = false;
};

class DebuggerStackModel final : public QAbstractListModel
{
  Q_OBJECT

public:
  explicit DebuggerStackModel(QObject* parent = nullptr);
  ~DebuggerStackModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Reads the words around the live stack pointer; no rows until the first read.
  void updateValues();

private:
  u32 m_first_address = 0;
  // Empty until the first read; an unreadable word is empty.
  std::vector<std::optional<u32>> m_words;
};

class DebuggerAddBreakpointDialog final : public QDialog
{
  Q_OBJECT

public:
  explicit DebuggerAddBreakpointDialog(QWidget* parent = nullptr);
  ~DebuggerAddBreakpointDialog() override;

  u32 getAddress() const { return m_address; }
  CPU::BreakpointType getType() const { return m_type; }

private Q_SLOTS:
  void okClicked();

private:
  QLineEdit* m_address_edit;
  QRadioButton* m_execute;
  QRadioButton* m_read;
  QRadioButton* m_write;
  u32 m_address = 0;
  CPU::BreakpointType m_type = CPU::BreakpointType::Execute;
};
