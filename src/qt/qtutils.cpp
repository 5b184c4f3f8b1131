/*
 * Sizes table columns, asks the user for input, and manages windows for the rest of the front end.
 * The helpers share no variables, but two pairs depend on each other. SetWindowResizable records
 * its choice in the widget's size policy, and ResizeWindowRespectingFixedSize reads it back from
 * there. GetWidgetSurface measures a widget in device pixels, and GetWindowInfoForWidget
 * repackages the result as a WindowInfo.
 */
#include "qt/qtutils.h"
#include "qt/qtdialogs.h"

#include "common/log.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

LOG_CHANNEL(QtUtils);

namespace QtUtils {

namespace {

// The largest size a widget may have.
constexpr int MAX_WIDGET_SIZE = 16777215;

// Works in two passes: the first adds up the fixed widths and counts the negative entries, the
// second applies the result. With widths {-1, 100, -1} in a view 500 pixels wide without a scroll
// bar, both flexible columns get (500 - 100) / 2 = 200 pixels.
template<typename View>
void ResizeColumns(View* view, const QHeaderView* header, const std::vector<int>& widths)
{
  const int min_width = header->minimumSectionSize();
  const QScrollBar* scroll_bar = view->verticalScrollBar();
  // contentsRect() still includes the scroll bar, so its width is taken off separately. An
  // always-on bar counts even while it is not visible yet.
  const int scroll_width =
    (scroll_bar->isVisible() || view->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) ? scroll_bar->width() : 0;

  const int count = static_cast<int>(widths.size());
  int fixed_width = 0;
  int flexible_count = 0;
  for (int column = 0; column < count; column++)
  {
    if (view->isColumnHidden(column))
      continue;
    if (widths[column] < 0)
      flexible_count++;
    else
      fixed_width += std::max(widths[column], min_width);
  }

  int share = 0;
  if (flexible_count > 0)
  {
    share = (view->contentsRect().width() - scroll_width - fixed_width) / flexible_count;
    // The fixed columns may use up the whole view and leave zero or less; a flexible column then
    // still gets one pixel.
    if (share < 2)
      share = 1;
  }

  for (int column = 0; column < count; column++)
  {
    if (!view->isColumnHidden(column))
      view->setColumnWidth(column, (widths[column] < 0) ? share : std::max(widths[column], min_width));
  }
}

// The result is null when the application has no screen at all; GetWidgetSurface then uses scale 1
// and refresh rate 0.
QScreen* ScreenOf(const QWidget* widget)
{
  QScreen* screen = widget->screen();
  return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

void ResizeColumnsForTableView(QTableView* view, const std::vector<int>& widths)
{
  ResizeColumns(view, view->horizontalHeader(), widths);
}

void ResizeColumnsForTreeView(QTreeView* view, const std::vector<int>& widths)
{
  ResizeColumns(view, view->header(), widths);
}

void OpenURL(QWidget* parent, const QUrl& url)
{
  if (QDesktopServices::openUrl(url))
    return;

  QtDialogs::Critical(parent, QObject::tr("Failed to open URL"),
                      QObject::tr("Failed to open URL.\n\nThe URL was: %1").arg(url.toString()));
}

void OpenURLFromString(QWidget* parent, const char* url)
{
  OpenURL(parent, QUrl::fromEncoded(QByteArray(url), QUrl::TolerantMode));
}

std::optional<unsigned> PromptForAddress(QWidget* parent, const QString& title, const QString& label, bool code)
{
  const std::optional<QString> answer = QtDialogs::GetText(parent, title, label, QLineEdit::Normal, QString());
  if (!answer.has_value() || answer->isEmpty())
    return std::nullopt;

  bool ok = false;
  // Both forms are read in base 16, so "1000" means 0x1000. The conversion also fails for a value
  // that does not fit 32 bits, such as 100000000.
  unsigned address = answer->startsWith(QStringLiteral("0x")) ? answer->mid(2).toUInt(&ok, 16) : answer->toUInt(&ok, 16);
  if (!ok)
  {
    QtDialogs::Critical(
      parent, title,
      QCoreApplication::translate("DebuggerWindow", "Invalid address. It should be in hex (0x12345678 or 12345678)"));
    return std::nullopt;
  }

  // Clears the low two bits: 0x80010007 becomes 0x80010004.
  if (code)
    address &= ~3u;
  return address;
}

QString StringViewToQString(std::string_view str)
{
  if (str.empty())
    return QString();
  // The view need not end with a zero byte, so its length is passed along.
  return QString::fromUtf8(str.data(), static_cast<qsizetype>(str.size()));
}

QWidget* GetDialogParent(QWidget* widget)
{
  for (QWidget* w = widget; w; w = w->parentWidget())
  {
    if (qobject_cast<QMainWindow*>(w) || qobject_cast<QDialog*>(w))
      return w;
  }
  return widget->window();
}

void SetUpUnavailableWindow(QWidget* window, const QString& title)
{
  window->setWindowTitle(title);
  // The constructor installs the layout, and a widget accepts only one, so the window must come
  // without a layout. The window owns both the layout and the label.
  QVBoxLayout* layout = new QVBoxLayout(window);
  QLabel* label =
    new QLabel(QCoreApplication::translate("QtUtils", "%1 is not available in this version of Vorlax.").arg(title),
               window);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  layout->addWidget(label);
  window->resize(420, 140);
}

void ShowOrRaiseWindow(QWidget* window)
{
  if (!window->isVisible())
  {
    window->show();
    return;
  }
  window->raise();
  window->activateWindow();
  window->setFocus(Qt::OtherFocusReason);
}

void SetWindowResizable(QWidget* widget, bool resizable)
{
  if (QMainWindow* window = qobject_cast<QMainWindow*>(widget); window)
  {
    // statusBar() would create a bar the window does not have.
    if (QStatusBar* bar = window->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly); bar)
      bar->setSizeGripEnabled(resizable);
  }

  // The horizontal size policy doubles as the stored state, with Preferred standing for resizable.
  // A call that changes nothing ends here and leaves the size limits alone.
  if ((widget->sizePolicy().horizontalPolicy() == QSizePolicy::Preferred) == resizable)
    return;

  if (resizable)
  {
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    widget->setMinimumSize(1, 1);
    widget->setMaximumSize(MAX_WIDGET_SIZE, MAX_WIDGET_SIZE);
  }
  else
  {
    widget->setFixedSize(widget->width(), widget->height());
    widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
}

void ResizeWindowRespectingFixedSize(QWidget* widget, int width, int height)
{
  width = std::max(width, 1);
  height = std::max(height, 1);
  // A fixed widget has equal minimum and maximum sizes, which would clamp resize() to the old
  // size, so the limits move first.
  if (widget->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed)
    widget->setFixedSize(width, height);
  widget->resize(width, height);
}

WidgetSurface GetWidgetSurface(QWidget* widget)
{
  WidgetSurface surface;

  // X11 first: winId() creates the native window the surface draws into.
  if (QGuiApplication::platformName() == QStringLiteral("xcb"))
  {
    if (const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>(); x11)
    {
      surface.type = WidgetSurface::Type::X11;
      surface.window_handle = static_cast<u64>(widget->winId());
      surface.display_connection = x11->display();
    }
  }

  const QScreen* screen = ScreenOf(widget);
  surface.scale = screen ? static_cast<float>(screen->devicePixelRatio()) : 1.0f;
  // Qt gives sizes in device-independent pixels. At scale 1.5 a width of 101 becomes 151, as the
  // fraction is cut off.
  surface.width = static_cast<u32>(static_cast<float>(widget->width()) * surface.scale);
  surface.height = static_cast<u32>(static_cast<float>(widget->height()) * surface.scale);
  surface.refresh_rate = screen ? static_cast<float>(screen->refreshRate()) : 0.0f;
  return surface;
}

std::optional<WindowInfo> GetWindowInfoForWidget(QWidget* widget)
{
  const WidgetSurface surface = GetWidgetSurface(widget);
  INFO_LOG("Surface refresh rate: {} hz", surface.refresh_rate);

  WindowInfo wi;
  wi.type = (surface.type == WidgetSurface::Type::X11) ? WindowInfo::Type::X11 : WindowInfo::Type::Surfaceless;
  wi.display_connection = surface.display_connection;
  wi.window_handle = reinterpret_cast<void*>(static_cast<uintptr_t>(surface.window_handle));
  wi.surface_width = surface.width;
  wi.surface_height = surface.height;
  wi.surface_scale = surface.scale;
  wi.surface_refresh_rate = surface.refresh_rate;
  return wi;
}

void BindLabelToSlider(QSlider* slider, QLabel* label, float range)
{
  // The label is the connection's context object, so the connection ends with the label and the
  // captured pointer is not used afterwards. `range` must not be zero; a value of 150 with a range
  // of 100 shows as 1.5.
  const auto show = [label, range](int value) {
    label->setText(QString::number(static_cast<float>(value) / range, 'g', 6));
  };
  // valueChanged fires only on a change, so the current value is shown by hand.
  show(slider->value());
  QObject::connect(slider, &QSlider::valueChanged, label, show);
}

} // namespace QtUtils
