// The memory scanner: searches guest memory, narrows the results, edits values in place and keeps a
// watch list whose entries can be frozen. Every call that touches guest memory runs on the
// emulation thread while this window waits; the window reads its scan and watch list only around it.
#pragma once

#include "core/cheats/memory_scanner.h"

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

class MemoryScannerWindow final : public QWidget
{
  Q_OBJECT

public:
  static constexpr int MAX_DISPLAYED_SCAN_RESULTS = 5000;
  static constexpr int REFRESH_INTERVAL_MS = 100;

  MemoryScannerWindow();
  ~MemoryScannerWindow() override;

  const MemoryScan& scan() const { return m_scan; }
  const MemoryWatchList& watch() const { return m_watch; }
  bool isRefreshing() const { return m_update_timer.isActive(); }

  // "0x%1 (%2)": the value in hex with `nibbles` digits (cut to its size when signed), then in decimal.
  static QString formatHexAndDecValue(u32 value, u8 nibbles, bool is_signed);

Q_SIGNALS:
  void closed();

public Q_SLOTS:
  void onSystemStarted();
  void onSystemDestroyed();
  void addToWatchClicked();
  void addManualWatchAddressClicked();
  void removeWatchClicked();
  void scanCurrentItemChanged(QTableWidgetItem* current, QTableWidgetItem* previous);
  void watchCurrentItemChanged(QTableWidgetItem* current, QTableWidgetItem* previous);
  void scanItemChanged(QTableWidgetItem* item);
  void watchItemChanged(QTableWidgetItem* item);
  void updateScanValue();
  void updateScanUi();

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void createWidgets();
  void connectUi();
  void resizeColumns();
  // Runs `call` on the emulation thread and waits, processing events other than user input. False,
  // with nothing run, when no machine exists or another call is in flight.
  bool runOnEmuThread(const std::function<void()>& call);
  void addWatchEntry(const std::string& description, u32 address, MemoryAccessSize size, bool is_signed);
  QString formatResultValue(u32 value) const;

  void updateResults();
  void updateResultsValues();
  void updateWatch();
  void updateWatchValues();
  void enableUi(bool enabled);

  MemoryScan m_scan;
  MemoryWatchList m_watch;
  QTimer m_update_timer;
  bool m_call_in_flight = false;

  QTableWidget* m_scan_table = nullptr;
  QLineEdit* m_scan_value = nullptr;
  QComboBox* m_scan_value_signed = nullptr;
  QComboBox* m_scan_value_base = nullptr;
  QComboBox* m_scan_size = nullptr;
  QComboBox* m_scan_operator = nullptr;
  QLineEdit* m_scan_start_address = nullptr;
  QLineEdit* m_scan_end_address = nullptr;
  QComboBox* m_scan_preset_range = nullptr;
  QLabel* m_scan_result_count = nullptr;
  QPushButton* m_scan_new_search = nullptr;
  QPushButton* m_scan_search_again = nullptr;
  QPushButton* m_scan_reset_search = nullptr;
  QPushButton* m_scan_add_watch = nullptr;
  QTableWidget* m_watch_table = nullptr;
  QPushButton* m_scan_load_watch = nullptr;
  QPushButton* m_scan_save_watch = nullptr;
  QPushButton* m_scan_add_manual_address = nullptr;
  QPushButton* m_scan_remove_watch = nullptr;
  QLabel* m_cheat_engine_address = nullptr;
};
