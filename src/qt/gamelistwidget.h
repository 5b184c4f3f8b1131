// The game list page of the main window: a toolbar with a search box over a stack of a sortable
// table, a cover grid and a page shown when no games were found, all seeing the model through a
// filtering and sorting proxy. A refresh runs on a thread of its own while the views keep showing
// the previous list. The view state lives in the "UI" and "GameListTableView" settings.
#pragma once

#include "qt/gamelistmodel.h"

#include <QtCore/QSortFilterProxyModel>
#include <QtWidgets/QListView>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>

#include <optional>

class GameListRefreshThread;
class QLineEdit;
class QSlider;
class QStackedWidget;
class QTableView;
class QToolButton;

class GameListSortModel final : public QSortFilterProxyModel
{
  Q_OBJECT

public:
  explicit GameListSortModel(GameListModel* parent);

  // Keeps the rows whose title holds the text, in any case.
  void setFilterName(const QString& name);

  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
  bool lessThan(const QModelIndex& source_left, const QModelIndex& source_right) const override;
  // Sorts within one sort pass of the model.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  // The source's resets re-sort within a sort pass too.
  void setSourceModel(QAbstractItemModel* model) override;

private:
  GameListModel* m_model;
  QString m_filter_name;
  QMetaObject::Connection m_reset_begin;
  QMetaObject::Connection m_reset_end;
};

// Draws the Icon column: the item's panel, then its pixmap centred, no text.
class GameListIconStyleDelegate final : public QStyledItemDelegate
{
  Q_OBJECT

public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The cover grid; Ctrl with the wheel zooms instead of scrolling.
class GameListGridListView final : public QListView
{
  Q_OBJECT

public:
  using QListView::QListView;

Q_SIGNALS:
  void zoomIn();
  void zoomOut();

protected:
  void wheelEvent(QWheelEvent* event) override;
};

class GameListWidget final : public QWidget
{
  Q_OBJECT

public:
  enum Page : int
  {
    Page_Table,
    Page_Grid,
    Page_Empty,
  };

  // Column widths of the table in column order; -1 shares the width left over.
  static const std::vector<int>& getTableColumnWidths();
  static QString getColumnVisibilityKey(int column);

  explicit GameListWidget(QWidget* parent = nullptr);
  ~GameListWidget() override;

  void initialize();

  GameListModel* getModel() const { return m_model; }
  GameListSortModel* getSortModel() const { return m_sort_model; }
  QTableView* getListView() const { return m_table_view; }
  GameListGridListView* getGridView() const { return m_list_view; }
  int getCurrentPage() const;
  bool isShowingGameList() const { return getCurrentPage() == Page_Table; }
  bool isShowingGameGrid() const { return getCurrentPage() == Page_Grid; }

  // The caller holds the game-list lock around the call and while it uses the entry. The entry is
  // the one shown: from the model's snapshot while a refresh runs, else from the live list.
  const GameList::Entry* getSelectedEntry() const;

  bool hasRefreshThread() const { return m_refresh_thread != nullptr; }
  // Stops a running refresh, waits for it and delivers its completion.
  void cancelRefresh();

public Q_SLOTS:
  void refresh(bool invalidate_cache);
  void showGameList();
  void showGameGrid();
  void setShowCoverTitles(bool enabled);
  void setShowGameIcons(bool enabled);
  void gridZoomIn();
  void gridZoomOut();
  void gridIntScale(int int_scale);
  void refreshGridCovers();

Q_SIGNALS:
  void refreshProgress(const QString& status, int current, int total);
  void refreshComplete();
  void selectionChanged();
  void entryActivated();
  void entryContextMenuRequested(const QPoint& point);
  void addGameDirectoryRequested();
  void layoutChange();

protected:
  void resizeEvent(QResizeEvent* event) override;

private Q_SLOTS:
  void onRefreshProgress(const QString& status, int current, int total, float time);
  void onRefreshComplete();
  void onCoverScaleChanged();
  void onSelectionModelCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
  void onTableViewItemActivated(const QModelIndex& index);
  void onListViewItemActivated(const QModelIndex& index);
  void onTableViewContextMenuRequested(const QPoint& point);
  void onListViewContextMenuRequested(const QPoint& point);
  void onTableViewHeaderContextMenuRequested(const QPoint& point);
  void onTableViewHeaderSortIndicatorChanged(int column, Qt::SortOrder order);

private:
  void createToolbar(class QVBoxLayout* layout);
  void createTableView();
  void createGridView();
  void createEmptyPage();
  // The empty page names the arcade database and its folder while the database is not loaded.
  void updateEmptyPageText();
  void setCurrentPage(int page);
  void updateToolbar();
  void resizeTableViewColumnsToFit();
  void applyCoverScale(float scale);
  void applyGridScale();
  // True when the proxy index maps to a row the model shows.
  bool isShownRow(const QModelIndex& proxy_index) const;

  GameListModel* m_model = nullptr;
  GameListSortModel* m_sort_model = nullptr;
  QStackedWidget* m_ui_stack = nullptr;
  QTableView* m_table_view = nullptr;
  GameListGridListView* m_list_view = nullptr;
  QWidget* m_empty_widget = nullptr;
  QToolButton* m_view_game_list = nullptr;
  QToolButton* m_view_game_grid = nullptr;
  QToolButton* m_view_grid_titles = nullptr;
  QSlider* m_grid_scale = nullptr;
  QLineEdit* m_search_text = nullptr;

  GameListRefreshThread* m_refresh_thread = nullptr;
  // Progress of a refresh younger than the time a cached refresh takes, shown when the refresh is
  // still running at that time: a long scan that sends nothing new then still says what it does.
  struct HeldProgress
  {
    QString status;
    int current = 0;
    int total = 0;
  };
  std::optional<HeldProgress> m_held_progress;
};
