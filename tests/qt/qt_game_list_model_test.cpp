// The game list model: cells, sorting, caches, covers, icons and the snapshot.
#include "qt_game_list_fixture.h"

#include <QtTest/QSignalSpy>

#include <functional>

using namespace GameListQtTest;

// Readable cells in failures.
void PrintTo(const QVariant& value, std::ostream* os)
{
  *os << value.typeName() << " \"" << value.toString().toStdString() << '"';
}

namespace {

// These tests fill the live game list, build a model over it with no widget, and read its cells as
// a view would. Covers load in the background: the first request for a row returns a loading
// picture and starts a job on the global thread pool, and the finished cover is announced through
// dataChanged once events are processed. A test therefore makes its spy first, asks for the cover,
// waits, and asks again. The live list and the artwork lookup are shared by the whole process, so
// a test sets them before it builds its model and the fixture clears them afterwards.
class GameListModelTest : public GameListQtFixture
{
protected:
  // The caller owns the model, so a test can destroy it at a chosen moment, even while cover jobs
  // are still running.
  std::unique_ptr<GameListModel> MakeModel(float scale = 0.45f, bool titles = true, bool icons = true)
  {
    return std::make_unique<GameListModel>(scale, titles, icons);
  }

  // Processes events until the model has reported the row's new cover.
  static bool WaitForCover(QSignalSpy& spy, int row)
  {
    // The whole history of the spy is searched, so a signal that came before this call counts too.
    // The spy has to exist before the cover is requested, and a second wait for the same row on
    // the same spy returns at once.
    return WaitFor([&]() {
      for (const QList<QVariant>& args : spy)
      {
        if (args[0].toModelIndex().row() == row)
          return true;
      }
      return false;
    });
  }

  static QPixmap Cover(GameListModel& model, int row)
  {
    // Reading the cell is what starts the load: a row with no cached cover answers with the
    // loading picture and queues its job. A second call after the signal returns the finished
    // cover.
    return qvariant_cast<QPixmap>(model.data(model.index(row, GameListModel::Column_Cover), Qt::DecorationRole));
  }
};

constexpr s64 YEAR_1997_UTC = 852076800; // 1997-01-01 00:00 UTC, still 1996 west of Greenwich

// Every case gets its own entry and its own model, so nothing cached for one case can answer for
// the next.
TEST_F(GameListModelTest, CellsShowAndSortEachColumnsValue)
{
  struct Case
  {
    const char* what;
    // Changes the common entry built in the loop; what it leaves alone keeps the values from
    // MakeEntry.
    std::function<void(GameList::Entry&)> set;
    int column;
    int role;
    QVariant expected;
  };
  const auto none = [](GameList::Entry&) {};
  constexpr int display = Qt::DisplayRole;
  // The model answers this role with the value to sort by, where the display role gives text: 7260
  // played seconds sort as 7260 but read "2 hours".
  constexpr int sort = Qt::InitialSortOrderRole;
  // The expected values also fix rounding and emptiness. 7260 seconds are two hours and one minute
  // and show as "2 hours", while 59 seconds show as "0 minutes". A game that was not played gives
  // an invalid variant, but a missing year gives a valid, empty string; the type check in the loop
  // keeps these two apart.
  const Case cases[] = {
    {"unknown size", [](GameList::Entry& e) { e.size = -1; }, GameListModel::Column_Size, display,
     QStringLiteral("Unknown")},
    {"size in MB", [](GameList::Entry& e) { e.size = 1048576; }, GameListModel::Column_Size, display,
     QStringLiteral("1.00 MB")},
    {"raw size in MB", [](GameList::Entry& e) { e.raw_size = 1048576; }, GameListModel::Column_FileSize, display,
     QStringLiteral("1.00 MB")},
    {"one player", [](GameList::Entry& e) { e.min_players = e.max_players = 1; }, GameListModel::Column_Players,
     display, QStringLiteral("1")},
    {"player range", [](GameList::Entry& e) { e.min_players = 1, e.max_players = 4; }, GameListModel::Column_Players,
     display, QStringLiteral("1-4")},
    {"players sort by maximum", [](GameList::Entry& e) { e.min_players = 1, e.max_players = 4; },
     GameListModel::Column_Players, sort, QVariant(4)},
    {"hours played", [](GameList::Entry& e) { e.total_played_time = 7260; }, GameListModel::Column_TimePlayed,
     display, QStringLiteral("2 hours")},
    {"minutes played", [](GameList::Entry& e) { e.total_played_time = 59; }, GameListModel::Column_TimePlayed,
     display, QStringLiteral("0 minutes")},
    {"never played", [](GameList::Entry& e) { e.total_played_time = 0; }, GameListModel::Column_TimePlayed, display,
     QVariant()},
    {"played seconds sort", [](GameList::Entry& e) { e.total_played_time = 7260; }, GameListModel::Column_TimePlayed,
     sort, QVariant(qlonglong(7260))},
    {"no year shown", [](GameList::Entry& e) { e.release_date = 0; }, GameListModel::Column_Year, display,
     QString()},
    {"no year sorts as 1970", [](GameList::Entry& e) { e.release_date = 0; }, GameListModel::Column_Year, sort,
     QVariant(1970)},
    {"year in UTC", [](GameList::Entry& e) { e.release_date = YEAR_1997_UTC; }, GameListModel::Column_Year, display,
     QStringLiteral("1997")},
    {"year sorts as a number", [](GameList::Entry& e) { e.release_date = YEAR_1997_UTC; }, GameListModel::Column_Year,
     sort, QVariant(1997)},
    {"last played never", none, GameListModel::Column_LastPlayed, display, QStringLiteral("Never")},
    {"last played sort", [](GameList::Entry& e) { e.last_played_time = 1234; }, GameListModel::Column_LastPlayed, sort,
     QVariant(qlonglong(1234))},
    {"size sort", [](GameList::Entry& e) { e.size = 5; }, GameListModel::Column_Size, sort, QVariant(qulonglong(5))},
    {"raw size sort", [](GameList::Entry& e) { e.raw_size = 6; }, GameListModel::Column_FileSize, sort,
     QVariant(qulonglong(6))},
    {"set name", none, GameListModel::Column_Serial, display, QStringLiteral("sfrush")},
    {"set name sort", none, GameListModel::Column_Serial, sort, QStringLiteral("sfrush")},
    {"file title", none, GameListModel::Column_FileTitle, display, QStringLiteral("Rush File")},
    {"genre", [](GameList::Entry& e) { e.genre = "Racing"; }, GameListModel::Column_Genre, display,
     QStringLiteral("Racing")},
    {"icon column has no text", none, GameListModel::Column_Icon, display, QVariant()},
    {"icon column sorts by title", none, GameListModel::Column_Icon, sort, QStringLiteral("SF Rush")},
    {"cover title", none, GameListModel::Column_Cover, display, QStringLiteral("SF Rush")},
  };

  // West of Greenwich the first hours of 1997 are still 1996 in local time.
  const QByteArray saved_tz = qgetenv("TZ");
  // EST5 is five hours behind UTC with no summer time, so the stamp falls at 19:00 on 31 December
  // 1996 there. A year taken from local time would read 1996 and fail both year cases.
  qputenv("TZ", "EST5");
  for (const Case& c : cases)
  {
    // The file name differs from the set name and the title, so a column that read the wrong one
    // of the three would show it.
    GameList::Entry entry = MakeEntry("/roms/Rush File.zip", "sfrush", "SF Rush");
    c.set(entry);
    SetLiveEntries({entry});
    const auto model = MakeModel();
    const QVariant value = model->data(model->index(0, c.column), c.role);
    EXPECT_EQ(value, c.expected) << c.what << ": " << value.toString().toStdString();
    // Qt compares numeric variants by value, so an int 5 equals an unsigned 64-bit 5. The type has
    // to be checked by itself.
    EXPECT_EQ(value.metaType(), c.expected.metaType()) << c.what;
  }
  // A null array means the variable was not set, which is different from set but empty. The loop
  // uses expectations that do not return, so a failed case still gets here and the zone does not
  // leak into later tests.
  if (saved_tz.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", saved_tz);

  // The live list still holds the last case's entry, titled "SF Rush", so the missing text comes
  // from titles being switched off and not from an empty title.
  const auto model = MakeModel(0.45f, false);
  EXPECT_FALSE(model->data(model->index(0, GameListModel::Column_Cover), Qt::DisplayRole).isValid());

  // Indexed by column id in the loop below, so the order has to follow the model's column
  // enumeration, with one string per column.
  const char* headers[] = {"Icon",   "Set",     "Title",       "System",      "File Title", "Developer", "Publisher",
                           "Genre",  "Year",    "Players",     "Time Played", "Last Played", "Size", "Raw Size", ""};
  for (int column = 0; column < GameListModel::Column_Count; column++)
    EXPECT_EQ(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromLatin1(headers[column]));
  EXPECT_EQ(model->columnCount(), 15);
  // Names match exactly, case included; an unknown name gives no value, not a default column.
  EXPECT_EQ(GameListModel::getColumnIdForName("File Title"), GameListModel::Column_FileTitle);
  EXPECT_EQ(GameListModel::getColumnIdForName("file title"), std::nullopt);
}

// Each pair is compared in both directions, because a sort needs the two answers to agree: at most
// one of them may be true.
TEST_F(GameListModelTest, ComparisonPerColumnFallsBackToTheTitle)
{
  struct Case
  {
    const char* what;
    std::function<void(GameList::Entry&, GameList::Entry&)> set;
    int column;
    // The result of left < right, with right_before for the reverse. Both false means that the two
    // rows tie.
    bool left_before;
    bool right_before;
  };
  // The player keys in the second case fit minimum times 16 plus maximum: 1-4 gives 20 and 2-2
  // gives 34, so the minimum weighs more, unlike the sort role, which gives the maximum. The title
  // decides only when the values are identical: "SFA" and "sfa" differ, so there is no fallback,
  // yet they compare equal without case and tie. "abc" and "ABCD" agree over the shorter length
  // and tie as well.
  const Case cases[] = {
    {"title ignores case", [](auto& l, auto& r) { l.title = "alpha", r.title = "Bravo"; }, GameListModel::Column_Title,
     true, false},
    {"players by key: 1-4 (20) before 2-2 (34)",
     [](auto& l, auto& r) { l.min_players = 1, l.max_players = 4, r.min_players = r.max_players = 2; },
     GameListModel::Column_Players, true, false},
    {"equal player keys fall back to the title", [](auto&, auto&) {}, GameListModel::Column_Players, true, false},
    {"set names equal but for case: neither", [](auto& l, auto& r) { l.serial = "SFA", r.serial = "sfa"; },
     GameListModel::Column_Serial, false, false},
    {"equal set names fall back to the title", [](auto& l, auto& r) { l.serial = r.serial = "same"; },
     GameListModel::Column_Serial, true, false},
    {"system ignores case", [](auto& l, auto& r) { l.system_name = "zn-1", r.system_name = "ZN-2"; },
     GameListModel::Column_System, true, false},
    {"a file title prefix is never before",
     [](auto& l, auto& r) { l.path = "/roms/abc.zip", r.path = "/roms/ABCD.zip"; }, GameListModel::Column_FileTitle,
     false, false},
    {"equal file titles fall back to the title", [](auto& l, auto& r) { l.path = "/a/x.zip", r.path = "/b/x.zip"; },
     GameListModel::Column_FileTitle, true, false},
    {"no release date first", [](auto& l, auto& r) { l.release_date = 0, r.release_date = YEAR_1997_UTC; },
     GameListModel::Column_Year, true, false},
    {"played time", [](auto& l, auto& r) { l.total_played_time = 100, r.total_played_time = 5; },
     GameListModel::Column_TimePlayed, false, true},
    {"unknown size first", [](auto& l, auto& r) { l.size = -1, r.size = 0; }, GameListModel::Column_Size, true, false},
    {"raw size", [](auto& l, auto& r) { l.raw_size = 2, r.raw_size = 1; }, GameListModel::Column_FileSize, false, true},
    {"cover never", [](auto&, auto&) {}, GameListModel::Column_Cover, false, false},
  };

  for (const Case& c : cases)
  {
    // "Alpha" against "Bravo" makes a fallback to the title visible: where the column's own values
    // are equal, left comes first.
    GameList::Entry left = MakeEntry("/roms/l.zip", "l", "Alpha");
    GameList::Entry right = MakeEntry("/roms/r.zip", "r", "Bravo");
    c.set(left, right);
    SetLiveEntries({left, right});
    const auto model = MakeModel();
    const QModelIndex l = model->index(0, c.column);
    const QModelIndex r = model->index(1, c.column);
    EXPECT_EQ(model->lessThan(l, r, c.column), c.left_before) << c.what;
    EXPECT_EQ(model->lessThan(r, l, c.column), c.right_before) << c.what;
    // The static comparison works on the entries themselves and has to agree with the one that
    // goes through model indexes.
    EXPECT_EQ(GameListModel::lessThanEntries(left, right, c.column), c.left_before) << c.what;
  }

  // A row no longer in the list compares as neither.
  SetLiveEntries(MakeEntries({{"a", "A"}, {"b", "B"}}));
  const auto model = MakeModel();
  const QModelIndex first = model->index(0, GameListModel::Column_Title);
  const QModelIndex second = model->index(1, GameListModel::Column_Title);
  // Both indexes were taken while two rows existed. With both rows present "A" would sort before
  // "B", so a false answer shows that the lost row was noticed.
  SetLiveEntries(MakeEntries({{"a", "A"}}));
  EXPECT_FALSE(model->lessThan(first, second, GameListModel::Column_Title));
}

TEST_F(GameListModelTest, CachesDropTheLeastRecentlyUsedAndFollowTheViewSize)
{
  // Every insert and lookup gives its key the next stamp, and the key with the lowest stamp is
  // dropped first. The numbers beside the calls follow that count.
  GameListModel::PixmapCache cache(2);
  cache.Insert("old", QPixmap());   // stamp 1
  cache.Insert("young", QPixmap()); // stamp 2
  cache.Lookup("young");
  cache.Lookup("young");
  cache.Lookup("old"); // 5
  for (int i = 0; i < 4; i++)
    cache.Lookup("young"); // 9
  cache.Insert("new", QPixmap());
  // The cache was full with "old" at stamp 5 and "young" at 9, so "old" had to go; "new" takes
  // stamp 10.
  EXPECT_FALSE(cache.Contains("old"));
  EXPECT_TRUE(cache.Contains("young"));
  EXPECT_TRUE(cache.Contains("new"));
  // A key that is already there still makes room first, and comes back.
  cache.Insert("young", QPixmap());
  // "young" at 9 was the lowest, so it was dropped to make room and then stored again with stamp
  // 11. The size stays at two and "new" survives.
  EXPECT_EQ(cache.GetSize(), 2u);
  EXPECT_TRUE(cache.Contains("young"));
  // Shrinking evicts at once, by the same rule: "new" at 10 goes and "young" at 11 stays.
  cache.SetCapacity(1);
  EXPECT_EQ(cache.GetSize(), 1u);
  EXPECT_TRUE(cache.Contains("young"));

  struct SizeCase
  {
    float scale;
    int side;
    size_t capacity_for_1000_square;
  };
  // The side is the scale times 512: 230.4 becomes 230, 51.2 becomes 51, and 0.512 becomes 1
  // instead of 0. A view of 1000 by 1000 then takes 20 by 20 covers of side 51, partly visible
  // ones included, which makes 400. Side 230 needs just 5 by 5, and the capacity stays at 256, so
  // a small count does not shrink the cache below that.
  for (const SizeCase& c : {SizeCase{0.45f, 230, 256}, SizeCase{0.1f, 51, 400}, SizeCase{0.001f, 1, 1000000}})
  {
    const auto model = MakeModel(c.scale);
    // A new model does not know the view yet, so its cache has the initial capacity until
    // updateCacheSize is called.
    EXPECT_EQ(model->getCoverCache().GetCapacity(), GameListModel::INITIAL_COVER_CACHE_SIZE);
    EXPECT_EQ(GameListModel::getCoverSide(model->getCoverScale()), c.side) << c.scale;
    model->updateCacheSize(1000, 1000);
    EXPECT_EQ(model->getCoverCache().GetCapacity(), c.capacity_for_1000_square) << c.scale;
  }
}

TEST_F(GameListModelTest, ScaleChangeRebuildsTheLoadingCoverOnlyWhenItDiffers)
{
  SetLiveEntries(MakeEntries({{"a", "A"}}));
  const auto model = MakeModel(0.25f);
  QSignalSpy changed(model.get(), &GameListModel::coverScaleChanged);
  // 0.25 times 512 gives 128. No artwork has been delivered yet, so this is the loading cover, and
  // the cache already holds it under the game's path.
  EXPECT_EQ(Cover(*model, 0).size(), QSize(128, 128));
  EXPECT_EQ(model->getCoverCache().GetSize(), 1u);

  // Setting the same scale again has to be free: no signal, and no covers thrown away.
  model->setCoverScale(0.25f);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(model->getCoverCache().GetSize(), 1u);

  // Cached covers have the old size, so a real change empties the cache and the next request
  // returns a loading cover of the new size.
  model->setCoverScale(0.5f);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model->getCoverCache().GetSize(), 0u);
  EXPECT_EQ(Cover(*model, 0).size(), QSize(256, 256));

  // Scale 0 at construction leaves the loading cover empty.
  EXPECT_TRUE(Cover(*MakeModel(0.0f), 0).isNull());
}

TEST_F(GameListModelTest, ArtworkIsFittedAndPaddedToTheCoverSquare)
{
  WriteImage("covers/wide.png", 200, 100, Qt::red);
  SetLiveEntries(MakeEntries({{"wide", "Wide Game"}}));
  const auto model = MakeModel(0.25f);
  // Made before the first request, so the signal for row 0 cannot be missed.
  QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

  const QPixmap loading = Cover(*model, 0);
  EXPECT_EQ(loading.size(), QSize(128, 128));
  // The loading cover has the full size from the start, with a transparent centre.
  EXPECT_EQ(loading.toImage().pixelColor(64, 64).alpha(), 0);
  ASSERT_TRUE(WaitForCover(changed, 0));
  // The signal names the cover column and the decoration role alone, so a view can tell that the
  // text did not change.
  EXPECT_EQ(changed[0][1].toModelIndex().column(), GameListModel::Column_Cover);
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{Qt::DecorationRole});

  const QImage cover = Cover(*model, 0).toImage();
  ASSERT_EQ(cover.size(), QSize(128, 128));
  // 200 x 100 scales to 128 x 64, centred: 32 rows of margin above and below.
  for (const QPoint transparent : {QPoint(64, 10), QPoint(64, 31), QPoint(64, 96), QPoint(64, 120)})
    EXPECT_EQ(cover.pixelColor(transparent).alpha(), 0) << transparent.y();
  // The picture fills rows 32 to 95, so row 32 is its first and row 95 its last, next to the
  // transparent rows 31 and 96. Columns 2 and 125 show that it spans the width.
  for (const QPoint red : {QPoint(64, 32), QPoint(2, 64), QPoint(125, 95)})
    EXPECT_EQ(cover.pixelColor(red), QColor(Qt::red)) << red.x() << "," << red.y();
}

TEST_F(GameListModelTest, MissingArtworkGivesThePlaceholderWithTheTitle)
{
  // The placeholder is dark: light pixels are the title's.
  const auto light_pixels = [](const QImage& image) {
    // The placeholder colour 20, 30, 90 has a lightness of (20 + 90) / 2 = 55, far below the limit
    // of 160, so the background is not counted.
    int count = 0;
    for (int y = 0; y < image.height(); y++)
    {
      for (int x = 0; x < image.width(); x++)
        count += (image.pixelColor(x, y).lightness() > 160) ? 1 : 0;
    }
    return count;
  };

  SetLiveEntries(MakeEntries({{"notitle", ""}, {"titled", "TITLE"}}));
  // Without a placeholder file: the loading cover, then an empty one.
  {
    const auto model = MakeModel(0.25f);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    EXPECT_EQ(Cover(*model, 1).size(), QSize(128, 128));
    // A job that finds neither artwork nor placeholder still reports its row, with a null pixmap,
    // so the row does not stay on the loading cover.
    ASSERT_TRUE(WaitForCover(changed, 1));
    EXPECT_TRUE(Cover(*model, 1).isNull());
  }

  WritePlaceholder();
  const auto model = MakeModel(0.5f);
  // Both rows stand on the loading cover until their jobs end.
  const qint64 loading = Cover(*model, 0).cacheKey();
  // Pixmaps that share their data have the same cache key. Equal keys prove that both rows use one
  // loading picture, and a changed key shows that a row has moved off it.
  EXPECT_EQ(Cover(*model, 1).cacheKey(), loading);
  // The two jobs may end in either order, so this polls until both rows have changed.
  ASSERT_TRUE(WaitFor([&]() { return Cover(*model, 0).cacheKey() != loading && Cover(*model, 1).cacheKey() != loading; }));
  const QImage plain = Cover(*model, 0).toImage();
  const QImage titled = Cover(*model, 1).toImage();
  ASSERT_EQ(plain.size(), QSize(256, 256));
  ASSERT_EQ(titled.size(), QSize(256, 256));
  // The 64 by 64 placeholder is scaled up to 256 and has a single colour, so its centre keeps that
  // colour exactly.
  EXPECT_EQ(plain.pixelColor(128, 128), QColor(20, 30, 90));
  EXPECT_EQ(light_pixels(plain), 0);
  // A loose minimum: how many light pixels the title gives depends on the font, so the test asks
  // for clearly more than none.
  EXPECT_GT(light_pixels(titled), 40);
}

TEST_F(GameListModelTest, OneCoverJobPerGameWhileItRuns)
{
  auto gate = std::make_shared<Gate>();
  // The lookup runs on pool threads and may outlast this function's locals, so it holds the
  // counter and the gate through shared pointers.
  auto lookups = std::make_shared<std::atomic<int>>(0);
  // The first function looks up covers, the second icons, left empty here. An empty path means
  // that no artwork was found, which leads to the placeholder.
  GameListModel::SetArtworkLookup({[gate, lookups](const GameList::Entry&, std::string_view, std::string_view) {
                                     ++*lookups;
                                     gate->Wait();
                                     return std::string();
                                   },
                                   {}});
  WritePlaceholder();
  SetLiveEntries(MakeEntries({{"a", "A"}}));
  const auto model = MakeModel(0.25f);
  QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

  Cover(*model, 0);
  // The job now stands at the gate, so the requests that follow are certain to come while it runs.
  ASSERT_TRUE(WaitFor([&]() { return lookups->load() == 1; }));
  Cover(*model, 0);
  // Refreshing the model must not make it forget the running job, or the next request would start
  // a second one.
  model->refreshModel();
  Cover(*model, 0);
  gate->Open();
  ASSERT_TRUE(WaitForCover(changed, 0));
  EXPECT_EQ(Cover(*model, 0).toImage().pixelColor(5, 5), QColor(20, 30, 90));
  // A second job, had one been queued, would finish here and be counted, so the check below cannot
  // pass just by being early.
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(lookups->load(), 1);

  // New artwork on disk: the covers are looked up again.
  model->invalidateCoverCache();
  // The gate is still open, so the new job passes straight through. The count of 2 shows that the
  // cover was not served from the cache.
  Cover(*model, 0);
  ASSERT_TRUE(WaitFor([&]() { return lookups->load() == 2; }));
}

TEST_F(GameListModelTest, ModelDestroyedWhileItsCoverJobRuns)
{
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::atomic<int>>(0);
  GameListModel::SetArtworkLookup({[gate, finished](const GameList::Entry&, std::string_view, std::string_view) {
                                     gate->Wait();
                                     ++*finished;
                                     return std::string();
                                   },
                                   {}});
  WritePlaceholder();
  SetLiveEntries(MakeEntries({{"a", "A"}, {"b", "B"}}));
  auto model = MakeModel(0.25f);
  Cover(*model, 0);
  Cover(*model, 1);
  // The gate is still closed, so a destructor that waited for its jobs would hang here. The jobs
  // have to outlive the model.
  model.reset();
  gate->Open();
  QThreadPool::globalInstance()->waitForDone();
  // Runs whatever the finished jobs posted, now that the model they worked for is gone.
  QCoreApplication::processEvents();
  // Both lookups ran to their end; destroying the model did not drop the one that may still have
  // been queued.
  EXPECT_EQ(finished->load(), 2);
}

TEST_F(GameListModelTest, IconsAreSixteenPixelsAndCachedPerSet)
{
  // Icon files are named after the set, so "sfrush" is found although the game file is called
  // Rush.zip.
  WriteImage("icons/sfrush.png", 32, 32, Qt::green);
  WriteImage("icons/tall.png", 10, 40, Qt::blue);
  SetLiveEntries({MakeEntry("/roms/Rush.zip", "sfrush", "SF Rush"), MakeEntry("/roms/tall.zip", "tall", "Tall"),
                  MakeEntry("/roms/none.zip", "none", "No Icon"), MakeEntry("/roms/noset.zip", "", "No Set")});
  const auto icon_at = [](GameListModel& model, int row) {
    return qvariant_cast<QPixmap>(model.data(model.index(row, GameListModel::Column_Icon), Qt::DecorationRole));
  };

  auto model = MakeModel();
  EXPECT_EQ(icon_at(*model, 0).size(), QSize(16, 16));
  EXPECT_EQ(icon_at(*model, 0).toImage().pixelColor(8, 8), QColor(Qt::green));
  // Icons keep their shape and, unlike covers, get no padding: 40 high shrinks to 16, so 10 wide
  // becomes 4.
  EXPECT_EQ(icon_at(*model, 1).size(), QSize(4, 16));
  // A set with no icon file and a game with no set name both fall back to a picture of 24 by 24.
  for (int row : {2, 3})
    EXPECT_EQ(icon_at(*model, row).size(), QSize(24, 24)) << row;

  // The running game's icon: its path must match exactly.
  EXPECT_EQ(model->getIconForGame(QStringLiteral("/roms/Rush.zip")).availableSizes(), QList<QSize>{QSize(16, 16)});
  EXPECT_TRUE(model->getIconForGame(QStringLiteral("/roms/rush.zip")).isNull());
  // There is no fallback here: a game without an icon of its own gives a null icon.
  EXPECT_TRUE(model->getIconForGame(QStringLiteral("/roms/none.zip")).isNull());

  // Switching icons off also hides those already loaded, and every row shows the fallback.
  model->setShowGameIcons(false);
  for (int row = 0; row < 4; row++)
    EXPECT_EQ(icon_at(*model, row).size(), QSize(24, 24)) << row;
  EXPECT_TRUE(model->getIconForGame(QStringLiteral("/roms/Rush.zip")).isNull());
}

TEST_F(GameListModelTest, SnapshotKeepsTheRowsUntilTheModelIsRefreshed)
{
  auto icons = std::make_shared<std::atomic<int>>(0);
  // The cover function is left empty, so the counter follows icon lookups alone.
  GameListModel::SetArtworkLookup({{}, [icons](std::string_view) {
                                     ++*icons;
                                     return std::string();
                                   }});
  SetLiveEntries(MakeEntries({{"a", "A"}, {"b", "B"}, {"c", "C"}}));
  const auto model = MakeModel(0.25f);
  model->data(model->index(0, GameListModel::Column_Icon), Qt::DecorationRole);
  Cover(*model, 0);
  EXPECT_EQ(icons->load(), 1);

  model->takeEntrySnapshot();
  EXPECT_TRUE(model->hasTakenSnapshot());
  // The entries are moved out of the live list, not copied: a refresh can rebuild it while the
  // model still shows the three old rows.
  EXPECT_TRUE(LivePaths().empty());
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->data(model->index(2, GameListModel::Column_Title)).toString(), QStringLiteral("C"));
  AddLiveEntry(MakeEntry("/roms/new.zip", "new", "New"));
  EXPECT_EQ(model->rowCount(), 3);

  // The snapshot and the icons go; the covers stay.
  model->refreshModel();
  EXPECT_FALSE(model->hasTakenSnapshot());
  // The one row is the game added behind the snapshot.
  EXPECT_EQ(model->rowCount(), 1);
  // Covers are keyed by path and are kept even for a game that has left the list.
  EXPECT_TRUE(model->getCoverCache().Contains("/roms/a.zip"));
  SetLiveEntries(MakeEntries({{"a", "A"}}));
  model->data(model->index(0, GameListModel::Column_Icon), Qt::DecorationRole);
  // The same set is looked up once more, because refreshing the model emptied the icon cache.
  EXPECT_EQ(icons->load(), 2);

  // An empty live list gives no snapshot.
  SetLiveEntries({});
  model->takeEntrySnapshot();
  // With nothing to preserve, the model goes on reading the live list.
  EXPECT_FALSE(model->hasTakenSnapshot());
}

} // namespace
