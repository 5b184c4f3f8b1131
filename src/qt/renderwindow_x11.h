// X11 window-manager hints and pointer confinement for the render window. On other platforms
// (offscreen tests) every call does nothing.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QSize>

class QWidget;

namespace RenderWindowX11 {

// True when the widget's window lives on an X server.
bool IsAvailable();

// Writes the 16:9 aspect into the window's WM_NORMAL_HINTS with `base` as the base size (the part
// of the window that is not the display, which ICCCM subtracts before it applies the aspect), or
// removes the aspect when `enabled` is false. The other fields stay as Qt wrote them.
void SetAspectHint(QWidget* window, bool enabled, QSize base);

// The aspect of WM_NORMAL_HINTS as the X server holds it: (numerator, denominator) of the minimum
// and maximum aspect, all 0 when the hint has no aspect.
struct AspectHint
{
  int min_num = 0, min_den = 0, max_num = 0, max_den = 0;
  int base_width = 0, base_height = 0;
  bool has_aspect = false;
};
AspectHint GetAspectHint(QWidget* window);

// Confines the pointer to the widget's window (an active pointer grab); false when it failed.
bool ConfinePointer(QWidget* widget);
void ReleasePointer();

} // namespace RenderWindowX11

// Re-applies an aspect hint after Qt rewrote the window's size hints: Qt's xcb window writes the
// whole WM_NORMAL_HINTS on every programmatic geometry or size-limit change and when it maps the
// window. Installed as an event filter on the top-level window it keeps.
class AspectHintKeeper final : public QObject
{
  Q_OBJECT

public:
  // `base_size` gives the base size at the moment of writing.
  using BaseSizeFunction = QSize (*)(QWidget* window);

  AspectHintKeeper(QWidget* window, BaseSizeFunction base_size);
  ~AspectHintKeeper() override;

  bool isEnabled() const { return m_enabled; }
  void setEnabled(bool enabled);
  // Writes the hint now (or removes it once after it was switched off).
  void apply();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* m_window;
  BaseSizeFunction m_base_size;
  bool m_enabled = false;
};
