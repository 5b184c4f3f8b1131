// The general settings pages (interface, game list, folders, advanced) and the setup wizard, on
// a temp base file; dialogs are answered from a queue.
#include "qt_settings_window_fixture.h"
#include "qt_test_support.h"

#include "../core/arcade/arcade_test_util.h"
#include "../core/arcade/archive_writer.h"

#include "qt/achievementsettingswidget.h"
#include "qt/buildinfo.h"
#include "qt/advancedsettingswidget.h"
#include "qt/consolesettingswidget.h"
#include "qt/foldersettingswidget.h"
#include "qt/gamelistrefreshthread.h"
#include "qt/gamelistsettingswidget.h"
#include "qt/gamelistwidget.h"
#include "qt/gamesummarywidget.h"
#include "qt/interfacesettingswidget.h"
#include "qt/mainwindow.h"
#include "qt/inputbindingwidgets.h"
#include "qt/operatorsettingswidget.h"
#include "qt/qthost_input.h"
#include "qt/qttranslations.h"
#include "qt/setupwizarddialog.h"
#include "qt/systemlinksettingswidget.h"

#include "core/arcade/game_list_private.h"
#include "core/bios.h"

#include "util/input_manager.h"

#include "common/layered_settings_interface.h"
#include "common/path.h"

#include <QtGui/QAction>
#include <QtGui/QStandardItemModel>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

#include <fmt/format.h>

#include <cstring>
#include <mutex>

namespace {

// Closes every modal box that opens while it lives (the translator's own warnings when the
// test has no translation files) and keeps their titles and parents.
class ModalCloser
{
public:
  // The closer polls from a timer because a modal box usually blocks its caller in a nested event
  // loop. Timers still fire inside that loop, so a box opened deep inside a slot can be closed
  // without the test regaining control.
  ModalCloser()
  {
    // The connection's sender is m_timer itself, so it ends when the closer is destroyed and the
    // captured `this` is not used after that.
    QObject::connect(&m_timer, &QTimer::timeout, [this]() {
      // A tick handles at most one box, the active one. If boxes are nested, the outer one becomes
      // active after the inner one closes, and a later tick takes it.
      if (QWidget* modal = QApplication::activeModalWidget())
      {
        // Title and parent are taken before close(), since a dialog may delete itself on closing.
        // The parent is kept as a raw pointer, so it may be compared later but should not be
        // followed once that widget could be gone.
        m_closed.emplace_back(modal->windowTitle(), modal->parentWidget());
        modal->close();
      }
    });
    m_timer.start(5);
  }

  const std::vector<std::pair<QString, QWidget*>>& Closed() const { return m_closed; }

private:
  QTimer m_timer;
  std::vector<std::pair<QString, QWidget*>> m_closed;
};

// Shared base of the page tests. Game list refreshes are replaced by a recorder, so a test can ask
// which refreshes its clicks caused without any folder being scanned. The main window is optional:
// a test that needs one calls CreateMainWindow(), and TearDown() copes with either state.
class SettingsPages : public SettingsWindowFixture
{
protected:
  void SetUp() override
  {
    SettingsWindowFixture::SetUp();
    QIcon::setThemeName(QStringLiteral("black"));
  }

  // The order matters. The main window goes first, while the recorder is still installed for a
  // refresh that is finishing. Then the recorder is dropped, because it captures this fixture, and
  // the base fixture's own cleanup comes last.
  void TearDown() override
  {
    DestroyMainWindow();
    GameListRefreshThread::SetRefreshFunction({});
    SettingsWindowFixture::TearDown();
  }

  // A main window whose game list refreshes are recorded ("keep" / "invalidate") instead of run.
  MainWindow* CreateMainWindow()
  {
    // The recorder locks because the refresh function may run on another thread than the test,
    // which reads the same list in Refreshes(). It notes just the invalidate flag and ignores the
    // other arguments.
    GameListRefreshThread::SetRefreshFunction([this](bool invalidate, bool, ProgressCallback*) {
      const std::unique_lock lock(m_refresh_mutex);
      m_refreshes.push_back(invalidate ? "invalidate" : "keep");
    });
    // The result of `new` is not kept here: the window is reached through g_main_window, and
    // DestroyMainWindow() deletes it through that same pointer.
    new MainWindow();
    // Throws away whatever refreshes the window's own start-up caused, so the first Refreshes() in
    // a test reports just what the test did.
    Refreshes();
    return g_main_window;
  }

  // Can be called with no main window, in which case the delete is skipped and the remaining
  // cleanup still runs. The refresh is cancelled before the delete so that it does not work on
  // behalf of a window that is being destroyed.
  void DestroyMainWindow()
  {
    if (g_main_window)
    {
      g_main_window->gameListWidget()->cancelRefresh();
      delete g_main_window;
    }
    // Objects released with deleteLater() wait for a DeferredDelete event. No event loop runs
    // between tests to deliver it, so it is delivered here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // These flags are static and outlive the window. Without the reset, a test that pretends a
    // machine is running would pass that state on to the next test.
    MainWindow::s_machine_exists = false;
    MainWindow::s_machine_paused = false;
  }

  // The refreshes since the last call, each finished before it is reported.
  std::vector<std::string> Refreshes()
  {
    // Must stay before the lock. The recorder takes the same mutex, so waiting for a running
    // refresh with the mutex held could block both sides for good.
    if (g_main_window)
      g_main_window->gameListWidget()->cancelRefresh();
    const std::unique_lock lock(m_refresh_mutex);
    // The exchange hands over the list and leaves an empty one behind, so two calls in a row
    // report a refresh once. Tests also call this just to forget earlier refreshes.
    return std::exchange(m_refreshes, {});
  }

  // Gives the file's raw text for before and after comparisons. A missing file yields "<absent>",
  // which keeps it distinct from an existing file without content and lets a test notice that a
  // file was created.
  std::string BaseFileText() const
  {
    return FileSystem::ReadFileToString(BasePath().c_str(), nullptr).value_or(std::string("<absent>"));
  }

  // Reads the live base interface in memory, not the file on disk; use BaseFileText() or
  // FileValue() when the saved state is what matters.
  std::vector<std::string> BaseList(const char* key) const { return m_base->GetStringList("GameList", key); }

  // Guards m_refreshes, which the recorder appends to and Refreshes() empties.
  std::mutex m_refresh_mutex;
  std::vector<std::string> m_refreshes;
};

// ---- Interface page ----

TEST_F(SettingsPages, InterfacePageInAGameWindowDropsTheGlobalOnlyOptions)
{
  // The global and the game window are open side by side and go through the same checks, with
  // per_game deciding which outcome is expected. The checks cover hidden options as well as the
  // layout that closes up around them.
  SettingsWindow global;
  SettingsWindow* game = OpenGame("plaingame");
  ASSERT_NE(game, nullptr);
  for (SettingsWindow* window : {&global, game})
  {
    const bool per_game = window == game;
    SCOPED_TRACE(per_game ? "game" : "global");
    InterfaceSettingsWidget* page = window->getInterfaceSettingsWidget();
    QCheckBox* start_fullscreen = Child<QCheckBox>(page, "startFullscreen");
    QCheckBox* double_click = Child<QCheckBox>(page, "doubleClickTogglesFullscreen");
    QGridLayout* grid = Child<QGridLayout>(page, "gridLayout");
    EXPECT_EQ(start_fullscreen->isHidden(), per_game);
    // Row 0 of the grid holds the start-up switch in column 0 and the double-click switch in
    // column 1. In a game window the first is hidden, and the second must have moved to column 0
    // so that no gap is left.
    EXPECT_EQ(grid->itemAtPosition(0, per_game ? 0 : 1)->widget(), double_click);

    QComboBox* tag = Child<QComboBox>(page, "autoUpdateTag");
    EXPECT_EQ(Child<QGroupBox>(page, "updatesGroup")->isEnabled(), !per_game);
    // The update channel is a global matter: a game window shows a single "Unavailable" entry in a
    // disabled group, while the global window lists two channels, with "latest" first and "dev"
    // selected.
    EXPECT_EQ(tag->count(), per_game ? 1 : 2);
    EXPECT_EQ(tag->itemText(0), per_game ? "Unavailable" : "latest");
    if (!per_game)
    {
      EXPECT_EQ(tag->currentText(), "dev");
    }
    // The version as the about box gives it: with the commit's date, not the time of the build.
    EXPECT_EQ(Child<QLabel>(page, "autoUpdateCurrentVersion")->text(),
              QStringLiteral("%1 (%2)").arg(BuildInfo::FULL_VERSION, BuildInfo::COMMIT_DATE));

    // Help for the start-up switch only where it is shown.
    window->setCategory("Interface");
    // The category's help text is the baseline. Entering the switch must replace it in the global
    // window, and in a game window the text must still equal this copy, since no help is
    // registered for a hidden switch.
    const QString category_help = window->helpText()->toPlainText();
    QEvent enter(QEvent::Enter);
    // The event is sent straight to the widget, which works for a hidden widget too, where a
    // simulated mouse move could not reach it.
    QCoreApplication::sendEvent(start_fullscreen, &enter);
    EXPECT_EQ(window->helpText()->toPlainText().contains("Start Fullscreen"), !per_game);
    EXPECT_EQ(window->helpText()->toPlainText() == category_help, per_game);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(start_fullscreen, &leave);
  }
}

// The dependent box is checked in both kinds of window: a two-state box in the global one and a
// three-state box in the game one, where the middle state means that the game has no value of its
// own.
TEST_F(SettingsPages, HideMainWindowFollowsRenderToSeparateWindow)
{
  SettingsWindow global;
  QCheckBox* render = Child<QCheckBox>(global.getInterfaceSettingsWidget(), "renderToSeparateWindow");
  QCheckBox* hide = Child<QCheckBox>(global.getInterfaceSettingsWidget(), "hideMainWindow");
  EXPECT_FALSE(hide->isEnabled());
  render->setChecked(true);
  EXPECT_TRUE(hide->isEnabled());
  EXPECT_EQ(BaseValue("Main", "RenderToSeparateWindow"), "true");

  // A game's partially checked box (no override) counts as unchecked.
  m_base->SetBoolValue("Main", "RenderToSeparateWindow", true);
  SettingsWindow* game = OpenGame("plaingame");
  ASSERT_NE(game, nullptr);
  QCheckBox* game_render = Child<QCheckBox>(game->getInterfaceSettingsWidget(), "renderToSeparateWindow");
  QCheckBox* game_hide = Child<QCheckBox>(game->getInterfaceSettingsWidget(), "hideMainWindow");
  // The inherited value is true at this point, yet the dependent box is disabled. This rule looks
  // at the state of the box and not at the effective value, unlike the rules of the Machine page,
  // which do follow the inherited value.
  EXPECT_EQ(game_render->checkState(), Qt::PartiallyChecked);
  EXPECT_FALSE(game_hide->isEnabled());
  game_render->setCheckState(Qt::Checked);
  EXPECT_TRUE(game_hide->isEnabled());
  game_render->setCheckState(Qt::PartiallyChecked);
  EXPECT_FALSE(game_hide->isEnabled());
}

// Listeners of themeChanged read the theme back from the settings, so the page has to store the
// key before it emits the signal. The slot here reads the setting at the moment of the signal,
// which would expose the reverse order as a stale value.
TEST_F(SettingsPages, ThemeComboStoresKeysAndSignalsAfterStoring)
{
  SettingsWindow window;
  InterfaceSettingsWidget* page = window.getInterfaceSettingsWidget();
  QComboBox* theme = Child<QComboBox>(page, "theme");
  EXPECT_EQ(theme->count(), 10);
  EXPECT_EQ(theme->currentText(), "Purple Rain");
  EXPECT_EQ(theme->itemText(1), "Classic Windows");

  std::vector<std::optional<std::string>> stored_at_signal;
  QObject::connect(page, &InterfaceSettingsWidget::themeChanged,
          [&]() { stored_at_signal.push_back(BaseValue("UI", "Theme")); });
  theme->setCurrentIndex(0);
  EXPECT_EQ(BaseValue("UI", "Theme"), "");
  theme->setCurrentIndex(3);
  // One entry per index change, in order: a signal that fired twice, or before the store, would
  // change this list. The stored key is not the visible name; index 3 stores "darkfusion".
  EXPECT_EQ(stored_at_signal, (std::vector<std::optional<std::string>>{"", "darkfusion"}));
}

// A value the combo does not know must survive a visit to the page. The box falls back to index 0
// for display, and that fallback must not be mistaken for a choice by the user and written back.
TEST_F(SettingsPages, UnknownStoredLanguageOrThemeShowsTheFirstItemAndWritesNothing)
{
  struct Case
  {
    const char* section;
    const char* key;
    const char* widget;
    const char* first_item;
  };
  const Case cases[] = {{"Main", "Language", "language", "English"}, {"UI", "Theme", "theme", "Native"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.key);
    m_base->SetStringValue(c.section, c.key, "klingon");
    // Saving first gives the file a known text, so the comparison below covers the whole file and
    // not just the one key.
    ASSERT_TRUE(m_base->Save());
    const std::string before = BaseFileText();
    {
      SettingsWindow window;
      QComboBox* box = Child<QComboBox>(window.getInterfaceSettingsWidget(), c.widget);
      EXPECT_EQ(box->currentIndex(), 0);
      EXPECT_EQ(box->currentText(), c.first_item);
    }
    // The window is already destroyed here. Running the event loop once lets a queued write happen
    // before the comparison, so that a late save would be noticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(BaseValue(c.section, c.key), "klingon");
    EXPECT_EQ(BaseFileText(), before);
  }
}

// The test's translations folder translates ja and pt-BR; its de file translates nothing.
TEST_F(SettingsPages, LanguageDropdownListsTheTranslatedLanguagesWithFlags)
{
  // The dropdown is filled through the static function, without a settings page. The visible text
  // is the language's own name, and the item data holds the code that is stored under "Language"
  // and that other tests pass to findData().
  QComboBox box;
  InterfaceSettingsWidget::populateLanguageDropdown(&box);
  ASSERT_EQ(box.count(), 3);
  EXPECT_EQ(box.itemText(0), "English");
  EXPECT_EQ(box.itemData(0).toString(), "en");
  EXPECT_EQ(box.itemText(1), QString::fromUtf8("日本語"));
  EXPECT_EQ(box.itemData(1).toString(), "ja");
  EXPECT_EQ(box.itemText(2), QString::fromUtf8("Português (Brasil)"));
  EXPECT_EQ(box.itemData(2).toString(), "pt-BR");
  // "pt-BR" has no flag of its own and falls back to "BR"'s when that exists.
  EXPECT_EQ(!box.itemIcon(2).isNull(), QFile::exists(":/icons/flags/pt-BR.png") || QFile::exists(":/icons/flags/BR.png"));
}

// Changing the language replaces the main window while the settings window with the combo box
// stays open, so the slot of that combo runs through the destruction and rebuilding of another
// top-level window.
TEST_F(SettingsPages, LanguageChangeInstallsTheTranslatorAndRecreatesTheMainWindow)
{
  CreateMainWindow();
  // A QPointer clears itself when its object is deleted, which makes it possible to check later
  // that the old window is really gone and not merely replaced in g_main_window.
  const QPointer<MainWindow> first = g_main_window;
  SettingsWindow window;
  window.show();
  // Must exist before the language is changed: a warning box opened by that change would otherwise
  // block the test. The test then uses the list of closed boxes to show that there was no warning.
  const ModalCloser closer;
  QComboBox* language = Child<QComboBox>(window.getInterfaceSettingsWidget(), "language");
  language->setCurrentIndex(language->findData(QStringLiteral("pt-BR")));
  EXPECT_EQ(BaseValue("Main", "Language"), "pt-BR");
  // The test's pt-BR file translates its one text; no Qt catalogue is beside the test, and nothing is reported.
  EXPECT_EQ(QCoreApplication::translate("Fixture", "Arrows"), QString::fromUtf8("←↑ and ↓ • café"));
  EXPECT_TRUE(closer.Closed().empty());
  ASSERT_NE(g_main_window, nullptr);
  EXPECT_NE(g_main_window, first.data());
  // The old window may be waiting for a deferred deletion, because it can't be destroyed in the
  // middle of a call that came from the user interface. After this line it must be gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  // Back to English for the other tests.
  Child<QComboBox>(window.getInterfaceSettingsWidget(), "language")->setCurrentIndex(0);
  // The switch back to English recreates the main window once more, so there may be another old
  // window to clear away.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- Game list page ----

class GameListPage : public SettingsPages
{
protected:
  // The main window is created before the settings window, because the page's edits ask its game
  // list to refresh, and Refreshes() waits on that same list.
  void SetUp() override
  {
    SettingsPages::SetUp();
    CreateMainWindow();
    m_window = std::make_unique<SettingsWindow>();
    m_page = m_window->getGameListSettingsWidget();
    ASSERT_NE(m_page, nullptr);
  }

  // Undoes SetUp() in reverse: the settings window, which owns m_page, goes before the main window
  // it reports to.
  void TearDown() override
  {
    m_window.reset();
    SettingsPages::TearDown();
  }

  QTableWidget* Table() const { return m_page->directoryList(); }

  // Answers the folder chooser and the "Scan Recursively?" question.
  void Add(const char* folder, QMessageBox::StandardButton answer)
  {
    // The answers are queued before the click because the dialogs open and are answered inside
    // click(). They are used in the order the page asks: first the folder, then the question. The
    // queue lives for this one call, so an answer that was not used does not leak into the next
    // Add().
    DialogQueue dialogs;
    dialogs.PushText(QString::fromUtf8(folder));
    dialogs.PushButton(answer);
    Child<QToolButton>(m_page, "addSearchDirectoryButton")->click();
  }

  // Renders the table as text, one string per row: the path from column 0, followed by " (r)" if
  // the box in column 1 is checked. A folder "/games/a" scanned recursively reads "/games/a (r)".
  QStringList Rows() const
  {
    QStringList rows;
    for (int row = 0; row < Table()->rowCount(); row++)
    {
      const bool recursive = qobject_cast<QCheckBox*>(Table()->cellWidget(row, 1))->isChecked();
      rows.push_back(Table()->item(row, 0)->text() + (recursive ? " (r)" : ""));
    }
    return rows;
  }

  // The remove button acts on the selected row and is disabled without one, and click() on a
  // disabled button does nothing. So the row has to be made current first.
  void RemoveRow(int row)
  {
    Table()->setCurrentCell(row, 0);
    Child<QToolButton>(m_page, "removeSearchDirectoryButton")->click();
  }

  std::unique_ptr<SettingsWindow> m_window;
  // Owned by m_window and valid as long as it is.
  GameListSettingsWidget* m_page = nullptr;
};

// A folder belongs to one of two stored lists, "Paths" or "RecursivePaths", never to both. Adding
// a known folder with the other answer therefore takes it out of one list and puts it in the
// other, and the table keeps a single row.
TEST_F(GameListPage, AddingAFolderInTheOtherModeMovesIt)
{
  Add("/games/a", QMessageBox::No);
  EXPECT_EQ(Rows(), QStringList{"/games/a"});
  // Adding a folder needs a refresh but not an invalidated cache: the games already known are
  // kept.
  EXPECT_EQ(Refreshes(), std::vector<std::string>{"keep"});
  Add("/games/a", QMessageBox::Yes);
  EXPECT_EQ(Rows(), QStringList{"/games/a (r)"});
  EXPECT_TRUE(BaseList("Paths").empty());
  EXPECT_EQ(BaseList("RecursivePaths"), std::vector<std::string>{"/games/a"});

  // The same answer again, and a cancelled question or chooser, change nothing.
  Add("/games/a", QMessageBox::Yes);
  Add("/games/b", QMessageBox::Cancel);
  {
    DialogQueue dialogs;
    // No value stands for a cancelled chooser. No button is queued, because the question about
    // subfolders must not be asked when no folder was chosen.
    dialogs.PushText(std::nullopt);
    Child<QToolButton>(m_page, "addSearchDirectoryButton")->click();
  }
  EXPECT_EQ(Rows(), QStringList{"/games/a (r)"});
  EXPECT_EQ(BaseList("RecursivePaths"), std::vector<std::string>{"/games/a"});
}

// A toggle happens inside the check box's own signal, so rebuilding the table there would delete
// the box while it is still emitting. A toggle therefore updates the row in place, while a removal
// may rebuild the table.
TEST_F(GameListPage, ToggleMovesMembershipWithoutRebuildingAndRemoveRebuilds)
{
  Add("/games/a", QMessageBox::No);
  Add("/games/b", QMessageBox::No);
  Refreshes();
  // The box and the item are remembered to compare their addresses after the toggle: the same
  // addresses show that the row was not rebuilt. They must not be used after RemoveRow() below.
  QCheckBox* box = qobject_cast<QCheckBox*>(Table()->cellWidget(0, 1));
  QTableWidgetItem* item = Table()->item(0, 0);
  box->setChecked(true);
  EXPECT_EQ(Table()->item(0, 0), item);
  EXPECT_EQ(Table()->cellWidget(0, 1), box);
  EXPECT_EQ(Refreshes(), std::vector<std::string>{"keep"});
  EXPECT_EQ(BaseList("Paths"), std::vector<std::string>{"/games/b"});
  EXPECT_EQ(BaseList("RecursivePaths"), std::vector<std::string>{"/games/a"});

  QToolButton* remove = Child<QToolButton>(m_page, "removeSearchDirectoryButton");
  Table()->selectRow(1);
  EXPECT_TRUE(remove->isEnabled());
  RemoveRow(1);
  EXPECT_EQ(Rows(), QStringList{"/games/a (r)"});
  // Nothing is selected after the removal, so the button is disabled again and a second click
  // cannot take out the row that moved up.
  EXPECT_FALSE(remove->isEnabled());
  EXPECT_EQ(Refreshes(), std::vector<std::string>{"keep"});
  EXPECT_TRUE(BaseList("Paths").empty());
}

TEST_F(GameListPage, PathsThatDifferOnlyInCaseAreDifferentFolders)
{
  Add("/games/A", QMessageBox::No);
  Add("/games/a", QMessageBox::No);
  Add("/games/B", QMessageBox::Yes);
  Add("/games/b", QMessageBox::Yes);
  // The rows of both lists are merged and sorted by character code, so the capital letters come
  // before the small ones whichever list a folder is in.
  EXPECT_EQ(Rows(), (QStringList{"/games/A", "/games/B (r)", "/games/a", "/games/b (r)"}));

  // Moving one to the other list and removing one keep their case twins.
  qobject_cast<QCheckBox*>(Table()->cellWidget(0, 1))->setChecked(true);
  // Worked through: the recursive list starts as B, b. Checking row 0 moves "/games/A" to its end,
  // giving B, b, A. Row 1 is "/games/B", and removing it leaves b, A. "/games/a" stays alone in
  // "Paths". A comparison that ignored case would have taken its twin along.
  RemoveRow(1);
  EXPECT_EQ(BaseList("Paths"), std::vector<std::string>{"/games/a"});
  EXPECT_EQ(BaseList("RecursivePaths"), (std::vector<std::string>{"/games/b", "/games/A"}));
  EXPECT_EQ(Rows(), (QStringList{"/games/A (r)", "/games/a", "/games/b (r)"}));

  // The excluded paths too.
  m_page->addExcludedPath("/games/x/Y.zip");
  m_page->addExcludedPath("/games/x/y.zip");
  m_page->excludedPathList()->setCurrentRow(0);
  Child<QToolButton>(m_page, "removeExcludedPath")->click();
  EXPECT_EQ(BaseList("ExcludedPaths"), std::vector<std::string>{"/games/x/y.zip"});
}

// An excluded path is a key without duplicates: adding it again changes neither the list nor the
// settings and causes no second refresh. Removal is different, as it refreshes even if the
// settings have already lost the value.
TEST_F(GameListPage, ExcludedPathsAreListedOnceAndEveryRemovalRefreshes)
{
  m_page->addExcludedPath("/games/skip.zip");
  m_page->addExcludedPath("/games/skip.zip");
  EXPECT_EQ(m_page->excludedPathList()->count(), 1);
  // One refresh for two calls: the second call found the path already listed.
  EXPECT_EQ(Refreshes(), std::vector<std::string>{"keep"});
  EXPECT_EQ(BaseList("ExcludedPaths"), std::vector<std::string>{"/games/skip.zip"});

  // The settings lose the value behind the page's back; removing the item still refreshes.
  m_base->SetStringList("GameList", "ExcludedPaths", {});
  ASSERT_TRUE(m_base->Save());
  QToolButton* remove = Child<QToolButton>(m_page, "removeExcludedPath");
  EXPECT_FALSE(remove->isEnabled());
  m_page->excludedPathList()->setCurrentRow(0);
  EXPECT_TRUE(remove->isEnabled());
  remove->click();
  EXPECT_EQ(m_page->excludedPathList()->count(), 0);
  EXPECT_EQ(Refreshes(), std::vector<std::string>{"keep"});

  // A fresh page lists the stored values in order.
  m_base->SetStringList("GameList", "ExcludedPaths", {"/z", "/a"});
  // Built directly on the existing window, without a parent, so the page reads the settings anew.
  // The order is the stored one, "/z" before "/a", and not sorted as in the folder table.
  GameListSettingsWidget fresh(m_window.get(), nullptr);
  ASSERT_EQ(fresh.excludedPathList()->count(), 2);
  EXPECT_EQ(fresh.excludedPathList()->item(0)->text(), "/z");
}

// Both buttons refresh the game list and differ in one flag: looking for new games keeps what is
// known, and rescanning invalidates it first.
TEST_F(GameListPage, ScanButtonsRefreshWithAndWithoutInvalidation)
{
  Child<QPushButton>(m_page, "scanForNewGames")->click();
  EXPECT_EQ(Refreshes(), std::vector<std::string>{"keep"});
  Child<QPushButton>(m_page, "rescanAllGames")->click();
  EXPECT_EQ(Refreshes(), std::vector<std::string>{"invalidate"});
}

// ---- Folder page ----

TEST_F(SettingsPages, FolderPageShowsResolvedFoldersAndResetStoresTheRelativeDefault)
{
  // Two parallel arrays of equal length: the object names of the line edits and the folder names
  // under the data root. They differ at "saveStates", whose folder is written "savestates", so
  // neither array can be derived from the other.
  const char* const names[] = {"cache", "covers", "bezels", "crosshairs", "saveStates", "screenshots", "videos"};
  const char* const folders[] = {"cache", "covers", "bezels", "crosshairs", "savestates", "screenshots", "videos"};
  {
    SettingsWindow window;
    QWidget* page = window.findChild<FolderSettingsWidget*>();
    ASSERT_NE(page, nullptr);
    for (size_t i = 0; i < std::size(names); i++)
    {
      EXPECT_EQ(Child<QLineEdit>(page, names[i])->text().toStdString(),
                Path::Combine(EmuFolders::DataRoot, folders[i]));
    }
  }

  // A relative value is shown resolved against the data root, and an absolute one is shown as it
  // is. The page displays full paths while the settings may hold short ones.
  m_base->SetStringValue("Folders", "Covers", "covers");
  m_base->SetStringValue("Folders", "Videos", "/elsewhere");
  SettingsWindow window;
  QWidget* page = window.findChild<FolderSettingsWidget*>();
  EXPECT_EQ(Child<QLineEdit>(page, "covers")->text().toStdString(), Path::Combine(EmuFolders::DataRoot, "covers"));
  EXPECT_TRUE(Path::IsAbsolute(Child<QLineEdit>(page, "covers")->text().toStdString()));
  EXPECT_EQ(Child<QLineEdit>(page, "videos")->text(), "/elsewhere");

  // The default folder is created in advance, so the reset finds it in place and has no reason to
  // ask about it.
  ASSERT_TRUE(FileSystem::CreateDirectory(Path::Combine(EmuFolders::DataRoot, "videos").c_str(), true, nullptr));
  // Has no answers queued; it is there to record requests, and the check below expects none.
  const DialogQueue dialogs;
  Child<QPushButton>(page, "videosReset")->click();
  EXPECT_TRUE(dialogs.Requests().empty());
  EXPECT_EQ(Child<QLineEdit>(page, "videos")->text().toStdString(), Path::Combine(EmuFolders::DataRoot, "videos"));
  // The field shows the full path, but what is stored is the relative "videos". The setting thus
  // stays valid if the data root is moved.
  EXPECT_EQ(BaseValue("Folders", "Videos"), "videos");
}

// ---- Advanced page ----

class AdvancedPage : public SettingsPages
{
protected:
  // The tweak table has the option's name in column 0 and its editor in column 1; the tests
  // address an option by its row number.
  static QWidget* Row(AdvancedSettingsWidget* page, int row) { return page->tweakTable()->cellWidget(row, 1); }
  // Turns the editor of a row into text, whatever its type, so that rows can be compared with
  // Defaults(). Check boxes read "on" or "off" and spin boxes their number. What is left is taken
  // to be a combo box, so a row with another kind of editor needs its own branch before the last
  // line.
  static QString Shown(AdvancedSettingsWidget* page, int row)
  {
    QWidget* widget = Row(page, row);
    if (auto* box = qobject_cast<QCheckBox*>(widget))
      return box->isChecked() ? "on" : "off";
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
      return QString::number(spin->value());
    return qobject_cast<QComboBox*>(widget)->currentText();
  }
  static QStringList AllShown(AdvancedSettingsWidget* page)
  {
    QStringList shown;
    for (int row = 0; row < page->tweakTable()->rowCount(); row++)
      shown.push_back(Shown(page, row));
    return shown;
  }
  // The expected text of the eight rows in table order. Adding or moving a row means changing this
  // list and the row numbers used in the tests, such as 3 for the FIFO size and 7 for fast memory
  // access.
  static const QStringList& Defaults()
  {
    static const QStringList defaults = {"on", "1000", "100", "16", "128", "off", "on",
                                         "MMap (Hardware, Fastest, 64-Bit Only)"};
    return defaults;
  }
};

TEST_F(AdvancedPage, FreshSettingsShowTheDefaults)
{
  SettingsWindow window;
  AdvancedSettingsWidget* page = window.findChild<AdvancedSettingsWidget*>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Child<QComboBox>(page, "logLevel")->currentText(), "Information");
  EXPECT_TRUE(Child<QLineEdit>(page, "logFilter")->text().isEmpty());
  for (const char* name : {"logToConsole", "logToWindow", "logToDebug", "logToFile", "enableDebugLogging",
                           "showDebugMenu"})
  {
    EXPECT_FALSE(Child<QCheckBox>(page, name)->isChecked()) << name;
  }
  EXPECT_EQ(AllShown(page), Defaults());
  // The value column shows each choice whole.
  for (int row = 0; row < page->tweakTable()->rowCount(); row++)
    EXPECT_GE(page->tweakTable()->columnWidth(1), Row(page, row)->sizeHint().width()) << row;
  EXPECT_EQ(page->tweakTable()->item(7, 0)->text(), "Enable Recompiler Fast Memory Access");
  // The name cells are plain labels: they can be neither selected nor edited, so a click on one
  // does not start an edit.
  EXPECT_FALSE(page->tweakTable()->item(0, 0)->flags() & (Qt::ItemIsSelectable | Qt::ItemIsEditable));
  const QSpinBox* fifo = qobject_cast<QSpinBox*>(Row(page, 3));
  EXPECT_EQ(fifo->minimum(), 16);
  EXPECT_EQ(fifo->maximum(), 4096);
}

TEST_F(AdvancedPage, StoredValuesAreShownAsTheirRowsAllow)
{
  m_base->SetStringValue("Logging", "LogLevel", "dev");
  // Below the row's minimum of 16. The spin box can't show 8 and displays 16, but this adjustment
  // while loading must not be stored, so the setting still reads 8 afterwards.
  m_base->SetIntValue("Hacks", "GPUFIFOSize", 8);
  SettingsWindow window;
  AdvancedSettingsWidget* page = window.findChild<AdvancedSettingsWidget*>();
  EXPECT_EQ(Child<QComboBox>(page, "logLevel")->currentText(), "Developer");
  EXPECT_EQ(Shown(page, 3), "16");
  EXPECT_EQ(BaseValue("Hacks", "GPUFIFOSize"), "8");
}

// Reset works row by row and touches a setting just when the shown value differs from the default.
// Keys that were absent stay absent, which leaves them free to follow the built-in default.
TEST_F(AdvancedPage, ResetToDefaultWritesOnlyTheRowsThatChange)
{
  ASSERT_TRUE(m_base->Save());
  SettingsWindow window;
  AdvancedSettingsWidget* page = window.findChild<AdvancedSettingsWidget*>();
  QPushButton* reset = Child<QPushButton>(page, "resetToDefaultButton");

  const std::string before = BaseFileText();
  reset->click();
  // Gives a queued save the chance to run before the file is compared.
  QCoreApplication::processEvents();
  EXPECT_EQ(BaseFileText(), before);

  qobject_cast<QSpinBox*>(Row(page, 3))->setValue(64);
  // Stored behind the page's back with the value its row already shows. The reset must pass over
  // this row and leave the key in place: it neither rewrites nor deletes it.
  m_base->SetStringValue("Hacks", "DMAHaltTicks", "100");
  EXPECT_EQ(BaseValue("Hacks", "GPUFIFOSize"), "64");
  reset->click();
  EXPECT_EQ(AllShown(page), Defaults());
  EXPECT_EQ(BaseValue("Hacks", "GPUFIFOSize"), "16");
  EXPECT_EQ(BaseValue("Hacks", "DMAHaltTicks"), "100");
  // The remaining six of the eight rows were at their defaults, so the reset must not have created
  // their keys. The FIFO row went 64 to 16 and was written; the halt ticks were stored by the test
  // itself.
  for (const auto& [section, key] : {std::pair{"Main", "IncreaseTimerResolution"}, {"Hacks", "DMAMaxSliceTicks"},
                                     {"Hacks", "GPUMaxRunAhead"}, {"CPU", "RecompilerMemoryExceptions"},
                                     {"CPU", "RecompilerBlockLinking"}, {"CPU", "FastmemMode"}})
  {
    EXPECT_FALSE(BaseValue(section, key).has_value()) << key;
  }
}

// The signal leaves the page at once, but the main window receives it through the event queue. The
// test checks the state on both sides of processEvents() to pin down that difference.
TEST_F(AdvancedPage, ShowDebugMenuSignalsAndReachesTheMainWindowQueued)
{
  CreateMainWindow();
  QMenu* debug_menu = g_main_window->findChild<QMenu*>(QStringLiteral("menuDebug"));
  ASSERT_NE(debug_menu, nullptr);
  EXPECT_FALSE(debug_menu->menuAction()->isVisible());

  SettingsWindow window;
  AdvancedSettingsWidget* page = window.findChild<AdvancedSettingsWidget*>();
  // The spy records synchronously, so the count is right directly after setChecked(), before the
  // event loop runs.
  QSignalSpy emitted(page, &AdvancedSettingsWidget::onShowDebugOptionsChanged);
  QCheckBox* box = Child<QCheckBox>(page, "showDebugMenu");
  box->setChecked(true);
  EXPECT_EQ(BaseValue("Main", "ShowDebugMenu"), "true");
  // An assertion and not an expectation, because the next line indexes the first record and needs
  // it to exist.
  ASSERT_EQ(emitted.count(), 1);
  EXPECT_TRUE(emitted.at(0).at(0).toBool());
  // Queued: the menu changes once the event loop runs.
  EXPECT_FALSE(debug_menu->menuAction()->isVisible());
  QCoreApplication::processEvents();
  EXPECT_TRUE(debug_menu->menuAction()->isVisible());

  box->setChecked(false);
  ASSERT_EQ(emitted.count(), 2);
  EXPECT_FALSE(emitted.at(1).at(0).toBool());
  QCoreApplication::processEvents();
  EXPECT_FALSE(debug_menu->menuAction()->isVisible());
}

// ---- Machine (console) page ----

class MachinePage : public SettingsPages
{
protected:
  // What the page's rules decide, gathered in one value so that a table of cases can name the
  // whole outcome. The defaulted comparison lets EXPECT_EQ check the three flags together.
  struct Rules
  {
    bool pre_frame_sleep_enabled;
    bool buffer_shown;
    bool skip_duplicates_enabled;
    bool operator==(const Rules&) const = default;
  };

  // Uses isHidden() and not isVisible(): the windows in these tests are not shown, and isVisible()
  // is false for any widget in such a window. The buffer counts as shown when both the spin box
  // and its label are not hidden.
  static Rules Read(const ConsoleSettingsWidget* page)
  {
    return {Child<QCheckBox>(page, "preFrameSleep")->isEnabled(),
            !Child<QDoubleSpinBox>(page, "preFrameSleepBuffer")->isHidden() &&
              !Child<QLabel>(page, "preFrameSleepBufferLabel")->isHidden(),
            Child<QCheckBox>(page, "skipPresentingDuplicateFrames")->isEnabled()};
  }
};

// The rules are tested on effective values: a game's own value if it has one, otherwise the global
// one. Opening the page must not write anything, neither to the base file nor to the page's keys
// in the game's file.
TEST_F(MachinePage, RulesFollowTheEffectiveValuesAndWriteNothing)
{
  struct Case
  {
    const char* name;
    const char* global;
    const char* game; // null: the global window
    Rules expected;
  };
  // The outcomes follow three rules. Sleep can be set when frame pacing is on; the buffer is shown
  // when pacing and sleep are both on; skipping duplicates is available unless vsync and host sync
  // are both on. In the last case vsync comes from the global file and the game turns host sync
  // off, so the third flag is true.
  const Case cases[] = {
    {"fresh", "", nullptr, {false, false, true}},
    {"pacing", "[Display]\nOptimalFramePacing = true\n", nullptr, {true, false, true}},
    {"pacing and sleep", "[Display]\nOptimalFramePacing = true\nPreFrameSleep = true\n", nullptr, {true, true, true}},
    {"sleep without pacing", "[Display]\nPreFrameSleep = true\n", nullptr, {false, false, true}},
    {"vsync alone", "[Display]\nVSync = true\n", nullptr, {false, false, true}},
    {"vsync and host sync", "[Display]\nVSync = true\n[Main]\nSyncToHostRefreshRate = true\n", nullptr,
     {false, false, false}},
    {"game follows global", "[Display]\nOptimalFramePacing = true\nPreFrameSleep = true\n", "", {true, true, true}},
    {"game turns pacing off", "[Display]\nOptimalFramePacing = true\nPreFrameSleep = true\n",
     "[Display]\nOptimalFramePacing = false\n", {false, false, true}},
    {"game turns host sync off", "[Display]\nVSync = true\n[Main]\nSyncToHostRefreshRate = true\n",
     "[Main]\nSyncToHostRefreshRate = false\n", {false, false, true}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FileSystem::WriteStringToFile(BasePath().c_str(), c.global, nullptr));
    m_base = std::make_unique<INISettingsInterface>(BasePath());
    ASSERT_TRUE(m_base->Load());
    // The layer holds a plain pointer, and the interface it pointed to was just replaced. It has
    // to be pointed at the new one before a window reads a setting.
    Host::Internal::SetBaseSettingsLayer(m_base.get());
    if (c.game)
    {
      ASSERT_TRUE(FileSystem::WriteStringToFile(GameFile("plaingame").c_str(), c.game, nullptr));
    }
    {
      // Just the global window is owned here. A game window is created by OpenGame() and removed
      // by closeGamePropertiesDialogs() below.
      std::unique_ptr<SettingsWindow> global;
      SettingsWindow* window = nullptr;
      if (c.game)
      {
        window = OpenGame("plaingame");
      }
      else
      {
        global = std::make_unique<SettingsWindow>();
        window = global.get();
      }
      ASSERT_NE(window, nullptr);
      const ConsoleSettingsWidget* page = window->findChild<ConsoleSettingsWidget*>();
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(Read(page), c.expected);
      if (c.game && c.game[0] == '\0')
      {
        // Without a value of its own the game's box is partially checked, although the effective
        // value that drives the rules is true.
        EXPECT_EQ(Child<QCheckBox>(page, "optimalFramePacing")->checkState(), Qt::PartiallyChecked);
      }
      // The window must be really gone before the next case, since that case rewrites the same
      // game file and needs a window that loads it afresh.
      SettingsWindow::closeGamePropertiesDialogs();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(BaseFileText(), c.global);
    if (c.game)
    {
      // The window itself seeds the game's input sections; the page's keys stay as they were.
      const std::string expected = m_dir.File("expected.ini");
      ASSERT_TRUE(FileSystem::WriteStringToFile(expected.c_str(), c.game, nullptr));
      for (const auto& [section, key] : {std::pair{"Display", "OptimalFramePacing"}, {"Display", "PreFrameSleep"},
                                         {"Display", "VSync"}, {"Main", "SyncToHostRefreshRate"},
                                         {"Display", "SkipPresentingDuplicateFrames"}})
      {
        // Both files go through the same reader, so a key that is absent in both compares equal,
        // and the formatting of the files does not matter.
        EXPECT_EQ(FileValue(GameFile("plaingame"), section, key), FileValue(expected, section, key)) << key;
      }
    }
  }
}

// Walks the same rules by clicking, to show that they are applied again after a change and not
// just when the page opens.
TEST_F(MachinePage, FreshGlobalPageAndItsClicks)
{
  SettingsWindow window;
  ConsoleSettingsWidget* page = window.findChild<ConsoleSettingsWidget*>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Child<QGroupBox>(page, "groupBox")->title(), "Machine");
  for (const char* name : {"disableAllEnhancements", "vsync", "syncToHostRefreshRate", "optimalFramePacing",
                           "preFrameSleep", "skipPresentingDuplicateFrames"})
  {
    EXPECT_FALSE(Child<QCheckBox>(page, name)->isChecked()) << name;
  }
  EXPECT_EQ(Child<QComboBox>(page, "cpuExecutionMode")->currentText(), "Recompiler (Fastest)");
  EXPECT_EQ(Child<QComboBox>(page, "cpuExecutionMode")->count(), 4);
  EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(page, "preFrameSleepBuffer")->value(), 2.0);

  Child<QCheckBox>(page, "optimalFramePacing")->setChecked(true);
  EXPECT_EQ(Read(page), (Rules{true, false, true}));
  Child<QCheckBox>(page, "preFrameSleep")->setChecked(true);
  EXPECT_EQ(Read(page), (Rules{true, true, true}));
  Child<QCheckBox>(page, "optimalFramePacing")->setChecked(false);
  EXPECT_EQ(Read(page), (Rules{false, false, true}));
  // Turning pacing off disables the sleep box but keeps its stored value, so turning pacing on
  // again brings the earlier choice back.
  EXPECT_EQ(BaseValue("Display", "PreFrameSleep"), "true");
  Child<QCheckBox>(page, "vsync")->setChecked(true);
  Child<QCheckBox>(page, "syncToHostRefreshRate")->setChecked(true);
  EXPECT_FALSE(Child<QCheckBox>(page, "skipPresentingDuplicateFrames")->isEnabled());
  // The box was disabled as a consequence of two other settings. That must not store a value for
  // it.
  EXPECT_FALSE(BaseValue("Display", "SkipPresentingDuplicateFrames").has_value());

  // The category is selected first so that the help area belongs to this page; the Enter event
  // then stands for the mouse moving over the spin box.
  window.setCategory("Machine");
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(Child<QDoubleSpinBox>(page, "preFrameSleepBuffer"), &enter);
  EXPECT_TRUE(window.helpText()->toPlainText().contains("Recommended Value: 2 ms"))
    << window.helpText()->toPlainText().toStdString();
}

// The title depends on whether the database knows the set: "linkgame" gets "Machine Overrides" and
// an unknown set keeps "Machine". Both open a game window, whose execution mode list has five
// entries against four in the global window.
TEST_F(MachinePage, ADatabaseGameEditsMachineOverrides)
{
  for (const auto& [set, title] : {std::pair{"linkgame", "Machine Overrides"}, {"notindatabase", "Machine"}})
  {
    SCOPED_TRACE(set);
    SettingsWindow* window = OpenGame(set, "/roms/other.zip");
    ASSERT_NE(window, nullptr);
    const ConsoleSettingsWidget* page = window->findChild<ConsoleSettingsWidget*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Child<QGroupBox>(page, "groupBox")->title(), title);
    EXPECT_EQ(Child<QComboBox>(page, "cpuExecutionMode")->count(), 5);
    SettingsWindow::closeGamePropertiesDialogs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// ---- System link page ----

TEST_F(SettingsPages, SystemLinkPageFollowsTheGlobalValuesUntilTheGameHasItsOwn)
{
  // The pass without values has to come first, because the base values written in the second pass
  // are not removed again.
  for (const bool global_values : {false, true})
  {
    SCOPED_TRACE(global_values ? "global values" : "no values");
    if (global_values)
    {
      m_base->SetIntValue("SystemLink", "CabinetID", 3);
      m_base->SetIntValue("SystemLink", "Port", 20000);
      m_base->SetStringValue("SystemLink", "ServerAddress", "192.0.2.1");
    }
    SettingsWindow* window = OpenGame("linkgame");
    ASSERT_NE(window, nullptr);
    SystemLinkSettingsWidget* page = window->findChild<SystemLinkSettingsWidget*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->allowRemoteBox(), nullptr);
    EXPECT_EQ(page->enabledBox()->checkState(), Qt::PartiallyChecked);
    // With no values stored the page shows its defaults, cabinet 1 and port 19702. With global
    // values it shows those, 3 and 20000, although the game's file holds neither.
    EXPECT_EQ(page->cabinetBox()->value(), global_values ? 3 : 1);
    EXPECT_EQ(page->portBox()->value(), global_values ? 20000 : 19702);
    // The address differs from the two numbers: the field holds just the game's own text, so it
    // stays blank even when a global address is set.
    EXPECT_TRUE(page->serverAddressEdit()->text().isEmpty());
    for (QWidget* field : {static_cast<QWidget*>(page->cabinetBox()), static_cast<QWidget*>(page->serverAddressEdit()),
                           static_cast<QWidget*>(page->portBox())})
    {
      // An inherited switch does not lock the fields, so a game can set its own values without
      // first overriding the switch.
      EXPECT_TRUE(field->isEnabled());
    }
    SettingsWindow::closeGamePropertiesDialogs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The box starts in its middle state, so three clicks run through checked, unchecked and back to
// the middle. The last step removes the key and does not store a third value, which makes the game
// follow the global setting again.
TEST_F(SettingsPages, SystemLinkBoxCyclesAndOnlyUncheckedDisablesTheFields)
{
  SettingsWindow* window = OpenGame("linkgame");
  ASSERT_NE(window, nullptr);
  SystemLinkSettingsWidget* page = window->findChild<SystemLinkSettingsWidget*>();
  ASSERT_NE(page, nullptr);
  const std::string file = GameFile("linkgame");
  struct Step
  {
    std::optional<std::string> stored;
    bool fields_enabled;
  };
  const Step steps[] = {{"true", true}, {"false", false}, {std::nullopt, true}};
  for (const Step& step : steps)
  {
    page->enabledBox()->click();
    // Read from the file on disk and not from the window's interface, so the click must already
    // have saved.
    EXPECT_EQ(FileValue(file, "SystemLink", "Enabled"), step.stored);
    EXPECT_EQ(page->cabinetBox()->isEnabled(), step.fields_enabled);
    EXPECT_EQ(page->serverAddressEdit()->isEnabled(), step.fields_enabled);
    EXPECT_EQ(page->portBox()->isEnabled(), step.fields_enabled);
  }

  // Free text, stored as typed at every keystroke; an empty text stays an empty value.
  QLineEdit* address = page->serverAddressEdit();
  address->setFocus();
  for (const QChar c : QStringLiteral("10.0.0.x"))
    QTest::keyClick(address, c.toLatin1());
  EXPECT_EQ(FileValue(file, "SystemLink", "ServerAddress"), "10.0.0.x");
  address->clear();
  EXPECT_EQ(FileValue(file, "SystemLink", "ServerAddress"), "");
}

// ---- Operator page ----

TEST_F(SettingsPages, OperatorPageOutputsAndProtocolOnTheBaseLayer)
{
  struct Case
  {
    const char* protocol; // stored, or null
    int shown;
  };
  // An absent protocol is shown as TCP, index 1. A name the list does not offer, such as "Smoke",
  // is shown as entry 0. The stored text stays as it was in both cases.
  const Case cases[] = {{nullptr, 1}, {"TCP", 1}, {"Both", 2}, {"Win32", 0}, {"Smoke", 0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.protocol ? c.protocol : "absent");
    // Removes the value of the previous case, so that the "absent" case does not depend on its
    // place in the table.
    m_base->DeleteValue("ArcadeOutput", "Protocol");
    if (c.protocol)
      m_base->SetStringValue("ArcadeOutput", "Protocol", c.protocol);
    SettingsWindow window;
    QComboBox* protocol = window.findChild<QComboBox*>("externalOutputProtocol");
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->currentIndex(), c.shown);
    EXPECT_EQ(BaseValue("ArcadeOutput", "Protocol"), c.protocol ? std::optional<std::string>(c.protocol) : std::nullopt);
    // Entry 0 can be displayed for a stored value but is disabled in the list, so a user can't
    // choose it.
    EXPECT_FALSE(qobject_cast<QStandardItemModel*>(protocol->model())->item(0)->isEnabled());
  }

  SettingsWindow window;
  QCheckBox* enabled = window.findChild<QCheckBox*>("externalOutputsEnabled");
  QComboBox* protocol = window.findChild<QComboBox*>("externalOutputProtocol");
  EXPECT_FALSE(enabled->isChecked());
  EXPECT_FALSE(protocol->isEnabled());
  enabled->click();
  EXPECT_EQ(BaseValue("ArcadeOutput", "Enabled"), "true");
  EXPECT_TRUE(protocol->isEnabled());
  protocol->setCurrentIndex(2);
  EXPECT_EQ(BaseValue("ArcadeOutput", "Protocol"), "Both");
  EXPECT_EQ(window.findChild<QPushButton*>("openSearchDirectory")->text(), "Open in File Manager...");
  // The page says what it does today.
  EXPECT_EQ(window.findChild<QLabel*>("machineConfigurationPlaceholder")->text(),
            "Board configuration is selected by the arcade database.");
}

TEST_F(SettingsPages, OperatorPageBIOSFolderAndBaseLayerBindings)
{
  // A relative folder, so the test can tell the shown text, which is resolved against the data
  // root, from the stored text.
  m_base->SetStringValue("BIOS", "SearchDirectory", "bios");
  SettingsWindow window;
  QLineEdit* folder = window.findChild<QLineEdit*>("searchDirectory");
  EXPECT_EQ(folder->text().toStdString(), Path::Combine(EmuFolders::DataRoot, "bios"));
  {
    DialogQueue dialogs;
    dialogs.PushButton(QMessageBox::Ok);
    folder->clear();
    // Clearing the field from code does not emit editingFinished, so the signal that leaving the
    // field would send is emitted by hand.
    Q_EMIT folder->editingFinished();
    EXPECT_EQ(dialogs.Messages(), std::vector<QString>({"Folder path cannot be empty."}));
  }
  // After the rejected edit the field must show the stored folder again, and the setting must be
  // unchanged.
  EXPECT_EQ(folder->text().toStdString(), Path::Combine(EmuFolders::DataRoot, "bios"));
  EXPECT_EQ(BaseValue("BIOS", "SearchDirectory"), "bios");

  // A running game with its own file: the Test switch still goes to the base layer.
  INISettingsInterface* game = Game("[Main]\nX = 1\n");
  LayeredSettingsInterface* layered = Host::Internal::GetLayeredSettingsInterface();
  // Places the game's interface above the base layer, as for a running game. A binding that wrote
  // to the topmost layer would now end up in the game's file.
  layered->SetLayer(LayeredSettingsInterface::LAYER_GAME, game);
  InputBindingWidget* test = window.findChild<InputBindingWidget*>("testBinding");
  ASSERT_NE(test, nullptr);
  QtHost::InstallInputHooks();
  test->click();
  ASSERT_TRUE(test->isListeningForInput());
  // The binding widget listens for a combination, so the key is pressed and released again; the
  // stored text names the device and the key.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QCoreApplication::sendEvent(test, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_F2, Qt::NoModifier);
  QCoreApplication::sendEvent(test, &release);
  // The layer holds a plain pointer to an interface the fixture owns, and TearDown() destroys that
  // interface. It has to be taken out before that.
  layered->SetLayer(LayeredSettingsInterface::LAYER_GAME, nullptr);
  InputManager::RemoveHook();
  EXPECT_EQ(BaseValue("ArcadeOperator", "Test"), "Keyboard/F2");
  EXPECT_EQ(FileValue(GamePath(), "ArcadeOperator", "Test"), std::nullopt);
}

// ---- Game summary page ----

TEST(GameSummaryTexts, ReleaseInfo)
{
  struct Case
  {
    unsigned year, min_players, max_players;
    const char* text;
  };
  // A year of 0 and a maximum of 0 players mean unknown, and that part is left out together with
  // its comma. Equal limits give one number, so 2 and 2 read "2 players"; different limits give a
  // range, so 1 and 4 read "1-4 players". One player is written in the singular.
  const Case cases[] = {{1996, 2, 2, "1996, 2 players"}, {0, 1, 1, "1 player"}, {1998, 1, 4, "1998, 1-4 players"},
                        {0, 1, 4, "1-4 players"},        {2001, 1, 0, "2001"},   {0, 1, 0, ""}};
  for (const Case& c : cases)
  {
    EXPECT_EQ(GameSummaryWidget::GetReleaseInfoText(c.year, c.min_players, c.max_players), c.text) << c.text;
  }
}

// Loads a small database with chosen control panels and puts entries into the game list directly,
// so the page's texts can be checked without scanning anything.
class GameSummaryPage : public SettingsPages
{
protected:
  void SetUp() override
  {
    SettingsPages::SetUp();
    m_saved_bezels = EmuFolders::Bezels;
    EmuFolders::Bezels = m_dir.File("data/bezels");
    const std::string layouts =
      "controlLayouts:\n"
      "  ball: {displayName: B, controllerType: trackball, bindings: [{key: Up, displayName: U}]}\n"
      "  four: {displayName: F, controllerType: arcade, joystickMode: four_way, bindings: [{key: Up, displayName: U}]}\n"
      "  eight: {displayName: E, controllerType: arcade, joystickMode: eight_way, bindings: [{key: Up, displayName: "
      "U}]}\n"
      "  plain: {displayName: P, controllerType: arcade, bindings: [{key: Up, displayName: U}]}\n";
    // Builds one game record from a name and a list of ports. The doubled braces are literal
    // braces to fmt and the single pairs are the places filled in.
    const auto game = [](const char* name, const char* ports) {
      return fmt::format("  {}: {{{}, controls: {{ports: [{}]}}}}\n", name, ArcadeTest::GameFields(), ports);
    };
    // The sets cover the cases of the controllers text: four equal ports, two groups of two, a
    // stick without a mode, ports without controls and a name with capitals. "plaingame" has no
    // controls at all.
    const std::string games =
      game("balls", "{type: trackball, layout: ball}, {type: trackball, layout: ball}, {type: trackball, layout: "
                    "ball}, {type: trackball, layout: ball}") +
      game("mixed", "{type: arcade, joystick: four_way, layout: four}, {type: arcade, joystick: four_way, layout: "
                    "four}, {type: arcade, joystick: eight_way, layout: eight}, {type: arcade, joystick: eight_way, "
                    "layout: eight}") +
      game("plainstick", "{type: arcade, layout: plain}") + game("noports", "{type: none}, {type: none}") +
      game("CaseSet", "{type: trackball, layout: ball}") + "  plaingame: {" + ArcadeTest::GameFields() + "}\n";
    // The layout tables and the database are shared by the whole process, so what an earlier test
    // loaded is dropped before the new document is read.
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    ArcadeDatabase::Internal::ResetForTest();
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeDocument(games, layouts)));
    // A listed archive of "plaingame" that the game list can identify again.
    m_rom = m_dir.File("plaingame.zip");
    ASSERT_TRUE(FileSystem::WriteStringToFile(m_rom.c_str(), "", nullptr));
  }

  void TearDown() override
  {
    // The game list is also shared by the process, so entries left here would show up in later
    // tests.
    SetEntries({});
    EmuFolders::Bezels = m_saved_bezels;
    SettingsPages::TearDown();
  }

  static void SetEntries(std::vector<GameList::Entry> entries)
  {
    // The entries may be read by other threads, so the list is replaced with its lock held.
    const auto lock = GameList::LockEntries();
    GameList::Internal::GetState().entries = std::move(entries);
  }

  static GameList::Entry MakeEntry(const char* path, const char* title, bool custom)
  {
    GameList::Entry entry;
    entry.path = path;
    entry.serial = "plaingame";
    entry.title = title;
    entry.has_custom_title = custom;
    return entry;
  }

  // The file uses the game's path as the section name, so a custom title belongs to one path and
  // not to a set name.
  std::optional<std::string> CustomTitle(const char* path) const
  {
    return FileValue(m_dir.File("data/custom_properties.ini"), path, "Title");
  }

  // Returns a title just when the entry carries a custom one. No value therefore means either that
  // the path is not listed or that the entry has its normal title.
  static std::optional<std::string> ListedTitle(const std::string& path)
  {
    const auto lock = GameList::LockEntries();
    for (u32 i = 0; i < GameList::GetEntryCount(); i++)
    {
      const GameList::Entry* entry = GameList::GetEntryByIndex(i);
      if (entry->path == path && entry->has_custom_title)
        return entry->title;
    }
    return std::nullopt;
  }

  std::string m_saved_bezels;
  std::string m_rom;
};

TEST_F(GameSummaryPage, ControllersTextCountsLabelsByExactSetName)
{
  // Equal labels are counted and keep the order in which they first appear, so two four-way and
  // two eight-way sticks give two groups. A single port gets no count. "caseset" differs from
  // "CaseSet" in case alone and finds nothing.
  const std::pair<const char*, const char*> cases[] = {{"balls", "4 x Trackball"},
                                                       {"mixed", "2 x Arcade / 4-Way, 2 x Arcade / 8-Way"},
                                                       {"plainstick", "Arcade"},
                                                       {"noports", ""},
                                                       {"CaseSet", "Trackball"},
                                                       {"caseset", ""}};
  for (const auto& [set, text] : cases)
  {
    EXPECT_EQ(GameSummaryWidget::GetControllersText(set), text) << set;
  }
}

TEST_F(GameSummaryPage, TitleEditsGoToTheCustomProperties)
{
  SetEntries({MakeEntry(m_rom.c_str(), "Title", false)});
  SettingsWindow* window = OpenGame("plaingame", m_rom.c_str());
  ASSERT_NE(window, nullptr);
  QLineEdit* title = Child<QLineEdit>(window, "title");
  QPushButton* restore = Child<QPushButton>(window, "restoreTitle");
  EXPECT_EQ(title->text(), "Title");
  EXPECT_FALSE(restore->isEnabled());
  EXPECT_EQ(window->windowTitle(), "Title [plaingame] - Game Properties");
  // Rows with text only: the entry has a manufacturer and a year, no region or genre.
  EXPECT_EQ(Child<QLineEdit>(window, "releaseInfo")->text(), "1998, 1 player");
  EXPECT_FALSE(Child<QLineEdit>(window, "developer")->isHidden());
  EXPECT_TRUE(Child<QLineEdit>(window, "region")->isHidden());
  // Other pages have their own "label_3".
  EXPECT_TRUE(Child<QLabel>(window->findChild<GameSummaryWidget*>(), "label_3")->isHidden());
  EXPECT_TRUE(Child<QLineEdit>(window, "controllers")->isHidden());

  // Leaving the field untouched changes nothing.
  emit title->editingFinished();
  // The signal also comes when a field merely loses the focus. With no edit made, the shown title
  // must not be saved as a custom one.
  EXPECT_FALSE(CustomTitle(m_rom.c_str()).has_value());

  // Imitates typing. setText() clears the modified flag, so the flag has to be set after it; in
  // the other order the edit would look untouched and be ignored.
  const auto type = [&](const QString& text) {
    title->setText(text);
    title->setModified(true);
    emit title->editingFinished();
  };
  type("My Title");
  EXPECT_EQ(CustomTitle(m_rom.c_str()), "My Title");
  EXPECT_TRUE(restore->isEnabled());
  EXPECT_EQ(window->windowTitle(), "My Title [plaingame]");
  // Spaces alone are a title, handed on as typed.
  type("   ");
  EXPECT_EQ(ListedTitle(m_rom), "   ");
  EXPECT_TRUE(restore->isEnabled());
  type("");
  EXPECT_FALSE(CustomTitle(m_rom.c_str()).has_value());
  EXPECT_FALSE(ListedTitle(m_rom).has_value());
  EXPECT_FALSE(restore->isEnabled());
  // Removing the custom title brings the original back. The entry is identified again from its
  // archive, which is why SetUp() leaves a file at that path.
  EXPECT_EQ(title->text(), "Title");

  type("Again");
  restore->click();
  EXPECT_FALSE(CustomTitle(m_rom.c_str()).has_value());
  EXPECT_EQ(title->text(), "Title");
  EXPECT_FALSE(restore->isEnabled());
}

TEST_F(GameSummaryPage, TitlesOfPathsDifferingOnlyInCaseStayApart)
{
  // The two entries share a set name and differ in the case of one letter in the path. Looking the
  // entry up by set name, or without regard to case, would show the same title twice.
  SetEntries({MakeEntry("/x/Game.zip", "Upper", true), MakeEntry("/x/game.zip", "Lower", true)});
  SettingsWindow global;
  for (const auto& [path, shown] : {std::pair{"/x/Game.zip", "Upper"}, {"/x/game.zip", "Lower"}})
  {
    const GameSummaryWidget page(path, "plaingame", &global, nullptr);
    EXPECT_EQ(Child<QLineEdit>(&page, "title")->text(), shown) << path;
  }
}

TEST_F(GameSummaryPage, BezelRowWritesTheGamesFile)
{
  CreateMainWindow();
  const std::string image = m_dir.File("art.png");
  ASSERT_TRUE(FileSystem::WriteStringToFile(image.c_str(), "png bytes", nullptr));
  SettingsWindow* window = OpenGame("plaingame", "/roms/plaingame.zip");
  ASSERT_NE(window, nullptr);
  const std::string file = GameFile("plaingame");
  QCheckBox* enabled = Child<QCheckBox>(window, "bezelEnabled");
  QLineEdit* path = Child<QLineEdit>(window, "bezelPath");
  // An imported image is copied to the bezels folder under the set's name and keeps its extension,
  // so art.png becomes plaingame.png. The tests below compare with this copy and not with the
  // chosen image.
  const std::string copy = Path::Combine(EmuFolders::Bezels, "plaingame.png");
  {
    DialogQueue dialogs;
    dialogs.PushText(QString::fromStdString(image));
    Child<QPushButton>(window, "bezelBrowse")->click();
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].filter, "All Bezel Image Types (*.png *.webp *.jpg *.jpeg *.bmp)");
  }
  EXPECT_TRUE(FileSystem::FileExists(copy.c_str()));
  EXPECT_EQ(FileValue(file, "Display", "BezelPath"), copy);
  // Choosing an image also switches the bezel on; the test has not touched that box.
  EXPECT_EQ(FileValue(file, "Display", "BezelEnabled"), "true");
  EXPECT_TRUE(enabled->isChecked());
  EXPECT_EQ(path->text().toStdString(), copy);

  enabled->setChecked(false);
  EXPECT_EQ(FileValue(file, "Display", "BezelEnabled"), "false");

  // A typed path is trimmed before the import; a failed one puts the stored values back.
  ASSERT_TRUE(FileSystem::DeleteFile(copy.c_str(), nullptr));
  // The earlier copy was deleted first, so its return proves that the typed path was imported
  // again. The modified flag is set after setText(), which would clear it.
  path->setText(QString::fromStdString("  " + image + "  "));
  path->setModified(true);
  emit path->editingFinished();
  EXPECT_TRUE(FileSystem::FileExists(copy.c_str()));
  EXPECT_EQ(path->text().toStdString(), copy);
  {
    DialogQueue dialogs;
    // No such file exists, so the import fails after the text was already changed. One error box
    // is expected, and then the field and the setting are back at the earlier copy.
    path->setText(QStringLiteral("/no/such/file.png"));
    path->setModified(true);
    emit path->editingFinished();
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].title, "Bezel Image Error");
  }
  EXPECT_EQ(path->text().toStdString(), copy);
  EXPECT_EQ(FileValue(file, "Display", "BezelPath"), copy);

  Child<QPushButton>(window, "bezelClear")->click();
  // Clearing removes both keys instead of storing "false", so the game is left without any bezel
  // setting of its own.
  EXPECT_FALSE(FileValue(file, "Display", "BezelPath").has_value());
  EXPECT_FALSE(FileValue(file, "Display", "BezelEnabled").has_value());
  EXPECT_TRUE(path->text().isEmpty());
}

// ---- Setup wizard ----

class SetupWizard : public SettingsPages
{
protected:
  void SetUp() override
  {
    SettingsPages::SetUp();
    // The folder exists but is empty, so a wizard in these tests meets the BIOS question unless
    // the test sets another folder.
    m_bios = m_dir.File("bios");
    ASSERT_TRUE(FileSystem::CreateDirectory(m_bios.c_str(), false, nullptr));
    m_base->SetStringValue("BIOS", "SearchDirectory", m_bios.c_str());
  }

  static QStackedWidget* Pages(SetupWizardDialog& wizard) { return wizard.pages(); }
  static QPushButton* Button(SetupWizardDialog& wizard, const char* name) { return Child<QPushButton>(&wizard, name); }

  std::string m_bios;
};

TEST_F(SetupWizard, ButtonsFollowThePage)
{
  SetupWizardDialog wizard;
  EXPECT_EQ(Pages(wizard)->currentIndex(), 0);
  EXPECT_FALSE(Button(wizard, "back")->isEnabled());
  EXPECT_EQ(Button(wizard, "next")->text(), "&Next");
  EXPECT_TRUE(Button(wizard, "next")->isDefault());
  EXPECT_EQ(Child<QLabel>(&wizard, "labelLanguage")->font().weight(), QFont::Bold);

  {
    // Three clicks lead from page 0 to page 3 with two questions: none on leaving the language
    // page, one for the empty BIOS folder and one for the missing game folders.
    DialogQueue yes;
    yes.PushButton(QMessageBox::Yes);
    yes.PushButton(QMessageBox::Yes);
    Button(wizard, "next")->click();
    Button(wizard, "next")->click();
    Button(wizard, "next")->click();
    EXPECT_EQ(yes.Requests().size(), 2u);
  }
  EXPECT_EQ(Pages(wizard)->currentIndex(), 3);
  EXPECT_EQ(Button(wizard, "next")->text(), "&Finish");
  EXPECT_EQ(Child<QLabel>(&wizard, "labelLanguage")->font().weight(), QFont::Normal);
  EXPECT_EQ(Child<QLabel>(&wizard, "labelComplete")->font().weight(), QFont::Bold);
  Button(wizard, "back")->click();
  EXPECT_EQ(Pages(wizard)->currentIndex(), 2);
  DialogQueue dialogs;
  dialogs.PushButton(QMessageBox::Yes);
  Button(wizard, "next")->click();
  // Finish accepts without a check.
  Button(wizard, "next")->click();
  // The queue saw two clicks on Next: the first repeated the question about game folders, and the
  // second was Finish, which asked nothing.
  EXPECT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
}

// Leaving the BIOS page looks into the chosen folder. A recognised console image or a firmware
// archive named by the database lets the user pass; anything else leads to a question, which these
// cases answer with No.
TEST_F(SetupWizard, BIOSGateAcceptsAKnownImageAndAsksOtherwise)
{
  // A board whose firmware archive the database names.
  ArcadeTest::DatabaseFixture database;
  ASSERT_TRUE(database.Load(ArcadeTest::MakeDocument(
    "  g1: {" + ArcadeTest::GameFields() + "}\n",
    "  zn1: {name: ZN-1, manufacturer: Sony, hardwareFamily: zn, machineHandler: sony_zn, maxPlayers: 2, "
    "biosProfile: coh1000c, bios: {archive: coh1000c.zip, roms: [{name: bios.bin, size: 4, crc32: 01234567, "
    "sha1: 0123456789abcdef0123456789abcdef01234567}]}}\n")));
  struct Case
  {
    const char* name;
    std::function<void(const std::string&)> fill;
    bool asks;
  };
  const Case cases[] = {
    {"known image",
     [](const std::string& folder) {
       // An image of the full BIOS size with filler bytes and the text "OpenBIOS" at offset 120,
       // which is enough here for it to count as known.
       std::vector<u8> image(BIOS::BIOS_SIZE, 0x11);
       std::memcpy(image.data() + 120, "OpenBIOS", 8);
       ASSERT_TRUE(FileSystem::WriteBinaryFile(Path::Combine(folder, "open.bin").c_str(), image.data(), image.size(),
                                               nullptr));
     },
     false},
    {"empty folder", [](const std::string&) {}, true},
    {"board firmware archive",
     [](const std::string& folder) {
       ASSERT_TRUE(ArcadeTest::WriteZip(Path::Combine(folder, "coh1000c.zip"), {{"bios.bin", ArcadeTest::Bytes(4, 1)}}));
     },
     false},
    {"another archive", [](const std::string& folder) {
       // Has the same member as the accepted archive and differs in its file name, which the
       // database does not mention.
       ASSERT_TRUE(ArcadeTest::WriteZip(Path::Combine(folder, "coh1000x.zip"), {{"bios.bin", ArcadeTest::Bytes(4, 1)}}));
     },
     true},
    {"GV archive with a wrong member",
     [](const std::string& folder) {
       ASSERT_TRUE(ArcadeTest::WriteZip(Path::Combine(folder, "konamigv.zip"), {{"999a01.7e", ArcadeTest::Bytes(1024, 3)}}));
     },
     true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The pointer difference is the index of the case, so the folders are bios_0 to bios_4.
    // Separate folders keep the files of one case from letting the next one pass.
    const std::string folder = m_dir.File(std::string("bios_") + std::to_string(&c - cases));
    ASSERT_TRUE(FileSystem::CreateDirectory(folder.c_str(), false, nullptr));
    c.fill(folder);
    m_base->SetStringValue("BIOS", "SearchDirectory", folder.c_str());

    SetupWizardDialog wizard;
    DialogQueue dialogs;
    // Queued for every case but used just when the wizard asks. No keeps the wizard on page 1,
    // while a folder that passes leads to page 2, so the page index tells the two outcomes apart.
    dialogs.PushButton(QMessageBox::No);
    Button(wizard, "next")->click();
    Button(wizard, "next")->click();
    EXPECT_EQ(dialogs.Requests().size(), c.asks ? 1u : 0u);
    EXPECT_EQ(Pages(wizard)->currentIndex(), c.asks ? 1 : 2);
    if (c.asks)
    {
      EXPECT_EQ(dialogs.Requests()[0].title, "Warning");
      EXPECT_TRUE(dialogs.Requests()[0].text.startsWith("No compatible BIOS files were found"));
    }
  }
}

TEST_F(SetupWizard, ContentPageAsksWhenEmptyAndListsAFolderOnce)
{
  m_base->SetStringValue("BIOS", "SearchDirectory", "");
  SetupWizardDialog wizard;
  {
    DialogQueue dialogs;
    dialogs.PushButton(QMessageBox::Yes);
    Button(wizard, "next")->click();
    Button(wizard, "next")->click();
  }
  ASSERT_EQ(Pages(wizard)->currentIndex(), 2);
  // The folder list's "Scan Subfolders" heading is shown whole.
  const QHeaderView* header = wizard.directoryList()->horizontalHeader();
  EXPECT_GE(header->sectionSize(1), header->sectionSizeHint(1));
  {
    DialogQueue dialogs;
    dialogs.PushButton(QMessageBox::No);
    Button(wizard, "next")->click();
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_TRUE(dialogs.Requests()[0].text.startsWith("No arcade content directories have been selected."));
    EXPECT_EQ(Pages(wizard)->currentIndex(), 2);
  }
  // The same folder is added twice with the same answer. The second time must leave one row and
  // one stored path.
  for (int i = 0; i < 2; i++)
  {
    DialogQueue dialogs;
    dialogs.PushText(QStringLiteral("/games/A"));
    dialogs.PushButton(QMessageBox::Yes);
    Child<QToolButton>(&wizard, "addSearchDirectoryButton")->click();
  }
  EXPECT_EQ(wizard.directoryList()->rowCount(), 1);
  EXPECT_EQ(BaseList("RecursivePaths"), std::vector<std::string>{"/games/A"});
  {
    DialogQueue dialogs;
    // With a folder listed, the page no longer asks, and the empty queue confirms it.
    Button(wizard, "next")->click();
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(Pages(wizard)->currentIndex(), 3);
  }
}

// The wizard stores its choices as they are made, so a confirmed cancel closes it without undoing
// them. The mark that setup is incomplete stays as well.
TEST_F(SetupWizard, ConfirmedCancelKeepsTheChoices)
{
  m_base->SetBoolValue("Main", "SetupWizardIncomplete", true);
  const std::string chosen_bios = m_dir.File("mybios");
  ASSERT_TRUE(FileSystem::CreateDirectory(chosen_bios.c_str(), false, nullptr));
  SetupWizardDialog wizard;
  wizard.show();
  Child<QComboBox>(&wizard, "theme")->setCurrentIndex(2);
  {
    const ModalCloser closer;
    QComboBox* language = Child<QComboBox>(&wizard, "language");
    language->setCurrentIndex(language->findData(QStringLiteral("pt-BR")));
    EXPECT_TRUE(closer.Closed().empty());
  }
  EXPECT_EQ(Child<QLabel>(&wizard, "labelBIOS")->text(), "BIOS Folder");
  QLineEdit* bios = Child<QLineEdit>(&wizard, "biosSearchDirectory");
  bios->setText(QString::fromStdString(chosen_bios));
  // setText() does not emit editingFinished, and the folder is stored on that signal, so it is
  // emitted by hand.
  emit bios->editingFinished();
  {
    // The folder chooser opens in the BIOS folder just chosen.
    DialogQueue dialogs;
    dialogs.PushText(QStringLiteral("/games/Z"));
    dialogs.PushButton(QMessageBox::No);
    Child<QToolButton>(&wizard, "addSearchDirectoryButton")->click();
    ASSERT_FALSE(dialogs.Requests().empty());
    EXPECT_EQ(dialogs.Requests()[0].kind, QtDialogs::Kind::ExistingDirectory);
    EXPECT_EQ(dialogs.Requests()[0].initial, QString::fromStdString(chosen_bios));
  }
  {
    DialogQueue dialogs;
    // Answering No to the cancel question must leave the wizard open with its state intact; the
    // next block confirms the cancel.
    dialogs.PushButton(QMessageBox::No);
    Button(wizard, "cancel")->click();
    EXPECT_EQ(dialogs.Requests().at(0).title, "Cancel Setup");
    EXPECT_TRUE(wizard.isVisible());
  }
  {
    DialogQueue dialogs;
    dialogs.PushButton(QMessageBox::Yes);
    Button(wizard, "cancel")->click();
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    EXPECT_FALSE(wizard.isVisible());
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(BaseValue("UI", "Theme"), "fusion");
  EXPECT_EQ(BaseValue("Main", "Language"), "pt-BR");
  EXPECT_EQ(BaseList("Paths"), std::vector<std::string>{"/games/Z"});
  // Beside the data folder: stored relative to it.
  EXPECT_EQ(BaseValue("BIOS", "SearchDirectory"), "../mybios");
  EXPECT_EQ(BaseValue("Main", "SetupWizardIncomplete"), "true");

  // English again for the other tests.
  const ModalCloser closer;
  m_base->SetStringValue("Main", "Language", "en");
  // The translator is shared by the whole process and follows the stored language, so the setting
  // is changed first and the translator installed after it.
  QtHost::InstallTranslator(nullptr);
}

// The Achievements page: a click on a switch writes its key; the dependent switches follow "Enabled";
// the account row shows the stored user, and Logout removes the credentials.
TEST_F(SettingsPages, AchievementsPageSwitchesAndLogout)
{
  // The credentials are stored before the window is built, so the page starts in the logged-in
  // state without contacting a server.
  m_base->SetStringValue("Cheevos", "Username", "ann");
  m_base->SetStringValue("Cheevos", "Token", "tok");
  m_base->SetStringValue("Cheevos", "LoginTimestamp", "1700000000");
  SettingsWindow window;
  window.setCategory("Achievements");
  window.show();
  AchievementSettingsWidget* page = window.findChild<AchievementSettingsWidget*>();
  ASSERT_NE(page, nullptr);
  QCheckBox* enabled = page->findChild<QCheckBox*>(QStringLiteral("Enabled"));
  QCheckBox* hardcore = page->findChild<QCheckBox*>(QStringLiteral("ChallengeMode"));
  QCheckBox* encore = page->findChild<QCheckBox*>(QStringLiteral("EncoreMode"));
  ASSERT_TRUE(enabled && hardcore && encore);
  EXPECT_FALSE(hardcore->isEnabled());

  // The click is aimed 4 pixels from the left edge, where the check mark is. The box may be wider
  // than its mark and text, and a click in the middle could then miss the part that reacts.
  QTest::mouseClick(enabled, Qt::LeftButton, {}, QPoint(4, enabled->height() / 2));
  EXPECT_TRUE(m_base->GetBoolValue("Cheevos", "Enabled", false));
  EXPECT_TRUE(hardcore->isEnabled());
  // Relies on the click above: a disabled box ignores the mouse, so this works just because
  // "Enabled" has switched the dependent boxes on.
  QTest::mouseClick(encore, Qt::LeftButton, {}, QPoint(4, encore->height() / 2));
  EXPECT_TRUE(m_base->GetBoolValue("Cheevos", "EncoreMode", false));

  QLabel* status = page->findChild<QLabel*>(QStringLiteral("loginStatus"));
  QPushButton* button = page->findChild<QPushButton*>(QStringLiteral("loginButton"));
  ASSERT_TRUE(status && button);
  EXPECT_TRUE(status->text().startsWith(QStringLiteral("Username: ann")));
  EXPECT_EQ(button->text(), QStringLiteral("Logout"));
  // One button serves both actions. With a stored user it logs out, removes the token and the
  // name, and then turns into the login button in place.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(m_base->ContainsValue("Cheevos", "Token"));
  EXPECT_FALSE(m_base->ContainsValue("Cheevos", "Username"));
  EXPECT_EQ(status->text(), QStringLiteral("Not Logged In."));
  EXPECT_EQ(button->text(), QStringLiteral("Login..."));
}

} // namespace
