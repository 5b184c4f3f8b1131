// The cheat manager: the running game's MAME cheats with their kinds and states, switched, stepped
// and fired on the emulation thread. The window keeps no cheat data: it shows the last list the
// emulation thread sent to the window the main window holds.
#pragma once

#include <QtWidgets/QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CheatManagerWindow final : public QWidget
{
  Q_OBJECT

public:
  // Item data of each row, column 0.
  enum Role : int
  {
    IndexRole = Qt::UserRole,
    KindRole, // System::MAMECheatKind
    CanActivateRole,
    HasPreviousRole,
    HasNextRole,
    CommentRole,
    UnsupportedReasonRole,
  };

  CheatManagerWindow();
  ~CheatManagerWindow() override;

Q_SIGNALS:
  void closed();

public Q_SLOTS:
  void updateCheatList();
  void cheatListCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  void cheatListItemActivated(QTreeWidgetItem* item);
  void previousStateClicked();
  void nextStateClicked();
  void activateClicked();

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  struct Row;
  enum class Command
  {
    Previous,
    Next,
    Activate,
  };

  // The list the emulation thread sent, for the window the main window holds now, with the text an
  // empty list shows.
  static void receiveCheatList(const std::vector<Row>& rows, int selected_index, const QString& empty_text);
  void fillCheatList(const std::vector<Row>& rows, int selected_index, const QString& empty_text);
  int getSelectedCheatIndex() const;
  void runCommand(Command command);
  void resizeColumns();

  QTreeWidget* m_cheat_list = nullptr;
  QLabel* m_cheat_comment = nullptr;
  QPushButton* m_previous = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_activate = nullptr;
};
