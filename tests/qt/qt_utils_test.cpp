/*
 * Checks the QtUtils helpers on real widgets: column widths, address prompts, URLs, text
 * conversion, window sizes, slider labels and the surface description of a widget. The column and
 * address tests walk tables of cases, building a fresh view or dialog queue for each one, and
 * SCOPED_TRACE names the case that failed. Dialogs go through a DialogQueue that is given its
 * answers before the call and read back afterwards as a list of requests, so a test sees both what
 * was asked and that nothing more was.
 */
#include "qt/qtutils.h"
#include "qt_test_support.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

namespace {

struct ColumnCase
{
  const char* name;
  // Handed to the resize helper as they stand; -1 marks a column that shares the remaining width.
  std::vector<int> widths;
  std::vector<int> expected; // -17 stands for "250 minus the scroll bar's width"
  bool scroll_bar = false;
  // 0 leaves the header's own minimum in place.
  int min_section = 0;
  // Index of the column hidden before the resize, or -1 for none.
  int hidden_column = -1;
};

// Negative, so it cannot be mistaken for a real width in the expected list.
constexpr int SHARE_MINUS_SCROLL = -17;
// Differs from the 100 requested for the hidden column, so a resize that wrote to it would show.
constexpr int KEPT_WIDTH = 77;

// The view is 400 pixels wide. With {100, -1, 50} the flexible column gets 400 - 100 - 50 = 250,
// and two beside a 100 split 300 into 150 each. Raised to the minimum of 60, the fixed 10 and 20
// leave 400 - 120 = 280. Where the fixed columns alone take 600, the flexible ones fall to 1. A
// hidden column takes no room, which leaves 400 - 50 = 350.
const ColumnCase COLUMN_CASES[] = {
  {"one flexible column", {100, -1, 50}, {100, 250, 50}},
  {"always-on scroll bar", {100, -1, 50}, {100, SHARE_MINUS_SCROLL, 50}, true},
  {"entries below the minimum", {10, -1, 20}, {60, 280, 60}, false, 60},
  {"too narrow", {300, -1, -1, 300}, {300, 1, 1, 300}, false, 1},
  {"two shares", {100, -1, -1}, {100, 150, 150}},
  {"hidden column keeps its width", {100, -1, 50}, {KEPT_WIDTH, 350, 50}, false, 0, 0},
};

// The two view classes name their header accessor differently, so the caller passes it in. A
// failed ASSERT leaves only this function, and the caller goes on with the other view type.
template<typename View>
void CheckColumnCases(QHeaderView* (*header)(View*))
{
  for (const ColumnCase& c : COLUMN_CASES)
  {
    SCOPED_TRACE(c.name);
    // Declared before the view, so the model is destroyed after the view that points to it.
    QStandardItemModel model(3, static_cast<int>(c.widths.size()));
    View view;
    view.setModel(&model);
    view.setFrameShape(QFrame::NoFrame);
    view.setVerticalScrollBarPolicy(c.scroll_bar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (c.min_section > 0)
      header(&view)->setMinimumSectionSize(c.min_section);
    view.resize(400, 300);
    view.show();
    // Lets the show and layout events run, so that the viewport and scroll bar have their final
    // sizes before the widths are worked out.
    QApplication::processEvents();
    if (c.hidden_column >= 0)
    {
      view.setColumnWidth(c.hidden_column, KEPT_WIDTH);
      view.setColumnHidden(c.hidden_column, true);
    }

    // Decided at compile time: each instantiation compiles only the call for its own view type.
    if constexpr (std::is_same_v<View, QTableView>)
      QtUtils::ResizeColumnsForTableView(&view, c.widths);
    else
      QtUtils::ResizeColumnsForTreeView(&view, c.widths);

    // The expected widths are worked out from 400; a frame or a refused resize would make them
    // meaningless.
    ASSERT_EQ(view.contentsRect().width(), 400);
    for (size_t i = 0; i < c.expected.size(); i++)
    {
      const int expected =
        (c.expected[i] == SHARE_MINUS_SCROLL) ? 250 - view.verticalScrollBar()->width() : c.expected[i];
      // A hidden section reports 0; its stored width comes back when it is shown again.
      if (static_cast<int>(i) == c.hidden_column)
        view.setColumnHidden(c.hidden_column, false);
      EXPECT_EQ(view.columnWidth(static_cast<int>(i)), expected) << "column " << i;
    }
  }
}

TEST(QtUtilsTest, ColumnsShareTheWidthTheFixedOnesLeave)
{
  CheckColumnCases<QTableView>([](QTableView* view) { return view->horizontalHeader(); });
  CheckColumnCases<QTreeView>([](QTreeView* view) { return view->header(); });
}

struct AddressCase
{
  // No value means the prompt was cancelled; an empty string means it was confirmed with nothing
  // typed.
  std::optional<QString> answer;
  // Asks for a code address, which clears the low two bits: 0x80010007 becomes 0x80010004.
  bool code;
  std::optional<unsigned> expected;
  bool shows_error;
};

TEST(QtUtilsTest, AddressPromptParsesHexAndRejectsTheRest)
{
  // The prefix is optional, but "0x" without digits is an error. An empty answer and a cancelled
  // prompt both give no address and show no message.
  const AddressCase cases[] = {
    {QStringLiteral("0x12345678"), false, 0x12345678u, false},
    {QStringLiteral("12345678"), false, 0x12345678u, false},
    {QStringLiteral("0x80010007"), true, 0x80010004u, false},
    {QStringLiteral("80010007"), false, 0x80010007u, false},
    {QStringLiteral("xyz"), false, std::nullopt, true},
    {QStringLiteral("0x"), false, std::nullopt, true},
    {QString(), false, std::nullopt, false},
    {std::nullopt, false, std::nullopt, false},
  };

  for (const AddressCase& c : cases)
  {
    SCOPED_TRACE(c.answer.value_or(QStringLiteral("<cancel>")).toStdString());
    DialogQueue dialogs;
    dialogs.PushText(c.answer);
    EXPECT_EQ(QtUtils::PromptForAddress(nullptr, QStringLiteral("Go To"), QStringLiteral("Enter code address:"), c.code),
              c.expected);

    // Has to stop the test on a mismatch, because the requests are indexed below.
    ASSERT_EQ(dialogs.Requests().size(), c.shows_error ? 2u : 1u);
    const QtDialogs::Request& prompt = dialogs.Requests()[0];
    EXPECT_EQ(prompt.kind, QtDialogs::Kind::TextInput);
    EXPECT_EQ(prompt.title, QStringLiteral("Go To"));
    EXPECT_EQ(prompt.text, QStringLiteral("Enter code address:"));
    EXPECT_TRUE(prompt.initial.isEmpty());
    if (c.shows_error)
    {
      const QtDialogs::Request& error = dialogs.Requests()[1];
      EXPECT_EQ(error.kind, QtDialogs::Kind::Critical);
      EXPECT_EQ(error.title, QStringLiteral("Go To"));
      EXPECT_EQ(error.text, QStringLiteral("Invalid address. It should be in hex (0x12345678 or 12345678)"));
    }
  }
}

TEST(QtUtilsTest, OpenURLHandsTheURLOnOrReportsTheFailure)
{
  DialogQueue dialogs;
  {
    // Lives only in this block, so it is gone before the failing case runs.
    URLCatcher catcher(QStringLiteral("vorlaxtest"));
    QtUtils::OpenURLFromString(nullptr, "vorlaxtest://host/a%20b?x=1");
    ASSERT_EQ(catcher.URLs().size(), 1u);
    // Compared in encoded form: a decoded space or a doubly encoded %2520 would both fail.
    EXPECT_EQ(catcher.URLs()[0].toEncoded(), QByteArray("vorlaxtest://host/a%20b?x=1"));
  }
  EXPECT_TRUE(dialogs.Requests().empty());

  // Nothing on the offscreen platform opens this scheme.
  QtUtils::OpenURL(nullptr, QUrl(QStringLiteral("vorlaxnone://host/page")));
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_EQ(dialogs.Requests()[0].kind, QtDialogs::Kind::Critical);
  EXPECT_EQ(dialogs.Requests()[0].title, QStringLiteral("Failed to open URL"));
  EXPECT_EQ(dialogs.Requests()[0].text, QStringLiteral("Failed to open URL.\n\nThe URL was: vorlaxnone://host/page"));
}

TEST(QtUtilsTest, StringViewsBecomeUTF8Strings)
{
  EXPECT_TRUE(QtUtils::StringViewToQString({}).isEmpty());
  // The literal is split because a hex escape takes every hex digit that follows, and "e" would
  // join \x9F. Seven bytes become five characters.
  EXPECT_EQ(QtUtils::StringViewToQString("Gr\xC3\xBC\xC3\x9F" "e"), QString::fromUtf8("Grüße"));
}

TEST(QtUtilsTest, WindowTurnsFixedAndResizableAgain)
{
  QMainWindow window;
  window.setStatusBar(new QStatusBar());
  window.resize(320, 240);

  QtUtils::SetWindowResizable(&window, false);
  EXPECT_EQ(window.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  EXPECT_EQ(window.minimumSize(), QSize(320, 240));
  // Equal minimum and maximum sizes are what pin the window.
  EXPECT_EQ(window.maximumSize(), QSize(320, 240));
  EXPECT_FALSE(window.statusBar()->isSizeGripEnabled());

  QtUtils::SetWindowResizable(&window, true);
  EXPECT_EQ(window.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
  EXPECT_EQ(window.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
  EXPECT_EQ(window.minimumSize(), QSize(1, 1));
  // 16777215 is Qt's largest widget size, its way of saying "no limit".
  EXPECT_EQ(window.maximumSize(), QSize(16777215, 16777215));
  EXPECT_TRUE(window.statusBar()->isSizeGripEnabled());

  // Already resizable: only the size grip follows.
  window.setMinimumSize(50, 50);
  // Size and grip are both changed by hand, to show which of them the next call touches.
  window.statusBar()->setSizeGripEnabled(false);
  QtUtils::SetWindowResizable(&window, true);
  EXPECT_EQ(window.minimumSize(), QSize(50, 50));
  EXPECT_TRUE(window.statusBar()->isSizeGripEnabled());
}

TEST(QtUtilsTest, ResizeKeepsFixedWindowsFixedAndAtLeastOnePixel)
{
  QWidget fixed;
  fixed.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  fixed.setFixedSize(300, 200);
  // A plain resize() would be held at 300x200 by the size limits, so the limits have to move too.
  QtUtils::ResizeWindowRespectingFixedSize(&fixed, 640, 480);
  EXPECT_EQ(fixed.size(), QSize(640, 480));
  EXPECT_EQ(fixed.maximumSize(), QSize(640, 480));
  QtUtils::ResizeWindowRespectingFixedSize(&fixed, 0, 0);
  EXPECT_EQ(fixed.size(), QSize(1, 1));

  QWidget resizable;
  QtUtils::ResizeWindowRespectingFixedSize(&resizable, -5, 0);
  EXPECT_EQ(resizable.size(), QSize(1, 1));
  // The clamped size must not turn a resizable window into a fixed one.
  EXPECT_EQ(resizable.maximumSize(), QSize(16777215, 16777215));
}

TEST(QtUtilsTest, SliderLabelShowsTheScaledValue)
{
  QSlider slider;
  slider.setRange(0, 100);
  slider.setValue(25);
  QLabel label;
  QtUtils::BindLabelToSlider(&slider, &label, 10.0f);
  // The slider has not moved since it was bound, so binding itself must fill in the label: 25 / 10
  // = 2.5.
  EXPECT_EQ(label.text(), QStringLiteral("2.5"));
  slider.setValue(33);
  EXPECT_EQ(label.text(), QStringLiteral("3.3"));
}

TEST(QtUtilsTest, OffscreenWidgetIsASurfacelessWindow)
{
  QWidget widget;
  widget.resize(200, 100);
  const QtUtils::WidgetSurface surface = QtUtils::GetWidgetSurface(&widget);
  EXPECT_EQ(surface.type, QtUtils::WidgetSurface::Type::Surfaceless);
  EXPECT_EQ(surface.display_connection, nullptr);

  const std::optional<WindowInfo> wi = QtUtils::GetWindowInfoForWidget(&widget);
  ASSERT_TRUE(wi.has_value());
  EXPECT_EQ(wi->surface_width, 200u);
  EXPECT_EQ(wi->surface_height, 100u);
  EXPECT_TRUE(wi->IsSurfaceless());
  EXPECT_EQ(wi->display_connection, nullptr);
}

} // namespace
