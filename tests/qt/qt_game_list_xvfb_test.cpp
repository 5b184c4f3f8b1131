// Runs on a real X server (Xvfb): the game list filled by a scripted refresh draws a cover in
// every grid cell and each game's title in the table.
#include "qt_game_list_fixture.h"
#include "qt_screen_grab.h"

#include <QtTest/QTest>
#include <QtWidgets/QTableView>

using namespace GameListQtTest;

namespace {

using GameListOnX11 = GameListQtFixture;

using QtTestSupport::CountDrawnPixels;
using QtTestSupport::GrabWindow;

TEST_F(GameListOnX11, GridDrawsPlaceholderCoversAndTableDrawsTitles)
{
  WritePlaceholder(QColor(200, 40, 40));
  m_refresh.Add({MakeEntries({{"rush", "SF Rush"}, {"tekken", "Tekken"}, {"ridge", "Ridge Racer"}}), nullptr});
  SetSetting("UI", "GameListGridView", true);
  GameListWidget& widget = Widget();
  widget.resize(960, 640);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  widget.refresh(false);
  ASSERT_TRUE(WaitForRefresh());
  ASSERT_TRUE(widget.isShowingGameGrid());

  QListView* grid = widget.getGridView();
  QAbstractItemModel* model = grid->model();
  ASSERT_EQ(model->rowCount(), 3);
  const QColor grid_background = grid->viewport()->palette().color(QPalette::Base);
  // The covers come from the thread pool: wait until every cell shows one.
  EXPECT_TRUE(WaitFor([&]() {
    const QImage image = GrabWindow(&widget);
    for (int row = 0; row < model->rowCount(); row++)
    {
      const QRect cell = grid->visualRect(model->index(row, grid->modelColumn()));
      if (CountDrawnPixels(image, grid->viewport(), cell, {grid_background}) <= cell.width() * cell.height() / 4)
        return false;
    }
    return true;
  }));

  widget.showGameList();
  ASSERT_TRUE(widget.isShowingGameList());
  QTableView* table = widget.getListView();
  QTest::qWait(50);
  const QImage image = GrabWindow(&widget);
  const QPalette& palette = table->viewport()->palette();
  for (int row = 0; row < table->model()->rowCount(); row++)
  {
    SCOPED_TRACE(row);
    const QRect cell = table->visualRect(table->model()->index(row, GameListModel::Column_Title));
    ASSERT_FALSE(cell.isEmpty());
    EXPECT_GT(CountDrawnPixels(image, table->viewport(), cell,
                               {palette.color(QPalette::Base), palette.color(QPalette::AlternateBase),
                                palette.color(QPalette::Highlight)}),
              20);
  }
}

} // namespace
