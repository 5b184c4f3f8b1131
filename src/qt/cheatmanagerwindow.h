// The cheat manager. Its lists come with the cheat engine.
#pragma once

#include <QtWidgets/QWidget>

class CheatManagerWindow final : public QWidget
{
  Q_OBJECT

public:
  CheatManagerWindow();
  ~CheatManagerWindow() override;

Q_SIGNALS:
  void closed();

protected:
  void closeEvent(QCloseEvent* event) override;
};
