// The log window: its prefixes and colours, lines from other threads, scrolling, the settings
// menus, its life cycle and saving.
#include "qt_settings_fixture.h"
#include "qt_test_support.h"

#include "qt/logwindow.h"
#include "qt/mainwindow.h"

#include "core/settings.h"

#include "common/log.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Drives the log window from both ends: lines go in through Log or appendMessage(), and the tests
// read back the text, colours, scroll position and stored settings. The window is the global
// g_log_window, which exists while the LogToWindow setting is on; Window() switches the setting on
// at first use, and MenuEntry() and Text() go through it. The fixture changes process-wide log
// state, so SetUp() saves the level and the timestamp flag and TearDown() puts them back.
class LogWindowTest : public SettingsFixture
{
protected:
  void SetUp() override
  {
    SettingsFixture::SetUp();
    m_saved_timestamps = g_settings.log_timestamps;
    m_saved_level = Log::GetLogLevel();
    // The prefix test logs a Trace line, which a less verbose level would drop before it reached
    // the window.
    Log::SetLogLevel(LOGLEVEL::Trace);
  }

  void TearDown() override
  {
    // The window goes first, while m_base can still take the setting; the base fixture's
    // TearDown() runs last.
    SetLogToWindow(false);
    Log::SetLogLevel(m_saved_level);
    // Drops the fixed time that the prefix test sets, so later tests do not inherit it.
    Log::SetSecondsSinceStartForTest(std::nullopt);
    g_settings.log_timestamps = m_saved_timestamps;
    SettingsFixture::TearDown();
  }

  void SetLogToWindow(bool on)
  {
    m_base->SetBoolValue("Logging", "LogToWindow", on);
    LogWindow::updateSettings();
    // No event loop runs between the steps of a test, so pending deleteLater() calls are carried
    // out here. Without this a window switched off could outlive the call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  LogWindow& Window()
  {
    if (!g_log_window)
      SetLogToWindow(true);
    return *g_log_window;
  }

  // Finds an entry by its exact text, so the caller must include the "&" of the mnemonic where the
  // entry has one. ADD_FAILURE() does not leave the function, so a missing entry is recorded and
  // null is returned.
  QAction* MenuEntry(const QString& menu_text, const QString& entry_text)
  {
    for (QAction* menu : Window().menuBar()->actions())
    {
      if (menu->text() != menu_text)
        continue;
      for (QAction* action : menu->menu()->actions())
      {
        if (action->text() == entry_text)
          return action;
      }
    }
    ADD_FAILURE() << "no entry " << entry_text.toStdString();
    return nullptr;
  }

  QString Text() { return Window().textWidget()->toPlainText(); }

  bool m_saved_timestamps = true;
  LOGLEVEL m_saved_level = LOGLEVEL::Info;
};

// The colour of the text at a position of the document.
QColor ColourAt(QPlainTextEdit* text, int position)
{
  QTextCursor cursor(text->document());
  // charFormat() describes the character before the cursor, so the cursor is put one past the
  // character asked for.
  cursor.setPosition(position + 1);
  return cursor.charFormat().foreground().color();
}

TEST_F(LogWindowTest, PrefixesTimestampsAndColours)
{
  struct Case
  {
    bool timestamps;
    LOGLEVEL level;
    const char* function;
    const char* expected;
    QColor message_colour;
  };
  // The same function name "Foo" is given to Error, Info and Warning: Error and Warning show it in
  // place of the channel, while Info shows the channel "System". The Trace row passes no function
  // at all.
  const Case cases[] = {
    {false, LOGLEVEL::Error, "Foo", "E(Foo): boom\n", QColor(231, 72, 86)},
    {false, LOGLEVEL::Info, "Foo", "I/System: boom\n", QColor(242, 242, 242)},
    {false, LOGLEVEL::Trace, nullptr, "T/System: boom\n", QColor(0, 55, 218)},
    {true, LOGLEVEL::Warning, "Foo", "[    1.5000] W(Foo): boom\n", QColor(249, 241, 165)},
  };
  // A fixed clock makes the timestamp predictable: 1.5 seconds appears as 1.5000, padded to ten
  // characters.
  Log::SetSecondsSinceStartForTest(1.5f);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.expected);
    g_settings.log_timestamps = c.timestamps;
    QPlainTextEdit* text = Window().textWidget();
    text->clear();
    Log::WriteWithFunction("System", c.function, c.level, "boom");
    EXPECT_EQ(Text(), QString::fromLatin1(c.expected));
    const int message = static_cast<int>(Text().indexOf(QStringLiteral("boom")));
    EXPECT_EQ(ColourAt(text, message), c.message_colour);
    // Three characters before the message is still the prefix: in "E(Foo): boom" the message
    // starts at 8, and 5 is the closing parenthesis. The prefix keeps one colour whatever the
    // level.
    EXPECT_EQ(ColourAt(text, message - 3), QColor(242, 242, 242));
    if (c.timestamps)
    {
      EXPECT_EQ(ColourAt(text, 0), QColor(204, 204, 204));
    }
  }
}

// The guest's TTY colours its lines with terminal escapes: shown in their colours, never as text.
TEST_F(LogWindowTest, TerminalColourEscapesColourTheTextAndAreNotShown)
{
  const QColor info(242, 242, 242);
  struct Run
  {
    const char* text;
    QColor colour;
  };
  struct Case
  {
    const char* message;
    const char* shown; // after the prefix
    std::vector<Run> runs;
  };
  // In order: bold turns blue into its bright shade; 39 returns to the colour of the level; 2K is
  // swallowed without touching the colour, as is a lone escape at the end; 22 ends bold, so 33
  // gives the dark yellow; and a line feed inside an unfinished sequence is kept as text.
  const Case cases[] = {
    {"\033[1;34mZNBAR ok\033[0m", "ZNBAR ok", {{"ZNBAR ok", QColor(59, 120, 255)}}},
    {"a\033[31mb\033[39mc", "abc", {{"a", info}, {"b", QColor(197, 15, 31)}, {"c", info}}},
    {"\033[92mx\033[2Ky\033", "xy", {{"xy", QColor(22, 198, 12)}}},
    {"\033[1mbold\033[22;33mY", "boldY", {{"bold", info}, {"Y", QColor(193, 156, 0)}}},
    {"p\033[\nq", "p\nq", {{"p", info}}},
  };
  g_settings.log_timestamps = false;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.message);
    QPlainTextEdit* text = Window().textWidget();
    text->clear();
    Log::Write("TTY", LOGLEVEL::Info, c.message);
    const QString shown = Text();
    EXPECT_EQ(shown, QStringLiteral("I/TTY: %1\n").arg(QLatin1StringView(c.shown)));
    // Skips the prefix: in "I/TTY: " the first space is at 6, so the message starts at 7.
    qsizetype position = shown.indexOf(QLatin1Char(' ')) + 1;
    for (const Run& run : c.runs)
    {
      EXPECT_EQ(ColourAt(text, static_cast<int>(position)), run.colour) << run.text;
      // The test strings are ASCII, so the byte count from strlen() equals the number of
      // characters to move on. The colour is checked at the first character of each run.
      position += static_cast<qsizetype>(std::strlen(run.text));
    }
  }
}

TEST_F(LogWindowTest, LinesFromOtherThreadsArriveInOrder)
{
  g_settings.log_timestamps = false;
  // Creates the window on this thread before the writers start, since it is otherwise made at
  // first use.
  Window();
  constexpr int THREADS = 4;
  // The 4 x 10000 lines must fit under LogWindow::MAX_LINES; if the oldest were dropped, the first
  // number read for a thread would not be 0.
  constexpr int LINES = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++)
  {
    threads.emplace_back([t]() {
      for (int i = 0; i < LINES; i++)
        Log::WriteFormatted("System", LOGLEVEL::Info, "t{} {}", t, i);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  // The writers have been joined, so what they queued for the window is delivered here in one go,
  // on the thread that owns the widget.
  QCoreApplication::sendPostedEvents(g_log_window);

  // Holds the next number expected from each thread. Lines of different threads may interleave
  // freely, but within one thread they must count up without a gap or a repeat.
  std::vector<int> next(THREADS, 0);
  for (QTextBlock block = Window().textWidget()->document()->begin(); block.isValid(); block = block.next())
  {
    const QString line = block.text();
    if (line.isEmpty())
      continue;
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.toLatin1().constData(), "I/System: t%d %d", &t, &i), 2) << line.toStdString();
    ASSERT_EQ(i, next[t]) << "thread " << t;
    next[t]++;
  }
  EXPECT_THAT(next, testing::Each(LINES));
}

TEST_F(LogWindowTest, TheLineCapKeepsTheNewestLines)
{
  g_settings.log_timestamps = false;
  QPlainTextEdit* text = Window().textWidget();
  for (int i = 0; i < LogWindow::MAX_LINES + 10; i++)
    Window().appendMessage(QLatin1StringView("C"), static_cast<quint32>(LOGLEVEL::Info), QStringLiteral("%1\n").arg(i));
  // The last block is the empty one after the final line feed.
  EXPECT_LE(text->document()->blockCount(), LogWindow::MAX_LINES);
  EXPECT_EQ(text->document()->lastBlock().previous().text(), QStringLiteral("I/C: %1").arg(LogWindow::MAX_LINES + 9));
  EXPECT_EQ(text->document()->firstBlock().text(),
            QStringLiteral("I/C: %1").arg(LogWindow::MAX_LINES + 11 - text->document()->blockCount()));
}

TEST_F(LogWindowTest, TheViewFollowsOnlyFromTheBottom)
{
  g_settings.log_timestamps = false;
  LogWindow& window = Window();
  // Small enough that 200 lines overflow the view and the scroll bar has a range to move in.
  window.resize(400, 200);
  QPlainTextEdit* text = window.textWidget();
  const auto append = [&](int count) {
    for (int i = 0; i < count; i++)
      window.appendMessage(QLatin1StringView("C"), static_cast<quint32>(LOGLEVEL::Info), QStringLiteral("line\n"));
  };
  append(200);
  QScrollBar* scroll = text->verticalScrollBar();
  EXPECT_EQ(scroll->value(), scroll->maximum());

  // Scrolled up: the view stays.
  scroll->setValue(10);
  append(5);
  EXPECT_EQ(scroll->value(), 10);

  // Back at the bottom: it follows.
  scroll->setValue(scroll->maximum());
  append(5);
  EXPECT_EQ(scroll->value(), scroll->maximum());

  // A selection: neither the cursor nor the view moves.
  QTextCursor selection(text->document());
  // Positions 3 to 8 lie within the first line, "I/C: line", so the appended text comes after the
  // selection.
  selection.setPosition(3);
  selection.setPosition(8, QTextCursor::KeepAnchor);
  text->setTextCursor(selection);
  // Set after the cursor, because setTextCursor() scrolls to make the cursor visible.
  scroll->setValue(20);
  append(5);
  EXPECT_EQ(text->textCursor().selectionStart(), 3);
  EXPECT_EQ(text->textCursor().selectionEnd(), 8);
  EXPECT_EQ(scroll->value(), 20);
}

TEST_F(LogWindowTest, FilterAndLevelMenusWriteTheSettings)
{
  // Stored before the first MenuEntry() call, which creates the window. The filter names the
  // hidden channels, so CDROM is unchecked and SPU, which is not in it, is checked.
  m_base->SetStringValue("Logging", "LogFilter", "GPU CDROM");
  QAction* level = MenuEntry(QStringLiteral("&Settings"), QStringLiteral("&Log Level"));
  ASSERT_TRUE(level);
  std::vector<QString> checked;
  for (QAction* entry : level->menu()->actions())
  {
    if (entry->isChecked())
      checked.push_back(entry->text());
  }
  // Info is the one level checked, although SetUp() put the live log level at Trace.
  EXPECT_THAT(checked, testing::ElementsAre(QString::fromUtf8(Settings::GetLogLevelDisplayName(LOGLEVEL::Info))));
  EXPECT_FALSE(MenuEntry(QStringLiteral("&Filters"), QStringLiteral("CDROM"))->isChecked());
  EXPECT_TRUE(MenuEntry(QStringLiteral("&Filters"), QStringLiteral("SPU"))->isChecked());

  MenuEntry(QStringLiteral("&Filters"), QStringLiteral("CDROM"))->trigger();
  // Removing a name leaves the space before it. The next step relies on that: "GPU " plus "SPU"
  // gives "GPU SPU" with a single space.
  EXPECT_EQ(BaseValue("Logging", "LogFilter"), "GPU ");
  MenuEntry(QStringLiteral("&Filters"), QStringLiteral("SPU"))->trigger();
  EXPECT_EQ(BaseValue("Logging", "LogFilter"), "GPU SPU");

  for (QAction* entry : level->menu()->actions())
  {
    if (entry->text() == QString::fromUtf8(Settings::GetLogLevelDisplayName(LOGLEVEL::Debug)))
      entry->trigger();
  }
  EXPECT_EQ(BaseValue("Logging", "LogLevel"), "Debug");

  MenuEntry(QStringLiteral("&Settings"), QStringLiteral("Show &Timestamps"))->trigger();
  EXPECT_EQ(BaseValue("Logging", "LogTimestamps"), "false");
}

TEST_F(LogWindowTest, LifeCycleFollowsTheSetting)
{
  g_settings.log_timestamps = false;
  SetLogToWindow(true);
  ASSERT_TRUE(g_log_window);
  EXPECT_EQ(g_log_window->size(), QSize(750, 400));
  EXPECT_EQ(g_log_window->windowTitle(), QStringLiteral("Log Window"));
  // These statics stand for a running game. They outlive the test, so they are cleared again once
  // the title has been checked.
  MainWindow::s_machine_exists = true;
  MainWindow::s_current_game_serial = QStringLiteral("sfex");
  MainWindow::s_current_game_path = QStringLiteral("/games/sfex.zip");
  g_log_window->updateWindowTitle();
  EXPECT_EQ(g_log_window->windowTitle(), QStringLiteral("Log Window - sfex [sfex.zip]"));
  MainWindow::s_machine_exists = false;
  MainWindow::s_current_game_serial.clear();
  MainWindow::s_current_game_path.clear();
  Log::Write("System", LOGLEVEL::Info, "first");
  EXPECT_TRUE(Text().contains(QStringLiteral("first")));

  // Neither the close button nor "Cl&ose" closes it while the setting is on.
  EXPECT_FALSE(g_log_window->close());
  MenuEntry(QStringLiteral("&Log"), QStringLiteral("Cl&ose"))->trigger();
  EXPECT_TRUE(g_log_window->isVisible());

  // Off: the window goes, its size is kept, and a later line reaches nothing.
  g_log_window->resize(640, 300);
  SetLogToWindow(false);
  EXPECT_EQ(g_log_window, nullptr);
  EXPECT_EQ(BaseValue("UI", "LogWindowWidth"), "640");
  EXPECT_EQ(BaseValue("UI", "LogWindowHeight"), "300");
  Log::Write("System", LOGLEVEL::Info, "second");

  SetLogToWindow(true);
  ASSERT_TRUE(g_log_window);
  // The size comes from the values stored when the window went, no longer the 750 x 400 of the
  // first opening.
  EXPECT_EQ(g_log_window->size(), QSize(640, 300));
  EXPECT_FALSE(Text().contains(QStringLiteral("second")));
}

TEST_F(LogWindowTest, SaveWritesTheTextOrSaysItCannot)
{
  g_settings.log_timestamps = false;
  Log::Write("System", LOGLEVEL::Info, "saved line");
  const QString before = Text();
  const std::string path = m_dir.File("log.txt");

  DialogQueue dialogs;
  // Answers are queued before the action that asks for them; this one is the path for the file
  // dialog.
  dialogs.PushText(QString::fromStdString(path));
  Window().onSaveTriggered();
  // The file is compared with the text taken before saving, because the "Log was written" line
  // joins the window's text and is not in the file.
  EXPECT_EQ(QString::fromStdString(FileSystem::ReadFileToString(path.c_str(), nullptr).value_or("")), before);
  EXPECT_TRUE(Text().endsWith(QStringLiteral("I/LogWindow: Log was written to %1.\n").arg(QString::fromStdString(path))));

  // The folder does not exist, so opening the file fails. The message box that follows needs its
  // own queued answer, the Ok button.
  dialogs.PushText(QString::fromStdString(m_dir.File("missing/folder/log.txt")));
  dialogs.PushButton(QMessageBox::Ok);
  Window().onSaveTriggered();
  EXPECT_THAT(dialogs.Messages(), testing::Contains(QStringLiteral("Failed to open file for writing.")));
}

} // namespace
