// A Cyber Lead cabinet's 96 x 16 dot LED panel in a window of its own, drawn from the snapshot the
// overlay publishes. The picture is rendered only when the panel, the colour, the size or the
// pixel ratio changed; otherwise a paint is one blit.
#pragma once

#include "common/types.h"

#include <QtCore/QRectF>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <string>

class QIcon;
class QScreen;

class CyberLeadLEDWindow final : public QWidget
{
  Q_OBJECT

public:
  static constexpr int MIN_WIDTH = 288;
  static constexpr int MIN_HEIGHT = 48;
  static constexpr u8 MAX_COLOR_INDEX = 8;

  // Panel geometry for a widget size, in logical pixels.
  struct Geometry
  {
    int width;        // widget width, at least 1
    int panel_height; // P
    int top;          // T
    double cell;      // C
    int gap;          // G
  };
  static Geometry CalculateGeometry(int width, int height);
  // The dot's rectangle and its corner radius.
  static QRectF GetDotRect(const Geometry& geometry, u32 row, u32 column);
  static double GetDotRadius(const QRectF& rect);

  static QColor GetDotColor(u8 color_index, u8 level);
  // 1 Small, 2 Medium, 3 Large; 0 reads as Small, above 3 as Large.
  static u8 NormalizeSizePreset(s32 setting);
  static QSize GetPresetSize(u8 preset);
  // Where the window goes on a screen: its whole area when fullscreen, else the preset's size
  // within the available area, centred.
  static QRect GetPlacement(const QRect& screen_geometry, const QRect& available_geometry, u8 preset,
                            bool fullscreen);

  // The settings the window follows.
  struct Config
  {
    s32 size_setting = 2;
    std::string monitor;
    bool borderless_fullscreen = false;
  };
  // Creates the window when `*window` is null, else updates it: size, monitor, frame. A new
  // window is shown, an existing one repainted.
  static void CreateOrUpdate(CyberLeadLEDWindow** window, const Config& config, QScreen* reference_screen,
                             const QIcon& icon);
  // Closes it, deletes it later and forgets it.
  static void Destroy(CyberLeadLEDWindow** window);

  ~CyberLeadLEDWindow() override;

  u8 sizePreset() const { return m_size_preset; }
  bool isBorderlessFullscreen() const { return m_fullscreen; }
  // How often the panel was rendered anew (not blitted).
  u64 renderCount() const { return m_render_count; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  CyberLeadLEDWindow();

  void placeOnScreen(QScreen* screen);
  QScreen* chooseScreen(QScreen* reference_screen) const;
  void renderPanel(u64 change_count, u8 color_index, qreal ratio);

  QTimer m_refresh_timer;
  QPixmap m_cached_picture;
  int m_cached_width = -1;
  int m_cached_height = -1;
  u64 m_cached_change_count = 0;
  u8 m_cached_color = 0;
  QString m_monitor_name;
  u8 m_size_preset = 0;
  bool m_placed = false;
  bool m_fullscreen = false;
  u64 m_render_count = 0;
};
