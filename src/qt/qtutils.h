// Helpers every window of the front end uses. All run on the UI thread.
#pragma once

#include "common/types.h"
#include "util/gpu_device.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QLabel;
class QSlider;
class QTableView;
class QTreeView;
class QWidget;

namespace QtUtils {

// One entry per column: a negative entry shares the width the others leave, any other is a width
// in pixels (at least the header's minimum section size). Hidden columns keep their width.
void ResizeColumnsForTableView(QTableView* view, const std::vector<int>& widths);
void ResizeColumnsForTreeView(QTreeView* view, const std::vector<int>& widths);

// Opens the URL in the desktop's browser; tells the user when that fails.
void OpenURL(QWidget* parent, const QUrl& url);
void OpenURLFromString(QWidget* parent, const char* url);

// Asks for a hexadecimal address ("0x12345678" or "12345678"); code addresses are word-aligned.
// No value when the answer is empty, cancelled or not a number (the user is told).
std::optional<unsigned> PromptForAddress(QWidget* parent, const QString& title, const QString& label, bool code);

QString StringViewToQString(std::string_view str);

// The widget's nearest ancestor, itself included, that is a QMainWindow or a QDialog; else its
// top-level widget. Dialogs a page opens belong to it.
QWidget* GetDialogParent(QWidget* widget);

// Gives a window whose feature is not built yet its title and a line saying so.
void SetUpUnavailableWindow(QWidget* window, const QString& title);

// Shows a window that is not shown; brings a shown one to the front with the keyboard focus.
void ShowOrRaiseWindow(QWidget* window);

// Closes and deletes the window a pointer holds, clearing the pointer first: the window's own close
// handler may clear it too.
template<typename T>
void CloseAndDeleteLater(T*& window)
{
  if (T* closing = std::exchange(window, nullptr))
  {
    closing->close();
    closing->deleteLater();
  }
}

void SetWindowResizable(QWidget* widget, bool resizable);
void ResizeWindowRespectingFixedSize(QWidget* widget, int width, int height);

// The widget as a render surface. On X11 it is the Xlib display and the widget's native window;
// platforms without native windows (offscreen, minimal) give a surfaceless description.
struct WidgetSurface
{
  enum class Type : u8
  {
    Surfaceless,
    X11,
  };

  Type type = Type::Surfaceless;
  void* display_connection = nullptr;
  u64 window_handle = 0;
  u32 width = 0;
  u32 height = 0;
  float scale = 1.0f;
  float refresh_rate = 0.0f;
};
WidgetSurface GetWidgetSurface(QWidget* widget);

// Always gives a value.
std::optional<WindowInfo> GetWindowInfoForWidget(QWidget* widget);

// Shows the slider's value divided by `range` in the label, now and whenever the value changes.
void BindLabelToSlider(QSlider* slider, QLabel* label, float range);

} // namespace QtUtils
