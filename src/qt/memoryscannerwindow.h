// The memory scanner. Its search comes with the scanner.
#pragma once

#include <QtWidgets/QWidget>

class MemoryScannerWindow final : public QWidget
{
  Q_OBJECT

public:
  MemoryScannerWindow();
  ~MemoryScannerWindow() override;

Q_SIGNALS:
  void closed();

protected:
  void closeEvent(QCloseEvent* event) override;
};
