// The background refresh: one thread at a time, the snapshot rules, the empty page, the progress
// callback's change checks, and selection while a refresh runs.
#include "qt_game_list_fixture.h"

#include "../core/arcade/arcade_test_util.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

using namespace GameListQtTest;

namespace {

using GameListRefreshTest = GameListQtFixture;

// These tests run the widget's background refresh with scripts in place of a real scan. A script
// is added before the refresh that uses it, since the nth refresh takes the nth script; it then
// clears and fills the live list on the refresh thread and reports progress, which reaches the
// widget while the test processes events. A gate stops a refresh halfway so that the state in
// between can be checked, and the refresh goes on once the gate is opened or the refresh is
// cancelled. The shared log gives the order of what happened on both threads.
bool Contains(const std::vector<std::string>& log, const std::string& line)
{
  return std::find(log.begin(), log.end(), line) != log.end();
}

TEST_F(GameListRefreshTest, ASecondRefreshCancelsAndCompletesTheFirst)
{
  // Nobody opens this gate, so the first refresh can end only by being cancelled.
  m_refresh.Add({MakeEntries({{"first", "First"}}), std::make_shared<Gate>()});
  m_refresh.Add({MakeEntries({{"second", "Second"}}), nullptr});
  SetLiveEntries(MakeEntries({{"old", "Old"}}));
  GameListWidget& widget = Widget();
  // The completion is written to the log the refresh thread uses, which puts both threads' steps
  // in one order.
  QObject::connect(&widget, &GameListWidget::refreshComplete, [this]() { m_refresh.Log("complete"); });

  widget.refresh(false);
  // The old entry is gone and the first script's game is in, so the refresh is well under way when
  // the second one is asked for.
  ASSERT_TRUE(WaitFor([]() { return LivePaths().size() == 1 && LivePaths()[0] == "/roms/first.zip"; }));
  widget.refresh(false);
  // The first has stopped and been delivered before the second began.
  const std::vector<std::string> before = m_refresh.GetLog();
  // At least four lines, not exactly: the second refresh may already have logged its start or end
  // by now.
  ASSERT_GE(before.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(before.begin(), before.begin() + 4),
            (std::vector<std::string>{"start 1", "cancelled 1", "end 1", "complete"}));
  // Still true even if the second refresh has finished its work, because its completion is
  // delivered through events and none have been processed since.
  EXPECT_TRUE(widget.hasRefreshThread());

  ASSERT_TRUE(WaitForRefresh());
  EXPECT_EQ(m_refresh.GetLog(),
            (std::vector<std::string>{"start 1", "cancelled 1", "end 1", "complete", "start 2", "end 2", "complete"}));
  // The second refresh began by clearing the list, so nothing of the cancelled one is left.
  EXPECT_EQ(LivePaths(), std::vector<std::string>{"/roms/second.zip"});
  EXPECT_FALSE(widget.getModel()->hasTakenSnapshot());
  EXPECT_EQ(widget.getModel()->rowCount(), 1);
}

TEST_F(GameListRefreshTest, DestroyingTheWidgetStopsItsRefresh)
{
  // With a gate that stays closed, a destructor that waited without cancelling would hang.
  m_refresh.Add({MakeEntries({{"a", "A"}}), std::make_shared<Gate>()});
  Widget().refresh(true);
  ASSERT_TRUE(WaitFor([]() { return !LivePaths().empty(); }));
  m_widget.reset();
  // The log is read right after the destruction with no events processed, so the widget itself
  // must have cancelled the refresh and waited for it.
  EXPECT_TRUE(Contains(m_refresh.GetLog(), "cancelled 1"));
  // Runs anything the thread had posted before it stopped, now that the widget no longer exists.
  QCoreApplication::processEvents();
}

TEST_F(GameListRefreshTest, ProgressIsHeldBackForHalfASecondOnlyWithASnapshot)
{
  struct Case
  {
    bool snapshot;
    float time;
    bool forwarded;
  };
  SetLiveEntries(MakeEntries({{"a", "A"}}));
  for (const Case& c : {Case{true, 0.2f, false}, Case{true, 0.6f, true}, Case{false, 0.2f, true}})
  {
    // A fresh widget for each case, so a snapshot taken in one does not carry over to the next.
    RecreateWidget();
    if (c.snapshot)
      Widget().getModel()->takeEntrySnapshot();
    QSignalSpy progress(&Widget(), &GameListWidget::refreshProgress);
    // Calling the slot by name passes in a chosen elapsed time, so no case has to wait for real.
    // The argument types must match the slot, or the call returns false.
    ASSERT_TRUE(QMetaObject::invokeMethod(&Widget(), "onRefreshProgress", Q_ARG(QString, QStringLiteral("Scanning")),
                                          Q_ARG(int, 1), Q_ARG(int, 2), Q_ARG(float, c.time)));
    EXPECT_EQ(progress.count(), c.forwarded ? 1 : 0) << c.snapshot << " " << c.time;
    if (c.forwarded)
    {
      // The signal carries the text, the value and the total; the elapsed time is used for the
      // decision and not passed on.
      EXPECT_EQ(progress[0], (QList<QVariant>{QStringLiteral("Scanning"), 1, 2}));
    }
    // A snapshot keeps the rows; without one the model shows the live list at once.
    EXPECT_EQ(Widget().getModel()->hasTakenSnapshot(), c.snapshot);
    // Taking the snapshot emptied the live list, so it is filled again for the next case.
    SetLiveEntries(MakeEntries({{"a", "A"}}));
  }

  // A refresh with a snapshot that then sends nothing new for long (one big folder, one slow file) shows
  // what it held back once the half second is over.
  {
    // This script has no entries, so it reports its range and "Scanning" at once and then waits
    // silently at the gate.
    auto hold = std::make_shared<Gate>();
    m_refresh.Add({{}, hold});
    RecreateWidget();
    QSignalSpy held(&Widget(), &GameListWidget::refreshProgress);
    Widget().refresh(false);
    EXPECT_TRUE(Widget().getModel()->hasTakenSnapshot());
    // Both reports came before the half second was over, yet one signal arrives: the latest state,
    // sent without any further progress.
    EXPECT_TRUE(WaitFor([&]() { return held.count() == 1; }));
    // The expectation above does not end the test, so reading the first signal needs its own
    // check. Going on also lets the gate be opened below.
    if (held.count() == 1)
    {
      EXPECT_EQ(held[0][0].toString(), QStringLiteral("Scanning"));
    }
    hold->Open();
    ASSERT_TRUE(WaitForRefresh());
    // The refresh left the list empty, and without an entry the next one would take no snapshot.
    SetLiveEntries(MakeEntries({{"a", "A"}}));
  }

  // A refresh with a snapshot still reports its end.
  m_refresh.Add({MakeEntries({{"b", "B"}}), nullptr});
  RecreateWidget();
  QSignalSpy complete(&Widget(), &GameListWidget::refreshComplete);
  Widget().refresh(false);
  EXPECT_TRUE(Widget().getModel()->hasTakenSnapshot());
  ASSERT_TRUE(WaitForRefresh());
  EXPECT_EQ(complete.count(), 1);
  EXPECT_FALSE(Widget().getModel()->hasTakenSnapshot());
}

TEST_F(GameListRefreshTest, WithoutASnapshotEveryProgressResetsTheModel)
{
  // An invalidated refresh takes no snapshot, nor does one over an empty list.
  for (const bool invalidate : {true, false})
  {
    m_refresh.Add({MakeEntries({{"a", "A"}, {"b", "B"}, {"c", "C"}}), nullptr});
    // Each round has one reason for no snapshot: the first has an entry to save but is
    // invalidated, the second is not invalidated but has nothing to save.
    SetLiveEntries(invalidate ? MakeEntries({{"old", "Old"}}) : std::vector<GameList::Entry>{});
    RecreateWidget();
    QSignalSpy resets(Widget().getModel(), &QAbstractItemModel::modelReset);
    QSignalSpy progress(&Widget(), &GameListWidget::refreshProgress);
    Widget().refresh(invalidate);
    // The choice is made inside refresh(), so it can be checked before any progress has arrived.
    EXPECT_FALSE(Widget().getModel()->hasTakenSnapshot());
    ASSERT_TRUE(WaitForRefresh());
    // Range, status and three values, then the completion.
    EXPECT_EQ(progress.count(), 5) << invalidate;
    // Each of the five reports resets the model once and the completion resets it once more, six
    // in all.
    EXPECT_EQ(resets.count(), progress.count() + 1) << invalidate;
    EXPECT_EQ(Widget().getModel()->rowCount(), 3);
  }
}

TEST_F(GameListRefreshTest, NoGamesShowsTheEmptyPageUntilTheNextScanProgresses)
{
  m_refresh.Add({{}, nullptr});
  auto hold = std::make_shared<Gate>();
  m_refresh.Add({MakeEntries({{"a", "A"}}), hold});
  GameListWidget& widget = Widget();
  widget.refresh(false);
  ASSERT_TRUE(WaitForRefresh());
  EXPECT_EQ(widget.getCurrentPage(), GameListWidget::Page_Empty);
  // The empty page has no list to pass the keyboard focus to.
  EXPECT_EQ(widget.focusProxy(), nullptr);

  QToolButton* grid = widget.findChild<QToolButton*>(QStringLiteral("viewGameGrid"));
  // Choosing a view while there are no games must change neither the page nor the checked button.
  grid->click();
  EXPECT_EQ(widget.getCurrentPage(), GameListWidget::Page_Empty);
  EXPECT_FALSE(grid->isChecked());
  EXPECT_TRUE(widget.findChild<QToolButton*>(QStringLiteral("viewGameList"))->isChecked());

  widget.refresh(false);
  // The gate is still closed, so progress alone brought the table back, before the refresh
  // completed.
  ASSERT_TRUE(WaitFor([&]() { return widget.getCurrentPage() == GameListWidget::Page_Table; }));
  EXPECT_EQ(widget.focusProxy(), widget.getListView());
  hold->Open();
  ASSERT_TRUE(WaitForRefresh());
  EXPECT_EQ(widget.getCurrentPage(), GameListWidget::Page_Table);
}

TEST_F(GameListRefreshTest, EmptyPageNamesAMissingDatabaseAndItsFolder)
{
  // Runs one refresh that finds no games and returns the text of the empty page.
  const auto text = [this]() {
    Widget().refresh(false);
    EXPECT_TRUE(WaitForRefresh());
    EXPECT_EQ(m_widget->getCurrentPage(), GameListWidget::Page_Empty);
    return m_widget->findChild<QLabel*>(QStringLiteral("label"))->text();
  };

  m_refresh.Add({{}, nullptr});
  {
    // No database is loaded in this block, and the fixture is gone before the next one is made.
    ArcadeTest::DatabaseFixture database;
    const QString missing = text();
    EXPECT_TRUE(missing.contains(QStringLiteral("The arcade database \"dedarevo.yaml\" is missing or could not be read.")))
      << missing.toStdString();
    EXPECT_TRUE(missing.contains(QString::fromStdString(EmuFolders::Resources))) << missing.toStdString();
    EXPECT_FALSE(missing.contains(QStringLiteral("No games in supported formats were found.")));
    // The widget is not shown in this test, so isVisible() would be false in any case. Asking
    // relative to the widget tells whether the label itself was hidden.
    EXPECT_FALSE(m_widget->findChild<QLabel*>(QStringLiteral("supportedFormats"))->isVisibleTo(m_widget.get()));
  }

  // With the database the folders hold no set.
  m_refresh.Add({{}, nullptr});
  // Lives until the end of the test, so the missing folder check below also runs with a loaded
  // database.
  ArcadeTest::DatabaseFixture database;
  ASSERT_TRUE(database.Load(ArcadeTest::MakeDocument("  g1: {" + ArcadeTest::GameFields() + "}\n")));
  const QString none = text();
  EXPECT_TRUE(none.contains(QStringLiteral("No games in supported formats were found."))) << none.toStdString();
  EXPECT_TRUE(m_widget->findChild<QLabel*>(QStringLiteral("supportedFormats"))->isVisibleTo(m_widget.get()));

  // A configured folder that is not there (an unplugged disk) is named, beside one that is.
  const std::string gone = m_root.File("unplugged/roms");
  {
    // The block releases the settings lock before the refresh starts.
    const auto lock = Host::GetSettingsLock();
    // The folder that exists goes into one list and the missing one into the other, so the two
    // lists are both in play.
    m_settings->SetStringList("GameList", "Paths", {m_root.Path()});
    m_settings->SetStringList("GameList", "RecursivePaths", {gone});
  }
  m_refresh.Add({{}, nullptr});
  const QString missing = text();
  EXPECT_TRUE(missing.contains(QStringLiteral("These game folders are missing:<br>") + QString::fromStdString(gone)))
    << missing.toStdString();
  // The missing path begins with the root's own path, so a plain search would find the root in any
  // case. With "<" added, it matches only where the root is named as a whole entry.
  EXPECT_FALSE(missing.contains(QString::fromStdString(m_root.Path()) + QStringLiteral("<"))) << missing.toStdString();
  EXPECT_FALSE(m_widget->findChild<QLabel*>(QStringLiteral("supportedFormats"))->isVisibleTo(m_widget.get()));
}

TEST_F(GameListRefreshTest, ProgressIsSignalledOnlyWhenSomethingChanged)
{
  // The thread is not started: the test calls its callback directly, so signals reach the spy at
  // once and can be counted without waiting.
  GameListRefreshThread thread(false);
  QSignalSpy spy(&thread, &GameListRefreshThread::refreshProgress);
  AsyncRefreshProgressCallback& progress = thread.getProgressCallback();
  // Text, value and total of the newest signal. The elapsed time differs from run to run and is
  // checked at the end.
  const auto last = [&]() {
    const QList<QVariant>& args = spy.back();
    return std::make_tuple(args[0].toString().toStdString(), args[1].toInt(), args[2].toInt());
  };

  progress.SetProgressRange(5);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(last(), std::make_tuple(std::string(), 0, 5));
  progress.SetProgressValue(2);
  progress.SetProgressRange(5); // the value goes back to 0 unsent
  EXPECT_EQ(spy.count(), 2);
  progress.SetStatusText("Scanning");
  progress.SetStatusText("Scanning");
  progress.SetTitle("ignored");
  // Just the first "Scanning" was sent; the repeated text and the title added nothing.
  EXPECT_EQ(spy.count(), 3);
  progress.SetProgressValue(3);
  progress.SetProgressValue(3);
  EXPECT_EQ(spy.count(), 4);
  progress.IncrementProgressValue();
  // The increment starts from 3 and gives 4 of 5.
  EXPECT_EQ(last(), std::make_tuple(std::string("Scanning"), 4, 5));

  // A nested range: sent with the last value, then the popped state with the last text.
  progress.PushState();
  progress.SetProgressRange(10);
  // The outer total of 5 is multiplied by the inner 10. The value is still the 4 sent last and is
  // converted with the next value.
  EXPECT_EQ(last(), std::make_tuple(std::string("Scanning"), 4, 50));
  progress.SetProgressValue(5);
  // Four finished outer steps of 10 plus 5 inner ones make 45 of 50.
  EXPECT_EQ(last(), std::make_tuple(std::string("Scanning"), 45, 50));
  progress.SetStatusText("Inner");
  const qsizetype before_pop = spy.count();
  progress.PopState();
  EXPECT_EQ(spy.count(), before_pop + 1);
  EXPECT_EQ(last(), std::make_tuple(std::string("Inner"), 4, 5));
  // A push and pop with nothing in between ends in the state already sent, so it stays silent.
  progress.PushState();
  progress.PopState();
  EXPECT_EQ(spy.count(), before_pop + 1);

  float previous = 0.0f;
  for (const QList<QVariant>& args : spy)
  {
    // The fourth argument is the elapsed time, which must not run backwards, as the widget
    // compares it with its half second.
    EXPECT_GE(args[3].toFloat(), previous);
    previous = args[3].toFloat();
  }

  EXPECT_FALSE(progress.IsCancelled());
  thread.cancel();
  EXPECT_TRUE(progress.IsCancelled());
}

TEST_F(GameListRefreshTest, SelectionDuringARefreshNamesTheGameShown)
{
  auto hold = std::make_shared<Gate>();
  m_refresh.Add({MakeEntries({{"xray", "Xray"}, {"yankee", "Yankee"}, {"zulu", "Zulu"}}), hold});
  // These rows go into the snapshot, while the script fills the live list with different games at
  // the same row numbers. A selection looked up in the wrong list would name the wrong game.
  SetLiveEntries(MakeEntries({{"alpha", "Alpha"}, {"bravo", "Bravo"}, {"charlie", "Charlie"}}));
  GameListWidget& widget = Widget();
  std::vector<std::string> activated;
  std::vector<std::string> selected;
  const auto selected_path = [&widget]() {
    // The entry is returned as a pointer, so the lock is held until its path has been copied.
    const auto lock = GameList::LockEntries();
    const GameList::Entry* entry = widget.getSelectedEntry();
    return entry ? entry->path : std::string("none");
  };
  QObject::connect(&widget, &GameListWidget::entryActivated, [&]() { activated.push_back(selected_path()); });
  QObject::connect(&widget, &GameListWidget::selectionChanged, [&]() { selected.push_back(selected_path()); });

  widget.refresh(false);
  // The snapshot emptied the live list inside refresh(), so three paths can only be the new games.
  ASSERT_TRUE(WaitFor([]() { return LivePaths().size() == 3; }));
  ASSERT_TRUE(widget.getModel()->hasTakenSnapshot());

  QTableView* table = widget.getListView();
  const QModelIndex row2 = table->model()->index(2, GameListModel::Column_Title);
  ASSERT_EQ(row2.data().toString(), QStringLiteral("Charlie"));
  table->selectionModel()->setCurrentIndex(row2, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  emit table->activated(row2);
  // Row 2 is Charlie in the snapshot but Zulu in the live list.
  EXPECT_EQ(selected, std::vector<std::string>{"/roms/charlie.zip"});
  EXPECT_EQ(activated, std::vector<std::string>{"/roms/charlie.zip"});

  // The grid reads the same rows.
  widget.showGameGrid();
  QListView* grid = widget.getGridView();
  grid->selectionModel()->setCurrentIndex(grid->model()->index(1, GameListModel::Column_Cover),
                                          QItemSelectionModel::ClearAndSelect);
  // Row 1 is Bravo in the snapshot and Yankee in the live list.
  EXPECT_EQ(selected_path(), "/roms/bravo.zip");

  hold->Open();
  ASSERT_TRUE(WaitForRefresh());
  EXPECT_FALSE(widget.getModel()->hasTakenSnapshot());
  // With the snapshot gone, these are the three games of the finished refresh.
  EXPECT_EQ(widget.getModel()->rowCount(), 3);
}

} // namespace
