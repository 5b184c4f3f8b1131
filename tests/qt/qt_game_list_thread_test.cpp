// The refresh thread adds games under the game-list lock while the UI thread reads the model, the
// sort proxy and the selection: with and without a snapshot.
#include "qt_game_list_fixture.h"

#include <QtWidgets/QTableView>

using namespace GameListQtTest;

namespace {

using GameListThreadTest = GameListQtFixture;

TEST_F(GameListThreadTest, UiReadsWhileTheRefreshAddsGames)
{
  constexpr int GAME_COUNT = 300;
  std::vector<GameList::Entry> games;
  for (int i = 0; i < GAME_COUNT; i++)
    games.push_back(MakeEntry(fmt::format("/roms/g{}.zip", i), fmt::format("g{}", i), fmt::format("Game {}", i)));

  for (const bool keep_cache : {false, true})
  {
    SCOPED_TRACE(keep_cache ? "snapshot" : "live list");
    m_refresh.Add({games, nullptr});
    // A kept cache reads the old list's snapshot while the refresh runs.
    SetLiveEntries(MakeEntries({{"old1", "Old 1"}, {"old2", "Old 2"}}));
    GameListWidget& widget = Widget();
    GameListModel* model = widget.getModel();
    QAbstractItemModel* proxy = widget.getListView()->model();
    widget.refresh(!keep_cache);
    while (widget.hasRefreshThread())
    {
      const int rows = proxy->rowCount();
      for (int row = 0; row < rows; row += 7)
        proxy->data(proxy->index(row, GameListModel::Column_Title), Qt::DisplayRole);
      if (rows > 0)
      {
        widget.getListView()->selectRow(rows - 1);
        const auto lock = GameList::LockEntries();
        const GameList::Entry* entry = widget.getSelectedEntry();
        // A snapshot holds still; the live list can lose rows to the refresh before the view hears
        // of it, and then nothing is selected.
        if (keep_cache)
        {
          EXPECT_NE(entry, nullptr);
        }
        if (entry)
        {
          EXPECT_FALSE(entry->path.empty());
        }
      }
      widget.getListView()->sortByColumn(GameListModel::Column_Serial, Qt::DescendingOrder);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    EXPECT_FALSE(model->hasTakenSnapshot());
    EXPECT_EQ(model->rowCount(), GAME_COUNT);
    m_widget.reset();
  }
}

} // namespace
