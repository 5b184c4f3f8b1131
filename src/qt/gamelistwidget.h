// The game list page of the main window. The list itself is filled by the game list's refresh,
// which this program does not have yet: the page shows an empty table (page 0) or an empty grid.
#pragma once

#include <QtCore/QAbstractTableModel>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

class QListView;
class QStackedWidget;
class QTableView;

namespace GameList {
struct Entry;
}

class GameListModel final : public QAbstractTableModel
{
  Q_OBJECT

public:
  explicit GameListModel(QObject* parent = nullptr);
  ~GameListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  bool getShowCoverTitles() const { return m_show_titles_for_covers; }
  void setShowCoverTitles(bool enabled) { m_show_titles_for_covers = enabled; }
  bool getShowGameIcons() const { return m_show_game_icons; }
  void setShowGameIcons(bool enabled) { m_show_game_icons = enabled; }
  float getCoverScale() const { return m_cover_scale; }
  void setCoverScale(float scale) { m_cover_scale = scale; }

  // A null icon: no game is listed.
  QIcon getIconForGame(const QString& path) const;
  void refreshModel();
  void clearCoverCache() {}

private:
  bool m_show_titles_for_covers = true;
  bool m_show_game_icons = true;
  float m_cover_scale = 0.45f;
};

class GameListWidget final : public QWidget
{
  Q_OBJECT

public:
  static constexpr int NUM_COLUMNS = 14;

  explicit GameListWidget(QWidget* parent = nullptr);
  ~GameListWidget() override;

  void initialize();

  GameListModel* getModel() const { return m_model; }
  QTableView* getListView() const { return m_table_view; }
  bool isShowingGameList() const;
  bool isShowingGameGrid() const;
  // Null: nothing is listed.
  const GameList::Entry* getSelectedEntry() const { return nullptr; }

  // No refresh runs in this program yet, so cancelling has nothing to wait for.
  bool hasRefreshThread() const { return false; }
  void cancelRefresh() {}

public Q_SLOTS:
  void refresh(bool invalidate_cache);
  void showGameList();
  void showGameGrid();
  void setShowCoverTitles(bool enabled);
  void setShowGameIcons(bool enabled);
  void gridZoomIn();
  void gridZoomOut();
  void refreshGridCovers();

Q_SIGNALS:
  void refreshProgress(const QString& status, int current, int total);
  void refreshComplete();
  void selectionChanged();
  void entryActivated();
  void entryContextMenuRequested(const QPoint& point);
  void addGameDirectoryRequested();
  void layoutChange();

private:
  void setCoverScale(float scale);

  GameListModel* m_model = nullptr;
  QStackedWidget* m_ui_stack = nullptr;
  QTableView* m_table_view = nullptr;
  QListView* m_list_view = nullptr;
};
