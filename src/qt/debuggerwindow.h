// The CPU debugger. Its views come with the debugger.
#pragma once

#include <QtWidgets/QWidget>

class DebuggerWindow final : public QWidget
{
  Q_OBJECT

public:
  DebuggerWindow();
  ~DebuggerWindow() override;

Q_SIGNALS:
  void closed();

protected:
  void closeEvent(QCloseEvent* event) override;
};
