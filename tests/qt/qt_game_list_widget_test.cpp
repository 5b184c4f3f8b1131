// The game list views: layout, settings, zoom, sorting, columns, search and the icon cell.
#include "qt_game_list_fixture.h"

#include "qt/qthost_services.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

using namespace GameListQtTest;

namespace {

// These tests drive a real game list widget through its child controls, header menu and stored
// settings, then check the same change in the view, the model, the sort proxy and the settings.
// Settings and live entries go in first, because a widget picks up its stored view when it is
// built; a test that changes the stored view afterwards calls RecreateWidget. A few tests build a
// model, proxy, grid or delegate on their own, so that their behaviour is seen without the widget
// around them.
class GameListWidgetTest : public GameListQtFixture
{
protected:
  // Searches the whole tree below the widget by object name and type. A miss is recorded as a
  // failure but does not stop the test: null comes back, and a caller that dereferences it at once
  // crashes after the message with the name.
  template<typename T>
  T* Child(const char* name)
  {
    T* child = Widget().findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // Opens the header's menu, toggles the action labelled `label` (none: toggles nothing) and
  // returns the labels it offered.
  std::vector<QString> UseHeaderMenu(const QString& label)
  {
    std::vector<QString> labels;
    // Queued before the signal is emitted, because the menu is expected to run its own event loop,
    // from which this lambda then fires. It captures locals by reference, so it has to run before
    // the function returns.
    QTimer::singleShot(0, [&]() {
      QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      // A fatal assertion leaves only the lambda, so the caller then gets an empty label list.
      ASSERT_NE(menu, nullptr);
      for (QAction* action : menu->actions())
      {
        labels.push_back(action->text());
        // A null QString equals an empty one, so passing QString() triggers nothing only while no
        // action has an empty text. The exact label list in the toolbar test would expose such an
        // action.
        if (action->text() == label)
          action->trigger();
      }
      // Triggering an action from code does not close the popup; without this the menu's event
      // loop would go on running.
      menu->close();
    });
    emit Widget().getListView()->horizontalHeader()->customContextMenuRequested(QPoint(5, 5));
    return labels;
  }

  // Walks logical indices, so the result is ascending whatever order the header displays.
  std::vector<int> VisibleColumns()
  {
    std::vector<int> columns;
    for (int column = 0; column < GameListModel::Column_Count; column++)
    {
      if (!Widget().getListView()->isColumnHidden(column))
        columns.push_back(column);
    }
    return columns;
  }

  float StoredScale()
  {
    // Reads the stored value itself rather than the model's copy. The -1 default lies outside the
    // 0.1 to 2.0 range, so a missing key cannot pass for a scale.
    const auto lock = Host::GetSettingsLock();
    return m_settings->GetFloatValue("UI", "GameListCoverArtScale", -1.0f);
  }

  // Shown at 1000 x 600; the second resize meets layouts that are already in place.
  void ShowWidget()
  {
    Widget().resize(900, 600);
    Widget().show();
    QCoreApplication::processEvents();
    Widget().resize(1000, 600);
    QCoreApplication::processEvents();
  }
};

TEST_F(GameListWidgetTest, BuildsTheToolbarAndPagesWithTheDefaults)
{
  SetLiveEntries(MakeEntries({{"a", "A"}}));
  GameListWidget& widget = Widget();
  EXPECT_EQ(widget.objectName(), QStringLiteral("GameListWidget"));
  for (const char* name : {"viewGameList", "viewGameGrid", "viewGridTitles"})
  {
    QToolButton* button = Child<QToolButton>(name);
    EXPECT_TRUE(button->isCheckable() && button->autoRaise()) << name;
    EXPECT_FALSE(button->icon().isNull()) << name;
  }
  EXPECT_EQ(Child<QLineEdit>("searchText")->placeholderText(), QStringLiteral("Search..."));
  EXPECT_EQ(Child<QStackedWidget>("stack")->count(), 3);
  EXPECT_NE(Child<QWidget>("EmptyGameListWidget"), nullptr);
  EXPECT_EQ(Child<QLabel>("supportedFormats")->text(), QStringLiteral(".zip (Arcade Sets), .chd (Taito G-Net cards, in a folder named after the set)"));

  // Table page with Set, Title, System, Time Played and Last Played.
  EXPECT_EQ(widget.getCurrentPage(), GameListWidget::Page_Table);
  EXPECT_EQ(widget.focusProxy(), widget.getListView());
  EXPECT_EQ(VisibleColumns(), (std::vector<int>{1, 2, 3, 10, 11}));
  EXPECT_TRUE(Child<QToolButton>("viewGameList")->isChecked());
  EXPECT_FALSE(Child<QToolButton>("viewGameGrid")->isChecked());
  EXPECT_TRUE(Child<QToolButton>("viewGridTitles")->isChecked());
  // The titles button keeps its checked state while the table is showing, but cannot be used
  // there.
  EXPECT_FALSE(Child<QToolButton>("viewGridTitles")->isEnabled());
  QSlider* slider = Child<QSlider>("gridScale");
  // The slider counts hundredths of the cover scale: 45 stands for 0.45, and its range of 10 to
  // 200 for 0.1 to 2.0.
  EXPECT_EQ(slider->value(), 45);
  EXPECT_EQ(slider->minimum(), 10);
  EXPECT_EQ(slider->maximum(), 200);
  EXPECT_FALSE(slider->isEnabled());
  EXPECT_FLOAT_EQ(widget.getModel()->getCoverScale(), 0.45f);
  EXPECT_EQ(widget.getListView()->horizontalHeader()->sortIndicatorSection(), GameListModel::Column_Title);

  // An empty label only lists the menu. Icon, Size and Cover are model columns too, but the menu
  // must not offer them.
  const std::vector<QString> labels = UseHeaderMenu(QString());
  EXPECT_EQ(labels, (std::vector<QString>{"Set", "Title", "System", "File Title", "Developer", "Publisher", "Genre",
                                          "Year", "Players", "Time Played", "Last Played"}));
}

TEST_F(GameListWidgetTest, ViewSettingsSurviveANewWidget)
{
  SetLiveEntries(MakeEntries({{"a", "Alpha"}, {"b", "Bravo"}}));
  GameListWidget& widget = Widget();
  QSignalSpy layout(&widget, &GameListWidget::layoutChange);
  widget.showGameGrid();
  EXPECT_EQ(widget.getCurrentPage(), GameListWidget::Page_Grid);
  EXPECT_EQ(widget.focusProxy(), widget.getGridView());
  EXPECT_TRUE(Child<QSlider>("gridScale")->isEnabled());
  widget.gridIntScale(80);
  Child<QToolButton>("viewGridTitles")->click();
  EXPECT_FALSE(widget.getModel()->getShowCoverTitles());
  // The switch to the grid, the zoom and the titles click must give two signals in all, so they
  // may not emit one each. The check stands before the later calls, which could add more.
  EXPECT_EQ(layout.count(), 2);
  widget.setShowGameIcons(false);
  widget.showGameList();
  // The menu toggles: File Title starts hidden and becomes shown, System starts shown and becomes
  // hidden. That turns the default columns 1, 2, 3, 10, 11 into 1, 2, 4, 10, 11.
  UseHeaderMenu(QStringLiteral("File Title"));
  UseHeaderMenu(QStringLiteral("System"));
  // Year is not among the visible columns; sorting by a hidden column must work and be stored as
  // well.
  widget.getListView()->sortByColumn(GameListModel::Column_Year, Qt::DescendingOrder);

  EXPECT_EQ(GetSetting("GameListTableView", "ShowFile Title"), "true");
  EXPECT_EQ(GetSetting("GameListTableView", "ShowSystem"), "false");
  EXPECT_EQ(GetSetting("GameListTableView", "SortColumn"), "Year");
  EXPECT_EQ(GetSetting("GameListTableView", "SortDescending"), "true");
  EXPECT_TRUE(QtHost::IsSettingsSavePending());

  // Through the file: what the next start reads.
  QtHost::SaveSettings();
  // The header menu steps needed the table, so the grid is chosen again here for the reloaded
  // settings to name it.
  widget.showGameGrid();
  QtHost::SaveSettings();
  // A new interface loaded from disk drops whatever lived only in memory. It has to become the
  // base layer before RecreateWidget, or the new widget would not read from it.
  m_settings = std::make_unique<INISettingsInterface>(m_root.File("settings.ini"));
  ASSERT_TRUE(m_settings->Load());
  Host::Internal::SetBaseSettingsLayer(m_settings.get());
  RecreateWidget();
  EXPECT_EQ(Widget().getCurrentPage(), GameListWidget::Page_Grid);
  EXPECT_FLOAT_EQ(Widget().getModel()->getCoverScale(), 0.8f);
  EXPECT_EQ(Child<QSlider>("gridScale")->value(), 80);
  EXPECT_FALSE(Widget().getModel()->getShowCoverTitles());
  EXPECT_FALSE(Child<QToolButton>("viewGridTitles")->isChecked());
  EXPECT_FALSE(Widget().getModel()->getShowGameIcons());
  EXPECT_EQ(VisibleColumns(), (std::vector<int>{1, 2, 4, 10, 11}));
  EXPECT_EQ(Widget().getListView()->horizontalHeader()->sortIndicatorSection(), GameListModel::Column_Year);
  EXPECT_EQ(Widget().getListView()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  // The header's arrow and the proxy's sort column are separate state, so a restored arrow alone
  // does not prove that the rows are sorted.
  EXPECT_EQ(Widget().getSortModel()->sortColumn(), GameListModel::Column_Year);
}

TEST_F(GameListWidgetTest, ZoomStepsAreClampedAndAlwaysWritten)
{
  struct Case
  {
    float start;
    std::function<void(GameListWidget&)> act;
    float expected;
  };
  // One zoom step is 0.05: 0.45 becomes 0.5, while 0.12 would fall to 0.07 and stops at 0.1. A
  // step in at 2.0 changes nothing, and gridIntScale(5) asks for 0.05 and also ends at 0.1. The
  // last case enters through the slider instead of a widget method.
  const Case cases[] = {
    {2.0f, [](GameListWidget& w) { w.gridZoomIn(); }, 2.0f},
    {0.12f, [](GameListWidget& w) { w.gridZoomOut(); }, 0.1f},
    {0.45f, [](GameListWidget& w) { w.gridZoomIn(); }, 0.5f},
    {0.45f, [](GameListWidget& w) { w.gridIntScale(10); }, 0.1f},
    {0.45f, [](GameListWidget& w) { w.gridIntScale(200); }, 2.0f},
    {0.45f, [](GameListWidget& w) { w.gridIntScale(5); }, 0.1f},
    {0.45f, [this](GameListWidget&) { Child<QSlider>("gridScale")->setValue(120); }, 1.2f},
  };
  SetLiveEntries(MakeEntries({{"a", "A"}}));
  SetSetting("UI", "GameListGridView", true);
  for (const Case& c : cases)
  {
    SetSetting("UI", "GameListCoverArtScale", c.start);
    RecreateWidget();
    // Clears the pending flag after the setup, so that a pending save seen below can only come
    // from the action, even where the scale stays at 2.0.
    QtHost::SaveSettings();
    ASSERT_FALSE(QtHost::IsSettingsSavePending());
    QSignalSpy reset(Widget().getModel(), &QAbstractItemModel::modelReset);
    c.act(Widget());
    EXPECT_TRUE(QtHost::IsSettingsSavePending()) << c.start;
    EXPECT_FLOAT_EQ(StoredScale(), c.expected) << c.start;
    EXPECT_FLOAT_EQ(Widget().getModel()->getCoverScale(), c.expected) << c.start;
    EXPECT_EQ(Child<QSlider>("gridScale")->value(), static_cast<int>(c.expected * 100.0f)) << c.start;
    // Exactly one reset, also when the slider starts the change: moving the slider to match the
    // scale must not set the scale a second time.
    EXPECT_EQ(reset.count(), 1) << c.start;
    // The grid follows the scale.
    EXPECT_EQ(Widget().getGridView()->spacing(), std::max(1, static_cast<int>(c.expected * 32.0f))) << c.start;
  }
}

TEST_F(GameListWidgetTest, CtrlWheelZoomsTheGridInsteadOfScrolling)
{
  std::vector<GameList::Entry> entries;
  // Enough games to overflow the 400 x 400 grid; without a scroll range the position checks below
  // would prove nothing.
  for (int i = 0; i < 60; i++)
    entries.push_back(MakeEntry(fmt::format("/roms/g{}.zip", i), fmt::format("g{}", i), fmt::format("Game {}", i)));
  SetLiveEntries(entries);
  const auto wheel = [](QWidget* target, int delta, Qt::KeyboardModifiers modifiers) {
    // Only the angle delta is filled in, where 120 is one notch of a common wheel. Scroll areas
    // take wheel events on their viewport, and sendEvent delivers at once, so no event loop is
    // needed before checking.
    QWheelEvent event(QPointF(50, 50), target->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
  };

  // The grid on its own: Ctrl asks for a zoom and leaves the position.
  GameListModel model(0.45f, true, true);
  GameListGridListView view;
  view.setModel(&model);
  view.setModelColumn(GameListModel::Column_Cover);
  view.setViewMode(QListView::IconMode);
  view.resize(400, 400);
  view.show();
  QCoreApplication::processEvents();
  QSignalSpy zoom_in(&view, &GameListGridListView::zoomIn);
  QSignalSpy zoom_out(&view, &GameListGridListView::zoomOut);
  ASSERT_GT(view.verticalScrollBar()->maximum(), 0);
  wheel(view.viewport(), 120, Qt::ControlModifier);
  // This downward notch is the telling one: the view is at the top, so the upward notch could not
  // have scrolled it anyway.
  wheel(view.viewport(), -120, Qt::ControlModifier);
  EXPECT_EQ(zoom_in.count(), 1);
  EXPECT_EQ(zoom_out.count(), 1);
  EXPECT_EQ(view.verticalScrollBar()->value(), 0);
  wheel(view.viewport(), -120, Qt::NoModifier);
  EXPECT_GT(view.verticalScrollBar()->value(), 0);
  // The total is still the two from the Ctrl notches, so a plain wheel asks for no zoom.
  EXPECT_EQ(zoom_in.count() + zoom_out.count(), 2);

  // In the widget it changes the cover scale.
  SetSetting("UI", "GameListGridView", true);
  ShowWidget();
  wheel(Widget().getGridView()->viewport(), 120, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(Widget().getModel()->getCoverScale(), 0.5f);
}

TEST_F(GameListWidgetTest, StoredSortColumnFallsBackToTitle)
{
  struct Case
  {
    const char* stored;
    int column;
  };
  // Names are matched exactly, so "year" falls back while "Year" is accepted. "Cover" is accepted
  // although the header menu does not offer it. It must stay last, because the check after the
  // loop uses the widget it leaves behind.
  const Case cases[] = {{"Size", GameListModel::Column_Title},     {"Icon", GameListModel::Column_Title},
                        {"File Size", GameListModel::Column_Title}, {"", GameListModel::Column_Title},
                        {"year", GameListModel::Column_Title},      {"Year", GameListModel::Column_Year},
                        {"Cover", GameListModel::Column_Cover}};
  SetLiveEntries(MakeEntries({{"b", "Bravo"}, {"a", "Alpha"}}));
  for (const Case& c : cases)
  {
    SetSetting("GameListTableView", "SortColumn", c.stored);
    RecreateWidget();
    EXPECT_EQ(Widget().getListView()->horizontalHeader()->sortIndicatorSection(), c.column) << c.stored;
    EXPECT_EQ(Widget().getSortModel()->sortColumn(), c.column) << c.stored;
    // Nothing was written back by reading.
    EXPECT_EQ(GetSetting("GameListTableView", "SortColumn"), c.stored);
  }
  // Sorted by Cover the list keeps its own order.
  const QAbstractItemModel* proxy = Widget().getSortModel();
  // Bravo was added first; a fallback to sorting by title would put Alpha here.
  EXPECT_EQ(proxy->index(0, GameListModel::Column_Title).data().toString(), QStringLiteral("Bravo"));
}

TEST_F(GameListWidgetTest, HidingAFixedColumnWidensTheSharedColumns)
{
  SetLiveEntries(MakeEntries({{"a", "A"}}));
  ShowWidget();
  QTableView* table = Widget().getListView();
  const int title_width = table->columnWidth(GameListModel::Column_Title);
  EXPECT_EQ(table->columnWidth(GameListModel::Column_System), 160);
  UseHeaderMenu(QStringLiteral("System"));
  EXPECT_TRUE(table->isColumnHidden(GameListModel::Column_System));
  // Title is the only shown column that stretches at this point, so it gains exactly the 160
  // pixels System gave up.
  EXPECT_EQ(table->columnWidth(GameListModel::Column_Title), title_width + 160);

  // A shown File Title shares the width with Title.
  UseHeaderMenu(QStringLiteral("File Title"));
  // An odd width cannot be halved evenly, hence the tolerance of one pixel.
  EXPECT_LE(std::abs(table->columnWidth(GameListModel::Column_Title) -
                     table->columnWidth(GameListModel::Column_FileTitle)),
            1);

  // So does a resize.
  const int shared = table->columnWidth(GameListModel::Column_Title);
  Widget().resize(1200, 600);
  QCoreApplication::processEvents();
  EXPECT_GT(table->columnWidth(GameListModel::Column_Title), shared);
}

// Each sort ranks the rows once; rows that compare equal keep the proxy's previous order, as a
// stable sort on the comparison itself would, and a reset re-sorts the new rows.
TEST_F(GameListWidgetTest, SortKeepsEqualRowsInTheirOrderAndResortsAfterAReset)
{
  const auto entry = [](const char* serial, const char* title, s64 size) {
    GameList::Entry result = MakeEntry(fmt::format("/roms/{}.zip", serial), serial, title);
    result.size = size;
    return result;
  };
  // a and b tie on size, and their titles differ only in case, so nothing but the previous order
  // can decide between them.
  SetLiveEntries({entry("a", "Same", 1), entry("b", "SAME", 1), entry("c", "Other", 0)});
  GameListModel model(0.45f, true, true);
  GameListSortModel proxy(&model);
  proxy.setSourceModel(&model);
  const auto serials = [&]() {
    std::string result;
    for (int row = 0; row < proxy.rowCount(); row++)
      result += proxy.index(row, GameListModel::Column_Serial).data().toString().toStdString();
    return result;
  };

  proxy.sort(GameListModel::Column_Serial, Qt::DescendingOrder);
  EXPECT_EQ(serials(), "cba");
  proxy.sort(GameListModel::Column_Size, Qt::AscendingOrder);
  // c has the smallest size and comes first; b stays ahead of a because the serial sort left them
  // so. Falling back to the source order would give "cab".
  EXPECT_EQ(serials(), "cba");
  proxy.sort(GameListModel::Column_Size, Qt::DescendingOrder);
  // Descending is not the ascending result reversed, which would be "abc": the tied pair still
  // keeps b before a.
  EXPECT_EQ(serials(), "bac");

  SetLiveEntries({entry("a", "Same", 5), entry("b", "SAME", 1), entry("c", "Other", 3), entry("d", "Dash", 4)});
  // No new sort call follows; the reset alone must make the proxy apply size descending to the
  // sizes 5, 4, 3 and 1.
  model.refreshModel();
  EXPECT_EQ(serials(), "adcb");

  // No pass outlives the sort: rows added since are reachable.
  SetLiveEntries({entry("a", "Same", 5), entry("b", "SAME", 1), entry("c", "Other", 3), entry("d", "Dash", 4),
                  entry("e", "Echo", 2)});
  // The model was not refreshed after e was added, so row 4 is found only if the live list is
  // consulted. The comparison below then sets b's size 1 against e's size 2.
  EXPECT_TRUE(model.index(4, GameListModel::Column_Size).isValid());
  EXPECT_TRUE(model.lessThan(model.index(1, GameListModel::Column_Size), model.index(4, GameListModel::Column_Size),
                             GameListModel::Column_Size));
}

TEST_F(GameListWidgetTest, SearchKeepsTitlesContainingTheTextInAnyCase)
{
  SetLiveEntries(MakeEntries({{"sfrush", "SF Rush"}, {"tekken", "Tekken"}, {"fastsfx", "Fast Sfx"}, {"sg", "Star G"}}));
  QAbstractItemModel* proxy = Widget().getSortModel();
  Child<QLineEdit>("searchText")->setText(QStringLiteral("sf"));
  std::vector<QString> titles;
  for (int row = 0; row < proxy->rowCount(); row++)
    titles.push_back(proxy->index(row, GameListModel::Column_Title).data().toString());
  // The text may match at the start or in the middle of a title. The result follows the default
  // title sort, not the order the games were added in.
  EXPECT_EQ(titles, (std::vector<QString>{"Fast Sfx", "SF Rush"}));
  Child<QLineEdit>("searchText")->clear();
  EXPECT_EQ(proxy->rowCount(), 4);
}

TEST_F(GameListWidgetTest, IconCellDrawsThePixmapCentredWithoutText)
{
  // The file is named after the entry's serial and exists before the model is created.
  WriteImage("icons/a.png", 16, 16, Qt::green);
  SetLiveEntries(MakeEntries({{"a", "Title Text"}}));
  GameListModel model(0.45f, true, true);
  GameListIconStyleDelegate delegate;
  QImage target(60, 30, QImage::Format_ARGB32);
  target.fill(Qt::white);
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 60, 30);
  // Enabled but not selected, so no highlight should cover the white background that the outer
  // pixels are compared with.
  option.state = QStyle::State_Enabled;
  QPainter painter(&target);
  delegate.paint(&painter, option, model.index(0, GameListModel::Column_Icon));
  painter.end();
  // A 16 x 16 icon centred in 60 x 30 starts at x = (60 - 16) / 2 = 22 and y = (30 - 16) / 2 = 7,
  // and covers x 22 to 37. The checks take the middle, the top left corner, and the first columns
  // outside on both sides, 21 and 38.
  EXPECT_EQ(target.pixelColor(30, 15), QColor(Qt::green));
  EXPECT_EQ(target.pixelColor(22, 7), QColor(Qt::green));
  EXPECT_EQ(target.pixelColor(21, 15), QColor(Qt::white));
  EXPECT_EQ(target.pixelColor(38, 15), QColor(Qt::white));
}

} // namespace
